// A progress library for the host tests: it records every call it receives
// as one line of text, which the tests read back through RecordedCalls().
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/MessageCodes.h"
#include "runtime/VYRTypes.h"

#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock;
std::string calls;
std::string snapshot;
std::intptr_t nextWindow = 1000;

void Record(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock);
    calls += line;
    calls += '\n';
}

}  // namespace

RECORDING_EXPORT std::intptr_t ShowProgressForm(std::intptr_t, std::intptr_t owner)
{
    Record("show " + std::to_string(owner != 0));
    std::lock_guard<std::mutex> guard(lock);
    return ++nextWindow;
}

RECORDING_EXPORT void PerFormMessage(std::intptr_t, TSObjectMessage* block)
{
    if (block == nullptr) return;
    std::string line = "perform " + std::to_string(block->Code);
    if (IsProgressCode(block->Code)) line += " " + std::to_string(block->LParam);
    Record(line);
}

RECORDING_EXPORT void SetTaskCaption(std::intptr_t, std::intptr_t, const char* text)
{
    Record(std::string("task ") + (text != nullptr ? text : "(none)"));
}

RECORDING_EXPORT void SetFormCaption(std::intptr_t, std::intptr_t, const char* text)
{
    Record(std::string("form ") + (text != nullptr ? text : "(none)"));
}

RECORDING_EXPORT void SetProgressFormat(std::intptr_t, std::intptr_t, int format)
{
    Record("format " + std::to_string(format));
}

RECORDING_EXPORT void CloseProgressForm(std::intptr_t) { Record("close"); }

RECORDING_EXPORT std::intptr_t GetUserMessage(std::intptr_t) { return 0; }

// The calls recorded since the last RecordedCallsClear, one per line.
RECORDING_EXPORT const char* RecordedCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    snapshot = calls;
    return snapshot.c_str();
}

RECORDING_EXPORT void RecordedCallsClear()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}
