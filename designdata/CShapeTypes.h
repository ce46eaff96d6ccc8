#pragma once
// Layout shape type codes, their name table and the enumerations and type
// sets that the host's shape editor shares with the module.

#include <array>
#include <cstdint>
#include <string>

#include "runtime/VYRSet.h"

// Type code of a layout shape, stored in one byte of TSShape::ShapeType.
enum TCShapeType : std::uint8_t {
    shtNone,  // 0
    shtRegion,
    shtDummy1,
    shtDummy2,
    shtRectangle,  // 4
    shtLine,
    shtTrapeze,
    shtEllipse,  // 7
    shtRing,
    shtSBend,  // 9
    shtExponent,
    shtTriangle,
    shtQuad,
    shtPolyhedron,  // 13
    shtTaper,
    shtRidge,  // 15
    shtMirror,
    shtMirror90d,
    shtMirror180d,
    shtETaper90d,
    shtETaper180d,  // 20
    shtUserDefined,
    shtSBend_Sin,  // 22
    shtSBend_DArc,
    shtFTaper,
    shtATrapeze,  // 25
    shtParallelogram,
    shtSectorEllipse,  // 27
    shtARing,
    shtArc,  // 29
    shtAEllipse,
    shtDummy4,
    shtDummy3,
    shtOffsetSBend,  // 33
    shtOffsetSBend_sin,
    shtOffsetSBend_DArc,
    shtSBend_Elliptic,  // 36
    shtUUserDefined,
    shtOffsetSBend_Elliptic,
    shtCount  // 39
};
constexpr std::size_t kShapeTypeCount = 40;

// Keys of a shape's additional-parameter text: the ordinal, written in
// decimal, is the key of an item "key=value".
enum TEShapeAdditionalParameter : std::uint8_t {
    sapHRadius,
    sapVRadius,
    sapHCenter,
    sapVCenter,
    sapSAngle,  // 0..4
    sapFAngle,
    sapFlippedH,
    sapFlippedV,
    sapTurned,
    sapTaperPosition,  // 5..9
    sapLowerPartWidth,
    sapUpperPartWidth,
    sapLowerPartOffset,
    sapHThickness,
    sapVThickness,  // 10..14
    sapThickness,
    sapLeftEndWidth,
    sapRightEndWidth,
    sapMirrorPosition,
    sapMirrorWidth,  // 15..19
    sapMirror1Offset,
    sapMirror2Offset,
    sapHorPartWidth,
    sapVertPartWidth,
    sapHorizonInner,  // 20..24
    sapVerticalInner,
    sapHorizonOuter,
    sapVerticalOuter,
    sapMirrorOffset,
    sapRadius,  // 25..29
    sapEdgeCount,
    sapRidgeWidth,
    sapRidgeHeight,
    sapRidgeCenter,
    sapLeftAngle,  // 30..34
    sapRightAngle,
    sapOffset,
    sapPeriod,
    sapLeftOffset,
    sapLeftBase,  // 35..39
    sapRightOffset,
    sapRightBase,
    sapTopAngle,
    sapBottomAngle,
    sapTopOffset,  // 40..44
    sapTopBase,
    sapBottomOffset,
    sapBottomBase,
    sapCentralFunc,
    sapTopFunc,  // 45..49
    sapBottomFunc,
    sapBottomFuncMaximum,
    sapTopFuncMinimum,
    sapPoints,
    sapDirection,  // 50..54
    sapWidthDirection,
    sapAlfa,
    sapSPartLength,
    sapSPartWidth,
    sapTPartLength,  // 55..59
    sapFlipped,
    sapHInRadius,
    sapVInRadius,
    sapHSbend,
    sapHStart,  // 60..64
    sapVStart,
    sapHEnd,
    sapVEnd,
    sapSBendOffset,
    sapElliptic,  // 65..69
    sapBottomFuncMinimum,
    sapTopFuncMaximum  // 70..71
};
constexpr std::size_t kShapeAdditionalParameterCount = 72;
using TEShapeAdditionalParameters = TVYRSet<TEShapeAdditionalParameter, kShapeAdditionalParameterCount>;

using TCShapeTypes = TVYRSet<TCShapeType, kShapeTypeCount>;

enum TEShapeStandardParameter : std::uint8_t { sspLeft, sspBottom, sspWidth, sspHeight, sspRotation };
using TEShapeStandardParameters = TVYRSet<TEShapeStandardParameter, 5>;

enum TCShapeOption : std::uint8_t { shoSplitHor, shoSplitVert, shoResize, shoGroup };
using TCShapeOptions = TVYRSet<TCShapeOption, 4>;

enum TEWidthDirection : std::uint8_t { swdHorizontal, swdVertical, swdOrtho };
enum TESUDDirection : std::uint8_t { uddHorizontal, uddVertical };
enum TERotateBase : std::uint8_t {
    rbArbitrium,
    rbCenterCenter,
    rbHminVmin,
    rbHmaxVmin,
    rbHminVMax,
    rbHmaxVmax,
    rbHminVCenter,
    rbHmaxVCenter,
    rbVminHCenter,
    rbVmaxHCenter
};
enum TEShapeSide : std::uint8_t {
    ssLeft,
    ssRight,
    ssTop,
    ssBottom,
    ssLeftTop,
    ssLeftBottom,
    ssRightTop,
    ssRightBottom
};
enum TEMirrorType : std::uint8_t { mtLeft, mtRight, mtBottom, mtTop, mtNone };
enum TEShapeIntend : std::uint8_t { shiNone, shiPort, shiCentral, shiChannel };

// One row of the shape table: row i describes code i.
struct TSShapeNames {
    TCShapeType Code;
    const char* Name;
    std::int32_t ImageIndex;                 // picture in the host's image list
    TEShapeAdditionalParameters Parameters;  // offered by the host's editor
};

extern const std::array<TSShapeNames, kShapeTypeCount> Shapes;

// Shape-type sets of the host's editors.
extern const TCShapeTypes VYR_SHAPES;
extern const TCShapeTypes DEVICE_TOP_SHAPES, DEVICE_CROSS_SHAPES, DEVICE_LATERAL_SHAPES;
extern const TCShapeTypes CONNECTOR_TOP_SHAPES, CONNECTOR_CROSS_SHAPES, CONNECTOR_LATERAL_SHAPES;
extern const TCShapeTypes MDOMAIN_TOP_SHAPES, MDOMAIN_CROSS_SHAPES, MDOMAIN_LATERAL_SHAPES;
extern const TCShapeTypes CHANNEL_TOP_SHAPES, CHANNEL_CROSS_SHAPES, CHANNEL_LATERAL_SHAPES;
extern const TCShapeTypes PORT_TOP_SHAPES, PORT_CROSS_SHAPES, PORT_LATERAL_SHAPES;
extern const TCShapeTypes TERMINAL_TOP_SHAPES, TERMINAL_CROSS_SHAPES, TERMINAL_LATERAL_SHAPES;
extern const TCShapeTypes REFLECTREGION_TOP_SHAPES, REFLECTREGION_CROSS_SHAPES, REFLECTREGION_LATERAL_SHAPES;
extern const TCShapeTypes ANCHOR_ALLOWED_SHAPES, PORT_ALLOWED_SHAPES;

// The name of row `code`; an empty text for a code outside the table.
std::string ShapeTypeToName(TCShapeType code);
// The code of the first row whose name equals `name` exactly; shtNone if none.
TCShapeType ShapeNameToType(const std::string& name);
// The image index of row `code`; -1 for a code outside the table.
std::int32_t ImageIndexByType(TCShapeType code);
// The image index of the first row named `name` exactly; -1 if none.
std::int32_t ImageIndexByName(const std::string& name);
