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
#include <Eigen/SparseLU>

#include <complex>
#include <vector>

namespace zoriv::fd2d {

// New position -> old unknown index, for a matrix over one or more fields on an
// ny x nx grid; the reach of its stencil along each axis is read from the pattern.
// A matrix whose size is no multiple of the grid's keeps its own order.
template <typename Scalar>
std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<Scalar>& a, int ny, int nx);

// LU of a square matrix on an ny x nx grid, factorised in the grid's nested-dissection
// order (in its own order when the sizes do not fit the grid). ok() is false when the
// matrix is singular.
template <typename Scalar>
class GridSparseLU {
public:
    using Matrix = Eigen::SparseMatrix<Scalar>;
    using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;
    using Block = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;

    GridSparseLU(const Matrix& a, int ny, int nx);
    bool ok() const { return ok_; }
    // Solves A x = b for every column of b.
    Block solve(const Block& b) const;

private:
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm_; // old index -> new position
    Eigen::SparseLU<Matrix, Eigen::NaturalOrdering<int>> lu_;
    bool ok_ = false;
};

extern template class GridSparseLU<double>;
extern template class GridSparseLU<std::complex<double>>;

} // namespace zoriv::fd2d

#endif
