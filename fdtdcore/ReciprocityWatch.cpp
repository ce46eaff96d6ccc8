/*
 * Folds the S-matrices of a run into one running worst pair, from which the closing text is built,
 * so Warn belongs after the last Note; nothing resets the pair, so each run needs its own object.
 */
#include "fdtdcore/ReciprocityWatch.h"

#include <cmath>

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

void TReciprocityWatch::Note(const std::complex<double>* S, int n, double lambda)
{
    // The difference is symmetric and zero on the diagonal, so the pairs above it suffice.
    for (int r = 0; r < n; ++r)
        for (int c = r + 1; c < n; ++c) {
            const double apart = std::abs(S[r * n + c] - S[c * n + r]);
            // Written negated so that a NaN is skipped; stored in worst_, it would block every
            // later update.
            if (!(apart > worst_)) continue;
            // The larger index becomes the row: r = 0, c = 1 is reported as S21 - S12.
            worst_ = apart, lambda_ = lambda, row_ = c, column_ = r;
        }
}

std::string TReciprocityWatch::Warning(const std::string& run, const std::string& device) const
{
    if (!(worst_ > kMostApart)) return {};
    const std::string ij = std::to_string(row_ + 1) + std::to_string(column_ + 1);
    const std::string ji = std::to_string(column_ + 1) + std::to_string(row_ + 1);
    return "Device \"" + device + "\": the semi-vector " + run + " run's S-parameters are not reciprocal: |S" + ij +
           " - S" + ji + "| is " + plat::Format("%.2g", worst_) + " at " + plat::Format("%g", lambda_) +
           " um, where a reciprocal device has S" + ij + " = S" + ji +
           ". The semi-vector model leaves out how the other field components couple where the index steps across "
           "the guide (a facet, a change of guide); the full-vector run (the circuit's vector setting) is "
           "reciprocal.";
}

void TReciprocityWatch::Warn(const std::string& run, const std::string& device) const
{
    const std::string text = Warning(run, device);
    if (text.empty()) return;
    WriteLogLine(text);
    plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONWARNING);
}
