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
    for (json* mesh : {&s["horizontalMesh"], &s["verticalMesh"], &s["thirdMesh"], &wg["solverSettings"]["horizontalMesh"],
                       &wg["solverSettings"]["verticalMesh"]}) {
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
            m(i, j) = clad * (i == j ? 1.0 : 0.0) +
                      (core - clad) * Projection(a, cosine, i + first, j + first, a.from, a.to);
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
                    epsSS(ss(p, q), ss(p2, q2)) =
                        (p == p2 && q == q2 ? epsClad : 0.0) + (epsCore - epsClad) * sx(p - 1, p2 - 1) * sy(q - 1, q2 - 1);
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

}  // namespace

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
