// Analytical bends of TCSBendEngine: the fundamental mode through a chain of
// 2 x 2 transfer matrices (straight sections, mode junctions, and the bend
// sections with the bend-mode index integrated along the path), and the
// straight guide from its slab modes.
//
// Transfer matrices are those of S2T_CMATRIX2B / T2S_CMATRIX2B: T carries the
// state (backward, forward) amplitude from the left end of a section to its
// right end, a chain is the product with its first section rightmost, and a
// section of transmission e is diag(1/e, e).

#include "engines/bend/CSBendEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/BendUtils.h"
#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kStraightRadius = 1e9;
constexpr int kAnalyticPml = 8;

using TMatrix2 = std::array<TBendComplex, 4>;

double* Doubles(TBendLine& line) { return reinterpret_cast<double*>(line.data()); }
const double* Doubles(const TBendLine& line) { return reinterpret_cast<const double*>(line.data()); }
double* Doubles(TMatrix2& m) { return reinterpret_cast<double*>(m.data()); }
const double* Doubles(const TMatrix2& m) { return reinterpret_cast<const double*>(m.data()); }

TMatrix2 Identity() { return {1.0, 0.0, 0.0, 1.0}; }

// A section whose fundamental mode gathers the phase sum `real` and the loss
// sum `loss` (index times length, micrometres).
TMatrix2 Section(double lambda, double real, double loss)
{
    const TBendComplex e = std::exp(-(kTwoPi / lambda) * TBendComplex(loss, real));
    return {1.0 / e, 0.0, 0.0, e};
}

// C := B C.
void Then(TMatrix2& C, const TMatrix2& B) { CMatrixMultiply(2, C.data(), B.data()); }

// One side of a junction: the guide on the line and the frame it is seen in.
struct TJunctionSide {
    double Width = 0, Centre = 0, Curvature = 0, Shift = 0;
    bool Bent = false;
};

// The solved fundamental mode of one side: index, principal and second field.
struct TSideMode {
    TBendComplex Neff;
    TBendLine Field, Second;
};

}  // namespace

// Stores a mode's field and second field into column `column` (0 or 1) of the
// two n x 2 junction tables (transverse E in the first, H in the second: for
// TM the principal field Hx goes to the second table) and its index into the pair.
static void StoreModeColumn(int id, int column, const TBendComplex& neff, const TBendLine& field,
                            const TBendLine& second, TBendComplex* pair, TBendLine& table1, TBendLine& table2)
{
    pair[column] = neff;
    const TBendLine& e = id == 4 ? second : field;
    const TBendLine& h = id == 4 ? field : second;
    for (std::size_t j = 0; j < field.size(); ++j) {
        table1[2 * j + column] = e[j];
        table2[2 * j + column] = h[j];
    }
}

namespace {

TSideMode SolveSide(const TSBendGuide& guide, const TSBendLine& line, const TBendLine& pml, const TJunctionSide& side,
                    TBendComplex start)
{
    TSideMode mode;
    TBendLine eps;
    TCSBendEngine::ConformalIndexProfile(line, side.Width, side.Centre, guide.CoreIndex, guide.CladdingIndex,
                                         side.Bent ? side.Curvature : 0.0, side.Shift, eps);
    const std::size_t cells = static_cast<std::size_t>(line.N);
    mode.Field.assign(cells, 0.0);
    mode.Second.assign(cells, 0.0);
    const int count = 1, option = 1, iterations = 10;
    const double tolIndex = 1e-10, tolField = 1e-8, hint = 0.001;
    if (side.Bent)
        CMODE1D12(&guide.Id, &line.N, &count, &option, &guide.Lambda, line.Widths.data(), &tolIndex, &tolField,
                  &iterations, reinterpret_cast<const double*>(&start), &hint, Doubles(eps), Doubles(mode.Field),
                  reinterpret_cast<double*>(&mode.Neff), Doubles(pml));
    else
        CMODE1D(&guide.Id, &line.N, &count, &option, &guide.Lambda, line.Widths.data(), &tolIndex, &tolField,
                &iterations, reinterpret_cast<const double*>(&start), &hint, Doubles(eps), Doubles(mode.Field),
                reinterpret_cast<double*>(&mode.Neff));
    C1D2ND(&guide.Id, &line.N, &guide.Lambda, line.Widths.data(), Doubles(eps),
           reinterpret_cast<const double*>(&mode.Neff), Doubles(mode.Field), Doubles(mode.Second));
    return mode;
}

// The junction's transfer matrix from two solved modes.
TMatrix2 JunctionOfModes(const TSBendGuide& guide, const TSBendLine& line, const TSideMode& a, const TSideMode& b)
{
    const std::size_t cells = static_cast<std::size_t>(line.N);
    TBendLine table1(2 * cells), table2(2 * cells);
    TBendComplex pair[2];
    StoreModeColumn(guide.Id, 0, a.Neff, a.Field, a.Second, pair, table1, table2);
    StoreModeColumn(guide.Id, 1, b.Neff, b.Field, b.Second, pair, table1, table2);
    const double zero = 0.0;
    const int one = 1;
    int status = 0;
    TMatrix2 s{}, t{};
    CJUNCTION(&guide.Lambda, &line.N, line.Widths.data(), &zero, &zero, &one, &one,
              reinterpret_cast<const double*>(pair), Doubles(table1), Doubles(table2), Doubles(s), &status);
    S2T_CMATRIX2B(Doubles(s), Doubles(t));
    return t;
}

// The same junction passed the other way (its two ports exchanged).
TMatrix2 Mirrored(const TMatrix2& t)
{
    TMatrix2 s{}, sm{}, tm{};
    T2S_CMATRIX2B(Doubles(t), Doubles(s));
    sm = {s[3], s[2], s[1], s[0]};
    S2T_CMATRIX2B(Doubles(sm), Doubles(tm));
    return tm;
}

// The mode of a side mirrored across the window centre (the line is symmetric).
TSideMode MirrorMode(const TSideMode& m)
{
    TSideMode out = m;
    std::reverse(out.Field.begin(), out.Field.end());
    std::reverse(out.Second.begin(), out.Second.end());
    return out;
}

// Fundamental-mode entries of the device S-matrix from the chain's T.
void StoreChain(const TSBendGuide& guide, const TMatrix2& C, TBendComplex* s)
{
    TMatrix2 S{};
    T2S_CMATRIX2B(Doubles(C), Doubles(S));
    const int n1 = guide.N1, size = guide.N1 + guide.N2;
    if (n1 < 1 || guide.N2 < 1) return;
    // Kernel S = (S11, S12, S21, S22), S21 carrying port 1 to port 2; the
    // device matrix's row is the launched mode.
    s[0] = S[0];
    s[n1] = S[2];
    s[static_cast<std::size_t>(n1) * size] = S[1];
    s[static_cast<std::size_t>(n1) * size + n1] = S[3];
}

// Sum of the bend-mode index times the step length over one stretch of path.
struct TIndexSum {
    double Real = 0, Loss = 0;
};

}  // namespace

void TCSBendEngine::AnalyticalSBend(const TSBendGuide& guide, const TSBendSPath& path, const TSBendLine& line,
                                    TBendComplex* s)
{
    TSBendLine grid = line;
    grid.PmlLow = grid.PmlHigh = kAnalyticPml;
    TBendLine pml(static_cast<std::size_t>(grid.N));
    PMLBC1D2(&grid.N, &grid.PmlLow, &grid.PmlHigh, grid.Widths.data(), Doubles(pml));
    const double dz = line.Dz, L = path.L;
    const auto radius = [&](double p) { return SBendCurvatureRadius(path.PathType, path.H, L, path.Shape, p); };
    const auto straightIndex = [&](double w) {
        return BendIndexReal(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, kStraightRadius);
    };
    const bool shifted = std::fabs(guide.Delta) > 0.0001;
    const bool tapered = std::fabs(guide.W1 - guide.W2) >= 0.0001;

    // Bend stretch [from, to) in steps of about dz.
    const auto sectionOf = [&](double from, double to) {
        const int n = std::max(1, static_cast<int>(std::lround((to - from) / dz)));
        const double h = (to - from) / n;
        TIndexSum sum;
        for (int k = 0; k < n; ++k) {
            const double p = from + (k + 0.5) * h;
            const double w = guide.W1 + p * (guide.W2 - guide.W1) / L;
            const double R = radius(p);
            const double ds = SBendArcLength(path.PathType, path.H, L, path.Shape, 0.0, h, p);
            sum.Real += BendIndexReal(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, R) * ds;
            sum.Loss += BendIndexImag(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, R) * ds;
        }
        return Section(guide.Lambda, sum.Real, sum.Loss);
    };
    // The bend just inside its start: shifted towards the centre of curvature.
    const auto bendSide = [&](double p, double width, double sign) {
        TJunctionSide side;
        side.Bent = true;
        side.Width = width;
        side.Centre = -sign * guide.Delta / 2;
        side.Curvature = sign / radius(p);
        return side;
    };
    const auto straightSide = [&](double width) {
        TJunctionSide side;
        side.Width = width;
        return side;
    };
    const TBendComplex start(guide.CoreIndex, 0.0);

    TMatrix2 C = Identity();
    if (std::fabs(guide.L1) > 0.0001) C = Section(guide.Lambda, straightIndex(guide.W1) * guide.L1, 0.0);
    const bool endJunctions = path.PathType != 2 || shifted;
    const bool middleJunction = path.PathType > 2 || shifted;
    const double inside = 0.01 * dz;

    TMatrix2 T0 = Identity();
    if (endJunctions) {
        const TSideMode a = SolveSide(guide, grid, pml, straightSide(guide.W1), start);
        const TSideMode b = SolveSide(guide, grid, pml, bendSide(inside, guide.W1, 1.0), a.Neff);
        T0 = JunctionOfModes(guide, grid, a, b);
    }
    const TMatrix2 A = sectionOf(0.0, L / 2);
    TMatrix2 Tm = Identity();
    if (middleJunction) {
        const TSideMode a = SolveSide(guide, grid, pml, bendSide(L / 2 - inside, (guide.W1 + guide.W2) / 2, 1.0),
                                      TBendComplex(straightIndex((guide.W1 + guide.W2) / 2), 0.0));
        Tm = JunctionOfModes(guide, grid, a, MirrorMode(a));
    }
    const TMatrix2 B = tapered ? sectionOf(L / 2, L) : A;
    TMatrix2 Te = Identity();
    if (endJunctions) {
        if (tapered) {
            const TSideMode b = SolveSide(guide, grid, pml, straightSide(guide.W2), start);
            const TSideMode a = SolveSide(guide, grid, pml, bendSide(inside, guide.W2, 1.0), b.Neff);
            Te = JunctionOfModes(guide, grid, a, b);
        } else {
            Te = Mirrored(T0);
        }
    }
    Then(C, T0);
    Then(C, A);
    Then(C, Tm);
    Then(C, B);
    Then(C, Te);
    if (std::fabs(guide.L2) > 0.0001) Then(C, Section(guide.Lambda, straightIndex(guide.W2) * guide.L2, 0.0));
    StoreChain(guide, C, s);
}

void TCSBendEngine::AnalyticalEllipse(const TSBendGuide& guide, const TSBendEllipse& ellipse, const TSBendLine& line,
                                      TBendComplex* s)
{
    TSBendLine grid = line;
    grid.PmlLow = grid.PmlHigh = kAnalyticPml;
    TBendLine pml(static_cast<std::size_t>(grid.N));
    PMLBC1D2(&grid.N, &grid.PmlLow, &grid.PmlHigh, grid.Widths.data(), Doubles(pml));
    const auto straightIndex = [&](double w) {
        return BendIndexReal(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, kStraightRadius);
    };
    // The semi-axes are those of the guide centre (the shift is already taken off).
    const double a = ellipse.A, b = ellipse.B;
    const auto bendSide = [&](double theta, double width) {
        TJunctionSide side;
        side.Bent = true;
        side.Width = width;
        side.Centre = -guide.Delta;
        side.Shift = -guide.Delta;
        side.Curvature = 1.0 / EllipseCurvatureRadius(theta, a, b);
        return side;
    };
    const auto straightSide = [&](double width) {
        TJunctionSide side;
        side.Width = width;
        return side;
    };
    const TBendComplex start(guide.CoreIndex, 0.0);

    TMatrix2 C = Identity();
    if (std::fabs(guide.L1) > 0.0001) C = Section(guide.Lambda, straightIndex(guide.W1) * guide.L1, 0.0);
    const TSideMode in = SolveSide(guide, grid, pml, straightSide(guide.W1), start);
    const TMatrix2 T0 =
        JunctionOfModes(guide, grid, in, SolveSide(guide, grid, pml, bendSide(-90.0, guide.W1), in.Neff));

    TIndexSum sum;
    const int steps = std::max(1, ellipse.ArcSteps);
    const double dtheta = ellipse.Angle / steps;
    for (int k = 0; k < steps; ++k) {
        const double turned = (k + 0.5) * dtheta;
        const double w = guide.W1 + turned * (guide.W2 - guide.W1) / ellipse.Angle;
        const double theta = turned - 90.0;
        const double R = EllipseCurvatureRadius(theta, a, b);
        const double ds = EllipseArcLength(theta, a, b, dtheta);
        sum.Real += BendIndexReal(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, R) * ds;
        sum.Loss += BendIndexImag(guide.Id, guide.Lambda, guide.CoreIndex, guide.CladdingIndex, w, R) * ds;
    }
    const TMatrix2 V = Section(guide.Lambda, sum.Real, sum.Loss);

    const TSideMode out = SolveSide(guide, grid, pml, straightSide(guide.W2), start);
    const TMatrix2 Te =
        JunctionOfModes(guide, grid, SolveSide(guide, grid, pml, bendSide(ellipse.Angle - 90.0, guide.W2), out.Neff),
                        out);
    Then(C, T0);
    Then(C, V);
    Then(C, Te);
    if (std::fabs(guide.L2) > 0.0001) Then(C, Section(guide.Lambda, straightIndex(guide.W2) * guide.L2, 0.0));
    StoreChain(guide, C, s);
}

void TCSBendEngine::StraightWaveguide(int id, int n1, double lambda, int n2, double width, double coreIndex,
                                      double claddingIndex, double length, TBendComplex* s)
{
    const int size = n1 + n2;
    std::fill(s, s + static_cast<std::size_t>(size) * size, 0.0);
    const int wanted = std::max(n1, n2);
    if (wanted < 1) return;
    std::vector<double> neff(static_cast<std::size_t>(wanted), 0.0);
    int found = 0, status = 0;
    const double tol1 = 1e-10, tol2 = 1e-8, tol3 = 1e-4;
    RAMODE1D30(&id, &coreIndex, &claddingIndex, &claddingIndex, &width, &lambda, &wanted, &found, neff.data(), &tol1,
               &tol2, &tol3, &status);
    if (status != 0) return;
    const double k0 = kTwoPi / lambda;
    const int common = std::min({found, n1, n2});
    for (int j = 0; j < common; ++j) {
        const TBendComplex t = std::exp(TBendComplex(0.0, -neff[j] * k0 * length));
        s[static_cast<std::size_t>(n1 + j) * size + j] = t;
        s[static_cast<std::size_t>(j) * size + n1 + j] = t;
    }
}
