// Cost of tracked allocation: with memory logging off it should match a plain
// allocation; with it on, recording and removing a block should not grow with
// the number of blocks already held.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ArrayAllocators.h"
#include "runtime/VYRLog.h"

namespace {

// A log with MEM_LOG on, built in a temporary folder.
std::unique_ptr<TCVYRLog> MakeMemLog(std::filesystem::path& folder)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "venq-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer; on
    // failure the null result makes the caller skip its benchmark.
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    folder = pattern;
    // The unnamed stream closes at the end of this statement, so the setting is on disk before the
    // log is constructed.
    std::ofstream(folder / "VENQ.ini") << "MEM_LOG 1\n";
    const auto oldCwd = std::filesystem::current_path();
    const char* oldHome = std::getenv("VENQ_HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("VENQ_HOME", folder.c_str(), 1);
    std::filesystem::current_path(folder);
    // Folder and VENQ_HOME point at the temporary place only during this construction; both are
    // put back before returning, so later benchmarks see the process as it was.
    auto log = std::make_unique<TCVYRLog>();
    std::filesystem::current_path(oldCwd);
    if (oldHome != nullptr)
        ::setenv("VENQ_HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("VENQ_HOME");
    return log;
}

void BM_PlainArray(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The parentheses zero the elements, so the time includes writing n doubles: 128 bytes for
        // 16, 32 KiB for 4096.
        double* p = new double[n]();
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
}
BENCHMARK(BM_PlainArray)->Arg(16)->Arg(4096);

void BM_TrackedArrayMemLogOff(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        double* p = TrackedNewArray<double>(n);
        benchmark::DoNotOptimize(p);
        TrackedDeleteArray(p);
    }
}
BENCHMARK(BM_TrackedArrayMemLogOff)->Arg(16)->Arg(4096);

// One allocation and release while `range` other blocks are held.
void BM_TrackedArrayMemLogOn(benchmark::State& state)
{
    std::filesystem::path folder;
    auto log = MakeMemLog(folder);
    // SkipWithError does not leave the function, hence the return.
    if (!log || !log->MemLog()) {
        state.SkipWithError("no log");
        return;
    }
    std::vector<double*> held;
    // Filled before the timed loop, so only the extra block below is measured.
    for (int64_t i = 0; i < state.range(0); ++i) held.push_back(log->NewArray<double>(4));
    for (auto _ : state) {
        double* p = log->NewArray<double>(16);
        benchmark::DoNotOptimize(p);
        log->DeleteArray(p);
    }
    // Blocks go back through the log that handed them out, so this must precede its reset.
    for (double* p : held) log->DeleteArray(p);
    log.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TrackedArrayMemLogOn)->Arg(0)->Arg(1000)->Arg(100000);

void BM_NewDouble2D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double** a = NewDouble2D(n, n, 1.0);
        benchmark::DoNotOptimize(a);
        DeleteDouble2D(n, n, a);
    }
    // The first cast makes the product 64-bit; n = 1000 gives 8,000,000 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(n) * n * int64_t(sizeof(double)));
}
BENCHMARK(BM_NewDouble2D)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
