// The BPM star kernel of the arrayed-waveguide grating: one star (an input port
// on the Rowland circle, 40 array guides on the array circle, Lf = 300 um)
// launched from the input and from array guides well off the axis, whose modes
// are tilted against the input's: each array guide gives back to the input the
// power it takes from it, in TE and TM.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using C = std::complex<double>;

constexpr double kLf = 300.0, kPitch = 5.5, kWindow = 288.0, kWidth = 3.0;
constexpr int kArray = 40, kCells = 1440, kSteps = 1200;

// The star's table as the AWG engine builds it: the input (first side), then
// the array guides (second side), each entry on its circle of radius r at arc
// length `arc` from the axis.
struct Table {
    std::vector<int> modes;
    std::vector<double> widths, positions, face, taper, radii;
    int na = 1, nb = kArray;
    void Add(double r, double arc)
    {
        const double theta = arc / r;
        modes.push_back(1);
        widths.push_back(kWidth);
        radii.push_back(r);
        positions.push_back(std::tan(theta) * r);
        face.push_back(std::sin(theta) * r);
        taper.push_back(std::sin(theta) * r);
    }
    Table()
    {
        Add(kLf / 2, 0.0);
        for (int g = kArray; g >= 1; --g) Add(kLf, (g - 1 - 0.5 * (kArray - 1)) * kPitch);
    }
};

// Amplitudes on the far side's entries for the launch of star mode `launch`
// (from 1: the input is 1, array entry g is g + 2).
std::vector<C> Launch(const Table& t, int id, int launch)
{
    const double alpha = 0.5, nf = 1.5, ns = 1.45, lambda = 1.55, W = 240, zero = 0.0, a = 0.0;
    const int pade = 4, pml = 20, x = kCells, y = kSteps, nm = t.na + t.nb, code = 1;
    std::vector<double> dy(x + 1, kWindow / x), dz(y + 1, kLf / y), profile(100, 1e-20);
    std::vector<C> neff(nm), amplitudes(launch == 1 ? t.nb : t.na);
    int status = -1;
    BPM_STAR4B(&alpha, &pade, &pml, &nf, &ns, &id, &lambda, &kWindow, &x, &y, dy.data(), dz.data(), &W, &kLf, &zero,
               &zero, &zero, &zero, &t.na, &t.nb, t.modes.data(), t.widths.data(), t.widths.data(), t.positions.data(),
               t.face.data(), t.taper.data(), t.radii.data(), &nm, &launch, reinterpret_cast<double*>(neff.data()),
               reinterpret_cast<double*>(amplitudes.data()), &status, &code, &code, &a, &a, profile.data(),
               profile.data());
    EXPECT_EQ(status, 0);
    return amplitudes;
}

TEST(BpmStar, AnArrayGuideOffTheAxisGivesBackThePowerItTakes)
{
    // Array entries 5, 10 and 30 lie 14.6, 9.5 and 10.5 degrees off the axis.
    // The ratio of the two ways tends to 1 as the steps shrink (1.0004 at
    // 0.25 um steps, 1.00002 at 0.06 um for entry 10). Plain projections of the
    // unit-power modes, whose norm on the line goes as 1 / (neff cos(tilt)),
    // gave TE 0.930, 0.970, 0.964 and TM 1.071, 1.026, 1.037 here, and tended
    // to cos^2(tilt) in TE as the steps shrank.
    const Table t;
    for (const int id : {2, 4}) {
        const std::vector<C> fromInput = Launch(t, id, 1);
        double sum = 0;
        for (const C& v : fromInput) sum += std::norm(v);
        EXPECT_LE(sum, 1.0) << "code " << id;
        EXPECT_GT(sum, 0.75) << "code " << id;
        for (const int g : {5, 10, 30}) {
            const std::vector<C> back = Launch(t, id, g + 2);
            ASSERT_EQ(back.size(), 1u);
            const double ratio = std::norm(fromInput[g]) / std::norm(back[0]);
            std::printf("code %d, array entry %d: |S|^2 %.6f from the input, %.6f back (ratio %.5f)\n", id, g,
                        std::norm(fromInput[g]), std::norm(back[0]), ratio);
            EXPECT_NEAR(ratio, 1.0, 2e-3) << "code " << id << ", array entry " << g;
        }
    }
}

}  // namespace
