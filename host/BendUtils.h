#pragma once
// Bend path geometry, bend-mode index and small numeric helpers shared by the
// engines. TCEngine offers them as its own operations; none of them touches
// engine state, so they live here as free functions working on their
// arguments only.
//
// Units: lengths in micrometres (any one unit used consistently); angles in
// degrees where the name says Ellipse, radians elsewhere. Complex values are
// std::complex<double>, laid out as two doubles, real part first.
//
// Path types (first argument of the S-bend operations), for a bend of length L
// along x and lateral offset h:
//   1 cosine bend, 2 sine bend, 3 two circular arcs, 4 elliptic arcs with
//   shape parameter b; any other value is a straight path (slope 0).
// Argument order of the path operations: (type, h, L, b, x ...).

#include <complex>

namespace venq::bend {
// The constants of the path operations, kept as the design files expect them.
inline constexpr double kPathPi = 3.14159265;
inline constexpr double kDegree = 0.017453292;
inline constexpr double kAnglePi = 3.141592654;
// The value that stands for an infinite radius or slope.
inline constexpr double kHuge = 1e10;
}  // namespace venq::bend

// y'(x) of the path.
double SBendSlope(int type, double h, double L, double b, double x);
// y''(x) of the path (negative where the path curves the other way).
double SBendSecondDerivative(int type, double h, double L, double b, double x);
// Local radius of curvature; 1e10 where the path is straight.
double SBendCurvatureRadius(int type, double h, double L, double b, double x);
// Path length over a step dx centred at x - x0 (trapezoid of sqrt(1 + y'^2)).
double SBendArcLength(int type, double h, double L, double b, double x0, double dx, double x);
// Length of an elliptic arc of angular step dtheta at polar angle theta
// (degrees), semi-axes a and b.
double EllipseArcLength(double theta, double a, double b, double dtheta);
// Local radius of curvature of the ellipse at polar angle theta (degrees).
double EllipseCurvatureRadius(double theta, double a, double b);

// Effective index of the fundamental mode of a bent slab guide (core index
// ncore, width w, cladding nclad on both sides, radius R at wavelength
// lambda) for polarisation id 2 (TE-like) or 4 (TM-like). Very large radii
// (R/lambda > 100000) give the straight slab index.
double BendIndexReal(int id, double lambda, double ncore, double nclad, double w, double R);
// Its imaginary part: the bend loss, positive for a decaying mode; 0 for
// R/lambda > 100000 and beyond the range of the bend model.
double BendIndexImag(int id, double lambda, double ncore, double nclad, double w, double R);

// A := B x A for n x n complex matrices stored row-major.
void CMatrixMultiply(int n, std::complex<double>* A, const std::complex<double>* B);
// Angle of z in radians, from asin(im/|z|) folded into the left half-plane.
double ComplexPhase(std::complex<double> z);
// Modulus and argument of z; the argument lies in (-pi, pi].
void ComplexToPolar(double& amplitude, double& phase, std::complex<double> z);
// Amplitude a >= 0 and phase phi of the sinusoid with c = a sin(phi) and, a
// phase step theta (radians) later, b = a sin(phi - theta). Always finite.
void PhasorMinusRealPolar(double& amplitude, double& phase, double c, double b, double theta);
// Copies column `column` (counted from 1) of two row-major complex arrays with
// rows of rowLength values into out1 and out2 (n values each); mode >= 3
// exchanges the sources.
void ExtractFieldColumn(int mode, int rowLength, int column, int n, std::complex<double>* out1,
                        std::complex<double>* out2, const std::complex<double>* sourceA,
                        const std::complex<double>* sourceB);
// Order of two field components: (first, second) = (-1, -1) unless a = 1.
void SelectComponentOrder(int a, int b, int swap, int& first, int& second, int& third, int& fourth);
// out[i + nx*j + nx*ny*k] := 1 / nested[i][j][k].
void FlattenReciprocal3D(int nx, int ny, int nz, double*** nested, double* out);
