// PMLBC1D2: the profile holds the stretched cell steps h_j (1 - i sigma_j): interior
// cells exactly h_j, graded absorption meeting its reflection target, clamped counts.
#include "kernels/zoriv/zoriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;

std::vector<cplx> profileOf(int n, int low, int high, const std::vector<double>& widths)
{
    std::vector<cplx> p(static_cast<std::size_t>(n), cplx(-7.0, -7.0));
    PMLBC1D2(&n, &low, &high, widths.data(), reinterpret_cast<double*>(p.data()));
    return p;
}

TEST(PMLBC1D2, InteriorIsUnstretchedAndLayersGradeOutwards)
{
    const int n = 40;
    std::vector<double> w(n, 0.1);
    for (int j = 0; j < n; ++j) w[j] = 0.1 + 0.01 * (j % 3);
    auto p = profileOf(n, 8, 12, w);
    for (int j = 8; j < n - 12; ++j) EXPECT_EQ(p[j], cplx(w[j], 0.0)) << j;
    for (int j = 0; j < n; ++j) EXPECT_DOUBLE_EQ(p[j].real(), w[j]);
    for (int j = 0; j < n; ++j) p[j] /= w[j];  // stretch factors s_j
    for (int j = 0; j < 7; ++j) EXPECT_LT(p[j].imag(), p[j + 1].imag()) << "low PML deepest at cell 0";
    for (int j = n - 12; j < n - 1; ++j) EXPECT_GT(p[j].imag(), p[j + 1].imag()) << "high PML deepest at the end";
    EXPECT_LT(p[7].imag(), 0.0);
}

// The normal-incidence reflection exp(-2 k Integral(sigma)) of each layer is the 1e-6
// target at 1.55 um in vacuum, whatever its thickness or cell widths.
TEST(PMLBC1D2, EachLayerMeetsTheReflectionTarget)
{
    const double k = 2.0 * M_PI / 1.55;
    for (double cell : {0.05, 0.2}) {
        const int n = 200;
        std::vector<double> w(n, cell);
        for (int j = 0; j < 100; ++j) w[j] = cell * (1.0 + 0.3 * std::sin(j));  // non-uniform low layer
        const auto p = profileOf(n, 100, 100, w);
        double lowIntegral = 0.0, highIntegral = 0.0;
        for (int j = 0; j < 100; ++j) lowIntegral += -p[j].imag();  // h_j sigma_j
        for (int j = 100; j < n; ++j) highIntegral += -p[j].imag();
        EXPECT_NEAR(std::log10(std::exp(-2.0 * k * lowIntegral)), -6.0, 0.01) << cell;
        EXPECT_NEAR(std::log10(std::exp(-2.0 * k * highIntegral)), -6.0, 0.01) << cell;
    }
}

TEST(PMLBC1D2, CountsAreClampedAndZeroCountsGiveNoLayer)
{
    std::vector<double> w(10, 0.1);
    for (const auto& [low, high] : std::vector<std::pair<int, int>>{{0, 0}, {-3, -1}}) {
        const auto p = profileOf(10, low, high, w);
        for (const auto& s : p) EXPECT_EQ(s, cplx(0.1, 0.0));
    }
    const auto whole = profileOf(10, 25, 0, w);  // more PML cells than cells
    for (const auto& s : whole) EXPECT_TRUE(std::isfinite(s.imag()));
    EXPECT_LT(whole[0].imag(), whole[9].imag());
    const auto nan = profileOf(10, 3, 3, std::vector<double>(10, std::nan("")));
    for (const auto& s : nan) EXPECT_EQ(s, cplx(1.0, 0.0));
}

}  // namespace

#include "kernels/zoriv/PmlProfile.h"
#include "kernels/zoriv/TransverseOperator.h"

namespace {

// The kernels that take cell widths with a profile read it as the stretch factors
// when every real part is exactly 1, else as the stretched steps; both readings of
// one line give the same steps h_j s_j and the same factors s_j.
TEST(PMLBC1D2, ProfileReadEitherAsStepsOrAsFactors)
{
    const int n = 30;
    std::vector<double> w(n);
    for (int j = 0; j < n; ++j) w[j] = 0.1 + 0.02 * (j % 4);
    const std::vector<cplx> steps = profileOf(n, 6, 5, w);
    std::vector<cplx> factors(n);
    for (int j = 0; j < n; ++j) factors[j] = steps[j] / w[j];
    for (int j = 0; j < n; ++j) factors[j] = cplx(1.0, factors[j].imag());  // exactly 1: a factor profile

    EXPECT_FALSE(zoriv::profileHoldsStretchFactors(n, steps.data()));
    EXPECT_TRUE(zoriv::profileHoldsStretchFactors(n, factors.data()));
    const auto fromSteps = zoriv::StepsFromWidthsAndProfile(n, w.data(), steps.data());
    const auto fromFactors = zoriv::StepsFromWidthsAndProfile(n, w.data(), factors.data());
    const auto sFromSteps = zoriv::stretchFactors(n, w.data(), steps.data());
    const auto sFromFactors = zoriv::stretchFactors(n, w.data(), factors.data());
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(fromSteps[j], steps[j]) << j;
        EXPECT_NEAR(std::abs(fromFactors[j] - steps[j]), 0.0, 1e-15) << j;
        EXPECT_EQ(sFromFactors[j], factors[j]) << j;
        EXPECT_NEAR(std::abs(sFromSteps[j] - factors[j]), 0.0, 1e-15) << j;
    }
    EXPECT_EQ(zoriv::stretchFactors(n, w.data(), nullptr), std::vector<cplx>(n, cplx(1.0)));
}

}  // namespace
