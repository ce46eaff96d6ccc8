// Ports on the side faces of a 3D hybrid device (the faces y = 0 and y = H along the
// whole device), through the host program on the silicon strip examples: a port on
// a side face reads the field on the interior y row next to its face, the bottom
// port (low y) the first row and the top port (high y) the last. A guided strip
// sends nothing into them and keeps its transmission; a beam launched nearer one
// face is seen by that face's port. Semi-vector runs overlap the one field, full-
// vector runs the four fields tangential to the face (Ez, Ex, Hz, Hx) with the mode
// and its own partner, so that only the wave leaving through the face counts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <string>

#include "tests/engines/InstrumentedBuild.h"
#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

// A one-mode port on the bottom (side byte 2, y = 0) or top (3, y = H) face of the
// hybrid device over z = from .. from + length.
json SidePort(int sideByte, double from, double length, int number)
{
    const double y = sideByte == 2 ? 0.0 : 2.0;
    const std::string n = std::to_string(number);
    return {{"name", "Side" + n},
            {"side", sideByte},
            {"shapeOrder", 1},
            {"modes", 1},
            {"number", n},
            {"path", "S.CIR1.CON002." + n},
            {"connectedTo", "S.CIR1.TRM00" + n + ".1"},
            {"angle", 0.0},
            {"domain",
             {{"topShape",
               {{"name", "PortSide" + n},
                {"type", 4},
                {"plane", 2},
                {"left", from},
                {"leftExpr", std::to_string(from)},
                {"width", length},
                {"widthExpr", std::to_string(length)},
                {"bottom", y},
                {"bottomExpr", std::to_string(y)},
                {"height", 0.0},
                {"heightExpr", "0"}}}}}};
}

// The device made 3 um long (121 z nodes), at 1.55 um, with a bottom and a top port
// over z = from .. from + length after the two end ports: S rows In, Out, Bottom, Top.
json WithSidePorts(json project, double from = 0.5, double length = 2.0)
{
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    json& device = enginerun::FirstConnector(project);
    device["variables"][0]["value"] = 3.0, device["variables"][0]["expression"] = "3.0";
    device["domain"]["sizeZ"] = 3.0;
    enginerun::SolverSettingsOf(project)["horizontalMesh"]["sections"][0]["length"] = 3.0;
    enginerun::SolverSettingsOf(project)["horizontalMesh"]["sections"][0]["points"] = 121;
    device["ports"][1]["domain"]["topShape"]["left"] = 3.0;
    device["ports"][1]["domain"]["topShape"]["leftExpr"] = "L";
    device["ports"].push_back(SidePort(2, from, length, 3));
    device["ports"].push_back(SidePort(3, from, length, 4));
    json& terminals = (*enginerun::FindObject(project, "Circuit1"))["terminals"];
    for (int number : {3, 4}) {
        const std::string n = std::to_string(number);
        terminals.push_back({{"id", "T-" + n},
                             {"text", "T" + n},
                             {"number", number},
                             {"ports",
                              {{{"name", "T" + n},
                                {"side", 0},
                                {"modes", 1},
                                {"number", n},
                                {"path", "S.CIR1.TRM00" + n + ".1"},
                                {"connectedTo", "S.CIR1.CON002." + n},
                                {"domain", json::object()}}}}});
    }
    return project;
}

// |S[row][0]| of the launch from the In port.
double FromIn(const HybridRun& run, int row) { return std::abs(run.rows[0][std::size_t(row) * 4]); }

// The run full-vector (one-component mode files).
json FullVector(json project)
{
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["vector"] = true;
    enginerun::SolverSettingsOf(project)["vector"] = true;
    return project;
}

// A run of one kind (semi- or full-vector, with one- or two-component mode files) in
// one polarisation (X or Y).
struct Kind {
    bool full;
    bool y;
    bool vectorModes = false;
    std::string Name() const
    {
        return std::string(full ? "full-vector " : "semi-vector ") + (y ? "Y" : "X") +
               (vectorModes ? " (full-vector modes)" : "");
    }
};

// Whether the runs of this kind are made: an instrumented build makes the X runs
// alone, the Y runs taking the same faces through the same loops (they took 40 %
// of this program's time there).
bool Runs(const Kind& kind) { return !(enginerun::kInstrumented && kind.y); }

// The project run as `kind` says: the circuit's and the device's polarisation (1 X,
// 2 Y), the vector switch and the kind of the waveguide's mode files.
HybridRun RunAs(json project, const Kind& kind)
{
    const int code = kind.y ? 2 : 1;
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = code;
    enginerun::SolverSettingsOf(project)["polarization"] = code;
    if (kind.full) project = FullVector(project);
    if (kind.vectorModes) {
        (*enginerun::FindObject(project, "ModeSolver"))["vector"] = true;
        enginerun::SolverSettingsOf(project)["option52"] = 1;
    }
    return HybridRun(project, kind.y ? "results/System1/Circuit1/HybridStrip/Sim/2.ey.spm" : kHybrid);
}

}  // namespace

// The full-vector runs launch the guide's full-vector modes: a one-component mode is
// not a mode of the full-vector march, which radiates part of it (Y: |S21| 0.939, X:
// 0.022 into each side port) where the two-component mode keeps |S21| 0.966 (Y) and
// sends 0.0023 (Y), 0.014 (X) into each side port.
TEST(BPMFDTD3DSidePorts, GuidedStripSendsNothingToTheSideFaces)
{
    for (const Kind kind : {Kind{false, false}, Kind{true, false, true}, Kind{false, true}, Kind{true, true, true}}) {
        if (!Runs(kind)) continue;
        json project = WithSidePorts(Hybrid("hybrid_strip_region.json"));
        json& strip = enginerun::FirstConnector(project)["channels"][0]["domain"]["topShape"];
        strip["width"] = 3.0, strip["widthExpr"] = "3.0";
        const HybridRun run = RunAs(project, kind);
        ASSERT_EQ(run.rows.size(), 1u) << run.output;
        ASSERT_EQ(run.rows[0].size(), 16u);
        std::printf("%s: |S21| %.4f, bottom %.2e, top %.2e\n", kind.Name().c_str(), FromIn(run, 1), FromIn(run, 2),
                    FromIn(run, 3));
        EXPECT_GT(FromIn(run, 1), 0.95) << kind.Name();
        EXPECT_LT(FromIn(run, 2), 0.02) << kind.Name();
        EXPECT_LT(FromIn(run, 3), 0.02) << kind.Name();
        // Side ports are never launched: their columns keep the empty value.
        for (int row = 0; row < 4; ++row) EXPECT_LT(std::abs(run.rows[0][std::size_t(row) * 4 + 2]), 1e-12);
    }
}

// No strip after the launch: the mode launched at y = 1.5 um (or 0.5 um) spreads in
// the oxide and leaves mostly through the nearer face. A full-vector port counts the
// power its mode carries out through the face, (E x H*) along the face's normal, so a
// wave grazing the face counts less than in a semi-vector port, which sees E alone:
// over z = 0.5 .. 2.5 the beam meets the nearer face at about 20 degrees and the
// farther at 45. Ports over z = 0.1 .. 1.1, where the beam meets the nearer face more
// steeply, read it first in both kinds.
// The full-vector overlap is the mean of an E part (sum E_f x h*) and an H part (sum
// e* x H_f), each normalised by the mode's power. The port's mode is the silicon strip's,
// whose H is larger against its E (n_eff 1.90 in X, 2.52 in Y) than the oxide wave's, so
// the H part reads about half the E part at the nearer face in both polarisations.
// Semi-vector X sees E weighted by the strip mode's own permittivity (0.331; 0.269
// when it was weighted by the oxide face's), semi-vector Y sees H (0.234), so
// full-vector X reads below semi-vector X (0.192) and Y above semi-vector Y (0.260),
// neither by more than the impedance step allows.
TEST(BPMFDTD3DSidePorts, BeamLeavesThroughTheNearerFace)
{
    struct Case {
        Kind kind;
        double from, length;
        int semi;  // full-vector: the semi-vector case of its polarisation over the same ports
    };
    const Case cases[] = {{{false, false}, 0.5, 2.0, -1},
                          {{false, false}, 0.1, 1.0, -1},
                          {{true, false}, 0.1, 1.0, 1},
                          {{false, true}, 0.1, 1.0, -1},
                          {{true, true}, 0.1, 1.0, 3}};
    constexpr int kCases = int(std::size(cases));
    double bottom[kCases][2] = {}, top[kCases][2] = {};  // [case][launch]
    for (int c = 0; c < kCases; ++c) {
        const Kind kind = cases[c].kind;
        if (!Runs(kind)) continue;
        double* b = bottom[c];
        double* t = top[c];
        for (int k = 0; k < 2; ++k) {
            const double centre = k == 0 ? 1.5 : 0.5;
            json project = WithSidePorts(Hybrid("hybrid_strip_region.json"), cases[c].from, cases[c].length);
            json& device = enginerun::FirstConnector(project);
            device["reflectRegions"] = json::array();
            json& strip = device["channels"][0]["domain"]["topShape"];
            strip["width"] = 0.025, strip["widthExpr"] = "0.025";
            for (json* shape :
                 {&strip, &device["ports"][0]["domain"]["topShape"], &device["ports"][1]["domain"]["topShape"]})
                (*shape)["bottom"] = centre - 0.25, (*shape)["bottomExpr"] = std::to_string(centre - 0.25);
            const HybridRun run = RunAs(project, kind);
            ASSERT_EQ(run.rows.size(), 1u) << run.output;
            ASSERT_EQ(run.rows[0].size(), 16u);
            b[k] = FromIn(run, 2), t[k] = FromIn(run, 3);
            std::printf(
                "%s, ports from z = %.1f um, launch at y = %.1f um: |S11| %.3f, |S21| %.3f, bottom %.3f, top %.3f\n",
                kind.Name().c_str(), cases[c].from, centre, FromIn(run, 0), FromIn(run, 1), b[k], t[k]);
            // The power into the ports is at most the launched power.
            EXPECT_LE(std::norm(b[k]) + std::norm(t[k]) + std::norm(FromIn(run, 1)) + std::norm(FromIn(run, 0)), 1.0)
                << kind.Name();
        }
        EXPECT_GT(t[0], 1.3 * b[0]) << kind.Name();
        EXPECT_GT(b[1], 1.3 * t[1]) << kind.Name();
        // The device is symmetric about y = 1 um: mirrored launches mirror the faces.
        EXPECT_NEAR(t[0], b[1], 0.1 * t[0]) << kind.Name();
        EXPECT_NEAR(b[0], t[1], 0.1 * b[0]) << kind.Name();
        // The nearer face's port, full- against semi-vector (the farther face is reached
        // by the part of the beam that the two marches spread differently): X reads less
        // (0.58 of semi-vector), Y more (1.11); the mode's H made with the face's oxide
        // index in place of its own read Y at 2.95 of semi-vector.
        if (const int semi = cases[c].semi; semi >= 0) {
            const double lowest = kind.y ? 1.0 : 0.45, highest = kind.y ? 1.6 : 1.0;
            for (const double ratio : {t[0] / top[semi][0], b[1] / bottom[semi][1]}) {
                EXPECT_GT(ratio, lowest) << kind.Name();
                EXPECT_LT(ratio, highest) << kind.Name();
            }
        }
    }
}

// The beam launched 0.75 um from the top face, with and without a reflective region
// over z = 0.9 .. 1.5 um of plain oxide: the window's face cells take the place of the
// march's there, and the side ports read about what they read without the window.
// In a full-vector run the window's own Ez and Hz stand where the march's come from
// the curl of its transverse fields; at the bottom face, which the beam meets at
// about 45 degrees, the wide-angle march's H is further off the window's (0.102
// against 0.138, where the E of the semi-vector run gives 0.096 against 0.090).
//
// How far the march's faces are off the window's is set by the march's Pade order,
// not by the face reading: the march steps with the reference index of the launched
// mode, n_eff 1.90 in X and 2.52 in Y, while the beam runs in oxide (1.444). The
// (1,1) step then turns a 45 degree oxide wave to 38.5 degrees in X and 33 in Y, with
// a phase error of 0.23 and 0.68 rad/um, so at order 1 the Y march reaches the bottom
// face late and flat and reads it 18 % above the window (0.083 against 0.068, 0.7 rad
// apart). Halving dy and dz leaves this as it is (0.080 / 0.066); order 2 removes it
// (X bottom 0.079 / 0.082, top 0.141 / 0.133; Y bottom 0.064 / 0.063, top 0.105 /
// 0.099; order 3 alike). With the oxide's index as the march's reference, both read a
// tilted beam's face in oxide as the exact wave (window 2.5 %, march 5 %), the same in
// X and Y (test_hybrid3d_window.cpp).
TEST(BPMFDTD3DSidePorts, WindowFacesContinueTheMarchFaces)
{
    // Semi-vector only: the full-vector march damps steep components (about 10 % of
    // the amplitude per um at 45 degrees, the price of keeping its evanescent
    // eigenvalues from growing), so at these angles its face readings fall short of
    // the window's (bottom 0.070 / 0.116, top 0.076 / 0.091) by design. The
    // full-vector face fields are checked against a plane wave's power instead.
    struct Case {
        Kind kind;
        const char* pade;
        double magnitudes;  // band of the magnitudes, relative to the march's
        double phasors;     // band of the complex readings (0: not checked)
    };
    // The example's order 1 in X: the magnitudes agree within 12 % (0.090 / 0.096 and
    // 0.137 / 0.151). Order 2: magnitudes within 2-6 %, the complex readings within
    // 4.4-8.4 % in both polarisations.
    const Case cases[] = {{{false, false}, "1", 0.12, 0.0},
                          {{false, false}, "2", 0.08, 0.12},
                          {{false, true}, "2", 0.08, 0.12}};
    for (const Case& c : cases) {
        const Kind kind = c.kind;
        if (!Runs(kind)) continue;
        cplx side[2][2];
        for (int k = 0; k < 2; ++k) {
            json project = WithSidePorts(Hybrid("hybrid_strip_region.json"));
            enginerun::SetSolverParameter(project, "Pade_Order", c.pade);
            json& device = enginerun::FirstConnector(project);
            if (k == 0)
                device["reflectRegions"] = json::array();
            else
                SetRegion(project, 0.9, 0.6);
            json& strip = device["channels"][0]["domain"]["topShape"];
            strip["width"] = 0.025, strip["widthExpr"] = "0.025";
            for (json* shape :
                 {&strip, &device["ports"][0]["domain"]["topShape"], &device["ports"][1]["domain"]["topShape"]})
                (*shape)["bottom"] = 1.25, (*shape)["bottomExpr"] = "1.25";
            const HybridRun run = RunAs(project, kind);
            ASSERT_EQ(run.rows.size(), 1u) << run.output;
            ASSERT_EQ(run.rows[0].size(), 16u);
            side[k][0] = run.rows[0][8], side[k][1] = run.rows[0][12];
        }
        for (int f = 0; f < 2; ++f) {
            std::printf("%s, Pade order %s, %s port: march %.4f%+.4fi, with the window %.4f%+.4fi\n",
                        kind.Name().c_str(), c.pade, f == 0 ? "bottom" : "top", side[0][f].real(), side[0][f].imag(),
                        side[1][f].real(), side[1][f].imag());
            const double march = std::abs(side[0][f]);
            EXPECT_NEAR(std::abs(side[1][f]), march, c.magnitudes * march) << kind.Name() << ", order " << c.pade;
            if (c.phasors > 0)
                EXPECT_LT(std::abs(side[1][f] - side[0][f]), c.phasors * march) << kind.Name() << ", order " << c.pade;
        }
    }
}
