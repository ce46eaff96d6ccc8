// Internal entry of the PML profile (used by PMLBC1D2 and by tests of the FD solvers).
#ifndef VENQ_KERNELS_ZORIV_PMLPROFILE_H
#define VENQ_KERNELS_ZORIV_PMLPROFILE_H

#include "kernels/zoriv/KernelSupport.h"

#include <vector>

namespace zoriv {

// Fills profile[0..n) with the stretched steps h_j * s_j, s = 1 - i*sigma; cells outside
// both PMLs get exactly h_j. Invalid widths (non-finite) give the profile 1 everywhere.
void pmlStretchProfile(int n, int pmlLow, int pmlHigh, const double* widths, cplx* profile);

// How the kernels that receive cell widths read a profile argument: as the stretch
// factors s_j themselves when every real part is exactly 1, else as the stretched
// steps h_j * s_j (the two readings agree for unit cells).
bool profileHoldsStretchFactors(int n, const cplx* profile);

// The stretch factors s_j of a profile for kernels that also receive the cell widths:
// s_j = profile_j / h_j. A profile whose real parts are all exactly 1 is taken as the
// factors themselves (the two readings agree for unit cells).
std::vector<cplx> stretchFactors(int n, const double* widths, const cplx* profile);

}  // namespace zoriv

#endif
