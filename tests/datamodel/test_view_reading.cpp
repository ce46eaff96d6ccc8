// Views read from a project through the data engine: the cross-section of
// the demo project's waveguide gets its material-domain shapes, then its
// channel shapes, with their index models and variables, and paints them.

#include <gtest/gtest.h>

#include <vector>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "tests/datamodel/DataEngineLibrary.h"
#include "tests/datamodel/ViewBuilders.h"

namespace {

::testing::Environment* const kDataEngine = ::testing::AddGlobalTestEnvironment(new dmtest::DataEngineEnvironment);

TEST(ViewReading, CrossSectionShapesModelsAndPaintedIndex)
{
    TOwned<TCProjectData> project =
        TCEMUtil::GetProjectData((dmtest::SourceDir() / "examples/demo/demo.json").string());
    ASSERT_NE(project, nullptr);
    TCDeviceData* waveguide = nullptr;
    for (int s = 0; s < project->GetDataCount() && !waveguide; ++s)
        for (int c = 0; c < project->GetData(s)->GetDataCount() && !waveguide; ++c) {
            const auto* circuit = dynamic_cast<const TCCircuitData*>(project->GetData(s)->GetData(c));
            // A circuit keeps its waveguide devices apart from the others.
            for (int d = 0; circuit && circuit->WaveguideList && d < circuit->WaveguideList->Count(); ++d)
                if (circuit->WaveguideList->Get(d)->Name == "SilicaWaveguide")
                    waveguide = circuit->WaveguideList->Get(d);
        }
    ASSERT_NE(waveguide, nullptr);
    TCCrossSectionData& view = *waveguide->CrossSection;

    ASSERT_EQ(view.ShapeList->Count(), 3);
    EXPECT_EQ(view.ShapeList->Get(0)->Name, "BufferLayer");
    EXPECT_EQ(view.ShapeList->Get(1)->Name, "UpperCladding");
    EXPECT_EQ(view.ShapeList->Get(2)->Name, "CoreRectangle");
    EXPECT_EQ(view.IndexModelList->Count(), 3);
    EXPECT_EQ(view.ShapeVarsList->Count(), 3);
    EXPECT_EQ(view.ChannelBottom, 15);
    EXPECT_EQ(view.ChannelTop, 21);

    // Lines of our own, 1 um apart from the window's origin: the core
    // (X 15 .. 21, Y 17 .. 23) covers columns 17 to 22 from row 15 on.
    auto x = viewtest::Lines(0, 1, 37), y = viewtest::Lines(0, 1, 41);
    std::vector<std::int32_t> bottom, left;
    auto m = view.GetMeshValueMatrix(x.get(), y.get(), false, waveguide->ScanVarAddressList.get(), bottom, left);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->Get(16, 18).real(), 1.4538);  // core, table at 1.55 um
    EXPECT_DOUBLE_EQ(m->Get(16, 5).real(), 1.444);    // upper cladding
    EXPECT_DOUBLE_EQ(m->Get(5, 18).real(), 1.444);    // buffer
    EXPECT_EQ(bottom, (std::vector<std::int32_t>{1, 1, 1}));
}

}  // namespace
