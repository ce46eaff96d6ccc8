// A Gaussian pulse whose shape across a source follows a profile that changes
// with the wavelength (see HermitePulse.h).
#include "fdtdcore/HermitePulse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace hermitepulse {

// Each row operation is done on `a` and on `inverse` alike, so once `a` is the identity `inverse`
// holds V^-1. For u = {0, 2}, V = [[1, 0], [1, 2]] and the result is [[1, 0], [-0.5, 0.5]]: a_0 =
// v_0, a_1 = (v_1 - v_0) / 2.
std::vector<double> InverseVandermonde(const std::vector<double>& u)
{
    const int K = static_cast<int>(u.size());
    std::vector<double> a(static_cast<std::size_t>(K) * K), inverse(a.size(), 0.0);
    for (int j = 0; j < K; ++j) {
        double power = 1;
        for (int m = 0; m < K; ++m, power *= u[j]) a[static_cast<std::size_t>(j) * K + m] = power;
        inverse[static_cast<std::size_t>(j) * K + j] = 1;
    }
    const auto at = [K](std::vector<double>& v, int r, int c) -> double& {
        return v[static_cast<std::size_t>(r) * K + c];
    };
    for (int c = 0; c < K; ++c) {
        int pivot = c;
        // Only rows from c down may be the pivot; those above already hold finished columns.
        for (int r = c + 1; r < K; ++r)
            if (std::fabs(at(a, r, c)) > std::fabs(at(a, pivot, c))) pivot = r;
        // Two equal nodes give equal rows, which cancel to zero here. The bound is absolute, so
        // nodes that nearly coincide are refused too.
        if (std::fabs(at(a, pivot, c)) < 1e-12) return {};
        for (int m = 0; m < K; ++m) {
            std::swap(at(a, c, m), at(a, pivot, m));
            std::swap(at(inverse, c, m), at(inverse, pivot, m));
        }
        // Copied, since at() returns a reference and the loop turns this very element into 1; `f`
        // below is a copy for the same reason.
        const double d = at(a, c, c);
        for (int m = 0; m < K; ++m) {
            at(a, c, m) /= d;
            at(inverse, c, m) /= d;
        }
        for (int r = 0; r < K; ++r) {
            if (r == c) continue;
            const double f = at(a, r, c);
            for (int m = 0; m < K; ++m) {
                at(a, r, m) -= f * at(a, c, m);
                at(inverse, r, m) -= f * at(inverse, c, m);
            }
        }
    }
    return inverse;
}

std::vector<std::complex<double>> Coefficients(const std::vector<double>& u,
                                               const std::vector<std::vector<std::complex<double>>>& values)
{
    const int K = static_cast<int>(u.size());
    // Tested before values[0] is touched, so empty input returns here.
    if (K < 1 || K > kMaxOrder || static_cast<int>(values.size()) != K) return {};
    const std::size_t points = values[0].size();
    for (const auto& row : values)
        if (row.size() != points) return {};
    const std::vector<double> inverse = InverseVandermonde(u);
    if (inverse.empty()) return {};
    std::vector<std::complex<double>> c(points * K);
    for (std::size_t k = 0; k < points; ++k) {
        // Runs through i^m: 1, i, -1, -i, 1 ...
        std::complex<double> im(1, 0);
        for (int m = 0; m < K; ++m, im *= std::complex<double>(0, 1)) {
            std::complex<double> sum;
            for (int j = 0; j < K; ++j) sum += inverse[static_cast<std::size_t>(m) * K + j] * values[j][k];
            c[k * K + m] = im * sum;
        }
    }
    return c;
}

void Hermite(double x, int order, double* H)
{
    // H_0 = 1, H_1 = 2x, H_{m+1} = 2x H_m - 2m H_{m-1}.
    if (order > 0) H[0] = 1;
    // Orders 0 and 1 write no more than was asked. For x = 0.5 and order 4, H becomes 1, 1, -1,
    // -5.
    if (order > 1) H[1] = 2 * x;
    for (int m = 1; m + 1 < order; ++m) H[m + 1] = 2 * x * H[m] - 2 * m * H[m - 1];
}

}  // namespace hermitepulse
