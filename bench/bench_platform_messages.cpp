// Cost of the message traffic between a worker and the user-interface thread:
// every progress report of a running engine is one cross-thread send.
// Prints the figures; no pass or fail.
#include "platform/Messages.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace plat;
using Clock = std::chrono::steady_clock;

namespace {

// The division is done in double, so costs below a microsecond keep their fraction: 0.5 s over
// 200000 messages gives 2.5 us. count must not be zero.
double MicrosecondsPer(Clock::duration total, long count)
{
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(count);
}

void CrossThreadSends(long count)
{
    // A plain long is enough here because it is read only after the worker has been joined.
    long handled = 0;
    const HWND window = CreateWindow([&](HWND, unsigned, WPARAM wParam, LPARAM) -> LRESULT {
        ++handled;
        return wParam;
    });
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    // done is set after the last SendMessage has returned, so the wait below cannot end while
    // sends are still to come.
    std::thread worker([&] {
        for (long i = 0; i < count; ++i) SendMessage(window, 90029, i, 0);
        done = true;
    });
    // This thread has to keep pumping while the worker sends, since each send waits for its answer
    // before the next one starts. The five minutes bound the wait.
    ProcessMessagesUntil([&] { return done.load(); }, std::chrono::minutes(5));
    worker.join();
    const auto total = Clock::now() - start;
    std::printf("cross-thread SendMessage round trip: %8.2f us  (%ld sends, %ld handled)\n",
                MicrosecondsPer(total, count), count, handled);
    DestroyWindow(window);
}

void PostsThenPump(long count)
{
    long handled = 0;
    const HWND window = CreateWindow([&](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    const auto start = Clock::now();
    std::thread worker([&] {
        for (long i = 0; i < count; ++i) PostMessage(window, 2025, i, 0);
    });
    // Joining before the pump keeps the two costs apart: all the messages are posted before the
    // first is handled here. The posting figure therefore also carries the start and end of the
    // thread.
    worker.join();
    const auto posted = Clock::now();
    ProcessMessages();
    const auto pumped = Clock::now();
    std::printf("PostMessage from a worker:           %8.3f us each\n", MicrosecondsPer(posted - start, count));
    std::printf("ProcessMessages per posted message:  %8.3f us each (%ld handled)\n",
                MicrosecondsPer(pumped - posted, count), handled);
    DestroyWindow(window);
}

void SameThreadSends(long count)
{
    const HWND window = CreateWindow([](HWND, unsigned, WPARAM wParam, LPARAM) -> LRESULT { return wParam; });
    // The handler returns wParam, which is 1 in each send, so the printed sum equals count when
    // every send was answered.
    long sum = 0;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) sum += SendMessage(window, 1, 1, 0);
    std::printf("same-thread SendMessage:             %8.3f us each (sum %ld)\n",
                MicrosecondsPer(Clock::now() - start, count), sum);
    DestroyWindow(window);
}

}  // namespace

int main()
{
    CrossThreadSends(100000);
    PostsThenPump(200000);
    SameThreadSends(1000000);
    return 0;
}
