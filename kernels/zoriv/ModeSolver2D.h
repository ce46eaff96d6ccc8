// Mode search of the 2D cross-section kernels: builds the operator of the requested
// formulation, finds the modes nearest the start value and normalises them.
#ifndef VENQ_KERNELS_ZORIV_MODESOLVER2D_H
#define VENQ_KERNELS_ZORIV_MODESOLVER2D_H

#include "kernels/zoriv/ModeOperator2D.h"

#include <vector>

namespace zoriv::fd2d {

// Symmetry codes of the kernels: -1 no symmetry plane; 0 / 1 a plane before column 0.
// Semi-vector: 0 the solved field is even (mirror-symmetric), 1 odd.
// Full-vector: 1 the dominant transverse component of a pair is even (the other odd),
// 0 the dominant one is odd.
bool isSymmetryCode(int symCode);
Parity semiVectorParity(int symCode);
// Parity of Hx for a full-vector mode whose dominant component is along x (Ex, Hy:
// X polarisation) or along y (Ey, Hx: Y polarisation).
Parity fullVectorHxParity(int symCode, bool xPolarised);

struct ModeSearch {
    CrossSection grid;
    int code = 0;  // semi-vector 1..4; full-vector 1 (E pair, X) or 2 (H pair, Y)
    bool fullVector = false;
    bool realKernel = false;
    int symCode = -1;
    int modes = 1;
    cplx startIndex = 0.0;  // effective index the search starts from
    VectorC seed;           // semi: cells values; full: (first, second) components stacked
};

struct FoundMode {
    cplx neff;
    VectorC field;  // semi: the code's field; full: the code's pair stacked
};

// Modes nearest the start value, highest real index first, each normalised to unit
// power with its largest principal sample real and positive. Empty on failure.
std::vector<FoundMode> findModes(const ModeSearch& search);

}  // namespace zoriv::fd2d

#endif
