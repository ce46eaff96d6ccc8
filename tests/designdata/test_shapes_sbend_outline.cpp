// S-bend outlines: sampled points and point counts of the sine, cosine,
// double-arc and elliptic S-bends, refused point counts, and crossings of
// unrotated bends against the shape library's vertical intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "designdata/radOR3D_SBendOutlines.h"
#include "designdata/radOR3D_Shapes.h"
#include "tests/designdata/ShapeCaseTable.h"

using namespace shapetest;

namespace {

class SBendOutline : public ::testing::Test, public ShapeCaseFixture {
protected:
    // Builds the outline of the shape through a crossing call.
    TA2DPointRecord Outline(const ShapeSpec& desc)
    {
        TSShape shape = MakeShape(desc);
        TShapeCrossingList list;
        ShapeNormalAngle(0, 0, 0, 0, &shape, -1e9, &list, Parser, 1, true);
        DeallocShapeBounds(&list);
        TA2DPointRecord outline = shape.Outline;
        CleanUpShapeStructure(&shape);
        return outline;
    }
};

double SineS(double x) { return 2 * x / 8 - 2 / (2 * M_PI) * std::sin(2 * M_PI * x / 8); }

TEST_F(SBendOutline, SineSamplesAndCount)
{
    const TA2DPointRecord o = Outline({shtSBend_Sin, "0", "0", "8", "3", "0", "16=1,17=1,53=4"});
    ASSERT_EQ(o.size(), 13u);
    const double upperX[] = {0, 2, 4, 4, 6, 8};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(o[i].x, upperX[i], 1e-12) << i;
        EXPECT_NEAR(o[i].y, SineS(upperX[i]) + 1, 1e-12) << i;
    }
    const double lowerX[] = {8, 6, 4, 4, 2, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(o[6 + i].x, lowerX[i], 1e-12) << i;
        EXPECT_NEAR(o[6 + i].y, SineS(lowerX[i]), 1e-12) << i;
    }
    EXPECT_EQ(o.back().x, o.front().x);
    EXPECT_EQ(o.back().y, o.front().y);
}

TEST_F(SBendOutline, SineMirroredRunsFromUpperLeft)
{
    const TA2DPointRecord o = Outline({shtSBend_Sin, "0", "0", "8", "3", "0", "16=1,17=1,53=4,36=1"});
    ASSERT_EQ(o.size(), 13u);
    EXPECT_NEAR(o.front().y, 3, 1e-12);  // upper edge at the left end: the top of the box
    EXPECT_NEAR(o[5].y, 1, 1e-12);       // and at the right end: one width above the bottom
}

TEST_F(SBendOutline, CosineEdgesFollowTheCosine)
{
    const double L = 20, H = 5, w = 1;
    const TA2DPointRecord o = Outline({shtSBend, "0", "0", "20", "5", "0", "16=1,17=1,37=1,53=10"});
    ASSERT_GE(o.size(), 23u);
    for (const TS2DPointRecord& p : o) {
        const double lower = (H - w) / 2 * (1 - std::cos(M_PI * p.x / L));
        const bool onLower = std::fabs(p.y - lower) < 1e-12;
        const bool onUpper = std::fabs(p.y - (lower + w)) < 1e-12;
        EXPECT_TRUE(onLower || onUpper) << p.x << ", " << p.y;
    }
    EXPECT_NEAR(o.front().y, 1, 1e-12);
    EXPECT_NEAR(o[o.size() / 2].y, 4, 1e-12);  // lower edge at the right end: H - w
}

TEST_F(SBendOutline, ZeroWidthOrHeightGivesTheStraightTaper)
{
    for (TCShapeType type : {shtSBend_Sin, shtSBend, shtSBend_DArc, shtSBend_Elliptic}) {
        const TA2DPointRecord o = Outline({type, "0", "0", "0", "10", "0", "16=2,17=4,37=1"});
        ASSERT_EQ(o.size(), 5u) << int(type);
        EXPECT_EQ(o[0].y, 4);
        EXPECT_EQ(o[1].y, 6);
        EXPECT_EQ(o[2].y, 7);
        EXPECT_EQ(o[3].y, 3);
        const TA2DPointRecord flat = Outline({type, "0", "0", "100", "0", "0", "16=2,17=4,37=1"});
        ASSERT_EQ(flat.size(), 5u) << int(type);
        EXPECT_EQ(flat[2].x, 100);
    }
}

TEST_F(SBendOutline, DoubleArcCountsAndCoincidentMiddle)
{
    const TA2DPointRecord o = Outline({shtSBend_DArc, "0", "0", "100", "10", "0", "16=2,17=2"});
    EXPECT_GE(o.size(), 203u);
    EXPECT_LE(o.size(), 207u);
    EXPECT_NEAR(o.front().x, 0, 1e-9);
    EXPECT_NEAR(o.front().y, 2, 1e-9);
    // Without a jog the two points that the upper edge emits at the middle
    // coincide, and both lie on the normal of the centre line through (50, 5).
    bool found = false;
    for (std::size_t i = 0; i + 1 < o.size(); ++i) {
        if (std::fabs(o[i].x - o[i + 1].x) < 1e-12 && std::fabs(o[i].y - o[i + 1].y) < 1e-12 && o[i].y > 5) {
            found = true;
            EXPECT_NEAR(std::hypot(o[i].x - 50, o[i].y - 5), 1, 1e-9);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SBendOutline, EllipticWithRatioOneLiesOnTheDoubleArc)
{
    const TA2DPointRecord darc = Outline({shtSBend_DArc, "0", "0", "100", "10", "0", "16=2,17=2"});
    const TA2DPointRecord ell = Outline({shtSBend_Elliptic, "0", "0", "100", "10", "0", "16=2,17=2,69=1"});
    EXPECT_GE(ell.size(), 203u);
    EXPECT_LE(ell.size(), 206u);
    EXPECT_NEAR(ell.front().y, 0, 1e-9);  // the elliptic S-bend starts on its lower edge
    for (const TS2DPointRecord& p : ell) {
        double nearest = 1e9;
        for (const TS2DPointRecord& q : darc) nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
        EXPECT_LT(nearest, 1e-6) << p.x << ", " << p.y;
    }
}

TEST_F(SBendOutline, TurnedBendStaysWithinItsBox)
{
    for (TCShapeType type : {shtSBend_Sin, shtSBend, shtSBend_DArc, shtSBend_Elliptic}) {
        const TA2DPointRecord o = Outline({type, "3", "4", "10", "100", "0", "16=2,17=2,37=1,8=1"});
        ASSERT_GT(o.size(), 5u);
        for (const TS2DPointRecord& p : o) {
            EXPECT_GE(p.x, 3 - 1e-9);
            EXPECT_LE(p.x, 13 + 1e-9);
            EXPECT_GE(p.y, 4 - 1e-9);
            EXPECT_LE(p.y, 104 + 1e-9);
        }
    }
}

TEST_F(SBendOutline, PointCountsOutsideTheRangeAreRefused)
{
    for (const char* points : {"53=0", "53=-3", "53=1e12", "53=abc", "53=0.5"}) {
        for (TCShapeType type : {shtSBend_Sin, shtSBend}) {
            RecordedMessages messages;
            TSShape shape = MakeShape({type, "0", "0", "100", "10", "0", std::string("16=2,17=2,37=1,") + points});
            TShapeCrossingList list;
            EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &shape, 50, &list, Parser, 1, true)) << points;
            EXPECT_TRUE(shape.Outline.empty());
            EXPECT_EQ(shape.Evaluated, nullptr);
            EXPECT_EQ(messages.Texts.size(), 1u) << points;
            DeallocShapeBounds(&list);
        }
    }
    const TA2DPointRecord one = Outline({shtSBend, "0", "0", "100", "10", "0", "16=2,17=2,37=1,53=1.9"});
    EXPECT_EQ(one.size(), 2u * 1 + 3);  // 1.9 is truncated to 1
}

// Crossings of unrotated bends with vertical lines against the vertical
// intervals of the shape library, away from the middle where the jog sits.
TEST_F(SBendOutline, CrossingsAgreeWithVerticalIntervals)
{
    const struct {
        TCShapeType type;
        const char* params;
        double tolerance;
    } cases[] = {
        {shtSBend, "16=2,17=2,37=1", 3e-3}, {shtSBend, "16=2,17=2,37=1,36=1,68=0.4", 3e-3},
        {shtSBend_Sin, "16=2,17=2", 3e-3},  {shtSBend_Sin, "16=2,17=2,36=1,68=-0.3", 3e-3},
        {shtSBend, "16=1,17=3,37=1", 5e-2},  // tapered: the samples carry the width one step ahead
        {shtSBend_DArc, "16=2,17=2", 1e-9}, {shtSBend_DArc, "16=2,17=2,36=1,68=0.2", 1e-9},
    };
    for (const auto& c : cases) {
        TSShape shape = MakeShape({c.type, "0", "0", "100", "10", "0", c.params});
        for (int i = 1; i < 40; ++i) {
            const double x = 2.5 * i + 0.3;
            if (std::fabs(x - 50) < 3) continue;
            OwnedBounds bounds;
            CleanUpShapeStructure(&shape);
            ASSERT_TRUE(ShapeBoundsVertical(&shape, x, &bounds.List, Parser));
            CleanUpShapeStructure(&shape);
            TShapeCrossingList crossings;
            ASSERT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, x, &crossings, Parser, 1, true));
            ASSERT_EQ(crossings.size(), 2u) << c.params << " at " << x;
            EXPECT_NEAR(crossings[0]->Position, bounds.List[0]->Max, c.tolerance) << c.params << " at " << x;
            EXPECT_NEAR(crossings[1]->Position, bounds.List[0]->Min, c.tolerance) << c.params << " at " << x;
            DeallocShapeBounds(&crossings);
        }
        CleanUpShapeStructure(&shape);
    }
}

// Even-odd test of a point against a closed polygon.
bool InsidePolygon(const TA2DPointRecord& o, double x, double y)
{
    bool inside = false;
    for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
        if ((o[i].y > y) != (o[j].y > y) && x < (o[j].x - o[i].x) * (y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
            inside = !inside;
    }
    return inside;
}

// The point tests of the shape library and the outlines of the outline unit
// describe the same guide: away from the outline (farther than the sampling
// error), a point is inside the one exactly when it is inside the other. This
// also covers negative jogs, where the arc bends choose their edge scans by
// the point's height.
TEST_F(SBendOutline, PointTestsAgreeWithTheOutlinePolygon)
{
    const struct {
        TCShapeType type;
        const char* params;
        const char* rotation;
        double margin;
    } cases[] = {
        {shtSBend_DArc, "16=2,17=2,68=0.3", "0", 1e-6},
        {shtSBend_DArc, "16=2,17=2,68=-0.3", "0", 1e-6},
        {shtSBend_DArc, "16=1,17=3,36=1,68=-0.4", "30", 1e-6},
        {shtSBend_Elliptic, "16=2,17=2,69=1.5,68=-0.3", "0", 1e-6},
        {shtSBend_Elliptic, "16=2,17=2,69=0.7,36=1,68=0.3", "0", 1e-6},
        {shtSBend, "16=2,17=2,37=1,68=0.3", "0", 3e-3},
        {shtSBend_Sin, "16=2,17=2,36=1,68=-0.3", "90", 3e-3},
        {shtSBend_DArc, "16=2,17=2,8=1", "0", 1e-6},
        {shtSBend, "16=2,17=2,37=1,8=1", "0", 3e-3},
    };
    for (const auto& c : cases) {
        const ShapeSpec desc{c.type, "0", "0", "100", "10", c.rotation, c.params, 50, 5};
        const TA2DPointRecord outline = Outline(desc);
        ASSERT_GT(outline.size(), 5u);
        TSShape shape = MakeShape(desc);
        TSShapeOverallSize box;
        ShapeOverallSize(&shape, box, Parser);
        int compared = 0, inside = 0;
        for (int i = 0; i <= 80; ++i) {
            for (int j = 0; j <= 80; ++j) {
                const double x = box.XMin + 0.013 + (box.XMax - box.XMin - 0.026) * i / 80;
                const double y = box.YMin + 0.011 + (box.YMax - box.YMin - 0.022) * j / 80;
                bool nearEdge = false;
                for (std::size_t k = 0; k + 1 < outline.size() && !nearEdge; ++k) {
                    const TS2DPointRecord& a = outline[k];
                    const TS2DPointRecord& b = outline[k + 1];
                    const double dx = b.x - a.x, dy = b.y - a.y;
                    const double len2 = dx * dx + dy * dy;
                    const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
                    nearEdge = std::hypot(a.x + t * dx - x, a.y + t * dy - y) < c.margin + 1e-3;
                }
                if (nearEdge) continue;
                ++compared;
                const bool expected = InsidePolygon(outline, x, y);
                inside += expected;
                EXPECT_EQ(PointInShape(&shape, x, y, Parser), expected)
                    << int(c.type) << " " << c.params << " at (" << x << ", " << y << ")";
            }
        }
        EXPECT_GT(inside, 100) << c.params;
        EXPECT_GT(compared, 3000) << c.params;
        CleanUpShapeStructure(&shape);
    }
}

TEST(SBendConstruction, OffsetsAndNormalPoints)
{
    EXPECT_NEAR(SineSBendOffset(8, 100, 25, false), 2 - 8 / (2 * M_PI), 1e-12);
    EXPECT_NEAR(SineSBendOffset(8, 100, 25, true), 8 - (2 - 8 / (2 * M_PI)), 1e-12);
    EXPECT_EQ(SineSBendOffset(8, 0, 25, false), 0);
    EXPECT_EQ(CosineSBendOffset(1, 0, 8, 100, 50), 4);
    EXPECT_EQ(CosineSBendOffset(1, 0, 8, 0, 50), 0);
    // On a circle of radius 10 (k = 1) at s = 6: rise 2, slope 6/8; the
    // normal point below lies at (6 + 0.6, 2 - 0.8) for r = 1.
    const TSPoint2D below = EllipseNormalPoint(true, 1, 1, 10, 6, 2);
    EXPECT_NEAR(below.x, 6.6, 1e-12);
    EXPECT_NEAR(below.y, 1.2, 1e-12);
    const TSPoint2D above = EllipseNormalPoint(false, 1, 1, 10, 6, 2);
    EXPECT_NEAR(above.x, 5.4, 1e-12);
    EXPECT_NEAR(above.y, 2.8, 1e-12);
    const TSPoint2D negative = EllipseNormalPoint(false, -1, 1, 10, 6, 2);  // |r| and the other side
    EXPECT_NEAR(negative.x, 6.6, 1e-12);
    const TSPoint2D flat = EllipseNormalPoint(true, 1, 1, 10, 0, 0);
    EXPECT_EQ(flat.x, 0);
    EXPECT_EQ(flat.y, -1);
    const TSPoint2D beyond = EllipseNormalPoint(true, 1, 1, 10, 20, 0);  // no arc there: finite
    EXPECT_TRUE(std::isfinite(beyond.x) && std::isfinite(beyond.y));
}

}  // namespace
