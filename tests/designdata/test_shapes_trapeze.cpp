// Trapezoid, triangle, advanced trapezoid and parallelogram: point tests,
// vertical and horizontal bounds.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Bottom edge 0 .. 4, top edge 1 .. 3, height 2.
const std::string kTrapezeParams = "46=0,47=4,44=1,45=2";

ShapeSpec Quad(TCShapeType type, const std::string& params = kTrapezeParams)
{
    // Keys 46 and 47 give the start and length of the bottom edge, 44 and 45 those of the top
    // edge; the height is the box's 2. So the default's left edge is x = y / 2 and its right edge
    // x = 4 - y / 2.
    return {type, "0", "0", "4", "2", "0", params};
}

// Mirrors the shape about x = 10, so a point at 19.25 lands on 20 - 19.25 = 0.75, which at y = 1
// is right of the left edge at 0.5. The advanced trapezoid is expected to skip the mirroring and
// to hold 0.75 itself.
ShapeSpec FlippedAbout10(TCShapeType type)
{
    ShapeSpec s = Quad(type);
    s.FlipH = true;
    s.AxisH = 10;
    return s;
}

const ShapeSpec kTrapeze = Quad(shtTrapeze);
const ShapeSpec kTriangle = Quad(shtTriangle, "46=0,47=4,44=2,45=0");
// Sheared further than its bases are long: the slanted edges overlap in x.
const ShapeSpec kThinParallelogram = Quad(shtParallelogram, "46=0,47=1,44=3,45=1");

// Bounds and point tests differ at the border: a vertical line through a corner or a horizontal
// line along an edge gives no interval, although the points (0, 0) and (2, 2) count as inside.
// Under a slanted edge the upper limit is where the line meets it: at x = 0.5 the left edge x = y
// / 2 gives y = 1, and the right edge gives the same at 3.5.
const ShapeCase kTrapezeCases[] = {
    {"inside near the left edge", kTrapeze, ShapeOp::PointIn, 0.75, 1, {1}},
    {"outside the left edge", kTrapeze, ShapeOp::PointIn, 0.25, 1, {0}},
    {"top middle", kTrapeze, ShapeOp::PointIn, 2, 2, {1}},
    {"bottom left corner", kTrapeze, ShapeOp::PointIn, 0, 0, {1}},
    {"above", kTrapeze, ShapeOp::PointIn, 2, 2.1, {0}},
    {"vertical under the left edge", kTrapeze, ShapeOp::BoundsVertical, 0.5, 0, {0, 1}},
    {"vertical through the middle", kTrapeze, ShapeOp::BoundsVertical, 2, 0, {0, 2}},
    {"vertical under the right edge", kTrapeze, ShapeOp::BoundsVertical, 3.5, 0, {0, 1}},
    {"vertical through the left corner", kTrapeze, ShapeOp::BoundsVertical, 0, 0, {}},
    {"vertical through the right corner", kTrapeze, ShapeOp::BoundsVertical, 4, 0, {}},
    {"horizontal across", kTrapeze, ShapeOp::BoundsHorizontal, 0, 1, {0.5, 3.5}},
    {"horizontal along the bottom", kTrapeze, ShapeOp::BoundsHorizontal, 0, 0, {}},
    {"horizontal along the top", kTrapeze, ShapeOp::BoundsHorizontal, 0, 2, {}},
    {"trapezoid applies its flips", FlippedAbout10(shtTrapeze), ShapeOp::PointIn, 19.25, 1, {1}},
    {"advanced trapezoid ignores its flips", FlippedAbout10(shtATrapeze), ShapeOp::PointIn, 19.25, 1, {0}},
    {"advanced trapezoid unflipped point", FlippedAbout10(shtATrapeze), ShapeOp::PointIn, 0.75, 1, {1}},
    {"triangle through its apex", kTriangle, ShapeOp::BoundsVertical, 2, 0, {0, 2}},
    {"triangle left half", kTriangle, ShapeOp::BoundsVertical, 1, 0, {0, 1}},
    // Under both slanted edges the interval runs from the right edge up to
    // the left edge (the left edge alone would give {0, 4/3}).
    {"thin parallelogram under both edges", kThinParallelogram, ShapeOp::BoundsVertical, 2, 0, {2.0 / 3, 4.0 / 3}},
    {"thin parallelogram point below the right edge", kThinParallelogram, ShapeOp::PointIn, 2, 0.5, {0}},
    {"thin parallelogram point between the edges", kThinParallelogram, ShapeOp::PointIn, 2, 1, {1}},
    {"triangle has no horizontal bounds", kTriangle, ShapeOp::BoundsHorizontal, 0, 1, {}},
    {"parallelogram has no horizontal bounds", kThinParallelogram, ShapeOp::CanUseHorizontal, 0, 0, {0}},
    {"trapezoid horizontal bounds exact unrotated", kTrapeze, ShapeOp::CanUseHorizontal, 0, 0, {1}},
    {"advanced trapezoid horizontal bounds exact", Quad(shtATrapeze), ShapeOp::CanUseHorizontal, 0, 0, {1}},
    {"reader attaches its record", kTriangle, ShapeOp::IsUpdated, 0, 0, {1, 1}},
};

class TrapezeCases : public ShapeCaseTest {};
TEST_P(TrapezeCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Trapeze, TrapezeCases, ::testing::ValuesIn(kTrapezeCases), CaseName);

TEST(TrapezeCrossCheck, BoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    const GridSpec grid{-2, 6, -1, 3, 49, 33};
    // The fourth shape widens upwards, from 1 .. 3 at the bottom to -1 .. 5 at the top; the last
    // one leans, from 0 .. 3 to 1 .. 4. They stay within the grid's x range of -2 to 6, so points
    // beside them are compared as well.
    const std::string shapes[] = {kTrapezeParams, "46=0,47=4,44=2,45=0", "46=0,47=1,44=3,45=1", "46=1,47=2,44=-1,45=6",
                                  "46=0,47=3,44=1,45=3"};
    for (TCShapeType type : {shtTrapeze, shtTriangle, shtATrapeze, shtParallelogram}) {
        for (const std::string& params : shapes) {
            const std::vector<std::string> exact = CheckBoundsWhereExact(f, Quad(type, params), grid);
            // The list must hold this one entry: without it exactness was lost for the unrotated
            // shape, and a further entry would mean that it is claimed for another placement too.
            EXPECT_EQ(exact, std::vector<std::string>{"rotation 0"}) << int(type) << " " << params;
        }
    }
}

// The horizontal bounds against the point test along horizontal lines.
TEST(TrapezeCrossCheck, HorizontalBoundsAgreeWithPointTest)
{
    ShapeCaseFixture f;
    for (TCShapeType type : {shtTrapeze, shtATrapeze}) {
        TSShape shape = MakeShape(Quad(type, "46=1,47=2,44=-1,45=6"));
        ASSERT_TRUE(CanUseHorizontalBounds(&shape));
        // At height y the interval runs from 1 - y to 3 + y, for example 0 .. 4 at y = 1. Starting
        // at 0.05 keeps the lines off the bottom and top edges, where the table expects no
        // interval.
        for (double y = 0.05; y < 2; y += 0.1) {
            OwnedBounds bounds;
            ASSERT_TRUE(ShapeBoundsHorizontal(&shape, y, &bounds.List, f.Parser));
            ASSERT_EQ(bounds.List.size(), 1u);
            const double a = bounds.List[0]->Min, b = bounds.List[0]->Max;
            // The point test counts the border as inside, so the limits are probed 1e-6 to either
            // side rather than on the spot, where rounding would decide.
            EXPECT_TRUE(PointInShape(&shape, a + 1e-6, y, f.Parser));
            EXPECT_TRUE(PointInShape(&shape, b - 1e-6, y, f.Parser));
            EXPECT_FALSE(PointInShape(&shape, a - 1e-6, y, f.Parser));
            EXPECT_FALSE(PointInShape(&shape, b + 1e-6, y, f.Parser));
        }
        CleanUpShapeStructure(&shape);
    }
}

TEST(TrapezeDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    for (TCShapeType type : {shtTrapeze, shtTriangle, shtATrapeze, shtParallelogram}) {
        ExpectDegenerateHandled(f, Quad(type, ""), "no parameters");
        ExpectDegenerateHandled(f, {type, "0", "0", "0", "0", "0", kTrapezeParams}, "zero height");
        ExpectDegenerateHandled(f, {type, "0", "0", "4", "-2", "0", kTrapezeParams}, "negative height");
        // 44 and 45 add up to 3.4e308, beyond the largest double of about 1.8e308, so summing them
        // for the right end of the top edge gives infinity.
        ExpectDegenerateHandled(f, {type, "0", "0", "4", "2", "0", "46=-1.7e308,47=1.7e308,44=1.7e308,45=1.7e308"},
                                "sizes near the largest double");
    }
    // Has to come before the next shape: the messages gather in the one fixture, and the texts
    // "zz" and "one" are expected to add some.
    EXPECT_TRUE(f.Messages.Texts.empty());
    ExpectDegenerateHandled(f, {shtTrapeze, "0", "zz", "4", "2", "0", "46=one"}, "texts not numbers");
    EXPECT_FALSE(f.Messages.Texts.empty());

    // A zero-height shape is its bottom edge.
    TSShape flat = MakeShape({shtTrapeze, "0", "0", "4", "0", "0", kTrapezeParams});
    EXPECT_TRUE(PointInShape(&flat, 2, 0, f.Parser));
    EXPECT_FALSE(PointInShape(&flat, 2, 0.1, f.Parser));
    OwnedBounds bounds;
    ShapeBoundsVertical(&flat, 2, &bounds.List, f.Parser);
    EXPECT_EQ(bounds.Flat(), (std::vector<double>{0, 0}));
    CleanUpShapeStructure(&flat);
}

}  // namespace
