// Port windows, mode mapping and overlaps of the 3D engines: a mode's overlap with
// itself is 1 (tilted too, semi- and full-vector), a backward wave has none, the
// excitation and the window kernels sample a mode alike (a half table unfolds to the
// whole one), and overlaps converge with second order as the window is refined.
#include "Bpm3DTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace bpm3d_test;
using modes2d_test::kZ0;

// The interior of the guide's grid (PML cells dropped) as a mode table.
struct Table {
    int n1 = 0, n2 = 0;
    std::vector<double> steps1, steps2;
    std::vector<cplx> values;
};

Table interiorTable(const Guide& g, const std::vector<cplx>& field, int firstColumn = 0)
{
    Table t;
    t.n1 = g.n1() - 2 * g.pml - firstColumn;
    t.n2 = g.n2() - 2 * g.pml;
    t.steps1.assign(t.n1, g.h);
    t.steps2.assign(t.n2, g.h);
    for (int j = 0; j < t.n2; ++j)
        for (int i = 0; i < t.n1; ++i) t.values.push_back(field[(j + g.pml) * g.n1() + i + g.pml + firstColumn]);
    return t;
}

std::vector<cplx> tilted(const std::vector<cplx>& m, const std::vector<double>& steps, int nx, double k, double centre)
{
    std::vector<cplx> out(m.size());
    const int nw = static_cast<int>(steps.size());
    double y = 0.0;
    for (int j = 0; j < nw; ++j) {
        for (int c = 0; c < nx; ++c)
            out[c * nw + j] = m[c * nw + j] * std::polar(1.0, -k * (y + 0.5 * steps[j] - centre));
        y += steps[j];
    }
    return out;
}

cplx semiOverlap(int code, const Table& t, double centre, double angleDeg, cplx n, const std::vector<cplx>& field,
                 const std::vector<cplx>& mode, const std::vector<cplx>& index)
{
    double lambda = 1.55, width = 0.0;
    cplx a;
    CCOVERLAP2DASEMI(&code, &lambda, &t.n1, &t.n2, t.steps1.data(), t.steps2.data(), D(index), &centre, &angleDeg,
                     &width, D(field), D(mode), reinterpret_cast<double*>(&n), reinterpret_cast<double*>(&a));
    return a;
}

TEST(ModeOverlap2D, SemiVectorModeOnItselfIsOneAlsoTilted)
{
    Guide g;
    g.build();
    for (int code : {2, 4}) {
        const modes2d_test::Modes m = g.modes(false, code, 1);
        const Table t = interiorTable(g, m.first[0]);
        const Table index = interiorTable(g, g.index);
        const double centre = 0.5 * g.spanY;
        for (double angle : {0.0, 10.0}) {
            const cplx n = m.neff[0].real() * std::cos(angle * kPi / 180.0);
            const double k = 2.0 * kPi / g.lambda * n.real() * std::tan(angle * kPi / 180.0);
            const std::vector<cplx> field = tilted(t.values, t.steps1, t.n2, k, centre);
            const cplx a = semiOverlap(code, t, centre, angle, n, field, t.values, index.values);
            EXPECT_NEAR(std::abs(a - 1.0), 0.0, 1e-10) << code << " " << angle;
        }
    }
}

// The full-vector mode's other pair by the mode kernels' own relation (CF2ND, negated
// back), on a table of the mode grid.
std::pair<std::vector<cplx>, std::vector<cplx>> ModePartner(int code, double lambda, const Table& t,
                                                            const std::vector<cplx>& index, cplx neff,
                                                            const std::vector<cplx>& fx, const std::vector<cplx>& fy)
{
    int sym = -1;
    std::vector<cplx> eps(index.size()), gx(fx.size()), gy(fx.size());
    for (std::size_t c = 0; c < index.size(); ++c) eps[c] = index[c] * index[c];
    CF2ND(&code, &sym, &t.n1, &t.n1, &t.n2, &lambda, t.steps1.data(), t.steps2.data(), D(eps),
          reinterpret_cast<const double*>(&neff), D(fx), D(fy), D(gx), D(gy));
    for (cplx& v : gx) v = -v;
    for (cplx& v : gy) v = -v;
    return {gx, gy};
}

// The mode's own E and H (not a plane wave's: the guide's Ex jumps at the core's
// horizontal faces where Hy does not): a field equal to the mode gives 1 whichever pair
// the mode is handed as, twice the mode 2, the backward wave 0, and the other
// polarisation's mode next to nothing.
TEST(ModeOverlap2D, FullVectorModeOnItselfIsOneAndABackwardWaveIsZero)
{
    Guide g;
    g.build();
    const modes2d_test::Modes m = g.modes(true, 1, 2);  // (Ex, Ey), two modes
    const Table ex = interiorTable(g, m.first[0]), ey = interiorTable(g, m.second[0]);
    const Table index = interiorTable(g, g.index);
    const cplx n = m.neff[0];
    const auto [hx, hy] = ModePartner(1, g.lambda, ex, index.values, n, ex.values, ey.values);
    std::vector<cplx> minusHx, minusHy, twiceEx, twiceEy, twiceHx, twiceHy;
    double planeWaveRatio = 0.0;
    for (std::size_t c = 0; c < hx.size(); ++c) {
        minusHx.push_back(-hx[c]);
        minusHy.push_back(-hy[c]);
        twiceEx.push_back(2.0 * ex.values[c]);
        twiceEy.push_back(2.0 * ey.values[c]);
        twiceHx.push_back(2.0 * hx[c]);
        twiceHy.push_back(2.0 * hy[c]);
        planeWaveRatio = std::max(planeWaveRatio, std::abs(n * ex.values[c] / kZ0 - hy[c]) / std::abs(hy[c] + 1e-30));
    }
    ASSERT_GT(planeWaveRatio, 0.1) << "the guide must be far from a plane wave for the test to tell";
    double lambda = g.lambda, centre = 0.5 * ex.steps1.size() * g.h, angle = 0.0, width = 0.0;
    auto overlap = [&](int selector, const std::vector<cplx>& a, const std::vector<cplx>& b, const std::vector<cplx>& c,
                       const std::vector<cplx>& d, const std::vector<cplx>& ma, const std::vector<cplx>& mb,
                       cplx neff) {
        cplx r;
        CCOVERLAP2DA(&selector, &lambda, &ex.n1, &ex.n2, ex.steps1.data(), ex.steps2.data(), D(index.values), &centre,
                     &angle, &width, D(a), D(b), D(c), D(d), D(ma), D(mb), reinterpret_cast<const double*>(&neff),
                     reinterpret_cast<double*>(&r));
        return r;
    };
    const auto& Ey = ey.values;
    const auto& Ex = ex.values;
    EXPECT_NEAR(std::abs(overlap(1, Ey, Ex, hy, hx, Ey, Ex, n) - 1.0), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(overlap(2, hy, hx, Ey, Ex, hy, hx, n) - 1.0), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(overlap(1, twiceEy, twiceEx, twiceHy, twiceHx, Ey, Ex, n) - 2.0), 0.0, 1e-9);
    EXPECT_LT(std::abs(overlap(1, Ey, Ex, minusHy, minusHx, Ey, Ex, n)), 1e-10);
    EXPECT_LT(std::abs(overlap(2, minusHy, minusHx, Ey, Ex, hy, hx, n)), 1e-10);

    // The second mode of the guide (the other polarisation) in the field: orthogonal.
    const Table ex2 = interiorTable(g, m.first[1]), ey2 = interiorTable(g, m.second[1]);
    const auto [hx2, hy2] = ModePartner(1, g.lambda, ex2, index.values, m.neff[1], ex2.values, ey2.values);
    EXPECT_LT(std::abs(overlap(1, ey2.values, ex2.values, hy2, hx2, Ey, Ex, n)), 1e-3);
}

// A device slice of other cells: the excitation and the window kernels sample the mode
// at the same cell centres, so the chain excitation -> window -> overlap gives 1; a half
// table (mirror plane in the guide's middle) unfolds to the whole one.
TEST(ModeWindow2D, ExcitationAndWindowSampleTheModeAlike)
{
    Guide g;
    g.build();
    const modes2d_test::Modes m = g.modes(false, 2, 1);
    const Table whole = interiorTable(g, m.first[0]);
    const Table half = interiorTable(g, m.first[0], (g.n1() - 2 * g.pml) / 2);
    const int ny = 90, nx = 40;
    const std::vector<double> dy(ny, 0.13), dx(nx, 0.15);
    std::vector<cplx> slice(ny * nx), sliceFromHalf(ny * nx), index(ny * nx, 1.45);
    double lambda = g.lambda, distance = 4.9, angle = 0.0, offset = 0.0, unused = 0.0;
    cplx n = m.neff[0];
    int status = -1, selector = -1, ny_ = ny, nx_ = nx;
    CSMODE2DEXCITATION(&lambda, &selector, &angle, &distance, &whole.n1, &whole.n2, whole.steps1.data(),
                       whole.steps2.data(), &unused, &unused, D(whole.values), reinterpret_cast<double*>(&n), &offset,
                       &ny_, &nx_, dy.data(), dx.data(), &unused, &unused, D(slice), &status);
    ASSERT_EQ(status, 0);
    int evenHalf = 0;
    CSMODE2DEXCITATION(&lambda, &evenHalf, &angle, &distance, &half.n1, &half.n2, half.steps1.data(),
                       half.steps2.data(), &unused, &unused, D(half.values), reinterpret_cast<double*>(&n), &offset,
                       &ny_, &nx_, dy.data(), dx.data(), &unused, &unused, D(sliceFromHalf), &status);
    ASSERT_EQ(status, 0);
    double peak = 0.0, diff = 0.0;
    for (int c = 0; c < ny * nx; ++c) {
        peak = std::max(peak, std::abs(slice[c]));
        diff = std::max(diff, std::abs(slice[c] - sliceFromHalf[c]));
    }
    EXPECT_GT(peak, 0.5 * std::abs(whole.values[whole.n2 / 2 * whole.n1 + whole.n1 / 2]));
    EXPECT_LT(diff, 1e-12 * peak);

    // Window of the half table's extent (doubled) around the port, then the overlap.
    int nwin = 0, first = 0, state = -1;
    double windowWidth = 0.0, centre = 0.0, start = 0.0, span = 0.0;
    for (double h : half.steps1) span += h;
    FIELDYWINDOW(&distance, &evenHalf, &span, &ny_, dy.data(), &unused, &nwin, &windowWidth, &centre, &first, &state,
                 &start);
    EXPECT_EQ(state, 0);
    EXPECT_LE(start, distance - span);
    EXPECT_GE(start + windowWidth, distance + span);
    EXPECT_NEAR(start + centre, distance, 1e-12);
    std::vector<double> steps(nwin);
    std::vector<cplx> wField(nwin * nx), wIndex(nwin * nx), wMode(nwin * nx);
    FIELD2DWINDOWC(&first, &ny_, &nx_, dy.data(), dx.data(), D(slice), D(index), &nwin, &nx_, steps.data(), dx.data(),
                   D(wField), D(wIndex), &status);
    EXPECT_EQ(status, 0);
    CSMODE2DWINDOW(&evenHalf, &centre, &half.n1, &half.n2, half.steps1.data(), half.steps2.data(), &unused, &unused,
                   D(half.values), &offset, &nwin, &nx_, steps.data(), dx.data(), &windowWidth, &unused, D(wMode));
    int code = 2;
    cplx a;
    CCOVERLAP2DASEMI(&code, &lambda, &nwin, &nx_, steps.data(), dx.data(), D(wIndex), &centre, &angle, &windowWidth,
                     D(wField), D(wMode), reinterpret_cast<double*>(&n), reinterpret_cast<double*>(&a));
    EXPECT_NEAR(std::abs(a - 1.0), 0.0, 1e-12);
}

// A Gaussian beam off the mode's centre projected on a mode table whose cells are fine
// against the window's, with the window cells refined by halves: the overlap converges
// with second order (the sampling of the window), down to the table's own
// interpolation error.
TEST(ModeWindow2D, OverlapConvergesWithSecondOrderUnderResampling)
{
    Table t;
    t.n1 = 120;
    t.n2 = 100;
    t.steps1.assign(t.n1, 0.05);
    t.steps2.assign(t.n2, 0.05);
    for (int j = 0; j < t.n2; ++j)
        for (int i = 0; i < t.n1; ++i) {
            const double u = (i + 0.5) * 0.05 - 3.0, v = (j + 0.5) * 0.05 - 2.5;
            t.values.push_back(std::exp(-u * u / 1.5 - v * v / 0.5) * (1.0 + 0.3 * u));
        }
    double lambda = 1.55, offset = 0.0, angle = 0.0, unused = 0.0;
    cplx n = 1.6;
    auto overlapOn = [&](int cells) {
        const double widthY = 6.3, heightX = 5.3;
        int nw = cells, nx = cells;
        const std::vector<double> steps(nw, widthY / nw), dx(nx, heightX / nx);
        std::vector<cplx> mode(nw * nx), field(nw * nx), index(nw * nx, 1.45);
        double centre = 3.1;
        int selector = -1;
        CSMODE2DWINDOW(&selector, &centre, &t.n1, &t.n2, t.steps1.data(), t.steps2.data(), &unused, &unused,
                       D(t.values), &offset, &nw, &nx, steps.data(), dx.data(), &unused, &unused, D(mode));
        for (int k = 0; k < nx; ++k)
            for (int j = 0; j < nw; ++j) {
                const double y = (j + 0.5) * steps[0] - centre - 0.4, x = (k + 0.5) * dx[0] - 0.5 * heightX + 0.2;
                field[k * nw + j] = std::exp(-(y * y) / 1.2 - (x * x) / 0.6);
            }
        int code = 2;
        cplx a;
        CCOVERLAP2DASEMI(&code, &lambda, &nw, &nx, steps.data(), dx.data(), D(index), &centre, &angle, &unused,
                         D(field), D(mode), reinterpret_cast<double*>(&n), reinterpret_cast<double*>(&a));
        return a;
    };
    const cplx a1 = overlapOn(12), a2 = overlapOn(24), a3 = overlapOn(48);
    EXPECT_GT(std::abs(a3), 0.3);
    const double order = std::log2(std::abs(a1 - a2) / std::abs(a2 - a3));
    EXPECT_GT(order, 1.7);
    EXPECT_LT(std::abs(a2 - a3), 1e-2 * std::abs(a3));
}

TEST(ModeWindow2D, UnusableInputGivesZeroAndAStatus)
{
    const std::vector<double> dy(10, 0.1), dx(5, 0.1), steps(3, 0.2);
    const std::vector<cplx> table(9, 1.0);
    std::vector<cplx> out(50, 3.0);
    double lambda = 1.55, angle = 0.0, distance = 0.5, offset = 0.0, unused = 0.0;
    cplx n = 1.5;
    int n1 = 3, n2 = 3, ny = 10, nx = 5, status = 0, badSelector = 2;
    CSMODE2DEXCITATION(&lambda, &badSelector, &angle, &distance, &n1, &n2, steps.data(), steps.data(), &unused, &unused,
                       D(table), reinterpret_cast<double*>(&n), &offset, &ny, &nx, dy.data(), dx.data(), &unused,
                       &unused, D(out), &status);
    EXPECT_EQ(status, 1);
    for (const cplx& v : out) EXPECT_EQ(v, cplx(0.0));
    double badLambda = -1.0;
    int selector = -1;
    out.assign(50, 3.0);
    CSMODE2DEXCITATION(&badLambda, &selector, &angle, &distance, &n1, &n2, steps.data(), steps.data(), &unused, &unused,
                       D(table), reinterpret_cast<double*>(&n), &offset, &ny, &nx, dy.data(), dx.data(), &unused,
                       &unused, D(out), &status);
    EXPECT_EQ(status, 4);
    for (const cplx& v : out) EXPECT_EQ(v, cplx(0.0));
    // A port beyond the grid's edge: the window is clipped and says so.
    int nwin = 0, first = -1, state = -1;
    double width = 0.0, centre = 0.0, start = 0.0, span = 0.6, edge = 0.9;
    FIELDYWINDOW(&edge, &selector, &span, &ny, dy.data(), &unused, &nwin, &width, &centre, &first, &state, &start);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(first + nwin, ny);
    EXPECT_GE(nwin, 1);
}

}  // namespace
