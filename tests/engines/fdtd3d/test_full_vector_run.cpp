// The 3D FDTD engine's full-vector scheme through the host program on the straight
// silicon strip example (0.5 x 0.22 um silicon in oxide, 1.5 um, X polarisation, a
// pulse over 1.5 .. 1.6 um), launched and projected with the waveguide engine's
// full-vector modes (Ex and Ey of every mode) or with its semi-vector modes (Ex
// alone): the strip transmits its mode with the full-vector effective index, balances
// its power and reflects nothing. The two transverse components of the full-vector
// mode files must reach the source and the overlaps in their own roles; exchanged, the
// run launched the other polarisation's profile and the phase was 3.3 rad off.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "datamodel/CDeviceData.h"
#include "fdtdcore/FDTD3DWaveguides.h"
#include "fdtdcore/FullVectorPortModes.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using nlohmann::json;

struct TModeFiles {
    const char* name;
    int fullVectorModes;  // the device's flag: the waveguides' mode files are full-vector
};

class FullVectorStrip : public ::testing::TestWithParam<TModeFiles> {};

// Runs the straight strip full-vector at 1.55 um over 1 um, so that its
// cross-section's one-component mode files are written (polarization 1: X,
// 3: both), and returns the folder of those files.
fs::path SolveStripModes(enginerun::ProjectFolder& folder, int polarization, std::string& output)
{
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& circuit = *enginerun::FindObject(p, "CircuitSolver");
    circuit["vector"] = 1;
    if (polarization != 1) circuit["polarization"] = polarization;
    json& settings = (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"];
    for (json& parameter : settings["parameters"])
        if (parameter["name"] == "Propagation Distance") parameter["value"] = "1";
    enginerun::SetWavelengths(p, 1.55, 1.55, 1);
    const std::string path = folder.Write(p);
    output = enginerun::RunVenq(path).output;
    return fs::path(path).parent_path() / "results/System1/Circuit1/SiliconStrip/Sim";
}

}  // namespace

TEST_P(FullVectorStrip, TransmitsWithTheModePhase)
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    (*enginerun::FindObject(p, "CircuitSolver"))["vector"] = 1;
    json& settings = (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"];
    settings["vector"] = 1;
    settings["option52"] = GetParam().fullVectorModes;
    const std::string path = folder.Write(p);
    const auto venq = enginerun::RunVenq(path);
    const fs::path root = fs::path(path).parent_path();
    const auto rows =
        enginerun::ReadSParameterRows((root / "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm").string());
    ASSERT_EQ(rows.size(), 3u) << venq.output;
    const std::string efi = (root / "results/System1/Circuit1/SiliconStrip/Sim/1.ex.f.efi").string();
    const double lambda[3] = {1.5, 1.55, 1.6}, L = 1.5;
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(rows[w].size(), 4u);
        // Row element r*M + c: response at r to an excitation of c.
        const cplx s11 = rows[w][0], s21 = rows[w][2], s12 = rows[w][1];
        const double neff = TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, efi).real();
        ASSERT_GT(neff, 1.444);
        const double phase = std::remainder(std::arg(s21) + 2 * M_PI / lambda[w] * neff * L, 2 * M_PI);
        const double power = std::norm(s11) + std::norm(s21);
        std::printf(
            "full-vector strip, %s mode files, %.2f um: |S11| %.4f |S21| %.4f power %.4f phase error %.4f rad\n",
            GetParam().name, lambda[w], std::abs(s11), std::abs(s21), power, phase);
        EXPECT_NEAR(std::abs(s21), 1.0, 0.05) << lambda[w];
        EXPECT_LT(std::abs(s11), 0.05) << lambda[w];
        EXPECT_NEAR(phase, 0.0, 0.1) << lambda[w];
        EXPECT_NEAR(std::abs(s21 - s12), 0.0, 1e-2) << lambda[w];
        EXPECT_GE(power, 0.9) << lambda[w];
        EXPECT_LE(power, 1.02) << lambda[w];
    }
}

INSTANTIATE_TEST_SUITE_P(FDTD3DEngine, FullVectorStrip,
                         ::testing::Values(TModeFiles{"full-vector", 1}, TModeFiles{"semi-vector", 0}),
                         [](const auto& info) {
                             return info.param.fullVectorModes ? "FullVectorModes" : "SemiVectorModes";
                         });

// The strip full-vector in polarisation X alone, over a short distance (the
// result files matter here, not the physics): its pre-run solves the X modes
// only, so the cross-polar matrix (a projection on the Y modes) has nothing to
// project on and no ".ex.y.spm" is written. Y files an earlier run left beside
// the X ones serve only while they carry the X files' cross-section fingerprint;
// the run once projected on them whatever cross-section they came from.
TEST(FDTD3DEngine, OnePolarisationFullVectorRunTakesOnlyCurrentCrossPolarModes)
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    (*enginerun::FindObject(p, "CircuitSolver"))["vector"] = 1;
    json& settings = (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"];
    settings["vector"] = 1;
    settings["option52"] = 1;
    for (json& parameter : settings["parameters"])
        if (parameter["name"] == "Propagation Distance") parameter["value"] = "6";
    const std::string path = folder.Write(p);
    const fs::path root = fs::path(path).parent_path();
    const fs::path sim = root / "results/System1/Circuit1/StraightStrip/Sim";
    const fs::path modes = root / "results/System1/Circuit1/SiliconStrip/Sim";
    enginerun::ExpectCrossPolarFileOnlyFromCurrentModes(path, sim / "2.ex.spm", sim / "2.ex.y.spm", modes, 3, 4);
}

// The full-vector modes a full-vector run builds from one-component mode files are
// the waveguide engine's own full-vector modes of the same cross-section: the same
// effective index and the same four transverse fields (their phase convention too),
// for both polarisations. The strip's pre-run of a full-vector circuit writes both
// kinds of files, which are compared here.
TEST(FullVectorPortModes, BuiltFromSemiVectorFilesAreTheWaveguideEnginesFullVectorModes)
{
    enginerun::ProjectFolder folder;
    std::string output;
    const fs::path modes = SolveStripModes(folder, 3, output);
    ASSERT_TRUE(fs::exists(modes / "1.ey.f.hfd")) << output;
    const fs::path built = folder.Path() / "built";
    fs::create_directory(built);
    std::string error;
    ASSERT_TRUE(TFullVectorPortModes::Build((modes / "1").string(), (built / "1").string(), error)) << error;

    // Normalised projection <a, b> / (|a| |b|).
    auto similarity = [](const std::vector<cplx>& a, const std::vector<cplx>& b) {
        cplx ab = 0;
        double aa = 0, bb = 0;
        for (std::size_t c = 0; c < a.size() && c < b.size(); ++c) {
            ab += std::conj(a[c]) * b[c];
            aa += std::norm(a[c]), bb += std::norm(b[c]);
        }
        return ab / std::sqrt(aa * bb);
    };
    for (const char* tag : {".ex", ".ey"}) {
        const std::string own = (modes / "1").string() + tag + ".f.", ours = (built / "1").string() + tag + ".f.";
        const cplx nOwn = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, own + "efi");
        const cplx nOurs = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, ours + "efi");
        std::printf("%s: index %.7f (the waveguide engine's %.7f)\n", tag, nOurs.real(), nOwn.real());
        EXPECT_GT(nOwn.real(), 1.444) << tag;
        EXPECT_NEAR(nOurs.real(), nOwn.real(), 1e-6) << tag;
        for (const char* kind : {"efd", "hfd"})
            for (int component : {0, 1}) {
                std::vector<cplx> a, b;
                ASSERT_TRUE(TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, component, own + kind, a));
                ASSERT_TRUE(TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, component, ours + kind, b));
                ASSERT_EQ(a.size(), b.size());
                const cplx s = similarity(a, b);
                std::printf("%s %s component %d: similarity %.6f %+.6fi\n", tag, kind, component, s.real(), s.imag());
                EXPECT_GT(s.real(), 0.9999) << tag << " " << kind << " " << component;
            }
    }
}

// One-component files that cannot be read leave no full-vector files and a reason
// naming the file, which the run shows; files that are missing are passed over (a
// polarisation the pre-run did not solve).
TEST(FullVectorPortModes, UnreadableFilesAreNamedAndMissingOnesPassedOver)
{
    enginerun::ProjectFolder folder;
    std::string output;
    const fs::path modes = SolveStripModes(folder, 1, output);
    ASSERT_TRUE(fs::exists(modes / "1.ex.s.efd")) << output;
    // X alone was solved: Y's files are missing and passed over.
    const fs::path built = folder.Path() / "built";
    fs::create_directory(built);
    std::string error;
    EXPECT_TRUE(TFullVectorPortModes::Build((modes / "1").string(), (built / "1").string(), error)) << error;
    EXPECT_TRUE(fs::exists(built / "1.ex.f.hfd"));
    EXPECT_FALSE(fs::exists(built / "1.ey.f.hfd"));
    // The field file cut after its header: no mode to start from.
    const fs::path broken = folder.Path() / "broken";
    fs::create_directory(broken);
    for (const char* name : {"1.ex.dex", "1.ex.s.efi", "1.ex.s.efd"}) fs::copy_file(modes / name, broken / name);
    fs::resize_file(broken / "1.ex.s.efd", 400);
    error.clear();
    EXPECT_FALSE(TFullVectorPortModes::Build((broken / "1").string(), (built / "2").string(), error));
    std::printf("%s\n", error.c_str());
    EXPECT_NE(error.find("1.ex.s.efd"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(built / "2.ex.f.efd"));
}

namespace {

// A scratch folder for the built modes that cannot be made (TMPDIR names no
// folder) is refused with that folder and the system's reason, and no guide
// is switched to built files.
TEST(FullVectorPortModes, AMissingScratchFolderIsNamedWithItsReason)
{
    const char* kept = std::getenv("TMPDIR");
    const std::string before = kept != nullptr ? kept : "";
    const std::string missing = "/nonexistent-venq-scratch/below";
    ::setenv("TMPDIR", missing.c_str(), 1);
    std::vector<TFDTD3DWaveguide> guides(1);
    guides[0].base = "/nowhere/1";
    guides[0].indexFile = "/nowhere/1.ex.dex";
    std::string error;
    bool built = true;
    {
        TFullVectorPortModes modes;
        built = modes.UseFullVectorFiles(guides, error);
    }
    if (kept != nullptr)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_FALSE(built);
    EXPECT_NE(error.find("scratch folder"), std::string::npos) << error;
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(guides[0].base, "/nowhere/1");
}

}  // namespace
