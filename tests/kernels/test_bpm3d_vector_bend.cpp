// Full-vector and conformal 3D steps: a full-vector mode pair keeps its power and
// advances with the index of the full-vector mode kernel; the conformal step with no
// curvature is the straight step; a bent guide's mode keeps its power and advances with
// the index of the bent-mode kernel; the companion of a semi-vector mode is its
// plane-wave partner; a full-vector march is reciprocal: an offset launch read on the
// guide gives what the guide's mode launched and read at the offset gives.
#include "Bpm3DTestSupport.h"
#include "kernels/zoriv/Bpm3DOperator.h"
#include "kernels/zoriv/Bpm3DVectorPair.h"
#include "tests/kernels/BentSlabExact.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>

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
                         ::testing::Values(PairCase{1, Scheme::Iterative, 1, 5.0},
                                           PairCase{2, Scheme::Iterative, 1, 5.0}, PairCase{1, Scheme::Adi, 1, 5.0},
                                           PairCase{2, Scheme::Adi, 1, 5.0}));

// A silicon strip, 0.3 um wide and 0.5 um high, n 3.48 in 1.44, on 0.1 um cells: its
// full-vector operator has deeply evanescent eigenvalues with Im X > 0 (the coupling
// at the steps is not normal), which the plain Pade step turns into growing
// components, and its modes' E is not an eigenvector of the H operator's dual.
Guide siliconStrip(double span, int pml)
{
    Guide g;
    g.width = 0.3;
    g.height = 0.5;
    g.ncore = 3.48;
    g.nclad = 1.44;
    g.spanY = g.spanX = span;
    g.h = 0.1;
    g.pml = pml;
    g.build();
    return g;
}

// The polarisation's (1 X, 2 Y) fundamental mode as the step pair (1 E, 2 H) takes it:
// the y component and the x one, the other pair by the mode kernels' own relation.
struct PairField {
    std::vector<cplx> y, x;
    cplx neff;
};

PairField modeAsPair(const Guide& g, int polarisation, int pair)
{
    const modes2d_test::Modes m = g.modes(true, polarisation, 1);
    PairField f{m.second[0], m.first[0], m.neff[0]};
    if (pair != polarisation) {
        int sym = -1, n1 = g.n1(), n2 = g.n2();
        std::vector<cplx> eps(g.index.size()), gx(f.x.size()), gy(f.y.size());
        for (std::size_t c = 0; c < eps.size(); ++c) eps[c] = g.index[c] * g.index[c];
        CF2ND(&polarisation, &sym, &n1, &n1, &n2, &g.lambda, g.d1(), g.d2(), D(eps),
              reinterpret_cast<const double*>(&f.neff), D(f.x), D(f.y), D(gx), D(gy));
        for (cplx& v : gx) v = -v;  // returned negated
        for (cplx& v : gy) v = -v;
        f.x = gx;
        f.y = gy;
    }
    return f;
}

std::vector<cplx> shiftedLaterally(const Guide& g, const std::vector<cplx>& f, int cells)
{
    std::vector<cplx> out(f.size(), 0.0);
    for (int i2 = 0; i2 < g.n2(); ++i2)
        for (int i1 = cells; i1 < g.n1(); ++i1) out[i2 * g.n1() + i1] = f[i2 * g.n1() + i1 - cells];
    return out;
}

// sum area (Ex Hy - Ey Hx) over the cells outside the PML, of the E pair (ey, ex) and
// the H pair h.
cplx reaction(const Guide& g, const std::vector<cplx>& ey, const std::vector<cplx>& ex, const PairField& h)
{
    cplx s = 0.0;
    for (int c = 0; c < g.cells(); ++c)
        if (g.interior(c)) s += ex[c] * h.y[c] - ey[c] * h.x[c];
    return s * g.h * g.h;
}

struct StripCase {
    int polarisation;  // 1 X (Ex, TM-like here: the strip is higher than wide), 2 Y
    int pair;          // 1 (Ey, Ex), 2 (Hy, Hx)
    double dz;
    Scheme scheme = Scheme::Iterative;
    int pade = 1;
};

class SiliconStripPair : public ::testing::TestWithParam<StripCase> {};

// Either polarisation's mode, handed to either pair, keeps its amplitude over 5 um
// (within 1e-4, its own phase) at long and short steps; the mode moved two cells
// sideways radiates and never grows. The H pair holds the mode kernel's H as it is.
// Of the E pair what is kept is what a port reads, the reaction sum area (Ex Hy - Ey Hx)
// with the mode's H: the pair steps with the dual of the H operator, whose modes' E
// differs from the mode kernel's at the cells beside the silicon's steps, so the E
// itself changes there: it rings over the first micrometre and settles by about 2 um
// (its plain overlap with the launched E falls to 0.85 (X) and 0.79 (Y)), and stays.
// Before the damped one-way terms the moved Y mode grew by 1e6 at dz 0.05 um (the dual
// E pair diverged). The paraxial ADI step, when it split the pair into its components'
// line steps and a coupling step, let the moved mode grow by 1e4.
TEST_P(SiliconStripPair, ModeStaysAndAnOffsetLaunchDoesNotGrow)
{
    const auto [polarisation, pair, dz, scheme, pade] = GetParam();
    const Guide g = siliconStrip(2.0, 5);
    const PairField mode = modeAsPair(g, polarisation, pair);
    ASSERT_GT(mode.neff.real(), 2.0);
    StepSettings s;
    s.dz = dz;
    s.pade = pade;
    s.nref = mode.neff.real() - 0.002;
    const double length = 5.0;
    const int steps = static_cast<int>(std::lround(length / dz));
    const double norm = (innerProduct(g, mode.y, mode.y) + innerProduct(g, mode.x, mode.x)).real();
    std::vector<cplx> fy = mode.y, fx = mode.x;
    std::vector<cplx> oy = shiftedLaterally(g, mode.y, 2), ox = shiftedLaterally(g, mode.x, 2);
    const double offsetNorm = (innerProduct(g, oy, oy) + innerProduct(g, ox, ox)).real();
    double largest = 0.0;
    // The plain overlap of the stepped field with the launched one: its extremes over
    // the march and its values from 2 um on.
    const auto overlap = [&] { return std::abs(innerProduct(g, mode.y, fy) + innerProduct(g, mode.x, fx)) / norm; };
    double lowestOverlap = 1.0, highestOverlap = 0.0, largestNorm = 0.0;
    std::vector<double> settledOverlaps;
    for (int k = 0; k < steps; ++k) {
        fullStep(g, scheme, pair, s, fy, fx, g.index);
        fullStep(g, scheme, pair, s, oy, ox, g.index);
        largest = std::max(largest, (innerProduct(g, oy, oy) + innerProduct(g, ox, ox)).real() / offsetNorm);
        largestNorm = std::max(largestNorm, (innerProduct(g, fy, fy) + innerProduct(g, fx, fx)).real() / norm);
        const double o = overlap();
        lowestOverlap = std::min(lowestOverlap, o);
        highestOverlap = std::max(highestOverlap, o);
        if ((k + 1) * dz > 2.0 - 1e-9) settledOverlaps.push_back(o);
    }
    const PairField partner = modeAsPair(g, polarisation, 2);
    const cplx a = pair == 1 ? reaction(g, fy, fx, partner) / reaction(g, mode.y, mode.x, partner)
                             : (innerProduct(g, mode.y, fy) + innerProduct(g, mode.x, fx)) / norm;
    const double k0 = 2.0 * kPi / g.lambda;
    EXPECT_NEAR(std::abs(a), 1.0, 1e-4);
    EXPECT_NEAR(std::arg(a * std::polar(1.0, k0 * (mode.neff.real() - s.nref) * length)), 0.0, 2e-3);
    // The norm of a pair that is no mode is not its power: it rises to 1.5 - 1.9 while
    // the offset field reshapes, then falls as it radiates. Growing components had
    // multiplied it by 1e6.
    EXPECT_LT(largest, 3.0);
    EXPECT_LT((innerProduct(g, oy, oy) + innerProduct(g, ox, ox)).real() / offsetNorm, 1.0);
    // The launched pair's norm never grows (measured at most 0.99 of the launch).
    EXPECT_LT(largestNorm, 1.02);
    if (pair == 1) {
        // The E's overlap rings most at long steps (from 0.64 to 0.95 at dz 0.2 um); its
        // settled value depends on neither the step nor the scheme: 0.8517 (X) and
        // 0.7863 (Y), measured within 2.5e-4. From 2 um on it stays within 1e-2 of its
        // value at 5 um (measured 5.8e-3; 6.7e-3 apart at 1 um and 5 um, 3e-2 at dz 0.2).
        EXPECT_GT(lowestOverlap, 0.6);
        EXPECT_LT(highestOverlap, 1.0);
        EXPECT_NEAR(overlap(), polarisation == 1 ? 0.8517 : 0.7863, 2e-3);
        for (const double o : settledOverlaps) EXPECT_NEAR(o, overlap(), 1e-2);
    }
}

INSTANTIATE_TEST_SUITE_P(PolarisationPairStep, SiliconStripPair,
                         ::testing::Values(StripCase{1, 1, 0.05}, StripCase{1, 1, 0.2}, StripCase{1, 2, 0.05},
                                           StripCase{1, 2, 0.2}, StripCase{2, 1, 0.05}, StripCase{2, 1, 0.2},
                                           StripCase{2, 2, 0.05}, StripCase{2, 2, 0.2},
                                           StripCase{1, 2, 0.2, Scheme::Adi, 0},
                                           StripCase{2, 1, 0.05, Scheme::Adi, 0}));

// A full-vector field as the engines carry it: the E pair and the H pair.
struct FullField {
    PairField e, h;
};

FullField shiftedLaterally(const Guide& g, const FullField& f, int cells)
{
    const auto shift = [&](const PairField& p) {
        return PairField{shiftedLaterally(g, p.y, cells), shiftedLaterally(g, p.x, cells), p.neff};
    };
    return {shift(f.e), shift(f.h)};
}

// The amplitude of `mode` in `field` as a port reads it: the E x H overlap of the
// field with the mode's four components over the whole slice (CCOVERLAP2DAEH).
cplx portAmplitude(const Guide& g, const FullField& field, const FullField& mode)
{
    int nw = g.n1(), nx = g.n2();
    const double centre = 0.5 * g.spanY, angle = 0.0, width = g.spanY;
    const double n[2] = {mode.e.neff.real(), 0.0};
    cplx a = 0.0;
    CCOVERLAP2DAEH(&g.lambda, &nw, &nx, g.d1(), g.d2(), &centre, &angle, &width, D(field.e.y), D(field.e.x),
                   D(field.h.y), D(field.h.x), D(mode.e.y), D(mode.e.x), D(mode.h.y), D(mode.h.x), n,
                   reinterpret_cast<double*>(&a));
    return a;
}

struct ReciprocityCase {
    int polarisation;  // 1 X, 2 Y
    Scheme scheme;
    int pade;
    int steps;
};

class OffsetLaunch : public ::testing::TestWithParam<ReciprocityCase> {};

// The strip's mode launched one cell (0.1 um) beside the strip and read on it after
// the march gives the same S21 as the mode launched on the strip and read beside it:
// the E pair steps with the transpose of the H pair's step under the reaction
// sum area (Ex Hy - Ey Hx), so any two fields keep their reaction (measured 1e-8
// after two steps, 8e-6 after twenty). While the E pair was stepped through its H by
// Ampere's law (its modes' E kept exactly) the two differed by 2.3e-2 (X) and 2.4e-2
// (Y) after two steps: the H operator's coupling at the silicon's steps is symmetric
// under no pairing of E and H that a port could read. The marched field is no mode,
// so |S21| < 1.
TEST_P(OffsetLaunch, IsReciprocal)
{
    const auto [polarisation, scheme, pade, steps] = GetParam();
    const Guide g = siliconStrip(2.0, 5);
    const FullField mode{modeAsPair(g, polarisation, 1), modeAsPair(g, polarisation, 2)};
    const FullField beside = shiftedLaterally(g, mode, 1);
    StepSettings s;
    s.dz = 0.05;
    s.pade = pade;
    s.nref = mode.e.neff.real() - 0.01;
    const auto march = [&](FullField f) {
        for (int k = 0; k < steps; ++k) {
            fullStep(g, scheme, 1, s, f.e.y, f.e.x, g.index);
            fullStep(g, scheme, 2, s, f.h.y, f.h.x, g.index);
        }
        return f;
    };
    const cplx s21 = portAmplitude(g, march(beside), mode);
    const cplx s12 = portAmplitude(g, march(mode), beside);
    EXPECT_LT(std::abs(s21 - s12), 1e-4) << s21 << " " << s12;
    EXPECT_GT(std::abs(s21), 0.5);
    EXPECT_LT(std::abs(s21), 1.0);
}

INSTANTIATE_TEST_SUITE_P(PolarisationScheme, OffsetLaunch,
                         ::testing::Values(ReciprocityCase{1, Scheme::Iterative, 1, 2},
                                           ReciprocityCase{2, Scheme::Iterative, 1, 2},
                                           ReciprocityCase{1, Scheme::Iterative, 1, 20},
                                           ReciprocityCase{2, Scheme::Iterative, 1, 20},
                                           ReciprocityCase{2, Scheme::Adi, 0, 20}));

// gain prod (1 - x/r) / prod (1 - x/s): what a step does to an eigenvalue x's component.
cplx factorValue(const zoriv::RationalFactors& F, cplx x)
{
    cplx v = F.gain;
    for (const cplx& r : F.numeratorRoots) v *= 1.0 - x / r;
    for (const cplx& r : F.denominatorRoots) v /= 1.0 - x / r;
    return v;
}

// The full-vector operator of the strip on a small window, as a dense matrix: it holds
// both polarisations' modes with the mode kernel's indices, it has eigenvalues with
// gain (the undamped Pade step amplifies them), and the damped step shrinks or keeps
// every eigenvalue's component, whatever the order and step.
TEST(FullVectorOperator, HoldsTheModeIndicesAndTheDampedStepAmplifiesNoEigenvalue)
{
    const Guide g = siliconStrip(1.2, 3);
    zoriv::bpm3d::Slice slice;
    ASSERT_TRUE(zoriv::bpm3d::makeSlice(g.n1(), g.n1(), g.n2(), g.lambda, g.d1(), reinterpret_cast<const cplx*>(g.p1()),
                                        g.d2(), reinterpret_cast<const cplx*>(g.p2()), g.index.data(), nullptr, slice));
    const double nref = 2.5;
    zoriv::bpm3d::StepOperator op;
    ASSERT_TRUE(zoriv::bpm3d::StepOperator::fullVector(slice, 2, nref, op));
    const Eigen::VectorXcd lambda =
        Eigen::ComplexEigenSolver<Eigen::MatrixXcd>(Eigen::MatrixXcd(op.matrix()), false).eigenvalues();
    for (int polarisation : {1, 2}) {
        const cplx neff = g.modes(true, polarisation, 1).neff[0];
        double nearest = 1.0;
        for (const cplx& x : lambda) nearest = std::min(nearest, std::abs(nref * std::sqrt(1.0 + x) - neff));
        EXPECT_LT(nearest, 1e-8) << polarisation;
    }
    double largestGainIm = 0.0;
    for (const cplx& x : lambda) largestGainIm = std::max(largestGainIm, x.imag());
    EXPECT_GT(largestGainIm, 1e-3);
    const auto amplification = [](const zoriv::RationalFactors& F, cplx x) { return std::abs(factorValue(F, x)); };
    const double k0 = 2.0 * kPi / g.lambda;
    bool plainGrows = false;
    for (int order : {0, 1, 2})
        for (double dz : {0.05, 0.2, 1.0}) {
            const double kbarDz = k0 * nref * dz;
            const zoriv::RationalFactors damped = zoriv::bpm3d::vectorStepFactors(order, 0.5, kbarDz);
            const zoriv::RationalFactors plain = zoriv::PropagationStepFactors(order, 0.5, kbarDz);
            double worst = 0.0;
            for (const cplx& x : lambda) {
                worst = std::max(worst, amplification(damped, x));
                plainGrows = plainGrows || amplification(plain, x) > 1.0 + 1e-6;
            }
            EXPECT_LE(worst, 1.0 + 1e-12) << "order " << order << " dz " << dz;
        }
    EXPECT_TRUE(plainGrows);
}

// Without damping the terms are the Pade ones: the factors are those of the plain step.
TEST(FullVectorOperator, UndampedTermsAreThePadeStep)
{
    for (int order : {0, 1, 2, 3}) {
        const zoriv::RationalFactors a = zoriv::bpm3d::vectorStepFactors(order, 0.6, 1.7, 0.0);
        const zoriv::RationalFactors b = zoriv::PropagationStepFactors(order, 0.6, 1.7);
        for (cplx x : {cplx(0.1), cplx(-0.7, 0.01), cplx(-3.0, -0.2), cplx(2.0)})
            EXPECT_LT(std::abs(factorValue(a, x) - factorValue(b, x)), 1e-12) << order;
    }
}

// The E pair's operator is the dual of the H pair's under the reaction
// sum W (Ex Hy - Ey Hx), W the complex (stretched) cell areas, over the whole slice:
// for any e and h, the reaction of (X_E e, h) is that of (e, X_H h). Checked on graded
// cells (the areas differ from cell to cell, so the weights do not cancel), with PML
// cells on every side and with a bend's exact map.
TEST(FullVectorOperator, EPairIsTheDualOfTheHPairOnGradedCells)
{
    std::vector<double> cols, rows;
    for (int i = 0; i < 14; ++i) cols.push_back(0.06 + 0.012 * i);
    for (int i = 0; i < 11; ++i) rows.push_back(0.2 - 0.013 * i);
    const modes2d_test::Section core = modes2d_test::makeSection(cols, rows, [](double x, double y) {
        const bool inside = std::fabs(y - 0.75) < 0.2 && std::fabs(x - 0.9) < 0.3;
        return cplx(inside ? 3.48 * 3.48 : 1.44 * 1.44);
    });
    const modes2d_test::PmlSection p = modes2d_test::addPml(core, 3, 2, 2, 3);
    const int n1 = p.grid.ncol(), n2 = p.grid.nrow(), n = n1 * n2;
    std::vector<cplx> index;
    for (cplx e : p.grid.eps) index.push_back(std::sqrt(e));
    std::vector<double> bend;
    double y = 0.0;
    for (double w : p.grid.dcol) {
        bend.push_back(std::exp((y + 0.5 * w - 1.0) / 4.0));  // R 4 um about the window's middle
        y += w;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto randomField = [&] {
        Eigen::VectorXcd v(2 * n);
        for (int c = 0; c < 2 * n; ++c) v[c] = cplx(uniform(random), uniform(random));
        return v;
    };
    for (const double* conformal : {static_cast<const double*>(nullptr), static_cast<const double*>(bend.data())}) {
        zoriv::bpm3d::Slice slice;
        ASSERT_TRUE(zoriv::bpm3d::makeSlice(n1, n1, n2, 1.55, p.grid.dcol.data(), p.scol.data(), p.grid.drow.data(),
                                            p.srow.data(), index.data(), conformal, slice));
        ASSERT_EQ(conformal != nullptr, !slice.weight2.empty());
        zoriv::bpm3d::StepOperator e, h;
        ASSERT_TRUE(zoriv::bpm3d::StepOperator::fullVector(slice, 1, 2.5, e));
        ASSERT_TRUE(zoriv::bpm3d::StepOperator::fullVector(slice, 2, 2.5, h));
        // Both pairs take the y component first: (Ey, Ex) and (Hy, Hx).
        const auto reaction = [&](const Eigen::VectorXcd& ef, const Eigen::VectorXcd& hf, double& scale) {
            cplx sum = 0.0;
            scale = 0.0;
            for (int c = 0; c < n; ++c) {
                const cplx w = slice.w1[c % n1] * slice.w2[c / n1];
                sum += w * (ef[n + c] * hf[c] - ef[c] * hf[n + c]);
                scale += std::abs(w) * (std::abs(ef[n + c] * hf[c]) + std::abs(ef[c] * hf[n + c]));
            }
            return sum;
        };
        for (int trial = 0; trial < 3; ++trial) {
            const Eigen::VectorXcd ef = randomField(), hf = randomField();
            const Eigen::VectorXcd xe = e.matrix() * ef, xh = h.matrix() * hf;
            double scaleE = 0.0, scaleH = 0.0;
            const cplx left = reaction(xe, hf, scaleE), right = reaction(ef, xh, scaleH);
            EXPECT_LT(std::abs(left - right) / std::max(scaleE, scaleH), 1e-12)
                << (conformal ? "bend " : "straight ") << left << " " << right;
        }
    }
}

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

void conformalPairStep(const Guide& g, int pair, const StepSettings& s, const std::vector<double>& factor,
                       std::vector<cplx>& fy, std::vector<cplx>& fx)
{
    int n1 = g.n1(), n2 = g.n2();
    CWFVBPM3D(&pair, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
              factor.data(), &s.tolerance, &s.maxIterations, D(fy), D(fx), D(g.index), nullptr);
}

// The bent mode of the 2D kernel (PML on both sides) marched 200 um along the arc
// with the exact map's factor e^{y/R}: its power follows its own loss and the phase
// gives its index within 1e-5 (measured 1e-6), for E along x (code 2) and H along x
// (code 4), and for the full-vector X mode's E pair and Y mode's H pair (measured
// 2e-6). The first-order factor 1 + y/R, the map the mode kernels no longer take,
// is 2.5e-4 off at R 30 um.
TEST(ConformalStep, BentGuideModeKeepsPowerAndItsIndex)
{
    Guide g;
    g.build();
    const std::vector<double> y = lateralPositions(g);
    struct Case {
        bool full;
        int code;  // semi-vector 2 (Ex), 4 (Hx); full-vector 1 (X, E pair), 2 (Y, H pair)
    };
    for (const Case c : {Case{false, 2}, Case{false, 4}, Case{true, 1}, Case{true, 2}})
        for (const double radius : {150.0, 50.0, 30.0}) {
            const modes2d_test::Modes m =
                modes2d_test::solveExtended(c.full, c.code, -1, g.slab, 1, g.lambda, cplx(g.ncore), radius, y);
            ASSERT_GT(m.neff[0].real(), g.nclad);
            std::vector<double> factor;
            for (double v : y) factor.push_back(std::exp(v / radius));
            StepSettings s;
            s.nref = m.neff[0].real();
            s.dz = 2.0;
            // The kernel's pair is (x, y); the pair step takes y first.
            std::vector<cplx> f = m.first[0], fy = c.full ? m.second[0] : std::vector<cplx>();
            const double length = 200.0;
            for (int k = 0; k < static_cast<int>(length / s.dz); ++k) {
                if (c.full)
                    conformalPairStep(g, c.code, s, factor, fy, f);
                else
                    conformalStep(g, c.code, s, factor, f);
            }
            cplx a = innerProduct(g, m.first[0], f) / innerProduct(g, m.first[0], m.first[0]);
            if (c.full)
                a = (innerProduct(g, m.first[0], f) + innerProduct(g, m.second[0], fy)) /
                    (innerProduct(g, m.first[0], m.first[0]) + innerProduct(g, m.second[0], m.second[0]));
            const double k0 = 2.0 * kPi / g.lambda;
            const double expectedLossDb = -20.0 * std::log10(std::exp(k0 * m.neff[0].imag() * length));
            const double index = s.nref - std::arg(a) / (k0 * length);
            std::printf("%s code %d R %g: loss %.4f dB (mode %.4f dB), index %.7f (mode %.7f)\n",
                        c.full ? "full" : "semi", c.code, radius, -10.0 * std::log10(std::norm(a)), expectedLossDb,
                        index, m.neff[0].real());
            EXPECT_NEAR(-10.0 * std::log10(std::norm(a)), expectedLossDb, 0.01) << c.full << c.code << " " << radius;
            EXPECT_NEAR(index, m.neff[0].real(), 1e-5) << c.full << c.code << " " << radius;
        }
}

// The full-vector bend on a guide uniform in x on one row between the window's walls
// (InP-like 3.27 / 3.17, 1.5 um, R 30 um): the bent mode of the 2D kernel marched
// 20 um along the arc loses what the exact bent slab of indices sqrt(n^2 - wall)
// loses (TE for the X mode's E pair, TM for the Y mode's H pair; the wall term
// -(2/h)^2 of one row of height h). Measured within 0.6 % of the exact loss.
TEST(ConformalStep, FullVectorSlabBendLosesAsTheExactBentSlab)
{
    const double ncore = 3.27, nclad = 3.17, width = 1.5, height = 1.0, radius = 30.0, lambda = 1.55;
    const int pml = 40;
    std::vector<double> u;
    const modes2d_test::PmlSection p =
        modes2d_test::bentGuideUniformInX(ncore, nclad, width, height, 1, radius, 0.025, 3.0, 5.0, pml, u);
    std::vector<cplx> index;
    for (cplx e : p.grid.eps) index.push_back(std::sqrt(e));
    std::vector<double> factor;
    for (double v : u) factor.push_back(std::exp(v / radius));
    const double k0 = 2.0 * kPi / lambda, wall = std::pow(2.0 / (k0 * height), 2);
    int n1 = p.grid.ncol(), n2 = p.grid.nrow();
    // sum conj(a) b over the columns outside the PML.
    const auto inner = [&](const std::vector<cplx>& a, const std::vector<cplx>& b) {
        cplx sum = 0.0;
        for (int i = pml; i < n1 - pml; ++i) sum += std::conj(a[i]) * b[i] * p.grid.dcol[i];
        return sum;
    };
    for (const int pair : {1, 2}) {
        const bool tm = pair == 2;
        bentslab::BentSlab slab{std::sqrt(ncore * ncore - wall), std::sqrt(nclad * nclad - wall), width / lambda,
                                radius / lambda, tm};
        if (tm) slab.tmContrast = ncore * ncore / (nclad * nclad);
        const cplx exact = bentslab::ExactBendIndex(slab);
        const modes2d_test::Modes m =
            modes2d_test::solveExtended(true, pair, -1, p, 1, lambda, exact.real(), radius, u);
        ASSERT_NEAR(m.neff[0].real(), exact.real(), 1e-3);
        StepSettings s;
        s.nref = m.neff[0].real();
        s.dz = 0.5;
        std::vector<cplx> fx = m.first[0], fy = m.second[0];
        const double length = 20.0;
        for (int k = 0; k < static_cast<int>(length / s.dz); ++k)
            CWFVBPM3D(&pair, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &lambda, p.grid.dcol.data(), D(p.scol),
                      p.grid.drow.data(), D(p.srow), &s.dz, factor.data(), &s.tolerance, &s.maxIterations, D(fy), D(fx),
                      D(index), nullptr);
        const cplx a = (inner(m.first[0], fx) + inner(m.second[0], fy)) /
                       (inner(m.first[0], m.first[0]) + inner(m.second[0], m.second[0]));
        const double loss = -10.0 * std::log10(std::norm(a));
        const double exactLoss = -20.0 * std::log10(std::exp(k0 * exact.imag() * length));
        std::printf("pair %d: loss over %g um %.5f dB, exact bent slab %.5f dB, ratio %.5f\n", pair, length, loss,
                    exactLoss, loss / exactLoss);
        EXPECT_NEAR(loss / exactLoss, 1.0, 0.01) << "pair " << pair;
    }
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
            const cplx expected =
                code == 2 ? m.neff[0] * m.first[0][c] / kZ0 : -kZ0 * m.neff[0] * m.first[0][c] / g.slab.grid.eps[c];
            diff += std::norm(second[c] - expected);
            norm += std::norm(expected);
        }
        EXPECT_LT(std::sqrt(diff / norm), 1e-6) << code;
    }
}

}  // namespace
