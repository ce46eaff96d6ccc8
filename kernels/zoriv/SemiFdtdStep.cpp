// SEMIFDTDEQUATION0: one time step of the semi-vector 3D FDTD scheme (SemiFdtdStepPair:
// two of them in one pass over the grid).
//
// The scalar field psi (Ex for the X polarisation, Hx for the Y polarisation) lives
// at cell centres and obeys the second-order wave equation
//   X (code 2):  psi_tt = c^2/eps [ d_x(1/eps d_x(eps psi)) + d_y^2 psi + d_z^2 psi ]
//   Y (code 4):  psi_tt = c^2 [ 1/eps d_x^2 psi + d_y(1/eps d_y psi) + d_z(1/eps d_z psi) ]
// advanced by the leapfrog psi^{n+1} = 2 psi^n - psi^{n-1} + (c dt)^2 L psi^n, with
// (c dt)^2 and the non-uniform second differences in the forward/backward factors and
// the material in V, U and 1/eps. Inside a PML slab the part of psi that belongs to the
// slab's axis is split off and advanced as a first-order pair (face flux w at nodes,
// split field at cells) with the graded decay/gain factors, which is the same scheme
// where the loss is 0 (docs/kernels.md, chapter 8).
#include "kernels/zoriv/zoriv.h"

#include "platform/CpuDispatch.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <omp.h>

namespace {

// One-thread time of a cell update, fluxes included (110-200 million cells a second by
// grid, the most for large grids with thin layers), for the thread rule: a step is one
// parallel region.
constexpr double kNanosPerCell = 8.0;

// Work arrays of a face. Work A holds the fluxes of its (layers + 1) node planes (a z
// face's at two levels, level L in the L-th of its halves; an x or y face's updated in
// place), work B the split part of its cells at two levels, level L in the L-th of its
// halves (layers planes each). In an x slab the plane is the fastest index (along a row the
// x layers' cells are neighbours); in a y or z slab each plane lies whole, x fastest,
// so a row of a y or z layer reads and writes its values in order.
struct Slab {
    double* flux = nullptr;
    double* split = nullptr;
    std::ptrdiff_t half = 0;  // the level stride of the split part
    int layers = 0;
    int first = 0;  // the slab's first cell (and node) along its axis
};

struct AxisPml {
    int low = 0;                   // PML cells at the low face
    int high = 0;                  // PML cells at the high face
    int cells = 0;                 // cells along the axis
    const double* node = nullptr;  // 2N: decay, then gain per node
    const double* half = nullptr;  // 2(N-1): decay, then gain per cell
    Slab face[2];                  // the low and the high face's work arrays
    bool neumann = false;          // outer wall condition of psi on this axis
    std::ptrdiff_t across = 0;     // cells of a plane across the axis

    bool InLow(int i) const { return i < low; }
    bool InHigh(int i) const { return i >= cells - high; }
};

struct Grid {
    int nx, ny, nz;
    std::ptrdiff_t sy, sz;  // strides of y and z in the flat cell index
    int id;
    const double* recip;
    const double* V;
    const double* U;
    const double* F[3];
    const double* B[3];
    AxisPml pml[3];
};

// Index of plane m of a slab of axis a (planes of them: layers + 1 node planes of work
// A, layers cell planes of work B) at cell (x, y, z); NodeStep further on is the flux of
// the next node plane.
inline std::ptrdiff_t SlabIndex(const Grid& g, int a, int planes, int m, int x, int y, int z)
{
    if (a == 0) return m + std::ptrdiff_t(planes) * (y + std::ptrdiff_t(g.ny) * z);
    const std::ptrdiff_t other = x + std::ptrdiff_t(g.nx) * (a == 1 ? z : y);
    return other + g.pml[a].across * m;
}

inline std::ptrdiff_t NodeStep(const Grid& g, int a) { return a == 0 ? 1 : g.pml[a].across; }

// Material weight of the flux difference across the forward (face i+1) and backward
// (face i) faces of cell c on axis a, and the neighbour scaling of the E form.
struct AxisWeights {
    double wf, wb, uf, ub;
};

inline AxisWeights Weights(const Grid& g, int a, std::ptrdiff_t c, std::ptrdiff_t s, int i)
{
    if (g.id == 2 && a == 0) {
        AxisWeights w{g.V[c], g.V[c], g.U[c], 1.0};
        if (i > 0) {
            w.wb = g.V[c - s];
            w.ub = 1.0 / g.U[c - s];
        }
        return w;
    }
    if (g.id == 4 && a > 0) {
        const double* m = (a == 1) ? g.V : g.U;
        return AxisWeights{m[c], i > 0 ? m[c - s] : m[c], 1.0, 1.0};
    }
    return AxisWeights{g.recip[c], g.recip[c], 1.0, 1.0};
}

// (c dt)^2 times the second-difference operator of axis a at cell c (index i along a).
inline double AxisOperator(const Grid& g, const double* field, int L, int a, std::ptrdiff_t c, std::ptrdiff_t s, int i)
{
    const int n = g.pml[a].cells;
    const bool neumann = g.pml[a].neumann;
    const double psi = field[2 * c + L];
    const AxisWeights w = Weights(g, a, c, s, i);
    const double fwd = (i + 1 < n) ? field[2 * (c + s) + L] * w.uf - psi : (neumann ? 0.0 : -2.0 * psi);
    const double bwd = (i > 0) ? psi - field[2 * (c - s) + L] * w.ub : (neumann ? 0.0 : 2.0 * psi);
    return w.wf * g.F[a][i] * fwd - w.wb * g.B[a][i] * bwd;
}

// Flux at node `node` (between cells node-1 and node) of the slab column whose cell
// `node` is at index cHi: w = decay w + gain (psi_i - psi_{i-1}), with the wall's mirror
// beyond the outer faces.
inline void FluxAt(const AxisPml& p, const double* field, int L2, std::ptrdiff_t cHi, std::ptrdiff_t s, int node,
                   double& flux)
{
    double hi, lo;
    if (node <= 0) {
        hi = field[2 * cHi + L2];
        lo = p.neumann ? hi : -hi;
    } else if (node >= p.cells) {
        lo = field[2 * (cHi - s) + L2];
        hi = p.neumann ? lo : -lo;
    } else {
        hi = field[2 * cHi + L2];
        lo = field[2 * (cHi - s) + L2];
    }
    flux = p.node[node] * flux + p.node[p.cells + 1 + node] * (hi - lo);
}

// FluxAt along row `q2` (z for a y face, y for a z face) of node plane `node` of a y or
// z face, x in order: the old values from `in`, the new ones into `out` (the same row
// for a y face, the two levels' rows for a z face).
template <int L2>
[[gnu::always_inline]] inline void FluxRow(const Grid& g, int a, int node, int q2, const double* in, double* out,
                                           const double* field)
{
    const AxisPml& p = g.pml[a];
    const std::ptrdiff_t step = a == 1 ? g.sy : g.sz;
    const std::ptrdiff_t hiRow = (a == 1 ? g.sz : g.sy) * q2 + step * node, loRow = hiRow - step;
    const double decay = p.node[node], gain = p.node[p.cells + 1 + node];
    const bool neumann = p.neumann;
    const int n = g.nx;
    if (node <= 0) {
#pragma omp simd
        for (int x = 0; x < n; ++x) {
            const double hi = field[2 * (hiRow + x) + L2];
            const double lo = neumann ? hi : -hi;
            out[x] = decay * in[x] + gain * (hi - lo);
        }
    } else if (node >= p.cells) {
#pragma omp simd
        for (int x = 0; x < n; ++x) {
            const double lo = field[2 * (loRow + x) + L2];
            const double hi = neumann ? lo : -lo;
            out[x] = decay * in[x] + gain * (hi - lo);
        }
    } else {
#pragma omp simd
        for (int x = 0; x < n; ++x)
            out[x] = decay * in[x] + gain * (field[2 * (hiRow + x) + L2] - field[2 * (loRow + x) + L2]);
    }
}

// A y face's values of node plane `node` along row z, updated in place.
template <int L2>
[[gnu::always_inline]] inline void YFluxRow(const Grid& g, const Slab& s, int node, int z, const double* field)
{
    double* row = s.flux + g.pml[1].across * (node - s.first) + std::ptrdiff_t(g.nx) * z;
    FluxRow<L2>(g, 1, node, z, row, row, field);
}

// Node plane `node` of a z face: its old values (level L2) and where its new ones go.
struct ZNodePlane {
    const double* old;
    double* fresh;
};

template <int L2>
ZNodePlane ZNode(const Grid& g, const Slab& s, int node)
{
    const std::ptrdiff_t across = g.pml[2].across, level = across * (s.layers + 1);
    const std::ptrdiff_t k = across * (node - s.first);
    return ZNodePlane{s.flux + L2 * level + k, s.flux + (1 - L2) * level + k};
}

// A z face's new values of node plane `node` into `out` (a plane, x fastest).
template <int L2>
[[gnu::always_inline]] inline void ZFluxPlane(const Grid& g, int node, const double* old, double* out,
                                              const double* field)
{
    for (int y = 0; y < g.ny; ++y) {
        const std::ptrdiff_t r = std::ptrdiff_t(g.nx) * y;
        FluxRow<L2>(g, 2, node, y, old + r, out + r, field);
    }
}

// The fluxes of one x face's column along row (y, z) (the row's cells at base + x), the
// nodes on an outer wall with FluxAt's mirror, the others in one run.
template <int L2>
[[gnu::always_inline]] inline void FluxColumn(const Grid& g, const Slab& s, std::ptrdiff_t base, double* column,
                                              const double* field)
{
    const AxisPml& p = g.pml[0];
    int n0 = s.first, n1 = s.first + s.layers;  // the column's nodes [n0, n1]
    if (n0 <= 0) {
        FluxAt(p, field, L2, base + n0, 1, n0, column[0]);
        ++n0;
    }
    if (n1 >= p.cells && n1 >= n0) {
        FluxAt(p, field, L2, base + n1, 1, n1, column[n1 - s.first]);
        --n1;
    }
    const double* decay = p.node;
    const double* gain = p.node + p.cells + 1;
    const int first = s.first;
#pragma omp simd
    for (int i = n0; i <= n1; ++i)
        column[i - first] =
            decay[i] * column[i - first] + gain[i] * (field[2 * (base + i) + L2] - field[2 * (base + i - 1) + L2]);
}

// One cell with every case decided on the way: the cells on an outer wall outside the
// layers (a face without layers), which the row runs below leave out. In a z layer the
// new values of the cell plane's two node planes are at zLo and zHi (planes, x fastest).
template <int L2>
[[gnu::always_inline]] inline void WallCell(const Grid& g, double* field, int x, int y, int z, const double* zLo,
                                            const double* zHi)
{
    constexpr int L1 = 1 - L2;
    const std::ptrdiff_t c = x + g.sy * y + g.sz * z;
    const int at[3] = {x, y, z};
    const std::ptrdiff_t stride[3] = {1, g.sy, g.sz};
    const double psi = field[2 * c + L2];
    double now = psi;
    double before = field[2 * c + L1];
    double laplace = 0.0;
    double splitNew = 0.0;
    for (int a = 0; a < 3; ++a) {
        const AxisPml& p = g.pml[a];
        const int i = at[a];
        const bool low = p.InLow(i);
        if (!low && !p.InHigh(i)) {
            laplace += AxisOperator(g, field, L2, a, c, stride[a], i);
            continue;
        }
        const Slab& s = p.face[low ? 0 : 1];
        const std::ptrdiff_t kf = SlabIndex(g, a, s.layers + 1, i - s.first, x, y, z);
        const double fluxLo = a == 2 ? zLo[x + std::ptrdiff_t(g.nx) * y] : s.flux[kf];
        const double fluxHi = a == 2 ? zHi[x + std::ptrdiff_t(g.nx) * y] : s.flux[kf + NodeStep(g, a)];
        double* split = s.split + SlabIndex(g, a, s.layers, i - s.first, x, y, z);
        const double wf = Weights(g, a, c, stride[a], i).wf;
        const double part = p.half[i] * split[L2 * s.half] + p.half[p.cells + i] * wf * (fluxHi - fluxLo);
        now -= split[L2 * s.half];
        before -= split[L1 * s.half];
        split[L1 * s.half] = part;
        splitNew += part;
    }
    field[2 * c + L1] = 2.0 * now - before + laplace + splitNew;
}

// Where the cells of a row find the split part of one axis: the fluxes of the cell's
// two node planes at lo[k] and hi[k], its split part at now[k] (level L2) and next[k]
// (level L1, replaced by the new part), k = x - offset.
struct SplitRow {
    const double* lo = nullptr;
    const double* hi = nullptr;
    const double* now = nullptr;
    double* next = nullptr;
    std::ptrdiff_t offset = 0;
    double decay = 0.0, gain = 0.0;  // y and z: the row's own (x: per cell, xDecay and xGain)
};

// One row (y, z) as its cell runs see it.
struct Row {
    double* field = nullptr;
    std::ptrdiff_t row = 0, sy = 0, sz = 0;
    const double *Fx = nullptr, *Bx = nullptr, *V = nullptr, *U = nullptr, *recip = nullptr;
    double Fy = 0.0, By = 0.0, Fz = 0.0, Bz = 0.0;
    const double *xDecay = nullptr, *xGain = nullptr;
    SplitRow x, y, z;
};

// What axis y or z adds to cell c of a run (x along the row): in a layer its split part
// (SplitRow p), otherwise its second difference; w the axis' material (the Y form's)
// or 1/eps, at c - back for the backward face.
template <int L2, bool Split>
[[gnu::always_inline]] inline void AddAxis(const SplitRow& p, const double* w, std::ptrdiff_t back, const double* field,
                                           std::ptrdiff_t c, std::ptrdiff_t s, double F, double B, int x, double psi,
                                           double& now, double& before, double& laplace, double& splitNew)
{
    if constexpr (Split) {
        const std::ptrdiff_t k = x - p.offset;
        const double part = p.decay * p.now[k] + p.gain * w[c] * (p.hi[k] - p.lo[k]);
        now -= p.now[k];
        before -= p.next[k];
        p.next[k] = part;
        splitNew += part;
    } else {
        laplace += w[c] * F * (field[2 * (c + s) + L2] - psi) - w[c - back] * B * (psi - field[2 * (c - s) + L2]);
    }
}

// Cells [xa, xb) of a row, all of one kind on each axis: the split part (XS, YS, ZS:
// in a layer of that axis) or the second difference off the walls. WallCell's
// operations in its order, without its branches (the X form's neighbour scaling on x,
// the material of the Y form on y and z, 1/eps elsewhere; a unit scaling multiplies
// nothing), so both give the same bits. psi's two levels are interleaved; the
// compiler's vector lanes take four cells at a time (two with SSE2). The new values of
// a block go to a small buffer first and into the field after the block: a wide load
// of psi^n would otherwise overlap the narrow stores of the cells just before it and
// wait for them.
template <int id, int L2, bool XS, bool YS, bool ZS>
[[gnu::always_inline]] inline void CellRun(const Row& r, int xa, int xb)
{
    constexpr int L1 = 1 - L2;
    constexpr int kBlock = 64;
    alignas(64) double fresh[kBlock];
    double* const field = r.field;
    const std::ptrdiff_t row = r.row, sy = r.sy, sz = r.sz;
    const double* const Fx = r.Fx;
    const double* const Bx = r.Bx;
    const double* const V = r.V;
    const double* const U = r.U;
    const double* const recip = r.recip;
    const double Fy = r.Fy, By = r.By, Fz = r.Fz, Bz = r.Bz;
    const double* const xDecay = r.xDecay;
    const double* const xGain = r.xGain;
    const SplitRow px = r.x, py = r.y, pz = r.z;
    for (int b0 = xa; b0 < xb; b0 += kBlock) {
        const int b1 = std::min(b0 + kBlock, xb);
#pragma omp simd
        for (int x = b0; x < b1; ++x) {
            const std::ptrdiff_t c = row + x;
            const double psi = field[2 * c + L2];
            double now = psi;
            double before = field[2 * c + L1];
            double laplace = 0.0;
            double splitNew = 0.0;
            if constexpr (XS) {
                const std::ptrdiff_t k = x - px.offset;
                const double w = id == 2 ? V[c] : recip[c];
                const double part = xDecay[x] * px.now[k] + xGain[x] * w * (px.hi[k] - px.lo[k]);
                now -= px.now[k];
                before -= px.next[k];
                px.next[k] = part;
                splitNew += part;
            } else if constexpr (id == 2) {
                const double fwd = field[2 * (c + 1) + L2] * U[c] - psi;
                const double bwd = psi - field[2 * (c - 1) + L2] * (1.0 / U[c - 1]);
                laplace += V[c] * Fx[x] * fwd - V[c - 1] * Bx[x] * bwd;
            } else {
                const double w = recip[c];
                laplace += w * Fx[x] * (field[2 * (c + 1) + L2] - psi) - w * Bx[x] * (psi - field[2 * (c - 1) + L2]);
            }
            AddAxis<L2, YS>(py, id == 4 ? V : recip, id == 4 ? sy : 0, field, c, sy, Fy, By, x, psi, now, before,
                            laplace, splitNew);
            AddAxis<L2, ZS>(pz, id == 4 ? U : recip, id == 4 ? sz : 0, field, c, sz, Fz, Bz, x, psi, now, before,
                            laplace, splitNew);
            fresh[x - b0] = 2.0 * now - before + laplace + splitNew;
        }
#pragma omp simd
        for (int x = b0; x < b1; ++x) field[2 * (row + x) + L1] = fresh[x - b0];
    }
}

template <int id, int L2, bool XS>
[[gnu::always_inline]] inline void RunCells(const Row& r, bool ySplit, bool zSplit, int xa, int xb)
{
    if (ySplit) {
        if (zSplit)
            CellRun<id, L2, XS, true, true>(r, xa, xb);
        else
            CellRun<id, L2, XS, true, false>(r, xa, xb);
    } else {
        if (zSplit)
            CellRun<id, L2, XS, false, true>(r, xa, xb);
        else
            CellRun<id, L2, XS, false, false>(r, xa, xb);
    }
}

// The split part of axis a (y or z) along row (y, z) of its slab s, the fluxes of the
// cell's two node planes at lo and hi (planes, x fastest).
template <int L2>
SplitRow SlabRow(const Grid& g, int a, const Slab& s, int y, int z, const double* lo, const double* hi)
{
    const AxisPml& p = g.pml[a];
    const int i = a == 1 ? y : z;
    const std::ptrdiff_t k = SlabIndex(g, a, 0, i - s.first, 0, y, z);
    const std::ptrdiff_t row = std::ptrdiff_t(g.nx) * (a == 1 ? z : y);
    SplitRow r;
    r.lo = lo + row;
    r.hi = hi + row;
    r.now = s.split + L2 * s.half + k;
    r.next = s.split + (1 - L2) * s.half + k;
    r.decay = p.half[i];
    r.gain = p.half[p.cells + i];
    return r;
}

// Row (y, z) of an x face: its fluxes from this row's psi^n (the row's own, so they
// are brought up to date here, just before its cells use them), and its split part.
template <int L2>
SplitRow XSlabRow(const Grid& g, const Slab& s, std::ptrdiff_t base, int y, int z, const double* field)
{
    double* column = s.flux + SlabIndex(g, 0, s.layers + 1, 0, 0, y, z);
    FluxColumn<L2>(g, s, base, column, field);
    const std::ptrdiff_t ks = SlabIndex(g, 0, s.layers, 0, 0, y, z);
    SplitRow r;
    r.lo = column;
    r.hi = column + 1;
    r.now = s.split + L2 * s.half + ks;
    r.next = s.split + (1 - L2) * s.half + ks;
    r.offset = s.first;
    return r;
}

// One row of cells: what depends on y and z (layer or not, the slabs' rows) worked out
// once, then the runs of the x layers and of the cells between them. A row on an
// outer wall of y or z outside the layers, and the cells on an outer wall of x, take
// WallCell. zLo, zHi: the new values of the z node planes of a z layer's plane.
template <int id, int L2>
[[gnu::always_inline]] inline void UpdateRow(const Grid& g, double* field, int y, int z, const double* zLo,
                                             const double* zHi)
{
    bool split[3] = {false, false, false};
    bool wall = false;
    Row r;
    for (int a = 1; a < 3; ++a) {
        const AxisPml& p = g.pml[a];
        const int i = a == 1 ? y : z;
        const bool low = p.InLow(i);
        if (low || p.InHigh(i)) {
            split[a] = true;
            const Slab& s = p.face[low ? 0 : 1];
            if (a == 1)
                r.y = SlabRow<L2>(g, 1, s, y, z, s.flux + p.across * (y - s.first),
                                  s.flux + p.across * (y + 1 - s.first));
            else
                r.z = SlabRow<L2>(g, 2, s, y, z, zLo, zHi);
        } else if (i == 0 || i == p.cells - 1) {
            wall = true;
        }
    }
    if (wall) {
        const std::ptrdiff_t row = g.sy * y + g.sz * z;
        for (const Slab& s : g.pml[0].face)
            if (s.layers > 0) FluxColumn<L2>(g, s, row, s.flux + SlabIndex(g, 0, s.layers + 1, 0, 0, y, z), field);
        for (int x = 0; x < g.nx; ++x) WallCell<L2>(g, field, x, y, z, zLo, zHi);
        return;
    }
    r.field = field;
    r.row = g.sy * y + g.sz * z;
    r.sy = g.sy;
    r.sz = g.sz;
    r.Fx = g.F[0];
    r.Bx = g.B[0];
    r.V = g.V;
    r.U = g.U;
    r.recip = g.recip;
    r.Fy = g.F[1][y];
    r.By = g.B[1][y];
    r.Fz = g.F[2][z];
    r.Bz = g.B[2][z];
    const AxisPml& px = g.pml[0];
    r.xDecay = px.half;
    r.xGain = px.half + px.cells;
    // Cells off the x layers: [inner0, inner1).
    int inner0 = px.low, inner1 = px.cells - px.high;
    if (px.low > 0) {
        r.x = XSlabRow<L2>(g, px.face[0], r.row, y, z, field);
        RunCells<id, L2, true>(r, split[1], split[2], 0, px.low);
    }
    if (inner0 < inner1 && inner0 == 0) WallCell<L2>(g, field, inner0++, y, z, zLo, zHi);
    if (inner0 < inner1 && inner1 == px.cells) WallCell<L2>(g, field, --inner1, y, z, zLo, zHi);
    if (inner0 < inner1) RunCells<id, L2, false>(r, split[1], split[2], inner0, inner1);
    if (px.high > 0) {
        r.x = XSlabRow<L2>(g, px.face[1], r.row, y, z, field);
        RunCells<id, L2, true>(r, split[1], split[2], px.cells - px.high, px.cells);
    }
}

// The cells of plane z, row after row (y in order), of the thread's block [begin, end).
// The values of a y face's node plane come from psi^n of this plane's rows on both
// sides of it: each is brought up to date just before the first row that uses it (a
// slab's first row takes both of its nodes, every further row its upper one). A z
// face keeps its values at two levels: the new ones of a z layer's plane's lower node
// plane are this thread's (but at the block's first plane, where the thread of the
// plane below works them out again for itself), those of its upper one too, kept in
// `own` at the block's last plane when the next plane, another thread's, is in the
// same layer. So no thread waits for another within a step.
template <int L2>
[[gnu::always_inline]] inline void PlaneCells(const Grid& g, double* field, int z, int begin, int end, double* own)
{
    const double* zLo = nullptr;
    double* zHi = nullptr;
    const AxisPml& pz = g.pml[2];
    const bool zLow = pz.InLow(z);
    if (zLow || pz.InHigh(z)) {
        const Slab& s = pz.face[zLow ? 0 : 1];
        const ZNodePlane lower = ZNode<L2>(g, s, z), upper = ZNode<L2>(g, s, z + 1);
        if (z == begin || z == s.first) ZFluxPlane<L2>(g, z, lower.old, lower.fresh, field);
        const bool nextSharesUpper = z == end - 1 && z + 1 < s.first + s.layers;
        zLo = lower.fresh;
        zHi = nextSharesUpper ? own : upper.fresh;
        ZFluxPlane<L2>(g, z + 1, upper.old, zHi, field);
    }
    const AxisPml& py = g.pml[1];
    for (int y = 0; y < g.ny; ++y) {
        const bool low = py.InLow(y);
        if (low || py.InHigh(y)) {
            const Slab& s = py.face[low ? 0 : 1];
            if (y == s.first) YFluxRow<L2>(g, s, y, z, field);
            YFluxRow<L2>(g, s, y + 1, z, field);
        }
        if (g.id == 2)
            UpdateRow<2, L2>(g, field, y, z, zLo, zHi);
        else
            UpdateRow<4, L2>(g, field, y, z, zLo, zHi);
    }
}

template <int L2>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((flatten, optimize("fp-contract=off"))) void CellPlanes(const Grid& g, double* field, int begin, int end,
                                                                      double* own)
{
    for (int z = begin; z < end; ++z) PlaneCells<L2>(g, field, z, begin, end, own);
}

// A z layer's plane costs about a fifth more than another (its split parts and its
// face values).
constexpr double kLayerPlaneWeight = 1.2;

// The thread's block of planes [begin, end) by equal shares of the planes' work.
void ThreadPlanes(const Grid& g, int thread, int threads, int& begin, int& end)
{
    const AxisPml& p = g.pml[2];
    auto weightBelow = [&](int z) {
        const int layerPlanes = std::min(z, p.low) + std::max(0, z - (p.cells - p.high));
        return double(z) + (kLayerPlaneWeight - 1.0) * layerPlanes;
    };
    const double total = weightBelow(p.cells);
    auto firstPlane = [&](int t) {
        if (t >= threads) return p.cells;
        const double share = total * t / threads;
        int z = 0;
        while (z < p.cells && weightBelow(z) < share) ++z;
        return z;
    };
    begin = firstPlane(thread);
    end = firstPlane(thread + 1);
}

// The calling thread's own copy of a z face's node plane, kept between calls so that a
// step allocates nothing (the team's threads live from one region to the next).
double* OwnPlane(const Grid& g)
{
    static thread_local std::vector<double> own;
    if (own.size() < std::size_t(g.pml[2].across)) own.resize(std::size_t(g.pml[2].across));
    return own.data();
}

// One step: one parallel region, each thread its block of z planes, without waiting
// for the others (psi^n is only read, every value written has one thread).
template <int L2>
void Step(const Grid& g, double* field, int threads)
{
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        int begin = 0, end = 0;
        ThreadPlanes(g, omp_get_thread_num(), omp_get_num_threads(), begin, end);
        CellPlanes<L2>(g, field, begin, end, OwnPlane(g));
    }
}

// Two steps in one pass over the grid (temporal blocking): step A (reads level L2,
// writes level L1) at plane z, the work between the steps on plane z, then step B
// (the levels exchanged) at plane z - 1, whose inputs (A's values of planes z - 2 ..
// z) are then final. A plane's field, split parts and x and y face values are its
// own, and B at z - 1 overwrites A's inputs of plane z - 1 and of node plane z only
// after A has read them for the last time (A at z), so every cell gets the operations
// of two single steps on the same values: the bits are theirs.
//
// A thread owns the planes [b, e). It first runs A on all of them and B on [b + 1,
// e - 1), which needs none of its neighbours' values and writes nothing they read
// for A. After a barrier it runs B on its end planes: B(b) reads A's values of the
// left neighbour's last plane and B(e - 1) those of the right neighbour's first one.
// Each B pass starts at a block's first plane, so it works out that plane's lower z
// face values itself, as the single step does at a thread's first plane.
template <int L2>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((flatten, optimize("fp-contract=off"))) void PairPipeline(const Grid& g, double* field, int begin,
                                                                        int end, double* own,
                                                                        const SemiBetweenSteps& between)
{
    constexpr int LB = 1 - L2;
    for (int z = begin; z <= end; ++z) {
        if (z < end) {
            PlaneCells<L2>(g, field, z, begin, end, own);
            if (between.call) between.call(between.context, z, z + 1);
        }
        const int q = z - 1;
        if (q >= begin + 1 && q < end - 1) PlaneCells<LB>(g, field, q, begin + 1, end - 1, own);
    }
}

template <int L2>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((flatten, optimize("fp-contract=off"))) void PairEdges(const Grid& g, double* field, int begin, int end,
                                                                     double* own)
{
    constexpr int LB = 1 - L2;
    PlaneCells<LB>(g, field, begin, begin, begin + 1, own);
    if (end - 1 > begin) PlaneCells<LB>(g, field, end - 1, end - 1, end, own);
}

template <int L2>
void StepPair(const Grid& g, double* field, int threads, const SemiBetweenSteps& between)
{
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        int begin = 0, end = 0;
        ThreadPlanes(g, omp_get_thread_num(), omp_get_num_threads(), begin, end);
        double* own = OwnPlane(g);
        if (end > begin) PairPipeline<L2>(g, field, begin, end, own, between);
#pragma omp barrier
        if (end > begin) PairEdges<L2>(g, field, begin, end, own);
    }
}

// One step, or two in one pass with `between` (not null) between them.
void Advance(const SemiBetweenSteps* between, const int* id, const int* Nx, const int* Ny, const int* Nz,
             const int* pxLow, const int* pxHigh, const int* pyLow, const int* pyHigh, const int* pzLow,
             const int* pzHigh, const double* recipEps, double* field, double* aXLow, double* aXHigh, double* bXLow,
             double* bXHigh, double* aYLow, double* aYHigh, double* bYLow, double* bYHigh, double* aZLow,
             double* aZHigh, double* bZLow, double* bZHigh, const double* nodeX, const double* halfX,
             const double* nodeY, const double* halfY, const double* nodeZ, const double* halfZ, const double* forwardX,
             const double* backwardX, const double* forwardY, const double* backwardY, const double* forwardZ,
             const double* backwardZ, const double* epsV, const double* epsU, const int* level1, const int* level2)

{
    if (!id || !Nx || !Ny || !Nz || !field || !level1 || !level2) return;
    if ((*id != 2 && *id != 4) || *Nx < 2 || *Ny < 2 || *Nz < 2) return;
    const int L1 = *level1, L2 = *level2;
    if (L1 < 0 || L1 > 1 || L2 < 0 || L2 > 1 || L1 == L2) return;

    Grid g{};
    g.nx = *Nx - 1;
    g.ny = *Ny - 1;
    g.nz = *Nz - 1;
    g.sy = g.nx;
    g.sz = std::ptrdiff_t(g.nx) * g.ny;
    g.id = *id;
    g.recip = recipEps;
    g.V = epsV;
    g.U = epsU;
    g.F[0] = forwardX;
    g.F[1] = forwardY;
    g.F[2] = forwardZ;
    g.B[0] = backwardX;
    g.B[1] = backwardY;
    g.B[2] = backwardZ;
    const int counts[3] = {g.nx, g.ny, g.nz};
    const int lows[3] = {*pxLow, *pyLow, *pzLow};
    const int highs[3] = {*pxHigh, *pyHigh, *pzHigh};
    double* aLow[3] = {aXLow, aYLow, aZLow};
    double* aHigh[3] = {aXHigh, aYHigh, aZHigh};
    double* bLow[3] = {bXLow, bYLow, bZLow};
    double* bHigh[3] = {bXHigh, bYHigh, bZHigh};
    const double* nodes[3] = {nodeX, nodeY, nodeZ};
    const double* halves[3] = {halfX, halfY, halfZ};
    for (int a = 0; a < 3; ++a) {
        AxisPml& p = g.pml[a];
        p.cells = counts[a];
        p.low = std::clamp(lows[a], 0, counts[a]);
        p.high = std::clamp(highs[a], 0, counts[a] - p.low);
        p.node = nodes[a];
        p.half = halves[a];
        p.across = std::ptrdiff_t(counts[0]) * counts[1] * counts[2] / counts[a];
        p.face[0] = Slab{aLow[a], bLow[a], std::ptrdiff_t(p.low) * p.across, p.low, 0};
        p.face[1] = Slab{aHigh[a], bHigh[a], std::ptrdiff_t(p.high) * p.across, p.high, p.cells - p.high};
        // A perfectly conducting wall: E tangential and H normal vanish (odd mirror),
        // E normal (through eps) and H tangential have zero slope (even mirror).
        p.neumann = (g.id == 2) ? (a == 0) : (a != 0);
    }

    // One parallel region per step or pass, with threads by the thread rule: a small
    // grid (the window of a hybrid run) steps on one thread. A pass's first part
    // updates about two steps' cells before its barrier.
    const double cells = double(g.nx) * g.ny * g.nz;
    if (between) {
        const int threads = plat::RegionThreads(2.0 * cells, kNanosPerCell);
        if (L2 == 0)
            StepPair<0>(g, field, threads, *between);
        else
            StepPair<1>(g, field, threads, *between);
        return;
    }
    const int threads = plat::RegionThreads(cells, kNanosPerCell);
    if (L2 == 0)
        Step<0>(g, field, threads);
    else
        Step<1>(g, field, threads);
}

}  // namespace

extern "C" void SEMIFDTDEQUATION0(const int* id, const int* Nx, const int* Ny, const int* Nz, const int* pxLow,
                                  const int* pxHigh, const int* pyLow, const int* pyHigh, const int* pzLow,
                                  const int* pzHigh, const double* recipEps, double* field, double* aXLow,
                                  double* aXHigh, double* bXLow, double* bXHigh, double* aYLow, double* aYHigh,
                                  double* bYLow, double* bYHigh, double* aZLow, double* aZHigh, double* bZLow,
                                  double* bZHigh, const double* nodeX, const double* halfX, const double* nodeY,
                                  const double* halfY, const double* nodeZ, const double* halfZ, const double* forwardX,
                                  const double* backwardX, const double* forwardY, const double* backwardY,
                                  const double* forwardZ, const double* backwardZ, const double* epsV,
                                  const double* epsU, const int* level1, const int* level2)
{
    Advance(nullptr, id, Nx, Ny, Nz, pxLow, pxHigh, pyLow, pyHigh, pzLow, pzHigh, recipEps, field, aXLow, aXHigh, bXLow,
            bXHigh, aYLow, aYHigh, bYLow, bYHigh, aZLow, aZHigh, bZLow, bZHigh, nodeX, halfX, nodeY, halfY, nodeZ,
            halfZ, forwardX, backwardX, forwardY, backwardY, forwardZ, backwardZ, epsV, epsU, level1, level2);
}

void SemiFdtdStepPair(const int* id, const int* Nx, const int* Ny, const int* Nz, const int* pxLow, const int* pxHigh,
                      const int* pyLow, const int* pyHigh, const int* pzLow, const int* pzHigh, const double* recipEps,
                      double* field, double* aXLow, double* aXHigh, double* bXLow, double* bXHigh, double* aYLow,
                      double* aYHigh, double* bYLow, double* bYHigh, double* aZLow, double* aZHigh, double* bZLow,
                      double* bZHigh, const double* nodeX, const double* halfX, const double* nodeY,
                      const double* halfY, const double* nodeZ, const double* halfZ, const double* forwardX,
                      const double* backwardX, const double* forwardY, const double* backwardY, const double* forwardZ,
                      const double* backwardZ, const double* epsV, const double* epsU, const int* level1,
                      const int* level2, const SemiBetweenSteps& between)
{
    Advance(&between, id, Nx, Ny, Nz, pxLow, pxHigh, pyLow, pyHigh, pzLow, pzHigh, recipEps, field, aXLow, aXHigh,
            bXLow, bXHigh, aYLow, aYHigh, bYLow, bYHigh, aZLow, aZHigh, bZLow, bZHigh, nodeX, halfX, nodeY, halfY,
            nodeZ, halfZ, forwardX, backwardX, forwardY, backwardY, forwardZ, backwardZ, epsV, epsU, level1, level2);
}
