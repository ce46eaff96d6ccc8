// The data-engine library librador, reached as the module reaches it: through
// the entry-point table filled from the library in VENQ_HOME.
//  - every record of the example project carries what its JSON says;
//  - bad project files fail to open with a message naming file, key path and
//    fault;
//  - result lists are updated in place, saved atomically and merged, so that
//    repeated runs and concurrent handles never lose or duplicate entries.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "tests/designdata/RecordedBoxes.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using MessageRecorder = designtest::RecordedBoxes;

// Read in binary so that comparisons of project files are byte for byte. A file that cannot be
// opened gives an empty text.
std::string ReadText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Binary mode keeps bytes such as a zero or a carriage return exactly as the test wrote them, and
// truncation makes the text the file's whole content.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// Without VENQ_SOURCE_DIR the path is relative, so the tests then have to be started from the
// source folder.
fs::path DemoPath()
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    return fs::path(source ? source : ".") / "examples/demo/demo.json";
}

// The library is loaded once per suite because the entry-point table is shared by the whole
// process, while the folder is made anew for each test, so the project copies and result files of
// one test cannot reach another.
class DataEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { handle_ = DE_DLLLoad(DE_DLLFileName, nullptr, true); }
    static void TearDownTestSuite() { DE_DLLUnload(handle_); }

    void SetUp() override
    {
        // A fatal check in SetUp keeps the test body from running, which would otherwise call
        // through entry points that were not filled.
        ASSERT_NE(handle_, 0) << "librador.so not found in VENQ_HOME";
        // The process number keeps parallel test processes apart, and the test name separates
        // tests within one process. The name of a table test contains a slash, so the path can be
        // nested and needs create_directories below.
        folder_ = fs::temp_directory_path() / ("rador-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier process with the same number may have left, so a test that lists
        // the folder finds just its own files.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A copy of the example project in the test's own folder.
    fs::path CopyOfDemo(const std::string& name = "demo.json")
    {
        const fs::path path = folder_ / name;
        fs::copy_file(DemoPath(), path, fs::copy_options::overwrite_existing);
        return path;
    }

    // Static, since the suite-wide load and unload run when no fixture object exists.
    static std::intptr_t handle_;
    fs::path folder_;
};

std::intptr_t DataEngine::handle_ = 0;

// ---------------------------------------------------------------------------
// Every record against its JSON.

double Number(const Json& object, const char* key, double fallback = 0)
{
    // The fallback stands for the value the library gives a record when the key is left out, so a
    // caller passes it where that default is not 0.
    if (!object.contains(key)) return fallback;
    // Flags may be written as true or false in the JSON while the records hold numbers. The JSON
    // library throws when a boolean is asked for as a double, so this test has to come first.
    if (object[key].is_boolean()) return object[key].get<bool>() ? 1 : 0;
    return object[key].get<double>();
}

std::string Text(const Json& object, const char* key) { return object.value(key, std::string()); }

const Json& Items(const Json& object, const char* key)
{
    // A reference is returned, so the empty array must outlive the call; a local one would leave
    // the caller with a dangling reference.
    static const Json empty = Json::array();
    return object.contains(key) ? object[key] : empty;
}

// Walks the JSON and the library's records side by side. The checking methods return void because
// the ASSERT macros need that; a fatal failure leaves just the method it occurs in, and the caller
// goes on with the next record.
class RecordChecker {
public:
    RecordChecker(int file, fs::path folder) : file_(file), folder_(std::move(folder)) {}

    // A record without a folder takes the project's own folder. Otherwise the text is joined to it
    // and normalised, so data/./x is expected as data/x below the project folder.
    std::string Folder(const Json& object) const
    {
        const std::string text = Text(object, "folder");
        return text.empty() ? folder_.string() : (folder_ / text).lexically_normal().string();
    }

    // The count comes from the caller so that a record's own count field can be checked against
    // the JSON. It is asserted before the loop, since the loop indexes the JSON array up to that
    // count.
    void Variables(const Json& json, const void* owner, int expectedCount)
    {
        const Json& variables = Items(json, "variables");
        ASSERT_EQ(static_cast<int>(variables.size()), expectedCount);
        for (int i = 0; i < expectedCount; ++i) {
            const TSVariable* v = DE_ReadVariableListItemByIndex(file_, owner, i);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->Name, Text(variables[i], "name"));
            EXPECT_DOUBLE_EQ(v->Value, Number(variables[i], "value"));
            EXPECT_EQ(v->Expression, Text(variables[i], "expression"));
            // Compares pointers, not contents: looking up by name must give the very record that
            // the index gave. This relies on names being unique within one owner.
            EXPECT_EQ(DE_ReadVariableListItemByName(file_, owner, v->Name.c_str()), v);
        }
        // One past the last index must give null, so that a caller may also walk the list until
        // null appears.
        EXPECT_EQ(DE_ReadVariableListItemByIndex(file_, owner, expectedCount), nullptr);
    }

    void Shape(const Json& json, const TSShape* shape)
    {
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->Name, Text(json, "name"));
        EXPECT_EQ(shape->ShapeType, Number(json, "type"));
        EXPECT_EQ(shape->Plane, Number(json, "plane"));
        EXPECT_DOUBLE_EQ(shape->RotationAngle, Number(json, "rotation"));
        // The example's shapes are not turned and say so by leaving the rotation out.
        EXPECT_EQ(shape->RotationExpr, json.contains("rotationExpr") ? Text(json, "rotationExpr") : "0");
        EXPECT_DOUBLE_EQ(shape->Left, Number(json, "left"));
        EXPECT_DOUBLE_EQ(shape->Width, Number(json, "width"));
        EXPECT_DOUBLE_EQ(shape->Height, Number(json, "height"));
        EXPECT_DOUBLE_EQ(shape->Bottom, Number(json, "bottom"));
        EXPECT_EQ(shape->LeftExpr, Text(json, "leftExpr"));
        EXPECT_EQ(shape->WidthExpr, Text(json, "widthExpr"));
        EXPECT_EQ(shape->HeightExpr, Text(json, "heightExpr"));
        EXPECT_EQ(shape->BottomExpr, Text(json, "bottomExpr"));
        EXPECT_EQ(shape->AdditionalParams, Text(json, "additional"));
        // Opening a file fills in just what the JSON holds; the evaluated shape and its outline
        // must still be empty at this point.
        EXPECT_EQ(shape->Evaluated, nullptr);
        EXPECT_TRUE(shape->Outline.empty());
        // The shape is passed as the owner, so this also checks that a shape's own variables are
        // found under the shape and not under its domain.
        Variables(json, shape, static_cast<int>(Items(json, "variables").size()));
    }

    // A domain may be left out of the JSON, and then the reader must give null instead of a record
    // full of zeros. That is why the missing case returns before anything is dereferenced.
    void Domain(const Json& owner, const void* ownerRecord)
    {
        const TSDomain* domain = DE_ReadDomain(file_, ownerRecord, 0);
        if (!owner.contains("domain")) {
            EXPECT_EQ(domain, nullptr);
            return;
        }
        const Json& json = owner["domain"];
        ASSERT_NE(domain, nullptr);
        EXPECT_DOUBLE_EQ(domain->SizeX, Number(json, "sizeX"));
        EXPECT_DOUBLE_EQ(domain->SizeY, Number(json, "sizeY"));
        EXPECT_DOUBLE_EQ(domain->SizeZ, Number(json, "sizeZ"));
        EXPECT_DOUBLE_EQ(domain->StartX, Number(json, "startX"));
        EXPECT_DOUBLE_EQ(domain->StartY, Number(json, "startY"));
        EXPECT_DOUBLE_EQ(domain->StartZ, Number(json, "startZ"));
        EXPECT_EQ(domain->SizeXExpr, Text(json, "sizeXExpr"));
        EXPECT_EQ(domain->SizeZExpr, Text(json, "sizeZExpr"));
        EXPECT_EQ(domain->StartYExpr, Text(json, "startYExpr"));
        EXPECT_EQ(domain->StartZExpr, Text(json, "startZExpr"));
        // The two shapes are optional independently of each other, so each is checked for presence
        // or for null on its own.
        if (json.contains("topShape"))
            Shape(json["topShape"], DE_ReadTopShape(file_, domain, 0));
        else
            EXPECT_EQ(DE_ReadTopShape(file_, domain, 0), nullptr);
        if (json.contains("crossShape"))
            Shape(json["crossShape"], DE_ReadCrossShape(file_, domain, 0));
        else
            EXPECT_EQ(DE_ReadCrossShape(file_, domain, 0), nullptr);
    }

    // From, To and Value are compared as texts because the record keeps them as written and does
    // not turn them into numbers. Index-model parameters and global variables share this check.
    void Parameter(const Json& json, const TSParameter& parameter)
    {
        EXPECT_EQ(parameter.Name, Text(json, "name"));
        EXPECT_EQ(parameter.Points, Number(json, "points"));
        EXPECT_EQ(parameter.From, Text(json, "from"));
        EXPECT_EQ(parameter.To, Text(json, "to"));
        EXPECT_EQ(parameter.Value, Text(json, "value"));
        EXPECT_EQ(parameter.Text, Text(json, "text"));
        EXPECT_EQ(parameter.Flag, Number(json, "flag"));
    }

    // The number is not in the model's JSON: the model must carry the number of the channel,
    // material domain or region that owns it, or 0 when it belongs directly to a device.
    void IndexModel(const Json& json, const TSRIModel* model, int number)
    {
        ASSERT_NE(model, nullptr);
        for (std::size_t i = 0; i < Items(json, "texts").size(); ++i)
            EXPECT_EQ(model->Texts[i], json["texts"][i].get<std::string>());
        EXPECT_EQ(model->Kind, Number(json, "kind"));
        EXPECT_DOUBLE_EQ(model->Percentage, Number(json, "percentage"));
        EXPECT_EQ(model->Number, number);
        const Json& parameters = Items(json, "parameters");
        // Must be fatal, because the loop below indexes the record's vector with the JSON's size.
        ASSERT_EQ(model->Parameters.size(), parameters.size());
        EXPECT_EQ(model->ParameterCount, static_cast<int>(parameters.size()));
        EXPECT_EQ(model->ColumnCount, static_cast<int>(parameters.size()));
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            Parameter(parameters[i], model->Parameters[i]);
            // The parameters double as the table's columns, so column i is named after parameter
            // i. The reader gives a C string, hence a comparison by content and not by pointer.
            EXPECT_STREQ(DE_ReadTableColumnName(file_, model, static_cast<int>(i)), model->Parameters[i].Name.c_str());
        }
        const Json& rows = Items(json, "rows");
        ASSERT_EQ(model->Rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(model->Rows[i], rows[i].get<std::string>());
            EXPECT_STREQ(DE_ReadTableRow(file_, model, static_cast<int>(i)), model->Rows[i].c_str());
        }
    }

    // Channels, material domains and reflective regions.
    template <typename T>
    void OwnerItems(const Json& device, const char* key, const void* deviceRecord,
                    const T* (*read)(int, const void*, int), int count)
    {
        // The reader is passed in as a plain function pointer, which lets one body serve three
        // record types that share Name and Number. The count is taken from the device record, so
        // it is checked here against the JSON.
        const Json& items = Items(device, key);
        ASSERT_EQ(static_cast<int>(items.size()), count);
        for (int i = 0; i < count; ++i) {
            const T* item = read(file_, deviceRecord, i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->Name, Text(items[i], "name"));
            EXPECT_EQ(item->Number, Number(items[i], "number"));
            Domain(items[i], item);
            const TSMaterial* material = DE_ReadMaterial(file_, item);
            // An item may have no material. The null check then ends this round, since the index
            // model below is reached through the material.
            if (!items[i].contains("material")) {
                EXPECT_EQ(material, nullptr);
                continue;
            }
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->Name, Text(items[i]["material"], "name"));
            IndexModel(items[i]["material"]["indexModel"], DE_ReadRIModel(file_, material), item->Number);
        }
        EXPECT_EQ(read(file_, deviceRecord, count), nullptr);
    }

    // The JSON key and the field often differ in name: modes is ModeCount, path is OwnPath and
    // connectedTo is ConnectedPath. A port has its own domain, looked up with the port as owner.
    void Port(const Json& json, const TSPort* port)
    {
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->Side, Number(json, "side"));
        EXPECT_EQ(port->ShapeOrder, Number(json, "shapeOrder"));
        EXPECT_EQ(port->ModeCount, Number(json, "modes"));
        EXPECT_EQ(port->PortNumber, Text(json, "number"));
        EXPECT_EQ(port->OwnPath, Text(json, "path"));
        EXPECT_EQ(port->ConnectedPath, Text(json, "connectedTo"));
        EXPECT_DOUBLE_EQ(port->Angle, Number(json, "angle"));
        Domain(json, port);
    }

    // A direction without a mesh must read as null. When the mesh is there, its sections are read
    // through the mesh record, so their order has to be that of the JSON.
    void Mesh(const Json& settings, const char* key, const TSMeshSettings* mesh)
    {
        if (!settings.contains(key)) {
            EXPECT_EQ(mesh, nullptr);
            return;
        }
        ASSERT_NE(mesh, nullptr);
        const Json& sections = settings[key]["sections"];
        ASSERT_EQ(mesh->SectionCount, static_cast<int>(sections.size()));
        for (int i = 0; i < mesh->SectionCount; ++i) {
            const TSMeshSection* section = DE_ReadMeshSection(file_, mesh, i);
            ASSERT_NE(section, nullptr);
            EXPECT_DOUBLE_EQ(section->Start, Number(sections[i], "start"));
            EXPECT_DOUBLE_EQ(section->Length, Number(sections[i], "length"));
            EXPECT_EQ(section->MeshType, Number(sections[i], "type"));
            EXPECT_DOUBLE_EQ(section->Ratio, Number(sections[i], "ratio"));
            EXPECT_DOUBLE_EQ(section->Points, Number(sections[i], "points"));
        }
    }

    // Both circuits and devices own settings, so the owner is an untyped pointer. The fallbacks of
    // 1 and 2.0 below are the defaults expected when the example leaves the key out; changing a
    // default in the library means changing it here.
    void Settings(const Json& owner, const void* ownerRecord)
    {
        const TSSolverSettings* s = DE_ReadSolverSettings(file_, ownerRecord, 0);
        ASSERT_NE(s, nullptr);
        const Json& json = owner["solverSettings"];
        EXPECT_EQ(s->SolverCode, Number(json, "solverCode"));
        EXPECT_EQ(s->Mode, Number(json, "mode"));
        EXPECT_EQ(s->Polarization, Number(json, "polarization", 1));
        EXPECT_EQ(s->VectorFlag, Number(json, "vector"));
        EXPECT_EQ(s->SParameterRun, Number(json, "sParameterRun"));
        EXPECT_EQ(s->ModeLaunch, Number(json, "modeLaunch", 1));
        EXPECT_EQ(s->OutputStepTransverse, Number(json, "outputStepTransverse", 1));
        EXPECT_EQ(s->OutputStepPropagation, Number(json, "outputStepPropagation", 1));
        EXPECT_EQ(s->RealSwitch, Number(json, "realSwitch"));
        EXPECT_EQ(s->SemiVectorSwitch, Number(json, "semiVectorSwitch"));
        EXPECT_EQ(s->SolverMethod, Number(json, "solverMethod", 1));
        EXPECT_DOUBLE_EQ(s->KernelValue4, Number(json, "kernelValue4", 2.0));
        EXPECT_DOUBLE_EQ(s->XStartIndex, Number(json, "xStartIndex"));
        EXPECT_EQ(s->ScanList, Text(json, "scanList"));
        Mesh(json, "horizontalMesh", DE_ReadHorizontalMesh(file_, s, 0));
        Mesh(json, "verticalMesh", DE_ReadVerticalMesh(file_, s, 0));
        Mesh(json, "thirdMesh", DE_ReadThirdMesh(file_, s, 0));

        const TSWaveFunction* wave = DE_ReadWaveFunction(file_, s);
        if (json.contains("waveFunction")) {
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(wave->Name, Text(json["waveFunction"], "name"));
            EXPECT_EQ(wave->Kind, Number(json["waveFunction"], "kind"));
            // The rows are compared by number alone; their contents are not looked at here.
            EXPECT_EQ(wave->Rows.size(), json["waveFunction"]["rows"].size());
        } else {
            EXPECT_EQ(wave, nullptr);
        }

        const Json& globals = Items(json, "globalVariables");
        ASSERT_EQ(s->GlobalVariableCount, static_cast<int>(globals.size()));
        for (int i = 0; i < s->GlobalVariableCount; ++i) {
            const TSGlobalVariable* g = DE_ReadGlobalVarListItemByIndex(file_, s, i);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->Scan, Number(globals[i], "scan"));
            EXPECT_DOUBLE_EQ(g->Current, Number(globals[i], "current"));
            Parameter(globals[i], g->Parameter);
            // The lookup by name must end at the same record as the index, as for ordinary
            // variables.
            EXPECT_EQ(DE_ReadGlobalVarListItemByName(file_, s, g->Parameter.Name.c_str()), g);
        }

        const Json& parameters = Items(json, "parameters");
        ASSERT_EQ(s->ParameterCount, static_cast<int>(parameters.size()));
        // Solver parameters are fetched by name, so the comparison does not depend on the order in
        // which the library keeps them.
        for (const Json& p : parameters) {
            const TSParameter* parameter = DE_ReadParameterListItemByName(file_, s, Text(p, "name").c_str());
            ASSERT_NE(parameter, nullptr) << Text(p, "name");
            EXPECT_EQ(parameter->Value, Text(p, "value"));
        }
        // An unknown name must give null, so that a caller can tell a missing setting from an
        // empty one.
        EXPECT_EQ(DE_ReadParameterListItemByName(file_, s, "NoSuchKey"), nullptr);
    }

    // Devices and connectors share one record type and one check; the caller decides which reader
    // supplies the record. The counts are asserted before the loops, which index the JSON with
    // them.
    void Device(const Json& json, const TSDeviceConnector* device)
    {
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Id, Text(json, "id"));
        EXPECT_EQ(device->Name, Text(json, "name"));
        EXPECT_EQ(device->Folder, Folder(json));
        EXPECT_EQ(device->ComponentType, Number(json, "componentType"));
        EXPECT_EQ(device->CrossSectionCode, Number(json, "crossSectionCode"));
        EXPECT_EQ(device->Kind, Number(json, "kind"));
        EXPECT_EQ(device->DeviceNumber, Number(json, "number"));
        Domain(json, device);
        const Json& ports = Items(json, "ports");
        ASSERT_EQ(device->PortCount, static_cast<int>(ports.size()));
        for (int i = 0; i < device->PortCount; ++i) Port(ports[i], DE_ReadPort(file_, device, i));
        // Get takes the bare function pointer out of the table entry, as the template's parameter
        // needs a pointer. This works only after the library has been loaded.
        OwnerItems<TSChannel>(json, "channels", device, DE_ReadChannel.Get(), device->ChannelCount);
        OwnerItems<TSMaterialDomain>(json, "materialDomains", device, DE_ReadMaterialDomain.Get(),
                                     device->MaterialDomainCount);
        OwnerItems<TSReflectRegion>(json, "reflectRegions", device, DE_ReadReflectRegion.Get(),
                                    device->ReflectRegionCount);
        Variables(json, device, device->VariableCount);
        Settings(json, device);
        // A device's own index model has no numbered owner, so 0 is expected.
        IndexModel(json["indexModel"], DE_ReadRIModel(file_, device), 0);
    }

private:
    int file_;
    fs::path folder_;
};

// Descends from the project through its system to circuits, devices, connectors and terminals,
// taking the expected values from the same copy that the library opens. Changing a value in the
// example therefore needs no change here, but a second system would.
TEST_F(DataEngine, EveryRecordOfTheExampleMatchesItsJson)
{
    // Must be in place before the file is opened, so that a refusal's text can be shown in the
    // assertion and a stray message is noticed at the end.
    MessageRecorder messages;
    const fs::path path = CopyOfDemo();
    const Json json = Json::parse(ReadText(path));
    const int file = DE_OpenFile(path.c_str());
    ASSERT_GE(file, 0) << messages.Joined();
    RecordChecker check(file, folder_);

    const Json& p = json["project"];
    const TSProject* project = DE_ReadProject(file);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->Id, Text(p, "id"));
    EXPECT_EQ(project->Name, Text(p, "name"));
    EXPECT_EQ(project->Folder, check.Folder(p));

    const Json& systems = p["systems"];
    ASSERT_EQ(systems.size(), 1u);
    const TSSystem* system = DE_ReadSystem(file, project, 0);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(DE_ReadSystem(file, project, 1), nullptr);
    EXPECT_EQ(system->Name, Text(systems[0], "name"));
    EXPECT_EQ(system->Folder, check.Folder(systems[0]));

    const Json& circuits = systems[0]["circuits"];
    ASSERT_EQ(system->CircuitCount, static_cast<int>(circuits.size()));
    for (int c = 0; c < system->CircuitCount; ++c) {
        // The checks run in shared helpers, so a failure's own position would not tell which
        // record was wrong. The trace adds the circuit and, further in, the device or connector.
        SCOPED_TRACE("circuit " + std::to_string(c));
        const TSCircuit* circuit = DE_ReadCircuit(file, system, c);
        ASSERT_NE(circuit, nullptr);
        const Json& cj = circuits[c];
        EXPECT_EQ(circuit->Id, Text(cj, "id"));
        EXPECT_EQ(circuit->Name, Text(cj, "name"));
        EXPECT_EQ(circuit->Folder, check.Folder(cj));
        EXPECT_EQ(circuit->Value, Number(cj, "value"));
        check.Settings(cj, circuit);

        ASSERT_EQ(circuit->DeviceCount, static_cast<int>(Items(cj, "devices").size()));
        for (int d = 0; d < circuit->DeviceCount; ++d) {
            SCOPED_TRACE("device " + std::to_string(d));
            check.Device(cj["devices"][d], DE_ReadDevice(file, circuit, d));
        }
        ASSERT_EQ(circuit->ConnectorCount, static_cast<int>(Items(cj, "connectors").size()));
        for (int d = 0; d < circuit->ConnectorCount; ++d) {
            SCOPED_TRACE("connector " + std::to_string(d));
            check.Device(cj["connectors"][d], DE_ReadDeviceConnector(file, circuit, d));
        }
        ASSERT_EQ(circuit->TerminalCount, static_cast<int>(Items(cj, "terminals").size()));
        for (int t = 0; t < circuit->TerminalCount; ++t) {
            const TSTerminal* terminal = DE_ReadTerminal(file, circuit, t);
            ASSERT_NE(terminal, nullptr);
            const Json& tj = cj["terminals"][t];
            EXPECT_EQ(terminal->Text, Text(tj, "text"));
            EXPECT_EQ(terminal->TerminalNumber, Number(tj, "number"));
            ASSERT_EQ(terminal->PortCount, static_cast<int>(Items(tj, "ports").size()));
            // Ports of terminals come through the same entry point as those of devices; the owner
            // record alone decides which list is read.
            for (int i = 0; i < terminal->PortCount; ++i) check.Port(tj["ports"][i], DE_ReadPort(file, terminal, i));
        }
    }
    EXPECT_TRUE(messages.Texts().empty()) << messages.Joined();
    EXPECT_EQ(DE_CloseFile(file), 0);
}

TEST_F(DataEngine, ShapeTextsLeftOutAreTheTextsOfTheirNumbers)
{
    Json json = Json::parse(ReadText(DemoPath()));
    Json& shape = json["project"]["systems"][0]["circuits"][0]["connectors"][0]["channels"][0]["domain"]["topShape"];
    // The example has no rotation text, so adding the number is enough here; for the other fields
    // the text has to be erased as well, or the given text would be used.
    shape["rotation"] = 12.5;
    shape.erase("leftExpr");
    shape["widthExpr"] = "";  // given, though empty: kept as it is
    shape["height"] = 0.1;
    shape.erase("heightExpr");
    shape["bottom"] = -2.5e-7;
    shape.erase("bottomExpr");
    const fs::path path = folder_ / "texts.json";
    WriteText(path, json.dump(2));
    MessageRecorder messages;
    const int file = DE_OpenFile(path.c_str());
    ASSERT_GE(file, 0) << messages.Joined();
    const TSProject* project = DE_ReadProject(file);
    const TSCircuit* circuit = DE_ReadCircuit(file, DE_ReadSystem(file, project, 0), 0);
    const TSDeviceConnector* straight = DE_ReadDeviceConnector(file, circuit, 0);
    // Each record is reached through its parent: connector, channel, domain, then shape, because
    // the readers accept an owner record and not a path.
    const TSShape* read = DE_ReadTopShape(file, DE_ReadDomain(file, DE_ReadChannel(file, straight, 0), 0), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->RotationExpr, "12.5");
    EXPECT_EQ(read->LeftExpr, "0");
    EXPECT_EQ(read->WidthExpr, "");
    EXPECT_EQ(read->HeightExpr, "0.1");  // the shortest text that reads back as the number
    // The exponent is written with at least two digits, so -2.5e-7 from the JSON comes back as
    // -2.5e-07.
    EXPECT_EQ(read->BottomExpr, "-2.5e-07");
    EXPECT_EQ(DE_CloseFile(file), 0);
    EXPECT_TRUE(messages.Texts().empty()) << messages.Joined();
}

TEST_F(DataEngine, RecordsAnswerOnlyForTheirOwnKindAndOwner)
{
    const int file = DE_OpenFile(CopyOfDemo().c_str());
    ASSERT_GE(file, 0);
    const TSProject* project = DE_ReadProject(file);
    const TSSystem* system = DE_ReadSystem(file, project, 0);
    const TSCircuit* circuit = DE_ReadCircuit(file, system, 0);
    ASSERT_NE(circuit, nullptr);
    // Owners the library never handed out, wrong owners and bad indexes.
    const int notARecord = 0;
    // The address is valid memory but was not given out by the library, so the library must
    // recognise its own records before it reads through an owner pointer.
    EXPECT_EQ(DE_ReadCircuit(file, &notARecord, 0), nullptr);
    EXPECT_EQ(DE_ReadCircuit(file, nullptr, 0), nullptr);
    // A genuine record of the wrong kind: devices belong to a circuit, so a system must not answer
    // for them.
    EXPECT_EQ(DE_ReadDevice(file, system, 0), nullptr);
    EXPECT_EQ(DE_ReadDevice(file, circuit, -1), nullptr);
    // A handle that was not given out must read as no project.
    EXPECT_EQ(DE_ReadProject(file + 1000), nullptr);
    // Connectors are not devices and the other way round.
    EXPECT_EQ(DE_ReadDeviceConnector(file, circuit, 1), nullptr);
    // The lists are numbered separately. Index 1 lies past the end of both and must not run on
    // from one list into the other.
    EXPECT_EQ(DE_ReadDevice(file, circuit, 1), nullptr);

    // Variables visible from a shape: its own, then each ancestor's.
    const TSDeviceConnector* straight = DE_ReadDeviceConnector(file, circuit, 0);
    const TSDomain* domain = DE_ReadDomain(file, DE_ReadChannel(file, straight, 0), 0);
    const TSShape* shape = DE_ReadTopShape(file, domain, 0);
    std::vector<const TSVariable*> visible;
    // The result is the number of variables found, nearest owner first. The order matters to a
    // caller that takes the first match, because an inner variable then hides an outer one of the
    // same name.
    EXPECT_EQ(DE_ReadOwnAndAncestorsVariables(file, shape, &visible), 4);
    std::vector<std::string> names;
    for (const TSVariable* v : visible) names.push_back(v->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"offset", "L", "w", "lambda0"}));
    // An unknown owner gives -1, which a caller can tell from 0, an owner with no visible
    // variables.
    EXPECT_EQ(DE_ReadOwnAndAncestorsVariables(file, &notARecord, &visible), -1);

    const TSFileInfo* info = DE_ReadFileInfo(file);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->FileName, (folder_ / "demo.json").string());
    EXPECT_FALSE(DE_WriteDataByKeyValueDataValue(file, "D-wg", "x"));
    EXPECT_EQ(DE_CloseFile(file), 0);
    // Closing ends the handle: a second close reports -1 and reads through it give null, so a
    // caller's double close does no harm.
    EXPECT_EQ(DE_CloseFile(file), -1);
    EXPECT_EQ(DE_ReadProject(file), nullptr);
}

// ---------------------------------------------------------------------------
// Bad project files.

struct BadFile {
    // Also becomes the end of the test's name, so two rows must still differ after spaces and
    // signs have become underscores.
    const char* name;
    const char* pointer;  // JSON pointer into the demo whose value is replaced; "" for raw text
    const char* value;    // the new value (JSON), or the raw file text
    const char* keyPath;  // expected in the message
    const char* fault;    // expected in the message
};

// Apart from the raw texts, a row puts one wrong value into an otherwise valid example, so the
// message can be tied to that value. The key path may be just the tail of the full path, since it
// is searched for within the message, and an empty one matches any message.
const BadFile badFiles[] = {
    {"malformed", "", "{\"format\": \"VENQ project\", \"version\": 1, \"project\": {\"id\": }", "(file)",
     "not valid JSON"},
    {"empty", "", "", "(file)", "the file is empty"},
    {"not an object", "", "[1, 2, 3]", "", "must be an object"},
    {"wrong format", "/format", "\"some other format\"", "format", "must be \"VENQ project\""},
    {"newer version", "/version", "2", "version", "from 1 to 1"},
    {"no project", "/project", "null", "project", "must be an object"},
    {"name is a number", "/project/name", "5", "project.name", "must be a text, found an integer"},
    {"number is a text", "/project/systems/0/circuits/0/devices/0/number", "\"one\"",
     "project.systems[0].circuits[0].devices[0].number", "must be an integer"},
    {"fraction for an integer", "/project/systems/0/circuits/0/connectors/0/ports/0/modes", "1.5",
     "project.systems[0].circuits[0].connectors[0].ports[0].modes", "must be an integer"},
    {"side out of range", "/project/systems/0/circuits/0/connectors/0/ports/0/side", "7",
     "project.systems[0].circuits[0].connectors[0].ports[0].side", "from 0 to 3"},
    {"polarisation 0", "/project/systems/0/circuits/0/solverSettings/polarization", "0",
     "project.systems[0].circuits[0].solverSettings.polarization", "from 1 to 3"},
    {"integer beyond 32 bits", "/project/systems/0/circuits/0/value", "3000000000",
     "project.systems[0].circuits[0].value", "must be an integer from"},
    {"negative mesh points", "/project/systems/0/circuits/0/devices/0/solverSettings/verticalMesh/sections/1/points",
     "-4", "verticalMesh.sections[1].points", "from 1 to"},
    {"infinite size", "/project/systems/0/circuits/0/devices/0/domain/sizeX", "1e400", "(file)", "number overflow"},
    {"name too long", "/project/name",
     "\""
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "\"",
     "project.name", "longer than the allowed 255"},
    {"zero character", "/project/systems/0/name", "\"a\\u0000b\"", "project.systems[0].name", "zero character"},
    {"misspelt key", "/project/systems/0/nmae", "\"x\"", "project.systems[0].nmae", "unknown key"},
    {"duplicate ID", "/project/systems/0/circuits/0/devices/0/id", "\"C-1\"",
     "project.systems[0].circuits[0].devices[0].id", "is used twice"},
    {"missing ID", "/project/systems/0/id", "\"\"", "project.systems[0].id", "must not be empty"},
    {"folder escapes", "/project/systems/0/circuits/0/connectors/0/folder", "\"../../elsewhere\"",
     "project.systems[0].circuits[0].connectors[0].folder", "leads outside"},
    {"short table row", "/project/systems/0/circuits/0/devices/0/channels/0/material/indexModel/rows/2",
     "\"1.55,1.4538\"", "indexModel.rows[2]", "fewer than 3 fields"},
    {"short first table row", "/project/systems/0/circuits/0/devices/0/channels/0/material/indexModel/rows/1",
     "\"1.50\"", "indexModel.rows[1]", "fewer than 3 fields"},
    {"shape list not an array", "/project/systems/0/circuits/0/devices/0/channels", "{}",
     "project.systems[0].circuits[0].devices[0].channels", "must be an array"},
    {"five index-model texts", "/project/systems/0/circuits/0/devices/0/indexModel/texts",
     "[\"a\",\"b\",\"c\",\"d\",\"e\"]", "indexModel.texts[4]", "at most 4 texts"},
    {"duplicate solver parameter", "/project/systems/0/circuits/0/connectors/0/solverSettings/parameters/1/name",
     "\"Pade_Order\"", "solverSettings.parameters[1].name", "given twice"},
    {"duplicate result file", "/project/results",
     "[{\"file\": \"/r/a.spm\", \"code\": \"1\"}, {\"file\": \"/r/./a.spm\", \"code\": \"2\"}]",
     "project.results[1].file", "listed twice"},
    {"deep nesting", "/project/systems/0/circuits/0/extra",
     "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
     "(file)", "nest deeper"},
};

class BadProjectFile : public DataEngine, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadProjectFile, FailsToOpenWithAMessageNamingFileKeyAndFault)
{
    const BadFile& bad = GetParam();
    const fs::path path = folder_ / "bad.json";
    // An empty pointer means the value is the whole file. Any other pointer edits the example, so
    // the rest of the document stays valid.
    if (std::string(bad.pointer).empty()) {
        WriteText(path, bad.value);
    } else {
        const std::string text = ReadText(DemoPath());
        Json json = Json::parse(text);
        // Indexing by pointer creates a key that is not there, which is how the misspelt and extra
        // keys get in. With exceptions off, a value that cannot be parsed becomes a discarded
        // value instead of ending the test.
        json[Json::json_pointer(bad.pointer)] = Json::parse(bad.value, nullptr, false);
        std::string out = json.dump(1);
        if (json[Json::json_pointer(bad.pointer)].is_discarded() || std::string(bad.value) == "1e400") {
            // Values nlohmann would not write itself go in as raw text.
            const std::string marker = "\"__RAW__\"";
            // The marker is an ordinary text, so the document can be written normally. Replacing
            // it together with its quotes then leaves the raw characters where a value belongs.
            json[Json::json_pointer(bad.pointer)] = "__RAW__";
            out = json.dump(1);
            out.replace(out.find(marker), marker.size(), bad.value);
        }
        WriteText(path, out);
    }
    MessageRecorder messages;
    EXPECT_EQ(DE_OpenFile(path.c_str()), -1);
    // One refusal must show one box: a second would mean the reader went on after the first fault
    // or that two layers reported it.
    ASSERT_EQ(messages.Texts().size(), 1u);
    const std::string message = messages.Texts()[0];
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(bad.keyPath), std::string::npos) << message;
    EXPECT_NE(message.find(bad.fault), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Table, BadProjectFile, ::testing::ValuesIn(badFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names, so a row called wrong format runs as wrong_format.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(DataEngine, TruncatedOversizedAndMissingFilesFailCleanly)
{
    const std::string demo = ReadText(DemoPath());
    MessageRecorder messages;
    // Cut at many places: never a crash, always a refusal with a message.
    for (std::size_t cut = 1; cut < demo.size(); cut += demo.size() / 37) {
        // The step is a 37th of the file: at 3700 bytes it is 100 and the cuts fall at 1, 101 and
        // so on to 3601. The example must be at least 37 bytes long, or the step would be 0 and
        // the loop would not end.
        const fs::path path = folder_ / "cut.json";
        WriteText(path, demo.substr(0, cut));
        EXPECT_EQ(DE_OpenFile(path.c_str()), -1) << "cut at " << cut;
    }
    const fs::path huge = folder_ / "huge.json";
    WriteText(huge, "{}");
    // The limit is 64 MiB, or 67108864 bytes, and this is one byte more. The message checked below
    // is about size, so the size has to be tested before the content is parsed.
    fs::resize_file(huge, (64u << 20) + 1);  // sparse: nothing is written
    EXPECT_EQ(DE_OpenFile(huge.c_str()), -1);
    EXPECT_EQ(DE_OpenFile((folder_ / "missing.json").c_str()), -1);
    // A folder exists and has a path like a file, but it must be refused as not being a regular
    // file.
    EXPECT_EQ(DE_OpenFile(folder_.c_str()), -1);
    EXPECT_EQ(DE_OpenFile(""), -1);

    const auto texts = messages.Texts();
    ASSERT_GE(texts.size(), 5u);
    // Counted from the end, because the number of cuts depends on the size of the example. The
    // last four messages belong to the oversized file, the missing file, the folder and the empty
    // path, in that order.
    EXPECT_NE(texts[texts.size() - 4].find("larger than the allowed"), std::string::npos) << texts[texts.size() - 4];
    EXPECT_NE(texts[texts.size() - 3].find("does not exist"), std::string::npos) << texts[texts.size() - 3];
    EXPECT_NE(texts[texts.size() - 2].find("not a regular file"), std::string::npos);
}

// One entry more than the 100000 that the result-list test below reads successfully. The message
// must name the list and the number found.
TEST_F(DataEngine, LongListsAreRefused)
{
    Json json = Json::parse(ReadText(DemoPath()));
    Json rows = Json::array();
    for (int i = 0; i < 100001; ++i) rows.push_back("1");
    json["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"]["waveFunction"]["rows"] = rows;
    const fs::path path = folder_ / "long.json";
    WriteText(path, json.dump());
    MessageRecorder messages;
    EXPECT_EQ(DE_OpenFile(path.c_str()), -1);
    EXPECT_NE(messages.Joined().find("waveFunction.rows: holds 100001 entries"), std::string::npos)
        << messages.Joined();
}

TEST_F(DataEngine, TheDocumentEndsAtItsLastValue)
{
    const std::string demo = ReadText(DemoPath());
    const fs::path path = folder_ / "tail.json";
    struct Tail {
        std::string bytes;
        bool accepted;
    };
    // The parser would take a zero byte for the end of the text and never
    // look at what follows it.
    const Tail tails[] = {
        {"\n \t\r\n", true},
        {std::string("\0", 1), false},
        {std::string("\0{\"garbage\": 1}", 16), false},
        {" x", false},
        {"{}", false},
    };
    // Every row starts from the same valid text, so acceptance depends on the added bytes alone.
    // White space may follow the document; another value or a zero byte may not.
    for (const Tail& tail : tails) {
        WriteText(path, demo + tail.bytes);
        MessageRecorder messages;
        const int file = DE_OpenFile(path.c_str());
        EXPECT_EQ(file >= 0, tail.accepted) << messages.Joined();
        if (file >= 0) DE_CloseFile(file);
        if (tail.accepted) continue;
        // The message must give the zero-based position of the first byte that does not belong.
        // For a space followed by x that is the document's size plus 1; for a lone zero byte it is
        // the size itself.
        const std::size_t offset = demo.size() + tail.bytes.find_first_not_of(' ');
        EXPECT_NE(messages.Joined().find("offset " + std::to_string(offset)), std::string::npos) << messages.Joined();
    }
}

TEST_F(DataEngine, NestingIsCountedOutsideTextsOnly)
{
    // The circuit's unknown key sits at level 7: 57 more levels reach the
    // limit of 64, one more passes it.
    auto nested = [](int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
    Json json = Json::parse(ReadText(DemoPath()));
    json["project"]["systems"][0]["circuits"][0]["extra"] = "__RAW__";
    const std::string text = json.dump(1);
    const std::string marker = "\"__RAW__\"";
    const fs::path path = folder_ / "deep.json";
    // The first bracket opens level 7, so 58 brackets reach level 64 and 59 reach 65. Both files
    // are refused, but the first only for its unknown key, which shows that its depth was
    // accepted.
    for (const auto& [levels, fault] : {std::pair<int, const char*>{58, "unknown key"}, {59, "nest deeper"}}) {
        std::string deep = text;
        deep.replace(deep.find(marker), marker.size(), nested(levels));
        WriteText(path, deep);
        MessageRecorder messages;
        // Opening fails either way, so the return value cannot tell the two limits apart; the
        // message text below does.
        EXPECT_EQ(DE_OpenFile(path.c_str()), -1);
        EXPECT_NE(messages.Joined().find(fault), std::string::npos) << levels << ": " << messages.Joined();
    }
    // Brackets and escaped quotes inside texts are not nesting.
    const std::string name = "\\\"" + std::string(200, '[') + "\\\\";
    json = Json::parse(ReadText(DemoPath()));
    json["project"]["name"] = "__RAW__";
    std::string named = json.dump(1);
    // Put in as raw JSON so that the escapes reach the file exactly as written. The text ends in
    // an escaped backslash: taking that backslash as an escape for the closing quote would make a
    // counter miss the end of the text.
    named.replace(named.find(marker), marker.size(), "\"" + name + "\"");
    WriteText(path, named);
    MessageRecorder messages;
    const int file = DE_OpenFile(path.c_str());
    ASSERT_GE(file, 0) << messages.Joined();
    // Once the escapes are resolved, the name is one quote, 200 brackets and one backslash.
    EXPECT_EQ(DE_ReadProject(file)->Name, "\"" + std::string(200, '[') + "\\");
    DE_CloseFile(file);
}

// ---------------------------------------------------------------------------
// Result lists.

TSOutputFile ResultItem(const std::string& object, const std::string& file, const std::string& code,
                        std::uint8_t group = 1)
{
    // Fields not named here keep the record's own defaults.
    TSOutputFile item;
    item.ObjectName = object;
    item.FileName = file;
    item.Code = code;
    item.Group = group;
    return item;
}

// The stored list of the object as (file, code, group) texts.
std::vector<std::string> StoredList(const fs::path& project, const std::string& key)
{
    // Opens a handle of its own, so it sees what was saved to disk and not what another open
    // handle still holds in memory.
    const int file = DE_OpenFile(project.c_str());
    EXPECT_GE(file, 0);
    // Starts at -1 so that a call that fails without setting the count makes the loop run zero
    // times.
    int count = -1;
    EXPECT_TRUE(DE_CheckAndReadOutputData(file, "_ID", key.c_str(), &count));
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
        const TSOutputFile* item = DE_ReadOutputFileItem(file, "_ID", key.c_str(), i);
        // A non-fatal check, because ASSERT cannot be used in a function that returns a value; the
        // test for null on the next line keeps the loop going.
        EXPECT_NE(item, nullptr);
        if (item) items.push_back(item->FileName + " " + item->Code + " " + std::to_string(item->Group));
    }
    DE_CloseFile(file);
    return items;
}

void WriteList(const fs::path& project, const std::string& key, const std::vector<TSOutputFile>& items)
{
    const int file = DE_OpenFile(project.c_str());
    ASSERT_GE(file, 0);
    for (const auto& item : items) EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, key.c_str(), &item));
    // The write calls put items into the handle's list, and closing saves them to the project. A
    // successful save is therefore checked here, not at the writes.
    EXPECT_EQ(DE_CloseFile(file), 0);
}

// Makes a result file at the path (below the test's folder) and gives the
// path: a saved list keeps only the items of files that are there.
std::string Made(const fs::path& path)
{
    // The stream below would not create missing folders itself. It is a temporary, so the file is
    // closed and complete before the path is returned.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "result\n";
    return path.string();
}

TEST_F(DataEngine, TheLongestResultListIsReadWhole)
{
    Json json = Json::parse(ReadText(DemoPath()));
    Json results = Json::array();
    for (int i = 0; i < 100000; ++i)
        results.push_back({{"file", "r/" + std::to_string(i) + ".spm"}, {"code", "0010001"}, {"group", 1}});
    json["project"]["results"] = std::move(results);
    const fs::path path = folder_ / "long.json";
    WriteText(path, json.dump());
    const int file = DE_OpenFile(path.c_str());
    ASSERT_GE(file, 0);
    // The object key P-demo addresses the project itself, whose list stands directly under project
    // in the JSON.
    int count = 0;
    EXPECT_TRUE(DE_CheckAndReadOutputData(file, "_ID", "P-demo", &count));
    EXPECT_EQ(count, 100000);
    const TSOutputFile* last = DE_ReadOutputFileItem(file, "_ID", "P-demo", 99999);
    ASSERT_NE(last, nullptr);
    // Stored relative to the project's folder, read as absolute paths.
    EXPECT_EQ(last->FileName, (folder_ / "r/99999.spm").string());
    // Writing every item again updates each in place.
    for (int i = 0; i < 100000; i += 1000) {
        // Takes every thousandth item, 100 in all. The paths given are absolute while the stored
        // ones are relative, so they match only after both are brought to the same form.
        const TSOutputFile item =
            ResultItem("demo", (folder_ / ("r/" + std::to_string(i) + ".spm")).string(), "0020002");
        EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "P-demo", &item));
    }
    EXPECT_TRUE(DE_CheckAndReadOutputData(file, "_ID", "P-demo", &count));
    // An unchanged count shows that the items were updated and not appended.
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(DE_CloseFile(file), 0);
}

TEST_F(DataEngine, WritingAResultListTwiceLeavesTheSameFile)
{
    // Parsed before any write, as the reference for what a save may not touch.
    const fs::path project = CopyOfDemo();
    const Json before = Json::parse(ReadText(project));
    const std::string sim = Made(folder_ / "data/StraightWaveguide/Sim/Straight.ex.spm");
    const std::string scan = Made(folder_ / "data/StraightWaveguide/Scan/Straight.ex.fld");
    const std::vector<TSOutputFile> items = {
        ResultItem("StraightWaveguide", sim, "0010001", 1),
        ResultItem("StraightWaveguide", scan, "0020002", 2),
    };
    EXPECT_TRUE(StoredList(project, "D-straight").empty());  // no stored list: empty
    WriteList(project, "D-straight", items);
    const std::string first = ReadText(project);
    WriteList(project, "D-straight", items);
    // Compared as text and not as JSON: a repeated run must not change even the spacing or the
    // order of the items.
    EXPECT_EQ(ReadText(project), first);

    EXPECT_EQ(StoredList(project, "D-straight"), (std::vector<std::string>{sim + " 0010001 1", scan + " 0020002 2"}));
    // Nothing but the list changed, and the list names the files relative to
    // the project's folder.
    Json after = Json::parse(first);
    EXPECT_EQ(after["project"]["systems"][0]["circuits"][0]["connectors"][0]["results"][0]["file"],
              "data/StraightWaveguide/Sim/Straight.ex.spm");
    // Resetting the one list that was written should give back the original document. The ordered
    // JSON type compares keys in sequence, so a save that reordered them would fail as well.
    after["project"]["systems"][0]["circuits"][0]["connectors"][0]["results"] = Json::array();
    EXPECT_EQ(after, before);

    // The same file under another spelling updates the item in place.
    WriteList(project, "D-straight",
              {ResultItem("StraightWaveguide", (folder_ / "data/StraightWaveguide//Sim/./Straight.ex.spm").string(),
                          "0010009", 1)});
    EXPECT_EQ(StoredList(project, "D-straight"), (std::vector<std::string>{sim + " 0010009 1", scan + " 0020002 2"}));
    // No temporary file is left behind; only the lock file sits beside the project.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "demo.json", "demo.json.lock"}));
}

// A run writes the circuit's list (which the file does not have yet) and
// then its devices' lists through one handle: giving the circuit its list
// must not lose the devices below it.
TEST_F(DataEngine, ACircuitWithoutAListAndItsDevicesAreWrittenTogether)
{
    const fs::path project = CopyOfDemo();
    // The test depends on this: if the example gave the circuit a list, no key would have to be
    // added and the case would no longer be covered.
    ASSERT_FALSE(Json::parse(ReadText(project))["project"]["systems"][0]["circuits"][0].contains("results"));
    const int file = DE_OpenFile(project.c_str());
    ASSERT_GE(file, 0);
    const std::string c = Made(folder_ / "r/c/Sim/C-1.ex.spm"), st = Made(folder_ / "r/st/Sim/2.ex.spm"),
                      wg = Made(folder_ / "r/wg/Sim/1.ex.s.efd");
    const TSOutputFile circuit = ResultItem("Circuit1", c, "3001001");
    const TSOutputFile device = ResultItem("StraightWaveguide", st, "3001001");
    const TSOutputFile waveguide = ResultItem("SilicaWaveguide", wg, "0300001");
    // The circuit comes first on purpose, so that its object gains a new key before the objects
    // nested in it are looked up for the next writes.
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "C-1", &circuit));
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "D-straight", &device));
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "D-wg", &waveguide));
    // The same file may stand in the lists of two objects; a file is matched within one list, not
    // across the project.
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "S-1", &circuit));
    EXPECT_EQ(DE_CloseFile(file), 0);
    EXPECT_EQ(StoredList(project, "C-1"), std::vector<std::string>{c + " 3001001 1"});
    EXPECT_EQ(StoredList(project, "S-1"), std::vector<std::string>{c + " 3001001 1"});
    EXPECT_EQ(StoredList(project, "D-straight"), std::vector<std::string>{st + " 3001001 1"});
    EXPECT_EQ(StoredList(project, "D-wg"), std::vector<std::string>{wg + " 0300001 1"});
}

// The files of a list as stored in the project, by the object's ID.
std::vector<std::string> StoredFiles(const fs::path& project, const std::string& id)
{
    std::vector<std::string> files;
    // Held in a std::function because the visitor calls itself for nested nodes. It reads the JSON
    // directly and not through the library, so the paths come back as stored, relative to the
    // project.
    std::function<void(const Json&)> visit = [&](const Json& node) {
        // The test for an object comes first, since asking an array or a number for a key's value
        // would throw.
        if (node.is_object() && node.value("id", std::string()) == id && node.contains("results"))
            for (const Json& item : node["results"]) files.push_back(item.value("file", std::string()));
        if (node.is_object() || node.is_array())
            for (const Json& child : node) visit(child);
    };
    visit(Json::parse(ReadText(project)));
    return files;
}

// A save tidies every list but drops only the items of files that are gone
// for good; a file that cannot be inspected now (its folder unreadable,
// missing as an unmounted medium would be, or blocked by a file where a
// folder should be) keeps its item for a later run.
TEST_F(DataEngine, ASaveKeepsItemsOfFilesThatCannotBeInspectedNow)
{
    const fs::path project = CopyOfDemo();
    Made(folder_ / "r/present.spm");
    Made(folder_ / "r/locked/hidden.spm");
    Made(folder_ / "r/plain");
    fs::create_directories(folder_ / "r/folder.spm");
    struct Row {
        const char* file;
        bool kept;
    };
    // A kept row is either present or has a folder that cannot be looked into. The two dropped
    // rows can be judged now: r exists and holds no missing.spm, and folder.spm is there but is a
    // folder, not a file.
    const std::vector<Row> rows = {
        {"r/present.spm", true}, {"r/locked/hidden.spm", true}, {"r/absent/x.spm", true},
        {"r/plain/x.spm", true}, {"r/missing.spm", false},      {"r/folder.spm", false},
    };
    Json json = Json::parse(ReadText(project));
    Json list = Json::array();
    for (const Row& row : rows)
        list.push_back({{"object", "SilicaWaveguide"}, {"file", row.file}, {"code", "0300001"}});
    // Put into the JSON directly, so that the list is already on disk when the save under test
    // comes to tidy it.
    json["project"]["systems"][0]["circuits"][0]["devices"][0]["results"] = list;
    WriteText(project, json.dump(1));
    fs::permissions(folder_ / "r/locked", fs::perms::none);
    if (::geteuid() == 0) std::printf("note: as root the unreadable folder is readable all the same\n");

    // Another object's item makes the save tidy every list.
    WriteList(project, "D-straight", {ResultItem("StraightWaveguide", Made(folder_ / "r/st.spm"), "0010001")});
    // Restored before the checks, which also lets TearDown delete the folder; without access its
    // content could not be removed.
    fs::permissions(folder_ / "r/locked", fs::perms::owner_all);
    std::vector<std::string> kept;
    for (const Row& row : rows)
        if (row.kept) kept.push_back(row.file);
    // The comparison covers order as well: the items that remain keep their sequence.
    EXPECT_EQ(StoredFiles(project, "D-wg"), kept);
    EXPECT_EQ(StoredFiles(project, "D-straight"), std::vector<std::string>{"r/st.spm"});
}

TEST_F(DataEngine, TwoHandlesWritingOneProjectKeepBothLists)
{
    const fs::path project = CopyOfDemo();
    const int first = DE_OpenFile(project.c_str());
    // Both handles are opened before either writes, so neither has seen the other's item.
    // Whichever closes last must merge with the file on disk instead of writing back its own older
    // state.
    const int second = DE_OpenFile(project.c_str());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::string wg = Made(folder_ / "r/wg/Sim/wg.efi"), st = Made(folder_ / "r/st/Sim/st.ex.spm");
    const TSOutputFile a = ResultItem("SilicaWaveguide", wg, "0300001");
    const TSOutputFile b = ResultItem("StraightWaveguide", st, "0010001");
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(first, "D-wg", &a));
    EXPECT_TRUE(DE_WriteFileItemByKeyValue(second, "D-straight", &b));
    // What a handle wrote it reads back at once.
    int count = 0;
    EXPECT_TRUE(DE_CheckAndReadOutputData(first, "_ID", "D-wg", &count));
    EXPECT_EQ(count, 1);
    // Closing from two threads leaves the order open, so the saves must exclude each other and the
    // result must not depend on which comes first.
    std::thread closeFirst([&] { EXPECT_EQ(DE_CloseFile(first), 0); });
    std::thread closeSecond([&] { EXPECT_EQ(DE_CloseFile(second), 0); });
    // Both saves must be finished before the lists are read back, and the threads refer to local
    // variables of this test.
    closeFirst.join();
    closeSecond.join();
    EXPECT_EQ(StoredList(project, "D-wg"), std::vector<std::string>{wg + " 0300001 1"});
    EXPECT_EQ(StoredList(project, "D-straight"), std::vector<std::string>{st + " 0010001 1"});
}

TEST_F(DataEngine, ConcurrentRunsNeverLoseEachOthersEntries)
{
    const fs::path project = CopyOfDemo();
    const char* keys[] = {"P-demo", "S-1", "C-1", "D-wg", "D-straight"};
    // A constexpr constant can be read inside the lambda without being captured.
    constexpr int rounds = 8;
    std::vector<std::thread> runs;
    for (const char* key : keys)
        runs.emplace_back([this, &project, key] {
            // Opens and closes in every round, so the five threads make 40 saves on one file, each
            // starting from a state that another thread may since have replaced.
            for (int round = 0; round < rounds; ++round) {
                const int file = DE_OpenFile(project.c_str());
                // A fatal failure here leaves the lambda and so ends just this thread; the others
                // run on and are still joined.
                ASSERT_GE(file, 0);
                const TSOutputFile item =
                    ResultItem(key, Made(folder_ / ("r/" + std::string(key) + "/" + std::to_string(round) + ".spm")),
                               "0010001");
                EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, key, &item));
                EXPECT_EQ(DE_CloseFile(file), 0);
            }
        });
    for (auto& run : runs) run.join();
    // Each round writes a different file name, so a key must end up with eight items: fewer means
    // that a save was overwritten, more that an item was doubled.
    for (const char* key : keys) EXPECT_EQ(StoredList(project, key).size(), static_cast<std::size_t>(rounds)) << key;
}

TEST_F(DataEngine, ResultKeysAndBrokenFilesOnDisk)
{
    const fs::path project = CopyOfDemo();
    MessageRecorder messages;
    const int file = DE_OpenFile(project.c_str());
    ASSERT_GE(file, 0);
    int count = -1;
    // An object that has no ID reads as an empty list; only "_ID" is a key name.
    EXPECT_TRUE(DE_CheckAndReadOutputData(file, "_ID", "", &count));
    EXPECT_EQ(count, 0);
    // An unknown key name is reported as a failure, unlike an empty key value, which succeeds with
    // a count of 0.
    EXPECT_FALSE(DE_CheckAndReadOutputData(file, "Name", "D-wg", &count));
    EXPECT_EQ(DE_ReadOutputFileItem(file, "_ID", "D-wg", 0), nullptr);
    // An item for no object is refused, not silently dropped.
    const TSOutputFile item = ResultItem("x", "/r/x.spm", "0010001");
    EXPECT_FALSE(DE_WriteFileItemByKeyValue(file, "no-such-object", &item));
    EXPECT_NE(messages.Joined().find("no-such-object"), std::string::npos);
    EXPECT_FALSE(DE_WriteFileItemByKeyValue(file, "D-wg", nullptr));
    // This accepted item leaves the handle with something to save, which the close below needs in
    // order to reach the broken file.
    EXPECT_TRUE(DE_WriteFileItemByKeyNameValue(file, "_ID", "D-wg", &item));

    // Someone broke the file on disk meanwhile: the save is refused and the
    // broken file is left as it is for the user to mend.
    WriteText(project, "{ broken");
    // The project was valid when it was opened, so this failure shows that the save reads the file
    // on disk again before replacing it.
    EXPECT_EQ(DE_CloseFile(file), -1);
    EXPECT_EQ(ReadText(project), "{ broken");
    EXPECT_NE(messages.Joined().find("the result list was not saved"), std::string::npos) << messages.Joined();
}

// A write-back that may not or must not write leaves the project as it is.
TEST_F(DataEngine, WriteBackRefusesReadOnlyFilesAndPlantedLinks)
{
    const TSOutputFile item = ResultItem("SilicaWaveguide", "/r/wg/Sim/wg.efi", "0300001");
    struct Setup {
        const char* name;
        // Runs between the accepted write and the close, so the obstacle first appears when the
        // item is about to be saved.
        std::function<void(const fs::path& project)> spoil;
        const char* fault;
    };
    const fs::path elsewhere = folder_ / "elsewhere";
    const Setup setups[] = {
        {"read-only project",
         [](const fs::path& project) {
             fs::permissions(project, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "read-only"},
        {"lock file is a link",
         [&](const fs::path& project) { fs::create_symlink(elsewhere, project.string() + ".lock"); }, "lock file"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        // The first setup leaves a read-only project behind, so every setup starts from an empty
        // folder and a new copy.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path project = CopyOfDemo();
        const int file = DE_OpenFile(project.c_str());
        ASSERT_GE(file, 0);
        EXPECT_TRUE(DE_WriteFileItemByKeyValue(file, "D-wg", &item));
        setup.spoil(project);
        // Taken after the spoiling step, so the comparison below shows whether the failed save
        // changed the permissions that the setup left.
        const auto mode = fs::status(project).permissions();
        MessageRecorder messages;
        EXPECT_EQ(DE_CloseFile(file), -1);
        EXPECT_NE(messages.Joined().find(setup.fault), std::string::npos) << messages.Joined();
        EXPECT_NE(messages.Joined().find(project.string()), std::string::npos) << messages.Joined();
        // Compared inside EXPECT_TRUE so that a failure prints the short note and not two whole
        // project files.
        EXPECT_TRUE(ReadText(project) == ReadText(DemoPath())) << "the project file changed";
        EXPECT_EQ(fs::status(project).permissions(), mode);
        // Nothing may have been created through the link. The status call does not follow links,
        // so even a dangling link at this place would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    }
}

TEST_F(DataEngine, TheNextWriteBackRemovesTemporaryFilesOfDeadRuns)
{
    const fs::path project = CopyOfDemo();
    // A process that has ended: its number names no running process now.
    const pid_t child = ::fork();
    // Leaves the child at once without running exit handlers, which belong to the test process it
    // was copied from.
    if (child == 0) ::_exit(0);
    // Waiting for the child afterwards is part of the setup: until it is collected, an ended
    // process still holds its number and would look alive.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The name carries the project's file name, a process number and a counter. For child 4321 it
    // is .demo.json.tmp-4321-1, a leftover that belongs to no running process.
    const fs::path leftover = folder_ / (".demo.json.tmp-" + std::to_string(child) + "-1");
    // Has the same pattern but another project's name, so the clean-up must match the whole file
    // name and not just the ending.
    const fs::path unrelated = folder_ / ".other.json.tmp-1-1";
    WriteText(leftover, "{ half written");
    WriteText(unrelated, "not ours");
    const std::string wg = Made(folder_ / "r/wg/Sim/wg.efi");
    // The save is what triggers the clean-up. The list is read back at the end to show that
    // removing the leftover did not disturb the item being written.
    WriteList(project, "D-wg", {ResultItem("SilicaWaveguide", wg, "0300001")});
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(StoredList(project, "D-wg"), std::vector<std::string>{wg + " 0300001 1"});
}

// ---------------------------------------------------------------------------

TEST_F(DataEngine, LibraryExportsAll47EntryPointsByName)
{
    const char* home = std::getenv("VENQ_HOME");
    ASSERT_NE(home, nullptr);
    // Opened here a second time, independently of the entry-point table, so that names are looked
    // up in the file itself. RTLD_NOW resolves the library's function references at once, so an
    // unresolved one fails here and not at a later call.
    void* library = dlopen((fs::path(home) / "librador.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The names come from the shared table, so an entry added there is checked here without
    // further change. A missing symbol is printed by name, and the loop goes on to show the
    // others.
    for (const char* name : DE_EntryPointNames) EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The loader counts its references, so this close undoes just the dlopen above.
    dlclose(library);
}

}  // namespace
