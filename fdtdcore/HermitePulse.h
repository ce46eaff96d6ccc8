#pragma once
// A Gaussian pulse whose shape across a source follows, wavelength by
// wavelength, a profile that changes with the wavelength (a port mode).
//
// With q = k0 - k0C the wave number from the carrier's and u = q * width, the
// pulse Im(e^{i k0C t} P(t)) with P(t) = e^{-x^2} sum_m c_m H_m(x), x = (t - t0)
// / width, H_m the Hermite polynomials, has at q the Fourier transform of the
// plain Gaussian e^{-x^2} times sum_m c_m (-i u)^m: multiplying a transform by u is
// -i width d/dt on the envelope, and d^m/dx^m e^{-x^2} = (-1)^m H_m e^{-x^2}.
// Choosing c_m = i^m a_m, with sum_m a_m u^m the polynomial through the
// profile's values at a few node wavelengths, makes the pulse carry the
// profile of each node wavelength exactly and a smooth blend between them,
// while each point's signal stays a closed form in time.
#include <complex>
#include <vector>

namespace hermitepulse {

// Most nodes (and so terms) a pulse takes.
inline constexpr int kMaxOrder = 8;

// The inverse of the Vandermonde matrix V[j][m] = u_j^m (row-major), by
// Gauss-Jordan elimination with row pivoting; empty when two nodes
// coincide.
std::vector<double> InverseVandermonde(const std::vector<double>& u);

// The coefficients c_m = i^m a_m of every point (point k's at k * K + m, K the
// node count) of the pulse whose profile at node u_j is values[j][k]; empty
// when the nodes do not determine it (two equal, more than kMaxOrder, rows of
// unequal length).
std::vector<std::complex<double>> Coefficients(const std::vector<double>& u,
                                               const std::vector<std::vector<std::complex<double>>>& values);

// H_0(x) .. H_{order-1}(x) into H (order at most kMaxOrder).
void Hermite(double x, int order, double* H);

}  // namespace hermitepulse
