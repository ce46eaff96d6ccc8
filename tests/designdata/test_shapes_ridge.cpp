// Ridge shape: point test, vertical bounds, GetRidgeHeight.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Slab 10 x 3 with a ridge 2 wide and 1 high centred at x = 5.
ShapeSpec Ridge(const std::string& angles, bool flipV = false)
{
    // Key 31 is the ridge width, 32 its height, 33 its centre, 34 and 35 the left and right flank
    // angles. The box height of 3 includes the ridge, so the slab top lies at 3 - 1 = 2.
    ShapeSpec s{shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5," + angles};
    // AxisV is left at its default, so the flip mirrors about y = 0 and turns 0..3 into -3..0.
    s.FlipV = flipV;
    return s;
}

const ShapeSpec kUpright = Ridge("34=90,35=90");
// The foot of a flank is shifted by height / tan(angle): 1 / tan 45 = 1 moves the left foot from 4
// to 5, so the ridge overhangs the slab.
const ShapeSpec kWidening = Ridge("34=45,35=45");     // xl = 4, xlb = 5, xr = 6, xrb = 5
const ShapeSpec kNarrowing = Ridge("34=135,35=135");  // xlb = 3, xrb = 7

// Four expected numbers are two intervals: at x = 4.5 the widening flank is at height 2.5, which
// leaves a gap between the slab top at 2 and the flank. The point test counts the ridge corner x =
// 4 as inside, while the vertical bounds there give the slab alone.
const ShapeCase kRidgeCases[] = {
    {"upright ridge top inside", kUpright, ShapeOp::PointIn, 5, 2.5, {1}},
    {"beside the ridge above the slab", kUpright, ShapeOp::PointIn, 3, 2.5, {0}},
    {"slab top edge inside", kUpright, ShapeOp::PointIn, 3, 2, {1}},
    {"ridge corner point inside", kUpright, ShapeOp::PointIn, 4, 2.5, {1}},
    {"line through the ridge", kUpright, ShapeOp::BoundsVertical, 5, 0, {0, 3}},
    {"line beside the ridge", kUpright, ShapeOp::BoundsVertical, 3, 0, {0, 2}},
    {"line through the ridge corner gives the slab", kUpright, ShapeOp::BoundsVertical, 4, 0, {0, 2}},
    {"line outside the slab", kUpright, ShapeOp::BoundsVertical, 11, 0, {}},
    {"flipped vertically about 0", Ridge("34=90,35=90", true), ShapeOp::BoundsVertical, 5, 0, {-3, 0}},
    {"widening flank gives slab then flank interval", kWidening, ShapeOp::BoundsVertical, 4.5, 0, {0, 2, 2.5, 3}},
    {"widening right flank", kWidening, ShapeOp::BoundsVertical, 5.5, 0, {0, 2, 2.5, 3}},
    {"widening flank: under the overhang outside", kWidening, ShapeOp::PointIn, 4.5, 2.25, {0}},
    {"widening flank: above the flank inside", kWidening, ShapeOp::PointIn, 4.5, 2.75, {1}},
    {"narrowing flank", kNarrowing, ShapeOp::BoundsVertical, 3.5, 0, {0, 2.5}},
    {"narrowing right flank", kNarrowing, ShapeOp::BoundsVertical, 6.5, 0, {0, 2.5}},
    {"narrowing flank point below it", kNarrowing, ShapeOp::PointIn, 3.5, 2.4, {1}},
    {"narrowing flank point above it", kNarrowing, ShapeOp::PointIn, 3.5, 2.6, {0}},
    // A flank at 180 degrees has a tangent of exactly 0: its run counts 0 and
    // the flank stands upright (no huge run from an inexact tangent).
    {"flank at 180 degrees stands upright", Ridge("34=180,35=180"), ShapeOp::BoundsVertical, 4.5, 0, {0, 3}},
    {"flank at 0 degrees stands upright", Ridge("34=0,35=0"), ShapeOp::BoundsVertical, 3.9, 0, {0, 2}},
    {"flank at 270 degrees stands upright", Ridge("34=270,35=-90"), ShapeOp::BoundsVertical, 5, 0, {0, 3}},
    {"reader attaches its record", kUpright, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"vertical bounds exact unrotated", kUpright, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"no horizontal bounds", kUpright, ShapeOp::CanUseHorizontal, 0, 0, {0}},
};

class RidgeCases : public ShapeCaseTest {};
TEST_P(RidgeCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Ridge, RidgeCases, ::testing::ValuesIn(kRidgeCases), CaseName);

// Shapes of another type and a null pointer answer 0 instead of failing.
TEST(RidgeHeight, ReadOnRidgesOnly)
{
    ShapeCaseFixture f;
    TSShape rectangle = MakeShape({shtRectangle, "0", "0", "10", "3"});
    EXPECT_EQ(GetRidgeHeight(&rectangle, f.Parser), 0);
    EXPECT_EQ(GetRidgeHeight(nullptr, f.Parser), 0);

    TSShape ridge = MakeShape(kUpright);
    EXPECT_EQ(GetRidgeHeight(&ridge, f.Parser), 1);
    CleanUpShapeStructure(&ridge);

    // Key 32 is absent, so the height reads as 0.
    TSShape noHeight = MakeShape({shtRidge, "0", "0", "10", "3", "0", "31=2,33=5"});
    EXPECT_EQ(GetRidgeHeight(&noHeight, f.Parser), 0);
    // A height of 0 is not a refusal here: the parameters were read and their record is attached,
    // unlike a shape that could not be read.
    EXPECT_NE(noHeight.Evaluated, nullptr);
    CleanUpShapeStructure(&noHeight);
    CleanUpShapeStructure(&rectangle);
}

TEST(RidgeCrossCheck, BoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    const GridSpec grid{-1, 11, -1, 4, 49, 41};
    // The last ridge mixes both kinds of flank: 60 degrees puts the left foot at about 4.58, under
    // the ridge, and 110 degrees puts the right foot at about 6.36, outside it.
    for (const ShapeSpec& desc : {kUpright, kWidening, kNarrowing, Ridge("34=60,35=110")}) {
        // The result names the placements whose bounds claim to be exact. Comparing the whole list
        // also fails if a further rotation starts to make that claim.
        const std::vector<std::string> exact = CheckBoundsWhereExact(f, desc, grid);
        EXPECT_EQ(exact, std::vector<std::string>{"rotation 0"}) << desc.Params;
    }
}

TEST(RidgeDegenerate, CleanRefusalAndMessages)
{
    // One fixture serves all calls, so messages accumulate and the order matters: the numeric
    // extremes must come before the unreadable texts.
    ShapeCaseFixture f;
    ExpectDegenerateHandled(f, {shtRidge, "0", "0", "0", "0", "0", "31=0,32=0,33=0,34=0,35=0"}, "zero sizes");
    ExpectDegenerateHandled(f, {shtRidge, "0", "0", "10", "3", "0", "31=2,32=1e300,33=5,34=1e-300,35=90"},
                            "huge ridge, tiny angle");
    ExpectDegenerateHandled(f, {shtRidge, "0", "0", "10", "3", "0", "31=1e308,32=1.7e308,33=-1.7e308,34=89,35=91"},
                            "sizes near the largest double");
    // Extreme but readable numbers must not produce a message.
    EXPECT_TRUE(f.Messages.Texts.empty());

    ExpectDegenerateHandled(f, {shtRidge, "abc", "0", "10", "3", "0", "31=2,32=x+,33=5"}, "texts not numbers");
    EXPECT_FALSE(f.Messages.Texts.empty());
}

}  // namespace
