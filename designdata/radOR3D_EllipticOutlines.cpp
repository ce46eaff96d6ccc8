// Outlines of the shapes built on an ellipse given by its centre and
// semi-axes: the ellipse, the ring (two concentric ellipses), the ellipse
// sector (a pie slice) and the arc (a ring cut to a sector). All four sample
// the ellipse with one walk along x that turns back at the ends of the
// ellipse, so that equal steps in x cover the upper and the lower half.
// Their centres are absolute coordinates of the shape's plane.
#include <cmath>

#include "designdata/radOR3D_OutlineSupport.h"

using namespace outline;

namespace {

// Samples of the ellipse and the ring (per pass).
constexpr int kEllipseSamples = 102;
constexpr int kRingSamples = 101;
// The step of every outer walk is the span over this many steps.
constexpr double kSpanSteps = 100;

// An angle (degrees) taken into [0, 360). Exact, since fmod is; a negative
// angle names the same ellipse point as the angle 360 degrees further on.
double ReduceAngle(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d >= 360.0 ? 0.0 : d;
}

// The angular extent of an arc: reduced by whole turns while it exceeds 360
// degrees, raised by whole turns while it is negative.
double ReduceExtent(double degrees)
{
    if (degrees > 360.0) {
        const double d = std::fmod(degrees, 360.0);
        return d == 0 ? 360.0 : d;
    }
    if (degrees < 0) return ReduceAngle(degrees);
    return degrees;
}

bool UsableStep(double step) { return std::isfinite(step) && step > 0; }

// ---------------------------------------------------------------------------
// Readers. The ellipse, the ring and the sector take no shifts; the arc
// takes them by match on its box, which it uses only for its flip centre.

bool EllipseReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts&)
{
    return AcquireShapeRecord<TSShapeEllipse>(shape, kByOutline, [&](TSShapeEllipse& e) {
        shapefamily::FillEllipseParams(e, *shape, parser);
        return true;
    });
}

bool RingReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts&)
{
    return AcquireShapeRecord<TSShapeRing>(shape, kByOutline, [&](TSShapeRing& r) {
        shapefamily::FillRingParams(r, *shape, parser);
        return true;
    });
}

bool SectorReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeSectorEllipse>(shape, kByOutline, [&](TSShapeSectorEllipse& s) {
        shapefamily::FillBox(s, ShiftedBox(*shape, parser, shifts, TEShiftRule::None));
        shapefamily::FillSectorEllipseParams(s, *shape, parser);
        return true;
    });
}

bool ArcReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return AcquireShapeRecord<TSShapeArc>(shape, kByOutline, [&](TSShapeArc& a) {
        shapefamily::FillBox(a, ShiftedBox(*shape, parser, shifts, TEShiftRule::Match));
        shapefamily::FillArcParams(a, *shape, parser);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Builders.

TSEllipseWalk FullWalk(double hc, double vc, double hr, double vr, int samples)
{
    const TSEllipseArcSpan span = EllipseArcSpan(hc, hr, 0, 360, false);
    TSEllipseWalk w;
    w.HC = hc;
    w.VC = vc;
    w.HR = hr;
    w.VR = vr;
    w.StartX = span.Start;
    w.Dir = span.Dir;
    w.Step = span.Span / kSpanSteps;
    w.Samples = samples;
    w.Sign = 1;
    return w;
}

TSOutlinePlacement RotationOnly(double rotation) { return TSOutlinePlacement{rotation, 0, 0, 0, 0}; }

// Once round from the leftmost point over the top, and one step further:
// the last two edges retrace the first one (the merge of coincident
// crossings absorbs the doubled crossings).
bool EllipseBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeEllipse* e = AttachedRecord<TSShapeEllipse>(shape, kByOutline);
    if (!e) return false;
    const TSEllipseWalk walk = FullWalk(e->HCenter, e->VCenter, e->HRadius, e->VRadius, kEllipseSamples);
    if (!UsableStep(walk.Step)) return false;
    outline.clear();
    outline.reserve(kEllipseSamples + 1);
    WalkEllipseArc(walk, outline);
    outline.push_back(outline.front());
    placement = RotationOnly(e->Rotation);
    return AllFinite(outline);
}

// The sector's arc from the start to the end angle, the centre, and the
// first point again; a full sector is the arc alone, once round and one
// sample more at the start.
bool SectorBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeSectorEllipse* s = AttachedRecord<TSShapeSectorEllipse>(shape, kByOutline);
    if (!s || !(s->HRadius > 0)) return false;
    const TSEllipseArcSpan span = EllipseArcSpan(s->HCenter, s->HRadius, s->SAngle, s->SAngle + s->FAngle, false);
    TSEllipseWalk w{s->HCenter,      s->VCenter, s->HRadius, s->VRadius, span.Start, span.Dir, span.Span / kSpanSteps,
                    kEllipseSamples, 1,          true,       span.End,   span.Span};
    if (!UsableStep(w.Step)) return false;
    outline.clear();
    outline.reserve(kEllipseSamples + 1);
    WalkEllipseArc(w, outline);
    if (!span.Full) {
        outline.back() = {s->HCenter, s->VCenter};
        outline.push_back(outline.front());
    }
    placement = TSOutlinePlacement{s->Rotation, s->Left, s->Bottom, s->Width, s->Height};
    return AllFinite(outline);
}

// The outer edge from the start to the end angle, then the inner edge back
// from the end to the start angle, closed unless the arc is full.
bool ArcBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeArc* a = AttachedRecord<TSShapeArc>(shape, kByOutline);
    if (!a || !(a->HRadius > 0)) return false;
    const double a0 = a->SAngle, a1 = a->SAngle + a->FAngle;
    const TSEllipseArcSpan outer = EllipseArcSpan(a->HCenter, a->HRadius, a0, a1, false);
    const double step = outer.Span / kSpanSteps;
    if (!UsableStep(step)) return false;
    const int n = ReduceExtent(a->FAngle) > 180 ? 101 : 100;
    outline.clear();
    outline.reserve(2 * static_cast<std::size_t>(n) + 3);
    WalkEllipseArc({a->HCenter, a->VCenter, a->HRadius, a->VRadius, outer.Start, outer.Dir, step, n + 1, 1, !outer.Full,
                    outer.End, outer.Span},
                   outline);
    const double hri = a->HRadius - a->HThickness, vri = a->VRadius - a->VThickness;
    const TSEllipseArcSpan inner = EllipseArcSpan(a->HCenter, hri, a0, a1, true);
    WalkEllipseArc({a->HCenter, a->VCenter, hri, vri, inner.Start, inner.Dir, inner.Span / n, n + 1, -1, true,
                    inner.End, inner.Span},
                   outline);
    if (!outer.Full) outline.push_back(outline.front());
    placement = TSOutlinePlacement{a->Rotation, a->Left, a->Bottom, a->Width, a->Height};
    return AllFinite(outline);
}

// The table's builder of the ring: its outer pass.
bool RingOuterBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeRing* r = AttachedRecord<TSShapeRing>(shape, kByOutline);
    if (!r || !BuildRingPass(*r, false, outline)) return false;
    placement = RotationOnly(r->Rotation);
    return AllFinite(outline);
}

// The ring's crossings: the outer and the inner outline are each built,
// placed, intersected and emptied in turn; the list is ordered once at the
// end.
void RingCrossings(TSShape* shape, double position, TShapeCrossingList& list, TSXYZParser& parser, int direction,
                   bool /*rebuild: the ring always rebuilds*/, const TSOutlineShifts& shifts)
{
    if (!std::isfinite(position)) return;  // no place in the order of the list
    if (!RingReader(shape, parser, shifts)) return;
    const TSShapeRing* r = AttachedRecord<TSShapeRing>(shape, kByOutline);
    for (bool inner : {false, true}) {
        if (BuildRingPass(*r, inner, shape->Outline)) {
            PlaceOutline(shape, RotationOnly(r->Rotation), TEOutlineFlipCentre::Axes);
            AddOutlineCrossings(shape->Outline, list, shape, position, direction);
        }
        shape->Outline.clear();
    }
    SortAndMergeCrossings(list);
}

}  // namespace

TSEllipseArcSpan EllipseArcSpan(double hc, double hr, double a0, double a1, bool reversed)
{
    TSEllipseArcSpan s;
    const double r0 = ReduceAngle(a0), r1 = ReduceAngle(a1);
    if (a1 == a0 || a1 == a0 + 360 || a1 == a0 - 360 || r0 == r1) {
        s.Full = true;
        s.Start = s.End = hc - hr;
        s.Dir = 1;
        s.Span = 4 * hr;
        return s;
    }
    const double x0 = hc - hr * CosDeg(r0), x1 = hc - hr * CosDeg(r1);
    const double left = hc - hr, right = hc + hr;
    // Round the far end: from x to the right end, across, and back to y.
    auto roundRight = [&](double from, double to) { return (right - from) + 2 * hr + (to - left); };
    if (!reversed) {
        s.Start = x0;
        s.End = x1;
        if (r0 >= 180) {
            s.Dir = -1;
            if (r1 >= 180)
                s.Span = r1 <= r0 ? roundRight(x1, x0) : x0 - x1;
            else
                s.Span = x0 + x1 - 2 * left;
        } else {
            s.Dir = 1;
            if (r1 <= 180)
                s.Span = r1 < r0 ? roundRight(x0, x1) : x1 - x0;
            else
                s.Span = 2 * right - x0 - x1;
        }
        return s;
    }
    s.Start = x1;
    s.End = x0;
    if (r0 >= 180 && r1 >= 180) {
        s.Dir = 1;
        s.Span = r1 < r0 ? roundRight(x1, x0) : x0 - x1;
    } else if (r0 >= 180) {
        s.Dir = -1;
        s.Span = x1 + x0 - 2 * left;
    } else if (r1 <= 180) {
        s.Dir = -1;
        s.Span = r1 < r0 ? roundRight(x0, x1) : x1 - x0;
    } else {
        s.Dir = 1;
        s.Span = 2 * right - x0 - x1;
    }
    return s;
}

namespace {

// Where a walk that started at x0 in the direction dir0 is after the
// distance d along x: the walk runs round the ellipse, rightwards from its
// left end over 2 hr, then leftwards back over 2 hr. A walk on an ellipse
// without width stays where it started.
void FoldWalk(const TSEllipseWalk& w, double d, double& x, int& dir)
{
    const double leg = 2 * w.HR;
    if (!(leg > 0)) {
        x = w.StartX;
        dir = w.Dir;
        return;
    }
    const double left = w.HC - w.HR, right = w.HC + w.HR;
    const double t0 = w.Dir > 0 ? w.StartX - left : leg + (right - w.StartX);
    double t = std::fmod(t0 + d, 2 * leg);
    if (t < 0) t += 2 * leg;
    if (t < leg) {
        x = left + t;
        dir = 1;
    } else {
        x = right - (t - leg);
        dir = -1;
    }
}

}  // namespace

void WalkEllipseArc(const TSEllipseWalk& w, TA2DPointRecord& outline)
{
    const double hr2 = w.HR * w.HR;
    for (int j = 0; j < w.Samples; ++j) {
        const bool end = w.HasEnd && j == w.Samples - 1;
        double x = 0;
        int dir = 1;
        FoldWalk(w, end ? w.EndDistance : j * w.Step, x, dir);
        if (end) x = w.End;
        const double dx = x - w.HC;
        const double q = hr2 > 0 ? 1 - dx * dx / hr2 : 0;
        const double r = q > 0 ? w.VR * std::sqrt(q) : 0;  // q > 0 is false for a NaN too
        outline.push_back({x, w.VC + w.Sign * dir * r});
    }
}

bool BuildRingPass(const TSShapeRing& ring, bool inner, TA2DPointRecord& outline)
{
    const double hr = inner ? ring.HRadius - ring.HThickness : ring.HRadius;
    const double vr = inner ? ring.VRadius - ring.VThickness : ring.VRadius;
    const TSEllipseWalk walk = FullWalk(ring.HCenter, ring.VCenter, hr, vr, kRingSamples);
    if (!UsableStep(walk.Step)) return false;
    outline.clear();
    outline.reserve(kRingSamples + 1);
    WalkEllipseArc(walk, outline);
    outline.push_back(outline.front());
    return AllFinite(outline);
}

void RegisterEllipticOutlines()
{
    using R = TEOutlineReads;
    using F = TEOutlineFlipCentre;
    RegisterOutlineRoutines(shtEllipse, Entry(EllipseReader, EllipseBuilder, R::OnRebuild, F::Axes, true, true));
    RegisterOutlineRoutines(shtSectorEllipse, Entry(SectorReader, SectorBuilder, R::OnRebuild, F::Axes, true, true));
    RegisterOutlineRoutines(shtArc, Entry(ArcReader, ArcBuilder, R::OnRebuild, F::BoxCentre, true, true));
    TOutlineRoutines ring =
        Entry(RingReader, RingOuterBuilder, R::OnRebuild, F::Axes, false, true, TEOutlineRebuild::Always);
    ring.Crossing = RingCrossings;  // two outlines in turn
    RegisterOutlineRoutines(shtRing, ring);
}
