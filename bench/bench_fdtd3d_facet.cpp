// The end facet of the silicon strip (0.5 x 0.22 um, n 3.476, in oxide 1.444, 1.55 um)
// run by the full-vector 3D FDTD engine (the circuit's vector key, full-vector port
// modes): the modal reflection |S11|^2 on the example's grid (4 cells across the
// silicon) and on grids refined by 2 and 3, beside an independent value.
//
// Reference (BM_FacetModeMatching): mode matching at the facet with both sides expanded
// in the modes of a box with metal walls, each side's modes solved in the box's own
// basis (Ex, Hy ~ cos(kx x) sin(ky y); Ey, Hx ~ sin(kx x) cos(ky y)), the strip's
// permittivity taken with the inverse rule across its faces (Li), evanescent modes
// included (the discretised radiation continuum). With E and H of side A (W_A, V_A) and
// the admittance Y_B = V_B W_B^-1 of side B, the reflected modal amplitudes are
// r = (V_A + Y_B W_A)^-1 (V_A - Y_B W_A) e_0; |r_0|^2 converges with the harmonics.
//
// Measured (X polarisation, facet to oxide, 1.55 um): mode matching |r_0|^2 0.0177 and
// 0.0181 in a 2.0 x 1.6 um box (22 and 28 harmonics per axis; the walls sit in the
// mode's tail), 0.0270, 0.0281 and 0.0284 in 3.0 x 2.6 um (22 x 22, 30 x 30, 40 x 24),
// neff 1.763; to air 0.114; 0.0250 (air 0.106) in 4.0 x 3.6 um (40 x 30). The box's
// radiation modes keep the value swinging by about +-6 % between boxes: 0.0267 +- 0.0017
// over the two larger ones. The FDTD (its 2.0 x 1.54 um window, PML beyond): 0.0319,
// 0.0274 and 0.0265 with 4, 8 and 12 cells across the silicon; the finer two lie within
// 10 % of either box's value (-3.7 %, -6.8 % of 0.0284; +9.4 %, +5.8 % of 0.0250).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchProject.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

using nlohmann::json;

// The facet example, full-vector, polarisation X, on its grid refined `range(0)` times:
// |S11|^2 of the strip's mode at 1.55 um.
void BM_FacetFdtd(benchmark::State& state)
{
    const int refine = int(state.range(0));
    json p = benchproject::LoadExample("examples/fdtd3d/strip_facet/strip_facet.json");
    (*benchproject::FindObject(p, "C-strip-facet"))["solverSettings"]["vector"] = 1;
    json& d = *benchproject::FindObject(p, "StripFacet");
    json& s = d["solverSettings"];
    s["vector"] = 1, s["option52"] = 1;
    for (json& v : s["globalVariables"]) v["from"] = "1.55", v["to"] = "1.55", v["points"] = 1;
    json& wg = *benchproject::FindObject(p, "D-wg");
    wg["solverSettings"]["vector"] = 1;  // the pre-run of a full-vector circuit writes full-vector modes
    for (json& v : wg["solverSettings"]["globalVariables"]) v["from"] = "1.55", v["to"] = "1.55", v["points"] = 1;
    for (json* mesh : {&s["horizontalMesh"], &s["verticalMesh"], &s["thirdMesh"],
                       &wg["solverSettings"]["horizontalMesh"], &wg["solverSettings"]["verticalMesh"]}) {
        json& section = (*mesh)["sections"][0];
        section["points"] = (section["points"].get<int>() - 1) * refine + 1;
    }
    for (json& q : s["parameters"])
        if (q["name"].get<std::string>().rfind("PML", 0) == 0) q["value"] = std::to_string(6 * refine);
    benchproject::Design design(p);
    std::string why;
    TCDeviceData* facet = design.DeviceWithPortModes("StripFacet", why);
    if (facet == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    double r = -1;
    for (auto _ : state) {
        TCFDTD3DEngine engine;
        engine.DynamicShow = false;
        const auto files = benchproject::Design::Run(engine, *facet);
        if (!files) break;
        for (const std::string& f : *files)
            if (f.size() > 7 && f.compare(f.size() - 7, 7, ".ex.spm") == 0) {
                // The one row: S11 first.
                std::FILE* in = std::fopen(f.c_str(), "r");
                char line[4096];
                while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
                    if (line[0] != '%') {
                        double re = 0, im = 0;
                        if (std::sscanf(line, "%lf %lf", &re, &im) == 2) r = re * re + im * im;
                    }
                if (in != nullptr) std::fclose(in);
            }
    }
    if (r < 0) {
        state.SkipWithError("3D FDTD run failed");
        return;
    }
    state.counters["R_fdtd"] = r;
    state.counters["cells_across_silicon"] = 0.22 / (1.54 / 28 / refine);
}
BENCHMARK(BM_FacetFdtd)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// ---- mode matching -------------------------------------------------------------------

using Matrix = Eigen::MatrixXd;
using CMatrix = Eigen::MatrixXcd;

// One axis of the box: length (times k0), the core interval, harmonics 0 .. P.
struct TAxis {
    double length = 0, from = 0, to = 0;
    int P = 0;
    double k(int p) const { return p * M_PI / length; }
};

// Integral of cos(k u) over [u1, u2].
double CosIntegral(double k, double u1, double u2)
{
    return std::abs(k) < 1e-14 ? u2 - u1 : (std::sin(k * u2) - std::sin(k * u1)) / k;
}
// Projection of (f b_j) on b_i over [u1, u2] for cos (cosine = true) or sin bases,
// divided by the norm of b_i over the whole axis; indices 0 .. P (sin: 1 .. P).
double Projection(const TAxis& a, bool cosine, int i, int j, double u1, double u2)
{
    const double ki = a.k(i), kj = a.k(j);
    const double minus = 0.5 * CosIntegral(ki - kj, u1, u2), plus = 0.5 * CosIntegral(ki + kj, u1, u2);
    const double integral = cosine ? minus + plus : minus - plus;
    const double norm = cosine && i == 0 ? a.length : 0.5 * a.length;
    return integral / norm;
}
// The matrix of multiplication by a piecewise constant f (core value inside [from, to],
// clad outside) on the cos (0 .. P) or sin (1 .. P) basis of an axis.
Matrix Multiply(const TAxis& a, bool cosine, double core, double clad)
{
    const int first = cosine ? 0 : 1, n = a.P + 1 - first;
    Matrix m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m(i, j) =
                clad * (i == j ? 1.0 : 0.0) + (core - clad) * Projection(a, cosine, i + first, j + first, a.from, a.to);
    return m;
}

// The modes of the box cross-section with a core of permittivity epsCore (epsClad
// around): columns of W (Ex on CS, Ey on SC) and V (Hy on CS, Hx on SC), beta.
struct TBoxModes {
    CMatrix W, V;
    Eigen::VectorXcd beta;
};

TBoxModes SolveBox(const TAxis& x, const TAxis& y, double epsCore, double epsClad)
{
    const int P = x.P, Q = y.P;
    // Index maps: CS (p 0..P, q 1..Q), SC (p 1..P, q 0..Q), SS (1..P, 1..Q), CC (0..P, 0..Q).
    auto cs = [&](int p, int q) { return p * Q + (q - 1); };
    auto sc = [&](int p, int q) { return (p - 1) * (Q + 1) + q; };
    auto ss = [&](int p, int q) { return (p - 1) * Q + (q - 1); };
    auto cc = [&](int p, int q) { return p * (Q + 1) + q; };
    const int nCS = (P + 1) * Q, nSC = P * (Q + 1), nSS = P * Q, nCC = (P + 1) * (Q + 1);
    // eps on CS (Ex, normal to the x faces): inverse rule along x, Laurent along y.
    const Matrix inX = Multiply(x, true, 1.0 / epsCore, 1.0 / epsClad).inverse();
    const Matrix yIn = Multiply(y, false, 1.0, 0.0);  // sin basis, inside the core's y range
    Matrix epsCS = Matrix::Zero(nCS, nCS);
    for (int p = 0; p <= P; ++p)
        for (int q = 1; q <= Q; ++q)
            for (int p2 = 0; p2 <= P; ++p2)
                for (int q2 = 1; q2 <= Q; ++q2) {
                    const double in = yIn(q - 1, q2 - 1), out = (q == q2 ? 1.0 : 0.0) - in;
                    epsCS(cs(p, q), cs(p2, q2)) = inX(p, p2) * in + (p == p2 ? epsClad : 0.0) * out;
                }
    // eps on SC (Ey, normal to the y faces): inverse rule along y, Laurent along x.
    const Matrix inY = Multiply(y, true, 1.0 / epsCore, 1.0 / epsClad).inverse();
    const Matrix xIn = Multiply(x, false, 1.0, 0.0);
    Matrix epsSC = Matrix::Zero(nSC, nSC);
    for (int p = 1; p <= P; ++p)
        for (int q = 0; q <= Q; ++q)
            for (int p2 = 1; p2 <= P; ++p2)
                for (int q2 = 0; q2 <= Q; ++q2) {
                    const double in = xIn(p - 1, p2 - 1), out = (p == p2 ? 1.0 : 0.0) - in;
                    epsSC(sc(p, q), sc(p2, q2)) = inY(q, q2) * in + (q == q2 ? epsClad : 0.0) * out;
                }
    // eps on SS (eps Ez, Ez continuous everywhere): Laurent, inverted for Ez.
    const Matrix sx = Multiply(x, false, 1.0, 0.0), sy = Multiply(y, false, 1.0, 0.0);
    Matrix epsSS(nSS, nSS);
    for (int p = 1; p <= P; ++p)
        for (int q = 1; q <= Q; ++q)
            for (int p2 = 1; p2 <= P; ++p2)
                for (int q2 = 1; q2 <= Q; ++q2)
                    epsSS(ss(p, q), ss(p2, q2)) = (p == p2 && q == q2 ? epsClad : 0.0) +
                                                  (epsCore - epsClad) * sx(p - 1, p2 - 1) * sy(q - 1, q2 - 1);
    const Matrix K = epsSS.inverse();
    // Derivative maps.
    Matrix DxCS_SS = Matrix::Zero(nSS, nCS), DySC_SS = Matrix::Zero(nSS, nSC), DxSS_CS = Matrix::Zero(nCS, nSS),
           DySS_SC = Matrix::Zero(nSC, nSS), DxSC_CC = Matrix::Zero(nCC, nSC), DyCS_CC = Matrix::Zero(nCC, nCS),
           DyCC_CS = Matrix::Zero(nCS, nCC), DxCC_SC = Matrix::Zero(nSC, nCC);
    for (int p = 0; p <= P; ++p)
        for (int q = 0; q <= Q; ++q) {
            const double kx = x.k(p), ky = y.k(q);
            if (p >= 1 && q >= 1) {
                DxCS_SS(ss(p, q), cs(p, q)) = -kx;
                DySC_SS(ss(p, q), sc(p, q)) = -ky;
                DxSS_CS(cs(p, q), ss(p, q)) = kx;
                DySS_SC(sc(p, q), ss(p, q)) = ky;
            }
            if (p >= 1) DxSC_CC(cc(p, q), sc(p, q)) = kx, DxCC_SC(sc(p, q), cc(p, q)) = -kx;
            if (q >= 1) DyCS_CC(cc(p, q), cs(p, q)) = ky, DyCC_CS(cs(p, q), cc(p, q)) = -ky;
        }
    const int n = nCS + nSC;
    Matrix Pm(n, n), Qm(n, n);
    Pm.topLeftCorner(nCS, nCS) = Matrix::Identity(nCS, nCS) + DxSS_CS * K * DxCS_SS;
    Pm.topRightCorner(nCS, nSC) = -DxSS_CS * K * DySC_SS;
    Pm.bottomLeftCorner(nSC, nCS) = DySS_SC * K * DxCS_SS;
    Pm.bottomRightCorner(nSC, nSC) = -Matrix::Identity(nSC, nSC) - DySS_SC * K * DySC_SS;
    Qm.topLeftCorner(nCS, nCS) = epsCS + DyCC_CS * DyCS_CC;
    Qm.topRightCorner(nCS, nSC) = -DyCC_CS * DxSC_CC;
    Qm.bottomLeftCorner(nSC, nCS) = DxCC_SC * DyCS_CC;
    Qm.bottomRightCorner(nSC, nSC) = -epsSC - DxCC_SC * DxSC_CC;
    Eigen::EigenSolver<Matrix> solver(Pm * Qm);
    TBoxModes m;
    m.W = solver.eigenvectors();
    const Eigen::VectorXcd beta2 = solver.eigenvalues();
    m.beta.resize(n);
    for (int i = 0; i < n; ++i) {
        std::complex<double> b = std::sqrt(beta2(i));
        if (b.imag() > 0) b = -b;  // forward: decaying or running towards +z (e^{-i beta z})
        if (std::abs(b.imag()) < 1e-12 && b.real() < 0) b = -b;
        m.beta(i) = b;
    }
    m.V = Qm.cast<std::complex<double>>() * m.W;
    for (int i = 0; i < n; ++i) m.V.col(i) /= m.beta(i);
    return m;
}

struct TFacet {
    double neff = 0, oxide = 0, air = 0;
};

// |r_0|^2 of the strip's X (Ex-dominant) fundamental mode at facets to oxide and air,
// box W x H um, harmonics P (vertical) and Q (lateral).
TFacet FacetModeMatching(double W, double H, int P, int Q)
{
    const double k0 = 2 * M_PI / 1.55, nCore = 3.476, nClad = 1.444;
    TAxis x{k0 * H, k0 * (H / 2 - 0.11), k0 * (H / 2 + 0.11), P};
    TAxis y{k0 * W, k0 * (W / 2 - 0.25), k0 * (W / 2 + 0.25), Q};
    const TBoxModes A = SolveBox(x, y, nCore * nCore, nClad * nClad);
    const int nCS = (P + 1) * Q, n = int(A.beta.size());
    int fundamental = -1;
    for (int i = 0; i < n; ++i) {
        const double ex = A.W.col(i).head(nCS).squaredNorm(), ey = A.W.col(i).tail(n - nCS).squaredNorm();
        if (ex > ey && std::abs(A.beta(i).imag()) < 1e-9 && A.beta(i).real() < nCore &&
            (fundamental < 0 || A.beta(i).real() > A.beta(fundamental).real()))
            fundamental = i;
    }
    TFacet f;
    if (fundamental < 0) return f;
    f.neff = A.beta(fundamental).real();
    const Eigen::VectorXcd e0 = Eigen::VectorXcd::Unit(n, fundamental);
    auto reflect = [&](double nB) {
        const TBoxModes B = SolveBox(x, y, nB * nB, nB * nB);
        const CMatrix YB = B.V * B.W.inverse();
        const CMatrix lhs = A.V + YB * A.W, rhs = A.V - YB * A.W;
        const Eigen::VectorXcd r = lhs.partialPivLu().solve(rhs * e0);
        return std::norm(r(fundamental));
    };
    f.oxide = reflect(nClad);
    f.air = reflect(1.0);
    return f;
}

// Box W x H (range 0, 1 in 0.1 um), harmonics range 2 (vertical) and 3 (lateral).
void BM_FacetModeMatching(benchmark::State& state)
{
    const double W = state.range(0) / 10.0, H = state.range(1) / 10.0;
    TFacet f;
    for (auto _ : state) f = FacetModeMatching(W, H, int(state.range(2)), int(state.range(3)));
    state.counters["neff"] = f.neff;
    state.counters["R_oxide"] = f.oxide;
    state.counters["R_air"] = f.air;
}
BENCHMARK(BM_FacetModeMatching)
    ->Args({20, 16, 22, 22})
    ->Args({20, 16, 28, 28})
    ->Args({30, 26, 22, 22})
    ->Args({30, 26, 30, 30})
    ->Args({30, 26, 40, 24})
    ->Args({40, 36, 40, 30})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- the semi-vector model's own S-matrix ----------------------------------------------
//
// The semi-vector X scheme of the 3D FDTD engine solves, at the angular frequency of a
// port spectrum, the discrete equations
//     (psi[j+1] - 2 psi[j] + psi[j-1]) / dz^2 + T psi[j] = f[j],
//     T = k0g^2 eps + d_x (1/eps d_x (eps .)) + d_y^2   (k0g: the leapfrog's 2 sin(k0 c dt / 2) / (c dt)),
// on the example's cells (x 28 of 0.055 um, y 32 of 0.0625 um, z 60 of 0.025 um, the
// strip for z < 0.75 um, oxide beyond). T is symmetric under no cell weight, so its
// Green's function is not symmetric and the model need not be reciprocal.
// BM_SemiFacetModel solves these equations independently of the engine: each side of the
// facet expanded in all right eigenvectors of its own T (a PML of 6 cells with the
// stretch 1 - 4i u^3 across, the engine's outer walls), the discrete z propagation
// mu + 1/mu = 2 - T dz^2 per mode, outgoing beyond both ends, the facet joined by the two
// equations of its neighbouring cells; the sources are the engine's two-cell launch
// (total-field cell -e^{i theta} A / dz^2, scattered-field cell A / dz^2, theta = k0 n dz,
// A the mode solver's mode at 1.55 um) at port 1 (cells 4, 3) and port 2 (cells 55, 56);
// the amplitudes are read on the monitor cells (2, 58) as the engine reads them (the
// same launch factor and phases to the faces), with the adjoint (left eigenvector of the
// strip's T, on the interior cells) or with the eps-weighted overlap.
// Measured (X, S21 / S12; the engine's run of the example beside it):
//   1.50 um  eps weight  -0.560+0.338i / -0.413+0.524i   engine -0.564+0.337i / -0.413+0.523i
//            adjoint     -0.578+0.397i / -0.424+0.499i   engine -0.582+0.395i / -0.425+0.498i
//   1.55 um  eps weight  -0.678+0.029i / -0.617+0.212i   engine -0.679+0.026i / -0.616+0.210i
//            adjoint     -0.731+0.078i / -0.626+0.190i   engine -0.732+0.075i / -0.627+0.188i
//   1.60 um  eps weight  -0.635-0.279i / -0.626-0.121i   engine -0.634-0.281i / -0.624-0.121i
//            adjoint     -0.716-0.258i / -0.639-0.145i   engine -0.715-0.258i / -0.638-0.147i
// With each port's own launch as the pairing (R_ba = sum over b's two source cells of
// b's source vector times a's field, which is symmetric for any symmetric T) the model's
// |R21 - R12| / |R21| is 0.107, 0.103, 0.100 at 1.50, 1.55, 1.60 um: the model is not
// reciprocal. R21 of T equals R12 of T transposed to within 6e-15 (the counter
// `transpose_check`), which checks the solution. Each wavelength takes some 400 s of
// CPU (dense eigenvectors of two 1760-cell operators).

using CVector = Eigen::VectorXcd;
using cplx = std::complex<double>;

struct TSemiSection {
    int nx = 0, ny = 0;
    std::vector<cplx> wx, wy;  // stretched cell widths
    std::vector<double> eps;   // [x * ny + y]
    int Cells() const { return nx * ny; }
};

// The example's cross-section: x 28 cells of 0.055 um, y 32 of 0.0625 um, `pml` cells
// of PML beyond each face, the strip (rows 12 .. 15, columns 12 .. 19) or oxide alone.
TSemiSection SemiSection(bool strip, int pml)
{
    TSemiSection g;
    g.nx = 28 + 2 * pml, g.ny = 32 + 2 * pml;
    const auto stretch = [&](int i, int n) {
        const int depth = i < pml ? pml - i : (i >= n - pml ? i - (n - pml) + 1 : 0);
        const double u = (depth - 0.5) / std::max(pml, 1);
        return depth == 0 ? cplx(1.0) : cplx(1.0, -4.0 * u * u * u);
    };
    for (int x = 0; x < g.nx; ++x) g.wx.push_back(1.54 / 28 * stretch(x, g.nx));
    for (int y = 0; y < g.ny; ++y) g.wy.push_back(2.0 / 32 * stretch(y, g.ny));
    g.eps.assign(std::size_t(g.Cells()), 1.444 * 1.444);
    if (strip)
        for (int x = 12; x < 16; ++x)
            for (int y = 12; y < 20; ++y) g.eps[std::size_t((x + pml) * g.ny + y + pml)] = 3.476 * 3.476;
    return g;
}

// T of the X scheme; walls: the engine's (even along x, odd along y) or the mode
// solver's (odd on both axes, ghost value -psi with the cell's own eps).
CMatrix SemiOperator(const TSemiSection& g, double k0, bool modeSolverWalls)
{
    CMatrix T = CMatrix::Zero(g.Cells(), g.Cells());
    for (int x = 0; x < g.nx; ++x)
        for (int y = 0; y < g.ny; ++y) {
            const int c = x * g.ny + y;
            T(c, c) += k0 * k0 * g.eps[c];
            for (int side : {-1, 1}) {
                const int xn = x + side;
                if (xn < 0 || xn >= g.nx) {
                    if (modeSolverWalls) T(c, c) -= 2.0 / (g.wx[x] * g.wx[x]);
                    continue;
                }
                const int n = xn * g.ny + y;
                const cplx a = 0.25 * (g.eps[c] + g.eps[n]) * (g.wx[x] + g.wx[xn]);
                T(c, n) += g.eps[n] / (a * g.wx[x]);
                T(c, c) -= g.eps[c] / (a * g.wx[x]);
            }
            for (int side : {-1, 1}) {
                const int yn = y + side;
                if (yn < 0 || yn >= g.ny) {
                    T(c, c) -= 2.0 / (g.wy[y] * g.wy[y]);
                    continue;
                }
                const cplx d = 0.5 * (g.wy[y] + g.wy[yn]);
                T(c, c + side) += 1.0 / (d * g.wy[y]);
                T(c, c) -= 1.0 / (d * g.wy[y]);
            }
        }
    return T;
}

// All modes of T: right eigenvectors R, left ones the rows of R^-1, and the factor mu
// of a cell's step of the mode running towards +z (|mu| <= 1; Im mu < 0 when lossless).
struct TSemiModes {
    CMatrix R, L;
    CVector lambda, mu;
};

TSemiModes SemiModes(const CMatrix& T, double dz)
{
    Eigen::ComplexEigenSolver<CMatrix> solver(T);
    TSemiModes m;
    m.R = solver.eigenvectors();
    m.lambda = solver.eigenvalues();
    m.L = m.R.inverse();
    m.mu.resize(m.lambda.size());
    for (int k = 0; k < m.lambda.size(); ++k) {
        const cplx c = 1.0 - 0.5 * m.lambda[k] * dz * dz;
        cplx mu = c - std::sqrt(c * c - 1.0);
        if (std::abs(std::abs(mu) - 1.0) < 1e-9 ? mu.imag() > 0 : std::abs(mu) > 1.0) mu = 1.0 / mu;
        m.mu[k] = mu;
    }
    return m;
}

// The modes of the transposed operator from those of T.
TSemiModes Transposed(const TSemiModes& m)
{
    TSemiModes t = m;
    t.R = m.L.transpose();
    t.L = m.R.transpose();
    return t;
}

using TSources = std::vector<std::pair<int, CVector>>;

// The field on `cells` for sources on cells of either side: side 1 (strip) j <= J,
// side 2 j > J. Each side's field is the field its own sources make in that side's
// unbounded guide plus the waves leaving the facet, whose amplitudes follow from the
// equations of cells J and J + 1.
std::vector<CVector> SemiFields(const TSemiModes& one, const TSemiModes& two, int J, double dz, const TSources& sources,
                                const std::vector<int>& cells)
{
    const int N = int(one.lambda.size());
    const auto direct = [&](const TSemiModes& m, bool first, int j) {
        CVector u = CVector::Zero(N);
        for (const auto& [p, f] : sources) {
            if ((p <= J) != first) continue;
            const CVector fk = m.L * f;
            for (int k = 0; k < N; ++k)
                u[k] += dz * dz * std::pow(m.mu[k], std::abs(j - p)) / (m.mu[k] - 1.0 / m.mu[k]) * fk[k];
        }
        return CVector(m.R * u);
    };
    CMatrix A(2 * N, 2 * N);
    CMatrix oneBeyond = one.R, twoBefore = two.R;
    for (int k = 0; k < N; ++k) oneBeyond.col(k) /= one.mu[k], twoBefore.col(k) /= two.mu[k];
    A << oneBeyond, -two.R, one.R, -twoBefore;
    CVector rhs(2 * N);
    rhs << direct(two, false, J + 1) - direct(one, true, J + 1), direct(two, false, J) - direct(one, true, J);
    const CVector bc = A.partialPivLu().solve(rhs);
    std::vector<CVector> out;
    for (int j : cells) {
        const bool first = j <= J;
        const TSemiModes& m = first ? one : two;
        CVector u(N);
        for (int k = 0; k < N; ++k)
            u[k] = first ? bc[k] * std::pow(one.mu[k], J - j) : bc[N + k] * std::pow(two.mu[k], j - J - 1);
        out.push_back(direct(m, first, j) + m.R * u);
    }
    return out;
}

// The mode solver's mode (its walls, the physical k0) nearest the index n, with its index.
CVector BoxMode(double lambda, double n, double& neff)
{
    const TSemiSection box = SemiSection(true, 0);
    const double k0 = 2 * M_PI / lambda;
    Eigen::ComplexEigenSolver<CMatrix> solver(SemiOperator(box, k0, true));
    int best = 0;
    for (int k = 1; k < solver.eigenvalues().size(); ++k)
        if (std::abs(solver.eigenvalues()[k] - k0 * k0 * n * n) <
            std::abs(solver.eigenvalues()[best] - k0 * k0 * n * n))
            best = k;
    neff = std::sqrt(solver.eigenvalues()[best].real()) / k0;
    CVector v = solver.eigenvectors().col(best).real().cast<cplx>();
    int peak = 0;
    for (int c = 1; c < v.size(); ++c)
        if (std::abs(v[c]) > std::abs(v[peak])) peak = c;
    return v / v[peak];
}

// Wavelength 1.50, 1.55, 1.60 um by range(0) 0, 1, 2.
void BM_SemiFacetModel(benchmark::State& state)
{
    const double lambda = 1.5 + 0.05 * double(state.range(0));
    const int pml = 6, J = 29;
    const double dx = 1.54 / 28, dy = 2.0 / 32, dz = 1.5 / 60;
    const double cdt = 0.9 / std::sqrt(1 / (dx * dx) + 1 / (dy * dy) + 1 / (dz * dz));
    const double k0 = 2 * M_PI / lambda, k0g = 2 * std::sin(0.5 * k0 * cdt) / cdt;
    double nc = 0, nq = 0;
    const CVector launch = BoxMode(1.55, 1.9, nc), mode = BoxMode(lambda, nc, nq);
    const TSemiSection strip = SemiSection(true, pml), oxide = SemiSection(false, pml);
    const auto embed = [&](const CVector& v) {
        CVector out = CVector::Zero(strip.Cells());
        for (int x = 0; x < 28; ++x)
            for (int y = 0; y < 32; ++y) out[(x + pml) * strip.ny + y + pml] = v[x * 32 + y];
        return out;
    };
    const auto interior = [&](const CVector& v) {
        CVector out(28 * 32);
        for (int x = 0; x < 28; ++x)
            for (int y = 0; y < 32; ++y) out[x * 32 + y] = v[(x + pml) * strip.ny + y + pml];
        return out;
    };
    cplx s21, s12, w21, w12;
    double reaction = 0, transposeCheck = 0;
    for (auto _ : state) {
        const TSemiModes one = SemiModes(SemiOperator(strip, k0g, false), dz);
        const TSemiModes two = SemiModes(SemiOperator(oxide, k0g, false), dz);
        int guided = 0;
        for (int k = 1; k < one.lambda.size(); ++k)
            if (std::abs(one.lambda[k] - k0g * k0g * nq * nq) < std::abs(one.lambda[guided] - k0g * k0g * nq * nq))
                guided = k;
        const CVector left = interior(one.L.row(guided).transpose());
        const double theta = k0 * nc * dz;
        const CVector A = embed(launch);
        const TSources port1 = {{4, -std::exp(cplx(0, theta)) * A / (dz * dz)}, {3, A / (dz * dz)}};
        const TSources port2 = {{55, -std::exp(cplx(0, theta)) * A / (dz * dz)}, {56, A / (dz * dz)}};
        const std::vector<int> cells = {2, 3, 4, 55, 56, 58};
        const auto run1 = SemiFields(one, two, J, dz, port1, cells), run2 = SemiFields(one, two, J, dz, port2, cells);
        // The engine's reading: amplitude on the monitor cell over the launched one times
        // the launch factor, both carried to the faces with the mode's index.
        const double phi = 2 * std::asin(0.5 * dz * k0g * nq);
        const cplx F = (std::exp(cplx(0, theta)) - std::exp(cplx(0, -phi))) / (2.0 * cplx(0, 1) * std::sin(phi));
        const auto entry = [&](auto amplitude, const CVector& out, double dIn, double dOut) {
            return amplitude(interior(out)) * std::exp(cplx(0, -k0 * nq * dOut)) /
                   (amplitude(launch) * F * std::exp(cplx(0, k0 * nq * dIn)));
        };
        const auto adjoint = [&](const CVector& f) {
            return cplx(left.transpose() * f) / cplx(left.transpose() * mode);
        };
        const auto weighted = [&](const CVector& f) {
            cplx num = 0, den = 0;
            for (int c = 0; c < f.size(); ++c) {
                const double e =
                    (c / 32 >= 12 && c / 32 < 16 && c % 32 >= 12 && c % 32 < 20) ? 3.476 * 3.476 : 1.444 * 1.444;
                num += e * mode[c] * f[c], den += e * mode[c] * mode[c];
            }
            return num / den;
        };
        s21 = entry(adjoint, run1[5], 4.5 * dz, 1.5 * dz), s12 = entry(adjoint, run2[0], 4.5 * dz, 2.5 * dz);
        w21 = entry(weighted, run1[5], 4.5 * dz, 1.5 * dz), w12 = entry(weighted, run2[0], 4.5 * dz, 2.5 * dz);
        // Each port's own launch as the pairing: sum of its source vector times the field.
        const auto pairing = [&](const std::vector<CVector>& run, int tf, int sf) {
            return cplx(A.transpose() * run[sf]) - std::exp(cplx(0, theta)) * cplx(A.transpose() * run[tf]);
        };
        const cplx r21 = pairing(run1, 3, 4), r12 = pairing(run2, 2, 1);
        reaction = std::abs(r21 - r12) / std::abs(r21);
        const auto back = SemiFields(Transposed(one), Transposed(two), J, dz, port2, cells);
        transposeCheck = std::abs(pairing(back, 2, 1) - r21) / std::abs(r21);
    }
    state.counters["S21_re"] = s21.real(), state.counters["S21_im"] = s21.imag();
    state.counters["S12_re"] = s12.real(), state.counters["S12_im"] = s12.imag();
    state.counters["S21_eps_re"] = w21.real(), state.counters["S21_eps_im"] = w21.imag();
    state.counters["S12_eps_re"] = w12.real(), state.counters["S12_eps_im"] = w12.imag();
    state.counters["reaction_asymmetry"] = reaction;
    state.counters["transpose_check"] = transposeCheck;
}
BENCHMARK(BM_SemiFacetModel)->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
