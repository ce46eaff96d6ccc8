// Bad values of a circuit refused by the circuit engine through `venq run`:
// named with the circuit and the value, a non-zero exit status, the project
// unchanged.
#include <fstream>

#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

namespace {

// The stored result of the circuit's device `name`.
json& DeviceResult(json& project, const std::string& name)
{
    json* device = enginerun::FindObject(project, name);
    EXPECT_NE(device, nullptr);
    return (*device)["results"][0];
}

}  // namespace

TEST(CircuitInputChecks, BadWavelengthsAreRefused)
{
    Table("examples/mzi/mzi.json", "MachZehnder", "Circuit")
        .Run({Wavelength("0"), Wavelength("-1.55"), Wavelength("nan"), WavelengthOutOfDomain("1e-9", "1e-09")});
}

// The devices' files cover 1.5 .. 1.6 um: a circuit asked only outside them
// has no answer there (the circuit is computed on its devices' grid).
TEST(CircuitInputChecks, WavelengthsOutsideTheDeviceFilesAreRefused)
{
    Table("examples/mzi/mzi.json", "MachZehnder", "Circuit")
        .WithExampleFiles()
        .Run({{"wavelength 5 um",
               [](json&, json& circuit) { Wavelength("5").change(circuit, circuit); },
               {"the wavelengths 5 .. 5 um lie outside", "device C1", "1.5 .. 1.6 um"}},
              {"sweep 1.7 .. 1.8 um",
               [](json&, json& circuit) {
                   json& w = Settings(circuit)["globalVariables"][0];
                   w["from"] = "1.7";
                   w["to"] = "1.8";
                   w["current"] = 1.75;
               },
               {"the wavelengths 1.7 .. 1.8 um lie outside", "1.5 .. 1.6 um"}}});
}

// One device computed over 1.5 .. 1.55 um only, the first over 1.5 .. 1.6 um:
// the circuit's grid (the first device's) would extrapolate the other.
TEST(CircuitInputChecks, ADeviceFileThatDoesNotCoverTheGridIsRefused)
{
    Table table("examples/mzi/mzi.json", "MachZehnder", "Circuit");
    table.WithExampleFiles();
    // C2's file cut to 1.5 .. 1.55 um, below the project's folder.
    std::ifstream in(enginerun::SourceDir() / "examples/mzi/devices/C2/Sim/1.ex.spm");
    const std::filesystem::path narrow = table.Folder() / "narrow" / "Sim" / "1.ex.spm";
    std::filesystem::create_directories(narrow.parent_path());
    std::ofstream out(narrow);
    std::string line;
    for (int row = 0; std::getline(in, line) && row < 6 + 51; ++row)
        out << (line.rfind("% Wavelength", 0) == 0 ? std::string("% Wavelength 1.500000 1.550000 51 ") : line) << "\n";
    out.close();
    const std::string path = narrow.string();
    table.Run({{"device C2 over 1.5 .. 1.55 um",
                [path](json& project, json&) { DeviceResult(project, "C2")["file"] = path; },
                {"the wavelengths 1.5 .. 1.6 um lie outside", "device C2", "1.5 .. 1.55 um"}}});
}

TEST(CircuitInputChecks, ReferencesToNothingAreRefused)
{
    Table("examples/mzi/mzi.json", "MachZehnder", "Circuit")
        .WithExampleFiles()
        .Run({Setting("solverCode", 999, "the circuit's solver code (solverCode) is 999"),
              {"a device result of code 999",
               [](json& project, json&) { DeviceResult(project, "C2")["code"] = "999"; },
               {"device C2", "recorded with the code 999", "3001001"}}});
}
