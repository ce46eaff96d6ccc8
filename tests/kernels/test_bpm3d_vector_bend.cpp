// Full-vector and conformal 3D steps: a full-vector mode pair keeps its power and
// advances with the index of the full-vector mode kernel; the conformal step with no
// curvature is the straight step; a bent guide's mode keeps its power and advances with
// the index of the bent-mode kernel; the companion of a semi-vector mode is its
// plane-wave partner.
#include "Bpm3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace bpm3d_test;
using modes2d_test::kZ0;

struct PairCase {
    int pair;  // 1 (Ey, Ex), 2 (Hy, Hx)
    Scheme scheme;
    int pade;
    double dz;
};

class FullVectorGuide : public ::testing::TestWithParam<PairCase> {};

// 1 mm with the reference index 0.002 below the mode, as for the semi-vector steps.
TEST_P(FullVectorGuide, ModeKeepsPowerAndAdvancesWithItsIndex)
{
    const auto [pair, scheme, pade, dz] = GetParam();
    Guide g;
    g.build();
    // The mode kernel's pairs are (Ex, Ey) for code 1 and (Hx, Hy) for code 2; the steps
    // take the y component first.
    const modes2d_test::Modes m = g.modes(true, pair, 1);
    const std::vector<cplx>& modeX = m.first[0];
    const std::vector<cplx>& modeY = m.second[0];
    std::vector<cplx> fy = modeY, fx = modeX;
    StepSettings s;
    s.pade = pade;
    s.dz = dz;
    s.nref = m.neff[0].real() - 0.002;
    const double length = 1000.0;
    for (int k = 0; k < static_cast<int>(std::lround(length / dz)); ++k) fullStep(g, scheme, pair, s, fy, fx, g.index);
    const cplx a = (innerProduct(g, modeX, fx) + innerProduct(g, modeY, fy)) /
                   (innerProduct(g, modeX, modeX) + innerProduct(g, modeY, modeY));
    const double k0 = 2.0 * kPi / g.lambda;
    const double expected = -k0 * (m.neff[0].real() - s.nref) * length;
    EXPECT_LT(std::fabs(10.0 * std::log10(std::norm(a))), 0.01);
    EXPECT_LT(std::fabs(std::arg(a * std::polar(1.0, -expected))), 1e-2);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FullVectorGuide,
                         ::testing::Values(PairCase{1, Scheme::Iterative, 1, 5.0}, PairCase{2, Scheme::Iterative, 1, 5.0},
                                           PairCase{1, Scheme::Adi, 1, 5.0}, PairCase{2, Scheme::Adi, 1, 5.0}));

void conformalStep(const Guide& g, int code, const StepSettings& s, const std::vector<double>& factor,
                   std::vector<cplx>& field)
{
    int n1 = g.n1(), n2 = g.n2();
    CWSVBPM3D(&code, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
              factor.data(), &s.tolerance, &s.maxIterations, D(field), D(g.index), nullptr);
}

// Lateral centre of every cell of the first axis, measured from the guide's axis.
std::vector<double> lateralPositions(const Guide& g)
{
    std::vector<double> y(g.n1());
    double face = -0.5 * (g.spanY + 2 * g.pml * g.h);
    for (int i = 0; i < g.n1(); ++i) {
        y[i] = face + 0.5 * g.d1()[i];
        face += g.d1()[i];
    }
    return y;
}

TEST(ConformalStep, WithoutCurvatureIsTheStraightStep)
{
    Guide g;
    g.build();
    const modes2d_test::Modes m = g.modes(false, 2, 1);
    StepSettings s;
    s.nref = m.neff[0].real() - 0.01;
    std::vector<cplx> straight = m.first[0], flat = m.first[0], farBend = m.first[0];
    semiStep(g, Scheme::Iterative, 2, s, straight, g.index);
    conformalStep(g, 2, s, std::vector<double>(g.n1(), 1.0), flat);
    EXPECT_EQ(flat, straight);
    std::vector<double> factor;
    for (double y : lateralPositions(g)) factor.push_back(1.0 + y / 1e10);
    conformalStep(g, 2, s, factor, farBend);
    double diff = 0.0, norm = 0.0;
    for (std::size_t c = 0; c < straight.size(); ++c) {
        diff += std::norm(farBend[c] - straight[c]);
        norm += std::norm(straight[c]);
    }
    EXPECT_LT(std::sqrt(diff / norm), 1e-8);
}

// The bent mode of the 2D kernel (radius 150 um, PML on both sides) marched 200 um along
// the arc: its power follows its own loss and the phase gives its index within 1e-3.
TEST(ConformalStep, BentGuideModeKeepsPowerAndItsIndex)
{
    Guide g;
    g.build();
    const double radius = 150.0;
    const std::vector<double> y = lateralPositions(g);
    const modes2d_test::Modes m =
        modes2d_test::solveExtended(false, 2, -1, g.slab, 1, g.lambda, cplx(g.ncore), radius, y);
    ASSERT_GT(m.neff[0].real(), g.nclad);
    std::vector<double> factor;
    for (double v : y) factor.push_back(1.0 + v / radius);
    StepSettings s;
    s.nref = m.neff[0].real();
    s.dz = 2.0;
    std::vector<cplx> f = m.first[0];
    const double length = 200.0;
    for (int k = 0; k < static_cast<int>(length / s.dz); ++k) conformalStep(g, 2, s, factor, f);
    const cplx a = innerProduct(g, m.first[0], f) / innerProduct(g, m.first[0], m.first[0]);
    const double k0 = 2.0 * kPi / g.lambda;
    const double expectedLossDb = -20.0 * std::log10(std::exp(k0 * m.neff[0].imag() * length));
    EXPECT_NEAR(-10.0 * std::log10(std::norm(a)), expectedLossDb, 0.01);
    const double index = s.nref - std::arg(a) / (k0 * length);
    EXPECT_NEAR(index, m.neff[0].real(), 1e-3);
}

// On a mode of the slice (no PML) the square-root operator is the mode's own index:
// Ex -> Hy = neff Ex / Z0 and Hx -> Ey = -Z0 neff Hx / eps.
TEST(SecondField2DSemi, CompanionOfAModeIsItsPlaneWavePartner)
{
    Guide g;
    g.build();
    modes2d_test::Section plain;
    plain.dcol = g.slab.grid.dcol;
    plain.drow = g.slab.grid.drow;
    plain.eps = g.slab.grid.eps;
    for (int code : {2, 4}) {
        const modes2d_test::Modes m =
            modes2d_test::solveStraight(modes2d_test::Kind::ComplexSemi, code, -1, plain, 1, g.lambda, cplx(g.ncore));
        std::vector<cplx> second(g.cells());
        int n1 = g.n1(), n2 = g.n2();
        SECONDFIELD2DSEMI(&code, &n1, &n2, &g.lambda, g.d1(), g.d2(), D(g.index), D(m.first[0]), D(second));
        double diff = 0.0, norm = 0.0;
        for (int c = 0; c < g.cells(); ++c) {
            const cplx expected = code == 2 ? m.neff[0] * m.first[0][c] / kZ0
                                            : -kZ0 * m.neff[0] * m.first[0][c] / g.slab.grid.eps[c];
            diff += std::norm(second[c] - expected);
            norm += std::norm(expected);
        }
        EXPECT_LT(std::sqrt(diff / norm), 1e-6) << code;
    }
}

} // namespace
