// Star couplers and the stars of arrayed-waveguide gratings by the Gaussian-beam
// method (docs/kernels.md 7.4, 7.5).
//
// Every port ends on the free-propagation region (the slab, index ncore) at an
// aperture with a direction. Its guided modes are replaced by Hermite-Gaussian
// beams whose waist is the rms width of the port's fundamental slab mode; the
// beams diffract paraxially in the slab and are overlapped with the Hermite-
// Gaussian modes of the ports on the far side, on the line across each far
// aperture. The coupling of two ports is the mean of the two directions (they
// differ by the paraxial error only), so the matrix is reciprocal; the far
// ports' modes are nearly orthogonal, so a column carries at most the launched
// power. Reflections and couplings between ports of one side are zero.
//
// Geometries (slab frame: z = 0 at the pole of the first face, y from the axis):
// - flat faces (GAU_STAR1): port j's guide runs from (face -/+ access length,
//   position_j) to its aperture (face, D_j); the zeros array adds a tilt in degrees;
// - focal arcs (GAU_STAR3): the guide points at its focal point, Lf_j beyond its
//   face on the axis, and ends Lf_j before it (flat rule when Lf_j <= 0);
// - circles (GAU_STAR4 family): an entry of radius R sits on the circle of radius R
//   through its face's pole (centre R into the slab) at height xb, and points at
//   the pole of the opposite face (flat face at height xb when R <= 0). With the
//   access ports on a circle of radius Lf / 2 and the array on one of radius Lf this
//   is the Rowland mount of a grating.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kernels/vuzide/VuzideSupport.h"
#include "kernels/vuzide/vuzide.h"
#include "platform/ThreadBudget.h"

namespace {

using vuzide::Complex;

struct TAperture {
    double Z = 0, Y = 0;    // aperture centre, slab frame
    double Uz = 1, Uy = 0;  // unit direction into the slab
    double Waist = 0;
    double Access = 0;  // length of the access guide behind the aperture
    int Side = 0;       // 0 first face, 1 second face
    int Modes = 1;
    std::vector<double> Neff;  // per mode

    double Tz() const { return Uz >= 0 ? -Uy : Uy; }  // transverse unit vector, y part >= 0
    double Ty() const { return Uz >= 0 ? Uz : -Uz; }
};

struct TStar {
    double NCore = 0, NClad = 0, Lambda = 0, K0 = 0;
    int Code = 2;
    double SlabLength = 0;
    double Front = 0;  // access length before the first face (field frame)
    double Back = 0;   // after the second face
    std::vector<TAperture> Ports;
    std::vector<int> FirstMode;  // global number of each port's first mode
    int Order = 0;               // order of S: modes, or ports with their fundamental only
    bool PerMode = true;
};

struct TStarArgs {
    const double *NCore, *NClad;
    const int* Id;
    const double *Lambda, *Window;
    int Samples;
    const double *W, *L, *L1, *L2;
    const int *NIn, *NOut, *ModeCounts;
    const double *Widths, *Tilts, *Positions, *Offsets, *Focal;
    int Order;
};

// Hermite-Gaussian mode m of waist w at transverse distance s, unit power.
double HermiteGauss(int m, double w, double s)
{
    const double x = std::sqrt(2.0) * s / w;
    double h0 = 1.0, h1 = 2.0 * x;
    double hm = m == 0 ? h0 : h1;
    for (int k = 2; k <= m; ++k) {
        hm = 2.0 * x * h1 - 2.0 * (k - 1) * h0;
        h0 = h1;
        h1 = hm;
    }
    double norm = std::pow(2.0 / M_PI, 0.25) / std::sqrt(w);
    for (int k = 1; k <= m; ++k) norm /= std::sqrt(2.0 * k);
    return norm * hm * std::exp(-s * s / (w * w));
}

// Beam of mode m leaving aperture a, at the point (z, y), in the slab of wavenumber k.
Complex Beam(const TAperture& a, int m, double k, double z, double y)
{
    const double dz = z - a.Z, dy = y - a.Y;
    const double zeta = dz * a.Uz + dy * a.Uy;
    const double rho = dz * a.Tz() + dy * a.Ty();
    const double zr = 0.5 * k * a.Waist * a.Waist;
    const double w = a.Waist * std::sqrt(1.0 + (zeta / zr) * (zeta / zr));
    const double curvature = zeta / (zeta * zeta + zr * zr);
    const double gouy = (m + 0.5) * std::atan(zeta / zr);
    return HermiteGauss(m, w, rho) * std::exp(Complex(0, -k * zeta - 0.5 * k * rho * rho * curvature + gouy));
}

// One-thread time of a beam's value at a point (a Hermite-Gauss profile, a square root,
// an arc tangent and a complex exponential), for the thread rule.
constexpr double kNanosPerBeamSample = 100.0;

// Projection of beam (a, m) on mode n of aperture b, on the line across b.
Complex Coupling(const TAperture& a, int m, const TAperture& b, int n, double k, int samples)
{
    const double half = (5.0 + std::sqrt(static_cast<double>(n))) * b.Waist;
    const double ds = 2.0 * half / samples;
    Complex sum = 0;
    for (int i = 0; i < samples; ++i) {
        const double s = -half + (i + 0.5) * ds;
        sum += Beam(a, m, k, b.Z + s * b.Tz(), b.Y + s * b.Ty()) * HermiteGauss(n, b.Waist, s);
    }
    return sum * ds;
}

// Waist (rms width of the power) and indices of a port's slab modes.
int PortModes(TStar& star, TAperture& port, double width)
{
    if (!vuzide::FinitePositive(width)) return vuzide::kBadGeometry;
    const double fundamental = vuzide::SlabIndex(star.Code, star.NCore, star.NClad, width, star.Lambda);
    if (fundamental <= 0) return vuzide::kCutOff;
    const double decay = 1.0 / (star.K0 * std::sqrt(fundamental * fundamental - star.NClad * star.NClad));
    const double span = width + 16.0 * decay;
    const int n = 800;
    const double h = span / n;
    const vuzide::TSlabModes modes = vuzide::SolveSlab(star.Code, n, h, star.NCore, star.NClad, width, star.Lambda,
                                                       std::max(port.Modes, 1), 0.5 * (span - width));
    if (modes.Status != vuzide::kOk) return modes.Status == 5 ? vuzide::kBadGeometry : modes.Status;
    if (modes.Found < port.Modes) return vuzide::kCutOff;
    double power = 0, moment = 0;
    for (int i = 0; i < n; ++i) {
        const double y = (i + 0.5) * h - 0.5 * span;
        const double p = modes.At(i, 0) * modes.At(i, 0);
        power += p;
        moment += p * y * y;
    }
    port.Waist = 2.0 * std::sqrt(moment / power);
    port.Neff.assign(modes.Neff.begin(), modes.Neff.begin() + std::max(port.Modes, 1));
    return vuzide::kOk;
}

void Aim(TAperture& a, double dz, double dy)
{
    const double len = std::hypot(dz, dy);
    if (len > 0) {
        a.Uz = dz / len;
        a.Uy = dy / len;
    }
}

enum class TFaces { Flat, FocalArcs, Circles };

// Apertures of a star with flat faces or focal arcs (GAU_STAR1, GAU_STAR3).
void PlaceOnFaces(TStar& star, const TStarArgs& in, TFaces faces)
{
    const double length = *in.L;
    for (std::size_t j = 0; j < star.Ports.size(); ++j) {
        TAperture& a = star.Ports[j];
        const bool first = a.Side == 0;
        const double face = first ? 0.0 : length;
        const double access = first ? *in.L1 : *in.L2;
        const double endZ = first ? -access : length + access;
        const double direction = first ? 1.0 : -1.0;
        const double focal = in.Focal[j];
        if (faces == TFaces::FocalArcs && focal > 0) {
            const double fz = face + direction * focal;
            Aim(a, fz - endZ, -in.Positions[j]);
            a.Z = fz - focal * a.Uz;
            a.Y = -focal * a.Uy;
        } else {
            a.Z = face;
            a.Y = in.Offsets[j];
            if (access > 0)
                Aim(a, face - endZ, in.Offsets[j] - in.Positions[j]);
            else
                Aim(a, direction, 0.0);
        }
        if (in.Tilts != nullptr && in.Tilts[j] != 0.0) {
            const double t = in.Tilts[j] * M_PI / 180.0;
            const double uz = a.Uz * std::cos(t) - a.Uy * std::sin(t);
            const double uy = a.Uz * std::sin(t) + a.Uy * std::cos(t);
            a.Uz = uz;
            a.Uy = uy;
        }
        a.Access = std::hypot(a.Z - endZ, a.Y - in.Positions[j]);
    }
}

// Apertures on the two circles (GAU_STAR4 family): heights xb, radii R.
int PlaceOnCircles(TStar& star, const double* xb, const double* radii, double focal1, double focal2)
{
    const double length = star.SlabLength;
    for (std::size_t j = 0; j < star.Ports.size(); ++j) {
        TAperture& a = star.Ports[j];
        const bool first = a.Side == 0;
        const double r = radii[j];
        const double y = xb[j];
        if (!std::isfinite(r) || !std::isfinite(y)) return vuzide::kBadGeometry;
        double sag = 0;
        if (r > 0) {
            if (std::abs(y) >= r) return vuzide::kBadGeometry;
            sag = r - std::sqrt(r * r - y * y);
        }
        a.Z = first ? sag : length - sag;
        a.Y = y;
        if (r > 0)
            Aim(a, (first ? length : 0.0) - a.Z, -a.Y);
        else
            Aim(a, first ? 1.0 : -1.0, 0.0);
        a.Access = first ? focal1 : focal2;
    }
    return vuzide::kOk;
}

// Apertures of every geometry. The circles take their heights from the offsets,
// their radii from the focal lengths and the access lengths from L1, L2.
int Place(TStar& star, const TStarArgs& in, TFaces faces)
{
    if (faces == TFaces::Circles) return PlaceOnCircles(star, in.Offsets, in.Focal, *in.L1, *in.L2);
    PlaceOnFaces(star, in, faces);
    return vuzide::kOk;
}

// Common checks and the ports' modes. Counts of the two sides: NIn, NOut; slab
// length: L; access lengths before the first and after the second face: L1, L2.
int PrepareStar(TStar& star, const TStarArgs& in)
{
    const int count1 = *in.NIn, count2 = *in.NOut;
    const double slabLength = *in.L, front = *in.L1, back = *in.L2;
    star.Code = *in.Id;
    star.NCore = *in.NCore;
    star.NClad = *in.NClad;
    star.Lambda = *in.Lambda;
    if (const int status = vuzide::CheckCodeAndIndices(star.Code, star.NCore, star.NClad)) return status;
    if (!vuzide::FinitePositive(star.Lambda) || !vuzide::FinitePositive(slabLength) || count1 < 0 || count2 < 0 ||
        count1 + count2 < 1 || !std::isfinite(front) || !std::isfinite(back))
        return vuzide::kBadGeometry;
    star.K0 = 2.0 * M_PI / star.Lambda;
    star.SlabLength = slabLength;
    star.Front = std::max(front, 0.0);
    star.Back = std::max(back, 0.0);
    const int ports = count1 + count2;
    star.Ports.assign(static_cast<std::size_t>(ports), TAperture{});
    int modes = 0;
    for (int j = 0; j < ports; ++j) {
        if (in.ModeCounts[j] < 0) return vuzide::kBadGeometry;
        star.FirstMode.push_back(modes);
        modes += in.ModeCounts[j];
    }
    if (in.Order == modes) {
        star.PerMode = true;
    } else if (in.Order == ports) {
        star.PerMode = false;  // the grating's stars: every port by its fundamental mode
    } else {
        return vuzide::kBadGeometry;
    }
    star.Order = in.Order;
    for (int j = 0; j < ports; ++j) {
        TAperture& a = star.Ports[j];
        a.Side = j < count1 ? 0 : 1;
        a.Modes = star.PerMode ? in.ModeCounts[j] : 1;
        if (a.Modes == 0) continue;
        if (const int status = PortModes(star, a, in.Widths[j])) return status;
    }
    return vuzide::kOk;
}

// The checked star with its modes and apertures.
int BuildStar(TStar& star, const TStarArgs& in, TFaces faces)
{
    if (const int status = PrepareStar(star, in)) return status;
    return Place(star, in, faces);
}

// Index in S of mode m of port j.
int Slot(const TStar& star, int j, int m) { return star.PerMode ? star.FirstMode[j] + m : j; }

void Scattering(const TStar& star, int samples, Complex* s, Complex* portVector)
{
    const double k = star.K0 * star.NCore;
    const int ports = static_cast<int>(star.Ports.size());
    for (int j = 0; j < ports; ++j)
        for (int m = 0; m < star.Ports[j].Modes; ++m) portVector[Slot(star, j, m)] = star.Ports[j].Neff[m];
    // Every (first side, second side) pair of ports couples; the loop runs over those
    // pairs (a star has 1-3 ports on one side and many on the other). Each pair writes
    // its own entries of S, so the result is the same on any number of threads.
    std::vector<std::pair<int, int>> pairs;
    double modePairs = 0.0;
    for (int i = 0; i < ports; ++i)
        for (int j = 0; j < ports; ++j)
            if (star.Ports[i].Side == 0 && star.Ports[j].Side == 1) {
                pairs.emplace_back(i, j);
                modePairs += double(star.Ports[i].Modes) * star.Ports[j].Modes;
            }
    const int threads = plat::RegionThreads(modePairs * 2.0 * samples, kNanosPerBeamSample);
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const int i = pairs[p].first, j = pairs[p].second;
        const TAperture& a = star.Ports[i];
        const TAperture& b = star.Ports[j];
        for (int m = 0; m < a.Modes; ++m) {
            for (int n = 0; n < b.Modes; ++n) {
                const Complex forward = Coupling(a, m, b, n, k, samples);
                const Complex backward = Coupling(b, n, a, m, k, samples);
                const Complex access = std::exp(Complex(0, -star.K0 * (a.Neff[m] * a.Access + b.Neff[n] * b.Access)));
                const Complex t = 0.5 * (forward + backward) * access;
                s[static_cast<std::size_t>(Slot(star, j, n)) * star.Order + Slot(star, i, m)] = t;
                s[static_cast<std::size_t>(Slot(star, i, m)) * star.Order + Slot(star, j, n)] = t;
            }
        }
    }
}

void Clear(double* values, std::size_t complexCount)
{
    if (values != nullptr) std::fill(values, values + 2 * complexCount, 0.0);
}

int SampleCount(int samples) { return std::clamp(samples, 64, 4000); }

// S and port vector of a star.
void StarMatrix(const TStarArgs& in, TFaces faces, double* portVector, double* s, int* status)
{
    const int order = in.Order;
    if (order > 0) {
        Clear(s, static_cast<std::size_t>(order) * order);
        Clear(portVector, static_cast<std::size_t>(order));
    }
    TStar star;
    *status = BuildStar(star, in, faces);
    if (*status != vuzide::kOk) return;
    Scattering(star, SampleCount(in.Samples), reinterpret_cast<Complex*>(s), reinterpret_cast<Complex*>(portVector));
}

// Field of the star for given complex amplitudes of the ports' modes launched into
// the slab (`launched`, order of S): the beams in the slab, the launched modes in
// their access guides and the received modes (S times launched) in theirs.
void StarField(const TStar& star, const std::vector<Complex>& launched, double window, int ny, int nz, double* field)
{
    const double k = star.K0 * star.NCore;
    const int ports = static_cast<int>(star.Ports.size());
    std::vector<Complex> s(static_cast<std::size_t>(star.Order) * star.Order, 0.0);
    std::vector<Complex> vector(static_cast<std::size_t>(star.Order), 0.0);
    Scattering(star, 200, s.data(), vector.data());
    std::vector<Complex> received(static_cast<std::size_t>(star.Order), 0.0);
    for (int r = 0; r < star.Order; ++r)
        for (int c = 0; c < star.Order; ++c)
            received[r] += s[static_cast<std::size_t>(r) * star.Order + c] * launched[c];

    const double total = star.Front + star.SlabLength + star.Back;
    auto* out = reinterpret_cast<Complex*>(field);
    const int threads = plat::RegionThreads(double(ny) * nz * star.Order, kNanosPerBeamSample);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int r = 0; r < nz; ++r) {
        const double z = (r + 0.5) * total / nz - star.Front;
        for (int c = 0; c < ny; ++c) {
            const double y = (c + 0.5) * window / ny - 0.5 * window;
            Complex value = 0;
            for (int j = 0; j < ports; ++j) {
                const TAperture& a = star.Ports[j];
                const double dz = z - a.Z, dy = y - a.Y;
                const double zeta = dz * a.Uz + dy * a.Uy;
                const double rho = dz * a.Tz() + dy * a.Ty();
                for (int m = 0; m < a.Modes; ++m) {
                    const int slot = Slot(star, j, m);
                    if (zeta >= 0) {
                        // In the slab: the beams of the launched modes.
                        if (launched[slot] != 0.0 && z >= 0 && z <= star.SlabLength)
                            value += launched[slot] * Beam(a, m, k, z, y);
                    } else if (-zeta <= a.Access) {
                        // In the access guide: incoming launched and outgoing received modes.
                        const double profile = HermiteGauss(m, a.Waist, rho);
                        const double beta = star.K0 * a.Neff[m];
                        value += profile * (launched[slot] * std::exp(Complex(0, -beta * zeta)) +
                                            received[slot] * std::exp(Complex(0, beta * zeta)));
                    }
                }
            }
            out[static_cast<std::size_t>(r) * ny + c] = value;
        }
    }
}

// Field of a star fed with `amplitudes` (order of S) or, without them, with the
// mode numbered launchIndex (from 1).
void StarFieldCall(const TStarArgs& in, TFaces faces, int ny, int nz, const std::vector<Complex>* amplitudes,
                   int launchIndex, double* field, int* status)
{
    if (ny > 0 && nz > 0) Clear(field, static_cast<std::size_t>(ny) * nz);
    TStar star;
    *status = BuildStar(star, in, faces);
    if (*status != vuzide::kOk) return;
    if (ny < 1 || nz < 1 || !std::isfinite(*in.Window) || !(*in.Window > 0)) {
        *status = vuzide::kBadGeometry;
        return;
    }
    std::vector<Complex> launched(static_cast<std::size_t>(star.Order), 0.0);
    if (amplitudes != nullptr) {
        launched = *amplitudes;
    } else {
        if (launchIndex < 1 || launchIndex > star.Order) {
            *status = vuzide::kBadGeometry;
            return;
        }
        launched[launchIndex - 1] = 1.0;
    }
    StarField(star, launched, *in.Window, ny, nz, field);
}

TStarArgs PlainArgs(const double* ncore, const double* nclad, const int* id, const double* lambda,
                    const double* windowWidth, int samples, const double* width, const double* length,
                    const double* length1, const double* length2, const int* nIn, const int* nOut,
                    const int* modeCounts, const double* widths, const double* tilts, const double* positions,
                    const double* offsets, const double* focalLengths, const int* q)
{
    return TStarArgs{ncore, nclad, id,         lambda, windowWidth, samples,   width,   length,       length1, length2,
                     nIn,   nOut,  modeCounts, widths, tilts,       positions, offsets, focalLengths, *q};
}

std::vector<Complex> Amplitudes(const double* values, int count)
{
    std::vector<Complex> v(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) v[i] = Complex(values[2 * i], values[2 * i + 1]);
    return v;
}

// Amplitudes at the array entries (arrayCount from arrayFirst) of a grating star for
// a launch at one entry (GAU_STAR4B, 4C).
void ArrayAmplitudes(const TStarArgs& in, int launchEntry, int arrayFirst, int arrayCount, double* portVector,
                     double* arrayAmplitudes, int* status)
{
    const int order = in.Order;
    Clear(arrayAmplitudes, static_cast<std::size_t>(std::max(arrayCount, 0)));
    std::vector<double> s(order > 0 ? 2 * static_cast<std::size_t>(order) * order : 0, 0.0);
    StarMatrix(in, TFaces::Circles, portVector, s.data(), status);
    if (*status != vuzide::kOk) return;
    // The table lists one entry per port (entries = count1 + count2): the array's
    // rows must lie inside S, also when entries counts the modes and some port has none.
    if (launchEntry < 1 || launchEntry > order || arrayFirst < 0 || arrayCount < 0 || arrayFirst + arrayCount > order) {
        *status = vuzide::kBadGeometry;
        return;
    }
    const auto* m = reinterpret_cast<const Complex*>(s.data());
    auto* out = reinterpret_cast<Complex*>(arrayAmplitudes);
    for (int x = 0; x < arrayCount; ++x) out[x] = m[static_cast<std::size_t>(arrayFirst + x) * order + launchEntry - 1];
}

}  // namespace

extern "C" {

void GAU_STAR1(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* length,
               const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
               const double* widths, const double* zeros, const double* positions, const double* offsets,
               const double* focalLengths, const int* q, double* portVector, double* s, int* status)
{
    (void)samples2;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, *samples1, width, length, length1, length2,
                                   nIn, nOut, modeCounts, widths, zeros, positions, offsets, focalLengths, q);
    StarMatrix(in, TFaces::Flat, portVector, s, status);
}

void GAU_STAR3(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* length,
               const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
               const double* widths, const double* positions, const double* offsets, const double* focalLengths,
               const int* q, double* portVector, double* s, int* status)
{
    (void)samples2;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, *samples1, width, length, length1, length2,
                                   nIn, nOut, modeCounts, widths, nullptr, positions, offsets, focalLengths, q);
    StarMatrix(in, TFaces::FocalArcs, portVector, s, status);
}

void GAU_STAR1_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status)
{
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 200, width, length, length1, length2, nIn,
                                   nOut, modeCounts, widths, zeros, positions, offsets, focalLengths, q);
    StarFieldCall(in, TFaces::Flat, *ny, *nz, nullptr, *launchIndex, field, status);
}

void GAU_STAR3_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status)
{
    (void)zeros;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 200, width, length, length1, length2, nIn,
                                   nOut, modeCounts, widths, nullptr, positions, offsets, focalLengths, q);
    StarFieldCall(in, TFaces::FocalArcs, *ny, *nz, nullptr, *launchIndex, field, status);
}

// The plain star coupler on circles: positions, offsets and focal lengths stand in
// the slots of xa, xb and R (heights on the circles are the offsets D_j).
void GAU_STAR4_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status)
{
    (void)zeros;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 200, width, length, length1, length2, nIn,
                                   nOut, modeCounts, widths, nullptr, positions, offsets, focalLengths, q);
    StarFieldCall(in, TFaces::Circles, *ny, *nz, nullptr, *launchIndex, field, status);
}

void GAU_STAR4(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* slabLength,
               const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
               const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
               double* portVector, double* s, int* status)
{
    (void)samples2;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, *samples1, width, slabLength, focal1, focal2,
                                   count1, count2, modeCounts, widths, nullptr, xa, xb, radii, entries);
    StarMatrix(in, TFaces::Circles, portVector, s, status);
}

void GAU_STAR4A(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* samples1, const int* samples2, const double* width,
                const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                const int* count2, const int* modeCounts, const double* widths, const double* xa, const double* xb,
                const double* radii, const int* entries, double* portVector, double* s, int* status)
{
    GAU_STAR4(ncore, nclad, id, lambda, windowWidth, samples1, samples2, width, slabLength, focal1, focal2, count1,
              count2, modeCounts, widths, xa, xb, radii, entries, portVector, s, status);
}

void GAU_STAR4B(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* ny, const int* nz, const double* width, const double* slabLength,
                const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
                const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
                const int* launchEntry, double* portVector, double* arrayAmplitudes, int* status)
{
    (void)ny, (void)nz;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 400, width, slabLength, focal1, focal2,
                                   count1, count2, modeCounts, widths, nullptr, xa, xb, radii, entries);
    ArrayAmplitudes(in, *launchEntry, *count1, *count2, portVector, arrayAmplitudes, status);
}

void GAU_STAR4C(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* ny, const int* nz, const double* width, const double* slabLength,
                const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
                const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
                const int* launchEntry, double* portVector, double* arrayAmplitudes, int* status)
{
    (void)ny, (void)nz;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 400, width, slabLength, focal1, focal2,
                                   count1, count2, modeCounts, widths, nullptr, xa, xb, radii, entries);
    ArrayAmplitudes(in, *launchEntry, 0, *count1, portVector, arrayAmplitudes, status);
}

void GAU_AWG4_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                    const double* windowWidth, const int* ny, const int* nz, const double* width,
                    const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                    const int* count2, const int* modeCounts, const double* widthsA, const double* widthsB,
                    const double* xa, const double* xb, const double* radii, const double* amplitudes,
                    const int* entries, const int* launchNumber, double* field, int* status)
{
    (void)widthsB, (void)launchNumber;
    const TStarArgs in = PlainArgs(ncore, nclad, id, lambda, windowWidth, 200, width, slabLength, focal1, focal2,
                                   count1, count2, modeCounts, widthsA, nullptr, xa, xb, radii, entries);
    const std::vector<Complex> launched = Amplitudes(amplitudes, *entries);
    StarFieldCall(in, TFaces::Circles, *ny, *nz, &launched, 0, field, status);
}

void GAU_AWG4A_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width,
                     const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                     const int* count2, const int* modeCounts, const double* widthsA, const double* widthsB,
                     const double* xa, const double* xb, const double* radii, const double* amplitudes,
                     const int* entries, const int* launchNumber, double* field, int* status)
{
    GAU_AWG4_FIELD(ncore, nclad, id, lambda, windowWidth, ny, nz, width, slabLength, focal1, focal2, count1, count2,
                   modeCounts, widthsA, widthsB, xa, xb, radii, amplitudes, entries, launchNumber, field, status);
}

}  // extern "C"
