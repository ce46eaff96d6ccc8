// The 3D bend engine on the silicon-rib examples, run by the host program as
// a user runs them: the straight guide against its mode index, S-bends
// against the straight guide and the 2D bend engine on the rib's
// effective-index slab, circular bends (their guide centred or shifted)
// against the exact bend mode of the cross-section; the faults of the run's
// inputs, cancel and field planes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

#include "datamodel/CDeviceData.h"
#include "engines/bend/CSBend3DEngine.h"
#include "host/CEMUtil.h"
#include "kernels/zoriv/zoriv.h"
#include "runtime/CObject.h"
#include "runtime/MessageCodes.h"
#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

using enginerun::json;
using Complex = std::complex<double>;
namespace fs = std::filesystem;

constexpr double kLambda = 1.55;
constexpr double kK0 = 2 * M_PI / kLambda;
const char* const kBendFolder = "results/System1/Circuit1/RibSBend/Sim/";
const char* const kModeFolder = "results/System1/Circuit1/SiliconRib/Sim/";

double Db(Complex s) { return -10.0 * std::log10(std::norm(s)); }

void SetVariable(json& device, const std::string& name, double value)
{
    for (auto& v : device["variables"])
        if (v["name"] == name) {
            v["value"] = value;
            v["expression"] = std::to_string(value);
        }
}

// One venq run of a changed example.
struct RibRun {
    enginerun::ProjectFolder folder;
    json project;
    std::string path;
    enginerun::VenqRun venq;

    RibRun(const std::string& example, const std::function<void(json&, json&)>& change, bool y = false)
    {
        project = enginerun::LoadExampleInSharedLayout("examples/bend/" + example.substr(0, example.rfind('.')) + "/" +
                                                       example);
        json& circuit = project["project"]["systems"][0]["circuits"][0];
        json& device = enginerun::FirstConnector(project);
        // The circuit imposes its polarisation on its devices.
        circuit["solverSettings"]["polarization"] = y ? 2 : 1;
        device["solverSettings"]["polarization"] = y ? 2 : 1;
        if (change) change(project, device);
        path = folder.Write(project);
        venq = enginerun::RunVenq(path);
    }
    std::string Sim(const std::string& name) const { return (fs::path(path).parent_path() / name).string(); }
    std::string Bend(const std::string& suffix) const
    {
        const json& device = enginerun::FirstConnector(const_cast<json&>(project));
        return Sim(device["folder"].get<std::string>() + "/Sim/2" + suffix);
    }
    std::vector<Complex> S(const std::string& suffix) const
    {
        const auto rows = enginerun::ReadSParameterRows(Bend(suffix));
        return rows.empty() ? std::vector<Complex>{} : rows.back();
    }
    Complex Neff(bool y = false) const
    {
        return TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0,
                                              Sim(std::string(kModeFolder) + (y ? "1.ey.s.efi" : "1.ex.s.efi")));
    }
};

// A full-vector run of the changed example: the waveguide engine solves the
// two-component modes, the bend marches both transverse pairs.
void MakeFullVector(json& project, json& device)
{
    json& guide = project["project"]["systems"][0]["circuits"][0]["devices"][0];
    project["project"]["systems"][0]["circuits"][0]["solverSettings"]["vector"] = true;
    guide["solverSettings"]["vector"] = true;
    device["solverSettings"]["vector"] = true;
    device["solverSettings"]["option52"] = 1;
}

// The S-bend example with offset H and bend length L.
RibRun SBend(double H, double L, bool y, double delta = 0)
{
    return RibRun(
        "rib_sbend_3d.json",
        [&](json&, json& d) {
            SetVariable(d, "H", H);
            SetVariable(d, "L", L);
            SetVariable(d, "Delta", delta);
        },
        y);
}

TEST(Bend3DRun, StraightGuidePassesWithItsModeIndex)
{
    const RibRun run = SBend(0.0, 20.0, false);
    const std::vector<Complex> s = run.S(".ex.spm");
    ASSERT_EQ(s.size(), 4u) << run.venq.output;
    const Complex neff = run.Neff();
    ASSERT_GT(neff.real(), 1.5);
    const Complex expected = std::exp(Complex(0, -kK0 * neff.real() * 22.0));
    EXPECT_NEAR(std::abs(s[1]), 1.0, 1e-3);
    EXPECT_NEAR(std::abs(s[2] - expected), 0.0, 1e-3);
    EXPECT_EQ(s[1], s[2]);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[3], 0.0);
}

TEST(Bend3DRun, ZeroOffsetSBendEqualsTheStraightGuide)
{
    // A shift of 0.2 nm sends the guide through the propagation (the
    // straight shortcut takes only shifts below 0.1 nm); no cell changes.
    const RibRun run = SBend(0.0, 20.0, false, 0.0002);
    const std::vector<Complex> s = run.S(".ex.spm");
    ASSERT_EQ(s.size(), 4u) << run.venq.output;
    const Complex expected = std::exp(Complex(0, -kK0 * run.Neff().real() * 22.0));
    EXPECT_LT(std::abs(s[2] - expected), 1e-3) << s[2] << " against " << expected;
}

TEST(Bend3DRun, SBendLossRisesAsTheBendShortens)
{
    double previous = -1;
    for (const double L : {16.0, 8.0, 5.0}) {
        const RibRun run = SBend(2.0, L, true);
        const std::vector<Complex> s = run.S(".ey.spm");
        ASSERT_EQ(s.size(), 4u) << run.venq.output;
        EXPECT_LE(std::abs(s[2]), 1.0 + 1e-3);
        EXPECT_EQ(std::abs(s[1]), std::abs(s[2]));
        const double loss = Db(s[2]);
        std::printf("S-bend H = 2 um, L = %g um: %.4f dB\n", L, loss);
        EXPECT_GT(loss, previous) << "L = " << L;
        previous = loss;
    }
}

// Index of the fundamental mode of a three-layer slab.
double SlabIndex(int code, double core, double below, double above, double thickness)
{
    const int wanted = 1;
    int found = 0, status = 0;
    double neff[2] = {0, 0};
    const double t1 = 1e-10, t2 = 1e-8, t3 = 1e-3;
    RAMODE1D30(&code, &core, &below, &above, &thickness, &kLambda, &wanted, &found, neff, &t1, &t2, &t3, &status);
    return status == 0 ? neff[0] : 0.0;
}

TEST(Bend3DRun, GentleBendAgreesWithTheTwoDimensionalBendOnTheEffectiveIndexSlab)
{
    const double H = 2.0, L = 12.0;
    const RibRun rib = SBend(H, L, true);
    const std::vector<Complex> s3 = rib.S(".ey.spm");
    ASSERT_EQ(s3.size(), 4u) << rib.venq.output;

    // Y: E along the rib's width, TE in the vertical slabs (oxide, silicon, air),
    // TM in the lateral slab of their indices.
    const double core = SlabIndex(2, 3.476, 1.444, 1.0, 0.24), cladding = SlabIndex(2, 3.476, 1.444, 1.0, 0.12);
    ASSERT_GT(core, cladding);
    const RibRun slab("cosine_sbend.json", [&](json& project, json& d) {
        enginerun::SetWavelengths(project, kLambda, kLambda, 1);
        project["project"]["systems"][0]["circuits"][0]["solverSettings"]["polarization"] = 2;
        d["solverSettings"]["polarization"] = 2;
        d["indexModel"]["rows"][1] = "Real," + std::to_string(cladding);
        d["channels"][0]["material"]["indexModel"]["rows"][1] = "Real," + std::to_string(core);
        for (const auto& [name, value] :
             {std::pair{"W1", 0.48}, {"W2", 0.48}, {"H", H}, {"L", L}, {"L1", 1.0}, {"L2", 1.0}})
            SetVariable(d, name, value);
        // The rib's window (2.4 um in cells of 0.04 um) and PML, the same step along the path.
        for (const auto& [name, value] : {std::pair{"ComputationWindow", "2.4"},
                                          {"NumberOfMesh", "60"},
                                          {"PropogationStep", "0.2"},
                                          {"PML Y-min", "8"},
                                          {"PML Y-max", "8"}})
            enginerun::SetSolverParameter(project, name, value);
    });
    const auto rows = enginerun::ReadSParameterRows(slab.Sim("results/cosine_sbend/Sim/1.ey.spm"));
    ASSERT_FALSE(rows.empty()) << slab.venq.output;
    ASSERT_EQ(rows.back().size(), 4u);
    const double loss3 = Db(s3[2]), loss2 = Db(rows.back()[2]);
    std::printf("gentle S-bend (H %g, L %g um): 3D %.4f dB, effective-index slab %.4f dB\n", H, L, loss3, loss2);
    EXPECT_NEAR(loss3, loss2, 0.2);
}

// The 90- or 180-degree bend example of radius R (an ellipse with equal axes),
// semi- or full-vector; its guide shifted by `delta` towards the centre of
// curvature, R measured at the guide.
RibRun CircularBend(double R, bool half, bool fullVector = false, double delta = 0)
{
    return RibRun(
        "rib_bend90_3d.json",
        [&](json& p, json& d) {
            d["componentType"] = half ? 1004005 : 1004001;
            SetVariable(d, "H", (half ? 2 : 1) * (R + delta));
            SetVariable(d, "L", R + delta);
            SetVariable(d, "Delta", delta);
            if (fullVector) {
                MakeFullVector(p, d);
                d["solverSettings"]["option52"] = 0;  // the launched polarisation alone
            }
        },
        true);
}

// The index of the rib's fundamental Y mode bent to radius R (along the
// guide's axis): the exact mode of the bent cross-section (exact conformal
// frame, PML as the engine's), semi- or full-vector.
Complex ExactBendIndex(double R, bool fullVector = false)
{
    const int pml = 8, ny = 60, nx = 35, NC = ny + 2 * pml;
    const double h = 0.04;
    std::vector<double> dcol(NC, h), drow(nx, h), centres(NC);
    std::vector<Complex> scol(NC), srow(nx), eps(static_cast<std::size_t>(NC) * nx), field(eps.size());
    const int zero = 0;
    PMLBC1D2(&NC, &pml, &pml, dcol.data(), reinterpret_cast<double*>(scol.data()));
    PMLBC1D2(&nx, &zero, &zero, drow.data(), reinterpret_cast<double*>(srow.data()));
    for (int c = 0; c < NC; ++c) {
        const double y = (c - pml + 0.5) * h - 1.2;
        centres[c] = y;
        // The column's distance from the guide's axis across the bent rib (exact map).
        const double across = R * std::expm1(y / R);
        for (int r = 0; r < nx; ++r) {
            const double x = (r + 0.5) * h;
            const double n = x < 0.6 ? 1.444 : x < 0.72 ? 3.476 : (x < 0.84 && std::fabs(across) < 0.24) ? 3.476 : 1.0;
            eps[static_cast<std::size_t>(r) * NC + c] = n * n;
        }
    }
    // Y: Hx (semi-vector code 4), the (Hx, Hy) pair (full-vector code 2).
    const int code = fullVector ? 2 : 4, modes = 1, option = 0;
    const double v = 0;
    Complex neff(2.64, 0);
    if (fullVector) field.resize(2 * field.size());
    (fullVector ? CFMODE13 : CSMODE13)(&code, &NC, &NC, &nx, &modes, &modes, &option, &kLambda, dcol.data(),
                                       drow.data(), &v, &v, &v, &v, reinterpret_cast<double*>(eps.data()),
                                       reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&neff),
                                       reinterpret_cast<double*>(scol.data()), reinterpret_cast<double*>(srow.data()),
                                       &R, centres.data());
    return neff;
}

// The bend loss of that mode per quarter circle.
double ExactQuarterLoss(double R, bool fullVector = false)
{
    return -20.0 / std::log(10.0) * kK0 * ExactBendIndex(R, fullVector).imag() * M_PI * R / 2;
}

// Both sides in the exact conformal frame (the k0^2 term and the vertical
// derivative times e^{2u/R}): measured within 0.9 % of the bend mode's loss at
// each radius (3.34, 1.98, 0.98 dB per quarter).
TEST(Bend3DRun, CircularBendLossIsTheBendModeLossAndFallsWithRadius)
{
    std::vector<double> losses;
    for (const double R : {3.0, 4.0, 5.0}) {
        // The half circle has one more quarter than the quarter circle and the same two junctions.
        const RibRun quarter = CircularBend(R, false), half = CircularBend(R, true);
        const std::vector<Complex> q = quarter.S(".ey.spm"), s = half.S(".ey.spm");
        ASSERT_EQ(q.size(), 4u) << quarter.venq.output;
        ASSERT_EQ(s.size(), 4u) << half.venq.output;
        const double perQuarter = Db(s[2]) - Db(q[2]), exact = ExactQuarterLoss(R);
        std::printf("R = %g um: %.4f dB per quarter circle, exact bend mode %.4f dB\n", R, perQuarter, exact);
        EXPECT_NEAR(perQuarter, exact, 0.02 * exact);
        losses.push_back(perQuarter);
    }
    // Each radius step divides the loss by a clear factor (the bend mode's: 1.67
    // from 3 to 4 um, 2.04 from 4 to 5 um).
    EXPECT_GT(losses[0] / losses[1], 1.4);
    EXPECT_GT(losses[1] / losses[2], 1.4);
}

// A guide shifted by Delta towards the centre of curvature: R is measured at
// the shifted guide, so the bent guide is the centred one in a window moved by
// Delta and carries the same bend mode. One more quarter circle (half circle
// over quarter circle: the junctions cancel) changes S21 alike with and
// without the shift, by the exact bend mode's exp(-i k0 n_bend R pi/2). The
// conformal frame's reference line moves with the guide: measured from the
// window's middle, the frame's index factor was off by e^{-4 Delta/R} (8 % at
// Delta 0.08 um, R 4 um). A small shift inwards meets the bend mode, which lies
// outward, at the junctions: the quarter circle passes more than with the guide
// centred, and outwards less.
TEST(Bend3DRun, ShiftedGuideInACircularBendCarriesTheCentredGuidesBendMode)
{
    const double R = 4.0;
    struct Bend {
        Complex quarter, onward;  // S21 of the quarter circle, half circle over quarter circle
    };
    const auto bend = [&](double delta) {
        const RibRun quarter = CircularBend(R, false, false, delta), half = CircularBend(R, true, false, delta);
        const std::vector<Complex> q = quarter.S(".ey.spm"), s = half.S(".ey.spm");
        EXPECT_EQ(q.size(), 4u) << quarter.venq.output;
        EXPECT_EQ(s.size(), 4u) << half.venq.output;
        if (q.size() != 4 || s.size() != 4) return Bend{};
        const Bend b{q[2], s[2] / q[2]};
        std::printf("Delta %+.2f um: quarter S21 %.4f%+.4fi, half S21 %.4f%+.4fi, onward %.4f%+.4fi\n", delta,
                    q[2].real(), q[2].imag(), s[2].real(), s[2].imag(), b.onward.real(), b.onward.imag());
        return b;
    };
    const Complex exact = std::exp(Complex(0.0, -1.0) * kK0 * ExactBendIndex(R) * M_PI * R / 2.0);
    std::printf("exact bend mode onward %.4f%+.4fi\n", exact.real(), exact.imag());
    const Bend centred = bend(0.0);
    EXPECT_LT(std::abs(centred.onward - exact), 3e-2);
    for (const double delta : {0.08, -0.08}) {  // two cells of the mode mesh
        const Bend shifted = bend(delta);
        EXPECT_LT(std::abs(shifted.onward - centred.onward), 2e-2) << delta;
        EXPECT_LT(std::abs(shifted.onward - exact), 2e-2) << delta;
        EXPECT_EQ(std::abs(shifted.quarter) > std::abs(centred.quarter), delta > 0) << delta;
    }
}

// The same full-vector: the march of both pairs and the full-vector bend mode,
// both in the frame's anisotropic medium. Measured 3.310 and 0.983 dB per
// quarter at R 3 and 5 um, the bend mode's 3.293 and 0.981 dB (R 4 um: 1.995,
// 1.985 dB); the first-order map, which both sides took before, gave 6.65,
// 4.90 and 3.23 dB at R 3, 4 and 5 um. An instrumented build checks R 3 um
// alone: the larger radius runs the same march on more steps.
TEST(Bend3DVector, FullVectorCircularBendLossIsTheBendModeLoss)
{
    const std::vector<double> radii =
        enginerun::kInstrumented ? std::vector<double>{3.0} : std::vector<double>{3.0, 5.0};
    for (const double R : radii) {
        const RibRun quarter = CircularBend(R, false, true), half = CircularBend(R, true, true);
        const std::vector<Complex> q = quarter.S(".ey.spm"), s = half.S(".ey.spm");
        ASSERT_EQ(q.size(), 4u) << quarter.venq.output;
        ASSERT_EQ(s.size(), 4u) << half.venq.output;
        const double perQuarter = Db(s[2]) - Db(q[2]), exact = ExactQuarterLoss(R, true);
        std::printf("full-vector R = %g um: %.4f dB per quarter circle, bend mode %.4f dB\n", R, perQuarter, exact);
        EXPECT_NEAR(perQuarter, exact, 0.02 * exact);
    }
}

TEST(Bend3DRun, QuarterEllipseSeenFromItsOtherEndIsReciprocal)
{
    // Seen from port 2 a quarter ellipse of semi-axes (a, b) and straights
    // (L1, L2) is the one of (b, a) and (L2, L1): both must give the same S21.
    const auto ellipse = [](double H, double L, double L1, double L2) {
        return RibRun(
            "rib_bend90_3d.json",
            [&](json&, json& d) {
                SetVariable(d, "H", H);
                SetVariable(d, "L", L);
                SetVariable(d, "L1", L1);
                SetVariable(d, "L2", L2);
            },
            true);
    };
    const RibRun a = ellipse(6.0, 8.0, 1.0, 2.0), b = ellipse(8.0, 6.0, 2.0, 1.0);
    const std::vector<Complex> sa = a.S(".ey.spm"), sb = b.S(".ey.spm");
    ASSERT_EQ(sa.size(), 4u) << a.venq.output;
    ASSERT_EQ(sb.size(), 4u) << b.venq.output;
    std::printf("ellipse 6 x 8: %.5f dB, 8 x 6 reversed: %.5f dB, |dS21| %.5f\n", Db(sa[2]), Db(sb[2]),
                std::abs(sa[2] - sb[2]));
    // Projected with the far port's adjoint mode, the radiation still in the
    // window at the end does not count: measured 0.17 % of the loss (0.79 dB),
    // |dS21| 1.9e-4 (with a power-weighted overlap 2 % and 1.7e-3).
    EXPECT_NEAR(Db(sa[2]), Db(sb[2]), 0.01 * Db(sa[2]));
    EXPECT_LT(std::abs(sa[2] - sb[2]), 1e-3);
}

TEST(Bend3DPlan, CircleIsTheEllipseWithEqualAxes)
{
    TSBend3DProblem problem;
    problem.BendKind = 2;
    problem.Guide.W1 = problem.Guide.W2 = 0.5;
    problem.Dz = 0.2;
    problem.Arc.Angle = 90;
    problem.Arc.A = problem.Arc.B = 6.0;
    problem.Arc.ArcSteps = 47;
    problem.Arc.AngleStep = 90.0 / 47;
    for (const bool reversed : {false, true}) {
        const std::vector<TSBendStep> plan = TCSBend3DEngine::Plan(problem, reversed);
        ASSERT_EQ(plan.size(), 47u);
        double length = 0;
        for (const TSBendStep& step : plan) {
            EXPECT_NEAR(step.Curvature, 1.0 / 6.0, 1e-6);
            length += step.Ds;
        }
        EXPECT_NEAR(length, M_PI * 6.0 / 2, 1e-5);
    }
}

TEST(Bend3DPlan, SBendOfTwoCircularArcsHasTheirRadius)
{
    // The path helpers take (type, H, L, b, x): called by role, each half of
    // a two-arc S-bend has r = (H^2 / L^2 + 1) L^2 / (4 H).
    TSBend3DProblem problem;
    problem.BendKind = 1;
    problem.Path.PathType = 3;
    problem.Path.H = 2.0;
    problem.Path.L = 20.0;
    problem.Guide.W1 = problem.Guide.W2 = 0.5;
    problem.Dz = 0.1;
    const double r = (4.0 / 400.0 + 1) * 400.0 / 8.0;
    const std::vector<TSBendStep> plan = TCSBend3DEngine::Plan(problem, false);
    ASSERT_EQ(plan.size(), 200u);
    double length = 0;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        EXPECT_NEAR(std::fabs(plan[k].Curvature), 1.0 / r, 1e-4) << k;
        EXPECT_GT(plan[k].Curvature * (k < 100 ? 1 : -1), 0.0) << k;
        length += plan[k].Ds;
    }
    EXPECT_NEAR(length, 2 * r * std::asin(10.0 / r), 1e-3);
}

TEST(Bend3DHelpers, FieldsMoveBetweenTheGrids)
{
    std::vector<Complex> half{1.0, 2.0, 0.0, 0.0};
    TCSBend3DEngine::UnfoldSymmetricField(2, 1, -1, half.data());
    EXPECT_EQ(half, (std::vector<Complex>{-2.0, -1.0, 1.0, 2.0}));

    TSBend3DGrid grid;
    grid.N1 = 2;
    grid.N2 = 3;
    grid.Nodes1 = {-0.5, 0, 0.5};
    grid.Nodes2 = {0, 0.1, 0.3, 0.6};
    grid.Steps1 = {0.5, 0.5};
    grid.Steps2 = {0.1, 0.2, 0.3};
    TCSBend3DEngine::MakeUpPML(grid);
    ASSERT_EQ(grid.Nodes1p.size(), grid.Nodes1.size());
    ASSERT_EQ(grid.Steps2p.size(), grid.Steps2.size());
    for (std::size_t i = 0; i < grid.Nodes1.size(); ++i) EXPECT_DOUBLE_EQ(grid.Nodes1p[i], grid.Nodes1[i]);
    for (std::size_t i = 0; i < grid.Steps2.size(); ++i) EXPECT_NEAR(grid.Steps2p[i], grid.Steps2[i], 1e-15);
    grid.P1Low = grid.P1High = grid.P2Low = grid.P2High = 3;
    TCSBend3DEngine::MakeUpPML(grid);
    ASSERT_EQ(grid.Nodes1p.size(), 9u);
    EXPECT_DOUBLE_EQ(grid.Nodes1p.front(), -2.0);
    EXPECT_DOUBLE_EQ(grid.Nodes2p.back(), 1.5);
    const std::vector<Complex> ones(grid.Cells(), 1.0);
    std::vector<Complex> padded(grid.PaddedCells(), 0.0), back(grid.Cells(), 0.0);
    TCSBend3DEngine::PadFieldEdges(grid, ones.data(), padded.data());
    for (const Complex& v : padded) ASSERT_EQ(v, 1.0);
    TCSBend3DEngine::CopyInnerBlock(grid, padded.data(), back.data());
    EXPECT_EQ(back, ones);
}

// --- faults and refusals -------------------------------------------------------

TEST(Bend3DFaults, StraightShortcutWritesOnlyIntoTheRunsMatrix)
{
    // Port 1 asks two modes, port 2 one: the matrix of the run is 3 x 3; only
    // mode 0 passes, nothing lands beyond the nine entries.
    const RibRun run("rib_sbend_3d.json", [](json&, json& d) {
        SetVariable(d, "H", 0.0);
        d["ports"][0]["modes"] = 2;
    });
    const std::vector<Complex> s = run.S(".ex.spm");
    ASSERT_EQ(s.size(), 9u) << run.venq.output;
    for (std::size_t k = 0; k < 9; ++k) {
        if (k == 2 || k == 6)
            EXPECT_NEAR(std::abs(s[k]), 1.0, 1e-6) << k;
        else
            EXPECT_EQ(s[k], 0.0) << k;
    }

    TSBend3DModeFiles files;
    files.Neff = run.Sim(std::string(kModeFolder) + "1.ex.s.efi");
    TSBend3DProblem problem;
    problem.Modes[0] = 2;
    problem.Modes[1] = 1;
    std::vector<Complex> guarded(16, Complex(7.0, 7.0));
    TCSBend3DEngine::Straight3DWaveguide(files, problem, 10.0, guarded.data());
    for (std::size_t k = 9; k < guarded.size(); ++k) EXPECT_EQ(guarded[k], Complex(7.0, 7.0)) << k;
}

TEST(Bend3DFaults, CountsAndGridsAreCheckedBeforeAnythingIsAllocated)
{
    // Through the engine: mode counts out of range are refused with a message and no file.
    const RibRun base("rib_sbend_3d.json", {});
    ASSERT_TRUE(fs::exists(base.Bend(".ex.spm"))) << base.venq.output;
    for (const int modes : {-1, 1000}) {
        enginerun::DesignRun design(base.path);
        TCDeviceData* device = design.Device("RibSBend");
        ASSERT_NE(device, nullptr);
        ASSERT_NE(device->GetPort(1), nullptr);
        device->GetPort(1)->ModeCount = modes;
        TCSBend3DEngine engine;
        const auto files = design.Execute(engine, *device);
        ASSERT_TRUE(files.has_value());
        EXPECT_TRUE(files->empty());
        EXPECT_FALSE(fs::exists(base.Bend(".ex.spm")));
        const auto boxes = design.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().find("mode count"), std::string::npos) << boxes.back();
    }

    // A failure inside the march (here the index file is gone) ends the run
    // through its exception path: the message, no file, no list.
    fs::remove(base.Sim(std::string(kModeFolder) + "1.ex.dex"));
    {
        enginerun::DesignRun design(base.path);
        TCDeviceData* device = design.Device("RibSBend");
        ASSERT_NE(device, nullptr);
        TCSBend3DEngine engine;
        EXPECT_FALSE(design.Execute(engine, *device).has_value());
        EXPECT_FALSE(fs::exists(base.Bend(".ex.spm")));
        const auto boxes = design.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().rfind("There are some errors during 3D-Cylindrical BPM simulation. (", 0), 0u)
            << boxes.back();
    }

    // The solver: a grid whose lines do not match its counts, and mode files of another grid.
    TCSBend3DEngine engine;
    TSBend3DProblem problem;
    TSBend3DModeFiles files;
    TSBend3DGrid grid;
    grid.N1 = 4;
    grid.N2 = 2;
    grid.Nodes1 = {0, 1, 2};  // 3 lines for 4 cells
    grid.Nodes2 = {0, 1, 2};
    grid.Steps1 = {1, 1, 1, 1};
    grid.Steps2 = {1, 1};
    std::vector<Complex> s(4, Complex(5.0, 0.0));
    EXPECT_THROW(engine.NumericalBend3D(problem, files, grid, s.data(), s.data()), std::invalid_argument);
    grid.Nodes1 = {0, 1, 2, 3, 4};
    files.N1f = 3;
    files.N2f = 2;
    EXPECT_THROW(engine.NumericalBend3D(problem, files, grid, s.data(), s.data()), std::invalid_argument);
    problem.Modes[0] = problem.Modes[1] = 0;
    EXPECT_THROW(engine.NumericalBend3D(problem, files, grid, s.data(), s.data()), std::invalid_argument);
    for (const Complex& v : s) EXPECT_EQ(v, Complex(5.0, 0.0));

    // Output planes outside the grid size nothing.
    TSBend3DPlanes planes;
    planes.YZ = {2};  // the grid has 2 cells along its second axis
    EXPECT_FALSE(planes.Prepare(grid, 10, false));
    EXPECT_TRUE(planes.AmpYZ.empty());
    planes.YZ = {1};
    planes.StepZ = 3;
    ASSERT_TRUE(planes.Prepare(grid, 10, false));
    EXPECT_EQ(planes.CountZ, 5);  // the launch, steps 3, 6, 9 and the last
}

TEST(Bend3DRun, CancelledRunLeavesNoFile)
{
    const RibRun run("rib_sbend_3d.json", {});
    ASSERT_TRUE(fs::exists(run.Bend(".ex.spm"))) << run.venq.output;
    enginerun::DesignRun design(run.path);
    TCDeviceData* device = design.Device("RibSBend");
    ASSERT_NE(device, nullptr);
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekSBend3D));
    ASSERT_NE(engine, nullptr);
    engine->Cancel = true;
    const auto files = design.Execute(*engine, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(fs::exists(run.Bend(".ex.spm")));
}

TEST(Bend3DRun, FieldRunWritesThePlanesAndKeepsTheModeInAStraightGuide)
{
    const RibRun run("rib_sbend_3d.json", [](json&, json& d) {
        SetVariable(d, "H", 0.0);
        SetVariable(d, "Delta", 0.0002);
        d["solverSettings"]["sParameterRun"] = false;
        d["solverSettings"]["xyPlanes"] = "0 22";
    });
    for (const char* plane : {".yz", ".xz", ".xy"})
        for (const char* ext : {".fld", ".phi"})
            EXPECT_TRUE(fs::exists(run.Bend(std::string(plane) + ".ex.s" + ext))) << plane << ext << run.venq.output;
    // XY planes at z = 0 and 22 um: Y first (60 cells) then X (35), two planes of 60 rows of 35.
    std::ifstream in(run.Bend(".xy.ex.s.fld"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], " 3");
    ASSERT_EQ(lines.size(), 5u + 60 + 35 + 2 * 60 * 35 + 1);
    double first = 0, last = 0;
    for (std::size_t i = 0; i < 60 * 35; ++i) {
        first = std::max(first, std::atof(lines[5 + 95 + i].c_str()));
        last = std::max(last, std::atof(lines[5 + 95 + 60 * 35 + i].c_str()));
    }
    EXPECT_GT(first, 0.0);
    EXPECT_NEAR(last / first, 1.0, 1e-3);
}

// A full-vector S-bend with no offset (a 20 um guide between its 1 um ends).
void MakeStraightFullVector(json& p, json& d)
{
    SetVariable(d, "H", 0.0);
    SetVariable(d, "L", 20.0);
    SetVariable(d, "Delta", 0.0002);
    MakeFullVector(p, d);
}

// Full-vector, two-component mode files: the marched pairs projected on the far
// port's own full-vector mode (its E and H as the waveguide engine solved them). A
// guide with no offset that goes through the propagation is the straight guide of its
// full-vector index, and the other polarisation's mode receives next to nothing.
TEST(Bend3DVector, FullVectorStraightSBendIsTheStraightGuide)
{
    const RibRun run("rib_sbend_3d.json", [](json& p, json& d) {
        MakeStraightFullVector(p, d);
        p["project"]["systems"][0]["circuits"][0]["solverSettings"]["polarization"] = 3;
        d["solverSettings"]["polarization"] = 3;
    });
    const std::vector<Complex> s = run.S(".ey.spm"), cross = run.S(".ey.x.spm");
    ASSERT_EQ(s.size(), 4u) << run.venq.output;
    ASSERT_EQ(cross.size(), 4u) << run.venq.output;
    const Complex neff = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, run.Sim(std::string(kModeFolder) + "1.ey.f.efi"));
    ASSERT_GT(neff.real(), 2.0);
    const Complex expected = std::exp(Complex(0, -kK0 * neff.real() * 22.0));
    EXPECT_NEAR(std::abs(s[2]), 1.0, 1e-3);
    EXPECT_LT(std::abs(s[2] - expected), 1e-3) << s[2] << " against " << expected;
    EXPECT_EQ(s[1], s[2]);
    EXPECT_LT(std::abs(cross[2]), 1e-3);
}

// The rib's mode mesh, cells 0.08 um across, 0.04 um vertically.
json& RibMesh(json& project, const char* axis)
{
    return project["project"]["systems"][0]["circuits"][0]["devices"][0]["solverSettings"][axis]["sections"][0];
}

// The quarter bend example (R 6 um, steps of 0.2 um) run in circuit
// polarisation 1 (X), 2 (Y) or 3 (both), semi- or full-vector, on a mode
// mesh of half the lateral cells.
RibRun QuarterBendIn(int polarization, bool fullVector)
{
    return RibRun("rib_bend90_3d.json", [&](json& p, json& d) {
        if (fullVector) MakeFullVector(p, d);
        p["project"]["systems"][0]["circuits"][0]["solverSettings"]["polarization"] = polarization;
        d["solverSettings"]["polarization"] = polarization;
        enginerun::SetSolverParameter(p, "PropogationStep", "0.2");
        RibMesh(p, "horizontalMesh")["points"] = 31;
    });
}

// The pre-run of a one-polarisation run solves that polarisation's modes
// alone. The full-vector bend once read the other polarisation's mode files
// for its cross-polar matrix all the same: their readers' "No index file"
// messages ended the run with status 3, its S file written. A run of X or Y
// alone ends with 0 and writes that polarisation's S file, the rows of the
// same polarisation in the run of both, and no file of the other one; the
// cross-polar file needs the other's modes, so it is not written either.
TEST(Bend3DVector, OnePolarisationRunNeedsOnlyItsOwnModeFiles)
{
    for (const bool full : {false, true}) {
        const RibRun both = QuarterBendIn(3, full);
        ASSERT_EQ(both.venq.status, 0) << both.venq.output;
        EXPECT_EQ(fs::exists(both.Bend(".ex.y.spm")), full);
        for (const bool y : {false, true}) {
            SCOPED_TRACE(std::string(full ? "full-vector " : "semi-vector ") + (y ? "Y" : "X"));
            const RibRun one = QuarterBendIn(y ? 2 : 1, full);
            EXPECT_EQ(one.venq.status, 0) << one.venq.output;
            EXPECT_EQ(one.venq.output.find("No index file"), std::string::npos) << one.venq.output;
            const std::string own = y ? ".ey" : ".ex", other = y ? ".ex" : ".ey";
            const std::vector<Complex> s = one.S(own + ".spm"), reference = both.S(own + ".spm");
            ASSERT_EQ(s.size(), 4u) << one.venq.output;
            ASSERT_EQ(reference.size(), 4u) << both.venq.output;
            for (std::size_t k = 0; k < s.size(); ++k) EXPECT_LT(std::abs(s[k] - reference[k]), 1e-6) << k;
            EXPECT_GT(std::abs(s[2]), 0.01);
            for (const std::string& absent : {other + ".spm", own + (y ? ".x" : ".y") + ".spm"})
                EXPECT_FALSE(fs::exists(one.Bend(absent))) << absent;
        }
    }
}

// An X run after a run of both: its cross-polar matrix projects on the Y modes
// while they are the present cross-section's, and is left out once the
// cross-section has changed (its mesh here): the X pre-run then solves X again
// and the Y files are older ones, on another grid.
TEST(Bend3DVector, OnePolarisationCrossPolarMatrixTakesOnlyCurrentModes)
{
    RibRun run = QuarterBendIn(3, true);
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    const std::vector<Complex> reference = run.S(".ex.y.spm");
    ASSERT_EQ(reference.size(), 4u);
    json project = run.project;
    project["project"]["systems"][0]["circuits"][0]["solverSettings"]["polarization"] = 1;
    enginerun::FirstConnector(project)["solverSettings"]["polarization"] = 1;

    run.folder.Write(project);
    const enginerun::VenqRun same = enginerun::RunVenq(run.path);
    ASSERT_EQ(same.status, 0) << same.output;
    const std::vector<Complex> cross = run.S(".ex.y.spm");
    ASSERT_EQ(cross.size(), 4u) << same.output;
    for (std::size_t k = 0; k < cross.size(); ++k) EXPECT_LT(std::abs(cross[k] - reference[k]), 1e-6) << k;

    RibMesh(project, "horizontalMesh")["points"] = 37;
    run.folder.Write(project);
    const enginerun::VenqRun changed = enginerun::RunVenq(run.path);
    EXPECT_EQ(changed.status, 0) << changed.output;
    EXPECT_EQ(run.S(".ex.spm").size(), 4u) << changed.output;
    EXPECT_FALSE(fs::exists(run.Bend(".ex.y.spm")));
}

// A mode file the run needs that was deleted since the pre-run made it (a
// lost H field file here) is made again by the next pre-run: the bend runs
// with every mode file there, without a reader's "No index file" message.
TEST(Bend3DVector, MissingOwnModeFileIsMadeAgain)
{
    const RibRun x = QuarterBendIn(1, true);
    ASSERT_EQ(x.venq.status, 0) << x.venq.output;
    const std::string lost = x.Sim(std::string(kModeFolder) + "1.ex.f.hfd");
    ASSERT_TRUE(fs::remove(lost));
    const enginerun::VenqRun again = enginerun::RunVenq(x.path);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.output.find("No index file"), std::string::npos) << again.output;
    EXPECT_TRUE(fs::exists(lost));
    EXPECT_EQ(x.S(".ex.spm").size(), 4u) << again.output;
}

// The rib's slab cut back to the rib: a silicon strip 0.48 x 0.24 um on oxide, in air.
// Its X (TM-like) mode is guided; launched full-vector, a zero-offset S-bend passes it
// whole. The full-vector step once gave 1.003 here at steps of 0.2 um and diverged at
// 0.05 um (evanescent eigenvalues of the pair with gain).
TEST(Bend3DVector, FullVectorXStripKeepsItsPower)
{
    const RibRun run("rib_sbend_3d.json", [](json& p, json& d) {
        MakeStraightFullVector(p, d);
        for (auto& domain : p["project"]["systems"][0]["circuits"][0]["devices"][0]["materialDomains"])
            if (domain["name"] == "Slab") {
                json& shape = domain["domain"]["crossShape"];
                shape["left"] = 0.96, shape["leftExpr"] = "0.96";
                shape["width"] = 0.48, shape["widthExpr"] = "0.48";
            }
    });
    const std::vector<Complex> s = run.S(".ex.spm");
    ASSERT_EQ(s.size(), 4u) << run.venq.output;
    const Complex neff = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, run.Sim(std::string(kModeFolder) + "1.ex.f.efi"));
    ASSERT_GT(neff.real(), 1.444);
    EXPECT_NEAR(std::abs(s[2]), 1.0, 1e-3);
    EXPECT_LT(std::abs(s[2] - std::exp(Complex(0, -kK0 * neff.real() * 22.0))), 1e-3) << s[2];
}

// The sample rows of a one-plane YZ amplitude file with S y samples: the five
// header lines, F z values and S y values, then F rows of S samples, one per
// line. Empty when the file does not have that shape.
std::vector<std::vector<std::string>> YzRows(const std::string& path, std::size_t S)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    if (lines.size() < 5 + S || (lines.size() - 5 - S) % (S + 1) != 0) return {};
    const std::size_t F = (lines.size() - 5 - S) / (S + 1);
    std::vector<std::vector<std::string>> rows(F);
    for (std::size_t f = 0; f < F; ++f) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(5 + F + S + f * S);
        rows[f].assign(first, first + static_cast<std::ptrdiff_t>(S));
    }
    return rows;
}

TEST(Bend3DRun, RowOrderSwitchReversesTheYzSamplesFromEitherPort)
{
    // An S-bend with an offset: the field leaves off the guide's axis, so its YZ
    // rows are not symmetric. Every row (60 y samples) comes reversed when "Dir"
    // is clear, for a launch at either port.
    for (const int port : {0, 1}) {
        std::vector<std::vector<std::string>> rows[2];
        for (const int dir : {0, 1}) {
            const RibRun run("rib_sbend_3d.json", [&](json&, json& d) {
                SetVariable(d, "H", 1.0);
                SetVariable(d, "Dir", dir);
                d["solverSettings"]["sParameterRun"] = false;
                d["solverSettings"]["inputPort"] = port;
            });
            rows[dir] = YzRows(run.Bend(".yz.ex.s.fld"), 60);
            ASSERT_GT(rows[dir].size(), 2u) << run.venq.output;
        }
        ASSERT_EQ(rows[0].size(), rows[1].size());
        EXPECT_NE(rows[0], rows[1]) << "port " << port;
        for (auto& row : rows[0]) std::reverse(row.begin(), row.end());
        EXPECT_EQ(rows[0], rows[1]) << "port " << port;
    }
}

// Stands in for the progress window of a live field view: the captions and the
// real parts of the lines sent.
class LiveView : public TCObject {
    VYR_CLASS(LiveView, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        if (message.Code == ME_TASK_CAPTION) Captions.emplace_back(reinterpret_cast<const char*>(message.LParam));
        if (message.Code == ME_DYNAMICSHOW_START) ++Starts;
        if (message.Code == ME_DYNAMICSHOW_END) ++Frames;
        if (message.Code == ME_DYNAMICSHOW_REAL) {
            const auto* v = reinterpret_cast<const double*>(message.LParam);
            Lines.emplace_back(v, v + LineLength);
            LineIndices.push_back(message.WParam);
        }
        return true;
    }
    int LineLength = 0, Starts = 0, Frames = 0;
    std::vector<std::string> Captions;
    std::vector<std::vector<double>> Lines;
    std::vector<std::intptr_t> LineIndices;
};

TEST(Bend3DRun, XyLiveViewShowsThePlaneMovingAcrossTheSBend)
{
    // Field run of the example with an offset of 1 um: the XY view shows, at
    // every tenth step (12 frames of 110 steps), a line over the 35 x cells for
    // each of the 60 y cells. The march's frame follows the guide, so the peak
    // stays in the rib's cells (y 0.96 .. 1.44 um: rows 24 .. 35).
    const RibRun run("rib_sbend_3d.json", [](json&, json& d) {
        SetVariable(d, "H", 1.0);
        d["solverSettings"]["sParameterRun"] = false;
        d["solverSettings"]["displayPlane"] = "1 0 1";
    });
    enginerun::DesignRun design(run.path);
    TCDeviceData* device = design.Device("RibSBend");
    ASSERT_NE(device, nullptr);
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekSBend3D));
    LiveView view;
    view.LineLength = 35;
    engine->SetParent(&view);
    engine->DynamicShow = true;
    const auto files = design.Execute(*engine, *device);
    engine->SetParent(nullptr);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(view.Starts, 1);
    ASSERT_EQ(view.Frames, 12);
    ASSERT_EQ(view.Lines.size(), 12u * 60u);
    for (std::size_t k = 0; k < view.LineIndices.size(); ++k)
        ASSERT_EQ(view.LineIndices[k], static_cast<std::intptr_t>(k % 60));
    ASSERT_GE(view.Captions.size(), 12u);
    EXPECT_NE(view.Captions[view.Captions.size() - 12].find("(Z=0)"), std::string::npos)
        << view.Captions[view.Captions.size() - 12];
    EXPECT_NE(view.Captions.back().find("(Z=22"), std::string::npos) << view.Captions.back();
    // The y row holding the largest |value| in the first and the last frame.
    const auto peakRow = [&](std::size_t frame) {
        int best = 0;
        double most = -1;
        for (int r = 0; r < 60; ++r)
            for (double v : view.Lines[frame * 60 + r])
                if (std::fabs(v) > most) most = std::fabs(v), best = r;
        return best;
    };
    for (const std::size_t frame : {std::size_t(0), std::size_t(11)}) {
        EXPECT_GE(peakRow(frame), 24) << frame;
        EXPECT_LE(peakRow(frame), 35) << frame;
    }
}

}  // namespace
