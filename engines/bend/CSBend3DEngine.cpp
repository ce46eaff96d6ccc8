// TCSBend3DEngine: the device run of the 3D bends (S-parameter or field-plane
// files per structure-scan point, polarisation and wavelength) on the
// cross-section grid of the waveguide engine's mode files.

#include "engines/bend/CSBend3DEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CPortData.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/WaveGuideFingerprint.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeSBend3DEngine() { return new TCSBend3DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekSBend3D, &MakeSBend3DEngine);

constexpr double kSmall = 0.0001;
// Largest mode count a port may ask for and largest output-plane count of a kind.
constexpr int kMaxModes = 64;
constexpr int kMaxPlanes = 1000;

const char* const kErrorText = "There are some errors during 3D-Cylindrical BPM simulation. (";

bool IsSBend(std::int32_t code) { return code >= 1003001 && code <= 1003009; }

TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

std::vector<double> Differences(const std::vector<double>& nodes)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < nodes.size(); ++i) d.push_back(nodes[i] - nodes[i - 1]);
    return d;
}

// The polarisations solved (0 X, 1 Y, 2 both): the settings' Polarization,
// clamped to those codes.
int SolvedPolarisation(const TCCylindricBPMSolverPar& s) { return std::clamp<int>(s.Polarization, 0, 2); }
// The iterative solver's iteration limit: the settings' MaximumIterations,
// 250 in place of a limit below 50.
int SolverIterations(const TCCylindricBPMSolverPar& s) { return s.MaximumIterations < 50 ? 250 : s.MaximumIterations; }

// The checks of the run's inputs, before anything is allocated; the text
// names the first fault.
std::string SettingsFault(const TCCylindricBPMSolverPar& s, int modes1, int modes2)
{
    if (modes1 < 0 || modes2 < 0 || modes1 > kMaxModes || modes2 > kMaxModes)
        return "3D bend data check: each port's mode count must lie between 0 and " + std::to_string(kMaxModes);
    if (modes1 + modes2 < 1) return "3D bend data check: the ports have no modes";
    if (!(s.PropagationStep > 0)) return "3D bend data check: the propagation step must be positive";
    for (const int pml : {s.PMLXMin, s.PMLXMax, s.PMLYMin, s.PMLYMax})
        if (pml < 0 || pml > 10000) return "3D bend data check: PML cell counts must lie between 0 and 10000";
    if (s.SParameterRun == 0 && (s.OutputStepTransverse < 1 || s.OutputStepPropagation < 1 || s.OutputStepSecond < 1))
        return "3D bend data check: the output steps must be at least 1";
    return {};
}

}  // namespace

void TCSBend3DEngine::BuildIndexColumns(const std::string& dex, const std::vector<double>& fileY,
                                        const std::vector<double>& fileX, bool half, double lambda,
                                        std::vector<TBendComplex>& core, std::vector<TBendComplex>& cladding)
{
    const int n2 = static_cast<int>(fileX.size()) - 1, n1 = static_cast<int>(fileY.size()) - 1;
    core.assign(static_cast<std::size_t>(std::max(n2, 0)), TBendComplex(1.0));
    cladding = core;
    if (n1 < 1 || n2 < 1) return;
    // The columns through the guide's axis (the mirror face of a half window,
    // else the middle) and at the window's lateral edge, at the cell centres.
    TCDvector x(n2 + 1), y(3);
    for (int j = 0; j < n2; ++j) x.Set(j, 0.5 * (fileX[j] + fileX[j + 1]));
    x.Set(n2, fileX.back() + 1);
    y.Set(0, half ? 0.5 * (fileY[0] + fileY[1]) : 0.5 * (fileY.front() + fileY.back()));
    y.Set(1, 0.5 * (fileY[n1 - 1] + fileY[n1]));
    y.Set(2, fileY.back() + 1);
    TOwned<TCDCmatrix> m = TCDeviceData::GetIndexMeshValueFromFile(&x, &y, lambda, dex);
    if (!m) throw std::runtime_error("the index file " + dex + " cannot be read");
    for (int j = 0; j < n2; ++j) {
        core[j] = m->Get(j, 0);
        cladding[j] = m->Get(j, 1);
    }
}

void TCSBend3DEngine::WriteFieldPlanes(const TSBend3DPlanes& planes, const std::map<std::string, std::FILE*>& files)
{
    const int C = planes.Components;
    const struct {
        const char* Kind;
        const std::vector<double>* Amp;
        const std::vector<double>* Phase;
        std::size_t Planes;
        int Samples, Values;
    } kinds[3] = {{".yz", &planes.AmpYZ, &planes.PhaseYZ, planes.YZ.size(), planes.CountZ, planes.Count1},
                  {".xz", &planes.AmpXZ, &planes.PhaseXZ, planes.XZ.size(), planes.CountZ, planes.Count2},
                  {".xy", &planes.AmpXY, &planes.PhaseXY, planes.XY.size(), planes.Count1, planes.Count2}};
    for (const auto& k : kinds)
        for (const bool phase : {false, true}) {
            const auto found = files.find(std::string(k.Kind) + (phase ? ".phi" : ".fld"));
            if (found == files.end()) continue;
            const std::vector<double>& values = phase ? *k.Phase : *k.Amp;
            for (std::size_t p = 0; p < k.Planes; ++p)
                for (int s = 0; s < k.Samples; ++s) {
                    const auto row = [&](int c) {
                        return values.data() + ((p * k.Samples + s) * C + c) * static_cast<std::size_t>(k.Values);
                    };
                    if (C == 6)
                        WriteSixValueRows(found->second, row(0), row(1), row(2), row(3), row(4), row(5), k.Values);
                    else
                        WriteValueLines(found->second, row(0), k.Values);
                }
        }
}

namespace {

// The checks of the device before the mode files are read; the text names
// the first fault.
std::string DeviceFault(TCDeviceData& device, const TCCylindricBPMSolverPar* settings, bool sParameterRun)
{
    if (settings == nullptr || !device.TopView || Parameter(device, 0) == nullptr)
        return "3D bend data check: the device has no cylindrical BPM settings or no wavelength";
    const TCPortData* port1 = device.GetPort(0);
    const TCPortData* port2 = device.GetPort(1);
    if (port1 == nullptr || port2 == nullptr) return "3D bend data check: a bend needs the ports 1 and 2";
    if (const std::string fault = SettingsFault(*settings, port1->ModeCount, port2->ModeCount); !fault.empty())
        return fault;
    for (const int count : {device.GetYZPlaneCount(), device.GetXZPlaneCount(), device.GetXYPlaneCount()})
        if (!sParameterRun && (count < 0 || count > kMaxPlanes))
            return "3D bend data check: at most " + std::to_string(kMaxPlanes) + " output planes of a kind";
    return {};
}

}  // namespace

// One polarisation's result files.
struct TCSBend3DEngine::TPassFiles {
    bool Y = false;
    std::FILE* S = nullptr;                   // .spm
    std::FILE* Cross = nullptr;               // .ex.y.spm / .ey.x.spm; none without the other polarisation's modes
    std::map<std::string, std::FILE*> Field;  // ".yz.fld", ".yz.phi", ...
};

// Everything one run needs between its steps.
struct TCSBend3DEngine::TRun {
    TCDeviceData* Device = nullptr;
    const TCCylindricBPMSolverPar* Settings = nullptr;
    bool SParameterRun = true;
    const TCPortData* Port1 = nullptr;
    const TCPortData* Port2 = nullptr;
    int Modes1 = 0, Modes2 = 0;
    bool TwoComponent = false;
    std::string ModeBase;  // the waveguide's mode files: <folder>/1
    std::string ModeKind;  // ".f" two-component files, ".s" else
    std::vector<double> FileY, FileX;
    std::vector<double> WidthSamples;
    TSBend3DModeFiles Files;
    TSBend3DGrid Grid;
    int PlaneCounts[3] = {0, 0, 0};  // YZ, XZ, XY
    std::vector<TPassFiles> Passes;  // X before Y
    TWavelengthSweep Sweep;
    std::vector<TBendComplex> CoS, CrossS;
};

// One structure-scan point: the problem of its geometry and, in a field run,
// the planes and their axes.
struct TCSBend3DEngine::TScanPoint {
    TSBend3DProblem Problem;
    double L = 0;           // the S-bend's length
    bool Straight = false;  // an S-bend without offset, shift or taper
    TSBend3DPlanes Planes;
    std::vector<double> ZAxis, YAxis, XAxis;
};

std::optional<TResultFileList> TCSBend3DEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TCCylindricBPMSolverPar*>(device->GetSolverPar(0));
    if (settings != nullptr && device->TopView &&
        (!BendInputsPass(*this, *device, *settings, true) ||
         !TCSBendEngine::PathStepsPass(*this, *device, settings->PropagationStep,
                                       settings->Analytical == 1 ? 5.0 : 1.0)))
        return TResultFileList{};
    const bool sParameterRun = settings == nullptr || settings->SParameterRun != 0;
    if (device->WaveGuideFieldFilesExist() == -1) {
        TCEngineInputCheck(*this, device).Refuse("the device has no waveguide mode files");
        return std::nullopt;
    }
    TEngineRunFrame frame(*this, *device);
    if (!frame.PrepareResults(sParameterRun)) return std::nullopt;
    if (sParameterRun) DynamicShow = false;
    // A refusal is logged as well as shown.
    const auto refuse = [&frame](const std::string& text) {
        WriteLogLine(text);
        frame.Refuse(text);
        return frame.Finish();
    };
    if (const std::string fault = DeviceFault(*device, settings, sParameterRun); !fault.empty()) return refuse(fault);

    TRun run;
    run.Device = device;
    run.Settings = settings;
    run.SParameterRun = sParameterRun;
    run.Port1 = device->GetPort(0);
    run.Port2 = device->GetPort(1);
    run.Modes1 = run.Port1->ModeCount;
    run.Modes2 = run.Port2->ModeCount;
    run.TwoComponent = settings->VectorFlag != 0 && device->FirstOptionByte != 0;
    run.ModeBase = device->GetFirstWaveGuideResultFolder() + "/1";
    run.ModeKind = run.TwoComponent ? ".f" : ".s";
    const TGridReading reading = ReadModeGrid(run);
    if (reading.Abandoned) return std::nullopt;
    if (!reading.Fault.empty()) return refuse(reading.Fault);
    OpenPassFiles(run, frame);

    try {
        run.Sweep = frame.Wavelengths(TSweepRule::IndexTimesStep, sParameterRun);
        const int M = run.Modes1 + run.Modes2;
        run.CoS.assign(static_cast<std::size_t>(M) * M, TBendComplex(0.0));
        run.CrossS.assign(run.CoS.size(), TBendComplex(0.0));
        frame.ForEachScanPoint([&](int s) { return RunScanPoint(run, frame, s); });
        if (!DynamicShow) {
            SendProgress(100);
            SendItemProgress(100);
        }
    } catch (const std::exception& error) {
        return frame.Fail(kErrorText + std::string(error.what()) + ")", true);
    }
    TResultFileList list = frame.Finish();
    WriteLogLine("Done S Bend, leaving. Bye!");
    return list;
}

TCSBend3DEngine::TGridReading TCSBend3DEngine::ReadModeGrid(TRun& run)
{
    // The grid of the mode files.
    TCDeviceData::TSWaveGuideModeParameter header;
    const std::string headerFile = run.ModeBase + (SolvedPolarisation(*run.Settings) == 1 ? ".ey.s.hfd" : ".ex.s.efd");
    if (!TCDeviceData::GetWaveGuideModeParameter(headerFile, header)) return {true, {}};
    if (header.NY < 1 || header.NX < 1 || static_cast<double>(header.NY) * header.NX > 4194304.0 || header.K < 1 ||
        header.K > 3)
        return {false, "3D bend data check: the mode files' grid is empty or too large"};
    if (SolvedPolarisation(*run.Settings) == 2) {
        TCDeviceData::TSWaveGuideModeParameter other;
        TCDeviceData::GetWaveGuideModeParameter(run.ModeBase + ".ey.s.hfd", other);
        if (other.NY != header.NY || other.NX != header.NX) {
            const std::string text = "There are different mesh number between X and Y";
            WriteLogLine(text);
            plat::ShowMessage(text);
            return {true, {}};
        }
    }
    std::vector<TCDeviceData::TSWaveGuideVariable> lines;
    std::vector<double>& fileY = run.FileY;
    std::vector<double>& fileX = run.FileX;
    TCDeviceData::GetWaveGuideVarible(header.K, headerFile, lines);
    TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, headerFile, fileY, fileX);
    if (static_cast<int>(lines.size()) != header.K || fileY.size() != static_cast<std::size_t>(header.NY) + 1 ||
        fileX.size() != static_cast<std::size_t>(header.NX) + 1)
        return {false, "3D bend data check: the mode files' header cannot be read"};
    if (header.K == 2) TCDeviceData::GetWaveGuideW(headerFile, run.WidthSamples);

    TSBend3DModeFiles& files = run.Files;
    files.FileSamples = std::max(lines.back().Points, 1);
    files.FileFrom = lines.back().From;
    files.FileTo = lines.back().To;
    files.Unfold = header.UseSymmetry == 1;
    files.MirrorSign = files.Unfold && header.SymmetryKind != 0 ? -1 : 1;
    files.N1f = header.NY;
    files.N2f = header.NX;

    // The computation grid: the unfolded first axis measured from the guide's axis.
    TSBend3DGrid& grid = run.Grid;
    grid.N1 = files.Unfold ? 2 * header.NY : header.NY;
    grid.N2 = header.NX;
    if (files.Unfold) {
        for (int i = header.NY; i >= 1; --i) grid.Nodes1.push_back(-(fileY[i] - fileY[0]));
        for (int i = 0; i <= header.NY; ++i) grid.Nodes1.push_back(fileY[i] - fileY[0]);
    } else {
        const double middle = 0.5 * (fileY.front() + fileY.back());
        for (const double y : fileY) grid.Nodes1.push_back(y - middle);
    }
    grid.Nodes2 = fileX;
    grid.Steps1 = Differences(grid.Nodes1);
    grid.Steps2 = Differences(grid.Nodes2);
    grid.P1Low = run.Settings->PMLYMin;
    grid.P1High = run.Settings->PMLYMax;
    grid.P2Low = run.Settings->PMLXMin;
    grid.P2High = run.Settings->PMLXMax;
    if (const std::string fault = grid.Fault(); !fault.empty()) return {false, "3D bend data check: " + fault};
    MakeUpPML(grid);
    grid.Pml1.assign(static_cast<std::size_t>(grid.N1p()), 0.0);
    grid.Pml2.assign(static_cast<std::size_t>(grid.N2p()), 0.0);
    const int n1p = grid.N1p(), n2p = grid.N2p();
    PMLBC1D2(&n1p, &grid.P1Low, &grid.P1High, grid.Steps1p.data(), reinterpret_cast<double*>(grid.Pml1.data()));
    PMLBC1D2(&n2p, &grid.P2Low, &grid.P2High, grid.Steps2p.data(), reinterpret_cast<double*>(grid.Pml2.data()));
    return {};
}

void TCSBend3DEngine::OpenPassFiles(TRun& run, TEngineRunFrame& frame)
{
    TCDeviceData& device = *run.Device;
    // The cross-polar matrix of a pass projects on the other polarisation's
    // port modes: it is computed, and its file written, only where those
    // modes are there and current; the pass's own files are always read.
    const auto otherModesUsable = [&](bool y) {
        return TCEMUtil::CrossPolarModesCurrent(device.GetFirstWaveGuideResultFolder(), y ? 1 : 0, run.TwoComponent,
                                                SolvedPolarisation(*run.Settings) == 2);
    };
    // Files of the polarisations asked for, X before Y.
    run.PlaneCounts[0] = device.GetYZPlaneCount();
    run.PlaneCounts[1] = device.GetXZPlaneCount();
    run.PlaneCounts[2] = device.GetXYPlaneCount();
    const char* const kinds[3] = {".yz", ".xz", ".xy"};
    const std::string& base = frame.Base();
    const int polarisation = SolvedPolarisation(*run.Settings);
    for (const bool y : {false, true}) {
        if ((polarisation == 0 && y) || (polarisation == 1 && !y)) continue;
        TPassFiles pass;
        pass.Y = y;
        const std::string own = y ? ".ey" : ".ex";
        if (run.SParameterRun) {
            pass.S = frame.OpenSParameters(base + own + ".spm");
            if (run.Settings->VectorFlag != 0 && otherModesUsable(y))
                pass.Cross = frame.OpenSParameters(base + own + (y ? ".x.spm" : ".y.spm"));
        } else {
            for (int k = 0; k < 3; ++k) {
                if (run.PlaneCounts[k] < 1) continue;
                const std::string stem = base + kinds[k] + own + (run.Settings->VectorFlag != 0 ? ".f" : ".s");
                pass.Field[std::string(kinds[k]) + ".fld"] = frame.Open(stem + ".fld", false);
                pass.Field[std::string(kinds[k]) + ".phi"] = frame.Open(stem + ".phi", false);
            }
        }
        run.Passes.push_back(pass);
    }
}

bool TCSBend3DEngine::RunScanPoint(TRun& run, TEngineRunFrame& frame, int s)
{
    TCTopViewData& view = *run.Device->TopView;
    if (frame.Scanned() != nullptr) {
        // The frame has set the scan value.
        view.IndexCacheStale = 1;
        run.Device->GenerateMeshInfo();
    }
    TScanPoint point;
    if (const std::string fault = PlaceGeometry(run, point); !fault.empty()) {
        WriteLogLine(fault);
        frame.Refuse(fault);
        return false;
    }
    TSBendGuide& guide = point.Problem.Guide;
    // The width sample of each port's modes.
    run.Files.PortKey[0] = run.Files.PortKey[1] = 0;
    for (std::size_t j = 0; j < run.WidthSamples.size(); ++j) {
        if (std::fabs(run.WidthSamples[j] - guide.W1) < 0.001) run.Files.PortKey[0] = static_cast<int>(j);
        if (std::fabs(run.WidthSamples[j] - guide.W2) < 0.001) run.Files.PortKey[1] = static_cast<int>(j);
    }
    const std::vector<TSBendStep> plan = Plan(point.Problem, false);
    if (!run.SParameterRun && !PreparePlanes(run, plan, point)) {
        const std::string text = "3D bend data check: an output plane lies outside the device";
        WriteLogLine(text);
        frame.Refuse(text);
        return false;
    }
    for (TPassFiles& pass : run.Passes) {
        if (Cancel) break;
        RunPass(run, point, pass, frame, s);
    }
    return true;
}

std::string TCSBend3DEngine::PlaceGeometry(const TRun& run, TScanPoint& point)
{
    // Geometry of this scan point.
    const TCCylindricBPMSolverPar& settings = *run.Settings;
    TCTopViewData& view = *run.Device->TopView;
    const std::int32_t code = view.ComponentCode;
    const auto var = [&view](const char* name) { return static_cast<double>(view.GetVarValue(name, 0)); };
    TSBend3DProblem& problem = point.Problem;
    problem.FullVector = settings.VectorFlag != 0;
    problem.CrossPolar = run.TwoComponent;
    problem.Modes[0] = run.Modes1;
    problem.Modes[1] = run.Modes2;
    problem.PadeOrder = settings.PadeOrder;
    problem.Alpha = settings.Alpha;
    problem.SolverTolerance = settings.SolverTolerance;
    problem.MaxIterations = SolverIterations(settings);
    problem.SParameterRun = run.SParameterRun;
    problem.LaunchPort = std::clamp(settings.InputPort, 0, 1);
    problem.Mode = settings.Mode;
    problem.Dz = settings.PropagationStep * (settings.Analytical == 1 ? 5.0 : 1.0);
    TSBendGuide& guide = problem.Guide;
    guide.W1 = static_cast<double>(run.Port1->GetPortWidth());
    guide.W2 = static_cast<double>(run.Port2->GetPortWidth());
    guide.L1 = var("L1");
    guide.L2 = var("L2");
    guide.Delta = var("Delta");
    const double H = var("H"), L = var("L");
    point.L = L;
    if (IsSBend(code)) {
        problem.BendKind = 1;
        problem.Path.PathType = code % 100;
        problem.Path.H = H;
        problem.Path.L = L;
        problem.Path.Shape = 1.0;
        problem.RowOrder = var("Dir") > 0.0001;
        if (!(guide.W1 > 0) || !(guide.W2 > 0) || !(L > 0) || guide.L1 < 0 || guide.L2 < 0)
            return "3D bend data check: the port widths and the length L must be positive";
        const double total = TCSBendEngine::PathLength(false, code, L, H, guide.L1, guide.L2, guide.Delta);
        const int nz = std::max(1, static_cast<int>(total / problem.Dz));
        problem.Dz = total / nz;
        point.Straight =
            !(std::fabs(H) > kSmall || std::fabs(guide.Delta) > kSmall || std::fabs(guide.W1 - guide.W2) > kSmall);
        return {};
    }
    problem.BendKind = 2;
    problem.RowOrder = false;
    const int k = code % 100 <= 4 ? 1 : 2;
    TSBendEllipse& arc = problem.Arc;
    arc.Angle = 90.0 * k;
    arc.A = H / k - guide.Delta;
    arc.B = L - guide.Delta;
    if (!(arc.A > 0) || !(arc.B > 0) || !(guide.W1 > 0) || !(guide.W2 > 0) || guide.L1 < 0 || guide.L2 < 0)
        return "3D bend data check: the semi-axes H/k - Delta and L - Delta and the port widths must be positive";
    const double dz = problem.Dz;
    const int nz = static_cast<int>(TCSBendEngine::PathLength(true, code, L, H, guide.L1, guide.L2, guide.Delta) / dz);
    const auto straightSteps = [dz](double l) {
        return l > kSmall ? std::max(1, static_cast<int>(std::lround(l / dz))) : 0;
    };
    arc.ArcSteps = std::max(1, nz - straightSteps(guide.L1) - straightSteps(guide.L2));
    arc.AngleStep = arc.Angle / arc.ArcSteps;
    return {};
}

bool TCSBend3DEngine::PreparePlanes(const TRun& run, const std::vector<TSBendStep>& plan, TScanPoint& point)
{
    // Field-run planes of this scan point and their axes.
    const TCDeviceData& device = *run.Device;
    const TCCylindricBPMSolverPar& settings = *run.Settings;
    const TSBend3DGrid& grid = run.Grid;
    const int nz = static_cast<int>(plan.size());
    TSBend3DPlanes& planes = point.Planes;
    const auto indices = [](int n, double (TCDeviceData::*position)(int) const, const TCDeviceData& d,
                            const std::vector<double>& lines) {
        std::vector<double> positions;
        for (int i = 0; i < n; ++i) positions.push_back((d.*position)(i));
        std::vector<int> out(positions.size(), 0);
        if (!positions.empty())
            TCEMUtil::LocateInGrid(static_cast<int>(positions.size()), positions.data(), out.data(),
                                   static_cast<int>(lines.size()), lines.data());
        for (int& index : out) index = std::min(index, static_cast<int>(lines.size()) - 2);
        return out;
    };
    std::vector<double> zLines(static_cast<std::size_t>(nz) + 1, 0.0);
    for (int k = 0; k < nz; ++k) zLines[k + 1] = plan[k].Z;
    const std::vector<double> yLines(grid.Nodes1.begin(), grid.Nodes1.end());
    std::vector<double> yRelative(yLines);
    for (double& y : yRelative) y -= grid.Nodes1.front();
    planes.YZ = indices(run.PlaneCounts[0], &TCDeviceData::GetYZPlanePosition, device, grid.Nodes2);
    planes.XZ = indices(run.PlaneCounts[1], &TCDeviceData::GetXZPlanePosition, device, yRelative);
    std::vector<int> xy = indices(run.PlaneCounts[2], &TCDeviceData::GetXYPlanePosition, device, zLines);
    for (std::size_t q = 0; q < xy.size(); ++q)
        if (device.GetXYPlanePosition(static_cast<int>(q)) >= zLines.back()) xy[q] = nz;
    planes.XY = xy;
    planes.Step1 = std::max(settings.OutputStepTransverse, 1);
    planes.Step2 = std::max(settings.OutputStepSecond, 1);
    planes.StepZ = std::max(settings.OutputStepPropagation, 1);
    planes.DisplayKind = device.GetDisplayPlaneKind();
    if (planes.DisplayKind == 2 || planes.DisplayKind == 3) {
        const double shown = device.GetDisplayPlanePosition();
        const std::vector<double>& axis = planes.DisplayKind == 2 ? grid.Nodes2 : yRelative;
        int at = 0;
        TCEMUtil::LocateInGrid(1, &shown, &at, static_cast<int>(axis.size()), axis.data());
        planes.DisplayIndex = std::min(at, static_cast<int>(axis.size()) - 2);
    }
    if (!planes.Prepare(grid, nz, run.Settings->VectorFlag != 0)) return false;
    for (int r = 0; r < planes.CountZ; ++r)
        point.ZAxis.push_back(zLines[static_cast<std::size_t>(std::min(r * planes.StepZ, nz))]);
    point.ZAxis.back() = zLines.back();
    for (int r = 0; r < planes.Count1; ++r) {
        const int i = r * planes.Step1;
        point.YAxis.push_back(0.5 * (grid.Nodes1[i] + grid.Nodes1[i + 1]) - grid.Nodes1.front());
    }
    for (int c = 0; c < planes.Count2; ++c) {
        const int j = c * planes.Step2;
        point.XAxis.push_back(0.5 * (grid.Nodes2[j] + grid.Nodes2[j + 1]));
    }
    return true;
}

void TCSBend3DEngine::RunPass(TRun& run, TScanPoint& point, TPassFiles& pass, const TEngineRunFrame& frame, int s)
{
    const int scanPoints = frame.ScanPoints();
    TSBend3DProblem& problem = point.Problem;
    TCTopViewData& view = *run.Device->TopView;
    problem.Y = pass.Y;
    view.Polarization = pass.Y ? 1 : 0;
    view.IndexCacheStale = 1;
    const std::string own = pass.Y ? ".ey" : ".ex", other = pass.Y ? ".ex" : ".ey";
    TSBend3DModeFiles& files = run.Files;
    files.Neff = run.ModeBase + own + run.ModeKind + ".efi";
    files.E = run.ModeBase + own + run.ModeKind + ".efd";
    files.H = run.ModeBase + own + run.ModeKind + ".hfd";
    files.Neff2 = run.ModeBase + other + run.ModeKind + ".efi";
    files.E2 = run.ModeBase + other + run.ModeKind + ".efd";
    files.H2 = run.ModeBase + other + run.ModeKind + ".hfd";
    if (run.SParameterRun) {
        const std::string vector = run.Settings->VectorFlag != 0 ? "Full-vector" : "Semi-vector";
        const std::string pol = pass.Y ? "3D Y-Polarization, " : "3D X-Polarization, ";
        SendTaskCaption(scanPoints == 1 ? pol + vector + " S-Parameter(Simulation)"
                                        : pol + vector + " S Parameter (Scan" + std::to_string(s + 1) + ")");
    } else {
        point.Planes.Caption =
            Send3DFieldCaption(pass.Y ? 4 : 2, pass.Y,
                               run.Settings->VectorFlag != 0 ? run.Device->GetDisplayComponent() : -1);
        WriteFieldHeaders(run, point, pass);
    }
    std::fill(run.CoS.begin(), run.CoS.end(), TBendComplex(0.0));
    std::fill(run.CrossS.begin(), run.CrossS.end(), TBendComplex(0.0));
    const int passIndex = static_cast<int>(&pass - run.Passes.data());
    const std::string dex = run.ModeBase + own + ".dex";
    const int passCount = static_cast<int>(run.Passes.size()), points = run.Sweep.Points;
    frame.ForEachWavelength(run.Sweep, [&](int w, double lambda) {
        const long long total = static_cast<long long>(passCount) * scanPoints * points;
        const long long done = w + passIndex * points + static_cast<long long>(passCount) * s * points;
        RunWavelength(run, point, pass, dex, w, lambda, run.SParameterRun ? static_cast<int>(done * 100 / total) : 50);
        return true;
    });
}

void TCSBend3DEngine::WriteFieldHeaders(const TRun& run, const TScanPoint& point, TPassFiles& pass)
{
    const TSBend3DPlanes& planes = point.Planes;
    const TSResultHeaderData h = ResultHeaderOfDevice(*run.Device);
    const struct {
        const char* Kind;
        int Code, First, Second;
        const std::vector<double>* A;
        const std::vector<double>* B;
    } heads[3] = {{".yz", 5, planes.CountZ, planes.Count1, &point.ZAxis, &point.YAxis},
                  {".xz", 4, planes.CountZ, planes.Count2, &point.ZAxis, &point.XAxis},
                  {".xy", 3, planes.Count1, planes.Count2, &point.YAxis, &point.XAxis}};
    for (const auto& head : heads)
        for (const char* ext : {".fld", ".phi"}) {
            const auto found = pass.Field.find(std::string(head.Kind) + ext);
            if (found == pass.Field.end()) continue;
            Write3DFieldHeader(found->second, &h, head.Second, head.First, head.Code);
            WriteValueLines(found->second, head.A->data(), static_cast<int>(head.A->size()));
            WriteValueLines(found->second, head.B->data(), static_cast<int>(head.B->size()));
        }
    if (DynamicShow && planes.DisplayKind >= 1 && planes.DisplayKind <= 3) {
        // Lines over y (YZ) or x (XZ, XY), one per z sample or, XY, per y sample.
        const std::vector<double>& across = planes.DisplayKind == 2 ? point.YAxis : point.XAxis;
        const std::vector<double>& along = planes.DisplayKind == 1 ? point.YAxis : point.ZAxis;
        SendDynamicShowStart();
        SendDynamicShowSize(static_cast<int>(across.size()), static_cast<int>(along.size()), true);
        SendDynamicShowAxis(static_cast<int>(along.size()), along.data(), false);
        SendDynamicShowAxis(static_cast<int>(across.size()), across.data(), true);
        SendDynamicShowRange(&across.front(), &across.back(), true);
        SendDynamicShowRange(&along.front(), &along.back(), false);
    }
}

void TCSBend3DEngine::RunWavelength(TRun& run, TScanPoint& point, TPassFiles& pass, const std::string& dex, int w,
                                    double lambda, int itemProgress)
{
    const TWavelengthSweep& sweep = run.Sweep;
    TSBend3DProblem& problem = point.Problem;
    const TSBendGuide& guide = problem.Guide;
    const int M = run.Modes1 + run.Modes2;
    problem.Lambda = lambda;
    problem.WavelengthIndex = w;
    problem.WavelengthCount = sweep.Points;
    problem.ScanFrom = sweep.From;
    problem.ScanTo = sweep.To;
    SendItemProgress(itemProgress);
    if (run.Settings->Analytical != 0) {
        plat::ShowMessage("Sorry, 3D anylitical solver is not avaialbe now!");
        SendProgress(100 * w / sweep.Points);
    } else if (problem.BendKind == 1 && point.Straight) {
        if (run.SParameterRun) Straight3DWaveguide(run.Files, problem, point.L + guide.L1 + guide.L2, run.CoS.data());
    } else {
        BuildIndexColumns(dex, run.FileY, run.FileX, run.Files.Unfold, lambda, problem.CoreProfile,
                          problem.CladdingProfile);
        problem.Planes = &point.Planes;
        NumericalBend3D(problem, run.Files, run.Grid, run.CoS.data(),
                        pass.Cross != nullptr ? run.CrossS.data() : nullptr);
    }
    if (Cancel) return;
    if (run.SParameterRun) {
        WriteComplexMatrixLine(pass.S, run.CoS.data(), 0.0, M, M);
        if (pass.Cross != nullptr) WriteComplexMatrixLine(pass.Cross, run.CrossS.data(), 0.0, M, M);
    } else {
        WriteFieldPlanes(point.Planes, pass.Field);
    }
}
