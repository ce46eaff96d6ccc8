// Storage of the full-vector Yee grid: flags, node arrays, building and release.
#include "fdtdcore/FDTD3DYeeGrid.h"
#include "fdtdcore/LargeArrays.h"
#include "platform/ThreadBudget.h"

#include <stdexcept>

namespace {

// Flag byte of each component type code (1 Ex .. 6 Hz): Hx 0, Hy 1, Hz 2, Ex 3, Ey 4, Ez 5.
int FlagByteOf(int type)
{
    // Entry 0 only pads the table so that the codes index it directly: ycEx = 1 gives byte 3, ycHx
    // = 4 gives byte 0. The range check must come before the lookup.
    static const int bytes[7] = {-1, 3, 4, 5, 0, 1, 2};
    if (type < 1 || type > 6) throw std::invalid_argument("Yee component type code outside 1..6");
    return bytes[type];
}

// Extent of a component on a grid of N_x x N_y x N_z nodes (table of the storage rules).
std::array<int, 3> ExtentOf(int type, int Nx, int Ny, int Nz)
{
    // A component has one node fewer along each axis where it sits between nodes: E along its own
    // axis, H along the other two. With 5 nodes per axis Ex is 4 x 5 x 5 and Hx is 5 x 4 x 4. The
    // row strides in View repeat these extents, so both must change together.
    switch (type) {
    case ycEx: return {Nx - 1, Ny, Nz};
    case ycEy: return {Nx, Ny - 1, Nz};
    case ycEz: return {Nx, Ny, Nz - 1};
    case ycHx: return {Nx, Ny - 1, Nz - 1};
    case ycHy: return {Nx - 1, Ny, Nz - 1};
    default: return {Nx - 1, Ny - 1, Nz};
    }
}

}  // namespace

TFlagArray TFDTD3DYeeGrid::allocate3D_CIflg(int Nx, int Ny, int Nz, std::uint8_t initial)
{
    TFlagArray f;
    f.nx = Nx;
    f.ny = Ny;
    f.nz = Nz;
    CIflg record;
    for (auto& b : record.Flag) b = initial;
    // Widening the first factor makes the whole product 64-bit, so a large grid does not overflow
    // int.
    f.flags.assign(std::size_t(Nx) * Ny * Nz, record);
    return f;
}

TNodeArray TFDTD3DYeeGrid::allocate4D_CNode(int type, int ex, int ey, int ez, const TFlagArray& flags)
{
    // The flags must be marked before the nodes exist; the node kind follows from
    // them and the auxiliary values from the UPML boxes, so the array itself is plain.
    FlagByteOf(type);
    if (flags.flags.empty()) throw std::logic_error("node array allocated before its flags");
    TNodeArray a;
    a.type = type;
    a.ex = ex;
    a.ey = ey;
    a.ez = ez;
    fdtd3d::AssignOnHugePages(a.nodes, std::size_t(ex) * ey * ez, CNode{});
    return a;
}

void TFDTD3DYeeGrid::delete3D_CIflg(TFlagArray& flags)
{
    // Clearing alone would keep the capacity; the shrink asks for the memory back.
    flags.flags.clear();
    flags.flags.shrink_to_fit();
    flags.nx = flags.ny = flags.nz = 0;
}

void TFDTD3DYeeGrid::delete4D_CNode(TNodeArray& nodes)
{
    nodes.nodes.clear();
    nodes.nodes.shrink_to_fit();
    nodes.ex = nodes.ey = nodes.ez = 0;
}

// Only the storage goes. Node counts, layer counts and box bounds keep their old values, so the
// grid has to be built again before it is stepped.
void TFDTD3DYeeGrid::FullDeleteMemory(TFullGrid& grid)
{
    for (auto& f : grid.factors) std::vector<double>().swap(f);
    for (auto& t : grid.tables) std::vector<double>().swap(t);
    delete3D_CIflg(grid.flags);
    for (TNodeArray* a : {&grid.Ex, &grid.Ey, &grid.Ez, &grid.Hx, &grid.Hy, &grid.Hz}) delete4D_CNode(*a);
    for (auto& comp : grid.boxes)
        for (auto& box : comp) std::vector<double>().swap(box.aux);
    std::vector<double>().swap(grid.eps);
}

// Values are overwritten in place and nothing is reallocated, so the node and auxiliary pointers
// held by a TCurlSheet stay valid. Factors, tables, flags and permittivity are kept.
void TFDTD3DYeeGrid::FullClearFields(TFullGrid& grid)
{
    for (TNodeArray* a : {&grid.Ex, &grid.Ey, &grid.Ez, &grid.Hx, &grid.Hy, &grid.Hz})
        std::fill(a->nodes.begin(), a->nodes.end(), CNode{});
    for (auto& comp : grid.boxes)
        for (auto& box : comp) std::fill(box.aux.begin(), box.aux.end(), 0.0);
}

// Flags are only ever raised here, never lowered, so marking again with the same layers, as
// FullUPMLSetup does after FullBuildGrid, changes nothing.
bool TFDTD3DYeeGrid::FullMarkPMLCells(TFullGrid& grid)
{
    TFlagArray& f = grid.flags;
    const int N[3] = {f.nx, f.ny, f.nz};
    // Components at integer positions along each axis, by flag byte (Hx 0 .. Ez 5).
    static const int integerAlong[3][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}};
    static const int halfAlong[3][3] = {{1, 2, 3}, {0, 2, 4}, {0, 1, 5}};
    for (int axis = 0; axis < 3; ++axis) {
        const int pLow = grid.layers[axis][0];
        const int pHigh = grid.layers[axis][1];
        for (int i = 0; i < f.nx; ++i)
            for (int j = 0; j < f.ny; ++j)
                for (int k = 0; k < f.nz; ++k) {
                    const int idx[3] = {i, j, k};
                    const int n = idx[axis];
                    CIflg& rec = f.At(i, j, k);
                    // With 10 low layers, components on integer positions are marked at nodes 0 to
                    // 10 and those on half positions at 0 to 9, which matches where Layout starts
                    // the interior. With no layer, node 0 is still marked for the integer ones.
                    if (n <= pLow)
                        for (int b : integerAlong[axis]) rec.Flag[b] = 1;
                    if (n < pLow)
                        for (int b : halfAlong[axis]) rec.Flag[b] = 1;
                    // At the high face both kinds start at the same index: 100 nodes and 10 layers
                    // mark 89 to 99.
                    if (n >= N[axis] - pHigh - 1)
                        for (auto& b : rec.Flag) b = 1;
                }
    }
    return true;
}

TFullGrid TFDTD3DYeeGrid::FullBuildGrid(int Nx, int Ny, int Nz, const TLayerCounts& layers,
                                        const std::vector<double>& X, const std::vector<double>& Y,
                                        const std::vector<double>& Z, std::vector<double> eps, double cdt)
{
    // FullFDTDFactor_sub fills its end entries from their inner neighbours, which exist only from
    // three nodes on.
    if (Nx < 3 || Ny < 3 || Nz < 3) throw std::invalid_argument("a Yee grid needs at least 3 nodes per axis");
    if (int(X.size()) != Nx || int(Y.size()) != Ny || int(Z.size()) != Nz)
        throw std::invalid_argument("node coordinates do not match the node counts");
    TFullGrid g;
    g.Nx = Nx;
    g.Ny = Ny;
    g.Nz = Nz;
    g.layers = layers;
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s)
            if (layers[a][s] < 0 || layers[a][0] + layers[a][1] > g.N(a) - 2)
                throw std::invalid_argument("PML layer counts leave no interior");
    if (eps.size() != g.Cells()) throw std::invalid_argument("permittivity grid does not match the node counts");
    g.eps = std::move(eps);
    for (int a = 0; a < 3; ++a) {
        // FullUPMLCeff writes table entries inside the layers only. The 1.0 left elsewhere is
        // neutral: the auxiliary value gains the curl, the combination returns that same curl, and
        // the field adds it as in the interior.
        g.factors[a].assign(2 * std::size_t(g.N(a)), 1.0);
        g.tables[a].assign(8 * std::size_t(g.N(a)), 1.0);
    }
    g.flags = allocate3D_CIflg(Nx, Ny, Nz, 0);
    FullMarkPMLCells(g);
    // The order must follow the type codes, since code t fills entry t - 1.
    TNodeArray* arrays[6] = {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz};
    for (int type = 1; type <= 6; ++type) {
        const auto e = ExtentOf(type, Nx, Ny, Nz);
        *arrays[type - 1] = allocate4D_CNode(type, e[0], e[1], e[2], g.flags);
    }
    // The factors come first because the UPML tables scale their loss by the factor at each
    // layer's inner edge.
    FullFDTDFactor(g, cdt, X, Y, Z);
    FullUPMLSetup(g);
    return g;
}

double TFDTD3DYeeGrid::FullEnergy(const TFullGrid& grid)
{
    const auto& L = grid.layers;
    // The upper bounds are exclusive: 100 nodes with 10 layers at each end sum over 10 to 88.
    const int x0 = L[0][0], x1 = grid.Nx - 1 - L[0][1], y0 = L[1][0], y1 = grid.Ny - 1 - L[1][1], z0 = L[2][0],
              z1 = grid.Nz - 1 - L[2][1];
    if (x1 <= x0 || y1 <= y0 || z1 <= z0) return 0;
    const TNodeArray* electric[3] = {&grid.Ex, &grid.Ey, &grid.Ez};
    const TNodeArray* magnetic[3] = {&grid.Hx, &grid.Hy, &grid.Hz};
    const auto square = [](const TNodeArray& a, int i, int j, int k) {
        // An index beyond this component's own extent adds nothing.
        if (i >= a.ex || j >= a.ey || k >= a.ez || a.nodes.empty()) return 0.0;
        const double v = a(i, j, k);
        return v * v;
    };
    // One partial sum an x plane, added in plane order.
    std::vector<double> planes(std::size_t(x1 - x0), 0.0);
    // The product is formed in double, so it cannot overflow int; 6.0 is the assumed cost per cell
    // in nanoseconds.
    const int threads = plat::RegionThreads(double(x1 - x0) * (y1 - y0) * (z1 - z0), 6.0);
    plat::ParallelFor(threads, x1 - x0, [&](int p) {
        const int i = x0 + p;
        double sum = 0;
        for (int j = y0; j < y1; ++j)
            for (int k = z0; k < z1; ++k) {
                double e = 0, h = 0;
                for (int c = 0; c < 3; ++c) {
                    e += square(*electric[c], i, j, k);
                    h += square(*magnetic[c], i, j, k);
                }
                // Only E is weighted, as H is stored already scaled by the impedance. The
                // components are taken at one index, not averaged to a common point.
                sum += grid.Eps(i, j, k) * e + h;
            }
        // Each plane writes its own slot, so the threads need no lock.
        planes[std::size_t(p)] = sum;
    });
    double energy = 0;
    // Floating-point sums depend on their order, so adding the planes serially keeps the result
    // independent of the thread count.
    for (double plane : planes) energy += plane;
    return energy;
}
