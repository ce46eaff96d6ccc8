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
    double phi = 0.0;                    // phase per cell of the forward wave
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

// Cell areas of a port plane, [x][lateral] like the accumulators.
std::vector<double> PlaneAreas(const TExtractionSetup& s, int side)
{
    const std::vector<double>& lateral = side == 1 || side == 3 ? s.Y : s.Z;
    std::vector<double> area((s.X.size() - 1) * (lateral.size() - 1));
    for (std::size_t a = 0; a + 1 < s.X.size(); ++a)
        for (std::size_t b = 0; b + 1 < lateral.size(); ++b)
            area[a * (lateral.size() - 1) + b] = (s.X[a + 1] - s.X[a]) * (lateral[b + 1] - lateral[b]);
    return area;
}

// The H of a plane's sets that the flux pairs with E: the mean about the E plane, or
// the half-plane towards the side's face alone.
enum class THPlane { mean, outer };
const TAccumulator& PairedWithEx(const TPortSpectra& p, THPlane h) { return h == THPlane::mean ? p.HX : p.HXOuter; }
const TAccumulator& PairedWithSecond(const TPortSpectra& p, THPlane h) { return h == THPlane::mean ? p.HY : p.HYOuter; }

// Unconjugated flux of the fields (E1, H1) against (E2, H2) across the plane at
// wavelength q: the integral of (E1 x H2) along the plane's normal, H2 taken on plane
// `h` of its sets.
std::complex<double> MixedFlux(const TPortSpectra& one, const TPortSpectra& two, THPlane h,
                               const std::vector<double>& area, int q, bool conjugate = false)
{
    std::complex<double> sum{};
    const TAccumulator& ex = one.EX;
    const TAccumulator &hx = PairedWithEx(two, h), &hy = PairedWithSecond(two, h);
    auto value = [&](const TAccumulator& set, int a, int b) {
        return conjugate ? std::conj(set.At(q, a, b)) : set.At(q, a, b);
    };
    for (int a = 0; a < ex.na; ++a)
        for (int b = 0; b < ex.nb; ++b)
            sum += area[std::size_t(a) * ex.nb + b] *
                   (one.EX.At(q, a, b) * value(hx, a, b) - one.EY.At(q, a, b) * value(hy, a, b));
    return sum;
}

}  // namespace

// Lorentz reciprocity holds for the reaction of the field of excitation a with the
// launched field of port b, R = integral of (Eb x Ha - Ea x Hb) over b's plane, and
// for nothing less where b's launched field is not a mode of the medium at its plane
// (a port beyond a facet): there the mode overlap of a's field and the launched field
// measure different things. Each launch is normalised by its own unconjugated flux
// alpha^2 = integral of (Eb x Hb), so a launched mode of unit flux has alpha 1 and an
// outgoing wave b (E, -H) of it gives R = -2 alpha b: S_ba = -R / (2 alpha_a alpha_b),
// symmetric by construction. alpha takes the sign of the mode's own amplitude in the
// launch, so the phase convention is the mode's, and pairs E with the mean of the two H
// half-planes about it: the discrete power flux of a travelling wave.
// The reaction is taken where b's launch was recorded, its source plane (the field of
// a run is recorded there on every side but its own; beyond a facet the launched field
// diffracts, and two cells off that plane the glass facet's |S21 - S12| was 0.46), in
// the form the Yee scheme conserves exactly: b's source is a pair of current sheets, on
// the E nodes of the plane from the launch's H on the half-plane towards the face, and
// on that half-plane's H nodes from the launch's E, so each E is paired with the H of
// its Yee column on that half-plane, and the launch counts only where it was injected
// (FullPortDFT). The grid with diagonal eps is a symmetric system: R_ab = R_ba to
// rounding and the DFT's truncation (strip facet 2e-5, where the mean H gave 2.3e-4).
// A launch's own reflection is taken beyond its source, in the scattered field, with
// the mean H. Two ports of one side keep the mode overlap (their planes are not each
// other's). Amplitudes are carried to the faces as the mode overlaps are.
void TCFDTD3DEngine::FullReactionSparameter(const TExtractionSetup& s, const std::vector<TFullExcitationRecord>& runs,
                                            TSMatrixStore& co)
{
    const int nl = int(s.wavelengths.size());
    const std::complex<double> j(0.0, 1.0);
    std::vector<int> firstMode(s.ports.size(), 0);
    for (std::size_t k = 1; k < s.ports.size(); ++k) firstMode[k] = firstMode[k - 1] + s.ports[k - 1].modes;
    struct TLaunchNorm {
        std::vector<std::complex<double>> alpha;
        std::vector<double> sign;
        std::vector<double> area;
    };
    std::vector<TLaunchNorm> norms(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const TFullExcitationRecord& rec = runs[r];
        TLaunchNorm& n = norms[r];
        const int side = s.ports[rec.port].side;
        n.area = PlaneAreas(s, side);
        n.alpha.assign(nl, 0.0), n.sign.assign(nl, 1.0);
        for (int q = 0; q < nl; ++q) {
            const std::complex<double> flux = MixedFlux(rec.source, rec.source, THPlane::mean, n.area, q);
            // The launch's power flux tells which way it runs along the plane's normal.
            n.sign[q] = MixedFlux(rec.source, rec.source, THPlane::mean, n.area, q, true).real() < 0.0 ? -1.0 : 1.0;
            std::complex<double> alpha = std::sqrt(n.sign[q] * flux);
            if (q < int(rec.launched.size()) && (alpha * std::conj(rec.launched[q])).real() < 0.0) alpha = -alpha;
            n.alpha[q] = alpha;
        }
    }
    for (std::size_t ra = 0; ra < runs.size(); ++ra)
        for (std::size_t rb = 0; rb < runs.size(); ++rb) {
            const TFullExcitationRecord &a = runs[ra], &b = runs[rb];
            const int sideA = s.ports[a.port].side, sideB = s.ports[b.port].side;
            const TPortSpectra& field = a.monitors[sideB - 1];
            if (field.EX.values.empty() || (sideA == sideB && ra != rb)) continue;
            // Between two sides the exact discrete reaction; a launch's own reflection,
            // taken on its monitor plane, pairs each E with the mean H as the launch's
            // norm does.
            const THPlane h = sideA == sideB ? THPlane::mean : THPlane::outer;
            const double Din = DistanceToFace(s, sideA, s.sourcePlanes[sideA - 1], true);
            const double Dout = DistanceToFace(s, sideB, s.RecordedPlane(sideB, sideA), false);
            const int row = firstMode[a.port] + a.mode, col = firstMode[b.port] + b.mode;
            for (int q = 0; q < nl; ++q) {
                const double k0 = kPhaseTwoPi / s.wavelengths[q];
                const std::complex<double> R = norms[rb].sign[q] * (MixedFlux(b.source, field, h, norms[rb].area, q) -
                                                                    MixedFlux(field, b.source, h, norms[rb].area, q));
                const std::complex<double> den = 2.0 * norms[ra].alpha[q] * norms[rb].alpha[q];
                if (!(std::abs(den) > 1e-30)) continue;
                // Carried to the faces with the mode indices, as the mode overlaps are.
                const double phase = k0 * (a.launchedIndex[q] * Din + b.launchedIndex[q] * Dout);
                co.At(q, row, col) = -R / den * std::exp(-j * phase);
            }
        }
}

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
                                   std::array<TPortSpectra, 4>& monitors, TSMatrixStore& co, TSMatrixStore* cross,
                                   std::vector<std::complex<double>>* launched, std::vector<double>* launchedIndex)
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
    if (launched != nullptr) *launched = aIn;
    if (launchedIndex != nullptr) *launchedIndex = nIn;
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
    const int tf = s.FirstTotalFieldCell(din);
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
        const int v = s.RecordedPlane(side, din);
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

void TCFDTD3DEngine::FlattenInteriorGrid(const std::vector<double>& ext, const TLayerCounts& L, int nx, int ny, int nz,
                                         const std::vector<double>& X, const std::vector<double>& Y,
                                         const std::vector<double>& Z, TExtractionSetup& out)
{
    const int Ny = ny + L[1][0] + L[1][1], Nz = nz + L[2][0] + L[2][1];
    out.nx = nx, out.ny = ny, out.nz = nz;
    out.X.assign(X.begin() + L[0][0], X.begin() + L[0][0] + nx);
    out.Y.assign(Y.begin() + L[1][0], Y.begin() + L[1][0] + ny);
    out.Z.assign(Z.begin() + L[2][0], Z.begin() + L[2][0] + nz);
    out.flatEps.assign(std::size_t(nx - 1) * (ny - 1) * (nz - 1), 1.0);
    for (int k = 0; k < nz - 1; ++k)
        for (int j = 0; j < ny - 1; ++j)
            for (int i = 0; i < nx - 1; ++i)
                out.flatEps[i + std::size_t(nx - 1) * (j + std::size_t(ny - 1) * k)] =
                    ext[(std::size_t(i + L[0][0]) * (Ny - 1) + j + L[1][0]) * (Nz - 1) + k + L[2][0]];
}
