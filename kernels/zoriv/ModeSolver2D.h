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

// How a search ended; the values are the status codes of the eigenmode kernels
// (docs/kernels.md 1.8 and 5.2).
enum class SearchStatus : int {
    Found = 0,
    NoMode = 3,               // fewer modes than asked for came out
    InvalidInput = 4,         // sizes, codes, widths, wavelength or permittivity unusable
    NotConverged = 6,         // the eigen solve did not converge
    Singular = 7,             // (A - shift I) singular at every shift tried
    FactorisationFailed = 8,  // the sparse LU stopped with an error (umfpackStatus)
    OutOfMemory = 9,          // no memory for the factors
    Unexpected = 10,          // any other error inside the kernel
};

struct SearchOutcome {
    SearchStatus status = SearchStatus::Found;
    // FactorisationFailed: UMFPACK's status; OutOfMemory: UMFPACK's estimate of
    // the factorisation's peak memory in MB (0 when the allocation failed elsewhere).
    int umfpackStatus = 0;
};

// Modes nearest the start value, highest real index first, each normalised to unit
// power with its largest principal sample real and positive. Empty, or fewer than
// asked for, on failure, which `outcome` (when given) names. An allocation failure
// raises std::bad_alloc.
std::vector<FoundMode> findModes(const ModeSearch& search, SearchOutcome* outcome = nullptr);

// The outcome of the last eigenmode or component kernel of the group called on this
// thread, which MODE2DSTATUS returns: each such kernel records it as it ends.
void recordOutcome(const SearchOutcome& outcome);
SearchOutcome lastOutcome();

}  // namespace zoriv::fd2d

#endif
