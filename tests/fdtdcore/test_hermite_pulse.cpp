// The Hermite-Gaussian pulse of a source whose profile changes with the
// wavelength: its Fourier transform, taken by a plain DFT of the time signal, divided by
// that of the plain Gaussian pulse, must be the profile at every node wave
// number (exactly, up to the DFT's sampling), whatever the profile does there.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fdtdcore/HermitePulse.h"

namespace {

using Complex = std::complex<double>;

// The Fourier transform at k of Im(e^{i kc t} P(t)) (the e^{+i k t} term, by the kernel
// e^{-i k t}) for t over a range that holds the whole pulse.
template <class Signal>
Complex TransformAt(double k, const Signal& signal, double t0, double width)
{
    const double dt = width / 200, from = t0 - 12 * width, to = t0 + 12 * width;
    Complex sum;
    for (double t = from; t <= to; t += dt) sum += signal(t) * std::exp(Complex(0, -k * t)) * dt;
    return sum;
}

TEST(HermitePulse, TransformPassesThroughTheProfileAtEveryNode)
{
    const double kc = 2 * M_PI / 1.5, width = 8.0, t0 = 24.0;
    // Nodes over +-6 % of the wavelength, as a scan's ends and between; two
    // points of a profile that turns in phase and changes in size.
    const std::vector<double> lambdas = {1.41, 1.455, 1.5, 1.545, 1.59};
    std::vector<double> u;
    std::vector<std::vector<Complex>> values;
    for (double lambda : lambdas) {
        const double q = 2 * M_PI / lambda - kc;
        u.push_back(q * width);
        values.push_back({std::polar(1.0 + 0.3 * q, 0.8 * q), std::polar(0.5 - q * q, -2.0 * q)});
    }
    const std::vector<Complex> c = hermitepulse::Coefficients(u, values);
    ASSERT_EQ(c.size(), 2 * lambdas.size());
    const int K = static_cast<int>(lambdas.size());
    for (int point = 0; point < 2; ++point) {
        const auto pulse = [&](double t) {
            const double x = (t - t0) / width;
            double H[hermitepulse::kMaxOrder];
            hermitepulse::Hermite(x, K, H);
            Complex sum;
            for (int m = 0; m < K; ++m) sum += c[point * K + m] * H[m];
            return (std::exp(Complex(0, kc * t)) * sum).imag() * std::exp(-x * x);
        };
        const auto plain = [&](double t) {
            const double x = (t - t0) / width;
            return std::sin(kc * t) * std::exp(-x * x);
        };
        for (int j = 0; j < K; ++j) {
            const double k = kc + u[j] / width;
            const Complex ratio = TransformAt(k, pulse, t0, width) / TransformAt(k, plain, t0, width);
            EXPECT_NEAR(std::abs(ratio - values[j][point]), 0.0, 1e-9) << "node " << j << " point " << point;
        }
    }
}

TEST(HermitePulse, OneNodeIsThePlainPulseAndEqualNodesAreRefused)
{
    const std::vector<Complex> one = hermitepulse::Coefficients({0.0}, {{Complex(0.5, -0.25)}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], Complex(0.5, -0.25));
    EXPECT_TRUE(hermitepulse::Coefficients({0.3, 0.3}, {{Complex(1)}, {Complex(2)}}).empty());
    EXPECT_TRUE(hermitepulse::InverseVandermonde({-1.0, 1.0, -1.0}).empty());
}

}  // namespace
