#pragma once
// Layout shape library: turns a TSShape (dimension texts) into geometry -
// bounding box, the intervals that vertical and horizontal mesh lines spend
// inside the shape, and point tests.
//
// The frame (this header) evaluates texts, keeps the evaluated record on the
// shape, holds the shared geometric helpers and dispatches every operation
// through a routine table indexed by shape type. Each shape family registers
// its routines in that table (see RegisterShapeFamilies in
// designdata/radORShapeFamilies.cpp); a type whose family has not registered
// behaves as a type without routines: point tests give false, bounds append
// nothing, IsShapeUpdated and the CanUse* predicates give false.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "designdata/CShapeTypes.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"

// ---------------------------------------------------------------------------
// Records handed to callers.

// An interval [Min, Max] of a mesh line inside a shape.
struct TSShapeBounds {
    double Min = 0;
    double Max = 0;
    TSShape* Shape = nullptr;
};
// The caller's list of bounds records. Entries are allocated singly by the
// routine that appends them (NewShapeBounds) and belong to the list's owner,
// who frees them with DeallocShapeBounds (radOR3D_Shapes.h).
using TShapeBoundsList = std::vector<TSShapeBounds*>;

// Appends a newly allocated record {min, max, shape} to the list.
void AppendShapeBounds(TShapeBoundsList& list, double min, double max, TSShape* shape);

// Bounding box of a rotated shape.
struct TSShapeOverallSize {
    double XMin = 0;
    double XMax = 0;
    double YMin = 0;
    double YMax = 0;
};

// ---------------------------------------------------------------------------
// Evaluated records.
//
// Every evaluated record begins with this header. Records are plain data,
// allocated zeroed and freed only by CleanUpShapeStructure (or replaced by a
// reader, see AcquireShapeRecord). The shape library and the outline unit
// fill some records differently, so a record remembers who built it and for
// which type; a reader that finds a record built by the other library, or for
// another type, rebuilds it.
enum class TEEvaluatedBy : std::uint8_t { Nobody = 0, ShapeLibrary = 1, OutlineUnit = 2 };

struct TSEvaluatedHeader {
    TEEvaluatedBy Builder = TEEvaluatedBy::Nobody;
    std::uint8_t ShapeType = 0;  // TCShapeType the record was built for
};

struct TSShapeRectangle {
    TSEvaluatedHeader Header;
    double Left, Bottom, Height, Width, Rotation;
};

struct TSShapeEllipse {
    TSEvaluatedHeader Header;
    double HCenter, VCenter, HRadius, VRadius;
    double Unused[4];
    double Rotation;
};

struct TSShapeSectorEllipse {
    TSEvaluatedHeader Header;
    double SAngle, FAngle;
    double HCenter, HRadius, VCenter, VRadius;
    double Left, Bottom, Height, Width, Rotation;
};

struct TSShapeRing {
    TSEvaluatedHeader Header;
    double HCenter, VCenter, HRadius, VRadius, HThickness, VThickness;
    double Unused[4];
    double Rotation;
};

struct TSShapeArc {
    TSEvaluatedHeader Header;
    double HCenter, VCenter, HRadius, VRadius, HThickness, VThickness;
    double SAngle, FAngle;
    double Left, Bottom, Height, Width, Rotation;
    double Unused;
};

// Cosine, sine, double-arc and elliptic S-bends.
struct TSShapeSBend {
    TSEvaluatedHeader Header;
    double LeftEndWidth, RightEndWidth, SBendOffset, Offset, Elliptic, Period;
    std::uint8_t Turned;
    std::uint8_t WidthDirection;
    double Left, Bottom, Height, Width, Rotation;
    std::int32_t Points;  // samples per edge of the outline (outline unit only)
};

// Offset S-bends (codes 33, 34, 35).
struct TSShapeOffsetSBend {
    TSEvaluatedHeader Header;
    double LeftEndWidth, RightEndWidth, HSbend, Period, SBendOffset;
    std::uint8_t WidthDirection;
    std::uint8_t Turned;
    double Offset;
    double Left, Bottom, Height, Width, Rotation;
    double Unused;
};

// The evaluated record attached to the shape if it has the type's layout and
// was built by `by` for the shape's current type; nullptr otherwise.
template <class Record>
Record* AttachedRecord(const TSShape* shape, TEEvaluatedBy by)
{
    if (!shape || !shape->Evaluated) return nullptr;
    auto* header = static_cast<const TSEvaluatedHeader*>(shape->Evaluated);
    if (header->Builder != by || header->ShapeType != shape->ShapeType) return nullptr;
    return static_cast<Record*>(shape->Evaluated);
}

// Frees the evaluated record of the shape (if any) and sets the pointer nil.
void FreeShapeRecord(TSShape* shape);

// The reader scheme shared by every family: when the shape holds a record
// that `by` built for its type, true. Otherwise any other record is freed, a
// zeroed Record is allocated (false when that fails), `fill(record)` fills it
// and, when it returns true, the record is attached and true returned; when
// fill fails the record is freed and the shape keeps none.
template <class Record, class Fill>
bool AcquireShapeRecord(TSShape* shape, TEEvaluatedBy by, Fill&& fill)
{
    static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
    if (!shape) return false;
    if (AttachedRecord<Record>(shape, by)) return true;
    FreeShapeRecord(shape);
    auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (!record) return false;
    record->Header.Builder = by;
    record->Header.ShapeType = shape->ShapeType;
    if (!fill(*record)) {
        std::free(record);
        return false;
    }
    shape->Evaluated = record;
    return true;
}

// ---------------------------------------------------------------------------
// Evaluating texts.

// Evaluates a dimension text with the caller's parser. A text that fails
// shows the evaluator's message and counts as 0; so does a value that is not
// finite (with the message "Expression: <text>" CR "The value is not a finite
// number").
double EvaluateShapeText(TSXYZParser& parser, const std::string& text);

// One item "key=value" of an additional-parameter text.
struct TSShapeParamItem {
    std::string Key;
    std::string Value;
};
using TShapeParamItems = std::vector<TSShapeParamItem>;

// Splits the text as a comma text (quoted items, blanks and commas as
// separators) into key=value items; an item without "=" has an empty key.
TShapeParamItems ParseShapeParams(const std::string& text);

// The value text of the first item whose key is the parameter's ordinal;
// false when no item carries it.
bool FindShapeParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, std::string& value);

// The parameter evaluated as an expression; `absent` when no item carries it.
double ReadShapeParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, TSXYZParser& parser,
                      double absent = 0);

// A whole-number parameter read from its text without the evaluator; `absent`
// when no item carries it. A text that is not a whole number shows
// "'<text>' is not a valid integer value" and gives false.
bool ReadShapeIntParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, long long absent,
                       long long& value);

// A count of points (or edges) that must lie in [minimum, maximum]: shows
// "<what> must be from <minimum> to <maximum>: <value>" and gives false
// otherwise (also for a value that is not finite).
bool CheckShapeCount(double value, long long minimum, long long maximum, const std::string& what);
// Upper limit of sample counts: keeps a mistyped count from exhausting memory.
constexpr long long kMaxShapePoints = 1000000;

// ---------------------------------------------------------------------------
// Geometric helpers.

constexpr double kDegToRad = 0.017453292519943295769;  // pi / 180
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// v rounded to `decimals` decimal places, half away from zero, as the decimal
// text of v would be rounded (independent of the locale); 0 for a value that
// rounds to zero and for a value that is not finite.
double RoundDecimal(double v, int decimals);
// v rounded to 7 decimals (the shape library's rounding).
double RoundShapeValue(double v);

// Sine and cosine of an angle in degrees; exact (0, 1 or -1) at multiples of
// 90 degrees, so that quarter turns leave coordinates untouched.
double SinDeg(double degrees);
double CosDeg(double degrees);

struct TSPoint2D {
    double x = 0;
    double y = 0;
};

// Counter-clockwise rotation of (x, y) by `a` radians about (cx, cy).
TSPoint2D RotatePoint(double x, double y, double cx, double cy, double a);
// The same with the angle in degrees, exact at multiples of 90 degrees.
TSPoint2D RotatePointDeg(double x, double y, double cx, double cy, double degrees);

// Mirrors x (y) about the rounded horizontal (vertical) flip axis of the
// shape when it is flipped horizontally (vertically).
double FlipShapeX(const TSShape* shape, double x);
double FlipShapeY(const TSShape* shape, double y);

// The value b at a on the line through (a1, b1) and (a2, b2). When a1 = a2
// the line has no height: b1 is returned (for the rays of the ellipse
// families, whose first point is the centre, that is the centre's height).
double LinearInterpolate(double a1, double a2, double b1, double b2, double a);

// (radius cos angle, radius sin angle), angle in radians.
TSPoint2D PolarPoint(double angle, double radius);

// r - sqrt(r^2 k^2 - x^2) / k: height above its lowest point of the lower half
// of an ellipse with vertical semi-axis r and horizontal semi-axis r k at the
// horizontal distance x; 0 when the root or the division fails.
double ArcRise(double x, double r, double k);

// sin(pi t) and cos(pi t), exact where t is a multiple of 1/2.
double SinPi(double t);
double CosPi(double t);

// sqrt(v), 0 for a negative or non-finite v.
double SafeSqrt(double v);
// a / b, `fallback` when b is 0 or the result is not finite.
double SafeDivide(double a, double b, double fallback = 0);

// ---------------------------------------------------------------------------
// Routine table.

using TShapeReader = bool (*)(TSShape* shape, TSXYZParser& parser);
using TShapePointTest = bool (*)(TSShape* shape, double x, double y, TSXYZParser& parser);
using TShapeBoundsRoutine = void (*)(TSShape* shape, double position, TShapeBoundsList& list, TSXYZParser& parser);
// Gives true when the shape's own parameters make its vertical bounds inexact
// (checked by CanUseVerticalBounds after the rotation and flips).
using TShapeBoundsVeto = bool (*)(TSShape* shape, TSXYZParser& parser);

struct TShapeRoutines {
    TShapeReader Reader = nullptr;      // reader run by IsShapeUpdated (nullptr: none)
    TShapePointTest PointIn = nullptr;  // PointInShape
    TShapeBoundsRoutine BoundsVertical = nullptr;
    TShapeBoundsRoutine BoundsHorizontal = nullptr;
    TShapeBoundsVeto VerticalVeto = nullptr;
    // Whether the family is built: without it every operation answers as for
    // a type without routines, the CanUse* predicates included.
    bool Registered() const { return PointIn || BoundsVertical || BoundsHorizontal || Reader; }
};

// Installs (replaces) the routines of one type; a code outside the table is
// ignored. Families call it from their registration function; tests may
// install their own routines.
void RegisterShapeRoutines(TCShapeType type, const TShapeRoutines& routines);
// The routines of a type (empty for a code without routines).
const TShapeRoutines& ShapeRoutines(std::uint8_t type);

// Defined in designdata/radORShapeFamilies.cpp: calls the registration
// function of every family that is built. Run once, before the first lookup.
void RegisterShapeFamilies();

// ---------------------------------------------------------------------------
// Public operations.

void ShapeOverallSize(TSShape* shape, TSShapeOverallSize& size, TSXYZParser& parser);
bool ShapeBoundsVertical(TSShape* shape, double x, TShapeBoundsList* list, TSXYZParser& parser);
bool ShapeBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList* list, TSXYZParser& parser);
bool PointInShape(TSShape* shape, double x, double y, TSXYZParser& parser);
void CleanUpShapeStructure(TSShape* shape);
bool CanUseVerticalBounds(TSShape* shape, TSXYZParser& parser);
bool CanUseHorizontalBounds(TSShape* shape);
bool IsShapeUpdated(TSShape* shape, TSXYZParser& parser);
