// The progress display: what it writes, and how a Ctrl-C while it is open
// reaches the module (90001 with the cancel code and the close code).
#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Messages.h"
#include "runtime/MessageCodes.h"
#include "runtime/VYRTypes.h"
#include "ruvuv/ProgressDisplay.h"

namespace {

using namespace std::chrono_literals;

// Rewinding is needed between writing to a stream and reading from it, and it also brings back the
// text from the start. The character stays an int so that a byte of 0xFF is not taken for EOF. The
// file stays open; the caller closes it.
std::string Written(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

// A window that records the 90001 messages it receives: (code, task).
class RecordingOwner {
public:
    // The code arrives in LPARAM and the task in WPARAM, so the pair is stored in swapped order.
    // The window procedure captures this, so the object has to stay where it was built until the
    // destructor has destroyed the window.
    RecordingOwner()
    {
        window = plat::CreateWindow([this](plat::HWND, unsigned msg, plat::WPARAM w, plat::LPARAM l) {
            if (msg == ME_SHORT_MESSAGE) received.emplace_back(l, w);
            return plat::LRESULT{0};
        });
    }
    ~RecordingOwner() { plat::DestroyWindow(window); }
    plat::HWND window = 0;
    std::vector<std::pair<std::intptr_t, std::intptr_t>> received;
};

TEST(RuvuvDisplay, PlainLinesShowCaptionsAndEveryTenthOfTheWay)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ruvuv::TProgressDisplay display(0, out);
        // For this message the second word is the task number and the third the number of items.
        // Step messages carry the percentage in that third word.
        display.Handle(TSObjectMessage{ME_PROGRESS_SHOW, 5, 3, 0, 0});
        display.SetFormCaption(5, "BPM Engine - D1");
        display.SetTaskCaption(5, "Field: Ex");
        // A line appears for the first step and then whenever percent / 10 changes. The steps give
        // the tenths 0, 0, 1, 1, 2 and 10, so 5 and 15 stay silent.
        for (int percent : {1, 5, 12, 15, 22, 100}) display.Handle(TSObjectMessage{ME_PROGRESS_STEP, 5, percent, 0, 0});
        EXPECT_EQ(display.ItemCount(), 3);
        EXPECT_EQ(display.Percent(), 100);
    }
    EXPECT_EQ(Written(out), "Progress (3 items)\n"
                            "BPM Engine - D1\n"
                            "BPM Engine - D1 [Field: Ex]\n"
                            "BPM Engine - D1 [Field: Ex] 1%\n"
                            "BPM Engine - D1 [Field: Ex] 12%\n"
                            "BPM Engine - D1 [Field: Ex] 22%\n"
                            "BPM Engine - D1 [Field: Ex] 100%\n");
    std::fclose(out);
}

TEST(RuvuvDisplay, PlainLinesFollowEachStretchOfWork)
{
    // An engine sends 0 %, then its live-display flag (90017, which is no percentage)
    // as its stepping begins, then the steps of two launches.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ruvuv::TProgressDisplay display(0, out);
        display.SetFormCaption(5, "FDTD");
        display.Handle(TSObjectMessage{ME_PROGRESS_STEP, 0, 0, 0, 0});
        display.Handle(TSObjectMessage{ME_PROGRESS_DONE, 100, 0, 0, 0});
        EXPECT_EQ(display.Percent(), 0) << "the flag leaves the percentage as it was";
        // The first 0 repeats the tenth already shown and 4 still belongs to it, so neither
        // prints. The drop from 100 to 0 starts a new stretch of work: 0 prints again, 3 does not
        // and 10 does.
        for (int percent : {0, 4, 10, 55, 100, 0, 3, 10})
            display.Handle(TSObjectMessage{ME_PROGRESS_STEP, 0, percent, 0, 0});
        EXPECT_EQ(display.Percent(), 10);
    }
    EXPECT_EQ(Written(out), "FDTD\n"
                            "FDTD 0%\n"
                            "FDTD 10%\n"
                            "FDTD 55%\n"
                            "FDTD 100%\n"
                            "FDTD 0%\n"
                            "FDTD 10%\n");
    std::fclose(out);
}

TEST(RuvuvDisplay, UserInterruptAsksToCancelAndCloses)
{
    RecordingOwner owner;
    // With a null file the display writes nothing, so this test looks at the messages alone.
    ruvuv::TProgressDisplay display(owner.window, nullptr);
    display.Handle(TSObjectMessage{ME_PROGRESS_SHOW, 42, 1, 0, 0});
    // The messages reach the owner only when its queue is processed. Cancel has to come before
    // close, so that the module learns of the cancelled task before the form is reported closed.
    display.UserInterrupt();
    plat::ProcessMessages();
    const std::vector<std::pair<std::intptr_t, std::intptr_t>> expected = {{ME_TASK_CANCEL, 42},
                                                                           {ME_PROGRESS_CLOSE, 42}};
    EXPECT_EQ(owner.received, expected);
    EXPECT_EQ(display.UserMessage(), ME_PROGRESS_CLOSE);
}

// The counter is changed inside a signal handler, which may touch only lock-free atomics and a few
// other kinds of object.
std::atomic<int> hostHandlerCalls{0};
extern "C" void HostHandler(int) { ++hostHandlerCalls; }

TEST(RuvuvLibrary, CtrlCWhileAFormIsOpenReachesTheModuleAndTheHost)
{
    const char* home = std::getenv("VENQ_HOME");
    ASSERT_NE(home, nullptr);
    void* library = dlopen((std::string(home) + "/libruvuv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    // dlsym gives an untyped address, so these signatures have to match the library's exports
    // exactly; the compiler cannot check them.
    auto show = reinterpret_cast<std::intptr_t (*)(std::intptr_t, std::intptr_t)>(dlsym(library, "ShowProgressForm"));
    auto perform = reinterpret_cast<void (*)(std::intptr_t, TSObjectMessage*)>(dlsym(library, "PerFormMessage"));
    auto close = reinterpret_cast<void (*)(std::intptr_t)>(dlsym(library, "CloseProgressForm"));
    auto user = reinterpret_cast<std::intptr_t (*)(std::intptr_t)>(dlsym(library, "GetUserMessage"));
    for (const char* name : {"SetTaskCaption", "SetFormCaption", "SetProgressFormat"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    ASSERT_TRUE(show && perform && close && user);

    // The host's handler is installed before the form opens, so the library finds it in place and
    // can pass the signal on to it.
    std::signal(SIGINT, HostHandler);
    RecordingOwner owner;
    const std::intptr_t form = show(0, owner.window);
    ASSERT_NE(form, 0);
    TSObjectMessage open{ME_PROGRESS_SHOW, 9, 1, 0, 0};
    perform(form, &open);
    std::raise(SIGINT);
    // The library's messages may arrive some time after the signal, so the queue is served until
    // both are there or 20 seconds have passed. The host's own counter needs no such wait.
    EXPECT_TRUE(plat::ProcessMessagesUntil([&] { return owner.received.size() >= 2; }, 20s));
    const std::vector<std::pair<std::intptr_t, std::intptr_t>> expected = {{ME_TASK_CANCEL, 9}, {ME_PROGRESS_CLOSE, 9}};
    EXPECT_EQ(owner.received, expected);
    EXPECT_EQ(hostHandlerCalls.load(), 1);
    EXPECT_EQ(user(form), ME_PROGRESS_CLOSE);
    // The form has to be closed before the library is unloaded, or a later Ctrl-C could run a
    // handler whose code is gone.
    close(form);

    // With no form open the host's handler is the only one again.
    std::raise(SIGINT);
    EXPECT_EQ(hostHandlerCalls.load(), 2);
    // Closing the last form has ended the watch: anything it posted is queued.
    plat::ProcessMessages();
    // The count is still 2, so the second signal sent nothing to the owner.
    EXPECT_EQ(owner.received.size(), 2u);
    // Signal handling belongs to the whole process, so the default is put back for the tests that
    // follow.
    std::signal(SIGINT, SIG_DFL);
    dlclose(library);
}

}  // namespace
