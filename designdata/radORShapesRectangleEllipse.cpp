// Rectangle and ellipse shapes.
#include <algorithm>

#include "designdata/radORShapeFamilies.h"
#include "designdata/radORShapesFamilySupport.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

// Tests points against rectangles and ellipses, and finds the stretch of a vertical or horizontal
// line that lies inside them. Every test or bounds routine first has its parameter reader evaluate
// the shape's expressions into a record attached to the shape, then fetches that record and works
// in unflipped coordinates: the query is flipped on the way in and the resulting ends on the way
// out. A failed read means "not inside" for a point test and no entry in the list for a bounds
// routine. The last function registers the routines by shape type.
constexpr auto kByLibrary = TEEvaluatedBy::ShapeLibrary;

// Call this only after RectangleParams has returned true for the same shape, because callers
// dereference the result unchecked.
TSShapeRectangle* Rectangle(TSShape* shape) { return AttachedRecord<TSShapeRectangle>(shape, kByLibrary); }
TSShapeEllipse* Ellipse(TSShape* shape) { return AttachedRecord<TSShapeEllipse>(shape, kByLibrary); }

// Appends [e1, e2] mirrored by the shape's vertical flip, smaller end first.
void AppendFlippedY(TShapeBoundsList& list, TSShape* shape, double e1, double e2)
{
    const double y1 = FlipShapeY(shape, e1);
    const double y2 = FlipShapeY(shape, e2);
    // A flip can reverse the two ends, and so can a negative height: Bottom 3 with Height -2
    // arrives as 3 and 1, and without a flip is appended as 1 to 3.
    AppendShapeBounds(list, std::min(y1, y2), std::max(y1, y2), shape);
}

// The same with the horizontal flip.
void AppendFlippedX(TShapeBoundsList& list, TSShape* shape, double e1, double e2)
{
    const double x1 = FlipShapeX(shape, e1);
    const double x2 = FlipShapeX(shape, e2);
    AppendShapeBounds(list, std::min(x1, x2), std::max(x1, x2), shape);
}

}  // namespace

bool RectangleParams(TSShape* shape, TSXYZParser& parser)
{
    // The four box values are rounded but the angle is not. PointInRectangle and
    // RectangleBoundsVertical round their query the same way, so a point on an edge compares
    // consistently with the stored edge.
    return AcquireShapeRecord<TSShapeRectangle>(shape, kByLibrary, [&](TSShapeRectangle& r) {
        r.Left = RoundShapeValue(EvaluateShapeText(parser, shape->LeftExpr));
        r.Bottom = RoundShapeValue(EvaluateShapeText(parser, shape->BottomExpr));
        r.Width = RoundShapeValue(EvaluateShapeText(parser, shape->WidthExpr));
        r.Height = RoundShapeValue(EvaluateShapeText(parser, shape->HeightExpr));
        r.Rotation = EvaluateShapeText(parser, shape->RotationExpr);
        return true;
    });
}

bool EllipseParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeEllipse>(shape, kByLibrary, [&](TSShapeEllipse& e) {
        shapefamily::FillEllipseParams(e, *shape, parser);
        return true;
    });
}

bool PointInRectangle(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!RectangleParams(shape, parser)) return false;
    const TSShapeRectangle& r = *Rectangle(shape);
    x = FlipShapeX(shape, RoundShapeValue(x));
    y = FlipShapeY(shape, RoundShapeValue(y));
    // Turning the query by the negative angle replaces turning the rectangle, so the test below
    // needs only an upright box. The edges count as inside.
    const TSPoint2D p = RotatePointDeg(x, y, shape->RotationCenterX, shape->RotationCenterY, -r.Rotation);
    const double top = r.Bottom + r.Height;
    // Ordering Bottom and top lets a negative Height work. Width gets no such treatment, so a
    // negative one contains no point.
    return r.Left <= p.x && p.x <= r.Left + r.Width && std::min(r.Bottom, top) <= p.y && p.y <= std::max(r.Bottom, top);
}

bool PointInEllipse(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!EllipseParams(shape, parser)) return false;
    const TSShapeEllipse& e = *Ellipse(shape);
    const TSPoint2D p = shapefamily::UnplaceQuery(*shape, x, y, e.Rotation, true);
    return shapefamily::InsideEllipse(p.x - e.HCenter, e.HRadius, p.y - e.VCenter, e.VRadius);
}

void RectangleBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!RectangleParams(shape, parser)) return;
    const TSShapeRectangle& r = *Rectangle(shape);
    // The rotation is not applied (CanUseVerticalBounds accepts rotation 0
    // only); the flips are, as in the point test.
    x = FlipShapeX(shape, RoundShapeValue(x));
    if (r.Left <= x && x <= r.Left + r.Width) AppendFlippedY(list, shape, r.Bottom, r.Bottom + r.Height);
}

void EllipseBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!EllipseParams(shape, parser)) return;
    const TSShapeEllipse& e = *Ellipse(shape);
    x = FlipShapeX(shape, x);
    // A negative HRadius makes this range empty, so nothing is appended.
    if (x < e.HCenter - e.HRadius || x > e.HCenter + e.HRadius) return;
    const double u = SafeDivide(x - e.HCenter, e.HRadius, 0);
    // Half the chord at x follows from the ellipse equation. With HCenter 0, HRadius 5, VRadius 2
    // and x = 3, u is 0.6 and dy is 2 * 0.8 = 1.6. A zero HRadius gives a single point at VCenter.
    const double dy = e.HRadius == 0 ? 0 : e.VRadius * SafeSqrt(1 - u * u);
    AppendFlippedY(list, shape, e.VCenter - dy, e.VCenter + dy);
}

void RectangleBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!RectangleParams(shape, parser)) return;
    const TSShapeRectangle& r = *Rectangle(shape);
    const double a = r.Rotation;
    y = FlipShapeY(shape, y);
    // The angle is compared exactly, so 360 or 270 ends in the message branch and appends nothing.
    if (a == 0 || a == 180 || a == -180) {
        if (r.Bottom <= y && y <= r.Bottom + r.Height) AppendFlippedX(list, shape, r.Left, r.Left + r.Width);
    } else if (a == 90 || a == -90) {
        // Turned a quarter about its rotation centre, taken as its middle.
        const double cx = shape->RotationCenterX;
        const double cy = shape->RotationCenterY;
        // Width and Height swap roles after a quarter turn. With centre (10, 5), Width 8 and
        // Height 2, the rectangle covers y from 1 to 9 and x from 9 to 11.
        if (cy - r.Width / 2 <= y && y <= cy + r.Width / 2)
            AppendFlippedX(list, shape, cx - r.Height / 2, cx + r.Height / 2);
    } else {
        plat::ShowMessage("The rotation angle   =" + plat::Format("%.15g", a) + "is not allowed");
    }
}

void RegisterRectangleEllipseShapes()
{
    TShapeRoutines rectangle;
    rectangle.PointIn = PointInRectangle;
    rectangle.BoundsVertical = RectangleBoundsVertical;
    rectangle.BoundsHorizontal = RectangleBoundsHorizontal;
    RegisterShapeRoutines(shtRectangle, rectangle);

    // The ellipse sets no horizontal routine, so that slot keeps its default.
    TShapeRoutines ellipse;
    ellipse.Reader = EllipseParams;
    ellipse.PointIn = PointInEllipse;
    ellipse.BoundsVertical = EllipseBoundsVertical;
    RegisterShapeRoutines(shtEllipse, ellipse);
}
