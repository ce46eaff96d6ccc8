// Transverse operator, line solves and shifted solves of the 3D propagation kernels
// (see Bpm3DOperator.h).
#include "kernels/zoriv/Bpm3DOperator.h"

#include "kernels/zoriv/Bpm3DMultigrid.h"
#include "kernels/zoriv/Bpm3DVectorPair.h"
#include "kernels/zoriv/PmlProfile.h"
#include "kernels/zoriv/TransverseOperator.h"
#include "platform/CpuDispatch.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace zoriv::bpm3d {

namespace {

// 1/z without the library's scaled complex division (magnitudes far from overflow).
inline cplx inverse(cplx z) { return std::conj(z) * (1.0 / std::norm(z)); }

// Threads of a loop over `cells` cells by the thread rule, from its time a cell on one
// thread; the result is the same either way. Building coefficients: some 10 ns a cell
// (a few complex products and quotients). The iterative solve's loops, measured on
// one thread (straight rib, 200 x 200 and 400 x 400): the semi-vector product with its
// sums 6 to 8.5 ns, a pass over a few complex vectors (an update, a dot product) 1.2
// to 2.6 ns, forming the solution 1 ns per direction. Estimated at 10 ns, a 200 x 200
// solve gave four threads to passes of some 50 us: waking them cost more than they
// saved, and the next single-threaded cycle found the vectors in other cores' caches
// (the step took 25 % longer than on one thread).
constexpr double kNanosPerCell = 10.0;
constexpr double kProductNanosPerCell = 6.0;
constexpr double kPassNanosPerCell = 2.0;
constexpr double kDirectionNanosPerCell = 1.0;
inline int threadsFor(int cells, double nanosPerCell = kNanosPerCell)
{
    return plat::RegionThreads(cells, nanosPerCell);
}

enum class Form { Plain, H, E };

struct ComponentForms {
    Form axis1, axis2;
};

ComponentForms formsOf(int code)
{
    switch (code) {
    case 1: return {Form::E, Form::Plain};   // Ey: steps along y met in E form
    case 2: return {Form::Plain, Form::E};   // Ex: along x
    case 3: return {Form::Plain, Form::H};   // Hy: along x
    default: return {Form::H, Form::Plain};  // Hx: along y
    }
}

// Coefficients of one axis for every cell. Face fluxes as the cross-section mode
// operators take them: the distance between centres d = (w_k + w_k+1)/2, for the H and
// E forms the eps-weighted a = (eps_k w_k + eps_k+1 w_k+1)/2; beyond the outer faces a
// ghost cell holds the negated value (field zero on the face). 'scale' is 1/(k0 nref)^2
// and 'potential' the half potential term added to the diagonal.
void fillAxis(const Slice& s, bool firstAxis, Form form, double scale, double nref, AxisCoefficients& a)
{
    const int n1 = s.n1, n2 = s.n2, cells = s.cells();
    a.lo.assign(cells, 0.0);
    a.di.assign(cells, 0.0);
    a.up.assign(cells, 0.0);
    const int n = firstAxis ? n1 : n2;
    const int stride = firstAxis ? 1 : n1;
    const std::vector<cplx>& w = firstAxis ? s.w1 : s.w2;
    // The fluxes' permittivity: the guide's own along the first axis of an exact
    // bend map (along the second its factor is constant on a line and drops out).
    const std::vector<cplx>& fe = firstAxis && !s.fluxEps.empty() ? s.fluxEps : s.eps;
    const bool weighted = !firstAxis && !s.weight2.empty();
    const double halfK2 = 0.5 * s.k0 * s.k0;
    const double nref2 = nref * nref;
    plat::ParallelFor(threadsFor(cells), n2, [&](int i2) {
        for (int i1 = 0; i1 < n1; ++i1) {
            const int c = i2 * n1 + i1;
            const int k = firstAxis ? i1 : i2;
            const bool ghostLow = k == 0, ghostHigh = k == n - 1;
            const cplx wk = w[k], ek = fe[c];
            const cplx wLow = ghostLow ? wk : w[k - 1], wHigh = ghostHigh ? wk : w[k + 1];
            const cplx eLow = ghostLow ? ek : fe[c - stride];
            const cplx eHigh = ghostHigh ? ek : fe[c + stride];
            const cplx invW = inverse(wk);
            cplx lo, up, di;
            if (form == Form::Plain) {
                lo = invW * inverse(0.5 * (wk + wLow));
                up = invW * inverse(0.5 * (wk + wHigh));
                di = -lo - up;
            } else {
                const cplx invALow = inverse(0.5 * (ek * wk + eLow * wLow));
                const cplx invAHigh = inverse(0.5 * (ek * wk + eHigh * wHigh));
                if (form == Form::H) {
                    lo = ek * invW * invALow;
                    up = ek * invW * invAHigh;
                    di = -lo - up;
                } else {
                    lo = eLow * invW * invALow;
                    up = eHigh * invW * invAHigh;
                    di = -ek * invW * (invALow + invAHigh);
                }
            }
            if (ghostLow) {
                di -= lo;
                lo = 0.0;
            }
            if (ghostHigh) {
                di -= up;
                up = 0.0;
            }
            if (weighted) {
                const double c2 = s.weight2[i1];
                lo *= c2;
                up *= c2;
                di *= c2;
            }
            a.lo[c] = scale * lo;
            a.up[c] = scale * up;
            a.di[c] = scale * (di + halfK2 * (s.eps[c] - nref2));
        }
    });
}

// a b without the C99 Annex G recovery of infinite and NaN parts (the same bits for
// finite operands, without a test and a library call on each product; the steps test
// their result and mark a non-finite one as failed).
inline cplx multiply(cplx a, cplx b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// lo x[c - stride] + di x[c] + up x[c + stride] of one axis; 'low' / 'high': whether
// the line has a neighbour on that side.
inline cplx stencil(const AxisCoefficients& a, const cplx* x, int c, int stride, bool low, bool high)
{
    cplx v = multiply(a.di[c], x[c]);
    if (low) v += multiply(a.lo[c], x[c - stride]);
    if (high) v += multiply(a.up[c], x[c + stride]);
    return v;
}

// y = A x (or y += A x) for one axis.
void applyAxis(const AxisCoefficients& a, bool firstAxis, int n1, int n2, const cplx* x, cplx* y, bool accumulate)
{
    plat::ParallelFor(threadsFor(n1 * n2), n2, [&](int i2) {
        const int row = i2 * n1;
        for (int i1 = 0; i1 < n1; ++i1) {
            const int c = row + i1;
            const cplx v =
                firstAxis ? stencil(a, x, c, 1, i1 > 0, i1 + 1 < n1) : stencil(a, x, c, n1, i2 > 0, i2 + 1 < n2);
            y[c] = accumulate ? y[c] + v : v;
        }
    });
}

// Lines of the first axis handled side by side, so that the recurrences of
// neighbouring lines overlap instead of each waiting on its own chain.
constexpr int kLineBlock = 8;
// Columns of the second axis handled per thread: every access stays contiguous.
constexpr int kColumnBlock = 64;

// Factors (1 + t A) along every line of the first axis (contiguous lines).
// 'extra' (may be null) is added to the diagonal of A.
bool factorFirstAxis(const AxisCoefficients& a, const cplx* extra, int n1, int n2, cplx t, LineFactors& f)
{
    const std::size_t cells = static_cast<std::size_t>(n1) * n2;
    f.q.resize(cells);
    f.g.resize(cells);
    f.u.resize(cells);
    std::atomic<bool> ok{true};
    plat::ParallelFor(threadsFor(n1 * n2), n2, [&](int i2) {
        const int row = i2 * n1;
        cplx prevU = 0.0;
        for (int i1 = 0; i1 < n1; ++i1) {
            const int c = row + i1;
            const cplx l = t * a.lo[c];
            const cplx pivot = 1.0 + t * (extra ? a.di[c] + extra[c] : a.di[c]) - l * prevU;
            if (pivot == cplx(0.0)) {
                ok = false;
                break;
            }
            const cplx inv = inverse(pivot);
            prevU = t * a.up[c] * inv;
            f.u[c] = prevU;
            f.q[c] = inv;
            f.g[c] = i1 > 0 ? l * inv : cplx(0.0);
        }
    });
    return ok;
}

// Factors (1 + t A) along every line of the second axis, rows swept in turn.
bool factorSecondAxis(const AxisCoefficients& a, const cplx* extra, int n1, int n2, cplx t, LineFactors& f)
{
    const std::size_t cells = static_cast<std::size_t>(n1) * n2;
    f.q.resize(cells);
    f.g.resize(cells);
    f.u.resize(cells);
    const int blocks = (n1 + kColumnBlock - 1) / kColumnBlock;
    std::atomic<bool> ok{true};
    plat::ParallelFor(threadsFor(n1 * n2), blocks, [&](int b) {
        const int first = b * kColumnBlock, last = std::min(n1, first + kColumnBlock);
        for (int i2 = 0; i2 < n2; ++i2) {
            const int row = i2 * n1;
            for (int i1 = first; i1 < last; ++i1) {
                const int c = row + i1;
                const cplx l = t * a.lo[c];
                const cplx prevU = i2 > 0 ? f.u[c - n1] : cplx(0.0);
                const cplx pivot = 1.0 + t * (extra ? a.di[c] + extra[c] : a.di[c]) - l * prevU;
                if (pivot == cplx(0.0)) {
                    ok = false;
                    f.u[c] = 0.0;
                    continue;
                }
                const cplx inv = inverse(pivot);
                f.u[c] = t * a.up[c] * inv;
                f.q[c] = inv;
                f.g[c] = i2 > 0 ? l * inv : cplx(0.0);
            }
        }
    });
    return ok;
}

// Solves (1 + t A) y = b in place along every line of the first axis.
void solveFirstAxis(const LineFactors& f, int n1, int n2, cplx* y)
{
    const int blocks = (n2 + kLineBlock - 1) / kLineBlock;
    plat::ParallelFor(threadsFor(n1 * n2), blocks, [&](int b) {
        const int first = b * kLineBlock, last = std::min(n2, first + kLineBlock);
        for (int i2 = first; i2 < last; ++i2) y[i2 * n1] *= f.q[i2 * n1];
        for (int i1 = 1; i1 < n1; ++i1)
            for (int i2 = first; i2 < last; ++i2) {
                const int c = i2 * n1 + i1;
                y[c] = f.q[c] * y[c] - f.g[c] * y[c - 1];
            }
        for (int i1 = n1 - 2; i1 >= 0; --i1)
            for (int i2 = first; i2 < last; ++i2) {
                const int c = i2 * n1 + i1;
                y[c] -= f.u[c] * y[c + 1];
            }
    });
}

// The same along the second axis: rows swept in turn, each thread a block of columns.
// The right side is read from 'in' (which may be y itself).
void solveSecondAxis(const LineFactors& f, int n1, int n2, const cplx* in, cplx* y)
{
    const int blocks = (n1 + kColumnBlock - 1) / kColumnBlock;
    plat::ParallelFor(threadsFor(n1 * n2), blocks, [&](int b) {
        const int first = b * kColumnBlock, last = std::min(n1, first + kColumnBlock);
        for (int i1 = first; i1 < last; ++i1) y[i1] = in[i1] * f.q[i1];
        for (int i2 = 1; i2 < n2; ++i2) {
            const int row = i2 * n1;
            for (int i1 = first; i1 < last; ++i1) {
                const int c = row + i1;
                y[c] = f.q[c] * in[c] - f.g[c] * y[c - n1];
            }
        }
        for (int i2 = n2 - 2; i2 >= 0; --i2) {
            const int row = i2 * n1;
            for (int i1 = first; i1 < last; ++i1) y[row + i1] -= f.u[row + i1] * y[row + i1 + n1];
        }
    });
}

constexpr int kSumBlock = 4096;

// Directions of the minimal-residual iteration of a shifted solve, and how many of
// the latest images each new image is made orthogonal to. A solve to 1e-8 takes 8 to
// 9 cycles after its starts (the straight rib at 2.5 um steps: 8 on 100 x 100 to
// 400 x 400); with 8 directions it fell to BiCGSTAB for the last digits, whose
// iterations cost two cycles each and whose restart discards the directions' Krylov
// space: 10 to 11 cycles' worth a step, and a tenth more time on both grids.
constexpr int kDirections = 12;
constexpr int kWindow = 1;

// Slice-sized vectors of the step kept by the calling thread, by role: allocating
// them afresh costs the page faults of megabytes on every step and every solve.
// Take a reference before a parallel region (there the workers see their own).
std::vector<cplx>& keptVector(int role)
{
    constexpr int kRoles = 32;
    static_assert(16 + kDirections + kWindow < kRoles, "the minimal-residual images' roles fit");
    thread_local std::vector<cplx> kept[kRoles];
    return kept[role];
}

// factor * (the stencils of one component) as triplets, rows and columns from 'offset'.
void appendStencil(const ComponentOperator& part, int n1, int n2, int offset, double factor,
                   std::vector<Eigen::Triplet<cplx>>& t)
{
    for (int i2 = 0; i2 < n2; ++i2)
        for (int i1 = 0; i1 < n1; ++i1) {
            const int c = i2 * n1 + i1, row = offset + c;
            t.emplace_back(row, row, factor * (part.axis1.di[c] + part.axis2.di[c]));
            if (i1 > 0) t.emplace_back(row, row - 1, factor * part.axis1.lo[c]);
            if (i1 + 1 < n1) t.emplace_back(row, row + 1, factor * part.axis1.up[c]);
            if (i2 > 0) t.emplace_back(row, row - n1, factor * part.axis2.lo[c]);
            if (i2 + 1 < n2) t.emplace_back(row, row + n1, factor * part.axis2.up[c]);
        }
}

}  // namespace

bool makeSlice(int n1, int ld, int n2, double lambda, const double* d1, const cplx* p1, const double* d2,
               const cplx* p2, const cplx* index, const double* conformal, Slice& out)
{
    if (n1 <= 0 || n2 <= 0 || ld < n1 || !d1 || !d2 || !index) return false;
    if (!positiveFinite(lambda)) return false;
    out = Slice{};
    out.n1 = n1;
    out.n2 = n2;
    out.k0 = 2.0 * kPi / lambda;
    out.h1.assign(d1, d1 + n1);
    out.h2.assign(d2, d2 + n2);
    for (double h : out.h1)
        if (!positiveFinite(h)) return false;
    for (double h : out.h2)
        if (!positiveFinite(h)) return false;
    out.s1 = stretchFactors(n1, d1, p1);
    out.s2 = stretchFactors(n2, d2, p2);
    out.w1.resize(n1);
    out.w2.resize(n2);
    for (int i = 0; i < n1; ++i) out.w1[i] = out.h1[i] * out.s1[i];
    for (int i = 0; i < n2; ++i) out.w2[i] = out.h2[i] * out.s2[i];
    for (cplx w : out.w1)
        if (!finite(w) || w.real() <= 0.0) return false;
    for (cplx w : out.w2)
        if (!finite(w) || w.real() <= 0.0) return false;
    out.eps.resize(static_cast<std::size_t>(n1) * n2);
    for (int i2 = 0; i2 < n2; ++i2) {
        for (int i1 = 0; i1 < n1; ++i1) {
            const cplx n = index[static_cast<std::size_t>(i2) * ld + i1];
            const double c = conformal ? conformal[i1] : 1.0;
            const cplx e = n * n * (c * c);
            if (!finite(e) || e == cplx(0.0)) return false;
            out.eps[static_cast<std::size_t>(i2) * n1 + i1] = e;
        }
    }
    if (conformal && std::any_of(conformal, conformal + n1, [](double c) { return c != 1.0; })) {
        out.weight2.resize(n1);
        for (int i1 = 0; i1 < n1; ++i1) out.weight2[i1] = conformal[i1] * conformal[i1];
        out.fluxEps.resize(out.eps.size());
        for (int i2 = 0; i2 < n2; ++i2)
            for (int i1 = 0; i1 < n1; ++i1) {
                const cplx n = index[static_cast<std::size_t>(i2) * ld + i1];
                out.fluxEps[static_cast<std::size_t>(i2) * n1 + i1] = n * n;
            }
    }
    return true;
}

bool crossSectionOf(const Slice& s, fd2d::CrossSection& g)
{
    if (!fd2d::makeCrossSection(s.n1, s.n2, 2.0 * kPi / s.k0, s.h1.data(), s.h2.data(), s.eps.data(), s.s1.data(),
                                s.s2.data(), false, g))
        return false;
    g.fluxEps = s.fluxEps;
    g.rowWeight = s.weight2;
    return true;
}

ComponentOperator componentOperator(const Slice& s, int code, double nref)
{
    const double scale = 1.0 / (s.k0 * nref * s.k0 * nref);
    const ComponentForms f = formsOf(code);
    ComponentOperator op;
    fillAxis(s, true, f.axis1, scale, nref, op.axis1);
    fillAxis(s, false, f.axis2, scale, nref, op.axis2);
    return op;
}

bool StepOperator::semiVector(const Slice& s, int code, double nref, StepOperator& out)
{
    if (code < 1 || code > 4 || !positiveFinite(nref)) return false;
    out = StepOperator{};
    out.n1_ = s.n1;
    out.n2_ = s.n2;
    out.cells_ = s.cells();
    out.components_ = 1;
    out.parts_.push_back(componentOperator(s, code, nref));
    out.slice_ = s;
    out.codes_ = {code};
    out.nref_ = nref;
    const ComponentOperator& part = out.parts_[0];
    out.diagonal_.resize(part.axis1.di.size());
    for (std::size_t c = 0; c < out.diagonal_.size(); ++c) out.diagonal_[c] = part.axis1.di[c] + part.axis2.di[c];
    // The plain-form axis (its face fluxes do not involve eps): lo and up of one line.
    out.plainFirstAxis_ = formsOf(code).axis1 == Form::Plain;
    out.general_ = !out.plainFirstAxis_ && !s.weight2.empty();
    if (out.general_) {
        out.diagonal_.clear();
        return true;
    }
    const AxisCoefficients& plain = out.plainFirstAxis_ ? part.axis1 : part.axis2;
    const int length = out.plainFirstAxis_ ? s.n1 : s.n2, stride = out.plainFirstAxis_ ? 1 : s.n1;
    out.plainLo_.resize(length);
    out.plainUp_.resize(length);
    for (int k = 0; k < length; ++k) {
        out.plainLo_[k] = plain.lo[static_cast<std::size_t>(k) * stride];
        out.plainUp_[k] = plain.up[static_cast<std::size_t>(k) * stride];
    }
    return true;
}

bool StepOperator::fullVector(const Slice& s, int pair, double nref, StepOperator& out)
{
    if ((pair != 1 && pair != 2) || !positiveFinite(nref)) return false;
    out = StepOperator{};
    out.n1_ = s.n1;
    out.n2_ = s.n2;
    out.cells_ = s.cells();
    out.components_ = 2;
    // First component the y one (Ey or Hy), second the x one (Ex or Hx).
    out.parts_.push_back(componentOperator(s, pair == 1 ? 1 : 3, nref));
    out.parts_.push_back(componentOperator(s, pair == 1 ? 2 : 4, nref));
    out.slice_ = s;
    out.codes_ = {pair == 1 ? 1 : 3, pair == 1 ? 2 : 4};
    out.nref_ = nref;

    fd2d::CrossSection g;
    if (!crossSectionOf(s, g)) return false;
    // The transverse-H operator of the mode kernels on (Hx, Hy); without a mirror plane
    // the parity argument is not read.
    const fd2d::SparseMatrixC a = fd2d::fullVectorOperator(g, fd2d::Parity::Odd);
    const int n = s.cells();
    const double scale = 1.0 / (s.k0 * nref * s.k0 * nref);
    std::vector<Eigen::Triplet<cplx>> t;
    t.reserve(static_cast<std::size_t>(a.nonZeros()) + 10u * n);
    std::vector<cplx> area(n);
    for (int i2 = 0; i2 < s.n2; ++i2)
        for (int i1 = 0; i1 < s.n1; ++i1) area[i2 * s.n1 + i1] = s.w1[i1] * s.w2[i2];
    for (int k = 0; k < a.outerSize(); ++k) {
        for (fd2d::SparseMatrixC::InnerIterator it(a, k); it; ++it) {
            const int br = static_cast<int>(it.row()) / n, bc = static_cast<int>(it.col()) / n;
            const int i = static_cast<int>(it.row()) % n, j = static_cast<int>(it.col()) % n;
            if (pair == 2) {
                // (Hx, Hy) -> (Hy, Hx)
                t.emplace_back((1 - br) * n + i, (1 - bc) * n + j, scale * it.value());
            } else {
                // The transverse-E operator is the dual of the transverse-H one under the
                // reciprocity pairing sum area (Ex Hy - Ey Hx): A_E = W^-1 J A_H^T J^T W
                // (W the stretched cell areas). Its diagonal blocks are the E forms (the
                // weighted transposes of the H forms), so the E modes have exactly the
                // propagation constants of the H modes. In the order (Ey, Ex) the entry
                // (br, i; bc, j) of A_H lands at (bc, j; br, i), negated off the diagonal blocks.
                const double sign = br == bc ? 1.0 : -1.0;
                t.emplace_back(bc * n + j, br * n + i, sign * scale * it.value() * area[i] / area[j]);
            }
        }
    }
    for (int c = 0; c < 2 * n; ++c) t.emplace_back(c, c, -1.0);  // - nref^2 k0^2 / K^2
    // Minus the line stencils: what remains is the coupling of the pair.
    for (int p = 0; p < 2; ++p) appendStencil(out.parts_[p], s.n1, s.n2, p * n, -1.0, t);
    out.coupling_.resize(2 * n, 2 * n);
    out.coupling_.setFromTriplets(t.begin(), t.end());
    out.coupling_.prune(cplx(1.0), 1e-13);
    return true;
}

fd2d::SparseMatrixC StepOperator::matrix() const
{
    std::vector<Eigen::Triplet<cplx>> t;
    for (int p = 0; p < components_; ++p) appendStencil(parts_[p], n1_, n2_, p * cells_, 1.0, t);
    fd2d::SparseMatrixC x(size(), size());
    x.setFromTriplets(t.begin(), t.end());
    if (components_ == 2) x += coupling_;
    return x;
}

namespace {

// y = X x for one component, both axes in one pass over the slice (the operator is
// read once; the sums are those of the two axis products in turn). With 'shifted',
// y = x + f X x.
void applyComponent(const ComponentOperator& part, int n1, int n2, const cplx* x, cplx* y, bool shifted, cplx f)
{
    const AxisCoefficients& a1 = part.axis1;
    const AxisCoefficients& a2 = part.axis2;
    plat::ParallelFor(threadsFor(n1 * n2), n2, [&](int i2) {
        const int row = i2 * n1;
        for (int i1 = 0; i1 < n1; ++i1) {
            const int c = row + i1;
            const cplx v = stencil(a1, x, c, 1, i1 > 0, i1 + 1 < n1) + stencil(a2, x, c, n1, i2 > 0, i2 + 1 < n2);
            y[c] = shifted ? x[c] + multiply(f, v) : v;
        }
    });
}

// Rows of a semi-vector product per block of its sums: fixed, so that the sums are
// added in the same order whatever the thread count.
constexpr int kSumRows = 4;

inline cplx widened(std::complex<float> v) { return {v.real(), v.imag()}; }

// The sums a minimal-residual direction needs of its image y, taken in the product's
// own pass (the image is then read once instead of twice): conj(window_i) . y for
// i < count, |y|^2 and conj(y) . residual, in out[0 .. count + 1].
struct ImageSums {
    const cplx* const* window = nullptr;
    int count = 0;
    const cplx* residual = nullptr;
    cplx* out = nullptr;
};

// Sums over the reals of complex arrays, eight running sums in a fixed order (two
// groups of four lanes, GCC vector types: AVX2 registers in the AVX2 build, pairs of
// SSE2 registers otherwise): the additions do not wait on each other, and every lane
// adds the same terms in the same order on either build, so the bits are the same.
typedef double Lanes __attribute__((vector_size(32)));
typedef long long LaneIndex __attribute__((vector_size(32)));

// (Macros rather than functions: a function taking or returning a vector type has a
// different calling convention in the AVX2 build.)
#define ZORIV_LOAD_LANES(v, p) __builtin_memcpy(&(v), (p), sizeof(v))
#define ZORIV_SUM_LANES(a, b) ((((a)[0] + (a)[1]) + ((a)[2] + (a)[3])) + (((b)[0] + (b)[1]) + ((b)[2] + (b)[3])))

// sum conj(a) b over n / 2 complex values (n reals): re = sum a_j b_j over all reals,
// im = sum over pairs of a_re b_im - a_im b_re.
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) cplx laneDot(const double* __restrict a, const double* __restrict b, int n)
{
    const LaneIndex swap = {1, 0, 3, 2};
    const Lanes sign = {1.0, -1.0, 1.0, -1.0};
    Lanes re0 = {}, re1 = {}, im0 = {}, im1 = {};
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        Lanes a0, a1, b0, b1;
        ZORIV_LOAD_LANES(a0, a + j);
        ZORIV_LOAD_LANES(a1, a + j + 4);
        ZORIV_LOAD_LANES(b0, b + j);
        ZORIV_LOAD_LANES(b1, b + j + 4);
        re0 += a0 * b0;
        re1 += a1 * b1;
        im0 += (a0 * __builtin_shuffle(b0, swap)) * sign;
        im1 += (a1 * __builtin_shuffle(b1, swap)) * sign;
    }
    for (; j < n; j += 2) {
        re0[0] += a[j] * b[j];
        re0[1] += a[j + 1] * b[j + 1];
        im0[0] += a[j] * b[j + 1];
        im0[1] += (a[j + 1] * b[j]) * -1.0;
    }
    return {ZORIV_SUM_LANES(re0, re1), ZORIV_SUM_LANES(im0, im1)};
}

// sum of squares of n reals.
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) double laneNorm(const double* __restrict a, int n)
{
    Lanes s0 = {}, s1 = {};
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        Lanes a0, a1;
        ZORIV_LOAD_LANES(a0, a + j);
        ZORIV_LOAD_LANES(a1, a + j + 4);
        s0 += a0 * a0;
        s1 += a1 * a1;
    }
    for (; j < n; ++j) s0[0] += a[j] * a[j];
    return ZORIV_SUM_LANES(s0, s1);
}

inline const double* reals(const cplx* z) { return reinterpret_cast<const double*>(z); }

// The sums of ImageSums over cells [first, last), added to 'acc' (count + 2 terms).
void addImageSums(const ImageSums& sums, const cplx* y, int first, int last, cplx* acc)
{
    const int n = 2 * (last - first);
    const double* yr = reals(y + first);
    for (int i = 0; i < sums.count; ++i) acc[i] += laneDot(reals(sums.window[i] + first), yr, n);
    acc[sums.count] += laneNorm(yr, n);
    acc[sums.count + 1] += laneDot(yr, reals(sums.residual + first), n);
}

// The sums conj(a_m) . b_m for several pairs of vectors, in fixed blocks added in
// block order (the same bits whatever the thread count).
void blockDots(int n, int count, const cplx* const* a, const cplx* const* b, cplx* out)
{
    const int blocks = (n + kSumBlock - 1) / kSumBlock;
    std::vector<cplx> partial(static_cast<std::size_t>(blocks) * count);
    plat::ParallelFor(threadsFor(n, count * kPassNanosPerCell), blocks, [&](int k) {
        const int first = k * kSumBlock, last = std::min(n, first + kSumBlock);
        for (int m = 0; m < count; ++m)
            partial[static_cast<std::size_t>(k) * count + m] =
                laneDot(reals(a[m] + first), reals(b[m] + first), 2 * (last - first));
    });
    for (int m = 0; m < count; ++m) {
        cplx sum = 0.0;
        for (int k = 0; k < blocks; ++k) sum += partial[static_cast<std::size_t>(k) * count + m];
        out[m] = sum;
    }
}

// The sums of ImageSums in a pass of their own, for an image y made before.
void imageSums(int n, const cplx* const* window, int count, const cplx* y, const cplx* residual, cplx* out)
{
    const cplx* left[kWindow + 2];
    const cplx* right[kWindow + 2];
    for (int i = 0; i < count; ++i) {
        left[i] = window[i];
        right[i] = y;
    }
    left[count] = right[count] = left[count + 1] = y;
    right[count + 1] = residual;
    blockDots(n, count + 2, left, right, out);
}

// The coefficients of one row of a semi-vector product: the summed diagonal, the
// neighbours along the row (lo1, up1) and across it (lo2, up2). The plain-form axis
// has one value per position along it: along the row (lo1, up1 indexed by the
// position) when it is the first axis, else one value for the whole row (lo2, up2[0]).
struct SemiVectorRow {
    const cplx *di, *lo1, *up1, *lo2, *up2;
};

// The real and imaginary parts of complex arrays, read as the pairs of reals they are
// (the compiler's vector lanes do not take the parts of a std::complex element).
template <typename T>
inline const T* parts(const std::complex<T>* z)
{
    return reinterpret_cast<const T*>(z);
}

// re + i im += a b, a at a[2j], a[2j + 1]
inline void addProduct(const double* a, int j, double bRe, double bIm, double& re, double& im)
{
    re += a[2 * j] * bRe - a[2 * j + 1] * bIm;
    im += a[2 * j] * bIm + a[2 * j + 1] * bRe;
}

// Cell i1 of one row: y = x + f (di x + lo1 x[-1] + up1 x[+1] + lo2 x[-n1] + up2 x[+n1])
// (with keep = 0 and f = 1: y = X x); the neighbours along the row where kLeft /
// kRight, across it where kLow / kHigh.
template <typename Real, bool kPlainFirst, bool kLow, bool kHigh, bool kLeft, bool kRight>
inline void semiVectorCell(const SemiVectorRow& k, const double* across, int i1, int n1, const Real* __restrict x,
                           double* __restrict y, double fRe, double fIm, double keep)
{
    const double* di = parts(k.di);
    const double* lo1 = parts(k.lo1);
    const double* up1 = parts(k.up1);
    const double* lo2 = parts(k.lo2);
    const double* up2 = parts(k.up2);
    auto xRe = [&](int j) { return static_cast<double>(x[2 * j]); };
    auto xIm = [&](int j) { return static_cast<double>(x[2 * j + 1]); };
    double re = 0.0, im = 0.0;
    addProduct(di, i1, xRe(i1), xIm(i1), re, im);
    if constexpr (kLeft) addProduct(lo1, i1, xRe(i1 - 1), xIm(i1 - 1), re, im);
    if constexpr (kRight) addProduct(up1, i1, xRe(i1 + 1), xIm(i1 + 1), re, im);
    if constexpr (kLow) {
        if constexpr (kPlainFirst)
            addProduct(lo2, i1, xRe(i1 - n1), xIm(i1 - n1), re, im);
        else
            addProduct(across, 0, xRe(i1 - n1), xIm(i1 - n1), re, im);
    }
    if constexpr (kHigh) {
        if constexpr (kPlainFirst)
            addProduct(up2, i1, xRe(i1 + n1), xIm(i1 + n1), re, im);
        else
            addProduct(across, 1, xRe(i1 + n1), xIm(i1 + n1), re, im);
    }
    y[2 * i1] = keep * xRe(i1) + (fRe * re - fIm * im);
    y[2 * i1 + 1] = keep * xIm(i1) + (fRe * im + fIm * re);
}

// One row of the product: its two end cells apart, so that the loop over the others
// has no tests and the compiler's vector lanes take it; built for AVX2 as well and
// picked at run time, the same operations without contraction, so the same bits.
template <typename Value, bool kPlainFirst, bool kLow, bool kHigh>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"), flatten)) void semiVectorRow(const SemiVectorRow& k, int n1,
                                                                         const Value* xv, cplx* yv, bool shifted,
                                                                         cplx f)
{
    using Real = typename Value::value_type;
    const Real* __restrict x = parts(xv);
    double* __restrict y = reinterpret_cast<double*>(yv);
    const double fRe = shifted ? f.real() : 1.0, fIm = shifted ? f.imag() : 0.0, keep = shifted ? 1.0 : 0.0;
    // The row's own neighbours across it (plain second axis), held in locals: read
    // through the pointers in the loop they might alias the row being written.
    double across[4] = {};
    if constexpr (!kPlainFirst) {
        if constexpr (kLow) across[0] = k.lo2[0].real(), across[1] = k.lo2[0].imag();
        if constexpr (kHigh) across[2] = k.up2[0].real(), across[3] = k.up2[0].imag();
    }
    if (n1 == 1) {
        semiVectorCell<Real, kPlainFirst, kLow, kHigh, false, false>(k, across, 0, n1, x, y, fRe, fIm, keep);
        return;
    }
    semiVectorCell<Real, kPlainFirst, kLow, kHigh, false, true>(k, across, 0, n1, x, y, fRe, fIm, keep);
#pragma omp simd
    for (int i1 = 1; i1 < n1 - 1; ++i1)
        semiVectorCell<Real, kPlainFirst, kLow, kHigh, true, true>(k, across, i1, n1, x, y, fRe, fIm, keep);
    semiVectorCell<Real, kPlainFirst, kLow, kHigh, true, false>(k, across, n1 - 1, n1, x, y, fRe, fIm, keep);
}

template <typename Value, bool kPlainFirst>
void semiVectorRow(const SemiVectorRow& k, int n1, bool low, bool high, const Value* x, cplx* y, bool shifted, cplx f)
{
    if (low && high)
        semiVectorRow<Value, kPlainFirst, true, true>(k, n1, x, y, shifted, f);
    else if (low)
        semiVectorRow<Value, kPlainFirst, true, false>(k, n1, x, y, shifted, f);
    else if (high)
        semiVectorRow<Value, kPlainFirst, false, true>(k, n1, x, y, shifted, f);
    else
        semiVectorRow<Value, kPlainFirst, false, false>(k, n1, x, y, shifted, f);
}

// The same for a semi-vector slice from its own coefficients (StepOperator): the
// summed diagonal, the plain axis's neighbours per position, the other axis's per cell.
// x may be in single precision (a multigrid direction): the product is taken in double.
// With 'sums', each row's sums are taken right after the row is made, while it is in
// the cache (blocks of kSumRows rows, added in block order).
template <typename Value>
void applySemiVector(const std::vector<cplx>& diagonal, const std::vector<cplx>& plainLo,
                     const std::vector<cplx>& plainUp, bool plainFirstAxis, const AxisCoefficients& other, int n1,
                     int n2, const Value* x, cplx* y, bool shifted, cplx f, const ImageSums* sums = nullptr)
{
    const int blocks = (n2 + kSumRows - 1) / kSumRows;
    const int terms = sums ? sums->count + 2 : 0;
    std::vector<cplx> partial(static_cast<std::size_t>(blocks) * terms);
    plat::ParallelFor(threadsFor(n1 * n2, kProductNanosPerCell), blocks, [&](int blk) {
        cplx acc[kWindow + 2] = {};
        for (int i2 = blk * kSumRows; i2 < std::min(n2, (blk + 1) * kSumRows); ++i2) {
            const std::size_t row = static_cast<std::size_t>(i2) * n1;
            SemiVectorRow k{diagonal.data() + row, nullptr, nullptr, nullptr, nullptr};
            if (plainFirstAxis) {
                k.lo1 = plainLo.data();
                k.up1 = plainUp.data();
                k.lo2 = other.lo.data() + row;
                k.up2 = other.up.data() + row;
            } else {
                k.lo1 = other.lo.data() + row;
                k.up1 = other.up.data() + row;
                k.lo2 = plainLo.data() + i2;
                k.up2 = plainUp.data() + i2;
            }
            const bool low = i2 > 0, high = i2 + 1 < n2;
            const Value* xr = x + row;
            cplx* yr = y + row;
            if (plainFirstAxis)
                semiVectorRow<Value, true>(k, n1, low, high, xr, yr, shifted, f);
            else
                semiVectorRow<Value, false>(k, n1, low, high, xr, yr, shifted, f);
            if (sums) addImageSums(*sums, y, static_cast<int>(row), static_cast<int>(row) + n1, acc);
        }
        for (int m = 0; m < terms; ++m) partial[static_cast<std::size_t>(blk) * terms + m] = acc[m];
    });
    for (int m = 0; m < terms; ++m) {
        cplx total = 0.0;
        for (int blk = 0; blk < blocks; ++blk) total += partial[static_cast<std::size_t>(blk) * terms + m];
        sums->out[m] = total;
    }
}

}  // namespace

void StepOperator::apply(const cplx* x, cplx* y) const
{
    if (components_ == 1 && !diagonal_.empty()) {
        applySemiVector(diagonal_, plainLo_, plainUp_, plainFirstAxis_,
                        plainFirstAxis_ ? parts_[0].axis2 : parts_[0].axis1, n1_, n2_, x, y, false, 0.0);
        return;
    }
    for (int p = 0; p < components_; ++p) {
        const std::size_t offset = static_cast<std::size_t>(p) * cells_;
        applyComponent(parts_[p], n1_, n2_, x + offset, y + offset, false, 0.0);
    }
    if (components_ == 2 && coupling_.nonZeros() > 0) {
        Eigen::Map<const fd2d::VectorC> xv(x, size());
        Eigen::Map<fd2d::VectorC> yv(y, size());
        yv += coupling_ * xv;
    }
}

void StepOperator::applyPlusScaled(cplx f, const cplx* x, cplx* y) const
{
    if (components_ == 1 && !general_) {
        applySemiVector(diagonal_, plainLo_, plainUp_, plainFirstAxis_,
                        plainFirstAxis_ ? parts_[0].axis2 : parts_[0].axis1, n1_, n2_, x, y, true, f);
        return;
    }
    apply(x, y);
    const int n = size();
    plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n, [&](int j) { y[j] = x[j] + f * y[j]; });
}

void StepOperator::applyPlusScaled(cplx f, const std::complex<float>* x, cplx* y, const cplx* const* window, int count,
                                   const cplx* residual, cplx* sums) const
{
    if (components_ == 1 && !general_) {
        const ImageSums wanted{window, count, residual, sums};
        applySemiVector(diagonal_, plainLo_, plainUp_, plainFirstAxis_,
                        plainFirstAxis_ ? parts_[0].axis2 : parts_[0].axis1, n1_, n2_, x, y, true, f, &wanted);
        return;
    }
    // A pair (its coupling is a double-precision sparse matrix) or a general
    // semi-vector slice: x is widened first.
    const int n = size();
    std::vector<cplx>& wide = keptVector(14);
    wide.resize(n);
    plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n, [&](int j) { wide[j] = widened(x[j]); });
    applyPlusScaled(f, wide.data(), y);
    imageSums(n, window, count, y, residual, sums);
}

const ShiftFactors& StepOperator::factors(int component, cplx t) const
{
    for (const ShiftFactors& f : factors_)
        if (f.component == component && f.t == t) return f;
    // A step meets one shift per Pade denominator; a few kept are enough.
    constexpr std::size_t kKept = 8;
    if (factors_.size() >= kKept) factors_.erase(factors_.begin());
    factors_.emplace_back();
    ShiftFactors& f = factors_.back();
    f.component = component;
    f.t = t;
    const ComponentOperator& part = parts_[component];
    f.usable = factorFirstAxis(part.axis1, nullptr, n1_, n2_, t, f.axis1) &&
               factorSecondAxis(part.axis2, nullptr, n1_, n2_, t, f.axis2);
    return f;
}

namespace {

// Turn of the cycle's t off the positive real axis (measured on 400 x 400, Pade (2, 2)
// and (3, 3), dz 1 and 4 um: 45 degrees 0.45-1.06 s a step, 60 degrees 0.34-0.74 s,
// 70 degrees 0.48-1.02 s; unturned 5-6.5 s; the line-solve preconditioner before 0.6-1.3 s).
constexpr double kCycleAngle = 60.0 * kPi / 180.0;

// The t of the cycle for 1 + t X. The cycle wants the damping of a large imaginary
// part: where t lies near the positive real axis (higher Pade denominators), 1 + t X
// vanishes inside X's spectrum (real and negative but for the PML) and a smoother
// and coarse grids meet an indefinite operator, as for the Helmholtz equation. There
// the cycle is made for t turned to kCycleAngle from the real axis, same modulus (a
// shifted-Laplacian preconditioner); the solve is still that of t.
cplx cycleShift(cplx t)
{
    const double angle = std::abs(std::arg(t));
    if (t.real() <= 0.0 || angle >= kCycleAngle) return t;
    return std::polar(std::abs(t), t.imag() < 0.0 ? -kCycleAngle : kCycleAngle);
}

}  // namespace

const Multigrid& StepOperator::multigrid(int component, cplx t) const
{
    for (const auto& m : multigrids_)
        if (m->component() == component && m->shift() == t) return *m;
    // A step meets one shift per Pade denominator; a few kept are enough.
    constexpr std::size_t kKept = 8;
    if (multigrids_.size() >= kKept) multigrids_.erase(multigrids_.begin());
    multigrids_.push_back(
        std::make_shared<const Multigrid>(slice_, parts_[component], codes_[component], nref_, t, component));
    return *multigrids_.back();
}

template <typename Value>
bool StepOperator::multigridSolve(cplx shift, const cplx* b, Value* y) const
{
    const cplx t = cycleShift(-inverse(shift));
    for (int p = 0; p < components_; ++p) {
        const Multigrid& m = multigrid(p, t);
        if (!m.usable()) return false;
        const std::size_t offset = static_cast<std::size_t>(p) * cells_;
        m.cycle(b + offset, y + offset);
    }
    return true;
}

template bool StepOperator::multigridSolve(cplx, const cplx*, cplx*) const;

template bool StepOperator::multigridSolve(cplx, const cplx*, std::complex<float>*) const;

cplx dotConj(const cplx* a, const cplx* b, int n)
{
    cplx sum;
    blockDots(n, 1, &a, &b, &sum);
    return sum;
}

double norm2(const cplx* a, int n) { return std::sqrt(dotConj(a, a, n).real()); }

namespace {

// y = (1 - X/s) x
void applyShifted(const StepOperator& op, cplx shift, const cplx* x, cplx* y)
{
    op.applyPlusScaled(-inverse(shift), x, y);
}

bool allFinite(const cplx* v, int n)
{
    for (int c = 0; c < n; ++c)
        if (!finite(v[c])) return false;
    return true;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Two sums taken in one pass.
struct SumPair {
    cplx first, second;
    SumPair& operator+=(const SumPair& o)
    {
        first += o.first;
        second += o.second;
        return *this;
    }
};

// The sum of term(j) over j < n in fixed blocks, added in block order: the same bits
// whatever the thread count. 'term' may also write element j.
template <typename T, typename Term>
T blockSum(int n, Term term)
{
    const int blocks = (n + kSumBlock - 1) / kSumBlock;
    std::vector<T> partial(static_cast<std::size_t>(blocks));
    plat::ParallelFor(threadsFor(n, kPassNanosPerCell), blocks, [&](int k) {
        T sum{};
        const int last = std::min(n, (k + 1) * kSumBlock);
        for (int j = k * kSumBlock; j < last; ++j) sum += term(j);
        partial[k] = sum;
    });
    T sum{};
    for (const T& v : partial) sum += v;
    return sum;
}

// BiCGSTAB for A y = b, right-preconditioned with M (M^-1 applied by 'precondition',
// which may fail). y holds the start on entry, 'startResidual' (may be null) its
// residual b - A y when the caller has it. Returns the relative residual reached.
template <typename ApplyA, typename Precondition>
double bicgstab(int n, ApplyA applyA, Precondition precondition, const cplx* b, cplx* y, double tolerance,
                int maxIterations, const cplx* startResidual = nullptr)
{
    const double bNorm = norm2(b, n);
    if (bNorm == 0.0) {
        std::fill(y, y + n, cplx(0.0));
        return 0.0;
    }
    // Kept per calling thread: fresh vectors of this size cost page faults on every
    // solve. (Bound to references here: inside a parallel region the name of a
    // thread_local would be the worker's own, empty, vector.)
    std::vector<cplx>& r = keptVector(0);
    std::vector<cplx>& rHat = keptVector(1);
    std::vector<cplx>& p = keptVector(2);
    std::vector<cplx>& v = keptVector(3);
    std::vector<cplx>& s = keptVector(4);
    std::vector<cplx>& t = keptVector(5);
    std::vector<cplx>& pHat = keptVector(6);
    std::vector<cplx>& sHat = keptVector(7);
    r.resize(n);
    if (startResidual) {
        std::copy(startResidual, startResidual + n, r.begin());
    } else {
        applyA(y, r.data());
        plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n, [&](int j) { r[j] = b[j] - r[j]; });
    }
    // The sums each pass needs are taken in the same pass (fixed blocks: the same
    // whatever the thread count): the solve is bound by memory traffic.
    const double rr = blockSum<double>(n, [&](int j) { return std::norm(r[j]); });
    double res = std::sqrt(rr) / bNorm;
    rHat.assign(r.begin(), r.end());
    s.resize(n);
    t.resize(n);
    pHat.resize(n);
    sHat.resize(n);
    p.resize(n);
    v.resize(n);
    cplx rho = 1.0, alpha = 1.0, omega = 1.0;
    cplx rhoNew = rr;  // conj(rHat) r, rHat being r
    for (int it = 0; it < maxIterations && res > tolerance; ++it) {
        if (std::abs(rhoNew) == 0.0 || std::abs(omega) == 0.0) break;
        const cplx beta = (rhoNew / rho) * (alpha / omega);
        rho = rhoNew;
        if (it == 0) {
            std::copy(r.begin(), r.end(), p.begin());
        } else {
            plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n,
                              [&](int j) { p[j] = r[j] + beta * (p[j] - omega * v[j]); });
        }
        if (!precondition(p.data(), pHat.data())) return kInfinity;
        applyA(pHat.data(), v.data());
        const cplx rv = dotConj(rHat.data(), v.data(), n);
        if (std::abs(rv) == 0.0) break;
        alpha = rho / rv;
        const double sNorm = std::sqrt(blockSum<double>(n,
                                                        [&](int j) {
                                                            s[j] = r[j] - alpha * v[j];
                                                            return std::norm(s[j]);
                                                        })) /
                             bNorm;
        if (sNorm <= tolerance) {
            plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n, [&](int j) { y[j] += alpha * pHat[j]; });
            res = sNorm;
            break;
        }
        if (!precondition(s.data(), sHat.data())) return kInfinity;
        applyA(sHat.data(), t.data());
        const SumPair tSums = blockSum<SumPair>(n, [&](int j) {
            return SumPair{std::norm(t[j]), std::conj(t[j]) * s[j]};
        });
        const double tt = tSums.first.real();
        if (!(tt > 0.0)) break;
        omega = tSums.second / tt;
        const SumPair rSums = blockSum<SumPair>(n, [&](int j) {
            y[j] += alpha * pHat[j] + omega * sHat[j];
            r[j] = s[j] - omega * t[j];
            return SumPair{std::norm(r[j]), std::conj(rHat[j]) * r[j]};
        });
        res = std::sqrt(rSums.first.real()) / bNorm;
        rhoNew = rSums.second;
    }
    return res;
}

// Solves of the wide-angle factors in the ADI kernels.
constexpr double kAdiWideAngleTolerance = 1e-6;
constexpr int kAdiWideAngleIterations = 50;

}  // namespace

namespace {

// The least reduction a direction must bring for the next one to be taken.
constexpr double kStall = 0.5;

// A start direction of the minimal-residual iteration: a field and its image under
// the operator (null: made here).
struct StartDirection {
    const cplx* field = nullptr;
    const cplx* image = nullptr;
};
constexpr int kStarts = 2;
// A start whose image the earlier ones hold to this (its squared norm after it is made
// orthogonal to them, relative to before) adds nothing but rounding: the previous start
// of a march that carries a mode alone is the same field up to a phase.
constexpr double kIndependentStart = 1e-12;

// The single-precision directions of the minimal-residual iteration, kept per
// calling thread as keptVector's are.
std::vector<std::complex<float>>& keptDirection(int k)
{
    thread_local std::vector<std::complex<float>> kept[kDirections];
    return kept[k];
}

// One image's update in a minimal-residual step: w = (raw - d earlier) / nu, stored
// in 'image', and r = residual - alpha w.
struct ImageUpdate {
    const cplx* raw;
    const cplx* earlier;  // the window's image, or null
    cplx d;
    double invNu;
    cplx alpha;
    const cplx* residual;
    cplx* image;
    cplx* r;
};

// The update over cells [first, last): each cell alone, so the compiler's vector
// lanes take it (same bits either way, no contraction). It may run in place (raw the
// image itself, the residual r itself): a cell reads and writes only its own values,
// which is what the simd loop asserts, so the pointers carry no restrict.
template <bool kEarlier>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) void updateImage(const ImageUpdate& u, int first, int last)
{
    const double* raw = reals(u.raw);
    const double* earlier = kEarlier ? reals(u.earlier) : nullptr;
    const double* residual = reals(u.residual);
    double* image = reinterpret_cast<double*>(u.image);
    double* r = reinterpret_cast<double*>(u.r);
    const double dRe = u.d.real(), dIm = u.d.imag(), aRe = u.alpha.real(), aIm = u.alpha.imag(), s = u.invNu;
#pragma omp simd
    for (int j = first; j < last; ++j) {
        double vRe = raw[2 * j], vIm = raw[2 * j + 1];
        if constexpr (kEarlier) {
            const double eRe = earlier[2 * j], eIm = earlier[2 * j + 1];
            vRe -= dRe * eRe - dIm * eIm;
            vIm -= dRe * eIm + dIm * eRe;
        }
        vRe *= s;
        vIm *= s;
        image[2 * j] = vRe;
        image[2 * j + 1] = vIm;
        r[2 * j] = residual[2 * j] - (aRe * vRe - aIm * vIm);
        r[2 * j + 1] = residual[2 * j + 1] - (aRe * vIm + aIm * vRe);
    }
}

// The two starts of a solve taken together (StartPair).
struct StartPair {
    double nu0 = 0.0, nu1 = 0.0;  // the images' norms after each is made orthogonal to the one before
    cplx d;                       // (w0, a1)
    cplx alpha0, alpha1;          // the residual's components along w0 and w1
    double res = 0.0;             // the residual left, relative to b
};

// r = b - alpha0 a0 / nu0 - alpha1 w1 and w1 = (a1 - d a0 / nu0) / nu1 over cells
// [first, last), the square of |r| returned.
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) double updateFromStarts(const StartPair& p, const cplx* a0v,
                                                                     const cplx* a1v, const cplx* bv, cplx* w1v,
                                                                     cplx* rv, int first, int last)
{
    const double* __restrict a0 = reals(a0v);
    const double* __restrict a1 = reals(a1v);
    const double* __restrict b = reals(bv);
    double* __restrict w1 = reinterpret_cast<double*>(w1v);
    double* __restrict r = reinterpret_cast<double*>(rv);
    const cplx e = p.d / p.nu0, f = p.alpha0 / p.nu0;
    const double eRe = e.real(), eIm = e.imag(), fRe = f.real(), fIm = f.imag();
    const double aRe = p.alpha1.real(), aIm = p.alpha1.imag(), s = 1.0 / p.nu1;
#pragma omp simd
    for (int j = first; j < last; ++j) {
        const double xRe = a0[2 * j], xIm = a0[2 * j + 1];
        const double vRe = (a1[2 * j] - (eRe * xRe - eIm * xIm)) * s;
        const double vIm = (a1[2 * j + 1] - (eRe * xIm + eIm * xRe)) * s;
        w1[2 * j] = vRe;
        w1[2 * j + 1] = vIm;
        r[2 * j] = b[2 * j] - (fRe * xRe - fIm * xIm) - (aRe * vRe - aIm * vIm);
        r[2 * j + 1] = b[2 * j + 1] - (fRe * xIm + fIm * xRe) - (aRe * vIm + aIm * vRe);
    }
    return laneNorm(r + 2 * first, 2 * (last - first));
}

// The first two directions of a solve when both are starts with their images a0, a1:
// their sums in one pass, the residual r and the second image made orthogonal to the
// first (w1, which the next direction is made orthogonal to) in another. Taken one by
// one, the images and the residual are read twice each and the first image is written,
// which no later direction needs. False (nothing written) when an image adds nothing
// to the other: the caller then takes them one by one.
bool takeStartPair(int n, const cplx* a0, const cplx* a1, const cplx* b, double bNorm, cplx* w1, cplx* r, StartPair& p)
{
    const cplx* left[5] = {a0, a0, a1, a0, a1};
    const cplx* right[5] = {a0, a1, a1, b, b};
    cplx sums[5];
    blockDots(n, 5, left, right, sums);
    const double g00 = sums[0].real(), g11 = sums[2].real();
    if (!(g00 > 0.0)) return false;
    p.nu0 = std::sqrt(g00);
    p.d = sums[1] / p.nu0;
    const double nu1Squared = g11 - std::norm(p.d);
    if (!(nu1Squared > kIndependentStart * g11)) return false;
    p.nu1 = std::sqrt(nu1Squared);
    p.alpha0 = sums[3] / p.nu0;
    p.alpha1 = (sums[4] - std::conj(p.d) * p.alpha0) / p.nu1;
    const int blocks = (n + kSumBlock - 1) / kSumBlock;
    std::vector<double> partial(static_cast<std::size_t>(blocks));
    plat::ParallelFor(threadsFor(n, kPassNanosPerCell), blocks, [&](int blk) {
        const int first = blk * kSumBlock, last = std::min(n, first + kSumBlock);
        partial[blk] = updateFromStarts(p, a0, a1, b, w1, r, first, last);
    });
    double rr = 0.0;
    for (double v : partial) rr += v;
    p.res = std::sqrt(rr) / bNorm;
    return true;
}

// y = g guess + sum_k c_k z_k over cells [first, last) (guess may be null).
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) void combineDirections(const cplx* const* starts, const cplx* weights,
                                                                    int startCount, const std::complex<float>* const* z,
                                                                    const cplx* c, int count, cplx* yv, int first,
                                                                    int last)
{
    double* __restrict y = reinterpret_cast<double*>(yv);
#pragma omp simd
    for (int j = first; j < last; ++j) {
        y[2 * j] = 0.0;
        y[2 * j + 1] = 0.0;
    }
    for (int k = 0; k < startCount; ++k) {
        const double* __restrict start = reals(starts[k]);
        const double gRe = weights[k].real(), gIm = weights[k].imag();
#pragma omp simd
        for (int j = first; j < last; ++j) {
            y[2 * j] += gRe * start[2 * j] - gIm * start[2 * j + 1];
            y[2 * j + 1] += gRe * start[2 * j + 1] + gIm * start[2 * j];
        }
    }
    for (int k = 0; k < count; ++k) {
        const float* __restrict zk = reinterpret_cast<const float*>(z[k]);
        const double cRe = c[k].real(), cIm = c[k].imag();
#pragma omp simd
        for (int j = first; j < last; ++j) {
            const double zRe = zk[2 * j], zIm = zk[2 * j + 1];
            y[2 * j] += cRe * zRe - cIm * zIm;
            y[2 * j + 1] += cRe * zIm + cIm * zRe;
        }
    }
}

// Minimal-residual iteration (truncated GCR) for A y = b, right-preconditioned with
// M: each direction is z = M^-1 r (the first one 'guess', when given), its image A z is
// made orthogonal to the latest kWindow images, and the residual is projected off it.
// With a multigrid cycle as M a direction costs one cycle and one product and takes
// off what the cycle leaves (6 to 10 % of the residual); BiCGSTAB spends two cycles
// and two products per iteration for about the same reduction. The solution is
// formed once at the end from the directions. 'guessImage' (may be null) is A guess
// when the caller has it. At most 'directionsLeft' directions, 'taken' of them taken;
// y and r are the solution and residual reached. Returns the relative residual.
//
// The directions M^-1 r stay in the cycle's single precision (they are exactly the
// cycle's values, so nothing is lost, and every later pass reads half the bytes);
// their images, the residual and the solution are double. 'imageOf' makes A z of a
// direction together with the sums the step needs (ImageSums), 'applyA' A guess.
template <typename ApplyA, typename ImageOf, typename Precondition>
double minimalResidual(int n, ApplyA applyA, ImageOf imageOf, Precondition precondition, const cplx* b,
                       const StartDirection* starts, int startCount, double bNorm, double tolerance, int directionsLeft,
                       cplx* y, cplx* r, int& taken)
{
    taken = 0;
    // z: the multigrid directions (the solution is made from them); w: the latest images.
    const std::complex<float>* z[kDirections] = {};
    // The start directions taken, in the first slots (a start whose image the earlier
    // ones hold is passed over).
    const cplx* startOf[kStarts] = {};
    int startsTaken = 0, nextStart = 0;
    std::vector<cplx>* w[kWindow + 1];
    for (int k = 0; k <= kWindow; ++k) w[k] = &keptVector(16 + kDirections + k);
    auto image = [&](int k) -> std::vector<cplx>& { return *w[k % (kWindow + 1)]; };
    // The residual is b until the first direction is taken off.
    const cplx* residual = b;
    double res = 1.0;
    // A z_k = sum_i R(i, k) w_i (w_i orthonormal to their window); r = b - sum_k g_k w_k.
    cplx R[kDirections][kDirections] = {};
    cplx g[kDirections] = {};
    int used = 0;
    const int limit = std::min(kDirections, directionsLeft);
    const int blocks = (n + kSumBlock - 1) / kSumBlock;
    std::vector<double> partial(static_cast<std::size_t>(blocks));
    int k = 0;
    StartPair pair;
    if (startCount == 2 && starts[0].image && starts[1].image && limit >= 2 && res > tolerance) {
        std::vector<cplx>& w1 = image(1);
        w1.resize(n);
        if (takeStartPair(n, starts[0].image, starts[1].image, b, bNorm, w1.data(), r, pair)) {
            R[0][0] = pair.nu0;
            R[0][1] = pair.d;
            R[1][1] = pair.nu1;
            g[0] = pair.alpha0;
            g[1] = pair.alpha1;
            for (int i = 0; i < 2; ++i) startOf[i] = starts[i].field;
            startsTaken = nextStart = used = k = 2;
            residual = r;
            res = pair.res;
        }
    }
    while (k < limit && res > tolerance) {
        std::vector<cplx>& wk = image(k);
        wk.resize(n);
        const int oldest = std::max(0, k - kWindow), count = k - oldest;
        const cplx* window[kWindow + 1] = {};
        for (int i = 0; i < count; ++i) window[i] = image(oldest + i).data();
        // The image before it is made orthogonal to the window (A z), and the sums
        // (window_i, A z), |A z|^2 and (A z, r).
        const cplx* raw = wk.data();
        cplx d[kWindow + 2];
        const StartDirection* start = nextStart < startCount ? &starts[nextStart++] : nullptr;
        if (start) {
            if (start->image)
                raw = start->image;
            else
                applyA(start->field, wk.data());
            imageSums(n, window, count, raw, residual, d);
        } else {
            std::vector<std::complex<float>>& zk = keptDirection(k);
            zk.resize(n);
            if (!precondition(residual, zk.data())) return kInfinity;
            z[k] = zk.data();
            imageOf(zk.data(), wk.data(), window, count, residual, d);
        }
        double nu2 = d[count].real();
        for (int i = 0; i < count; ++i) nu2 -= std::norm(d[i]);
        // A direction whose image the earlier ones (nearly) hold adds nothing: a start
        // is passed over, a cycle's direction ends the iteration.
        if (!(nu2 > (start ? kIndependentStart : 1e-20) * d[count].real())) {
            if (start) continue;
            break;
        }
        const double nu = std::sqrt(nu2);
        // r is orthogonal to the window's images: (w_k, r) = (A z, r) / nu.
        const cplx alpha = d[count + 1] / nu;
        for (int i = 0; i < count; ++i) R[oldest + i][k] = d[i];
        R[k][k] = nu;
        g[k] = alpha;
        // w_k = (A z - sum_i d_i w_i) / nu and r -= alpha w_k, block by block.
        const double invNu = 1.0 / nu;
        static_assert(kWindow == 1, "the update takes off at most one earlier image");
        const ImageUpdate update{
            raw, count > 0 ? window[0] : nullptr, count > 0 ? d[0] : cplx(0.0), invNu, alpha, residual, wk.data(), r};
        plat::ParallelFor(threadsFor(n, kPassNanosPerCell), blocks, [&](int blk) {
            const int first = blk * kSumBlock, last = std::min(n, first + kSumBlock);
            if (update.earlier)
                updateImage<true>(update, first, last);
            else
                updateImage<false>(update, first, last);
            partial[blk] = laneNorm(reals(r + first), 2 * (last - first));
        });
        double rr = 0.0;
        for (double v : partial) rr += v;
        const double previous = res;
        res = std::sqrt(rr) / bNorm;
        residual = r;
        used = k + 1;
        if (start) startOf[startsTaken++] = start->field;
        // A cycle that takes off less than half of the residual is a weak inverse here
        // (strong index contrast): the caller's BiCGSTAB copes better than more directions.
        if (!start && k > 0 && !(res < kStall * previous)) break;
        ++k;
    }
    if (residual == b) std::copy(b, b + n, r);
    // y = sum_k c_k z_k with R c = g.
    cplx c[kDirections] = {};
    for (int k = used - 1; k >= 0; --k) {
        cplx v = g[k];
        for (int i = k + 1; i < used; ++i) v -= R[k][i] * c[i];
        c[k] = v / R[k][k];
    }
    const int cycles = used - startsTaken;
    plat::ParallelFor(threadsFor(n, (used + 1) * kDirectionNanosPerCell), blocks, [&](int blk) {
        combineDirections(startOf, c, startsTaken, z + startsTaken, c + startsTaken, cycles, y, blk * kSumBlock,
                          std::min(n, (blk + 1) * kSumBlock));
    });
    taken = used;
    return res;
}

}  // namespace

double solveShifted(const StepOperator& op, cplx shift, const cplx* b, cplx* y, double tolerance, int maxIterations,
                    const cplx* guess, const cplx* guessImage, const cplx* earlier, const cplx* earlierImage)
{
    auto applyA = [&](const cplx* x, cplx* out) { applyShifted(op, shift, x, out); };
    auto precondition = [&](const cplx* x, cplx* out) { return op.multigridSolve(shift, x, out); };
    const cplx f = -inverse(shift);
    auto imageOf = [&](const std::complex<float>* x, cplx* out, const cplx* const* window, int count,
                       const cplx* residual,
                       cplx* sums) { op.applyPlusScaled(f, x, out, window, count, residual, sums); };
    auto preconditionSingle = [&](const cplx* x, std::complex<float>* out) { return op.multigridSolve(shift, x, out); };
    const int n = op.size();
    const double bNorm = norm2(b, n);
    if (bNorm == 0.0) {
        std::fill(y, y + n, cplx(0.0));
        return 0.0;
    }
    std::vector<cplx>& residual = keptVector(12);
    residual.resize(n);
    // A BiCGSTAB iteration makes two preconditioned products: a direction of the
    // minimal-residual start counts half an iteration. The directions taken count, not
    // those allowed: a start that stalls early leaves BiCGSTAB the rest.
    const int directions = std::min(kDirections, 2 * maxIterations);
    int taken = 0;
    StartDirection starts[kStarts];
    int startCount = 0;
    if (guess) starts[startCount++] = {guess, guessImage};
    if (earlier && earlierImage) starts[startCount++] = {earlier, earlierImage};
    const double res = minimalResidual(n, applyA, imageOf, preconditionSingle, b, starts, startCount, bNorm, tolerance,
                                       directions, y, residual.data(), taken);
    if (!(res > tolerance) || !std::isfinite(res)) return res;
    // Not there after the start's directions (strong index contrast, where the cycle
    // alone is a weaker inverse): BiCGSTAB goes on from the start's solution.
    const int left = maxIterations - (taken + 1) / 2;
    if (left <= 0) return res;
    return bicgstab(n, applyA, precondition, b, y, tolerance, left, residual.data());
}

namespace {

// How far a field may stray from a multiple of the previous step's result and still
// continue its march: the squared distance relative to the field's squared norm
// (rounding leaves some 1e-14; two different fields of one slice are far apart).
constexpr double kSameMarch = 1e-10;

// Whether 'field' continues the march of the previous step with this operator: it is
// that step's result times a phase (the carrier of the reference index, which a march
// applies between steps), to rounding. Only then do the starts that step kept belong
// to it: those of another march would only be a worse guess, but the last digits of a
// step would then depend on what ran before it on the thread.
bool ContinuesMarch(const StepOperator::PreviousStep& previous, const cplx* field, int n)
{
    if (!previous.resultKnown || previous.result.size() != static_cast<std::size_t>(n)) return false;
    const cplx* result = previous.result.data();
    const cplx* left[3] = {field, result, result};
    const cplx* right[3] = {field, result, field};
    cplx sums[3];
    blockDots(n, 3, left, right, sums);
    const double fieldNorm = sums[0].real(), resultNorm = sums[1].real();
    const cplx cross = sums[2];  // conj(result) . field
    // The distance of the field from its best multiple c result, c = cross / |result|^2.
    if (!(resultNorm > 0.0 && fieldNorm > 0.0)) return false;
    return fieldNorm - std::norm(cross) / resultNorm <= kSameMarch * fieldNorm;
}

}  // namespace

bool propagate(const StepOperator& op, int padeOrder, double alpha, double kbarDz, cplx* field, double tolerance,
               int maxIterations)
{
    const int n = op.size();
    // A full-vector pair takes the damped one-way terms (Bpm3DVectorPair.h).
    const RationalFactors F = op.components() == 2 ? vectorStepFactors(padeOrder, alpha, kbarDz)
                                                   : PropagationStepFactors(padeOrder, alpha, kbarDz);
    const double accepted = std::max(tolerance, 1e-2);
    // The factors' results go to two buffers in turn; the caller's field is read by the
    // first factor as it is and written once at the end, when every factor succeeded.
    std::vector<cplx>& first = keptVector(8);
    std::vector<cplx>& second = keptVector(9);
    std::vector<cplx>& kept = keptVector(15);   // the field a later factor acts on
    std::vector<cplx>& image = keptVector(13);  // its image under the denominator
    StepOperator::PreviousStep& previous = op.previousStep();
    const bool continues = ContinuesMarch(previous, field, n);
    previous.resultKnown = false;
    if (!continues) previous.starts.clear();
    first.resize(n);
    second.resize(n);
    cplx* buffers[2] = {first.data(), second.data()};
    int next = 0;
    const cplx* current = field;
    const std::size_t count = std::max(F.numeratorRoots.size(), F.denominatorRoots.size());
    for (std::size_t j = 0; j < count; ++j) {
        const bool numerator = j < F.numeratorRoots.size(), denominator = j < F.denominatorRoots.size();
        // The field before this factor (the start of its solve) must outlive the
        // numerator's product: the caller's field does, a buffer would be reused.
        const cplx* before = current;
        if (numerator && denominator && before != field) {
            kept.assign(before, before + n);
            before = kept.data();
        }
        if (numerator) {
            op.applyPlusScaled(-(1.0 / F.numeratorRoots[j]), current, buffers[next]);
            current = buffers[next];
            next ^= 1;
        }
        if (denominator) {
            // The image of the field under the denominator, from the numerator's product:
            // X before = r (before - N before), so (1 - X/s) before = before - (r/s)(before - x).
            const cplx* beforeImage = nullptr;
            if (numerator) {
                const cplx ratio = F.numeratorRoots[j] / F.denominatorRoots[j];
                image.resize(n);
                plat::ParallelFor(threadsFor(n, kPassNanosPerCell), n,
                                  [&](int c) { image[c] = before[c] - multiply(ratio, before[c] - current[c]); });
                beforeImage = image.data();
            }
            // The previous step's start of this factor, with its image: where the step
            // changes the field little the start alone is a good guess, but a field with
            // grid-scale ripple (a launched mode interpolated onto the mesh) turns that
            // part over on every step, so that the start takes off nothing of it (on a
            // 400 x 400 slice 0.2 % of the residual). The two starts together take off
            // 90 %, one multigrid cycle's worth, at the cost of a pass.
            if (previous.starts.size() <= j) previous.starts.resize(j + 1);
            StepOperator::PreviousStart& start = previous.starts[j];
            const bool known = start.known && start.shift == F.denominatorRoots[j];
            const double res =
                solveShifted(op, F.denominatorRoots[j], current, buffers[next], tolerance, maxIterations, before,
                             beforeImage, known ? start.field.data() : nullptr, known ? start.image.data() : nullptr);
            if (!(res <= accepted)) return false;
            // This start for the next step (its image is what 'image' holds): the field
            // itself, copied. The previous result times the phase would save the copy, but a
            // field that continues the march need only lie within kSameMarch of it, and a
            // start whose field is not the one its image was made from would drop the
            // difference from the next step's solution.
            start.known = beforeImage != nullptr;
            if (start.known) {
                start.shift = F.denominatorRoots[j];
                start.field.assign(before, before + n);
                std::swap(start.image, image);
            }
            current = buffers[next];
            next ^= 1;
        }
    }
    if (current == field) return true;
    if (!allFinite(current, n)) return false;
    // The buffer holding the result becomes the kept result (its storage, no copy).
    previous.result.swap(current == first.data() ? first : second);
    std::copy(current, current + n, field);
    previous.resultKnown = true;
    return true;
}

bool StepOperator::adiStep(int component, const RationalFactors& F, cplx* x) const
{
    const ComponentOperator& part = parts_[component];
    cplx* xp = x + static_cast<std::size_t>(component) * cells_;
    std::vector<cplx>& product = keptVector(10);
    product.resize(static_cast<std::size_t>(cells_));
    const int n = cells_;
    // (1 - X/r) ~ (1 - X1/r)(1 - X2/r): line products along both axes.
    auto multiply = [&](const AxisCoefficients& a, bool firstAxis, cplx root) {
        applyAxis(a, firstAxis, n1_, n2_, xp, product.data(), false);
        const cplx inv = 1.0 / root;
        plat::ParallelFor(threadsFor(n), n, [&](int c) { xp[c] -= inv * product[c]; });
    };
    const std::size_t count = std::max(F.numeratorRoots.size(), F.denominatorRoots.size());
    for (std::size_t j = 0; j < count; ++j) {
        // Peaceman-Rachford order: both products, then both solves, so that the cross
        // term X1 X2 of numerator and denominator cancel for the paraxial step.
        if (j < F.numeratorRoots.size()) {
            multiply(part.axis2, false, F.numeratorRoots[j]);
            multiply(part.axis1, true, F.numeratorRoots[j]);
        }
        if (j < F.denominatorRoots.size()) {
            const ShiftFactors& f = factors(component, -inverse(F.denominatorRoots[j]));
            if (!f.usable) return false;
            solveFirstAxis(f.axis1, n1_, n2_, xp);
            solveSecondAxis(f.axis2, n1_, n2_, xp, xp);
        }
    }
    return true;
}

bool propagateAdi(const StepOperator& op, int padeOrder, double alpha, double kbarDz, cplx* field)
{
    // The wide-angle one-way operator is not a sum of its two axis parts: splitting its
    // Pade factors leaves an error of about k0 nref X1 X2 / 4 per unit length that does
    // not vanish as dz does. Wide-angle factors are therefore solved whole, as the
    // iterative step solves them, to a fixed tolerance.
    // A full-vector pair is solved whole at every order too: split into the
    // components' line steps and a step of the coupling, the product of the factors
    // amplifies the pair's evanescent eigenvalues with Im X > 0 (a shifted strip mode
    // grew by 1e4 over 5 um), and the damped one-way terms (Bpm3DVectorPair.h) do not split.
    if (padeOrder >= 1 || op.components() == 2)
        return propagate(op, padeOrder, alpha, kbarDz, field, kAdiWideAngleTolerance, kAdiWideAngleIterations);
    const int n = op.size();
    const RationalFactors F = PropagationStepFactors(0, alpha, kbarDz);
    std::vector<cplx>& x = keptVector(11);
    x.assign(field, field + n);
    if (!op.adiStep(0, F, x.data())) return false;
    if (!allFinite(x.data(), n)) return false;
    std::copy(x.begin(), x.end(), field);
    return true;
}

}  // namespace zoriv::bpm3d
