// Time of one 3D S-bend run of the 3D bend engine: the silicon-rib example
// (examples/bend/rib_sbend_3d.json: 60 x 35 cells and 8 + 8 PML cells, 110
// conformal steps of 0.2 um, semi-vector X, one wavelength) run by `venq
// run` with 1 thread and with all threads. The waveguide's mode files are
// written by a first run outside the timing, so every timed run is the bend
// engine alone (with the reading of the project).
//
// Run from the build's bin folder (or set VENQ_HOME to it and
// VENQ_SOURCE_DIR to the repository).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::current_path();
}

// The example copied into a scratch folder and run once for its mode files.
const fs::path& Project()
{
    static const fs::path project = [] {
        const fs::path folder = fs::temp_directory_path() / "venq_bench_bend3d";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path copy = folder / "rib_sbend_3d.json";
        fs::copy_file(FromEnvironment("VENQ_SOURCE_DIR") / "examples/bend/rib_sbend_3d.json", copy);
        return copy;
    }();
    return project;
}

int RunVenq(int threads)
{
    const std::string command = "cd '" + Project().parent_path().string() + "' && OMP_NUM_THREADS=" +
                                std::to_string(threads) + " '" + (FromEnvironment("VENQ_HOME") / "venq").string() +
                                "' run rib_sbend_3d.json > /dev/null 2>&1";
    return std::system(command.c_str());
}

void BM_SBend3DRun(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    if (RunVenq(threads) != 0) {
        state.SkipWithError("venq run failed (run from the bin folder or set VENQ_HOME and VENQ_SOURCE_DIR)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunVenq(threads));
}
BENCHMARK(BM_SBend3DRun)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
BENCHMARK_MAIN();
