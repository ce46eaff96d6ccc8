// Straight-edged outlines: the polygons of the rectangle, line, trapeze
// family, taper, 90-degree mirror corner, ridge and regular polygon; their
// crossings with mesh lines (shifts, rotation, flips) against the shape
// library's intervals and point test; refused edge counts.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/designdata/OutlineChecks.h"

using namespace outlinetest;
using shapetest::RecordedMessages;

namespace {

const double kSqrt3Half = std::sqrt(3.0) / 2;

const OutlineCase kStraightCases[] = {
    {"rectangle", {shtRectangle, "0", "0", "10", "2"}, 5, {{0, 0, 0}, {1, 0, 2}, {2, 10, 2}, {3, 10, 0}}},
    {"rectangle rounded to 6 decimals",
     {shtRectangle, "0.1234567", "-0.1234567", "1", "0.0000004"},
     5,
     {{0, 0.123457, -0.123457}, {1, 0.123457, -0.123457}}},
    {"line vertical thickness",
     {shtLine, "0", "0", "10", "4", "0", "15=1,55=1"},
     5,
     {{0, 0, 1}, {1, 10, 4}, {2, 10, 3}, {3, 0, 0}}},
    {"line thickness vertical when absent", {shtLine, "0", "0", "10", "4", "0", "15=1"}, 5, {{0, 0, 1}, {2, 10, 3}}},
    {"line horizontal thickness",
     {shtLine, "0", "0", "10", "4", "0", "15=1,55=0"},
     5,
     {{0, 0, 0}, {1, 9, 4}, {2, 10, 4}, {3, 1, 0}}},
    {"line collapses onto its diagonal",
     {shtLine, "0", "0", "10", "4", "0", "15=1,55=2"},
     5,
     {{0, 0, 0}, {1, 10, 4}, {2, 10, 4}, {3, 0, 0}}},
    {"trapeze",
     {shtTrapeze, "0", "0", "8", "2", "0", "46=0,47=6,44=1,45=4"},
     5,
     {{0, 0, 0}, {1, 1, 2}, {2, 5, 2}, {3, 6, 0}}},
    {"triangle", {shtTriangle, "0", "0", "6", "2", "0", "46=0,47=6,44=3,45=0"}, 5, {{1, 3, 2}, {2, 3, 2}, {3, 6, 0}}},
    {"parallelogram",
     {shtParallelogram, "1", "1", "6", "2", "0", "46=0,47=4,44=2,45=4"},
     5,
     {{0, 1, 1}, {1, 3, 3}, {2, 7, 3}, {3, 5, 1}}},
    {"taper offsets from the top",
     {shtTaper, "0", "0", "10", "4", "0", "38=1,39=2,40=0.5,41=3"},
     5,
     {{0, 0, 1}, {1, 0, 3}, {2, 10, 3.5}, {3, 10, 0.5}}},
    {"mirror corner",
     {shtMirror90d, "0", "0", "10", "8", "0", "23=2,22=3,25=1,24=0.5,27=4,26=5"},
     10,
     {{0, 0, 0}, {1, 0, 3}, {2, 7.5, 3}, {3, 7.5, 4}, {4, 8, 4}, {5, 8, 8}, {6, 10, 8}, {7, 10, 4}, {8, 5, 0}}},
    {"mirror corner flipped across",
     {shtMirror90d, "0", "0", "10", "8", "0", "23=2,22=3,25=1,24=0.5,27=4,26=5,6=1"},
     10,
     {{0, 10, 0}, {1, 10, 3}, {2, 2.5, 3}, {4, 2, 4}, {6, 0, 8}, {8, 5, 0}}},
    {"mirror corner flipped both ways from the upper right",
     {shtMirror90d, "0", "0", "10", "8", "0", "23=2,22=3,25=1,24=0.5,27=4,26=5,6=1,7=1"},
     10,
     {{0, 10, 8}, {1, 10, 5}, {2, 2.5, 5}, {3, 2.5, 4}, {4, 2, 4}, {5, 2, 0}, {6, 0, 0}, {7, 0, 4}, {8, 5, 8}}},
    {"ridge on a slab",
     {shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5,34=45,35=90"},
     9,
     {{0, 0, 0}, {1, 0, 2}, {2, 5, 2}, {3, 4, 3}, {4, 6, 3}, {5, 6, 2}, {6, 10, 2}, {7, 10, 0}}},
    {"ridge without slab",
     {shtRidge, "0", "0", "10", "3", "0", "31=2,32=3,33=5,34=90,35=90"},
     5,
     {{0, 4, 0}, {1, 4, 3}, {2, 6, 3}, {3, 6, 0}}},
    {"ridge with flat flanks",
     {shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5,34=0,35=180"},
     9,
     {{2, 4, 2}, {5, 6, 2}}},
    {"slab without ridge",
     {shtRidge, "0", "0", "10", "3", "0", "31=2,32=0,33=5"},
     5,
     {{0, 0, 0}, {1, 0, 3}, {2, 10, 3}, {3, 10, 0}}},
    {"polygon of four edges when the count is absent",
     {shtPolyhedron, "0", "0", "9", "9", "0", "29=1"},
     5,
     {{0, 0, 1}, {1, 1, 2}, {2, 2, 1}, {3, 1, 0}},
     1e-12},
    {"hexagon",
     {shtPolyhedron, "0", "0", "0", "0", "0", "29=1,30=6.7"},
     7,
     {{0, 0, 1}, {1, 0.5, 1 + kSqrt3Half}, {2, 1.5, 1 + kSqrt3Half}, {3, 2, 1}, {4, 1.5, 1 - kSqrt3Half}},
     1e-12},
};

class StraightOutlineTable : public OutlineCaseTest {};
TEST_P(StraightOutlineTable, CountAndPoints) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Outlines, StraightOutlineTable, ::testing::ValuesIn(kStraightCases), OutlineCaseName);

class StraightOutline : public ::testing::Test, public OutlineFixture {};

TEST_F(StraightOutline, RectangleCrossings)
{
    const ShapeSpec rect{shtRectangle, "0", "0", "10", "2"};
    auto c = Crossings(rect, 5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 2);
    EXPECT_DOUBLE_EQ(c[1].Position, 0);
    EXPECT_EQ(c[0].Angle, 0);
    c = Crossings(rect, 1, 0);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 10);
    EXPECT_DOUBLE_EQ(c[1].Position, 0);
    // The line's position is rounded to 6 decimals, as the outline is.
    // x = 10 + 4e-7 becomes 10: the line then meets the ends of the top and
    // bottom edges; 1e-6 further it misses the rectangle.
    c = Crossings(rect, 10 + 4e-7);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 2);
    EXPECT_EQ(Crossings(rect, 10 + 1e-6).size(), 0u);
    ShapeSpec turned = rect;
    turned.Rotation = "45";
    turned.CenterX = 5;
    turned.CenterY = 1;
    c = Crossings(turned, 5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, 1 + std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(c[1].Position, 1 - std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(c[0].Angle, 45, 1e-9);
    EXPECT_NEAR(c[1].Angle, 45, 1e-9);
}

TEST_F(StraightOutline, SpecialCrossings)
{
    // The line band: its two long edges at the slope 3/10.
    auto c = Crossings({shtLine, "0", "0", "10", "4", "0", "15=1,55=1"}, 5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, 2.5, 1e-12);
    EXPECT_NEAR(c[1].Position, 1.5, 1e-12);
    EXPECT_NEAR(c[0].Angle, std::atan(0.3) * 180 / M_PI, 1e-9);
    // Collapsed onto the diagonal: the two coinciding edges, not merged.
    c = Crossings({shtLine, "0", "0", "10", "4", "0", "15=1,55=2"}, 5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, 2, 1e-12);
    EXPECT_NEAR(c[1].Position, 2, 1e-12);
    // Trapeze on the horizontal line y = 1.
    c = Crossings({shtTrapeze, "0", "0", "8", "2", "0", "46=0,47=6,44=1,45=4"}, 1, 0);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, 5.5, 1e-12);
    EXPECT_NEAR(c[1].Position, 0.5, 1e-12);
    // The triangle's apex meets the line at the top of its box through two edges.
    c = Crossings({shtTriangle, "0", "0", "6", "2", "0", "46=0,47=6,44=3,45=0"}, 2, 0);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, 3, 1e-12);
    EXPECT_NEAR(c[1].Position, 3, 1e-12);
}

// The rectangle and the ridge add the shifts by flag, the others when the
// shape's numeric left (bottom) matches the evaluated one.
TEST_F(StraightOutline, Shifts)
{
    const ShapeSpec rect{shtRectangle, "0", "0", "10", "2"};
    auto c = Crossings(rect, 5, 1, {1, 0, 1, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 3);
    EXPECT_DOUBLE_EQ(c[1].Position, 1);
    c = Crossings(rect, 5, 1, {1, 0, 2, 0});  // a flag of 2 is not 1
    EXPECT_DOUBLE_EQ(c[0].Position, 2);
    c = Crossings(rect, 11, 1, {0, 2, 0, 1});
    EXPECT_EQ(c.size(), 2u);

    const ShapeSpec ridge{shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5"};
    c = Crossings(ridge, 1, 1, {0.5, 0, 1, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 2.5);

    const ShapeSpec taper{shtTaper, "0", "0", "10", "4", "0", "38=0,39=4,40=0,41=4"};
    c = Crossings(taper, 5, 1, {1, 0, 0, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 5);
    ShapeSpec unmatched = taper;
    unmatched.Bottom = "1-1";  // the numeric copy (1) differs from the evaluated bottom (0)
    c = Crossings(unmatched, 5, 1, {1, 0, 0, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_DOUBLE_EQ(c[0].Position, 4);
}

// Unrotated shapes: crossings equal the shape library's vertical intervals.
TEST_F(StraightOutline, CrossingsMatchVerticalIntervals)
{
    const std::vector<double> xs{0.3, 1.7, 2.9, 4.1, 5.5, 6.3, 7.9, 9.6};
    const struct {
        const char* name;
        ShapeSpec desc;
    } cases[] = {
        {"rectangle", {shtRectangle, "0", "0", "10", "2"}},
        {"line vertical", {shtLine, "0", "0", "10", "4", "0", "15=1,55=1"}},
        {"line horizontal", {shtLine, "0", "0", "10", "4", "0", "15=1.5,55=0"}},
        {"trapeze", {shtTrapeze, "0", "0", "10", "2", "0", "46=0,47=10,44=2,45=5"}},
        {"triangle", {shtTriangle, "0", "0", "10", "3", "0", "46=0,47=10,44=6,45=0"}},
        {"parallelogram", {shtParallelogram, "0", "0", "10", "3", "0", "46=0,47=7,44=3,45=7"}},
        {"taper", {shtTaper, "0", "0", "10", "4", "0", "38=1,39=2,40=0.5,41=3"}},
        {"ridge", {shtRidge, "0", "0", "10", "3", "0", "31=3,32=1,33=5,34=60,35=70"}},
        {"ridge without slab", {shtRidge, "0", "0", "10", "3", "0", "31=4,32=3,33=5,34=80,35=80"}},
    };
    for (const auto& c : cases) ExpectCrossingsMatchBounds(c.desc, xs, 1e-9, c.name);
}

// Rotated and flipped shapes (about the middle of the box, where the outline
// unit mirrors the box-centred types) against the point test of the shape
// library. The mirror corner's point test ignores the shape's flips, so it
// is compared rotated only.
TEST_F(StraightOutline, PlacedCrossingsMatchPointTest)
{
    const struct {
        const char* name;
        ShapeSpec desc;
        bool flips;
    } cases[] = {
        {"rectangle", {shtRectangle, "0", "0", "10", "4"}, true},
        {"line", {shtLine, "0", "0", "10", "4", "0", "15=1,55=1"}, true},
        {"trapeze", {shtTrapeze, "0", "0", "10", "4", "0", "46=0,47=10,44=2,45=5"}, true},
        {"parallelogram", {shtParallelogram, "0", "0", "10", "4", "0", "46=0,47=7,44=3,45=7"}, true},
        {"taper", {shtTaper, "0", "0", "10", "4", "0", "38=0.5,39=3,40=1.5,41=1"}, true},
        {"ridge", {shtRidge, "0", "0", "10", "4", "0", "31=3,32=2,33=5,34=60,35=70"}, true},
        {"polygon", {shtPolyhedron, "3", "0", "0", "0", "0", "29=2,30=5,3=2"}, true},
        {"mirror corner", {shtMirror90d, "0", "0", "10", "4", "0", "23=2,22=1.5,25=1,24=0.5,27=2,26=3"}, false},
    };
    for (const auto& c : cases) {
        for (const char* rotation : {"0", "30", "90", "-135"}) {
            for (int flips = 0; flips < (c.flips ? 4 : 1); ++flips) {
                ShapeSpec desc = c.desc;
                desc.Rotation = rotation;
                desc.CenterX = desc.AxisH = 5;
                desc.CenterY = desc.AxisV = 2;
                desc.FlipH = (flips & 1) != 0;
                desc.FlipV = (flips & 2) != 0;
                const std::string what =
                    std::string(c.name) + " rotation " + rotation + " flips " + std::to_string(flips);
                int inside = 0;
                for (double x : {-0.7, 1.3, 2.9, 4.4, 5.6, 7.1, 8.8, 10.2})
                    inside += ExpectCrossingsMatchPointTest(desc, x, -8, 12, 1e-6, what);
                EXPECT_GT(inside, 0) << what;
            }
        }
    }
}

// Edge counts that cannot make a polygon are refused with a message; the
// shape keeps no record and gets no crossing.
TEST_F(StraightOutline, RefusedEdgeCounts)
{
    for (const char* count : {"30=-3", "30=2", "30=1", "30=1e12"}) {
        RecordedMessages messages;
        TSShape shape = MakeShape({shtPolyhedron, "0", "0", "0", "0", "0", std::string("29=1,") + count});
        OwnedCrossings list;
        EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &shape, 1, &list.List, Parser, 1, true)) << count;
        EXPECT_EQ(shape.Evaluated, nullptr) << count;
        EXPECT_TRUE(shape.Outline.empty()) << count;
        ASSERT_EQ(messages.Texts.size(), 1u) << count;
        EXPECT_NE(messages.Texts[0].find("The number of polygon edges must be from 3"), std::string::npos);
        CleanUpShapeStructure(&shape);
    }
    // A flag that is not a whole number ends the call without a record.
    RecordedMessages messages;
    TSShape line = MakeShape({shtLine, "0", "0", "10", "4", "0", "15=1,55=x"});
    OwnedCrossings list;
    EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &line, 5, &list.List, Parser, 1, true));
    EXPECT_EQ(line.Evaluated, nullptr);
    EXPECT_EQ(messages.Texts.size(), 1u);
}

TEST_F(StraightOutline, DegenerateShapesStayFinite)
{
    RecordedMessages messages;
    const ShapeSpec specs[] = {
        {shtRectangle, "0", "0", "0", "0"},
        {shtRectangle, "1/0", "0", "10", "2"},
        {shtLine, "0", "0", "0", "0", "0", "15=5"},
        {shtTrapeze, "0", "0", "0", "0"},
        {shtTaper, "0", "0", "0", "0"},
        {shtMirror90d, "0", "0", "0", "0"},
        {shtRidge, "0", "0", "0", "0"},
        {shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5,34=90,35=-90"},
        {shtPolyhedron, "0", "0", "0", "0", "0", "29=0"},
        {shtPolyhedron, "0", "0", "0", "0", "0", "29=1e308,30=3"},
    };
    for (const ShapeSpec& s : specs) ExpectFiniteCrossings(*this, s, std::to_string(int(s.Type)));
}

// A line whose position is not a number (or infinite) gets no crossing from
// any of these outlines, so the list keeps a strict order; records already
// in the list stay as they are.
TEST_F(StraightOutline, NonFinitePositionGivesNoCrossing)
{
    Plane = dpYX;
    const ShapeSpec specs[] = {
        {shtRectangle, "0", "0", "10", "2"},
        {shtLine, "0", "0", "10", "4", "0", "15=1"},
        {shtTrapeze, "0", "0", "8", "2", "0", "47=6,44=1,45=4"},
        {shtTriangle, "0", "0", "8", "2", "0", "47=6,44=1"},
        {shtParallelogram, "0", "0", "8", "2", "0", "47=6,44=1,45=6"},
        {shtTaper, "0", "0", "10", "4", "0", "39=2,41=3"},
        {shtMirror90d, "0", "0", "10", "8", "0", "23=2,22=3"},
        {shtRidge, "0", "0", "10", "3", "0", "31=2,32=1,33=5"},
        {shtPolyhedron, "0", "0", "0", "0", "0", "29=1"},
        {shtFTaper, "0", "0", "6", "2", "0", "57=2,58=1,59=4,49=0.5"},
        {shtUserDefined, "0", "0", "10", "4", "0", "48=2,49=1,50=1,51=10"},
        {shtUUserDefined, "0", "0", "10", "4", "0", "48=2,49=1,50=1,51=10,71=10"},
        {shtEllipse, "0", "0", "0", "0", "0", "0=2,1=1"},
        {shtRing, "0", "0", "0", "0", "0", "0=2,1=2,13=1,14=1"},
        {shtSectorEllipse, "0", "0", "0", "0", "0", "0=2,1=1"},
        {shtArc, "0", "0", "0", "0", "0", "0=2,1=2,13=1,14=1"},
    };
    for (const ShapeSpec& desc : specs) {
        for (double position : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            TSShape shape = Make(desc);
            OwnedCrossings list;
            for (double p : {3.0, 2.0, 1.0}) AppendShapeCrossing(list.List, 0, p, nullptr);
            EXPECT_TRUE(ShapeNormalAngle(0, 0, 1, 1, &shape, position, &list.List, Parser, 1, true)) << int(desc.Type);
            ASSERT_EQ(list.List.size(), 3u) << int(desc.Type) << " at " << position;
            EXPECT_EQ(list.List[0]->Position, 3);
            EXPECT_EQ(list.List[2]->Position, 1);
            CleanUpShapeStructure(&shape);
        }
        EXPECT_EQ(Crossings(desc, 0.55, 1).size() % 2, 0u) << int(desc.Type);  // a number still crosses
    }
}

// Types that keep their outline can be crossed again without rebuilding;
// those that empty it after every call cannot.
TEST_F(StraightOutline, KeptAndEmptiedOutlines)
{
    TSShape taper = MakeShape({shtTaper, "0", "0", "10", "4", "0", "38=0,39=4,40=0,41=4"});
    TSShape trapeze = MakeShape({shtTrapeze, "0", "0", "10", "2", "0", "46=0,47=10,44=2,45=5"});
    for (TSShape* s : {&taper, &trapeze}) {
        OwnedCrossings first, second;
        EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, s, 5, &first.List, Parser, 1, true));
        ShapeNormalAngle(0, 0, 0, 0, s, 6, &second.List, Parser, 1, false);
        EXPECT_EQ(second.List.size(), s == &taper ? 2u : 0u);
        EXPECT_TRUE(Is3DShapeUpdated(0, 0, 0, 0, s, Parser));
        CleanUpShapeStructure(s);
    }
    TSShape triangle = MakeShape({shtTriangle, "0", "0", "6", "2", "0", "47=6,44=3"});
    EXPECT_FALSE(Is3DShapeUpdated(0, 0, 0, 0, &triangle, Parser));
    EXPECT_EQ(triangle.Evaluated, nullptr);
}

}  // namespace
