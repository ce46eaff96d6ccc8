#pragma once
// What a pulsed time-domain run leaves in its device. A port's spectrum is the
// transform of what crossed its plane while the run went on: a run that ends
// while part of the pulse is still inside the device (on its way, or ringing
// in a cavity) loses that part from every S-parameter, with no sign in the
// results. The watch takes the field energy inside the device (absorbing
// layers left out) at a few steps the run asks it for, and tells at the end
// which fraction of the largest energy was still there, and for how long the
// run would have had to go on for that fraction to fall below a limit.
//
//   TFDTDEnergyWatch watch(S, stepsPerPeriod);
//   for (int j = 0; j <= S; ++j) { ...step...; if (watch.Due(j)) watch.Add(j, Energy(grid)); }
//   if (watch.RemainingFraction() > TFDTDEnergyWatch::kMostLeft) ... watch.StepsFor(kMostLeft) ...

#include <string>
#include <utility>
#include <vector>

class TFDTDEnergyWatch {
public:
    // The largest fraction of its peak energy a run may leave in the device:
    // what is left is missing from the ports' spectra, and at this fraction
    // the S-parameters of the examples stay within their bounds (1e-3).
    static constexpr double kMostLeft = 1e-4;

    // A run of steps 0 .. lastStep; periodSteps: the steps of one carrier
    // period (a field standing in a cavity trades its energy between E and H
    // within a period, so the end is read over the last period).
    TFDTDEnergyWatch(int lastStep, int periodSteps);

    // Whether the run should take the energy after step `step`.
    bool Due(int step) const;
    void Add(int step, double energy);

    // The largest energy read over the last period over the largest of the
    // run; 0 before any reading.
    double RemainingFraction() const;
    // The steps after which the energy would have fallen to `fraction` of its
    // largest, from the decay of the readings after the peak (twice the run's
    // steps while they do not decay yet).
    double StepsFor(double fraction) const;

    // What the excitations of a run left: the largest fraction of an
    // excitation's peak energy still in the device at its end, and the longest
    // propagation distance (c t, um) that would have let it fall to kMostLeft.
    struct TLeft {
        double fraction = 0.0, distance = 0.0;
        // Takes an excitation's watch in; cdt: its time step as c dt, um.
        void Note(const TFDTDEnergyWatch& watch, double cdt);
    };
    // The warning of a run ("3D FDTD") of a device that left more than
    // kMostLeft in it; empty when it did not.
    static std::string Warning(const std::string& run, const std::string& device, double propagationDistance,
                               const TLeft& left);
    // Shows the warning (and logs it) when there is one.
    static void Warn(const std::string& run, const std::string& device, double propagationDistance, const TLeft& left);

private:
    int last_ = 0, every_ = 1, tailStart_ = 0, tailEvery_ = 1;
    std::vector<std::pair<int, double>> readings_;
};
