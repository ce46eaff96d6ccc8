// Binding coordinates, scan parameters and design variables into an
// evaluator, and the evaluation call that turns errors into a message and 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designdata/radORParser.h"
#include "platform/MessageBox.h"
#include "tests/designdata/RecordedBoxes.h"

namespace {

using designtest::RecordedBoxes;

// A record with its own evaluator, bound the way the design model binds it:
// scan parameters with clearing, then the variables.
class Binding : public ::testing::Test {
protected:
    // The member initializers run before this body, so the evaluator already exists here. The
    // fixture keeps ownership; a test that replaces the evaluator must point the record at the new
    // one.
    Binding() { record.parser = evaluator.get(); }

    void BindVariables(const std::vector<TSVariable>& items)
    {
        // Copied into the fixture first, because the list below holds pointers into this vector.
        variables = items;
        std::vector<const TSVariable*> list;
        for (const TSVariable& v : variables) list.push_back(&v);
        // Clearing has to come before UpdateParser, which raises a duplicate error on a fresh
        // evaluator's names.
        UpdateParserScanParams(record, {}, true);
        UpdateParser(record, list, false);
    }

    // An evaluation error also comes back as 0, so a test expecting 0 should look at the boxes
    // too.
    long double Eval(const std::string& text) { return EvaluateExpression(record, text); }
    bool Defined(const std::string& name) { return evaluator->FindIdent(name) >= 0; }

    static TSVariable Var(const std::string& name, const std::string& expression)
    {
        TSVariable v;
        v.Name = name;
        v.Expression = expression;
        return v;
    }

    std::unique_ptr<TCExpressionParser> evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser record;
    std::vector<TSVariable> variables;
    RecordedBoxes boxes;
};

// With w = 2*h before h = 3, h is bound first and w becomes 6. In the opposite order h is still
// unknown when w is tried, so w stays undefined and no box appears.
TEST_F(Binding, VariablesAreDefinedFromTheLastToTheFirst)
{
    struct Case {
        std::vector<TSVariable> items;
        const char* name;
        bool defined;
        long double value;
    };
    // Of two equal names, ignoring case, the later one wins because it is bound first. The d row
    // gives 4 + (-1) + 0 = 3.
    const Case cases[] = {
        {{Var("w", "2*h"), Var("h", "3")}, "w", true, 6},
        {{Var("h", "3"), Var("w", "2*h")}, "w", false, 0},
        {{Var("h", "3"), Var("w", "2*h")}, "h", true, 3},
        {{Var("w", "1"), Var("w", "2")}, "w", true, 2},
        {{Var("W", "1"), Var("w", "2")}, "w", true, 2},
        {{Var("w", "2"), Var("", "5"), Var("v", "")}, "w", true, 2},
        {{Var("d", "sqrt(16) + Cmp(1, 1, 2) + x")}, "d", true, 3},
    };
    for (const Case& c : cases) {
        evaluator = std::make_unique<TCExpressionParser>();
        record.parser = evaluator.get();
        BindVariables(c.items);
        EXPECT_EQ(Defined(c.name), c.defined) << c.name;
        if (c.defined) {
            EXPECT_EQ(Eval(c.name), c.value) << c.name;
        }
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// Joined as plain text, the second item would read r=7+0*1, and the third, put in parentheses,
// would become two valid groups with an assignment to t.
TEST_F(Binding, AVariableCannotDefineAnotherName)
{
    BindVariables({Var("p", "3+(q=5)"), Var("r=7+0*", "1"), Var("s", "1) + (t = 2")});
    EXPECT_FALSE(Defined("p"));
    EXPECT_FALSE(Defined("q"));
    EXPECT_FALSE(Defined("r"));
    EXPECT_FALSE(Defined("s"));
    EXPECT_FALSE(Defined("t"));
    EXPECT_TRUE(evaluator->AllowEqual);  // restored afterwards
}

TEST_F(Binding, FailingVariableIsReportedWhenUsed)
{
    BindVariables({Var("h", "3"), Var("w", "2*h")});
    EXPECT_EQ(Eval("w + 1"), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Expression: w + 1\runknown function identifier at position 1 \"w\"\r\n\"w + 1\"");
}

TEST_F(Binding, UpdateParserOnEvaluatorWithBuiltinsRaisesDuplicate)
{
    EXPECT_THROW(UpdateParser(record, {}, false), TCParserException);
}

// Positions count from 1, so the error in the two-character text is at 3, just past its end. A
// null evaluator gives 0 without a second box.
TEST_F(Binding, EvaluateExpressionShowsMessageAndGivesZero)
{
    EXPECT_EQ(EvaluateExpression(evaluator.get(), "2+"), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Expression: 2+\rexpected function, number, sign, or ( at position 3\r\n\"2+\"");
    EXPECT_EQ(EvaluateExpression(static_cast<TCExpressionParser*>(nullptr), "1"), 0);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// The names refer to the record's fields: changing y from 2 to 5 moves the sum from 6 to 9 without
// binding again. A second InitParserXYZ meets x already defined and raises.
TEST_F(Binding, CoordinatesAreReadAtEachUse)
{
    ClearParser(record);
    evaluator->AddInternalFunctions();
    InitParserXYZ(record, 1, 2, 3);
    EXPECT_EQ(Eval("x+y+z"), 6);
    record.y = 5;
    EXPECT_EQ(Eval("x+y+z"), 9);
    EXPECT_THROW(InitParserXYZ(record, 0, 0, 0), TCParserException);
}

// Evaluating through the copy must use the copy's x, and must not leave the original reading 10
// afterwards.
TEST_F(Binding, CopyEvaluatesWithItsOwnCoordinates)
{
    UpdateParserScanParams(record, {}, true);
    record.x = 1;
    TSXYZParser copy = record;
    copy.x = 10;
    EXPECT_EQ(EvaluateExpression(copy, "x"), 10);
    EXPECT_EQ(EvaluateExpression(record, "x"), 1);
    copy.x = 20;
    EXPECT_EQ(EvaluateExpression(copy, "x*2"), 40);
    EXPECT_EQ(record.x, 1);
}

// The number is the list position plus one. The null entry still uses up its place, so c becomes
// vn_3 and vn_2 stays undefined.
TEST_F(Binding, ParamsAreBoundAsNumberedNames)
{
    long double first = 1.5, third = 4;
    TSParserVarParam a{0, "a", &first}, c{0, "c", &third};
    const std::vector<PSParserVarParam> list = {&a, nullptr, &c};
    UpdateParserParams(record, list, true);
    EXPECT_EQ(Eval("vn_1 + vn_3"), 5.5);
    EXPECT_FALSE(Defined("vn_2"));
    third = 10;
    EXPECT_EQ(Eval("vn_3"), 10);
}

TEST_F(Binding, ScanParamsAreBoundByName)
{
    long double width = 2;
    TSParserVarParam w{0, "Width", &width};
    const std::vector<PSParserVarParam> list = {nullptr, &w};
    UpdateParserScanParams(record, list, true);
    std::vector<const TSVariable*> none;
    // Called without clearing, so the scan parameter bound just before survives.
    UpdateParser(record, none, false);
    EXPECT_EQ(Eval("width * 3 + x"), 6);
    width = 4;
    EXPECT_EQ(Eval("WIDTH"), 4);
}

TEST(BindingWithoutEvaluator, DoesNothing)
{
    TSXYZParser record;
    long double v = 1;
    TSParserVarParam p{0, "p", &v};
    const std::vector<PSParserVarParam> list = {&p};
    ClearParser(record);
    InitParserXYZ(record, 1, 2, 3);
    UpdateParserParams(record, list, true);
    UpdateParserScanParams(record, list, true);
    UpdateParser(record, {}, true);
    // The text 1 would evaluate to 1 if an evaluator were there; the x passed above is not stored
    // either.
    EXPECT_EQ(EvaluateExpression(record, "1"), 0);
    EXPECT_EQ(record.x, 0);
}

}  // namespace
