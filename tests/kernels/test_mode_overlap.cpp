// Overlap kernels: a port mode projected on its own port gives 1, on the other
// modes 0; mixtures are recovered; a butt joint of two silicon slabs gives the
// weighted overlap of their exact profiles (TE and TM); the effective width
// follows the slab's decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

struct Port {
    int code;
    double angle;
    double lambda = 1.55;
    double ncore = 1.50;
    double nclad = 1.45;
    double width = 6.0;
    int modes = 3;
    int n = 600;
    double h = 0.05;
    double centre = 14.0;  // from the start of the line
    std::vector<double> steps;
    std::vector<cplx> first, second;
    std::vector<double> neff;
    int found = 0;
    Port(int c, double a) : code(c), angle(a), steps(n, h), first(n * modes), second(n * modes), neff(modes)
    {
        int option = 3, status = -1;
        double t1 = 1e-10, t2 = 1e-8, t3 = 1e-3;
        found = modes;
        RAMODE1D3A(&angle, &code, &option, &n, &ncore, &nclad, &nclad, &width, &lambda, &modes, &found, neff.data(),
                   D(first), D(second), steps.data(), &centre, &t1, &t2, &t3, &status);
        EXPECT_EQ(status, 0);
    }
    // Principal field of mode m: TE Ex (first table), TM Hx (second table).
    std::vector<cplx> mode(int m) const
    {
        std::vector<cplx> f(n);
        const std::vector<cplx>& t = code == 4 ? second : first;
        for (int j = 0; j < n; ++j) f[j] = t[j * modes + m];
        return f;
    }
    std::vector<cplx> project(std::vector<cplx> f)
    {
        std::vector<cplx> a(modes, cplx(9.0));
        double alpha = 0.5;
        int pade = 1, pml = 10;
        CROVERLAP1DA1(&alpha, &pade, &pml, &code, &lambda, &modes, &ncore, &nclad, &width, &centre, &angle, &n,
                      steps.data(), D(f), D(a));
        return a;
    }
};

struct PortCase {
    int code;
    double angle;
};

class PortProjection : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortProjection, ModesAreOrthonormal)
{
    Port port(GetParam().code, GetParam().angle);
    ASSERT_EQ(port.found, 3);
    for (int m = 0; m < port.found; ++m) {
        const std::vector<cplx> a = port.project(port.mode(m));
        for (int k = 0; k < port.modes; ++k)
            EXPECT_NEAR(std::abs(a[k] - (k == m ? 1.0 : 0.0)), 0.0, 1e-3) << "mode " << m << " on " << k;
    }
}

TEST_P(PortProjection, RecoversTheAmplitudesOfAMixture)
{
    Port port(GetParam().code, GetParam().angle);
    const std::vector<cplx> m0 = port.mode(0), m2 = port.mode(2);
    std::vector<cplx> f(port.n);
    const cplx a0(0.6, 0.0), a2(0.0, 0.8);
    for (int j = 0; j < port.n; ++j) f[j] = a0 * m0[j] + a2 * m2[j];
    const std::vector<cplx> a = port.project(f);
    EXPECT_NEAR(std::abs(a[0] - a0), 0.0, 1e-3);
    EXPECT_NEAR(std::abs(a[1]), 0.0, 1e-3);
    EXPECT_NEAR(std::abs(a[2] - a2), 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(PolarisationsAndTilts, PortProjection,
                         ::testing::Values(PortCase{2, 0.0}, PortCase{4, 0.0}, PortCase{2, 8.0}, PortCase{4, -8.0}));

TEST(PortProjection, ModesThePortDoesNotGuideGetZero)
{
    Port port(2, 0.0);
    port.width = 1.0;  // single-mode now: modes 1 and 2 are cut off
    port.modes = 3;
    std::vector<cplx> f = port.mode(0);
    const std::vector<cplx> a = port.project(f);
    EXPECT_EQ(a[1], cplx(0.0));
    EXPECT_EQ(a[2], cplx(0.0));
}

TEST(PortProjection, InvalidInputGivesZeroAmplitudes)
{
    Port port(2, 0.0);
    std::vector<cplx> f = port.mode(0);
    port.code = 9;
    for (const cplx& a : port.project(f)) EXPECT_EQ(a, cplx(0.0));
    port.code = 2;
    port.steps[5] = -1.0;
    for (const cplx& a : port.project(f)) EXPECT_EQ(a, cplx(0.0));
}

// Butt joint: the fundamental of a narrow silicon slab projected on a wider
// one (and back). The launched field is not made of the receiving port's modes,
// so the weight of the inner product shows: TE weighs by the cell, TM by the
// cell over eps of the receiving slab. Reference: the exact slab profiles
// (cos in the core, exp outside) with unit power, P ~ beta * <u, u>_w, so
//   |a|^2 = (beta_to / beta_from) <u_to, u_from>_w^2 / (<u_from, u_from>_w' <u_to, u_to>_w)
// with w the receiving slab's weight and w' the launching slab's.
struct Slab {
    double width, neff = 0.0;
};

constexpr double kButtLambda = 1.55, kButtCore = 3.45, kButtClad = 1.45;

double exactSlabIndex(int code, double width)
{
    int wanted = 1, found = 0, status = -1;
    double neff = 0.0, ncore = kButtCore, nclad = kButtClad, lambda = kButtLambda;
    const double t1 = 1e-13, t2 = 1e-12, t3 = 1e-6;
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &width, &lambda, &wanted, &found, &neff, &t1, &t2, &t3, &status);
    EXPECT_EQ(status, 0);
    return neff;
}

// Exact fundamental profile of a slab centred at 0 (any scale).
double slabProfile(const Slab& s, double x)
{
    const double k0 = 2.0 * kPi / kButtLambda, a = 0.5 * s.width;
    const double kappa = k0 * std::sqrt(kButtCore * kButtCore - s.neff * s.neff);
    const double gamma = k0 * std::sqrt(s.neff * s.neff - kButtClad * kButtClad);
    return std::fabs(x) <= a ? std::cos(kappa * x) : std::cos(kappa * a) * std::exp(-gamma * (std::fabs(x) - a));
}

// Weighted integral of f over the line, split at the core edges so that every
// piece is smooth (Simpson's rule, 4000 intervals a piece).
double weightedIntegral(int code, const Slab& weightSlab, const std::function<double(double)>& f,
                        std::vector<double> edges)
{
    const double outer = 4.0;
    edges.push_back(-outer);
    edges.push_back(outer);
    std::sort(edges.begin(), edges.end());
    const double a = 0.5 * weightSlab.width;
    double total = 0.0;
    for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
        const double lo = edges[p], hi = edges[p + 1], mid = 0.5 * (lo + hi);
        const double n = std::fabs(mid) < a ? kButtCore : kButtClad;
        const double w = code == 4 ? 1.0 / (n * n) : 1.0;
        const int intervals = 4000;
        const double h = (hi - lo) / intervals;
        double sum = f(lo) + f(hi);
        for (int i = 1; i < intervals; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(lo + i * h);
        total += w * sum * h / 3.0;
    }
    return total;
}

double exactButtPower(int code, const Slab& from, const Slab& to)
{
    const std::vector<double> edges = {-0.5 * from.width, 0.5 * from.width, -0.5 * to.width, 0.5 * to.width};
    auto uFrom = [&](double x) { return slabProfile(from, x); };
    auto uTo = [&](double x) { return slabProfile(to, x); };
    const double cross = weightedIntegral(
        code, to, [&](double x) { return uFrom(x) * uTo(x); }, edges);
    const double selfFrom = weightedIntegral(
        code, from, [&](double x) { return uFrom(x) * uFrom(x); }, edges);
    const double selfTo = weightedIntegral(
        code, to, [&](double x) { return uTo(x) * uTo(x); }, edges);
    return to.neff / from.neff * cross * cross / (selfFrom * selfTo);
}

// Unit-power principal field of a slab's fundamental on a line of `n` cells of
// `h`, the slab centred at `centre`.
std::vector<cplx> sampledFundamental(int code, double width, int n, const std::vector<double>& steps, double centre)
{
    int modes = 1, found = 1, option = 3, status = -1;
    double angle = 0.0, lambda = kButtLambda, ncore = kButtCore, nclad = kButtClad, neff = 0.0;
    const double t1 = 1e-12, t2 = 1e-10, t3 = 1e-5;
    std::vector<cplx> first(n), second(n);
    RAMODE1D3A(&angle, &code, &option, &n, &ncore, &nclad, &nclad, &width, &lambda, &modes, &found, &neff, D(first),
               D(second), steps.data(), &centre, &t1, &t2, &t3, &status);
    EXPECT_EQ(status, 0);
    return code == 4 ? second : first;
}

cplx projectOnSlab(int code, double width, const std::vector<double>& steps, double centre, std::vector<cplx> f)
{
    int modes = 2, n = static_cast<int>(steps.size());
    double angle = 0.0, lambda = kButtLambda, ncore = kButtCore, nclad = kButtClad;
    std::vector<cplx> a(modes, cplx(9.0));
    CROVERLAP1DA(&code, &lambda, &modes, &ncore, &nclad, &width, &centre, &angle, &n, steps.data(), D(f), D(a));
    EXPECT_LT(std::abs(a[1]), 1e-6) << "the odd mode of a centred joint";
    return a[0];
}

struct ButtCase {
    int code;
    double narrow, wide;
};

class ButtJoint : public ::testing::TestWithParam<ButtCase> {};

TEST_P(ButtJoint, PowerInTheFundamentalFollowsTheWeightedOverlap)
{
    const ButtCase c = GetParam();
    // Core edges on cell faces: 1200 cells of 5 nm, both slabs centred at 3 um.
    const int n = 1200;
    const std::vector<double> steps(n, 0.005);
    const double centre = 3.0;
    const Slab narrow{c.narrow, exactSlabIndex(c.code, c.narrow)};
    const Slab wide{c.wide, exactSlabIndex(c.code, c.wide)};

    const cplx intoWide =
        projectOnSlab(c.code, c.wide, steps, centre, sampledFundamental(c.code, c.narrow, n, steps, centre));
    const cplx intoNarrow =
        projectOnSlab(c.code, c.narrow, steps, centre, sampledFundamental(c.code, c.wide, n, steps, centre));
    EXPECT_NEAR(std::norm(intoWide), exactButtPower(c.code, narrow, wide), 1e-3);
    EXPECT_NEAR(std::norm(intoNarrow), exactButtPower(c.code, wide, narrow), 1e-3);
    // The two directions share one overlap integral in TE and differ by the
    // receiving mode's beta only (unit power carries 1/beta in <u, u>).
    if (c.code == 2) {
        EXPECT_NEAR(std::abs(intoWide) / wide.neff, std::abs(intoNarrow) / narrow.neff, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(TEAndTM, ButtJoint,
                         ::testing::Values(ButtCase{2, 0.2, 0.5}, ButtCase{4, 0.2, 0.5}, ButtCase{4, 0.3, 1.0}));

// Effective width: w + 2 d with the field down by the level (dB) at distance d.
TEST(EffectiveWidth, FollowsTheDecayOfTheFundamentalMode)
{
    double lambda = 1.55, w = 4.0, nf = 1.46, ns = 1.45, level = 80.0, W = 0.0;
    EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
    // Exact fundamental TE index of the symmetric slab from the slab kernel.
    int code = 2, wanted = 1, found = 1, status = -1;
    double neff = 0.0, t1 = 1e-12, t2 = 1e-10, t3 = 1e-4;
    RAMODE1D30(&code, &nf, &ns, &ns, &w, &lambda, &wanted, &found, &neff, &t1, &t2, &t3, &status);
    ASSERT_EQ(status, 0);
    const double gamma = 2.0 * kPi / lambda * std::sqrt(neff * neff - ns * ns);
    const double d = level / (20.0 * std::log10(std::exp(1.0))) / gamma;
    EXPECT_NEAR(W, w + 2.0 * d, 1e-6 * W);
    // At 'level' dB below the edge value the field really is that small.
    EXPECT_NEAR(20.0 * std::log10(std::exp(-gamma * (W - w) / 2.0)), -level, 1e-6);
}

TEST(EffectiveWidth, GuidesWithoutAModeKeepTheirWidth)
{
    double lambda = 1.55, w = 4.0, nf = 1.44, ns = 1.45, level = 50.0, W = -1.0;
    EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
    EXPECT_EQ(W, w);
    nf = 1.45 + 1e-12;  // practically no guidance: held to 100 wavelengths a side
    EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
    EXPECT_NEAR(W, w + 200.0 * lambda, 1e-9);
}

}  // namespace
