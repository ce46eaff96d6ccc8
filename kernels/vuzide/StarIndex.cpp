// Index slices of star couplers: the squared index of the layout (access guides,
// port tapers, free-propagation body) along one transverse line, for the four
// kinds of star the 2D BPM star-coupler engine draws. Geometry: docs/kernels.md 7.8.
//
// Each shape contributes the interval it covers on the line; the union of the
// intervals is the core. A cell partly covered takes the area-weighted
// permittivity, so a tilted guide edge moves smoothly through the cells as z grows
// (no staircase jumps of a whole cell between two slices).

#include "kernels/vuzide/VuzideSupport.h"
#include "kernels/vuzide/vuzide.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct TInterval {
    double Low;
    double High;
};

enum class TFaceKind { Flat, FocalArcs, OppositeArcs };

// The lengths of the layout and the derived face positions.
struct TStarLayout {
    double Height = 0;          // window: the device axis lies at Height / 2
    double Width = 0;           // body width W
    double Length = 0;          // body length L
    double Access[2] = {0, 0};  // L1 (input side), L2 (output side)
    double Taper[2] = {0, 0};   // L3, L4
    vuzide::TTaperShape TaperShape[2];

    double BodyStart() const { return Access[0] + Taper[0]; }
    double BodyEnd() const { return BodyStart() + Length; }
    double Total() const { return BodyEnd() + Taper[1] + Access[1]; }
    double Axis() const { return 0.5 * Height; }
};

// A body tapered from the face width W0 to W (INDEX_STAR2_MXN).
struct TBodyTaper {
    bool On = false;
    double FaceWidth = 0;
    int Type = 1;
    double Length = 0;
};

// One port's numbers as the engine passes them.
struct TStarPort {
    int Side = 0;  // 0 input, 1 output
    double Width = 0;
    double TaperWidth = 0;
    double EndOffset = 0;   // T: axis offset at the device end
    double FaceOffset = 0;  // D: axis offset at the body face (flat faces)
    double Focal = 0;       // Lf (arc faces)
};

double NonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

// Width of a port taper at fraction t (0 at its outer start, 1 at the body):
// type 2 parabolic (the square of the width varies linearly), 5 the power t^a of
// the shape's parameter a (a > 0), 6 the shape's sampled profile (widths at
// equal steps from the outer start to the body), otherwise linear.
double TaperWidthAt(const vuzide::TTaperShape& shape, double from, double to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (shape.Type) {
    case 2: return std::sqrt(std::max(0.0, from * from + (to * to - from * from) * t));
    case 5:
        if (shape.Parameter > 0 && std::isfinite(shape.Parameter))
            return from + (to - from) * std::pow(t, shape.Parameter);
        break;
    case 6:
        if (shape.Profile != nullptr && shape.Samples >= 2) {
            const double x = t * (shape.Samples - 1);
            const int i = std::min(static_cast<int>(x), shape.Samples - 2);
            const double width = shape.Profile[i] + (shape.Profile[i + 1] - shape.Profile[i]) * (x - i);
            return std::isfinite(width) ? std::max(0.0, width) : 0.0;
        }
        break;
    default: break;
    }
    return from + (to - from) * t;
}

// The interval a port's guide covers on the line at distance u from its side's
// device end; false where the guide does not reach.
bool PortInterval(const TStarLayout& layout, TFaceKind faces, const TStarPort& port, double u, TInterval& out)
{
    const double access = layout.Access[port.Side];
    const double taper = layout.Taper[port.Side];
    const double run = access + taper;  // axial length from the device end to the face
    if (!(port.Width > 0) || !std::isfinite(port.EndOffset)) return false;
    // The guide runs one width past its face into the body so that no gap opens
    // between a tilted guide end and the face; inside the body it changes nothing.
    const double overlap = std::max(port.Width, port.TaperWidth);

    double tanTheta = 0;
    double taperFraction = 0;
    if (faces == TFaceKind::Flat) {
        if (!(run > 0) || !std::isfinite(port.FaceOffset)) return false;
        if (u < 0 || u > run + overlap) return false;
        tanTheta = (port.EndOffset - port.FaceOffset) / run;
        taperFraction = taper > 0 ? (u - access) / taper : (u >= access ? 1.0 : 0.0);
    } else {
        // The axis points at the focal point, Lf beyond the face along z.
        const double focalDistance = port.Focal + run;
        if (!(port.Focal > 0) || u < 0) return false;
        tanTheta = port.EndOffset / focalDistance;
        const double cosTheta = 1.0 / std::sqrt(1.0 + tanTheta * tanTheta);
        const double radius = (focalDistance - u) / cosTheta;  // distance from the focal point
        if (radius < port.Focal - overlap) return false;
        taperFraction = taper > 0 ? (port.Focal + taper - radius) / taper : (radius <= port.Focal ? 1.0 : 0.0);
    }
    const double width = TaperWidthAt(layout.TaperShape[port.Side], port.Width,
                                      port.TaperWidth > 0 ? port.TaperWidth : port.Width, taperFraction);
    const double centre = layout.Axis() + port.EndOffset - tanTheta * u;
    const double halfWidth = 0.5 * width * std::sqrt(1.0 + tanTheta * tanTheta);
    out = {centre - halfWidth, centre + halfWidth};
    return true;
}

// Half-width of a face circle of radius r centred on the axis at zc, at z.
double CircleHalfWidth(double r, double zc, double z)
{
    const double d = z - zc;
    return d * d <= r * r ? std::sqrt(r * r - d * d) : -1.0;
}

// The interval the body covers on the line at z (from the input end). faceRadius:
// the input face curves about a centre that far beyond it, the output face about a
// centre that far before it; zero for a flat face.
bool BodyInterval(const TStarLayout& layout, TFaceKind faces, const TBodyTaper& taper, const double (&faceRadius)[2],
                  double z, TInterval& out)
{
    const double start = layout.BodyStart();
    const double end = layout.BodyEnd();
    if (!(layout.Length > 0) || z < start || z > end) return false;
    double half = 0.5 * layout.Width;
    if (taper.On) {
        const double s = z - start;
        const double ramp = taper.Length > 0 ? taper.Length : layout.Length;
        const double t = taper.Type == 1 ? s / ramp : std::min(s, layout.Length - s) / ramp;
        half = 0.5 * TaperWidthAt(vuzide::TTaperShape{}, taper.FaceWidth, layout.Width, t);
    }
    if (faces != TFaceKind::Flat) {
        const double centre[2] = {start + faceRadius[0], end - faceRadius[1]};
        for (int side = 0; side < 2; ++side)
            if (faceRadius[side] > 0) half = std::min(half, CircleHalfWidth(faceRadius[side], centre[side], z));
    }
    if (!(half > 0)) return false;
    out = {layout.Axis() - half, layout.Axis() + half};
    return true;
}

// Unions the intervals (closing gaps below gapTolerance), dropping those that end
// narrower than widthTolerance.
std::vector<TInterval> MergeIntervals(std::vector<TInterval> intervals, double widthTolerance, double gapTolerance)
{
    std::sort(intervals.begin(), intervals.end(), [](const TInterval& a, const TInterval& b) { return a.Low < b.Low; });
    std::vector<TInterval> merged;
    for (const TInterval& interval : intervals) {
        if (!merged.empty() && interval.Low <= merged.back().High + gapTolerance)
            merged.back().High = std::max(merged.back().High, interval.High);
        else
            merged.push_back(interval);
    }
    std::erase_if(merged, [&](const TInterval& i) { return i.High - i.Low < widthTolerance; });
    return merged;
}

// Area-weighted n^2 of each cell from the core intervals.
void FillSlice(int ncell, const double* dy, double ncore, double nclad, const std::vector<TInterval>& core,
               double* slice)
{
    const double epsCore = ncore * ncore;
    const double epsClad = nclad * nclad;
    double low = 0;
    std::size_t first = 0;
    for (int j = 0; j < ncell; ++j) {
        const double high = low + dy[j];
        double covered = 0;
        while (first < core.size() && core[first].High <= low) ++first;
        for (std::size_t k = first; k < core.size() && core[k].Low < high; ++k)
            covered += std::max(0.0, std::min(high, core[k].High) - std::max(low, core[k].Low));
        const double fraction = std::clamp(covered / dy[j], 0.0, 1.0);
        slice[2 * j] = epsClad + fraction * (epsCore - epsClad);
        slice[2 * j + 1] = 0.0;
        low = high;
    }
}

bool ValidLine(int ncell, const double* dy, double ncore, double nclad)
{
    if (ncell < 1 || dy == nullptr) return false;
    if (!std::isfinite(ncore) || !std::isfinite(nclad) || !(ncore > 0) || !(nclad > 0)) return false;
    for (int j = 0; j < ncell; ++j)
        if (!std::isfinite(dy[j]) || !(dy[j] > 0)) return false;
    return true;
}

double MeanPositive(const double* values, int from, int count)
{
    double sum = 0;
    int n = 0;
    for (int i = from; i < from + count; ++i)
        if (std::isfinite(values[i]) && values[i] > 0) {
            sum += values[i];
            ++n;
        }
    return n > 0 ? sum / n : 0.0;
}

// The arguments of a call; per side (input, output) where the layout has one of each.
struct TStarCall {
    vuzide::TTaperShape TaperShape[2];
    double FaceRadius[2] = {0, 0};  // focal-arc faces: radii given apart from the ports' focal lengths
    double WidthTolerance, GapTolerance;
    int NIn, NOut, NCell;
    double Height, NCore, NClad;
    const double* Dy;
    const double* Widths;
    const double* TaperWidths;
    const double* EndOffsets;
    const double* FaceOffsets;
    const double* Focal;  // none for flat faces
    double W, L, Z;
    double Access[2], Taper[2];  // L1, L2 and L3, L4
    double* Slice;
};

void DrawStar(const TStarCall& call, TFaceKind faces, const TBodyTaper& bodyTaper)
{
    if (call.Slice == nullptr || call.NCell < 1) return;
    std::fill(call.Slice, call.Slice + 2 * static_cast<std::size_t>(call.NCell), 0.0);
    if (!ValidLine(call.NCell, call.Dy, call.NCore, call.NClad) || call.NIn < 0 || call.NOut < 0) return;
    if (!std::isfinite(call.Z) || !std::isfinite(call.Height)) return;
    const int ports = call.NIn + call.NOut;
    if (ports > 0 && (call.Widths == nullptr || call.TaperWidths == nullptr || call.EndOffsets == nullptr ||
                      call.FaceOffsets == nullptr || (faces != TFaceKind::Flat && call.Focal == nullptr)))
        return;

    TStarLayout layout;
    layout.Height = std::isfinite(call.Height) ? call.Height : 0.0;
    layout.Width = NonNegative(call.W);
    layout.Length = NonNegative(call.L);
    // Face arcs: given radii, else the mean focal length of the side's ports
    // (FocalArcs); the body length (OppositeArcs).
    double faceRadius[2] = {0, 0};
    const int firstPort[2] = {0, call.NIn}, portCount[2] = {call.NIn, call.NOut};
    for (int side = 0; side < 2; ++side) {
        layout.Access[side] = NonNegative(call.Access[side]);
        layout.Taper[side] = NonNegative(call.Taper[side]);
        layout.TaperShape[side] = call.TaperShape[side];
        if (faces == TFaceKind::FocalArcs)
            faceRadius[side] = call.FaceRadius[side] > 0 ? call.FaceRadius[side]
                                                         : MeanPositive(call.Focal, firstPort[side], portCount[side]);
        else if (faces == TFaceKind::OppositeArcs)
            faceRadius[side] = layout.Length;
    }

    std::vector<TInterval> intervals;
    TInterval interval{};
    if (BodyInterval(layout, faces, bodyTaper, faceRadius, call.Z, interval)) intervals.push_back(interval);
    for (int j = 0; j < ports; ++j) {
        TStarPort port;
        port.Side = j < call.NIn ? 0 : 1;
        port.Width = NonNegative(call.Widths[j]);
        port.TaperWidth = NonNegative(call.TaperWidths[j]);
        port.EndOffset = call.EndOffsets[j];
        port.FaceOffset = call.FaceOffsets[j];
        port.Focal = faces == TFaceKind::Flat ? 0.0 : NonNegative(call.Focal[j]);
        const double u = port.Side == 0 ? call.Z : layout.Total() - call.Z;
        if (PortInterval(layout, faces, port, u, interval)) intervals.push_back(interval);
    }
    FillSlice(call.NCell, call.Dy, call.NCore, call.NClad,
              MergeIntervals(std::move(intervals), NonNegative(call.WidthTolerance), NonNegative(call.GapTolerance)),
              call.Slice);
}

TStarCall MakeCall(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                   const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                   const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                   const double* widths, const double* taperWidths, const double* endOffsets, const double* faceOffsets,
                   const double* focal, const double* width, const double* length, const double* length1,
                   const double* length2, const double* length3, const double* length4, const double* z, double* slice)
{
    TStarCall call{};
    const auto real = [](const double* p) { return p != nullptr ? *p : std::nan(""); };
    const auto integer = [](const int* p, int fallback) { return p != nullptr ? *p : fallback; };
    call.TaperShape[0].Type = integer(inTaperType, 1);
    call.TaperShape[1].Type = integer(outTaperType, 1);
    call.WidthTolerance = real(widthTolerance);
    call.GapTolerance = real(gapTolerance);
    call.NIn = integer(nIn, -1);
    call.NOut = integer(nOut, -1);
    call.NCell = integer(ncell, 0);
    call.Height = real(windowHeight);
    call.NCore = real(ncore);
    call.NClad = real(nclad);
    call.Dy = dy;
    call.Widths = widths;
    call.TaperWidths = taperWidths;
    call.EndOffsets = endOffsets;
    call.FaceOffsets = faceOffsets;
    call.Focal = focal;
    call.W = real(width);
    call.L = real(length);
    call.Access[0] = real(length1);
    call.Access[1] = real(length2);
    call.Taper[0] = real(length3);
    call.Taper[1] = real(length4);
    call.Z = real(z);
    call.Slice = slice;
    return call;
}

}  // namespace

extern "C" {

void INDEX_STAR1_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* /*taperOffsets*/, const double* width,
                     const double* length, const double* length1, const double* length2, const double* length3,
                     const double* length4, const double* z, double* slice)
{
    DrawStar(MakeCall(inTaperType, outTaperType, widthTolerance, gapTolerance, nIn, nOut, ncell, windowHeight, ncore,
                      nclad, dy, widths, taperWidths, endOffsets, faceOffsets, nullptr, width, length, length1, length2,
                      length3, length4, z, slice),
             TFaceKind::Flat, TBodyTaper{});
}

void INDEX_STAR2_MXN(const double* faceWidth, const int* bodyTaperType, const double* bodyTaperLength,
                     const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* /*taperOffsets*/, const double* width,
                     const double* length, const double* length1, const double* length2, const double* length3,
                     const double* length4, const double* z, double* slice)
{
    TBodyTaper taper;
    taper.On = true;
    taper.FaceWidth = faceWidth != nullptr ? NonNegative(*faceWidth) : 0.0;
    taper.Type = bodyTaperType != nullptr ? *bodyTaperType : 1;
    taper.Length = bodyTaperLength != nullptr ? NonNegative(*bodyTaperLength) : 0.0;
    DrawStar(MakeCall(inTaperType, outTaperType, widthTolerance, gapTolerance, nIn, nOut, ncell, windowHeight, ncore,
                      nclad, dy, widths, taperWidths, endOffsets, faceOffsets, nullptr, width, length, length1, length2,
                      length3, length4, z, slice),
             TFaceKind::Flat, taper);
}

void INDEX_STAR3_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* /*taperOffsets*/, const double* focalLengths,
                     const double* width, const double* length, const double* length1, const double* length2,
                     const double* length3, const double* length4, const double* z, double* slice)
{
    DrawStar(MakeCall(inTaperType, outTaperType, widthTolerance, gapTolerance, nIn, nOut, ncell, windowHeight, ncore,
                      nclad, dy, widths, taperWidths, endOffsets, faceOffsets, focalLengths, width, length, length1,
                      length2, length3, length4, z, slice),
             TFaceKind::FocalArcs, TBodyTaper{});
}

void INDEX_STAR4_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* /*taperOffsets*/, const double* focalLengths,
                     const double* width, const double* length, const double* length1, const double* length2,
                     const double* length3, const double* length4, const double* z, double* slice)
{
    DrawStar(MakeCall(inTaperType, outTaperType, widthTolerance, gapTolerance, nIn, nOut, ncell, windowHeight, ncore,
                      nclad, dy, widths, taperWidths, endOffsets, faceOffsets, focalLengths, width, length, length1,
                      length2, length3, length4, z, slice),
             TFaceKind::OppositeArcs, TBodyTaper{});
}

}  // extern "C"

void vuzide::IndexStar3Shaped(const TTaperShape& inTaper, const TTaperShape& outTaper, const double* widthTolerance,
                              const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                              const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                              const double* widths, const double* taperWidths, const double* endOffsets,
                              const double* focalLengths, const double* faceRadii, const double* width,
                              const double* length, const double* length1, const double* length2, const double* length3,
                              const double* length4, const double* z, double* slice)
{
    TStarCall call = MakeCall(&inTaper.Type, &outTaper.Type, widthTolerance, gapTolerance, nIn, nOut, ncell,
                              windowHeight, ncore, nclad, dy, widths, taperWidths, endOffsets, endOffsets, focalLengths,
                              width, length, length1, length2, length3, length4, z, slice);
    call.TaperShape[0] = inTaper;
    call.TaperShape[1] = outTaper;
    if (faceRadii != nullptr)
        for (int side = 0; side < 2; ++side) call.FaceRadius[side] = NonNegative(faceRadii[side]);
    DrawStar(call, TFaceKind::FocalArcs, TBodyTaper{});
}
