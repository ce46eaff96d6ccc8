// The time-stepping core of the 2D FDTD engine on uniform grids: the phase
// velocity of the scheme's discrete dispersion relation, the reflection of
// the absorbing layers at normal incidence, and results that do not depend
// on the number of threads, and the fast interior sweep giving the plain
// stencil's bits.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fdtdcore/FDTD2DGrid.h"

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> Nodes(int n, double h)
{
    std::vector<double> v(n);
    for (int k = 0; k < n; ++k) v[k] = k * h;
    return v;
}

// A uniform grid of ny x nz device lines of step h, permittivity eps, with
// absorbing layers of `layer` cells along z only (y ends are conductors).
TCFDTD2DGrid UniformGrid(int code, int ny, int nz, double h, double eps, int layer)
{
    TCFDTD2DGrid grid;
    std::vector<double> cells(static_cast<std::size_t>(ny - 1) * (nz - 1), eps);
    grid.Build(code, Nodes(ny, h), Nodes(nz, h), 0, 0, layer, layer,
               TCFDTD2DGrid::PadPermittivity(cells, ny, nz, 0, 0, layer, layer));
    return grid;
}

// Drives row `row` with the grid's lowest transverse mode sin(pi i/(NY-1))
// (an exact eigenvector of the discrete y operator between the conducting
// ends) as a ramped sine of wavenumber k0, for `steps` steps; calls probe(n,
// slot) after every step.
template <class Probe>
void Drive(TCFDTD2DGrid& grid, int row, double k0, int steps, Probe probe)
{
    const int NY = grid.NY();
    const double cdt = grid.CDt();
    const double ramp = 20 * 2 * kPi / k0;
    int cur = 1;
    for (int n = 0; n < steps; ++n) {
        const double t = n * cdt;
        const double envelope = t < ramp ? 0.5 * (1 - std::cos(kPi * t / ramp)) : 1.0;
        grid.Step(cur);
        cur = 1 - cur;
        for (int i = 1; i < NY - 1; ++i)
            grid.Field(i, row, cur) += 0.01 * envelope * std::sin(kPi * i / (NY - 1)) * std::sin(k0 * t);
        probe(n, cur);
    }
}

// The plain second-order stencil of an interior cell, from the levels before
// the step (`now` the current, `old` the older one, cell (i, j) at i + NY*j)
// and the couplings the grid reports, in the order the sweep forms it.
__attribute__((optimize("fp-contract=off"))) double
PlainStencil(const TCFDTD2DGrid& grid, const std::vector<double>& now, const std::vector<double>& old, int i, int j)
{
    const std::size_t NY = grid.NY(), c = i + NY * j;
    const double e0 = now[c];
    const double yTerm = grid.CyPlus(i, j) * (now[c + 1] - e0) - grid.CyMinus(i, j) * (e0 - now[c - 1]);
    const double zTerm = grid.CzPlus(i, j) * (now[c + NY] - e0) - grid.CzMinus(i, j) * (e0 - now[c - NY]);
    return 2 * e0 - old[c] + yTerm + zTerm;
}

}  // namespace

// The wave launched along z has the wavenumber that solves
// sin^2(w dt/2)/(c dt)^2 = (1/eps)(sin^2(kz h/2) + sin^2(ky h/2))/h^2.
TEST(FDTD2DGrid, PhaseVelocityFollowsTheDiscreteDispersion)
{
    for (int code : {2, 4}) {
        const int ny = 12, nz = 400, layer = 20;
        const double h = 0.05, eps = 2.25, lambda = 1.0;
        TCFDTD2DGrid grid = UniformGrid(code, ny, nz, h, eps, layer);
        const double k0 = 2 * kPi / lambda, cdt = grid.CDt();
        const double ky = kPi / ((grid.NY() - 1) * h);
        const double s = eps * std::pow(std::sin(k0 * cdt / 2) * h / cdt, 2) - std::pow(std::sin(ky * h / 2), 2);
        const double kz = 2 / h * std::asin(std::sqrt(s));

        // Phasors of two rows a known distance apart from two samples a
        // quarter period apart, after the wave has settled.
        const int source = layer + 20, a = source + 60, b = source + 260;
        const int quarter = static_cast<int>(std::lround(kPi / 2 / (k0 * cdt)));
        const int steps = 12000;
        std::vector<double> first(2), second(2);
        Drive(grid, source, k0, steps, [&](int n, int slot) {
            if (n == steps - 1 - quarter) first = {grid.Field(ny / 2, a, slot), grid.Field(ny / 2, b, slot)};
            if (n == steps - 1) second = {grid.Field(ny / 2, a, slot), grid.Field(ny / 2, b, slot)};
        });
        const double theta = quarter * k0 * cdt;
        const auto phase = [&](int k) {
            return std::atan2(second[k] * std::sin(theta), second[k] * std::cos(theta) - first[k]);
        };
        // Phase lag over the distance (rows b - a), unwrapped with the
        // expected count of whole turns.
        const double distance = (b - a) * h;
        const double lag = std::remainder(phase(0) - phase(1) - kz * distance, 2 * kPi) + kz * distance;
        const double measured = lag / distance;
        EXPECT_NEAR(measured / kz, 1.0, 1e-4) << code;
        // The continuous medium differs at this resolution by far more.
        const double continuous = std::sqrt(eps * k0 * k0 - ky * ky);
        EXPECT_GT(std::fabs(measured / continuous - 1.0), 1e-3) << code;
    }
}

// A pulse into a layer of 12 cells: the field that comes back, compared with
// the same pulse on a grid long enough for nothing to return in the time
// observed.
TEST(FDTD2DGrid, AbsorbingLayerReflectsLessThanOneThousandth)
{
    for (int code : {2, 4}) {
        const int ny = 8, layer = 12;
        const double h = 0.05, eps = 2.1, lambda = 1.55;
        const int shortZ = 200, longZ = 1400;
        TCFDTD2DGrid shortGrid = UniformGrid(code, ny, shortZ, h, eps, layer);
        TCFDTD2DGrid longGrid = UniformGrid(code, ny, longZ, h, eps, layer);
        const double k0 = 2 * kPi / lambda, cdt = shortGrid.CDt();
        const int source = layer + 100, probe = layer + 60, steps = 3000;
        const double width = 3 * lambda;
        std::vector<double> inShort(steps), inLong(steps);
        for (auto* run : {&shortGrid, &longGrid}) {
            auto& record = run == &shortGrid ? inShort : inLong;
            int cur = 1;
            const int NY = run->NY();
            for (int n = 0; n < steps; ++n) {
                const double t = n * cdt;
                const double x = (t - 4 * width) / width;
                run->Step(cur);
                cur = 1 - cur;
                for (int i = 1; i < NY - 1; ++i)
                    run->Field(i, source, cur) += std::exp(-x * x) * std::sin(kPi * i / (NY - 1)) * std::sin(k0 * t);
                record[n] = run->Field(NY / 2, probe, cur);
            }
        }
        double incident = 0, reflected = 0;
        for (int n = 0; n < steps; ++n) {
            incident = std::max(incident, std::fabs(inLong[n]));
            reflected = std::max(reflected, std::fabs(inShort[n] - inLong[n]));
        }
        ASSERT_GT(incident, 0);
        EXPECT_LT(reflected / incident, 1e-3) << code;
        RecordProperty(code == 2 ? "reflection_x" : "reflection_y", std::to_string(reflected / incident));
    }
}

TEST(FDTD2DGrid, StepsDoNotDependOnTheThreadCount)
{
    const int threads = omp_get_max_threads();
    // Both polarisations, with and without a metal block (four sweeps).
    for (int code : {2, 4})
        for (bool metal : {true, false}) {
            std::vector<std::vector<double>> results;
            for (int t : {1, 3}) {
                omp_set_num_threads(t);
                // Large enough to run on threads; absorbing layers on all sides.
                const int ny = 300, nz = 300;
                std::vector<double> cells(static_cast<std::size_t>(ny - 1) * (nz - 1), 2.25);
                for (int j = 150; j < 160; ++j)
                    for (int i = 100; i < 200; ++i)
                        cells[i + static_cast<std::size_t>(ny - 1) * j] = metal ? 64.0 : 4.0;
                TCFDTD2DGrid grid;
                grid.Build(code, Nodes(ny, 0.05), Nodes(nz, 0.05), 8, 8, 8, 8,
                           TCFDTD2DGrid::PadPermittivity(cells, ny, nz, 8, 8, 8, 8));
                ASSERT_EQ(grid.HasMetal(), metal);
                Drive(grid, 40, 2 * kPi / 1.55, 100, [](int, int) {});
                std::vector<double> field;
                for (int j = 0; j < grid.NZ(); ++j)
                    for (int i = 0; i < grid.NY(); ++i) field.push_back(grid.Field(i, j, 0));
                results.push_back(field);
            }
            EXPECT_EQ(results[0], results[1]) << code << " " << metal;
        }
    omp_set_num_threads(threads);
}

// The interior of the sweep runs in vector lanes (eight cells at a time where
// the processor has them, the row's first cells alone up to a cache line, the
// last ones after the blocks). Every interior cell must still get the plain
// stencil's bits, and the current level must stay as it was, on non-uniform
// axes with random materials and fields, for rows whose interior leaves every
// remainder of eight, for both slots and on one and three threads.
TEST(FDTD2DGrid, InteriorSweepGivesThePlainStencilBits)
{
    const int threads = omp_get_max_threads();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> field(-1.0, 1.0), eps(1.0, 4.0);
    const auto axis = [](int n, double h) {
        std::vector<double> v(n);
        for (int k = 1; k < n; ++k) v[k] = v[k - 1] + h * (1.0 + 0.3 * std::sin(0.7 * k));
        return v;
    };
    for (int code : {2, 4})
        for (int ny = 300; ny < 308; ++ny) {
            // About 70 000 cells: enough to run on threads.
            const int nz = 230, yLow = 7, yHigh = 6, zLow = 5, zHigh = 8;
            std::vector<double> cells(static_cast<std::size_t>(ny - 1) * (nz - 1));
            for (double& e : cells) e = eps(random);
            TCFDTD2DGrid grid;
            grid.Build(code, axis(ny, 0.05), axis(nz, 0.06), yLow, yHigh, zLow, zHigh,
                       TCFDTD2DGrid::PadPermittivity(cells, ny, nz, yLow, yHigh, zLow, zHigh));
            const int NY = grid.NY(), NZ = grid.NZ();
            std::vector<double> level[2];
            for (auto& l : level) {
                l.resize(static_cast<std::size_t>(NY) * NZ);
                for (double& v : l) v = field(random);
            }
            for (int t : {1, 3})
                for (int current : {0, 1}) {
                    omp_set_num_threads(t);
                    for (int j = 0; j < NZ; ++j)
                        for (int i = 0; i < NY; ++i)
                            for (int s : {0, 1}) grid.Field(i, j, s) = level[s][i + static_cast<std::size_t>(NY) * j];
                    grid.Step(current);
                    int wrong = 0, touched = 0;
                    for (int j = 0; j < NZ; ++j)
                        for (int i = 0; i < NY; ++i) {
                            const std::size_t c = i + static_cast<std::size_t>(NY) * j;
                            touched += grid.Field(i, j, current) != level[current][c];
                            const bool interior =
                                i >= yLow && i < grid.Y().HighStart() && j >= zLow && j < grid.Z().HighStart();
                            if (interior)
                                wrong += grid.Field(i, j, 1 - current) !=
                                         PlainStencil(grid, level[current], level[1 - current], i, j);
                        }
                    EXPECT_EQ(wrong, 0) << code << " " << ny << " " << t << " " << current;
                    EXPECT_EQ(touched, 0) << code << " " << ny << " " << t << " " << current;
                }
        }
    omp_set_num_threads(threads);
}
