// Sources of both schemes: the time step, schedule, pulse and envelopes of the time
// loops; the port mode read from the waveguide files, the SLW grid of the full-vector
// scheme (window, medium, mode profiles, hard source, capture, total-field/
// scattered-field corrections and the incident DFT) and the amplitude and phase of
// the semi-vector source planes.
#include "fdtdcore/FDTD3DSources.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "datamodel/CDeviceData.h"
#include "fdtdcore/HermitePulse.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

const double kTurnHalf = 4.0 * std::atan(1.0);
const double kDegree = 3.1415926 / 180.0;

bool ZPort(int side) { return side == 1 || side == 3; }

std::vector<double> Steps(const std::vector<double>& lines)
{
    std::vector<double> d(lines.size() > 1 ? lines.size() - 1 : 0);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = lines[i + 1] - lines[i];
    return d;
}

double Sum(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

double CentreWavelength(const std::vector<double>& w) { return (w.front() + w.back()) * 0.5; }

// Node count of the source window along the port axis: about one micrometre.
int PortAxisWindowNodes(double step)
{
    const auto n = TFDTD3DSources::CheckedTrunc(1.0 / step);
    if (!(step > 0.0) || !n || *n > 1000000)
        throw std::invalid_argument("port-axis step at the source plane is not usable");
    return *n + 2;
}

// Four-cell edge means of the main grid (the interior update's).
double EdgeMean(const TFullGrid& g, int comp, int i, int j, int k)
{
    switch (comp) {
    case 0: return 0.25 * (g.Eps(i, j, k) + g.Eps(i, j - 1, k - 1) + g.Eps(i, j - 1, k) + g.Eps(i, j, k - 1));
    case 1: return 0.25 * (g.Eps(i, j, k) + g.Eps(i - 1, j, k - 1) + g.Eps(i - 1, j, k) + g.Eps(i, j, k - 1));
    default: return 0.25 * (g.Eps(i, j, k) + g.Eps(i - 1, j - 1, k) + g.Eps(i - 1, j, k) + g.Eps(i, j - 1, k));
    }
}

bool LaunchX(const TFDTD3DSources::TExcitation& run) { return run.id == 2 || run.vectorMode == 1; }
bool LaunchY(const TFDTD3DSources::TExcitation& run) { return run.id == 4 || run.vectorMode == 1; }

}  // namespace

// ---- time step, schedule, pulses and envelopes ----------------------------------

double TFDTD3DSources::CourantTimeStep(const std::vector<double>& X, const std::vector<double>& Y,
                                       const std::vector<double>& Z)
{
    auto smallest = [](const std::vector<double>& c) {
        double d = 100.0;
        for (std::size_t i = 0; i + 1 < c.size(); ++i) d = std::min(d, c[i + 1] - c[i]);
        return d;
    };
    const double dx = smallest(X), dy = smallest(Y), dz = smallest(Z);
    return 0.9 / std::sqrt(1.0 / (dx * dx) + 1.0 / (dy * dy) + 1.0 / (dz * dz));
}

std::optional<int> TFDTD3DSources::CheckedTrunc(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < double(INT_MIN) || t > double(INT_MAX)) return std::nullopt;
    return int(t);
}

std::optional<TTimeSchedule> TFDTD3DSources::TimeSchedule(double runTime, double displayInterval,
                                                          double centreWavelength, double cdt)
{
    if (!(cdt > 0.0) || !std::isfinite(cdt) || !(centreWavelength > 0.0) || !(runTime >= 0.0) ||
        !(displayInterval >= 0.0))
        return std::nullopt;
    const auto display = CheckedTrunc(displayInterval / cdt);
    const auto spacing = CheckedTrunc(0.1 * centreWavelength / cdt);
    const auto steps = CheckedTrunc(runTime / cdt);
    // The loop runs j = 0 .. S and the display step counter m reaches S + D.
    if (!display || !spacing || !steps || *steps > INT_MAX - 2 - std::max(*display, 2)) return std::nullopt;
    TTimeSchedule s;
    s.displaySteps = *display <= 1 ? 2 : *display;
    s.sampleSpacing = std::min(*spacing, s.displaySteps - 1);
    if (s.sampleSpacing <= 0) s.sampleSpacing = 1;
    s.stepCount = *steps;
    s.phaseStep = s.sampleSpacing * cdt * 2.0 * kTurnHalf / centreWavelength;
    return s;
}

TPulseParameters TFDTD3DSources::SourcePulseParameters(bool sParameterRun, const std::vector<double>& wavelengths)
{
    TPulseParameters p;
    if (wavelengths.empty()) return p;
    const std::size_t n = wavelengths.size();
    const double w = 3.0 * wavelengths[n / 2];
    if (!sParameterRun) {
        p.kind = 2;
        p.width = w;
        p.delay = 0.0;
        return p;
    }
    p.kind = 1;
    p.width = w;
    if (n > 1) {
        // The bandwidth-limited width; its magnitude, so that a sweep from long to
        // short wavelengths gets the same positive width as the other way round.
        const double first = wavelengths.front(), last = wavelengths.back();
        const double span = std::fabs(last - first);
        if (span > 0.0) {
            const double B = std::fabs(last * first) / span;
            if (w > B) p.width = B;
        }
    }
    p.delay = 2.0 * p.width;
    return p;
}

double TFDTD3DSources::FullSourceTimeFunction(int kind, double t0, double width, double t)
{
    if (kind == 2) return t >= width ? 1.0 : std::sin(0.5 * 3.141592654 * t / width);
    const double u = (t - t0) / width;
    return std::exp(-u * u);
}

void TFDTD3DSources::SemiSourceTimeFunction(double& e1, double& e2, double t, double w, double d, int kind)
{
    const double ramp = 1.570796325;
    if (kind == 2) {
        e1 = t < w ? std::sin(ramp * t / w) : 1.0;
        if (t < d)
            e2 = 0.0;
        else if (t < w + d)
            e2 = std::sin(ramp * (t - d) / w);
        else
            e2 = 1.0;
        return;
    }
    const double u1 = (t - 3.0 * w) / w;
    const double u2 = (t - 3.0 * w - d) / w;
    e1 = std::exp(-u1 * u1);
    e2 = std::exp(-u2 * u2);
}

// ---- port modes -------------------------------------------------------------------

double TFDTD3DSources::TPortMode::Width1() const
{
    const double w = Sum(steps1);
    return selectorX >= 0 || selectorY >= 0 ? 2.0 * w : w;
}

std::optional<TFDTD3DSources::TPortMode> TFDTD3DSources::ReadPortMode(const TExcitation& run, bool fullVector,
                                                                      int scanIndex)
{
    const bool x = run.id == 2;
    const std::string dex = run.baseName + (x ? ".ex.dex" : ".ey.dex");
    TCDeviceData::TSWaveGuideModeParameter h;
    if (!TCDeviceData::GetWaveGuideModeParameter(dex, h)) return std::nullopt;
    std::vector<double> lateral, vertical;
    if (!TCDeviceData::GetWaveGuideMeshSize(h.K, h.NY, h.NX, dex, lateral, vertical)) return std::nullopt;
    TPortMode m;
    m.n1 = h.NY;
    m.n2 = h.NX;
    m.steps1 = Steps(lateral);
    m.steps2 = Steps(vertical);
    if (m.n1 < 1 || m.n2 < 1 || int(m.steps1.size()) != m.n1 || int(m.steps2.size()) != m.n2) return std::nullopt;
    std::string efi, field;
    if (fullVector) {
        const std::string kind = run.vectorMode == 1 ? ".f" : ".s";
        efi = run.baseName + (x ? ".ex" : ".ey") + kind + ".efi";
        field = run.baseName + (x ? ".ex" : ".ey") + kind + ".efd";
        int third = 0, fourth = 0;
        SelectComponentOrder(h.UseSymmetry, run.id == 4 ? 1 : 0, h.SymmetryKind, m.selectorX, m.selectorY, third,
                             fourth);
    } else {
        efi = run.baseName + (x ? ".ex.s.efi" : ".ey.s.efi");
        field = run.baseName + (x ? ".ex.s.efd" : ".ey.s.hfd");
        m.selectorX = m.selectorY = h.UseSymmetry == 1 ? (h.SymmetryKind != 0 ? 1 : 0) : -1;
    }
    const int middle = scanIndex >= 0 ? scanIndex : run.scanCount / 2;
    m.neff = TCDeviceData::GetWaveGuideNeffInterpolation(run.fileLambdaCount, run.scanCount, run.fileLambdaFirst,
                                                         run.fileLambdaLast, run.scanFrom, run.scanTo, middle, run.row,
                                                         0, run.mode, efi);
    auto read = [&](int component, std::vector<std::complex<double>>& out) {
        return TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(run.fileLambdaCount, run.scanCount,
                                                                       run.fileLambdaFirst, run.fileLambdaLast,
                                                                       run.scanFrom, run.scanTo, middle, run.row, 0,
                                                                       run.mode, component, field, out) &&
               out.size() == std::size_t(m.n1) * m.n2;
    };
    bool ok = true;
    if (fullVector && run.vectorMode == 1)
        ok = read(0, m.fieldX) && read(1, m.fieldY);  // full-vector .efd: Ex, then Ey
    else if (!fullVector || x)
        ok = read(0, m.fieldX);
    else
        ok = read(0, m.fieldY);
    if (!ok) return std::nullopt;
    return m;
}

void TFDTD3DSources::ReportUnreadablePortMode(const TExcitation& run)
{
    const std::string text = "The mode " + std::to_string(run.mode + 1) + " of the excited port (width sample " +
                             std::to_string(run.row + 1) + ") cannot be read from the mode files \"" + run.baseName +
                             ".*\" of its cross-section: solve the cross-section again";
    WriteLogLine(text);
    plat::ShowMessage(text);
}

// ---- full-vector SLW source --------------------------------------------------------

void TFDTD3DSources::SLWWindowRange(int N, int pLow, int pHigh, const std::vector<double>& C, double width, double o,
                                    int& start, int& end)
{
    const double h = 0.5 * width;
    start = pLow;
    end = N - pHigh - 1;
    if (o - h > 1e-10)
        for (int j = pLow; j <= N - pHigh - 1; ++j)
            if (C[j] - C[pLow] > o - h) {
                start = std::max(pLow, j - 1);
                break;
            }
    if ((C[N - pHigh - 1] - C[pLow]) - 1e-9 > o + h)
        for (int i = N - pHigh - 1; i > pLow; --i)
            if (o + h > C[i] - C[pLow]) {
                end = i + 1;
                break;
            }
}

TFDTD3DSources::TSLWSource TFDTD3DSources::FullSLWWindow(const TPortMode& mode, const TExcitation& run,
                                                         const TDeviceGrid& g)
{
    TSLWSource w;
    const int s = run.sourcePlane;
    const bool zPort = ZPort(run.side);
    const int portN = zPort ? g.Nz : g.Ny;
    if (run.side < 1 || run.side > 4 || s < 1 || s > portN - 2)
        throw std::invalid_argument("source plane outside the grid");
    const std::vector<double>& P = zPort ? g.Z : g.Y;
    const int portNodes = PortAxisWindowNodes(P[s] - P[s - 1]);
    w.xs = g.layers[0][0];
    w.xe = g.Nx - g.layers[0][1] - 1;
    w.offset = run.offset;
    if (zPort) {
        SLWWindowRange(g.Ny, g.layers[1][0], g.layers[1][1], g.Y, mode.Width1(), run.offset, w.ys, w.ye);
        w.zs = 0;
        w.ze = portNodes - 1;
        w.offset -= g.Y[w.ys] - g.Y[g.layers[1][0]];
    } else {
        w.ys = 0;
        w.ye = portNodes - 1;
        SLWWindowRange(g.Nz, g.layers[2][0], g.layers[2][1], g.Z, mode.Width1(), run.offset, w.zs, w.ze);
        w.offset -= g.Z[w.zs] - g.Z[g.layers[2][0]];
    }
    w.wx = w.xe - w.xs + 1;
    w.wy = w.ye - w.ys + 1;
    w.wz = w.ze - w.zs + 1;
    w.w2 = zPort ? w.wy : w.wz;
    // Layers: 8 cells across, 12 at the far end of the port axis, none at the driven end.
    TLayerCounts layers{{{8, 8}, {8, 8}, {8, 8}}};
    switch (run.side) {
    case 1: layers[2] = {0, 12}; break;
    case 2: layers[1] = {0, 12}; break;
    case 3: layers[2] = {12, 0}; break;
    default: layers[1] = {12, 0}; break;
    }
    const int Nx = w.wx + 16, Ny = w.wy + layers[1][0] + layers[1][1], Nz = w.wz + layers[2][0] + layers[2][1];
    switch (run.side) {
    case 1: w.capture = Nz - 15; break;
    case 2: w.capture = Ny - 15; break;
    default: w.capture = 14; break;
    }
    // Coordinates only size the grid here: the medium sets the factors and tables.
    auto line = [](int n) {
        std::vector<double> c(n);
        for (int i = 0; i < n; ++i) c[i] = i;
        return c;
    };
    std::vector<double> eps(std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1), 1.0);
    w.grid = FullBuildGrid(Nx, Ny, Nz, layers, line(Nx), line(Ny), line(Nz), std::move(eps), 0.5);
    const std::size_t plane = std::size_t(w.wx - 1) * (w.w2 - 1);
    for (auto* a : {&w.profileX, &w.profileY, &w.IX, &w.IY, &w.HX, &w.HY}) a->assign(plane, 0.0);
    return w;
}

void TFDTD3DSources::FullSLWMedium(TSLWSource& w, const TExcitation& run, const TDeviceGrid& g, const TFullGrid& main)
{
    TFullGrid& slw = w.grid;
    const bool zPort = ZPort(run.side);
    const int s = run.sourcePlane;
    // A transverse axis: the window's factors, the layer entries repeating the edges.
    auto transverse = [&](int axis, int start) {
        const int N = slw.N(axis);
        for (int r = 0; r < 2; ++r) {
            double* F = slw.factors[axis].data() + std::size_t(r) * N;
            const double* M = main.Factor(axis, r);
            for (int i = 8; i < N - 9; ++i) F[i] = M[start + i - 8];
            for (int i = 0; i < 8; ++i) F[i] = F[8];
            for (int i = N - 9; i < N; ++i) F[i] = F[N - 10];
        }
    };
    transverse(0, w.xs);
    transverse(zPort ? 1 : 2, zPort ? w.ys : w.zs);
    const int portAxis = zPort ? 2 : 1;
    for (int r = 0; r < 2; ++r) {
        const double v = main.Factor(portAxis, r)[s];
        std::fill(slw.factors[portAxis].begin() + std::size_t(r) * slw.N(portAxis),
                  slw.factors[portAxis].begin() + std::size_t(r + 1) * slw.N(portAxis), v);
    }
    // Cells: the main grid's cells at the source plane, the same along the port axis.
    const int cx = slw.Nx - 1, ct = (zPort ? slw.Ny : slw.Nz) - 1, cp = (zPort ? slw.Nz : slw.Ny) - 1;
    const int tStart = zPort ? w.ys : w.zs;
    for (int i = 0; i < cx; ++i)
        for (int t = 0; t < ct; ++t) {
            const int mi = w.xs + std::clamp(i, 8, 8 + w.wx - 2) - 8;
            const int mt = tStart + std::clamp(t, 8, 8 + w.w2 - 2) - 8;
            const double e = zPort ? main.Eps(mi, mt, s) : main.Eps(mi, s, mt);
            for (int p = 0; p < cp; ++p) {
                if (zPort)
                    slw.Eps(i, t, p) = e;
                else
                    slw.Eps(i, p, t) = e;
            }
        }
    (void)g;
    FullUPMLSetup(slw);
}

std::vector<double> TFDTD3DSources::FullWindowSteps(int start, int count, const std::vector<double>& C)
{
    std::vector<double> d(std::max(count - 1, 0));
    for (int i = 0; i < count - 1; ++i) d[i] = C[start + i + 1] - C[start + i];
    return d;
}

void TFDTD3DSources::FullGetSourceForSLW(TSLWSource& w, const TPortMode& mode, const TExcitation& run,
                                         const TDeviceGrid& g)
{
    const bool zPort = ZPort(run.side);
    const std::vector<double> xSteps = FullWindowSteps(w.xs, w.wx, g.X);
    const std::vector<double> tSteps = zPort ? FullWindowSteps(w.ys, w.wy, g.Y) : FullWindowSteps(w.zs, w.wz, g.Z);
    const double lambdaC = CentreWavelength(run.wavelengths);
    // The kernel takes the tilt in radians.
    const double angle = run.angle * kDegree;
    const std::complex<double> nTilt = mode.neff * std::cos(run.angle * kDegree);
    const double L1 = Sum(mode.steps1), L2 = Sum(mode.steps2), Lt = Sum(tSteps), Lx = Sum(xSteps);
    const int nt = w.w2 - 1, nx = w.wx - 1;
    const double zero = 0.0;
    auto map = [&](int selector, const std::vector<std::complex<double>>& field) {
        std::vector<std::complex<double>> out(std::size_t(nt) * nx, 0.0);
        if (field.empty()) return out;
        int status = 0;
        CSMODE2DEXCITATION(&lambdaC, &selector, &angle, &w.offset, &mode.n1, &mode.n2, mode.steps1.data(),
                           mode.steps2.data(), &L1, &L2, reinterpret_cast<const double*>(field.data()),
                           reinterpret_cast<const double*>(&nTilt), &zero, &nt, &nx, tSteps.data(), xSteps.data(), &Lt,
                           &Lx, reinterpret_cast<double*>(out.data()), &status);
        return out;
    };
    // Staggering onto the Yee positions: Ex sits on the nodes of the second axis, the
    // second component on the nodes of x.
    if (LaunchX(run)) {
        const auto E = map(mode.selectorX, mode.fieldX);
        for (int i = 0; i < nx; ++i)
            for (int k = 1; k < nt; ++k)
                w.At(w.profileX, i, k) = 0.5 * (E[std::size_t(nt) * i + k] + E[std::size_t(nt) * i + k - 1]).real();
    }
    if (LaunchY(run)) {
        const auto E = map(mode.selectorY, mode.fieldY);
        for (int i = 1; i < nx; ++i)
            for (int k = 0; k < nt; ++k)
                w.At(w.profileY, i, k) = 0.5 * (E[std::size_t(nt) * (i - 1) + k] + E[std::size_t(nt) * i + k]).real();
    }
}

namespace {

// Index ranges of the two launched parts on an SLW plane: [i0, i1) x [t0, t1).
struct PartRange {
    int i0, i1, t0, t1;
};
PartRange SLWRange(const TFullGrid& g, bool zPort, bool xPart)
{
    const int x1 = g.Nx - 9;
    const int t0 = zPort ? g.layers[1][0] : g.layers[2][0];
    const int t1 = zPort ? g.Ny - g.layers[1][1] - 1 : g.Nz - g.layers[2][1] - 1;
    return xPart ? PartRange{8, x1, t0 + 1, t1} : PartRange{9, x1, t0, t1};
}

// A component of the SLW grid on a plane of the port axis.
double& SLWAt(TNodeArray& a, bool zPort, int i, int t, int plane) { return zPort ? a(i, t, plane) : a(i, plane, t); }
double SLWAt(const TNodeArray& a, bool zPort, int i, int t, int plane)
{
    return zPort ? a(i, t, plane) : a(i, plane, t);
}

}  // namespace

namespace {

// The hard source on the SLW grid's driven plane: each launched part's value at
// (i, t) of its profile plane from `valueX` / `valueY` (plane, index).
template <class ValueX, class ValueY>
void DriveSLWPlane(TFDTD3DSources::TSLWSource& w, const TFDTD3DSources::TExcitation& run, ValueX&& valueX,
                   ValueY&& valueY)
{
    TFullGrid& g = w.grid;
    const bool zPort = ZPort(run.side);
    const int plane = run.side == 1 || run.side == 2 ? 0 : (zPort ? g.Nz - 1 : g.Ny - 1);
    const int tLow = zPort ? g.layers[1][0] : g.layers[2][0];
    TNodeArray& second = zPort ? g.Ey : g.Ez;
    const auto index = [&](int i, int t) { return std::size_t(i - 8) * (w.w2 - 1) + (t - tLow); };
    if (LaunchX(run)) {
        const PartRange r = SLWRange(g, zPort, true);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) SLWAt(g.Ex, zPort, i, t, plane) = valueX(index(i, t));
    }
    if (LaunchY(run)) {
        const PartRange r = SLWRange(g, zPort, false);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) SLWAt(second, zPort, i, t, plane) = valueY(index(i, t));
    }
}

}  // namespace

void TFDTD3DSources::FullSLWHardSource(TSLWSource& w, const TExcitation& run, double v)
{
    DriveSLWPlane(
        w, run, [&](std::size_t k) { return v * w.profileX[k]; }, [&](std::size_t k) { return v * w.profileY[k]; });
}

void TFDTD3DSources::FullSLWHardSource(TSLWSource& w, const TExcitation& run, const std::vector<double>& terms)
{
    const auto sum = [&](const std::vector<std::vector<double>>& profiles, std::size_t k) {
        double value = 0;
        for (std::size_t m = 0; m < terms.size() && m < profiles.size(); ++m) value += terms[m] * profiles[m][k];
        return value;
    };
    DriveSLWPlane(
        w, run, [&](std::size_t k) { return sum(w.termsX, k); }, [&](std::size_t k) { return sum(w.termsY, k); });
}

// A source of the centre wavelength's mode launches at the sweep's other
// wavelengths a field that is no mode there; the SLW guide sheds most of it
// before the capture plane, not all: a straight strip scanned over +-6 %
// passed 0.7 % less power at the short end than with the mode of that end.
// The terms make the hard source follow the mode at the waveguide files' own
// wavelengths near the sweep (at most five): there the files hold the mode
// itself. Between them the files interpolate linearly, and a polynomial through
// interpolated profiles, extrapolated over the pulse's wider spectrum, turned
// the kinks at the file's wavelengths into large content the DFT does not
// wholly separate (0.4867 against 0.4907 at the centre of a sweep of the strip
// ending in oxide over 1.49 .. 1.51 um, through nodes at sweep wavelengths).
void TFDTD3DSources::FullSLWSourceSpectrum(TSLWSource& w, const TExcitation& run, const TDeviceGrid& g, double width)
{
    w.termsX.clear();
    w.termsY.clear();
    const int n = static_cast<int>(run.wavelengths.size());
    const int files = run.fileLambdaCount;
    if (run.pulse != 1 || run.vectorMode != 1 || n < 2 || files < 2 || !(width > 0.0)) return;
    const double kc = 2.0 * kTurnHalf / run.wavelengths[n / 2];
    const auto uOf = [&](double lambda) { return (2.0 * kTurnHalf / lambda - kc) * width; };
    // A narrow sweep keeps the centre's profile: its ends lie close to the centre.
    if (std::max(std::fabs(uOf(run.wavelengths.front())), std::fabs(uOf(run.wavelengths.back()))) < 0.5) return;

    // The files' wavelengths within one of their steps of the sweep.
    const double step = (run.fileLambdaLast - run.fileLambdaFirst) / (files - 1);
    const auto [lo, hi] = std::minmax(run.wavelengths.front(), run.wavelengths.back());
    std::vector<int> near;
    for (int i = 0; i < files; ++i) {
        const double lambda = run.fileLambdaFirst + i * step;
        if (lambda >= lo - std::fabs(step) - 1e-9 && lambda <= hi + std::fabs(step) + 1e-9) near.push_back(i);
    }
    const int K = std::min<int>(5, static_cast<int>(near.size()));
    if (K < 2) return;
    // Read as a sweep over the files' own wavelengths, sample i is the file's.
    TExcitation atFile = run;
    atFile.scanCount = files;
    atFile.scanFrom = run.fileLambdaFirst;
    atFile.scanTo = run.fileLambdaLast;

    // The scratch window: the SLW window's geometry, its own profile planes.
    TSLWSource scratch;
    scratch.xs = w.xs, scratch.xe = w.xe, scratch.ys = w.ys, scratch.ye = w.ye, scratch.zs = w.zs, scratch.ze = w.ze;
    scratch.wx = w.wx, scratch.wy = w.wy, scratch.wz = w.wz, scratch.w2 = w.w2, scratch.offset = w.offset;
    const std::size_t plane = w.profileX.size();
    std::vector<double> u(K);
    std::vector<std::vector<std::complex<double>>> values(K);
    for (int j = 0; j < K; ++j) {
        const int file = near[static_cast<std::size_t>(std::lround(j * (near.size() - 1.0) / (K - 1)))];
        const double lambda = run.fileLambdaFirst + file * step;
        const auto mode = ReadPortMode(atFile, true, file);
        if (!mode) return;
        TExcitation atNode = run;
        atNode.wavelengths = {lambda};
        scratch.profileX.assign(plane, 0.0);
        scratch.profileY.assign(plane, 0.0);
        FullGetSourceForSLW(scratch, *mode, atNode, g);
        // The files fix no sign from one wavelength to the next: the centre's.
        double overlap = 0;
        for (std::size_t k = 0; k < plane; ++k)
            overlap += scratch.profileX[k] * w.profileX[k] + scratch.profileY[k] * w.profileY[k];
        if (overlap == 0.0) return;
        const double sign = overlap > 0 ? 1.0 : -1.0;
        values[j].resize(2 * plane);
        for (std::size_t k = 0; k < plane; ++k) {
            values[j][k] = sign * scratch.profileX[k];
            values[j][plane + k] = sign * scratch.profileY[k];
        }
        u[j] = uOf(lambda);
    }
    const std::vector<std::complex<double>> c = hermitepulse::Coefficients(u, values);
    if (c.empty()) return;
    // Real profiles: c_m = i^m a_m with a_m real; term m's time factor is then
    // Im(i^m e^{i psi}) = sin(psi + m pi/2).
    w.termsX.assign(K, std::vector<double>(plane));
    w.termsY.assign(K, std::vector<double>(plane));
    for (std::size_t k = 0; k < plane; ++k) {
        std::complex<double> turn(1, 0);
        for (int m = 0; m < K; ++m, turn *= std::complex<double>(0, -1)) {
            w.termsX[m][k] = (c[k * K + m] * turn).real();
            w.termsY[m][k] = (c[(plane + k) * K + m] * turn).real();
        }
    }
}

void TFDTD3DSources::FullSLWCaptureE(TSLWSource& w, const TExcitation& run)
{
    const TFullGrid& g = w.grid;
    const bool zPort = ZPort(run.side);
    const int tLow = zPort ? g.layers[1][0] : g.layers[2][0];
    const TNodeArray& second = zPort ? g.Ey : g.Ez;
    if (LaunchX(run)) {
        const PartRange r = SLWRange(g, zPort, true);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) w.At(w.IX, i - 8, t - tLow) = SLWAt(g.Ex, zPort, i, t, w.capture);
    }
    if (LaunchY(run)) {
        const PartRange r = SLWRange(g, zPort, false);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) w.At(w.IY, i - 8, t - tLow) = SLWAt(second, zPort, i, t, w.capture);
    }
}

void TFDTD3DSources::FullSLWCaptureH(TSLWSource& w, const TExcitation& run)
{
    const TFullGrid& g = w.grid;
    const bool zPort = ZPort(run.side);
    const int tLow = zPort ? g.layers[1][0] : g.layers[2][0];
    // H half a cell upstream of the capture plane: below it for waves running up the
    // axis (sides 1, 2), above it for waves running down (sides 3, 4).
    const int h = run.side == 1 || run.side == 2 ? w.capture - 1 : w.capture;
    const TNodeArray& paired = zPort ? g.Hy : g.Hz;
    if (LaunchX(run)) {
        const PartRange r = SLWRange(g, zPort, true);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) w.At(w.HX, i - 8, t - tLow) = SLWAt(paired, zPort, i, t, h);
    }
    if (LaunchY(run)) {
        const PartRange r = SLWRange(g, zPort, false);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) w.At(w.HY, i - 8, t - tLow) = SLWAt(g.Hx, zPort, i, t, h);
    }
}

namespace {

// Main-grid ranges of the corrections: [i0, i1) x [t0, t1) of each part.
PartRange MainRange(const TFDTD3DSources::TSLWSource& w, bool zPort, bool xPart)
{
    const int ts = zPort ? w.ys : w.zs, te = zPort ? w.ye : w.ze;
    return xPart ? PartRange{w.xs, w.xe, ts + 1, te} : PartRange{w.xs + 1, w.xe, ts, te};
}

}  // namespace

namespace {

// Signs of the X part and the Y part of the injected mode by the port's side
// (1 and 4 one way, 2 and 3 the other).
std::pair<double, double> InjectionSigns(int side)
{
    return side == 2 || side == 3 ? std::pair{-1.0, 1.0} : std::pair{1.0, -1.0};
}

}  // namespace

namespace {

// The part of range r inside the injection's nodes: x within [x0, x1) and, for a z
// port, t (a y row) within [y0, y1); for a y port the whole range while its y plane
// lies within [y0, y1), else nothing.
PartRange Clip(PartRange r, const TInjectPart& part, bool zPort, int plane)
{
    r.i0 = std::max(r.i0, part.x0);
    r.i1 = std::min(r.i1, part.x1);
    if (zPort) {
        r.t0 = std::max(r.t0, part.y0);
        r.t1 = std::min(r.t1, part.y1);
    } else if (plane < part.y0 || plane >= part.y1) {
        r.i1 = r.i0;
    }
    return r;
}

}  // namespace

void TFDTD3DSources::FullInjectH(TFullGrid& m, const TSLWSource& w, const TExcitation& run, const TInjectPart& part)
{
    const bool zPort = ZPort(run.side);
    const bool low = run.side == 1 || run.side == 2;
    const int s = run.sourcePlane;
    const int h = low ? s - 1 : s;  // the H plane on the scattered-field side
    const int axis = zPort ? 2 : 1;
    const double f = m.Factor(axis, 1)[h];
    const int ts = zPort ? w.ys : w.zs;
    const auto [sx, sy] = InjectionSigns(run.side);
    TNodeArray& paired = zPort ? m.Hy : m.Hz;
    if (LaunchX(run)) {
        const PartRange r = Clip(MainRange(w, zPort, true), part, zPort, h);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) SLWAt(paired, zPort, i, t, h) += sx * f * w.At(w.IX, i - w.xs, t - ts);
    }
    if (LaunchY(run)) {
        const PartRange r = Clip(MainRange(w, zPort, false), part, zPort, h);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t) SLWAt(m.Hx, zPort, i, t, h) += sy * f * w.At(w.IY, i - w.xs, t - ts);
    }
}

void TFDTD3DSources::FullInjectE(TFullGrid& m, const TSLWSource& w, const TExcitation& run, const TInjectPart& part)
{
    const bool zPort = ZPort(run.side);
    const int s = run.sourcePlane;
    const int axis = zPort ? 2 : 1;
    const double f = m.Factor(axis, 0)[s];
    const int ts = zPort ? w.ys : w.zs;
    const auto [sx, sy] = InjectionSigns(run.side);
    TNodeArray& second = zPort ? m.Ey : m.Ez;
    const int secondComp = zPort ? 1 : 2;
    auto edge = [&](int comp, int i, int t) { return zPort ? EdgeMean(m, comp, i, t, s) : EdgeMean(m, comp, i, s, t); };
    if (LaunchX(run)) {
        const PartRange r = Clip(MainRange(w, zPort, true), part, zPort, s);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t)
                SLWAt(m.Ex, zPort, i, t, s) += sx * f * w.At(w.HX, i - w.xs, t - ts) / edge(0, i, t);
    }
    if (LaunchY(run)) {
        const PartRange r = Clip(MainRange(w, zPort, false), part, zPort, s);
        for (int i = r.i0; i < r.i1; ++i)
            for (int t = r.t0; t < r.t1; ++t)
                SLWAt(second, zPort, i, t, s) += sy * f * w.At(w.HY, i - w.xs, t - ts) / edge(secondComp, i, t);
    }
}

void TFDTD3DSources::FullPortDFT(const TFullGrid& m, const TSLWSource& w, const TExcitation& run, int step,
                                 const std::vector<double>& omegaDt, TPortAccumulators& acc)
{
    const bool zPort = ZPort(run.side);
    const TFullGrid& g = w.grid;
    const int tLow = zPort ? g.layers[1][0] : g.layers[2][0];
    const int ts = zPort ? w.ys : w.zs;
    const int ptLow = zPort ? m.layers[1][0] : m.layers[2][0];
    const int aOff = w.xs - m.layers[0][0], bOff = ts - ptLow;
    const TNodeArray& paired = zPort ? g.Hy : g.Hz;
    const int c = w.capture;
    // The H half-plane the main grid's injection takes its E correction from (upstream
    // of the capture plane), as FullSLWCaptureH.
    const int o = run.side == 1 || run.side == 2 ? c - 1 : c;
    // The launch is recorded on the nodes where the main grid takes it in (the capture
    // and injection ranges): beyond them H was no part of the launch, and with it in the
    // reaction a row of field at the window's edge entered S21 and S12 differently (the
    // strip facet's |S21 - S12| 2.8e-3, a first-order error in the cell).
    // `eSet`, `hSet`, `hOuter`: the part's accumulators; `h` its H on the SLW grid.
    auto record = [&](bool xPart, TAccumulator* eSet, TAccumulator* hSet, TAccumulator* hOuter,
                      const std::vector<double>& e, const TNodeArray& h) {
        if (eSet == nullptr || hSet == nullptr) return;
        const PartRange r = SLWRange(g, zPort, xPart);
        for (int q = 0; q < int(omegaDt.size()); ++q) {
            const std::complex<double> K = std::exp(std::complex<double>(0.0, -double(step) * omegaDt[q]));
            for (int i = r.i0; i < r.i1; ++i)
                for (int t = r.t0; t < r.t1; ++t) {
                    const int a = i - 8, b = t - tLow;
                    eSet->At(q, a + aOff, b + bOff) += K * w.At(e, a, b);
                    hSet->At(q, a + aOff, b + bOff) +=
                        0.5 * K * (SLWAt(h, zPort, i, t, c) + SLWAt(h, zPort, i, t, c - 1));
                    if (hOuter != nullptr) hOuter->At(q, a + aOff, b + bOff) += K * SLWAt(h, zPort, i, t, o);
                }
        }
    };
    if (LaunchX(run)) record(true, acc.incident[0], acc.incident[3], acc.incidentOuter[1], w.IX, paired);
    if (LaunchY(run)) record(false, acc.incident[1], acc.incident[2], acc.incidentOuter[0], w.IY, g.Hx);
    for (int side = 1; side <= 4; ++side) {
        auto& mon = acc.monitors[side - 1];
        if (!acc.flags[side - 1] || !mon[0] || !mon[1] || !mon[2] || !mon[3]) continue;
        FullMonitorDFT(m, side, acc.planes[side - 1], step, omegaDt, mon, acc.monitorsOuter[side - 1]);
    }
}

// ---- semi-vector sources -----------------------------------------------------------

void TFDTD3DSources::SemiGetSource(const TPortMode& mode, const TExcitation& run, double lambdaC,
                                   const std::vector<double>& xSteps, const std::vector<double>& tSteps, double ds,
                                   std::vector<double>& A, std::vector<double>& phi, double& ns)
{
    const int nx = int(xSteps.size()) + 1, nt = int(tSteps.size()) + 1;
    ns = mode.neff.real();
    const double W1 = Sum(mode.steps1), W2 = Sum(mode.steps2), Tt = Sum(tSteps), Tx = Sum(xSteps);
    const std::complex<double> nTilt = mode.neff * std::cos(run.angle * kDegree);
    const double zero = 0.0;
    const int ct = nt - 1, cx = nx - 1;
    std::vector<std::complex<double>> G(std::size_t(ct) * cx, 0.0);
    int status = 0;
    if (!mode.fieldX.empty())
        CSMODE2DEXCITATION(&lambdaC, &mode.selectorX, &zero, &run.offset, &mode.n1, &mode.n2, mode.steps1.data(),
                           mode.steps2.data(), &W1, &W2, reinterpret_cast<const double*>(mode.fieldX.data()),
                           reinterpret_cast<const double*>(&nTilt), &zero, &ct, &cx, tSteps.data(), xSteps.data(), &Tt,
                           &Tx, reinterpret_cast<double*>(G.data()), &status);
    const double k0 = 6.2831853 / lambdaC;
    A.assign(2 * std::size_t(ct) * cx, 1e-20);
    phi.assign(A.size(), 1e-20);
    for (int t = 0; t < ct; ++t)
        for (int x = 0; x < cx; ++x) {
            const double g = G[std::size_t(ct) * x + t].real();
            const std::size_t pt = std::size_t(x) + std::size_t(cx) * t;
            A[2 * pt] = g;
            A[2 * pt + 1] = g;
            phi[2 * pt] = ns * k0 * ds;
            phi[2 * pt + 1] = 0.0;
        }
}

namespace {

// Copies a rows x cols block (row fastest) into a K x L array at (oRow, oCol) and
// repeats its edge rows and columns outward.
template <class T>
void ExtendEdges(int sRows, int sCols, int oRow, int oCol, int K, int L, const std::vector<T>& src, std::vector<T>& dst)
{
    dst.assign(std::size_t(K) * L, T{});
    for (int c = 0; c < L; ++c) {
        const int sc = std::clamp(c - oCol, 0, sCols - 1);
        for (int r = 0; r < K; ++r) {
            const int sr = std::clamp(r - oRow, 0, sRows - 1);
            dst[std::size_t(K) * c + r] = src[std::size_t(sRows) * sc + sr];
        }
    }
}

std::vector<double> Padded(const std::vector<double>& steps)
{
    std::vector<double> p(steps.size() + 16);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = steps[std::clamp<long>(long(i) - 8, 0, long(steps.size()) - 1)];
    return p;
}

}  // namespace

void TFDTD3DSources::SemiGetSource2(const TCDeviceData& device, const TExcitation& run, double lambdaC,
                                    const TDeviceGrid& g, const std::vector<double>& xSteps,
                                    const std::vector<double>& tSteps, double ds, std::vector<double>& A,
                                    std::vector<double>& phi, double& ns)
{
    const bool zPort = ZPort(run.side);
    const std::string efi = run.baseName + (run.id == 2 ? ".ex.s.efi" : ".ey.s.efi");
    ns = TCDeviceData::GetWaveGuideNeffInterpolation(run.fileLambdaCount, run.scanCount, run.fileLambdaFirst,
                                                     run.fileLambdaLast, run.scanFrom, run.scanTo, run.scanCount / 2,
                                                     run.row, 0, run.mode, efi)
             .real();
    const int cx = int(xSteps.size()), ct = int(tSteps.size());
    const int pxLow = g.layers[0][0], ptLow = zPort ? g.layers[1][0] : g.layers[2][0];
    const std::vector<double>& T = zPort ? g.Y : g.Z;
    // The launch field on the nodes of the plane's own two axes (t fastest).
    std::vector<std::complex<double>> E0(std::size_t(ct) * cx), slice(E0.size());
    for (int x = 0; x < cx; ++x)
        for (int t = 0; t < ct; ++t) {
            E0[std::size_t(ct) * x + t] = device.GetWaveFunctionValue(g.X[pxLow + x], T[ptLow + t]);
            const double e =
                zPort ? g.eps[(std::size_t(pxLow + x) * (g.Ny - 1) + ptLow + t) * (g.Nz - 1) + run.sourcePlane]
                      : g.eps[(std::size_t(pxLow + x) * (g.Ny - 1) + run.sourcePlane) * (g.Nz - 1) + ptLow + t];
            // The step kernel reads a refractive index per cell.
            slice[std::size_t(ct) * x + t] = std::sqrt(std::complex<double>(e, 0.0));
        }
    const int K = ct + 16, L = cx + 16;
    const std::vector<double> kSteps = Padded(tSteps), lSteps = Padded(xSteps);
    std::vector<std::complex<double>> kProfile(K), lProfile(L);
    const int eight = 8;
    PMLBC1D2(&K, &eight, &eight, kSteps.data(), reinterpret_cast<double*>(kProfile.data()));
    PMLBC1D2(&L, &eight, &eight, lSteps.data(), reinterpret_cast<double*>(lProfile.data()));
    std::vector<std::complex<double>> field, index;
    ExtendEdges(ct, cx, 8, 8, K, L, slice, index);
    ExtendEdges(ct, cx, 8, 8, K, L, E0, field);
    const int pade = 2, maxIterations = 251;
    const double alpha = 0.55, tolerance = 1e-6;
    std::vector<int> work(std::size_t(std::max(K - 2, 1)) * std::max(L - 2, 1) * 5);
    try {
        WSVBPM3D(&run.id, &pade, &K, &K, &L, &alpha, &ns, &lambdaC, kSteps.data(),
                 reinterpret_cast<const double*>(kProfile.data()), lSteps.data(),
                 reinterpret_cast<const double*>(lProfile.data()), &ds, &tolerance, &maxIterations,
                 reinterpret_cast<double*>(field.data()), reinterpret_cast<const double*>(index.data()), work.data());
    } catch (...) {
        WriteLogLine("WSVBPM3D(400007)");
    }
    const double phase = -ns * ds * 6.283185307 / lambdaC;
    const std::complex<double> carrier(std::cos(phase), std::sin(phase));
    for (auto& v : field) v *= carrier;
    // The upstream plane (even entries, envelope e1) takes the launch field, the
    // downstream plane (odd entries, delayed envelope e2) the field one step on.
    A.assign(2 * std::size_t(ct) * cx, 1e-20);
    phi.assign(A.size(), 1e-20);
    auto put = [&](std::complex<double> v, double& a, double& p) {
        a = std::abs(v);
        p = a > 1e-10 ? std::arg(v) : 0.0;
    };
    for (int t = 0; t < ct; ++t)
        for (int x = 0; x < cx; ++x) {
            const std::size_t pt = std::size_t(x) + std::size_t(cx) * t;
            put(E0[std::size_t(ct) * x + t], A[2 * pt], phi[2 * pt]);
            put(field[std::size_t(K) * (x + 8) + t + 8], A[2 * pt + 1], phi[2 * pt + 1]);
        }
}
