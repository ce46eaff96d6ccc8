// The shared frame of the 2D beam-propagation engines (see CBPM2DEngineBase.h).

#include "engines/bpm2d/CBPM2DEngineBase.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

using TComplexLine = std::vector<std::complex<double>>;

constexpr double kPiOver180 = 3.1415926 / 180.0;

// The norm sum_j w_j |M_j|^2 of mode k of a port on the line, in the weight
// of the projection: the cell width, divided for TM (principal field Hx) by
// n^2 of the port's slab. A unit-power mode of index n has a norm near
// 2 Z0 / n (TE).
double ModeNorm(const std::vector<double>& dy, const TBPMPort& port, int k, int id)
{
    const bool tm = id == 4;
    const TComplexLine& table = tm ? port.Second : port.First;
    const std::size_t cells = dy.size();
    const double half = 0.5 * port.Width / std::max(std::fabs(std::cos(port.LaunchAngle * kPiOver180)), 1e-6);
    double norm = 0, y = 0;
    for (std::size_t j = 0; j < cells; ++j) {
        const double n = std::fabs(y + 0.5 * dy[j] - port.Centre) <= half ? port.CoreIndex : port.CladdingIndex;
        norm += (tm ? dy[j] / (n * n) : dy[j]) * std::norm(table[static_cast<std::size_t>(k) * cells + j]);
        y += dy[j];
    }
    return norm;
}

double* Doubles(TComplexLine& line) { return reinterpret_cast<double*>(line.data()); }
const double* Doubles(const TComplexLine& line) { return reinterpret_cast<const double*>(line.data()); }

// Samples of a field line every `step` cells, or of an axis every `step` lines.
int SampleCount(int n, int step) { return n / step + (n % step != 0 ? 1 : 0); }

constexpr int kTM = 4;  // the kernels' polarisation code of the Y (TM, Hx) runs

// The march keeps the norm of the envelope on the profile of each slice: sum
// h |Ex|^2 for TE and sum h |Hx|^2 / eps for TM. Where the profile changes from
// one slice to the next, a TE field carries on unchanged (the norm's weight does
// not change), but a TM field would gain or lose norm with the weight 1/eps; it
// is carried with Hx / n continuous instead, which keeps the norm and makes the
// passage from one profile to the other the same both ways. `from` is the
// profile the field lives in (empty: none yet, nothing to carry).
void CarryAcross(int id, const TComplexLine& from, const TComplexLine& to, TComplexLine& field)
{
    if (id != kTM || from.size() != field.size() || to.size() != field.size()) return;
    for (std::size_t j = 0; j < field.size(); ++j)
        if (from[j] != to[j]) field[j] *= std::sqrt(to[j] / from[j]);
}

// Progress after `done` of `total` pieces, truncated; 0 when there is nothing to do.
int Percent(long long done, long long total) { return total > 0 ? static_cast<int>(100 * done / total) : 0; }

TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

// The device's inputs, before anything is written or allocated: false after
// the message that names the setting and its value.
bool CheckInputs(TCEngine& engine, TCDeviceData& device, const TC2DBPMSolverPar& st, bool everyPortCore)
{
    TCEngineInputCheck check(engine, &device);
    check.Layout(false);
    if (everyPortCore) check.PortCores();
    check.PMLWidth("PML", st.PML).PMLWidth("BPM-PML Y-min", st.PMLYMin).PMLWidth("BPM-PML Y-max", st.PMLYMax);
    check.BPMStep(st.PadeOrder, st.Alpha);
    // The marching engines compute on the device's lines and lay their
    // absorbing layers inside them (the AWG engine builds a grid of its own).
    if (const auto* marcher = dynamic_cast<const TCBPM2DEngineBase*>(&engine)) {
        const bool portShapes = marcher->PortsFromShapes();
        if (portShapes)
            check.LayoutGrid(false);
        else
            check.MeshSpansWindow(false);
        const TCBPM2DEngineBase::TAbsorbingLayers layers = marcher->AbsorbingLayers(st);
        check.AbsorbersInsideGrid('Y', layers.LowSetting, layers.Low, layers.HighSetting, layers.High, portShapes);
    }
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(mesh.YPointTotal) - 1);
    // A field run keeps every propagation step's line; every run holds a few
    // lines of work per step.
    const double ny = mesh.YPointTotal, nz = mesh.ZPointTotal;
    check.Memory("the 2D BPM grid of " + TCEngineInputCheck::Number(ny) + " x " + TCEngineInputCheck::Number(nz) +
                     " nodes",
                 16.0 * ny * (nz + 64.0));
    return check.Passed();
}

}  // namespace

TBPM2DRunStart StartBPM2DRun(TCEngine& engine, TCDeviceData& device, TEngineRunFrame& frame, bool everyPortCore)
{
    TBPM2DRunStart start;
    auto* settings = dynamic_cast<TC2DBPMSolverPar*>(device.GetSolverPar(0));
    if (settings != nullptr && device.TopView && !CheckInputs(engine, device, *settings, everyPortCore)) {
        start.Result = TResultFileList{};
        return start;
    }
    const bool sParameterRun = settings != nullptr && settings->SParameterRun != 0;
    if (!frame.PrepareResults(sParameterRun)) return start;
    if (settings == nullptr || !device.TopView || Parameter(device, 0) == nullptr) {
        frame.Refuse("BPM data check: Waveguide index error ! (device " + device.Name +
                     ": no BPM solver settings, layout or wavelength)");
        start.Result = frame.Finish();
        return start;
    }
    start.Settings = settings;
    start.Files = frame.OpenPolarisationFiles(settings->Polarization != 1, settings->Polarization != 0, sParameterRun);
    return start;
}

std::optional<TResultFileList> TCBPM2DEngineBase::Execute(const TEngineItems& items)
{
    if (LogsStartAndEnd()) WriteLogLine("2D BPM start! ");
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    TEngineRunFrame frame(*this, *device);
    TBPM2DRunStart start = StartBPM2DRun(*this, *device, frame);
    if (start.Settings == nullptr) return start.Result;
    if (!CheckDevice(*device)) return frame.Finish();
    try {
        frame.ForEachScanPoint([&](int k) {
            RunScanPoint(*device, *start.Settings, frame, k, start.Files);
            return true;
        });
    } catch (const std::exception& error) {
        return frame.Fail(ExceptionText(error.what()), true);
    }
    TResultFileList list = frame.Finish();
    if (LogsStartAndEnd()) WriteLogLine("2D BPM Finish!");
    return list;
}

void TCBPM2DEngineBase::Fail(const std::string& text)
{
    plat::ShowMessage(text);
    Cancel = true;
}

TCBPM2DEngineBase::TAbsorbingLayers TCBPM2DEngineBase::AbsorbingLayers(const TC2DBPMSolverPar& settings) const
{
    TAbsorbingLayers layers;
    int overlap = 0;
    PmlWidths(settings, layers.Low, layers.High, overlap);
    std::tie(layers.LowSetting, layers.HighSetting) = PmlSettings();
    return layers;
}

double TCBPM2DEngineBase::PortCoreIndex(const TCDeviceData& device, int p)
{
    // The port is named by its number; the index routine takes its list position.
    const TCPortData* port = device.GetPort(p);
    if (port == nullptr) return 0;
    for (int position = 0; position < device.GetPortCount(); ++position)
        if (device.GetPortAt(position) == port) return device.GetPortRefIndex(position);
    return 0;
}

void TCBPM2DEngineBase::RunScanPoint(TCDeviceData& device, const TC2DBPMSolverPar& settings, TEngineRunFrame& frame,
                                     int k, std::vector<TPolarisationFile>& files)
{
    // The frame has set the scan value.
    if (device.ScanFlag != 0) ScanValueChanged(device);

    TBPMScanPoint point;
    point.InputPorts = std::max(0, device.TopView->InputPortCount);
    point.OutputPorts = std::max(0, device.TopView->OutputPortCount);
    if (!PrepareLines(device, point)) return;
    if (!FillPorts(device, point)) return;

    int low = 0, high = 0;
    PmlWidths(settings, low, high, point.OverlapPml);
    point.Pml.assign(static_cast<std::size_t>(point.Ncell), {});
    PMLBC1D2(&point.Ncell, &low, &high, point.Dy.data(), Doubles(point.Pml));

    for (TPolarisationFile& file : files) {
        if (Cancel) return;
        if (settings.SParameterRun != 0)
            SParameterRun(device, settings, frame, point, k, file);
        else
            FieldRun(device, settings, point, file, frame.Listed());
    }
}

bool TCBPM2DEngineBase::PrepareLines(TCDeviceData& device, TBPMScanPoint& point)
{
    const int ny = device.YLines ? device.YLines->Count() : 0;
    const int nz = device.ZLines ? device.ZLines->Count() : 0;
    if (ny < 2 || nz < 2) {
        Fail("BPM data check: the device mesh needs at least two Y and two Z lines");
        return false;
    }
    point.Y.assign(device.YLines->Values(), device.YLines->Values() + ny);
    point.Z.assign(device.ZLines->Values(), device.ZLines->Values() + nz);
    point.Ncell = ny - 1;
    point.Dy.resize(static_cast<std::size_t>(point.Ncell));
    for (int j = 0; j < point.Ncell; ++j) point.Dy[j] = point.Y[j + 1] - point.Y[j];
    return true;
}

int TCBPM2DEngineBase::PortOfMode(const TBPMScanPoint& point, int g) const
{
    for (int p = 0; p < static_cast<int>(point.Ports.size()); ++p) {
        const TBPMPort& port = point.Ports[p];
        if (g >= port.FirstMode && g < port.FirstMode + port.Modes) return p;
    }
    return 0;
}

namespace {

// The device, port and indices an index check names.
std::string PortIndexText(const TCDeviceData& device, int p, double core, double cladding)
{
    return " (device " + device.Name + ", port " + std::to_string(p + 1) + ": core " +
           TCEngineInputCheck::Number(core) + ", cladding " + TCEngineInputCheck::Number(cladding) + ")";
}

}  // namespace

bool TCBPM2DEngineBase::SetUpPortModes(TCDeviceData& device, TBPMScanPoint& point, int p, int firstMode, int id,
                                       double lambda)
{
    TBPMPort& port = point.Ports[p];
    port.FirstMode = firstMode;
    const double ns = device.TopView->GetSubRefrectiveIndex();
    const double nf = PortCoreIndex(device, p);
    point.LastCladding = ns;
    point.LastCore = nf;
    port.CoreIndex = nf;
    port.CladdingIndex = ns;
    if (ns == 0 || nf == 0) {
        Fail("BPM index check: There's zero in the cladding or core index" + PortIndexText(device, p, nf, ns));
        return false;
    }
    if (!(nf > ns)) {
        Fail("BPM index check: The core index is less or equal to the cladding index" +
             PortIndexText(device, p, nf, ns));
        return false;
    }

    const int m = port.Modes;
    const int ncell = point.Ncell;
    std::vector<double> neff(static_cast<std::size_t>(std::max(m, 1)));
    TComplexLine first(static_cast<std::size_t>(std::max(m, 1)) * ncell), second(first.size());
    const int option = 3;
    int found = m;
    int status = 0;
    const double tol1 = 1e-7, tol2 = 1e-8, tol3 = ModeTolerance3();
    RAMODE1D3A(&port.LaunchAngle, &id, &option, &ncell, &nf, &ns, &ns, &port.Width, &lambda, &m, &found, neff.data(),
               Doubles(first), Doubles(second), point.Dy.data(), &port.Centre, &tol1, &tol2, &tol3, &status);
    port.Found = found;
    point.StatusCode = status;
    if (found < m) {
        Fail("BPM data check: highest mode cutoff (device " + device.Name + ", port " + std::to_string(p + 1) + ": " +
             std::to_string(m) + " modes asked, " + std::to_string(found) + " found)");
        return false;
    }
    switch (status) {
    case 1: Fail("BPM data check:Id should be 2 or 4"); return false;
    case 2: Fail("BPM data check:index should satisfy nf>ns>=nc"); return false;
    case 3: Fail("BPM data check: fundamental mode cutoff"); return false;
    default: break;
    }
    // Kernel tables are point-major (cell j, mode k at j * m + k); keep them mode-major.
    port.Neff.assign(neff.begin(), neff.begin() + m);
    port.First.assign(static_cast<std::size_t>(m) * ncell, {});
    port.Second.assign(port.First.size(), {});
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < ncell; ++j) {
            port.First[static_cast<std::size_t>(k) * ncell + j] = first[static_cast<std::size_t>(j) * m + k];
            port.Second[static_cast<std::size_t>(k) * ncell + j] = second[static_cast<std::size_t>(j) * m + k];
        }
    return true;
}

TComplexLine TCBPM2DEngineBase::PortProfile(const TBPMScanPoint& point, const TBPMPort& port, double angleDeg)
{
    // The guide crosses the line obliquely when the port is tilted: its core is
    // Width / cos(angle) long on the line, as the mode kernel samples it.
    const double cosine = std::fabs(std::cos(angleDeg * kPiOver180));
    const double half = 0.5 * port.Width / std::max(cosine, 1e-12);
    TComplexLine eps(static_cast<std::size_t>(point.Ncell));
    double y = 0;
    for (int j = 0; j < point.Ncell; ++j) {
        const double centre = y + 0.5 * point.Dy[j];
        const double n = std::fabs(centre - port.Centre) <= half ? port.CoreIndex : port.CladdingIndex;
        eps[j] = n * n;
        y += point.Dy[j];
    }
    return eps;
}

bool TCBPM2DEngineBase::March(TCDeviceData& device, const TC2DBPMSolverPar& settings, const TBPMScanPoint& point,
                              int step, int id, double nref, double lambda, TComplexLine& field, TComplexLine& eps,
                              TComplexLine& profile, bool pollFinish)
{
    const auto stopped = [&]() { return Cancel || (pollFinish && FinishHDW); };
    plat::CheckSuspended();
    const double dz = point.Z[step + 1] - point.Z[step];
    const double k0 = TwoPi() / lambda;
    const std::complex<double> q = std::exp(std::complex<double>(0.0, -nref * k0 * dz));
    if (!IndexSlice(device, point, step, eps)) {
        Fail("BPM data check: Waveguide index error ! (device " + device.Name +
             ": no index profile at z = " + TCEngineInputCheck::Number(point.Z[step]) + ")");
        return false;
    }
    if (id == kTM) {
        CarryAcross(id, profile, eps, field);
        profile = eps;
    }
    if (stopped()) return false;
    WVBPM2D2(&id, &settings.PadeOrder, &point.Ncell, Doubles(field), Doubles(eps), &settings.Alpha, &nref, &lambda,
             Doubles(point.Pml), &dz);
    if (stopped()) return false;
    for (std::complex<double>& value : field) value *= q;
    return true;
}

void TCBPM2DEngineBase::Project(const TC2DBPMSolverPar& settings, const TBPMScanPoint& point, int p, int id,
                                double lambda, const TComplexLine& field, std::complex<double>* amplitudes) const
{
    const TBPMPort& port = point.Ports[p];
    // The window holds the port's own mode: its own indices set its width.
    double nf = port.CoreIndex, ns = port.CladdingIndex;
    double level = 80.0, effective = 0;
    double width = port.Width;
    EFFECTIVEWIDTH(&lambda, &width, &nf, &ns, &level, &effective);
    const double half = OverlapHalfWidthFactor() * effective;

    int lo = 0, hi = 0;
    double y = 0;
    for (int j = 0; j < point.Ncell; ++j) {
        const double centre = y + 0.5 * point.Dy[j];
        if (port.Centre - half > centre) lo = j;
        if (port.Centre + half > centre) hi = j;
        y += point.Dy[j];
    }
    if (lo >= hi) {
        lo = 0;
        hi = point.Ncell - 1;
    }
    double before = 0;
    for (int j = 0; j < lo; ++j) before += point.Dy[j];
    const double centre = port.Centre - before;
    const int count = hi - lo + 1;
    const int pml = point.OverlapPml;
    const int modes = port.Modes;
    double angle = port.OverlapAngle;
    CROVERLAP1DA1(&settings.Alpha, &settings.PadeOrder, &pml, &id, &lambda, &modes, &nf, &ns, &width, &centre, &angle,
                  &count, point.Dy.data() + lo, Doubles(field) + 2 * lo, reinterpret_cast<double*>(amplitudes));
}

void TCBPM2DEngineBase::SParameterRun(TCDeviceData& device, const TC2DBPMSolverPar& settings,
                                      const TEngineRunFrame& frame, TBPMScanPoint& point, int k,
                                      TPolarisationFile& file)
{
    const bool y = file.Y;
    const int scanPoints = frame.ScanPoints();
    const std::string pol = y ? "Y" : "X";
    SendTaskCaption(scanPoints != 1 ? "2D " + pol + " Pol. S Parameter (Scan" + std::to_string(k + 1) + ")"
                                    : "2D " + pol + " Pol. S Parameter (Simulation)");
    const int id = y ? 4 : 2;
    device.TopView->Polarization = y ? 1 : 0;

    const int nIn = point.InputPorts, nOut = point.OutputPorts;
    const int n = point.InputModes + point.OutputModes;
    const int nInModes = point.InputModes;
    std::vector<std::complex<double>> s(static_cast<std::size_t>(n) * std::max(n, 1));
    const TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::SpanTimesIndex);
    const int points = sweep.Points;
    const int steps = static_cast<int>(point.Z.size()) - 1;
    TComplexLine field(static_cast<std::size_t>(point.Ncell)), eps(field.size());

    frame.ForEachWavelength(sweep, [&](int i, double lambda) {
        const int w = i + 1;
        device.TopView->IndexCacheStale = 1;
        std::fill(s.begin(), s.end(), std::complex<double>());

        // Modes of every port, numbered port by port.
        int firstMode = 0;
        bool ok = nIn + nOut > 0;
        for (int p = 0; p < nIn + nOut && ok; ++p) {
            ok = SetUpPortModes(device, point, p, firstMode, id, lambda);
            firstMode += point.Ports[p].Modes;
        }
        if (!ok || point.StatusCode == 1 || point.StatusCode == 2 || point.StatusCode == 3 || point.LastCore == 0 ||
            point.LastCladding == 0 || !(point.LastCore > point.LastCladding)) {
            Fail("BPM data check: Waveguide index error ! (device " + device.Name + ": core index " +
                 TCEngineInputCheck::Number(point.LastCore) + ", cladding index " +
                 TCEngineInputCheck::Number(point.LastCladding) + ", mode solver status " +
                 std::to_string(point.StatusCode) + ")");
            return false;
        }

        for (int g = 0; g < point.Launched && !Cancel; ++g) {
            const TBPMPort& in = point.Ports[PortOfMode(point, g)];
            const int local = g - in.FirstMode;
            const TComplexLine& table = y ? in.Second : in.First;
            std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(local) * point.Ncell, point.Ncell, field.begin());
            const double nref = std::cos(in.LaunchAngle * kPiOver180) * in.Neff[local];
            TComplexLine profile = PortProfile(point, in, in.LaunchAngle);

            for (int step = 0; step < steps; ++step) {
                if (!March(device, settings, point, step, id, nref, lambda, field, eps, profile, false)) return false;
                SendProgressOnChange(Percent(step + 1, steps));
                SendItemProgressOnChange(Percent(static_cast<long long>(w - 1) * steps * point.Launched +
                                                     static_cast<long long>(g) * steps + step + 1,
                                                 static_cast<long long>(points) * point.Launched * steps));
            }

            int outputModesBefore = 0;
            for (int p = nIn; p < nIn + nOut; ++p) {
                if (Cancel) return false;
                const TBPMPort& out = point.Ports[p];
                std::vector<std::complex<double>> amplitudes(static_cast<std::size_t>(std::max(out.Modes, 1)));
                if (id == kTM) {
                    TComplexLine carried = field;
                    CarryAcross(id, profile, PortProfile(point, out, out.OverlapAngle), carried);
                    Project(settings, point, p, id, lambda, carried, amplitudes.data());
                } else {
                    Project(settings, point, p, id, lambda, field, amplitudes.data());
                }
                for (int i = 0; i < out.Modes; ++i) {
                    // The march keeps the field's norm, not its power: a unit-
                    // power mode of index n has a norm near 2 Z0 / n, so the
                    // amplitude a = <M_out, f> / |M_out|^2 is rescaled by
                    // |M_out| / |M_in| (about sqrt(n_in / n_out)), which makes
                    // the entry <M_out, f> / (|M_out| |M_in|) the same seen from
                    // either port. Without it a step between two guides passed
                    // n_out / n_in more power one way than the other (|S21|^2
                    // 0.982 against 0.940 from a 1 um to a 2 um guide).
                    const double normIn = ModeNorm(point.Dy, in, local, id), normOut = ModeNorm(point.Dy, out, i, id);
                    if (i < out.Found && normIn > 0 && normOut > 0) amplitudes[i] *= std::sqrt(normOut / normIn);
                    const int h = nInModes + outputModesBefore + i;
                    s[static_cast<std::size_t>(g) * n + h] = amplitudes[i];
                    s[static_cast<std::size_t>(h) * n + g] = amplitudes[i];
                }
                outputModesBefore += out.Modes;
                if (ReportsPerOutputPort() && nOut > 0) SendProgress(Percent(p + 1 - nIn, nOut));
            }
        }
        if (Cancel) return false;

        // MMI mirror symmetry: the input modes not launched are the mirror
        // images of the launched ones.
        if (point.Mirror) {
            const int nOutModes = point.OutputModes;
            for (int r = point.Launched; r < nInModes; ++r)
                for (int j = 0; j < nOutModes; ++j) {
                    const std::complex<double> value =
                        s[static_cast<std::size_t>(nInModes - 1 - r) * n + (nInModes + nOutModes - 1 - j)];
                    s[static_cast<std::size_t>(r) * n + nInModes + j] = value;
                    s[static_cast<std::size_t>(nInModes + j) * n + r] = value;
                }
        }

        if (std::any_of(s.begin(), s.end(), [](const std::complex<double>& v) { return std::abs(v) > 1.1; })) {
            Fail("Numerical solver unstable: Please increase 'Scheme Factor'");
            return false;
        }
        WriteComplexMatrixLine(file.File, s.data(), lambda, n, n);
        return true;
    });
}

void TCBPM2DEngineBase::SendDisplayLine(const TBPMScanPoint& point, int syStep, int line, const TComplexLine& field)
{
    // Display columns sit on the mesh lines: the mean of the two cells around
    // an inner line, the edge cell at either end.
    const int ny = point.Ncell + 1;
    std::vector<double> re, im;
    for (int j = 0; j < ny; j += syStep) {
        std::complex<double> value;
        if (j == 0)
            value = field[0];
        else if (j == ny - 1)
            value = field[ny - 2];
        else
            value = 0.5 * (field[j - 1] + field[j]);
        re.push_back(value.real());
        im.push_back(value.imag());
    }
    SendDynamicShowReal(line, re.data());
    SendDynamicShowImage(line, im.data());
}

void TCBPM2DEngineBase::FieldRun(TCDeviceData& device, const TC2DBPMSolverPar& settings, TBPMScanPoint& point,
                                 TPolarisationFile& file, TResultFileList& list)
{
    const bool y = file.Y;
    const int sy = std::max(1, settings.OutputStepTransverse);
    const int sz = std::max(1, settings.OutputStepPropagation);
    const int ncell = point.Ncell;
    const int nz = static_cast<int>(point.Z.size());
    const int steps = nz - 1;
    const int nyOut = SampleCount(ncell, sy);
    const int nzOut = SampleCount(steps, sz);

    const double lambda = static_cast<double>(Parameter(device, 0)->Current);
    device.TopView->IndexCacheStale = 1;
    const int id = y ? 4 : 2;
    device.TopView->Polarization = y ? 1 : 0;

    list.push_back(file.Path);
    // nzOut rows of nyOut amplitudes: the header takes the row length first.
    const TSResultHeaderData header = ResultHeaderOfDevice(device);
    Write2DFieldHeader(file.File, &header, nyOut, nzOut);
    SendTaskCaption(y ? "2D Y Pol. Field: Hx" : "2D X Pol. Field: Ex");

    const bool show = DynamicShow;
    const auto setUpDisplay = [&]() {
        if (!show) return;
        std::vector<double> zs, ys;
        for (int s = 0; s < nz; s += sz) zs.push_back(point.Z[s]);
        for (int j = 0; j <= ncell; j += sy) ys.push_back(point.Y[j]);
        SendDynamicShowStart();
        SendDynamicShowSize(static_cast<int>(ys.size()), static_cast<int>(zs.size()), true);
        SendDynamicShowAxis(static_cast<int>(zs.size()), zs.data(), false);
        SendDynamicShowAxis(static_cast<int>(ys.size()), ys.data(), true);
        SendDynamicShowRange(&ys.front(), &ys.back(), true);
        SendDynamicShowRange(&zs.front(), &zs.back(), false);
    };
    if (StarFieldRunOrder()) setUpDisplay();

    // The launch port and mode must exist.
    const int p = settings.InputPort;
    const int mode = settings.Mode;
    bool ok = true;
    if (p < 0 || p >= static_cast<int>(point.Ports.size()) || mode < 0 || mode >= point.Ports[p].Modes) {
        Fail("BPM data check: the launch port or mode does not exist");
        ok = false;
    } else {
        ok = SetUpPortModes(device, point, p, 0, id, lambda);
    }

    TComplexLine field(static_cast<std::size_t>(ncell)), eps(field.size());
    TComplexLine profile;  // a given launch field lives in the first slice's profile
    double nref = 0;
    if (ok) {
        const TBPMPort& port = point.Ports[p];
        nref = std::cos(port.LaunchAngle * kPiOver180) * port.Neff[mode];
        if (settings.ModeLaunch == 1) {
            const TComplexLine& table = y ? port.Second : port.First;
            std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(mode) * ncell, ncell, field.begin());
            profile = PortProfile(point, port, port.LaunchAngle);
        } else {
            for (int j = 0; j < ncell; ++j) field[j] = device.GetWaveFunctionValue(0.5 * (point.Y[j] + point.Y[j + 1]));
        }
    }
    const bool forward = p < point.InputPorts;

    std::vector<double> zAxis, yAxis;
    for (int s = 0; s < steps; s += sz) zAxis.push_back(point.Z[s]);
    for (int j = 0; j < ncell; j += sy) yAxis.push_back(point.Y[j]);
    WriteValueLines(file.File, zAxis.data(), static_cast<int>(zAxis.size()));
    WriteValueLines(file.File, yAxis.data(), static_cast<int>(yAxis.size()));

    if (!StarFieldRunOrder()) {
        setUpDisplay();
        SendProgressDone(show);
    }

    std::vector<double> row(static_cast<std::size_t>(nyOut));
    const auto fillRow = [&]() {
        for (int j = 0, c = 0; j < ncell; j += sy, ++c) row[c] = std::abs(field[j]);
    };
    double launchMax = 0;
    for (const std::complex<double>& value : field) launchMax = std::max(launchMax, std::abs(value));
    const double limit = GrowthLimit(forward) * launchMax;
    const auto grown = [&]() {
        if (!(limit > 0)) return false;
        const bool over = std::any_of(field.begin(), field.end(),
                                      [&](const std::complex<double>& v) { return !(std::abs(v) <= limit); });
        if (over) Fail("Numerical solver unstable: Please increase 'Scheme Factor'");
        return over;
    };
    const bool pollFinish = !StarFieldRunOrder();

    if (forward) {
        int line = 0;
        int written = 0;
        if (show && ok) SendDisplayLine(point, sy, line++, field);
        for (int s = 0; s < steps && ok; ++s) {
            // The row of axis value Z[s] holds the field at Z[s].
            if (s % sz == 0) {
                fillRow();
                WriteValueLines(file.File, row.data(), nyOut);
                ++written;
                if (!show) {
                    SendProgressOnChange(Percent(s, steps));
                    SendItemProgressOnChange(50);
                }
            }
            if (!March(device, settings, point, s, id, nref, lambda, field, eps, profile, pollFinish)) break;
            if (grown()) break;
            if (show && (s + 1) % sz == 0) {
                SendDisplayLine(point, sy, line, field);
                SendDynamicShowLine(line - 1);
                ++line;
            }
        }
        // Rows a finish request or a failure left uncomputed are written as zeros,
        // so that the body always holds the rows its count line announces.
        std::fill(row.begin(), row.end(), 0.0);
        for (; written < nzOut; ++written) WriteValueLines(file.File, row.data(), nyOut);
    } else {
        // Rows are kept until the march is done, then written with Z growing;
        // rows a finish request left uncomputed stay zero.
        std::vector<double> rows(static_cast<std::size_t>(nzOut) * nyOut, 0.0);
        int line = (nz - 1) / sz;
        if (show && ok) SendDisplayLine(point, sy, line--, field);
        for (int s = steps - 1; s >= 0 && ok; --s) {
            if (!March(device, settings, point, s, id, nref, lambda, field, eps, profile, pollFinish)) break;
            if (grown()) break;
            if (s % sz == 0) {
                fillRow();
                std::copy(row.begin(), row.end(), rows.begin() + static_cast<std::ptrdiff_t>(s / sz) * nyOut);
                if (!show) {
                    SendProgressOnChange(Percent(steps - s, steps));
                    SendItemProgressOnChange(50);
                } else if (line >= 1) {
                    SendDisplayLine(point, sy, line, field);
                    SendDynamicShowLine(line);
                    --line;
                }
            }
        }
        for (int r = 0; r < nzOut; ++r)
            WriteValueLines(file.File, rows.data() + static_cast<std::ptrdiff_t>(r) * nyOut, nyOut);
    }
}
