#pragma once
// Routines of the shape families built on the frame of radORShapes.h:
// ridge; trapezoid, triangle, advanced trapezoid and parallelogram; line and
// taper; function taper; user-defined shapes; regular polygon; mirror,
// 180-degree mirror and 180-degree taper; 90-degree taper and mirror corner.
// Each family's registration function installs its routines in the frame's
// table (called from RegisterShapeFamilies).

#include "designdata/radORShapes.h"

// Ridge (rib waveguide: slab with a ridge on top).
struct TSShapeRidge {
    TSEvaluatedHeader Header;
    double RidgeWidth, RidgeHeight, RidgeCenter, LeftAngle, RightAngle;
    double Left, Bottom, Height, Width, Rotation;
};
bool RidgeParams(TSShape* shape, TSXYZParser& parser);
bool PointInRidge(TSShape* shape, double x, double y, TSXYZParser& parser);
void RidgeBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
// The ridge height of a ridge shape; 0 for a nil shape, another type or a
// reader that fails. Evaluates with a copy of the caller's parser record.
double GetRidgeHeight(TSShape* shape, const TSXYZParser& parser);
void RegisterRidgeShapes();

// Trapezoid (6), triangle (11), advanced trapezoid (25), parallelogram (26).
struct TSShapeTrapeze {
    TSEvaluatedHeader Header;
    double TopOffset, BottomOffset, TopBase, BottomBase;
    double Left, Bottom, Height, Width, Rotation;
};
bool TrapezeParams(TSShape* shape, TSXYZParser& parser);
bool PointInTrapeze(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInATrapeze(TSShape* shape, double x, double y, TSXYZParser& parser);
void TrapezeBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void TrapezeBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterTrapezeShapes();

// Line (5) and taper (14).
struct TSShapeLine {
    TSEvaluatedHeader Header;
    double Thickness;
    std::uint8_t WidthDirection;  // TEWidthDirection
    double Left, Bottom, Height, Width, Rotation;
};
struct TSShapeTaper {
    TSEvaluatedHeader Header;
    double LeftOffset, RightOffset, LeftBase, RightBase;
    double Left, Bottom, Height, Width, Rotation;
};
bool LineParams(TSShape* shape, TSXYZParser& parser);
bool TaperParams(TSShape* shape, TSXYZParser& parser);
bool PointInLine(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInTaper(TSShape* shape, double x, double y, TSXYZParser& parser);
void LineBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void TaperBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void TaperBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterLineTaperShapes();

// Function taper (24). Its function text is stored behind the record.
struct TSShapeFTaper {
    TSEvaluatedHeader Header;
    double TPartLength, SPartLength, SPartWidth;
    double Alfa;         // the tilt: key 56 in degrees, negated, in radians
    double AlfaDegrees;  // key 56 as given (for exact quarter turns)
    std::uint8_t Flipped;
    const char* TopFunc;
    double Left, Bottom, Height, Width, Rotation;
};
bool FTaperParams(TSShape* shape, TSXYZParser& parser);
bool PointInFTaper(TSShape* shape, double x, double y, TSXYZParser& parser);
void FTaperBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
// True when the reader fails or the taper is tilted (its vertical bounds are
// then not exact).
bool HasFtaperAngle(TSShape* shape, TSXYZParser& parser);
void RegisterFTaperShapes();

// User-defined shapes (21 with numeric limits, 37 with expression limits).
// Texts are stored behind the records.
struct TSShapeUserDefined {
    TSEvaluatedHeader Header;
    double TopFuncMinimum, BottomFuncMaximum;
    std::uint8_t Direction;  // TESUDDirection; any value but 0 acts as vertical
    const char* CentralFunc;
    const char* BottomFunc;
    const char* TopFunc;
    double Left, Bottom, Height, Width, Rotation;
};
struct TSShapeUUserDefined {
    TSEvaluatedHeader Header;
    const char* BottomFuncMinimum;
    const char* BottomFuncMaximum;
    const char* TopFuncMinimum;
    const char* TopFuncMaximum;
    std::uint8_t Direction;
    const char* CentralFunc;
    const char* BottomFunc;
    const char* TopFunc;
    double Left, Bottom, Height, Width, Rotation;
};
bool UserDefinedParams(TSShape* shape, TSXYZParser& parser);
bool UUserDefinedParams(TSShape* shape, TSXYZParser& parser);
bool PointInUserDefined(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInUUserDefined(TSShape* shape, double x, double y, TSXYZParser& parser);
void UserDefinedBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void UUserDefinedBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterUserDefinedShapes();

// Regular polygon ("Polyhedron", 13).
struct TSShapePolyhedron {
    TSEvaluatedHeader Header;
    double VCenter, Radius;
    std::int32_t EdgeCount;  // 4 when absent or 0; a count refused by the reader is kept and never walked
    double Left, Bottom, Height, Width, Rotation;
};
// Largest edge count accepted.
constexpr long long kMaxPolygonEdges = kMaxShapePoints;
bool PolyhedronParams(TSShape* shape, TSXYZParser& parser);
bool PointInPolyhedron(TSShape* shape, double x, double y, TSXYZParser& parser);
void PolyhedronBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterPolyhedronShapes();

// Mirror (16), 180-degree mirror (18), 180-degree taper (20).
struct TSShapeMirror {
    TSEvaluatedHeader Header;
    double LeftEndWidth, RightEndWidth, MirrorPosition, MirrorWidth;
    std::uint8_t Flipped, Turned;
    double Left, Bottom, Height, Width, Rotation;
};
struct TSShapeMirror180d {
    TSEvaluatedHeader Header;
    double LowerPartWidth, UpperPartWidth, LowerPartOffset, MirrorWidth;
    std::uint8_t FlippedH, Turned;
    double Left, Bottom, Height, Width, Rotation;
};
struct TSShapeETaper180d {
    TSEvaluatedHeader Header;
    double LowerPartWidth, UpperPartWidth, LowerPartOffset, HRadius;
    std::uint8_t FlippedH, Turned;
    double Left, Bottom, Height, Width, Rotation;
};
bool MirrorParams(TSShape* shape, TSXYZParser& parser);
bool Mirror180dParams(TSShape* shape, TSXYZParser& parser);
bool ETaper180dParams(TSShape* shape, TSXYZParser& parser);
bool PointInMirror(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInMirror180d(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInETaper180d(TSShape* shape, double x, double y, TSXYZParser& parser);
void MirrorBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void Mirror180dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void ETaper180dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterMirrorShapes();

// 90-degree taper (19) and 90-degree mirror corner (17).
struct TSShapeETaper90d {
    TSEvaluatedHeader Header;
    double VRadius, VThickness, HThickness, HRadius;
    std::uint8_t FlippedH, FlippedV;
    double Left, Bottom, Height, Width, Rotation;
};
struct TSShapeMirror90d {
    TSEvaluatedHeader Header;
    double VertPartWidth, HorPartWidth, VerticalInner, VerticalOuter, HorizonInner, HorizonOuter;
    std::uint8_t FlippedH, FlippedV;
    double Left, Bottom, Height, Width, Rotation;
};
bool ETaper90dParams(TSShape* shape, TSXYZParser& parser);
bool Mirror90dParams(TSShape* shape, TSXYZParser& parser);
bool PointInETaper90d(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInMirror90d(TSShape* shape, double x, double y, TSXYZParser& parser);
void ETaper90dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void Mirror90dBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterCornerShapes();
