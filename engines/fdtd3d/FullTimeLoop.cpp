// The full-vector time loop of one excitation: the main grid and the SLW grid of the
// port source stepped together, the source driven through the total-field/scattered-
// field plane, and the output planes (continuous wave) or the port DFT (pulse).
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <cmath>

#include "datamodel/CDeviceData.h"
#include "engines/fdtd3d/TimeLoopSupport.h"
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
    if (Cancel) return false;

    TPlaneSet &xyA = *planes.xyA, &yzA = *planes.yzA, &xzA = *planes.xzA;
    TPlaneSet &xyB = *planes.xyB, &yzB = *planes.yzB, &xzB = *planes.xzB;

    const int D = schedule->displaySteps, gap = schedule->sampleSpacing, S = schedule->stepCount;
    const int middle = n / 2;
    int m = D;
    double t = -cdt;
    int j = -1;
    fdtd3d_loop::Progress progress;
    while (!Cancel) {
        t += cdt;
        ++j;
        const double psi = t * k0[middle];
        progress.Report(*this, t, run.runTime, run.runIndex, run.runCount);
        FullInjectH(main, slw, run);
        FullStep(main);
        FullStep(slw.grid);
        if (Cancel) break;
        const double e = FullSourceTimeFunction(pulse.kind, pulse.delay, pulse.width, t);
        FullSLWHardSource(slw, run, e * std::sin(psi));
        FullSLWCaptureE(slw, run);
        FullSLWCaptureH(slw, run);
        FullInjectE(main, slw, run);
        if (Cancel) break;
        if (run.pulse == 0) {
            if ((j == m - gap && j < S - 2 * gap) || j == S - gap)
                FullSamplePlanes(main, out.decimation, xyNodes, yzNodes, xzNodes, xyA, yzA, xzA);
            if ((j == m && j < S - gap) || j == S) {
                FullSamplePlanes(main, out.decimation, xyNodes, yzNodes, xzNodes, xyB, yzB, xzB);
                for (auto [a, b] : {std::pair{&xyA, &xyB}, {&xzA, &xzB}, {&yzA, &yzB}})
                    PlanesAmplitudePhase(*a, *b, 6, psi, schedule->phaseStep);
                if (DynamicShow && FinishHDW) break;
            }
            if (j == m) {
                m += D;
                if (DynamicShow) FullCallDynamicShowTime(main, out, xyNodes, yzNodes, xzNodes);
            }
        } else if (run.pulse == 1 && pulse.kind == 1 && j % gap == 0) {
            FullPortDFT(main, slw, run, j, omegaDt, acc);
        }
        plat::CheckSuspended();
        if (j >= S) break;
    }

    // H leaves the grid divided by the impedance again.
    if (run.pulse == 1) {
        auto scale = [](TAccumulator* a) {
            if (a)
                for (auto& v : a->values) v /= kImpedance;
        };
        scale(acc.incident[2]);
        scale(acc.incident[3]);
        for (int side = 0; side < 4; ++side)
            if (acc.flags[side]) {
                scale(acc.monitors[side][0]);
                scale(acc.monitors[side][1]);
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
