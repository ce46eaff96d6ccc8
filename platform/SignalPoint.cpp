#include "platform/SignalPoint.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/StopGate.h"

namespace plat {

namespace {

struct TRequest {
    std::string point;
    int signal = 0;
    bool hold = false;  // the run stays at the point for good
};

TRequest ReadRequest()
{
    TRequest request;
    const char* text = std::getenv("VENQ_TEST_SIGNAL");
    if (text == nullptr) return request;
    std::string value = text;
    constexpr const char* holdSuffix = ":hold";
    const bool hold = value.size() > std::strlen(holdSuffix) &&
                      value.compare(value.size() - std::strlen(holdSuffix), std::string::npos, holdSuffix) == 0;
    if (hold) value.resize(value.size() - std::strlen(holdSuffix));
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) return request;
    const std::string name = value.substr(colon + 1);
    const struct {
        const char* name;
        int signal;
    } known[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"KILL", SIGKILL}};
    for (const auto& entry : known)
        if (name == entry.name) request = {value.substr(0, colon), entry.signal, hold};
    return request;
}

}  // namespace

void SignalPoint(const char* point)
{
    static const TRequest request = ReadRequest();
    static std::atomic<bool> sent{false};
    if (request.signal == 0 || request.point != point || sent.exchange(true)) return;
    const unsigned long before = ProcessStopGate().Requests();
    ::kill(::getpid(), request.signal);  // to the process, for the thread that takes signals
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessStopGate().Requests() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // As an engine deep in a step that does not look at its cancel: the
    // program has to end the run itself.
    while (request.hold) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace plat
