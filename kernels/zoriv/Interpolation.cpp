// Interpolation of complex index profiles: piecewise-linear in 1D, bilinear
// between cell centres in 2D; both constant beyond the outermost samples.
#include <algorithm>
#include <numeric>
#include <vector>

#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/zoriv.h"

namespace zoriv {
namespace {

// Position of t among increasing samples x[0..n): the cell k with x[k] <= t < x[k+1]
// and the weight of x[k+1]; clamped to the ends.
struct Bracket {
    int k = 0;
    double weight = 0.0;
};

// Relies on x being sorted. Callers read samples k and k + 1, so k stays at or below n - 2 once
// there are two samples.
Bracket Locate(const std::vector<double>& x, double t)
{
    const int n = static_cast<int>(x.size());
    // The size test comes first, so front() is not reached on an empty vector; the negated
    // comparison also sends a NaN t to the first sample.
    if (n < 2 || !(t > x.front())) return {0, 0.0};
    // The upper end is the last cell with full weight rather than k = n - 1, which would make k +
    // 1 run past the samples.
    if (!(t < x.back())) return {n - 2, 1.0};
    // For x = {0, 1, 3} and t = 2, upper_bound lands on index 2, so k = 1 and the weight is (2 -
    // 1) / 2 = 0.5.
    const int k = static_cast<int>(std::upper_bound(x.begin(), x.end(), t) - x.begin()) - 1;
    const double span = x[k + 1] - x[k];
    return {k, span > 0.0 ? (t - x[k]) / span : 0.0};
}

cplx Lerp(cplx a, cplx b, double w) { return a + (b - a) * w; }

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void INTERPOLAT1D1INDEX(const int* sourceCount, const double* sourcePositions, const double* sourceValues,
                                   const int* targetCount, const double* targetPositions, double* targetValues)
{
    if (!sourceCount || !targetCount || !targetValues) return;
    const int nt = *targetCount;
    if (nt <= 0) return;
    cplx* out = asComplex(targetValues);
    // Zeroed before the source is checked, so unusable source arguments leave zeros rather than
    // stale values.
    std::fill(out, out + nt, cplx(0.0));
    const int ns = *sourceCount;
    if (ns <= 0 || !sourcePositions || !sourceValues || !targetPositions) return;
    // Samples in increasing position (a profile given from the top is reversed).
    std::vector<int> order(ns);
    std::iota(order.begin(), order.end(), 0);
    // Stability matters for a step given as two samples at one position: the earlier is the limit
    // from below, the later starts the next cell.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sourcePositions[a] < sourcePositions[b]; });
    std::vector<double> x(ns);
    std::vector<cplx> v(ns);
    const cplx* values = asComplex(sourceValues);
    for (int i = 0; i < ns; ++i) {
        x[i] = sourcePositions[order[i]];
        v[i] = values[order[i]];
    }
    for (int t = 0; t < nt; ++t) {
        // One sample has no k + 1 to read, so its value is copied to every target.
        if (ns == 1) {
            out[t] = v[0];
            continue;
        }
        const Bracket b = Locate(x, targetPositions[t]);
        const cplx value = Lerp(v[b.k], v[b.k + 1], b.weight);
        out[t] = finite(value) ? value : cplx(0.0);
    }
}

extern "C" void LINEAR2D1(const int* nx, const int* ny, const double* xLines, const double* yLines,
                          const double* values, const double* x, const double* y, double* value)
{
    if (!value) return;
    cplx* out = asComplex(value);
    *out = 0.0;
    if (!nx || !ny || !xLines || !yLines || !values || !x || !y || *nx <= 0 || *ny <= 0) return;
    const int NX = *nx, NY = *ny;
    std::vector<double> cx(NX), cy(NY);
    for (int i = 0; i < NX; ++i) cx[i] = 0.5 * (xLines[i] + xLines[i + 1]);
    for (int j = 0; j < NY; ++j) cy[j] = 0.5 * (yLines[j] + yLines[j + 1]);
    const cplx* g = asComplex(values);
    // The y index runs fastest: with NY = 3, cell (2, 1) is element 7.
    auto at = [&](int i, int j) { return g[static_cast<std::size_t>(i) * NY + j]; };
    const Bracket bx = NX > 1 ? Locate(cx, *x) : Bracket{};
    const Bracket by = NY > 1 ? Locate(cy, *y) : Bracket{};
    // With a single cell both corners are index 0, so the value is constant along that axis.
    const int i1 = NX > 1 ? bx.k + 1 : 0;
    const int j1 = NY > 1 ? by.k + 1 : 0;
    // Interpolates along y at both x centres, then blends the two along x.
    const cplx low = Lerp(at(bx.k, by.k), at(bx.k, j1), by.weight);
    const cplx high = Lerp(at(i1, by.k), at(i1, j1), by.weight);
    const cplx result = Lerp(low, high, bx.weight);
    *out = finite(result) ? result : cplx(0.0);
}
