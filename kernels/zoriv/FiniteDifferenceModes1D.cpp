// Finite-difference 1D mode kernels: CMODE1D, CMODE1D12, C1D2ND, RMODE1D, R1D2ND.
//
// Cell-centred grid: cell j has width h_j, permittivity eps_j and PML stretch s_j (1
// outside a PML); interfaces lie on cell faces and the walls beyond the first and the
// last cell are perfect conductors (field 0). With w = 1 for TE and w = eps for TM the
// principal field psi (TE Ex, TM Hx) obeys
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
#include "kernels/zoriv/zoriv.h"
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/FiniteDifferenceModes1D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zoriv {

namespace {

double magnitude(double v) { return std::fabs(v); }
double magnitude(const cplx& v) { return std::abs(v); }

template <class T> T squareRoot(T v) { return std::sqrt(v); }

// Solves the tridiagonal system (sub, diag, sup) x = rhs by Gaussian elimination with
// partial pivoting (the shifted matrix is nearly singular by design). rhs is replaced
// by the solution. An exactly zero pivot is replaced by a tiny one.
template <class T>
void solveTridiagonal(std::vector<T> sub, std::vector<T> diag, std::vector<T> sup, std::vector<T>& rhs)
{
    const std::size_t n = diag.size();
    if (n == 0) return;
    std::vector<T> sup2(n, T(0));
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) scale = std::max(scale, magnitude(diag[i]));
    const double tiny = std::max(scale, 1.0) * std::numeric_limits<double>::epsilon() * 1e-3;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (magnitude(sub[i]) > magnitude(diag[i])) {
            // swap rows i and i+1
            std::swap(diag[i], sub[i]);
            std::swap(rhs[i], rhs[i + 1]);
            const T a = sup[i];
            sup[i] = diag[i + 1];
            diag[i + 1] = a;
            if (i + 2 < n) { sup2[i] = sup[i + 1]; sup[i + 1] = T(0); }
            // now row i = (diag[i] (old sub), sup[i], sup2[i]); row i+1 = (sub[i] (old diag), diag[i+1], sup[i+1])
        }
        if (magnitude(diag[i]) == 0.0) diag[i] = T(tiny);
        const T factor = sub[i] / diag[i];
        diag[i + 1] -= factor * sup[i];
        if (i + 2 < n) sup[i + 1] -= factor * sup2[i];
        rhs[i + 1] -= factor * rhs[i];
    }
    if (magnitude(diag[n - 1]) == 0.0) diag[n - 1] = T(tiny);
    rhs[n - 1] /= diag[n - 1];
    if (n >= 2) rhs[n - 2] = (rhs[n - 2] - sup[n - 2] * rhs[n - 1]) / diag[n - 2];
    if (n >= 3)
        for (std::size_t k = n - 2; k-- > 0;)
            rhs[k] = (rhs[k] - sup[k] * rhs[k + 1] - sup2[k] * rhs[k + 2]) / diag[k];
}

template <class T>
struct Pencil {
    std::vector<T> diag, off, b; // A diagonal, A off-diagonal (n-1), B diagonal
};

template <class T>
Pencil<T> buildPencil(const ProfileInput<T>& in)
{
    const int n = in.n;
    const bool tm = in.pol == Polarisation::TM;
    auto w = [&](int j) { return tm ? in.eps[j] : T(1.0); };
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

template <class T>
double residualNorm(const Pencil<T>& p, const std::vector<T>& x, T lambda)
{
    const std::size_t n = x.size();
    double r2 = 0.0, a2 = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        T ax = p.diag[j] * x[j];
        if (j > 0) ax += p.off[j - 1] * x[j - 1];
        if (j + 1 < n) ax += p.off[j] * x[j + 1];
        const T r = ax - lambda * p.b[j] * x[j];
        r2 += magnitude(r) * magnitude(r);
        a2 += magnitude(ax) * magnitude(ax) + magnitude(lambda * p.b[j] * x[j]) * magnitude(lambda * p.b[j] * x[j]);
    }
    return a2 > 0.0 ? std::sqrt(r2 / a2) : 0.0;
}

template <class T>
void normaliseVector(std::vector<T>& x)
{
    double m = 0.0;
    for (const T& v : x) m = std::max(m, magnitude(v));
    if (m > 0.0 && std::isfinite(m))
        for (T& v : x) v /= m;
}

template <class T>
std::vector<T> shiftedSolve(const Pencil<T>& p, T shift, const std::vector<T>& x)
{
    const std::size_t n = x.size();
    std::vector<T> diag(n), rhs(n);
    for (std::size_t j = 0; j < n; ++j) {
        diag[j] = p.diag[j] - shift * p.b[j];
        rhs[j] = p.b[j] * x[j];
    }
    solveTridiagonal(p.off, diag, p.off, rhs);
    return rhs;
}

template <class T>
bool allFinite(const std::vector<T>& x)
{
    return std::all_of(x.begin(), x.end(), [](const T& v) { return isFiniteValue(v); });
}

} // namespace

template <class T>
ModeResult<T> solveProfileMode(const ProfileInput<T>& in)
{
    ModeResult<T> out;
    const int n = in.n;
    if (n < 3 || in.pol == Polarisation::Invalid || !positiveFinite(in.k0) || !isFiniteValue(in.start))
        return out;
    for (int j = 0; j < n; ++j) {
        if (!positiveFinite(in.widths[j]) || !isFiniteValue(in.eps[j])) return out;
        if (in.pol == Polarisation::TM && magnitude(in.eps[j]) == 0.0) return out;
        if (in.stretch && (!isFiniteValue(in.stretch[j]) || magnitude(in.stretch[j]) == 0.0)) return out;
    }
    const Pencil<T> p = buildPencil(in);
    const T shift0 = T(in.k0 * in.k0) * in.start * in.start;

    // Start vector: a smooth positive bump, then inverse iterations with the fixed shift
    // to settle on the eigenvalue nearest to the start value.
    std::vector<T> x(n);
    for (int j = 0; j < n; ++j) x[j] = T(std::sin(kPi * (j + 0.5) / n) + 0.1);
    T lambda = shift0;
    for (int it = 0; it < 6; ++it) {
        x = shiftedSolve(p, shift0, x);
        normaliseVector(x);
        if (!allFinite(x)) return out;
    }
    lambda = bilinear(p, x, true) / bilinear(p, x, false);

    // Rayleigh-quotient iteration (the unconjugated quotient is stationary for a
    // complex-symmetric pencil): cubic convergence to machine precision.
    const int maxIterations = std::max(in.maxIterations, 50);
    bool converged = false;
    for (int it = 0; it < maxIterations && !converged; ++it) {
        std::vector<T> next = shiftedSolve(p, lambda, x);
        normaliseVector(next);
        if (!allFinite(next)) break;
        const T denominator = bilinear(p, next, false);
        if (magnitude(denominator) == 0.0) break;
        const T updated = bilinear(p, next, true) / denominator;
        if (!isFiniteValue(updated)) break;
        converged = magnitude(updated - lambda) <= 1e-14 * magnitude(updated);
        x = std::move(next);
        lambda = updated;
    }
    const double residual = residualNorm(p, x, lambda);
    if (!(residual <= std::max(in.fieldTolerance, 1e-9)) && !converged) return out;
    if (!(residual <= 1e-6)) return out;

    T neff = squareRoot(lambda / T(in.k0 * in.k0));
    if (magnitude(neff) == 0.0 || !isFiniteValue(neff)) return out;
    if constexpr (std::is_same_v<T, cplx>) {
        if (neff.real() < 0.0) neff = -neff;
    }

    // Phase: the sample of largest modulus real and positive.
    std::size_t peak = 0;
    for (std::size_t j = 1; j < x.size(); ++j)
        if (magnitude(x[j]) > magnitude(x[peak])) peak = j;
    const T phase = x[peak] / T(magnitude(x[peak]));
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
        const double m2 = magnitude(field[j]) * magnitude(field[j]);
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

} // namespace zoriv

namespace {

using zoriv::cplx;

void complexMode(const int* code, const int* n, const double* lambda, const double* widths,
                 const double* tolField, const int* maxIterations, const double* start,
                 const double* eps, double* field, double* neff, const double* pml)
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
    in.stretch = pml ? zoriv::asComplex(pml) : nullptr;
    in.start = zoriv::asComplex(start)[0];
    in.maxIterations = maxIterations ? *maxIterations : 0;
    in.fieldTolerance = tolField && std::isfinite(*tolField) ? *tolField : 0.0;
    const zoriv::ModeResult<cplx> r = zoriv::solveProfileMode(in);
    if (!r.ok) return;
    std::copy(r.field.begin(), r.field.end(), zoriv::asComplex(field));
    zoriv::asComplex(neff)[0] = r.neff;
}

} // namespace

extern "C" void CMODE1D(const int* code, const int* n, const int* /*modeCount*/, const int* /*option*/,
                        const double* lambda, const double* widths, const double* /*tolIndex*/,
                        const double* tolField, const int* maxIterations, const double* start,
                        const double* /*shiftHint*/, const double* eps, double* field, double* neff)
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

extern "C" void C1D2ND(const int* code, const int* n, const double* lambda, const double* widths,
                       const double* eps, const double* neff, double* field, double* second)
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
        if (!zoriv::isFiniteValue(f[j]) || !zoriv::isFiniteValue(e[j]) || !zoriv::positiveFinite(widths[j])
            || (pol == zoriv::Polarisation::TM && e[j] == 0.0))
            return;
    if (!zoriv::normaliseToUnitPower(pol, cells, widths, e, index, f)) return;
    zoriv::secondField(pol, cells, e, index, f, zoriv::asComplex(second));
}

extern "C" void RMODE1D(const int* code, const int* n, const int* /*modeCount*/, const int* /*option*/,
                        const double* lambda, const double* widths, const double* /*tolIndex*/,
                        const double* tolField, const int* maxIterations, const double* start,
                        const double* /*shiftHint*/, const double* eps, double* field, double* neff)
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

extern "C" void R1D2ND(const int* code, const int* n, const double* lambda, const double* widths,
                       const double* eps, const double* neff, double* field, double* second)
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
