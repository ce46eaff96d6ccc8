// Cosine, sine and offset S-bend shapes: a guide of linearly changing width
// whose centre line moves across the shape's height along a closed formula.
#include <algorithm>
#include <cmath>

#include "designdata/radORShapeFamilies.h"
#include "designdata/radORShapesSBendCommon.h"

namespace {

// Computes the lower and upper edge of an S-bend guide at a position along its length, and answers
// point tests and vertical bounds from that pair. A query first reads the shape's parameters into
// its attached record, then copies them out as plain values, converts the position into a frame,
// and evaluates one of three curves. The sideways step is added last, so the curve formulas don't
// deal with it. Point tests use a frame built for the query, while vertical bounds assume an
// unturned shape, which is why each registration also supplies a veto routine.
constexpr auto kByLibrary = TEEvaluatedBy::ShapeLibrary;

// Cosine and Sine take their values from a TSShapeSBend record, Offset from a TSShapeOffsetSBend
// one, so the curve passed on must match the record that was read.
enum class Curve { Cosine, Sine, Offset };

// The edges at the along coordinate a, the sideways step not yet applied.
bool CurveEdges(Curve curve, const TSBendValues& v, const TSBendFrame& f, double a, double& lower, double& upper)
{
    // With WidthDirection nonzero there is no lead-in: u starts at A0 and the width w goes
    // linearly from LEW there to REW at A0 + LA. Otherwise the curve starts LEW further along and
    // its length Lb is shorter by the same amount.
    const double s0 = v.WidthDirection != 0 ? 0 : v.LEW;
    const double Lb = f.LA - s0;
    const double u = a - f.A0 - s0;
    const double w = f.LA == 0 ? v.LEW : v.LEW + (v.REW - v.LEW) * (a - f.A0 - s0) / f.LA;
    switch (curve) {
    case Curve::Cosine: {
        if (Lb == 0) return false;
        // T is the room left beside the guide at its local width, so d = T puts the upper edge
        // exactly at C0 + LC.
        const double T = f.LC - w;
        // With Period 1 and Offset 0, d is 0 at u = 0, T / 2 halfway and T at u = Lb. Offset 1
        // shifts the phase by half a turn, so the guide runs from T back to 0.
        const double d = T / 2 * (1 - CosPi(v.Period * (u + Lb * v.Offset) / Lb));
        lower = f.C0 + d;
        upper = lower + w;
        break;
    }
    case Curve::Sine: {
        const double T = f.LC - w;
        double d = 0;
        // Unlike the other two curves, a zero length isn't refused here: d stays 0 and the guide
        // lies against C0.
        if (Lb != 0) {
            // S climbs from 0 to T with zero slope at both ends. At a quarter of Lb it is T *
            // (0.25 - 1 / kTwoPi), about 0.09 T, and at half it is T / 2. A nonzero Offset runs
            // the same climb backwards.
            const double S = T * u / Lb - T / kTwoPi * SinPi(2 * u / Lb);
            d = v.Offset == 0 ? S : T - S;
        }
        if (!std::isfinite(d)) d = 0;
        lower = f.C0 + d;
        upper = lower + w;
        break;
    }
    case Curve::Offset: {
        if (Lb == 0) return false;
        const double d = v.HSbend / 2 * (1 - CosPi(v.Period * u / Lb));
        const double widest = std::max(v.LEW / 2, v.REW / 2);
        // The usual base makes the guide end against C0 + LC. With LC 10, HSbend 6, both widths 2
        // and Period 1, base is 3, the centre moves from 3 to 9 above C0, and the upper edge ends
        // at 10.
        const double base = widest == f.LC ? widest : f.LC - v.HSbend - v.REW / 2;
        const double centre = f.C0 + base + d;
        lower = centre - w / 2;
        upper = centre + w / 2;
        break;
    }
    }
    // Edges that overflowed or became NaN are reported as no guide, so callers never compare
    // against them or append them.
    return std::isfinite(lower) && std::isfinite(upper);
}

// The edges with the sideways step of the middle applied.
bool GuideEdges(Curve curve, const TSBendValues& v, const TSBendFrame& f, double a, double& lower, double& upper)
{
    if (!CurveEdges(curve, v, f, a, lower, upper)) return false;
    double t = v.SBO / 2;
    // A positive Offset mirrors the cosine and the sine S-bend and moves the
    // jog to the other side, as in their outlines.
    if (curve != Curve::Offset && v.Offset > 0) t = -t;
    ApplyMiddleJog(f, a, t, lower, upper);
    return true;
}

bool PointInCurve(Curve curve, const TSBendValues& v, TSShape* shape, double x, double y)
{
    double a = 0, c = 0;
    // PointFrame also fills a and c, the along and across coordinates of the query, so it must run
    // before the edges are evaluated.
    const TSBendFrame f = PointFrame(v, *shape, x, y, a, c);
    double lower = 0, upper = 0;
    return GuideEdges(curve, v, f, a, lower, upper) && lower <= c && c <= upper;
}

void CurveBoundsVertical(Curve curve, const TSBendValues& v, TSShape* shape, double x, TShapeBoundsList& list)
{
    double xq = 0;
    // The frame below is the unturned one, so xq serves directly as the along coordinate.
    if (!BoundsQueryX(v, *shape, x, xq)) return;
    const TSBendFrame f = UnturnedFrame(v);
    double lower = 0, upper = 0;
    if (!GuideEdges(curve, v, f, xq, lower, upper)) return;
    AppendPlacedInterval(v, shape, lower, upper, list);
}

// Valid only after the matching reader has returned true, since the attached record is
// dereferenced unchecked.
TSBendValues SBendValues(TSShape* shape) { return ValuesOf(*AttachedRecord<TSShapeSBend>(shape, kByLibrary)); }
TSBendValues OffsetValues(TSShape* shape) { return ValuesOf(*AttachedRecord<TSShapeOffsetSBend>(shape, kByLibrary)); }

bool SBendTurned(TSShape* shape, TSXYZParser& parser)
{
    // A shape whose parameters can't be read counts as turned. The short circuit also keeps
    // SBendValues from touching a record that wasn't filled.
    return !SBendParams(shape, parser) || SBendValues(shape).Turned;
}
bool SineSBendTurned(TSShape* shape, TSXYZParser& parser)
{
    return !SineSBendParams(shape, parser) || SBendValues(shape).Turned;
}
bool OffsetSBendTurned(TSShape* shape, TSXYZParser& parser)
{
    return !OffsetSBendParams(shape, parser) || OffsetValues(shape).Turned;
}

}  // namespace

bool SBendParams(TSShape* shape, TSXYZParser& parser)
{
    // Only the cosine curve asks for the Period key; the sine formula never uses Period.
    return ReadSBendRecord(shape, parser, kByLibrary, TSBendKeys{.Period = true});
}

bool SineSBendParams(TSShape* shape, TSXYZParser& parser)
{
    return ReadSBendRecord(shape, parser, kByLibrary, TSBendKeys{});
}

bool OffsetSBendParams(TSShape* shape, TSXYZParser& parser)
{
    return ReadOffsetSBendRecord(shape, parser, kByLibrary, {});
}

bool PointInSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return SBendParams(shape, parser) && PointInCurve(Curve::Cosine, SBendValues(shape), shape, x, y);
}

bool PointInSineSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return SineSBendParams(shape, parser) && PointInCurve(Curve::Sine, SBendValues(shape), shape, x, y);
}

bool PointInOffsetSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return OffsetSBendParams(shape, parser) && PointInCurve(Curve::Offset, OffsetValues(shape), shape, x, y);
}

void SBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (SBendParams(shape, parser)) CurveBoundsVertical(Curve::Cosine, SBendValues(shape), shape, x, list);
}

void SineSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (SineSBendParams(shape, parser)) CurveBoundsVertical(Curve::Sine, SBendValues(shape), shape, x, list);
}

void OffsetSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (OffsetSBendParams(shape, parser)) CurveBoundsVertical(Curve::Offset, OffsetValues(shape), shape, x, list);
}

void RegisterSBendShapes()
{
    TShapeRoutines cosine;
    cosine.Reader = SBendParams;
    cosine.PointIn = PointInSBend;
    cosine.BoundsVertical = SBendBoundsVertical;
    cosine.VerticalVeto = SBendTurned;
    RegisterShapeRoutines(shtSBend, cosine);

    TShapeRoutines sine;
    sine.Reader = SineSBendParams;
    sine.PointIn = PointInSineSBend;
    sine.BoundsVertical = SineSBendBoundsVertical;
    sine.VerticalVeto = SineSBendTurned;
    RegisterShapeRoutines(shtSBend_Sin, sine);

    TShapeRoutines offset;
    offset.Reader = OffsetSBendParams;
    offset.PointIn = PointInOffsetSBend;
    offset.BoundsVertical = OffsetSBendBoundsVertical;
    offset.VerticalVeto = OffsetSBendTurned;
    RegisterShapeRoutines(shtOffsetSBend, offset);
    // Both types share one set of routines, so a change to Curve::Offset affects them both.
    RegisterShapeRoutines(shtOffsetSBend_sin, offset);
}
