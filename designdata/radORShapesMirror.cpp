// Mirror, 180-degree mirror and 180-degree taper: two straight arms joined by
// a slanted mirror section, by two flat facets or by a half-elliptic bend,
// laid out in their box by flags of their own (the frames below).
//
// In the turned frames (2 and 3) the arms run along the box's height. The
// point tests exchange the query's coordinates there; the vertical bounds
// would have to be the horizontal bounds of the frame layout, which these
// routines do not compute: they append nothing for a turned shape, and the
// shape vetoes CanUseVerticalBounds so that callers use the point test.
#include <algorithm>
#include <cmath>
#include <string>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"
#include "runtime/vyrUtils.h"

using namespace shapefamily;

namespace {

TSShapeMirror* Mirror(TSShape* shape) { return AttachedRecord<TSShapeMirror>(shape, kByLibrary); }
TSShapeMirror180d* Mirror180d(TSShape* shape) { return AttachedRecord<TSShapeMirror180d>(shape, kByLibrary); }
TSShapeETaper180d* ETaper180d(TSShape* shape) { return AttachedRecord<TSShapeETaper180d>(shape, kByLibrary); }

bool IsTurnedFrame(int index) { return index >= 2; }

// ---------------------------------------------------------------------------
// Mirror.

struct TSMirrorLayout {
    TSArmFrame f;
    double w1, w2, mp, mw;
    double D, E, xe;  // end of the start arm, start of the end arm, far end
};

TSMirrorLayout MirrorLayout(const TSShapeMirror& r, double L, double B, double W, double H)
{
    TSMirrorLayout m{};
    const double Wl = r.LeftEndWidth, Wr = r.RightEndWidth, Mp = r.MirrorPosition, Mw = r.MirrorWidth;
    switch (FrameIndex(r.Flipped, r.Turned)) {
    case 0:
        m.f = {0, L, B, W, H, 1, 1};
        m.w1 = Wl;
        m.w2 = Wr;
        m.mp = Mp;
        m.mw = Mw;
        break;
    case 1:
        m.f = {1, L + W, B, -W, H, -1, 1};
        m.w1 = Wr;
        m.w2 = Wl;
        m.mp = -Mp;
        m.mw = -Mw;
        break;
    case 2:
        m.f = {2, B + H, L, -H, W, -1, 1};
        m.w1 = Wr;
        m.w2 = Wl;
        m.mp = -Mp;
        m.mw = -Mw;
        break;
    default:
        m.f = {3, B + H, L + W, -H, -W, -1, -1};
        m.w1 = -Wr;
        m.w2 = -Wl;
        m.mp = -Mp;
        m.mw = -Mw;
        break;
    }
    m.D = m.f.X0 + m.mp - m.mw / 2;
    m.E = m.f.X0 + m.mp + m.mw / 2;
    m.xe = m.f.X0 + m.f.DX;
    return m;
}

// The interval across the arms at X along them; false when X misses.
bool MirrorSpanAt(const TSMirrorLayout& m, double X, double& a, double& b)
{
    const TSArmFrame& f = m.f;
    if (RunsFrom(X, f.X0, m.D, f.SigmaX)) {
        a = f.Y0;
        b = f.Y0 + m.w1;
    } else if (RunsFrom(X, m.E, m.xe, f.SigmaX)) {
        a = f.Y0 + f.DY - m.w2;
        b = f.Y0 + f.DY;
    } else if (RunsFrom(X, m.D, m.E, f.SigmaX)) {
        a = LinearInterpolate(m.D, m.E, f.Y0, f.Y0 + m.w1, X);
        b = LinearInterpolate(m.D, m.E, f.Y0 + f.DY - m.w2, f.Y0 + f.DY, X);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// 180-degree mirror and taper share their frames and arms.

struct TS180Layout {
    TSArmFrame f;
    double w1, w2, s;
    double a, b;  // start of the lower and of the upper arm, relative to x0
    double xe;
};

TS180Layout Layout180(std::uint8_t flippedH, std::uint8_t turned, double lowerWidth, double upperWidth,
                      double lowerOffset, double L, double B, double W, double H)
{
    TS180Layout m{};
    switch (FrameIndex(flippedH, turned)) {
    case 0:
        m.f = {0, L, B, W, H, 1, 1};
        m.w1 = lowerWidth;
        m.w2 = upperWidth;
        m.s = 1;
        break;
    case 1:
        m.f = {1, L + W, B, -W, H, -1, 1};
        m.w1 = lowerWidth;
        m.w2 = upperWidth;
        m.s = -1;
        break;
    case 2:
        m.f = {2, B + H, L, -H, W, -1, 1};
        m.w1 = lowerWidth;
        m.w2 = upperWidth;
        m.s = -1;
        break;
    default:
        m.f = {3, B, L + W, H, -W, 1, -1};
        m.w1 = -lowerWidth;
        m.w2 = -upperWidth;
        m.s = 1;
        break;
    }
    m.a = m.s * std::max(lowerOffset, 0.0);
    m.b = m.s * std::max(-lowerOffset, 0.0);
    m.xe = m.f.X0 + m.f.DX;
    return m;
}

// Point tests: the two arms up to `end` (every test a "between" test).
bool InsideArms180(const TS180Layout& m, double end, double X, double Y)
{
    const TSArmFrame& f = m.f;
    if (Between(X, f.X0 + m.a, end) && Between(Y, f.Y0, f.Y0 + m.w1)) return true;
    return Between(X, f.X0 + m.b, end) && Between(Y, f.Y0 + f.DY - m.w2, f.Y0 + f.DY);
}

// Bounds: both arms where both are, else the one that starts first. Returns
// true when X lies on the arms (records appended), false otherwise.
bool ArmBounds180(const TS180Layout& m, double lowerOffset, double end, double X, TSShape* shape,
                  TShapeBoundsList& list)
{
    const TSArmFrame& f = m.f;
    auto fy = [shape](double y) { return FlipShapeY(shape, y); };
    const double later = f.X0 + m.a + m.b;  // start of the arm that starts later
    if (RunsFrom(X, later, end, f.SigmaX)) {
        AppendSorted(list, fy(f.Y0), fy(f.Y0 + m.w1), shape);
        AppendSorted(list, fy(f.Y0 + f.DY - m.w2), fy(f.Y0 + f.DY), shape);
        return true;
    }
    if (RunsFrom(X, f.X0, later, f.SigmaX) && X != later) {
        if (lowerOffset < 0)
            AppendSorted(list, fy(f.Y0), fy(f.Y0 + m.w1), shape);
        else
            AppendSorted(list, fy(f.Y0 + f.DY - m.w2), fy(f.Y0 + f.DY), shape);
        return true;
    }
    return false;
}

// The place of the query in the frame: coordinates exchanged in the turned
// frames, then rotated back.
TSPoint2D FrameQuery(const TSShape& shape, int frame, double x, double y, double rotation)
{
    if (IsTurnedFrame(frame)) std::swap(x, y);
    return UnplaceQuery(shape, x, y, rotation, false);
}

// The 180-degree taper's bend.
struct TSBend180 {
    double R, m, hy, xc, ai, bi, yc;
};

TSBend180 Bend180(const TS180Layout& l, double hRadius, double lowerWidth, double upperWidth)
{
    TSBend180 b{};
    b.R = l.s * hRadius;
    b.m = l.s * std::fabs(lowerWidth + upperWidth) / 2;
    b.hy = l.f.DY / 2;
    b.xc = l.xe - b.R;
    b.ai = b.R - b.m;
    b.bi = (2 * b.hy - l.w1 - l.w2) / 2;
    b.yc = l.f.Y0 + l.w1 + b.bi;
    return b;
}

// Reads the lower part offset as a plain number (not an expression): a text
// that is not a number gives 0, without a message.
double ReadPlainNumber(const TShapeParamItems& items, TEShapeAdditionalParameter key)
{
    std::string text;
    if (!FindShapeParam(items, key, text)) return 0;
    const double value = static_cast<double>(VYRStrToFloat(text, 0));
    return std::isfinite(value) ? value : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers.

bool MirrorParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeMirror>(shape, kByLibrary, [&](TSShapeMirror& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.LeftEndWidth = ReadShapeParam(items, sapLeftEndWidth, parser);
        r.RightEndWidth = ReadShapeParam(items, sapRightEndWidth, parser);
        r.MirrorPosition = ReadShapeParam(items, sapMirrorPosition, parser);
        r.MirrorWidth = ReadShapeParam(items, sapMirrorWidth, parser);
        return ReadShapeFlag(items, sapFlipped, 0, r.Flipped) && ReadShapeFlag(items, sapTurned, 0, r.Turned);
    });
}

bool Mirror180dParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeMirror180d>(shape, kByLibrary, [&](TSShapeMirror180d& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.LowerPartWidth = ReadShapeParam(items, sapLowerPartWidth, parser);
        r.UpperPartWidth = ReadShapeParam(items, sapUpperPartWidth, parser);
        r.LowerPartOffset = ReadPlainNumber(items, sapLowerPartOffset);
        r.MirrorWidth = ReadShapeParam(items, sapMirrorWidth, parser);
        return ReadShapeFlag(items, sapFlippedH, 0, r.FlippedH) && ReadShapeFlag(items, sapTurned, 0, r.Turned);
    });
}

bool ETaper180dParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeETaper180d>(shape, kByLibrary, [&](TSShapeETaper180d& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.LowerPartWidth = ReadShapeParam(items, sapLowerPartWidth, parser);
        r.UpperPartWidth = ReadShapeParam(items, sapUpperPartWidth, parser);
        r.LowerPartOffset = ReadPlainNumber(items, sapLowerPartOffset);
        r.HRadius = ReadShapeParam(items, sapHRadius, parser);
        return ReadShapeFlag(items, sapFlippedH, 0, r.FlippedH) && ReadShapeFlag(items, sapTurned, 0, r.Turned);
    });
}

// ---------------------------------------------------------------------------
// Point tests (the shape's flips are not applied).

bool PointInMirror(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!MirrorParams(shape, parser)) return false;
    const TSShapeMirror& r = *Mirror(shape);
    const TSMirrorLayout m = MirrorLayout(r, r.Left, r.Bottom, r.Width, r.Height);
    const TSPoint2D p = FrameQuery(*shape, m.f.Index, x, y, r.Rotation);
    const TSArmFrame& f = m.f;
    const double X = p.x, Y = p.y;
    if (RunsFrom(X, f.X0, m.D, f.SigmaX) && RunsFrom(Y, f.Y0, f.Y0 + m.w1, f.SigmaY)) return true;  // start arm
    if (RunsFrom(X, m.E, m.xe, f.SigmaX) && RunsFrom(Y, f.Y0 + f.DY - m.w2, f.Y0 + f.DY, f.SigmaY))
        return true;  // end arm
    if (!RunsFrom(X, m.D, m.E, f.SigmaX)) return false;
    const double yl = LinearInterpolate(m.D, m.E, f.Y0, f.Y0 + m.w1, X);
    const double yu = LinearInterpolate(m.D, m.E, f.Y0 + f.DY - m.w2, f.Y0 + f.DY, X);
    return RunsFrom(Y, yl, yu, f.SigmaY);
}

bool PointInMirror180d(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!Mirror180dParams(shape, parser)) return false;
    const TSShapeMirror180d& r = *Mirror180d(shape);
    const TS180Layout l = Layout180(r.FlippedH, r.Turned, r.LowerPartWidth, r.UpperPartWidth, r.LowerPartOffset, r.Left,
                                    r.Bottom, r.Width, r.Height);
    const TSPoint2D p = FrameQuery(*shape, l.f.Index, x, y, r.Rotation);
    const double xm = l.xe - l.s * r.MirrorWidth;
    if (InsideArms180(l, xm, p.x, p.y)) return true;
    if (!Between(p.x, xm, l.xe)) return false;
    return Between(p.y, LinearInterpolate(xm, l.xe, l.f.Y0, l.f.Y0 + l.w1, p.x),
                   LinearInterpolate(xm, l.xe, l.f.Y0 + l.f.DY, l.f.Y0 + l.f.DY - l.w2, p.x));
}

bool PointInETaper180d(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!ETaper180dParams(shape, parser)) return false;
    const TSShapeETaper180d& r = *ETaper180d(shape);
    const TS180Layout l = Layout180(r.FlippedH, r.Turned, r.LowerPartWidth, r.UpperPartWidth, r.LowerPartOffset, r.Left,
                                    r.Bottom, r.Width, r.Height);
    const TSBend180 bend = Bend180(l, r.HRadius, r.LowerPartWidth, r.UpperPartWidth);
    const TSPoint2D p = FrameQuery(*shape, l.f.Index, x, y, r.Rotation);
    if (InsideArms180(l, bend.xc, p.x, p.y)) return true;
    if (!Between(p.x, bend.xc, l.xe)) return false;
    // A semi-axis of 0 makes either ellipse test fail: outside.
    if (bend.ai == 0 || bend.bi == 0) return false;
    if (InsideEllipse(p.x - bend.xc, bend.ai, p.y - bend.yc, bend.bi)) return false;
    return InsideEllipse(p.x - bend.xc, bend.R, p.y - (l.f.Y0 + bend.hy), bend.hy);
}

// ---------------------------------------------------------------------------
// Vertical bounds (the rotation is not applied; the shape's flips are).

// The mirror lays out its frame from the shape's numeric left, width, height
// and bottom, its part sizes and flags from the record.
void MirrorBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!MirrorParams(shape, parser)) return;
    const TSShapeMirror& r = *Mirror(shape);
    const TSMirrorLayout m = MirrorLayout(r, shape->Left, shape->Bottom, shape->Width, shape->Height);
    if (IsTurnedFrame(m.f.Index)) return;
    double a = 0, b = 0;
    if (!MirrorSpanAt(m, FlipShapeX(shape, x), a, b)) return;
    AppendSorted(list, FlipShapeY(shape, a), FlipShapeY(shape, b), shape);
}

void Mirror180dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!Mirror180dParams(shape, parser)) return;
    const TSShapeMirror180d& r = *Mirror180d(shape);
    const TS180Layout l = Layout180(r.FlippedH, r.Turned, r.LowerPartWidth, r.UpperPartWidth, r.LowerPartOffset, r.Left,
                                    r.Bottom, r.Width, r.Height);
    if (IsTurnedFrame(l.f.Index)) return;
    const double X = FlipShapeX(shape, x);
    const double xm = l.xe - l.s * r.MirrorWidth;
    if (ArmBounds180(l, r.LowerPartOffset, xm, X, shape, list)) return;
    if (!RunsFrom(X, xm, l.xe, l.f.SigmaX)) return;
    AppendSorted(list, FlipShapeY(shape, LinearInterpolate(xm, l.xe, l.f.Y0, l.f.Y0 + l.w1, X)),
                 FlipShapeY(shape, LinearInterpolate(xm, l.xe, l.f.Y0 + l.f.DY, l.f.Y0 + l.f.DY - l.w2, X)), shape);
}

void ETaper180dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!ETaper180dParams(shape, parser)) return;
    const TSShapeETaper180d& r = *ETaper180d(shape);
    const TS180Layout l = Layout180(r.FlippedH, r.Turned, r.LowerPartWidth, r.UpperPartWidth, r.LowerPartOffset, r.Left,
                                    r.Bottom, r.Width, r.Height);
    if (IsTurnedFrame(l.f.Index)) return;
    const TSBend180 bend = Bend180(l, r.HRadius, r.LowerPartWidth, r.UpperPartWidth);
    const double X = FlipShapeX(shape, x);
    if (ArmBounds180(l, r.LowerPartOffset, bend.xc, X, shape, list)) return;
    if (!RunsFrom(X, bend.xc, l.xe, l.f.SigmaX)) return;

    // The outer boundary: two half-ellipses that meet the arms' outer edges
    // at xc. A failed root or division appends nothing.
    const double t = (X - bend.xc) * (X - bend.xc);
    if (bend.R == 0) return;
    const double outer = 1 - t / (bend.R * bend.R);
    if (!(outer >= 0)) return;
    const double lb = (l.w1 + bend.bi) * std::sqrt(outer);
    const double ub = (l.w2 + bend.bi) * std::sqrt(outer);
    auto fy = [shape](double y) { return FlipShapeY(shape, y); };
    if (RunsFrom(X, bend.xc, bend.xc + bend.ai, l.f.SigmaX)) {  // across the inner ellipse
        if (bend.ai == 0) return;
        const double inner = 1 - t / (bend.ai * bend.ai);
        if (!(inner >= 0)) return;
        const double li = bend.bi * std::sqrt(inner);
        if (!std::isfinite(li) || !std::isfinite(lb) || !std::isfinite(ub)) return;
        AppendSorted(list, fy(bend.yc - lb), fy(bend.yc - li), shape);
        AppendSorted(list, fy(bend.yc + li), fy(bend.yc + ub), shape);
        return;
    }
    if (!std::isfinite(lb) || !std::isfinite(ub)) return;
    AppendSorted(list, fy(bend.yc - lb), fy(bend.yc + ub), shape);
}

// ---------------------------------------------------------------------------
// Where the vertical bounds are not exact although the placement is.

namespace {

bool MirrorVeto(TSShape* shape, TSXYZParser& parser)
{
    if (!MirrorParams(shape, parser)) return true;
    const TSShapeMirror& r = *Mirror(shape);
    return IsTurnedFrame(FrameIndex(r.Flipped, r.Turned));
}

bool Mirror180dVeto(TSShape* shape, TSXYZParser& parser)
{
    if (!Mirror180dParams(shape, parser)) return true;
    const TSShapeMirror180d& r = *Mirror180d(shape);
    return IsTurnedFrame(FrameIndex(r.FlippedH, r.Turned));
}

// The point test bounds the bend by one outer ellipse about the middle of the
// box, the bounds by two half-ellipses about the middle of the gap: the two
// agree only for arms of equal width.
bool ETaper180dVeto(TSShape* shape, TSXYZParser& parser)
{
    if (!ETaper180dParams(shape, parser)) return true;
    const TSShapeETaper180d& r = *ETaper180d(shape);
    return IsTurnedFrame(FrameIndex(r.FlippedH, r.Turned)) || r.LowerPartWidth != r.UpperPartWidth;
}

}  // namespace

void RegisterMirrorShapes()
{
    TShapeRoutines mirror;
    mirror.Reader = MirrorParams;
    mirror.PointIn = PointInMirror;
    mirror.BoundsVertical = MirrorBoundsVertical;
    mirror.VerticalVeto = MirrorVeto;
    RegisterShapeRoutines(shtMirror, mirror);

    TShapeRoutines mirror180;
    mirror180.Reader = Mirror180dParams;
    mirror180.PointIn = PointInMirror180d;
    mirror180.BoundsVertical = Mirror180dBoundsVertical;
    mirror180.VerticalVeto = Mirror180dVeto;
    RegisterShapeRoutines(shtMirror180d, mirror180);

    TShapeRoutines taper180;
    taper180.Reader = ETaper180dParams;
    taper180.PointIn = PointInETaper180d;
    taper180.BoundsVertical = ETaper180dBoundsVertical;
    taper180.VerticalVeto = ETaper180dVeto;
    RegisterShapeRoutines(shtETaper180d, taper180);
}
