// Silicon strip 0.5 x 0.22 um (3.48 in 1.444) at 1.55 um, half window with the mirror
// plane: effective-index error and solve time on one core, over refinement,
// full-vector (quasi-TE code 2, quasi-TM code 1) and semi-vector.
//
// The grid is graded towards the core: 0.005 um cells on every edge, growing by 1.25 up
// to 0.2 um; refinement 'split' splits every cell in that many. Fine cells on the
// edges pay off because the strip's corners set the full-vector error: under uniform
// refinement its apparent order falls from about 1.8 on coarse grids towards 1.5, and
// the same error takes about 1.7 times the cells with 0.02 um edge cells.
//
// The full-vector errors are taken against high-resolution values of the project's own
// solver (run with --reference to recompute them, a few minutes): Richardson
// extrapolation with the fitted order of splits 6, 10, 14 of this grid (quasi-TE;
// 0.02 um edge grading at splits 12, 16, 20 gives 1.6e-5 more) and of splits 12, 16, 20
// of the 0.02 um grading (quasi-TM, order 1.3). With the order still falling, the
// references are good to about 2e-5 (TE) and 3e-5 (TM). The semi-vector forms converge
// at second order: their reference is the extrapolation of their own three finest grids.
// Each time (wall clock, and the process's CPU time, the better figure on a busy
// machine) is the best of two solves. Plain program: run with OMP_NUM_THREADS=1 for
// one-core figures.
#include "tests/kernels/Modes2DTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;
constexpr double kReferenceQuasiTE = 2.4496691;
constexpr double kReferenceQuasiTM = 1.7726225;
const StripGrading kBenchGrid{0.005, 1.25, 0.2};
const StripGrading kBaseGrid{0.02, 1.25, 0.1};

struct Run {
    int split, cells;
    double neff, seconds, cpuSeconds;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Mirror plane: the fundamental's class, semi-vector code 0, full-vector 1.
int symmetryCode(Kind kind) { return isFull(kind) ? 1 : 0; }

Run solve(Kind kind, int polCode, int split, const StripGrading& grid, double start, int repeats)
{
    const Section s = siliconStripHalf(split, grid);
    Run run{split, s.cells(), 0.0, 1e300, 1e300};
    for (int r = 0; r < repeats; ++r) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const Modes m = solveStraight(kind, polCode, symmetryCode(kind), s, 1, kLambda, cplx(start));
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = processCpuSeconds();
        run.neff = m.neff[0].real();
        run.seconds = std::min(run.seconds, std::chrono::duration<double>(t1 - t0).count());
        run.cpuSeconds = std::min(run.cpuSeconds, c1 - c0);
    }
    return run;
}

// Richardson extrapolation of three refinements s1 < s2 < s3 with the order p that
// fits them: n(s) = n_inf + C s^-p.
struct Extrapolation {
    double value, order;
};

Extrapolation extrapolate(const Run& a, const Run& b, const Run& c)
{
    const double ratio = (a.neff - b.neff) / (b.neff - c.neff);
    auto mismatch = [&](double p) {
        const double fa = std::pow(a.split, -p), fb = std::pow(b.split, -p), fc = std::pow(c.split, -p);
        return (fa - fb) / (fb - fc) - ratio;
    };
    double lo = 0.2, hi = 6.0;  // bisection on the order
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (mismatch(lo) * mismatch(mid) <= 0.0 ? hi : lo) = mid;
    }
    const double p = 0.5 * (lo + hi);
    const double scale = (b.neff - c.neff) / (std::pow(b.split, -p) - std::pow(c.split, -p));
    return Extrapolation{c.neff - scale * std::pow(c.split, -p), p};
}

std::vector<Run> refine(Kind kind, int polCode, const StripGrading& grid, const std::vector<int>& splits,
                        double firstStart, int repeats)
{
    std::vector<Run> runs;
    for (int split : splits) {
        // Start a little above the coarser grid's index, as the engine's guess would be.
        const double start = runs.empty() ? firstStart : runs.back().neff + 0.005;
        runs.push_back(solve(kind, polCode, split, grid, start, repeats));
    }
    return runs;
}

void table(const char* label, const std::vector<Run>& runs, double reference, const char* referenceNote)
{
    std::printf("\nsilicon strip, %s: reference %.7f (%s)\n", label, reference, referenceNote);
    std::printf("%6s %8s %14s %12s %10s %10s %8s\n", "split", "cells", "neff", "error", "time [s]", "cpu [s]", "order");
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const double error = std::abs(runs[k].neff - reference);
        std::printf("%6d %8d %14.8f %12.2e %10.3f %10.3f", runs[k].split, runs[k].cells, runs[k].neff, error,
                    runs[k].seconds, runs[k].cpuSeconds);
        if (k >= 2) {
            const Extrapolation e = extrapolate(runs[k - 2], runs[k - 1], runs[k]);
            std::printf(" %8.2f", e.order);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

void fullVectorTables()
{
    const std::vector<int> splits{1, 2, 3, 4, 5, 6, 7, 8};
    table("full-vector quasi-TE (code 2)", refine(Kind::RealFull, 2, kBenchGrid, splits, 2.6, 2), kReferenceQuasiTE,
          "high-resolution value");
    table("full-vector quasi-TM (code 1)", refine(Kind::RealFull, 1, kBenchGrid, splits, 1.9, 2), kReferenceQuasiTM,
          "high-resolution value");
}

void semiVectorTable(int polCode, const char* label)
{
    const std::vector<Run> runs = refine(Kind::RealSemi, polCode, kBenchGrid, {1, 2, 3, 4, 6, 8, 12}, 2.6, 2);
    const std::size_t n = runs.size();
    const Extrapolation e = extrapolate(runs[n - 3], runs[n - 2], runs[n - 1]);
    char note[96];
    std::snprintf(note, sizeof note, "extrapolated from the three finest, order %.2f", e.order);
    table(label, runs, e.value, note);
}

// The high-resolution references: a few minutes and some 2 GB.
void referenceValues()
{
    const struct {
        int polCode;
        const char* label;
        StripGrading grid;
        std::vector<int> splits;
        double start;
    } cases[] = {{2, "quasi-TE", kBenchGrid, {6, 10, 14}, 2.4499},
                 {2, "quasi-TE", kBaseGrid, {12, 16, 20}, 2.4499},
                 {1, "quasi-TM", kBaseGrid, {12, 16, 20}, 1.7731}};
    for (const auto& c : cases) {
        const std::vector<Run> r = refine(Kind::RealFull, c.polCode, c.grid, c.splits, c.start, 1);
        const Extrapolation e = extrapolate(r[0], r[1], r[2]);
        std::printf("%s, edge cells %.3f um, splits %d %d %d: %.8f %.8f %.8f -> %.8f (order %.2f)\n", c.label,
                    c.grid.edge, c.splits[0], c.splits[1], c.splits[2], r[0].neff, r[1].neff, r[2].neff, e.value,
                    e.order);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        referenceValues();
        return 0;
    }
    fullVectorTables();
    semiVectorTable(4, "semi-vector Y (quasi-TE)");
    semiVectorTable(2, "semi-vector X (quasi-TM)");
    return 0;
}
