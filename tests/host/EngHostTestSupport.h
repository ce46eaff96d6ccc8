#pragma once
// Fixture of the engine-host tests: a host window that records the end
// reports (50007), a message-box sink that records texts, a recording
// progress library, project files written into a temporary folder, and a
// small engine registered for the 2D BPM kind whose run the tests steer.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/CDeviceData.h"
#include "datamodel/SolverKinds.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "host/CEngineManager.h"
#include "host/CProjectTask.h"
#include "host/ExportEM.h"
#include "host/frmTest.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace enghost {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// How the test engine behaves; reset by the fixture.
struct TEngineControl {
    std::atomic<bool> hold{false};  // keep reporting until released or cancelled
    std::atomic<bool> release{false};
    std::atomic<bool> returnNone{false};  // return no list at all
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> cancelled{0};
    std::atomic<long> reports{0};
    void Reset()
    {
        hold = false;
        release = false;
        returnNone = false;
        started = 0;
        finished = 0;
        cancelled = 0;
        reports = 0;
    }
};

inline TEngineControl& Control()
{
    static TEngineControl control;
    return control;
}

// Writes one S-parameter file per device and reports progress, captions and
// a short field view on its way.
class TTestEngine : public TCEngine {
    VYR_CLASS(TTestEngine, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems& items) override
    {
        auto* device = static_cast<TCDeviceData*>(items.at(0));
        TEngineControl& control = Control();
        ++control.started;
        SendTaskCaption("Field: Ex");
        SendProgress(10);
        SendDynamicShowStart();
        SendDynamicShowLine(0);
        SendDynamicShowEnd();
        while (control.hold && !control.release && !Cancel) {
            SendProgress(50);
            ++control.reports;
            std::this_thread::sleep_for(2ms);
        }
        if (Cancel) {
            ++control.cancelled;
            ++control.finished;
            return TResultFileList{};
        }
        SendProgress(150);
        ++control.finished;
        if (control.returnNone) return std::nullopt;
        const fs::path folder = fs::path(device->Folder) / "Sim";
        fs::create_directories(folder);
        std::string name = std::to_string(device->Number) + ".ex.spm";
        const fs::path file = folder / name;
        std::ofstream(file) << "S\n";
        return TResultFileList{file.string()};
    }
};

inline TCEngine* MakeTestEngine() { return new TTestEngine; }

// The layout device of the example project, which the design data model
// reads in full (ports, top view, solver settings).
inline const json& DeviceTemplate()
{
    static const json device = [] {
        const char* source = std::getenv("VENQ_SOURCE_DIR");
        std::ifstream in(fs::path(source != nullptr ? source : ".") / "examples/demo/demo.json");
        const json demo = json::parse(in);
        json connector = demo["project"]["systems"][0]["circuits"][0]["connectors"][0];
        connector.erase("results");
        return connector;
    }();
    return device;
}

// One device: a connector of its circuit runs through a device task.
inline json Device(const std::string& id, int number, int solverCode = SC_BPM2D)
{
    json device = DeviceTemplate();
    device["id"] = id;
    device["name"] = id;
    device["folder"] = "results/" + id;
    device["number"] = number;
    device["solverSettings"]["solverCode"] = solverCode;
    device["solverSettings"]["polarization"] = 1;
    return device;
}

// A circuit whose devices are all connector devices, set to the circuit's
// polarisation (a device's own setting that differs is replaced, with an
// information line).
inline json Circuit(const std::string& id, int devices, int polarization = 1)
{
    json circuit{{"id", id},
                 {"name", id},
                 {"folder", "results/" + id},
                 {"solverSettings", {{"name", "C"}, {"solverCode", 40001}, {"polarization", polarization}}},
                 {"connectors", json::array()}};
    for (int d = 0; d < devices; ++d) {
        json device = Device(id + "-D" + std::to_string(d), d + 1);
        device["solverSettings"]["polarization"] = polarization;
        circuit["connectors"].push_back(device);
    }
    return circuit;
}

inline json System(const std::string& id, std::vector<json> circuits)
{
    return json{{"id", id}, {"name", id}, {"folder", "results/" + id}, {"circuits", circuits}};
}

inline json Project(std::vector<json> systems)
{
    return json{{"format", "VENQ project"},
                {"version", 1},
                {"project", {{"id", "P"}, {"name", "P"}, {"folder", "results"}, {"systems", systems}}}};
}

// Suite-wide set-up: the module finds the recording progress library and the
// data engine in bin/recording.
class EngHostEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* home = std::getenv("VENQ_HOME");
        ASSERT_NE(home, nullptr);
        bin_ = home;
        const fs::path recording = bin_ / "recording";
        std::error_code error;
        fs::remove(recording / "librador.so", error);
        fs::create_symlink(bin_ / "librador.so", recording / "librador.so", error);
        ASSERT_TRUE(fs::exists(recording / "libruvuv.so"));
        setenv("VENQ_HOME", recording.c_str(), 1);
        recorder_ = dlopen((recording / "libruvuv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(recorder_, nullptr);
        ASSERT_TRUE(TCEMUtil::RegisterEngineKind(ekBPM, &MakeTestEngine));
    }
    void TearDown() override { TCEMUtil::UnregisterEngineKind(ekBPM); }

    static std::string Calls()
    {
        auto* calls = reinterpret_cast<const char* (*)()>(dlsym(recorder_, "RecordedCalls"));
        return calls != nullptr ? std::string(calls()) : std::string();
    }
    static void ClearCalls()
    {
        auto* clear = reinterpret_cast<void (*)()>(dlsym(recorder_, "RecordedCallsClear"));
        if (clear != nullptr) clear();
    }

private:
    fs::path bin_;
    static inline void* recorder_ = nullptr;
};

// An end report the host window received.
struct TEndReport {
    std::intptr_t handle = 0;
    bool hasText = false;
    std::string text;
};

class EngHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Control().Reset();
        EngHostEnvironment::ClearCalls();
        plat::RegisterUIThread();
        plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back(request.text);
        });
        std::string pattern = (fs::temp_directory_path() / "venq-enghost-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name.data();
        hostWindow_ = plat::CreateWindow([this](plat::HWND, unsigned msg, plat::WPARAM w, plat::LPARAM l) {
            if (msg == ME_TASK_FINISHED) {
                TEndReport report;
                report.handle = w;
                report.hasText = l != 0;
                if (l != 0) report.text = reinterpret_cast<const char*>(l);
                ends_.push_back(report);
            }
            return plat::LRESULT{0};
        });
    }

    void TearDown() override
    {
        for (std::intptr_t handle : handles_) EM_Destroy(handle);
        plat::ProcessMessages();
        plat::DestroyWindow(hostWindow_);
        plat::SetMessageBoxSink(nullptr);
        plat::UnregisterUIThread();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    std::intptr_t NewHandle()
    {
        const std::intptr_t handle = EM_Create(hostWindow_);
        handles_.push_back(handle);
        return handle;
    }

    void DestroyHandle(std::intptr_t handle)
    {
        EM_Destroy(handle);
        std::erase(handles_, handle);
    }

    std::string WriteProject(const json& project, const std::string& name = "project.json")
    {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << project.dump(1);
        return path.string();
    }

    static void Run(std::intptr_t handle, const std::string& path)
    {
        TSObjectMessage block{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(path.c_str()), 0, 0};
        EM_SendMessage(handle, ME_TASK_RUN, 0, &block, 0);
    }

    // A run that the test engine holds, reporting, until it is released or
    // cancelled: a project of one circuit with that many devices.
    struct THeldRun {
        std::intptr_t handle = 0;
        std::string path;
        bool reporting = false;  // the engine has reported at least once
    };
    THeldRun StartHeldRun(int devices)
    {
        Control().hold = true;
        THeldRun run;
        run.path = WriteProject(Project({System("S1", {Circuit("C1", devices)})}));
        run.handle = NewHandle();
        Run(run.handle, run.path);
        run.reporting = PumpUntil([] { return Control().reports.load() > 0; });
        return run;
    }

    static void SendTaskCode(std::intptr_t handle, std::intptr_t code, std::intptr_t task)
    {
        TSObjectMessage block{code, task, 0, 0, 0};
        EM_SendMessage(handle, code, 0, &block, 0);
    }

    // Serves messages until the condition holds; false after the time-out.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
    {
        return plat::ProcessMessagesUntil(done, timeout);
    }

    bool WaitForEnds(std::size_t count)
    {
        return PumpUntil([&] { return ends_.size() >= count; });
    }

    std::vector<std::string> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

    static TCEngineManager* ManagerOf(std::intptr_t handle) { return reinterpret_cast<TTestForm1*>(handle)->Manager; }

    // The project task the recorded 90015 named (the progress window's owner).
    static std::intptr_t RunningTask(std::intptr_t handle)
    {
        TCEngineManager* manager = ManagerOf(handle);
        return manager->GetCObjectItemCount() > 0 ? reinterpret_cast<std::intptr_t>(manager->GetCObjectItem(0)) : 0;
    }

    static json ReadJson(const std::string& path)
    {
        std::ifstream in(path);
        return json::parse(in);
    }

    fs::path folder_;
    plat::HWND hostWindow_ = 0;
    std::vector<TEndReport> ends_;
    std::vector<std::intptr_t> handles_;
    std::mutex mutex_;
    std::vector<std::string> boxes_;
};

}  // namespace enghost
