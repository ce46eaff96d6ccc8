#pragma once
// Parts shared by the S-bend families of the shape library and the S-bend
// outlines: reading the S-bend records, the along/across frame, the jog in
// the middle and the placement of vertical bounds.

#include <algorithm>
#include <cmath>

#include "designdata/radOR3D_SBendOutlines.h"
#include "designdata/radORShapes.h"
#include "designdata/radORShapesFamilySupport.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

// The values of either S-bend record.
struct TSBendValues {
    double LEW = 0, REW = 0, SBO = 0, Offset = 0, Period = 0, HSbend = 0, Elliptic = 1;
    int WidthDirection = 1;
    bool Turned = false;
    double Left = 0, Bottom = 0, Width = 0, Height = 0, Rotation = 0;
    int Points = 50;
};

// The fields both S-bend records have: end widths, offsets, period, flags
// and the box.
template <class Record>
TSBendValues SharedBendValues(const Record& r)
{
    TSBendValues v;
    v.LEW = r.LeftEndWidth;
    v.REW = r.RightEndWidth;
    v.SBO = r.SBendOffset;
    v.Offset = r.Offset;
    v.Period = r.Period;
    v.WidthDirection = r.WidthDirection;
    v.Turned = r.Turned != 0;
    v.Left = r.Left;
    v.Bottom = r.Bottom;
    v.Width = r.Width;
    v.Height = r.Height;
    v.Rotation = r.Rotation;
    return v;
}

inline TSBendValues ValuesOf(const TSShapeSBend& r)
{
    TSBendValues v = SharedBendValues(r);
    v.Elliptic = r.Elliptic;
    v.Points = r.Points;
    return v;
}

inline TSBendValues ValuesOf(const TSShapeOffsetSBend& r)
{
    TSBendValues v = SharedBendValues(r);
    v.HSbend = r.HSbend;
    return v;
}

// Along axis: origin A0, length LA; across axis: origin C0, height LC.
struct TSBendFrame {
    double A0 = 0, LA = 0, C0 = 0, LC = 0;
};

inline TSBendFrame UnturnedFrame(const TSBendValues& v) { return {v.Left, v.Width, v.Bottom, v.Height}; }

// The bend laid on the axes of its sampled construction, shared by the
// outline and the edge heights read off the runs: a turned bend samples
// from 0 over the height of its box with its values across the width (the
// outline is turned onto the plane afterwards), any other along its width
// with its values over the height. The period and the sample count, which
// only the sine and cosine runs read, are the caller's to set.
inline TSBendGeometry ConstructionGeometry(const TSBendValues& v)
{
    TSBendGeometry g;
    if (v.Turned) {
        g.A0 = 0;
        g.LA = v.Height;
        g.C0 = v.Left;
        g.LC = v.Width;
    } else {
        g.A0 = v.Left;
        g.LA = v.Width;
        g.C0 = v.Bottom;
        g.LC = v.Height;
    }
    g.LEW = v.LEW;
    g.REW = v.REW;
    g.SBO = v.SBO;
    g.OFF = v.Offset;
    g.Elliptic = v.Elliptic;
    g.WidthDirection = v.WidthDirection;
    return g;
}

// The frame of a point test and the query point in it (a along, c across).
// The point is mirrored (when `flips`), turned back by the rotation about the
// rotation centre, and then, for a turned bend, its coordinates exchanged: a
// turned bend runs down from the top of its box.
inline TSBendFrame PointFrame(const TSBendValues& v, const TSShape& shape, double x, double y, double& a, double& c,
                              bool flips = true)
{
    if (flips) {
        x = FlipShapeX(&shape, x);
        y = FlipShapeY(&shape, y);
    }
    const TSPoint2D p = RotatePointDeg(x, y, shape.RotationCenterX, shape.RotationCenterY, -v.Rotation);
    if (v.Turned) {
        a = p.y;
        c = p.x;
        return {v.Bottom + v.Height, -v.Height, v.Left, v.Width};
    }
    a = p.x;
    c = p.y;
    return UnturnedFrame(v);
}

// The sideways step t at the middle m of the bend: both halves are moved
// apart by t, and the middle itself is widened by t on both sides.
inline void ApplyMiddleJog(const TSBendFrame& f, double a, double t, double& lower, double& upper)
{
    const double m = RoundShapeValue(f.A0) + RoundShapeValue(f.LA / 2);
    const double q = RoundShapeValue(a);
    if (q == m) {
        lower -= t;
        upper += t;
    } else if (q < m) {
        lower += t;
        upper += t;
    } else {
        lower -= t;
        upper -= t;
    }
}

inline bool IsHalfTurn(double rotation) { return rotation == 180 || rotation == -180; }

// The x of the unplaced bend that the vertical line at x meets: mirrored,
// and for a half turn reflected through the rotation centre. False when it
// lies outside the bend's length.
inline bool BoundsQueryX(const TSBendValues& v, const TSShape& shape, double x, double& xq)
{
    xq = FlipShapeX(&shape, x);
    if (IsHalfTurn(v.Rotation)) xq = 2 * shape.RotationCenterX - xq;
    return !(xq < v.Left || xq > v.Left + v.Width);
}

// Appends the interval [lower, upper] of the unplaced bend, placed back as
// BoundsQueryX took it off.
inline void AppendPlacedInterval(const TSBendValues& v, TSShape* shape, double lower, double upper,
                                 TShapeBoundsList& list)
{
    if (IsHalfTurn(v.Rotation)) {
        lower = 2 * shape->RotationCenterY - lower;
        upper = 2 * shape->RotationCenterY - upper;
    }
    const double y1 = FlipShapeY(shape, lower);
    const double y2 = FlipShapeY(shape, upper);
    AppendShapeBounds(list, std::min(y1, y2), std::max(y1, y2), shape);
}

// Shifts that the outline unit's readers add to the evaluated left and
// bottom when the shape's numeric left (bottom) matches them within 1e-4.
struct TSMatchShifts {
    bool Apply = false;
    double V = 0;
    double H = 0;
};

inline void ApplyMatchShifts(const TSShape& shape, const TSMatchShifts& shifts, double& left, double& bottom)
{
    if (!shifts.Apply) return;
    if (std::fabs(shape.Left - left) < 1e-4) left += shifts.H;
    if (std::fabs(shape.Bottom - bottom) < 1e-4) bottom += shifts.V;
}

// Which optional keys a reader fills.
struct TSBendKeys {
    bool Period = false;    // key 37
    bool Elliptic = false;  // key 69, 1 when absent
    bool Points = false;    // key 53, 50 when absent
};

// Reads a count given as a real number (truncated towards zero), refusing a
// text that is not a number and a count outside [1, kMaxShapePoints].
inline bool ReadSBendPoints(const TShapeParamItems& items, std::int32_t& points)
{
    return shapefamily::ReadSampleCount(items, sapPoints, 50, 1, "The number of points of an S-bend", points);
}

// Reads the whole-number keys Turned (0 when absent) and WidthDirection (1
// when absent), keeping their low 8 bits.
inline bool ReadSBendFlags(const TShapeParamItems& items, std::uint8_t& turned, std::uint8_t& widthDirection)
{
    long long t = 0, w = 1;
    if (!ReadShapeIntParam(items, sapTurned, 0, t) || !ReadShapeIntParam(items, sapWidthDirection, 1, w)) return false;
    turned = static_cast<std::uint8_t>(t);
    widthDirection = static_cast<std::uint8_t>(w);
    return true;
}

// The reader of the cosine, sine, double-arc and elliptic S-bends.
inline bool ReadSBendRecord(TSShape* shape, TSXYZParser& parser, TEEvaluatedBy by, TSBendKeys keys,
                            TSMatchShifts shifts = {})
{
    return AcquireShapeRecord<TSShapeSBend>(shape, by, [&](TSShapeSBend& r) {
        shapefamily::FillBox(r, shapefamily::EvaluateBox(*shape, parser));
        ApplyMatchShifts(*shape, shifts, r.Left, r.Bottom);
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        if (!ReadSBendFlags(items, r.Turned, r.WidthDirection)) return false;
        if (keys.Points && !ReadSBendPoints(items, r.Points)) return false;
        r.LeftEndWidth = ReadShapeParam(items, sapLeftEndWidth, parser);
        r.RightEndWidth = ReadShapeParam(items, sapRightEndWidth, parser);
        r.SBendOffset = ReadShapeParam(items, sapSBendOffset, parser);
        r.Offset = ReadShapeParam(items, sapOffset, parser);
        if (keys.Period) r.Period = ReadShapeParam(items, sapPeriod, parser);
        r.Elliptic = keys.Elliptic ? ReadShapeParam(items, sapElliptic, parser, 1) : 0;
        return true;
    });
}

// The reader of the offset S-bends (codes 33, 34 and 35).
inline bool ReadOffsetSBendRecord(TSShape* shape, TSXYZParser& parser, TEEvaluatedBy by, TSMatchShifts shifts)
{
    return AcquireShapeRecord<TSShapeOffsetSBend>(shape, by, [&](TSShapeOffsetSBend& r) {
        shapefamily::FillBox(r, shapefamily::EvaluateBox(*shape, parser));
        ApplyMatchShifts(*shape, shifts, r.Left, r.Bottom);
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        if (!ReadSBendFlags(items, r.Turned, r.WidthDirection)) return false;
        r.LeftEndWidth = ReadShapeParam(items, sapLeftEndWidth, parser);
        r.RightEndWidth = ReadShapeParam(items, sapRightEndWidth, parser);
        r.HSbend = ReadShapeParam(items, sapHSbend, parser);
        r.Period = ReadShapeParam(items, sapPeriod, parser);
        r.SBendOffset = ReadShapeParam(items, sapSBendOffset, parser);
        r.Offset = ReadShapeParam(items, sapOffset, parser);
        return true;
    });
}
