// venq: runs a project through the simulation module.
//
//   venq run PROJECT.json
//
// Loads libdudiv.so from the program's own folder, makes a window for the
// module's end report, asks the module to run the project and serves messages
// until the module reports the end of the run (ME_TASK_FINISHED). The exit
// status says how the run ended (see PrintUsage).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/venq/InterruptWatch.h"
#include "apps/venq/WrittenResults.h"
#include "host/ExportEM.h"
#include "host/RunEndTexts.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SignalPoint.h"
#include "platform/Temporaries.h"

namespace {

// Exit statuses.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitItemsFailed = 3;

// The module's entry points, looked up by name at run time.
using TEM_Create = decltype(EM_Create);
using TEM_SendMessage = decltype(EM_SendMessage);
using TEM_Destroy = decltype(EM_Destroy);

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: venq run PROJECT.json\n"
               "  Runs every system, circuit and device of the project with the simulation\n"
               "  module and writes the result list back into the project file; the last\n"
               "  lines list the result files the run wrote, by device, relative to the\n"
               "  project's folder. Ctrl-C (SIGINT), SIGTERM and SIGHUP cancel the run.\n"
               "  OMP_NUM_THREADS sets the number of threads the engines compute on (when\n"
               "  it is not set, one per core that other programs leave free); small grids\n"
               "  use fewer.\n"
               "exit status:\n"
               "  0    the project was read, run and its results recorded\n"
               "  1    the project could not be read, run or written back (the last line says why)\n"
               "  2    wrong arguments\n"
               "  3    error messages while the project was read, or devices, circuits or\n"
               "       systems that ended with an error message; what completed was written\n"
               "       back (the last line says how many messages the reading showed and how\n"
               "       many items ended with one)\n"
               "  130  Ctrl-C before the run had computed every item: the run was cancelled;\n"
               "       the project file is as it was, or holds the results of the items that\n"
               "       completed before the cancel (it is only ever replaced whole)\n"
               "  143, 129  the same for SIGTERM and SIGHUP (a SIGHUP ignored when venq\n"
               "       started, as under nohup, stays ignored)\n"
               "  A signal before the run began cancels it before anything is read or\n"
               "  written. A Ctrl-C after every item was computed (while or after the\n"
               "  results are written back) cancels nothing: the status is the run's, 0, 1\n"
               "  or 3.\n",
               out);
}

int Fail(const std::string& why, int status = ExitFailed)
{
    std::fprintf(stderr, "venq: %s\n", why.c_str());
    return status;
}

// The module's messages, printed as the default sink prints them. Error
// messages (every box but the information box and the warnings the run
// accepts) are kept, those shown while the module reads the project apart
// from those of the run. An item of the run (a device, circuit or system)
// that fails may show more than one message (a device whose cross-sections
// fail too, say): the run's messages are counted by the item they were shown
// for, and one shown outside any item counts alone.
class TModuleMessages {
public:
    TModuleMessages()
    {
        plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) {
            plat::DefaultMessageBoxSink(request);
            std::lock_guard<std::mutex> lock(mutex_);
            if (request.flags & plat::MB_ICONINFORMATION) return;
            // A warning the headless run accepts (a coarse mesh, say) lets the
            // item go on: it is shown but does not count as a failure.
            if ((request.flags & 0xF0) == plat::MB_ICONWARNING) return;
            if (reading_) {
                read_.push_back(request.text);
                return;
            }
            run_.push_back(request.text);
            if (request.item.empty())
                ++outsideItems_;
            else
                failedItems_.insert(request.item);
        });
    }
    ~TModuleMessages() { plat::SetMessageBoxSink({}); }
    TModuleMessages(const TModuleMessages&) = delete;
    TModuleMessages& operator=(const TModuleMessages&) = delete;

    void SetReading(bool reading)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = reading;
    }
    std::vector<std::string> OfTheReading() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read_;
    }
    std::vector<std::string> OfTheRun() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return run_;
    }
    // How many items of the run ended with an error message.
    std::size_t FailedItems() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failedItems_.size() + outsideItems_;
    }

private:
    mutable std::mutex mutex_;
    bool reading_ = false;
    std::vector<std::string> read_;
    std::vector<std::string> run_;
    std::set<std::string> failedItems_;  // the keys of the items that showed one
    std::size_t outsideItems_ = 0;       // messages shown outside any item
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

// A message as one line: its lines joined by ": ".
std::string OneLine(const std::string& text)
{
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) line += (line.empty() ? "" : ": ") + text.substr(start, end - start);
        start = end + 1;
    }
    return line;
}

// Why the write-back failed: the message shown just before the module's
// "could not be written" message (the data engine names the cause there).
std::string WriteBackFault(const std::vector<std::string>& messages)
{
    for (std::size_t i = messages.size(); i-- > 0;)
        if (messages[i].rfind(WriteBackFailedText, 0) == 0) return i > 0 ? OneLine(messages[i - 1]) : std::string();
    return messages.empty() ? std::string() : OneLine(messages.back());
}

// The end of a run that a signal stopped in time.
int Cancelled(const TInterruptWatch& watch) { return Fail(watch.CancelText(), watch.Status()); }

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why the project cannot be run: it is missing, or the file system refuses
// its path (too long, not searchable, a loop of links).
std::optional<std::string> ProjectFault(const std::string& argument, const std::filesystem::path& project,
                                        std::error_code error)
{
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return "the project file " + argument + " does not exist";
    if (error == std::errc::filename_too_long)
        return "the project path " + argument + " is too long for the file system (" + error.message() + ")";
    if (error) return "the project file " + argument + " cannot be reached: " + error.message();
    const std::filesystem::file_status status = std::filesystem::status(project, error);
    if (error) return ProjectFault(argument, project, error);
    if (!std::filesystem::exists(status)) return "the project file " + argument + " does not exist";
    if (!std::filesystem::is_regular_file(status)) return "the project path " + argument + " is not a file";
    return std::nullopt;
}

int Run(const std::string& projectArgument, TInterruptWatch& watch)
{
    std::error_code error;
    const std::filesystem::path project = std::filesystem::absolute(projectArgument, error);
    if (const std::optional<std::string> fault = ProjectFault(projectArgument, project, error)) return Fail(*fault);
    const std::string projectPath = project.lexically_normal().string();
    if (!IsWritable(projectPath))
        return Fail("the project file " + projectPath + " is read-only: its results could not be written back");
    watch.SetProject(projectPath);
    // A signal that came before the run began cancels it before anything is loaded.
    plat::SignalPoint("start");
    if (watch.Interrupted()) return Cancelled(watch);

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
    TModuleMessages messages;
    std::optional<TEndReport> end;
    std::intptr_t handle = 0;
    const plat::HWND window =
        plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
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
    const std::timespec runStart = FileClockNow();
    TSObjectMessage block{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(projectPath.c_str()), 0, 0};
    messages.SetReading(true);
    send(handle, ME_TASK_RUN, 0, &block, 0);
    messages.SetReading(false);

    while (!end && !watch.Interrupted())
        plat::ProcessMessagesUntil([&] { return end.has_value() || watch.Interrupted(); },
                                   std::chrono::milliseconds(200));

    if (watch.Interrupted()) {
        // A signal in time: the run cannot commit, so whatever it has done
        // is a cancelled run's. Destroying the handle cancels what is left
        // and waits for the run's end.
        destroy(handle);
        plat::DestroyWindow(window);
        watch.Finished();
        return Cancelled(watch);
    }
    // The run has ended in order; a signal from here on changes nothing.
    watch.Finished();
    destroy(handle);
    plat::DestroyWindow(window);

    const std::vector<std::string> readFaults = messages.OfTheReading();
    const std::vector<std::string> failures = messages.OfTheRun();
    if (!end->hasText) {
        const std::string why = WriteBackFault(failures);
        return Fail("the results of the run could not be written back into " + projectPath +
                    (why.empty() ? std::string() : ": " + why));
    }
    if (end->text.empty()) {
        // The run ended before it began: the project could not be read, or
        // (when the run itself said why) its result folder could not be made.
        if (!failures.empty())
            return Fail("the project " + projectPath + " could not be run: " + OneLine(failures.back()));
        if (!readFaults.empty())
            return Fail("the project " + projectPath + " could not be read: " + OneLine(readFaults.front()));
        return Fail("the project " + projectPath + " could not be read");
    }
    PrintWrittenResults(stderr, ReadWrittenResults(projectPath, runStart), project.parent_path());
    if (!readFaults.empty() || !failures.empty()) {
        std::string what;
        if (!readFaults.empty())
            what = Counted(readFaults.size(), "error message", "error messages") + " while reading";
        if (!failures.empty())
            what += (what.empty() ? "" : " and ") +
                    Counted(messages.FailedItems(), "item that ended", "items that ended") + " with an error message";
        return Fail(what + " (shown above) in " + projectPath + "; the results that completed were written back",
                    ExitItemsFailed);
    }
    return ExitDone;
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all, so that no signal is lost (see TInterruptWatch).
    TInterruptWatch watch;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return ExitDone;
    }
    if (argc != 3 || std::strcmp(argv[1], "run") != 0) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    int status = ExitFailed;
    try {
        status = Run(argv[2], watch);
    } catch (const std::exception& error) {
        status = Fail(error.what());
    }
    watch.Finished();
    // What a run leaves in the temporary folder goes with it, whatever its end.
    plat::RemoveTemporaries();
    return status;
}
