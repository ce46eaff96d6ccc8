#pragma once
// The S-parameter result file of one device as the circuit engine reads it:
// the header (port count, mode counts per port, the wavelength line) and
// every wavelength row, parsed once per run and then interpolated onto any
// wavelength of the circuit's grid.
//
// Reading is strict: a file that is missing, has a damaged header, lists
// another number of ports than the device has, carries more than the
// wavelength as parameter (a scan result), or has a short, long or missing
// row is refused with a text that names the file and the fault, so the
// engine never reads a matrix that is not there.

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

class TCDeviceSParameters {
public:
    using Complex = std::complex<double>;

    // Reads and checks the whole file. expectedPorts < 0 skips the port-count
    // check. False with Error() set when the file cannot be used.
    bool Read(const std::string& path, int expectedPorts);

    // The interpolated T x T matrix (row-major) at the wavelength. The lower
    // of the two rows used is sample k = trunc(t + 0.1), t the wavelength's
    // position in steps from the first sample, kept within 0 .. n-2, so a
    // wavelength outside the samples is extrapolated from the first or last
    // two rows; a wavelength on a sample gives that row exactly. A file of
    // one sample answers only its own wavelength: false with Error() set
    // for any other.
    bool Interpolate(double wavelength, Complex* out);

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    int PortCount() const { return static_cast<int>(modes_.size()); }
    const std::vector<int>& ModeCounts() const { return modes_; }
    int ModeTotal() const { return total_; }
    double From() const { return from_; }
    double To() const { return to_; }
    int Points() const { return points_; }

private:
    bool Fail(const std::string& text);
    bool ReadHeader(std::istream& in, int expectedPorts);
    bool ReadRows(std::istream& in);

    std::string path_;
    std::string error_;
    std::vector<int> modes_;
    int total_ = 0;
    double from_ = 0;
    double to_ = 0;
    int points_ = 0;
    std::vector<Complex> rows_;  // points_ rows of total_ x total_ values
};

// Texts of the faults of a device file; each is followed by a line feed and
// the file's path.
inline constexpr const char* kFileNotExist = "File not exist";
inline constexpr const char* kPortCountDiffers =
    "Data file corrupted = No of port inside the file not the same as defined";
inline constexpr const char* kNotSimulationResult = "Device Output file is not from simulation results";
