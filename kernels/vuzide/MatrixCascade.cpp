// Cascades of scattering matrices: two star couplers joined through the guides
// of an array (Redheffer star product), and the 2 x 2 scattering <-> transfer
// conversion of a chain of sections (docs/kernels.md 7.5, 7.6).

#include <Eigen/Dense>

#include <algorithm>
#include <complex>

#include "kernels/vuzide/vuzide.h"

namespace {

using Complex = std::complex<double>;
using Matrix = Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Block of a row-major n x n complex matrix: rows, columns picked by index lists.
Matrix Block(const Complex* s, int n, const std::vector<int>& rows, const std::vector<int>& cols)
{
    Matrix out(rows.size(), cols.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < cols.size(); ++c) out(r, c) = s[static_cast<std::size_t>(rows[r]) * n + cols[c]];
    return out;
}

std::vector<int> Range(int from, int count)
{
    std::vector<int> v(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) v[i] = from + i;
    return v;
}

bool AllFinite(const Matrix& m) { return m.allFinite(); }

}  // namespace

extern "C" {

// The input star lists the array guides from P down to 1 (entry nIn + x is guide
// P - x), the output star from 1 up to P (entry t is guide t + 1): input-star entry
// nIn + x meets output-star entry P - 1 - x. Waves bouncing between the two stars'
// array sides are summed to all orders.
void MATRIX_MATRIX_WR(const int* nIn, const int* arrayPorts, const int* nOut, const double* s1, const double* s2,
                      double* s)
{
    const int a = *nIn, p = *arrayPorts, b = *nOut;
    const int n1 = a + p, n2 = p + b, n = a + b;
    if (n <= 0) return;
    std::fill(s, s + 2 * static_cast<std::size_t>(n) * n, 0.0);
    if (a < 0 || p < 0 || b < 0) return;
    const auto* m1 = reinterpret_cast<const Complex*>(s1);
    const auto* m2 = reinterpret_cast<const Complex*>(s2);
    const std::vector<int> inA = Range(0, a), inX = Range(a, p), outB = Range(p, b);
    std::vector<int> outX(static_cast<std::size_t>(p));
    for (int x = 0; x < p; ++x) outX[x] = p - 1 - x;  // the output-star entry of the same guide

    const Matrix aa = Block(m1, n1, inA, inA), ax = Block(m1, n1, inA, inX), xa = Block(m1, n1, inX, inA),
                 xx1 = Block(m1, n1, inX, inX);
    const Matrix xx2 = Block(m2, n2, outX, outX), xb = Block(m2, n2, outX, outB), bx = Block(m2, n2, outB, outX),
                 bb = Block(m2, n2, outB, outB);
    const Matrix identity = Matrix::Identity(p, p);
    const Matrix toSecond = (identity - xx1 * xx2).partialPivLu().solve(xa);  // waves entering star 2, per input
    const Matrix toFirst = (identity - xx2 * xx1).partialPivLu().solve(xb);   // waves entering star 1, per output
    const Matrix sAA = aa + ax * xx2 * toSecond;
    const Matrix sBA = bx * toSecond;
    const Matrix sAB = ax * toFirst;
    const Matrix sBB = bb + bx * xx1 * toFirst;
    if (!AllFinite(sAA) || !AllFinite(sBA) || !AllFinite(sAB) || !AllFinite(sBB)) return;

    auto* out = reinterpret_cast<Complex*>(s);
    auto put = [&](const Matrix& m, int row0, int col0) {
        for (int r = 0; r < m.rows(); ++r)
            for (int c = 0; c < m.cols(); ++c) out[static_cast<std::size_t>(row0 + r) * n + col0 + c] = m(r, c);
    };
    put(sAA, 0, 0);
    put(sAB, 0, a);
    put(sBA, a, 0);
    put(sBB, a, a);
}

// S = (S11, S12, S21, S22): port 1 on the left, port 2 on the right, b1 = S11 a1 +
// S12 b2 and a2 = S21 a1 + S22 b2 (a forward, b backward amplitudes). T carries the
// state (b, a) from the left end to the right end of the section, so a chain is the
// product of its sections' T, the first section rightmost, and a straight guide of
// transmission e is T = diag(1/e, e).
void S2T_CMATRIX2B(const double* s, double* t)
{
    const auto* m = reinterpret_cast<const Complex*>(s);
    auto* out = reinterpret_cast<Complex*>(t);
    const Complex s11 = m[0], s12 = m[1], s21 = m[2], s22 = m[3];
    std::fill(t, t + 8, 0.0);
    if (std::abs(s12) == 0.0 || !std::isfinite(std::abs(s12))) return;
    const Complex values[4] = {1.0 / s12, -s11 / s12, s22 / s12, (s12 * s21 - s11 * s22) / s12};
    for (const Complex& v : values)
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return;
    std::copy(values, values + 4, out);
}

void T2S_CMATRIX2B(const double* t, double* s)
{
    const auto* m = reinterpret_cast<const Complex*>(t);
    auto* out = reinterpret_cast<Complex*>(s);
    const Complex t00 = m[0], t01 = m[1], t10 = m[2], t11 = m[3];
    std::fill(s, s + 8, 0.0);
    if (std::abs(t00) == 0.0 || !std::isfinite(std::abs(t00))) return;
    const Complex values[4] = {-t01 / t00, 1.0 / t00, (t00 * t11 - t01 * t10) / t00, t10 / t00};
    for (const Complex& v : values)
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return;
    std::copy(values, values + 4, out);
}

}  // extern "C"
