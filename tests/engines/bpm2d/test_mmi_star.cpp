// MMI couplers and star couplers by 2D beam propagation: self-imaging lengths
// of a 1 x 2 and a 2 x 2 MMI against the effective-width formula, the mirror
// fill of a symmetric MMI, and a star coupler's passivity and mirror symmetry.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

#include "engines/bpm2d/CBPMEngine.h"
#include "engines/bpm2d/CBPMStarCouplerEngine.h"
#include "tests/engines/bpm2d/BpmProjects.h"

namespace {

using bpmprojects::json;
using TMatrix = std::vector<std::complex<double>>;
constexpr double kPi = 3.14159265358979323846;
// The core and cladding indices used here go both into the devices built below and into the
// effective-width formula, so the simulated and the expected image lengths rest on the same
// numbers.
constexpr double kCore = 1.60, kClad = 1.45, kLambda = 1.55;

// An MMI of width wm and length lm with single-mode access guides (width 2)
// at the given offsets from the axis (H / 2).
json MmiDevice(double wm, double lm, std::vector<double> inputs, std::vector<double> outputs, int symmetric, double H)
{
    // The layout is an access guide of length a, the MMI of length lm, then another access guide
    // of length a. Callers pass lm + 30 as the project length, which has to stay equal to this
    // total, because the output ports are placed at it.
    const double a = 15, total = a + lm + a, w = 2, axis = H / 2;
    json device;
    device["componentType"] = 1015001;
    device["variables"] = {{{"name", "Symmetrical"}, {"value", symmetric}, {"expression", std::to_string(symmetric)}}};
    device["indexModel"] = bpmprojects::IndexModel(kClad);
    json channels = json::array();
    channels.push_back({{"name", "Mmi"},
                        {"number", 1},
                        {"domain",
                         {{"topShape", bpmprojects::Rectangle("Mmi", std::to_string(a), std::to_string(lm),
                                                              std::to_string(axis - wm / 2), std::to_string(wm))}}},
                        {"material", {{"name", "core"}, {"indexModel", bpmprojects::IndexModel(kCore)}}}});
    json ports = json::array();
    int number = 1;
    // Each call adds one access guide and the port at its outer end under the same number. With H
    // = 30 and offset -2 the axis is 15, so the guide's lower edge is 15 - 2 - 1 = 12 and it spans
    // 12 to 14. Number advances only in the port's entry, after the channel name has used it.
    const auto guide = [&](double offset, bool input) {
        const std::string left = input ? "0" : std::to_string(a + lm);
        const std::string bottom = std::to_string(axis + offset - w / 2);
        channels.push_back(
            {{"name", "G" + std::to_string(number)},
             {"number", 1},
             {"domain", {{"topShape", bpmprojects::Rectangle("G", left, std::to_string(a), bottom, "2")}}},
             {"material", {{"name", "core"}, {"indexModel", bpmprojects::IndexModel(kCore)}}}});
        ports.push_back(
            bpmprojects::Port(number++, input,
                              bpmprojects::Rectangle("P", input ? "0" : std::to_string(total), "0", bottom, "2")));
    };
    // Inputs come before outputs, and this order fixes the port numbers and so the positions in
    // the S matrix: with two inputs, the outputs are ports 3 and 4.
    for (double y : inputs) guide(y, true);
    for (double y : outputs) guide(y, false);
    device["channels"] = channels;
    device["ports"] = ports;
    return device;
}

// The guide width is widened by the reach of the field into the cladding. For w = 8 the added term
// is about 0.73, which gives 8.73.
double EffectiveWidth(double w) { return w + kLambda / kPi / std::sqrt(kCore * kCore - kClad * kClad); }
// For w = 8 this gives about 104.9 um, from which the tests take their ideal lengths.
double BeatLength(double w) { return 4 * kCore * std::pow(EffectiveWidth(w), 2) / (3 * kLambda); }

// Runs the engine once in its constructor and keeps the outcome. A failure on the way throws
// nothing here but leaves S empty, so a test must check the size of S before it indexes it. The
// folder is declared before design and therefore outlives it on destruction.
struct BpmRun {
    enginerun::ProjectFolder folder;
    std::unique_ptr<enginerun::DesignRun> design;
    TMatrix S;
    std::vector<std::string> boxes;
    BpmRun(const json& project, TCEngine& engine)
    {
        design = std::make_unique<enginerun::DesignRun>(folder.Write(project));
        TCDeviceData* device = design->Device("Dut");
        if (device == nullptr) return;
        const auto files = design->Execute(engine, *device);
        // The messages are copied before the result files are checked, so a run that wrote nothing
        // still leaves its reason for the assertion text.
        boxes = design->Boxes();
        if (!files || files->empty()) return;
        std::ifstream in(files->front());
        std::string line, last;
        // Lines starting with % are skipped and each data line replaces the one before, so only
        // the last data row is kept.
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '%') last = line;
        std::istringstream values(last);
        // The row is read as plain pairs of real and imaginary parts, so an n-port device yields n
        // * n entries, row after row.
        double re = 0, im = 0;
        while (values >> re >> im) S.emplace_back(re, im);
    }
};

// The length is that of the whole device, access guides included. The window of 30 must equal the
// H given to MmiDevice, which centres the guides on H / 2.
bpmprojects::Settings MmiSettings(double length)
{
    bpmprojects::Settings s;
    s.yLength = 30;
    s.yPoints = 601;  // 0.05 um cells
    // The quotient is cut to a whole number of steps, so the step can be slightly over 0.5 um: a
    // length of 69.33 gives 138 steps and 139 points.
    s.zPoints = static_cast<int>(length / 0.5) + 1;
    s.pml = 20;
    s.pade = 2;
    return s;
}

// The abscissa of the peak of the parabola through three powers taken at the
// lengths 0.9, 1.0 and 1.1 of the ideal one.
double ParabolaPeak(const std::vector<double>& power)
{
    // Negative for a maximum, which callers assert first, since zero would divide by zero below.
    // Powers 0.80, 0.95, 0.90 give a curvature of -0.20 and a peak at 1 + 0.05 * (-0.10) / (-0.20)
    // = 1.025.
    const double curvature = power[0] - 2 * power[1] + power[2];
    return 1.0 + 0.1 * 0.5 * (power[0] - power[2]) / curvature;
}

TEST(Mmi, CentreFedOneByTwoImagesAtThreeEighthsOfTheBeatLength)
{
    const double wm = 8;
    // About 39.3 um, so the three runs use MMI lengths near 35.4, 39.3 and 43.3 um.
    const double ideal = 3 * BeatLength(wm) / 8;
    // Output power against the length; its peak marks the two-fold image.
    std::vector<double> scale{0.9, 1.0, 1.1}, power;
    for (double f : scale) {
        const double lm = f * ideal, total = lm + 30;
        TCBPMEngine engine;
        BpmRun run(bpmprojects::ProjectWith(MmiDevice(wm, lm, {0.0}, {-wm / 4, wm / 4}, 0, 30), MmiSettings(total),
                                            total),
                   engine);
        // Three ports give nine entries. A failed assertion leaves the test at once, so the power
        // list is complete whenever the code after the loop runs.
        ASSERT_EQ(run.S.size(), 9u) << (run.boxes.empty() ? "" : run.boxes.back());
        const double p2 = std::norm(run.S[1]), p3 = std::norm(run.S[2]);
        // The feed and both outputs are symmetric about the axis, so the split must be even at
        // every length, not just at the image.
        EXPECT_NEAR(p2 / (p2 + p3), 0.5, 0.01) << f;
        power.push_back(p2 + p3);
    }
    // The peak within 2 % of 3 L_pi / 8.
    ASSERT_LT(power[0] - 2 * power[1] + power[2], 0);  // a maximum
    const double peak = ParabolaPeak(power);
    EXPECT_NEAR(peak, 1.0, 0.02) << power[0] << " " << power[1] << " " << power[2];
    EXPECT_GT(power[1], 0.9);
}

TEST(Mmi, TwoByTwoSplitsEvenlyAtThreeHalvesOfTheBeatLength)
{
    // Access guides off the axis (general interference): the direct and the
    // mirrored image share the power at 3 L_pi / 2.
    const double wm = 8;
    // About 157.3 um, four times the centre-fed length.
    const double ideal = 3 * BeatLength(wm) / 2;
    std::vector<double> scale{0.9, 1.0, 1.1}, power;
    for (double f : scale) {
        const double lm = f * ideal, total = lm + 30;
        TCBPMEngine engine;
        BpmRun run(bpmprojects::ProjectWith(MmiDevice(wm, lm, {-2.0, 2.0}, {-2.0, 2.0}, 0, 30), MmiSettings(total),
                                            total),
                   engine);
        ASSERT_EQ(run.S.size(), 16u) << (run.boxes.empty() ? "" : run.boxes.back());
        const double p3 = std::norm(run.S[2]), p4 = std::norm(run.S[3]);
        // An off-axis feed splits evenly only at the image length, so the other two runs count
        // only towards the summed power. The comparison is exact because f is the literal 1.0 from
        // the list.
        if (f == 1.0) EXPECT_NEAR(p3 / (p3 + p4), 0.5, 0.01);
        power.push_back(p3 + p4);
    }
    ASSERT_LT(power[0] - 2 * power[1] + power[2], 0);  // a maximum
    const double peak = ParabolaPeak(power);
    EXPECT_NEAR(peak, 1.0, 0.02) << power[0] << " " << power[1] << " " << power[2];
    EXPECT_GT(power[1], 0.9);
}

TEST(Mmi, SymmetricRunEqualsTheFullLaunch)
{
    // Both runs share one geometry and differ only in the flag, so the length need not be an image
    // length.
    const double wm = 8, lm = 60, total = lm + 30;
    TMatrix full, mirrored;
    for (const int symmetric : {0, 1}) {
        TCBPMEngine engine;
        BpmRun run(bpmprojects::ProjectWith(MmiDevice(wm, lm, {-2.0, 2.0}, {-2.0, 2.0}, symmetric, 30),
                                            MmiSettings(total), total),
                   engine);
        ASSERT_EQ(run.S.size(), 16u) << (run.boxes.empty() ? "" : run.boxes.back());
        (symmetric ? mirrored : full) = run.S;
    }
    // The difference is taken between complex values, so a phase error shows up as well as a wrong
    // power.
    for (std::size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(std::abs(full[i] - mirrored[i]), 0.0, 2e-3) << i;
    // The mirrored row 1 is row 0 with the outputs reversed.
    EXPECT_EQ(mirrored[1 * 4 + 2], mirrored[0 * 4 + 3]);
}

// A 1 x 2 star coupler (code 1016002: arctangent angles, port tapers).
json StarDevice(double H)
{
    json device;
    device["componentType"] = 1016002;
    json vars = json::array();
    const auto var = [&](const std::string& name, double value) {
        vars.push_back({{"name", name}, {"value", value}, {"expression", std::to_string(value)}});
    };
    var("L", 60);
    var("W", 24);
    var("L1", 10);
    var("L2", 10);
    var("L3", 5);
    var("L4", 5);
    var("TypePortTaper", 1);
    var("Symmetrical", 0);
    // Ports 2 and 3 get equal widths and lengths and opposite D values, -4 and 4, which is what
    // the mirror check on S relies on.
    for (int i = 1; i <= 3; ++i) {
        var("W" + std::to_string(i), 2);
        var("Wi" + std::to_string(i), 3);
        var("Lf" + std::to_string(i), 60);
        var("D" + std::to_string(i), i == 1 ? 0.0 : (i == 2 ? -4.0 : 4.0));
    }
    device["variables"] = vars;
    device["indexModel"] = bpmprojects::IndexModel(kClad);
    // One rectangle serves as the core channel and as the shape of all three ports, so the shapes
    // do not tell the ports apart; the numbered variables do.
    const json core = bpmprojects::Rectangle("C", "0", "1", std::to_string(H / 2 - 1), "2");
    device["channels"] = {{{"name", "Core"},
                           {"number", 1},
                           {"domain", {{"topShape", core}}},
                           {"material", {{"name", "core"}, {"indexModel", bpmprojects::IndexModel(kCore)}}}}};
    device["ports"] = {bpmprojects::Port(1, true, core), bpmprojects::Port(2, false, core),
                       bpmprojects::Port(3, false, core)};
    return device;
}

TEST(StarCoupler, IsPassiveAndMirrorSymmetric)
{
    // The sum of the L1, L3, L, L4 and L2 values set in StarDevice, 90 in all; a change there must
    // be repeated here.
    const double H = 40, total = 10 + 5 + 60 + 5 + 10;
    bpmprojects::Settings s;
    s.yLength = H;
    s.yPoints = 801;
    s.zPoints = static_cast<int>(total / 0.5) + 1;
    s.pml = 20;
    TCBPMStarCouplerEngine engine;
    BpmRun run(bpmprojects::ProjectWith(StarDevice(H), s, total), engine);
    ASSERT_EQ(run.S.size(), 9u) << (run.boxes.empty() ? "" : run.boxes.back());
    for (int c = 0; c < 3; ++c) {
        double column = 0;
        for (int r = 0; r < 3; ++r) column += std::norm(run.S[r * 3 + c]);
        EXPECT_LE(column, 1.0 + 1e-3) << c;
    }
    // Two dark outputs would also be passive and equal, so this lower bound gives the other two
    // checks their meaning.
    EXPECT_GT(std::norm(run.S[1]), 0.1);
    EXPECT_NEAR(std::abs(run.S[1] - run.S[2]), 0.0, 1e-3);
}

TEST(StarCoupler, ComponentWithoutStarLayoutIsRefused)
{
    json device = StarDevice(40);
    // Only the component code changes from the device that runs above, so the refusal can be put
    // down to it.
    device["componentType"] = 1016009;
    bpmprojects::Settings s;
    s.zPoints = 11;
    TCBPMStarCouplerEngine engine;
    BpmRun run(bpmprojects::ProjectWith(device, s, 90), engine);
    EXPECT_TRUE(run.S.empty());
    // An empty S alone would also follow from a device that was not found, but that path records
    // no message.
    ASSERT_FALSE(run.boxes.empty());
}

}  // namespace
