// 90-degree taper and 90-degree mirror corner: frames from the shapes' own
// flags, point tests, vertical bounds.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Every corner shape gets the same unrotated box, 10 wide and 10 high, with its left edge at x =
// 0. Only bottom varies, so an expected value can be worked out by hand from the parameters alone.
ShapeSpec Corner(TCShapeType type, const std::string& params, const std::string& bottom = "0")
{
    return {type, "0", bottom, "10", "10", "0", params};
}

// The centre follows from the box: right edge 10 minus radius 4 gives 6, bottom 0 plus radius 4
// gives 4. Thickness 1 leaves an inner ellipse with semi-axes of 3. The bend point (8.475, 1.525)
// is 3.5 from the centre and so inside, (7, 3) is about 1.4 away and (9.9, 0.1) about 5.5, both
// outside.
const std::string kTaperParams = "0=4,1=4,13=1,14=1";  // xc = 6, yc = 4
const ShapeSpec kTaper = Corner(shtETaper90d, kTaperParams);
const ShapeSpec kTaperFlippedH = Corner(shtETaper90d, kTaperParams + ",6=1");
// The facet runs along y = x - 7. At x = 7.5 the shape therefore starts at 0.5 and ends at 3, arm
// 2 plus step 1; at x = 9 it starts at 2. The step begins at 10 - 2 - 1 = 7, which leaves (6.5,
// 2.5) outside.
const std::string kMirrorParams = "23=2,22=2,24=1,25=1,26=3,27=3";  // facet (7, 0) .. (10, 3)
const ShapeSpec kMirror = Corner(shtMirror90d, kMirrorParams);
// Flag 7 mirrors the shape inside its own box, y becoming 10 - y, so the step's bounds 0.5 and 3
// turn into 7 and 9.5.
const ShapeSpec kMirrorFlippedV = Corner(shtMirror90d, kMirrorParams + ",7=1");
// Without keys 26 and 27 there is no facet, and the outer corner stays square. The bottom of 5
// moves the box to y = 5 .. 15, so the horizontal arm spans 5 .. 7.
const ShapeSpec kSquareCorner = Corner(shtMirror90d, "23=2,22=2,24=1,25=1", "5");

// The expected list depends on the operation: 0 or 1 for a point test, lower and upper y for
// bounds at the given x (the y column is then a filler 0). Rows with square roots carry a
// tolerance: at x = 8 the bend's bounds are 4 - sqrt(16 - 4) and 4 - sqrt(9 - 4). At x = 9.5 the
// inner ellipse is out of reach, so the upper bound is the box top.
const ShapeCase kCornerCases[] = {
    {"taper horizontal arm", kTaper, ShapeOp::PointIn, 3, 0.5, {1}},
    {"taper vertical arm", kTaper, ShapeOp::PointIn, 9.5, 8, {1}},
    {"taper bend", kTaper, ShapeOp::PointIn, 8.475, 1.525, {1}},
    {"taper inside the inner ellipse", kTaper, ShapeOp::PointIn, 7, 3, {0}},
    {"taper outside the outer ellipse", kTaper, ShapeOp::PointIn, 9.9, 0.1, {0}},
    // The inner ellipse has a semi-axis of 0: its test fails, and so the bend
    // holds no point (the arms still do).
    {"taper bend with thickness equal to the radius",
     Corner(shtETaper90d, "0=4,1=4,13=4,14=4"),
     ShapeOp::PointIn,
     8.5,
     1.5,
     {0}},
    {"taper arm with thickness equal to the radius",
     Corner(shtETaper90d, "0=4,1=4,13=4,14=4"),
     ShapeOp::PointIn,
     8.5,
     6,
     {1}},
    {"taper bounds horizontal arm", kTaper, ShapeOp::BoundsVertical, 3, 0, {0, 1}},
    {"taper bounds vertical arm", kTaper, ShapeOp::BoundsVertical, 9.5, 0, {2.0635083, 10}, 1e-6},
    {"taper bounds bend", kTaper, ShapeOp::BoundsVertical, 8, 0, {0.5358984, 1.7639320}, 1e-6},
    {"taper flipped: vertical arm on the left", kTaperFlippedH, ShapeOp::PointIn, 0.5, 8, {1}},
    {"taper flipped: nothing on the right", kTaperFlippedH, ShapeOp::PointIn, 9.5, 8, {0}},
    {"taper flipped: bounds of the bend", kTaperFlippedH, ShapeOp::BoundsVertical, 2, 0, {0.5358984, 1.7639320}, 1e-6},
    {"taper flag not whole", Corner(shtETaper90d, kTaperParams + ",7=x"), ShapeOp::IsUpdated, 0, 0, {0, 0}},
    {"taper exact unrotated", kTaper, ShapeOp::CanUseVertical, 0, 0, {1}},

    {"corner horizontal arm", kMirror, ShapeOp::PointIn, 5, 1, {1}},
    {"corner arm beside the facet", kMirror, ShapeOp::PointIn, 8.5, 1.8, {1}},
    {"corner vertical arm", kMirror, ShapeOp::PointIn, 9, 5, {1}},
    {"corner step", kMirror, ShapeOp::PointIn, 7.5, 2.5, {1}},
    {"corner cut off by the facet", kMirror, ShapeOp::PointIn, 8.5, 0.5, {0}},
    {"corner left of the step", kMirror, ShapeOp::PointIn, 6.5, 2.5, {0}},
    {"corner bounds horizontal arm", kMirror, ShapeOp::BoundsVertical, 5, 0, {0, 2}},
    {"corner bounds vertical arm", kMirror, ShapeOp::BoundsVertical, 9, 0, {2, 10}},
    {"corner bounds step", kMirror, ShapeOp::BoundsVertical, 7.5, 0, {0.5, 3}},
    {"corner flipped: step at the top", kMirrorFlippedV, ShapeOp::PointIn, 7.5, 7.5, {1}},
    {"corner flipped: bounds of the step", kMirrorFlippedV, ShapeOp::BoundsVertical, 7.5, 0, {7, 9.5}},
    {"square corner inside", kSquareCorner, ShapeOp::PointIn, 9, 5.5, {1}},
    {"square corner below", kSquareCorner, ShapeOp::PointIn, 9, 4, {0}},
    {"square corner bounds vertical arm", kSquareCorner, ShapeOp::BoundsVertical, 9, 0, {5, 15}},
    {"square corner bounds horizontal arm", kSquareCorner, ShapeOp::BoundsVertical, 5, 0, {5, 7}},
    {"corner reader attaches its record", kMirror, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"corner never exact", kMirror, ShapeOp::CanUseVertical, 0, 0, {0}},
};

class CornerCases : public ShapeCaseTest {};
TEST_P(CornerCases, Answer) { Check(GetParam()); }
// Googletest needs the names that CaseName returns to be unique within the suite, so give a new
// row a name of its own.
INSTANTIATE_TEST_SUITE_P(Corner90, CornerCases, ::testing::ValuesIn(kCornerCases), CaseName);

// The taper's bounds are exact unrotated without the shape's flips, in each
// frame of its own flags.
TEST(CornerCrossCheck, TaperBoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    // The grid reaches 1 beyond the box on each side, so columns and points that miss the shape
    // are compared as well.
    const GridSpec grid{-1, 11, -1, 11, 49, 49};
    for (const char* flags : {"", ",6=1", ",7=1", ",6=1,7=1"}) {
        // The flag texts begin with a comma because they are appended to a finished parameter
        // list. The second taper has unequal radii and thicknesses, which would expose a mix-up of
        // the two axes that the symmetric one hides.
        for (const ShapeSpec& desc : {Corner(shtETaper90d, kTaperParams + flags),
                                      Corner(shtETaper90d, std::string("0=5,1=3,13=1.5,14=0.5") + flags)})
            EXPECT_EQ(CheckBoundsWhereExact(f, desc, grid), std::vector<std::string>{"rotation 0"}) << desc.Params;
    }
}

// The corner's bounds are never claimed exact, but unrotated and without the
// shape's flips they agree with the point test in every frame, for a facet
// that covers the corner square and stays short of the step, or no facet.
TEST(CornerCrossCheck, MirrorCornerBoundsAgreeWithPointTestUnrotated)
{
    ShapeCaseFixture f;
    const GridSpec grid{-1, 11, -1, 11, 49, 49};
    for (const char* flags : {"", ",6=1", ",7=1", ",6=1,7=1"}) {
        for (const ShapeSpec& desc : {Corner(shtMirror90d, kMirrorParams + flags),
                                      Corner(shtMirror90d, std::string("23=2,22=1.5,24=2,25=1,26=3,27=2") + flags),
                                      Corner(shtMirror90d, std::string("23=2,22=2,24=1,25=1") + flags)}) {
            // An empty result means that no placement was claimed exact, so the agreement itself
            // has to come from the separate call below.
            EXPECT_TRUE(CheckBoundsWhereExact(f, desc, grid).empty()) << desc.Params;
            ExpectBoundsAgreeUnrotated(f, desc, grid, desc.Params);
        }
    }
}

TEST(CornerDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    for (TCShapeType type : {shtETaper90d, shtMirror90d}) {
        ExpectDegenerateHandled(f, Corner(type, ""), "no parameters");
        ExpectDegenerateHandled(f, {type, "0", "0", "0", "0", "0", kTaperParams}, "zero box");
        ExpectDegenerateHandled(f, Corner(type, "0=1,1=1,13=1,14=1"), "thickness equal to the radius");
        ExpectDegenerateHandled(f, Corner(type, "0=1e-300,1=1e300,26=1e-300,27=1e300"), "extreme sizes");
        // The sizes are just under the largest finite double, about 1.797e308, so adding two of
        // them already overflows to infinity.
        ExpectDegenerateHandled(
            f,
            Corner(type,
                   "0=1.7e308,1=-1.7e308,13=-1.7e308,14=1.7e308,22=1.7e308,23=1.7e308,24=1.7e308,26=1e-308,27=1.7e308"),
            "sizes near the largest double");
    }
    // However extreme, the parameters above are all readable numbers and must raise no message.
    // This has to be checked before the next call, whose flag text leaves one behind.
    EXPECT_TRUE(f.Messages.Texts.empty());
    ExpectDegenerateHandled(f, Corner(shtMirror90d, "6=h"), "flag not a number");
    EXPECT_FALSE(f.Messages.Texts.empty());
}

}  // namespace
