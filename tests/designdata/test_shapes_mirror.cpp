// Mirror, 180-degree mirror and 180-degree taper: frames from the shapes'
// own flags, point tests, vertical bounds.
#include "tests/designdata/ShapeFamilyChecks.h"

using namespace shapetest;

namespace {

// Checks three shapes that turn a light path, the mirror, the 180-degree mirror and the 180-degree
// taper, in the frames selected by their own flag keys. Specs built with Box feed a table of
// hand-worked answers, and the cross check reuses several of them to compare bounds with the point
// test wherever exactness is claimed. One test sets the numeric box apart from its text to show
// which of the two each operation reads. The last one sends extreme sizes and odd flags before
// unreadable texts, because it checks for silence in between.
ShapeSpec Box(TCShapeType type, const std::string& params, const std::string& width = "10",
              const std::string& height = "4")
{
    return {type, "0", "0", width, height, "0", params};
}

// This text must be defined before the specs that append to it, since initialisation follows the
// order of definition.
const std::string kMirrorParams = "16=1,17=1,18=5,19=2";  // D = 4, E = 6
const ShapeSpec kMirror = Box(shtMirror, kMirrorParams);
// Key 60 mirrors the shape left to right within its box: x = 8 now answers as x = 2 did, so the
// start arm's bounds {0, 1} appear there. Key 6, the flip used by the 180-degree shapes below, has
// no such effect on this type.
const ShapeSpec kMirrorFlipped = Box(shtMirror, kMirrorParams + ",60=1");
// The offset 12 shifts the start of one arm against the other. At 2 the lower arm begins at x = 2,
// so x = 1 meets the upper arm alone; at -2 it is the lower arm alone, and at 0 both.
const ShapeSpec kMirror180 = Box(shtMirror180d, "10=1,11=1,12=2,19=2");  // a = 2, xm = 8
// The bend lies between two half ellipses centred on (7, 2), the outer with half axes 3 and 2, the
// inner with 2 and 1. At x = 8 the outer gives 2 * sqrt(1 - 1/9) = 1.8856 and the inner sqrt(1 -
// 1/4) = 0.8660 on either side of y = 2, hence four bounds. At x = 9.5 the inner ellipse, which
// ends at x = 9, is already passed and two bounds remain.
const ShapeSpec kTaper180 = Box(shtETaper180d, "10=1,11=1,12=0,0=3");    // xc = 7, ai = 2, bi = 1, yc = 2
// Key 8 turns the frame by a quarter, so the box sides are swapped to keep the shape 10 long and 4
// high in its own frame. A point (x, y) is then looked up at (10 - y, x): (2, 0.5) becomes (9.5,
// 2), the apex of the bend.
const ShapeSpec kTaper180Turned = Box(shtETaper180d, "10=1,11=1,12=0,0=3,8=1", "4", "10");

// Bounds come in pairs from bottom to top, so {0, 1, 3, 4} is two separate arms. A last number,
// where given, is the tolerance, needed for the rounded ellipse values.
const ShapeCase kMirrorCases[] = {
    {"start arm", kMirror, ShapeOp::PointIn, 2, 0.5, {1}},
    {"end arm", kMirror, ShapeOp::PointIn, 8, 3.5, {1}},
    {"above the start arm", kMirror, ShapeOp::PointIn, 2, 2, {0}},
    {"below the end arm", kMirror, ShapeOp::PointIn, 8, 0.5, {0}},
    {"mirror section", kMirror, ShapeOp::PointIn, 5, 2, {1}},
    {"bounds start arm", kMirror, ShapeOp::BoundsVertical, 2, 0, {0, 1}},
    {"bounds end arm", kMirror, ShapeOp::BoundsVertical, 8, 0, {3, 4}},
    {"bounds mirror section", kMirror, ShapeOp::BoundsVertical, 5, 0, {0.5, 3.5}},
    {"bounds beyond the box", kMirror, ShapeOp::BoundsVertical, 11, 0, {}},
    {"flipped: start arm at the bottom right", kMirrorFlipped, ShapeOp::PointIn, 8, 0.5, {1}},
    {"flipped: nothing at the top right", kMirrorFlipped, ShapeOp::PointIn, 8, 3.5, {0}},
    {"flipped: bounds", kMirrorFlipped, ShapeOp::BoundsVertical, 8, 0, {0, 1}},
    {"key 6 does not flip the mirror", Box(shtMirror, kMirrorParams + ",6=1"), ShapeOp::PointIn, 8, 3.5, {1}},
    {"mirror: exact unflipped", kMirror, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"mirror: exact in frame 1", kMirrorFlipped, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"mirror: turned is not exact", Box(shtMirror, kMirrorParams + ",8=1"), ShapeOp::CanUseVertical, 0, 0, {0}},
    {"mirror: turned has no vertical bounds",
     Box(shtMirror, kMirrorParams + ",8=1"),
     ShapeOp::BoundsVertical,
     2,
     0,
     {}},

    {"180 mirror: upper arm alone", kMirror180, ShapeOp::BoundsVertical, 1, 0, {3, 4}},
    {"180 mirror: both arms", kMirror180, ShapeOp::BoundsVertical, 5, 0, {0, 1, 3, 4}},
    {"180 mirror: facets", kMirror180, ShapeOp::BoundsVertical, 9, 0, {0.5, 3.5}},
    {"180 mirror: lower arm not started", kMirror180, ShapeOp::PointIn, 1, 0.5, {0}},
    {"180 mirror: facet end", kMirror180, ShapeOp::PointIn, 9, 2, {1}},
    {"180 mirror: negative offset", Box(shtMirror180d, "10=1,11=1,12=-2,19=2"), ShapeOp::BoundsVertical, 1, 0, {0, 1}},
    // The offset is a plain number: an expression reads as 0, without a message.
    {"180 mirror: offset expression reads 0",
     Box(shtMirror180d, "10=1,11=1,12=1+1,19=2"),
     ShapeOp::BoundsVertical,
     1,
     0,
     {0, 1, 3, 4}},
    {"180 mirror: flag not whole", Box(shtMirror180d, "10=1,11=1,6=0.5"), ShapeOp::IsUpdated, 0, 0, {0, 0}},

    {"180 taper: bend apex", kTaper180, ShapeOp::PointIn, 9.5, 2, {1}},
    {"180 taper: bend near the bottom", kTaper180, ShapeOp::PointIn, 8, 0.2, {1}},
    {"180 taper: inside the inner ellipse", kTaper180, ShapeOp::PointIn, 8, 2, {0}},
    {"180 taper: bend across the inner ellipse",
     kTaper180,
     ShapeOp::BoundsVertical,
     8,
     0,
     {0.1143819, 1.1339746, 2.8660254, 3.8856181},
     1e-6},
    {"180 taper: bend beyond the inner ellipse",
     kTaper180,
     ShapeOp::BoundsVertical,
     9.5,
     0,
     {0.8944584, 3.1055416},
     1e-6},
    {"180 taper: arms", kTaper180, ShapeOp::BoundsVertical, 5, 0, {0, 1, 3, 4}},
    {"180 taper turned: lower arm along the left", kTaper180Turned, ShapeOp::PointIn, 0.5, 8, {1}},
    {"180 taper turned: bend at the bottom", kTaper180Turned, ShapeOp::PointIn, 2, 0.5, {1}},
    {"180 taper turned: between the arms", kTaper180Turned, ShapeOp::PointIn, 2, 8, {0}},
    {"180 taper turned: inner ellipse", kTaper180Turned, ShapeOp::PointIn, 2, 2, {0}},
    {"180 taper turned: not exact", kTaper180Turned, ShapeOp::CanUseVertical, 0, 0, {0}},
    {"180 taper: exact for equal arms", kTaper180, ShapeOp::CanUseVertical, 0, 0, {1}},
    {"180 taper: not exact for unequal arms",
     Box(shtETaper180d, "10=1,11=0.5,0=3"),
     ShapeOp::CanUseVertical,
     0,
     0,
     {0}},
    {"180 taper: reader attaches its record", kTaper180, ShapeOp::IsUpdated, 0, 0, {1, 1}},
};

class MirrorCases : public ShapeCaseTest {};
TEST_P(MirrorCases, Answer) { Check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Mirror, MirrorCases, ::testing::ValuesIn(kMirrorCases), CaseName);

TEST(MirrorBounds, ReadTheShapesNumericBox)
{
    ShapeCaseFixture f;
    TSShape shape = MakeShape(kMirror);
    // Only the number changes; the expression text stays at 10, so the two sources of the width
    // can be told apart.
    shape.Width = 20;  // the numeric width differs from the width text 10
    OwnedBounds bounds;
    ShapeBoundsVertical(&shape, 15, &bounds.List, f.Parser);
    EXPECT_EQ(bounds.Flat(), (std::vector<double>{3, 4}));
    // The bounds just found at x = 15 include y = 3.5, but the point test works from the text, in
    // which the box ends at x = 10.
    EXPECT_FALSE(PointInShape(&shape, 15, 3.5, f.Parser));
    CleanUpShapeStructure(&shape);
}

TEST(MirrorCrossCheck, BoundsAgreeWithPointTestWhereExact)
{
    ShapeCaseFixture f;
    const GridSpec grid{-1, 11, -1, 5, 49, 25};
    const std::vector<std::string> unrotated{"rotation 0"};
    // Arm widths may differ for the two mirrors, but each taper listed has 10 equal to 11, because
    // unequal arms forfeit the claim of exact bounds. Negative offsets and both flip keys, 60 and
    // 6, are covered.
    const ShapeSpec exactShapes[] = {
        kMirror,
        kMirrorFlipped,
        Box(shtMirror, "16=1.5,17=0.8,18=4,19=3"),
        kMirror180,
        Box(shtMirror180d, "10=1,11=1.5,12=-2,19=2,6=1"),
        Box(shtMirror180d, "10=0.7,11=1.2,12=3,19=3"),
        kTaper180,
        Box(shtETaper180d, "10=1,11=1,12=-2,0=3,6=1"),
        Box(shtETaper180d, "10=1.5,11=1.5,12=1,0=4"),
    };
    // The type is printed as a number beside the parameters, since the parameter text alone does
    // not tell which shape failed.
    for (const ShapeSpec& desc : exactShapes)
        EXPECT_EQ(CheckBoundsWhereExact(f, desc, grid), unrotated) << int(desc.Type) << " " << desc.Params;

    // Turned frames and a taper with arms of unequal width are never claimed
    // exact.
    for (const ShapeSpec& desc : {Box(shtMirror, kMirrorParams + ",8=1"), Box(shtMirror180d, "10=1,11=1,8=1,6=1"),
                                  kTaper180Turned, Box(shtETaper180d, "10=1,11=0.5,0=3")})
        EXPECT_TRUE(CheckBoundsWhereExact(f, desc, grid).empty()) << int(desc.Type) << " " << desc.Params;
}

TEST(MirrorDegenerate, CleanRefusalAndMessages)
{
    ShapeCaseFixture f;
    for (TCShapeType type : {shtMirror, shtMirror180d, shtETaper180d}) {
        ExpectDegenerateHandled(f, Box(type, "", "0", "0"), "zero box");
        // Two arms of width 2 fill the height of 4, which leaves no gap between them, and the bend
        // or facet has no length.
        ExpectDegenerateHandled(f, Box(type, "10=2,11=2,0=0,19=0,16=2,17=2"), "zero radius and widths");
        ExpectDegenerateHandled(f, Box(type, "10=2,11=2,0=1e-300,12=1e308"), "extreme sizes");
        // Flag values other than 0 and 1 are whole numbers and so must be taken without a message.
        ExpectDegenerateHandled(f, Box(type, "8=3,6=255,60=7"), "unusual flags");
        ExpectDegenerateHandled(f,
                                Box(type,
                                    "10=1.7e308,11=-1.7e308,16=1.7e308,17=1.7e308,18=-1.7e308,19=1.7e308,0=1.7e308"),
                                "sizes near the largest double");
    }
    // Nothing so far was unreadable. The two calls after this line do leave messages, so the order
    // matters.
    EXPECT_TRUE(f.Messages.Texts.empty());
    ExpectDegenerateHandled(f, Box(shtETaper180d, "8=yes"), "flag not a number");
    ExpectDegenerateHandled(f, Box(shtMirror, "16=w"), "width not a number");
    EXPECT_FALSE(f.Messages.Texts.empty());
}

}  // namespace
