#include "engines/bpmfdtd2d/CBPMFDTDEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/Thread.h"

namespace {

using Complex = std::complex<double>;
using TLine = std::vector<Complex>;

TCEngine* MakeBPMFDTDEngine() { return new TCBPMFDTDEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPMFDTD, &MakeBPMFDTDEngine);

constexpr double kCarrierTwoPi = 6.283185307179586;
// Value of array entries nothing was written into.
const Complex kEmpty(1e-12, 0.0);

double* Doubles(TLine& line) { return reinterpret_cast<double*>(line.data()); }
const double* Doubles(const TLine& line) { return reinterpret_cast<const double*>(line.data()); }

// One port of a scan point (sides: 1 start of Z, 2 low Y, 3 end of Z, 4 high Y).
struct TSHybridPort {
    int Side = 1;
    int Modes = 0;   // asked
    int Found = 0;   // guided at the current wavelength
    int Offset = 0;  // first row/column of its modes in S
    double Width = 0, Centre = 0, Angle = 0;
    double Core = 1, Cladding = 1;
    std::vector<double> Neff;
    TLine Table;  // launch fields of the polarisation, cell m of mode q at q + Modes*m
};

// The real index of the shape the port numbered i + 1 names.
double PortCoreIndex(const TCDeviceData& device, int i)
{
    const TCPortData* port = device.GetPort(i);
    for (int position = 0; position < device.GetPortCount(); ++position)
        if (device.GetPortAt(position) == port) return device.GetPortRefIndex(position);
    return 0;
}

// Cells of the surrounding guide a window holds before and after its region.
constexpr int kGuideCells = 2;

// Where the BPM passes from Z cell `from` into cell `to` of another index
// profile, the field takes the transmission of the abrupt change (its
// reflection is left out, as outside the windows everywhere). The march alone
// keeps the field's norm, not its power: a step between two guides passed
// n_out / n_in more power one way than the other.
void CrossIndexChange(const TSHybridGrid& grid, TLine& field, int from, int to, double lambda, double neff)
{
    const Complex* a = grid.Slice(from);
    const Complex* b = grid.Slice(to);
    if (std::equal(a, a + grid.Ny, b)) return;
    TLine epsA(a, a + grid.Ny), epsB(b, b + grid.Ny), reflected(grid.Ny), transmitted(grid.Ny);
    const int pade = 4, iterations = 100;
    const double tolerance = 1e-6, unused = 0.5;
    int status = 0;
    FACET1D(&grid.Code, &pade, &grid.Ny, Doubles(field), Doubles(reflected), Doubles(transmitted), Doubles(epsA),
            Doubles(epsB), &neff, &neff, &lambda, grid.Dy.data(), Doubles(grid.Pml), &iterations, &tolerance, &unused,
            &status);
    // A solve that stopped short hands back its estimate when it is close (else zeros).
    const bool usable = status == 0 || (status == 6 && std::any_of(transmitted.begin(), transmitted.end(),
                                                                   [](const Complex& v) { return v != 0.0; }));
    if (usable) field = transmitted;
}

// Reflective regions after merging and clipping: numbers 1 .. K with window
// cells M[k] .. N[k]; entries 0 and K + 1 are never reached.
struct TSRegions {
    int K = 0;
    std::vector<int> M, N;
};

TSRegions PrepareRegions(TCDeviceData& device, const TSHybridGrid& grid)
{
    const double z0 = grid.Z.front();
    const double L = grid.Z.back() - z0;
    std::vector<double> start, end;
    const int K0 = device.TopView ? std::max(device.TopView->GetVarsCount(), 0) : 0;
    for (int k = 0; k < K0; ++k) {
        const TCReflectiveRegionData* region = device.TopView->GetReflectiveRegion(k);
        if (region == nullptr) continue;
        start.push_back(region->ZStart);
        end.push_back(region->ZStart + region->GetZSize());
    }
    // Regions listed by increasing start; a gap of 1e-5 um or less joins two.
    std::vector<std::pair<double, double>> merged;
    for (std::size_t k = 0; k < start.size(); ++k) {
        if (!merged.empty() && start[k] - merged.back().second <= 1e-5)
            merged.back().second = std::max(merged.back().second, end[k]);
        else
            merged.emplace_back(start[k], end[k]);
    }
    // Only the regions inside the device, clipped to it.
    std::vector<std::pair<double, double>> inside;
    for (auto [a, b] : merged) {
        if (b < 0 || a > L) continue;
        inside.emplace_back(std::max(a, 0.0), std::min(b, L));
    }
    TSRegions regions;
    const int nz = grid.Nz();
    regions.M.assign(inside.size() + 2, -1000);
    regions.N.assign(inside.size() + 2, -2000);
    for (auto [a, b] : inside) {
        int m = -1, n = -1;
        for (int i = 0; i + 1 < nz; ++i)
            if (grid.Z[i] - z0 + 0.5 * grid.Dz[i] >= a) {
                m = i;
                break;
            }
        for (int i = nz - 2; i >= 0; --i)
            if (grid.Z[i] - z0 + 0.5 * grid.Dz[i] <= b) {
                n = i;
                break;
            }
        // A region narrower than one cell holds the cell nearest its middle.
        if (m < 0 || n < 0 || n < m) {
            const double mid = 0.5 * (a + b);
            int best = 0;
            for (int i = 0; i + 1 < nz; ++i)
                if (std::fabs(grid.Z[i] - z0 + 0.5 * grid.Dz[i] - mid) <
                    std::fabs(grid.Z[best] - z0 + 0.5 * grid.Dz[best] - mid))
                    best = i;
            m = n = best;
        }
        // The window reaches kGuideCells cells of the guide on either side of
        // the region (as far as the device allows): its source and exit rows
        // and the absorbing layers beyond them then lie in the guide the BPM
        // field travels in, so the injected field is a wave of the medium it
        // is injected into and every index step of the region, its first and
        // last included, is inside the FDTD window. (A region ending on a
        // step would otherwise hand the window a guide that stops at its edge
        // and a launch from that side a mode of the wrong medium.)
        m = std::max(m - kGuideCells, 0);
        n = std::min(n + kGuideCells, nz - 2);
        // Windows that would overlap the previous one join it.
        if (regions.K > 0 && m <= regions.N[regions.K] + 1) {
            regions.N[regions.K] = std::max(regions.N[regions.K], n);
            continue;
        }
        ++regions.K;
        regions.M[regions.K] = m;
        regions.N[regions.K] = n;
    }
    regions.M.resize(regions.K + 2);
    regions.N.resize(regions.K + 2);
    regions.M[regions.K + 1] = regions.N[regions.K + 1] = (nz - 1) + 1000;
    regions.M[0] = regions.N[0] = -1000;
    return regions;
}

}  // namespace

// --- helpers ------------------------------------------------------------------

void TCBPMFDTDEngine::MeshSteps(const std::vector<double>& y, const std::vector<double>& z, int yLow, int yHigh,
                                std::vector<double>& dy, std::vector<double>& dz)
{
    const int cells = static_cast<int>(y.size()) - 1;
    const int Ny = yLow + cells + yHigh;
    dy.assign(std::max(Ny, 0), 1.0);
    for (int i = 0; i < cells; ++i) dy[yLow + i] = y[i + 1] - y[i];
    for (int i = 0; i < yLow && cells > 0; ++i) dy[i] = dy[yLow];
    for (int i = yLow + cells; i < Ny && cells > 0; ++i) dy[i] = dy[yLow + cells - 1];
    dz.assign(z.size() > 1 ? z.size() - 1 : 0, 0.0);
    for (std::size_t i = 0; i < dz.size(); ++i) dz[i] = z[i + 1] - z[i];
}

std::vector<Complex> TCBPMFDTDEngine::ComplexIndex1d(TCDeviceData& device, int k, int Ny, int yLow, int yHigh)
{
    std::vector<Complex> out(std::max(Ny, 0));
    const int cells = Ny - yLow - yHigh;
    if (cells <= 0) return out;
    TComplexVector values(cells);
    device.GetBPMIndexByStep(k, &values);
    for (int i = 0; i < cells; ++i) {
        const double n = values.Get(i).real();
        out[yLow + i] = n * n;
    }
    for (int i = 0; i < yLow; ++i) out[i] = out[yLow];
    for (int i = yLow + cells; i < Ny; ++i) out[i] = out[yLow + cells - 1];
    return out;
}

void TCBPMFDTDEngine::AdvancePhase(std::vector<Complex>& field, double dz, double lambda, double neff)
{
    const Complex factor = std::polar(1.0, -dz * neff * kCarrierTwoPi / lambda);
    for (Complex& v : field) v *= factor;
}

void TCBPMFDTDEngine::BPMStep(const TSHybridGrid& grid, std::vector<Complex>& field, int k, double dz, int pade,
                              double alpha, double neff, double lambda)
{
    const int n = grid.Ny;
    TLine slice(grid.Slice(k), grid.Slice(k) + n);
    WVBPM2D2(&grid.Code, &pade, &n, Doubles(field), Doubles(slice), &alpha, &neff, &lambda, Doubles(grid.Pml), &dz);
    AdvancePhase(field, dz, lambda, neff);
}

void TCBPMFDTDEngine::AddFieldOutputLine(int row, int yLow, const std::vector<Complex>& field, TSHybridOutput& output)
{
    if (row < 0 || row >= output.Nzs) return;
    for (int i = 0; i < output.Nys; ++i)
        output.Field[static_cast<std::size_t>(row) * output.Nys + i] += field[yLow + i * output.StepY];
}

void TCBPMFDTDEngine::AddDisplayLineBPM(int row, int yLow, const std::vector<Complex>& field, TSHybridOutput& output)
{
    if (row < 0 || row >= output.Nzs || output.Display.empty()) return;
    const int n = output.NyDisplay;
    for (int i = 0; i < n; ++i) {
        const int b = output.StepY * i + yLow;
        Complex value;
        if (i == 0)
            value = field[b];
        else if (i == n - 1)
            value = field[b - 1];
        else
            value = 0.5 * (field[b] + field[b - 1]);
        output.Display[static_cast<std::size_t>(row) * n + i] += value;
    }
}

void TCBPMFDTDEngine::UpdateDisplayFieldBPM(int direction, int row, const TSHybridOutput& output)
{
    if (row < 0 || row >= output.Nzs || output.Display.empty()) return;
    const int n = output.NyDisplay;
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) {
        re[i] = output.Display[static_cast<std::size_t>(row) * n + i].real();
        im[i] = output.Display[static_cast<std::size_t>(row) * n + i].imag();
    }
    SendDynamicShowReal(row, re.data());
    SendDynamicShowImage(row, im.data());
    if (direction > 0 && row > 0) SendDynamicShowLine(row - 1);
    if (direction < 0 && row < output.Nzs - 1) SendDynamicShowLine(row);
}

void TCBPMFDTDEngine::AdvancePassProgress(TSPassProgress& progress, double units)
{
    progress.Units = std::min(progress.Units + units, 100.0);
    const int reached = static_cast<int>(progress.Units);
    while (progress.Sent < reached) {
        ++progress.Sent;
        if (!DynamicShow) SendProgress(progress.Sent);
    }
}

void TCBPMFDTDEngine::SendRisingItemProgress(int value, int& last)
{
    value = std::min(value, 100);
    if (value <= last) return;
    last = value;
    if (!DynamicShow) SendItemProgress(value);
}

std::string TCBPMFDTDEngine::SettingsFault(int viewStep, int launchPort, int launchMode, int portCount,
                                           int launchPortModes, bool sParameterRun, bool modeLaunch)
{
    if (viewStep <= 0)
        return "The view step of the 2D-BPM+FDTD solver must be at least 1 (the live view of the FDTD windows "
               "is refreshed every trips distance / view step)";
    if (!sParameterRun && (launchPort < 0 || launchPort >= portCount))
        return "The launch port of the 2D-BPM+FDTD field run does not exist in the device";
    if (!sParameterRun && modeLaunch && (launchMode < 0 || launchMode >= launchPortModes))
        return "The launch mode of the 2D-BPM+FDTD field run does not exist in the port";
    return {};
}

// --- the run --------------------------------------------------------------------

namespace {

// The passes of one launched mode and the outputs they leave.
class THybridLaunch {
public:
    THybridLaunch(TCBPMFDTDEngine& engine, const TSHybridGrid& grid, const TSRegions& regions, TSHybridOutput& output,
                  const TC2DBPMFDTDSolverPar& settings, double lambda, int maxTrips, double stopRatio)
        : engine_(engine),
          grid_(grid),
          regions_(regions),
          output_(output),
          settings_(settings),
          lambda_(lambda),
          maxTrips_(maxTrips),
          stopRatio_(stopRatio)
    {
    }

    // Runs the passes of a field launched at the start (side 1) or the end
    // (side 3) of Z. False after a cancel.
    bool Run(const TLine& launch, int side, double neff);

    TLine Forward, Backward;  // accumulated outputs at the end and the start of Z
    TLine EdgeLow, EdgeHigh;  // accumulated fields along the Y edges, per Z line
    int Passes = 0;
    // Item progress: this launch covers [ItemFrom, ItemFrom + ItemWidth) of
    // the scan point's 100, one share per allowed pass.
    double ItemFrom = 0, ItemWidth = 0;
    int* ItemSent = nullptr;

private:
    void Store(int node, const TLine& field, int dir);

    TCBPMFDTDEngine& engine_;
    const TSHybridGrid& grid_;
    const TSRegions& regions_;
    TSHybridOutput& output_;
    const TC2DBPMFDTDSolverPar& settings_;
    double lambda_;
    int maxTrips_;
    double stopRatio_;
};

void THybridLaunch::Store(int node, const TLine& field, int dir)
{
    const int stepZ = output_.StepZ;
    if (node % stepZ != 0) return;
    TCBPMFDTDEngine::AddFieldOutputLine(node / stepZ, grid_.YLow, field, output_);
    if (engine_.DynamicShow && !output_.Display.empty()) {
        TCBPMFDTDEngine::AddDisplayLineBPM(node / stepZ, grid_.YLow, field, output_);
        engine_.UpdateDisplayFieldBPM(dir, node / stepZ, output_);
    }
}

bool THybridLaunch::Run(const TLine& launch, int side, double neff)
{
    const int Ny = grid_.Ny;
    const int nz = grid_.Nz();
    const int K = regions_.K;
    Forward.assign(Ny, kEmpty);
    Backward.assign(Ny, kEmpty);
    EdgeLow.assign(nz, kEmpty);
    EdgeHigh.assign(nz, kEmpty);
    std::vector<TLine> stored(K + 2);
    std::vector<bool> hasStored(K + 2, false);

    double peakIn = 0;
    for (const Complex& v : launch) peakIn = std::max(peakIn, std::abs(v));
    TLine field = launch;

    int dir = side == 3 ? -1 : 1;
    int r = dir > 0 ? 1 : K;
    int e0 = dir > 0 ? 0 : nz - 1, e1 = dir > 0 ? nz - 1 : 0;
    Passes = 0;

    // A pass's progress: the BPM nodes are worth (K + 1) / (4K + 1) of it,
    // each window 3 / (4K + 1).
    const double bpmUnits = 100.0 * (K + 1) / (4 * K + 1);
    const double windowUnits = 300.0 / (4 * K + 1);

    for (int trip = 0; trip < maxTrips_; ++trip) {
        if (ItemSent != nullptr)
            engine_.SendRisingItemProgress(static_cast<int>(ItemFrom + ItemWidth * trip / maxTrips_), *ItemSent);
        if (engine_.Cancel) return false;
        TSPassProgress progress;
        double peakReflected = 0;
        const int b = dir > 0 ? 0 : -1;  // node n uses Z cell n + b
        if (trip > 0) {
            field = stored[r];
            hasStored[r] = false;
            if (dir > 0) {
                e0 = regions_.N[r] + 1;
                e1 = nz - 1;
            } else {
                e0 = regions_.M[r];
                e1 = 0;
            }
            r += dir;
        }
        ++Passes;
        int n = e0;
        int lastCell = -1;  // the Z cell the march last stepped through
        Store(n, field, dir);
        const double nodeUnits = bpmUnits / std::max(std::abs(e1 - e0), 1);
        while (n != e1 && !engine_.Cancel) {
            plat::CheckSuspended();
            engine_.AdvancePassProgress(progress, nodeUnits);
            int g = n + b;
            if (r >= 1 && r <= K && g >= regions_.M[r] && g <= regions_.N[r]) {
                TSHybridWindow window;
                window.First = regions_.M[r];
                window.Last = regions_.N[r];
                window.Entry = g;
                window.Direction = dir;
                window.Neff = neff;
                window.Lambda = lambda_;
                window.Tolerance = settings_.Tolerance;
                window.TripsDistance = settings_.WindowTripsDistance();
                window.ViewStep = settings_.ViewStep;
                window.ProgressShare = windowUnits;
                window.Progress = &progress;
                window.Field = field;
                if (!engine_.fdtd2d(grid_, window, output_)) {
                    engine_.Cancel = true;
                    return false;
                }
                field = window.Field;
                if (hasStored[r]) {
                    for (int k = 0; k < Ny; ++k) field[k] += stored[r][k];
                    hasStored[r] = false;
                }
                stored[r] = window.Reflected;
                hasStored[r] = true;
                for (const Complex& v : stored[r]) peakReflected = std::max(peakReflected, std::abs(v));
                const int w = regions_.N[r] - regions_.M[r] + 1;
                for (int q = 0; q < w; ++q) {
                    EdgeLow[regions_.M[r] + q] += window.EdgeLow[q];
                    EdgeHigh[regions_.M[r] + q] += window.EdgeHigh[q];
                }
                n += w * dir;
                r += dir;
                Store(n, field, dir);
                lastCell = -1;
                if (n == e1) break;
                g = n + b;
            }
            if (lastCell >= 0) CrossIndexChange(grid_, field, lastCell, g, lambda_, neff);
            lastCell = g;
            TCBPMFDTDEngine::BPMStep(grid_, field, g, grid_.Dz[g], settings_.PadeOrder, settings_.Alpha, neff, lambda_);
            EdgeLow[n] += field[grid_.YLow];
            EdgeHigh[n] += field[Ny - grid_.YHigh - 1];
            n += dir;
            Store(n, field, dir);
        }
        if (engine_.Cancel) return false;
        engine_.AdvancePassProgress(progress, 100.0);
        TLine& out = dir > 0 ? Forward : Backward;
        for (int k = 0; k < Ny; ++k) out[k] += field[k];
        if (peakIn <= 0 || peakReflected / peakIn <= stopRatio_) break;
        r -= dir;
        dir = -dir;
    }
    return true;
}

// One hybrid run of a device on the run frame: the polarisations in turn, each
// into its own result file over the structure scan; at each scan point the
// grid, the ports and the reflective regions, then every wavelength's launches.
class THybridRun {
public:
    THybridRun(TCBPMFDTDEngine& engine, TCDeviceData& device, const TC2DBPMFDTDSolverPar& settings,
               TEngineRunFrame& frame)
        : engine_(engine), device_(device), settings_(settings), frame_(frame)
    {
    }
    bool SParameterRun() const { return settings_.SParameterRun != 0; }

    TResultFileList Run();

private:
    // What one scan point's wavelengths share.
    struct TScanPoint {
        TSHybridGrid Grid;
        std::vector<TSHybridPort> Ports;
        int SN = 0;  // modes asked over all ports: rows and columns of S
        TSRegions Regions;
        int MaxTrips = 1;
        TSHybridOutput Output;
        std::vector<Complex> S;
    };

    void RunPolarisation(int pol);
    void RunScanPoint(int j);
    void SendCaption(int j);
    bool MakeGrid(TSHybridGrid& grid);
    bool MakePorts(TScanPoint& point);
    void SetUpPasses(TScanPoint& point);
    bool RunWavelength(TScanPoint& point, int wl, double lambda, int& itemSent);
    void WriteHeaderOnce(const TScanPoint& point);
    void FillSlices(TSHybridGrid& grid);
    void FindPortModes(TScanPoint& point, double lambda, double cladding);
    void RunLaunches(TScanPoint& point, std::size_t wl, double lambda, double cladding, int& itemSent);
    bool LaunchField(const TScanPoint& point, const TSHybridPort& in, int q, double cladding, TLine& launch,
                     double& neff);
    void Project(TScanPoint& point, const THybridLaunch& run, int column, double lambda);
    void WriteWavelength(const TScanPoint& point, double lambda);

    TCBPMFDTDEngine& engine_;
    TCDeviceData& device_;
    const TC2DBPMFDTDSolverPar& settings_;
    TEngineRunFrame& frame_;
    // The wavelength sweep (a field run: the current wavelength alone).
    TWavelengthSweep sweep_;
    TCEngParameter* scan_ = nullptr;
    int scanCount_ = 1;
    double stopRatio_ = 0;
    int pol_ = 0;
    std::FILE* file_ = nullptr;  // the polarisation's result file
    bool headerWritten_ = false;
};

TResultFileList THybridRun::Run()
{
    if (SParameterRun()) engine_.DynamicShow = false;
    sweep_ = frame_.Wavelengths(TSweepRule::IndexTimesStep, SParameterRun());
    // A sweep that counts no points computes none.
    if (SParameterRun() && sweep_.Variable != nullptr && sweep_.Variable->GetPoints() < 1) sweep_.Points = 0;
    if (sweep_.Variable == nullptr || !device_.TopView) {
        frame_.Refuse("The device has no wavelength or no layout for the 2D-BPM+FDTD run");
        return frame_.Finish();
    }
    scan_ = frame_.Scanned();
    scanCount_ = frame_.ScanPoints();
    stopRatio_ = PassStopRatio(settings_.RelTolerance);

    std::vector<int> polarisations;
    if (settings_.Polarization == 0 || settings_.Polarization == 2) polarisations.push_back(0);
    if (settings_.Polarization == 1 || settings_.Polarization == 2) polarisations.push_back(1);
    for (int pol : polarisations) {
        RunPolarisation(pol);
        // A cancel or a refused setting leaves no files of the run.
        if (engine_.Cancel) break;
    }
    return frame_.Finish();
}

void THybridRun::RunPolarisation(int pol)
{
    pol_ = pol;
    device_.TopView->Polarization = pol;
    file_ = frame_.Open(frame_.Base() + (pol == 0 ? ".ex" : ".ey") + (SParameterRun() ? ".spm" : ".fld"), true);
    // The header is written at the first wavelength computed.
    headerWritten_ = false;
    frame_.ForEachScanPoint([&](int j) {
        RunScanPoint(j);
        return true;
    });
}

void THybridRun::RunScanPoint(int j)
{
    int itemSent = -1;  // item progress of the scan point sent so far
    SendCaption(j);
    if (scan_ != nullptr) {
        // The mesh of the scan value the frame has set.
        device_.GenerateMeshInfo();
    } else if (!device_.YLines || !device_.ZLines) {
        device_.GenerateMeshInfo();
    }
    TScanPoint point;
    if (!MakeGrid(point.Grid) || !MakePorts(point)) return;
    SetUpPasses(point);
    point.S.assign(static_cast<std::size_t>(point.SN) * point.SN, kEmpty);
    frame_.ForEachWavelength(sweep_, [&](int wl, double lambda) { return RunWavelength(point, wl, lambda, itemSent); });
    // The scan point is done: the item progress climbs to its end.
    while (itemSent < 100) engine_.SendRisingItemProgress(itemSent + 1, itemSent);
}

void THybridRun::SendCaption(int j)
{
    const std::string polText = pol_ == 0 ? "X Pol. " : "Y Pol. ";
    if (!SParameterRun())
        engine_.SendTaskCaption(pol_ == 0 ? "X Pol. Field: Ex" : "Y Pol. Field: Hx");
    else if (scanCount_ > 1)
        engine_.SendTaskCaption(polText + "S-Parameter (Scan" + std::to_string(j + 1) + ")");
    else
        engine_.SendTaskCaption(polText + "S-Parameter (Simulation)");
}

// The BPM line and the windows' rows of the scan point; false after the
// refusal of a mesh or absorbing layers the run cannot use.
bool THybridRun::MakeGrid(TSHybridGrid& grid)
{
    grid.Code = pol_ == 0 ? 2 : 4;
    grid.YLow = std::max(settings_.YMin, 0);
    grid.YHigh = std::max(settings_.YMax, 0);
    grid.ZLow = settings_.ZMin;
    grid.ZHigh = settings_.ZMax;
    if (device_.YLines) grid.Y.assign(device_.YLines->Values(), device_.YLines->Values() + device_.YLines->Count());
    if (device_.ZLines) grid.Z.assign(device_.ZLines->Values(), device_.ZLines->Values() + device_.ZLines->Count());
    const int ny = static_cast<int>(grid.Y.size()), nz = grid.Nz();
    if (ny < 3 || nz < 2) {
        frame_.Refuse("The mesh of the 2D-BPM+FDTD run needs at least three Y and two Z lines");
        return false;
    }
    if (grid.ZLow < 1 || grid.ZHigh < 1) {
        frame_.Refuse("The FDTD windows of the 2D-BPM+FDTD run need at least one absorbing cell before and after "
                      "them (Z-min and Z-max)");
        return false;
    }
    grid.Ny = grid.YLow + (ny - 1) + grid.YHigh;
    TCBPMFDTDEngine::MeshSteps(grid.Y, grid.Z, grid.YLow, grid.YHigh, grid.Dy, grid.Dz);
    grid.W0 = 0;
    for (int i = 0; i < grid.YLow; ++i) grid.W0 += grid.Dy[i];
    return true;
}

// The device's ports with their rows in S; false after the refusal of a
// launch the run cannot make.
bool THybridRun::MakePorts(TScanPoint& point)
{
    int order = 0;
    for (int i = 0; i < device_.GetPortCount(); ++i) {
        const TCPortData* port = device_.GetPort(i);
        if (port == nullptr) continue;
        TSHybridPort p;
        p.Side = port->Side;
        p.Modes = std::max(port->ModeCount, 0);
        p.Offset = order;
        order += p.Modes;
        p.Width = static_cast<double>(port->GetPortWidth());
        p.Centre = static_cast<double>(port->GetPortDistance());
        p.Angle = port->Angle;
        point.Ports.push_back(p);
    }
    point.SN = order;
    const std::vector<TSHybridPort>& ports = point.Ports;
    const int P = static_cast<int>(ports.size());
    const int launchModes = settings_.InputPort >= 0 && settings_.InputPort < P ? ports[settings_.InputPort].Modes : 0;
    const std::string fault = TCBPMFDTDEngine::SettingsFault(settings_.ViewStep, settings_.InputPort, settings_.Mode, P,
                                                             launchModes, SParameterRun(), settings_.ModeLaunch != 0);
    if (!fault.empty()) {
        frame_.Refuse(fault);
        return false;
    }
    if (!SParameterRun() && settings_.ModeLaunch != 0 && ports[settings_.InputPort].Side != 1 &&
        ports[settings_.InputPort].Side != 3) {
        frame_.Refuse("The launch port of the 2D-BPM+FDTD field run must face the start or the end of Z");
        return false;
    }
    return true;
}

// The reflective regions, the pass limit and the output arrays.
void THybridRun::SetUpPasses(TScanPoint& point)
{
    const int ny = static_cast<int>(point.Grid.Y.size()), nz = point.Grid.Nz();
    point.Regions = PrepareRegions(device_, point.Grid);
    point.MaxTrips = settings_.Passes(point.Regions.K);

    TSHybridOutput& output = point.Output;
    output.StepY = std::max(settings_.OutputStepTransverse, 1);
    output.StepZ = std::max(settings_.OutputStepPropagation, 1);
    output.Nys = (ny - 1) / output.StepY;
    output.NyDisplay = output.Nys + 1;
    output.Nzs = (nz - 1) / output.StepZ + 1;
}

// False when the run is cancelled.
bool THybridRun::RunWavelength(TScanPoint& point, int wl, double lambda, int& itemSent)
{
    device_.TopView->IndexCacheStale = 1;
    WriteHeaderOnce(point);
    if (engine_.Cancel) return false;
    FillSlices(point.Grid);
    // The march's absorbing cells stretch as the windows' do at this wavelength
    // (with PMLBC1D2's profile the guide's mode, which reaches the layers, was a
    // different mode in the march and in a window, and the two ways through a
    // region differed by some 5e-3).
    const TSRegions& regions = point.Regions;
    const int probe = regions.K > 0 ? 1 : 0;
    point.Grid.Pml = TCBPMFDTDEngine::WindowLayerSteps(point.Grid, std::max(regions.M[probe], 0),
                                                       std::max(regions.N[probe], 0), lambda);
    const double cladding = device_.TopView->GetSubRefrectiveIndex();
    FindPortModes(point, lambda, cladding);
    RunLaunches(point, static_cast<std::size_t>(wl), lambda, cladding, itemSent);
    WriteWavelength(point, lambda);
    return !engine_.Cancel;
}

// The S-parameter header, or the field header with the Z and Y axes (and the
// live view's start).
void THybridRun::WriteHeaderOnce(const TScanPoint& point)
{
    if (headerWritten_) return;
    headerWritten_ = true;
    const TSResultHeaderData header = ResultHeaderOfDevice(device_);
    if (SParameterRun()) {
        TCEngine::WriteSParameterHeader(file_, &header);
        return;
    }
    const TSHybridGrid& grid = point.Grid;
    const TSHybridOutput& output = point.Output;
    const int ny = static_cast<int>(grid.Y.size()), nz = grid.Nz();
    TCEngine::Write2DFieldHeader(file_, &header, output.Nys, output.Nzs);
    std::vector<double> zAxis, yAxis;
    for (int i = 0; i < nz; i += output.StepZ) zAxis.push_back(grid.Z[i]);
    for (int i = 0; i < ny && static_cast<int>(yAxis.size()) < output.Nys; i += output.StepY)
        yAxis.push_back(grid.Y[i]);
    TCEngine::WriteValueLines(file_, zAxis.data(), static_cast<int>(zAxis.size()));
    TCEngine::WriteValueLines(file_, yAxis.data(), static_cast<int>(yAxis.size()));
    if (!engine_.DynamicShow) return;
    std::vector<double> yShow;
    for (int i = 0; i < ny && static_cast<int>(yShow.size()) < output.NyDisplay; i += output.StepY)
        yShow.push_back(grid.Y[i]);
    engine_.SendDynamicShowStart();
    engine_.SendDynamicShowSize(static_cast<int>(yShow.size()), output.Nzs, true);
    engine_.SendDynamicShowAxis(output.Nzs, zAxis.data(), false);
    engine_.SendDynamicShowAxis(static_cast<int>(yShow.size()), yShow.data(), true);
    engine_.SendDynamicShowRange(&yShow.front(), &yShow.back(), true);
    engine_.SendDynamicShowRange(&zAxis.front(), &zAxis.back(), false);
}

// The index of every Z cell at the current wavelength.
void THybridRun::FillSlices(TSHybridGrid& grid)
{
    const int nz = grid.Nz();
    grid.Slices.assign(static_cast<std::size_t>(nz - 1) * grid.Ny, Complex());
    for (int k = 0; k + 1 < nz; ++k) {
        const auto slice = TCBPMFDTDEngine::ComplexIndex1d(device_, k, grid.Ny, grid.YLow, grid.YHigh);
        std::copy(slice.begin(), slice.end(), grid.Slices.begin() + static_cast<std::ptrdiff_t>(k) * grid.Ny);
    }
}

// Modes of the ports facing the ends of Z.
void THybridRun::FindPortModes(TScanPoint& point, double lambda, double cladding)
{
    const TSHybridGrid& grid = point.Grid;
    const int code = grid.Code;
    for (int p = 0; p < static_cast<int>(point.Ports.size()); ++p) {
        TSHybridPort& port = point.Ports[p];
        port.Core = PortCoreIndex(device_, p);
        port.Cladding = cladding;
        port.Found = 0;
        if (port.Modes <= 0 || (port.Side != 1 && port.Side != 3)) continue;
        port.Neff.assign(port.Modes, 0.0);
        TLine first(static_cast<std::size_t>(port.Modes) * grid.Ny), second(first.size());
        const int option = 3;
        int found = port.Modes, status = 0;
        const double centre = grid.W0 + port.Centre;
        const double tol1 = 1e-8, tol2 = 1e-6, tol3 = 0.001;
        RAMODE1D3A(&port.Angle, &code, &option, &grid.Ny, &port.Core, &port.Cladding, &port.Cladding, &port.Width,
                   &lambda, &port.Modes, &found, port.Neff.data(), Doubles(first), Doubles(second), grid.Dy.data(),
                   &centre, &tol1, &tol2, &tol3, &status);
        port.Found = status == 0 ? std::clamp(found, 0, port.Modes) : 0;
        port.Table = code == 4 ? std::move(second) : std::move(first);
    }
}

// Launches: every guided mode of every end port, or the field run's one.
void THybridRun::RunLaunches(TScanPoint& point, std::size_t wl, double lambda, double cladding, int& itemSent)
{
    const std::vector<TSHybridPort>& ports = point.Ports;
    const int P = static_cast<int>(ports.size());
    int launchesDone = 0, launchesTotal = 0;
    for (int p = 0; p < P; ++p)
        if (SParameterRun() || p == settings_.InputPort) launchesTotal += SParameterRun() ? ports[p].Found : 1;
    for (int a = 0; a < P && !engine_.Cancel; ++a) {
        if (!SParameterRun() && a != settings_.InputPort) continue;
        const TSHybridPort& in = ports[a];
        if (in.Side != 1 && in.Side != 3 && settings_.ModeLaunch != 0) continue;
        std::vector<int> modes;
        if (SParameterRun()) {
            for (int q = 0; q < in.Found; ++q) modes.push_back(q);
        } else {
            modes.push_back(settings_.Mode);
        }
        for (int q : modes) {
            if (engine_.Cancel) break;
            TLine launch;
            double neff = 0;
            if (!LaunchField(point, in, q, cladding, launch, neff)) continue;
            TSHybridOutput& output = point.Output;
            output.Field.assign(static_cast<std::size_t>(output.Nzs) * output.Nys, kEmpty);
            if (engine_.DynamicShow)
                output.Display.assign(static_cast<std::size_t>(output.Nzs) * output.NyDisplay, kEmpty);
            THybridLaunch run(engine_, point.Grid, point.Regions, output, settings_, lambda, point.MaxTrips,
                              stopRatio_);
            const double launches = static_cast<double>(sweep_.Points) * std::max(launchesTotal, 1);
            run.ItemFrom = 100.0 * (wl * std::max(launchesTotal, 1) + launchesDone) / launches;
            run.ItemWidth = 100.0 / launches;
            run.ItemSent = &itemSent;
            if (!run.Run(launch, in.Side == 3 ? 3 : 1, neff)) break;
            ++launchesDone;
            const int nz = point.Grid.Nz();
            for (int k = 0; k + 1 < nz; ++k) {
                run.EdgeLow[k] = 0.5 * (run.EdgeLow[k] + run.EdgeLow[k + 1]);
                run.EdgeHigh[k] = 0.5 * (run.EdgeHigh[k] + run.EdgeHigh[k + 1]);
            }
            if (SParameterRun()) Project(point, run, in.Offset + q, lambda);
        }
    }
}

// The launched field of mode q of port `in` and its reference index; false
// for a mode the port does not guide, which launches nothing.
bool THybridRun::LaunchField(const TScanPoint& point, const TSHybridPort& in, int q, double cladding, TLine& launch,
                             double& neff)
{
    const TSHybridGrid& grid = point.Grid;
    const bool guided = q < in.Found;
    launch.assign(grid.Ny, Complex());
    neff = guided ? in.Neff[q] : std::max(in.Core, 1.0);
    if (!SParameterRun() && settings_.ModeLaunch == 0) {
        for (int k = 0; k < grid.Ny; ++k) launch[k] = 1e-5;
        for (int i = 0; i + 1 < static_cast<int>(grid.Y.size()); ++i)
            launch[grid.YLow + i] = device_.GetWaveFunctionValue(0.5 * (grid.Y[i] + grid.Y[i + 1]));
        if (!guided) neff = cladding;
        return true;
    }
    if (!guided) return false;
    for (int m = 0; m < grid.Ny; ++m) launch[m] = in.Table[q + static_cast<std::size_t>(in.Modes) * m];
    return true;
}

// Solves A x = b (n x n, row-major) by elimination with row pivoting; b
// becomes x. A singular matrix leaves b as it is.
void SolveSmall(std::vector<Complex> A, std::vector<Complex>& b)
{
    const int n = static_cast<int>(b.size());
    std::vector<Complex> x = b;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(A[r * n + c]) > std::abs(A[pivot * n + c])) pivot = r;
        if (std::abs(A[pivot * n + c]) == 0) return;
        for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[pivot * n + k]);
        std::swap(x[c], x[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const Complex factor = A[r * n + c] / A[c * n + c];
            for (int k = c; k < n; ++k) A[r * n + k] -= factor * A[c * n + k];
            x[r] -= factor * x[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int k = c + 1; k < n; ++k) x[c] -= A[c * n + k] * x[k];
        x[c] /= A[c * n + c];
    }
    b = x;
}

// A port's amplitude is the reaction of the field with the port's mode as the
// march and the windows keep it, over the stretched steps h s: the mode's tail
// reaches into the absorbing cells, and there the plain steps counted what a
// region radiates near a port otherwise than what arrives from afar, one way
// through the device otherwise than the other. `overlap` projects a field
// weighted by s on the port's modes with the plain steps (G^-1 <M, s f>, G
// the modes' plain Gram matrix); projected so, the port's own modes give the
// columns of X = G^-1 G_s, and the amplitudes over h s are X^-1 times the
// field's (a unit mode projected on itself gives 1 again).
template <class Overlap>
std::vector<Complex> InStretchedSteps(const TSHybridGrid& grid, const TSHybridPort& port,
                                      std::vector<Complex> amplitudes, Overlap&& overlap)
{
    const int n = port.Found, modes = port.Modes;
    if (n <= 0 || static_cast<int>(port.Table.size()) < modes * grid.Ny) return amplitudes;
    std::vector<Complex> X(static_cast<std::size_t>(n) * n), column(modes);
    TLine mode(grid.Ny);
    for (int m = 0; m < n; ++m) {
        for (int k = 0; k < grid.Ny; ++k) mode[k] = port.Table[m + static_cast<std::size_t>(modes) * k];
        overlap(mode, column);
        for (int r = 0; r < n; ++r) X[static_cast<std::size_t>(r) * n + m] = column[r];
    }
    std::vector<Complex> guided(amplitudes.begin(), amplitudes.begin() + n);
    SolveSmall(std::move(X), guided);
    std::copy(guided.begin(), guided.end(), amplitudes.begin());
    return amplitudes;
}

// Projection of the launch's outputs on every port's guided modes: column
// `column` of S; rows of a port start at its offset in S whatever it guides.
void THybridRun::Project(TScanPoint& point, const THybridLaunch& run, int column, double lambda)
{
    const TSHybridGrid& grid = point.Grid;
    const int code = grid.Code;
    const int pml = grid.YLow;
    for (const TSHybridPort& out : point.Ports) {
        if (out.Modes <= 0) continue;
        std::vector<Complex> amplitudes(out.Modes, Complex());
        const int modesAsked = out.Modes;
        if (out.Side == 1 || out.Side == 3) {
            const double position = grid.W0 + out.Centre;
            const auto overlap = [&](TLine f, std::vector<Complex>& result) {
                for (int k = 0; k < grid.Ny; ++k) f[k] *= grid.Pml[k] / grid.Dy[k];
                CROVERLAP1DA1(&settings_.Alpha, &settings_.PadeOrder, &pml, &code, &lambda, &modesAsked, &out.Core,
                              &out.Cladding, &out.Width, &position, &out.Angle, &grid.Ny, grid.Dy.data(), Doubles(f),
                              Doubles(result));
            };
            overlap(out.Side == 1 ? run.Backward : run.Forward, amplitudes);
            amplitudes = InStretchedSteps(grid, out, amplitudes, overlap);
            for (int m = out.Found; m < out.Modes; ++m) amplitudes[m] = kEmpty;
        } else {
            const int count = grid.Nz() - 1;
            // A bottom port (side 2) sees the field along the low-Y edge.
            const TLine& f = out.Side == 2 ? run.EdgeLow : run.EdgeHigh;
            CROVERLAP1DA1(&settings_.Alpha, &settings_.PadeOrder, &pml, &code, &lambda, &modesAsked, &out.Core,
                          &out.Cladding, &out.Width, &out.Centre, &out.Angle, &count, grid.Dz.data(), Doubles(f),
                          Doubles(amplitudes));
        }
        for (int m = 0; m < out.Modes; ++m)
            point.S[static_cast<std::size_t>(out.Offset + m) * point.SN + column] = amplitudes[m];
    }
}

// The wavelength's S line, or the field amplitudes (unless cancelled).
void THybridRun::WriteWavelength(const TScanPoint& point, double lambda)
{
    if (SParameterRun()) {
        if (point.SN > 0) TCEngine::WriteComplexMatrixLine(file_, point.S.data(), lambda, point.SN, point.SN);
        return;
    }
    if (engine_.Cancel) return;
    const TSHybridOutput& output = point.Output;
    std::vector<double> row(std::max(output.Nys, 1));
    for (int i = 0; i < output.Nzs && output.Nys > 0; ++i) {
        for (int c = 0; c < output.Nys; ++c)
            row[c] = std::abs(output.Field[static_cast<std::size_t>(i) * output.Nys + c]);
        TCEngine::WriteValueLines(file_, row.data(), output.Nys);
    }
}

}  // namespace

std::optional<TResultFileList> TCBPMFDTDEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TC2DBPMFDTDSolverPar*>(device->GetSolverPar(0));
    TCEngineInputCheck check(*this, device);
    if (settings == nullptr) {
        check.Refuse("the device has no BPM+FDTD solver settings");
        return std::nullopt;
    }
    if (device->TopView && !HybridInputsPass(*device, *settings, check, false)) return TResultFileList{};

    TEngineRunFrame frame(*this, *device);
    if (!frame.PrepareResults(settings->SParameterRun != 0)) return std::nullopt;
    try {
        return THybridRun(*this, *device, *settings, frame).Run();
    } catch (const std::exception& error) {
        return frame.Fail(std::string(kHybridErrorPrefix) + error.what() + ")", true);
    }
}
