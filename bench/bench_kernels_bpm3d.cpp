// Time per step of the 3D propagation kernels on square slices, semi- and full-vector,
// iterative and ADI, on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <map>
#include <tuple>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

// n x n cells over 20 x 20 um, 20 PML cells a side, a 4 x 2 um guide (1.47 in 1.45) in
// the middle. Two launches: a Gaussian near the mode (it does not meet the index steps
// as a mode does, and sheds radiation), or the guide's fundamental mode moved 0.5 um
// sideways (a misaligned junction: mostly the mode, some of the next one, radiation).
struct Slice {
    int n;
    double h;
    std::vector<double> widths;
    std::vector<cplx> profile, index, fieldA, fieldB;
    explicit Slice(int cells)
        : n(cells),
          h(20.0 / cells),
          widths(cells, h),
          profile(cells),
          index(cells * cells),
          fieldA(cells * cells),
          fieldB(cells * cells)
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
    // Replaces the Gaussian by the guide's fundamental mode (the semi-vector Ex mode, or
    // the full-vector quasi-Ex pair) moved 'offset' um along y.
    void launchMode(bool full, double offset)
    {
        std::vector<cplx> eps(index.size());
        for (std::size_t c = 0; c < eps.size(); ++c) eps[c] = index[c] * index[c];
        int pol = full ? 1 : 2, sym = -1, modes = 1, option = 0;
        double lambda = 1.55, v = 0.0;
        std::vector<cplx> field((full ? 2 : 1) * fieldA.size());
        std::copy(fieldA.begin(), fieldA.end(), field.begin());
        cplx neff = 1.465;
        (full ? CFMODE12 : CSMODE12)(&pol, &sym, &n, &n, &n, &modes, &modes, &option, &lambda, widths.data(),
                                     widths.data(), &v, &v, &v, &v, D(eps), D(field), reinterpret_cast<double*>(&neff),
                                     D(profile), D(profile));
        // The mode kernels hold (Ex, Ey); the step's pair 1 takes (Ey, Ex).
        const int shift = static_cast<int>(std::lround(offset / h));
        std::fill(fieldA.begin(), fieldA.end(), cplx(0.0));
        std::fill(fieldB.begin(), fieldB.end(), cplx(0.0));
        const std::size_t cells = fieldA.size();
        for (int i2 = 0; i2 < n; ++i2)
            for (int i1 = std::max(0, shift); i1 < std::min(n, n + shift); ++i1) {
                fieldA[i2 * n + i1] = field[i2 * n + i1 - shift];
                if (full) fieldB[i2 * n + i1] = field[cells + i2 * n + i1 - shift];
            }
    }
};

// The slice with its launch, made once per size, vector kind and launch (the mode
// solve takes seconds at 400 x 400).
const Slice& launched(int n, bool full, bool mode)
{
    static std::map<std::tuple<int, bool, bool>, Slice> made;
    const auto key = std::make_tuple(n, full, mode);
    auto it = made.find(key);
    if (it == made.end()) {
        Slice s(n);
        if (mode) s.launchMode(full, 0.5);
        it = made.emplace(key, std::move(s)).first;
    }
    return it->second;
}

// Args: cells per side, full-vector (0/1), ADI (0/1), Pade order, threads (0: all),
// launch (0 Gaussian, 1 offset mode).
void BM_Bpm3DStep(benchmark::State& state)
{
    Slice s = launched(static_cast<int>(state.range(0)), state.range(1) != 0, state.range(5) != 0);
    const bool full = state.range(1) != 0, adi = state.range(2) != 0;
    const int pade = static_cast<int>(state.range(3));
    const int threads = state.range(4) > 0 ? static_cast<int>(state.range(4)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    int code = full ? 1 : 2, maxIt = 250;
    double alpha = 0.5, nref = 1.455, lambda = 1.55, dz = 1.0, tol = 1e-6;
    std::vector<int> work(32 * static_cast<std::size_t>(s.n) * s.n);
    auto step = [&] {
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
    };
    // The first step on a slice builds its operator (the kernels keep it while the slice
    // repeats, as in a straight section): it stays out of the time per step. Without
    // it the first benchmark of each slice carried the build (the full-vector pair's
    // coupling assembly takes about a second at 400 x 400).
    step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(s.fieldA.data());
    }
    state.counters["threads"] = threads;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int launch : {0, 1})
        for (int n : {100, 200, 400})
            for (int full : {0, 1})
                for (int threads : {1, 0}) {
                    b->Args({n, full, 0, 0, threads, launch});  // iterative, paraxial
                    b->Args({n, full, 0, 1, threads, launch});  // iterative, Pade (1,1)
                    b->Args({n, full, 1, 1, threads, launch});  // ADI kernel, Pade (1,1): factors solved whole
                    b->Args({n, full, 1, 0, threads, launch});  // ADI kernel, paraxial: line solves only
                }
}
BENCHMARK(BM_Bpm3DStep)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
