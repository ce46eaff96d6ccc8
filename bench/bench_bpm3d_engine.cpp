// The 3D beam-propagation engine on a 1 mm straight rib (the example's rib on
// a 200 x 200 transverse slice, 100 steps of 10 um), semi- and full-vector, on
// one thread and on all: time of the run and per propagation step (slice,
// kernel, carrier phase, plane sampling). The waveguide's modes are computed
// once before the timing.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <string>

#include "bench/BenchProject.h"
#include "engines/bpm3d/CBPM3DEngine.h"

namespace {

constexpr int kCells = 200;
constexpr int kSteps = 100;

nlohmann::json StraightRib(bool fullVector)
{
    nlohmann::json project = benchproject::LoadExample("examples/bpm3d/straight_rib/straight_rib.json");
    nlohmann::json& circuit = (*benchproject::FindObject(project, "Circuit1"))["solverSettings"];
    circuit["vector"] = fullVector;
    circuit["polarization"] = fullVector ? 3 : 1;
    (*benchproject::FindObject(project, "D-wg"))["solverSettings"]["polarization"] = fullVector ? 3 : 1;
    nlohmann::json& s = (*benchproject::FindObject(project, "StraightRib"))["solverSettings"];
    s["vector"] = fullVector;
    s["polarization"] = 1;
    s["verticalMesh"]["sections"][0]["points"] = kCells + 1;
    s["thirdMesh"]["sections"][0]["points"] = kCells + 1;
    s["horizontalMesh"]["sections"][0]["points"] = kSteps + 1;
    return project;
}

void BM_StraightRib1mm(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const int threads = state.range(1) != 0 ? omp_get_num_procs() : 1;
    benchproject::Design design(StraightRib(full));
    std::string why;
    TCDeviceData* rib = design.DeviceWithPortModes("StraightRib", why);
    if (rib == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    omp_set_num_threads(threads);
    for (auto _ : state) {
        TCBPM3DEngine engine;
        engine.DynamicShow = false;
        if (!benchproject::Design::Run(engine, *rib)) {
            state.SkipWithError("3D BPM run failed");
            break;
        }
    }
    state.counters["threads"] = threads;
    state.counters["ms_per_step"] =
        benchmark::Counter(kSteps / 1e3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// (full-vector, all threads)
BENCHMARK(BM_StraightRib1mm)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
