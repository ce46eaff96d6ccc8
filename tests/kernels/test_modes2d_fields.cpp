// Field-component kernels of 2D cross-section modes (RS2ND, CS2ND, RS3RD, CS3RD,
// RF2ND, CF2ND, RF3RD, CF3RD): unit power flux with the eigenmode kernels' modes,
// exact slab field relations, the divergence conditions and the z components of
// Faraday's and Ampere's laws, which the kernels do not use.
#include "tests/kernels/Modes2DTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;
using Field = std::vector<cplx>;

Field negate(Field f)
{
    for (cplx& v : f) v = -v;
    return f;
}

// Complex kernels take and give interleaved doubles.
const double* raw(const Field& f) { return reinterpret_cast<const double*>(f.data()); }
double* raw(Field& f) { return reinterpret_cast<double*>(f.data()); }

double flux(const Section& s, const Field& ex, const Field& ey, const Field& hx, const Field& hy)
{
    double p = 0.0;
    for (int j = 0; j < s.nrow(); ++j)
        for (int i = 0; i < s.ncol(); ++i) {
            const int c = j * s.ncol() + i;
            cplx v = 0.0;
            if (!ex.empty()) v += ex[c] * std::conj(hy[c]);
            if (!ey.empty()) v -= ey[c] * std::conj(hx[c]);
            p += s.dcol[i] * s.drow[j] * v.real();
        }
    return 0.5 * p;
}

// Semi-vector: the principal field of the eigenmode kernel and its partner from CS2ND,
// both as physical fields (the kernels give the partner negated).
struct SemiMode {
    cplx neff;
    Field principal, partner, longPrincipal, longPartner;
};

SemiMode semiMode(const Section& s, int polCode, int symCode)
{
    const Modes m = solveStraight(Kind::ComplexSemi, polCode, symCode, s, 1, kLambda, 1.9);
    SemiMode r{m.neff[0], m.first[0], Field(s.cells()), Field(s.cells()), Field(s.cells())};
    int ncol = s.ncol(), nrow = s.nrow();
    double lambda = kLambda;
    CS2ND(&polCode, &symCode, &ncol, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(),
          reinterpret_cast<const double*>(&r.neff), raw(r.principal), raw(r.partner));
    r.partner = negate(r.partner);
    // The partner's code: Ex (2) <-> Hy (3), Hx (4) <-> Ey (1).
    int partnerCode = polCode == 2 ? 3 : 1;
    Field f3(s.cells()), f4(s.cells());
    const Field negPartner = negate(r.partner);
    CS3RD(&polCode, &symCode, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(), raw(r.principal),
          raw(f3));
    CS3RD(&partnerCode, &symCode, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(), raw(negPartner),
          raw(f4));
    r.longPrincipal = negate(f3);
    r.longPartner = f4;  // of the negated partner, negated again
    return r;
}

// Laterally uniform slab (one wide column): substrate 1.45, 0.4 um core 2.0, air.
Section slab()
{
    return makeSection({1e4}, meshSegments({0.0, 3.0, 3.4, 5.8}, 0.02), [](double x, double) {
        const double n = x < 3.0 ? 1.45 : (x < 3.4 ? 2.0 : 1.0);
        return cplx(n * n);
    });
}

TEST(SemiVectorFields, SlabPartnersFollowTheExactRelationsAndCarryUnitPower)
{
    const Section s = slab();
    // X: E normal to the layers (TM): Hy = eps Ex / (neff Z0).
    const SemiMode x = semiMode(s, 2, 0);
    // Y: E parallel to the layers (TE): Ey = -Z0 Hx / neff.
    const SemiMode y = semiMode(s, 4, 0);
    double worstX = 0.0, worstY = 0.0, scaleX = 0.0, scaleY = 0.0;
    for (int c = 0; c < s.cells(); ++c) {
        worstX = std::max(worstX, std::abs(x.partner[c] - s.eps[c] * x.principal[c] / (x.neff * kZ0)));
        worstY = std::max(worstY, std::abs(y.partner[c] + kZ0 * y.principal[c] / y.neff));
        scaleX = std::max(scaleX, std::abs(x.partner[c]));
        scaleY = std::max(scaleY, std::abs(y.partner[c]));
    }
    EXPECT_LT(worstX, 1e-8 * scaleX);
    EXPECT_LT(worstY, 1e-8 * scaleY);
    EXPECT_NEAR(flux(s, x.principal, {}, {}, x.partner), 1.0, 1e-9);
    EXPECT_NEAR(flux(s, {}, y.partner, y.principal, {}), 1.0, 1e-9);
}

TEST(SemiVectorFields, SlabLongitudinalComponentsObeyFaradayAndAmpere)
{
    const Section s = slab();
    const double k0 = 2.0 * kPi / kLambda;
    // TE (Y): Hz = -i c with c = -(dEy/dx) / (k0 Z0); no Ez.
    const SemiMode y = semiMode(s, 4, 0);
    // TM (X): Ez = -i c with c = Z0 (dHy/dx) / (k0 eps); no Hz.
    const SemiMode x = semiMode(s, 2, 0);
    double errY = 0.0, errX = 0.0, scaleY = 0.0, scaleX = 0.0;
    for (int j = 1; j + 1 < s.nrow(); ++j) {
        const double h = 2.0 * s.drow[j];
        const cplx faraday = -(y.partner[j + 1] - y.partner[j - 1]) / (h * k0 * kZ0);
        const cplx ampere = kZ0 * (x.partner[j + 1] - x.partner[j - 1]) / (h * k0 * s.eps[j]);
        if (s.eps[j] != s.eps[j - 1] || s.eps[j] != s.eps[j + 1]) continue;  // one-sided kinks at steps
        errY = std::max(errY, std::abs(y.longPrincipal[j] - faraday));
        errX = std::max(errX, std::abs(x.longPrincipal[j] - ampere));
        scaleY = std::max(scaleY, std::abs(faraday));
        scaleX = std::max(scaleX, std::abs(ampere));
    }
    EXPECT_LT(errY, 1e-2 * scaleY);
    EXPECT_LT(errX, 1e-2 * scaleX);
    // The other longitudinal component (of the partner, uniform along y) vanishes.
    double partnerX = 0.0, partnerY = 0.0;
    for (int j = 0; j < s.nrow(); ++j) {
        partnerX = std::max(partnerX, std::abs(x.partner[j]));
        partnerY = std::max(partnerY, std::abs(y.partner[j]));
    }
    for (int j = 0; j < s.nrow(); ++j) {
        EXPECT_LT(std::abs(y.longPartner[j]), 1e-4 * partnerY);  // only the far lateral walls
        EXPECT_LT(std::abs(x.longPartner[j]), 1e-4 * partnerX);
    }
}

}  // namespace

namespace {

// All six components of a full-vector mode, physical (the kernels give the derived
// ones negated); longitudinal ones as amplitudes c with Ez, Hz = -i c.
struct FullMode {
    cplx neff;
    Field ex, ey, hx, hy, cE, cH;
};

FullMode fullMode(const Section& s, int polCode, bool realKernels)
{
    const Kind kind = realKernels ? Kind::RealFull : Kind::ComplexFull;
    const Modes m = solveStraight(kind, polCode, -1, s, 1, kLambda, 1.9);
    int ncol = s.ncol(), nrow = s.nrow(), sym = -1, codeE = 1, codeH = 2;
    double lambda = kLambda;
    const int n = s.cells();
    FullMode r;
    r.neff = m.neff[0];
    Field f3(n), f4(n), f5(n), f6(n);
    if (realKernels) {
        // Real kernels: one double per value.
        auto toReal = [](const Field& f) {
            std::vector<double> r;
            for (cplx v : f) r.push_back(v.real());
            return r;
        };
        const std::vector<double> eps = s.realEps(), a = toReal(m.first[0]), b = toReal(m.second[0]);
        std::vector<double> o3(n), o4(n), o5(n), o6(n);
        const double ne = r.neff.real();
        RF2ND(&polCode, &sym, &ncol, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), eps.data(), &ne, a.data(),
              b.data(), o3.data(), o4.data());
        const bool electric = polCode == 1;
        RF3RD(&codeE, &sym, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), eps.data(),
              electric ? a.data() : o3.data(), electric ? b.data() : o4.data(), o6.data());
        RF3RD(&codeH, &sym, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), eps.data(),
              electric ? o3.data() : a.data(), electric ? o4.data() : b.data(), o5.data());
        for (int c = 0; c < n; ++c) {
            f3[c] = o3[c];
            f4[c] = o4[c];
            f5[c] = o5[c];
            f6[c] = o6[c];
        }
    } else {
        CF2ND(&polCode, &sym, &ncol, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(),
              reinterpret_cast<const double*>(&r.neff), raw(m.first[0]), raw(m.second[0]), raw(f3), raw(f4));
        const bool electric = polCode == 1;
        CF3RD(&codeE, &sym, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(),
              electric ? raw(m.first[0]) : raw(f3), electric ? raw(m.second[0]) : raw(f4), raw(f6));
        CF3RD(&codeH, &sym, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(),
              electric ? raw(f3) : raw(m.first[0]), electric ? raw(f4) : raw(m.second[0]), raw(f5));
    }
    // F3, F4 come negated; the longitudinal kernels ran on one negated pair each.
    if (polCode == 1) {
        r.ex = m.first[0];
        r.ey = m.second[0];
        r.hx = negate(f3);
        r.hy = negate(f4);
        r.cE = negate(f6);
        r.cH = f5;
    } else {
        r.hx = m.first[0];
        r.hy = m.second[0];
        r.ex = negate(f3);
        r.ey = negate(f4);
        r.cE = f6;
        r.cH = negate(f5);
    }
    return r;
}

// 1.0 x 0.5 um strip (2.0 in 1.45) on a uniform 0.05 um grid.
Section fullStrip()
{
    const std::vector<double> cols = meshSegments({0.0, 1.5, 2.5, 4.0}, 0.05);
    const std::vector<double> rows = meshSegments({0.0, 1.5, 2.0, 3.5}, 0.05);
    return makeSection(cols, rows, [](double x, double y) {
        return cplx(y > 1.5 && y < 2.5 && x > 1.5 && x < 2.0 ? 4.0 : 1.45 * 1.45);
    });
}

// Largest deviation |lhs - rhs| over the cells at least 'margin' cells away from any
// permittivity step, relative to the largest |rhs| there (the kernels' E involves
// two differences of H, these checks one more). d/dx, d/dy: centred differences.
struct Maxwell {
    const Section& s;
    double h;
    int margin = 3;
    cplx at(const Field& f, int j, int i) const { return f[j * s.ncol() + i]; }
    cplx ddx(const Field& f, int j, int i) const { return (at(f, j + 1, i) - at(f, j - 1, i)) / (2 * h); }
    cplx ddy(const Field& f, int j, int i) const { return (at(f, j, i + 1) - at(f, j, i - 1)) / (2 * h); }
    bool uniformAround(int j, int i) const
    {
        for (int dj = -margin; dj <= margin; ++dj)
            for (int di = -margin; di <= margin; ++di) {
                const int jj = std::clamp(j + dj, 0, s.nrow() - 1), ii = std::clamp(i + di, 0, s.ncol() - 1);
                if (at(s.eps, jj, ii) != at(s.eps, j, i)) return false;
            }
        return true;
    }
    template <typename F>
    double worst(F residualAndScale) const
    {
        double err = 0.0, scale = 0.0;
        for (int j = 2; j + 2 < s.nrow(); ++j)
            for (int i = 2; i + 2 < s.ncol(); ++i) {
                if (!uniformAround(j, i)) continue;
                const auto [res, ref] = residualAndScale(j, i);
                err = std::max(err, std::abs(res));
                scale = std::max(scale, std::abs(ref));
            }
        return err / scale;
    }
};

class FullVectorFields : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FullVectorFields, UnitPowerDivergenceFreeAndFaradayAmpereConsistent)
{
    const auto [polCode, realKernels] = GetParam();
    const Section s = fullStrip();
    const FullMode m = fullMode(s, polCode, realKernels);
    const double k0 = 2.0 * kPi / kLambda;
    const cplx beta = k0 * m.neff;
    // Whichever pair the eigenmode kernel returned, the pair with its partner from
    // the second-field kernel carries unit power.
    EXPECT_NEAR(flux(s, m.ex, m.ey, m.hx, m.hy), 1.0, 1e-8);

    const Maxwell mx{s, 0.05};
    // div H = dHx/dx + dHy/dy - i beta Hz = 0 with Hz = -i cH.
    EXPECT_LT(mx.worst([&](int j, int i) {
        return std::pair{mx.ddx(m.hx, j, i) + mx.ddy(m.hy, j, i) - beta * mx.at(m.cH, j, i), beta * mx.at(m.cH, j, i)};
    }),
              0.05);
    // div(eps E) = 0 with Ez = -i cE (eps uniform around the cell).
    EXPECT_LT(mx.worst([&](int j, int i) {
        return std::pair{mx.ddx(m.ex, j, i) + mx.ddy(m.ey, j, i) - beta * mx.at(m.cE, j, i), beta * mx.at(m.cE, j, i)};
    }),
              0.05);
    // Faraday z: dEy/dx - dEx/dy = -i k0 Z0 Hz = -k0 Z0 cH.
    EXPECT_LT(mx.worst([&](int j, int i) {
        const cplx curl = mx.ddx(m.ey, j, i) - mx.ddy(m.ex, j, i);
        return std::pair{curl + k0 * kZ0 * mx.at(m.cH, j, i), k0 * kZ0 * mx.at(m.cH, j, i)};
    }),
              0.05);
    // Ampere z: dHy/dx - dHx/dy = i k0 eps Ez / Z0 = k0 eps cE / Z0.
    EXPECT_LT(mx.worst([&](int j, int i) {
        const cplx curl = mx.ddx(m.hy, j, i) - mx.ddy(m.hx, j, i);
        const cplx rhs = k0 * mx.at(s.eps, j, i) * mx.at(m.cE, j, i) / kZ0;
        return std::pair{curl - rhs, rhs};
    }),
              0.05);
    // Faraday's transverse components with the longitudinal E, checked on the
    // dominant H component: x: dEz/dy + i beta Ey = -i k0 Z0 Hx, i.e.
    // beta Ey - dcE/dy = -k0 Z0 Hx; y: -i beta Ex - dEz/dx = -i k0 Z0 Hy, i.e.
    // beta Ex - dcE/dx = k0 Z0 Hy.
    EXPECT_LT(mx.worst([&](int j, int i) {
        if (polCode == 2) {
            const cplx lhs = beta * mx.at(m.ey, j, i) - mx.ddy(m.cE, j, i);
            return std::pair{lhs + k0 * kZ0 * mx.at(m.hx, j, i), k0 * kZ0 * mx.at(m.hx, j, i)};
        }
        const cplx lhs = beta * mx.at(m.ex, j, i) - mx.ddx(m.cE, j, i);
        return std::pair{lhs - k0 * kZ0 * mx.at(m.hy, j, i), k0 * kZ0 * mx.at(m.hy, j, i)};
    }),
              0.05);
}

INSTANTIATE_TEST_SUITE_P(BothPairsRealAndComplex, FullVectorFields,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(false, true)));

}  // namespace

namespace {

// The effective-index solver starts from the other field of each polarisation: Hy for X
// (code 3) and Ey for Y (code 1). On a slab mode CS2ND must lead back to the
// eigenmode kernel's own field.
TEST(SemiVectorFields, PartnerCodesOfTheEffectiveIndexSolverRoundTrip)
{
    const Section s = slab();
    int ncol = s.ncol(), nrow = s.nrow(), noSymmetry = -1;
    double lambda = kLambda;
    for (const auto& [polCode, partnerCode] : {std::pair{2, 3}, std::pair{4, 1}}) {
        const SemiMode m = semiMode(s, polCode, 0);
        Field back(s.cells());
        CS2ND(&partnerCode, &noSymmetry, &ncol, &ncol, &nrow, &lambda, s.dcol.data(), s.drow.data(), s.epsData(),
              reinterpret_cast<const double*>(&m.neff), raw(m.partner), raw(back));
        double err = 0.0, scale = 0.0;
        for (int c = 0; c < s.cells(); ++c) {
            err = std::max(err, std::abs(-back[c] - m.principal[c]));
            scale = std::max(scale, std::abs(m.principal[c]));
        }
        EXPECT_LT(err, 1e-6 * scale) << "code " << partnerCode;
    }
}

}  // namespace

namespace {

// Code 1 returns (Ex, Ey): its principal field is Ex, whose sample of largest modulus
// must come back real and positive for every mode, also for the hybrid higher modes
// whose largest Hy sample lies elsewhere.
TEST(FullVectorFields, PrincipalExOfEveryModeHasItsLargestSampleRealAndPositive)
{
    // A wide strip, 2.0 x 0.6 um (2.0 on silica), that guides several X modes; above
    // it silica on the left and air on the right. Ex jumps most on the air side, so
    // the lateral-odd mode has its largest Ex there and its largest Hy in the lobe
    // on the silica side, of the other sign.
    const Section s = makeSection(meshSegments({0.0, 1.0, 3.0, 4.0}, 0.05), meshSegments({0.0, 1.0, 1.6, 2.6}, 0.05),
                                  [](double x, double y) {
                                      if (y > 1.0 && y < 3.0 && x > 1.0 && x < 1.6) return cplx(4.0);
                                      return cplx(x > 1.6 && y > 2.0 ? 1.0 : 1.45 * 1.45);
                                  });
    for (Kind kind : {Kind::RealFull, Kind::ComplexFull}) {
        const Modes m = solveStraight(kind, 1, -1, s, 3, kLambda, 1.9);
        for (std::size_t k = 0; k < m.neff.size(); ++k) {
            ASSERT_GT(m.neff[k].real(), 1.45) << "mode " << k;
            const Field& ex = m.first[k];
            std::size_t best = 0;
            for (std::size_t c = 1; c < ex.size(); ++c)
                if (std::abs(ex[c]) > std::abs(ex[best]) * (1.0 + 1e-9)) best = c;
            EXPECT_GT(ex[best].real(), 0.0) << "mode " << k << " complex " << isComplexKind(kind);
            EXPECT_LT(std::abs(ex[best].imag()), 1e-9 * std::abs(ex[best])) << "mode " << k;
        }
    }
}

}  // namespace
