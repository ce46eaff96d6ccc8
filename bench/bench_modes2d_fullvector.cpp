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
        const Section s = siliconStripHalf(split);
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
