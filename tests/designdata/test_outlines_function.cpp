// Function-defined outlines: the function taper and the two user-defined
// shapes sampled through the caller's parser; crossings against the shape
// library's intervals and point test (tilted, rotated, flipped); refused
// point counts.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/designdata/OutlineChecks.h"

using namespace outlinetest;
using shapetest::RecordedMessages;

namespace {

// (x, y) turned counter-clockwise by `degrees` about (cx, cy).
OutlinePoint Turned(int index, double x, double y, double cx, double cy, double degrees)
{
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {index, cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c};
}

const double kRise30 = 1 / std::cos(M_PI / 6);  // vertical width of a band of width 1 tilted by 30 degrees

// The function taper of the examples: straight part 2 long and 1 wide, then
// a tapered part 4 long whose half-width is 0.5 + 0.25 y, in 4 samples.
const char* const kTaper = "57=2,58=1,59=4,49=0.5+0.25*y,53=4";

const OutlineCase kFunctionCases[] = {
    {"function taper",
     {shtFTaper, "0", "0", "6", "2", "0", kTaper},
     13,
     {{0, 0, 0.5},
      {1, 0, 1.5},
      {2, 2, 1.5},
      {3, 3, 1.75},
      {4, 4, 2},
      {5, 5, 2.25},
      {6, 6, 2.5},
      {7, 6, -0.5},
      {8, 5, -0.25},
      {9, 4, 0},
      {10, 3, 0.25},
      {11, 2, 0.5},
      {12, 0, 0.5}}},
    {"function taper flipped end for end",
     {shtFTaper, "0", "0", "6", "2", "0", std::string(kTaper) + ",60=1"},
     13,
     {{0, 6, 0.5}, {1, 6, 1.5}, {2, 4, 1.5}, {3, 3, 1.75}, {6, 0, 2.5}, {7, 0, -0.5}, {11, 4, 0.5}}},
    {"function taper tilted up: the left end cut vertically at the lower corner",
     {shtFTaper, "0", "0", "6", "2", "0", std::string(kTaper) + ",56=30"},
     13,
     {Turned(0, 0, 0.5, 6, 1, 30),
      {1, Turned(0, 0, 0.5, 6, 1, 30).X, Turned(0, 0, 0.5, 6, 1, 30).Y + kRise30},
      Turned(2, 2, 1.5, 6, 1, 30),
      Turned(6, 6, 2.5, 6, 1, 30),
      Turned(11, 2, 0.5, 6, 1, 30)},
     1e-12},
    {"function taper tilted down: the left end cut vertically at the upper corner",
     {shtFTaper, "0", "0", "6", "2", "0", std::string(kTaper) + ",56=-30"},
     13,
     {{0, Turned(0, 0, 1.5, 6, 1, -30).X, Turned(0, 0, 1.5, 6, 1, -30).Y - kRise30},
      Turned(1, 0, 1.5, 6, 1, -30),
      Turned(2, 2, 1.5, 6, 1, -30),
      Turned(11, 2, 0.5, 6, 1, -30)},
     1e-12},
    {"function taper of four samples when the count is absent",
     {shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=4,49=0.5"},
     13,
     {{3, 3, 1.5}}},
    {"user-defined along x, cut at the box top, lower curve up to its maximum",
     {shtUserDefined, "0", "0", "10", "4", "0", "48=1,49=y,50=0.5,51=10,53=5"},
     13,
     {{0, 0, 1}, {1, 2, 3}, {2, 4, 4}, {5, 10, 4}, {6, 10, 0.5}, {11, 0, 0.5}}},
    {"user-defined: lower curve held below its maximum, upper above its minimum",
     {shtUserDefined, "0", "0", "10", "4", "0", "48=1,49=y,50=0.5,51=0.25,52=2,53=5"},
     13,
     {{0, 0, 2}, {1, 2, 3}, {6, 10, 0.25}}},
    {"user-defined lower curve not below the box",
     {shtUserDefined, "0", "1", "10", "4", "0", "48=1,49=1,50=3,51=10,53=2"},
     7,
     {{3, 10, 1}, {5, 0, 1}}},
    {"user-defined along y",
     {shtUserDefined, "0", "0", "10", "4", "0", "48=1,49=y,50=0.5,51=10,53=4,54=1"},
     11,
     {{0, 1, 0}, {1, 2, 1}, {4, 5, 4}, {5, 0.5, 4}, {9, 0.5, 0}}},
    {"user-defined of 50 samples when the count is absent",
     {shtUserDefined, "0", "0", "10", "4", "0", "48=1,49=1,51=10"},
     103,
     {{1, 0.2, 2}}},
    {"bounded user-defined relative to its box",
     {shtUUserDefined, "5", "3", "10", "4", "0", "48=1,49=y,50=0.5,51=1,70=0,52=0,71=2.5,53=5"},
     13,
     {{0, 5, 4}, {1, 7, 5.5}, {5, 15, 5.5}, {6, 15, 3.5}, {11, 5, 3.5}}},
    {"bounded user-defined limits in the order maximum then minimum",
     {shtUUserDefined, "0", "0", "10", "4", "0", "48=1,49=0,50=3,51=0.5,70=0.25,52=2,71=1.5,53=1"},
     5,
     {{0, 0, 1.5}, {2, 10, 0.25}}},
};

class FunctionOutlineTable : public OutlineCaseTest {
public:
    FunctionOutlineTable() { Plane = dpYX; }
};
TEST_P(FunctionOutlineTable, CountAndPoints) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Outlines, FunctionOutlineTable, ::testing::ValuesIn(kFunctionCases), OutlineCaseName);

class FunctionOutline : public ::testing::Test, public OutlineFixture {
public:
    FunctionOutline() { Plane = dpYX; }
};

// The sample coordinate goes into the parser's coordinate of the shape's
// plane: y for the cross-section plane, z for the top and lateral planes.
TEST_F(FunctionOutline, SampleCoordinateFollowsThePlane)
{
    const ShapeSpec desc{shtUserDefined, "0", "0", "10", "10", "0", "48=y+z,49=1,50=1,51=10,53=2"};
    Plane = dpYX;
    Parser.y = 0;
    Parser.z = 0.5;
    EXPECT_NEAR(Unplaced(desc)[1].y, 5 + 0.5 + 1, 1e-12);  // y = 5, z stays 0.5
    EXPECT_DOUBLE_EQ(Parser.y, 0);                         // the lower curve's last sample
    Plane = dpZX;
    Parser.y = 0.25;
    Parser.z = 0;
    EXPECT_NEAR(Unplaced(desc)[1].y, 0.25 + 5 + 1, 1e-12);
    Plane = dpNone;
    Parser.y = 0.25;
    Parser.z = 0.5;
    EXPECT_NEAR(Unplaced(desc)[1].y, 0.75 + 1, 1e-12);
    EXPECT_DOUBLE_EQ(Parser.y, 0.25);
}

// Unrotated shapes: crossings equal the shape library's vertical intervals
// within the error of the sampled curves.
TEST_F(FunctionOutline, CrossingsMatchVerticalIntervals)
{
    const std::vector<double> xs{0.3, 1.1, 2.5, 3.9, 5.3, 6.7, 8.1, 9.5, 11.7};
    // Curvature 0.04 sampled every 0.2: chords within 2e-4 of the curve.
    ExpectCrossingsMatchBounds({shtFTaper, "0", "0", "12", "2", "0", "57=2,58=1,59=10,49=0.5+0.02*y*y,53=50"}, xs, 3e-4,
                               "function taper");
    // The shape library evaluates a flipped taper's function at the
    // unmirrored coordinate, so a flipped taper is compared with a constant
    // half-width (its sampled points are checked in the table).
    ExpectCrossingsMatchBounds({shtFTaper, "1", "-1", "12", "4", "0", "57=3,58=0.6,59=8,49=0.45,53=7,60=1"}, xs, 1e-9,
                               "function taper flipped");
    const std::vector<double> inner{0.3, 1.1, 2.5, 3.9, 5.3, 6.7, 8.1, 9.5};
    ExpectCrossingsMatchBounds({shtUserDefined, "0", "0", "10", "4", "0", "48=2,49=0.5+0.1*y,50=0.5+0.05*y,51=10"},
                               inner, 1e-9, "user-defined");
    ExpectCrossingsMatchBounds({shtUserDefined, "0", "0", "10", "4", "0", "48=2+0.02*y*y,49=0.5,50=0.5,51=10"}, inner,
                               3e-4, "user-defined curved");
    ExpectCrossingsMatchBounds({shtUUserDefined, "0", "1", "10", "4", "0",
                                "48=2,49=0.5+0.1*y,50=0.5+0.05*y,51=10,70=0,52=0,71=10"},
                               inner, 1e-9, "bounded user-defined");
}

// Tilted, rotated and flipped function tapers, and rotated user-defined
// shapes (whose point test ignores the shape's flips), against the point
// test of the shape library. The placements turn about the middle of the
// box, where the library turns the function taper.
TEST_F(FunctionOutline, PlacedCrossingsMatchPointTest)
{
    const struct {
        const char* name;
        ShapeSpec desc;
        bool flips;
    } cases[] = {
        {"taper", {shtFTaper, "0", "0", "12", "4", "0", "57=3,58=1.2,59=9,49=0.6+0.1*y,53=9"}, true},
        {"taper tilted up", {shtFTaper, "0", "0", "12", "4", "0", "57=3,58=1.2,59=9,49=0.6+0.1*y,53=9,56=20"}, false},
        {"taper tilted down",
         {shtFTaper, "0", "0", "12", "4", "0", "57=3,58=1.2,59=9,49=0.6+0.1*y,53=9,56=-20"},
         false},
        {"user-defined", {shtUserDefined, "0", "0", "12", "4", "0", "48=2,49=0.5+0.1*y,50=0.5,51=10,53=12"}, false},
        {"user-defined along y",
         {shtUserDefined, "4", "-4", "4", "12", "0", "48=6,49=0.5+0.1*y,50=0.5,51=10,53=12,54=1"},
         false},
        {"bounded user-defined",
         {shtUUserDefined, "0", "0", "12", "4", "0", "48=2,49=0.5+0.1*y,50=0.5,51=10,70=0,52=0,71=10,53=12"},
         false},
    };
    for (const auto& c : cases) {
        for (const char* rotation : {"0", "30", "90", "-135"}) {
            for (int flips = 0; flips < (c.flips ? 4 : 1); ++flips) {
                ShapeSpec desc = c.desc;
                desc.Rotation = rotation;
                desc.CenterX = desc.AxisH = 6;
                desc.CenterY = desc.AxisV = 2;
                desc.FlipH = (flips & 1) != 0;
                desc.FlipV = (flips & 2) != 0;
                const std::string what =
                    std::string(c.name) + " rotation " + rotation + " flips " + std::to_string(flips);
                int inside = 0;
                for (double x : {0.7, 2.3, 3.9, 5.1, 6.6, 8.2, 9.7, 11.3})
                    inside += ExpectCrossingsMatchPointTest(desc, x, -6, 10, 1e-6, what);
                EXPECT_GT(inside, 0) << what;
            }
        }
    }
}

// Point counts that are not positive (or not numbers, or beyond any use) are
// refused with a message before anything is divided by them; the shape
// keeps no record and gets no crossing.
TEST_F(FunctionOutline, RefusedPointCounts)
{
    for (TCShapeType type : {shtFTaper, shtUserDefined, shtUUserDefined}) {
        for (const char* count : {"53=0", "53=-4", "53=0.9", "53=1e12", "53=abc"}) {
            RecordedMessages messages;
            const std::string params = std::string("57=2,58=1,59=4,49=0.5,48=1,50=1,51=10,71=10,") + count;
            TSShape shape = Make({type, "0", "0", "6", "2", "0", params});
            OwnedCrossings list;
            EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &shape, 3, &list.List, Parser, 1, true)) << count;
            EXPECT_EQ(shape.Evaluated, nullptr) << count;
            EXPECT_TRUE(shape.Outline.empty()) << count;
            EXPECT_FALSE(Is3DShapeUpdated(0, 0, 0, 0, &shape, Parser)) << count;
            ASSERT_EQ(messages.Texts.size(), 2u) << count;
            CleanUpShapeStructure(&shape);
        }
    }
    const TA2DPointRecord one = Unplaced({shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=4,49=0.5,53=1.9"});
    EXPECT_EQ(one.size(), 2u * 1 + 5);  // 1.9 is truncated to 1
}

TEST_F(FunctionOutline, DegenerateShapesStayFinite)
{
    RecordedMessages messages;
    const ShapeSpec specs[] = {
        {shtFTaper, "0", "0", "0", "0", "0", "53=3"},
        {shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=0,49=1/0,53=3"},
        {shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=4,49=0.5,56=90"},
        {shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=4,49=0.5,56=-90"},
        {shtFTaper, "0", "0", "6", "2", "0", "57=1e308,58=1,59=1e308,49=0.5"},
        {shtUserDefined, "0", "0", "0", "0", "0", "48=ln(y),53=3"},
        {shtUserDefined, "0", "0", "10", "4", "0", "48=sqrt(-1),49=1/y,50=tan(90*pi/180)"},
        {shtUUserDefined, "0", "0", "0", "0"},
        {shtUUserDefined, "0", "0", "10", "4", "0", "48=1/y,71=ln(0)"},
    };
    for (const ShapeSpec& s : specs) ExpectFiniteCrossings(*this, s, std::to_string(int(s.Type)) + " " + s.Params);
    EXPECT_FALSE(messages.Texts.empty());
}

// The shape library keeps the tilt of a function taper negated in its
// record: a record it left on the shape is not taken for the outline unit's,
// and the other way round.
TEST_F(FunctionOutline, RecordOfTheOtherLibraryIsRebuilt)
{
    const ShapeSpec desc{shtFTaper, "0", "0", "12", "4", "0", "57=3,58=1.2,59=9,49=0.6+0.1*y,53=9,56=20"};
    const std::vector<Crossing> fresh = Crossings(desc, 4.5);
    ASSERT_EQ(fresh.size(), 2u);
    TSShape shape = Make(desc);
    const bool insideBefore = PointInShape(&shape, 4.5, (fresh[0].Position + fresh[1].Position) / 2, Parser);
    EXPECT_TRUE(insideBefore);
    OwnedCrossings list;
    ASSERT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, 4.5, &list.List, Parser, 1, true));
    ASSERT_EQ(list.List.size(), 2u);
    EXPECT_DOUBLE_EQ(list.List[0]->Position, fresh[0].Position);
    EXPECT_DOUBLE_EQ(list.List[1]->Position, fresh[1].Position);
    EXPECT_EQ(PointInShape(&shape, 4.5, (fresh[0].Position + fresh[1].Position) / 2, Parser), insideBefore);
    CleanUpShapeStructure(&shape);
}

// The function taper keeps its outline; the bounded user-defined shape is
// rebuilt whenever it holds none, also without the rebuild flag, and empties
// it after every call.
TEST_F(FunctionOutline, KeptAndEmptiedOutlines)
{
    TSShape taper = Make({shtFTaper, "0", "0", "6", "2", "0", kTaper});
    TSShape bounded = Make({shtUUserDefined, "0", "0", "10", "4", "0", "48=2,49=1,50=1,51=10,71=10,53=4"});
    for (TSShape* s : {&taper, &bounded}) {
        OwnedCrossings first, second;
        EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, s, 3, &first.List, Parser, 1, true));
        EXPECT_EQ(s->Outline.empty(), s == &bounded);
        EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, s, 3.5, &second.List, Parser, 1, false));
        EXPECT_EQ(second.List.size(), 2u);
        CleanUpShapeStructure(s);
    }
}

}  // namespace
