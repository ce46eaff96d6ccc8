#pragma once
// The expression evaluator: turns a design text such as "2*w+sin(pi/4)" into a
// number. Recursive descent over an operand stack, extended precision
// (long double) throughout, identifiers case-insensitive, "." as the decimal
// separator whatever the process locale. Every failure raises a
// TCParserException with a numbered message and the position of the token.
//
// The text comes from project files, so it is treated as outside input: its
// length and nesting depth are capped (code 156), every number token must
// convert as a whole, and no non-finite value ever leaves the evaluator
// (code 154).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

// Error codes of the evaluator.
enum : int {
    PARSER_OK = 0,
    PARSER_EMPTY_EXPRESSION = 150,
    PARSER_FLOAT_ERROR = 151,
    PARSER_UNKNOWN_CHARACTER = 152,
    PARSER_EXPECTED_OPERAND = 153,
    PARSER_NUMERIC_ERROR = 154,
    PARSER_INVALID_EXPRESSION = 155,
    PARSER_STACK_OVERFLOW = 156,
    PARSER_UNKNOWN_IDENTIFIER = 157,
    PARSER_LEFT_PAR_EXPECTED = 158,
    PARSER_RIGHT_PAR_EXPECTED = 159,
    PARSER_COMMA_EXPECTED = 160,
    PARSER_DUPLICATE_IDENTIFIER = 161,
};

// The text of an error code ("unknown error" for codes outside the table).
std::string ParserErrorText(int code);

class TCParserException : public std::runtime_error {
public:
    TCParserException(int code, int position, std::string tokenText, std::string expressionText);

    int ErrorCode;               // one of the codes above
    int Position;                // 1-based position of the offending token, 0 = none
    std::string TokenText;       // the offending token, may be empty
    std::string ExpressionText;  // the whole text being evaluated

private:
    static std::string BuildMessage(int code, int position, const std::string& token, const std::string& expression);
};

enum TStToken : std::uint8_t {
    ssStart,
    ssInIdent,
    ssInNum,
    ssInSign,
    ssInExp,
    ssEol,
    ssNum,
    ssIdent,
    ssLPar,
    ssRPar,
    ssComma,
    ssPlus,
    ssMinus,
    ssTimes,
    ssDiv,
    ssEqual,
    ssPower
};

enum TStIdentKind : std::uint8_t { ikConstant, ikVariable, ikFunction, ikMethod };

// Plain routines of 0 to 4 arguments and routines bound to an object of 0 to 3.
using TStFunction0Param = long double (*)();
using TStFunction1Param = long double (*)(long double);
using TStFunction2Param = long double (*)(long double, long double);
using TStFunction3Param = long double (*)(long double, long double, long double);
using TStFunction4Param = long double (*)(long double, long double, long double, long double);
using TStMethod0Param = std::function<long double()>;
using TStMethod1Param = std::function<long double(long double Value1)>;
using TStMethod2Param = std::function<long double(long double Value1, long double Value2)>;
using TStMethod3Param = std::function<long double(long double Value1, long double Value2, long double Value3)>;

using TStRoutine =
    std::variant<std::monostate, TStFunction0Param, TStFunction1Param, TStFunction2Param, TStFunction3Param,
                 TStFunction4Param, TStMethod0Param, TStMethod1Param, TStMethod2Param, TStMethod3Param>;

struct TStIdentRec {
    std::string Name;  // lower case
    TStIdentKind Kind = ikConstant;
    long double Value = 0;            // constant
    long double* Variable = nullptr;  // variable: storage owned by the caller, read at each use
    int ParamCount = 0;               // function or method
    TStRoutine Routine;               // function or method
};

class TCExpressionParser {
public:
    // Limits that keep hostile texts from exhausting the stack or memory.
    static constexpr std::size_t kMaxExpressionLength = 65536;
    static constexpr int kMaxNestingDepth = 200;

    // Value a handler of OnGetIdentValue leaves to say "not mine".
    static constexpr long double kIdentValueUnset = 4294967295.0L;

    using TNotifyEvent = std::function<void(TCExpressionParser& sender)>;
    using TGetIdentValueEvent =
        std::function<void(TCExpressionParser& sender, const std::string& identifier, long double& value)>;

    TCExpressionParser();
    // The owner of the framework's components; ownership here is the
    // caller's (RAII), so the owner is not kept.
    explicit TCExpressionParser(const void* owner) : TCExpressionParser() { (void)owner; }
    TCExpressionParser(const TCExpressionParser&) = delete;
    TCExpressionParser& operator=(const TCExpressionParser&) = delete;
    ~TCExpressionParser() = default;

    std::string Expression;
    bool AllowEqual = true;
    TNotifyEvent OnAddIdentifier;
    TGetIdentValueEvent OnGetIdentValue;

    // Adding names; each raises 161 when the name (compared case-insensitively)
    // is already there.
    void AddConstant(const std::string& name, long double value);
    void AddVariable(const std::string& name, long double& variable);
    void AddFunction0Param(const std::string& name, TStFunction0Param routine);
    void AddFunction1Param(const std::string& name, TStFunction1Param routine);
    void AddFunction2Param(const std::string& name, TStFunction2Param routine);
    void AddFunction3Param(const std::string& name, TStFunction3Param routine);
    void AddFunction4Param(const std::string& name, TStFunction4Param routine);
    void AddMethod0Param(const std::string& name, TStMethod0Param routine);
    void AddMethod1Param(const std::string& name, TStMethod1Param routine);
    void AddMethod2Param(const std::string& name, TStMethod2Param routine);
    void AddMethod3Param(const std::string& name, TStMethod3Param routine);
    void AddInternalFunctions();

    // Changing and removing names: no duplicate error, an existing record of
    // any kind is overwritten.
    void UpdateIdentifier(const std::string& name, long double value);
    void UpdateIdentifier(const std::string& name, long double* variable);
    void UpdateIdentifier(const std::string& name, const std::string& expression);
    void UpdateIdentifier(const std::string& name, const char* expression)
    {
        UpdateIdentifier(name, std::string(expression));
    }
    void RemoveIdentifier(const std::string& name);
    void ClearIdentifiers();
    // Index of the name in the list, -1 when absent. Exact comparison: pass
    // lower-case names.
    int FindIdent(std::string_view name) const;
    void GetIdentList(std::vector<std::string>& strings) const;
    int IdentCount() const { return static_cast<int>(idents_.size()); }
    const TStIdentRec& Ident(int index) const { return idents_.at(static_cast<std::size_t>(index)); }

    // Evaluating.
    long double AnalyzeExpression();
    // The value rounded to the nearest integer (halves to even); 154 when it
    // does not fit an int.
    int GetAsInteger();
    // The value as decimal text (15 significant digits, C locale).
    std::string GetAsString();
    int LastError() const { return lastError_; }

    // Operand stack.
    void StackPush(long double value);
    long double StackPop();
    long double StackPeek() const;
    int StackCount() const { return static_cast<int>(stack_.size()); }
    bool StackEmpty() const { return stack_.empty(); }
    void StackClear() { stack_.clear(); }

private:
    void DoOnAddIdentifier(TStIdentRec record);
    void AddRoutine(const std::string& name, TStIdentKind kind, int paramCount, TStRoutine routine);
    void CheckDuplicate(const std::string& name) const;
    TStIdentRec& UpdatableRecord(const std::string& lowerName);

    void NextChar();
    void GetToken();
    void GetExpression();
    void GetTerm();
    void GetFactor();
    void GetBase();
    void GetNumber();
    void GetFunction();
    void GetParams(int count);
    void CallRoutine(const TStIdentRec& ident, const std::string& name, int position);
    void PopOperand(long double& left, long double& right);
    void PushChecked(long double value, int position, const std::string& token);
    [[noreturn]] void RaiseExprError(int code, int position, const std::string& token);

    // Names are unique (adding checks, updating overwrites), so a hash index
    // by name finds the one record of a name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    void RebuildIndex();

    std::vector<TStIdentRec> idents_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
    std::vector<long double> stack_;
    bool addingInternals_ = false;
    int lastError_ = 0;

    // Scanner state.
    char currChar_ = 0;
    std::size_t position_ = 0;  // 1-based position of the next character
    int tokenPosition_ = 0;     // position of the current token's first character
    TStToken token_ = ssStart;
    std::string tokenText_;
    int depth_ = 0;  // nesting of factors in the current evaluation
};

// Evaluates a text with a fresh evaluator holding the built-in functions.
long double AnalyzeExpr(const std::string& text);

// Lower-cases ASCII letters; other bytes are kept.
std::string ParserLowerCase(std::string_view text);
