/*
 * Runs the 2D time-domain field solver for one device and writes its S-parameter or field files.
 * Execute checks the settings and opens the run frame, then hands over to a run object that takes
 * the polarisations in turn and, within one, the scan points. For a scan point the mesh lines,
 * ports and cell permittivities are read afresh into a shared problem description, which goes to
 * SNFDTD2D, and the result is written to files opened beforehand. The engine's Cancel flag is the
 * common stop signal: the steps test it before they compute or write more. IndexExecute is a
 * separate path that only exports the index profile of a project's device.
 */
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
#include "fdtdcore/FDTD2DGrid.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexProfileWriter.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace {

TCEngine* MakeFDTD2DEngine() { return new TCFDTD2DEngine; }
// The constant exists for its initialiser: registering the factory during static initialisation
// makes the engine kind known without a call from elsewhere.
const bool registered = TCEMUtil::RegisterEngineKind(ekFDTD2D, &MakeFDTD2DEngine);

// Lines the time stepping needs inside the device along an axis that
// carries ports: source pair 4 and monitor pair 2 lines inside each edge,
// the two edges' lines apart.
constexpr int kLinesForPorts = 10;

// A null list gives an empty vector, so a device without mesh lines reaches ProblemFault as zero
// lines and is refused there as too coarse.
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
    // CompleteSBySymmetry derives its mirror maps from positions in this table, so the ports must
    // stand in side order 1, 2, 3, 4. The table keeps the order in which the device hands them out
    // and does not sort.
    std::vector<TSFDTDPort> ports;
    const double cladding = device.TopView ? device.TopView->GetSubRefrectiveIndex() : 1.0;
    for (int i = 0; i < device.GetPortCount(); ++i) {
        const TCPortData* port = device.GetPort(i);
        // The second lookup is a fallback; a port that neither lookup finds is left out, and the
        // ports after it then move down one place in the table.
        if (port == nullptr) port = device.GetPortAt(i);
        if (port == nullptr) continue;
        TSFDTDPort p;
        p.Side = port->Side;
        // A negative mode count becomes 0, because the counts are later summed into offsets within
        // the S-matrix.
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
    // Marked stale before the matrix is requested, so that indices kept from an earlier scan value
    // or polarisation are not reused.
    if (device.TopView) device.TopView->IndexCacheStale = 1;
    TOwned<TCDCmatrix> matrix = device.GetTopViewMeshMatrix();
    // N mesh lines enclose N - 1 cells, so fewer than two lines on an axis leave no cell to fill.
    if (!matrix || ny < 2 || nz < 2) return eps;
    eps.assign(static_cast<std::size_t>(ny - 1) * (nz - 1), 1.0);
    for (int i = 0; i < ny - 1; ++i) {
        for (int j = 0; j < nz - 1; ++j) {
            // A cancel discards the partly filled array. ReadGrid tells this empty result from a
            // missing matrix by looking at Cancel.
            if (engine.Cancel) return {};
            // The imaginary part of the index is dropped: 1.5 + 0.01i gives 2.25.
            const double n = matrix->Get(i, j).real();
            eps[i + static_cast<std::size_t>(ny - 1) * j] = n * n;
        }
    }
    return eps;
}

}  // namespace

// Returns the first fault found as a message, or an empty string when the problem can be run. The
// order of the tests matters: the range of InputPort is tested before Ports is indexed with it.
std::string TCFDTD2DEngine::ProblemFault(const TSFDTDProblem& problem)
{
    const int P = static_cast<int>(problem.Ports.size());
    if (problem.SParameterRun && (problem.Symmetry < 1 || problem.Symmetry > 4))
        return "The symmetry setting of the 2D-FDTD solver is not valid: it must be 1 (none), 2 (horizontal), "
               "3 (vertical) or 4 (both)";
    if (!problem.SParameterRun && problem.ModeLaunch &&
        (problem.InputPort < 0 || problem.InputPort >= P || problem.Mode < 0 ||
         problem.Mode >= problem.Ports[problem.InputPort].Modes))
        return "The launch port or launch mode of the 2D-FDTD field run does not exist in the device";
    // Without a mode launch the launch port must still exist, but Mode is not looked at.
    if (!problem.SParameterRun && !problem.ModeLaunch && (problem.InputPort < 0 || problem.InputPort >= P))
        return "The launch port of the 2D-FDTD field run does not exist in the device";
    const int ny = static_cast<int>(problem.Y.size()), nz = static_cast<int>(problem.Z.size());
    // Ports on sides 1 and 3 face each other across Z, so they need kLinesForPorts lines in Z;
    // ports on sides 2 and 4 need them in Y. With ports on sides 1 and 3 alone, 9 Z lines are
    // refused while 3 Y lines are enough.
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

// Compares the largest mesh spacing of both axes with a tenth of the wavelength inside the
// material, and asks the user at the first cell where the spacing is larger. False means that the
// user declined to go on. The largest spacing is taken over the whole mesh, so it need not lie in
// the cell that triggers the question.
bool TCFDTD2DEngine::CheckMeshSize(int ny0, int nz0, const std::vector<double>& eps, const std::vector<double>& z,
                                   const std::vector<double>& y, double lambda)
{
    // Cells of the first row and column are not examined.
    double largest = 0;
    for (int k = 1; k + 1 < ny0 && k + 1 < static_cast<int>(y.size()); ++k)
        largest = std::max(largest, y[k + 1] - y[k]);
    for (int l = 1; l + 1 < nz0 && l + 1 < static_cast<int>(z.size()); ++l)
        largest = std::max(largest, z[l + 1] - z[l]);
    for (int l = 1; l <= nz0 - 2; ++l) {
        for (int k = 1; k <= ny0 - 2; ++k) {
            // Cell (k, l) is read with the row length ny0 - 1 that CellPermittivity uses; the two
            // must stay in step.
            const double n = std::sqrt(std::max(eps[k + static_cast<std::size_t>(ny0 - 1) * l], 0.0));
            // Cells with an index of 7 or more are passed over, and n > 0 keeps the division
            // defined. For a wavelength of 1.55 and n = 3.1 the limit is 0.155 / 3.1 = 0.05, so a
            // largest spacing of 0.06 brings up the question.
            if (n < 7 && n > 0 && 0.1 * lambda / n < largest)
                return plat::MessageBox(kFDTDMeshWarning, "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) == plat::IDOK;
        }
    }
    return true;
}

// Fills the S-matrix entries of ports that mirror a computed port by copying within S, one T x T
// block per wavelength. An entry sits at first index + T * second index, and both ports of the
// entry are mirrored. The maps assume ports numbered side after side, running around the window,
// with equal counts on the two sides that a mirror swaps.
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
    // The left-right mirror swaps sides 1 and 3 and reverses sides 2 and 4 in themselves. With two
    // ports on each of sides 1 and 3 and no others, P = 4 and port 0 maps to 3, port 1 to 2.
    const auto mirrorLR = [&](int p) {
        switch (sideOf(p)) {
        case 1:
        case 3: return P - n[4] - 1 - p;
        case 2: return 2 * n[1] + n[2] - 1 - p;
        default: return 2 * P - n[4] - 1 - p;
        }
    };
    // The top-bottom mirror reverses sides 1 and 3 in themselves and swaps sides 2 and 4. With two
    // ports on every side, port 0 maps to 1 and port 7 to 8 + 2 - 1 - 7 = 2.
    const auto mirrorTB = [&](int p) {
        switch (sideOf(p)) {
        case 1: return n[1] - 1 - p;
        case 2:
        case 4: return P + n[1] - 1 - p;
        default: return 2 * n[1] + 2 * n[2] + n[3] - 1 - p;
        }
    };
    // Copies the entries whose first index belongs to a source port p to the mirrored port.
    // Targets outside the table are skipped, and where mode counts differ only the modes that both
    // ports have are copied. A port that mirrors onto itself gets the second half of its entries
    // from the first.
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
    // Clipped to the existing ports, so a side without ports gives an empty list and not an
    // invalid index.
    const auto range = [&](int from, int to) {
        std::vector<int> v;
        for (int k = std::max(from, 0); k < to && k < P; ++k) v.push_back(k);
        return v;
    };
    const auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // First port of sides 2, 3 and 4; side 1 starts at 0.
    const int s2 = n[1], s3 = n[1] + n[2], s4 = n[1] + n[2] + n[3];
    switch (symmetry) {
    case 2:
        // The sources are side 1, the first half of side 2 and the last half of side 4. Halves are
        // rounded up so that a middle port is included: of three ports on side 2 the first two are
        // sources, and the second maps to itself.
        copy(mirrorLR, join(join(range(0, n[1]), range(s2, s2 + (n[2] + 1) / 2)), range(P - (n[4] + 1) / 2, P)));
        break;
    case 3: copy(mirrorTB, join(join(range(0, (n[1] + 1) / 2), range(s3 + n[3] / 2, s4)), range(s4, P))); break;
    case 4:
        // The top-bottom copy must come first, because the left-right copy reads ports it has just
        // filled. With two ports on every side the first sources are 0 and 7: the first copy fills
        // 1 and 2, and the second then takes 0, 1, 2 and 7 to 5, 4, 3 and 6.
        copy(mirrorTB, join(range(0, (n[1] + 1) / 2), range(P - (n[4] + 1) / 2, P)));
        copy(mirrorLR, join(join(range(0, n[1]), range(s2, s2 + (n[2] + 1) / 2)), range(P - (n[4] + 1) / 2, P)));
        break;
    default: break;
    }
}

// Checks in stages, from plain settings to grid size to step counts, and leaves at the first stage
// that fails, so that later stages can build on earlier ones. In particular MeshData is
// dereferenced after the first Passed, and the memory estimate precedes the making of mesh lines.
bool TCFDTD2DEngine::CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& st, TCEngineInputCheck& check)
{
    check.Layout(false).LayoutGrid(false);
    check.PortCores();
    check.PMLWidth("PML Y-min", st.PMLYMin).PMLWidth("PML Y-max", st.PMLYMax);
    check.PMLWidth("PML Z-min", st.PMLZMin).PMLWidth("PML Z-max", st.PMLZMax);
    check.PositiveValue("Propagation Distance", st.PropagationDistance);
    if (st.SParameterRun != 0) check.MirrorPlanes(st);
    // Written as a negated comparison so that a NaN is refused as well.
    if (st.SParameterRun == 0 && !(st.ViewStep >= 0))
        check.Refuse("View Step is " + TCEngineInputCheck::Number(st.ViewStep) + "; it must not be negative");
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(std::max(mesh.YPointTotal, mesh.ZPointTotal)) - 1);
    // The grid before anything is made: fields, permittivity, update factors
    // and the UPML auxiliaries, about twelve doubles a cell.
    const double ny = double(mesh.YPointTotal) + std::max(st.PMLYMin, 0) + std::max(st.PMLYMax, 0);
    const double nz = double(mesh.ZPointTotal) + std::max(st.PMLZMin, 0) + std::max(st.PMLZMax, 0);
    // 96 bytes are twelve doubles of eight bytes: 1000 x 1000 nodes, absorbing layers included,
    // come to 96 MB.
    check.Memory("the 2D FDTD grid of " + TCEngineInputCheck::Number(ny) + " x " + TCEngineInputCheck::Number(nz) +
                     " nodes",
                 96.0 * ny * nz);
    if (!check.Passed()) return false;
    // The time loop counts its steps in an int.
    try {
        // Making the lines may throw; the handler turns that into a refusal, since this runs
        // outside the try block of Execute.
        if (!device.YLines || !device.ZLines) device.GenerateMeshInfo();
    } catch (const std::exception& error) {
        return check.Refuse(std::string("its mesh lines cannot be made (") + error.what() + ")").Passed();
    }
    const double dy = TCEngineInputCheck::SmallestSpacing(device.YLines.get());
    const double dz = TCEngineInputCheck::SmallestSpacing(device.ZLines.get());
    if (!(dy > 0 && dz > 0)) return check.Refuse("its mesh lines cannot be made").Passed();
    // The distance light covers in one time step, at 0.9 of the Courant limit for the smallest
    // spacings. For dy = dz = 0.02 it is 0.9 * sqrt(1 / 5000), about 0.0127, so a distance of 100
    // takes some 7900 steps.
    const double cdt = 0.9 * std::sqrt(1.0 / (1.0 / (dy * dy) + 1.0 / (dz * dz)));
    check.TimeSteps("Propagation Distance", st.PropagationDistance, cdt);
    if (st.SParameterRun == 0) check.TimeSteps("View Step", st.ViewStep, cdt);
    return check.Passed();
}

namespace {

// One 2D FDTD run of a device on the run frame: the polarisations in turn,
// each over the structure scan, one time-domain computation per scan point.
class TFDTD2DRun {
public:
    // Keeps references to all four arguments, so they must outlive the run object.
    TFDTD2DRun(TCFDTD2DEngine& engine, TCDeviceData& device, const TC2DFDTDSolverPar& settings, TEngineRunFrame& frame)
        : engine_(engine), device_(device), settings_(settings), frame_(frame)
    {
    }
    bool SParameterRun() const { return settings_.SParameterRun != 0; }

    // The result list; none when the device has no wavelength.
    std::optional<TResultFileList> Run();

private:
    // Serve both as indices into paths_ and files_ and as the value given to the top view's
    // Polarization.
    static constexpr int kX = 0, kY = 1;

    TSFDTDWavelengths Wavelengths(const TWavelengthSweep& sweep) const;
    void SetUpProblem(const TSFDTDWavelengths& lambda);
    void OpenFiles();
    void RunPolarisation(int pol);
    void RunScanPoint(int pol, int s);
    void SendCaption(int pol, int s);
    bool ReadGrid(std::vector<double>& cells);
    void StartDynamicShow(int nyo, int nzo);
    void WriteSParameters(int pol, TSFDTDResult& result);
    void WriteField(int pol, const TSFDTDResult& result, int nyo, int nzo);

    TCFDTD2DEngine& engine_;
    TCDeviceData& device_;
    const TC2DFDTDSolverPar& settings_;
    TEngineRunFrame& frame_;
    // SetUpProblem fills the settings once; Code changes per polarisation, and Ports, Y, Z and Eps
    // are replaced at every scan point.
    TSFDTDProblem problem_;
    std::vector<int> polarisations_;
    TCEngParameter* scan_ = nullptr;
    int scanCount_ = 1;
    bool meshChecked_ = false;
    // The largest remaining energy fraction and distance over the computations so far. The two are
    // maximised separately and may come from different scan points.
    TFDTDEnergyWatch::TLeft energyLeft_;
    // Per polarisation: its S-parameter file, or its amplitude and phase files.
    std::vector<std::string> paths_[2];
    // The handles come from the frame and are not closed by this class.
    std::vector<std::FILE*> files_[2];
};

std::optional<TResultFileList> TFDTD2DRun::Run()
{
    if (SParameterRun()) engine_.DynamicShow = false;
    const TWavelengthSweep sweep = frame_.Wavelengths(TSweepRule::SpanTimesIndex);
    if (sweep.Variable == nullptr) return std::nullopt;
    // SetUpProblem must precede OpenFiles, which creates files for the polarisations listed there.
    SetUpProblem(Wavelengths(sweep));
    scan_ = frame_.Scanned();
    scanCount_ = frame_.ScanPoints();
    OpenFiles();

    for (std::size_t pi = 0; pi < polarisations_.size() && !engine_.Cancel; ++pi) {
        RunPolarisation(polarisations_[pi]);
        // A finish request lets the current polarisation be written but starts no further one.
        // OpenFiles has already created the files of the second, so they are dropped from the
        // results.
        if (!engine_.Cancel && engine_.FinishHDW && pi + 1 < polarisations_.size()) {
            // The Y files of an X-then-Y run that a finish request cut short.
            for (const std::string& path : paths_[kY]) frame_.Drop(path);
            break;
        }
    }
    // A run that ended too soon is still written: its user is told how much
    // longer it should go on.
    if (!engine_.Cancel) TFDTDEnergyWatch::Warn("2D FDTD", device_.Name, settings_.PropagationDistance, energyLeft_);
    // Reached after a cancel too, so the frame closes the run in either case.
    return frame_.Finish();
}

TSFDTDWavelengths TFDTD2DRun::Wavelengths(const TWavelengthSweep& sweep) const
{
    // A sweep of one point is that point's wavelength, also in a field run.
    if (sweep.Variable->GetPoints() == 1) return {2, sweep.From, sweep.From, 1};
    // The leading value is 1 for a range of wavelengths and 2 for a single one. A field run uses
    // one wavelength even if the variable is swept.
    if (SParameterRun()) return {1, sweep.From, sweep.To, sweep.Points};
    const double now = frame_.Wavelengths(sweep.Rule, false).From;
    return {2, now, now, 1};
}

void TFDTD2DRun::SetUpProblem(const TSFDTDWavelengths& lambda)
{
    problem_.SParameterRun = SParameterRun();
    problem_.Symmetry = settings_.Symmetry;
    problem_.InputPort = settings_.InputPort;
    problem_.Mode = settings_.Mode;
    problem_.ModeLaunch = settings_.ModeLaunch != 0;
    // Steps are at least 1: they divide the line counts in RunScanPoint and advance the axis
    // loops, which would not end with a step of 0.
    problem_.StepY = std::max(settings_.OutputStepTransverse, 1);
    problem_.StepZ = std::max(settings_.OutputStepPropagation, 1);
    // An S-parameter run gets a fixed step, since CheckInputs examines the user's View Step for
    // field runs alone.
    problem_.ViewStep = SParameterRun() ? 0.5 : settings_.ViewStep;
    problem_.PropagationDistance = settings_.PropagationDistance;
    problem_.Lambda = lambda;
    problem_.YLow = std::max(settings_.PMLYMin, 0);
    problem_.YHigh = std::max(settings_.PMLYMax, 0);
    problem_.ZLow = std::max(settings_.PMLZMin, 0);
    problem_.ZHigh = std::max(settings_.PMLZMax, 0);
    // Setting 2 selects both, X before Y, an order that the finish handling in Run depends on. The
    // list is appended to, so this method must run once per object.
    if (settings_.Polarization == 0 || settings_.Polarization == 2) polarisations_.push_back(kX);
    if (settings_.Polarization == 1 || settings_.Polarization == 2) polarisations_.push_back(kY);
}

// Result files, listed in the order they are opened.
void TFDTD2DRun::OpenFiles()
{
    for (int pol : polarisations_) {
        const std::string stem = frame_.Base() + (pol == kX ? ".ex" : ".ey");
        // The order of the suffixes fixes the file indices: WriteField puts the amplitude into
        // index 0 (.fld) and the phase into index 1 (.phi).
        for (const char* suffix :
             SParameterRun() ? std::vector<const char*>{".spm"} : std::vector<const char*>{".fld", ".phi"}) {
            const std::string path = stem + suffix;
            paths_[pol].push_back(path);
            files_[pol].push_back(SParameterRun() ? frame_.OpenSParameters(path) : frame_.Open(path, true));
        }
    }
}

void TFDTD2DRun::RunPolarisation(int pol)
{
    problem_.Code = pol == kX ? 2 : 4;
    if (device_.TopView) {
        // Set before the scan loop, because ReadGrid evaluates the index distribution through this
        // view.
        device_.TopView->Polarization = pol;
        device_.TopView->IndexCacheStale = 1;
    }
    frame_.ForEachScanPoint([&](int s) {
        RunScanPoint(pol, s);
        return true;
    });
}

void TFDTD2DRun::RunScanPoint(int pol, int s)
{
    if (scan_ != nullptr) {
        // The mesh of the scan value the frame has set.
        device_.GenerateMeshInfo();
    } else if (!device_.YLines || !device_.ZLines) {
        device_.GenerateMeshInfo();
    }
    SendCaption(pol, s);
    if (SParameterRun() || !engine_.DynamicShow) {
        engine_.SendItemProgress(0);
        engine_.SendProgress(0);
    }
    std::vector<double> cells;
    // On failure the run is already cancelled, so nothing is computed or written for this point.
    if (!ReadGrid(cells)) return;
    const int ny = static_cast<int>(problem_.Y.size()), nz = static_cast<int>(problem_.Z.size());
    // Y and Z stay without the absorbing layers; only the permittivity is extended by them, and
    // the output sizes below count the device's own lines.
    problem_.Eps =
        TCFDTD2DGrid::PadPermittivity(cells, ny, nz, problem_.YLow, problem_.YHigh, problem_.ZLow, problem_.ZHigh);
    const int nyo = (ny - 1) / problem_.StepY + 1, nzo = (nz - 1) / problem_.StepZ + 1;
    if (!SParameterRun() && engine_.DynamicShow) StartDynamicShow(nyo, nzo);
    engine_.SendProgressDone(engine_.DynamicShow);

    TSFDTDResult result;
    engine_.SNFDTD2D(&device_, problem_, result);
    if (engine_.Cancel) return;
    energyLeft_.fraction = std::max(energyLeft_.fraction, result.EnergyLeft.fraction);
    energyLeft_.distance = std::max(energyLeft_.distance, result.EnergyLeft.distance);
    if (SParameterRun())
        WriteSParameters(pol, result);
    else
        WriteField(pol, result, nyo, nzo);
}

void TFDTD2DRun::SendCaption(int pol, int s)
{
    const std::string polText = pol == kX ? "2D X Pol. " : "2D Y Pol. ";
    // The field shown is Ex for the X polarisation and Hx for the Y polarisation.
    if (!SParameterRun())
        engine_.SendTaskCaption(pol == kX ? "2D X Pol. Field: Ex" : "2D Y Pol. Field: Hx");
    else if (scanCount_ != 1)
        engine_.SendTaskCaption(polText + "S Parameter (Scan" + std::to_string(s + 1) + ")");
    else
        engine_.SendTaskCaption(polText + "S Parameter (Simulation)");
}

// The ports, the mesh lines and the cells' permittivity of the scan point; false
// (the run cancelled) when the problem cannot be run or the user stops at the
// mesh warning, which is shown once a run.
bool TFDTD2DRun::ReadGrid(std::vector<double>& cells)
{
    problem_.Ports = PortTable(device_);
    problem_.Y = Lines(device_.YLines.get());
    problem_.Z = Lines(device_.ZLines.get());
    const int ny = static_cast<int>(problem_.Y.size()), nz = static_cast<int>(problem_.Z.size());
    // Tested at every scan point, since a scanned variable can change the ports and the mesh.
    const std::string fault = TCFDTD2DEngine::ProblemFault(problem_);
    if (!fault.empty()) {
        frame_.Refuse(fault);
        return false;
    }
    cells = CellPermittivity(engine_, device_, ny, nz);
    if (cells.empty() && !engine_.Cancel)
        frame_.Refuse("The index distribution of the device cannot be evaluated on its mesh");
    // CheckMeshSize indexes the cells without a bounds check, so it must not see an empty array.
    // The Cancel test ensures this and relies on Refuse having set the flag.
    if (!meshChecked_ && !engine_.Cancel) {
        meshChecked_ = true;
        if (!TCFDTD2DEngine::CheckMeshSize(ny, nz, cells, problem_.Z, problem_.Y, problem_.Lambda.First))
            engine_.Cancel = true;
    }
    return !engine_.Cancel;
}

void TFDTD2DRun::StartDynamicShow(int nyo, int nzo)
{
    const int ny = static_cast<int>(problem_.Y.size()), nz = static_cast<int>(problem_.Z.size());
    std::vector<double> zAxis, yAxis;
    // Yields exactly nzo values, and the Y loop nyo, matching the sizes announced below.
    // ProblemFault has ensured at least three lines per axis, so front and back exist.
    for (int j = 0; j < nz; j += problem_.StepZ) zAxis.push_back(problem_.Z[j]);
    for (int i = 0; i < ny; i += problem_.StepY) yAxis.push_back(problem_.Y[i]);
    engine_.SendDynamicShowStart();
    engine_.SendDynamicShowSize(nyo, nzo, true);
    engine_.SendDynamicShowAxis(nzo, zAxis.data(), false);
    engine_.SendDynamicShowAxis(nyo, yAxis.data(), true);
    engine_.SendDynamicShowRange(&yAxis.front(), &yAxis.back(), true);
    engine_.SendDynamicShowRange(&zAxis.front(), &zAxis.back(), false);
}

void TFDTD2DRun::WriteSParameters(int pol, TSFDTDResult& result)
{
    const int T = problem_.ModeCount();
    // Completes the matrix in place before writing, which is why the result is not const; without
    // symmetry it stays unchanged.
    TCFDTD2DEngine::CompleteSBySymmetry(result.S, problem_.Symmetry, problem_.Lambda.Count, problem_.Ports);
    for (int w = 0; w < problem_.Lambda.Count; ++w)
        TCEngine::WriteComplexVectorLine(files_[pol][0], result.S.data() + static_cast<std::size_t>(T) * T * w, T * T);
}

// The amplitude and the phase file: header, Z and Y axes, then a row of Y
// samples per Z sample.
void TFDTD2DRun::WriteField(int pol, const TSFDTDResult& result, int nyo, int nzo)
{
    const int ny = static_cast<int>(problem_.Y.size()), nz = static_cast<int>(problem_.Z.size());
    std::vector<double> zAxis, yAxis;
    for (int j = 0; j < nz && static_cast<int>(zAxis.size()) < nzo; j += problem_.StepZ) zAxis.push_back(problem_.Z[j]);
    for (int i = 0; i < ny && static_cast<int>(yAxis.size()) < nyo; i += problem_.StepY) yAxis.push_back(problem_.Y[i]);
    for (int f = 0; f < 2; ++f) {
        std::FILE* file = files_[pol][f];
        // Built anew for each file, because the header writer receives a modifiable pointer.
        TSResultHeaderData header = ResultHeaderOfDevice(device_);
        TCEngine::Write2DFieldHeader(file, &header, nyo, nzo);
        TCEngine::WriteValueLines(file, zAxis.data(), static_cast<int>(zAxis.size()));
        TCEngine::WriteValueLines(file, yAxis.data(), static_cast<int>(yAxis.size()));
        const auto& values = f == 0 ? result.Amplitude : result.Phase;
        // Y runs fastest in the result arrays, so row j starts at nyo * j.
        for (int j = 0; j < nzo; ++j)
            TCEngine::WriteValueLines(file, values.data() + static_cast<std::size_t>(nyo) * j, nyo);
    }
}

}  // namespace

// Runs the first item of the list and ignores the rest. No value is returned when there is nothing
// to run or the results cannot be prepared, and an empty list when CheckInputs refuses the device.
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

    // Declared outside the try block so that it is still alive in the handler, which reports the
    // failure through it.
    TEngineRunFrame frame(*this, *device);
    if (!frame.PrepareResults(settings->SParameterRun != 0)) return std::nullopt;
    try {
        return TFDTD2DRun(*this, *device, *settings, frame).Run();
    } catch (const std::exception& error) {
        return frame.Fail(std::string(kFDTDErrorPrefix) + error.what() + ")", true);
    }
}

// Writes the real index, not its square, at every mesh line of the first device in the project.
// Each path returns 0, success included, so the return value does not tell whether a file was
// written.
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
    // With 5 Y lines there are 4 rows of cells, so i = 4 is clamped to row 3. The Y index runs
    // fastest in the values.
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
