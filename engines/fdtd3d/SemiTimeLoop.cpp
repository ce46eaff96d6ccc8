// The semi-vector time loop of one excitation: the ZORIV step over the whole grid
// (two steps a pass where nothing but the source's injection lies between them), the
// two-plane injection of the port source, and the output planes (continuous wave) or
// the port DFT (pulse).
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <cmath>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "engines/fdtd3d/TimeLoopSupport.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/Thread.h"

namespace {
const double kTurnHalf = 4.0 * std::atan(1.0);

// Sides 1 and 3 have their normal along z, sides 2 and 4 along y; the choice of source axis and
// transverse axis below follows from this.
bool ZPort(int side) { return side == 1 || side == 3; }
}  // namespace

// Prepares the amplitude and phase profile of the port source over the device's cross-section,
// without the boundary layers, then hands it to SemiFDTD3DEngineWithSource for the time loop.
// False means cancelled, unusable input or a port without its mode.
bool TCFDTD3DEngine::SemiFDTD3DEngine(const TCDeviceData* device, const TExcitation& run, const TDeviceGrid& g,
                                      TOutputPlanes& out, TPortAccumulators& acc)
{
    if (Cancel || run.wavelengths.empty() || run.side < 1 || run.side > 4) return false;
    const bool zPort = ZPort(run.side);
    const int s = run.sourcePlane;
    const std::vector<double>& P = zPort ? g.Z : g.Y;
    // The source plane needs a node on both sides: the next line reads P[s - 1] for sides 1 and 2
    // and P[s + 1] for sides 3 and 4.
    if (s < 1 || s + 1 >= int(P.size())) return false;
    const double ds = run.side == 1 || run.side == 2 ? P[s] - P[s - 1] : P[s + 1] - P[s];
    // Nodes left after both boundary layers are taken off: 120 nodes with 10 layers at each end
    // leave 100, hence 99 steps.
    const int nx = g.Nx - g.layers[0][0] - g.layers[0][1];
    const int ta = zPort ? 1 : 2;
    const int nt = (zPort ? g.Ny : g.Nz) - g.layers[ta][0] - g.layers[ta][1];
    std::vector<double> xSteps(nx - 1), tSteps(nt - 1);
    const std::vector<double>& T = zPort ? g.Y : g.Z;
    for (int i = 0; i < nx - 1; ++i) xSteps[i] = g.X[i + g.layers[0][0] + 1] - g.X[i + g.layers[0][0]];
    for (int i = 0; i < nt - 1; ++i) tSteps[i] = T[i + g.layers[ta][0] + 1] - T[i + g.layers[ta][0]];
    const double lambdaC = fdtd3d_loop::CentreWavelength(run.wavelengths);
    const auto* par = device ? device->GetSolverPar(0) : nullptr;
    // A null device or absent parameters select the mode launch, so the other branch, which
    // dereferences device, is reached only with a device present.
    const bool launchMode = par == nullptr || par->ModeLaunch != 0;
    std::vector<double> A, phi;
    double ns = 1.0;
    if (launchMode) {
        const auto mode = ReadPortMode(run, false);
        // Without the port's mode there is nothing to launch.
        if (!mode) return false;
        SemiGetSource(*mode, run, lambdaC, xSteps, tSteps, ds, A, phi, ns);
    } else {
        SemiGetSource2(*device, run, lambdaC, g, xSteps, tSteps, ds, A, phi, ns);
    }
    return SemiFDTD3DEngineWithSource(A, phi, ns, run, g, out, acc);
}

// Runs the leapfrog for steps 0 to S with a ready source profile. Each pass steps the field,
// injects the source, takes what samples are due and swaps the two time levels. It returns false
// for unusable input or a cancelled run.
bool TCFDTD3DEngine::SemiFDTD3DEngineWithSource(const std::vector<double>& A, const std::vector<double>& phi, double ns,
                                                const TExcitation& run, const TDeviceGrid& g, TOutputPlanes& out,
                                                TPortAccumulators& acc)
{
    if (Cancel || run.wavelengths.empty()) return false;
    const bool zPort = ZPort(run.side);
    const int sp = run.sourcePlane;
    const std::vector<double>& P = zPort ? g.Z : g.Y;
    if (run.side < 1 || run.side > 4 || sp < 1 || sp + 1 >= int(P.size())) return false;
    const double ds = run.side == 1 || run.side == 2 ? P[sp] - P[sp - 1] : P[sp + 1] - P[sp];
    const double lambdaC = fdtd3d_loop::CentreWavelength(run.wavelengths);
    const TPulseParameters pulse = SourcePulseParameters(run.pulse != 0, run.wavelengths);
    // The time step is a length, c times dt, so t is a length too and t * k0 is directly a phase:
    // at t equal to one wavelength it is 2 pi.
    const double cdt = CourantTimeStep(g.X, g.Y, g.Z);
    const auto& L = g.layers;
    fdtd3d_loop::Planes planes(out);
    const std::vector<int> yzNodes = FindPlaneNodes(g.Nx, L[0][0], L[0][1], planes.yzX, g.X);
    const std::vector<int> xzNodes = FindPlaneNodes(g.Ny, L[1][0], L[1][1], planes.xzY, g.Y);
    const std::vector<int> xyNodes = FindPlaneNodes(g.Nz, L[2][0], L[2][1], planes.xyZ, g.Z);
    const int n = int(run.wavelengths.size());
    std::vector<double> k0(n), omegaDt(n);
    for (int i = 0; i < n; ++i) {
        k0[i] = 2.0 * kTurnHalf / run.wavelengths[i];
        omegaDt[i] = cdt * k0[i];
    }
    const auto schedule = TimeSchedule(run.runTime, run.displayInterval, lambdaC, cdt);
    if (!schedule || Cancel) return false;
    TSemiGrid s = SemiBuildGrid(run.id, g, cdt);
    if (Cancel) return false;
    const int nx = g.Nx - L[0][0] - L[0][1], ny = g.Ny - L[1][0] - L[1][1], nz = g.Nz - L[2][0] - L[2][1];
    const int secondCells = zPort ? ny - 1 : nz - 1;
    // Two values per cell of the port's cross-section, one for each of the two driven cells: 100
    // by 50 cells need 10000 in A, and phi must be at least as long.
    if (A.size() < 2 * std::size_t(nx - 1) * secondCells || phi.size() < A.size()) return false;
    // Optical path across the source cell, in the units of t: a cell of 0.02 with index 1.5 delays
    // the second envelope by 0.03.
    const double delay = ds * ns;

    const int D = schedule->displaySteps, gap = schedule->sampleSpacing, S = schedule->stepCount;
    const int middle = n / 2;
    int m = D;
    // One step before zero, since the loop advances t and j first: its first pass is j = 0 at t =
    // 0.
    double t = -cdt;
    int j = -1;
    double e1 = 0.0, e2 = 0.0;
    // A pulse's energy in the device, read at a few steps, for what the run leaves there.
    const bool watched = run.pulse == 1;
    // The second argument is the number of whole steps in which light covers the centre
    // wavelength: 1.55 / 0.02 = 77.5 gives 77.
    TFDTDEnergyWatch watch(S, int(lambdaC / cdt));
    fdtd3d_loop::Progress progress;
    std::array<TAccumulator*, 4> monitors{acc.monitors[0][0], acc.monitors[1][0], acc.monitors[2][0],
                                          acc.monitors[3][0]};
    std::array<bool, 4> flags = acc.flags;
    for (int i = 0; i < 4; ++i) flags[i] = flags[i] && monitors[i] != nullptr;
    // Whether step j leaves nothing to do before the next: no samples, no DFT, no
    // display, not the last.
    auto quietAfter = [&](int step) {
        // Step S is never quiet, so a pair starts at S - 1 at the latest and cannot run past the
        // end.
        if (step >= S || (watched && watch.Due(step))) return false;
        // These tests must cover each step at which the loop body below samples or displays; a
        // step missed here would be swallowed by a pair and its output lost. With D = 100, gap = 5
        // and S = 1000 the first such steps are 95 and 100.
        if (run.pulse == 0) return !((step == m - gap && step < S - 2 * gap) || step == S - gap || step == m);
        return !(run.pulse == 1 && pulse.kind == 1 && step % gap == 0 && acc.incident[0]);
    };
    // The source's two envelopes at `time` into first and second, and its injection
    // into the cells of z planes `planes` at `level`.
    auto inject = [&](double time, double phase, int level, TPlaneRange planes, double& first, double& second) {
        SemiSourceTimeFunction(first, second, time, pulse.width, delay, pulse.kind);
        SemiInjectSource(run.id, run.side, g.Nx, g.Ny, g.Nz, L, sp, g.eps, s.field.data(), A.data(), phi.data(), first,
                         second, phase, s.k, level, planes);
    };
    while (!Cancel) {
        t += cdt;
        ++j;
        double psi = t * k0[middle];
        progress.Report(*this, t, run.runTime, run.runIndex, run.runCount);
        // Only step j has to be quiet: whatever step j + 1 calls for is done by the common code
        // after this branch.
        if (SemiStepsInPairs && quietAfter(j)) {
            // Steps j and j + 1 in one pass, step j's injection made plane by plane
            // between them (each call with envelopes of its own: the planes run on
            // several threads).
            const double firstTime = t, firstPhase = psi;
            // Step j's values go to the level that is L1 now, and step j + 1 then overwrites the
            // other one.
            const int firstLevel = s.L1;
            SemiStepPair(s, [&](int z0, int z1) {
                double first = 0.0, second = 0.0;
                inject(firstTime, firstPhase, firstLevel, {z0, z1}, first, second);
            });
            std::swap(s.L1, s.L2);  // as after step j + 1 alone: its values at L1
            plat::CheckSuspended();
            t += cdt;
            ++j;
            psi = t * k0[middle];
            progress.Report(*this, t, run.runTime, run.runIndex, run.runCount);
        } else {
            SemiStep(s);
        }
        if (Cancel) break;
        inject(t, psi, s.L1, {}, e1, e2);
        if (Cancel) break;
        if (run.pulse == 0) {
            // First sample of a pair, one gap before the second. The bound S - 2 * gap lets a
            // display pair start only if it ends before the final pair begins at S - gap.
            if ((j == m - gap && j < S - 2 * gap) || j == S - gap)
                SemiSamplePlanes(g.Nx, g.Ny, L, nx, ny, nz, out.decimation, xyNodes, yzNodes, xzNodes, s.field.data(),
                                 s.L1, *planes.xyA, *planes.yzA, *planes.xzA);
            if (Cancel) break;
            if ((j == m && j < S - gap) || j == S) {
                SemiSamplePlanes(g.Nx, g.Ny, L, nx, ny, nz, out.decimation, xyNodes, yzNodes, xzNodes, s.field.data(),
                                 s.L1, *planes.xyB, *planes.yzB, *planes.xzB);
                // Two samples of a steady oscillation a known phase apart fix its amplitude and
                // phase; psi is the phase at the second one.
                for (auto [a, b] :
                     {std::pair{planes.xyA, planes.xyB}, {planes.xzA, planes.xzB}, {planes.yzA, planes.yzB}})
                    PlanesAmplitudePhase(*a, *b, 1, psi, schedule->phaseStep);
                // Stopping here ends the run early but still successfully, with the amplitudes and
                // phases of this pair already computed.
                if (DynamicShow && FinishHDW) break;
            }
            if (Cancel) break;
            if (j == m) {
                m += D;
                if (DynamicShow) SemiCallDynamicShowTime(s, out, xyNodes, yzNodes, xzNodes);
            }
        } else if (run.pulse == 1 && pulse.kind == 1 && j % gap == 0 && acc.incident[0]) {
            SemiPortDFT(j, omegaDt, acc.planes, flags, g.Nx, g.Ny, L, nx, ny, nz, secondCells, psi, e2, A.data(),
                        monitors, *acc.incident[0], s.L2, s.field.data());
        }
        if (watched && watch.Due(j)) watch.Add(j, SemiEnergy(s, s.L1));
        // The newest values move to L2 and the older level becomes L1, which the next step
        // overwrites.
        std::swap(s.L1, s.L2);
        plat::CheckSuspended();
        if (j >= S) break;
    }
    // A cancelled run notes nothing, as its energy readings stop short of the end.
    if (watched && !Cancel) EnergyLeft.Note(watch, cdt);
    return !Cancel;
}
