// Bend-mode index against independent references: the exact solution of the bent
// symmetric slab in cylindrical coordinates (tests/kernels/BentSlabExact.h), the exact
// straight-slab dispersion equation, and Marcuse's closed-form bend loss where it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "kernels/duzar/duzar.h"
#include "tests/kernels/BentSlabExact.h"

namespace {

using namespace bentslab;

// The kernel's answer for a guide in micrometres at lambda = 1.55 um, and the bent slab
// it sees (the single-precision inputs).
struct KernelAnswer {
    float real[2];
    float loss[2];
    BentSlab seen[2];
};

KernelAnswer AskKernel(double ncore, double nclad, double widthUm, double radiusUm)
{
    constexpr double lambda = 1.55;
    float input[4] = {static_cast<float>(ncore), static_cast<float>(ncore - nclad),
                      static_cast<float>(widthUm / lambda), static_cast<float>(radiusUm / lambda)};
    KernelAnswer a{};
    Tarvik_bend_InP_real(input, a.real);
    Tarvik_bend_InP_imag(input, a.loss);
    for (int p = 0; p < 2; ++p)
        a.seen[p] = BentSlab{input[0], static_cast<double>(input[0]) - static_cast<double>(input[1]), input[2],
                             input[3], p == 1};
    return a;
}

struct BendCase {
    std::string name;
    double ncore, nclad, widthUm, radiusUm;
    double indexTolerance;
};

std::ostream& operator<<(std::ostream& os, const BendCase& c) { return os << c.name; }

class ExactBend : public ::testing::TestWithParam<BendCase> {};

// Loss within 5 % where it shows in single precision (above 1e-12), real index within
// the case's tolerance, TE and TM.
TEST_P(ExactBend, IndexAndLossMatchTheCylindricalSolution)
{
    const BendCase c = GetParam();
    const KernelAnswer a = AskKernel(c.ncore, c.nclad, c.widthUm, c.radiusUm);
    for (int p = 0; p < 2; ++p) {
        const cplx exact = ExactBendIndex(a.seen[p]);
        SCOPED_TRACE(p == 0 ? "TE" : "TM");
        EXPECT_NEAR(a.real[p], exact.real(), c.indexTolerance);
        if (-exact.imag() > 1e-12) {
            EXPECT_NEAR(a.loss[p] / -exact.imag(), 1.0, 0.05) << "exact loss " << -exact.imag();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Guides, ExactBend,
                         ::testing::Values(BendCase{"silica_R500", 1.4602, 1.444, 6.0, 500.0, 1e-5},
                                           BendCase{"silica_R1000", 1.4602, 1.444, 6.0, 1000.0, 1e-5},
                                           BendCase{"silica_R1600", 1.4602, 1.444, 6.0, 1600.0, 1e-5},
                                           BendCase{"InP_R40", 3.27, 3.17, 1.5, 40.0, 1e-5},
                                           BendCase{"InP_R100", 3.27, 3.17, 1.5, 100.0, 1e-5},
                                           BendCase{"InP_R200", 3.27, 3.17, 1.5, 200.0, 1e-5},
                                           BendCase{"silicon_R1", 3.48, 1.444, 0.3, 1.0, 1e-4},
                                           BendCase{"silicon_R2", 3.48, 1.444, 0.3, 2.0, 1e-4},
                                           BendCase{"silicon_R5", 3.48, 1.444, 0.3, 5.0, 1e-4}),
                         [](const ::testing::TestParamInfo<BendCase>& info) { return info.param.name; });

// A radius of a million wavelengths leaves the straight slab: its index within 1e-5 of
// the dispersion equation's, for low, medium and high contrast.
TEST(ExactBendStraightLimit, IndexOfTheStraightSlab)
{
    for (const BendCase& c :
         {BendCase{"silica", 1.4602, 1.444, 6.0, 1.55e6, 0}, BendCase{"InP", 3.27, 3.17, 1.5, 1.55e6, 0},
          BendCase{"silicon", 3.48, 1.444, 0.3, 1.55e6, 0}}) {
        const KernelAnswer a = AskKernel(c.ncore, c.nclad, c.widthUm, c.radiusUm);
        for (int p = 0; p < 2; ++p) {
            const BentSlab& s = a.seen[p];
            EXPECT_NEAR(a.real[p], StraightSlabIndex(s.ncore, s.nclad, s.width, s.tm), 1e-5) << c.name << " TM " << p;
        }
    }
}

// Marcuse's closed form for the TE loss of a symmetric slab bend (half width d, radius
// R to the centre), from the straight mode's beta, kappa and gamma:
//   alpha = gamma^2 kappa^2 exp(2 gamma d) exp(-2 gamma^3 R / (3 beta^2))
//           / (beta (1 + gamma d) (kappa^2 + gamma^2)),
// the power attenuation, so -Im neff = alpha / (2 k0). It linearises the bent profile
// and takes the straight mode's field up to the caustic: it holds for a weakly guiding
// slab whose mode the bend hardly disturbs (loss far below 1e-6). For a 4 um guide of
// index step 0.005 at R = 20 mm and 30 mm it lies 14 % and 11 % above the exact loss
// (4.28e-9 and 5.85e-12).
TEST(MarcuseBendLoss, WeaklyGuidingSlabAtLargeRadii)
{
    const double ncore = 1.449, nclad = 1.444, widthUm = 4.0;
    for (double radiusUm : {20000.0, 30000.0}) {
        const KernelAnswer a = AskKernel(ncore, nclad, widthUm, radiusUm);
        const BentSlab& s = a.seen[0];
        const double neff = StraightSlabIndex(s.ncore, s.nclad, s.width, false);
        const double beta = kK0 * neff, kappa = kK0 * std::sqrt(s.ncore * s.ncore - neff * neff),
                     gamma = kK0 * std::sqrt(neff * neff - s.nclad * s.nclad), d = 0.5 * s.width;
        const double alpha = gamma * gamma * kappa * kappa * std::exp(2.0 * gamma * d) *
                             std::exp(-2.0 * gamma * gamma * gamma * s.radius / (3.0 * beta * beta)) /
                             (beta * (1.0 + gamma * d) * (kappa * kappa + gamma * gamma));
        EXPECT_NEAR(a.loss[0] / (alpha / (2.0 * kK0)), 1.0, 0.2) << "R " << radiusUm << " um";
    }
}

}  // namespace
