// The AWG by 2D beam propagation on the 8-channel example (examples/bpm2d/awg8/awg8.json:
// 1 input, 8 outputs, P = 40 guides on Lf = 300 um, 1440 cells x 300 steps): the two
// star matrices the engine computes once per polarisation and scan point, and the
// work of one wavelength of the sweep (the guides' index and the cascade).

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using C = std::complex<double>;

constexpr double kLf = 300.0, kPitch = 5.5, kWidth = 3.0, kWindow = 288.0;
constexpr int kArray = 40, kOutputs = 8, kCells = 1440, kSteps = 300;

// A star's table as the engine builds it: na entries on the first side, nb on the second.
struct Table {
    std::vector<int> modes;
    std::vector<double> widths, positions, face, taper, radii;
    int na = 0, nb = 0;
    void Add(double r, double arc)
    {
        const double theta = arc / r;
        modes.push_back(1);
        widths.push_back(kWidth);
        radii.push_back(r);
        positions.push_back(std::tan(theta) * r);
        face.push_back(std::sin(theta) * r);
        taper.push_back(std::sin(theta) * r);
    }
};

Table InputStar()
{
    Table t;
    t.na = 1;
    t.nb = kArray;
    t.Add(kLf / 2, 0.0);
    for (int g = kArray; g >= 1; --g) t.Add(kLf, (g - 1 - 0.5 * (kArray - 1)) * kPitch);
    return t;
}

Table OutputStar()
{
    Table t;
    t.na = kArray;
    t.nb = kOutputs;
    for (int g = 1; g <= kArray; ++g) t.Add(kLf, (g - 1 - 0.5 * (kArray - 1)) * kPitch);
    for (int k = 1; k <= kOutputs; ++k) t.Add(kLf / 2, (k - 4) * kPitch);
    return t;
}

void Star(benchmark::State& state, const Table& t, bool first)
{
    const double alpha = 0.5, nf = 1.5, ns = 1.45, lambda = 1.55, W = 240, zero = 0.0, a = 0.0;
    const int pade = 2, pml = 20, id = 2, x = kCells, y = kSteps, nm = t.na + t.nb, code = 1, symmetry = 0;
    std::vector<double> dy(x + 1, kWindow / x), dz(y + 1, kLf / y), profile(100, 1e-20);
    std::vector<C> neff(nm), s(static_cast<std::size_t>(nm) * nm);
    int status = 0;
    for (auto _ : state) {
        (first ? BPM_STAR4 : BPM_STAR4A)(&alpha, &pade, &pml, &nf, &ns, &id, &lambda, &kWindow, &x, &y, dy.data(),
                                         dz.data(), &W, &kLf, &zero, &zero, &zero, &zero, &t.na, &t.nb, t.modes.data(),
                                         t.widths.data(), t.widths.data(), t.positions.data(), t.face.data(),
                                         t.taper.data(), t.radii.data(), &nm, reinterpret_cast<double*>(neff.data()),
                                         reinterpret_cast<double*>(s.data()), &status, &code, &code, &a, &a,
                                         profile.data(), profile.data(), &symmetry);
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["status"] = status;
}

void BM_AwgInputStar(benchmark::State& state) { Star(state, InputStar(), true); }
void BM_AwgOutputStar(benchmark::State& state) { Star(state, OutputStar(), false); }
BENCHMARK(BM_AwgInputStar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwgOutputStar)->Unit(benchmark::kMillisecond);

// One wavelength of the sweep: the index of every array guide and the cascade.
void BM_AwgSweepWavelength(benchmark::State& state)
{
    const int nIn = 1, p = kArray, nOut = kOutputs;
    const int n1 = nIn + p, n2 = p + nOut, d = nIn + nOut;
    std::vector<C> s1(static_cast<std::size_t>(n1) * n1, C(0.1, 0.0)),
        s2(static_cast<std::size_t>(n2) * n2, C(0.1, 0.0)), s(static_cast<std::size_t>(d) * d);
    const double nf = 1.5, ns = 1.45, lambda = 1.55, angle = 0.0, centre = 0.0, cells[2] = {1.0, 1.0};
    const double tol1 = 1e-7, tol2 = 1e-8, tol3 = 1e-4;
    const int id = 2, option = 0, points = 2, wanted = 1;
    for (auto _ : state) {
        for (int g = 0; g < p; ++g) {
            int found = 0, error = 0;
            double n[1] = {0.0}, work[8] = {};
            RAMODE1D3A(&angle, &id, &option, &points, &nf, &ns, &ns, &kWidth, &lambda, &wanted, &found, n, work,
                       work + 4, cells, &centre, &tol1, &tol2, &tol3, &error);
            benchmark::DoNotOptimize(n[0]);
        }
        MATRIX_MATRIX_WR(&nIn, &p, &nOut, reinterpret_cast<double*>(s1.data()), reinterpret_cast<double*>(s2.data()),
                         reinterpret_cast<double*>(s.data()));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_AwgSweepWavelength)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
