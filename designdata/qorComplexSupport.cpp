/*
 * Implements complex arithmetic on a plain pair of doubles. Sums and products work on the parts,
 * while complex division and the square root go through magnitude and phase. The norm treats an
 * unassigned value as 0, and the results built on it inherit that.
 */
#include "designdata/qorComplexSupport.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

TVYRComplex FromPolar(double magnitude, double angle)
{
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}
}  // namespace

void qorCInit(TVYRComplex& c, double re, double im) { c = {re, im}; }
TVYRComplex qorCInit(double re, double im) { return {re, im}; }

bool qorCAssigned(TVYRComplex c) { return c.re != VYR_COMPLEX_UNASSIGNED && c.im != VYR_COMPLEX_UNASSIGNED; }

double qorCNorm(TVYRComplex c) { return qorCAssigned(c) ? c.re * c.re + c.im * c.im : 0.0; }

double qorCNormSqrt(TVYRComplex c)
{
    const double norm = qorCNorm(c);
    return qorCAssigned(c) && norm > 0 ? std::sqrt(norm) : 0.0;
}

// The arctangent covers only the right half plane, so pi is added when re is negative. For (-1,
// -1) this gives pi/4 + pi = 5 pi/4, where atan2 would give -3 pi/4.
double qorCPhase(TVYRComplex c)
{
    if (c.re != 0) return std::atan(c.im / c.re) + (c.re < 0 ? kPi : 0.0);
    if (c.im > 0) return kPi / 2;
    if (c.im < 0) return -kPi / 2;
    return 0;
}

TVYRComplex qorCPlus(TVYRComplex a, TVYRComplex b) { return {a.re + b.re, a.im + b.im}; }
TVYRComplex qorCMinus(TVYRComplex a, TVYRComplex b) { return {a.re - b.re, a.im - b.im}; }

TVYRComplex qorCMultiply(TVYRComplex a, TVYRComplex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}

TVYRComplex qorCMultiply(TVYRComplex a, double x) { return {a.re * x, a.im * x}; }

// Divides the magnitudes and subtracts the phases. An unassigned operand has norm 0, so the
// quotient is then 0.
TVYRComplex qorCDivision(TVYRComplex a, TVYRComplex b)
{
    const double normB = qorCNorm(b);
    const double magnitude = normB > 0 ? std::sqrt(qorCNorm(a) / normB) : 0.0;
    return FromPolar(magnitude, qorCPhase(a) - qorCPhase(b));
}

TVYRComplex qorCDivision(TVYRComplex a, double x)
{
    if (x == 0) return {0, 0};
    return {a.re / x, a.im / x};
}

TVYRComplex qorCSqr(TVYRComplex c)
{
    if (!qorCAssigned(c)) return {1, 0};
    return {c.re * c.re - c.im * c.im, 2 * c.re * c.im};
}

// Halving the phase picks the root: (-4, 0) has phase pi, which leads to about (0, 2).
TVYRComplex qorCSqrt(TVYRComplex c) { return FromPolar(std::sqrt(qorCNormSqrt(c)), qorCPhase(c) / 2); }
