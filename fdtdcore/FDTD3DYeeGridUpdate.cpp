// Full-vector update: per-axis factors, the Yee curl update of the interior and the
// uniaxial PML (tables, marking, boxes and their update), a step at a time or two
// steps in one pass over the grid.
#include "fdtdcore/FDTD3DYeeGrid.h"
#include "fdtdcore/LargeArrays.h"
#include "platform/CpuDispatch.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <omp.h>

namespace {

enum { kEx = 0, kEy, kEz, kHx, kHy, kHz };
enum { kZLow = 0, kZHigh, kYLow, kYHigh, kXLow, kXHigh };

// What a sweep updates: the interior nodes, the UPML nodes, or both in one pass.
enum SweepParts { kInterior = 1, kLayers = 2, kWhole = 3 };

// Along each axis a component starts at 1 (integer position) or 0 (half position).
constexpr int kStart[6][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Raw views of a grid for the row loops.
struct View {
    double *ex, *ey, *ez, *hx, *hy, *hz;
    const double* eps;
    const double *fx0, *fx1, *fy0, *fy1, *fz0, *fz1;
    const double* T[3][8];  // UPML table rows per axis
    // strides: [x] and [y] of each component; z is contiguous
    std::size_t exX, exY, eyX, eyY, ezX, ezY, hxX, hxY, hyX, hyY, hzX, hzY, epX, epY;

    explicit View(TFullGrid& g)
        : ex(g.Ex.Data()),
          ey(g.Ey.Data()),
          ez(g.Ez.Data()),
          hx(g.Hx.Data()),
          hy(g.Hy.Data()),
          hz(g.Hz.Data()),
          eps(g.eps.data()),
          fx0(g.Factor(0, 0)),
          fx1(g.Factor(0, 1)),
          fy0(g.Factor(1, 0)),
          fy1(g.Factor(1, 1)),
          fz0(g.Factor(2, 0)),
          fz1(g.Factor(2, 1))
    {
        const int Ny = g.Ny, Nz = g.Nz;
        for (int a = 0; a < 3; ++a)
            for (int r = 0; r < 8; ++r) T[a][r] = g.Table(a, r);
        exY = Nz;
        exX = std::size_t(Ny) * Nz;
        eyY = Nz;
        eyX = std::size_t(Ny - 1) * Nz;
        ezY = Nz - 1;
        ezX = std::size_t(Ny) * (Nz - 1);
        hxY = Nz - 1;
        hxX = std::size_t(Ny - 1) * (Nz - 1);
        hyY = Nz - 1;
        hyX = std::size_t(Ny) * (Nz - 1);
        hzY = Nz;
        hzX = std::size_t(Ny - 1) * Nz;
        epY = Nz - 1;
        epX = std::size_t(Ny - 1) * (Nz - 1);
    }
};

// UPML box bounds of the six components on the six slabs (update tables of the PML).
void BoxBounds(const TFullGrid& g, int comp, int slab, TUPMLBox& b)
{
    const int Nx = g.Nx, Ny = g.Ny, Nz = g.Nz;
    const int xL = g.layers[0][0], xH = Nx - g.layers[0][1] - 1;
    const int yL = g.layers[1][0], yH = Ny - g.layers[1][1] - 1;
    const int zL = g.layers[2][0], zH = Nz - g.layers[2][1] - 1;
    const int sx = kStart[comp][0], sy = kStart[comp][1], sz = kStart[comp][2];
    // In the slabs that do not span an axis the component's interior range is used.
    const int yA = yL + sy, zA = zL + sz;
    switch (slab) {
    case kZLow: b = {sx, Nx - 1, sy, Ny - 1, sz, zL + sz, {}}; break;
    case kZHigh: b = {sx, Nx - 1, sy, Ny - 1, zH, Nz - 1, {}}; break;
    case kYLow: b = {sx, Nx - 1, sy, yL + sy, zA, zH, {}}; break;
    case kYHigh: b = {sx, Nx - 1, yH, Ny - 1, zA, zH, {}}; break;
    case kXLow: b = {sx, xL + sx, yA, yH, zA, zH, {}}; break;
    default: b = {xH, Nx - 1, yA, yH, zA, zH, {}}; break;
    }
}

bool SlabActive(const TFullGrid& g, int slab)
{
    static const int axisOf[6] = {2, 2, 1, 1, 0, 0};
    return g.layers[axisOf[slab]][slab % 2] > 0;
}

// The z segments of one row of one component: the low layer [k0, k1), the middle
// [k1, k2) and the high layer [k2, k3), with the auxiliary values of each UPML
// segment from its first node on; a middle without them is interior.
struct RowPlan {
    int k[4];
    double* aux[3];
};

// Where the layers of one component lie: per axis its node range [first, end) and
// its interior [inner, outer).
struct Layout {
    int first[3], inner[3], outer[3], end[3];

    Layout(const TFullGrid& g, int comp)
    {
        for (int a = 0; a < 3; ++a) {
            const int s = kStart[comp][a];
            first[a] = s;
            inner[a] = g.layers[a][0] + s;
            outer[a] = g.N(a) - g.layers[a][1] - 1;
            end[a] = g.N(a) - 1;
        }
    }
};

// Segments of row (i, j) of component comp. The UPML boxes partition the layers:
// the z slabs span every row, the y slabs the middle of their rows, the x slabs the
// middle of the rows between the y slabs.
// The slab of the layers holding node row (i, j) between the z layers: y slabs
// first, then x slabs between them; -1 for the interior.
int MiddleSlab(const Layout& L, int i, int j)
{
    if (j < L.inner[1]) return kYLow;
    if (j >= L.outer[1]) return kYHigh;
    if (i < L.inner[0]) return kXLow;
    if (i >= L.outer[0]) return kXHigh;
    return -1;
}

RowPlan PlanRow(TFullGrid& g, const Layout& L, int comp, int i, int j)
{
    RowPlan p{{L.first[2], L.inner[2], L.outer[2], L.end[2]}, {nullptr, nullptr, nullptr}};
    auto row = [&](int slab) {
        TUPMLBox& b = g.boxes[comp][slab];
        return b.aux.data() + b.Index(i, j, b.z0);
    };
    if (p.k[1] > p.k[0]) p.aux[0] = row(kZLow);
    if (p.k[3] > p.k[2]) p.aux[2] = row(kZHigh);
    if (p.k[2] > p.k[1]) {
        const int slab = MiddleSlab(L, i, j);
        if (slab >= 0) p.aux[1] = row(slab);
    }
    return p;
}

// Four doubles of a row in one vector (one AVX2 register, two SSE registers in the
// default build). The row kernels below are written once for a node (double) and for
// four nodes (V4): every lane takes the same operations in the same order as a node,
// so both give the same bits.
// The vectors never leave this file's inlined row kernels, so the calling convention
// GCC warns about for the default build (a V4 passed without AVX) never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V4 __attribute__((vector_size(32)));

template <class T>
inline T Load(const double* p)
{
    if constexpr (std::is_same_v<T, double>) {
        return *p;
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

inline void Put(double* p, double v) { *p = v; }
inline void Put(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }

template <class T>
inline T Splat(double c)
{
    if constexpr (std::is_same_v<T, double>)
        return c;
    else
        return T{c, c, c, c};
}

// Runs a row kernel over the nodes [k0, k1), four at a time. A length that is not a
// multiple of four ends with the four nodes before k1, computed before any of them is
// stored, so the nodes it shares with the last full group get the same value twice.
// Segments of fewer than four nodes go node by node.
template <class Kernel>
inline void Lanes(int k0, int k1, const Kernel& kernel)
{
    const int n = k1 - k0;
    if (n < 4) {
        for (int k = k0; k < k1; ++k) kernel.Store(k, kernel.template Compute<double>(k));
        return;
    }
    const int full = k0 + (n & ~3);
    if (full == k1) {
        for (int k = k0; k < k1; k += 4) kernel.Store(k, kernel.template Compute<V4>(k));
        return;
    }
    const auto last = kernel.template Compute<V4>(k1 - 4);
    for (int k = k0; k < full; k += 4) kernel.Store(k, kernel.template Compute<V4>(k));
    kernel.Store(k1 - 4, last);
}

// UPML factors of one row. A component's auxiliary value decays along the next axis,
// its field along the one after, and the two are combined along its own axis (Hx: y,
// z, x). Along a row the z axis takes one of these roles and its table rows vary with
// k; the other two are constants of the row. H takes table rows 1, 3 (decay, gain) and
// 4, 6 (combination), E rows 0, 2 and 5, 7.
template <int comp>
struct RowFactors {
    static constexpr int axis = comp % 3;
    static constexpr bool electric = comp < 3;
    static constexpr int zRole = (4 - axis) % 3;  // 0 aux, 1 field, 2 combination
    double c[3][2];
    V4 lanes[3][2];  // c splat to four lanes once per row
    const double* z[2];

    RowFactors(const View& v, int i, int j)
    {
        Set<0>(v, i, j);
        Set<1>(v, i, j);
        Set<2>(v, i, j);
    }
    template <int role>
    void Set(const View& v, int i, int j)
    {
        constexpr int a = (axis + 1 + role) % 3;
        constexpr int r0 = role == 2 ? (electric ? 5 : 4) : (electric ? 0 : 1);
        constexpr int r1 = r0 + 2;
        if constexpr (a == 2) {
            z[0] = v.T[2][r0];
            z[1] = v.T[2][r1];
            c[role][0] = c[role][1] = 0.0;
        } else {
            const int at = a == 0 ? i : j;
            c[role][0] = v.T[a][r0][at];
            c[role][1] = v.T[a][r1][at];
        }
        lanes[role][0] = Splat<V4>(c[role][0]);
        lanes[role][1] = Splat<V4>(c[role][1]);
    }
    template <class T, int role, int n>
    T At(int k) const
    {
        if constexpr (role == zRole)
            return Load<T>(z[n] + k);
        else if constexpr (std::is_same_v<T, double>)
            return c[role][n];
        else
            return lanes[role][n];
    }
};

struct NoEdge {
    template <class T>
    T operator()(T, int) const
    {
        return Splat<T>(1.0);
    }
};

// The interior update f += curl (H) or f += curl / edge mean of eps (E).
template <bool electric, class Curl, class Edge>
struct InteriorKernel {
    double* f;
    Curl curl;
    Edge edge;

    template <class T>
    T Compute(int k) const
    {
        if constexpr (electric)
            return Load<T>(f + k) + curl(T{}, k) / edge(T{}, k);
        else
            return Load<T>(f + k) + curl(T{}, k);
    }
    template <class T>
    void Store(int k, T value) const
    {
        Put(f + k, value);
    }
};

// The UPML update of a segment: the auxiliary value a1 from a and the curl, then the
// field from a1 and a (divided by the edge mean for E).
template <int comp, class Curl, class Edge>
struct LayerKernel {
    double* f;
    double* aux;  // the segment's auxiliary values, aux[0] at node k0
    int k0;
    RowFactors<comp> c;  // a copy: the stores of the row cannot alias it, so its splats stay in registers
    Curl curl;
    Edge edge;

    template <class T>
    struct Values {
        T field, aux;
    };
    template <class T>
    Values<T> Compute(int k) const
    {
        using F = RowFactors<comp>;
        const T a = Load<T>(aux + (k - k0));
        const T a1 = c.template At<T, 0, 0>(k) * a + c.template At<T, 0, 1>(k) * curl(T{}, k);
        const T mix = c.template At<T, 2, 0>(k) * a1 - c.template At<T, 2, 1>(k) * a;
        const T old = Load<T>(f + k);
        if constexpr (F::electric)
            return {c.template At<T, 1, 0>(k) * old + c.template At<T, 1, 1>(k) * mix / edge(T{}, k), a1};
        else
            return {c.template At<T, 1, 0>(k) * old + c.template At<T, 1, 1>(k) * mix, a1};
    }
    template <class T>
    void Store(int k, const Values<T>& v) const
    {
        Put(f + k, v.field);
        Put(aux + (k - k0), v.aux);
    }
};

template <int comp, class Curl, class Edge>
inline void UpdateRow(double* f, const RowPlan& p, int parts, const View& v, int i, int j, Curl curl, Edge edge)
{
    if (parts & kInterior) {
        if (!p.aux[1] && p.k[2] > p.k[1]) Lanes(p.k[1], p.k[2], InteriorKernel<(comp < 3), Curl, Edge>{f, curl, edge});
    }
    if (!(parts & kLayers) || (!p.aux[0] && !p.aux[1] && !p.aux[2])) return;
    const RowFactors<comp> c(v, i, j);
    for (int s = 0; s < 3; ++s)
        if (p.aux[s]) Lanes(p.k[s], p.k[s + 1], LayerKernel<comp, Curl, Edge>{f, p.aux[s], p.k[s], c, curl, edge});
}

// The sweep of x plane i, in the order of the fields' rows: H reads E of its plane and
// the next, of its row and the next, all still old; E reads H of its plane and the one
// before, of its row and the one before, all new.
struct Sweep {
    TFullGrid& g;
    View v;
    Layout L[6];
    int parts;
    const TFDTD3DYeeGrid::TAfterH* afterH = nullptr;

    Sweep(TFullGrid& grid, int what)
        : g(grid), v(grid), L{{grid, 0}, {grid, 1}, {grid, 2}, {grid, 3}, {grid, 4}, {grid, 5}}, parts(what)
    {
    }
    // H of plane i, rows [r0, r1), then the caller's work on them.
    void HPlaneAndAfter(int i, int r0, int r1)
    {
        HPlane(i, r0, r1);
        if (afterH) (*afterH)(i, r0, r1);
    }
    // Rows [j0, j1) of component comp in plane i (none when the plane is outside it).
    bool Rows(int comp, int i, int& j0, int& j1) const
    {
        j0 = L[comp].first[1];
        j1 = L[comp].end[1];
        return i >= L[comp].first[0] && i < L[comp].end[0];
    }

    // Each component's curl (and edge mean of eps for E) at node k of its row, for
    // one node (T = double) or four (T = V4).
    void Hx(int i, int j)
    {
        const double* e0 = v.ey + i * v.eyX + j * v.eyY;
        const double* z0 = v.ez + i * v.ezX + j * v.ezY;
        const double* z1 = z0 + v.ezY;
        const double fy = v.fy1[j];
        const double* fz = v.fz1;
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return Load<T>(fz + k) * (Load<T>(e0 + k + 1) - Load<T>(e0 + k)) - fy * (Load<T>(z1 + k) - Load<T>(z0 + k));
        };
        UpdateRow<kHx>(v.hx + i * v.hxX + j * v.hxY, PlanRow(g, L[kHx], kHx, i, j), parts, v, i, j, curl, NoEdge{});
    }
    void Hy(int i, int j)
    {
        const double* z0 = v.ez + i * v.ezX + j * v.ezY;
        const double* z1 = z0 + v.ezX;
        const double* x0 = v.ex + i * v.exX + j * v.exY;
        const double fx = v.fx1[i];
        const double* fz = v.fz1;
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return fx * (Load<T>(z1 + k) - Load<T>(z0 + k)) - Load<T>(fz + k) * (Load<T>(x0 + k + 1) - Load<T>(x0 + k));
        };
        UpdateRow<kHy>(v.hy + i * v.hyX + j * v.hyY, PlanRow(g, L[kHy], kHy, i, j), parts, v, i, j, curl, NoEdge{});
    }
    void Hz(int i, int j)
    {
        const double* x0 = v.ex + i * v.exX + j * v.exY;
        const double* x1 = x0 + v.exY;
        const double* y0 = v.ey + i * v.eyX + j * v.eyY;
        const double* y1 = y0 + v.eyX;
        const double fy = v.fy1[j], fx = v.fx1[i];
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return fy * (Load<T>(x1 + k) - Load<T>(x0 + k)) - fx * (Load<T>(y1 + k) - Load<T>(y0 + k));
        };
        UpdateRow<kHz>(v.hz + i * v.hzX + j * v.hzY, PlanRow(g, L[kHz], kHz, i, j), parts, v, i, j, curl, NoEdge{});
    }
    void Ex(int i, int j)
    {
        const double* z1 = v.hz + i * v.hzX + j * v.hzY;
        const double* z0 = z1 - v.hzY;
        const double* y0 = v.hy + i * v.hyX + j * v.hyY;
        const double* p1 = v.eps + i * v.epX + j * v.epY;
        const double* p0 = p1 - v.epY;
        const double fy = v.fy0[j];
        const double* fz = v.fz0;
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return fy * (Load<T>(z1 + k) - Load<T>(z0 + k)) - Load<T>(fz + k) * (Load<T>(y0 + k) - Load<T>(y0 + k - 1));
        };
        auto edge = [=](auto t, int k) {
            using T = decltype(t);
            return 0.25 * (Load<T>(p1 + k) + Load<T>(p0 + k - 1) + Load<T>(p0 + k) + Load<T>(p1 + k - 1));
        };
        UpdateRow<kEx>(v.ex + i * v.exX + j * v.exY, PlanRow(g, L[kEx], kEx, i, j), parts, v, i, j, curl, edge);
    }
    void Ey(int i, int j)
    {
        const double* x0 = v.hx + i * v.hxX + j * v.hxY;
        const double* z1 = v.hz + i * v.hzX + j * v.hzY;
        const double* z0 = z1 - v.hzX;
        const double* p1 = v.eps + i * v.epX + j * v.epY;
        const double* p0 = p1 - v.epX;
        const double fx = v.fx0[i];
        const double* fz = v.fz0;
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return Load<T>(fz + k) * (Load<T>(x0 + k) - Load<T>(x0 + k - 1)) - fx * (Load<T>(z1 + k) - Load<T>(z0 + k));
        };
        auto edge = [=](auto t, int k) {
            using T = decltype(t);
            return 0.25 * (Load<T>(p1 + k) + Load<T>(p0 + k - 1) + Load<T>(p0 + k) + Load<T>(p1 + k - 1));
        };
        UpdateRow<kEy>(v.ey + i * v.eyX + j * v.eyY, PlanRow(g, L[kEy], kEy, i, j), parts, v, i, j, curl, edge);
    }
    void Ez(int i, int j)
    {
        const double* y1 = v.hy + i * v.hyX + j * v.hyY;
        const double* y0 = y1 - v.hyX;
        const double* x1 = v.hx + i * v.hxX + j * v.hxY;
        const double* x0 = x1 - v.hxY;
        const double* pij = v.eps + i * v.epX + j * v.epY;
        const double* pmm = pij - v.epX - v.epY;
        const double* pmj = pij - v.epX;
        const double* pim = pij - v.epY;
        const double fx = v.fx0[i], fy = v.fy0[j];
        auto curl = [=](auto t, int k) {
            using T = decltype(t);
            return fx * (Load<T>(y1 + k) - Load<T>(y0 + k)) - fy * (Load<T>(x1 + k) - Load<T>(x0 + k));
        };
        auto edge = [=](auto t, int k) {
            using T = decltype(t);
            return 0.25 * (Load<T>(pij + k) + Load<T>(pmm + k) + Load<T>(pmj + k) + Load<T>(pim + k));
        };
        UpdateRow<kEz>(v.ez + i * v.ezX + j * v.ezY, PlanRow(g, L[kEz], kEz, i, j), parts, v, i, j, curl, edge);
    }

    // Rows [r0, r1) of plane i, few streams per loop: Hx with Hz, then Hy, then each E.
    void HPlane(int i, int r0, int r1)
    {
        int j0, j1;
        const bool hx = Rows(kHx, i, j0, j1);
        const bool hz = Rows(kHz, i, j0, j1);
        for (int j = std::max(j0, r0); j < std::min(j1, r1); ++j) {
            if (hx) Hx(i, j);
            if (hz) Hz(i, j);
        }
        if (Rows(kHy, i, j0, j1))
            for (int j = std::max(j0, r0); j < std::min(j1, r1); ++j) Hy(i, j);
    }
    void EPlane(int i, int r0, int r1)
    {
        int j0, j1;
        if (Rows(kEx, i, j0, j1))
            for (int j = std::max(j0, r0); j < std::min(j1, r1); ++j) Ex(i, j);
        if (Rows(kEy, i, j0, j1))
            for (int j = std::max(j0, r0); j < std::min(j1, r1); ++j) Ey(i, j);
        if (Rows(kEz, i, j0, j1))
            for (int j = std::max(j0, r0); j < std::min(j1, r1); ++j) Ez(i, j);
    }
};

// Rows of a band of the sweep. A value is read again about twelve array planes of the
// band later (E of plane i + 1 by H of plane i, then by H and E of plane i + 1; H of
// plane i by E of plane i and i + 1; eps of plane i by E of plane i and i + 1), so
// twelve planes of the band are sized to a core's 1 MiB L2. On a 200^3 grid with
// 10-cell layers (a cache simulation of one thread, 1 MiB last level) the sweep reads
// past L2 69 bytes a cell with 26-row bands (the minimum: fields, eps and the layers'
// auxiliaries once), 102 with these 50-row bands and 158 with 100-row bands, whose
// re-reads only the L3 catches. Bands of 26 rows cost one thread about 10 %
// (streams restart every 42 KiB); 50 rows cost it nothing measurable.
constexpr double kReuseArrays = 12.0;
constexpr double kBandBudgetBytes = 1024.0 * 1024;

int BandRows(int rows, int Nz, double reuseArrays)
{
    const double rowBytes = reuseArrays * sizeof(double) * Nz;
    const int wanted = std::max(4, int(kBandBudgetBytes / rowBytes));
    const int bands = std::max(1, (rows + wanted - 1) / wanted);
    return (rows + bands - 1) / bands;
}

// The sweep of a thread's planes [begin, end): H of its last plane alone (lastH), or
// the rest band by band. Built for AVX2 as well, picked at run time: the same
// operations on four values at a time (no fused multiply-add), so the same bits. An
// AVX-512 build (with contraction switched off) gave the same bits and no gain, in
// cache or not: the sweep is not bound by its arithmetic width.
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((flatten)) void SweepBlock(Sweep& sweep, int begin, int end, int band, bool lastH)
{
    if (lastH) {
        sweep.HPlaneAndAfter(end - 1, 0, sweep.g.Ny);
        return;
    }
    for (int r0 = 0; r0 < sweep.g.Ny - 1; r0 += band) {
        const int r1 = std::min(r0 + band, sweep.g.Ny - 1);
        for (int i = begin; i < end - 1; ++i) {
            sweep.HPlaneAndAfter(i, r0, r1);
            sweep.EPlane(i, r0, r1);
        }
        sweep.EPlane(end - 1, r0, r1);
    }
}

// Work of the planes [0, i) for i = 0 .. planes (a UPML node costs about twice an
// interior node).
std::vector<double> PlaneWeights(const TFullGrid& g, int parts)
{
    const int planes = g.Nx - 1;
    std::vector<double> weight(planes + 1, 0.0);
    const double rowCells = double(g.Ny - 1) * (g.Nz - 1);
    const int ny = g.Ny - 1 - g.layers[1][0] - g.layers[1][1], nz = g.Nz - 1 - g.layers[2][0] - g.layers[2][1];
    for (int i = 0; i < planes; ++i) {
        const bool layerPlane = i < g.layers[0][0] || i >= g.Nx - 1 - g.layers[0][1];
        const double inner = layerPlane ? 0.0 : double(ny) * nz;
        const double interiorWork = (parts & kInterior) ? inner : 0.0;
        const double layerWork = (parts & kLayers) ? 2.0 * (rowCells - inner) : 0.0;
        weight[i + 1] = weight[i] + interiorWork + layerWork + 1.0;
    }
    return weight;
}

// Threads of a sweep by the thread rule: a barrier about every step, some 12 ns a cell
// on one thread (77-96 million cells a second measured on one quiet core, on 100^3
// cells and on the strip facet example's grid).
int SweepThreads(const TFullGrid& g)
{
    constexpr double kNanosPerCell = 12.0;
    return plat::RegionThreads(double(g.Nx - 1) * (g.Ny - 1) * (g.Nz - 1), kNanosPerCell);
}

// The calling thread's block of planes [begin, end) by equal shares of the work.
void ThreadPlanes(const std::vector<double>& weight, int& begin, int& end)
{
    const int planes = int(weight.size()) - 1;
    const int threads = omp_get_num_threads();
    const int t = omp_get_thread_num();
    auto boundary = [&](int n) {
        const double target = weight[planes] * n / threads;
        return int(std::lower_bound(weight.begin(), weight.end(), target) - weight.begin());
    };
    begin = t == 0 ? 0 : boundary(t);
    end = t == threads - 1 ? planes : boundary(t + 1);
}

// Threads share the sweep by blocks of x planes, weighted by their work. Each thread
// first updates H of its last plane (which reads E of the next block before that
// block changes it), then, after the one barrier, H and E plane by plane and E of its
// last plane. Every node gets the same operations on the same values whatever the
// thread count.
void RunSweep(TFullGrid& g, int parts, const TFDTD3DYeeGrid::TAfterH* afterH = nullptr)
{
    if (g.Nx - 1 <= 0) return;
    const std::vector<double> weight = PlaneWeights(g, parts);
    const int wanted = SweepThreads(g);
    Sweep sweep(g, parts);
    sweep.afterH = afterH;
    const int band = BandRows(g.Ny - 1, g.Nz, kReuseArrays);
#pragma omp parallel num_threads(wanted) if (wanted > 1)
    {
        int begin, end;
        ThreadPlanes(weight, begin, end);
        if (end > begin) SweepBlock(sweep, begin, end, band, true);
#pragma omp barrier
        if (end > begin) SweepBlock(sweep, begin, end, band, false);
    }
}

// Two steps in one pass over the grid (temporal blocking): H and E of the first step
// at plane p, then H and E of the second step at plane p - 1, whose inputs are then
// final (H2(q) reads E1 of planes q and q + 1, E2(q) reads H2 of planes q and q - 1).
// Within a band of rows the second step also runs one row behind the first (H2 of row
// j reads E1 of rows j and j + 1), so a band's rows of the few planes in flight are
// read from memory once for both steps. Every node gets the operations of two single
// steps on the same values, so the bits are theirs.
//
// A thread owns the planes [b, e). It first runs, band by band, what needs none of its
// neighbours' new values: H1 of [b, e) (H1(e - 1) reads E(e), which the right
// neighbour leaves alone until E1(e)), E1 of [b + 1, e), H2 of [b + 1, e - 1) and E2
// of [b + 2, e - 1). The planes at the block's ends follow whole, between barriers:
// E1(b) (reads H1(b - 1) of the left neighbour); then H2(b), H2(e - 1) (reads E1(e)
// of the right neighbour), E2(b + 1), E2(e - 1); then E2(b) (reads H2(b - 1)). No
// plane is written while a neighbour may still read its previous value.
//
// The work between the two steps (between, when given) runs on a plane's band of rows
// right after its E1 (before H2 of that plane and the one before read it), and right
// before its H2 (after E1 of that plane and the next, the last to read H1).
struct PairSweep {
    Sweep& s;
    int rows;
    const TFDTD3DYeeGrid::TBetweenSteps* between;

    bool Inside(int i, int lo, int hi) const { return i >= lo && i < hi; }
    // Rows [j0, j1) of the work between the steps; the last band's reach the grid's end.
    void Between(int kind, int i, int j0, int j1) const
    {
        if (between) (*between)(kind, i, j0, j1 == rows ? 1 << 30 : j1);
    }

    void Pipeline(int b, int e, int band)
    {
        for (int r0 = 0; r0 < rows; r0 += band) {
            const int r1 = std::min(r0 + band, rows);
            const int q0 = r0 == 0 ? 0 : r0 - 1, q1 = r1 == rows ? rows : r1 - 1;
            for (int p = b; p <= e; ++p) {
                if (p < e) {
                    s.HPlane(p, r0, r1);
                    if (p > b) {
                        s.EPlane(p, r0, r1);
                        Between(0, p, r0, r1);
                    }
                }
                const int q = p - 1;
                if (Inside(q, b + 1, e - 1)) {
                    Between(1, q, q0, q1);
                    s.HPlane(q, q0, q1);
                }
                if (Inside(q, b + 2, e - 1)) s.EPlane(q, q0, q1);
            }
        }
    }
    void EdgeE1(int b)
    {
        s.EPlane(b, 0, rows);
        Between(0, b, 0, rows);
    }
    void EdgesH2(int b, int e)
    {
        Between(1, b, 0, rows);
        s.HPlane(b, 0, rows);
        if (e - 1 != b) {
            Between(1, e - 1, 0, rows);
            s.HPlane(e - 1, 0, rows);
        }
        if (b + 1 < e) s.EPlane(b + 1, 0, rows);
        if (e - 1 > b + 1) s.EPlane(e - 1, 0, rows);
    }
};

VENQ_TARGET_CLONES("avx2", "default")
__attribute__((flatten)) void PairBlock(PairSweep& pair, int b, int e, int band, int phase)
{
    switch (phase) {
    case 0: pair.Pipeline(b, e, band); break;
    case 1: pair.EdgeE1(b); break;
    case 2: pair.EdgesH2(b, e); break;
    default: pair.s.EPlane(b, 0, pair.rows); break;
    }
}

// Rows of a band of the two-step pass: about twenty array planes of a band are read
// again while it is in flight (E of planes p + 1 .. p - 1 and H of p .. p - 2, both
// steps' values, and eps).
constexpr double kPairReuseArrays = 20.0;

void RunPairSweep(TFullGrid& g, const TFDTD3DYeeGrid::TBetweenSteps* between)
{
    const int planes = g.Nx - 1;
    if (planes <= 0) return;
    const std::vector<double> weight = PlaneWeights(g, kWhole);
    const int wanted = SweepThreads(g);
    Sweep sweep(g, kWhole);
    PairSweep pair{sweep, g.Ny - 1, between};
    const int band = BandRows(g.Ny - 1, g.Nz, kPairReuseArrays);
#pragma omp parallel num_threads(wanted) if (wanted > 1)
    {
        int begin, end;
        ThreadPlanes(weight, begin, end);
        for (int phase = 0; phase < 4; ++phase) {
            if (phase > 0) {
#pragma omp barrier
            }
            if (end > begin) PairBlock(pair, begin, end, band, phase);
        }
    }
}

}  // namespace

void TFDTD3DYeeGrid::FullFDTDFactor_sub(int N, const double* c, double cdt, double* F)
{
    std::vector<double> d(N - 1);
    for (int i = 0; i < N - 1; ++i) d[i] = c[i + 1] - c[i];
    double* F0 = F;
    double* F1 = F + N;
    for (int i = 1; i < N - 1; ++i) {
        F0[i] = 2.0 * cdt / (d[i - 1] + d[i]);
        F1[i] = cdt / d[i];
    }
    F0[0] = F0[1];
    F1[0] = F1[1];
    F0[N - 1] = F0[N - 2];
    F1[N - 1] = F1[N - 2];
}

void TFDTD3DYeeGrid::FullFDTDFactor(TFullGrid& g, double cdt, const std::vector<double>& X,
                                    const std::vector<double>& Y, const std::vector<double>& Z)
{
    FullFDTDFactor_sub(g.Nx, X.data(), cdt, g.factors[0].data());
    FullFDTDFactor_sub(g.Ny, Y.data(), cdt, g.factors[1].data());
    FullFDTDFactor_sub(g.Nz, Z.data(), cdt, g.factors[2].data());
}

bool TFDTD3DYeeGrid::FullUpdateField(TFullGrid& g)
{
    RunSweep(g, kInterior);
    return true;
}

bool TFDTD3DYeeGrid::FullUPMLCeff(int N, const double* F, int pLow, int pHigh, double /*R*/, double m,
                                  double kappaExponent, double L, double kappaTerm, double* T)
{
    std::vector<double> uInt(N, 0.0), uHalf(N, 0.0);
    for (int i = 0; i <= N - 2; ++i) {
        if (i < pLow) {
            uInt[i] = pLow - i;
            uHalf[i] = pLow - i - 0.5;
        } else if (i > N - pHigh - 2) {
            uInt[i] = i + pHigh - N + 1;
            uHalf[i] = uInt[i] + 0.5;
        }
    }
    auto profile = [&](int first, int last, int thickness, double sigma0) {
        for (int i = first; i <= last; ++i) {
            const double u[2] = {uInt[i], uHalf[i]};
            for (int h = 0; h < 2; ++h) {
                const double s = sigma0 * std::pow(u[h], m);
                const double kappa = kappaTerm * std::pow(u[h] / thickness, kappaExponent) + 1.0;
                T[(0 + h) * N + i] = (kappa - s) / (kappa + s);
                T[(2 + h) * N + i] = 1.0 / (kappa + s);
                T[(4 + h) * N + i] = kappa + s;
                T[(6 + h) * N + i] = kappa - s;
            }
        }
    };
    if (pLow > 0) profile(0, pLow - 1, pLow, (m + 1.0) * F[pLow] * L / (4.0 * std::pow(pLow, m + 1.0)));
    if (pHigh > 0)
        profile(N - pHigh - 1, N - 2, pHigh, (m + 1.0) * F[N - pHigh] * L / (4.0 * std::pow(pHigh, m + 1.0)));
    return true;
}

bool TFDTD3DYeeGrid::FullUPMLSetup(TFullGrid& g)
{
    const double L = 11.512925464970229;  // -ln(1e-5): the layers' round-trip attenuation
    for (int a = 0; a < 3; ++a)
        FullUPMLCeff(g.N(a), g.Factor(a, 0), g.layers[a][0], g.layers[a][1], 0.00001, 3.4, 2.0, L, 0.0,
                     g.tables[a].data());
    FullMarkPMLCells(g);
    for (int comp = 0; comp < 6; ++comp)
        for (int slab = 0; slab < 6; ++slab) {
            TUPMLBox& b = g.boxes[comp][slab];
            if (!SlabActive(g, slab)) {
                b = TUPMLBox{};
                continue;
            }
            BoxBounds(g, comp, slab, b);
            if (b.x1 <= b.x0 || b.y1 <= b.y0 || b.z1 <= b.z0) {
                b = TUPMLBox{};
                continue;
            }
            fdtd3d::AssignOnHugePages(b.aux, std::size_t(b.x1 - b.x0) * (b.y1 - b.y0) * (b.z1 - b.z0), 0.0);
        }
    return true;
}

bool TFDTD3DYeeGrid::FullUpdateUPML(TFullGrid& g)
{
    RunSweep(g, kLayers);
    return true;
}

// Interior and layers in one sweep: every node as FullUpdateField then FullUpdateUPML
// would update it (the layers' H reads only layer E, the interior E only interior H).
void TFDTD3DYeeGrid::FullStep(TFullGrid& grid) { RunSweep(grid, kWhole); }

void TFDTD3DYeeGrid::FullStep(TFullGrid& grid, const TAfterH& afterH) { RunSweep(grid, kWhole, &afterH); }

void TFDTD3DYeeGrid::FullSteps(TFullGrid& grid, int count)
{
    for (; count >= 2; count -= 2) RunPairSweep(grid, nullptr);
    if (count == 1) RunSweep(grid, kWhole);
}

void TFDTD3DYeeGrid::FullStepPair(TFullGrid& grid, const TBetweenSteps& between)
{
    RunPairSweep(grid, between ? &between : nullptr);
}

TCurlSheet::TCurlSheet(TFullGrid& g, int type, int k)
{
    const int comp = type - ycEx;
    if (comp != kEx && comp != kEy && comp != kHx && comp != kHy) return;  // takes nothing
    TNodeArray& nodes = comp == kEx ? g.Ex : comp == kEy ? g.Ey : comp == kHx ? g.Hx : g.Hy;
    const bool electric = comp < kHx;
    const Layout L(g, comp);
    ny = nodes.ey;
    const std::size_t count = std::size_t(nodes.ex) * nodes.ey;
    field.assign(count, nullptr);
    aux.assign(count, nullptr);
    valueGain.assign(count, 0.0);
    auxGain.assign(count, 0.0);
    if (k < L.first[2] || k >= L.end[2]) return;
    // The UPML rows a component's update takes (as RowFactors): its auxiliary value
    // along the next axis, its field along the one after, the combination along its own.
    const int axis = comp % 3;
    const int rowAux = electric ? 2 : 3, rowCombination = electric ? 5 : 4;
    auto at = [&](int a, int i, int j) { return a == 0 ? i : a == 1 ? j : k; };
    for (int i = L.first[0]; i < L.end[0]; ++i)
        for (int j = L.first[1]; j < L.end[1]; ++j) {
            const std::size_t n = std::size_t(i) * ny + j;
            field[n] = &nodes(i, j, k);
            double edge = 1.0;
            if (electric) {
                // The edge's four cells, as the update's mean takes them.
                const int di = comp == kEy ? 1 : 0, dj = comp == kEx ? 1 : 0;
                edge = 0.25 *
                       (g.Eps(i, j, k) + g.Eps(i - di, j - dj, k - 1) + g.Eps(i - di, j - dj, k) + g.Eps(i, j, k - 1));
            }
            const int slab = k < L.inner[2] ? kZLow : k >= L.outer[2] ? kZHigh : MiddleSlab(L, i, j);
            TUPMLBox* box = slab >= 0 ? &g.boxes[comp][slab] : nullptr;
            if (box == nullptr || box->aux.empty()) {
                valueGain[n] = 1.0 / edge;
                continue;
            }
            const int aA = (axis + 1) % 3, aF = (axis + 2) % 3;
            const double cAux = g.Table(aA, rowAux)[at(aA, i, j)];
            const double cField = g.Table(aF, rowAux)[at(aF, i, j)];
            const double cMix = g.Table(axis, rowCombination)[at(axis, i, j)];
            aux[n] = &box->aux[box->Index(i, j, k)];
            auxGain[n] = cAux;
            valueGain[n] = cField * cMix * cAux / edge;
        }
}
