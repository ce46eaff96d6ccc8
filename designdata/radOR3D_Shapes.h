#pragma once
// Shape outlines and their crossings with straight mesh lines, for the 3D
// views: a shape's outline is built as a closed polygon, rotated and
// mirrored as the shape is placed and intersected with a vertical or
// horizontal line; the crossings are appended to the caller's list, ordered
// along the line (greatest position first) with near-coincident crossings
// merged, so that the list read in pairs gives the stretches inside shapes.
//
// The outline builders of the shape types register in a routine table
// indexed by shape type (RegisterOutlineFamilies in
// designdata/radOR3D_ShapeFamilies.cpp). A type without an entry has no
// crossings and no reader.

#include <cstdint>
#include <vector>

#include "designdata/radORShapes.h"

// One crossing of a mesh line with an outline.
struct TSShapeCrossing {
    double Angle = 0;     // degrees, between the crossed edge's normal and the line, -90 .. 90
    double Position = 0;  // along the line: y for a vertical line, x for a horizontal one
    TSShape* Shape = nullptr;
};
// The caller's list of crossings; entries are allocated singly by the routine
// that appends them and freed by the owner with DeallocShapeBounds.
using TShapeCrossingList = std::vector<TSShapeCrossing*>;

void AppendShapeCrossing(TShapeCrossingList& list, double angle, double position, TSShape* shape);

// Frees every record of the list and removes it, from the last entry to the
// first; nil entries stay; a record held more than once is freed once and
// all its entries removed. Returns the number of entries before the call (0
// for a nil list).
int DeallocShapeBounds(TShapeBoundsList* list);
int DeallocShapeBounds(TShapeCrossingList* list);

// v rounded to 6 decimals (the outline unit's rounding).
double RoundOutlineValue(double v);

// Counter-clockwise rotation of every point by `angle` radians about (cx, cy);
// nothing when |angle| < 1e-8.
void RotateOutline(TA2DPointRecord& outline, double angle, double cx, double cy);
// The same with the angle in degrees, exact at quarter turns.
void RotateOutlineDeg(TA2DPointRecord& outline, double degrees, double cx, double cy);
// Mirrors x about cx (flippedH) and y about cy (flippedV).
void FlipOutline(TA2DPointRecord& outline, bool flippedH, bool flippedV, double cx, double cy);

// Appends one crossing per edge that the line (x = position for direction 1,
// y = position otherwise) meets; edges parallel to the line give none, and a
// line through a vertex crosses both edges that meet there.
void AddOutlineCrossings(const TA2DPointRecord& outline, TShapeCrossingList& list, TSShape* shape, double position,
                         int direction);

// Angle in degrees between the normal of the edge (a0, o0)-(a1, o1) and the
// line (a across the line, o along it): 0 for an edge across the line, 90 for
// one along it, else atan((o1 - o0) / (a1 - a0)).
double EdgeNormalAngle(double a0, double o0, double a1, double o1);

// Order of the crossing list: -1 when p comes first (greater position), 1
// when q does, 0 for equal positions. Nil entries come last.
int CompareCrossings(const TSShapeCrossing* p, const TSShapeCrossing* q);

// Drops nil entries, sorts by descending position, merges neighbours within
// 1e-6 (the later keeps the mean angle) and removes the middle entry of a
// list of 1, 3, 5 or 7 entries.
void SortAndMergeCrossings(TShapeCrossingList& list);

bool ShapeNormalAngle(double vShift, double hShift, int applyV, int applyH, TSShape* shape, double position,
                      TShapeCrossingList* list, TSXYZParser& parser, int direction, bool rebuild);
bool Is3DShapeUpdated(double vShift, double hShift, int applyV, int applyH, TSShape* shape, TSXYZParser& parser);

// ---------------------------------------------------------------------------
// Routine table.

// The caller's shifts: a reader adds them to its evaluated left and bottom by
// flag (ApplyV / ApplyH equal to 1), by match (MatchShifts in
// radORShapesSBendCommon.h) or not at all, as its type does.
struct TSOutlineShifts {
    double V = 0;
    double H = 0;
    int ApplyV = 0;
    int ApplyH = 0;
};

// What the rotation and the mirroring of a built outline need of the record.
struct TSOutlinePlacement {
    double Rotation = 0;  // degrees
    double Left = 0, Bottom = 0, Width = 0, Height = 0;
};

using TOutlineReader = bool (*)(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts);
// Fills the outline from the shape's evaluated record (attached by the
// reader); false refuses the shape (no crossing).
using TOutlineBuilder = bool (*)(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement);
// Replaces the shared steps for types that do more (a ring's two outlines).
using TOutlineCrossingRoutine = void (*)(TSShape* shape, double position, TShapeCrossingList& list, TSXYZParser& parser,
                                         int direction, bool rebuild, const TSOutlineShifts& shifts);

enum class TEOutlineReads : std::uint8_t { Always, OnRebuild };
enum class TEOutlineRebuild : std::uint8_t { WhenAsked, WhenAskedOrEmpty, Always };
// Centre of the mirroring after the rotation: the centre of the record's
// unrotated box, or the shape's flip axes. Types mirrored about "the box
// centre, or the axes when the reader fails" take BoxCentre: when their
// reader fails nothing is built.
enum class TEOutlineFlipCentre : std::uint8_t { BoxCentre, Axes };

struct TOutlineRoutines {
    TOutlineReader Reader = nullptr;
    TOutlineBuilder Builder = nullptr;
    TEOutlineReads Reads = TEOutlineReads::OnRebuild;
    TEOutlineRebuild Rebuilds = TEOutlineRebuild::WhenAsked;
    TEOutlineFlipCentre FlipCentre = TEOutlineFlipCentre::BoxCentre;
    bool KeepOutline = true;      // false: the outline is emptied after the call
    bool Updatable = false;       // Is3DShapeUpdated runs the reader
    bool RoundsPosition = false;  // the line's position is rounded to 6 decimals first
    TOutlineCrossingRoutine Crossing = nullptr;
};

void RegisterOutlineRoutines(TCShapeType type, const TOutlineRoutines& routines);
const TOutlineRoutines& OutlineRoutines(std::uint8_t type);
// Defined in designdata/radOR3D_ShapeFamilies.cpp; run once before the
// first lookup.
void RegisterOutlineFamilies();

// The shared steps of a crossing routine (read, build, rotate, mirror,
// cross, order, empty) for a type's table entry.
void OutlineCrossings(const TOutlineRoutines& routines, TSShape* shape, double position, TShapeCrossingList& list,
                      TSXYZParser& parser, int direction, bool rebuild, const TSOutlineShifts& shifts);

// The S-bend outlines (sine, cosine, double-arc, elliptic).
void RegisterSBendOutlines();
