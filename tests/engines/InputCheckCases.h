#pragma once
// Bad values aimed at one device of an example project through `venq run`:
// each case changes one setting, the run must refuse it before computing
// with a message that names the device and the setting, end with a non-zero
// exit status, and leave the project file as it was (a refused device records
// no results and writes no file into its folder). The cases of an engine share one folder, so a layout device's
// waveguide modes are computed once and every later case is refused at once.
//
//   inputcheck::Table table("examples/bpm2d/straight/straight.json", "StraightGuide");
//   table.Run({inputcheck::Wavelength("0"), inputcheck::Parameter("BPM-PML Y-min", "-5", "BPM-PML Y-min"), ...});

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/EngineRunSupport.h"

namespace inputcheck {

using nlohmann::json;

// One bad value: what it is, how it changes the project (the device under
// test is passed), and the texts the message must hold besides the device.
struct Case {
    std::string name;
    std::function<void(json& project, json& device)> change;
    std::vector<std::string> expected;
};

inline json& Settings(json& device) { return device["solverSettings"]; }

// The wavelength sweep of the device: from, to and value as the text. The
// current value stays (the project reader itself refuses a current wavelength
// that is not positive, and a JSON number cannot be NaN).
inline Case Wavelength(const std::string& text)
{
    return {"wavelength " + text,
            [text](json&, json& device) {
                json& w = Settings(device)["globalVariables"][0];
                w["from"] = w["to"] = w["value"] = text;
            },
            {"wavelength", text == "nan" ? "nan" : text}};
}

// A named solver parameter of the device.
inline Case Parameter(const std::string& name, const std::string& value)
{
    return {name + " " + value,
            [name, value](json&, json& device) {
                bool found = false;
                for (json& p : Settings(device)["parameters"])
                    if (p["name"] == name) p["value"] = value, found = true;
                ASSERT_TRUE(found) << "no parameter " << name;
            },
            {name}};
}

// A field of the solver settings themselves.
inline Case Setting(const std::string& key, const json& value, const std::string& expected)
{
    return {key + " " + value.dump(), [key, value](json&, json& device) { Settings(device)[key] = value; }, {expected}};
}

// The first section of a mesh ("verticalMesh", "horizontalMesh", "thirdMesh").
inline Case MeshLength(const std::string& mesh)
{
    return {mesh + " length 0",
            [mesh](json&, json& device) { Settings(device)[mesh]["sections"][0]["length"] = 0.0; },
            {"length of mesh section 1"}};
}

// Every listed mesh with so many lines that the grid cannot fit in memory.
inline Case HugeGrid(const std::vector<std::string>& meshes, int points)
{
    return {"grid of " + std::to_string(points) + " lines per axis",
            [meshes, points](json&, json& device) {
                for (const std::string& mesh : meshes) {
                    json& section = Settings(device)[mesh]["sections"][0];
                    section["points"] = points;
                    for (std::size_t i = 1; i < Settings(device)[mesh]["sections"].size(); ++i)
                        Settings(device)[mesh]["sections"][i]["points"] = 2;
                }
            },
            {"needs about", "more than this computer can give"}};
}

// The first channel's width across the layout (its shape's height text).
inline Case GuideWidth(const std::string& value)
{
    return {"guide width " + value,
            [value](json&, json& device) { device["channels"][0]["domain"]["topShape"]["heightExpr"] = value; },
            {"width across the device", value}};
}

// The first channel's material index.
inline Case ChannelIndex(const std::string& value)
{
    return {"channel index " + value,
            [value](json&, json& device) {
                device["channels"][0]["material"]["indexModel"]["rows"][1] = "Real," + value;
            },
            {"index of shape", value}};
}

// The first port moved far outside the window.
inline Case PortOutside()
{
    return {"port outside the window",
            [](json&, json& device) { device["ports"][0]["domain"]["topShape"]["bottomExpr"] = "1000000"; },
            {"port 1", "outside the device window"}};
}

// A wavelength outside the physical domain (1 nm .. 1 m), with the value as
// the message prints it.
inline Case WavelengthOutOfDomain(const std::string& text, const std::string& shown)
{
    Case c = Wavelength(text);
    c.name = "wavelength out of domain " + text;
    c.expected = {"wavelength", shown, "from 0.001 to 1000000 um"};
    return c;
}

// The first section of a mesh of the given length (um).
inline Case MeshSectionLength(const std::string& mesh, double length, const std::string& shown)
{
    return {mesh + " length " + shown,
            [mesh, length](json&, json& device) { Settings(device)[mesh]["sections"][0]["length"] = length; },
            {"length of mesh section 1", shown}};
}

// The first channel's material index as a text (the message prints it).
inline Case ChannelIndexShown(const std::string& value, const std::string& shown)
{
    Case c = ChannelIndex(value);
    c.expected = {"index of shape", shown};
    return c;
}

// The first port's own path replaced: a path that does not end in the
// port's number 1 .. N.
inline Case PortPath(const std::string& path)
{
    return {"port path " + path,
            [path](json&, json& device) { device["ports"][0]["path"] = path; },
            {"the path of port 1", "must end in a port number from 1 to"}};
}

// The first port's mode count.
inline Case PortModeCount(int modes)
{
    return {"port modes " + std::to_string(modes),
            [modes](json&, json& device) { device["ports"][0]["modes"] = modes; },
            {"port 1 asks for " + std::to_string(modes) + " modes"}};
}

// The first channel without its material.
inline Case ChannelWithoutMaterial()
{
    return {"channel without material",
            [](json&, json& device) { device["channels"][0].erase("material"); },
            {"has no material"}};
}

// The first port names a channel number no channel has as its core.
inline Case PortCoreChannel(const std::string& number)
{
    return {"port core channel " + number,
            [number](json&, json& device) { device["ports"][0]["number"] = number; },
            {"port 1 names channel " + number}};
}

// A variable of the device (its expression and value), as the engines read
// the geometry of bends and analytic models.
inline Case DeviceVariable(const std::string& name, double value, const std::vector<std::string>& expected)
{
    return {"variable " + name + " " + std::to_string(value),
            [name, value](json&, json& device) {
                bool found = false;
                for (json& v : device["variables"])
                    if (v["name"] == name) v["value"] = value, v["expression"] = json(value).dump(), found = true;
                ASSERT_TRUE(found) << "no variable " << name;
            },
            expected};
}

// The first channel's width across the layout as an expression that cannot
// be evaluated ("0/0", an empty text).
inline Case GuideWidthExpression(const std::string& text)
{
    return {"guide width expression \"" + text + "\"",
            [text](json&, json& device) { device["channels"][0]["domain"]["topShape"]["heightExpr"] = text; },
            {"the expression \"" + text + "\" of shape", "(heightExpr) cannot be evaluated"}};
}

// The first channel's length along the layout (its shape's width text) as an
// expression that overflows ("1e999", "1e308*10"): refused like one that
// cannot be read, naming the shape and the key, in the one message that
// the status line counts.
inline Case GuideLengthOverflow(const std::string& text)
{
    return {"guide length expression \"" + text + "\"",
            [text](json&, json& device) { device["channels"][0]["domain"]["topShape"]["widthExpr"] = text; },
            {"the expression \"" + text + "\" of shape",
             "(widthExpr) cannot be evaluated (The value is not a finite number)",
             "venq: 1 item that ended with an error message"}};
}

// A variable of the device whose expression names itself.
inline Case SelfReferringVariable()
{
    return {"variable Grow = Grow+1",
            [](json&, json& device) {
                device["variables"].push_back({{"name", "Grow"}, {"value", 1.0}, {"expression", "Grow+1"}});
            },
            {"the variable Grow (expression \"Grow+1\") cannot be evaluated"}};
}

// A key of a port's shape (0-based port position), e.g. its width across the
// device, "heightExpr".
inline Case PortShapeKey(int port, const std::string& key, const std::string& value,
                         const std::vector<std::string>& expected)
{
    return {"port " + std::to_string(port + 1) + " " + key + " " + value,
            [port, key, value](json&, json& device) { device["ports"][port]["domain"]["topShape"][key] = value; },
            expected};
}

// The `side` key of the listed ports (0-based positions).
inline Case PortSides(const std::vector<int>& ports, int side, const std::vector<std::string>& expected)
{
    std::string name = "side " + std::to_string(side) + " for port";
    for (int p : ports) name += " " + std::to_string(p + 1);
    return {name,
            [ports, side](json&, json& device) {
                for (int p : ports) device["ports"][p]["side"] = side;
            },
            expected};
}

// A key of the first section of a mesh ("verticalMesh", "horizontalMesh",
// "thirdMesh").
inline Case MeshSectionKey(const std::string& mesh, const std::string& key, const json& value,
                           const std::vector<std::string>& expected)
{
    return {mesh + " " + key + " " + value.dump(),
            [mesh, key, value](json&, json& device) { Settings(device)[mesh]["sections"][0][key] = value; }, expected};
}

// A key of the first channel's shape, e.g. an edge far away ("bottomExpr").
inline Case ChannelShapeKey(const std::string& key, const std::string& value, const std::vector<std::string>& expected)
{
    return {"channel " + key + " " + value,
            [key, value](json&, json& device) { device["channels"][0]["domain"]["topShape"][key] = value; }, expected};
}

// Values outside the physical domain common to the layout engines.
inline std::vector<Case> DomainCases()
{
    return {WavelengthOutOfDomain("1e-9", "1e-09"),
            WavelengthOutOfDomain("1e308", "1e+308"),
            MeshSectionLength("verticalMesh", 1e308, "1e+308"),
            ChannelIndexShown("1e308", "1e+308"),
            PortPath("S.CIR1.CON002.99"),
            PortPath(".aaaa"),
            PortModeCount(0),
            ChannelWithoutMaterial(),
            GuideWidthExpression("0/0"),
            GuideWidthExpression(""),
            GuideLengthOverflow("1e999"),
            GuideLengthOverflow("1e308*10"),
            SelfReferringVariable()};
}

// The cases common to the layout engines (2D: Y and Z meshes; 3D: X too).
inline std::vector<Case> LayoutCases(bool threeD)
{
    std::vector<std::string> meshes{"verticalMesh", "horizontalMesh"};
    if (threeD) meshes.push_back("thirdMesh");
    return {Wavelength("0"),
            Wavelength("-1.55"),
            Wavelength("nan"),
            MeshLength("verticalMesh"),
            GuideWidth("-1"),
            PortOutside(),
            ChannelIndex("0"),
            ChannelIndex("-1"),
            HugeGrid(meshes, threeD ? 10000 : 1000000)};
}

// The example with the device under test, run case by case in one folder.
class Table {
public:
    // kind: what the messages call the object ("Device", "Circuit").
    Table(std::string example, std::string device, std::string kind = "Device")
        : example_(std::move(example)), device_(std::move(device)), kind_(std::move(kind))
    {
    }

    // Copies the example's folder (stored device results a circuit reads)
    // into the run folder first.
    Table& WithExampleFiles()
    {
        const std::filesystem::path source = (enginerun::SourceDir() / example_).parent_path();
        std::filesystem::copy(source, folder_.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        return *this;
    }

    // The run folder: files a case names must lie below it, as a run reads
    // only result files below its project's folder.
    std::filesystem::path Folder() const { return folder_.Path(); }

    void Run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(example_ + ", device " + device_ + ": " + c.name);
            json project = enginerun::LoadExample(example_);
            json* device = enginerun::FindObject(project, device_);
            ASSERT_NE(device, nullptr);
            c.change(project, *device);
            if (::testing::Test::HasFatalFailure()) return;
            const std::string path = folder_.Write(project);
            const json written = folder_.Read();
            const std::filesystem::path results = folder_.Path() / device->value("folder", std::string());
            const enginerun::VenqRun run = enginerun::RunVenq(path);
            EXPECT_NE(run.output.find(kind_ + " " + device_ + ": "), std::string::npos) << run.output;
            for (const std::string& text : c.expected)
                EXPECT_NE(run.output.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << run.output;
            EXPECT_NE(run.status, 0) << run.output;
            json after = folder_.Read();
            EXPECT_TRUE(enginerun::ResultFiles(after, device_).empty()) << "the refused device recorded results";
            if (kind_ == "Device") {
                EXPECT_EQ(FilesBelow(results), "") << "the refused device wrote files";
            }
            EXPECT_TRUE(WithoutOtherResults(after) == WithoutOtherResults(written))
                << "the project file changed beyond the results of the items that completed";
        }
    }

private:
    // The regular files below a folder, one a line; empty when it has none.
    static std::string FilesBelow(const std::filesystem::path& folder)
    {
        std::string files;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
            if (entry.is_regular_file()) files += entry.path().string() + "\n";
        return files;
    }

    // The document without the result lists of every object but the one under
    // test: items that completed (another device of the circuit) may record
    // theirs.
    json WithoutOtherResults(json document) const
    {
        std::function<void(json&)> strip = [&](json& node) {
            if (node.is_object()) {
                const auto name = node.find("name");
                const bool tested = name != node.end() && name->is_string() && name->get<std::string>() == device_;
                if (!tested) node.erase("results");
            }
            if (node.is_structured())
                for (json& child : node) strip(child);
        };
        strip(document);
        return document;
    }

    std::string example_, device_, kind_;
    enginerun::ProjectFolder folder_;
};

}  // namespace inputcheck
