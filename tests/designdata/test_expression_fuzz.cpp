// Bounded fuzzing of the evaluator: deterministic random texts built from the
// characters and names that design texts use. Every text must end in a value
// or in one of the evaluator's codes 150 to 161, never in anything else, and
// the outcomes must not change under a locale whose decimal separator is ",".
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "designdata/CExpressionParser.h"
#include "designdata/qorParser.h"
#include "tests/platform/DecimalCommaLocale.h"

namespace {

// What one text led to: a value when ok is set, otherwise the evaluator's error code. Keeping both
// in one record lets two runs be compared text by text.
struct Outcome {
    bool ok = false;
    long double value = 0;
    int code = 0;
    bool operator==(const Outcome& o) const
    {
        // Bitwise equal values; NaN never occurs, which the test checks.
        return ok == o.ok && code == o.code && (!ok || value == o.value);
    }
};

// A random expression that follows the grammar, so that most of them
// evaluate: numbers with decimals and exponents, names, calls, signs, powers.
std::string GrammarText(std::mt19937& random, int depth)
{
    static const char* const numbers[] = {"0", "1", "2.5", ".25", "3e2", "1.5E-3", "7.", "0.1", "12345.678"};
    static const char* const operators[] = {"+", "-", "*", "/", "^"};
    // The table is taken by reference so that it stays an array; as a pointer, sizeof would no
    // longer give the number of entries.
    const auto pick = [&](auto& table) { return std::string(table[random() % (sizeof(table) / sizeof(table[0]))]); };
    // The depth limit guarantees that the recursion ends. Before that, one draw in three stops
    // early, so the texts vary in size.
    if (depth <= 0 || random() % 3 == 0) {
        switch (random() % 4) {
        case 0: return "x";
        case 1: return "pi";
        // Two of the four draws land here, so numbers are as frequent as x and pi together.
        default: return pick(numbers);
        }
    }
    switch (random() % 6) {
    case 0: return "(" + GrammarText(random, depth - 1) + ")";
    case 1: return "-" + GrammarText(random, depth - 1);
    case 2: return "sin(" + GrammarText(random, depth - 1) + ")";
    case 3: return "min(" + GrammarText(random, depth - 1) + ", " + GrammarText(random, depth - 1) + ")";
    case 4: return "Cmp(1, " + GrammarText(random, depth - 1) + "," + GrammarText(random, depth - 1) + ")";
    default: return GrammarText(random, depth - 1) + pick(operators) + GrammarText(random, depth - 1);
    }
}

std::vector<std::string> MakeInputs(unsigned seed, int count)
{
    static const char* const pieces[] = {
        "0",          "1",        "2",          "7",      ".",      "5",     "e",      "E",        "+",
        "-",          "*",        "/",          "^",      "(",      ")",     ",",      "=",        " ",
        "\t",         "1e3",      "2.5",        ".25",    "1e-400", "1e400", "9e4931", "x",        "y",
        "pi",         "sin(",     "hypot(",     "logn(",  "sqrt(",  "ln(",   "exp(",   "arccos(",  "round(",
        "Cmp(",       "IFFC(",    "LinearTap(", "min(",   "a",      "a=",    "#",      "\xc3\xa4", "" /* a zero byte */,
        "((((((((((", "))))))))", "----------", "^2^2^2",
    };
    const std::size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    // The generator's sequence is fixed by its seed, so a failing text number can be reproduced by
    // running the test again.
    std::mt19937 random(seed);
    std::vector<std::string> inputs;
    inputs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Even positions get well-formed expressions and odd ones get random pieces, so both the
        // value paths and the error paths are reached.
        if (i % 2 == 0) {
            inputs.push_back(GrammarText(random, 5));
            continue;
        }
        std::string text;
        // Counts pieces, not characters: 0 to 23 of them, where one piece may itself be ten
        // characters long. Zero pieces give an empty text.
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) {
            if (random() % 8 == 0) {
                text += static_cast<char>(random() % 256);  // any byte, zero included
            } else {
                const char* p = pieces[random() % pieceCount];
                // A C string stops at its zero byte, so the empty piece has to be turned into a
                // one-character string explicitly; appending it directly would add nothing.
                text += *p ? std::string(p) : std::string(1, '\0');
            }
        }
        inputs.push_back(std::move(text));
    }
    return inputs;
}

std::vector<Outcome> EvaluateAll(const std::vector<std::string>& inputs)
{
    std::vector<Outcome> outcomes;
    outcomes.reserve(inputs.size());
    long double x = 0.5L, y = -3;
    for (const std::string& text : inputs) {
        // Each text gets a fresh parser, so a name assigned by one text cannot change the outcome
        // of the next.
        TCExpressionParser parser;
        qorAddFunctions(parser);
        parser.AddVariable("x", x);
        parser.AddVariable("y", y);
        parser.Expression = text;
        Outcome o;
        try {
            o.value = parser.AnalyzeExpression();
            o.ok = true;
        } catch (const TCParserException& e) {
            o.code = e.ErrorCode;
        }
        outcomes.push_back(o);
    }
    return outcomes;
}

TEST(ExpressionFuzz, EveryTextEndsInValueOrEvaluatorCode)
{
    const int count = 4000;
    const std::vector<std::string> inputs = MakeInputs(20261216u, count);
    const std::vector<Outcome> outcomes = EvaluateAll(inputs);
    int values = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Outcome& o = outcomes[i];
        if (o.ok) {
            ++values;
            // An overflow to infinity or a NaN returned as a value counts as a failure; such texts
            // must end in an error code.
            EXPECT_TRUE(std::isfinite(o.value)) << "text #" << i;
        } else {
            EXPECT_GE(o.code, 150) << "text #" << i;
            EXPECT_LE(o.code, 161) << "text #" << i;
        }
    }
    // The generator must reach the value paths, not only the errors.
    EXPECT_GT(values, count / 4);
}

TEST(ExpressionFuzz, OutcomesDoNotDependOnTheNumberLocale)
{
    const std::vector<std::string> inputs = MakeInputs(7u, 3000);
    // Sets a known starting point, so the first run does not depend on the locale the test program
    // inherited.
    std::setlocale(LC_ALL, "C");
    const std::vector<Outcome> inC = EvaluateAll(inputs);

    std::vector<Outcome> inGerman;
    long double fixed = 0;
    std::string text;
    {
        const localetest::DecimalCommaLocale german;
        // Without a comma locale both runs would use the point and the comparison would prove
        // nothing, so its absence fails the test. The next check confirms that the C library
        // really uses the comma.
        ASSERT_TRUE(german.active()) << "no German locale available and none could be made";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        inGerman = EvaluateAll(inputs);
        TCExpressionParser parser;
        parser.Expression = "1.5+0.25";
        fixed = parser.AnalyzeExpression();
        // Both the parsing and the formatting have to happen while the comma locale is active; the
        // results are stored outside the block and compared after it ends.
        text = parser.GetAsString();
    }

    EXPECT_EQ(fixed, 1.75L);
    EXPECT_EQ(text, "1.75");
    // Relies on Outcome's equality, so a text that fails under both locales must also fail with
    // the same code.
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(inC[i] == inGerman[i]) << "text #" << i;
}

}  // namespace
