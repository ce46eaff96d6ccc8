/*
 * Puts the material table's routines into an expression evaluator and computes their calls as
 * expression text. Table definitions are first turned into entries of template, argument count and
 * routine; Register then picks the evaluator's method for that count. Lasting state sits in the
 * caller's parser: the names added to it and its Expression, which a calculation overwrites.
 * InitFunctionSet belongs before qorFPredefinedCalc on the same parser, since calculating
 * registers nothing. A TCParserException from adding or evaluating ends here, as an error text or
 * as the value 0.
 */
#include "designdata/qorFunctions.h"

#include <cmath>
#include <variant>
#include <vector>

std::string ParserFunctionName(const std::string& callTemplate)
{
    // Cuts by length without looking at the characters: "Abc()" gives "Abc" and "()" an empty
    // name. The size test keeps size() - 2 from wrapping around on shorter text.
    return callTemplate.size() >= 2 ? callTemplate.substr(0, callTemplate.size() - 2) : std::string();
}

namespace {

// Registers the routine with the evaluator's entry for its number of
// arguments; false when the routine does not take that many.
bool Register(TCExpressionParser& parser, const std::string& name, int count, const TStRoutine& routine)
{
    // The count and the type held in the variant must agree: a three-argument routine entered with
    // count 2 matches neither test and gives false. The *f and *m tests also turn away a held but
    // empty routine.
    switch (count) {
    case 0:
        if (auto f = std::get_if<TStFunction0Param>(&routine); f && *f) {
            parser.AddFunction0Param(name, *f);
            return true;
        }
        if (auto m = std::get_if<TStMethod0Param>(&routine); m && *m) {
            parser.AddMethod0Param(name, *m);
            return true;
        }
        return false;
    case 1:
        if (auto f = std::get_if<TStFunction1Param>(&routine); f && *f) {
            parser.AddFunction1Param(name, *f);
            return true;
        }
        if (auto m = std::get_if<TStMethod1Param>(&routine); m && *m) {
            parser.AddMethod1Param(name, *m);
            return true;
        }
        return false;
    case 2:
        if (auto f = std::get_if<TStFunction2Param>(&routine); f && *f) {
            parser.AddFunction2Param(name, *f);
            return true;
        }
        if (auto m = std::get_if<TStMethod2Param>(&routine); m && *m) {
            parser.AddMethod2Param(name, *m);
            return true;
        }
        return false;
    case 3:
        if (auto f = std::get_if<TStFunction3Param>(&routine); f && *f) {
            parser.AddFunction3Param(name, *f);
            return true;
        }
        if (auto m = std::get_if<TStMethod3Param>(&routine); m && *m) {
            parser.AddMethod3Param(name, *m);
            return true;
        }
        return false;
    case 4:
        if (auto f = std::get_if<TStFunction4Param>(&routine); f && *f) {
            parser.AddFunction4Param(name, *f);
            return true;
        }
        return false;
    default: return false;
    }
}

bool HasRoutine(const TStRoutine& routine)
{
    return std::visit(
        [](const auto& r) {
            // monostate has no conversion to bool, so without its own branch the lambda would not
            // compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>)
                return false;
            else
                return static_cast<bool>(r);
        },
        routine);
}

}  // namespace

void AddFunctionToParser(TCExpressionParser& parser, const TSParserFunctionEntry& entry, std::string& errorText)
{
    errorText.clear();
    try {
        // The result is dropped: an entry whose count and routine disagree leaves errorText empty,
        // just as a registered one does.
        Register(parser, ParserFunctionName(entry.Template), entry.ParamCount, entry.Routine);
    } catch (const TCParserException& e) {
        errorText = e.what();
    }
}

void InitFunctionSet(TCExpressionParser& parser, std::span<const TSParserFunctionEntry> rows)
{
    std::string ignored;
    for (const TSParserFunctionEntry& row : rows) {
        if (!HasRoutine(row.Routine)) continue;
        // The lookup uses lower case, "abc" for "Abc()", while registration passes the name as
        // written. Asking anew for each row also skips a later row that repeats a name just added.
        if (parser.FindIdent(ParserLowerCase(ParserFunctionName(row.Template))) >= 0) continue;
        AddFunctionToParser(parser, row, ignored);
    }
}

long double qorFPredefinedCalc(TCExpressionParser* parser, const std::string& callText, long double percent)
{
    if (!parser) return 0;
    parser->Expression = callText;
    long double value = 0;
    try {
        value = parser->AnalyzeExpression();
    } catch (const TCParserException&) {
        return 0;
    }
    // Scaling comes before the finite test, so an overflow it causes also ends as 0. With percent
    // 5 a value of 2 becomes 2 * 1.05 = 2.1.
    if (percent != 0) value *= percent / 100 + 1;
    return std::isfinite(value) ? value : 0;
}

// ---------------------------------------------------------------------------

namespace {

// The table's routines of up to four arguments as evaluator routines.
TStRoutine EvaluatorRoutine(const TSFunctionRoutine& routine)
{
    // A type without a case here comes back as an empty routine, which the span overload of
    // InitFunctionSet skips.
    if (auto f = std::get_if<TStFunction2Param>(&routine)) return *f;
    if (auto f = std::get_if<TStFunction3Param>(&routine)) return *f;
    if (auto f = std::get_if<TStFunction4Param>(&routine)) return *f;
    return {};
}

int ParameterCount(const TEParameters& set) { return static_cast<int>(VYRPSetToArray(set).size()); }

}  // namespace

TSParserFunctionEntry ParserFunctionEntry(const TSFunctionDef& def)
{
    return TSParserFunctionEntry{std::string(def.Template), ParameterCount(def.Parameters), EvaluatorRoutine(def.Func)};
}

void AddFunctionToParser(TCExpressionParser& parser, const TSFunctionDef& def, std::string& errorText)
{
    AddFunctionToParser(parser, ParserFunctionEntry(def), errorText);
}

void InitFunctionSet(TCExpressionParser& parser, const TEFunctionCodes& codes)
{
    std::vector<TSParserFunctionEntry> rows;
    for (const TSFunctionDef& def : VYRF)
        if (codes.Contains(def.Code) && ::HasRoutine(def)) rows.push_back(ParserFunctionEntry(def));
    InitFunctionSet(parser, std::span<const TSParserFunctionEntry>(rows));
}

bool qorFPredefinedInit(TSCalcFunction& calc, TEFunctionCode code, long double percent)
{
    // Starts from the initial record so that nothing of an earlier function stays in fields not
    // set below.
    calc = CalcFunctionInit;
    calc.Def = VYRFFunctionDef(code);
    calc.Text.clear();
    calc.Percent = percent;
    return true;
}

void qorFPredefinedClear(TSCalcFunction& calc)
{
    if (calc.Def.Code != fcNone) calc = CalcFunctionInit;
}

long double qorFPredefinedCalc(TCExpressionParser* parser, const TSCalcFunction& calc, const TDoubleArray& values)
{
    if (!parser) return 0;
    // The call text is built anew from the kind and the values; calc.Text is not read.
    return qorFPredefinedCalc(parser, VYRFExpression(calc.Def.Code, values), calc.Percent);
}

long double qorFPredefinedCalc(TCExpressionParser* parser, const TSCalcFunction& calc, const std::string& arguments)
{
    if (!parser) return 0;
    return qorFPredefinedCalc(parser, VYRFExpression(calc.Def.Code, arguments), calc.Percent);
}
