/*
 * Holds the constant data behind a shape editor: which layout shapes exist, which picture and
 * extra parameters go with each, and which types belong to each named selection. One table serves
 * both directions of lookup: a code indexes it directly, while a name is searched for from the
 * top. The type sets are separate constants that the lookups do not consult, so a new code needs
 * its own row and also an entry in each set that is to offer it. Objects here are initialised from
 * top to bottom, so the parameter sets must stay above the table and kRectangleOnly above the sets
 * copied from it.
 */
#include "designdata/CShapeTypes.h"

namespace {

using P = TEShapeAdditionalParameters;

// Shared by the shtEllipse and shtSectorEllipse rows, so a key added here is offered for both. The
// shtAEllipse row spells out its own list with two angles more.
const P kEllipseParams{sapHRadius, sapVRadius, sapHCenter, sapVCenter};
// The keys of kEllipseParams plus two angles and two thicknesses, taken by both the shtRing and
// the shtArc row.
const P kRingParams{sapHRadius, sapVRadius, sapHCenter, sapVCenter, sapSAngle, sapFAngle, sapHThickness, sapVThickness};
// Used by the shtOffsetSBend, shtOffsetSBend_sin and shtOffsetSBend_DArc rows. It has the keys of
// the plain shtSBend row and adds sapHSbend.
const P kOffsetSBendParams{sapTurned, sapLeftEndWidth, sapRightEndWidth, sapOffset,
                           sapPeriod, sapHSbend,       sapSBendOffset};
// The keys of the shtSBend_Sin row plus sapElliptic.
const P kEllipticSBendParams{sapLeftEndWidth, sapRightEndWidth, sapOffset, sapSBendOffset, sapElliptic};
// The shtUserDefined row takes these keys as they are. The shtUUserDefined row adds
// sapBottomFuncMinimum and sapTopFuncMaximum, which gives it a minimum and a maximum for both
// functions.
const P kUserDefinedParams{sapCentralFunc,    sapTopFunc, sapBottomFunc, sapBottomFuncMaximum,
                           sapTopFuncMinimum, sapPoints,  sapDirection};

}  // namespace

// Rows must stand in the order of TCShapeType, because the lookups by code use the code as the
// index and do not check the Code field; a misplaced row would silently answer for another shape.
// The picture number is independent of the code: shtRidge is code 15 with picture 28, and some
// rows share a picture. Names are keys too, so the space that ends "Whole Ring " counts when a
// name is compared.
const std::array<TSShapeNames, kShapeTypeCount> Shapes{{
    {shtNone, "None", 0, {}},
    {shtRegion, "Region", 1, {}},
    {shtDummy1, "Dummy1", 15, {}},
    {shtDummy2, "Dummy2", 15, {}},
    {shtRectangle, "Rectangle", 4, {}},
    {shtLine, "Line", 5, {sapThickness, sapWidthDirection}},
    {shtTrapeze, "Trapezoid", 6, {sapLeftAngle, sapRightAngle}},
    {shtEllipse, "Ellipse", 7, kEllipseParams},
    {shtRing, "Ring", 8, kRingParams},
    {shtSBend,
     "Cosine S-Bend",
     9,
     {sapTurned, sapLeftEndWidth, sapRightEndWidth, sapOffset, sapPeriod, sapSBendOffset}},
    {shtExponent, "Exponent", 10, {}},
    {shtTriangle, "Triangle", 11, {sapLeftAngle, sapRightAngle}},
    {shtQuad, "Quad", 12, {}},
    {shtPolyhedron, "Polyhedron", 13, {sapHCenter, sapVCenter, sapRadius, sapEdgeCount}},
    {shtTaper, "Taper", 14, {sapLeftOffset, sapLeftBase, sapRightOffset, sapRightBase, sapTopAngle, sapBottomAngle}},
    {shtRidge, "Ridge", 28, {sapRidgeWidth, sapRidgeHeight, sapRidgeCenter, sapLeftAngle, sapRightAngle}},
    {shtMirror,
     "Mirror",
     21,
     {sapFlippedH, sapTurned, sapLeftEndWidth, sapRightEndWidth, sapMirrorPosition, sapMirrorWidth, sapMirror1Offset,
      sapMirror2Offset}},
    {shtMirror90d,
     "Mirror90",
     23,
     {sapFlippedH, sapFlippedV, sapHorPartWidth, sapVertPartWidth, sapHorizonInner, sapVerticalInner, sapHorizonOuter,
      sapVerticalOuter, sapMirrorOffset}},
    {shtMirror180d,
     "Mirror180",
     22,
     {sapFlippedH, sapTurned, sapLowerPartWidth, sapUpperPartWidth, sapLowerPartOffset, sapMirrorPosition,
      sapMirrorWidth, sapMirror1Offset, sapMirror2Offset}},
    {shtETaper90d, "Taper90", 25, {sapHRadius, sapVRadius, sapFlippedH, sapFlippedV, sapHThickness, sapVThickness}},
    {shtETaper180d,
     "Taper180",
     24,
     {sapHRadius, sapFlippedH, sapTurned, sapTaperPosition, sapLowerPartWidth, sapUpperPartWidth, sapLowerPartOffset}},
    {shtUserDefined, "User Defined", 2, kUserDefinedParams},
    {shtSBend_Sin, "Sine S-Bend", 26, {sapLeftEndWidth, sapRightEndWidth, sapOffset, sapSBendOffset}},
    {shtSBend_DArc, "Double-arch S-Bend", 27, {sapLeftEndWidth, sapRightEndWidth, sapOffset, sapSBendOffset}},
    {shtFTaper,
     "FuncTaper",
     20,
     {sapCentralFunc, sapTopFunc, sapBottomFunc, sapPoints, sapAlfa, sapSPartLength, sapSPartWidth, sapTPartLength,
      sapFlipped}},
    {shtATrapeze,
     "Advanced Trapezoid",
     6,
     {sapLeftAngle, sapRightAngle, sapTopOffset, sapTopBase, sapBottomOffset, sapBottomBase}},
    {shtParallelogram, "Parallelogram", 16, {sapLeftAngle, sapRightAngle}},
    {shtSectorEllipse, "Ellipse Sector", 17, kEllipseParams},
    {shtARing, "Whole Ring ", 19, {sapHRadius, sapVRadius, sapHCenter, sapVCenter, sapHInRadius, sapVInRadius}},
    {shtArc, "Arc", 18, kRingParams},
    {shtAEllipse, "Advanced Ellipse", 7, {sapHRadius, sapVRadius, sapHCenter, sapVCenter, sapSAngle, sapFAngle}},
    {shtDummy4, "Dummy3", 15, {}},
    {shtDummy3, "Dummy3", 15, {}},
    {shtOffsetSBend, "Offset Cosine  S-Bend", 9, kOffsetSBendParams},
    {shtOffsetSBend_sin, "Offset Sinus S-Bend", 26, kOffsetSBendParams},
    {shtOffsetSBend_DArc, "Offset Double-arch S-Bend", 27, kOffsetSBendParams},
    {shtSBend_Elliptic, "Elliptic S-Bend", 27, kEllipticSBendParams},
    {shtUUserDefined, "User Defined", 2, kUserDefinedParams + P{sapBottomFuncMinimum, sapTopFuncMaximum}},
    {shtOffsetSBend_Elliptic, "offset Elliptic S-Bend", 27, kEllipticSBendParams},
    {shtCount, "Count", 34, {}},
}};

namespace {

// Both ends are included, and a from above to gives an empty set. Counting in unsigned avoids the
// missing ++ of the enumeration and the wrap of its one-byte storage.
TCShapeTypes RangeOfTypes(TCShapeType from, TCShapeType to)
{
    TCShapeTypes set;
    for (unsigned c = from; c <= to; ++c) set.Include(static_cast<TCShapeType>(c));
    return set;
}

const TCShapeTypes kRectangleOnly{shtRectangle};

}  // namespace

// Codes 1 to 30 plus 36 and 37, so it takes in the dummy codes 2 and 3 and leaves out 0, 31 to 35,
// 38 and 39. A code inserted between shtRegion and shtAEllipse would join without an edit here.
// The sets below are all contained in this one.
const TCShapeTypes VYR_SHAPES = RangeOfTypes(shtRegion, shtAEllipse) + TCShapeTypes{shtSBend_Elliptic, shtUUserDefined};
const TCShapeTypes DEVICE_TOP_SHAPES = kRectangleOnly;
const TCShapeTypes DEVICE_CROSS_SHAPES = kRectangleOnly;
const TCShapeTypes DEVICE_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes CONNECTOR_TOP_SHAPES{shtRectangle, shtRing,       shtSBend,     shtTaper,     shtMirror,
                                        shtMirror90d, shtMirror180d, shtETaper90d, shtETaper180d};
const TCShapeTypes CONNECTOR_CROSS_SHAPES = kRectangleOnly;
const TCShapeTypes CONNECTOR_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes MDOMAIN_TOP_SHAPES{shtRectangle,     shtLine,      shtTrapeze,        shtEllipse,
                                      shtRing,          shtSBend,     shtPolyhedron,     shtTaper,
                                      shtRidge,         shtSBend_Sin, shtSBend_DArc,     shtParallelogram,
                                      shtSectorEllipse, shtArc,       shtSBend_Elliptic, shtUUserDefined};
// A copy of the set above, which must therefore be defined first; an edit to the top shapes
// changes the cross shapes as well.
const TCShapeTypes MDOMAIN_CROSS_SHAPES = MDOMAIN_TOP_SHAPES;
const TCShapeTypes MDOMAIN_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes CHANNEL_TOP_SHAPES{shtRectangle,     shtLine,       shtTrapeze,     shtEllipse,   shtRing,
                                      shtSBend,         shtTriangle,   shtPolyhedron,  shtTaper,     shtRidge,
                                      shtMirror,        shtMirror90d,  shtMirror180d,  shtETaper90d, shtETaper180d,
                                      shtSBend_Sin,     shtSBend_DArc, shtFTaper,      shtATrapeze,  shtParallelogram,
                                      shtSectorEllipse, shtArc,        shtUUserDefined};
const TCShapeTypes CHANNEL_CROSS_SHAPES{shtRectangle, shtTrapeze, shtEllipse, shtRidge, shtSectorEllipse};
// The channel sets narrow step by step: these types are also in the cross set, and those of the
// cross set are also in the top set.
const TCShapeTypes CHANNEL_LATERAL_SHAPES{shtRectangle, shtTrapeze};
const TCShapeTypes PORT_TOP_SHAPES{shtRectangle, shtTaper, shtFTaper};
const TCShapeTypes PORT_CROSS_SHAPES = kRectangleOnly;
const TCShapeTypes PORT_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes TERMINAL_TOP_SHAPES = kRectangleOnly;
const TCShapeTypes TERMINAL_CROSS_SHAPES = kRectangleOnly;
const TCShapeTypes TERMINAL_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes REFLECTREGION_TOP_SHAPES = kRectangleOnly;
const TCShapeTypes REFLECTREGION_CROSS_SHAPES = kRectangleOnly;
const TCShapeTypes REFLECTREGION_LATERAL_SHAPES = kRectangleOnly;
const TCShapeTypes ANCHOR_ALLOWED_SHAPES{shtRectangle,     shtLine,      shtTrapeze,       shtEllipse,
                                         shtRing,          shtSBend,     shtTriangle,      shtTaper,
                                         shtRidge,         shtSBend_Sin, shtSBend_DArc,    shtParallelogram,
                                         shtSectorEllipse, shtArc,       shtSBend_Elliptic};
const TCShapeTypes PORT_ALLOWED_SHAPES{shtRectangle, shtLine,      shtTrapeze,    shtSBend,
                                       shtTaper,     shtSBend_Sin, shtSBend_DArc, shtSBend_Elliptic};

// The bound check matters because the one-byte code can hold values up to 255, while the table
// ends at row 39. The marker shtCount is still a row, so it yields "Count" and not an empty text.
std::string ShapeTypeToName(TCShapeType code) { return code < Shapes.size() ? Shapes[code].Name : std::string(); }

TCShapeType ShapeNameToType(const std::string& name)
{
    // The first match wins where a name occurs twice: "User Defined" stands in rows 21 and 37, and
    // the search stops at 21 with shtUserDefined.
    for (const TSShapeNames& row : Shapes)
        if (name == row.Name) return row.Code;
    // The same answer as for the name "None", so a caller cannot tell the two cases apart by the
    // result.
    return shtNone;
}

std::int32_t ImageIndexByType(TCShapeType code) { return code < Shapes.size() ? Shapes[code].ImageIndex : -1; }

std::int32_t ImageIndexByName(const std::string& name)
{
    // Unlike the search for a code, this one separates "None", which gives 0, from an unknown
    // name, which gives -1.
    for (const TSShapeNames& row : Shapes)
        if (name == row.Name) return row.ImageIndex;
    return -1;
}
