// Ellipse sector, ring and arc: angular conditions, bands between the
// ellipses, the vertical-bounds cases and degenerate parameters.
#include <gtest/gtest.h>

#include "designdata/radORShapeFamilies.h"
#include "tests/designdata/ShapeCaseTable.h"

using namespace shapetest;

namespace {

// Checks elliptical sectors, rings and arcs through point tests, vertical bounds and the question
// whether those bounds are exact. Small builders turn parameter texts into shape specs; a table
// pairs each spec with an operation, its coordinates and the expected numbers, and one
// parameterised test hands the rows to Check. Separate tests then compare point tests with
// vertical bounds over a grid and feed in degenerate parameters. Angles run clockwise from the
// left end of the ellipse: 0 to 90 is the upper left, 180 to 270 the lower right.
ShapeSpec Sector(const std::string& params, const std::string& rotation = "0")
{
    return {shtSectorEllipse, "0", "0", "4", "2", rotation, params};
}
// Keys 0 and 1 are the outer semi-axes, 13 and 14 the thickness in x and y, so the inner ellipse
// has semi-axes 4 - 1 = 3 and 2 - 1 = 1. It must stand above kRing and kCases, because
// namespace-scope objects of one file are initialised from top to bottom.
const std::string kRingParams = "0=4,1=2,2=0,3=0,13=1,14=1";
// The box is 0 by 0, yet points such as (3.5, 0) are expected inside: the extent comes from the
// parameters, not from the box.
const ShapeSpec kRing{shtRing, "0", "0", "0", "0", "0", kRingParams};
ShapeSpec Arc(const std::string& angles) { return {shtArc, "0", "0", "0", "0", "0", kRingParams + "," + angles}; }

const double kTo35 = 0.9682458365518543;  // 2 sqrt(1 - 3.5^2 / 16)

// Limits come in pairs, from bottom to top, and follow from the ellipse equation. At x = 1 the
// outer ellipse of the arc gives 2 sqrt(1 - 1/16) = 1.936 and the inner sqrt(1 - 1/9) = 0.943; at
// x = 3.5 the inner one, ending at 3, is missed, so an upper arc's band starts at the centre line.
// The top wedge at x = 0.5 runs from its 45 degree ray, y = 0.5, to sqrt(1 - 0.25/4) = 0.968. A
// point on the inner ellipse is outside the ring but inside the arc.
const ShapeCase kCases[] = {
    {"SectorUpperHalfAbove", Sector("0=2,1=1,4=0,5=180"), ShapeOp::PointIn, 0, 0.5, {1}},
    {"SectorUpperHalfBelow", Sector("0=2,1=1,4=0,5=180"), ShapeOp::PointIn, 0, -0.5, {0}},
    {"SectorUpperHalfVertical", Sector("0=2,1=1,4=0,5=180"), ShapeOp::BoundsVertical, 1, 0, {0, 0.8660254037844386}},
    {"SectorQuarterUpperLeftIn", Sector("0=2,1=1,4=0,5=90"), ShapeOp::PointIn, -1, 0.5, {1}},
    {"SectorQuarterUpperLeftOut", Sector("0=2,1=1,4=0,5=90"), ShapeOp::PointIn, 1, 0.5, {0}},
    {"SectorWithoutExtentIsHalf", Sector("0=2,1=1"), ShapeOp::PointIn, 0, -0.5, {0}},
    {"SectorWithoutExtentIsHalfAbove", Sector("0=2,1=1"), ShapeOp::PointIn, 1, 0.5, {1}},
    {"SectorQuarterUpperRight", Sector("0=2,1=1,4=90,5=90"), ShapeOp::PointIn, 1, 0.5, {1}},
    {"SectorQuarterUpperRightNotLeft", Sector("0=2,1=1,4=90,5=90"), ShapeOp::PointIn, -1, 0.5, {0}},
    {"SectorRightHalf", Sector("0=2,1=1,4=90,5=180"), ShapeOp::PointIn, 1, -0.5, {1}},
    {"SectorLowerRightQuarter", Sector("0=2,1=1,4=180,5=90"), ShapeOp::PointIn, 1, -0.5, {1}},
    {"SectorLowerLeftQuarter", Sector("0=2,1=1,4=270,5=90"), ShapeOp::PointIn, -1, -0.5, {1}},
    // A top wedge between the rays at 135 and 45 degrees holds only what lies
    // between them.
    {"SectorTopWedgeIn", Sector("0=2,1=1,4=45,5=90"), ShapeOp::PointIn, 0, 0.9, {1}},
    {"SectorTopWedgeOutLeft", Sector("0=2,1=1,4=45,5=90"), ShapeOp::PointIn, -1, 0.3, {0}},
    {"SectorTopWedgeOutBelow", Sector("0=2,1=1,4=45,5=90"), ShapeOp::PointIn, -1.5, -0.2, {0}},
    {"SectorTopWedgeBounds", Sector("0=2,1=1,4=45,5=90"), ShapeOp::BoundsVertical, 0.5, 0, {0.5, 0.9682458365518543}},
    {"SectorRotatedHalfTurn", Sector("0=2,1=1,4=0,5=180", "180"), ShapeOp::PointIn, 0, -0.5, {1}},
    {"SectorCentreBelongs", Sector("0=2,1=1,4=45,5=90"), ShapeOp::PointIn, 0, 0, {1}},
    {"SectorWideSweepLowerRight", Sector("0=2,1=1,4=0,5=270"), ShapeOp::PointIn, 0.5, -0.5, {1}},
    {"SectorWideSweepNotLowerLeft", Sector("0=2,1=1,4=0,5=270"), ShapeOp::PointIn, -0.5, -0.5, {0}},
    {"SectorTopWedgeBeyondTheRayNothing", Sector("0=2,1=1,4=45,5=90"), ShapeOp::BoundsVertical, -1.5, 0, {}},
    {"RingOutsideInner", kRing, ShapeOp::PointIn, 3.5, 0, {1}},
    {"RingInsideInner", kRing, ShapeOp::PointIn, 2, 0, {0}},
    {"RingOnInnerEllipse", kRing, ShapeOp::PointIn, 3, 0, {0}},
    {"RingOnOuterEllipse", kRing, ShapeOp::PointIn, 4, 0, {1}},
    {"RingVerticalTwoBands", kRing, ShapeOp::BoundsVertical, 0, 0, {-2, -1, 1, 2}},
    {"RingVerticalOneBand", kRing, ShapeOp::BoundsVertical, 3.5, 0, {-kTo35, kTo35}},
    {"RingVerticalMissed", kRing, ShapeOp::BoundsVertical, 4.5, 0, {}},
    {"RingWithoutThicknessHoldsNothing", {shtRing, "0", "0", "0", "0", "0", "0=4,1=2"}, ShapeOp::PointIn, 3.5, 0, {0}},
    {"RingWithoutThicknessEmptyBands",
     {shtRing, "0", "0", "0", "0", "0", "0=4,1=2"},
     ShapeOp::BoundsVertical,
     0,
     0,
     {-2, -2, 2, 2}},
    {"ArcUpperHalfVerticalCentre", Arc("4=0,5=180"), ShapeOp::BoundsVertical, 0, 0, {1, 2}},
    {"ArcUpperHalfVerticalLeft", Arc("4=0,5=180"), ShapeOp::BoundsVertical, -3.5, 0, {0, kTo35}},
    {"ArcUpperHalfVerticalRight", Arc("4=0,5=180"), ShapeOp::BoundsVertical, 3.5, 0, {0, kTo35}},
    {"ArcOnInnerEllipseInside", Arc("4=0,5=180"), ShapeOp::PointIn, 3, 0, {1}},
    {"ArcUpperHalfBelowOut", Arc("4=0,5=180"), ShapeOp::PointIn, 0, -1.5, {0}},
    {"ArcUpperLeftQuarterVertical",
     Arc("4=0,5=90"),
     ShapeOp::BoundsVertical,
     -1,
     0,
     {0.9428090415820634, 1.9364916731037085}},
    {"ArcUpperLeftQuarterMissedRight", Arc("4=0,5=90"), ShapeOp::BoundsVertical, 1, 0, {}},
    {"ArcUpperRightFromTop", Arc("4=90,5=90"), ShapeOp::BoundsVertical, 3.5, 0, {0, kTo35}},
    // An arc starting at 180 degrees keeps its place below the centre line.
    {"ArcLowerRightQuarterOuterPart", Arc("4=180,5=90"), ShapeOp::BoundsVertical, 3.5, 0, {-kTo35, 0}},
    {"ArcLowerRightQuarterBand",
     Arc("4=180,5=90"),
     ShapeOp::BoundsVertical,
     1,
     0,
     {-1.9364916731037085, -0.9428090415820634}},
    {"ArcLowerRightQuarterMissedLeft", Arc("4=180,5=90"), ShapeOp::BoundsVertical, -1, 0, {}},
    {"ArcLowerRightQuarterPoint", Arc("4=180,5=90"), ShapeOp::PointIn, 1, -1.5, {1}},
    {"ArcLowerRightQuarterNotAbove", Arc("4=180,5=90"), ShapeOp::PointIn, 1, 1.5, {0}},
    {"ArcLowerLeftQuarterBand",
     Arc("4=270,5=90"),
     ShapeOp::BoundsVertical,
     -1,
     0,
     {-1.9364916731037085, -0.9428090415820634}},
    {"ArcLowerLeftQuarterPoint", Arc("4=270,5=90"), ShapeOp::PointIn, -1, -1.5, {1}},
    // A narrow arc of the upper right holds only its own angles.
    {"ArcNarrowUpperRightIn", Arc("4=120,5=30"), ShapeOp::PointIn, 1.5, 1.5, {1}},
    {"ArcNarrowUpperRightOut", Arc("4=120,5=30"), ShapeOp::PointIn, -1.5, 1.5, {0}},
    {"SectorUpdated", Sector("0=2,1=1"), ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"RingUpdated", kRing, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"ArcUpdated", Arc("4=0,5=90"), ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"SectorExactTopWedge", Sector("0=2,1=1,4=45,5=90"), ShapeOp::CanUseVertical, 0, 0, {1}},
    {"SectorInexactQuarterUpperLeft", Sector("0=2,1=1,4=0,5=90"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"SectorInexactQuarterUpperRight", Sector("0=2,1=1,4=90,5=90"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"SectorInexactHalf", Sector("0=2,1=1"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"SectorInexactRotated", Sector("0=2,1=1,4=45,5=90", "10"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"RingNeverExact", kRing, ShapeOp::CanUseVertical, 0, 0, {0}},
    {"ArcNeverExact", Arc("4=0,5=180"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"ArcOverallSizeQuarter",
     {shtArc, "1", "2", "9", "9", "0", "0=3,1=2,4=0,5=90"},
     ShapeOp::OverallSize,
     0,
     0,
     {1, 4, 2, 4}},
};

class SectorRingArcCases : public ShapeCaseTest {};
TEST_P(SectorRingArcCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, SectorRingArcCases, ::testing::ValuesIn(kCases), CaseName);

TEST(SectorAnglePredicate, StartOrFinishBeyondAQuarter)
{
    ShapeCaseFixture f;
    // A missing key 5 answers like a sweep of 180, in line with the half ellipse the table expects
    // without angles; a start and sweep of exactly 90 still answer false. The first entry spells
    // out std::pair because the list's element type is deduced from it, and the braced entries
    // convert to it.
    for (auto [params, expected] : {std::pair{"0=2,1=1,4=90,5=90", false},
                                    {"0=2,1=1,4=90,5=180", true},
                                    {"0=2,1=1,4=90", true},
                                    {"0=2,1=1,4=30,5=60", false}}) {
        TSShape shape = MakeShape(Sector(params));
        EXPECT_EQ(HasSectorEllipseAngle(&shape, f.Parser), expected) << params;
        CleanUpShapeStructure(&shape);
    }
}

TEST(SectorCrossCheck, PointTestAgreesWithVerticalBoundsWhereExact)
{
    // These sectors start before 90 degrees and end after it (45 to 135, 30 to 120, 10 to 95, 89
    // to 91), so the top of the ellipse lies inside. The table expects sectors that begin or end
    // at 90 to be inexact, and such a one would stop at the assertion below.
    const ShapeSpec specs[] = {
        Sector("0=3,1=2,2=0.5,3=-0.25,4=45,5=90"),
        Sector("0=3,1=2,2=0,3=0,4=30,5=90"),
        Sector("0=2.5,1=3,2=-0.5,3=0.5,4=10,5=85"),
        Sector("0=3,1=1.5,2=0,3=0,4=89,5=2"),
    };
    for (const ShapeSpec& desc : specs) {
        ShapeCaseFixture f;
        TSShape shape = MakeShape(desc);
        ASSERT_TRUE(CanUseVerticalBounds(&shape, f.Parser)) << desc.Params;
        const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, {-4, 4, -4, 4, 61, 61});
        EXPECT_EQ(r.Mismatches, 0) << desc.Params << ": " << r.FirstMismatch;
        // Guards against a comparison that agrees because nothing was hit. The wedge from 89 to 91
        // degrees is about 0.05 wide at its top (2 * 1.5 * tan 1 degree), so few grid points fall
        // into it.
        EXPECT_GT(r.Inside, 3) << desc.Params;
        CleanUpShapeStructure(&shape);
    }
}

TEST(SectorRingArcDegenerate, RefusedCleanlyWithoutNaN)
{
    // The extremes include zero axes, a start angle that overflows (1e308 * 10 is infinite) beside
    // a nan, an inner ellipse shrunk to nothing (1 - 1 = 0) or turned negative (1 - 5 = -4), and
    // letters where numbers belong.
    const ShapeSpec specs[] = {
        Sector("0=0,1=0,4=0,5=90"),
        Sector("0=2,1=1,4=1e308*10,5=nan"),
        {shtRing, "0", "0", "0", "0", "0", "0=0,1=0,13=0,14=0"},
        {shtRing, "0", "0", "0", "0", "0", "0=1,1=1,13=1,14=1"},
        {shtRing, "0", "0", "0", "0", "0", "0=1,1=1,13=5,14=5"},
        Arc("4=180,5=90,0=0,1=0"),
        {shtArc, "x", "y", "z", "w", "r", "0=a,1=b,4=c,5=d"},
    };
    for (const ShapeSpec& desc : specs) {
        ShapeCaseFixture f;
        TSShape shape = MakeShape(desc);
        ExpectAllOperationsFinite(f, shape, desc.Params);
        CleanUpShapeStructure(&shape);
    }
}

}  // namespace
