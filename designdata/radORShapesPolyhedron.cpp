// Regular polygon ("Polyhedron"): n edges, circumradius R, standing on the
// shape's left side with its leftmost vertex at (Left, Bottom + R). The point
// test and the vertical bounds take the edge of the upper chain above the
// query x and mirror it about a horizontal centre line for the lower boundary.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"
#include "platform/Text.h"

using namespace shapefamily;

namespace {

TSShapePolyhedron* Polyhedron(TSShape* shape) { return AttachedRecord<TSShapePolyhedron>(shape, kByLibrary); }

bool UsableEdgeCount(std::int32_t n) { return n >= 3 && n <= kMaxPolygonEdges; }

// Vertex k (1-based) of the clockwise walk from the leftmost vertex:
// centre + R (cos phi, sin phi) with phi = pi (1 - 2 (k - 1) / n). Computed
// directly rather than by summing edge vectors, so that vertices at quarter
// turns are exact and no rounding accumulates over many edges.
TSPoint2D Vertex(const TSShapePolyhedron& r, std::int32_t n, std::int64_t k)
{
    const double t = 1.0 - 2.0 * static_cast<double>(k - 1) / n;
    return {r.Left + r.Radius + r.Radius * CosPi(t), r.Bottom + r.Radius + r.Radius * SinPi(t)};
}

// The height yE of the first edge, in walk order, over X: an edge of the
// upper chain (vertices 1 .. K, K = n/2 + 1, whose x never decreases). The
// edges after it run back to the left and can hold X only where the upper
// chain already does. False when no edge lies over X.
bool EdgeHeightAt(const TSShapePolyhedron& r, std::int32_t n, double X, double& yE)
{
    const std::int64_t K = n / 2 + 1;
    // First k in 1 .. K-1 whose end vertex k+1 reaches X.
    std::int64_t lo = 1, hi = K;  // hi: none found
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (Vertex(r, n, mid + 1).x >= X)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo >= K) return false;
    const TSPoint2D a = Vertex(r, n, lo), b = Vertex(r, n, lo + 1);
    if (!(a.x <= X && X <= b.x)) return false;
    yE = LinearInterpolate(a.x, b.x, a.y, b.y, X);
    return true;
}

// The interval {yE, yM} at X, yM the mirror image of yE about VCenter.
bool IntervalAt(const TSShapePolyhedron& r, double X, double& y1, double& y2)
{
    if (!UsableEdgeCount(r.EdgeCount)) return false;
    if (X < r.Left || X > r.Left + 2 * r.Radius) return false;
    double yE = 0;
    if (!EdgeHeightAt(r, r.EdgeCount, X, yE)) return false;
    y1 = yE;
    y2 = 2 * r.VCenter - yE;
    return true;
}

}  // namespace

// The edge count is the item's value evaluated and truncated toward zero; an
// absent key or 0 gives 4. A count below 3 (no polygon) or above the largest
// accepted count is refused with a message once, here: the shape keeps its
// record, and its point test and bounds then find nothing inside.
bool PolyhedronParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapePolyhedron>(shape, kByLibrary, [&](TSShapePolyhedron& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.VCenter = ReadShapeParam(items, sapVCenter, parser);
        r.Radius = ReadShapeParam(items, sapRadius, parser);
        const double count = std::trunc(ReadShapeParam(items, sapEdgeCount, parser, 4));
        if (count == 0) {
            r.EdgeCount = 4;
        } else if (CheckShapeCount(count, 3, kMaxPolygonEdges, "The number of polygon edges")) {
            r.EdgeCount = static_cast<std::int32_t>(count);
        } else {
            r.EdgeCount = 0;  // refused
        }
        return true;
    });
}

bool PointInPolyhedron(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!PolyhedronParams(shape, parser)) return false;
    const TSShapePolyhedron& r = *Polyhedron(shape);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, true);
    double y1 = 0, y2 = 0;
    return IntervalAt(r, p.x, y1, y2) && Between(p.y, y1, y2);
}

void PolyhedronBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!PolyhedronParams(shape, parser)) return;
    const TSShapePolyhedron& r = *Polyhedron(shape);
    double y1 = 0, y2 = 0;
    if (!IntervalAt(r, FlipShapeX(shape, x), y1, y2)) return;
    AppendSorted(list, FlipShapeY(shape, y1), FlipShapeY(shape, y2), shape);
}

void RegisterPolyhedronShapes()
{
    TShapeRoutines polyhedron;
    polyhedron.Reader = PolyhedronParams;
    polyhedron.PointIn = PointInPolyhedron;
    polyhedron.BoundsVertical = PolyhedronBoundsVertical;
    RegisterShapeRoutines(shtPolyhedron, polyhedron);
}
