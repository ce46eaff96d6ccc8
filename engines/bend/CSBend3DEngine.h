#pragma once
// 3D bends: S-bends (component codes 1003001 .. 1003009) and elliptic bends
// (every other code) of a guide whose cross-section the waveguide engine
// solved, by beam propagation in the conformal frame of the bend on the
// cross-section grid of the mode files; straight guides from their modes'
// indices.
//
// Grid: the first axis runs across the guide (the device's y, the radial
// direction of the bend), the second along the index columns (the device's
// x). A field is a complex array indexed [j * N1 + i] (i first axis); on the
// padded grid [j * N1p + i]. First-axis coordinates are measured from the
// guide's axis, the middle of the (unfolded) mode window.
//
// The guide is a core column profile (the index stack through the core)
// where |y - centre| <= width / 2 and a cladding column profile elsewhere;
// its centre, width and the bend's curvature along the path come from the
// 2D bends' step plans (TCSBendEngine::SBendPlan, EllipsePlan), which the
// two bend kinds share in 2D and 3D.

#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engines/bend/CSBendEngine.h"

// The cross-section grid of a run: physical cells and the PML cells added
// around them.
struct TSBend3DGrid {
    int N1 = 0, N2 = 0;
    int P1Low = 0, P1High = 0, P2Low = 0, P2High = 0;
    std::vector<double> Nodes1, Nodes2;  // N1 + 1, N2 + 1 coordinates
    std::vector<double> Steps1, Steps2;  // N1, N2 cell widths
    // The padded grid (filled by MakeUpPML) and its PML stretch profiles (PMLBC1D2).
    std::vector<double> Nodes1p, Nodes2p, Steps1p, Steps2p;
    std::vector<TBendComplex> Pml1, Pml2;

    int N1p() const { return N1 + P1Low + P1High; }
    int N2p() const { return N2 + P2Low + P2High; }
    std::size_t Cells() const { return static_cast<std::size_t>(N1) * static_cast<std::size_t>(N2); }
    std::size_t PaddedCells() const { return static_cast<std::size_t>(N1p()) * static_cast<std::size_t>(N2p()); }
    // Empty when the grid is usable, else what is wrong with it.
    std::string Fault() const;
};

// The waveguide engine's mode files of one polarisation pass and how to read them.
struct TSBend3DModeFiles {
    std::string Neff, E, H;     // the pass's own polarisation (.efi, .efd, .hfd)
    std::string Neff2, E2, H2;  // the other polarisation
    int FileSamples = 1;        // wavelength samples of the files
    double FileFrom = 0, FileTo = 0;
    int N1f = 0, N2f = 0;     // stored grid (the half window when Unfold)
    bool Unfold = false;      // the files hold the half at y >= 0
    int MirrorSign = 1;       // parity of the main component about y = 0
    int PortKey[2] = {0, 0};  // width sample of each port's mode set
};

// Field-run outputs: amplitude and phase of the sampled planes. Plane
// positions are physical-grid indices (YZ: second axis, XZ: first axis) and
// step boundaries (XY: 0 the launch plane, k after step k).
struct TSBend3DPlanes {
    std::vector<int> YZ, XZ, XY;
    int Step1 = 1, Step2 = 1, StepZ = 1;  // sample every Step-th cell / step
    int Count1 = 0, Count2 = 0, CountZ = 0;
    int Components = 1;  // 6 full-vector (Ey, Ex, Hy, Hx, Ez, Hz), 1 semi-vector
    // Row (p * S + s) * Components + c of a kind holds component c of plane
    // p at sample s (S = CountZ for YZ and XZ, Count1 for XY); YZ rows hold
    // Count1 values, XZ and XY rows Count2.
    std::vector<double> AmpYZ, AmpXZ, AmpXY, PhaseYZ, PhaseXZ, PhaseXY;
    int DisplayKind = 0;   // live view: 1 XY plane, 2 YZ line, 3 XZ line, other none
    int DisplayIndex = 0;  // its plane index (YZ, XZ)
    std::string Caption;   // the pass's field caption (XY view of an S-bend: + "(Z=" z ")")

    // Sizes the arrays for `steps` steps; false (nothing allocated) when a
    // count or a plane position does not fit the grid.
    bool Prepare(const TSBend3DGrid& grid, int steps, bool fullVector);
};

// One wavelength of one polarisation pass.
struct TSBend3DProblem {
    bool FullVector = false;
    bool CrossPolar = false;  // launch and receive both transverse components (two-component files)
    bool Y = false;           // polarisation: false X (E mainly along x), true Y
    double Lambda = 1.55;
    int WavelengthIndex = 0, WavelengthCount = 1;
    double ScanFrom = 1.55, ScanTo = 1.55;
    int Modes[2] = {1, 1};  // modes of port 1 and port 2
    int BendKind = 1;       // 1 S-bend, 2 elliptic bend
    TSBendGuide Guide;      // W1, W2, L1, L2, Delta (indices unused)
    TSBendSPath Path;
    TSBendEllipse Arc;
    double Dz = 0.1;
    int PadeOrder = 1;
    double Alpha = 0.5;
    double SolverTolerance = 1e-6;
    int MaxIterations = 250;
    std::vector<TBendComplex> CoreProfile, CladdingProfile;  // N2 values each
    // Row-order switch (the S-bend's "Dir" above 0.0001; elliptic bends 0): a YZ
    // row and the YZ live line run in the march's frame from the first cell when it
    // is set and the launch is at port 1, or it is clear and the launch is at port
    // 2, else from the last cell. An S-bend launched at port 2 is marched mirrored,
    // so its rows follow the device's y when the switch is set and run against it
    // when clear, from either port.
    bool RowOrder = true;
    // Field run: the launched port (0 or 1) and mode; the planes to fill. A
    // device run takes them from the settings' InputPort (clamped to 0 or 1)
    // and Mode.
    bool SParameterRun = true;
    int LaunchPort = 0, Mode = 0;
    TSBend3DPlanes* Planes = nullptr;
};

class TCSBend3DEngine : public TCEngine {
    VYR_CLASS(TCSBend3DEngine, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // One forward trip per launch: the settings' "MaxNumberOfTrips" and
    // "RelTolerance" are not used, since nothing in the conformal march
    // reflects (no junction facets), so a further trip would start from an
    // empty reflected field.
    //
    // Marches every mode of port 1 (S-parameter run) or the one launched
    // mode (field run) through the bend and projects what arrives on the far
    // port's modes (semi-vector: each mode's amplitude under the pairing with
    // its adjoint, the mode of the transposed operator): co- and cross-polar S-matrices of M x M entries, M =
    // Modes[0] + Modes[1], row = launched mode, column = receiving mode,
    // port 1's modes first; completed by reciprocity. Entries no launch
    // reaches are left as they were. Throws std::invalid_argument (before
    // allocating) for counts or arrays that do not fit the grid, and
    // std::runtime_error when a propagation step fails twice.
    void NumericalBend3D(const TSBend3DProblem& problem, const TSBend3DModeFiles& files, const TSBend3DGrid& grid,
                         TBendComplex* coPolarS, TBendComplex* crossPolarS);

    // A straight guide of the given length: mode p of port 1 passes to mode p
    // of port 2 with exp(-i k0 neff_p length); modes without a partner at the
    // other port and reflections stay 0. The matrix has (m1 + m2)^2 entries.
    static void Straight3DWaveguide(const TSBend3DModeFiles& files, const TSBend3DProblem& problem, double length,
                                    TBendComplex* s);

    // --- grid and profile helpers ----------------------------------------
    // Extends the grid's nodes and steps by its PML cells (the outer cells
    // repeat the first and last step) and a column profile by repeating its
    // end values.
    static void MakeUpPML(TSBend3DGrid& grid);
    static std::vector<TBendComplex> ExtendProfile(const TSBend3DGrid& grid, const std::vector<TBendComplex>& profile);
    // Index map (n, padded grid) of a guide of the given width centred at
    // `centre`: the core profile in the columns whose centre lies within
    // width / 2 of it, the cladding profile elsewhere. In the exact conformal
    // frame of a bend (curvature 1/R, reference line at `shift`) a column at u
    // from the reference line lies R (e^{u/R} - 1) from it across the guide.
    static void MakeGuideIndexMap(const TSBend3DGrid& grid, double width, double centre,
                                  const std::vector<TBendComplex>& corePadded,
                                  const std::vector<TBendComplex>& claddingPadded, std::vector<TBendComplex>& map,
                                  double curvature = 0.0, double shift = 0.0);
    // The physical block of a padded field.
    static void CopyInnerBlock(const TSBend3DGrid& grid, const TBendComplex* padded, TBendComplex* inner);
    // A physical field placed into the padded grid, its edge values repeated into the PML cells.
    static void PadFieldEdges(const TSBend3DGrid& grid, const TBendComplex* inner, TBendComplex* padded);
    // A half-stored field (rows of n1Half values at y >= 0) unfolded in place
    // into rows of 2 n1Half values: [sign * mirror(half), half].
    static void UnfoldSymmetricField(int n1Half, int n2, int sign, TBendComplex* field);
    static void ApplyCarrierPhase(std::vector<TBendComplex>& field, double nRef, double lambda, double ds);

    // The step plan of a bend seen from port 1 (forwards) or port 2.
    static std::vector<TSBendStep> Plan(const TSBend3DProblem& problem, bool fromPort2);

    // Core and cladding column profiles (n along the second axis) of the
    // index file at the wavelength: the columns through the guide's axis and
    // at the window's lateral edge.
    static void BuildIndexColumns(const std::string& dex, const std::vector<double>& fileY,
                                  const std::vector<double>& fileX, bool half, double lambda,
                                  std::vector<TBendComplex>& core, std::vector<TBendComplex>& cladding);
    // The amplitude and phase rows of the planes into their files (".yz.fld", ".yz.phi", ...).
    static void WriteFieldPlanes(const TSBend3DPlanes& planes, const std::map<std::string, std::FILE*>& files);

private:
    // The device run's steps: the mode files' grid, the result files, one
    // structure-scan point (its geometry and field planes), one polarisation
    // pass over the wavelengths and one wavelength.
    struct TRun;
    struct TScanPoint;
    struct TPassFiles;
    // What reading the mode files' grid came to: usable (no fault), refused
    // (the fault) or given up without a result list (Abandoned).
    struct TGridReading {
        bool Abandoned = false;
        std::string Fault;
    };
    static TGridReading ReadModeGrid(TRun& run);
    static void OpenPassFiles(TRun& run, TEngineRunFrame& frame);
    bool RunScanPoint(TRun& run, TEngineRunFrame& frame, int s);
    static std::string PlaceGeometry(const TRun& run, TScanPoint& point);  // the fault, empty when none
    static bool PreparePlanes(const TRun& run, const std::vector<TSBendStep>& plan, TScanPoint& point);
    void RunPass(TRun& run, TScanPoint& point, TPassFiles& pass, const TEngineRunFrame& frame, int s);
    void WriteFieldHeaders(const TRun& run, const TScanPoint& point, TPassFiles& pass);
    void RunWavelength(TRun& run, TScanPoint& point, TPassFiles& pass, const std::string& dex, int w, double lambda,
                       int itemProgress);

    struct TMarch;
    void March(TMarch& march, const std::vector<TSBendStep>& plan, bool fromPort2);
};
