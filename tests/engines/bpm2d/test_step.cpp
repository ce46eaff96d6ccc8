// The 2D BPM engine across an abrupt step between two slab guides, run by the
// host program: the power the launched mode passes into the other guide's mode
// is the exact overlap of the two slab modes, the same both ways, for TE and TM.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "kernels/zoriv/zoriv.h"
#include "tests/engines/bpm2d/BpmProjects.h"

namespace {

using bpmprojects::json;

constexpr double kLambda = 1.55, kCore = 1.6, kCladding = 1.45;
constexpr int kTE = 2, kTM = 4;  // the mode kernel's polarisation codes

// The principal field (TE Ex, TM Hx) of the fundamental mode of a guide of
// width w centred in a window of `cells` cells of size h, from the exact slab
// solution; the permittivity of each cell in eps.
std::vector<double> ExactMode(int code, double w, int cells, double h, std::vector<double>& eps)
{
    const int option = 1, wanted = 1;
    int found = 0, status = 0;
    double neff = 0;
    std::vector<double> e(cells), hField(cells), widths(cells, h);
    const double start = 0.5 * (cells * h - w), tol1 = 1e-10, tol2 = 1e-10, tol3 = 1e-3;
    RAMODE1D3(&code, &option, &cells, &kCore, &kCladding, &kCladding, &w, &kLambda, &wanted, &found, &neff, e.data(),
              hField.data(), widths.data(), &start, &tol1, &tol2, &tol3, &status);
    EXPECT_EQ(status, 0);
    eps.resize(cells);
    for (int j = 0; j < cells; ++j) {
        const double y = (j + 0.5) * h;
        eps[j] = std::fabs(y - 0.5 * cells * h) < 0.5 * w ? kCore * kCore : kCladding * kCladding;
    }
    return code == kTM ? hField : e;
}

// Overlaps of the fundamental modes of the two guides (principal fields m1,
// m2 on the profiles eps1, eps2). TE: (int E1 E2)^2 / (int E1^2 int E2^2),
// the power a step passes into the other guide's mode when the small
// reflection is left out. TM: the integrals of H carry 1/n^2, and the cross
// integral can take either guide's: the mode matching of E x H takes one of
// each, (int H1 H2 / n1^2)(int H1 H2 / n2^2) / (int H1^2 / n1^2 int H2^2 / n2^2);
// the geometric mean 1/(n1 n2) in both cross integrals gives the form a march
// that carries H / n across the step converges to.
struct Overlaps {
    double te = 0, tmProduct = 0, tmMean = 0;
};

Overlaps ExactOverlaps(double w1, double w2)
{
    const int cells = 16000;  // 1 nm cells over 16 um: the core edges lie on cell edges
    const double h = 16.0 / cells;
    Overlaps result;
    for (const int code : {kTE, kTM}) {
        std::vector<double> eps1, eps2;
        const std::vector<double> m1 = ExactMode(code, w1, cells, h, eps1), m2 = ExactMode(code, w2, cells, h, eps2);
        double c1 = 0, c2 = 0, mean = 0, n1 = 0, n2 = 0;
        for (int j = 0; j < cells; ++j) {
            const double u1 = code == kTM ? 1 / eps1[j] : 1, u2 = code == kTM ? 1 / eps2[j] : 1;
            c1 += u1 * m1[j] * m2[j];
            c2 += u2 * m1[j] * m2[j];
            mean += std::sqrt(u1 * u2) * m1[j] * m2[j];
            n1 += u1 * m1[j] * m1[j];
            n2 += u2 * m2[j] * m2[j];
        }
        if (code == kTE) {
            result.te = c1 * c2 / (n1 * n2);
        } else {
            result.tmProduct = c1 * c2 / (n1 * n2);
            result.tmMean = mean * mean / (n1 * n2);
        }
    }
    return result;
}

// |S21|^2, TE and TM, of a 40 um guide made of sections of the given widths,
// on 50 nm cells over a 16 um window and 0.2 um steps.
std::vector<double> PassedPower(const std::vector<double>& widths)
{
    bpmprojects::Settings s;
    s.polarization = 3;
    s.yLength = 16;
    s.yPoints = 321;
    s.zPoints = 201;
    const double L = 40;
    json project = bpmprojects::ProjectWith(bpmprojects::SectionedDevice(L, widths, kCore, kCladding, 8), s, L);
    (*enginerun::FindObject(project, "CircuitSolver"))["polarization"] = 3;  // the circuit asks for both too
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(project);
    const enginerun::VenqRun run = enginerun::RunVenq(path);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<double> power;
    for (const char* file : {"results/Dut/Sim/2.ex.spm", "results/Dut/Sim/2.ey.spm"}) {
        const auto rows = enginerun::ReadSParameterRows((folder.Path() / file).string());
        EXPECT_FALSE(rows.empty()) << file << "\n" << run.output;
        power.push_back(rows.empty() || rows.back().size() != 4 ? 0.0 : std::norm(rows.back()[1]));
    }
    return power;
}

TEST(GuideStep, PassesTheExactModeOverlapTheSameBothWays)
{
    // 1 um and 2 um guides (1.6 in 1.45, mode indices TE 1.540 and 1.575). The
    // engine's figures fall as dy^2 towards the overlaps: TE 0.96062, 0.96087,
    // 0.96093 at dy = 50, 25, 12.5 nm (overlap 0.96095); TM 0.97479, 0.97496,
    // 0.97500 (the 1/(n1 n2) form 0.97502, the E x H form 0.97674). The step
    // solved with both fields continuous and its reflection (the facet kernel,
    // converged) passes TE 0.96008 and TM 0.97571, between the two TM forms.
    const Overlaps exact = ExactOverlaps(1, 2);
    const std::vector<double> up = PassedPower({1, 2}), down = PassedPower({2, 1});
    ASSERT_EQ(up.size(), 2u);
    ASSERT_EQ(down.size(), 2u);
    std::printf("TE: overlap %.5f, 1 -> 2 um %.5f, 2 -> 1 um %.5f\n", exact.te, up[0], down[0]);
    std::printf("TM: overlaps %.5f (1/(n1 n2)) and %.5f (E x H), 1 -> 2 um %.5f, 2 -> 1 um %.5f\n", exact.tmMean,
                exact.tmProduct, up[1], down[1]);
    EXPECT_NEAR(up[0], exact.te, 1e-3);
    EXPECT_NEAR(up[1], exact.tmMean, 1e-3);
    EXPECT_NEAR(up[1], exact.tmProduct, 2.5e-3);
    // Reciprocal: the same power launched from either guide.
    EXPECT_NEAR(up[0], down[0], 1e-5);
    EXPECT_NEAR(up[1], down[1], 1e-5);
}

TEST(GuideTaper, KeepsItsPowerTheSameBothWays)
{
    // A staircase taper from 1 to 2 um in 20 steps over 40 um: nearly all the
    // power stays in the mode, and no more than was sent in (TE 0.99828, TM
    // 0.99806 one way, 0.99816 the other). Plain projections of unit-power
    // modes, with Hx carried unchanged across the steps, gave TE 1.0207 and
    // TM 0.9805 one way, 0.9763 and 1.0185 the other. The two ways march with
    // different reference indices (the launched mode's), which is what is left
    // between them.
    std::vector<double> widths;
    for (int k = 0; k <= 20; ++k) widths.push_back(1 + k / 20.0);
    const std::vector<double> up = PassedPower(widths);
    std::reverse(widths.begin(), widths.end());
    const std::vector<double> down = PassedPower(widths);
    ASSERT_EQ(up.size(), 2u);
    ASSERT_EQ(down.size(), 2u);
    for (int pol = 0; pol < 2; ++pol) {
        std::printf("%s: 1 -> 2 um %.6f, 2 -> 1 um %.6f\n", pol == 0 ? "TE" : "TM", up[pol], down[pol]);
        EXPECT_GT(up[pol], 0.99);
        EXPECT_LE(up[pol], 1.0);
        EXPECT_NEAR(up[pol], down[pol], 3e-4);
    }
}

}  // namespace
