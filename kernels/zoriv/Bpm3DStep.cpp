// 3D beam propagation: one wide-angle step of a semi-vector field or of a full-vector
// pair on a PML-padded transverse slice, iterative or ADI, straight or in the conformal
// frame of a bend; and the companion field of a semi-vector slice.
//
// Method (docs/kernels.md, chapter 6): the envelope psi of E = psi e^{-i k0 nref z}
// obeys d(psi)/dz = -i k0 nref (sqrt(1 + X) - 1) psi with the transverse operator X of
// Bpm3DOperator.h. sqrt(1 + X) - 1 is replaced by its Pade (p, p) approximant and the
// step by the theta scheme, factorised into p products with X and p shifted solves.
#include "kernels/zoriv/Bpm3DOperator.h"
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/TransverseOperator.h"
#include "kernels/zoriv/zoriv.h"

#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zoriv::bpm3d {
namespace {

// The caller's field arrays (leading dimension ld) gathered into one contiguous vector
// of 'count' blocks, and scattered back.
struct FieldBlocks {
    int n1, ld, n2;
    std::vector<double*> arrays;

    void gather(std::vector<cplx>& v) const
    {
        v.resize(arrays.size() * static_cast<std::size_t>(n1) * n2);
        std::size_t k = 0;
        for (double* a : arrays) {
            const cplx* f = asComplex(a);
            for (int i2 = 0; i2 < n2; ++i2)
                for (int i1 = 0; i1 < n1; ++i1) v[k++] = f[static_cast<std::size_t>(i2) * ld + i1];
        }
    }
    void scatter(const std::vector<cplx>& v) const
    {
        std::size_t k = 0;
        for (double* a : arrays) {
            cplx* f = asComplex(a);
            for (int i2 = 0; i2 < n2; ++i2)
                for (int i1 = 0; i1 < n1; ++i1) f[static_cast<std::size_t>(i2) * ld + i1] = v[k++];
        }
    }
    // The failure mark of the step kernels: every cell of every array zero.
    void clear() const { scatter(std::vector<cplx>(arrays.size() * static_cast<std::size_t>(n1) * n2, 0.0)); }
};

struct StepRequest {
    bool fullVector = false;
    int code = 0;  // semi-vector code 1..4, or full-vector pair 1, 2
    int padeOrder = 1;
    double alpha = 0.5;
    double nref = 0.0;
    double lambda = 0.0;
    double dz = 0.0;
    bool iterative = false;
    double tolerance = 1e-8;
    int maxIterations = 100;
};

// The slice and operator of the last step on this thread, with the arguments they
// were made from. A march through a straight section hands the same slice step after
// step: the operator, and the line factors it keeps, are then reused (the same values
// as a rebuild; with them the march's own starts, which move a step's result within
// the solve's tolerance). A full-vector march steps its E pair and its H
// pair on each slice in turn, each with its own operator: each pair has its own cache.
struct OperatorCache {
    bool valid = false;
    bool fullVector = false;
    int code = 0, n1 = 0, n2 = 0;
    double lambda = 0.0, nref = 0.0;
    std::vector<double> d1, p1, d2, p2, index, conformal;
    bool hasP1 = false, hasP2 = false, hasConformal = false;
    Slice slice;
    StepOperator op;

    static bool same(const std::vector<double>& kept, const double* a, std::size_t count)
    {
        return kept.size() == count && std::equal(a, a + count, kept.begin());
    }
    static void keep(std::vector<double>& kept, const double* a, std::size_t count)
    {
        if (a)
            kept.assign(a, a + count);
        else
            kept.clear();
    }
    // The index rows are compared without the cells beyond n1 of a larger leading dimension.
    bool sameIndex(const double* a, int ld) const
    {
        if (index.size() != 2u * n1 * n2) return false;
        for (int i2 = 0; i2 < n2; ++i2) {
            const double* row = a + 2 * static_cast<std::size_t>(i2) * ld;
            if (!std::equal(row, row + 2 * n1, index.begin() + 2 * static_cast<std::ptrdiff_t>(i2) * n1)) return false;
        }
        return true;
    }
    bool matches(const StepRequest& q, int m1, int ld, int m2, const double* e1, const double* q1, const double* e2,
                 const double* q2, const double* idx, const double* conf) const
    {
        return valid && q.fullVector == fullVector && q.code == code && m1 == n1 && m2 == n2 && q.lambda == lambda &&
               q.nref == nref && (q1 != nullptr) == hasP1 && (q2 != nullptr) == hasP2 &&
               (conf != nullptr) == hasConformal && same(d1, e1, m1) && same(d2, e2, m2) &&
               (!q1 || same(p1, q1, 2u * m1)) && (!q2 || same(p2, q2, 2u * m2)) &&
               (!conf || same(conformal, conf, m1)) && sameIndex(idx, ld);
    }
    // Makes the slice and operator for these arguments; false when they are unusable.
    bool make(const StepRequest& q, int m1, int ld, int m2, const double* e1, const double* q1, const double* e2,
              const double* q2, const double* idx, const double* conf)
    {
        valid = makeSlice(m1, ld, m2, q.lambda, e1, q1 ? asComplex(q1) : nullptr, e2, q2 ? asComplex(q2) : nullptr,
                          asComplex(idx), conf, slice) &&
                (q.fullVector ? StepOperator::fullVector(slice, q.code, q.nref, op)
                              : StepOperator::semiVector(slice, q.code, q.nref, op));
        if (!valid) return false;
        fullVector = q.fullVector;
        code = q.code;
        n1 = m1;
        n2 = m2;
        lambda = q.lambda;
        nref = q.nref;
        keep(d1, e1, m1);
        keep(d2, e2, m2);
        keep(p1, q1, 2u * m1);
        keep(p2, q2, 2u * m2);
        keep(conformal, conf, m1);
        hasP1 = q1 != nullptr;
        hasP2 = q2 != nullptr;
        hasConformal = conf != nullptr;
        index.resize(2u * m1 * m2);
        for (int i2 = 0; i2 < m2; ++i2) {
            const double* row = idx + 2 * static_cast<std::size_t>(i2) * ld;
            std::copy(row, row + 2 * m1, index.begin() + 2 * static_cast<std::ptrdiff_t>(i2) * m1);
        }
        return true;
    }
};

// One step on the caller's arrays. A step of length 0 leaves the fields; any failure
// (unusable input, a broken-down or unconverged solve, a non-finite result) sets them
// to zero.
void Step(const StepRequest& q, int n1, int ld, int n2, const double* d1, const double* p1, const double* d2,
          const double* p2, const double* index, const double* conformal, const FieldBlocks& fields)
{
    if (q.dz == 0.0) return;
    // One cache for the E pair, one for the H pair and the semi-vector steps.
    thread_local OperatorCache kept[2];
    OperatorCache& cache = kept[q.fullVector && q.code == 1 ? 0 : 1];
    const bool pairKnown = !q.fullVector || q.code == 1 || q.code == 2;
    const bool ok = pairKnown && std::isfinite(q.dz) &&
                    (cache.matches(q, n1, ld, n2, d1, p1, d2, p2, index, conformal) ||
                     cache.make(q, n1, ld, n2, d1, p1, d2, p2, index, conformal));
    if (!ok) {
        fields.clear();
        return;
    }
    thread_local std::vector<cplx> keptField;
    std::vector<cplx>& v = keptField;
    fields.gather(v);
    const double kbarDz = cache.slice.k0 * q.nref * q.dz;
    const double alpha = std::isfinite(q.alpha) ? q.alpha : 0.5;
    const double tolerance = positiveFinite(q.tolerance) ? q.tolerance : 1e-8;
    const bool stepped =
        q.iterative ? propagate(cache.op, q.padeOrder, alpha, kbarDz, v.data(), tolerance, std::max(q.maxIterations, 1))
                    : propagateAdi(cache.op, q.padeOrder, alpha, kbarDz, v.data());
    if (!stepped) {
        fields.clear();
        return;
    }
    fields.scatter(v);
}

bool argumentsPresent(std::initializer_list<const void*> args)
{
    for (const void* a : args)
        if (a == nullptr) return false;
    return true;
}

bool sizesUsable(const int* n1, const int* ld, const int* n2) { return *n1 > 0 && *n2 > 0 && *ld >= *n1; }

}  // namespace
}  // namespace zoriv::bpm3d

using namespace zoriv;
using namespace zoriv::bpm3d;

extern "C" void WSVBPM3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                         const double* alpha, const double* nref, const double* lambda, const double* d1,
                         const double* p1, const double* d2, const double* p2, const double* dz,
                         const double* tolerance, const int* maxIterations, double* field, const double* index,
                         int* /*work*/)
{
    if (!argumentsPresent({code, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, dz, tolerance,
                           maxIterations, field, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{false, *code, *padeOrder, *alpha, *nref, *lambda, *dz, true, *tolerance, *maxIterations};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, nullptr, FieldBlocks{*n1, *ld, *n2, {field}});
}

extern "C" void ADIWSVB3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                          const double* alpha, const double* nref, const double* lambda, const double* d1,
                          const double* p1, const double* d2, const double* p2, const double* dz, double* field,
                          const double* index)
{
    if (!argumentsPresent({code, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, dz, field, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{false, *code, *padeOrder, *alpha, *nref, *lambda, *dz, false, 0.0, 0};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, nullptr, FieldBlocks{*n1, *ld, *n2, {field}});
}

extern "C" void WFVBPM3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                         const double* alpha, const double* nref, const double* lambda, const double* d1,
                         const double* p1, const double* d2, const double* p2, const double* dz,
                         const double* tolerance, const int* maxIterations, double* fieldY, double* fieldX,
                         const double* index, int* /*work*/)
{
    if (!argumentsPresent({pair, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, dz, tolerance,
                           maxIterations, fieldY, fieldX, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{true, *pair, *padeOrder, *alpha, *nref, *lambda, *dz, true, *tolerance, *maxIterations};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, nullptr, FieldBlocks{*n1, *ld, *n2, {fieldY, fieldX}});
}

extern "C" void ADIWFVB3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                          const double* alpha, const double* nref, const double* lambda, const double* d1,
                          const double* p1, const double* d2, const double* p2, const double* dz, double* fieldY,
                          double* fieldX, const double* index)
{
    if (!argumentsPresent(
            {pair, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, dz, fieldY, fieldX, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{true, *pair, *padeOrder, *alpha, *nref, *lambda, *dz, false, 0.0, 0};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, nullptr, FieldBlocks{*n1, *ld, *n2, {fieldY, fieldX}});
}

extern "C" void CWSVBPM3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                          const double* alpha, const double* nref, const double* lambda, const double* d1,
                          const double* p1, const double* d2, const double* p2, const double* ds,
                          const double* conformal, const double* tolerance, const int* maxIterations, double* field,
                          const double* index, int* /*work*/)
{
    if (!argumentsPresent({code, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, ds, conformal, tolerance,
                           maxIterations, field, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{false, *code, *padeOrder, *alpha, *nref, *lambda, *ds, true, *tolerance, *maxIterations};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, conformal, FieldBlocks{*n1, *ld, *n2, {field}});
}

extern "C" void CWFVBPM3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2,
                          const double* alpha, const double* nref, const double* lambda, const double* d1,
                          const double* p1, const double* d2, const double* p2, const double* ds,
                          const double* conformal, const double* tolerance, const int* maxIterations, double* fieldA,
                          double* fieldB, const double* index, int* /*work*/)
{
    if (!argumentsPresent({pair, padeOrder, n1, ld, n2, alpha, nref, lambda, d1, p1, d2, p2, ds, conformal, tolerance,
                           maxIterations, fieldA, fieldB, index}) ||
        !sizesUsable(n1, ld, n2))
        return;
    const StepRequest q{true, *pair, *padeOrder, *alpha, *nref, *lambda, *ds, true, *tolerance, *maxIterations};
    Step(q, *n1, *ld, *n2, d1, p1, d2, p2, index, conformal, FieldBlocks{*n1, *ld, *n2, {fieldA, fieldB}});
}

namespace zoriv::bpm3d {
namespace {

// Index whose square is the Rayleigh quotient of the field under the unit-reference
// operator (D + k0^2 (eps - 1)) / k0^2 + 1: the expansion point of the square root.
double RayleighIndex(const Slice& s, int code, const cplx* f)
{
    StepOperator unit;
    if (!StepOperator::semiVector(s, code, 1.0, unit)) return 1.0;
    std::vector<cplx> xf(s.cells());
    unit.apply(f, xf.data());
    cplx num = 0.0;
    double den = 0.0;
    for (int i2 = 0; i2 < s.n2; ++i2)
        for (int i1 = 0; i1 < s.n1; ++i1) {
            const int c = i2 * s.n1 + i1;
            const double area = s.h1[i1] * s.h2[i2];
            num += area * std::conj(f[c]) * xf[c];
            den += area * std::norm(f[c]);
        }
    const double n2 = den > 0.0 ? 1.0 + num.real() / den : 0.0;
    if (n2 > 0.0) return std::sqrt(n2);
    double largest = 1.0;
    for (const cplx& e : s.eps) largest = std::max(largest, e.real());
    return std::sqrt(largest);
}

}  // namespace
}  // namespace zoriv::bpm3d

extern "C" void SECONDFIELD2DSEMI(const int* code, const int* n1, const int* n2, const double* lambda, const double* d1,
                                  const double* d2, const double* index, const double* field, double* second)
{
    if (!argumentsPresent({code, n1, n2, lambda, d1, d2, index, field, second}) || *n1 <= 0 || *n2 <= 0) return;
    const int cells = *n1 * *n2;
    cplx* out = asComplex(second);
    std::fill(out, out + cells, cplx(0.0));
    Slice s;
    if (*code < 1 || *code > 4 ||
        !makeSlice(*n1, *n1, *n2, *lambda, d1, nullptr, d2, nullptr, asComplex(index), nullptr, s))
        return;
    const cplx* f = asComplex(field);
    const double nref = RayleighIndex(s, *code, f);
    StepOperator op;
    if (!StepOperator::semiVector(s, *code, nref, op)) return;
    // beta/k0 = nref sqrt(1 + X) with the rotated Pade square root. Its expansion point
    // lies at 1 + X = -i (the poles keep off every propagating, evanescent or lossy
    // component), so at the field's own 1 + X ~ 1 the error falls with the order:
    // order 4 leaves ~1e-3, order 8 ~1e-6 (tests).
    constexpr int kRootOrder = 8;
    const RationalFactors root = SquareRootFactors(kRootOrder);
    std::vector<cplx> x(f, f + cells), y(cells);
    const fd2d::SparseMatrixC X = op.matrix();
    const std::size_t count = std::max(root.numeratorRoots.size(), root.denominatorRoots.size());
    for (std::size_t j = 0; j < count; ++j) {
        if (j < root.numeratorRoots.size()) {
            op.apply(x.data(), y.data());
            const cplx inv = 1.0 / root.numeratorRoots[j];
            for (int c = 0; c < cells; ++c) x[c] -= inv * y[c];
        }
        if (j < root.denominatorRoots.size()) {
            // The poles of the rotated root lie close to the evanescent part of the
            // spectrum (1 + X near 0): a direct solve.
            fd2d::SparseMatrixC a = -X / root.denominatorRoots[j];
            a.diagonal().array() += 1.0;
            Eigen::SparseLU<fd2d::SparseMatrixC, Eigen::COLAMDOrdering<int>> lu(a);
            if (lu.info() != Eigen::Success) return;
            Eigen::Map<fd2d::VectorC>(x.data(), cells) =
                lu.solve(Eigen::Map<const fd2d::VectorC>(x.data(), cells)).eval();
        }
    }
    // Partner relations of a forward field: Ex -> Hy = (beta/k0) Ex / Z0, Ey -> Hx = -(beta/k0) Ey / Z0,
    // Hy -> Ex = Z0 (beta/k0) Hy / eps, Hx -> Ey = -Z0 (beta/k0) Hx / eps.
    for (int c = 0; c < cells; ++c) {
        const cplx b = nref * root.gain * x[c];
        cplx v;
        switch (*code) {
        case 1: v = -b / kZ0; break;
        case 2: v = b / kZ0; break;
        case 3: v = kZ0 * b / s.eps[c]; break;
        default: v = -kZ0 * b / s.eps[c]; break;
        }
        if (!finite(v)) {
            std::fill(out, out + cells, cplx(0.0));
            return;
        }
        out[c] = v;
    }
}
