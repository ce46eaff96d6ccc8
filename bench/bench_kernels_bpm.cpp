// Time per call of the 2D propagation, facet, overlap and bend-index kernels on
// typical sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
// Views a complex vector as interleaved real and imaginary doubles for the kernels. The pointer is
// valid only until the vector is resized, and the non-const parameter is why the lines here are
// not const.
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

// A line of n cells over 40 um with a 3 um guide in the middle and 40 PML cells a side.
struct Line {
    // Members initialise in declaration order, and widths uses h, so h must stay ahead of it.
    int n;
    double h;
    std::vector<double> widths;
    std::vector<cplx> stretch, steps, eps, field;
    explicit Line(int cells)
        : n(cells), h(40.0 / cells), widths(cells, h), stretch(cells), steps(cells), eps(cells), field(cells)
    {
        int pml = 40;
        PMLBC1D2(&n, &pml, &pml, widths.data(), D(stretch));
        for (int j = 0; j < n; ++j) {
            const double x = (j + 0.5) * h - 20.0;
            // Needs the stretch filled by PMLBC1D2 above. Where its real part is exactly 1, the
            // step is h times the stretch (0.04 for 1000 cells); elsewhere the profile value is
            // used as the step itself, without the factor h.
            steps[j] = stretch[j].real() == 1.0 ? h * stretch[j] : stretch[j];
            eps[j] = std::fabs(x) < 1.5 ? 1.47 * 1.47 : 1.45 * 1.45;
            // A real Gaussian centred on the guide, down to 1/e at 2 um from the middle.
            field[j] = std::exp(-x * x / 4.0);
        }
    }
};

void BM_WVBPM2D2(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    int code = 2, pade = static_cast<int>(state.range(1));
    double alpha = 0.5, nref = 1.46, lambda = 1.55, dz = 0.5;
    for (auto _ : state) {
        // The field is not reset between passes: each call starts from what the last one left, so
        // the launch Gaussian is the input of the first call only.
        WVBPM2D2(&code, &pade, &line.n, D(line.field), D(line.eps), &alpha, &nref, &lambda, D(line.steps), &dz);
        benchmark::DoNotOptimize(line.field.data());
    }
}
// Arguments are the cell count and the Pade order.
BENCHMARK(BM_WVBPM2D2)
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({1000, 8})
    ->Args({4000, 8})
    ->Unit(benchmark::kMicrosecond);

void BM_CWVBPM2D(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    std::vector<double> conformal(line.n);
    // Index factor of a bend of radius 500 about the window's middle: about 0.96 at the first cell
    // and 1.04 at the last. Unlike WVBPM2D2, this kernel is given widths and stretch separately,
    // not their combined steps.
    for (int j = 0; j < line.n; ++j) conformal[j] = 1.0 + ((j + 0.5) * line.h - 20.0) / 500.0;
    int code = 4, pade = 1;
    double alpha = 0.5, nref = 1.46, lambda = 1.55, ds = 0.5;
    for (auto _ : state) {
        CWVBPM2D(&code, &pade, &line.n, D(line.field), D(line.eps), &alpha, &nref, &lambda, line.widths.data(),
                 D(line.stretch), &ds, conformal.data());
        benchmark::DoNotOptimize(line.field.data());
    }
}
BENCHMARK(BM_CWVBPM2D)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_SECONDFIELD1D(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    std::vector<cplx> second(line.n);
    int code = 2;
    double lambda = 1.55;
    for (auto _ : state) {
        SECONDFIELD1D(&code, &line.n, &lambda, line.widths.data(), D(line.eps), D(line.field), D(second));
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(BM_SECONDFIELD1D)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FACET1D(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    std::vector<cplx> other(line.n), reflected(line.n), transmitted(line.n);
    // The same guide moved by 0.5 um: the first side's core spans 18.5 to 21.5, this one 19 to 22,
    // so the two sides differ only in a 0.5 um strip at each edge.
    for (int j = 0; j < line.n; ++j) other[j] = std::fabs((j + 0.5) * line.h - 20.5) < 1.5 ? 1.47 * 1.47 : 1.45 * 1.45;
    int code = 2, order = 4, maxIt = 100, status = 0;
    double nref = 1.46, lambda = 1.55, tol = 1e-6, unused = 0.5;
    for (auto _ : state) {
        FACET1D(&code, &order, &line.n, D(line.field), D(reflected), D(transmitted), D(line.eps), D(other), &nref,
                &nref, &lambda, line.widths.data(), D(line.stretch), &maxIt, &tol, &unused, &status);
        benchmark::DoNotOptimize(reflected.data());
    }
}
BENCHMARK(BM_FACET1D)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CROVERLAP1DA1(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    int modes = static_cast<int>(state.range(1)), pml = 40, pade = 1, code = 2;
    // The guide is described to the kernel by these scalars, not by line.eps; its centre, 20, is
    // the middle of the 40 um window, where the field peaks too.
    double alpha = 0.5, lambda = 1.55, ncore = 1.47, nclad = 1.45, width = 6.0, centre = 20.0, angle = 2.0;
    // One complex amplitude for each mode asked for.
    std::vector<cplx> amplitudes(modes);
    for (auto _ : state) {
        CROVERLAP1DA1(&alpha, &pade, &pml, &code, &lambda, &modes, &ncore, &nclad, &width, &centre, &angle, &line.n,
                      line.widths.data(), D(line.field), D(amplitudes));
        benchmark::DoNotOptimize(amplitudes.data());
    }
}
BENCHMARK(BM_CROVERLAP1DA1)->Args({1000, 1})->Args({1000, 3})->Args({4000, 3})->Unit(benchmark::kMicrosecond);

void BM_BendIndex(benchmark::State& state)
{
    const bool inP = state.range(0) == 1;
    // The first argument picks the material and with it the first three inputs; the second goes in
    // unchanged as the fourth, in single precision like the rest.
    float input[4] = {inP ? 3.2f : 1.45f, inP ? 0.2f : 0.0075f, inP ? 0.8f : 4.0f, static_cast<float>(state.range(1))};
    float output[2];
    for (auto _ : state) {
        if (inP)
            Tarvik_bend_InP_real(input, output);
        else
            Tarvik_bend_silica_real(input, output);
        benchmark::DoNotOptimize(output);
    }
}
// Each material has its own pair of fourth inputs: 1000 and 50000 for silica, 20 and 1000 for InP.
BENCHMARK(BM_BendIndex)
    ->Args({0, 1000})
    ->Args({0, 50000})
    ->Args({1, 20})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
