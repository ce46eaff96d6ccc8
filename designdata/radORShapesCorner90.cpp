// 90-degree corners: the 90-degree taper (a horizontal and a vertical arm
// joined by a quarter of an elliptic ring) and the 90-degree mirror corner
// (arms meeting at a corner cut by a straight facet, with a rectangular step
// in the inner corner). Unflipped, the horizontal arm runs along the bottom
// of the box and the vertical arm up its right side; the type's own flags
// mirror this layout within the box (the frames).
//
// Facet sizes are used as the formulas give them: the facet line, extended
// beyond its ends, bounds the arms over their whole widths.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeETaper90d* ETaper90d(TSShape* shape) { return AttachedRecord<TSShapeETaper90d>(shape, kByLibrary); }
TSShapeMirror90d* Mirror90d(TSShape* shape) { return AttachedRecord<TSShapeMirror90d>(shape, kByLibrary); }

TSArmFrame CornerFrame(std::uint8_t flippedH, std::uint8_t flippedV, double L, double B, double W, double H)
{
    switch (FrameIndex(flippedH, flippedV)) {
    case 0: return {0, L, B, W, H, 1, 1};
    case 1: return {1, L + W, B, -W, H, -1, 1};
    case 2: return {2, L, B + H, W, -H, 1, -1};
    default: return {3, L + W, B + H, -W, -H, -1, -1};
    }
}

// ---------------------------------------------------------------------------
// 90-degree taper.

struct TSTaper90Layout {
    TSArmFrame f;
    double rh, th, rv, tv;
    double xr, yt, xc, yc;
};

TSTaper90Layout Taper90Layout(const TSShapeETaper90d& r)
{
    TSTaper90Layout t{};
    t.f = CornerFrame(r.FlippedH, r.FlippedV, r.Left, r.Bottom, r.Width, r.Height);
    t.rh = t.f.SigmaX * r.HRadius;
    t.th = t.f.SigmaX * r.HThickness;
    t.rv = t.f.SigmaY * r.VRadius;
    t.tv = t.f.SigmaY * r.VThickness;
    t.xr = t.f.X0 + t.f.DX;
    t.yt = t.f.Y0 + t.f.DY;
    t.xc = t.xr - t.rh;
    t.yc = t.f.Y0 + t.rv;
    return t;
}

// semiAcross * sqrt(1 - d^2 / semiAlong^2); 0 when the division or the root
// fails.
double EllipseOffset(double semiAcross, double d, double semiAlong)
{
    if (semiAlong == 0) return 0;
    const double q = 1 - (d * d) / (semiAlong * semiAlong);
    if (!(q >= 0)) return 0;
    const double value = semiAcross * std::sqrt(q);
    return std::isfinite(value) ? value : 0;
}

// ---------------------------------------------------------------------------
// 90-degree mirror corner.

struct TSMirror90Layout {
    TSArmFrame f;
    double wv, hi, ho, wh, vi, vo;
    double xr, yt;
    bool facet;
    // The facet's x at height Y and its y at X; the square corner without one.
    double FacetX(double Y) const { return facet ? LinearInterpolate(f.Y0, f.Y0 + vo, xr - ho, xr, Y) : xr; }
    double FacetY(double X) const { return facet ? LinearInterpolate(xr - ho, xr, f.Y0, f.Y0 + vo, X) : f.Y0; }
};

TSMirror90Layout Mirror90Layout(const TSShapeMirror90d& r)
{
    TSMirror90Layout m{};
    m.f = CornerFrame(r.FlippedH, r.FlippedV, r.Left, r.Bottom, r.Width, r.Height);
    m.wv = m.f.SigmaX * r.VertPartWidth;
    m.hi = m.f.SigmaX * r.HorizonInner;
    m.ho = m.f.SigmaX * r.HorizonOuter;
    m.wh = m.f.SigmaY * r.HorPartWidth;
    m.vi = m.f.SigmaY * r.VerticalInner;
    m.vo = m.f.SigmaY * r.VerticalOuter;
    m.xr = m.f.X0 + m.f.DX;
    m.yt = m.f.Y0 + m.f.DY;
    m.facet = m.ho != 0 && m.vo != 0;
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers.

bool ETaper90dParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeETaper90d>(shape, kByLibrary, [&](TSShapeETaper90d& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
        r.VRadius = ReadShapeParam(items, sapVRadius, parser);
        r.VThickness = ReadShapeParam(items, sapVThickness, parser);
        r.HThickness = ReadShapeParam(items, sapHThickness, parser);
        r.HRadius = ReadShapeParam(items, sapHRadius, parser);
        return ReadShapeFlag(items, sapFlippedH, 0, r.FlippedH) && ReadShapeFlag(items, sapFlippedV, 0, r.FlippedV);
    });
}

bool Mirror90dParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeMirror90d>(shape, kByLibrary, [&](TSShapeMirror90d& r) {
        FillBox(r, EvaluateBox(*shape, parser));
        return FillMirror90dParams(r, *shape, parser);
    });
}

// ---------------------------------------------------------------------------
// Point tests (the shape's flips are not applied).

bool PointInETaper90d(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!ETaper90dParams(shape, parser)) return false;
    const TSShapeETaper90d& r = *ETaper90d(shape);
    const TSTaper90Layout t = Taper90Layout(r);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, false);
    const double X = p.x, Y = p.y;
    if (Between(X, t.f.X0, t.xc) && Between(Y, t.f.Y0, t.f.Y0 + t.tv)) return true;  // horizontal arm
    if (Between(X, t.xr - t.th, t.xr) && Between(Y, t.yc, t.yt)) return true;        // vertical arm
    if (!Between(X, t.xc, t.xr)) return false;
    const double farther = Farther(t.f.Y0, t.yc, t.f.SigmaY);
    if (t.f.SigmaY > 0 ? Y > farther : Y < farther) return false;
    // A semi-axis of 0 makes either ellipse test fail: outside.
    const double innerH = t.rh - t.th, innerV = t.rv - t.tv;
    if (innerH == 0 || innerV == 0) return false;
    if (InsideEllipse(X - t.xc, innerH, Y - t.yc, innerV)) return false;
    return InsideEllipse(X - t.xc, t.rh, Y - t.yc, t.rv);
}

bool PointInMirror90d(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!Mirror90dParams(shape, parser)) return false;
    const TSShapeMirror90d& r = *Mirror90d(shape);
    const TSMirror90Layout m = Mirror90Layout(r);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, false);
    const double X = p.x, Y = p.y, y0 = m.f.Y0;
    if (Between(X, m.f.X0, m.FacetX(Y)) && Between(Y, y0, y0 + m.wh)) return true;               // horizontal arm
    if (Between(X, m.xr - m.wv, m.xr) && Between(Y, m.FacetY(X), m.yt)) return true;             // vertical arm
    if (Between(X, m.xr - m.wv - m.hi, m.xr - m.wv) && Between(Y, y0 + m.wh, y0 + m.wh + m.vi))  // the step
        return m.f.SigmaY * Y >= m.f.SigmaY * m.FacetY(X);
    return false;
}

// ---------------------------------------------------------------------------
// Vertical bounds (the rotation is not applied; the shape's flips are).

void ETaper90dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!ETaper90dParams(shape, parser)) return;
    const TSTaper90Layout t = Taper90Layout(*ETaper90d(shape));
    const double X = FlipShapeX(shape, x);
    const int sx = t.f.SigmaX;
    double a = 0, b = 0;
    if (RunsFrom(X, t.f.X0, t.xc, sx)) {
        a = t.f.Y0;
        b = t.f.Y0 + t.tv;
    } else if (RunsFrom(X, t.xr - t.th, t.xr, sx)) {
        a = t.yc - EllipseOffset(t.rv, X - t.xc, t.rh);
        b = t.yt;
    } else if (RunsFrom(X, t.xc, t.xr - t.th, sx)) {
        a = t.yc - EllipseOffset(t.rv, X - t.xc, t.rh);
        b = t.yc - EllipseOffset(t.rv - t.tv, X - t.xc, t.rh - t.th);
    } else {
        return;
    }
    AppendSorted(list, FlipShapeY(shape, a), FlipShapeY(shape, b), shape);
}

void Mirror90dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!Mirror90dParams(shape, parser)) return;
    const TSMirror90Layout m = Mirror90Layout(*Mirror90d(shape));
    const double X = FlipShapeX(shape, x);
    const double y0 = m.f.Y0;
    double a = 0, b = 0;
    if (Between(X, m.f.X0, m.xr - m.wv - m.hi)) {
        a = y0;
        b = y0 + m.wh;
    } else if (Between(X, m.xr - m.wv, m.xr)) {
        a = m.FacetY(X);
        b = m.yt;
    } else if (Between(X, m.xr - m.wv - m.hi, m.xr - m.wv)) {
        a = Farther(y0, m.FacetY(X), m.f.SigmaY);
        b = Farther(y0 + m.wh, y0 + m.wh + m.vi, m.f.SigmaY);
    } else {
        return;
    }
    AppendSorted(list, FlipShapeY(shape, a), FlipShapeY(shape, b), shape);
}

void RegisterCornerShapes()
{
    TShapeRoutines taper90;
    taper90.Reader = ETaper90dParams;
    taper90.PointIn = PointInETaper90d;
    taper90.BoundsVertical = ETaper90dBoundsVertical;
    RegisterShapeRoutines(shtETaper90d, taper90);

    TShapeRoutines mirror90;
    mirror90.Reader = Mirror90dParams;
    mirror90.PointIn = PointInMirror90d;
    mirror90.BoundsVertical = Mirror90dBoundsVertical;
    RegisterShapeRoutines(shtMirror90d, mirror90);
}
