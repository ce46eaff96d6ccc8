#pragma once
// What every S-parameter file of a passive, reciprocal device must satisfy,
// read with the circuit engine's own reader (the header's port and mode
// counts, the wavelength samples, complete rows):
//  - no power gained: for a unit wave into any mode the power leaving all
//    modes, sum_i |S_ij|^2, is at most 1; the rows obey the same bound
//    (S^H S <= 1 and S S^H <= 1 have the same eigenvalues), so the check does
//    not depend on which index of the file is the output;
//  - reciprocity: S_ij = S_ji.
// The figures of a file are the worst sample's, for the test's message.
#include <algorithm>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engines/circuit/CDeviceSParameters.h"

namespace sbounds {

using Complex = std::complex<double>;

// Slack of the bounds: 1e-3 of the launched power and of |S|.
inline constexpr double kPowerSlack = 1e-3;
inline constexpr double kReciprocitySlack = 1e-3;

// The matrix of one wavelength sample, row-major.
struct Sample {
    double wavelength = 0;
    int n = 0;
    std::vector<Complex> S;
    Complex At(int i, int j) const { return S[static_cast<std::size_t>(i) * n + j]; }
};

// Every wavelength sample of a device or circuit S-parameter file; empty with
// the reader's text in `error` when the file cannot be used.
inline std::vector<Sample> ReadSamples(const std::string& path, std::string& error)
{
    std::vector<Sample> samples;
    TCDeviceSParameters file;
    if (!file.Read(path, -1)) {
        error = file.Error();
        return samples;
    }
    const int n = file.ModeTotal();
    for (int k = 0; k < file.Points(); ++k) {
        Sample sample;
        sample.n = n;
        sample.wavelength =
            file.Points() > 1 ? file.From() + k * (file.To() - file.From()) / (file.Points() - 1) : file.From();
        sample.S.resize(static_cast<std::size_t>(n) * n);
        if (!file.Interpolate(sample.wavelength, sample.S.data())) {
            error = file.Error();
            return {};
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Worst figures over the samples of a file.
struct Figures {
    int samples = 0;
    double power = 0;                                             // largest sum of |S|^2 over a column or a row
    double leastPower = std::numeric_limits<double>::infinity();  // smallest column sum (a run that sent nothing)
    double asymmetry = 0;                                         // largest |S_ij - S_ji|
    double worstWavelength = 0;                                   // where power or asymmetry is worst
};

inline Figures Measure(const std::vector<Sample>& samples)
{
    Figures f;
    double worstExcess = -std::numeric_limits<double>::infinity();
    for (const Sample& s : samples) {
        ++f.samples;
        double power = 0, asymmetry = 0;
        for (int a = 0; a < s.n; ++a) {
            double column = 0, row = 0;
            for (int b = 0; b < s.n; ++b) {
                column += std::norm(s.At(b, a));
                row += std::norm(s.At(a, b));
                asymmetry = std::max(asymmetry, std::abs(s.At(a, b) - s.At(b, a)));
            }
            power = std::max({power, column, row});
            f.leastPower = std::min(f.leastPower, column);
        }
        f.power = std::max(f.power, power);
        f.asymmetry = std::max(f.asymmetry, asymmetry);
        const double excess = std::max((power - 1) / kPowerSlack, asymmetry / kReciprocitySlack);
        if (excess > worstExcess) worstExcess = excess, f.worstWavelength = s.wavelength;
    }
    return f;
}

inline std::string Describe(const Figures& f)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d samples: max power %.5f, min power %.5f, max |Sij - Sji| %.2e (worst at %.4f um)", f.samples,
                  f.power, f.leastPower, f.asymmetry, f.worstWavelength);
    return text;
}

}  // namespace sbounds
