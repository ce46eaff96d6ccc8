// The core and cladding index data a 3D engine takes from a waveguide: the
// etch tables of a cross-section against its geometry, and the permittivity
// of a propagation step against the waveguide engine's index file.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "engines/waveguide/CWaveGuideModeSolver.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/waveguide/WaveGuideTestSupport.h"

namespace {

using nlohmann::json;

// The 3D straight-rib example (rib 6.6 .. 9.4 um across a 16-um window of
// 80 cells, 6 um high in 30 cells of 0.2 um) with its cross-section's code
// and named variables replaced, and the layout's channels etched (XThick < 0).
struct RibLayout {
    enginerun::ProjectFolder folder;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* layout = nullptr;
    TCDeviceData* waveguide = nullptr;

    RibLayout(int code, const std::map<std::string, double>& variables, const std::vector<wgtest::Rect>& extra = {})
    {
        json project = enginerun::LoadExample("examples/bpm3d/straight_rib/straight_rib.json");
        json& wg = *enginerun::FindObject(project, "D-wg");
        wg["componentType"] = code;
        wg["crossSectionCode"] = code;
        for (const wgtest::Rect& r : extra) {
            const int k = static_cast<int>(wg["materialDomains"].size());
            wg["materialDomains"].push_back(
                json{{"name", "L" + std::to_string(k)},
                     {"number", k + 1},
                     {"domain", {{"crossShape", wgtest::Shape(r, k)}}},
                     {"material", {{"name", "Mat" + std::to_string(k)}, {"indexModel", wgtest::IndexModel(r.index)}}}});
        }
        for (const auto& [name, value] : variables)
            wg["variables"].push_back({{"name", name}, {"value", value}, {"expression", std::to_string(value)}});
        json& rib = *enginerun::FindObject(project, "StraightRib");
        rib["variables"].push_back({{"name", "XStart"}, {"value", 0.0}, {"expression", "0"}});
        rib["variables"].push_back({{"name", "XThick"}, {"value", -1.0}, {"expression", "-1"}});
        design = std::make_unique<enginerun::DesignRun>(folder.Write(project));
        layout = design->Device("StraightRib");
        TCCircuitData* circuit = design->Circuit("Circuit1");
        if (circuit != nullptr && circuit->WaveguideList) waveguide = circuit->WaveguideList->Get(0);
        if (layout == nullptr) return;
        layout->GenerateMeshInfo();
        if (layout->MeshData && layout->OverSize)
            layout->TopView->GetXCoordinates(*layout->MeshData, *layout->OverSize, false, layout->XLines);
    }

    static std::vector<double> Sizes(const TCDvector& lines)
    {
        std::vector<double> s;
        for (int i = 0; i + 1 < lines.Count(); ++i) s.push_back(lines.Get(i + 1) - lines.Get(i));
        return s;
    }

    TCDeviceData::TSColumnSource Source(int wallMode = 0) const
    {
        TCDeviceData::TSColumnSource s;
        s.File = TCEMUtil::ResultFileNaming(waveguide->Folder, false, 1) + ".ex.dex";
        s.DeviceXSizes = Sizes(*layout->XLines);
        s.RibWidth = 2.8;
        s.WallMode = wallMode;
        TCDeviceData::TSWaveGuideModeParameter header;
        std::vector<double> y, x;
        if (TCDeviceData::GetWaveGuideModeParameter(s.File, header) &&
            TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, s.File, y, x)) {
            for (std::size_t i = 1; i < x.size(); ++i) s.GuideXSizes.push_back(x[i] - x[i - 1]);
            for (std::size_t i = 1; i < y.size(); ++i) s.GuideYSizes.push_back(y[i] - y[i - 1]);
        } else {
            // Without a file: the cross-section's own mesh (6 um in 30 cells).
            s.GuideXSizes.assign(30, 0.2);
        }
        return s;
    }
};

TEST(CoreCladding, EtchTablesFollowTheCrossSection)
{
    struct Case {
        const char* what;
        int code;
        std::map<std::string, double> variables;
        int wallMode;
        std::vector<std::int32_t> info;  // first 7 entries
        std::vector<double> geometry;    // first 6 entries
    };
    // Depths of the 0.2-um vertical cells below the top: 0.1 (cell 29),
    // 0.3, 0.5 (cell 27), ... 0.9 (cell 25), 1.1 (cell 24).
    const Case cases[] = {
        {"rib, slanted walls: search bounds below the core top and the etch bottom",
         2001001,
         {{"DC", 0.6}, {"H", 0.6}, {"LA", 80}, {"RA", 85}, {"WC", 2.5}},
         0,
         {1, 1, 0, 27, 24, 0, 30},
         {0.6, 0.6, 80, 85, 0, 0}},
        {"rib, wall mode 1 reads the wall width; upright right wall: no bounds",
         2001001,
         {{"DC", 0.6}, {"H", 0.6}, {"LA", 80}, {"RA", 90}, {"WC", 2.5}},
         1,
         {1, 1, 1, 0, 0, 0, 30},
         {0.6, 0.6, 2.5, 90, 0, 0}},
        {"rib channel: shoulder width and distance, bounds always",
         2003001,
         {{"DC", 0.2}, {"H", 0.6}, {"LA", 90}, {"RA", 90}, {"RW", 5}, {"CL", 0.5}},
         0,
         {3, 1, 0, 29, 26, 0, 30},
         {0.2, 0.6, 90, 90, 5, 0.5}},
        {"buried: depth from the guide's height",
         2004001,
         {{"DS", 1}, {"DB", 2}, {"HR", 0.5}, {"H", 1}, {"LA", 90}, {"RA", 90}},
         0,
         {4, 1, 0, 0, 0, 0, 30},
         {2.5, 1, 90, 90, 0, 0}},
        {"multi-step: W2, H2, W1, H1 and the total height",
         2005001,
         {{"Nstep", 3}, {"DC", 0.2}, {"H", 0.2}, {"W2", 2}, {"H2", 0.2}, {"W1", 3}, {"H1", 0.4}},
         0,
         {5, 3, 0, 29, 25, 0, 30},
         {0.2, 0.2, 2, 0.2, 3, 0.4}},
        {"channel: no variable read",
         2002001,
         {{"DC", 0.6}, {"H", 0.6}},
         0,
         {2, 1, 0, 0, 0, 0, 30},
         {0, 0, 0, 0, 0, 0}},
        {"not a waveguide family", 2009001, {{"DC", 0.6}}, 0, {0, 1, 0, 0, 0, 0, 30}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RibLayout rib(c.code, c.variables);
        ASSERT_NE(rib.layout, nullptr) << c.what;
        ASSERT_NE(rib.waveguide, nullptr) << c.what;
        TCDeviceData::TSEtchTables etch;
        rib.layout->FillEtchTables(rib.Source(c.wallMode), etch);
        ASSERT_GE(etch.Info.size(), 11u);
        ASSERT_GE(etch.Geometry.size(), 11u);
        EXPECT_EQ(std::vector<std::int32_t>(etch.Info.begin(), etch.Info.begin() + 7), c.info) << c.what;
        for (std::size_t i = 0; i < c.geometry.size(); ++i)
            EXPECT_NEAR(etch.Geometry[i], c.geometry[i], 1e-12) << c.what << " [" << i << "]";
        EXPECT_EQ(etch.Geometry[9], 2.8) << c.what;
    }
}

TEST(CoreCladding, MultiStepTablesGrowWithTheStepCount)
{
    std::map<std::string, double> v{{"Nstep", 7}, {"DC", 0.2}, {"H", 0.2}};
    for (int s = 1; s < 7; ++s) {
        v["W" + std::to_string(s)] = s;
        v["H" + std::to_string(s)] = 0.1 * s;
    }
    RibLayout rib(2005001, v);
    ASSERT_NE(rib.layout, nullptr);
    TCDeviceData::TSEtchTables etch;
    rib.layout->FillEtchTables(rib.Source(), etch);
    ASSERT_GE(etch.Geometry.size(), 14u);
    // Step s holds W(7 - s), H(7 - s) in [2s], [2s + 1]: the last, W1 and
    // H1, in [12] and [13].
    EXPECT_EQ(etch.Geometry[12], 1.0);
    EXPECT_NEAR(etch.Geometry[13], 0.1, 1e-12);
    EXPECT_EQ(etch.Geometry[2], 6.0);
}

TEST(CoreCladding, StepPermittivityTakesTheIndexFilesColumns)
{
    RibLayout rib(2001001, {{"DC", 0.6}, {"H", 0.6}, {"LA", 90}, {"RA", 90}});
    ASSERT_NE(rib.layout, nullptr);
    ASSERT_TRUE(rib.design->Execute(ekWaveGuide, *rib.waveguide).has_value());
    const TCDeviceData::TSColumnSource source = rib.Source();
    ASSERT_EQ(source.GuideYSizes.size(), 80u);
    ASSERT_EQ(source.GuideXSizes.size(), 30u);
    std::vector<double> re, im;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(0, 0, 0, source.File, re, im));

    TCDeviceData::TSEtchTables etch;
    TCDeviceData::TSColumnProfiles profiles;
    ASSERT_TRUE(rib.layout->CoreCladdingIndexData1(source, 0, etch, profiles));
    ASSERT_EQ(profiles.Core.size(), 30u);
    const int nX = 30, nY = 80;
    TCDCmatrix m(nX, nY);
    ASSERT_TRUE(rib.layout->Get3DIndexDataByLine(0, 3, etch, profiles, m));
    // The device's vertical cells are the cross-section's: the core column
    // is the file's column through the rib's centre (cell 40 of 80), the
    // cladding the file's first column.
    for (int i = 0; i < nY; ++i) {
        const bool core = i >= 33 && i <= 46;  // 6.6 .. 9.4 um
        for (int j = 0; j < nX; ++j) {
            const std::size_t at = static_cast<std::size_t>(j) * nY + (core ? nY / 2 : 0);
            ASSERT_NEAR(m.Get(j, i).real(), re[at], 1e-12) << j << "," << i;
            ASSERT_NEAR(m.Get(j, i).imag(), im[at], 1e-12) << j << "," << i;
        }
    }
    // The rib (3.27 over a film of 3.27 on 3.17, air above) is there.
    EXPECT_NEAR(m.Get(19, 40).real(), 3.27 * 3.27, 1e-9);
    EXPECT_NEAR(m.Get(19, 10).real(), 1.0, 1e-9);

    // Steps outside the device's Z lines give nothing.
    std::uint8_t addOn = 0;
    TCIvector codes(nY);
    EXPECT_FALSE(rib.layout->Get3DIndexByStep(addOn, 0, codes, etch, -1));
    EXPECT_FALSE(rib.layout->Get3DIndexByStep(addOn, 0, codes, etch, rib.layout->ZLines->Count() - 1));
    EXPECT_TRUE(rib.layout->Get3DIndexByStep(addOn, 0, codes, etch, rib.layout->ZLines->Count() - 2));
    EXPECT_EQ(codes.Get(40), 1000);
    EXPECT_EQ(codes.Get(10), 0);
}

// A rib-channel guide (code 2003001) whose layout walls overhang (135
// degrees, a run of 0.6 um = 3 cells inside each edge of the 2.8-um rib):
// the wall cells are rebuilt into core, shoulder and sloped cells. The
// cross-section has shoulders of 3.22 (full rib height) at 6.4 .. 6.6 and
// 9.4 .. 9.6 um; "RW" 3.0 and "CL" -0.1 put the shoulder column at the
// file's column 47 (9.4 .. 9.6 um).
TEST(CoreCladding, RibChannelWallsBecomeShoulderAndSlope)
{
    const std::map<std::string, double> variables{{"DC", 1.8}, {"H", 0.6},  {"LA", 135},
                                                  {"RA", 135}, {"RW", 3.0}, {"CL", -0.1}};
    const double shoulderIndex = 3.22;
    RibLayout rib(2003001, variables, {{6.4, 3.6, 0.2, 0.6, shoulderIndex}, {9.4, 3.6, 0.2, 0.6, shoulderIndex}});
    ASSERT_NE(rib.layout, nullptr);
    ASSERT_TRUE(rib.design->Execute(ekWaveGuide, *rib.waveguide).has_value());
    const TCDeviceData::TSColumnSource source = rib.Source();
    ASSERT_EQ(source.GuideYSizes.size(), 80u);
    ASSERT_EQ(source.GuideXSizes.size(), 30u);
    std::vector<double> re, im;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(0, 0, 0, source.File, re, im));

    TCDeviceData::TSEtchTables etch;
    TCDeviceData::TSColumnProfiles profiles;
    ASSERT_TRUE(rib.layout->CoreCladdingIndexData1(source, 0, etch, profiles));
    // Search bounds: cell 21 is the lowest centred less than 1.8 um below
    // the top (6 um), cell 18 the lowest less than 2.4 um.
    EXPECT_EQ(etch.Info[3], 21);
    EXPECT_EQ(etch.Info[4], 18);
    const int nX = 30, nY = 80;
    auto fileValue = [&](int j, int column) {
        const std::size_t at = static_cast<std::size_t>(j) * nY + column;
        return TComplex(re[at], im[at]);
    };
    for (int j = 0; j < nX; ++j) {
        EXPECT_NEAR(std::abs(profiles.Core[static_cast<std::size_t>(j)] - fileValue(j, 40)), 0, 1e-12) << j;
        EXPECT_NEAR(std::abs(profiles.Shoulder[static_cast<std::size_t>(j)] - fileValue(j, 47)), 0, 1e-12) << j;
        EXPECT_NEAR(std::abs(profiles.Cladding[static_cast<std::size_t>(j)] - fileValue(j, 0)), 0, 1e-12) << j;
    }
    ASSERT_NEAR(profiles.Shoulder[19].real(), shoulderIndex * shoulderIndex, 1e-9);

    // The top view's codes: the overhanging walls cut the three cells inside
    // each edge at the line whose depth is just above 1.8 + (distance from
    // the edge) um.
    std::uint8_t addOn = 0;
    TCIvector codes(nY);
    ASSERT_TRUE(rib.layout->Get3DIndexByStep(addOn, 0, codes, etch, 3));
    const std::map<int, int> wallCodes{{33, 21}, {34, 20}, {35, 19}, {44, 19}, {45, 20}, {46, 21}};
    for (int i = 0; i < nY; ++i) {
        const int expected = wallCodes.count(i) ? wallCodes.at(i) : i > 35 && i < 44 ? 1000 : 0;
        EXPECT_EQ(codes.Get(i), expected) << i;
    }

    // Rebuilt: core within half the core width C = 1.8 (cells 36 .. 44 from
    // the centre line at 8.0 um), shoulder within V = (C + RW - 2.8) / 2 =
    // 1.0, then a slope over the wall width 0.4 from 1.8 down to 2.4 um:
    // at 1.1 um from the centre the line at depth 1.8 (line 21), at 1.3 um
    // the line at depth 2.2 (line 19).
    TCDCmatrix m(nX, nY);
    ASSERT_TRUE(rib.layout->Get3DIndexDataByLine(0, 3, etch, profiles, m));
    const int shoulder = 900, core = 1000;
    const std::map<int, int> rebuilt{{33, 19}, {34, 21}, {35, shoulder}, {44, shoulder}, {45, 21}, {46, 19}};
    for (int i = 0; i < nY; ++i) {
        const int code = rebuilt.count(i) ? rebuilt.at(i) : i > 35 && i < 44 ? core : 0;
        for (int j = 0; j < nX; ++j) {
            const TComplex expected = code == core           ? profiles.Core[static_cast<std::size_t>(j)]
                                      : code == shoulder     ? profiles.Shoulder[static_cast<std::size_t>(j)]
                                      : code > 0 && j < code ? profiles.Shoulder[static_cast<std::size_t>(j)]
                                                             : profiles.Cladding[static_cast<std::size_t>(j)];
            ASSERT_EQ(m.Get(j, i), expected) << "cell " << i << ", row " << j << ", code " << code;
        }
    }

    // The same structure drawn as a cross-section: core 7.2 .. 8.8 um,
    // 3.22 shoulders of full height out to 6.8 / 9.2 um and of 0.2 um out to
    // the rib's edges. Its index file is the composed step, and so is its
    // fundamental mode.
    wgtest::CrossSection drawn;
    drawn.sizeX = 6;
    drawn.cellsX = nX;
    drawn.sizeY = 16;
    drawn.cellsY = nY;
    drawn.background = 1.0;
    drawn.rects = {{0, 0, 16, 3, 3.17},
                   {0, 3, 16, 0.6, 3.27},
                   {7.2, 3.6, 1.6, 0.6, 3.27},
                   {6.8, 3.6, 0.4, 0.6, shoulderIndex},
                   {8.8, 3.6, 0.4, 0.6, shoulderIndex},
                   {6.6, 3.6, 0.2, 0.2, shoulderIndex},
                   {9.2, 3.6, 0.2, 0.2, shoulderIndex}};
    wgtest::Run explicitRun(drawn);
    ASSERT_NE(explicitRun.device, nullptr);
    ASSERT_TRUE(explicitRun.Execute().has_value());
    std::vector<double> dre, dim;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(0, 0, 0, explicitRun.Base() + ".ex.dex", dre, dim));
    ASSERT_EQ(dre.size(), static_cast<std::size_t>(nX) * nY);
    for (int j = 0; j < nX; ++j)
        for (int i = 0; i < nY; ++i)
            ASSERT_NEAR(m.Get(j, i).real(), dre[static_cast<std::size_t>(j) * nY + i], 1e-9) << j << "," << i;
    const double drawnNeff = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, explicitRun.Base() + ".ex.s.efi").real();

    // The mode of the composed step, from an even seed started at the
    // largest index as the engine starts without an equivalent-index guess.
    std::vector<double> dcol(static_cast<std::size_t>(nY), 0.2), drow(static_cast<std::size_t>(nX), 0.2),
        centres(static_cast<std::size_t>(nY));
    for (int i = 0; i < nY; ++i) centres[static_cast<std::size_t>(i)] = 0.2 * i + 0.1;
    const std::size_t cells = static_cast<std::size_t>(nX) * nY;
    std::vector<std::complex<double>> eps(m.Values(), m.Values() + cells);
    TSModeGrid grid;
    grid.Ncol = nY;
    grid.Nrow = nX;
    grid.Wavelength = 1.55;
    grid.Dcol = dcol.data();
    grid.Drow = drow.data();
    grid.Eps = eps.data();
    grid.ColCentre = centres.data();
    std::vector<double> e(cells, 1.0), h(cells, 1.0), c(2 * cells, 0.0), neff{3.27};
    TCCrossSectionSolverPar realModes;
    realModes.RealSwitch = 1;
    TCWaveGuideModeSolver().FDModeSolver2D(realModes, TSModePass{}, grid, e.data(), h.data(), c.data(), neff.data());
    std::printf("rib channel: composed step neff %.10f, drawn cross-section %.10f\n", neff[0], drawnNeff);
    EXPECT_NEAR(neff[0], drawnNeff, 1e-8);
    // Adding index raises the fundamental's index: the step lies between
    // its bare 1.6-um core and the whole 2.8-um rib in the core's material.
    auto fundamental = [&](const wgtest::Rect& rib) {
        wgtest::CrossSection c = drawn;
        c.rects = {drawn.rects[0], drawn.rects[1], rib};
        wgtest::Run run(c);
        return run.device != nullptr && run.Execute().has_value()
                   ? TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, run.Base() + ".ex.s.efi").real()
                   : 0.0;
    };
    const double bareCore = fundamental({7.2, 3.6, 1.6, 0.6, 3.27});
    const double wholeRib = fundamental({6.6, 3.6, 2.8, 0.6, 3.27});
    std::printf("bare core %.10f, whole rib %.10f\n", bareCore, wholeRib);
    EXPECT_GT(neff[0], bareCore + 1e-4);
    EXPECT_LT(neff[0], wholeRib - 1e-4);
}

}  // namespace
