#pragma once
// Size measures of waveguide modes on the cross-section grid, and the group
// delay and dispersion of a mode's effective index over wavelength.

#include <vector>

struct TSModalGrid {
    int NX = 0;  // cells along x (vertical)
    int NY = 0;  // cells along y (lateral)
    const double* LinesX = nullptr;
    const double* LinesY = nullptr;
    const double* StepX = nullptr;
    const double* StepY = nullptr;
};

struct TSModalProperties {
    std::vector<double> EffectiveArea;  // I2^2 / I4
    std::vector<double> GaussSpot;      // 2 sqrt(2 <r^2>) of the fitted Gaussian's weight
    std::vector<double> SecondMoment;   // 2 sqrt(2 Ir / I2)
    std::vector<double> GradientSpot;   // 2 sqrt(2 I2 / J)
};

// Properties of the modes in field (cell NY*ix + iy): per cell and mode one
// value or complex pair (D = 1 or 2), two components in a full-vector pass.
TSModalProperties CalculateModalProperties(int modes, bool fullVector, int D, const TSModalGrid& grid,
                                           const double* field);

// Tables of Nw rows of C values (row i, mode m at i*C + m). Group delay per
// unit length (n - lambda dn/dlambda) / 0.0003 and dispersion
// -lambda d2n/dlambda2 / (3e-7 * 1000), by centred differences; the end rows
// are extrapolated. Fewer than three wavelengths or a zero step give zeros.
std::vector<double> GroupIndexOverWavelength(int C, int Nw, double first, double step, const std::vector<double>& n);
std::vector<double> DispersionOverWavelength(int C, int Nw, double first, double step, const std::vector<double>& n);
