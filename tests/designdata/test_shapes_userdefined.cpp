// User-defined shapes (numeric limits, code 21; expression limits, code 37):
// boundaries and their clamps, the running coordinate, point tests and
// vertical bounds.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Code 21 in a box 10 x 4: central 2, upper 1, lower 1 (a key given twice
// takes its first value, so the extra items come first).
ShapeSpec UserDefined(const std::string& extra)
{
    return {shtUserDefined, "0", "0", "10", "4", "0", extra + ",54=0,48=2,49=1,50=1,52=0"};
}

// Code 37 in a box at (2, 1), 10 x 4.
ShapeSpec UUserDefined(const std::string& extra, const std::string& central = "2")
{
    return {shtUUserDefined, "2", "1", "10", "4", "0", "\"48=" + central + "\",49=1,50=1" + extra};
}

// The lower boundary is 2 - 1 = 1 and the upper 2 + 1 = 3. Key 51 caps the lower one, so 4 leaves
// it alone while 0.5 pulls it down; key 52 is the least the upper one may be, so 3.5 lifts it from
// 3 to 3.5.
const ShapeSpec kUser = UserDefined("51=4");
// Wide enough to leave the boundaries alone: keys 70 and 51 bound the lower one from below and
// above, 52 and 71 the upper one.
const std::string kLimits = ",70=0,51=10,52=0,71=10";

// The code 37 rows add the box's position: at x = 5 the boundaries 1 and 3 become 2 and 4, since
// the box starts at y = 1. With the four limit texts absent both boundaries collapse to 0, which
// gives {1, 1}. In the vertical direction (54=1) the boundaries limit x instead, from 1 to 3, and
// the box height of 4 limits y.
const ShapeCase kUserDefinedCases[] = {
    {"between the boundaries", kUser, ShapeOp::PointIn, 5, 2, {1}},
    {"above the upper boundary", kUser, ShapeOp::PointIn, 5, 3.5, {0}},
    {"vertical bounds", kUser, ShapeOp::BoundsVertical, 5, 0, {1, 3}},
    {"outside the box", kUser, ShapeOp::BoundsVertical, 10.5, 0, {}},
    {"lower boundary lowered to its maximum", UserDefined("51=0.5"), ShapeOp::BoundsVertical, 5, 0, {0.5, 3}},
    {"upper boundary raised to its minimum", UserDefined("51=4,52=3.5"), ShapeOp::BoundsVertical, 5, 0, {1, 3.5}},
    {"upper boundary lowered to the box", UserDefined("51=4,52=9"), ShapeOp::BoundsVertical, 5, 0, {1, 4}},
    {"vertical direction: point beyond the box", UserDefined("51=4,54=1"), ShapeOp::PointIn, 2, 5, {0}},
    {"vertical direction: point inside", UserDefined("51=4,54=1"), ShapeOp::PointIn, 2.5, 2, {1}},
    {"vertical direction: point beside", UserDefined("51=4,54=1"), ShapeOp::PointIn, 3.5, 2, {0}},
    {"vertical direction: no vertical bounds", UserDefined("51=4,54=1"), ShapeOp::BoundsVertical, 2.5, 0, {}},
    {"reader attaches its record", kUser, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"direction not a number: no record", UserDefined("54=up"), ShapeOp::IsUpdated, 0, 0, {0, 0}},
    {"never exact", kUser, ShapeOp::CanUseVertical, 0, 0, {0}},

    {"expression limits: bounds", UUserDefined(kLimits), ShapeOp::BoundsVertical, 5, 0, {2, 4}},
    {"expression limits: point inside", UUserDefined(kLimits), ShapeOp::PointIn, 5, 3, {1}},
    {"expression limits: point above", UUserDefined(kLimits), ShapeOp::PointIn, 5, 4.5, {0}},
    {"expression limits: left of the box", UUserDefined(kLimits), ShapeOp::PointIn, 1, 3, {0}},
    {"empty limits count as 0", UUserDefined(""), ShapeOp::BoundsVertical, 5, 0, {1, 1}},
    {"expression limits: not read by IsShapeUpdated", UUserDefined(kLimits), ShapeOp::IsUpdated, 0, 0, {0, 0}},
};

class UserDefinedCases : public ShapeCoordinateCaseTest {};
TEST_P(UserDefinedCases, Answer) { CheckInCrossSection(GetParam()); }
INSTANTIATE_TEST_SUITE_P(UserDefined, UserDefinedCases, ::testing::ValuesIn(kUserDefinedCases), CaseName);

struct Coordinates : ShapeCaseFixture {
    // The base is built first, so the parser exists by the time its coordinates are set.
    // Expressions such as 1+0.2*y read y as the running coordinate.
    Coordinates() { InitParserXYZ(Parser, 0, 0, 0); }
};

TEST(UserDefinedCoordinate, LeftInTheCallersParser)
{
    Coordinates f;
    TSShape user = MakeShapeInPlane(kUser);
    OwnedBounds bounds;
    ShapeBoundsVertical(&user, 5, &bounds.List, f.Parser);
    EXPECT_EQ(f.Parser.y, 5);  // the absolute x

    TSShape limits = MakeShapeInPlane(UUserDefined(kLimits));
    ShapeBoundsVertical(&limits, 5, &bounds.List, f.Parser);
    EXPECT_EQ(f.Parser.y, 3);  // x - left
    CleanUpShapeStructure(&user);
    CleanUpShapeStructure(&limits);
    EXPECT_TRUE(f.Messages.Texts.empty());
}

TEST(UserDefinedCoordinate, EmptyLimitTextsReportEachEvaluation)
{
    // A fixture without earlier messages, since the count below must come from one bounds call.
    Coordinates f;
    TSShape shape = MakeShapeInPlane(UUserDefined(""));
    OwnedBounds bounds;
    ShapeBoundsVertical(&shape, 5, &bounds.List, f.Parser);
    EXPECT_EQ(f.Messages.Texts.size(), 4u);  // the four limit texts
    CleanUpShapeStructure(&shape);
}

// Bounds against the point test on shapes whose boundaries vary along x.
// Their vertical bounds are never claimed exact, but unrotated and unflipped
// they are.
TEST(UserDefinedCrossCheck, BoundsAgreeWithPointTestUnrotated)
{
    Coordinates f;
    const GridSpec grid{-1, 13, -1, 6, 57, 29};
    // The clamps take hold part of the way along. In the second shape the lower boundary 0.2 x is
    // capped at 1.2 from x = 6 on, and the upper one, 2 + 0.2 x, is held at 2.5 up to x = 2.5. The
    // key 48 in the extra text wins over the builder's 48=2 because it comes first.
    const ShapeSpec shapes[] = {
        UserDefined("\"51=4\",\"48=1.5+0.1*y\""),
        UserDefined("51=1.2,52=2.5,\"48=1+0.2*y\""),
        UUserDefined(kLimits, "1+0.2*y"),
        UUserDefined(",70=0.5,51=1.5,52=2.5,71=3.2", "1+0.2*y"),
    };
    for (const ShapeSpec& desc : shapes) {
        // An empty list says that exactness was claimed for no placement, so the comparison has to
        // be made directly below.
        EXPECT_TRUE(CheckBoundsWhereExact(f, desc, grid).empty()) << desc.Params;
        TSShape shape = MakeShapeInPlane(desc);
        const CrossCheckResult r = CrossCheckVerticalBounds(f, shape, grid);
        EXPECT_EQ(r.Mismatches, 0) << desc.Params << " " << r.FirstMismatch;
        EXPECT_GT(r.Inside, 0) << desc.Params;
        CleanUpShapeStructure(&shape);
    }
}

TEST(UserDefinedDegenerate, CleanRefusalAndMessages)
{
    Coordinates f;
    // 1/(y-5) divides by zero at y = 5, sqrt(y-100) has a negative argument for y below 100, 1e40
    // is far beyond the range of an int, and a lone minus sign is no number.
    for (const ShapeSpec& desc :
         {ShapeSpec{shtUserDefined, "0", "0", "0", "0", "0", ""},
          ShapeSpec{shtUUserDefined, "0", "0", "0", "0", "0", ""}, UserDefined("\"48=1/(y-5)\""),
          UUserDefined("", "sqrt(y-100)"), UserDefined("54=1e40"), UserDefined("54=-")}) {
        TSShape shape = MakeShapeInPlane(desc);
        ExpectAllOperationsFinite(f, shape, desc.Params);
        CleanUpShapeStructure(&shape);
    }
    EXPECT_FALSE(f.Messages.Texts.empty());
}

}  // namespace
