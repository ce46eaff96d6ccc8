// The solver-kind table and the settings classes it names: every kind's code
// selects it, every kind has a settings class with a maker, every key of a
// class's table is looked up when a record is read, and the project-format
// docs list every key and each code's minimum count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "FakeDataEngine.h"
#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/SolverKinds.h"
#include "platform/Text.h"

namespace {

std::string RowName(const TSSolverKind& kind)
{
    return "kind " + std::to_string(kind.EngineKind) + " code " + std::to_string(kind.SolverCode);
}

TEST(SolverKindTable, EveryKindIsSelectedByItsCodesAndHasASettingsClass)
{
    std::set<int> engineKinds;
    for (const TSSolverKind& kind : SolverKinds()) {
        SCOPED_TRACE(RowName(kind));
        EXPECT_NE(kind.EngineKind, ekNone);
        EXPECT_TRUE(engineKinds.insert(kind.EngineKind).second) << "a kind has one row";
        if (kind.Caption != nullptr) {
            EXPECT_EQ(EngineKindRow(kind.EngineKind), &kind);
        } else {
            EXPECT_EQ(EngineKindRow(kind.EngineKind), nullptr);
        }
        if (kind.SolverName != nullptr) {
            const std::string_view name = kind.SolverName;
            EXPECT_TRUE(name.starts_with("2D-") || name.starts_with("3D-")) << name;
        }

        // Its codes select it: the first and last component of its range, or any.
        if (kind.SolverCode == kNoSolverCode) {
            EXPECT_EQ(SolverKindOf(kNoSolverCode), nullptr);
        } else {
            const std::int32_t component = kind.Components.Any() ? 1015001 : kind.Components.First;
            EXPECT_EQ(SolverKindOf(kind.SolverCode, component), &kind);
            EXPECT_EQ(SolverKindOf(kind.SolverCode, kind.Components.Any() ? 0 : kind.Components.Last), &kind);
            // A code's rows share the settings a layout device reads.
            EXPECT_EQ(SolverParTypeOfCode(kind.SolverCode), kind.Settings);
        }

        const TSSolverParClass* settingsClass = SolverParClassOf(kind.Settings);
        ASSERT_NE(settingsClass, nullptr);
        TOwned<TCBaseSolverPar> made = SolverParMaker(kind.Settings);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(settingsClass->Keys.empty(), settingsClass->MinimumParameters == 0);
    }
    EXPECT_EQ(SolverKindOf(12345), nullptr);
    EXPECT_EQ(SolverParTypeOfCode(12345), sptBase);
}

// Each key of a class, alone in a record with a text that is no number, must
// make the read raise: the key is looked up and fills a number. With fewer
// named parameters than the key asks for, it is not looked up.
TEST(SolverKindTable, EveryKeyOfEverySettingsClassIsRead)
{
    for (const TSSolverParClass& settingsClass : SolverParClasses()) {
        std::set<std::string> names;
        for (const TSSettingsKey& key : settingsClass.Keys) {
            SCOPED_TRACE(std::string("type ") + std::to_string(settingsClass.Type) + " key " + key.Key);
            EXPECT_TRUE(names.insert(key.Key).second) << "a key is read once";
            FakeDataEngine fake;
            TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
            fake.AddParameter(settings, key.Key, "not a number");
            settings->ParameterCount = std::max(settingsClass.MinimumParameters, key.MinimumParameters);
            TOwned<TCBaseSolverPar> solver = SolverParMaker(settingsClass.Type);
            EXPECT_THROW(solver->ReadFromXml(0, settings, 0), plat::EConvertError);
            if (key.MinimumParameters > settingsClass.MinimumParameters) {
                settings->ParameterCount = key.MinimumParameters - 1;
                TOwned<TCBaseSolverPar> fewer = SolverParMaker(settingsClass.Type);
                EXPECT_TRUE(fewer->ReadFromXml(0, settings, 0));
            }
        }
    }
}

// The PML widths are one group read by the cylindrical BPM and the FDTD
// classes; the other classes name their absorbing layers with keys of their own.
TEST(SolverKindTable, SharedPMLWidthKeysFillBothClasses)
{
    FakeDataEngine fake;
    TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
    settings->ParameterCount = 6;
    const char* keys[] = {"PML X-min", "PML X-max", "PML Y-min", "PML Y-max", "PML Z-min", "PML Z-max"};
    for (int i = 0; i < 6; ++i) fake.AddParameter(settings, keys[i], std::to_string(i + 2));
    TCCylindricBPMSolverPar bend;
    TC2DFDTDSolverPar fdtd;
    ASSERT_TRUE(bend.ReadFromXml(0, settings, 0));
    ASSERT_TRUE(fdtd.ReadFromXml(0, settings, 0));
    const int bendWidths[] = {bend.PMLXMin, bend.PMLXMax, bend.PMLYMin, bend.PMLYMax, bend.PMLZMin, bend.PMLZMax};
    const int fdtdWidths[] = {fdtd.PMLXMin, fdtd.PMLXMax, fdtd.PMLYMin, fdtd.PMLYMax, fdtd.PMLZMin, fdtd.PMLZMax};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bendWidths[i], i + 2) << keys[i];
        EXPECT_EQ(fdtdWidths[i], i + 2) << keys[i];
    }
}

}  // namespace

// docs/project-format.md documents each settings class in a table of its own
// and names, for each solver code, the class and its minimum count of named
// parameters. A key added to a class, or a minimum changed, without its line
// in the docs fails here.
TEST(SolverKindTable, ProjectFormatDocsListEveryKeyAndMinimum)
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/docs/project-format.md");
    ASSERT_TRUE(file) << "docs/project-format.md";
    std::stringstream read;
    read << file.rdbuf();
    const std::string docs = read.str();

    // The set's table title in the docs, and its name in the table of codes.
    struct TSet {
        const char* Title;
        const char* Name;
    };
    const std::map<int, TSet> sets = {{spt2DBPM, {"BPM set (", "BPM"}},
                                      {spt2DFDTD, {"FDTD set (", "FDTD"}},
                                      {spt2DBPMFDTD, {"Hybrid set (", "hybrid"}},
                                      {sptCylindricBPM, {"Cylindrical-BPM set (", "cylindrical BPM"}}};
    const auto lineFrom = [&docs](std::size_t at) { return docs.substr(at, docs.find('\n', at) - at); };

    for (const TSSolverParClass& settingsClass : SolverParClasses()) {
        if (settingsClass.Keys.empty()) continue;
        SCOPED_TRACE("settings type " + std::to_string(settingsClass.Type));
        const auto set = sets.find(settingsClass.Type);
        ASSERT_NE(set, sets.end()) << "a settings class with keys has its set in the docs";
        const std::size_t title = docs.find("\n" + std::string(set->second.Title));
        ASSERT_NE(title, std::string::npos) << set->second.Title;
        const std::size_t table = docs.find("\n|", title);
        const std::string section = docs.substr(table, docs.find("\n\n", table) - table);
        for (const TSSettingsKey& key : settingsClass.Keys)
            EXPECT_NE(section.find("`" + std::string(key.Key) + "`"), std::string::npos)
                << "key " << key.Key << " in the docs' " << set->second.Title;

        const std::string minimum =
            " " + std::string(set->second.Name) + ", " + std::to_string(settingsClass.MinimumParameters) + " |";
        for (const TSSolverKind& kind : SolverKinds()) {
            if (kind.Settings != settingsClass.Type || kind.SolverCode <= 0) continue;
            const std::size_t row = docs.find("\n| " + std::to_string(kind.SolverCode) + " |");
            ASSERT_NE(row, std::string::npos) << "code " << kind.SolverCode << " in the docs' table of codes";
            EXPECT_NE(lineFrom(row + 1).find(minimum), std::string::npos)
                << "code " << kind.SolverCode << ": " << lineFrom(row + 1) << " should name" << minimum;
        }
    }
}
