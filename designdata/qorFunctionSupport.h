#pragma once
// Material models of the module: the kinds of refractive-index model and
// grating profile (TEFunctionCode), the function table VYRF with one
// definition per kind (display name, call template, routine, parameters),
// and the routines themselves: silica doped with GeO2, B2O3 and P2O5,
// InP/InGaAsP lattice-matched to InP, and one-dimensional grating profiles.
//
// Units: wavelength and band-gap wavelength in micrometres, temperature in
// degrees Celsius (temperature terms relative to 25), compositions in mole
// percent; photon energy E = 1.2401/lambda in eV. All arithmetic is done in
// extended precision (long double).
//
// A formula never returns NaN or infinity. Where it cannot be evaluated (a
// pole of a dispersion formula, a logarithm or square root of a negative
// number, a wavelength at or below the band-gap wavelength of an InP/InGaAsP
// model) it raises EMaterialFormulaError naming the routine and the reason.
// Called through an expression evaluator the error becomes the evaluator's
// numeric error; MaterialFormulaLastError() then still gives the reason.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "designdata/CExpressionParser.h"
#include "designdata/qorParameterSupport.h"
#include "runtime/VYRTypes.h"

enum TEFunctionCode : std::uint8_t {
    fcNone,
    fcTable,
    fcExpression,
    fcDelta,
    fcSilicaBase1,
    fcSilicaBase3,
    fcSilicaGeO2_1,
    fcSilicaGeO2_3,
    fcSilicaB2O3_1,
    fcSilicaP2O5_1,
    fcSilicaB2O3_P2O5_1,
    fcInpInGaAsPBase1,
    fcInpInGaAsPBase2,
    fcInpInGaAsPBase3,
    fcInpInGaAsPBase4,
    fcInpInGaAsBrosbergLg,
    fcInpInGaAsPHenryLg,
    fcInpInGaAsPInterbandLg,
    fcInpInGaAsSellmeierLg,
    fcInpInGaAsBrosbergX,
    fcInpInGaAsPHenryX,
    fcInpInGaAsPInterbandX,
    fcInpInGaAsSellmeierX,
    fcInpInGaAsBrosbergY,
    fcInpInGaAsPHenryY,
    fcInpInGaAsPInterbandY,
    fcInpInGaAsSellmeierY,
    fcConstant,
    fc1DFLinearChirp,
    fc1DFLinearDC,
    fc1DFLinearApo,
    fc1DFLinearF,
    fc1DFImprovedLinear,
    fc1DFUniformChirp,
    fc1DFUniformDC,
    fc1DFUniformAC,
    fc1DFUniformF,
    fc1DFGaussianChirp,
    fc1DFGaussianDC,
    fc1DFGaussianApo,
    fc1DFGaussianF,
    fc1DFGaussian1,
    fc1DFSuperGaussian,
    fc1DFSinusoid,
    fc1DFBlackMan,
    fc1DFCauchy,
    fc1DFSinc,
    fc1DFTanh,
    fc1DFHamming,
    fc1DFCosExp,
    fc1DFRaisedCos,
    fcCount
};
using TEFunctionCodes = TVYRSet<TEFunctionCode, fcCount + 1>;  // 7 bytes, bit i for ordinal i
static_assert(sizeof(TEFunctionCodes) == 7);
using TAFunctionCodes = std::vector<TEFunctionCode>;

// The material formulas: kinds an index model evaluates by formula.
constexpr bool IsMaterialFormula(int code) { return code >= fcSilicaBase1 && code <= fcInpInGaAsSellmeierY; }

// Routines of the table: two to six extended arguments.
using TStFunction5Param = long double (*)(long double, long double, long double, long double, long double);
using TStFunction6Param = long double (*)(long double, long double, long double, long double, long double, long double);
using TSFunctionRoutine = std::variant<std::monostate, TStFunction2Param, TStFunction3Param, TStFunction4Param,
                                       TStFunction5Param, TStFunction6Param>;

// One kind's definition.
struct TSFunctionDef {
    TEFunctionCode Code = fcNone;
    std::string_view Name;
    std::string_view Template;     // the routine's name followed by "()"
    TSFunctionRoutine Func;        // empty for kinds without a routine
    TEParameters Parameters;       // the routine's arguments, taken in increasing ordinal
    TEFunctionCodes Compositions;  // for a pure-material kind, the composition kinds built on it
};
using PSFunctionDef = const TSFunctionDef*;
using TAFunctionDefs = std::vector<TSFunctionDef>;

bool HasRoutine(const TSFunctionDef& def);

// A prepared predefined function: a definition, a percentage (when not 0 a
// computed value is multiplied by 1 + Percent/100) and a text.
struct TSCalcFunction {
    TSFunctionDef Def;
    long double Percent = 0;
    std::string Text;
};
extern const TSCalcFunction CalcFunctionInit;

// fc1DFLinearChirp .. fc1DFRaisedCos.
extern const TEFunctionCodes PredefinedGratingFunctions;

extern const std::array<TSFunctionDef, fcCount + 1> VYRF;

// ---------------------------------------------------------------------------
// Accessors. A code beyond the table is answered with the row of fcNone.
TSFunctionDef VYRFFunctionDef(TEFunctionCode code);
PSFunctionDef VYRFFunctionDefPtr(TEFunctionCode code);
bool VYRFCodeInSet(TEFunctionCode code, const TEFunctionCodes& set);
// The template with the text inserted right after the "(" of its first "()";
// the template unchanged when it has none.
std::string VYRFExpression(TEFunctionCode code, const std::string& arguments);
// The same with the values in general text (15 significant digits) joined by
// commas.
std::string VYRFExpression(TEFunctionCode code, const TDoubleArray& values);
TAParameters VYRFParameterArray(TEFunctionCode code);
TEFunctionCodes VYRFParameterFunctions(TEParameter parameter);
// Limited to rows whose name equals the text exactly.
TEFunctionCodes VYRFParameterFunctions(TEParameter parameter, std::string_view name);
// For fcSilicaBase1 only: the composition kind of a silica doping parameter.
TEFunctionCodes VYRFParameterFunctions(TEParameter parameter, TEFunctionCode code);
TEFunctionCodes VYRFParameterSubToCop(TEFunctionCode code);
// The VYRP row of the kind's composition parameter; nil when it has none.
PSParameterDef VYRFFunctionDopingParameterPtr(TEFunctionCode code);
bool VYRFCodeIsFunction(TEFunctionCode code);  // ordinals 1 .. 50
// Copies of the rows, in table order, that have a routine and are members.
TAFunctionDefs VYRFFunctionArray(const TEFunctionCodes& codes);
void VYRFToStrings(const TEFunctionCodes& codes, TNamedItems<PSFunctionDef>* list);
std::string VYRFToString(TEFunctionCode code);

// ---------------------------------------------------------------------------
// Failures of the formulas.
class EMaterialFormulaError : public std::domain_error {
public:
    using std::domain_error::domain_error;
};
// The message of the last formula failure in the calling thread (empty when
// none since the last clear).
std::string MaterialFormulaLastError();
// Records the message as the thread's last failure and raises it.
[[noreturn]] void RaiseMaterialFormulaError(const std::string& message);
void MaterialFormulaClearError();

// ---------------------------------------------------------------------------
// Silica.
long double TDepend(long double n0, long double lambda, long double T, long double G, long double H,
                    long double lambdaIG);
long double SilicaBase1(long double lambda, long double T);
long double SilicaBase3(long double lambda, long double T);
long double SilicaGeO2_1(long double lambda, long double T, long double c);
long double SilicaGeO2_3(long double lambda, long double T, long double c);
long double SilicaB2O3_1(long double lambda, long double T, long double c);
long double SilicaP2O5_1(long double lambda, long double T, long double c);
long double SilicaB2O3_P2O5_1(long double lambda, long double T, long double cB2O3, long double cP2O5);

// Lattice matching of In(1-X)Ga(X)As(Y)P(1-Y) to InP (fractions, not percent).
void LatticeMatchLg(long double& X, long double& Y, long double Lg);
void LatticeMatchX(long double& Lg, long double& Y, long double X);
void LatticeMatchY(long double& X, long double& Lg, long double Y);

// InP/InGaAsP models.
long double InPInGaAsP_Brosberg(long double lambda, long double T, long double Lg, long double X, long double Y);
long double InPInGaAsP_Henry(long double lambda, long double T, long double Lg, long double X, long double Y);
long double InPInGaAsP_Interband(long double lambda, long double T, long double Lg, long double X, long double Y);
long double InPInGaAsP_Sellmeier(long double lambda, long double T, long double Lg, long double X, long double Y);
// InP itself.
long double InPInGaAsP_BrosbergBase(long double lambda, long double T);
long double InPInGaAsP_HenryBase(long double lambda, long double T);
long double InPInGaAsP_InterbandBase(long double lambda, long double T);
long double InPInGaAsP_SellmeierBase(long double lambda, long double T);
// By band-gap wavelength.
long double InPInGaAsP_BrosbergLg(long double lambda, long double T, long double Lg);
long double InPInGaAsP_HenryLg(long double lambda, long double T, long double Lg);
long double InPInGaAsP_InterbandLg(long double lambda, long double T, long double Lg);
long double InPInGaAsP_SellmeierLg(long double lambda, long double T, long double Lg);
// By gallium fraction in percent.
long double InPInGaAsP_BrosbergX(long double lambda, long double T, long double X);
long double InPInGaAsP_HenryX(long double lambda, long double T, long double X);
long double InPInGaAsP_InterbandX(long double lambda, long double T, long double X);
long double InPInGaAsP_SellmeierX(long double lambda, long double T, long double X);
// By arsenic fraction in percent.
long double InPInGaAsP_BrosbergY(long double lambda, long double T, long double Y);
long double InPInGaAsP_HenryY(long double lambda, long double T, long double Y);
long double InPInGaAsP_InterbandY(long double lambda, long double T, long double Y);
long double InPInGaAsP_SellmeierY(long double lambda, long double T, long double Y);

// ---------------------------------------------------------------------------
// Grating profiles: grating length L first, position x last.
long double DF1_Linear(long double L, long double S, long double E, long double x);
long double DF1_ImprovedLinear(long double L, long double S, long double E, long double a, long double b,
                               long double x);
long double DF1_Uniform(long double L, long double v, long double x);
long double DF1_Gaussian(long double L, long double Max, long double Min, long double Pos, long double x);
long double DF1_Gaussian1(long double L, long double v, long double x);
long double DF1_SuperGaussian(long double L, long double Max, long double Min, long double Pos, long double v,
                              long double x);
long double DF1_Sinusoid(long double L, long double Max, long double Min, long double Pos, long double x);
long double DF1_BlackMan(long double L, long double Max, long double Pos, long double v, long double x);
long double DF1_Cauchy(long double L, long double Max, long double Pos, long double q, long double x);
long double DF1_Sinc(long double L, long double Max, long double Min, long double Pos, long double q, long double x);
long double DF1_Tanh(long double L, long double Max, long double Min, long double Pos, long double q, long double x);
long double DF1_Hamming(long double L, long double Max, long double Min, long double Pos, long double x);
long double DF1_CosExp(long double L, long double Max, long double q, long double x);
long double DF1_RaisedCos(long double L, long double Max, long double x);
