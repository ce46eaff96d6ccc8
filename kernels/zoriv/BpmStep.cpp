// 2D beam propagation: one wide-angle step in a straight or conformally
// mapped (bent) frame, the second transverse field of a propagated line and
// the reflection and transmission at an abrupt change of profile.
//
// Method (docs/kernels.md, "WVBPM2D2"): the envelope psi of E = psi e^{-i k0 nref z}
// obeys the one-way equation d(psi)/dz = -i k0 nref (sqrt(1 + X) - 1) psi with the
// tridiagonal transverse operator X of TransverseOperator.h. sqrt(1 + X) - 1 is
// replaced by its Pade (p, p) approximant and the step by the theta scheme,
// which factorises into p tridiagonal products and solves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/TransverseOperator.h"
#include "kernels/zoriv/zoriv.h"

namespace zoriv {
namespace {

bool AllFinite(const cplx* v, int n)
{
    for (int j = 0; j < n; ++j)
        if (!finite(v[j])) return false;
    return true;
}

// What a march reuses from step to step on one thread. Fresh vectors every step
// cost more than the step itself on long lines (past about 100 KB the allocator
// hands the freed top of the heap back to the system and every step pays the
// page faults again), so the storage stays. And where the line does not change
// from one step to the next (a straight section: same permittivity, steps,
// polarisation, k0, nref, Pade order, alpha and dz) the operator and the
// Thomas factors of the step are the same too and are kept: only the
// products and substitutions remain, with results identical to a rebuild.
struct StepScratch {
    std::vector<cplx> mapped, steps;  // CWVBPM2D's mapped line

    // The line the factors below belong to.
    Polarisation pol = Polarisation::Invalid;
    int order = 0;
    double k0 = 0.0, nref = 0.0, alpha = 0.0, kbarDz = 0.0;
    std::vector<cplx> eps, cellSteps, fluxEps;  // fluxEps empty: the TM flux is weighted by eps
    bool valid = false;

    Tridiagonal X;
    RationalFactors factors;
    FactoredDenominators denominators;

    bool sameLine(Polarisation p, int padeOrder, int n, const cplx* e, const cplx* h, double k, double nr, double a,
                  double kd, const cplx* flux) const
    {
        const bool sameFlux =
            flux == nullptr ? fluxEps.empty()
                            : static_cast<int>(fluxEps.size()) == n && std::equal(flux, flux + n, fluxEps.begin());
        return valid && p == pol && padeOrder == order && k == k0 && nr == nref && a == alpha && kd == kbarDz &&
               static_cast<int>(eps.size()) == n && std::equal(e, e + n, eps.begin()) &&
               std::equal(h, h + n, cellSteps.begin()) && sameFlux;
    }

    // Operator and factors of the step for this line; false when a pivot vanishes.
    bool prepare(Polarisation p, int padeOrder, int n, const cplx* e, const cplx* h, double k, double nr, double a,
                 double kd, const cplx* flux)
    {
        if (sameLine(p, padeOrder, n, e, h, k, nr, a, kd, flux)) return true;
        // The Pade roots change only with the order, alpha and k0 nref dz.
        if (!valid || padeOrder != order || a != alpha || kd != kbarDz)
            factors = PropagationStepFactors(padeOrder, a, kd);
        pol = p;
        order = padeOrder;
        k0 = k;
        nref = nr;
        alpha = a;
        kbarDz = kd;
        eps.assign(e, e + n);
        cellSteps.assign(h, h + n);
        if (flux != nullptr)
            fluxEps.assign(flux, flux + n);
        else
            fluxEps.clear();
        BuildNormalisedOperator(p, n, e, h, k, nr, X, flux);
        valid = FactorDenominators(X, factors, denominators);
        return valid;
    }
};

StepScratch& ThreadScratch()
{
    thread_local StepScratch scratch;
    return scratch;
}

// One theta-scheme step of the envelope over dz with the given complex steps.
// On a failed solve (or any non-finite result) the field is set to zero.
// `flux` (may be null): the permittivity weighting the TM flux, when it is not eps.
void PropagateEnvelope(int code, int padeOrder, int n, cplx* field, const cplx* eps, double alpha, double nref,
                       double lambda, const cplx* steps, double dz, StepScratch& scratch, const cplx* flux = nullptr)
{
    if (!positiveFinite(nref) || !positiveFinite(lambda) || !finite(dz) || dz == 0.0) return;
    if (!finite(alpha)) alpha = 0.5;
    const double k0 = 2.0 * kPi / lambda;
    if (!scratch.prepare(polarisationFromCode(code), padeOrder, n, eps, steps, k0, nref, alpha, k0 * nref * dz, flux)) {
        std::fill(field, field + n, cplx(0.0));
        return;
    }
    ApplyFactored(scratch.X, scratch.factors, scratch.denominators, field);
    if (!AllFinite(field, n)) std::fill(field, field + n, cplx(0.0));
}

// Reference index of a principal field from its Rayleigh quotient, so that the
// square-root operator is expanded about the field's own propagation constant.
double RayleighIndex(const Tridiagonal& unitX, Polarisation pol, int n, const cplx* field, const cplx* eps,
                     const cplx* steps)
{
    // unitX is X built with nref = 1, i.e. (D2 + k0^2 (eps - 1)) / k0^2.
    std::vector<cplx> Xf(n);
    Multiply(unitX, field, Xf.data());
    cplx num = 0.0;
    double den = 0.0;
    for (int j = 0; j < n; ++j) {
        // The operators are symmetric in the weight h (TE) or h/eps (TM).
        const cplx w = pol == Polarisation::TM ? steps[j] / eps[j] : steps[j];
        num += w * std::conj(field[j]) * Xf[j];
        den += std::abs(w) * std::norm(field[j]);
    }
    if (!(den > 0.0)) return 1.0;
    const double n2 = 1.0 + num.real() / den;
    if (n2 > 0.0) return std::sqrt(n2);
    double largest = 1.0;
    for (int j = 0; j < n; ++j) largest = std::max(largest, eps[j].real());
    return std::sqrt(largest);
}

// y := (beta / k0) x = nref sqrt(1 + X) x for the operator of one side (its
// denominators factored once, when it is made: the facet solve applies it often).
struct SquareRootOperator {
    Tridiagonal X;
    RationalFactors root;
    FactoredDenominators factored;
    bool usable = false;  // false when a pivot of the root vanished
    double nref = 1.0;
    bool apply(const cplx* x, cplx* y) const
    {
        if (!usable) return false;
        const int n = X.size();
        std::copy(x, x + n, y);
        ApplyFactored(X, root, factored, y);
        for (int j = 0; j < n; ++j) y[j] *= nref;
        return true;
    }
};

// The second transverse field of a principal field with the square-root
// operator: TE Hy = (beta/k0) Ex / Z0, TM Ey = -Z0 (beta/k0) Hx / eps.
void SecondFieldFromOperator(Polarisation pol, int n, const SquareRootOperator& B, const cplx* eps, const cplx* field,
                             cplx* second)
{
    if (!B.apply(field, second)) {
        std::fill(second, second + n, cplx(0.0));
        return;
    }
    for (int j = 0; j < n; ++j) second[j] = pol == Polarisation::TM ? -kZ0 * second[j] / eps[j] : second[j] / kZ0;
    if (!AllFinite(second, n)) std::fill(second, second + n, cplx(0.0));
}

// Admittance-like operator Y of one side of a facet: the operator that turns
// the principal field into the tangential field that must be continuous with
// it (TE: beta/k0 acting on Ex; TM: (1/eps) beta/k0 acting on Hx).
struct FacetSide {
    SquareRootOperator B;
    std::vector<cplx> eps;
    Polarisation pol = Polarisation::TE;
    bool apply(const cplx* x, cplx* y) const
    {
        if (!B.apply(x, y)) return false;
        if (pol == Polarisation::TM)
            for (std::size_t j = 0; j < eps.size(); ++j) y[j] /= eps[j];
        return true;
    }
    // Local plane-wave value of Y, the diagonal preconditioner.
    cplx local(int j) const
    {
        const cplx nLocal = std::sqrt(eps[j]);
        return pol == Polarisation::TM ? 1.0 / nLocal : nLocal;
    }
};

double Norm(const std::vector<cplx>& v)
{
    double s = 0.0;
    for (const cplx& x : v) s += std::norm(x);
    return std::sqrt(s);
}

cplx Dot(const std::vector<cplx>& a, const std::vector<cplx>& b)
{
    cplx s = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) s += std::conj(a[j]) * b[j];
    return s;
}

// Solves (Y_A + Y_B) x = rhs by BiCGSTAB, preconditioned with the inverse of
// 2 Y_M, Y_M being the operator of the mean profile (eps_A + eps_B)/2: for
// media that differ little, or uniformly, the preconditioned operator is
// close to the identity. Returns the relative residual reached.
double SolveFacetSystem(const FacetSide& A, const FacetSide& B, const FacetSide& mean, const std::vector<cplx>& rhs,
                        std::vector<cplx>& x, int maxIterations, double tolerance)
{
    const int n = static_cast<int>(rhs.size());
    std::vector<cplx> ya(n), yb(n);
    const RationalFactors inverseRoot = Reciprocal(mean.B.root);
    FactoredDenominators inverseFactored;
    const bool inverseUsable = FactorDenominators(mean.B.X, inverseRoot, inverseFactored);
    auto precondition = [&](const std::vector<cplx>& v, std::vector<cplx>& out) {
        if (!inverseUsable) {
            for (int j = 0; j < n; ++j) out[j] = v[j] / (A.local(j) + B.local(j));
            return;
        }
        for (int j = 0; j < n; ++j) out[j] = mean.pol == Polarisation::TM ? v[j] * mean.eps[j] : v[j];
        ApplyFactored(mean.B.X, inverseRoot, inverseFactored, out.data());
        for (int j = 0; j < n; ++j) out[j] /= 2.0 * mean.B.nref;
    };
    auto apply = [&](const std::vector<cplx>& v, std::vector<cplx>& out) {
        if (!A.apply(v.data(), ya.data()) || !B.apply(v.data(), yb.data())) return false;
        for (int j = 0; j < n; ++j) out[j] = ya[j] + yb[j];
        return true;
    };
    const double rhsNorm = Norm(rhs);
    x.assign(n, 0.0);
    if (rhsNorm == 0.0) return 0.0;
    precondition(rhs, x);  // plane-wave estimate as the starting point
    std::vector<cplx> r(n), Ax(n);
    if (!apply(x, Ax)) return 1.0;
    for (int j = 0; j < n; ++j) r[j] = rhs[j] - Ax[j];
    std::vector<cplx> rHat = r, p(n, 0.0), v(n, 0.0), s(n), t(n), pHat(n), sHat(n);
    cplx rho = 1.0, alpha = 1.0, omega = 1.0;
    double residual = Norm(r) / rhsNorm;
    for (int it = 0; it < maxIterations && residual > tolerance; ++it) {
        const cplx rhoNew = Dot(rHat, r);
        if (std::abs(rhoNew) == 0.0 || std::abs(omega) == 0.0) break;
        const cplx beta = (rhoNew / rho) * (alpha / omega);
        rho = rhoNew;
        for (int j = 0; j < n; ++j) p[j] = r[j] + beta * (p[j] - omega * v[j]);
        precondition(p, pHat);
        if (!apply(pHat, v)) break;
        const cplx rv = Dot(rHat, v);
        if (std::abs(rv) == 0.0) break;
        alpha = rho / rv;
        for (int j = 0; j < n; ++j) s[j] = r[j] - alpha * v[j];
        if (Norm(s) / rhsNorm <= tolerance) {
            for (int j = 0; j < n; ++j) x[j] += alpha * pHat[j];
            r = s;
            residual = Norm(r) / rhsNorm;
            break;
        }
        precondition(s, sHat);
        if (!apply(sHat, t)) break;
        const double tt = std::real(Dot(t, t));
        if (tt == 0.0) break;
        omega = Dot(t, s) / tt;
        for (int j = 0; j < n; ++j) {
            x[j] += alpha * pHat[j] + omega * sHat[j];
            r[j] = s[j] - omega * t[j];
        }
        residual = Norm(r) / rhsNorm;
    }
    return residual;
}

SquareRootOperator MakeSquareRoot(Polarisation pol, int n, const cplx* eps, const std::vector<cplx>& steps, double k0,
                                  double nref, int order)
{
    SquareRootOperator B;
    B.nref = nref;
    B.X = BuildNormalisedOperator(pol, n, eps, steps.data(), k0, nref);
    B.root = SquareRootFactors(order);
    B.usable = FactorDenominators(B.X, B.root, B.factored);
    return B;
}

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void WVBPM2D2(const int* code, const int* padeOrder, const int* n, double* field, const double* eps,
                         const double* alpha, const double* nref, const double* lambda, const double* pml,
                         const double* dz)
{
    if (!code || !padeOrder || !n || !field || !eps || !alpha || !nref || !lambda || !pml || !dz) return;
    const int cells = *n;
    if (cells <= 0) return;
    // The profile argument holds the stretched cell steps themselves.
    PropagateEnvelope(*code, *padeOrder, cells, asComplex(field), asComplex(eps), *alpha, *nref, *lambda,
                      asComplex(pml), *dz, ThreadScratch());
}

extern "C" void CWVBPM2D(const int* code, const int* padeOrder, const int* n, double* field, const double* eps,
                         const double* alpha, const double* nref, const double* lambda, const double* widths,
                         const double* pml, const double* ds, const double* conformal)
{
    if (!code || !padeOrder || !n || !field || !eps || !alpha || !nref || !lambda || !widths || !pml || !ds ||
        !conformal)
        return;
    const int cells = *n;
    if (cells <= 0) return;
    // Conformal map of the bend: the bent guide becomes a straight one whose
    // k0^2 term is n^2 c^2 (exact map: c = e^{x/R} with x = R ln(r/R)), marched
    // along the arc of the reference line. The TM flux (1/n^2) dH/dx keeps the
    // guide's own n^2: the map scales the k0^2 term only.
    StepScratch& scratch = ThreadScratch();
    scratch.mapped.resize(cells);
    const cplx* e = asComplex(eps);
    for (int j = 0; j < cells; ++j) scratch.mapped[j] = e[j] * conformal[j] * conformal[j];
    StepsFromWidthsAndProfile(cells, widths, asComplex(pml), scratch.steps);
    PropagateEnvelope(*code, *padeOrder, cells, asComplex(field), scratch.mapped.data(), *alpha, *nref, *lambda,
                      scratch.steps.data(), *ds, scratch, e);
}

extern "C" void SECONDFIELD1D(const int* code, const int* n, const double* lambda, const double* widths,
                              const double* eps, const double* field, double* second)
{
    if (!code || !n || !lambda || !widths || !eps || !field || !second) return;
    const int cells = *n;
    if (cells <= 0) return;
    cplx* out = asComplex(second);
    std::fill(out, out + cells, cplx(0.0));
    if (!positiveFinite(*lambda)) return;
    const Polarisation pol = polarisationFromCode(*code) == Polarisation::TM ? Polarisation::TM : Polarisation::TE;
    const cplx* e = asComplex(eps);
    const cplx* f = asComplex(field);
    std::vector<cplx> steps(widths, widths + cells);
    const double k0 = 2.0 * kPi / *lambda;
    const Tridiagonal unitX = BuildNormalisedOperator(pol, cells, e, steps.data(), k0, 1.0);
    const double nref = RayleighIndex(unitX, pol, cells, f, e, steps.data());
    constexpr int kRootOrder = 4;
    const SquareRootOperator B = MakeSquareRoot(pol, cells, e, steps, k0, nref, kRootOrder);
    SecondFieldFromOperator(pol, cells, B, e, f, out);
}

extern "C" void FACET1D(const int* code, const int* padeOrder, const int* n, const double* incident, double* reflected,
                        double* transmitted, const double* epsA, const double* epsB, const double* nrefA,
                        const double* nrefB, const double* lambda, const double* widths, const double* pml,
                        const int* maxIterations, const double* tolerance, const double* /*unused*/, int* status)
{
    if (!code || !padeOrder || !n || !incident || !reflected || !transmitted || !epsA || !epsB || !nrefA || !nrefB ||
        !lambda || !widths || !pml || !maxIterations || !tolerance || !status)
        return;
    const int cells = *n;
    *status = 0;
    if (cells <= 0) {
        *status = 4;
        return;
    }
    cplx* r = asComplex(reflected);
    cplx* t = asComplex(transmitted);
    std::fill(r, r + cells, cplx(0.0));
    std::fill(t, t + cells, cplx(0.0));
    const Polarisation code2 = polarisationFromCode(*code);
    if (code2 == Polarisation::Invalid) {
        *status = 1;
        return;
    }
    if (!positiveFinite(*lambda) || !positiveFinite(*nrefA) || !positiveFinite(*nrefB)) {
        *status = 4;
        return;
    }
    const double k0 = 2.0 * kPi / *lambda;
    const std::vector<cplx> steps = StepsFromWidthsAndProfile(cells, widths, asComplex(pml));
    const int order = std::max(*padeOrder, 1);
    FacetSide A, B;
    A.pol = B.pol = code2;
    A.eps.assign(asComplex(epsA), asComplex(epsA) + cells);
    B.eps.assign(asComplex(epsB), asComplex(epsB) + cells);
    A.B = MakeSquareRoot(code2, cells, A.eps.data(), steps, k0, *nrefA, order);
    B.B = MakeSquareRoot(code2, cells, B.eps.data(), steps, k0, *nrefB, order);
    FacetSide mean;
    mean.pol = code2;
    mean.eps.resize(cells);
    for (int j = 0; j < cells; ++j) mean.eps[j] = 0.5 * (A.eps[j] + B.eps[j]);
    mean.B = MakeSquareRoot(code2, cells, mean.eps.data(), steps, k0, 0.5 * (*nrefA + *nrefB), order);

    // Continuity of the principal field (E_i + E_r = E_t) and of the other
    // tangential field (Y_A (E_i - E_r) = Y_B E_t) give
    //   (Y_A + Y_B) E_r = (Y_A - Y_B) E_i.
    const cplx* inc = asComplex(incident);
    std::vector<cplx> ya(cells), yb(cells), rhs(cells);
    if (!A.apply(inc, ya.data()) || !B.apply(inc, yb.data())) {
        *status = 6;
        return;
    }
    for (int j = 0; j < cells; ++j) rhs[j] = ya[j] - yb[j];
    std::vector<cplx> x;
    const double residual = SolveFacetSystem(A, B, mean, rhs, x, std::max(*maxIterations, 1),
                                             positiveFinite(*tolerance) ? *tolerance : 1e-6);
    if (!AllFinite(x.data(), cells)) {
        *status = 6;
        return;
    }
    // A solve that stopped above the tolerance still hands back its estimate
    // when it is close; the status tells the caller.
    constexpr double kUsableResidual = 1e-2;
    if (residual > (positiveFinite(*tolerance) ? *tolerance : 1e-6)) {
        *status = 6;
        if (!(residual <= kUsableResidual)) return;
    }
    for (int j = 0; j < cells; ++j) {
        r[j] = x[j];
        t[j] = inc[j] + x[j];
    }
}
