#include "designdata/radORIndex.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "designdata/qorDoubleArraySupport.h"
#include "designdata/qorFunctionSupport.h"
#include "designdata/qorFunctions.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

using Index = std::complex<double>;
using MaybeIndex = std::optional<Index>;

// Restores the evaluator's coordinates when the call ends, whichever way.
class CoordinateScope {
public:
    explicit CoordinateScope(TSXYZParser& parser) : parser_(parser), x_(parser.x), y_(parser.y), z_(parser.z) {}
    ~CoordinateScope()
    {
        parser_.x = x_;
        parser_.y = y_;
        parser_.z = z_;
    }
    CoordinateScope(const CoordinateScope&) = delete;
    CoordinateScope& operator=(const CoordinateScope&) = delete;

private:
    TSXYZParser& parser_;
    long double x_, y_, z_;
};

void SetPoint(TSXYZParser& parser, const TSShape* shape, double u, double v)
{
    parser.x = u;
    parser.y = v;
    parser.z = 0;
    if (!shape) return;
    switch (shape->Plane) {
    case dpYX:
        parser.x = v;
        parser.y = u;
        break;
    case dpZY: parser.z = u; break;
    case dpZX:
        parser.z = u;
        parser.x = v;
        break;
    default: break;
    }
}

void Report(const std::string& message) { plat::ShowMessage(message); }

// Evaluates one text through the record. On an error of the evaluator shows
// "Expression: " + text + CR + the evaluator's message (and the reason a
// material formula gave, when one failed) and gives no value.
std::optional<long double> Evaluate(TSXYZParser& parser, const std::string& text)
{
    if (!parser.parser) {
        Report("Expression: " + text + "\rNo expression evaluator is available.");
        return std::nullopt;
    }
    parser.BindCoordinates();
    parser.parser->Expression = text;
    MaterialFormulaClearError();
    try {
        return parser.parser->AnalyzeExpression();
    } catch (const TCParserException& e) {
        std::string message = "Expression: " + text + "\r" + e.what();
        if (const std::string reason = MaterialFormulaLastError(); !reason.empty()) message += "\r" + reason;
        Report(message);
        return std::nullopt;
    } catch (const std::exception& e) {
        // A failure outside the evaluator (a handler of the evaluator's
        // events, memory) is reported the same way rather than passed on.
        Report("Expression: " + text + "\r" + e.what());
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Expression pair.

MaybeIndex ExpressionPair(const TSRIModel& model, TSXYZParser& parser, TEPolarization polarization)
{
    const std::size_t first = polarization == polEy && model.Rows.size() >= 5 ? 3 : 1;
    std::string realText = "1.0", imagText = "0.0";
    if (model.Rows.size() > first + 1) {
        const TStringArray realRow = DASSplitCommaText(model.Rows[first]);
        const TStringArray imagRow = DASSplitCommaText(model.Rows[first + 1]);
        if (realRow.size() > 1 && imagRow.size() > 1) {
            realText = realRow[1];
            imagText = imagRow[1];
        }
    }
    const auto re = Evaluate(parser, realText);
    if (!re) return std::nullopt;
    const auto im = Evaluate(parser, imagText);
    if (!im) return std::nullopt;
    return Index(static_cast<double>(*re), static_cast<double>(*im));
}

// ---------------------------------------------------------------------------
// Material formula.

MaybeIndex MaterialFormula(int kind, std::span<const PSParserVarParam> parameters, TSXYZParser& parser)
{
    if (!IsMaterialFormula(kind)) return Index(1.0, 0.0);
    const auto code = static_cast<TEFunctionCode>(kind);
    if (parser.parser) InitFunctionSet(*parser.parser, TEFunctionCodes{code});

    const TEParameters& wanted = VYRFFunctionDefPtr(code)->Parameters;
    std::string arguments;
    for (const PSParserVarParam item : parameters) {
        if (!item || !item->Value || !wanted.Contains(static_cast<TEParameter>(item->Parameter))) continue;
        if (!arguments.empty()) arguments += ",";
        arguments += DASGeneralText(static_cast<double>(*item->Value));
    }
    const auto re = Evaluate(parser, VYRFExpression(code, arguments));
    if (!re) return std::nullopt;
    return Index(static_cast<double>(*re), 0.0);
}

// ---------------------------------------------------------------------------
// Table by parameters.

TEParameters ResultColumnCodes(TEPolarization polarization)
{
    switch (polarization) {
    case polEx: return {ptPolarizationExReal, ptPolarizationExImag};
    case polEy: return {ptPolarizationEyReal, ptPolarizationEyImag};
    default: return {ptIndexReal, ptIndexImag};
    }
}

const TEParameters kResultCodes{ptIndexReal,          ptIndexImag,          ptPolarizationExReal,
                                ptPolarizationExImag, ptPolarizationEyReal, ptPolarizationEyImag};

std::vector<std::size_t> ColumnsOf(const TSRIModel& model, const TEParameters& codes)
{
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < model.Parameters.size(); ++i)
        if (codes.Contains(static_cast<TEParameter>(model.Parameters[i].Flag))) columns.push_back(i);
    return columns;
}

// A whole text that is a finite decimal number (sign, digits, point,
// exponent; no hexadecimal, no "inf"), read in the C locale.
bool ReadDecimal(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Each text normalised and read as a number; a text that is not a number
// reads as 0.
TDoubleArray NumbersOf(const std::vector<std::string>& texts)
{
    TDoubleArray values;
    values.reserve(texts.size());
    for (const std::string& t : texts) {
        double value = 0;
        if (!ReadDecimal(NormalizeTableText(t), value)) value = 0;
        values.push_back(value);
    }
    return values;
}

// The data rows of a table split into fields, each field also read as a
// number (0 when it is not one), with the rows they were read from.
struct ParsedRows {
    std::vector<std::string> source;
    std::vector<TStringArray> fields;   // data row i + 1 of the model
    std::vector<TDoubleArray> numbers;  // fields read as numbers
};

std::shared_ptr<const ParsedRows> ParseRows(const std::vector<std::string>& rows)
{
    auto parsed = std::make_shared<ParsedRows>();
    parsed->source = rows;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        parsed->fields.push_back(DASSplitCommaText(rows[row]));
        parsed->numbers.push_back(NumbersOf(parsed->fields.back()));
    }
    return parsed;
}

// The parsed rows of a table. A view asks the same table once per mesh
// cell, and splitting and reading its rows is most of a lookup, so each
// thread keeps the tables it parsed last. An entry is found by the rows
// themselves, so a model whose rows changed (or a new model at an old
// address) is parsed afresh; the shared pointer keeps an entry alive for
// the caller even when a nested lookup replaces it.
std::shared_ptr<const ParsedRows> ParsedRowsOf(const TSRIModel& model)
{
    constexpr std::size_t kKeptTables = 8;
    thread_local std::vector<std::shared_ptr<const ParsedRows>> kept;
    thread_local std::size_t nextReplaced = 0;
    for (const auto& entry : kept)
        if (entry->source == model.Rows) return entry;
    std::shared_ptr<const ParsedRows> parsed = ParseRows(model.Rows);
    if (kept.size() < kKeptTables) {
        kept.push_back(parsed);
    } else {
        kept[nextReplaced] = parsed;
        nextReplaced = (nextReplaced + 1) % kKeptTables;
    }
    return parsed;
}

// One data row read at the bracket: its first field evaluated, and the
// result fields evaluated (imaginary 0 when the row has one result field).
struct Bracket {
    double key = 0;
    Index value;
};

class TableLookup {
public:
    TableLookup(const TSRIModel& model, TSXYZParser& parser) : model_(model), parser_(parser) {}

    MaybeIndex Run(std::span<const PSParserVarParam> parameters, TEPolarization polarization,
                   const TEParameters& parameterSet)
    {
        TEParameters modelCodes, listCodes;
        for (const TSParameter& p : model_.Parameters) modelCodes.Include(static_cast<TEParameter>(p.Flag));
        for (const PSParserVarParam item : parameters)
            if (item && item->Value) listCodes.Include(static_cast<TEParameter>(item->Parameter));

        const TEParameters keyCodes = (modelCodes * listCodes) - kResultCodes;
        const TEParameters resultCodes =
            (parameterSet.Empty() ? ResultColumnCodes(polarization) : parameterSet) * modelCodes;
        if (keyCodes.Empty()) return Index(1.0, 0.0);

        keyColumns_ = ColumnsOf(model_, keyCodes);
        resultColumns_ = ColumnsOf(model_, resultCodes);
        if (resultColumns_.empty()) {
            const int n = model_.ColumnCount;
            if (n < 2) {
                Report(Heading() + "the table has " + std::to_string(n) +
                       " column(s); at least two are needed to hold the index.");
                return std::nullopt;
            }
            resultColumns_ = {static_cast<std::size_t>(n - 2), static_cast<std::size_t>(n - 1)};
        }

        // The key values in the order of the key columns, each the first
        // binding of the column's parameter, so that the order of the
        // parameter list does not matter.
        std::vector<std::string> keyTexts;
        for (std::size_t column : keyColumns_) {
            const auto code = model_.Parameters[column].Flag;
            for (const PSParserVarParam item : parameters)
                if (item && item->Value && item->Parameter == code) {
                    keyTexts.push_back(DASGeneralText(static_cast<double>(*item->Value)));
                    break;
                }
        }
        key_ = NumbersOf(keyTexts);
        for (double k : key_) {
            keyDecimals_.push_back(std::min(DecimalsWritten(k), 6));
            keyHalfUnits_.push_back(0.5 * std::pow(10.0, -keyDecimals_.back()));
        }
        return Walk();
    }

private:
    std::string Heading() const { return "Refractive-index table: "; }

    // The field at a column, or a message naming the row and the column.
    const std::string* Field(const TStringArray& fields, std::size_t row, std::size_t column)
    {
        if (column < fields.size()) return &fields[column];
        Report(Heading() + "row " + std::to_string(row) + " (\"" + model_.Rows[row] + "\") has no field " +
               std::to_string(column + 1) + ".");
        return nullptr;
    }

    // Whether the row has every key field (a message names the first it
    // lacks).
    bool HasKeyFields(const TStringArray& fields, std::size_t row)
    {
        for (std::size_t column : keyColumns_)
            if (!Field(fields, row, column)) return false;
        return true;
    }

    // A field's value: a plain number is read as it stands (what the
    // evaluator would give), anything else is evaluated.
    std::optional<long double> FieldValue(const std::string& text)
    {
        double value = 0;
        if (ReadDecimal(text, value)) return value;
        return Evaluate(parser_, text);
    }

    MaybeIndex RowValue(const TStringArray& fields, std::size_t row)
    {
        const std::string* reField = Field(fields, row, resultColumns_[0]);
        if (!reField) return std::nullopt;
        const auto re = FieldValue(NormalizeTableText(*reField));
        if (!re) return std::nullopt;
        long double im = 0;
        if (resultColumns_.size() > 1) {
            const std::string* imField = Field(fields, row, resultColumns_[1]);
            if (!imField) return std::nullopt;
            const auto value = FieldValue(NormalizeTableText(*imField));
            if (!value) return std::nullopt;
            im = *value;
        }
        return Index(static_cast<double>(re.value()), static_cast<double>(im));
    }

    // Two key vectors are equal when each pair agrees to the decimals written
    // in the general text of either value (at most 6): |a - b| below half a
    // unit of the last such decimal, so that 1550 matches 1550.000 and 1.6
    // never matches 1.7.
    // The row's key fields are read from its numbers, `from` on.
    bool KeysEqual(const TDoubleArray& rowNumbers, std::size_t from = 0) const
    {
        if (keyColumns_.size() != key_.size()) return false;
        for (std::size_t i = from; i < keyColumns_.size(); ++i) {
            const double rowKey = rowNumbers[keyColumns_[i]];
            const double difference = std::fabs(rowKey - key_[i]);
            // d is at least the key's own decimals: a larger difference never
            // matches, and most rows are decided without formatting them.
            if (!(difference < keyHalfUnits_[i])) return false;
            const int d = std::min(std::max(DecimalsWritten(rowKey), keyDecimals_[i]), 6);
            if (!(difference * std::pow(10.0, d) < 0.5)) return false;
        }
        return true;
    }

    static int DecimalsWritten(double value)
    {
        const std::string text = DASGeneralText(value);
        if (text.find('E') != std::string::npos) return 6;
        const std::size_t point = text.find('.');
        return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    }

    // An exact row anywhere in the table wins. Otherwise the rows whose other
    // keys match are walked in order for the two that bracket the first key,
    // and the index is interpolated linearly between them.
    MaybeIndex Walk()
    {
        const std::shared_ptr<const ParsedRows> parsed = ParsedRowsOf(model_);
        const std::vector<TStringArray>& rows = parsed->fields;
        const std::vector<TDoubleArray>& numbers = parsed->numbers;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!HasKeyFields(rows[i], i + 1)) return std::nullopt;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (KeysEqual(numbers[i])) return RowValue(rows[i], i + 1);

        // Only the bracket keys are read while walking; the index fields of
        // the two bracketing rows are evaluated once they are known.
        std::optional<std::size_t> lowerRow, upperRow;
        double lowerKey = 0, upperKey = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!KeysEqual(numbers[i], 1)) continue;
            const auto bracketKey = FieldValue(rows[i][keyColumns_[0]]);
            if (!bracketKey) return std::nullopt;
            if (*bracketKey >= key_[0]) {
                upperRow = i;
                upperKey = *bracketKey;
                break;
            }
            lowerRow = i;
            lowerKey = *bracketKey;
        }
        if (!lowerRow || !upperRow) {
            // Outside the rows there is no index to interpolate; extrapolating
            // a dispersion table or taking an edge row would hide the error.
            Report(
                Heading() + "the key " + DASToCommaText(key_) +
                (rows.empty() ? " cannot be looked up: the table has no data rows." : " lies outside the table rows."));
            return std::nullopt;
        }
        const auto lowerValue = RowValue(rows[*lowerRow], *lowerRow + 1);
        if (!lowerValue) return std::nullopt;
        const auto upperValue = RowValue(rows[*upperRow], *upperRow + 1);
        if (!upperValue) return std::nullopt;
        const Bracket lower{lowerKey, *lowerValue}, upper{upperKey, *upperValue};
        if (upper.key == lower.key) return lower.value;
        const double t = (key_[0] - lower.key) / (upper.key - lower.key);
        return lower.value + (upper.value - lower.value) * t;
    }

    const TSRIModel& model_;
    TSXYZParser& parser_;
    std::vector<std::size_t> keyColumns_;
    std::vector<std::size_t> resultColumns_;
    TDoubleArray key_;
    std::vector<int> keyDecimals_;
    TDoubleArray keyHalfUnits_;  // half a unit of each key's last written decimal
};

bool IsPlainDecimal(const std::string& text)
{
    std::size_t i = 0, digits = 0, points = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            ++digits;
        else if (text[i] == '.')
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

}  // namespace

std::string NormalizeTableText(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    std::string t = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    if (!IsPlainDecimal(t)) return t;

    std::string sign;
    if (t[0] == '+' || t[0] == '-') {
        sign = t.substr(0, 1);
        t.erase(0, 1);
    }
    t.erase(0, std::min(t.find_first_not_of('0'), t.size()));
    if (const std::size_t point = t.find('.'); point != std::string::npos) {
        const std::size_t last = t.find_last_not_of('0');
        t.erase(last + 1);  // last >= point: the point itself is not a zero
    }
    if (t.empty()) t = "0";
    if (t.front() == '.') t.insert(0, "0");
    if (t.back() == '.') t += "0";
    return sign + t;
}

std::optional<std::complex<double>> DEIndexValue(const TSShape* shape, const TSRIModel* model,
                                                 std::span<const PSParserVarParam> parameters, double u, double v,
                                                 TSXYZParser& parser, TEPolarization polarization,
                                                 const TEParameters& parameterSet)
{
    if (!model) return Index(1.0, 0.0);
    CoordinateScope restore(parser);
    SetPoint(parser, shape, u, v);

    MaybeIndex index = Index(1.0, 0.0);
    switch (model->Kind) {
    case fcTable:
        if (!model->Parameters.empty()) index = TableLookup(*model, parser).Run(parameters, polarization, parameterSet);
        break;
    case fcExpression: index = ExpressionPair(*model, parser, polarization); break;
    case fcDelta: index = MaterialFormula(model->BaseKind, parameters, parser); break;
    default: index = MaterialFormula(model->Kind, parameters, parser); break;
    }
    if (!index) return std::nullopt;
    if (model->Percentage != 0) index->real(index->real() * (1 + 0.01 * model->Percentage));
    return index;
}
