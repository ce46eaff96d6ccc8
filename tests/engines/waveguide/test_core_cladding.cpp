// The core and cladding index data a 3D engine takes from a waveguide: the
// etch tables of a cross-section against its geometry, and the permittivity
// of a propagation step against the waveguide engine's index file.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/EngineRunSupport.h"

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

    RibLayout(int code, const std::map<std::string, double>& variables)
    {
        json project = enginerun::LoadExample("examples/bpm3d/straight_rib.json");
        json& wg = *enginerun::FindObject(project, "D-wg");
        wg["componentType"] = code;
        wg["crossSectionCode"] = code;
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
        std::vector<std::int32_t> info;   // first 7 entries
        std::vector<double> geometry;     // first 6 entries
    };
    // Depths of the 0.2-um vertical cells below the top: 0.1 (cell 29),
    // 0.3, 0.5 (cell 27), ... 0.9 (cell 25), 1.1 (cell 24).
    const Case cases[] = {
        {"rib, slanted walls: search bounds below the core top and the etch bottom", 2001001,
         {{"DC", 0.6}, {"H", 0.6}, {"LA", 80}, {"RA", 85}, {"WC", 2.5}}, 0,
         {1, 1, 0, 27, 24, 0, 30}, {0.6, 0.6, 80, 85, 0, 0}},
        {"rib, wall mode 1 reads the wall width; upright right wall: no bounds", 2001001,
         {{"DC", 0.6}, {"H", 0.6}, {"LA", 80}, {"RA", 90}, {"WC", 2.5}}, 1,
         {1, 1, 1, 0, 0, 0, 30}, {0.6, 0.6, 2.5, 90, 0, 0}},
        {"rib channel: shoulder width and distance, bounds always", 2003001,
         {{"DC", 0.2}, {"H", 0.6}, {"LA", 90}, {"RA", 90}, {"RW", 5}, {"CL", 0.5}}, 0,
         {3, 1, 0, 29, 26, 0, 30}, {0.2, 0.6, 90, 90, 5, 0.5}},
        {"buried: depth from the guide's height", 2004001,
         {{"DS", 1}, {"DB", 2}, {"HR", 0.5}, {"H", 1}, {"LA", 90}, {"RA", 90}}, 0,
         {4, 1, 0, 0, 0, 0, 30}, {2.5, 1, 90, 90, 0, 0}},
        {"multi-step: W2, H2, W1, H1 and the total height", 2005001,
         {{"Nstep", 3}, {"DC", 0.2}, {"H", 0.2}, {"W2", 2}, {"H2", 0.2}, {"W1", 3}, {"H1", 0.4}}, 0,
         {5, 3, 0, 29, 25, 0, 30}, {0.2, 0.2, 2, 0.2, 3, 0.4}},
        {"channel: no variable read", 2002001, {{"DC", 0.6}, {"H", 0.6}}, 0,
         {2, 1, 0, 0, 0, 0, 30}, {0, 0, 0, 0, 0, 0}},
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
        for (std::size_t i = 0; i < c.geometry.size(); ++i) EXPECT_NEAR(etch.Geometry[i], c.geometry[i], 1e-12) << c.what << " [" << i << "]";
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

} // namespace
