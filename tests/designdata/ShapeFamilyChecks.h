#pragma once
// Checks shared by the tests of the ridge, trapezoid, line/taper, function
// taper, user-defined, polygon, mirror and corner shape families, on top of
// the case-table fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "designdata/radORShapeFamilies2.h"
#include "tests/designdata/ShapeCaseTable.h"

namespace shapetest {

// A case fixture whose evaluator knows the coordinates x, y and z (the
// function texts of the user-defined shapes and the function taper read the
// running coordinate from them).
class ShapeCoordinateCaseTest : public ShapeCaseTest {
public:
    ShapeCoordinateCaseTest() { InitParserXYZ(Parser, 0, 0, 0); }

    // Runs a case with the shape in the cross-section plane, where the
    // running coordinate is bound to y.
    void CheckInCrossSection(const ShapeCase& c)
    {
        TSShape shape = MakeShape(c.Shape);
        shape.Plane = dpYX;
        const std::vector<double> got = ShapeCaseFixture::Run(shape, c);
        CleanUpShapeStructure(&shape);
        ExpectNear(got, c.Expected, 1e-9, c.Name);
    }
};

// The shape placed in a plane: its function texts read the running
// coordinate from y in the cross-section plane, from z in the others.
inline TSShape MakeShapeInPlane(const ShapeSpec& desc, TEDomainPlain plane = dpYX)
{
    TSShape shape = MakeShape(desc);
    shape.Plane = plane;
    return shape;
}

struct Placement {
    std::string Rotation;
    bool FlipH = false, FlipV = false;
    std::string Name() const { return "rotation " + Rotation + (FlipH ? " flipH" : "") + (FlipV ? " flipV" : ""); }
};

inline std::vector<Placement> AllPlacements()
{
    std::vector<Placement> out;
    for (const char* r : {"0", "90", "180", "-180", "30"})
        for (int flips = 0; flips < 4; ++flips) out.push_back({r, (flips & 1) != 0, (flips & 2) != 0});
    return out;
}

// Places the shape with each rotation and flip (about the middle of `grid`)
// and, wherever CanUseVerticalBounds says the bounds are exact, checks that
// the point test and the vertical intervals agree away from edges. Returns
// the placements that were claimed exact.
inline std::vector<std::string> CheckBoundsWhereExact(ShapeCaseFixture& f, const ShapeSpec& base, const GridSpec& grid)
{
    std::vector<std::string> exact;
    const double cx = (grid.X0 + grid.X1) / 2, cy = (grid.Y0 + grid.Y1) / 2;
    for (const Placement& p : AllPlacements()) {
        ShapeSpec desc = base;
        desc.Rotation = p.Rotation;
        desc.CenterX = cx;
        desc.CenterY = cy;
        desc.FlipH = p.FlipH;
        desc.AxisH = cx;
        desc.FlipV = p.FlipV;
        desc.AxisV = cy;
        TSShape shape = MakeShape(desc);
        const bool canUse = CanUseVerticalBounds(&shape, f.Parser);
        if (canUse) {
            exact.push_back(p.Name());
            const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, grid);
            EXPECT_EQ(r.Mismatches, 0) << p.Name() << ": first at " << r.FirstMismatch;
            EXPECT_GT(r.Inside, 0) << p.Name() << ": the grid misses the shape";
        }
        CleanUpShapeStructure(&shape);
    }
    return exact;
}

// The same comparison for one placement, whatever CanUseVerticalBounds says
// (for shapes whose bounds are exact unrotated although never claimed so).
inline void ExpectBoundsAgreeUnrotated(ShapeCaseFixture& f, const ShapeSpec& desc, const GridSpec& grid,
                                       const std::string& what)
{
    TSShape shape = MakeShape(desc);
    const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, grid);
    EXPECT_EQ(r.Mismatches, 0) << what << ": first at " << r.FirstMismatch;
    EXPECT_GT(r.Inside, 0) << what << ": the grid misses the shape";
    CleanUpShapeStructure(&shape);
}

// Runs every operation on a shape with degenerate parameters: answers must
// be finite, nothing may crash.
inline void ExpectDegenerateHandled(ShapeCaseFixture& f, const ShapeSpec& desc, const std::string& what)
{
    TSShape shape = MakeShape(desc);
    ExpectAllOperationsFinite(f, shape, what);
    CleanUpShapeStructure(&shape);
}

}  // namespace shapetest
