// The 3D FDTD run: result files, structure scan, permittivity grid with its PML
// layers, the polarisation passes and, per pass, the excitation of every selected port
// and mode with its S-matrix row (S-parameter run) or its output planes (field run).
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include "datamodel/CDeviceData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/PortWaveGuides.h"
#include "datamodel/ResultHeaderFiller.h"
#include "fdtdcore/FullVectorPortModes.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/PortCrossSections.h"
#include "host/WaveGuideFingerprint.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeFDTD3DEngine() { return new TCFDTD3DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekFDTD3D, &MakeFDTD3DEngine);

constexpr int kZJunctionCode = 1000000;
// Interior nodes a port axis needs: the planes of the low face (source 4, monitor 2)
// must lie below those of the high face (n - 5, n - 3).
constexpr int kPortAxisNodes = 9;

void ShowAndLog(const std::string& text)
{
    WriteLogLine(text);
    plat::ShowMessage(text);
}

std::vector<double> Lines(const TOwned<TCDvector>& v)
{
    std::vector<double> out;
    if (v) out.assign(v->Values(), v->Values() + v->Count());
    return out;
}

std::string GridText(double Nx, double Ny, double Nz)
{
    return "the 3D FDTD grid of " + TCEngineInputCheck::Number(Nx) + " x " + TCEngineInputCheck::Number(Ny) + " x " +
           TCEngineInputCheck::Number(Nz) + " nodes";
}

}  // namespace

// Everything one Execute holds between its steps.
struct TFDTD3DRun {
    TCDeviceData* device = nullptr;
    TC2DFDTDSolverPar* settings = nullptr;
    TEngineRunFrame* frame = nullptr;  // result files, the result list and the scan points
    // The polarisations solved (0 X, 1 Y, 2 both): the settings' Polarization,
    // clamped to those codes.
    int Polarisation() const { return std::clamp<int>(settings->Polarization, 0, 2); }
    int FirstPass() const { return Polarisation() == 1 ? 1 : 0; }
    int LastPass() const { return Polarisation() == 0 ? 0 : 1; }
    int vectorMode = 0, symmetry = 1;
    bool zJunction = false;  // the ports take their waveguide by the junction, not by width
    // Per pass (0 X, 1 Y): the other polarisation's port modes are there and current,
    // so the pass projects on them and writes its cross-polar file.
    std::array<bool, 2> crossPolar{};
    std::vector<double> wavelengths;
    std::vector<TFDTD3DPort> ports;
    std::vector<TFDTD3DWaveguide> guides;
    // A full-vector run on one-component mode files: the full-vector modes built from
    // them, which the launch and the ports take in their place.
    TFullVectorPortModes builtModes;
    TLayerCounts layers{};
    std::array<int, 3> dec{{1, 1, 1}};  // x, y, z
    int scanCount = 1;

    // The scan point: interior nodes and the extended grid.
    int nx = 0, ny = 0, nz = 0;
    TCFDTD3DEngine::TDeviceGrid grid;

    // The result files; a field file belongs to a plane kind (0 YZ, 1 XZ, 2 XY).
    struct TFile {
        std::string path;
        std::FILE* file = nullptr;
        int pass = 0;
        bool cross = false, field = false, phase = false;
        int planeKind = -1;
    };
    std::vector<TFile> files;

    std::FILE* Find(int pass, bool cross, bool field, int planeKind = -1, bool phase = false) const
    {
        for (const TFile& f : files)
            if (f.pass == pass && f.cross == cross && f.field == field && f.planeKind == planeKind && f.phase == phase)
                return f.file;
        return nullptr;
    }

    // S stores of the pass and the sample sets of a field run.
    TSMatrixStore S, SCross;
    std::array<TPlaneSet, 3> A, B;  // YZ, XZ, XY
    std::array<std::vector<double>, 3> positions;
};

double TCFDTD3DEngine::GridBytes(double Nx, double Ny, double Nz, bool fullVector)
{
    const double cells = (Nx - 1) * (Ny - 1) * (Nz - 1), nodes = Nx * Ny * Nz;
    // Grid and flat interior copy of the permittivity; full-vector: six node values and
    // their flags (the UPML auxiliaries are a fraction of that); semi-vector: two time
    // levels, the reciprocal permittivity and the two permittivity factors.
    return fullVector ? 16.0 * cells + 54.0 * nodes : 56.0 * cells;
}

bool TCFDTD3DEngine::CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& st, TCEngineInputCheck& check)
{
    check.Layout(true).LayoutGrid(true);
    check.PMLWidth("PML X-min", st.PMLXMin).PMLWidth("PML X-max", st.PMLXMax);
    check.PMLWidth("PML Y-min", st.PMLYMin).PMLWidth("PML Y-max", st.PMLYMax);
    check.PMLWidth("PML Z-min", st.PMLZMin).PMLWidth("PML Z-max", st.PMLZMax);
    check.PositiveValue("Propagation Distance", st.PropagationDistance);
    if (!(st.ViewStep >= 0))
        check.Refuse("View Step is " + TCEngineInputCheck::Number(st.ViewStep) + "; it must not be negative");
    // An S-parameter run completes its matrix from the mirror planes: 1 none,
    // 2 horizontal, 3 vertical, 4 both (another code would excite no port).
    if (st.SParameterRun != 0)
        check.MirrorPlanes(st).KnownCode("the symmetry code (1 + Horizontal Symmetry + 2 x Vertical Symmetry)",
                                         st.Symmetry, {1, 2, 3, 4});
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(mesh.XPointTotal) * double(mesh.YPointTotal));
    // The grid before anything is made: interior nodes and the PML layers.
    const double Nx = double(mesh.XPointTotal) + std::max(st.PMLXMin, 0) + std::max(st.PMLXMax, 0);
    const double Ny = double(mesh.YPointTotal) + std::max(st.PMLYMin, 0) + std::max(st.PMLYMax, 0);
    const double Nz = double(mesh.ZPointTotal) + std::max(st.PMLZMin, 0) + std::max(st.PMLZMax, 0);
    check.Memory(GridText(Nx, Ny, Nz), GridBytes(Nx, Ny, Nz, st.VectorFlag != 0));
    if (!check.Passed()) return false;
    // The time loop counts its steps in an int: the distance over the Courant step.
    if (!device.XLines || !device.YLines || !device.ZLines) device.GenerateMeshInfo();
    if (!device.XLines || !device.YLines || !device.ZLines)
        return check.Refuse("its mesh lines cannot be made").Passed();
    const double cdt = CourantTimeStep(Lines(device.XLines), Lines(device.YLines), Lines(device.ZLines));
    return check.TimeSteps("Propagation Distance", st.PropagationDistance, cdt)
        .TimeSteps("View Step", st.ViewStep, cdt)
        .Passed();
}

namespace {

// How the run's first steps end: the run goes on, or ends with no result list
// or with an empty one.
enum class TRunStart { Go, NoList, EmptyList };

// The settings, the polarisation, the mode files, the result folder and the
// wavelengths of the run.
TRunStart ReadSettings(TCFDTD3DEngine& engine, TFDTD3DRun& run, TCEngineInputCheck& check)
{
    TCDeviceData& device = *run.device;
    run.settings = dynamic_cast<TC2DFDTDSolverPar*>(device.GetSolverPar(0));
    if (run.settings == nullptr) {
        check.Refuse("the device has no FDTD solver settings");
        return TRunStart::NoList;
    }
    const TC2DFDTDSolverPar& st = *run.settings;
    if (!TCFDTD3DEngine::CheckInputs(device, st, check)) return TRunStart::EmptyList;
    // The cross-sections whose modes the ports take, checked before anything is computed.
    const TPortCrossSections crossSections(device, *run.frame);
    if (!crossSections.Pass(device, check)) return TRunStart::NoList;
    if (run.Polarisation() == 2 && !TCFDTD3DEngine::CompareWaveguideXY(device, crossSections.Numbers()))
        return TRunStart::NoList;
    run.vectorMode = st.VectorFlag != 0 ? int(device.FirstOptionByte != 0) : 0;
    if (!run.frame->PrepareResults(st.SParameterRun != 0)) {
        check.Refuse("the result folder \"" + run.frame->Base() + "\" cannot be made");
        return TRunStart::NoList;
    }
    if (st.SParameterRun != 0) engine.DynamicShow = false;

    const TWavelengthSweep sweep = run.frame->Wavelengths(TSweepRule::SpanTimesIndex, st.SParameterRun != 0);
    if (sweep.Variable == nullptr) return TRunStart::NoList;
    if (st.SParameterRun != 0 && sweep.Variable->GetPoints() < 1) {
        ShowAndLog("The wavelength sweep of the 3D FDTD run has no points");
        return TRunStart::EmptyList;
    }
    // One time run samples every wavelength of the sweep.
    for (int i = 0; i < sweep.Points; ++i) run.wavelengths.push_back(sweep.At(i));
    run.scanCount = run.frame->ScanPoints();
    return TRunStart::Go;
}

// The ports and the waveguide each belongs to, the excitation symmetry, the PML
// layers and the output decimation. False after the message.
bool ReadPorts(TFDTD3DRun& run)
{
    const TCDeviceData& device = *run.device;
    const TC2DFDTDSolverPar& st = *run.settings;
    const TCTopViewData* view = device.TopView.get();
    // A device's own two waveguides meet at a Z-junction; the cross-sections a circuit
    // offers its ports are taken by width (BuildScanGrid).
    run.zJunction = device.GetWaveGuideCount() == 2 && !device.WaveGuidesLent() && view != nullptr &&
                    view->ComponentCode == kZJunctionCode;
    const bool zJunction = run.zJunction;
    const double zj = view != nullptr ? double(view->GetVarValue("ZJunction", 0)) : 0.0;
    const double wo = view != nullptr ? std::fabs(double(view->GetVarValue("WOrder", 0))) : 0.0;
    double zmax = 0.0;
    for (int i = 0; i < device.GetPortCount(); ++i)
        if (const TCPortData* p = device.GetPort(i)) zmax = std::max(zmax, p->ZStart);
    for (int i = 0; i < device.GetPortCount(); ++i) {
        const TCPortData* p = device.GetPort(i);
        if (p == nullptr) {
            ShowAndLog("The device has no port numbered " + std::to_string(i + 1));
            return false;
        }
        TFDTD3DPort port;
        port.side = p->Side;
        port.modes = std::max(p->ModeCount, 0);
        port.zStart = p->ZStart;
        std::string message;
        if (zJunction) {
            const bool first = std::fabs(zj) <= 1e-6 ? true : zmax <= zj ? false : port.zStart > zj;
            port.waveguide = (first == (wo >= 0.5)) ? 0 : 1;
        } else if (!TPortWaveGuides::NamesAWaveGuideOfTheDevice(device, i, message)) {
            ShowAndLog(message);
            return false;
        }
        run.ports.push_back(port);
    }
    if (st.SParameterRun == 0 && (st.InputPort < 0 || st.InputPort >= int(run.ports.size()))) {
        ShowAndLog("The input port " + std::to_string(st.InputPort + 1) +
                   " of the field run is not a port of "
                   "the device");
        return false;
    }
    run.symmetry = st.SParameterRun != 0 ? st.Symmetry : 1;
    TSMatrixStore probe;  // a store without wavelengths: checks the port layout only
    if (run.symmetry != 1 && !TCFDTD3DEngine::CompleteSMatrixBySymmetry(probe, run.symmetry, run.ports)) {
        ShowAndLog("The ports do not mirror each other as the device's symmetry setting says; every port is "
                   "excited");
        run.symmetry = 1;
    }
    run.layers = {{{std::max(st.PMLXMin, 0), std::max(st.PMLXMax, 0)},
                   {std::max(st.PMLYMin, 0), std::max(st.PMLYMax, 0)},
                   {std::max(st.PMLZMin, 0), std::max(st.PMLZMax, 0)}}};
    run.dec = {std::max(st.OutputStepSecond, 1), std::max(st.OutputStepTransverse, 1),
               std::max(st.OutputStepPropagation, 1)};
    return true;
}

// The result files of every pass: the S-matrix (and, where the other
// polarisation's modes are current, the cross-polar one) of an S-parameter run,
// listed now; the amplitude and phase files of each plane kind of a field run,
// listed as their first block is written.
void OpenResultFiles(TFDTD3DRun& run)
{
    TCDeviceData& device = *run.device;
    TEngineRunFrame& frame = *run.frame;
    // The pre-run of a one-polarisation run solves that polarisation's modes alone:
    // the other's files may be missing or left from another cross-section.
    for (int p = run.FirstPass(); p <= run.LastPass(); ++p)
        run.crossPolar[std::size_t(p)] = run.settings->VectorFlag != 0 &&
                                         TCEMUtil::CrossPolarModesCurrent(device, p, run.FirstPass() != run.LastPass());
    auto open = [&](TFDTD3DRun::TFile f) {
        f.file = f.field ? frame.Open(f.path, false) : frame.OpenSParameters(f.path);
        run.files.push_back(f);
    };
    static const char* const kPlaneTags[3] = {".yz", ".xz", ".xy"};
    const int planeCounts[3] = {device.GetYZPlaneCount(), device.GetXZPlaneCount(), device.GetXYPlaneCount()};
    for (int p = run.FirstPass(); p <= run.LastPass(); ++p) {
        const std::string tag = p == 0 ? ".ex" : ".ey";
        if (run.settings->SParameterRun != 0) {
            open({frame.Base() + tag + ".spm", nullptr, p});
            if (run.crossPolar[std::size_t(p)])
                open({frame.Base() + tag + (p == 0 ? ".y" : ".x") + ".spm", nullptr, p, true});
            continue;
        }
        for (int kind = 0; kind < 3; ++kind) {
            if (planeCounts[kind] < 1) continue;
            const std::string name =
                frame.Base() + kPlaneTags[kind] + tag + (run.settings->VectorFlag != 0 ? ".f" : ".s");
            open({name + ".fld", nullptr, p, false, true, false, kind});
            open({name + ".phi", nullptr, p, false, true, true, kind});
        }
    }
}

// The grid of the current scan point: the ports' geometry, the mesh, the
// permittivity with its PML layers. False ends the scan (after the message).
bool BuildScanGrid(TCFDTD3DEngine& engine, TFDTD3DRun& run, TCEngineInputCheck& check, bool& meshCheck)
{
    TCDeviceData& device = *run.device;
    for (std::size_t i = 0; i < run.ports.size(); ++i) {
        const TCPortData* p = device.GetPort(int(i));
        TFDTD3DPort& port = run.ports[i];
        port.width = double(p->GetPortWidth());
        port.distance = double(p->GetPortDistance());
        port.angle = p->Angle;
        port.tilt = port.side == 1 || port.side == 4 ? -port.angle : port.angle;
    }
    if (!run.zJunction) {
        std::vector<double> widths;
        for (const TFDTD3DPort& port : run.ports) widths.push_back(port.width);
        std::vector<int> waveguides;
        if (!TFDTD3DWaveguides::AssignPortWaveguides(device, run.guides, widths, waveguides)) {
            engine.Cancel = true;
            return false;
        }
        for (std::size_t i = 0; i < run.ports.size(); ++i) run.ports[i].waveguide = waveguides[i];
    }
    TCFDTD3DEngine::getIndexW(run.guides, run.ports);
    const std::vector<double> x = Lines(device.XLines), y = Lines(device.YLines), z = Lines(device.ZLines);
    run.nx = int(x.size()), run.ny = int(y.size()), run.nz = int(z.size());
    if (run.nx < 2 || run.ny < 2 || run.nz < 2) {
        ShowAndLog("The 3D FDTD device has no mesh along x, y or z");
        engine.Cancel = true;
        return false;
    }
    std::array<bool, 4> sidePresent{};
    for (const TFDTD3DPort& p : run.ports) sidePresent[p.side - 1] = true;
    const bool zPorts = sidePresent[0] || sidePresent[2], yPorts = sidePresent[1] || sidePresent[3];
    if ((zPorts && run.nz < kPortAxisNodes) || (yPorts && run.ny < kPortAxisNodes)) {
        ShowAndLog("The port planes need at least " + std::to_string(kPortAxisNodes) + " mesh nodes along " +
                   (zPorts && run.nz < kPortAxisNodes ? "z" : "y") + "; the device has " +
                   std::to_string(zPorts && run.nz < kPortAxisNodes ? run.nz : run.ny));
        engine.Cancel = true;
        return false;
    }
    const int Nx = run.nx + run.layers[0][0] + run.layers[0][1];
    const int Ny = run.ny + run.layers[1][0] + run.layers[1][1];
    const int Nz = run.nz + run.layers[2][0] + run.layers[2][1];
    if (!check.Memory(GridText(Nx, Ny, Nz), TCFDTD3DEngine::GridBytes(Nx, Ny, Nz, run.settings->VectorFlag != 0))
             .Passed())
        return false;
    TCFDTD3DEngine::GetIndexInfo(device, x, run.guides);
    std::vector<double> cells;
    // The materials at the middle wavelength of the sweep, where the port
    // sources take their modes; the mesh is checked at the shortest one.
    const double middle = run.wavelengths[run.wavelengths.size() / 2];
    const double shortest = *std::min_element(run.wavelengths.begin(), run.wavelengths.end());
    // The shapes' indices and outlines of the scan value the frame has set
    // (the top view keeps them from its last slice otherwise).
    if (device.TopView) device.TopView->IndexCacheStale = 1;
    TCFDTD3DEngine::get3DIndex(device, run.guides, run.Polarisation() == 1 ? 4 : 2, x, y, z, middle, cells,
                               engine.Cancel);
    if (engine.Cancel) return false;
    run.grid = {};
    run.grid.Nx = Nx, run.grid.Ny = Ny, run.grid.Nz = Nz, run.grid.layers = run.layers;
    TCFDTD3DEngine::FillingPML(cells, run.nx, run.ny, run.nz, run.layers, x, y, z, run.grid.eps, run.grid.X, run.grid.Y,
                               run.grid.Z);
    if (meshCheck && !TCFDTD3DEngine::CheckMeshSize(cells, x, y, z, shortest, meshCheck)) engine.Cancel = true;
    return true;
}

}  // namespace

std::optional<TResultFileList> TCFDTD3DEngine::Execute(const TEngineItems& items)
{
    if (items.empty() || items[0] == nullptr) return std::nullopt;
    TFDTD3DRun run;
    run.device = static_cast<TCDeviceData*>(items[0]);
    TEngineRunFrame frame(*this, *run.device);
    EnergyLeft = {};
    Reciprocity = {};
    run.frame = &frame;
    try {
        TCEngineInputCheck check(*this, run.device);
        switch (ReadSettings(*this, run, check)) {
        case TRunStart::NoList: return std::nullopt;
        case TRunStart::EmptyList: return TResultFileList{};
        case TRunStart::Go: break;
        }
        if (!ReadPorts(run)) return TResultFileList{};
        OpenResultFiles(run);
        if (!GetMultiWaveguideInfo(*run.device, run.Polarisation(), run.guides)) Cancel = true;
        if (!Cancel && run.settings->VectorFlag != 0 && run.vectorMode == 0) {
            std::string error;
            if (!run.builtModes.UseFullVectorFiles(run.guides, error))
                return frame.Fail("Device " + run.device->Name +
                                      ": the full-vector port modes of the 3D-FDTD run cannot be built: " + error,
                                  true);
            run.vectorMode = 1;
        }
        bool meshCheck = true;
        frame.ForEachScanPoint(
            [&](int k) { return !FinishHDW && RunScanPoint(run, check, k, meshCheck) && !FinishHDW; });
    } catch (const std::exception& e) {
        return frame.Fail(std::string("There are some errors during 3D-FDTD simulation. (") + e.what() + ")", true);
    }
    // A run that ended too soon is still written: its user is told how much
    // longer it should go on.
    if (!Cancel) TFDTDEnergyWatch::Warn("3D FDTD", run.device->Name, run.settings->PropagationDistance, EnergyLeft);
    if (!Cancel) Reciprocity.Warn("3D FDTD", run.device->Name);
    return frame.Finish();
}

bool TCFDTD3DEngine::RunScanPoint(TFDTD3DRun& run, TCEngineInputCheck& check, int k, bool& meshCheck)
{
    TCDeviceData& device = *run.device;
    if (run.frame->Scanned() != nullptr) {
        // The mesh of the scan value the frame has set.
        device.GenerateMeshInfo();
    } else if (!device.XLines || !device.YLines || !device.ZLines) {
        device.GenerateMeshInfo();
    }
    if (!BuildScanGrid(*this, run, check, meshCheck)) return false;
    for (int p = run.FirstPass(); p <= run.LastPass() && !Cancel; ++p) {
        if (!PortLoop(run, p, k)) {
            Cancel = true;
            break;
        }
        if (FinishHDW) {
            // A finish request after pass X ends the run there: pass Y's field files go.
            if (p == 0 && run.LastPass() == 1)
                for (TFDTD3DRun::TFile& f : run.files)
                    if (f.pass == 1 && f.field) {
                        run.frame->Drop(f.path);
                        f.file = nullptr;
                    }
            break;
        }
    }
    run.grid = {};
    return true;
}

bool TCFDTD3DEngine::PortLoop(TFDTD3DRun& run, int pass, int k)
{
    if (Cancel) return false;
    TCDeviceData& device = *run.device;
    const TC2DFDTDSolverPar& st = *run.settings;
    const int code = pass == 0 ? 2 : 4;
    const int nl = int(run.wavelengths.size());
    if (!DynamicShow) {
        SendTaskCaption(st.VectorFlag != 0 ? FullRunCaption(st.SParameterRun != 0, run.scanCount, pass, k)
                                           : SemiRunCaption(st.SParameterRun != 0, run.scanCount, pass, k));
        SendItemProgress(0);
        SendProgress(0);
    }

    // Output planes of a field run and the live-display selection.
    const TLayerCounts& L = run.layers;
    const int sx = (run.nx - 2) / run.dec[0] + 1, sy = (run.ny - 2) / run.dec[1] + 1,
              sz = (run.nz - 2) / run.dec[2] + 1;
    const int rows = st.VectorFlag != 0 ? 6 : 1;
    TOutputPlanes out;
    out.decimation = run.dec;
    for (int i = 0; i < device.GetYZPlaneCount(); ++i) out.yzX.push_back(device.GetYZPlanePosition(i));
    for (int i = 0; i < device.GetXZPlaneCount(); ++i) out.xzY.push_back(device.GetXZPlanePosition(i));
    for (int i = 0; i < device.GetXYPlaneCount(); ++i) out.xyZ.push_back(device.GetXYPlanePosition(i));
    SelectDisplayPlane(device.GetDisplayPlaneKind(), device.GetDisplayComponent(), out.xyZ, out.xzY, out.yzX,
                       device.GetDisplayPlanePosition(), out.displayKind, out.displayRow, out.displayIndex);
    const std::vector<double> xi(run.grid.X.begin() + L[0][0], run.grid.X.begin() + L[0][0] + run.nx);
    const std::vector<double> yi(run.grid.Y.begin() + L[1][0], run.grid.Y.begin() + L[1][0] + run.ny);
    const std::vector<double> zi(run.grid.Z.begin() + L[2][0], run.grid.Z.begin() + L[2][0] + run.nz);
    if (DynamicShow) {
        if (st.VectorFlag != 0)
            FullOutputCoordinate(pass, device.GetDisplayComponent(), out.displayKind, run.nx, run.ny, run.nz, run.dec,
                                 xi, yi, zi);
        else
            SemiOutputCoordinate(pass, out.displayKind, run.nx, run.ny, run.nz, run.dec, xi, yi, zi);
    }
    SendProgressDone(DynamicShow);
    auto makeSets = [&](int kind, int planes, int na, int nb) {
        for (TPlaneSet* set : {&run.A[kind], &run.B[kind]}) {
            *set = {rows, planes, na, nb, {}};
            set->values.assign(std::size_t(rows) * planes * na * nb, 1e-20);
        }
    };
    makeSets(0, int(out.yzX.size()), sy, sz);
    makeSets(1, int(out.xzY.size()), sx, sz);
    makeSets(2, int(out.xyZ.size()), sx, sy);
    out.yzA = &run.A[0], out.xzA = &run.A[1], out.xyA = &run.A[2];
    out.yzB = &run.B[0], out.xzB = &run.B[1], out.xyB = &run.B[2];

    int M = 0;
    for (const TFDTD3DPort& p : run.ports) M += p.modes;
    if (st.SParameterRun != 0) {
        run.S.Reset(nl, M);
        if (st.VectorFlag != 0) run.SCross.Reset(nl, M);
    }

    std::array<int, 4> sideCounts{};
    const int E = CountExcitedPorts(st.SParameterRun != 0, run.ports, run.symmetry, sideCounts);
    const std::vector<int> excited =
        E > 0 ? SelectExcitedPorts(st.SParameterRun != 0, run.symmetry, sideCounts, int(run.ports.size()), st.InputPort)
              : std::vector<int>{};
    const TPortPlanes planes = PortPlanes(run.nx, run.ny, run.nz, L, run.grid.Y, run.grid.Z);
    int total = 0;
    for (int q : excited) total += run.ports[q].modes - (st.SParameterRun != 0 ? 0 : std::max(st.Mode, 0));
    total = std::max(total, 1);

    TExtractionSetup setup;
    if (st.SParameterRun != 0) {
        FlattenInteriorGrid(run.grid.eps, L, run.nx, run.ny, run.nz, run.grid.X, run.grid.Y, run.grid.Z, setup);
        setup.fullVector = st.VectorFlag != 0, setup.code = code, setup.crossPolar = run.crossPolar[std::size_t(pass)];
        setup.vectorMode = run.vectorMode, setup.modeLaunch = st.ModeLaunch != 0;
        setup.faces = planes.faces;
        for (int s = 0; s < 4; ++s) {
            setup.sourcePlanes[s] = planes.source[s];
            setup.monitorPlanes[s] = planes.sampling[s];
        }
        setup.ports = run.ports, setup.guides = run.guides, setup.wavelengths = run.wavelengths;
    }

    std::vector<TFullExcitationRecord> records;
    int e = -1;
    for (int q : excited) {
        if (Cancel) break;
        const TFDTD3DPort& port = run.ports[q];
        const TFDTD3DWaveguide& g = run.guides[port.waveguide];
        const bool zSide = port.side == 1 || port.side == 3;
        for (int m = st.SParameterRun != 0 ? 0 : std::max(st.Mode, 0); m < port.modes && !Cancel; ++m) {
            ++e;
            TExcitation ex;
            ex.runIndex = e, ex.runCount = total;
            ex.fileLambdaFirst = g.sweepFirst, ex.fileLambdaLast = g.sweepSecond, ex.fileLambdaCount = g.sweepPoints;
            ex.scanFrom = run.wavelengths.front(), ex.scanTo = run.wavelengths.back(), ex.scanCount = nl;
            ex.pulse = st.SParameterRun != 0 ? 1 : 0, ex.vectorMode = run.vectorMode;
            ex.side = port.side, ex.offset = port.distance, ex.angle = port.tilt;
            ex.row = g.widthSample[std::size_t(q)], ex.id = code, ex.mode = m;
            ex.runTime = st.PropagationDistance, ex.displayInterval = st.ViewStep;
            ex.wavelengths = run.wavelengths, ex.baseName = g.base;
            ex.sourcePlane = planes.source[port.side - 1] + (zSide ? L[2][0] : L[1][0]);

            // Port spectra of this excitation, sized to the interior faces.
            TPortSpectra source;
            std::array<TPortSpectra, 4> monitors;
            TPortAccumulators acc;
            auto size = [&](TPortSpectra& sp, bool zPlane) {
                std::vector<TAccumulator*> sets{&sp.EX, &sp.EY, &sp.HX, &sp.HY};
                if (setup.ReactionForm()) sets.insert(sets.end(), {&sp.HXOuter, &sp.HYOuter});
                for (TAccumulator* a : sets) {
                    *a = {nl, run.nx - 1, zPlane ? run.ny - 1 : run.nz - 1, {}};
                    a->values.assign(std::size_t(nl) * a->na * a->nb, {0.0, 0.0});
                }
            };
            if (st.SParameterRun != 0) {
                size(source, zSide);
                acc.incident = {&source.EX, &source.EY, &source.HY, &source.HX};
                if (setup.ReactionForm()) acc.incidentOuter = {&source.HYOuter, &source.HXOuter};
                for (int s = 0; s < 4; ++s) {
                    acc.planes[s] = setup.RecordedPlane(s + 1, port.side);
                    acc.flags[s] = sideCounts[s] > 0;
                    if (!acc.flags[s]) continue;
                    size(monitors[s], s % 2 == 0);
                    acc.monitors[s] = {&monitors[s].HY, &monitors[s].HX, &monitors[s].EX, &monitors[s].EY};
                    if (setup.ReactionForm()) acc.monitorsOuter[s] = {&monitors[s].HYOuter, &monitors[s].HXOuter};
                }
                if (st.VectorFlag == 0)
                    for (int s = 0; s < 4; ++s) acc.monitors[s][0] = acc.flags[s] ? &monitors[s].EX : nullptr;
                if (st.VectorFlag == 0) acc.incident[0] = &source.EX;
            }
            const bool ok = st.VectorFlag != 0 ? FullFDTD3DEngine(&device, ex, run.grid, out, acc)
                                               : SemiFDTD3DEngine(&device, ex, run.grid, out, acc);
            if (!ok) Cancel = true;
            if (Cancel) break;
            if (st.SParameterRun != 0) {
                // A full-vector run keeps its launch and its monitors as recorded (each E
                // beside the H it pairs with in the Yee cell) for the reaction form.
                TFullExcitationRecord record;
                if (setup.ReactionForm()) record = {q, m, source, monitors, {}, {}};
                GetSparameter(setup, q, m, source, monitors, run.S, st.VectorFlag != 0 ? &run.SCross : nullptr,
                              &record.launched, &record.launchedIndex);
                if (setup.ReactionForm()) records.push_back(std::move(record));
            } else {
                // Every mode of a field run gets its own block in the field files.
                const TSResultHeaderData header = ResultHeaderOfDevice(device);
                static const int kCodes[3] = {5, 4, 3};
                for (int kind = 0; kind < 3; ++kind) {
                    const TPlaneSet& set = run.A[kind];
                    if (set.planes < 1) continue;
                    for (bool phase : {false, true}) {
                        std::FILE* f = run.Find(pass, false, true, kind, phase);
                        if (f == nullptr) continue;
                        if (!phase)
                            for (const TFDTD3DRun::TFile& file : run.files)
                                if (file.file == f) run.frame->Listed().push_back(file.path);
                        Write3DFieldHeader(f, &header, set.na, set.nb, kCodes[kind]);
                        // First axis of the header (z; y in an XY plane), then the second.
                        const std::vector<double>* first = kind == 2 ? &run.grid.Y : &run.grid.Z;
                        const int firstLow = kind == 2 ? L[1][0] : L[2][0];
                        const int firstDec = kind == 2 ? run.dec[1] : run.dec[2];
                        const std::vector<double>* second = kind == 0 ? &run.grid.Y : &run.grid.X;
                        const int secondLow = kind == 0 ? L[1][0] : L[0][0];
                        const int secondDec = kind == 0 ? run.dec[1] : run.dec[0];
                        Write3DFieldFileMesh(f, *first, firstDec, set.nb, firstLow);
                        Write3DFieldFileMesh(f, *second, secondDec, set.na, secondLow);
                        const TPlaneSet& values = phase ? run.B[kind] : run.A[kind];
                        for (int r = 0; r < values.planes; ++r)
                            st.VectorFlag != 0 ? FullWrite3DFieldFileField(f, values, r)
                                               : SemiWrite3DFieldFileField(f, values, r);
                    }
                }
            }
            plat::CheckSuspended();
        }
    }
    if (Cancel) return false;
    if (st.SParameterRun != 0) {
        if (setup.ReactionForm()) FullReactionSparameter(setup, records, run.S);
        CompleteSMatrixBySymmetry(run.S, run.symmetry, run.ports);
        if (st.VectorFlag != 0) CompleteSMatrixBySymmetry(run.SCross, run.symmetry, run.ports);
        // A row of the file holds S[w][c][r] at (r, c): response at r to an excitation of c.
        std::vector<std::complex<double>> row(std::size_t(M) * M);
        for (int w = 0; w < nl; ++w)
            for (int cross = 0; cross < (run.crossPolar[std::size_t(pass)] ? 2 : 1); ++cross) {
                const TSMatrixStore& S = cross ? run.SCross : run.S;
                for (int r = 0; r < M; ++r)
                    for (int c = 0; c < M; ++c) row[std::size_t(r) * M + c] = S.At(w, c, r);
                if (!cross && st.VectorFlag == 0) Reciprocity.Note(row.data(), M, run.wavelengths[std::size_t(w)]);
                WriteComplexVectorLine(run.Find(pass, cross != 0, false), row.data(), M * M);
            }
    }
    if (!DynamicShow) SendItemProgress(100);
    return true;
}
