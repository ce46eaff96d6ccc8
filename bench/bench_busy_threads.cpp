// A thread count the user set, on cores busy with other work: does it cost more than
// one thread? The 2D FDTD grating example (its threads run as a pipeline and wait for
// each other's rows) runs with the host program (`venq run` on a fresh copy) on three
// cores (this program's first three allowed cores; the runs inherit the affinity) with
// OMP_NUM_THREADS = 1 and 3, in interleaved rounds: as the machine is, then beside one
// busy loop on each of the three cores. The grating runs as it is (80 x 380 cells,
// 15 wavelengths) and on a finer grid of 2000 x 800 cells over a shorter distance
// (Propagation Distance 30 um). Printed: each setting's best and median seconds and the
// median of three threads over one thread's. The goal: beside the busy loops the three
// threads' median at most 1.2 times one thread's; as the machine is, no slower than
// before (a team that works is kept).
//
// Usage: bench_busy_threads [rounds] (default 3); VENQ_SOURCE_DIR names the source tree
// (default: two folders above this program); BENCH_SKIP_LARGE set: the example alone.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchHost.h"

namespace fs = std::filesystem;
using benchhost::BusyLoops;
using benchhost::Median;
using benchhost::RunHost;

namespace {

constexpr int kCores = 3;

fs::path SourceDir(const char* argv0)
{
    if (const char* source = std::getenv("VENQ_SOURCE_DIR")) return source;
    return fs::absolute(argv0).parent_path().parent_path().parent_path();
}

// The first kCores cores this program may run on; false when it has fewer.
bool PinToCores(std::vector<int>& cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    for (int c = 0; c < CPU_SETSIZE && int(cores.size()) < kCores; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    if (int(cores.size()) < kCores) return false;
    cpu_set_t mine;
    CPU_ZERO(&mine);
    for (int c : cores) CPU_SET(c, &mine);
    return sched_setaffinity(0, sizeof mine, &mine) == 0;
}

// One busy loop on each of the cores, pinned there.
class PinnedBusyLoops {
public:
    explicit PinnedBusyLoops(const std::vector<int>& cores)
    {
        for (int c : cores) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            sched_setaffinity(0, sizeof one, &one);
            loops_.emplace_back(std::make_unique<BusyLoops>(1));
        }
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int c : cores) CPU_SET(c, &all);
        sched_setaffinity(0, sizeof all, &all);
    }

private:
    std::vector<std::unique_ptr<BusyLoops>> loops_;
};

nlohmann::json* FindParameter(nlohmann::json& node, const std::string& name)
{
    if (node.is_object() && node.value("name", "") == name && node.contains("value")) return &node;
    if (node.is_structured())
        for (auto& child : node)
            if (nlohmann::json* found = FindParameter(child, name)) return found;
    return nullptr;
}

// The grating example, or its finer grid: 2000 x 800 cells over 30 um.
nlohmann::json Grating(const fs::path& source, bool large)
{
    std::ifstream in(source / "examples/fdtd2d/grating/grating.json");
    nlohmann::json project = nlohmann::json::parse(in);
    if (large) {
        std::vector<nlohmann::json*> meshes;
        std::vector<nlohmann::json*> stack{&project};
        while (!stack.empty()) {
            nlohmann::json* node = stack.back();
            stack.pop_back();
            if (node->is_object() && node->contains("horizontalMesh")) {
                (*node)["horizontalMesh"]["sections"][0]["points"] = 2001;
                (*node)["verticalMesh"]["sections"][0]["points"] = 801;
            }
            if (node->is_structured())
                for (auto& child : *node) stack.push_back(&child);
        }
        if (nlohmann::json* distance = FindParameter(project, "Propagation Distance")) (*distance)["value"] = "30";
    }
    return project;
}

struct TTimes {
    std::vector<double> one, three;
};

void Report(const char* name, const char* when, const TTimes& t)
{
    auto best = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    std::printf("%-22s %-16s 1 thread best %6.2f s median %6.2f s | 3 threads best %6.2f s median %6.2f s | "
                "3/1 %.2f\n",
                name, when, best(t.one), Median(t.one), best(t.three), Median(t.three),
                Median(t.one) > 0 ? Median(t.three) / Median(t.one) : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path source = SourceDir(argv[0]);
    const fs::path venq = fs::absolute(argv[0]).parent_path() / "venq";
    std::vector<int> cores;
    if (!PinToCores(cores)) {
        std::printf("needs %d cores\n", kCores);
        return 1;
    }
    std::printf("cores %d %d %d\n", cores[0], cores[1], cores[2]);
    const fs::path folder = fs::temp_directory_path() / ("venq-bench-busy-" + std::to_string(getpid()));
    fs::create_directories(folder);
    struct TCase {
        const char* name;
        bool large;
    };
    std::vector<TCase> cases{{"grating example", false}};
    if (!std::getenv("BENCH_SKIP_LARGE")) cases.push_back({"grating 2000 x 800", true});
    for (const TCase& c : cases) {
        const nlohmann::json project = Grating(source, c.large);
        auto run = [&](int threads) {
            const fs::path dir = folder / "run";
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::ofstream(dir / "grating.json") << project.dump(1);
            return RunHost(venq, dir / "grating.json", threads);
        };
        for (const bool busy : {false, true}) {
            TTimes t;
            std::unique_ptr<PinnedBusyLoops> loops;
            if (busy) loops = std::make_unique<PinnedBusyLoops>(cores);
            for (int r = 0; r < rounds; ++r) {
                // Interleaved, each round starting at the other setting.
                for (int k = 0; k < 2; ++k) {
                    const int threads = (k + r) % 2 == 0 ? 1 : 3;
                    const double seconds = run(threads);
                    if (seconds < 0) std::printf("run with %d thread(s) failed\n", threads);
                    (threads == 1 ? t.one : t.three).push_back(std::abs(seconds));
                }
            }
            Report(c.name, busy ? "beside 3 loops" : "as the machine is", t);
        }
    }
    fs::remove_all(folder);
    return 0;
}
