// Silica and InP/InGaAsP index formulas and the lattice matching to InP.
#include <cmath>

#include "designdata/qorFunctionSupport.h"
#include "platform/Text.h"

namespace {

using LD = long double;

// Computes the refractive index of silica glasses and of InP/InGaAsP from wavelength, temperature
// and composition. The silica routines turn the dopant percentages into oscillator or Sellmeier
// coefficients and pass them to a shared formula, which adds the temperature term. The InP/InGaAsP
// variants take one quantity, derive the other two by lattice matching and then call one of four
// models. Failures go through RaiseMaterialFormulaError, which stores the text in this variable
// before throwing. The variable is separate for each thread, so parallel calculations do not
// overwrite each other's reason.
thread_local std::string lastFormulaError;

[[noreturn]] void Fail(const std::string& message) { RaiseMaterialFormulaError(message); }

// The L in the format is required because the argument is a long double.
std::string Num(LD value) { return plat::Format("%.10Lg", value); }

// Every intermediate that a later step divides by, takes a root or a
// logarithm of, passes through these, so that no NaN or infinity can leave a
// formula.
LD Finite(const char* routine, LD value)
{
    if (!std::isfinite(value)) Fail(std::string(routine) + ": the formula has a pole at these arguments");
    return value;
}

LD Root(const char* routine, LD square)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too. The other range checks here use the same form.
    if (!(square > 0) || !std::isfinite(square))
        Fail(std::string(routine) + ": the squared index " + Num(square) + " is not positive");
    return std::sqrt(square);
}

LD PhotonEnergy(const char* routine, LD lambda)
{
    if (!(lambda > 0)) Fail(std::string(routine) + ": the wavelength " + Num(lambda) + " um is not positive");
    // A wavelength of 1.55 um gives about 0.80 eV.
    return 1.2401L / lambda;
}

// ---------------------------------------------------------------------------
// Silica.

constexpr LD kSilicaG = -1.6548e-6L;
// In TDepend this factor multiplies the square of the dispersion ratio, while kSilicaG multiplies
// the ratio itself.
constexpr LD kSilicaH = 3.17794e-5L;
constexpr LD kSilicaLambdaIG = 0.109L;

constexpr LD kSilicaB[3] = {0.6961663L, 0.4079426L, 0.8974794L};
constexpr LD kSilicaC[3] = {0.0684043L, 0.1162414L, 9.896161L};
// These are the end points at 100 percent GeO2; SilicaGeO2_3 mixes them with the silica values
// above.
constexpr LD kGermaniaB[3] = {0.80686642L, 0.71815848L, 0.85416831L};
constexpr LD kGermaniaC[3] = {0.068972606L, 0.15396605L, 11.841931L};

LD SilicaTemperature(const char* routine, LD n0, LD lambda, LD T)
{
    return Finite(routine, TDepend(n0, lambda, T, kSilicaG, kSilicaH, kSilicaLambdaIG));
}

// n0^2 = 1 + Ed*E0/(E0^2 - E^2), then the temperature term.
LD SingleOscillator(const char* routine, LD lambda, LD T, LD E0, LD Ed)
{
    const LD E = PhotonEnergy(routine, lambda);
    // Pure silica at 1.55 um, with E0 = 13.38 and Ed = 14.71, gives a square of about 2.1034 and
    // an index of 1.4503. The inner check catches the pole at E = E0, the outer one a negative
    // square beyond it.
    const LD n0 = Root(routine, Finite(routine, 1 + Ed * E0 / (E0 * E0 - E * E)));
    return SilicaTemperature(routine, n0, lambda, T);
}

// n0^2 = 1 + sum Bi*lambda^2/(lambda^2 - Ci^2), then the temperature term.
LD ThreeTermSellmeier(const char* routine, LD lambda, LD T, const LD (&B)[3], const LD (&C)[3])
{
    // Called only for its check of the wavelength, and the energy is dropped. The sum uses the
    // squared wavelength, so a negative one would otherwise go unnoticed.
    PhotonEnergy(routine, lambda);
    const LD l2 = lambda * lambda;
    LD n2 = 1;
    // A wavelength equal to one of the C values divides by zero; the resulting infinity is caught
    // by Finite below.
    for (int i = 0; i < 3; ++i) n2 += B[i] * l2 / (l2 - C[i] * C[i]);
    return SilicaTemperature(routine, Root(routine, Finite(routine, n2)), lambda, T);
}

// E0 and Ed of silica with a B2O3 mole fraction x.
void BoronOscillator(LD x, LD& E0, LD& Ed)
{
    // Both weights are 1 for x = 0, which gives the silica values 13.38 and 14.71, and 0 for x =
    // 1. They have poles at x = -2 and x = -1, so callers must check the results or what they
    // compute from them.
    E0 = 12.63L + (13.38L - 12.63L) * (2 - 2 * x) / (x + 2);
    Ed = 13.0L + (14.71L - 13.0L) * (1 - x) / (x + 1);
}

// ---------------------------------------------------------------------------
// InP/InGaAsP.

constexpr LD kInPG = -1.16142e-4L;
constexpr LD kInPH = 5.92354e-4L;
constexpr LD kPi = 3.1415926L;  // the value the oscillator models were fitted with
// Corresponds to 1.2401 / 0.9186, about 1.35 eV, the gap the alloy formulas have at zero arsenic.
constexpr LD kInPBandGapWavelength = 0.9186L;

// The models describe the transparent region only: below the band-gap
// wavelength the temperature term and the oscillator terms have their poles.
void RequireBelowBandGap(const char* routine, LD lambda, LD Lg)
{
    if (!(lambda > 0)) Fail(std::string(routine) + ": the wavelength " + Num(lambda) + " um is not positive");
    // The name speaks of photon energy: an energy below the gap means a wavelength above Lg.
    // Equality is refused as well, because there the ratio in TDepend divides by zero.
    if (!(lambda > Lg))
        Fail(std::string(routine) + ": the wavelength " + Num(lambda) + " um is at or below the band-gap wavelength " +
             Num(Lg) + " um");
}

LD InPTemperature(const char* routine, LD n0, LD lambda, LD T, LD Lg)
{
    // The material's own band-gap wavelength takes the place that a fixed constant has for silica,
    // so the term grows steeply as lambda approaches Lg.
    return Finite(routine, TDepend(n0, lambda, T, kInPG, kInPH, Lg));
}

// Both coefficients take fractions, not percent. For InP, X = Y = 0, they are 28.91 and 3.391.
LD OscillatorEd(LD X, LD Y) { return (12.36L * X - 12.71L) * Y + 7.54L * X + 28.91L; }
LD OscillatorE0(LD X, LD Y) { return 0.595L * X * X * (1 - Y) + 1.626L * X * Y - 1.891L * Y + 0.524L * X + 3.391L; }

// 1 + Ed/E0 + Ed*E^2/E0^3 + (eta/pi)*E^4 * f, f being the logarithmic or the
// plain ratio term of the two oscillator models.
LD OscillatorSquare(const char* routine, LD E, LD Eg, LD Ed, LD E0, LD ratioTerm)
{
    // kPi is multiplied in here and divided out in the next line, so apart from rounding its value
    // does not affect the index. The check covers the pole at E0 = Eg.
    const LD eta = Finite(routine, kPi * Ed / (2 * E0 * E0 * E0 * (E0 * E0 - Eg * Eg)));
    return Finite(routine, 1 + Ed / E0 + Ed * E * E / (E0 * E0 * E0) + (eta / kPi) * E * E * E * E * ratioTerm);
}

void ValidBandGapWavelength(const char* routine, LD Lg)
{
    if (!(Lg > 0) || !std::isfinite(Lg))
        Fail(std::string(routine) + ": the band-gap wavelength " + Num(Lg) + " um is not positive");
}

using Model = LD (*)(LD, LD, LD, LD, LD);

LD ByBandGap(Model model, const char* routine, LD lambda, LD T, LD Lg)
{
    LD X = 0, Y = 0;
    try {
        LatticeMatchLg(X, Y, Lg);
    } catch (const EMaterialFormulaError& e) {
        // Raising again puts the public routine's name before the inner message, as in
        // "InPInGaAsP_HenryLg: LatticeMatchLg: ...", and also replaces the stored text of the
        // thread with the longer one.
        Fail(std::string(routine) + ": " + e.what());
    }
    return model(lambda, T, Lg, X, Y);
}

LD ByGallium(Model model, const char* routine, LD lambda, LD T, LD percent)
{
    LD Lg = 0, Y = 0;
    try {
        // The percentage becomes a fraction here and again in the call below, since both the
        // matching and the models expect fractions.
        LatticeMatchX(Lg, Y, percent / 100);
    } catch (const EMaterialFormulaError& e) {
        Fail(std::string(routine) + ": " + e.what());
    }
    return model(lambda, T, Lg, percent / 100, Y);
}

LD ByArsenic(Model model, const char* routine, LD lambda, LD T, LD percent)
{
    LD X = 0, Lg = 0;
    try {
        LatticeMatchY(X, Lg, percent / 100);
    } catch (const EMaterialFormulaError& e) {
        Fail(std::string(routine) + ": " + e.what());
    }
    return model(lambda, T, Lg, X, percent / 100);
}

// Band gap of the lattice-matched alloy from its arsenic fraction, written
// as the matching routines write it.
LD BandGapOfArsenic(LD Y) { return ((0.72L - 0.24L * Y) * (0.72L - 0.24L * Y) + 0.1296L) / 0.48L; }

}  // namespace

void RaiseMaterialFormulaError(const std::string& message)
{
    // Stored before the throw, so that the reason can still be read when a caller turns the
    // exception into an error of its own.
    lastFormulaError = message;
    throw EMaterialFormulaError(message);
}

std::string MaterialFormulaLastError() { return lastFormulaError; }
// A successful calculation leaves the old text in place. To tell whether a particular calculation
// failed, clear the text first.
void MaterialFormulaClearError() { lastFormulaError.clear(); }

long double TDepend(long double n0, long double lambda, long double T, long double G, long double H,
                    long double lambdaIG)
{
    const LD l2 = lambda * lambda;
    // The pole at lambda = lambdaIG is reported under the name TDepend, not under that of the
    // calling formula.
    const LD R = Finite("TDepend", l2 / (l2 - lambdaIG * lambdaIG));
    // The bracket is the change of the squared index per degree; dividing by 2 * n0 turns it into
    // a change of the index. At 25 degrees n0 is returned unchanged. For silica at 1.55 um the
    // slope is about 1.05e-5 per degree, so 125 degrees adds about 0.00105.
    return Finite("TDepend", n0 + (H * R * R + G * R) * (T - 25) / (2 * n0));
}

long double SilicaBase1(long double lambda, long double T)
{
    return SingleOscillator("SilicaBase1", lambda, T, 13.38L, 14.71L);
}

long double SilicaBase3(long double lambda, long double T)
{
    return ThreeTermSellmeier("SilicaBase3", lambda, T, kSilicaB, kSilicaC);
}

long double SilicaGeO2_1(long double lambda, long double T, long double c)
{
    const LD x = c / 100;
    // A linear mix by mole fraction. Ten percent GeO2 gives E0 = 9.8 + 3.58 * 0.9 = 13.022 and Ed
    // = 14.788, while zero percent gives exactly the values of SilicaBase1.
    return SingleOscillator("SilicaGeO2_1", lambda, T, 9.8L + (13.38L - 9.8L) * (1 - x),
                            15.49L + (14.71L - 15.49L) * (1 - x));
}

long double SilicaGeO2_3(long double lambda, long double T, long double c)
{
    const LD x = c / 100;
    LD B[3], C[3];
    for (int i = 0; i < 3; ++i) {
        // Both coefficient sets are mixed term by term, so c = 0 reproduces SilicaBase3.
        B[i] = kSilicaB[i] + x * (kGermaniaB[i] - kSilicaB[i]);
        C[i] = kSilicaC[i] + x * (kGermaniaC[i] - kSilicaC[i]);
    }
    return ThreeTermSellmeier("SilicaGeO2_3", lambda, T, B, C);
}

long double SilicaB2O3_1(long double lambda, long double T, long double c)
{
    LD E0, Ed;
    BoronOscillator(c / 100, E0, Ed);
    return SingleOscillator("SilicaB2O3_1", lambda, T, Finite("SilicaB2O3_1", E0), Finite("SilicaB2O3_1", Ed));
}

long double SilicaP2O5_1(long double lambda, long double T, long double c)
{
    const LD x = c / 100;
    // The weight of the silica end point is not linear in the fraction: 10 percent gives 0.9 /
    // 1.1, about 0.818. The check covers the pole at x = -1.
    const LD w = Finite("SilicaP2O5_1", (1 - x) / (1 + x));
    return SingleOscillator("SilicaP2O5_1", lambda, T, 13.84L + (13.38L - 13.84L) * w, 16.49L + (14.71L - 16.49L) * w);
}

long double SilicaB2O3_P2O5_1(long double lambda, long double T, long double cB2O3, long double cP2O5)
{
    LD E0b, Edb;
    BoronOscillator(cB2O3 / 100, E0b, Edb);
    const LD xP = cP2O5 / 100;
    const LD w = Finite("SilicaB2O3_P2O5_1", (1 - xP) / (1 + xP));
    // The boron-doped glass takes the place of pure silica as the end point to which phosphorus is
    // added. Without B2O3 this equals SilicaP2O5_1, and without P2O5 it equals SilicaB2O3_1.
    const LD E0 = Finite("SilicaB2O3_P2O5_1", 13.84L + (E0b - 13.84L) * w);
    const LD Ed = Finite("SilicaB2O3_P2O5_1", 16.49L + (Edb - 16.49L) * w);
    return SingleOscillator("SilicaB2O3_P2O5_1", lambda, T, E0, Ed);
}

// ---------------------------------------------------------------------------

void LatticeMatchLg(long double& X, long double& Y, long double Lg)
{
    // Must come before the division by Lg.
    ValidBandGapWavelength("LatticeMatchLg", Lg);
    const LD Eg = 1.2401L / Lg;
    const LD d = 0.48L * Eg - 0.1296L;
    // d is the square that BandGapOfArsenic builds from Y. It turns negative for gaps below 0.27
    // eV, which is a wavelength beyond about 4.59 um.
    if (d < 0) Fail("LatticeMatchLg: no alloy lattice-matched to InP has the band-gap wavelength " + Num(Lg) + " um");
    // Solves d = (0.72 - 0.24 * Y)^2 with the positive root. For InP, Lg = 0.9186 gives Eg of
    // about 1.35, d of about 0.5184 with root 0.72, and so Y of about 0.
    Y = 3 - std::sqrt(d) / 0.24L;
    X = 0.1894L * Y / (0.4148L - 0.013L * Y);
}

void LatticeMatchX(long double& Lg, long double& Y, long double X)
{
    // This is the relation in LatticeMatchY solved for Y. X = 0.2 gives Y of about 0.437, a gap of
    // about 1.058 eV and Lg of about 1.172 um.
    Y = Finite("LatticeMatchX", 0.4148L * X / (0.1894L + 0.0013L * X));
    Lg = 1.2401L / BandGapOfArsenic(Y);
}

void LatticeMatchY(long double& X, long double& Lg, long double Y)
{
    // The gap is a square plus 0.1296, divided by 0.48, so it is at least 0.27 eV and the division
    // needs no check for zero.
    Lg = 1.2401L / BandGapOfArsenic(Y);
    X = Finite("LatticeMatchY", 0.1894L * Y / (0.4148L - 0.0013L * Y));
}

long double InPInGaAsP_Brosberg(long double lambda, long double T, long double Lg, long double X, long double Y)
{
    const char* routine = "InPInGaAsP_Brosberg";
    RequireBelowBandGap(routine, lambda, Lg);
    const LD E = 1.2401L / lambda;
    // This polynomial belongs to the model and can differ slightly from the gap behind Lg. A
    // wavelength may therefore pass the check above and still fail the ratio check below, which
    // protects the logarithm.
    const LD Eg = 1.35L - 0.72L * Y + 0.12L * Y * Y;
    const LD Ed = OscillatorEd(X, Y);
    const LD E0 = OscillatorE0(X, Y);
    const LD ratio = Finite(routine, (2 * E0 * E0 - Eg * Eg - E * E) / (Eg * Eg - E * E));
    if (!(ratio > 0))
        Fail(std::string(routine) + ": the photon energy " + Num(E) + " eV is not below the band gap " + Num(Eg) +
             " eV of the alloy");
    // For InP at 1.55 um the ratio is about 17.4, its logarithm 2.85 and the index before the
    // temperature term about 3.17.
    const LD n0 = Root(routine, OscillatorSquare(routine, E, Eg, Ed, E0, std::log(ratio)));
    return InPTemperature(routine, n0, lambda, T, Lg);
}

long double InPInGaAsP_Henry(long double lambda, long double T, long double Lg, long double, long double)
{
    const char* routine = "InPInGaAsP_Henry";
    // The lattice-matched variants pass a positive Lg, but a direct call may not, and Lg is a
    // divisor below.
    ValidBandGapWavelength(routine, Lg);
    RequireBelowBandGap(routine, lambda, Lg);
    const LD E = 1.2401L / lambda;
    const LD Eg = 1.2401L / Lg;
    const LD A1 = 13.351L - 5.4554L * Eg + 1.2332L * Eg * Eg;
    const LD A2 = 0.714L - 0.3606L * Eg;
    const LD r1 = E / (Eg + 2.5048L);
    const LD r2 = E / (Eg + 0.1638L);
    // Since E is below Eg here, r1 and r2 are below 1 and neither divisor reaches zero.
    const LD n0 = Root(routine, Finite(routine, 1 + A1 / (1 - r1 * r1) + A2 / (1 - r2 * r2)));
    return InPTemperature(routine, n0, lambda, T, Lg);
}

long double InPInGaAsP_Interband(long double lambda, long double T, long double, long double X, long double Y)
{
    const char* routine = "InPInGaAsP_Interband";
    // Temperature moves this model's own band gap instead of adding a term.
    const LD Eg = 1.35L - 0.775L * Y + 0.149L * Y * Y - 0.0001L * (3.18L - 0.41L * Y + 0.61L * Y * Y) * (T - 25);
    // Must precede the next check, which divides by Eg. For InP the gap falls by 0.000318 eV per
    // degree, from 1.35 at 25 degrees to 1.3182 at 125.
    if (!(Eg > 0)) Fail(std::string(routine) + ": the band gap " + Num(Eg) + " eV is not positive");
    // The limit comes from the model's own gap at this temperature, which is why the Lg argument
    // is left unnamed and unused.
    RequireBelowBandGap(routine, lambda, 1.2401L / Eg);
    const LD E = 1.2401L / lambda;
    const LD Ed = OscillatorEd(X, Y);
    const LD E0 = OscillatorE0(X, Y);
    const LD ratio = Finite(routine, (2 * E0 * E0 - Eg * Eg - E * E) / (Eg * Eg - E * E));
    // The plain ratio takes the place of the logarithm used in InPInGaAsP_Brosberg.
    return Root(routine, OscillatorSquare(routine, E, Eg, Ed, E0, ratio));
}

long double InPInGaAsP_Sellmeier(long double lambda, long double T, long double Lg, long double, long double Y)
{
    const char* routine = "InPInGaAsP_Sellmeier";
    RequireBelowBandGap(routine, lambda, Lg);
    const LD A = 7.255L + 1.15L * Y + 0.489L * Y * Y;
    const LD B = 2.316L + 0.604L * Y - 0.493L * Y * Y;
    const LD C = 0.3922L + 0.396L * Y + 0.158L * Y * Y;
    const LD l2 = lambda * lambda;
    // Only the arsenic fraction shapes the coefficients; Lg serves for the range check and the
    // temperature term.
    const LD n0 = Root(routine, Finite(routine, A + B * l2 / (l2 - C * C)));
    return InPTemperature(routine, n0, lambda, T, Lg);
}

// Generates the four public entry points of a model. The argument is used both as the function to
// call and, pasted or quoted, as part of the generated names and error prefixes, so it must be the
// exact name of the model routine. Base passes the fixed InP wavelength through the same matching
// as Lg, X and Y take percent.
#define INP_VARIANTS(Model)                                                                                            \
    long double Model##Base(long double lambda, long double T)                                                         \
    {                                                                                                                  \
        return ByBandGap(Model, #Model "Base", lambda, T, kInPBandGapWavelength);                                      \
    }                                                                                                                  \
    long double Model##Lg(long double lambda, long double T, long double Lg)                                           \
    {                                                                                                                  \
        return ByBandGap(Model, #Model "Lg", lambda, T, Lg);                                                           \
    }                                                                                                                  \
    long double Model##X(long double lambda, long double T, long double X)                                             \
    {                                                                                                                  \
        return ByGallium(Model, #Model "X", lambda, T, X);                                                             \
    }                                                                                                                  \
    long double Model##Y(long double lambda, long double T, long double Y)                                             \
    {                                                                                                                  \
        return ByArsenic(Model, #Model "Y", lambda, T, Y);                                                             \
    }

// These four uses define the sixteen routines that the header declares and the function table
// points to.
INP_VARIANTS(InPInGaAsP_Brosberg)
INP_VARIANTS(InPInGaAsP_Henry)
INP_VARIANTS(InPInGaAsP_Interband)
INP_VARIANTS(InPInGaAsP_Sellmeier)

#undef INP_VARIANTS
