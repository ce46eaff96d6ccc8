// Port modes of the waveguide engine mapped onto the grids of the 3D engines: the launch
// field on a device slice, the lateral window of an output port, a field slice cut into
// that window and the port mode mapped into it.
//
// A mode table holds N1 x N2 cell values (first axis lateral, value (i, j) at j*N1 + i)
// on its own cells (steps1, steps2). Selector -1: the table holds the whole cross-section;
// 0 / 1: it holds the half beyond a mirror plane at its low first-axis face, and the
// other half is its mirror image, even (0) or odd (1). The mode's centre is the middle
// of its (unfolded) lateral extent and of its vertical extent. Values between cell
// centres are bilinear; within half a cell of the outer faces the edge value holds;
// beyond the table the mode is 0.
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/zoriv.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zoriv {
namespace {

// Cell centres of a line of steps, measured from the line's middle.
std::vector<double> centredCentres(const std::vector<double>& steps)
{
    double total = 0.0;
    for (double h : steps) total += h;
    std::vector<double> c(steps.size());
    double x = -0.5 * total;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        c[k] = x + 0.5 * steps[k];
        x += steps[k];
    }
    return c;
}

// Position of t among increasing centres: the lower index and the weight of the upper
// one; inside the outer half cells the edge value holds (weight 0 or 1).
struct Bracket {
    int k = 0;
    double weight = 0.0;
    bool inside = false;
};

Bracket locate(const std::vector<double>& centres, const std::vector<double>& steps, double t)
{
    const int n = static_cast<int>(centres.size());
    Bracket b;
    if (n == 0) return b;
    const double low = centres.front() - 0.5 * steps.front(), high = centres.back() + 0.5 * steps.back();
    if (!(t >= low && t <= high)) return b;
    b.inside = true;
    if (n == 1 || t <= centres.front()) return b;
    if (t >= centres.back()) {
        b.k = n - 2;
        b.weight = 1.0;
        return b;
    }
    b.k = static_cast<int>(std::upper_bound(centres.begin(), centres.end(), t) - centres.begin()) - 1;
    b.weight = (t - centres[b.k]) / (centres[b.k + 1] - centres[b.k]);
    return b;
}

// The mode table, unfolded, with its centred cell coordinates.
class ModeTable {
public:
    bool load(int selector, int n1, int n2, const double* steps1, const double* steps2, const cplx* mode)
    {
        if (selector < -1 || selector > 1 || n1 <= 0 || n2 <= 0 || !steps1 || !steps2 || !mode) return false;
        for (int i = 0; i < n1; ++i)
            if (!positiveFinite(steps1[i])) return false;
        for (int j = 0; j < n2; ++j)
            if (!positiveFinite(steps2[j])) return false;
        const bool half = selector >= 0;
        const double sign = selector == 1 ? -1.0 : 1.0;
        m1_ = half ? 2 * n1 : n1;
        m2_ = n2;
        std::vector<double> s1(m1_);
        for (int i = 0; i < m1_; ++i) s1[i] = steps1[half ? (i < n1 ? n1 - 1 - i : i - n1) : i];
        const std::vector<double> s2(steps2, steps2 + n2);
        values_.resize(static_cast<std::size_t>(m1_) * m2_);
        for (int j = 0; j < n2; ++j) {
            for (int i = 0; i < m1_; ++i) {
                cplx v;
                if (!half)
                    v = mode[static_cast<std::size_t>(j) * n1 + i];
                else if (i >= n1)
                    v = mode[static_cast<std::size_t>(j) * n1 + i - n1];
                else
                    v = sign * mode[static_cast<std::size_t>(j) * n1 + n1 - 1 - i];
                if (!finite(v)) return false;
                values_[static_cast<std::size_t>(j) * m1_ + i] = v;
            }
        }
        steps1_ = s1;
        steps2_ = s2;
        c1_ = centredCentres(s1);
        c2_ = centredCentres(s2);
        return true;
    }

    // Value at lateral u and vertical v from the mode's centre.
    cplx at(double u, double v) const
    {
        const Bracket bu = locate(c1_, steps1_, u), bv = locate(c2_, steps2_, v);
        if (!bu.inside || !bv.inside) return 0.0;
        auto value = [&](int i, int j) {
            return values_[static_cast<std::size_t>(std::min(j, m2_ - 1)) * m1_ + std::min(i, m1_ - 1)];
        };
        const cplx low = value(bu.k, bv.k) * (1.0 - bu.weight) + value(bu.k + 1, bv.k) * bu.weight;
        const cplx high = value(bu.k, bv.k + 1) * (1.0 - bu.weight) + value(bu.k + 1, bv.k + 1) * bu.weight;
        return low * (1.0 - bv.weight) + high * bv.weight;
    }

private:
    int m1_ = 0, m2_ = 0;
    std::vector<double> steps1_, steps2_, c1_, c2_;
    std::vector<cplx> values_;
};

// Cell centres of a device line measured from its first face, and its extent.
std::vector<double> centresFromStart(int n, const double* steps, double& extent)
{
    std::vector<double> c(static_cast<std::size_t>(n));
    double x = 0.0;
    for (int k = 0; k < n; ++k) {
        c[k] = x + 0.5 * steps[k];
        x += steps[k];
    }
    extent = x;
    return c;
}

bool stepsUsable(int n, const double* steps)
{
    if (n <= 0 || !steps) return false;
    for (int k = 0; k < n; ++k)
        if (!positiveFinite(steps[k])) return false;
    return true;
}

// Samples the mode on a grid of n1 x n2 cells (first axis lateral): the mode's lateral
// centre at 'centre' from the first face, tilted by theta (its cross-section seen at
// (y - centre) cos theta, with the phase of a wave travelling at theta,
// e^{-i k0 n tan(theta) (y - centre)}, n the index along the port axis); its vertical
// centre at the middle of the grid's second axis plus 'offset'.
void sampleMode(const ModeTable& table, int n1, int n2, const double* steps1, const double* steps2, double centre,
                double theta, double lateralWavenumber, double offset, cplx* out)
{
    double extent1 = 0.0, extent2 = 0.0;
    const std::vector<double> y = centresFromStart(n1, steps1, extent1);
    const std::vector<double> x = centresFromStart(n2, steps2, extent2);
    const double c = std::cos(theta);
    for (int j = 0; j < n2; ++j) {
        const double v = x[j] - 0.5 * extent2 - offset;
        for (int i = 0; i < n1; ++i) {
            const double d = y[i] - centre;
            cplx value = table.at(d * c, v);
            if (lateralWavenumber != 0.0) value *= std::polar(1.0, -lateralWavenumber * d);
            out[static_cast<std::size_t>(j) * n1 + i] = value;
        }
    }
}

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void CSMODE2DEXCITATION(const double* lambda, const int* selector, const double* angle,
                                   const double* distance, const int* n1, const int* n2, const double* steps1,
                                   const double* steps2, const double* /*span1*/, const double* /*span2*/,
                                   const double* mode, const double* nTilt, const double* offset, const int* ny,
                                   const int* nx, const double* dy, const double* dx, const double* /*ly*/,
                                   const double* /*lx*/, double* out, int* status)
{
    if (!ny || !nx || !out || *ny <= 0 || *nx <= 0) {
        if (status) *status = 4;
        return;
    }
    cplx* field = asComplex(out);
    std::fill(field, field + static_cast<std::size_t>(*ny) * *nx, cplx(0.0));
    int code = 0;
    ModeTable table;
    if (!lambda || !selector || !angle || !distance || !n1 || !n2 || !mode || !nTilt || !offset)
        code = 4;
    else if (*selector < -1 || *selector > 1)
        code = 1;
    else if (!positiveFinite(*lambda) || !std::isfinite(*angle) || std::fabs(*angle) >= 89.0 * kPi / 180.0 ||
             !std::isfinite(*distance) || !std::isfinite(*offset) || !stepsUsable(*ny, dy) || !stepsUsable(*nx, dx) ||
             !finite(cplx(nTilt[0], nTilt[1])) || !table.load(*selector, *n1, *n2, steps1, steps2, asComplex(mode)))
        code = 4;
    if (code == 0) {
        // The index passed is the one along the port axis (n_eff cos theta), so the
        // lateral wavenumber of the tilted mode is k0 n tan(theta).
        const double kLateral = 2.0 * kPi / *lambda * nTilt[0] * std::tan(*angle);
        sampleMode(table, *ny, *nx, dy, dx, *distance, *angle, kLateral, *offset, field);
    }
    if (status) *status = code;
}

extern "C" void FIELDYWINDOW(const double* distance, const int* selector, const double* span1, const int* ny,
                             const double* dy, const double* /*ly*/, int* nwin, double* windowWidth, double* modeCentre,
                             int* firstRow, int* state, double* windowStart)
{
    if (!nwin || !windowWidth || !modeCentre || !firstRow || !state || !windowStart) return;
    *nwin = 1;
    *firstRow = 0;
    *windowWidth = 0.0;
    *modeCentre = 0.0;
    *windowStart = 0.0;
    *state = 4;
    if (!distance || !selector || !span1 || !ny || !stepsUsable(*ny, dy) || !std::isfinite(*distance) ||
        !positiveFinite(*span1))
        return;
    const int n = *ny;
    const double width = *selector >= 0 ? 2.0 * *span1 : *span1;
    const double low = *distance - 0.5 * width, high = *distance + 0.5 * width;
    std::vector<double> faces(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 0; k < n; ++k) faces[k + 1] = faces[k] + dy[k];
    // The smallest run of cells that holds [low, high], clipped to the grid.
    auto cellOf = [&](double t) {
        const int k = static_cast<int>(std::upper_bound(faces.begin(), faces.end(), t) - faces.begin()) - 1;
        return std::clamp(k, 0, n - 1);
    };
    int first = cellOf(low), last = cellOf(high);
    if (high <= faces[last] && last > first) --last;  // high exactly on a face
    *firstRow = first;
    *nwin = last - first + 1;
    *windowStart = faces[first];
    *windowWidth = faces[last + 1] - faces[first];
    *modeCentre = *distance - faces[first];
    *state = (low < faces[0] || high > faces[n]) ? 1 : 0;
}

extern "C" void FIELD2DWINDOWC(const int* firstRow, const int* ny, const int* nx, const double* dy,
                               const double* /*dx*/, const double* field, const double* index, const int* nwin,
                               const int* nxWindow, double* windowSteps, const double* /*dxWindow*/,
                               double* windowField, double* windowIndex, int* status)
{
    if (!nwin || !nxWindow || !windowSteps || !windowField || !windowIndex || *nwin <= 0 || *nxWindow <= 0) {
        if (status) *status = 4;
        return;
    }
    const int nw = *nwin, nxw = *nxWindow;
    cplx* wf = asComplex(windowField);
    cplx* wi = asComplex(windowIndex);
    std::fill(wf, wf + static_cast<std::size_t>(nw) * nxw, cplx(0.0));
    std::fill(wi, wi + static_cast<std::size_t>(nw) * nxw, cplx(0.0));
    std::fill(windowSteps, windowSteps + nw, 0.0);
    if (!firstRow || !ny || !nx || !field || !index || !stepsUsable(*ny, dy) || *nx <= 0) {
        if (status) *status = 4;
        return;
    }
    const int n = *ny, j0 = *firstRow;
    const cplx* f = asComplex(field);
    const cplx* e = asComplex(index);
    bool beyond = false;
    for (int j = 0; j < nw; ++j) {
        const int src = j0 + j;
        const bool inside = src >= 0 && src < n;
        beyond = beyond || !inside;
        const int nearest = std::clamp(src, 0, n - 1);
        windowSteps[j] = dy[nearest];
        for (int k = 0; k < nxw; ++k) {
            if (k >= *nx) {
                beyond = true;
                continue;
            }
            const std::size_t from = static_cast<std::size_t>(k) * n + nearest;
            wf[static_cast<std::size_t>(k) * nw + j] = inside ? f[from] : cplx(0.0);
            wi[static_cast<std::size_t>(k) * nw + j] = e[from];
        }
    }
    if (status) *status = beyond ? 1 : 0;
}

extern "C" void CSMODE2DWINDOW(const int* selector, const double* modeCentre, const int* n1, const int* n2,
                               const double* steps1, const double* steps2, const double* /*span1*/,
                               const double* /*span2*/, const double* mode, const double* offset, const int* nwin,
                               const int* nx, const double* windowSteps, const double* dx,
                               const double* /*windowWidth*/, const double* /*lx*/, double* out)
{
    if (!nwin || !nx || !out || *nwin <= 0 || *nx <= 0) return;
    cplx* field = asComplex(out);
    std::fill(field, field + static_cast<std::size_t>(*nwin) * *nx, cplx(0.0));
    ModeTable table;
    if (!selector || !modeCentre || !n1 || !n2 || !offset || !std::isfinite(*modeCentre) || !std::isfinite(*offset) ||
        !stepsUsable(*nwin, windowSteps) || !stepsUsable(*nx, dx) ||
        !table.load(*selector, *n1, *n2, steps1, steps2, mode ? asComplex(mode) : nullptr))
        return;
    sampleMode(table, *nwin, *nx, windowSteps, dx, *modeCentre, 0.0, 0.0, *offset, field);
}
