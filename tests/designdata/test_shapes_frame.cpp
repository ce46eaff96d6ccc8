// Shape type table, text reading, rounding, exact angles, the routine table
// and the evaluated-record rules of the shape library's frame.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Text.h"

#include "designdata/CShapeTypes.h"
#include "designdata/radORShapeFamilies.h"
#include "tests/designdata/ShapeCaseTable.h"
#include "tests/platform/DecimalCommaLocale.h"

using namespace shapetest;

TEST(ShapeTypeTable, NamesAndImageIndicesAsStored)
{
    // Names are matched character by character, so the table's odd spellings are part of the
    // contract: a number that differs from the constant's, a trailing space, a double space. A
    // change of case is enough to get shtNone.
    EXPECT_EQ(ShapeNameToType("Dummy3"), shtDummy4);
    EXPECT_EQ(ShapeNameToType("User Defined"), shtUserDefined);
    EXPECT_EQ(ShapeNameToType("rectangle"), shtNone);
    EXPECT_EQ(ShapeNameToType("Whole Ring "), shtARing);
    EXPECT_EQ(ShapeNameToType("Offset Cosine  S-Bend"), shtOffsetSBend);
    EXPECT_EQ(ImageIndexByName("Arc"), 18);
    EXPECT_EQ(ImageIndexByName("Nothing"), -1);
    EXPECT_EQ(ShapeTypeToName(shtSBend_DArc), "Double-arch S-Bend");
    EXPECT_EQ(ImageIndexByType(shtRidge), 28);
    // Code must equal the position in the table, because a type is used directly as an index, as
    // in Shapes[shtUUserDefined] below. An entry inserted out of order would hand types the data
    // of their neighbours.
    for (std::size_t i = 0; i < Shapes.size(); ++i) EXPECT_EQ(Shapes[i].Code, i);
    EXPECT_TRUE(VYR_SHAPES.Contains(shtRegion));
    EXPECT_TRUE(VYR_SHAPES.Contains(shtUUserDefined));
    EXPECT_FALSE(VYR_SHAPES.Contains(shtOffsetSBend));
    EXPECT_FALSE(VYR_SHAPES.Contains(shtDummy4));
    EXPECT_TRUE(Shapes[shtUUserDefined].Parameters.Contains(sapTopFuncMaximum));
    EXPECT_FALSE(Shapes[shtUserDefined].Parameters.Contains(sapTopFuncMaximum));
}

TEST(ShapeParamText, ItemsKeysAndFirstOccurrence)
{
    TSXYZParser parser;
    auto evaluator = std::make_unique<TCExpressionParser>();
    // The parser only gets a plain pointer while the local unique_ptr keeps ownership, so
    // evaluator has to stay alive for all the reads below.
    parser.parser = evaluator.get();
    // The recorder is not handed to any reader, yet the complaint about 'abc' ends up in it, so it
    // must exist before the first read.
    RecordedMessages messages;

    TShapeParamItems items = ParseShapeParams("0=5,1=2");
    EXPECT_EQ(ReadShapeParam(items, sapHRadius, parser), 5);
    EXPECT_EQ(ReadShapeParam(items, sapVRadius, parser), 2);

    // Unquoted spaces separate items just as commas do. The text falls apart into "0", "=" and
    // "5", none of which is a key with a value, and the caller's default of -1 comes back.
    items = ParseShapeParams("0 = 5");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(ReadShapeParam(items, sapHRadius, parser, -1), -1);

    // The quotes keep the spaces of the expression from splitting it. Of the two items with key 2
    // the first one wins, and the value of key 48 is evaluated, giving 3.
    items = ParseShapeParams("  2=7, 2=9 ,\"48=(1 + 2)\",");
    ASSERT_EQ(items.size(), 4u);  // the trailing comma adds one empty item
    EXPECT_EQ(ReadShapeParam(items, sapHCenter, parser), 7);
    EXPECT_EQ(ReadShapeParam(items, sapCentralFunc, parser), 3);
    // Googletest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(messages.Texts.empty()) << messages.Texts.front();

    // Keys are plain decimals: no leading zeros.
    items = ParseShapeParams("01=4");
    EXPECT_EQ(ReadShapeParam(items, sapVRadius, parser), 0);

    long long v = 0;
    // The return value tells whether the text could be converted, and the number comes back
    // through v. A missing key is no failure: it yields the default and true.
    EXPECT_TRUE(ReadShapeIntParam(ParseShapeParams("8=3"), sapTurned, 0, v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(ReadShapeIntParam(ParseShapeParams(""), sapWidthDirection, 1, v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(ReadShapeIntParam(ParseShapeParams("8=abc"), sapTurned, 0, v));
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "'abc' is not a valid integer value");
}

TEST(ShapeRounding, DecimalHalfAwayFromZero)
{
    // Shape values are rounded to 7 decimals: 0.123456789 becomes 0.1234568, and anything closer
    // to zero than half of 1e-7 becomes 0.
    EXPECT_EQ(RoundShapeValue(0.123456789), 0.1234568);
    EXPECT_EQ(RoundShapeValue(4e-8), 0);
    EXPECT_EQ(RoundShapeValue(-4e-8), 0);
    // The equality check above cannot see a negative zero, since -0.0 == 0 holds; the sign bit has
    // to be tested by itself.
    EXPECT_FALSE(std::signbit(RoundShapeValue(-4e-8)));
    EXPECT_EQ(RoundShapeValue(10 + 4e-8), 10);
    // Exact halves go away from zero (not to even).
    EXPECT_EQ(RoundDecimal(2.5, 0), 3);
    EXPECT_EQ(RoundDecimal(-2.5, 0), -3);
    // 0.125 is a sum of powers of two and is stored exactly, so this is a true half and not a
    // value slightly beside one.
    EXPECT_EQ(RoundDecimal(0.125, 2), 0.13);
    EXPECT_EQ(RoundDecimal(-0.125, 2), -0.13);
    // Decided on the decimal expansion of the stored value: 1.00000015 is
    // stored as 1.000000149999..., although 1.00000015 * 1e7 computes to a half.
    EXPECT_EQ(RoundShapeValue(1.00000015), 1.0000001);
    EXPECT_EQ(RoundShapeValue(2.00000005), 2.0000001);
    EXPECT_EQ(RoundShapeValue(123456789.123456789), 123456789.1234568);
    EXPECT_EQ(RoundDecimal(0.1234567, 6), 0.123457);
    // NaN and infinity have no decimal expansion to round; both come back as 0, so neither spreads
    // into later arithmetic.
    EXPECT_EQ(RoundShapeValue(std::nan("")), 0);
    EXPECT_EQ(RoundShapeValue(HUGE_VAL), 0);
}

// The arithmetic shortcut of the rounding must decide exactly as the decimal
// text does, near halves and across magnitudes.
TEST(ShapeRounding, ShortcutAgreesWithTheDecimalText)
{
    // A fixed seed makes each run produce the same values, so a failure can be repeated.
    std::uint64_t state = 12345;
    auto next = [&] {
        // The multiplication is meant to wrap: unsigned overflow is defined as arithmetic modulo
        // 2^64.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Shifting by 11 keeps the top 53 bits, as many as a double's significand holds. Dividing
        // by 2^53 is then exact and the result stays below 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    };
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        const int decimals = i % 2 ? 7 : 6;
        // next() * 18 truncates to 0 .. 17, so the magnitudes run from 1e-9 to 1e8.
        const double magnitude = std::pow(10.0, static_cast<int>(next() * 18) - 9);
        double v = (next() - 0.5) * magnitude;
        if (i % 3 == 0) {  // just beside a half of the last decimal
            const double unit = std::pow(10.0, -decimals);
            // Every fifth value gets no spread and sits as close to the half as a double allows.
            // The others are scaled by a relative offset of at most half of 1e-9 down to 1e-16,
            // where a shortcut is most likely to decide wrongly.
            const double spread = i % 5 == 0 ? 0 : std::pow(10.0, -9 - static_cast<int>(next() * 8));
            // With 6 decimals, 1.23456789 / 1e-6 has the floor 1234567; adding 0.5 and scaling
            // back gives 1.2345675, half-way between two representable results.
            v = (std::floor(v / unit) + 0.5) * unit * (1 + (next() - 0.5) * spread);
        }
        double expected = 0;
        // An empty text is accepted too and stands for 0, which is why expected starts at 0.
        ASSERT_TRUE(plat::TryTextToFloat(plat::FormatFloatHash(v, decimals), expected) ||
                    plat::FormatFloatHash(v, decimals).empty());
        // ASSERT ends the test at the first disagreement instead of reporting up to 200000 of
        // them.
        ASSERT_EQ(RoundDecimal(v, decimals), expected) << v << " to " << decimals;
        ++checked;
    }
    EXPECT_EQ(checked, 200000);
}

TEST(ShapeRounding, IndependentOfTheLocale)
{
    // The results are declared outside the block so that they can be compared once the locale
    // object is gone.
    double a = 0, b = 0;
    {
        const localetest::DecimalCommaLocale comma;
        // If no such locale could be set, the rounding would run under ordinary conditions and
        // prove nothing, so the test fails here.
        ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be had";
        a = RoundShapeValue(2.00000005);
        b = RoundShapeValue(0.5);
    }
    EXPECT_EQ(a, 2.0000001);
    EXPECT_EQ(b, 0.5);
}

TEST(ShapeHelpers, QuarterTurnsAreExact)
{
    struct QuarterTurn {
        double degrees, sine, cosine;
    };
    // Negative angles and more than a full turn are included: 450 must reduce to 90 and -720 to 0.
    for (const QuarterTurn& q : {QuarterTurn{0, 0, 1}, QuarterTurn{90, 1, 0}, QuarterTurn{180, 0, -1},
                                 QuarterTurn{270, -1, 0}, QuarterTurn{360, 0, 1}, QuarterTurn{-90, -1, 0},
                                 QuarterTurn{-180, 0, -1}, QuarterTurn{450, 1, 0}, QuarterTurn{-720, 0, 1}}) {
        // The comparison is exact on purpose. A plain sine of 180 degrees converted to radians
        // gives about 1.2e-16 instead of 0, because pi itself is rounded.
        EXPECT_EQ(SinDeg(q.degrees), q.sine) << q.degrees;
        EXPECT_EQ(CosDeg(q.degrees), q.cosine) << q.degrees;
    }
    EXPECT_EQ(SinDeg(180), 0);
    EXPECT_EQ(CosDeg(-90), 0);
    EXPECT_EQ(SinDeg(-90), -1);
    EXPECT_NEAR(SinDeg(30), 0.5, 1e-15);
    EXPECT_EQ(CosPi(0.5), 0);
    EXPECT_EQ(SinPi(1), 0);
    // The offset from the centre (5, 1) is (-5, -1). A counter-clockwise quarter turn makes it (1,
    // -5), and adding the centre gives (6, -4) with no rounding error.
    const TSPoint2D p = RotatePointDeg(0, 0, 5, 1, 90);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, -4);
    // This variant takes radians, and kPi / 2 is not exactly a quarter turn, hence the tolerance.
    const TSPoint2D q = RotatePoint(1, 0, 0, 0, kPi / 2);
    EXPECT_NEAR(q.x, 0, 1e-15);
    EXPECT_NEAR(q.y, 1, 1e-15);
}

TEST(ShapeHelpers, GuardedArithmeticNeverLeaksNaN)
{
    // The order is x1, x2, y1, y2, x: between (0, 0) and (2, 4) the value at x = 1 is 2.
    EXPECT_EQ(LinearInterpolate(0, 2, 0, 4, 1), 2);
    // A vertical line has no height: the first point's value, wherever it sits.
    EXPECT_EQ(LinearInterpolate(3, 3, 7, 9, 5), 7);
    EXPECT_EQ(LinearInterpolate(-100, -100, 50, 50, 1), 50);
    EXPECT_EQ(ArcRise(5, 2, 1), 0);  // root of a negative number
    EXPECT_EQ(ArcRise(1, 2, 0), 0);  // division by zero
    EXPECT_NEAR(ArcRise(0, 2, 1), 0, 1e-15);
    EXPECT_EQ(SafeSqrt(-1), 0);
    // The third argument is the answer for a zero divisor.
    EXPECT_EQ(SafeDivide(1, 0, 7), 7);
    const TSPoint2D polar = PolarPoint(0, 3);
    EXPECT_EQ(polar.x, 3);
}

TEST(ShapeHelpers, FlipsMirrorAboutTheRoundedAxis)
{
    TSShape shape;
    shape.FlippedHorizontally = 1;
    shape.FlipAxisHorizontal = 5.00000001;
    // The axis is rounded to 5 before it is used, so 2 * 5 - 1 gives exactly 9; the raw axis would
    // give 9.00000002. Y stays as it is until its own flag is set.
    EXPECT_EQ(FlipShapeX(&shape, 1), 9);
    EXPECT_EQ(FlipShapeY(&shape, 1), 1);
    shape.FlippedVertically = 1;
    shape.FlipAxisVertical = 1;
    EXPECT_EQ(FlipShapeY(&shape, 3), -1);
}

namespace {

// Ignores the shape, so a true answer further down can only come from this routine having been
// called.
bool gFakePointTest(TSShape*, double x, double, TSXYZParser&) { return x > 0; }
void gFakeBounds(TSShape* shape, double, TShapeBoundsList& list, TSXYZParser&) { AppendShapeBounds(list, 1, 2, shape); }

}  // namespace

TEST(ShapeDispatch, TypesWithoutRoutinesAndRegisteredFamilies)
{
    ShapeCaseFixture f;
    // Codes without routines, and codes outside the enumeration.
    for (std::uint8_t code : {0, 1, 2, 3, 10, 12, 28, 30, 31, 32, 39, 40, 200}) {
        TSShape shape;
        shape.ShapeType = code;
        OwnedBounds bounds;
        EXPECT_FALSE(PointInShape(&shape, 0, 0, f.Parser));
        EXPECT_FALSE(ShapeBoundsVertical(&shape, 0, &bounds.List, f.Parser));
        EXPECT_FALSE(ShapeBoundsHorizontal(&shape, 0, &bounds.List, f.Parser));
        EXPECT_FALSE(IsShapeUpdated(&shape, f.Parser));
        EXPECT_FALSE(CanUseVerticalBounds(&shape, f.Parser));
        EXPECT_FALSE(CanUseHorizontalBounds(&shape));
        // A list that already holds records gives true, whatever the type.
        AppendShapeBounds(bounds.List, 0, 1, nullptr);
        EXPECT_TRUE(ShapeBoundsVertical(&shape, 0, &bounds.List, f.Parser));
        EXPECT_EQ(bounds.List.size(), 1u);
    }
    // Nil shape and nil list.
    TSShape rectangle = MakeShape({shtRectangle, "0", "0", "10", "2"});
    // A nil list is refused even for a rectangle, and cleaning up accepts both a nil shape and one
    // without a record.
    EXPECT_FALSE(ShapeBoundsVertical(&rectangle, 5, nullptr, f.Parser));
    EXPECT_FALSE(ShapeBoundsVertical(nullptr, 5, nullptr, f.Parser));
    EXPECT_FALSE(PointInShape(nullptr, 0, 0, f.Parser));
    EXPECT_FALSE(CanUseVerticalBounds(nullptr, f.Parser));
    CleanUpShapeStructure(nullptr);
    CleanUpShapeStructure(&rectangle);

    // A family plugs in through the table.
    TShapeRoutines fake;
    fake.PointIn = gFakePointTest;
    fake.BoundsVertical = gFakeBounds;
    // Registration takes no object and changes a table shared by the whole process; routines left
    // unset in fake are simply absent.
    RegisterShapeRoutines(shtExponent, fake);
    TSShape shape;
    shape.ShapeType = shtExponent;
    OwnedBounds bounds;
    EXPECT_TRUE(PointInShape(&shape, 1, 0, f.Parser));
    EXPECT_TRUE(ShapeBoundsVertical(&shape, 0, &bounds.List, f.Parser));
    EXPECT_FALSE(CanUseVerticalBounds(&shape, f.Parser));  // no placement of this type is exact
    // The empty entry withdraws the fake again. Without it, tests that run later in the same
    // process would meet it.
    RegisterShapeRoutines(shtExponent, {});
    EXPECT_FALSE(PointInShape(&shape, 1, 0, f.Parser));
}

TEST(ShapeRecords, ZeroedTaggedAndRebuiltForTheOtherLibrary)
{
    ShapeCaseFixture f;
    TSShape shape = MakeShape({shtEllipse, "0", "0", "0", "0", "0", "0=2,1=1"});
    ASSERT_TRUE(IsShapeUpdated(&shape, f.Parser));
    // Evaluated carries no type of its own. The cast is valid only for a record built as an
    // ellipse, which the header's ShapeType confirms below.
    auto* first = static_cast<TSShapeEllipse*>(shape.Evaluated);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Header.Builder, TEEvaluatedBy::ShapeLibrary);
    EXPECT_EQ(first->Header.ShapeType, shtEllipse);
    EXPECT_EQ(first->Unused[0], 0);  // fields nobody fills stay zero
    EXPECT_EQ(first->HRadius, 2);

    // Reused unchanged, even after the texts change, until cleaned up.
    shape.AdditionalParams = "0=4,1=1";
    ASSERT_TRUE(IsShapeUpdated(&shape, f.Parser));
    // Whoever changes the parameter texts must call CleanUpShapeStructure, or the shape goes on
    // answering from the old numbers: HRadius is still 2 although the text now says 4.
    EXPECT_EQ(shape.Evaluated, first);
    EXPECT_EQ(static_cast<TSShapeEllipse*>(shape.Evaluated)->HRadius, 2);

    // A record that the outline unit built (or one built for another type) is
    // rebuilt when the shape library asks for it.
    first->Header.Builder = TEEvaluatedBy::OutlineUnit;
    ASSERT_TRUE(IsShapeUpdated(&shape, f.Parser));
    // Read the record through the shape again and stop using first, since the rebuild replaced
    // what it pointed to. The new record also picks up the changed text, hence the radius of 4.
    auto* rebuilt = static_cast<TSShapeEllipse*>(shape.Evaluated);
    EXPECT_EQ(rebuilt->Header.Builder, TEEvaluatedBy::ShapeLibrary);
    EXPECT_EQ(rebuilt->HRadius, 4);

    CleanUpShapeStructure(&shape);
    EXPECT_EQ(shape.Evaluated, nullptr);
    EXPECT_TRUE(shape.Outline.empty());
}

class FrameCases : public ShapeCaseTest {};
TEST_P(FrameCases, Answer) { Check(GetParam()); }

// Overall sizes are listed as least x, greatest x, least y, greatest y. The 10 x 2 rectangle
// turned by 90 about (5, 1) spans 4 .. 6 and -4 .. 6. The ring ignores its box: centre (1, 1) with
// radii 4 and 2 gives -3 .. 5 and -1 .. 3. The function taper tilted by 90 about (10, 0) ends up
// in 8 .. 10 and -10 .. 0. For IsUpdated the second number tells whether a record is attached,
// which a rectangle does not need.
const ShapeCase kFrameCases[] = {
    {"RectangleNotUpdatedAndNothingAttached", {shtRectangle, "0", "0", "10", "2"}, ShapeOp::IsUpdated, 0, 0, {0, 0}},
    {"EllipseUpdated", {shtEllipse, "0", "0", "0", "0", "0", "0=2,1=1"}, ShapeOp::IsUpdated, 0, 0, {1, 1}},
    {"OverallSizeRectangleQuarterTurn",
     {shtRectangle, "0", "0", "10", "2", "90", "", 5, 1},
     ShapeOp::OverallSize,
     0,
     0,
     {4, 6, -4, 6}},
    {"OverallSizeSectorQuarterHalf",
     {shtSectorEllipse, "1", "2", "9", "9", "0", "0=3,1=2,4=90,5=180"},
     ShapeOp::OverallSize,
     0,
     0,
     {1, 4, 2, 6}},
    {"OverallSizeRingFromItsCentre",
     {shtRing, "9", "9", "9", "9", "0", "0=4,1=2,2=1,3=1"},
     ShapeOp::OverallSize,
     0,
     0,
     {-3, 5, -1, 3}},
    {"OverallSizeOffsetSBendTrimmed",
     {shtOffsetSBend, "0", "0", "100", "10", "0", "68=2"},
     ShapeOp::OverallSize,
     0,
     0,
     {0, 100, 1, 9}},
    {"OverallSizeFTaperTiltedAboutItsFarEnd",
     {shtFTaper, "0", "0", "10", "2", "0", "56=90"},
     ShapeOp::OverallSize,
     0,
     0,
     {8, 10, -10, 0}},
    {"CanUseVerticalRectangleIgnoresFlips",
     {shtRectangle, "0", "0", "10", "2", "0", "", 0, 0, true, 3},
     ShapeOp::CanUseVertical,
     0,
     0,
     {1}},
    {"CanUseVerticalRectangleRotated", {shtRectangle, "0", "0", "10", "2", "90"}, ShapeOp::CanUseVertical, 0, 0, {0}},
    {"CanUseHorizontalRectangleQuarter",
     {shtRectangle, "0", "0", "10", "2", "-90"},
     ShapeOp::CanUseHorizontal,
     0,
     0,
     {1}},
    {"CanUseHorizontalRectangle45", {shtRectangle, "0", "0", "10", "2", "45"}, ShapeOp::CanUseHorizontal, 0, 0, {0}},
    {"CanUseHorizontalEllipseNever",
     {shtEllipse, "0", "0", "0", "0", "0", "0=2,1=1"},
     ShapeOp::CanUseHorizontal,
     0,
     0,
     {0}},
};
INSTANTIATE_TEST_SUITE_P(Frame, FrameCases, ::testing::ValuesIn(kFrameCases), CaseName);
