// Transverse operator of the 3D propagation kernels and the solves one wide-angle step
// needs.
//
// A slice of n1 x n2 cells (first axis: lateral y, contiguous; second axis: vertical x),
// cell (i1, i2) at i2*n1 + i1, values at cell centres, complex cell widths that carry
// the PML stretching. One field component psi obeys the normalised operator
//   X = (L1 + L2 + k0^2 (eps - nref^2)) / (k0 nref)^2,
// L1, L2 the three-point second derivatives along the two axes in the plain, H or E
// form of the cross-section mode operators (the same finite-volume face fluxes, so a
// mode of the 2D kernels is a stationary field of the step). A full-vector pair adds the
// coupling of its two components across permittivity steps.
//
// Each axis part is tridiagonal along its lines. The ADI step applies the Pade step of
// each part in turn (line products and line solves only); the iterative step solves
// the factors of the whole X by a minimal-residual iteration (then BiCGSTAB, should it
// need more), preconditioned with a multigrid cycle of each component
// (Bpm3DMultigrid.h).
#ifndef VENQ_KERNELS_ZORIV_BPM3DOPERATOR_H
#define VENQ_KERNELS_ZORIV_BPM3DOPERATOR_H

#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/ModeOperator2D.h"
#include "kernels/zoriv/TransverseOperator.h"

#include <memory>
#include <vector>

namespace zoriv::bpm3d {

class Multigrid;

// Three-point coefficients of one axis for every cell: lo*x[c - stride] + di*x[c] + up*x[c + stride].
struct AxisCoefficients {
    std::vector<cplx> lo, di, up;
};

// The split operator of one field component: X = axis1 + axis2 (each carries half of
// the potential term), plus, for a full-vector pair, the coupling to the partner.
struct ComponentOperator {
    AxisCoefficients axis1, axis2;
};

// Thomas factors of (1 + t A) along every line of one axis, per cell: forward
// y_c = q_c b_c - g_c y_prev, back y_c -= u_c y_next. Made once per shift and
// operator; the solves then carry no division.
struct LineFactors {
    std::vector<cplx> q, g, u;
};

// The factors of both axes of one component for one shift t.
struct ShiftFactors {
    int component = 0;
    cplx t;
    bool usable = false;  // false when a pivot vanished
    LineFactors axis1, axis2;
};

struct Slice {
    int n1 = 0, n2 = 0;
    std::vector<double> h1, h2;  // physical widths
    std::vector<cplx> s1, s2;    // stretch factors (1 outside the PML)
    std::vector<cplx> w1, w2;    // stretched widths h*s
    std::vector<cplx> eps;       // n^2 per cell (after any conformal map): the k0^2 term
    // Exact bend map only (empty otherwise): the guide's own n^2, which weighs the
    // first axis's face fluxes, and the factor c^2 of each first-axis cell on the
    // second axis's derivative.
    std::vector<cplx> fluxEps;
    std::vector<double> weight2;
    double k0 = 0.0;
    int cells() const { return n1 * n2; }
};

// Builds the slice from the caller's arrays: widths, PML profiles (stretched steps or
// plain factors; null: no PML), the complex refractive index per cell (field layout, leading
// dimension ld) and an optional conformal factor c per first-axis cell: a bend's exact
// map, c = e^{u/R}. It scales the k0^2 term (eps * c^2) and the second axis's
// derivative by c^2, and the first axis's fluxes keep the guide's own n^2: the
// cylindrical Laplacian times r^2/R^2 in the frame u = R ln(r/R).
// False when a size, width, wavelength, profile or index is unusable.
bool makeSlice(int n1, int ld, int n2, double lambda, const double* d1, const cplx* p1, const double* d2,
               const cplx* p2, const cplx* index, const double* conformal, Slice& out);

// The slice as a cross-section of the mode kernels' operators (with a bend's exact map
// when the slice has one). False when the slice is unusable.
bool crossSectionOf(const Slice& s, fd2d::CrossSection& g);

// Semi-vector component codes (as the cross-section kernels): 1 Ey, 2 Ex (E forms),
// 3 Hy, 4 Hx (H forms).
ComponentOperator componentOperator(const Slice& s, int code, double nref);

// The whole step operator: one component (semi-vector) or a pair with its coupling.
class StepOperator {
public:
    // Semi-vector: code 1..4. Full-vector: pair 1 = (Ey, Ex), pair 2 = (Hy, Hx).
    static bool semiVector(const Slice& s, int code, double nref, StepOperator& out);
    static bool fullVector(const Slice& s, int pair, double nref, StepOperator& out);

    int size() const { return components_ * cells_; }
    // y = X x
    void apply(const cplx* x, cplx* y) const;
    // y = x + f X x (one pass over a semi-vector slice)
    void applyPlusScaled(cplx f, const cplx* x, cplx* y) const;
    // The same for a single-precision x (a multigrid direction), with the sums a
    // minimal-residual step takes of the image y: conj(window_i) . y for i < count,
    // |y|^2 and conj(y) . residual, in sums[0 .. count + 1] (taken in the product's
    // pass on a semi-vector slice).
    void applyPlusScaled(cplx f, const std::complex<float>* x, cplx* y, const cplx* const* window, int count,
                         const cplx* residual, cplx* sums) const;
    // X as a sparse matrix.
    fd2d::SparseMatrixC matrix() const;
    // y = M^-1 b with one multigrid V-cycle of (1 - X/s) per component (the pair
    // coupling left out); false when the cycle's line factors broke down.
    // Value: cplx, or std::complex<float> (the cycle's own precision, no rounding).
    template <typename Value>
    bool multigridSolve(cplx shift, const cplx* b, Value* y) const;

    int components() const { return components_; }

    // What the previous step with this operator (propagate keeps it) started the
    // solve of each factor from: the field and its image under the factor's
    // denominator (1 - X/shift); and the result it ended with, by which the next step
    // knows it continues the same march. A new operator keeps none.
    struct PreviousStart {
        bool known = false;
        cplx shift;
        std::vector<cplx> field, image;
    };
    struct PreviousStep {
        bool resultKnown = false;
        std::vector<cplx> result;
        std::vector<PreviousStart> starts;
    };
    PreviousStep& previousStep() const { return previousStep_; }

    // ADI pieces.
    // Applies the paraxial step factors F to one component, every factor split by axis
    // (Peaceman-Rachford: both line products, then both line solves).
    bool adiStep(int component, const RationalFactors& F, cplx* x) const;

private:
    // The line factors of one component for (1 + t A): made on first use and kept
    // with the operator (the solves of a step, and of the steps that reuse the
    // operator, meet the same few shifts again and again).
    const ShiftFactors& factors(int component, cplx t) const;
    // The multigrid cycle of (1 + t X) for one component, made on first use and kept.
    const Multigrid& multigrid(int component, cplx t) const;

    int n1_ = 0, n2_ = 0, cells_ = 0, components_ = 1;
    std::vector<ComponentOperator> parts_;
    fd2d::SparseMatrixC coupling_;  // 2*cells square: X of the pair minus the line stencils
    mutable std::vector<ShiftFactors> factors_;
    // What the coarse levels of the multigrid cycles are rediscretised from.
    Slice slice_;
    std::vector<int> codes_;
    double nref_ = 0.0;
    mutable std::vector<std::shared_ptr<const Multigrid>> multigrids_;
    mutable PreviousStep previousStep_;
    // The semi-vector product's own coefficients: the two axes' diagonals summed, and
    // the plain-form axis's neighbours per position along it (they do not change across
    // its lines), so that a product reads three slice arrays instead of six.
    std::vector<cplx> diagonal_, plainLo_, plainUp_;
    bool plainFirstAxis_ = false;
    // A semi-vector slice whose plain-form axis changes across its lines (the exact
    // bend map's weight on a plain second axis): products by the general path.
    bool general_ = false;
};

// Deterministic sums (fixed blocks, whatever the thread count).
cplx dotConj(const cplx* a, const cplx* b, int n);  // sum conj(a) b
double norm2(const cplx* a, int n);

// Solves (1 - X/s) y = b to the relative residual 'tolerance' or maxIterations
// (BiCGSTAB iterations; two preconditioned products each). Minimal residual over
// 'guess' (may be null; 'guessImage', when not null, is (1 - X/s) guess), a second
// start 'earlier' with its image 'earlierImage' (both or neither null)
// and multigrid-preconditioned directions, twelve in all, then, if that is not
// enough, BiCGSTAB from there. Returns the residual reached (infinite on a breakdown
// of the cycle's line factors).
double solveShifted(const StepOperator& op, cplx shift, const cplx* b, cplx* y, double tolerance, int maxIterations,
                    const cplx* guess = nullptr, const cplx* guessImage = nullptr, const cplx* earlier = nullptr,
                    const cplx* earlierImage = nullptr);

// One theta-scheme step of the Pade (p, p) one-way operator of X in place, each
// denominator solved iteratively. False when a solve broke down or ended above
// max(tolerance, 1e-2), or the result is not finite.
bool propagate(const StepOperator& op, int padeOrder, double alpha, double kbarDz, cplx* field, double tolerance,
               int maxIterations);

// The step by alternating directions. Paraxial (padeOrder <= 0) semi-vector: the
// factors split by axis (line products and line solves only). Wide-angle: the factors
// do not split (the product of the two axis steps differs from the step of the sum by
// about k0 nref X1 X2 / 4 per unit length, whatever dz), and a full-vector pair's
// damped factors do not split at any order, so they are solved as propagate() does
// with the fixed tolerance 1e-6 (at most 50 iterations per factor).
bool propagateAdi(const StepOperator& op, int padeOrder, double alpha, double kbarDz, cplx* field);

}  // namespace zoriv::bpm3d

#endif
