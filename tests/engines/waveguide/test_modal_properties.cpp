// Modal properties against analytic fields: a Gaussian magnitude gives the
// effective area 2 pi sigma^2 and the spot size 2 sqrt(2) sigma by all three
// measures; group delay and dispersion of known index curves.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engines/waveguide/WaveGuideModalProperties.h"

namespace {

struct GaussianGrid {
    int n = 161;
    double h = 0.05;
    std::vector<double> lines, steps;
    TSModalGrid Grid() const { return {n, n, lines.data(), lines.data(), steps.data(), steps.data()}; }
    GaussianGrid()
    {
        for (int i = 0; i <= n; ++i) lines.push_back(-0.5 * n * h + i * h);
        steps.assign(static_cast<std::size_t>(n), h);
    }
    double Centre(int i) const { return lines[i] + h / 2; }
};

TEST(ModalProperties, GaussianFieldGivesExactAreaAndSpotSizes)
{
    const GaussianGrid g;
    const double sigma = 0.9;
    // Two modes, complex: mode 0 real Gaussian, mode 1 the same with a phase.
    const int modes = 2;
    std::vector<double> field(static_cast<std::size_t>(g.n) * g.n * modes * 2);
    for (int ix = 0; ix < g.n; ++ix)
        for (int iy = 0; iy < g.n; ++iy) {
            const double r2 = g.Centre(ix) * g.Centre(ix) + g.Centre(iy) * g.Centre(iy);
            const double a = std::exp(-r2 / (2 * sigma * sigma));
            double* cell = &field[(static_cast<std::size_t>(ix) * g.n + iy) * modes * 2];
            cell[0] = a;
            cell[2] = a * 0.6;
            cell[3] = a * 0.8;
        }
    const TSModalProperties p = CalculateModalProperties(modes, false, 2, g.Grid(), field.data());
    const double spot = 2 * std::sqrt(2.0) * sigma;
    for (int m = 0; m < modes; ++m) {
        EXPECT_NEAR(p.EffectiveArea[m], 2 * std::numbers::pi * sigma * sigma, 1e-6);
        EXPECT_NEAR(p.SecondMoment[m], spot, 1e-6);
        EXPECT_NEAR(p.GaussSpot[m], spot, 1e-4);
        EXPECT_NEAR(p.GradientSpot[m], spot, 2e-2);  // centred differences of the sampled magnitude
    }
}

TEST(ModalProperties, FullVectorMagnitudeTakesBothComponents)
{
    const GaussianGrid g;
    const double sigma = 0.7;
    std::vector<double> field(static_cast<std::size_t>(g.n) * g.n * 2);
    for (int ix = 0; ix < g.n; ++ix)
        for (int iy = 0; iy < g.n; ++iy) {
            const double r2 = g.Centre(ix) * g.Centre(ix) + g.Centre(iy) * g.Centre(iy);
            const double a = std::exp(-r2 / (2 * sigma * sigma));
            field[(static_cast<std::size_t>(ix) * g.n + iy) * 2] = 0.8 * a;      // first component
            field[(static_cast<std::size_t>(ix) * g.n + iy) * 2 + 1] = 0.6 * a;  // second component
        }
    const TSModalProperties p = CalculateModalProperties(1, true, 1, g.Grid(), field.data());
    EXPECT_NEAR(p.EffectiveArea[0], 2 * std::numbers::pi * sigma * sigma, 1e-6);
}

TEST(ModalProperties, GroupDelayAndDispersionOfKnownIndexCurves)
{
    const int Nw = 5;
    const double first = 1.50;
    const double step = 0.025;
    // Linear n(lambda): group index n - lambda dn/dlambda = a, no dispersion.
    const double a = 2.4, b = -0.8;
    std::vector<double> linear, quadratic;
    for (int i = 0; i < Nw; ++i) {
        const double l = first + i * step;
        linear.push_back(a + b * l);
        quadratic.push_back(a + b * l + 0.3 * l * l);
    }
    const auto group = GroupIndexOverWavelength(1, Nw, first, step, linear);
    const auto dispersion = DispersionOverWavelength(1, Nw, first, step, linear);
    for (int i = 1; i < Nw - 1; ++i) {
        EXPECT_NEAR(group[i] * 0.0003, a, 1e-12);
        EXPECT_NEAR(dispersion[i], 0.0, 1e-6);
    }
    const auto d2 = DispersionOverWavelength(1, Nw, first, step, quadratic);
    for (int i = 1; i < Nw - 1; ++i) EXPECT_NEAR(d2[i], -(first + i * step) * 0.6 / 3e-4, 1e-3);
    // Quadratic n(lambda): group index a - 0.3 lambda^2, exact on the inner rows
    // (central differences are exact for a parabola); the end rows carry the
    // extrapolation's error only (a copied neighbour would be 1.3 % off).
    const auto g2 = GroupIndexOverWavelength(1, Nw, first, step, quadratic);
    for (int i = 0; i < Nw; ++i) {
        const double l = first + i * step;
        const double exact = a - 0.3 * l * l;
        const bool end = i == 0 || i == Nw - 1;
        EXPECT_NEAR(g2[i] * 0.0003, exact, end ? 1e-3 * exact : 1e-12) << "row " << i;
    }

    // Three wavelengths: the end rows repeat the middle; two or a zero step: zeros.
    const auto three = GroupIndexOverWavelength(1, 3, first, step, {1.0, 1.1, 1.3});
    EXPECT_EQ(three[0], three[1]);
    EXPECT_EQ(three[2], three[1]);
    for (double v : GroupIndexOverWavelength(1, 2, first, step, {1.0, 1.1})) EXPECT_EQ(v, 0.0);
    for (double v : DispersionOverWavelength(1, 3, first, 0.0, {1.0, 1.1, 1.3})) EXPECT_EQ(v, 0.0);
}

}  // namespace
