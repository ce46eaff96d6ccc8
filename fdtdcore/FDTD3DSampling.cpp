// Time step, schedule, pulse and envelopes of the time loops; sampling of the
// output planes, the two-sample amplitude/phase conversion and the monitor DFT of
// the full-vector scheme; captions of the live display.
#include "fdtdcore/FDTD3DSources.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
const double kTurnHalf = 4.0 * std::atan(1.0);
}

double TFDTD3DSources::CourantTimeStep(const std::vector<double>& X, const std::vector<double>& Y,
                                       const std::vector<double>& Z)
{
    auto smallest = [](const std::vector<double>& c) {
        double d = 100.0;
        for (std::size_t i = 0; i + 1 < c.size(); ++i) d = std::min(d, c[i + 1] - c[i]);
        return d;
    };
    const double dx = smallest(X), dy = smallest(Y), dz = smallest(Z);
    return 0.9 / std::sqrt(1.0 / (dx * dx) + 1.0 / (dy * dy) + 1.0 / (dz * dz));
}

std::optional<int> TFDTD3DSources::CheckedTrunc(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < double(INT_MIN) || t > double(INT_MAX)) return std::nullopt;
    return int(t);
}

std::optional<TTimeSchedule> TFDTD3DSources::TimeSchedule(double runTime, double displayInterval,
                                                          double centreWavelength, double cdt)
{
    if (!(cdt > 0.0) || !std::isfinite(cdt) || !(centreWavelength > 0.0) || !(runTime >= 0.0) ||
        !(displayInterval >= 0.0))
        return std::nullopt;
    const auto display = CheckedTrunc(displayInterval / cdt);
    const auto spacing = CheckedTrunc(0.1 * centreWavelength / cdt);
    const auto steps = CheckedTrunc(runTime / cdt);
    // The loop runs j = 0 .. S and the display step counter m reaches S + D.
    if (!display || !spacing || !steps || *steps > INT_MAX - 2 - std::max(*display, 2)) return std::nullopt;
    TTimeSchedule s;
    s.displaySteps = *display <= 1 ? 2 : *display;
    s.sampleSpacing = std::min(*spacing, s.displaySteps - 1);
    if (s.sampleSpacing <= 0) s.sampleSpacing = 1;
    s.stepCount = *steps;
    s.phaseStep = s.sampleSpacing * cdt * 2.0 * kTurnHalf / centreWavelength;
    return s;
}

TPulseParameters TFDTD3DSources::SourcePulseParameters(bool sParameterRun, const std::vector<double>& wavelengths)
{
    TPulseParameters p;
    if (wavelengths.empty()) return p;
    const std::size_t n = wavelengths.size();
    const double w = 3.0 * wavelengths[n / 2];
    if (!sParameterRun) {
        p.kind = 2;
        p.width = w;
        p.delay = 0.0;
        return p;
    }
    p.kind = 1;
    p.width = w;
    if (n > 1) {
        // The bandwidth-limited width; its magnitude, so that a sweep from long to
        // short wavelengths gets the same positive width as the other way round.
        const double first = wavelengths.front(), last = wavelengths.back();
        const double span = std::fabs(last - first);
        if (span > 0.0) {
            const double B = std::fabs(last * first) / span;
            if (w > B) p.width = B;
        }
    }
    p.delay = 2.0 * p.width;
    return p;
}

double TFDTD3DSources::FullSourceTimeFunction(int kind, double t0, double width, double t)
{
    if (kind == 2) return t >= width ? 1.0 : std::sin(0.5 * 3.141592654 * t / width);
    const double u = (t - t0) / width;
    return std::exp(-u * u);
}

void TFDTD3DSources::SemiSourceTimeFunction(double& e1, double& e2, double t, double w, double d, int kind)
{
    const double ramp = 1.570796325;
    if (kind == 2) {
        e1 = t < w ? std::sin(ramp * t / w) : 1.0;
        if (t < d)
            e2 = 0.0;
        else if (t < w + d)
            e2 = std::sin(ramp * (t - d) / w);
        else
            e2 = 1.0;
        return;
    }
    const double u1 = (t - 3.0 * w) / w;
    const double u2 = (t - 3.0 * w - d) / w;
    e1 = std::exp(-u1 * u1);
    e2 = std::exp(-u2 * u2);
}

void TFDTD3DSampling::CalAmplitudePhase(double* const* P, double* const* Q, double delta, double psi, int r0, int r1,
                                        int c0, int c1)
{
    const double pi = 4.0 * std::atan(1.0);
    for (int i = c0; i <= c1; ++i)
        for (int r = r0; r <= r1; ++r) {
            const double A = P[r][i], B = Q[r][i];
            const double sigma = std::sin(delta) * B;
            const double gamma = std::cos(delta) * B - A;
            double amplitude, phi;
            if (std::fabs(sigma) < 1e-20 && std::fabs(gamma) < 1e-20) {
                amplitude = 0.0;
                phi = 0.0;
            } else if (std::fabs(gamma) < 1e-20) {
                amplitude = 0.0;
                phi = sigma > 0.0 ? pi / 2.0 : -pi / 2.0;
            } else {
                phi = std::atan2(sigma, gamma) + (gamma > 0.0 ? 0.0 : pi);
                const double s = std::sin(phi);
                // The second sample sits on a zero of the carrier: the first one,
                // a*sin(phi - delta), gives the amplitude.
                amplitude = std::fabs(s) > 1e-300 ? B / s : A / std::sin(phi - delta);
                if (!std::isfinite(amplitude)) amplitude = 0.0;
            }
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

void TFDTD3DSampling::PlanesAmplitudePhase(TPlaneSet& A, TPlaneSet& B, int rowCount, double psi, double phaseStep)
{
    std::vector<double*> p(A.na), q(B.na);
    for (int row = 0; row < std::min(rowCount, A.rows); ++row)
        for (int plane = 0; plane < A.planes; ++plane) {
            if (A.na == 0 || A.nb == 0) continue;
            for (int a = 0; a < A.na; ++a) {
                p[a] = &A.At(row, plane, a, 0);
                q[a] = &B.At(row, plane, a, 0);
            }
            CalAmplitudePhase(p.data(), q.data(), phaseStep, psi, 0, A.na - 1, 0, A.nb - 1);
        }
}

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
        if (i < 0 || j < 0 || k < 0 || i >= a.ex || j >= a.ey || k >= a.ez) return 0.0;
        return a(i, j, k);
    };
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
    const bool withOuter = outer[0] != nullptr && outer[1] != nullptr;
    // One region for all frequencies: each frequency's sums are its own, so a thread
    // goes on to the next frequency without waiting (a few nanoseconds a point and
    // frequency: a complex product and sum per component).
    const int frequencies = int(omegaDt.size());
    const int threads = plat::RegionThreads(double(nx) * nb * frequencies, 5.0);
#pragma omp parallel num_threads(threads) if (threads > 1)
    for (int w = 0; w < frequencies; ++w) {
        const std::complex<double> K = std::exp(std::complex<double>(0.0, -double(step) * omegaDt[w]));
        const std::complex<double> halfK = 0.5 * K;
#pragma omp for schedule(static) nowait
        for (int a = 0; a < nx - 1; ++a) {
            const int x = px + a;
            for (int b = 0; b < nb; ++b) {
                if (zPlane) {
                    const int y = py + b;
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
