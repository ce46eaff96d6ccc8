// Complex-number records: norms, phases in (-pi/2, 3 pi/2], polar division and
// roots, and the unassigned marker.
#include <gtest/gtest.h>

#include <cmath>

#include "designdata/qorComplexSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The tolerance is absolute and applies to each part separately, which suits the small values used
// here.
void ExpectNear(TVYRComplex c, double re, double im)
{
    EXPECT_NEAR(c.re, re, 1e-12);
    EXPECT_NEAR(c.im, im, 1e-12);
}

TEST(ComplexSupport, NormAndPhase)
{
    EXPECT_EQ(qorCNorm(qorCInit(3, 4)), 25);
    EXPECT_EQ(qorCNormSqrt(qorCInit(3, 4)), 5);
    EXPECT_EQ(qorCNormSqrt(qorCInit(0, 0)), 0);
    EXPECT_NEAR(qorCPhase(qorCInit(-1, 0)), kPi, 1e-15);
    EXPECT_NEAR(qorCPhase(qorCInit(0, -2)), -kPi / 2, 1e-15);
    EXPECT_NEAR(qorCPhase(qorCInit(0, 2)), kPi / 2, 1e-15);
    EXPECT_EQ(qorCPhase(qorCInit(0, 0)), 0);
    // std::atan2 would give -3 pi/4 for this point; the expected phase is one full turn further,
    // -3 pi/4 + 2 pi = 5 pi/4.
    EXPECT_NEAR(qorCPhase(qorCInit(-1, -1)), 5 * kPi / 4, 1e-15);
}

TEST(ComplexSupport, Arithmetic)
{
    TVYRComplex c;
    qorCInit(c, 1, 2);
    const TVYRComplex d = qorCInit(3, -1);
    ExpectNear(qorCPlus(c, d), 4, 1);
    ExpectNear(qorCMinus(c, d), -2, 3);
    ExpectNear(qorCMultiply(c, d), 5, 5);
    ExpectNear(qorCMultiply(c, 2.0), 2, 4);
    ExpectNear(qorCDivision(qorCMultiply(c, d), d), 1, 2);
    // Division by zero is defined to give 0, for a complex as well as a real divisor, not an
    // infinity or NaN.
    ExpectNear(qorCDivision(qorCInit(1, 0), qorCInit(0, 0)), 0, 0);
    ExpectNear(qorCDivision(c, 2.0), 0.5, 1);
    ExpectNear(qorCDivision(c, 0.0), 0, 0);
    ExpectNear(qorCSqr(c), -3, 4);
    // The number -4 has norm root 4 and phase pi, so the root has length 2 and phase pi/2, which
    // is 2i.
    ExpectNear(qorCSqrt(qorCInit(-4, 0)), 0, 2);
    ExpectNear(qorCSqrt(qorCInit(0, 2)), 1, 1);
    const TVYRComplex root = qorCSqrt(qorCInit(-3, 4));
    // Squaring the root back checks it without fixing which of the two roots is returned.
    ExpectNear(qorCSqr(root), -3, 4);
}

TEST(ComplexSupport, UnassignedValues)
{
    const TVYRComplex unassigned = qorCInit(VYR_COMPLEX_UNASSIGNED, 0);
    EXPECT_FALSE(qorCAssigned(unassigned));
    // The marker in the imaginary part alone is enough to make a value unassigned.
    EXPECT_FALSE(qorCAssigned(qorCInit(0, 1.7E308)));
    EXPECT_TRUE(qorCAssigned(qorCInit(0, 0)));
    EXPECT_EQ(qorCNorm(unassigned), 0);
    EXPECT_EQ(qorCNormSqrt(unassigned), 0);
    // An unassigned value squares to 1 + 0i, unlike its norm, which is 0.
    ExpectNear(qorCSqr(unassigned), 1, 0);
}

}  // namespace
