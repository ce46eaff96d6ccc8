/*
 * Geometry for a design editor: it projects 3D points and boxes onto a coordinate plane, tests,
 * intersects and transforms segments, boxes and polygons there, and maps the results to screen
 * pixels. Most plane work goes through Point3Dto2D first, runs on plain horizontal/vertical pairs,
 * and returns through Point2Dto3D when points are changed. Comparisons that allow for rounding
 * share the tolerance kEps, while the plain box tests are exact. Segments own their two end
 * points, and polygons and lists own their items through unique_ptr: adding takes ownership,
 * removing hands it back, and the getters of stored items lend raw pointers. Index errors are
 * reported as null or -1, not by exceptions.
 */
#include "designdata/CGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

// An absolute distance in model units nearly everywhere; PointOnLineTest also uses it as a
// fraction of the segment's length.
constexpr double kEps = SYC_MAX_POINT_ERROR;

TS2DPointRecord PlaneOf(const TCPoint& p, TEDomainPlain plane) { return Point3Dto2D(plane, p.Point); }

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Nearest integer with halves to even, clamped to the range of int.
int Pixel(double value)
{
    // The NaN test must come first: NaN fails both range comparisons below and would reach the
    // cast, which is undefined for it. The same holds for values outside int, hence the clamping
    // before the cast. Examples: 2.5 gives 2, 3.5 gives 4, 1e12 gives INT_MAX.
    if (std::isnan(value)) return 0;
    const double r = std::nearbyint(value);  // default rounding: halves to even
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(r);
}

// The offset of a value within [lo, hi] scaled to a span of pixels; the
// middle of the span when the range has no extent.
double ScaleInto(double value, double lo, double hi, double span)
{
    const double extent = hi - lo;
    // Written as a negated comparison so that a NaN extent also takes this branch. Values outside
    // [lo, hi] are not clamped: with lo 0, hi 10 and span 200, the value 12 gives 240.
    if (!(std::fabs(extent) > 0)) return span / 2;
    return span * (value - lo) / extent;
}

}  // namespace

// ---------------------------------------------------------------------------
// Planes and axes.

TS2DPointRecord Point3Dto2D(TEDomainPlain plane, const TSPointRecord& p)
{
    // The first letter of the plane is the horizontal coordinate and the second the vertical one,
    // so for dpYX the result's x holds the point's y. The code below relies on this order, and
    // Point2Dto3D must stay its exact inverse. The point (1, 2, 3) becomes (2, 1) on dpYX, (3, 2)
    // on dpZY and (3, 1) on dpZX.
    switch (plane) {
    case dpYX: return {p.y, p.x};
    case dpZY: return {p.z, p.y};
    case dpZX: return {p.z, p.x};
    default: return {0, 0};
    }
}

// The coordinate that the plane lacks comes back as 0, so a trip to 2D and back does not preserve
// it. A caller that needs the old value must write back only the plane's two coordinates, as
// StretchPoint does.
TSPointRecord Point2Dto3D(TEDomainPlain plane, const TS2DPointRecord& p)
{
    switch (plane) {
    case dpYX: return {p.y, p.x, 0};
    case dpZY: return {0, p.y, p.x};
    case dpZX: return {p.y, 0, p.x};
    default: return {0, 0, 0};
    }
}

TS2DSizeRecord Size3Dto2D(TEDomainPlain plane, const TS3DSizeRecord& s)
{
    // Projecting the two corners is enough because the projection only picks and reorders
    // coordinates: a minimum stays a minimum.
    const TS2DPointRecord lo = Point3Dto2D(plane, {s.MinX, s.MinY, s.MinZ});
    const TS2DPointRecord hi = Point3Dto2D(plane, {s.MaxX, s.MaxY, s.MaxZ});
    return {lo.x, lo.y, hi.x, hi.y};
}

// The result is flat: the axis outside the plane runs from 0 to 0.
TS3DSizeRecord Size2Dto3D(TEDomainPlain plane, const TS2DSizeRecord& s)
{
    const TSPointRecord lo = Point2Dto3D(plane, {s.MinX, s.MinY});
    const TSPointRecord hi = Point2Dto3D(plane, {s.MaxX, s.MaxY});
    return {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
}

TEDomainAxis HorizontalAxis(TEDomainPlain plane)
{
    switch (plane) {
    case dpYX: return daY;
    case dpZY:
    case dpZX: return daZ;
    default: return daNone;
    }
}

TEDomainAxis VerticalAxis(TEDomainPlain plane)
{
    switch (plane) {
    case dpYX:
    case dpZX: return daX;
    case dpZY: return daY;
    default: return daNone;
    }
}

// Every axis other than daY and daZ, daNone included, falls through to the X position.
TEDomainAxisPosition AxisMinPos(TEDomainAxis axis) { return axis == daY ? daYMin : axis == daZ ? daZMin : daXMin; }
TEDomainAxisPosition AxisMaxPos(TEDomainAxis axis) { return axis == daY ? daYMax : axis == daZ ? daZMax : daXMax; }

std::string AxisName(TEDomainAxis axis)
{
    switch (axis) {
    case daX: return "X";
    case daY: return "Y";
    case daZ: return "Z";
    default: return "";
    }
}

// ---------------------------------------------------------------------------
// Numbers and points.

bool InsideAB(double a, double b, double v) { return std::min(a, b) <= v && v <= std::max(a, b); }
// InsideAB with both ends moved outwards by kEps; as there, a and b may come in either order.
bool InsideAB2(double a, double b, double v) { return std::min(a, b) - kEps <= v && v <= std::max(a, b) + kEps; }

double GetStraightLineY(double x1, double x2, double y1, double y2, double x)
{
    // A vertical line has no single y, and the division below would be by zero. The 0 returned is
    // also a possible ordinary result, so callers that care must compare x1 and x2 themselves.
    // Otherwise x may lie outside x1..x2: the line is extended. With x 0..10, y 5..25 and x = 4
    // the result is 5 + 20 * 4 / 10 = 13.
    if (x1 == x2) return 0;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

TS2DPointRecord Point2D(double x, double y) { return {x, y}; }

double Point2DDist(const TS2DPointRecord& a, const TS2DPointRecord& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double SegmentLength(const TS2DPointRecord& a, const TS2DPointRecord& b)
{
    const double s = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    // NaN coordinates fail the comparison and yield 0, so callers that test for a zero length
    // treat such a segment as degenerate instead of passing NaN on.
    return s > 0 ? std::sqrt(s) : 0;
}

bool Point2DCmp(const TS2DPointRecord& a, const TS2DPointRecord& b)
{
    // Each coordinate is compared separately, so the tolerance area is a square and not a circle.
    // The relation is not transitive: a may match b and b match c while a and c differ.
    return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps;
}

bool Point2DCmp(const TCPoint& a, const TCPoint& b, TEDomainPlain plane)
{
    return Point2DCmp(PlaneOf(a, plane), PlaneOf(b, plane));
}

bool Size2DCmp(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    // Exact comparison, without the tolerance that Point2DCmp applies.
    return a.MinX == b.MinX && a.MinY == b.MinY && a.MaxX == b.MaxX && a.MaxY == b.MaxY;
}

bool Size3DCmp(const TS3DSizeRecord& a, const TS3DSizeRecord& b)
{
    return a.MinX == b.MinX && a.MinY == b.MinY && a.MinZ == b.MinZ && a.MaxX == b.MaxX && a.MaxY == b.MaxY &&
           a.MaxZ == b.MaxZ;
}

// The area from two sides and the angle between them, in radians.
double TriangleArea(double a, double b, double angle) { return a * b * std::sin(angle) / 2; }

double TriangleArea2(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C)
{
    // The area is signed: positive when the turn from AB to AC goes from the horizontal axis
    // towards the vertical one. PolygonOrder depends on that sign. A(0,0), B(10,0), C(10,10) gives
    // +50; swapping B and C gives -50.
    return Cross(B.x - A.x, B.y - A.y, C.x - A.x, C.y - A.y) / 2;
}

// ---------------------------------------------------------------------------
// Boxes and rectangles.

TS2DSizeRecord CombineSize2D(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    return {std::min(a.MinX, b.MinX), std::min(a.MinY, b.MinY), std::max(a.MaxX, b.MaxX), std::max(a.MaxY, b.MaxY)};
}

TS3DSizeRecord CombineSize3D(const TS3DSizeRecord& a, const TS3DSizeRecord& b)
{
    return {std::min(a.MinX, b.MinX), std::min(a.MinY, b.MinY), std::min(a.MinZ, b.MinZ),
            std::max(a.MaxX, b.MaxX), std::max(a.MaxY, b.MaxY), std::max(a.MaxZ, b.MaxZ)};
}

namespace {

TS2DSizeRecord RawIntersection(const TS2DSizeRecord& a, const TS2DSizeRecord& b, double widen)
{
    return {std::max(a.MinX, b.MinX) - widen, std::max(a.MinY, b.MinY) - widen, std::min(a.MaxX, b.MaxX) + widen,
            std::min(a.MaxY, b.MaxY) + widen};
}

}  // namespace

TS2DSizeRecord Size2DIntersection(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    const TS2DSizeRecord s = RawIntersection(a, b, 0);
    return Size2DIsValid(s) ? s : InitSize2D;
}

TS2DSizeRecord Size2DIntersection2(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    // Each side is widened by kEps, so boxes up to about 2 * kEps apart still meet, and the box
    // returned is larger than the exact overlap by kEps on every side.
    const TS2DSizeRecord s = RawIntersection(a, b, kEps);
    return Size2DIsValid(s) ? s : InitSize2D;
}

// Tested on the intersection itself: the all-zero box that marks "none" is
// also the true intersection of boxes that meet at the origin.
bool Size2DIntersectSize2D(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    return Size2DIsValid(RawIntersection(a, b, 0));
}

bool Size2DIntersectSize2D2(const TS2DSizeRecord& a, const TS2DSizeRecord& b)
{
    return Size2DIsValid(RawIntersection(a, b, kEps));
}

bool Size2DOverlapped(const TS2DSizeRecord& a, const TS2DSizeRecord& b) { return Size2DIntersectSize2D(a, b); }
// Equality counts as valid, so boxes that share only an edge or a corner do intersect.
bool Size2DIsValid(const TS2DSizeRecord& s) { return s.MinX <= s.MaxX && s.MinY <= s.MaxY; }

bool Size2DIsNull(const TS2DSizeRecord& s)
{
    return std::fabs(s.MinX) < 1e-12 && std::fabs(s.MinY) < 1e-12 && std::fabs(s.MaxX) < 1e-12 &&
           std::fabs(s.MaxY) < 1e-12;
}

void NullSize2D(TS2DSizeRecord& s) { s = InitSize2D; }

bool Point2DInside(const TS2DPointRecord& p, const TS2DSizeRecord& s)
{
    return s.MinX <= p.x && p.x <= s.MaxX && s.MinY <= p.y && p.y <= s.MaxY;
}

bool Size2DInsideRect(const TS2DSizeRecord& s, const TS2DSizeRecord& r)
{
    // Inclusive at the border: a box lies inside itself.
    return Point2DInside({s.MinX, s.MinY}, r) && Point2DInside({s.MaxX, s.MinY}, r) &&
           Point2DInside({s.MinX, s.MaxY}, r) && Point2DInside({s.MaxX, s.MaxY}, r);
}

namespace {

// The box around two points given in any order, so the segment tests below need no sorted ends.
TS2DSizeRecord Span(const TS2DPointRecord& A, const TS2DPointRecord& B, double widen = 0)
{
    return {std::min(A.x, B.x) - widen, std::min(A.y, B.y) - widen, std::max(A.x, B.x) + widen,
            std::max(A.y, B.y) + widen};
}

}  // namespace

bool IsOverlaped(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C, const TS2DPointRecord& D)
{
    return Size2DOverlapped(Span(A, B), Span(C, D));
}

bool IsOverlaped(const TCPoint& A, const TCPoint& B, const TCPoint& C, const TCPoint& D, TEDomainPlain plane)
{
    return IsOverlaped(PlaneOf(A, plane), PlaneOf(B, plane), PlaneOf(C, plane), PlaneOf(D, plane));
}

bool RectIntersection2D(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                        const TS2DPointRecord& D)
{
    // Both spans are widened, so boxes with a gap of up to about 2 * kEps pass. Only the bounding
    // boxes are compared: a true result does not mean that the segments cross.
    return Size2DIntersectSize2D(Span(A, B, kEps), Span(C, D, kEps));
}

TRect RectIntersection(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    // Only an inverted result is replaced by the zero rectangle; a shared edge stays as a
    // rectangle of zero width or height.
    if (r.Right < r.Left || r.Bottom < r.Top) r = TRect{};
    return r;
}

bool RectIntersectRect(const TRect& a, const TRect& b) { return !RectIsNull(RectIntersection(a, b)); }
bool RectIsValid(const TRect& r) { return r.Right >= r.Left && r.Bottom >= r.Top; }
bool RectIsNull(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }
void NullRect(TRect& r) { r = TRect{}; }

TS2DSizeRecord PolygonBounds2D(TEDomainPlain plane, const TCPolygon& polygon)
{
    if (polygon.GetCount() == 0) return InitSize2D;
    const TS2DPointRecord first = PlaneOf(*polygon.GetPoint(0), plane);
    // The box starts at the first point and not at InitSize2D, whose corners would otherwise be
    // drawn into the result.
    TS2DSizeRecord box{first.x, first.y, first.x, first.y};
    for (int i = 1; i < polygon.GetCount(); ++i) {
        const TS2DPointRecord p = PlaneOf(*polygon.GetPoint(i), plane);
        box = CombineSize2D(box, {p.x, p.y, p.x, p.y});
    }
    return box;
}

// ---------------------------------------------------------------------------
// Lines, segments and polygons.

double AngleBetweenLines(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                         const TS2DPointRecord& D)
{
    // Slopes need a horizontal extent, so a vertical line yields 0, as does a quotient that is not
    // finite. The 0 therefore does not prove that the lines are parallel. Otherwise the angle is
    // signed from AB to CD and lies between -pi/2 and pi/2: slopes 0 and 1 give atan(1) = pi/4.
    if (A.x == B.x || C.x == D.x) return 0;
    const double m1 = (B.y - A.y) / (B.x - A.x);
    const double m2 = (D.y - C.y) / (D.x - C.x);
    const double q = (m2 - m1) / (1 + m1 * m2);
    return std::isfinite(q) ? std::atan(q) : 0;
}

double CosineBetweenSegments(const TCPoint& P1, const TCPoint& P2, const TCPoint& P3, const TCPoint& P4,
                             TEDomainPlain plane)
{
    const TS2DPointRecord a = PlaneOf(P1, plane), b = PlaneOf(P2, plane);
    const TS2DPointRecord c = PlaneOf(P3, plane), d = PlaneOf(P4, plane);
    const double l1 = SegmentLength(a, b), l2 = SegmentLength(c, d);
    if (l1 == 0 || l2 == 0) return 0;
    const double cosine = ((b.x - a.x) * (d.x - c.x) + (b.y - a.y) * (d.y - c.y)) / (l1 * l2);
    // Rounding can push the quotient slightly past 1 for parallel segments, and acos of such a
    // value would be NaN.
    return std::clamp(cosine, -1.0, 1.0);
}

TS2DPointRecord SegmentNormal(double distance, double x1, double y1, double x2, double y2, bool atStart,
                              TEPolygonOrder order)
{
    const TS2DPointRecord base = atStart ? TS2DPointRecord{x1, y1} : TS2DPointRecord{x2, y2};
    const double dx = x2 - x1, dy = y2 - y1;
    const double L = SegmentLength({x1, y1}, {x2, y2});
    // Without a length there is no direction, so the chosen end itself is returned; the negated
    // form also catches NaN.
    if (!(L > 0)) return base;
    // The sign matches the orders that PolygonOrder reports, so a positive distance points out of
    // the polygon for either order. For (0,0) to (10,0) with distance 2 at the start, poClockWise
    // gives (0,-2) and the other order (0,2). A negative distance reverses the side.
    const double sign = order == poClockWise ? 1.0 : -1.0;
    return {base.x + sign * distance * dy / L, base.y - sign * distance * dx / L};
}

bool PointOnLineTest(double x1, double y1, double x2, double y2, double px, double py)
{
    const double L = SegmentLength({x1, y1}, {x2, y2});
    // Dividing by such a small length would be meaningless, so the segment is treated as the point
    // (x1, y1).
    if (L < kEps) return Point2DDist({x1, y1}, {px, py}) < kEps;
    // The numerator is twice the area of the triangle formed by both ends and the point; divided
    // by the base L it gives the distance from the infinite line. Whether the point lies between
    // the ends is settled below.
    const double distance = std::fabs((y1 - y2) * px + (x2 - x1) * py + (x1 - x2) * y1 + (y2 - y1) * x1) / L;
    if (!(distance < kEps)) return false;
    double r, d;
    // The position along the segment is measured on the axis with the larger extent, so d cannot
    // be close to zero here.
    if (std::fabs(y1 - y2) >= std::fabs(x2 - x1)) {
        r = py - y1;
        d = y2 - y1;
    } else {
        r = px - x1;
        d = x2 - x1;
    }
    const double t = r / d;
    if (t < -kEps || t > 1 + kEps) return false;
    // The test above allows kEps as a fraction of the segment, which on a segment 1000 long would
    // accept points up to 1000 * kEps before the start. This one limits the overshoot to kEps in
    // model units.
    if (t <= 0) return std::fabs(r) <= kEps;
    // Beyond the second end the same tolerance applies as before the first.
    if (t > 1) return std::fabs(r - d) <= kEps;
    return true;
}

TEIntersect2DResults IntersectABandCD(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                                      const TS2DPointRecord& D, TS2DPointRecord& point)
{
    const double lengthAB = SegmentLength(A, B), lengthCD = SegmentLength(C, D);
    // A segment shorter than the tolerance has no direction: it is a point,
    // which meets the other segment or not.
    if (lengthAB < kEps || lengthCD < kEps) {
        const bool abIsPoint = lengthAB < kEps;
        // When both segments are points, A is tested against C..D, and PointOnLineTest then falls
        // back to comparing two points.
        const TS2DPointRecord p = abIsPoint ? A : C;
        const TS2DPointRecord s0 = abIsPoint ? C : A, s1 = abIsPoint ? D : B;
        if (PointOnLineTest(s0.x, s0.y, s1.x, s1.y, p.x, p.y)) {
            point = p;
            return {irPoint};
        }
        point = B;
        return {};
    }

    const double den = (B.x - A.x) * (D.y - C.y) - (B.y - A.y) * (D.x - C.x);
    const double num = (D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x);
    // |den| = |AB| |CD| sin(angle): parallel when the directions part by
    // less than the tolerance over the longer segment. |num| = |CD| times the
    // distance of A from line CD.
    if (std::fabs(den) < kEps * std::min(lengthAB, lengthCD)) {
        // Parallel segments have no single crossing, so point just receives B; callers must read
        // the result set before using it.
        point = B;
        if (!(std::fabs(num) < kEps * lengthCD)) return {};
        // irSegment means only that both lie on one line. The flags tell which ends lie on the
        // other segment, and none are set when the two are apart. On a horizontal line with A=0,
        // B=10, C=5, D=15, irB and irC are set.
        TEIntersect2DResults result{irSegment};
        if (InsideAB2(C.x, D.x, A.x) && InsideAB2(C.y, D.y, A.y)) result.Include(irA);
        if (InsideAB2(C.x, D.x, B.x) && InsideAB2(C.y, D.y, B.y)) result.Include(irB);
        if (InsideAB2(A.x, B.x, C.x) && InsideAB2(A.y, B.y, C.y)) result.Include(irC);
        if (InsideAB2(A.x, B.x, D.x) && InsideAB2(A.y, B.y, D.y)) result.Include(irD);
        return result;
    }
    // t is the position of the crossing along AB and s along CD, each 0 at the first end and 1 at
    // the second. For A(0,0), B(10,0), C(5,-5), D(5,5): den = 100, num = 50, so t = s = 0.5 and
    // the point is (5,0).
    const double t = num / den;
    const double s = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / den;
    point = {A.x + t * (B.x - A.x), A.y + t * (B.y - A.y)};
    // The ends count as part of the segments, but exactly: no kEps is applied in this branch.
    if (t >= 0 && t <= 1 && s >= 0 && s <= 1) return {irPoint};
    // The infinite lines cross outside at least one segment, and point still holds that crossing.
    // Each flag names the end beyond which it lies: with C(15,-5) and D(15,5) in the example
    // above, t = 1.5 and irB is set.
    TEIntersect2DResults result{irOutside};
    if (t < 0) result.Include(irA);
    if (t > 1) result.Include(irB);
    if (s < 0) result.Include(irC);
    if (s > 1) result.Include(irD);
    return result;
}

bool PointInPolygon2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon)
{
    int n = polygon.GetCount();
    // A repeated closing point is dropped, because the loop itself joins the last point to the
    // first by starting j at n - 1. Open and closed point lists thus give the same answer.
    if (n > 0 && polygon.IsFirstLastPointsTheSame(plane)) --n;
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const TS2DPointRecord pi = PlaneOf(*polygon.GetPoint(i), plane);
        const TS2DPointRecord pj = PlaneOf(*polygon.GetPoint(j), plane);
        // A horizontal edge would divide by zero in the crossing formula. It decides the matter
        // only when the point lies on it, and is otherwise skipped.
        if (pi.y == pj.y) {
            if (y == pi.y && InsideAB(pi.x, pj.x, x)) return true;
            continue;
        }
        // Counts the edges crossed by a ray towards larger x; an odd count means inside. Each edge
        // includes its lower end and excludes its upper one, so a ray through a vertex between a
        // rising and a following rising edge is counted once, and through a peak not at all.
        if (((pi.y <= y && y < pj.y) || (pj.y <= y && y < pi.y)) &&
            pi.x + (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) > x)
            inside = !inside;
    }
    return inside;
}

bool InsidePolygon2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon)
{
    const int n = polygon.GetCount();
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const TS2DPointRecord a = PlaneOf(*polygon.GetPoint(i), plane);
        const TS2DPointRecord b = PlaneOf(*polygon.GetPoint((i + 1) % n), plane);
        // The angle under which the edge is seen from the point. The difference of two atan2
        // values can jump by a full turn, so it is brought back to -pi..pi. Over the whole polygon
        // the sum is about 2 * pi in size for an enclosed point and about 0 outside, and the final
        // test at pi separates the two.
        double d = std::atan2(b.y - y, b.x - x) - std::atan2(a.y - y, a.x - x);
        while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
        while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
        sum += d;
    }
    return std::fabs(sum) >= std::numbers::pi;
}

bool PointOnPolygonBound2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon)
{
    // Only edges between consecutive stored points are tested, so the closing edge counts only if
    // the polygon repeats its first point at the end.
    for (int i = 0; i + 1 < polygon.GetCount(); ++i) {
        const TS2DPointRecord a = PlaneOf(*polygon.GetPoint(i), plane);
        const TS2DPointRecord b = PlaneOf(*polygon.GetPoint(i + 1), plane);
        if (PointOnLineTest(a.x, a.y, b.x, b.y, x, y)) return true;
    }
    return false;
}

TEPolygonOrder PolygonOrder(const TCPolygon& polygon, TEDomainPlain plane)
{
    const int n = polygon.GetCount();
    if (n < 3) return poNone;
    const TS2DPointRecord p0 = PlaneOf(*polygon.GetPoint(0), plane);
    double sum = 0;
    // Adds the signed triangles of a fan around the first point. Triangles outside a concave
    // outline cancel by their sign, so the polygon need not be convex. A total of exactly 0 is
    // reported as poCounterClockWise.
    for (int i = 1; i <= n - 2; ++i)
        sum += TriangleArea2(p0, PlaneOf(*polygon.GetPoint(i), plane), PlaneOf(*polygon.GetPoint(i + 1), plane));
    return sum > 0 ? poClockWise : poCounterClockWise;
}

TS2DPointRecord Flip2DPoint(bool flipHorizontal, bool flipVertical, const TS2DPointRecord& p, double axisX,
                            double axisY)
{
    // Mirrors about the line at axisX or axisY: with axisX = 5, x = 3 becomes 7. Both flips
    // together equal a half turn about (axisX, axisY).
    return {flipHorizontal ? 2 * axisX - p.x : p.x, flipVertical ? 2 * axisY - p.y : p.y};
}

TS2DPointRecord Rotate2DPoint(const TS2DPointRecord& p, double centerX, double centerY, double angle)
{
    // The angle is in radians and turns the horizontal axis towards the vertical one: (1,0) about
    // the origin by pi/2 becomes (0,1).
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = p.x - centerX, dy = p.y - centerY;
    return {centerX + c * dx - s * dy, centerY + s * dx + c * dy};
}

void RotatePolygon(TEDomainPlain plane, double centerH, double centerV, double angle, TCPolygon& polygon)
{
    for (int i = 0; i < polygon.GetCount(); ++i) {
        TCPoint& p = *polygon.GetPoint(i);
        p.Point = Point2Dto3D(plane, Rotate2DPoint(PlaneOf(p, plane), centerH, centerV, angle));
    }
}

std::unique_ptr<TCSegmentList> PolygonToSegmentList(const TCPolygon& polygon)
{
    auto list = std::make_unique<TCSegmentList>();
    // GetSegment builds a new segment each time, so the list owns its segments independently of
    // the polygon's storage.
    for (int i = 0; i < polygon.GetSegmentCount(); ++i) list->AddSegment(polygon.GetSegment(i));
    return list;
}

std::unique_ptr<TCPolygon> SegmentListToPolygon(const TCSegmentList& segments)
{
    auto polygon = std::make_unique<TCPolygon>();
    // Takes the start of each segment and the end of the last, so n segments give n + 1 points.
    // The inner ends are dropped, which presumes that each segment starts where the previous one
    // ends.
    for (int i = 0; i < segments.GetCount(); ++i)
        polygon->AddPoint(std::make_unique<TCPoint>(*segments.GetSegment(i)->Start));
    if (segments.GetCount() > 0)
        polygon->AddPoint(std::make_unique<TCPoint>(*segments.GetSegment(segments.GetCount() - 1)->End));
    return polygon;
}

TPixel RealToScreen(const TS2DPointRecord& p, const TS2DSizeRecord& box, const TRect& rect)
{
    // Converted to double before subtracting, so extreme rectangle edges cannot overflow int.
    const double width = static_cast<double>(rect.Right) - rect.Left;
    const double height = static_cast<double>(rect.Bottom) - rect.Top;
    // The vertical offset is subtracted from Bottom because screen rows grow downwards. With a box
    // of 0..10 both ways and a rectangle 200 wide and 100 high at (0,0), the point (2.5, 2.5)
    // lands on pixel (50, 75).
    return {Pixel(rect.Left + std::nearbyint(ScaleInto(p.x, box.MinX, box.MaxX, width))),
            Pixel(rect.Bottom - std::nearbyint(ScaleInto(p.y, box.MinY, box.MaxY, height)))};
}

TPixel XYtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect)
{
    // Here x is horizontal and y vertical, whereas Point3Dto2D swaps them for dpYX. The ZY and ZX
    // variants below do agree with their planes.
    return RealToScreen({point.Point.x, point.Point.y}, {box.MinX, box.MinY, box.MaxX, box.MaxY}, rect);
}

TPixel ZYtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect)
{
    return RealToScreen({point.Point.z, point.Point.y}, {box.MinZ, box.MinY, box.MaxZ, box.MaxY}, rect);
}

TPixel ZXtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect)
{
    return RealToScreen({point.Point.z, point.Point.x}, {box.MinZ, box.MinX, box.MaxZ, box.MaxX}, rect);
}

// ---------------------------------------------------------------------------
// Classes.

void TCPoint::Copy(const TCPoint* other)
{
    // A null source leaves the point unchanged. The whole record is copied, flags included, unlike
    // TCPolygon::SetPoint.
    if (other) *this = *other;
}

// Both constructors create Start and End, and the methods dereference them without a check, so
// neither may be left null.
TCSegment::TCSegment() : Start(std::make_unique<TCPoint>()), End(std::make_unique<TCPoint>()) {}

TCSegment::TCSegment(const TCSegment& other)
    : Start(std::make_unique<TCPoint>(*other.Start)), End(std::make_unique<TCPoint>(*other.End))
{
}

double TCSegment::GetLength() const
{
    const double dx = End->Point.x - Start->Point.x, dy = End->Point.y - Start->Point.y;
    const double dz = End->Point.z - Start->Point.z;
    const double s = dx * dx + dy * dy + dz * dz;
    return s > 0 ? std::sqrt(s) : 0;
}

namespace {

// h' = hmin + fh (h - hmin), v' = vmax - fv (vmax - v) on the plane.
void StretchPoint(TCPoint& p, TEDomainPlain plane, double factorH, double factorV, double hMin, double vMax)
{
    const TS2DPointRecord q = PlaneOf(p, plane);
    // Point2Dto3D puts 0 in the third coordinate, so the result is not assigned as a whole.
    const TSPointRecord stretched = Point2Dto3D(plane, {hMin + factorH * (q.x - hMin), vMax - factorV * (vMax - q.y)});
    // Only the plane's two coordinates change.
    switch (plane) {
    case dpYX: p.Point.x = stretched.x, p.Point.y = stretched.y; break;
    case dpZY: p.Point.y = stretched.y, p.Point.z = stretched.z; break;
    case dpZX: p.Point.x = stretched.x, p.Point.z = stretched.z; break;
    default: break;
    }
}

}  // namespace

void TCSegment::Stretch(TEDomainPlain plane, double factorH, double factorV, TEStretchBase)
{
    const TS2DPointRecord a = PlaneOf(*Start, plane), b = PlaneOf(*End, plane);
    // The anchors are taken before either end moves, since stretching Start would otherwise shift
    // the reference for End. The lowest horizontal and highest vertical values stay fixed: for
    // (2,1) to (6,5) with factors 2 and 0.5, the ends become (2,3) and (10,5).
    const double hMin = std::min(a.x, b.x), vMax = std::max(a.y, b.y);
    StretchPoint(*Start, plane, factorH, factorV, hMin, vMax);
    StretchPoint(*End, plane, factorH, factorV, hMin, vMax);
}

int TCSegmentList::AddSegment(std::unique_ptr<TCSegment> segment)
{
    if (!segment) return -1;
    items_.push_back(std::move(segment));
    return GetCount() - 1;
}

std::unique_ptr<TCSegment> TCSegmentList::DeleteSegment(int index)
{
    if (index < 0 || index >= GetCount()) return nullptr;
    // The pointer is moved out before the erase, which would otherwise destroy the segment. Later
    // segments move down one index, but their addresses stay the same.
    auto segment = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return segment;
}

TCSegment* TCSegmentList::GetSegment(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TCPolygon::Copy(const TCPolygon& other)
{
    // Copying onto itself must stop here, because Clear would discard the points still to be
    // copied.
    if (&other == this) return;
    Clear();
    for (const auto& p : other.points_) points_.push_back(std::make_unique<TCPoint>(*p));
    Closed = other.Closed;
    Visible = other.Visible;
    Selected = other.Selected;
    Tag = other.Tag;
    Modified = other.Modified;
}

int TCPolygon::AddPoint(std::unique_ptr<TCPoint> point)
{
    if (!point) return -1;
    points_.push_back(std::move(point));
    return GetCount() - 1;
}

int TCPolygon::InsertPoint(int index, std::unique_ptr<TCPoint> point)
{
    if (!point) return -1;
    // An index outside the list, one equal to the count included, appends, so the returned index
    // can differ from the one passed.
    if (index < 0 || index >= GetCount()) return AddPoint(std::move(point));
    points_.insert(points_.begin() + index, std::move(point));
    return index;
}

void TCPolygon::InsertPolygon(int index, const TCPolygon& other)
{
    // The copies are made first because other may be this same polygon, and inserting while
    // iterating over its points would invalidate the loop. The new points go after index, in
    // order: index 1 in p0, p1, p2 with q0, q1 gives p0, p1, q0, q1, p2.
    std::vector<std::unique_ptr<TCPoint>> copies;
    for (const auto& p : other.points_) copies.push_back(std::make_unique<TCPoint>(*p));
    int at = index + 1;
    for (auto& copy : copies) InsertPoint(at++, std::move(copy));
}

std::unique_ptr<TCPoint> TCPolygon::RemovePoint(int index)
{
    if (index < 0 || index >= GetCount()) return nullptr;
    auto point = std::move(points_[static_cast<std::size_t>(index)]);
    points_.erase(points_.begin() + index);
    return point;
}

TCPoint* TCPolygon::GetPoint(int index) const
{
    return index >= 0 && index < GetCount() ? points_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TCPolygon::SetPoint(int index, const TCPoint& point)
{
    // Only the coordinates are replaced; the stored point keeps its address and its flags such as
    // Marked and Intersection.
    if (TCPoint* p = GetPoint(index)) p->Point = point.Point;
}

// Searches by address, not by coordinates: an equal copy of a stored point is not found.
int TCPolygon::IndexOfPoint(const TCPoint* point) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (points_[static_cast<std::size_t>(i)].get() == point) return i;
    return -1;
}

// The caller owns the returned segment.
std::unique_ptr<TCSegment> TCPolygon::GetSegment(int index) const
{
    if (index < 0 || index >= GetSegmentCount()) return nullptr;
    auto segment = std::make_unique<TCSegment>();
    segment->SetTheStart(*GetPoint(index));
    segment->SetTheEnd(*GetPoint(index + 1));
    return segment;
}

void TCPolygon::MarkPoints(bool marked)
{
    for (auto& p : points_) p->Marked = marked;
}

int TCPolygon::GetMarkedPointCount() const
{
    return static_cast<int>(std::count_if(points_.begin(), points_.end(), [](const auto& p) { return p->Marked; }));
}

void TCPolygon::SetIntersectionPoint(int index, bool value)
{
    if (TCPoint* p = GetPoint(index)) p->Intersection = value;
}

int TCPolygon::GetIntersectionPointCount() const
{
    return static_cast<int>(
        std::count_if(points_.begin(), points_.end(), [](const auto& p) { return p->Intersection; }));
}

TCPoint* TCPolygon::GetIntersectionPoint(int k) const
{
    // k counts from 0 over the flagged points only: the short-circuit leaves it unchanged at
    // unflagged ones. A negative k never meets 0 and ends in null.
    for (const auto& p : points_)
        if (p->Intersection && k-- == 0) return p.get();
    return nullptr;
}

bool TCPolygon::IsFirstLastPointsTheSame(TEDomainPlain plane) const
{
    if (points_.empty()) return false;
    // A polygon of one point compares that point with itself and so reports true.
    return Point2DCmp(*points_.front(), *points_.back(), plane);
}

void TCPolygon::Move(double dx, double dy, double dz)
{
    for (auto& p : points_) {
        p->Point.x += dx;
        p->Point.y += dy;
        p->Point.z += dz;
    }
}

TS3DSizeRecord TCPolygon::Bounds3D() const
{
    if (points_.empty()) return InitSize3D;
    const TSPointRecord& f = points_.front()->Point;
    // Starts from a real point, so InitSize3D serves only as the answer for an empty polygon.
    TS3DSizeRecord box{f.x, f.y, f.z, f.x, f.y, f.z};
    for (const auto& p : points_) {
        const TSPointRecord& q = p->Point;
        box = CombineSize3D(box, {q.x, q.y, q.z, q.x, q.y, q.z});
    }
    return box;
}

bool TCPolygon::MakeArrayOfPoints(TArrayOfPoints& points, int& count, TEDomainPlain plane, const TRect& rect,
                                  const TS2DSizeRecord& box, TPixel offset) const
{
    // On failure, points and count keep their previous contents, so the caller must check the
    // result before drawing.
    if (points_.empty()) return false;
    points.clear();
    for (const auto& p : points_) {
        const TPixel pixel = RealToScreen(PlaneOf(*p, plane), box, rect);
        points.push_back({pixel.X + offset.X, pixel.Y + offset.Y});
    }
    count = GetCount();
    return true;
}

void TCPolygon::Stretch(TEDomainPlain plane, double factorH, double factorV, TEStretchBase)
{
    if (points_.empty()) return;
    // The box is computed once, before the loop: all points must be stretched about the same
    // edges, while the polygon's bounds change with each moved point.
    const TS2DSizeRecord box = PolygonBounds2D(plane, *this);
    for (auto& p : points_) StretchPoint(*p, plane, factorH, factorV, box.MinX, box.MaxY);
}

void TCPolygonList::Copy(const TCPolygonList& other)
{
    if (&other == this) return;
    Clear();
    for (const auto& polygon : other.items_) {
        // Each polygon is copied deeply, so the two lists share no points afterwards.
        auto copy = std::make_unique<TCPolygon>();
        copy->Copy(*polygon);
        items_.push_back(std::move(copy));
    }
}

int TCPolygonList::AddPolygon(std::unique_ptr<TCPolygon> polygon)
{
    if (!polygon) return -1;
    items_.push_back(std::move(polygon));
    return GetCount() - 1;
}

int TCPolygonList::InsertPolygon(int index, std::unique_ptr<TCPolygon> polygon)
{
    if (!polygon) return -1;
    // Appends for an index outside the list, as TCPolygon::InsertPoint does.
    if (index < 0 || index >= GetCount()) return AddPolygon(std::move(polygon));
    items_.insert(items_.begin() + index, std::move(polygon));
    return index;
}

std::unique_ptr<TCPolygon> TCPolygonList::RemovePolygon(int index)
{
    if (index < 0 || index >= GetCount()) return nullptr;
    auto polygon = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return polygon;
}

TCPolygon* TCPolygonList::GetPolygon(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

TS3DSizeRecord TCPolygonList::Bounds3D() const
{
    TS3DSizeRecord box = InitSize3D;
    // The first polygon's box replaces the initial one instead of being combined with it, so that
    // InitSize3D does not enlarge the result.
    for (std::size_t i = 0; i < items_.size(); ++i)
        box = i == 0 ? items_[i]->Bounds3D() : CombineSize3D(box, items_[i]->Bounds3D());
    return box;
}
