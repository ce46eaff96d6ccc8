// Engine host figures: the cost of one progress report on its way from an
// engine in the worker thread to the progress library (through the task
// chain and a sent window message), and the cost of the task chain per
// device. Prints plain figures.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "host/ExportEM.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<long> reportsPerRun{0};

class TReportingEngine : public TCEngine {
    VYR_CLASS(TReportingEngine, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems&) override
    {
        for (long i = 0, n = reportsPerRun.load(); i < n; ++i) SendProgress(static_cast<int>(i % 100));
        return TResultFileList{};
    }
};

TCEngine* MakeEngine() { return new TReportingEngine; }

// A project of one system with circuits of connector devices, each a copy of
// the example project's layout device.
std::string Project(const fs::path& folder, int circuits, int devicesPerCircuit)
{
    std::ifstream in(fs::path(__FILE__).parent_path().parent_path() / "examples/demo/demo.json");
    const nlohmann::json demo = nlohmann::json::parse(in);
    nlohmann::json device = demo["project"]["systems"][0]["circuits"][0]["connectors"][0];
    device.erase("results");
    nlohmann::json system{{"id", "S"}, {"name", "S"}, {"folder", "results"}, {"circuits", nlohmann::json::array()}};
    for (int c = 0; c < circuits; ++c) {
        nlohmann::json circuit{{"id", "C" + std::to_string(c)},
                               {"name", "C"},
                               {"folder", "results"},
                               {"solverSettings", demo["project"]["systems"][0]["circuits"][0]["solverSettings"]},
                               {"connectors", nlohmann::json::array()}};
        for (int d = 0; d < devicesPerCircuit; ++d) {
            device["id"] = "D" + std::to_string(c) + "_" + std::to_string(d);
            device["folder"] = "results/" + device["id"].get<std::string>();
            circuit["connectors"].push_back(device);
        }
        system["circuits"].push_back(circuit);
    }
    const nlohmann::json project{{"format", "VENQ project"},
                                 {"version", 1},
                                 {"project", {{"id", "P"}, {"folder", "results"}, {"systems", {system}}}}};
    const fs::path path = folder / "project.json";
    std::ofstream(path) << project.dump();
    return path.string();
}

std::string endText;

double RunSeconds(plat::HWND window, bool& ended, const std::string& path)
{
    const std::intptr_t handle = EM_Create(window);
    ended = false;
    endText.clear();  // a run that does not end must not pass for the previous one
    const auto start = Clock::now();
    TSObjectMessage block{50001, 0, reinterpret_cast<std::intptr_t>(path.c_str()), 0, 0};
    EM_SendMessage(handle, 50001, 0, &block, 0);
    plat::ProcessMessagesUntil([&] { return ended; }, std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EM_Destroy(handle);
    if (endText != path) std::printf("(the run of %s did not end normally)\n", path.c_str());
    return seconds;
}

}  // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("venq-bench-enghost-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    plat::RegisterUIThread();
    plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
    TCEMUtil::RegisterEngineKind(ekBPM, &MakeEngine);
    bool ended = false;
    const plat::HWND window = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM, plat::LPARAM l) {
        if (msg == 50007) {
            ended = true;
            endText = l != 0 ? reinterpret_cast<const char*>(l) : "";
        }
        return plat::LRESULT{0};
    });

    // Report cost: one device sending many reports, minus the same run
    // without reports (the fixed 100 ms pause at the end of every run).
    const std::string one = Project(folder, 1, 1);
    reportsPerRun = 0;
    const double base = RunSeconds(window, ended, one);
    const long reports = 200000;
    reportsPerRun = reports;
    const double withReports = RunSeconds(window, ended, one);
    std::printf("progress report, engine to progress library: %.2f us per report (%ld reports)\n",
                (withReports - base) * 1e6 / reports, reports);

    // Task chain cost per device: 4 circuits of 250 connector devices each.
    reportsPerRun = 0;
    const std::string many = Project(folder, 4, 250);
    const double chain = RunSeconds(window, ended, many);
    std::printf("task chain (read, run, write back) for 1000 devices: %.3f s, %.1f us per device beyond a "
                "one-device run\n",
                chain, (chain - base) * 1e6 / 999);

    plat::DestroyWindow(window);
    fs::remove_all(folder);
    return 0;
}
