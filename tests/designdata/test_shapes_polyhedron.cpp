// Regular polygon: the walk along its upper chain, the mirrored lower
// boundary, edge counts.
#include <cmath>

#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Checks the regular polygon, whose upper boundary is a chain of corners starting at the left and
// whose lower boundary is the mirror image of that chain. A builder with a fixed 2 by 2 box varies
// only the parameter text; its specs feed a table of worked answers and a comparison of bounds
// with the point test for several edge counts. Further tests cover the single message for a
// refused count, the polygon's own rotational symmetry, and sizes or texts that make no polygon.
ShapeSpec Polygon(const std::string& params) { return {shtPolyhedron, "0", "0", "2", "2", "0", params}; }

// R = 1 standing on its left corner: a square with corners (0, 1), (1, 2),
// (2, 1), (1, 0).
const ShapeSpec kSquare = Polygon("29=1,3=1");

// The lower bound is 2 * (value of key 3) minus the upper one. In the square at x = 0.5 the upper
// bound is 1.5, so 3=1 gives 2 - 1.5 = 0.5 and 3=0 gives -1.5. The triangle's upper right corner
// is at 60 degrees, x = 1 + cos 60 = 1.5, so x = 1.8 is already outside.
const ShapeCase kPolygonCases[] = {
    {"square near its top", kSquare, ShapeOp::PointIn, 1, 1.9, {1}},
    {"square outside its upper left edge", kSquare, ShapeOp::PointIn, 0.2, 1.5, {0}},
    {"square inside", kSquare, ShapeOp::PointIn, 0.5, 1.4, {1}},
    {"square vertical bounds", kSquare, ShapeOp::BoundsVertical, 0.5, 0, {0.5, 1.5}},
    // Vertices at quarter turns are exact.
    {"square through its top corner", kSquare, ShapeOp::BoundsVertical, 1, 0, {0, 2}, 0},
    {"square beyond its right corner", kSquare, ShapeOp::BoundsVertical, 2.5, 0, {}},
    {"lower boundary mirrored about 0", Polygon("29=1,3=0"), ShapeOp::BoundsVertical, 0.5, 0, {-1.5, 1.5}},
    {"edge count 0 means a square", Polygon("29=1,3=1,30=0"), ShapeOp::BoundsVertical, 0.5, 0, {0.5, 1.5}},
    {"triangle: upper chain ends at 1.5", Polygon("29=1,3=1,30=3"), ShapeOp::BoundsVertical, 1.8, 0, {}},
    {"triangle apex",
     Polygon("29=1,3=1,30=3"),
     ShapeOp::BoundsVertical,
     1.5,
     0,
     {1 - std::sqrt(3.0) / 2, 1 + std::sqrt(3.0) / 2}},
    {"hexagon flat top",
     Polygon("29=1,3=1,30=6"),
     ShapeOp::BoundsVertical,
     1,
     0,
     {1 - std::sqrt(3.0) / 2, 1 + std::sqrt(3.0) / 2}},
    {"edge count truncated toward zero",
     Polygon("29=1,3=1,30=6.9"),
     ShapeOp::BoundsVertical,
     1,
     0,
     {1 - std::sqrt(3.0) / 2, 1 + std::sqrt(3.0) / 2}},
    {"many edges: nearly a circle", Polygon("29=1,3=1,30=100000"), ShapeOp::BoundsVertical, 1, 0, {0, 2}, 1e-9},
    // Fewer than 3 edges make no polygon: refused, nothing inside.
    {"two edges refused: point", Polygon("29=1,3=1,30=2"), ShapeOp::PointIn, 1, 1, {0}},
    {"two edges refused: bounds", Polygon("29=1,3=1,30=2"), ShapeOp::BoundsVertical, 1, 0, {}},
    {"negative count refused", Polygon("29=1,3=1,30=-5"), ShapeOp::PointIn, 1, 1, {0}},
    {"huge count refused", Polygon("29=1,3=1,30=1e12"), ShapeOp::BoundsVertical, 1, 0, {}},
    {"reader attaches its record", kSquare, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"never exact", kSquare, ShapeOp::CanUseVertical, 0, 0, {0}},
};

class PolygonCases : public ShapeCaseTest {};
TEST_P(PolygonCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Polyhedron, PolygonCases, ::testing::ValuesIn(kPolygonCases), CaseName);

TEST(PolygonEdgeCount, RefusalIsReportedOnce)
{
    ShapeCaseFixture f;
    TSShape shape = MakeShape(Polygon("29=1,3=1,30=2"));
    for (double x : {0.5, 1.0, 1.5}) EXPECT_FALSE(PointInShape(&shape, x, 1, f.Parser));
    // Three point tests leave a single message, so the refusal is kept with the shape and not
    // worked out again for each point.
    ASSERT_EQ(f.Messages.Texts.size(), 1u);
    EXPECT_EQ(f.Messages.Texts[0], "The number of polygon edges must be from 3 to 1000000: 2");
    CleanUpShapeStructure(&shape);
}

// The vertical bounds are never claimed exact, but unrotated they are.
TEST(PolygonCrossCheck, BoundsAgreeWithPointTestUnrotated)
{
    ShapeCaseFixture f;
    // With 29=2 the polygon spans 0 .. 4 whatever the 2 by 2 box says, and the grid reaches half a
    // unit beyond it.
    const GridSpec grid{-0.5, 4.5, -0.5, 4.5, 41, 41};
    for (const char* n : {"3", "4", "5", "6", "7", "12", "1000"}) {
        // Key 3 equals the radius here, which puts the mirror axis through the centre. Standing on
        // its left corner, a regular polygon is symmetric about that axis for odd counts too.
        const ShapeSpec desc = Polygon(std::string("29=2,3=2,30=") + n);
        EXPECT_TRUE(CheckBoundsWhereExact(f, desc, grid).empty()) << n;
        ExpectBoundsAgreeUnrotated(f, desc, grid, std::string("edges ") + n);
    }
}

// Rotating the polygon by a multiple of its symmetry angle about its centre
// leaves it in place: the point test must say so.
TEST(PolygonCrossCheck, SymmetricUnderItsOwnTurn)
{
    ShapeCaseFixture f;
    ShapeSpec base = Polygon("29=2,3=2,30=6");
    ShapeSpec turned = base;
    // One sixth of a full turn brings each hexagon corner onto the next. The turn has to be about
    // (2, 2), the centre for radius 2.
    turned.Rotation = "60";
    turned.CenterX = 2;
    turned.CenterY = 2;
    TSShape a = MakeShape(base), b = MakeShape(turned);
    int compared = 0;
    for (double x = 0.05; x < 4; x += 0.1) {
        for (double y = 0.05; y < 4; y += 0.1) {
            const bool inA = PointInShape(&a, x, y, f.Parser);
            bool nearEdge = false;
            // If a step of 1e-3 along x or y changes the answer, the point lies close to an edge,
            // where rounding in the rotation could tip it, so it is skipped.
            for (double d : {1e-3, -1e-3})
                nearEdge = nearEdge || PointInShape(&a, x + d, y, f.Parser) != inA ||
                           PointInShape(&a, x, y + d, f.Parser) != inA;
            if (nearEdge) continue;
            ++compared;
            EXPECT_EQ(PointInShape(&b, x, y, f.Parser), inA) << x << ", " << y;
        }
    }
    // Of 40 * 40 = 1600 samples more than 1000 must have been compared; otherwise skipping could
    // empty the test and let it pass.
    EXPECT_GT(compared, 1000);
    CleanUpShapeStructure(&a);
    CleanUpShapeStructure(&b);
}

TEST(PolygonDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    // A radius of 1e300 is a valid double whose square is not, and an edge count of 1e300 fits no
    // integer type, so it must be refused before any conversion.
    for (const ShapeSpec& desc :
         {Polygon(""), Polygon("29=0"), Polygon("29=-1,30=5"), Polygon("29=1e300,30=7"), Polygon("29=1,30=1e300"),
          Polygon("29=1.7e308,3=-1.7e308,30=5"), Polygon("29=1,30=x")}) {
        ExpectDegenerateHandled(f, desc, desc.Params);
    }
    // No check for silence comes earlier, since a numeric count above the limit of 1000000 is
    // reported as well as the unreadable one.
    EXPECT_FALSE(f.Messages.Texts.empty());
}

}  // namespace
