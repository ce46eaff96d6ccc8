// Overlap kernels: a port mode projected on its own port gives 1, on the other
// modes 0; mixtures are recovered; the effective width follows the slab's decay.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

struct Port {
  int code;
  double angle;
  double lambda = 1.55;
  double ncore = 1.50;
  double nclad = 1.45;
  double width = 6.0;
  int modes = 3;
  int n = 600;
  double h = 0.05;
  double centre = 14.0;  // from the start of the line
  std::vector<double> steps;
  std::vector<cplx> first, second;
  std::vector<double> neff;
  int found = 0;
  Port(int c, double a) : code(c), angle(a), steps(n, h), first(n * modes), second(n * modes), neff(modes) {
    int option = 3, status = -1;
    double t1 = 1e-10, t2 = 1e-8, t3 = 1e-3;
    found = modes;
    RAMODE1D3A(&angle, &code, &option, &n, &ncore, &nclad, &nclad, &width, &lambda, &modes, &found, neff.data(),
               D(first), D(second), steps.data(), &centre, &t1, &t2, &t3, &status);
    EXPECT_EQ(status, 0);
  }
  // Principal field of mode m: TE Ex (first table), TM Hx (second table).
  std::vector<cplx> mode(int m) const {
    std::vector<cplx> f(n);
    const std::vector<cplx>& t = code == 4 ? second : first;
    for (int j = 0; j < n; ++j) f[j] = t[j * modes + m];
    return f;
  }
  std::vector<cplx> project(std::vector<cplx> f) {
    std::vector<cplx> a(modes, cplx(9.0));
    double alpha = 0.5;
    int pade = 1, pml = 10;
    CROVERLAP1DA1(&alpha, &pade, &pml, &code, &lambda, &modes, &ncore, &nclad, &width, &centre, &angle, &n,
                  steps.data(), D(f), D(a));
    return a;
  }
};

struct PortCase {
  int code;
  double angle;
};

class PortProjection : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortProjection, ModesAreOrthonormal) {
  Port port(GetParam().code, GetParam().angle);
  ASSERT_EQ(port.found, 3);
  for (int m = 0; m < port.found; ++m) {
    const std::vector<cplx> a = port.project(port.mode(m));
    for (int k = 0; k < port.modes; ++k)
      EXPECT_NEAR(std::abs(a[k] - (k == m ? 1.0 : 0.0)), 0.0, 1e-3) << "mode " << m << " on " << k;
  }
}

TEST_P(PortProjection, RecoversTheAmplitudesOfAMixture) {
  Port port(GetParam().code, GetParam().angle);
  const std::vector<cplx> m0 = port.mode(0), m2 = port.mode(2);
  std::vector<cplx> f(port.n);
  const cplx a0(0.6, 0.0), a2(0.0, 0.8);
  for (int j = 0; j < port.n; ++j) f[j] = a0 * m0[j] + a2 * m2[j];
  const std::vector<cplx> a = port.project(f);
  EXPECT_NEAR(std::abs(a[0] - a0), 0.0, 1e-3);
  EXPECT_NEAR(std::abs(a[1]), 0.0, 1e-3);
  EXPECT_NEAR(std::abs(a[2] - a2), 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(PolarisationsAndTilts, PortProjection,
                         ::testing::Values(PortCase{2, 0.0}, PortCase{4, 0.0}, PortCase{2, 8.0}, PortCase{4, -8.0}));

TEST(PortProjection, ModesThePortDoesNotGuideGetZero) {
  Port port(2, 0.0);
  port.width = 1.0;  // single-mode now: modes 1 and 2 are cut off
  port.modes = 3;
  std::vector<cplx> f = port.mode(0);
  const std::vector<cplx> a = port.project(f);
  EXPECT_EQ(a[1], cplx(0.0));
  EXPECT_EQ(a[2], cplx(0.0));
}

TEST(PortProjection, InvalidInputGivesZeroAmplitudes) {
  Port port(2, 0.0);
  std::vector<cplx> f = port.mode(0);
  port.code = 9;
  for (const cplx& a : port.project(f)) EXPECT_EQ(a, cplx(0.0));
  port.code = 2;
  port.steps[5] = -1.0;
  for (const cplx& a : port.project(f)) EXPECT_EQ(a, cplx(0.0));
}

// Effective width: w + 2 d with the field down by the level (dB) at distance d.
TEST(EffectiveWidth, FollowsTheDecayOfTheFundamentalMode) {
  double lambda = 1.55, w = 4.0, nf = 1.46, ns = 1.45, level = 80.0, W = 0.0;
  EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
  // Exact fundamental TE index of the symmetric slab from the slab kernel.
  int code = 2, wanted = 1, found = 1, status = -1;
  double neff = 0.0, t1 = 1e-12, t2 = 1e-10, t3 = 1e-4;
  RAMODE1D30(&code, &nf, &ns, &ns, &w, &lambda, &wanted, &found, &neff, &t1, &t2, &t3, &status);
  ASSERT_EQ(status, 0);
  const double gamma = 2.0 * kPi / lambda * std::sqrt(neff * neff - ns * ns);
  const double d = level / (20.0 * std::log10(std::exp(1.0))) / gamma;
  EXPECT_NEAR(W, w + 2.0 * d, 1e-6 * W);
  // At 'level' dB below the edge value the field really is that small.
  EXPECT_NEAR(20.0 * std::log10(std::exp(-gamma * (W - w) / 2.0)), -level, 1e-6);
}

TEST(EffectiveWidth, GuidesWithoutAModeKeepTheirWidth) {
  double lambda = 1.55, w = 4.0, nf = 1.44, ns = 1.45, level = 50.0, W = -1.0;
  EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
  EXPECT_EQ(W, w);
  nf = 1.45 + 1e-12;  // practically no guidance: held to 100 wavelengths a side
  EFFECTIVEWIDTH(&lambda, &w, &nf, &ns, &level, &W);
  EXPECT_NEAR(W, w + 200.0 * lambda, 1e-9);
}

}  // namespace
