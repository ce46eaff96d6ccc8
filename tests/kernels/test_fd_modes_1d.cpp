// Finite-difference 1D mode kernels CMODE1D, CMODE1D12, CMODE1DW, C1D2ND, RMODE1D, R1D2ND:
// second-order convergence to the exact slab index (TE and TM, uniform and
// non-uniform grids), PML leaves a guided mode lossless, bends radiate, lossy cores
// agree with the exact complex root, and bad input returns zeros.
#include "kernels/zoriv/zoriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLambda = 1.55;

double exactIndex(int code, double ncore, double nclad, double width)
{
    const double t[3] = {1e-10, 1e-8, 1e-3};
    const int wanted = 1;
    int found = 0, status = -1;
    double neff = 0;
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &width, &kLambda, &wanted, &found, &neff, &t[0], &t[1], &t[2], &status);
    return neff;
}

// A symmetric slab of width 'width' centred in a window; every interface on a cell face.
// 'cellsPerUnit' sets the resolution; 'graded' makes the cladding cells grow away from
// the core (a non-uniform grid that refines by splitting every cell in two).
struct Grid {
    std::vector<double> widths;
    std::vector<cplx> eps;
};

Grid slabGrid(double ncore, double nclad, double width, double cladding, int coreCells, bool graded, int refine)
{
    Grid g;
    auto add = [&](double w, double n) {
        for (int r = 0; r < refine; ++r) {
            g.widths.push_back(w / refine);
            g.eps.push_back(n * n);
        }
    };
    std::vector<double> clad;
    if (graded) {
        double w = width / coreCells, sum = 0;
        while (sum < cladding) {
            clad.push_back(w);
            sum += w;
            w *= 1.15;
        }
    } else {
        const int m = static_cast<int>(std::ceil(cladding / (width / coreCells)));
        clad.assign(m, cladding / m);
    }
    for (auto it = clad.rbegin(); it != clad.rend(); ++it) add(*it, nclad);
    for (int j = 0; j < coreCells; ++j) {
        // non-uniform core cells too when graded
        const double f = graded ? (j % 2 == 0 ? 1.3 : 0.7) : 1.0;
        add(width / coreCells * f, ncore);
    }
    if (graded && coreCells % 2 == 1) {
        g.widths.back() = width / coreCells * 0.7 / refine;
    }  // keep total width
    for (double w : clad) add(w, nclad);
    return g;
}

cplx solveComplex(int code, const Grid& g, cplx start, const std::vector<cplx>* pml = nullptr,
                  std::vector<cplx>* fieldOut = nullptr)
{
    const int n = static_cast<int>(g.widths.size()), one = 1, iterations = 5;
    const double tolIndex = 1e-8, tolField = 1e-6, hint = 1e-3;
    std::vector<cplx> field(n);
    cplx neff;
    if (pml) {
        CMODE1D12(&code, &n, &one, &one, &kLambda, g.widths.data(), &tolIndex, &tolField, &iterations,
                  reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(g.eps.data()),
                  reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&neff),
                  reinterpret_cast<const double*>(pml->data()));
    } else {
        CMODE1D(&code, &n, &one, &one, &kLambda, g.widths.data(), &tolIndex, &tolField, &iterations,
                reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(g.eps.data()),
                reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&neff));
    }
    if (fieldOut) *fieldOut = field;
    return neff;
}

double totalWidth(const Grid& g)
{
    double s = 0;
    for (double w : g.widths) s += w;
    return s;
}

TEST(FiniteDifferenceModes1D, ConvergesAtSecondOrderToTheExactSlab)
{
    struct Case {
        int code;
        bool graded;
        double ncore, nclad, width;
    };
    const std::vector<Case> cases = {
        {2, false, 1.50, 1.45, 2.0}, {4, false, 1.50, 1.45, 2.0},
        {2, true, 3.48, 1.44, 0.4},  {4, true, 3.48, 1.44, 0.4},  // high contrast, non-uniform
        {4, false, 3.48, 1.00, 0.3},
    };
    for (const Case& c : cases) {
        const double exact = exactIndex(c.code, c.ncore, c.nclad, c.width);
        double error[3], value[3];
        for (int k = 0; k < 3; ++k) {
            const Grid g = slabGrid(c.ncore, c.nclad, c.width, 6.0, 8, c.graded, 1 << k);
            const cplx neff = solveComplex(c.code, g, c.ncore);
            value[k] = neff.real();
            error[k] = std::fabs(neff.real() - exact);
            EXPECT_EQ(neff.imag(), 0.0);
        }
        const double orderExact = std::log2(error[1] / error[2]);
        const double orderRichardson = std::log2((value[0] - value[1]) / (value[1] - value[2]));
        EXPECT_NEAR(orderExact, 2.0, 0.15) << "code " << c.code << " graded " << c.graded << " errors " << error[0]
                                           << " " << error[1] << " " << error[2];
        EXPECT_NEAR(orderRichardson, 2.0, 0.15) << "code " << c.code << " graded " << c.graded;
        EXPECT_LT(error[2], 2e-3);
        std::printf("code %d graded %d: errors %.3e %.3e %.3e, order %.3f (exact) %.3f (Richardson)\n", c.code,
                    int(c.graded), error[0], error[1], error[2], orderExact, orderRichardson);
    }
}

// A homogeneous medium between the two walls: the lowest mode is half a sine across
// the window, neff = sqrt(eps - (lambda / 2L)^2). The field reaches the walls with
// its full slope, so the wall coefficient matters here: one wall placed half a cell
// too far out moves the index by 5e-4, while the grid error alone is 4e-6.
TEST(FiniteDifferenceModes1D, HomogeneousMediumBetweenWallsIsTheHalfSine)
{
    const double eps = 2.25, window = 2.0;
    const int cells = 100;
    const Grid g{std::vector<double>(cells, window / cells), std::vector<cplx>(cells, eps)};
    const double exact = std::sqrt(eps - std::pow(kLambda / (2 * window), 2));
    for (int code : {2, 4}) {
        const cplx neff = solveComplex(code, g, 1.5);
        EXPECT_NEAR(neff.real(), exact, 2e-5) << "code " << code;
        EXPECT_EQ(neff.imag(), 0.0) << "code " << code;
    }
}

std::vector<cplx> pmlProfile(const Grid& g, int cells)
{
    const int n = static_cast<int>(g.widths.size());
    std::vector<cplx> p(n);
    PMLBC1D2(&n, &cells, &cells, g.widths.data(), reinterpret_cast<double*>(p.data()));
    return p;
}

TEST(FiniteDifferenceModes1D, PmlKeepsAGuidedModeLossless)
{
    for (int code : {2, 4}) {
        const Grid g = slabGrid(1.50, 1.45, 2.0, 8.0, 40, false, 1);
        const cplx plain = solveComplex(code, g, 1.5);
        const std::vector<cplx> pml = pmlProfile(g, 16);
        const cplx absorbed = solveComplex(code, g, 1.5, &pml);
        EXPECT_NEAR(absorbed.real(), plain.real(), 1e-10) << code;
        EXPECT_LT(std::fabs(absorbed.imag()), 1e-8) << code;
        // The profile may also be given as the stretch factors s_j (steps / widths).
        std::vector<cplx> factors = pml;
        for (std::size_t j = 0; j < factors.size(); ++j) factors[j] /= g.widths[j];
        EXPECT_LT(std::abs(solveComplex(code, g, 1.5, &factors) - absorbed), 1e-12) << code;
    }
}

// CMODE1DW with the PML as stretch factors and the polarisation's own flux weight
// (TE 1, TM eps), given or left out, finds CMODE1D12's mode; bad input gives 0.
TEST(FiniteDifferenceModes1D, WeightedKernelWithTheOwnWeightIsCMODE1D12)
{
    const Grid g = slabGrid(1.50, 1.45, 2.0, 8.0, 40, false, 1);
    const std::vector<cplx> pml = pmlProfile(g, 16);
    std::vector<cplx> factors = pml;
    for (std::size_t j = 0; j < factors.size(); ++j) factors[j] /= g.widths[j];
    const int n = static_cast<int>(g.widths.size()), iterations = 5;
    const double tolField = 1e-6;
    auto weighted = [&](int code, int cells, const std::vector<cplx>* weight) {
        const cplx start = 1.5;
        cplx neff = -1.0;
        CMODE1DW(&code, &cells, &kLambda, g.widths.data(), reinterpret_cast<const double*>(g.eps.data()),
                 reinterpret_cast<const double*>(factors.data()),
                 weight ? reinterpret_cast<const double*>(weight->data()) : nullptr, &iterations, &tolField,
                 reinterpret_cast<const double*>(&start), reinterpret_cast<double*>(&neff));
        return neff;
    };
    const std::vector<cplx> ones(g.widths.size(), 1.0);
    for (int code : {2, 4}) {
        const cplx reference = solveComplex(code, g, 1.5, &pml);
        const std::vector<cplx>& own = code == 2 ? ones : g.eps;
        EXPECT_LT(std::abs(weighted(code, n, nullptr) - reference), 1e-12) << code;
        EXPECT_LT(std::abs(weighted(code, n, &own) - reference), 1e-12) << code;
        EXPECT_EQ(weighted(code, 2, nullptr), cplx(0.0)) << "too few cells, code " << code;
    }
    EXPECT_EQ(weighted(7, n, nullptr), cplx(0.0)) << "bad code";
}

// The conformal map of a bend, n(x) (1 + x/R): with PML the mode radiates (Im neff < 0)
// and the loss falls steeply as the radius grows.
TEST(FiniteDifferenceModes1D, BentGuideRadiatesLessAtLargerRadius)
{
    for (int code : {2, 4}) {
        double previousLoss = 1.0;
        for (double radius : {60.0, 120.0, 200.0, 400.0}) {
            Grid g = slabGrid(1.50, 1.45, 2.0, 10.0, 40, false, 1);
            const double centre = 0.5 * totalWidth(g);
            double x = 0;
            for (std::size_t j = 0; j < g.widths.size(); ++j) {
                const double xc = x + g.widths[j] / 2 - centre;
                g.eps[j] *= (1 + xc / radius) * (1 + xc / radius);
                x += g.widths[j];
            }
            const std::vector<cplx> pml = pmlProfile(g, 16);
            // The bend engine starts at the core index, which lies nearer to modes living in
            // the PML than to the bend mode; the bend mode must still be the one returned.
            std::vector<cplx> field;
            const cplx neff = solveComplex(code, g, 1.5, &pml, &field);
            EXPECT_LT(std::abs(solveComplex(code, g, 1.48, &pml) - neff), 1e-9) << radius;
            std::size_t peak = 0;
            for (std::size_t j = 0; j < field.size(); ++j)
                if (std::abs(field[j]) > std::abs(field[peak])) peak = j;
            double xPeak = -centre;
            for (std::size_t j = 0; j < peak; ++j) xPeak += g.widths[j];
            EXPECT_LT(std::fabs(xPeak), 1.0) << "bend mode peaks in the core, radius " << radius;
            EXPECT_GT(neff.real(), 1.45);
            EXPECT_LT(neff.imag(), 0.0) << radius;
            EXPECT_LT(-neff.imag(), previousLoss) << radius;
            previousLoss = -neff.imag();
        }
    }
}

// A lossy core converges to the exact complex root of the dispersion equation.
TEST(FiniteDifferenceModes1D, LossyCoreMatchesTheComplexDispersionRoot)
{
    const cplx ncore(1.60, -0.002);
    const double nclad = 1.45;
    std::vector<cplx> idx = {nclad, ncore, nclad};
    std::vector<double> th = {0, 1.0, 0};
    const int code = 4, g = 1, mode = 0, inner = 1;
    const double lower = 1.45, upper = 1.6, t1 = 1e-3, t2 = 1e-8;
    cplx exact;
    int status = -1;
    CAMULTILAYER1D0(&code, &g, &mode, &inner, &kLambda, reinterpret_cast<double*>(idx.data()), th.data(),
                    reinterpret_cast<double*>(&exact), &lower, &upper, &t1, &t2, &status);
    ASSERT_EQ(status, 0);
    double error[2];
    for (int k = 0; k < 2; ++k) {
        Grid grid = slabGrid(1.6, nclad, 1.0, 6.0, 20, false, 1 << k);
        for (std::size_t j = 0; j < grid.eps.size(); ++j)
            if (grid.eps[j].real() > 2.2) grid.eps[j] = ncore * ncore;
        error[k] = std::abs(solveComplex(code, grid, 1.6) - exact);
    }
    EXPECT_LT(error[1], 1e-4);
    EXPECT_NEAR(std::log2(error[0] / error[1]), 2.0, 0.2);
}

// Unit power with the field relations of the conventions; R1D2ND returns (E, H) for
// both polarisations; the real and complex solvers agree.
TEST(FiniteDifferenceModes1D, FieldsAreUnitPowerAndRealSolverAgrees)
{
    const double z0 = 120 * kPi;
    const Grid g = slabGrid(1.50, 1.45, 2.0, 6.0, 40, true, 1);
    const int n = static_cast<int>(g.widths.size()), one = 1, iterations = 10;
    for (int couplerCode : {1, 2}) {
        const int code = couplerCode == 1 ? 2 : 4;
        std::vector<cplx> cfield;
        const cplx cneff = solveComplex(code, g, 1.6, nullptr, &cfield);
        std::vector<cplx> second(n);
        C1D2ND(&code, &n, &kLambda, g.widths.data(), reinterpret_cast<const double*>(g.eps.data()),
               reinterpret_cast<const double*>(&cneff), reinterpret_cast<double*>(cfield.data()),
               reinterpret_cast<double*>(second.data()));
        double power = 0;
        for (int j = 0; j < n; ++j) {
            const cplx e = code == 2 ? cfield[j] : second[j], h = code == 2 ? second[j] : cfield[j];
            power += 0.5 * g.widths[j] * (code == 2 ? 1 : -1) * (e * std::conj(h)).real();
        }
        EXPECT_NEAR(power, 1.0, 1e-12);

        std::vector<double> eps(n), field(n), other(n);
        for (int j = 0; j < n; ++j) eps[j] = g.eps[j].real();
        const double start = 1.6, tolIndex = 1e-10, tolField = 1e-8, hint = 1e-4;
        double neff = 0;
        RMODE1D(&couplerCode, &n, &one, &one, &kLambda, g.widths.data(), &tolIndex, &tolField, &iterations, &start,
                &hint, eps.data(), field.data(), &neff);
        EXPECT_NEAR(neff, cneff.real(), 1e-12);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(field[j], cfield[j].real(), 1e-9 * std::abs(cfield[n / 2]));
        R1D2ND(&couplerCode, &n, &kLambda, g.widths.data(), eps.data(), &neff, field.data(), other.data());
        double p = 0;
        for (int j = 0; j < n; ++j) {
            p += 0.5 * g.widths[j] * field[j] * other[j];
            const double h = other[j], e = field[j];
            if (couplerCode == 1)
                EXPECT_NEAR(h, neff * e / z0, 1e-12 * std::fabs(e) + 1e-15);
            else
                EXPECT_NEAR(e, -z0 * neff * h / eps[j], 1e-9 * std::fabs(e) + 1e-12);
        }
        EXPECT_NEAR(couplerCode == 1 ? p : -p, 1.0, 1e-12);
    }
}

// The effective-index solver's lateral codes: 3 is TE (as 2), 1 is TM (as 4).
TEST(FiniteDifferenceModes1D, LateralCodesOfTheEffectiveIndexSolver)
{
    const Grid g = slabGrid(3.2, 3.17, 2.0, 6.0, 20, false, 1);
    EXPECT_EQ(solveComplex(3, g, 3.2), solveComplex(2, g, 3.2));
    EXPECT_EQ(solveComplex(1, g, 3.2), solveComplex(4, g, 3.2));
    EXPECT_NE(solveComplex(1, g, 3.2), solveComplex(3, g, 3.2));
}

TEST(FiniteDifferenceModes1D, BadInputGivesZerosNotNaN)
{
    Grid g = slabGrid(1.50, 1.45, 2.0, 6.0, 20, false, 1);
    std::vector<std::function<void(Grid&, int&, cplx&)>> spoilers = {
        [](Grid& gr, int&, cplx&) { gr.eps[5] = cplx(std::nan(""), 0); },
        [](Grid& gr, int&, cplx&) { gr.widths[3] = 0.0; },
        [](Grid&, int& code, cplx&) { code = 9; },
        [](Grid&, int&, cplx& start) { start = cplx(INFINITY, 0); },
    };
    for (auto& spoil : spoilers) {
        Grid bad = g;
        int code = 2;
        cplx start = 1.5;
        spoil(bad, code, start);
        std::vector<cplx> field;
        const cplx neff = solveComplex(code, bad, start, nullptr, &field);
        EXPECT_EQ(neff, cplx(0.0));
        for (const cplx& v : field) EXPECT_EQ(v, cplx(0.0));
    }
}

}  // namespace
