// Time per step of the 3D propagation kernels on square slices, semi- and full-vector,
// iterative and ADI, on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

// n x n cells over 20 x 20 um, 20 PML cells a side, a 4 x 2 um guide (1.47 in 1.45) in
// the middle, a Gaussian launch near its mode.
struct Slice {
    int n;
    double h;
    std::vector<double> widths;
    std::vector<cplx> profile, index, fieldA, fieldB;
    explicit Slice(int cells) : n(cells), h(20.0 / cells), widths(cells, h), profile(cells), index(cells * cells),
                                fieldA(cells * cells), fieldB(cells * cells)
    {
        int pml = 20;
        PMLBC1D2(&n, &pml, &pml, widths.data(), D(profile));
        for (int i2 = 0; i2 < n; ++i2)
            for (int i1 = 0; i1 < n; ++i1) {
                const double y = (i1 + 0.5) * h - 10.0, x = (i2 + 0.5) * h - 10.0;
                index[i2 * n + i1] = std::fabs(y) < 2.0 && std::fabs(x) < 1.0 ? 1.47 : 1.45;
                fieldA[i2 * n + i1] = std::exp(-y * y / 4.0 - x * x / 1.5);
                fieldB[i2 * n + i1] = 0.1 * fieldA[i2 * n + i1];
            }
    }
};

// Args: cells per side, full-vector (0/1), ADI (0/1), Pade order, threads (0: all).
void BM_Bpm3DStep(benchmark::State& state)
{
    Slice s(static_cast<int>(state.range(0)));
    const bool full = state.range(1) != 0, adi = state.range(2) != 0;
    const int pade = static_cast<int>(state.range(3));
    const int threads = state.range(4) > 0 ? static_cast<int>(state.range(4)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    int code = full ? 1 : 2, maxIt = 250;
    double alpha = 0.5, nref = 1.455, lambda = 1.55, dz = 1.0, tol = 1e-6;
    std::vector<int> work(32 * static_cast<std::size_t>(s.n) * s.n);
    for (auto _ : state) {
        if (!full && !adi)
            WSVBPM3D(&code, &pade, &s.n, &s.n, &s.n, &alpha, &nref, &lambda, s.widths.data(), D(s.profile),
                     s.widths.data(), D(s.profile), &dz, &tol, &maxIt, D(s.fieldA), D(s.index), work.data());
        else if (!full)
            ADIWSVB3D(&code, &pade, &s.n, &s.n, &s.n, &alpha, &nref, &lambda, s.widths.data(), D(s.profile),
                      s.widths.data(), D(s.profile), &dz, D(s.fieldA), D(s.index));
        else if (!adi)
            WFVBPM3D(&code, &pade, &s.n, &s.n, &s.n, &alpha, &nref, &lambda, s.widths.data(), D(s.profile),
                     s.widths.data(), D(s.profile), &dz, &tol, &maxIt, D(s.fieldB), D(s.fieldA), D(s.index),
                     work.data());
        else
            ADIWFVB3D(&code, &pade, &s.n, &s.n, &s.n, &alpha, &nref, &lambda, s.widths.data(), D(s.profile),
                      s.widths.data(), D(s.profile), &dz, D(s.fieldB), D(s.fieldA), D(s.index));
        benchmark::DoNotOptimize(s.fieldA.data());
    }
    state.counters["threads"] = threads;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {200, 400})
        for (int full : {0, 1})
            for (int threads : {1, 0}) {
                b->Args({n, full, 0, 0, threads});  // iterative, paraxial
                b->Args({n, full, 0, 1, threads});  // iterative, Pade (1,1)
                b->Args({n, full, 1, 1, threads});  // ADI kernel, Pade (1,1): factors solved whole
                b->Args({n, full, 1, 0, threads});  // ADI kernel, paraxial: line solves only
            }
}
BENCHMARK(BM_Bpm3DStep)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
