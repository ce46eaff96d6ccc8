#pragma once
// The samples of a waveguide file's wavelength line that bracket a
// wavelength, and the weight of the lower one: the readers interpolate mode
// fields, effective indices and index files between them.

#include <cmath>

namespace wavelengthbracket {

// The file samples bracketing lambda: lower and upper sample and the weight
// of the lower one.
struct TSBracket {
    int Lower = 0;
    int Upper = 0;
    double WeightLower = 1.0;
};

inline TSBracket Bracket(int Ns, double lo, double hi, double lambda)
{
    TSBracket b;
    if (Ns <= 1 || lambda < lo) return b;
    if (lambda > hi) {
        b.Lower = b.Upper = Ns - 1;
        return b;
    }
    auto sample = [&](int k) { return lo + (hi - lo) * k / (Ns - 1); };
    for (int k = 0; k < Ns; ++k) {
        if (std::abs(sample(k) - lambda) < 0.0001) {
            b.Lower = b.Upper = k;
            return b;
        }
        if (k + 1 < Ns && sample(k) < lambda && lambda < sample(k + 1)) {
            b.Lower = k;
            b.Upper = k + 1;
            b.WeightLower = (sample(k + 1) - lambda) / (sample(k + 1) - sample(k));
            return b;
        }
    }
    return b;
}

inline double TargetWavelength(int Np, double from, double to, int i)
{
    return Np <= 1 ? from : from + (to - from) * i / (Np - 1);
}

}  // namespace wavelengthbracket
