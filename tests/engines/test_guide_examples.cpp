// The four projects of docs/guide.md (examples/guide/), run from their files
// through `venq run` as the guide tells a new user to: each must end with
// status 0 and give the numbers the guide quotes, read from the result files
// the way the guide reads them. When a change of an engine moves one of these
// numbers on purpose, the guide's text changes with it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

using enginerun::json;
using Complex = std::complex<double>;
namespace fs = std::filesystem;

struct GuideRun {
    enginerun::ProjectFolder folder;
    enginerun::VenqRun venq;

    explicit GuideRun(const std::string& name)
    {
        const std::string path = (folder.Path() / (name + ".json")).string();
        fs::copy_file(enginerun::SourceDir() / "examples/guide" / (name + ".json"), path);
        venq = enginerun::RunVenq(path);
    }
    // The rows of an S-parameter file below the project's folder.
    std::vector<std::vector<Complex>> Rows(const std::string& file) const
    {
        return enginerun::ReadSParameterRows((folder.Path() / file).string());
    }
};

// The first effective index of an .efi file; 0 when it has none.
double EffectiveIndex(const std::string& text)
{
    const std::vector<double> values = enginerun::EffectiveIndices(text);
    return values.empty() ? 0 : values[0];
}

// Guide, project 1: the silicon strip's two modes at 1.55 um.
TEST(Guide, StripModesGiveTheQuotedEffectiveIndices)
{
    const GuideRun run("strip-modes");
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    EXPECT_NE(run.venq.output.find("no entry of the circuit wrote S-parameters"), std::string::npos) << run.venq.output;
    EXPECT_NEAR(EffectiveIndex(run.folder.ReadText("results/strip-modes/Strip/Sim/1.ex.s.efi")), 1.8470, 5e-4);
    EXPECT_NEAR(EffectiveIndex(run.folder.ReadText("results/strip-modes/Strip/Sim/1.ey.s.efi")), 2.4890, 5e-4);
}

// Guide, project 2: the 1 x 2 MMI splits evenly with 0.18 dB excess loss at
// 1.55 um; the circuit file repeats the device's matrix (terminals = ports).
TEST(Guide, MmiSplitsAsQuoted)
{
    const GuideRun run("mmi");
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    const auto device = run.Rows("results/mmi/Mmi1x2/Sim/1.ex.spm");
    const auto circuit = run.Rows("results/mmi/Sim/C-guide-mmi.ex.spm");
    ASSERT_EQ(device.size(), 5u);
    ASSERT_EQ(circuit.size(), 5u);
    const std::vector<Complex>& s = device[2];  // 1.55 um, row-major 3 x 3
    ASSERT_EQ(s.size(), 9u);
    const double upper = std::norm(s[1 * 3 + 0]), lower = std::norm(s[2 * 3 + 0]);
    EXPECT_NEAR(upper, 0.4794, 1e-3);
    EXPECT_NEAR(lower, 0.4794, 1e-3);
    EXPECT_NEAR(10 * std::log10(upper + lower), -0.18, 0.01);
    EXPECT_LT(std::abs(s[0]), 1e-6);  // no reflection in a BPM run
    for (std::size_t k = 0; k < circuit.size(); ++k)
        for (std::size_t i = 0; i < 9; ++i) EXPECT_LT(std::abs(circuit[k][i] - device[k][i]), 1e-5);
    // Across the scan the excess loss stays below 0.23 dB.
    for (const auto& row : device) EXPECT_GT(10 * std::log10(std::norm(row[3]) + std::norm(row[6])), -0.23);
}

// Guide, project 3: two straight guides in a chain; the circuit's S21 is the
// product of theirs.
TEST(Guide, ChainGivesTheProductOfItsDevices)
{
    const GuideRun run("chain");
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    const auto a = run.Rows("results/chain/GuideA/Sim/1.ex.spm");
    const auto b = run.Rows("results/chain/GuideB/Sim/2.ex.spm");
    const auto c = run.Rows("results/chain/Sim/C-guide-chain.ex.spm");
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 11u);
    ASSERT_EQ(c.size(), 11u);
    for (std::size_t k = 0; k < c.size(); ++k) {
        EXPECT_LT(std::abs(c[k][2] - a[k][2] * b[k][2]), 1e-5) << k;
        EXPECT_NEAR(std::abs(c[k][2]), 1.0, 1e-3) << k;
    }
    // The quoted values at 1.55 um (row 6 of 11).
    EXPECT_NEAR(std::arg(a[5][2]), 2.408, 0.01);
    EXPECT_NEAR(std::arg(b[5][2]), -1.468, 0.01);
    EXPECT_NEAR(std::arg(c[5][2]), 0.939, 0.01);
}

// Guide, project 4: a silicon strip ending in a facet, by the 3D FDTD, once
// semi-vector and once full-vector (one circuit each). The quoted |S|^2 at
// 1.55 um; the full-vector matrix is reciprocal, the semi-vector one is not
// and puts 5 to 8 points more power into the reflection; both conserve power.
TEST(Guide, StripFacetGivesTheQuotedSemiAndFullVectorNumbers)
{
    // About a minute on one core in a Release build; the numbers are the
    // Release build's, and the instrumented build runs the same engines in the
    // fdtd3d tests.
    if (enginerun::kInstrumented) GTEST_SKIP() << "instrumented build: the guide's numbers are the Release build's";
    const GuideRun run("strip-facet");
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    const auto semi = run.Rows("results/strip-facet/Semi/Facet/Sim/2.ex.spm");
    const auto full = run.Rows("results/strip-facet/Full/Facet/Sim/2.ex.spm");
    ASSERT_EQ(semi.size(), 3u);  // 1.50, 1.55, 1.60 um
    ASSERT_EQ(full.size(), 3u);
    // Row-major 2 x 2: S11, S12, S21, S22.
    const struct {
        const char* name;
        const std::vector<Complex>& s;
        double s11, s21, s12, s22;
    } quoted[] = {{"semi-vector", semi[1], 0.0917, 0.6203, 0.4494, 0.0894},
                  {"full-vector", full[1], 0.0282, 0.5261, 0.5261, 0.0026}};
    for (const auto& q : quoted) {
        ASSERT_EQ(q.s.size(), 4u) << q.name;
        EXPECT_NEAR(std::norm(q.s[0]), q.s11, 5e-4) << q.name;
        EXPECT_NEAR(std::norm(q.s[2]), q.s21, 5e-4) << q.name;
        EXPECT_NEAR(std::norm(q.s[1]), q.s12, 5e-4) << q.name;
        EXPECT_NEAR(std::norm(q.s[3]), q.s22, 5e-4) << q.name;
    }
    EXPECT_NEAR(10 * std::log10(std::norm(semi[1][0])), -10.38, 0.01);
    EXPECT_NEAR(10 * std::log10(std::norm(full[1][0])), -15.49, 0.01);
    for (std::size_t k = 0; k < 3; ++k) {
        for (const auto* rows : {&semi, &full})
            for (int port = 0; port < 2; ++port)  // power out of each launch at most what went in
                EXPECT_LE(std::norm((*rows)[k][port]) + std::norm((*rows)[k][2 + port]), 1.0) << k;
        EXPECT_LT(std::abs(full[k][2] - full[k][1]), 3e-4) << k;
        const double excess = std::norm(semi[k][0]) - std::norm(full[k][0]);
        EXPECT_GT(excess, 0.05) << k;
        EXPECT_LT(excess, 0.08) << k;
        const double asymmetry = std::abs(semi[k][2] - semi[k][1]);
        EXPECT_GT(asymmetry, 0.08) << k;
        EXPECT_LT(asymmetry, 0.16) << k;
    }
}

}  // namespace
