// The finite-difference mode solver reads the cross-section settings by their
// own names: the mirror plane (SymmetrySwitch) and which class of modes it
// keeps (SymmetryKindSwitch), real or complex kernels (RealSwitch), the first
// or the second complex kernel (FirstKernelSwitch), and the PML cells
// (PMLSwitch, each side's switch and width). Checked on a mirror-symmetric
// strip: the half window keeping the even class holds the full window's
// fundamental, the odd class one of the full window's modes of lower index,
// whichever kernel the switches pick.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <ostream>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "engines/waveguide/CWaveGuideModeSolver.h"

namespace {

using cplx = std::complex<double>;
constexpr double kLambda = 1.55;
constexpr double kStart = 1.9;  // start index of the solves, between the strip's and the cladding's

// A silicon-nitride strip 2.0 x 0.5 um (n 2.0) in silica (1.45), mirror-
// symmetric about y = 0, on 0.1 um cells: lateral columns across 5 um (half:
// y > 0 only, the mirror plane before its first column), rows across 3.5 um.
struct Strip {
    std::vector<double> dcol, drow, centre;
    std::vector<cplx> eps;

    explicit Strip(bool half)
    {
        const double step = 0.1;
        const int cols = half ? 25 : 50, rows = 35;
        dcol.assign(cols, step);
        drow.assign(rows, step);
        for (int i = 0; i < cols; ++i) centre.push_back((i + 0.5) * step - (half ? 0.0 : 2.5));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const double x = (j + 0.5) * step;
                const bool core = std::abs(centre[i]) < 1.0 && x > 1.5 && x < 2.0;
                eps.push_back(core ? 4.0 : 1.45 * 1.45);
            }
    }
    TSModeGrid Grid() const
    {
        return {int(dcol.size()), int(drow.size()), kLambda, dcol.data(), drow.data(), eps.data(), centre.data()};
    }
};

// The X modes (semi- or full-vector) the solver finds from the start index.
std::vector<cplx> Solve(const TCCrossSectionSolverPar& settings, bool full, const Strip& strip, int modes)
{
    const int D = settings.RealSwitch != 0 ? 1 : 2;
    const int perCell = modes * D * (full ? 2 : 1);
    const std::size_t cells = strip.eps.size();
    std::vector<double> e(cells * perCell, 1.0), h(cells * perCell, 1.0), c(cells * perCell * (full ? 1 : 2), 0.0);
    std::vector<double> neff(static_cast<std::size_t>(modes) * D, 0.0);
    for (int m = 0; m < modes; ++m) neff[static_cast<std::size_t>(m) * D] = kStart;
    const TSModePass pass{full ? 1 : 2, full, perCell};
    TCWaveGuideModeSolver().FDModeSolver2D(settings, pass, strip.Grid(), e.data(), h.data(), c.data(), neff.data());
    std::vector<cplx> indices;
    for (int m = 0; m < modes; ++m)
        indices.emplace_back(neff[static_cast<std::size_t>(m) * D],
                             D == 2 ? neff[static_cast<std::size_t>(m) * D + 1] : 0.0);
    return indices;
}

double NearestDistance(cplx value, const std::vector<cplx>& values)
{
    double best = 1e300;
    for (const cplx& v : values) best = std::min(best, std::abs(v - value));
    return best;
}

double Fundamental(const std::vector<cplx>& values)
{
    double best = 0;
    for (const cplx& v : values) best = std::max(best, v.real());
    return best;
}

struct KernelCase {
    const char* name;
    std::uint8_t realSwitch;
    std::uint8_t firstKernelSwitch;
    bool full;
};
void PrintTo(const KernelCase& k, std::ostream* out) { *out << k.name; }

class ModeSolverSettings : public ::testing::TestWithParam<KernelCase> {
protected:
    TCCrossSectionSolverPar settings;
    void SetUp() override
    {
        settings.RealSwitch = GetParam().realSwitch;
        settings.FirstKernelSwitch = GetParam().firstKernelSwitch;
    }
};

TEST_P(ModeSolverSettings, SymmetryKindSwitchKeepsTheEvenOrTheOddModesOfTheMirroredStrip)
{
    const KernelCase k = GetParam();
    const std::vector<cplx> whole = Solve(settings, k.full, Strip(false), 4);
    const double fundamental = Fundamental(whole);
    ASSERT_GT(fundamental, 1.6) << k.name;
    settings.SymmetrySwitch = 1;
    settings.SymmetryKindSwitch = 1;
    const cplx even = Solve(settings, k.full, Strip(true), 1)[0];
    settings.SymmetryKindSwitch = 0;
    const cplx odd = Solve(settings, k.full, Strip(true), 1)[0];
    std::printf("%s: whole window %.8f, half window even %.8f, odd %.8f\n", k.name, fundamental, even.real(),
                odd.real());
    EXPECT_NEAR(even.real(), fundamental, 1e-6) << k.name;
    EXPECT_LT(NearestDistance(odd, whole), 1e-6) << k.name;
    EXPECT_LT(odd.real(), fundamental - 1e-3) << k.name;
}

TEST_P(ModeSolverSettings, PMLCellsGoOnlyWhereTheirSideIsSwitchedOn)
{
    const KernelCase k = GetParam();
    if (k.realSwitch != 0) GTEST_SKIP() << "the real kernels take no PML";
    settings.SymmetrySwitch = 1;
    settings.SymmetryKindSwitch = 1;
    const double hardWalls = Solve(settings, k.full, Strip(true), 1)[0].real();
    // PML of 8 cells on every side but the mirror plane's: the width before
    // the first column is set too, with its switch off.
    settings.PMLSwitch = 1;
    settings.PMLWidthYFirst = settings.PMLWidthYLast = settings.PMLWidthXFirst = settings.PMLWidthXLast = 8;
    settings.PMLYLastSwitch = settings.PMLXFirstSwitch = settings.PMLXLastSwitch = 1;
    const cplx absorbed = Solve(settings, k.full, Strip(true), 1)[0];
    EXPECT_NEAR(absorbed.real(), hardWalls, 1e-5) << k.name;
    EXPECT_LT(std::abs(absorbed.imag()), 1e-5) << k.name;
    // Cells before the mirror plane repeat the core's first column: the strip
    // grows wider and its index rises.
    settings.PMLYFirstSwitch = 1;
    EXPECT_GT(Solve(settings, k.full, Strip(true), 1)[0].real(), hardWalls + 1e-3) << k.name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, ModeSolverSettings,
                         ::testing::Values(KernelCase{"real semi", 1, 0, false}, KernelCase{"real full", 1, 0, true},
                                           KernelCase{"complex semi, first kernel", 0, 1, false},
                                           KernelCase{"complex semi, second kernel", 0, 0, false},
                                           KernelCase{"complex full, second kernel", 0, 0, true}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
