// The example projects read and painted through the data model: every
// device's index matrix is painted on the lines the device was read with and
// on the lines regenerated before a calculation, without a single message
// box, and the demo's waveguide core and cladding land on their mesh cells
// with their materials' indices.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "tests/datamodel/DataEngineLibrary.h"

namespace {

::testing::Environment* const kDataEngine = ::testing::AddGlobalTestEnvironment(new dmtest::DataEngineEnvironment);

// Every device of the project once: connectors, devices and the circuits'
// waveguide devices.
std::vector<TCDeviceData*> AllDevices(const TCProjectData& project)
{
    std::vector<TCDeviceData*> devices;
    std::set<TCDeviceData*> seen;
    auto add = [&](TCDeviceData* device) {
        if (device != nullptr && seen.insert(device).second) devices.push_back(device);
    };
    for (int s = 0; s < project.GetDataCount(); ++s)
        for (int c = 0; c < project.GetData(s)->GetDataCount(); ++c) {
            const auto* circuit = dynamic_cast<const TCCircuitData*>(project.GetData(s)->GetData(c));
            if (circuit == nullptr) continue;
            for (int d = 0; d < circuit->GetDeviceCount(); ++d) add(circuit->GetDevice(d));
            for (int d = 0; circuit->WaveguideList && d < circuit->WaveguideList->Count(); ++d)
                add(circuit->WaveguideList->Get(d));
        }
    return devices;
}

TCDeviceData* DeviceNamed(const TCProjectData& project, const std::string& name)
{
    for (TCDeviceData* device : AllDevices(project))
        if (device->Name == name) return device;
    return nullptr;
}

// The device's index matrix on its current lines. A device that replaces
// its profile by an index file is painted from its cross-section all the
// same: the file itself is not read here.
TOwned<TCDCmatrix> PaintIndex(TCDeviceData& device)
{
    std::vector<std::int32_t> bottom, left;
    if (device.CrossSection)
        return device.CrossSection->GetMeshValueMatrix(device.XLines.get(), device.YLines.get(), device.ScanFlag != 0,
                                                       device.ScanVarAddressList.get(), bottom, left);
    return device.GetTopViewMeshMatrix();
}

class ExampleProject : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleProject, ReadsAndPaintsEveryDeviceWithoutAMessage)
{
    dmtest::MessageRecorder messages;
    TOwned<TCProjectData> project = TCEMUtil::GetProjectData((dmtest::SourceDir() / GetParam()).string());
    ASSERT_NE(project, nullptr);
    const std::vector<TCDeviceData*> devices = AllDevices(*project);
    ASSERT_FALSE(devices.empty());
    for (TCDeviceData* device : devices) {
        SCOPED_TRACE(device->Name);
        // A device without mesh lines in a direction (an analytic one)
        // has no matrix to paint.
        const bool meshed = device->CrossSection ? device->XLines && device->YLines : device->YLines && device->ZLines;
        TOwned<TCDCmatrix> asRead = PaintIndex(*device);
        EXPECT_EQ(asRead != nullptr, meshed);
        device->GenerateMeshInfo();
        TOwned<TCDCmatrix> regenerated = PaintIndex(*device);
        EXPECT_EQ(regenerated != nullptr, meshed);
    }
    std::string all;
    for (const std::string& text : messages.Texts()) all += text + "\n";
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().size() << " message boxes, such as:\n"
                                          << all.substr(0, 2000);
}

// The cell centres of a line vector.
std::vector<double> CellCentres(const TCDvector& lines)
{
    std::vector<double> centres;
    for (int i = 0; i + 1 < lines.Count(); ++i) centres.push_back(0.5 * (lines.Get(i) + lines.Get(i + 1)));
    return centres;
}

// The demo waveguide: a 6 x 6 um germanium-doped core (1.4538 at 1.55 um)
// on a 15 um buffer of thermal oxide under an index-matched cladding
// (1.444), in a window 36 um high (X) and 40 um wide (Y) whose origin is its
// lower left corner. Every cell lies in a layer of the stack (none shows the
// air background), and a cell is core exactly when its centre lies in the
// core, X 15 .. 21 and Y 17 .. 23.
void ExpectDemoWaveguidePainted(TCDeviceData& waveguide)
{
    ASSERT_TRUE(waveguide.XLines && waveguide.YLines);
    TOwned<TCDCmatrix> m = PaintIndex(waveguide);
    ASSERT_NE(m, nullptr);
    const std::vector<double> x = CellCentres(*waveguide.XLines), y = CellCentres(*waveguide.YLines);
    ASSERT_EQ(m->Rows(), static_cast<int>(x.size()));
    ASSERT_EQ(m->Cols(), static_cast<int>(y.size()));
    EXPECT_DOUBLE_EQ(waveguide.XLines->Get(0), 0.0);
    EXPECT_DOUBLE_EQ(waveguide.XLines->Get(waveguide.XLines->Count() - 1), 36.0);
    EXPECT_DOUBLE_EQ(waveguide.YLines->Get(0), 0.0);
    EXPECT_DOUBLE_EQ(waveguide.YLines->Get(waveguide.YLines->Count() - 1), 40.0);
    int coreCells = 0;
    for (std::size_t r = 0; r < x.size(); ++r)
        for (std::size_t c = 0; c < y.size(); ++c) {
            const double n = m->Get(static_cast<int>(r), static_cast<int>(c)).real();
            const bool onCoreEdge = x[r] == 15 || x[r] == 21 || y[c] == 17 || y[c] == 23;
            if (onCoreEdge) continue;
            const bool inCore = x[r] > 15 && x[r] < 21 && y[c] > 17 && y[c] < 23;
            EXPECT_DOUBLE_EQ(n, inCore ? 1.4538 : 1.444) << "cell at X " << x[r] << ", Y " << y[c];
            if (inCore) ++coreCells;
        }
    EXPECT_GT(coreCells, 0);
}

// The demo's straight waveguide seen from the top: a 6 um wide channel of
// slab index 1.4505 along the whole 500 um in the middle of a 60 um window
// of silica (1.444), Y 27 .. 33.
void ExpectDemoStraightPainted(TCDeviceData& straight)
{
    ASSERT_TRUE(straight.YLines && straight.ZLines);
    TOwned<TCDCmatrix> m = PaintIndex(straight);
    ASSERT_NE(m, nullptr);
    const std::vector<double> y = CellCentres(*straight.YLines);
    ASSERT_EQ(m->Rows(), static_cast<int>(y.size()));
    EXPECT_DOUBLE_EQ(straight.YLines->Get(0), 0.0);
    EXPECT_DOUBLE_EQ(straight.YLines->Get(straight.YLines->Count() - 1), 60.0);
    EXPECT_DOUBLE_EQ(straight.ZLines->Get(0), 0.0);
    EXPECT_DOUBLE_EQ(straight.ZLines->Get(straight.ZLines->Count() - 1), 500.0);
    int channelCells = 0;
    for (std::size_t r = 0; r < y.size(); ++r) {
        if (y[r] == 27 || y[r] == 33) continue;
        const bool inChannel = y[r] > 27 && y[r] < 33;
        if (inChannel) ++channelCells;
        for (int c = 0; c < m->Cols(); ++c)
            ASSERT_DOUBLE_EQ(m->Get(static_cast<int>(r), c).real(), inChannel ? 1.4505 : 1.444)
                << "cell at Y " << y[r] << ", column " << c;
    }
    EXPECT_GT(channelCells, 0);
}

TEST(DemoProject, ShapesLandOnTheirMeshWithTheirMaterialsIndexAtTheWavelength)
{
    dmtest::MessageRecorder messages;
    TOwned<TCProjectData> project =
        TCEMUtil::GetProjectData((dmtest::SourceDir() / "examples/demo/demo.json").string());
    ASSERT_NE(project, nullptr);
    TCDeviceData* waveguide = DeviceNamed(*project, "SilicaWaveguide");
    ASSERT_NE(waveguide, nullptr);
    TCDeviceData* straight = DeviceNamed(*project, "StraightWaveguide");
    ASSERT_NE(straight, nullptr);
    {
        SCOPED_TRACE("lines of the mesh sections");
        ExpectDemoWaveguidePainted(*waveguide);
        ExpectDemoStraightPainted(*straight);
    }
    {
        SCOPED_TRACE("lines regenerated over the window");
        waveguide->GenerateMeshInfo();
        ExpectDemoWaveguidePainted(*waveguide);
        straight->GenerateMeshInfo();
        ExpectDemoStraightPainted(*straight);
    }
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleProject,
                         ::testing::Values("examples/demo/demo.json", "tests/datamodel/items.json"));

}  // namespace
