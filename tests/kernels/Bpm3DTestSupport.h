// Test support for the 3D propagation, window and overlap kernels: a rectangular guide
// on a PML-padded slice, its modes from the 2D mode kernels, and calls of the step
// kernels with the engines' argument lists.
#pragma once

#include "Modes2DTestSupport.h"
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <complex>
#include <vector>

namespace bpm3d_test {

using modes2d_test::cplx;
using modes2d_test::kPi;
inline double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }
inline const double* D(const std::vector<cplx>& v) { return reinterpret_cast<const double*>(v.data()); }

// A rectangular core (width along y, height along x) centred in a cladding window,
// uniform cells, PML cells on every side. First axis y (columns), second axis x (rows).
struct Guide {
    double width = 2.0, height = 1.0, ncore = 1.90, nclad = 1.45, lambda = 1.55;
    double spanY = 6.0, spanX = 5.0, h = 0.2;
    int pml = 6;
    modes2d_test::PmlSection slab;
    std::vector<cplx> index;  // refractive index per cell (the step kernels take n)

    void build()
    {
        const int ny = static_cast<int>(std::lround(spanY / h)), nx = static_cast<int>(std::lround(spanX / h));
        const std::vector<double> dcol(ny, spanY / ny), drow(nx, spanX / nx);
        const modes2d_test::Section core = modes2d_test::makeSection(dcol, drow, [&](double x, double y) {
            const bool inside = std::fabs(y - 0.5 * spanY) < 0.5 * width && std::fabs(x - 0.5 * spanX) < 0.5 * height;
            const double n = inside ? ncore : nclad;
            return cplx(n * n);
        });
        slab = modes2d_test::addPml(core, pml, pml, pml, pml);
        index.clear();
        for (cplx e : slab.grid.eps) index.push_back(std::sqrt(e));
    }
    int n1() const { return slab.grid.ncol(); }
    int n2() const { return slab.grid.nrow(); }
    int cells() const { return slab.grid.cells(); }
    const double* d1() const { return slab.grid.dcol.data(); }
    const double* d2() const { return slab.grid.drow.data(); }
    const double* p1() const { return D(slab.scol); }
    const double* p2() const { return D(slab.srow); }
    bool interior(int c) const
    {
        const int i1 = c % n1(), i2 = c / n1();
        return i1 >= pml && i1 < n1() - pml && i2 >= pml && i2 < n2() - pml;
    }
    // Semi-vector (code 2 Ex, 4 Hx) or full-vector (code 1: (Ex, Ey), 2: (Hx, Hy)) modes.
    modes2d_test::Modes modes(bool full, int code, int count) const
    {
        return modes2d_test::solveExtended(full, code, -1, slab, count, lambda, cplx(ncore));
    }
};

// A guide 4 um wide in a 9 um window, built: two lateral modes.
inline Guide WideGuide()
{
    Guide g;
    g.width = 4.0;
    g.spanY = 9.0;
    g.build();
    return g;
}

// sum area conj(a) b over the cells outside the PML.
inline cplx innerProduct(const Guide& g, const std::vector<cplx>& a, const std::vector<cplx>& b)
{
    cplx s = 0.0;
    for (int c = 0; c < g.cells(); ++c)
        if (g.interior(c)) s += std::conj(a[c]) * b[c];
    return s * g.h * g.h;
}

enum class Scheme { Iterative, Adi };

struct StepSettings {
    int pade = 1;
    double alpha = 0.5, nref = 1.46, dz = 5.0, tolerance = 1e-8;
    int maxIterations = 200;
};

inline void semiStep(const Guide& g, Scheme scheme, int code, const StepSettings& s, std::vector<cplx>& field,
                     const std::vector<cplx>& index)
{
    int n1 = g.n1(), n2 = g.n2();
    std::vector<int> work(5 * static_cast<std::size_t>(n1) * n2);
    if (scheme == Scheme::Iterative)
        WSVBPM3D(&code, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
                 &s.tolerance, &s.maxIterations, D(field), D(index), work.data());
    else
        ADIWSVB3D(&code, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
                  D(field), D(index));
}

inline void fullStep(const Guide& g, Scheme scheme, int pair, const StepSettings& s, std::vector<cplx>& fy,
                     std::vector<cplx>& fx, const std::vector<cplx>& index)
{
    int n1 = g.n1(), n2 = g.n2();
    std::vector<int> work(32 * static_cast<std::size_t>(n1) * n2);
    if (scheme == Scheme::Iterative)
        WFVBPM3D(&pair, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
                 &s.tolerance, &s.maxIterations, D(fy), D(fx), D(index), work.data());
    else
        ADIWFVB3D(&pair, &s.pade, &n1, &n1, &n2, &s.alpha, &s.nref, &g.lambda, g.d1(), g.p1(), g.d2(), g.p2(), &s.dz,
                  D(fy), D(fx), D(index));
}

}  // namespace bpm3d_test
