// The stop gate: a stop and a run's commit exclude each other, whichever
// comes first holds, also when they come at the same moment.
#include "platform/StopGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using plat::TStopGate;

TEST(StopGate, AStopBeforeTheCommitCancelsTheRun)
{
    TStopGate gate;
    EXPECT_TRUE(gate.RequestStop());
    EXPECT_TRUE(gate.StopRequested());
    EXPECT_FALSE(gate.Commit());
    EXPECT_TRUE(gate.RequestStop());  // a second signal: still a stopped run
    EXPECT_EQ(gate.Requests(), 2u);
}

TEST(StopGate, AStopAfterTheCommitIsTooLate)
{
    TStopGate gate;
    EXPECT_TRUE(gate.Commit());
    EXPECT_FALSE(gate.RequestStop());
    EXPECT_FALSE(gate.StopRequested());
    EXPECT_TRUE(gate.Commit());
    EXPECT_EQ(gate.Requests(), 1u);  // counted all the same
}

// A stop and a commit on two threads at once: exactly one of them wins.
TEST(StopGate, AStopAndACommitAtOnceNeverBothHold)
{
    int stops = 0;
    int commits = 0;
    for (int round = 0; round < 200; ++round) {
        TStopGate gate;
        std::atomic<bool> go{false};
        bool committed = false;
        std::thread run([&] {
            while (!go.load()) std::this_thread::yield();
            committed = gate.Commit();
        });
        go = true;
        const bool stopped = gate.RequestStop();
        run.join();
        ASSERT_NE(stopped, committed) << round;
        stops += stopped;
        commits += committed;
    }
    EXPECT_EQ(stops + commits, 200);
}
