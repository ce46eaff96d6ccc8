#include "kernels/zoriv/TransverseOperator.h"
#include "kernels/zoriv/PmlProfile.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace zoriv {

namespace {

// 1/z without the library's slow scaled complex division; the magnitudes met
// here (cell steps, pivots) are far from overflow and underflow.
inline cplx Inverse(cplx z) { return std::conj(z) * (1.0 / std::norm(z)); }

}  // namespace

void BuildNormalisedOperator(Polarisation pol, int n, const cplx* eps, const cplx* steps, double k0, double nref,
                             Tridiagonal& X, const cplx* flux)
{
    const cplx* w = flux != nullptr ? flux : eps;
    // assign() keeps the capacity of a reused operator: no allocation per step.
    X.lower.assign(std::max(n, 0), 0.0);
    X.diag.assign(std::max(n, 0), 0.0);
    X.upper.assign(std::max(n, 0), 0.0);
    if (n <= 0) return;
    const double invKbar2 = 1.0 / (k0 * nref * k0 * nref);
    const double nref2 = nref * nref;
    // 1 / (distance between centres c-1 and c); beyond the line a ghost cell of
    // the same step holds a zero field.
    const auto invDistance = [&](int c) {
        if (c == 0) return Inverse(steps[0]);
        if (c == n) return Inverse(steps[n - 1]);
        return 2.0 * Inverse(steps[c - 1] + steps[c]);
    };
    const bool tm = pol == Polarisation::TM;
    cplx invLow = invDistance(0);
    for (int c = 0; c < n; ++c) {
        const cplx invHigh = invDistance(c + 1);
        const cplx invH = invKbar2 * Inverse(steps[c]);
        cplx lo = invH * invLow;
        cplx up = invH * invHigh;
        invLow = invHigh;
        if (tm) {
            // The flux q = (1/eps) dH/dx is continuous across an index step, so
            // H_{c+1} - H_c = q * (integral of eps over the two half cells): 1/eps at
            // the face is the inverse of the step-weighted mean of eps. (The mean of
            // 1/eps instead would leave a first-order error at every index step.)
            const cplx h = steps[c];
            const cplx hPrev = c > 0 ? steps[c - 1] : h;
            const cplx hNext = c + 1 < n ? steps[c + 1] : h;
            const cplx ePrev = c > 0 ? w[c - 1] : w[c];
            const cplx eNext = c + 1 < n ? w[c + 1] : w[c];
            lo *= w[c] * (hPrev + h) / (hPrev * ePrev + h * w[c]);
            up *= w[c] * (h + hNext) / (h * w[c] + hNext * eNext);
        }
        X.lower[c] = lo;
        X.upper[c] = up;
        X.diag[c] = -(lo + up) + k0 * k0 * (eps[c] - nref2) * invKbar2;
    }
}

Tridiagonal BuildNormalisedOperator(Polarisation pol, int n, const cplx* eps, const cplx* steps, double k0, double nref)
{
    Tridiagonal X;
    BuildNormalisedOperator(pol, n, eps, steps, k0, nref, X);
    return X;
}

void Multiply(const Tridiagonal& X, const cplx* x, cplx* y)
{
    const int n = X.size();
    for (int c = 0; c < n; ++c) {
        cplx v = X.diag[c] * x[c];
        if (c > 0) v += X.lower[c] * x[c - 1];
        if (c + 1 < n) v += X.upper[c] * x[c + 1];
        y[c] = v;
    }
}

namespace {

// x := (1 - X/r) x in place, keeping the unchanged left neighbour in a register.
void MultiplyFactorInPlace(const Tridiagonal& X, cplx r, cplx* x)
{
    const int n = X.size();
    const cplx inv = 1.0 / r;
    cplx previous = 0.0;
    for (int c = 0; c < n; ++c) {
        const cplx current = x[c];
        cplx v = X.diag[c] * current;
        if (c > 0) v += X.lower[c] * previous;
        if (c + 1 < n) v += X.upper[c] * x[c + 1];
        x[c] = current - inv * v;
        previous = current;
    }
}

// Forward and back substitution of one factored denominator, in place. The
// forward row is y_c = q_c r_c - g_c y_{c-1} (g_c = q_c m_c), so that only one
// complex product and difference lie on the chain from cell to cell.
void SolveFactored(const cplx* scaledLower, const cplx* inversePivot, const cplx* sweep, int n, cplx* rhs)
{
    if (n == 0) return;
    rhs[0] *= inversePivot[0];
    for (int c = 1; c < n; ++c) rhs[c] = inversePivot[c] * rhs[c] - scaledLower[c] * rhs[c - 1];
    for (int c = n - 2; c >= 0; --c) rhs[c] -= sweep[c + 1] * rhs[c + 1];
}

}  // namespace

bool FactorDenominators(const Tridiagonal& X, const RationalFactors& F, FactoredDenominators& out)
{
    const int n = X.size();
    const int count = static_cast<int>(F.denominatorRoots.size());
    out.size = n;
    out.count = count;
    const std::size_t total = static_cast<std::size_t>(n) * count;
    out.scaledLower.resize(total);
    out.inversePivot.resize(total);
    out.sweep.resize(total);
    if (n == 0 || count == 0) return true;
    // Each denominator (1 - X/s) = a + b X with a = 1, b = -1/s. Its pivot
    // recurrence is a chain of dependent divisions; the chains of the different
    // denominators are independent, so one pass over the cells runs them side by side.
    constexpr int kMaxInline = 8;
    cplx bInline[kMaxInline], invInline[kMaxInline];
    std::vector<cplx> bHeap, invHeap;
    cplx* b = bInline;
    cplx* inv = invInline;
    if (count > kMaxInline) {
        bHeap.resize(count);
        invHeap.resize(count);
        b = bHeap.data();
        inv = invHeap.data();
    }
    const cplx a = 1.0;
    for (int j = 0; j < count; ++j) {
        b[j] = -1.0 / F.denominatorRoots[j];
        const cplx pivot = a + b[j] * X.diag[0];
        if (pivot == cplx(0.0)) return false;
        inv[j] = Inverse(pivot);
        const std::size_t k = static_cast<std::size_t>(j) * n;
        out.inversePivot[k] = inv[j];
        out.scaledLower[k] = 0.0;
        out.sweep[k] = 0.0;
    }
    for (int c = 1; c < n; ++c) {
        for (int j = 0; j < count; ++j) {
            const std::size_t k = static_cast<std::size_t>(j) * n + c;
            const cplx sweep = b[j] * X.upper[c - 1] * inv[j];
            const cplx bl = b[j] * X.lower[c];
            const cplx pivot = a + b[j] * X.diag[c] - bl * sweep;
            if (pivot == cplx(0.0)) return false;
            inv[j] = Inverse(pivot);
            out.sweep[k] = sweep;
            out.scaledLower[k] = bl * inv[j];
            out.inversePivot[k] = inv[j];
        }
    }
    return true;
}

void ApplyFactored(const Tridiagonal& X, const RationalFactors& F, const FactoredDenominators& D, cplx* x)
{
    const int n = X.size();
    const std::size_t count = std::max(F.numeratorRoots.size(), F.denominatorRoots.size());
    for (std::size_t j = 0; j < count; ++j) {
        if (j < F.numeratorRoots.size()) MultiplyFactorInPlace(X, F.numeratorRoots[j], x);
        if (j < F.denominatorRoots.size()) {
            const std::size_t k = j * static_cast<std::size_t>(n);
            SolveFactored(D.scaledLower.data() + k, D.inversePivot.data() + k, D.sweep.data() + k, n, x);
        }
    }
    if (F.gain != cplx(1.0))
        for (int c = 0; c < n; ++c) x[c] *= F.gain;
}

std::vector<cplx> PolynomialRoots(std::vector<cplx> coefficients)
{
    double largest = 0.0;
    for (const cplx& c : coefficients) largest = std::max(largest, std::abs(c));
    while (coefficients.size() > 1 && std::abs(coefficients.back()) <= 1e-14 * largest) coefficients.pop_back();
    const int degree = static_cast<int>(coefficients.size()) - 1;
    if (degree < 1) return {};
    if (degree == 1) return {-coefficients[0] / coefficients[1]};
    Eigen::MatrixXcd companion = Eigen::MatrixXcd::Zero(degree, degree);
    for (int i = 1; i < degree; ++i) companion(i, i - 1) = 1.0;
    for (int i = 0; i < degree; ++i) companion(i, degree - 1) = -coefficients[i] / coefficients[degree];
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(companion, false);
    std::vector<cplx> roots(degree);
    for (int i = 0; i < degree; ++i) roots[i] = solver.eigenvalues()[i];
    return roots;
}

namespace {

using Poly = std::vector<double>;

Poly MultiplyPoly(const Poly& a, const Poly& b)
{
    Poly r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

}  // namespace

void PadeOneWayPolynomials(int order, std::vector<double>& N, std::vector<double>& D)
{
    if (order <= 0) {
        N = {0.0, 0.5};
        D = {1.0};
        return;
    }
    // Partial fractions of the Pade (p, p) approximant:
    //   sqrt(1 + X) - 1 = sum_j a_j X / (1 + b_j X),
    //   a_j = 2/(2p+1) sin^2(j pi/(2p+1)), b_j = cos^2(j pi/(2p+1)).
    const int p = order;
    const double M = 2.0 * p + 1.0;
    std::vector<double> a(p), b(p);
    for (int j = 1; j <= p; ++j) {
        const double t = j * M_PI / M;
        a[j - 1] = 2.0 / M * std::sin(t) * std::sin(t);
        b[j - 1] = std::cos(t) * std::cos(t);
    }
    D = {1.0};
    for (int j = 0; j < p; ++j) D = MultiplyPoly(D, {1.0, b[j]});
    N.assign(p + 1, 0.0);
    for (int j = 0; j < p; ++j) {
        Poly term = {0.0, a[j]};
        for (int k = 0; k < p; ++k)
            if (k != j) term = MultiplyPoly(term, {1.0, b[k]});
        for (std::size_t i = 0; i < term.size(); ++i) N[i] += term[i];
    }
}

namespace {

// Roots of the ascending polynomial P, as factors (1 - X/r): P(0) must be 1.
std::vector<cplx> FactorRoots(const std::vector<cplx>& P) { return PolynomialRoots(P); }

}  // namespace

RationalFactors PropagationStepFactors(int order, double alpha, double kbarDz)
{
    std::vector<double> N, D;
    PadeOneWayPolynomials(order, N, D);
    const std::size_t len = std::max(N.size(), D.size());
    std::vector<cplx> num(len, 0.0), den(len, 0.0);
    const cplx i(0.0, 1.0);
    for (std::size_t k = 0; k < len; ++k) {
        const double d = k < D.size() ? D[k] : 0.0;
        const double nn = k < N.size() ? N[k] : 0.0;
        num[k] = d - i * (1.0 - alpha) * kbarDz * nn;
        den[k] = d + i * alpha * kbarDz * nn;
    }
    // Both polynomials are 1 at X = 0 (N(0) = 0, D(0) = 1), so each is the
    // product of its factors (1 - X/root).
    return {FactorRoots(num), FactorRoots(den)};
}

RationalFactors Reciprocal(const RationalFactors& F) { return {F.denominatorRoots, F.numeratorRoots, 1.0 / F.gain}; }

RationalFactors SquareRootFactors(int order)
{
    std::vector<double> N, D;
    PadeOneWayPolynomials(std::max(order, 1), N, D);
    // sqrt(1 + Z) = (D(Z) + N(Z)) / D(Z) in the rotated variable
    // Z = e^{-i a} (1 + X) - 1 = c1 X + c0, a = -pi/2, and sqrt(1 + X) = e^{i a/2} sqrt(1 + Z).
    std::vector<cplx> num(D.size(), 0.0), den(D.size(), 0.0);
    for (std::size_t k = 0; k < D.size(); ++k) {
        num[k] = D[k] + (k < N.size() ? N[k] : 0.0);
        den[k] = D[k];
    }
    const double a = -M_PI / 2.0;
    const cplx c1 = std::polar(1.0, -a);
    const cplx c0 = c1 - 1.0;
    RationalFactors F;
    F.gain = std::polar(1.0, a / 2.0);
    // Each factor (1 - Z/r) = (1 - c0/r) (1 - X/r') with r' = (r - c0)/c1.
    for (const cplx& r : FactorRoots(num)) {
        F.gain *= 1.0 - c0 / r;
        F.numeratorRoots.push_back((r - c0) / c1);
    }
    for (const cplx& r : FactorRoots(den)) {
        F.gain /= 1.0 - c0 / r;
        F.denominatorRoots.push_back((r - c0) / c1);
    }
    return F;
}

bool ApplyFactors(const Tridiagonal& X, const RationalFactors& F, cplx* x, FactoredDenominators& work)
{
    if (!FactorDenominators(X, F, work)) return false;
    ApplyFactored(X, F, work, x);
    return true;
}

void StepsFromWidthsAndProfile(int n, const double* widths, const cplx* profile, std::vector<cplx>& steps)
{
    steps.resize(n);
    const bool factors = profileHoldsStretchFactors(n, profile);
    for (int j = 0; j < n; ++j) steps[j] = factors ? widths[j] * profile[j] : profile[j];
}

std::vector<cplx> StepsFromWidthsAndProfile(int n, const double* widths, const cplx* profile)
{
    std::vector<cplx> steps;
    StepsFromWidthsAndProfile(n, widths, profile, steps);
    return steps;
}

}  // namespace zoriv
