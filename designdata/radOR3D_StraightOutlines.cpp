// Outlines of the straight-edged shapes: rectangle, line, trapeze family
// (trapeze, triangle, parallelogram), taper, 90-degree mirror corner, ridge
// and regular polygon. Each builder lays out the polygon in the unrotated
// frame of its box; the shared steps rotate, mirror and intersect it.
#include <cmath>

#include "designdata/radOR3D_OutlineSupport.h"

using namespace outline;

namespace {

void Emit(TA2DPointRecord& outline, double x, double y) { outline.push_back({x, y}); }
void Close(TA2DPointRecord& outline) { outline.push_back(outline.front()); }

// ---------------------------------------------------------------------------
// Readers.

bool RectangleReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeRectangle>(shape, kByOutline, [&](TSShapeRectangle& r) {
        shapefamily::TSBoxValues box = ShiftedBox(*shape, parser, shifts, TEShiftRule::Flag);
        box.Left = RoundOutlineValue(box.Left);
        box.Bottom = RoundOutlineValue(box.Bottom);
        box.Width = RoundOutlineValue(box.Width);
        box.Height = RoundOutlineValue(box.Height);
        shapefamily::FillBox(r, box);
        return true;
    });
}

bool LineReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeLine>(shape, kByOutline, [&](TSShapeLine& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        return shapefamily::FillLineParams(r, *shape, parser);
    });
}

// Shared by the trapeze, the triangle and the parallelogram.
bool TrapezeReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeTrapeze>(shape, kByOutline, [&](TSShapeTrapeze& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        shapefamily::FillTrapezeParams(r, *shape, parser);
        return true;
    });
}

bool TaperReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeTaper>(shape, kByOutline, [&](TSShapeTaper& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        shapefamily::FillTaperParams(r, *shape, parser);
        return true;
    });
}

bool Mirror90dReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeMirror90d>(shape, kByOutline, [&](TSShapeMirror90d& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        return shapefamily::FillMirror90dParams(r, *shape, parser);
    });
}

bool RidgeReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeRidge>(shape, kByOutline, [&](TSShapeRidge& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Flag));
        shapefamily::FillRidgeParams(r, *shape, parser);
        return true;
    });
}

// The edge count is evaluated and truncated; 0 (also an absent key) stands
// for 4. A count that cannot make a polygon (below 3) or that would exhaust
// memory is refused with a message, and the shape keeps no record.
bool PolyhedronReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapePolyhedron>(shape, kByOutline, [&](TSShapePolyhedron& r) {
        shapefamily::FillBox(r, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.Radius = ReadShapeParam(items, sapRadius, parser);
        const double count = std::trunc(ReadShapeParam(items, sapEdgeCount, parser, 4));
        if (count == 0) {
            r.EdgeCount = 4;
            return true;
        }
        if (!CheckShapeCount(count, 3, kMaxPolygonEdges, "The number of polygon edges")) return false;
        r.EdgeCount = static_cast<std::int32_t>(count);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Builders.

bool RectangleBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeRectangle* r = AttachedRecord<TSShapeRectangle>(shape, kByOutline);
    if (!r) return false;
    const double L = r->Left, B = r->Bottom, W = r->Width, H = r->Height;
    outline.clear();
    Emit(outline, L, B);
    Emit(outline, L, B + H);
    Emit(outline, L + W, B + H);
    Emit(outline, L + W, B);
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

// A band from the lower left to the upper right corner of the box, its
// thickness laid along x (horizontal), y (vertical) or not at all.
bool LineBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeLine* r = AttachedRecord<TSShapeLine>(shape, kByOutline);
    if (!r) return false;
    const double L = r->Left, B = r->Bottom, W = r->Width, H = r->Height;
    double dx = 0, dy = 0;
    if (r->WidthDirection == swdHorizontal) dx = r->Thickness;
    if (r->WidthDirection == swdVertical) dy = r->Thickness;
    outline.clear();
    Emit(outline, L, B + dy);
    Emit(outline, L + W - dx, B + H);
    Emit(outline, L + W, B + H - dy);
    Emit(outline, L + dx, B);
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

bool TrapezeBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeTrapeze* r = AttachedRecord<TSShapeTrapeze>(shape, kByOutline);
    if (!r) return false;
    const double L = r->Left, B = r->Bottom, H = r->Height;
    outline.clear();
    Emit(outline, L + r->BottomOffset, B);
    Emit(outline, L + r->TopOffset, B + H);
    Emit(outline, L + r->TopOffset + r->TopBase, B + H);
    Emit(outline, L + r->BottomOffset + r->BottomBase, B);
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

// The offsets are measured down from the top of the box.
bool TaperBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeTaper* r = AttachedRecord<TSShapeTaper>(shape, kByOutline);
    if (!r) return false;
    const double L = r->Left, W = r->Width, top = r->Bottom + r->Height;
    outline.clear();
    Emit(outline, L, top - r->LeftOffset - r->LeftBase);
    Emit(outline, L, top - r->LeftOffset);
    Emit(outline, L + W, top - r->RightOffset);
    Emit(outline, L + W, top - r->RightOffset - r->RightBase);
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

// Unflipped: a horizontal arm along the bottom of the box and a vertical arm
// up its right side, the inner corner stepped back and the outer corner cut
// by the mirror facet. The type's own flip keys choose the corner of the box
// the layout starts from and the signs of its lengths.
bool Mirror90dBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeMirror90d* r = AttachedRecord<TSShapeMirror90d>(shape, kByOutline);
    if (!r) return false;
    double x0 = r->Left, y0 = r->Bottom;
    double w = r->Width, h = r->Height;
    double a = r->VertPartWidth, b = r->HorPartWidth, c = r->VerticalInner;
    double d = r->HorizonInner, e = r->VerticalOuter, g = r->HorizonOuter;
    const int frame = shapefamily::FrameIndex(r->FlippedH, r->FlippedV);
    if (frame == 1 || frame == 3) {  // mirrored across: start on the right
        x0 += r->Width;
        w = -w;
        a = -a;
        d = -d;
        g = -g;
    }
    if (frame == 2 || frame == 3) {  // mirrored up: start at the top
        y0 += r->Height;
        h = -h;
        b = -b;
        c = -c;
        e = -e;
    }
    outline.clear();
    Emit(outline, x0, y0);
    Emit(outline, x0, y0 + b);
    Emit(outline, x0 + w - a - d, y0 + b);
    Emit(outline, x0 + w - a - d, y0 + b + c);
    Emit(outline, x0 + w - a, y0 + b + c);
    Emit(outline, x0 + w - a, y0 + h);
    Emit(outline, x0 + w, y0 + h);
    Emit(outline, x0 + w, y0 + e);
    Emit(outline, x0 + w - g, y0);
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

// Horizontal run of a flank of the given height and angle (degrees): the
// height over the tangent; 0 for a flank whose tangent is 0 (0 or 180
// degrees) and for a vertical flank.
double FlankRun(double height, double angleDegrees)
{
    return SafeDivide(height * CosDeg(angleDegrees), SinDeg(angleDegrees), 0);
}

// Slab (when the ridge is lower than the box) with the ridge on top.
bool RidgeBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeRidge* r = AttachedRecord<TSShapeRidge>(shape, kByOutline);
    if (!r) return false;
    const double L = r->Left, B = r->Bottom, W = r->Width, H = r->Height;
    const double yt = B + H, yb = yt - r->RidgeHeight;
    const double xl = L + r->RidgeCenter - r->RidgeWidth / 2, xr = L + r->RidgeCenter + r->RidgeWidth / 2;
    const double dL = FlankRun(r->RidgeHeight, r->LeftAngle);
    const double dR = FlankRun(r->RidgeHeight, r->RightAngle);
    const bool slab = H != r->RidgeHeight;
    outline.clear();
    if (slab) {
        Emit(outline, L, B);
        Emit(outline, L, yb);
    }
    if (r->RidgeHeight != 0) {
        Emit(outline, xl + dL, yb);
        Emit(outline, xl, yt);
        Emit(outline, xr, yt);
        Emit(outline, xr - dR, yb);
    }
    if (slab) {
        Emit(outline, L + W, yb);
        Emit(outline, L + W, B);
    }
    if (outline.empty()) return false;  // neither slab nor ridge
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

// The regular n-gon inscribed in the circle of radius Radius about
// (Left + Radius, Bottom + Radius), from its leftmost corner clockwise. The
// corner reached after i sides of length 2 R sin(pi / n), each turned
// clockwise by 2 pi / n, lies at the angle pi (1 - 2 i / n) on the circle;
// it is computed there directly, so that no rounding accumulates over many
// edges and corners at quarter turns are exact.
bool PolyhedronBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapePolyhedron* r = AttachedRecord<TSShapePolyhedron>(shape, kByOutline);
    if (!r || r->EdgeCount < 3) return false;
    const int n = r->EdgeCount;
    const double cx = r->Left + r->Radius, cy = r->Bottom + r->Radius;
    outline.clear();
    outline.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double t = 1.0 - 2.0 * i / n;
        outline.push_back({cx + r->Radius * CosPi(t), cy + r->Radius * SinPi(t)});
    }
    Close(outline);
    placement = PlacementOf(*r);
    return AllFinite(outline);
}

}  // namespace

void RegisterStraightOutlines()
{
    using R = TEOutlineReads;
    using F = TEOutlineFlipCentre;
    TOutlineRoutines rectangle = Entry(RectangleReader, RectangleBuilder, R::Always, F::BoxCentre, true, true);
    rectangle.RoundsPosition = true;
    RegisterOutlineRoutines(shtRectangle, rectangle);
    RegisterOutlineRoutines(shtLine, Entry(LineReader, LineBuilder, R::Always, F::BoxCentre, true, true));
    RegisterOutlineRoutines(shtTrapeze, Entry(TrapezeReader, TrapezeBuilder, R::Always, F::BoxCentre, false, true));
    RegisterOutlineRoutines(shtTriangle, Entry(TrapezeReader, TrapezeBuilder, R::Always, F::BoxCentre, false, false));
    RegisterOutlineRoutines(shtParallelogram,
                            Entry(TrapezeReader, TrapezeBuilder, R::Always, F::BoxCentre, false, false));
    RegisterOutlineRoutines(shtTaper, Entry(TaperReader, TaperBuilder, R::Always, F::BoxCentre, true, true));
    RegisterOutlineRoutines(shtMirror90d, Entry(Mirror90dReader, Mirror90dBuilder, R::OnRebuild, F::Axes, true, true));
    RegisterOutlineRoutines(shtRidge, Entry(RidgeReader, RidgeBuilder, R::OnRebuild, F::Axes, false, false));
    RegisterOutlineRoutines(shtPolyhedron,
                            Entry(PolyhedronReader, PolyhedronBuilder, R::OnRebuild, F::Axes, false, false));
}
