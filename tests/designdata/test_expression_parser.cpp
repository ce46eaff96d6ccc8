// The expression evaluator: grammar, numbers, names, errors with their codes,
// positions and texts, and the limits that keep hostile texts harmless.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "designdata/CExpressionParser.h"

namespace {

// An engaged value means the evaluation returned; an empty one means it threw, and the other four
// fields then hold what the exception carried. On success they keep their defaults, so code 0 goes
// with a value.
struct Outcome {
    std::optional<long double> value;
    int code = 0;
    int position = 0;
    std::string token;
    std::string message;
};

// Turns a TCParserException into data that tests can compare; an exception of another type escapes
// and fails the running test. The caller's parser keeps its definitions and handlers from one call
// to the next.
Outcome Evaluate(TCExpressionParser& parser, const std::string& text)
{
    Outcome outcome;
    parser.Expression = text;
    try {
        outcome.value = parser.AnalyzeExpression();
    } catch (const TCParserException& e) {
        outcome.code = e.ErrorCode;
        outcome.position = e.Position;
        outcome.token = e.TokenText;
        outcome.message = e.what();
    }
    return outcome;
}

Outcome Evaluate(const std::string& text)
{
    TCExpressionParser parser;
    return Evaluate(parser, text);
}

struct ValueCase {
    const char* text;
    long double expected;
};

TEST(ExpressionParser, EvaluatesGrammarAndBuiltins)
{
    // 2^3^2 is 512 because powers group to the right, 2^(3^2) = 2^9; from the left it would be 8^2
    // = 64. Differences group to the left, so 10-4-3 is 6-3 = 3. The sign applies after the power,
    // which makes -2^2 equal -4. Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4, and
    // Sqrt ignores the sign of its argument.
    const ValueCase cases[] = {
        {"2^3^2", 512},     {"-2^2", -4},       {"2*-3", -6},        {"(1+2)*3", 9},         {".5", 0.5},
        {"1e3", 1000},      {"1E-2", 0.01},     {"1.e2", 100},       {"8/2/2", 2},           {"10-4-3", 3},
        {"--3", 3},         {"+-+2", -2},       {"SIN(0)", 0},       {"sin(0)", 0},          {"Sqrt(-4)", 2},
        {"round(2.5)", 2},  {"round(3.5)", 4},  {"round(-2.5)", -2}, {"frac(-2.75)", -0.75}, {"int(-2.75)", -2},
        {"trunc(2.75)", 2}, {"ceil(1.2)", 2},   {"floor(-1.2)", -2}, {"hypot(3, 4)", 5},     {"logn(2, 8)", 3},
        {"log10(1000)", 3}, {"log2(1024)", 10}, {"sqr(-3)", 9},      {"abs(-7)", 7},         {"\t 1 +\t2 ", 3},
        {"(-2)^3", -8},
    };
    for (const ValueCase& c : cases) {
        const Outcome o = Evaluate(c.text);
        ASSERT_TRUE(o.value.has_value()) << c.text << ": " << o.message;
        EXPECT_NEAR(static_cast<double>(*o.value), static_cast<double>(c.expected), 1e-15) << c.text;
    }
}

TEST(ExpressionParser, WorksInExtendedPrecision)
{
    EXPECT_EQ(Evaluate("pi").value, 3.1415926535897932385L);
    // 1 + 2^-60 is lost in a double but kept in the 64-bit mantissa.
    const Outcome o = Evaluate("(1 + 2^-60) - 1");
    ASSERT_TRUE(o.value.has_value());
    // Exact equality is intended, since 2^-60, the sum and the difference all fit a 64-bit
    // mantissa without rounding. Where long double is no wider than double, the result would be 0.
    EXPECT_EQ(*o.value, std::ldexp(1.0L, -60));
    EXPECT_NEAR(static_cast<double>(*Evaluate("arctan2(1, -1)").value), 3 * M_PI / 4, 1e-15);
}

// Positions count bytes from 1. An operand missing at the end of the text is reported one past the
// last byte, as 2+ at 3, and the empty text is reported at 0.
struct ErrorCase {
    const char* text;
    int code;
    int position;       // -1: not checked
    const char* token;  // nullptr: not checked
};

TEST(ExpressionParser, ReportsErrorsWithCodePositionAndToken)
{
    // Numeric failures point at the operator or function that failed: the slash of 1/0 is byte 2,
    // the caret of (-8)^(1/3) byte 5. A malformed number is reported whole from its first digit,
    // so 1e5.5 is not split into 1e5 and .5. 10^5000 fails because the 80-bit format ends near
    // 1.2e4932. In the last row the token is just the first byte of a two-byte UTF-8 letter.
    const ErrorCase cases[] = {
        {"", 150, 0, ""},
        {"   ", 153, 4, ""},
        {"1e", 151, 1, "1e"},
        {"1..2", 151, 1, "1..2"},
        {"1e5.5", 151, 1, "1e5.5"},
        {"1e+", 151, 1, "1e+"},
        {"2+", 153, 3, ""},
        {"pi()", 155, 3, nullptr},
        {"hypot(1 2)", 160, 9, "2"},
        {"sqrt 4", 158, 6, "4"},
        {"hypot(3,4", 159, 10, ""},
        {"foo + 1", 157, 1, "foo"},
        {"1 + foo", 157, 5, "foo"},
        {"1/0", 154, 2, nullptr},
        {"0/0", 154, -1, nullptr},
        {"ln(0)", 154, 1, "ln"},
        {"arccos(2)", 154, 1, "arccos"},
        {"cotan(0)", 154, 1, "cotan"},
        {"exp(20000)", 154, 1, "exp"},
        {"10^5000", 154, 3, nullptr},
        {"(-8)^(1/3)", 154, 5, nullptr},
        {"1e99999", 151, 1, "1e99999"},
        {"3 4", 155, 3, nullptr},
        {"2 # 3", 152, 3, "#"},
        {"(1+2", 155, 5, nullptr},
        {")", 153, 1, ")"},
        {"2 \xc3\xa4", 152, 3, "\xc3"},
    };
    for (const ErrorCase& c : cases) {
        const Outcome o = Evaluate(c.text);
        ASSERT_FALSE(o.value.has_value()) << c.text;
        EXPECT_EQ(o.code, c.code) << c.text << ": " << o.message;
        if (c.position >= 0) {
            EXPECT_EQ(o.position, c.position) << c.text;
        }
        // Comparing a std::string with a null character pointer is undefined behaviour, so rows
        // without an expected token must skip the comparison.
        if (c.token) {
            EXPECT_EQ(o.token, c.token) << c.text;
        }
    }
}

TEST(ExpressionParser, ZeroByteInsideTextIsUnknownCharacter)
{
    // The explicit length keeps the zero byte, the fourth of six. Without it the string would end
    // there and 1+2 would evaluate to 3.
    const Outcome o = Evaluate(std::string("1+2\0+5", 6));
    EXPECT_EQ(o.code, 152);
    EXPECT_EQ(o.position, 4);
}

TEST(ExpressionParser, MessageHasCodeTextPositionTokenAndExpression)
{
    EXPECT_EQ(Evaluate("").message, "empty expression\r\n\"\"");
    EXPECT_EQ(Evaluate("2 # 3").message, "unknown character at position 3 \"#\"\r\n\"2 # 3\"");
    EXPECT_EQ(Evaluate("2+").message, "expected function, number, sign, or ( at position 3\r\n\"2+\"");
    EXPECT_EQ(ParserErrorText(99), "unknown error");
    EXPECT_EQ(ParserErrorText(0), "OK");
}

TEST(ExpressionParser, DefinitionsAndDuplicates)
{
    TCExpressionParser parser;
    const Outcome first = Evaluate(parser, "a = 3");
    ASSERT_TRUE(first.value.has_value());
    EXPECT_EQ(*first.value, 3);
    EXPECT_EQ(*Evaluate(parser, "A*2").value, 6);

    const Outcome again = Evaluate(parser, "a = 4");
    EXPECT_EQ(again.code, 161);
    EXPECT_EQ(again.token, "a");
    EXPECT_EQ(parser.LastError(), 161);
    EXPECT_EQ(parser.StackCount(), 0);

    // The duplicate test ignores case, so a name can never be shadowed by a
    // second record that lookups would not find.
    EXPECT_THROW(parser.AddConstant("A", 1), TCParserException);
    EXPECT_THROW(parser.AddFunction1Param("SIN", [](long double x) { return x; }), TCParserException);
    EXPECT_EQ(*Evaluate(parser, "sin(0)").value, 0);

    parser.AllowEqual = false;
    EXPECT_EQ(Evaluate(parser, "b = 1").code, 157);
}

TEST(ExpressionParser, DefinitionEarlierInFailingTextStays)
{
    TCExpressionParser parser;
    EXPECT_EQ(Evaluate(parser, "(q = 2) + foo").code, 157);
    EXPECT_EQ(*Evaluate(parser, "q").value, 2);
}

TEST(ExpressionParser, VariablesAreReadAtEachUse)
{
    TCExpressionParser parser;
    long double w = 2;
    // The parser reads w at evaluation time, so w must stay alive for as long as texts use the
    // name.
    parser.AddVariable("W", w);
    EXPECT_EQ(*Evaluate(parser, "w*3").value, 6);
    w = 5;
    EXPECT_EQ(*Evaluate(parser, "w*3").value, 15);
    // Infinity enters through the variable without an operation having failed first; infinity
    // times 0 is NaN, which has to be reported as 154.
    w = std::numeric_limits<long double>::infinity();
    EXPECT_EQ(Evaluate(parser, "w*0").code, 154);
}

TEST(ExpressionParser, UpdateAndRemoveIdentifiers)
{
    TCExpressionParser parser;
    int added = 0;
    parser.OnAddIdentifier = [&](TCExpressionParser&) { ++added; };
    const int builtins = parser.IdentCount();
    EXPECT_EQ(builtins, 31);

    parser.UpdateIdentifier("k", 2.0L);
    EXPECT_EQ(added, 1);
    // The text is evaluated while k still holds 2, so the record ends up as 2*10 = 20.
    parser.UpdateIdentifier("K", "k*10");  // overwrites, no new record
    EXPECT_EQ(added, 1);
    EXPECT_EQ(*Evaluate(parser, "k").value, 20);
    long double storage = 7;
    parser.UpdateIdentifier("sin", &storage);  // any kind can be overwritten
    EXPECT_EQ(*Evaluate(parser, "sin").value, 7);

    parser.Expression = "keep";
    // A failed update must restore the caller's Expression and leave no record for m behind.
    EXPECT_THROW(parser.UpdateIdentifier("m", "1+"), TCParserException);
    EXPECT_EQ(parser.Expression, "keep");
    EXPECT_EQ(parser.FindIdent("m"), -1);

    parser.RemoveIdentifier("K");
    EXPECT_EQ(parser.FindIdent("k"), -1);
    std::vector<std::string> names;
    parser.GetIdentList(names);
    EXPECT_EQ(names.front(), "abs");
    EXPECT_EQ(static_cast<int>(names.size()), builtins);

    parser.ClearIdentifiers();
    EXPECT_EQ(parser.IdentCount(), 0);
    EXPECT_EQ(Evaluate(parser, "pi").code, 157);
    parser.AddInternalFunctions();
    EXPECT_EQ(added, 1);  // built-ins do not notify
    EXPECT_THROW(parser.AddInternalFunctions(), TCParserException);
}

TEST(ExpressionParser, UnknownNamesGoToTheHandler)
{
    TCExpressionParser parser;
    // The handler receives the name in lower case, so it compares with lambda although the text
    // says Lambda. Leaving value untouched keeps the name unknown, which gives 157 for other.
    parser.OnGetIdentValue = [](TCExpressionParser&, const std::string& name, long double& value) {
        if (name == "lambda") value = 1.55L;
    };
    EXPECT_EQ(*Evaluate(parser, "Lambda*2").value, 3.1L);
    EXPECT_EQ(Evaluate(parser, "other").code, 157);
}

TEST(ExpressionParser, RoutinesAndMethods)
{
    TCExpressionParser parser;
    long double scale = 3;
    parser.AddMethod1Param("scaled", [&](long double v) { return v * scale; });
    parser.AddMethod3Param("mid", [](long double a, long double b, long double c) { return a - b + c; });
    parser.AddMethod0Param("three", [] { return 3.0L; });
    // The weights give each argument a decimal digit of its own: 1, 2, 3, 4 make 1 + 20 + 300 +
    // 4000 = 4321, while reversed arguments would make 1234.
    parser.AddFunction4Param("sum4", [](long double a, long double b, long double c, long double d) {
        return a + 10 * b + 100 * c + 1000 * d;
    });
    parser.AddMethod1Param("fails", [](long double) -> long double { throw std::domain_error("x"); });
    EXPECT_EQ(*Evaluate(parser, "scaled(2)").value, 6);
    EXPECT_EQ(*Evaluate(parser, "mid(1, 2, 3)").value, 2);  // arguments in written order
    EXPECT_EQ(*Evaluate(parser, "three+1").value, 4);
    EXPECT_EQ(*Evaluate(parser, "sum4(1,2,3,4)").value, 4321);
    const Outcome o = Evaluate(parser, "1+fails(1)");
    EXPECT_EQ(o.code, 154);
    EXPECT_EQ(o.token, "fails");
}

TEST(ExpressionParser, IntegerAndTextResults)
{
    TCExpressionParser parser;
    parser.Expression = "2.5";
    // Halves go to the even neighbour, here 2 and below -4; cutting off the fraction would give -3
    // for -3.5.
    EXPECT_EQ(parser.GetAsInteger(), 2);
    parser.Expression = "-3.5";
    EXPECT_EQ(parser.GetAsInteger(), -4);
    parser.Expression = "1e12";  // checked before it becomes an int
    try {
        parser.GetAsInteger();
        FAIL() << "no error";
    } catch (const TCParserException& e) {
        EXPECT_EQ(e.ErrorCode, 154);
    }
    parser.Expression = "1/4";
    EXPECT_EQ(parser.GetAsString(), "0.25");
    EXPECT_EQ(AnalyzeExpr("sqr(3)"), 9);
}

TEST(ExpressionParser, HostileTextsEndInCode156)
{
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(Evaluate(deep).code, 156);
    EXPECT_EQ(Evaluate(std::string(5000, '-') + "1").code, 156);
    std::string powers = "1";
    // Because powers group to the right, each one has to wait for all that follow, so a
    // flat-looking chain nests as deeply as parentheses do.
    for (int i = 0; i < 5000; ++i) powers += "^1";
    EXPECT_EQ(Evaluate(powers).code, 156);
    EXPECT_EQ(Evaluate(std::string(TCExpressionParser::kMaxExpressionLength + 1, '1')).code, 156);

    // Within the limits nesting and long flat sums work.
    const std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_EQ(*Evaluate(fine).value, 1);
    std::string sum = "0";
    // Sums group to the left, so each +1 can be finished before the next is read and the chain
    // needs no depth. The text is 1 + 2*10000 = 20001 characters long, which kMaxExpressionLength
    // must continue to allow.
    for (int i = 0; i < 10000; ++i) sum += "+1";
    EXPECT_EQ(*Evaluate(sum).value, 10000);
}

TEST(ExpressionParser, UsableAfterAnError)
{
    TCExpressionParser parser;
    EXPECT_EQ(Evaluate(parser, "(1+").code, 153);
    EXPECT_EQ(parser.StackCount(), 0);
    EXPECT_EQ(*Evaluate(parser, "1+1").value, 2);
    EXPECT_EQ(parser.LastError(), 0);
}

}  // namespace
