/*
 * Supplies numeric functions for design expressions and registers them by name with an expression
 * parser. The functions keep no state, so a result depends on the arguments alone. Comparison
 * results are -1 for true and -2 for false, and Cmpl and IFFC accept exactly -1 as true, which
 * lets them nest, as in IFFC(Cmp(1, x, 2), a, b). Tap instead gives 1 or 0, which suits a factor
 * in a product but counts as false in IFFC.
 */
#include "designdata/qorParser.h"

#include <cmath>

namespace {

constexpr long double kPi = 3.1415926535897932385L;

long double Truth(bool value) { return value ? PARSER_TRUE : PARSER_FALSE; }

// The operation code of Cmp and Cmpl as a whole number; -1 (no operation)
// when it is not a whole number within a small range, so nothing outside
// the int range is ever converted.
int OperationCode(long double op)
{
    // The range test is negated so that a NaN, which fails both comparisons, is rejected as well;
    // 2.5 passes the range but not the truncation test.
    if (!(op >= -1000.0L && op <= 1000.0L) || std::trunc(op) != op) return -1;
    return static_cast<int>(op);
}

}  // namespace

// With a NaN on either side the comparison is false and b is returned, so the order of the
// arguments matters then; the same holds for qorMax.
long double qorMin(long double a, long double b) { return a < b ? a : b; }
long double qorMax(long double a, long double b) { return a > b ? a : b; }

long double qorCmp(long double op, long double a, long double b)
{
    // Equality is exact, without tolerance. A NaN operand makes codes 0 to 4 false and code 5
    // true.
    switch (OperationCode(op)) {
    case 0: return Truth(a == b);
    case 1: return Truth(a < b);
    case 2: return Truth(a > b);
    case 3: return Truth(a <= b);
    case 4: return Truth(a >= b);
    case 5: return Truth(a != b);
    default: return PARSER_FALSE;
    }
}

long double qorCmpl(long double op, long double a, long double b)
{
    // The codes continue those of qorCmp, so 0 to 5 give false here, as 6 and 7 do there.
    switch (OperationCode(op)) {
    case 6: return Truth(a == PARSER_TRUE && b == PARSER_TRUE);
    case 7: return Truth(a == PARSER_TRUE || b == PARSER_TRUE);
    default: return PARSER_FALSE;
    }
}

long double qorIFFC(long double c, long double a, long double b) { return c == PARSER_TRUE ? a : b; }

long double qorDegToRad(long double x) { return x * kPi / 180.0L; }
long double qorRadToDeg(long double x) { return x * 180.0L / kPi; }
long double qorGradToRad(long double x) { return x * kPi / 200.0L; }
long double qorRadToGrad(long double x) { return x * 200.0L / kPi; }
long double qorCycleToRad(long double x) { return x * 2.0L * kPi; }
long double qorRadToCycle(long double x) { return x / (2.0L * kPi); }

// Both limits belong to the interval; with lo above hi the result is 0 for any x.
long double qorTap(long double x, long double lo, long double hi) { return (lo <= x && x <= hi) ? 1.0L : 0.0L; }

long double qorLinearTap(long double w1, long double w2, long double L, long double z)
{
    if (L == 0) return 0;
    // Runs from w1/2 at z = 0 to w2/2 at z = L: widths 2 and 6 with L = 10 give 2 at z = 5. z is
    // not clamped, so z = 20 gives 5.
    return z * (w2 - w1) / (2.0L * L) + w1 / 2.0L;
}

long double qorCosineTap(long double w1, long double w2, long double L, long double z)
{
    if (L == 0) return 0;
    // Starts flat and steepens towards L: the same widths give about 1.59 halfway.
    return (1.0L - std::cos(z * kPi / (2.0L * L))) * (w2 - w1) / 2.0L + w1 / 2.0L;
}

long double qorSineTap(long double w1, long double w2, long double L, long double z)
{
    if (L == 0) return 0;
    // Starts steep and flattens towards L: about 2.41 halfway.
    return std::sin(z * kPi / (2.0L * L)) * (w2 - w1) / 2.0L + w1 / 2.0L;
}

long double qorParabolicTap(long double w1, long double w2, long double L, long double z)
{
    if (L == 0) return 0;
    const long double t = z / L;
    // Grows with the square of z / L: 0.25 * 4 / 2 + 1 = 1.5 halfway.
    return t * t * (w2 - w1) / 2.0L + w1 / 2.0L;
}

bool qorAddFunctions(TCExpressionParser& parser)
{
    // Functions added before a failure are not removed here, so false can leave part of the set
    // registered.
    try {
        parser.AddFunction2Param("min", qorMin);
        parser.AddFunction2Param("max", qorMax);
        parser.AddFunction3Param("Cmp", qorCmp);
        parser.AddFunction3Param("Cmpl", qorCmpl);
        parser.AddFunction3Param("IFFC", qorIFFC);
        parser.AddFunction1Param("DegToRad", qorDegToRad);
        parser.AddFunction1Param("RadToDeg", qorRadToDeg);
        parser.AddFunction1Param("GradToRad", qorGradToRad);
        parser.AddFunction1Param("RadToGrad", qorRadToGrad);
        parser.AddFunction1Param("CycleToRad", qorCycleToRad);
        parser.AddFunction1Param("RadToCycle", qorRadToCycle);
        parser.AddFunction3Param("Tap", qorTap);
        parser.AddFunction4Param("LinearTap", qorLinearTap);
        parser.AddFunction4Param("CosineTap", qorCosineTap);
        parser.AddFunction4Param("SineTap", qorSineTap);
        parser.AddFunction4Param("ParabolicTap", qorParabolicTap);
    } catch (const TCParserException&) {
        return false;
    }
    return true;
}

bool qorAddFunctions(TCExpressionParser* parser) { return parser != nullptr && qorAddFunctions(*parser); }
