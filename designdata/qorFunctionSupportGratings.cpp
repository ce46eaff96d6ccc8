// One-dimensional grating profiles: chirp, DC and AC index change or any
// value along a grating of length L, at the position x.
#include <algorithm>
#include <cmath>

#include "designdata/qorFunctionSupport.h"
#include "platform/Text.h"

namespace {

using LD = long double;

// Computes the value of a grating profile at one position from the grating length and a few shape
// parameters. Many profiles first turn the peak position into a half width, the distance from the
// peak to the farther end, and then scale a bell-shaped curve so that it has its maximum at the
// peak and the requested minimum at that distance. Guards replace arguments that would give a zero
// divisor or an invalid logarithm. Each profile returns through Checked, which raises an error
// instead of handing out NaN or infinity. No state is kept between calls here.
constexpr LD kPi = 3.1415926L;  // the value the profiles were defined with

// The guards below keep the profiles away from their singular points; what
// remains (a zero length or width given by the caller) is reported instead of
// leaving as NaN or infinity.
LD Checked(const char* routine, LD value)
{
    if (!std::isfinite(value))
        RaiseMaterialFormulaError(std::string(routine) + ": the profile cannot be evaluated at these arguments");
    return value;
}

// The larger distance from the peak position to an end of the grating; the
// value given when that is 0.
LD HalfWidth(LD L, LD Pos, LD whenZero)
{
    // With L = 10 and Pos = 2 the width is 8, so the minimum is reached at x = 10, while the
    // nearer end at x = 0 stays above it.
    const LD w = std::max(Pos, L - Pos);
    return w == 0 ? whenZero : w;
}

// Min/Max kept within (0, 1): the ratio the decaying profiles fall to.
LD DecayRatio(LD Max, LD Min)
{
    LD r = Min / Max;
    // The lower bound keeps the logarithm in the Gaussian finite, and the upper one keeps the arc
    // cosine in the sinusoid defined. Max = 1 with Min = 2 gives 2 and becomes 0.9999, an almost
    // flat profile; a ratio of exactly 1 stays and is flat.
    if (r < 0.0001L) r = 0.0001L;
    if (r > 1) r = 0.9999L;
    return r;
}

// The guards shared by the sinc and tanh profiles.
void SincGuards(LD L, LD& Max, LD& Min, LD Pos, LD& q, LD& w)
{
    w = HalfWidth(L, Pos, 1e-8L);
    // The substitutes for zero keep Max above Min, so that their ratio has a usable logarithm. The
    // comparison must follow them: Max = 0 with Min = 0.5 first becomes 1.1e-8 and is then lifted
    // just above 0.5.
    if (Max == 0) Max = 1.1e-8L;
    if (Min == 0) Min = 1e-8L;
    if (Min > Max) Max = Min + 1e-8L;
    if (q <= 0) q = 1e-5L;
}

// Positions beyond the end are held at the end; negative positions are not limited.
LD CosinePosition(LD L, LD x) { return x > L ? 1 : x / L; }

}  // namespace

long double DF1_Linear(long double L, long double S, long double E, long double x)
{
    // Positions outside the grating are extrapolated. S = 0.5, E = 0.6, L = 1000 and x = 250 give
    // 0.525.
    return Checked("DF1_Linear", S + (E - S) * x / L);
}

// The length and the position do not matter, but they keep the argument list in step with the
// three parameters of the table rows.
long double DF1_Uniform(long double, long double v, long double) { return Checked("DF1_Uniform", v); }

long double DF1_ImprovedLinear(long double L, long double S, long double E, long double a, long double b, long double x)
{
    if (a < 0.0001L) a = 0.0001L;
    if (b < 0.0001L) b = 0.0001L;
    // The lower bounds are applied first, so a = 1 and b = 0 sum to 1.0001 and both become 0.5.
    // The straight part then vanishes and the two parabolas meet in the middle.
    if (a + b > 1) a = b = 0.5L;
    // The factors make the parabolas join the straight part with equal value and slope. For a = b
    // = 0.25, S = 0, E = 1 and L = 1, k1 is 2.667, the first parabola ends at 0.167 and the middle
    // of the line is 0.5.
    const LD k1 = (E - S) / (a * (2 - a - b) * L * L);
    const LD k2 = (S - E) / (b * (2 - a - b) * L * L);
    const LD t = x / L;
    LD value;
    if (t <= a) {
        value = S + k1 * x * x;
    } else if (t <= 1 - b) {
        const LD u = a * L;
        value = S + 2 * k1 * u * (x - u) + k1 * u * u;
    } else {
        value = E + k2 * (x - L) * (x - L);
    }
    return Checked("DF1_ImprovedLinear", value);
}

long double DF1_Gaussian(long double L, long double Max, long double Min, long double Pos, long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-10L);
    if (Max == 0) Max = 0.0001L;
    const LD r = DecayRatio(Max, Min);
    // At distance w the exponent is log(r), which gives Max * r. With Max = 1 and r = 0.01, half
    // that distance gives 0.01^0.25, about 0.316.
    return Checked("DF1_Gaussian", Max * std::exp(std::log(r) * (x - Pos) * (x - Pos) / (w * w)));
}

long double DF1_Gaussian1(long double L, long double v, long double x)
{
    // Beyond the end the value at the end is held.
    if (x > L) x = L;
    return Checked("DF1_Gaussian1", std::exp(-(x - L / 2) * (x - L / 2) / (v * v)));
}

long double DF1_SuperGaussian(long double L, long double Max, long double Min, long double Pos, long double v,
                              long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-8L);
    if (Max <= 0) Max = 1.1e-6L;
    if (Min <= 0) Min = 1e-6L;
    if (Min > Max) Max = Min + 1e-6L;
    // The inner power flattens the top as v grows: for a ratio of 0.01 at half the width, v = 1
    // gives 0.316 and v = 2 gives 0.75.
    return Checked("DF1_SuperGaussian", Max * std::pow(Min / Max, std::pow(std::fabs(x - Pos) / w, 2 * v)));
}

long double DF1_Sinusoid(long double L, long double Max, long double Min, long double Pos, long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-10L);
    if (Max == 0) Max = 1e-10L;
    const LD r = DecayRatio(Max, Min);
    // The arc cosine is the angle at which the cosine has fallen to r, so the value at distance w
    // is Max * r.
    return Checked("DF1_Sinusoid", Max * std::cos(std::acos(r) * (x - Pos) * (x - Pos) / (w * w)));
}

long double DF1_BlackMan(long double L, long double Max, long double Pos, long double v, long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-10L);
    if (v >= 0.4L) v = 0.4L;
    const LD u = (x - Pos) / w;
    LD value = Max * ((1 + v) * std::cos(kPi * u) + 1 + v * std::cos(2 * kPi * u)) / (2 * (1 + v));
    // For v above 1/3 the sum dips slightly below zero near the edge; with v = 0.4 this happens
    // where cos(kPi * u) lies between -1 and -0.75.
    if (value < 0) value = 1e-8L;
    return Checked("DF1_BlackMan", value);
}

long double DF1_Cauchy(long double L, long double Max, long double Pos, long double q, long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-10L);
    // Keeping q below 1 keeps the divisor positive for all positions within the half width.
    if (q >= 1) q = 0.99999L;
    const LD u = (x - Pos) / w;
    LD value = Max * (1 - u * u) / (1 - q * u * u);
    if (value < 0) value = 1e-40L;
    return Checked("DF1_Cauchy", value);
}

long double DF1_Sinc(long double L, long double Max, long double Min, long double Pos, long double q, long double x)
{
    LD w;
    SincGuards(L, Max, Min, Pos, q, w);
    const LD s0 = std::sin(0.5L) / 0.5L;
    LD s = 1;
    // At the peak t is 0 and the quotient would be 0/0, so its limit 1 is used.
    if (x != Pos) {
        const LD t = std::pow(std::fabs(x - Pos) / w, q);
        s = std::sin(t / 2) / (t / 2);
    }
    // At distance w, s equals s0, and the exponent is chosen so that the power there is exactly
    // Min / Max.
    return Checked("DF1_Sinc", Max * std::pow(s, std::log(Min / Max) / std::log(s0)));
}

long double DF1_Tanh(long double L, long double Max, long double Min, long double Pos, long double q, long double x)
{
    LD w;
    SincGuards(L, Max, Min, Pos, q, w);
    const LD h = std::log(Max / Min) / 2;
    // For Max = 1 and Min = 0.25, h is 0.693, tanh(h) is 0.6 and c is 0.625. The peak is then
    // 0.625 * 1.6 = 1 and the edge 0.625 * 0.4 = 0.25.
    const LD c = Max / (std::tanh(h) + 1);
    const LD t = std::pow(std::fabs(x - Pos) / w, q);
    return Checked("DF1_Tanh", c * (std::tanh(h * (1 - 2 * t)) + 1));
}

long double DF1_Hamming(long double L, long double Max, long double Min, long double Pos, long double x)
{
    const LD w = HalfWidth(L, Pos, 1e-10L);
    LD value = (std::cos(kPi * (x - Pos) / w) * (Max - Min) + Max + Min) / 2;
    if (value <= 0) value = 1e-40L;
    return Checked("DF1_Hamming", value);
}

long double DF1_CosExp(long double L, long double Max, long double q, long double x)
{
    const LD u = CosinePosition(L, x);
    // The cosine factor is 1 in the middle and 0 at both ends. A positive q widens the bell and a
    // negative one narrows it.
    return Checked("DF1_CosExp",
                   Max / 2 * (1 + std::cos(2 * kPi * (u - 0.5L))) * std::exp(q * (u - 0.5L) * (u - 0.5L)));
}

long double DF1_RaisedCos(long double L, long double Max, long double x)
{
    const LD u = CosinePosition(L, x);
    return Checked("DF1_RaisedCos", Max / 2 * (1 + std::cos(2 * kPi * (u - 0.5L))));
}
