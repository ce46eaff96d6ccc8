#pragma once
// Complex arithmetic on a plain record of two doubles. Either part equal to
// 1.7E308 marks a value that was never assigned.

struct TVYRComplex {
    double re = 0;
    double im = 0;
};
static_assert(sizeof(TVYRComplex) == 16, "two doubles, no padding");

constexpr double VYR_COMPLEX_UNASSIGNED = 1.7E308;

void qorCInit(TVYRComplex& c, double re, double im);
TVYRComplex qorCInit(double re, double im);
bool qorCAssigned(TVYRComplex c);
double qorCNorm(TVYRComplex c);      // re^2 + im^2; 0 when unassigned
double qorCNormSqrt(TVYRComplex c);  // the magnitude; 0 when unassigned
double qorCPhase(TVYRComplex c);     // between -pi/2 and 3 pi/2
TVYRComplex qorCPlus(TVYRComplex a, TVYRComplex b);
TVYRComplex qorCMinus(TVYRComplex a, TVYRComplex b);
TVYRComplex qorCMultiply(TVYRComplex a, TVYRComplex b);
TVYRComplex qorCMultiply(TVYRComplex a, double x);
TVYRComplex qorCDivision(TVYRComplex a, TVYRComplex b);  // (0, 0) when b is 0
TVYRComplex qorCDivision(TVYRComplex a, double x);       // (0, 0) when x is 0
TVYRComplex qorCSqr(TVYRComplex c);                      // (1, 0) when unassigned
TVYRComplex qorCSqrt(TVYRComplex c);
