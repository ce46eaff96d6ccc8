#pragma once
// Registers the routines of the material function table in an evaluator, so
// that an index model can be written as a call such as a Sellmeier formula
// with its parameters, and evaluates such a prepared call with an optional
// percentage correction.
//
// The table rows (definitions, parameter lists, call templates) belong to the
// material tables. What this unit needs of a row is passed as a
// TSParserFunctionEntry, so the function set does not depend on the table's
// layout; the table's own overloads taking its definitions and code sets map
// onto the routines below.

#include <span>
#include <string>

#include "designdata/CExpressionParser.h"
#include "designdata/qorFunctionSupport.h"

// What the function set needs of one row of the function table.
struct TSParserFunctionEntry {
    std::string Template;  // the routine's name followed by "()"
    int ParamCount = 0;    // the number of its arguments
    TStRoutine Routine;    // empty for rows without a routine
};

// The name a row is registered under: its template without the last two
// characters ("()").
std::string ParserFunctionName(const std::string& callTemplate);

// Registers the row's routine under its name with AddFunction<n>Param; rows
// of more than four arguments are not registered. An error of the evaluator
// (a duplicate name, for instance) is not raised: its message becomes the
// error text, which is empty otherwise.
void AddFunctionToParser(TCExpressionParser& parser, const TSParserFunctionEntry& entry, std::string& errorText);

// Registers, in the given order, every row that has a routine and whose name
// the evaluator does not hold yet, so that repeated calls on one evaluator
// (the index models call it at every evaluation) add nothing. Error texts are
// discarded.
void InitFunctionSet(TCExpressionParser& parser, std::span<const TSParserFunctionEntry> rows);

// Evaluates a prepared call text; without an evaluator, and on any error of
// the evaluation, 0. A percentage p other than 0 multiplies the value by
// p / 100 + 1.
long double qorFPredefinedCalc(TCExpressionParser* parser, const std::string& callText, long double percent);

// ---------------------------------------------------------------------------
// The same on the rows of the function table.

// What the function set needs of a table row: its template, the number of
// its parameters and its routine (none for routines of more than four
// arguments, which the evaluator cannot call).
TSParserFunctionEntry ParserFunctionEntry(const TSFunctionDef& def);

void AddFunctionToParser(TCExpressionParser& parser, const TSFunctionDef& def, std::string& errorText);

// Registers every member kind, in ascending code, that has a routine and is
// not yet known to the evaluator.
void InitFunctionSet(TCExpressionParser& parser, const TEFunctionCodes& codes);

// Prepares a predefined function of the kind with the percentage; true.
bool qorFPredefinedInit(TSCalcFunction& calc, TEFunctionCode code, long double percent);
// Resets a prepared function (nothing for one of kind fcNone).
void qorFPredefinedClear(TSCalcFunction& calc);

// Evaluates the kind's call with the values (general text, joined by commas)
// or with the argument text; 0 without an evaluator and on any error; the
// percentage of calc applied.
long double qorFPredefinedCalc(TCExpressionParser* parser, const TSCalcFunction& calc, const TDoubleArray& values);
long double qorFPredefinedCalc(TCExpressionParser* parser, const TSCalcFunction& calc, const std::string& arguments);
