// Internal entry of the PML profile (used by PMLBC1D2 and by tests of the FD solvers).
#ifndef VENQ_KERNELS_ZORIV_PMLPROFILE_H
#define VENQ_KERNELS_ZORIV_PMLPROFILE_H

#include "kernels/zoriv/KernelSupport.h"

#include <vector>

namespace zoriv {

// Fills profile[0..n) with s = 1 - i*sigma; cells outside both PMLs get exactly 1.
// Invalid widths (non-finite) leave the whole profile at 1.
void pmlStretchProfile(int n, int pmlLow, int pmlHigh, const double* widths, cplx* profile);

} // namespace zoriv

#endif
