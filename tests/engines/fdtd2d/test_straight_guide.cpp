// The 2D FDTD engine on guides built from the straight-guide example:
// conservation and phase of a lossless guide (straight, and tilted by +-5
// degrees with the input on each side), Fresnel reflection at an index
// step in both polarisations, a metal end, reciprocity of an asymmetric
// junction, symmetry completion, and the run through the host program.
#include <gtest/gtest.h>

#include <numbers>

#include "engines/fdtd2d/CFDTD2DEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/FDTD2DTestSupport.h"

using namespace fdtdtest;

namespace {

constexpr double kFrom = 1.5, kTo = 1.6;
constexpr int kPoints = 5;

double Lambda(int w) { return kFrom + (kTo - kFrom) * w / (kPoints - 1); }

json& Channel(json& project, int k) { return Device(project)["channels"][k]; }
void SetCore(json& project, int k, double index, double width)
{
    json& c = Channel(project, k);
    c["material"]["indexModel"]["rows"][1] = "Real," + std::to_string(index);
    auto& shape = c["domain"]["topShape"];
    const double H = Device(project)["domain"]["sizeY"];
    shape["bottom"] = H / 2 - width / 2;
    shape["bottomExpr"] = std::to_string(H / 2 - width / 2);
    shape["height"] = width;
    shape["heightExpr"] = std::to_string(width);
    auto& port = Device(project)["ports"][k]["domain"]["topShape"];
    port["bottom"] = H / 2 - width / 2;
    port["bottomExpr"] = std::to_string(H / 2 - width / 2);
    port["height"] = width;
    port["heightExpr"] = std::to_string(width);
}
// Widens the window (and its mesh) to height H at the example's step.
void SetHeight(json& project, double H)
{
    json& device = Device(project);
    const double step = 0.05;
    device["domain"]["sizeY"] = H;
    device["domain"]["sizeYExpr"] = std::to_string(H);
    auto& section = Settings(project)["verticalMesh"]["sections"][0];
    section["length"] = H;
    section["points"] = static_cast<int>(std::lround(H / step)) + 1;
}
void SetPolarisation(json& project, int code) { Settings(project)["polarization"] = code == 2 ? 1 : 2; }

// S entries of a two-port run (one mode each) at wavelength w.
Complex S11(const DeviceRun& r, int w) { return r.S[w][0]; }
Complex S12(const DeviceRun& r, int w) { return r.S[w][1]; }
Complex S21(const DeviceRun& r, int w) { return r.S[w][2]; }
Complex S22(const DeviceRun& r, int w) { return r.S[w][3]; }

double Wrap(double phase) { return std::remainder(phase, 2 * std::numbers::pi); }

}  // namespace

TEST(FDTD2DStraightGuide, LosslessGuideTransmitsAllWithTheSlabPhase)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder folder;
        json project = Example();
        SetPolarisation(project, code);
        const DeviceRun run = RunDevice(folder, project);
        ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints)) << code;
        const double L = Device(project)["domain"]["sizeZ"];
        for (int w = 0; w < kPoints; ++w) {
            ASSERT_EQ(run.S[w].size(), 4u);
            EXPECT_NEAR(std::norm(S21(run, w)) + std::norm(S11(run, w)), 1.0, 1e-2) << code << " " << w;
            EXPECT_LT(std::abs(S11(run, w)), 1e-2) << code << " " << w;
            EXPECT_LT(std::abs(S21(run, w) - S12(run, w)), 1e-3) << code << " " << w;
            // e^{-i k0 neff L}: the phase of the beam propagation engines.
            const double neff = SlabIndex(code, 1.6, 1.45, 0.6, Lambda(w));
            const double expected = -2 * std::numbers::pi / Lambda(w) * neff * L;
            // The scheme's dispersion at 20 cells per guided wavelength lags the
            // phase by about 3e-3 of k0 neff L (0.1 rad here).
            EXPECT_NEAR(Wrap(std::arg(S21(run, w)) - expected), 0.0, 0.15) << code << " " << w;
        }
    }
}

// A guide tilted by `angle` degrees (the core 0.6 um of 1.6 in 1.45) crossing
// the 6 um between two opposite sides of the window, 4 um across: along Z
// between the left and right sides, or along Y between the bottom and top
// sides. The core is one long rectangle turned about the window's centre; the
// ports are its cuts by the sides (w / cos(angle) long) with the same angle.
void MakeTiltedGuide(json& project, bool alongY, double angle)
{
    const double length = 6.0, across = 4.0, w = 0.6, step = 0.05;
    const double t = std::tan(angle * std::numbers::pi / 180.0), cut = w / std::cos(angle * std::numbers::pi / 180.0);
    json& device = Device(project);
    const double sizeY = alongY ? length : across, sizeZ = alongY ? across : length;
    device["domain"]["sizeY"] = sizeY;
    device["domain"]["sizeYExpr"] = std::to_string(sizeY);
    device["domain"]["sizeZ"] = sizeZ;
    device["domain"]["sizeZExpr"] = std::to_string(sizeZ);
    auto mesh = [&](const char* name, double size) {
        auto& section = Settings(project)[name]["sections"][0];
        section["length"] = size;
        section["points"] = static_cast<int>(std::lround(size / step)) + 1;
    };
    mesh("horizontalMesh", sizeZ);
    mesh("verticalMesh", sizeY);
    const auto set = [](json& shape, const char* key, double value) {
        shape[key] = value;
        shape[std::string(key) + "Expr"] = std::to_string(value);
    };
    const double cz = sizeZ / 2, cy = sizeY / 2, longSide = length / std::cos(angle * std::numbers::pi / 180.0) + 4;
    json channel = Channel(project, 0);
    json& core = channel["domain"]["topShape"];
    set(core, "left", alongY ? cz - w / 2 : cz - longSide / 2);
    set(core, "width", alongY ? w : longSide);
    set(core, "bottom", alongY ? cy - longSide / 2 : cy - w / 2);
    set(core, "height", alongY ? longSide : w);
    core["rotation"] = angle;
    core["rotationCenterX"] = cz;
    core["rotationCenterY"] = cy;
    device["channels"] = json::array({channel});
    // Turned counter-clockwise, the axis runs y = cy + t (z - cz) along Z and
    // z = cz - t (y - cy) along Y.
    for (int k = 0; k < 2; ++k) {
        json& port = Device(project)["ports"][k];
        json& shape = port["domain"]["topShape"];
        port["angle"] = angle;
        port["number"] = "1";  // the one core's index
        port["side"] = alongY ? 2 + k : k;
        const double edge = k == 0 ? 0.0 : length;
        if (alongY) {
            set(shape, "left", cz - t * (edge - cy) - cut / 2);
            set(shape, "width", cut);
            set(shape, "bottom", edge);
            set(shape, "height", 0.0);
        } else {
            set(shape, "left", edge);
            set(shape, "width", 0.0);
            set(shape, "bottom", cy + t * (edge - cz) - cut / 2);
            set(shape, "height", cut);
        }
    }
}

// The phase of a tilted guide's transmission in both directions, with the
// input on each of the four sides: e^{-i k0 neff L / cos(angle)} between the
// ports' centres on the sides, L the distance between the sides.
TEST(FDTD2DStraightGuide, TiltedGuideTransmitsWithThePhaseOfItsLengthFromEverySide)
{
    struct Case {
        bool alongY;
        double angle;
    };
    // Straight along Y, the far port is read as the reaction with its launch
    // on the bottom and top sides (tilted ports keep the monitor reading).
    for (const Case c : {Case{false, 5.0}, Case{false, -5.0}, Case{true, 5.0}, Case{true, -5.0}, Case{true, 0.0}}) {
        enginerun::ProjectFolder folder;
        json project = Example();
        MakeTiltedGuide(project, c.alongY, c.angle);
        SetWavelengths(project, 1.55, 1.55, 1);
        const DeviceRun run = RunDevice(folder, project);
        ASSERT_EQ(run.S.size(), 1u) << c.alongY << " " << c.angle;
        ASSERT_EQ(run.S[0].size(), 4u);
        const double neff = SlabIndex(2, 1.6, 1.45, 0.6, 1.55);
        const double expected = -2 * std::numbers::pi / 1.55 * neff * 6.0 / std::cos(c.angle * std::numbers::pi / 180);
        const std::string sides = c.alongY ? "bottom/top" : "left/right";
        for (const int in : {0, 1}) {
            const Complex t = run.S[0][(1 - in) * 2 + in];
            const std::string where = sides + " at " + std::to_string(c.angle) + " from port " + std::to_string(in + 1);
            // Lossless and passive: 0.995 at 5 degrees (0.998 straight). The
            // source's record projected with the outgoing mode's phase slope
            // gave 1.11 here (1.014 at 2 degrees), whatever the grid.
            EXPECT_GT(std::abs(t), 0.98) << where;
            EXPECT_LT(std::abs(t), 1.005) << where;
            // The scheme's dispersion lags the phase by about 3e-3 of it, 0.11 rad.
            EXPECT_NEAR(Wrap(std::arg(t) - expected), 0.0, 0.15) << where;
        }
    }
}

// Two media filling the window's height meet at a plane: a port mode as wide
// as the window is a nearly plane wave, which the plane reflects with the
// Fresnel coefficient of the two indices, |n1 - n2|/(n1 + n2) for Ex and Hx.
// (The mode's spread of angles moves Ex up and Hx down, by about 1 % at a
// 10 um window.)
TEST(FDTD2DStraightGuide, IndexStepReflectsAsFresnelInBothPolarisations)
{
    const double n1 = 1.6, n2 = 2.0;
    const double r = (n2 - n1) / (n1 + n2);
    for (int code : {2, 4}) {
        enginerun::ProjectFolder folder;
        json project = Example();
        SetPolarisation(project, code);
        const double H = 10.0;
        SetHeight(project, H);
        SetCore(project, 0, n1, H);
        SetCore(project, 1, n2, H);
        const DeviceRun run = RunDevice(folder, project);
        ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints)) << code;
        for (int w = 0; w < kPoints; ++w) {
            EXPECT_NEAR(std::abs(S11(run, w)), r, 1e-2) << code << " " << w;
            EXPECT_NEAR(std::abs(S22(run, w)), r, 1e-2) << code << " " << w;
            // Reciprocity of the asymmetric step.
            EXPECT_LT(std::abs(S21(run, w) - S12(run, w)), 1e-2) << code << " " << w;
        }
    }
}

TEST(FDTD2DStraightGuide, MetalEndReflectsFully)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder folder;
        json project = Example();
        SetPolarisation(project, code);
        json& metal = Channel(project, 1);
        metal["material"]["indexModel"]["rows"][1] = "Real,8.0";
        auto& shape = metal["domain"]["topShape"];
        shape["bottom"] = 0.0;
        shape["bottomExpr"] = "0";
        shape["height"] = 4.0;
        shape["heightExpr"] = "4";
        Device(project)["ports"].erase(1);
        const DeviceRun run = RunDevice(folder, project);
        ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints)) << code;
        for (int w = 0; w < kPoints; ++w) {
            ASSERT_EQ(run.S[w].size(), 1u);
            EXPECT_NEAR(std::abs(run.S[w][0]), 1.0, 1e-2) << code << " " << w;
        }
    }
}

TEST(FDTD2DStraightGuide, SymmetryCompletionEqualsExcitingEveryPort)
{
    enginerun::ProjectFolder full, mirrored;
    json project = Example();
    const DeviceRun every = RunDevice(full, project);
    SetParameter(project, "Horizontal Symmetry", "1");
    const DeviceRun half = RunDevice(mirrored, project);
    ASSERT_EQ(every.S.size(), half.S.size());
    for (std::size_t w = 0; w < every.S.size(); ++w)
        for (std::size_t k = 0; k < every.S[w].size(); ++k)
            EXPECT_NEAR(std::abs(every.S[w][k] - half.S[w][k]), 0.0, 1e-3) << w << " " << k;
}

TEST(FDTD2DStraightGuide, RefusesABadSymmetryAndALaunchPortOutOfRange)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const std::vector<Case> cases = {
        {"symmetry 5", [](json& p) { SetParameter(p, "Vertical Symmetry", "2"); }},
        {"launch port",
         [](json& p) {
             Settings(p)["sParameterRun"] = 0;
             Settings(p)["inputPort"] = 7;
         }},
    };
    for (const auto& c : cases) {
        enginerun::ProjectFolder folder;
        json project = Example();
        c.change(project);
        const DeviceRun run = RunDevice(folder, project);
        EXPECT_TRUE(run.files.empty()) << c.name;
        ASSERT_FALSE(run.boxes.empty()) << c.name;
    }
}

TEST(FDTD2DStraightGuide, SParametersThroughTheHostProgram)
{
    // The example file as it is (the result list is merged back into the
    // project's own text).
    enginerun::ProjectFolder folder;
    const ExampleFileRun run = RunExampleFile(folder, "examples/fdtd2d/straight/straight.json", "D-straight");
    EXPECT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints));
    for (const auto& line : run.S) EXPECT_NEAR(std::abs(line[2]), 1.0, 1e-2);
}

TEST(FDTD2DStraightGuide, FieldRunWritesTheGuidedField)
{
    enginerun::ProjectFolder folder;
    json project = Example();
    Settings(project)["sParameterRun"] = 0;
    SetParameter(project, "Propagation Distance", "40");
    SetParameter(project, "View Step", "2");
    const DeviceRun run = RunDevice(folder, project);
    ASSERT_EQ(run.files.size(), 2u);
    // Amplitude file: header, axes, then nzo rows of nyo values; the guided
    // field is strongest on the guide's axis and fills the guide's length.
    const std::vector<double> values = FieldFileValues(run.files[0]);
    const int nyo = 41, nzo = 61;
    ASSERT_EQ(values.size(), static_cast<std::size_t>(nyo + nzo + nyo * nzo));
    const double* field = values.data() + nyo + nzo;
    for (int row : {nzo / 4, nzo / 2, 3 * nzo / 4}) {
        const double centre = field[row * nyo + nyo / 2], edge = field[row * nyo + 2];
        EXPECT_GT(centre, 10 * edge) << row;
        EXPECT_NEAR(centre / field[nzo / 2 * nyo + nyo / 2], 1.0, 0.05) << row;
    }
}

TEST(FDTD2DStraightGuide, FinishRequestInAnXThenYRunKeepsOnlyTheXFile)
{
    // A finish request ends an X-then-Y run after the X pass: the Y file,
    // opened and headed at the start, goes and leaves the result list.
    enginerun::ProjectFolder folder;
    json project = Example();
    Settings(project)["polarization"] = 3;
    TCFDTD2DEngine engine;
    engine.FinishHDW = true;
    const DeviceRun run = enginerun::RunFirstConnector(folder, project, engine);
    ASSERT_EQ(run.files.size(), 1u);
    const std::string x = run.files[0];
    ASSERT_GT(x.size(), 7u);
    ASSERT_EQ(x.substr(x.size() - 7), ".ex.spm");
    EXPECT_EQ(run.S.size(), static_cast<std::size_t>(kPoints));
    EXPECT_FALSE(std::filesystem::exists(x.substr(0, x.size() - 7) + ".ey.spm"));
}
