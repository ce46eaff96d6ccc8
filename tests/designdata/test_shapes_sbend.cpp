// Cosine, sine, offset, double-arc and elliptic S-bends of the shape
// library: edges along the bend, the jog in the middle, half turns, the
// sampled arc bends and degenerate parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "designdata/radORShapeFamilies.h"
#include "tests/designdata/ShapeCaseTable.h"

using namespace shapetest;

namespace {

// Checks the S-bend family: cosine, sine and offset bends with closed-form edges, and double-arc
// and elliptic bends that are sampled. Table rows compare single answers with edge heights worked
// out by hand, and the sweeps then compare the point test with the vertical bounds, or one bend
// type with another. Elliptic bends give no vertical bounds, so they are checked through the
// double arc they must match at ratio 1. The last tests feed in degenerate and unreadable
// parameters.
ShapeSpec Bend(TCShapeType type, const std::string& params, const std::string& rotation = "0", double cx = 50,
               double cy = 5)
{
    // The default centre (50, 5) is the middle of the 100 x 10 box, so a half turn maps the box
    // onto itself.
    return {type, "0", "0", "100", "10", rotation, params, cx, cy};
}

// Keys 16 and 17 are the widths at the start and the end. With 2 at both, the lower edge climbs 10
// - 2 = 8 and follows 4 * (1 - cos(pi * x / 100)): 0 at the start, 4 in the middle and 8 at the
// end.
const std::string kEqual = "16=2,17=2,37=1";
// The cosine at a quarter of the length, x = 25; at x = 75 it has the opposite sign.
const double kCos45 = 0.7071067811865476;

// Key 68 is the jog: 0.4 raises the first half by 0.2 and lowers the second by 0.2, and at x = 50
// both halves count, giving 3.8..6.2. Key 36 mirrors the bend, key 63 sets the height at which an
// offset bend starts, and key 8 turns it to run from the top down. A half turn with widths 2 and 4
// brings the far end 6..10 to 0..4. A zero-height double arc shows -1..1 at x = 30, the start
// width alone. A seventh entry is the tolerance.
const ShapeCase kCases[] = {
    {"CosineStart", Bend(shtSBend, kEqual), ShapeOp::BoundsVertical, 0, 0, {0, 2}},
    {"CosineMiddle", Bend(shtSBend, kEqual), ShapeOp::BoundsVertical, 50, 0, {4, 6}},
    {"CosineEnd", Bend(shtSBend, kEqual), ShapeOp::BoundsVertical, 100, 0, {8, 10}},
    {"CosinePhaseStart", Bend(shtSBend, kEqual + ",36=1"), ShapeOp::BoundsVertical, 0, 0, {8, 10}},
    {"CosinePhaseEnd", Bend(shtSBend, kEqual + ",36=1"), ShapeOp::BoundsVertical, 100, 0, {0, 2}},
    {"CosineJogFirstHalfRaised",
     Bend(shtSBend, kEqual + ",68=0.4"),
     ShapeOp::BoundsVertical,
     25,
     0,
     {4 * (1 - kCos45) + 0.2, 4 * (1 - kCos45) + 2.2}},
    {"CosineJogMiddleWidened", Bend(shtSBend, kEqual + ",68=0.4"), ShapeOp::BoundsVertical, 50, 0, {3.8, 6.2}},
    {"CosineJogSecondHalfLowered",
     Bend(shtSBend, kEqual + ",68=0.4"),
     ShapeOp::BoundsVertical,
     75,
     0,
     {4 * (1 + kCos45) - 0.2, 4 * (1 + kCos45) + 1.8}},
    {"CosineOutsideLength", Bend(shtSBend, kEqual), ShapeOp::BoundsVertical, 100.5, 0, {}},
    {"CosineBeyondEndContinued", Bend(shtSBend, kEqual), ShapeOp::PointIn, 110, 9, {1}},
    {"CosineBeyondEndOffBand", Bend(shtSBend, kEqual), ShapeOp::PointIn, 110, 1, {0}},
    {"CosineHalfTurnTakesTheOtherEndWidth",
     Bend(shtSBend, "16=2,17=4,37=1", "180"),
     ShapeOp::BoundsVertical,
     0,
     0,
     {0, 4}},
    {"CosineHalfTurnAboutAnotherCentre",
     Bend(shtSBend, kEqual, "180", 0, 0),
     ShapeOp::BoundsVertical,
     -100,
     0,
     {-10, -8}},
    {"CosineHorizontalWidthStart", Bend(shtSBend, "16=2,17=4,37=1,55=0"), ShapeOp::BoundsVertical, 2, 0, {0, 2}},
    {"CosineHorizontalWidthEnd", Bend(shtSBend, "16=2,17=4,37=1,55=0"), ShapeOp::BoundsVertical, 100, 0, {6.04, 10}},
    {"SineMiddle", Bend(shtSBend_Sin, "16=2,17=2"), ShapeOp::BoundsVertical, 50, 0, {4, 6}},
    {"SineQuarter",
     Bend(shtSBend_Sin, "16=2,17=2"),
     ShapeOp::BoundsVertical,
     25,
     0,
     {2 - 8 / (2 * M_PI), 4 - 8 / (2 * M_PI)}},
    {"SineMirrored", Bend(shtSBend_Sin, "16=2,17=2,36=1"), ShapeOp::BoundsVertical, 0, 0, {8, 10}},
    {"SineMirroredJogReversed", Bend(shtSBend_Sin, "16=2,17=2,36=1,68=0.4"), ShapeOp::BoundsVertical, 0, 0, {7.8, 9.8}},
    {"SineJogFirstHalfRaised", Bend(shtSBend_Sin, "16=2,17=2,68=0.4"), ShapeOp::BoundsVertical, 0, 0, {0.2, 2.2}},
    {"OffsetStart", Bend(shtOffsetSBend, "16=2,17=2,37=1,63=4"), ShapeOp::BoundsVertical, 0, 0, {4, 6}},
    {"OffsetEnd", Bend(shtOffsetSBend, "16=2,17=2,37=1,63=4"), ShapeOp::BoundsVertical, 100, 0, {8, 10}},
    {"OffsetSineFollowsTheCosine",
     Bend(shtOffsetSBend_sin, "16=2,17=2,37=1,63=4"),
     ShapeOp::BoundsVertical,
     50,
     0,
     {6, 8}},
    {"TurnedCosineStartsAtTheTop",
     {shtSBend, "0", "0", "10", "100", "0", "16=2,17=2,37=1,8=1"},
     ShapeOp::PointIn,
     1,
     100,
     {1}},
    {"TurnedCosineStartOtherSide",
     {shtSBend, "0", "0", "10", "100", "0", "16=2,17=2,37=1,8=1"},
     ShapeOp::PointIn,
     9,
     100,
     {0}},
    {"TurnedCosineEnd", {shtSBend, "0", "0", "10", "100", "0", "16=2,17=2,37=1,8=1"}, ShapeOp::PointIn, 9, 0, {1}},
    {"TurnedBoundsNotExact",
     {shtSBend, "0", "0", "10", "100", "0", "16=2,17=2,37=1,8=1"},
     ShapeOp::CanUseVertical,
     0,
     0,
     {0}},
    {"CosineExactHalfTurn", Bend(shtSBend, kEqual, "-180"), ShapeOp::CanUseVertical, 0, 0, {1}},
    {"CosineNotExactQuarter", Bend(shtSBend, kEqual, "90"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"CosineUpdated", Bend(shtSBend, kEqual), ShapeOp::IsUpdated, 0, 0, {1, 1}},
    // Double-arc and elliptic S-bends.
    {"DArcZeroWidthBand",
     {shtSBend_DArc, "0", "0", "0", "10", "0", "16=2,17=6"},
     ShapeOp::BoundsVertical,
     0,
     0,
     {4, 6}},
    {"DArcZeroWidthPointIn", {shtSBend_DArc, "0", "0", "0", "10", "0", "16=2,17=6"}, ShapeOp::PointIn, 0, 5.9, {1}},
    {"DArcZeroWidthPointOut", {shtSBend_DArc, "0", "0", "0", "10", "0", "16=2,17=6"}, ShapeOp::PointIn, 0, 6.5, {0}},
    {"DArcZeroHeightBand",
     {shtSBend_DArc, "0", "0", "100", "0", "0", "16=2,17=6"},
     ShapeOp::BoundsVertical,
     30,
     0,
     {-1, 1}},
    {"DArcStart", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::BoundsVertical, 0, 0, {0, 2}, 1e-9},
    {"DArcEnd", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::BoundsVertical, 100, 0, {8, 10}, 1e-9},
    // At the middle the width lies along the normal of the centre line: the
    // vertical extent is 2 / cos(asin(50 / 314.5)).
    {"DArcMiddleWiderThanTheGuide",
     Bend(shtSBend_DArc, "16=2,17=2"),
     ShapeOp::BoundsVertical,
     50,
     0,
     {5 - 1.0127899, 5 + 1.0127899},
     1e-3},
    {"DArcCentreInside", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::PointIn, 50, 5, {1}},
    {"DArcAboveOutside", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::PointIn, 50, 8, {0}},
    {"DArcMirrored", Bend(shtSBend_DArc, "16=2,17=2,36=1"), ShapeOp::BoundsVertical, 0, 0, {8, 10}, 1e-9},
    {"DArcBeforeStartOutside", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::PointIn, -0.5, 1, {0}},
    {"DArcBeyondEndOutside", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::PointIn, 100.5, 9, {0}},
    {"DArcNeverExact", Bend(shtSBend_DArc, "16=2,17=2"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"OffsetDArcBounds", Bend(shtOffsetSBend_DArc, "16=2,17=2"), ShapeOp::BoundsVertical, 100, 0, {8, 10}, 1e-9},
    {"EllipticLikeDArcInside", Bend(shtSBend_Elliptic, "16=2,17=2"), ShapeOp::PointIn, 50, 5, {1}},
    {"EllipticLikeDArcOutside", Bend(shtSBend_Elliptic, "16=2,17=2"), ShapeOp::PointIn, 50, 8, {0}},
    {"EllipticHasNoBounds", Bend(shtSBend_Elliptic, "16=2,17=2"), ShapeOp::BoundsVertical, 50, 0, {}},
    {"EllipticNotUpdated", Bend(shtSBend_Elliptic, "16=2,17=2"), ShapeOp::IsUpdated, 0, 0, {0, 0}},
};

class SBendCases : public ShapeCaseTest {};
// Rows share no state through the table, so a new one can be added at any place.
TEST_P(SBendCases, Answer) { Check(GetParam()); }
// The prefix is also used for the rectangle and ellipse cases; the fixture name keeps the full
// test names apart.
INSTANTIATE_TEST_SUITE_P(Shapes, SBendCases, ::testing::ValuesIn(kCases), CaseName);

// Runs 4 types with 3 parameter sets in 3 placements, 36 shapes in all, each with a fresh fixture.
TEST(SBendCrossCheck, PointTestAgreesWithVerticalBoundsWhereExact)
{
    // The arc bends are left out because their vertical bounds are not exact.
    const TCShapeType types[] = {shtSBend, shtSBend_Sin, shtOffsetSBend, shtOffsetSBend_sin};
    // Equal widths first, then a taper with a jog, then a mirrored taper with a jog and a start
    // offset.
    const std::string params[] = {"16=2,17=2,37=1", "16=1.5,17=3,37=1,68=0.5", "16=2,17=1,37=1,36=1,68=0.3,63=4"};
    // The last placement turns about a point off the box middle: around (20, -3) the box moves to
    // x = -60..40 and y = -16..-6.
    const struct {
        const char* rotation;
        double cx, cy;
    } placements[] = {{"0", 0, 0}, {"180", 50, 5}, {"-180", 20, -3}};
    for (TCShapeType type : types) {
        for (const std::string& p : params) {
            for (const auto& place : placements) {
                ShapeCaseFixture f;
                TSShape shape = MakeShape(Bend(type, p, place.rotation, place.cx, place.cy));
                ASSERT_TRUE(CanUseVerticalBounds(&shape, f.Parser));
                TSShapeOverallSize box;
                // The grid is taken from the placed shape, since a half turn about another centre
                // moves it away from 0..100.
                ShapeOverallSize(&shape, box, f.Parser);
                // Along its length only: beyond its ends the point test
                // continues the guide, the bounds do not.
                const CrossCheckResult r =
                    CrossCheckVerticalBounds(f, shape,
                                             {box.XMin + 0.01, box.XMax - 0.01, box.YMin - 1, box.YMax + 1, 57, 41});
                EXPECT_EQ(r.Mismatches, 0) << int(type) << " " << p << " " << place.rotation << ": " << r.FirstMismatch;
                // Shows that the grid really hit the band and did not just compare points outside
                // it.
                EXPECT_GT(r.Inside, 50);
                CleanUpShapeStructure(&shape);
            }
        }
    }
}

// The elliptic S-bend with the ratio 1 lies, within the sampling, on the
// double-arc S-bend of the same parameters.
TEST(ArcSBends, EllipticWithRatioOneMatchesTheDoubleArc)
{
    ShapeCaseFixture f;
    TSShape darc = MakeShape(Bend(shtSBend_DArc, "16=2,17=2"));
    // Key 69 is the ratio that the elliptic bend adds to the double-arc parameters.
    TSShape elliptic = MakeShape(Bend(shtSBend_Elliptic, "16=2,17=2,69=1"));
    int compared = 0;
    for (int i = 0; i <= 40; ++i) {
        const double x = 2.5 * i;
        OwnedBounds bounds;
        // The double arc supplies the reference interval, as the elliptic bend has no vertical
        // bounds of its own.
        ASSERT_TRUE(ShapeBoundsVertical(&darc, x, &bounds.List, f.Parser));
        // The reference points into the list, so bounds has to outlive the inner loop.
        const TSShapeBounds& b = *bounds.List.front();
        for (int j = 0; j <= 60; ++j) {
            // Runs from -1 to 11 in steps of 0.2, one unit past the box on both sides.
            const double y = -1 + 12.0 * j / 60;
            // Close to an edge the sampling error could decide the answer, so points within 0.01
            // of it are skipped.
            if (std::fabs(y - b.Min) < 0.01 || std::fabs(y - b.Max) < 0.01) continue;
            ++compared;
            EXPECT_EQ(PointInShape(&elliptic, x, y, f.Parser), b.Min <= y && y <= b.Max) << x << ", " << y;
            // The double arc is held to its own interval too, so a failure shows which of the two
            // bends is off.
            EXPECT_EQ(PointInShape(&darc, x, y, f.Parser), b.Min <= y && y <= b.Max) << x << ", " << y;
        }
    }
    // At most 41 * 61 = 2501 points are compared; the limit makes sure that the skipping above
    // stays rare.
    EXPECT_GT(compared, 2000);
    CleanUpShapeStructure(&darc);
    CleanUpShapeStructure(&elliptic);
}

// Every type meets every box, so 8 types and 7 boxes give 56 shapes, and none may yield a NaN.
TEST(SBendDegenerate, RefusedCleanlyWithoutNaN)
{
    const TCShapeType types[] = {shtSBend,      shtSBend_Sin,        shtOffsetSBend,    shtOffsetSBend_sin,
                                 shtSBend_DArc, shtOffsetSBend_DArc, shtSBend_Elliptic, shtOffsetSBend_Elliptic};
    // The type here is only a placeholder that the loop overwrites. The last box has no readable
    // number in any field.
    const ShapeSpec boxes[] = {
        {shtNone, "0", "0", "0", "0", "0", "16=2,17=2,37=1"},
        {shtNone, "0", "0", "100", "0", "0", "16=2,17=2,37=1"},
        {shtNone, "0", "0", "2", "10", "0", "16=2,17=2,55=0,37=1"},   // curved length 0
        {shtNone, "0", "0", "100", "10", "0", "16=0,17=0,69=0"},      // zero ratio
        {shtNone, "0", "0", "100", "2", "0", "16=2,17=2,69=1e-300"},  // flat bend
        {shtNone, "0", "0", "1e300", "1e300", "0", "16=1e300,17=2,37=1e300"},
        {shtNone, "w", "b", "x", "h", "r", "16=a,17=b,37=c"},
    };
    for (TCShapeType type : types) {
        // Taken by value because the type is changed for each run; the table itself is const.
        for (ShapeSpec desc : boxes) {
            desc.Type = type;
            ShapeCaseFixture f;
            TSShape shape = MakeShape(desc);
            ExpectAllOperationsFinite(f, shape, std::to_string(type) + " " + desc.Width + " " + desc.Params);
            CleanUpShapeStructure(&shape);
        }
    }
}

// Keys 8 and 55 must hold whole numbers. Unlike a bad text for a position, which counts as 0, a
// bad value here refuses the whole shape.
TEST(SBendDegenerate, WholeNumberKeysThatAreNotNumbersRefuseTheShape)
{
    for (const char* params : {"16=2,17=2,8=abc", "16=2,17=2,55=1.5"}) {
        ShapeCaseFixture f;
        TSShape shape = MakeShape(Bend(shtSBend, params));
        OwnedBounds bounds;
        // The point (50, 5) lies in the middle of the band 4..6 of the plain bend, so a false
        // answer can only mean the refusal.
        EXPECT_FALSE(PointInShape(&shape, 50, 5, f.Parser));
        EXPECT_FALSE(ShapeBoundsVertical(&shape, 50, &bounds.List, f.Parser));
        EXPECT_FALSE(IsShapeUpdated(&shape, f.Parser));
        // A refused read leaves no record attached to the shape.
        EXPECT_EQ(shape.Evaluated, nullptr);
        // Stops the test before the next line would index an empty list.
        ASSERT_FALSE(f.Messages.Texts.empty());
        // Only the fixed part of the message is compared, since the offending value differs
        // between the two runs.
        EXPECT_NE(f.Messages.Texts[0].find("is not a valid integer value"), std::string::npos);
    }
}

}  // namespace
