// The header record of the result writers filled from a device and from a
// circuit of the items example project read through librador: names, type
// and solver codes, variables, port modes by port number, the scan list and
// the waveguide mode solver's settings.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataEngineLibrary.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "datamodel/ResultHeaderFiller.h"

using namespace dmtest;

namespace {

::testing::Environment* const kDataEngine = ::testing::AddGlobalTestEnvironment(new DataEngineEnvironment);

using Modes = std::vector<std::optional<int>>;

class ResultHeaderFiller : public ::testing::Test {
protected:
    ResultHeaderFiller() : document_(LoadJson(SourceDir() / "tests/datamodel/items.json")) {}

    Json& CircuitJson() { return document_["project"]["systems"][0]["circuits"][0]; }
    Json& DeviceJson(const std::string& id)
    {
        for (Json& device : CircuitJson()["devices"])
            if (device["id"] == id) return device;
        for (Json& device : CircuitJson()["connectors"])
            if (device["id"] == id) return device;
        throw std::runtime_error("no device " + id);
    }

    // Reads the (possibly changed) project; the circuit of the tree.
    const TCCircuitData& Circuit()
    {
        project_ = TCEMUtil::GetProjectData(folder_.Write("project.json", document_));
        EXPECT_TRUE(messages_.Texts().empty());
        if (project_ == nullptr) throw std::runtime_error("the project does not read");
        return dynamic_cast<const TCCircuitData&>(*project_->GetData(0)->GetData(0));
    }
    const TCDeviceData& Device(const std::string& name)
    {
        const TCCircuitData& circuit = Circuit();
        for (int i = 0; i < circuit.GetDeviceCount(); ++i)
            if (circuit.GetDevice(i)->Name == name) return *circuit.GetDevice(i);
        for (int i = 0; i < circuit.WaveguideList->Count(); ++i)
            if (circuit.WaveguideList->Get(i)->Name == name) return *circuit.WaveguideList->Get(i);
        throw std::runtime_error("no device named " + name);
    }

    Json document_;
    TempProjectFolder folder_;
    MessageRecorder messages_;
    TOwned<TCProjectData> project_;
};

TEST_F(ResultHeaderFiller, LayoutDeviceGivesNameCodesVariablesPortsAndScanList)
{
    const TSResultHeaderData header = ResultHeaderOfDevice(Device("FDTDDevice"));
    EXPECT_EQ(header.TypeCode, kHeaderDevice);
    EXPECT_EQ(header.Name, "FDTDDevice");
    EXPECT_EQ(header.SolverCode, 31002);
    EXPECT_EQ(header.ComponentCode, 1000000);
    EXPECT_EQ(header.PortModes, (Modes{1, 1}));
    EXPECT_EQ(header.ScanListVarName, "w");
    EXPECT_EQ(header.ScanListValues, (std::vector<std::string>{"1.5", "2.5"}));

    struct Expected {
        const char* name;
        const char* text;
        double from, to;
        int points;
        bool scan;
        double value, current;
    };
    const std::vector<Expected> vars = {{"Wavelength", "um", 1.5, 1.6, 5, true, 1.55, 1.55},
                                        {"w", "", 1.5, 2.5, 2, true, 2, 2},
                                        {"L", "", 90, 110, 3, true, 100, 100}};
    ASSERT_EQ(header.Vars.size(), vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const TSHeaderParameter& p = header.Vars[i];
        EXPECT_EQ(p.Name, vars[i].name);
        EXPECT_EQ(p.Text, vars[i].text) << p.Name;
        EXPECT_DOUBLE_EQ(p.From, vars[i].from) << p.Name;
        EXPECT_DOUBLE_EQ(p.To, vars[i].to) << p.Name;
        EXPECT_EQ(p.Points, vars[i].points) << p.Name;
        EXPECT_EQ(p.Scan, vars[i].scan) << p.Name;
        EXPECT_DOUBLE_EQ(p.Value, vars[i].value) << p.Name;
        EXPECT_DOUBLE_EQ(p.Current, vars[i].current) << p.Name;
    }
    // A layout device's solver settings are no mode solver's.
    EXPECT_EQ(header.WaveGuide.ModeCount, 0);
}

TEST_F(ResultHeaderFiller, PortModesFollowThePortNumberNotTheListPosition)
{
    Json& ports = DeviceJson("D-fdtd")["ports"];
    ports[0]["modes"] = 4;
    ports[1]["modes"] = 2;
    std::swap(ports[0], ports[1]);  // port 2 first in the list
    EXPECT_EQ(ResultHeaderOfDevice(Device("FDTDDevice")).PortModes, (Modes{4, 2}));
}

TEST_F(ResultHeaderFiller, PortNumberNoPortCarriesIsAnEmptyEntry)
{
    Json& ports = DeviceJson("D-fdtd")["ports"];
    ports[0]["modes"] = 4;
    ports[1]["path"] = "S.CIR1.DEV002.3";  // two ports, numbered 1 and 3
    EXPECT_EQ(ResultHeaderOfDevice(Device("FDTDDevice")).PortModes, (Modes{4, std::nullopt}));
}

TEST_F(ResultHeaderFiller, WaveguideDeviceGivesTheModeSolverSettings)
{
    const TSResultHeaderData header = ResultHeaderOfDevice(Device("RibWaveguide"));
    EXPECT_EQ(header.TypeCode, kHeaderDevice);
    EXPECT_EQ(header.SolverCode, 21001);  // a mode solver's code whatever the record holds
    EXPECT_EQ(header.ComponentCode, 0);   // no top view
    EXPECT_TRUE(header.PortModes.empty());
    ASSERT_EQ(header.Vars.size(), 1u);
    EXPECT_FALSE(header.Vars[0].Scan);
    EXPECT_DOUBLE_EQ(header.Vars[0].Value, 1.31);

    const TSWaveGuideHeaderSettings& s = header.WaveGuide;
    EXPECT_EQ(s.ModeCount, 3);
    EXPECT_EQ(s.PolarizationCode, 2);
    EXPECT_EQ(s.EquivalentIndexSlabMode, 2);
    EXPECT_EQ(s.EquivalentIndexColumns, 3);
    const std::vector<std::pair<const char*, int>> switches = {{"bendSwitch", s.BendSwitch},
                                                               {"symmetrySwitch", s.SymmetrySwitch},
                                                               {"realSwitch", s.RealSwitch},
                                                               {"symmetryKindSwitch", s.SymmetryKindSwitch},
                                                               {"semiVectorSwitch", s.SemiVectorSwitch}};
    for (const auto& [key, value] : switches) EXPECT_EQ(value, 1) << key;

    // Each switch comes from its own setting.
    Json& settings = DeviceJson("D-wg")["solverSettings"];
    for (const auto& [key, value] : switches) settings[key] = 0;
    settings["bendSwitch"] = 1;
    const TSWaveGuideHeaderSettings bendOnly = ResultHeaderOfDevice(Device("RibWaveguide")).WaveGuide;
    EXPECT_EQ(bendOnly.BendSwitch, 1);
    EXPECT_EQ(bendOnly.SymmetrySwitch + bendOnly.RealSwitch + bendOnly.SymmetryKindSwitch + bendOnly.SemiVectorSwitch,
              0);
}

TEST_F(ResultHeaderFiller, CircuitGivesTheModesOfThePortsWiredToItsTerminals)
{
    DeviceJson("D-con1")["ports"][0]["modes"] = 3;  // wired to terminal 1; terminal 2 to the MMI's port 2
    const TCCircuitData& circuit = Circuit();
    const TSResultHeaderData header = ResultHeaderOfCircuit(circuit);
    EXPECT_EQ(header.TypeCode, kHeaderCircuit);
    EXPECT_EQ(header.Name, circuit.Name);
    EXPECT_FALSE(header.SolverCode.has_value());
    EXPECT_EQ(header.PortModes, (Modes{3, 1}));
    ASSERT_EQ(header.Vars.size(), 1u);
    EXPECT_EQ(header.Vars[0].Name, "Wavelength");
    EXPECT_EQ(header.Vars[0].Points, 5);
}

TEST_F(ResultHeaderFiller, CircuitTerminalWiredToNoDevicePortIsAnEmptyEntry)
{
    for (Json& terminal : CircuitJson()["terminals"])
        if (terminal["number"] == 2) terminal["ports"][0]["connectedTo"] = "S.CIR1.DEV000.1";
    EXPECT_EQ(ResultHeaderOfCircuit(Circuit()).PortModes, (Modes{1, std::nullopt}));
}

}  // namespace
