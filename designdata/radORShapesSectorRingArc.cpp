// Ellipse sector, ring and arc shapes: regions of an ellipse given by its
// centre and semi-axes, cut by two rays and/or an inner ellipse.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies.h"
#include "designdata/radORShapesFamilySupport.h"

namespace {

constexpr auto kByLibrary = TEEvaluatedBy::ShapeLibrary;

// The ellipse and its two rays; rays are represented by their points at the
// distance hr from the centre.
struct Geometry {
    double hc, vc, hr, vr, ht, vt, sa, fa;
    TSPoint2D P1, P2;

    Geometry(double hc_, double vc_, double hr_, double vr_, double ht_, double vt_, double sa_, double fa_)
        : hc(hc_), vc(vc_), hr(hr_), vr(vr_), ht(ht_), vt(vt_), sa(sa_), fa(fa_)
    {
        P1 = {hc - hr * CosDeg(sa), vc + hr * SinDeg(sa)};
        P2 = {hc + hr * CosDeg(180 - sa - fa), vc + hr * SinDeg(180 - sa - fa)};
    }

    double yA(double x) const { return LinearInterpolate(hc, P1.x, vc, P1.y, x); }
    double yB(double x) const { return LinearInterpolate(hc, P2.x, vc, P2.y, x); }

    // Half-height at x of an ellipse with semi-axes a (horizontal) and b
    // about the centre; 0 when the root or the division fails.
    double HalfHeight(double x, double a, double b) const
    {
        if (a == 0) return 0;
        const double u = (x - hc) / a;
        return b * SafeSqrt(1 - u * u);
    }
    double to(double x) const { return HalfHeight(x, hr, vr); }
    double ti(double x) const { return HalfHeight(x, hr - ht, vr - vt); }

    // (x - hc)^2 / a^2 + (y - vc)^2 / b^2; false when a semi-axis is 0.
    bool EllipseMeasure(double x, double y, double a, double b, double& value) const
    {
        if (a == 0 || b == 0) return false;
        const double u = (x - hc) / a;
        const double v = (y - vc) / b;
        value = u * u + v * v;
        return std::isfinite(value);
    }
};

void AppendFlipped(TShapeBoundsList& list, TSShape* shape, double e1, double e2)
{
    const double y1 = FlipShapeY(shape, e1);
    const double y2 = FlipShapeY(shape, e2);
    AppendShapeBounds(list, std::min(y1, y2), std::max(y1, y2), shape);
}

TSShapeSectorEllipse* Sector(TSShape* shape) { return AttachedRecord<TSShapeSectorEllipse>(shape, kByLibrary); }
TSShapeRing* Ring(TSShape* shape) { return AttachedRecord<TSShapeRing>(shape, kByLibrary); }
TSShapeArc* Arc(TSShape* shape) { return AttachedRecord<TSShapeArc>(shape, kByLibrary); }

Geometry SectorGeometry(const TSShapeSectorEllipse& s)
{
    return {s.HCenter, s.VCenter, s.HRadius, s.VRadius, 0, 0, s.SAngle, s.FAngle};
}
Geometry RingGeometry(const TSShapeRing& r)
{
    return {r.HCenter, r.VCenter, r.HRadius, r.VRadius, r.HThickness, r.VThickness, 0, 180};
}
Geometry ArcGeometry(const TSShapeArc& a)
{
    return {a.HCenter, a.VCenter, a.HRadius, a.VRadius, a.HThickness, a.VThickness, a.SAngle, a.FAngle};
}

// Whether the direction from the centre to (x, y) lies within the sweep
// that runs clockwise from the start ray (at 180 - sa degrees) over fa
// degrees (counter-clockwise for a negative fa); the centre belongs to it.
// Directions along the axes are taken exactly, and a point on either ray
// (within 1e-9 degrees) belongs to the sweep.
bool WithinSweep(const Geometry& g, double x, double y)
{
    constexpr double kRayTolerance = 1e-9;
    if (std::fabs(g.fa) >= 360) return true;
    const double dx = x - g.hc;
    const double dy = y - g.vc;
    if (dx == 0 && dy == 0) return true;
    double phi = 0;
    if (dy == 0)
        phi = dx > 0 ? 0 : 180;
    else if (dx == 0)
        phi = dy > 0 ? 90 : 270;
    else
        phi = std::atan2(dy, dx) / kDegToRad;
    auto reduce = [](double d) {
        d = std::fmod(d, 360.0);
        return d < 0 ? d + 360.0 : d;
    };
    const double start = 180 - g.sa;
    const double swept = g.fa >= 0 ? reduce(start - phi) : reduce(phi - start);
    return swept <= std::fabs(g.fa) + kRayTolerance || swept >= 360 - kRayTolerance;
}

// Outcome of one case of the arc's vertical bounds.
enum class CaseResult { Done, TryNext };

// The quarter cases and the general upper arc of ArcBoundsVertical.
CaseResult LowerQuarterFromBelow(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    // sa = 270, fa = 90: from the negative y axis clockwise to the negative x axis.
    if (x > g.hc) return CaseResult::Done;
    if (g.P2.x <= x && x <= g.hc - ri) {
        AppendFlipped(list, shape, g.yB(x), g.vc - g.to(x));
        return CaseResult::Done;
    }
    if (g.hc - ri < x && x <= g.hc) {
        AppendFlipped(list, shape, g.vc - g.to(x), g.vc - g.ti(x));
        return CaseResult::Done;
    }
    return CaseResult::TryNext;
}

CaseResult LowerQuarterFromRight(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    // sa = 180, fa = 90: from the positive x axis clockwise to the negative y axis.
    if (x < g.hc) return CaseResult::Done;
    if (g.hc + ri <= x && x <= g.P1.x) {
        AppendFlipped(list, shape, g.yA(x), g.vc - g.to(x));
        return CaseResult::Done;
    }
    if (g.hc <= x && x < g.hc + ri) {
        AppendFlipped(list, shape, g.vc - g.to(x), g.vc - g.ti(x));
        return CaseResult::Done;
    }
    return CaseResult::TryNext;
}

CaseResult UpperQuarterFromLeft(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    // sa = 0, fa = 90: from the negative x axis clockwise to the positive y axis.
    if (x > g.hc) return CaseResult::Done;
    if (g.P1.x <= x && x <= g.hc - ri) {
        AppendFlipped(list, shape, g.yA(x), g.vc + g.to(x));
        return CaseResult::Done;
    }
    if (g.hc - ri < x && x <= g.hc) {
        AppendFlipped(list, shape, g.vc + g.ti(x), g.vc + g.to(x));
        return CaseResult::Done;
    }
    return CaseResult::TryNext;
}

CaseResult UpperFromTop(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    // sa = 90: from the positive y axis clockwise.
    if (x < g.hc) return CaseResult::Done;
    if (g.hc + ri <= x && x <= g.P2.x) {
        AppendFlipped(list, shape, g.yB(x), g.vc + g.to(x));
        return CaseResult::Done;
    }
    if (g.hc <= x && x < g.hc + ri) {
        AppendFlipped(list, shape, g.vc + g.ti(x), g.vc + g.to(x));
        return CaseResult::Done;
    }
    return CaseResult::TryNext;
}

void UpperGeneral(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    if (g.P1.x <= x && x <= g.hc - ri)
        AppendFlipped(list, shape, g.yA(x), g.vc + g.to(x));
    else if (g.hc + ri <= x && x <= g.P2.x)
        AppendFlipped(list, shape, g.yB(x), g.vc + g.to(x));
    else if (g.hc - ri < x && x < g.hc + ri)
        AppendFlipped(list, shape, g.vc + g.ti(x), g.vc + g.to(x));
}

void UpperArcBounds(const Geometry& g, double x, double ri, TSShape* shape, TShapeBoundsList& list)
{
    if (!(g.P1.y >= g.vc && g.P2.y >= g.vc)) return;
    if (g.sa == 0 && g.fa == 90 && UpperQuarterFromLeft(g, x, ri, shape, list) == CaseResult::Done) return;
    if (g.sa == 90 && UpperFromTop(g, x, ri, shape, list) == CaseResult::Done) return;
    UpperGeneral(g, x, ri, shape, list);
}

}  // namespace

bool SectorEllipseParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeSectorEllipse>(shape, kByLibrary, [&](TSShapeSectorEllipse& s) {
        shapefamily::FillBox(s, shapefamily::EvaluateBox(*shape, parser));
        shapefamily::FillSectorEllipseParams(s, *shape, parser);
        return true;
    });
}

bool RingParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeRing>(shape, kByLibrary, [&](TSShapeRing& r) {
        shapefamily::FillRingParams(r, *shape, parser);
        return true;
    });
}

bool ArcParams(TSShape* shape, TSXYZParser& parser)
{
    return AcquireShapeRecord<TSShapeArc>(shape, kByLibrary, [&](TSShapeArc& a) {
        shapefamily::FillBox(a, shapefamily::EvaluateBox(*shape, parser));
        shapefamily::FillArcParams(a, *shape, parser);
        return true;
    });
}

bool PointInSectorEllipse(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!SectorEllipseParams(shape, parser)) return false;
    const TSShapeSectorEllipse& s = *Sector(shape);
    const Geometry g = SectorGeometry(s);
    const TSPoint2D p = shapefamily::UnplaceQuery(*shape, x, y, s.Rotation, true);
    if (!WithinSweep(g, p.x, p.y)) return false;
    double outer = 0;
    return g.EllipseMeasure(p.x, p.y, g.hr, g.vr, outer) && outer <= 1;
}

bool PointInRing(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!RingParams(shape, parser)) return false;
    const TSShapeRing& r = *Ring(shape);
    const Geometry g = RingGeometry(r);
    const TSPoint2D p = shapefamily::UnplaceQuery(*shape, x, y, r.Rotation, true);
    double outer = 0, inner = 0;
    return g.EllipseMeasure(p.x, p.y, g.hr, g.vr, outer) &&
           g.EllipseMeasure(p.x, p.y, g.hr - g.ht, g.vr - g.vt, inner) && outer <= 1 && inner > 1;
}

bool PointInArc(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!ArcParams(shape, parser)) return false;
    const TSShapeArc& a = *Arc(shape);
    const Geometry g = ArcGeometry(a);
    const TSPoint2D p = shapefamily::UnplaceQuery(*shape, x, y, a.Rotation, true);
    if (!WithinSweep(g, p.x, p.y)) return false;
    double outer = 0, inner = 0;
    return g.EllipseMeasure(p.x, p.y, g.hr, g.vr, outer) &&
           g.EllipseMeasure(p.x, p.y, g.hr - g.ht, g.vr - g.vt, inner) && outer <= 1 && inner >= 1;
}

void SectorEllipseBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!SectorEllipseParams(shape, parser)) return;
    const Geometry g = SectorGeometry(*Sector(shape));
    x = FlipShapeX(shape, x);
    if (x < g.hc - g.hr || x > g.hc + g.hr) return;
    const double rayEnd = x <= g.hc ? g.yA(x) : g.yB(x);
    const double top = g.vc + g.to(x);
    // Beyond the point where the ray leaves the ellipse the line meets
    // nothing between the ray and the ellipse.
    if (rayEnd > top) return;
    AppendFlipped(list, shape, rayEnd, top);
}

void RingBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!RingParams(shape, parser)) return;
    const Geometry g = RingGeometry(*Ring(shape));
    x = FlipShapeX(shape, x);
    if (x < g.hc - g.hr || x > g.hc + g.hr) return;
    const double ri = g.hr - g.ht;
    if ((g.hc - g.hr <= x && x <= g.hc - ri) || (g.hc + ri <= x && x <= g.hc + g.hr)) {
        AppendFlipped(list, shape, g.vc - g.to(x), g.vc + g.to(x));
        return;
    }
    AppendFlipped(list, shape, g.vc - g.to(x), g.vc - g.ti(x));
    AppendFlipped(list, shape, g.vc + g.ti(x), g.vc + g.to(x));
}

void ArcBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!ArcParams(shape, parser)) return;
    const Geometry g = ArcGeometry(*Arc(shape));
    x = FlipShapeX(shape, x);
    if (x < g.hc - g.hr || x > g.hc + g.hr) return;
    const double ri = g.hr - g.ht;
    if (g.P1.y <= g.vc && g.P2.y <= g.vc) {
        if (g.sa == 270 && g.fa == 90 && LowerQuarterFromBelow(g, x, ri, shape, list) == CaseResult::Done) return;
        if (g.sa == 180 && g.fa == 90 && LowerQuarterFromRight(g, x, ri, shape, list) == CaseResult::Done) return;
        // Any other lower arc has no bounds, unless both rays lie on the
        // centre line: that half ring is handled as an upper arc.
        if (!(g.P1.y == g.vc && g.P2.y == g.vc)) return;
    }
    UpperArcBounds(g, x, ri, shape, list);
}

bool HasSectorEllipseAngle(TSShape* shape, TSXYZParser& parser)
{
    if (!SectorEllipseParams(shape, parser)) return true;
    const TSShapeSectorEllipse& s = *Sector(shape);
    return s.SAngle > 90 || s.FAngle > 90;
}

namespace {

// The vertical bounds take the region above the start ray left of the centre
// and above the end ray right of it, up to the ellipse. That is the sector
// only when the start ray points into the upper left (0 <= sa < 90) and the
// end ray into the upper right (90 < sa + fa <= 180), besides the angles of
// HasSectorEllipseAngle.
bool SectorBoundsInexact(TSShape* shape, TSXYZParser& parser)
{
    if (HasSectorEllipseAngle(shape, parser)) return true;
    const TSShapeSectorEllipse& s = *Sector(shape);
    return s.SAngle < 0 || s.SAngle >= 90 || s.SAngle + s.FAngle <= 90;
}

}  // namespace

void RegisterSectorRingArcShapes()
{
    TShapeRoutines sector;
    sector.Reader = SectorEllipseParams;
    sector.PointIn = PointInSectorEllipse;
    sector.BoundsVertical = SectorEllipseBoundsVertical;
    sector.VerticalVeto = SectorBoundsInexact;
    RegisterShapeRoutines(shtSectorEllipse, sector);

    TShapeRoutines ring;
    ring.Reader = RingParams;
    ring.PointIn = PointInRing;
    ring.BoundsVertical = RingBoundsVertical;
    RegisterShapeRoutines(shtRing, ring);

    TShapeRoutines arc;
    arc.Reader = ArcParams;
    arc.PointIn = PointInArc;
    arc.BoundsVertical = ArcBoundsVertical;
    RegisterShapeRoutines(shtArc, arc);
}
