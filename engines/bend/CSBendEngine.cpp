// TCSBendEngine: the device run of the 2D bends (S-parameter and field files
// per structure-scan point, wavelength and polarisation).

#include "engines/bend/CSBendEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CPortData.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/BendUtils.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "platform/MessageBox.h"

namespace {

// Runs a 2D bend device and writes its S-matrix lines or its field amplitude and phase. Execute
// checks the inputs, fills one TRunContext through SetUpRun and OpenFiles, and hands each scan
// point to RunScanPoint. There PlaceGeometry fixes the step count and step length, AllocateField
// sizes the field from them, and WriteFieldAxes heads the field files; that order matters, since
// each step reads what the one before stored in the context. For each wavelength RunPolarisations
// then refreshes the indices, has SolveOne pick a solver and writes the result.
TCEngine* MakeSBendEngine() { return new TCSBendEngine; }
// The constant exists for its initializer: registering the factory happens while static objects
// are set up, before any run can ask for this engine kind.
const bool registered = TCEMUtil::RegisterEngineKind(ekSBend, &MakeSBendEngine);

// Feeds the arc length in PathLength, whose quotient by the step is truncated to a step count;
// more digits could therefore shift a borderline count by one.
constexpr double kEllipsePi = 3.14159265;
// Lengths and differences up to this size count as zero, both when deciding that an S-bend is
// straight and when deciding that a lead section gets steps.
constexpr double kSmall = 0.0001;

// Wider than the path types that run: codes ending in 5 to 9 pass here so that DeviceFault can
// refuse them with the more precise path type message.
bool IsSBend(std::int32_t code) { return code >= 1003001 && code <= 1003009; }
bool IsEllipse(std::int32_t code) { return code >= 1004001 && code <= 1004008; }

TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

// A missing port or a negative count gives 0, so the S-matrix size built from the two counts
// cannot become negative.
int ModeCount(TCDeviceData& device, int i)
{
    const TCPortData* port = device.GetPort(i);
    return port != nullptr ? std::max(0, static_cast<int>(port->ModeCount)) : 0;
}

// One result file of a polarisation: amplitude (or S-matrix) and, in a field run, phase.
struct TBendFiles {
    bool Y = false;
    std::FILE* MainFile = nullptr;
    // Stays null in an S-parameter run, where the polarisation has a single file.
    std::FILE* PhaseFile = nullptr;
};

}  // namespace

// Everything one run needs between its steps.
struct TCSBendEngine::TRunContext {
    // Borrowed, like Settings: the context lives on Execute's stack and frees neither.
    TCDeviceData* Device = nullptr;
    const TCCylindricBPMSolverPar* Settings = nullptr;
    std::int32_t Code = 0;  // the component code
    bool Ellipse = false;
    bool Straight = false;
    TSBendGuide Guide;
    TSBendSPath Path;
    TSBendEllipse Arc;
    TSBendLine Line;
    TSBendPropagation Run;
    int RowOrder = 0;
    double Dx = 0;          // cell width of the inner window
    double DzAskedFor = 0;  // the step asked for, before it is fitted to the path
    // Sampled field size: Q columns across the inner window by R rows along the path, both set by
    // AllocateField.
    int Q = 0, R = 0;
    // Square matrix with N1 + N2 rows, one per mode of both ports, stored in one run of values.
    std::vector<TBendComplex> S;
    std::vector<TBendFiles> Files;  // X before Y
    // Owns the storage that Run.Field points into, so resizing it anywhere means setting that
    // pointer again.
    std::vector<TBendComplex> Field;
};

namespace {

// Refuses settings the run cannot work with; the message names the first fault.
std::string SettingsFault(const TCCylindricBPMSolverPar& settings)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative steps.
    if (!(settings.PropagationStep > 0)) return "Bend data check: the propagation step must be positive";
    if (settings.NumberOfMesh < 1) return "Bend data check: the number of mesh cells must be at least 1";
    if (!(settings.ComputationWindow > 0)) return "Bend data check: the computation window must be positive";
    // The output steps matter in a field run alone; SetUpRun replaces them by 1 in an S-parameter
    // run, so bad values are let through there.
    if (settings.SParameterRun == 0 && (settings.OutputStepTransverse < 1 || settings.OutputStepPropagation < 1))
        return "Bend data check: the output steps must be at least 1";
    if (settings.PMLYMin < 0 || settings.PMLYMax < 0) return "Bend data check: PML cell counts must not be negative";
    return {};
}

}  // namespace

namespace {

// Refuses a device the run cannot compute: no settings, layout or wavelength,
// a component that is no bend, or settings the run cannot work with. The text
// names the first fault.
std::string DeviceFault(TCDeviceData& device, const TCCylindricBPMSolverPar* settings)
{
    // Must come first: the checks below dereference the layout and the settings, and Execute
    // relies on both being present once this function returns an empty text.
    if (settings == nullptr || !device.TopView || Parameter(device, 0) == nullptr)
        return "Bend data check: the device has no cylindrical BPM settings or no wavelength";
    const std::int32_t code = device.TopView->ComponentCode;
    if (!IsSBend(code) && !IsEllipse(code))
        return "Bend data check: component code " + std::to_string(code) + " is no S-bend or elliptic bend";
    if (IsSBend(code) && (code % 100 < 1 || code % 100 > 4))
        return "Bend data check: unknown S-bend path type " + std::to_string(code % 100);
    return SettingsFault(*settings);
}

}  // namespace

double TCSBendEngine::PathLength(bool ellipse, std::int32_t code, double L, double H, double L1, double L2,
                                 double delta)
{
    // An S-bend is measured along its axis, so the sideways offset H does not count: L = 10 with
    // leads of 1 and 1 gives 12 for any H.
    if (!ellipse) return L + L1 + L2;
    // Codes up to 1004004 are quarter ellipses (k = 1, 90 degrees), the rest half ellipses (k = 2,
    // 180 degrees), where H spans two semi-axes.
    const int k = code <= 1004004 ? 1 : 2;
    const double a = H / k - delta, b = L - delta;
    // NaN marks an ellipse that cannot be laid out. Callers have to test for it before turning the
    // length into a step count.
    if (!(a > 0) || !(b > 0)) return std::numeric_limits<double>::quiet_NaN();
    // Approximates the full perimeter as pi * (1.5 * (a + b) - sqrt(a * b)) and takes the swept
    // share. For a = b = 10 and k = 1 this is 20 * pi / 4 = 15.708, the exact quarter circle.
    const double arc = (1.5 * (a + b) - std::sqrt(a * b)) * kEllipsePi * (90.0 * k) / 360.0;
    return arc + L1 + L2;
}

bool TCSBendEngine::PathStepsPass(TCEngine& engine, TCDeviceData& device, double propagationStep, double factor)
{
    // The factor is the caller's stretch of the step. The check counts steps of this real length,
    // while its messages quote the setting the user typed.
    const double step = propagationStep * factor;
    const TCTopViewData& view = *device.TopView;
    const auto var = [&view](const char* name) { return static_cast<double>(view.GetVarValue(name, 0)); };
    const double length = PathLength(IsEllipse(view.ComponentCode), view.ComponentCode, var("L"), var("H"), var("L1"),
                                     var("L2"), var("Delta"));
    // A path that cannot be laid out is refused with the geometry's own
    // message when the run places it.
    if (!(length > 0)) return true;
    TCEngineInputCheck check(engine, &device);
    check.PathSteps("PropogationStep", propagationStep, step, length);
    // Per step: a plan entry for each direction and a reflection store.
    const double steps = length / step;
    check.Memory("the bend's path in " + TCEngineInputCheck::Number(std::ceil(steps)) + " steps of PropogationStep " +
                     TCEngineInputCheck::Number(propagationStep) + " um",
                 steps * double(2 * sizeof(TSBendStep) + sizeof(TBendLine)));
    return check.Passed();
}

std::optional<TResultFileList> TCSBendEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TCCylindricBPMSolverPar*>(device->GetSolverPar(0));
    // Without settings or a layout these checks are skipped, and DeviceFault refuses the device
    // once the frame can report it. The factor 5 has to match the one SetUpRun applies to
    // DzAskedFor, or the check would judge a different number of steps than the run takes.
    if (settings != nullptr && device->TopView &&
        (!BendInputsPass(*this, *device, *settings, false) ||
         !PathStepsPass(*this, *device, settings->PropagationStep, settings->Analytical != 0 ? 5.0 : 1.0)))
        return TResultFileList{};
    const bool sParameterRun = settings == nullptr || settings->SParameterRun != 0;
    TEngineRunFrame frame(*this, *device);
    if (!frame.PrepareResults(sParameterRun)) return std::nullopt;
    // Comes after PrepareResults, because the refusal is reported and finished through the frame.
    if (const std::string fault = DeviceFault(*device, settings); !fault.empty()) {
        frame.Refuse(fault);
        return frame.Finish();
    }

    TRunContext context;
    context.Device = device;
    context.Settings = settings;
    context.Code = device->TopView->ComponentCode;
    context.Ellipse = IsEllipse(context.Code);
    if (sParameterRun) DynamicShow = false;
    // Has to precede OpenFiles, which reads the run kind from context.Run to choose the file
    // types.
    SetUpRun(context, sParameterRun);
    OpenFiles(context, frame);

    try {
        const TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::IndexTimesStep, sParameterRun);
        TSBendGuide& guide = context.Guide;
        guide.N1 = ModeCount(*device, 0);
        guide.N2 = ModeCount(*device, 1);
        const int size = guide.N1 + guide.N2;
        // Sized once for the whole sweep, since the mode counts come from the ports and stay fixed
        // across scan points.
        context.S.assign(static_cast<std::size_t>(size) * size, 0.0);
        frame.ForEachScanPoint([&](int i) { return RunScanPoint(context, frame, sweep, i); });
        if (!DynamicShow) {
            SendProgress(100);
            SendItemProgress(100);
        }
    } catch (const std::exception& error) {
        // Exceptions thrown by the sweep end here as a failed run; a failed field allocation does
        // not reach this point, as AllocateField catches it itself.
        const std::string text =
            "There are some errors during 2D-Cylindrical BPM simulation. (" + std::string(error.what()) + ")";
        return frame.Fail(text, true);
    }
    return frame.Finish();
}

void TCSBendEngine::SetUpRun(TRunContext& context, bool sParameterRun)
{
    const TCCylindricBPMSolverPar& settings = *context.Settings;
    // The transverse line: the inner window and the PML on both sides.
    TSBendLine& line = context.Line;
    // The analytical model's line has 8 PML cells each side, and steps 5
    // times the propagation step.
    const bool analytical = settings.Analytical != 0;
    line.PmlLow = analytical ? 8 : settings.PMLYMin;
    line.PmlHigh = analytical ? 8 : settings.PMLYMax;
    line.N = line.PmlLow + line.PmlHigh + settings.NumberOfMesh;
    // The window setting covers the inner cells alone. With 100 cells over 5 and 10 PML cells on
    // each side, Dx is 0.05, N is 120 and line.Window becomes 6.
    context.Dx = settings.ComputationWindow / settings.NumberOfMesh;
    line.Widths.assign(static_cast<std::size_t>(line.N), context.Dx);
    line.Window = line.N * context.Dx;
    context.DzAskedFor = settings.PropagationStep * (analytical ? 5.0 : 1.0);

    TSBendPropagation& run = context.Run;
    run.SParameterRun = sParameterRun;
    run.Reflection = settings.Reflection != 0;
    run.InputPort = settings.InputPort;
    run.Mode = settings.Mode;
    run.StepX = sParameterRun ? 1 : settings.OutputStepTransverse;
    run.StepZ = sParameterRun ? 1 : settings.OutputStepPropagation;
    run.PadeOrder = settings.PadeOrder;
    run.Alpha = settings.Alpha;
    // Without reflection a single pass is made; with it, a limit of zero or less is raised to one
    // so that the solver still runs.
    run.MaxTrips = run.Reflection ? std::max(1, static_cast<int>(settings.MaxNumberOfTrips)) : 1;
    run.RelTolerance = settings.RelTolerance;
}

void TCSBendEngine::OpenFiles(TRunContext& context, TEngineRunFrame& frame)
{
    // Files of the polarisations asked for, X before Y.
    const bool sParameterRun = context.Run.SParameterRun;
    const int polarization = context.Settings->Polarization;
    for (const bool y : {false, true}) {
        // Setting 0 keeps X alone, 1 keeps Y alone, and other values keep both.
        if ((polarization == 0 && y) || (polarization == 1 && !y)) continue;
        TBendFiles f;
        f.Y = y;
        const std::string stem = frame.Base() + (y ? ".ey" : ".ex");
        if (sParameterRun) {
            f.MainFile = frame.OpenSParameters(stem + ".spm");
        } else {
            f.MainFile = frame.Open(stem + ".fld", true);
            f.PhaseFile = frame.Open(stem + ".phi", true);
        }
        context.Files.push_back(f);
    }
}

bool TCSBendEngine::RunScanPoint(TRunContext& context, TEngineRunFrame& frame, const TWavelengthSweep& sweep, int i)
{
    const bool sParameterRun = context.Run.SParameterRun;
    TCTopViewData& view = *context.Device->TopView;
    if (frame.Scanned() != nullptr) {
        // The frame has set the scan value.
        view.IndexCacheStale = 1;
        const int scanPoints = frame.ScanPoints();
        SendTaskCaption(scanPoints == 1 ? "S Parameter (Simulation)"
                                        : "S Parameter (Scan" + std::to_string(i + 1) + ")");
    } else {
        SendTaskCaption(sParameterRun ? "S Parameter (Simulation)" : "Field");
    }
    if (const std::string fault = PlaceGeometry(context); !fault.empty()) {
        frame.Refuse(fault);
        return false;
    }
    if (!AllocateField(context)) {
        // Without its field array the run cannot go on: its files are
        // incomplete, so they go as a cancelled run's and no result is reported.
        Cancel = true;
        return false;
    }
    // The axes go into the files ahead of the rows of this scan point, and need Q and R from
    // AllocateField as well as the fitted step from PlaceGeometry.
    if (!sParameterRun) WriteFieldAxes(context);

    std::fill(context.S.begin(), context.S.end(), 0.0);
    frame.ForEachWavelength(sweep, [&](int w, double lambda) {
        context.Guide.Lambda = lambda;
        context.Run.WavelengthIndex = w;
        context.Run.WavelengthCount = sweep.Points;
        RunPolarisations(context, frame);
        return true;
    });
    return true;
}

std::string TCSBendEngine::PlaceGeometry(TRunContext& context)
{
    // Geometry of this scan point.
    TCTopViewData& view = *context.Device->TopView;
    const auto var = [&view](const char* name) { return static_cast<double>(view.GetVarValue(name, 0)); };
    TSBendGuide& guide = context.Guide;
    TSBendLine& line = context.Line;
    guide.W1 = var("W1");
    guide.W2 = var("W2");
    guide.L1 = var("L1");
    guide.L2 = var("L2");
    guide.Delta = var("Delta");
    const double H = var("H"), L = var("L");
    if (!(guide.W1 > 0) || !(guide.W2 > 0) || !(L > 0))
        return "Bend data check: the widths W1, W2 and the length L must be positive";
    double dz = context.DzAskedFor;
    if (!context.Ellipse) {
        // The last two digits of the code are the path type; DeviceFault has already limited them
        // to 1 to 4.
        context.Path.PathType = context.Code % 100;
        context.Path.L = L;
        context.Path.H = H;
        context.Path.Shape = 1.0;
        const double total = PathLength(false, context.Code, L, H, guide.L1, guide.L2, guide.Delta);
        // The count is truncated and the step then stretched so that whole steps end exactly at
        // the path's end: a length of 10 with a step of 0.3 gives 33 steps of 0.30303. A path
        // shorter than one step gets a single step of its own length.
        line.Nz = std::max(1, static_cast<int>(total / dz));
        dz = total / line.Nz;
        context.RowOrder = var("Dir") > 0.0001 ? 1 : 0;
        // Offset, shift and width difference must all be negligible; SolveOne then uses the
        // straight waveguide model in place of a bend solver.
        context.Straight =
            !(std::fabs(H) > kSmall || std::fabs(guide.Delta) > kSmall || std::fabs(guide.W1 - guide.W2) > kSmall);
    } else {
        const int k = context.Code <= 1004004 ? 1 : 2;
        TSBendEllipse& arc = context.Arc;
        arc.Angle = 90.0 * k;
        // The guide centre's ellipse: the shift is taken off once, here.
        arc.A = H / k - guide.Delta;
        arc.B = L - guide.Delta;
        // Must stay ahead of the step count below: PathLength returns NaN for such axes, and
        // converting NaN to int is undefined.
        if (!(arc.A > 0) || !(arc.B > 0))
            return "Bend data check: the semi-axes H/k - Delta and L - Delta must be positive";
        line.Nz = static_cast<int>(PathLength(true, context.Code, L, H, guide.L1, guide.L2, guide.Delta) / dz);
        // A lead longer than kSmall gets at least one step, however short it is, and a shorter one
        // gets none.
        const auto straightSteps = [dz](double l) {
            return l > kSmall ? std::max(1, static_cast<int>(std::lround(l / dz))) : 0;
        };
        // The arc takes the steps the leads leave over. With a = b = 10, leads of 2 and a step of
        // 0.1, the length 19.708 gives 197 steps: 20 for each lead and 157 for the arc, each
        // turning 90 / 157 = 0.573 degrees. Here dz stays as asked for and the angle step is
        // fitted instead.
        arc.ArcSteps = std::max(1, line.Nz - straightSteps(guide.L1) - straightSteps(guide.L2));
        arc.AngleStep = arc.Angle / arc.ArcSteps;
        // Summed again because the minimum of one arc step can push the total above the first
        // count.
        line.Nz = arc.ArcSteps + straightSteps(guide.L1) + straightSteps(guide.L2);
        context.RowOrder = context.Code % 100 == 4 ? 1 : 0;
        context.Straight = false;
    }
    line.Dz = dz;
    context.Run.RowOrder = context.RowOrder;
    return {};
}

bool TCSBendEngine::AllocateField(TRunContext& context)
{
    // Field sampling: Q columns of the inner window, R rows along the path.
    const bool sParameterRun = context.Run.SParameterRun;
    const int stepX = std::max(1, context.Run.StepX), stepZ = std::max(1, context.Run.StepZ);
    // Rounded up so that a partial last group still gives a column: 100 cells sampled every 3 give
    // 34 columns, the last at cell 99.
    context.Q = sParameterRun ? 1 : (context.Settings->NumberOfMesh + stepX - 1) / stepX;
    // One row for the start plus one per started group of steps. Ten steps sampled every 4 give 3
    // + 1 = 4 rows, at boundaries 0, 4, 8 and 10.
    context.R = sParameterRun ? 1 : (context.Line.Nz + stepZ - 1) / stepZ + 1;
    const std::size_t fieldSize = static_cast<std::size_t>(context.Q + 1) * (context.R + 2);
    try {
        context.Field.assign(fieldSize, 0.0);
    } catch (const std::bad_alloc& error) {
        plat::ShowMessage("VYRAlloc failed: Can't alloc " + std::to_string(fieldSize * 16 / 1024) + "KB, " +
                          error.what());
        return false;
    }
    // Taken after the assign, which may move the storage. The later fills keep the size, so the
    // pointer stays valid for the whole scan point.
    context.Run.Field = context.Field.data();
    return true;
}

void TCSBendEngine::WriteFieldAxes(TRunContext& context)
{
    // Axes: path position of every sampled row, centre of every sampled cell.
    const int stepX = std::max(1, context.Run.StepX), stepZ = std::max(1, context.Run.StepZ);
    const double dz = context.Line.Dz;
    // Laid out with the same step as the run, so that the axis values match the positions of the
    // field rows.
    const std::vector<TSBendStep> plan =
        context.Ellipse ? EllipsePlan(context.Guide, context.Arc, dz) : SBendPlan(context.Guide, context.Path, dz);
    std::vector<double> zAxis(static_cast<std::size_t>(context.R)), xAxis(static_cast<std::size_t>(context.Q));
    for (int r = 0; r < context.R; ++r) {
        // Boundary b is the end of plan entry b - 1, and boundary 0 is the start of the path. The
        // clamp puts the last row at the path's end when the sampling step does not divide the
        // step count.
        const int boundary = std::min(r * stepZ, static_cast<int>(plan.size()));
        zAxis[r] = boundary == 0 ? 0.0 : plan[boundary - 1].Z;
    }
    // Positions count from the edge of the inner window, leaving out the PML: with cells of 0.05
    // sampled every 3, column 1 lies at 3.5 * 0.05 = 0.175.
    for (int u = 0; u < context.Q; ++u) xAxis[u] = (u * stepX + 0.5) * context.Dx;
    const TSResultHeaderData header = ResultHeaderOfDevice(*context.Device);
    for (TBendFiles& f : context.Files)
        for (std::FILE* file : {f.MainFile, f.PhaseFile}) {
            // R rows of Q values: the row count is the header's first count.
            Write2DFieldHeader(file, &header, context.Q, context.R);
            WriteValueLines(file, zAxis.data(), context.R);
            WriteValueLines(file, xAxis.data(), context.Q);
        }
    if (DynamicShow) {
        SendDynamicShowStart();
        SendDynamicShowSize(context.Q, context.R, true);
        SendDynamicShowAxis(context.R, zAxis.data(), false);
        SendDynamicShowAxis(context.Q, xAxis.data(), true);
        SendDynamicShowRange(&xAxis.front(), &xAxis.back(), true);
        SendDynamicShowRange(&zAxis.front(), &zAxis.back(), false);
    }
}

void TCSBendEngine::RunPolarisations(TRunContext& context, TEngineRunFrame& frame)
{
    const bool sParameterRun = context.Run.SParameterRun;
    TCTopViewData& view = *context.Device->TopView;
    TSBendGuide& guide = context.Guide;
    const int size = guide.N1 + guide.N2;
    for (TBendFiles& f : context.Files) {
        if (Cancel) break;
        if (!sParameterRun) SendTaskCaption(f.Y ? "Y Pol. Field" : "X Pol. Field");
        // One buffer serves the polarisations in turn, so what the previous solve left must be
        // cleared before the next one.
        std::fill(context.Field.begin(), context.Field.end(), 0.0);
        // The polarisation and the stale mark must be set before the two index reads below, or
        // these could return the other polarisation's values.
        view.Polarization = f.Y ? 1 : 0;
        view.IndexCacheStale = 1;
        guide.CoreIndex = view.GetWGRefrectiveIndex();
        guide.CladdingIndex = view.GetSubRefrectiveIndex();
        // Also catches NaN indices. The break skips the remaining polarisations at this
        // wavelength, and nothing is written for the refused one.
        if (!(guide.CladdingIndex > 0) || !(guide.CoreIndex > guide.CladdingIndex)) {
            frame.Refuse("Bend data check: the core index must exceed the cladding index");
            break;
        }
        SolveOne(context, f.Y ? 4 : 2);
        // Checked again because a cancel can arrive during the solve, and an unfinished result
        // must not be written as a complete one.
        if (Cancel) break;
        if (sParameterRun)
            WriteComplexMatrixLine(f.MainFile, context.S.data(), guide.Lambda, size, size);
        else
            WriteFieldRows(context, f.MainFile, f.PhaseFile);
    }
}

void TCSBendEngine::SolveOne(TRunContext& context, int id)
{
    context.Guide.Id = id;
    TBendComplex* s = context.S.data();
    const TSBendGuide& guide = context.Guide;
    const bool analytical = context.Settings->Analytical != 0;
    // Tested before the analytical flag, so a straight S-bend takes this way under both models.
    // Ellipses are excluded, as PlaceGeometry never marks them straight.
    if (!context.Ellipse && context.Straight) {
        StraightWaveguide(id, guide.N1, guide.Lambda, guide.N2, guide.W1, guide.CoreIndex, guide.CladdingIndex,
                          context.Path.L + guide.L1 + guide.L2, s);
        return;
    }
    if (analytical) {
        if (context.Ellipse)
            AnalyticalEllipse(guide, context.Arc, context.Line, s);
        else
            AnalyticalSBend(guide, context.Path, context.Line, s);
        // Keeps the division below valid. Progress counts finished wavelengths: the third of four,
        // index 2, reports (200 + 100) / 4 = 75.
        const int points = std::max(1, context.Run.WavelengthCount);
        SendProgress((context.Run.WavelengthIndex * 100 + 100) / points);
        SendItemProgress(50);
        return;
    }
    if (context.Ellipse)
        NumericalEllipse(guide, context.Arc, context.Line, context.Run, s);
    else
        NumericalSBend(guide, context.Path, context.Line, context.Run, s);
}

void TCSBendEngine::WriteFieldRows(TRunContext& context, std::FILE* amplitude, std::FILE* phase) const
{
    const int Q = context.Q, R = context.R;
    // S-bends list x ascending when the row-order flag is set, elliptic bends descending.
    const bool ascending = context.Ellipse ? context.RowOrder == 0 : context.RowOrder == 1;
    std::vector<double> a(static_cast<std::size_t>(Q)), p(a.size());
    for (int r = 0; r < R; ++r) {
        for (int q = 0; q < Q; ++q) {
            // Rows lie one after another, Q values each, so with Q = 100 the value at row 2,
            // column 5 is element 205. The spare room from AllocateField lies behind the last row.
            const TBendComplex v = context.Field[static_cast<std::size_t>(r) * Q + q];
            // Descending order mirrors the row: with Q = 100, column 0 lands at position 99.
            // Amplitude and phase share the position, so the two files stay aligned.
            const int position = ascending ? q : Q - 1 - q;
            a[position] = std::abs(v);
            p[position] = ComplexPhase(v);
        }
        WriteValueLines(amplitude, a.data(), Q);
        WriteValueLines(phase, p.data(), Q);
    }
}
