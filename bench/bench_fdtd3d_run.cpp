// The 3D FDTD engine on the straight silicon strip example (semi-vector, two ports,
// three wavelengths), on one thread and on all: the whole run, the same run with a
// one-step time loop (set-up and extraction alone), the loop's rate in Mcells/s (cells
// of the PML-extended grid times steps over the loop's time) and the peak resident
// memory per cell. The waveguide's modes are computed once before the timing. The peak
// is the process's: run each thread setting alone (--benchmark_filter) to read it.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>

#include "bench/BenchProject.h"
#include "datamodel/CBaseSolverPar.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "engines/waveguide/CWaveGuideEngine.h"

namespace {

double PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

double Seconds(TCFDTD3DEngine& engine, TCDeviceData& device)
{
    const auto start = std::chrono::steady_clock::now();
    engine.DynamicShow = false;
    const bool ok = benchproject::Design::Run(engine, device).has_value();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? s : -1.0;
}

void BM_StraightStripRun(benchmark::State& state)
{
    const int threads = state.range(0) != 0 ? omp_get_num_procs() : 1;
    benchproject::Design design(benchproject::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json"));
    TCDeviceData* waveguide = design.Waveguide();
    TCDeviceData* strip = design.Device("StraightStrip");
    if (waveguide == nullptr || strip == nullptr) {
        state.SkipWithError("project could not be read");
        return;
    }
    TCWaveGuideEngine modes;
    if (!benchproject::Design::Run(modes, *waveguide)) {
        state.SkipWithError("no port modes");
        return;
    }
    auto* settings = dynamic_cast<TC2DFDTDSolverPar*>(strip->GetSolverPar(0));
    if (settings == nullptr) {
        state.SkipWithError("no 3D FDTD settings");
        return;
    }
    omp_set_num_threads(threads);
    const double runTime = settings->PropagationDistance;
    double whole = 0.0, frame = 0.0;
    const double before = PeakResidentBytes();
    for (auto _ : state) {
        TCFDTD3DEngine engine;
        whole = Seconds(engine, *strip);
        if (whole < 0) {
            state.SkipWithError("3D FDTD run failed");
            break;
        }
    }
    const double peak = PeakResidentBytes();
    // The same run with a time loop of one step: set-up and extraction.
    settings->PropagationDistance = 1e-6;
    {
        TCFDTD3DEngine engine;
        frame = Seconds(engine, *strip);
    }
    // A one-step field run of every port in turn does the same set-up without the
    // S-parameter extraction (its output planes cost little): the split of the frame.
    double setup = 0.0;
    const int inputPort = settings->InputPort;
    const auto sRun = settings->SParameterRun;
    settings->SParameterRun = 0;
    for (int port = 0; port < strip->GetPortCount(); ++port) {
        settings->InputPort = port;
        TCFDTD3DEngine engine;
        setup += std::max(Seconds(engine, *strip), 0.0);
    }
    settings->SParameterRun = sRun, settings->InputPort = inputPort;
    settings->PropagationDistance = runTime;

    // Grid of the run: interior nodes plus the PML cells of every face.
    const int nx = strip->XLines->Count(), ny = strip->YLines->Count(), nz = strip->ZLines->Count();
    const double Nx = nx + settings->PMLXMin + settings->PMLXMax, Ny = ny + settings->PMLYMin + settings->PMLYMax,
                 Nz = nz + settings->PMLZMin + settings->PMLZMax;
    std::vector<double> xs(static_cast<std::size_t>(nx)), ys(static_cast<std::size_t>(ny)),
        zs(static_cast<std::size_t>(nz));
    for (int i = 0; i < nx; ++i) xs[std::size_t(i)] = strip->XLines->Get(i);
    for (int i = 0; i < ny; ++i) ys[std::size_t(i)] = strip->YLines->Get(i);
    for (int i = 0; i < nz; ++i) zs[std::size_t(i)] = strip->ZLines->Get(i);
    const double cells = (Nx - 1) * (Ny - 1) * (Nz - 1);
    const double steps = std::trunc(runTime / TCFDTD3DEngine::CourantTimeStep(xs, ys, zs)) + 1;
    const int excitations = 2;
    state.counters["threads"] = threads;
    state.counters["run_s"] = whole;
    state.counters["setup_extraction_s"] = frame;
    state.counters["setup_extraction_share"] = frame / whole;
    state.counters["setup_s"] = std::min(setup, frame);
    state.counters["extraction_s"] = std::max(frame - setup, 0.0);
    state.counters["loop_s"] = whole - frame;
    state.counters["loop_Mcells_per_s"] = excitations * cells * steps / std::max(whole - frame, 1e-9) / 1e6;
    state.counters["peak_bytes_per_cell"] = std::max(peak - before, 0.0) / cells;
}

// (all threads)
BENCHMARK(BM_StraightStripRun)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
