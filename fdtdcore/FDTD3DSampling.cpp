// Sampling of the output planes, the two-sample amplitude/phase conversion and the
// monitor DFT of the full-vector scheme; the output-plane sampling and the port DFT
// of the semi-vector scheme.
#include "fdtdcore/FDTD3DSampling.h"
#include "fdtdcore/SemiGridCells.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <cmath>

namespace {

using fdtd3d::SemiCell;

}  // namespace

// Recovers the amplitude and phase of a sine from two samples a carrier phase delta apart, with Q
// = a*sin(phi) and P = a*sin(phi - delta). The results overwrite the samples: P receives the
// amplitude, Q the phase less psi. P and Q are arrays of row pointers, and both index ranges
// include their upper ends.
void TFDTD3DSampling::CalAmplitudePhase(double* const* P, double* const* Q, double delta, double psi, int r0, int r1,
                                        int c0, int c1)
{
    const double pi = 4.0 * std::atan(1.0);
    for (int i = c0; i <= c1; ++i)
        for (int r = r0; r <= r1; ++r) {
            const double A = P[r][i], B = Q[r][i];
            // With both samples put in, sigma is a*sin(delta)*sin(phi) and gamma is
            // a*sin(delta)*cos(phi), so their angle gives phi without knowing a. For delta = pi/2,
            // P = -1 and Q = 1 both are 1: phi is pi/4 and the amplitude 1 / sin(pi/4) = 1.414.
            const double sigma = std::sin(delta) * B;
            const double gamma = std::cos(delta) * B - A;
            double amplitude, phi;
            // Where both terms vanish there is no angle to recover, so a field of zero gets phase
            // 0 before psi is taken off.
            if (std::fabs(sigma) < 1e-20 && std::fabs(gamma) < 1e-20) {
                amplitude = 0.0;
                phi = 0.0;
            } else if (std::fabs(gamma) < 1e-20) {
                amplitude = 0.0;
                phi = sigma > 0.0 ? pi / 2.0 : -pi / 2.0;
            } else {
                // The added pi turns the angle to the opposite side for a negative gamma, so B / s
                // comes out negative there. For delta = pi/2, P = 1 and Q = -1, atan2 gives
                // -3*pi/4, phi becomes pi/4 and the amplitude -1.414.
                phi = std::atan2(sigma, gamma) + (gamma > 0.0 ? 0.0 : pi);
                const double s = std::sin(phi);
                // The second sample sits on a zero of the carrier: the first one,
                // a*sin(phi - delta), gives the amplitude.
                amplitude = std::fabs(s) > 1e-300 ? B / s : A / std::sin(phi - delta);
                // Keeps an infinity or NaN of the division out of the amplitude plane; the phase
                // is not covered by this test.
                if (!std::isfinite(amplitude)) amplitude = 0.0;
            }
            // A negative amplitude is the same wave half a period on, so the sign moves into phi.
            // The example with -1.414 ends as 1.414 at 5*pi/4, which the wrapping below turns into
            // -3*pi/4 for psi = 0.
            if (amplitude < 0.0) {
                amplitude = -amplitude;
                phi += pi;
            }
            double phase = phi - psi;
            while (phase > pi) phase -= 2.0 * pi;
            while (phase < -pi) phase += 2.0 * pi;
            P[r][i] = amplitude;
            Q[r][i] = phase;
        }
}

// Converts two sample sets of the same shape in place: afterwards A holds amplitudes and B phases.
// A is the sample that lags by phaseStep, so swapping the sets changes the result. Rows from
// rowCount on keep their raw samples.
void TFDTD3DSampling::PlanesAmplitudePhase(TPlaneSet& A, TPlaneSet& B, int rowCount, double psi, double phaseStep)
{
    std::vector<double*> p(A.na), q(B.na);
    for (int row = 0; row < std::min(rowCount, A.rows); ++row)
        for (int plane = 0; plane < A.planes; ++plane) {
            // An empty plane has no element whose address could be taken below.
            if (A.na == 0 || A.nb == 0) continue;
            for (int a = 0; a < A.na; ++a) {
                p[a] = &A.At(row, plane, a, 0);
                q[a] = &B.At(row, plane, a, 0);
            }
            CalAmplitudePhase(p.data(), q.data(), phaseStep, psi, 0, A.na - 1, 0, A.nb - 1);
        }
}

// The plane nodes are indices of the PML-extended grid and are used as they are, while the
// in-plane loops count from the first interior node and add the layer offset. Every decimation
// step must be at least 1, or its loop would not advance.
void TFDTD3DSampling::FullSamplePlanes(const TFullGrid& g, const std::array<int, 3>& dec,
                                       const std::vector<int>& xyNodes, const std::vector<int>& yzNodes,
                                       const std::vector<int>& xzNodes, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz)
{
    const int px = g.layers[0][0], py = g.layers[1][0], pz = g.layers[2][0];
    const int nx = g.Nx - px - g.layers[0][1], ny = g.Ny - py - g.layers[1][1], nz = g.Nz - pz - g.layers[2][1];
    const TNodeArray* rows[6] = {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz};
    // Every component read at the same index triple, inside its own extent.
    auto read = [&](int row, int i, int j, int k) {
        const TNodeArray& a = *rows[row];
        // The components have their own extents, so an index valid for one can lie outside
        // another; such a point is written as 0 instead of being read.
        if (i < 0 || j < 0 || k < 0 || i >= a.ex || j >= a.ey || k >= a.ez) return 0.0;
        return a(i, j, k);
    };
    // The sets must already be sized for the rounded-up count of samples, because At checks no
    // bounds. With nx = 11 and a decimation of 3, x takes 0, 3, 6 and 9 and fills four columns.
    for (int p = 0; p < int(xyNodes.size()); ++p)
        for (int x = 0; x < nx - 1; x += dec[0])
            for (int y = 0; y < ny - 1; y += dec[1])
                for (int row = 0; row < 6; ++row)
                    xy.At(row, p, x / dec[0], y / dec[1]) = read(row, px + x, py + y, xyNodes[p]);
    for (int p = 0; p < int(yzNodes.size()); ++p)
        for (int y = 0; y < ny - 1; y += dec[1])
            for (int z = 0; z < nz - 1; z += dec[2])
                for (int row = 0; row < 6; ++row)
                    yz.At(row, p, y / dec[1], z / dec[2]) = read(row, yzNodes[p], py + y, pz + z);
    for (int p = 0; p < int(xzNodes.size()); ++p)
        for (int x = 0; x < nx - 1; x += dec[0])
            for (int z = 0; z < nz - 1; z += dec[2])
                for (int row = 0; row < 6; ++row)
                    xz.At(row, p, x / dec[0], z / dec[2]) = read(row, px + x, xzNodes[p], pz + z);
}

// Adds one time step to the running sums, so it has to be called once per sampled step with
// accumulators that started at zero. No factor for the step length is applied here. The plane
// counts from the first interior node, and the extended index m must be at least 1 because H is
// also read at m - 1.
void TFDTD3DSampling::FullMonitorDFT(const TFullGrid& g, int side, int plane, int step,
                                     const std::vector<double>& omegaDt, std::array<TAccumulator*, 4> acc,
                                     std::array<TAccumulator*, 2> outer)
{
    const int px = g.layers[0][0], py = g.layers[1][0], pz = g.layers[2][0];
    const int nx = g.Nx - px - g.layers[0][1], ny = g.Ny - py - g.layers[1][1], nz = g.Nz - pz - g.layers[2][1];
    const bool zPlane = side == 1 || side == 3;
    const int m = zPlane ? pz + plane : py + plane;
    const int nb = zPlane ? ny - 1 : nz - 1;
    // The H half-plane towards the face: below the E plane on the low sides.
    const int o = side == 1 || side == 2 ? m - 1 : m;
    // Both outer accumulators are needed; if one is null, neither is filled.
    const bool withOuter = outer[0] != nullptr && outer[1] != nullptr;
    // One region for all frequencies: each frequency's sums are its own, so a thread
    // goes on to the next frequency without waiting (a few nanoseconds a point and
    // frequency: a complex product and sum per component).
    const int frequencies = int(omegaDt.size());
    const int threads = plat::RegionThreads(double(nx) * nb * frequencies, 5.0);
#pragma omp parallel num_threads(threads) if (threads > 1)
    // Every thread runs this loop itself and computes its own K; just the x rows inside are shared
    // out. Within one frequency a row belongs to one thread, so the sums need no lock.
    for (int w = 0; w < frequencies; ++w) {
        const std::complex<double> K = std::exp(std::complex<double>(0.0, -double(step) * omegaDt[w]));
        const std::complex<double> halfK = 0.5 * K;
#pragma omp for schedule(static) nowait
        for (int a = 0; a < nx - 1; ++a) {
            const int x = px + a;
            for (int b = 0; b < nb; ++b) {
                if (zPlane) {
                    const int y = py + b;
                    // H lies half a cell to either side of the E plane, and the mean of both
                    // planes brings it onto that plane. The 0.5 is already in halfK: values 2 and
                    // 4 add 3*K.
                    acc[0]->At(w, a, b) += halfK * (g.Hx(x, y, m) + g.Hx(x, y, m - 1));
                    acc[1]->At(w, a, b) += halfK * (g.Hy(x, y, m) + g.Hy(x, y, m - 1));
                    acc[2]->At(w, a, b) += K * g.Ex(x, y, m);
                    acc[3]->At(w, a, b) += K * g.Ey(x, y, m);
                    if (withOuter) {
                        outer[0]->At(w, a, b) += K * g.Hx(x, y, o);
                        outer[1]->At(w, a, b) += K * g.Hy(x, y, o);
                    }
                } else {
                    const int z = pz + b;
                    acc[0]->At(w, a, b) += halfK * (g.Hx(x, m, z) + g.Hx(x, m - 1, z));
                    acc[1]->At(w, a, b) += halfK * (g.Hz(x, m, z) + g.Hz(x, m - 1, z));
                    acc[2]->At(w, a, b) += K * g.Ex(x, m, z);
                    acc[3]->At(w, a, b) += K * g.Ez(x, m, z);
                    if (withOuter) {
                        outer[0]->At(w, a, b) += K * g.Hx(x, o, z);
                        outer[1]->At(w, a, b) += K * g.Hz(x, o, z);
                    }
                }
            }
        }
    }
}

// ---- semi-vector scheme -------------------------------------------------------------

void TFDTD3DSampling::SemiSamplePlanes(int Nx, int Ny, const TLayerCounts& layers, int nx, int ny, int nz,
                                       const std::array<int, 3>& dec, const std::vector<int>& xyNodes,
                                       const std::vector<int>& yzNodes, const std::vector<int>& xzNodes,
                                       const double* field, int level, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz)
{
    // The field stores two values per cell side by side, and level (0 or 1) picks one. As in
    // FullSamplePlanes, the plane nodes are extended-grid indices, while the in-plane positions
    // get the layer offset. There is one row per plane set, row 0.
    const int px = layers[0][0], py = layers[1][0], pz = layers[2][0];
    for (int r = 0; r < int(xyNodes.size()); ++r)
        for (int x = 0; x < nx - 1; x += dec[0])
            for (int y = 0; y < ny - 1; y += dec[1])
                xy.At(0, r, x / dec[0], y / dec[1]) = field[2 * SemiCell(px + x, py + y, xyNodes[r], Nx, Ny) + level];
    for (int r = 0; r < int(yzNodes.size()); ++r)
        for (int y = 0; y < ny - 1; y += dec[1])
            for (int z = 0; z < nz - 1; z += dec[2])
                yz.At(0, r, y / dec[1], z / dec[2]) = field[2 * SemiCell(yzNodes[r], py + y, pz + z, Nx, Ny) + level];
    for (int r = 0; r < int(xzNodes.size()); ++r)
        for (int x = 0; x < nx - 1; x += dec[0])
            for (int z = 0; z < nz - 1; z += dec[2])
                xz.At(0, r, x / dec[0], z / dec[2]) = field[2 * SemiCell(px + x, xzNodes[r], pz + z, Nx, Ny) + level];
}

// Adds one step of the source and of the flagged port planes to their running sums. Unlike the
// output planes, the monitor planes count from the first interior node. A needs two entries for
// each of the (nx - 1) * secondCells points, x fastest, and the first of each pair is used.
void TFDTD3DSampling::SemiPortDFT(int step, const std::vector<double>& omegaDt, const std::array<int, 4>& planes,
                                  const std::array<bool, 4>& flags, int Nx, int Ny, const TLayerCounts& layers, int nx,
                                  int ny, int nz, int secondCells, double psi, double e2, const double* A,
                                  std::array<TAccumulator*, 4> monitors, TAccumulator& source, int level,
                                  const double* field)
{
    const int px = layers[0][0], py = layers[1][0], pz = layers[2][0];
    // The time factor is the same for the whole cross-section, so it is taken once per step.
    const double drive = std::sin(psi) * e2;
    for (int q = 0; q < int(omegaDt.size()); ++q) {
        const std::complex<double> E = std::exp(std::complex<double>(0.0, -double(step) * omegaDt[q]));
        for (int x = 0; x < nx - 1; ++x)
            for (int t = 0; t < secondCells; ++t)
                source.At(q, x, t) += E * (A[2 * (std::size_t(x) + std::size_t(nx - 1) * t)] * drive);
        for (int m = 0; m < 4; ++m) {
            // A port without its flag is skipped before its accumulator is touched, so that
            // pointer may be null.
            if (!flags[m]) continue;
            // Entries 0 and 2 are sides 1 and 3, the z planes; entries 1 and 3 are the y planes.
            const bool zPlane = m % 2 == 0;
            const int nb = zPlane ? ny - 1 : nz - 1;
            for (int x = 0; x < nx - 1; ++x)
                for (int b = 0; b < nb; ++b) {
                    const std::size_t c = zPlane ? SemiCell(px + x, py + b, pz + planes[m], Nx, Ny)
                                                 : SemiCell(px + x, py + planes[m], pz + b, Nx, Ny);
                    monitors[m]->At(q, x, b) += E * field[2 * c + level];
                }
        }
    }
}
