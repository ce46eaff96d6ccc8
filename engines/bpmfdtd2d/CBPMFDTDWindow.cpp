// The FDTD window of the hybrid engine: one reflective region computed in the
// time domain on the 2D FDTD engine's grid, fed by the BPM field.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engines/bpmfdtd2d/CBPMFDTDEngine.h"
#include "fdtdcore/FDTD2DGrid.h"
#include "host/BendUtils.h"
#include "platform/Thread.h"

namespace {

using Complex = std::complex<double>;
constexpr double kWindowTwoPi = 6.283185307179586;
// Cells from this permittivity on are left out of the optical length (metal
// and the like would make the window's time scale meaningless).
constexpr double kOpticalEpsLimit = 30.0;
// Time of the raised-cosine ramp of the source, in wavelengths.
constexpr double kRampWavelengths = 5.0;
// Most steps the window hands its grid at once.
constexpr long long kWindowBlockSteps = 240;

// Phasor (e^{+i omega t}: the signal is Im(P e^{i omega t})) of a cell from its
// older and newer sample, omega dt apart; `omegaT` is omega at the newer one.
Complex CellPhasor(double older, double newer, double delta, double omegaT)
{
    double amplitude = 0, phase = 0;
    PhasorMinusRealPolar(amplitude, phase, newer, older, delta);
    return std::polar(amplitude, phase - omegaT);
}

// Sends the window's display rows: the Z lines M + 1 .. N on the output rows,
// each value the mean of the cells around the display point (`at(row, cell)`
// gives the window's phasor). With `add` the values are added into the
// display array; otherwise they are shown on top of it and the array is left
// as it is (a view of the settling field).
template <class Sample>
void ShowWindowRows(TCBPMFDTDEngine& engine, const TSHybridGrid& grid, int M, int N, TSHybridOutput& output,
                    Sample&& at, bool add)
{
    const int stepY = std::max(output.StepY, 1), stepZ = std::max(output.StepZ, 1);
    const int n = output.NyDisplay;
    int first = -1, last = -1;
    std::vector<double> re(n), im(n);
    for (int line = M + 1; line <= N; ++line) {
        if (line % stepZ != 0 || line / stepZ >= output.Nzs) continue;
        const int row = line / stepZ, q = line + grid.ZLow - M;
        for (int s = 0; s < n; ++s) {
            const int l = s * stepY + grid.YLow;
            Complex v;
            if (s == 0)
                v = 0.5 * (at(q, l) + at(q - 1, l));
            else if (s == n - 1)
                v = 0.5 * (at(q, l - 1) + at(q - 1, l - 1));
            else
                v = 0.25 * (at(q, l) + at(q - 1, l) + at(q, l - 1) + at(q - 1, l - 1));
            Complex& d = output.Display[static_cast<std::size_t>(row) * n + s];
            if (add) d += v;
            const Complex shown = add ? d : d + v;
            re[s] = shown.real();
            im[s] = shown.imag();
        }
        engine.SendDynamicShowReal(row, re.data());
        engine.SendDynamicShowImage(row, im.data());
        if (first < 0) first = row;
        last = row;
    }
    // A window without an output line shows nothing.
    if (first >= 0) engine.SendDynamicShowLines(first - 1, last + 1);
}

// The Z lines of the window of Z cells M .. N (the absorbing rows are the grid's own).
std::vector<double> WindowZNodes(const TSHybridGrid& grid, int M, int N)
{
    return std::vector<double>(grid.Z.begin() + M, grid.Z.begin() + N + 2);
}

}  // namespace

std::vector<Complex> TCBPMFDTDEngine::WindowLayerSteps(const TSHybridGrid& grid, int first, int last, double lambda)
{
    // The window's layers integrate each difference leakily: P_new = a P + b D
    // with a = (kappa - sigma)/(kappa + sigma), b = 1/(kappa + sigma). For a
    // phasor of angular frequency omega (shift z = e^{i omega dt} per step)
    // that is D / (kappa (z - 1) + sigma (z + 1)), the plain D / (z - 1) over
    // s = kappa + sigma (z + 1)/(z - 1) = kappa - i sigma cot(omega dt / 2):
    // the window's field lives in coordinates stretched by s, which the BPM
    // takes as the step h s. Its field sits at the cell centres (whole depths).
    // The grid's time step depends on the window's smallest Z step; s does
    // only to second order in omega dt, so one window serves for all.
    TCFDTD2DGrid window;
    window.Build(grid.Code, grid.Y, WindowZNodes(grid, first, last), grid.YLow, grid.YHigh, grid.ZLow, grid.ZHigh, {});
    const TSFDTD2DAxis& y = window.Y();
    const double halfTurn = 0.5 * kWindowTwoPi / lambda * window.CDt();
    // A time step of half a period or more (cells of some 0.7 wavelengths, a mesh the
    // run has been warned about) would turn the cotangent and with it the layers'
    // absorption round: they are held at no absorption there rather than gain.
    const double cot = std::max(std::cos(halfTurn) / std::sin(halfTurn), 0.0);
    std::vector<Complex> steps(grid.Ny + 2, Complex());
    for (int k = 0; k < grid.Ny; ++k) {
        const double decay = y.WholeDepth[k], feed = y.WholeDepth[k + y.Count];
        const double kappa = 0.5 * (1 + decay) / feed, sigma = 0.5 * (1 - decay) / feed;
        steps[k] = grid.Dy[k] * Complex(kappa, -sigma * cot);
    }
    return steps;
}

bool TCBPMFDTDEngine::fdtd2d(const TSHybridGrid& grid, TSHybridWindow& window, TSHybridOutput& output)
{
    const int Ny = grid.Ny;
    const int M = window.First, N = window.Last;
    const int w = N - M + 1;
    const int dir = window.Direction >= 0 ? 1 : -1;
    const int zLow = grid.ZLow;
    const double lambda = window.Lambda;
    const double omega = kWindowTwoPi / lambda;

    // Rows of the window: row zLow + q is Z cell M + q.
    const auto cellOfRow = [&](int row) { return std::clamp(M + row - zLow, M, N); };
    const int source = dir > 0 ? zLow : zLow + w - 1;
    const int exitRow = dir > 0 ? zLow + w - 1 : zLow;

    // The grid: the device's Y lines (one absorbing cell more above than the
    // BPM has) and the region's Z lines.
    std::vector<double> zNodes = WindowZNodes(grid, M, N);
    TCFDTD2DGrid fdtd;
    const int NYg = grid.YLow + static_cast<int>(grid.Y.size()) + grid.YHigh;
    const int NZg = zLow + static_cast<int>(zNodes.size()) + grid.ZHigh;
    std::vector<double> eps(static_cast<std::size_t>(NYg) * NZg);
    double epsMax = 0;
    for (int j = 0; j < NZg; ++j) {
        const Complex* slice = grid.Slice(cellOfRow(j));
        for (int i = 0; i < NYg; ++i) {
            const double e = slice[std::min(i, Ny - 1)].real();
            eps[i + static_cast<std::size_t>(NYg) * j] = e;
            if (e < kOpticalEpsLimit) epsMax = std::max(epsMax, e);
        }
    }
    fdtd.Build(grid.Code, grid.Y, zNodes, grid.YLow, grid.YHigh, zLow, grid.ZHigh, std::move(eps));
    const double cdt = fdtd.CDt();
    const auto& Zaxis = fdtd.Z();

    // Incident samples: the arriving field half a cell on (row `source`, B)
    // and one more row on (row source + dir, C).
    const int pade = 8;
    window.Reflected.assign(Ny, Complex());
    std::vector<Complex> B = window.Field;
    BPMStep(grid, B, window.Entry, 0.5 * grid.Dz[window.Entry], pade, 0.5, window.Neff, lambda);
    std::vector<Complex> C = B;
    const int nextRow = source + dir;
    // Both samples are of the incident wave in the guide it arrives in.
    BPMStep(grid, C, window.Entry, std::fabs(Zaxis.Mids[nextRow] - Zaxis.Mids[source]), pade, 0.5, window.Neff, lambda);

    // Times: ramp, first settling test after the wave has crossed the window
    // twice, end after "TripsDistance" optical lengths.
    const double nMax = std::sqrt(std::max(epsMax, 1e-12));
    const double optical = (grid.Z[N + 1] - grid.Z[M]) * nMax;
    const double T1 = kRampWavelengths * lambda;
    const double T2 = T1 + 2 * optical;
    const double T3 = T1 + optical * std::max(window.TripsDistance, 0.0);
    const long long firstTest = std::max(1LL, static_cast<long long>(T2 / cdt));
    const long long period = std::max(1LL, static_cast<long long>(lambda / cdt));
    const long long endStep = static_cast<long long>(T3 / cdt);

    // Settling test: two-sample amplitudes on the window's rows at the output
    // columns (every column when the output has none).
    const int stepY = std::max(output.StepY, 1);
    const int columns = std::max(output.Nys, 1);
    std::vector<double> previous(static_cast<std::size_t>(w) * columns, 0.0);
    const double delta = omega * cdt;
    const auto settling = [&](int older, int newer) {
        double change = 0, sum = 0;
        for (int q = 0; q < w; ++q)
            for (int c = 0; c < columns; ++c) {
                const int k = output.Nys > 0 ? grid.YLow + c * stepY : c;
                double a = 0, ph = 0;
                PhasorMinusRealPolar(a, ph, fdtd.Field(k, zLow + q, newer), fdtd.Field(k, zLow + q, older), delta);
                double& p = previous[static_cast<std::size_t>(q) * columns + c];
                change += std::fabs(p - a);
                sum += a;
                p = a;
            }
        return sum > 1e-20 ? change / sum : 1.0;
    };

    // Total-field/scattered-field line: the source row keeps the scattered
    // field; the row beyond it (in the direction of travel) the total one.
    // The incident signal of phasor P is Im(P e^{i omega t}) = Re P sin(omega t)
    // + Im P cos(omega t): one sine and one cosine per step for the whole line
    // (`s`, `c`, ramped), applied to each of the two rows as the grid has
    // updated it.
    const auto injectRow = [&](int j, int slot, double s, double c) {
        if (j != source && j != nextRow) return;
        for (int k = 1; k + 1 < Ny; ++k) {
            if (j == source) {
                const double incC = C[k].real() * s + C[k].imag() * c;
                fdtd.Field(k, source, slot) -= (dir > 0 ? fdtd.CzPlus(k, source) : fdtd.CzMinus(k, source)) * incC;
            } else {
                const double incB = B[k].real() * s + B[k].imag() * c;
                fdtd.Field(k, nextRow, slot) += (dir > 0 ? fdtd.CzMinus(k, nextRow) : fdtd.CzPlus(k, nextRow)) * incB;
            }
        }
    };

    int current = 0;  // the newest level; a step writes into the other slot
    long long step = 0;
    double t = 0;

    // Live view of the settling field at every test and every refresh step,
    // when the display was on as the window began (it is asked afresh at
    // each of these steps). The source row holds the scattered field: the
    // incident wave, ramped as it is, is added to show the total.
    const bool canShow = DynamicShow && !output.Display.empty();
    const long long refresh =
        std::max(1LL, static_cast<long long>(std::max(window.TripsDistance, 0.0) / std::max(window.ViewStep, 1) / cdt));
    const auto showLive = [&]() {
        const double ramp = t < T1 ? 0.5 * (1 - std::cos(kWindowTwoPi * 0.5 * t / T1)) : 1.0;
        const double now = omega * t;
        const auto live = [&](int row, int k) {
            Complex v = CellPhasor(fdtd.Field(k, row, 1 - current), fdtd.Field(k, row, current), delta, now);
            if (row == source) v += ramp * B[k];
            return v;
        };
        ShowWindowRows(*this, grid, M, N, output, live, false);
        ++window.Views;
    };

    // Progress: the window's share of the pass spread over its steps up to the end time.
    TSPassProgress* progress = window.Progress;
    const double progressAtEntry = progress != nullptr ? progress->Units : 0;
    const double unitsPerStep = window.ProgressShare / std::max(T3 / cdt, 1.0);

    window.Converged = false;
    window.Views = 0;
    // The steps go to the grid in blocks (it may take several per pass over
    // the rows), each ending at a settling test, a refresh of the live view or
    // the end; the source correction is row work inside the block. The steps
    // before a block's last only advance the progress.
    const auto looksAtWindow = [&](long long s) {
        return (s >= firstTest && (s - firstTest) % period == 0) || (canShow && s % refresh == 0) || s > endStep;
    };
    std::vector<double> sines, cosines;
    while (!Cancel) {
        plat::CheckSuspended();
        long long last = step + 1;
        while (!looksAtWindow(last) && last - step < kWindowBlockSteps) ++last;
        const int count = static_cast<int>(last - step);
        // The correction uses the incident wave at the time of the level the
        // step reads.
        sines.resize(count);
        cosines.resize(count);
        for (int g = 0; g < count; ++g) {
            const double ramp = t < T1 ? 0.5 * (1 - std::cos(kWindowTwoPi * 0.5 * t / T1)) : 1.0;
            sines[g] = ramp * std::sin(omega * t);
            cosines[g] = ramp * std::cos(omega * t);
            t += cdt;
        }
        current =
            fdtd.Advance(current, count, [&](int g, int j, int slot) { injectRow(j, slot, sines[g], cosines[g]); });
        step = last;
        if (progress != nullptr)
            for (int g = 0; g + 1 < count && !Cancel; ++g) AdvancePassProgress(*progress, unitsPerStep);
        if (Cancel) break;
        const bool test = step >= firstTest && (step - firstTest) % period == 0;
        const bool settled = test && settling(1 - current, current) < window.Tolerance;
        if ((test || step % refresh == 0) && canShow && DynamicShow) showLive();
        if (settled) {
            window.Converged = true;
            break;
        }
        if (progress != nullptr) AdvancePassProgress(*progress, unitsPerStep);
        if (step > endStep) break;
    }
    window.Steps = static_cast<int>(step);
    if (Cancel) return false;
    if (progress != nullptr && progress->Units < progressAtEntry + window.ProgressShare)
        AdvancePassProgress(*progress, progressAtEntry + window.ProgressShare - progress->Units);

    // Settled phasors of the whole window (the time of the newest level).
    const int NY = fdtd.NY(), NZ = fdtd.NZ();
    std::vector<Complex> phasor(static_cast<std::size_t>(NY) * NZ);
    const double wt = omega * t;
    for (int j = 0; j < NZ; ++j)
        for (int i = 0; i < NY; ++i)
            phasor[i + static_cast<std::size_t>(NY) * j] =
                CellPhasor(fdtd.Field(i, j, 1 - current), fdtd.Field(i, j, current), delta, wt);
    const auto at = [&](int row, int k) -> Complex& { return phasor[k + static_cast<std::size_t>(NY) * row]; };

    // Reflected field: the scattered field of the source row, moved back half a cell.
    for (int k = 0; k < Ny; ++k) window.Reflected[k] = at(source, k);
    BPMStep(grid, window.Reflected, window.Entry, 0.5 * grid.Dz[window.Entry], pade, 0.5, window.Neff, lambda);

    // The source row becomes total field; then the transmitted field is the
    // exit row moved half a cell on (for a one-cell window the two rows are one).
    for (int k = 0; k < Ny; ++k) at(source, k) += B[k];
    const int exitCell = window.Entry + (w - 1) * dir;
    for (int k = 0; k < Ny; ++k) window.Field[k] = at(exitRow, k);
    BPMStep(grid, window.Field, exitCell, 0.5 * grid.Dz[exitCell], pade, 0.5, window.Neff, lambda);

    // Field output at the Z lines inside the window.
    const int stepZ = std::max(output.StepZ, 1);
    for (int line = M + 1; line <= N; ++line) {
        if (line % stepZ != 0) continue;
        const int row = line / stepZ;
        if (row >= output.Nzs) continue;
        for (int c = 0; c < output.Nys; ++c)
            output.Field[static_cast<std::size_t>(row) * output.Nys + c] += at(line + zLow - M, grid.YLow + c * stepY);
    }
    // Field along the first and the last interior Y cell.
    window.EdgeLow.assign(w, Complex());
    window.EdgeHigh.assign(w, Complex());
    for (int q = 0; q < w; ++q) {
        window.EdgeLow[q] = at(zLow + q, grid.YLow);
        window.EdgeHigh[q] = at(zLow + q, Ny - grid.YHigh - 1);
    }
    // Live display: the window's settled rows added into the display.
    if (DynamicShow && !output.Display.empty()) ShowWindowRows(*this, grid, M, N, output, at, true);
    return !Cancel;
}
