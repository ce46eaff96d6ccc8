// The beam-propagation side of the 3D hybrid engine: the padded transverse grid,
// the index slice of a z cell, one kernel step with its carrier phase, and the
// small array helpers the windows share.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"

#include "datamodel/CBaseSolverPar.h"
#include "fdtdcore/FDTD3DYeeGrid.h"
#include "host/CEngineInputCheck.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {
constexpr double kCarrierTwoPi = 6.283185307179586;

// std::complex<double> is laid out as a real part followed by an imaginary part, so this view
// hands the kernels interleaved doubles without a copy. The pointer lasts only until the slice is
// reallocated.
double* Raw(THybrid3DSlice& v) { return reinterpret_cast<double*>(v.data()); }
const double* Raw(const THybrid3DSlice& v) { return reinterpret_cast<const double*>(v.data()); }
}  // namespace

// Builds the refractive index of one z cell on the padded grid, as the square root of the
// permittivity. A k outside the grid takes the nearest end cell, so with nz = 10 a k of 12 reads
// cell 9. An empty grid leaves the index at 1 everywhere.
void THybrid3DGrid::Slice(int k, THybrid3DSlice& out) const
{
    out.assign(Cells(), THybrid3DComplex(1.0, 0.0));
    if (nx < 1 || ny < 1 || nz < 1) return;
    k = std::clamp(k, 0, nz - 1);
    THybrid3DSlice inner(std::size_t(nx) * ny);
    // The floor keeps a zero or negative permittivity from giving a zero or NaN index.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) inner[std::size_t(i) * ny + j] = std::sqrt(std::max(Eps(i, j, k), 1e-12));
    TCBPMFDTD3DEngine::PadSliceWithPML(inner.data(), nx, ny, xLow, yLow, Nx, Ny, out.data());
}

// Extends a slice into the padding by repeating its edge cells, with y running fastest in both
// arrays. For nx = 3, xLow = 2 and Nx = 7 the source rows are 0, 0, 0, 1, 2, 2, 2. The caller must
// supply Nx * Ny elements in padded; for an empty source they are left untouched.
void TCBPMFDTD3DEngine::PadSliceWithPML(const THybrid3DComplex* unpadded, int nx, int ny, int xLow, int yLow, int Nx,
                                        int Ny, THybrid3DComplex* padded)
{
    if (nx < 1 || ny < 1) return;
    for (int i = 0; i < Nx; ++i) {
        const int si = std::clamp(i - xLow, 0, nx - 1);
        for (int j = 0; j < Ny; ++j) {
            const int sj = std::clamp(j - yLow, 0, ny - 1);
            padded[std::size_t(i) * Ny + j] = unpadded[std::size_t(si) * ny + sj];
        }
    }
}

void TCBPMFDTD3DEngine::ApplyCarrierPhase(THybrid3DSlice& field, double nref, double h, double lambda)
{
    // The negative sign is that of a wave going towards +z under exp(+i omega t). If nref * h is a
    // quarter of lambda, each value is multiplied by -i.
    const THybrid3DComplex carrier = std::polar(1.0, -kCarrierTwoPi * nref * h / lambda);
    for (THybrid3DComplex& v : field) v *= carrier;
}

double WindowViewInterval(const TC2DBPMFDTDSolverPar& settings)
{
    // ViewStep acts as a number of views: a distance of 10 with ViewStep 5 gives an interval of 2.
    // The test also avoids a division by zero, and 0.0 then stands for no interval.
    return settings.ViewStep > 0 ? settings.WindowTripsDistance() / settings.ViewStep : 0.0;
}

int MarchIterationLimit(const TC2DBPMFDTDSolverPar& settings) { return std::max(settings.MaximumIterations, 1); }

bool TCBPMFDTD3DEngine::WindowStepsFit(double steps, const TC2DBPMFDTDSolverPar& settings)
{
    // One below the int maximum, so that a count that passes still fits an int after being rounded
    // up.
    constexpr int kMostSteps = std::numeric_limits<int>::max() - 1;
    // A NaN count fails this comparison too and is refused like one that is too large: the message
    // is logged and shown, and Cancel is set.
    if (steps < kMostSteps) return true;
    const std::string text = "TripsDistance is " + TCEngineInputCheck::Number(settings.TripsDistance) +
                             ": an FDTD window of the 3D-BPM+FDTD run would need more than " +
                             std::to_string(kMostSteps) + " time steps; give fewer window lengths";
    WriteLogLine(text);
    plat::ShowMessage(text);
    Cancel = true;
    return false;
}

// Advances a single field in place by h through the index slice of cell k. A nonzero
// NumericalScheme takes the ADI kernel, which needs no tolerance, iteration limit or work array;
// zero takes the iterative one.
void TCBPMFDTD3DEngine::BPMStep(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& s, THybrid3DSlice& field, int k,
                                double h, double nref, double lambda, std::vector<int>& work)
{
    THybrid3DSlice slice;
    g.Slice(k, slice);
    const int Nx = g.Nx, Ny = g.Ny;
    if (s.NumericalScheme != 0) {
        ADIWSVB3D(&g.Code, &s.PadeOrder, &Ny, &Ny, &Nx, &s.Alpha, &nref, &lambda, g.dyP.data(), Raw(g.py), g.dxP.data(),
                  Raw(g.px), &h, Raw(field), Raw(slice));
    } else {
        // The size follows the interior points, without the outermost ring: Nx = Ny = 102 needs 5
        // * 100 * 100 = 50000 ints. The inner max keeps it positive on tiny grids.
        const std::size_t need = 5 * std::size_t(std::max(Nx - 2, 1)) * std::max(Ny - 2, 1);
        // The array only grows, so one vector can serve all steps of a march, including the larger
        // request of BPMStepPair. Its contents are not kept when it grows.
        if (work.size() < need) work.assign(need, 0);
        const int iterations = MarchIterationLimit(s);
        try {
            WSVBPM3D(&g.Code, &s.PadeOrder, &Ny, &Ny, &Nx, &s.Alpha, &nref, &lambda, g.dyP.data(), Raw(g.py),
                     g.dxP.data(), Raw(g.px), &h, &s.RelativeTolerance, &iterations, Raw(field), Raw(slice),
                     work.data());
        } catch (const std::exception&) {
            // The step goes on with the field as the kernel left it.
            WriteLogLine("WSVBPM3D(4000011)");
        }
    }
    // Applied after a caught kernel failure as well, so the field's phase still advances by the
    // full h.
    ApplyCarrierPhase(field, nref, h, lambda);
}

// Advances two coupled transverse components in place over the same index slice. MarchStep passes
// selector 1 for the electric pair and 2 for the magnetic pair, with the y component first each
// time.
void TCBPMFDTD3DEngine::BPMStepPair(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& s, int selector,
                                    THybrid3DSlice& first, THybrid3DSlice& second, int k, double h, double nref,
                                    double lambda, std::vector<int>& work)
{
    THybrid3DSlice slice;
    g.Slice(k, slice);
    const int Nx = g.Nx, Ny = g.Ny;
    if (s.NumericalScheme != 0) {
        ADIWFVB3D(&selector, &s.PadeOrder, &Ny, &Ny, &Nx, &s.Alpha, &nref, &lambda, g.dyP.data(), Raw(g.py),
                  g.dxP.data(), Raw(g.px), &h, Raw(first), Raw(second), Raw(slice));
    } else {
        const std::size_t need = 32 * std::size_t(std::max(Nx - 2, 1)) * std::max(Ny - 2, 1);
        if (work.size() < need) work.assign(need, 0);
        const int iterations = MarchIterationLimit(s);
        WFVBPM3D(&selector, &s.PadeOrder, &Ny, &Ny, &Nx, &s.Alpha, &nref, &lambda, g.dyP.data(), Raw(g.py),
                 g.dxP.data(), Raw(g.px), &h, &s.RelativeTolerance, &iterations, Raw(first), Raw(second), Raw(slice),
                 work.data());
    }
    ApplyCarrierPhase(first, nref, h, lambda);
    ApplyCarrierPhase(second, nref, h, lambda);
}

// Takes one z step for the whole field set. Fewer than four fields means a scalar march on
// fields[0], so the vector must not be empty; otherwise the E and H pairs are stepped separately.
// A non-null nextReference also asks for a new reference index.
void TCBPMFDTD3DEngine::MarchStep(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& s,
                                  std::vector<THybrid3DSlice>& fields, int k, double h, double nref, double lambda,
                                  std::vector<int>& work, double* nextReference, double lowestReference)
{
    // Set first so that the scalar path, which makes no estimate, hands back the current index.
    if (nextReference != nullptr) *nextReference = nref;
    if (fields.size() < 4) {
        BPMStep(g, s, fields[0], k, h, nref, lambda, work);
        return;
    }
    BPMStepPair(g, s, 1, fields[hcEy], fields[hcEx], k, h, nref, lambda, work);
    if (nextReference == nullptr) {
        BPMStepPair(g, s, 2, fields[hcHy], fields[hcHx], k, h, nref, lambda, work);
        return;
    }
    // The field's advance is read on the envelope, the carrier of this step taken off.
    const THybrid3DSlice hy = fields[hcHy], hx = fields[hcHx];
    BPMStepPair(g, s, 2, fields[hcHy], fields[hcHx], k, h, nref, lambda, work);
    // The conjugate of the factor in ApplyCarrierPhase; it cancels that factor only while both use
    // the same nref, h and lambda.
    const THybrid3DComplex back = std::polar(1.0, kCarrierTwoPi * nref * h / lambda);
    // Copies are unwound here, because fields must keep the carrier for the next step.
    THybrid3DSlice hyAfter = fields[hcHy], hxAfter = fields[hcHx];
    for (THybrid3DComplex& v : hyAfter) v *= back;
    for (THybrid3DComplex& v : hxAfter) v *= back;
    const int cells = int(g.Cells());
    BPM3DNEXTREF(&cells, Raw(hy), Raw(hx), Raw(hyAfter), Raw(hxAfter), &nref, &lowestReference, &lambda, &h,
                 nextReference);
}

// Turns node positions into cell widths and repeats the end widths into the padding. Nodes 0, 1, 3
// with low = 2 and high = 1 give 1, 1, 1, 2, 2. Fewer than two nodes give an empty result.
std::vector<double> TCBPMFDTD3DEngine::MakeCellSteps(const std::vector<double>& nodes, int low, int high)
{
    const int n = int(nodes.size()) - 1;
    std::vector<double> d;
    if (n < 1) return d;
    d.assign(std::size_t(n + low + high), 0.0);
    // The inner widths must be filled first, since both padding loops copy from them.
    for (int i = 0; i < n; ++i) d[std::size_t(low + i)] = nodes[std::size_t(i) + 1] - nodes[std::size_t(i)];
    for (int i = 0; i < low; ++i) d[std::size_t(i)] = d[std::size_t(low)];
    for (int i = 0; i < high; ++i) d[std::size_t(low + n + i)] = d[std::size_t(low + n - 1)];
    return d;
}

// Builds the cell widths and node positions of a window over z cells first to last, both included,
// plus padding that repeats the end widths. last must not be below first, or the clamp has no
// valid range.
void TCBPMFDTD3DEngine::MakeWindowZMesh(const THybrid3DGrid& g, int first, int last, std::vector<double>& dzw,
                                        std::vector<double>& zw)
{
    const int nreg = last - first + 1;
    const int nw = nreg + g.zLow + g.zHigh;
    dzw.assign(std::size_t(nw), 0.0);
    for (int w = 0; w < nw; ++w) dzw[std::size_t(w)] = g.dz[std::size_t(first + std::clamp(w - g.zLow, 0, nreg - 1))];
    zw.assign(std::size_t(nw) + 1, 0.0);
    // Node zLow is pinned to the global position of the window's first cell, and the others are
    // summed outwards from it. With that position at 5, widths of 1 and zLow = 2, the nodes run 3,
    // 4, 5, 6 and so on.
    zw[std::size_t(g.zLow)] = g.z[std::size_t(first)];
    for (int w = g.zLow - 1; w >= 0; --w) zw[std::size_t(w)] = zw[std::size_t(w) + 1] - dzw[std::size_t(w)];
    for (int w = g.zLow; w < nw; ++w) zw[std::size_t(w) + 1] = zw[std::size_t(w)] + dzw[std::size_t(w)];
}

// Fills the window's permittivity with edge cells repeated into the padding on all three axes, and
// returns the largest value, or 0 if nothing was visited. nw must match the cell count from
// MakeWindowZMesh for the same first and last.
double TCBPMFDTD3DEngine::MakeWindowPermittivity(const THybrid3DGrid& g, int first, int last, int nw,
                                                 std::vector<double>& eps)
{
    const int nreg = last - first + 1;
    eps.assign(std::size_t(g.Nx) * g.Ny * nw, 1.0);
    double epsMax = 0.0;
    for (int x = 0; x < g.Nx; ++x) {
        const int i = std::clamp(x - g.xLow, 0, g.nx - 1);
        for (int y = 0; y < g.Ny; ++y) {
            const int j = std::clamp(y - g.yLow, 0, g.ny - 1);
            for (int z = 0; z < nw; ++z) {
                const double e = g.Eps(i, j, first + std::clamp(z - g.zLow, 0, nreg - 1));
                // z runs fastest here, then y, then x, unlike the transverse slices, where y is
                // fastest.
                eps[(std::size_t(x) * g.Ny + y) * nw + z] = e;
                epsMax = std::max(epsMax, e);
            }
        }
    }
    return epsMax;
}

namespace {
// Derivative of a padded-slice field along one axis at cell `at` of `count` cells
// whose widths are `steps`: central over the two neighbours (their centres' distance),
// one-sided at the ends. `stride` is the slice distance between neighbours.
THybrid3DComplex CellDerivative(const THybrid3DSlice& f, std::size_t centre, std::size_t stride, int at, int count,
                                const std::vector<double>& steps)
{
    if (count < 2) return {};
    const int lo = std::max(at - 1, 0), hi = std::min(at + 1, count - 1);
    // Half of each end cell plus the whole cells between gives the distance between centres.
    // Widths 1, 2, 4 around the middle cell give 2.5 + 2 = 4.5.
    double distance = 0.5 * (steps[std::size_t(lo)] + steps[std::size_t(hi)]);
    for (int c = lo + 1; c < hi; ++c) distance += steps[std::size_t(c)];
    // Steps back to cell 0 of this axis, so lo and hi can be used as plain cell indices.
    const std::size_t base = centre - std::size_t(at) * stride;
    return (f[base + std::size_t(hi) * stride] - f[base + std::size_t(lo) * stride]) / distance;
}
}  // namespace

// Gives the x and z components of E and H along the padded row Y, one value per unpadded x cell.
// The x components are copied; the z components, which the march does not carry, come from
// Maxwell's curl equations under exp(+i omega t).
void TCBPMFDTD3DEngine::FaceTangentials(const THybrid3DGrid& g, const THybrid3DSlice* fields, int Y, int k,
                                        double lambda, THybrid3DFaceFields& out)
{
    constexpr double kZ0 = TFDTD3DYeeGrid::kImpedance;
    const THybrid3DComplex i1(0.0, 1.0);
    const double k0 = kCarrierTwoPi / lambda;
    const THybrid3DSlice &ey = fields[hcEy], &ex = fields[hcEx], &hy = fields[hcHy], &hx = fields[hcHx];
    const int j = std::clamp(Y - g.yLow, 0, g.ny - 1);
    const std::size_t column = std::size_t(g.Ny);
    for (auto& c : out) c.assign(std::size_t(g.nx), {});
    for (int i = 0; i < g.nx; ++i) {
        const int X = i + g.xLow;
        const std::size_t at = std::size_t(X) * g.Ny + Y;
        // The floor protects the division by eps in the Ez line below.
        const double eps = std::max(g.Eps(i, j, std::clamp(k, 0, g.nz - 1)), 1e-12);
        // The z part of the curl, dEy/dx - dEx/dy. Neighbours in x lie Ny elements apart and
        // neighbours in y one apart.
        const THybrid3DComplex curlE =
            CellDerivative(ey, at, column, X, g.Nx, g.dxP) - CellDerivative(ex, at, 1, Y, g.Ny, g.dyP);
        const THybrid3DComplex curlH =
            CellDerivative(hy, at, column, X, g.Nx, g.dxP) - CellDerivative(hx, at, 1, Y, g.Ny, g.dyP);
        out[hfEx][std::size_t(i)] = ex[at];
        out[hfHx][std::size_t(i)] = hx[at];
        // Follows from curl E = -i omega mu0 H, with omega mu0 written as k0 * Z0.
        out[hfHz][std::size_t(i)] = i1 * curlE / (k0 * kZ0);
        out[hfEz][std::size_t(i)] = -i1 * kZ0 * curlH / (k0 * eps);
    }
}

// Recovers amplitude and phase from two samples theta apart in phase, psi being the phase at the
// newer one. For 2 sin(omega t) with theta = psi = pi/2 the samples are 0 and 2, total is 2i, and
// turning it back by psi gives 2.
THybrid3DComplex TCBPMFDTD3DEngine::TwoSamplePhasor(double sOld, double sNew, double theta, double psi)
{
    // With s(t) = m sin(omega t + phi): sin(theta) sNew = m sin(theta) sin(Phi) and
    // cos(theta) sNew - sOld = m sin(theta) cos(Phi), Phi = psi + phi.
    const double st = std::sin(theta);
    // Samples at the same phase cannot determine a phasor, so zero is returned.
    if (std::fabs(st) < 1e-300) return {};
    const THybrid3DComplex total((std::cos(theta) * sNew - sOld) / st, sNew);
    return total * std::polar(1.0, -psi);
}

// Prepares weights that turn three samples at the given phases into a phasor while rejecting a
// constant offset. Phases 0, pi/2, pi give real weights -0.5, 1, -0.5 and imaginary weights 0.5,
// 0, -0.5; each set sums to zero, which is what cancels the offset.
THybrid3DPhasorFit::THybrid3DPhasorFit(const std::array<double, 3>& psi)
{
    // s_k = a sin(psi_k) + b cos(psi_k) + D; the phasor is a + i b. Rows k of the 3 x 3
    // matrix; (a, b) are the first two rows of its inverse applied to the samples.
    double m[3][3];
    for (int k = 0; k < 3; ++k) {
        m[k][0] = std::sin(psi[std::size_t(k)]);
        m[k][1] = std::cos(psi[std::size_t(k)]);
        m[k][2] = 1.0;
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12) return;  // coincident phases: no phasor
    // Inverse by cofactors: inv[r][k] = cofactor(k, r) / det.
    auto cofactor = [&](int r, int c) {
        // Picks the two rows and two columns other than r and c, in ascending order, as the
        // checkerboard sign requires.
        const int r0 = r == 0 ? 1 : 0, r1 = r == 2 ? 1 : 2, c0 = c == 0 ? 1 : 0, c1 = c == 2 ? 1 : 2;
        const double minor = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
        return (r + c) % 2 == 0 ? minor : -minor;
    };
    for (int k = 0; k < 3; ++k) {
        // The indices are swapped because the inverse is the transposed cofactor matrix over det.
        // The third row, which would give the offset D, is not kept.
        re_[std::size_t(k)] = cofactor(k, 0) / det;
        im_[std::size_t(k)] = cofactor(k, 1) / det;
    }
}
