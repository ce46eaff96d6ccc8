#pragma once
// A small geometry library: points, segments and polygons held in three
// dimensions and handled in one of the three coordinate planes of a layout,
// bounding boxes, rectangle and box intersection, point-in-polygon tests,
// segment intersection, rotation and mirroring, and the mapping of plane
// coordinates to screen pixels.
//
// In a plane a point (x, y, z) has the plane coordinates (horizontal,
// vertical): dpYX (y, x), dpZY (z, y), dpZX (z, x); other planes (0, 0).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "designdata/radORStructure.h"  // TS2DPointRecord
#include "runtime/VYRSet.h"
#include "runtime/VYRTypes.h"
#include "runtime/vyrUtils.h"  // TRect

struct TSPointRecord {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct TS2DSizeRecord {
    double MinX = 0;
    double MinY = 0;
    double MaxX = 0;
    double MaxY = 0;
};

struct TS3DSizeRecord {
    double MinX = 0;
    double MinY = 0;
    double MinZ = 0;
    double MaxX = 0;
    double MaxY = 0;
    double MaxZ = 0;
};

// A screen pixel.
struct TPixel {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPixel&, const TPixel&) = default;
};
using TArrayOfPoints = std::vector<TPixel>;
using TA3DSizeRecord = std::vector<TS3DSizeRecord>;

enum TEPolygonOrder : std::uint8_t { poNone, poClockWise, poCounterClockWise };
enum TEIntersect2DResult : std::uint8_t { irPoint, irSegment, irA, irB, irC, irD, irOutside };
using TEIntersect2DResults = TVYRSet<TEIntersect2DResult, irOutside + 1>;

// The point tolerance (micrometres).
inline constexpr double SYC_MAX_POINT_ERROR = 0.001;
inline constexpr TSPointRecord InitPoint{};
inline constexpr TS3DSizeRecord InitSize3D{};
inline constexpr TS2DSizeRecord InitSize2D{};

// ---------------------------------------------------------------------------
// Planes and axes.
TS2DPointRecord Point3Dto2D(TEDomainPlain plane, const TSPointRecord& point);
TSPointRecord Point2Dto3D(TEDomainPlain plane, const TS2DPointRecord& point);
TS2DSizeRecord Size3Dto2D(TEDomainPlain plane, const TS3DSizeRecord& size);
TS3DSizeRecord Size2Dto3D(TEDomainPlain plane, const TS2DSizeRecord& size);
TEDomainAxis HorizontalAxis(TEDomainPlain plane);
TEDomainAxis VerticalAxis(TEDomainPlain plane);
TEDomainAxisPosition AxisMinPos(TEDomainAxis axis);
TEDomainAxisPosition AxisMaxPos(TEDomainAxis axis);
std::string AxisName(TEDomainAxis axis);

// ---------------------------------------------------------------------------
// Numbers and points.
bool InsideAB(double a, double b, double v);
bool InsideAB2(double a, double b, double v);                                   // widened by the point tolerance
double GetStraightLineY(double x1, double x2, double y1, double y2, double x);  // 0 when x1 = x2
TS2DPointRecord Point2D(double x, double y);
double Point2DDist(const TS2DPointRecord& a, const TS2DPointRecord& b);
double SegmentLength(const TS2DPointRecord& a, const TS2DPointRecord& b);
bool Point2DCmp(const TS2DPointRecord& a, const TS2DPointRecord& b);
class TCPoint;
bool Point2DCmp(const TCPoint& a, const TCPoint& b, TEDomainPlain plane);
bool Size2DCmp(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
bool Size3DCmp(const TS3DSizeRecord& a, const TS3DSizeRecord& b);
double TriangleArea(double a, double b, double angle);
double TriangleArea2(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C);

// ---------------------------------------------------------------------------
// Boxes and rectangles.
TS2DSizeRecord CombineSize2D(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
TS3DSizeRecord CombineSize3D(const TS3DSizeRecord& a, const TS3DSizeRecord& b);
// Larger minima and smaller maxima; the all-zero box when they do not form a
// box.
TS2DSizeRecord Size2DIntersection(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
// The same widened by the point tolerance on every side before the test.
TS2DSizeRecord Size2DIntersection2(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
// Whether the boxes share a point (closed boxes; touching counts). A shared
// box that happens to be the all-zero box counts as well.
bool Size2DIntersectSize2D(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
bool Size2DIntersectSize2D2(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
bool Size2DOverlapped(const TS2DSizeRecord& a, const TS2DSizeRecord& b);
bool Size2DIsValid(const TS2DSizeRecord& s);
bool Size2DIsNull(const TS2DSizeRecord& s);
void NullSize2D(TS2DSizeRecord& s);
bool Point2DInside(const TS2DPointRecord& p, const TS2DSizeRecord& s);
bool Size2DInsideRect(const TS2DSizeRecord& s, const TS2DSizeRecord& r);
bool IsOverlaped(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                 const TS2DPointRecord& D);
bool IsOverlaped(const TCPoint& A, const TCPoint& B, const TCPoint& C, const TCPoint& D, TEDomainPlain plane);
bool RectIntersection2D(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                        const TS2DPointRecord& D);
TRect RectIntersection(const TRect& a, const TRect& b);
bool RectIntersectRect(const TRect& a, const TRect& b);
bool RectIsValid(const TRect& r);
bool RectIsNull(const TRect& r);
void NullRect(TRect& r);
class TCPolygon;
TS2DSizeRecord PolygonBounds2D(TEDomainPlain plane, const TCPolygon& polygon);

// ---------------------------------------------------------------------------
// Lines, segments and polygons.

// The angle (radians) between lines AB and CD from their slopes; 0 when
// either line is vertical or the lines are perpendicular.
double AngleBetweenLines(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                         const TS2DPointRecord& D);
// Cosine of the angle between P1->P2 and P3->P4 in the plane; 0 when a
// segment has length 0.
double CosineBetweenSegments(const TCPoint& P1, const TCPoint& P2, const TCPoint& P3, const TCPoint& P4,
                             TEDomainPlain plane);
// The point at the distance from (x1, y1) (atStart) or (x2, y2) along the
// segment's normal, on the outer side for the polygon order.
TS2DPointRecord SegmentNormal(double distance, double x1, double y1, double x2, double y2, bool atStart,
                              TEPolygonOrder order);
// Whether (px, py) lies on the segment within the point tolerance, ends
// included.
bool PointOnLineTest(double x1, double y1, double x2, double y2, double px, double py);
// Intersection of segments AB and CD. Lines count as parallel when, over the
// longer segment, their directions part by less than the point tolerance,
// and as one line when A also lies within the tolerance of line CD; a
// segment shorter than the tolerance is taken as a point.
TEIntersect2DResults IntersectABandCD(const TS2DPointRecord& A, const TS2DPointRecord& B, const TS2DPointRecord& C,
                                      const TS2DPointRecord& D, TS2DPointRecord& point);
bool PointInPolygon2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon);
bool InsidePolygon2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon);
bool PointOnPolygonBound2D(TEDomainPlain plane, double x, double y, const TCPolygon& polygon);
TEPolygonOrder PolygonOrder(const TCPolygon& polygon, TEDomainPlain plane);
TS2DPointRecord Flip2DPoint(bool flipHorizontal, bool flipVertical, const TS2DPointRecord& point, double axisX,
                            double axisY);
TS2DPointRecord Rotate2DPoint(const TS2DPointRecord& point, double centerX, double centerY, double angle);
void RotatePolygon(TEDomainPlain plane, double centerH, double centerV, double angle, TCPolygon& polygon);
class TCSegmentList;
std::unique_ptr<TCSegmentList> PolygonToSegmentList(const TCPolygon& polygon);
std::unique_ptr<TCPolygon> SegmentListToPolygon(const TCSegmentList& segments);
// The pixel of a plane point in the box drawn on the rectangle (halves round
// to even). An axis on which the box has no extent maps to the rectangle's
// middle; pixels are clamped to the range of int.
TPixel RealToScreen(const TS2DPointRecord& point, const TS2DSizeRecord& box, const TRect& rect);
// RealToScreen of the point in the plane the name gives, with the box seen
// in that plane: (x, y), (z, y), (z, x).
TPixel XYtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect);
TPixel ZYtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect);
TPixel ZXtoScreenXY(const TCPoint& point, const TS3DSizeRecord& box, const TRect& rect);

// ---------------------------------------------------------------------------
// Classes.

class TC3DSize {
public:
    TC3DSize() = default;
    explicit TC3DSize(const TS3DSizeRecord& size) : Size(size) {}
    TS3DSizeRecord Size;
};

class TCPoint {
public:
    TCPoint() = default;
    explicit TCPoint(const TSPointRecord& point) : Point(point) {}
    TCPoint(double x, double y, double z) : Point{x, y, z} {}
    TCPoint(const TCPoint&) = default;
    TCPoint& operator=(const TCPoint&) = default;
    // Coordinates and flags of the other point; nothing for nil.
    void Copy(const TCPoint* other);

    TSPointRecord Point;
    bool Marked = false;
    bool Intersection = false;
};

class TCSegment {
public:
    TCSegment();
    TCSegment(const TCSegment& other);
    TCSegment& operator=(const TCSegment&) = delete;

    void SetTheStart(const TCPoint& point) { Start->Copy(&point); }
    void SetTheEnd(const TCPoint& point) { End->Copy(&point); }
    double GetLength() const;
    // Scales the horizontal coordinates about the smaller one and the
    // vertical ones about the larger one; the fixed corner is always the top
    // left, whatever the base.
    void Stretch(TEDomainPlain plane, double factorH, double factorV, TEStretchBase base);

    std::unique_ptr<TCPoint> Start;
    std::unique_ptr<TCPoint> End;
};

class TCSegmentList {
public:
    // Appends a segment not yet in the list; its index, or -1.
    int AddSegment(std::unique_ptr<TCSegment> segment);
    // Removes the segment and hands it back; nil outside the list.
    std::unique_ptr<TCSegment> DeleteSegment(int index);
    TCSegment* GetSegment(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TCSegment>> items_;
};

class TCPolygon {
public:
    TCPolygon() = default;
    TCPolygon(const TCPolygon&) = delete;
    TCPolygon& operator=(const TCPolygon&) = delete;

    // Clears, then copies the other polygon's points and fields.
    void Copy(const TCPolygon& other);
    void Clear() { points_.clear(); }
    int AddPoint(std::unique_ptr<TCPoint> point);  // index, or -1 for nil
    // Inserts at the index; appends when the index is outside the list.
    int InsertPoint(int index, std::unique_ptr<TCPoint> point);
    // Inserts copies of the other polygon's points at index + 1, index + 2, ...
    void InsertPolygon(int index, const TCPolygon& other);
    std::unique_ptr<TCPoint> RemovePoint(int index);  // nil outside
    TCPoint* GetPoint(int index) const;               // nil outside
    void SetPoint(int index, const TCPoint& point);   // coordinates only
    int IndexOfPoint(const TCPoint* point) const;
    int GetCount() const { return static_cast<int>(points_.size()); }
    int GetSegmentCount() const { return GetCount() > 0 ? GetCount() - 1 : 0; }
    // A new segment from copies of points i and i + 1; nil outside.
    std::unique_ptr<TCSegment> GetSegment(int index) const;
    void MarkPoints(bool marked);
    int GetMarkedPointCount() const;
    void SetIntersectionPoint(int index, bool value);
    int GetIntersectionPointCount() const;
    // The k-th point (from 0, in list order) flagged as intersection; nil
    // when there are fewer.
    TCPoint* GetIntersectionPoint(int k) const;
    bool IsFirstLastPointsTheSame(TEDomainPlain plane) const;
    bool PointInside2D(TEDomainPlain plane, double x, double y) const { return InsidePolygon2D(plane, x, y, *this); }
    bool PointOnBound2D(TEDomainPlain plane, double x, double y) const
    {
        return PointOnPolygonBound2D(plane, x, y, *this);
    }
    void Move(double dx, double dy, double dz);
    TS3DSizeRecord Bounds3D() const;
    // One pixel per point (RealToScreen of its plane coordinates, then the
    // pixel offset added); false and nothing set without points.
    bool MakeArrayOfPoints(TArrayOfPoints& points, int& count, TEDomainPlain plane, const TRect& rect,
                           const TS2DSizeRecord& box, TPixel offset) const;
    // Stretches the polygon's own points as TCSegment::Stretch stretches a
    // segment's ends: about the smallest horizontal and the largest vertical
    // plane coordinate of all points.
    void Stretch(TEDomainPlain plane, double factorH, double factorV, TEStretchBase base);

    // Carried and copied with the polygon; no operation reads them.
    bool Closed = true;
    bool Visible = true;
    bool Selected = false;
    int Tag = 0;
    bool Modified = false;

private:
    std::vector<std::unique_ptr<TCPoint>> points_;
};

class TCPolygonList {
public:
    void Copy(const TCPolygonList& other);  // deep
    void Clear() { items_.clear(); }
    int AddPolygon(std::unique_ptr<TCPolygon> polygon);  // index, or -1
    int InsertPolygon(int index, std::unique_ptr<TCPolygon> polygon);
    std::unique_ptr<TCPolygon> RemovePolygon(int index);
    TCPolygon* GetPolygon(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Union of the polygons' boxes; a polygon without points counts as the
    // zero box.
    TS3DSizeRecord Bounds3D() const;

private:
    std::vector<std::unique_ptr<TCPolygon>> items_;
};
