#pragma once
// Outline builders of the straight-edged shapes (rectangle, line, trapeze
// family, taper, 90-degree mirror corner, ridge, regular polygon), the
// function-defined shapes (function taper, user-defined shapes) and the
// shapes built on an ellipse (ellipse, ring, ellipse sector, arc).
//
// Each family registers its readers and builders in the outline unit's
// routine table (radOR3D_Shapes.h); the shared steps there rotate, mirror
// and intersect the outlines. The readers tag their evaluated records as
// built by the outline unit, so a record left by the shape library is
// rebuilt (and the other way round).

#include <cstdint>

#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapeFamilies2.h"

// Registration, called from RegisterOutlineFamilies.
void RegisterStraightOutlines();
void RegisterFunctionOutlines();
void RegisterEllipticOutlines();

// ---------------------------------------------------------------------------
// Function-defined outlines.

// The outline unit's records of the function-defined shapes: the shape
// library's record (texts stored behind it in the same allocation) and the
// number of samples per edge, which only the outline unit reads. The function
// taper's Alfa is stored as given (radians), not negated as the shape
// library stores it.
struct TSOutlineFTaper {
    TSShapeFTaper Base;
    std::int32_t Points;  // key 53, 4 when absent
};
struct TSOutlineUserDefined {
    TSShapeUserDefined Base;
    std::int32_t Points;  // key 53, 50 when absent
};
struct TSOutlineUUserDefined {
    TSShapeUUserDefined Base;
    std::int32_t Points;  // key 53, 50 when absent
};

// Writes the sample coordinate into the parser's coordinate of the shape's
// plane: y for dpYX, z for dpZY and dpZX, nothing for the others.
void SetSampleCoordinate(std::uint8_t plane, TSXYZParser& parser, double value);

// Builds the unplaced outline of a function taper or user-defined shape from
// the record its outline reader attached (the crossing routines of these
// types build through it, then rotate and mirror); false for another type,
// a shape without that record or a refused count.
bool BuildSampledOutline(TSShape* shape, TSXYZParser& parser, TA2DPointRecord& outline);

// ---------------------------------------------------------------------------
// Elliptic outlines.
//
// An angle a (degrees) denotes the ellipse point (hc - hr cos a, vc + vr sin a):
// 0 the leftmost point, 90 the top, 180 the rightmost, 270 the bottom.

// The walk along x between two angles: Start and End are the x of the first
// and the last point, Dir the starting direction (+1 on the upper half when
// walked with sign +1), Span the distance travelled along x, counting both
// halves and the turns at the ends.
struct TSEllipseArcSpan {
    double Start = 0, End = 0;
    int Dir = 1;
    double Span = 0;
    bool Full = false;
};

// The span from a0 to a1 (forward) or from a1 back to a0 (reversed). The arc
// is full when a1 equals a0, or a0 plus or minus 360, or the two denote the
// same direction; otherwise both angles are taken into [0, 360).
TSEllipseArcSpan EllipseArcSpan(double hc, double hr, double a0, double a1, bool reversed);

struct TSEllipseWalk {
    double HC = 0, VC = 0, HR = 0, VR = 0;
    double StartX = 0;
    int Dir = 1;
    double Step = 0;
    int Samples = 0;      // M + 1
    int Sign = 1;         // +1: upper half while moving right; -1: the other way round
    bool HasEnd = false;  // the last sample is placed at x = End ...
    double End = 0;
    double EndDistance = 0;  // ... on the half the walk is on after this distance (the span)
};

// Appends the samples of the walk to the outline. Sample j lies where the
// walk is after the distance j * Step along x, turning back at the ends of
// the ellipse (the distance past an end is carried on in the new direction,
// so that the walk reaches the end of its span after span / Step samples);
// its height is VC + Sign * direction * VR sqrt(1 - dx^2 / HR^2), or VC where
// the radicand is not positive.
void WalkEllipseArc(const TSEllipseWalk& walk, TA2DPointRecord& outline);

// The closed outline of one of the ring's ellipses (the inner one with the
// semi-axes less the thicknesses); false when its step is not positive.
bool BuildRingPass(const TSShapeRing& ring, bool inner, TA2DPointRecord& outline);
