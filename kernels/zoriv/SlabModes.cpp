// Exact slab-mode kernels: RAMODE1D3, RAMODE1D3A, RAMODE1D30 (three-layer slabs with
// fields sampled on the caller's grid) and CAMULTILAYER1D0 (complex multilayer index).
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/SlabDispersion.h"
#include "kernels/zoriv/zoriv.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zoriv {

namespace {

enum Status { kOk = 0, kBadCode = 1, kBadIndex = 2, kNoMode = 3, kBadGeometry = 4, kBadGrid = 5, kNoConvergence = 6 };

// Three-layer slab: nclad1 below the core (lower coordinates), nclad2 above it.
struct ThreeLayerInput {
    int code;
    double ncore, nclad1, nclad2, width, lambda;
};

int validate(const ThreeLayerInput& in)
{
    if (polarisationFromCode(in.code) == Polarisation::Invalid) return kBadCode;
    if (!positiveFinite(in.ncore) || !positiveFinite(in.nclad1) || !positiveFinite(in.nclad2)) return kBadIndex;
    if (!(in.ncore > std::max(in.nclad1, in.nclad2))) return kBadIndex;
    if (!positiveFinite(in.width) || !positiveFinite(in.lambda)) return kBadGeometry;
    return kOk;
}

SlabStack threeLayerStack(const ThreeLayerInput& in)
{
    SlabStack s;
    s.index = {cplx(in.nclad1), cplx(in.ncore), cplx(in.nclad2)};
    s.thickness = {0.0, in.width, 0.0};
    s.pol = polarisationFromCode(in.code);
    s.k0 = 2.0 * kPi / in.lambda;
    return s;
}

// Effective indices of modes 0 .. wanted-1 into neff, which the caller has zeroed;
// returns the count found.
int solveIndices(const SlabStack& stack, int wanted, double* neff)
{
    int found = 0;
    for (int m = 0; m < wanted; ++m) {
        const auto index = losslessModeIndex(stack, m);
        if (!index || !isFiniteValue(*index)) break;
        neff[m] = *index;
        ++found;
    }
    return found;
}

bool validWidths(const double* widths, int n)
{
    if (widths == nullptr) return false;
    for (int j = 0; j < n; ++j)
        if (!positiveFinite(widths[j])) return false;
    return true;
}

std::vector<double> cellCentres(const double* widths, int n)
{
    std::vector<double> c(static_cast<std::size_t>(n));
    double edge = 0.0;
    for (int j = 0; j < n; ++j) {
        c[j] = edge + 0.5 * widths[j];
        edge += widths[j];
    }
    return c;
}

// Unit-power (E, H) samples of one mode at positions t (measured from the guide's
// lower edge). TE: E = Ex, H = Hy = neff Ex / Z0; TM: H = Hx, E = Ey = -Z0 neff Hx / eps.
struct ModeSamples {
    std::vector<double> e, h;
    bool ok = false;
};

ModeSamples unitPowerSamples(const SlabStack& stack, double neff, const std::vector<double>& t)
{
    ModeSamples out;
    const SampledProfile prof = sampleRealMode(stack, neff, t);
    const double integral = prof.integralPsi2OverW;
    if (!(integral > 0.0) || !std::isfinite(integral)) return out;
    out.e.resize(t.size());
    out.h.resize(t.size());
    if (stack.pol == Polarisation::TE) {
        const double a = std::sqrt(2.0 * kZ0 / (neff * integral));
        for (std::size_t i = 0; i < t.size(); ++i) {
            out.e[i] = a * prof.psi[i];
            out.h[i] = neff * out.e[i] / kZ0;
        }
    } else {
        const double a = std::sqrt(2.0 / (kZ0 * neff * integral));
        for (std::size_t i = 0; i < t.size(); ++i) {
            out.h[i] = a * prof.psi[i];
            out.e[i] = -kZ0 * neff * out.h[i] / prof.weight[i];
        }
    }
    out.ok = std::all_of(out.e.begin(), out.e.end(), [](double v) { return std::isfinite(v); }) &&
             std::all_of(out.h.begin(), out.h.end(), [](double v) { return std::isfinite(v); });
    return out;
}

// Rescales samples normalised with the exact power integral so that the power on the
// caller's grid, (1/2) sum h E H (TE; minus for TM) times lineFactor, is exactly 1: a
// mode projected on itself on that grid then gives 1. When the grid holds less than half
// of the mode's power (a window that clips the mode) the exact normalisation is kept.
void normaliseOnGrid(ModeSamples& s, const double* widths, Polarisation pol, double lineFactor)
{
    double power = 0.0;
    for (std::size_t j = 0; j < s.e.size(); ++j) power += 0.5 * widths[j] * s.e[j] * s.h[j];
    power *= (pol == Polarisation::TE ? 1.0 : -1.0) * lineFactor;
    if (!(power >= 0.5) || !std::isfinite(power)) return;
    const double scale = 1.0 / std::sqrt(power);
    for (std::size_t j = 0; j < s.e.size(); ++j) {
        s.e[j] *= scale;
        s.h[j] *= scale;
    }
}

int clampCount(const int* p) { return p ? std::max(0, *p) : 0; }

// A three-layer slab read from a kernel's arguments, with the indices of its guided modes.
struct ThreeLayerSolution {
    int result = kOk;
    int found = 0;
    ThreeLayerInput in{};
    SlabStack stack;
};

// Reads the slab and solves for the indices of its first `wanted` modes into neff
// (zeroed by the caller). result: kBadGeometry for a missing argument, or for a tilt
// the caller rejects (tiltValid false) on an otherwise valid slab; validate's code for
// a bad slab; kNoMode when no mode is guided.
ThreeLayerSolution solveThreeLayer(const int* code, const double* ncore, const double* nclad1, const double* nclad2,
                                   const double* width, const double* lambda, int wanted, double* neff,
                                   bool tiltValid = true)
{
    ThreeLayerSolution slab;
    if (!code || !ncore || !nclad1 || !nclad2 || !width || !lambda || !neff) {
        slab.result = kBadGeometry;
        return slab;
    }
    slab.in = ThreeLayerInput{*code, *ncore, *nclad1, *nclad2, *width, *lambda};
    slab.result = validate(slab.in);
    if (slab.result == kOk && !tiltValid) slab.result = kBadGeometry;
    if (slab.result != kOk) return slab;
    slab.stack = threeLayerStack(slab.in);
    slab.found = solveIndices(slab.stack, wanted, neff);
    if (slab.found == 0) slab.result = kNoMode;
    return slab;
}

// The caller's sampling line: both field tables, a finite guide position and
// positive finite cell widths.
bool validSamplingLine(const double* field1, const double* field2, const double* guidePosition, const double* widths,
                       int cells)
{
    return field1 && field2 && guidePosition && isFiniteValue(*guidePosition) && validWidths(widths, cells);
}

// Fields of the found modes of a straight port on the line, column m of the tables
// field1 (E) and field2 (H) with `wanted` columns; kOk or kNoConvergence.
int sampleStraightModes(const ThreeLayerSolution& slab, const double* neff, int wanted, int cells, const double* widths,
                        double guideStart, double* field1, double* field2)
{
    const std::vector<double> centres = cellCentres(widths, cells);
    std::vector<double> t(centres.size());
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = centres[j] - guideStart;
    for (int m = 0; m < slab.found; ++m) {
        ModeSamples s = unitPowerSamples(slab.stack, neff[m], t);
        if (!s.ok) return kNoConvergence;
        normaliseOnGrid(s, widths, slab.stack.pol, 1.0);
        for (int j = 0; j < cells; ++j) {
            field1[static_cast<std::size_t>(j) * wanted + m] = s.e[j];
            field2[static_cast<std::size_t>(j) * wanted + m] = s.h[j];
        }
    }
    return kOk;
}

// The same for a port tilted by angleDeg, as complex tables.
int sampleTiltedModes(const ThreeLayerSolution& slab, const double* neff, int wanted, int cells, const double* widths,
                      double guideCentre, double angleDeg, cplx* field1, cplx* field2)
{
    // A guide tilted by theta crosses the line obliquely: the mode profile is
    // seen at the perpendicular distance (y - yc) cos(theta), with the phase
    // of the travelling wave along the guide axis, exp(-i k0 neff sin(theta) (y - yc)).
    // The line components of the transverse field carry the factor cos(theta),
    // which keeps the power through the line at 1.
    const double theta = angleDeg * kPi / 180.0;
    const double ct = std::cos(theta), st = std::sin(theta);
    const std::vector<double> centres = cellCentres(widths, cells);
    std::vector<double> t(centres.size());
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = (centres[j] - guideCentre) * ct + 0.5 * slab.in.width;
    const bool te = slab.stack.pol == Polarisation::TE;
    for (int m = 0; m < slab.found; ++m) {
        ModeSamples s = unitPowerSamples(slab.stack, neff[m], t);
        if (!s.ok) return kNoConvergence;
        // Power through the line: the in-line component carries cos(theta).
        normaliseOnGrid(s, widths, slab.stack.pol, ct);
        const double beta = slab.stack.k0 * neff[m] * st;
        for (int j = 0; j < cells; ++j) {
            const cplx phase = std::polar(1.0, -beta * (centres[j] - guideCentre));
            const std::size_t k = static_cast<std::size_t>(j) * wanted + m;
            // The principal (out-of-plane) component is unchanged by the tilt.
            field1[k] = phase * s.e[j] * (te ? 1.0 : ct);
            field2[k] = phase * s.h[j] * (te ? ct : 1.0);
        }
    }
    return kOk;
}

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void RAMODE1D3(const int* code, const int* option, const int* n, const double* ncore, const double* nclad1,
                          const double* nclad2, const double* width, const double* lambda, const int* modesWanted,
                          int* modesFound, double* neff, double* field1, double* field2, const double* widths,
                          const double* guideStart, const double* /*tol1*/, const double* /*tol2*/,
                          const double* /*tol3*/, int* status)
{
    const int wanted = clampCount(modesWanted);
    const int cells = clampCount(n);
    const bool sampleFields = option == nullptr || *option != 0;
    const std::size_t tableSize = static_cast<std::size_t>(cells) * wanted;
    if (sampleFields && field1 && field2)
        std::fill(field1, field1 + tableSize, 0.0), std::fill(field2, field2 + tableSize, 0.0);
    if (neff) std::fill(neff, neff + wanted, 0.0);
    ThreeLayerSolution slab = solveThreeLayer(code, ncore, nclad1, nclad2, width, lambda, wanted, neff);
    if (slab.found > 0 && sampleFields && cells > 0) {
        slab.result = validSamplingLine(field1, field2, guideStart, widths, cells)
                          ? sampleStraightModes(slab, neff, wanted, cells, widths, *guideStart, field1, field2)
                          : kBadGrid;
    }
    if (modesFound) *modesFound = slab.found;
    if (status) *status = slab.result;
}

extern "C" void RAMODE1D3A(const double* angleDeg, const int* code, const int* option, const int* n,
                           const double* ncore, const double* nclad1, const double* nclad2, const double* width,
                           const double* lambda, const int* modesWanted, int* modesFound, double* neff, double* field1,
                           double* field2, const double* widths, const double* guideCentre, const double* /*tol1*/,
                           const double* /*tol2*/, const double* /*tol3*/, int* status)
{
    const int wanted = clampCount(modesWanted);
    const int cells = clampCount(n);
    const bool sampleFields = option == nullptr || *option != 0;
    const std::size_t tableSize = static_cast<std::size_t>(cells) * wanted;
    if (sampleFields && field1 && field2)
        std::fill(field1, field1 + 2 * tableSize, 0.0), std::fill(field2, field2 + 2 * tableSize, 0.0);
    if (neff) std::fill(neff, neff + wanted, 0.0);
    const double angle = angleDeg ? *angleDeg : 0.0;
    const bool tiltValid = std::isfinite(angle) && std::fabs(angle) < 89.0;
    ThreeLayerSolution slab = solveThreeLayer(code, ncore, nclad1, nclad2, width, lambda, wanted, neff, tiltValid);
    if (slab.found > 0 && sampleFields && cells > 0) {
        slab.result = validSamplingLine(field1, field2, guideCentre, widths, cells)
                          ? sampleTiltedModes(slab, neff, wanted, cells, widths, *guideCentre, angle, asComplex(field1),
                                              asComplex(field2))
                          : kBadGrid;
    }
    if (modesFound) *modesFound = slab.found;
    if (status) *status = slab.result;
}

extern "C" void RAMODE1D30(const int* code, const double* ncore, const double* nclad1, const double* nclad2,
                           const double* width, const double* lambda, const int* modesWanted, int* modesFound,
                           double* neff, const double* /*tol1*/, const double* /*tol2*/, const double* /*tol3*/,
                           int* status)
{
    const int wanted = clampCount(modesWanted);
    if (neff) std::fill(neff, neff + wanted, 0.0);
    const ThreeLayerSolution slab = solveThreeLayer(code, ncore, nclad1, nclad2, width, lambda, wanted, neff);
    if (modesFound) *modesFound = slab.found;
    if (status) *status = slab.result;
}

extern "C" void CAMULTILAYER1D0(const int* code, const int* /*guidingLayer*/, const int* modeNumber,
                                const int* innerLayers, const double* lambda, const double* layerIndices,
                                const double* thicknesses, double* neff, const double* /*lowerBound*/,
                                const double* /*upperBound*/, const double* /*tol1*/, const double* /*tol2*/,
                                int* status)
{
    int result = kOk;
    cplx value = 0.0;
    if (!code || !modeNumber || !innerLayers || !lambda || !layerIndices || !thicknesses || !neff) {
        result = kBadGeometry;
    } else if (polarisationFromCode(*code) == Polarisation::Invalid) {
        result = kBadCode;
    } else if (*innerLayers < 1 || !positiveFinite(*lambda)) {
        result = kBadGeometry;
    } else {
        const int L = *innerLayers + 2;
        SlabStack stack;
        stack.pol = polarisationFromCode(*code);
        stack.k0 = 2.0 * kPi / *lambda;
        const cplx* idx = asComplex(layerIndices);
        stack.index.assign(idx, idx + L);
        stack.thickness.assign(thicknesses, thicknesses + L);
        for (int j = 0; j < L && result == kOk; ++j) {
            if (!isFiniteValue(stack.index[j]) || !(stack.index[j].real() > 0.0)) result = kBadIndex;
            if (j > 0 && j < L - 1 && !(std::isfinite(stack.thickness[j]) && stack.thickness[j] >= 0.0))
                result = kBadGeometry;
        }
        if (result == kOk) {
            const GuidedRange range = guidedRange(stack.realPart());
            const int number = std::max(0, *modeNumber);
            auto mode = modeIndex(stack, number);
            if (!mode) mode = leakyModeIndex(stack, number);
            if (mode && isFiniteValue(*mode)) {
                value = *mode;
            } else {
                // Cut off (or the root was lost while adding the losses): report it and
                // hand back the cut-off value, the highest cladding index, which is a
                // usable start for a refinement with absorbing boundaries.
                result = losslessModeIndex(stack.realPart(), std::max(0, *modeNumber)) ? kNoConvergence : kNoMode;
                value = cplx(range.low);
            }
        }
    }
    if (neff) {
        neff[0] = value.real();
        neff[1] = value.imag();
    }
    if (status) *status = result;
}
