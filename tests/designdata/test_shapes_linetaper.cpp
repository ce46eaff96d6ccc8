// Line and taper shapes: point tests, vertical bounds, the taper's
// horizontal bounds.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Checks line and taper geometry first against answers worked out by hand, then against the shape
// code itself. Two small builders turn a parameter text into a ShapeSpec, and the named specs
// built with them feed a case table whose rows each run through Check. The cross checks reuse the
// same specs and compare the reported bounds with the point test over a grid or along scan lines.
// The last test hands over zero sizes, sizes near the limits of a double and unreadable texts, and
// watches which of them leave a message.
ShapeSpec Line(const std::string& params, const std::string& width = "10")
{
    return {shtLine, "0", "0", width, "5", "0", params};
}

// Keys 38 and 40 are the gaps from the box top, y = 4, down to the upper corners at the left and
// right; 39 and 41 are the end heights measured down from those corners. With 38=1,39=2 the left
// end has its top at 4 - 1 = 3 and its bottom at 3 - 2 = 1.
ShapeSpec Taper(const std::string& params, bool flipV = false)
{
    ShapeSpec s{shtTaper, "0", "0", "10", "4", "0", params};
    s.FlipV = flipV;
    return s;
}

// Thickness 1 counts along y, so at mid-box the band is 2.5 - 0.5 to 2.5 + 0.5. The specs must
// stay above the table that reads them, because namespace-scope objects are initialised in order
// of definition.
const ShapeSpec kVerticalLine = Line("15=1");
// At x = 0.5 the centre line is at -0.5 * 5/8 = -0.3125 and half the band is 0.625 high, giving
// -0.9375 to 0.3125; the box bottom cuts the lower value to 0.
const ShapeSpec kHorizontalLine = Line("15=2,55=0");           // centre line (1, 0) .. (9, 5)
const ShapeSpec kRisingTaper = Taper("38=1,39=2,40=0,41=2");   // left end 1 .. 3, right end 2 .. 4
const ShapeSpec kLevelTaper = Taper("38=1,39=2,40=1,41=1");    // top 3 both ends, bottom 1 .. 2
const ShapeSpec kFallingTaper = Taper("38=0,39=2,40=1,41=2");  // left end 2 .. 4, right end 1 .. 3

// A row holds a name, the shape, the operation, x, y and the expected answers. Vertical bounds
// take only the x and horizontal bounds only the y, so the other coordinate is 0; an empty answer
// list means no bounds at all. For kRisingTaper the upper edge is 3 + x/10, so y = 3.5 is inside
// from x = 5 on.
const ShapeCase kLineTaperCases[] = {
    {"line centre", kVerticalLine, ShapeOp::PointIn, 5, 2.5, {1}},
    {"line upper edge", kVerticalLine, ShapeOp::PointIn, 5, 3, {1}},
    {"line above", kVerticalLine, ShapeOp::PointIn, 5, 3.1, {0}},
    {"line vertical bounds", kVerticalLine, ShapeOp::BoundsVertical, 5, 0, {2, 3}},
    {"line outside its box", kVerticalLine, ShapeOp::BoundsVertical, 10.5, 0, {}},
    {"orthogonal line is its diagonal", Line("15=1,55=2"), ShapeOp::BoundsVertical, 5, 0, {2.5, 2.5}},
    {"orthogonal line point on the diagonal", Line("15=1,55=2"), ShapeOp::PointIn, 5, 2.5, {1}},
    {"line of zero width: slope 1", Line("15=1,55=1", "0"), ShapeOp::BoundsVertical, 0, 0, {0, 1}},
    // Horizontal thickness: a band 2 wide along x, cut by the box's bottom
    // and top, so 2 * 5/8 high at x.
    {"horizontal line vertical bounds", kHorizontalLine, ShapeOp::BoundsVertical, 5, 0, {1.875, 3.125}},
    {"horizontal line cut by the bottom", kHorizontalLine, ShapeOp::BoundsVertical, 0.5, 0, {0, 0.3125}},
    {"horizontal line inside", kHorizontalLine, ShapeOp::PointIn, 5, 3, {1}},
    {"horizontal line beside", kHorizontalLine, ShapeOp::PointIn, 5, 3.2, {0}},
    {"width direction not a number", Line("15=1,55=abc"), ShapeOp::PointIn, 5, 2.5, {0}},
    {"width direction not a number: no record", Line("15=1,55=abc"), ShapeOp::IsUpdated, 0, 0, {0, 0}},
    {"line bounds exact unrotated", kVerticalLine, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"line has no horizontal bounds", kVerticalLine, ShapeOp::CanUseHorizontal, 0, 0, {0}},

    {"taper left end", kRisingTaper, ShapeOp::PointIn, 0, 2, {1}},
    {"taper right top corner", kRisingTaper, ShapeOp::PointIn, 10, 4, {1}},
    {"taper above the upper edge", kRisingTaper, ShapeOp::PointIn, 5, 3.6, {0}},
    {"taper vertical bounds", kRisingTaper, ShapeOp::BoundsVertical, 5, 0, {1.5, 3.5}},
    {"taper horizontal case a", kRisingTaper, ShapeOp::BoundsHorizontal, 0, 3.5, {5, 10}},
    {"taper horizontal case d", kRisingTaper, ShapeOp::BoundsHorizontal, 0, 1.5, {0, 5}},
    {"taper horizontal case c", kRisingTaper, ShapeOp::BoundsHorizontal, 0, 2.5, {0, 10}},
    {"taper horizontal above", kRisingTaper, ShapeOp::BoundsHorizontal, 0, 4.5, {}},
    {"taper flipped vertically", Taper("38=1,39=2,40=0,41=2", true), ShapeOp::BoundsVertical, 5, 0, {-3.5, -1.5}},
    {"falling taper case e", kFallingTaper, ShapeOp::BoundsHorizontal, 0, 3.5, {0, 5}},
    {"falling taper case h", kFallingTaper, ShapeOp::BoundsHorizontal, 0, 1.5, {5, 10}},
    {"level taper below the lower edge's rise", kLevelTaper, ShapeOp::BoundsHorizontal, 0, 1.5, {0, 5}},
    {"level taper across", kLevelTaper, ShapeOp::BoundsHorizontal, 0, 2.5, {0, 10}},
    {"level taper along its top", kLevelTaper, ShapeOp::BoundsHorizontal, 0, 3, {0, 10}},
    {"level taper above", kLevelTaper, ShapeOp::BoundsHorizontal, 0, 3.5, {}},
    {"taper horizontal bounds exact unrotated", kRisingTaper, ShapeOp::CanUseHorizontal, 0, 0, {1}},
    {"taper reader attaches its record", kRisingTaper, ShapeOp::IsUpdated, 0, 0, {1, 1}},
};

class LineTaperCases : public ShapeCaseTest {};
TEST_P(LineTaperCases, Answer) { Check(GetParam()); }
// googletest needs the names that CaseName returns to be unique within this instantiation.
INSTANTIATE_TEST_SUITE_P(LineTaper, LineTaperCases, ::testing::ValuesIn(kLineTaperCases), CaseName);

TEST(LineTaperCrossCheck, BoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    const GridSpec grid{-1, 11, -1, 6, 49, 37};
    for (const ShapeSpec& desc :
         {kVerticalLine, kHorizontalLine, Line("15=0.5,55=1"), kRisingTaper, kLevelTaper, kFallingTaper}) {
        const std::vector<std::string> exact = CheckBoundsWhereExact(f, desc, grid);
        // The list names the settings in which the shape claimed exact bounds, so this fails both
        // when the unrotated claim is lost and when a further one appears.
        EXPECT_EQ(exact, std::vector<std::string>{"rotation 0"}) << desc.Params;
    }
}

TEST(LineTaperCrossCheck, TaperHorizontalBoundsAgreeWithPointTest)
{
    ShapeCaseFixture f;
    for (const ShapeSpec& desc : {kRisingTaper, kLevelTaper, kFallingTaper}) {
        TSShape shape = MakeShape(desc);
        ASSERT_TRUE(CanUseHorizontalBounds(&shape));
        // The scan lines sit half a step away from the corner heights 1, 2, 3 and 4. The narrowest
        // slice they meet is 0.5 wide, for example x from 0 to 0.5 at y = 1.05 in the rising
        // taper, so samples 0.05 apart cannot miss it.
        for (double y = 0.05; y < 4; y += 0.1) {
            OwnedBounds bounds;
            ShapeBoundsHorizontal(&shape, y, &bounds.List, f.Parser);
            bool anyInside = false;
            for (double x = 0.025; x < 10; x += 0.05) anyInside = anyInside || PointInShape(&shape, x, y, f.Parser);
            if (!anyInside) {
                EXPECT_TRUE(bounds.List.empty()) << desc.Params << " y " << y;
                continue;
            }
            // A taper has straight edges and no notch, so a horizontal line cuts it in one piece.
            // The assertion stops the test before List[0] is read from an empty list.
            ASSERT_EQ(bounds.List.size(), 1u) << desc.Params << " y " << y;
            const double a = bounds.List[0]->Min, b = bounds.List[0]->Max;
            for (double x = 0.025; x < 10; x += 0.05) {
                // Rounding may decide a point on an edge either way, so points within 1e-3 of an
                // end are not compared.
                if (std::fabs(x - a) < 1e-3 || std::fabs(x - b) < 1e-3) continue;
                EXPECT_EQ(PointInShape(&shape, x, y, f.Parser), a <= x && x <= b)
                    << desc.Params << " " << x << ", " << y;
            }
        }
        CleanUpShapeStructure(&shape);
    }
}

TEST(LineTaperDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    ExpectDegenerateHandled(f, Line("15=0", "0"), "line without size");
    // With thickness 2 along x in a box 2 wide, the centre line runs from x = 1 to x = 1, and its
    // slope would be 5 / 0.
    ExpectDegenerateHandled(f, {shtLine, "0", "0", "2", "5", "0", "15=2,55=0"}, "line as wide as its thickness");
    ExpectDegenerateHandled(f, {shtTaper, "0", "0", "0", "0", "0", "38=1,39=2"}, "taper without size");
    ExpectDegenerateHandled(f, {shtTaper, "0", "0", "1e-300", "4", "0", "38=1,39=2,40=3,41=1e300"}, "extreme taper");
    // The upper corners lie near 1.7e308 and -1.7e308. Each is a valid double, but their
    // difference, 3.4e308, is not.
    ExpectDegenerateHandled(f, {shtTaper, "0", "0", "10", "4", "0", "38=-1.7e308,39=1.7e308,40=1.7e308,41=-1.7e308"},
                            "sizes near the largest double");
    ExpectDegenerateHandled(f, Line("15=1.7e308,55=0"), "line thickness near the largest double");
    // Extreme numbers are still numbers and must leave no message, so this check has to stay ahead
    // of the unreadable texts below.
    EXPECT_TRUE(f.Messages.Texts.empty());
    ExpectDegenerateHandled(f, Line("15=1,55=1.5"), "width direction not whole");
    // Calling back() on an empty vector is undefined, hence an assertion that ends the test.
    ASSERT_FALSE(f.Messages.Texts.empty());
    EXPECT_EQ(f.Messages.Texts.back(), "'1.5' is not a valid integer value");
    ExpectDegenerateHandled(f, {shtTaper, "left", "0", "10", "4", "0", "38=?"}, "texts not numbers");
}

}  // namespace
