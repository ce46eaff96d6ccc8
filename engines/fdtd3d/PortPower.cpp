// Modal amplitudes on a port plane: the field spectrum and the port's waveguide mode
// are cut into one window across the port, and the overlap kernels give the amplitude
// of the mode in the field for every wavelength of the run.
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include "datamodel/CDeviceData.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fdtdcore/PortProjection.h"

namespace {

using TComplexArray = std::vector<std::complex<double>>;
using TProjection = TPortProjection;

constexpr double kTiltPi = 3.1415926;

std::vector<double> Steps(const std::vector<double>& nodes)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < nodes.size(); ++i) d.push_back(nodes[i] - nodes[i - 1]);
    return d;
}

// One port on its side's plane: the mode grid of its waveguide's index file, the window
// the kernels chose around the port and the plane's refractive index on it.
struct TPortPlane {
    TProjection::TModeGrid grid;
    TProjection::TWindow window;
    TComplexArray index;
};

// Mirror indicator of a half-window mode table: -1 for a whole table.
int MirrorIndicator(const TCDeviceData::TSWaveGuideModeParameter& h, bool odd)
{
    return h.UseSymmetry == 1 ? (odd ? 1 : 0) : -1;
}

TPortPlane OpenPort(const TExtractionSetup& s, const std::string& dexFile, int side, double distance, int indicator,
                    const TComplexArray& eps)
{
    TPortPlane port;
    TCDeviceData::TSWaveGuideModeParameter h;
    TCDeviceData::GetWaveGuideModeParameter(dexFile, h);
    std::vector<double> u, v;
    TCDeviceData::GetWaveGuideMeshSize(h.K, h.NY, h.NX, dexFile, u, v);
    port.grid = {h.NY,
                 h.NX,
                 Steps(u),
                 Steps(v),
                 u.size() > 1 ? u.back() - u.front() : 0.0,
                 v.size() > 1 ? v.back() - v.front() : 0.0};
    const std::vector<double>& lateral = side == 1 || side == 3 ? s.Y : s.Z;
    port.window = TProjection::Open(distance, indicator, port.grid.span1, Steps(lateral),
                                    lateral.back() - lateral.front(), Steps(s.X));
    // The overlaps read a refractive index; the plane holds the permittivity.
    TComplexArray index(eps.size());
    for (std::size_t i = 0; i < eps.size(); ++i) index[i] = std::sqrt(eps[i]);
    TProjection::Cut(port.window, TComplexArray(eps.size()), &index, &port.index);
    return port;
}

// The field spectrum of wavelength q cut into the window.
TComplexArray WindowField(const TProjection::TWindow& w, const TAccumulator& a, int q)
{
    const int lateral = int(w.planeSteps.size());
    TComplexArray plane(std::size_t(w.rows) * lateral);
    for (int x = 0; x < w.rows; ++x)
        for (int l = 0; l < lateral; ++l) plane[std::size_t(x) * lateral + l] = a.At(q, x, l);
    return TProjection::Cut(w, plane);
}

// The port mode's files as the projection reads them.
TProjection::TPortMode PortMode(const TExtractionSetup& s, const TFDTD3DWaveguide& g, int port, int mode)
{
    return {&g, g.widthSample[port], mode, {int(s.wavelengths.size()), s.wavelengths.front(), s.wavelengths.back()}};
}

// Full-vector amplitudes of one port mode: co-polar always, cross-polar when asked,
// each with its own mode's effective index at every wavelength.
void FullPower(const TExtractionSetup& s, int port, int mode, TPortSpectra& sets, const TComplexArray& eps,
               bool incident, std::vector<double>& neff, TComplexArray& amplitude, std::vector<double>* neffCross,
               TComplexArray* amplitudeCross)
{
    const TFDTD3DPort& p = s.ports[port];
    const TFDTD3DWaveguide& g = s.guides[p.waveguide];
    const int polarisation = s.code == 4 ? 1 : 0;
    const std::array<int, 4> selector =
        TProjection::FullVectorSelectors(g.header.UseSymmetry, g.header.SymmetryKind, polarisation);
    const TPortPlane plane =
        OpenPort(s, g.base + (polarisation == 1 ? ".ey.dex" : ".ex.dex"), p.side, p.distance, selector[1], eps);
    const TProjection::TPortMode m = PortMode(s, g, port, mode);
    // A wave entering the device runs along the plane's normal on sides 1 and 4, a
    // wave leaving it on sides 2 and 3.
    const bool flip = incident ? (p.side == 2 || p.side == 3) : (p.side == 1 || p.side == 4);
    for (int q = 0; q < int(s.wavelengths.size()); ++q) {
        // The sets named HX and HY hold the H paired with Ex (Hy) and the other (Hx).
        TProjection::TTransverse f;
        f.EX = WindowField(plane.window, sets.EX, q), f.EY = WindowField(plane.window, sets.EY, q);
        f.HY = WindowField(plane.window, sets.HX, q), f.HX = WindowField(plane.window, sets.HY, q);
        if (flip)
            for (TComplexArray* h : {&f.HY, &f.HX})
                for (auto& v : *h) v = -v;
        std::complex<double> n;
        amplitude[q] = TProjection::FullVectorAmplitude(plane.window, plane.grid, m, polarisation, q, s.wavelengths[q],
                                                        p.tilt, f, &n);
        neff[q] = n.real();
        if (amplitudeCross == nullptr || !s.crossPolar) continue;
        (*amplitudeCross)[q] = TProjection::FullVectorAmplitude(plane.window, plane.grid, m, 1 - polarisation, q,
                                                                s.wavelengths[q], p.tilt, f, &n);
        (*neffCross)[q] = n.real();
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
    const TPortPlane plane = OpenPort(s, dex, p.side, p.distance, indicator, eps);
    const TProjection::TWindow& w = plane.window;
    const TProjection::TPortMode m = PortMode(s, g, port, mode);
    for (int q = 0; q < int(s.wavelengths.size()); ++q) {
        const TComplexArray f = WindowField(w, field, q);
        const std::complex<double> n = TProjection::EffectiveIndex(m, q, efi);
        neff[q] = n.real();
        const TComplexArray modeField =
            TProjection::Sample(w, plane.grid, TProjection::ModeTable(m, q, fld, 0), indicator);
        const std::complex<double> nt(std::cos(p.tilt * kTiltPi / 180.0) * n.real(), 0.0);
        const TComplexArray modeIndex =
            TProjection::ModeIndex(w, plane.grid, g, dex, m.widthSample, s.wavelengths[q], plane.index);
        amplitude[q] = SemiModeOverlap(s.code, s.wavelengths[q], w.nw, w.rows, w.steps.data(), w.rowSteps.data(),
                                       w.centre, p.tilt, w.width, f, modeField, modeIndex, nt);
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
