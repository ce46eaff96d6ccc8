// Material index formulas (silica, InP/InGaAsP), lattice matching, grating
// profiles, the function table and its registration in an evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "designdata/qorFunctionSupport.h"
#include "designdata/qorFunctions.h"

namespace {

using LD = long double;

// The closure binds all arguments, so formulas with two and with three parameters fit into one
// table.
struct FormulaCase {
    const char* name;
    std::function<LD()> call;
    double expected;
};

// Published reference indices of the models.
TEST(MaterialFormulas, ReproduceReferenceIndices)
{
    const std::vector<FormulaCase> cases = {
        {"SilicaBase1 1.55um 25C", [] { return SilicaBase1(1.55L, 25); }, 1.450292},
        {"SilicaBase1 1.55um 75C", [] { return SilicaBase1(1.55L, 75); }, 1.450817},
        {"SilicaBase3 1.55um", [] { return SilicaBase3(1.55L, 25); }, 1.444024},
        {"SilicaBase3 0.6328um", [] { return SilicaBase3(0.6328L, 25); }, 1.457018},
        {"SilicaGeO2_1 13.5%", [] { return SilicaGeO2_1(1.55L, 25, 13.5L); }, 1.467380},
        {"SilicaGeO2_3 13.5%", [] { return SilicaGeO2_3(1.55L, 25, 13.5L); }, 1.464188},
        {"Brosberg InP", [] { return InPInGaAsP_BrosbergBase(1.55L, 25); }, 3.169375},
        {"Henry InP", [] { return InPInGaAsP_HenryBase(1.55L, 25); }, 3.149547},
        {"Interband InP", [] { return InPInGaAsP_InterbandBase(1.55L, 25); }, 3.205114},
        {"Sellmeier InP", [] { return InPInGaAsP_SellmeierBase(1.55L, 25); }, 3.119208},
        {"Brosberg Lg 1.3", [] { return InPInGaAsP_BrosbergLg(1.55L, 25, 1.3L); }, 3.388158},
        {"Henry Lg 1.3", [] { return InPInGaAsP_HenryLg(1.55L, 25, 1.3L); }, 3.398816},
        {"Interband Lg 1.3", [] { return InPInGaAsP_InterbandLg(1.55L, 25, 1.3L); }, 3.705462},
        {"Sellmeier Lg 1.3", [] { return InPInGaAsP_SellmeierLg(1.55L, 25, 1.3L); }, 3.357304},
    };
    for (const FormulaCase& c : cases) EXPECT_NEAR(static_cast<double>(c.call()), c.expected, 1e-6) << c.name;
}

// Pure silica is the zero-doping limit of every doped formula, and the
// temperature term vanishes at 25 C.
TEST(MaterialFormulas, DopedFormulasReduceToSilica)
{
    for (LD lambda : {0.6328L, 1.3L, 1.55L}) {
        // 40 C is chosen away from 25 C so that the temperature term is not zero and has to agree
        // between the doped and the pure formula as well.
        const LD base1 = SilicaBase1(lambda, 40);
        EXPECT_NEAR(static_cast<double>(SilicaGeO2_1(lambda, 40, 0)), static_cast<double>(base1), 1e-15);
        EXPECT_NEAR(static_cast<double>(SilicaB2O3_1(lambda, 40, 0)), static_cast<double>(base1), 1e-15);
        EXPECT_NEAR(static_cast<double>(SilicaP2O5_1(lambda, 40, 0)), static_cast<double>(base1), 1e-15);
        EXPECT_NEAR(static_cast<double>(SilicaB2O3_P2O5_1(lambda, 40, 0, 0)), static_cast<double>(base1), 1e-15);
        EXPECT_NEAR(static_cast<double>(SilicaGeO2_3(lambda, 40, 0)), static_cast<double>(SilicaBase3(lambda, 40)),
                    1e-15);
        // Exact equality demands that the correction is zero at 25 C, not merely small, whatever
        // the three coefficients are.
        EXPECT_EQ(TDepend(1.45L, lambda, 25, -1.6548e-6L, 3.17794e-5L, 0.109L), 1.45L);
    }
    // Germania raises the index; normal dispersion lowers it with wavelength.
    EXPECT_GT(SilicaGeO2_3(1.55L, 25, 5), SilicaBase3(1.55L, 25));
    EXPECT_GT(SilicaBase3(1.3L, 25), SilicaBase3(1.55L, 25));
}

TEST(LatticeMatching, ReferenceCompositionsAndRoundTrips)
{
    // In the LatticeMatch routines the last argument is the input and the first two are outputs:
    // LatticeMatchLg writes X and Y, LatticeMatchY writes X and Lg, LatticeMatchX writes Lg and Y.
    LD X = 0, Y = 0, Lg = 0, X2 = 0;
    LatticeMatchLg(X, Y, 1.3L);
    EXPECT_NEAR(static_cast<double>(X), 0.285224, 1e-6);
    EXPECT_NEAR(static_cast<double>(Y), 0.612667, 1e-6);
    LatticeMatchY(X2, Lg, Y);
    EXPECT_NEAR(static_cast<double>(Lg), 1.3, 1e-12);
    // The same Y gives 0.280285 here but came with X = 0.285224 from LatticeMatchLg. The two
    // routines use different relations for X, so their X values must not be mixed.
    EXPECT_NEAR(static_cast<double>(X2), 0.280285, 1e-6);
    LatticeMatchLg(X, Y, 0.9186L);
    EXPECT_NEAR(static_cast<double>(X), 0, 2e-5);
    EXPECT_NEAR(static_cast<double>(Y), 0, 2e-5);

    for (LD lg : {0.95L, 1.1L, 1.3L, 1.5L, 1.65L}) {
        LatticeMatchLg(X, Y, lg);
        LatticeMatchY(X2, Lg, Y);  // band gap of Y back to the wavelength
        EXPECT_NEAR(static_cast<double>(Lg), static_cast<double>(lg), 1e-12) << static_cast<double>(lg);
        LD Lg2 = 0, Y2 = 0;
        // X2 from LatticeMatchY has to go in here; the X from LatticeMatchLg would lead to another
        // Y and the round trip would not close.
        LatticeMatchX(Lg2, Y2, X2);  // X and Y relations are each other's inverse
        EXPECT_NEAR(static_cast<double>(Y2), static_cast<double>(Y), 1e-12);
        EXPECT_NEAR(static_cast<double>(Lg2), static_cast<double>(lg), 1e-12);
    }
    // The composition variants agree with the band-gap variant they imply.
    LatticeMatchLg(X, Y, 1.3L);
    // Holds the X that LatticeMatchY assigns to Y, because the SellmeierX variant is compared with
    // the band gap of exactly that Y. The lattice routines work in fractions and the index
    // formulas in percent, hence the factor 100 in both calls.
    LD XbyY = 0;
    LatticeMatchY(XbyY, Lg, Y);
    EXPECT_NEAR(static_cast<double>(InPInGaAsP_HenryY(1.55L, 25, 100 * Y)),
                static_cast<double>(InPInGaAsP_HenryLg(1.55L, 25, 1.3L)), 1e-12);
    EXPECT_NEAR(static_cast<double>(InPInGaAsP_SellmeierX(1.55L, 25, 100 * XbyY)),
                static_cast<double>(InPInGaAsP_SellmeierLg(1.55L, 25, 1.3L)), 1e-9);
}

// At or below the band-gap wavelength the InP/InGaAsP models have poles or
// take logarithms of negative numbers: every variant reports it.
TEST(MaterialFormulas, InPBelowBandGapIsReported)
{
    using Lg3 = LD (*)(LD, LD, LD);
    using Base2 = LD (*)(LD, LD);
    for (Lg3 f : {&InPInGaAsP_BrosbergLg, &InPInGaAsP_HenryLg, &InPInGaAsP_InterbandLg, &InPInGaAsP_SellmeierLg}) {
        // The first call lies below the band-gap wavelength of 1.3 and the second exactly on it,
        // so the limit itself must be refused too.
        EXPECT_THROW(f(1.2L, 25, 1.3L), EMaterialFormulaError);
        EXPECT_THROW(f(1.3L, 25, 1.3L), EMaterialFormulaError);
        EXPECT_THROW(f(1.55L, 25, 0), EMaterialFormulaError);
        EXPECT_THROW(f(1.55L, 25, 10), EMaterialFormulaError);  // no lattice-matched alloy
    }
    for (Base2 f :
         {&InPInGaAsP_BrosbergBase, &InPInGaAsP_HenryBase, &InPInGaAsP_InterbandBase, &InPInGaAsP_SellmeierBase})
        EXPECT_THROW(f(0.9L, 25), EMaterialFormulaError);
    for (Lg3 f : {&InPInGaAsP_BrosbergX, &InPInGaAsP_HenryX, &InPInGaAsP_InterbandX, &InPInGaAsP_SellmeierX,
                  &InPInGaAsP_BrosbergY, &InPInGaAsP_HenryY, &InPInGaAsP_InterbandY, &InPInGaAsP_SellmeierY})
        EXPECT_THROW(f(1.0L, 25, 40), EMaterialFormulaError);

    // Discards the text left by the failures above, so that the last check sees the message of
    // this one call. It also covers a call that wrongly returns: the cleared text would then lack
    // the formula name.
    MaterialFormulaClearError();
    try {
        InPInGaAsP_HenryLg(1.2L, 25, 1.3L);
    } catch (const EMaterialFormulaError& e) {
        EXPECT_NE(std::string(e.what()).find("band-gap wavelength"), std::string::npos) << e.what();
    }
    EXPECT_NE(MaterialFormulaLastError().find("InPInGaAsP_Henry"), std::string::npos);
}

// Calls the row's routine with as many leading elements of a as the routine has parameters. The
// elements are read without a bounds check, so a must be at least that long.
LD CallRow(const TSFunctionDef& def, const std::vector<LD>& a)
{
    return std::visit(
        [&](auto f) -> LD {
            using F = decltype(f);
            // The branches must be if constexpr: for a two-argument routine the calls with three
            // or more arguments would not compile and have to be discarded. The final else takes
            // each remaining type as a six-argument routine, so a variant alternative of another
            // arity needs a branch of its own.
            if constexpr (std::is_same_v<F, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<F, TStFunction2Param>)
                return f(a[0], a[1]);
            else if constexpr (std::is_same_v<F, TStFunction3Param>)
                return f(a[0], a[1], a[2]);
            else if constexpr (std::is_same_v<F, TStFunction4Param>)
                return f(a[0], a[1], a[2], a[3]);
            else if constexpr (std::is_same_v<F, TStFunction5Param>)
                return f(a[0], a[1], a[2], a[3], a[4]);
            else
                return f(a[0], a[1], a[2], a[3], a[4], a[5]);
        },
        def.Func);
}

// Every routine of the table, at arguments that include poles, zeros and
// negative values, either gives a finite value or reports the failure.
TEST(MaterialFormulas, NoNonFiniteValueLeavesARoutine)
{
    const std::vector<LD> samples = {-1, 0, 0.0684043L, 0.0927L, 0.109L, 0.9186L, 1.3L, 1.55L, 9.896161L, 1e4L};
    int finite = 0, reported = 0;
    for (const TSFunctionDef& def : VYRF) {
        // Must come before the call, because CallRow returns 0 for an empty variant and such a row
        // would be counted as a finite result.
        if (!HasRoutine(def)) continue;
        const std::size_t n = VYRFParameterArray(def.Code).size();
        for (LD a : samples)
            for (LD b : samples) {
                std::vector<LD> args(n, b);
                // The vector starts as n copies of b and the first becomes a. A two-parameter
                // routine is thus called with (a, b), one with three with (a, 25, b) and one with
                // five with (a, 25, b, b, b). Ten samples for a and for b make 100 calls for each
                // row.
                args[0] = a;
                if (n > 2) args[1] = 25;  // a temperature for the materials, a value for the profiles
                try {
                    const LD value = CallRow(def, args);
                    EXPECT_TRUE(std::isfinite(value)) << def.Template;
                    ++finite;
                } catch (const EMaterialFormulaError&) {
                    ++reported;
                }
            }
    }
    // Without these two checks the test would also pass if the loops called nothing, or if one of
    // the two outcomes never occurred.
    EXPECT_GT(finite, 0);
    EXPECT_GT(reported, 0);
}

TEST(GratingProfiles, ShapesAndLimits)
{
    // Improved linear: 1 at 0, 1.5 halfway, 2 at the end, continuous with
    // continuous slope at the joins (x = 200 and 800).
    EXPECT_NEAR(static_cast<double>(DF1_ImprovedLinear(1000, 1, 2, 0.2L, 0.2L, 0)), 1, 1e-15);
    EXPECT_NEAR(static_cast<double>(DF1_ImprovedLinear(1000, 1, 2, 0.2L, 0.2L, 500)), 1.5, 1e-15);
    EXPECT_NEAR(static_cast<double>(DF1_ImprovedLinear(1000, 1, 2, 0.2L, 0.2L, 1000)), 2, 1e-15);
    const auto f = [](LD x) { return DF1_ImprovedLinear(1000, 1, 2, 0.2L, 0.2L, x); };
    for (LD join : {200.0L, 800.0L}) {
        // The points are 2e-7 apart on a profile that rises by 1 over 1000, so a continuous curve
        // differs by some 2e-10 and just a jump can exceed 1e-9.
        EXPECT_NEAR(static_cast<double>(f(join - 1e-7L)), static_cast<double>(f(join + 1e-7L)), 1e-9);
        const LD h = 1e-3L;
        // Each difference stays on one side of the join, so a kink shows up as two different
        // slopes instead of being averaged away.
        const LD left = (f(join) - f(join - h)) / h, right = (f(join + h) - f(join)) / h;
        EXPECT_NEAR(static_cast<double>(left), static_cast<double>(right), 1e-8);
    }

    EXPECT_NEAR(static_cast<double>(DF1_Gaussian(10, 2, 1, 5, 5)), 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(DF1_Gaussian(10, 2, 1, 5, 0)), 1, 1e-15);
    EXPECT_NEAR(static_cast<double>(DF1_Gaussian(10, 2, 1, 5, 10)), 1, 1e-15);

    // The decaying profiles equal Max at the peak and Min at distance w.
    struct Peak {
        const char* name;
        std::function<LD(LD)> profile;
    };
    // The closures fix length 10, maximum 2, minimum 0.5 and peak position 4 and leave x free, so
    // profiles with different parameter lists share one loop. The peak is off centre so that the
    // longer side, 10 - 4, sets the distance w.
    const std::vector<Peak> peaks = {
        {"SuperGaussian", [](LD x) { return DF1_SuperGaussian(10, 2, 0.5L, 4, 3, x); }},
        {"Sinusoid", [](LD x) { return DF1_Sinusoid(10, 2, 0.5L, 4, x); }},
        {"Sinc", [](LD x) { return DF1_Sinc(10, 2, 0.5L, 4, 1.5L, x); }},
        {"Tanh", [](LD x) { return DF1_Tanh(10, 2, 0.5L, 4, 1.5L, x); }},
    };
    for (const Peak& p : peaks) {
        EXPECT_NEAR(static_cast<double>(p.profile(4)), 2, 1e-12) << p.name;
        EXPECT_NEAR(static_cast<double>(p.profile(10)), 0.5, 1e-12) << p.name;  // w = max(4, 6) = 6
    }
    EXPECT_NEAR(static_cast<double>(DF1_RaisedCos(10, 3, 5)), 3, 1e-12);
    EXPECT_NEAR(static_cast<double>(DF1_RaisedCos(10, 3, 0)), 0, 1e-12);
    EXPECT_NEAR(static_cast<double>(DF1_Hamming(10, 2, 1, 5, 5)), 2, 1e-12);
    // Halfway along the length: 1 + (3 - 1) * 5/10 = 2.
    EXPECT_EQ(DF1_Linear(10, 1, 3, 5), 2);
    EXPECT_EQ(DF1_Uniform(10, 7, 3), 7);
    // A grating of length 0 has no linear profile: reported, not infinite.
    EXPECT_THROW(DF1_Linear(0, 1, 3, 5), EMaterialFormulaError);
    EXPECT_THROW(DF1_Gaussian1(10, 0, 5), EMaterialFormulaError);
}

TEST(FunctionTable, RowsAndAccessors)
{
    EXPECT_EQ(VYRFExpression(fcSilicaGeO2_1, std::string("1.55,25,13.5")), "SilicaGeO2_1(1.55,25,13.5)");
    EXPECT_EQ(VYRFExpression(fcSilicaBase1, TDoubleArray{1.55, 25}), "SilicaBase1(1.55,25)");
    // Delta is written as a bare name, and the argument text that was passed is dropped.
    EXPECT_EQ(VYRFExpression(fcDelta, std::string("1")), "Delta");
    EXPECT_EQ(VYRFParameterFunctions(ptDoping_Bandgap),
              (TEFunctionCodes{fcInpInGaAsBrosbergLg, fcInpInGaAsPHenryLg, fcInpInGaAsPInterbandLg,
                               fcInpInGaAsSellmeierLg}));
    EXPECT_EQ(VYRFParameterFunctions(ptWavelength, std::string_view("Three-term Sellmeier")),
              (TEFunctionCodes{fcSilicaBase3, fcSilicaGeO2_3}));
    EXPECT_EQ(VYRFParameterFunctions(ptDoping_B203_P2O5, fcSilicaBase1), TEFunctionCodes{fcSilicaB2O3_P2O5_1});
    EXPECT_TRUE(VYRFParameterFunctions(ptDoping_Ge02, fcSilicaBase3).Empty());
    // The comparison is by address: the result points into the VYRP table and is not a copy. A
    // formula without doping gives nullptr, so callers have to test for it.
    EXPECT_EQ(VYRFFunctionDopingParameterPtr(fcInpInGaAsSellmeierY), &VYRP[ptDoping_As]);
    EXPECT_EQ(VYRFFunctionDopingParameterPtr(fcSilicaB2O3_P2O5_1), &VYRP[ptDoping_B203_P2O5]);
    EXPECT_EQ(VYRFFunctionDopingParameterPtr(fcSilicaBase1), nullptr);
    // Here the two dopings are listed one by one, while the doping parameter pointer of the same
    // formula refers to the combined entry.
    EXPECT_EQ(VYRFParameterArray(fcSilicaB2O3_P2O5_1),
              (TAParameters{ptWavelength, ptTemperature, ptDoping_B2O3, ptDoping_P2O5}));
    EXPECT_EQ(VYRFParameterSubToCop(fcSilicaBase3), TEFunctionCodes{fcSilicaGeO2_3});
    // The count is fixed, so adding or removing a predefined profile means changing it here.
    EXPECT_EQ(VYRFFunctionArray(PredefinedGratingFunctions).size(), 23u);
    EXPECT_TRUE(VYRFFunctionArray(TEFunctionCodes{fcTable, fcConstant}).empty());
    // fcTable counts as a function code although the function array above leaves it out, so a true
    // result does not promise an entry there.
    EXPECT_TRUE(VYRFCodeIsFunction(fcTable));
    EXPECT_TRUE(VYRFCodeIsFunction(fc1DFRaisedCos));
    EXPECT_FALSE(VYRFCodeIsFunction(fcNone));
    EXPECT_FALSE(VYRFCodeIsFunction(fcCount));
    EXPECT_EQ(VYRFToString(fcInpInGaAsPBase3), "InPInGaAsP Interband");
    // A code beyond the table must give an empty name instead of reading past the end.
    EXPECT_EQ(VYRFToString(static_cast<TEFunctionCode>(200)), "");
    TNamedItems<PSFunctionDef> names;
    VYRFToStrings(TEFunctionCodes{fcSilicaBase3, fcTable}, &names);
    ASSERT_EQ(names.size(), 2u);
    // Table comes first although the set was written with fcSilicaBase3 first: the order in which
    // codes are listed in the set does not carry over to the names.
    EXPECT_EQ(names[0].Name, "Table");
    EXPECT_EQ(names[1].Object, &VYRF[fcSilicaBase3]);
    VYRFToStrings(TEFunctionCodes{fcTable}, nullptr);
}

// The material formulas as functions of an evaluator: registered once,
// routines of more than four arguments left out, failures turned into the
// evaluator's numeric error with the formula's reason kept.
TEST(FunctionSet, RegistersTableRowsInAnEvaluator)
{
    TCExpressionParser parser;
    InitFunctionSet(parser, TEFunctionCodes{fcSilicaBase3, fcInpInGaAsPHenryLg} + PredefinedGratingFunctions);
    const int count = parser.IdentCount();
    // The evaluator refuses duplicate names, so a repeated registration has to pass over those
    // already present and leave the count unchanged.
    InitFunctionSet(parser, TEFunctionCodes{fcSilicaBase3, fcInpInGaAsPHenryLg} + PredefinedGratingFunctions);
    EXPECT_EQ(parser.IdentCount(), count);
    for (const char* name : {"silicabase3", "inpingaasp_henrylg", "df1_linear", "df1_uniform", "df1_gaussian1",
                             "df1_cosexp", "df1_raisedcos"})
        EXPECT_GE(parser.FindIdent(name), 0) << name;
    // DF1_Gaussian takes five arguments, DF1_ImprovedLinear and DF1_Sinc six. The names found
    // above belong to routines with two to four.
    for (const char* name : {"df1_gaussian", "df1_improvedlinear", "df1_sinc"}) EXPECT_LT(parser.FindIdent(name), 0);

    parser.Expression = "SilicaBase3(1.55,25)";
    EXPECT_NEAR(static_cast<double>(parser.AnalyzeExpression()), 1.444024, 1e-6);

    // The evaluator's exception carries its own numeric code, so the formula's reason is read from
    // the separate last-error text; clearing it first ties that text to this evaluation.
    MaterialFormulaClearError();
    parser.Expression = "InPInGaAsP_HenryLg(1.2,25,1.3)";
    try {
        parser.AnalyzeExpression();
        ADD_FAILURE() << "a wavelength below the band gap must fail";
    } catch (const TCParserException& e) {
        EXPECT_EQ(e.ErrorCode, PARSER_NUMERIC_ERROR);
    }
    EXPECT_NE(MaterialFormulaLastError().find("band-gap"), std::string::npos);

    std::string error;
    AddFunctionToParser(parser, VYRF[fcSilicaBase3], error);
    EXPECT_FALSE(error.empty());  // already there: the evaluator's message, not raised
}

TEST(FunctionSet, PredefinedCalculationWithPercentage)
{
    TCExpressionParser parser;
    InitFunctionSet(parser, TEFunctionCodes{fcSilicaBase3, fcInpInGaAsPHenryLg});
    TSCalcFunction calc;
    // The third argument is a percentage added to the result: 10 turns the index 1.4440236 into
    // 1.1 * 1.4440236, about 1.588426.
    EXPECT_TRUE(qorFPredefinedInit(calc, fcSilicaBase3, 10));
    EXPECT_EQ(calc.Def.Code, fcSilicaBase3);
    EXPECT_NEAR(static_cast<double>(qorFPredefinedCalc(&parser, calc, TDoubleArray{1.55, 25})), 1.1 * 1.4440236, 1e-6);
    EXPECT_NEAR(static_cast<double>(qorFPredefinedCalc(&parser, calc, std::string("1.55,25"))), 1.1 * 1.4440236, 1e-6);
    // A null evaluator gives 0 instead of being dereferenced.
    EXPECT_EQ(qorFPredefinedCalc(nullptr, calc, std::string("1.55,25")), 0);
    qorFPredefinedInit(calc, fcInpInGaAsPHenryLg, 0);
    EXPECT_EQ(qorFPredefinedCalc(&parser, calc, TDoubleArray{1.2, 25, 1.3}), 0);  // any error gives 0
    qorFPredefinedClear(calc);
    EXPECT_EQ(calc.Def.Code, fcNone);
    EXPECT_TRUE(calc.Def.Template.empty());
}

}  // namespace
