// The function table and its accessors.
#include "designdata/qorFunctionSupport.h"

#include "designdata/qorDoubleArraySupport.h"

namespace {

// Holds the constant table that ties each function kind to its display name, call template,
// routine and parameter set, and answers lookups on it. With and Row build the rows at compile
// time, and a static_assert checks them, so a misplaced row stops the build instead of giving
// wrong lookups. Many accessors then either index a row by its code or walk the rows in order.
// Pointers handed out refer to the table itself, which is constant and lives as long as the
// program, so callers need not free them.
constexpr TEParameters kLT{ptWavelength, ptTemperature};

// The set is taken by value, so extending kLT for one row leaves the shared constant as it is.
constexpr TEParameters With(TEParameters set, std::initializer_list<TEParameter> more)
{
    for (TEParameter p : more) set.Include(p);
    return set;
}

// The defaulted routine is the empty alternative of the variant, index 0. HasRoutine and the
// compile-time check both rely on that index to recognise kinds that are not computed by a
// routine.
constexpr TSFunctionDef Row(TEFunctionCode code, std::string_view name, std::string_view callTemplate,
                            TSFunctionRoutine routine = {}, TEParameters parameters = {},
                            TEFunctionCodes compositions = {})
{
    return TSFunctionDef{code, name, callTemplate, routine, parameters, compositions};
}

}  // namespace

// Rows must stand in the order of the TEFunctionCode ordinals, because VYRFFunctionDefPtr uses the
// code as the index. A new kind therefore needs its enumerator and its row at the same position.
// Several kinds may share one routine and differ only in the parameters they name, as the four
// DF1_Linear rows do. The order inside a parameter list carries no meaning: the set keeps only
// membership, and arguments are taken by increasing ordinal.
constexpr std::array<TSFunctionDef, fcCount + 1> VYRF = {{
    Row(fcNone, "", ""),
    Row(fcTable, "Table", "Table"),
    Row(fcExpression, "Expression", ""),
    Row(fcDelta, "Relative Data", "Delta"),
    Row(fcSilicaBase1, "One-term Sellmeier", "SilicaBase1()", &SilicaBase1, kLT,
        {fcSilicaGeO2_1, fcSilicaB2O3_1, fcSilicaP2O5_1}),
    Row(fcSilicaBase3, "Three-term Sellmeier", "SilicaBase3()", &SilicaBase3, kLT, {fcSilicaGeO2_3}),
    Row(fcSilicaGeO2_1, "One-term Sellmeier", "SilicaGeO2_1()", &SilicaGeO2_1, With(kLT, {ptDoping_Ge02})),
    Row(fcSilicaGeO2_3, "Three-term Sellmeier", "SilicaGeO2_3()", &SilicaGeO2_3, With(kLT, {ptDoping_Ge02})),
    Row(fcSilicaB2O3_1, "One-term Sellmeier", "SilicaB2O3_1()", &SilicaB2O3_1, With(kLT, {ptDoping_B2O3})),
    Row(fcSilicaP2O5_1, "One-term Sellmeier", "SilicaP2O5_1()", &SilicaP2O5_1, With(kLT, {ptDoping_P2O5})),
    Row(fcSilicaB2O3_P2O5_1, "One-term Sellmeier", "SilicaB2O3_P2O5_1()", &SilicaB2O3_P2O5_1,
        With(kLT, {ptDoping_B2O3, ptDoping_P2O5})),
    Row(fcInpInGaAsPBase1, "InPInGaAsP Brosberg", "InPInGaAsP_BrosbergBase()", &InPInGaAsP_BrosbergBase, kLT,
        {fcInpInGaAsBrosbergLg}),
    Row(fcInpInGaAsPBase2, "InPInGaAsP Henry", "InPInGaAsP_HenryBase()", &InPInGaAsP_HenryBase, kLT,
        {fcInpInGaAsPHenryLg}),
    Row(fcInpInGaAsPBase3, "InPInGaAsP Interband", "InPInGaAsP_InterbandBase()", &InPInGaAsP_InterbandBase, kLT,
        {fcInpInGaAsPInterbandLg}),
    Row(fcInpInGaAsPBase4, "InPInGaAsP Sellmeier", "InPInGaAsP_SellmeierBase()", &InPInGaAsP_SellmeierBase, kLT,
        {fcInpInGaAsSellmeierLg}),
    Row(fcInpInGaAsBrosbergLg, "InPInGaAsP BrosbergLg", "InPInGaAsP_BrosbergLg()", &InPInGaAsP_BrosbergLg,
        With(kLT, {ptDoping_Bandgap})),
    Row(fcInpInGaAsPHenryLg, "InPInGaAsP HenryLg", "InPInGaAsP_HenryLg()", &InPInGaAsP_HenryLg,
        With(kLT, {ptDoping_Bandgap})),
    Row(fcInpInGaAsPInterbandLg, "InPInGaAsP InterbandLg", "InPInGaAsP_InterbandLg()", &InPInGaAsP_InterbandLg,
        With(kLT, {ptDoping_Bandgap})),
    Row(fcInpInGaAsSellmeierLg, "InPInGaAsP SellmeierLg", "InPInGaAsP_SellmeierLg()", &InPInGaAsP_SellmeierLg,
        With(kLT, {ptDoping_Bandgap})),
    Row(fcInpInGaAsBrosbergX, "InPInGaAsP BrosbergX", "InPInGaAsP_BrosbergX()", &InPInGaAsP_BrosbergX,
        With(kLT, {ptDoping_Ga})),
    Row(fcInpInGaAsPHenryX, "InPInGaAsP HenryX", "InPInGaAsP_HenryX()", &InPInGaAsP_HenryX, With(kLT, {ptDoping_Ga})),
    Row(fcInpInGaAsPInterbandX, "InPInGaAsP InterbandX", "InPInGaAsP_InterbandX()", &InPInGaAsP_InterbandX,
        With(kLT, {ptDoping_Ga})),
    Row(fcInpInGaAsSellmeierX, "InPInGaAsP SellmeierX", "InPInGaAsP_SellmeierX()", &InPInGaAsP_SellmeierX,
        With(kLT, {ptDoping_Ga})),
    Row(fcInpInGaAsBrosbergY, "InPInGaAsP BrosbergY", "InPInGaAsP_BrosbergY()", &InPInGaAsP_BrosbergY,
        With(kLT, {ptDoping_As})),
    Row(fcInpInGaAsPHenryY, "InPInGaAsP HenryY", "InPInGaAsP_HenryY()", &InPInGaAsP_HenryY, With(kLT, {ptDoping_As})),
    Row(fcInpInGaAsPInterbandY, "InPInGaAsP InterbandY", "InPInGaAsP_InterbandY()", &InPInGaAsP_InterbandY,
        With(kLT, {ptDoping_As})),
    Row(fcInpInGaAsSellmeierY, "InPInGaAsP SellmeierY", "InPInGaAsP_SellmeierY()", &InPInGaAsP_SellmeierY,
        With(kLT, {ptDoping_As})),
    Row(fcConstant, "Constant", ""),
    Row(fc1DFLinearChirp, "Predefinded Chirp Linear", "DF1_Linear()", &DF1_Linear,
        {ptGratingLength, ptStartingPeriod, ptEndingPeriod, ptVarValue}),
    Row(fc1DFLinearDC, "Predefinded DC Chirp Linear", "DF1_Linear()", &DF1_Linear,
        {ptGratingLength, ptStartingDC, ptEndingDC, ptVarValue}),
    Row(fc1DFLinearApo, "Predefinded Apodization Linear", "DF1_Linear()", &DF1_Linear,
        {ptGratingLength, ptStartingAC, ptEndingAC, ptVarValue}),
    Row(fc1DFLinearF, "Predefinded F(x),F(y) Linear", "DF1_Linear()", &DF1_Linear,
        {ptGratingLength, ptStarting, ptEnding, ptVarValue}),
    Row(fc1DFImprovedLinear, "Predefinded ImprovedLinear", "DF1_ImprovedLinear()", &DF1_ImprovedLinear,
        {ptGratingLength, ptStarting, ptEnding, ptStartNorm, ptEndNorm, ptVarValue}),
    Row(fc1DFUniformChirp, "Predefinded Chirp Uniform", "DF1_Uniform()", &DF1_Uniform,
        {ptGratingLength, ptPeriod, ptVarValue}),
    Row(fc1DFUniformDC, "Predefinded DC Chirp Uniform", "DF1_Uniform()", &DF1_Uniform,
        {ptGratingLength, ptDCIndex, ptVarValue}),
    Row(fc1DFUniformAC, "Predefinded Apodization Uniform", "DF1_Uniform()", &DF1_Uniform,
        {ptGratingLength, ptAcIndex, ptVarValue}),
    Row(fc1DFUniformF, "Predefinded Uniform", "DF1_Uniform()", &DF1_Uniform, {ptGratingLength, ptValue, ptVarValue}),
    Row(fc1DFGaussianChirp, "Predefinded Chirp Gaussian", "DF1_Gaussian()", &DF1_Gaussian,
        {ptGratingLength, ptMaximumPeriod, ptMinimumPeriod, ptPositionPeriod, ptVarValue}),
    Row(fc1DFGaussianDC, "Predefinded DC Chirp Gaussian", "DF1_Gaussian()", &DF1_Gaussian,
        {ptGratingLength, ptMaximumDC, ptMinimumDC, ptPositionDC, ptVarValue}),
    Row(fc1DFGaussianApo, "Predefinded Apodization Gaussian", "DF1_Gaussian()", &DF1_Gaussian,
        {ptGratingLength, ptMaximumAC, ptMinimumAC, ptPositionAC, ptVarValue}),
    Row(fc1DFGaussianF, "Predefinded F(x),F(y) Gaussian", "DF1_Gaussian()", &DF1_Gaussian,
        {ptGratingLength, ptMaximum, ptMinimum, ptPosition, ptVarValue}),
    Row(fc1DFGaussian1, "Predefinded Gaussian1", "DF1_Gaussian1()", &DF1_Gaussian1,
        {ptGratingLength, ptValue, ptVarValue}),
    Row(fc1DFSuperGaussian, "Predefinded SuperGaussian", "DF1_SuperGaussian()", &DF1_SuperGaussian,
        {ptGratingLength, ptMaximum, ptMinimum, ptPosition, ptValue, ptVarValue}),
    Row(fc1DFSinusoid, "Predefinded Sinusoid", "DF1_Sinusoid()", &DF1_Sinusoid,
        {ptGratingLength, ptMaximum, ptMinimum, ptPosition, ptVarValue}),
    Row(fc1DFBlackMan, "Predefinded BlackMan", "DF1_BlackMan()", &DF1_BlackMan,
        {ptGratingLength, ptMaximum, ptPosition, ptValue, ptVarValue}),
    Row(fc1DFCauchy, "Predefinded Cauchy", "DF1_Cauchy()", &DF1_Cauchy,
        {ptGratingLength, ptMaximumAC, ptPositionAC, ptParam, ptVarValue}),
    Row(fc1DFSinc, "Predefinded Sinc", "DF1_Sinc()", &DF1_Sinc,
        {ptGratingLength, ptMaximumAC, ptMinimumAC, ptPositionAC, ptParam, ptVarValue}),
    Row(fc1DFTanh, "Predefinded Tanh", "DF1_Tanh()", &DF1_Tanh,
        {ptGratingLength, ptMaximumAC, ptMinimumAC, ptPositionAC, ptParam, ptVarValue}),
    Row(fc1DFHamming, "Predefinded Hamming", "DF1_Hamming()", &DF1_Hamming,
        {ptGratingLength, ptMaximumAC, ptMinimumAC, ptPositionAC, ptVarValue}),
    Row(fc1DFCosExp, "Predefinded CosExp", "DF1_CosExp()", &DF1_CosExp,
        {ptGratingLength, ptMaximumAC, ptParam, ptVarValue}),
    Row(fc1DFRaisedCos, "Predefinded RaisedCos", "DF1_RaisedCos()", &DF1_RaisedCos,
        {ptGratingLength, ptMaximumAC, ptVarValue}),
    Row(fcCount, "", ""),
}};

namespace {

constexpr int ArgumentCount(const TSFunctionRoutine& routine)
{
    // The alternatives after the empty one start at two arguments and grow by one, so the count is
    // the index plus one: index 1 is a two-argument routine, index 5 a six-argument one. Inserting
    // an alternative elsewhere in the variant would break this.
    return routine.index() == 0 ? 0 : static_cast<int>(routine.index()) + 1;
}

constexpr int MemberCount(const TEParameters& set)
{
    int n = 0;
    // Contains yields a bool that adds 0 or 1. The loop runs over the ordinals up to and including
    // ptCount.
    for (int i = 0; i <= ptCount; ++i) n += set.Contains(static_cast<TEParameter>(i));
    return n;
}

// Every row carries its own code, and every routine takes as many arguments
// as its row names parameters.
constexpr bool TableConsistent()
{
    for (std::size_t i = 0; i < VYRF.size(); ++i) {
        // This also catches a forgotten row: the array would be filled up with a default row whose
        // code is fcNone, which differs from its index.
        if (VYRF[i].Code != i) return false;
        // Only the number of parameters is compared. DF1_Linear has four arguments, so a row
        // naming three parameters fails here, while a row naming four others of the wrong meaning
        // would pass.
        if (VYRF[i].Func.index() != 0 && ArgumentCount(VYRF[i].Func) != MemberCount(VYRF[i].Parameters)) return false;
    }
    return true;
}
static_assert(TableConsistent(), "function table rows out of order or with a wrong parameter count");

constexpr TEFunctionCodes GratingCodes()
{
    TEFunctionCodes set;
    // The loop includes both ends and depends on the grating kinds being contiguous in the
    // enumeration. A grating kind added after fc1DFRaisedCos needs this bound moved, and the one
    // in VYRFCodeIsFunction too.
    for (int c = fc1DFLinearChirp; c <= fc1DFRaisedCos; ++c) set.Include(static_cast<TEFunctionCode>(c));
    return set;
}

}  // namespace

// constinit makes the compiler reject any initialisation at run time, so other static objects can
// read this value whatever the order of initialisation.
constinit const TSCalcFunction CalcFunctionInit{};
constexpr TEFunctionCodes PredefinedGratingFunctions = GratingCodes();

bool HasRoutine(const TSFunctionDef& def) { return def.Func.index() != 0; }

// The range check comes before the indexing because a TEFunctionCode can hold byte values beyond
// the table. The result is never null, so callers may dereference it directly. The row of fcCount
// is inside the table and is returned as it stands.
PSFunctionDef VYRFFunctionDefPtr(TEFunctionCode code) { return code < VYRF.size() ? &VYRF[code] : &VYRF[fcNone]; }
TSFunctionDef VYRFFunctionDef(TEFunctionCode code) { return *VYRFFunctionDefPtr(code); }
bool VYRFCodeInSet(TEFunctionCode code, const TEFunctionCodes& set) { return set.Contains(code); }

std::string VYRFExpression(TEFunctionCode code, const std::string& arguments)
{
    std::string text(VYRFFunctionDefPtr(code)->Template);
    // For "DF1_Linear()" the match is at 10 and the text goes in at 11, so the arguments "1,2"
    // give "DF1_Linear(1,2)". The template "Table" has no parentheses and comes back unchanged,
    // its arguments dropped.
    const std::size_t at = text.find("()");
    if (at != std::string::npos) text.insert(at + 1, arguments);
    return text;
}

std::string VYRFExpression(TEFunctionCode code, const TDoubleArray& values)
{
    // The values must already be in the order of the routine's arguments, since they are joined as
    // they come and their number is not compared with the row.
    return VYRFExpression(code, DASToCommaText(values));
}

TAParameters VYRFParameterArray(TEFunctionCode code) { return VYRPSetToArray(VYRFFunctionDefPtr(code)->Parameters); }

// Collects the kinds whose routine takes the parameter. For ptVarValue this gives the grating
// profiles, as each of their rows names it.
TEFunctionCodes VYRFParameterFunctions(TEParameter parameter)
{
    TEFunctionCodes set;
    for (const TSFunctionDef& row : VYRF)
        if (row.Parameters.Contains(parameter)) set.Include(row.Code);
    return set;
}

// Names are not unique, so the result can hold more than one kind: ptDoping_B2O3 with "One-term
// Sellmeier" gives both fcSilicaB2O3_1 and fcSilicaB2O3_P2O5_1.
TEFunctionCodes VYRFParameterFunctions(TEParameter parameter, std::string_view name)
{
    TEFunctionCodes set;
    for (const TSFunctionDef& row : VYRF)
        if (row.Parameters.Contains(parameter) && row.Name == name) set.Include(row.Code);
    return set;
}

TEFunctionCodes VYRFParameterFunctions(TEParameter parameter, TEFunctionCode code)
{
    if (code != fcSilicaBase1) return {};
    switch (parameter) {
    case ptDoping_Ge02: return {fcSilicaGeO2_1};
    case ptDoping_B2O3: return {fcSilicaB2O3_1};
    case ptDoping_P2O5: return {fcSilicaP2O5_1};
    // The combined parameter stands for both dopants at once. The row of this kind names the two
    // separate parameters instead, so a search of the table for the combined one would not find
    // it.
    case ptDoping_B203_P2O5: return {fcSilicaB2O3_P2O5_1};
    default: return {};
    }
}

// Goes from a pure-material kind to the composition kinds listed in its row. Kinds without such a
// list, and codes beyond the table, give an empty set.
TEFunctionCodes VYRFParameterSubToCop(TEFunctionCode code)
{
    for (const TSFunctionDef& row : VYRF)
        if (row.Code == code) return row.Compositions;
    return {};
}

PSParameterDef VYRFFunctionDopingParameterPtr(TEFunctionCode code)
{
    // This kind has two doping parameters, and the loop below would stop at the first and report
    // only one of them. It is therefore answered with the combined parameter before the loop.
    if (code == fcSilicaB2O3_P2O5_1) return VYRPParameterPtr(ptDoping_B203_P2O5);
    const TEParameters& parameters = VYRFFunctionDefPtr(code)->Parameters;
    // Relies on the doping parameters lying between these two ordinals. Rows without one, such as
    // fcSilicaBase1 or the gratings, fall through to the null result, which callers must expect.
    for (int p = ptDoping_Bandgap; p <= ptDoping_P2O5; ++p)
        if (parameters.Contains(static_cast<TEParameter>(p))) return VYRPParameterPtr(static_cast<TEParameter>(p));
    return nullptr;
}

// Leaves out the two end markers fcNone and fcCount. Being in this range does not imply a routine:
// fcTable, fcExpression, fcDelta and fcConstant pass as well, so use HasRoutine before calling
// one.
bool VYRFCodeIsFunction(TEFunctionCode code) { return code >= fcTable && code <= fc1DFRaisedCos; }

TAFunctionDefs VYRFFunctionArray(const TEFunctionCodes& codes)
{
    TAFunctionDefs defs;
    for (const TSFunctionDef& row : VYRF)
        if (HasRoutine(row) && codes.Contains(row.Code)) defs.push_back(row);
    return defs;
}

// Appends to the list without clearing it, and does nothing for a null list. Unlike
// VYRFFunctionArray it also takes kinds without a routine. Each item owns a copy of the name but
// points to the row in the table.
void VYRFToStrings(const TEFunctionCodes& codes, TNamedItems<PSFunctionDef>* list)
{
    if (!list) return;
    for (const TSFunctionDef& row : VYRF)
        if (codes.Contains(row.Code)) list->push_back({std::string(row.Name), &row});
}

// Searching by code instead of indexing means that a code beyond the table matches no row and
// gives an empty text.
std::string VYRFToString(TEFunctionCode code)
{
    for (const TSFunctionDef& row : VYRF)
        if (row.Code == code) return std::string(row.Name);
    return {};
}
