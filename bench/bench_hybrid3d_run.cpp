// The 3D hybrid BPM-FDTD engine on the silicon strip with a 0.2 um oxide gap, 2.7 and 2.6 um
// of strip on its sides (examples/fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json, one
// wavelength, one thread): the run of
// the march alone (no reflective region), of one window over the gap (two passes)
// and of one window per facet with the cavity carried by the passes (up to ten),
// against the 3D FDTD engine's semi-vector pulse run of the same device. The
// differences split the hybrid's time into BPM, windows and passes; the counter
// "passes" gives the passes of a run (both ports launch), "per_pass" the time of one.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <string>
#include <type_traits>

#include "bench/BenchProject.h"
#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "runtime/CObject.h"

namespace {

nlohmann::json GapStrip(int regions)
{
    nlohmann::json project = benchproject::LoadExample("examples/fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json");
    nlohmann::json& connector = *benchproject::FindObject(project, "HybridStrip");
    auto& wavelength = connector["solverSettings"]["globalVariables"][0];
    wavelength["points"] = 1, wavelength["from"] = "1.55", wavelength["to"] = "1.55";
    nlohmann::json& list = connector["reflectRegions"];
    if (regions == 0) list = nlohmann::json::array();
    if (regions == 2) {
        list.push_back(list[0]);
        list[1]["name"] = "Gap2", list[1]["number"] = 2;
        // The region split at the gap's middle: each facet 0.2 um inside its window.
        const double start = list[0]["domain"]["startZ"].get<double>();
        list[0]["domain"]["sizeZ"] = 0.28;
        list[1]["domain"]["startZ"] = start + 0.32, list[1]["domain"]["sizeZ"] = 0.28;
    }
    return project;
}

// The same device for the 3D FDTD engine (the strip example's settings).
nlohmann::json GapStripFdtd()
{
    nlohmann::json project = GapStrip(0);
    nlohmann::json strip = benchproject::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    nlohmann::json& connector = *benchproject::FindObject(project, "HybridStrip");
    const nlohmann::json& fdtd = (*benchproject::FindObject(strip, "StraightStrip"))["solverSettings"];
    const nlohmann::json wavelength = connector["solverSettings"]["globalVariables"];
    connector["solverSettings"] = fdtd;
    connector["solverSettings"]["globalVariables"] = wavelength;
    return project;
}

// Stands where the task's window would: a pass ends with its step progress at 100.
class PassCounter : public TCObject {
    VYR_CLASS(PassCounter, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        if (message.Code == ME_PROGRESS_STEP && message.LParam == 100) ++Passes;
        return true;
    }
    int Passes = 0;
};

template <class Engine>
void RunDevice(benchmark::State& state, const nlohmann::json& project)
{
    benchproject::Design design(project);
    std::string why;
    TCDeviceData* device = design.DeviceWithPortModes("HybridStrip", why);
    if (device == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    omp_set_num_threads(1);
    PassCounter counter;
    for (auto _ : state) {
        Engine engine;
        engine.DynamicShow = false;
        engine.SetParent(&counter);
        const auto files = benchproject::Design::Run(engine, *device);
        engine.SetParent(nullptr);
        if (!files || files->empty()) {
            state.SkipWithError("run failed");
            break;
        }
    }
    if (std::is_same_v<Engine, TCBPMFDTD3DEngine> && counter.Passes > 0) {
        state.counters["passes"] = benchmark::Counter(counter.Passes, benchmark::Counter::kAvgIterations);
        state.counters["per_pass"] =
            benchmark::Counter(counter.Passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

void BM_HybridGap(benchmark::State& state) { RunDevice<TCBPMFDTD3DEngine>(state, GapStrip(int(state.range(0)))); }
void BM_FdtdGap(benchmark::State& state) { RunDevice<TCFDTD3DEngine>(state, GapStripFdtd()); }

}  // namespace

BENCHMARK(BM_HybridGap)
    ->ArgName("regions")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_FdtdGap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
