// Reading whole projects through librador: every example project gives a
// tree whose nodes and items carry what its JSON says; projects with a
// missing or malformed record fail with the reader's message and free all
// they had read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DataEngineLibrary.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "datamodel/CSystemData.h"
#include "datamodel/CTerminalData.h"
#include "datamodel/SolverKinds.h"

using namespace dmtest;

namespace {

::testing::Environment* const kDataEngine = ::testing::AddGlobalTestEnvironment(new DataEngineEnvironment);

// The length is compared first because the subtraction is unsigned and would wrap for a text
// shorter than the ending. An empty ending matches every text, so a device without a folder in its
// JSON sets no condition.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads an optional JSON value for comparison with a field of the tree. The fallback given by the
// caller states what the reader must deliver when the key is absent. Booleans turn into 1 or 0, so
// a JSON true can be compared with an integer flag.
template <typename T>
T Value(const Json& object, const char* key, T fallback)
{
    if (!object.contains(key)) return fallback;
    const Json& value = object.at(key);
    if (value.is_boolean()) return static_cast<T>(value.get<bool>() ? 1 : 0);
    return value.get<T>();
}

// Neighbouring mesh sections share their boundary point, so the count starts at 1 and each section
// adds its points less one. Sections of 11 and 5 points give 1 + 10 + 4 = 15. A section without a
// point count is taken as 2 points, and a missing mesh gives 0.
int MeshTotal(const Json& settings, const char* key)
{
    if (!settings.contains(key)) return 0;
    int total = 1;
    for (const Json& section : settings.at(key).at("sections")) total += Value<int>(section, "points", 2) - 1;
    return total;
}

// Keyed fields of each solver class: key -> field read as a number.
using FieldReader = std::function<double(const TCBaseSolverPar&)>;
// Wraps a member pointer of one solver class into a reader that accepts the base class, and
// converts to double so that integer and floating fields fit in one table. The cast is to a
// reference, so a solver of another class throws std::bad_cast instead of being misread.
template <typename T, typename F>
FieldReader Field(F T::*member)
{
    return [member](const TCBaseSolverPar& s) { return static_cast<double>(dynamic_cast<const T&>(s).*member); };
}
// Chooses the table of named parameters for a solver type. The tables are static, which makes the
// returned reference stay valid, and types without named parameters share an empty table so that
// callers can loop without a special case.
const std::vector<std::pair<std::string, FieldReader>>& KeyedFields(int type)
{
    using B = TC2DBPMSolverPar;
    using C = TCCylindricBPMSolverPar;
    using F = TC2DFDTDSolverPar;
    using H = TC2DBPMFDTDSolverPar;
    static const std::vector<std::pair<std::string, FieldReader>> bpm = {
        {"Pade_Order", Field(&B::PadeOrder)},
        {"PML", Field(&B::PML)},
        {"YMesh", Field(&B::YMesh)},
        {"ZMesh", Field(&B::ZMesh)},
        {"Alpha", Field(&B::Alpha)},
        {"BPM-NumericalScheme", Field(&B::NumericalScheme)},
        {"BPM-MaximumIterations", Field(&B::MaximumIterations)},
        {"BPM-PML X-min", Field(&B::PMLXMin)},
        {"BPM-PML X-max", Field(&B::PMLXMax)},
        {"BPM-PML Y-min", Field(&B::PMLYMin)},
        {"BPM-PML Y-max", Field(&B::PMLYMax)},
        {"BPM-RelativeTolerance", Field(&B::RelativeTolerance)}};
    // The keys are compared letter by letter with the names in the project, so a key such as
    // "PropogationStep" must keep its spelling even though the field beside it is spelled
    // differently.
    static const std::vector<std::pair<std::string, FieldReader>> cylindric = {
        {"Pade_Order", Field(&C::PadeOrder)},
        {"NumberOfMesh", Field(&C::NumberOfMesh)},
        {"MaxNumberOfTrips", Field(&C::MaxNumberOfTrips)},
        {"ComputationWindow", Field(&C::ComputationWindow)},
        {"PropogationStep", Field(&C::PropagationStep)},
        {"RelTolerance", Field(&C::RelTolerance)},
        {"Alpha", Field(&C::Alpha)},
        {"NumericalScheme", Field(&C::NumericalScheme)},
        {"MaximumIterations", Field(&C::MaximumIterations)},
        {"PML X-min", Field(&C::PMLXMin)},
        {"PML X-max", Field(&C::PMLXMax)},
        {"PML Y-min", Field(&C::PMLYMin)},
        {"PML Y-max", Field(&C::PMLYMax)},
        {"PML Z-min", Field(&C::PMLZMin)},
        {"PML Z-max", Field(&C::PMLZMax)},
        {"SolverTolerance", Field(&C::SolverTolerance)}};
    static const std::vector<std::pair<std::string, FieldReader>> fdtd = {{"Propagation Distance",
                                                                           Field(&F::PropagationDistance)},
                                                                          {"View Step", Field(&F::ViewStep)},
                                                                          {"PML X-min", Field(&F::PMLXMin)},
                                                                          {"PML X-max", Field(&F::PMLXMax)},
                                                                          {"PML Y-min", Field(&F::PMLYMin)},
                                                                          {"PML Y-max", Field(&F::PMLYMax)},
                                                                          {"PML Z-min", Field(&F::PMLZMin)},
                                                                          {"PML Z-max", Field(&F::PMLZMax)}};
    // This class has both RelTolerance and RelativeTolerance as separate fields, and its window
    // limits carry no PML prefix, unlike those in the other tables. Keys cannot be moved from one
    // table to another unchanged.
    static const std::vector<std::pair<std::string, FieldReader>> hybrid = {
        {"Pade_Order", Field(&H::PadeOrder)},
        {"MaxTrips", Field(&H::MaxTrips)},
        {"NumericalScheme", Field(&H::NumericalScheme)},
        {"MaximumIterations", Field(&H::MaximumIterations)},
        {"X-min", Field(&H::XMin)},
        {"X-max", Field(&H::XMax)},
        {"Y-min", Field(&H::YMin)},
        {"Y-max", Field(&H::YMax)},
        {"Z-min", Field(&H::ZMin)},
        {"Z-max", Field(&H::ZMax)},
        {"ViewStep", Field(&H::ViewStep)},
        {"TripsDistance", Field(&H::TripsDistance)},
        {"Tolerance", Field(&H::Tolerance)},
        {"RelTolerance", Field(&H::RelTolerance)},
        {"Alpha", Field(&H::Alpha)},
        {"RelativeTolerance", Field(&H::RelativeTolerance)}};
    static const std::vector<std::pair<std::string, FieldReader>> none;
    switch (type) {
    case spt2DBPM: return bpm;
    case sptCylindricBPM: return cylindric;
    case spt2DFDTD: return fdtd;
    case spt2DBPMFDTD: return hybrid;
    default: return none;
    }
}

// States the rule the reader is held to. A waveguide, kind 1, gets the cross-section class
// whatever its code. An analytical device gets the plain base class, except with the cylindric
// code, which keeps its own class. The code decides for the rest.
int ExpectedSolverType(const Json& settings, int kind)
{
    if (kind == 1) return sptCrossSection;
    const int code = Value<int>(settings, "solverCode", 0);
    if (Value<int>(settings, "analytical", 0) != 0 && code != SC_CYLINDRIC_BPM2D) return sptBase;
    return SolverParTypeOfCode(code);
}

bool IsType(const TCBaseSolverPar* solver, int type)
{
    switch (type) {
    case spt2DBPM: return dynamic_cast<const TC2DBPMSolverPar*>(solver) != nullptr;
    case spt2DFDTD: return dynamic_cast<const TC2DFDTDSolverPar*>(solver) != nullptr;
    case spt2DBPMFDTD: return dynamic_cast<const TC2DBPMFDTDSolverPar*>(solver) != nullptr;
    case sptCylindricBPM: return dynamic_cast<const TCCylindricBPMSolverPar*>(solver) != nullptr;
    case sptCrossSection: return dynamic_cast<const TCCrossSectionSolverPar*>(solver) != nullptr;
    // The base class needs an exact type comparison, since a dynamic_cast to it would accept every
    // derived solver as well. The null test comes first because typeid on a dereferenced null
    // pointer throws.
    default: return solver != nullptr && typeid(*solver) == typeid(TCBaseSolverPar);
    }
}

// Compares the device's first solver with its settings: first the class, then the fields shared by
// all classes, then the named parameters of that class, and last the extra fields of the
// cross-section solver.
void ExpectSolverMatches(const Json& settings, const TCDeviceData& device, int kind)
{
    const TCBaseSolverPar* solver = device.GetSolverPar(0);
    ASSERT_NE(solver, nullptr);
    const int type = ExpectedSolverType(settings, kind);
    EXPECT_TRUE(IsType(solver, type)) << "solver type " << type;
    // The project counts polarizations from 1 and the solver from 0, so 1 becomes 0, which is also
    // the result when the key is absent.
    EXPECT_EQ(solver->Polarization, Value<int>(settings, "polarization", 1) - 1);
    EXPECT_EQ(solver->SolverCode, kind == 1 ? SC_WAVEGUIDE : Value<int>(settings, "solverCode", 0));
    // The three output steps have a floor of 1: a step of 0 in the project must arrive as 1.
    EXPECT_EQ(solver->OutputStepTransverse, std::max(1, Value<int>(settings, "outputStepTransverse", 1)));
    EXPECT_EQ(solver->OutputStepPropagation, std::max(1, Value<int>(settings, "outputStepPropagation", 1)));
    EXPECT_EQ(solver->OutputStepSecond, std::max(1, Value<int>(settings, "outputStepSecond", 1)));
    EXPECT_EQ(solver->Mode, Value<int>(settings, "mode", 0));
    EXPECT_EQ(solver->InputPort, Value<int>(settings, "inputPort", 0));
    EXPECT_EQ(solver->VectorFlag, Value<int>(settings, "vector", 0));
    EXPECT_EQ(solver->SParameterRun, Value<int>(settings, "sParameterRun", 0));
    EXPECT_EQ(solver->ModeLaunch, Value<int>(settings, "modeLaunch", 1));
    EXPECT_EQ(solver->DynamicDisplay, Value<int>(settings, "dynamicDisplay", 0));
    // A launch field is expected when three things hold together: mode launch is off, this is no
    // S-parameter run and the settings contain a wave function. Mode launch counts as on when its
    // key is absent, so a wave function alone is not enough.
    const bool launches = solver->ModeLaunch == 0 && solver->SParameterRun == 0 && settings.contains("waveFunction");
    ASSERT_EQ(solver->LaunchField != nullptr, launches);
    if (launches) {
        EXPECT_EQ(solver->LaunchField->Name, settings["waveFunction"]["name"].get<std::string>());
        EXPECT_EQ(solver->LaunchField->Rows, settings["waveFunction"]["rows"].get<std::vector<std::string>>());
    }
    // Looks up each known key among the project's parameters and compares the ones present. A key
    // the project leaves out is passed over, so its default is not checked here. The values are
    // stored as text and need converting first.
    for (const auto& [key, read] : KeyedFields(type)) {
        for (const Json& parameter : settings.value("parameters", Json::array())) {
            if (parameter["name"] != key) continue;
            EXPECT_DOUBLE_EQ(read(*solver), std::stod(parameter["value"].get<std::string>())) << key;
        }
    }
    if (type == sptCrossSection) {
        const auto* cross = dynamic_cast<const TCCrossSectionSolverPar*>(solver);
        // The cross-section solver keeps the project's polarization number as it is, beside the
        // shifted one checked above. A project value of 2 gives 2 here and 1 in Polarization.
        EXPECT_EQ(cross->PolarizationCode, Value<int>(settings, "polarization", 1));
        EXPECT_EQ(cross->KernelValue4, Value<double>(settings, "kernelValue4", 2.0));
        EXPECT_EQ(cross->BendRadius, Value<double>(settings, "bendRadius", 0));
        EXPECT_EQ(cross->SolverMethod, Value<int>(settings, "solverMethod", 1));
        EXPECT_EQ(cross->PMLWidthYLast, Value<int>(settings, "pmlWidthYLast", 0));
        EXPECT_EQ(cross->EquivalentIndexColumns, Value<int>(settings, "equivalentIndexColumns", 1));
        EXPECT_EQ(cross->RealSwitch, Value<int>(settings, "realSwitch", 0));
    }
}

// Uses the production splitter, so expected and actual paths follow the same rules for separators
// and empty parts. A missing key counts as an empty path and does not throw.
std::vector<std::string> SplitPath(const Json& port, const char* key)
{
    return TCPortData::SplitPath(port.value(key, std::string()));
}

// Compares one device with its JSON. The caller passes the connector flag, because a connector and
// a device have the same record layout and differ in which list of the circuit they come from.
void ExpectDeviceMatches(const Json& json, const TCDeviceData& device, int connectorFlag)
{
    SCOPED_TRACE(json["id"].get<std::string>());
    EXPECT_EQ(device.Valid, 1);
    EXPECT_EQ(device.ID, json["id"].get<std::string>());
    EXPECT_EQ(device.Name, json.value("name", ""));
    EXPECT_TRUE(EndsWith(device.Folder, json.value("folder", ""))) << device.Folder;
    EXPECT_EQ(device.ConnectorFlag, connectorFlag);
    const int kind = Value<int>(json, "kind", 0);
    EXPECT_EQ(device.Kind, kind);
    EXPECT_EQ(device.Number, Value<int>(json, "number", 0));
    // A connector must end up without an index file even if its JSON names one. For a device just
    // the end of the path is compared, which leaves room for a folder in front.
    if (connectorFlag != 0 || !json.contains("indexFile")) {
        EXPECT_EQ(device.IndexFile, "");
    } else {
        EXPECT_TRUE(EndsWith(device.IndexFile, json["indexFile"].get<std::string>())) << device.IndexFile;
    }

    const Json& domain = json.at("domain");
    EXPECT_EQ(device.OverSize->YSize, Value<double>(domain, "sizeY", 0));
    EXPECT_EQ(device.OverSize->ZStart, Value<double>(domain, "startZ", 0));
    EXPECT_EQ(device.OverSize->XSizeText, domain.value("sizeXExpr", ""));

    const Json& settings = json.at("solverSettings");
    ExpectSolverMatches(settings, device, kind);

    const Json globals = settings.value("globalVariables", Json::array());
    ASSERT_EQ(device.GetVarsCount(), static_cast<int>(globals.size()));
    // Item 0 is the wavelength, so scanning it alone must leave ScanFlag at 0. The flag is raised
    // by any scanned variable from index 1 on, and the loop below counts those.
    int structureScanned = 0;  // scanned variables beyond the wavelength
    for (std::size_t j = 0; j < globals.size(); ++j) {
        const auto* variable = dynamic_cast<const TCEngParameter*>(device.GetVar(static_cast<int>(j)));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->Name, globals[j]["name"].get<std::string>());
        EXPECT_EQ(variable->GetPoints(), Value<int>(globals[j], "points", 0));
        EXPECT_EQ(variable->Text, globals[j].value("text", ""));
        // Compares addresses, not numbers: the scan list entry has to point at the variable's own
        // current value. A copy holding an equal number would fail this check, and it would not
        // follow the scan.
        EXPECT_EQ(device.ScanVarAddressList->Get(static_cast<int>(j))->Value,
                  const_cast<TCEngParameter*>(variable)->GetCurrentAddress());
        structureScanned += j > 0 && Value<int>(globals[j], "scan", 0) != 0;
    }
    EXPECT_EQ(device.ScanFlag, structureScanned > 0 ? 1 : 0);
    EXPECT_EQ(device.ScanList, settings.value("scanList", ""));

    // Devices with the plain base solver get no mesh at all. Every other solver type must have
    // one, and the mesh checks further down depend on this.
    const bool meshRead = ExpectedSolverType(settings, kind) != sptBase;
    ASSERT_EQ(device.MeshData != nullptr, meshRead);
    if (kind == 2) {
        ASSERT_NE(device.TopView, nullptr);
        const Json ports = json.value("ports", Json::array());
        ASSERT_EQ(device.GetParsCount(), static_cast<int>(ports.size()));
        // Sides 1 and 2 count as inputs, the others as outputs. Ports with side bytes 0, 1 and 1
        // map to sides 1, 3 and 3, which gives one input and two outputs.
        int inputs = 0;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const TCPortData* port = device.GetPortAt(static_cast<int>(i));
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(port->OwnPath, SplitPath(ports[i], "path"));
            EXPECT_EQ(port->ConnectedPath, SplitPath(ports[i], "connectedTo"));
            EXPECT_EQ(port->ModeCount, Value<int>(ports[i], "modes", 0));
            EXPECT_EQ(port->Angle, Value<double>(ports[i], "angle", 0));
            EXPECT_EQ(port->Side, PortSideOf(static_cast<std::uint8_t>(Value<int>(ports[i], "side", 0))));
            EXPECT_NE(port->ShapeLink, nullptr);  // linked to its top-view shape
            inputs += port->Side <= 2;
        }
        EXPECT_EQ(device.TopView->InputPortCount, inputs);
        EXPECT_EQ(device.TopView->OutputPortCount, static_cast<int>(ports.size()) - inputs);
        EXPECT_EQ(device.TopView->ComponentCode, Value<int>(json, "componentType", 0));
        EXPECT_EQ(device.TopView->ZSize, device.OverSize->ZSize);
        EXPECT_EQ(device.TopView->GetParsCount(), static_cast<int>(json.value("variables", Json::array()).size()));
        // The top view keeps a yes-or-no flag here: 1 when the solver's polarization is 1, which
        // is 2 in the project. A project value of 3 becomes 2 in the solver and gives 0 in the top
        // view.
        EXPECT_EQ(device.TopView->Polarization, device.GetSolverPar(0)->Polarization == 1 ? 1 : 0);
        const int code = Value<int>(settings, "solverCode", 0);
        const bool hybrid = code == SC_BPMFDTD2D || code == SC_BPMFDTD3D;
        // The top view's variable list holds the reflecting regions, and they are taken over for
        // the two hybrid codes alone. With another code the list must be empty even if the JSON
        // contains regions.
        EXPECT_EQ(device.TopView->GetVarsCount(),
                  hybrid ? static_cast<int>(json.value("reflectRegions", Json::array()).size()) : 0);
        EXPECT_EQ(device.YZPlanes, settings.value("yzPlanes", ""));
        EXPECT_EQ(device.DisplayPlane, settings.value("displayPlane", ""));
        EXPECT_EQ(device.FirstOptionByte, Value<int>(settings, "option52", 0));
        EXPECT_EQ(device.SecondOptionByte, Value<int>(settings, "option55", 0));
        if (meshRead) {
            // In a layout device the vertical mesh runs along Y, the horizontal one along Z and
            // the third along X. Each line list then has to hold one entry per mesh point.
            EXPECT_EQ(device.MeshData->YPointTotal, MeshTotal(settings, "verticalMesh"));
            EXPECT_EQ(device.MeshData->ZPointTotal, MeshTotal(settings, "horizontalMesh"));
            EXPECT_EQ(device.MeshData->XPointTotal, MeshTotal(settings, "thirdMesh"));
            ASSERT_NE(device.YLines, nullptr);
            EXPECT_EQ(device.YLines->Count(), device.MeshData->YPointTotal);
            EXPECT_EQ(device.ZLines->Count(), device.MeshData->ZPointTotal);
            EXPECT_EQ(device.XLines->Count(), device.MeshData->XPointTotal);
        }
    } else if (kind == 1) {
        ASSERT_NE(device.CrossSection, nullptr);
        EXPECT_EQ(device.CrossSection->CrossSectionCode, Value<int>(json, "crossSectionCode", 0));
        EXPECT_EQ(device.CrossSection->XSize, device.OverSize->XSize);
        // A cross section lies in another plane, so the axes differ from those of a layout device:
        // the vertical mesh runs along X, the horizontal one along Y, and Z has no points.
        // Swapping the two mappings would go unnoticed with equal point counts.
        EXPECT_EQ(device.MeshData->XPointTotal, MeshTotal(settings, "verticalMesh"));
        EXPECT_EQ(device.MeshData->YPointTotal, MeshTotal(settings, "horizontalMesh"));
        EXPECT_EQ(device.MeshData->ZPointTotal, 0);
        EXPECT_EQ(device.XLines->Count(), device.MeshData->XPointTotal);
        EXPECT_EQ(device.YLines->Count(), device.MeshData->YPointTotal);
        EXPECT_EQ(device.YZPlanes, "");  // planes are not taken for waveguides
    }
}

// Compares a circuit and everything below it. Besides the values, it pins down the order in which
// connectors, devices and waveguides are spread over the circuit's lists, because other code
// addresses devices by position.
void ExpectCircuitMatches(const Json& json, const TCCircuitData& circuit)
{
    SCOPED_TRACE(json["id"].get<std::string>());
    EXPECT_EQ(circuit.Valid, 1);
    EXPECT_EQ(circuit.ID, json["id"].get<std::string>());
    EXPECT_EQ(circuit.Name, json.value("name", ""));
    EXPECT_EQ(circuit.SpareWord, Value<int>(json, "value", 0));
    const Json& settings = json.at("solverSettings");
    const int polarization = Value<int>(settings, "polarization", 1);
    // Maps 1 to 0, 3 to 2 and any other number to 1. For 1 to 3 this agrees with the subtraction
    // used for the solver, but a number outside that range still gives 1.
    EXPECT_EQ(circuit.Polarization, polarization == 3 ? 2 : polarization == 1 ? 0 : 1);
    EXPECT_EQ(circuit.VectorFlag, Value<int>(settings, "vector", 0));
    EXPECT_EQ(circuit.WaveguideListCode, Value<int>(settings, "waveguideListCode", 0));
    EXPECT_EQ(circuit.GetVarsCount(), static_cast<int>(settings.value("globalVariables", Json::array()).size()));

    const Json connectors = json.value("connectors", Json::array());
    const Json devices = json.value("devices", Json::array());
    EXPECT_EQ(circuit.ConnectorCount, static_cast<int>(connectors.size()));
    EXPECT_EQ(circuit.DeviceCount, static_cast<int>(devices.size()));
    // One position runs over the connectors first and then over the devices that are not
    // waveguides. Waveguides are counted apart. One connector followed by a layout device, a
    // waveguide and another layout device gives positions 0, 1 and 2, with the waveguide at 0 in
    // its own list.
    int position = 0;
    for (const Json& connector : connectors) {
        const TCDeviceData* device = circuit.GetDevice(position++);
        ASSERT_NE(device, nullptr);
        ExpectDeviceMatches(connector, *device, 1);
    }
    int waveguides = 0;
    for (const Json& device : devices) {
        if (Value<int>(device, "kind", 0) == 1) {
            const TCDeviceData* waveguide = circuit.WaveguideList->Get(waveguides++);
            ASSERT_NE(waveguide, nullptr);
            ExpectDeviceMatches(device, *waveguide, 0);
        } else {
            const TCDeviceData* plain = circuit.GetDevice(position++);
            ASSERT_NE(plain, nullptr);
            ExpectDeviceMatches(device, *plain, 0);
        }
    }
    // GetDeviceCount covers connectors and plain devices without the waveguides, whereas the
    // DeviceCount field checked above counts the JSON's devices including waveguides and without
    // connectors. The two must not be used for one another.
    EXPECT_EQ(circuit.GetDeviceCount(), position);
    EXPECT_EQ(circuit.WaveguideList->Count(), waveguides);
    // Every connector refers to the circuit's first waveguide. The same object is required, so the
    // pointers are compared.
    for (int i = 0; i < circuit.ConnectorCount; ++i)
        EXPECT_EQ(circuit.GetDevice(i)->GetFirstWaveGuide(), circuit.WaveguideList->Get(0));

    const Json terminals = json.value("terminals", Json::array());
    ASSERT_EQ(circuit.GetParsCount(), static_cast<int>(terminals.size()));
    for (std::size_t t = 0; t < terminals.size(); ++t) {
        const auto* terminal = dynamic_cast<const TCTerminalData*>(circuit.GetPar(static_cast<int>(t)));
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(terminal->Number, Value<int>(terminals[t], "number", 0));
        EXPECT_EQ(terminal->Text, terminals[t].value("text", ""));
        EXPECT_EQ(terminal->Ports->Count(), static_cast<int>(terminals[t].value("ports", Json::array()).size()));
    }
}

// The parameter is the path of a project file relative to the source folder, so another example is
// covered by adding its path to the list of values.
class ProjectReading : public ::testing::TestWithParam<const char*> {};

TEST_P(ProjectReading, TreeMatchesTheJson)
{
    const fs::path path = SourceDir() / GetParam();
    const Json document = LoadJson(path);
    // Created before the read so that it catches the messages shown while reading. A project that
    // reads well must show none. The text of the first message is fetched just when that check
    // fails, and then there is one.
    MessageRecorder messages;
    TOwned<TCProjectData> project = TCEMUtil::GetProjectData(path.string());
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();

    const Json& jp = document["project"];
    EXPECT_EQ(project->Path, path.string());
    EXPECT_EQ(project->ID, jp["id"].get<std::string>());
    EXPECT_EQ(project->Name, jp["name"].get<std::string>());
    // The project node keeps Valid at 0 even after a good read, while the system, circuits and
    // devices below it have 1. Valid on the project therefore does not tell whether the read
    // succeeded.
    EXPECT_EQ(project->Valid, 0);
    ASSERT_EQ(project->GetDataCount(), 1);
    const auto* system = dynamic_cast<const TCSystemData*>(project->GetData(0));
    ASSERT_NE(system, nullptr);
    const Json& js = jp["systems"][0];
    EXPECT_EQ(system->Valid, 1);
    EXPECT_EQ(system->Name, js["name"].get<std::string>());
    EXPECT_EQ(system->ID, "");  // the system's identifier is not taken over
    // Asserted, not expected, because the loop below uses the JSON's circuit count to index the
    // tree.
    ASSERT_EQ(system->GetDataCount(), static_cast<int>(js["circuits"].size()));
    for (std::size_t c = 0; c < js["circuits"].size(); ++c) {
        const auto* circuit = dynamic_cast<const TCCircuitData*>(system->GetData(static_cast<int>(c)));
        ASSERT_NE(circuit, nullptr);
        ExpectCircuitMatches(js["circuits"][c], *circuit);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ProjectReading,
                         ::testing::Values("examples/demo/demo.json", "tests/datamodel/items.json"));

TEST(ProjectReadingItems, ExternalPortsAndPortLookup)
{
    TOwned<TCProjectData> project = TCEMUtil::GetProjectData((SourceDir() / "tests/datamodel/items.json").string());
    ASSERT_NE(project, nullptr);
    const auto* circuit = dynamic_cast<const TCCircuitData*>(project->GetData(0)->GetData(0));
    ASSERT_NE(circuit, nullptr);
    // Terminal 1 is wired to port 1 of connector 1, terminal 2 to port 2 of device 5.
    const TCPortData* first = circuit->GetExternalPort(0);
    ASSERT_NE(first, nullptr);
    // The lookup returns the device's port, not the terminal's. Connector 1, port 1 in circuit 1
    // gives "1" "1" "001" "001", and below, device 5, port 2 gives "1" "0" "005" "002".
    EXPECT_EQ(first->GetPortID(), 11001001);
    const TCPortData* second = circuit->GetExternalPort(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPortID(), 10005002);
    // Asking past the last wired terminal gives null and no error, in step with the count of 2.
    EXPECT_EQ(circuit->GetExternalPort(2), nullptr);
    EXPECT_EQ(circuit->GetExternalPortCount(), 2);

    const TCDeviceData* connector = circuit->GetDevice(0);
    // The last three digits of an id are the padded port number, so the remainder by 1000 gives it
    // back: 11001001 leaves 1.
    EXPECT_EQ(connector->GetPort(0)->GetPortID() % 1000, 1);
    EXPECT_EQ(connector->GetPort(1)->ModeCount, 2);
    EXPECT_EQ(connector->GetPort(2), nullptr);
    // Scan device: two scanned variables besides the wavelength.
    EXPECT_EQ(circuit->GetDevice(1)->ScanFlag, 1);
    EXPECT_EQ(circuit->GetDevice(1)->GetScanListCount(), 2);
    // Lines of a layout device start at the window.
    const TCDeviceData* fdtd = circuit->GetDevice(1);
    EXPECT_DOUBLE_EQ(fdtd->YLines->Get(0), 0.0 + fdtd->OverSize->YStart);
    // The horizontal mesh (Z) runs from -10 over 20.
    EXPECT_DOUBLE_EQ(fdtd->ZLines->Get(fdtd->ZLines->Count() - 1), 10.0 + fdtd->OverSize->ZStart);
}

// ---------------------------------------------------------------------------
// Faulty projects.

class FaultyProject : public ::testing::Test {
protected:
    // Loads the file again on every call, so each test or case spoils a document of its own.
    Json Items() const { return LoadJson(SourceDir() / "tests/datamodel/items.json"); }
    // Returns a reference into the document, not a copy. The edits made through it, and through
    // Device, have to reach the document that is written afterwards.
    static Json& Circuit(Json& document) { return document["project"]["systems"][0]["circuits"][0]; }
    // Searches the devices and then the connectors. An unknown id throws, because a case that
    // spoils nothing would otherwise look like a fault the reader overlooked.
    static Json& Device(Json& document, const std::string& id)
    {
        for (Json& device : Circuit(document)["devices"])
            if (device["id"] == id) return device;
        for (Json& device : Circuit(document)["connectors"])
            if (device["id"] == id) return device;
        throw std::runtime_error("no device " + id);
    }
    // Writes the document to the temporary folder and reads it from there, so that the data engine
    // opens a real file as it does for a user.
    TOwned<TCProjectData> Read(const Json& document)
    {
        return TCEMUtil::GetProjectData(folder_.Write("project.json", document));
    }

    TempProjectFolder folder_;
    MessageRecorder messages_;
};

TEST_F(FaultyProject, MissingRecordsFailWithTheirMessage)
{
    // A case makes one change to a good project and lists the complete messages in the order they
    // are shown, so an additional, missing or reordered message fails as well.
    struct FaultCase {
        const char* name;
        std::function<void(Json&)> spoil;
        std::vector<std::string> messages;
    };
    const std::string failed = "There are some errors in reading project data by file name";
    // A missing record ends in the general message, in some cases after one with the detail. A
    // conversion error gives a single message with the reason on its second line. The quoted
    // numbers are the joined id texts: circuit 1, the device digit 0, "five" and port 001 make
    // '10five001'. Ports are numbered from 1 in the texts, so index 1 is port 2.
    const std::vector<FaultCase> cases = {
        {"layout device without ports",
         [](Json& d) { Device(d, "D-fdtd")["ports"] = Json::array(); },
         {"Can not get the port data\nDevice FDTDDevice: it has no port", failed}},
        {"port without its own path",
         [](Json& d) { Device(d, "D-fdtd")["ports"][1].erase("path"); },
         {"Can not get the port data\nDevice FDTDDevice: port 2 (\"B\"): its path is empty; it must name the port itself",
          failed}},
        {"layout device without global variables",
         [](Json& d) { Device(d, "D-fdtd")["solverSettings"]["globalVariables"] = Json::array(); },
         {"Can not get the Solver data (device FDTDDevice: its solver settings hold no global variables (the "
          "wavelength is item 0))",
          failed}},
        {"layout device without solver settings",
         [](Json& d) { Device(d, "D-hybrid").erase("solverSettings"); },
         {"Can not get the Solver data (device HybridDevice: it has no solver settings)", failed}},
        {"too few named parameters",
         [](Json& d) {
             // Taken by reference, so the erasing shortens the document's own list. It drops from
             // the end until 8 are left, one below the 9 this solver code needs.
             Json& parameters = Device(d, "D-hybrid")["solverSettings"]["parameters"];
             while (parameters.size() > 8) parameters.erase(parameters.size() - 1);  // the hybrid needs 9
         },
         {"Can not get the Solver data (device HybridDevice: the solver code 31003 needs at least 9 named "
          "parameters, the settings give 8)",
          failed}},
        {"port without a shape",
         [](Json& d) { Device(d, "D-bend")["ports"][0]["domain"].erase("topShape"); },
         {"Can not get the Shape data", "Can not get the TopView data", failed}},
        {"waveguide device without mesh sections' settings",
         [](Json& d) { Device(d, "D-wg")["solverSettings"]["globalVariables"] = Json::array(); },
         {failed}},
        {"waveguide device without its index model", [](Json& d) { Device(d, "D-wg").erase("indexModel"); }, {failed}},
        {"circuit without solver settings", [](Json& d) { Circuit(d).erase("solverSettings"); }, {failed}},
        {"port path whose digits are no number",
         [](Json& d) { Device(d, "D-mmi")["ports"][0]["path"] = "S.CIR1.DEVfive.1"; },
         {failed + "\nDevice AnalyticMMI: '10five001' is not a valid integer value"}},
        {"hybrid port wired beyond 64 bits",
         [](Json& d) { Device(d, "D-hybrid")["ports"][0]["path"] = "S.CIR99999999999999999999.DEV003.1"; },
         {failed + "\nDevice HybridDevice: '999999999999999999990003001' is not a valid integer value"}},
        {"fractional trips distance",
         [](Json& d) {
             // The loop variable has to be a reference, or the new value would go into a copy. The
             // parameter is an integer, so "12.5" must be refused and not rounded.
             for (Json& p : Device(d, "D-hybrid")["solverSettings"]["parameters"])
                 if (p["name"] == "TripsDistance") p["value"] = "12.5";
         },
         {failed + "\nDevice HybridDevice: solver parameter \"TripsDistance\": '12.5' is not a valid integer value"}},
    };
    for (const FaultCase& c : cases) {
        // A fresh document per case keeps an earlier fault from causing a later failure. The
        // messages are cleared for the same reason.
        Json document = Items();
        c.spoil(document);
        messages_.Clear();
        EXPECT_EQ(Read(document), nullptr) << c.name;
        EXPECT_EQ(messages_.Texts(), c.messages) << c.name;
    }
}

TEST_F(FaultyProject, FileTheDataEngineRefusesGivesNoTree)
{
    Json document = Items();
    // Unlike the cases above, this fault is found while the file is being opened. No tree is
    // begun, and the one message comes from the data engine without the reader's general text
    // after it.
    Device(document, "D-fdtd")["ports"][0]["side"] = 9;  // out of range: the file does not open
    EXPECT_EQ(Read(document), nullptr);
    ASSERT_EQ(messages_.Texts().size(), 1u);
    EXPECT_NE(messages_.Texts()[0].find("side"), std::string::npos);
    EXPECT_EQ(TCEMUtil::GetProjectData((folder_.Folder() / "missing.json").string()), nullptr);
}

// Every outcome of the project reader with the messages the user sees: the
// reader's own for a design it cannot read (the caller's text when it gives
// one), the data engine's for a file it cannot open, none otherwise.
TEST_F(FaultyProject, ReaderOutcomesAndTheirMessages)
{
    Json raising = Items();
    Device(raising, "D-mmi")["ports"][0]["path"] = "S.CIR1.DEVfive.1";  // the id conversion raises
    Json missingRecord = Items();
    Circuit(missingRecord).erase("solverSettings");
    // Every variant gets a file name of its own, because all of them are written before the first
    // is read and the good one is read again at the end.
    const std::string good = folder_.Write("good.json", Items());
    const std::string notJson = (folder_.Folder() / "broken.json").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(notJson) << "{ \"project\": ";
    const std::string byFileName = "There are some errors in reading project data by file name";
    const char* const requestText = "There are some errors in reading project data";

    // Holds just the start of each expected message, since the detail that follows is covered
    // elsewhere. The number of messages still has to match exactly, which makes an empty list mean
    // silence: so it is for a missing file and an empty path.
    struct ReaderCase {
        const char* name;
        std::string path;
        const char* failureText;  // none: the reader's default
        bool reads;
        std::vector<std::string> messageStarts;
    };
    const std::vector<ReaderCase> cases = {
        {"good project", good, nullptr, true, {}},
        {"missing file", (folder_.Folder() / "missing.json").string(), nullptr, false, {}},
        {"empty path", "", nullptr, false, {}},
        {"file that is no JSON", notJson, nullptr, false, {"Project file \"" + notJson + "\": (file): not valid JSON"}},
        {"value that raises while read", folder_.Write("raising.json", raising), nullptr, false, {byFileName}},
        {"missing record", folder_.Write("record.json", missingRecord), nullptr, false, {byFileName}},
        {"missing record, run request's text",
         folder_.Write("request.json", missingRecord),
         requestText,
         false,
         {requestText}},
    };
    for (const ReaderCase& c : cases) {
        messages_.Clear();
        // A case without a text calls the form with one argument and so gets the reader's default
        // message. A case with a text must see that text in its place.
        const TOwned<TCProjectData> project = c.failureText != nullptr ? TCEMUtil::GetProjectData(c.path, c.failureText)
                                                                       : TCEMUtil::GetProjectData(c.path);
        EXPECT_EQ(project != nullptr, c.reads) << c.name;
        if (project != nullptr) EXPECT_EQ(project->Path, c.path) << c.name;
        // Stops here on a different count, because the loop below indexes the recorded messages by
        // the expected ones. There rfind from position 0 is a test for the beginning of the text.
        ASSERT_EQ(messages_.Texts().size(), c.messageStarts.size()) << c.name;
        for (std::size_t m = 0; m < c.messageStarts.size(); ++m)
            EXPECT_EQ(messages_.Texts()[m].rfind(c.messageStarts[m], 0), 0u) << c.name << ": " << messages_.Texts()[m];
    }
    // A failed read leaves no file open: the good project still opens and reads.
    EXPECT_NE(TCEMUtil::GetProjectData(good), nullptr);
}

TEST_F(FaultyProject, AfterAFailedDeviceLaterOnesAreListedUnread)
{
    Json document = Items();
    Device(document, "D-hybrid")["ports"] = Json::array();  // the third device of the circuit
    const std::string path = folder_.Write("project.json", document);
    // Opens the file and reads the project directly, because GetProjectData returns null after a
    // failure and the partly filled tree would be out of reach.
    const int handle = DE_OpenFile(path.c_str());
    ASSERT_GE(handle, 0);
    TCProjectData project;
    EXPECT_FALSE(project.ReadFromXml(handle, nullptr, 0));
    // Closed before the tree is looked at: what the checks below need is held by the tree itself
    // and no longer depends on the open file.
    DE_CloseFile(handle);
    const auto* circuit = dynamic_cast<const TCCircuitData*>(project.GetData(0)->GetData(0));
    ASSERT_NE(circuit, nullptr);
    // Connector, fdtd, hybrid (failed), bend and mmi stay in the list; the
    // ones after the failure are not read.
    ASSERT_EQ(circuit->GetDeviceCount(), 5);
    EXPECT_EQ(circuit->GetDevice(1)->Valid, 1);
    // The failed device itself has Valid at 1, as it was marked before its ports turned out to be
    // missing. A 1 here means that reading began, not that it was completed.
    EXPECT_EQ(circuit->GetDevice(2)->Valid, 1);
    EXPECT_EQ(circuit->GetDevice(3)->Valid, 0);
    EXPECT_EQ(circuit->GetDevice(4)->Valid, 0);
    // Number still has its initial -1, which confirms that nothing of this device's record was
    // copied.
    EXPECT_EQ(circuit->GetDevice(4)->Number, -1);
    EXPECT_EQ(circuit->GetParsCount(), 2);  // terminals were read before the devices
}

}  // namespace
