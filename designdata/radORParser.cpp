/*
 * Fills an expression evaluator with coordinates, scan parameters and design variables, then
 * evaluates texts against them. The update functions can clear the evaluator's names before adding
 * their own. Evaluation through a record points x, y and z at that record, then goes through the
 * plain evaluator overload, where an evaluator error yields 0 and is recorded per thread. Because
 * the evaluator reads coordinates from the record's own storage, the record must outlive that
 * binding.
 */
#include "designdata/radORParser.h"

#include "designdata/qorParser.h"
#include "platform/MessageBox.h"

#include <utility>

void TSXYZParser::BindCoordinates()
{
    if (!parser) return;
    const struct {
        const char* name;
        long double* storage;
    } coordinates[] = {{"x", &x}, {"y", &y}, {"z", &z}};
    for (const auto& c : coordinates) {
        const int index = parser->FindIdent(c.name);
        // A name that is not a variable is left alone, and nothing is updated when it already
        // points here.
        if (index >= 0 && parser->Ident(index).Kind == ikVariable && parser->Ident(index).Variable != c.storage)
            parser->UpdateIdentifier(c.name, c.storage);
    }
}

bool IsParserIdentifier(const std::string& text)
{
    if (text.empty()) return false;
    // Explicit ASCII ranges keep the answer independent of the locale.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

void ClearParser(TSXYZParser& record)
{
    if (record.parser) record.parser->ClearIdentifiers();
}

void InitParserXYZ(TSXYZParser& record, long double x, long double y, long double z)
{
    if (!record.parser) return;
    record.x = x;
    record.y = y;
    record.z = z;
    record.parser->AddVariable("x", record.x);
    record.parser->AddVariable("y", record.y);
    record.parser->AddVariable("z", record.z);
}

void UpdateParserParams(TSXYZParser& record, std::span<const PSParserVarParam> list, bool clear)
{
    if (!record.parser) return;
    if (clear) ClearParser(record);
    // This raises if x, y and z are still bound, so clear = false suits only an evaluator without
    // them.
    InitParserXYZ(record, 0, 0, 0);
    int number = 0;
    for (const PSParserVarParam item : list) {
        // Counting before the skip ties names to list positions: with a null second item, the
        // third is still vn_3.
        ++number;
        if (!item || !item->Value) continue;
        record.parser->AddVariable("vn_" + std::to_string(number), *item->Value);
    }
}

void UpdateParserScanParams(TSXYZParser& record, std::span<const PSParserVarParam> list, bool clear)
{
    if (!record.parser) return;
    if (clear) ClearParser(record);
    InitParserXYZ(record, 0, 0, 0);
    for (const PSParserVarParam item : list) {
        if (!item || !item->Value) continue;
        record.parser->AddVariable(item->Name, *item->Value);
    }
}

void UpdateParser(TSXYZParser& record, std::span<const TSVariable* const> variables, bool clear)
{
    TCExpressionParser* parser = record.parser;
    if (!parser) return;
    if (clear) ClearParser(record);
    // Clearing removed the functions too, so they must return before any variable's expression is
    // evaluated.
    parser->AddInternalFunctions();
    qorAddFunctions(*parser);
    if (clear) InitParserXYZ(record, 0, 0, 0);

    // Last item first: the occurrence nearer the end of the list wins a name.
    // The expression may not define other names; the evaluator's text and
    // setting are restored however the loop ends.
    struct Restore {
        TCExpressionParser& parser;
        std::string expression;
        bool allowEqual;
        ~Restore()
        {
            parser.Expression = std::move(expression);
            parser.AllowEqual = allowEqual;
        }
    } restore{*parser, parser->Expression, parser->AllowEqual};
    parser->AllowEqual = false;
    // With a = "b*2" followed by b = "3", b is defined first and a then becomes 6.
    for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
        const TSVariable* variable = *it;
        if (!variable || variable->Name.empty() || variable->Expression.empty()) continue;
        if (!IsParserIdentifier(variable->Name)) continue;
        try {
            parser->Expression = variable->Expression;
            const long double value = parser->AnalyzeExpression();
            parser->AddConstant(variable->Name, value);
        } catch (const TCParserException&) {
            // The variable stays undefined; a text that uses it fails later
            // with "unknown function identifier".
        }
    }
}

namespace {

TSExpressionFailures& ThreadExpressionFailures()
{
    thread_local TSExpressionFailures failures;
    return failures;
}

thread_local bool quietFailures = false;

}  // namespace

void ReportExpressionFailure(const std::string& text, const std::string& message)
{
    TSExpressionFailures& failures = ThreadExpressionFailures();
    // Counted before the quiet test, so a suppressed failure still shows in the count.
    ++failures.Count;
    failures.Text = text;
    failures.Message = message;
    if (!quietFailures) plat::ShowMessage("Expression: " + text + "\r" + message);
}

// Keeping the earlier state lets these objects nest: the inner one's end leaves messages off until
// the outer one ends.
TQuietExpressionFailures::TQuietExpressionFailures() : wasQuiet_(quietFailures) { quietFailures = true; }
TQuietExpressionFailures::~TQuietExpressionFailures() { quietFailures = wasQuiet_; }

// Only evaluator errors become 0; other exceptions reach the caller. A null evaluator also gives 0
// but counts no failure, and the text stays set as the evaluator's expression.
long double EvaluateExpression(TCExpressionParser* parser, const std::string& text)
{
    if (!parser) return 0;
    parser->Expression = text;
    try {
        return parser->AnalyzeExpression();
    } catch (const TCParserException& e) {
        ReportExpressionFailure(text, e.what());
        return 0;
    }
}

// The reference is live, so copy Count before evaluating in order to compare it afterwards.
const TSExpressionFailures& ExpressionFailures() { return ThreadExpressionFailures(); }

long double EvaluateExpression(TSXYZParser& record, const std::string& text)
{
    if (!record.parser) return 0;
    record.BindCoordinates();
    return EvaluateExpression(record.parser, text);
}
