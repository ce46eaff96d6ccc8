// Accuracy and speed of the 2D cross-section mode kernels: effective-index error
// against a Richardson-extrapolated reference and solve time over grid refinement,
// semi-vector and full-vector, for a silicon strip and a low-contrast rib.
// Plain program: prints one table per guide and formulation.
#include "tests/kernels/Modes2DTestSupport.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;

struct Guide {
    std::string name;
    std::vector<double> yEdges, xEdges;  // segment edges of the mesh
    std::vector<int> yCells, xCells;     // cells per segment at refinement 1
    std::function<cplx(double x, double y)> eps;
    double start;  // start index of the search
};

Guide siliconStrip()
{
    // 0.5 x 0.22 um silicon (3.48) in silica (1.444); x vertical from the window bottom.
    return Guide{"silicon strip 0.5 x 0.22 um",
                 {0.0, 1.25, 1.75, 3.0},
                 {0.0, 1.0, 1.22, 2.22},
                 {5, 2, 5},
                 {5, 2, 5},
                 [](double x, double y) {
                     const bool core = y > 1.25 && y < 1.75 && x > 1.0 && x < 1.22;
                     return cplx(core ? 3.48 * 3.48 : 1.444 * 1.444);
                 },
                 2.6};
}

Guide lowContrastRib()
{
    // InP substrate (3.17), 0.5 um InGaAsP guide (3.27) etched 0.25 um outside a
    // 2 um rib, air above.
    return Guide{"low-contrast rib 2 um, InGaAsP/InP",
                 {0.0, 2.0, 4.0, 6.0},
                 {0.0, 1.5, 1.75, 2.0, 2.5},
                 {4, 4, 4},
                 {6, 1, 1, 2},
                 [](double x, double y) {
                     const bool rib = y > 2.0 && y < 4.0;
                     double n = 1.0;
                     if (x < 1.5)
                         n = 3.17;
                     else if (x < 1.75)
                         n = 3.27;
                     else if (x < 2.0 && rib)
                         n = 3.27;
                     return cplx(n * n);
                 },
                 3.25};
}

std::vector<double> mesh(const std::vector<double>& edges, const std::vector<int>& cells, int q)
{
    std::vector<double> w;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k)
        for (int c = 0; c < cells[k] * q; ++c) w.push_back((edges[k + 1] - edges[k]) / (cells[k] * q));
    return w;
}

struct Run {
    int ncol, nrow;
    double neff, seconds;
};

Run solve(const Guide& g, Kind kind, int polCode, int q, double start)
{
    const Section s = makeSection(mesh(g.yEdges, g.yCells, q), mesh(g.xEdges, g.xCells, q), g.eps);
    const auto t0 = std::chrono::steady_clock::now();
    const Modes m = solveStraight(kind, polCode, -1, s, 1, kLambda, cplx(start));
    const auto t1 = std::chrono::steady_clock::now();
    return Run{s.ncol(), s.nrow(), m.neff[0].real(), std::chrono::duration<double>(t1 - t0).count()};
}

void table(const Guide& g, Kind kind, int polCode, const char* label, const std::vector<int>& refinements)
{
    // As the waveguide engine does with its effective-index guess, each solve starts
    // 0.005 above an estimate: the coarser grid's result (the first from a rough guess).
    std::vector<Run> runs;
    for (int q : refinements)
        runs.push_back(solve(g, kind, polCode, q, runs.empty() ? g.start : runs.back().neff + 0.005));
    // Second-order Richardson extrapolation from the two finest grids (refinement 2).
    const double ref = runs.back().neff + (runs.back().neff - runs[runs.size() - 2].neff) / 3.0;
    std::printf("\n%s, %s (reference %.8f)\n", g.name.c_str(), label, ref);
    std::printf("%10s %12s %14s %12s %10s\n", "grid", "cells", "neff", "error", "time [s]");
    std::fflush(stdout);
    for (const Run& r : runs)
        std::printf("%4d x %-4d %12d %14.8f %12.2e %10.3f\n", r.ncol, r.nrow, r.ncol * r.nrow, r.neff,
                    std::abs(r.neff - ref), r.seconds);
}

}  // namespace

int main()
{
    for (const Guide& g : {siliconStrip(), lowContrastRib()}) {
        table(g, Kind::RealSemi, 4, "semi-vector Y (TE-like), real", {2, 4, 8, 16, 32});
        table(g, Kind::RealSemi, 2, "semi-vector X (TM-like), real", {2, 4, 8, 16, 32});
        table(g, Kind::RealFull, 2, "full-vector Y (TE-like), real", {2, 4, 8, 16});
        table(g, Kind::ComplexSemi, 4, "semi-vector Y (TE-like), complex", {4, 8, 16});
    }
    return 0;
}
