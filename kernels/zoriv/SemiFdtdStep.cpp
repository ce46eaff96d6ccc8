// SEMIFDTDEQUATION0: one time step of the semi-vector 3D FDTD scheme.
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

#include "platform/ThreadBudget.h"

#include <algorithm>
#include <cstddef>

#include <omp.h>

namespace {

// One-thread time of a cell update (about 30 million cells a second), for the thread
// rule: a step is one parallel region with a barrier after the fluxes.
constexpr double kNanosPerCell = 30.0;

struct AxisPml {
    int low = 0;          // PML cells at the low face
    int high = 0;         // PML cells at the high face
    int cells = 0;        // cells along the axis
    const double* node = nullptr;  // 2N: decay, then gain per node
    const double* half = nullptr;  // 2(N-1): decay, then gain per cell
    double* fluxLow = nullptr;     // work A of the low face: node planes 0..low
    double* fluxHigh = nullptr;    // work A of the high face: node planes cells-high..cells
    double* splitLow = nullptr;    // work B of the low face: two levels per cell
    double* splitHigh = nullptr;   // work B of the high face
    bool neumann = false;          // outer wall condition of psi on this axis

    bool InLow(int i) const { return i < low; }
    bool InHigh(int i) const { return i >= cells - high; }
};

struct Grid {
    int nx, ny, nz;
    std::ptrdiff_t sy, sz;   // strides of y and z in the flat cell index
    int id;
    const double* recip;
    const double* V;
    const double* U;
    const double* F[3];
    const double* B[3];
    AxisPml pml[3];
};

// Index of a cell in a slab array of `planes` planes across axis a.
inline std::ptrdiff_t SlabIndex(int a, int m, int planes, int x, int y, int z, const Grid& g)
{
    std::ptrdiff_t other = (a == 0) ? (y + std::ptrdiff_t(g.ny) * z)
                         : (a == 1) ? (x + std::ptrdiff_t(g.nx) * z)
                                    : (x + std::ptrdiff_t(g.nx) * y);
    return m + std::ptrdiff_t(planes) * other;
}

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
inline double AxisOperator(const Grid& g, const double* field, int L, int a, std::ptrdiff_t c,
                           std::ptrdiff_t s, int i)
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

// Flux update at the nodes of one PML face of axis a: w = decay w + gain (psi_i - psi_{i-1}).
// Every node's update stands alone; the loops go along x innermost where a is y or z
// (psi's rows in order) and along the slab's own planes where a is x.
template <int a>
void UpdateFlux(const Grid& g, const double* field, int L2, bool lowFace)
{
    const AxisPml& p = g.pml[a];
    const int layers = lowFace ? p.low : p.high;
    if (layers <= 0) return;
    const int planes = layers + 1;
    const int firstNode = lowFace ? 0 : p.cells - layers;
    double* flux = lowFace ? p.fluxLow : p.fluxHigh;
    const std::ptrdiff_t s = (a == 0) ? 1 : (a == 1) ? g.sy : g.sz;
    // the two axes across the slab
    const int n1 = (a == 0) ? g.ny : g.nx;
    const int n2 = (a == 2) ? g.ny : g.nz;
    // Inside the step's parallel region: the faces' loops run one after another
    // without waiting (each writes its own work array and reads psi^n only).
#pragma omp for schedule(static) nowait
    for (int q2 = 0; q2 < n2; ++q2) {
        if constexpr (a == 0) {
            for (int q1 = 0; q1 < n1; ++q1) {
                const std::ptrdiff_t base = g.sy * q1 + g.sz * q2;  // with x = 0
                double* column = flux + std::ptrdiff_t(planes) * (q1 + std::ptrdiff_t(g.ny) * q2);
                for (int m = 0; m < planes; ++m) FluxAt(p, field, L2, base + firstNode + m, 1, firstNode + m, column[m]);
            }
        } else {
            // a = 1: q1 = x, q2 = z; a = 2: q1 = x, q2 = y.
            const std::ptrdiff_t base = (a == 1) ? g.sz * q2 : g.sy * q2;
            double* slab = flux + std::ptrdiff_t(planes) * std::ptrdiff_t(n1) * q2;
            for (int m = 0; m < planes; ++m) {
                const int node = firstNode + m;
                const std::ptrdiff_t row = base + s * node;
                for (int x = 0; x < n1; ++x) FluxAt(p, field, L2, row + x, s, node, slab[m + std::ptrdiff_t(planes) * x]);
            }
        }
    }
}

// Cells [x0, x1) of row (y, z), each off the PML and off the outer walls on every axis
// (0 < index < cells - 1): the cell update's operations in its order (UpdateRowRun) without its branches
// (the X form's neighbour scaling on x, the material of the Y form on y and z, 1/eps
// elsewhere; a unit scaling multiplies nothing).
template <int id>
void UpdateInteriorRun(const Grid& g, double* field, int L1, int L2, int x0, int x1, int y, int z)
{
    const std::ptrdiff_t sy = g.sy, sz = g.sz;
    const std::ptrdiff_t row = sy * y + sz * z;
    const double Fy = g.F[1][y], By = g.B[1][y], Fz = g.F[2][z], Bz = g.B[2][z];
    const double* Fx = g.F[0];
    const double* Bx = g.B[0];
    const double* V = g.V;
    const double* U = g.U;
    const double* recip = g.recip;
#pragma omp simd
    for (int x = x0; x < x1; ++x) {
        const std::ptrdiff_t c = row + x;
        const double psi = field[2 * c + L2];
        double laplace = 0.0;
        if constexpr (id == 2) {
            const double fwd = field[2 * (c + 1) + L2] * U[c] - psi;
            const double bwd = psi - field[2 * (c - 1) + L2] * (1.0 / U[c - 1]);
            laplace += V[c] * Fx[x] * fwd - V[c - 1] * Bx[x] * bwd;
        } else {
            const double r = recip[c];
            laplace += r * Fx[x] * (field[2 * (c + 1) + L2] - psi) - r * Bx[x] * (psi - field[2 * (c - 1) + L2]);
        }
        const double wyF = id == 4 ? V[c] : recip[c], wyB = id == 4 ? V[c - sy] : recip[c];
        laplace += wyF * Fy * (field[2 * (c + sy) + L2] - psi) - wyB * By * (psi - field[2 * (c - sy) + L2]);
        const double wzF = id == 4 ? U[c] : recip[c], wzB = id == 4 ? U[c - sz] : recip[c];
        laplace += wzF * Fz * (field[2 * (c + sz) + L2] - psi) - wzB * Bz * (psi - field[2 * (c - sz) + L2]);
        field[2 * c + L1] = 2.0 * psi - field[2 * c + L1] + laplace + 0.0;
    }
}

// What axis a (y or z) contributes along one row: the same for every cell of the row
// but through the material values, which the cell index selects. Either the second
// difference (with the outer walls' conditions where the row lies on a wall) or, in a
// layer, the split part with its flux and split work arrays.
struct RowAxis {
    bool split = false;
    std::ptrdiff_t s = 0;          // stride of the axis in the cell index
    bool forward = true, backward = true, neumann = false;
    double F = 0.0, B = 0.0;       // second-difference factors at the row's index
    const double* wForward = nullptr;  // material of the forward face (per cell)
    std::ptrdiff_t backShift = 0;      // the backward face's material at c - backShift
    // split: the row's first slab index of the flux (kf) and split (ks) arrays, both
    // advancing by their plane counts from one x to the next.
    const double* flux = nullptr;
    double* splitWork = nullptr;
    std::ptrdiff_t kf = 0, ks = 0, kfStride = 0, ksStride = 0;
    double decay = 0.0, gain = 0.0;
};

RowAxis MakeRowAxis(const Grid& g, int a, int x0, int y, int z)
{
    RowAxis r;
    const AxisPml& p = g.pml[a];
    const int i = a == 1 ? y : z;
    r.s = a == 1 ? g.sy : g.sz;
    const double* material = g.id == 4 ? (a == 1 ? g.V : g.U) : g.recip;
    r.wForward = material;
    r.backShift = (g.id == 4 && i > 0) ? r.s : 0;
    const bool low = p.InLow(i), high = !low && p.InHigh(i);
    if (low || high) {
        r.split = true;
        const int layers = low ? p.low : p.high;
        const int m = low ? i : i - (p.cells - layers);
        r.flux = low ? p.fluxLow : p.fluxHigh;
        r.splitWork = low ? p.splitLow : p.splitHigh;
        r.kf = SlabIndex(a, m, layers + 1, x0, y, z, g);
        r.ks = SlabIndex(a, m, layers, x0, y, z, g);
        r.kfStride = layers + 1;
        r.ksStride = layers;
        r.decay = p.half[i];
        r.gain = p.half[p.cells + i];
        return r;
    }
    r.forward = i + 1 < p.cells;
    r.backward = i > 0;
    r.neumann = p.neumann;
    r.F = g.F[a][i];
    r.B = g.B[a][i];
    return r;
}

// Cells [xa, xb) of row (y, z): psi^{n+1} into level L1 from psi^n (L2) and psi^{n-1}
// (L1), the axes in order x, y, z, each either its second difference or, in a layer, its
// split part; what depends on y and z is worked out once for the row (`axes`, made for
// cell x0). XEdge: cells of the x layers or on the x walls; otherwise cells off both, in
// a row that lies in a y or z layer or on a y or z wall.
template <int id, bool XEdge>
void UpdateRowRun(const Grid& g, double* field, int L1, int L2, int xa, int xb, int y, int z,
                  const RowAxis (&axes)[2], int x0)
{
    const std::ptrdiff_t row = g.sy * y + g.sz * z;
    const AxisPml& px = g.pml[0];
    const double* Fx = g.F[0];
    const double* Bx = g.B[0];
    const double* V = g.V;
    const double* U = g.U;
    const double* recip = g.recip;
    for (int x = xa; x < xb; ++x) {
        const std::ptrdiff_t c = row + x;
        const std::ptrdiff_t step = x - x0;
        const double psi = field[2 * c + L2];
        double now = psi;
        double before = field[2 * c + L1];
        double laplace = 0.0;
        double splitNew = 0.0;
        if constexpr (XEdge) {
            const bool low = px.InLow(x), high = !low && px.InHigh(x);
            if (!low && !high) {
                laplace += AxisOperator(g, field, L2, 0, c, 1, x);
            } else {
                const int layers = low ? px.low : px.high;
                const int m = low ? x : x - (px.cells - layers);
                const double* flux = low ? px.fluxLow : px.fluxHigh;
                double* split = low ? px.splitLow : px.splitHigh;
                const std::ptrdiff_t kf = SlabIndex(0, m, layers + 1, x, y, z, g);
                const std::ptrdiff_t ks = SlabIndex(0, m, layers, x, y, z, g);
                const AxisWeights w = Weights(g, 0, c, 1, x);
                const double part =
                    px.half[x] * split[2 * ks + L2] + px.half[px.cells + x] * w.wf * (flux[kf + 1] - flux[kf]);
                now -= split[2 * ks + L2];
                before -= split[2 * ks + L1];
                split[2 * ks + L1] = part;
                splitNew += part;
            }
        } else if constexpr (id == 2) {
            const double fwd = field[2 * (c + 1) + L2] * U[c] - psi;
            const double bwd = psi - field[2 * (c - 1) + L2] * (1.0 / U[c - 1]);
            laplace += V[c] * Fx[x] * fwd - V[c - 1] * Bx[x] * bwd;
        } else {
            const double r = recip[c];
            const double fwd = field[2 * (c + 1) + L2] * 1.0 - psi;
            const double bwd = psi - field[2 * (c - 1) + L2] * 1.0;
            laplace += r * Fx[x] * fwd - r * Bx[x] * bwd;
        }
        for (const RowAxis& r : axes) {
            const double wf = r.wForward[c];
            if (!r.split) {
                const double wb = r.wForward[c - r.backShift];
                const double fwd = r.forward ? field[2 * (c + r.s) + L2] * 1.0 - psi : (r.neumann ? 0.0 : -2.0 * psi);
                const double bwd = r.backward ? psi - field[2 * (c - r.s) + L2] * 1.0 : (r.neumann ? 0.0 : 2.0 * psi);
                laplace += wf * r.F * fwd - wb * r.B * bwd;
                continue;
            }
            const std::ptrdiff_t kf = r.kf + r.kfStride * step, ks = r.ks + r.ksStride * step;
            const double part = r.decay * r.splitWork[2 * ks + L2] + r.gain * wf * (r.flux[kf + 1] - r.flux[kf]);
            now -= r.splitWork[2 * ks + L2];
            before -= r.splitWork[2 * ks + L1];
            r.splitWork[2 * ks + L1] = part;
            splitNew += part;
        }
        field[2 * c + L1] = 2.0 * now - before + laplace + splitNew;
    }
}

template <int id>
void UpdateRowOf(const Grid& g, double* field, int L1, int L2, int y, int z, bool rowPml, int x0, int x1)
{
    const RowAxis axes[2] = {MakeRowAxis(g, 1, x0, y, z), MakeRowAxis(g, 2, x0, y, z)};
    UpdateRowRun<id, true>(g, field, L1, L2, 0, x0, y, z, axes, x0);
    if (!rowPml && y > 0 && y < g.ny - 1 && z > 0 && z < g.nz - 1)
        UpdateInteriorRun<id>(g, field, L1, L2, x0, x1, y, z);
    else
        UpdateRowRun<id, false>(g, field, L1, L2, x0, x1, y, z, axes, x0);
    UpdateRowRun<id, true>(g, field, L1, L2, x1, g.nx, y, z, axes, x0);
}

// One row of cells: the branch-free run over its interior cells where the row is off
// the y and z layers and walls, the row runs elsewhere.
void UpdateRow(const Grid& g, double* field, int L1, int L2, int y, int z, bool rowPml, int xInnerBegin,
               int xInnerEnd)
{
    const int x0 = std::min(std::max(xInnerBegin, 1), g.nx);
    const int x1 = std::max(x0, std::min(xInnerEnd, g.nx - 1));
    if (g.id == 2)
        UpdateRowOf<2>(g, field, L1, L2, y, z, rowPml, x0, x1);
    else
        UpdateRowOf<4>(g, field, L1, L2, y, z, rowPml, x0, x1);
}

}  // namespace

extern "C" void SEMIFDTDEQUATION0(
    const int* id, const int* Nx, const int* Ny, const int* Nz,
    const int* pxLow, const int* pxHigh, const int* pyLow, const int* pyHigh,
    const int* pzLow, const int* pzHigh, const double* recipEps, double* field,
    double* aXLow, double* aXHigh, double* bXLow, double* bXHigh,
    double* aYLow, double* aYHigh, double* bYLow, double* bYHigh,
    double* aZLow, double* aZHigh, double* bZLow, double* bZHigh,
    const double* nodeX, const double* halfX, const double* nodeY, const double* halfY,
    const double* nodeZ, const double* halfZ,
    const double* forwardX, const double* backwardX, const double* forwardY,
    const double* backwardY, const double* forwardZ, const double* backwardZ,
    const double* epsV, const double* epsU, const int* level1, const int* level2)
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
    g.F[0] = forwardX; g.F[1] = forwardY; g.F[2] = forwardZ;
    g.B[0] = backwardX; g.B[1] = backwardY; g.B[2] = backwardZ;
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
        p.fluxLow = aLow[a];
        p.fluxHigh = aHigh[a];
        p.splitLow = bLow[a];
        p.splitHigh = bHigh[a];
        // A perfectly conducting wall: E tangential and H normal vanish (odd mirror),
        // E normal (through eps) and H tangential have zero slope (even mirror).
        p.neumann = (g.id == 2) ? (a == 0) : (a != 0);
    }

    const AxisPml& px = g.pml[0];
    const int xInnerBegin = px.low;
    const int xInnerEnd = g.nx - px.high;
    // One parallel region per step, with threads by the thread rule: a small grid (the
    // window of a hybrid run) steps on one thread.
    const int threads = plat::RegionThreads(double(g.nx) * g.ny * g.nz, kNanosPerCell);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // Fluxes first: they take psi^n only.
        for (bool lowFace : {true, false}) {
            UpdateFlux<0>(g, field, L2, lowFace);
            UpdateFlux<1>(g, field, L2, lowFace);
            UpdateFlux<2>(g, field, L2, lowFace);
        }
#pragma omp barrier
#pragma omp for schedule(static) nowait
        for (int z = 0; z < g.nz; ++z) {
            const bool zPml = g.pml[2].InLow(z) || g.pml[2].InHigh(z);
            for (int y = 0; y < g.ny; ++y) {
                const bool rowPml = zPml || g.pml[1].InLow(y) || g.pml[1].InHigh(y);
                UpdateRow(g, field, L1, L2, y, z, rowPml, xInnerBegin, xInnerEnd);
            }
        }
    }
}
