// Gaussian-beam star kernels: passivity, reciprocity and symmetry of the three
// geometries, the power a port on the focal arc receives against the overlap of
// the diffracted Gaussian beam with its mode, and the array amplitudes of the
// grating stars against the star's own matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using C = std::complex<double>;

struct TStar {
    double nc = 1.5, ns = 1.45, lambda = 1.55, window = 120, W = 80, L = 300, L1 = 20, L2 = 20;
    int id = 2, samples = 400;
    int nIn = 1, nOut = 5;
    std::vector<double> outs = {-16, -8, 0, 8, 16};
    double width = 3;

    int Q() const { return nIn + nOut; }
    std::vector<double> Positions() const
    {
        std::vector<double> p(nIn, 0.0);
        p.insert(p.end(), outs.begin(), outs.end());
        return p;
    }
    std::vector<C> S(int kind, int& status) const
    {
        const int q = Q();
        std::vector<int> modes(q, 1);
        std::vector<double> widths(q, width), zeros(q, 0.0), focal(q, L);
        const std::vector<double> positions = Positions();
        std::vector<C> s(q * q), vector(q);
        auto* sd = reinterpret_cast<double*>(s.data());
        auto* vd = reinterpret_cast<double*>(vector.data());
        if (kind == 1)
            GAU_STAR1(&nc, &ns, &id, &lambda, &window, &samples, &samples, &W, &L, &L1, &L2, &nIn, &nOut, modes.data(),
                      widths.data(), zeros.data(), positions.data(), positions.data(), focal.data(), &q, vd, sd,
                      &status);
        else if (kind == 3)
            GAU_STAR3(&nc, &ns, &id, &lambda, &window, &samples, &samples, &W, &L, &L1, &L2, &nIn, &nOut, modes.data(),
                      widths.data(), positions.data(), positions.data(), focal.data(), &q, vd, sd, &status);
        else
            GAU_STAR4(&nc, &ns, &id, &lambda, &window, &samples, &samples, &W, &L, &L1, &L2, &nIn, &nOut, modes.data(),
                      widths.data(), positions.data(), positions.data(), focal.data(), &q, vd, sd, &status);
        return s;
    }
};

TEST(VuzideStar, EveryGeometryIsPassiveReciprocalAndSymmetric)
{
    for (int kind : {1, 3, 4}) {
        for (int id : {2, 4}) {
            TStar star;
            star.id = id;
            int status = -1;
            const std::vector<C> s = star.S(kind, status);
            ASSERT_EQ(status, 0) << kind;
            const int q = star.Q();
            for (int c = 0; c < q; ++c) {
                double column = 0;
                for (int r = 0; r < q; ++r) {
                    column += std::norm(s[r * q + c]);
                    EXPECT_EQ(s[r * q + c], s[c * q + r]);
                }
                EXPECT_LE(column, 1.0) << "kind " << kind << " column " << c;
            }
            // Outputs mirrored about the axis receive the same power from the centre.
            EXPECT_NEAR(std::norm(s[1 * q]), std::norm(s[5 * q]), 1e-6 * std::norm(s[3 * q])) << kind;
            EXPECT_NEAR(std::norm(s[2 * q]), std::norm(s[4 * q]), 1e-6 * std::norm(s[3 * q])) << kind;
            EXPECT_GT(std::norm(s[3 * q]), std::norm(s[2 * q])) << kind;
        }
    }
}

// Waist of the Gaussian of a slab mode: twice the rms width of its power.
double SlabWaist(double nc, double ns, double width, double lambda)
{
    const int code = 2, option = 3, n = 2000, wanted = 1;
    const double span = 8 * width, h = span / n, start = 0.5 * (span - width), tol = 1e-10;
    std::vector<double> widths(n, h), e(n), hh(n);
    int found = 0, status = 0;
    double neff = 0;
    RAMODE1D3(&code, &option, &n, &nc, &ns, &ns, &width, &lambda, &wanted, &found, &neff, e.data(), hh.data(),
              widths.data(), &start, &tol, &tol, &tol, &status);
    double p = 0, m = 0;
    for (int i = 0; i < n; ++i) {
        const double y = (i + 0.5) * h - 0.5 * span;
        p += e[i] * e[i];
        m += e[i] * e[i] * y * y;
    }
    return 2 * std::sqrt(m / p);
}

TEST(VuzideStar, PortsOnTheFocalArcReceiveTheDiffractedGaussianBeam)
{
    TStar star;
    int status = -1;
    const std::vector<C> s = star.S(3, status);
    ASSERT_EQ(status, 0);
    const double w0 = SlabWaist(star.nc, star.ns, star.width, star.lambda);
    const double k = 2 * M_PI / star.lambda * star.nc;
    const double zr = 0.5 * k * w0 * w0;
    const double beam = w0 * std::sqrt(1 + (star.L / zr) * (star.L / zr));
    for (int j = 0; j < star.nOut; ++j) {
        // Output j sits on the arc of radius L about the input aperture, facing it.
        const double theta = std::atan(star.outs[j] / (star.L + star.L2));
        const double rho = star.L * std::sin(theta);
        const double zeta = star.L * std::cos(theta);
        const double w = w0 * std::sqrt(1 + (zeta / zr) * (zeta / zr));
        const double expected = 2 * w * w0 / (w * w + w0 * w0) * std::exp(-2 * rho * rho / (w * w + w0 * w0));
        EXPECT_NEAR(std::norm(s[(1 + j) * star.Q()]) / expected, 1.0, 0.02) << "output " << j << " beam " << beam;
    }
}

TEST(VuzideStar, GratingStarAmplitudesAreTheColumnsOfItsMatrix)
{
    // A star on circles: 2 access ports (radius Lf / 2), 8 array guides (radius Lf).
    const double nc = 1.5, ns = 1.45, lambda = 1.55, window = 300, W = 200, Lf = 500, F1 = 30, F2 = 30;
    const int id = 2, count1 = 2, count2 = 8, entries = 10, samples1 = 400, samples2 = 1;
    std::vector<int> modes(entries, 1);
    std::vector<double> widths(entries, 3.0), xa(entries), xb(entries), radii(entries);
    for (int e = 0; e < entries; ++e) {
        const bool access = e < count1;
        const double r = access ? Lf / 2 : Lf;
        const double arc = access ? (e - 0.5) * 6.0 : (e - count1 - 3.5) * 6.0;
        radii[e] = r;
        xb[e] = std::sin(arc / r) * r;
        xa[e] = std::sin(arc / r) * (r + (access ? F1 : F2));
    }
    std::vector<C> s(entries * entries), u(entries), arr(count2), v(entries);
    int status = -1;
    GAU_STAR4(&nc, &ns, &id, &lambda, &window, &samples1, &samples2, &W, &Lf, &F1, &F2, &count1, &count2, modes.data(),
              widths.data(), xa.data(), xb.data(), radii.data(), &entries, reinterpret_cast<double*>(u.data()),
              reinterpret_cast<double*>(s.data()), &status);
    ASSERT_EQ(status, 0);
    const int ny = 10, launch = 2;
    GAU_STAR4B(&nc, &ns, &id, &lambda, &window, &ny, &ny, &W, &Lf, &F1, &F2, &count1, &count2, modes.data(),
               widths.data(), xa.data(), xb.data(), radii.data(), &entries, &launch,
               reinterpret_cast<double*>(v.data()), reinterpret_cast<double*>(arr.data()), &status);
    ASSERT_EQ(status, 0);
    double total = 0;
    for (int x = 0; x < count2; ++x) {
        EXPECT_NEAR(std::abs(arr[x] - s[(count1 + x) * entries + launch - 1]), 0.0, 1e-14);
        total += std::norm(arr[x]);
    }
    EXPECT_LE(total, 1.0);
    EXPECT_GT(total, 0.2);  // 8 guides of 6 um catch the middle of a ~70 um wide beam
    // The port vector holds each guide's effective index, between the two indices.
    for (const C& n : v) {
        EXPECT_GT(n.real(), ns);
        EXPECT_LT(n.real(), nc);
    }
}

TEST(VuzideStar, GratingStarRejectsATableWithFewerEntriesThanPorts)
{
    // 2 access ports and 8 array guides, one access port listed without modes. The
    // amplitudes are read per port (the array from entry count1 on), so a table of
    // entries = modes (9) in place of count1 + count2 (10) must be refused, not read
    // past the star's matrix.
    const double nc = 1.5, ns = 1.45, lambda = 1.55, window = 300, W = 200, Lf = 500, F1 = 30, F2 = 30;
    const int id = 2, count1 = 2, count2 = 8, ny = 10, launch = 1;
    std::vector<int> modes(count1 + count2, 1);
    modes[1] = 0;
    std::vector<double> widths(count1 + count2, 3.0), xa(count1 + count2), xb(count1 + count2), radii(count1 + count2);
    for (int e = 0; e < count1 + count2; ++e) {
        radii[e] = e < count1 ? Lf / 2 : Lf;
        xb[e] = (e - 4.5) * 6.0;
        xa[e] = xb[e] * (radii[e] + 30) / radii[e];
    }
    for (const int entries : {count1 + count2 - 1, count1 + count2}) {
        std::vector<C> arr(count2, C(7, 7)), v(count1 + count2);
        int status = -1;
        GAU_STAR4B(&nc, &ns, &id, &lambda, &window, &ny, &ny, &W, &Lf, &F1, &F2, &count1, &count2, modes.data(),
                   widths.data(), xa.data(), xb.data(), radii.data(), &entries, &launch,
                   reinterpret_cast<double*>(v.data()), reinterpret_cast<double*>(arr.data()), &status);
        if (entries < count1 + count2) {
            EXPECT_EQ(status, 4);
            for (const C& a : arr) EXPECT_EQ(a, C(0, 0));
        } else {
            EXPECT_EQ(status, 0);
            double total = 0;
            for (const C& a : arr) total += std::norm(a);
            EXPECT_GT(total, 0.1);
            EXPECT_LE(total, 1.0);
        }
    }
}

}  // namespace
