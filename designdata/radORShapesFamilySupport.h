#pragma once
// Small helpers shared by the ridge, trapezoid, line/taper, function-taper,
// user-defined, polygon, mirror and corner shape families: placing a query
// point, reading flags and texts into evaluated records, binding the running
// coordinate of function texts, and the signed "frames" in which the mirror
// and corner shapes lay out their arms. The parameter readers of the
// outline unit fill their records through the same helpers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace shapefamily {

constexpr auto kByLibrary = TEEvaluatedBy::ShapeLibrary;

// The left, bottom, width, height and rotation texts, evaluated (not rounded).
struct TSBoxValues {
    double Left = 0, Bottom = 0, Width = 0, Height = 0, Rotation = 0;
};

inline TSBoxValues EvaluateBox(const TSShape& shape, TSXYZParser& parser)
{
    TSBoxValues box;
    box.Left = EvaluateShapeText(parser, shape.LeftExpr);
    box.Bottom = EvaluateShapeText(parser, shape.BottomExpr);
    box.Width = EvaluateShapeText(parser, shape.WidthExpr);
    box.Height = EvaluateShapeText(parser, shape.HeightExpr);
    box.Rotation = EvaluateShapeText(parser, shape.RotationExpr);
    return box;
}

// Stores the evaluated box in a record's Left, Bottom, Width, Height and
// Rotation fields.
template <class Record>
void FillBox(Record& r, const TSBoxValues& box)
{
    r.Left = box.Left;
    r.Bottom = box.Bottom;
    r.Width = box.Width;
    r.Height = box.Height;
    r.Rotation = box.Rotation;
}

// Mirrors a query point with the flip axes as stored (not rounded).
inline TSPoint2D MirrorInline(const TSShape& shape, double x, double y)
{
    if (shape.FlippedHorizontally) x = 2 * shape.FlipAxisHorizontal - x;
    if (shape.FlippedVertically) y = 2 * shape.FlipAxisVertical - y;
    return {x, y};
}

// Undoes the placement of the shape for a query point: mirror (when asked)
// and rotate back by the record's rotation about the rotation centre.
inline TSPoint2D UnplaceQuery(const TSShape& shape, double x, double y, double rotationDegrees, bool mirror)
{
    const TSPoint2D m = mirror ? MirrorInline(shape, x, y) : TSPoint2D{x, y};
    return RotatePointDeg(m.x, m.y, shape.RotationCenterX, shape.RotationCenterY, -rotationDegrees);
}

// Appends {min(a, b), max(a, b)} and returns the record. An interval whose
// ends overflowed (sizes near the largest double) is not appended: nullptr.
inline TSShapeBounds* AppendSorted(TShapeBoundsList& list, double a, double b, TSShape* shape)
{
    if (!std::isfinite(a) || !std::isfinite(b)) return nullptr;
    AppendShapeBounds(list, std::min(a, b), std::max(a, b), shape);
    return list.back();
}

inline bool Between(double v, double p, double q) { return std::min(p, q) <= v && v <= std::max(p, q); }

// "v runs from p to q" in a frame direction sigma (+1 or -1).
inline bool RunsFrom(double v, double p, double q, int sigma)
{
    return sigma > 0 ? p <= v && v <= q : q <= v && v <= p;
}

// Of two values the one further along the direction sigma.
inline double Farther(double a, double b, int sigma) { return sigma > 0 ? std::max(a, b) : std::min(a, b); }

// (d/a)^2 + (e/b)^2 <= 1: the offset (d, e) from an ellipse's centre lies
// within semi-axes a and b. False when a semi-axis is 0.
inline bool InsideEllipse(double d, double a, double e, double b)
{
    if (a == 0 || b == 0) return false;
    const double u = d / a, v = e / b;
    return u * u + v * v <= 1;
}

// The additional parameters of the shapes built on an ellipse, read in the
// order of the record's fields. The shape library and the outline unit both
// fill these records through them; only the box (shifted or not) and the
// builder tag of the record differ between the two.

// Ellipse: the rotation text, then centre and semi-axes (keys 0 to 3).
inline void FillEllipseParams(TSShapeEllipse& e, const TSShape& shape, TSXYZParser& parser)
{
    e.Rotation = EvaluateShapeText(parser, shape.RotationExpr);
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    e.HRadius = ReadShapeParam(items, sapHRadius, parser);
    e.VRadius = ReadShapeParam(items, sapVRadius, parser);
    e.HCenter = ReadShapeParam(items, sapHCenter, parser);
    e.VCenter = ReadShapeParam(items, sapVCenter, parser);
}

// Ring: the rotation text, then centre, semi-axes and thicknesses.
inline void FillRingParams(TSShapeRing& r, const TSShape& shape, TSXYZParser& parser)
{
    r.Rotation = EvaluateShapeText(parser, shape.RotationExpr);
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.HCenter = ReadShapeParam(items, sapHCenter, parser);
    r.VCenter = ReadShapeParam(items, sapVCenter, parser);
    r.HRadius = ReadShapeParam(items, sapHRadius, parser);
    r.VRadius = ReadShapeParam(items, sapVRadius, parser);
    r.HThickness = ReadShapeParam(items, sapHThickness, parser);
    r.VThickness = ReadShapeParam(items, sapVThickness, parser);
}

// Ellipse sector: start angle (0 when absent), extent (180 when absent),
// centre and semi-axes. The box is the caller's.
inline void FillSectorEllipseParams(TSShapeSectorEllipse& s, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    s.SAngle = ReadShapeParam(items, sapSAngle, parser, 0);
    s.FAngle = ReadShapeParam(items, sapFAngle, parser, 180);
    s.HCenter = ReadShapeParam(items, sapHCenter, parser);
    s.HRadius = ReadShapeParam(items, sapHRadius, parser);
    s.VCenter = ReadShapeParam(items, sapVCenter, parser);
    s.VRadius = ReadShapeParam(items, sapVRadius, parser);
}

// Arc: centre, semi-axes, thicknesses, start angle and extent. The box is
// the caller's.
inline void FillArcParams(TSShapeArc& a, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    a.HCenter = ReadShapeParam(items, sapHCenter, parser);
    a.VCenter = ReadShapeParam(items, sapVCenter, parser);
    a.HRadius = ReadShapeParam(items, sapHRadius, parser);
    a.VRadius = ReadShapeParam(items, sapVRadius, parser);
    a.HThickness = ReadShapeParam(items, sapHThickness, parser);
    a.VThickness = ReadShapeParam(items, sapVThickness, parser);
    a.SAngle = ReadShapeParam(items, sapSAngle, parser, 0);
    a.FAngle = ReadShapeParam(items, sapFAngle, parser, 180);
}

// A flag: the item's value read as a whole number, its low byte kept.
// False (after the conversion message) when the value is not a whole number.
inline bool ReadShapeFlag(const TShapeParamItems& items, TEShapeAdditionalParameter key, std::uint8_t absent,
                          std::uint8_t& flag)
{
    long long value = 0;
    if (!ReadShapeIntParam(items, key, absent, value)) return false;
    flag = static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFFu);
    return true;
}

// The additional parameters of the line, trapeze family, taper, 90-degree
// mirror corner and ridge, shared by the shape library's and the outline
// unit's readers (which differ in the box and the builder tag only). Those
// with flags give false when a flag is not a whole number.

inline bool FillLineParams(TSShapeLine& r, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.Thickness = ReadShapeParam(items, sapThickness, parser);
    return ReadShapeFlag(items, sapWidthDirection, swdVertical, r.WidthDirection);
}

inline void FillTrapezeParams(TSShapeTrapeze& r, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.TopOffset = ReadShapeParam(items, sapTopOffset, parser);
    r.TopBase = ReadShapeParam(items, sapTopBase, parser);
    r.BottomOffset = ReadShapeParam(items, sapBottomOffset, parser);
    r.BottomBase = ReadShapeParam(items, sapBottomBase, parser);
}

inline void FillTaperParams(TSShapeTaper& r, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.LeftOffset = ReadShapeParam(items, sapLeftOffset, parser);
    r.LeftBase = ReadShapeParam(items, sapLeftBase, parser);
    r.RightOffset = ReadShapeParam(items, sapRightOffset, parser);
    r.RightBase = ReadShapeParam(items, sapRightBase, parser);
}

inline bool FillMirror90dParams(TSShapeMirror90d& r, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.VertPartWidth = ReadShapeParam(items, sapVertPartWidth, parser);
    r.HorPartWidth = ReadShapeParam(items, sapHorPartWidth, parser);
    r.VerticalInner = ReadShapeParam(items, sapVerticalInner, parser);
    r.VerticalOuter = ReadShapeParam(items, sapVerticalOuter, parser);
    r.HorizonInner = ReadShapeParam(items, sapHorizonInner, parser);
    r.HorizonOuter = ReadShapeParam(items, sapHorizonOuter, parser);
    return ReadShapeFlag(items, sapFlippedH, 0, r.FlippedH) && ReadShapeFlag(items, sapFlippedV, 0, r.FlippedV);
}

inline void FillRidgeParams(TSShapeRidge& r, const TSShape& shape, TSXYZParser& parser)
{
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    r.RidgeWidth = ReadShapeParam(items, sapRidgeWidth, parser);
    r.RidgeHeight = ReadShapeParam(items, sapRidgeHeight, parser);
    r.RidgeCenter = ReadShapeParam(items, sapRidgeCenter, parser);
    r.LeftAngle = ReadShapeParam(items, sapLeftAngle, parser);
    r.RightAngle = ReadShapeParam(items, sapRightAngle, parser);
}

// A number of samples (or edges) given as a real number and truncated towards
// zero; `absent` when the key is missing. A text that is not a number and a
// count outside [minimum, kMaxShapePoints] are refused with a message. The
// sample counts of the S-bend and function-defined outlines are read so.
inline bool ReadSampleCount(const TShapeParamItems& items, TEShapeAdditionalParameter key, double absent,
                            long long minimum, const std::string& what, std::int32_t& count)
{
    std::string text;
    double value = absent;
    if (FindShapeParam(items, key, text) && !plat::TryTextToFloat(text, value)) {
        plat::ShowMessage("'" + text + "' is not a valid floating point value");
        return false;
    }
    value = std::trunc(value);
    if (!CheckShapeCount(value, minimum, kMaxShapePoints, what)) return false;
    count = static_cast<std::int32_t>(value);
    return true;
}

// The value text of a parameter, empty when no item carries it.
inline std::string ShapeParamText(const TShapeParamItems& items, TEShapeAdditionalParameter key)
{
    std::string text;
    FindShapeParam(items, key, text);
    return text;
}

// The function-defined shapes, shared by the shape library's and the outline
// unit's readers. Where the two differ (the outline unit's sample count, the
// moment the flags are read, the sign of the function taper's Alfa) the
// readers keep their own steps.

// The function taper's lengths, width, tilt in degrees and function text.
inline void FillFTaperParams(TSShapeFTaper& r, const TShapeParamItems& items, TSXYZParser& parser, const char* topFunc)
{
    r.TPartLength = ReadShapeParam(items, sapTPartLength, parser);
    r.SPartLength = ReadShapeParam(items, sapSPartLength, parser);
    r.SPartWidth = ReadShapeParam(items, sapSPartWidth, parser);
    r.AlfaDegrees = ReadShapeParam(items, sapAlfa, parser);
    r.TopFunc = topFunc;
}

// Code 21: its function texts in the order FillUserDefinedParams takes them.
inline std::array<std::string, 3> UserDefinedTexts(const TShapeParamItems& items)
{
    return {ShapeParamText(items, sapCentralFunc), ShapeParamText(items, sapBottomFunc),
            ShapeParamText(items, sapTopFunc)};
}

// Code 21: the numeric limits and the stored function texts.
inline void FillUserDefinedParams(TSShapeUserDefined& r, const TShapeParamItems& items, TSXYZParser& parser,
                                  const std::array<const char*, 3>& stored)
{
    r.TopFuncMinimum = ReadShapeParam(items, sapTopFuncMinimum, parser);
    r.BottomFuncMaximum = ReadShapeParam(items, sapBottomFuncMaximum, parser);
    r.CentralFunc = stored[0];
    r.BottomFunc = stored[1];
    r.TopFunc = stored[2];
}

// Code 37: its limit and function texts in the order FillUUserDefinedTexts
// takes them.
inline std::array<std::string, 7> UUserDefinedTexts(const TShapeParamItems& items)
{
    return {ShapeParamText(items, sapBottomFuncMinimum),
            ShapeParamText(items, sapBottomFuncMaximum),
            ShapeParamText(items, sapTopFuncMinimum),
            ShapeParamText(items, sapTopFuncMaximum),
            ShapeParamText(items, sapCentralFunc),
            ShapeParamText(items, sapBottomFunc),
            ShapeParamText(items, sapTopFunc)};
}

inline void FillUUserDefinedTexts(TSShapeUUserDefined& r, const std::array<const char*, 7>& stored)
{
    r.BottomFuncMinimum = stored[0];
    r.BottomFuncMaximum = stored[1];
    r.TopFuncMinimum = stored[2];
    r.TopFuncMaximum = stored[3];
    r.CentralFunc = stored[4];
    r.BottomFunc = stored[5];
    r.TopFunc = stored[6];
}

// Writes the running coordinate of a function text into the caller's parser,
// by the plane (a TEDomainPlain byte): y for the cross-section plane, z for
// the top and lateral planes, nothing for the others. The value stays there.
inline void BindPlaneCoordinate(std::uint8_t plane, TSXYZParser& parser, double u)
{
    switch (plane) {
    case dpYX: parser.y = u; break;
    case dpZY:
    case dpZX: parser.z = u; break;
    default: break;
    }
}

// The same by the shape's plane.
inline void BindRunningCoordinate(const TSShape& shape, TSXYZParser& parser, double u)
{
    BindPlaneCoordinate(shape.Plane, parser, u);
}

// Evaluates a function text with the running coordinate u bound first.
inline double EvaluateAt(const TSShape& shape, TSXYZParser& parser, const char* text, double u)
{
    BindRunningCoordinate(shape, parser, u);
    return EvaluateShapeText(parser, text ? std::string(text) : std::string());
}

// The reader scheme of AcquireShapeRecord for records that keep texts: the
// texts are stored behind the record in the same zeroed allocation (so that
// CleanUpShapeStructure's single free releases them) and `fill(record,
// stored)` receives pointers to the stored, zero-terminated copies in the
// order given. The record is tagged as built by `by`; when fill refuses, the
// allocation is freed and the shape keeps no record.
template <class Record, std::size_t N, class Fill>
bool AcquireShapeRecordWithTexts(TSShape* shape, TEEvaluatedBy by, const std::array<std::string, N>& texts, Fill&& fill)
{
    static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
    if (!shape) return false;
    if (AttachedRecord<Record>(shape, by)) return true;
    FreeShapeRecord(shape);
    std::size_t size = sizeof(Record);
    for (const std::string& text : texts) size += text.size() + 1;
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (!block) return false;
    auto* record = reinterpret_cast<Record*>(block);
    // Every record begins with its header (also one that wraps another
    // record first), which is where AttachedRecord reads it.
    auto* header = static_cast<TSEvaluatedHeader*>(static_cast<void*>(block));
    header->Builder = by;
    header->ShapeType = shape->ShapeType;
    std::array<const char*, N> stored{};
    char* tail = block + sizeof(Record);
    for (std::size_t i = 0; i < N; ++i) {
        std::memcpy(tail, texts[i].data(), texts[i].size());
        stored[i] = tail;
        tail += texts[i].size() + 1;
    }
    if (!fill(*record, stored)) {
        std::free(block);
        return false;
    }
    shape->Evaluated = record;
    return true;
}

// The layout frame of a mirror or corner shape: start point, signed runs
// along (dx) and across (dy) the arms, and their directions.
struct TSArmFrame {
    int Index = 0;
    double X0 = 0, Y0 = 0, DX = 0, DY = 0;
    int SigmaX = 1, SigmaY = 1;
};

// Frame index from two byte flags: 0 when both are 0, 1 for the first alone,
// 2 when (first XOR 1) AND second is not 0, else 3.
inline int FrameIndex(std::uint8_t first, std::uint8_t second)
{
    if (first == 0 && second == 0) return 0;
    if (first != 0 && second == 0) return 1;
    if (((first ^ 1u) & second) != 0) return 2;
    return 3;
}

}  // namespace shapefamily
