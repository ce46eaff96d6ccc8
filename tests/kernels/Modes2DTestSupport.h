// Test support for the 2D cross-section mode kernels: cross-sections built from
// rectangles, calls of the kernels with their caller's layouts, and the exact
// dispersion equation of a three-layer slab as reference.
#pragma once

#include "kernels/zoriv/zoriv.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace modes2d_test {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kZ0 = 120.0 * kPi;

enum class SlabPol { TE, TM };

// Fundamental mode of the slab n1 | core nc, thickness d | n3, from
// k d = atan(w1 g1 / k) + atan(w3 g3 / k) with w = 1 (TE) or nc^2/n^2 (TM).
inline double exactSlabIndex(SlabPol pol, double n1, double nc, double n3, double d, double lambda)
{
    const double k0 = 2.0 * kPi / lambda;
    auto f = [&](double neff) {
        const double kappa = k0 * std::sqrt(nc * nc - neff * neff);
        const double g1 = k0 * std::sqrt(neff * neff - n1 * n1);
        const double g3 = k0 * std::sqrt(neff * neff - n3 * n3);
        const double w1 = pol == SlabPol::TE ? 1.0 : nc * nc / (n1 * n1);
        const double w3 = pol == SlabPol::TE ? 1.0 : nc * nc / (n3 * n3);
        return kappa * d - std::atan(w1 * g1 / kappa) - std::atan(w3 * g3 / kappa);
    };
    double lo = std::max(n1, n3) + 1e-12, hi = nc - 1e-12;  // f(lo) > 0 > f(hi) for a guided mode
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// A grid of cells; cell (row j, column i) at j*ncol + i. x along rows, y along columns.
struct Section {
    std::vector<double> dcol, drow;  // widths along y, heights along x
    std::vector<cplx> eps;
    int ncol() const { return static_cast<int>(dcol.size()); }
    int nrow() const { return static_cast<int>(drow.size()); }
    int cells() const { return ncol() * nrow(); }
    double yCentre(int i) const
    {
        double y = 0.0;
        for (int k = 0; k < i; ++k) y += dcol[k];
        return y + 0.5 * dcol[i];
    }
    double xCentre(int j) const
    {
        double x = 0.0;
        for (int k = 0; k < j; ++k) x += drow[k];
        return x + 0.5 * drow[j];
    }
    std::vector<double> realEps() const
    {
        std::vector<double> r;
        for (cplx e : eps) r.push_back(e.real());
        return r;
    }
    const double* epsData() const { return reinterpret_cast<const double*>(eps.data()); }
};

// Widths of the cells that split the segments [edges[k], edges[k+1]] into pieces of
// at most 'step'; 'ratio' != 1 grades the cells of every segment geometrically.
inline std::vector<double> meshSegments(const std::vector<double>& edges, double step, double ratio = 1.0)
{
    std::vector<double> widths;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double len = edges[k + 1] - edges[k];
        const int n = std::max(1, static_cast<int>(std::ceil(len / step - 1e-9)));
        double sum = 0.0;
        std::vector<double> w(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            w[c] = std::pow(ratio, c % 2 == 0 ? 0 : 1);
            sum += w[c];
        }
        for (double v : w) widths.push_back(v * len / sum);
    }
    return widths;
}

// Section with permittivity given as a function of the cell centre (x, y).
inline Section makeSection(const std::vector<double>& dcol, const std::vector<double>& drow,
                           const std::function<cplx(double x, double y)>& epsAt)
{
    Section s;
    s.dcol = dcol;
    s.drow = drow;
    s.eps.resize(static_cast<std::size_t>(s.cells()));
    for (int j = 0; j < s.nrow(); ++j)
        for (int i = 0; i < s.ncol(); ++i)
            s.eps[static_cast<std::size_t>(j * s.ncol() + i)] = epsAt(s.xCentre(j), s.yCentre(i));
    return s;
}

struct Modes {
    std::vector<cplx> neff;
    // Per mode: the kernel's field on the grid, one (semi) or two (full) components.
    std::vector<std::vector<cplx>> first, second;
};

enum class Kind { RealSemi, ComplexSemi, RealFull, ComplexFull };

inline bool isFull(Kind k) { return k == Kind::RealFull || k == Kind::ComplexFull; }
inline bool isComplexKind(Kind k) { return k == Kind::ComplexSemi || k == Kind::ComplexFull; }

// Unpacks the caller's field array (point-major, M modes, 1 or 2 components).
inline Modes unpack(Kind kind, int cells, int m, const std::vector<double>& field, const std::vector<double>& neff)
{
    const int comps = isFull(kind) ? 2 : 1;
    const int d = isComplexKind(kind) ? 2 : 1;
    Modes r;
    for (int k = 0; k < m; ++k) {
        r.neff.push_back(d == 2 ? cplx(neff[2 * k], neff[2 * k + 1]) : cplx(neff[k]));
        std::vector<cplx> a(cells), b(cells);
        for (int c = 0; c < cells; ++c) {
            for (int comp = 0; comp < comps; ++comp) {
                const std::size_t slot = (static_cast<std::size_t>(c) * comps * m + comp * m + k) * d;
                const cplx v = d == 2 ? cplx(field[slot], field[slot + 1]) : cplx(field[slot]);
                (comp == 0 ? a : b)[c] = v;
            }
        }
        r.first.push_back(a);
        r.second.push_back(b);
    }
    return r;
}

// Calls the straight eigenmode kernel of the kind (first family) with start index n0.
inline Modes solveStraight(Kind kind, int polCode, int symCode, const Section& s, int m, double lambda, cplx n0,
                           bool secondFamily = false)
{
    const int comps = isFull(kind) ? 2 : 1;
    const int d = isComplexKind(kind) ? 2 : 1;
    int ncol = s.ncol(), nrow = s.nrow(), option = 0;
    double v = 0.0;
    std::vector<double> field(static_cast<std::size_t>(s.cells()) * comps * m * d, 0.0);
    std::vector<double> neff(static_cast<std::size_t>(m) * d, 0.0);
    for (int k = 0; k < m; ++k) {
        neff[k * d] = n0.real();
        if (d == 2) neff[k * d + 1] = n0.imag();
    }
    const std::vector<double> re = s.realEps();
    const double* eps = d == 2 ? s.epsData() : re.data();
    auto call = [&](auto f) {
        f(&polCode, &symCode, &ncol, &ncol, &nrow, &m, &m, &option, &lambda, s.dcol.data(), s.drow.data(), &v, &v, &v,
          &v, eps, field.data(), neff.data());
    };
    switch (kind) {
    case Kind::RealSemi: secondFamily ? call(RSMODE21) : call(RSMODE11); break;
    case Kind::ComplexSemi: secondFamily ? call(CSMODE21) : call(CSMODE11); break;
    case Kind::RealFull: secondFamily ? call(RFMODE21) : call(RFMODE11); break;
    case Kind::ComplexFull: secondFamily ? call(CFMODE21) : call(CFMODE11); break;
    }
    return unpack(kind, s.cells(), m, field, neff);
}

// Extends a section by PML cells that repeat the edge cells; returns the stretch
// profiles of PMLBC1D2.
struct PmlSection {
    Section grid;
    std::vector<cplx> scol, srow;
};

inline PmlSection addPml(const Section& core, int before, int after, int below, int above)
{
    PmlSection p;
    const int nc = core.ncol(), nr = core.nrow();
    const int NC = before + nc + after, NR = below + nr + above;
    for (int i = 0; i < NC; ++i) p.grid.dcol.push_back(core.dcol[std::clamp(i - before, 0, nc - 1)]);
    for (int j = 0; j < NR; ++j) p.grid.drow.push_back(core.drow[std::clamp(j - below, 0, nr - 1)]);
    p.grid.eps.resize(static_cast<std::size_t>(NC) * NR);
    for (int j = 0; j < NR; ++j)
        for (int i = 0; i < NC; ++i)
            p.grid.eps[static_cast<std::size_t>(j) * NC + i] =
                core.eps[static_cast<std::size_t>(std::clamp(j - below, 0, nr - 1)) * nc +
                         std::clamp(i - before, 0, nc - 1)];
    p.scol.resize(NC);
    p.srow.resize(NR);
    PMLBC1D2(&NC, &before, &after, p.grid.dcol.data(), reinterpret_cast<double*>(p.scol.data()));
    PMLBC1D2(&NR, &below, &above, p.grid.drow.data(), reinterpret_cast<double*>(p.srow.data()));
    return p;
}

// A guide bent at `radius`, uniform in x on nx rows of the given height between the
// window's walls, in the exact conformal frame u = R ln(r/R): core where the bent
// guide lies, R (e^{u/R} - 1) within width / 2 of its axis (edges on cell faces),
// `left` and `right` of cladding beyond its axis and `pml` cells of PML on either
// side. `centres` receives the frame coordinate u of every column.
inline PmlSection bentGuideUniformInX(double ncore, double nclad, double width, double height, int nx, double radius,
                                      double step, double left, double right, int pml, std::vector<double>& centres)
{
    const double low = radius * std::log1p(-0.5 * width / radius), high = radius * std::log1p(0.5 * width / radius);
    Section core;
    core.dcol = meshSegments({-left, low, high, right}, step);
    core.drow.assign(nx, height / nx);
    core.eps.resize(static_cast<std::size_t>(core.cells()));
    for (int i = 0; i < core.ncol(); ++i) {
        const double u = core.yCentre(i) - left;
        for (int j = 0; j < nx; ++j)
            core.eps[static_cast<std::size_t>(j) * core.ncol() + i] =
                u > low && u < high ? ncore * ncore : nclad * nclad;
    }
    PmlSection p = addPml(core, pml, pml, 0, 0);
    centres.clear();
    for (int i = 0; i < p.grid.ncol(); ++i) centres.push_back(p.grid.yCentre(i) - pml * core.dcol[0] - left);
    return p;
}

}  // namespace modes2d_test

namespace modes2d_test {

// Calls the complex PML (bendRadius == 0) or bent eigenmode kernel on an extended grid.
// columnCentres: lateral centre of every extended column, from the bend's reference line.
inline Modes solveExtended(bool full, int polCode, int symCode, const PmlSection& p, int m, double lambda, cplx n0,
                           double bendRadius = 0.0, const std::vector<double>& columnCentres = {})
{
    const Kind kind = full ? Kind::ComplexFull : Kind::ComplexSemi;
    const Section& s = p.grid;
    int ncol = s.ncol(), nrow = s.nrow(), option = 0;
    double v = 0.0;
    std::vector<double> field(static_cast<std::size_t>(s.cells()) * (full ? 2 : 1) * m * 2, 0.0);
    std::vector<double> neff(static_cast<std::size_t>(m) * 2, 0.0);
    for (int k = 0; k < m; ++k) {
        neff[2 * k] = n0.real();
        neff[2 * k + 1] = n0.imag();
    }
    const double* sc = reinterpret_cast<const double*>(p.scol.data());
    const double* sr = reinterpret_cast<const double*>(p.srow.data());
    if (bendRadius == 0.0) {
        (full ? CFMODE12 : CSMODE12)(&polCode, &symCode, &ncol, &ncol, &nrow, &m, &m, &option, &lambda, s.dcol.data(),
                                     s.drow.data(), &v, &v, &v, &v, s.epsData(), field.data(), neff.data(), sc, sr);
    } else {
        (full ? CFMODE13 : CSMODE13)(&polCode, &ncol, &ncol, &nrow, &m, &m, &option, &lambda, s.dcol.data(),
                                     s.drow.data(), &v, &v, &v, &v, s.epsData(), field.data(), neff.data(), sc, sr,
                                     &bendRadius, columnCentres.data());
    }
    return unpack(kind, s.cells(), m, field, neff);
}

}  // namespace modes2d_test

namespace modes2d_test {

// Widths on a segment of length 'len': 'low'/'high' the width at that end (0: that end
// is no edge), growing geometrically towards the middle, capped at 'coarsest'.
inline std::vector<double> graded(double len, double low, double high, double ratio, double coarsest)
{
    std::vector<double> fromLow, fromHigh;
    double used = 0.0, wl = low, wh = high;
    for (bool grown = true; grown;) {
        grown = false;
        if (low > 0.0 && used + std::min(wl, coarsest) <= len + 1e-12) {
            fromLow.push_back(std::min(wl, coarsest));
            used += fromLow.back();
            wl *= ratio;
            grown = true;
        }
        if (high > 0.0 && used + std::min(wh, coarsest) <= len + 1e-12) {
            fromHigh.push_back(std::min(wh, coarsest));
            used += fromHigh.back();
            wh *= ratio;
            grown = true;
        }
    }
    std::vector<double> w(fromLow);
    if (len - used > 1e-12) w.push_back(len - used);  // the remainder in the middle
    w.insert(w.end(), fromHigh.rbegin(), fromHigh.rend());
    return w;
}

inline std::vector<double> halvedTimes(const std::vector<double>& w, int split)
{
    std::vector<double> out;
    for (double v : w)
        for (int k = 0; k < split; ++k) out.push_back(v / split);
    return out;
}

// Graded grid of the silicon strip: cells of 'edge' width on every edge of the core,
// growing by 'ratio' away from it up to 'coarsest'.
struct StripGrading {
    double edge = 0.02, ratio = 1.25, coarsest = 0.1;
};

// Silicon strip 0.5 x 0.22 um (3.48 in 1.444), half window y > 0 with the mirror plane
// before column 0, 1.25 um of cladding beside and 1 um below and above the core, on a
// graded grid (by default 0.02 um cells on every core edge, growing by 1.25 up to
// 0.1 um) with every cell split in 'split'.
inline Section siliconStripHalf(int split, const StripGrading& grid = {})
{
    const double edge = grid.edge, ratio = grid.ratio, coarsest = grid.coarsest;
    std::vector<double> cols = graded(0.25, 0.0, edge, ratio, coarsest);
    for (double w : graded(1.25, edge, 0.0, ratio, coarsest)) cols.push_back(w);
    std::vector<double> rows = graded(1.0, 0.0, edge, ratio, coarsest);
    for (double w : graded(0.22, edge, edge, ratio, coarsest)) rows.push_back(w);
    for (double w : graded(1.0, edge, 0.0, ratio, coarsest)) rows.push_back(w);
    return makeSection(halvedTimes(cols, split), halvedTimes(rows, split), [](double x, double y) {
        const bool core = y < 0.25 && x > 1.0 && x < 1.22;
        return cplx(core ? 3.48 * 3.48 : 1.444 * 1.444);
    });
}

}  // namespace modes2d_test
