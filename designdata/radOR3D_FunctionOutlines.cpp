// Outlines of the shapes whose edges follow expressions of the design: the
// function taper (a straight part followed by a part whose half-width is an
// expression) and the two user-defined shapes (a central curve plus and
// minus two further curves). The curves are sampled at a fixed number of
// points; the sample coordinate is written into the caller's parser before
// the texts of a sample are evaluated.
#include <array>
#include <cmath>

#include "designdata/radOR3D_OutlineSupport.h"

using namespace outline;

void SetSampleCoordinate(std::uint8_t plane, TSXYZParser& parser, double value)
{
    shapefamily::BindPlaneCoordinate(plane, parser, value);
}

namespace {

// Evaluates a text at a sample (the sample coordinate bound first).
double EvaluateSample(const TSShape& shape, TSXYZParser& parser, const char* text, double sample)
{
    return shapefamily::EvaluateAt(shape, parser, text, sample);
}

// ---------------------------------------------------------------------------
// Readers.

bool FTaperReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    if (!shape) return false;
    if (AttachedRecord<TSOutlineFTaper>(shape, kByOutline)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 1> texts{shapefamily::ShapeParamText(items, sapTopFunc)};
    return shapefamily::AcquireShapeRecordWithTexts<TSOutlineFTaper>(
        shape, kByOutline, texts, [&](TSOutlineFTaper& o, const std::array<const char*, 1>& stored) {
            TSShapeFTaper& r = o.Base;
            if (!shapefamily::ReadSampleCount(items, sapPoints, 4, 1, "The number of points of a function taper",
                                              o.Points))
                return false;
            if (!shapefamily::ReadShapeFlag(items, sapFlipped, 0, r.Flipped)) return false;
            shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
            shapefamily::FillFTaperParams(r, items, parser, stored[0]);
            r.Alfa = r.AlfaDegrees * kDegToRad;
            return true;
        });
}

bool UserDefinedReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    if (!shape) return false;
    if (AttachedRecord<TSOutlineUserDefined>(shape, kByOutline)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 3> texts = shapefamily::UserDefinedTexts(items);
    return shapefamily::AcquireShapeRecordWithTexts<TSOutlineUserDefined>(
        shape, kByOutline, texts, [&](TSOutlineUserDefined& o, const std::array<const char*, 3>& stored) {
            TSShapeUserDefined& r = o.Base;
            if (!shapefamily::ReadSampleCount(items, sapPoints, 50, 1, "The number of points of a user-defined shape",
                                              o.Points))
                return false;
            if (!shapefamily::ReadShapeFlag(items, sapDirection, uddHorizontal, r.Direction)) return false;
            shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
            shapefamily::FillUserDefinedParams(r, items, parser, stored);
            return true;
        });
}

bool UUserDefinedReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    if (!shape) return false;
    if (AttachedRecord<TSOutlineUUserDefined>(shape, kByOutline)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 7> texts = shapefamily::UUserDefinedTexts(items);
    return shapefamily::AcquireShapeRecordWithTexts<TSOutlineUUserDefined>(
        shape, kByOutline, texts, [&](TSOutlineUUserDefined& o, const std::array<const char*, 7>& stored) {
            TSShapeUUserDefined& r = o.Base;
            if (!shapefamily::ReadSampleCount(items, sapPoints, 50, 1, "The number of points of a user-defined shape",
                                              o.Points))
                return false;
            if (!shapefamily::ReadShapeFlag(items, sapDirection, uddHorizontal, r.Direction)) return false;
            shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
            shapefamily::FillUUserDefinedTexts(r, stored);
            return true;
        });
}

// ---------------------------------------------------------------------------
// Builders. They evaluate the curves with the caller's parser, so they run
// from crossing routines of their own (the shared steps of the outline unit
// hand no parser to a builder).

using TSampledBuilder = bool (*)(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline,
                                 TSOutlinePlacement& placement);

// Makes the left end of the straight part vertical: for a tilt between 0 and
// 90 degrees the upper corner moves along the upper edge to above the lower
// one; for a tilt between -90 and 0 degrees the lower corner moves along the
// lower edge to below the upper one. The vertical distance between the two
// parallel edges is SW / cos(alfa); at (or within 1e-9 of) a quarter turn
// the edges are vertical and both corners stay.
void SquareLeftEnd(TS2DPointRecord& p0, TS2DPointRecord& p1, double alfaDegrees, double sw)
{
    const double c = CosDeg(alfaDegrees);
    if (!(std::fabs(c) > 1e-9)) return;
    const double rise = sw / c;
    if (!std::isfinite(rise)) return;
    if (alfaDegrees >= 0 && alfaDegrees <= 90) {
        p1 = {p0.x, p0.y + rise};
    } else if (alfaDegrees >= -90 && alfaDegrees < 0) {
        p0 = {p1.x, p1.y - rise};
    }
}

// The function taper: from the left end up to the start of the tapered part,
// along the upper curve to its end, back along the lower curve. The whole
// outline is tilted by Alfa about the far end of the taper on its centre
// line and, when Flipped, mirrored end for end.
bool FTaperBuilder(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSOutlineFTaper* o = AttachedRecord<TSOutlineFTaper>(shape, kByOutline);
    if (!o || o->Points < 1) return false;
    const TSShapeFTaper& r = o->Base;
    const int n = o->Points;
    const double L = r.Left, SP = r.SPartLength, SW = r.SPartWidth, TP = r.TPartLength;
    const double yc = r.Bottom + r.Height / 2;
    const double start = L + SP, xEnd = L + SP + TP;
    const double step = TP / n;
    auto finish = [&](double x, double y) {
        TSPoint2D p = RotatePointDeg(x, y, xEnd, yc, r.AlfaDegrees);
        if (r.Flipped != 0) p.x = xEnd - (p.x - L);
        return TS2DPointRecord{p.x, p.y};
    };
    outline.assign(2 * static_cast<std::size_t>(n) + 5, TS2DPointRecord{});
    outline[0] = finish(L, yc - SW / 2);
    outline[1] = finish(L, yc + SW / 2);
    for (int i = 0; i <= n; ++i) {
        const double x = start + i * step;
        const double f = EvaluateSample(*shape, parser, r.TopFunc, x - start);
        outline[2 + i] = finish(x, yc + f);
    }
    for (int i = 0; i <= n; ++i) {
        const double x = xEnd - i * step;
        const double f = EvaluateSample(*shape, parser, r.TopFunc, x - start);
        outline[n + 3 + i] = finish(x, yc - f);
    }
    SquareLeftEnd(outline[0], outline[1], r.AlfaDegrees, SW);
    outline[2 * n + 4] = outline[0];
    placement = PlacementOf(r);
    return AllFinite(outline);
}

// The user-defined shape: the upper curve (central plus top function, not
// below TopFuncMinimum nor above the box) forward, the lower curve (central
// less bottom function, not above BottomFuncMaximum nor below the box) back.
// Direction 0 samples along x; any other value along y.
bool UserDefinedBuilder(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSOutlineUserDefined* o = AttachedRecord<TSOutlineUserDefined>(shape, kByOutline);
    if (!o || o->Points < 1) return false;
    const TSShapeUserDefined& r = o->Base;
    const int n = o->Points;
    const bool alongX = r.Direction == 0;
    const double A0 = alongX ? r.Left : r.Bottom, LA = alongX ? r.Width : r.Height;
    const double C0 = alongX ? r.Bottom : r.Left, LC = alongX ? r.Height : r.Width;
    const double step = LA / n;
    auto point = [&](double s, double v) { return alongX ? TS2DPointRecord{s, v} : TS2DPointRecord{v, s}; };
    outline.assign(2 * static_cast<std::size_t>(n) + 3, TS2DPointRecord{});
    for (int i = 0; i <= n; ++i) {
        const double s = A0 + i * step;
        double v = EvaluateSample(*shape, parser, r.CentralFunc, s) + EvaluateSample(*shape, parser, r.TopFunc, s);
        if (v < r.TopFuncMinimum) v = r.TopFuncMinimum;
        if (v > C0 + LC) v = C0 + LC;
        outline[i] = point(s, v);
    }
    for (int i = 0; i <= n; ++i) {
        const double s = A0 + LA - i * step;
        double v = EvaluateSample(*shape, parser, r.CentralFunc, s) - EvaluateSample(*shape, parser, r.BottomFunc, s);
        if (v > r.BottomFuncMaximum) v = r.BottomFuncMaximum;
        if (v < C0) v = C0;
        outline[n + 1 + i] = point(s, v);
    }
    outline[2 * n + 2] = outline[0];
    placement = PlacementOf(r);
    return AllFinite(outline);
}

// The bounded user-defined shape: curves and limits relative to the box,
// sampled along x from its left, values from its bottom; the limits are
// texts evaluated at every sample.
bool UUserDefinedBuilder(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSOutlineUUserDefined* o = AttachedRecord<TSOutlineUUserDefined>(shape, kByOutline);
    if (!o || o->Points < 1) return false;
    const TSShapeUUserDefined& r = o->Base;
    const int n = o->Points;
    const double L = r.Left, B = r.Bottom, W = r.Width, H = r.Height;
    const double step = W / n;
    auto at = [&](const char* text, double g) { return EvaluateSample(*shape, parser, text, g); };
    outline.assign(2 * static_cast<std::size_t>(n) + 3, TS2DPointRecord{});
    for (int i = 0; i <= n; ++i) {
        const double g = i * step;
        double v = at(r.CentralFunc, g) + at(r.TopFunc, g) + B;
        const double minimum = at(r.TopFuncMinimum, g) + B;
        if (v < minimum) v = minimum;
        const double maximum = at(r.TopFuncMaximum, g) + B;
        if (v > maximum) v = maximum;
        if (v > B + H) v = B + H;
        if (v < B) v = B;
        outline[i] = {L + g, v};
    }
    for (int i = 0; i <= n; ++i) {
        const double g = W - i * step;
        double v = at(r.CentralFunc, g) - at(r.BottomFunc, g) + B;
        const double maximum = at(r.BottomFuncMaximum, g) + B;
        if (v > maximum) v = maximum;
        const double minimum = at(r.BottomFuncMinimum, g) + B;
        if (v < minimum) v = minimum;
        if (v < B) v = B;
        if (v > B + H) v = B + H;
        outline[n + 1 + i] = {L + g, v};
    }
    outline[2 * n + 2] = outline[0];
    placement = PlacementOf(r);
    return AllFinite(outline);
}

// What differs between the three types' crossing routines.
struct TSSampledEntry {
    TOutlineReader Reader;
    TSampledBuilder Builder;
    TEOutlineReads Reads;
    TEOutlineRebuild Rebuilds;
    TEOutlineFlipCentre Flip;
    bool Keep;
};

// The shared steps (read, build, rotate, mirror, cross, order, empty) with a
// builder that samples through the caller's parser.
template <const TSSampledEntry& E>
void SampledCrossings(TSShape* shape, double position, TShapeCrossingList& list, TSXYZParser& parser, int direction,
                      bool rebuild, const TSOutlineShifts& shifts)
{
    if (!std::isfinite(position)) return;  // no place in the order of the list
    const bool readsAlways = E.Reads == TEOutlineReads::Always;
    if (readsAlways && !E.Reader(shape, parser, shifts)) return;
    const bool build = rebuild || E.Rebuilds == TEOutlineRebuild::Always ||
                       (E.Rebuilds == TEOutlineRebuild::WhenAskedOrEmpty && shape->Outline.empty());
    if (build) {
        if (!readsAlways && !E.Reader(shape, parser, shifts)) return;
        TSOutlinePlacement placement;
        if (!E.Builder(shape, parser, shape->Outline, placement)) {
            shape->Outline.clear();
            return;
        }
        PlaceOutline(shape, placement, E.Flip);
    }
    AddOutlineCrossings(shape->Outline, list, shape, position, direction);
    SortAndMergeCrossings(list);
    if (!E.Keep) shape->Outline.clear();
}

template <const TSSampledEntry& E>
TOutlineRoutines SampledEntry(bool updatable)
{
    TOutlineRoutines r;
    r.Reader = E.Reader;
    r.Reads = E.Reads;
    r.Rebuilds = E.Rebuilds;
    r.FlipCentre = E.Flip;
    r.KeepOutline = E.Keep;
    r.Updatable = updatable;
    r.Crossing = SampledCrossings<E>;
    return r;
}

constexpr TSSampledEntry kFTaper{
    FTaperReader, FTaperBuilder, TEOutlineReads::Always, TEOutlineRebuild::WhenAsked, TEOutlineFlipCentre::BoxCentre,
    true};
constexpr TSSampledEntry kUserDefined{UserDefinedReader,           UserDefinedBuilder,        TEOutlineReads::OnRebuild,
                                      TEOutlineRebuild::WhenAsked, TEOutlineFlipCentre::Axes, true};
constexpr TSSampledEntry kUUserDefined{UUserDefinedReader,        UUserDefinedBuilder,
                                       TEOutlineReads::OnRebuild, TEOutlineRebuild::WhenAskedOrEmpty,
                                       TEOutlineFlipCentre::Axes, false};

}  // namespace

bool BuildSampledOutline(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline)
{
    if (!shape) return false;
    TSOutlinePlacement placement;
    switch (shape->ShapeType) {
    case shtFTaper: return FTaperBuilder(shape, parser, outline, placement);
    case shtUserDefined: return UserDefinedBuilder(shape, parser, outline, placement);
    case shtUUserDefined: return UUserDefinedBuilder(shape, parser, outline, placement);
    default: return false;
    }
}

void RegisterFunctionOutlines()
{
    RegisterOutlineRoutines(shtFTaper, SampledEntry<kFTaper>(true));
    RegisterOutlineRoutines(shtUserDefined, SampledEntry<kUserDefined>(true));
    RegisterOutlineRoutines(shtUUserDefined, SampledEntry<kUUserDefined>(true));
}
