// The added function set: comparisons with truth values -1 and -2, the
// conditional, angle conversions and taper profiles.
#include <gtest/gtest.h>

#include <cmath>

#include "designdata/CExpressionParser.h"
#include "designdata/qorParser.h"

namespace {

class ParserFunctions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qorAddFunctions(parser)); }

    long double Eval(const std::string& text)
    {
        parser.Expression = text;
        return parser.AnalyzeExpression();
    }

    TCExpressionParser parser;
};

struct Case {
    const char* text;
    long double expected;
};

// Cmp takes a comparison code and two operands; an unknown code (9), a fractional one (1.5) or one
// far too large (1e300) counts as false. The taper rows give half the interpolated width: halfway
// from 2 to 4 the width is 3, hence 1.5. A taper of length 0 gives 0 instead of dividing by it.
TEST_F(ParserFunctions, EvaluateAsTabled)
{
    const Case cases[] = {
        {"min(3, -2)", -2},
        {"MAX(3, -2)", 3},
        {"Cmp(1, 2, 3)", -1},
        {"Cmp(1, 3, 2)", -2},
        {"Cmp(9, 1, 1)", -2},
        {"cmp(0, 1, 1)", -1},
        {"cmp(2, 3, 2)", -1},
        {"cmp(3, 2, 2)", -1},
        {"cmp(4, 1, 2)", -2},
        {"cmp(5, 1, 2)", -1},
        {"cmp(1.5, 1, 2)", -2},
        {"cmp(1e300, 1, 2)", -2},
        {"IFFC(Cmp(0, 1, 1), 10, 20)", 10},
        {"IFFC(0, 10, 20)", 20},
        {"Cmpl(6, -1, -2)", -2},
        {"Cmpl(6, -1, -1)", -1},
        {"Cmpl(7, -1, -2)", -1},
        {"Cmpl(7, -2, -2)", -2},
        {"Cmpl(0, -1, -1)", -2},
        {"LinearTap(2, 4, 10, 5)", 1.5},
        {"LinearTap(2, 4, 10, 0)", 1},
        {"ParabolicTap(2, 4, 10, 10)", 2},
        {"CosineTap(2, 4, 10, 0)", 1},
        {"CosineTap(2, 4, 10, 10)", 2},
        {"SineTap(2, 4, 10, 10)", 2},
        {"LinearTap(2, 4, 0, 5)", 0},
        {"CosineTap(2, 4, 0, 5)", 0},
        {"SineTap(2, 4, 0, 5)", 0},
        {"ParabolicTap(2, 4, 0, 5)", 0},
        {"Tap(5, 5, 6)", 1},
        {"Tap(6, 5, 6)", 1},
        {"Tap(4.9, 5, 6)", 0},
        {"RadToDeg(pi)", 180},
        {"GradToRad(200)", 3.1415926535897932385L},
        {"RadToGrad(pi)", 200},
        {"CycleToRad(0.5)", 3.1415926535897932385L},
        {"RadToCycle(pi)", 0.5},
    };
    // For results such as 180 the tolerance is smaller than the spacing of doubles, so those must
    // match exactly once narrowed.
    for (const Case& c : cases)
        EXPECT_NEAR(static_cast<double>(Eval(c.text)), static_cast<double>(c.expected), 1e-15) << c.text;
    // Compared in long double without narrowing, so the conversion factor has to carry full
    // precision.
    EXPECT_EQ(Eval("DEGTORAD(180)"), 3.1415926535897932385L);
}

// The first name of the set is already there, so the repeat stops before adding anything and
// reports false.
TEST_F(ParserFunctions, SecondRegistrationFailsWithoutRaising)
{
    const int count = parser.IdentCount();
    EXPECT_FALSE(qorAddFunctions(parser));
    EXPECT_EQ(parser.IdentCount(), count);
    EXPECT_FALSE(qorAddFunctions(nullptr));
}

// Names registered ahead of the clash stay in the parser; there is no rollback. A caller that gets
// false may therefore hold a partly filled function set.
TEST(ParserFunctionsRegistration, StopsAtTheFirstNameAlreadyThere)
{
    TCExpressionParser parser;
    parser.AddConstant("degtorad", 1);
    const int before = parser.IdentCount();
    EXPECT_FALSE(qorAddFunctions(parser));
    EXPECT_EQ(parser.IdentCount(), before + 5);  // min, max, Cmp, Cmpl, IFFC
}

}  // namespace
