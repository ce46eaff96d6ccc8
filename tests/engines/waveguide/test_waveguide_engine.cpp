// The waveguide engine on cross-section projects: exact slab indices,
// convergence on a silicon strip and a rib, the effective-index method
// against the finite-difference solver, the files of each polarisation
// choice read back by the readers, a structure scan of the window's width on
// the grid of the widest window, and the deletion of a failed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "engines/waveguide/CWaveGuideEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/waveguide/WaveGuideTestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wgtest::CrossSection;

double ExactSlab(int code, double ncore, double nclad, double t, double lambda)
{
    const int wanted = 1;
    int found = 0;
    double neff = 0;
    const double tol = 1e-12;
    int status = 0;
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &t, &lambda, &wanted, &found, &neff, &tol, &tol, &tol, &status);
    return neff;
}

TComplex FirstIndex(const std::string& efi) { return TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, efi); }

// X has E vertical: TM against the slab's horizontal interfaces; Y TE.
TEST(WaveGuideEngine, LaterallyUniformSlabGivesTheExactSlabIndices)
{
    CrossSection c = wgtest::Slab(1.5, 1.45, 2.0, 8.0, 320);
    c.polarization = 3;
    wgtest::Run run(c);
    ASSERT_NE(run.device, nullptr);
    const auto files = run.Execute();
    ASSERT_TRUE(files.has_value());
    const double tm = ExactSlab(4, 1.5, 1.45, 2.0, 1.55);
    const double te = ExactSlab(2, 1.5, 1.45, 2.0, 1.55);
    EXPECT_NEAR(FirstIndex(run.Base() + ".ex.s.efi").real(), tm, 2e-5);
    EXPECT_NEAR(FirstIndex(run.Base() + ".ey.s.efi").real(), te, 2e-5);
    // Laterally uniform: no core across Y, which the index check reports.
    EXPECT_EQ(run.design->Boxes(), std::vector<std::string>{kNoConfinement});
}

TEST(WaveGuideEngine, FileSetPerPolarisationChoice)
{
    struct Case {
        int polarization;
        bool full;
        bool eqi;
        std::size_t count;
    };
    for (const Case& k :
         {Case{1, false, false, 11}, Case{2, false, true, 12}, Case{3, false, true, 23}, Case{3, true, false, 42}}) {
        CrossSection c = wgtest::Strip(0.1);
        c.polarization = k.polarization;
        c.fullVector = k.full;
        c.equivalentIndex = k.eqi;
        wgtest::Run run(c);
        const auto files = run.Execute();
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->size(), k.count) << k.polarization << " " << k.full;
        for (const std::string& f : *files) EXPECT_TRUE(fs::exists(f)) << f;
        if (k.polarization == 2) EXPECT_EQ(files->front(), run.Base() + ".ey.s.efd");
    }
}

// The readers give back what the engine wrote: the index blocks, the
// effective indices, the fields and the index matrix of a device that
// names the index file.
TEST(WaveGuideEngine, ReadersRoundTripTheEngineFiles)
{
    CrossSection c = wgtest::Strip(0.1);
    c.modes = 2;
    c.complexSolution = true;
    c.fullVector = true;
    c.lambdaFrom = 1.50;
    c.lambdaTo = 1.60;
    c.lambdaPoints = 3;
    wgtest::Run run(c);
    ASSERT_TRUE(run.Execute().has_value());
    const std::string base = run.Base();

    TCDeviceData::TSWaveGuideModeParameter header;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideModeParameter(base + ".ex.f.efd", header));
    EXPECT_EQ(header.NX, c.cellsX);
    EXPECT_EQ(header.NY, c.cellsY);
    EXPECT_EQ(header.IsComplex, 1);
    EXPECT_EQ(header.FullVector, 1);
    EXPECT_EQ(header.ModeCount, 2);
    EXPECT_EQ(header.PolarizationCode, 1);
    EXPECT_EQ(header.K, 1);

    // Index blocks: silicon in the strip, oxide elsewhere, one per wavelength.
    std::vector<double> re, im;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(2, 0, 0, base + ".ex.dex", re, im));
    ASSERT_EQ(re.size(), static_cast<std::size_t>(c.cellsX * c.cellsY));
    EXPECT_NEAR(re[static_cast<std::size_t>(11) * c.cellsY + 12], 3.476 * 3.476, 1e-6);
    EXPECT_NEAR(re[0], 1.444 * 1.444, 1e-6);

    // Effective indices: the semi- and full-vector fundamental modes; the
    // interpolating reader between two samples.
    const TComplex semi = TCDeviceData::GetWaveGuideNeff(1, 0, 0, 0, base + ".ex.s.efi");
    const TComplex full = TCDeviceData::GetWaveGuideNeff(1, 0, 0, 0, base + ".ex.f.efi");
    EXPECT_GT(semi.real(), 1.6);  // quasi-TM: E across the 0.22 um height
    EXPECT_NEAR(full.real(), semi.real(), 0.1);
    const TComplex n0 = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, base + ".ex.f.efi");
    const TComplex n1 = full;
    const TComplex quarter =
        TCDeviceData::GetWaveGuideNeffInterpolation(3, 5, 1.50, 1.60, 1.50, 1.55, 1, 0, 0, 0, base + ".ex.f.efi");
    EXPECT_NEAR(quarter.real(), 0.75 * n0.real() + 0.25 * n1.real(), 1e-9);
    EXPECT_GT(n0.real(), n1.real());  // index falls with the wavelength

    // Fields: the full-vector X pair is (Ex, Ey), Ex dominant at the core.
    std::vector<TComplex> ex, ey;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, 0, base + ".ex.f.efd", ex));
    ASSERT_TRUE(TCDeviceData::GetWaveGuideFieldDataComplex(0, 0, 0, 0, 1, base + ".ex.f.efd", ey));
    const std::size_t centre = static_cast<std::size_t>(11) * c.cellsY + 12;
    EXPECT_GT(std::abs(ex[centre]), 10 * std::abs(ey[centre]));

    // A device naming the index file gets the strip's index on its own lines.
    TCDvector x(3), y(4);
    for (int i = 0; i < 3; ++i) x.Set(i, 1.0 + 0.05 * i);
    for (int j = 0; j < 4; ++j) y.Set(j, 1.2 + 0.4 * j - 0.6);
    const TOwned<TCDCmatrix> m = TCDeviceData::GetIndexMeshValueFromFile(&x, &y, 1.55, base + ".ex.dex");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Rows(), 2);
    EXPECT_EQ(m->Cols(), 3);
    EXPECT_NEAR(m->Get(1, 1).real(), 3.476, 1e-3);  // x 1.05, y 1.0: inside the strip
    EXPECT_NEAR(m->Get(0, 0).real(), 1.444, 1e-3);  // y 0.6: oxide
}

// A structure scan of the window's width (0.1 um cells, the strip centred in
// each window, which starts at y = 0): the files hold every point on one grid,
// the grid of the widest window (whether the scan widens or narrows); a
// narrower point's blocks sit at its own lines, the index block and the field
// block alike, so both show the strip in the same cells.
TEST(WaveGuideEngine, WidthScanWritesEveryPointOnTheGridOfTheWidestWindow)
{
    struct Case {
        double from, to;
        int points;
    };
    for (const Case k : {Case{2.4, 3.6, 3}, Case{3.6, 2.4, 3}, Case{3.0, 3.0, 1}}) {
        const std::string name = std::to_string(k.from) + " to " + std::to_string(k.to);
        json project = wgtest::Project(wgtest::Strip(0.1));
        json& d = *enginerun::FindObject(project, "D-wg");
        json& variables = d["solverSettings"]["globalVariables"];
        variables[0]["scan"] = true;
        json scanned = variables[0];
        scanned["name"] = "Wscan";
        scanned["from"] = std::to_string(k.from);
        scanned["to"] = std::to_string(k.to);
        scanned["points"] = k.points;
        scanned["current"] = k.from;
        scanned["value"] = std::to_string(k.from);
        scanned["text"] = "um";
        variables.push_back(scanned);
        d["variables"] = json::array({{{"name", "Wd"}, {"value", k.from}, {"expression", "Wscan"}}});
        d["domain"]["sizeYExpr"] = "Wd";
        d["materialDomains"][0]["domain"]["crossShape"]["leftExpr"] = "Wd/2-0.25";
        enginerun::ProjectFolder folder;
        enginerun::DesignRun design(folder.Write(project));
        TCCircuitData* circuit = design.Circuit("Circuit1");
        ASSERT_TRUE(circuit != nullptr && circuit->WaveguideList && circuit->WaveguideList->Count() > 0);
        TCDeviceData* device = circuit->WaveguideList->Get(0);
        ASSERT_TRUE(design.Execute(ekWaveGuide, *device).has_value()) << name;
        const std::string base = TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, 1);

        TCDeviceData::TSWaveGuideModeParameter header;
        ASSERT_TRUE(TCDeviceData::GetWaveGuideModeParameter(base + ".ex.s.efd", header)) << name;
        const double widest = std::max(k.from, k.to);
        EXPECT_EQ(header.NY, static_cast<int>(std::lround(widest / 0.1))) << name;
        EXPECT_EQ(header.NX, 20) << name;
        std::vector<double> y, x;
        ASSERT_TRUE(TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, base + ".ex.s.efd", y, x));
        EXPECT_NEAR(y.back() - y.front(), widest, 1e-9) << name;

        const double n0 = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, base + ".ex.s.efi").real();
        for (int p = 0; p < k.points; ++p) {
            const double width = k.points == 1 ? k.from : k.from + (k.to - k.from) * p / (k.points - 1);
            const std::string where = name + ", point " + std::to_string(p);
            std::vector<double> re, im;
            ASSERT_TRUE(TCDeviceData::GetWaveGuideDex(0, p, 0, base + ".ex.dex", re, im)) << where;
            ASSERT_EQ(re.size(), static_cast<std::size_t>(header.NX) * header.NY) << where;
            int silicon = 0;
            double column = 0;
            for (std::size_t c = 0; c < re.size(); ++c)
                if (re[c] > 10) {
                    ++silicon;
                    column += static_cast<double>(c % header.NY);
                }
            ASSERT_EQ(silicon, 12) << where;  // 0.5 x 0.2 um on a grid it does not fit: 6 x 2 cells
            column /= silicon;
            // The strip's centre, width / 2, in the cells of the point's own lines.
            EXPECT_NEAR(column + 0.5, width / 2 / 0.1, 0.5) << where;
            std::vector<TComplex> field;
            ASSERT_TRUE(TCDeviceData::GetWaveGuideFieldDataComplex(0, p, 0, 0, 0, base + ".ex.s.efd", field)) << where;
            std::size_t top = 0;
            for (std::size_t c = 0; c < field.size(); ++c)
                if (std::abs(field[c]) > std::abs(field[top])) top = c;
            EXPECT_NEAR(static_cast<double>(top % header.NY), column, 1.0) << where;
            // A well-confined strip: the window's width leaves its index alone.
            EXPECT_NEAR(TCDeviceData::GetWaveGuideNeff(0, p, 0, 0, base + ".ex.s.efi").real(), n0, 1e-4) << where;
        }
    }
}

TEST(WaveGuideEngine, FailedIndexCheckAndCancelDeleteTheRunFiles)
{
    CrossSection flat = wgtest::Strip(0.1);
    flat.rects = {{0, 0, flat.sizeY, flat.sizeX, 1.444}};
    wgtest::Run run(flat);
    const auto files = run.Execute();
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(fs::exists(run.Base() + ".ex.s.efd"));
    EXPECT_FALSE(fs::exists(run.Base() + ".ex.dex"));
    ASSERT_FALSE(run.design->Boxes().empty());
    EXPECT_EQ(run.design->Boxes().front(),
              std::string(kFlatIndexMatrix) +
                  "\nDevice SilicaWaveguide: every cell of the cross-section has the "
                  "index 1.444 at the wavelength 1.55 um: there is no core to guide a mode");

    wgtest::Run cancelled(wgtest::Strip(0.1));
    TCWaveGuideEngine engine;
    engine.Cancel = true;
    const auto none = cancelled.design->Execute(engine, *cancelled.device);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(fs::exists(cancelled.Base() + ".ex.s.efd"));
}

// The files under a run's base path, by name.
std::set<std::string> FilesOfBase(const std::string& base)
{
    std::set<std::string> names;
    const fs::path prefix(base);
    for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix.filename().string(), 0) == 0)
            names.insert(entry.path().string());
    return names;
}

// A run over the files of an earlier one (X, both passes, equivalent
// indices, two modes: 22 longer files) leaves its own files only, each as
// long as in a fresh folder; a cancelled, refused or failed run leaves none
// of either.
TEST(WaveGuideEngine, RunReplacesThePreviousRunsFiles)
{
    CrossSection first = wgtest::Strip(0.1);
    first.modes = 2;
    first.fullVector = true;
    first.equivalentIndex = true;
    first.lambdaFrom = first.lambdaTo = 1.50;
    CrossSection semi = wgtest::Strip(0.1);
    CrossSection tooSmall = semi;
    tooSmall.cellsY = 3;
    CrossSection flat = semi;
    flat.rects = {{0, 0, flat.sizeY, flat.sizeX, 1.444}};

    wgtest::Run fresh(semi);
    const auto freshFiles = fresh.Execute();
    ASSERT_TRUE(freshFiles.has_value());
    ASSERT_EQ(freshFiles->size(), 11u);

    struct Case {
        const char* what;
        CrossSection second;
        bool cancel;
        bool leavesFiles;
    };
    const Case cases[] = {{"semi-vector X", semi, false, true},
                          {"cancelled", semi, true, false},
                          {"mesh too small", tooSmall, false, false},
                          {"flat index", flat, false, false}};
    for (const Case& c : cases) {
        wgtest::Run run(first);
        ASSERT_TRUE(run.Execute().has_value()) << c.what;
        ASSERT_EQ(FilesOfBase(run.Base()).size(), 22u) << c.what;
        run.Reload(c.second);
        ASSERT_NE(run.device, nullptr) << c.what;
        TCWaveGuideEngine engine;
        engine.Cancel = c.cancel;
        const auto files = run.design->Execute(engine, *run.device);
        ASSERT_TRUE(files.has_value()) << c.what;
        const std::set<std::string> left = FilesOfBase(run.Base());
        if (!c.leavesFiles) {
            EXPECT_TRUE(files->empty()) << c.what;
            EXPECT_TRUE(left.empty()) << c.what << ": " << (left.empty() ? "" : *left.begin());
            continue;
        }
        EXPECT_EQ(left, std::set<std::string>(files->begin(), files->end())) << c.what;
        ASSERT_EQ(files->size(), freshFiles->size()) << c.what;
        for (std::size_t i = 0; i < files->size(); ++i)
            EXPECT_EQ(fs::file_size((*files)[i]), fs::file_size((*freshFiles)[i])) << (*files)[i];
        EXPECT_EQ(FirstIndex(run.Base() + ".ex.s.efi"), FirstIndex(fresh.Base() + ".ex.s.efi")) << c.what;
    }
}

TEST(WaveGuideEngine, MeshTooSmallForTheSolversIsRefused)
{
    CrossSection c = wgtest::Strip(0.1);
    c.cellsY = 3;
    wgtest::Run run(c);
    const auto files = run.Execute();
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    ASSERT_FALSE(run.design->Boxes().empty());
    EXPECT_EQ(run.design->Boxes().front(), kMeshTooSmall);
}

}  // namespace
