// Eigenpairs of a sparse matrix nearest a shift: shift-invert Arnoldi with thick
// restarts over a sparse LU factorisation of (A - sigma I).
#ifndef VENQ_KERNELS_ZORIV_SHIFTINVERTARNOLDI_H
#define VENQ_KERNELS_ZORIV_SHIFTINVERTARNOLDI_H

#include "kernels/zoriv/ModeOperator2D.h"

#include <functional>
#include <vector>

namespace zoriv::fd2d {

struct EigenPairs {
    std::vector<cplx> values;      // nearest to the shift first
    std::vector<VectorC> vectors;  // unit 2-norm
    bool converged = false;
    bool factorised = false;  // false: (A - sigma I) could not be factorised
    // Why the factorisation failed: the matrix is singular at every shift tried,
    // UMFPACK had no memory for the factors, or it stopped with this status (0:
    // no factorisation failed).
    bool singular = false;
    bool outOfMemory = false;  // UMFPACK found no memory for the factors
    int umfpackStatus = 0;
    double factorBytes = 0;  // UMFPACK's estimate of the factorisation's peak memory
};

// Early stop: once a converged run of 'count' leading pairs (one more with 'margin')
// holds 'count' vectors that 'test' accepts (e.g. modes of one polarisation), the
// search ends there. The margin keeps a degenerate partner of the last accepted pair
// in the basis: a Krylov space from one start vector holds only one direction of an
// exactly degenerate eigenspace until the partner has converged as well.
struct Acceptance {
    std::function<bool(const VectorC&)> test;
    int count = 0;
    bool margin = true;
};

// The grid the matrix lives on (unknowns component-major, cell = row * ny + column):
// it sets the fill-reducing ordering of the factorisation.
struct GridShape {
    int ny = 0;  // columns
    int nx = 0;  // rows
};

// A shift that hits an eigenvalue exactly makes (A - shift I) singular: the search
// then tries the shift nudged, attempt 1, 2, ... of kShiftAttempts (attempt 0: sigma).
inline constexpr int kShiftAttempts = 3;
inline cplx nudgedShift(cplx sigma, int attempt) { return sigma * (1.0 + 1e-9 * attempt) + 1e-12 * attempt; }

// Up to 'count' eigenpairs of a nearest to sigma (fewer when 'acceptance' ends the
// search early). 'realMatrix': a and sigma are real
// (the factorisation then runs in real arithmetic). 'start' seeds the Krylov space
// (may be zero). Deterministic for given input.
EigenPairs eigenpairsNearShift(const SparseMatrixC& a, cplx sigma, bool realMatrix, const GridShape& grid, int count,
                               const VectorC& start, const Acceptance& acceptance = {}, double tolerance = 1e-11,
                               int maxRestarts = 60);

}  // namespace zoriv::fd2d

#endif
