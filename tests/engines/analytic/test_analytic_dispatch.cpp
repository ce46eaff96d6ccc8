// The dispatcher in process: a cancel set on it reaches the child engine, which
// deletes what it wrote and returns an empty list; the child's reports reach the
// dispatcher's parent with the dispatcher as their sender.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engines/analytic/CAnalyticEngine.h"
#include "runtime/MessageCodes.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

// A parent that records who sent which report.
class TRecordingParent : public TCObject {
    VYR_CLASS(TRecordingParent, TCObject)

public:
    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override
    {
        senders.push_back(sender);
        codes.push_back(message.Code);
        return true;
    }
    std::vector<TCObject*> senders;
    std::vector<std::intptr_t> codes;
};

TEST(AnalyticDispatch, ACancelSetOnTheDispatcherReachesTheChild)
{
    enginerun::ProjectFolder folder;
    enginerun::DesignRun design(folder.Write(enginerun::LoadExample("examples/analytic/mmi2x2/mmi2x2.json")));
    TCDeviceData* device = design.Device("MMI2x2");
    ASSERT_NE(device, nullptr);
    TCAnalyticEngine engine;
    engine.Cancel = true;
    const std::optional<TResultFileList> files = design.Execute(engine, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "results/MMI2x2/Sim/1.ex.spm"));
}

TEST(AnalyticDispatch, ChildReportsReachTheParentFromTheDispatcher)
{
    enginerun::ProjectFolder folder;
    enginerun::DesignRun design(folder.Write(enginerun::LoadExample("examples/analytic/coupler/coupler.json")));
    TCDeviceData* device = design.Device("DirectionalCoupler");
    ASSERT_NE(device, nullptr);
    TRecordingParent parent;
    TCAnalyticEngine engine;
    engine.SetParent(&parent);
    const std::optional<TResultFileList> files = design.Execute(engine, *device);
    engine.SetParent(nullptr);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 2u);  // X and Y
    ASSERT_FALSE(parent.senders.empty());
    for (TCObject* sender : parent.senders) EXPECT_EQ(sender, &engine);
    bool progress = false;
    for (std::intptr_t code : parent.codes) progress = progress || code == ME_PROGRESS_STEP;
    EXPECT_TRUE(progress);
}

// A component code without a model gives no list, with a message naming it.
TEST(AnalyticDispatch, CodesOutsideTheModelsGiveNoList)
{
    enginerun::ProjectFolder folder;
    enginerun::DesignRun design(folder.Write(enginerun::LoadExample("examples/analytic/star/star.json")));
    TCDeviceData* device = design.Device("StarCoupler");
    ASSERT_NE(device, nullptr);
    for (int code : {1000000, 1012000, 1015000, 1016000, 1028000, 1029001}) {
        device->TopView->ComponentCode = code;
        TCAnalyticEngine engine;
        EXPECT_FALSE(design.Execute(engine, *device).has_value()) << code;
        ASSERT_FALSE(design.Boxes().empty());
        EXPECT_NE(design.Boxes().back().find("Device StarCoupler: the component type " + std::to_string(code) +
                                             " has no analytic model"),
                  std::string::npos)
            << design.Boxes().back();
    }
}

}  // namespace
