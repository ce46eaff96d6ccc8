// Refractive-index models: expression pairs, tables keyed by parameters,
// material formulas, the percentage, the plane of the point, and the
// failures that must give no index rather than an index of 0.
#include <gtest/gtest.h>

#include <complex>
#include <deque>
#include <string>
#include <vector>

#include "designdata/qorFunctionSupport.h"
#include "designdata/radORIndex.h"
#include "platform/MessageBox.h"

namespace {

using Index = std::complex<double>;

// An evaluator bound to x, y, z, the parameter list of a run and a sink that
// records message boxes.
class IndexModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes.push_back(r.text); });
        record.parser = &parser;
        InitParserXYZ(record, 0, 0, 0);
    }
    void TearDown() override { plat::SetMessageBoxSink(previous_); }

    // Appends a parameter binding to the list of the run.
    void Bind(TEParameter code, long double value)
    {
        values_.push_back(value);
        items_.push_back(TSParserVarParam{code, VYRPParameterName(code), &values_.back()});
        list.clear();
        for (auto& item : items_) list.push_back(&item);
    }

    std::optional<Index> Value(const TSRIModel& model, TEPolarization pol = polEx, const TSShape* shape = nullptr,
                               double u = 0, double v = 0, TEParameters set = {})
    {
        return DEIndexValue(shape, &model, list, u, v, record, pol, set);
    }

    static TSRIModel Pair(std::vector<std::string> rows, double percentage = 0)
    {
        TSRIModel model;
        model.Kind = fcExpression;
        model.Rows = std::move(rows);
        model.Percentage = percentage;
        return model;
    }

    static TSRIModel Table(std::vector<TEParameter> columns, std::vector<std::string> rows)
    {
        TSRIModel model;
        model.Kind = fcTable;
        for (TEParameter c : columns) {
            TSParameter p;
            p.Name = VYRPParameterName(c);
            p.Flag = c;
            model.Parameters.push_back(p);
        }
        model.ColumnCount = static_cast<int>(columns.size());
        model.ParameterCount = model.ColumnCount;
        model.Rows = std::move(rows);
        return model;
    }

    static TSRIModel Formula(int kind, int baseKind = 0, double percentage = 0)
    {
        TSRIModel model;
        model.Kind = static_cast<std::uint8_t>(kind);
        model.BaseKind = static_cast<std::uint8_t>(baseKind);
        model.Percentage = percentage;
        return model;
    }

    long double& values_front() { return values_.front(); }
    long double& values_back() { return values_.back(); }
    // Exchanges the first two bindings of the list.
    void items_swap() { std::swap(list[0], list[1]); }
    void Reset()
    {
        items_.clear();
        values_.clear();
        list.clear();
        boxes.clear();
    }

    TCExpressionParser parser;
    TSXYZParser record;
    std::vector<PSParserVarParam> list;
    std::vector<std::string> boxes;

private:
    plat::MessageBoxSink previous_;
    std::deque<long double> values_;
    std::deque<TSParserVarParam> items_;
};

void ExpectIndex(const std::optional<Index>& value, Index expected, double tolerance = 1e-12)
{
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR(value->real(), expected.real(), tolerance);
    EXPECT_NEAR(value->imag(), expected.imag(), tolerance);
}

// The wavelength table used by several cases: X index by wavelength.
const std::vector<std::string> kWavelengthRows = {"Wavelength,X Index (R),X Index (I)", "1.50,1.45,0.001",
                                                  "1.55,1.46,0.002", "1.60,1.47,0.003"};

TEST_F(IndexModelTest, DefaultsAndPercentage)
{
    EXPECT_EQ(DEIndexValue(nullptr, nullptr, list, 0, 0, record, polEx, {}), Index(1, 0));
    ExpectIndex(Value(Formula(fcConstant, 0, 10)), {1.1, 0});
    ExpectIndex(Value(Formula(fcNone)), {1, 0});
    ExpectIndex(Value(Formula(fc1DFRaisedCos)), {1, 0});
    ExpectIndex(Value(Formula(fcDelta, fcConstant, -10)), {0.9, 0});
    // Only the real part is scaled.
    ExpectIndex(Value(Pair({"h", "n,1.45", "k,0.001"}, -5)), {1.3775, 0.001});
    // Missing rows or fields give 1 + 0i before the percentage.
    ExpectIndex(Value(Pair({"h", "n"}, 10)), {1.1, 0});
    ExpectIndex(Value(Pair({"h", "n,1.5", "k"})), {1, 0});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(IndexModelTest, ExpressionRowsByPolarisation)
{
    const TSRIModel five = Pair({"h", "n,1.45", "k,0.01", "n,1.46", "k,0.02"});
    ExpectIndex(Value(five, polEx), {1.45, 0.01});
    ExpectIndex(Value(five, polEy), {1.46, 0.02});
    ExpectIndex(Value(five, polNone), {1.45, 0.01});
    const TSRIModel four = Pair({"h", "n,1.45", "k,0.01", "n,1.46"});
    ExpectIndex(Value(four, polEy), {1.45, 0.01});
}

// The point (u, v) = (1, 2) seen through each plane of the shape.
TEST_F(IndexModelTest, PlaneMapsThePointAndCoordinatesAreRestored)
{
    const TSRIModel model = Pair({"h", "n,x+10*y+100*z", "k,0"});
    struct Case {
        std::uint8_t plane;
        double expected;
    };
    for (const Case& c : {Case{dpNone, 21}, Case{dpYX, 12}, Case{dpZY, 121}, Case{dpZX, 122}, Case{dpXYZ, 21}}) {
        TSShape shape;
        shape.Plane = c.plane;
        ExpectIndex(Value(model, polEx, &shape, 1, 2), {c.expected, 0});
    }
    ExpectIndex(Value(model, polEx, nullptr, 1, 2), {21, 0});
    record.x = 7;
    Value(model, polEx, nullptr, 1, 2);
    EXPECT_EQ(record.x, 7);
    EXPECT_EQ(record.y, 0);
}

TEST_F(IndexModelTest, TableExactRowAndInterpolation)
{
    const TSRIModel model = Table({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows);
    Bind(ptWavelength, 1.55L);
    ExpectIndex(Value(model, polEx), {1.46, 0.002});
    values_front() = 1.525L;
    ExpectIndex(Value(model, polEx), {1.455, 0.0015});
    // Without ordinary index columns, polNone falls back to the last two.
    ExpectIndex(Value(model, polNone), {1.455, 0.0015});
    // A parameter set names the result columns.
    ExpectIndex(Value(model, polNone, nullptr, 0, 0, TEParameters{ptPolarizationExReal}), {1.455, 0});
    // Off the midpoint the two rows weigh differently: 1.58 lies 3/5 of the
    // way from 1.55 to 1.60, so 1.46 + 0.6 * 0.01 and 0.002 + 0.6 * 0.001.
    values_front() = 1.58L;
    ExpectIndex(Value(model, polEx), {1.466, 0.0026});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(IndexModelTest, TableKeysCompareToTheirWrittenDecimals)
{
    Bind(ptWavelength, 1550);
    for (const char* field : {"1550", "1550.000", "01550.0"}) {
        const TSRIModel model = Table({ptWavelength, ptIndexReal, ptIndexImag},
                                      {"h", "1500,3.1,0", std::string(field) + ",3.2,0.5", "1600,3.3,0"});
        ExpectIndex(Value(model, polNone), {3.2, 0.5});
    }
    // 1.6 is one written decimal away from 1.7: no match.
    values_front() = 1.6L;
    ExpectIndex(Value(Table({ptWavelength, ptIndexReal, ptIndexImag}, {"h", "1.5,1.1,0", "1.7,1.3,0", "1.8,1.4,0"}),
                      polNone),
                {1.2, 0});
    values_front() = 20;
    const TSRIModel model = Table({ptWavelength, ptIndexReal, ptIndexImag}, {"h", "2,1.1,0", "20,1.2,0", "30,1.3,0"});
    ExpectIndex(Value(model, polNone), {1.2, 0});
}

// Parsed rows are kept between lookups: a model whose rows are edited, or
// another model with other rows, is read as it now stands, and a faulty row
// is reported on every lookup.
TEST_F(IndexModelTest, TableLookupsFollowEditedRows)
{
    TSRIModel model = Table({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows);
    Bind(ptWavelength, 1.55L);
    ExpectIndex(Value(model, polEx), {1.46, 0.002});
    model.Rows[2] = "1.55,1.50,0.005";
    ExpectIndex(Value(model, polEx), {1.50, 0.005});
    model.Rows.pop_back();
    model.Rows.pop_back();
    EXPECT_FALSE(Value(model, polEx).has_value());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("outside the table rows"), std::string::npos);

    const TSRIModel original = Table({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows);
    ExpectIndex(Value(original, polEx), {1.46, 0.002});

    boxes.clear();
    const TSRIModel faulty = Table({ptTemperature, ptWavelength, ptPolarizationExReal}, {"h", "25"});
    EXPECT_FALSE(Value(faulty, polEx).has_value());
    EXPECT_FALSE(Value(faulty, polEx).has_value());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("has no field 2"), std::string::npos);
}

TEST_F(IndexModelTest, TableWithoutKeyParameterGivesDefault)
{
    Bind(ptTemperature, 25);
    const TSRIModel model = Table({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows);
    ExpectIndex(Value(model, polEx), {1, 0});
    TSRIModel empty = model;
    empty.Parameters.clear();
    empty.Percentage = 10;
    ExpectIndex(Value(empty, polEx), {1.1, 0});
}

// Key values are matched to the table's key columns by parameter, whatever
// the order of the parameter list; a row anywhere in the table can match, and
// the bracket in the first key only takes rows whose other keys match.
TEST_F(IndexModelTest, TwoKeyTable)
{
    const TSRIModel model = Table({ptWavelength, ptTemperature, ptPolarizationExReal, ptPolarizationExImag},
                                  {"h", "1.50,25,1.40,0", "1.50,75,1.45,0.1", "1.60,25,1.50,0", "1.60,75,1.55,0.3"});
    Bind(ptWavelength, 1.6L);
    Bind(ptTemperature, 75);
    ExpectIndex(Value(model, polEx), {1.55, 0.3});
    items_swap();
    ExpectIndex(Value(model, polEx), {1.55, 0.3});
    values_front() = 1.55L;
    ExpectIndex(Value(model, polEx), {1.50, 0.2});  // between the two rows at 75 C
    EXPECT_TRUE(boxes.empty());

    values_front() = 1.55L;
    values_back() = 50;  // no row at 50 C
    EXPECT_FALSE(Value(model, polEx).has_value());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("outside the table rows"), std::string::npos);
}

TEST_F(IndexModelTest, MaterialFormulaArgumentsFollowTheList)
{
    Bind(ptWavelength, 1.55L);
    Bind(ptTemperature, 25);
    Bind(ptDoping_Ge02, 13.5L);  // not a parameter of SilicaBase1: left out
    ExpectIndex(Value(Formula(fcSilicaBase1)), {1.450292, 0}, 1e-6);
    EXPECT_EQ(parser.Expression, "SilicaBase1(1.55,25)");
    ExpectIndex(Value(Formula(fcSilicaGeO2_1)), {1.467380, 0}, 1e-6);
    ExpectIndex(Value(Formula(fcDelta, fcSilicaBase3, 1)), {1.01 * 1.4440236, 0}, 1e-6);

    items_swap();
    Value(Formula(fcSilicaBase1));
    EXPECT_EQ(parser.Expression, "SilicaBase1(25,1.55)");
    const int count = parser.IdentCount();
    Value(Formula(fcSilicaBase1));
    EXPECT_EQ(parser.IdentCount(), count);  // registered once
}

struct FailureCase {
    const char* name;
    TSRIModel model;
    std::vector<std::pair<TEParameter, long double>> bindings;
    const char* message;  // part of the box text
};

TSRIModel Columns(std::vector<TEParameter> columns, std::vector<std::string> rows, int columnCount)
{
    TSRIModel model;
    model.Kind = fcTable;
    for (TEParameter c : columns) {
        TSParameter p;
        p.Flag = c;
        model.Parameters.push_back(p);
    }
    model.ColumnCount = columnCount;
    model.Rows = std::move(rows);
    return model;
}

TSRIModel Kind(int kind)
{
    TSRIModel model;
    model.Kind = static_cast<std::uint8_t>(kind);
    return model;
}

// Each of these would give an index of 0 (or a crash) if evaluated blindly:
// each gives no index and one message that says why.
TEST_F(IndexModelTest, FailuresGiveNoIndexAndAMessage)
{
    const std::vector<FailureCase> cases = {
        {"one-column table", Columns({ptWavelength}, {"h", "1.55"}, 1), {{ptWavelength, 1.55L}}, "at least two"},
        {"row missing a result field",
         Columns({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, {"h", "1.50,1.45,0.001", "1.60,1.47"}, 3),
         {{ptWavelength, 1.55L}},
         "has no field 3"},
        {"row missing a key field",
         Columns({ptTemperature, ptWavelength, ptPolarizationExReal}, {"h", "25"}, 3),
         {{ptWavelength, 1.55L}},
         "has no field 2"},
        {"key above the rows",
         Columns({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows, 3),
         {{ptWavelength, 1.7L}},
         "outside the table rows"},
        {"key below the rows",
         Columns({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, kWavelengthRows, 3),
         {{ptWavelength, 1.4L}},
         "outside the table rows"},
        {"no data rows",
         Columns({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, {"h"}, 3),
         {{ptWavelength, 1.55L}},
         "no data rows"},
        {"text field",
         Columns({ptWavelength, ptPolarizationExReal, ptPolarizationExImag}, {"h", "1.50,abc,0", "1.60,1.47,0"}, 3),
         {{ptWavelength, 1.55L}},
         "Expression: abc"},
        {"InP below the band gap",
         Kind(fcInpInGaAsPHenryLg),
         {{ptWavelength, 1.2L}, {ptTemperature, 25}, {ptDoping_Bandgap, 1.3L}},
         "band-gap wavelength"},
        {"InP at the band gap",
         Kind(fcInpInGaAsBrosbergLg),
         {{ptWavelength, 1.3L}, {ptTemperature, 25}, {ptDoping_Bandgap, 1.3L}},
         "band-gap wavelength"},
        {"formula lacking an argument", Kind(fcSilicaBase3), {{ptWavelength, 1.55L}}, "Expression: SilicaBase3(1.55)"},
        {"expression error", Pair({"h", "n,1.45+", "k,0"}), {}, "Expression: 1.45+"},
    };
    for (const FailureCase& c : cases) {
        Reset();
        for (const auto& [code, value] : c.bindings) Bind(code, value);
        EXPECT_FALSE(Value(c.model, polEx).has_value()) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(c.message), std::string::npos) << c.name << ": " << boxes[0];
    }
}

TEST(TableText, Normalisation)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"020.500", "20.5"},      {"20", "20"},     {".5", "0.5"},    {"2.", "2.0"},
        {" 1550.000 ", "1550.0"}, {"0", "0"},       {"0.000", "0.0"}, {"-007.10", "-7.1"},
        {"0*x", "0*x"},           {" 1e3 ", "1e3"}, {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeTableText(text), expected) << text;
}

}  // namespace
