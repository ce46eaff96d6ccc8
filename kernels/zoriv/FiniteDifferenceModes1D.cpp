// Finite-difference 1D mode kernels: CMODE1D, CMODE1D12, C1D2ND, RMODE1D, R1D2ND.
//
// Cell-centred grid: cell j has width h_j, permittivity eps_j and PML stretch s_j (1
// outside a PML); interfaces lie on cell faces and the walls beyond the first and the
// last cell are perfect conductors (field 0). With w = 1 for TE and w = eps for TM (or
// a flux weight the caller passes) the principal field psi (TE Ex, TM Hx) obeys
//     (w/s) d/dt( (1/(w s)) dpsi/dt ) + k0^2 eps psi = beta^2 psi.
// The flux (1/(w s)) dpsi/dt is continuous; between two cell centres it is
//     F = (psi_{j+1} - psi_j) / R,   R = (h_j w_j s_j + h_{j+1} w_{j+1} s_{j+1}) / 2,
// which is exact for a piecewise-constant profile at the face and gives second-order
// convergence of the effective index, TE and TM, on uniform and non-uniform grids.
// Multiplying row j by s_j h_j / w_j gives the complex-symmetric tridiagonal pencil
//     A psi = beta^2 B psi,  A_jj = -(c_{j-1/2} + c_{j+1/2}) + k0^2 s_j h_j eps_j / w_j,
//     A_j,j+1 = c_{j+1/2} = 1/R,  B_j = s_j h_j / w_j,
// solved near the caller's start value by shifted inverse iteration followed by
// Rayleigh-quotient iteration (O(N) per iteration with a pivoting tridiagonal solve).
#include "kernels/zoriv/FiniteDifferenceModes1D.h"
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/PmlProfile.h"
#include "kernels/zoriv/zoriv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zoriv {

namespace {

double magnitude(double v) { return std::fabs(v); }
double magnitude(const cplx& v) { return std::abs(v); }
// |v|^2 without the square root (and the overflow guard) of std::abs: the per-cell sums
// of the residual, the power and the PML share take many of these.
double squaredMagnitude(double v) { return v * v; }
double squaredMagnitude(const cplx& v) { return v.real() * v.real() + v.imag() * v.imag(); }
// |re| + |im|: a cheap size measure for pivoting and rescaling (no square root).
double size1(double v) { return std::fabs(v); }
double size1(const cplx& v) { return std::fabs(v.real()) + std::fabs(v.imag()); }

// Reciprocal without the range checks of the library's complex division (the values
// here are far from overflow); the tridiagonal solves spend most of their time here.
double reciprocal(double v) { return 1.0 / v; }
cplx reciprocal(const cplx& v)
{
    const double d = v.real() * v.real() + v.imag() * v.imag();
    return cplx(v.real() / d, -v.imag() / d);
}

template <class T>
T squareRoot(T v)
{
    return std::sqrt(v);
}

template <class T>
struct Pencil {
    std::vector<T> diag, off, b;  // A diagonal, A off-diagonal (n-1), B diagonal
};

// Work arrays of the shifted solves, allocated once per kernel call: the LU factors
// of A - shift B (row i of U holds diag, sup, sup2; 'swapped' marks the row exchanges,
// 'multiplier' the elimination factors) and the right-hand side.
template <class T>
struct Workspace {
    std::vector<T> diag, sup, sup2, sub, multiplier, rhs, inverse;
    std::vector<unsigned char> swapped;
    explicit Workspace(std::size_t n) : diag(n), sup(n), sup2(n), sub(n), multiplier(n), rhs(n), inverse(n), swapped(n)
    {
    }
};

// Factors A - shift B by Gaussian elimination with partial pivoting (the shifted
// matrix is nearly singular by design). An exactly zero pivot is replaced by a tiny
// one. Inverse iteration at a fixed shift factors once and substitutes many times.
template <class T>
void factorShifted(const Pencil<T>& p, T shift, Workspace<T>& w)
{
    const std::size_t n = p.diag.size();
    double scale = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        w.diag[i] = p.diag[i] - shift * p.b[i];
        w.sup2[i] = T(0);
        w.swapped[i] = 0;
        if (i + 1 < n) {
            w.sup[i] = p.off[i];
            w.sub[i] = p.off[i];
        }
        scale = std::max(scale, size1(w.diag[i]));
    }
    const double tiny = scale * std::numeric_limits<double>::epsilon() * 1e-3;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (size1(w.sub[i]) > size1(w.diag[i])) {
            // Swap rows i and i+1: row i becomes (sub_i, diag_{i+1}, sup_{i+1}),
            // row i+1 becomes (diag_i, sup_i, 0).
            std::swap(w.diag[i], w.sub[i]);
            std::swap(w.sup[i], w.diag[i + 1]);
            if (i + 2 < n) {
                w.sup2[i] = w.sup[i + 1];
                w.sup[i + 1] = T(0);
            }
            w.swapped[i] = 1;
        }
        if (size1(w.diag[i]) == 0.0) w.diag[i] = T(tiny);
        w.inverse[i] = reciprocal(w.diag[i]);
        const T factor = w.sub[i] * w.inverse[i];
        w.multiplier[i] = factor;
        w.diag[i + 1] -= factor * w.sup[i];
        if (i + 2 < n) w.sup[i + 1] -= factor * w.sup2[i];
    }
    if (size1(w.diag[n - 1]) == 0.0) w.diag[n - 1] = T(tiny);
    w.inverse[n - 1] = reciprocal(w.diag[n - 1]);
}

// The quadratic forms y^T A y and y^T B y (unconjugated) of a vector.
template <class T>
struct QuadraticForms {
    T a = T(0), b = T(0);
};

// Solves (A - shift B) y = B x with the factors of factorShifted; y replaces x. The
// quadratic forms of y are summed during the back substitution, off its chain of
// dependent operations, so the Rayleigh quotient costs no extra pass over the vector.
template <class T>
QuadraticForms<T> substituteShifted(const Pencil<T>& p, std::vector<T>& x, Workspace<T>& w)
{
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) w.rhs[i] = p.b[i] * x[i];
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (w.swapped[i]) std::swap(w.rhs[i], w.rhs[i + 1]);
        w.rhs[i + 1] -= w.multiplier[i] * w.rhs[i];
    }
    QuadraticForms<T> f;
    x[n - 1] = w.rhs[n - 1] * w.inverse[n - 1];
    f.a += p.diag[n - 1] * x[n - 1] * x[n - 1];
    f.b += p.b[n - 1] * x[n - 1] * x[n - 1];
    for (std::size_t k = n - 1; k-- > 0;) {
        const T below = (k + 2 < n) ? w.sup2[k] * x[k + 2] : T(0);
        x[k] = (w.rhs[k] - w.sup[k] * x[k + 1] - below) * w.inverse[k];
        f.a += (p.diag[k] * x[k] + T(2.0) * p.off[k] * x[k + 1]) * x[k];
        f.b += p.b[k] * x[k] * x[k];
    }
    return f;
}

template <class T>
Pencil<T> buildPencil(const ProfileInput<T>& in)
{
    const int n = in.n;
    const bool tm = in.pol == Polarisation::TM;
    auto w = [&](int j) { return in.fluxWeight ? in.fluxWeight[j] : (tm ? in.eps[j] : T(1.0)); };
    auto s = [&](int j) { return in.stretch ? in.stretch[j] : T(1.0); };
    auto rWeight = [&](int j) { return in.widths[j] * w(j) * s(j); };
    Pencil<T> p;
    p.diag.resize(n);
    p.off.resize(std::max(0, n - 1));
    p.b.resize(n);
    std::vector<T> c(n + 1);
    c[0] = T(1.0) / (0.5 * rWeight(0));
    c[n] = T(1.0) / (0.5 * rWeight(n - 1));
    for (int j = 0; j + 1 < n; ++j) c[j + 1] = T(1.0) / (0.5 * (rWeight(j) + rWeight(j + 1)));
    const double k2 = in.k0 * in.k0;
    for (int j = 0; j < n; ++j) {
        const T sh = s(j) * in.widths[j];
        p.diag[j] = -(c[j] + c[j + 1]) + k2 * sh * in.eps[j] / w(j);
        p.b[j] = sh / w(j);
        if (j + 1 < n) p.off[j] = c[j + 1];
    }
    return p;
}

template <class T>
T bilinear(const Pencil<T>& p, const std::vector<T>& x, bool useA)
{
    T sum = T(0);
    const std::size_t n = x.size();
    if (useA) {
        for (std::size_t j = 0; j < n; ++j) sum += p.diag[j] * x[j] * x[j];
        for (std::size_t j = 0; j + 1 < n; ++j) sum += T(2.0) * p.off[j] * x[j] * x[j + 1];
    } else {
        for (std::size_t j = 0; j < n; ++j) sum += p.b[j] * x[j] * x[j];
    }
    return sum;
}

// Rayleigh quotient of x from its forms; when the forms of the unscaled solution
// overflowed, from those of the normalised vector.
template <class T>
T quotientOf(const Pencil<T>& p, const std::vector<T>& x, const QuadraticForms<T>& f)
{
    if (isFiniteValue(f.a) && isFiniteValue(f.b) && f.b != T(0)) return f.a / f.b;
    return bilinear(p, x, true) / bilinear(p, x, false);
}

template <class T>
double residualNorm(const Pencil<T>& p, const std::vector<T>& x, T lambda)
{
    const std::size_t n = x.size();
    double r2 = 0.0, a2 = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        T ax = p.diag[j] * x[j];
        if (j > 0) ax += p.off[j - 1] * x[j - 1];
        if (j + 1 < n) ax += p.off[j] * x[j + 1];
        const T bx = lambda * p.b[j] * x[j];
        const T r = ax - bx;
        r2 += squaredMagnitude(r);
        a2 += squaredMagnitude(ax) + squaredMagnitude(bx);
    }
    return a2 > 0.0 ? std::sqrt(r2 / a2) : 0.0;
}

template <class T>
void normaliseVector(std::vector<T>& x)
{
    double m = 0.0;
    for (const T& v : x) m = std::max(m, size1(v));
    if (m > 0.0 && std::isfinite(m))
        for (T& v : x) v *= 1.0 / m;
}

template <class T>
bool allFinite(const std::vector<T>& x)
{
    return std::all_of(x.begin(), x.end(), [](const T& v) { return isFiniteValue(v); });
}

template <class T>
struct Eigenpair {
    bool ok = false;
    T lambda = T(0);
    std::vector<T> x;
};

// Eigenpair nearest to 'shift': inverse iterations at the fixed shift settle on it,
// Rayleigh-quotient iteration (the unconjugated quotient is stationary for a complex-
// symmetric pencil) then converges cubically. The fixed-shift steps end early once the
// quotient changes by less than kSettledQuotient (relative): the quotient errs by the
// square of the other eigenvectors' share times the eigenvalue spread, so by then that
// share is about 1e-3 or less, too little to draw the Rayleigh-quotient iteration to
// another eigenpair (a start close to the mode needs only two or three steps). The
// quotient carries rounding noise of about 1e-13 (the diagonal of A is large against
// beta^2 on fine grids): once the change is that small and stops shrinking, the
// iteration has converged.
constexpr int kFixedShiftSteps = 6;
constexpr double kSettledQuotient = 1e-9;

template <class T>
Eigenpair<T> eigenpairNear(const Pencil<T>& p, T shift, const ProfileInput<T>& in, Workspace<T>& w)
{
    Eigenpair<T> e;
    const int n = in.n;
    e.x.resize(n);
    for (int j = 0; j < n; ++j) e.x[j] = T(std::sin(kPi * (j + 0.5) / n) + 0.1);
    T lambda = T(0);
    factorShifted(p, shift, w);
    for (int it = 0; it < kFixedShiftSteps; ++it) {
        const QuadraticForms<T> forms = substituteShifted(p, e.x, w);
        normaliseVector(e.x);
        if (!allFinite(e.x)) return e;
        const T quotient = quotientOf(p, e.x, forms);
        const bool settled = it > 0 && magnitude(quotient - lambda) <= kSettledQuotient * magnitude(quotient);
        lambda = quotient;
        if (settled) break;
    }
    const int maxIterations = std::max(in.maxIterations, 50);
    bool converged = false;
    double previousChange = HUGE_VAL;
    std::vector<T> next(n);
    for (int it = 0; it < maxIterations && !converged; ++it) {
        next = e.x;
        factorShifted(p, lambda, w);
        const QuadraticForms<T> forms = substituteShifted(p, next, w);
        normaliseVector(next);
        if (!allFinite(next)) break;
        const T updated = quotientOf(p, next, forms);
        if (!isFiniteValue(updated)) break;
        const double change = magnitude(updated - lambda) / magnitude(updated);
        converged = change <= 1e-14 || (change <= 1e-10 && change >= 0.5 * previousChange);
        previousChange = change;
        std::swap(e.x, next);
        lambda = updated;
    }
    const double residual = residualNorm(p, e.x, lambda);
    if (!(residual <= std::max(in.fieldTolerance, 1e-9)) && !converged) return e;
    if (!(residual <= 1e-6)) return e;
    e.lambda = lambda;
    e.ok = true;
    return e;
}

// Share of |psi|^2 (weighted by the cell widths) that lies in absorbing cells.
template <class T>
double absorbedFraction(const ProfileInput<T>& in, const std::vector<T>& x)
{
    double inside = 0.0, total = 0.0;
    for (int j = 0; j < in.n; ++j) {
        const double m2 = in.widths[j] * squaredMagnitude(x[j]);
        total += m2;
        if (in.stretch && in.stretch[j] != T(1.0)) inside += m2;
    }
    return total > 0.0 ? inside / total : 1.0;
}

template <class T>
T indexOf(const Eigenpair<T>& e, double k0)
{
    T neff = squareRoot(e.lambda / T(k0 * k0));
    if constexpr (std::is_same_v<T, cplx>) {
        if (neff.real() < 0.0) neff = -neff;
    }
    return neff;
}

// With PML a start value at or above the mode (the core index, as the bend engine
// passes) can lie nearer to one of the many modes that live in the absorbing layers
// than to the guided or bend mode. Such a mode is recognised by its power in the PML;
// the search then moves the shift down in steps towards the lowest index of the
// interior and takes the first mode found that keeps its power out of the PML, or the
// least absorbed one.
template <class T>
Eigenpair<T> guidedEigenpair(const Pencil<T>& p, const ProfileInput<T>& in, Workspace<T>& w)
{
    const double k2 = in.k0 * in.k0;
    Eigenpair<T> best = eigenpairNear(p, T(k2) * in.start * in.start, in, w);
    if (!in.stretch) return best;
    constexpr double kGuidedShare = 0.01;
    double bestShare = best.ok ? absorbedFraction(in, best.x) : 2.0;
    if (bestShare <= kGuidedShare) return best;
    double lowest = HUGE_VAL;
    for (int j = 0; j < in.n; ++j)
        if (in.stretch[j] == T(1.0)) lowest = std::min(lowest, std::real(squareRoot(in.eps[j])));
    const double top = std::real(in.start);
    if (!(lowest < top)) return best;
    constexpr int kSteps = 16;
    for (int k = 1; k <= kSteps; ++k) {
        const double index = top - (top - lowest) * k / kSteps;
        Eigenpair<T> candidate = eigenpairNear(p, T(k2 * index * index), in, w);
        if (!candidate.ok) continue;
        const double share = absorbedFraction(in, candidate.x);
        if (share < bestShare) {
            best = std::move(candidate);
            bestShare = share;
        }
        if (bestShare <= kGuidedShare) break;
    }
    return best;
}

}  // namespace

template <class T>
ModeResult<T> solveProfileMode(const ProfileInput<T>& in)
{
    ModeResult<T> out;
    const int n = in.n;
    if (n < 3 || in.pol == Polarisation::Invalid || !positiveFinite(in.k0) || !isFiniteValue(in.start)) return out;
    for (int j = 0; j < n; ++j) {
        if (!positiveFinite(in.widths[j]) || !isFiniteValue(in.eps[j])) return out;
        if (in.pol == Polarisation::TM && in.eps[j] == T(0)) return out;
        if (in.fluxWeight && (!isFiniteValue(in.fluxWeight[j]) || in.fluxWeight[j] == T(0))) return out;
        if (in.stretch && (!isFiniteValue(in.stretch[j]) || in.stretch[j] == T(0))) return out;
    }
    const Pencil<T> p = buildPencil(in);
    Workspace<T> w(static_cast<std::size_t>(n));
    Eigenpair<T> e = guidedEigenpair(p, in, w);
    if (!e.ok) return out;
    const T neff = indexOf(e, in.k0);
    if (magnitude(neff) == 0.0 || !isFiniteValue(neff)) return out;

    // Phase: the sample of largest modulus real and positive.
    std::vector<T>& x = e.x;
    std::size_t peak = 0;
    double peakMagnitude = magnitude(x[0]);
    for (std::size_t j = 1; j < x.size(); ++j) {
        const double m = magnitude(x[j]);
        if (m > peakMagnitude) {
            peak = j;
            peakMagnitude = m;
        }
    }
    const T phase = x[peak] / T(peakMagnitude);
    for (T& v : x) v /= phase;
    out.field = std::move(x);
    out.neff = neff;
    if (!normaliseToUnitPower(in.pol, n, in.widths, in.eps, neff, out.field.data())) return ModeResult<T>{};
    out.ok = true;
    return out;
}

template <class T>
bool normaliseToUnitPower(Polarisation pol, int n, const double* widths, const T* eps, T neff, T* field)
{
    // P = 1/2 sum h Re(E H*): TE  Re(neff)/(2 Z0) sum h |psi|^2,
    //                          TM  (Z0/2) sum h |psi|^2 Re(neff / eps).
    double power = 0.0;
    for (int j = 0; j < n; ++j) {
        const double m2 = squaredMagnitude(field[j]);
        if (pol == Polarisation::TE) {
            power += widths[j] * m2 * std::real(neff) / (2.0 * kZ0);
        } else {
            power += widths[j] * m2 * std::real(neff / eps[j]) * kZ0 / 2.0;
        }
    }
    power = std::fabs(power);
    if (!(power > 0.0) || !std::isfinite(power)) return false;
    const double scale = 1.0 / std::sqrt(power);
    for (int j = 0; j < n; ++j) field[j] *= scale;
    return true;
}

template <class T>
void secondField(Polarisation pol, int n, const T* eps, T neff, const T* field, T* second)
{
    for (int j = 0; j < n; ++j)
        second[j] = pol == Polarisation::TE ? neff * field[j] / kZ0 : -kZ0 * neff * field[j] / eps[j];
}

template ModeResult<double> solveProfileMode(const ProfileInput<double>&);
template ModeResult<cplx> solveProfileMode(const ProfileInput<cplx>&);
template bool normaliseToUnitPower(Polarisation, int, const double*, const double*, double, double*);
template bool normaliseToUnitPower(Polarisation, int, const double*, const cplx*, cplx, cplx*);
template void secondField(Polarisation, int, const double*, double, const double*, double*);
template void secondField(Polarisation, int, const cplx*, cplx, const cplx*, cplx*);

}  // namespace zoriv

namespace {

using zoriv::cplx;

void complexMode(const int* code, const int* n, const double* lambda, const double* widths, const double* tolField,
                 const int* maxIterations, const double* start, const double* eps, double* field, double* neff,
                 const double* pml)
{
    const int cells = n ? std::max(0, *n) : 0;
    if (field) std::fill(field, field + 2 * static_cast<std::size_t>(cells), 0.0);
    if (neff) neff[0] = neff[1] = 0.0;
    if (!code || !lambda || !widths || !start || !eps || !field || !neff || cells == 0) return;
    zoriv::ProfileInput<cplx> in;
    in.pol = zoriv::polarisationFromCode(*code);
    in.n = cells;
    in.k0 = zoriv::positiveFinite(*lambda) ? 2.0 * zoriv::kPi / *lambda : 0.0;
    in.widths = widths;
    in.eps = zoriv::asComplex(eps);
    // The PML profile holds the stretched steps h_j s_j (PMLBC1D2); the operator needs s_j.
    std::vector<cplx> stretch;
    if (pml) stretch = zoriv::stretchFactors(cells, widths, zoriv::asComplex(pml));
    in.stretch = pml ? stretch.data() : nullptr;
    in.start = zoriv::asComplex(start)[0];
    in.maxIterations = maxIterations ? *maxIterations : 0;
    in.fieldTolerance = tolField && std::isfinite(*tolField) ? *tolField : 0.0;
    const zoriv::ModeResult<cplx> r = zoriv::solveProfileMode(in);
    if (!r.ok) return;
    std::copy(r.field.begin(), r.field.end(), zoriv::asComplex(field));
    zoriv::asComplex(neff)[0] = r.neff;
}

}  // namespace

extern "C" void CMODE1D(const int* code, const int* n, const int* /*modeCount*/, const int* /*option*/,
                        const double* lambda, const double* widths, const double* /*tolIndex*/, const double* tolField,
                        const int* maxIterations, const double* start, const double* /*shiftHint*/, const double* eps,
                        double* field, double* neff)
{
    complexMode(code, n, lambda, widths, tolField, maxIterations, start, eps, field, neff, nullptr);
}

extern "C" void CMODE1D12(const int* code, const int* n, const int* /*modeCount*/, const int* /*option*/,
                          const double* lambda, const double* widths, const double* /*tolIndex*/,
                          const double* tolField, const int* maxIterations, const double* start,
                          const double* /*shiftHint*/, const double* eps, double* field, double* neff,
                          const double* pml)
{
    complexMode(code, n, lambda, widths, tolField, maxIterations, start, eps, field, neff, pml);
}

extern "C" void CMODE1DW(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
                         const double* stretch, const double* weight, const int* maxIterations, const double* tolField,
                         const double* start, double* neff)
{
    if (!neff) return;
    neff[0] = neff[1] = 0.0;
    const int cells = n ? std::max(0, *n) : 0;
    if (!code || !lambda || !widths || !eps || !start || cells == 0) return;
    zoriv::ProfileInput<cplx> in;
    in.pol = zoriv::polarisationFromCode(*code);
    in.n = cells;
    in.k0 = zoriv::positiveFinite(*lambda) ? 2.0 * zoriv::kPi / *lambda : 0.0;
    in.widths = widths;
    in.eps = zoriv::asComplex(eps);
    in.stretch = stretch ? zoriv::asComplex(stretch) : nullptr;
    in.fluxWeight = weight ? zoriv::asComplex(weight) : nullptr;
    in.start = zoriv::asComplex(start)[0];
    in.maxIterations = maxIterations ? *maxIterations : 0;
    in.fieldTolerance = tolField && std::isfinite(*tolField) ? *tolField : 0.0;
    const zoriv::ModeResult<cplx> r = zoriv::solveProfileMode(in);
    if (r.ok) zoriv::asComplex(neff)[0] = r.neff;
}

extern "C" void C1D2ND(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
                       const double* neff, double* field, double* second)
{
    const int cells = n ? std::max(0, *n) : 0;
    if (!second || cells == 0) return;
    std::fill(second, second + 2 * static_cast<std::size_t>(cells), 0.0);
    if (!code || !lambda || !widths || !eps || !neff || !field) return;
    const zoriv::Polarisation pol = zoriv::polarisationFromCode(*code);
    const cplx index = zoriv::asComplex(neff)[0];
    if (pol == zoriv::Polarisation::Invalid || !zoriv::isFiniteValue(index)) return;
    cplx* f = zoriv::asComplex(field);
    const cplx* e = zoriv::asComplex(eps);
    for (int j = 0; j < cells; ++j)
        if (!zoriv::isFiniteValue(f[j]) || !zoriv::isFiniteValue(e[j]) || !zoriv::positiveFinite(widths[j]) ||
            (pol == zoriv::Polarisation::TM && e[j] == 0.0))
            return;
    if (!zoriv::normaliseToUnitPower(pol, cells, widths, e, index, f)) return;
    zoriv::secondField(pol, cells, e, index, f, zoriv::asComplex(second));
}

extern "C" void RMODE1D(const int* code, const int* n, const int* /*modeCount*/, const int* /*option*/,
                        const double* lambda, const double* widths, const double* /*tolIndex*/, const double* tolField,
                        const int* maxIterations, const double* start, const double* /*shiftHint*/, const double* eps,
                        double* field, double* neff)
{
    const int cells = n ? std::max(0, *n) : 0;
    if (field) std::fill(field, field + cells, 0.0);
    if (neff) *neff = 0.0;
    if (!code || !lambda || !widths || !start || !eps || !field || !neff || cells == 0) return;
    zoriv::ProfileInput<double> in;
    in.pol = zoriv::polarisationFromCouplerCode(*code);
    in.n = cells;
    in.k0 = zoriv::positiveFinite(*lambda) ? 2.0 * zoriv::kPi / *lambda : 0.0;
    in.widths = widths;
    in.eps = eps;
    in.start = *start;
    in.maxIterations = maxIterations ? *maxIterations : 0;
    in.fieldTolerance = tolField && std::isfinite(*tolField) ? *tolField : 0.0;
    const zoriv::ModeResult<double> r = zoriv::solveProfileMode(in);
    if (!r.ok) return;
    std::copy(r.field.begin(), r.field.end(), field);
    *neff = r.neff;
}

extern "C" void R1D2ND(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
                       const double* neff, double* field, double* second)
{
    const int cells = n ? std::max(0, *n) : 0;
    if (!second || cells == 0) return;
    std::fill(second, second + cells, 0.0);
    if (!code || !lambda || !widths || !eps || !neff || !field) return;
    const zoriv::Polarisation pol = zoriv::polarisationFromCouplerCode(*code);
    if (pol == zoriv::Polarisation::Invalid || !zoriv::positiveFinite(*neff)) return;
    for (int j = 0; j < cells; ++j)
        if (!std::isfinite(field[j]) || !zoriv::positiveFinite(eps[j]) || !zoriv::positiveFinite(widths[j])) return;
    if (!zoriv::normaliseToUnitPower(pol, cells, widths, eps, *neff, field)) return;
    // Outputs ordered (E, H) for both polarisations: the coupling integral takes E.
    std::vector<double> other(static_cast<std::size_t>(cells));
    zoriv::secondField(pol, cells, eps, *neff, field, other.data());
    if (pol == zoriv::Polarisation::TE) {
        std::copy(other.begin(), other.end(), second);
    } else {
        std::copy(field, field + cells, second);
        std::copy(other.begin(), other.end(), field);
    }
}
