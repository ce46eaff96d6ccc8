// Finite-difference 1D mode solver shared by CMODE1D, CMODE1D12, CMODE1DW and RMODE1D
// (method: see FiniteDifferenceModes1D.cpp and docs/kernels.md).
#ifndef VENQ_KERNELS_ZORIV_FINITEDIFFERENCEMODES1D_H
#define VENQ_KERNELS_ZORIV_FINITEDIFFERENCEMODES1D_H

#include "kernels/zoriv/KernelSupport.h"

#include <vector>

namespace zoriv {

template <class T>
struct ProfileInput {
    Polarisation pol = Polarisation::Invalid;
    int n = 0;
    double k0 = 0.0;
    const double* widths = nullptr;
    const T* eps = nullptr;      // n^2 per cell
    const T* stretch = nullptr;  // PML stretch per cell, or null for none
    // Flux weight w per cell in place of the polarisation's own (TE 1, TM eps), or null.
    // The k0^2 term is then k0^2 eps / w: the conformal TM bend passes w = n^2 and
    // eps = n^2 exp(2u/R), so that the exponential weighs the k0^2 term only.
    const T* fluxWeight = nullptr;
    T start = T(0);  // effective index near which the mode is sought
    int maxIterations = 0;
    double fieldTolerance = 0.0;
};

template <class T>
struct ModeResult {
    bool ok = false;
    T neff = T(0);
    std::vector<T> field;  // principal field (TE Ex, TM Hx), unit power
};

// The mode whose effective index is nearest to in.start.
template <class T>
ModeResult<T> solveProfileMode(const ProfileInput<T>& in);

// Scales the principal field to unit power; false when the power is 0 or not finite.
template <class T>
bool normaliseToUnitPower(Polarisation pol, int n, const double* widths, const T* eps, T neff, T* field);

// The other transverse field: TE Hy = neff Ex / Z0, TM Ey = -Z0 neff Hx / eps.
template <class T>
void secondField(Polarisation pol, int n, const T* eps, T neff, const T* field, T* second);

}  // namespace zoriv

#endif
