#pragma once
// The 3D FDTD engine (kind 15): the run over the scan points,
// polarisation passes and excited ports, the time loops of both schemes on the FDTD
// core (fdtdcore/FDTD3DCore.h: grid, UPML, sources, sampling), the S-parameter
// extraction, the result files and the live display.

#include <array>
#include <complex>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fdtdcore/FDTD3DCore.h"
#include "fdtdcore/FDTDEnergyWatch.h"
#include "fdtdcore/ReciprocityWatch.h"
#include "host/CEngine.h"

class TCDeviceData;
class TCEngineInputCheck;
class TC2DFDTDSolverPar;

// --- run data of Execute -------------------------------------------------------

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
    // full-vector run with full-vector mode files, which every full-vector run has
    // (one-component files are made into full-vector ones first: their Ex launched
    // alone sheds radiation near its source, whose unconjugated flux entered the
    // launch's norm, |S21| 1.025 on the straight strip).
    bool ReactionForm() const { return fullVector && vectorMode == 1; }
    // Plane (node along the side's normal) where a run exciting a port on side
    // `excitedSide` records the field of `side`. The excited side records beyond its
    // source, in the scattered field. In the reaction form every other side records on
    // its own source plane, where its launch is known: the reaction of the field with
    // a port's launch must be taken where the launch was measured, since beyond a
    // facet the launched field is no mode and changes from plane to plane.
    // A semi-vector run reads every other side on the cell where that side's launch
    // is measured, its first total-field cell (the source plane's cell on sides 1
    // and 2, the cell before it on sides 3 and 4): each port's wave coming in and
    // going out is then carried to the face over the same cells, and the two ports'
    // planes are mirror images. Read on the monitor cells (two cells from the face
    // on sides 1 and 2, one on sides 3 and 4) the carry's error, the mode's index
    // against the grid's phase per cell, entered S21 and S12 differently: a straight
    // strip on 75 nm cells gave S21 and S12 0.02 .. 0.03 rad apart.
    int RecordedPlane(int side, int excitedSide) const
    {
        if (side == excitedSide) return monitorPlanes[side - 1];
        if (ReactionForm()) return sourcePlanes[side - 1];
        if (fullVector) return monitorPlanes[side - 1];
        return side <= 2 ? sourcePlanes[side - 1] : sourcePlanes[side - 1] - 1;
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

class TCFDTD3DEngine : public TCEngine, public TFDTD3DCore {
public:
    TCFDTD3DEngine() = default;
    ~TCFDTD3DEngine() override = default;

    // The device's inputs, before anything is written or allocated: false
    // after the message that names the setting and its value.
    static bool CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& settings, TCEngineInputCheck& check);

    // The full-vector time loop steps the main grid two steps a pass wherever nothing
    // but the source's injection lies between them (same bits); false: step by step.
    bool FullStepsInPairs = true;
    // The same for the semi-vector time loop.
    bool SemiStepsInPairs = true;

    // --- run driver, excitation plan ------------------------------------------------
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // What the pulsed excitations of the current run left in the device; the run
    // warns of it when it ends.
    TFDTDEnergyWatch::TLeft EnergyLeft;
    // The semi-vector run's largest |S_ij - S_ji| (a model limit it tells).
    TReciprocityWatch Reciprocity;

    // Interior part of an extended grid as a flat array (x fastest) and the interior nodes.
    static void FlattenInteriorGrid(const std::vector<double>& ext, const TLayerCounts& layers, int nx, int ny, int nz,
                                    const std::vector<double>& X, const std::vector<double>& Y,
                                    const std::vector<double>& Z, TExtractionSetup& out);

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

    // ==== Time loops, output planes and live display ===============================
    // One excitation of either scheme: the port loop fills its records (TExcitation,
    // the grid, the planes, the accumulators) and calls FullFDTD3DEngine or
    // SemiFDTD3DEngine.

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
