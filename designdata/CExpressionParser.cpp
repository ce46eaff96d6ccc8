/*
 * Evaluates arithmetic text by recursive descent over an operand stack. AnalyzeExpression loads
 * the first token, then GetExpression, GetTerm, GetFactor and GetBase descend by rising
 * precedence; each leaves one value on the stack and the token after its operand in token_. Names
 * are stored in lower case in idents_, with index_ mapping a name to its position, so the two must
 * change together. Errors met while parsing go through RaiseExprError, which empties the stack and
 * throws TCParserException. Scan position, token, stack and depth are members, so one parser runs
 * one evaluation at a time.
 */
#include "designdata/CExpressionParser.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/Text.h"

namespace {

constexpr long double kPi = 3.1415926535897932385L;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

locale_t CLocale()
{
    // Created once on first use and kept for the life of the process. A fixed C locale makes the
    // dot the decimal separator whatever locale the process has set.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Converts a whole number token in the C locale. False when any character is
// left over or the value overflows; an underflow to a tiny or zero value is a
// valid number.
bool ConvertNumber(const std::string& text, long double& value)
{
    // Without this test an empty text would pass, because strtold_l stops at its start, which is
    // also its end, and yields 0.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = strtold_l(text.c_str(), &end, CLocale());
    // For "1.2.3" the conversion stops before ".3", so the end pointer falls short and the token
    // is refused.
    if (end != text.c_str() + text.size()) return false;
    return std::isfinite(value);
}

// Round half to even, as the design texts expect of "round".
long double RoundHalfEven(long double x)
{
    // Ties look at the parity of the floor: 2.5 has floor 2, which is even, and gives 2; 3.5 has
    // floor 3 and gives 4; -2.5 has floor -3 and gives -2.
    const long double lower = std::floor(x);
    const long double diff = x - lower;
    if (diff < 0.5L) return lower;
    if (diff > 0.5L) return lower + 1.0L;
    return std::fmod(lower, 2.0L) == 0.0L ? lower : lower + 1.0L;
}

// The built-in functions.
long double FnAbs(long double x) { return std::fabs(x); }
long double FnArcTan(long double x) { return std::atan(x); }
long double FnCos(long double x) { return std::cos(x); }
long double FnExp(long double x) { return std::exp(x); }
// The sign is kept: -1.25 gives -0.25.
long double FnFrac(long double x) { return x - std::trunc(x); }
// Cuts toward zero, so -1.7 gives -1, where floor would give -2.
long double FnInt(long double x) { return std::trunc(x); }
long double FnTrunc(long double x) { return std::trunc(x); }
// Zero gives minus infinity and a negative argument NaN; neither is handled here, because
// PushChecked turns a result that is not finite into a numeric error.
long double FnLn(long double x) { return std::log(x); }
long double FnPi() { return kPi; }
long double FnRound(long double x) { return RoundHalfEven(x); }
long double FnSin(long double x) { return std::sin(x); }
// The square, not the root: sqr(3) is 9.
long double FnSqr(long double x) { return x * x; }
// The root is taken of the absolute value, so sqrt(-4) is 2 rather than an error.
long double FnSqrt(long double x) { return std::sqrt(std::fabs(x)); }
long double FnArcCos(long double x) { return std::acos(x); }
long double FnArcSin(long double x) { return std::asin(x); }
long double FnArcTan2(long double y, long double x) { return std::atan2(y, x); }
long double FnTan(long double x) { return std::tan(x); }
long double FnCotan(long double x) { return 1.0L / std::tan(x); }
long double FnHypot(long double a, long double b) { return std::hypot(a, b); }
long double FnCosh(long double x) { return std::cosh(x); }
long double FnSinh(long double x) { return std::sinh(x); }
long double FnTanh(long double x) { return std::tanh(x); }
long double FnArcCosh(long double x) { return std::acosh(x); }
long double FnArcSinh(long double x) { return std::asinh(x); }
long double FnArcTanh(long double x) { return std::atanh(x); }
long double FnLnXP1(long double x) { return std::log1p(x); }
long double FnLog10(long double x) { return std::log10(x); }
long double FnLog2(long double x) { return std::log2(x); }
// The base is the first argument: logn(2, 8) is 3. Base 1 divides by zero and ends as a numeric
// error in PushChecked.
long double FnLogN(long double base, long double x) { return std::log(x) / std::log(base); }
long double FnCeil(long double x) { return std::ceil(x); }
long double FnFloor(long double x) { return std::floor(x); }

}  // namespace

// ---------------------------------------------------------------------------

std::string ParserLowerCase(std::string_view text)
{
    // Only ASCII capitals change; other bytes stay as they are, so the result does not depend on a
    // locale.
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

std::string ParserErrorText(int code)
{
    switch (code) {
    case PARSER_OK: return "OK";
    case PARSER_EMPTY_EXPRESSION: return "empty expression";
    case PARSER_FLOAT_ERROR: return "error in floating point number";
    case PARSER_UNKNOWN_CHARACTER: return "unknown character";
    case PARSER_EXPECTED_OPERAND: return "expected function, number, sign, or (";
    case PARSER_NUMERIC_ERROR: return "numeric error";
    case PARSER_INVALID_EXPRESSION: return "invalid expression";
    case PARSER_STACK_OVERFLOW: return "operand stack overflow";
    case PARSER_UNKNOWN_IDENTIFIER: return "unknown function identifier";
    case PARSER_LEFT_PAR_EXPECTED: return "left parenthesis expected";
    case PARSER_RIGHT_PAR_EXPECTED: return "right parenthesis expected";
    case PARSER_COMMA_EXPECTED: return "comma expected";
    case PARSER_DUPLICATE_IDENTIFIER: return "duplicate identifier";
    default: return "unknown error";
    }
}

// The base class is initialised before the members, so BuildMessage reads both strings before they
// are moved from.
TCParserException::TCParserException(int code, int position, std::string tokenText, std::string expressionText)
    : std::runtime_error(BuildMessage(code, position, tokenText, expressionText)),
      ErrorCode(code),
      Position(position),
      TokenText(std::move(tokenText)),
      ExpressionText(std::move(expressionText))
{
}

// Position 0 means that no place is known and is left out, as is an empty token. For "1+$" the
// message is: unknown character at position 3 "$", followed by the expression in quotes on a
// second line.
std::string TCParserException::BuildMessage(int code, int position, const std::string& token,
                                            const std::string& expression)
{
    std::string message = ParserErrorText(code);
    if (position != 0) message += " at position " + std::to_string(position);
    if (!token.empty()) message += " \"" + token + "\"";
    message += "\r\n\"" + expression + "\"";
    return message;
}

// ---------------------------------------------------------------------------
// Names

TCExpressionParser::TCExpressionParser() { AddInternalFunctions(); }

void TCExpressionParser::CheckDuplicate(const std::string& name) const
{
    // Stored names are lower case; a name that differs only in case is the
    // same identifier for every lookup, so it is a duplicate too.
    if (FindIdent(ParserLowerCase(name)) >= 0)
        throw TCParserException(PARSER_DUPLICATE_IDENTIFIER, 0, name, Expression);
}

void TCExpressionParser::DoOnAddIdentifier(TStIdentRec record)
{
    // The size before the push is the position the record is about to take, and the name has to be
    // read before the record is moved.
    index_.emplace(record.Name, idents_.size());
    idents_.push_back(std::move(record));
    // The handler runs after both containers are updated, so it can already find the new name.
    if (!addingInternals_ && OnAddIdentifier) OnAddIdentifier(*this);
}

void TCExpressionParser::AddConstant(const std::string& name, long double value)
{
    // Built-in names count too: adding "Pi" fails while the built-in "pi" is registered.
    CheckDuplicate(name);
    TStIdentRec record;
    record.Name = ParserLowerCase(name);
    record.Kind = ikConstant;
    record.Value = value;
    DoOnAddIdentifier(std::move(record));
}

void TCExpressionParser::AddVariable(const std::string& name, long double& variable)
{
    CheckDuplicate(name);
    TStIdentRec record;
    record.Name = ParserLowerCase(name);
    record.Kind = ikVariable;
    // The address is kept, not the value: evaluation reads the caller's variable afresh, so it
    // must outlive the identifier.
    record.Variable = &variable;
    DoOnAddIdentifier(std::move(record));
}

// The count must fit the routine's type: GetParams parses that many arguments, while CallRoutine
// passes as many as the type takes.
void TCExpressionParser::AddRoutine(const std::string& name, TStIdentKind kind, int paramCount, TStRoutine routine)
{
    CheckDuplicate(name);
    TStIdentRec record;
    record.Name = ParserLowerCase(name);
    record.Kind = kind;
    record.ParamCount = paramCount;
    record.Routine = std::move(routine);
    DoOnAddIdentifier(std::move(record));
}

// This and the following wrappers tie the kind and argument count to the routine's type, so the
// two cannot disagree.
void TCExpressionParser::AddFunction0Param(const std::string& name, TStFunction0Param routine)
{
    AddRoutine(name, ikFunction, 0, routine);
}
void TCExpressionParser::AddFunction1Param(const std::string& name, TStFunction1Param routine)
{
    AddRoutine(name, ikFunction, 1, routine);
}
void TCExpressionParser::AddFunction2Param(const std::string& name, TStFunction2Param routine)
{
    AddRoutine(name, ikFunction, 2, routine);
}
void TCExpressionParser::AddFunction3Param(const std::string& name, TStFunction3Param routine)
{
    AddRoutine(name, ikFunction, 3, routine);
}
void TCExpressionParser::AddFunction4Param(const std::string& name, TStFunction4Param routine)
{
    AddRoutine(name, ikFunction, 4, routine);
}
void TCExpressionParser::AddMethod0Param(const std::string& name, TStMethod0Param routine)
{
    AddRoutine(name, ikMethod, 0, std::move(routine));
}
void TCExpressionParser::AddMethod1Param(const std::string& name, TStMethod1Param routine)
{
    AddRoutine(name, ikMethod, 1, std::move(routine));
}
void TCExpressionParser::AddMethod2Param(const std::string& name, TStMethod2Param routine)
{
    AddRoutine(name, ikMethod, 2, std::move(routine));
}
void TCExpressionParser::AddMethod3Param(const std::string& name, TStMethod3Param routine)
{
    AddRoutine(name, ikMethod, 3, std::move(routine));
}

void TCExpressionParser::AddInternalFunctions()
{
    // Silences OnAddIdentifier while the built-ins are registered; the destructor clears the flag
    // even when an Add call throws, as happens with "abs" if the built-ins are still present.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(addingInternals_);

    AddFunction1Param("abs", FnAbs);
    AddFunction1Param("arctan", FnArcTan);
    AddFunction1Param("cos", FnCos);
    AddFunction1Param("exp", FnExp);
    AddFunction1Param("frac", FnFrac);
    AddFunction1Param("int", FnInt);
    AddFunction1Param("trunc", FnTrunc);
    AddFunction1Param("ln", FnLn);
    AddFunction0Param("pi", FnPi);
    AddFunction1Param("round", FnRound);
    AddFunction1Param("sin", FnSin);
    AddFunction1Param("sqr", FnSqr);
    AddFunction1Param("sqrt", FnSqrt);
    AddFunction1Param("arccos", FnArcCos);
    AddFunction1Param("arcsin", FnArcSin);
    AddFunction2Param("arctan2", FnArcTan2);
    AddFunction1Param("tan", FnTan);
    AddFunction1Param("cotan", FnCotan);
    AddFunction2Param("hypot", FnHypot);
    AddFunction1Param("cosh", FnCosh);
    AddFunction1Param("sinh", FnSinh);
    AddFunction1Param("tanh", FnTanh);
    AddFunction1Param("arccosh", FnArcCosh);
    AddFunction1Param("arcsinh", FnArcSinh);
    AddFunction1Param("arctanh", FnArcTanh);
    AddFunction1Param("lnxp1", FnLnXP1);
    AddFunction1Param("log10", FnLog10);
    AddFunction1Param("log2", FnLog2);
    AddFunction2Param("logn", FnLogN);
    AddFunction1Param("ceil", FnCeil);
    AddFunction1Param("floor", FnFloor);
}

// Adds the constant or replaces whatever holds the name, built-ins included, without a duplicate
// error. A replaced record keeps its position, so index_ stays valid, and OnAddIdentifier is
// called only for a new name.
void TCExpressionParser::UpdateIdentifier(const std::string& name, long double value)
{
    TStIdentRec record;
    record.Name = ParserLowerCase(name);
    record.Kind = ikConstant;
    record.Value = value;
    const int index = FindIdent(record.Name);
    if (index >= 0)
        idents_[static_cast<std::size_t>(index)] = std::move(record);
    else
        DoOnAddIdentifier(std::move(record));
}

// Binds the name to the caller's storage, replacing an existing record in place. A null pointer is
// accepted and reads as 0 during evaluation.
void TCExpressionParser::UpdateIdentifier(const std::string& name, long double* variable)
{
    TStIdentRec record;
    record.Name = ParserLowerCase(name);
    record.Kind = ikVariable;
    record.Variable = variable;
    const int index = FindIdent(record.Name);
    if (index >= 0)
        idents_[static_cast<std::size_t>(index)] = std::move(record);
    else
        DoOnAddIdentifier(std::move(record));
}

// Stores the value of the expression as a constant, not the text: "2*3" stores 6, and later
// changes to names it used have no effect. The old record is still in place during evaluation, so
// "w+1" can be used to raise w by one.
void TCExpressionParser::UpdateIdentifier(const std::string& name, const std::string& expression)
{
    std::string saved = std::move(Expression);
    Expression = expression;
    long double value = 0;
    try {
        value = AnalyzeExpression();
    } catch (...) {
        // The caller's Expression is put back on failure too; the exception already carries its
        // own copy of the failing text.
        Expression = std::move(saved);
        throw;
    }
    Expression = std::move(saved);
    UpdateIdentifier(name, value);
}

void TCExpressionParser::RemoveIdentifier(const std::string& name)
{
    const int index = FindIdent(ParserLowerCase(name));
    // An unknown name is ignored.
    if (index < 0) return;
    idents_.erase(idents_.begin() + index);
    // Erasing moves the later records down by one, so their stored positions have to be computed
    // again.
    RebuildIndex();
}

// The built-in functions go as well; AddInternalFunctions registers them again.
void TCExpressionParser::ClearIdentifiers()
{
    idents_.clear();
    index_.clear();
}

void TCExpressionParser::RebuildIndex()
{
    index_.clear();
    for (std::size_t i = 0; i < idents_.size(); ++i) index_.emplace(idents_[i].Name, i);
}

// The name must already be in lower case, as no folding is done here. The returned position holds
// until an identifier is removed.
int TCExpressionParser::FindIdent(std::string_view name) const
{
    const auto found = index_.find(name);
    return found == index_.end() ? -1 : static_cast<int>(found->second);
}

void TCExpressionParser::GetIdentList(std::vector<std::string>& strings) const
{
    strings.clear();
    strings.reserve(idents_.size());
    // Names come out in lower case and in the order in which their records were added, since
    // replacing a record does not move it.
    for (const TStIdentRec& ident : idents_) strings.push_back(ident.Name);
}

// ---------------------------------------------------------------------------
// Stack

void TCExpressionParser::StackPush(long double value) { stack_.push_back(value); }

long double TCExpressionParser::StackPop()
{
    // An empty stack is reported as an invalid expression instead of reading past the end.
    if (stack_.empty()) RaiseExprError(PARSER_INVALID_EXPRESSION, tokenPosition_, "");
    const long double value = stack_.back();
    stack_.pop_back();
    return value;
}

long double TCExpressionParser::StackPeek() const { return stack_.empty() ? 0.0L : stack_.back(); }

void TCExpressionParser::PopOperand(long double& left, long double& right)
{
    // The right operand was pushed last and so comes off first; swapping the two lines would turn
    // 8-3 into 3-8.
    right = StackPop();
    left = StackPop();
}

void TCExpressionParser::PushChecked(long double value, int position, const std::string& token)
{
    // Arithmetic is checked here rather than before each operation: 1/0 becomes infinite, and
    // infinity or NaN is reported at the given position.
    if (!std::isfinite(value)) RaiseExprError(PARSER_NUMERIC_ERROR, position, token);
    StackPush(value);
}

// Does not return, so callers need no exit after it. The code stays in lastError_ until the next
// evaluation starts.
void TCExpressionParser::RaiseExprError(int code, int position, const std::string& token)
{
    StackClear();
    lastError_ = code;
    throw TCParserException(code, position, token, Expression);
}

// ---------------------------------------------------------------------------
// Evaluating

long double TCExpressionParser::AnalyzeExpression()
{
    lastError_ = 0;
    // This catches only text of length zero; a text of blanks gets past it and fails in GetBase
    // for want of an operand.
    if (Expression.empty()) RaiseExprError(PARSER_EMPTY_EXPRESSION, 0, "");
    if (Expression.size() > kMaxExpressionLength) RaiseExprError(PARSER_STACK_OVERFLOW, 0, "");

    StackClear();
    // A throw leaves GetFactor without its decrement, so the depth left by a failed evaluation has
    // to be cleared here.
    depth_ = 0;
    position_ = 0;
    // Moves from position 0 to the first character; the grammar methods expect the first token to
    // be loaded already.
    NextChar();
    GetToken();
    GetExpression();
    // Text left after a complete expression is an error: in "2 3" parsing stops after 2 with a
    // number still in token_.
    if (token_ != ssEol || StackCount() != 1) RaiseExprError(PARSER_INVALID_EXPRESSION, tokenPosition_, "");
    return StackPop();
}

int TCExpressionParser::GetAsInteger()
{
    const long double rounded = RoundHalfEven(AnalyzeExpression());
    // The limits are tested after rounding: 2147483647.5 rounds to 2147483648 and is refused,
    // while 2.5 rounds to 2. The check must precede the cast, which is undefined for values
    // outside int.
    if (!(rounded >= static_cast<long double>(INT_MIN) && rounded <= static_cast<long double>(INT_MAX)))
        RaiseExprError(PARSER_NUMERIC_ERROR, 0, "");
    return static_cast<int>(rounded);
}

// Fifteen significant digits hide the last binary rounding: 0.1+0.2 gives 0.3.
std::string TCExpressionParser::GetAsString() { return plat::Format("%.15Lg", AnalyzeExpression()); }

void TCExpressionParser::NextChar()
{
    // Positions count from 1, hence the index one lower below. Past the end currChar_ is a zero
    // character, but end tests use the position.
    ++position_;
    currChar_ = position_ <= Expression.size() ? Expression[position_ - 1] : '\0';
}

void TCExpressionParser::GetToken()
{
    tokenText_.clear();
    while (position_ <= Expression.size() && (currChar_ == ' ' || currChar_ == '\t')) NextChar();
    // Taken after blanks are skipped, so errors point at the token itself. Spaces and tabs are the
    // only blanks; a line break is an unknown character.
    tokenPosition_ = static_cast<int>(position_);

    // The end is found by position, so that a zero byte inside the text is an
    // unknown character rather than a silent end.
    if (position_ > Expression.size()) {
        token_ = ssEol;
        return;
    }
    const auto atText = [this] { return position_ <= Expression.size(); };

    if (IsAsciiLetter(currChar_) || currChar_ == '_') {
        while (atText() && (IsAsciiLetter(currChar_) || IsAsciiDigit(currChar_) || currChar_ == '_')) {
            // Lower case here matches the stored names, which makes lookups independent of case.
            tokenText_ += AsciiLower(currChar_);
            NextChar();
        }
        token_ = ssIdent;
        return;
    }

    if (IsAsciiDigit(currChar_) || currChar_ == '.') {
        // Dots are collected without counting them; GetNumber decides whether the whole token is a
        // number.
        while (atText() && (IsAsciiDigit(currChar_) || currChar_ == '.')) {
            tokenText_ += currChar_;
            NextChar();
        }
        if (atText() && (currChar_ == 'e' || currChar_ == 'E')) {
            tokenText_ += currChar_;
            NextChar();
            // An exponent mark must be followed by a sign, dot or digit, so "2e" and "2ex" fail
            // here instead of being split into a number and a name.
            if (!atText() || !(currChar_ == '+' || currChar_ == '-' || currChar_ == '.' || IsAsciiDigit(currChar_)))
                RaiseExprError(PARSER_FLOAT_ERROR, tokenPosition_, tokenText_);
            // A sign is taken only directly after the exponent mark: "1e-3-2" yields the token
            // "1e-3", and the second minus becomes an operator.
            tokenText_ += currChar_;
            NextChar();
            while (atText() && (IsAsciiDigit(currChar_) || currChar_ == '.')) {
                tokenText_ += currChar_;
                NextChar();
            }
        }
        token_ = ssNum;
        return;
    }

    switch (currChar_) {
    case '(': token_ = ssLPar; break;
    case ')': token_ = ssRPar; break;
    case ',': token_ = ssComma; break;
    case '+': token_ = ssPlus; break;
    case '-': token_ = ssMinus; break;
    case '*': token_ = ssTimes; break;
    case '/': token_ = ssDiv; break;
    case '=': token_ = ssEqual; break;
    case '^': token_ = ssPower; break;
    default: RaiseExprError(PARSER_UNKNOWN_CHARACTER, tokenPosition_, std::string(1, currChar_));
    }
    // Reached only for a known symbol, since the default case throws. The text serves later error
    // messages.
    tokenText_ = std::string(1, currChar_);
    NextChar();
}

void TCExpressionParser::GetExpression()
{
    GetTerm();
    while (token_ == ssPlus || token_ == ssMinus) {
        // Operator, position and text are saved because reading the right operand overwrites them.
        const TStToken op = token_;
        const int position = tokenPosition_;
        const std::string text = tokenText_;
        GetToken();
        GetTerm();
        long double left, right;
        PopOperand(left, right);
        // The result goes back before the loop continues, which groups from the left: 8-3-2 is
        // (8-3)-2, so 3.
        PushChecked(op == ssPlus ? left + right : left - right, position, text);
    }
}

void TCExpressionParser::GetTerm()
{
    GetFactor();
    // Products are finished before GetExpression sees a plus or minus, so 2+3*4 is 14. Equal ranks
    // group from the left: 12/4/3 is 1.
    while (token_ == ssTimes || token_ == ssDiv) {
        const TStToken op = token_;
        const int position = tokenPosition_;
        GetToken();
        GetFactor();
        long double left, right;
        PopOperand(left, right);
        PushChecked(op == ssTimes ? left * right : left / right, position, "");
    }
}

void TCExpressionParser::GetFactor()
{
    // Every nesting (parentheses, signs, powers, arguments) passes here, so
    // one counter bounds the recursion.
    if (++depth_ > kMaxNestingDepth) RaiseExprError(PARSER_STACK_OVERFLOW, tokenPosition_, tokenText_);
    GetBase();
    if (token_ == ssPower) {
        const int position = tokenPosition_;
        GetToken();
        // Calling GetFactor again takes the rest of the chain as the exponent: 2^3^2 is 2^9, so
        // 512. It also admits a signed exponent, as in 2^-1.
        GetFactor();  // right-associative
        long double left, right;
        PopOperand(left, right);
        // A negative base with a fractional exponent gives NaN and is reported at the power sign.
        PushChecked(std::pow(left, right), position, "");
    }
    --depth_;
}

void TCExpressionParser::GetBase()
{
    switch (token_) {
    case ssNum: GetNumber(); break;
    case ssIdent: GetFunction(); break;
    case ssLPar:
        // Steps over the opening parenthesis; the matching step after the closing one leaves
        // token_ at whatever follows the group.
        GetToken();
        GetExpression();
        if (token_ != ssRPar) RaiseExprError(PARSER_INVALID_EXPRESSION, tokenPosition_, "");
        GetToken();
        break;
    case ssPlus:
    case ssMinus: {
        const bool negate = token_ == ssMinus;
        GetToken();
        // The sign applies to a whole factor including its power, so -2^2 is -(2^2), which is -4.
        GetFactor();
        // Pushed without a check, as negating a finite value cannot make it infinite or NaN.
        if (negate) StackPush(-StackPop());
        break;
    }
    default: RaiseExprError(PARSER_EXPECTED_OPERAND, tokenPosition_, tokenText_);
    }
}

void TCExpressionParser::GetNumber()
{
    const std::string text = tokenText_[0] == '.' ? "0" + tokenText_ : tokenText_;
    long double value = 0;
    if (!ConvertNumber(text, value)) RaiseExprError(PARSER_FLOAT_ERROR, tokenPosition_, tokenText_);
    StackPush(value);
    GetToken();
}

// Resolves a name in a fixed order: a definition if allowed, then the stored identifiers, then the
// OnGetIdentValue handler, and otherwise an unknown identifier error.
void TCExpressionParser::GetFunction()
{
    const std::string name = tokenText_;
    const int namePosition = tokenPosition_;
    // The token after the name is needed first, since an equal sign turns the name into a
    // definition. Name and position are saved above because this call replaces them.
    GetToken();

    if (AllowEqual && token_ == ssEqual) {
        // A definition: name = expression; its value stays on the stack.
        GetToken();
        // Takes everything up to a closing parenthesis, comma or the end: "2*a=3+1" sets a to 4
        // and evaluates to 8.
        GetExpression();
        if (StackEmpty()) RaiseExprError(PARSER_INVALID_EXPRESSION, tokenPosition_, "");
        try {
            // The constant remains after the evaluation, so defining the same name again is a
            // duplicate error.
            AddConstant(name, StackPeek());
        } catch (const TCParserException& e) {
            // Raised again so that the stack is cleared and lastError_ is set, which the exception
            // from CheckDuplicate did not do.
            RaiseExprError(e.ErrorCode, e.Position, e.TokenText);
        }
        return;
    }

    const int index = FindIdent(name);
    if (index >= 0) {
        const TStIdentRec& ident = idents_[static_cast<std::size_t>(index)];
        switch (ident.Kind) {
        // Constants are stored unchecked, so one that is not finite is reported here, when it is
        // used.
        case ikConstant: PushChecked(ident.Value, namePosition, name); return;
        case ikVariable: PushChecked(ident.Variable ? *ident.Variable : 0.0L, namePosition, name); return;
        case ikFunction:
        case ikMethod: {
            // Copy what the call needs: a routine may change the list.
            const TStIdentRec routine = ident;
            // An argument may contain a definition, which grows idents_ and can move its records;
            // from here on the copy is used, not the reference.
            GetParams(routine.ParamCount);
            CallRoutine(routine, name, namePosition);
            return;
        }
        }
    }

    if (OnGetIdentValue) {
        // This start value marks "no answer": if the handler leaves it unchanged, the name counts
        // as unknown.
        long double value = kIdentValueUnset;
        OnGetIdentValue(*this, name, value);
        if (value != kIdentValueUnset) {
            PushChecked(value, namePosition, name);
            return;
        }
    }
    RaiseExprError(PARSER_UNKNOWN_IDENTIFIER, namePosition, name);
}

void TCExpressionParser::GetParams(int count)
{
    // A routine without parameters is written without parentheses: "2*pi" works, while "pi()"
    // leaves the parenthesis unread and fails as an invalid expression.
    if (count == 0) return;
    if (token_ != ssLPar) RaiseExprError(PARSER_LEFT_PAR_EXPECTED, tokenPosition_, tokenText_);
    for (int i = 0; i < count; ++i) {
        // Steps over the opening parenthesis on the first pass and over a comma on later ones.
        GetToken();
        GetExpression();
        if (i < count - 1 && token_ != ssComma) RaiseExprError(PARSER_COMMA_EXPECTED, tokenPosition_, tokenText_);
    }
    // Surplus arguments end up here: "sin(1,2)" stops at the comma. Too few, as in "hypot(3)",
    // fail above with a comma expected.
    if (token_ != ssRPar) RaiseExprError(PARSER_RIGHT_PAR_EXPECTED, tokenPosition_, tokenText_);
    GetToken();
}

void TCExpressionParser::CallRoutine(const TStIdentRec& ident, const std::string& name, int position)
{
    long double a[4] = {0, 0, 0, 0};
    const int count = ident.ParamCount;
    // The array holds four arguments, so the count is checked before the loop writes to it.
    if (count < 0 || count > 4) RaiseExprError(PARSER_NUMERIC_ERROR, position, name);
    // The last argument is on top of the stack, so filling from the back restores the written
    // order: logn(2, 8) gets a[0] = 2 and a[1] = 8.
    for (int i = count - 1; i >= 0; --i) a[i] = StackPop();

    long double result = 0;
    bool called = true;
    try {
        std::visit(
            [&](const auto& routine) {
                using R = std::decay_t<decltype(routine)>;
                if constexpr (std::is_same_v<R, std::monostate>) {
                    // A record without a routine, like an empty routine in the branches below, is
                    // reported after the visit as a numeric error.
                    called = false;
                } else if constexpr (std::is_same_v<R, TStFunction0Param> || std::is_same_v<R, TStMethod0Param>) {
                    if (routine)
                        result = routine();
                    else
                        called = false;
                } else if constexpr (std::is_same_v<R, TStFunction1Param> || std::is_same_v<R, TStMethod1Param>) {
                    if (routine)
                        result = routine(a[0]);
                    else
                        called = false;
                } else if constexpr (std::is_same_v<R, TStFunction2Param> || std::is_same_v<R, TStMethod2Param>) {
                    if (routine)
                        result = routine(a[0], a[1]);
                    else
                        called = false;
                } else if constexpr (std::is_same_v<R, TStFunction3Param> || std::is_same_v<R, TStMethod3Param>) {
                    if (routine)
                        result = routine(a[0], a[1], a[2]);
                    else
                        called = false;
                } else {
                    if (routine)
                        result = routine(a[0], a[1], a[2], a[3]);
                    else
                        called = false;
                }
            },
            ident.Routine);
    } catch (const std::exception&) {
        // Exceptions derived from std::exception are folded into the parser's numeric error at the
        // routine's name; their own text is dropped. Other exception types pass through.
        called = false;
    }
    if (!called) RaiseExprError(PARSER_NUMERIC_ERROR, position, name);
    PushChecked(result, position, name);
}

// Uses a fresh parser for each call, so just the built-in names are known and nothing carries over
// between calls. Errors arrive as TCParserException.
long double AnalyzeExpr(const std::string& text)
{
    TCExpressionParser parser;
    parser.Expression = text;
    return parser.AnalyzeExpression();
}
