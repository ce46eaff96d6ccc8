// Runs of whole projects through the C interface: item count, the order of
// progress, caption and field-view calls, suspend/resume/cancel while a run
// is in progress, the waiting seventh run, missing projects, the circuit's
// polarisation check, and the end reports to the host.
#include "tests/host/EngHostTestSupport.h"

#include <sstream>

namespace enghost {
namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new EngHostEnvironment);

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using EngHostRun = EngHostTest;

// The design data model reads the first system of a project; the count of
// several systems is checked on a built tree (EngHostTasks).
TEST_F(EngHostRun, ProjectAnnouncesSystemsPlusDevicesAndRecordsEveryResult)
{
    const std::string path = WriteProject(Project({System("S1", {Circuit("C1", 3), Circuit("C2", 2)})}));
    const std::intptr_t handle = NewHandle();
    Run(handle, path);
    ASSERT_TRUE(WaitForEnds(1));

    EXPECT_EQ(ends_[0].handle, handle);
    EXPECT_TRUE(ends_[0].hasText);
    EXPECT_EQ(ends_[0].text, path);
    const std::vector<std::string> calls = Lines(EngHostEnvironment::Calls());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "show 1");
    EXPECT_EQ(calls[1], "perform 90015 6");
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(Control().finished.load(), 5);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Calculation finished."});

    // Every device's file is recorded under its own ID with its result code.
    const json project = ReadJson(path);
    const json& device = project["project"]["systems"][0]["circuits"][1]["connectors"][1];
    ASSERT_EQ(device["results"].size(), 1u);
    EXPECT_EQ(device["results"][0]["code"], "3001001");  // S-parameters, X; the group digit apart
    EXPECT_EQ(device["results"][0]["group"], 1);
    EXPECT_NE(device["results"][0]["file"].get<std::string>().find("C2-D1/Sim/2.ex.spm"), std::string::npos);
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 0);
    EXPECT_EQ(ManagerOf(handle)->GetCObjectItemCount(), 0);
}

TEST_F(EngHostRun, ProgressCaptionsAndFieldViewsReachTheProgressWindowInOrder)
{
    const std::string path = WriteProject(Project({System("S1", {Circuit("C1", 1)})}));
    Run(NewHandle(), path);
    ASSERT_TRUE(WaitForEnds(1));
    const std::vector<std::string> expected = {
        "show 1",
        "perform 90015 2",
        "task SParameter",          // the device task's caption (an S-parameter run)
        "form BPM Engine - C1-D0",  // engine caption and device name
        "task Field: Ex",           // the engine's own caption
        "format 1",
        "perform 90016 10",
        "format 2",  // the first field view switches the format once
        "perform 3025",
        "perform 3030",
        "perform 3040",
        "format 1",
        "perform 90016 100",  // 150 is reported as 100
        "close",
    };
    EXPECT_EQ(Lines(EngHostEnvironment::Calls()), expected);
}

TEST_F(EngHostRun, SuspendResumeAndCancelWhileRunning)
{
    const auto [handle, path, reporting] = StartHeldRun(2);
    ASSERT_TRUE(reporting);
    ASSERT_TRUE(PumpUntil([] { return Control().reports.load() > 3; }));
    const std::intptr_t task = RunningTask(handle);
    ASSERT_NE(task, 0);
    auto* projectTask = reinterpret_cast<TCProjectTask*>(task);

    SendTaskCode(handle, ME_TASK_SUSPEND, task);  // suspend
    ASSERT_TRUE(PumpUntil([&] { return projectTask->Thread->Holding(); }));
    const long held = Control().reports.load();
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(Control().reports.load(), held);

    SendTaskCode(handle, ME_TASK_RESUME, task);  // resume
    ASSERT_TRUE(PumpUntil([&] { return Control().reports.load() > held + 3; }));

    SendTaskCode(handle, ME_TASK_CANCEL, task);  // cancel
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(Control().cancelled.load(), 1);
    EXPECT_EQ(Control().started.load(), 1);  // the second device never ran
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The irrelevant results have been deleted."});
    EXPECT_EQ(ends_[0].text, path);
}

TEST_F(EngHostRun, TasksReportTheirOwnItemsOnlyWhileConnected)
{
    const auto [handle, path, reporting] = StartHeldRun(2);
    ASSERT_TRUE(reporting);
    const std::string before = EngHostEnvironment::Calls();
    EXPECT_EQ(before.find("perform 90029"), std::string::npos);
    SendTaskCode(handle, ME_TASK_CONNECTED, RunningTask(handle));  // progress of the task chain on
    Control().release = true;
    ASSERT_TRUE(WaitForEnds(1));
    const std::string calls = EngHostEnvironment::Calls();
    EXPECT_NE(calls.find("perform 90029 1"), std::string::npos) << calls;  // the second connector
}

TEST_F(EngHostRun, CancelThroughTheProgressWindowAndIgnoredShortMessages)
{
    const auto [handle, path, reporting] = StartHeldRun(1);
    ASSERT_TRUE(reporting);
    const std::intptr_t task = RunningTask(handle);
    const plat::HWND window = reinterpret_cast<TTestForm1*>(handle)->Handle();

    // Codes the progress window may not send are dropped: a caption without
    // text, and the end of a task.
    plat::SendMessage(window, ME_SHORT_MESSAGE, task, ME_TASK_CAPTION);
    plat::SendMessage(window, ME_SHORT_MESSAGE, task, ME_PROGRESS_CAPTION);
    plat::SendMessage(window, ME_SHORT_MESSAGE, task, ME_TASK_FINISHED);
    EXPECT_EQ(ManagerOf(handle)->GetCObjectItemCount(), 1);
    EXPECT_TRUE(ends_.empty());

    plat::PostMessage(window, ME_SHORT_MESSAGE, task, ME_TASK_CANCEL);
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(Control().cancelled.load(), 1);
}

TEST_F(EngHostRun, NoHostMessageDeletesARunningTask)
{
    const auto [handle, path, reporting] = StartHeldRun(1);
    ASSERT_TRUE(reporting);
    const std::intptr_t task = RunningTask(handle);

    TSObjectMessage end{ME_TASK_FINISHED, task, 0, 0, 0};
    EXPECT_EQ(EM_SendMessage(handle, ME_TASK_RUN, task, &end, 0), 0);
    EXPECT_EQ(EM_SendMessage(handle, ME_TASK_FINISHED, task, &end, 0), 0);
    EXPECT_EQ(EM_SendMessage(handle, ME_TASK_CANCEL, task, nullptr, 0), 0);
    // A posted end report of the task before its worker has ended.
    plat::PostMessage(reinterpret_cast<TTestForm1*>(handle)->Handle(), ME_OBJECT_POST, task,
                      reinterpret_cast<plat::LPARAM>(&end));
    plat::ProcessMessages();  // handles the posted report, whatever the load
    EXPECT_EQ(ManagerOf(handle)->FindTask(task), 0);
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 1);

    Control().release = true;
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(ends_[0].text, path);
}

TEST_F(EngHostRun, SeventhRunWaitsForAFreeSlotAndEveryEndIsReported)
{
    Control().hold = true;
    const std::intptr_t handle = NewHandle();
    std::vector<std::string> paths;
    for (int i = 0; i < 7; ++i) {
        paths.push_back(
            WriteProject(Project({System("S1", {Circuit("C1", 1)})}), "p" + std::to_string(i) + "/project.json"));
        Run(handle, paths.back());
    }
    ASSERT_TRUE(PumpUntil([] { return Control().started.load() == 6; }));
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 6);
    EXPECT_EQ(ManagerOf(handle)->WaitingCount(), 1);
    EXPECT_TRUE(ends_.empty());

    Control().release = true;
    ASSERT_TRUE(WaitForEnds(7));
    EXPECT_EQ(Control().finished.load(), 7);
    std::vector<std::string> texts;
    for (const TEndReport& end : ends_) texts.push_back(end.text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, paths);
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 0);
    EXPECT_EQ(ManagerOf(handle)->WaitingCount(), 0);
}

// The reading box serves the user-interface thread's messages while the
// project is read; an end report handled then must not give the slot of the
// starting run to a waiting request.
TEST_F(EngHostRun, ASlotIsTakenWhileTheProjectIsRead)
{
    constexpr unsigned probeMessage = 1234;
    const std::string path = WriteProject(Project({System("S1", {Circuit("C1", 1)})}));
    const std::intptr_t handle = NewHandle();
    int runningDuringRead = -1;
    const plat::HWND probe = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM, plat::LPARAM) {
        if (msg == probeMessage) runningDuringRead = ManagerOf(handle)->RunningCount;
        return plat::LRESULT{0};
    });
    plat::PostMessage(probe, probeMessage, 0, 0);  // handled by the reading box's pump
    Run(handle, path);
    EXPECT_EQ(runningDuringRead, 1);
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 0);
    plat::DestroyWindow(probe);
}

TEST_F(EngHostRun, MissingProjectEndsWithAnEmptyTextAndNoBox)
{
    const std::intptr_t handle = NewHandle();
    Run(handle, (folder_ / "missing.json").string());
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_TRUE(ends_[0].hasText);
    EXPECT_EQ(ends_[0].text, "");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ManagerOf(handle)->RunningCount, 0);
    EXPECT_EQ(ManagerOf(handle)->GetCObjectItemCount(), 0);  // the task that could not start is gone
}

TEST_F(EngHostRun, LongPathIsUsedWhole)
{
    std::string deep;
    while (deep.size() < 300) deep += "a-rather-long-folder-name/";
    const std::string path = WriteProject(Project({System("S1", {Circuit("C1", 1)})}), deep + "project.json");
    ASSERT_GT(path.size(), 300u);
    Run(NewHandle(), path);
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(ends_[0].text, path);
    EXPECT_EQ(Control().finished.load(), 1);
}

TEST_F(EngHostRun, FailedWriteBackIsReported)
{
    const auto [handle, path, reporting] = StartHeldRun(1);
    ASSERT_TRUE(reporting);
    // The project file turns into a folder while the run goes on: the
    // result list cannot be saved into it.
    fs::remove(path);
    fs::create_directories(fs::path(path) / "in-the-way");
    Control().release = true;
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_FALSE(ends_[0].hasText);
    const std::vector<std::string> boxes = Boxes();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), WriteBackFailedText + path), boxes.end());
}

TEST_F(EngHostRun, AnEngineWithoutListSuppressesTheEndBox)
{
    Control().returnNone = true;
    const std::string path = WriteProject(Project({System("S1", {Circuit("C1", 1)})}));
    Run(NewHandle(), path);
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(ends_[0].text, path);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(EngHostRun, DestroyingAHandleDuringARunCancelsAndWaits)
{
    const auto [handle, path, reporting] = StartHeldRun(2);
    ASSERT_TRUE(reporting);
    DestroyHandle(handle);
    EXPECT_EQ(Control().cancelled.load(), 1);
    EXPECT_EQ(Control().finished.load(), 1);
    EXPECT_FALSE(EM_IsHandle(handle));
    EXPECT_EQ(EM_SendMessage(handle, ME_TASK_CANCEL, 0, nullptr, 0), 0);
    EXPECT_EQ(Lines(EngHostEnvironment::Calls()).back(), "close");  // its progress window went with it
}

// The result check of a circuit's ordinary devices.
struct TPolarisationCase {
    int polarization;                // record: 1 X, 2 Y, 3 both
    std::vector<std::string> files;  // the device's recorded results
    std::string expectedBox;         // empty: the circuit runs
};

class EngHostPolarisation : public EngHostTest, public ::testing::WithParamInterface<TPolarisationCase> {};

TEST_P(EngHostPolarisation, ShowsItsExactTextAndSkipsTheCircuit)
{
    const TPolarisationCase& c = GetParam();
    json circuit = Circuit("C1", 1, c.polarization);
    json device = Device("Plain", 9);
    device["results"] = json::array();
    // The files are there: a list keeps only the items of files that are.
    fs::create_directories(folder_ / "results/Plain/Sim");
    for (const std::string& file : c.files) {
        std::ofstream(folder_ / "results/Plain/Sim" / file) << "result\n";
        device["results"].push_back({{"file", (folder_ / "results/Plain/Sim" / file).string()}, {"code", "30010011"}});
    }
    circuit["devices"] = json::array({device});
    const std::string path = WriteProject(Project({System("S1", {circuit})}));
    Run(NewHandle(), path);
    ASSERT_TRUE(WaitForEnds(1));

    const std::vector<std::string> boxes = Boxes();
    if (c.expectedBox.empty()) {
        EXPECT_EQ(Control().started.load(), 1);
        EXPECT_EQ(boxes, std::vector<std::string>{"Calculation finished."});
    } else {
        EXPECT_EQ(Control().started.load(), 0);
        ASSERT_FALSE(boxes.empty());
        // The text itself, then a line that names the circuit, the device and what its results hold.
        EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), c.expectedBox);
        for (const std::string& name : std::vector<std::string>{"Circuit C1", "device Plain", c.files[0]})
            EXPECT_NE(boxes[0].find(name), std::string::npos) << name << "\n" << boxes[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngHostPolarisation,
    ::testing::Values(
        TPolarisationCase{1, {"9.ey.spm"}, "The Device results are not compatible with the Ex polirazition"},
        TPolarisationCase{2, {"9.ex.spm"}, "The Device results are not compatible with the Ey polirazition"},
        TPolarisationCase{3, {"9.ex.fld"}, "The Device results are not compatible with the Ex and Ey polirazition"},
        TPolarisationCase{3, {"9.ex.spm"}, "The Device results are not compatible with the Ey polirazition"},
        TPolarisationCase{3, {"9.ey.spm"}, "The Device results are not compatible with the Ex polirazition"},
        TPolarisationCase{3, {"9.ex.spm", "9.ey.spm"}, ""}));

}  // namespace
}  // namespace enghost
