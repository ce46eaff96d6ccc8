#include "host/BendUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

using venq::bend::kAnglePi;
using venq::bend::kDegree;
using venq::bend::kHuge;
using venq::bend::kPathPi;

namespace {

// Arcs of a larger radius are straight to double precision (their squares
// would overflow).
constexpr double kStraightRadius = 1e100;

// Slope and second derivative of one path at one position.
struct PathDerivatives {
    double slope = 0.0;
    double second = 0.0;
};

// Double-arc and elliptic paths are built from two mirror-image arcs that meet
// at L/2: the second half takes the slope of the first half at L - x and the
// opposite curvature. Returns the position within the first arc and the
// curvature sign.
double MirrorIntoFirstArc(double L, double x, double& curvatureSign)
{
    curvatureSign = 1.0;
    if (x > L / 2.0) {
        curvatureSign = -1.0;
        return L - x;
    }
    return x;
}

// Slope x/s/scale and second derivative numerator/s^3 of a circular or
// elliptic arc with s = sqrt(reach^2 - x^2); beyond the reach of the arc the
// slope stands for infinite (1e10) and the curvature for 0.
PathDerivatives ArcDerivatives(double x, double reach, double scale, double curvatureNumerator)
{
    PathDerivatives d;
    const double s2 = reach * reach - x * x;
    if (!(s2 > 0.0)) {
        d.slope = kHuge;
        d.second = curvatureNumerator / (kHuge * kHuge * kHuge);
        return d;
    }
    const double s = std::sqrt(s2);
    d.slope = x / s / scale;
    d.second = curvatureNumerator / (s * s * s);
    return d;
}

PathDerivatives PathAt(int type, double h, double L, double b, double x)
{
    PathDerivatives d;
    if (L == 0.0) return d;  // a path of no length is straight
    switch (type) {
    case 1:
        d.slope = (kPathPi * h / 2.0) * std::sin(kPathPi * x / L) / L;
        d.second = (kPathPi * kPathPi * h / (2.0 * L * L)) * std::cos(kPathPi * x / L);
        return d;
    case 2:
        d.slope = (1.0 - std::cos(2.0 * kPathPi * x / L)) * h / L;
        d.second = 2.0 * kPathPi * h * std::sin(2.0 * kPathPi * x / L) / (L * L);
        return d;
    case 3: {
        if (h == 0.0) return d;
        const double R = std::fabs((h * h / (L * L) + 1.0) * L * L / (4.0 * h));
        if (!(R < kStraightRadius)) return d;  // a vanishing offset: practically straight
        double sign = 1.0;
        const double xs = MirrorIntoFirstArc(L, x, sign);
        d = ArcDerivatives(xs, R, 1.0, R * R);
        d.second *= sign;
        break;
    }
    case 4: {
        if (h == 0.0 || b == 0.0) return d;
        const double A = std::fabs((b * b * h * h + L * L) / (4.0 * b * b * h));
        const double bAbs = std::fabs(b);
        if (!(bAbs * A < kStraightRadius) || !(A < kStraightRadius)) return d;
        double sign = 1.0;
        const double xs = MirrorIntoFirstArc(L, x, sign);
        d = ArcDerivatives(xs, bAbs * A, bAbs, bAbs * A * A);
        d.second *= sign;
        break;
    }
    default: return d;
    }
    // The arcs are written for an upward bend; a downward one mirrors them.
    if (h < 0.0) {
        d.slope = -d.slope;
        d.second = -d.second;
    }
    return d;
}

}  // namespace

double SBendSlope(int type, double h, double L, double b, double x) { return PathAt(type, h, L, b, x).slope; }

double SBendSecondDerivative(int type, double h, double L, double b, double x)
{
    return PathAt(type, h, L, b, x).second;
}

double SBendCurvatureRadius(int type, double h, double L, double b, double x)
{
    const PathDerivatives d = PathAt(type, h, L, b, x);
    if (!(std::fabs(d.second) >= 0.0001)) return kHuge;
    const double t = std::sqrt(1.0 + d.slope * d.slope);
    return t * t * t / std::fabs(d.second);
}

double SBendArcLength(int type, double h, double L, double b, double x0, double dx, double x)
{
    const double y1 = SBendSlope(type, h, L, b, x - dx / 2.0 - x0);
    const double y2 = SBendSlope(type, h, L, b, x + dx / 2.0 - x0);
    return dx * (std::sqrt(1.0 + y1 * y1) + std::sqrt(1.0 + y2 * y2)) / 2.0;
}

double EllipseArcLength(double theta, double a, double b, double dtheta)
{
    if (a == 0.0) return 0.0;
    const double q = b / a;
    const double c = std::pow(std::cos(kDegree * theta), 2);
    const double s = std::pow(std::sin(kDegree * theta), 2);
    const double m = q * q + (1.0 - q * q) * c;
    if (!(m > 0.0)) return 0.0;
    return kDegree * dtheta * q * a * std::sqrt(c + q * q * q * q * s) / (m * std::sqrt(m));
}

double EllipseCurvatureRadius(double theta, double a, double b)
{
    if (a == 0.0 || b == 0.0) return kHuge;
    const double q = b / a;
    const double d = (1.0 - q * q) * std::pow(std::cos(kDegree * theta), 2);
    const double g = q * q + d / (q * q + d);
    return a * g * std::sqrt(g) / q;
}

namespace {

constexpr double kStraightRadiusInWavelengths = 100000.0;
constexpr double kInPCoreIndexLimit = 1.46;

// Fundamental-mode index of the straight symmetric slab; the cladding index
// when the slab solver finds no guided mode.
double StraightSlabIndex(int id, double lambda, double ncore, double nclad, double w)
{
    int polarisation = id;
    double core = ncore;
    double cladLow = nclad;
    double cladHigh = nclad;
    double width = w;  // the slab solver takes the width in micrometres
    double wavelength = lambda;
    int wanted = 1;
    int found = 1;
    double neff = 0.0;
    double tol1 = 1e-10;
    double tol2 = 1e-8;
    double tol3 = 0.001;
    int status = 0;
    RAMODE1D30(&polarisation, &core, &cladLow, &cladHigh, &width, &wavelength, &wanted, &found, &neff, &tol1, &tol2,
               &tol3, &status);
    if (status != 0 || found < 1 || !std::isfinite(neff)) return nclad;
    return neff;
}

double PickPolarisation(int id, const float output[2])
{
    return id == 4 ? static_cast<double>(output[1]) : static_cast<double>(output[0]);
}

}  // namespace

double BendIndexReal(int id, double lambda, double ncore, double nclad, double w, double R)
{
    if (!(lambda > 0.0)) return nclad;
    const double rho = R / lambda;
    if (rho > kStraightRadiusInWavelengths) return StraightSlabIndex(id, lambda, ncore, nclad, w);
    const bool inP = ncore >= kInPCoreIndexLimit;
    const double limited = inP ? std::clamp(rho, 2.0, 1000.0) : std::clamp(rho, 1000.0, 50000.0);
    float input[4] = {static_cast<float>(ncore), static_cast<float>(ncore - nclad), static_cast<float>(w / lambda),
                      static_cast<float>(limited)};
    float output[2] = {0.0f, 0.0f};
    if (inP)
        Tarvik_bend_InP_real(input, output);
    else
        Tarvik_bend_silica_real(input, output);
    return PickPolarisation(id, output);
}

double BendIndexImag(int id, double lambda, double ncore, double nclad, double w, double R)
{
    if (!(lambda > 0.0)) return 0.0;
    const double rho = R / lambda;
    if (rho > kStraightRadiusInWavelengths) return 0.0;
    const bool inP = ncore >= kInPCoreIndexLimit;
    if (rho > (inP ? 1000.0 : 50000.0)) return 0.0;
    float input[4] = {static_cast<float>(ncore), static_cast<float>(ncore - nclad), static_cast<float>(w / lambda),
                      static_cast<float>(rho)};
    float output[2] = {0.0f, 0.0f};
    if (inP)
        Tarvik_bend_InP_imag(input, output);
    else
        Tarvik_bend_silica_imag(input, output);
    return PickPolarisation(id, output);
}

void CMatrixMultiply(int n, std::complex<double>* A, const std::complex<double>* B)
{
    if (n <= 0) return;
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<std::complex<double>> product(size * size);
    for (std::size_t j = 0; j < size; ++j)
        for (std::size_t i = 0; i < size; ++i) {
            std::complex<double> sum = 0.0;
            for (std::size_t k = 0; k < size; ++k) sum += B[j * size + k] * A[k * size + i];
            product[j * size + i] = sum;
        }
    std::copy(product.begin(), product.end(), A);
}

double ComplexPhase(std::complex<double> z)
{
    const double r = std::abs(z);
    const double phi = r > 1e-20 ? std::asin(std::clamp(z.imag() / r, -1.0, 1.0)) : 0.0;
    if (z.real() >= 0.0) return phi;
    return z.imag() > 0.0 ? kAnglePi - phi : -kAnglePi - phi;
}

namespace {

// Argument in (-pi, pi] with the exact quarter turns on the imaginary axis.
double QuadrantPhase(double re, double im)
{
    if (std::fabs(re) < 1e-20) {
        if (im > 0.0) return kAnglePi / 2.0;
        if (im < 0.0) return -kAnglePi / 2.0;
        return 0.0;
    }
    double phase = std::atan2(im, re);
    if (phase <= -M_PI) phase += 2.0 * M_PI;  // -0 imaginary part on the negative axis
    return phase;
}

}  // namespace

void ComplexToPolar(double& amplitude, double& phase, std::complex<double> z)
{
    amplitude = std::abs(z);
    phase = QuadrantPhase(z.real(), z.imag());
}

void PhasorMinusRealPolar(double& amplitude, double& phase, double c, double b, double theta)
{
    amplitude = 0.0;
    phase = 0.0;
    if (!std::isfinite(c) || !std::isfinite(b) || !std::isfinite(theta)) return;
    const double im = c * std::sin(theta);
    const double re = c * std::cos(theta) - b;
    if (im == 0.0 && std::fabs(re) < 1e-20) return;

    double phi = QuadrantPhase(re, im);
    double a = c / std::sin(phi);
    if (im == 0.0 || !std::isfinite(a)) {
        // The point lies on the real axis: c = 0 or sin(theta) = 0. With c = 0 the
        // sinusoid passes zero at the first sample (phase 0 or pi) and the second
        // sample fixes its amplitude; with sin(theta) = 0 the two samples carry the
        // same information and the smallest amplitude that fits is |c|.
        const double sinTheta = std::sin(theta);
        if (c == 0.0 && sinTheta != 0.0) {
            a = -b / sinTheta;
            phi = 0.0;
        } else {
            a = std::fabs(c);
            phi = c > 0.0 ? kAnglePi / 2.0 : (c < 0.0 ? -kAnglePi / 2.0 : 0.0);
        }
        if (!std::isfinite(a)) return;
    }
    if (a < 0.0) {
        a = -a;
        phi += kAnglePi;
    }
    if (phi > kAnglePi)
        phi -= 2.0 * kAnglePi;
    else if (phi < -kAnglePi)
        phi += 2.0 * kAnglePi;
    amplitude = a;
    phase = phi;
}

void ExtractFieldColumn(int mode, int rowLength, int column, int n, std::complex<double>* out1,
                        std::complex<double>* out2, const std::complex<double>* sourceA,
                        const std::complex<double>* sourceB)
{
    const std::complex<double>* first = mode < 3 ? sourceA : sourceB;
    const std::complex<double>* second = mode < 3 ? sourceB : sourceA;
    for (int i = 0; i < n; ++i) {
        const std::size_t at =
            static_cast<std::size_t>(i) * static_cast<std::size_t>(rowLength) + static_cast<std::size_t>(column - 1);
        out1[i] = first[at];
        out2[i] = second[at];
    }
}

void SelectComponentOrder(int a, int b, int swap, int& first, int& second, int& third, int& fourth)
{
    first = -1;
    second = -1;
    if (a == 1) {
        first = swap ? 1 : 0;
        second = swap ? 0 : 1;
        if (b == 1) std::swap(first, second);
    }
    third = second;
    fourth = first;
}

void FlattenReciprocal3D(int nx, int ny, int nz, double*** nested, double* out)
{
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                out[i + static_cast<std::size_t>(nx) * j + static_cast<std::size_t>(nx) * ny * k] =
                    1.0 / nested[i][j][k];
}
