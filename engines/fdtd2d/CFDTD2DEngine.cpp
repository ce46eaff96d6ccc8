#include "engines/fdtd2d/CFDTD2DEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CProjectData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/fdtd2d/FDTD2DGrid.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/ResultFile.h"
#include "host/IndexProfileWriter.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeFDTD2DEngine() { return new TCFDTD2DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekFDTD2D, &MakeFDTD2DEngine);

// Lines the time stepping needs inside the device along an axis that
// carries ports: source pair 4 and monitor pair 2 lines inside each edge,
// the two edges' lines apart.
constexpr int kLinesForPorts = 10;

TCEngParameter* Variable(const TCDeviceData& device, int i)
{
    return dynamic_cast<TCEngParameter*>(device.GetVar(i));
}

std::vector<double> Lines(const TCDvector* lines)
{
    std::vector<double> out;
    if (lines == nullptr) return out;
    out.assign(lines->Values(), lines->Values() + lines->Count());
    return out;
}

// The port table of the device at its current variable values.
std::vector<TSFDTDPort> PortTable(TCDeviceData& device)
{
    std::vector<TSFDTDPort> ports;
    const double cladding = device.TopView ? device.TopView->GetSubRefrectiveIndex() : 1.0;
    for (int i = 0; i < device.GetPortCount(); ++i) {
        const TCPortData* port = device.GetPort(i);
        if (port == nullptr) port = device.GetPortAt(i);
        if (port == nullptr) continue;
        TSFDTDPort p;
        p.Side = port->Side;
        p.Modes = std::max(port->ModeCount, 0);
        p.Width = static_cast<double>(port->GetPortWidth());
        p.Centre = static_cast<double>(port->GetPortDistance());
        p.Angle = port->Angle;
        p.Core = device.GetPortRefIndex(i);
        p.Cladding = cladding;
        ports.push_back(p);
    }
    return ports;
}

// (Re n)^2 of the top view on the device's cells, (i, j) at i + (ny-1)*j;
// empty when the view gives no matrix or a cancel stops the fill.
std::vector<double> CellPermittivity(TCFDTD2DEngine& engine, TCDeviceData& device, int ny, int nz)
{
    std::vector<double> eps;
    if (device.TopView) device.TopView->IndexCacheStale = 1;
    TOwned<TCDCmatrix> matrix = device.GetTopViewMeshMatrix();
    if (!matrix || ny < 2 || nz < 2) return eps;
    eps.assign(static_cast<std::size_t>(ny - 1) * (nz - 1), 1.0);
    for (int i = 0; i < ny - 1; ++i) {
        for (int j = 0; j < nz - 1; ++j) {
            if (engine.Cancel) return {};
            const double n = matrix->Get(i, j).real();
            eps[i + static_cast<std::size_t>(ny - 1) * j] = n * n;
        }
    }
    return eps;
}

void CloseAndDelete(std::vector<std::FILE*>& files, const TResultFileList& names)
{
    for (std::size_t k = 0; k < files.size(); ++k) {
        TCEMUtil::DiscardResultFile(files[k]);
        files[k] = nullptr;
        if (k < names.size()) TCEMUtil::DeleteFileIfExists(names[k]);
    }
}

} // namespace

std::string TCFDTD2DEngine::ProblemFault(const TSFDTDProblem& problem)
{
    const int P = static_cast<int>(problem.Ports.size());
    if (problem.SParameterRun && (problem.Symmetry < 1 || problem.Symmetry > 4))
        return "The symmetry setting of the 2D-FDTD solver is not valid: it must be 1 (none), 2 (horizontal), "
               "3 (vertical) or 4 (both)";
    if (!problem.SParameterRun && problem.ModeLaunch &&
        (problem.LaunchPort < 0 || problem.LaunchPort >= P || problem.LaunchMode < 0 ||
         problem.LaunchMode >= problem.Ports[problem.LaunchPort].Modes))
        return "The launch port or launch mode of the 2D-FDTD field run does not exist in the device";
    if (!problem.SParameterRun && !problem.ModeLaunch && (problem.LaunchPort < 0 || problem.LaunchPort >= P))
        return "The launch port of the 2D-FDTD field run does not exist in the device";
    const int ny = static_cast<int>(problem.Y.size()), nz = static_cast<int>(problem.Z.size());
    bool alongZ = false, alongY = false;
    for (const auto& p : problem.Ports) {
        if (p.Side < 1 || p.Side > 4) return "A port of the device lies on no edge of the 2D-FDTD window";
        (p.Side == 1 || p.Side == 3 ? alongZ : alongY) = true;
    }
    if ((alongZ && nz < kLinesForPorts) || (alongY && ny < kLinesForPorts) || ny < 3 || nz < 3)
        return "The mesh is too coarse for the ports of the 2D-FDTD run: the source and monitor lines need at "
               "least 10 mesh lines across the device between facing ports";
    if (problem.Lambda.First <= 0 || problem.Lambda.Last <= 0)
        return "The wavelength of the 2D-FDTD run must be positive";
    return {};
}

bool TCFDTD2DEngine::CheckMeshSize(int ny0, int nz0, const std::vector<double>& eps, const std::vector<double>& z,
                                   const std::vector<double>& y, double lambda)
{
    // Cells of the first row and column are not examined.
    double largest = 0;
    for (int k = 1; k + 1 < ny0 && k + 1 < static_cast<int>(y.size()); ++k) largest = std::max(largest, y[k + 1] - y[k]);
    for (int l = 1; l + 1 < nz0 && l + 1 < static_cast<int>(z.size()); ++l) largest = std::max(largest, z[l + 1] - z[l]);
    for (int l = 1; l <= nz0 - 2; ++l) {
        for (int k = 1; k <= ny0 - 2; ++k) {
            const double n = std::sqrt(std::max(eps[k + static_cast<std::size_t>(ny0 - 1) * l], 0.0));
            if (n < 7 && n > 0 && 0.1 * lambda / n < largest)
                return plat::MessageBox(kFDTDMeshWarning, "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) == plat::IDOK;
        }
    }
    return true;
}

void TCFDTD2DEngine::CompleteSBySymmetry(std::vector<std::complex<double>>& S, int symmetry, int wavelengths,
                                         const std::vector<TSFDTDPort>& ports)
{
    const int P = static_cast<int>(ports.size());
    int n[5] = {0, 0, 0, 0, 0};
    for (const auto& p : ports)
        if (p.Side >= 1 && p.Side <= 4) ++n[p.Side];
    std::vector<int> offset(P + 1, 0);
    for (int p = 0; p < P; ++p) offset[p + 1] = offset[p] + ports[p].Modes;
    const int T = offset[P];
    const auto sideOf = [&](int p) { return ports[p].Side; };
    const auto mirrorLR = [&](int p) {
        switch (sideOf(p)) {
        case 1: case 3: return P - n[4] - 1 - p;
        case 2: return 2 * n[1] + n[2] - 1 - p;
        default: return 2 * P - n[4] - 1 - p;
        }
    };
    const auto mirrorTB = [&](int p) {
        switch (sideOf(p)) {
        case 1: return n[1] - 1 - p;
        case 2: case 4: return P + n[1] - 1 - p;
        default: return 2 * n[1] + 2 * n[2] + n[3] - 1 - p;
        }
    };
    const auto copy = [&](auto map, const std::vector<int>& sources) {
        for (int w = 0; w < wavelengths; ++w) {
            for (int p : sources) {
                const int fp = map(p);
                if (fp < 0 || fp >= P) continue;
                for (int j = 0; j < ports[p].Modes && j < ports[fp].Modes; ++j) {
                    for (int q = 0; q < P; ++q) {
                        const int fq = map(q);
                        if (fq < 0 || fq >= P) continue;
                        for (int i = 0; i < ports[q].Modes && i < ports[fq].Modes; ++i) {
                            const std::size_t block = static_cast<std::size_t>(T) * T * w;
                            S[block + (offset[fp] + j) + static_cast<std::size_t>(T) * (offset[fq] + i)] =
                                S[block + (offset[p] + j) + static_cast<std::size_t>(T) * (offset[q] + i)];
                        }
                    }
                }
            }
        }
    };
    const auto range = [&](int from, int to) {
        std::vector<int> v;
        for (int k = std::max(from, 0); k < to && k < P; ++k) v.push_back(k);
        return v;
    };
    const auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const int s2 = n[1], s3 = n[1] + n[2], s4 = n[1] + n[2] + n[3];
    switch (symmetry) {
    case 2: copy(mirrorLR, join(join(range(0, n[1]), range(s2, s2 + (n[2] + 1) / 2)), range(P - (n[4] + 1) / 2, P))); break;
    case 3: copy(mirrorTB, join(join(range(0, (n[1] + 1) / 2), range(s3 + n[3] / 2, s4)), range(s4, P))); break;
    case 4:
        copy(mirrorTB, join(range(0, (n[1] + 1) / 2), range(P - (n[4] + 1) / 2, P)));
        copy(mirrorLR, join(join(range(0, n[1]), range(s2, s2 + (n[2] + 1) / 2)), range(P - (n[4] + 1) / 2, P)));
        break;
    default: break;
    }
}

bool TCFDTD2DEngine::CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& st, TCEngineInputCheck& check)
{
    check.Layout(false);
    check.PMLWidth("PML Y-min", st.PMLYMin).PMLWidth("PML Y-max", st.PMLYMax);
    check.PMLWidth("PML Z-min", st.PMLZMin).PMLWidth("PML Z-max", st.PMLZMax);
    check.PositiveValue("Propagation Distance", st.PropagationDistance);
    if (st.SParameterRun == 0 && !(st.ViewStep >= 0))
        check.Refuse("View Step is " + TCEngineInputCheck::Number(st.ViewStep) + "; it must not be negative");
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(std::max(mesh.YPointTotal, mesh.ZPointTotal)) - 1);
    // The grid before anything is made: fields, permittivity, update factors
    // and the UPML auxiliaries, about twelve doubles a cell.
    const double ny = double(mesh.YPointTotal) + std::max(st.PMLYMin, 0) + std::max(st.PMLYMax, 0);
    const double nz = double(mesh.ZPointTotal) + std::max(st.PMLZMin, 0) + std::max(st.PMLZMax, 0);
    check.Memory("the 2D FDTD grid of " + TCEngineInputCheck::Number(ny) + " x " + TCEngineInputCheck::Number(nz) +
                     " nodes",
                 96.0 * ny * nz);
    if (!check.Passed()) return false;
    // The time loop counts its steps in an int.
    try {
        if (!device.YLines || !device.ZLines) device.GenerateMeshInfo();
    } catch (const std::exception& error) {
        return check.Refuse(std::string("its mesh lines cannot be made (") + error.what() + ")").Passed();
    }
    const double dy = TCEngineInputCheck::SmallestSpacing(device.YLines.get());
    const double dz = TCEngineInputCheck::SmallestSpacing(device.ZLines.get());
    if (!(dy > 0 && dz > 0)) return check.Refuse("its mesh lines cannot be made").Passed();
    const double cdt = 0.9 * std::sqrt(1.0 / (1.0 / (dy * dy) + 1.0 / (dz * dz)));
    check.TimeSteps("Propagation Distance", st.PropagationDistance, cdt);
    if (st.SParameterRun == 0) check.TimeSteps("View Step", st.ViewStep, cdt);
    return check.Passed();
}

std::optional<TResultFileList> TCFDTD2DEngine::Execute(const TEngineItems& items)
{
    if (items.empty()) return std::nullopt;
    auto* device = static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TC2DFDTDSolverPar*>(device->GetSolverPar(0));
    TCEngineInputCheck check(*this, device);
    if (settings == nullptr) {
        check.Refuse("the device has no FDTD solver settings");
        return std::nullopt;
    }
    if (!CheckInputs(*device, *settings, check)) return TResultFileList{};

    const bool sRun = settings->SParameterRun != 0;
    const std::string base = TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, device->Number);
    TCEMUtil::DeleteOldResults(base, sRun);
    if (base.empty() || !TCEMUtil::ForceResultDir(base)) return std::nullopt;
    TResultFileList list;
    std::vector<std::FILE*> files;

    try {
        if (sRun) DynamicShow = false;
        TCEngParameter* wavelength = Variable(*device, 0);
        if (wavelength == nullptr) return std::nullopt;
        const int points = wavelength->GetPoints();
        TSFDTDWavelengths lambda;
        if (points == 1) {
            lambda = {2, static_cast<double>(wavelength->GetFrom()), static_cast<double>(wavelength->GetFrom()), 1};
        } else if (sRun) {
            lambda = {1, static_cast<double>(wavelength->GetFrom()), static_cast<double>(wavelength->GetTo()),
                      std::max(points, 1)};
        } else {
            const double now = static_cast<double>(wavelength->Current);
            lambda = {2, now, now, 1};
        }
        TCEngParameter* scan = nullptr;
        int scanCount = 1;
        if (device->ScanFlag != 0 && device->GetVarsCount() > 1) {
            scan = Variable(*device, device->GetVarsCount() - 1);
            if (scan != nullptr) scanCount = std::max(scan->GetPoints(), 1);
        }

        TSFDTDProblem problem;
        problem.SParameterRun = sRun;
        problem.Symmetry = settings->Symmetry;
        problem.LaunchPort = settings->InputPort;
        problem.LaunchMode = settings->Mode;
        problem.ModeLaunch = settings->ModeLaunch != 0;
        problem.StepY = std::max(settings->OutputStepTransverse, 1);
        problem.StepZ = std::max(settings->OutputStepPropagation, 1);
        problem.ViewStep = sRun ? 0.5 : settings->ViewStep;
        problem.Distance = settings->PropagationDistance;
        problem.Lambda = lambda;
        problem.YLow = std::max(settings->PMLYMin, 0);
        problem.YHigh = std::max(settings->PMLYMax, 0);
        problem.ZLow = std::max(settings->PMLZMin, 0);
        problem.ZHigh = std::max(settings->PMLZMax, 0);

        std::vector<int> polarisations;
        if (settings->Polarization == 0 || settings->Polarization == 2) polarisations.push_back(0);
        if (settings->Polarization == 1 || settings->Polarization == 2) polarisations.push_back(1);

        // Result files, opened in the order of the list.
        std::vector<std::vector<int>> filesOf(2);
        const auto open = [&](const std::string& name, int pol) {
            list.push_back(name);
            files.push_back(TCEMUtil::OpenResultFile(name));
            filesOf[pol].push_back(static_cast<int>(files.size()) - 1);
        };
        for (int pol : polarisations) {
            const std::string tag = pol == 0 ? ".ex" : ".ey";
            if (sRun) {
                open(base + tag + ".spm", pol);
                TSResultHeaderData header = ResultHeaderOfDevice(*device);
                WriteSParameterHeader(files.back(), &header);
            } else {
                open(base + tag + ".fld", pol);
                open(base + tag + ".phi", pol);
            }
        }

        bool meshChecked = false;
        bool finishedEarly = false;
        for (std::size_t pi = 0; pi < polarisations.size() && !Cancel; ++pi) {
            const int pol = polarisations[pi];
            problem.Code = pol == 0 ? 2 : 4;
            if (device->TopView) {
                device->TopView->Polarization = pol;
                device->TopView->IndexCacheStale = 1;
            }
            for (int s = 0; s < scanCount && !Cancel; ++s) {
                if (scan != nullptr) {
                    const long double from = scan->GetFrom(), to = scan->GetTo();
                    scan->Current = scanCount == 1 ? from : from + (to - from) * s / (scanCount - 1);
                    device->GenerateMeshInfo();
                } else if (!device->YLines || !device->ZLines) {
                    device->GenerateMeshInfo();
                }
                const std::string polText = pol == 0 ? "2D X Pol. " : "2D Y Pol. ";
                if (!sRun)
                    SendTaskCaption(pol == 0 ? "2D X Pol. Field: Ex" : "2D Y Pol. Field: Hx");
                else if (scanCount != 1)
                    SendTaskCaption(polText + "S Parameter (Scan" + std::to_string(s + 1) + ")");
                else
                    SendTaskCaption(polText + "S Parameter (Simulation)");
                if (sRun || !DynamicShow) {
                    SendItemProgress(0);
                    SendProgress(0);
                }

                problem.Ports = PortTable(*device);
                problem.Y = Lines(device->YLines.get());
                problem.Z = Lines(device->ZLines.get());
                const int ny = static_cast<int>(problem.Y.size()), nz = static_cast<int>(problem.Z.size());
                const std::string fault = ProblemFault(problem);
                if (!fault.empty()) {
                    plat::ShowMessage(fault);
                    Cancel = true;
                    break;
                }
                std::vector<double> cells = CellPermittivity(*this, *device, ny, nz);
                if (cells.empty() && !Cancel) {
                    plat::ShowMessage("The index distribution of the device cannot be evaluated on its mesh");
                    Cancel = true;
                }
                if (!meshChecked && !Cancel) {
                    meshChecked = true;
                    if (!CheckMeshSize(ny, nz, cells, problem.Z, problem.Y, lambda.First)) Cancel = true;
                }
                if (Cancel) break;
                problem.Eps = TCFDTD2DGrid::PadPermittivity(cells, ny, nz, problem.YLow, problem.YHigh, problem.ZLow,
                                                            problem.ZHigh);

                const int nyo = (ny - 1) / problem.StepY + 1, nzo = (nz - 1) / problem.StepZ + 1;
                if (!sRun && DynamicShow) {
                    std::vector<double> zAxis, yAxis;
                    for (int j = 0; j < nz; j += problem.StepZ) zAxis.push_back(problem.Z[j]);
                    for (int i = 0; i < ny; i += problem.StepY) yAxis.push_back(problem.Y[i]);
                    SendDynamicShowStart();
                    SendDynamicShowSize(nyo, nzo, true);
                    SendDynamicShowAxis(nzo, zAxis.data(), false);
                    SendDynamicShowAxis(nyo, yAxis.data(), true);
                    SendDynamicShowRange(&yAxis.front(), &yAxis.back(), true);
                    SendDynamicShowRange(&zAxis.front(), &zAxis.back(), false);
                }
                SendProgressDone(DynamicShow);

                TSFDTDResult result;
                SNFDTD2D(device, problem, result);
                if (Cancel) break;

                const auto& mine = filesOf[pol];
                if (sRun) {
                    const int T = problem.ModeCount();
                    CompleteSBySymmetry(result.S, problem.Symmetry, lambda.Count, problem.Ports);
                    for (int w = 0; w < lambda.Count; ++w)
                        WriteComplexVectorLine(files[mine[0]], result.S.data() + static_cast<std::size_t>(T) * T * w,
                                               T * T);
                } else {
                    std::vector<double> zAxis, yAxis;
                    for (int j = 0; j < nz && static_cast<int>(zAxis.size()) < nzo; j += problem.StepZ)
                        zAxis.push_back(problem.Z[j]);
                    for (int i = 0; i < ny && static_cast<int>(yAxis.size()) < nyo; i += problem.StepY)
                        yAxis.push_back(problem.Y[i]);
                    for (int f = 0; f < 2; ++f) {
                        std::FILE* file = files[mine[f]];
                        TSResultHeaderData header = ResultHeaderOfDevice(*device);
                        Write2DFieldHeader(file, &header, nyo, nzo);
                        WriteValueLines(file, zAxis.data(), static_cast<int>(zAxis.size()));
                        WriteValueLines(file, yAxis.data(), static_cast<int>(yAxis.size()));
                        const auto& values = f == 0 ? result.Amplitude : result.Phase;
                        for (int j = 0; j < nzo; ++j)
                            WriteValueLines(file, values.data() + static_cast<std::size_t>(nyo) * j, nyo);
                    }
                }
            }
            if (!Cancel && FinishHDW && pi + 1 < polarisations.size()) {
                finishedEarly = true;
                break;
            }
        }

        // The Y files of an X-then-Y run that a finish request cut short.
        if (finishedEarly && polarisations.size() == 2) {
            for (int k = static_cast<int>(files.size()) - 1; k >= 0; --k) {
                if (std::find(filesOf[1].begin(), filesOf[1].end(), k) == filesOf[1].end()) continue;
                TCEMUtil::DiscardResultFile(files[k]);
                TCEMUtil::DeleteFileIfExists(list[k]);
                files.erase(files.begin() + k);
                list.erase(list.begin() + k);
            }
        }
        if (Cancel) {
            CloseAndDelete(files, list);
            return TResultFileList{};
        }
        for (auto*& f : files)
            TCEMUtil::CloseResultFile(f), f = nullptr;
        return list;
    } catch (const std::exception& error) {
        const std::string text = std::string(kFDTDErrorPrefix) + error.what() + ")";
        WriteLogLine(text);
        plat::ShowMessage(text);
        CloseAndDelete(files, list);
        return std::nullopt;
    }
}

int TCFDTD2DEngine::IndexExecute(const TSIndexExportRequest& request)
{
    TOwned<TCProjectData> project = ReadExportedProject(request.ProjectFile);
    if (!project) return 0;
    TCDeviceData* device = FirstDeviceOf(*project);
    if (device == nullptr) return 0;
    device->GenerateMeshInfo();
    if (!device->YLines || !device->ZLines || !device->TopView) return 0;
    device->TopView->IndexCacheStale = 1;
    TOwned<TCDCmatrix> matrix = device->GetTopViewMeshMatrix();
    if (!matrix) return 0;
    const std::vector<double> y = Lines(device->YLines.get()), z = Lines(device->ZLines.get());
    const int ny = static_cast<int>(y.size()), nz = static_cast<int>(z.size());
    // The matrix holds cells; the last mesh line of each axis takes the
    // value of the cell before it.
    std::vector<double> values(static_cast<std::size_t>(ny) * nz);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < ny; ++i)
            values[static_cast<std::size_t>(j) * ny + i] =
                matrix->Get(std::min(i, std::max(matrix->Rows() - 1, 0)), std::min(j, std::max(matrix->Cols() - 1, 0)))
                    .real();
    TCIndexProfileWriter writer;
    if (!writer.Open(request.OutputFile, {"Z-Axis", z}, {"Y-Axis", y})) return 0;
    writer.WriteBlock(values);
    writer.Close();
    return 0;
}
