// Bend-mode index of a slab guide from its exact conformal map.
//
// A guide of width w bent with radius R (measured to the guide centre) is, in the
// coordinate u = R ln(r/R) (r the distance from the centre of the bend; u = 0 on the
// guide centre, positive outwards), a straight guide. With the field varying as
// exp(-i nu phi) along the bend, nu = k0 neff R, the radial Bessel equation of each
// polarisation becomes, with beta = k0 neff and no expansion in w/R:
//   TE (field along the bend axis):  psi'' + k0^2 n^2 e^{2u/R} psi = beta^2 psi,
//   TM (H along the bend axis):      n^2 (psi' / n^2)' + k0^2 n^2 e^{2u/R} psi = beta^2 psi.
// TE is the slab of the profile n^2 e^{2u/R}; TM keeps n^2 as the weight of the flux
// (psi'/n^2 continuous at the interfaces) and puts e^{2u/R} on the k0^2 term only. The
// core lies between R ln(1 - w/2R) and R ln(1 + w/2R). The real part of neff is the
// bend mode's index, the imaginary part its radiation loss: the field tunnels from the
// core to the caustic, where nclad e^{u/R} reaches neff, and radiates beyond it into a
// PML. The mode is solved with the finite-difference mode solver of ZORIV (CMODE1DW,
// which takes the TM flux weight n^2 beside the mapped permittivity) on two grids, the
// second one each cell of the first split in two, and the two indices extrapolated
// (Richardson) to remove the h^2 error of the scheme.
//
// All lengths are in wavelengths (the inputs are w/lambda and R/lambda).
#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kK0 = 2.0 * kPi;  // free-space wavenumber, lengths in wavelengths

struct BendInput {
    double ncore = 0.0;
    double nclad = 0.0;
    double width = 0.0;   // w / lambda
    double radius = 0.0;  // R / lambda
};

BendInput ReadInput(const float* input)
{
    BendInput in;
    in.ncore = input[0];
    in.nclad = static_cast<double>(input[0]) - static_cast<double>(input[1]);
    in.width = input[2];
    in.radius = input[3];
    return in;
}

bool DescribesAGuide(const BendInput& in)
{
    return std::isfinite(in.ncore) && std::isfinite(in.nclad) && std::isfinite(in.width) && std::isfinite(in.radius) &&
           in.nclad > 0.0 && in.ncore > in.nclad && in.width > 0.0 && in.radius > 0.0;
}

// Effective index of the straight slab's fundamental mode (0 when none).
double StraightIndex(int code, const BendInput& in)
{
    double lambda = 1.0, tol1 = 1e-12, tol2 = 1e-10, tol3 = 1e-4, neff = 0.0;
    int wanted = 1, found = 1, status = 0;
    RAMODE1D30(&code, &in.ncore, &in.nclad, &in.nclad, &in.width, &lambda, &wanted, &found, &neff, &tol1, &tol2, &tol3,
               &status);
    return status == 0 && found >= 1 ? neff : 0.0;
}

// The guide at one radius in the mapped coordinate u.
struct MappedGuide {
    double ncore = 0.0;
    double nclad = 0.0;
    double radius = 0.0;
    double coreBegin = 0.0;  // u of the inner core edge, R ln(1 - w/2R)
    double coreEnd = 0.0;    // u of the outer core edge, R ln(1 + w/2R)

    double Stretch(double u) const { return std::exp(u / radius); }  // r / R
    double Caustic(double neff) const { return radius * std::log(neff / nclad); }
    // |k0 sqrt(n^2 e^{2u/R} - neff^2)|: the decay constant where the mapped index lies
    // below neff, the oscillation wavenumber where it lies above.
    double Wavenumber(double n, double u, double neff) const
    {
        const double local = n * Stretch(u);
        return kK0 * std::sqrt(std::fabs((local - neff) * (local + neff)));
    }
    // Slope of the field's exponent, k0 sqrt(neff^2 - nclad^2 e^{2u/R}), integrated in
    // closed form: with b = nclad e^{u/R}, s = sqrt(neff^2 - b^2), the antiderivative is
    // R (s - neff ln((neff + s) / b)). Valid up to the caustic.
    double DecayIntegral(double u, double neff) const
    {
        const double b = std::min(nclad * Stretch(u), neff);
        const double s = std::sqrt((neff - b) * (neff + b));
        return kK0 * radius * (s - neff * std::log((neff + s) / b));
    }
    // The field's exponent from the outer core edge to u (at most the caustic).
    double TunnellingExponent(double u, double neff) const
    {
        return DecayIntegral(u, neff) - DecayIntegral(coreEnd, neff);
    }
    // Wavenumber of the Airy scale at the caustic: the mapped n^2 rises there with
    // slope 2 neff^2 / R.
    double AiryWavenumber(double neff) const { return std::cbrt(2.0 * kK0 * kK0 * neff * neff / radius); }
};

std::optional<MappedGuide> MapGuide(const BendInput& in, double radius)
{
    const double half = 0.5 * in.width / radius;
    if (!(half < 0.95)) return std::nullopt;  // the inner edge at or near the bend's centre
    MappedGuide g;
    g.ncore = in.ncore;
    g.nclad = in.nclad;
    g.radius = radius;
    g.coreBegin = radius * std::log1p(-half);
    g.coreEnd = radius * std::log1p(half);
    return g;
}

// The line of cells: from the inner side, where the field has died out, through the
// core to the radiating side beyond the outer caustic, ending in a PML. Held as the
// cell faces, so that it can be refined by splitting cells.
struct BendLine {
    std::vector<double> faces;  // u of the cell faces, ascending
    double pmlBegin = 0.0;
    double pmlEnd = 0.0;
    double peakStretch = 0.0;
    double OuterExtent(const MappedGuide& g) const { return pmlBegin - g.coreEnd; }
    double Length() const { return faces.back() - faces.front(); }
};

// Resolution of the coarse grid: k h <= kResolution for the local transverse
// wavenumber k (at least the caustic's Airy wavenumber outside the core). The
// extrapolated index then errs by ~(k h)^4 / 360 of k^2 / (2 beta^2).
constexpr double kResolution = 0.15;
// The widths of the cladding cells change by at most this share of the distance.
constexpr double kGrowth = 0.15;
// The inner side ends where the field has fallen by e^-12 (the wall's effect on the
// index is then ~e^-24).
constexpr double kInnerExponent = 12.0;
// On the outer side, beyond an exponent of 20 the loss the field could carry away
// (~e^-40) lies below the rounding noise of the complex eigenvalue (~1e-16): the line
// need not reach the caustic, and ends in a wall.
constexpr double kNegligibleExponent = 20.0;
// Between the caustic and the PML: this many Airy lengths, so that the radiation is a
// plain outgoing wave when it enters the layer.
constexpr double kRadiationAiryLengths = 3.0;

// Where the outer side must reach: the caustic, or nearer where the field tunnelling
// towards it has fallen by e^-kNegligibleExponent.
double OuterReach(const MappedGuide& g, double neff)
{
    const double caustic = g.Caustic(neff);
    if (!(caustic > g.coreEnd)) return g.coreEnd;
    if (g.TunnellingExponent(caustic, neff) <= kNegligibleExponent) return caustic;
    double below = g.coreEnd, above = caustic;
    for (int halving = 0; halving < 60; ++halving) {
        const double middle = 0.5 * (below + above);
        (g.TunnellingExponent(middle, neff) < kNegligibleExponent ? below : above) = middle;
    }
    return above;
}

// Cell widths of the cladding, marching away from a core edge. A cell resolves the
// local wavenumber (k h <= kResolution); near the core it grows no faster than the
// field decays (as exp(gamma d / 1.5) at distance d from the core, gamma the straight
// mode's decay constant: a cell's share of the index error goes with h^2 |psi|^2);
// widths change by at most kGrowth of the distance, also towards 'endCell', the width
// the line ends with.
struct CladdingCells {
    const MappedGuide& g;
    double neff;
    double coreCell;
    double fieldGrowth;
    double airy;  // floor of the wavenumber (0 on the inner side)

    double Width(double u, double fromEdge, double toEnd, double endCell) const
    {
        double h = kResolution / std::max(g.Wavenumber(g.nclad, u, neff), airy);
        h = std::min(h, coreCell + kGrowth * fromEdge);
        if (fieldGrowth * fromEdge < 50.0) h = std::min(h, coreCell * std::exp(fieldGrowth * fromEdge));
        return std::min(h, endCell + kGrowth * std::max(toEnd, 0.0));
    }

    // Inwards from the inner core edge until the field has fallen by e^-kInnerExponent.
    std::vector<double> Inner() const
    {
        std::vector<double> cells;
        double fromEdge = 0.0, exponent = 0.0;
        while (exponent < kInnerExponent && cells.size() < kMaxCells) {
            const double u = g.coreBegin - fromEdge;
            const double h = Width(u - 0.5 * coreCell, fromEdge, HUGE_VAL, HUGE_VAL);
            exponent += h * g.Wavenumber(g.nclad, u - 0.5 * h, neff);
            cells.push_back(h);
            fromEdge += h;
        }
        return cells;
    }

    // Outwards from the outer core edge over 'distance'.
    std::vector<double> Outer(double distance, double endCell) const
    {
        std::vector<double> cells;
        double fromEdge = 0.0;
        while (fromEdge < distance && cells.size() < kMaxCells) {
            const double h = Width(g.coreEnd + fromEdge + 0.5 * coreCell, fromEdge, distance - fromEdge, endCell);
            cells.push_back(h);
            fromEdge += h;
        }
        return cells;
    }

    static constexpr std::size_t kMaxCells = 200000;
};

// PML on the outer end, as plain stretch factors s = 1 - i sigma (d/D)^2 (d the depth
// into the layer of thickness D). The radiation meets it at the small transverse
// wavenumber kx it has a few Airy lengths beyond the caustic, which a layer calibrated
// for free space reflects strongly: sigma is sized for kx, so that the round trip
// through the layer leaves 1e-6 of the wave, and the cells resolve the stretched wave
// (kx h sigma <= 0.6, kx where it is largest: the mapped index keeps rising). A thin
// layer suffices (the absorption comes from the stretch) and holds little of the bend
// mode's power: the solver takes a mode with more than 1 % of it in the PML for one of
// the layer's own and searches on, which even the strongly radiating modes of tight
// bends (loss ~3e-3) keep clear of at 0.1 wavelength.
struct BendPml {
    static constexpr double kThickness = 0.1;  // wavelengths, at most half the radius
    static constexpr double kRoundTrip = 1e-6;
    static constexpr double kStretchedStep = 0.6;
    static double Absorption() { return 1.5 * std::log(1.0 / kRoundTrip); }
};

BendLine BuildLine(const MappedGuide& g, double straight, double neff)
{
    const double gamma = kK0 * std::sqrt(std::max((straight - g.nclad) * (straight + g.nclad), 1e-12));
    const double airy = g.AiryWavenumber(neff);
    // The core: uniform cells resolving the largest wavenumber inside it (its edges on
    // cell faces, so that the scheme converges in h^2).
    const double coreWidth = g.coreEnd - g.coreBegin;
    const double coreWavenumber =
        std::max({g.Wavenumber(g.ncore, g.coreBegin, neff), g.Wavenumber(g.ncore, g.coreEnd, neff), gamma});
    const int coreCells = std::max(8, static_cast<int>(std::ceil(coreWidth * coreWavenumber / kResolution)));
    const double h = coreWidth / coreCells;

    // A field that reaches the caustic radiates: the line goes on beyond it into the PML.
    // One that has died out before leaves no loss to see, and the line ends in a wall.
    const double reach = OuterReach(g, neff);
    const bool radiates = reach >= g.Caustic(neff);
    const double outerDistance = reach - g.coreEnd + (radiates ? kRadiationAiryLengths / airy : 0.0);
    const double pmlBegin = g.coreEnd + outerDistance;
    const double pmlThickness = radiates ? std::min(BendPml::kThickness, 0.5 * g.radius) : 0.0;
    const double kxEntry = std::max(g.Wavenumber(g.nclad, pmlBegin, neff), airy);
    const double kxEnd = std::max(g.Wavenumber(g.nclad, pmlBegin + pmlThickness, neff), kxEntry);
    const int pmlCells =
        radiates ? static_cast<int>(std::ceil(BendPml::Absorption() / BendPml::kStretchedStep * kxEnd / kxEntry)) : 0;
    const double pmlCell = radiates ? pmlThickness / pmlCells : HUGE_VAL;

    const CladdingCells cladding{g, neff, h, gamma / 1.5, 0.0};
    const std::vector<double> inner = cladding.Inner();
    const CladdingCells outerCladding{g, neff, h, gamma / 1.5, airy};
    const std::vector<double> outer = outerCladding.Outer(outerDistance, pmlCell);

    BendLine line;
    double face = g.coreBegin;
    for (double w : inner) face -= w;
    line.faces.reserve(inner.size() + coreCells + outer.size() + pmlCells + 1);
    line.faces.push_back(face);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) line.faces.push_back(face += *it);
    line.faces.back() = g.coreBegin;
    for (int j = 1; j <= coreCells; ++j) line.faces.push_back(g.coreBegin + coreWidth * j / coreCells);
    line.faces.back() = g.coreEnd;
    face = g.coreEnd;
    for (double w : outer) line.faces.push_back(face += w);
    line.pmlBegin = face;
    for (int j = 1; j <= pmlCells; ++j) line.faces.push_back(line.pmlBegin + pmlThickness * j / pmlCells);
    line.pmlEnd = line.faces.back();
    line.peakStretch = radiates ? BendPml::Absorption() / (kxEntry * pmlThickness) : 0.0;
    return line;
}

// The cell arrays of the line, each cell split into 'split' equal parts: widths, the
// mapped permittivity n^2 e^{2u/R}, the TM flux weight n^2 and the PML stretch, all at
// the cell centres.
// The kernels' interface passes complex values as (re, im) pairs of doubles, the
// layout of std::complex<double>.
const double* AsDoubles(const cplx* p) { return reinterpret_cast<const double*>(p); }
double* AsDoubles(cplx* p) { return reinterpret_cast<double*>(p); }

struct CellArrays {
    std::vector<double> widths;
    std::vector<cplx> eps;
    std::vector<cplx> weight;
    std::vector<cplx> stretch;
};

CellArrays Discretise(const MappedGuide& g, const BendLine& line, int split)
{
    CellArrays cells;
    const std::size_t n = (line.faces.size() - 1) * static_cast<std::size_t>(split);
    cells.widths.reserve(n);
    cells.eps.reserve(n);
    cells.weight.reserve(n);
    cells.stretch.reserve(n);
    const double pmlThickness = line.pmlEnd - line.pmlBegin;
    for (std::size_t j = 0; j + 1 < line.faces.size(); ++j) {
        const double left = line.faces[j], width = (line.faces[j + 1] - left) / split;
        for (int part = 0; part < split; ++part) {
            const double u = left + (part + 0.5) * width;
            const bool core = u > g.coreBegin && u < g.coreEnd;
            const double n2 = core ? g.ncore * g.ncore : g.nclad * g.nclad;
            const double depth = u > line.pmlBegin ? (u - line.pmlBegin) / pmlThickness : 0.0;
            // In the PML the mapped permittivity is taken at the complex coordinate the
            // stretch leads to, u - i sigma D depth^3 / 3: the outgoing wave of the graded
            // cladding continues into the layer without reflection.
            const cplx complexU(u, -line.peakStretch * pmlThickness * depth * depth * depth / 3.0);
            cells.widths.push_back(width);
            cells.eps.push_back(n2 * std::exp(2.0 * complexU / g.radius));
            cells.weight.emplace_back(n2);
            cells.stretch.push_back(depth > 0.0 ? cplx(1.0, -line.peakStretch * depth * depth) : cplx(1.0));
        }
    }
    return cells;
}

// One solve of the mapped guide on the line, each cell split into 'split', near
// 'start'. Returns nothing when the solver fails or the mode found is not the guide's.
std::optional<cplx> SolveOn(int code, const MappedGuide& g, const BendLine& line, int split, cplx start)
{
    const CellArrays cells = Discretise(g, line, split);
    // Lengths are in wavelengths: the solver's k0 = 2 pi / lambda is kK0 for lambda = 1.
    const double lambda = 1.0;
    const int n = static_cast<int>(cells.widths.size());
    const int maxIterations = 60;
    const double fieldTolerance = 1e-8;
    // TE (code 2) keeps the solver's own flux weight; TM (code 4) takes n^2 (see above).
    const cplx* weight = code == 2 ? nullptr : cells.weight.data();
    cplx neff = 0.0;
    CMODE1DW(&code, &n, &lambda, cells.widths.data(), AsDoubles(cells.eps.data()), AsDoubles(cells.stretch.data()),
             AsDoubles(weight), &maxIterations, &fieldTolerance, AsDoubles(&start), AsDoubles(&neff));
    if (neff == cplx(0.0)) return std::nullopt;
    // A solution outside the guided range belongs to the radiation, not to the guide.
    const double highest = g.ncore * g.Stretch(g.coreEnd);
    if (!(neff.real() > g.nclad * 0.999) || !(neff.real() < highest + 1e-9)) return std::nullopt;
    return neff;
}

// The mode on the line with every cell split in two and the mode 'coarse' found on the
// line itself, extrapolated to zero cell width: the scheme's error goes with h^2.
std::optional<cplx> ExtrapolatedIndex(int code, const MappedGuide& g, const BendLine& line, cplx coarse)
{
    const std::optional<cplx> fine = SolveOn(code, g, line, 2, coarse);
    if (!fine) return std::nullopt;
    return (4.0 * *fine - coarse) / 3.0;
}

// The bend shift of one polarisation's mode (its index less the straight guide's) at
// the radius it was found: the other polarisation's shift differs by a few per cent
// at most, so it makes a start that leaves the solver only a few steps to take.
struct BendShift {
    double radius = 0.0;
    double shift = 0.0;
};

// Complex index of the bend mode (Im < 0 for a radiating mode); 0 when none.
// 'companion' holds the other polarisation's bend shift (radius 0 when none) and is
// updated with this one's.
cplx BendModeIndex(int code, const BendInput& in, BendShift& companion)
{
    if (!DescribesAGuide(in)) return 0.0;
    const double straight = StraightIndex(code, in);
    if (!(straight > 0.0)) return 0.0;
    // Start from the straight guide's index (raised by the companion's shift); when the
    // caustic of the index found lies noticeably further out than the line reached,
    // solve once more on a line laid out for it.
    // A bend so tight that its mode radiates most of its power within a few wavelengths
    // leaves no mode clear of the PML; the mode of the tightest radius (in steps of
    // 25 %) that still has one stands for it: its index, and a loss that is a lower
    // bound of the true one.
    double radius = in.radius;
    for (int attempt = 0; attempt < 10; ++attempt, radius *= 1.25) {
        const std::optional<MappedGuide> g = MapGuide(in, radius);
        if (!g) continue;
        const double start = straight + (companion.radius == radius ? companion.shift : 0.0);
        BendLine line = BuildLine(*g, straight, start);
        std::optional<cplx> coarse = SolveOn(code, *g, line, 1, start);
        if (!coarse) continue;
        BendLine refit = BuildLine(*g, straight, coarse->real());
        if (refit.OuterExtent(*g) > line.OuterExtent(*g) + 0.02 * line.Length()) {
            line = std::move(refit);
            coarse = SolveOn(code, *g, line, 1, *coarse);
            if (!coarse) continue;
        }
        const std::optional<cplx> neff = ExtrapolatedIndex(code, *g, line, *coarse);
        if (!neff) continue;
        companion = BendShift{radius, neff->real() - straight};
        return *neff;
    }
    return 0.0;
}

void Evaluate(float* input, float* output, bool realPart)
{
    if (input == nullptr || output == nullptr) return;
    const BendInput in = ReadInput(input);
    BendShift shift;
    for (int p = 0; p < 2; ++p) {
        const int code = p == 0 ? 2 : 4;
        const cplx neff = BendModeIndex(code, in, shift);
        double value = 0.0;
        if (realPart)
            value = neff == cplx(0.0) ? (std::isfinite(in.nclad) ? in.nclad : 0.0) : neff.real();
        else
            value = std::max(0.0, -neff.imag());  // loss as a positive number
        output[p] = static_cast<float>(value);
    }
}

}  // namespace

extern "C" void Tarvik_bend_silica_real(float* input, float* output) { Evaluate(input, output, true); }
extern "C" void Tarvik_bend_silica_imag(float* input, float* output) { Evaluate(input, output, false); }
extern "C" void Tarvik_bend_InP_real(float* input, float* output) { Evaluate(input, output, true); }
extern "C" void Tarvik_bend_InP_imag(float* input, float* output) { Evaluate(input, output, false); }
