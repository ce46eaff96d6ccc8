// Damped step factors of the full-vector 3D steps (see Bpm3DVectorPair.h).
#include "kernels/zoriv/Bpm3DVectorPair.h"

#include <algorithm>
#include <cmath>

namespace zoriv::bpm3d {

namespace {

using Poly = std::vector<cplx>;

Poly multiply(const Poly& a, const Poly& b)
{
    Poly r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

// N and D (ascending powers) of the damped one-way operator N/D = sum_j a_j X / (1 + c_j X),
// c_j = b_j + i eta, with the partial fractions of the Pade (p, p) approximant of
// sqrt(1 + X) - 1 (p <= 0: the single term X/2 with b = 0).
void dampedPolynomials(int order, double damping, Poly& N, Poly& D)
{
    const cplx i(0.0, 1.0);
    std::vector<double> a, b;
    if (order <= 0) {
        a = {0.5};
        b = {0.0};
    } else {
        const double M = 2.0 * order + 1.0;
        for (int j = 1; j <= order; ++j) {
            const double t = j * kPi / M;
            a.push_back(2.0 / M * std::sin(t) * std::sin(t));
            b.push_back(std::cos(t) * std::cos(t));
        }
    }
    const std::size_t p = a.size();
    D = {1.0};
    for (std::size_t j = 0; j < p; ++j) D = multiply(D, {1.0, b[j] + i * damping});
    N.assign(p + 1, 0.0);
    for (std::size_t j = 0; j < p; ++j) {
        Poly term = {0.0, a[j]};
        for (std::size_t k = 0; k < p; ++k)
            if (k != j) term = multiply(term, {1.0, b[k] + i * damping});
        for (std::size_t m = 0; m < term.size(); ++m) N[m] += term[m];
    }
}

}  // namespace

RationalFactors vectorStepFactors(int padeOrder, double alpha, double kbarDz, double damping)
{
    Poly N, D;
    dampedPolynomials(padeOrder, damping, N, D);
    const cplx i(0.0, 1.0);
    Poly num(D.size()), den(D.size());
    for (std::size_t k = 0; k < D.size(); ++k) {
        const cplx n = k < N.size() ? N[k] : cplx(0.0);
        num[k] = D[k] - i * (1.0 - alpha) * kbarDz * n;
        den[k] = D[k] + i * alpha * kbarDz * n;
    }
    // Both are 1 at X = 0 (N(0) = 0, D(0) = 1): each is the product of its factors (1 - X/root).
    return {PolynomialRoots(num), PolynomialRoots(den)};
}

}  // namespace zoriv::bpm3d
