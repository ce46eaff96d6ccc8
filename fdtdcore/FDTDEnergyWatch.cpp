/*
 * Tracks the field energy of a stepped simulation run to judge whether the run stopped before the
 * field had left the device. Due picks the steps to read and Add stores the readings, which must
 * arrive in increasing step order because the later searches treat the list as sorted. Note folds
 * a finished watch into a TLeft, and Warn turns that total into a log line and a message box.
 */
#include "fdtdcore/FDTDEnergyWatch.h"

#include <algorithm>
#include <cmath>

#include "host/CEngineInputCheck.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

// Readings over the run to find its peak; a few more over the last period.
constexpr int kReadings = 128;
constexpr int kReadingsInLastPeriod = 8;

}  // namespace

// With lastStep 1000 and periodSteps 40, readings fall every 7 steps, then also every 5 steps from
// step 960. The lower bounds of 1 keep the modulo in Due from dividing by zero on short runs.
TFDTDEnergyWatch::TFDTDEnergyWatch(int lastStep, int periodSteps)
    : last_(std::max(lastStep, 0)),
      every_(std::max(1, last_ / kReadings)),
      tailStart_(std::max(0, last_ - std::max(periodSteps, 1))),
      tailEvery_(std::max(1, periodSteps / kReadingsInLastPeriod))
{
}

bool TFDTDEnergyWatch::Due(int step) const
{
    if (step == last_ || step % every_ == 0) return true;
    return step >= tailStart_ && (step - tailStart_) % tailEvery_ == 0;
}

void TFDTDEnergyWatch::Add(int step, double energy) { readings_.emplace_back(step, energy); }

namespace {

// Starts at zero, so an empty range gives 0, and a NaN reading is passed over because it never
// compares larger.
double Largest(const std::vector<std::pair<int, double>>& readings, int fromStep)
{
    double largest = 0;
    for (const auto& [step, energy] : readings)
        if (step >= fromStep) largest = std::max(largest, energy);
    return largest;
}

}  // namespace

double TFDTDEnergyWatch::RemainingFraction() const
{
    const double peak = Largest(readings_, 0);
    return peak > 0 ? Largest(readings_, tailStart_) / peak : 0;
}

double TFDTDEnergyWatch::StepsFor(double fraction) const
{
    const double twice = 2.0 * std::max(last_, 1);
    if (readings_.empty()) return twice;
    const auto larger = [](const auto& a, const auto& b) { return a.second < b.second; };
    const auto peak = std::max_element(readings_.begin(), readings_.end(), larger);
    // The end: the largest reading of the last period (a standing field's envelope).
    const auto end = std::max_element(std::find_if(readings_.begin(), readings_.end(),
                                                   [&](const auto& r) { return r.first >= tailStart_; }),
                                      readings_.end(), larger);
    // No reading in the last period, or no positive one, leaves nothing to extrapolate from, so
    // the guess is twice the run.
    if (end == readings_.end() || !(end->second > 0)) return twice;
    // The decay rate from the reading half way between the peak and the end.
    const int middle = peak->first + (end->first - peak->first) / 2;
    const auto from = std::find_if(peak, readings_.end(), [&](const auto& r) { return r.first >= middle; });
    // A peak inside the last period, or energy that is not falling, gives no positive decay rate.
    if (from == readings_.end() || from->first >= end->first || !(from->second > end->second)) return twice;
    const double rate = std::log(from->second / end->second) / double(end->first - from->first);
    // Assumes exponential decay. Peak 1 at step 200, 0.2 at 600 and 0.04 at 1000 give a rate of ln
    // 5 / 400; reaching 0.0016 takes 800 more steps, so 1800.
    const double steps = double(end->first) + std::log(end->second / (fraction * peak->second)) / rate;
    // At least a quarter more than the run had, and no more than a hundred times.
    if (!std::isfinite(steps)) return 100.0 * last_;
    return std::clamp(steps, 1.25 * last_, 100.0 * last_);
}

void TFDTDEnergyWatch::TLeft::Note(const TFDTDEnergyWatch& watch, double cdt)
{
    const double left = watch.RemainingFraction();
    if (!(left > kMostLeft)) return;
    // The two maxima are kept separately, so they may come from different watches.
    fraction = std::max(fraction, left);
    distance = std::max(distance, watch.StepsFor(kMostLeft) * cdt);
}

std::string TFDTDEnergyWatch::Warning(const std::string& run, const std::string& device, double propagationDistance,
                                      const TLeft& left)
{
    if (!(left.fraction > kMostLeft)) return {};
    // The distance in two significant digits, rounded up.
    const double scale = std::pow(10.0, std::floor(std::log10(std::max(left.distance, 1e-12))) - 1);
    // 1234 has scale 100 and becomes 1300; the 1e-9 stops rounding error from lifting an exact
    // 1200 to 1300.
    const double distance = std::ceil(left.distance / scale - 1e-9) * scale;
    return "Device " + device + ": the " + run + " run ended with " + plat::Format("%.2g", left.fraction) +
           " of its largest field energy still in the device (Propagation Distance " +
           TCEngineInputCheck::Number(propagationDistance) +
           " um): what had not yet reached the ports is missing from its S-parameters. A Propagation Distance of "
           "about " +
           TCEngineInputCheck::Number(distance) + " um lets the field leave the device.";
}

void TFDTDEnergyWatch::Warn(const std::string& run, const std::string& device, double propagationDistance,
                            const TLeft& left)
{
    const std::string text = Warning(run, device, propagationDistance, left);
    if (text.empty()) return;
    WriteLogLine(text);
    plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONWARNING);
}
