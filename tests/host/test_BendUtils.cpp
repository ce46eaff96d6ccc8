// Bend path geometry, bend-mode index and numeric helpers of the engines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "host/BendUtils.h"
#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
// Full-precision pi for the exact formulas. Expectations written with 3.141592654 follow helpers
// that use the shorter constant; the two differ by about 4e-10, more than the 1e-12 tolerance of
// the ComplexPhase check.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Path geometry

TEST(SBendPath, CosineBendWithoutOffsetIsStraight)
{
    for (double x : {0.0, 10.0, 50.0}) {
        EXPECT_EQ(SBendSlope(1, 0.0, 100.0, 1.0, x), 0.0);
        EXPECT_EQ(SBendSecondDerivative(1, 0.0, 100.0, 1.0, x), 0.0);
        // A straight path reports the finite radius 1e10 rather than infinity, so callers can go
        // on calculating with it.
        EXPECT_EQ(SBendCurvatureRadius(1, 0.0, 100.0, 1.0, x), 1e10);
    }
}

TEST(SBendPath, UnknownTypeIsStraight)
{
    EXPECT_EQ(SBendSlope(7, 10.0, 100.0, 1.0, 30.0), 0.0);
    EXPECT_EQ(SBendCurvatureRadius(0, 10.0, 100.0, 1.0, 30.0), 1e10);
}

// Path length over [0, L] from the step lengths, against a fine quadrature of
// sqrt(1 + y'^2) of the exact path.
double PathLengthBySteps(int type, double h, double L, double b, int steps)
{
    // Each step is evaluated at its midpoint: with L = 200 and 400 steps, dx is 0.5 and the first
    // sample lies at x = 0.25.
    double sum = 0.0;
    const double dx = L / steps;
    for (int i = 0; i < steps; ++i) sum += SBendArcLength(type, h, L, b, 0.0, dx, (i + 0.5) * dx);
    return sum;
}

TEST(SBendPath, StepLengthsAddUpToThePathLength)
{
    const double h = 10.0, L = 200.0;
    // Cosine bend y = h/2 (1 - cos(pi x/L)).
    double exact = 0.0;
    const int fine = 200000;
    // Midpoint rule on a grid 500 times finer than the 400 steps under test, so its own error is
    // negligible against the relative tolerance of 1e-6.
    for (int i = 0; i < fine; ++i) {
        const double x = (i + 0.5) * L / fine;
        const double slope = kPi * h / (2.0 * L) * std::sin(kPi * x / L);
        exact += std::sqrt(1.0 + slope * slope) * L / fine;
    }
    EXPECT_NEAR(PathLengthBySteps(1, h, L, 1.0, 400), exact, 1e-6 * exact);
    // Two circular arcs of radius R, each turning by asin(L/(2R)).
    const double R = (h * h / (L * L) + 1.0) * L * L / (4.0 * h);
    // With h = 10 and L = 200, R is 1.0025 * 40000 / 40 = 1002.5. Each arc spans half the length,
    // so it turns by asin(100 / 1002.5), and both together measure about 200.33.
    const double arcs = 2.0 * R * std::asin(L / (2.0 * R));
    EXPECT_NEAR(PathLengthBySteps(3, h, L, 1.0, 400), arcs, 1e-5 * arcs);
}

TEST(SBendPath, DoubleArcHasTheSameRadiusAlongTheWholeBendAndMirrorsItsSlope)
{
    const double h = 10.0, L = 200.0;
    const double R = (h * h / (L * L) + 1.0) * L * L / (4.0 * h);
    // The samples avoid x = 100, where the two arcs meet and the bending changes sign; 99 and 101
    // check the radius close to either side of it.
    for (double x : {5.0, 50.0, 99.0, 101.0, 150.0, 195.0})
        EXPECT_NEAR(SBendCurvatureRadius(3, h, L, 1.0, x), R, 1e-6 * R) << x;
    EXPECT_NEAR(SBendSlope(3, h, L, 1.0, 150.0), SBendSlope(3, h, L, 1.0, 50.0), 1e-12);
    // The radius carries no sign, so only the second derivative tells the arcs apart: positive in
    // the first half, negative in the second.
    EXPECT_LT(SBendSecondDerivative(3, h, L, 1.0, 150.0), 0.0);
    EXPECT_GT(SBendSecondDerivative(3, h, L, 1.0, 50.0), 0.0);
}

TEST(SBendPath, DoubleArcBeyondTheArcIsSteep)
{
    // h = L: R = L/2, so a point at or beyond R lies off the arc.
    EXPECT_EQ(SBendSlope(3, 100.0, 100.0, 1.0, -60.0), 1e10);
    // Here R is 2 * 10000 / 400 = 50 and x = -60 lies outside it. The same 1e10 means nearly
    // vertical as a slope but straight as a radius.
    EXPECT_EQ(SBendCurvatureRadius(3, 100.0, 100.0, 1.0, -60.0), 1e10);
}

TEST(SBendPath, DegenerateArcsNeverGiveNaN)
{
    // The inputs aim at the divisions and squares of the arc formulas: h = 0 makes the divisor 4h
    // zero, h = 1e-300 gives a radius of 2.5e303 whose square overflows, b = 0 flattens the
    // ellipse, and x = -10 and 120 lie outside the bend.
    for (int type : {3, 4})
        for (double h : {0.0, 1e-300, -5.0})
            for (double b : {0.0, 1.0})
                for (double x : {-10.0, 0.0, 30.0, 120.0}) {
                    EXPECT_TRUE(std::isfinite(SBendSlope(type, h, 100.0, b, x)));
                    EXPECT_TRUE(std::isfinite(SBendSecondDerivative(type, h, 100.0, b, x)));
                    EXPECT_TRUE(std::isfinite(SBendCurvatureRadius(type, h, 100.0, b, x)));
                    EXPECT_TRUE(std::isfinite(SBendArcLength(type, h, 100.0, b, 0.0, 1.0, x)));
                }
    // Beyond being finite, a flat ellipse and a bend of zero length must both come out as exactly
    // straight.
    EXPECT_EQ(SBendSlope(4, 10.0, 100.0, 0.0, 20.0), 0.0);
    EXPECT_EQ(SBendSlope(1, 10.0, 0.0, 1.0, 20.0), 0.0);
}

// The samples 10 and 60 lie in the first arc and 140 in the second, so the two types are compared
// on both halves.
TEST(SBendPath, EllipticPathWithUnitShapeIsTheDoubleArc)
{
    // b = 1 makes the ellipse a circle of radius A = R.
    for (double x : {10.0, 60.0, 140.0})
        EXPECT_NEAR(SBendSlope(4, 10.0, 200.0, 1.0, x), SBendSlope(3, 10.0, 200.0, 1.0, x), 1e-12);
}

TEST(EllipsePath, CircleHasItsRadiusAndArcLength)
{
    const double r = 50.0;
    for (double theta : {-90.0, -30.0, 0.0, 45.0}) {
        EXPECT_NEAR(EllipseCurvatureRadius(theta, r, r), r, 1e-12);
        // The step of 2.0 is in degrees and is converted with the short factor 0.017453292, giving
        // 1.7453292 for r = 50. A full-precision pi/180 would miss the 1e-12 tolerance by far.
        EXPECT_NEAR(EllipseArcLength(theta, r, r, 2.0), r * 2.0 * 0.017453292, 1e-12);
    }
    // A zero semi-axis leaves no curve to follow: the radius falls back to the straight value and
    // the arc length to 0.
    EXPECT_EQ(EllipseCurvatureRadius(10.0, 0.0, 5.0), 1e10);
    EXPECT_EQ(EllipseArcLength(10.0, 0.0, 5.0, 1.0), 0.0);
}

// ---------------------------------------------------------------------------
// Bend-mode index

double SlabIndex(int id, double lambda, double ncore, double nclad, double w)
{
    // The solver takes each argument by address, so even constants need a variable. Status starts
    // at -1, so a call that never sets it fails the check below.
    int code = id, wanted = 1, found = 1, status = -1;
    double neff = 0.0, t1 = 1e-10, t2 = 1e-8, t3 = 0.001;
    // The cladding index is passed twice because the slab has the same material on both sides.
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &w, &lambda, &wanted, &found, &neff, &t1, &t2, &t3, &status);
    EXPECT_EQ(status, 0);
    return neff;
}

TEST(BendIndex, VeryLargeRadiusGivesTheStraightSlabIndexOfTheWidthInMicrometres)
{
    const double lambda = 1.3, ncore = 1.46, nclad = 1.45, w = 6.0;
    for (int id : {2, 4}) {
        // A radius of 200000 wavelengths lies far above the bend model's upper limit, so the
        // result must be the slab solver's own index, with no loss. Passing w to both unchanged
        // shows that they share its unit.
        EXPECT_DOUBLE_EQ(BendIndexReal(id, lambda, ncore, nclad, w, 200000.0 * lambda),
                         SlabIndex(id, lambda, ncore, nclad, w));
        EXPECT_EQ(BendIndexImag(id, lambda, ncore, nclad, w, 200000.0 * lambda), 0.0);
    }
}

TEST(BendIndex, StraightGuideWithoutAModeGivesTheCladdingIndex)
{
    // The core index 1.44 is below the cladding's 1.45, so the slab guides nothing and the
    // cladding index is returned exactly.
    EXPECT_EQ(BendIndexReal(2, 1.55, 1.44, 1.45, 6.0, 1e9), 1.45);
}

// The bend model sees the radius held to its range.
double Model(bool inP, bool real, int id, double ncore, double nclad, double wOverLambda, double rho)
{
    // The model takes floats: core index, index step, then width and radius in wavelengths. The
    // step is subtracted in double and narrowed afterwards; subtracting floats could round
    // differently and break the EXPECT_DOUBLE_EQ comparisons.
    float in[4] = {static_cast<float>(ncore), static_cast<float>(ncore - nclad), static_cast<float>(wOverLambda),
                   static_cast<float>(rho)};
    float out[2];
    if (inP)
        (real ? Tarvik_bend_InP_real : Tarvik_bend_InP_imag)(in, out);
    else
        (real ? Tarvik_bend_silica_real : Tarvik_bend_silica_imag)(in, out);
    // One call yields both polarisations; id 4 reads the second value and the others the first.
    return id == 4 ? out[1] : out[0];
}

TEST(BendIndex, TheModelSeesTheRadiusHeldToItsRange)
{
    const double lambda = 1.55;
    struct Case {
        // The fields rho and seen are radii in wavelengths: the one requested and the one the
        // model should receive after limiting.
        double ncore, nclad, w, rho, seen;
        bool inP;
    };
    // Together the cases pin both ends of both ranges: 1000 to 50000 wavelengths for the low-index
    // guide and 2 to 1000 for the high-index one. The function gets no material flag, so the
    // indices alone must select the model.
    for (const Case& c : {Case{1.45, 1.4425, 6.0, 10.0, 1000.0, false}, Case{3.2, 3.0, 1.2, 5000.0, 1000.0, true},
                          Case{3.2, 3.0, 1.2, 1.0, 2.0, true}, Case{1.45, 1.4425, 6.0, 70000.0, 50000.0, false}})
        for (int id : {2, 4})
            EXPECT_DOUBLE_EQ(BendIndexReal(id, lambda, c.ncore, c.nclad, c.w, c.rho * lambda),
                             Model(c.inP, true, id, c.ncore, c.nclad, c.w / lambda, c.seen))
                << c.rho;
}

TEST(BendIndex, LossIsZeroBeyondTheModelRangeAndUnlimitedBelowIt)
{
    const double lambda = 1.55;
    EXPECT_EQ(BendIndexImag(2, lambda, 3.2, 3.0, 1.2, 2000.0 * lambda), 0.0);
    EXPECT_EQ(BendIndexImag(4, lambda, 1.45, 1.4425, 6.0, 60000.0 * lambda), 0.0);
    // Unlike the real part, which raises a radius of 1 wavelength to 2, the loss passes it to the
    // model unchanged.
    EXPECT_DOUBLE_EQ(BendIndexImag(4, lambda, 3.2, 3.0, 1.2, 1.0 * lambda),
                     Model(true, false, 4, 3.2, 3.0, 1.2 / lambda, 1.0));
    EXPECT_GT(BendIndexImag(2, lambda, 1.45, 1.4425, 6.0, 1000.0 * lambda), 0.0);
}

// ---------------------------------------------------------------------------
// Numeric helpers

TEST(ComplexAngles, PhaseAndPolarForm)
{
    // ComplexPhase puts the negative real axis at -pi, while ComplexToPolar below puts it at +pi,
    // so the two are not interchangeable there.
    EXPECT_NEAR(ComplexPhase(cplx(-1.0, 0.0)), -3.141592654, 1e-12);
    EXPECT_NEAR(ComplexPhase(cplx(-1.0, 1.0)), 3.0 * 3.141592654 / 4.0, 1e-9);
    EXPECT_EQ(ComplexPhase(cplx(0.0, 0.0)), 0.0);
    double a = -1.0, p = -1.0;
    ComplexToPolar(a, p, cplx(-1.0, 0.0));
    EXPECT_DOUBLE_EQ(a, 1.0);
    EXPECT_NEAR(p, kPi, 1e-15);
    // A plain atan2 returns -pi for an imaginary part of negative zero, so the helper has to treat
    // this case itself.
    ComplexToPolar(a, p, cplx(-1.0, -0.0));
    EXPECT_NEAR(p, kPi, 1e-15);  // never -pi
    ComplexToPolar(a, p, cplx(-1.0, 1.0));
    EXPECT_NEAR(a, std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(p, 3.0 * kPi / 4.0, 1e-15);
    // Both outputs still hold the previous result, so the zeros show that they are written for a
    // zero input too.
    ComplexToPolar(a, p, cplx(0.0, 0.0));
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(p, 0.0);
}

// Two samples c and b taken a phase step theta apart, with the amplitude and phase expected from
// them.
struct PhasorCase {
    double c, b, theta, amplitude, phase;
};

// Parameterised runs are registered as Samples/Phasor, so the plain TEST(Phasor, ...) below forms
// a separate suite and does not use this fixture.
class Phasor : public ::testing::TestWithParam<PhasorCase> {};

TEST_P(Phasor, AmplitudeAndPhaseOfTwoSamples)
{
    const PhasorCase t = GetParam();
    double a = -1.0, p = -1.0;
    PhasorMinusRealPolar(a, p, t.c, t.b, t.theta);
    EXPECT_NEAR(a, t.amplitude, 1e-9);
    EXPECT_NEAR(p, t.phase, 1e-9);
}

// In the third row, a sin(p) = 0.5 and a sin(p - pi/2) = -a cos(p) = 0.5, so the cosine is
// negative: p = 3 pi/4 and a = sqrt(0.5).
INSTANTIATE_TEST_SUITE_P(
    Samples, Phasor,
    ::testing::Values(PhasorCase{1.0, 1.0, 0.0, 0.0, 0.0}, PhasorCase{1.0, 0.0, kPi / 2, 1.0, 3.141592654 / 2},
                      PhasorCase{0.5, 0.5, kPi / 2, std::sqrt(0.5), 3.0 * kPi / 4},
                      PhasorCase{0.5, -0.5, kPi / 2, std::sqrt(0.5), kPi / 4},
                      // On the real axis: c = 0 (zero crossing at the first sample) ...
                      PhasorCase{0.0, 0.5, kPi / 2, 0.5, 3.141592654}, PhasorCase{0.0, -0.5, kPi / 2, 0.5, 0.0},
                      // ... and sin(theta) = 0 (both samples alike): the smallest amplitude that fits.
                      PhasorCase{1.0, 0.5, 0.0, 1.0, 3.141592654 / 2},
                      PhasorCase{-2.0, 0.0, 0.0, 2.0, -3.141592654 / 2}));

TEST(Phasor, AlwaysFiniteAndFitsBothSamples)
{
    // The fixed seed repeats the same samples in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const double c = u(rng), b = u(rng), theta = 3.0 * u(rng);
        double a = 0.0, p = 0.0;
        PhasorMinusRealPolar(a, p, c, b, theta);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(p));
        EXPECT_GE(a, 0.0);
        // The tolerance grows with the amplitude, because a small theta makes it large: c = 0.5, b
        // = -0.5 and theta = 0.001 give about 1000, and rounding errors scale with it.
        EXPECT_NEAR(a * std::sin(p), c, 1e-9 * std::max(1.0, a));
        EXPECT_NEAR(a * std::sin(p - theta), b, 1e-9 * std::max(1.0, a));
    }
    // For these extremes only finite results are required, not a fit. Dividing by sin(1e-300), for
    // instance, can overflow, and NaN or infinite input must not pass through.
    const double nan = std::nan(""), inf = HUGE_VAL;
    for (double c : {0.0, 1e-300, 1e300, nan, inf})
        for (double theta : {0.0, 1e-300, kPi, nan}) {
            double a = 0.0, p = 0.0;
            PhasorMinusRealPolar(a, p, c, 0.3, theta);
            EXPECT_TRUE(std::isfinite(a) && std::isfinite(p)) << c << " " << theta;
        }
}

TEST(ComplexMatrix, ProductIsBTimesA)
{
    // The product replaces the first matrix in place: 3i * (2 + i) = -3 + 6i.
    cplx a1[1] = {cplx(2.0, 1.0)};
    const cplx b1[1] = {cplx(0.0, 3.0)};
    CMatrixMultiply(1, a1, b1);
    EXPECT_EQ(a1[0], cplx(-3.0, 6.0));
    cplx A[4] = {1.0, 2.0, 3.0, 4.0};
    const cplx I[4] = {1.0, 0.0, 0.0, 1.0};
    CMatrixMultiply(2, A, I);
    EXPECT_EQ(A[3], cplx(4.0));
    const cplx B[4] = {0.0, 1.0, 1.0, 0.0};  // swaps the rows of A
    CMatrixMultiply(2, A, B);
    // This fixes both the order and the row-by-row storage: B times A starts with 3, whereas A
    // times B would start with 2.
    EXPECT_EQ(A[0], cplx(3.0));
    EXPECT_EQ(A[1], cplx(4.0));
    EXPECT_EQ(A[2], cplx(1.0));
}

TEST(FieldColumns, ModeThreeExchangesTheSources)
{
    const cplx a[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const cplx b[6] = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0};
    cplx o1[3], o2[3];
    // The arrays hold three rows of two values and the column counts from 1, so column 2 of a is
    // 2, 4, 6 and column 2 of b starts with 20.
    ExtractFieldColumn(2, 2, 2, 3, o1, o2, a, b);
    EXPECT_EQ(o1[2], cplx(6.0));
    EXPECT_EQ(o2[0], cplx(20.0));
    // In mode 3 the first output comes from b and the second from a: row 1 of column 1 is 30 and
    // 3.
    ExtractFieldColumn(3, 2, 1, 3, o1, o2, a, b);
    EXPECT_EQ(o1[1], cplx(30.0));
    EXPECT_EQ(o2[1], cplx(3.0));
}

TEST(ComponentOrder, Table)
{
    struct Row {
        int a, b, swap, first, second;
    };
    // With a = 0 no component is selected and the outputs are -1. With a = 1, setting b or swap
    // reverses the order 0, 1, and setting both restores it.
    for (const Row& r :
         {Row{0, 1, 1, -1, -1}, Row{1, 0, 0, 0, 1}, Row{1, 0, 1, 1, 0}, Row{1, 1, 0, 1, 0}, Row{1, 1, 1, 0, 1}}) {
        // Left unset on purpose of the checks below: the function has to write all four in each
        // case, the last two being the first pair reversed.
        int f, s, t, u;
        SelectComponentOrder(r.a, r.b, r.swap, f, s, t, u);
        EXPECT_EQ(f, r.first);
        EXPECT_EQ(s, r.second);
        EXPECT_EQ(t, r.second);
        EXPECT_EQ(u, r.first);
    }
}

TEST(Flatten, ReciprocalInXFastestOrder)
{
    std::vector<double> storage(2 * 3 * 2);
    std::vector<double*> rows(2 * 3);
    std::vector<double**> planes(2);
    for (int i = 0; i < 2; ++i) {
        planes[i] = &rows[i * 3];
        for (int j = 0; j < 3; ++j) {
            rows[i * 3 + j] = &storage[(i * 3 + j) * 2];
            // The source runs fastest in k. The offset of 1.0 keeps the values above zero, so each
            // has a reciprocal.
            for (int k = 0; k < 2; ++k) rows[i * 3 + j][k] = 1.0 + i + 10.0 * j + 100.0 * k;
        }
    }
    std::vector<double> out(12);
    FlattenReciprocal3D(2, 3, 2, planes.data(), out.data());
    // In the output i has stride 1, j stride 2 and k stride 6, so i = 1, j = 2, k = 1 lands at 1 +
    // 4 + 6 = 11 and holds 1/122.
    EXPECT_DOUBLE_EQ(out[1 + 2 * 2 + 6 * 1], 1.0 / (2.0 + 20.0 + 100.0));
}

}  // namespace
