// venq: runs a project through the simulation module.
//
//   venq run PROJECT.json
//
// Loads libdudiv.so from the program's own folder, makes a window for the
// module's end report, asks the module to run the project and serves messages
// until the module reports the end of the run (message 50007). Exit status 0
// only when the project was read, run and its result list written back.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "host/ExportEM.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

constexpr unsigned MessageTaskEnded = 50007;
constexpr std::intptr_t CodeTaskRun = 50001;

// The module's entry points, looked up by name at run time.
using TEM_Create = decltype(EM_Create);
using TEM_SendMessage = decltype(EM_SendMessage);
using TEM_Destroy = decltype(EM_Destroy);

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
    interrupted = true;
}

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: venq run PROJECT.json\n"
               "  Runs every system, circuit and device of the project with the simulation\n"
               "  module and writes the result list back into the project file.\n"
               "  Ctrl-C cancels the run.\n"
               "  Exit status 0 when the project was read, run and its results recorded.\n",
               out);
}

int Fail(const std::string& why, int status = 1)
{
    std::fprintf(stderr, "venq: %s\n", why.c_str());
    return status;
}

// What the module reported with its end message.
struct TEndReport {
    bool hasText = false;
    std::string text;
};

int Run(const std::string& projectArgument)
{
    std::error_code error;
    const std::filesystem::path project = std::filesystem::absolute(projectArgument, error);
    if (error || !std::filesystem::is_regular_file(project, error))
        return Fail("the project file " + projectArgument + " does not exist");
    const std::string projectPath = project.lexically_normal().string();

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
    std::optional<TEndReport> end;
    std::intptr_t handle = 0;
    const plat::HWND window = plat::CreateWindow(
        [&](plat::HWND, unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
            if (msg != MessageTaskEnded || wParam != handle || end) return 0;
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
    std::signal(SIGINT, OnInterrupt);

    TSObjectMessage block{CodeTaskRun, 0, reinterpret_cast<std::intptr_t>(projectPath.c_str()), 0, 0};
    send(handle, CodeTaskRun, 0, &block, 0);

    while (!end && !interrupted)
        plat::ProcessMessagesUntil([&] { return end.has_value() || interrupted.load(); },
                                   std::chrono::milliseconds(200));

    if (!end && interrupted) {
        // Let the progress display's cancel request reach the task, then
        // destroy the handle: that cancels the run and waits for its end.
        plat::ProcessMessagesUntil([&] { return end.has_value(); }, std::chrono::milliseconds(200));
        destroy(handle);
        plat::DestroyWindow(window);
        return Fail("interrupted: the run of " + projectPath + " was cancelled", 130);
    }
    destroy(handle);
    plat::DestroyWindow(window);
    std::signal(SIGINT, SIG_DFL);

    if (!end->hasText) return Fail("the results of the run could not be written back into " + projectPath);
    if (end->text.empty()) return Fail("the project " + projectPath + " could not be read");
    if (interrupted) return Fail("interrupted: the run of " + projectPath + " was cancelled", 130);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "run") != 0) {
        PrintUsage(stderr);
        return 2;
    }
    try {
        return Run(argv[2]);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}
