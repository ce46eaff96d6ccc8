// Sparse LU factorisation of the 2D cross-section operators with a fill-reducing
// ordering that knows the grid: nested dissection of the rectangle of cells.
//
// Unknowns are numbered component-major (component * cells + cell, cell = row * ny +
// column). The rectangle is cut in halves across its longer side by a separator as
// thick as the operator's reach along that side; the halves are numbered first (each
// cut the same way), the separator last. On a 2D grid this keeps the fill of the LU
// factors near n log n, where a general column ordering lets it grow much faster.
#ifndef VENQ_KERNELS_ZORIV_GRIDORDERING_H
#define VENQ_KERNELS_ZORIV_GRIDORDERING_H

#include <Eigen/Sparse>

#include <complex>
#include <memory>
#include <vector>

namespace zoriv::fd2d {

// New position -> old unknown index, for a matrix over one or more fields on an
// ny x nx grid; the reach of its stencil along each axis is read from the pattern.
// A matrix whose size is no multiple of the grid's keeps its own order.
template <typename Scalar>
std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<Scalar>& a, int ny, int nx);

// LU of a square matrix on an ny x nx grid: UMFPACK's multifrontal LU with the grid's
// nested-dissection order as its pivot order (its own AMD order when the sizes do not
// fit the grid), under its symmetric strategy: a diagonal pivot is kept unless it is
// below 0.001 of its column's largest entry, so the fill stays what the order plans.
// The fronts' dense updates run in the serial OpenBLAS: the factors do not depend on
// the thread count. ok() is false when no factors could be made: status() then
// says why (UMFPACK's own lack of memory among the reasons). A process whose
// address space is limited below the estimated need raises std::bad_alloc.
template <typename Scalar>
class GridSparseLU {
public:
    using Matrix = Eigen::SparseMatrix<Scalar>;
    using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;
    using Block = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;

    // Why a factorisation has no factors.
    enum class Status {
        Factorised,
        NotSquare,    // an empty or non-square matrix
        Singular,     // a zero pivot
        OutOfMemory,  // UMFPACK could not get the memory for the factors (estimatedBytes())
        Failed,       // the analysis or factorisation stopped with an error (umfpackStatus())
    };

    GridSparseLU(const Matrix& a, int ny, int nx);
    bool ok() const { return factors_ != nullptr; }
    Status status() const { return status_; }
    // UMFPACK's own status of the step that failed (0 when none did).
    int umfpackStatus() const { return umfpackStatus_; }
    // UMFPACK's estimate of the peak memory of the factorisation, in bytes (0
    // before the analysis).
    double estimatedBytes() const { return estimatedBytes_; }
    // Solves A x = b for every column of b (zero when the matrix is singular).
    Block solve(const Block& b) const;

private:
    struct FreeFactors {
        void operator()(void* numeric) const;
    };
    std::unique_ptr<void, FreeFactors> factors_;  // UMFPACK's numeric object
    Eigen::Index size_ = 0;
    Status status_ = Status::NotSquare;
    int umfpackStatus_ = 0;
    double estimatedBytes_ = 0;
};

extern template class GridSparseLU<double>;
extern template class GridSparseLU<std::complex<double>>;

}  // namespace zoriv::fd2d

#endif
