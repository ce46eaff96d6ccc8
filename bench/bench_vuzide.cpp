// Analytic device kernels: one MMI S-matrix by guided-mode propagation at the
// engine's sample counts, one Gaussian-beam star matrix, and one grating star
// of P array guides (the AWG model calls two per wavelength).

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/vuzide.h"

namespace {

using C = std::complex<double>;

// Times one call for a device of two inputs and two outputs. The benchmark argument is the sample
// count, 600, 1200 or 6000, so the rows show how the kernel's cost grows with sampling.
void BM_MmiTwoByTwo(benchmark::State& state)
{
    const double nc = 1.5, ns = 1.45, lambda = 1.55, window = 40, W = 20, L = 877, L1 = 0, L2 = 0;
    const int id = 2, samples = static_cast<int>(state.range(0)), nIn = 2, nOut = 2, q = 4;
    const int modes[4] = {1, 1, 1, 1};
    const double widths[4] = {4, 4, 4, 4}, positions[4] = {W / 3, 2 * W / 3, W / 3, 2 * W / 3};
    // Four ports, nIn + nOut, give a 4 x 4 matrix. The kernel takes plain doubles, and a
    // std::complex<double> array can be passed as real and imaginary pairs, here 32 numbers.
    std::vector<C> s(16);
    int status = 0;
    for (auto _ : state) {
        MPA_MMI(&nc, &ns, &id, &lambda, &window, &samples, &W, &L, &L1, &L2, &nIn, &nOut, modes, widths, positions, &q,
                reinterpret_cast<double*>(s.data()), &status);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_MmiTwoByTwo)->Arg(600)->Arg(1200)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_GratingStar(benchmark::State& state)
{
    const double nc = 1.5, ns = 1.45, lambda = 1.55, window = 600, W = 400, Lf = 1000, F = 50;
    const int id = 2, count1 = 3, count2 = static_cast<int>(state.range(0)), entries = count1 + count2;
    const int samples1 = 400, samples2 = 1;
    std::vector<int> modes(entries, 1);
    std::vector<double> widths(entries, 3.0), xa(entries), xb(entries), radii(entries);
    for (int e = 0; e < entries; ++e) {
        const bool access = e < count1;
        const double r = access ? Lf / 2 : Lf;
        // Both arcs are centred on zero with a spacing of 6: the access guides sit at -6, 0 and 6,
        // and 30 grating guides run from -87 to 87.
        const double arc = access ? (e - 1) * 6.0 : (e - count1 - 0.5 * (count2 - 1)) * 6.0;
        radii[e] = r;
        xb[e] = std::sin(arc / r) * r;
        // The same angle taken F further out: for arc 6 on radius 500, xb is about 6.0 and xa
        // about 6.6.
        xa[e] = std::sin(arc / r) * (r + F);
    }
    std::vector<C> s(entries * entries), u(entries);
    int status = 0;
    for (auto _ : state) {
        GAU_STAR4(&nc, &ns, &id, &lambda, &window, &samples1, &samples2, &W, &Lf, &F, &F, &count1, &count2,
                  modes.data(), widths.data(), xa.data(), xb.data(), radii.data(), &entries,
                  reinterpret_cast<double*>(u.data()), reinterpret_cast<double*>(s.data()), &status);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_GratingStar)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
