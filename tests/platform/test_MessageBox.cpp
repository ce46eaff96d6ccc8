// Message boxes reach the sink, from workers through the user-interface thread.
#include "platform/MessageBox.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plat;
using namespace std::chrono_literals;

namespace {

// Records the message boxes that reach a sink and checks which thread shows them, what request
// they carry and what answer the caller gets. A box raised on a worker is handed to the registered
// user-interface thread, which has to process messages before the worker can go on; with no such
// thread, the sink runs in the raising thread. The sink and the registration are shared by all
// threads, so the fixture resets both after each test.
constexpr auto kPatience = 10s;

struct Shown {
    MessageBoxRequest request;
    std::thread::id thread;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this, so it must be replaced before the fixture is destroyed; TearDown
        // does so with the sink returned here.
        previous_ = SetMessageBoxSink([this](const MessageBoxRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_.push_back({request, std::this_thread::get_id()});
        });
    }
    void TearDown() override
    {
        UnregisterUIThread();
        SetMessageBoxSink(previous_);
    }
    std::vector<Shown> shown()
    {
        // The sink may run on a worker, so the list is copied under the lock and callers can walk
        // it without holding the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    MessageBoxSink previous_;
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

}  // namespace

TEST_F(MessageBoxTest, WorkerBoxIsShownByTheUIThreadWhileTheWorkerWaits)
{
    RegisterUIThread();
    EXPECT_TRUE(IsUIThread());
    std::atomic<bool> done{false};
    int answer = 0;
    size_t shownWhenReturned = 0;
    std::thread worker([&] {
        EXPECT_FALSE(IsUIThread());
        answer = MessageBox("Cannot find DLL: /x/librador.so", "", MB_OK);
        // A count of 1 at this point proves that MessageBox returned only after the sink had run.
        shownWhenReturned = shown().size();
        done = true;
    });
    // Messages must be processed before the join: the worker sits in MessageBox until this thread
    // shows its box, so joining first would block both.
    ASSERT_TRUE(ProcessMessagesUntil([&] { return done.load(); }, kPatience));
    worker.join();
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Cannot find DLL: /x/librador.so");
    EXPECT_EQ(boxes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(shownWhenReturned, 1u);
}

// A box carries the item its raising thread works on, the innermost of
// nested ones, to the user-interface thread that shows it; another thread's
// item is not its own.
TEST_F(MessageBoxTest, ABoxCarriesTheItemOfItsThread)
{
    RegisterUIThread();
    std::atomic<bool> done{false};
    // Lives on the user-interface thread for the whole test; the worker's first box must still
    // carry an empty item, not this one.
    const TMessageItem elsewhere("ui-thread's");
    std::thread worker([&] {
        ShowMessage("outside");
        {
            const TMessageItem circuit("C-1");
            ShowMessage("circuit");
            {
                const TMessageItem device("D-1");
                ShowMessage("device");
            }
            // The inner item ended with its scope, so the outer "C-1" applies again.
            ShowMessage("circuit again");
        }
        ShowMessage("outside again");
        done = true;
    });
    ASSERT_TRUE(ProcessMessagesUntil([&] { return done.load(); }, kPatience));
    worker.join();
    std::vector<std::string> items;
    for (const Shown& box : shown()) items.push_back(box.request.item);
    EXPECT_EQ(items, (std::vector<std::string>{"", "C-1", "D-1", "C-1", ""}));
}

TEST_F(MessageBoxTest, WithoutAUIThreadTheSinkIsCalledInTheRaisingThread)
{
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        ShowMessage("Calculation finished.");
    });
    // Joining before the second box fixes the order of the records: index 0 is the worker's, index
    // 1 this thread's.
    worker.join();
    ShowMessage("second");
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].thread, workerId);
    EXPECT_EQ(boxes[0].request.text, "Calculation finished.");
    EXPECT_EQ(boxes[1].thread, std::this_thread::get_id());
}

TEST_F(MessageBoxTest, BoxIsNotLostWhenTheUIThreadUnregistersWhileAWorkerWaits)
{
    RegisterUIThread();
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        ShowMessage("late box");
    });
    // Waits until the box is pending without serving it. Unregistering earlier could let the
    // worker find no user-interface thread at all, which is a different case.
    ASSERT_TRUE(WaitForSentMessage(kPatience));
    UnregisterUIThread();  // never serves the box
    worker.join();
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "late box");
    // The worker, released by the unregistering, shows the box itself.
    EXPECT_EQ(boxes[0].thread, workerId);
}

TEST_F(MessageBoxTest, AnswerIsTheAffirmativeButtonOfTheSet)
{
    // The sink returns nothing, so the answer follows from the button flags alone; the icon bits
    // in two rows must not change it.
    const struct {
        unsigned flags;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL, IDOK},
                 {MB_YESNO | MB_ICONQUESTION, IDYES},
                 {MB_YESNOCANCEL, IDYES},
                 {MB_ABORTRETRYIGNORE, IDABORT},
                 {MB_RETRYCANCEL | MB_ICONERROR, IDRETRY}};
    for (const auto& c : cases) EXPECT_EQ(MessageBox("t", "c", c.flags), c.answer) << c.flags;
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), std::size(cases));
    EXPECT_EQ(boxes[2].request.flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[2].request.caption, "c");
}

TEST_F(MessageBoxTest, SettingASinkReturnsThePreviousOne)
{
    int calls = 0;
    MessageBoxSink recorder = SetMessageBoxSink([&](const MessageBoxRequest&) { ++calls; });
    ShowMessage("to the counter");
    MessageBoxSink counter = SetMessageBoxSink(recorder);
    ASSERT_TRUE(counter);
    counter(MessageBoxRequest{"direct", "", MB_OK});
    ShowMessage("to the recorder");
    // One call came through ShowMessage and one directly; the third box went to the restored
    // recorder.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].request.text, "to the recorder");
}

TEST(MessageBoxDefaultSink, PrintsCaptionAndTextLinesOnStandardError)
{
    ::testing::internal::CaptureStderr();
    // A lone \r and a \r\n pair each become one newline, and an empty caption drops the "Error: "
    // style prefix.
    DefaultMessageBoxSink({"Cannot load DLL: /a/b.so\rfile too short", "Error", MB_OK});
    DefaultMessageBoxSink({"plain\r\nnext", "", MB_OK});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: Cannot load DLL: /a/b.so\nfile too short\nplain\nnext\n");
}
