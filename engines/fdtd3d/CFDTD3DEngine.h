#pragma once
// The 3D FDTD engine's numerical core: the full-vector Yee grid with its uniaxial
// PML, the semi-vector coefficients around the ZORIV step kernel, the source time
// functions, the injection of the semi-vector source, and the sampling, DFT and
// two-sample amplitude/phase conversion of both schemes.
//
// Units: lengths in micrometres, time as the length c*t; the full-vector grid holds
// E and Z0*H; every DFT sums the field times exp(-i*omega*t).
//
// Storage: every component is one flat array of CNode values indexed [x][y][z]
// (z fastest). The auxiliary value of a PML node (the CPMLNode part) lives in one flat
// array per update box of the UPML, so memory beyond the field values is spent only in
// the layers. The updates run OpenMP over the outer (x) axis; every value is computed by
// the same operations whatever the thread count, so results are bit-identical.

#include <array>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TCEngineInputCheck;
class TC2DFDTDSolverPar;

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

// The cells a semi-vector source injection reaches: z planes [z0, z1).
struct TPlaneRange {
    int z0 = 0, z1 = 1 << 30;
};

// Steps of the time loops derived from the run time and the display interval.
struct TTimeSchedule {
    int displaySteps = 2;    // D: steps between display frames and sample pairs
    int sampleSpacing = 1;   // steps between the two samples of a pair
    int stepCount = 0;       // S: the last step index (S + 1 steps run)
    double phaseStep = 0.0;  // carrier phase between the two samples of a pair
};

// Pulse parameters of a run.
struct TPulseParameters {
    int kind = 2;        // 1 pulse, 2 continuous wave
    double width = 0.0;  // c*t, micrometres
    double delay = 0.0;  // c*t, micrometres
};

// Semi-vector coefficient arrays, named by their roles in the update (all flat).
struct TSemiCoefficients {
    std::vector<double> Fx, Bx, Fy, By, Fz, Bz;  // mesh factors, N - 1 each
    std::vector<double> V, U;                    // permittivity factors per cell
    std::vector<double> Px, Hx, Py, Hy, Pz, Hz;  // PML node (2N) and half-cell (2(N - 1)) factors
};

// One sample set of output planes: [row][plane][a][b] flattened per plane kind.
struct TPlaneSet {
    int rows = 0, planes = 0, na = 0, nb = 0;
    std::vector<double> values;
    double& At(int r, int p, int a, int b) { return values[((std::size_t(r) * planes + p) * na + a) * nb + b]; }
    double At(int r, int p, int a, int b) const { return values[((std::size_t(r) * planes + p) * na + a) * nb + b]; }
};

// A complex accumulator [wavelength][a][b].
struct TAccumulator {
    int nw = 0, na = 0, nb = 0;
    std::vector<std::complex<double>> values;
    std::complex<double>& At(int w, int a, int b) { return values[(std::size_t(w) * na + a) * nb + b]; }
    std::complex<double> At(int w, int a, int b) const { return values[(std::size_t(w) * na + a) * nb + b]; }
};

// --- run data of Execute -------------------------------------------------------

// One port of the device as the run uses it. Sides: 1 low z, 2 low y, 3 high z, 4 high y.
struct TFDTD3DPort {
    int waveguide = 0;  // index into the device's waveguide list
    int side = 1;
    int modes = 0;
    double distance = 0.0;  // lateral centre from the first interior node, micrometres
    double width = 0.0;
    double angle = 0.0;  // degrees
    double tilt = 0.0;   // -angle on sides 1 and 4, +angle on sides 2 and 3
    double zStart = 0.0;
};

// What the run reads of one waveguide's mode files.
struct TFDTD3DWaveguide {
    std::string base;       // <result folder>/<number>
    std::string indexFile;  // base + ".ex.dex" (".ey.dex" for a Y-only run)
    // Grid header of the index file, as the waveguide readers give it: parameter lines
    // K (at most three kept), lateral and vertical cell counts NY, NX, half-window flag
    // UseSymmetry (1: the grid is one half of a mirror-symmetric section) and its
    // SymmetryKind, waveguide kind.
    struct {
        int IsBend = 0, UseSymmetry = 0, IsComplex = 0, SymmetryKind = 0, FullVector = 0, ModeCount = 0,
            PolarizationCode = 0, K = 0;
        int NY = 0, NX = 0;
        int Kind = 0;
    } header;
    int sweepPoints = 1;  // the wavelength sweep of the files (their last parameter line)
    double sweepFirst = 0.0, sweepSecond = 0.0;
    std::vector<int> widthSample;  // per port: which width sample of the files serves it
    int xStart = 0, xEnd = 0;      // device x cells [xStart, xEnd) this waveguide supplies
};

// The plane sets of one port plane (full-vector roles); a semi-vector run uses EX alone.
// HX holds the H paired with Ex, HY the H paired with the other transverse E, each the
// mean of the two H half-planes about the E plane. HXOuter and HYOuter (full-vector
// reaction runs only) hold the same H on the half-plane towards the side's face alone:
// the plane on which the side's source injects, the one the Yee scheme's exact discrete
// reaction pairs with E.
struct TPortSpectra {
    TAccumulator EX, EY, HX, HY;
    TAccumulator HXOuter, HYOuter;
};

// Everything the S-parameter extraction of one excitation reads.
struct TExtractionSetup {
    bool fullVector = false;
    int code = 2;                   // 2 X, 4 Y
    bool crossPolar = false;        // the other polarisation's port modes are there and current
    int vectorMode = 0;             // 1: the ports' mode files are full-vector
    bool modeLaunch = true;         // the source launches the port's waveguide mode
    int nx = 0, ny = 0, nz = 0;     // interior node counts
    std::vector<double> flatEps;    // interior permittivity, x fastest
    std::vector<double> X, Y, Z;    // interior node coordinates
    std::array<double, 4> faces{};  // reference coordinate of each side
    std::array<int, 4> sourcePlanes{}, monitorPlanes{};
    std::vector<TFDTD3DPort> ports;
    std::vector<TFDTD3DWaveguide> guides;
    std::vector<double> wavelengths;

    // Whether the S-matrix between ports of different sides comes from the reaction
    // of each run's field with the other ports' launches (FullReactionSparameter): a
    // full-vector run with full-vector mode files. With semi-vector mode files the
    // launched Ex alone sheds radiation near its source, whose unconjugated flux
    // enters the launch's norm (|S21| 1.025 on the straight strip).
    bool ReactionForm() const { return fullVector && vectorMode == 1; }
    // Plane (node along the side's normal) where a run exciting a port on side
    // `excitedSide` records the field of `side`. The excited side records beyond its
    // source, in the scattered field. In the reaction form every other side records on
    // its own source plane, where its launch is known: the reaction of the field with
    // a port's launch must be taken where the launch was measured, since beyond a
    // facet the launched field is no mode and changes from plane to plane.
    int RecordedPlane(int side, int excitedSide) const
    {
        return ReactionForm() && side != excitedSide ? sourcePlanes[side - 1] : monitorPlanes[side - 1];
    }
};

// One full-vector excitation kept for the reaction form of the S-matrix: the launched
// field at its source plane, every side's monitor spectra (both as recorded, each E
// beside the H of its Yee column) and the launched mode's amplitude at the source plane.
struct TFullExcitationRecord {
    int port = 0, mode = 0;
    TPortSpectra source;
    std::array<TPortSpectra, 4> monitors;
    std::vector<std::complex<double>> launched;
    std::vector<double> launchedIndex;
};

// One S store: [wavelength][input global mode][output global mode].
struct TSMatrixStore {
    int nw = 0, M = 0;
    std::vector<std::complex<double>> values;
    void Reset(int wavelengths, int modes)
    {
        nw = wavelengths, M = modes;
        values.assign(std::size_t(nw) * M * M, std::complex<double>(1e-20, 1e-20));
    }
    std::complex<double>& At(int w, int r, int c) { return values[(std::size_t(w) * M + r) * M + c]; }
    std::complex<double> At(int w, int r, int c) const { return values[(std::size_t(w) * M + r) * M + c]; }
};

// Port planes of a pass: per side, source and sampling planes (interior node index along
// the port axis) and the face positions.
struct TPortPlanes {
    std::array<int, 4> source{}, sampling{};
    std::array<double, 4> faces{};
};

class TCFDTD3DEngine : public TCEngine {
public:
    TCFDTD3DEngine() = default;
    ~TCFDTD3DEngine() override = default;

    // The device's inputs, before anything is written or allocated: false
    // after the message that names the setting and its value.
    static bool CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& settings, TCEngineInputCheck& check);

    // Free-space impedance by which the full-vector grid scales H.
    static constexpr double kImpedance = 376.99111848;

    // The full-vector time loop steps the main grid two steps a pass wherever nothing
    // but the source's injection lies between them (same bits); false: step by step.
    bool FullStepsInPairs = true;
    // The same for the semi-vector time loop.
    bool SemiStepsInPairs = true;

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

    // --- time step, schedule, pulses and envelopes --------------------------------
    static double CourantTimeStep(const std::vector<double>& X, const std::vector<double>& Y,
                                  const std::vector<double>& Z);
    // trunc(value) when it lies in the int range, nothing for NaN or out of range.
    static std::optional<int> CheckedTrunc(double value);
    // Display steps, sample spacing, step count and phase step; nothing when a count
    // would not fit an int or an input is not positive and finite.
    static std::optional<TTimeSchedule> TimeSchedule(double runTime, double displayInterval, double centreWavelength,
                                                     double cdt);
    static TPulseParameters SourcePulseParameters(bool sParameterRun, const std::vector<double>& wavelengths);
    static double FullSourceTimeFunction(int kind, double t0, double width, double t);
    static void SemiSourceTimeFunction(double& e1, double& e2, double t, double width, double delay, int kind);

    // --- sampling, DFT, amplitude and phase --------------------------------------
    static void CalAmplitudePhase(double* const* P, double* const* Q, double delta, double psi, int r0, int r1, int c0,
                                  int c1);
    static void PlanesAmplitudePhase(TPlaneSet& A, TPlaneSet& B, int rowCount, double psi, double phaseStep);
    // Samples the six components at the node indices of XY planes (z), YZ planes (x)
    // and XZ planes (y) into the sets (rows Ex, Ey, Ez, Hx, Hy, Hz).
    static void FullSamplePlanes(const TFullGrid& grid, const std::array<int, 3>& decimation,
                                 const std::vector<int>& xyNodes, const std::vector<int>& yzNodes,
                                 const std::vector<int>& xzNodes, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz);
    // Monitor part of the running DFT: for a z plane (sides 1, 3) adds Hx, Hy, Ex, Ey,
    // for a y plane (sides 2, 4) Hx, Hz, Ex, Ez; H as the mean of the two planes around.
    // `outer` (when not null, in the order of the first two) takes the same H on the
    // half-plane towards the side's face alone (below the plane on sides 1 and 2).
    static void FullMonitorDFT(const TFullGrid& grid, int side, int plane, int step, const std::vector<double>& omegaDt,
                               std::array<TAccumulator*, 4> accumulators, std::array<TAccumulator*, 2> outer = {});

    // --- semi-vector coefficients, injection, sampling and DFT --------------------
    static void SemiCeff_mesh(int N, const double* coordinates, double cdt, double* F, double* B);
    static bool SemiFDTDFactor(int id, int Nx, int Ny, int Nz, const TLayerCounts& layers, const std::vector<double>& X,
                               const std::vector<double>& Y, const std::vector<double>& Z, double cdt,
                               const std::vector<double>& eps, TSemiCoefficients& out);
    static void SemiPMLDistance(int N, int pLow, int pHigh, double* nodeDistance, double* halfDistance);
    static void SemiGradedPML(int N, int pLow, int pHigh, double cdt, const double* coordinates, double m,
                              double mKappa, double r, double s, const double* nodeDistance, const double* halfDistance,
                              double* P, double* H);
    // The port source's two-plane injection into `level` (only the cells of z planes
    // zPlanes: the injection of a two-step pass, plane by plane).
    static bool SemiInjectSource(int id, int side, int Nx, int Ny, int Nz, const TLayerCounts& layers, int sourcePlane,
                                 const std::vector<double>& eps, double* field, const double* A, const double* phi,
                                 double e1, double e2, double psi, const TSemiCoefficients& k, int level,
                                 TPlaneRange zPlanes = {});
    static void SemiSamplePlanes(int Nx, int Ny, const TLayerCounts& layers, int nx, int ny, int nz,
                                 const std::array<int, 3>& decimation, const std::vector<int>& xyNodes,
                                 const std::vector<int>& yzNodes, const std::vector<int>& xzNodes, const double* field,
                                 int level, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz);
    static void SemiPortDFT(int step, const std::vector<double>& omegaDt, const std::array<int, 4>& monitorPlanes,
                            const std::array<bool, 4>& monitorFlags, int Nx, int Ny, const TLayerCounts& layers, int nx,
                            int ny, int nz, int secondCells, double psi, double e2, const double* A,
                            std::array<TAccumulator*, 4> monitors, TAccumulator& source, int level,
                            const double* field);

    // --- run driver, permittivity grid, mesh checks, excitation plan ----------------
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // Extends the device grid ([x][y][z], z fastest) by the PML cells of every face
    // (each layer copies the outermost interior cell) and the node coordinates by the
    // outermost interior steps. Fills ext, X, Y, Z.
    static bool FillingPML(const std::vector<double>& device, int nx, int ny, int nz, const TLayerCounts& layers,
                           const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                           std::vector<double>& ext, std::vector<double>& X, std::vector<double>& Y,
                           std::vector<double>& Z);
    // Interior part of an extended grid as a flat array (x fastest) and the interior nodes.
    static void FlattenInteriorGrid(const std::vector<double>& ext, const TLayerCounts& layers, int nx, int ny, int nz,
                                    const std::vector<double>& X, const std::vector<double>& Y,
                                    const std::vector<double>& Z, TExtractionSetup& out);
    // The device's permittivity per interior cell ([x][y][z], z fastest) from the
    // waveguides' index files and the top view's channels.
    bool get3DIndex(TCDeviceData& device, const std::vector<TFDTD3DWaveguide>& guides, int code,
                    const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                    double wavelength, std::vector<double>& grid);

    static bool CompareWaveguideXY(TCDeviceData& device);
    // Headers, parameter lines and mesh steps of every waveguide; false (with the
    // message) when a mesh has no cells.
    bool GetMultiWaveguideInfo(TCDeviceData& device, int polarisation, std::vector<TFDTD3DWaveguide>& guides);
    // The width sample of every port under every waveguide; the W value.
    static double getIndexW(std::vector<TFDTD3DWaveguide>& guides, const std::vector<TFDTD3DPort>& ports);
    // The refractive index (the square root of the .dex permittivity) of a waveguide's
    // own cross-section on its mode grid, cell (lateral i, vertical j) at j * NY + i like
    // the mode tables, at the sample of the waveguide's sweep nearest to lambda; empty
    // when the file cannot be read. Port overlaps weigh the mode with it, whatever the
    // device holds at the port.
    static std::vector<std::complex<double>> WaveguideIndexTable(const TFDTD3DWaveguide& g, const std::string& dex,
                                                                 double lambda);
    // Amplitude of a semi-vector port mode in a field, both on a window of nw x nx cells
    // (steps, dx), with the mode's own refractive index on the same cells: the X
    // polarisation (code 2, Ex) weighs by the mode's permittivity, the Y polarisation
    // (code 4, Hx) by the area alone. centre, angle (degrees) and n set the tilt.
    static std::complex<double> SemiModeOverlap(int code, double lambda, int nw, int nx, const double* steps,
                                                const double* dx, double centre, double angle, double width,
                                                const std::vector<std::complex<double>>& field,
                                                const std::vector<std::complex<double>>& mode,
                                                const std::vector<std::complex<double>>& modeIndex,
                                                std::complex<double> n);
    // Device x cells each waveguide supplies.
    static void GetIndexInfo(TCDeviceData& device, const std::vector<double>& x, std::vector<TFDTD3DWaveguide>& guides);
    // Warns (OK/Cancel) when a step exceeds a tenth of the wavelength in a cell's
    // material; false on Cancel. Clears meshCheck once the user accepted.
    static bool CheckMeshSize(const std::vector<double>& grid, const std::vector<double>& x,
                              const std::vector<double>& y, const std::vector<double>& z, double wavelength,
                              bool& meshCheck);

    static int CountExcitedPorts(bool sParameterRun, const std::vector<TFDTD3DPort>& ports, int symmetry,
                                 std::array<int, 4>& sideCounts);
    static std::vector<int> SelectExcitedPorts(bool sParameterRun, int symmetry, const std::array<int, 4>& sideCounts,
                                               int portCount, int inputPort);
    static TPortPlanes PortPlanes(int nx, int ny, int nz, const TLayerCounts& layers, const std::vector<double>& Y,
                                  const std::vector<double>& Z);

    // One polarisation pass of one scan point: every excitation of the plan, its time
    // loop and, in an S-parameter run, its row of the S-matrix. False on failure.
    bool PortLoop(struct TFDTD3DRun& run, int pass, int scanIndex);
    // One point of the structure scan: its value and mesh, its grid and the
    // polarisation passes. False ends the scan.
    bool RunScanPoint(TFDTD3DRun& run, TCEngineInputCheck& check, int scanIndex, bool& meshCheck);
    // Bytes a grid of these node counts needs during the time loop of the run's scheme.
    static double GridBytes(double Nx, double Ny, double Nz, bool fullVector);

    // --- S-parameters ---------------------------------------------------------------
    // Row of the excited port and mode in the co-polar store (and the cross-polar store
    // of a full-vector run) for every wavelength.
    static void GetSparameter(const TExtractionSetup& s, int excitedPort, int excitedMode, TPortSpectra& source,
                              std::array<TPortSpectra, 4>& monitors, TSMatrixStore& co, TSMatrixStore* cross,
                              std::vector<std::complex<double>>* launched = nullptr,
                              std::vector<double>* launchedIndex = nullptr);
    // Co-polar entries between every two excited full-vector port modes from the
    // reaction of one excitation's field with the other's launched field.
    static void FullReactionSparameter(const TExtractionSetup& s, const std::vector<TFullExcitationRecord>& runs,
                                       TSMatrixStore& co);
    // Permittivity of one port plane, [x][lateral] row-major; plane counted from the
    // first interior cell along the side's normal.
    static std::vector<std::complex<double>> GetPortPlanePermittivity(int side, const TExtractionSetup& s, int plane);
    // Modal amplitude and effective index per wavelength on a semi-vector port plane.
    static void SemiCalPower(const TExtractionSetup& s, int port, int mode, const TAccumulator& field,
                             const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                             std::vector<std::complex<double>>& amplitude);
    static void FullS_average(bool averageAll, int code, TPortSpectra& sets);
    static void FullCalPowerIn(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets,
                               const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                               std::vector<std::complex<double>>& amplitude);
    static void FullCalPowerOut(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets,
                                const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                                std::vector<std::complex<double>>& amplitude, std::vector<double>& neffCross,
                                std::vector<std::complex<double>>& amplitudeCross);
    // Fills the rows of the ports that were not excited from their mirror ports; false
    // (nothing changed) when the ports do not satisfy the symmetry.
    static bool CompleteSMatrixBySymmetry(TSMatrixStore& S, int symmetry, const std::vector<TFDTD3DPort>& ports);

    // --- result files -----------------------------------------------------------------
    static std::string SemiRunCaption(bool sParameterRun, int scanCount, int pass, int scanIndex);
    static std::string FullRunCaption(bool sParameterRun, int scanCount, int pass, int scanIndex);
    // Axis block: every decimation-th node from pLow, `count` values.
    static void Write3DFieldFileMesh(std::FILE* file, const std::vector<double>& axis, int decimation, int count,
                                     int pLow);
    static void SemiWrite3DFieldFileField(std::FILE* file, const TPlaneSet& set, int plane);
    static void FullWrite3DFieldFileField(std::FILE* file, const TPlaneSet& set, int plane);

    // --- captions of the live display -------------------------------------------
    // Captions are cut to the caption buffer of the progress window.
    static std::string FullFieldCaption(int pass, int planeKind, int componentCode);
    static std::string SemiFieldCaption(int pass, int planeKind);

    // Cell widths of every waveguide's mode grid, vertical (x) and lateral (y), one row
    // per waveguide; replaced by GetMultiWaveguideInfo.
    std::vector<std::vector<double>> XStepTable, YStepTable;

    // ==== Time loops, port sources, output planes and live display ================
    // One excitation of either scheme: the port loop fills these records and calls
    // FullFDTD3DEngine or SemiFDTD3DEngine.

    // The run and the excited port.
    struct TExcitation {
        int runIndex = 0, runCount = 1;  // second progress bar
        double fileLambdaFirst = 0.0, fileLambdaLast = 0.0;
        int fileLambdaCount = 1;  // wavelength samples of the waveguide files
        double scanFrom = 0.0, scanTo = 0.0;
        int scanCount = 1;                // the run's sweep
        int pulse = 0;                    // 0 continuous wave (field run), 1 pulse (S-parameter run)
        int vectorMode = 0;               // full-vector mode files: launch both transverse parts
        int side = 1;                     // 1 z-min, 2 y-min, 3 z-max, 4 y-max
        double offset = 0.0;              // port centre from the first interior node, um
        double angle = 0.0;               // port tilt, degrees
        int row = 0;                      // W-sample index of the waveguide files
        int id = 2;                       // 2 X, 4 Y
        int mode = 0;                     // mode column of the waveguide files
        double runTime = 0.0;             // c*t, um
        std::vector<double> wavelengths;  // um
        std::string baseName;             // result base path of the port's waveguide
        int sourcePlane = 0;              // absolute node index along the port axis
        double displayInterval = 0.0;     // c*t between display frames and sample pairs
    };
    // The PML-extended grid of one scan point (eps per cell, flat [x][y][z]).
    struct TDeviceGrid {
        int Nx = 0, Ny = 0, Nz = 0;
        TLayerCounts layers{};
        std::vector<double> X, Y, Z;
        std::vector<double> eps;
    };
    // Output planes of a field run, their sample sets and the live-display selection.
    // Sets hold rows Ex, Ey, Ez, Hx, Hy, Hz (full-vector) or one row (semi-vector);
    // a null set is allowed where its kind has no planes.
    struct TOutputPlanes {
        std::vector<double> yzX, xzY, xyZ;         // plane positions, um
        std::array<int, 3> decimation{{1, 1, 1}};  // along x, y, z
        TPlaneSet *xyA = nullptr, *yzA = nullptr, *xzA = nullptr;
        TPlaneSet *xyB = nullptr, *yzB = nullptr, *xzB = nullptr;
        int displayKind = 0;   // 0 XY, 1 YZ, 2 XZ
        int displayRow = 0;    // 0 Ex .. 5 Hz
        int displayIndex = 0;  // plane within its list
    };
    // Port accumulators of a pulse run, [wavelength][x cell][second cell], caller-owned.
    // Full-vector: monitors[side - 1] = {Hx, Hy or Hz, Ex, Ey or Ez}; incident = {Ex,
    // second E, Hx, H paired with Ex}. Semi-vector: monitors[side - 1][0] and incident[0].
    // The reaction form adds the H of the half-plane towards the face (TPortSpectra's
    // HXOuter, HYOuter): monitorsOuter[side - 1] = {Hx, Hy or Hz}, incidentOuter = {Hx,
    // H paired with Ex}; null where not wanted.
    struct TPortAccumulators {
        std::array<bool, 4> flags{{false, false, false, false}};
        std::array<int, 4> planes{{0, 0, 0, 0}};  // from the first interior node
        std::array<std::array<TAccumulator*, 4>, 4> monitors{};
        std::array<TAccumulator*, 4> incident{};
        std::array<std::array<TAccumulator*, 2>, 4> monitorsOuter{};
        std::array<TAccumulator*, 2> incidentOuter{};
    };
    // A port's waveguide mode as the waveguide files give it: a table of n1 x n2 cells
    // (first axis lateral, cell (i, j) at j*n1 + i) with its steps, the mirror
    // selectors of the two launched parts (-1 whole table, 0/1 half unfolded even/odd)
    // and the effective index at the run's middle wavelength.
    struct TPortMode {
        int n1 = 0, n2 = 0;
        std::vector<double> steps1, steps2;
        int selectorX = -1, selectorY = -1;
        std::complex<double> neff{1.0, 0.0};
        std::vector<std::complex<double>> fieldX, fieldY;  // empty when that part is not launched
        double Width1() const;                             // lateral width, doubled for a half table
    };
    // The SLW grid of the full-vector source: the window on the main grid, its own
    // grid and capture plane, and the plane arrays (w_x - 1) x (w_2 - 1), [x][second].
    struct TSLWSource {
        int xs = 0, xe = 0, ys = 0, ye = 0, zs = 0, ze = 0;  // window, main-grid nodes
        int wx = 0, wy = 0, wz = 0, w2 = 0;
        int capture = 0;      // capture plane c along the port axis
        double offset = 0.0;  // port offset from the window's first node
        TFullGrid grid;
        std::vector<double> profileX, profileY, IX, IY, HX, HY;
        double& At(std::vector<double>& plane, int a, int b) { return plane[std::size_t(a) * (w2 - 1) + b]; }
        double At(const std::vector<double>& plane, int a, int b) const { return plane[std::size_t(a) * (w2 - 1) + b]; }
    };
    // The semi-vector state of one excitation: coefficients, two-level field, the PML
    // work of the step kernel and the level indices.
    struct TSemiGrid {
        int id = 2, Nx = 0, Ny = 0, Nz = 0;
        TLayerCounts layers{};
        TSemiCoefficients k;
        std::vector<double> recip, field;
        std::array<std::vector<double>, 12> work;
        int L1 = 1, L2 = 0;
        std::size_t Index(int x, int y, int z) const
        {
            return std::size_t(x) + std::size_t(Nx - 1) * (std::size_t(y) + std::size_t(Ny - 1) * z);
        }
    };

    // Time loops of one excitation; false when the failure flag is set at the end.
    bool FullFDTD3DEngine(const TCDeviceData* device, const TExcitation& run, const TDeviceGrid& grid,
                          TOutputPlanes& out, TPortAccumulators& acc);
    bool SemiFDTD3DEngine(const TCDeviceData* device, const TExcitation& run, const TDeviceGrid& grid,
                          TOutputPlanes& out, TPortAccumulators& acc);
    // The same loops on a mode already read (the launch of the full-vector grid, and of
    // the semi-vector grid when the device launches the port's waveguide mode).
    bool FullFDTD3DEngineWithMode(const TPortMode& mode, const TExcitation& run, const TDeviceGrid& grid,
                                  TOutputPlanes& out, TPortAccumulators& acc);
    bool SemiFDTD3DEngineWithSource(const std::vector<double>& A, const std::vector<double>& phi, double ns,
                                    const TExcitation& run, const TDeviceGrid& grid, TOutputPlanes& out,
                                    TPortAccumulators& acc);

    // Port sources. The mode of the port's waveguide files (full-vector or semi-vector
    // file set by the flag); nothing when a file is missing.
    static std::optional<TPortMode> ReadPortMode(const TExcitation& run, bool fullVectorFiles);
    static void SLWWindowRange(int N, int pLow, int pHigh, const std::vector<double>& C, double width, double offset,
                               int& start, int& end);
    static TSLWSource FullSLWWindow(const TPortMode& mode, const TExcitation& run, const TDeviceGrid& grid);
    static void FullSLWMedium(TSLWSource& slw, const TExcitation& run, const TDeviceGrid& grid, const TFullGrid& main);
    static std::vector<double> FullWindowSteps(int start, int count, const std::vector<double>& C);
    static void FullGetSourceForSLW(TSLWSource& slw, const TPortMode& mode, const TExcitation& run,
                                    const TDeviceGrid& grid);
    static void FullSLWHardSource(TSLWSource& slw, const TExcitation& run, double value);
    static void FullSLWCaptureE(TSLWSource& slw, const TExcitation& run);
    static void FullSLWCaptureH(TSLWSource& slw, const TExcitation& run);
    static void FullInjectH(TFullGrid& main, const TSLWSource& slw, const TExcitation& run,
                            const TInjectPart& part = {});
    static void FullInjectE(TFullGrid& main, const TSLWSource& slw, const TExcitation& run,
                            const TInjectPart& part = {});
    static void FullPortDFT(const TFullGrid& main, const TSLWSource& slw, const TExcitation& run, int step,
                            const std::vector<double>& omegaDt, TPortAccumulators& acc);
    // Semi-vector sources: amplitude and phase (2 per source-plane point) and n_s.
    static void SemiGetSource(const TPortMode& mode, const TExcitation& run, double lambdaC,
                              const std::vector<double>& xSteps, const std::vector<double>& tSteps, double ds,
                              std::vector<double>& A, std::vector<double>& phi, double& ns);
    void SemiGetSource2(const TCDeviceData& device, const TExcitation& run, double lambdaC, const TDeviceGrid& grid,
                        const std::vector<double>& xSteps, const std::vector<double>& tSteps, double ds,
                        std::vector<double>& A, std::vector<double>& phi, double& ns);
    static TSemiGrid SemiBuildGrid(int id, const TDeviceGrid& grid, double cdt);
    static void SemiStep(TSemiGrid& s);  // one kernel step (the caller exchanges the levels)
    // Work between two steps on the cells of z planes [z0, z1), called once a plane.
    using TSemiBetweenSteps = std::function<void(int z0, int z1)>;
    // Two kernel steps in one pass, with the work between them (same bits as SemiStep,
    // that work on every plane, the levels exchanged, SemiStep, the levels exchanged):
    // s.L1 and s.L2 are left as they were, the newest values at s.L2.
    static void SemiStepPair(TSemiGrid& s, const TSemiBetweenSteps& between);

    // Output planes and live display.
    // One node index per plane position along an axis (the nearest interior node).
    static std::vector<int> FindPlaneNodes(int N, int pLow, int pHigh, const std::vector<double>& positions,
                                           const std::vector<double>& axis);
    static int NearestPlaneIndex(const std::vector<double>& positions, double position);
    // Display kind 1..3 and component code 0..5 of the device -> plane kind, row, index.
    static void SelectDisplayPlane(int displayKind, int componentCode, const std::vector<double>& xyZ,
                                   const std::vector<double>& xzY, const std::vector<double>& yzX, double position,
                                   int& planeKind, int& row, int& index);
    void FullOutputCoordinate(int pass, int componentCode, int planeKind, int nx, int ny, int nz,
                              const std::array<int, 3>& dec, const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& z);
    void SemiOutputCoordinate(int pass, int planeKind, int nx, int ny, int nz, const std::array<int, 3>& dec,
                              const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z);
    void DynamicShowOutMesh(int ch, int cv, const std::vector<double>& H, const std::vector<double>& V);
    void FullCallDynamicShowTime(const TFullGrid& g, const TOutputPlanes& out, const std::vector<int>& xyNodes,
                                 const std::vector<int>& yzNodes, const std::vector<int>& xzNodes);
    void SemiCallDynamicShowTime(const TSemiGrid& s, const TOutputPlanes& out, const std::vector<int>& xyNodes,
                                 const std::vector<int>& yzNodes, const std::vector<int>& xzNodes);
    // A frame of m lines of n values, values[a * m + line].
    void CallDynamicShow1(int n, int m, const std::vector<double>& values);
    // ==== end of the time loops block =============================================
};
