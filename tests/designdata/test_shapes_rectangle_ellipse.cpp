// Rectangle and ellipse: point tests, vertical and horizontal bounds, flips,
// rounding at the edges and degenerate parameters.
#include <gtest/gtest.h>

#include "designdata/radORShapeFamilies.h"
#include "tests/designdata/ShapeCaseTable.h"

using namespace shapetest;

namespace {

// Checks rectangles and ellipses through a table of single questions and through tests that sweep
// many points or feed in broken parameters. A row pairs a shape description with an operation, a
// point and the numbers expected back; the standalone tests build a TSShape from the same kind of
// description, query it with the fixture's parser and then clean it up. The shared constants
// describe one rectangle, its quarter turn and one ellipse, and flipped variants are derived from
// copies of them.
const ShapeSpec kRect{shtRectangle, "0", "0", "10", "2"};
// Turned by 90 degrees about its own middle (5, 1), the 10 x 2 box covers x from 4 to 6 and y from
// -4 to 6.
const ShapeSpec kRect90{shtRectangle, "0", "0", "10", "2", "90", "", 5, 1};
// Keys 0 and 1 are the horizontal and vertical radius, keys 2 and 3 the centre, so this ellipse
// spans -2..2 by -1..1 although its box is empty.
const ShapeSpec kEllipse{shtEllipse, "0", "0", "0", "0", "0", "0=2,1=1,2=0,3=0"};

// A flip maps a coordinate c to 2 * axis - c. The description is taken by value, so the shared
// constants stay unchanged.
ShapeSpec Flipped(ShapeSpec s, bool h, double axisH, bool v, double axisV)
{
    s.FlipH = h;
    s.AxisH = axisH;
    s.FlipV = v;
    s.AxisV = axisV;
    return s;
}

// Vertical bounds read only x of the point and horizontal bounds only y; an empty list means the
// line misses the shape. Edges are inclusive after rounding to 7 decimals: 10 + 4e-8 becomes 10
// and hits, 10 + 1e-7 stays beyond. Flipping x = 0..2 about 5 gives 8..10, so 9 is inside and 1 is
// not. A negative height is accepted, a negative width holds no point. Without key 0 an ellipse
// contains not even its centre, yet its vertical bounds there collapse to 5..5.
const ShapeCase kCases[] = {
    {"RectVerticalAtRightEdgeInclusive", kRect, ShapeOp::BoundsVertical, 10, 0, {0, 2}},
    {"RectVerticalRoundsXTo7Decimals", kRect, ShapeOp::BoundsVertical, 10 + 4e-8, 0, {0, 2}},
    {"RectVerticalJustBeyond", kRect, ShapeOp::BoundsVertical, 10 + 1e-7, 0, {}},
    {"RectHorizontalQuarterTurnMiddle", kRect90, ShapeOp::BoundsHorizontal, 0, 1, {4, 6}},
    {"RectHorizontalQuarterTurnTop", kRect90, ShapeOp::BoundsHorizontal, 0, 6, {4, 6}},
    {"RectHorizontalQuarterTurnAbove", kRect90, ShapeOp::BoundsHorizontal, 0, 6.5, {}},
    {"RectHorizontalUnrotated", kRect, ShapeOp::BoundsHorizontal, 0, 1, {0, 10}},
    {"RectPointCorner", kRect, ShapeOp::PointIn, 0, 0, {1}},
    {"RectPointOnRightEdge", kRect, ShapeOp::PointIn, 10, 1, {1}},
    {"RectPointOnTopEdge", kRect, ShapeOp::PointIn, 5, 2, {1}},
    {"RectPointOutside", kRect, ShapeOp::PointIn, 5, 2.1, {0}},
    {"RectPointQuarterTurn", kRect90, ShapeOp::PointIn, 5, 5.5, {1}},
    {"RectPointQuarterTurnOutside", kRect90, ShapeOp::PointIn, 9, 1, {0}},
    {"RectFlippedHMirrorsX",
     Flipped({shtRectangle, "0", "0", "2", "2"}, true, 5, false, 0),
     ShapeOp::PointIn,
     9,
     1,
     {1}},
    {"RectFlippedHOriginalPlaceEmpty",
     Flipped({shtRectangle, "0", "0", "2", "2"}, true, 5, false, 0),
     ShapeOp::PointIn,
     1,
     1,
     {0}},
    {"RectFlippedVMirrorsY", Flipped(kRect, false, 0, true, 3), ShapeOp::PointIn, 5, 5, {1}},
    {"RectFlippedVOriginalPlaceEmpty", Flipped(kRect, false, 0, true, 3), ShapeOp::PointIn, 5, 1, {0}},
    {"RectFlippedHVerticalBoundsMirrored",
     Flipped({shtRectangle, "0", "0", "2", "2"}, true, 5, false, 0),
     ShapeOp::BoundsVertical,
     9,
     0,
     {0, 2}},
    {"RectFlippedVVerticalBoundsMirrored", Flipped(kRect, false, 0, true, 3), ShapeOp::BoundsVertical, 5, 0, {4, 6}},
    {"RectFlippedHHorizontalBoundsMirrored",
     Flipped(kRect, true, 20, false, 0),
     ShapeOp::BoundsHorizontal,
     0,
     1,
     {30, 40}},
    {"RectNegativeHeightAccepted", {shtRectangle, "0", "2", "10", "-2"}, ShapeOp::PointIn, 5, 1, {1}},
    {"RectNegativeWidthHoldsNothing", {shtRectangle, "10", "0", "-10", "2"}, ShapeOp::PointIn, 5, 1, {0}},
    {"EllipsePointOnBound", kEllipse, ShapeOp::PointIn, 2, 0, {1}},
    {"EllipsePointJustOutside", kEllipse, ShapeOp::PointIn, 2, 0.1, {0}},
    {"EllipseVerticalThroughCentre", kEllipse, ShapeOp::BoundsVertical, 0, 0, {-1, 1}},
    {"EllipseVerticalHalfWay", kEllipse, ShapeOp::BoundsVertical, 1, 0, {-0.8660254037844386, 0.8660254037844386}},
    {"EllipseVerticalMissed", kEllipse, ShapeOp::BoundsVertical, 2.5, 0, {}},
    {"EllipseFlippedVBounds", Flipped(kEllipse, false, 0, true, 3), ShapeOp::BoundsVertical, 0, 0, {5, 7}},
    {"EllipseFlippedVPoint", Flipped(kEllipse, false, 0, true, 3), ShapeOp::PointIn, 0, 6.5, {1}},
    {"EllipseRotatedQuarter", {shtEllipse, "0", "0", "0", "0", "90", "0=2,1=1"}, ShapeOp::PointIn, 0, 1.5, {1}},
    {"EllipseAbsoluteCentre",
     {shtEllipse, "100", "100", "1", "1", "0", "0=2,1=1,2=7,3=-3"},
     ShapeOp::PointIn,
     8,
     -3,
     {1}},
    {"EllipseWithoutHRadiusHoldsNothing",
     {shtEllipse, "0", "0", "0", "0", "0", "1=1,2=4,3=5"},
     ShapeOp::PointIn,
     4,
     5,
     {0}},
    {"EllipseWithoutHRadiusEmptyInterval",
     {shtEllipse, "0", "0", "0", "0", "0", "1=1,2=4,3=5"},
     ShapeOp::BoundsVertical,
     4,
     0,
     {5, 5}},
    {"EllipseCanUseVerticalWithFlips", Flipped(kEllipse, true, 1, true, 1), ShapeOp::CanUseVertical, 0, 0, {1}},
    {"EllipseCanUseVerticalRotated",
     {shtEllipse, "0", "0", "0", "0", "30", "0=2,1=1"},
     ShapeOp::CanUseVertical,
     0,
     0,
     {0}},
};

class RectangleEllipseCases : public ShapeCaseTest {};
TEST_P(RectangleEllipseCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, RectangleEllipseCases, ::testing::ValuesIn(kCases), CaseName);

// An angle of 45 degrees makes the horizontal bounds fail outright, which differs from a line that
// merely misses.
TEST(RectangleBounds, DisallowedRotationIsRefusedWithItsMessage)
{
    ShapeCaseFixture f;
    TSShape shape = MakeShape({shtRectangle, "0", "0", "10", "2", "45"});
    OwnedBounds bounds;
    // The line y = 1 runs through the rectangle, so the empty list can only come from the refused
    // angle.
    EXPECT_FALSE(ShapeBoundsHorizontal(&shape, 1, &bounds.List, f.Parser));
    EXPECT_TRUE(bounds.List.empty());
    // Must be an ASSERT, because the next line indexes the first message.
    ASSERT_EQ(f.Messages.Texts.size(), 1u);
    EXPECT_EQ(f.Messages.Texts[0], "The rotation angle   =45is not allowed");
    CleanUpShapeStructure(&shape);
}

// Two independent answers to the same question, the point test and the vertical interval, have to
// agree over a grid.
TEST(RectangleEllipseCrossCheck, PointTestAgreesWithVerticalBoundsWhereExact)
{
    // Fractional sizes and axes keep the mirrored edges away from round numbers. The first flip
    // about 0.3 moves x = -1.5..1.75 to -1.15..2.1; all five shapes stay within the -4..4 grid.
    const ShapeSpec specs[] = {
        {shtRectangle, "-1.5", "-0.75", "3.25", "2.5"},
        Flipped({shtRectangle, "-1.5", "-0.75", "3.25", "2.5"}, true, 0.3, false, 0),
        Flipped({shtRectangle, "-1.5", "-0.75", "3.25", "2.5"}, true, -0.4, true, 0.6),
        {shtEllipse, "0", "0", "0", "0", "0", "0=2.5,1=1.5,2=0.25,3=-0.5"},
        Flipped({shtEllipse, "0", "0", "0", "0", "0", "0=2.5,1=1.5,2=0.25,3=-0.5"}, true, 0.5, true, -0.2),
    };
    for (const ShapeSpec& desc : specs) {
        ShapeCaseFixture f;
        TSShape shape = MakeShape(desc);
        // The comparison only means something where the vertical bounds are exact.
        ASSERT_TRUE(CanUseVerticalBounds(&shape, f.Parser));
        const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, {-4, 4, -4, 4});
        EXPECT_EQ(r.Mismatches, 0) << r.FirstMismatch;
        // Guards against an empty success: two answers that are both "outside" everywhere would
        // agree as well.
        EXPECT_GT(r.Inside, 20);
        CleanUpShapeStructure(&shape);
    }
}

TEST(RectangleEllipseDegenerate, RefusedCleanlyWithoutNaN)
{
    // Covers zero sizes, texts that are no numbers, a division by zero, an overflowing product and
    // radii 600 orders of magnitude apart.
    const ShapeSpec specs[] = {
        {shtRectangle, "0", "0", "0", "0"},
        {shtRectangle, "abc", "0", "1/0", "2", "zz"},
        {shtEllipse, "0", "0", "0", "0", "0", "0=0,1=0"},
        {shtEllipse, "0", "0", "0", "0", "0", "0=nonsense,1=1e308*10"},
        {shtEllipse, "0", "0", "0", "0", "0", "0=1e-300,1=1e300"},
    };
    for (const ShapeSpec& desc : specs) {
        ShapeCaseFixture f;
        TSShape shape = MakeShape(desc);
        // The rectangles here have no parameter text, so Left is appended to tell them apart in a
        // failure message.
        ExpectAllOperationsFinite(f, shape, desc.Params + desc.Left);
        CleanUpShapeStructure(&shape);
    }
    ShapeCaseFixture f;
    // With Left read as 0 the rectangle covers 0..1 by 0..2, which holds (0.5, 1). Bad text is
    // therefore reported but does not refuse the shape.
    TSShape bad = MakeShape({shtRectangle, "abc", "0", "1", "2"});
    EXPECT_TRUE(PointInShape(&bad, 0.5, 1, f.Parser));  // the text counts as 0
    EXPECT_FALSE(f.Messages.Texts.empty());
    CleanUpShapeStructure(&bad);
}

}  // namespace
