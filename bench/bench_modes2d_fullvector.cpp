// Silicon strip 0.5 x 0.22 um (3.48 in 1.444) at 1.55 um, half window with the mirror
// plane: effective-index error against the project's own extrapolated value and solve
// time on one core, over refinement, full-vector (quasi-TE code 2, quasi-TM code 1)
// and semi-vector. The grid is graded: cells of 'edge' width on every edge of the core,
// growing by 'ratio' away from it up to 'coarsest'; each refinement halves every cell,
// so the grids are nested and Richardson extrapolation applies. The reference is the
// extrapolation of the three finest grids with their own apparent order.
// Plain program: run with OMP_NUM_THREADS=1 for one-core figures.
#include "tests/kernels/Modes2DTestSupport.h"

#include <chrono>
#include <cstdio>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;

// Widths on a segment of length 'len': 'low'/'high' the width at that end (0: that end
// is no edge), growing geometrically towards the middle, capped at 'coarsest'.
std::vector<double> graded(double len, double low, double high, double ratio, double coarsest)
{
    std::vector<double> fromLow, fromHigh;
    double used = 0.0, wl = low, wh = high;
    for (bool grown = true; grown;) {
        grown = false;
        if (low > 0.0 && used + std::min(wl, coarsest) <= len + 1e-12) {
            fromLow.push_back(std::min(wl, coarsest));
            used += fromLow.back();
            wl *= ratio;
            grown = true;
        }
        if (high > 0.0 && used + std::min(wh, coarsest) <= len + 1e-12) {
            fromHigh.push_back(std::min(wh, coarsest));
            used += fromHigh.back();
            wh *= ratio;
            grown = true;
        }
    }
    std::vector<double> w(fromLow);
    if (len - used > 1e-12) w.push_back(len - used); // the remainder in the middle
    w.insert(w.end(), fromHigh.rbegin(), fromHigh.rend());
    return w;
}

std::vector<double> halvedTimes(const std::vector<double>& w, int split)
{
    std::vector<double> out;
    for (double v : w)
        for (int k = 0; k < split; ++k) out.push_back(v / split);
    return out;
}

Section strip(int split)
{
    const double edge = 0.02, ratio = 1.25, coarsest = 0.1;
    std::vector<double> cols = graded(0.25, 0.0, edge, ratio, coarsest);
    for (double w : graded(1.25, edge, 0.0, ratio, coarsest)) cols.push_back(w);
    std::vector<double> rows = graded(1.0, 0.0, edge, ratio, coarsest);
    for (double w : graded(0.22, edge, edge, ratio, coarsest)) rows.push_back(w);
    for (double w : graded(1.0, edge, 0.0, ratio, coarsest)) rows.push_back(w);
    return makeSection(halvedTimes(cols, split), halvedTimes(rows, split), [](double x, double y) {
        const bool core = y < 0.25 && x > 1.0 && x < 1.22;
        return cplx(core ? 3.48 * 3.48 : 1.444 * 1.444);
    });
}

struct Run {
    int split, cells;
    double neff, seconds;
};

void table(Kind kind, int polCode, const char* label, const std::vector<int>& splits)
{
    // Mirror plane: the fundamental's class, semi-vector code 0, full-vector 1.
    const int symCode = isFull(kind) ? 1 : 0;
    std::vector<Run> runs;
    for (int split : splits) {
        const Section s = strip(split);
        // Start a little above the coarser grid's index, as the engine's guess would be.
        const double start = runs.empty() ? 2.6 : runs.back().neff + 0.005;
        const auto t0 = std::chrono::steady_clock::now();
        const Modes m = solveStraight(kind, polCode, symCode, s, 1, kLambda, cplx(start));
        const auto t1 = std::chrono::steady_clock::now();
        runs.push_back(Run{split, s.cells(), m.neff[0].real(), std::chrono::duration<double>(t1 - t0).count()});
    }
    const std::size_t n = runs.size();
    const double d1 = runs[n - 2].neff - runs[n - 3].neff, d2 = runs[n - 1].neff - runs[n - 2].neff;
    const double order = std::log2(d1 / d2);
    const double ref = runs[n - 1].neff + d2 / (std::pow(2.0, order) - 1.0);
    std::printf("\nsilicon strip, %s: reference %.8f (apparent order of the finest three %.2f)\n", label, ref, order);
    std::printf("%6s %8s %14s %12s %10s %8s\n", "split", "cells", "neff", "error", "time [s]", "order");
    for (std::size_t k = 0; k < n; ++k) {
        std::printf("%6d %8d %14.8f %12.2e %10.3f", runs[k].split, runs[k].cells, runs[k].neff,
                    std::abs(runs[k].neff - ref), runs[k].seconds);
        if (k >= 2)
            std::printf(" %8.2f", std::log2((runs[k - 1].neff - runs[k - 2].neff) / (runs[k].neff - runs[k - 1].neff)));
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main()
{
    table(Kind::RealFull, 2, "full-vector quasi-TE (code 2)", {1, 2, 4, 8});
    table(Kind::RealFull, 1, "full-vector quasi-TM (code 1)", {1, 2, 4, 8});
    table(Kind::RealSemi, 4, "semi-vector Y (quasi-TE)", {1, 2, 4, 8, 16});
    table(Kind::RealSemi, 2, "semi-vector X (quasi-TM)", {1, 2, 4, 8, 16});
    return 0;
}
