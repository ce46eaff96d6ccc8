// Star-coupler index slices: the core the slice holds (covered width and its
// centre, from the area-weighted cells) against the layout's geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/vuzide.h"

namespace {

constexpr double kCore = 1.50, kClad = 1.45;

// A star with nIn + nOut ports on a uniform line of `ncell` cells over H.
struct Star {
    int nIn = 1, nOut = 1, ncell = 600;
    double H = 60;
    std::vector<double> dy;
    std::vector<double> W, Wi, T, D, S, Lf;
    double width = 20, length = 100, L1 = 20, L2 = 20, L3 = 0, L4 = 0;
    int inType = 1, outType = 1;
    double tolerance = 0.001;

    Star(int in, int out) : nIn(in), nOut(out), dy(ncell, H / ncell)
    {
        const int ports = in + out;
        W.assign(ports, 2.0);
        Wi.assign(ports, 2.0);
        T.assign(ports, 0.0);
        D.assign(ports, 0.0);
        S.assign(ports, 0.0);
        Lf.assign(ports, length);
    }
    // The port points at a focal point Lf beyond its face, theta from D / Lf.
    void Aim(int j, double offset, bool arc)
    {
        D[j] = offset;
        const double theta = arc ? offset / Lf[j] : std::atan(offset / Lf[j]);
        const double run = j < nIn ? L1 + L3 : L2 + L4;
        T[j] = std::tan(theta) * (Lf[j] + run);
        S[j] = std::sin(theta) * (Lf[j] + (j < nIn ? L3 : L4));
    }
    std::vector<std::complex<double>> Slice(int kernel, double z, double W0 = 0, int bodyType = 1, double Lt = 0)
    {
        std::vector<std::complex<double>> eps(ncell);
        auto* out = reinterpret_cast<double*>(eps.data());
        double nf = kCore, ns = kClad;
        switch (kernel) {
        case 1:
            INDEX_STAR1_MXN(&inType, &outType, &tolerance, &tolerance, &nIn, &nOut, &ncell, &H, &nf, &ns, dy.data(),
                            W.data(), Wi.data(), T.data(), D.data(), S.data(), &width, &length, &L1, &L2, &L3, &L4, &z,
                            out);
            break;
        case 2:
            INDEX_STAR2_MXN(&W0, &bodyType, &Lt, &inType, &outType, &tolerance, &tolerance, &nIn, &nOut, &ncell, &H,
                            &nf, &ns, dy.data(), W.data(), Wi.data(), T.data(), D.data(), S.data(), &width, &length,
                            &L1, &L2, &L3, &L4, &z, out);
            break;
        case 3:
            INDEX_STAR3_MXN(&inType, &outType, &tolerance, &tolerance, &nIn, &nOut, &ncell, &H, &nf, &ns, dy.data(),
                            W.data(), Wi.data(), T.data(), D.data(), S.data(), Lf.data(), &width, &length, &L1, &L2,
                            &L3, &L4, &z, out);
            break;
        default:
            INDEX_STAR4_MXN(&inType, &outType, &tolerance, &tolerance, &nIn, &nOut, &ncell, &H, &nf, &ns, dy.data(),
                            W.data(), Wi.data(), T.data(), D.data(), S.data(), Lf.data(), &width, &length, &L1, &L2,
                            &L3, &L4, &z, out);
        }
        return eps;
    }
};

// Covered width and centre of the core between y0 and y1.
struct Core {
    double width = 0, centre = 0;
};
Core Measure(const Star& star, const std::vector<std::complex<double>>& eps, double y0 = -1e9, double y1 = 1e9)
{
    Core core;
    double y = 0, moment = 0;
    for (int j = 0; j < star.ncell; ++j) {
        const double mid = y + 0.5 * star.dy[j];
        const double f = (eps[j].real() - kClad * kClad) / (kCore * kCore - kClad * kClad);
        if (mid >= y0 && mid <= y1) {
            core.width += f * star.dy[j];
            moment += f * star.dy[j] * mid;
        }
        y += star.dy[j];
    }
    core.centre = core.width > 0 ? moment / core.width : 0;
    return core;
}

TEST(StarIndex, AccessGuidesAndBodyHaveTheirWidthsOnEveryKernel)
{
    for (int kernel = 1; kernel <= 4; ++kernel) {
        Star star(1, 1);
        star.W = {3.0, 4.0};
        star.width = 20;  // STAR2: W0 = W keeps the body rectangular
        const auto input = star.Slice(kernel, 10.0, 20.0, 1, 100.0);
        EXPECT_NEAR(Measure(star, input).width, 3.0, 1e-9) << kernel;
        EXPECT_NEAR(Measure(star, input).centre, 30.0, 1e-9) << kernel;
        const auto output = star.Slice(kernel, 130.0, 20.0, 1, 100.0);
        EXPECT_NEAR(Measure(star, output).width, 4.0, 1e-9) << kernel;
        const auto body = star.Slice(kernel, 70.0, 20.0, 1, 100.0);
        // The arc faces narrow the body only near its faces (radius 100 >> W/2).
        EXPECT_NEAR(Measure(star, body).width, 20.0, 1e-9) << kernel;
        for (const auto& value : body) EXPECT_EQ(value.imag(), 0.0);
    }
}

TEST(StarIndex, TiltedGuideRunsFromItsEndOffsetToItsFaceOffset)
{
    Star star(2, 1);
    star.Aim(0, 8.0, false);
    star.Aim(1, -8.0, false);
    const double tanTheta = 8.0 / star.length;
    for (const double z : {0.5, 10.0, 19.5}) {
        const auto eps = star.Slice(1, z);
        const double axis = 30.0 + star.T[0] - tanTheta * z;
        const Core upper = Measure(star, eps, 30.0, 60.0);
        EXPECT_NEAR(upper.centre, axis, 2e-3) << z;  // partly covered cells: centre to O(dy^2)
        EXPECT_NEAR(upper.width, 2.0 * std::sqrt(1 + tanTheta * tanTheta), 1e-6) << z;
        // Port 2 mirrors port 1 about the axis.
        const Core lower = Measure(star, eps, 0.0, 30.0);
        EXPECT_NEAR(lower.centre, 60.0 - axis, 2e-3) << z;
    }
    // At the face the axis has reached D.
    EXPECT_NEAR(star.T[0] - tanTheta * (star.L1 + star.L3), star.D[0], 1e-12);
}

TEST(StarIndex, PortAndBodyTapersFollowTheirTypes)
{
    Star star(1, 1);
    star.L3 = 10;
    star.W = {2.0, 2.0};
    star.Wi = {6.0, 6.0};
    const double zMid = star.L1 + 5.0;  // middle of the input taper
    EXPECT_NEAR(Measure(star, star.Slice(1, zMid)).width, 4.0, 1e-9);
    star.inType = 2;
    EXPECT_NEAR(Measure(star, star.Slice(1, zMid)).width, std::sqrt(0.5 * (4.0 + 36.0)), 1e-9);

    Star body(1, 1);
    body.width = 40;
    const double zA = body.L1 + body.L3;
    // Type 1: W0 at the input face to W at the output face.
    EXPECT_NEAR(Measure(body, body.Slice(2, zA + 50.0, 10.0, 1, 100.0)).width, 25.0, 1e-9);
    // Type 2: W0 at both faces, W reached Lt from each.
    EXPECT_NEAR(Measure(body, body.Slice(2, zA + 10.0, 10.0, 2, 20.0)).width, 25.0, 1e-9);
    EXPECT_NEAR(Measure(body, body.Slice(2, zA + 50.0, 10.0, 2, 20.0)).width, 40.0, 1e-9);
    EXPECT_NEAR(Measure(body, body.Slice(2, zA + 90.0, 10.0, 2, 20.0)).width, 25.0, 1e-9);
}

TEST(StarIndex, ArcFacesBoundTheConfocalBody)
{
    Star star(1, 1);
    star.H = 400;
    star.ncell = 4000;
    star.dy.assign(star.ncell, star.H / star.ncell);
    star.width = 1000;  // sides out of the way: the arcs alone bound the body
    const double zA = star.L1;
    // STAR4: both faces of radius L about the opposite face's centre.
    const double atMiddle = 2.0 * std::sqrt(100.0 * 100.0 - 50.0 * 50.0);
    EXPECT_NEAR(Measure(star, star.Slice(4, zA + 50.0)).width, atMiddle, 1e-6);
    const double nearFace = 2.0 * std::sqrt(100.0 * 100.0 - 90.0 * 90.0);
    EXPECT_NEAR(Measure(star, star.Slice(4, zA + 10.0)).width, nearFace, 0.05);  // plus the guide inside it
    // STAR3: radii from the ports' focal lengths.
    star.Lf = {200.0, 200.0};
    EXPECT_NEAR(Measure(star, star.Slice(3, zA + 50.0)).width, 2.0 * std::sqrt(200.0 * 200.0 - 150.0 * 150.0), 1e-6);
}

TEST(StarIndex, InvalidLinesGiveZeros)
{
    Star star(1, 1);
    std::vector<std::complex<double>> eps(star.ncell, {7.0, 7.0});
    double nf = kCore, ns = 0.0, z = 10.0;
    INDEX_STAR1_MXN(&star.inType, &star.outType, &star.tolerance, &star.tolerance, &star.nIn, &star.nOut, &star.ncell,
                    &star.H, &nf, &ns, star.dy.data(), star.W.data(), star.Wi.data(), star.T.data(), star.D.data(),
                    star.S.data(), &star.width, &star.length, &star.L1, &star.L2, &star.L3, &star.L4, &z,
                    reinterpret_cast<double*>(eps.data()));
    for (const auto& value : eps) EXPECT_EQ(value, std::complex<double>(0.0, 0.0));
}

}  // namespace
