// Reading circuits and devices from a stand-in data engine: projects without
// system or circuit records, stand-alone devices with their own waveguides,
// waveguides shared by connector devices, and the device reader's edge cases.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakeDataEngine.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "datamodel/CSystemData.h"
#include "datamodel/SolverKinds.h"
#include "platform/MessageBox.h"

namespace {

// Records are filed as a tree, each under a relation and the address of its owner, so the pointer
// that Add returns is the key for the record's own children. Keep the parent first, then hang
// children on the kept pointer and not on the local it was copied from.
class CircuitReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler captures this, so it must not stay installed once the fixture is gone;
        // TearDown puts the previous one back.
        previousSink_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes_.push_back(r.text); });
    }
    void TearDown() override { plat::SetMessageBoxSink(previousSink_); }

    // Returns the engine's kept record, so a test can still change its fields after the call and
    // the reader sees the change. Variable 0 is named Wavelength and the rest v1, v2 and so on;
    // each is marked scanned.
    TSSolverSettings* AddSettings(const void* device, std::int32_t code, int globals, std::uint8_t analytical = 1)
    {
        TSSolverSettings settings;
        settings.SolverCode = code;
        settings.Analytical = analytical;
        settings.Polarization = 2;
        settings.ModeLaunch = 1;
        settings.GlobalVariableCount = globals;
        TSSolverSettings* kept = fake_.Add(FakeRel::Settings, device, settings);
        for (int g = 0; g < globals; ++g) {
            TSGlobalVariable variable;
            variable.Parameter.Name = g == 0 ? "Wavelength" : "v" + std::to_string(g);
            variable.Scan = 1;
            fake_.Add(FakeRel::GlobalVar, kept, variable);
        }
        return kept;
    }

    // A layout device with ports numbered in the given order; its solver
    // settings are analytical (no mesh needed).
    TSDevice* AddLayout(FakeRel relation, const void* owner, int number, const std::vector<int>& portNumbers,
                        std::int32_t component = 1000000)
    {
        TSDevice device;
        device.Id = "D" + std::to_string(number) + (relation == FakeRel::Connector ? "c" : "");
        device.Kind = 2;
        device.DeviceNumber = number;
        device.ComponentType = component;
        device.PortCount = static_cast<int>(portNumbers.size());
        device.IndexFile = "index.dat";
        TSDevice* kept = fake_.Add(relation, owner, device);
        fake_.Add(FakeRel::Domain, kept, TSDomain{});
        fake_.Add(FakeRel::RIModel, kept, TSRIModel{});
        const std::string kind = relation == FakeRel::Connector ? "CON" : "DEV";
        for (int p : portNumbers) {
            TSPort port;
            port.OwnPath = "S.CIR1." + kind + std::to_string(number) + "." + std::to_string(p);
            port.ConnectedPath = "S.CIR1.TRM001.1";
            port.PortNumber = std::to_string(p);
            // Odd port numbers go to side 0 and even ones to side 1; the port counting test relies
            // on 0 being read as the left, input side.
            port.Side = p % 2 == 1 ? 0 : 1;
            TSPort* portKept = fake_.Add(FakeRel::Port, kept, port);
            // The shape is filed under the port's domain rather than under the port, so the domain
            // has to be kept first to give an owner address.
            const TSDomain* domain = fake_.Add(FakeRel::Domain, portKept, TSDomain{});
            TSShape shape;
            shape.Name = "port" + std::to_string(p);
            fake_.Add(FakeRel::TopShape, domain, shape);
        }
        AddSettings(kept, SC_BPM2D, 1);
        return kept;
    }

    // Unlike a layout device this has Kind 1, no ports, no domain and no index file, and its
    // settings are not analytical. It can be filed in the same relation as layout devices; the
    // tests expect the reader to tell them apart.
    TSDevice* AddWaveguide(FakeRel relation, const void* owner, int number)
    {
        TSDevice device;
        device.Id = "W" + std::to_string(number);
        device.Kind = 1;
        device.DeviceNumber = number;
        TSDevice* kept = fake_.Add(relation, owner, device);
        fake_.Add(FakeRel::RIModel, kept, TSRIModel{});
        AddSettings(kept, SC_WAVEGUIDE, 1, 0);
        return kept;
    }

    FakeDataEngine fake_;
    std::vector<std::string> boxes_;
    plat::MessageBoxSink previousSink_;
};

TEST_F(CircuitReading, ProjectWithoutSystemOrCircuitRecords)
{
    const TSProject* project = fake_.Keep(TSProject{"P", "project", "/p"});
    fake_.SetProject(project);
    AddLayout(FakeRel::Device, project, 1, {1});

    TCProjectData data;
    ASSERT_TRUE(data.ReadFromXml(0, nullptr, 0));
    ASSERT_EQ(data.GetDataCount(), 1);
    // The reader is expected to build a system and a circuit of its own, both with Valid 0, so the
    // path from project through system and circuit to device can be walked as usual.
    const auto* system = dynamic_cast<const TCSystemData*>(data.GetData(0));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Valid, 0);
    EXPECT_EQ(system->Name, " ");
    ASSERT_EQ(system->GetDataCount(), 1);
    const auto* circuit = dynamic_cast<const TCCircuitData*>(system->GetData(0));
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->Valid, 0);
    ASSERT_EQ(circuit->GetDeviceCount(), 1);
    EXPECT_EQ(circuit->GetDevice(0)->ID, "D1");
    EXPECT_EQ(circuit->GetDevice(0)->IndexFile, "index.dat");
}

TEST_F(CircuitReading, StandAloneDeviceOwnsTheWaveguidesThatFollowIt)
{
    const TSProject* project = fake_.Keep(TSProject{"P", "project", "/p"});
    fake_.SetProject(project);
    // The order of filing matters: the layout device comes first and waveguides 7 and 8 after it,
    // which is how they come to belong to it.
    TSDevice* layout = AddLayout(FakeRel::Device, project, 1, {1});
    const TSDevice* firstWaveguide = AddWaveguide(FakeRel::Device, project, 7);
    AddWaveguide(FakeRel::Device, project, 8);
    // The layout device's settings announce its waveguides.
    const_cast<TSSolverSettings*>(DE_ReadSolverSettings(0, layout, 0))->WaveguideListCode = 1;
    (void)firstWaveguide;

    TCProjectData data;
    ASSERT_TRUE(data.ReadFromXml(0, nullptr, 0));
    const auto* circuit = dynamic_cast<const TCCircuitData*>(data.GetData(0)->GetData(0));
    // Three records are filed under the project, but only the layout device counts as a device of
    // the circuit.
    ASSERT_EQ(circuit->GetDeviceCount(), 1);
    const TCDeviceData* device = circuit->GetDevice(0);
    ASSERT_EQ(device->GetWaveGuideCount(), 2);
    EXPECT_EQ(device->GetWaveGuide(0)->Number, 7);
    EXPECT_EQ(device->GetFirstWaveGuide()->Number, 7);
    EXPECT_EQ(device->GetWaveGuide(1)->Number, 8);
    EXPECT_EQ(device->GetWaveGuide(2), nullptr);
    // The circuit's own list must stay empty: a waveguide held there as well as by the device
    // would have two owners and be deleted twice.
    EXPECT_EQ(circuit->WaveguideList->Count(), 0);
    // Freed with the device (the sanitizer build checks that nothing leaks).
}

TEST_F(CircuitReading, ConnectorsShareTheCircuitsFirstWaveguide)
{
    // Only the address of this int is used: it is the owner key for the circuit record and is
    // passed again to ReadFromXml to find it.
    const int system = 0;
    TSCircuit circuitRecord;
    circuitRecord.Id = "C";
    circuitRecord.ConnectorCount = 2;
    // Connectors are counted apart from devices, while the waveguide counts as a device record:
    // numbers 3 and 4 make two.
    circuitRecord.DeviceCount = 2;
    circuitRecord.Value = 12;
    TSCircuit* circuitKept = fake_.Add(FakeRel::Circuit, &system, circuitRecord);
    TSSolverSettings* settings = AddSettings(circuitKept, 40001, 2);
    // Replaces the 2 set by AddSettings; code 3 must come out as 2 in the circuit, as codes 1 to 3
    // are read one lower.
    settings->Polarization = 3;
    settings->WaveguideListCode = 5;
    settings->VectorFlag = 1;
    TSDevice* connector = AddLayout(FakeRel::Connector, circuitKept, 1, {1, 2});
    AddLayout(FakeRel::Connector, circuitKept, 2, {1});
    AddWaveguide(FakeRel::Device, circuitKept, 3);
    AddLayout(FakeRel::Device, circuitKept, 4, {1});
    (void)connector;

    TOwned<TCCircuitData> circuit = MakeOwned<TCCircuitData>();
    ASSERT_TRUE(circuit->ReadFromXml(0, &system, 0));
    EXPECT_EQ(circuit->Polarization, 2);
    EXPECT_EQ(circuit->VectorFlag, 1);
    EXPECT_EQ(circuit->WaveguideListCode, 5);
    EXPECT_EQ(circuit->SpareWord, 12);
    EXPECT_EQ(circuit->GetVarsCount(), 2);
    ASSERT_EQ(circuit->GetDeviceCount(), 3);  // two connectors, then the layout device
    EXPECT_EQ(circuit->GetDevice(0)->ConnectorFlag, 1);
    // Index 2 holds device number 4 because waveguide number 3 went to WaveguideList instead of
    // taking a place among the devices.
    EXPECT_EQ(circuit->GetDevice(2)->Number, 4);
    ASSERT_EQ(circuit->WaveguideList->Count(), 1);
    TCDeviceData* waveguide = circuit->WaveguideList->Get(0);
    // Comparing addresses shows that both connectors point to the one object in the circuit's list
    // and not to copies of it.
    EXPECT_EQ(circuit->GetDevice(0)->GetFirstWaveGuide(), waveguide);
    EXPECT_EQ(circuit->GetDevice(1)->GetFirstWaveGuide(), waveguide);
    EXPECT_EQ(circuit->GetDevice(2)->GetFirstWaveGuide(), nullptr);
    // A connector device never takes over the index-file name.
    EXPECT_EQ(circuit->GetDevice(0)->IndexFile, "");
    EXPECT_EQ(circuit->GetDevice(2)->IndexFile, "index.dat");
    // Destroying the circuit deletes the shared waveguide exactly once.
    circuit.reset();
}

// Every connector is offered every cross-section of its circuit, in the circuit's
// order, and borrows them: the circuit deletes each once.
TEST_F(CircuitReading, ConnectorsAreLentEveryCrossSectionInOrder)
{
    const int system = 0;
    TSCircuit circuitRecord;
    circuitRecord.Id = "C";
    circuitRecord.ConnectorCount = 2;
    // The three are waveguide 3, layout device 4 and waveguide 5; the layout device sits between
    // them so that the order must survive a gap.
    circuitRecord.DeviceCount = 3;
    TSCircuit* circuitKept = fake_.Add(FakeRel::Circuit, &system, circuitRecord);
    AddSettings(circuitKept, 40001, 1);
    AddLayout(FakeRel::Connector, circuitKept, 1, {1, 2});
    AddLayout(FakeRel::Connector, circuitKept, 2, {1});
    AddWaveguide(FakeRel::Device, circuitKept, 3);
    AddLayout(FakeRel::Device, circuitKept, 4, {1});
    AddWaveguide(FakeRel::Device, circuitKept, 5);

    TOwned<TCCircuitData> circuit = MakeOwned<TCCircuitData>();
    ASSERT_TRUE(circuit->ReadFromXml(0, &system, 0));
    ASSERT_EQ(circuit->WaveguideList->Count(), 2);
    for (int c = 0; c < 2; ++c) {
        const TCDeviceData* connector = circuit->GetDevice(c);
        ASSERT_EQ(connector->GetWaveGuideCount(), 2) << c;
        EXPECT_EQ(connector->GetWaveGuide(0)->Number, 3) << c;
        EXPECT_EQ(connector->GetWaveGuide(1)->Number, 5) << c;
        // Lent means the connector must not delete them: the circuit's list owns both, and two
        // connectors point to each.
        EXPECT_TRUE(connector->WaveGuidesLent()) << c;
        EXPECT_EQ(connector->GetMaterialWaveGuideCount(), 1) << c;
    }
    EXPECT_EQ(circuit->GetDevice(2)->GetWaveGuideCount(), 0);
    circuit.reset();
}

TEST_F(CircuitReading, CircuitPolarisationCodes)
{
    // Codes 1 to 3 map to one less, and 0 falls back to 1, the same result as code 2.
    const std::vector<std::pair<int, int>> cases = {{1, 0}, {2, 1}, {3, 2}, {0, 1}};
    for (const auto& [code, polarization] : cases) {
        // A new engine for each case leaves one circuit and one settings record to find; reusing
        // fake_ would pile up records from earlier cases.
        FakeDataEngine fake;
        const int system = 0;
        TSCircuit* circuit = fake.Add(FakeRel::Circuit, &system, TSCircuit{});
        TSSolverSettings settings;
        settings.Polarization = code;
        fake.Add(FakeRel::Settings, circuit, settings);
        TCCircuitData data;
        EXPECT_TRUE(data.ReadFromXml(0, &system, 0));
        EXPECT_EQ(data.Polarization, polarization) << code;
    }
}

TEST_F(CircuitReading, PortsAreFoundByNumberAndCountedBySide)
{
    const int owner = 0;
    // The stored order 3, 1, 2 differs from the numeric one, so the two lookups part ways:
    // GetPort(n) finds port number n + 1, while GetPortAt(n) takes the stored position. GetPort(0)
    // is port 1, which stands at position 1.
    AddLayout(FakeRel::Device, &owner, 3, {3, 1, 2});
    TCDeviceData device;
    device.ConnectorFlag = 0;
    ASSERT_TRUE(device.ReadFromXml(0, &owner, 0));
    EXPECT_EQ(device.GetPort(0), device.GetPortAt(1));
    EXPECT_EQ(device.GetPort(1), device.GetPortAt(2));
    EXPECT_EQ(device.GetPort(2), device.GetPortAt(0));
    EXPECT_EQ(device.GetPort(3), nullptr);
    EXPECT_EQ(device.TopView->InputPortCount, 2);   // ports 1 and 3 on the left
    EXPECT_EQ(device.TopView->OutputPortCount, 1);  // port 2 on the right
    // The last three shapes belong to ports 1, 2, 3 in port order.
    ASSERT_EQ(device.TopView->GetShapeCount(), 3);
    EXPECT_EQ(device.GetPort(0)->ShapeLink, device.TopView->GetShape(0));
    EXPECT_EQ(device.GetPort(2)->ShapeLink, device.TopView->GetShape(2));
    EXPECT_EQ(device.GetPort(2)->ScanLink, device.ScanVarAddressList.get());
    EXPECT_EQ(device.GetSolverPar(device.GetSolverParCount()), nullptr);
    EXPECT_EQ(device.TopView->Polarization, 1);  // settings polarisation 2: Y
    // Analytical settings of a non-cylindrical solver: base parameters, no mesh.
    EXPECT_EQ(typeid(*device.GetSolverPar(0)), typeid(TCBaseSolverPar));
    EXPECT_EQ(device.MeshData, nullptr);
    EXPECT_EQ(device.YLines, nullptr);
}

TEST_F(CircuitReading, ArrayedWaveguideGratingGetsNoPortShapesOrLines)
{
    const int owner = 0;
    TSDevice* record = AddLayout(FakeRel::Device, &owner, 1, {1, 2}, 1028001);
    // DE_ReadSolverSettings returns the engine's own record, so writing through the cast pointer
    // changes what the reader sees later.
    TSSolverSettings* settings = const_cast<TSSolverSettings*>(DE_ReadSolverSettings(0, record, 0));
    // AddLayout filed analytical settings, for which no mesh is read; clearing the flag makes the
    // reader take the mesh below.
    settings->Analytical = 0;
    settings->ParameterCount = 2;
    TSMeshSettings mesh;
    mesh.SectionCount = 1;
    const TSMeshSettings* vertical = fake_.Add(FakeRel::VerticalMesh, settings, mesh);
    TSMeshSection section;
    section.Points = 5;
    section.Length = 4;
    section.Ratio = 1;
    fake_.Add(FakeRel::Section, vertical, section);

    TCDeviceData device;
    device.ConnectorFlag = 0;
    ASSERT_TRUE(device.ReadFromXml(0, &owner, 0));
    ASSERT_NE(device.TopView, nullptr);
    EXPECT_EQ(device.TopView->ComponentCode, 1028001);
    // The engine does hold a shape for this port, so the null link comes from the component code
    // and not from missing data.
    EXPECT_EQ(device.GetPort(0)->ShapeLink, nullptr);
    ASSERT_NE(device.MeshData, nullptr);
    EXPECT_EQ(device.MeshData->YPointTotal, 5);
    EXPECT_EQ(device.YLines, nullptr);
    EXPECT_NE(dynamic_cast<TC2DBPMSolverPar*>(device.GetSolverPar(0)), nullptr);
}

// A scanned variable beyond the wavelength (item 0) sets the scan flag,
// whether the wavelength is marked scanned or not; the wavelength's mark
// alone does not.
TEST_F(CircuitReading, ScanFlagFollowsAScannedStructureVariable)
{
    const int owner = 0;
    // The expected flag depends on the count alone: one variable gives 0, two or three give 1, for
    // either state of the wavelength.
    const std::pair<bool, int> cases[] = {{true, 1}, {true, 2}, {true, 3}, {false, 1}, {false, 2}, {false, 3}};
    for (const auto& [wavelengthScanned, globals] : cases) {
        SCOPED_TRACE(wavelengthScanned ? "wavelength scanned" : "wavelength not scanned");
        FakeDataEngine fake;
        TSDevice device;
        device.Kind = 2;
        device.PortCount = 1;
        TSDevice* kept = fake.Add(FakeRel::Device, &owner, device);
        TSPort port;
        port.OwnPath = "S.CIR1.DEV1.1";
        port.ConnectedPath = "S.CIR1.TRM001.1";
        TSPort* portKept = fake.Add(FakeRel::Port, kept, port);
        const TSDomain* domain = fake.Add(FakeRel::Domain, portKept, TSDomain{});
        fake.Add(FakeRel::TopShape, domain, TSShape{});
        TSSolverSettings settings;
        settings.Analytical = 1;
        settings.GlobalVariableCount = globals;
        TSSolverSettings* settingsKept = fake.Add(FakeRel::Settings, kept, settings);
        for (int g = 0; g < globals; ++g) {
            TSGlobalVariable variable;
            // The conditional binds more loosely than the or: variable 0 follows wavelengthScanned
            // and later ones are always 1.
            variable.Scan = g > 0 || wavelengthScanned ? 1 : 0;
            variable.Parameter.Name = "v" + std::to_string(g);
            // Flags run 2, 3, 4, so the last of three carries 4, which is the globals + 1 checked
            // below.
            variable.Parameter.Flag = static_cast<std::uint8_t>(g + 2);
            fake.Add(FakeRel::GlobalVar, settingsKept, variable);
        }
        TCDeviceData data;
        data.ConnectorFlag = 0;
        ASSERT_TRUE(data.ReadFromXml(0, &owner, 0)) << globals;
        EXPECT_EQ(data.ScanFlag, globals > 1 ? 1 : 0) << globals;
        // The list has an entry for every variable, also for a wavelength that is not scanned;
        // ScanFlag, not the count, tells whether a structure variable is scanned.
        ASSERT_EQ(data.ScanVarAddressList->Count(), globals);
        const TSParserVarParam* last = data.ScanVarAddressList->Last();
        EXPECT_EQ(last->Name, "v" + std::to_string(globals - 1));
        EXPECT_EQ(last->Parameter, globals + 1);
        // The entry holds the address of the variable's current value, so it points into the
        // device's data and must not outlive it.
        EXPECT_EQ(last->Value, dynamic_cast<TCEngParameter*>(data.GetVar(globals - 1))->GetCurrentAddress());
    }
}

TEST_F(CircuitReading, MissingConnectorRecordAndReflectiveRegions)
{
    const int owner = 0;
    TCDeviceData connector;
    connector.ConnectorFlag = 1;
    EXPECT_FALSE(connector.ReadFromXml(0, &owner, 0));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Can not get the device data"}));

    boxes_.clear();
    TCDeviceData plain;
    plain.ConnectorFlag = 0;
    EXPECT_FALSE(plain.ReadFromXml(0, &owner, 0));  // a missing plain device shows nothing
    EXPECT_TRUE(boxes_.empty());

    // A hybrid device announcing two regions of which only the first exists:
    // the second stays empty and the read succeeds.
    TSDevice* record = AddLayout(FakeRel::Device, &owner, 1, {1});
    // The announced count sizes the result: two regions are expected although one record is filed,
    // and index 2 is past the end.
    record->ReflectRegionCount = 2;
    TSSolverSettings* settings = const_cast<TSSolverSettings*>(DE_ReadSolverSettings(0, record, 0));
    settings->SolverCode = SC_BPMFDTD2D;
    settings->Analytical = 0;
    settings->ParameterCount = 9;
    const TSReflectRegion* region = fake_.Add(FakeRel::ReflectRegion, record, TSReflectRegion{});
    TSDomain domain;
    domain.StartZ = 40;
    fake_.Add(FakeRel::Domain, region, domain);
    TCDeviceData hybrid;
    hybrid.ConnectorFlag = 0;
    ASSERT_TRUE(hybrid.ReadFromXml(0, &owner, 0));
    ASSERT_EQ(hybrid.TopView->GetVarsCount(), 2);
    EXPECT_EQ(hybrid.TopView->GetReflectiveRegion(0)->ZStart, 40);
    EXPECT_EQ(hybrid.TopView->GetReflectiveRegion(1)->ZStart, 0);
    EXPECT_EQ(hybrid.TopView->GetReflectiveRegion(2), nullptr);
}

}  // namespace
