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

#include "tests/engines/fdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

// The YZ plane file: z values, y values and the rows (z-major) after the header.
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
    if (int(p.values.size()) != p.nz + p.ny + p.nz * p.ny) return {};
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
