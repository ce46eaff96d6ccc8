// The thread rule: one thread for small or nested regions, the user's count when
// OMP_NUM_THREADS is set, otherwise no more than the work's shares and the free cores;
// the free cores from synthetic looks at the load (this process's own threads left
// out, the first look, the average) and from this process's spinning threads.
#include "platform/ThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets or clears OMP_NUM_THREADS for one scope and puts the old value back.
class ScopedThreadsVariable {
public:
    explicit ScopedThreadsVariable(const char* value)
    {
        if (const char* old = std::getenv("OMP_NUM_THREADS")) saved_ = old;
        if (value)
            setenv("OMP_NUM_THREADS", value, 1);
        else
            unsetenv("OMP_NUM_THREADS");
    }
    ~ScopedThreadsVariable()
    {
        if (saved_)
            setenv("OMP_NUM_THREADS", saved_->c_str(), 1);
        else
            unsetenv("OMP_NUM_THREADS");
    }

private:
    std::optional<std::string> saved_;
};

// One share of work: kMinNanosPerThread at 1 ns a cell.
constexpr double kShare = plat::kMinNanosPerThread;

TEST(ThreadBudget, SmallNestedOrSingleThreadedRegionsRunOnOneThread)
{
    struct Case {
        const char* variable;
        double cells;
        int limit;
        bool nested;
    };
    const Case cases[] = {
        {"8", 1.9 * kShare, 8, false},                                 // below two shares, even with the user's count
        {nullptr, 1.9 * kShare, 8, false}, {"8", 1e9, 8, true},        // inside a parallel region
        {nullptr, 1e9, 8, true},           {"1", 1e9, 1, false},       // a limit of one
        {nullptr, 0.0, 8, false},          {nullptr, -5.0, 8, false},  // nonsense work
    };
    for (const Case& c : cases) {
        const ScopedThreadsVariable variable(c.variable);
        EXPECT_EQ(plat::RegionThreadsFor(c.cells, 1.0, c.limit, c.nested), 1)
            << (c.variable ? c.variable : "unset") << " " << c.cells << " " << c.limit << " " << c.nested;
    }
}

TEST(ThreadBudget, TheUsersCountWinsOverTheLoad)
{
    const ScopedThreadsVariable variable("6");
    EXPECT_TRUE(plat::UserSetThreads());
    // Two shares of work on six threads: the user asked for six.
    EXPECT_EQ(plat::RegionThreadsFor(2.0 * kShare, 1.0, 6, false), 6);
    EXPECT_EQ(plat::RegionThreadsFor(1e12, 1.0, 6, false), 6);
}

TEST(ThreadBudget, WithoutTheUsersCountThreadsFollowTheWorkAndTheFreeCores)
{
    const ScopedThreadsVariable variable(nullptr);
    EXPECT_FALSE(plat::UserSetThreads());
    const int allowed = plat::AllowedCores();
    ASSERT_GE(allowed, 1);
    const int free = plat::FreeCores();
    EXPECT_GE(free, 1);
    EXPECT_LE(free, allowed);
    for (double shares : {2.0, 3.5, 7.0, 1e6}) {
        const int threads = plat::RegionThreadsFor(shares * kShare, 1.0, 64, false);
        EXPECT_GE(threads, 1) << shares;
        // No more than the whole shares, the free cores (sampled again: the load moves)
        // and the allowed ones.
        EXPECT_LE(threads, int(shares)) << shares;
        EXPECT_LE(threads, allowed) << shares;
    }
    // The same work at a tenth of the cost a cell needs ten times the cells.
    EXPECT_EQ(plat::RegionThreadsFor(1.5 * kShare, 1.0, 64, false), 1);
    EXPECT_EQ(plat::RegionThreadsFor(15.0 * kShare, 0.1, 64, false), 1);
}

// Other programs' load from looks at the machine: the runnable tasks less this
// process's own threads. The first look takes the count now where the load is rising
// (above the minute's average) and the mean of the two where it is falling.
TEST(ThreadBudget, FirstLookLeavesOutOwnThreadsAndTrustsOnlyARisingCount)
{
    struct Case {
        const char* name;
        plat::LoadSample sample;
        double others;
    };
    const Case cases[] = {
        {"rising: the count now", {9, 2.0, 3}, 6.0},
        {"rising from a quiet minute", {8, 0.0, 1}, 7.0},
        {"level", {5, 4.0, 1}, 4.0},
        {"falling: the mean with the minute", {4, 7.0, 1}, 5.0},
        {"falling, own threads left out", {6, 2.0, 5}, 1.5},
        {"only own threads run", {6, 0.0, 6}, 0.0},
        {"own threads counted beyond the machine's", {2, 0.0, 4}, 0.0},
    };
    for (const Case& c : cases) {
        plat::LoadAverage average;
        EXPECT_FALSE(average.Started());
        EXPECT_DOUBLE_EQ(average.Add(c.sample, 123.0), c.others) << c.name;
        EXPECT_TRUE(average.Started());
        EXPECT_DOUBLE_EQ(average.Others(), c.others) << c.name;
    }
}

// Later looks move the estimate towards the new count by 1 - e^(-t/1 s): a moment's
// spike moves it a little, a lasting change takes it over within seconds.
TEST(ThreadBudget, LaterLooksAverageOverAboutASecond)
{
    plat::LoadAverage average;
    average.Add({1, 0.0, 1}, 0.0);  // a quiet machine
    ASSERT_DOUBLE_EQ(average.Others(), 0.0);
    const double spike = average.Add({9, 0.0, 1}, 0.05);  // eight busy for one look of 50 ms
    EXPECT_NEAR(spike, 8.0 * (1.0 - std::exp(-0.05)), 1e-12);
    EXPECT_EQ(plat::FreeCoresGiven(8, spike), 8);
    for (int look = 0; look < 60; ++look) average.Add({9, 0.0, 1}, 0.05);  // 3 s more
    EXPECT_NEAR(average.Others(), 8.0, 8.0 * std::exp(-3.0));
    EXPECT_EQ(plat::FreeCoresGiven(8, average.Others()), 1);
    // Own threads that start running are not others' load: the estimate stays.
    const double before = average.Others();
    EXPECT_NEAR(average.Add({15, 0.0, 7}, 1.0), before + (1.0 - std::exp(-1.0)) * (8.0 - before), 1e-12);
    // Two looks at the same moment: the second changes nothing.
    const double kept = average.Others();
    EXPECT_DOUBLE_EQ(average.Add({1, 0.0, 1}, 0.0), kept);
}

TEST(ThreadBudget, FreeCoresAreTheAllowedOnesLessTheBusyOnesAndAtLeastOne)
{
    struct Case {
        int allowed;
        double others, free;
    };
    const Case cases[] = {
        {8, 0.0, 8}, {8, 0.4, 8}, {8, 0.6, 7}, {8, 3.5, 4}, {8, 7.0, 1}, {8, 7.6, 1}, {8, 40.0, 1}, {1, 0.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::FreeCoresGiven(c.allowed, c.others), c.free) << c.allowed << " " << c.others;
}

// Threads of this process that spin are counted as its own: running or ready to run.
TEST(ThreadBudget, OwnRunnableThreadsCountsThisProgramsSpinningThreads)
{
    EXPECT_GE(plat::OwnRunnableThreads(), 1);
    constexpr int kSpinning = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSpinning; ++t)
        threads.emplace_back([&] {
            started.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {}
        });
    while (started.load() < kSpinning) std::this_thread::yield();
    const int counted = plat::OwnRunnableThreads();
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_GE(counted, kSpinning + 1) << "the caller and the spinning threads";
}

}  // namespace
