// Reading a device S-parameter file once and interpolating it onto the
// circuit's wavelengths: exact rows at the samples, straight lines between
// and beyond them (the chord of the right pair of samples on a curved
// exp(i a lambda^2)), the tenth-of-a-step bias, very long rows, and a clear
// refusal of every kind of damaged or unusable file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engines/circuit/CDeviceSParameters.h"
#include "tests/engines/circuit/CircuitProject.h"

namespace {

using circuittest::Complex;
namespace fs = std::filesystem;

// Entry (i, j) of the test matrix at a wavelength: linear in the wavelength,
// so that interpolation and extrapolation are exact.
Complex Entry(int i, int j, double wavelength)
{
    return Complex(1 + i - 2 * j + 10 * wavelength, 0.5 * i * j - 3 * wavelength);
}

std::vector<Complex> LinearMatrix(int t, double wavelength)
{
    std::vector<Complex> values;
    for (int i = 0; i < t; ++i)
        for (int j = 0; j < t; ++j) values.push_back(Entry(i, j, wavelength));
    return values;
}

class DeviceFileTest : public ::testing::Test {
protected:
    fs::path Write(const std::vector<int>& modes, double from, double to, int points,
                   const circuittest::SMatrixAt& matrix)
    {
        const fs::path path = folder_.Path() / "Sim" / "1.ex.spm";
        circuittest::WriteDeviceFile(path, modes, from, to, points, matrix);
        return path;
    }
    enginerun::ProjectFolder folder_;
};

TEST_F(DeviceFileTest, InterpolatesLinearlyBetweenAndBeyondTheSamples)
{
    // Samples at 1.50, 1.51, ... 1.60 of entries linear in the wavelength:
    // every wavelength, inside the samples or beyond them, is exact.
    const int t = 3;
    const auto path = Write({2, 1}, 1.5, 1.6, 11, [&](double w) { return LinearMatrix(t, w); });
    TCDeviceSParameters file;
    ASSERT_TRUE(file.Read(path.string(), 2)) << file.Error();
    EXPECT_EQ(file.ModeTotal(), 3);
    EXPECT_EQ(file.ModeCounts(), (std::vector<int>{2, 1}));
    const double step = 0.01;
    struct Case {
        const char* name;
        double wavelength;
    };
    const Case cases[] = {
        {"on sample 0", 1.5},          {"on sample 4", 1.5 + 4 * step},          {"on the last", 1.6},
        {"between", 1.5 + 3.5 * step}, {"hundredth below 7", 1.5 + 6.99 * step}, {"below the range", 1.45},
        {"above the range", 1.7}};
    std::vector<Complex> out(t * t);
    for (const Case& c : cases) {
        ASSERT_TRUE(file.Interpolate(c.wavelength, out.data())) << c.name;
        for (int i = 0; i < t; ++i)
            for (int j = 0; j < t; ++j)
                EXPECT_LT(std::abs(out[i * t + j] - Entry(i, j, c.wavelength)), 1e-12) << c.name;
    }
}

TEST_F(DeviceFileTest, SampleRowsComeBackExactlyAndNonlinearRowsAreJoinedByLines)
{
    // A phase that turns fast and curves, exp(i a lambda^2): between samples the
    // result is the chord of the two samples around it.
    const auto matrix = [](double w) { return std::vector<Complex>{std::polar(1.0, 70.0 * w * w)}; };
    const auto path = Write({1}, 1.5, 1.6, 6, matrix);
    TCDeviceSParameters file;
    ASSERT_TRUE(file.Read(path.string(), 1)) << file.Error();
    Complex out;
    for (int k = 0; k < 6; ++k) {
        const double w = circuittest::Sample(1.5, 1.6, 6, k);
        ASSERT_TRUE(file.Interpolate(w, &out));
        EXPECT_EQ(out, matrix(w)[0]) << k;  // exactly the row
    }
    // Every point between two samples lies on the chord of those two samples,
    // and beyond the range on the chord of the end pair extended.
    for (int k = -1; k <= 5; ++k)
        for (double f : {0.2, 0.5, 0.85}) {
            const int left = std::clamp(k, 0, 4);
            const double a = circuittest::Sample(1.5, 1.6, 6, left), b = circuittest::Sample(1.5, 1.6, 6, left + 1);
            const double fraction = k < 0 ? -f : k > 4 ? 1 + f : f;
            const double w = a + fraction * (b - a);
            ASSERT_TRUE(file.Interpolate(w, &out));
            EXPECT_LT(std::abs(out - ((1 - fraction) * matrix(a)[0] + fraction * matrix(b)[0])), 1e-12)
                << "interval " << k << " at " << fraction;
        }
    const double lower = circuittest::Sample(1.5, 1.6, 6, 2);
    const double upper = circuittest::Sample(1.5, 1.6, 6, 3);
    // The tenth-of-a-step bias: a hundredth below sample 3 lies on the line
    // through rows 3 and 4, extended backwards.
    const double w = upper - 0.01 * (upper - lower);
    const double next = circuittest::Sample(1.5, 1.6, 6, 4);
    ASSERT_TRUE(file.Interpolate(w, &out));
    EXPECT_LT(std::abs(out - (1.01 * matrix(upper)[0] - 0.01 * matrix(next)[0])), 1e-13);
}

TEST_F(DeviceFileTest, ReadsRowsOfManyThousandCharacters)
{
    // 12 ports of 3 modes: rows of 36 x 36 complex values (~60 kB).
    const std::vector<int> modes(12, 3);
    const auto path = Write(modes, 1.5, 1.6, 3, [](double w) { return LinearMatrix(36, w); });
    TCDeviceSParameters file;
    ASSERT_TRUE(file.Read(path.string(), 12)) << file.Error();
    std::vector<Complex> out(36 * 36);
    ASSERT_TRUE(file.Interpolate(1.58, out.data()));
    EXPECT_LT(std::abs(out[35 * 36 + 35] - Entry(35, 35, 1.58)), 1e-12);
}

TEST_F(DeviceFileTest, OneSampleAnswersItsOwnWavelengthOnly)
{
    const auto path = Write({1, 1}, 1.55, 1.55, 1, [](double w) { return LinearMatrix(2, w); });
    TCDeviceSParameters file;
    ASSERT_TRUE(file.Read(path.string(), 2)) << file.Error();
    std::vector<Complex> out(4);
    ASSERT_TRUE(file.Interpolate(1.55, out.data()));
    EXPECT_EQ(out[3], Entry(1, 1, 1.55));
    EXPECT_FALSE(file.Interpolate(1.56, out.data()));
    EXPECT_NE(file.Error().find("one wavelength sample"), std::string::npos) << file.Error();
    EXPECT_NE(file.Error().find(path.string()), std::string::npos);
}

// Each damaged file is refused with a text naming the fault and the file.
TEST_F(DeviceFileTest, RefusesUnusableFiles)
{
    const auto good = Write({1, 1}, 1.5, 1.6, 3, [](double w) { return LinearMatrix(2, w); });
    std::string text;
    {
        std::ifstream in(good);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto lines = [&] {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }();
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& part : parts) out += part + "\n";
        return out;
    };
    auto without = [&](std::size_t from) { return join({lines.begin(), lines.begin() + from}); };
    auto replaced = [&](std::size_t index, const std::string& line) {
        auto copy = lines;
        copy[index] = line;
        return join(copy);
    };
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
        int expectedPorts;
        const char* fault;
    };
    const std::string lastRow = lines[8];
    const std::vector<Case> cases = {
        {"missing", "", 2, kFileNotExist},
        {"empty", "\n", 2, "header of the device file cannot be read"},
        {"port count", text, 3, kPortCountDiffers},
        {"scan result", replaced(3, "% 2"), 2, kNotSimulationResult},
        {"no wavelength line", without(4), 2, "header of the device file cannot be read"},
        {"zero samples", replaced(4, "% Wavelength 1.5 1.6 0 "), 2, "gives no samples"},
        {"truncated", without(8), 2, "holds 2 of its 3 wavelength rows"},
        {"short row", replaced(8, lastRow.substr(0, lastRow.size() / 2)), 2, "Row 3 of the device file is damaged"},
        {"long row", replaced(8, lastRow + " 1 2"), 2, "Row 3 of the device file holds more"},
        {"letters in a row", replaced(7, "1 2 x y"), 2, "Row 2 of the device file is damaged"},
        {"negative modes", replaced(2, "% 2 1 -1 "), 2, "header of the device file cannot be read"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder_.Path() / (std::string("case-") + std::to_string(&c - cases.data()) + ".spm");
        if (!c.content.empty()) std::ofstream(path) << c.content;
        TCDeviceSParameters file;
        EXPECT_FALSE(file.Read(path.string(), c.expectedPorts)) << c.name;
        EXPECT_NE(file.Error().find(c.fault), std::string::npos) << c.name << ": " << file.Error();
        EXPECT_NE(file.Error().find(path.string()), std::string::npos) << c.name;
    }
}

}  // namespace
