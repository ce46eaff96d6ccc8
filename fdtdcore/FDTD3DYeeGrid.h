#pragma once
// The full-vector Yee grid of the 3D FDTD with its uniaxial PML: storage, update
// factors, the interior and UPML updates and the steps, single or two in one pass.
//
// Units: lengths in micrometres, time as the length c*t; the grid holds E and Z0*H.
//
// Storage: every component is one flat array of CNode values indexed [x][y][z]
// (z fastest). The auxiliary value of a PML node (the CPMLNode part) lives in one flat
// array per update box of the UPML, so memory beyond the field values is spent only in
// the layers. The updates run OpenMP over the outer (x) axis; every value is computed by
// the same operations whatever the thread count, so results are bit-identical.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

// One field value of a Yee node.
class CNode {
public:
    CNode() = default;
    double Value = 0.0;
};

// A node inside a PML layer: the field value and the auxiliary value of the UPML update.
// Stored by value in flat arrays; never allocated or deleted one by one.
class CPMLNode : public CNode {
public:
    CPMLNode() = default;
    double Aux = 0.0;
};
static_assert(!std::is_polymorphic_v<CNode> && sizeof(CNode) == sizeof(double),
              "a node array must be a plain array of doubles");

// One flag per component in the order Hx, Hy, Hz, Ex, Ey, Ez: nonzero marks a PML node.
class CIflg {
public:
    CIflg() = default;
    std::uint8_t Flag[6] = {0, 0, 0, 0, 0, 0};
};

// Component type codes of the node arrays (1..6) and their flag bytes.
enum TYeeComponent { ycEx = 1, ycEy = 2, ycEz = 3, ycHx = 4, ycHy = 5, ycHz = 6 };

// Flags of every node index [x][y][z] of the full node extent.
struct TFlagArray {
    int nx = 0, ny = 0, nz = 0;
    std::vector<CIflg> flags;
    CIflg& At(int i, int j, int k) { return flags[(std::size_t(i) * ny + j) * nz + k]; }
    const CIflg& At(int i, int j, int k) const { return flags[(std::size_t(i) * ny + j) * nz + k]; }
};

// Nodes of one component, [x][y][z] with z fastest.
struct TNodeArray {
    int type = 0;
    int ex = 0, ey = 0, ez = 0;
    std::vector<CNode> nodes;
    std::size_t Index(int i, int j, int k) const { return (std::size_t(i) * ey + j) * ez + k; }
    double& operator()(int i, int j, int k) { return nodes[Index(i, j, k)].Value; }
    double operator()(int i, int j, int k) const { return nodes[Index(i, j, k)].Value; }
    double* Data() { return reinterpret_cast<double*>(nodes.data()); }
    const double* Data() const { return reinterpret_cast<const double*>(nodes.data()); }
};

// One UPML update box [x0, x1) x [y0, y1) x [z0, z1) of one component and the
// auxiliary values of its nodes (same order as the node array).
struct TUPMLBox {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    std::vector<double> aux;
    std::size_t Index(int i, int j, int k) const
    {
        return (std::size_t(i - x0) * (y1 - y0) + (j - y0)) * (z1 - z0) + (k - z0);
    }
};

// PML cells per face: [axis][0 low, 1 high], axis 0 x, 1 y, 2 z.
using TLayerCounts = std::array<std::array<int, 2>, 3>;

// One full-vector grid: counts, layers, permittivity per cell (flat [x][y][z]), the
// update factors (two rows of N per axis), the UPML tables (eight rows of N per axis),
// the flags, the six node arrays and the UPML auxiliary boxes ([component 0..5 in the
// order Ex, Ey, Ez, Hx, Hy, Hz][slab z low, z high, y low, y high, x low, x high]).
struct TFullGrid {
    int Nx = 0, Ny = 0, Nz = 0;
    TLayerCounts layers{};
    std::vector<double> eps;
    std::array<std::vector<double>, 3> factors;  // row r of axis a at [r * N_a + i]
    std::array<std::vector<double>, 3> tables;   // row r of axis a at [r * N_a + i]
    TFlagArray flags;
    TNodeArray Ex, Ey, Ez, Hx, Hy, Hz;
    std::array<std::array<TUPMLBox, 6>, 6> boxes;

    double& Eps(int i, int j, int k) { return eps[(std::size_t(i) * (Ny - 1) + j) * (Nz - 1) + k]; }
    double Eps(int i, int j, int k) const { return eps[(std::size_t(i) * (Ny - 1) + j) * (Nz - 1) + k]; }
    int N(int axis) const { return axis == 0 ? Nx : axis == 1 ? Ny : Nz; }
    const double* Factor(int axis, int row) const { return factors[axis].data() + std::size_t(row) * N(axis); }
    const double* Table(int axis, int row) const { return tables[axis].data() + std::size_t(row) * N(axis); }
    std::size_t Cells() const { return std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1); }
};

// The nodes a source injection reaches: x planes [x0, x1), y rows [y0, y1).
struct TInjectPart {
    int x0 = 0, x1 = 1 << 30, y0 = 0, y1 = 1 << 30;
};

// A current sheet on one z plane of a tangential component (Ex, Ey, Hx or Hy): adds a
// term to the curl by which the last update moved each node of the plane, so it is
// called right after that update (for H inside the step: FullStep's afterH work). An interior
// node's value takes the term (divided by the edge mean of eps for E, as the update
// divides it); a UPML node takes it through its auxiliary value, as its own update
// would have taken a curl that large. A source whose plane reaches into the transverse
// layers then drives them as a current: a jump of the value alone, which the layer's
// next update does not see as one, leaves there a field the source did not ask for.
class TCurlSheet {
public:
    TCurlSheet(TFullGrid& grid, int type, int k);
    // Node (i, j) of the plane; nodes the update does not move (the boundary) take nothing.
    void Add(int i, int j, double term)
    {
        const std::size_t n = std::size_t(i) * ny + j;
        if (n >= field.size() || field[n] == nullptr) return;
        *field[n] += valueGain[n] * term;
        if (aux[n] != nullptr) *aux[n] += auxGain[n] * term;
    }

private:
    int ny = 0;
    std::vector<double*> field, aux;
    std::vector<double> valueGain, auxGain;
};

// The full-vector grid's routines (the 3D FDTD engine and the 3D hybrid's windows
// step it).
class TFDTD3DYeeGrid {
public:
    // Free-space impedance by which the full-vector grid scales H.
    static constexpr double kImpedance = 376.99111848;

    // --- Yee grid storage ---------------------------------------------------------
    static TFlagArray allocate3D_CIflg(int Nx, int Ny, int Nz, std::uint8_t initial);
    static TNodeArray allocate4D_CNode(int type, int ex, int ey, int ez, const TFlagArray& flags);
    static void delete3D_CIflg(TFlagArray& flags);
    static void delete4D_CNode(TNodeArray& nodes);
    // Builds a grid in the order of the storage rules: factors and tables at 1.0,
    // flags, marking, node arrays, then the factors for c*dt and the UPML set-up.
    // eps is the permittivity per cell ([x][y][z], (Nx-1)(Ny-1)(Nz-1) values).
    static TFullGrid FullBuildGrid(int Nx, int Ny, int Nz, const TLayerCounts& layers, const std::vector<double>& X,
                                   const std::vector<double>& Y, const std::vector<double>& Z, std::vector<double> eps,
                                   double cdt);
    static void FullDeleteMemory(TFullGrid& grid);
    // Clears every field and auxiliary value, so a grid serves the next excitation.
    static void FullClearFields(TFullGrid& grid);
    // The field energy inside the UPML, up to a constant factor: eps |E|^2 + |Z0 H|^2
    // over the interior nodes, each taking the permittivity of its cell. The sum runs
    // in the same order whatever the thread count.
    static double FullEnergy(const TFullGrid& grid);

    // --- update factors, interior update and UPML ---------------------------------
    static void FullFDTDFactor_sub(int N, const double* coordinates, double cdt, double* factors);
    static void FullFDTDFactor(TFullGrid& grid, double cdt, const std::vector<double>& X, const std::vector<double>& Y,
                               const std::vector<double>& Z);
    static bool FullUpdateField(TFullGrid& grid);
    static bool FullUPMLCeff(int N, const double* factors, int pLow, int pHigh, double R, double m,
                             double kappaExponent, double L, double kappaTerm, double* table);
    static bool FullMarkPMLCells(TFullGrid& grid);
    static bool FullUPMLSetup(TFullGrid& grid);
    static bool FullUpdateUPML(TFullGrid& grid);
    // One full step: interior, then PML.
    static void FullStep(TFullGrid& grid);
    // Work right after the H update of x plane i, rows [j0, j1) (j1 may pass the last
    // row), before any E update reads those values. Calls for different planes may run
    // at once on different threads; each must write only its own plane's rows.
    using TAfterH = std::function<void(int i, int j0, int j1)>;
    // One full step with that work (same bits as FullStep with it done after H).
    static void FullStep(TFullGrid& grid, const TAfterH& afterH);
    // count full steps, two at a time in one pass over the grid (same bits as FullStep).
    static void FullSteps(TFullGrid& grid, int count);
    // Work between the two steps of a pass, done by the pass plane by plane on the
    // nodes of x plane i, rows [j0, j1): kind 0 right after their E of the first step,
    // kind 1 right before their H of the second. The calls for different planes may
    // run at once on different threads.
    using TBetweenSteps = std::function<void(int kind, int i, int j0, int j1)>;
    // Two full steps in one pass, with the work between them (same bits as FullStep,
    // that work on the whole grid, FullStep).
    static void FullStepPair(TFullGrid& grid, const TBetweenSteps& between);
};
