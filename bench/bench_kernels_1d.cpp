// Time per call of the ZORIV 1D kernels on typical sizes (1000-cell lines).
#include "kernels/zoriv/zoriv.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
// The kernels take scalars by address, so even constants need a named object.
const double kLambda = 1.55, kTol[3] = {1e-10, 1e-8, 1e-3};

struct Line {
    std::vector<double> widths;
    std::vector<cplx> eps;
};

// A 2 um core (n 1.5) in a 20 um window of cladding (n 1.45), optionally bent.
Line slabLine(int n, double radius = 0.0)
{
    Line l;
    const double window = 20.0, h = window / n;
    l.widths.assign(n, h);
    for (int j = 0; j < n; ++j) {
        // Cell centre, measured from the middle of the window: with n = 1000, h is 0.02 and the
        // core covers cells 450 (x = -0.99) to 549 (x = 0.99).
        const double x = (j + 0.5) * h - window / 2;
        const double index = std::fabs(x) <= 1.0 ? 1.5 : 1.45;
        // A bend becomes a straight line whose index is scaled by 1 + x / radius, hence the factor
        // squared in eps. With radius 200 it runs from about 0.95 to 1.05, so the cladding index
        // near the outer edge (about 1.52) exceeds the core's 1.5. Radius 0 means straight.
        const double conformal = radius > 0 ? 1 + x / radius : 1.0;
        l.eps.push_back(index * index * conformal * conformal);
    }
    return l;
}

void BM_PMLBC1D2(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), pml = 16;
    const Line l = slabLine(n);
    std::vector<cplx> profile(n);
    for (auto _ : state) {
        // std::complex<double> may be accessed as two adjacent doubles, real then imaginary, which
        // is the layout passed here. The same pml count goes to both ends.
        PMLBC1D2(&n, &pml, &pml, l.widths.data(), reinterpret_cast<double*>(profile.data()));
        benchmark::DoNotOptimize(profile.data());
    }
}
BENCHMARK(BM_PMLBC1D2)->Arg(1000);

void BM_RAMODE1D3(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), code = 2, option = 3, wanted = 3;
    const double ncore = 1.52, nclad = 1.45, width = 6.0, start = 7.0;
    const std::vector<double> widths(n, 20.0 / n);
    // Each field buffer has room for all wanted modes, n values apiece: 3000 doubles for n = 1000.
    std::vector<double> neff(wanted), f1(n * wanted), f2(n * wanted);
    int found = 0, status = 0;
    for (auto _ : state) {
        RAMODE1D3(&code, &option, &n, &ncore, &nclad, &nclad, &width, &kLambda, &wanted, &found, neff.data(), f1.data(),
                  f2.data(), widths.data(), &start, &kTol[0], &kTol[1], &kTol[2], &status);
        benchmark::DoNotOptimize(f1.data());
    }
    // Shows the mode count of the last call beside the time, since a time means little without
    // knowing how many modes it covers.
    state.counters["modes"] = found;
}
BENCHMARK(BM_RAMODE1D3)->Arg(1000);

void BM_RAMODE1D3A(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), code = 4, option = 3, wanted = 3;
    const double angle = 5.0, ncore = 1.52, nclad = 1.45, width = 6.0, centre = 10.0;
    const std::vector<double> widths(n, 20.0 / n);
    // Twice the room per mode of BM_RAMODE1D3: 6000 doubles each for n = 1000 and three modes.
    std::vector<double> neff(wanted), f1(2 * n * wanted), f2(2 * n * wanted);
    int found = 0, status = 0;
    for (auto _ : state) {
        RAMODE1D3A(&angle, &code, &option, &n, &ncore, &nclad, &nclad, &width, &kLambda, &wanted, &found, neff.data(),
                   f1.data(), f2.data(), widths.data(), &centre, &kTol[0], &kTol[1], &kTol[2], &status);
        benchmark::DoNotOptimize(f1.data());
    }
}
BENCHMARK(BM_RAMODE1D3A)->Arg(1000);

// No mesh and no field buffers are passed, only the guide's scalars, so there is no size argument
// to vary.
void BM_RAMODE1D30(benchmark::State& state)
{
    const int code = 2, wanted = 1;
    const double ncore = 3.48, nclad = 1.44, width = 0.45;
    double neff = 0;
    int found = 0, status = 0;
    for (auto _ : state) {
        RAMODE1D30(&code, &ncore, &nclad, &nclad, &width, &kLambda, &wanted, &found, &neff, &kTol[0], &kTol[1],
                   &kTol[2], &status);
        benchmark::DoNotOptimize(neff);
    }
}
BENCHMARK(BM_RAMODE1D30);

void BM_CAMULTILAYER1D0(benchmark::State& state)
{
    const bool lossy = state.range(0) != 0;
    // Five layers from one outer medium to the other; the outer two have thickness 0 in th, and
    // the three between them add up to 1.0. Argument 1 gives the 3.40 layer an imaginary part of
    // -1e-3, argument 0 keeps every index real, so the two runs compare the lossy and lossless
    // cases on the same stack.
    std::vector<cplx> idx = {1.44, 3.17, cplx(3.40, lossy ? -1e-3 : 0.0), 3.17, 1.0};
    std::vector<double> th = {0, 0.5, 0.3, 0.2, 0};
    const int code = 4, g = 2, mode = 0, inner = 3;
    // The bounds are the real indices of the 3.40 layer and of its 3.17 neighbours.
    const double lower = 3.17, upper = 3.4, t1 = 1e-3, t2 = 1e-8;
    cplx neff;
    int status = 0;
    for (auto _ : state) {
        CAMULTILAYER1D0(&code, &g, &mode, &inner, &kLambda, reinterpret_cast<double*>(idx.data()), th.data(),
                        reinterpret_cast<double*>(&neff), &lower, &upper, &t1, &t2, &status);
        benchmark::DoNotOptimize(neff);
    }
}
BENCHMARK(BM_CAMULTILAYER1D0)->Arg(0)->Arg(1);

void BM_CMODE1D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), code = 2, one = 1, iterations = 5;
    const Line l = slabLine(n);
    const double tolIndex = 1e-8, tolField = 1e-6, hint = 1e-3;
    // The core index, which lies above the effective index of any guided mode of this straight
    // slab.
    const cplx start = 1.5;
    std::vector<cplx> field(n);
    cplx neff;
    for (auto _ : state) {
        CMODE1D(&code, &n, &one, &one, &kLambda, l.widths.data(), &tolIndex, &tolField, &iterations,
                reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(l.eps.data()),
                reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&neff));
        benchmark::DoNotOptimize(neff);
    }
}
// Two sizes show how the time grows with the cell count; cost linear in n would give a ratio of
// about 4.
BENCHMARK(BM_CMODE1D)->Arg(1000)->Arg(4000);

void BM_CMODE1D12_Bend(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), code = 4, one = 1, iterations = 10, pmlCells = 16;
    const Line l = slabLine(n, 200.0);
    std::vector<cplx> pml(n);
    // The profile must be filled before the mode solve reads it. It depends only on the mesh, so
    // it is made once, outside the timing.
    PMLBC1D2(&n, &pmlCells, &pmlCells, l.widths.data(), reinterpret_cast<double*>(pml.data()));
    const double tolIndex = 1e-10, tolField = 1e-8, hint = 1e-3;
    const cplx start = 1.5;
    std::vector<cplx> field(n);
    cplx neff;
    for (auto _ : state) {
        CMODE1D12(&code, &n, &one, &one, &kLambda, l.widths.data(), &tolIndex, &tolField, &iterations,
                  reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(l.eps.data()),
                  reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&neff),
                  reinterpret_cast<const double*>(pml.data()));
        benchmark::DoNotOptimize(neff);
    }
    // A bent guide radiates, so its mode index is complex; the imaginary part from the last solve
    // is reported to show the loss next to the time.
    state.counters["Im_neff"] = neff.imag();
}
BENCHMARK(BM_CMODE1D12_Bend)->Arg(1000);

void BM_RMODE1D_R1D2ND(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), code = 1, one = 1, iterations = 10;
    const Line l = slabLine(n);
    std::vector<double> eps(n), field(n), second(n);
    // The real solver takes plain doubles. Nothing is lost, as slabLine builds eps from real
    // numbers.
    for (int j = 0; j < n; ++j) eps[j] = l.eps[j].real();
    const double tolIndex = 1e-10, tolField = 1e-8, hint = 1e-4, start = 1.6;
    double neff = 0;
    for (auto _ : state) {
        RMODE1D(&code, &n, &one, &one, &kLambda, l.widths.data(), &tolIndex, &tolField, &iterations, &start, &hint,
                eps.data(), field.data(), &neff);
        // Reads the neff and field that RMODE1D has just written, so the order matters and the
        // time covers the pair.
        R1D2ND(&code, &n, &kLambda, l.widths.data(), eps.data(), &neff, field.data(), second.data());
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(BM_RMODE1D_R1D2ND)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
