// PMLBC1D2: complex coordinate-stretching profile of a line of cells.
//
// The profile holds the stretched cell steps h_j * s_j (the only description of the grid
// that the BPM step receives), with s_j = 1 - i*sigma_j,
// sigma_j = sigmaMax * (d_j / D)^2 in each PML, d_j the depth
// of cell j's centre below the PML's inner interface and D the PML thickness.
// sigmaMax meets a normal-incidence reflection target of 1e-6 for vacuum at 1.55 um:
// R = exp(-2 k_ref sigmaMax D / (m + 1)).
#include "kernels/zoriv/PmlProfile.h"
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/zoriv.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zoriv {

namespace {

constexpr double kGradingOrder = 2.0;
constexpr double kReflectionTarget = 1e-6;
constexpr double kReferenceWavelength = 1.55;

double peakStretch(double thickness)
{
    const double kRef = 2.0 * kPi / kReferenceWavelength;
    return (kGradingOrder + 1.0) * std::log(1.0 / kReflectionTarget) / (2.0 * kRef * thickness);
}

// Grades cells [first, first + count) of one PML; 'towardsStart' says whether depth
// grows towards cell 0 (the low PML) or towards cell n-1 (the high PML).
void gradeLayer(const double* widths, int first, int count, bool towardsStart, double* sigma)
{
    if (count <= 0) return;
    double thickness = 0.0;
    for (int j = first; j < first + count; ++j) thickness += std::fabs(widths[j]);
    if (!positiveFinite(thickness)) return;
    const double sigmaMax = peakStretch(thickness);
    double depth = 0.0;  // depth of the face on the interior side of the current cell
    for (int k = 0; k < count; ++k) {
        const int j = towardsStart ? first + count - 1 - k : first + k;
        const double w = std::fabs(widths[j]);
        const double centreDepth = depth + 0.5 * w;
        const double r = std::min(1.0, centreDepth / thickness);
        sigma[j] = std::max(sigma[j], sigmaMax * std::pow(r, kGradingOrder));
        depth += w;
    }
}

}  // namespace

void pmlStretchProfile(int n, int pmlLow, int pmlHigh, const double* widths, cplx* profile)
{
    if (n <= 0 || profile == nullptr) return;
    std::vector<double> sigma(static_cast<std::size_t>(n), 0.0);
    const int low = std::clamp(pmlLow, 0, n);
    const int high = std::clamp(pmlHigh, 0, n);
    bool widthsValid = widths != nullptr;
    for (int j = 0; widthsValid && j < n; ++j) widthsValid = isFiniteValue(widths[j]);
    if (widthsValid) {
        gradeLayer(widths, 0, low, true, sigma.data());
        gradeLayer(widths, n - high, high, false, sigma.data());
    }
    for (int j = 0; j < n; ++j) {
        const double h = widthsValid ? widths[j] : 1.0;
        profile[j] = h * cplx(1.0, -sigma[static_cast<std::size_t>(j)]);
    }
}

bool profileHoldsStretchFactors(int n, const cplx* profile)
{
    for (int j = 0; j < n; ++j)
        if (profile[j].real() != 1.0) return false;
    return true;
}

std::vector<cplx> stretchFactors(int n, const double* widths, const cplx* profile)
{
    std::vector<cplx> s(static_cast<std::size_t>(std::max(n, 0)), cplx(1.0));
    if (profile == nullptr) return s;
    const bool factors = profileHoldsStretchFactors(n, profile);
    for (int j = 0; j < n; ++j) {
        if (factors) {
            s[j] = profile[j];
        } else if (widths != nullptr && widths[j] != 0.0) {
            s[j] = profile[j] / widths[j];
        }
    }
    return s;
}

}  // namespace zoriv

extern "C" void PMLBC1D2(const int* n, const int* pmlLow, const int* pmlHigh, const double* widths, double* profile)
{
    if (n == nullptr || profile == nullptr) return;
    zoriv::pmlStretchProfile(*n, pmlLow ? *pmlLow : 0, pmlHigh ? *pmlHigh : 0, widths, zoriv::asComplex(profile));
}
