// The parts of the engine host that need no running project: factories,
// conversions, the data-engine reference count, task lists, flag
// propagation, the device task's tables and the hidden window's routing.
#include "tests/host/EngHostTestSupport.h"

#include "datamodel/CCircuitData.h"
#include "datamodel/CProjectData.h"
#include "datamodel/CSystemData.h"
#include "host/CCircuitTask.h"
#include "host/CDeviceTask.h"
#include "host/CEngineTaskMaker.h"
#include "host/CTaskAvailableList.h"
#include "host/CTaskSuspendedList.h"
#include "host/CTaskWaitingList.h"
#include "host/InformationForm.h"

namespace enghost {
namespace {

// The tests here call the host's static functions directly and drive tasks, lists and the hidden
// window by hand, with no worker thread running a project. Where an answer goes to a window, a
// test creates one whose callback records what arrives: sent messages are seen at once, posted
// ones only after plat::ProcessMessages. The tests of the C interface use the shared fixture and
// read the log of progress calls and the message boxes. The environment is registered by this
// initialiser, before any test starts.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new EngHostEnvironment);

TEST(EngHostFactories, EngineMakerBuildsOnlyRegisteredKindsOfTheTable)
{
    // An unknown number and a table kind without a registered maker both give null. Kind 17 still
    // has its caption below, so a caption does not depend on a maker being registered.
    EXPECT_EQ(TCEMUtil::EngineMaker(6), nullptr);
    EXPECT_EQ(TCEMUtil::EngineMaker(0), nullptr);
    EXPECT_EQ(TCEMUtil::EngineMaker(17), nullptr);  // not built into the module yet
    EXPECT_FALSE(TCEMUtil::RegisterEngineKind(6, &MakeTestEngine));
    EXPECT_FALSE(TCEMUtil::RegisterEngineKind(12, &MakeTestEngine));
    EXPECT_EQ(TCEMUtil::EngineCaption(17), "SBend3D Engine");
    // The caller owns the engine it gets. No registration in this test succeeds, so ekBPM must
    // have its maker before the test starts.
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekBPM));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Caption, "BPM Engine");
}

TEST(EngHostFactories, TaskMakerAndConversions)
{
    // Numbers outside the task kinds give null instead of a default task, so callers have to check
    // the result.
    EXPECT_EQ(TCEngineTaskMaker::CreateTask(5), nullptr);
    EXPECT_EQ(TCEngineTaskMaker::CreateTask(-1), nullptr);
    std::unique_ptr<TCEngineTask> device(TCEngineTaskMaker::CreateTask(4));
    EXPECT_EQ(device->GetAName(), "Device Task");

    // The flag starts as true so that the false after "abc" can only come from the call. It is
    // then still false when "12" is parsed, which shows that success sets it as well.
    bool ok = true;
    EXPECT_EQ(TCEMUtil::TryStrToFloat("abc", ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TCEMUtil::TryStrToInt("12", ok), 12);
    EXPECT_TRUE(ok);
}

TEST(EngHostFactories, DataEngineIsSharedByReference)
{
    // The count belongs to the whole process and may already be above zero, so the checks are
    // relative to it. With before = 0 the two loads give 2, the first unload leaves 1 and the
    // engine loaded, and the second leaves 0 and unloads it.
    const int before = TCEMUtil::DataEngineReferences();
    ASSERT_TRUE(TCEMUtil::LoadDataEngine());
    ASSERT_TRUE(TCEMUtil::LoadDataEngine());
    EXPECT_EQ(TCEMUtil::DataEngineReferences(), before + 2);
    TCEMUtil::UnloadDataEngine();
    EXPECT_TRUE(TCEMUtil::DataEngineLoaded());
    TCEMUtil::UnloadDataEngine();
    EXPECT_EQ(TCEMUtil::DataEngineReferences(), before);
    EXPECT_EQ(TCEMUtil::DataEngineLoaded(), before > 0);
}

TEST(EngHostFactories, RunRequestPathIsReadBounded)
{
    // A path of exactly the maximum length is returned whole. One character more gives an empty
    // text, not a shortened path that could name another file.
    std::string path(TCEMUtil::MaxProjectPathLength, 'p');
    TSObjectMessage block{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(path.c_str()), 0, 0};
    EXPECT_EQ(TCEMUtil::ProjectPathOf(block), path);
    path += 'q';
    // The address is taken again because appending may have moved the string's buffer, which would
    // leave the old LParam dangling.
    block.LParam = reinterpret_cast<std::intptr_t>(path.c_str());
    EXPECT_EQ(TCEMUtil::ProjectPathOf(block), "");
    block.LParam = 0;
    EXPECT_EQ(TCEMUtil::ProjectPathOf(block), "");
}

TEST(EngHostDeviceTask, EngineKindBySolverCode)
{
    struct Case {
        int solver, component, kind;
    };
    // SC_BPM2D is the only solver listed with several components: 1016002 and 1016010 choose kind
    // 10, while 1016001 and 1016011 stay with kind 2. The last row has solver code 0 and gets kind
    // 1 without the third argument being passed.
    for (const Case& c :
         {Case{SC_WAVEGUIDE, 0, 8}, Case{SC_BPM_SBEND, 0, 3}, Case{SC_BPMFDTD_SBEND, 0, 6}, Case{SC_BPM2D, 1016002, 10},
          Case{SC_BPM2D, 1016010, 10}, Case{SC_BPM2D, 1016001, 2}, Case{SC_BPM2D, 1016011, 2}, Case{SC_FDTD2D, 0, 4},
          Case{SC_BPMFDTD2D, 0, 5}, Case{SC_CYLINDRIC_BPM2D, 0, 9}, Case{SC_BPM3D, 0, 14}, Case{SC_FDTD3D, 0, 15},
          Case{SC_BPMFDTD3D, 0, 16}, Case{SC_CYLINDRIC_BPM3D, 0, 17}, Case{0, 1015001, 1}})
        EXPECT_EQ(TCDeviceTask::EngineKindOf(c.solver, c.component), c.kind) << c.solver << " " << c.component;
    // A code that names no engine runs the analytic models only when the
    // device asks for them; otherwise there is no engine (the task says so).
    for (int code : {1, 40001, 99999, 31005}) {
        EXPECT_EQ(TCDeviceTask::EngineKindOf(code, 1015001, true), ekAnalytic) << code;
        EXPECT_EQ(TCDeviceTask::EngineKindOf(code, 1015001, false), ekNone) << code;
    }
}

// A code of the table keeps its engine whatever the analytical flag says (the
// engine runs its own analytic model, as the 2D bends do); the analytic models
// take a code only when no row names it.
TEST(EngHostDeviceTask, AnalyticalFlagGivesWayToTheTable)
{
    struct Case {
        int solver, component, kind;
    };
    // Component 1016005 shows the order of the choice: with SC_BPM2D it gives the star coupler
    // although the flag is set, with solver code 0 it gives the analytic kind.
    for (const Case& c :
         {Case{SC_WAVEGUIDE, 0, ekWaveGuide}, Case{SC_BPM2D, 1016005, ekBPMStarCoupler}, Case{SC_BPM2D, 1015001, ekBPM},
          Case{SC_CYLINDRIC_BPM2D, 0, ekSBend}, Case{SC_CYLINDRIC_BPM3D, 0, ekSBend3D},
          Case{SC_BPMFDTD_SBEND, 0, ekBPMFDTD_SBend}, Case{0, 1016005, ekAnalytic}, Case{-1, 0, ekAnalytic}})
        EXPECT_EQ(TCDeviceTask::EngineKindOf(c.solver, c.component, true), c.kind) << c.solver << " " << c.component;
    EXPECT_EQ(TCDeviceTask::EngineKindOf(-1, 0, false), ekNone);  // no device names the circuits' kind
}

class EngHostPreRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test programs running side by side apart. Tests within one
        // process share the name, so TearDown has to remove the folder, or files left by one test
        // would count as results in the next.
        folder_ = fs::temp_directory_path() / ("venq-prerun-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Touch(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) std::ofstream(folder_ / name) << "x";
    }
    // The request p is 1 for X, 2 for Y and 3 for both, and the answer uses the same numbers for
    // what is still to be computed, with 0 for nothing. With f set, the effective-index file of a
    // polarisation is needed too.
    int PreRun(int p, bool f) { return TCDeviceTask::PreRunPolarization(p, f, folder_.string()); }
    fs::path folder_;
};

TEST_F(EngHostPreRun, ComputesOnlyThePolarisationsWhoseFilesAreMissing)
{
    // The checks build on one another: each sees the files left by the steps before it, so their
    // order matters. With only the X file there, a request for both leaves Y, which is 2.
    Touch({"1.ex.dex"});
    EXPECT_EQ(PreRun(1, false), 0);
    EXPECT_EQ(PreRun(1, true), 1);  // the X effective-index file is missing
    EXPECT_EQ(PreRun(2, false), 2);
    EXPECT_EQ(PreRun(3, false), 2);
    // Both .dex files are now there, so a request for both gives 0. With f set, X has its .efi
    // file and Y has not, which leaves 2.
    Touch({"1.ey.dex", "1.ex.f.efi"});
    EXPECT_EQ(PreRun(3, false), 0);
    EXPECT_EQ(PreRun(3, true), 2);  // only "1.ey.f.efi" missing: Y only
    // Without the X file a request for both gives 3 although "1.ey.dex" is still there, so Y is
    // computed again along with X.
    fs::remove(folder_ / "1.ex.dex");
    EXPECT_EQ(PreRun(3, false), 3);  // Y files count only with the X files
    EXPECT_EQ(PreRun(7, false), 3);
}

// With a fingerprint, a polarisation's files count only when the file
// beside them holds it: files of an earlier cross-section are computed again.
TEST_F(EngHostPreRun, FilesOfAnotherFingerprintAreComputedAgain)
{
    Touch({"1.ex.dex", "1.ey.dex"});
    // This calls the form with a fingerprint and leaves the effective-index files out, so only the
    // .dex files and the .inputs files beside them decide.
    const auto preRun = [&](int p, const std::string& fingerprint) {
        return TCDeviceTask::PreRunPolarization(p, false, folder_.string(), fingerprint);
    };
    EXPECT_EQ(preRun(3, "0123456789abcdef"), 3);  // no fingerprint files yet
    // The line end after the fingerprint does not spoil the match, as the request for X alone
    // below gives 0.
    std::ofstream(folder_ / "1.ex.inputs") << "0123456789abcdef\n";
    std::ofstream(folder_ / "1.ey.inputs") << "fedcba9876543210\n";
    EXPECT_EQ(preRun(3, "0123456789abcdef"), 2);  // Y made from other inputs
    EXPECT_EQ(preRun(1, "0123456789abcdef"), 0);
    // Asked for alone, Y is judged by its own fingerprint and X plays no part. The same
    // fingerprint in a request for both gives 3, because X does not match it.
    EXPECT_EQ(preRun(2, "fedcba9876543210"), 0);
    EXPECT_EQ(preRun(3, "fedcba9876543210"), 3);  // Y counts only with X
    EXPECT_EQ(preRun(3, "none"), 3);
}

TEST(EngHostTasks, ProgressItemsAreSystemsPlusDevices)
{
    TCProjectData project;
    EXPECT_EQ(TCProjectTask::ProgressItemCount(&project), 0);
    // Two systems with 3 and 2 devices give 2 + 3 + 2 = 7. The circuits add nothing, and a project
    // without systems gives 0.
    for (int devices : {3, 2}) {
        auto system = MakeOwned<TCSystemData>();
        auto circuit = MakeOwned<TCCircuitData>();
        // The devices go in before the circuit is moved into its system, and the system is filled
        // before it moves into the project, since each local pointer is empty after its move.
        for (int d = 0; d < devices; ++d) circuit->AddData(MakeOwned<TCDeviceData>());
        system->AddData(std::move(circuit));
        project.AddData(std::move(system));
    }
    EXPECT_EQ(TCProjectTask::ProgressItemCount(&project), 7);
}

// The flags reach the running chain: cancel reaches the engine at once,
// the progress switch changes the tasks and leaves the engine alone.
TEST(EngHostTasks, FlagsReachTheRunningChain)
{
    // The chain runs from project to system, circuit, engine and sub-engine. Every flag below is
    // set on the project alone, so a change seen further down has been passed along the whole way.
    std::unique_ptr<TCEngineTask> project(TCEngineTaskMaker::CreateTask(1));
    TCEngineTask* system = project->StartChild(tkSystemTask, nullptr);
    TCEngineTask* circuit = system->StartChild(tkCircuitTask, nullptr);
    auto* engine = new TTestEngine;
    auto* subEngine = new TTestEngine;
    subEngine->SetParent(engine);
    circuit->SetEngine(engine);
    ASSERT_EQ(system->Parent, project.get());
    ASSERT_EQ(engine->Parent, circuit);

    // Set to true by hand first, so that the false after SetDynamicShow(false) proves that the
    // call reached the engine.
    engine->DynamicShow = true;
    project->SetConnected(true);
    EXPECT_TRUE(system->Connected && circuit->Connected);
    project->SetCancel(true);
    EXPECT_TRUE(circuit->Cancel && engine->Cancel && subEngine->Cancel);
    project->SetDynamicShow(false);
    EXPECT_FALSE(engine->DynamicShow);
    EXPECT_TRUE(subEngine->DynamicShow);  // sub-engines keep their display
    project->SetFinishHDW(true);
    EXPECT_TRUE(engine->FinishHDW && subEngine->FinishHDW);
    project->SetConnected(false);
    EXPECT_FALSE(system->Connected || circuit->Connected);
}

TEST(EngHostTaskLists, NamesOrderAndAnswers)
{
    TCTaskAvailableList available;
    auto* first = TCEngineTaskMaker::CreateTask(2);
    auto* second = TCEngineTaskMaker::CreateTask(2);
    auto* third = TCEngineTaskMaker::CreateTask(2);
    TCTaskWaitingList waiting;
    waiting.AddTask(first);
    waiting.AddTask(second);
    // Extracting also takes the task out of the list: the next pop gives the first task and the
    // one after it null. The search by name finds the later of two equal names, while popping
    // starts with the earliest.
    EXPECT_EQ(waiting.ExtractTaskByName("System Task"), second);  // the later one
    EXPECT_EQ(waiting.PopFirstTask(), first);
    EXPECT_EQ(waiting.PopFirstTask(), nullptr);

    available.AddTask(first);
    // The list has freed the first task after this call, so that pointer must not be used again.
    available.AddTask(second);  // replaces (frees) the earlier task of that name
    EXPECT_EQ(available.TaskCount(), 1);
    EXPECT_EQ(available.GetCObjectItem(0), second);
    std::string name = "System Task";
    // The request carries only the address of the name, so the string has to live until Perform
    // has returned.
    TSObjectMessage ask{ME_AVAILABLE_TO_RUN, 0, reinterpret_cast<std::intptr_t>(name.c_str()), 0, 0};
    TCObject* self = nullptr;
    EXPECT_TRUE(available.Perform(self, ask));
    EXPECT_EQ(ask.Result, reinterpret_cast<std::intptr_t>(second));
    // The first answer handed the task over and removed it, so the same question now fails and its
    // code is overwritten with ME_AVAILABLE_NONE.
    EXPECT_FALSE(available.Perform(self, ask));
    EXPECT_EQ(ask.Code, ME_AVAILABLE_NONE);
    // The list gave this task up when it answered, so freeing it falls to the test.
    delete second;
    delete third;
}

TEST(EngHostTaskLists, EmptyListAnswersItsEmptyCodeToTheWindow)
{
    std::vector<TSObjectMessage> posted;
    const plat::HWND window = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM, plat::LPARAM l) {
        // The message carries the address of the list's own block, so its contents are copied
        // before the list can write to it again.
        if (msg == ME_OBJECT_POST) posted.push_back(*reinterpret_cast<TSObjectMessage*>(l));
        return plat::LRESULT{0};
    });
    TCTaskWaitingList waiting;
    waiting.HostWindow = window;
    TSObjectMessage take{ME_WAITING_TO_RUN, 0, 0, 0, 0};
    TCObject* self = nullptr;
    // The waiting list returns true even when it is empty: the request counts as handled, and the
    // answer is the posted code. It reaches the window only when the messages are processed.
    EXPECT_TRUE(waiting.Perform(self, take));
    plat::ProcessMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Code, ME_WAITING_EMPTY);
    plat::DestroyWindow(window);
}

// Each list answers its own block of codes: F+1 adds, F+2 posts the first
// task to the window, and F+6 when the list has none left.
TEST(EngHostTaskLists, EachListAnswersItsOwnCodeBlock)
{
    std::vector<TSObjectMessage> posted;
    const plat::HWND window = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM, plat::LPARAM l) {
        if (msg == ME_OBJECT_POST) posted.push_back(*reinterpret_cast<TSObjectMessage*>(l));
        return plat::LRESULT{0};
    });
    TCTaskWaitingList waiting;
    TCTaskSuspendedList suspended;
    // Here first is the F of each block, the list's SET_HOST code, and the other codes are counted
    // from it.
    for (auto [list, first] :
         {std::pair<TCTaskList*, std::intptr_t>{&waiting, ME_WAITING_SET_HOST}, {&suspended, ME_SUSPENDED_SET_HOST}}) {
        // Both passes share this record, so answers of the first list would otherwise be counted
        // for the second.
        posted.clear();
        list->HostWindow = window;
        // The pointer frees the task at the end of the pass while the list lives on, so the list
        // must have given the task up by then. The first take does that.
        std::unique_ptr<TCEngineTask> task(TCEngineTaskMaker::CreateTask(tkSystemTask));
        TCObject* self = nullptr;
        TSObjectMessage add{first + 1, reinterpret_cast<std::intptr_t>(task.get()), 0, 0, 0};
        EXPECT_TRUE(list->Perform(self, add));
        EXPECT_EQ(list->TaskCount(), 1) << first;
        // The list reuses its one report block: each answer is read before the next.
        TSObjectMessage take{first + 2, 0, 0, 0, 0};
        EXPECT_TRUE(list->Perform(self, take));
        plat::ProcessMessages();
        EXPECT_TRUE(list->Perform(self, take));
        plat::ProcessMessages();
        ASSERT_EQ(posted.size(), 2u) << first;
        EXPECT_EQ(posted[0].Code, first + 2);
        EXPECT_EQ(posted[0].Result, reinterpret_cast<std::intptr_t>(task.get()));
        EXPECT_EQ(posted[1].Code, first + 6);
        // Each list gets the take code of the other. False means that it leaves the message alone,
        // so a code sent to the wrong list cannot take a task from it.
        TSObjectMessage foreign{first == ME_WAITING_SET_HOST ? ME_SUSPENDED_TO_RUN : ME_WAITING_TO_RUN, 0, 0, 0, 0};
        EXPECT_FALSE(list->Perform(self, foreign)) << first;  // another list's code
    }
    plat::DestroyWindow(window);
}

TEST(EngHostTasks, NotifyHostChoosesTheCarrier)
{
    std::vector<std::pair<unsigned, plat::WPARAM>> seen;
    const plat::HWND window = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM w, plat::LPARAM) {
        seen.emplace_back(msg, w);
        return plat::LRESULT{0};
    });
    TCEngineTask task;
    task.Notice = {ME_PROGRESS_ITEM, 7, 0, 0, 0};
    TCBaseClass::NotifyHost(&task, task.Notice, false);  // no window: nothing
    // A result of 0 shows that the call without a window queued nothing, and the count of one
    // below shows that it sent nothing either.
    EXPECT_EQ(plat::ProcessMessages(), 0);
    task.HostWindow = window;
    TCBaseClass::NotifyHost(&task, task.Notice, false);  // sent: handled at once
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 90029u);
    // The last argument is false in all three calls, so with a window set the message code alone
    // decides between sending and posting. A finished task is posted, and the record stays at one
    // entry until the queue is processed.
    task.Notice.Code = ME_TASK_FINISHED;
    TCBaseClass::NotifyHost(&task, task.Notice, false);  // posted as 2025
    EXPECT_EQ(seen.size(), 1u);
    plat::ProcessMessages();
    ASSERT_EQ(seen.size(), 2u);
    // The posted message carries the address of the task, not the 7 that the notice was filled
    // with.
    EXPECT_EQ(seen[1], std::make_pair(2025u, reinterpret_cast<plat::WPARAM>(&task)));
    plat::DestroyWindow(window);
}

TEST(EngHostInformation, LayoutAndCloseMessage)
{
    TFormInformation box;
    box.SetFinished(true);
    EXPECT_TRUE(box.OkButtonVisible);
    box.SetFinished(false);
    EXPECT_FALSE(box.OkButtonVisible);
    EXPECT_TRUE(box.InfoLabelsVisible);
    EXPECT_EQ(box.Width, 266);
    EXPECT_EQ(box.Height, 128);
    box.Show();
    EXPECT_TRUE(box.Visible());
    // A sent message is handled before the call returns, so no processing of the queue is needed.
    // The box is hidden and can still be asked for its state.
    plat::SendMessage(box.Handle(), ME_INFORMATION_CLOSE, 0, 0);
    EXPECT_FALSE(box.Visible());
}

// The C interface without a run.
using EngHostInterface = EngHostTest;

// The run request's form of the project reader: the path at LParam, and the
// request's own text when the design cannot be read.
TEST_F(EngHostInterface, RunRequestReadsTheProjectAtItsPath)
{
    // The project is read directly here, without a run that would load the data engine, so the
    // test holds its own reference and gives it back at the end.
    ASSERT_TRUE(TCEMUtil::LoadDataEngine());
    json broken = Project({System("S1", {Circuit("C1", 1)})});
    // The file stays valid JSON and lacks only the circuit's solver settings, so it is reading the
    // design that fails, not parsing the text.
    broken["project"]["systems"][0]["circuits"][0].erase("solverSettings");
    const std::string good = WriteProject(Project({System("S1", {Circuit("C1", 1)})}), "good.json");
    const std::string bad = WriteProject(broken, "bad.json");
    auto read = [](const std::string& path) {
        const TSObjectMessage block{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(path.c_str()), 0, 0};
        return TOwned<TCProjectData>(TCEMUtil::GetProjectData(block));
    };

    const TOwned<TCProjectData> project = read(good);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->Path, good);
    // Checked before the bad file is read, so that the one box found afterwards belongs to that
    // file.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(read(bad), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"There are some errors in reading project data"});
    TCEMUtil::UnloadDataEngine();
}

TEST_F(EngHostInterface, HandlesAndBlocks)
{
    EXPECT_EQ(EM_SendMessage(0, ME_CREATE_NEWTASK, 0, nullptr, 0), 0);
    const std::intptr_t first = NewHandle();
    ASSERT_NE(first, 0);
    // Sent to an existing handle, the request makes a second form with its own task manager and
    // stores the first handle as its host.
    const std::intptr_t second = EM_SendMessage(first, ME_CREATE_NEWTASK, 0, nullptr, 0);
    ASSERT_NE(second, 0);
    handles_.push_back(second);
    EXPECT_EQ(reinterpret_cast<TTestForm1*>(second)->HostWindow, first);
    EXPECT_NE(ManagerOf(first), ManagerOf(second));

    EXPECT_EQ(EM_SendMessage(first, ME_TASK_RUN, 0, nullptr, 0), 0);  // no block
    TSObjectMessage wrong{ME_TASK_CREATE, 0, 0, 0, 0};
    // The message number asks for a run but the block says ME_TASK_CREATE, so no task is made, as
    // the item count below confirms.
    EXPECT_EQ(EM_SendMessage(first, ME_TASK_RUN, 0, &wrong, 0), 0);  // the block's code decides
    EXPECT_EQ(ManagerOf(first)->GetCObjectItemCount(), 0);
    EXPECT_EQ(EM_SendMessage(12345, ME_TASK_CANCEL, 0, &wrong, 0), 0);  // not a handle

    EXPECT_EQ(EM_SendMessage(second, ME_DISTROY_TASK, 0, nullptr, 0), 0);
    // The list follows the handles that exist: an entry is added after creation and taken out once
    // its handle is destroyed.
    std::erase(handles_, second);
    EXPECT_FALSE(EM_IsHandle(second));
    EXPECT_TRUE(EM_IsHandle(first));
    EXPECT_EQ(EM_CreateFormModal(), 1);
    // A long text only has to be accepted; the call has no result to check.
    DoLogGUI(std::string(600, 'g').c_str());
}

TEST_F(EngHostInterface, TestPageRunWithoutProjectEndsWithEmptyText)
{
    const std::intptr_t handle = NewHandle();
    reinterpret_cast<TTestForm1*>(handle)->cmb_MassageBoxClick(0);
    ASSERT_TRUE(WaitForEnds(1));
    EXPECT_EQ(ends_[0].handle, handle);
    EXPECT_TRUE(ends_[0].hasText);
    EXPECT_EQ(ends_[0].text, "");
    EXPECT_EQ(ManagerOf(handle)->GetCObjectItemCount(), 0);
    reinterpret_cast<TTestForm1*>(handle)->cmb_MassageBoxClick(-1);  // nothing selected
    // An end report could still be waiting in the queue, so it is emptied before counting. Without
    // this a wrongly started run might go unnoticed.
    plat::ProcessMessages();
    EXPECT_EQ(ends_.size(), 1u);
}

TEST_F(EngHostInterface, ProgressRoutingOfTheHiddenWindow)
{
    const std::intptr_t handle = NewHandle();
    auto* form = reinterpret_cast<TTestForm1*>(handle);
    const plat::HWND window = form->Handle();
    auto send = [&](std::intptr_t code, std::intptr_t lparam) {
        TSObjectMessage block{code, 77, lparam, 0, 0};
        // The block is a local of this function, which works because a sent message is handled
        // before the call returns. A posted one would be read after the block is gone.
        plat::SendMessage(window, static_cast<unsigned>(code), 77, reinterpret_cast<plat::LPARAM>(&block));
    };
    send(ME_DYNAMICSHOW_START, 0);  // before any progress window: dropped
    send(ME_PROGRESS_HIDE, 0);      // no window open: dropped
    send(ME_PROGRESS_SHOW, 4);
    // No start message comes first, yet the line switches the display to format 2 before it is
    // drawn as 3030. The end message adds 3040 and returns to format 1.
    send(ME_DYNAMICSHOW_LINE, 0);
    send(ME_DYNAMICSHOW_END, 0);
    send(ME_PROGRESS_STEP, 40);
    plat::SendMessage(window, ME_SHORT_MESSAGE, 77, ME_PROGRESS_CLOSE);  // the user closes the window
    send(ME_PROGRESS_SHOW, 1);                                           // no second window on this handle
    send(ME_PROGRESS_STEP, 50);
    // The two messages before the first show leave no trace, and neither do the show and the step
    // of 50 after the user's close. The log therefore ends with the step of 40.
    const std::vector<std::string> expected = {"show 1",       "perform 90015 4", "format 2",        "perform 3030",
                                               "perform 3040", "format 1",        "perform 90016 40"};
    std::vector<std::string> calls;
    std::istringstream in(EngHostEnvironment::Calls());
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(form->ProgressClosed);
}

}  // namespace
}  // namespace enghost
