// The full-vector time loop of one excitation: the main grid and the SLW grid of the
// port source stepped together, the source driven through the total-field/scattered-
// field plane, and the output planes (continuous wave) or the port DFT (pulse).
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <cmath>

#include "datamodel/CDeviceData.h"
#include "engines/fdtd3d/TimeLoopSupport.h"
#include "fdtdcore/HermitePulse.h"
#include "platform/Thread.h"

namespace {
const double kTurnHalf = 4.0 * std::atan(1.0);
}

bool TCFDTD3DEngine::FullFDTD3DEngine(const TCDeviceData* /*device*/, const TExcitation& run, const TDeviceGrid& grid,
                                      TOutputPlanes& out, TPortAccumulators& acc)
{
    if (Cancel) return false;
    const auto mode = ReadPortMode(run, true);
    // Without the port's mode there is nothing to launch: the excitation fails
    // rather than returning the spectra of an empty grid.
    if (!mode) return false;
    return FullFDTD3DEngineWithMode(*mode, run, grid, out, acc);
}

bool TCFDTD3DEngine::FullFDTD3DEngineWithMode(const TPortMode& mode, const TExcitation& run, const TDeviceGrid& grid,
                                              TOutputPlanes& out, TPortAccumulators& acc)
{
    if (Cancel) return false;
    if (run.wavelengths.empty()) return false;
    const double lambdaC = fdtd3d_loop::CentreWavelength(run.wavelengths);
    const TPulseParameters pulse = SourcePulseParameters(run.pulse != 0, run.wavelengths);
    const double cdt = CourantTimeStep(grid.X, grid.Y, grid.Z);
    const auto& L = grid.layers;
    fdtd3d_loop::Planes planes(out);
    const std::vector<int> yzNodes = FindPlaneNodes(grid.Nx, L[0][0], L[0][1], planes.yzX, grid.X);
    const std::vector<int> xzNodes = FindPlaneNodes(grid.Ny, L[1][0], L[1][1], planes.xzY, grid.Y);
    const std::vector<int> xyNodes = FindPlaneNodes(grid.Nz, L[2][0], L[2][1], planes.xyZ, grid.Z);
    const int n = int(run.wavelengths.size());
    std::vector<double> k0(n), omegaDt(n);
    for (int i = 0; i < n; ++i) {
        k0[i] = 2.0 * kTurnHalf / run.wavelengths[i];
        omegaDt[i] = k0[i] * cdt;
    }
    const auto schedule = TimeSchedule(run.runTime, run.displayInterval, lambdaC, cdt);
    if (!schedule || Cancel) return false;

    TFullGrid main = FullBuildGrid(grid.Nx, grid.Ny, grid.Nz, grid.layers, grid.X, grid.Y, grid.Z, grid.eps, cdt);
    if (Cancel) return false;
    TSLWSource slw = FullSLWWindow(mode, run, grid);
    FullSLWMedium(slw, run, grid, main);
    if (Cancel) return false;
    FullGetSourceForSLW(slw, mode, run, grid);
    if (pulse.kind == 1) FullSLWSourceSpectrum(slw, run, grid, pulse.width);
    if (Cancel) return false;

    TPlaneSet &xyA = *planes.xyA, &yzA = *planes.yzA, &xzA = *planes.xzA;
    TPlaneSet &xyB = *planes.xyB, &yzB = *planes.yzB, &xzB = *planes.xzB;

    const int D = schedule->displaySteps, gap = schedule->sampleSpacing, S = schedule->stepCount;
    const int middle = n / 2;
    int m = D;
    double t = -cdt;
    int j = -1;
    fdtd3d_loop::Progress progress;
    // A pulse's energy in the device, read at a few steps, for what the run leaves there.
    const bool watched = run.pulse == 1;
    TFDTDEnergyWatch watch(S, int(lambdaC / cdt));
    // The SLW grid's step j: the mode driven in, then the values the main grid takes
    // in through its source plane captured.
    const int order = static_cast<int>(slw.termsX.size());
    std::vector<double> terms(order);
    auto stepWindow = [&](double time, double phase) {
        FullStep(slw.grid);
        const double e = FullSourceTimeFunction(pulse.kind, pulse.delay, pulse.width, time);
        if (order > 0) {
            // Term m: sin(psi + m pi/2) H_m(x) e^{-x^2}, x = (t - t0) / width.
            double H[hermitepulse::kMaxOrder];
            hermitepulse::Hermite((time - pulse.delay) / pulse.width, order, H);
            for (int m = 0; m < order; ++m) terms[m] = std::sin(phase + 0.5 * m * kTurnHalf) * H[m] * e;
            FullSLWHardSource(slw, run, terms);
        } else {
            FullSLWHardSource(slw, run, e * std::sin(phase));
        }
        FullSLWCaptureE(slw, run);
        FullSLWCaptureH(slw, run);
    };
    // Output planes (continuous wave) or port DFT (pulse) after step j; true to stop.
    auto afterStep = [&](double phase) {
        if (run.pulse == 0) {
            if ((j == m - gap && j < S - 2 * gap) || j == S - gap)
                FullSamplePlanes(main, out.decimation, xyNodes, yzNodes, xzNodes, xyA, yzA, xzA);
            if ((j == m && j < S - gap) || j == S) {
                FullSamplePlanes(main, out.decimation, xyNodes, yzNodes, xzNodes, xyB, yzB, xzB);
                for (auto [a, b] : {std::pair{&xyA, &xyB}, {&xzA, &xzB}, {&yzA, &yzB}})
                    PlanesAmplitudePhase(*a, *b, 6, phase, schedule->phaseStep);
                if (DynamicShow && FinishHDW) return true;
            }
            if (j == m) {
                m += D;
                if (DynamicShow) FullCallDynamicShowTime(main, out, xyNodes, yzNodes, xzNodes);
            }
        } else if (run.pulse == 1 && pulse.kind == 1 && j % gap == 0) {
            FullPortDFT(main, slw, run, j, omegaDt, acc);
        }
        return false;
    };
    // Whether step s leaves nothing to do before the next: no samples, no DFT, no
    // display, not the last.
    auto quietAfter = [&](int s) {
        if (s >= S || (watched && watch.Due(s))) return false;
        if (run.pulse == 0) return !((s == m - gap && s < S - 2 * gap) || s == S - gap || s == m);
        return !(run.pulse == 1 && pulse.kind == 1 && s % gap == 0);
    };
    // Two steps go in one pass over the main grid when nothing happens between them
    // but the source's injection, which the pass makes plane by plane; the source
    // plane must lie within the planes the pass sweeps.
    const bool pairs = FullStepsInPairs && slw.xe <= main.Nx - 1;
    TSLWSource first;  // the first step's captured values during a pass
    if (pairs) {
        first.xs = slw.xs, first.xe = slw.xe, first.ys = slw.ys, first.ye = slw.ye, first.zs = slw.zs,
        first.ze = slw.ze;
        first.wx = slw.wx, first.wy = slw.wy, first.wz = slw.wz, first.w2 = slw.w2, first.capture = slw.capture;
    }
    const TBetweenSteps between = [&](int kind, int i, int j0, int j1) {
        const TInjectPart part{i, i + 1, j0, j1};
        if (kind == 0)
            FullInjectE(main, first, run, part);
        else
            FullInjectH(main, first, run, part);
    };
    while (!Cancel) {
        t += cdt;
        ++j;
        double psi = t * k0[middle];
        progress.Report(*this, t, run.runTime, run.runIndex, run.runCount);
        FullInjectH(main, slw, run);
        if (pairs && quietAfter(j)) {
            // Steps j and j + 1: the window's two steps first (it does not see the
            // main grid), keeping step j's captured values for the injections
            // between the main grid's two steps.
            stepWindow(t, psi);
            first.IX = slw.IX, first.IY = slw.IY, first.HX = slw.HX, first.HY = slw.HY;
            plat::CheckSuspended();
            t += cdt;
            ++j;
            psi = t * k0[middle];
            progress.Report(*this, t, run.runTime, run.runIndex, run.runCount);
            stepWindow(t, psi);
            FullStepPair(main, between);
        } else {
            FullStep(main);
            stepWindow(t, psi);
        }
        if (Cancel) break;
        FullInjectE(main, slw, run);
        if (Cancel) break;
        if (afterStep(psi)) break;
        if (watched && watch.Due(j)) watch.Add(j, FullEnergy(main));
        plat::CheckSuspended();
        if (j >= S) break;
    }
    if (watched && !Cancel) EnergyLeft.Note(watch, cdt);

    // H leaves the grid divided by the impedance again.
    if (run.pulse == 1) {
        auto scale = [](TAccumulator* a) {
            if (a)
                for (auto& v : a->values) v /= kImpedance;
        };
        scale(acc.incident[2]);
        scale(acc.incident[3]);
        for (TAccumulator* a : acc.incidentOuter) scale(a);
        for (int side = 0; side < 4; ++side)
            if (acc.flags[side]) {
                scale(acc.monitors[side][0]);
                scale(acc.monitors[side][1]);
                for (TAccumulator* a : acc.monitorsOuter[side]) scale(a);
            }
    } else if (run.pulse == 0) {
        for (TPlaneSet* set : {&xyA, &yzA, &xzA})
            if (set->rows >= 6)
                for (int row = 3; row < 6; ++row)
                    for (int p = 0; p < set->planes; ++p)
                        for (int a = 0; a < set->na; ++a)
                            for (int b = 0; b < set->nb; ++b) set->At(row, p, a, b) /= kImpedance;
    }
    FullDeleteMemory(slw.grid);
    FullDeleteMemory(main);
    return !Cancel;
}
