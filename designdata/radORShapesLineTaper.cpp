// Line and taper: strips that run across the shape's box from its left side
// to its right side.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeLine* Line(TSShape* shape) { return AttachedRecord<TSShapeLine>(shape, kByLibrary); }
TSShapeTaper* Taper(TSShape* shape) { return AttachedRecord<TSShapeTaper>(shape, kByLibrary); }

struct TSInterval {
    double lo = 0, hi = 0;
    bool empty = true;
};

// The interval of y that the line occupies at X (L <= X <= L + W checked by
// the caller).
//  - vertical thickness: a band of height dy about the centre line;
//  - horizontal thickness: a band of horizontal width dx about the centre
//    line, cut off by the bottom and top of the box (the outline of the same
//    shape), so of height |slope| dx at X;
//  - any other direction: the centre line, the diagonal of the box, alone.
TSInterval LineIntervalAt(const TSShapeLine& r, double X)
{
    const bool horizontal = r.WidthDirection == swdHorizontal;
    const bool vertical = r.WidthDirection == swdVertical;
    const double dx = horizontal ? r.Thickness : 0;
    const double dy = vertical ? r.Thickness : 0;
    const double slope = SafeDivide(r.Height - dy, r.Width - dx, 1);
    const double yc = r.Bottom + dy / 2 + slope * (X - r.Left - dx / 2);
    TSInterval interval;
    if (horizontal) {
        const double half = std::fabs(slope) * dx / 2;
        interval.lo = std::max(yc - half, std::min(r.Bottom, r.Bottom + r.Height));
        interval.hi = std::min(yc + half, std::max(r.Bottom, r.Bottom + r.Height));
    } else {
        interval.lo = yc - dy / 2;
        interval.hi = yc + dy / 2;
    }
    interval.empty = interval.lo > interval.hi || !std::isfinite(interval.lo) || !std::isfinite(interval.hi);
    return interval;
}

struct TSTaperOutline {
    double L, W, B, H;
    double TL, BL;  // left end: top and bottom
    double TR, BR;  // right end
    double TopAt(double X) const { return LinearInterpolate(L, L + W, TL, TR, X); }
    double BottomAt(double X) const { return LinearInterpolate(L, L + W, BL, BR, X); }
    double XTopAt(double y) const { return LinearInterpolate(TL, TR, L, L + W, y); }
    double XBottomAt(double y) const { return LinearInterpolate(BL, BR, L, L + W, y); }
};

TSTaperOutline TaperOutline(const TSShapeTaper& r)
{
    TSTaperOutline o{};
    o.L = r.Left;
    o.W = r.Width;
    o.B = r.Bottom;
    o.H = r.Height;
    o.TL = r.Bottom + r.Height - r.LeftOffset;
    o.BL = o.TL - r.LeftBase;
    o.TR = r.Bottom + r.Height - r.RightOffset;
    o.BR = o.TR - r.RightBase;
    return o;
}

// The X in [L, L + W] where the linear function v (v0 at L, v1 at L + W)
// lies on the asked side of y; false when there is none.
bool LinearSide(double L, double W, double v0, double v1, double y, bool below, double& a, double& b)
{
    double lo = std::min(L, L + W), hi = std::max(L, L + W);
    const double slope = SafeDivide(v1 - v0, W, 0);
    // v0 + slope (X - L) <= y (below) or >= y.
    const double rhs = below ? y - v0 : v0 - y;
    const double k = below ? slope : -slope;
    if (k > 0) {
        hi = std::min(hi, L + rhs / k);
    } else if (k < 0) {
        lo = std::max(lo, L + rhs / k);
    } else if (rhs < 0) {
        return false;
    }
    a = lo;
    b = hi;
    return lo <= hi;
}

// Horizontal bounds of a taper whose upper edge is level: the x range where
// the line at y lies between the two edges.
bool LevelTaperRange(const TSTaperOutline& o, double y, double& a, double& b)
{
    if (y == o.TL) {
        a = o.L;
        b = o.L + o.W;
        return true;
    }
    return LinearSide(o.L, o.W, o.BL, o.BR, y, y < o.TL, a, b);
}

}  // namespace

bool LineParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeLine>(shape, kByLibrary, [&](TSShapeLine& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        return FillLineParams(r, *shape, parser);
    });
}

bool TaperParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeTaper>(shape, kByLibrary, [&](TSShapeTaper& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        FillTaperParams(r, *shape, parser);
        return true;
    });
}

bool PointInLine(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!LineParams(shape, parser)) return false;
    const TSShapeLine& r = *Line(shape);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, true);
    if (p.x < r.Left || p.x > r.Left + r.Width) return false;
    const TSInterval i = LineIntervalAt(r, p.x);
    return !i.empty && i.lo <= p.y && p.y <= i.hi;
}

void LineBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!LineParams(shape, parser)) return;
    const TSShapeLine& r = *Line(shape);
    const double X = FlipShapeX(shape, x);
    if (X < r.Left || X > r.Left + r.Width) return;
    const TSInterval i = LineIntervalAt(r, X);
    if (i.empty) return;
    AppendSorted(list, FlipShapeY(shape, i.lo), FlipShapeY(shape, i.hi), shape);
}

bool PointInTaper(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!TaperParams(shape, parser)) return false;
    const TSShapeTaper& r = *Taper(shape);
    const TSTaperOutline o = TaperOutline(r);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, true);
    if (p.x < o.L || p.x > o.L + o.W) return false;
    return Between(p.y, o.TopAt(p.x), o.BottomAt(p.x));
}

void TaperBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!TaperParams(shape, parser)) return;
    const TSTaperOutline o = TaperOutline(*Taper(shape));
    const double X = FlipShapeX(shape, x);
    if (X < o.L || X > o.L + o.W) return;
    AppendSorted(list, FlipShapeY(shape, o.BottomAt(X)), FlipShapeY(shape, o.TopAt(X)), shape);
}

// Neither the flips nor the rotation are applied.
void TaperBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!TaperParams(shape, parser)) return;
    const TSTaperOutline o = TaperOutline(*Taper(shape));
    if (y < o.B || y > o.B + o.H) return;
    const double L = o.L, R = o.L + o.W;
    auto append = [&](double a, double b) { AppendSorted(list, a, b, shape); };
    if (o.TL < o.TR) {  // upper edge rising
        if (std::max(o.BR, o.TL) <= y && y <= o.TR)
            append(o.XTopAt(y), R);
        else if (o.TL <= y && y <= o.BR)
            append(o.XTopAt(y), o.XBottomAt(y));
        else if (o.BR <= y && y <= o.TL)
            append(L, R);
        else if (o.BL <= y && y <= std::min(o.BR, o.TL))
            append(L, o.XBottomAt(y));
    } else if (o.TL > o.TR) {  // upper edge falling
        if (std::max(o.TR, o.BL) <= y && y <= o.TL)
            append(L, o.XTopAt(y));
        else if (o.TR <= y && y <= o.BL)
            append(o.XTopAt(y), o.XBottomAt(y));
        else if (o.BL <= y && y <= o.TR)
            append(L, R);
        else if (o.BR <= y && y <= std::min(o.BL, o.TR))
            append(o.XBottomAt(y), R);
    } else {  // level upper edge
        double a = 0, b = 0;
        if (LevelTaperRange(o, y, a, b)) append(a, b);
    }
}

void RegisterLineTaperShapes()
{
    TShapeRoutines line;
    line.Reader = LineParams;
    line.PointIn = PointInLine;
    line.BoundsVertical = LineBoundsVertical;
    RegisterShapeRoutines(shtLine, line);

    TShapeRoutines taper;
    taper.Reader = TaperParams;
    taper.PointIn = PointInTaper;
    taper.BoundsVertical = TaperBoundsVertical;
    taper.BoundsHorizontal = TaperBoundsHorizontal;
    RegisterShapeRoutines(shtTaper, taper);
}
