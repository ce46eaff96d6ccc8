// Shape slicing: a kept outline cuts every line as the outline unit's own
// crossings (rebuilt per line) do; the shapes whose crossings cannot be cut
// from one kept outline go through the outline unit line by line.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "datamodel/ShapeSlicing.h"
#include "designdata/radORShapes.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

// The mode field is what the slicer must report when the last argument of Prepare is false. With
// true, Live is expected whatever the row says.
struct SliceCase {
    const char* name;
    TSShape shape;
    TCShapeSlicer::TEMode mode;
};

TSShape Ring()
{
    TSShape s = Ellipse(2, 1.5, 3, 2);
    s.ShapeType = shtRing;
    // The leading comma appends entries 4 and 5 to the text Ellipse returned; a plain assignment
    // would drop it.
    s.AdditionalParams += ",4=0.5,5=0.5";
    return s;
}

std::vector<SliceCase> Cases()
{
    return {
        {"rectangle", Rectangle(1, 3, 0.5, 2), TCShapeSlicer::TEMode::Polygon},
        {"tilted rectangle", Rotated(Rectangle(1, 3, 0.5, 2), 25, 2.5, 1.5), TCShapeSlicer::TEMode::Polygon},
        {"ellipse", Ellipse(2, 1, 3, 2), TCShapeSlicer::TEMode::Polygon},
        {"tilted ellipse", Rotated(Ellipse(2, 1, 3, 2), 40, 3, 2), TCShapeSlicer::TEMode::Polygon},
        {"layer", Layer(0, 6, 1, 2), TCShapeSlicer::TEMode::Live},
        {"ring", Ring(), TCShapeSlicer::TEMode::Live},
    };
}

class ShapeSlicing : public ::testing::TestWithParam<int> {};

TEST_P(ShapeSlicing, KeptOutlineCutsEveryLineAsTheRebuiltOneDoes)
{
    // Cases() returns a temporary vector, so the row is copied; a reference into it would dangle
    // after this statement.
    const SliceCase c = Cases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    // Each slicer works on its own copy, so nothing stored in one shape can reach the other. Both
    // copies are cleaned up at the end.
    TSShape kept = c.shape, rebuilt = c.shape;
    TCOwnedParser parser;
    const TSOutlineShifts shifts{0.25, -0.5, 1, 1};
    TCShapeSlicer fast, slow;
    fast.Prepare(&kept, parser.Record(), shifts, 0.1, false);
    slow.Prepare(&rebuilt, parser.Record(), shifts, 0.1, true);
    EXPECT_EQ(fast.Mode(), c.mode);
    EXPECT_EQ(slow.Mode(), TCShapeSlicer::TEMode::Live);
    EXPECT_EQ(fast.ThreadSafe(), c.mode == TCShapeSlicer::TEMode::Polygon);

    int lines = 0;
    TLineStretches a, b;
    // The step is 1/16, which a double holds exactly, so the 129 positions from -1 to 7 carry no
    // rounding drift.
    for (double x = -1; x <= 7; x += 0.0625) {
        fast.Stretches(x, a);
        slow.Stretches(x, b);
        // This must stop the test on a mismatch, because the loop below indexes b by the size of
        // a.
        ASSERT_EQ(a.size(), b.size()) << "x = " << x;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_DOUBLE_EQ(a[k].Low, b[k].Low) << "x = " << x;
            EXPECT_DOUBLE_EQ(a[k].High, b[k].High) << "x = " << x;
        }
        lines += !a.empty();
    }
    // Without this count, two slicers that found nothing would agree everywhere and pass.
    EXPECT_GT(lines, 20) << "the shape is cut by many lines";
    fast.Stretches(std::nan(""), a);
    EXPECT_TRUE(a.empty());
    CleanUpShapeStructure(&kept);
    CleanUpShapeStructure(&rebuilt);
}

// Range excludes its end, so the parameters are 0 to 5 for six rows, and a new row in Cases() is
// picked up by itself.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeSlicing, ::testing::Range(0, static_cast<int>(Cases().size())));

TEST(ShapeTexts, IdentifierUseIsFoundWholeAndOutsideNumbers)
{
    TSShape s = Rectangle(0, 1, 0, 1);
    s.HeightExpr = "2*y + ymax";
    EXPECT_TRUE(ShapeTextsUse(s, "y"));
    // Here y occurs just as part of ymax and y2, and e just as the exponent of 1e5 or inside no
    // other name, so neither counts as a use.
    s.HeightExpr = "ymax + 1e5 + y2";
    EXPECT_FALSE(ShapeTextsUse(s, "y"));
    EXPECT_FALSE(ShapeTextsUse(s, "e"));
    // HeightExpr still has no y of its own, so a hit now must come from AdditionalParams.
    s.AdditionalParams = "0=y/2";
    EXPECT_TRUE(ShapeTextsUse(s, "y"));
}

}  // namespace
