// Propagation steps per second of the 2D BPM engines' march (one WVBPM2D2 step and
// the phase factor the engines apply), for 1000- and 4000-cell lines and Pade
// orders 1 to 3, on one thread (set OMP_NUM_THREADS=1 for the figure of record).
// "changing" 0: the same line every step (a straight section, where the kernel
// keeps its operator and factors); 1: the core index changes a little every step
// (a graded section), so that every step builds and factors its operator.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

void BM_BPM2DStep(benchmark::State& state)
{
    omp_set_num_threads(1);
    int n = static_cast<int>(state.range(0));
    int pade = static_cast<int>(state.range(1));
    const bool changing = state.range(2) != 0;
    // 60 um line, 6 um guide in the middle, 10 PML cells a side (the demo device's shape).
    const double h = 60.0 / n;
    std::vector<double> widths(n, h);
    std::vector<cplx> pml(n), eps(n), field(n);
    int pmlCells = 10;
    PMLBC1D2(&n, &pmlCells, &pmlCells, widths.data(), D(pml));
    for (int j = 0; j < n; ++j) {
        const double y = (j + 0.5) * h - 30.0;
        eps[j] = std::fabs(y) < 3.0 ? 1.4505 * 1.4505 : 1.444 * 1.444;
        field[j] = std::exp(-y * y / 9.0);
    }
    int code = 2;
    double alpha = 0.5, nref = 1.448, lambda = 1.55, dz = 1.0;
    const cplx q = std::exp(cplx(0.0, -nref * 6.2831852 / lambda * dz));
    long step = 0;
    for (auto _ : state) {
        if (changing) {
            const double core = 1.4505 + 1e-4 * static_cast<double>(++step % 64);
            for (int j = 0; j < n; ++j)
                if (std::fabs((j + 0.5) * h - 30.0) < 3.0) eps[j] = core * core;
        }
        WVBPM2D2(&code, &pade, &n, D(field), D(eps), &alpha, &nref, &lambda, D(pml), &dz);
        for (cplx& value : field) value *= q;
        benchmark::DoNotOptimize(field.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BPM2DStep)
    ->ArgsProduct({{1000, 4000}, {1, 2, 3}, {0, 1}})
    ->ArgNames({"cells", "pade", "changing"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
