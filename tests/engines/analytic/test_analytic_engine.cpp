// The analytic engines through `venq run` on the example projects: the
// directional coupler against the supermodes of its cross-section (and its
// uncoupled through arm against the phase of a straight guide), the 2 x 2 MMI
// at three halves of the beat length, the star coupler's passivity and
// reciprocity, the arrayed-waveguide grating against the grating equation, and
// the dispatcher's refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
using C = std::complex<double>;
using Matrix = std::vector<std::vector<C>>;

// The matrices of an S-parameter file, one per line after the header.
std::vector<Matrix> ReadSParameters(const std::string& text)
{
    std::vector<Matrix> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream values(line);
        std::vector<C> v;
        double re = 0, im = 0;
        while (values >> re >> im) v.emplace_back(re, im);
        const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(v.size()))));
        Matrix m(n, std::vector<C>(n));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) m[r][c] = v[static_cast<std::size_t>(r) * n + c];
        rows.push_back(m);
    }
    return rows;
}

json& Device(json& project, const std::string& name) { return *enginerun::FindObject(project, name); }

void SetVariable(json& device, const std::string& name, double value)
{
    for (json& v : device["variables"])
        if (v["name"] == name) {
            v["value"] = value;
            std::ostringstream text;
            text.precision(17);
            text << value;
            v["expression"] = text.str();
            return;
        }
    FAIL() << "no variable " << name;
}

void SetWavelengths(json& device, double from, double to, int points)
{
    json& w = device["solverSettings"]["globalVariables"][0];
    w["from"] = std::to_string(from);
    w["to"] = std::to_string(to);
    w["points"] = points;
    w["current"] = from;
}

// Runs the project and returns the matrices of the device's file with that
// suffix, read where the result naming puts it (<folder>/Sim/<number><suffix>).
std::vector<Matrix> RunAndRead(enginerun::ProjectFolder& folder, const json& project, const std::string& device,
                               const std::string& suffix)
{
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    const json& d = *enginerun::FindObject(const_cast<json&>(project), device);
    const std::string path = d["folder"].get<std::string>() + "/Sim/" + std::to_string(d["number"].get<int>()) + suffix;
    const std::string text = folder.ReadText(path);
    EXPECT_FALSE(text.empty()) << "no " << path << "\n" << run.output;
    return ReadSParameters(text);
}

// Half the beat of the two supermodes of two equal slabs (W, gap D): kappa in 1/um.
double SupermodeKappa(int code, double nc, double ns, double w, double d, double lambda)
{
    const int guiding = 1, inner = 3;
    const double indices[10] = {ns, 0, nc, 0, ns, 0, nc, 0, ns, 0};
    const double thick[5] = {0, w, d, w, 0};
    const double low = ns, high = nc, tol = 1e-12;
    double n[2][2] = {{0, 0}, {0, 0}};
    for (int mode = 0; mode < 2; ++mode) {
        int status = -1;
        CAMULTILAYER1D0(&code, &guiding, &mode, &inner, &lambda, indices, thick, n[mode], &low, &high, &tol, &tol,
                        &status);
        EXPECT_EQ(status, 0);
    }
    return M_PI * (n[0][0] - n[1][0]) / lambda;
}

// The coupler example made straight: guides of width w (the example's) a gap
// apart whose arms never leave the coupling separation, coupled over a
// length, at one wavelength, in X polarisation.
json StraightCoupler(double w, double gap, double length, double lambda)
{
    json project = enginerun::LoadExample("examples/analytic/coupler/coupler.json");
    json& device = Device(project, "DirectionalCoupler");
    SetVariable(device, "D", gap);
    for (const char* name : {"Dp1", "Dp2", "Dp3", "Dp4"}) SetVariable(device, name, 0.5 * (w + gap));
    for (const char* name : {"L1", "L2", "Lb1", "Lb2"}) SetVariable(device, name, 0.0);
    SetVariable(device, "Lc", length);
    SetWavelengths(device, lambda, lambda, 1);
    device["solverSettings"]["polarization"] = 1;
    return project;
}

TEST(AnalyticEngine, StraightCouplerIsLosslessAndCouplesAtHalfTheSupermodeBeat)
{
    const double nc = 1.5, ns = 1.45, w = 2.0, gap = 2.0, lambda = 1.55;
    const double kappa = SupermodeKappa(2, nc, ns, w, gap, lambda);
    for (const double length : {1.0 / kappa, M_PI / (2 * kappa)}) {
        enginerun::ProjectFolder folder;
        const json project = StraightCoupler(w, gap, length, lambda);
        const std::vector<Matrix> s = RunAndRead(folder, project, "DirectionalCoupler", ".ex.spm");
        ASSERT_EQ(s.size(), 1u);
        const double cross = std::norm(s[0][0][2]), through = std::norm(s[0][0][3]);
        EXPECT_NEAR(cross + through, 1.0, 1e-5);
        EXPECT_EQ(s[0][0][0], C(0, 0));
        const double fitted = std::asin(std::sqrt(std::min(cross, 1.0))) / length;
        if (length < 1.1 / kappa)
            EXPECT_NEAR(fitted / kappa, 1.0, 0.01) << "kappa " << kappa;
        else
            EXPECT_GT(cross, 0.999);
    }
}

// Guides too far apart to couple: the through arm is a straight guide, with
// the phase e^{-i k0 neff L} of its length (neff of the one slab).
TEST(AnalyticEngine, UncoupledThroughArmCarriesThePhaseOfItsLength)
{
    const double nc = 1.5, ns = 1.45, w = 2.0, gap = 10.0, lambda = 1.55;
    int code = 2, wanted = 1, found = 0, status = -1;
    double neff = 0;
    const double tol = 1e-12;
    RAMODE1D30(&code, &nc, &ns, &ns, &w, &lambda, &wanted, &found, &neff, &tol, &tol, &tol, &status);
    ASSERT_EQ(status, 0);
    for (const double length : {50.0, 137.3}) {
        enginerun::ProjectFolder folder;
        const json project = StraightCoupler(w, gap, length, lambda);
        const std::vector<Matrix> s = RunAndRead(folder, project, "DirectionalCoupler", ".ex.spm");
        ASSERT_EQ(s.size(), 1u);
        const C through = s[0][0][3];
        EXPECT_GT(std::norm(through), 0.999) << length;
        const double expected = -2 * M_PI / lambda * neff * length;
        // The engine's finite-difference index differs from the exact one by
        // about 1e-5: a few hundredths of a radian over these lengths.
        EXPECT_NEAR(std::remainder(std::arg(through) - expected, 2 * M_PI), 0.0, 0.05) << length;
    }
}

TEST(AnalyticEngine, DegenerateCouplerIsRefusedWithAMessage)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/coupler/coupler.json");
    json& device = Device(project, "DirectionalCoupler");
    for (const char* name : {"L1", "L2", "Lb1", "Lb2", "Lc"}) SetVariable(device, name, 0.0);
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_NE(run.output.find("CMT solver error - the guide width"), std::string::npos) << run.output;
    EXPECT_TRUE(folder.ReadText("results/DirectionalCoupler/Sim/2.ex.spm").empty());
}

TEST(AnalyticEngine, TwoByTwoMmiSplitsEvenlyInQuadrature)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/mmi2x2/mmi2x2.json");
    const std::vector<Matrix> s = RunAndRead(folder, project, "MMI2x2", ".ex.spm");
    ASSERT_EQ(s.size(), 3u);
    const Matrix& m = s[1];  // 1.55 um, the design wavelength
    const double bar = std::norm(m[2][0]), cross = std::norm(m[3][0]);
    EXPECT_NEAR(bar / (bar + cross), 0.5, 0.02);
    EXPECT_GT(bar + cross, 0.95);
    EXPECT_NEAR(std::abs(std::arg(m[3][0] / m[2][0])) * 180 / M_PI, 90.0, 3.0);
}

TEST(AnalyticEngine, StarCouplerIsPassiveAndReciprocal)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/star/star.json");
    const std::vector<Matrix> s = RunAndRead(folder, project, "StarCoupler", ".ex.spm");
    ASSERT_EQ(s.size(), 3u);
    for (const Matrix& m : s) {
        const int q = static_cast<int>(m.size());
        double received = 0;
        for (int c = 0; c < q; ++c) {
            double column = 0;
            for (int r = 0; r < q; ++r) {
                column += std::norm(m[r][c]);
                EXPECT_NEAR(std::abs(m[r][c] - m[c][r]), 0.0, 1e-5);
            }
            EXPECT_LE(column, 1.0 + 1e-5);
            if (c == 0) received = column;
        }
        EXPECT_GT(received, 0.2);  // five 3 um guides in a ~40 um wide far field
    }
}

double SlabIndex(double lambda)
{
    const int code = 2, wanted = 1;
    int found = 0, status = 0;
    const double nc = 1.5, ns = 1.45, w = 3.0, tol = 1e-12;
    double n = 0;
    RAMODE1D30(&code, &nc, &ns, &ns, &w, &lambda, &wanted, &found, &n, &tol, &tol, &tol, &status);
    return n;
}

// Wavelength of the largest transmission from input 2 (centre) to an output,
// refined by the parabola through the best sample and its neighbours.
double Peak(const std::vector<Matrix>& s, int output, double from, double to)
{
    const int n = static_cast<int>(s.size());
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i) t[i] = std::norm(s[i][output][1]);
    int top = 1;
    for (int i = 1; i < n - 1; ++i)
        if (t[i] > t[top]) top = i;
    const double a = t[top - 1], b = t[top], c = t[top + 1];
    const double step = (to - from) / (n - 1);
    return from + (top + 0.5 * (a - c) / (a - 2 * b + c)) * step;
}

TEST(AnalyticEngine, ArrayedGratingFollowsTheGratingEquation)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/awg/awg.json");
    json& device = Device(project, "ArrayedWaveguideGrating");
    double dL = 0, Lf = 0, pitch = 0;
    for (const json& v : device["variables"]) {
        if (v["name"] == "dL") dL = v["value"];
        if (v["name"] == "Lf") Lf = v["value"];
        if (v["name"] == "Sx5") pitch = v["value"];  // outputs at -2p .. 2p: Sx5 = -p
    }
    pitch = std::abs(pitch);
    const double from = 1.5455, to = 1.5545;
    SetWavelengths(device, from, to, 37);
    const std::vector<Matrix> s = RunAndRead(folder, project, "ArrayedWaveguideGrating", ".ex.spm");
    ASSERT_EQ(s.size(), 37u);
    // Passive and reciprocal at every wavelength.
    for (const Matrix& m : s) {
        for (std::size_t c = 0; c < m.size(); ++c) {
            double column = 0;
            for (std::size_t r = 0; r < m.size(); ++r) {
                column += std::norm(m[r][c]);
                EXPECT_NEAR(std::abs(m[r][c] - m[c][r]), 0.0, 1e-5);
            }
            EXPECT_LE(column, 1.0 + 1e-5);
        }
    }
    // Central channel (output 3 of 5, index 5) at the design wavelength n dL = 30 lambda.
    double design = 1.55;
    for (int i = 0; i < 50; ++i) design = SlabIndex(design) * dL / 30;
    EXPECT_NEAR(Peak(s, 5, from, to), design, 0.01 * 0.0018);
    // Channel spacing: d(theta)/d(lambda) = dL ng / (lambda ns d), theta = Sx / Lf.
    const double h = 1e-4;
    const double n0 = SlabIndex(design);
    const double ng = n0 - design * (SlabIndex(design + h) - SlabIndex(design - h)) / (2 * h);
    const double slab = 1.5, arrayPitch = 6.0;
    const double spacing = pitch / Lf * design * slab * arrayPitch / (dL * ng);
    const double measured = std::abs(Peak(s, 6, from, to) - Peak(s, 4, from, to)) / 2;
    EXPECT_NEAR(measured / spacing, 1.0, 0.01);

    // Free spectral range: the next order (29) of the central channel.
    double next = 1.6;
    for (int i = 0; i < 50; ++i) next = SlabIndex(next) * dL / 29;
    enginerun::ProjectFolder second;
    SetWavelengths(device, next - 0.0015, next + 0.0015, 13);
    const std::vector<Matrix> far = RunAndRead(second, project, "ArrayedWaveguideGrating", ".ex.spm");
    ASSERT_EQ(far.size(), 13u);
    const double fsr = Peak(far, 5, next - 0.0015, next + 0.0015) - Peak(s, 5, from, to);
    EXPECT_NEAR(fsr / (next - design), 1.0, 0.01);
}

TEST(AnalyticEngine, ComponentCodesWithoutAModelGiveNoResults)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/mmi2x2/mmi2x2.json");
    Device(project, "MMI2x2")["componentType"] = 1016000;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_TRUE(folder.ReadText("results/MMI2x2/Sim/1.ex.spm").empty()) << run.output;
}

TEST(AnalyticEngine, MmiFieldRunWritesOneCompleteBlock)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/analytic/mmi2x2/mmi2x2.json");
    Device(project, "MMI2x2")["solverSettings"]["sParameterRun"] = 0;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    const std::string field = folder.ReadText("results/MMI2x2/Sim/1.ex.fld");
    ASSERT_FALSE(field.empty()) << run.output;
    std::istringstream text(field);
    std::string line;
    int lines = 0;
    while (std::getline(text, line)) ++lines;
    // Six header lines, 200 z and 200 y coordinates, 200 x 200 amplitudes.
    EXPECT_EQ(lines, 6 + 200 + 200 + 200 * 200);
}

}  // namespace
