// Polarisation codes and field roles of the mode kernels, checked the way the engines
// chain them:
// - the effective-index chain on a rib waveguide against the 2D semi-vector kernels:
//   vertical slab under every lateral region (CAMULTILAYER1D0, refined by CMODE1D),
//   lateral slab of the region indices (CAMULTILAYER1D0, refined by CMODE1D with the
//   lateral codes 3 / 1), 2D field as the product of the 1D fields, partner from CS2ND;
// - the 2D BPM launch: RAMODE1D3A table -> WVBPM2D2 -> CROVERLAP1DA1, per polarisation.
#include "tests/kernels/Modes2DTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;

// Silicon rib in silica: film 0.22 um, etched to 0.11 um beside a 0.6 um rib. The rib
// is strongly birefringent, so the X (E vertical) and Y (E lateral) modes differ by far
// more than any error of the effective-index method.
struct Rib {
    double nCore = 3.45, nClad = 1.45;
    double film = 0.22, slab = 0.11, width = 0.6, side = 1.2, below = 1.0, above = 1.0;
    Section section() const
    {
        std::vector<double> rows = meshSegments({0.0, below}, 0.04);
        for (double h : meshSegments({below, below + slab, below + film}, 0.01)) rows.push_back(h);
        for (double h : meshSegments({below + film, below + film + above}, 0.04)) rows.push_back(h);
        const std::vector<double> cols = meshSegments({0.0, side, side + width, 2 * side + width}, 0.02);
        return makeSection(cols, rows, [&](double x, double y) {
            const bool inRib = y > side && y < side + width;
            const double top = below + (inRib ? film : slab);
            const double n = x > below && x < top ? nCore : nClad;
            return cplx(n * n);
        });
    }
    // Lateral regions: slab | rib | slab, as runs of equal columns.
    std::vector<int> regionBounds(const Section& s) const
    {
        std::vector<int> bounds{0};
        for (int i = 1; i < s.ncol(); ++i) {
            bool differs = false;
            for (int j = 0; j < s.nrow(); ++j)
                differs = differs || s.eps[static_cast<std::size_t>(j * s.ncol() + i)] !=
                                         s.eps[static_cast<std::size_t>(j * s.ncol() + i - 1)];
            if (differs) bounds.push_back(i);
        }
        bounds.push_back(s.ncol());
        return bounds;
    }
};

struct SlabCodes {
    int vertical, lateral, lateralRefine;
};
// The effective-index solver's slab codes: X (E vertical) solves its vertical slabs TM
// and its lateral slab TE; Y the other way round.
constexpr SlabCodes kX{4, 2, 3};
constexpr SlabCodes kY{2, 4, 1};

cplx multilayerIndex(int code, const std::vector<cplx>& indices, const std::vector<double>& thicknesses)
{
    const int guiding = 1, mode = 0, inner = static_cast<int>(indices.size()) - 2, status = -1;
    const double lower = 0, upper = 0, t1 = 1e-3, t2 = 1e-8;
    cplx neff;
    int st = status;
    CAMULTILAYER1D0(&code, &guiding, &mode, &inner, &kLambda, reinterpret_cast<const double*>(indices.data()),
                    thicknesses.data(), reinterpret_cast<double*>(&neff), &lower, &upper, &t1, &t2, &st);
    EXPECT_EQ(st, 0) << "multilayer code " << code;
    return neff;
}

struct Mode1D {
    cplx neff;
    std::vector<cplx> field;
};

Mode1D refine(int code, const std::vector<double>& widths, const std::vector<cplx>& eps, cplx start)
{
    const int n = static_cast<int>(widths.size()), one = 1, iterations = 5;
    const double tolIndex = 1e-8, tolField = 1e-6, hint = 1e-3;
    Mode1D m;
    m.field.resize(widths.size());
    CMODE1D(&code, &n, &one, &one, &kLambda, widths.data(), &tolIndex, &tolField, &iterations,
            reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(eps.data()),
            reinterpret_cast<double*>(m.field.data()), reinterpret_cast<double*>(&m.neff));
    return m;
}

// The layers of one column: runs of rows with equal permittivity.
void columnLayers(const Section& s, int column, std::vector<cplx>& indices, std::vector<double>& thicknesses)
{
    indices.clear();
    thicknesses.clear();
    for (int j = 0; j < s.nrow(); ++j) {
        const cplx e = s.eps[static_cast<std::size_t>(j * s.ncol() + column)];
        if (j > 0 && e == s.eps[static_cast<std::size_t>((j - 1) * s.ncol() + column)]) {
            thicknesses.back() += s.drow[j];
        } else {
            indices.push_back(std::sqrt(e));
            thicknesses.push_back(s.drow[j]);
        }
    }
}

struct EimResult {
    cplx neff;
    std::vector<std::vector<cplx>> verticalFields;  // per region, nrow values
    Mode1D lateral;                                 // over the columns
    std::vector<cplx> lateralEps;                   // region index squared per column
};

EimResult effectiveIndexMethod(const Rib& rib, const Section& s, SlabCodes codes)
{
    const std::vector<int> bounds = rib.regionBounds(s);
    EimResult r;
    std::vector<cplx> regionIndices;
    std::vector<double> regionWidths;
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        std::vector<cplx> layers;
        std::vector<double> thicknesses;
        columnLayers(s, bounds[g], layers, thicknesses);
        const cplx slab = multilayerIndex(codes.vertical, layers, thicknesses);
        std::vector<cplx> column;
        for (int j = 0; j < s.nrow(); ++j) column.push_back(s.eps[static_cast<std::size_t>(j * s.ncol() + bounds[g])]);
        const Mode1D vertical = refine(codes.vertical, s.drow, column, slab);
        regionIndices.push_back(vertical.neff);
        r.verticalFields.push_back(vertical.field);
        double w = 0;
        for (int i = bounds[g]; i < bounds[g + 1]; ++i) w += s.dcol[i];
        regionWidths.push_back(w);
    }
    const cplx lateralStart = multilayerIndex(codes.lateral, regionIndices, regionWidths);
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g)
        for (int i = bounds[g]; i < bounds[g + 1]; ++i) r.lateralEps.push_back(regionIndices[g] * regionIndices[g]);
    r.lateral = refine(codes.lateralRefine, s.dcol, r.lateralEps, lateralStart);
    r.neff = r.lateral.neff;
    return r;
}

// F1 of the effective-index solver: lateral field times the vertical field of the region.
std::vector<cplx> productField(const Rib& rib, const Section& s, const EimResult& e)
{
    const std::vector<int> bounds = rib.regionBounds(s);
    std::vector<cplx> f(static_cast<std::size_t>(s.cells()));
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g)
        for (int i = bounds[g]; i < bounds[g + 1]; ++i)
            for (int j = 0; j < s.nrow(); ++j)
                f[static_cast<std::size_t>(j * s.ncol() + i)] = e.lateral.field[i] * e.verticalFields[g][j];
    return f;
}

double semiVectorIndex(const Section& s, int polCode)
{
    return solveStraight(Kind::RealSemi, polCode, -1, s, 1, kLambda, cplx(3.0)).neff[0].real();
}

// Normalised overlap |<a, b>| / (|a| |b|) with the cell areas as weights.
double similarity(const Section& s, const std::vector<cplx>& a, const std::vector<cplx>& b)
{
    cplx ab = 0;
    double aa = 0, bb = 0;
    for (int j = 0; j < s.nrow(); ++j)
        for (int i = 0; i < s.ncol(); ++i) {
            const std::size_t c = static_cast<std::size_t>(j * s.ncol() + i);
            const double area = s.drow[j] * s.dcol[i];
            ab += area * std::conj(a[c]) * b[c];
            aa += area * std::norm(a[c]);
            bb += area * std::norm(b[c]);
        }
    return std::abs(ab) / std::sqrt(aa * bb);
}

std::vector<cplx> withoutRegionSteps(const Rib& rib, const Section& s, std::vector<cplx> f)
{
    const std::vector<int> bounds = rib.regionBounds(s);
    for (std::size_t k = 1; k + 1 < bounds.size(); ++k)
        for (int j = 0; j < s.nrow(); ++j)
            for (int i = bounds[k] - 1; i <= bounds[k]; ++i) f[static_cast<std::size_t>(j * s.ncol() + i)] = 0.0;
    return f;
}

std::vector<cplx> semiVectorPartner(const Section& s, int code, cplx neff, const std::vector<cplx>& f1)
{
    int sym = -1, ncol = s.ncol(), nrow = s.nrow();
    std::vector<cplx> f2(f1.size());
    CS2ND(&code, &sym, &ncol, &ncol, &nrow, &kLambda, s.dcol.data(), s.drow.data(), s.epsData(),
          reinterpret_cast<const double*>(&neff), reinterpret_cast<const double*>(f1.data()),
          reinterpret_cast<double*>(f2.data()));
    for (cplx& v : f2) v = -v;  // the kernel returns the partner negated
    return f2;
}

// The rib and its two 2D semi-vector indices, computed once for all tests.
struct RibReference {
    Rib rib;
    Section section = rib.section();
    double x2d = semiVectorIndex(section, 2);
    double y2d = semiVectorIndex(section, 4);
};

class RibWaveguide : public ::testing::Test {
protected:
    static const RibReference& reference()
    {
        static const RibReference r;
        return r;
    }
    const Rib& rib = reference().rib;
    const Section& section = reference().section;
    const double x2d = reference().x2d, y2d = reference().y2d;
};

TEST_F(RibWaveguide, TwoDimensionalModesAreStronglyBirefringent)
{
    // Y (E along the wide film) is the better confined mode.
    EXPECT_GT(y2d - x2d, 0.3) << "X " << x2d << " Y " << y2d;
}

TEST_F(RibWaveguide, EffectiveIndexChainGivesEachPolarisationItsOwnIndex)
{
    const double xEim = effectiveIndexMethod(rib, section, kX).neff.real();
    const double yEim = effectiveIndexMethod(rib, section, kY).neff.real();
    std::printf("2D X %.6f Y %.6f   EIM X %.6f Y %.6f\n", x2d, y2d, xEim, yEim);
    EXPECT_LT(std::abs(xEim - x2d), 0.05);
    EXPECT_LT(std::abs(yEim - y2d), 0.05);
    EXPECT_LT(std::abs(xEim - x2d), 0.2 * std::abs(xEim - y2d));
    EXPECT_LT(std::abs(yEim - y2d), 0.2 * std::abs(yEim - x2d));
}

TEST_F(RibWaveguide, LateralSlabPolarisationOfTheChainIsThePhysicalOne)
{
    // The lateral refinement must keep the polarisation of the lateral multilayer solve:
    // E vertical lies along the lateral interfaces (TE), E lateral crosses them (TM).
    for (SlabCodes c : {kX, kY}) {
        const SlabCodes wrong{c.vertical, c.lateral, c.lateralRefine == 3 ? 1 : 3};
        const double right = effectiveIndexMethod(rib, section, c).neff.real();
        const double swapped = effectiveIndexMethod(rib, section, wrong).neff.real();
        const double reference = c.vertical == 4 ? x2d : y2d;
        std::printf("lateral %d: refined %.6f, other polarisation %.6f, 2D %.6f\n", c.lateral, right, swapped,
                    reference);
        EXPECT_LT(std::abs(right - reference), std::abs(swapped - reference)) << "lateral code " << c.lateral;
    }
}

TEST_F(RibWaveguide, ProductFieldHasTheRoleTheSecondFieldKernelGivesIt)
{
    // X: F1 is read as Hy (CS2ND code 3), Y: as Ey (code 1). Compare F1 with the 2D
    // semi-vector field of that component and the partner with the 2D partner.
    struct Case {
        SlabCodes codes;
        int f1Code, partnerCode;
    };
    for (Case c : {Case{kX, 3, 2}, Case{kY, 1, 4}}) {
        const EimResult e = effectiveIndexMethod(rib, section, c.codes);
        const std::vector<cplx> f1 = productField(rib, section, e);
        const Modes direct = solveStraight(Kind::ComplexSemi, c.f1Code, -1, section, 1, kLambda, e.neff);
        const Modes partner = solveStraight(Kind::ComplexSemi, c.partnerCode, -1, section, 1, kLambda, e.neff);
        const double s1 = similarity(section, f1, direct.first[0]);
        // The product jumps where the vertical field changes from one region to the
        // next; the partner's lateral second difference spikes in the two columns at
        // such a step, so they are left out of its comparison.
        const std::vector<cplx> f2 = semiVectorPartner(section, c.f1Code, e.neff, f1);
        const double s2 = similarity(section, withoutRegionSteps(rib, section, f2),
                                     withoutRegionSteps(rib, section, partner.first[0]));
        std::printf("code %d: F1 similarity %.6f, partner similarity %.6f\n", c.f1Code, s1, s2);
        EXPECT_GT(s1, 0.98) << "F1 code " << c.f1Code;
        if (c.f1Code == 1) {
            // The lateral factor of Y is the continuous Hx of the TM slab; its in-line
            // Ey (with the jumps of the region indices) fits the 2D Ey no better.
            EimResult inLine = e;
            for (std::size_t i = 0; i < inLine.lateral.field.size(); ++i)
                inLine.lateral.field[i] /= inLine.lateralEps[i];
            const double sInLine = similarity(section, productField(rib, section, inLine), direct.first[0]);
            std::printf("code 1: F1 similarity with the in-line Ey factor %.6f\n", sInLine);
            EXPECT_GE(s1, sInLine);
        }
        EXPECT_GT(s2, 0.99) << "partner of code " << c.f1Code;
    }
}

// ---------------------------------------------------------------------------
// 2D BPM launch: the top view's X polarisation (code 2) has E out of the plane, along
// the guide's side walls (TE); Y (code 4) has H out of the plane (TM). The engine
// launches the first table of RAMODE1D3A for X and the second for Y, marches with
// WVBPM2D2 and projects with CROVERLAP1DA1, all with the same code.
struct LaunchCase {
    int code;
    SlabPol pol;
    bool secondTable;
};

struct Launched {
    int status = -1;
    double neff = 0.0;
    cplx amplitude;  // projection on the port mode after the march, relative to nref = neff
};

// One launch of the engine's chain on a guide of core 2.0 (0.6 um) in 1.45, whose TE
// and TM indices differ by about 0.04, with cells of size h.
Launched launchAndMarch(const LaunchCase& c, double h)
{
    const double nf = 2.0, ns = 1.45, w = 0.6, window = 6.0, centre = 0.5 * window;
    const int n = static_cast<int>(std::lround(window / h)), pml = 20, modes = 1;
    std::vector<double> widths(static_cast<std::size_t>(n), h);
    std::vector<cplx> eps(static_cast<std::size_t>(n)), profile(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) eps[j] = std::fabs((j + 0.5) * h - centre) < 0.5 * w ? nf * nf : ns * ns;
    PMLBC1D2(&n, &pml, &pml, widths.data(), reinterpret_cast<double*>(profile.data()));

    const double angle = 0.0, tol1 = 1e-7, tol2 = 1e-8, tol3 = 1e-3;
    const int option = 3;
    int found = modes;
    Launched r;
    std::vector<cplx> first(static_cast<std::size_t>(n)), second(static_cast<std::size_t>(n));
    RAMODE1D3A(&angle, &c.code, &option, &n, &nf, &ns, &ns, &w, &kLambda, &modes, &found, &r.neff,
               reinterpret_cast<double*>(first.data()), reinterpret_cast<double*>(second.data()), widths.data(),
               &centre, &tol1, &tol2, &tol3, &r.status);

    std::vector<cplx> field = c.secondTable ? second : first;
    const int pade = 1;
    const double alpha = 0.5, dz = 0.5, length = 100.0;
    for (int s = 0; s < static_cast<int>(length / dz); ++s)
        WVBPM2D2(&c.code, &pade, &n, reinterpret_cast<double*>(field.data()),
                 reinterpret_cast<const double*>(eps.data()), &alpha, &r.neff, &kLambda,
                 reinterpret_cast<const double*>(profile.data()), &dz);
    CROVERLAP1DA1(&alpha, &pade, &pml, &c.code, &kLambda, &modes, &nf, &ns, &w, &centre, &angle, &n, widths.data(),
                  reinterpret_cast<const double*>(field.data()), reinterpret_cast<double*>(&r.amplitude));
    return r;
}

class BpmLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(BpmLaunch, LaunchedTableIsTheModeOfThePolarisationItClaims)
{
    const LaunchCase c = GetParam();
    const Launched coarse = launchAndMarch(c, 0.02), fine = launchAndMarch(c, 0.01);
    ASSERT_EQ(fine.status, 0);
    const double nf = 2.0, ns = 1.45, w = 0.6;
    const SlabPol otherPol = c.pol == SlabPol::TE ? SlabPol::TM : SlabPol::TE;
    EXPECT_NEAR(fine.neff, exactSlabIndex(c.pol, ns, nf, ns, w, kLambda), 1e-9);
    EXPECT_GT(std::fabs(fine.neff - exactSlabIndex(otherPol, ns, nf, ns, w, kLambda)), 0.02);

    // Over 100 um the launched field stays the port mode and keeps the phase of its
    // index; what phase it gains is the discretisation error of the step, which falls
    // with h^2 for either polarisation (an index step in the TM operator that is not
    // flux-continuous would leave a first-order error).
    EXPECT_NEAR(std::abs(fine.amplitude), 1.0, 1e-3);
    const double errorCoarse = std::fabs(std::arg(coarse.amplitude)), errorFine = std::fabs(std::arg(fine.amplitude));
    std::printf("code %d: phase error %.3e (h 0.02) %.3e (h 0.01)\n", c.code, errorCoarse, errorFine);
    EXPECT_LT(errorFine, 0.03);
    EXPECT_NEAR(errorCoarse / errorFine, 4.0, 0.6);
}

INSTANTIATE_TEST_SUITE_P(XAndY, BpmLaunch,
                         ::testing::Values(LaunchCase{2, SlabPol::TE, false}, LaunchCase{4, SlabPol::TM, true}));

}  // namespace
