// Registering rows of the material function table in an evaluator and
// evaluating a prepared call with its percentage correction.
#include <gtest/gtest.h>

#include <vector>

#include "designdata/qorFunctions.h"

namespace {

long double Twice(long double lambda, long double t) { return 2 * lambda + t; }
long double Sum3(long double a, long double b, long double c) { return a + b + c; }

std::vector<TSParserFunctionEntry> Rows()
{
    std::vector<TSParserFunctionEntry> rows(4);
    rows[0] = {"Table", 0, {}};  // no routine
    rows[1] = {"SilicaLike()", 2, TStFunction2Param{Twice}};
    rows[2] = {"DopedLike()", 3, TStFunction3Param{Sum3}};
    rows[3] = {"SixArgs()", 6, TStFunction2Param{Twice}};  // more than four: never registered
    return rows;
}

TEST(ParserFunctionTable, RegistersRowsOnceAndEvaluatesCalls)
{
    TCExpressionParser parser;
    const std::vector<TSParserFunctionEntry> rows = Rows();
    InitFunctionSet(parser, rows);
    const int count = parser.IdentCount();
    // Two of the four rows add a name: the row without a routine and the six-argument row are
    // passed over.
    EXPECT_EQ(count, 31 + 2);
    // Repeating the registration must neither raise nor add names, so callers may run it again on
    // the same evaluator.
    InitFunctionSet(parser, rows);
    EXPECT_EQ(parser.IdentCount(), count);
    EXPECT_EQ(parser.FindIdent("sixargs"), -1);

    // Twice gives 2*1.5 + 25 = 28, unchanged by a correction of 0. In the next call Sum3 gives 6,
    // and 50 percent on top makes 9.
    EXPECT_EQ(qorFPredefinedCalc(&parser, "SilicaLike(1.5, 25)", 0), 28);
    EXPECT_EQ(qorFPredefinedCalc(&parser, "dopedlike(1, 2, 3)", 50), 9);
    EXPECT_EQ(qorFPredefinedCalc(&parser, "DopedLike(1, 2)", 0), 0);  // too few arguments
    EXPECT_EQ(qorFPredefinedCalc(nullptr, "1", 0), 0);
}

// The error text is an output in both directions: a failure replaces the old text, and a later
// success empties it, so callers can test for an empty string.
TEST(ParserFunctionTable, DuplicateBecomesErrorText)
{
    TCExpressionParser parser;
    std::string error = "old";
    AddFunctionToParser(parser, {"Sin()", 2, TStFunction2Param{Twice}}, error);
    EXPECT_EQ(error, "duplicate identifier \"Sin\"\r\n\"\"");
    AddFunctionToParser(parser, {"Fresh()", 2, TStFunction2Param{Twice}}, error);
    EXPECT_EQ(error, "");
    EXPECT_GE(parser.FindIdent("fresh"), 0);
}

}  // namespace
