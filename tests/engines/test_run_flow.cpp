// How a run ends when its circuit has nothing for the circuit engine to
// combine, or cannot couple the polarisations it asks for, what it says when
// the circuit's settings replace a device's own, and how a fixed or
// unscanned wavelength is run: through `venq run` on small real
// projects, checking the exit status, the line that says what happened and
// the files written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
namespace fs = std::filesystem;

json& FirstCircuit(json& project) { return project["project"]["systems"][0]["circuits"][0]; }

bool Says(const enginerun::VenqRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

// A circuit that only solves a waveguide cross-section (listed under
// connectors) writes the mode files and ends with an information line; the
// wavelength, given only as a value, is the one the modes are solved at.
TEST(RunFlow, ModeSolveCircuitEndsWithAnInformationLineAndUsesTheWavelengthValue)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/guide/strip-modes.json");
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Says(run, "Information: StripModes: no entry of the circuit wrote S-parameters")) << run.output;
    EXPECT_FALSE(Says(run, "Circuit Solver")) << run.output;

    // X (E mainly vertical) is the strip's quasi-TM mode, Y its quasi-TE
    // mode; both far above the oxide's 1.444.
    const struct {
        const char* file;
        double low, high;
    } modes[] = {{"results/strip-modes/Strip/Sim/1.ex.s.efi", 1.7, 2.0},
                 {"results/strip-modes/Strip/Sim/1.ey.s.efi", 2.3, 2.6}};
    for (const auto& mode : modes) {
        const std::string efi = folder.ReadText(mode.file);
        const std::vector<std::string> lines = enginerun::Lines(efi);
        ASSERT_GE(lines.size(), 8u) << mode.file << "\n" << efi;
        EXPECT_EQ(lines[6], "Wavelength 1.550000 1.550000 1 ");
        const std::vector<double> neff = enginerun::EffectiveIndices(efi);
        ASSERT_EQ(neff.size(), 1u) << efi;
        EXPECT_GT(neff[0], mode.low) << mode.file;
        EXPECT_LT(neff[0], mode.high) << mode.file;
    }
}

// The same cross-section listed under devices is no entry of the circuit (it
// would be solved for a layout device that uses it): the run says so.
TEST(RunFlow, CircuitOfOnlyAListedCrossSectionSaysHowToSolveIt)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/guide/strip-modes.json");
    json& circuit = FirstCircuit(project);
    circuit["devices"] = circuit["connectors"];
    circuit.erase("connectors");
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Says(run, "Information: StripModes: the circuit holds no layout device and no connector"))
        << run.output;
    EXPECT_TRUE(Says(run, "list it under connectors to solve it on its own")) << run.output;
}

// A field run writes field files and no S-parameters: nothing to combine.
TEST(RunFlow, FieldRunCircuitEndsWithAnInformationLine)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/bpm2d/straight/straight.json");
    enginerun::SolverSettingsOf(project)["sParameterRun"] = false;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Says(run, "no entry of the circuit wrote S-parameters")) << run.output;
    json written = folder.Read();
    const std::vector<std::string> files =
        enginerun::ResultFiles(written, enginerun::FirstConnector(project)["id"], folder.Path());
    ASSERT_FALSE(files.empty()) << run.output;
    EXPECT_EQ(fs::path(files[0]).extension(), ".fld");
    EXPECT_TRUE(enginerun::ResultFiles(written, FirstCircuit(project)["id"]).empty());
}

// A full-vector circuit whose connector is a 2D BPM (one polarisation, no
// coupling): the circuit's X S-parameters are combined without coupling.
TEST(RunFlow, FullVectorCircuitWithA2DConnectorRunsWhatTheDeviceCan)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/silicon-strip/silicon-strip.json");
    FirstCircuit(project)["solverSettings"]["vector"] = true;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Says(run, "is set to full vector, but StraightWaveguide computed one polarisation only")) << run.output;
    json written = folder.Read();
    const std::vector<std::string> files = enginerun::ResultFiles(written, FirstCircuit(project)["id"], folder.Path());
    ASSERT_EQ(files.size(), 1u) << run.output;
    EXPECT_EQ(fs::path(files[0]).filename(), FirstCircuit(project)["id"].get<std::string>() + ".ex.spm");
    const auto rows = enginerun::ReadSParameterRows(files[0]);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(std::abs(rows[0][2]), 0.5);  // S21 of a straight guide
}

// A fixed wavelength given as an expression alone cannot be run: the reading
// names the key instead of running at wavelength 0.
TEST(RunFlow, WavelengthWithoutANumberIsRefusedByName)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/guide/strip-modes.json");
    json& wavelength = FirstCircuit(project)["connectors"][0]["solverSettings"]["globalVariables"][0];
    wavelength["value"] = "lambda0";
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Says(run, "connectors[0].solverSettings.globalVariables[0].value: the wavelength of a run that does "
                          "not scan it must be positive"))
        << run.output;
}

// The circuit's "polarization" and "vector" decide a device's run: where a
// device's own settings say otherwise an information line names the device,
// the key and both values; where they agree nothing is said.
TEST(RunFlow, CircuitSettingsThatReplaceADevicesOwnAreNamed)
{
    const std::string used = "is used in place of the device's own";
    const struct {
        const char* name;
        int connectorPolarization;
        bool connectorVector;
        bool crossSectionVector;
        std::vector<std::string> lines;
    } cases[] = {
        {"own settings agree", 1, false, false, {}},
        {"own settings differ",
         2,
         true,
         true,
         {"Information: StraightWaveguide: the circuit's \"polarization\" 1 (X) " + used + " 2 (Y)",
          "Information: StraightWaveguide: the circuit's \"vector\" 0 (semi-vector) " + used + " 1 (full-vector)",
          "Information: SiliconStrip: the circuit's \"vector\" 0 (semi-vector) is used for the mode files of "
          "StraightWaveguide in place of the device's own 1 (full-vector)"}},
    };
    for (const auto& c : cases) {
        enginerun::ProjectFolder folder;
        json project = enginerun::LoadExample("examples/silicon-strip/silicon-strip.json");
        json& settings = enginerun::SolverSettingsOf(project);
        settings["polarization"] = c.connectorPolarization;
        settings["vector"] = c.connectorVector;
        FirstCircuit(project)["devices"][0]["solverSettings"]["vector"] = c.crossSectionVector;
        const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        for (const std::string& line : c.lines) EXPECT_TRUE(Says(run, line)) << c.name << "\n" << run.output;
        if (c.lines.empty()) {
            EXPECT_FALSE(Says(run, used)) << c.name << "\n" << run.output;
        }
        // The run is the circuit's all the same: X, semi-vector.
        json written = folder.Read();
        const std::vector<std::string> files =
            enginerun::ResultFiles(written, enginerun::FirstConnector(project)["id"]);
        ASSERT_EQ(files.size(), 1u) << c.name << "\n" << run.output;
        EXPECT_EQ(fs::path(files[0]).filename(), "2.ex.spm") << c.name;
    }
}

// An unscanned wavelength runs the points its from, to and points give (the
// engines read those, not the scan flag); without them it is the one value.
TEST(RunFlow, UnscannedWavelengthRunsTheGivenPoints)
{
    const struct {
        const char* name;
        json wavelength;
        std::size_t rows;
        const char* headerLine;
    } cases[] = {
        {"range kept",
         {{"name", "Wavelength"},
          {"scan", false},
          {"from", "1.5"},
          {"to", "1.6"},
          {"points", 3},
          {"value", "1.55"},
          {"flag", 4}},
         3,
         "% Wavelength 1.500000 1.600000 3 "},
        {"value alone",
         {{"name", "Wavelength"}, {"scan", false}, {"value", "1.52"}, {"flag", 4}},
         1,
         "% Wavelength 1.520000 1.520000 1 "},
    };
    for (const auto& c : cases) {
        enginerun::ProjectFolder folder;
        json project = enginerun::LoadExample("examples/bpm2d/straight/straight.json");
        enginerun::SolverSettingsOf(project)["globalVariables"] = json::array({c.wavelength});
        const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        json written = folder.Read();
        const std::vector<std::string> files =
            enginerun::ResultFiles(written, enginerun::FirstConnector(project)["id"], folder.Path());
        ASSERT_EQ(files.size(), 1u) << c.name << "\n" << run.output;
        EXPECT_EQ(enginerun::ReadSParameterRows(files[0]).size(), c.rows) << c.name;
        EXPECT_EQ(enginerun::Lines(folder.ReadText(fs::path(files[0]).lexically_relative(folder.Path())))[4],
                  c.headerLine)
            << c.name;
    }
}

}  // namespace
