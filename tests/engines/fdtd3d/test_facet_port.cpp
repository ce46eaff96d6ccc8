// What the full-vector 3D FDTD's S21 is at a port beyond a facet: the silicon strip
// (0.5 x 0.22 um in oxide) ending halfway along the device, port 2 in the oxide, at
// 1.55 um. There the strip's mode is no mode of the medium, and S21 is the Lorentz
// reaction of the field the strip delivers with the field port 2 itself launches (its
// mode injected on its plane, diffracting into the oxide), over both launches' fluxes.
// It is checked here against the same reaction computed from the engine's field-plane
// output of three field runs: the facet launched from port 1 (field a), the straight
// strip launched from port 1 (the norm of port 1's launch) and a device of oxide
// alone launched from port 2 (field b, no facet to reflect it). In the oxide between
// the facet and port 2 both fields are source-free solutions of one medium, so the
// reaction does not depend on the plane it is taken on.
//
// Measured (X, Y): S21 |S21|^2 0.5066, 0.2359; the reaction one and two cells before
// port 2's source plane 0.5085 and 0.5112, 0.2328 and 0.2321. The overlap with the
// strip's mode (E and H) at those planes is no such invariant: 0.539 .. 0.555 (X) and
// 0.175 .. 0.183 (Y), and the power overlap on the field's E, |int E x Hm*|^2 over the
// two powers, times the power through the plane, 0.71 (X) and 0.28 (Y).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using enginerun::json;

// The transverse field at every sample of an output plane: Ey, Ex, Hy, Hx.
struct TPlaneSample {
    cplx ey, ex, hy, hx;
};
using TPlane = std::vector<TPlaneSample>;

// The planes of a full-vector field run's plane files (.fld amplitude, .phi phase):
// after the header's count line "F S 0" the F and S axis values, then per plane F x S
// lines of Ey, Ex, Hy, Hx, Ez, Hz.
std::vector<TPlane> ReadPlanes(const std::string& stem)
{
    auto read = [](const std::string& path, int& count) {
        std::ifstream in(path);
        std::string line;
        for (int i = 0; i < 4; ++i) std::getline(in, line);
        int first = 0, second = 0;
        in >> first >> second;
        std::getline(in, line);
        for (int i = 0; i < first + second; ++i) std::getline(in, line);
        count = first * second;
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    };
    int n = 0;
    const std::vector<double> amplitude = read(stem + ".fld", n), phase = read(stem + ".phi", n);
    std::vector<TPlane> planes;
    if (n < 1 || amplitude.size() != phase.size()) return planes;
    const std::size_t samples = amplitude.size() / 6;
    auto value = [&](std::size_t s, int c) { return std::polar(amplitude[6 * s + c], phase[6 * s + c]); };
    for (std::size_t s = 0; s < samples; ++s) {
        if (s % std::size_t(n) == 0) planes.emplace_back();
        planes.back().push_back({value(s, 0), value(s, 1), value(s, 2), value(s, 3)});
    }
    return planes;
}

// The unconjugated flux of (E of a) x (H of b) through the plane (uniform cells).
cplx Flux(const TPlane& a, const TPlane& b)
{
    cplx sum = 0.0;
    for (std::size_t s = 0; s < a.size() && s < b.size(); ++s) sum += a[s].ex * b[s].hy - a[s].ey * b[s].hx;
    return sum;
}

// The strip facet example full-vector at 1.55 um in one polarisation (1 X, 2 Y) with
// full-vector mode files.
json FacetProject(int polarisation)
{
    json project = enginerun::LoadExample("examples/fdtd3d/strip_facet/strip_facet.json");
    json& circuit = *enginerun::FindObject(project, "CircuitSolver");
    circuit["vector"] = 1;
    circuit["polarization"] = polarisation;
    json& settings = enginerun::SolverSettingsOf(project);
    settings["option52"] = 1;
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    return project;
}

// A field run of the project launching `port`, with planes across the device at `z`.
json FieldRun(json project, int port, const std::string& z)
{
    json& circuit = *enginerun::FindObject(project, "CircuitSolver");
    circuit["sParameterRun"] = false;
    json& settings = enginerun::SolverSettingsOf(project);
    settings["sParameterRun"] = false;
    settings["inputPort"] = port;
    settings["xyPlanes"] = z, settings["yzPlanes"] = "", settings["xzPlanes"] = "";
    return project;
}

// The strip made `length` long from the device's start.
json StripLength(json project, double length)
{
    json& shape = enginerun::FirstConnector(project)["channels"][0]["domain"]["topShape"];
    shape["width"] = length, shape["widthExpr"] = std::to_string(length);
    return project;
}

struct TRun {
    enginerun::ProjectFolder folder;
    std::string output, sim;
    explicit TRun(const json& project)
    {
        const std::string path = folder.Write(project);
        output = enginerun::RunVenq(path).output;
        sim = (fs::path(path).parent_path() / "results/fdtd3d-strip_facet/System1/Circuit1/StripFacet/Sim").string();
    }
};

struct TPolarisation {
    const char* name;
    int code;         // the circuit's polarisation: 1 X, 2 Y
    const char* tag;  // its files' tag
};

class StripFacetPort : public testing::TestWithParam<TPolarisation> {};

}  // namespace

TEST_P(StripFacetPort, S21IsTheReactionWithThePortsOwnLaunch)
{
    const TPolarisation& pol = GetParam();
    if (enginerun::kInstrumented && pol.code == 2)
        GTEST_SKIP() << "instrumented build: the X row runs the same loops (four runs, minutes there)";
    // Planes: in the strip (port 1's launch norm) and one and two cells (0.025 um)
    // before port 2's source plane (1.40 um), in the oxide.
    const std::string planes = "0.5 1.35 1.375";
    const json facet = FacetProject(pol.code);
    const TRun s(facet), a(FieldRun(facet, 0, planes)), straight(FieldRun(StripLength(facet, 1.5), 0, planes)),
        b(FieldRun(StripLength(facet, 0.05), 1, planes));
    const auto rows = enginerun::ReadSParameterRows(s.sim + "/2" + pol.tag + ".spm");
    ASSERT_EQ(rows.size(), 1u) << s.output;
    ASSERT_EQ(rows[0].size(), 4u);
    const double s21 = std::norm(rows[0][2]);
    const std::string stem = std::string("/2.xy") + pol.tag + ".f";
    const std::vector<TPlane> A = ReadPlanes(a.sim + stem), R = ReadPlanes(straight.sim + stem),
                              B = ReadPlanes(b.sim + stem);
    ASSERT_EQ(A.size(), 3u) << a.output;
    ASSERT_EQ(R.size(), 3u) << straight.output;
    ASSERT_EQ(B.size(), 3u) << b.output;
    // Port 1's launch is the strip's mode: its flux anywhere along the straight strip.
    const double alphaA = std::sqrt(std::abs(Flux(R[0], R[0])));
    for (int k : {1, 2}) {
        const cplx reaction = Flux(B[k], A[k]) - Flux(A[k], B[k]);
        const double alphaB = std::sqrt(std::abs(Flux(B[k], B[k])));
        const double independent = std::norm(reaction / (2.0 * alphaA * alphaB));
        std::printf("%s: |S21|^2 %.4f, the reaction from the field planes at plane %d %.4f\n", pol.name, s21, k,
                    independent);
        EXPECT_NEAR(independent / s21, 1.0, 0.05) << pol.name << " plane " << k;
    }
    EXPECT_GT(s21, 0.1);
}

INSTANTIATE_TEST_SUITE_P(FDTD3DEngine, StripFacetPort,
                         testing::Values(TPolarisation{"X", 1, ".ex"}, TPolarisation{"Y", 2, ".ey"}),
                         [](const auto& info) { return std::string(info.param.name); });
