// Elliptic outlines: the walk along x that samples the ellipse, ring, sector
// and arc; point counts and sampled points; crossings against the shape
// library's intervals and point test (rotated, flipped); degenerate radii.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/designdata/OutlineChecks.h"

using namespace outlinetest;
using shapetest::RecordedMessages;

namespace {

const double kSqrt3 = std::sqrt(3.0);

// Semi-axes 2 and 1 about the origin; ring and arc: semi-axes 4 and 2,
// thicknesses 1 and 1 (inner semi-axes 3 and 1).
const char* const kEllipse = "0=2,1=1,2=0,3=0";
std::string Ellipse(const std::string& more) { return std::string(kEllipse) + "," + more; }
std::string Band(const std::string& more) { return "0=4,1=2,2=0,3=0,13=1,14=1," + more; }

const OutlineCase kEllipticCases[] = {
    {"ellipse once round and one step on",
     {shtEllipse, "0", "0", "0", "0", "0", kEllipse},
     103,
     {{0, -2, 0}, {25, 0, 1}, {50, 2, 0}, {75, 0, -1}, {100, -2, 0}, {101, -1.92, 0.28}, {102, -2, 0}},
     1e-9},
    {"ellipse off the origin",
     {shtEllipse, "0", "0", "0", "0", "0", "0=3,1=2,2=5,3=-1"},
     103,
     {{0, 2, -1}, {25, 5, 1}, {50, 8, -1}, {75, 5, -3}},
     1e-9},
    {"ring outer pass",
     {shtRing, "0", "0", "0", "0", "0", "0=2,1=2,2=0,3=0,13=1,14=1"},
     102,
     {{0, -2, 0}, {25, 0, 2}, {50, 2, 0}, {75, 0, -2}, {100, -2, 0}},
     1e-9},
    {"sector of a quarter: arc, centre, start",
     {shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=0,5=90")},
     103,
     {{0, -2, 0}, {50, -1, std::sqrt(0.75)}, {100, 0, 1}, {101, 0, 0}, {102, -2, 0}},
     1e-9},
    {"sector of the upper half when the extent is absent",
     {shtSectorEllipse, "0", "0", "0", "0", "0", kEllipse},
     103,
     {{0, -2, 0}, {50, 0, 1}, {100, 2, 0}, {101, 0, 0}},
     1e-9},
    {"sector from the bottom round the left end to the top",
     {shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=270,5=180")},
     103,
     {{0, 0, -1}, {25, -1, -std::sqrt(0.75)}, {50, -2, 0}, {75, -1, std::sqrt(0.75)}, {100, 0, 1}, {101, 0, 0}},
     1e-9},
    {"sector with a negative start angle",
     {shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=-30,5=60")},
     103,
     {{0, -kSqrt3, -0.5}, {100, -kSqrt3, 0.5}, {101, 0, 0}},
     1e-9},
    {"full sector: the arc alone",
     {shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=0,5=360")},
     102,
     {{0, -2, 0}, {100, -2, 0}, {101, -2, 0}},
     1e-9},
    {"sector without extent is full",
     {shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=45,5=0")},
     102,
     {{0, -2, 0}},
     1e-9},
    {"arc of a half: outer forward, inner back",
     {shtArc, "-4", "0", "8", "2", "0", Band("4=0,5=180")},
     203,
     {{0, -4, 0}, {50, 0, 2}, {100, 4, 0}, {101, 3, 0}, {151, 0, 1}, {201, -3, 0}, {202, -4, 0}},
     1e-9},
    {"arc of three quarters has one sample more per edge",
     {shtArc, "-4", "-2", "8", "4", "0", Band("4=0,5=270")},
     205,
     {{0, -4, 0}, {100, 0, -2}, {101, 0, -2}, {102, 0, -1}, {203, -3, 0}, {204, -4, 0}},
     1e-9},
    {"full arc: no closing point",
     {shtArc, "-4", "-2", "8", "4", "0", Band("4=0,5=360")},
     204,
     {{0, -4, 0}, {100, -4, 0}, {101, -3.84, 0.56}, {102, -3, 0}, {203, -3, 0}},
     1e-9,
     false},
};

class EllipticOutlineTable : public OutlineCaseTest {};
TEST_P(EllipticOutlineTable, CountAndPoints) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Outlines, EllipticOutlineTable, ::testing::ValuesIn(kEllipticCases), OutlineCaseName);

class EllipticOutline : public ::testing::Test, public OutlineFixture {};

TEST_F(EllipticOutline, SpanOfTheWalk)
{
    // Forward: quarter from the left end to the top, the long way round, the
    // lower half leftwards, across the bottom.
    TSEllipseArcSpan s = EllipseArcSpan(0, 2, 0, 90, false);
    EXPECT_FALSE(s.Full);
    EXPECT_EQ(s.Dir, 1);
    EXPECT_NEAR(s.Span, 2, 1e-15);
    s = EllipseArcSpan(0, 2, 90, 45, false);  // 90 round to 405
    EXPECT_EQ(s.Dir, 1);
    EXPECT_NEAR(s.Span, 2 + 4 + (2 - std::sqrt(2.0)), 1e-12);
    s = EllipseArcSpan(0, 2, 180, 360, false);
    EXPECT_EQ(s.Dir, -1);
    EXPECT_NEAR(s.Span, 4, 1e-15);
    s = EllipseArcSpan(0, 2, 90, 270, false);
    EXPECT_NEAR(s.Span, 4, 1e-15);
    // Reversed: from the end back to the start.
    s = EllipseArcSpan(0, 2, 0, 90, true);
    EXPECT_EQ(s.Dir, -1);
    EXPECT_NEAR(s.Start, 0, 1e-15);
    EXPECT_NEAR(s.End, -2, 1e-15);
    EXPECT_NEAR(s.Span, 2, 1e-15);
    s = EllipseArcSpan(0, 2, 0, 270, true);
    EXPECT_EQ(s.Dir, 1);
    EXPECT_NEAR(s.Span, 6, 1e-15);
    // Full turns: equal angles, a whole turn apart, or the same direction.
    for (auto [a0, a1] : {std::pair{30.0, 30.0}, {30.0, 390.0}, {30.0, -330.0}, {-90.0, 270.0}, {0.1, 360.1}}) {
        s = EllipseArcSpan(1, 2, a0, a1, false);
        EXPECT_TRUE(s.Full) << a0 << " " << a1;
        EXPECT_NEAR(s.Span, 8, 1e-15);
        EXPECT_NEAR(s.Start, -1, 1e-15);
    }
    // Angles far beyond a turn are taken into a turn at once.
    s = EllipseArcSpan(0, 2, 1e17 + 0, 1e17 + 64, false);
    EXPECT_TRUE(std::isfinite(s.Span));
}

// A partial walk ends on the end angle: the distance carried past the end of
// the ellipse is not lost at the turn.
TEST_F(EllipticOutline, PartialArcEndsOnItsAngle)
{
    for (const char* angles : {"4=10,5=200", "4=200,5=250", "4=-1,5=180.9", "4=100,5=170"}) {
        const TA2DPointRecord o = Unplaced({shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse(angles)});
        ASSERT_EQ(o.size(), 103u) << angles;
        double sa = 0, fa = 0;
        std::sscanf(angles, "4=%lf,5=%lf", &sa, &fa);
        const double a1 = (sa + fa) * M_PI / 180;
        EXPECT_NEAR(o[100].x, -2 * std::cos(a1), 1e-9) << angles;
        EXPECT_NEAR(o[100].y, std::sin(a1), 1e-7) << angles;
        // Every arc sample lies on the ellipse.
        for (int i = 0; i <= 100; ++i)
            EXPECT_NEAR(o[i].x * o[i].x / 4 + o[i].y * o[i].y, 1, 1e-9) << angles << " sample " << i;
    }
    // The negative start angle: the sector wraps the left end of the ellipse.
    const TA2DPointRecord o = Unplaced({shtSectorEllipse, "0", "0", "0", "0", "0", Ellipse("4=-30,5=60")});
    for (int i = 0; i <= 100; ++i) {
        EXPECT_LE(o[i].x, -kSqrt3 + 1e-9);
        EXPECT_LE(std::fabs(o[i].y), 0.5 + 1e-9);
    }
}

TEST_F(EllipticOutline, RingInnerPass)
{
    TSShapeRing ring{};
    ring.HRadius = 4;
    ring.VRadius = 2;
    ring.HThickness = 1;
    ring.VThickness = 1;
    TA2DPointRecord inner;
    ASSERT_TRUE(BuildRingPass(ring, true, inner));
    ASSERT_EQ(inner.size(), 102u);
    EXPECT_NEAR(inner[0].x, -3, 1e-12);
    EXPECT_NEAR(inner[25].y, 1, 1e-9);
    ring.HThickness = 4;  // no inner ellipse
    EXPECT_FALSE(BuildRingPass(ring, true, inner));
}

TEST_F(EllipticOutline, SpecialCrossings)
{
    auto c = Crossings({shtEllipse, "0", "0", "0", "0", "0", kEllipse}, 0.5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].Position, std::sqrt(1 - 0.0625), 1e-3);
    EXPECT_NEAR(c[1].Position, -std::sqrt(1 - 0.0625), 1e-3);
    EXPECT_LT(c[0].Angle, 0);
    EXPECT_GT(c[1].Angle, 0);
    EXPECT_NEAR(c[0].Angle, -c[1].Angle, 1e-6);
    // Through the hole of a ring: outer top, inner top, inner bottom, outer bottom.
    c = Crossings({shtRing, "0", "0", "0", "0", "0", "0=2,1=2,2=0,3=0,13=1,14=1"}, 0.3);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_NEAR(c[0].Position, std::sqrt(4 - 0.09), 1e-3);
    EXPECT_NEAR(c[1].Position, std::sqrt(1 - 0.09), 1e-3);
    EXPECT_NEAR(c[2].Position, -std::sqrt(1 - 0.09), 1e-3);
    EXPECT_NEAR(c[3].Position, -std::sqrt(4 - 0.09), 1e-3);
    // The ellipse family takes no shifts (the arc takes them by match, on its
    // box, which only places its flip centre).
    for (TCShapeType type : {shtEllipse, shtRing, shtSectorEllipse, shtArc}) {
        const ShapeSpec desc{type, "0", "0", "0", "0", "0", Band("")};
        const auto plain = Crossings(desc, 0.5);
        const auto shifted = Crossings(desc, 0.5, 1, {3, 3, 1, 1});
        ASSERT_EQ(shifted.size(), plain.size()) << int(type);
        ASSERT_FALSE(plain.empty()) << int(type);
        EXPECT_DOUBLE_EQ(shifted[0].Position, plain[0].Position) << int(type);
    }
}

// Unrotated shapes: crossings equal the shape library's vertical intervals
// within the chord error of the sampled ellipse. The walk samples evenly in
// x, so its chords cut deepest in the last step before an end of the
// ellipse; the lines keep out of that step (0.16 for the semi-axis 4, 0.12
// for 3).
TEST_F(EllipticOutline, CrossingsMatchVerticalIntervals)
{
    const std::vector<double> xs{-3.5, -2.7, -1.9, -1.1, -0.3, 0.45, 1.3, 2.1, 2.6, 3.6};
    ExpectCrossingsMatchBounds({shtEllipse, "0", "0", "0", "0", "0", "0=4,1=2,2=0,3=0"}, xs, 1e-2, "ellipse");
    ExpectCrossingsMatchBounds({shtEllipse, "0", "0", "0", "0", "0", "0=4,1=2,2=1.5,3=-2"},
                               {-2.1, -0.7, 0.2, 1.9, 3.3, 5.1}, 1e-2, "ellipse off the origin");
    ExpectCrossingsMatchBounds({shtRing, "0", "0", "0", "0", "0", Band("")}, xs, 1e-2, "ring");
    ExpectCrossingsMatchBounds({shtSectorEllipse, "0", "0", "0", "0", "0", "0=4,1=2,2=0,3=0,4=0,5=90"},
                               {-3.6, -2.9, -1.7, -0.9, -0.2}, 1e-2, "sector quarter");
    // The shape library bounds a sector by rays at the angles (polar), the
    // outline by the ellipse points of the angles (parametric): the two agree
    // on a circle.
    ExpectCrossingsMatchBounds({shtSectorEllipse, "0", "0", "0", "0", "0", "0=3,1=3,2=0,3=0,4=30,5=60"},
                               {-2.5, -1.7, -0.9, -0.2}, 1e-2, "sector from 30 to 90");
    ExpectCrossingsMatchBounds({shtArc, "-4", "0", "8", "2", "0", Band("4=0,5=180")}, xs, 1e-2, "arc upper half");
    ExpectCrossingsMatchBounds({shtArc, "-4", "0", "4", "2", "0", Band("4=0,5=90")}, {-3.6, -3.1, -2.5, -1.5, -0.5},
                               1e-2, "arc quarter");
}

// Rotated and flipped shapes against the point test of the shape library.
// The flips are about the centre of the ellipse (for the arc also the
// centre of its box); the rotation turns about a point off the centre. Near
// the ends of the major axis the chords of the walk (even steps of 0.16 in
// x) lie up to about 0.12 inside the ellipse of semi-axes 4 and 2: points
// that close to a crossing are not compared.
TEST_F(EllipticOutline, PlacedCrossingsMatchPointTest)
{
    const struct {
        const char* name;
        ShapeSpec desc;
    } cases[] = {
        {"ellipse", {shtEllipse, "0", "0", "0", "0", "0", "0=4,1=2,2=0,3=0"}},
        {"ring", {shtRing, "0", "0", "0", "0", "0", Band("")}},
        {"sector", {shtSectorEllipse, "0", "0", "0", "0", "0", "0=4,1=2,2=0,3=0,4=0,5=90"}},
        {"arc", {shtArc, "-4", "-2", "8", "4", "0", Band("4=0,5=180")}},
    };
    for (const auto& c : cases) {
        for (const char* rotation : {"0", "30", "90", "-135"}) {
            for (int flips = 0; flips < 4; ++flips) {
                ShapeSpec desc = c.desc;
                desc.Rotation = rotation;
                desc.CenterX = 0.5;
                desc.CenterY = -0.25;
                desc.FlipH = (flips & 1) != 0;
                desc.FlipV = (flips & 2) != 0;
                const std::string what =
                    std::string(c.name) + " rotation " + rotation + " flips " + std::to_string(flips);
                int inside = 0;
                for (double x : {-3.3, -2.1, -0.9, 0.35, 1.45, 2.6, 3.7})
                    inside += ExpectCrossingsMatchPointTest(desc, x, -6, 6, 0.13, what, 300);
                EXPECT_GT(inside, 0) << what;
            }
        }
    }
}

// A semi-axis of 0 (or a negative one) gives no outline and no crossing;
// nothing that is not finite leaves the outline.
TEST_F(EllipticOutline, DegenerateRadii)
{
    for (const char* params : {"0=0,1=1", "0=-2,1=1", "1=1", "0=1e308,1=1", "0=2,1=0"}) {
        for (TCShapeType type : {shtEllipse, shtRing, shtSectorEllipse, shtArc}) {
            TSShape shape = Make({type, "0", "0", "0", "0", "0", params});
            OwnedCrossings list;
            const bool crossed = ShapeNormalAngle(0, 0, 0, 0, &shape, 0.5, &list.List, Parser, 1, true);
            EXPECT_EQ(crossed, std::string(params) == "0=2,1=0") << params << " " << int(type);
            for (const TSShapeCrossing* r : list.List) EXPECT_TRUE(std::isfinite(r->Position));
            CleanUpShapeStructure(&shape);
        }
    }
    RecordedMessages messages;
    const ShapeSpec specs[] = {
        {shtRing, "0", "0", "0", "0", "0", "0=2,1=2,13=3,14=3"},
        {shtArc, "0", "0", "0", "0", "0", "0=2,1=2,13=5,14=-5,4=30,5=200"},
        {shtArc, "0", "0", "0", "0", "0", "0=2,1=2,13=2,14=2,4=30,5=100"},
        {shtSectorEllipse, "0", "0", "0", "0", "0", "0=2,1=1,4=1e300,5=-1e300"},
        {shtEllipse, "0", "0", "0", "0", "0", "0=1/0,1=sqrt(-1)"},
    };
    for (const ShapeSpec& s : specs) ExpectFiniteCrossings(*this, s, std::to_string(int(s.Type)) + " " + s.Params);
    EXPECT_FALSE(messages.Texts.empty());  // the texts that do not evaluate
}

// The ring rebuilds on every call and keeps no outline; the ellipse keeps
// its outline for further lines.
TEST_F(EllipticOutline, KeptAndEmptiedOutlines)
{
    TSShape ellipse = Make({shtEllipse, "0", "0", "0", "0", "0", kEllipse});
    TSShape ring = Make({shtRing, "0", "0", "0", "0", "0", Band("")});
    for (TSShape* s : {&ellipse, &ring}) {
        OwnedCrossings first, second;
        EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, s, 0.5, &first.List, Parser, 1, true));
        EXPECT_EQ(s->Outline.empty(), s == &ring);
        EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, s, 1.0, &second.List, Parser, 1, false));
        EXPECT_EQ(second.List.size(), s == &ring ? 4u : 2u);
        EXPECT_TRUE(Is3DShapeUpdated(0, 0, 0, 0, s, Parser));
        CleanUpShapeStructure(s);
    }
}

}  // namespace
