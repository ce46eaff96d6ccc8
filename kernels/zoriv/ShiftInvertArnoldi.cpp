// Shift-invert Arnoldi with thick restarts.
//
// Op = (A - sigma I)^-1 is applied through one sparse LU factorisation (nested-
// dissection order of the grid). The basis V
// (orthonormal) satisfies Op V = V Hbar exactly, so Ritz values and residuals come
// from the small matrix Hbar. A restart keeps the orthonormalised wanted Ritz vectors
// (whose span is invariant under the projected matrix) and the last basis vector,
// which is orthogonal to them: the basis stays a Krylov decomposition and the
// iteration goes on from that vector. Ritz values theta of largest modulus belong to eigenvalues
// lambda = sigma + 1/theta nearest the shift.
#include "kernels/zoriv/ShiftInvertArnoldi.h"
#include "kernels/zoriv/GridOrdering.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace zoriv::fd2d {

namespace {

using MatrixC = Eigen::MatrixXcd;
using Operator = std::function<VectorC(const VectorC&)>;

constexpr int kDenseLimit = 120;  // below this size a dense eigensolver is cheaper

// Deterministic pseudo-random vector (fixed LCG), so that results never depend on
// anything but the input.
VectorC pseudoRandom(Eigen::Index n, unsigned seed)
{
    VectorC v(n);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ seed;
    for (Eigen::Index k = 0; k < n; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        v[k] = 0.5 + static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    return v;
}

std::vector<int> orderByModulus(const Eigen::VectorXcd& theta)
{
    std::vector<int> order(static_cast<std::size_t>(theta.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::abs(theta[a]) > std::abs(theta[b]); });
    return order;
}

EigenPairs denseNearShift(const SparseMatrixC& a, cplx sigma, int count)
{
    EigenPairs out;
    const MatrixC dense = MatrixC(a);
    Eigen::ComplexEigenSolver<MatrixC> es(dense);
    out.factorised = true;  // nothing to factorise: a failure here is one of convergence
    if (es.info() != Eigen::Success) return out;
    const Eigen::VectorXcd lambda = es.eigenvalues();
    std::vector<int> order(static_cast<std::size_t>(lambda.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return std::abs(lambda[x] - sigma) < std::abs(lambda[y] - sigma); });
    for (int k = 0; k < count && k < static_cast<int>(order.size()); ++k) {
        out.values.push_back(lambda[order[k]]);
        out.vectors.push_back(es.eigenvectors().col(order[k]).normalized());
    }
    out.converged = true;
    return out;
}

// Orthogonalises w against the first 'cols' columns of v (classical Gram-Schmidt,
// twice); returns the projection coefficients and leaves the remainder in w.
VectorC orthogonalise(const MatrixC& v, Eigen::Index cols, VectorC& w)
{
    VectorC h = VectorC::Zero(cols);
    for (int pass = 0; pass < 2; ++pass) {
        const VectorC c = v.leftCols(cols).adjoint() * w;
        w.noalias() -= v.leftCols(cols) * c;
        h += c;
    }
    return h;
}

// Krylov decomposition Op V_a = V_(a+1) Hbar (Hbar: (a+1) x a). The Ritz pairs of
// H_a = Hbar(0:a, 0:a) have residual norms |Hbar(a, 0:a) y| without any work on
// vectors of length n, so convergence is checked after every step.
struct Ritz {
    Eigen::VectorXcd theta;
    MatrixC y;               // unit columns
    std::vector<int> order;  // by decreasing |theta|
};

// Number of leading Ritz pairs (by decreasing |theta|, at most 'limit') whose
// residuals have converged.
Eigen::Index convergedPrefix(const MatrixC& hbar, Eigen::Index a, const Ritz& r, Eigen::Index limit, double tolerance)
{
    Eigen::Index k = 0;
    for (; k < limit && k < a; ++k) {
        const int idx = r.order[static_cast<std::size_t>(k)];
        const double residual = std::abs(hbar.row(a).head(a).dot(r.y.col(idx).conjugate()));
        if (!(residual <= tolerance * std::abs(r.theta[idx]))) break;
    }
    return k;
}

Ritz ritzPairs(const MatrixC& hbar, Eigen::Index a)
{
    Ritz r;
    Eigen::ComplexEigenSolver<MatrixC> es(hbar.topLeftCorner(a, a));
    r.theta = es.eigenvalues();
    r.y = es.eigenvectors();
    for (Eigen::Index k = 0; k < a; ++k) r.y.col(k).normalize();
    r.order = orderByModulus(r.theta);
    return r;
}

EigenPairs arnoldi(const Operator& op, Eigen::Index n, cplx sigma, int count, const VectorC& start,
                   const Acceptance& acceptance, double tolerance, int maxRestarts)
{
    EigenPairs out;
    out.factorised = true;
    const Eigen::Index m = std::min<Eigen::Index>(n - 1, std::max(2 * count + 8, 16));
    MatrixC v = MatrixC::Zero(n, m + 1);
    MatrixC hbar = MatrixC::Zero(m + 1, m);
    VectorC v0 = start;
    if (!(v0.norm() > 0.0) || !v0.allFinite()) v0 = pseudoRandom(n, 1);
    v.col(0) = v0.normalized();
    Eigen::Index a = 0;  // columns with Op applied
    unsigned reseeds = 2;
    int restarts = 0;

    for (;;) {
        VectorC w = op(v.col(a));
        const double applied = w.norm();
        hbar.col(a).head(a + 1) = orthogonalise(v, a + 1, w);
        double norm = w.norm();
        if (!(norm > 1e-13 * applied)) {  // invariant subspace: go on from a fresh direction
            hbar(a + 1, a) = 0.0;
            w = pseudoRandom(n, reseeds++);
            orthogonalise(v, a + 1, w);
            norm = w.norm();
        } else {
            hbar(a + 1, a) = norm;
        }
        v.col(a + 1) = w / norm;
        ++a;
        if (a < count) continue;

        const Ritz r = ritzPairs(hbar, a);
        const Eigen::Index done = convergedPrefix(hbar, a, r, count, tolerance);
        bool finished = done == count;
        Eigen::Index returned = done;
        if (!finished && acceptance.test && done >= acceptance.count + (acceptance.margin ? 1 : 0)) {
            // Enough converged pairs of the kind the caller asks for?
            int accepted = 0;
            for (Eigen::Index k = 0; k < done; ++k)
                if (acceptance.test(v.leftCols(a) * r.y.col(r.order[static_cast<std::size_t>(k)]))) ++accepted;
            finished = accepted >= acceptance.count;
        }
        if (!finished && a == m && restarts >= maxRestarts) returned = count;
        if (finished || (a == m && restarts >= maxRestarts)) {
            for (Eigen::Index k = 0; k < returned; ++k) {
                const int idx = r.order[static_cast<std::size_t>(k)];
                out.values.push_back(sigma + 1.0 / r.theta[idx]);
                out.vectors.push_back((v.leftCols(a) * r.y.col(idx)).normalized());
            }
            out.converged = finished;
            return out;
        }
        if (a < m) continue;

        // Thick restart: keep the orthonormalised wanted Ritz vectors and the last
        // basis vector; the projected matrix follows by the same change of basis.
        ++restarts;
        const Eigen::Index kept = std::min<Eigen::Index>(m - 2, count + (m - count) / 2);
        MatrixC ritz(a, kept);
        for (Eigen::Index k = 0; k < kept; ++k) ritz.col(k) = r.y.col(r.order[static_cast<std::size_t>(k)]);
        Eigen::HouseholderQR<MatrixC> qr(ritz);
        const MatrixC q = qr.householderQ() * MatrixC::Identity(a, kept);
        const VectorC last = v.col(a);
        const MatrixC vKept = v.leftCols(a) * q;
        const MatrixC hKept = q.adjoint() * hbar.topLeftCorner(a, a) * q;
        const Eigen::RowVectorXcd bKept = hbar.row(a).head(a) * q;
        v.leftCols(kept) = vKept;
        v.col(kept) = last;
        hbar.setZero();
        hbar.topLeftCorner(kept, kept) = hKept;
        hbar.row(kept).head(kept) = bKept;
        a = kept;
    }
}

template <typename Scalar>
EigenPairs factoriseAndIterate(const Eigen::SparseMatrix<Scalar>& shifted, const GridShape& grid, cplx sigma, int count,
                               const VectorC& start, const Acceptance& acceptance, double tolerance, int maxRestarts)
{
    const GridSparseLU<Scalar> lu(shifted, grid.ny, grid.nx);
    if (!lu.ok()) {
        EigenPairs failed;
        failed.singular = lu.status() == GridSparseLU<Scalar>::Status::Singular;
        failed.outOfMemory = lu.status() == GridSparseLU<Scalar>::Status::OutOfMemory;
        failed.umfpackStatus = lu.umfpackStatus();
        failed.factorBytes = lu.estimatedBytes();
        return failed;
    }
    Operator op;
    if constexpr (std::is_same_v<Scalar, double>) {
        // Real factors: a real vector (the usual case, a real start in real
        // arithmetic) takes one solve, a complex one two.
        op = [&lu](const VectorC& x) {
            const bool real = x.imag().isZero(0.0);
            Eigen::MatrixXd rhs(x.size(), real ? 1 : 2);
            rhs.col(0) = x.real();
            if (!real) rhs.col(1) = x.imag();
            const Eigen::MatrixXd sol = lu.solve(rhs);
            VectorC r(x.size());
            r.real() = sol.col(0);
            if (real)
                r.imag().setZero();
            else
                r.imag() = sol.col(1);
            return r;
        };
    } else {
        op = [&lu](const VectorC& x) { return VectorC(lu.solve(x)); };
    }
    return arnoldi(op, shifted.rows(), sigma, count, start, acceptance, tolerance, maxRestarts);
}

}  // namespace

EigenPairs eigenpairsNearShift(const SparseMatrixC& a, cplx sigma, bool realMatrix, const GridShape& grid, int count,
                               const VectorC& start, const Acceptance& acceptance, double tolerance, int maxRestarts)
{
    const Eigen::Index n = a.rows();
    count = static_cast<int>(std::min<Eigen::Index>(count, n));
    if (count <= 0) return EigenPairs{};
    if (n <= kDenseLimit) return denseNearShift(a, sigma, count);
    // The Krylov space needs room beyond the wanted pairs.
    count = static_cast<int>(std::min<Eigen::Index>(count, n - 3));

    // A shift that hits an eigenvalue exactly makes the matrix singular: nudge it.
    // Another failure of the factorisation does not go away with the shift.
    EigenPairs last;
    for (int attempt = 0; attempt < kShiftAttempts; ++attempt) {
        const cplx s = nudgedShift(sigma, attempt);
        SparseMatrixC identity(n, n);
        identity.setIdentity();
        EigenPairs r;
        if (realMatrix) {
            const Eigen::SparseMatrix<double> shifted = (a - s.real() * identity).real();
            r = factoriseAndIterate(shifted, grid, cplx(s.real()), count, start, acceptance, tolerance, maxRestarts);
        } else {
            const SparseMatrixC shifted = a - s * identity;
            r = factoriseAndIterate(shifted, grid, s, count, start, acceptance, tolerance, maxRestarts);
        }
        if (r.factorised || !r.singular) return r;
        last = std::move(r);
    }
    return last;
}

}  // namespace zoriv::fd2d
