// Ridge shape: a rectangular slab with a ridge of its own width, height and
// flank angles standing on its top (rib waveguide cross-section).
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeRidge* Ridge(TSShape* shape) { return AttachedRecord<TSShapeRidge>(shape, kByLibrary); }

// The outline of the unrotated ridge, derived from the record.
struct TSRidgeOutline {
    double L, B, W;
    double yt, yb;               // top of the ridge, top of the slab
    double xl, xr;               // top corners of the ridge
    double xlb, xrb;             // foot corners of the ridge
    double kL, kR;               // flank slopes |tan(angle)|
    bool leftFlank, rightFlank;  // false for an upright flank (cos = 0)
};

// Horizontal run of a flank: height / tan(angle), with exact quarter turns;
// an angle whose tangent is 0 (a failed division) gives 0.
double FlankRun(double height, double angleDegrees)
{
    return SafeDivide(height * CosDeg(angleDegrees), SinDeg(angleDegrees), 0);
}

double FlankSlope(double angleDegrees) { return std::fabs(SafeDivide(SinDeg(angleDegrees), CosDeg(angleDegrees), 0)); }

TSRidgeOutline Outline(const TSShapeRidge& r)
{
    TSRidgeOutline o{};
    o.L = r.Left;
    o.B = r.Bottom;
    o.W = r.Width;
    o.yt = r.Bottom + r.Height;
    o.yb = o.yt - r.RidgeHeight;
    o.xl = r.Left + r.RidgeCenter - r.RidgeWidth / 2;
    o.xr = r.Left + r.RidgeCenter + r.RidgeWidth / 2;
    o.xlb = o.xl + FlankRun(r.RidgeHeight, r.LeftAngle);
    o.xrb = o.xr - FlankRun(r.RidgeHeight, r.RightAngle);
    // A flank at 90 degrees (or any angle whose cosine is 0) stands upright:
    // it has no slope to test against.
    o.leftFlank = CosDeg(r.LeftAngle) != 0;
    o.rightFlank = CosDeg(r.RightAngle) != 0;
    o.kL = FlankSlope(r.LeftAngle);
    o.kR = FlankSlope(r.RightAngle);
    return o;
}

}  // namespace

bool RidgeParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeRidge>(shape, kByLibrary, [&](TSShapeRidge& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        FillRidgeParams(r, *shape, parser);
        return true;
    });
}

bool PointInRidge(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!RidgeParams(shape, parser)) return false;
    const TSShapeRidge& r = *Ridge(shape);
    const TSRidgeOutline o = Outline(r);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, true);
    const double X = p.x, Y = p.y;

    if (o.L <= X && X <= o.L + o.W && o.B <= Y && Y <= o.yb) return true;  // slab
    if (Y < o.yb || Y > o.yt) return false;
    if (std::max(o.xl, o.xlb) <= X && X <= std::min(o.xr, o.xrb)) return true;  // body of the ridge

    if (o.leftFlank && Between(X, o.xl, o.xlb)) {
        const bool inside = o.xlb >= o.xl ? Y >= o.yb + o.kL * (o.xlb - X) : Y <= o.yb + o.kL * (X - o.xlb);
        if (inside) return true;
    }
    if (o.rightFlank && Between(X, o.xrb, o.xr)) {
        return o.xrb > o.xr ? Y <= o.yb + o.kR * (o.xrb - X) : Y >= o.yb + o.kR * (X - o.xrb);
    }
    return false;
}

void RidgeBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!RidgeParams(shape, parser)) return;
    const TSRidgeOutline o = Outline(*Ridge(shape));
    const double X = FlipShapeX(shape, x);
    if (X < o.L || X > o.L + o.W) return;
    auto fy = [shape](double y) { return FlipShapeY(shape, y); };

    if (X <= std::min(o.xl, o.xlb) || X >= std::max(o.xr, o.xrb)) {  // slab only
        AppendSorted(list, fy(o.B), fy(o.yb), shape);
        return;
    }
    if (std::max(o.xl, o.xlb) <= X && X <= std::min(o.xr, o.xrb)) {  // full height
        AppendSorted(list, fy(o.B), fy(o.yt), shape);
        return;
    }

    double lower = fy(o.B);
    TSShapeBounds* upperRecord = nullptr;  // the record above a widening left flank
    if (o.leftFlank && Between(X, o.xl, o.xlb)) {
        if (o.xlb < o.xl) {
            AppendSorted(list, fy(o.B), fy(o.yb + o.kL * (X - o.xlb)), shape);
            return;
        }
        AppendSorted(list, fy(o.B), fy(o.yb), shape);
        const double yL = o.yb + o.kL * (o.xlb - X);
        upperRecord = AppendSorted(list, fy(yL), fy(o.yt), shape);
        lower = fy(yL);
    }
    if (o.rightFlank && Between(X, o.xrb, o.xr)) {
        // Where both flanks lie over X the right flank closes the record of
        // the left one instead of adding a second record for the same span.
        const double upper = o.xrb > o.xr ? fy(o.yb + o.kR * (o.xrb - X)) : fy(o.yb);
        if (upperRecord && std::isfinite(lower) && std::isfinite(upper)) {
            upperRecord->Min = std::min(lower, upper);
            upperRecord->Max = std::max(lower, upper);
        } else {
            AppendSorted(list, lower, upper, shape);
        }
        if (o.xrb <= o.xr) AppendSorted(list, fy(o.yb + o.kR * (X - o.xrb)), fy(o.yt), shape);
    }
}

double GetRidgeHeight(TSShape* shape, const TSXYZParser& parser)
{
    if (!shape || shape->ShapeType != shtRidge) return 0;
    TSXYZParser copy = parser;
    const bool read = RidgeParams(shape, copy);
    // Evaluating through the copy pointed the evaluator's coordinates at the
    // copy's storage; point them back at the caller's before the copy goes.
    const_cast<TSXYZParser&>(parser).BindCoordinates();
    return read ? Ridge(shape)->RidgeHeight : 0;
}

void RegisterRidgeShapes()
{
    TShapeRoutines ridge;
    ridge.Reader = RidgeParams;
    ridge.PointIn = PointInRidge;
    ridge.BoundsVertical = RidgeBoundsVertical;
    RegisterShapeRoutines(shtRidge, ridge);
}
