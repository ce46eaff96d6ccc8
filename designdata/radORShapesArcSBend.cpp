// Double-arc and elliptic S-bend shapes. Their edges are sampled exactly as
// their outlines are, and the edge heights at a query position are read off
// the two sampled runs.
#include <array>
#include <cmath>

#include "designdata/radOR3D_SBendOutlines.h"
#include "designdata/radORShapeFamilies.h"
#include "designdata/radORShapesSBendCommon.h"

namespace {

constexpr auto kByLibrary = TEEvaluatedBy::ShapeLibrary;
constexpr double kScanTolerance = 0.0000001;

enum class ArcKind { DArc, OffsetDArc, Elliptic };

using Run = std::vector<TSPoint2D>;

// Height of a run that goes left to right, scanned from its start (forward)
// or from its end (backward); false when no point decides.
bool ScanRising(const Run& r, double a, bool forward, double& y)
{
    const std::size_t n = r.size();
    if (forward) {
        for (std::size_t i = 1; i < n; ++i) {
            if (std::fabs(a - r[i].x) <= kScanTolerance) return y = r[i].y, true;
            if (a < r[i].x) return y = LinearInterpolate(r[i].x, r[i - 1].x, r[i].y, r[i - 1].y, a), true;
        }
        return false;
    }
    for (std::size_t i = n; i-- > 0;) {
        if (std::fabs(a - r[i].x) <= kScanTolerance) return y = r[i].y, true;
        if (a > r[i].x) {
            // Beyond the end of the run (rounding at the very end): its height.
            y = i + 1 < n ? LinearInterpolate(r[i].x, r[i + 1].x, r[i].y, r[i + 1].y, a) : r[i].y;
            return true;
        }
    }
    return false;
}

// The same for a run that goes right to left.
bool ScanFalling(const Run& r, double a, bool forward, double& y)
{
    const std::size_t n = r.size();
    if (forward) {
        for (std::size_t i = 1; i < n; ++i) {
            if (std::fabs(a - r[i].x) <= kScanTolerance) return y = r[i].y, true;
            if (a > r[i].x) return y = LinearInterpolate(r[i].x, r[i - 1].x, r[i].y, r[i - 1].y, a), true;
        }
        return false;
    }
    for (std::size_t i = n; i-- > 0;) {
        if (std::fabs(a - r[i].x) <= kScanTolerance) return y = r[i].y, true;
        if (a < r[i].x) {
            y = i + 1 < n ? LinearInterpolate(r[i].x, r[i + 1].x, r[i].y, r[i + 1].y, a) : r[i].y;
            return true;
        }
    }
    return false;
}

// The construction frame and the query coordinates (a along, c across). A
// turned bend is built on the vertical axis running down from the top of its
// box, as its outline is.
TSBendGeometry ConstructionFrame(const TSBendValues& v, double& a, double& c, double x, double y)
{
    if (v.Turned) {
        a = v.Bottom + v.Height - y;
        c = x;
    } else {
        a = x;
        c = y;
    }
    return ConstructionGeometry(v);
}

void BuildRuns(ArcKind kind, const TSBendGeometry& g, TSBendRuns& runs)
{
    if (kind == ArcKind::Elliptic) {
        EllipticSBendRuns(g, runs);
        return;
    }
    double halfJog = g.SBO / 2;
    if (kind == ArcKind::OffsetDArc && g.OFF > 0) halfJog = -halfJog;
    DArcSBendRuns(g, halfJog, runs);
}

bool SameGeometry(const TSBendGeometry& a, const TSBendGeometry& b)
{
    return a.A0 == b.A0 && a.LA == b.LA && a.C0 == b.C0 && a.LC == b.LC && a.LEW == b.LEW && a.REW == b.REW &&
           a.SBO == b.SBO && a.OFF == b.OFF && a.Elliptic == b.Elliptic && a.Period == b.Period &&
           a.WidthDirection == b.WidthDirection && a.Points == b.Points;
}

// The runs of the last few bends queried in this thread. Point tests over a
// mesh ask for the same bend many times in a row; the runs depend on the
// geometry only, so an entry is reused whenever the values match.
const TSBendRuns& CachedRuns(ArcKind kind, const TSBendGeometry& g)
{
    struct Entry {
        bool valid = false;
        ArcKind kind = ArcKind::DArc;
        TSBendGeometry geometry;
        TSBendRuns runs;
    };
    thread_local std::array<Entry, 8> entries;
    thread_local std::size_t next = 0;
    for (const Entry& e : entries)
        if (e.valid && e.kind == kind && SameGeometry(e.geometry, g)) return e.runs;
    Entry& slot = entries[next];
    next = (next + 1) % entries.size();
    slot.valid = true;
    slot.kind = kind;
    slot.geometry = g;
    BuildRuns(kind, g, slot.runs);
    return slot.runs;
}

bool DegenerateBand(const TSBendGeometry& g, double& lower, double& upper)
{
    if (!IsStraightSBend(g)) return false;
    lower = g.C0 + g.LC / 2 - g.LEW / 2;
    upper = g.C0 + g.LC / 2 + g.LEW / 2;
    return true;
}

// The lower and upper edge heights at a. `c` chooses the scans when the jog
// is negative; without c (vertical bounds) the forward scans are taken.
void EdgeHeights(ArcKind kind, const TSBendGeometry& g, double a, const double* c, double& yL, double& yU)
{
    const TSBendRuns& runs = CachedRuns(kind, g);
    const bool jogNonNegative = kind == ArcKind::Elliptic ? (g.OFF > 0 ? -g.SBO / 2 : g.SBO / 2) >= 0 : g.SBO / 2 >= 0;
    bool firstForward = true, secondForward = true;
    if (!jogNonNegative && c) {
        const TSPoint2D fm = runs.HasMiddle ? runs.FirstMiddle : runs.First.front();
        const TSPoint2D bm = runs.HasMiddle ? runs.SecondMiddle : runs.Second.front();
        const double m = LinearInterpolate(fm.x, bm.x, fm.y, bm.y, a);
        if (*c <= m)
            secondForward = false;
        else
            firstForward = false;
    }
    double fromFirst = 0, fromSecond = 0;
    const bool firstDecided = ScanRising(runs.First, a, firstForward, fromFirst);
    const bool secondDecided = ScanFalling(runs.Second, a, secondForward, fromSecond);
    yU = g.C0 + g.LC;
    yL = g.C0;
    if (kind == ArcKind::Elliptic) {
        if (firstDecided) yL = fromFirst;
        if (secondDecided) yU = fromSecond;
    } else {
        if (firstDecided) yU = fromFirst;
        if (secondDecided) yL = fromSecond;
    }
}

bool PointInArcBend(ArcKind kind, const TSBendValues& v, TSShape* shape, double x, double y, bool flips)
{
    if (flips) {
        x = FlipShapeX(shape, x);
        y = FlipShapeY(shape, y);
    }
    const TSPoint2D p = RotatePointDeg(x, y, shape->RotationCenterX, shape->RotationCenterY, -v.Rotation);
    double a = 0, c = 0;
    const TSBendGeometry g = ConstructionFrame(v, a, c, p.x, p.y);
    if (a < g.A0 || a > g.A0 + g.LA) return false;
    double lower = 0, upper = 0;
    if (!DegenerateBand(g, lower, upper)) EdgeHeights(kind, g, a, &c, lower, upper);
    return lower <= c && c <= upper;
}

TSBendValues SBendValues(TSShape* shape) { return ValuesOf(*AttachedRecord<TSShapeSBend>(shape, kByLibrary)); }

}  // namespace

bool DArcSBendParams(TSShape* shape, TSXYZParser& parser)
{
    return ReadSBendRecord(shape, parser, kByLibrary, TSBendKeys{});
}

bool EllipticSBendParams(TSShape* shape, TSXYZParser& parser)
{
    return ReadSBendRecord(shape, parser, kByLibrary, TSBendKeys{.Elliptic = true});
}

bool PointInDArcSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return DArcSBendParams(shape, parser) && PointInArcBend(ArcKind::DArc, SBendValues(shape), shape, x, y, true);
}

bool PointInOffsetDArcSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!OffsetSBendParams(shape, parser)) return false;
    const TSBendValues v = ValuesOf(*AttachedRecord<TSShapeOffsetSBend>(shape, kByLibrary));
    return PointInArcBend(ArcKind::OffsetDArc, v, shape, x, y, false);
}

bool PointInEllipticSBend(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    return EllipticSBendParams(shape, parser) &&
           PointInArcBend(ArcKind::Elliptic, SBendValues(shape), shape, x, y, true);
}

void DArcSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    ArcKind kind = ArcKind::DArc;
    TSBendValues v;
    if (shape && shape->ShapeType == shtOffsetSBend_DArc) {
        if (!OffsetSBendParams(shape, parser)) return;
        v = ValuesOf(*AttachedRecord<TSShapeOffsetSBend>(shape, kByLibrary));
        kind = ArcKind::OffsetDArc;
    } else {
        if (!DArcSBendParams(shape, parser)) return;
        v = SBendValues(shape);
    }
    v.Turned = false;  // vertical bounds are taken on the unturned axes
    double xq = 0;
    if (!BoundsQueryX(v, *shape, x, xq)) return;
    double a = 0, c = 0;
    const TSBendGeometry g = ConstructionFrame(v, a, c, xq, 0);
    double lower = 0, upper = 0;
    if (!DegenerateBand(g, lower, upper)) EdgeHeights(kind, g, a, nullptr, lower, upper);
    AppendPlacedInterval(v, shape, lower, upper, list);
}

void RegisterArcSBendShapes()
{
    TShapeRoutines darc;
    darc.Reader = DArcSBendParams;
    darc.PointIn = PointInDArcSBend;
    darc.BoundsVertical = DArcSBendBoundsVertical;
    RegisterShapeRoutines(shtSBend_DArc, darc);

    TShapeRoutines offsetDArc;
    offsetDArc.Reader = OffsetSBendParams;
    offsetDArc.PointIn = PointInOffsetDArcSBend;
    offsetDArc.BoundsVertical = DArcSBendBoundsVertical;
    RegisterShapeRoutines(shtOffsetSBend_DArc, offsetDArc);

    // The elliptic S-bends have a point test only; IsShapeUpdated gives false.
    TShapeRoutines elliptic;
    elliptic.PointIn = PointInEllipticSBend;
    RegisterShapeRoutines(shtSBend_Elliptic, elliptic);
    RegisterShapeRoutines(shtOffsetSBend_Elliptic, elliptic);
}
