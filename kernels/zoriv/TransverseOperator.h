#pragma once
// The transverse operator of the 2D propagation kernels and the rational
// (Pade) functions of it that the one-way wave equation needs.
//
// A field line of n cells (cell-centred values, complex cell steps h that
// carry the PML stretching) is acted on by the normalised operator
//   X = (D2 + k0^2 (eps - nref^2)) / (k0 nref)^2
// where D2 is the second derivative (TE: d2/dx2; TM: eps d/dx (1/eps d/dx),
// with the interface value of 1/eps the step-weighted mean of the two cells).
// Beyond the first and the last cell the field is zero. X is tridiagonal.
//
// The one-way operator sqrt(1 + X) - 1 is replaced by its Pade (p, p)
// approximant, and a propagation step by the theta scheme, so that a step is
// a product of factors (1 - X/r) / (1 - X/s): one tridiagonal product and one
// tridiagonal solve per factor.

#include <complex>
#include <vector>

#include "kernels/zoriv/KernelSupport.h"

namespace zoriv {

// Row c: lower[c] x[c-1] + diag[c] x[c] + upper[c] x[c+1].
struct Tridiagonal {
    std::vector<cplx> lower;
    std::vector<cplx> diag;
    std::vector<cplx> upper;
    int size() const { return static_cast<int>(diag.size()); }
};

// X for the given permittivity line (n^2), complex steps, k0 and reference
// index. pol is TE or TM (anything but TM is taken as TE).
Tridiagonal BuildNormalisedOperator(Polarisation pol, int n, const cplx* eps, const cplx* steps, double k0,
                                    double nref);
// The same into an operator whose storage is reused (a marcher's scratch).
// `flux`, when given, is the permittivity of the TM flux (1/flux) dH/dx in
// place of eps: the conformal frame of a bend scales the k0^2 term by
// e^{2x/R} and leaves the flux weight n^2 as it is.
void BuildNormalisedOperator(Polarisation pol, int n, const cplx* eps, const cplx* steps, double k0, double nref,
                             Tridiagonal& X, const cplx* flux = nullptr);

// y := X x.
void Multiply(const Tridiagonal& X, const cplx* x, cplx* y);

// A rational function of X written as gain prod (1 - X/r_j) / prod (1 - X/s_j).
struct RationalFactors {
    std::vector<cplx> numeratorRoots;
    std::vector<cplx> denominatorRoots;
    cplx gain = 1.0;
};

// The reciprocal function (numerator and denominator exchanged).
RationalFactors Reciprocal(const RationalFactors& F);

// Roots of a polynomial given by its coefficients in ascending powers;
// negligible leading coefficients are dropped.
std::vector<cplx> PolynomialRoots(std::vector<cplx> coefficients);

// Polynomials N and D (ascending powers) of the Pade (p, p) approximant
// N/D of sqrt(1 + X) - 1; p <= 0 gives the paraxial X/2.
void PadeOneWayPolynomials(int order, std::vector<double>& N, std::vector<double>& D);

// Factors of one theta-scheme step of length kbarDz = k0 nref dz:
//   (D - i (1 - alpha) kbarDz N) / (D + i alpha kbarDz N).
RationalFactors PropagationStepFactors(int order, double alpha, double kbarDz);

// Factors of sqrt(1 + X) itself (Pade (p, p), p >= 1), on the branch of the
// e^{-i beta z} convention: evanescent parts (X < -1) get sqrt(1 + X) = -i sqrt|1 + X|.
// The approximant is taken about the rotated square root e^{-i pi/4} sqrt(i (1 + X)),
// which puts its poles on the positive imaginary axis of 1 + X, away from every
// propagating, evanescent, lossy or PML-stretched component.
RationalFactors SquareRootFactors(int order);

// Thomas (LU) factors of every denominator (1 - X/s_j) of F. Row c of factor j
// (at j*size + c): forward y_c = inversePivot r_c - scaledLower y_{c-1}, back
// y_c -= sweep_{c+1} y_{c+1}. A marcher whose operator repeats keeps them.
struct FactoredDenominators {
    int size = 0, count = 0;
    std::vector<cplx> scaledLower, inversePivot, sweep;
};

// Factors the denominators of F for X (all in one pass over the cells, their
// pivot recurrences side by side). Returns false when a pivot vanishes.
bool FactorDenominators(const Tridiagonal& X, const RationalFactors& F, FactoredDenominators& out);

// x := F(X) x in place with factored denominators, interleaving products and solves.
void ApplyFactored(const Tridiagonal& X, const RationalFactors& F, const FactoredDenominators& D, cplx* x);

// Both in one call (work: the factors' storage, kept by a caller that applies
// repeatedly). Returns false on a vanishing pivot.
bool ApplyFactors(const Tridiagonal& X, const RationalFactors& F, cplx* x, FactoredDenominators& work);

// Complex cell steps from real widths and a PML profile that is either the
// stretch factors s_j (real part exactly 1) or already the stretched steps
// w_j s_j (real part w_j); the two readings agree where w_j = 1.
std::vector<cplx> StepsFromWidthsAndProfile(int n, const double* widths, const cplx* profile);
void StepsFromWidthsAndProfile(int n, const double* widths, const cplx* profile, std::vector<cplx>& steps);

}  // namespace zoriv
