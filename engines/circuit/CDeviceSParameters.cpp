#include "engines/circuit/CDeviceSParameters.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/Text.h"

namespace {

// Largest total mode count whose square still indexes a row safely.
constexpr int kMaxModeTotal = 46340;

// A wavelength this close to a sample (in steps) is taken as the sample.
constexpr double kOnSample = 1e-9;

using plat::IsBlank;

// Reads the numbers of a line one after the other.
class NumberCursor {
public:
    explicit NumberCursor(const std::string& line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool Next(double& value)
    {
        SkipBlanks();
        if (at_ == end_) return false;
        const std::from_chars_result result = std::from_chars(at_, end_, value);
        if (result.ec != std::errc()) return false;
        at_ = result.ptr;
        return at_ == end_ || IsBlank(*at_);
    }
    bool Next(int& value)
    {
        SkipBlanks();
        if (at_ == end_) return false;
        const std::from_chars_result result = std::from_chars(at_, end_, value);
        if (result.ec != std::errc()) return false;
        at_ = result.ptr;
        return at_ == end_ || IsBlank(*at_);
    }
    // Steps over one token (the leading percent sign, a name).
    bool Skip()
    {
        SkipBlanks();
        if (at_ == end_) return false;
        while (at_ != end_ && !IsBlank(*at_)) ++at_;
        return true;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return at_ == end_;
    }

private:
    void SkipBlanks()
    {
        while (at_ != end_ && IsBlank(*at_)) ++at_;
    }
    const char* at_;
    const char* end_;
};

template <typename T>
bool ParseToken(const std::string& token, T& value)
{
    const char* end = token.data() + token.size();
    const std::from_chars_result result = std::from_chars(token.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

bool TCDeviceSParameters::Fail(const std::string& text)
{
    error_ = text + "\n" + path_;
    return false;
}

bool TCDeviceSParameters::Read(const std::string& path, int expectedPorts)
{
    path_ = path;
    error_.clear();
    modes_.clear();
    rows_.clear();
    total_ = 0;
    points_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return Fail(kFileNotExist);
    return ReadHeader(in, expectedPorts) && ReadRows(in);
}

bool TCDeviceSParameters::ReadHeader(std::istream& in, int expectedPorts)
{
    const char* const damaged = "Circuit Solver - The header of the device file cannot be read";
    std::string line;
    // Lines 1 and 2: version and structure name.
    if (!std::getline(in, line) || !std::getline(in, line)) return Fail(damaged);

    // Line 3: "% c m1 .. mc".
    if (!std::getline(in, line)) return Fail(damaged);
    NumberCursor ports(line);
    int count = 0;
    if (!ports.Skip() || !ports.Next(count) || count < 0) return Fail(damaged);
    if (expectedPorts >= 0 && count != expectedPorts) return Fail(kPortCountDiffers);
    long long total = 0;
    for (int p = 0; p < count; ++p) {
        int modes = 0;
        if (!ports.Next(modes) || modes < 0) return Fail(damaged);
        modes_.push_back(modes);
        total += modes;
        if (total > kMaxModeTotal)
            return Fail("Circuit Solver - The device file lists more modes than a matrix row can hold");
    }
    total_ = static_cast<int>(total);

    // Line 4: the number of parameter lines; the circuit reads results of the
    // wavelength alone (a structure scan is no circuit input).
    if (!std::getline(in, line)) return Fail(damaged);
    NumberCursor parameters(line);
    int parameterCount = 0;
    if (!parameters.Skip() || !parameters.Next(parameterCount)) return Fail(damaged);
    if (parameterCount != 1) return Fail(kNotSimulationResult);

    // Line 5: "% name from to n"; the name may hold blanks, so the numbers are
    // the last three tokens.
    if (!std::getline(in, line)) return Fail(damaged);
    const std::vector<std::string> tokens = plat::SplitAtBlanks(line);
    if (tokens.size() < 4 || !ParseToken(tokens[tokens.size() - 3], from_) ||
        !ParseToken(tokens[tokens.size() - 2], to_) || !ParseToken(tokens.back(), points_))
        return Fail(damaged);
    if (points_ < 1 || !std::isfinite(from_) || !std::isfinite(to_))
        return Fail("Circuit Solver - The wavelength line of the device file gives no samples");
    if (points_ > 1 && from_ == to_)
        return Fail("Circuit Solver - The wavelength line of the device file gives several samples at one wavelength");

    // Line 6: the closing header line.
    if (!std::getline(in, line)) return Fail(damaged);
    return true;
}

bool TCDeviceSParameters::ReadRows(std::istream& in)
{
    const std::size_t values = static_cast<std::size_t>(total_) * static_cast<std::size_t>(total_);
    rows_.reserve(values * static_cast<std::size_t>(points_) <= (std::size_t{1} << 26) ? values * points_ : 0);
    std::string line;
    for (int row = 0; row < points_; ++row) {
        if (!std::getline(in, line))
            return Fail(
                plat::Format("Circuit Solver - The device file is truncated: it holds %d of its %d wavelength rows",
                             row, points_));
        NumberCursor numbers(line);
        for (std::size_t k = 0; k < values; ++k) {
            double re = 0;
            double im = 0;
            if (!numbers.Next(re) || !numbers.Next(im))
                return Fail(plat::Format(
                    "Circuit Solver - Row %d of the device file is damaged or short: it needs %d x %d complex values",
                    row + 1, total_, total_));
            rows_.emplace_back(re, im);
        }
        if (!numbers.AtEnd())
            return Fail(
                plat::Format("Circuit Solver - Row %d of the device file holds more than %d x %d complex values",
                             row + 1, total_, total_));
    }
    return true;
}

bool TCDeviceSParameters::Interpolate(double wavelength, Complex* out)
{
    const std::size_t values = static_cast<std::size_t>(total_) * static_cast<std::size_t>(total_);
    if (points_ == 1) {
        // One sample has no step: it stands for its own wavelength only.
        if (std::fabs(wavelength - from_) > 1e-9 * std::max(1.0, std::fabs(from_))) {
            Fail(plat::Format(
                "Circuit Solver - The device file holds one wavelength sample (%g um); the circuit needs %g um", from_,
                wavelength));
            return false;
        }
        std::copy(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(values), out);
        return true;
    }
    const double step = (to_ - from_) / (points_ - 1);
    const double t = (wavelength - from_) / step;
    int k = 0;
    if (t > points_ - 1) {
        k = points_ - 2;
    } else if (t > 0) {
        // A tenth of a step of bias: a wavelength just below a sample (by
        // rounding) counts as that sample.
        k = std::min(static_cast<int>(t + 0.1), points_ - 2);
    }
    double w = t - k;
    if (std::fabs(w) < kOnSample) w = 0;
    if (std::fabs(w - 1) < kOnSample) w = 1;
    const Complex* lower = rows_.data() + static_cast<std::size_t>(k) * values;
    const Complex* upper = lower + values;
    const double a = 1 - w;
    for (std::size_t i = 0; i < values; ++i) out[i] = a * lower[i] + w * upper[i];
    return true;
}
