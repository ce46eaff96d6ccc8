// Sparse LU of the cross-section operators (GridSparseLU): solves of grid operators
// of one and two components, real and complex, with and without diagonal pivots, and
// the report of a singular matrix, and a singular shifted operator reaching the
// eigen search as a failure.
#include "kernels/zoriv/GridOrdering.h"
#include "kernels/zoriv/ShiftInvertArnoldi.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
using zoriv::fd2d::GridSparseLU;

// A two-component operator on an ny x nx grid (component-major, cell = row * ny +
// column): a 5-point Laplacian with a complex shift on each component and a
// cross-derivative coupling between them. Off the diagonal (diagonal = false) the
// Laplacians map one component to the other and each component's own block holds only
// the coupling: every pivot must leave the diagonal, as in the unswapped H-to-E map.
template <typename Scalar>
Eigen::SparseMatrix<Scalar> pairOperator(int ny, int nx, bool diagonal, Scalar shift)
{
    const int cells = ny * nx;
    std::vector<Eigen::Triplet<Scalar>> t;
    const auto cell = [ny](int row, int col) { return row * ny + col; };
    for (int k = 0; k < 2; ++k) {
        const int own = k * cells, other = (1 - k) * cells;
        const int laplacianColumns = diagonal ? own : other;
        for (int r = 0; r < nx; ++r)
            for (int c = 0; c < ny; ++c) {
                const int p = cell(r, c);
                t.emplace_back(own + p, laplacianColumns + p, Scalar(-4.0) + shift + Scalar(0.1 * k));
                const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
                for (int d = 0; d < 4; ++d) {
                    const int rr = r + dr[d], cc = c + dc[d];
                    if (rr >= 0 && rr < nx && cc >= 0 && cc < ny)
                        t.emplace_back(own + p, laplacianColumns + cell(rr, cc), Scalar(1.0));
                }
                // dx dy: the diagonal neighbours, with alternating signs.
                for (int d : {-1, 1})
                    for (int e : {-1, 1}) {
                        const int rr = r + d, cc = c + e;
                        if (rr >= 0 && rr < nx && cc >= 0 && cc < ny)
                            t.emplace_back(own + p, (diagonal ? other : own) + cell(rr, cc), Scalar(0.25 * d * e));
                    }
            }
    }
    Eigen::SparseMatrix<Scalar> a(2 * cells, 2 * cells);
    a.setFromTriplets(t.begin(), t.end());
    return a;
}

template <typename Scalar>
Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic> knownSolutions(Eigen::Index rows)
{
    Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic> x(rows, 2);
    for (Eigen::Index i = 0; i < rows; ++i) {
        x(i, 0) = Scalar(std::sin(0.37 * static_cast<double>(i)));
        x(i, 1) = Scalar(std::cos(0.11 * static_cast<double>(i)) + 0.5);
    }
    if constexpr (!std::is_same_v<Scalar, double>) x.col(1) *= cplx(0.3, -1.0);
    return x;
}

template <typename Scalar>
double solveError(const Eigen::SparseMatrix<Scalar>& a, int ny, int nx)
{
    const GridSparseLU<Scalar> lu(a, ny, nx);
    EXPECT_TRUE(lu.ok());
    const auto x = knownSolutions<Scalar>(a.rows());
    const decltype(x) b = a * x;
    return (lu.solve(b) - x).norm() / x.norm();
}

struct Case {
    const char* name;
    bool diagonal;
    int gridNy, gridNx;  // the grid handed to the LU (a misfit: no grid order)
};

class GridLU : public ::testing::TestWithParam<Case> {};

TEST_P(GridLU, RecoversKnownSolutionsRealAndComplex)
{
    const Case c = GetParam();
    const int ny = 23, nx = 17;
    EXPECT_LT(solveError(pairOperator<double>(ny, nx, c.diagonal, 0.3), c.gridNy, c.gridNx), 1e-11) << c.name;
    EXPECT_LT(solveError(pairOperator<cplx>(ny, nx, c.diagonal, cplx(0.3, 0.2)), c.gridNy, c.gridNx), 1e-11) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Operators, GridLU,
                         ::testing::Values(Case{"diagonal pivots, grid order", true, 23, 17},
                                           Case{"pivots off the diagonal, grid order", false, 23, 17},
                                           Case{"diagonal pivots, sizes misfit the grid", true, 5, 7}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(GridLU, SingularMatrixIsReportedAndSolvesToZero)
{
    Eigen::SparseMatrix<cplx> a = pairOperator<cplx>(9, 8, true, cplx(0.3, 0.2));
    a.prune([](Eigen::Index, Eigen::Index col, const cplx&) { return col != 40; });  // an empty column
    const GridSparseLU<cplx> lu(a, 9, 8);
    EXPECT_FALSE(lu.ok());
    EXPECT_EQ(lu.status(), GridSparseLU<cplx>::Status::Singular);
    EXPECT_EQ(lu.solve(Eigen::MatrixXcd::Ones(a.rows(), 1)).norm(), 0.0);
}

// An operator singular at the shift and at each nudged shift the search tries:
// the search returns no pairs and says that the factorisation failed, and why,
// in place of pairs from a zero solve.
TEST(GridLU, SingularShiftedOperatorIsReportedByTheEigenSearch)
{
    using namespace zoriv::fd2d;
    const int ny = 15, nx = 10, n = ny * nx;  // above the size solved densely
    const cplx sigma(4.0, 0.0);
    for (const bool realMatrix : {true, false}) {
        SCOPED_TRACE(realMatrix ? "real" : "complex");
        std::vector<Eigen::Triplet<cplx>> diagonal;
        for (int k = 0; k < n; ++k) diagonal.emplace_back(k, k, cplx(10.0 + k));
        for (int attempt = 0; attempt < kShiftAttempts; ++attempt) {
            const cplx s = nudgedShift(sigma, attempt);
            diagonal[static_cast<std::size_t>(attempt)] = {attempt, attempt, realMatrix ? cplx(s.real()) : s};
        }
        SparseMatrixC a(n, n);
        a.setFromTriplets(diagonal.begin(), diagonal.end());
        const EigenPairs pairs = eigenpairsNearShift(a, sigma, realMatrix, GridShape{ny, nx}, 2, VectorC::Ones(n));
        EXPECT_FALSE(pairs.factorised);
        EXPECT_TRUE(pairs.singular);
        EXPECT_TRUE(pairs.values.empty());
    }
}

}  // namespace
