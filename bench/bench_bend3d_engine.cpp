// Time of one 3D S-bend run of the 3D bend engine: the silicon-rib example
// (examples/bend/rib_sbend_3d/rib_sbend_3d.json: 60 x 35 cells and 8 + 8 PML cells, 110
// conformal steps of 0.2 um, one wavelength) run by `venq run` with 1 thread
// and with all threads; semi-vector X as the example stands (second argument
// 0), and full-vector with two-component mode files, both polarisations
// (second argument 1). The waveguide's mode files are written by a first run
// outside the timing, so every timed run is the bend engine alone (with the
// reading of the project).
//
// Run from the build's bin folder (or set VENQ_HOME to it and
// VENQ_SOURCE_DIR to the repository).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::current_path();
}

// The example written into a scratch folder (full-vector: the waveguide and the
// bend solve full-vector, both polarisations, two-component mode files) and run
// once for its mode files.
fs::path Project(bool fullVector)
{
    const fs::path folder = fs::temp_directory_path() / (fullVector ? "venq_bench_bend3d_fv" : "venq_bench_bend3d");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ifstream in(FromEnvironment("VENQ_SOURCE_DIR") / "examples/bend/rib_sbend_3d/rib_sbend_3d.json");
    nlohmann::json project = nlohmann::json::parse(in);
    if (fullVector) {
        nlohmann::json& circuit = project["project"]["systems"][0]["circuits"][0];
        circuit["solverSettings"]["vector"] = true;
        circuit["solverSettings"]["polarization"] = 3;
        circuit["devices"][0]["solverSettings"]["vector"] = true;
        circuit["devices"][0]["solverSettings"]["polarization"] = 3;
        nlohmann::json& bend = circuit["connectors"][0]["solverSettings"];
        bend["vector"] = true;
        bend["option52"] = 1;
        bend["polarization"] = 3;
    }
    const fs::path copy = folder / "rib_sbend_3d.json";
    std::ofstream(copy) << project.dump(1);
    return copy;
}

int RunVenq(const fs::path& project, int threads)
{
    const std::string command =
        "cd '" + project.parent_path().string() + "' && OMP_NUM_THREADS=" + std::to_string(threads) + " '" +
        (FromEnvironment("VENQ_HOME") / "venq").string() + "' run rib_sbend_3d.json > venq.log 2>&1";
    return std::system(command.c_str());
}

void BM_SBend3DRun(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const fs::path project = Project(state.range(1) != 0);
    // The first run writes the mode files. Its status is not read: the circuit
    // step after a first full-vector run of both polarisations can crash (in the
    // circuit engine's progress report), while the bend's files are complete.
    RunVenq(project, threads);
    if (RunVenq(project, threads) != 0) {
        state.SkipWithError("venq run failed (run from the bin folder or set VENQ_HOME and VENQ_SOURCE_DIR)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunVenq(project, threads));
}
BENCHMARK(BM_SBend3DRun)
    ->ArgsProduct({{1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}, {0, 1}})
    ->ArgNames({"threads", "fullVector"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
