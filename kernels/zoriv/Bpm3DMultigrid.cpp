// Multigrid cycle of the 3D propagation step's shifted solves (see Bpm3DMultigrid.h).
#include "kernels/zoriv/Bpm3DMultigrid.h"

#include <algorithm>
#include <cmath>

namespace zoriv::bpm3d {

namespace {

inline cplx inverse(cplx z) { return std::conj(z) * (1.0 / std::norm(z)); }

constexpr int kParallelCells = 4096;
inline bool parallelWorth(int cells) { return cells >= kParallelCells; }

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
// Lines of one colour handled side by side in a row sweep (their recurrences overlap).
constexpr int kRowBlock = 4;
// Columns per thread in a column sweep (contiguous accesses).
constexpr int kColumnBlock = 64;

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

} // namespace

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
    c.eps.assign(static_cast<std::size_t>(c.n1) * c.n2, 0.0);
    for (int i2 = 0; i2 < s.n2; ++i2)
        for (int i1 = 0; i1 < s.n1; ++i1)
            c.eps[(i2 / 2) * c.n1 + i1 / 2] += s.w1[i1] * s.w2[i2] * s.eps[i2 * s.n1 + i1];
    for (int i2 = 0; i2 < c.n2; ++i2)
        for (int i1 = 0; i1 < c.n1; ++i1) c.eps[i2 * c.n1 + i1] /= c.w1[i1] * c.w2[i2];
    return c;
}

bool Multigrid::factorLines(const std::vector<cplx>& lo, const std::vector<cplx>& di, const std::vector<cplx>& up,
                            int n1, int n2, bool firstAxis, Lines& f)
{
    const int cells = n1 * n2;
    f.q.resize(cells);
    f.g.resize(cells);
    f.u.resize(cells);
    const int lines = firstAxis ? n2 : n1, length = firstAxis ? n1 : n2;
    const int along = firstAxis ? 1 : n1, across = firstAxis ? n1 : 1;
    bool ok = true;
    for (int line = 0; line < lines; ++line) {
        cplx prevU = 0.0;
        for (int k = 0; k < length; ++k) {
            const int c = line * across + k * along;
            const cplx l = k > 0 ? lo[c] : cplx(0.0);
            const cplx pivot = di[c] - l * prevU;
            if (pivot == cplx(0.0)) {
                ok = false;
                f.q[c] = f.g[c] = f.u[c] = 0.0f;
                prevU = 0.0;
                continue;
            }
            const cplx inv = inverse(pivot);
            prevU = (k + 1 < length ? up[c] : cplx(0.0)) * inv;
            f.u[c] = fcplx(prevU);
            f.q[c] = fcplx(inv);
            f.g[c] = fcplx(l * inv);
        }
    }
    return ok;
}

bool Multigrid::makeLevel(const ComponentOperator& op, const Slice& s, cplx t, Level& l)
{
    l.n1 = s.n1;
    l.n2 = s.n2;
    const int cells = s.cells();
    std::vector<cplx> lo1(cells), up1(cells), lo2(cells), up2(cells), di(cells);
    l.area.resize(cells);
    l.inverseArea.resize(cells);
    for (int i2 = 0; i2 < s.n2; ++i2)
        for (int i1 = 0; i1 < s.n1; ++i1) {
            const int c = i2 * s.n1 + i1;
            lo1[c] = t * op.axis1.lo[c];
            up1[c] = t * op.axis1.up[c];
            lo2[c] = t * op.axis2.lo[c];
            up2[c] = t * op.axis2.up[c];
            di[c] = 1.0 + t * (op.axis1.di[c] + op.axis2.di[c]);
            const cplx area = s.w1[i1] * s.w2[i2];
            l.area[c] = fcplx(area);
            l.inverseArea[c] = fcplx(1.0 / area);
        }
    auto single = [](const std::vector<cplx>& v) { return Vector(v.begin(), v.end()); };
    l.lo1 = single(lo1);
    l.up1 = single(up1);
    l.lo2 = single(lo2);
    l.up2 = single(up2);
    l.x.assign(cells, 0.0f);
    l.b.assign(cells, 0.0f);
    const bool ok = factorLines(lo1, di, up1, s.n1, s.n2, true, l.rows) &&
                    factorLines(lo2, di, up2, s.n1, s.n2, false, l.columns);
    // What the second-axis sweeps read, each row split by colour (even cells first):
    // a sweep of one colour then reads contiguous half rows.
    auto split = [&](Vector& v) {
        Vector out(v.size());
        const int half = (s.n1 + 1) / 2;
        for (int i2 = 0; i2 < s.n2; ++i2)
            for (int i1 = 0; i1 < s.n1; ++i1)
                out[i2 * s.n1 + (i1 % 2 ? half : 0) + i1 / 2] = v[i2 * s.n1 + i1];
        v.swap(out);
    };
    split(l.lo1);
    split(l.up1);
    split(l.columns.q);
    split(l.columns.g);
    split(l.columns.u);
    return ok;
}

std::vector<Multigrid::Interpolation> Multigrid::interpolation(const std::vector<cplx>& fineWidths,
                                                               const std::vector<cplx>& coarseWidths)
{
    const std::vector<cplx> xf = centres(fineWidths), xc = centres(coarseWidths);
    cplx length = 0.0;
    for (const cplx& w : coarseWidths) length += w;
    const int nc = static_cast<int>(coarseWidths.size());
    std::vector<Interpolation> p(fineWidths.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int a = static_cast<int>(i / 2);
        const cplx d = xf[i] - xc[a];
        Interpolation& w = p[i];
        w.a = a;
        if (d == cplx(0.0)) continue;  // a coarse cell with one child
        const bool below = d.real() < 0.0;
        const int b = below ? a - 1 : a + 1;
        if (b >= 0 && b < nc) {
            w.b = b;
            const cplx wb = d / (xc[b] - xc[a]);
            w.wb = fcplx(wb);
            w.wa = fcplx(1.0 - wb);
        } else {
            // Towards the outer face, where the field is zero.
            const cplx face = below ? cplx(0.0) : length;
            w.wa = fcplx((xf[i] - face) / (xc[a] - face));
        }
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
        Level& prev = levels_.back();
        prev.from1 = interpolation(current.w1, coarse.w1);
        prev.from2 = interpolation(current.w2, coarse.w2);
        levels_.emplace_back();
        usable_ = makeLevel(op, coarse, t, levels_.back());
        dominates = dominant(op);
        current = std::move(coarse);
    }
}

void Multigrid::smoothRows(const Level& l) const
{
    const int n1 = l.n1, n2 = l.n2;
    fcplx* x = l.x.data();
    const fcplx* b = l.b.data();
    const fcplx* q = l.rows.q.data();
    const fcplx* g = l.rows.g.data();
    const fcplx* u = l.rows.u.data();
    // Lines along the first axis, one colour after the other; kRowBlock lines of a
    // colour side by side.
    for (int colour = 0; colour < 2; ++colour) {
        const int lines = (n2 - colour + 1) / 2;
        const int blocks = (lines + kRowBlock - 1) / kRowBlock;
#pragma omp parallel for schedule(static) if (parallelWorth(n1 * n2))
        for (int blk = 0; blk < blocks; ++blk) {
            const int first = colour + 2 * kRowBlock * blk;
            const int last = std::min(n2, first + 2 * kRowBlock);
            for (int i2 = first; i2 < last; i2 += 2) {
                const int row = i2 * n1;
                const bool low = i2 > 0, high = i2 + 1 < n2;
                for (int i1 = 0; i1 < n1; ++i1) {
                    const int c = row + i1;
                    fcplx r = b[c];
                    if (low) r -= l.lo2[c] * x[c - n1];
                    if (high) r -= l.up2[c] * x[c + n1];
                    x[c] = r;
                }
            }
            for (int i2 = first; i2 < last; i2 += 2) x[i2 * n1] *= q[i2 * n1];
            for (int i1 = 1; i1 < n1; ++i1)
                for (int i2 = first; i2 < last; i2 += 2) {
                    const int c = i2 * n1 + i1;
                    x[c] = q[c] * x[c] - g[c] * x[c - 1];
                }
            for (int i1 = n1 - 2; i1 >= 0; --i1)
                for (int i2 = first; i2 < last; i2 += 2) {
                    const int c = i2 * n1 + i1;
                    x[c] -= u[c] * x[c + 1];
                }
        }
    }
}

void Multigrid::smoothColumns(const Level& l) const
{
    const int n1 = l.n1, n2 = l.n2, half = (n1 + 1) / 2;
    fcplx* x = l.x.data();
    const fcplx* b = l.b.data();
    // Coefficients and factors in the split rows (cell i1 of row i2 at
    // i2 n1 + (i1 odd ? half : 0) + i1/2).
    const fcplx* lo = l.lo1.data();
    const fcplx* up = l.up1.data();
    const fcplx* q = l.columns.q.data();
    const fcplx* g = l.columns.g.data();
    const fcplx* u = l.columns.u.data();
    // Lines along the second axis, one colour after the other: rows swept in turn,
    // each thread a block of columns.
    constexpr int kBlock = kColumnBlock / 2;
    for (int colour = 0; colour < 2; ++colour) {
        const int lines = colour ? n1 / 2 : half;
        const int blocks = (lines + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(static) if (parallelWorth(n1 * n2))
        for (int blk = 0; blk < blocks; ++blk) {
            const int first = blk * kBlock, last = std::min(lines, first + kBlock);
            for (int i2 = 0; i2 < n2; ++i2) {
                const int row = i2 * n1, splitRow = row + (colour ? half : 0);
                for (int m = first; m < last; ++m) {
                    const int i1 = 2 * m + colour, c = row + i1, k = splitRow + m;
                    fcplx r = b[c];
                    if (i1 > 0) r -= lo[k] * x[c - 1];
                    if (i1 + 1 < n1) r -= up[k] * x[c + 1];
                    x[c] = q[k] * r - (i2 > 0 ? g[k] * x[c - n1] : fcplx(0.0f));
                }
            }
            for (int i2 = n2 - 2; i2 >= 0; --i2) {
                const int row = i2 * n1, splitRow = row + (colour ? half : 0);
                for (int m = first; m < last; ++m) {
                    const int c = row + 2 * m + colour;
                    x[c] -= u[splitRow + m] * x[c + n1];
                }
            }
        }
    }
}

void Multigrid::smooth(const Level& l) const
{
    smoothRows(l);
    smoothColumns(l);
}

void Multigrid::restrictRightSide(const Level& f, const Level& c) const
{
    const int n1 = f.n1, n2 = f.n2;
#pragma omp parallel for schedule(static) if (parallelWorth(n1 * n2))
    for (int j2 = 0; j2 < c.n2; ++j2) {
        const int i2 = 2 * j2;
        const bool pair2 = i2 + 1 < n2;
        for (int j1 = 0; j1 < c.n1; ++j1) {
            const int i1 = 2 * j1, k = i2 * n1 + i1;
            const bool pair1 = i1 + 1 < n1;
            fcplx sum = f.area[k] * f.b[k];
            if (pair1) sum += f.area[k + 1] * f.b[k + 1];
            if (pair2) {
                sum += f.area[k + n1] * f.b[k + n1];
                if (pair1) sum += f.area[k + n1 + 1] * f.b[k + n1 + 1];
            }
            c.b[j2 * c.n1 + j1] = sum * c.inverseArea[j2 * c.n1 + j1];
        }
    }
}

void Multigrid::prolong(const Level& c, const Level& f) const
{
    const int n1 = f.n1, n2 = f.n2;
    const fcplx* e = c.x.data();
    // Only the rows of the second colour: the first sweep of the smoother (lines of
    // the first colour along the first axis) makes the others from them.
#pragma omp parallel for schedule(static) if (parallelWorth(n1 * n2))
    for (int i2 = 1; i2 < n2; i2 += 2) {
        const Interpolation& p2 = f.from2[i2];
        const fcplx* ra = e + static_cast<std::size_t>(p2.a) * c.n1;
        const fcplx* rb = p2.b >= 0 ? e + static_cast<std::size_t>(p2.b) * c.n1 : nullptr;
        for (int i1 = 0; i1 < n1; ++i1) {
            const Interpolation& p1 = f.from1[i1];
            fcplx va = p1.wa * ra[p1.a], vb = rb ? p1.wa * rb[p1.a] : fcplx(0.0f);
            if (p1.b >= 0) {
                va += p1.wb * ra[p1.b];
                if (rb) vb += p1.wb * rb[p1.b];
            }
            f.x[i2 * n1 + i1] = p2.wa * va + p2.wb * vb;
        }
    }
}

void Multigrid::cycle(const cplx* b, cplx* y) const
{
    // From zero, with smoothing after the coarse correction only (a V(0,1) cycle): the
    // residual on the way down is then the right side itself. Measured on a 400 x 400
    // slice, smoothing before the correction as well takes the residual a cycle leaves
    // from 5.6 to 4.5 %, at twice the cost.
    const Level& top = levels_.front();
    std::transform(b, b + top.cells(), top.b.begin(), [](const cplx& v) { return fcplx(v); });
    const int last = levels() - 1;
    for (int k = 0; k < last; ++k) restrictRightSide(levels_[k], levels_[k + 1]);
    const Level& bottom = levels_[last];
    std::fill(bottom.x.begin(), bottom.x.end(), fcplx(0.0f));
    for (int sweep = 0; sweep < kCoarsestSweeps; ++sweep) smooth(bottom);
    for (int k = last - 1; k >= 0; --k) {
        prolong(levels_[k + 1], levels_[k]);
        for (int sweep = 0; sweep < (k == 0 ? 1 : coarseSweeps_); ++sweep) smooth(levels_[k]);
    }
    std::transform(top.x.begin(), top.x.end(), y, [](const fcplx& v) { return cplx(v); });
}

} // namespace zoriv::bpm3d
