#pragma once
// The second function set of design expressions: comparisons with the truth
// values -1 (true) and -2 (false), a conditional, angle conversions and taper
// profiles.

#include "designdata/CExpressionParser.h"

// Truth values of Cmp, Cmpl and IFFC.
constexpr long double PARSER_TRUE = -1.0L;
constexpr long double PARSER_FALSE = -2.0L;

// Registers min, max, Cmp, Cmpl, IFFC, DegToRad, RadToDeg, GradToRad,
// RadToGrad, CycleToRad, RadToCycle, Tap, LinearTap, CosineTap, SineTap and
// ParabolicTap in this order. False when one of them cannot be added (for
// instance because it is already there); the rest are then not added.
bool qorAddFunctions(TCExpressionParser& parser);
bool qorAddFunctions(TCExpressionParser* parser);

// The routines themselves.
long double qorMin(long double a, long double b);
long double qorMax(long double a, long double b);
long double qorCmp(long double op, long double a, long double b);
long double qorCmpl(long double op, long double a, long double b);
long double qorIFFC(long double c, long double a, long double b);
long double qorDegToRad(long double x);
long double qorRadToDeg(long double x);
long double qorGradToRad(long double x);
long double qorRadToGrad(long double x);
long double qorCycleToRad(long double x);
long double qorRadToCycle(long double x);
long double qorTap(long double x, long double lo, long double hi);
long double qorLinearTap(long double w1, long double w2, long double L, long double z);
long double qorCosineTap(long double w1, long double w2, long double L, long double z);
long double qorSineTap(long double w1, long double w2, long double L, long double z);
long double qorParabolicTap(long double w1, long double w2, long double L, long double z);
