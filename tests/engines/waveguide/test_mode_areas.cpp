// Effective areas and spot sizes of the waveguide engine against physics: a
// separable weakly guiding core, whose fundamental mode is the product of two
// slab modes and whose effective area is the product of theirs; and a
// silicon strip, whose written areas are recomputed from the written mode
// fields and compared with the full-vector modes' areas.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

#include "engines/waveguide/CWaveGuideEngine.h"
#include "tests/engines/waveguide/WaveGuideTestSupport.h"

namespace {

using wgtest::CrossSection;
using wgtest::Rect;

double Value(const wgtest::Run& run, const char* suffix, int w = 0)
{
    return TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, run.Base() + suffix).real();
}

// (sum |f|^2)^2 / sum |f|^4 times the cell area, f per cell.
double AreaOf(const std::vector<double>& squared, double cellArea)
{
    double i2 = 0, i4 = 0;
    for (double a2 : squared) {
        i2 += a2;
        i4 += a2 * a2;
    }
    return i4 > 0 ? cellArea * i2 * i2 / i4 : 0.0;
}

// Squared magnitudes of the first mode's field in a field file (one
// component of a semi-vector file, both of a full-vector one).
std::vector<double> SquaredField(const wgtest::Run& run, const char* suffix, bool full)
{
    std::vector<double> out;
    for (int component = 0; component < (full ? 2 : 1); ++component) {
        std::vector<TComplex> f;
        if (!TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, component, run.Base() + suffix, f)) return {};
        out.resize(f.size(), 0.0);
        for (std::size_t c = 0; c < f.size(); ++c) out[c] += std::norm(f[c]);
    }
    return out;
}

// Effective area (integral f^2)^2 / integral f^4 of the fundamental TE mode of
// a symmetric slab (core eps + delta, thickness t), from its exact field:
// cos(kappa x) in the core, cos(kappa t/2) exp(-gamma (|x| - t/2)) outside.
double SlabArea(double lambda, double delta, double t)
{
    const double k0 = 2 * M_PI / lambda;
    const double V2 = k0 * k0 * delta;  // kappa^2 + gamma^2
    const double d = t / 2;
    // kappa d in (0, pi/2): kappa tan(kappa d) = sqrt(V2 - kappa^2).
    double lo = 0, hi = std::min(M_PI / 2 / d, std::sqrt(V2));
    for (int i = 0; i < 200; ++i) {
        const double k = 0.5 * (lo + hi);
        (k * std::tan(k * d) < std::sqrt(V2 - k * k) ? lo : hi) = k;
    }
    const double kappa = 0.5 * (lo + hi);
    const double gamma = std::sqrt(V2 - kappa * kappa);
    const double c = std::cos(kappa * d);
    // Core integrals in closed form, cladding ones too (both sides).
    const double s2 = d + std::sin(2 * kappa * d) / (2 * kappa);
    const double s4 = 0.75 * d + std::sin(2 * kappa * d) / (2 * kappa) + std::sin(4 * kappa * d) / (16 * kappa);
    const double i2 = s2 + c * c / gamma;
    const double i4 = s4 + std::pow(c, 4) / (2 * gamma);
    return i2 * i2 / i4;
}

// A square core of side t in a cross of two slabs: eps(x, y) =
// eps_a(x) + eps_b(y) - eps_clad, so the scalar wave equation separates and
// its fundamental mode is X(x) Y(y): the effective area is the product of the
// two slabs' areas. The window's edges are far in the evanescent tails.
TEST(ModeAreas, SeparableWeaklyGuidingCoreGivesTheProductOfTheSlabAreas)
{
    const double clad = 1.444, t = 4.0, size = 16.0, cell = 0.1;
    const double eps = clad * clad, delta = 0.04;
    const double arm = std::sqrt(eps + delta), core = std::sqrt(eps + 2 * delta);
    const double a = (size - t) / 2;
    CrossSection c;
    c.sizeX = c.sizeY = size;
    c.cellsX = c.cellsY = static_cast<int>(size / cell + 0.5);
    c.background = clad;
    // left/width along y, bottom/height along x.
    c.rects = {{a, a, t, t, core}, {0, a, a, t, arm}, {a + t, a, a, t, arm}, {a, 0, t, a, arm}, {a, a + t, t, a, arm}};
    c.polarization = 3;
    wgtest::Run run(c);
    ASSERT_TRUE(run.Execute().has_value());
    const double slab = SlabArea(1.55, delta, t);
    const double exact = slab * slab;
    for (const char* pass : {".ex.s.aef", ".ey.s.aef"}) {
        const double area = Value(run, pass);
        std::printf("%s %.5f um^2, product of the slab areas %.5f um^2\n", pass, area, exact);
        // The slabs separate exactly for the scalar wave equation; the X
        // pass's E form and the Y pass's H form differ from it, and from each
        // other, at the order of delta / eps = 2 % (measured at cells of 0.2,
        // 0.1 and 0.05 um: X -1.6, -1.5, -1.5 %, Y -0.8, -0.7, -0.7 %).
        EXPECT_NEAR(area / exact, 1.0, 0.02) << pass;
    }
}

// The 500 x 220 nm silicon strip in silica: each written area is the one of
// the field the pass measures (X: the displacement eps Ex of the written Ex
// and index files; Y: the written Hx; full vector: the written (Hx, Hy)), and
// the semi-vector areas lie near the full-vector ones. The X pass's partner
// Hy, which swings through both signs beside the strip's corners, gives
// 0.07 um^2 on this grid and 0.027 um^2 on the example's finer one.
TEST(ModeAreas, SiliconStripAreasFollowTheWrittenFieldsAndTheFullVectorModes)
{
    // Cells of 20 nm across the height and 25 nm across the width: the
    // strip's faces lie on cell faces.
    CrossSection c = wgtest::Strip(0.025, 0.5, 0.22);
    c.sizeX = 2.2;
    c.cellsX = 110;
    c.polarization = 3;
    c.fullVector = true;
    wgtest::Run run(c);
    ASSERT_TRUE(run.Execute().has_value());
    const double cellArea = 0.02 * 0.025;

    std::vector<double> re, im;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(0, 0, 0, run.Base() + ".ex.dex", re, im));
    std::vector<double> displacement = SquaredField(run, ".ex.s.efd", false);
    ASSERT_EQ(displacement.size(), re.size());
    for (std::size_t k = 0; k < re.size(); ++k) displacement[k] *= re[k] * re[k];

    struct Case {
        const char* aef;
        std::vector<double> squared;
    };
    const Case cases[] = {{".ex.s.aef", displacement},
                          {".ey.s.aef", SquaredField(run, ".ey.s.hfd", false)},
                          {".ex.f.aef", SquaredField(run, ".ex.f.hfd", true)},
                          {".ey.f.aef", SquaredField(run, ".ey.f.hfd", true)}};
    double written[4];
    for (int i = 0; i < 4; ++i) {
        written[i] = Value(run, cases[i].aef);
        const double recomputed = AreaOf(cases[i].squared, cellArea);
        std::printf("%s written %.6f um^2, from the field files %.6f um^2\n", cases[i].aef, written[i], recomputed);
        EXPECT_NEAR(written[i], recomputed, 1e-6 * recomputed) << cases[i].aef;
        EXPECT_GT(written[i], 0.08) << cases[i].aef;
        EXPECT_LT(written[i], 0.3) << cases[i].aef;
    }
    std::printf("X partner Hy would give %.6f um^2\n", AreaOf(SquaredField(run, ".ex.s.hfd", false), cellArea));
    EXPECT_NEAR(written[0] / written[2], 1.0, 0.3);   // semi-vector X: a less exact model of the TM mode
    EXPECT_NEAR(written[1] / written[3], 1.0, 0.05);  // Y
    // Spot sizes of the X pass measured about the core, not about a corner.
    const double moment = Value(run, ".ex.s.dp1");
    const double fullMoment = Value(run, ".ex.f.dp1");
    std::printf("X second-moment spot size semi %.4f um, full %.4f um\n", moment, fullMoment);
    EXPECT_NEAR(moment / fullMoment, 1.0, 0.3);
}

}  // namespace
