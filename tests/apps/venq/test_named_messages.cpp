// Messages that a user can act on: a value the project holds that cannot be
// read or computed with is refused with a message that names the device, the
// setting and the value (beside the system's own fixed text, kept as it is),
// the run ends with a non-zero status and nothing is written for the item (nor
// for a circuit that would combine it).
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/venq/VenqAppSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using venqapp::ReadText;
using venqapp::TResult;

// The first connector of the first circuit: the device under test in each example used.
Json& Device(Json& project) { return project["project"]["systems"][0]["circuits"][0]["connectors"][0]; }

// Overwrites the first parameter of that name with a text value. A name the example lacks is
// recorded as a test failure, since the project would otherwise run unchanged and the case would
// prove nothing; the failure does not stop the test.
void SetParameter(Json& device, const std::string& name, const std::string& value)
{
    for (Json& p : device["solverSettings"]["parameters"])
        if (p["name"] == name) {
            p["value"] = value;
            return;
        }
    ADD_FAILURE() << "no parameter " << name;
}

// The fields are filled by position in the table below, so a new or moved field must be matched in
// every row.
struct Case {
    const char* name;
    const char* example;
    std::function<void(Json& project)> change;
    // The table expects 1 where a setting cannot be read or a port has no connection, and 3 where
    // a device or circuit fails on values that were read.
    int status;                         // venq's exit status
    std::vector<std::string> expected;  // texts the output must hold
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// failures then show the case's name, not its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each expected text is searched for on its own, so neither order nor the words between matter.
// Numbers must match as printed: the parameter text "1e308" is echoed unchanged, while the JSON
// number 1e308 appears as 1e+308. The MMI row puts its guide at 1.4500000001 against a cladding of
// 1.45, a contrast of 1e-10.
const Case kCases[] = {
    {"a number parameter that is nan",
     "examples/bpm2d/straight/straight.json",
     [](Json& p) { SetParameter(Device(p), "Alpha", "nan"); },
     1,
     {"Device StraightGuide", "\"Alpha\"", "'nan' is not a valid floating point value"}},
    {"an FDTD distance that is nan",
     "examples/fdtd2d/straight/straight.json",
     [](Json& p) { SetParameter(Device(p), "Propagation Distance", "nan"); },
     1,
     {"Device StraightGuide", "\"Propagation Distance\"", "'nan' is not a valid floating point value"}},
    {"an integer parameter of 1e308",
     "examples/fdtd2d/straight/straight.json",
     [](Json& p) { SetParameter(Device(p), "PML Y-min", "1e308"); },
     1,
     {"Device StraightGuide", "\"PML Y-min\"", "'1e308' is not a valid integer value"}},
    {"an integer key of 1e308",
     "examples/fdtd2d/straight/straight.json",
     [](Json& p) { Device(p)["solverSettings"]["mode"] = 1e308; },
     1,
     {"connectors[0].solverSettings.mode", "must be an integer", "1e+308"}},
    {"a port wired to nothing",
     "examples/bpm2d/straight/straight.json",
     [](Json& p) { Device(p)["ports"][0]["connectedTo"] = ""; },
     1,
     {"Can not get the port data", "Device StraightGuide", "port 1 (\"P1\")", "connectedTo is empty"}},
    {"a scanned wavelength without its value",
     "examples/bpm2d/straight/straight.json",
     [](Json& p) {
         Json& circuit = p["project"]["systems"][0]["circuits"][0];
         // Pointers let the loop edit the project in place; a list of Json values would change
         // copies. Circuit and device each hold the wavelength, so both are altered.
         for (Json* settings : {&circuit["solverSettings"], &Device(p)["solverSettings"]}) {
             Json& w = (*settings)["globalVariables"][0];
             // Both keys must go: the expected message names the two and reports a current
             // wavelength of 0, although the scan range from 1.5 to 1.6 is given.
             w.erase("value"), w.erase("current");
             w["scan"] = true, w["from"] = "1.5", w["to"] = "1.6", w["points"] = 3;
         }
     },
     3,
     {"Device StraightGuide", "the wavelength (current) is 0", "\"value\"", "\"current\""}},
    {"a device result of another kind",
     "examples/mzi/mzi.json",
     [](Json& p) {
         // Only the file name stored for the circuit's first device changes; the test body puts no
         // such file beside the project.
         p["project"]["systems"][0]["circuits"][0]["devices"][0]["results"][0]["file"] = "devices/C1/Sim/1.ex.fld";
     },
     3,
     {"The Device results are not compatible with the Ex polirazition", "Circuit", "device C1", "1.ex.fld"}},
    {"an MMI whose guides guide no mode",
     "examples/analytic/mmi2x2/mmi2x2.json",
     [](Json& p) { Device(p)["channels"][0]["material"]["indexModel"]["rows"][1] = "Real,1.4500000001"; },
     3,
     {"MMM data check: fundamental mode cutoff", "Device MMI2x2", "no guided mode", "wavelength 1.53 um",
      "cladding index 1.45"}},
    {"a cross-section of one index",
     "examples/guide/strip-modes.json",
     [](Json& p) { Device(p)["channels"][0]["material"]["indexModel"]["rows"][1] = "Real,1.444"; },
     3,
     {"The index matrix has the same value", "Device Strip", "index 1.444", "wavelength 1.55 um"}},
};

class NamedMessages : public venqapp::VenqTest, public ::testing::WithParamInterface<Case> {};

TEST_P(NamedMessages, NameTheDeviceSettingAndValueAndWriteNothing)
{
    const Case& c = GetParam();
    const fs::path source = source_ / c.example;
    const fs::path project = folder_ / source.filename();
    Json json = Json::parse(ReadText(source));
    c.change(json);
    // The temporary stream is flushed and closed at the end of this statement, so the read below
    // and the run see the whole file.
    std::ofstream(project) << json.dump(1);
    // Read back from disk, so the later comparison is byte for byte and even a rewrite with other
    // spacing fails.
    const std::string before = ReadText(project);

    const TResult run = venqapp::RunCommand("'" + venq_.string() + "' run '" + project.string() + "'");
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.expected)
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_EQ(ReadText(project), before) << "the project's result lists changed";
    // A missing results folder counts as nothing written, and the check for it keeps the iterator
    // from throwing. Empty folders are tolerated; only regular files count.
    std::size_t written = 0;
    if (fs::exists(folder_ / "results"))
        for (const auto& entry : fs::recursive_directory_iterator(folder_ / "results"))
            if (entry.is_regular_file()) ++written, ADD_FAILURE() << "written: " << entry.path();
    EXPECT_EQ(written, 0u);
}

// Test names may hold only letters, digits and underscores, so "a port wired to nothing" becomes
// "a_port_wired_to_nothing". Case names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Refusals, NamedMessages, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // The cleaned name becomes the last part of the test's full name, which a filter can select.
    return name;
});

}  // namespace
