// Trapezoid, triangle, advanced trapezoid and parallelogram: a quadrilateral
// with a horizontal bottom and top edge, each placed freely along x.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeTrapeze* Trapeze(TSShape* shape) { return AttachedRecord<TSShapeTrapeze>(shape, kByLibrary); }

struct TSTrapezeOutline {
    double B, H;
    double xbl, xbr;  // bottom edge
    double xtl, xtr;  // top edge
};

TSTrapezeOutline Outline(const TSShapeTrapeze& r)
{
    TSTrapezeOutline o{};
    o.B = r.Bottom;
    o.H = r.Height;
    o.xbl = r.Left + r.BottomOffset;
    o.xbr = o.xbl + r.BottomBase;
    o.xtl = r.Left + r.TopOffset;
    o.xtr = o.xtl + r.TopBase;
    return o;
}

double LeftEdgeAt(const TSTrapezeOutline& o, double y) { return LinearInterpolate(o.B, o.B + o.H, o.xbl, o.xtl, y); }
double RightEdgeAt(const TSTrapezeOutline& o, double y) { return LinearInterpolate(o.B, o.B + o.H, o.xbr, o.xtr, y); }

bool PointInOutline(const TSTrapezeOutline& o, double X, double Y)
{
    if (Y < o.B || Y > o.B + o.H) return false;
    if (std::max(o.xtl, o.xbl) <= X && X <= std::min(o.xbr, o.xtr)) return true;
    return LeftEdgeAt(o, Y) <= X && X <= RightEdgeAt(o, Y);
}

bool PointTest(TSShape* shape, double x, double y, TSXYZParser& parser, bool applyFlips)
{
    if (!TrapezeParams(shape, parser)) return false;
    const TSShapeTrapeze& r = *Trapeze(shape);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, applyFlips);
    return PointInOutline(Outline(r), p.x, p.y);
}

// Narrows [t0, t1] to the t where slope * t <= rhs.
void ConstrainBelow(double slope, double rhs, double& t0, double& t1)
{
    if (slope > 0) {
        t1 = std::min(t1, rhs / slope);
    } else if (slope < 0) {
        t0 = std::max(t0, rhs / slope);
    } else if (rhs < 0) {
        t0 = 1;
        t1 = 0;
    }
}

}  // namespace

bool TrapezeParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeTrapeze>(shape, kByLibrary, [&](TSShapeTrapeze& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        FillTrapezeParams(r, *shape, parser);
        return true;
    });
}

bool PointInTrapeze(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return PointTest(shape, x, y, parser, true);
}

// The advanced trapezoid's point test ignores the shape's flips.
bool PointInATrapeze(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return PointTest(shape, x, y, parser, false);
}

// The interval of y inside the quadrilateral on the line X. Written in the
// edge parameter t = (y - B) / H, each slanted edge bounds t from one side, so
// that a shape whose slanted edges overlap in x (a thin, strongly sheared
// parallelogram) gets the span between both edges, not one edge alone.
void TrapezeBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!TrapezeParams(shape, parser)) return;
    const TSTrapezeOutline o = Outline(*Trapeze(shape));
    const double X = FlipShapeX(shape, x);
    // Strict: a line through the leftmost or rightmost corner yields nothing.
    if (!(std::min(o.xtl, o.xbl) < X && X < std::max(o.xbr, o.xtr))) return;

    double t0 = 0, t1 = 1;
    ConstrainBelow(o.xtl - o.xbl, X - o.xbl, t0, t1);  // left edge at t lies left of X
    ConstrainBelow(o.xbr - o.xtr, o.xbr - X, t0, t1);  // right edge at t lies right of X
    if (t0 > t1) return;
    AppendSorted(list, FlipShapeY(shape, o.B + t0 * o.H), FlipShapeY(shape, o.B + t1 * o.H), shape);
}

// Neither the flips nor the rotation are applied.
void TrapezeBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!TrapezeParams(shape, parser)) return;
    const TSTrapezeOutline o = Outline(*Trapeze(shape));
    if (!(std::min(o.B, o.B + o.H) < y && y < std::max(o.B, o.B + o.H))) return;
    AppendSorted(list, LeftEdgeAt(o, y), RightEdgeAt(o, y), shape);
}

void RegisterTrapezeShapes()
{
    TShapeRoutines trapeze;
    trapeze.Reader = TrapezeParams;
    trapeze.PointIn = PointInTrapeze;
    trapeze.BoundsVertical = TrapezeBoundsVertical;
    trapeze.BoundsHorizontal = TrapezeBoundsHorizontal;
    RegisterShapeRoutines(shtTrapeze, trapeze);

    TShapeRoutines advanced = trapeze;
    advanced.PointIn = PointInATrapeze;
    RegisterShapeRoutines(shtATrapeze, advanced);

    TShapeRoutines noHorizontal = trapeze;
    noHorizontal.BoundsHorizontal = nullptr;
    RegisterShapeRoutines(shtTriangle, noHorizontal);
    RegisterShapeRoutines(shtParallelogram, noHorizontal);
}
