// The left mode of the H pair of the full-vector 3D steps: the eigenvector of the
// transposed pair operator that belongs to a given mode. Its plain product with a field
// is proportional to the mode's amplitude in it, whatever else the field holds: the pair
// operator A_H (the transverse-H operator of the mode kernels) is not symmetric under
// the E x H product, so a power overlap with the mode also counts part of the other
// eigenvectors (radiation still near the guide at a port).
#include "kernels/zoriv/Bpm3DOperator.h"
#include "kernels/zoriv/GridOrdering.h"
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/ModeOperator2D.h"
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <new>
#include <vector>

namespace zoriv::bpm3d {
namespace {

using VectorC = fd2d::VectorC;

// Inverse iteration on A_H^T about the seed's Rayleigh quotient, which is the mode's
// own beta^2 when the seed is a mode of the slice: a few solves with one factorisation.
// The left mode in the steps' order (Hy, Hx); empty when it does not converge.
VectorC leftMagneticMode(const Slice& s, const VectorC& seed)
{
    fd2d::CrossSection g;
    if (!crossSectionOf(s, g)) return {};
    const int n = s.cells();
    const fd2d::SparseMatrixC a = fd2d::fullVectorOperator(g, fd2d::Parity::Odd);  // (Hx, Hy)
    VectorC h(2 * n);
    h << seed.tail(n), seed.head(n);
    const double norm = h.squaredNorm();
    if (!(norm > 0.0) || !std::isfinite(norm)) return {};
    const cplx sigma = h.dot(a * h) / norm;
    fd2d::SparseMatrixC shifted = a.transpose();
    fd2d::SparseMatrixC identity(2 * n, 2 * n);
    identity.setIdentity();
    shifted -= sigma * identity;
    const fd2d::GridSparseLU<cplx> lu(shifted, s.n1, s.n2);
    if (lu.status() == fd2d::GridSparseLU<cplx>::Status::OutOfMemory) throw std::bad_alloc();  // the engine says so
    if (!lu.ok()) return {};
    // Converged when y is an eigenvector of A_H^T to rounding: the residual about its
    // own Rayleigh quotient (the shift itself is only as exact as the seed).
    const fd2d::SparseMatrixC transposed = a.transpose();
    VectorC y = h;
    constexpr int kMaxSolves = 30;
    constexpr double kConverged = 1e-10;
    double residual = 1.0;
    for (int k = 0; k < kMaxSolves && residual > kConverged; ++k) {
        y = lu.solve(y);
        const double length = y.norm();
        if (!(length > 0.0) || !std::isfinite(length)) return {};
        y /= length;
        const VectorC ay = transposed * y;
        const cplx theta = y.dot(ay);
        residual = (ay - theta * y).norm() / std::abs(theta);
    }
    if (!(residual <= kConverged)) return {};
    VectorC left(2 * n);
    left << y.tail(n), y.head(n);
    return left;
}

}  // namespace
}  // namespace zoriv::bpm3d

extern "C" void CWFVLEFT3D(const int* n1, const int* ld, const int* n2, const double* lambda, const double* d1,
                           const double* p1, const double* d2, const double* p2, const double* index,
                           const double* modeY, const double* modeX, double* leftY, double* leftX)
{
    using namespace zoriv;
    using namespace zoriv::bpm3d;
    if (n1 == nullptr || ld == nullptr || n2 == nullptr || lambda == nullptr || d1 == nullptr || d2 == nullptr ||
        index == nullptr || modeY == nullptr || modeX == nullptr || leftY == nullptr || leftX == nullptr || *n1 <= 0 ||
        *n2 <= 0 || *ld < *n1)
        return;
    const int cells1 = *n1, stride = *ld, cells2 = *n2, n = cells1 * cells2;
    const auto at = [stride](int i1, int i2) { return static_cast<std::size_t>(i2) * stride + i1; };
    VectorC left;
    Slice s;
    if (makeSlice(cells1, stride, cells2, *lambda, d1, p1 != nullptr ? asComplex(p1) : nullptr, d2,
                  p2 != nullptr ? asComplex(p2) : nullptr, asComplex(index), nullptr, s)) {
        VectorC seed(2 * n);
        const cplx* y = asComplex(modeY);
        const cplx* x = asComplex(modeX);
        for (int i2 = 0; i2 < cells2; ++i2)
            for (int i1 = 0; i1 < cells1; ++i1) {
                seed[i2 * cells1 + i1] = y[at(i1, i2)];
                seed[n + i2 * cells1 + i1] = x[at(i1, i2)];
            }
        left = leftMagneticMode(s, seed);
        if (left.size() == 2 * n && !left.allFinite()) left = VectorC();
    }
    cplx* outY = asComplex(leftY);
    cplx* outX = asComplex(leftX);
    const bool found = left.size() == 2 * n;
    for (int i2 = 0; i2 < cells2; ++i2)
        for (int i1 = 0; i1 < cells1; ++i1) {
            const int c = i2 * cells1 + i1;
            outY[at(i1, i2)] = found ? left[c] : cplx(0.0);
            outX[at(i1, i2)] = found ? left[n + c] : cplx(0.0);
        }
}
