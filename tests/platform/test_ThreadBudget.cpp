// The thread rule: one thread for small or nested regions, the user's count when
// OMP_NUM_THREADS is set, otherwise no more than the work's shares and the free cores.
#include "platform/ThreadBudget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
