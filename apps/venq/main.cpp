// venq: runs a project through the simulation module.
//
//   venq run PROJECT.json
//
// Loads libdudiv.so from the program's own folder, makes a window for the
// module's end report, asks the module to run the project and serves messages
// until the module reports the end of the run (ME_TASK_FINISHED). The exit
// status says how the run ended (see PrintUsage).
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/ExportEM.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

// Exit statuses.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitItemsFailed = 3;
constexpr int ExitInterrupted = 130;

// How long an interrupted run may take to end by itself before the program
// ends it: the promise to the user is one second.
constexpr auto InterruptGrace = std::chrono::milliseconds(800);

// The module's entry points, looked up by name at run time.
using TEM_Create = decltype(EM_Create);
using TEM_SendMessage = decltype(EM_SendMessage);
using TEM_Destroy = decltype(EM_Destroy);

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: venq run PROJECT.json\n"
               "  Runs every system, circuit and device of the project with the simulation\n"
               "  module and writes the result list back into the project file.\n"
               "  Ctrl-C cancels the run.\n"
               "exit status:\n"
               "  0    the project was read, run and its results recorded\n"
               "  1    the project could not be read, run or written back (the last line says why)\n"
               "  2    wrong arguments\n"
               "  3    some devices, circuits or systems ended with an error message; what\n"
               "       completed was written back (the last line says how many failed)\n"
               "  130  interrupted by Ctrl-C; the project file is left as it was\n",
               out);
}

int Fail(const std::string& why, int status = ExitFailed)
{
    std::fprintf(stderr, "venq: %s\n", why.c_str());
    return status;
}

// Ctrl-C. SIGINT is blocked in every thread and taken by a thread of its own,
// so it is seen at once, even while the main thread is inside a module call
// (the module reads the project there). The main thread then cancels the run
// in order; when that takes longer than the grace time (a long read, a
// write-back waiting for another run's lock), the program ends itself. The
// project file is only ever replaced whole, by a rename, so it is then the
// old file or the complete new one; a temporary file left behind is removed
// by the next write-back.
class TInterruptWatch {
public:
    // Must run before any other thread is made: threads inherit the mask.
    TInterruptWatch()
    {
        std::signal(SIGINT, SIG_DFL);  // an ignored signal would be discarded, not queued
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        std::thread([this] { Watch(); }).detach();
    }

    bool Interrupted() const { return interrupted_.load(); }

    // The text the program leaves with when it has to end the run itself.
    void SetInterruptText(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interruptText_ = "venq: " + text + "\n";
    }

    // The run has ended in order: the watch no longer ends the program.
    void Finished()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

private:
    void Watch()
    {
        int signal = 0;
        while (sigwait(&signals_, &signal) != 0) {
        }
        interrupted_ = true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, InterruptGrace, [this] { return finished_; })) return;
        const std::string& text = interruptText_;
        if (!text.empty() && ::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        }
        ::_exit(ExitInterrupted);
    }

    sigset_t signals_{};
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::string interruptText_ = "venq: interrupted\n";
};

// The module's error messages (every box but the information box and the
// warnings the run accepts), printed as the default sink prints them; those
// of the run itself are kept (not those shown while the module reads the
// project inside the run request). A device, circuit or system that fails
// shows one message and ends, so the messages of the run count the items that
// failed.
class TErrorMessages {
public:
    TErrorMessages()
    {
        plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) {
            plat::DefaultMessageBoxSink(request);
            if (request.flags & plat::MB_ICONINFORMATION) return;
            // A warning the headless run accepts (a coarse mesh, say) lets the
            // item go on: it is shown but does not count as a failure.
            if ((request.flags & 0xF0) == plat::MB_ICONWARNING) return;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!reading_) run_.push_back(request.text);
        });
    }
    ~TErrorMessages() { plat::SetMessageBoxSink({}); }
    TErrorMessages(const TErrorMessages&) = delete;
    TErrorMessages& operator=(const TErrorMessages&) = delete;

    void SetReading(bool reading)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = reading;
    }
    std::vector<std::string> OfTheRun() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return run_;
    }

private:
    mutable std::mutex mutex_;
    bool reading_ = false;
    std::vector<std::string> run_;
};

// What the module reported with its end message.
struct TEndReport {
    bool hasText = false;
    std::string text;
};

// The write-back replaces the project file, which the folder's permissions
// allow even for a file marked read-only; such a file is not run at all.
bool IsWritable(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

int Run(const std::string& projectArgument, TInterruptWatch& watch)
{
    std::error_code error;
    const std::filesystem::path project = std::filesystem::absolute(projectArgument, error);
    if (error || !std::filesystem::is_regular_file(project, error))
        return Fail("the project file " + projectArgument + " does not exist");
    const std::string projectPath = project.lexically_normal().string();
    if (!IsWritable(projectPath))
        return Fail("the project file " + projectPath + " is read-only: its results could not be written back");
    const std::string interrupted = "interrupted: the run of " + projectPath + " was cancelled";
    watch.SetInterruptText(interrupted);

    const std::string folder = std::filesystem::path(plat::ExecutablePath()).parent_path().string();
    const std::string modulePath = plat::JoinPath(folder, "libdudiv.so");
    plat::HMODULE module = plat::LoadLibrary(modulePath);
    if (module == nullptr) return Fail("cannot load the module " + modulePath + ": " + plat::LastLibraryError());
    auto* create = reinterpret_cast<TEM_Create*>(plat::GetProcAddress(module, "EM_Create"));
    auto* send = reinterpret_cast<TEM_SendMessage*>(plat::GetProcAddress(module, "EM_SendMessage"));
    auto* destroy = reinterpret_cast<TEM_Destroy*>(plat::GetProcAddress(module, "EM_Destroy"));
    if (create == nullptr || send == nullptr || destroy == nullptr)
        return Fail("the module " + modulePath + " lacks its C interface");

    plat::RegisterUIThread();
    TErrorMessages messages;
    std::optional<TEndReport> end;
    std::intptr_t handle = 0;
    const plat::HWND window = plat::CreateWindow(
        [&](plat::HWND, unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
            if (msg != ME_TASK_FINISHED || wParam != handle || end) return 0;
            TEndReport report;
            if (lParam != 0) {
                report.hasText = true;
                report.text = reinterpret_cast<const char*>(lParam);
            }
            end = report;
            return 0;
        });

    handle = create(window);
    if (handle == 0) return Fail("the module could not make its window");

    // The module reads the project inside this call; the run itself goes on
    // in the module's worker thread.
    TSObjectMessage block{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(projectPath.c_str()), 0, 0};
    messages.SetReading(true);
    send(handle, ME_TASK_RUN, 0, &block, 0);
    messages.SetReading(false);

    while (!end && !watch.Interrupted())
        plat::ProcessMessagesUntil([&] { return end.has_value() || watch.Interrupted(); },
                                   std::chrono::milliseconds(200));

    if (!end && watch.Interrupted()) {
        // Let the progress display's cancel request reach the task, then
        // destroy the handle: that cancels the run and waits for its end.
        plat::ProcessMessagesUntil([&] { return end.has_value(); }, std::chrono::milliseconds(200));
        destroy(handle);
        plat::DestroyWindow(window);
        watch.Finished();
        return Fail(interrupted, ExitInterrupted);
    }
    destroy(handle);
    plat::DestroyWindow(window);

    const std::vector<std::string> failures = messages.OfTheRun();
    if (!end->hasText) return Fail("the results of the run could not be written back into " + projectPath);
    if (end->text.empty()) {
        // The run ended before it began: the project could not be read, or
        // (when the run itself said why) its result folder could not be made.
        if (failures.empty()) return Fail("the project " + projectPath + " could not be read");
        return Fail("the project " + projectPath + " could not be run: " + FirstLine(failures.back()));
    }
    if (watch.Interrupted()) return Fail(interrupted, ExitInterrupted);
    if (!failures.empty()) {
        const std::size_t count = failures.size();
        return Fail(std::to_string(count) + (count == 1 ? " item" : " items") + " of " + projectPath +
                        " ended with an error message (shown above); the results that completed were written back",
                    ExitItemsFailed);
    }
    return ExitDone;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return ExitDone;
    }
    if (argc != 3 || std::strcmp(argv[1], "run") != 0) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    TInterruptWatch watch;
    int status = ExitFailed;
    try {
        status = Run(argv[2], watch);
    } catch (const std::exception& error) {
        status = Fail(error.what());
    }
    watch.Finished();
    return status;
}
