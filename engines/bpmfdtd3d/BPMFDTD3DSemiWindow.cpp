// The semi-vector FDTD window of the 3D hybrid engine: the arriving BPM field is
// carried half a cell and one and a half cells into the region and launched as a
// continuous wave on a total-field/scattered-field plane of a local semi-vector
// grid (the 3D FDTD engine's, stepped by the ZORIV kernel); after the run the newest
// time level of three steps a third of a period apart gives one phasor per cell, fitted
// with a constant beside the wave (the static field of the charge the source's turn-on
// leaves; see the full-vector window), from which the reflected field (on the scattered
// side of the source plane) and the transmitted field (on the far plane) are taken and
// carried by BPM to the region's entry and exit nodes. The live view shows the two
// newest levels while the window runs and the fitted phasors at its end.
#include <algorithm>
#include <cmath>

#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"

#include "datamodel/CBaseSolverPar.h"
#include "fdtdcore/FDTD3DSemiGrid.h"
#include "fdtdcore/FDTD3DSources.h"
#include "platform/Thread.h"

namespace {

constexpr double kTurnPi = 3.141592653589793;

// Amplitude and phase per transverse cell s = x + Nx*y of the half-step field (2s)
// and the one-and-a-half-step field (2s + 1).
void SplitAmplitudePhase(const THybrid3DSlice& near, const THybrid3DSlice& far, int Nx, int Ny, std::vector<double>& A,
                         std::vector<double>& phi)
{
    A.assign(2 * std::size_t(Nx) * Ny, 0.0);
    phi.assign(A.size(), 0.0);
    for (int x = 0; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            const std::size_t s = std::size_t(x) + std::size_t(Nx) * y, b = std::size_t(x) * Ny + y;
            const THybrid3DComplex v[2] = {near[b], far[b]};
            for (int q = 0; q < 2; ++q) {
                A[2 * s + q] = std::abs(v[q]);
                phi[2 * s + q] = A[2 * s + q] > 1e-10 ? std::arg(v[q]) : 0.0;
            }
        }
}

// Adds the incident wave on the two planes around the total-field/scattered-field
// boundary: the scattered-side plane zs loses the incident field of its total-side
// neighbour (one and a half steps in, T1), the total-side plane gains that of zs
// (half a step in, T2). Every transverse cell off the outer frame, PML included.
void InjectSource(TFDTD3DSemiGrid::TSemiGrid& s, int direction, int zs, const std::vector<double>& A,
                  const std::vector<double>& phi, double e1, double e2, double psi)
{
    const int Nx = s.Nx - 1, Ny = s.Ny - 1;
    const int zt = zs + direction;  // the first total-field plane
    const int lower = std::min(zs, zt);
    const double cs = direction > 0 ? s.k.Fz[std::size_t(zs)] : s.k.Bz[std::size_t(zs)];
    const double ct = direction > 0 ? s.k.Bz[std::size_t(zt)] : s.k.Fz[std::size_t(zt)];
    auto factor = [&](int x, int y, int z) {
        return s.id == 2 ? s.recip[s.Index(x, y, z)] : s.k.U[s.Index(x, y, lower)];
    };
    const int L = s.L1;
    for (int y = 1; y < Ny - 1; ++y)
        for (int x = 1; x < Nx - 1; ++x) {
            const std::size_t c = std::size_t(x) + std::size_t(Nx) * y;
            const double T1 = A[2 * c + 1] * std::sin(phi[2 * c + 1] + psi) * e2;
            s.field[2 * s.Index(x, y, zs) + L] -= cs * factor(x, y, zs) * T1;
        }
    for (int y = 1; y < Ny - 1; ++y)
        for (int x = 1; x < Nx - 1; ++x) {
            const std::size_t c = std::size_t(x) + std::size_t(Nx) * y;
            const double T2 = A[2 * c] * std::sin(phi[2 * c] + psi) * e1;
            s.field[2 * s.Index(x, y, zt) + L] += ct * factor(x, y, zt) * T2;
        }
}

}  // namespace

bool TCBPMFDTD3DEngine::SemiFdtd3dW(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& st, THybrid3DWindow& w)
{
    const int d = w.Direction > 0 ? 1 : -1;
    const int nreg = w.Last - w.First + 1;
    if (Cancel || nreg < 1 || g.Code < 2) return false;
    const int Nx = g.Nx, Ny = g.Ny;
    const double lambda = w.Lambda;
    std::vector<int> work;

    // Launch: the field half a cell in (centre of the entry cell) and one and a
    // half cells in (centre of the next cell).
    const int entry = d > 0 ? w.First : w.Last;
    const int next = std::clamp(entry + d, 0, g.nz - 1);
    const double h1 = 0.5 * g.dz[std::size_t(entry)];
    const double h2 = 0.5 * (g.dz[std::size_t(entry)] + g.dz[std::size_t(next)]);
    THybrid3DSlice half = w.Field;
    BPMStep(g, st, half, entry, h1, w.Nref, lambda, work);
    THybrid3DSlice further = half;
    BPMStep(g, st, further, next, h2, w.Nref, lambda, work);
    std::vector<double> A, phi;
    SplitAmplitudePhase(half, further, Nx, Ny, A, phi);

    // The window grid: the padded slice by the region's cells and z PML.
    std::vector<double> dzw, zw;
    MakeWindowZMesh(g, w.First, w.Last, dzw, zw);
    const int nw = int(dzw.size());
    TFDTD3DDeviceGrid::TDeviceGrid grid;
    grid.Nx = Nx + 1, grid.Ny = Ny + 1, grid.Nz = nw + 1;
    grid.layers = {{{g.xLow, g.xHigh}, {g.yLow, g.yHigh}, {g.zLow, g.zHigh}}};
    grid.X = g.XP, grid.Y = g.YP, grid.Z = zw;
    const double epsMax = MakeWindowPermittivity(g, w.First, w.Last, nw, grid.eps);
    const double nMax = WindowRunIndex(epsMax);
    const double cdt = TFDTD3DSources::CourantTimeStep(grid.X, grid.Y, grid.Z);
    const double regionLength = g.z[std::size_t(w.Last) + 1] - g.z[std::size_t(w.First)];
    const double T = st.WindowTripsDistance() * regionLength * nMax + 3.0 * lambda;
    if (!WindowStepsFit(T / cdt, st)) return false;
    TFDTD3DSemiGrid::TSemiGrid s = TFDTD3DSemiGrid::SemiBuildGrid(g.Code, grid, cdt);

    const int zs = d > 0 ? g.zLow : nreg + g.zLow - 1;  // source plane (scattered side)
    const int zf = d > 0 ? nreg + g.zLow - 1 : g.zLow;  // far plane
    const double k0 = 2.0 * kTurnPi / lambda;
    const double theta = cdt * k0;
    // The one-and-a-half-step field starts when the wave that left the source plane
    // reaches it.
    const double delay = h2 * w.Nref;
    // The total field of the shown plane's cells at every window z index from the
    // phasor of each grid cell (`phasorAt(x, y, z)`); the scattered-side source plane
    // gains the incident field.
    THybrid3DLiveView* view = w.View != nullptr && w.View->ShowsLines() ? w.View : nullptr;
    auto showPlane = [&](const auto& phasorAt, bool final) {
        const int N = view->PlaneCells();
        THybrid3DSlice cells(std::size_t(nw) * N);
        for (int z = 0; z < nw; ++z)
            for (int p = 0; p < N; ++p) {
                const std::size_t b = view->PlaneCell(p);
                cells[std::size_t(z) * N + p] =
                    phasorAt(int(b) / Ny, int(b) % Ny, z) + (z == zs ? half[b] : THybrid3DComplex());
            }
        view->ShowWindow(w.First, w.Last, cells, final);
    };
    // While the window runs: the two newest levels (older first) at the newer one's phase.
    auto levelsPhasor = [&](int older, int newer, double phase) {
        return [&s, older, newer, phase, theta](int x, int y, int z) {
            const std::size_t c = s.Index(x, y, z);
            return TwoSamplePhasor(s.field[2 * c + older], s.field[2 * c + newer], theta, phase);
        };
    };
    const int viewSteps = view != nullptr ? int(WindowViewInterval(st) / cdt) : 0;
    // The window's share of the pass's step counter, spread over its time steps.
    const double progressStep = w.Progress != nullptr ? w.ProgressBudget / std::max(T / cdt, 1.0) : 0.0;
    const int progressEnd = w.Progress != nullptr ? w.Progress->Counter + w.ProgressBudget : 0;
    // Steps until the run time is passed; the result's phasors are fitted to the newest
    // level of three steps a third of a period apart, the last one the run's end.
    const int steps = int(std::floor(T / cdt)) + 1;
    const int thirdPeriod = std::max(int(std::lround(2.0 * kTurnPi / theta / 3.0)), 1);
    const int earlySteps[2] = {std::max(steps - 2 * thirdPeriod, 1), std::max(steps - thirdPeriod, 2)};
    std::array<std::vector<double>, 2> early;  // the newest level at earlySteps, one value per cell
    std::array<double, 3> levelPhase{};
    double t = 0.0, psi = 0.0;
    w.Steps = 0;
    while (!Cancel) {
        ++w.Steps;
        t = w.Steps * cdt;
        psi = t * k0;
        TFDTD3DSemiGrid::SemiStep(s);
        if (Cancel) break;
        double e1 = 0.0, e2 = 0.0;
        TFDTD3DSources::SemiSourceTimeFunction(e1, e2, t, 3.0 * lambda, delay, 2);
        InjectSource(s, d, zs, A, phi, e1, e2, psi);
        // The level just written (L1 until the exchange) is one phase step ahead.
        if (viewSteps > 0 && w.Steps % viewSteps == 0) showPlane(levelsPhasor(s.L2, s.L1, psi + theta), false);
        std::swap(s.L1, s.L2);
        for (int q = 0; q < 2; ++q)
            if (w.Steps == earlySteps[q] && w.Steps < steps) {
                const std::size_t cells = s.field.size() / 2;
                early[std::size_t(q)].resize(cells);
                for (std::size_t c = 0; c < cells; ++c) early[std::size_t(q)][c] = s.field[2 * c + s.L2];
                levelPhase[std::size_t(q)] = psi + theta;
            }
        if (w.Progress != nullptr) w.Progress->Advance(*this, progressStep, !DynamicShow);
        plat::CheckSuspended();
        if (w.Steps >= steps) break;
    }
    if (Cancel) return false;
    if (w.Progress != nullptr) w.Progress->TopUp(*this, progressEnd, !DynamicShow);

    // After the exchange L2 holds the newest level, L1 the one before. A step
    // driven by the source at time t yields the field of time t + c*dt: the newest
    // level is one phase step ahead of the last source phase.
    const double psiNewest = psi + theta;
    levelPhase[2] = psiNewest;
    const bool fitted = !early[0].empty() && !early[1].empty();
    const THybrid3DPhasorFit fit(levelPhase);
    auto phasor = [&](int x, int y, int z) {
        const std::size_t c = s.Index(x, y, z);
        if (!fitted) return TwoSamplePhasor(s.field[2 * c + s.L1], s.field[2 * c + s.L2], theta, psiNewest);
        return fit(early[0][c], early[1][c], s.field[2 * c + s.L2]);
    };
    w.Reflected.assign(g.Cells(), {});
    THybrid3DSlice transmitted(g.Cells());
    for (int x = 0; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            w.Reflected[std::size_t(x) * Ny + y] = phasor(x, y, zs);
            transmitted[std::size_t(x) * Ny + y] = phasor(x, y, zf);
        }
    // Both fields sit at cell centres: half a cell to the entry node (backwards
    // through the entry cell) and to the exit node (through the exit cell).
    const int exit = d > 0 ? w.Last : w.First;
    BPMStep(g, st, w.Reflected, entry, h1, w.Nref, lambda, work);
    BPMStep(g, st, transmitted, exit, 0.5 * g.dz[std::size_t(exit)], w.Nref, lambda, work);
    w.Field = std::move(transmitted);

    if (w.KeepRegionField) {
        // Total field of every region cell; the entry cell lies on the scattered side.
        const std::size_t P = g.Cells();
        w.RegionField.assign(std::size_t(nreg) * P, {});
        for (int k = 0; k < nreg; ++k)
            for (int x = 0; x < Nx; ++x)
                for (int y = 0; y < Ny; ++y) {
                    const std::size_t b = std::size_t(x) * Ny + y;
                    w.RegionField[std::size_t(k) * P + b] =
                        phasor(x, y, k + g.zLow) + (k + g.zLow == zs ? half[b] : THybrid3DComplex());
                }
    }

    if (view != nullptr) showPlane(phasor, true);

    // The total field on the first and last interior y rows over the region.
    w.FaceLow.assign(std::size_t(nreg) * g.nx, {});
    w.FaceHigh.assign(w.FaceLow.size(), {});
    for (int k = 0; k < nreg; ++k) {
        const int z = k + g.zLow;
        for (int i = 0; i < g.nx; ++i) {
            THybrid3DComplex low = phasor(i + g.xLow, g.yLow, z), high = phasor(i + g.xLow, Ny - g.yHigh - 1, z);
            if (z == zs) {
                low += half[std::size_t(i + g.xLow) * Ny + g.yLow];
                high += half[std::size_t(i + g.xLow) * Ny + Ny - g.yHigh - 1];
            }
            w.FaceLow[std::size_t(k) * g.nx + i] = low;
            w.FaceHigh[std::size_t(k) * g.nx + i] = high;
        }
    }
    return !Cancel;
}
