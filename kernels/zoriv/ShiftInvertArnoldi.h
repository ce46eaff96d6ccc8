// Eigenpairs of a sparse matrix nearest a shift: shift-invert Arnoldi with thick
// restarts over a sparse LU factorisation of (A - sigma I).
#ifndef VENQ_KERNELS_ZORIV_SHIFTINVERTARNOLDI_H
#define VENQ_KERNELS_ZORIV_SHIFTINVERTARNOLDI_H

#include "kernels/zoriv/ModeOperator2D.h"

#include <functional>
#include <vector>

namespace zoriv::fd2d {

struct EigenPairs {
    std::vector<cplx> values;    // nearest to the shift first
    std::vector<VectorC> vectors; // unit 2-norm
    bool converged = false;
    bool factorised = false;      // false: (A - sigma I) could not be factorised
};

// Early stop: once a converged run of more than 'count' leading pairs holds 'count'
// vectors that 'test' accepts (e.g. modes of one polarisation), the search ends there.
struct Acceptance {
    std::function<bool(const VectorC&)> test;
    int count = 0;
};

// Up to 'count' eigenpairs of a nearest to sigma (fewer when 'acceptance' ends the
// search early). 'realMatrix': a and sigma are real
// (the factorisation then runs in real arithmetic). 'start' seeds the Krylov space
// (may be zero). Deterministic for given input.
EigenPairs eigenpairsNearShift(const SparseMatrixC& a, cplx sigma, bool realMatrix, int count,
                               const VectorC& start, const Acceptance& acceptance = {},
                               double tolerance = 1e-11, int maxRestarts = 60);

} // namespace zoriv::fd2d

#endif
