// Junction of two guides by the overlap of their fundamental modes
// (docs/kernels.md 7.6): the transverse E and H of the incident side's mode meet
// those of the far side's mode on one line of cells.
//
// With A = <E1, H2> and B = <E2, H1> (unconjugated overlaps, each side's mode
// normalised by its own <E, H>), matching E and H in the Galerkin sense gives
// r = (B - A) / (A + B) and t = 2AB / (A + B): the Fresnel values for equal mode
// shapes, a transmission reduced by the overlap otherwise, r' = -r and t' = t.

#include <algorithm>
#include <cmath>
#include <complex>

#include "kernels/vuzide/VuzideSupport.h"
#include "kernels/vuzide/vuzide.h"

namespace {

using vuzide::Complex;

// sum h_i e_i h'_i over the cells, column c of table e and column c' of table h.
Complex Overlap(int n, const double* widths, const Complex* e, int ce, const Complex* h, int ch)
{
    Complex sum = 0;
    for (int i = 0; i < n; ++i) sum += widths[i] * e[2 * i + ce] * h[2 * i + ch];
    return sum;
}

}  // namespace

extern "C" {

// real1, real2, int1, int2 are settings the callers pass (0, 0, 1, 1) and the
// overlap method does not need; neffPair is checked for finite values only.
void CJUNCTION(const double* lambda, const int* n, const double* cellWidths, const double* real1, const double* real2,
               const int* int1, const int* int2, const double* neffPair, const double* modeTable1,
               const double* modeTable2, double* s, int* status)
{
    (void)real1, (void)real2, (void)int1, (void)int2;
    std::fill(s, s + 8, 0.0);
    const int cells = *n;
    if (!vuzide::FinitePositive(*lambda) || cells < 1) {
        *status = vuzide::kBadGeometry;
        return;
    }
    for (int i = 0; i < cells; ++i)
        if (!vuzide::FinitePositive(cellWidths[i])) {
            *status = vuzide::kBadGeometry;
            return;
        }
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(neffPair[i])) {
            *status = vuzide::kBadIndex;
            return;
        }
    const auto* e = reinterpret_cast<const Complex*>(modeTable1);  // transverse E, n x 2
    const auto* h = reinterpret_cast<const Complex*>(modeTable2);  // transverse H, n x 2
    const Complex n1 = Overlap(cells, cellWidths, e, 0, h, 0);
    const Complex n2 = Overlap(cells, cellWidths, e, 1, h, 1);
    const Complex norm = std::sqrt(n1 * n2);
    if (std::abs(norm) == 0.0 || !std::isfinite(std::abs(norm))) {
        *status = vuzide::kCutOff;
        return;
    }
    // TM modes carry power with the opposite sign of <E, H>: the sign of the
    // self-overlap keeps A and B positive for both polarisations.
    const double sign = n1.real() < 0 ? -1.0 : 1.0;
    const Complex a = sign * Overlap(cells, cellWidths, e, 0, h, 1) / norm;
    const Complex b = sign * Overlap(cells, cellWidths, e, 1, h, 0) / norm;
    if (std::abs(a + b) == 0.0) {
        *status = vuzide::kCutOff;
        return;
    }
    const Complex r = (b - a) / (a + b);
    const Complex t = 2.0 * a * b / (a + b);
    auto* out = reinterpret_cast<Complex*>(s);
    out[0] = r;
    out[1] = t;
    out[2] = t;
    out[3] = -r;
    *status = vuzide::kOk;
}

}  // extern "C"
