// 2D geometry primitives: plane mapping, boxes, segment intersection,
// point-in-polygon tests, orientation, screen mapping and the point,
// segment and polygon containers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "designdata/CGeometry.h"

namespace {

// A polygon in plane dpZY (horizontal z, vertical y) through the points.
std::unique_ptr<TCPolygon> PolygonZY(const std::vector<TS2DPointRecord>& points)
{
    // The first coordinate of each pair becomes z and the second y. Points are stored as given,
    // without a closing one, and the polygon takes ownership of them.
    auto polygon = std::make_unique<TCPolygon>();
    for (const auto& p : points) polygon->AddPoint(std::make_unique<TCPoint>(Point2Dto3D(dpZY, p)));
    return polygon;
}

const std::vector<TS2DPointRecord> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(Geometry, PlaneMappingRoundTrips)
{
    // Three different coordinates make a mixed-up axis visible, for example dpZY must give (3, 2).
    const TSPointRecord p{1, 2, 3};
    struct Case {
        TEDomainPlain plane;
        TS2DPointRecord expected;
    };
    for (const Case& c :
         {Case{dpYX, {2, 1}}, Case{dpZY, {3, 2}}, Case{dpZX, {3, 1}}, Case{dpNone, {0, 0}}, Case{dpXYZ, {0, 0}}}) {
        const TS2DPointRecord q = Point3Dto2D(c.plane, p);
        EXPECT_EQ(q.x, c.expected.x) << int(c.plane);
        EXPECT_EQ(q.y, c.expected.y) << int(c.plane);
        // The round trip is compared in the plane, because the coordinate outside it is lost on
        // the way to 2D.
        const TS2DPointRecord back = Point3Dto2D(c.plane, Point2Dto3D(c.plane, q));
        EXPECT_EQ(back.x, q.x);
        EXPECT_EQ(back.y, q.y);
    }
    EXPECT_EQ(HorizontalAxis(dpZX), daZ);
    EXPECT_EQ(VerticalAxis(dpZY), daY);
    EXPECT_EQ(AxisMinPos(daNone), daXMin);
    EXPECT_EQ(AxisMaxPos(daZ), daZMax);
    EXPECT_EQ(AxisName(daNone), "");
}

// point is checked in every row, also where the lines have no single crossing: the function then
// returns B, for example (1, 0) for the parallel row. With irOutside, irB and irD name the ends
// beyond which the crossing lies; with irSegment, irB and irC name the ends that lie on the other
// segment.
struct IntersectCase {
    const char* name;
    TS2DPointRecord A, B, C, D;
    TEIntersect2DResults expected;
    TS2DPointRecord point;
};

TEST(Geometry, SegmentIntersection)
{
    const std::vector<IntersectCase> cases = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, {irPoint}, {1, 1}},
        {"parallel", {0, 0}, {1, 0}, {2, 1}, {3, 1}, {}, {1, 0}},
        {"beyond both", {0, 0}, {1, 1}, {3, 0}, {3, 1}, {irOutside, irB, irD}, {3, 3}},
        {"one line, overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, {irSegment, irB, irC}, {2, 0}},
        {"one line, apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, {irSegment}, {1, 0}},
        // Short segments at a clear angle are not parallel, however small
        // their cross product (0.01 x 0.01 x sin 90 = 1e-4 < 0.001).
        {"short perpendicular", {0, 0}, {0.01, 0}, {0.005, -0.005}, {0.005, 0.005}, {irPoint}, {0.005, 0}},
        // Long segments that part by 10 um over 1000 um are not parallel.
        {"long, slightly tilted", {0, 0}, {1000, 0}, {0, 1}, {1000, -9}, {irPoint}, {100, 0}},
        // Lines 1 um apart that part by 0.5 nm over 1000 um are parallel.
        {"long, parallel within tolerance", {0, 0}, {1000, 0}, {0, 1}, {1000, 1.0005}, {}, {1000, 0}},
        // A point-like segment lying on the other one meets it there.
        {"degenerate on segment", {0.5, 0}, {0.5, 0}, {0, 0}, {1, 0}, {irPoint}, {0.5, 0}},
        {"degenerate off segment", {0.5, 1}, {0.5, 1}, {0, 0}, {1, 0}, {}, {0.5, 1}},
    };
    for (const IntersectCase& c : cases) {
        // The preset is no expected result, so a branch that forgets to write point is noticed.
        TS2DPointRecord point{-99, -99};
        EXPECT_EQ(IntersectABandCD(c.A, c.B, c.C, c.D, point), c.expected) << c.name;
        EXPECT_NEAR(point.x, c.point.x, 1e-9) << c.name;
        EXPECT_NEAR(point.y, c.point.y, 1e-9) << c.name;
    }
}

TEST(Geometry, PointOnLine)
{
    EXPECT_TRUE(PointOnLineTest(0, 0, 10, 0, 5, 0.0005));
    EXPECT_FALSE(PointOnLineTest(0, 0, 10, 0, 5, 0.002));
    EXPECT_TRUE(PointOnLineTest(0, 0, 10, 0, -0.0005, 0));
    EXPECT_FALSE(PointOnLineTest(0, 0, 10, 0, -0.01, 0));
    EXPECT_TRUE(PointOnLineTest(0, 0, 10, 0, 10.0005, 0));  // as tolerant beyond the end as before the start
    EXPECT_FALSE(PointOnLineTest(0, 0, 10, 0, 10.01, 0));
    EXPECT_TRUE(PointOnLineTest(0, 0, 0, 10, 0, 3));
    // Such a segment has no direction to project on, so closeness to the point itself must decide.
    EXPECT_TRUE(PointOnLineTest(1, 1, 1, 1, 1.0005, 1));  // a point-like segment
}

TEST(Geometry, PointInPolygonTests)
{
    // A repeated first point adds an edge of length zero, which must not change the answers
    // compared with the open ring.
    for (bool closed : {false, true}) {
        auto points = kSquare;
        if (closed) points.push_back(points.front());
        const auto square = PolygonZY(points);
        EXPECT_TRUE(PointInPolygon2D(dpZY, 0.5, 0.5, *square));
        EXPECT_FALSE(PointInPolygon2D(dpZY, 1.5, 0.5, *square));
        EXPECT_TRUE(PointInPolygon2D(dpZY, 0.5, 0, *square));  // on a horizontal edge
        EXPECT_TRUE(square->PointInside2D(dpZY, 0.5, 0.5));
        EXPECT_FALSE(square->PointInside2D(dpZY, 1.5, 0.5));
    }
    const auto square = PolygonZY(kSquare);
    // This point lies on the stored edge from (1, 0) to (1, 1), whereas (0, 0.5) lies between the
    // last point and the first.
    EXPECT_TRUE(square->PointOnBound2D(dpZY, 1, 0.5));
    EXPECT_FALSE(square->PointOnBound2D(dpZY, 0, 0.5));  // the closing edge is not tested
    EXPECT_FALSE(PolygonZY({})->PointInside2D(dpZY, 0, 0));
}

TEST(Geometry, OrientationAnglesAndTransforms)
{
    // This fixes which direction the code calls clockwise: (0,0), (1,0), (1,1), (0,1) in
    // horizontal and vertical coordinates. The next polygon runs the other way round.
    EXPECT_EQ(PolygonOrder(*PolygonZY(kSquare), dpZY), poClockWise);
    EXPECT_EQ(PolygonOrder(*PolygonZY({{0, 1}, {1, 1}, {1, 0}, {0, 0}}), dpZY), poCounterClockWise);
    EXPECT_EQ(PolygonOrder(*PolygonZY({{0, 0}, {1, 0}}), dpZY), poNone);

    EXPECT_NEAR(AngleBetweenLines({0, 0}, {1, 0}, {0, 0}, {1, 1}), std::numbers::pi / 4, 1e-15);
    // A result of 0 does not prove that lines are parallel: here they stand at 45 degrees with the
    // first one vertical, and in the next check at 90 degrees.
    EXPECT_EQ(AngleBetweenLines({0, 0}, {0, 1}, {0, 0}, {1, 1}), 0);
    EXPECT_EQ(AngleBetweenLines({0, 0}, {1, 1}, {0, 0}, {1, -1}), 0);  // perpendicular

    const TCPoint o, x1(1, 0, 0), y1(0, 1, 0);
    EXPECT_NEAR(CosineBetweenSegments(o, x1, o, y1, dpYX), 0, 1e-15);
    EXPECT_NEAR(CosineBetweenSegments(o, x1, x1, o, dpYX), -1, 1e-15);
    // A segment without length has no direction and gives 0, the same value as a right angle, so
    // callers have to tell the two apart themselves.
    EXPECT_EQ(CosineBetweenSegments(o, o, o, y1, dpYX), 0);

    // The result is a point at distance 2 from the segment, not a bare vector. The flag selects
    // the start (true) or the end (false) as its foot, so the second call gives (1, 0) + (0, 2) =
    // (1, 2). For the clockwise order the normal of this bottom edge of kSquare points away from
    // the square.
    const TS2DPointRecord n = SegmentNormal(2, 0, 0, 1, 0, true, poClockWise);
    EXPECT_NEAR(n.x, 0, 1e-15);
    EXPECT_NEAR(n.y, -2, 1e-15);
    const TS2DPointRecord m = SegmentNormal(2, 0, 0, 1, 0, false, poCounterClockWise);
    EXPECT_NEAR(m.x, 1, 1e-15);
    EXPECT_NEAR(m.y, 2, 1e-15);
    const TS2DPointRecord same = SegmentNormal(2, 3, 4, 3, 4, true, poClockWise);
    EXPECT_EQ(same.x, 3);
    EXPECT_EQ(same.y, 4);

    // The offset from the centre (1, 1) is (1, 0); a positive quarter turn makes it (0, 1), hence
    // (1, 2).
    const TS2DPointRecord r = Rotate2DPoint({2, 1}, 1, 1, std::numbers::pi / 2);
    EXPECT_NEAR(r.x, 1, 1e-15);
    EXPECT_NEAR(r.y, 2, 1e-15);
    // The first flag mirrors the horizontal coordinate about 1, 2*1 - 3 = -1, and the second
    // leaves the vertical one alone.
    const TS2DPointRecord f = Flip2DPoint(true, false, {3, 4}, 1, 1);
    EXPECT_EQ(f.x, -1);
    EXPECT_EQ(f.y, 4);

    auto polygon = PolygonZY(kSquare);
    polygon->GetPoint(1)->Point.x = 7;  // outside the plane: dropped by the rotation
    RotatePolygon(dpZY, 0, 0, std::numbers::pi, *polygon);
    const TS2DPointRecord p1 = Point3Dto2D(dpZY, polygon->GetPoint(1)->Point);
    EXPECT_NEAR(p1.x, -1, 1e-15);
    EXPECT_NEAR(p1.y, 0, 1e-15);
    EXPECT_EQ(polygon->GetPoint(1)->Point.x, 0);
}

TEST(Geometry, BoxesAndRectangles)
{
    const TS3DSizeRecord c = CombineSize3D({0, 0, 0, 1, 1, 1}, {2, -1, 0, 3, 0, 5});
    EXPECT_TRUE(Size3DCmp(c, {0, -1, 0, 3, 1, 5}));

    EXPECT_TRUE(Size2DCmp(Size2DIntersection({0, 0, 2, 2}, {1, 1, 3, 3}), {1, 1, 2, 2}));
    EXPECT_TRUE(Size2DIsNull(Size2DIntersection({0, 0, 1, 1}, {2, 2, 3, 3})));
    EXPECT_FALSE(Size2DIntersectSize2D({0, 0, 1, 1}, {2, 2, 3, 3}));
    EXPECT_TRUE(Size2DIntersectSize2D({1, 1, 2, 2}, {2, 2, 3, 3}));  // touching
    // Boxes meeting at the origin intersect, although their intersection is
    // the all-zero box that otherwise marks "none".
    EXPECT_TRUE(Size2DIntersectSize2D({-1, -1, 0, 0}, {0, 0, 1, 1}));
    // The gap of 0.0005 separates the two tests: the first compares exactly, while the second
    // accepts it as touching.
    EXPECT_FALSE(Size2DIntersectSize2D({0, 0, 1, 1}, {1.0005, 0, 2, 1}));
    EXPECT_TRUE(Size2DIntersectSize2D2({0, 0, 1, 1}, {1.0005, 0, 2, 1}));
    EXPECT_TRUE(Size2DInsideRect({0.2, 0.2, 0.8, 0.8}, {0, 0, 1, 1}));
    EXPECT_FALSE(Size2DInsideRect({0.2, 0.2, 1.8, 0.8}, {0, 0, 1, 1}));
    // Corners need not be sorted: the first rectangle runs from (1, 1) down to (0, 0), the second
    // spans 0.5 to 0.7 by 0.5 to 2.
    EXPECT_TRUE(IsOverlaped(TS2DPointRecord{1, 1}, {0, 0}, {0.5, 2}, {0.7, 0.5}));
    EXPECT_TRUE(RectIntersection2D({0, 0}, {1, 1}, {1.0005, 0}, {2, 1}));

    EXPECT_EQ(RectIntersection({0, 0, 10, 10}, {5, 5, 20, 20}), (TRect{5, 5, 10, 10}));
    EXPECT_TRUE(RectIsNull(RectIntersection({0, 0, 10, 10}, {11, 0, 20, 10})));
    EXPECT_FALSE(RectIntersectRect({0, 0, 10, 10}, {11, 0, 20, 10}));

    const auto square = PolygonZY({{1, 2}, {3, -1}, {0, 0}});
    EXPECT_TRUE(Size2DCmp(PolygonBounds2D(dpZY, *square), {0, -1, 3, 2}));
    EXPECT_TRUE(Size2DCmp(PolygonBounds2D(dpZY, TCPolygon{}), InitSize2D));
}

TEST(Geometry, ScreenMappingGuardsDegenerateBoxes)
{
    EXPECT_EQ(RealToScreen({5, 5}, {0, 0, 10, 10}, {0, 0, 100, 100}), (TPixel{50, 50}));
    // Screen rows count downwards, so the top of the box, y = 10, maps to row 0.
    EXPECT_EQ(RealToScreen({0, 10}, {0, 0, 10, 10}, {0, 0, 100, 100}), (TPixel{0, 0}));
    EXPECT_EQ(RealToScreen({0.25, 0}, {0, 0, 10, 10}, {0, 0, 100, 100}), (TPixel{2, 100}));  // 2.5 -> 2
    // A box without extent maps to the middle instead of dividing by zero.
    EXPECT_EQ(RealToScreen({5, 5}, {5, 5, 5, 5}, {0, 0, 100, 100}), (TPixel{50, 50}));
    // Converting a value outside the range of int is undefined, so the mapping has to clamp it
    // before the conversion.
    EXPECT_EQ(RealToScreen({1e300, 0}, {0, 0, 1, 1}, {0, 0, 100, 100}).X, INT_MAX);
    EXPECT_EQ(ZYtoScreenXY(TCPoint(0, 5, 5), {0, 0, 0, 10, 10, 10}, {0, 0, 100, 100}), (TPixel{50, 50}));

    TArrayOfPoints pixels;
    int count = 0;
    EXPECT_FALSE(TCPolygon{}.MakeArrayOfPoints(pixels, count, dpZY, {0, 0, 10, 10}, {0, 0, 1, 1}, {}));
    ASSERT_TRUE(PolygonZY(kSquare)->MakeArrayOfPoints(pixels, count, dpZY, {0, 0, 10, 10}, {0, 0, 1, 1}, {1, 2}));
    EXPECT_EQ(count, 4);
    // Point 2 is (1, 1), which maps to (10, 0) in the rectangle; the offset (1, 2) then moves it
    // to (11, 2).
    EXPECT_EQ(pixels[2], (TPixel{11, 2}));
}

TEST(Geometry, PolygonAndListContainers)
{
    auto polygon = PolygonZY(kSquare);
    // Segments join neighbouring points and the ring is not closed, so four points give three.
    EXPECT_EQ(polygon->GetSegmentCount(), 3);
    EXPECT_EQ(polygon->GetSegment(3), nullptr);
    EXPECT_EQ(polygon->AddPoint(nullptr), -1);
    polygon->SetIntersectionPoint(2, true);
    EXPECT_EQ(polygon->GetIntersectionPointCount(), 1);
    // The index counts flagged points, not all points: entry 0 is the polygon's point 2.
    EXPECT_EQ(polygon->GetIntersectionPoint(0), polygon->GetPoint(2));
    EXPECT_EQ(polygon->GetIntersectionPoint(1), nullptr);
    polygon->MarkPoints(true);
    EXPECT_EQ(polygon->GetMarkedPointCount(), 4);

    const auto segments = PolygonToSegmentList(*polygon);
    EXPECT_EQ(segments->GetCount(), 3);
    const auto back = SegmentListToPolygon(*segments);
    // Three segments hold six end points, but the shared ones must be merged to give the four
    // points again.
    ASSERT_EQ(back->GetCount(), 4);
    EXPECT_TRUE(Point2DCmp(*back->GetPoint(3), *polygon->GetPoint(3), dpZY));
    EXPECT_NE(back->GetPoint(0), polygon->GetPoint(0));  // copies
    EXPECT_TRUE(back->GetPoint(2)->Intersection);

    auto insert = PolygonZY({{9, 9}, {8, 8}});
    polygon->InsertPolygon(0, *insert);
    EXPECT_EQ(polygon->GetCount(), 6);
    // Insertion takes place behind the given index: point 0 stays in front and the new points
    // follow in their own order.
    EXPECT_EQ(Point3Dto2D(dpZY, polygon->GetPoint(1)->Point).x, 9);
    EXPECT_EQ(Point3Dto2D(dpZY, polygon->GetPoint(2)->Point).x, 8);
    // The caller now owns the removed point, which keeps the pointer valid for the index lookup
    // below.
    auto removed = polygon->RemovePoint(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(polygon->RemovePoint(99), nullptr);
    EXPECT_EQ(polygon->IndexOfPoint(removed.get()), -1);

    TCPolygon copy;
    polygon->Tag = 5;
    copy.Copy(*polygon);
    EXPECT_EQ(copy.GetCount(), polygon->GetCount());
    EXPECT_EQ(copy.Tag, 5);
    copy.Move(1, 2, 3);
    // Combining a box with itself returns the same box, so this compares the moved copy with the
    // original. Had Copy shared the points, both would have moved and the boxes would be equal.
    EXPECT_TRUE(Size3DCmp(copy.Bounds3D(), CombineSize3D(polygon->Bounds3D(), polygon->Bounds3D())) == false);
    EXPECT_TRUE(Size3DCmp(TCPolygon{}.Bounds3D(), InitSize3D));

    TCPolygonList list;
    EXPECT_EQ(list.AddPolygon(PolygonZY({{1, 1}, {2, 3}})), 0);
    EXPECT_EQ(list.AddPolygon(std::make_unique<TCPolygon>()), 1);  // counts as the zero box
    // The first polygon spans just 1 to 3 in y and 1 to 2 in z; the zero box of the empty one
    // pulls the minimum down to the origin.
    EXPECT_TRUE(Size3DCmp(list.Bounds3D(), {0, 0, 0, 0, 3, 2}));
    TCPolygonList deep;
    deep.Copy(list);
    EXPECT_EQ(deep.GetCount(), 2);
    EXPECT_NE(deep.GetPolygon(0), list.GetPolygon(0));
    EXPECT_EQ(list.RemovePolygon(5), nullptr);
}

TEST(Geometry, Stretch)
{
    TCSegment segment;
    segment.SetTheStart(TCPoint(Point2Dto3D(dpZY, {1, 1})));
    segment.SetTheEnd(TCPoint(Point2Dto3D(dpZY, {3, 5})));
    // Horizontally 1 is fixed, so 3 becomes 1 + 2*2 = 5; vertically 5 is fixed, so 1 becomes 5 -
    // 4*0.5 = 3.
    segment.Stretch(dpZY, 2, 0.5, sbBottomRight);
    const TS2DPointRecord a = Point3Dto2D(dpZY, segment.Start->Point), b = Point3Dto2D(dpZY, segment.End->Point);
    EXPECT_EQ(a.x, 1);  // about the smaller horizontal ...
    EXPECT_EQ(a.y, 3);
    EXPECT_EQ(b.x, 5);
    EXPECT_EQ(b.y, 5);  // ... and the larger vertical
    EXPECT_NEAR(segment.GetLength(), std::hypot(4, 2), 1e-15);

    auto polygon = PolygonZY(kSquare);
    polygon->Stretch(dpZY, 3, 1, sbTopLeft);
    // The left side stays at 0; stretching about the right side would have given -2 to 1.
    EXPECT_TRUE(Size2DCmp(PolygonBounds2D(dpZY, *polygon), {0, 0, 3, 1}));
}

}  // namespace
