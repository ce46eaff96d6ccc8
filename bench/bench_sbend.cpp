// Time per S-bend of the 2D bend engine: one wavelength and polarisation of a
// cosine S-bend (L 100 um, H 8 um, single-mode InP-like slab) by the
// analytical chain and by cylindrical BPM (192-cell line, 0.1 um steps, Pade 1).
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "engines/bend/CSBendEngine.h"

namespace {

TSBendGuide Guide()
{
    TSBendGuide g;
    g.W1 = g.W2 = 0.9;
    g.CoreIndex = 3.27;
    g.CladdingIndex = 3.17;
    g.L1 = g.L2 = 2.0;
    return g;
}

TSBendLine Line(double dz)
{
    TSBendLine line;
    line.PmlLow = line.PmlHigh = 16;
    line.N = 192;
    line.Widths.assign(192, 0.05);
    line.Window = 192 * 0.05;
    line.Dz = dz;
    return line;
}

TSBendSPath Path()
{
    TSBendSPath path;
    path.PathType = 1;
    path.L = 100.0;
    path.H = 8.0;
    return path;
}

void BM_AnalyticalSBend(benchmark::State& state)
{
    TCSBendEngine engine;
    std::vector<std::complex<double>> s(4);
    for (auto _ : state) {
        engine.AnalyticalSBend(Guide(), Path(), Line(0.5), s.data());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_AnalyticalSBend)->Unit(benchmark::kMillisecond);

void BM_NumericalSBend(benchmark::State& state)
{
    TCSBendEngine engine;
    TSBendPropagation run;
    run.PadeOrder = 1;
    std::vector<std::complex<double>> s(4);
    for (auto _ : state) {
        engine.NumericalSBend(Guide(), Path(), Line(0.1), run, s.data());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_NumericalSBend)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
