// A current sheet adds a term to the curl by which the last step moved a node. The
// update is linear in its curl, so a step followed by the sheet's term must give the
// node the value and the UPML auxiliary value of a step whose curl was that much
// larger, in the interior and in every part of the PML frame. Nodes the update does not
// move (the grid's boundary) take nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

#include "fdtdcore/FDTD3DCore.h"

namespace {

// Node coordinates with steps that vary from cell to cell, so the update factors (and
// with them the PML tables) differ from node to node.
std::vector<double> Uneven(int n, double step)
{
    std::vector<double> c(n, 0.0);
    for (int i = 1; i < n; ++i) c[i] = c[i - 1] + step * (1.0 + 0.15 * (i % 3));
    return c;
}

constexpr int kN = 12;  // nodes per axis
const TLayerCounts kLayers{{{3, 3}, {3, 3}, {3, 3}}};

// A 12^3-node grid with three PML cells on every face, eps that varies from cell to
// cell (so the edge mean of an E node is not any one cell's eps) and every field value
// and auxiliary value random.
TFullGrid RandomGrid()
{
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> value(-1.0, 1.0), permittivity(1.0, 12.0);
    const auto X = Uneven(kN, 0.05), Y = Uneven(kN, 0.04), Z = Uneven(kN, 0.03);
    const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
    std::vector<double> eps(std::size_t(kN - 1) * (kN - 1) * (kN - 1));
    for (double& e : eps) e = permittivity(random);
    TFullGrid g = TFDTD3DCore::FullBuildGrid(kN, kN, kN, kLayers, X, Y, Z, std::move(eps), cdt);
    for (TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz})
        for (CNode& n : a->nodes) n.Value = value(random);
    for (auto& component : g.boxes)
        for (TUPMLBox& box : component)
            for (double& a : box.aux) a = value(random);
    return g;
}

// The node arrays by component type (1..6).
constexpr TNodeArray TFullGrid::*kArrays[6] = {&TFullGrid::Ex, &TFullGrid::Ey, &TFullGrid::Ez,
                                               &TFullGrid::Hx, &TFullGrid::Hy, &TFullGrid::Hz};

// The auxiliary value of node (i, j, k) of a component, or nothing for an interior node.
double* AuxOf(TFullGrid& g, int type, int i, int j, int k)
{
    double* found = nullptr;
    for (TUPMLBox& b : g.boxes[type - 1]) {
        const bool inside = !b.aux.empty() && i >= b.x0 && i < b.x1 && j >= b.y0 && j < b.y1 && k >= b.z0 && k < b.z1;
        if (!inside) continue;
        EXPECT_EQ(found, nullptr) << "two UPML boxes hold one node";
        found = &b.aux[b.Index(i, j, k)];
    }
    return found;
}

// The neighbour whose old value is changed so that the curl of node (i, j, k) grows by
// t: node (i + di, j + dj, k + dk) of array `from` changes by sign * t / factor, with
// factor the update factor of row `row` of axis `axis` at the node's own position.
//
// H is updated from the old E, so an E neighbour's change reaches the curl as it is.
// E is updated from the new H: a change of an old H value reaches the new one times
// that H node's field coefficient, which is 1 in the interior and also in the layers
// whose axis is not the one its field decays along (Hx's field decays along z, Hy's
// along x, Hz's along y). Each E case below takes an H neighbour for which that holds.
struct Nudge {
    TNodeArray TFullGrid::*from;
    int di, dj, dk;
    double sign;
    int axis, row;
};
// Hy's curl takes -fz1[k] * Ex(i, j, k + 1); Hx's takes +fz1[k] * Ey(i, j, k + 1).
constexpr Nudge kHyByEx{&TFullGrid::Ex, 0, 0, 1, -1.0, 2, 1};
constexpr Nudge kHxByEy{&TFullGrid::Ey, 0, 0, 1, 1.0, 2, 1};
// Ex's curl takes +fz0[k] * Hy(i, j, k - 1) (Hy's field is 1 where x is interior) and
// +fy0[j] * Hz(i, j, k) (Hz's field is 1 where y is interior).
constexpr Nudge kExByHy{&TFullGrid::Hy, 0, 0, -1, 1.0, 2, 0};
constexpr Nudge kExByHz{&TFullGrid::Hz, 0, 0, 0, 1.0, 1, 0};
// Ey's curl takes +fz0[k] * Hx(i, j, k) (Hx's field is 1 where z is interior).
constexpr Nudge kEyByHx{&TFullGrid::Hx, 0, 0, 0, 1.0, 2, 0};

struct Case {
    const char* where;
    int type, i, j, k;
    bool inLayer;
    Nudge nudge;
};

// On 12 nodes with 3 PML cells a face, the interior of a component along an axis is
// nodes [3, 8) where it sits at half positions and [4, 8) at integer positions.
const Case kCases[] = {
    {"Ex interior", ycEx, 5, 5, 5, false, kExByHy},
    {"Ex x-low frame", ycEx, 1, 5, 5, true, kExByHz},
    {"Ex x-high frame", ycEx, 9, 6, 5, true, kExByHz},
    {"Ex y-low frame", ycEx, 5, 1, 5, true, kExByHy},
    {"Ex y-high frame", ycEx, 6, 10, 5, true, kExByHy},
    {"Ex z-low layer", ycEx, 5, 5, 2, true, kExByHy},
    {"Ey interior", ycEy, 5, 5, 6, false, kEyByHx},
    {"Ey x-high frame", ycEy, 9, 5, 5, true, kEyByHx},
    {"Ey y-low frame", ycEy, 5, 1, 5, true, kEyByHx},
    {"Ey x-low y-high corner", ycEy, 2, 9, 5, true, kEyByHx},
    {"Ey x-high y-low corner", ycEy, 10, 0, 4, true, kEyByHx},
    {"Hy interior", ycHy, 5, 5, 5, false, kHyByEx},
    {"Hy x-low frame, outermost node", ycHy, 0, 5, 5, true, kHyByEx},
    {"Hy y-high frame", ycHy, 5, 10, 5, true, kHyByEx},
    {"Hy x-high y-low corner", ycHy, 9, 2, 5, true, kHyByEx},
    {"Hy z-high layer", ycHy, 5, 5, 10, true, kHyByEx},
    {"Hx interior", ycHx, 6, 4, 5, false, kHxByEy},
    {"Hx x-low y-low corner", ycHx, 1, 1, 5, true, kHxByEy},
    {"Hx corner of all three axes", ycHx, 10, 9, 1, true, kHxByEy},
};

bool Close(double a, double b, double scale) { return std::abs(a - b) <= 1e-12 * scale; }

}  // namespace

TEST(CurlSheet, TermEqualsAStepWithTheCurlThatMuchLarger)
{
    const TFullGrid start = RandomGrid();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.where);
        const double t = 0.7;
        TFullGrid sheet = start, larger = start;

        TFDTD3DCore::FullStep(sheet);
        TCurlSheet(sheet, c.type, c.k).Add(c.i, c.j, t);

        const Nudge& n = c.nudge;
        const double factor = larger.Factor(n.axis, n.row)[n.axis == 2 ? c.k : n.axis == 1 ? c.j : c.i];
        (larger.*n.from)(c.i + n.di, c.j + n.dj, c.k + n.dk) += n.sign * t / factor;
        TFDTD3DCore::FullStep(larger);

        const double before = (start.*kArrays[c.type - 1])(c.i, c.j, c.k);
        const double a = (sheet.*kArrays[c.type - 1])(c.i, c.j, c.k), b = (larger.*kArrays[c.type - 1])(c.i, c.j, c.k);
        EXPECT_TRUE(Close(a, b, std::max({std::abs(a), std::abs(b), std::abs(before), t})))
            << "value after the sheet " << a << ", after the larger curl " << b;

        double* auxSheet = AuxOf(sheet, c.type, c.i, c.j, c.k);
        double* auxLarger = AuxOf(larger, c.type, c.i, c.j, c.k);
        ASSERT_EQ(auxSheet != nullptr, c.inLayer) << "the case's node is not where it claims";
        if (!auxSheet) continue;
        EXPECT_TRUE(Close(*auxSheet, *auxLarger, std::max({std::abs(*auxSheet), std::abs(*auxLarger), t})))
            << "auxiliary value after the sheet " << *auxSheet << ", after the larger curl " << *auxLarger;
    }
}

// Nodes on the grid's boundary (and planes the update does not reach) keep every
// value, field and auxiliary, when a sheet adds to them.
TEST(CurlSheet, BoundaryNodesTakeNothing)
{
    struct Boundary {
        const char* where;
        int type, i, j, k;
    };
    const Boundary cases[] = {
        {"Ex on the y = 0 face", ycEx, 5, 0, 5},        {"Ex on the y = end face", ycEx, 5, kN - 1, 5},
        {"Ex on the z = 0 face", ycEx, 5, 5, 0},        {"Ex on the z = end face", ycEx, 5, 5, kN - 1},
        {"Ey on the x = 0 face", ycEy, 0, 5, 5},        {"Hy on the y = 0 face, in the z layer", ycHy, 5, 0, 1},
        {"Hx on the x = end face", ycHx, kN - 1, 5, 5},
    };
    const TFullGrid start = RandomGrid();
    for (const Boundary& c : cases) {
        SCOPED_TRACE(c.where);
        TFullGrid g = start;
        TCurlSheet(g, c.type, c.k).Add(c.i, c.j, 0.7);
        for (auto array : kArrays) {
            const TNodeArray &a = g.*array, &b = start.*array;
            EXPECT_EQ(0, std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(CNode))) << a.type;
        }
        for (int comp = 0; comp < 6; ++comp)
            for (int slab = 0; slab < 6; ++slab) EXPECT_EQ(g.boxes[comp][slab].aux, start.boxes[comp][slab].aux);
    }
}

// The work a step runs right after each plane's H update runs once on every row of
// every H plane and, when it changes nothing, leaves the step's bits as they were.
TEST(CurlSheet, WorkAfterHRunsOncePerRowAndKeepsTheBits)
{
    const TFullGrid start = RandomGrid();
    TFullGrid plain = start, hooked = start;
    TFDTD3DYeeGrid::FullStep(plain);
    std::vector<std::atomic<int>> calls(std::size_t(kN) * kN);
    TFDTD3DYeeGrid::FullStep(hooked, [&](int i, int j0, int j1) {
        for (int j = j0; j < std::min(j1, kN - 1); ++j) ++calls[std::size_t(i) * kN + j];
    });
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j)
            EXPECT_EQ(calls[std::size_t(i) * kN + j].load(), i < kN - 1 && j < kN - 1 ? 1 : 0) << i << ", " << j;
    for (auto array : kArrays) {
        const TNodeArray &a = plain.*array, &b = hooked.*array;
        EXPECT_EQ(0, std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(CNode))) << a.type;
    }
}

// An H sheet belongs to the H update of the step, before E reads it: added in the
// step's work after H it gives the H node what a step with the larger curl gives, and
// the E nodes that read that H (here the two Ez about an Hy node, which read no other
// value the larger curl's nudge changed) take it in the same step.
TEST(CurlSheet, HSheetInsideTheStepReachesTheEThatReadsIt)
{
    const TFullGrid start = RandomGrid();
    for (const Case& c : kCases) {
        if (c.type != ycHy) continue;
        SCOPED_TRACE(c.where);
        const double t = 0.7;
        TFullGrid sheet = start, larger = start;
        TCurlSheet hy(sheet, ycHy, c.k);
        TFDTD3DYeeGrid::FullStep(sheet, [&](int i, int j0, int j1) {
            if (i == c.i && c.j >= j0 && c.j < j1) hy.Add(c.i, c.j, t);
        });
        const Nudge& n = c.nudge;
        larger.Ex(c.i + n.di, c.j + n.dj, c.k + n.dk) += n.sign * t / larger.Factor(n.axis, n.row)[c.k];
        TFDTD3DYeeGrid::FullStep(larger);

        auto expectSame = [&](const char* what, double a, double b) {
            EXPECT_TRUE(Close(a, b, std::max({std::abs(a), std::abs(b), t}))) << what << ": " << a << " against " << b;
        };
        expectSame("Hy", sheet.Hy(c.i, c.j, c.k), larger.Hy(c.i, c.j, c.k));
        if (double* aux = AuxOf(sheet, ycHy, c.i, c.j, c.k))
            expectSame("aux", *aux, *AuxOf(larger, ycHy, c.i, c.j, c.k));
        for (int x : {c.i, c.i + 1})
            if (x >= 1 && x < kN - 1 && c.j >= 1 && c.j < kN - 1)
                expectSame("Ez", sheet.Ez(x, c.j, c.k), larger.Ez(x, c.j, c.k));
    }
}
