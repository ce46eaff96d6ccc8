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
// independent, so the result does not depend on the thread count). Each sweep keeps its
// data in its own layout, rows across its lines, so that both sweeps run along
// contiguous rows with the lines of a colour side by side in vector registers; the
// solution is copied from one layout to the other between the sweeps. Restriction: the
// residual summed over the children weighted with their stretched areas (the finite-
// volume balance of the coarse cell); prolongation: linear in the stretched
// coordinates along each axis, zero on the outer faces.
#ifndef VENQ_KERNELS_ZORIV_BPM3DMULTIGRID_H
#define VENQ_KERNELS_ZORIV_BPM3DMULTIGRID_H

#include "kernels/zoriv/Bpm3DOperator.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <new>
#include <vector>

namespace zoriv::bpm3d {

class Multigrid {
public:
    // The hierarchy for 1 + t X, X = 'fine' (the component operator 'code' of slice s
    // at reference nref). usable() is false when a line pivot vanished
    // (or a coefficient left the range of HalfPlanes).
    Multigrid(const Slice& s, const ComponentOperator& fine, int code, double nref, cplx t, int component = 0);

    bool usable() const { return usable_; }
    cplx shift() const { return t_; }
    int component() const { return component_; }
    int levels() const { return static_cast<int>(levels_.size()); }

    // y = one V-cycle for (1 + t X) y = b, started from zero. The cycle runs in single
    // precision: the second form hands its result over as it is.
    void cycle(const cplx* b, cplx* y) const;
    void cycle(const cplx* b, std::complex<float>* y) const;

private:
    // Arrays the sweeps write start on a cache line (kCacheLine bytes): with their
    // rows and the runs of lines each thread takes aligned as well (Layout), no two
    // threads write into one cache line.
    static constexpr std::size_t kCacheLine = 64;
    template <typename T>
    struct CacheLineAllocator {
        using value_type = T;
        CacheLineAllocator() = default;
        template <typename U>
        CacheLineAllocator(const CacheLineAllocator<U>&)
        {
        }
        T* allocate(std::size_t n)
        {
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kCacheLine)));
        }
        void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(kCacheLine)); }
        template <typename U>
        bool operator==(const CacheLineAllocator<U>&) const
        {
            return true;
        }
    };
    using FloatArray = std::vector<float, CacheLineAllocator<float>>;

    // The cycle is held and run in single precision: it is bound by memory traffic,
    // and a preconditioner only has to approximate the inverse (its rounding, 1e-7 of
    // the vector, is far below what one cycle leaves, 5e-2). Real and imaginary parts
    // are kept in separate arrays, so that the sweeps run on whole vector registers
    // (a complex product is then four products and two sums per lane, no shuffles).
    struct Planes {
        FloatArray re, im;
        void zero(std::size_t n)
        {
            re.assign(n, 0.0f);
            im.assign(n, 0.0f);
        }
    };
    // The line coefficients of the sweeps in half precision: they are most of the
    // sweeps' traffic, and only define the preconditioner (the line solves then hold
    // relative errors of 5e-4 in their coefficients, against the 5e-2 a cycle leaves).
    // Each array is held times a power of two that brings its largest value to 2^14
    // (the half range ends at 65504), and 'scale' undoes it with the exponent bias in
    // one product when a sweep reads it.
    struct HalfPlanes {
        std::vector<std::int16_t> re, im;
        float scale = 1.0f;
        void zero(std::size_t n)
        {
            re.assign(n, 0);
            im.assign(n, 0);
        }
        // The factor that takes values up to 'largest' into the range (sets scale), or
        // zero where the decoding product would leave the float range (largest beyond
        // 2^28, far above any line coefficient of a sensible grid and step).
        float setRange(double largest)
        {
            const int e = largest > 0.0 ? 13 - std::ilogb(largest) : 0;
            if (112 - e > 127) return 0.0f;
            scale = std::ldexp(1.0f, 112 - e);
            return std::ldexp(1.0f, e);
        }
    };
    // One orientation of a level's arrays: 'rows' rows of 'length' cells, every row
    // split by the parity of the cell (even cells from 'even', odd ones from 'odd'; the
    // cells between, before and after stay zero, so the neighbours of a line's first
    // and last cells need no tests). The lines of the zebra sweep run across the rows:
    // a line is one cell position, the recurrence goes from row to row, and the lines
    // of one colour are contiguous in every row. Both colours and every row start on a
    // cache line.
    struct Layout {
        int rows = 0, length = 0, half = 0, stride = 0;
        int even = 0, odd = 0;      // positions of the first even and the first odd cell in a row
        std::vector<int> position;  // of cell j within a row
        std::size_t size() const { return static_cast<std::size_t>(rows) * stride; }
        std::size_t at(int j, int row) const { return static_cast<std::size_t>(row) * stride + position[j]; }
    };
    // A zebra sweep's data in one orientation: the coupling to the two neighbours within
    // a row (lo: cell j - 1, up: j + 1), the Thomas factors of the lines (forward
    // y_r = q_r r_r - g_r y_(r-1), back y_r -= u_r y_(r+1)), the solution and right side.
    struct Sweep {
        Layout layout;
        HalfPlanes lo, up, q, g, u;
        mutable Planes x, b;
    };
    // Linear interpolation along one axis: fine cell i takes wa * coarse[a] + wb * coarse[b]
    // (positions within a row of the coarse secondLines layout, or coarse row numbers;
    // b on a zero cell or row with wb = 0 towards an outer face).
    struct Interpolation {
        int a = 0, b = 0;
        float waRe = 1.0f, waIm = 0.0f, wbRe = 0.0f, wbIm = 0.0f;
    };
    struct Level {
        int n1 = 0, n2 = 0;
        // The sweeps of the lines along the first axis (rows: first-axis cells i1, cells
        // in a row: i2) and along the second axis (rows i2, cells i1: the slice's own
        // order). 1 + t X of cell c is lo1 x[c-1] + up1 x[c+1] + lo2 x[c-n1] + up2 x[c+n1] + di x[c].
        Sweep firstLines, secondLines;
        // Stretched widths along each axis (a cell's area is w1 w2; one zero width
        // beyond the last cell) and their inverses.
        Planes w1, w2, inverseW1, inverseW2;
        std::vector<Interpolation> from1, from2;  // prolongation from the next level
        int cells() const { return n1 * n2; }
    };

    static bool makeLevel(const ComponentOperator& op, const Slice& s, cplx t, Level& out);
    static std::vector<Interpolation> interpolation(const std::vector<cplx>& fineWidths,
                                                    const std::vector<cplx>& coarseWidths,
                                                    const std::vector<int>& coarsePositions);
    void smooth(const Level& l, int sweeps) const;
    void restrictRightSide(const Level& fine, const Level& coarse) const;
    void prolong(const Level& coarse, const Level& fine) const;
    // The cycle up to its solution, which the finest level's second sweep layout holds.
    void run(const cplx* b) const;
    template <typename Value>
    void writeSolution(Value* y) const;

    cplx t_;
    int component_ = 0;
    int coarseSweeps_ = 1;  // smoothing sweeps after the correction on the coarse levels
    bool usable_ = false;
    std::vector<Level> levels_;
};

// The slice of 2 x 2 merged cells (the last cell of an odd side alone).
Slice coarsenSlice(const Slice& s);

}  // namespace zoriv::bpm3d

#endif
