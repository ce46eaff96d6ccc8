// The left mode of the full-vector H pair (CWFVLEFT3D): its product picks one mode's
// amplitude out of a field that holds others, so a field marched by the H pair's step
// shows that mode advancing with its own index alone, while a power overlap with the
// mode also counts what else the field holds.
#include "Bpm3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace bpm3d_test;

// Left mode of the given Y mode (H pair as the mode kernel returns it: Hx, Hy).
std::vector<cplx> leftOf(const Guide& g, const std::vector<cplx>& hx, const std::vector<cplx>& hy,
                         std::vector<cplx>& leftX)
{
    int n1 = g.n1(), n2 = g.n2();
    std::vector<cplx> leftY(hy.size());
    leftX.assign(hx.size(), 0.0);
    CWFVLEFT3D(&n1, &n1, &n2, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), D(g.index), D(hy), D(hx), D(leftY), D(leftX));
    return leftY;
}

cplx product(const std::vector<cplx>& ly, const std::vector<cplx>& lx, const std::vector<cplx>& hy,
             const std::vector<cplx>& hx)
{
    cplx s = 0.0;
    for (std::size_t c = 0; c < hy.size(); ++c) s += ly[c] * hy[c] + lx[c] * hx[c];
    return s;
}

// A 4 um wide guide (two Y modes): the left mode of the first is blind to the second.
TEST(Bpm3DLeftMode, SeesItsOwnModeAndNotAnother)
{
    const Guide g = WideGuide();
    const modes2d_test::Modes m = g.modes(true, 2, 2);
    ASSERT_GT(m.neff[0].real() - m.neff[1].real(), 1e-3);
    std::vector<cplx> lx;
    const std::vector<cplx> ly = leftOf(g, m.first[0], m.second[0], lx);
    const cplx own = product(ly, lx, m.second[0], m.first[0]);
    const cplx other = product(ly, lx, m.second[1], m.first[1]);
    ASSERT_GT(std::abs(own), 0.0);
    EXPECT_LT(std::abs(other / own), 1e-8);
}

// The 2 x 1 um guide's Y mode moved two cells sideways, marched 40 um by the H pair's
// step: the left mode's amplitude turns at k0 (neff - nref) and keeps its modulus, since
// the radiation and higher modes the shift excites are not counted.
TEST(Bpm3DLeftMode, AmplitudeOfAMarchedFieldAdvancesWithTheModeIndex)
{
    Guide g;
    g.build();
    const modes2d_test::Modes m = g.modes(true, 2, 1);
    const std::vector<cplx>& hx = m.first[0];
    const std::vector<cplx>& hy = m.second[0];
    std::vector<cplx> lx;
    const std::vector<cplx> ly = leftOf(g, hx, hy, lx);
    const cplx own = product(ly, lx, hy, hx);
    ASSERT_GT(std::abs(own), 0.0);
    const int n1 = g.n1();
    std::vector<cplx> fx(hx.size(), 0.0), fy(hy.size(), 0.0);
    for (int c = 0; c < g.cells(); ++c)
        if (c % n1 >= 2) fx[c] = hx[c - 2], fy[c] = hy[c - 2];
    StepSettings s;
    s.nref = m.neff[0].real() - 0.002;
    s.dz = 2.0;
    const double k0 = 2.0 * kPi / g.lambda;
    const cplx start = product(ly, lx, fy, fx) / own;
    ASSERT_GT(std::abs(start), 0.5);
    const int steps = 20;
    for (int k = 0; k < steps; ++k) fullStep(g, Scheme::Iterative, 2, s, fy, fx, g.index);
    const cplx end = product(ly, lx, fy, fx) / own;
    const cplx turn = end / start * std::polar(1.0, k0 * (m.neff[0].real() - s.nref) * steps * s.dz);
    EXPECT_NEAR(std::abs(turn), 1.0, 1e-4);
    EXPECT_LT(std::fabs(std::arg(turn)), 1e-3);
}

TEST(Bpm3DLeftMode, UnusableInputGivesZero)
{
    Guide g;
    g.build();
    std::vector<cplx> hx(g.cells(), 0.0), hy(g.cells(), 0.0), lx;
    const std::vector<cplx> ly = leftOf(g, hx, hy, lx);  // a zero mode has no left mode
    for (int c = 0; c < g.cells(); ++c) ASSERT_EQ(ly[c] + lx[c], cplx(0.0));
}

}  // namespace
