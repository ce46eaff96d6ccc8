#pragma once
// Helpers shared by the outline readers of the straight-edged, function-
// defined and elliptic shapes: the evaluated box with the caller's shifts,
// the placement handed to the shared rotate/mirror steps, and the routine
// table entries.

#include <cmath>

#include "designdata/radOR3D_OutlineBuilders.h"
#include "designdata/radORShapesFamilySupport.h"
#include "designdata/radORShapesSBendCommon.h"

namespace outline {

constexpr auto kByOutline = TEEvaluatedBy::OutlineUnit;

// How a reader takes the caller's shifts.
enum class TEShiftRule { Flag, Match, None };

// The left, bottom, width, height and rotation texts evaluated, with the
// shifts added to left and bottom as the rule says: by flag when ApplyH
// (ApplyV) is 1; by match when the shape's numeric left (bottom) lies within
// 1e-4 of the evaluated one.
inline shapefamily::TSBoxValues ShiftedBox(const TSShape& shape, TSXYZParser& parser, const TSOutlineShifts& shifts,
                                           TEShiftRule rule)
{
    shapefamily::TSBoxValues box = shapefamily::EvaluateBox(shape, parser);
    switch (rule) {
    case TEShiftRule::Flag:
        if (shifts.ApplyH == 1) box.Left += shifts.H;
        if (shifts.ApplyV == 1) box.Bottom += shifts.V;
        break;
    case TEShiftRule::Match:
        ApplyMatchShifts(shape, TSMatchShifts{true, shifts.V, shifts.H}, box.Left, box.Bottom);
        break;
    case TEShiftRule::None: break;
    }
    return box;
}

template <class Record>
TSOutlinePlacement PlacementOf(const Record& r)
{
    return TSOutlinePlacement{r.Rotation, r.Left, r.Bottom, r.Width, r.Height};
}

// Rotates a freshly built outline by the placement's rotation about the
// shape's rotation centre, then mirrors it by the shape's flips about the
// box centre of the placement or the shape's flip axes.
inline void PlaceOutline(TSShape* shape, const TSOutlinePlacement& p, TEOutlineFlipCentre flip)
{
    RotateOutlineDeg(shape->Outline, p.Rotation, shape->RotationCenterX, shape->RotationCenterY);
    const bool boxCentre = flip == TEOutlineFlipCentre::BoxCentre;
    const double cx = boxCentre ? p.Left + p.Width / 2 : shape->FlipAxisHorizontal;
    const double cy = boxCentre ? p.Bottom + p.Height / 2 : shape->FlipAxisVertical;
    FlipOutline(shape->Outline, shape->FlippedHorizontally, shape->FlippedVertically, cx, cy);
}

// Whether every point of the outline is finite. Builders refuse an outline
// that is not (dimensions near the limits of the number range can overflow
// in the sums), so that no infinity or NaN reaches the crossings.
inline bool AllFinite(const TA2DPointRecord& outline)
{
    for (const TS2DPointRecord& p : outline)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// The shared steps of the outline unit for the shape's table entry, for a
// line whose position is a number: a position that is not finite would
// give crossings without a place in the order of the list, so it gives none.
inline void FiniteLineCrossings(TSShape* shape, double position, TShapeCrossingList& list, TSXYZParser& parser,
                                int direction, bool rebuild, const TSOutlineShifts& shifts)
{
    if (!std::isfinite(position)) return;
    OutlineCrossings(OutlineRoutines(shape->ShapeType), shape, position, list, parser, direction, rebuild, shifts);
}

// A routine table entry.
inline TOutlineRoutines Entry(TOutlineReader reader, TOutlineBuilder builder, TEOutlineReads reads,
                              TEOutlineFlipCentre flip, bool keep, bool updatable,
                              TEOutlineRebuild rebuilds = TEOutlineRebuild::WhenAsked)
{
    TOutlineRoutines r;
    r.Reader = reader;
    r.Builder = builder;
    r.Reads = reads;
    r.Rebuilds = rebuilds;
    r.FlipCentre = flip;
    r.KeepOutline = keep;
    r.Updatable = updatable;
    r.Crossing = FiniteLineCrossings;
    return r;
}

}  // namespace outline
