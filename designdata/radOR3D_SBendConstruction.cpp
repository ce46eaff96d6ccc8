// Sampled construction of the S-bend outlines.
#include <algorithm>
#include <cmath>

#include "designdata/radOR3D_SBendOutlines.h"

namespace {

// Sample positions are sums of many steps and need not hit the middle of the bend exactly, hence a
// tolerance instead of an equality test.
constexpr double kMiddleTolerance = 1e-6;
constexpr double kFlatRadius = 1000000;  // radius of a bend without height
// 101 samples make 100 steps. The arc builders divide the length by 2 and 50 and the width change
// by 100 to match, so these numbers must change together.
constexpr int kArcSamples = 101;         // samples per edge of the arc S-bends

// The width laid along one axis: tx along the sampling axis, ty along the
// value axis. While the edges are sampled the moving component changes.
struct WidthComponents {
    double tx = 0, ty = 0;
    bool horizontal = false;

    // A WidthDirection other than 0 or 1 leaves both components at 0, and Moving() then steps ty.
    explicit WidthComponents(const TSBendGeometry& g)
    {
        horizontal = g.WidthDirection == 0;
        if (g.WidthDirection == 0)
            tx = g.LEW;
        else if (g.WidthDirection == 1)
            ty = g.LEW;
    }
    // Returns a reference so that the loops step the width in place; lambdas that read the same
    // object, such as centre and half, see the new width at their next call.
    double& Moving() { return horizontal ? tx : ty; }
};

// Rounding can push a ratio such as s / R just past 1, where acos would give NaN, hence the clamp.
// A ratio that is not finite gives a quarter turn, the direction of the normal on a flat curve.
double ArcCosClamped(double v)
{
    if (!std::isfinite(v)) return kPi / 2;
    return std::acos(std::clamp(v, -1.0, 1.0));
}

bool NearMiddle(double s, double half) { return std::fabs(s - half) <= kMiddleTolerance; }

}  // namespace

// A straight ramp less one full sine wave: 0 at s = 0, h / 2 at the middle, h at s = Lb, with no
// slope at either end. For h = 4, Lb = 100, s = 25 the value is 1 - 4 / (2 pi), about 0.363, or
// 3.637 mirrored. A result that is not finite becomes 0 even when mirrored.
double SineSBendOffset(double h, double Lb, double s, bool mirrored)
{
    if (Lb == 0) return 0;
    const double value = h * s / Lb - h / kTwoPi * SinPi(2 * s / Lb);
    if (!std::isfinite(value)) return 0;
    return mirrored ? h - value : value;
}

// OFF shifts the phase in fractions of the length. With P = 1 and OFF = 0 the offset climbs from 0
// to h over Lb; with P = 2 it is back at 0 at s = Lb.
double CosineSBendOffset(double P, double OFF, double h, double Lb, double s)
{
    if (Lb == 0) return 0;
    const double value = h / 2 * (1 - CosPi(P * (Lb * OFF + s) / Lb));
    return std::isfinite(value) ? value : 0;
}

// Steps the distance r from the curve point (s, y) along the curve's normal: below the curve when
// side is true, above it when false, for a curve that rises with s. A negative r swaps the side,
// so callers may pass a half width less a jog larger than itself.
TSPoint2D EllipseNormalPoint(bool side, double r, double k, double R, double s, double y)
{
    if (r < 0) {
        r = -r;
        side = !side;
    }
    double o = 0;  // the arc's slope at s
    const double root = SafeSqrt(k * k * R * R - s * s);
    o = SafeDivide(s, k * root, 0);
    // On a nearly flat curve 1 / o would blow up, so the offset is taken straight up or down.
    if (std::fabs(o) <= 1e-6 || r <= 1e-6) return side ? TSPoint2D{s, y - r} : TSPoint2D{s, y + r};
    // The normal line y' = A - x'/o meets the circle of radius r about (s, y).
    const double A = y + s / o;
    // Coefficients of C x^2 + B x + E = 0. For k = 1, R = 5, s = 3, y = 1, r = 1 the slope o is
    // 0.75 and A is 5; the roots are 3.6 and 2.4, and side true picks 3.6, giving the point (3.6,
    // 0.2).
    const double C = 1 / (o * o) + 1;
    const double B = 2 * y / o - 2 * s - 2 * A / o;
    const double E = A * A - (r * r - s * s - y * y) - 2 * A * y;
    const double D = B * B - 4 * C * E;
    double x = 0;
    if (D >= 0 && std::isfinite(D)) x = side ? (std::sqrt(D) - B) / (2 * C) : (-B - std::sqrt(D)) / (2 * C);
    if (!std::isfinite(x)) x = 0;
    return {x, A - x / o};
}

bool IsStraightSBend(const TSBendGeometry& g) { return g.LA == 0 || g.LC == 0; }

// Four corners and the first one repeated to close the outline, with the width going from LEW to
// REW about the mid line. LA = 10, LEW = 2, REW = 4 gives half widths of 1 at the start and 2 at
// the end.
void StraightSBendOutline(const TSBendGeometry& g, TA2DPointRecord& outline)
{
    const double mid = g.C0 + g.LC / 2;
    outline = {{g.A0, mid - g.LEW / 2},
               {g.A0, mid + g.LEW / 2},
               {g.A0 + g.LA, mid + g.REW / 2},
               {g.A0 + g.LA, mid - g.REW / 2},
               {g.A0, mid - g.LEW / 2}};
}

// First walks one edge forward and Second the other edge back, each in n + 1 samples, so that the
// two joined go once round the band. The width steps from sample to sample to form the taper.
void SineCosineSBendRuns(const TSBendGeometry& g, bool cosine, TSBendRuns& runs)
{
    runs = {};
    const int n = std::max(g.Points, 1);
    WidthComponents w(g);
    // Half the jog, added to both edges alike, so it shifts the band without changing its width.
    double d = g.OFF > 0 ? -g.SBO / 2 : g.SBO / 2;
    // Reads w at the time of the call, so moving a width step across a call of centre changes a
    // tapered bend.
    auto centre = [&](double s) {
        const double S = cosine ? CosineSBendOffset(g.Period, g.OFF, g.LC - w.ty, g.LA - w.tx, s)
                                : SineSBendOffset(g.LC - w.ty, g.LA - w.tx, s, g.OFF != 0);
        return w.ty / 2 + g.C0 + S;
    };
    const double middle = g.A0 + g.LA / 2;
    double s = w.tx / 2;
    const double stepA = (g.LA - w.tx) / n;
    const double stepW = (g.REW - g.LEW) / n;
    double yc = centre(s);
    runs.First.reserve(static_cast<std::size_t>(n) + 2);
    for (int i = 0; i <= n; ++i) {
        w.Moving() += stepW;
        const double a = g.A0 + s - w.tx / 2;
        // Two points at the same position, one with each sign of d, make the jog a step. With the
        // width along the value axis, LA = 10 and n = 4, the third sample lands on the middle at
        // 5.
        if (std::fabs(a - middle) <= kMiddleTolerance) {
            runs.First.push_back({a, w.ty / 2 + yc + d});
            d = -d;
        }
        runs.First.push_back({a, w.ty / 2 + yc + d});
        s += stepA;
        yc = centre(s);
    }
    // The loop leaves s one step past the last sample; the way back starts at that sample.
    s -= stepA;
    yc = centre(s);
    runs.Second.reserve(static_cast<std::size_t>(n) + 2);
    for (int i = 0; i <= n; ++i) {
        // The first loop took n + 1 width steps, so stepping back before use starts this edge at
        // REW and ends it at LEW: for LEW = 2, REW = 4, n = 4 the width goes from 4.5 to 4 and
        // finally to 2.
        w.Moving() -= stepW;
        const double a = g.A0 + s + w.tx / 2;
        runs.Second.push_back({a, yc - w.ty / 2 + d});
        if (std::fabs(a - middle) <= kMiddleTolerance) {
            d = -d;
            runs.Second.push_back({a, yc - w.ty / 2 + d});
        }
        s -= stepA;
        yc = centre(s);
    }
}

// Two equal arcs meet at the middle, the second being the first turned by half a turn. Each edge
// point is the centre line moved along the arc's normal, First to the upper side and Second to the
// lower.
void DArcSBendRuns(const TSBendGeometry& g, double halfJog, TSBendRuns& runs)
{
    runs = {};
    WidthComponents w(g);
    const bool o = g.OFF > 0;
    const double Lb = g.LA - w.tx;
    const double hd = g.LC - (g.LEW + g.REW) / 2;
    // Each arc covers Lb / 2 along and hd / 2 across, which gives R = (Lb^2 + hd^2) / (4 hd); Lb =
    // 20 and hd = 2 give 50.5.
    const double R = hd == 0 ? kFlatRadius : SafeDivide(Lb * Lb + hd * hd, 4 * hd, kFlatRadius);
    double s = w.tx / 2;
    const double stepA = Lb / 2 / 50;
    const double stepW = (g.REW - g.LEW) / 100;
    auto half = [&] { return (g.LA - w.tx) / 2; };
    auto Lc = [&] { return g.LA - w.tx; };
    auto firstFormula = [&](double at) {
        const double r1 = ArcRise(at, R, 1);
        return o ? g.C0 + g.LC - w.ty / 2 - r1 : g.C0 + w.ty / 2 + r1;
    };
    // Measured back from the far end, so the rise is again 0 where the arc is flat.
    auto secondFormula = [&](double at) {
        const double r2 = ArcRise(Lc() - at, R, 1);
        return o ? g.C0 + w.ty / 2 + r2 : g.C0 + g.LC - w.ty / 2 - r2;
    };
    auto centre = [&](double at) { return at <= half() ? firstFormula(at) : secondFormula(at); };
    // Offsets along the normals of the first and the second arc.
    auto normal = [&](double cosine, double r) {
        TSPoint2D p = PolarPoint(ArcCosClamped(cosine), r);
        if (o) p.x = -p.x;
        return p;
    };
    auto na = [&](double r) { return normal(SafeDivide(s, R, 0), r); };
    auto nb = [&](double r) { return normal(SafeDivide(Lc() - s, R, 0), r); };

    double c = firstFormula(s);
    runs.First.reserve(kArcSamples + 2);
    for (int i = 0; i < kArcSamples; ++i) {
        w.Moving() += stepW;
        const double xa = g.A0 + s - w.tx / 2;
        const double ya = c;
        const bool atMiddle = NearMiddle(s, half());
        if (s <= half() || atMiddle) {
            // The jog is added on one edge and taken off on the other: with ty = 2 and halfJog =
            // 0.5 the edges lie 1.5 above and 0.5 below the centre line, still 2 apart. Past the
            // middle the signs swap.
            const TSPoint2D n = na(w.ty / 2 + halfJog);
            runs.First.push_back({xa - n.x, ya + n.y});
        }
        // The middle gets a point on each arc, and the one on the second arc is kept as
        // FirstMiddle. If rounding puts s just above half, the test below adds that point once
        // more.
        if (atMiddle) {
            const TSPoint2D n = nb(w.ty / 2 - halfJog);
            runs.First.push_back({xa - n.x, ya + n.y});
            if (!runs.HasMiddle) runs.FirstMiddle = runs.First.back();
            runs.HasMiddle = true;
        }
        if (s > half()) {
            const TSPoint2D n = nb(w.ty / 2 - halfJog);
            runs.First.push_back({xa - n.x, ya + n.y});
        }
        s += stepA;
        c = centre(s);
    }
    s -= stepA;
    c = secondFormula(s);
    bool secondMiddleTaken = false;
    runs.Second.reserve(kArcSamples + 2);
    for (int i = 0; i < kArcSamples; ++i) {
        w.Moving() -= stepW;
        const double xa = g.A0 + s + w.tx / 2;
        const double ya = c;
        const bool atMiddle = NearMiddle(s, half());
        if (s > half()) {
            const TSPoint2D n = nb(w.ty / 2 + halfJog);
            runs.Second.push_back({xa + n.x, ya - n.y});
            if (atMiddle && !secondMiddleTaken) {
                runs.SecondMiddle = runs.Second.back();
                secondMiddleTaken = true;
            }
        }
        // Walking back, the second arc's point comes before the first arc's, the reverse of the
        // order in First.
        if (atMiddle) {
            const TSPoint2D n = nb(w.ty / 2 + halfJog);
            runs.Second.push_back({xa + n.x, ya - n.y});
            if (!secondMiddleTaken) {
                runs.SecondMiddle = runs.Second.back();
                secondMiddleTaken = true;
            }
        }
        if (s <= half() || atMiddle) {
            const TSPoint2D n = na(w.ty / 2 - halfJog);
            runs.Second.push_back({xa + n.x, ya - n.y});
        }
        s -= stepA;
        c = centre(s);
    }
    // The middle points count only as a pair, one from each edge.
    runs.HasMiddle = runs.HasMiddle && secondMiddleTaken;
}

// Works like the double arc but with elliptic arcs, and in the opposite sense: First is the lower
// edge and Second the upper one.
void EllipticSBendRuns(const TSBendGeometry& g, TSBendRuns& runs)
{
    runs = {};
    WidthComponents w(g);
    const bool o = g.OFF > 0;
    const double h0 = o ? -g.SBO / 2 : g.SBO / 2;
    const double k = g.Elliptic;
    const double Lb = g.LA - w.tx;
    const double hd = g.LC - (g.LEW + g.REW) / 2;
    // The ellipse through the middle point at Lb / 2 along and hd / 2 across; for k = 1 this is
    // the double arc's radius. Lb = 20, hd = 2, k = 2 give 13.
    const double R = hd == 0 ? kFlatRadius : SafeDivide(hd * hd * k * k + Lb * Lb, 4 * k * k * hd, kFlatRadius);
    double s = w.tx / 2;
    const double stepA = Lb / 2 / 50;
    const double stepW = (g.REW - g.LEW) / 100;
    auto half = [&] { return (g.LA - w.tx) / 2; };
    auto firstArc = [&](bool side1, double r) -> TSPoint2D {
        const double y1 = ArcRise(s, R, k);
        const TSPoint2D p = EllipseNormalPoint(side1, r, k, R, s, y1);
        const double x = p.x + g.A0;
        const double y =
            o ? g.C0 + g.LC - w.ty / 2 - EllipseNormalPoint(!side1, r, k, R, s, y1).y : p.y + w.ty / 2 + g.C0;
        return {x, y};
    };
    // The same arc seen from the far end: u runs backwards, and the results are subtracted from
    // the end of the box.
    auto secondArc = [&](bool side1, double r) -> TSPoint2D {
        const double u = (g.LA - w.tx) - s;
        const double y2 = ArcRise(u, R, k);
        const TSPoint2D p = EllipseNormalPoint(side1, r, k, R, u, y2);
        const double x = g.A0 + g.LA - p.x;
        const double y =
            o ? EllipseNormalPoint(!side1, r, k, R, u, y2).y + w.ty / 2 + g.C0 : g.C0 + g.LC - w.ty / 2 - p.y;
        return {x, y};
    };

    runs.First.reserve(kArcSamples + 2);
    for (int i = 0; i < kArcSamples; ++i) {
        w.Moving() += stepW;
        const bool atMiddle = NearMiddle(s, half());
        if (half() >= s || atMiddle) runs.First.push_back(firstArc(true, w.ty / 2 - h0));
        if (s > half() || atMiddle) {
            runs.First.push_back(secondArc(false, w.ty / 2 + h0));
            if (atMiddle && !runs.HasMiddle) {
                runs.FirstMiddle = runs.First.back();
                runs.HasMiddle = true;
            }
        }
        s += stepA;
    }
    bool secondMiddleTaken = false;
    runs.Second.reserve(kArcSamples + 2);
    for (int i = 0; i < kArcSamples; ++i) {
        // Stepping before use brings s back from one step past the end to the last sample, so no
        // separate correction is needed ahead of this loop.
        s -= stepA;
        w.Moving() -= stepW;
        const bool atMiddle = NearMiddle(s, half());
        if (s > half()) runs.Second.push_back(secondArc(true, w.ty / 2 - h0));
        if (atMiddle) runs.Second.push_back(secondArc(true, w.ty / 2 - h0));
        if (atMiddle && !secondMiddleTaken) {
            runs.SecondMiddle = runs.Second.back();
            secondMiddleTaken = true;
        }
        if (half() >= s || atMiddle) runs.Second.push_back(firstArc(false, w.ty / 2 + h0));
    }
    runs.HasMiddle = runs.HasMiddle && secondMiddleTaken;
}

// Relies on Second running opposite to First; two runs in the same direction would cross over.
// Empty runs give an empty outline with no closing point.
void JoinSBendRuns(const TSBendRuns& runs, TA2DPointRecord& outline)
{
    outline.clear();
    outline.reserve(runs.First.size() + runs.Second.size() + 1);
    for (const TSPoint2D& p : runs.First) outline.push_back({p.x, p.y});
    for (const TSPoint2D& p : runs.Second) outline.push_back({p.x, p.y});
    if (!outline.empty()) outline.push_back(outline.front());
}

// A quarter turn clockwise with the start of the sampling axis put at top: for top = 30 the point
// (10, 2) becomes (2, 20). The old x is saved because it is overwritten first.
void TurnSBendOutline(TA2DPointRecord& outline, double top)
{
    for (TS2DPointRecord& p : outline) {
        const double u = p.x;
        p.x = p.y;
        p.y = top - u;
    }
}
