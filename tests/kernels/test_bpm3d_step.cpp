// 3D propagation steps against the modes of the 2D mode kernels: a guided mode keeps
// its power and advances with its own index, ADI agrees with the iterative step, two
// modes beat at the period of their index difference, the result does not depend on
// the thread count, a march reuses only its own starts, and a failed step leaves a
// zero field.
#include "Bpm3DTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <thread>

namespace {

using namespace bpm3d_test;

struct Launch {
    Guide guide;
    std::vector<cplx> mode;
    cplx neff;
};

Launch fundamental(int code)
{
    Launch l;
    l.guide.build();
    const modes2d_test::Modes m = l.guide.modes(false, code, 1);
    l.mode = m.first[0];
    l.neff = m.neff[0];
    return l;
}

// Propagates the mode over 'length' and returns its amplitude on itself.
cplx propagateMode(const Launch& l, Scheme scheme, int code, const StepSettings& s, double length)
{
    std::vector<cplx> f = l.mode;
    const int steps = static_cast<int>(std::lround(length / s.dz));
    for (int k = 0; k < steps; ++k) semiStep(l.guide, scheme, code, s, f, l.guide.index);
    return innerProduct(l.guide, l.mode, f) / innerProduct(l.guide, l.mode, l.mode);
}

struct StraightCase {
    int code;
    Scheme scheme;
    int pade;
    double dz;
};

class StraightGuide : public ::testing::TestWithParam<StraightCase> {};

// 1 mm with the reference index 0.002 below the mode: the envelope turns by
// k0 (neff - nref) L = 8.1 rad; the step must reproduce it within 1e-2 rad and keep the
// power within 0.01 dB. Wide-angle steps of 5 um; the paraxial ADI step (split factors,
// error of second order in dz) with 0.25 um.
TEST_P(StraightGuide, ModeKeepsPowerAndAdvancesWithItsIndex)
{
    const auto [code, scheme, pade, dz] = GetParam();
    const Launch l = fundamental(code);
    StepSettings s;
    s.pade = pade;
    s.dz = dz;
    s.nref = l.neff.real() - 0.002;
    const double length = 1000.0;
    const cplx a = propagateMode(l, scheme, code, s, length);
    const double k0 = 2.0 * kPi / l.guide.lambda;
    const double expected = -k0 * (l.neff.real() - s.nref) * length;
    const double lossDb = -10.0 * std::log10(std::norm(a));
    EXPECT_LT(std::fabs(lossDb), 0.01);
    EXPECT_LT(std::fabs(std::arg(a * std::polar(1.0, -expected))), 1e-2);
}

INSTANTIATE_TEST_SUITE_P(SemiVector, StraightGuide,
                         ::testing::Values(StraightCase{2, Scheme::Iterative, 1, 5.0},
                                           StraightCase{2, Scheme::Adi, 1, 5.0},
                                           StraightCase{4, Scheme::Iterative, 1, 5.0},
                                           StraightCase{4, Scheme::Adi, 1, 5.0}, StraightCase{2, Scheme::Adi, 0, 0.25},
                                           StraightCase{4, Scheme::Adi, 0, 0.25}));

// A field that is no mode (the mode shifted by two cells) excites radiation and higher
// modes. Wide-angle: the ADI kernel solves the same factors (to its own tolerance) and
// marches the same field. Paraxial: the split steps differ from the whole ones by a
// second-order error (halving dz divides the difference by about four).
double adiAgainstIterative(const Launch& l, int pade, double dz, double length)
{
    const int n1 = l.guide.n1();
    std::vector<cplx> start(l.mode.size(), 0.0);
    for (int c = 0; c < l.guide.cells(); ++c)
        if (c % n1 >= 2) start[c] = l.mode[c - 2];
    StepSettings s;
    s.nref = l.neff.real();
    s.dz = dz;
    s.pade = pade;
    std::vector<cplx> a = start, b = start;
    for (int k = 0; k < static_cast<int>(std::lround(length / dz)); ++k) {
        semiStep(l.guide, Scheme::Iterative, 2, s, a, l.guide.index);
        semiStep(l.guide, Scheme::Adi, 2, s, b, l.guide.index);
    }
    double diff = 0.0, norm = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c) {
        diff += std::norm(a[c] - b[c]);
        norm += std::norm(a[c]);
    }
    return std::sqrt(diff / norm);
}

TEST(Bpm3DStep, AdiAgreesWithIterative)
{
    const Launch l = fundamental(2);
    EXPECT_LT(adiAgainstIterative(l, 1, 1.0, 50.0), 1e-4);
    const double coarse = adiAgainstIterative(l, 0, 1.0, 20.0), fine = adiAgainstIterative(l, 0, 0.5, 20.0);
    EXPECT_LT(fine, 0.1);
    EXPECT_GT(coarse / fine, 3.0);
}

// A guide wide enough for two lateral modes: a launch off the axis beats at
// 2 pi / (k0 (n0 - n1)); the beat phase between the two modal amplitudes after 300 um
// matches the indices of the mode kernel within 1 %.
TEST(Bpm3DStep, OffAxisLaunchBeatsAtTheModeIndexDifference)
{
    const Guide g = WideGuide();
    const modes2d_test::Modes m = g.modes(false, 2, 2);
    ASSERT_GT(m.neff[0].real() - m.neff[1].real(), 1e-3);
    std::vector<cplx> f(g.cells());
    for (int c = 0; c < g.cells(); ++c) f[c] = m.first[0][c] + 0.7 * m.first[1][c];
    StepSettings s;
    s.nref = m.neff[0].real();
    s.dz = 2.0;
    const double k0 = 2.0 * kPi / g.lambda;
    double beat = 0.0, previous = 0.0;
    const int steps = 150;
    for (int k = 0; k < steps; ++k) {
        semiStep(g, Scheme::Iterative, 2, s, f, g.index);
        const cplx a0 = innerProduct(g, m.first[0], f), a1 = innerProduct(g, m.first[1], f);
        const double phase = std::arg(a1 * std::conj(a0));
        double step = phase - previous;
        step -= 2.0 * kPi * std::round(step / (2.0 * kPi));
        beat += step;
        previous = phase;
    }
    const double expected = k0 * (m.neff[0].real() - m.neff[1].real()) * steps * s.dz;
    EXPECT_NEAR(beat / expected, 1.0, 0.01);
}

// A grid above the size where every loop of the iterative solve runs in parallel
// (two shares of the thread rule for its cheapest loops, the vector updates at 2 ns a
// cell: some 100,000 cells).
TEST(Bpm3DStep, ResultDoesNotDependOnTheThreadCount)
{
    Launch l;
    l.guide.h = 0.016;
    l.guide.build();
    ASSERT_GT(l.guide.cells(), 100000);
    const modes2d_test::Modes m = l.guide.modes(false, 4, 1);
    l.mode = m.first[0];
    l.neff = m.neff[0];
    StepSettings s;
    s.nref = l.neff.real() - 0.01;
    std::vector<std::vector<cplx>> runs;
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        for (int pade : {1, 0}) {
            s.pade = pade;
            std::vector<cplx> f = l.mode;
            for (int k = 0; k < 3; ++k)
                semiStep(l.guide, pade == 1 ? Scheme::Iterative : Scheme::Adi, 4, s, f, l.guide.index);
            runs.push_back(f);
        }
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[2].data(), runs[0].size() * sizeof(cplx)));
    EXPECT_EQ(0, std::memcmp(runs[1].data(), runs[3].data(), runs[1].size() * sizeof(cplx)));
}

// Each thread keeps the operator of its last step of each pair and reuses it while the
// slice stays the same. A slice that differs only in its index must be stepped with its
// own operator: after an E step and an H step on slice A, an E step (or H step) on
// slice B gives bit for bit what the first step of a fresh thread on B gives.
TEST(Bpm3DStep, PairStepOnAChangedIndexIsAFreshStep)
{
    Guide a, b;
    a.build();
    b.ncore = 1.95;
    b.build();
    ASSERT_EQ(a.cells(), b.cells());
    struct Case {
        int pair;  // 1 (Ey, Ex), 2 (Hy, Hx)
        Scheme scheme;
        int pade;
    };
    for (const Case c : {Case{1, Scheme::Iterative, 1}, Case{2, Scheme::Iterative, 1}, Case{1, Scheme::Adi, 0},
                         Case{2, Scheme::Adi, 0}}) {
        const modes2d_test::Modes m = a.modes(true, c.pair, 1);
        StepSettings s;
        s.pade = c.pade;
        s.dz = 1.0;
        s.nref = m.neff[0].real();
        const int other = 3 - c.pair;
        // The mode kernel's pair is (x, y); the steps take y first.
        std::vector<cplx> afterA_y = m.second[0], afterA_x = m.first[0];
        std::vector<cplx> fresh_y = m.second[0], fresh_x = m.first[0];
        std::thread([&] {
            std::vector<cplx> py = m.second[0], px = m.first[0], qy = m.second[0], qx = m.first[0];
            fullStep(a, c.scheme, c.pair, s, py, px, a.index);
            fullStep(a, c.scheme, other, s, qy, qx, a.index);
            fullStep(b, c.scheme, c.pair, s, afterA_y, afterA_x, b.index);
        }).join();
        std::thread([&] { fullStep(b, c.scheme, c.pair, s, fresh_y, fresh_x, b.index); }).join();
        // A failed step would leave zeros on both sides.
        ASSERT_GT((innerProduct(b, fresh_y, fresh_y) + innerProduct(b, fresh_x, fresh_x)).real(), 0.0);
        EXPECT_EQ(0, std::memcmp(afterA_y.data(), fresh_y.data(), fresh_y.size() * sizeof(cplx)))
            << c.pair << " " << c.pade;
        EXPECT_EQ(0, std::memcmp(afterA_x.data(), fresh_x.data(), fresh_x.size() * sizeof(cplx)))
            << c.pair << " " << c.pade;
    }
}

// A march keeps what each step started its solve from, with its image, as a second
// start for the next step's solve (a launch with grid-scale ripple turns that part
// over on every step, which the step's own start cannot follow). Fed the march's own
// result (times the carrier phase an engine applies between steps), a step agrees with
// a fresh step on a new thread to the solve's tolerance; fed another march's field on
// the same slice, it is the fresh step bit for bit.
TEST(Bpm3DStep, MarchReusesOnlyItsOwnStarts)
{
    const Launch l = fundamental(4);
    const Guide& g = l.guide;
    StepSettings s;
    s.nref = l.neff.real() - 0.01;
    s.dz = 2.5;
    std::vector<cplx> rippled = l.mode;
    for (int c = 0; c < g.cells(); ++c) rippled[c] *= (c % g.n1() + c / g.n1()) % 2 ? 1.05 : 0.95;
    const cplx carrier = std::polar(1.0, -0.3);
    constexpr int kSteps = 4;
    // Between steps the march applies the carrier and, in the second case, a small
    // change of its own (of the size a march may add and still count as continuing):
    // every step must solve for the field it was given.
    for (const double nudge : {0.0, 3e-6}) {
        std::vector<std::vector<cplx>> inputs, marched;
        std::thread([&] {
            std::vector<cplx> f = rippled;
            for (int k = 0; k < kSteps; ++k) {
                inputs.push_back(f);
                semiStep(g, Scheme::Iterative, 4, s, f, g.index);
                marched.push_back(f);
                for (int c = 0; c < g.cells(); ++c) f[c] = f[c] * carrier + nudge * std::abs(f[c]) * ((c % 7) - 3.0);
            }
        }).join();
        for (int k = 0; k < kSteps; ++k) {
            std::vector<cplx> fresh = inputs[k];
            std::thread([&] { semiStep(g, Scheme::Iterative, 4, s, fresh, g.index); }).join();
            double difference = 0.0, norm = 0.0;
            for (int c = 0; c < g.cells(); ++c) {
                difference += std::norm(marched[k][c] - fresh[c]);
                norm += std::norm(fresh[c]);
            }
            ASSERT_GT(norm, 0.0);
            EXPECT_LT(std::sqrt(difference / norm), 1e-7) << "step " << k << ", change between steps " << nudge;
        }
    }
    // Another march on the same slice (a tilted launch), then this field.
    std::vector<cplx> afterOther = rippled, fresh = rippled;
    std::thread([&] {
        std::vector<cplx> other = l.mode;
        for (int c = 0; c < g.cells(); ++c) other[c] *= std::polar(1.0, 0.2 * (c % g.n1()));
        for (int k = 0; k < 2; ++k) semiStep(g, Scheme::Iterative, 4, s, other, g.index);
        semiStep(g, Scheme::Iterative, 4, s, afterOther, g.index);
    }).join();
    std::thread([&] { semiStep(g, Scheme::Iterative, 4, s, fresh, g.index); }).join();
    EXPECT_EQ(0, std::memcmp(afterOther.data(), fresh.data(), fresh.size() * sizeof(cplx)));
}

// Unusable input marks the step as failed with a zero field (what the engines' retry
// and guards can test); a step of length 0 changes nothing; cells beyond n1 in each
// row of a larger leading dimension are never touched.
TEST(Bpm3DStep, FailureLeavesAZeroFieldAndLengthZeroLeavesTheField)
{
    const Launch l = fundamental(2);
    auto zero = [](const std::vector<cplx>& f) {
        for (const cplx& v : f)
            if (v != cplx(0.0)) return false;
        return true;
    };
    struct Bad {
        int code;
        double nref, dz;
    };
    for (const Bad& bad : {Bad{7, 1.46, 1.0}, Bad{2, 0.0, 1.0}, Bad{2, 1.46, std::nan("")}}) {
        StepSettings s;
        s.nref = bad.nref;
        s.dz = bad.dz;
        for (Scheme scheme : {Scheme::Iterative, Scheme::Adi}) {
            std::vector<cplx> f = l.mode;
            semiStep(l.guide, scheme, bad.code, s, f, l.guide.index);
            EXPECT_TRUE(zero(f)) << bad.code << " " << bad.nref;
        }
    }
    StepSettings s;
    s.nref = 1.46;
    s.dz = 0.0;
    std::vector<cplx> f = l.mode;
    semiStep(l.guide, Scheme::Iterative, 2, s, f, l.guide.index);
    EXPECT_EQ(f, l.mode);

    // Leading dimension n1 + 3: the padding cells keep their marker value.
    int n1 = l.guide.n1(), ld = n1 + 3, n2 = l.guide.n2(), code = 2, pade = 1, maxIt = 100;
    double alpha = 0.5, nref = l.neff.real(), dz = 2.0, tol = 1e-8;
    std::vector<cplx> padded(static_cast<std::size_t>(ld) * n2, cplx(7.0, 7.0)), index(padded.size(), 1.45);
    for (int i2 = 0; i2 < n2; ++i2)
        for (int i1 = 0; i1 < n1; ++i1) {
            padded[i2 * ld + i1] = l.mode[i2 * n1 + i1];
            index[i2 * ld + i1] = l.guide.index[i2 * n1 + i1];
        }
    WSVBPM3D(&code, &pade, &n1, &ld, &n2, &alpha, &nref, &l.guide.lambda, l.guide.d1(), l.guide.p1(), l.guide.d2(),
             l.guide.p2(), &dz, &tol, &maxIt, D(padded), D(index), nullptr);
    std::vector<cplx> plain = l.mode;
    StepSettings t;
    t.nref = nref;
    t.dz = dz;
    semiStep(l.guide, Scheme::Iterative, 2, t, plain, l.guide.index);
    for (int i2 = 0; i2 < n2; ++i2) {
        for (int i1 = 0; i1 < ld; ++i1) {
            if (i1 < n1)
                EXPECT_EQ(padded[i2 * ld + i1], plain[i2 * n1 + i1]);
            else
                EXPECT_EQ(padded[i2 * ld + i1], cplx(7.0, 7.0));
        }
    }
}

}  // namespace
