// A field run of the 3D hybrid engine through the host program: the strip that ends
// inside a reflective region (hybrid_strip_facet.json) launched from its start. The
// planes of every kind are written with their axes, and before the strip's end the
// modulus on the guide's axis swings between maxima and minima half a guided
// wavelength apart, by about (1 + |r|) / (1 - |r|) with |r| = 0.317 the modal
// reflection the S-parameter run gives, across the BPM lines and the window's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

// A plane file: the first axis's values, the second's and the rows (first-axis
// major) of every plane after the header (YZ: z then y, XY: y then x).
struct PlaneFile {
    int nz = 0, ny = 0;
    std::vector<double> z, y, values;
};

PlaneFile ReadPlane(const std::string& text)
{
    PlaneFile p;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 4 && std::getline(in, line);) ++i;  // code, solver line, two axis names
    std::getline(in, line);
    std::istringstream counts(line);
    counts >> p.nz >> p.ny;
    for (double v; in >> v;) p.values.push_back(v);
    // One plane or several: the rows of each plane follow the axes.
    const int rows = int(p.values.size()) - p.nz - p.ny;
    if (p.nz < 1 || p.ny < 1 || rows < p.nz * p.ny || rows % (p.nz * p.ny) != 0) return {};
    p.z.assign(p.values.begin(), p.values.begin() + p.nz);
    p.y.assign(p.values.begin() + p.nz, p.values.begin() + p.nz + p.ny);
    p.values.erase(p.values.begin(), p.values.begin() + p.nz + p.ny);
    return p;
}

}  // namespace

TEST(BPMFDTD3DEngine, FieldRunShowsTheStandingWaveBeforeTheStripEnd)
{
    json project = Hybrid("hybrid_strip_facet.json");
    json& settings = enginerun::SolverSettingsOf(project);
    settings["sParameterRun"] = false;
    settings["inputPort"] = 0, settings["mode"] = 0;
    settings["yzPlanes"] = "0.77", settings["xzPlanes"] = "1.0", settings["xyPlanes"] = "0.3";
    HybridRun run(project, kHybrid);
    const std::string base = "results/System1/Circuit1/HybridStrip/Sim/2";
    for (const char* plane : {".yz", ".xz", ".xy"})
        for (const char* extension : {".fld", ".phi"})
            EXPECT_TRUE(fs::exists(run.folder.Path() / (base + plane + ".ex.s" + extension))) << plane << run.output;
    const PlaneFile yz = ReadPlane(run.folder.ReadText(base + ".yz.ex.s.fld"));
    ASSERT_EQ(yz.nz, 61) << run.output;
    ASSERT_EQ(yz.ny, 32);
    EXPECT_NEAR(yz.z.back(), 1.5, 1e-9);
    // The strip's axis (y = 1.0 um) up to its end at z = 0.9 um.
    double high = 0, low = 1e300;
    for (int k = 0; k < yz.nz && yz.z[k] < 0.85; ++k) {
        const double v = yz.values[std::size_t(k) * yz.ny + 16];
        high = std::max(high, v), low = std::min(low, v);
    }
    const double r = 0.317, swing = (1 + r) / (1 - r);
    std::printf("on the axis before the end: max %.3f, min %.3f, ratio %.3f (modal %.3f)\n", high, low, high / low,
                swing);
    EXPECT_NEAR(high / low, swing, 0.15 * swing);
}

// With the port-mode launch switched off a field run launches the device's wave
// function: a Gaussian beam off the axis in both directions, narrower vertically
// (x) than laterally (y), sampled on the mesh nodes. The XY plane at z = 0 holds it
// as given (the x and y arguments not swapped), and the march carries it to the end.
TEST(BPMFDTD3DEngine, FieldRunLaunchesTheWaveFunction)
{
    json project = Hybrid("hybrid_strip_region.json");
    json& settings = enginerun::SolverSettingsOf(project);
    settings["sParameterRun"] = false;
    settings["modeLaunch"] = false;
    settings["inputPort"] = 0, settings["mode"] = 0;
    settings["xyPlanes"] = "0 1.5";
    // One pass: no reflected field comes back to the launch plane.
    enginerun::SetSolverParameter(project, "MaxTrips", "1");
    // Amplitude, y centre and width, x centre and width (um).
    const double A = 2.0, yc = 1.25, wy = 0.4, xc = 0.6, wx = 0.25;
    char row[96];
    std::snprintf(row, sizeof row, "%g,%g,%g,%g,%g", A, yc, wy, xc, wx);
    settings["waveFunction"] = {{"name", "Beam"}, {"kind", 2}, {"rows", {"A,Y,WY,X,WX", row}}};
    HybridRun run(project, kHybrid);
    const std::string text = run.folder.ReadText("results/System1/Circuit1/HybridStrip/Sim/2.xy.ex.s.fld");
    const PlaneFile xy = ReadPlane(text);  // first axis y (rows), second x
    ASSERT_EQ(xy.nz, 32) << run.output;
    ASSERT_EQ(xy.ny, 28);
    ASSERT_EQ(xy.values.size(), 2u * 32 * 28);
    double worst = 0, far = 0;
    for (int j = 0; j < xy.nz; ++j)
        for (int i = 0; i < xy.ny; ++i) {
            const double y = xy.z[std::size_t(j)], x = xy.y[std::size_t(i)];
            const double expected = A * std::exp(-std::pow((y - yc) / wy, 2) - std::pow((x - xc) / wx, 2));
            worst = std::max(worst, std::fabs(xy.values[std::size_t(j) * xy.ny + i] - expected));
            far = std::max(far, xy.values[std::size_t(xy.nz + j) * xy.ny + i]);
        }
    std::printf("launch plane: largest deviation %.2e of %.1f; peak at the end %.3f\n", worst, A, far);
    EXPECT_LT(worst, 1e-3 * A);
    EXPECT_GT(far, 0.1 * A);
}
