// Multigrid cycle of the 3D propagation step's shifted solves (see Bpm3DMultigrid.h).
#include "kernels/zoriv/Bpm3DMultigrid.h"
#include "platform/CpuDispatch.h"

#include "platform/ThreadBudget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <omp.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace zoriv::bpm3d {

namespace {

// The cycle's hot loops are built twice, for the baseline machine and for x86-64-v3
// (AVX2 with fused multiply-adds), the version picked at run time; their helpers are
// inlined into each build (flatten). A fused product rounds once where two operations
// round twice, so the cycle's last bits depend on the machine: it is a preconditioner,
// and the outer iteration stops on its own residual whatever the cycle's rounding. The
// thread count still changes no bit.
#define ZORIV_MULTIGRID_HOT                                                                                            \
    VENQ_TARGET_CLONES("arch=x86-64-v3", "default") __attribute__((optimize("fp-contract=fast"), flatten))

inline cplx inverse(cplx z) { return std::conj(z) * (1.0 / std::norm(z)); }

// The bits of the half nearest to v (already scaled into the half's range), zero where
// that half would be subnormal: its share of a coefficient array is below 2^-28 of the
// array's largest value, and the sweeps then never meet a subnormal float.
std::int16_t halfBits(float v)
{
    constexpr float kSmallestNormal = 0x1p-14f;
    if (std::abs(v) < kSmallestNormal) return 0;
    // The float's mantissa rounded to ten bits (to nearest, ties to even; a carry moves
    // into the exponent), the exponent's bias 127 taken to the half's 15.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    magnitude += 0x0FFFu + ((magnitude >> 13) & 1u);
    const std::uint32_t half = ((bits >> 16) & 0x8000u) | ((magnitude >> 13) - (112u << 10));
    return static_cast<std::int16_t>(half);
}

// Threads of a level's loop over `cells` cells by the thread rule: a cycle opens some
// sixty parallel regions, and on the coarse levels waking a team costs more than the
// loop. Some 3 ns a cell on one thread (single precision, in vector lanes).
constexpr double kNanosPerCell = 3.0;
inline int threadsFor(int cells) { return plat::RegionThreads(cells, kNanosPerCell); }

// Coarsening stops where |t X| stays below this on every cell (the line sweeps then
// damp every component by about this factor) or a side has fewer than kMinCells.
constexpr double kDiagonalDominance = 1.0;
constexpr int kMinCells = 4;
// Sweeps on the coarsest level (cheap: it has few cells or a dominant diagonal).
constexpr int kCoarsestSweeps = 4;
// A second sweep on the coarse levels costs a third of a fine sweep and takes the
// residual a cycle leaves on a weak guide from 6-10 % to 5-7 % (the first cycle from
// 2.2 to 0.8 %), one cycle in six fewer. Where the potential well is deep against the
// shift (|t| (eps - nref^2) / nref^2 beyond kShallowWell: strong contrast, nref far
// below the core) the line sweeps alone diverge, and the second one made the cycle useless.
constexpr double kShallowWell = 0.5;

// Cell centres along one axis in the stretched coordinate (from 0).
std::vector<cplx> centres(const std::vector<cplx>& w)
{
    std::vector<cplx> x(w.size());
    cplx edge = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        x[i] = edge + 0.5 * w[i];
        edge += w[i];
    }
    return x;
}

}  // namespace

Slice coarsenSlice(const Slice& s)
{
    Slice c;
    c.n1 = (s.n1 + 1) / 2;
    c.n2 = (s.n2 + 1) / 2;
    c.k0 = s.k0;
    auto merge = [](const auto& fine, auto& coarse, int n) {
        coarse.assign((n + 1) / 2, {});
        for (int i = 0; i < n; ++i) coarse[i / 2] += fine[i];
    };
    merge(s.h1, c.h1, s.n1);
    merge(s.h2, c.h2, s.n2);
    merge(s.w1, c.w1, s.n1);
    merge(s.w2, c.w2, s.n2);
    c.s1.resize(c.n1);
    c.s2.resize(c.n2);
    for (int i = 0; i < c.n1; ++i) c.s1[i] = c.w1[i] / c.h1[i];
    for (int i = 0; i < c.n2; ++i) c.s2[i] = c.w2[i] / c.h2[i];
    // Cell permittivities averaged over the merged cells' areas.
    const auto average = [&](const std::vector<cplx>& fine) {
        std::vector<cplx> coarse(static_cast<std::size_t>(c.n1) * c.n2, 0.0);
        for (int i2 = 0; i2 < s.n2; ++i2)
            for (int i1 = 0; i1 < s.n1; ++i1)
                coarse[(i2 / 2) * c.n1 + i1 / 2] += s.w1[i1] * s.w2[i2] * fine[i2 * s.n1 + i1];
        for (int i2 = 0; i2 < c.n2; ++i2)
            for (int i1 = 0; i1 < c.n1; ++i1) coarse[i2 * c.n1 + i1] /= c.w1[i1] * c.w2[i2];
        return coarse;
    };
    c.eps = average(s.eps);
    // An exact bend map's flux permittivity and second-axis weight, averaged alike.
    if (!s.fluxEps.empty()) c.fluxEps = average(s.fluxEps);
    if (!s.weight2.empty()) {
        c.weight2.assign(c.n1, 0.0);
        for (int i1 = 0; i1 < s.n1; ++i1) c.weight2[i1 / 2] += s.h1[i1] * s.weight2[i1];
        for (int i1 = 0; i1 < c.n1; ++i1) c.weight2[i1] /= c.h1[i1];
    }
    return c;
}

namespace {

// Lines of one colour per block of a sweep: an equal share for each thread, a multiple
// of the vector width. A block's rows are then long contiguous runs, which the
// prefetchers follow: with blocks of 32 lines each row was two cache lines 1.6 KB
// apart per array, and a 400 x 400 step took 20 % longer on one thread. The lines of
// a colour are independent and every lane computes alike, so the result does not
// depend on the blocks.
constexpr int kLineFloats = 16;  // floats in a cache line
constexpr int kLineWidth = kLineFloats;
int lineBlock(int lines, int threads)
{
    const int share = (lines + threads - 1) / threads;
    return std::max(kLineWidth, (share + kLineWidth - 1) / kLineWidth * kLineWidth);
}

// The layout of 'rows' rows of 'length' cells split by parity (Multigrid::Layout).
// Each colour starts on a cache line, after at least one zero cell, and so does every
// row: the blocks of lines the threads take are whole multiples of kLineWidth, so no
// two threads write into one cache line (where they did, at every row of both passes
// of a sweep, the line went back and forth between their cores). A 400 x 400 step on
// four threads took 6 to 12 % less wall time and 18 % less CPU time (interleaved
// rounds: 39.5 against 44.8 ms); on one thread the same.
inline int toLine(int cells) { return (cells + kLineFloats - 1) / kLineFloats * kLineFloats; }

template <typename Layout>
Layout makeLayout(int rows, int length)
{
    Layout l;
    l.rows = rows;
    l.length = length;
    l.half = (length + 1) / 2;
    l.even = kLineFloats;
    l.odd = toLine(l.even + l.half + 1);
    l.stride = toLine(l.odd + length / 2 + 1);
    l.position.resize(length);
    for (int j = 0; j < length; ++j) l.position[j] = (j % 2 ? l.odd : l.even) + j / 2;
    return l;
}

// Thomas factors of (t lo, di, t up) along every line of one axis of an n1 x n2 slice
// (slice order), as complex doubles: forward y = q r - g y_prev, back y -= u y_next,
// handed to store(c, q, g, u) cell by cell (no slice-sized arrays: a level is built
// again whenever the slice changes, and fresh memory costs a page fault per 4 KB).
// False when a pivot vanished.
template <typename Store>
bool factorLines(const AxisCoefficients& axis, cplx t, const std::vector<cplx>& di, int n1, int n2, bool firstAxis,
                 Store&& store)
{
    const int lines = firstAxis ? n2 : n1, length = firstAxis ? n1 : n2;
    const int along = firstAxis ? 1 : n1, across = firstAxis ? n1 : 1;
    bool ok = true;
    for (int line = 0; line < lines; ++line) {
        cplx prevU = 0.0;
        for (int k = 0; k < length; ++k) {
            const int c = line * across + k * along;
            const cplx l = k > 0 ? t * axis.lo[c] : cplx(0.0);
            const cplx pivot = di[c] - l * prevU;
            if (pivot == cplx(0.0)) {
                ok = false;
                prevU = 0.0;
                store(c, cplx(0.0), cplx(0.0), cplx(0.0));
                continue;
            }
            const cplx inv = inverse(pivot);
            prevU = (k + 1 < length ? t * axis.up[c] : cplx(0.0)) * inv;
            store(c, inv, l * inv, prevU);
        }
    }
    return ok;
}

// A coefficient stored in half precision (Multigrid::HalfPlanes): the bits of the
// half (sign-extended) moved into a float's sign, exponent and mantissa, then the
// exponent bias and the array's power-of-two scale restored by one product ('scale').
// No half is subnormal, so no float here is either.
inline float fromHalf(std::int16_t h, float scale)
{
    const std::uint32_t bits = (static_cast<std::uint32_t>(static_cast<std::int32_t>(h)) << 13) & 0x8FFFE000u;
    return std::bit_cast<float>(bits) * scale;
}

// One coefficient array of a zebra sweep as plain pointers (real and imaginary part,
// the decoding scale).
struct HalfArray {
    const std::int16_t *re, *im;
    float scale;
};

// The arrays of a zebra sweep (Multigrid::Sweep) as plain pointers.
struct ZebraArrays {
    HalfArray lo, up, q, g, u;
    const float *bRe, *bIm;
    float *xRe, *xIm;
};

// The forward pass over row r of the lines [first, last) (the first row has no
// previous cell on its lines).
template <bool kFirstRow>
inline void zebraForward(const ZebraArrays& a, int r, int stride, int own, int other, int left, int first, int last)
{
    const std::size_t row = static_cast<std::size_t>(r) * stride;
    const std::size_t k0 = row + own, n0 = row + other + left;
    const std::int16_t *loRe = a.lo.re + k0, *loIm = a.lo.im + k0, *upRe = a.up.re + k0, *upIm = a.up.im + k0;
    const std::int16_t *qRe = a.q.re + k0, *qIm = a.q.im + k0, *gRe = a.g.re + k0, *gIm = a.g.im + k0;
    const float sLo = a.lo.scale, sUp = a.up.scale, sQ = a.q.scale, sG = a.g.scale;
    const float *bRe = a.bRe + k0, *bIm = a.bIm + k0;
    const float *lRe = a.xRe + n0, *lIm = a.xIm + n0;
    float *xRe = a.xRe + k0, *xIm = a.xIm + k0;
    const float *pRe = xRe - stride, *pIm = xIm - stride;
#pragma omp simd
    for (int m = first; m < last; ++m) {
        // rhs = b - lo x_left - up x_right
        const float cLoRe = fromHalf(loRe[m], sLo), cLoIm = fromHalf(loIm[m], sLo);
        const float cUpRe = fromHalf(upRe[m], sUp), cUpIm = fromHalf(upIm[m], sUp);
        const float cQRe = fromHalf(qRe[m], sQ), cQIm = fromHalf(qIm[m], sQ);
        const float rRe = bRe[m] - (cLoRe * lRe[m] - cLoIm * lIm[m]) - (cUpRe * lRe[m + 1] - cUpIm * lIm[m + 1]);
        const float rIm = bIm[m] - (cLoRe * lIm[m] + cLoIm * lRe[m]) - (cUpRe * lIm[m + 1] + cUpIm * lRe[m + 1]);
        float vRe = cQRe * rRe - cQIm * rIm, vIm = cQRe * rIm + cQIm * rRe;
        if constexpr (!kFirstRow) {
            const float cGRe = fromHalf(gRe[m], sG), cGIm = fromHalf(gIm[m], sG);
            vRe -= cGRe * pRe[m] - cGIm * pIm[m];
            vIm -= cGRe * pIm[m] + cGIm * pRe[m];
        }
        xRe[m] = vRe;
        xIm[m] = vIm;
    }
}

// Asks for the cache lines of [p, p + bytes) a few rows ahead of their use: a sweep's
// rows are short runs of each array, one row apart (and going down in the back
// substitution), which the hardware prefetchers follow late.
inline void prefetchRun(const void* p, std::size_t bytes)
{
    const char* c = static_cast<const char*>(p);
    for (std::size_t o = 0; o < bytes; o += 64) __builtin_prefetch(c + o);
}
constexpr int kPrefetchRows = 4;

// The forward pass's arrays of row r, lines [first, last).
inline void prefetchForward(const ZebraArrays& a, int r, int stride, int own, int other, int left, int first, int last)
{
    const std::size_t k0 = static_cast<std::size_t>(r) * stride + own + first;
    const std::size_t n0 = static_cast<std::size_t>(r) * stride + other + left + first;
    const std::size_t halves = (last - first) * sizeof(std::int16_t), floats = (last - first) * sizeof(float);
    for (const HalfArray* h : {&a.lo, &a.up, &a.q, &a.g}) {
        prefetchRun(h->re + k0, halves);
        prefetchRun(h->im + k0, halves);
    }
    prefetchRun(a.bRe + k0, floats);
    prefetchRun(a.bIm + k0, floats);
    prefetchRun(a.xRe + n0, floats + sizeof(float));
    prefetchRun(a.xIm + n0, floats + sizeof(float));
}

// One colour of a zebra sweep over rows [0, rows) of a layout: the lines [first, last)
// of that colour (cells j = 2m + colour), each solved exactly with its neighbours
// within the rows (the other colour) held. 'own' and 'other' are the offsets of the two
// colours in a row; the left neighbour of line m is other[m + left], the right one
// other[m + left + 1].
ZORIV_MULTIGRID_HOT
void zebraLines(const ZebraArrays& a, int rows, int stride, int own, int other, int left, int first, int last)
{
    for (int r = 0; r < std::min(rows, kPrefetchRows); ++r)
        prefetchForward(a, r, stride, own, other, left, first, last);
    zebraForward<true>(a, 0, stride, own, other, left, first, last);
    for (int r = 1; r < rows; ++r) {
        if (r + kPrefetchRows < rows) prefetchForward(a, r + kPrefetchRows, stride, own, other, left, first, last);
        zebraForward<false>(a, r, stride, own, other, left, first, last);
    }
    for (int r = rows - 2; r >= 0; --r) {
        if (r >= kPrefetchRows) {
            const std::size_t ahead = static_cast<std::size_t>(r - kPrefetchRows) * stride + own + first;
            prefetchRun(a.u.re + ahead, (last - first) * sizeof(std::int16_t));
            prefetchRun(a.u.im + ahead, (last - first) * sizeof(std::int16_t));
            prefetchRun(a.xRe + ahead, (last - first) * sizeof(float));
            prefetchRun(a.xIm + ahead, (last - first) * sizeof(float));
        }
        const std::size_t k0 = static_cast<std::size_t>(r) * stride + own;
        const std::int16_t *uRe = a.u.re + k0, *uIm = a.u.im + k0;
        const float sU = a.u.scale;
        float *xRe = a.xRe + k0, *xIm = a.xIm + k0;
        const float *nRe = xRe + stride, *nIm = xIm + stride;
#pragma omp simd
        for (int m = first; m < last; ++m) {
            const float cURe = fromHalf(uRe[m], sU), cUIm = fromHalf(uIm[m], sU);
            const float vRe = xRe[m] - (cURe * nRe[m] - cUIm * nIm[m]);
            const float vIm = xIm[m] - (cURe * nIm[m] + cUIm * nRe[m]);
            xRe[m] = vRe;
            xIm[m] = vIm;
        }
    }
}

}  // namespace

bool Multigrid::makeLevel(const ComponentOperator& op, const Slice& s, cplx t, Level& l)
{
    l.n1 = s.n1;
    l.n2 = s.n2;
    const int n1 = s.n1, n2 = s.n2, cells = s.cells();
    std::vector<cplx> di(cells);
    for (int c = 0; c < cells; ++c) di[c] = 1.0 + t * (op.axis1.di[c] + op.axis2.di[c]);
    Sweep& a = l.firstLines;  // rows i1, cells i2: lines along the first axis
    a.layout = makeLayout<Layout>(n1, n2);
    Sweep& b = l.secondLines;  // rows i2, cells i1: lines along the second axis
    b.layout = makeLayout<Layout>(n2, n1);
    // Position of slice cell c in a sweep's layout.
    auto at = [n1, &a](const Sweep& w, int c) {
        const int i1 = c % n1, i2 = c / n1;
        return &w == &a ? w.layout.at(i2, i1) : w.layout.at(i1, i2);
    };
    auto largest = [](double& m, cplx z) { m = std::max({m, std::abs(z.real()), std::abs(z.imag())}); };
    bool inRange = true;
    auto setRange = [&](HalfPlanes& out, std::size_t size, double m) {
        out.zero(size);
        const float toHalf = out.setRange(m);
        inRange = inRange && toHalf > 0.0f;
        return toHalf;
    };
    auto put = [](HalfPlanes& out, std::size_t k, cplx z, float toHalf) {
        out.re[k] = halfBits(static_cast<float>(z.real()) * toHalf);
        out.im[k] = halfBits(static_cast<float>(z.imag()) * toHalf);
    };
    // The couplings across a sweep's lines (the other axis), zero between the cells.
    auto couplings = [&](Sweep& w, const AxisCoefficients& axis) {
        double mLo = 0.0, mUp = 0.0;
        for (int c = 0; c < cells; ++c) {
            largest(mLo, t * axis.lo[c]);
            largest(mUp, t * axis.up[c]);
        }
        const float loHalf = setRange(w.lo, w.layout.size(), mLo), upHalf = setRange(w.up, w.layout.size(), mUp);
        for (int c = 0; c < cells; ++c) {
            put(w.lo, at(w, c), t * axis.lo[c], loHalf);
            put(w.up, at(w, c), t * axis.up[c], upHalf);
        }
    };
    couplings(a, op.axis2);
    couplings(b, op.axis1);
    // The line factors: their largest values first, then the factors again into the halves.
    auto factors = [&](Sweep& w, const AxisCoefficients& axis, bool firstAxis) {
        double mQ = 0.0, mG = 0.0, mU = 0.0;
        const bool factored = factorLines(axis, t, di, n1, n2, firstAxis, [&](int, cplx q, cplx g, cplx u) {
            largest(mQ, q);
            largest(mG, g);
            largest(mU, u);
        });
        const float qHalf = setRange(w.q, w.layout.size(), mQ), gHalf = setRange(w.g, w.layout.size(), mG),
                    uHalf = setRange(w.u, w.layout.size(), mU);
        return factored && factorLines(axis, t, di, n1, n2, firstAxis, [&](int c, cplx q, cplx g, cplx u) {
                   const std::size_t k = at(w, c);
                   put(w.q, k, q, qHalf);
                   put(w.g, k, g, gHalf);
                   put(w.u, k, u, uHalf);
               });
    };
    const bool firstOk = factors(a, op.axis1, true);
    const bool ok = factors(b, op.axis2, false) && firstOk;
    for (Sweep* w : {&a, &b}) {
        w->x.zero(w->layout.size());
        w->b.zero(w->layout.size());
    }
    auto widths = [](const std::vector<cplx>& w, Planes& out, Planes& inverseOut) {
        out.zero(w.size() + 1);
        inverseOut.zero(w.size() + 1);
        for (std::size_t i = 0; i < w.size(); ++i) {
            out.re[i] = static_cast<float>(w[i].real());
            out.im[i] = static_cast<float>(w[i].imag());
            const cplx v = 1.0 / w[i];
            inverseOut.re[i] = static_cast<float>(v.real());
            inverseOut.im[i] = static_cast<float>(v.imag());
        }
    };
    widths(s.w1, l.w1, l.inverseW1);
    widths(s.w2, l.w2, l.inverseW2);
    return ok && inRange;
}

std::vector<Multigrid::Interpolation> Multigrid::interpolation(const std::vector<cplx>& fineWidths,
                                                               const std::vector<cplx>& coarseWidths,
                                                               const std::vector<int>& coarsePositions)
{
    const std::vector<cplx> xf = centres(fineWidths), xc = centres(coarseWidths);
    cplx length = 0.0;
    for (const cplx& w : coarseWidths) length += w;
    const int nc = static_cast<int>(coarseWidths.size());
    // Along the first axis a and b are positions in a coarse row (0: a zero cell), along
    // the second coarse rows (b = a where its weight is zero).
    const bool positions = !coarsePositions.empty();
    auto place = [&](int j) { return positions ? coarsePositions[j] : j; };
    std::vector<Interpolation> p(fineWidths.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int a = static_cast<int>(i / 2);
        const cplx d = xf[i] - xc[a];
        Interpolation& w = p[i];
        w.a = place(a);
        w.b = positions ? 0 : w.a;
        cplx wa = 1.0, wb = 0.0;
        if (d != cplx(0.0)) {  // else a coarse cell with one child
            const bool below = d.real() < 0.0;
            const int b = below ? a - 1 : a + 1;
            if (b >= 0 && b < nc) {
                w.b = place(b);
                wb = d / (xc[b] - xc[a]);
                wa = 1.0 - wb;
            } else {
                // Towards the outer face, where the field is zero.
                const cplx face = below ? cplx(0.0) : length;
                wa = (xf[i] - face) / (xc[a] - face);
            }
        }
        w.waRe = static_cast<float>(wa.real());
        w.waIm = static_cast<float>(wa.imag());
        w.wbRe = static_cast<float>(wb.real());
        w.wbIm = static_cast<float>(wb.imag());
    }
    return p;
}

Multigrid::Multigrid(const Slice& s, const ComponentOperator& fine, int code, double nref, cplx t, int component)
    : t_(t), component_(component)
{
    double well = 0.0;
    for (const cplx& e : s.eps) well = std::max(well, (e.real() - nref * nref) / (nref * nref));
    coarseSweeps_ = std::abs(t) * well < kShallowWell ? 2 : 1;
    levels_.emplace_back();
    usable_ = makeLevel(fine, s, t, levels_.back());
    Slice current = s;
    auto dominant = [&](const ComponentOperator& op) {
        double largest = 0.0;
        for (std::size_t c = 0; c < op.axis1.di.size(); ++c)
            largest = std::max(largest, std::abs(op.axis1.di[c]) + std::abs(op.axis2.di[c]));
        return std::abs(t) * largest < kDiagonalDominance;
    };
    bool dominates = dominant(fine);
    while (usable_ && !dominates && std::min(current.n1, current.n2) >= 2 * kMinCells) {
        Slice coarse = coarsenSlice(current);
        const ComponentOperator op = componentOperator(coarse, code, nref);
        levels_.emplace_back();
        usable_ = makeLevel(op, coarse, t, levels_.back());
        Level& prev = levels_[levels_.size() - 2];
        prev.from1 = interpolation(current.w1, coarse.w1, levels_.back().secondLines.layout.position);
        prev.from2 = interpolation(current.w2, coarse.w2, {});
        dominates = dominant(op);
        current = std::move(coarse);
    }
}

namespace {

// out[b * outStride + a] = in[a * inStride + b] for a < na, b < nb: a plain transpose,
// in 4 x 4 blocks held in vector registers where the machine has them.
ZORIV_MULTIGRID_HOT
void transposePlane(const float* __restrict in, int inStride, float* __restrict out, int outStride, int na, int nb)
{
    int a = 0;
#if defined(__SSE__)
    for (; a + 4 <= na; a += 4) {
        const float* rows = in + static_cast<std::size_t>(a) * inStride;
        int b = 0;
        for (; b + 4 <= nb; b += 4) {
            __m128 r0 = _mm_loadu_ps(rows + b), r1 = _mm_loadu_ps(rows + inStride + b);
            __m128 r2 = _mm_loadu_ps(rows + 2 * inStride + b), r3 = _mm_loadu_ps(rows + 3 * inStride + b);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float* o = out + static_cast<std::size_t>(b) * outStride + a;
            _mm_storeu_ps(o, r0);
            _mm_storeu_ps(o + outStride, r1);
            _mm_storeu_ps(o + 2 * outStride, r2);
            _mm_storeu_ps(o + 3 * outStride, r3);
        }
        for (; b < nb; ++b)
            for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(b) * outStride + a + k] = rows[k * inStride + b];
    }
#endif
    for (; a < na; ++a)
        for (int b = 0; b < nb; ++b)
            out[static_cast<std::size_t>(b) * outStride + a] = in[static_cast<std::size_t>(a) * inStride + b];
}

// Copies the cells of one layout into the other (the same level, rows and cells
// exchanged). Row r = 2a + pr, cell j = 2b + pj of 'from' is at r stride + off(pj) + b,
// and in 'to' at j stride' + off'(pr) + a: for each pair of parities a plain transpose.
// With oddRows, only the rows of odd r: the cells of the odd lines in 'to'.
template <typename Layout, typename Array>
void copyTransposed(const Layout& from, const Array& fromRe, const Array& fromIm, const Layout& to, Array& toRe,
                    Array& toIm, bool oddRows = false)
{
    const int rows = from.rows, length = from.length;
    const int firstParity = oddRows ? 1 : 0;
    // The (plane, row parity, cell parity) blocks, each a plain transpose.
    const int parities = 2 - firstParity;
    plat::ParallelFor(threadsFor(rows * length), 2 * parities * 2, [&](int k) {
        const int plane = k / (2 * parities), pr = firstParity + k / 2 % parities, pj = k % 2;
        const int na = pr ? rows / 2 : (rows + 1) / 2, nb = pj ? length / 2 : (length + 1) / 2;
        const std::size_t inBase = static_cast<std::size_t>(pr) * from.stride + (pj ? from.odd : from.even);
        const std::size_t outBase = static_cast<std::size_t>(pj) * to.stride + (pr ? to.odd : to.even);
        const float* in = (plane ? fromIm : fromRe).data() + inBase;
        float* out = (plane ? toIm : toRe).data() + outBase;
        transposePlane(in, 2 * from.stride, out, 2 * to.stride, na, nb);
    });
}

// As copyTransposed, the rows [r0, r1) of 'from' only (r0 even), on the calling thread.
template <typename Layout>
void copyTransposedRows(const Layout& from, const float* fromRe, const float* fromIm, const Layout& to, float* toRe,
                        float* toIm, int r0, int r1)
{
    const int length = from.length;
    for (int plane = 0; plane < 2; ++plane)
        for (int pr = 0; pr < 2; ++pr)
            for (int pj = 0; pj < 2; ++pj) {
                const int a0 = r0 / 2, a1 = (r1 - pr + 1) / 2, nb = pj ? length / 2 : (length + 1) / 2;
                const std::size_t inBase =
                    static_cast<std::size_t>(2 * a0 + pr) * from.stride + (pj ? from.odd : from.even);
                const std::size_t outBase = static_cast<std::size_t>(pj) * to.stride + (pr ? to.odd : to.even) + a0;
                transposePlane((plane ? fromIm : fromRe) + inBase, 2 * from.stride, (plane ? toIm : toRe) + outBase,
                               2 * to.stride, a1 - a0, nb);
            }
}

}  // namespace

void Multigrid::smooth(const Level& l, int sweeps) const
{
    // Lines along the first axis, then along the second; x is held in the first
    // sweep's layout on entry and in the second's on return.
    // A sweep's first colour (the even lines) reads only the odd lines of x, and writes
    // every cell of its own lines without reading them: only the odd lines cross over.
    const Sweep& first = l.firstLines;
    const Sweep& second = l.secondLines;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        if (sweep > 0)
            copyTransposed(second.layout, second.x.re, second.x.im, first.layout, first.x.re, first.x.im, true);
        for (const Sweep* w : {&first, &second}) {
            if (w == &second)
                copyTransposed(first.layout, first.x.re, first.x.im, second.layout, second.x.re, second.x.im, true);
            const Layout& lay = w->layout;
            auto half = [](const HalfPlanes& h) { return HalfArray{h.re.data(), h.im.data(), h.scale}; };
            const ZebraArrays a{half(w->lo),    half(w->up),    half(w->q),     half(w->g),    half(w->u),
                                w->b.re.data(), w->b.im.data(), w->x.re.data(), w->x.im.data()};
            for (int colour = 0; colour < 2; ++colour) {
                const int lines = colour ? lay.length / 2 : lay.half;
                const int own = colour ? lay.odd : lay.even, other = colour ? lay.even : lay.odd;
                const int left = colour ? 0 : -1;
                const int threads = threadsFor(lay.rows * lay.length);
                const int block = lineBlock(lines, threads);
                const int blocks = (lines + block - 1) / block;
                plat::ParallelFor(threads, blocks, [&](int blk) {
                    zebraLines(a, lay.rows, lay.stride, own, other, left, blk * block,
                               std::min(lines, (blk + 1) * block));
                });
            }
        }
    }
}

namespace {

// One coarse row j2 of the restriction (Multigrid::restrictRightSide): the fine rows
// 2 j2 and 2 j2 + 1 of the second-axis layout summed into a row of coarse cells in
// their own order (the children 2 j1 and 2 j1 + 1 of coarse cell j1 are the even and
// the odd half of a fine row at j1: contiguous), scaled and placed by parity.
struct RestrictArgs {
    const float *bRe, *bIm;  // fine right side
    int fineStride, fineEven, fineOdd, fineRows;
    const float *w1Re, *w1Im, *w2Re, *w2Im;                              // fine widths
    const float *inverseW1Re, *inverseW1Im, *inverseW2Re, *inverseW2Im;  // coarse
    float *cRe, *cIm;                                                    // coarse right side
    int coarseStride, coarseEven, coarseOdd, coarseCells;                // cells in a coarse row
};

ZORIV_MULTIGRID_HOT
void restrictRow(const RestrictArgs& p, int j2, float* __restrict sumRe, float* __restrict sumIm)
{
    const int n = p.coarseCells;
    std::fill(sumRe, sumRe + n, 0.0f);
    std::fill(sumIm, sumIm + n, 0.0f);
    // Beyond an odd side the odd half holds a zero cell, of zero width.
    for (int r = 2 * j2; r < std::min(p.fineRows, 2 * j2 + 2); ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * p.fineStride;
        const float* __restrict eRe = p.bRe + row + p.fineEven;
        const float* __restrict eIm = p.bIm + row + p.fineEven;
        const float* __restrict oRe = p.bRe + row + p.fineOdd;
        const float* __restrict oIm = p.bIm + row + p.fineOdd;
        const float* __restrict w1Re = p.w1Re;
        const float* __restrict w1Im = p.w1Im;
        const float w2Re = p.w2Re[r], w2Im = p.w2Im[r];
#pragma omp simd
        for (int j1 = 0; j1 < n; ++j1) {
            const float aRe = w1Re[2 * j1] * eRe[j1] - w1Im[2 * j1] * eIm[j1] + w1Re[2 * j1 + 1] * oRe[j1] -
                              w1Im[2 * j1 + 1] * oIm[j1];
            const float aIm = w1Re[2 * j1] * eIm[j1] + w1Im[2 * j1] * eRe[j1] + w1Re[2 * j1 + 1] * oIm[j1] +
                              w1Im[2 * j1 + 1] * oRe[j1];
            sumRe[j1] += w2Re * aRe - w2Im * aIm;
            sumIm[j1] += w2Re * aIm + w2Im * aRe;
        }
    }
    const float i2Re = p.inverseW2Re[j2], i2Im = p.inverseW2Im[j2];
#pragma omp simd
    for (int j1 = 0; j1 < n; ++j1) {
        const float vRe = sumRe[j1] * p.inverseW1Re[j1] - sumIm[j1] * p.inverseW1Im[j1];
        const float vIm = sumRe[j1] * p.inverseW1Im[j1] + sumIm[j1] * p.inverseW1Re[j1];
        sumRe[j1] = vRe * i2Re - vIm * i2Im;
        sumIm[j1] = vRe * i2Im + vIm * i2Re;
    }
    const std::size_t row = static_cast<std::size_t>(j2) * p.coarseStride;
#pragma omp simd
    for (int k = 0; k < (n + 1) / 2; ++k) {
        p.cRe[row + p.coarseEven + k] = sumRe[2 * k];
        p.cIm[row + p.coarseEven + k] = sumIm[2 * k];
    }
#pragma omp simd
    for (int k = 0; k < n / 2; ++k) {
        p.cRe[row + p.coarseOdd + k] = sumRe[2 * k + 1];
        p.cIm[row + p.coarseOdd + k] = sumIm[2 * k + 1];
    }
}

// A tile of the prolongation (Multigrid::prolong): the fine cells of odd second-axis
// index 2m + 1, m in [m0, m0 + count), on every row of the first-axis layout. Each m
// interpolates two whole coarse rows along the second axis (contiguous); the tile's
// rows are held side by side (cell k of row t at k kProlongTile + t), so that the
// interpolation along the first axis writes each fine row's run of the tile at once
// (eight: one AVX register; the prolongation took a fifth less than with four).
constexpr int kProlongTile = 8;
struct ProlongArgs {
    const float *eRe, *eIm;  // coarse solution, second-axis layout
    int coarseStride;
    float *xRe, *xIm;  // fine solution, first-axis layout
    int fineStride, fineOdd, fineRows;
};

template <typename Interpolation>
ZORIV_MULTIGRID_HOT void prolongTile(const ProlongArgs& p, const Interpolation* from1, const Interpolation* from2,
                                     int m0, int count, float* __restrict scratch)
{
    constexpr int w = kProlongTile;
    const int cs = p.coarseStride, n1 = p.fineRows;
    float* __restrict rowsRe = scratch;
    float* __restrict rowsIm = rowsRe + static_cast<std::size_t>(w) * cs;
    for (int t = 0; t < count; ++t) {
        const Interpolation& p2 = from2[2 * (m0 + t) + 1];
        const float* __restrict aRe = p.eRe + static_cast<std::size_t>(p2.a) * cs;
        const float* __restrict aIm = p.eIm + static_cast<std::size_t>(p2.a) * cs;
        const float* __restrict bRe = p.eRe + static_cast<std::size_t>(p2.b) * cs;
        const float* __restrict bIm = p.eIm + static_cast<std::size_t>(p2.b) * cs;
#pragma omp simd
        for (int k = 0; k < cs; ++k) {
            rowsRe[k * w + t] = p2.waRe * aRe[k] - p2.waIm * aIm[k] + (p2.wbRe * bRe[k] - p2.wbIm * bIm[k]);
            rowsIm[k * w + t] = p2.waRe * aIm[k] + p2.waIm * aRe[k] + (p2.wbRe * bIm[k] + p2.wbIm * bRe[k]);
        }
    }
    for (int i1 = 0; i1 < n1; ++i1) {
        const Interpolation& p1 = from1[i1];
        const float* __restrict aRe = rowsRe + static_cast<std::size_t>(p1.a) * w;
        const float* __restrict aIm = rowsIm + static_cast<std::size_t>(p1.a) * w;
        const float* __restrict bRe = rowsRe + static_cast<std::size_t>(p1.b) * w;
        const float* __restrict bIm = rowsIm + static_cast<std::size_t>(p1.b) * w;
        const std::size_t out = static_cast<std::size_t>(i1) * p.fineStride + p.fineOdd + m0;
        float* __restrict outRe = p.xRe + out;
        float* __restrict outIm = p.xIm + out;
        if (count == w) {
#pragma omp simd
            for (int t = 0; t < w; ++t) {
                outRe[t] = p1.waRe * aRe[t] - p1.waIm * aIm[t] + (p1.wbRe * bRe[t] - p1.wbIm * bIm[t]);
                outIm[t] = p1.waRe * aIm[t] + p1.waIm * aRe[t] + (p1.wbRe * bIm[t] + p1.wbIm * bRe[t]);
            }
        } else {
            for (int t = 0; t < count; ++t) {
                outRe[t] = p1.waRe * aRe[t] - p1.waIm * aIm[t] + (p1.wbRe * bRe[t] - p1.wbIm * bIm[t]);
                outIm[t] = p1.waRe * aIm[t] + p1.waIm * aRe[t] + (p1.wbRe * bIm[t] + p1.wbIm * bRe[t]);
            }
        }
    }
}

// Rows [r0, r1) of the caller's vector (slice order) into the second-axis layout.
ZORIV_MULTIGRID_HOT
void rowsToPlanes(const cplx* __restrict b, int n1, int stride, int even, int odd, float* __restrict re,
                  float* __restrict im, int r0, int r1)
{
    for (int r = r0; r < r1; ++r) {
        const double* in = reinterpret_cast<const double*>(b + static_cast<std::size_t>(r) * n1);
        const std::size_t row = static_cast<std::size_t>(r) * stride;
#pragma omp simd
        for (int k = 0; k < (n1 + 1) / 2; ++k) {
            re[row + even + k] = static_cast<float>(in[4 * k]);
            im[row + even + k] = static_cast<float>(in[4 * k + 1]);
        }
#pragma omp simd
        for (int k = 0; k < n1 / 2; ++k) {
            re[row + odd + k] = static_cast<float>(in[4 * k + 2]);
            im[row + odd + k] = static_cast<float>(in[4 * k + 3]);
        }
    }
}

}  // namespace

void Multigrid::restrictRightSide(const Level& f, const Level& c) const
{
    // The coarse cell's right side is the children's, weighted with their stretched
    // areas w1 w2, over its own area (the finite-volume balance).
    const Layout& fl = f.secondLines.layout;
    const Layout& cl = c.secondLines.layout;
    const RestrictArgs p{f.secondLines.b.re.data(),
                         f.secondLines.b.im.data(),
                         fl.stride,
                         fl.even,
                         fl.odd,
                         f.n2,
                         f.w1.re.data(),
                         f.w1.im.data(),
                         f.w2.re.data(),
                         f.w2.im.data(),
                         c.inverseW1.re.data(),
                         c.inverseW1.im.data(),
                         c.inverseW2.re.data(),
                         c.inverseW2.im.data(),
                         c.secondLines.b.re.data(),
                         c.secondLines.b.im.data(),
                         cl.stride,
                         cl.even,
                         cl.odd,
                         c.n1};
    plat::ParallelFor(threadsFor(f.cells()), c.n2, [&](int j2) {
        thread_local std::vector<float> sum;
        sum.resize(2 * static_cast<std::size_t>(c.n1));
        restrictRow(p, j2, sum.data(), sum.data() + c.n1);
    });
    copyTransposed(cl, c.secondLines.b.re, c.secondLines.b.im, c.firstLines.layout, c.firstLines.b.re,
                   c.firstLines.b.im);
}

void Multigrid::prolong(const Level& c, const Level& f) const
{
    // Only the cells of odd second-axis index: the first sweep of the smoother (lines of
    // the first colour along the first axis) makes the others from them.
    const ProlongArgs p{c.secondLines.x.re.data(),   c.secondLines.x.im.data(),
                        c.secondLines.layout.stride, f.firstLines.x.re.data(),
                        f.firstLines.x.im.data(),    f.firstLines.layout.stride,
                        f.firstLines.layout.odd,     f.n1};
    const int odd = f.n2 / 2;
    const int tiles = (odd + kProlongTile - 1) / kProlongTile;
    plat::ParallelFor(threadsFor(f.cells()), tiles, [&](int k) {
        thread_local std::vector<float> scratch;
        scratch.resize(2 * static_cast<std::size_t>(kProlongTile) * p.coarseStride);
        const int m0 = k * kProlongTile;
        prolongTile(p, f.from1.data(), f.from2.data(), m0, std::min(kProlongTile, odd - m0), scratch.data());
    });
}

void Multigrid::run(const cplx* b) const
{
    // From zero, with smoothing after the coarse correction only (a V(0,1) cycle): the
    // residual on the way down is then the right side itself. Measured on a 400 x 400
    // slice, smoothing before the correction as well takes the residual a cycle leaves
    // from 5.6 to 4.5 %, at twice the cost.
    const Level& top = levels_.front();
    const int n1 = top.n1;
    {
        // The right side in both layouts, a band of rows at a time: the band's rows of
        // the second-axis layout are still in cache when they are transposed.
        constexpr int kBand = 16;
        const Layout& lay = top.secondLines.layout;
        float* re = top.secondLines.b.re.data();
        float* im = top.secondLines.b.im.data();
        float* firstRe = top.firstLines.b.re.data();
        float* firstIm = top.firstLines.b.im.data();
        const int threads = threadsFor(top.cells());
        const int block = lineBlock(top.n2, threads), blocks = (top.n2 + block - 1) / block;
        plat::ParallelFor(threads, blocks, [&](int k) {
            for (int r0 = k * block; r0 < std::min(top.n2, (k + 1) * block); r0 += kBand) {
                const int r1 = std::min({top.n2, (k + 1) * block, r0 + kBand});
                rowsToPlanes(b, n1, lay.stride, lay.even, lay.odd, re, im, r0, r1);
                copyTransposedRows(lay, re, im, top.firstLines.layout, firstRe, firstIm, r0, r1);
            }
        });
    }
    const int last = levels() - 1;
    for (int k = 0; k < last; ++k) restrictRightSide(levels_[k], levels_[k + 1]);
    const Level& bottom = levels_[last];
    std::fill(bottom.firstLines.x.re.begin(), bottom.firstLines.x.re.end(), 0.0f);
    std::fill(bottom.firstLines.x.im.begin(), bottom.firstLines.x.im.end(), 0.0f);
    smooth(bottom, kCoarsestSweeps);
    for (int k = last - 1; k >= 0; --k) {
        prolong(levels_[k + 1], levels_[k]);
        smooth(levels_[k], k == 0 ? 1 : coarseSweeps_);
    }
}

namespace {

// One row of a layout (even cells from 'even', odd ones from 'odd', real and imaginary
// parts apart) into the caller's order, as pairs of reals: each pair of cells in one
// go, which the compiler's vector lanes take (a loop through the cells' positions
// did not vectorise).
template <typename Real>
ZORIV_MULTIGRID_HOT void rowToValues(const float* __restrict re, const float* __restrict im, int even, int odd, int n1,
                                     Real* __restrict out)
{
#pragma omp simd
    for (int k = 0; k < n1 / 2; ++k) {
        out[4 * k] = re[even + k];
        out[4 * k + 1] = im[even + k];
        out[4 * k + 2] = re[odd + k];
        out[4 * k + 3] = im[odd + k];
    }
    if (n1 % 2) {
        out[2 * (n1 - 1)] = re[even + n1 / 2];
        out[2 * (n1 - 1) + 1] = im[even + n1 / 2];
    }
}

}  // namespace

template <typename Value>
void Multigrid::writeSolution(Value* y) const
{
    using Real = typename Value::value_type;
    const Level& top = levels_.front();
    const int n1 = top.n1;
    const Layout& lay = top.secondLines.layout;
    const float* re = top.secondLines.x.re.data();
    const float* im = top.secondLines.x.im.data();
    plat::ParallelFor(threadsFor(top.cells()), top.n2, [&](int i2) {
        const std::size_t row = static_cast<std::size_t>(i2) * lay.stride;
        Real* out = reinterpret_cast<Real*>(y + static_cast<std::size_t>(i2) * n1);
        rowToValues(re + row, im + row, lay.even, lay.odd, n1, out);
    });
}

void Multigrid::cycle(const cplx* b, cplx* y) const
{
    run(b);
    writeSolution(y);
}

void Multigrid::cycle(const cplx* b, std::complex<float>* y) const
{
    run(b);
    writeSolution(y);
}

}  // namespace zoriv::bpm3d
