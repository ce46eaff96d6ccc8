// One row of the S-matrix per excitation: the amplitude of every port mode on its
// side's monitor plane over the amplitude of the launched mode at the source plane,
// both carried to the reference planes on the device's faces.
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <cmath>

namespace {

constexpr double kPhaseTwoPi = 2 * 3.14159265;  // the constant of the phase factors

// Distance from a plane (node v) to the reference face of its side, positive inside.
// A semi-vector sample lies half a cell beyond its node (below it for the source of
// sides 3 and 4, which sits on the cell before the source plane).
double DistanceToFace(const TExtractionSetup& s, int side, int v, bool sourcePlane)
{
    const std::vector<double>& C = side == 1 || side == 3 ? s.Z : s.Y;
    const double R = s.faces[side - 1];
    double c = C[v];
    if (!s.fullVector) c = sourcePlane && (side == 3 || side == 4) ? (C[v] + C[v - 1]) / 2 : (C[v] + C[v + 1]) / 2;
    return side <= 2 ? c - R : R - c;
}

// The semi-vector port source drives two adjacent cells, the first total-field cell u0
// and the scattered-field cell before it, with the same signal delayed by n_s*ds (n_s
// the mode index at the middle wavelength). On the grid a forward wave advances by
// phi = beta*ds per cell, beta from the discrete dispersion of the leapfrog. Where
// phi differs from k0*n_s*ds the pair launches a forward wave F and leaks a backward
// wave R = u0 - F into the scattered field (towards the port's own monitor):
//     F = u0 (e^{i theta} - e^{-i phi}) / (e^{i phi} - e^{-i phi}),  theta = k0 n_s ds.
struct TLaunch {
    std::complex<double> forward = 1.0;  // F / u0
    double phi = 0.0;                     // phase per cell of the forward wave
};

TLaunch LaunchOf(double k0, double nMode, double nSource, double ds, double cdt)
{
    TLaunch L;
    const double k0Grid = 2.0 * std::sin(0.5 * k0 * cdt) / cdt;  // time discretisation
    const double half = 0.5 * ds * k0Grid * nMode;
    if (!(half > 0.0 && half < 1.0)) return L;
    L.phi = 2.0 * std::asin(half);
    const std::complex<double> j(0.0, 1.0);
    L.forward = (std::exp(j * k0 * nSource * ds) - std::exp(-j * L.phi)) / (2.0 * j * std::sin(L.phi));
    return L;
}

// Step of the source cell along the port's normal (the delay of the source pair).
double SourceStep(const TExtractionSetup& s, int side, int sp)
{
    const std::vector<double>& C = side == 1 || side == 3 ? s.Z : s.Y;
    return side <= 2 ? C[sp] - C[sp - 1] : C[sp + 1] - C[sp];
}

}  // namespace

std::vector<std::complex<double>> TCFDTD3DEngine::GetPortPlanePermittivity(int side, const TExtractionSetup& s,
                                                                         int plane)
{
    const int cx = s.nx - 1, cy = s.ny - 1, cz = s.nz - 1;
    const bool zPlane = side == 1 || side == 3;
    const int nlat = zPlane ? cy : cz;
    std::vector<std::complex<double>> out(std::size_t(cx) * nlat);
    for (int i = 0; i < cx; ++i)
        for (int j = 0; j < nlat; ++j) {
            const std::size_t c = zPlane ? i + std::size_t(cx) * (j + std::size_t(cy) * plane)
                                         : i + std::size_t(cx) * (plane + std::size_t(cy) * j);
            out[std::size_t(i) * nlat + j] = {s.flatEps[c], 0.0};
        }
    return out;
}

void TCFDTD3DEngine::GetSparameter(const TExtractionSetup& s, int excitedPort, int excitedMode, TPortSpectra& source,
                                   std::array<TPortSpectra, 4>& monitors, TSMatrixStore& co, TSMatrixStore* cross)
{
    const int nl = int(s.wavelengths.size());
    std::vector<double> k0(nl), nIn(nl, 0.0), nOut(nl, 0.0), nCross(nl, 0.0);
    for (int i = 0; i < nl; ++i) k0[i] = kPhaseTwoPi / s.wavelengths[i];
    const std::complex<double> j(0.0, 1.0);

    // Incident amplitude at the source plane, carried back to the face.
    const int din = s.ports[excitedPort].side;
    const int sp = s.sourcePlanes[din - 1];
    std::vector<std::complex<double>> aIn(nl);
    const auto epsIn = GetPortPlanePermittivity(din, s, sp);
    if (s.fullVector)
        FullCalPowerIn(s, excitedPort, excitedMode, source, epsIn, nIn, aIn);
    else
        SemiCalPower(s, excitedPort, excitedMode, source.EX, epsIn, nIn, aIn);
    // Semi-vector mode launch: the forward wave the source pair launched, and the
    // backward wave it leaked towards the excited port's own monitor.
    std::vector<std::complex<double>> leak(nl, 0.0);
    std::vector<double> phi(nl, 0.0);
    if (!s.fullVector && s.modeLaunch) {
        const double ds = SourceStep(s, din, sp), cdt = CourantTimeStep(s.X, s.Y, s.Z);
        for (int i = 0; i < nl; ++i) {
            const TLaunch L = LaunchOf(k0[i], nIn[i], nIn[nl / 2], ds, cdt);
            leak[i] = aIn[i] * (1.0 - L.forward);
            aIn[i] *= L.forward;
            phi[i] = L.phi;
        }
    }
    const double Din = DistanceToFace(s, din, sp, true);
    for (int i = 0; i < nl; ++i) aIn[i] *= std::exp(j * k0[i] * nIn[i] * Din);
    // Cells from the first total-field cell to the excited side's monitor cell.
    const int tf = din <= 2 ? sp : sp - 1;
    const int leakCells = std::abs(s.monitorPlanes[din - 1] - tf);

    // The monitor sets of a full-vector run are brought to the cell centres once.
    if (s.fullVector)
        for (TPortSpectra& m : monitors)
            if (!m.EX.values.empty()) FullS_average(true, s.code, m);

    int r = excitedMode;
    for (int k = 0; k < excitedPort; ++k) r += s.ports[k].modes;
    int c = -1;
    for (int k = 0; k < int(s.ports.size()); ++k) {
        const int side = s.ports[k].side;
        const int v = s.monitorPlanes[side - 1];
        const auto eps = GetPortPlanePermittivity(side, s, v);
        const double Dout = DistanceToFace(s, side, v, false);
        for (int m = 0; m < s.ports[k].modes; ++m) {
            ++c;
            std::vector<std::complex<double>> aOut(nl), aCross(nl);
            if (s.fullVector)
                FullCalPowerOut(s, k, m, monitors[side - 1], eps, nOut, aOut, nCross, aCross);
            else
                SemiCalPower(s, k, m, monitors[side - 1].EX, eps, nOut, aOut);
            if (k == excitedPort && m == excitedMode)
                for (int i = 0; i < nl; ++i) aOut[i] += leak[i] * std::exp(-j * phi[i] * double(leakCells));
            for (int i = 0; i < nl; ++i) {
                const std::complex<double> a = aOut[i] * std::exp(-j * k0[i] * nOut[i] * Dout);
                const std::complex<double> b = aCross[i] * std::exp(-j * k0[i] * nCross[i] * Dout);
                const bool usable = std::abs(aIn[i]) >= 1e-20;  // false for NaN too
                co.At(i, r, c) = usable ? a / aIn[i] : std::complex<double>(0.0, 0.0);
                if (cross != nullptr) cross->At(i, r, c) = usable ? b / aIn[i] : std::complex<double>(0.0, 0.0);
            }
        }
    }
}
