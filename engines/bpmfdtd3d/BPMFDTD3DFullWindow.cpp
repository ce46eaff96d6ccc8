// The full-vector FDTD window of the 3D hybrid engine. The four transverse fields
// the march brings to a region (Ey, Ex, Hy, Hx) are carried into it by BPM: the H
// pair half a cell, the E pair one cell. They drive a local Yee grid (the 3D FDTD
// engine's flat-array full-vector grid, its UPML on every face) through two
// total-field/scattered-field boundaries half a cell apart, each with half the wave
// (TSourceSheets), so that the exit's reading that keeps the Yee grid's reaction
// lands on the end node (TransmittedAtExit); fields cross between the march's
// absorbing cells and the UPML through the stretch factors (TFrameStretch). After a
// continuous-wave run three samples a third of a period apart give one phasor per
// value, fitted with a constant beside the wave (THybrid3DPhasorFit): the reflected
// field on the entry plane and the transmitted field at the exit, each brought to the
// region's end node. The constant is a static field: where the
// launched field is not divergence-free on the grid (at the faces of a high-contrast
// core) the source's turn-on leaves charge, whose field stays after the wave has
// settled; two close samples read it as part of the wave (on a silicon strip up to
// 4e-3 of the transmitted and 7e-2 of the reflected field, changing with the run time
// and the arriving field's phase, and with that |S21 - S12| up to 1e-3 of a straight
// strip whose region lies nearer one port).
//
// Time levels: step n (t = n c dt) updates H from E of time (n - 1) c dt to the
// level (n - 1/2) c dt and then E to n c dt. Each correction and each sample uses the
// phase of its own level, so E and H leave the window with the same phase reference.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"

#include "datamodel/CBaseSolverPar.h"
#include "fdtdcore/FDTD3DSources.h"
#include "fdtdcore/FDTD3DYeeGrid.h"
#include "platform/Thread.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The largest permittivity a window's run time allows for.
constexpr double kPermittivityCap = 30.0;
constexpr double kZ0 = TFDTD3DYeeGrid::kImpedance;

// Source tables: the incident phasor of each Yee node of the source planes,
// [x * Ny + y] over the padded slice (Ey, Hx: x nodes 0 .. Nx; Ex, Hy: y nodes 0 .. Ny).
struct TPlaneSource {
    int Nx = 0, Ny = 0;
    std::vector<THybrid3DComplex> Ey, Ex, Hy, Hx;
};

// The slice values sit at cell centres, the Yee grid's transverse values on the nodes
// between them along one axis. Node n (1 .. cells - 1; the outer nodes are never driven)
// takes the cubic through the four cells about it, the mean of its two neighbours next
// to the ends; a cell takes back the transpose, so that a source driven from the cells
// and a reading taken back to them pair as the Yee grid's reaction pairs them. The mean
// both ways smoothed a field by (h^2/4) of its second derivative across the pair: on a
// silicon strip's Y mode (0.22 um thick, 50 nm cells) a region took 4.5 % of the power.
struct TNodeStencil {
    int First = 0, Count = 0;
    std::array<double, 4> Weights{};
};

TNodeStencil NodeStencil(int node, int cells)
{
    if (node >= 2 && node <= cells - 2) return {node - 2, 4, {{-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16}}};
    return {node - 1, 2, {{0.5, 0.5, 0.0, 0.0}}};
}

// The value at `node` from cell values cell(c), c = 0 .. cells - 1.
template <class CellValue>
THybrid3DComplex NodeFromCells(int node, int cells, CellValue cell)
{
    const TNodeStencil st = NodeStencil(node, cells);
    THybrid3DComplex v = 0.0;
    for (int k = 0; k < st.Count; ++k) v += st.Weights[std::size_t(k)] * cell(st.First + k);
    return v;
}

// The value of cell `c` from node values node(n), n = 0 .. cells: the transpose of
// NodeFromCells.
template <class NodeValue>
auto CellFromNodes(int c, int cells, NodeValue node)
{
    std::decay_t<decltype(node(0))> v{};
    for (int n = std::max(c - 1, 1); n <= std::min(c + 2, cells - 1); ++n) {
        const TNodeStencil st = NodeStencil(n, cells);
        const int k = c - st.First;
        if (k >= 0 && k < st.Count) v += st.Weights[std::size_t(k)] * node(n);
    }
    return v;
}

// The source covers the PML cells of the slice as the march's field fills them (with
// the frame left empty the nodes next to it would get half the edge value, and the
// field on the first interior rows 30 % too little).
TPlaneSource MakePlaneSource(const THybrid3DGrid& g, const THybrid3DVectorField& f)
{
    const int Nx = g.Nx, Ny = g.Ny;
    auto cell = [&](const THybrid3DSlice& s, int x, int y) { return s[std::size_t(x) * Ny + y]; };
    TPlaneSource p;
    p.Nx = Nx, p.Ny = Ny;
    p.Ey.assign(std::size_t(Nx + 1) * Ny, {});
    p.Hx.assign(p.Ey.size(), {});
    p.Ex.assign(std::size_t(Nx) * (Ny + 1), {});
    p.Hy.assign(p.Ex.size(), {});
    for (int x = 1; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            const std::size_t i = std::size_t(x) * Ny + y;
            p.Ey[i] = NodeFromCells(x, Nx, [&](int c) { return cell(f[hcEy], c, y); });
            p.Hx[i] = kZ0 * NodeFromCells(x, Nx, [&](int c) { return cell(f[hcHx], c, y); });
        }
    for (int x = 0; x < Nx; ++x)
        for (int y = 1; y < Ny; ++y) {
            const std::size_t i = std::size_t(x) * (Ny + 1) + y;
            p.Ex[i] = NodeFromCells(y, Ny, [&](int c) { return cell(f[hcEx], x, c); });
            p.Hy[i] = kZ0 * NodeFromCells(y, Ny, [&](int c) { return cell(f[hcHy], x, c); });
        }
    return p;
}

// Signal of a phasor at phase omega t: Im(a e^{i omega t}) = |a| sin(omega t + arg a).
inline double Signal(const THybrid3DComplex& a, double s, double c) { return a.real() * s + a.imag() * c; }

// The source: two total-field/scattered-field boundaries a half cell apart, each
// driving half the incident field. One lies between the H half plane next to the entry
// node (scattered side) and the E node one cell in (total side), the other between the
// entry node's E (scattered side) and that H half plane (total side). Either alone
// launches the incident wave, but the Yee grid's reaction pairs its E and H half a cell
// apart, so a reading that keeps S21 = S12 would hand on E and H half a cell before and
// after the end node, with a wave running back in them; with the two halves the
// reading's offsets cancel (TransmittedAtExit). Both boundaries share the H half plane:
// its nodes take half the curl of the incident E on either side of it, the E nodes on
// either side half the curl of the incident H on it. Where the slice's PML frame crosses
// the planes the sheets drive the layers' auxiliary values as well, so the frame takes
// the source as a current.
struct TSourceSheets {
    TCurlSheet Hy, Hx, Ex, Ey, ExEntry, EyEntry;
    double cH, cE, cEEntry;  // the curl factors along z of the planes, with the direction
    TSourceSheets(TFullGrid& grid, int d, int kH, int kE, int kEntry)
        : Hy(grid, ycHy, kH),
          Hx(grid, ycHx, kH),
          Ex(grid, ycEx, kE),
          Ey(grid, ycEy, kE),
          ExEntry(grid, ycEx, kEntry),
          EyEntry(grid, ycEy, kEntry),
          cH(grid.Factor(2, 1)[kH] * d),
          cE(grid.Factor(2, 0)[kE] * d),
          cEEntry(grid.Factor(2, 0)[kEntry] * d)
    {
    }
};

// The incident field on the source's nodes: E the mean of the entry node's and the one
// a cell in (the H half plane's two neighbours), H on the half plane.
TPlaneSource MakeSource(const THybrid3DGrid& g, const THybrid3DVectorField& onEntry,
                        const THybrid3DVectorField& launched)
{
    TPlaneSource source = MakePlaneSource(g, launched);
    const TPlaneSource entry = MakePlaneSource(g, onEntry);
    for (std::size_t i = 0; i < source.Ey.size(); ++i) source.Ey[i] = 0.5 * (source.Ey[i] + entry.Ey[i]);
    for (std::size_t i = 0; i < source.Ex.size(); ++i) source.Ex[i] = 0.5 * (source.Ex[i] + entry.Ex[i]);
    return source;
}

// H correction: the H nodes of the shared half plane lose the curl of the incident E
// (the mean of its two neighbours, half from each boundary). It belongs to the H
// update of the step, so it runs right after that update of x plane x, rows
// [y0, y1), before the E update reads them (on a UPML node of the frame the sheet
// goes through the update's factors, so a step later it would add something else).
void InjectH(TSourceSheets& sheets, const TPlaneSource& p, int x, int y0, int y1, double phase, double envelope)
{
    const double c1 = sheets.cH * envelope;
    const double s = std::sin(phase), c = std::cos(phase);
    const int Nx = p.Nx, Ny = p.Ny;
    if (x < Nx)
        for (int y = std::max(y0, 1); y < std::min(y1, Ny); ++y)
            sheets.Hy.Add(x, y, c1 * Signal(p.Ex[std::size_t(x) * (Ny + 1) + y], s, c));
    if (x >= 1 && x < Nx)
        for (int y = std::max(y0, 0); y < std::min(y1, Ny); ++y)
            sheets.Hx.Add(x, y, -c1 * Signal(p.Ey[std::size_t(x) * Ny + y], s, c));
}

// E correction: the E nodes either side of the shared half plane each gain half the
// curl of the incident H on it.
void InjectE(TSourceSheets& sheets, const TPlaneSource& p, double phase, double envelope)
{
    const double c0 = 0.5 * sheets.cE * envelope, cEntry = 0.5 * sheets.cEEntry * envelope;
    const double s = std::sin(phase), c = std::cos(phase);
    const int Nx = p.Nx, Ny = p.Ny;
    for (int x = 0; x < Nx; ++x)
        for (int y = 1; y < Ny; ++y) {
            const double h = Signal(p.Hy[std::size_t(x) * (Ny + 1) + y], s, c);
            sheets.Ex.Add(x, y, c0 * h);
            sheets.ExEntry.Add(x, y, cEntry * h);
        }
    for (int x = 1; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            const double h = Signal(p.Hx[std::size_t(x) * Ny + y], s, c);
            sheets.Ey.Add(x, y, -c0 * h);
            sheets.EyEntry.Add(x, y, -cEntry * h);
        }
}

// The four transverse values of every slice cell at the cell centre (CellFromNodes): E on the E
// plane kE, H (divided by Z0) on the H plane kH. [component][x * Ny + y].
using TPlaneSample = std::array<std::vector<double>, 4>;

TPlaneSample SamplePlane(const TFullGrid& grid, int Nx, int Ny, int kE, int kH)
{
    TPlaneSample out;
    for (auto& v : out) v.assign(std::size_t(Nx) * Ny, 0.0);
    for (int x = 0; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            const std::size_t i = std::size_t(x) * Ny + y;
            out[hcEy][i] = CellFromNodes(x, Nx, [&](int n) { return grid.Ey(n, y, kE); });
            out[hcEx][i] = CellFromNodes(y, Ny, [&](int n) { return grid.Ex(x, n, kE); });
            out[hcHy][i] = CellFromNodes(y, Ny, [&](int n) { return grid.Hy(x, n, kH); }) / kZ0;
            out[hcHx][i] = CellFromNodes(x, Nx, [&](int n) { return grid.Hx(n, y, kH); }) / kZ0;
        }
    return out;
}

// The face values Ez, Ex, Hz, Hx (THybrid3DFaceComponent) on y row Y over the window
// cells z0 .. z0 + n - 1, at the cell centres (transverse and along z: Ex and Hz as
// the mean of the cell's two z nodes, Hx and Ez where they sit), [component][k * nx + i]
// for x = i + xLow.
using TFaceSample = std::array<std::vector<double>, 4>;

TFaceSample SampleFace(const TFullGrid& grid, int nx, int xLow, int Y, int z0, int n)
{
    TFaceSample out;
    for (auto& v : out) v.assign(std::size_t(n) * nx, 0.0);
    for (int k = 0; k < n; ++k) {
        const int Z = z0 + k;
        for (int i = 0; i < nx; ++i) {
            const int X = i + xLow;
            const std::size_t o = std::size_t(k) * nx + i;
            double ex = 0.0, hz = 0.0;
            for (int c = 0; c < 2; ++c) {
                ex += grid.Ex(X, Y, Z + c) + grid.Ex(X, Y + 1, Z + c);
                hz += grid.Hz(X, Y, Z + c);
            }
            out[hfEx][o] = 0.25 * ex;
            out[hfHx][o] = 0.5 * (grid.Hx(X, Y, Z) + grid.Hx(X + 1, Y, Z)) / kZ0;
            out[hfEz][o] =
                0.25 * (grid.Ez(X, Y, Z) + grid.Ez(X + 1, Y, Z) + grid.Ez(X, Y + 1, Z) + grid.Ez(X + 1, Y + 1, Z));
            out[hfHz][o] = 0.5 * hz / kZ0;
        }
    }
    return out;
}

// The six components over the region's cells (window cells z0 .. z0 + n - 1) at the
// cell centres, [component][k * Nx * Ny + x * Ny + y] over the padded slice.
using TRegionSample = std::array<std::vector<double>, 6>;

TRegionSample SampleRegion(const TFullGrid& grid, int Nx, int Ny, int z0, int n)
{
    TRegionSample out;
    const std::size_t P = std::size_t(Nx) * Ny;
    for (auto& v : out) v.assign(std::size_t(n) * P, 0.0);
    for (int k = 0; k < n; ++k) {
        const int Z = z0 + k;
        for (int x = 0; x < Nx; ++x)
            for (int y = 0; y < Ny; ++y) {
                const std::size_t o = std::size_t(k) * P + std::size_t(x) * Ny + y;
                double ey = 0.0, ex = 0.0, hz = 0.0;
                for (int c = 0; c < 2; ++c) {
                    ey += grid.Ey(x, y, Z + c) + grid.Ey(x + 1, y, Z + c);
                    ex += grid.Ex(x, y, Z + c) + grid.Ex(x, y + 1, Z + c);
                    hz += grid.Hz(x, y, Z + c);
                }
                out[hcEy][o] = 0.25 * ey;
                out[hcEx][o] = 0.25 * ex;
                out[hcHy][o] = 0.5 * (grid.Hy(x, y, Z) + grid.Hy(x, y + 1, Z)) / kZ0;
                out[hcHx][o] = 0.5 * (grid.Hx(x, y, Z) + grid.Hx(x + 1, y, Z)) / kZ0;
                out[4][o] =
                    0.25 * (grid.Ez(x, y, Z) + grid.Ez(x + 1, y, Z) + grid.Ez(x, y + 1, Z) + grid.Ez(x + 1, y + 1, Z));
                out[5][o] = 0.5 * hz / kZ0;
            }
    }
    return out;
}

// Takes half the source's H off the cell values of an H half plane, read as
// SamplePlane reads the grid (CellFromNodes).
void RemoveHalfIncidentH(const TPlaneSource& p, THybrid3DVectorField& f)
{
    const int Nx = p.Nx, Ny = p.Ny;
    for (int x = 0; x < Nx; ++x)
        for (int y = 0; y < Ny; ++y) {
            const std::size_t i = std::size_t(x) * Ny + y;
            const std::size_t hy = std::size_t(x) * (Ny + 1) + y;
            f[hcHy][i] -=
                0.5 * CellFromNodes(y, Ny, [&](int n) { return p.Hy[hy - std::size_t(y) + std::size_t(n)]; }) / kZ0;
            f[hcHx][i] -=
                0.5 * CellFromNodes(x, Nx, [&](int n) { return p.Hx[std::size_t(n) * Ny + std::size_t(y)]; }) / kZ0;
        }
}

// The march's absorbing cells stretch the slice's coordinates by s (complex), and it
// keeps the reaction of two fields summed with the stretched areas; the Yee grid's UPML
// is a medium whose fields are s times those of stretched coordinates (Ex and Hx by
// s_x, Ey and Hy by s_y) and keeps the reaction with the plain areas. Fields cross
// between the two through these factors, so a field handed on pairs with the march's
// fields as it paired with the window's source there, frame included.
struct TFrameStretch {
    std::vector<THybrid3DComplex> sx, sy;
    // The march's profiles hold the stretched cell widths h s (PMLBC1D2).
    explicit TFrameStretch(const THybrid3DGrid& g) : sx(Factors(g.px, g.dxP)), sy(Factors(g.py, g.dyP)) {}
    static std::vector<THybrid3DComplex> Factors(const THybrid3DSlice& profile, const std::vector<double>& widths)
    {
        std::vector<THybrid3DComplex> s(widths.size(), 1.0);
        for (std::size_t i = 0; i < s.size() && i < profile.size(); ++i)
            if (widths[i] > 0.0) s[i] = profile[i] / widths[i];
        return s;
    }
    // toYee: march fields to the window's; else back.
    void Convert(THybrid3DVectorField& f, bool toYee) const
    {
        const std::size_t Nx = sx.size(), Ny = sy.size();
        for (std::size_t x = 0; x < Nx; ++x)
            for (std::size_t y = 0; y < Ny; ++y) {
                const std::size_t i = x * Ny + y;
                const THybrid3DComplex ax = toYee ? sx[x] : 1.0 / sx[x], ay = toYee ? sy[y] : 1.0 / sy[y];
                f[hcEx][i] *= ax, f[hcHx][i] *= ax;
                f[hcEy][i] *= ay, f[hcHy][i] *= ay;
            }
    }
    THybrid3DVectorField Converted(THybrid3DVectorField f, bool toYee) const
    {
        Convert(f, toYee);
        return f;
    }
};

// Phasors of sample pairs: E values at the E level's phase, H values at the H level's.
THybrid3DSlice Phasors(const std::vector<double>& older, const std::vector<double>& newer, double step, double psi)
{
    THybrid3DSlice out(older.size());
    for (std::size_t i = 0; i < older.size(); ++i)
        out[i] = TCBPMFDTD3DEngine::TwoSamplePhasor(older[i], newer[i], step, psi);
    return out;
}

// Phasors of sample triples by the fit of their level's phases.
THybrid3DSlice Phasors(const std::vector<double>* samples[3], const THybrid3DPhasorFit& fit)
{
    const std::size_t n = samples[0]->size();
    THybrid3DSlice out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = fit((*samples[0])[i], (*samples[1])[i], (*samples[2])[i]);
    return out;
}

// The transmitted field handed on from the exit's readings: E on the end node and one
// node in, H on the half plane between them. The Yee grid's reaction pairs these with
// the source a launch from that end drives (below), which takes the arriving E on the
// end node and carried a cell, and H carried half a cell: so the mean of the two E
// carried half a cell, and the mean of H and H carried a cell, are what the march on
// must take for S21 and S12 to agree, and both lie on the end node. Each is a mode's
// field there times cos(beta dz / 2); that cosine, taken at the reference index for
// both end cells alike (the same whichever way the region is crossed), is divided out,
// so a straight guide passes whole.
THybrid3DVectorField TransmittedAtExit(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& st,
                                       const THybrid3DVectorField& inner, const THybrid3DVectorField& onEnd,
                                       const THybrid3DWindow& w, std::vector<int>& work)
{
    const int exit = w.Direction > 0 ? w.Last : w.First;
    const double dz = g.dz[std::size_t(exit)];
    THybrid3DVectorField out = inner;
    for (std::size_t c : {hcEy, hcEx})
        for (std::size_t i = 0; i < out[c].size(); ++i) out[c][i] += onEnd[c][i];
    TCBPMFDTD3DEngine::BPMStepPair(g, st, 1, out[hcEy], out[hcEx], exit, 0.5 * dz, w.Nref, w.Lambda, work);
    THybrid3DVectorField further = inner;
    TCBPMFDTD3DEngine::BPMStepPair(g, st, 2, further[hcHy], further[hcHx], exit, dz, w.Nref, w.Lambda, work);
    for (std::size_t c : {hcHy, hcHx})
        for (std::size_t i = 0; i < out[c].size(); ++i) out[c][i] += further[c][i];
    const double k0 = 2.0 * kPi / w.Lambda;
    // On cells of a third of the wavelength in the guide or more (a mesh the run has
    // already been warned about) the cosine is held at 1/2, so the result stays finite.
    auto cosine = [&](int cell) { return std::max(std::cos(0.5 * k0 * w.Nref * g.dz[std::size_t(cell)]), 0.5); };
    const double scale = 0.5 / std::sqrt(cosine(w.First) * cosine(w.Last));
    for (THybrid3DSlice& f : out)
        for (THybrid3DComplex& v : f) v *= scale;
    return out;
}

}  // namespace

double TCBPMFDTD3DEngine::WindowRunIndex(double largestPermittivity)
{
    return std::sqrt(std::clamp(largestPermittivity, 0.0, kPermittivityCap));
}

int TCBPMFDTD3DEngine::WindowSampleOffset(double lambda, double cdt, int viewSteps)
{
    int m = cdt > 0.0 ? int(std::min(0.1 * lambda / cdt, 1e6)) : 1;
    if (viewSteps > 0) m = std::min(m, viewSteps - 1);
    return std::max(m, 1);
}

bool TCBPMFDTD3DEngine::FullFdtd3dW(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& st, THybrid3DWindow& w)
{
    const int d = w.Direction > 0 ? 1 : -1;
    const int nreg = w.Last - w.First + 1;
    if (Cancel || nreg < 1) return false;
    for (const THybrid3DSlice& f : w.Fields)
        if (f.size() != g.Cells()) return false;
    const int Nx = g.Nx, Ny = g.Ny;
    const double lambda = w.Lambda;
    std::vector<int> work;

    // Launch: H half a cell in, E on the entry node and one cell in, through the entry cell.
    const int entry = d > 0 ? w.First : w.Last;
    const double dzEntry = g.dz[std::size_t(entry)];
    const THybrid3DVectorField arriving = w.Fields;
    THybrid3DVectorField incident = w.Fields;
    BPMStepPair(g, st, 2, incident[hcHy], incident[hcHx], entry, 0.5 * dzEntry, w.Nref, lambda, work);
    BPMStepPair(g, st, 1, incident[hcEy], incident[hcEx], entry, dzEntry, w.Nref, lambda, work);
    const TFrameStretch stretch(g);
    const TPlaneSource source = MakeSource(g, stretch.Converted(arriving, true), stretch.Converted(incident, true));

    // The Yee grid: the padded slice by the region's cells and the z PML.
    std::vector<double> dzw, zw;
    MakeWindowZMesh(g, w.First, w.Last, dzw, zw);
    const int nw = int(dzw.size());
    std::vector<double> eps;
    const double epsMax = MakeWindowPermittivity(g, w.First, w.Last, nw, eps);
    const double cdt = TFDTD3DSources::CourantTimeStep(g.XP, g.YP, zw);
    const TLayerCounts layers{{{g.xLow, g.xHigh}, {g.yLow, g.yHigh}, {g.zLow, g.zHigh}}};
    TFullGrid grid = TFDTD3DYeeGrid::FullBuildGrid(Nx + 1, Ny + 1, nw + 1, layers, g.XP, g.YP, zw, std::move(eps), cdt);

    // Planes: the source plane s is the region's entry node; H is corrected on the
    // half plane next to it, E on s and on the node one cell in (towards d).
    const int s = d > 0 ? g.zLow : g.zLow + nreg;
    const int kHsource = d > 0 ? s : s - 1;
    const int kEsource = s + d;
    const int kEentry = s, kHentry = kHsource;
    TSourceSheets sheets(grid, d, kHsource, kEsource, s);
    // The exit is read where a launch from that end drives its source: E on the end
    // node and one node in, H on the half plane between them.
    const int kEexitEnd = d > 0 ? g.zLow + nreg : g.zLow;
    const int kEexit = kEexitEnd - d;
    const int kHexit = d > 0 ? kEexit : kEexitEnd;

    // Run time: the region's optical length the asked number of times plus the ramp.
    const double k0 = 2.0 * kPi / lambda;
    const double theta = cdt * k0;
    const double ramp = 5.0 * lambda;
    const double regionLength = g.z[std::size_t(w.Last) + 1] - g.z[std::size_t(w.First)];
    const double T = st.WindowTripsDistance() * regionLength * WindowRunIndex(epsMax) + ramp;
    if (!WindowStepsFit(T / cdt, st)) return false;
    const int N = std::max(int(std::ceil(T / cdt)), 2);
    const int viewSteps = DynamicShow && WindowViewInterval(st) > 0 ? int(WindowViewInterval(st) / cdt) : 0;
    const int M = std::min(WindowSampleOffset(lambda, cdt, viewSteps), N - 1);
    // The result's three samples, a third of a period apart, end on step N.
    const int thirdPeriod = std::max(int(std::lround(2.0 * kPi / theta / 3.0)), 1);
    const std::array<int, 3> sampleSteps{{std::max(N - 2 * thirdPeriod, 1), std::max(N - thirdPeriod, 2), N}};
    auto envelope = [&](double tau) {
        double e = 0.0, unused = 0.0;
        TFDTD3DSources::SemiSourceTimeFunction(e, unused, std::max(tau, 0.0), ramp, 0.0, 2);
        return tau <= 0.0 ? 0.0 : e;
    };

    // The window's share of the pass's step counter, spread over its time steps.
    const double progressStep = w.Progress != nullptr ? w.ProgressBudget / double(N) : 0.0;
    const int progressEnd = w.Progress != nullptr ? w.Progress->Counter + w.ProgressBudget : 0;

    // The total field of one component over the region's cells from a pair of region
    // samples whose E levels are at phase psiE (H at psiE - theta/2). The entry cell
    // holds the entry node on the scattered side and the H between it and the next
    // node on the scattered side of one boundary and the total of the other: there
    // the arriving E (half of the cell's mean) and half the launched H are added, and
    // with them the Hz of the arriving E (half) and half the Ez of the launched H on
    // the interior cells.
    const std::size_t P = g.Cells();
    const int entryCell = d > 0 ? 0 : nreg - 1;
    THybrid3DSlice entryEz(P), entryHz(P);
    for (int Y = g.yLow; Y < Ny - g.yHigh; ++Y) {
        THybrid3DFaceFields fromArriving, fromIncident;
        FaceTangentials(g, arriving.data(), Y, entry, lambda, fromArriving);
        FaceTangentials(g, incident.data(), Y, entry, lambda, fromIncident);
        for (int i = 0; i < g.nx; ++i) {
            const std::size_t cell = std::size_t(i + g.xLow) * Ny + Y;
            entryEz[cell] = fromIncident[hfEz][std::size_t(i)];
            entryHz[cell] = 0.5 * fromArriving[hfHz][std::size_t(i)];
        }
    }
    auto completeEntryCell = [&](THybrid3DSlice& out, int c) {
        for (std::size_t i = 0; i < P; ++i)
            out[std::size_t(entryCell) * P + i] += c < 2       ? 0.5 * arriving[std::size_t(c)][i]
                                                   : c <= hcHx ? 0.5 * incident[std::size_t(c)][i]
                                                   : c == 4    ? 0.5 * entryEz[i]
                                                               : entryHz[i];
    };
    auto regionComponent = [&](const TRegionSample* pair, int c, double psiE) {
        const bool electric = c == hcEy || c == hcEx || c == 4;
        THybrid3DSlice out =
            Phasors(pair[0][std::size_t(c)], pair[1][std::size_t(c)], M * theta, electric ? psiE : psiE - 0.5 * theta);
        completeEntryCell(out, c);
        return out;
    };
    // The live view: the shown component's lines every view interval, from samples M
    // steps apart ending on the interval, and at the end added to the lines.
    THybrid3DLiveView* view =
        w.View != nullptr && w.View->ShowsLines() && w.View->Component() >= 0 && w.View->Component() < 6 ? w.View
                                                                                                         : nullptr;
    const int showSteps = view != nullptr ? viewSteps : 0;
    TRegionSample viewSample[2];
    bool viewFirstTaken = false;

    const int faceY[2] = {g.yLow, Ny - g.yHigh - 1};
    TPlaneSample entrySample[3], exitSample[3], exitEndSample[3];
    TFaceSample faceSample[3][2];  // [sample][row]
    TRegionSample regionSample[3];
    w.Steps = 0;
    for (int n = 1; n <= N; ++n) {
        if (Cancel) break;
        const double tH = (n - 1) * cdt, tE = (n - 0.5) * cdt;  // times of the incident E and H used
        const double phaseH = k0 * tH, envelopeH = envelope(tH);
        TFDTD3DYeeGrid::FullStep(grid,
                                 [&](int x, int y0, int y1) { InjectH(sheets, source, x, y0, y1, phaseH, envelopeH); });
        InjectE(sheets, source, k0 * tE, envelope(tE));
        ++w.Steps;
        const auto taken = std::find(sampleSteps.begin(), sampleSteps.end(), n);
        if (taken != sampleSteps.end()) {
            const std::size_t q = std::size_t(taken - sampleSteps.begin());
            entrySample[q] = SamplePlane(grid, Nx, Ny, kEentry, kHentry);
            exitSample[q] = SamplePlane(grid, Nx, Ny, kEexit, kHexit);
            exitEndSample[q] = SamplePlane(grid, Nx, Ny, kEexitEnd, kHexit);
            for (int row = 0; row < 2; ++row)
                faceSample[q][row] = SampleFace(grid, g.nx, g.xLow, faceY[row], g.zLow, nreg);
            if (w.KeepRegionField || view != nullptr) regionSample[q] = SampleRegion(grid, Nx, Ny, g.zLow, nreg);
        }
        if (showSteps > 0 && (n + M) % showSteps == 0 && n + M < N) {
            viewSample[0] = SampleRegion(grid, Nx, Ny, g.zLow, nreg);
            viewFirstTaken = true;
        } else if (viewFirstTaken && n % showSteps == 0) {
            viewSample[1] = SampleRegion(grid, Nx, Ny, g.zLow, nreg);
            viewFirstTaken = false;
            view->ShowRegion(w.First, w.Last, regionComponent(viewSample, view->Component(), n * theta), false);
        }
        if (w.Progress != nullptr) w.Progress->Advance(*this, progressStep, !DynamicShow);
        plat::CheckSuspended();
    }
    if (Cancel) return false;
    if (w.Progress != nullptr) w.Progress->TopUp(*this, progressEnd, !DynamicShow);

    // E of step n is at n c dt, H at (n - 1/2) c dt.
    std::array<double, 3> phaseE{}, phaseH{};
    for (std::size_t q = 0; q < 3; ++q) {
        phaseE[q] = sampleSteps[q] * theta;
        phaseH[q] = (sampleSteps[q] - 0.5) * theta;
    }
    const THybrid3DPhasorFit fitE(phaseE), fitH(phaseH);
    auto fitted = [&](const auto& samples, int c, bool electric) {
        const std::vector<double>* values[3] = {&samples[0][std::size_t(c)], &samples[1][std::size_t(c)],
                                                &samples[2][std::size_t(c)]};
        return Phasors(values, electric ? fitE : fitH);
    };
    auto plane = [&](TPlaneSample* samples) {
        THybrid3DVectorField f;
        for (int c = 0; c < 4; ++c) f[std::size_t(c)] = fitted(samples, c, c < 2);
        return f;
    };
    // The reflected field: E on the entry node, H half a cell in, carried back to it.
    // That H lies on the total side of one boundary: half the launched H is taken off.
    w.ReflectedFields = plane(entrySample);
    RemoveHalfIncidentH(source, w.ReflectedFields);
    stretch.Convert(w.ReflectedFields, false);
    BPMStepPair(g, st, 2, w.ReflectedFields[hcHy], w.ReflectedFields[hcHx], entry, 0.5 * dzEntry, w.Nref, lambda, work);
    w.Fields = TransmittedAtExit(g, st, stretch.Converted(plane(exitSample), false),
                                 stretch.Converted(plane(exitEndSample), false), w, work);

    // Faces: the total field of the region's cells, the entry cell completed as in
    // regionComponent.
    THybrid3DFaceFields* faces[2] = {&w.VectorFaceLow, &w.VectorFaceHigh};
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 4; ++c) {
            THybrid3DSlice& out = (*faces[row])[std::size_t(c)];
            const bool electric = c == hfEz || c == hfEx;
            const std::vector<double>* values[3] = {&faceSample[0][row][std::size_t(c)],
                                                    &faceSample[1][row][std::size_t(c)],
                                                    &faceSample[2][row][std::size_t(c)]};
            out = Phasors(values, electric ? fitE : fitH);
            for (int i = 0; i < g.nx; ++i) {
                const std::size_t cell = std::size_t(i + g.xLow) * Ny + faceY[row];
                out[std::size_t(entryCell) * g.nx + i] += c == hfEx   ? 0.5 * arriving[hcEx][cell]
                                                          : c == hfHx ? 0.5 * incident[hcHx][cell]
                                                          : c == hfEz ? 0.5 * entryEz[cell]
                                                                      : entryHz[cell];
            }
        }
    // The region's total field.
    auto regionFitted = [&](int c) {
        THybrid3DSlice out = fitted(regionSample, c, c == hcEy || c == hcEx || c == 4);
        completeEntryCell(out, c);
        return out;
    };
    if (w.KeepRegionField)
        for (int c = 0; c < 6; ++c) w.VectorRegionField[std::size_t(c)] = regionFitted(c);
    if (view != nullptr) {
        const int c = view->Component();
        view->ShowRegion(w.First, w.Last, w.KeepRegionField ? w.VectorRegionField[std::size_t(c)] : regionFitted(c),
                         true);
    }
    return !Cancel;
}
