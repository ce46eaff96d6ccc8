// Physics through the engine on projects: a silicon strip and a low-contrast
// rib converge under refinement at second order, the default start finds the
// fundamental mode, the effective-index method agrees with the
// finite-difference solver on the rib, and the group index of a three-point
// wavelength scan matches neff - lambda dneff/dlambda; the effective-index
// partner field follows the finite-difference one away from region walls.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "engines/waveguide/CWaveGuideEngine.h"
#include "tests/engines/waveguide/WaveGuideTestSupport.h"

namespace {

using wgtest::CrossSection;

double Index(CrossSection c, const char* pass = ".ex.s.efi", int w = 0)
{
    wgtest::Run run(c);
    const auto files = run.Execute();
    if (!files || files->empty()) return 0;
    return TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, run.Base() + pass).real();
}

struct Convergence {
    double order;
    double extrapolated;
};

Convergence Refine(const std::function<CrossSection(double)>& make, double cell, const char* pass)
{
    const double n1 = Index(make(cell), pass);
    const double n2 = Index(make(cell / 2), pass);
    const double n3 = Index(make(cell / 4), pass);
    const double order = std::log2((n1 - n2) / (n2 - n3));
    const double extrapolated = n3 + (n3 - n2) / (std::pow(2.0, order) - 1);
    std::printf("%s: %.8f %.8f %.8f order %.3f Richardson %.8f\n", pass, n1, n2, n3, order, extrapolated);
    return {order, extrapolated};
}

TEST(WaveGuidePhysics, SiliconStripConvergesAtSecondOrder)
{
    for (const char* pass : {".ex.s.efi", ".ey.s.efi"}) {
        const Convergence c = Refine(
            [](double cell) {
                CrossSection s = wgtest::Strip(cell);
                s.polarization = 3;
                return s;
            },
            0.05, pass);
        EXPECT_NEAR(c.order, 2.0, 0.35) << pass;
    }
}

TEST(WaveGuidePhysics, LowContrastRibConvergesAndTheEffectiveIndexMethodAgrees)
{
    const Convergence c = Refine([](double cell) { return wgtest::Rib(cell); }, 0.2, ".ex.s.efi");
    EXPECT_NEAR(c.order, 2.0, 0.4);
    CrossSection eim = wgtest::Rib(0.1);
    eim.solverMethod = 1;
    const double byEim = Index(eim);
    std::printf("rib EIM %.8f against FD %.8f\n", byEim, c.extrapolated);
    EXPECT_NEAR(byEim, c.extrapolated, 1e-2);
}

// The mode fields (Ex and its partner Hy) of the rib's X pass, cell (x, y)
// at x * NY + y.
struct RibFields {
    std::vector<std::complex<double>> e, h;
};
RibFields XPassFields(CrossSection c)
{
    wgtest::Run run(c);
    RibFields f;
    if (!run.Execute()) return f;
    TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, 0, run.Base() + ".ex.s.efd", f.e);
    TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, 0, run.Base() + ".ex.s.hfd", f.h);
    return f;
}

TEST(WaveGuidePhysics, EffectiveIndexPartnerFieldFollowsTheFiniteDifferenceOne)
{
    // The effective-index method builds its field as a product of slab
    // modes, region by region across the rib; its partner (Hy of the X
    // pass) comes from that product and is sharp in the two columns at each
    // region boundary (the rib's walls at y = 6.6 and 9.6 um). Away from
    // them it follows the finite-difference partner.
    CrossSection c = wgtest::Rib(0.1);
    const RibFields fd = XPassFields(c);
    c.solverMethod = 1;
    const RibFields eim = XPassFields(c);
    const int NX = 80, NY = 162;
    ASSERT_EQ(fd.h.size(), static_cast<std::size_t>(NX) * NY);
    ASSERT_EQ(eim.h.size(), fd.h.size());
    auto boundary = [](int y) { return y == 65 || y == 66 || y == 95 || y == 96; };
    std::complex<double> inner = 0;
    double nf = 0, ne = 0, nfBoundary = 0, neBoundary = 0, diffBoundary = 0;
    for (int x = 0; x < NX; ++x)
        for (int y = 0; y < NY; ++y) {
            const std::size_t at = static_cast<std::size_t>(x) * NY + y;
            if (boundary(y)) {
                nfBoundary += std::norm(fd.h[at]);
                neBoundary += std::norm(eim.h[at]);
                continue;
            }
            inner += std::conj(fd.h[at]) * eim.h[at];
            nf += std::norm(fd.h[at]);
            ne += std::norm(eim.h[at]);
        }
    ASSERT_GT(nf, 0.0);
    ASSERT_GT(ne, 0.0);
    double efd = 0, eeim = 0;
    for (std::size_t i = 0; i < fd.e.size() && i < eim.e.size(); ++i) {
        efd += std::norm(fd.e[i]);
        eeim += std::norm(eim.e[i]);
    }
    std::printf("E norms FD %.6g EIM %.6g; H norms FD %.6g EIM %.6g\n", efd, eeim, nf, ne);
    const double overlap = std::abs(inner) / std::sqrt(nf * ne);
    const double ratio = std::sqrt(ne / nf);
    // The same in the boundary columns, for the record.
    for (int x = 0; x < NX; ++x)
        for (int y : {65, 66, 95, 96}) {
            const std::size_t at = static_cast<std::size_t>(x) * NY + y;
            const std::complex<double> phase = inner / std::abs(inner);
            diffBoundary += std::norm(eim.h[at] * std::conj(phase) - fd.h[at]);
        }
    std::printf("partner Hy, EIM against FD away from the walls: overlap %.5f, norm ratio %.4f; in the wall columns "
                "relative difference %.3f\n",
                overlap, ratio, std::sqrt(diffBoundary / nfBoundary));
    EXPECT_GT(overlap, 0.99);
    EXPECT_NEAR(ratio, 1.0, 0.05);
    EXPECT_GT(neBoundary, 0.0);
}

// The default start (the effective-index guess raised a little) lies above
// the fundamental mode, so the kernel returns it: the same index as a start
// at the core index.
TEST(WaveGuidePhysics, DefaultStartFindsTheFundamentalMode)
{
    for (CrossSection c : {wgtest::Strip(0.05), wgtest::Rib(0.2)}) {
        c.polarization = 3;
        const double core = c.rects.back().index;
        CrossSection high = c;
        high.startFromGiven = true;
        high.xStart = high.yStart = core;
        for (const char* pass : {".ex.s.efi", ".ey.s.efi"}) {
            const double byDefault = Index(c, pass);
            const double fromCore = Index(high, pass);
            std::printf("%s default start %.8f, start at the core index %.8f\n", pass, byDefault, fromCore);
            EXPECT_NEAR(byDefault, fromCore, 1e-9) << pass;
        }
    }
}

TEST(WaveGuidePhysics, GroupIndexOfAThreePointWavelengthScan)
{
    CrossSection c = wgtest::Strip(0.05);
    c.lambdaFrom = 1.50;
    c.lambdaTo = 1.60;
    c.lambdaPoints = 3;
    wgtest::Run run(c);
    ASSERT_TRUE(run.Execute().has_value());
    double n[3];
    for (int w = 0; w < 3; ++w) n[w] = TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, run.Base() + ".ex.s.efi").real();
    const double expected = n[1] - 1.55 * (n[2] - n[0]) / 0.1;
    const double delay = TCDeviceData::GetWaveGuideNeff(1, 0, 0, 0, run.Base() + ".ex.s.gvd").real();
    std::printf("strip neff %.8f %.8f %.8f, group index %.8f, from the delay file %.8f\n", n[0], n[1], n[2], expected,
                delay * 0.0003);
    EXPECT_NEAR(delay * 0.0003, expected, 1e-6);
    EXPECT_GT(expected, n[1]);  // a silicon strip is strongly dispersive: ng > neff
    // Three wavelengths: the end rows repeat the middle one.
    EXPECT_EQ(TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, run.Base() + ".ex.s.gvd").real(), delay);
}

}  // namespace
