// The run's bookkeeping around the time loops: the excitation plan of a symmetric
// device and the completion of its S-matrix (checked against the rows a full run would
// give), the PML extension of the grid, the mesh-size warning, captions and the field
// file blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "platform/MessageBox.h"
#include "tests/fdtdcore/Fdtd3DTestSupport.h"

using Engine = TCFDTD3DEngine;

namespace {

std::vector<TFDTD3DPort> Ports(const std::vector<int>& sides, int modes = 1)
{
    std::vector<TFDTD3DPort> ports;
    for (int s : sides) {
        TFDTD3DPort p;
        p.side = s;
        p.modes = modes;
        ports.push_back(p);
    }
    return ports;
}

// A matrix whose every element names its place: S[w][r][c] = 100 w + 10 r + c + 1.
TSMatrixStore Labelled(int nw, int M)
{
    TSMatrixStore S;
    S.Reset(nw, M);
    for (int w = 0; w < nw; ++w)
        for (int r = 0; r < M; ++r)
            for (int c = 0; c < M; ++c) S.At(w, r, c) = {100.0 * w + 10.0 * r + c + 1, 0.0};
    return S;
}

}  // namespace

TEST(RunPlan, ExcitedPortsOfEachSymmetryKind)
{
    struct Case {
        int symmetry;
        std::vector<int> sides;
        std::vector<int> excited;
    };
    const Case cases[] = {
        {1, {1, 3}, {0, 1}},    {2, {1, 2, 2, 2, 3, 4, 4, 4}, {0, 1, 2, 6, 7}},  // c1 = 1, c2 = 3, c3 = 1, c4 = 3
        {3, {1, 1, 1}, {0, 1}}, {4, {1, 1, 4, 4}, {0, 3}},
        {7, {1, 3}, {}},  // a kind outside 1..4 excites nothing
    };
    for (const Case& c : cases) {
        std::array<int, 4> counts{};
        const int E = Engine::CountExcitedPorts(true, Ports(c.sides), c.symmetry, counts);
        EXPECT_EQ(E, int(c.excited.size())) << c.symmetry;
        const auto list =
            E > 0 ? Engine::SelectExcitedPorts(true, c.symmetry, counts, int(c.sides.size()), 0) : std::vector<int>{};
        EXPECT_EQ(list, c.excited) << c.symmetry;
    }
    std::array<int, 4> counts{};
    EXPECT_EQ(Engine::CountExcitedPorts(false, Ports({1, 3}), 4, counts), 1);
    EXPECT_EQ(Engine::SelectExcitedPorts(false, 4, counts, 2, 1), std::vector<int>{1});
}

TEST(RunPlan, PortPlanesAndFaces)
{
    const TLayerCounts L{{{0, 0}, {3, 3}, {10, 10}}};
    const auto Y = fdtd3dtest::Uniform(20 + 6, 0.1, -0.3), Z = fdtd3dtest::Uniform(100 + 20, 0.05, -0.5);
    const TPortPlanes p = Engine::PortPlanes(10, 20, 100, L, Y, Z);
    EXPECT_EQ(p.source, (std::array<int, 4>{4, 4, 95, 15}));
    EXPECT_EQ(p.sampling, (std::array<int, 4>{2, 2, 97, 17}));
    // The source plane of side 3 as an absolute node of the extended grid is 105.
    EXPECT_EQ(p.source[2] + L[2][0], 105);
    EXPECT_NEAR(p.faces[0], 0.0, 1e-12);
    EXPECT_NEAR(p.faces[2], 99 * 0.05, 1e-12);
    EXPECT_NEAR(p.faces[3], 19 * 0.1, 1e-12);
}

// Kind 4 with one port on each side: rows 1 and 2 come from rows 3 and 0, and the
// ports that are their own mirror copy inside their row.
TEST(SymmetryCompletion, BothMirrorsFillTheRowsOfTheOtherPorts)
{
    const auto ports = Ports({1, 2, 3, 4});
    TSMatrixStore S = Labelled(2, 4);
    const TSMatrixStore before = S;
    ASSERT_TRUE(Engine::CompleteSMatrixBySymmetry(S, 4, ports));
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(S.At(w, 0, 3), before.At(w, 0, 1));  // port 0 mirrored in place
        EXPECT_EQ(S.At(w, 0, 1), before.At(w, 0, 1));
        EXPECT_EQ(S.At(w, 2, 2), S.At(w, 0, 0));  // row 2 from row 0 (horizontal)
        EXPECT_EQ(S.At(w, 2, 0), S.At(w, 0, 2));
        EXPECT_EQ(S.At(w, 1, 1), S.At(w, 3, 3));  // row 1 from row 3 (vertical)
    }
}

TEST(SymmetryCompletion, TableOfKinds)
{
    // Kind 2, one port on sides 1 and 3: row 1 is row 0 with its columns exchanged.
    TSMatrixStore S = Labelled(1, 2);
    const TSMatrixStore before = S;
    ASSERT_TRUE(Engine::CompleteSMatrixBySymmetry(S, 2, Ports({1, 3})));
    EXPECT_EQ(S.At(0, 1, 1), before.At(0, 0, 0));
    EXPECT_EQ(S.At(0, 1, 0), before.At(0, 0, 1));
    // Kind 3, three ports on side 1: row 2 is row 0 reversed, in row 1 column 2 takes column 0.
    S = Labelled(1, 3);
    const TSMatrixStore b3 = S;
    ASSERT_TRUE(Engine::CompleteSMatrixBySymmetry(S, 3, Ports({1, 1, 1})));
    EXPECT_EQ(S.At(0, 2, 2), b3.At(0, 0, 0));
    EXPECT_EQ(S.At(0, 2, 0), b3.At(0, 0, 2));
    EXPECT_EQ(S.At(0, 1, 2), b3.At(0, 1, 0));
    EXPECT_EQ(S.At(0, 1, 0), b3.At(0, 1, 0));
    // Kind 1 changes nothing; two modes per port move together.
    S = Labelled(1, 4);
    const TSMatrixStore b4 = S;
    ASSERT_TRUE(Engine::CompleteSMatrixBySymmetry(S, 1, Ports({1, 3}, 2)));
    EXPECT_EQ(S.values, b4.values);
    ASSERT_TRUE(Engine::CompleteSMatrixBySymmetry(S, 2, Ports({1, 3}, 2)));
    EXPECT_EQ(S.At(0, 3, 2), b4.At(0, 1, 0));
    EXPECT_EQ(S.At(0, 2, 1), b4.At(0, 0, 3));
}

// Ports that do not mirror each other (unequal counts or mode counts) are refused and
// the matrix is left as it was, never written outside its rows.
TEST(SymmetryCompletion, RefusesPortsThatDoNotMirror)
{
    TSMatrixStore S = Labelled(1, 3);
    const TSMatrixStore before = S;
    EXPECT_FALSE(Engine::CompleteSMatrixBySymmetry(S, 2, Ports({1, 3, 3})));
    EXPECT_EQ(S.values, before.values);
    auto uneven = Ports({1, 3});
    uneven[1].modes = 2;
    TSMatrixStore T = Labelled(1, 3);
    EXPECT_FALSE(Engine::CompleteSMatrixBySymmetry(T, 2, uneven));
}

TEST(PermittivityGrid, PmlLayersRepeatTheEdgeCellsAndContinueTheSteps)
{
    const int nx = 3, ny = 4, nz = 5;
    std::vector<double> device(std::size_t(nx - 1) * (ny - 1) * (nz - 1));
    for (std::size_t i = 0; i < device.size(); ++i) device[i] = 1.0 + double(i);
    const auto x = fdtd3dtest::Uniform(nx, 0.1), y = fdtd3dtest::Uniform(ny, 0.2, 1.0),
               z = fdtd3dtest::Uniform(nz, 0.05);
    // No layers: the grid and the nodes are the device's.
    std::vector<double> ext, X, Y, Z;
    Engine::FillingPML(device, nx, ny, nz, TLayerCounts{}, x, y, z, ext, X, Y, Z);
    EXPECT_EQ(ext, device);
    EXPECT_EQ(X, x);
    // Two low x layers, unequal elsewhere.
    const TLayerCounts L{{{2, 1}, {0, 3}, {1, 0}}};
    Engine::FillingPML(device, nx, ny, nz, L, x, y, z, ext, X, Y, Z);
    ASSERT_EQ(X.size(), 6u);
    EXPECT_NEAR(X[0], -0.2, 1e-12);
    EXPECT_NEAR(X[1], -0.1, 1e-12);
    EXPECT_EQ(X[2], 0.0);
    EXPECT_NEAR(Y.back(), 1.6 + 0.6, 1e-12);
    const int Ny = ny + 3, Nz = nz + 1;
    auto e = [&](int i, int j, int k) { return ext[(std::size_t(i) * (Ny - 1) + j) * (Nz - 1) + k]; };
    auto d = [&](int i, int j, int k) { return device[(std::size_t(i) * (ny - 1) + j) * (nz - 1) + k]; };
    EXPECT_EQ(e(0, 0, 0), d(0, 0, 0));
    EXPECT_EQ(e(4, Ny - 2, 0), d(1, 2, 0));  // corner cell: high x, high y, low z
    EXPECT_EQ(e(2, 1, 3), d(0, 1, 2));
    // The flat interior copy gives the device grid back, x fastest.
    TExtractionSetup s;
    Engine::FlattenInteriorGrid(ext, L, nx, ny, nz, X, Y, Z, s);
    EXPECT_EQ(s.X, x);
    EXPECT_EQ(s.flatEps[1 + 2 * (2 + 3 * 3)], d(1, 2, 3));
}

TEST(MeshCheck, WarnsForCoarseStepsAndIgnoresTheFirstStep)
{
    std::vector<std::string> boxes;
    auto old = plat::SetMessageBoxSink([&](const plat::MessageBoxRequest& r) { boxes.push_back(r.text); });
    // Largest step 0.2 um (the first step of x, 0.5 um, is left out) at 1.55 um:
    // indices above 0.775 warn, below do not, 7 and more never.
    const std::vector<double> x{0.0, 0.5, 0.7, 0.9}, y{0.0, 0.1, 0.2}, z{0.0, 0.1, 0.2};
    struct Case {
        double eps;
        bool warns;
    };
    for (const Case c : {Case{0.7 * 0.7, false}, Case{0.8 * 0.8, true}, Case{49.0, false}, Case{-1.0, true}}) {
        boxes.clear();
        bool check = true;
        const std::vector<double> grid(3 * 2 * 2, c.eps);
        EXPECT_TRUE(Engine::CheckMeshSize(grid, x, y, z, 1.55, check));
        EXPECT_EQ(boxes.size(), c.warns ? 1u : 0u) << c.eps;
        EXPECT_EQ(check, !c.warns);
    }
    plat::SetMessageBoxSink(old);
}

TEST(ResultFiles, CaptionsOfEveryRunKind)
{
    EXPECT_EQ(Engine::SemiRunCaption(true, 1, 0, 0), "X-polarization Semi-vector S Parameter (Simulation)");
    EXPECT_EQ(Engine::SemiRunCaption(true, 3, 0, 2), "X-polarization Semi-vector S Parameter (Scan3)");
    EXPECT_EQ(Engine::SemiRunCaption(false, 1, 1, 0), "Y-polarization Semi-vector Field: Hx");
    EXPECT_EQ(Engine::FullRunCaption(true, 2, 1, 0), "Y-polarization Full-vector S Parameter (Scan1)");
    EXPECT_EQ(Engine::FullRunCaption(false, 1, 0, 0), "X-polarization Full-vector Field");
    // The live display's captions fit the caption buffer.
    EXPECT_EQ(Engine::FullFieldCaption(1, 2, 5), "3D Y-Polarization Full-vector Field on XZ-plane: Hz");
    EXPECT_EQ(Engine::SemiFieldCaption(0, 0), "3D X-Polarization Semi-vector Field on XY-plane: Ex");
}

// A semi-vector XY plane of 3 x samples and 2 y samples: the y samples outside, x inside;
// a full-vector plane writes Ey first and Hz last.
TEST(ResultFiles, PlaneBlocksRunOverTheSecondAxisOutside)
{
    TPlaneSet set{6, 1, 3, 2, {}};
    set.values.resize(6 * 3 * 2);
    for (int r = 0; r < 6; ++r)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 2; ++b) set.At(r, 0, a, b) = 100 * r + 10 * b + a;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Engine::SemiWrite3DFieldFileField(f, set, 0);
    Engine::FullWrite3DFieldFileField(f, set, 0);
    Engine::Write3DFieldFileMesh(f, fdtd3dtest::Uniform(10, 0.5), 3, 3, 2);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    ASSERT_EQ(v.size(), 6u + 36u + 3u);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 6), (std::vector<double>{0, 1, 2, 10, 11, 12}));
    // First full row: point a = 0, b = 0: Ey, Ex, Hy, Hx, Ez, Hz.
    EXPECT_EQ(std::vector<double>(v.begin() + 6, v.begin() + 12), (std::vector<double>{100, 0, 400, 300, 200, 500}));
    EXPECT_EQ(std::vector<double>(v.end() - 3, v.end()), (std::vector<double>{1.0, 2.5, 4.0}));
}
