#pragma once
// Routines of the shape families built on the frame of radORShapes.h:
// rectangle and ellipse; ellipse sector, ring and arc; cosine, sine and
// offset S-bends; double-arc and elliptic S-bends. Each family's
// registration function installs its routines in the frame's table.

#include "designdata/radORShapes.h"

// Rectangle and ellipse.
bool RectangleParams(TSShape* shape, TSXYZParser& parser);
bool EllipseParams(TSShape* shape, TSXYZParser& parser);
bool PointInRectangle(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInEllipse(TSShape* shape, double x, double y, TSXYZParser& parser);
void RectangleBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void EllipseBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RectangleBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterRectangleEllipseShapes();

// Ellipse sector, ring and arc.
bool SectorEllipseParams(TSShape* shape, TSXYZParser& parser);
bool RingParams(TSShape* shape, TSXYZParser& parser);
bool ArcParams(TSShape* shape, TSXYZParser& parser);
bool PointInSectorEllipse(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInRing(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInArc(TSShape* shape, double x, double y, TSXYZParser& parser);
void SectorEllipseBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RingBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void ArcBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
// True when the sector's reader fails or its start or finish angle exceeds
// 90 degrees (its vertical bounds are then not exact).
bool HasSectorEllipseAngle(TSShape* shape, TSXYZParser& parser);
void RegisterSectorRingArcShapes();

// Cosine, sine and offset S-bends.
bool SBendParams(TSShape* shape, TSXYZParser& parser);
bool SineSBendParams(TSShape* shape, TSXYZParser& parser);
bool OffsetSBendParams(TSShape* shape, TSXYZParser& parser);
bool PointInSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInSineSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInOffsetSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
void SBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void SineSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void OffsetSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterSBendShapes();

// Double-arc and elliptic S-bends.
bool DArcSBendParams(TSShape* shape, TSXYZParser& parser);
bool EllipticSBendParams(TSShape* shape, TSXYZParser& parser);
bool PointInDArcSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInOffsetDArcSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
bool PointInEllipticSBend(TSShape* shape, double x, double y, TSXYZParser& parser);
void DArcSBendBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser);
void RegisterArcSBendShapes();
