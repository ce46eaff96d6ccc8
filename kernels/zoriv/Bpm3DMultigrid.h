// Geometric multigrid cycle for the shifted operator (1 + t X) of one field component
// of the 3D propagation step: the preconditioner of its BiCGSTAB solves.
//
// The complex shift makes 1 + t X a damped operator: its diagonal dominates on every
// grid but the finest few, so a V-cycle of a handful of levels reduces every part of
// the error alike, where the product of two line solves (ADI) leaves the components
// short along both axes (at the corners of a core) to the Krylov iterations.
//
// Levels: 2 x 2 cells merged (stretched widths added, so the PML stretching is kept;
// permittivity averaged over the stretched cell area), the coarse operator
// rediscretised with the same face fluxes (componentOperator). Coarsening stops where
// |t X| falls below one (the smoother alone then solves) or a side falls below four
// cells. Smoother: zebra line Gauss-Seidel, lines along the first axis then along the
// second (each half-sweep solves every other line exactly; the lines of one colour are
// independent, so the result does not depend on the thread count). Restriction: the
// residual summed over the children weighted with their stretched areas (the finite-
// volume balance of the coarse cell); prolongation: linear in the stretched
// coordinates along each axis, zero on the outer faces.
#ifndef VENQ_KERNELS_ZORIV_BPM3DMULTIGRID_H
#define VENQ_KERNELS_ZORIV_BPM3DMULTIGRID_H

#include "kernels/zoriv/Bpm3DOperator.h"

#include <complex>
#include <vector>

namespace zoriv::bpm3d {

class Multigrid {
public:
    // The hierarchy for 1 + t X, X = 'fine' (the component operator 'code' of slice s
    // at reference nref). usable() is false when a line pivot vanished.
    Multigrid(const Slice& s, const ComponentOperator& fine, int code, double nref, cplx t, int component = 0);

    bool usable() const { return usable_; }
    cplx shift() const { return t_; }
    int component() const { return component_; }
    int levels() const { return static_cast<int>(levels_.size()); }

    // y = one V-cycle for (1 + t X) y = b, started from zero.
    void cycle(const cplx* b, cplx* y) const;

private:
    // The cycle is held and run in single precision: it is bound by memory traffic,
    // and a preconditioner only has to approximate the inverse (its rounding, 1e-7 of
    // the vector, is far below what one cycle leaves, 5e-2).
    using fcplx = std::complex<float>;
    using Vector = std::vector<fcplx>;
    // Linear interpolation along one axis: fine cell i takes wa * coarse[a] + wb * coarse[b]
    // (b < 0: the outer face, where the field is zero).
    struct Interpolation {
        int a = 0, b = -1;
        fcplx wa = 1.0f, wb = 0.0f;
    };
    // Thomas factors of the lines of one axis: forward y_c = q_c r_c - g_c y_prev,
    // back y_c -= u_c y_next.
    struct Lines {
        Vector q, g, u;
    };
    struct Level {
        int n1 = 0, n2 = 0;
        // 1 + t X: lo1 x[c-1] + up1 x[c+1] + lo2 x[c-n1] + up2 x[c+n1] + di x[c]
        Vector lo1, up1, lo2, up2;
        Vector area, inverseArea;             // stretched cell areas
        Lines rows, columns;                  // line factors along the first and second axis
        std::vector<Interpolation> from1, from2;  // prolongation from the next level
        mutable Vector x, b;                  // the level's solution and right side in a cycle
        int cells() const { return n1 * n2; }
    };

    static bool makeLevel(const ComponentOperator& op, const Slice& s, cplx t, Level& out);
    static bool factorLines(const std::vector<cplx>& lo, const std::vector<cplx>& di, const std::vector<cplx>& up,
                            int n1, int n2, bool firstAxis, Lines& f);
    static std::vector<Interpolation> interpolation(const std::vector<cplx>& fineWidths,
                                                    const std::vector<cplx>& coarseWidths);
    void smooth(const Level& l) const;
    void smoothRows(const Level& l) const;
    void smoothColumns(const Level& l) const;
    void restrictRightSide(const Level& fine, const Level& coarse) const;
    void prolong(const Level& coarse, const Level& fine) const;

    cplx t_;
    int component_ = 0;
    int coarseSweeps_ = 1;  // smoothing sweeps after the correction on the coarse levels
    bool usable_ = false;
    std::vector<Level> levels_;
};

// The slice of 2 x 2 merged cells (the last cell of an odd side alone).
Slice coarsenSlice(const Slice& s);

} // namespace zoriv::bpm3d

#endif
