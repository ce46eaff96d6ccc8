// The energy watch of a pulsed run on energies of known shape: a pulse that
// rises, holds and decays as exp(-t / tau) after it. What is left at the end
// is the decay's value there; the steps it proposes bring the decay to the
// limit (and add at least a quarter to the run); a run that ends before the energy falls is proposed twice its length;
// a standing field, whose energy swings within a period, is read at its
// largest over the last period; the warning names the device and both
// distances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fdtdcore/FDTDEnergyWatch.h"

namespace {

// A pulse's energy at step j: up to 1 over `rise` steps, held until `hold`,
// then exp(-(j - hold) / tau).
double PulseEnergy(int j, int rise, int hold, double tau)
{
    if (j < rise) return double(j + 1) / rise;
    if (j < hold) return 1.0;
    return std::exp(-(j - hold) / tau);
}

TFDTDEnergyWatch Watch(int last, int period, int rise, int hold, double tau, double swing = 0)
{
    TFDTDEnergyWatch watch(last, period);
    for (int j = 0; j <= last; ++j)
        if (watch.Due(j))
            watch.Add(j,
                      PulseEnergy(j, rise, hold, tau) * (1 - swing * std::pow(std::sin(3.14159265 * j / period), 2)));
    return watch;
}

}  // namespace

TEST(FDTDEnergyWatch, ReadsWhatIsLeftAndProposesTheStepsOfTheDecay)
{
    const int last = 10000, hold = 2000;
    const double tau = 2000;
    const TFDTDEnergyWatch watch = Watch(last, 50, 500, hold, tau);
    // Left at the end: the largest reading over the last period.
    EXPECT_NEAR(watch.RemainingFraction(), std::exp(-(last - 50 - hold) / tau), 1e-6);
    // The decay reaches 1e-4 at hold + tau ln(1e4).
    EXPECT_NEAR(watch.StepsFor(1e-4), hold + tau * std::log(1e4), 1);
    // A decay that would end soon after the run is proposed a quarter more.
    EXPECT_DOUBLE_EQ(Watch(last, 50, 500, hold, 500).StepsFor(1e-4), 1.25 * last);
}

TEST(FDTDEnergyWatch, ProposesTwiceARunThatEndsBeforeTheEnergyFalls)
{
    const TFDTDEnergyWatch rising = Watch(3000, 50, 5000, 6000, 1000);
    EXPECT_NEAR(rising.RemainingFraction(), 1.0, 0.02);
    EXPECT_DOUBLE_EQ(rising.StepsFor(1e-4), 6000);
}

TEST(FDTDEnergyWatch, ReadsAStandingFieldAtItsLargestOverThePeriod)
{
    // Energy that swings to nothing twice a period: the end is still read at
    // its envelope.
    const int last = 10000, hold = 2000;
    const double tau = 1000;
    const TFDTDEnergyWatch watch = Watch(last, 64, 500, hold, tau, 0.999);
    EXPECT_GT(watch.RemainingFraction(), 0.9 * std::exp(-(last - hold) / tau));
}

TEST(FDTDEnergyWatch, WarnsOnlyAboveTheLimitNamingTheDeviceAndTheDistances)
{
    TFDTDEnergyWatch::TLeft left;
    EXPECT_EQ(TFDTDEnergyWatch::Warning("3D FDTD", "Step", 40, left), "");
    left.fraction = 0.26;
    left.distance = 108.3;
    const std::string text = TFDTDEnergyWatch::Warning("3D FDTD", "Step", 40, left);
    EXPECT_NE(text.find("Device Step: the 3D FDTD run ended with 0.26 of its largest field energy"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(Propagation Distance 40 um)"), std::string::npos) << text;
    // Rounded up to two digits: never below what the decay asks.
    EXPECT_NE(text.find("A Propagation Distance of about 110 um"), std::string::npos) << text;
}
