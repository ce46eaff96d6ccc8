#pragma once
// 2D bends: S-bends (component codes 1003001 .. 1003009) and elliptic bends
// (1004001 .. 1004008) by beam propagation in the conformal frame of the bend
// (numerical) or by a chain of transfer matrices of the fundamental mode
// (analytical), and straight guides from their slab modes.
//
// The computational operations take one wavelength and one polarisation and
// write into the caller's S-matrix (row-major, (n1 + n2)^2 entries, row = the
// launched mode, column = the receiving mode, port 1's modes first) and, in a
// field run, into the caller's field array. They serve the device run
// (Execute) and the direct calls of a circuit tool alike.

#include <complex>
#include <string>
#include <vector>

#include "host/CEngine.h"
#include "host/CEngineRunFrame.h"

class TCDeviceData;
class TCCylindricBPMSolverPar;
class TCEngParameter;

using TBendComplex = std::complex<double>;
using TBendLine = std::vector<TBendComplex>;

// The guide: end widths, indices and the straight lengths before and after.
struct TSBendGuide {
    int Id = 2;          // polarisation code: 2 X (TE), 4 Y (TM)
    int N1 = 1, N2 = 1;  // modes requested at port 1 and port 2
    double Lambda = 1.55;
    double W1 = 1, W2 = 1;
    double CoreIndex = 1.5, CladdingIndex = 1.45;
    double L1 = 0, L2 = 0;
    double Delta = 0;  // the guide's shift towards the centre of curvature in the bend
};

// An S-bend of length L and lateral offset H along the path of `PathType`
// (1 cosine, 2 sine, 3 two circular arcs, 4 elliptic arcs of shape parameter
// `Shape`; any other type is straight).
struct TSBendSPath {
    int PathType = 1;
    double L = 0, H = 0, Shape = 1.0;
};

// An elliptic bend over `Angle` degrees (90 quarter, 180 half) whose guide
// centre follows the ellipse of semi-axes A (across) and B (along the input
// direction); the arc is cut into steps of `AngleStep` degrees.
struct TSBendEllipse {
    double Angle = 90;
    double A = 0, B = 0;
    double AngleStep = 1;
    int ArcSteps = 0;
};

// The transverse line: N cells of widths `Widths` (PML cells included),
// spanning `Window` micrometres centred on the path. A device run takes the
// PML cells from the settings' PMLYMin and PMLYMax (8 each for the
// analytical model).
struct TSBendLine {
    int N = 0;
    int PmlLow = 0, PmlHigh = 0;
    double Window = 0;
    std::vector<double> Widths;
    double Dz = 0;  // step along the path
    int Nz = 0;     // steps of the whole device
};

// Settings of a numerical run and the field-run sampling. A device run fills
// the fields named as in the cylindrical BPM settings from those settings; the
// direct calls of a circuit tool from their arguments.
struct TSBendPropagation {
    bool SParameterRun = true;
    bool Reflection = false;
    int InputPort = 0, Mode = 0;  // the launched port and mode of a field run
    // Sample every StepX-th cell and every StepZ-th step: the settings'
    // OutputStepTransverse and OutputStepPropagation in a field run, 1 in an
    // S-parameter run.
    int StepX = 1, StepZ = 1;
    int RowOrder = 0;
    int PadeOrder = 1;
    double Alpha = 0.5;
    int MaxTrips = 1;         // the settings' MaxNumberOfTrips (at least 1) with reflection, else 1
    double RelTolerance = 0;  // dB: repeated trips end below PassStopRatio(dB) of the launch peak (0: none early)
    int WavelengthIndex = 0, WavelengthCount = 1;
    // Field run: (Q + 1) x (R + 2) complex values, rows of Q; accumulated.
    TBendComplex* Field = nullptr;
};

// One step of a bend plan: the guide in the step's frame and the frame.
struct TSBendStep {
    double Ds = 0;                // step length along the reference line
    double Z = 0;                 // path position at the end of the step (forwards)
    double Centre = 0;            // guide centre on the line (from the window centre)
    double Width = 0;             // guide width
    double Curvature = 0;         // 1 / R, signed: positive when +x points away from the centre
    double ReferenceShift = 0;    // position on the line at which R is measured
    bool JunctionBefore = false;  // the guide changes abruptly between the previous step and this one
};

class TCSBendEngine : public TCEngine {
    VYR_CLASS(TCSBendEngine, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // Cylindrical beam propagation of every port mode through the bend (S-matrix),
    // or of one launched mode (field run).
    void NumericalSBend(const TSBendGuide& guide, const TSBendSPath& path, const TSBendLine& line,
                        const TSBendPropagation& run, TBendComplex* s);
    void NumericalEllipse(const TSBendGuide& guide, const TSBendEllipse& ellipse, const TSBendLine& line,
                          const TSBendPropagation& run, TBendComplex* s);

    // Fundamental-mode S-entries by transfer matrices: straight sections, mode
    // junctions and the bend-mode index integrated along the path.
    void AnalyticalSBend(const TSBendGuide& guide, const TSBendSPath& path, const TSBendLine& line, TBendComplex* s);
    void AnalyticalEllipse(const TSBendGuide& guide, const TSBendEllipse& ellipse, const TSBendLine& line,
                           TBendComplex* s);

    // A straight guide of width W and the given length: its slab modes pass
    // with their own phase, nothing is reflected.
    static void StraightWaveguide(int id, int n1, double lambda, int n2, double width, double coreIndex,
                                  double claddingIndex, double length, TBendComplex* s);

    // The length (um) of the path a bend marches along, straights L1 and L2
    // included: an S-bend's length L, or the quarter (component codes up to
    // 1004004) or half elliptic arc of semi-axes H / k - Delta and L - Delta
    // (k 1 or 2) by Ramanujan's approximation. NaN for semi-axes that are not
    // positive.
    static double PathLength(bool ellipse, std::int32_t code, double L, double H, double L1, double L2, double delta);
    // Refuses, before anything is written, a step that cuts the path of the
    // device's bend into more steps than a run can count, or into so many
    // that its step plans do not fit in memory: "PropogationStep" (um) times
    // `factor` (5 for the analytical model). The 2D and 3D bends.
    static bool PathStepsPass(TCEngine& engine, TCDeviceData& device, double propagationStep, double factor);

    // The steps of a bend (forwards, port 1 to port 2).
    static std::vector<TSBendStep> SBendPlan(const TSBendGuide& guide, const TSBendSPath& path, double dz);
    static std::vector<TSBendStep> EllipsePlan(const TSBendGuide& guide, const TSBendEllipse& ellipse, double dz);

    // n^2 on the line of a guide of width W centred at `centre` (from the window centre).
    static void StraightIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                     double claddingIndex, TBendLine& eps);
    // The same guide bent with curvature 1/R (signed), the frame's factor
    // e^{2(x - shift)/R} applied: the profile of the conformal frame.
    static void ConformalIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                      double claddingIndex, double curvature, double shift, TBendLine& eps);
    // n^2 of the bent guide on the frame's cells without the factor: each cell
    // takes the index at its distance R (e^{(x - shift)/R} - 1) from the
    // reference line (the TM flux weight of the frame).
    static void FrameIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                  double claddingIndex, double curvature, double shift, TBendLine& eps);

private:
    struct TRunContext;
    // The device run's steps: the line and the propagation settings, the result
    // files, one structure-scan point (its geometry, the field array and, in a
    // field run, the axes) and the polarisations of one wavelength.
    static void SetUpRun(TRunContext& context, bool sParameterRun);
    static void OpenFiles(TRunContext& context, TEngineRunFrame& frame);
    bool RunScanPoint(TRunContext& context, TEngineRunFrame& frame, const TWavelengthSweep& sweep, int i);
    static std::string PlaceGeometry(TRunContext& context);  // the fault, empty when none
    static bool AllocateField(TRunContext& context);
    void WriteFieldAxes(TRunContext& context);
    void RunPolarisations(TRunContext& context, TEngineRunFrame& frame);
    void SolveOne(TRunContext& context, int id);
    void WriteFieldRows(TRunContext& context, std::FILE* amplitude, std::FILE* phase) const;
    void Numerical(const TSBendGuide& guide, const std::vector<TSBendStep>& forwardPlan,
                   const std::vector<TSBendStep>& backwardPlan, bool mirrored, const TSBendLine& line,
                   const TSBendPropagation& run, TBendComplex* s);
    void Propagate(const std::vector<TSBendStep>& plan, const TSBendGuide& guide, const TSBendLine& line,
                   const TSBendPropagation& run, bool fromPort2, bool mirrored, double nref, TBendLine& forward1,
                   TBendLine& forward2, TBendLine& backward1, TBendLine& backward2);
};
