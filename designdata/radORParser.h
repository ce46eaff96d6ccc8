#pragma once
// Binding of coordinates, scan parameters and design variables into an
// expression evaluator, and the one evaluation call of the shape, outline and
// index routines.

#include <cstdint>
#include <span>
#include <string>

#include "designdata/CExpressionParser.h"
#include "designdata/radORStructure.h"

// The coordinates of the point being evaluated together with the evaluator
// that reads them as "x", "y" and "z". The record does not own the evaluator.
//
// A copy shares the evaluator but has its own x, y and z. Evaluating through
// a record (EvaluateExpression on the record) first points the evaluator's
// coordinate variables at that record's storage, so a copy handed to a
// routine evaluates with the coordinates written into the copy, and the
// original evaluates with its own again afterwards.
struct TSXYZParser {
    long double x = 0;
    long double y = 0;
    long double z = 0;
    TCExpressionParser* parser = nullptr;

    // Points the evaluator's variables "x", "y" and "z" (where they are
    // variables) at this record's storage.
    void BindCoordinates();
};

// One binding of a scan parameter: its parameter code, its name and its
// current value (owned by whoever keeps the list).
struct TSParserVarParam {
    std::uint8_t Parameter = 0;  // TEParameter code
    std::string Name;
    long double* Value = nullptr;
};
using PSParserVarParam = TSParserVarParam*;

// Every routine does nothing when the record's evaluator is nil.

// Removes every name, the built-in functions included.
void ClearParser(TSXYZParser& record);

// Stores the values and binds "x", "y" and "z" to the record's own storage.
// Raises 161 when one of these names is already there.
void InitParserXYZ(TSXYZParser& record, long double x, long double y, long double z);

// Clears when asked, binds x, y, z (all 0) and each non-nil item as "vn_<i>",
// i counted from 1 in list order, nil items counted too.
void UpdateParserParams(TSXYZParser& record, std::span<const PSParserVarParam> list, bool clear);

// Clears when asked, binds x, y, z (all 0) and each non-nil item under its
// own name.
void UpdateParserScanParams(TSXYZParser& record, std::span<const PSParserVarParam> list, bool clear);

// Clears when asked, adds the built-in and the added functions, binds x, y, z
// when cleared, then defines each variable as a constant with the value of its
// expression, from the last item to the first: the item nearer the end wins a
// name, and an item may use items after it. The expression is evaluated on its
// own (it cannot define other names) and the name must be an identifier; an
// item that fails stays undefined.
void UpdateParser(TSXYZParser& record, std::span<const TSVariable* const> variables, bool clear);

// Evaluates the text. On an error of the evaluator shows the message box
// "Expression: " + text + CR + the error's message and returns 0.
long double EvaluateExpression(TCExpressionParser* parser, const std::string& text);
// The same through a record: its coordinates are bound first.
long double EvaluateExpression(TSXYZParser& record, const std::string& text);

// The evaluation errors EvaluateExpression met on this thread: how many, and
// the text and message of the last. A check compares the count before and
// after evaluating a setting to name the setting whose text failed.
struct TSExpressionFailures {
    long long Count = 0;
    std::string Text;
    std::string Message;
};
const TSExpressionFailures& ExpressionFailures();
// Counts an evaluation error of `text` among ExpressionFailures() and shows
// "Expression: " + text + CR + message, unless a TQuietExpressionFailures
// lives on this thread.
void ReportExpressionFailure(const std::string& text, const std::string& message);

// While one lives on a thread, the evaluation errors there are counted but
// not shown: a check that evaluates a device's texts names the failed text
// in its own refusal, so that a refused device shows one message.
class TQuietExpressionFailures {
public:
    TQuietExpressionFailures();
    ~TQuietExpressionFailures();
    TQuietExpressionFailures(const TQuietExpressionFailures&) = delete;
    TQuietExpressionFailures& operator=(const TQuietExpressionFailures&) = delete;

private:
    bool wasQuiet_;
};

// Whether the text is an identifier of the evaluator: a letter or "_", then
// letters, digits and "_".
bool IsParserIdentifier(const std::string& text);
