// The 3D FDTD engine through the host program on the straight silicon strip example
// (0.5 x 0.22 um silicon in oxide, 1.5 um long, semi-vector X polarisation, a pulse
// over 1.5 .. 1.6 um): the strip transmits its mode with the phase of the waveguide
// engine's effective index, reflects nothing, and is reciprocal.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>

#include "datamodel/CDeviceData.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

const char* const kDevice = "results/System1/Circuit1/StraightStrip/Sim/2";
const char* const kModes = "results/System1/Circuit1/SiliconStrip/Sim/1";

// The S rows of an .spm file: one row of M x M complex values per wavelength.
std::vector<std::vector<cplx>> SRows(const std::string& text)
{
    std::vector<std::vector<cplx>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream values(line);
        std::vector<cplx> row;
        for (double re, im; values >> re >> im;) row.emplace_back(re, im);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(FDTD3DEngine, StraightStripTransmitsWithTheModePhase)
{
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(enginerun::LoadExample("examples/fdtd3d/straight_strip.json"));
    const auto venq = enginerun::RunVenq(path);
    const fs::path root = fs::path(path).parent_path();
    ASSERT_TRUE(fs::exists(root / (std::string(kDevice) + ".ex.spm"))) << venq.output;
    const auto rows = SRows(folder.ReadText(std::string(kDevice) + ".ex.spm"));
    ASSERT_EQ(rows.size(), 3u);
    const double lambda[3] = {1.5, 1.55, 1.6};
    const double L = 1.5;  // between the two port faces
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(rows[w].size(), 4u);
        // Row element r*M + c: response at r to an excitation of c.
        const cplx s11 = rows[w][0], s21 = rows[w][2], s12 = rows[w][1], s22 = rows[w][3];
        const double neff =
            TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, (root / (std::string(kModes) + ".ex.s.efi")).string()).real();
        ASSERT_GT(neff, 1.444);
        const double phase = std::remainder(std::arg(s21) + 2 * M_PI / lambda[w] * neff * L, 2 * M_PI);
        EXPECT_NEAR(std::abs(s21), 1.0, 0.05) << lambda[w];
        EXPECT_LT(std::abs(s11), 0.05) << lambda[w];
        EXPECT_LT(std::abs(s22), 0.05) << lambda[w];
        EXPECT_NEAR(phase, 0.0, 0.1) << lambda[w];
        EXPECT_NEAR(std::abs(s21 - s12), 0.0, 1e-2) << lambda[w];
        // Power balance: at the centre wavelength within [0.9, 1.02]; towards the band
        // edges the launch (the mode of the middle wavelength) and the overlap with the
        // edge wavelength's mode differ, and the balance drifts by a few per cent.
        const double power = std::norm(s11) + std::norm(s21);
        EXPECT_GE(power, 0.9) << lambda[w];
        EXPECT_LE(power, w == 1 ? 1.02 : 1.06) << lambda[w];
    }
}
