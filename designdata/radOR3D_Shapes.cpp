/*
 * Finds where a straight mesh line enters and leaves a shape. ShapeNormalAngle looks up the
 * routines of the shape's type and runs either the type's own crossing routine or the shared steps
 * in OutlineCrossings: read the record, build the polygon, rotate, mirror, intersect, then order
 * and merge. The polygon lives in shape->Outline, so a later call may cross it again without
 * building. The routine table is filled once, before the first lookup. Crossings gather in the
 * caller's list, which is sorted and merged as a whole, entries of earlier calls included.
 */
#include "designdata/radOR3D_Shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace {

constexpr double kCrossingTolerance = 1e-6;

template <class Record>
int DeallocRecords(std::vector<Record*>* list)
{
    if (!list) return 0;
    const int before = static_cast<int>(list->size());
    std::unordered_set<Record*> freed;
    // Walking from the back keeps the indices still to be visited valid after each erase.
    for (std::size_t i = list->size(); i-- > 0;) {
        Record* record = (*list)[i];
        if (!record) continue;
        // The set remembers addresses already freed, so a record listed twice is deleted once
        // while both its entries go.
        if (freed.insert(record).second) delete record;
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
    }
    return before;
}

}  // namespace

void AppendShapeCrossing(TShapeCrossingList& list, double angle, double position, TSShape* shape)
{
    list.push_back(new TSShapeCrossing{angle, position, shape});
}

int DeallocShapeBounds(TShapeBoundsList* list) { return DeallocRecords(list); }
int DeallocShapeBounds(TShapeCrossingList* list) { return DeallocRecords(list); }

double RoundOutlineValue(double v) { return RoundDecimal(v, 6); }

void RotateOutline(TA2DPointRecord& outline, double angle, double cx, double cy)
{
    // Written as a negated comparison so that a NaN angle also leaves the outline untouched.
    if (!(std::fabs(angle) >= 1e-8)) return;
    for (TS2DPointRecord& p : outline) {
        const TSPoint2D r = RotatePoint(p.x, p.y, cx, cy, angle);
        p = {r.x, r.y};
    }
}

void RotateOutlineDeg(TA2DPointRecord& outline, double degrees, double cx, double cy)
{
    // The threshold is compared in radians, as in RotateOutline, and amounts to about 5.7e-7
    // degrees.
    if (!(std::fabs(degrees * kDegToRad) >= 1e-8)) return;
    for (TS2DPointRecord& p : outline) {
        const TSPoint2D r = RotatePointDeg(p.x, p.y, cx, cy, degrees);
        p = {r.x, r.y};
    }
}

void FlipOutline(TA2DPointRecord& outline, bool flippedH, bool flippedV, double cx, double cy)
{
    for (TS2DPointRecord& p : outline) {
        if (flippedH) p.x = 2 * cx - p.x;
        if (flippedV) p.y = 2 * cy - p.y;
    }
}

double EdgeNormalAngle(double a0, double o0, double a1, double o1)
{
    // Tested first, so an edge with both differences within the tolerance gives 0, not 90. An edge
    // from (0, 0) to (1, 1) passes both tests and gives 45.
    if (std::fabs(o1 - o0) <= kCrossingTolerance) return 0;
    if (std::fabs(a1 - a0) <= kCrossingTolerance) return 90;
    const double angle = std::atan((o1 - o0) / (a1 - a0)) / kDegToRad;
    return std::isfinite(angle) ? angle : 0;
}

void AddOutlineCrossings(const TA2DPointRecord& outline, TShapeCrossingList& list, TSShape* shape, double position,
                         int direction)
{
    // A line position that is not finite crosses nothing: comparisons with NaN
    // are all false and would let every edge through with a NaN position.
    if (outline.size() < 2 || !std::isfinite(position)) return;
    const bool vertical = direction == 1;
    for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
        const TS2DPointRecord& p = outline[i];
        const TS2DPointRecord& q = outline[i + 1];
        const double a0 = vertical ? p.x : p.y, a1 = vertical ? q.x : q.y;
        const double o0 = vertical ? p.y : p.x, o1 = vertical ? q.y : q.x;
        // Skipping edges parallel to the line also keeps the interpolation below from dividing by
        // a vanishing span. For a 4 by 2 box at the origin and the line x = 1, both sides are
        // skipped and the top and bottom give positions 2 and 0.
        if (std::fabs(a1 - a0) <= kCrossingTolerance) continue;
        if (std::min(a0, a1) > position || std::max(a0, a1) < position) continue;
        AppendShapeCrossing(list, EdgeNormalAngle(a0, o0, a1, o1), LinearInterpolate(a0, a1, o0, o1, position), shape);
    }
}

int CompareCrossings(const TSShapeCrossing* p, const TSShapeCrossing* q)
{
    if (!p || !q) return p == q ? 0 : (p ? -1 : 1);
    if (p->Position > q->Position) return -1;
    if (p->Position < q->Position) return 1;
    return 0;
}

void SortAndMergeCrossings(TShapeCrossingList& list)
{
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    // Stable, so crossings at equal positions stay in the order they were appended, which decides
    // the one that survives a merge.
    std::stable_sort(list.begin(), list.end(),
                     [](const TSShapeCrossing* p, const TSShapeCrossing* q) { return CompareCrossings(p, q) < 0; });
    const std::size_t count = list.size();
    if (count > 2) {
        std::size_t i = 0;
        for (std::size_t step = 0; step + 1 < count && i + 1 < list.size(); ++step, ++i) {
            TSShapeCrossing* a = list[i];
            TSShapeCrossing* b = list[i + 1];
            if (std::fabs(a->Position - b->Position) > kCrossingTolerance) continue;
            // The survivor keeps its own position and shape; only the angle is averaged. Positions
            // 5, 5, 1 with angles 30, 50, 0 become 5 at 40 and 1 at 0.
            b->Angle = (a->Angle + b->Angle) / 2;
            delete a;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            // Two entries already form a stretch, so merging stops there even if they coincide.
            if (list.size() < 3) break;
        }
    }
    const std::size_t n = list.size();
    // Dropping the middle entry makes these counts even, so the list can be read in pairs; a lone
    // crossing bounds no stretch and leaves the list empty.
    if (n == 1 || n == 3 || n == 5 || n == 7) {
        delete list[n / 2];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(n / 2));
    }
}

// ---------------------------------------------------------------------------
// Routine table.

namespace {

std::array<TOutlineRoutines, kShapeTypeCount> gOutlineRoutines{};
std::once_flag gOutlineOnce;
// Set while this thread runs the registration, so that RegisterOutlineRoutines does not enter
// call_once again from inside its own callback, which would deadlock.
thread_local bool gRegisteringOutlines = false;
const TOutlineRoutines kNoOutline{};

void EnsureOutlineFamilies()
{
    std::call_once(gOutlineOnce, [] {
        gRegisteringOutlines = true;
        RegisterOutlineFamilies();
        gRegisteringOutlines = false;
    });
}

}  // namespace

void RegisterOutlineRoutines(TCShapeType type, const TOutlineRoutines& routines)
{
    // A registration from elsewhere first lets the built-in families fill the table, so its entry
    // replaces theirs instead of being overwritten later.
    if (!gRegisteringOutlines) EnsureOutlineFamilies();
    if (type < gOutlineRoutines.size()) gOutlineRoutines[type] = routines;
}

const TOutlineRoutines& OutlineRoutines(std::uint8_t type)
{
    EnsureOutlineFamilies();
    return type < gOutlineRoutines.size() ? gOutlineRoutines[type] : kNoOutline;
}

void OutlineCrossings(const TOutlineRoutines& r, TSShape* shape, double position, TShapeCrossingList& list,
                      TSXYZParser& parser, int direction, bool rebuild, const TSOutlineShifts& shifts)
{
    if (!r.Builder || !r.Reader) return;
    const bool readsAlways = r.Reads == TEOutlineReads::Always;
    // For these types the record is refreshed on each call, and a failed read gives no crossings
    // even when an outline is still held.
    if (readsAlways && !r.Reader(shape, parser, shifts)) return;
    const bool build = rebuild || r.Rebuilds == TEOutlineRebuild::Always ||
                       (r.Rebuilds == TEOutlineRebuild::WhenAskedOrEmpty && shape->Outline.empty());
    if (build) {
        if (!readsAlways && !r.Reader(shape, parser, shifts)) return;
        TSOutlinePlacement placement;
        if (!r.Builder(shape, shape->Outline, placement)) {
            // Emptied so that a later call without a rebuild cannot cross a refused or half-built
            // polygon.
            shape->Outline.clear();
            return;
        }
        // Rotation comes before mirroring; swapping them would place a shape that is both turned
        // and mirrored differently.
        RotateOutlineDeg(shape->Outline, placement.Rotation, shape->RotationCenterX, shape->RotationCenterY);
        const bool boxCentre = r.FlipCentre == TEOutlineFlipCentre::BoxCentre;
        const double cx = boxCentre ? placement.Left + placement.Width / 2 : shape->FlipAxisHorizontal;
        const double cy = boxCentre ? placement.Bottom + placement.Height / 2 : shape->FlipAxisVertical;
        FlipOutline(shape->Outline, shape->FlippedHorizontally, shape->FlippedVertically, cx, cy);
    }
    // The rectangle's reader rounds its box the same way, so a line meant to lie on an edge
    // compares equal to it.
    const double at = r.RoundsPosition ? RoundOutlineValue(position) : position;
    AddOutlineCrossings(shape->Outline, list, shape, at, direction);
    SortAndMergeCrossings(list);
    if (!r.KeepOutline) shape->Outline.clear();
}

bool ShapeNormalAngle(double vShift, double hShift, int applyV, int applyH, TSShape* shape, double position,
                      TShapeCrossingList* list, TSXYZParser& parser, int direction, bool rebuild)
{
    if (!shape || !list) return false;
    const TOutlineRoutines& r = OutlineRoutines(shape->ShapeType);
    const TSOutlineShifts shifts{vShift, hShift, applyV, applyH};
    if (r.Crossing)
        r.Crossing(shape, position, *list, parser, direction, rebuild, shifts);
    else
        OutlineCrossings(r, shape, position, *list, parser, direction, rebuild, shifts);
    // True also when the entries come only from earlier calls, since the whole list is tested.
    return !list->empty();
}

bool Is3DShapeUpdated(double vShift, double hShift, int applyV, int applyH, TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    const TOutlineRoutines& r = OutlineRoutines(shape->ShapeType);
    // Types not marked updatable report false without their reader being run; for the others only
    // the record is read, and the outline is not rebuilt here.
    if (!r.Updatable || !r.Reader) return false;
    return r.Reader(shape, parser, TSOutlineShifts{vShift, hShift, applyV, applyH});
}
