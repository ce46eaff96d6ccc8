#pragma once
// What a semi-vector 3D run's S-matrices make of reciprocity. A linear medium
// of symmetric permittivity gives S_ij = S_ji; the full-vector engines keep it
// within 1e-3. The semi-vector model carries one field component and leaves out
// how the others couple to it where the index steps across the guide (a facet,
// a change of width), so there its S21 and S12 part by up to some 0.25 dB. The
// watch keeps the largest |S_ij - S_ji| of the run's rows and tells it at the end.
//
//   TReciprocityWatch watch;
//   for each wavelength: watch.Note(S.data(), n, lambda);
//   watch.Warn("3D FDTD", device.Name);

#include <complex>
#include <string>

class TReciprocityWatch {
public:
    // The largest |S_ij - S_ji| a run may show without a warning.
    static constexpr double kMostApart = 1e-3;

    // One wavelength's S-matrix of n port modes, S[r * n + c] the response at r
    // to the launch at c.
    void Note(const std::complex<double>* S, int n, double lambda);

    // The warning for the largest pair seen; empty when it lies within kMostApart.
    std::string Warning(const std::string& run, const std::string& device) const;
    // Shows that warning and writes it to the log, if there is one.
    void Warn(const std::string& run, const std::string& device) const;

private:
    double worst_ = 0.0, lambda_ = 0.0;
    int row_ = 0, column_ = 0;
};
