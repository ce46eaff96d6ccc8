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
#include "host/ResultFile.h"
#include "host/WaveGuideFingerprint.h"
#include "kernels/zoriv/zoriv.h"
#include "host/CEngineInputCheck.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeSBend3DEngine() { return new TCSBend3DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekSBend3D, &MakeSBend3DEngine);

constexpr double kEllipsePi = 3.14159265;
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
    if (s.SParameterRun == 0 &&
        (s.OutputStepTransverse < 1 || s.OutputStepPropagation < 1 || s.OutputStepSecond < 1))
        return "3D bend data check: the output steps must be at least 1";
    return {};
}

} // namespace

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

// One polarisation's result files.
struct TPassFiles {
    bool Y = false;
    std::FILE* S = nullptr;       // .spm
    std::FILE* Cross = nullptr;   // .ex.y.spm / .ey.x.spm; none without the other polarisation's modes
    std::map<std::string, std::FILE*> Field;  // ".yz.fld", ".yz.phi", ...
};

} // namespace

std::optional<TResultFileList> TCSBend3DEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TCCylindricBPMSolverPar*>(device->GetSolverPar(0));
    if (settings != nullptr && device->TopView && !BendInputsPass(*this, *device, *settings, true))
        return TResultFileList{};
    const bool sParameterRun = settings == nullptr || settings->SParameterRun != 0;
    if (device->WaveGuideFieldFilesExist() == -1) {
        TCEngineInputCheck(*this, device).Refuse("the device has no waveguide mode files");
        return std::nullopt;
    }
    const std::string base = TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, device->Number);
    if (base.empty()) return std::nullopt;
    TCEMUtil::DeleteOldResults(base, sParameterRun);
    if (!TCEMUtil::ForceResultDir(base)) return std::nullopt;
    if (sParameterRun) DynamicShow = false;

    TResultFileList list;
    std::vector<std::string> written;  // every file opened, phase files too
    const auto refuse = [&](const std::string& text) {
        WriteLogLine(text);
        plat::ShowMessage(text);
        Cancel = true;
        return list;
    };
    if (settings == nullptr || !device->TopView || Parameter(*device, 0) == nullptr)
        return refuse("3D bend data check: the device has no cylindrical BPM settings or no wavelength");
    const TCPortData* port1 = device->GetPort(0);
    const TCPortData* port2 = device->GetPort(1);
    if (port1 == nullptr || port2 == nullptr) return refuse("3D bend data check: a bend needs the ports 1 and 2");
    const int modes1 = port1->ModeCount, modes2 = port2->ModeCount;
    if (const std::string fault = SettingsFault(*settings, modes1, modes2); !fault.empty()) return refuse(fault);
    for (const int count : {device->GetYZPlaneCount(), device->GetXZPlaneCount(), device->GetXYPlaneCount()})
        if (!sParameterRun && (count < 0 || count > kMaxPlanes))
            return refuse("3D bend data check: at most " + std::to_string(kMaxPlanes) + " output planes of a kind");

    const bool fullVector = settings->VectorFlag != 0;
    const bool twoComponent = fullVector && device->FirstOptionByte != 0;
    const int polarisation = std::clamp<int>(settings->Polarization, 0, 2);
    const std::string modeBase = device->GetFirstWaveGuideResultFolder() + "/1";
    const std::string modeKind = twoComponent ? ".f" : ".s";
    // The cross-polar matrix of a pass projects on the other polarisation's
    // port modes: it is computed, and its file written, only where those
    // modes are there and current; the pass's own files are always read.
    const auto otherModesUsable = [&](bool y) {
        return TCEMUtil::CrossPolarModesCurrent(device->GetFirstWaveGuideResultFolder(), y ? 1 : 0, twoComponent,
                                                polarisation == 2);
    };

    // The grid of the mode files.
    TCDeviceData::TSWaveGuideModeParameter header;
    const std::string headerFile = modeBase + (polarisation == 1 ? ".ey.s.hfd" : ".ex.s.efd");
    if (!TCDeviceData::GetWaveGuideModeParameter(headerFile, header)) return std::nullopt;
    if (header.NY < 1 || header.NX < 1 || static_cast<double>(header.NY) * header.NX > 4194304.0 ||
        header.K < 1 || header.K > 3)
        return refuse("3D bend data check: the mode files' grid is empty or too large");
    if (polarisation == 2) {
        TCDeviceData::TSWaveGuideModeParameter other;
        TCDeviceData::GetWaveGuideModeParameter(modeBase + ".ey.s.hfd", other);
        if (other.NY != header.NY || other.NX != header.NX) {
            const std::string text = "There are different mesh number between X and Y";
            WriteLogLine(text);
            plat::ShowMessage(text);
            return std::nullopt;
        }
    }
    std::vector<TCDeviceData::TSWaveGuideVariable> lines;
    std::vector<double> fileY, fileX;
    TCDeviceData::GetWaveGuideVarible(header.K, headerFile, lines);
    TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, headerFile, fileY, fileX);
    if (static_cast<int>(lines.size()) != header.K || fileY.size() != static_cast<std::size_t>(header.NY) + 1 ||
        fileX.size() != static_cast<std::size_t>(header.NX) + 1)
        return refuse("3D bend data check: the mode files' header cannot be read");
    std::vector<double> widthSamples;
    if (header.K == 2) TCDeviceData::GetWaveGuideW(headerFile, widthSamples);

    TSBend3DModeFiles files;
    files.FileSamples = std::max(lines.back().Points, 1);
    files.FileFrom = lines.back().From;
    files.FileTo = lines.back().To;
    files.Unfold = header.UseSymmetry == 1;
    files.MirrorSign = files.Unfold && header.SymmetryKind != 0 ? -1 : 1;
    files.N1f = header.NY;
    files.N2f = header.NX;

    // The computation grid: the unfolded first axis measured from the guide's axis.
    TSBend3DGrid grid;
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
    grid.P1Low = settings->PMLYMin;
    grid.P1High = settings->PMLYMax;
    grid.P2Low = settings->PMLXMin;
    grid.P2High = settings->PMLXMax;
    if (const std::string fault = grid.Fault(); !fault.empty()) return refuse("3D bend data check: " + fault);
    MakeUpPML(grid);
    grid.Pml1.assign(static_cast<std::size_t>(grid.N1p()), 0.0);
    grid.Pml2.assign(static_cast<std::size_t>(grid.N2p()), 0.0);
    {
        const int n1p = grid.N1p(), n2p = grid.N2p();
        PMLBC1D2(&n1p, &grid.P1Low, &grid.P1High, grid.Steps1p.data(), reinterpret_cast<double*>(grid.Pml1.data()));
        PMLBC1D2(&n2p, &grid.P2Low, &grid.P2High, grid.Steps2p.data(), reinterpret_cast<double*>(grid.Pml2.data()));
    }

    // Files of the polarisations asked for, X before Y.
    std::vector<TPassFiles> passes;
    const auto open = [&](const std::string& path, bool listed) {
        std::FILE* f = TCEMUtil::OpenResultFile(path);
        written.push_back(path);
        if (listed) list.push_back(path);
        return f;
    };
    const TSResultHeaderData sHeader = ResultHeaderOfDevice(*device);
    const int planeCounts[3] = {device->GetYZPlaneCount(), device->GetXZPlaneCount(), device->GetXYPlaneCount()};
    const char* const kinds[3] = {".yz", ".xz", ".xy"};
    for (const bool y : {false, true}) {
        if ((polarisation == 0 && y) || (polarisation == 1 && !y)) continue;
        TPassFiles pass;
        pass.Y = y;
        const std::string own = y ? ".ey" : ".ex";
        if (sParameterRun) {
            pass.S = open(base + own + ".spm", true);
            WriteSParameterHeader(pass.S, &sHeader);
            if (fullVector && otherModesUsable(y)) {
                pass.Cross = open(base + own + (y ? ".x.spm" : ".y.spm"), true);
                WriteSParameterHeader(pass.Cross, &sHeader);
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                if (planeCounts[k] < 1) continue;
                const std::string stem = base + kinds[k] + own + (fullVector ? ".f" : ".s");
                pass.Field[std::string(kinds[k]) + ".fld"] = open(stem + ".fld", false);
                pass.Field[std::string(kinds[k]) + ".phi"] = open(stem + ".phi", false);
            }
        }
        passes.push_back(pass);
    }
    const auto closeAll = [&passes]() {
        for (TPassFiles& p : passes) {
            for (std::FILE** f : {&p.S, &p.Cross})
                TCEMUtil::CloseResultFile(*f), *f = nullptr;
            for (auto& entry : p.Field)
                TCEMUtil::CloseResultFile(entry.second), entry.second = nullptr;
        }
    };
    const auto deleteAll = [&]() {
        for (const std::string& path : written) TCEMUtil::DeleteFileIfExists(path);
        list.clear();
    };

    try {
        const TSBendSweep sweep = TSBendSweep::Of(*device, sParameterRun);
        TCEngParameter* wavelength = sweep.Wavelength;
        const int scanPoints = sweep.ScanPoints, points = sweep.Points;
        const int M = modes1 + modes2;
        std::vector<TBendComplex> coS(static_cast<std::size_t>(M) * M), crossS(coS.size());
        TCTopViewData& view = *device->TopView;
        const std::int32_t code = view.ComponentCode;

        for (int s = 0; s < scanPoints && !Cancel; ++s) {
            if (sweep.Scanned != nullptr) {
                sweep.SetScanPoint(s);
                view.IndexCacheStale = 1;
                device->GenerateMeshInfo();
            }
            // Geometry of this scan point.
            const auto var = [&view](const char* name) { return static_cast<double>(view.GetVarValue(name, 0)); };
            TSBend3DProblem problem;
            problem.FullVector = fullVector;
            problem.CrossPolar = twoComponent;
            problem.Modes[0] = modes1;
            problem.Modes[1] = modes2;
            problem.PadeOrder = settings->PadeOrder;
            problem.Alpha = settings->Alpha;
            problem.SolverTolerance = settings->SolverTolerance;
            problem.MaxIterations = settings->MaximumIterations < 50 ? 250 : settings->MaximumIterations;
            problem.SParameterRun = sParameterRun;
            problem.LaunchPort = std::clamp(settings->InputPort, 0, 1);
            problem.LaunchMode = settings->Mode;
            problem.Dz = settings->PropagationStep * (settings->Analytical == 1 ? 5.0 : 1.0);
            TSBendGuide& guide = problem.Guide;
            guide.W1 = static_cast<double>(port1->GetPortWidth());
            guide.W2 = static_cast<double>(port2->GetPortWidth());
            guide.L1 = var("L1");
            guide.L2 = var("L2");
            guide.Delta = var("Delta");
            const double H = var("H"), L = var("L");
            bool straight = false;
            if (IsSBend(code)) {
                problem.BendKind = 1;
                problem.Path.PathType = code % 100;
                problem.Path.H = H;
                problem.Path.L = L;
                problem.Path.Shape = 1.0;
                problem.RowOrder = var("Dir") > 0.0001;
                if (!(guide.W1 > 0) || !(guide.W2 > 0) || !(L > 0) || guide.L1 < 0 || guide.L2 < 0) {
                    refuse("3D bend data check: the port widths and the length L must be positive");
                    break;
                }
                const double total = L + guide.L1 + guide.L2;
                const int nz = std::max(1, static_cast<int>(total / problem.Dz));
                problem.Dz = total / nz;
                straight = !(std::fabs(H) > kSmall || std::fabs(guide.Delta) > kSmall ||
                             std::fabs(guide.W1 - guide.W2) > kSmall);
            } else {
                problem.BendKind = 2;
                problem.RowOrder = false;
                const int k = code % 100 <= 4 ? 1 : 2;
                TSBendEllipse& arc = problem.Arc;
                arc.Angle = 90.0 * k;
                arc.A = H / k - guide.Delta;
                arc.B = L - guide.Delta;
                if (!(arc.A > 0) || !(arc.B > 0) || !(guide.W1 > 0) || !(guide.W2 > 0) || guide.L1 < 0 ||
                    guide.L2 < 0) {
                    refuse("3D bend data check: the semi-axes H/k - Delta and L - Delta and the port widths must be "
                           "positive");
                    break;
                }
                const double dz = problem.Dz;
                const double length = (1.5 * (arc.A + arc.B) - std::sqrt(arc.A * arc.B)) * kEllipsePi * arc.Angle / 360.0;
                const int nz = static_cast<int>((length + guide.L1 + guide.L2) / dz);
                const auto straightSteps = [dz](double l) {
                    return l > kSmall ? std::max(1, static_cast<int>(std::lround(l / dz))) : 0;
                };
                arc.ArcSteps = std::max(1, nz - straightSteps(guide.L1) - straightSteps(guide.L2));
                arc.AngleStep = arc.Angle / arc.ArcSteps;
            }
            // The width sample of each port's modes.
            files.PortKey[0] = files.PortKey[1] = 0;
            for (std::size_t j = 0; j < widthSamples.size(); ++j) {
                if (std::fabs(widthSamples[j] - guide.W1) < 0.001) files.PortKey[0] = static_cast<int>(j);
                if (std::fabs(widthSamples[j] - guide.W2) < 0.001) files.PortKey[1] = static_cast<int>(j);
            }
            const std::vector<TSBendStep> plan = Plan(problem, false);
            const int nz = static_cast<int>(plan.size());

            // Field-run planes of this scan point and their axes.
            TSBend3DPlanes planes;
            std::vector<double> zAxis, yAxis, xAxis;
            if (!sParameterRun) {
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
                planes.YZ = indices(planeCounts[0], &TCDeviceData::GetYZPlanePosition, *device, grid.Nodes2);
                planes.XZ = indices(planeCounts[1], &TCDeviceData::GetXZPlanePosition, *device, yRelative);
                std::vector<int> xy = indices(planeCounts[2], &TCDeviceData::GetXYPlanePosition, *device, zLines);
                for (std::size_t q = 0; q < xy.size(); ++q)
                    if (device->GetXYPlanePosition(static_cast<int>(q)) >= zLines.back()) xy[q] = nz;
                planes.XY = xy;
                planes.Step1 = std::max(settings->OutputStepTransverse, 1);
                planes.Step2 = std::max(settings->OutputStepSecond, 1);
                planes.StepZ = std::max(settings->OutputStepPropagation, 1);
                planes.DisplayKind = device->GetDisplayPlaneKind();
                if (planes.DisplayKind == 2 || planes.DisplayKind == 3) {
                    const double shown = device->GetDisplayPlanePosition();
                    const std::vector<double>& axis = planes.DisplayKind == 2 ? grid.Nodes2 : yRelative;
                    int at = 0;
                    TCEMUtil::LocateInGrid(1, &shown, &at, static_cast<int>(axis.size()), axis.data());
                    planes.DisplayIndex = std::min(at, static_cast<int>(axis.size()) - 2);
                }
                if (!planes.Prepare(grid, nz, fullVector)) {
                    refuse("3D bend data check: an output plane lies outside the device");
                    break;
                }
                for (int r = 0; r < planes.CountZ; ++r)
                    zAxis.push_back(zLines[static_cast<std::size_t>(std::min(r * planes.StepZ, nz))]);
                zAxis.back() = zLines.back();
                for (int r = 0; r < planes.Count1; ++r) {
                    const int i = r * planes.Step1;
                    yAxis.push_back(0.5 * (grid.Nodes1[i] + grid.Nodes1[i + 1]) - grid.Nodes1.front());
                }
                for (int c = 0; c < planes.Count2; ++c) {
                    const int j = c * planes.Step2;
                    xAxis.push_back(0.5 * (grid.Nodes2[j] + grid.Nodes2[j + 1]));
                }
            }

            for (TPassFiles& pass : passes) {
                if (Cancel) break;
                problem.Y = pass.Y;
                view.Polarization = pass.Y ? 1 : 0;
                view.IndexCacheStale = 1;
                const std::string own = pass.Y ? ".ey" : ".ex", other = pass.Y ? ".ex" : ".ey";
                files.Neff = modeBase + own + modeKind + ".efi";
                files.E = modeBase + own + modeKind + ".efd";
                files.H = modeBase + own + modeKind + ".hfd";
                files.Neff2 = modeBase + other + modeKind + ".efi";
                files.E2 = modeBase + other + modeKind + ".efd";
                files.H2 = modeBase + other + modeKind + ".hfd";
                const std::string dex = modeBase + own + ".dex";
                if (sParameterRun) {
                    const std::string vector = fullVector ? "Full-vector" : "Semi-vector";
                    const std::string pol = pass.Y ? "3D Y-Polarization, " : "3D X-Polarization, ";
                    SendTaskCaption(scanPoints == 1 ? pol + vector + " S-Parameter(Simulation)"
                                                    : pol + vector + " S Parameter (Scan" + std::to_string(s + 1) + ")");
                } else {
                    planes.Caption =
                        Send3DFieldCaption(pass.Y ? 4 : 2, pass.Y, fullVector ? device->GetDisplayComponent() : -1);
                    const TSResultHeaderData h = ResultHeaderOfDevice(*device);
                    const struct {
                        const char* Kind;
                        int Code, First, Second;
                        const std::vector<double>* A;
                        const std::vector<double>* B;
                    } heads[3] = {{".yz", 5, planes.CountZ, planes.Count1, &zAxis, &yAxis},
                                  {".xz", 4, planes.CountZ, planes.Count2, &zAxis, &xAxis},
                                  {".xy", 3, planes.Count1, planes.Count2, &yAxis, &xAxis}};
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
                        const std::vector<double>& across = planes.DisplayKind == 2 ? yAxis : xAxis;
                        const std::vector<double>& along = planes.DisplayKind == 1 ? yAxis : zAxis;
                        SendDynamicShowStart();
                        SendDynamicShowSize(static_cast<int>(across.size()), static_cast<int>(along.size()), true);
                        SendDynamicShowAxis(static_cast<int>(along.size()), along.data(), false);
                        SendDynamicShowAxis(static_cast<int>(across.size()), across.data(), true);
                        SendDynamicShowRange(&across.front(), &across.back(), true);
                        SendDynamicShowRange(&along.front(), &along.back(), false);
                    }
                }
                std::fill(coS.begin(), coS.end(), TBendComplex(0.0));
                std::fill(crossS.begin(), crossS.end(), TBendComplex(0.0));
                const int passIndex = static_cast<int>(&pass - passes.data());
                const int passCount = static_cast<int>(passes.size());
                for (int w = 0; w < points && !Cancel; ++w) {
                    const double lambda = sweep.Lambda(w);
                    wavelength->Current = lambda;
                    problem.Lambda = lambda;
                    problem.WavelengthIndex = w;
                    problem.WavelengthCount = points;
                    problem.ScanFrom = sweep.From;
                    problem.ScanTo = sweep.To;
                    const long long total = static_cast<long long>(passCount) * scanPoints * points;
                    SendItemProgress(sParameterRun ? static_cast<int>(
                                                         (w + passIndex * points + static_cast<long long>(passCount) * s * points) *
                                                         100 / total)
                                                   : 50);
                    if (settings->Analytical != 0) {
                        plat::ShowMessage("Sorry, 3D anylitical solver is not avaialbe now!");
                        SendProgress(100 * w / points);
                    } else if (problem.BendKind == 1 && straight) {
                        if (sParameterRun) Straight3DWaveguide(files, problem, L + guide.L1 + guide.L2, coS.data());
                    } else {
                        BuildIndexColumns(dex, fileY, fileX, files.Unfold, lambda, problem.CoreProfile,
                                          problem.CladdingProfile);
                        problem.Planes = &planes;
                        NumericalBend3D(problem, files, grid, coS.data(),
                                        pass.Cross != nullptr ? crossS.data() : nullptr);
                    }
                    if (Cancel) break;
                    if (sParameterRun) {
                        WriteComplexMatrixLine(pass.S, coS.data(), 0.0, M, M);
                        if (pass.Cross != nullptr) WriteComplexMatrixLine(pass.Cross, crossS.data(), 0.0, M, M);
                    } else {
                        WriteFieldPlanes(planes, pass.Field);
                    }
                }
            }
        }
        if (!DynamicShow) {
            SendProgress(100);
            SendItemProgress(100);
        }
    } catch (const std::exception& error) {
        const std::string text = kErrorText + std::string(error.what()) + ")";
        WriteLogLine(text);
        plat::ShowMessage(text);
        deleteAll();
        closeAll();
        return std::nullopt;
    }
    // Files deleted while open are given up, never renamed into place.
    if (Cancel) deleteAll();
    closeAll();
    WriteLogLine("Done S Bend, leaving. Bye!");
    return list;
}
