// Modal amplitudes on a port plane: the field spectrum and the port's waveguide mode
// are cut into one window across the port, and the overlap kernels give the amplitude
// of the mode in the field for every wavelength of the run.
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include "datamodel/CDeviceData.h"

#include <algorithm>
#include <cmath>

#include "kernels/zoriv/zoriv.h"

namespace {

using TComplexArray = std::vector<std::complex<double>>;

constexpr double kTiltPi = 3.1415926;

const double* Raw(const TComplexArray& v) { return reinterpret_cast<const double*>(v.data()); }
double* Raw(TComplexArray& v) { return reinterpret_cast<double*>(v.data()); }

std::vector<double> Steps(const std::vector<double>& nodes)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < nodes.size(); ++i) d.push_back(nodes[i] - nodes[i - 1]);
    return d;
}

// The window across one port: the mode grid of the waveguide's index file, the device
// plane's steps and the window the kernels chose around the port.
struct TPortWindow {
    TCDeviceData::TSWaveGuideModeParameter header;
    std::vector<double> du, dv;  // lateral and vertical cell widths of the mode grid
    double Wu = 0.0, Wv = 0.0;
    int nlat = 0, rows = 0;  // device plane: lateral cells, x cells
    std::vector<double> dl, dx;
    int nw = 1;  // window cells across
    double width = 0.0, centre = 0.0;
    int firstRow = 0;
    std::vector<double> steps;  // window's lateral steps
    TComplexArray index;        // windowed refractive index

    int Cells() const { return nw * rows; }
};

// Mirror indicator of a half-window mode table: -1 for a whole table.
int MirrorIndicator(const TCDeviceData::TSWaveGuideModeParameter& h, bool odd)
{
    return h.UseSymmetry == 1 ? (odd ? 1 : 0) : -1;
}

TPortWindow OpenWindow(const TExtractionSetup& s, const std::string& dexFile, int side, double distance, int indicator,
                       const TComplexArray& eps)
{
    TPortWindow w;
    TCDeviceData::GetWaveGuideModeParameter(dexFile, w.header);
    std::vector<double> u, v;
    TCDeviceData::GetWaveGuideMeshSize(w.header.K, w.header.NY, w.header.NX, dexFile, u, v);
    w.du = Steps(u), w.dv = Steps(v);
    w.Wu = u.size() > 1 ? u.back() - u.front() : 0.0;
    w.Wv = v.size() > 1 ? v.back() - v.front() : 0.0;
    const std::vector<double>& lateral = side == 1 || side == 3 ? s.Y : s.Z;
    w.dl = Steps(lateral), w.dx = Steps(s.X);
    w.nlat = int(w.dl.size()), w.rows = int(w.dx.size());
    const double L = lateral.back() - lateral.front();
    int state = 0;
    double start = 0.0;
    FIELDYWINDOW(&distance, &indicator, &w.Wu, &w.nlat, w.dl.data(), &L, &w.nw, &w.width, &w.centre, &w.firstRow,
                 &state, &start);
    w.steps.assign(std::size_t(std::max(w.nw, 1)), 0.0);
    // The overlaps read a refractive index; the plane holds the permittivity.
    TComplexArray index(eps.size());
    for (std::size_t i = 0; i < eps.size(); ++i) index[i] = std::sqrt(eps[i]);
    TComplexArray field(eps.size());
    w.index.assign(std::size_t(w.Cells()), {});
    TComplexArray dummy(std::size_t(w.Cells()));
    int status = 0;
    FIELD2DWINDOWC(&w.firstRow, &w.nlat, &w.rows, w.dl.data(), w.dx.data(), Raw(field), Raw(index), &w.nw, &w.rows,
                   w.steps.data(), w.dx.data(), Raw(dummy), Raw(w.index), &status);
    return w;
}

// The field spectrum of wavelength q cut into the window.
TComplexArray WindowField(TPortWindow& w, const TAccumulator& a, int q)
{
    TComplexArray copy(std::size_t(w.rows) * w.nlat);
    for (int x = 0; x < w.rows; ++x)
        for (int l = 0; l < w.nlat; ++l) copy[std::size_t(x) * w.nlat + l] = a.At(q, x, l);
    TComplexArray out(std::size_t(w.Cells())), index(std::size_t(w.Cells()));
    TComplexArray plane(copy.size(), {1.0, 0.0});
    int status = 0;
    FIELD2DWINDOWC(&w.firstRow, &w.nlat, &w.rows, w.dl.data(), w.dx.data(), Raw(copy), Raw(plane), &w.nw, &w.rows,
                   w.steps.data(), w.dx.data(), Raw(out), Raw(index), &status);
    return out;
}

// Component `component` of a mode file at wavelength q, sampled on the window.
TComplexArray WindowMode(const TExtractionSetup& s, const TPortWindow& w, const TFDTD3DWaveguide& g, int port, int mode,
                         const std::string& file, int component, int indicator, int q)
{
    TComplexArray table;
    const int last = int(s.wavelengths.size()) - 1;
    TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(g.sweepPoints, last + 1, g.sweepFirst, g.sweepSecond,
                                                            s.wavelengths.front(), s.wavelengths[last], q,
                                                            g.widthSample[port], 0, mode, component, file, table);
    table.resize(std::size_t(std::max(w.header.NY, 0)) * std::max(w.header.NX, 0));
    TComplexArray out(std::size_t(w.Cells()));
    if (table.empty() || w.du.empty() || w.dv.empty()) return out;
    const double zero = 0.0;
    CSMODE2DWINDOW(&indicator, &w.centre, &w.header.NY, &w.header.NX, w.du.data(), w.dv.data(), &w.Wu, &w.Wv,
                   Raw(table), &zero, &w.nw, &w.rows, w.steps.data(), w.dx.data(), &w.width, &zero, Raw(out));
    return out;
}

std::complex<double> EffectiveIndex(const TExtractionSetup& s, const TFDTD3DWaveguide& g, int port, int mode,
                                    const std::string& file, int q)
{
    const int last = int(s.wavelengths.size()) - 1;
    return TCDeviceData::GetWaveGuideNeffInterpolation(g.sweepPoints, last + 1, g.sweepFirst, g.sweepSecond,
                                                       s.wavelengths.front(), s.wavelengths[last], q,
                                                       g.widthSample[port], 0, mode, file);
}

// The refractive index of the port waveguide's own cross-section (its .dex) on the
// window, at the sample of the waveguide's sweep nearest to lambda.
TComplexArray WindowModeIndex(const TPortWindow& w, const TFDTD3DWaveguide& g, const std::string& dex, double lambda)
{
    TComplexArray out(std::size_t(w.Cells()));
    TComplexArray table = TCFDTD3DEngine::WaveguideIndexTable(g, dex, lambda);
    if (table.empty() || w.du.empty() || w.dv.empty()) return w.index;
    table.resize(std::size_t(std::max(w.header.NY, 0)) * std::max(w.header.NX, 0));
    const int even = w.header.UseSymmetry == 1 ? 0 : -1;
    const double zero = 0.0;
    CSMODE2DWINDOW(&even, &w.centre, &w.header.NY, &w.header.NX, w.du.data(), w.dv.data(), &w.Wu, &w.Wv, Raw(table),
                   &zero, &w.nw, &w.rows, w.steps.data(), w.dx.data(), &w.width, &zero, Raw(out));
    // Beyond the mode grid (where the mode is zero) the plane's own index keeps the
    // full-vector partner's operator regular.
    for (std::size_t c = 0; c < out.size() && c < w.index.size(); ++c)
        if (!(std::norm(out[c]) > 0.0)) out[c] = w.index[c];
    return out;
}

// Sides on which a wave leaving the device runs against the plane's own normal.
void OrientMagnetic(TComplexArray& hx, TComplexArray& hy)
{
    for (auto& v : hx) v = -v;
    for (auto& v : hy) v = -v;
}

// File names of the full-vector port power by polarisation and vector-mode flag:
// co-polar .efi, .efd and .hfd, the same of the cross-polar side, and the .dex of the
// co-polar side.
struct TFullFiles {
    std::string coIndex, coField, coMagnetic, crossIndex, crossField, crossMagnetic, dex;
};

TFullFiles FullFilesOf(const std::string& base, int code, int vectorMode)
{
    const char* kind = vectorMode == 1 ? ".f." : ".s.";
    const std::string co = code == 2 ? ".ex" : ".ey", cross = code == 2 ? ".ey" : ".ex";
    return {base + co + kind + "efi",    base + co + kind + "efd",    base + co + kind + "hfd",
            base + cross + kind + "efi", base + cross + kind + "efd", base + cross + kind + "hfd",
            base + co + ".dex"};
}

// The mode's transverse fields on the window.
struct TModeFields {
    TComplexArray EY, EX, HY, HX;
};

// The four mode windows of the co-polar or the cross-polar mode, E from the .efd and H
// from the .hfd of the same mode. A semi-vector file holds the one component of its
// polarisation (X: Ex and Hy, Y: Ey and Hx); a full-vector file holds the x part as
// component 0 and the y part as component 1 (the waveguide engine's layout). On a
// half-window table Hy shares the mirror parity of Ex (selector P of the co-polar
// mode) and Hx that of Ey (Q); the cross-polar mode has them exchanged.
TModeFields ModeWindows(const TExtractionSetup& s, const TPortWindow& w, const TFDTD3DWaveguide& g, int port, int mode,
                        const std::string& eFile, const std::string& hFile, bool crossPolar, int P, int Q, int q)
{
    TModeFields m;
    for (TComplexArray* a : {&m.EY, &m.EX, &m.HY, &m.HX}) a->assign(std::size_t(w.Cells()), {});
    const int xParity = crossPolar ? Q : P, yParity = crossPolar ? P : Q;
    auto read = [&](const std::string& file, int component, int indicator) {
        return WindowMode(s, w, g, port, mode, file, component, indicator, q);
    };
    if (s.vectorMode == 1) {
        m.EY = read(eFile, 1, yParity), m.EX = read(eFile, 0, xParity);
        m.HY = read(hFile, 1, xParity), m.HX = read(hFile, 0, yParity);
    } else if ((s.code == 2) != crossPolar) {  // an X mode: Ex and Hy
        m.EX = read(eFile, 0, xParity), m.HY = read(hFile, 0, xParity);
    } else {  // a Y mode: Ey and Hx
        m.EY = read(eFile, 0, yParity), m.HX = read(hFile, 0, yParity);
    }
    return m;
}

// Component order (P, Q) of the two mode components of a half-window file.
void ComponentIndicators(const TCDeviceData::TSWaveGuideModeParameter& h, int code, int& P, int& Q)
{
    P = Q = -1;
    if (h.UseSymmetry != 1) return;
    P = ((h.SymmetryKind != 0) != (code == 4)) ? 1 : 0;
    Q = 1 - P;
}

// Power-flux overlap of the field's transverse E and H with the mode's own E and H,
// whatever medium the port plane lies in. Full-vector mode files give both as the mode
// solver wrote them. A semi-vector file gives Ex (or Ey) alone, which the field of the
// full-vector grid does not match: its partner is then made on the mode's own
// cross-section (CCOVERLAP2DA with the mode's index), so the projection filters the
// radiation near the source as the full-vector mode does. The partner made from the
// plane's index was the mode's only where the plane holds the mode's guide: at a port
// beyond a facet it was a plane wave's. The sets named HX and HY hold the H paired with
// Ex (Hy) and Hx, the order the kernels take them in.
std::complex<double> Overlap(const TExtractionSetup& s, const TPortWindow& w, double lambda, double tilt,
                             const TComplexArray& EY, const TComplexArray& EX, const TComplexArray& HX,
                             const TComplexArray& HY, const TModeFields& m, const TComplexArray& modeIndex,
                             std::complex<double> n)
{
    std::complex<double> a{};
    if (s.vectorMode == 1) {
        CCOVERLAP2DAEH(&lambda, &w.nw, &w.rows, w.steps.data(), w.dx.data(), &w.centre, &tilt, &w.width, Raw(EY),
                       Raw(EX), Raw(HX), Raw(HY), Raw(m.EY), Raw(m.EX), Raw(m.HY), Raw(m.HX),
                       reinterpret_cast<const double*>(&n), reinterpret_cast<double*>(&a));
        return a;
    }
    const int pairE = 1;
    CCOVERLAP2DA(&pairE, &lambda, &w.nw, &w.rows, w.steps.data(), w.dx.data(), Raw(modeIndex), &w.centre, &tilt,
                 &w.width, Raw(EY), Raw(EX), Raw(HX), Raw(HY), Raw(m.EY), Raw(m.EX),
                 reinterpret_cast<const double*>(&n), reinterpret_cast<double*>(&a));
    return a;
}

// Full-vector amplitudes of one port mode: co-polar always, cross-polar when asked.
void FullPower(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets, const TComplexArray& eps,
               bool incident, std::vector<double>& neff, TComplexArray& amplitude, std::vector<double>* neffCross,
               TComplexArray* amplitudeCross)
{
    const TFDTD3DPort& p = s.ports[port];
    const TFDTD3DWaveguide& g = s.guides[p.waveguide];
    const TFullFiles files = FullFilesOf(g.base, s.code, s.vectorMode);
    TCDeviceData::TSWaveGuideModeParameter h;
    TCDeviceData::GetWaveGuideModeParameter(files.dex, h);
    int P = -1, Q = -1;
    ComponentIndicators(h, s.code, P, Q);
    TPortWindow w = OpenWindow(s, files.dex, p.side, p.distance, P, eps);
    const int nl = int(s.wavelengths.size());
    // A wave entering the device runs along the plane's normal on sides 1 and 4, a
    // wave leaving it on sides 2 and 3.
    const bool flip = incident ? (p.side == 2 || p.side == 3) : (p.side == 1 || p.side == 4);
    const double cosTilt = std::cos(p.tilt * kTiltPi / 180.0);
    const int middle = nl / 2;
    for (int q = 0; q < nl; ++q) {
        const TComplexArray EX = WindowField(w, sets.EX, q), EY = WindowField(w, sets.EY, q);
        TComplexArray HY = WindowField(w, sets.HY, q), HX = WindowField(w, sets.HX, q);
        if (flip) OrientMagnetic(HX, HY);
        const std::complex<double> n = EffectiveIndex(s, g, port, mode, files.coIndex, q);
        neff[q] = n.real();
        const TModeFields co = ModeWindows(s, w, g, port, mode, files.coField, files.coMagnetic, false, P, Q, q);
        const TComplexArray modeIndex = WindowModeIndex(w, g, files.dex, s.wavelengths[q]);
        amplitude[q] = Overlap(s, w, s.wavelengths[q], p.tilt, EY, EX, HX, HY, co, modeIndex, n * cosTilt);
        if (amplitudeCross == nullptr || !s.crossPolar) continue;
        const std::complex<double> nc = EffectiveIndex(s, g, port, mode, files.crossIndex, middle);
        (*neffCross)[q] = nc.real();
        const TModeFields cross =
            ModeWindows(s, w, g, port, mode, files.crossField, files.crossMagnetic, true, P, Q, q);
        (*amplitudeCross)[q] = Overlap(s, w, s.wavelengths[q], p.tilt, EY, EX, HX, HY, cross, modeIndex, nc * cosTilt);
    }
}

// Column (lateral) or row (x) averages of one set, computed from unaveraged neighbours.
void AverageAlong(TAccumulator& a, bool lateral)
{
    for (int q = 0; q < a.nw; ++q) {
        std::vector<std::complex<double>> old(a.values.begin() + std::ptrdiff_t(q) * a.na * a.nb,
                                              a.values.begin() + std::ptrdiff_t(q + 1) * a.na * a.nb);
        auto at = [&](int x, int l) { return old[std::size_t(x) * a.nb + l]; };
        for (int x = 0; x < a.na; ++x)
            for (int l = 0; l < a.nb; ++l) {
                if (lateral && l < a.nb - 1) a.At(q, x, l) = 0.5 * (at(x, l) + at(x, l + 1));
                if (!lateral && x < a.na - 1) a.At(q, x, l) = 0.5 * (at(x, l) + at(x + 1, l));
            }
    }
}

}  // namespace

void TCFDTD3DEngine::SemiCalPower(const TExtractionSetup& s, int port, int mode, const TAccumulator& field,
                                  const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                                  std::vector<std::complex<double>>& amplitude)
{
    const TFDTD3DPort& p = s.ports[port];
    const TFDTD3DWaveguide& g = s.guides[p.waveguide];
    const bool x = s.code == 2;
    const std::string efi = g.base + (x ? ".ex.s.efi" : ".ey.s.efi");
    const std::string fld = g.base + (x ? ".ex.s.efd" : ".ey.s.hfd");
    const std::string dex = g.base + (x ? ".ex.dex" : ".ey.dex");
    TCDeviceData::TSWaveGuideModeParameter h;
    TCDeviceData::GetWaveGuideModeParameter(dex, h);
    const int indicator = MirrorIndicator(h, h.SymmetryKind != 0);
    TPortWindow w = OpenWindow(s, dex, p.side, p.distance, indicator, eps);
    for (int q = 0; q < int(s.wavelengths.size()); ++q) {
        const TComplexArray f = WindowField(w, field, q);
        const std::complex<double> n = EffectiveIndex(s, g, port, mode, efi, q);
        neff[q] = n.real();
        const TComplexArray m = WindowMode(s, w, g, port, mode, fld, 0, indicator, q);
        const std::complex<double> nt(std::cos(p.tilt * kTiltPi / 180.0) * n.real(), 0.0);
        const TComplexArray modeIndex = WindowModeIndex(w, g, dex, s.wavelengths[q]);
        amplitude[q] = SemiModeOverlap(s.code, s.wavelengths[q], w.nw, w.rows, w.steps.data(), w.dx.data(), w.centre,
                                       p.tilt, w.width, f, m, modeIndex, nt);
    }
}

void TCFDTD3DEngine::FullS_average(bool averageAll, int code, TPortSpectra& sets)
{
    if (code == 2 || averageAll) {
        AverageAlong(sets.EX, true);
        AverageAlong(sets.HX, true);
    }
    if (code == 4 || averageAll) {
        AverageAlong(sets.EY, false);
        AverageAlong(sets.HY, false);
    }
}

void TCFDTD3DEngine::FullCalPowerIn(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets,
                                    const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                                    std::vector<std::complex<double>>& amplitude)
{
    FullS_average(s.vectorMode == 1, s.code, sets);
    FullPower(s, port, mode, sets, eps, true, neff, amplitude, nullptr, nullptr);
}

void TCFDTD3DEngine::FullCalPowerOut(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets,
                                     const std::vector<std::complex<double>>& eps, std::vector<double>& neff,
                                     std::vector<std::complex<double>>& amplitude, std::vector<double>& neffCross,
                                     std::vector<std::complex<double>>& amplitudeCross)
{
    // The monitor sets are averaged once per excitation by the caller (GetSparameter),
    // since several ports and modes of a side read the same sets.
    FullPower(s, port, mode, sets, eps, false, neff, amplitude, &neffCross, &amplitudeCross);
}
