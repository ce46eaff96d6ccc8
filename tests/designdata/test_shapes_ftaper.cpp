// Function taper: point test, vertical bounds, the running coordinate, and
// the shape-angle predicate HasFtaperAngle.
#include "designdata/radORShapeFamilies.h"
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Box 10 x 2 (axis y = 1); straight part 2 long and 1 wide, tapered part 8
// long with the half-width given by the function.
ShapeSpec FTaper(const std::string& extra = "", const std::string& func = "0.5", const std::string& width = "10")
{
    // The function is quoted inside the parameter text so that spaces or commas in it do not split
    // the item. Whatever is passed as extra follows the closing quote and must therefore begin
    // with a comma. Width changes the box only; the taper stays 2 + 8 = 10 long.
    return {shtFTaper, "0", "0", width, "2", "0", "57=2,59=8,58=1,\"49=" + func + "\"" + extra};
}

const ShapeSpec kTaper = FTaper();
// The function's y counts from the start of the tapered part. At x = 10 it is 8, the half-width is
// 0.5 + 0.32 = 0.82, and the bounds around the axis y = 1 are 0.18 and 1.82.
const ShapeSpec kWidening = FTaper("", "0.5+0.04*y");

// The straight part is 1 wide around y = 1, so 1.4 is inside and 1.6 outside, while a point right
// on the edge at 1.5 counts as inside. Flag 60 swaps the ends and puts the straight part at x = 8
// .. 10. When that flag cannot be read, no record is attached and even a point on the axis is
// outside.
const ShapeCase kFTaperCases[] = {
    {"straight part inside", kTaper, ShapeOp::PointIn, 1, 1.4, {1}},
    {"straight part outside", kTaper, ShapeOp::PointIn, 1, 1.6, {0}},
    {"tapered part edge", kTaper, ShapeOp::PointIn, 6, 1.5, {1}},
    {"beyond the end", kTaper, ShapeOp::PointIn, 11, 1, {0}},
    {"vertical bounds of the tapered part", kTaper, ShapeOp::BoundsVertical, 6, 0, {0.5, 1.5}},
    {"vertical bounds of the straight part", kTaper, ShapeOp::BoundsVertical, 1, 0, {0.5, 1.5}},
    {"vertical bounds beyond the end", kTaper, ShapeOp::BoundsVertical, 10.5, 0, {}},
    {"widening taper at its end", kWidening, ShapeOp::BoundsVertical, 10, 0, {0.18, 1.82}},
    {"widening taper point", kWidening, ShapeOp::PointIn, 10, 1.8, {1}},
    {"widening taper point beside", kWidening, ShapeOp::PointIn, 10, 1.85, {0}},
    {"flipped: straight part at the far end", FTaper(",60=1"), ShapeOp::PointIn, 9, 1.4, {1}},
    {"untilted taper: bounds exact", kTaper, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"tilted taper: bounds not exact", FTaper(",56=10"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"reader attaches its record", kTaper, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"flag not a number: no record", FTaper(",60=yes"), ShapeOp::IsUpdated, 0, 0, {0, 0}},
    {"flag not a number: outside", FTaper(",60=yes"), ShapeOp::PointIn, 1, 1, {0}},
};

// The function texts bind the running coordinate into the parser's y in the
// cross-section plane.
class FTaperCases : public ShapeCoordinateCaseTest {};
TEST_P(FTaperCases, Answer) { CheckInCrossSection(GetParam()); }
INSTANTIATE_TEST_SUITE_P(FTaper, FTaperCases, ::testing::ValuesIn(kFTaperCases), CaseName);

TEST(FTaperCoordinate, WrittenIntoTheCallersParserByPlane)
{
    ShapeCaseFixture f;
    // The coordinates start at 0, so a value found in them afterwards was put there by the point
    // test.
    InitParserXYZ(f.Parser, 0, 0, 0);
    TSShape cross = MakeShapeInPlane(kTaper, dpYX);
    EXPECT_TRUE(PointInShape(&cross, 6, 1, f.Parser));
    EXPECT_EQ(f.Parser.y, 4);  // 6 - (left + straight length)
    EXPECT_EQ(f.Parser.z, 0);

    // In this plane the running coordinate goes to z instead: 7 - 2 = 5.
    TSShape top = MakeShapeInPlane(kTaper, dpZY);
    EXPECT_TRUE(PointInShape(&top, 7, 1, f.Parser));
    EXPECT_EQ(f.Parser.z, 5);

    // The two calls above left 4 and 5 behind; they are cleared so that the checks below can show
    // that nothing was written.
    f.Parser.y = 0;
    f.Parser.z = 0;
    TSShape none = MakeShapeInPlane(kTaper, dpNone);
    // With no plane the coordinate is not bound at all. The point is still inside because this
    // taper's function is the constant 0.5.
    EXPECT_TRUE(PointInShape(&none, 7, 1, f.Parser));
    EXPECT_EQ(f.Parser.y, 0);
    EXPECT_EQ(f.Parser.z, 0);
    for (TSShape* s : {&cross, &top, &none}) CleanUpShapeStructure(s);
    EXPECT_TRUE(f.Messages.Texts.empty());
}

TEST(FTaperAngle, PredicateFollowsTheTilt)
{
    ShapeCaseFixture f;
    TSShape tilted = MakeShapeInPlane(FTaper(",56=10"));
    EXPECT_TRUE(HasFtaperAngle(&tilted, f.Parser));
    TSShape level = MakeShapeInPlane(kTaper);
    EXPECT_FALSE(HasFtaperAngle(&level, f.Parser));
    // 1.5 is a number but not a whole one, so the flag cannot be read. The predicate then answers
    // true, and the shape is treated as tilted rather than level.
    TSShape broken = MakeShapeInPlane(FTaper(",60=1.5"));
    EXPECT_TRUE(HasFtaperAngle(&broken, f.Parser));  // the reader fails
    for (TSShape* s : {&tilted, &level, &broken}) CleanUpShapeStructure(s);
}

TEST(SectorEllipseAngle, AnglesAbove90Degrees)
{
    ShapeCaseFixture f;
    TSShape quarter = MakeShape({shtSectorEllipse, "0", "0", "3", "2", "0", "0=3,1=2,4=90,5=90"});
    // An angle of exactly 90 does not count as above 90.
    EXPECT_FALSE(HasSectorEllipseAngle(&quarter, f.Parser));
    TSShape half = MakeShape({shtSectorEllipse, "0", "0", "3", "2", "0", "0=3,1=2,4=90,5=180"});
    EXPECT_TRUE(HasSectorEllipseAngle(&half, f.Parser));
    TSShape defaultFinish = MakeShape({shtSectorEllipse, "0", "0", "3", "2", "0", "0=3,1=2,4=90"});
    EXPECT_TRUE(HasSectorEllipseAngle(&defaultFinish, f.Parser));  // the finish angle defaults to 180
    for (TSShape* s : {&quarter, &half, &defaultFinish}) CleanUpShapeStructure(s);
}

// Half turns are claimed exact: the bounds must be those of the turned
// taper, also where the taper is shorter than its box (12 wide, 10 long).
TEST(FTaperCrossCheck, BoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    InitParserXYZ(f.Parser, 0, 0, 0);
    // The grid goes on to x = 13, past the end of the 12 wide box, so the empty stretch of the
    // shorter taper is covered too.
    const GridSpec grid{-1, 13, -0.5, 2.5, 57, 31};
    // The lists are compared element by element, so the order matters, and 180 and -180 have to be
    // reported separately although they place the taper alike.
    const std::vector<std::string> halfTurns{"rotation 0", "rotation 180", "rotation -180"};
    for (const ShapeSpec& desc : {kWidening, FTaper("", "0.5+0.04*y", "12"), FTaper(",60=1", "0.5+0.04*y")}) {
        const std::vector<std::string> exact = CheckBoundsWhereExact(f, desc, grid);
        EXPECT_EQ(exact, halfTurns) << desc.Params << " width " << desc.Width;
    }
    // Evaluated in the cross-section plane.
    for (const char* width : {"10", "12"}) {
        for (const char* rotation : {"0", "180"}) {
            ShapeSpec desc = FTaper("", "0.5+0.04*y", width);
            desc.Rotation = rotation;
            TSShape shape = MakeShapeInPlane(desc);
            const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, grid);
            EXPECT_EQ(r.Mismatches, 0) << width << " " << rotation << " " << r.FirstMismatch;
            // Zero mismatches would also come from a grid that misses the shape entirely, so some
            // points must have been inside.
            EXPECT_GT(r.Inside, 0);
            CleanUpShapeStructure(&shape);
        }
    }
    // Half a turn of a taper shorter than its box: nothing before its start.
    ShapeSpec desc = FTaper("", "0.5", "12");
    desc.Rotation = "180";
    TSShape shape = MakeShapeInPlane(desc);
    OwnedBounds bounds;
    // The half turn maps x to 12 - x. Position 1 becomes 11, past the taper's length of 10, and
    // gives nothing; 11.5 becomes 0.5, in the straight part. The first call leaves the list empty,
    // so it can be used again for the second.
    ShapeBoundsVertical(&shape, 1, &bounds.List, f.Parser);
    EXPECT_TRUE(bounds.List.empty());
    ShapeBoundsVertical(&shape, 11.5, &bounds.List, f.Parser);
    EXPECT_EQ(bounds.Flat(), (std::vector<double>{0.5, 1.5}));
    CleanUpShapeStructure(&shape);
}

TEST(FTaperDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    InitParserXYZ(f.Parser, 0, 0, 0);
    // Covers a taper without width, tilts at which it stands upright, a tilt too large to be a
    // meaningful angle, and a shape with neither box nor parameters. The operations may answer
    // anything as long as it is finite.
    for (const ShapeSpec& desc : {FTaper("", "0", "0"), FTaper(",56=90"), FTaper(",56=-90"), FTaper(",56=1e308"),
                                  ShapeSpec{shtFTaper, "0", "0", "0", "0", "0", ""}}) {
        TSShape shape = MakeShapeInPlane(desc);
        ExpectAllOperationsFinite(f, shape, desc.Params);
        CleanUpShapeStructure(&shape);
    }
    // A missing function text counts as 0 after a message, each time.
    f.Messages.Texts.clear();
    TSShape noFunction = MakeShapeInPlane({shtFTaper, "0", "0", "10", "2", "0", "57=2,59=8,58=1"});
    // A half-width of 0 shrinks the tapered part to its axis at y = 1, so y = 1.2 is outside.
    EXPECT_FALSE(PointInShape(&noFunction, 6, 1.2, f.Parser));
    EXPECT_FALSE(f.Messages.Texts.empty());
    CleanUpShapeStructure(&noFunction);
    // A function whose value is not finite counts as 0 after a message.
    f.Messages.Texts.clear();
    // At x = 6 the running coordinate is 6 - 2 = 4, exactly where this function divides by zero.
    TSShape infinite = MakeShapeInPlane(FTaper("", "1/(y-4)"));
    EXPECT_FALSE(PointInShape(&infinite, 6, 1.2, f.Parser));
    OwnedBounds bounds;
    ShapeBoundsVertical(&infinite, 6, &bounds.List, f.Parser);
    // Whether bounds are added here is left open; those that are must not carry the infinity on to
    // the caller.
    for (double v : bounds.Flat()) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(f.Messages.Texts.empty());
    CleanUpShapeStructure(&infinite);
}

}  // namespace
