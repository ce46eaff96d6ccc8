// The record of how teams of a kind of region fared: a team that kept less than a core
// busy (its threads waiting for each other's turns on a busy machine) makes the next
// regions run on one thread; a team is tried again after a time on one thread that
// doubles with each try that fails and starts afresh when a try works; regions too
// short to judge change nothing; a machine that leaves no second core starts on one
// thread. Fed synthetic measurements, so nothing here depends on the machine.
#include "platform/TeamRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

int OneFreeCore() { return 1; }
int FourFreeCores() { return 4; }

// Regions on one thread until the record tries a team again; the one-thread seconds
// that took (each region 10 ms).
double SecondsUntilTeam(plat::CTeamRecord& record)
{
    double seconds = 0;
    while (record.Threads(3) == 1 && seconds < 100) {
        record.Record(1, 0.01, 0.01);
        seconds += 0.01;
    }
    return seconds;
}

}  // namespace

TEST(TeamRecord, AStarvedTeamGoesToOneThreadAndIsTriedAgainLessOften)
{
    plat::CTeamRecord record(FourFreeCores);
    EXPECT_EQ(record.Threads(1), 1);
    EXPECT_EQ(record.Threads(3), 3);
    record.Record(3, 0.01, 0.027);  // 2.7 cores busy: kept
    EXPECT_EQ(record.Threads(3), 3);
    record.Record(3, 0.01, 0.001);  // a tenth of a core: one thread
    EXPECT_TRUE(record.Reduced());
    EXPECT_EQ(record.Threads(3), 1);
    const double first = SecondsUntilTeam(record);
    EXPECT_NEAR(first, plat::CTeamRecord::kFirstTry, 0.011);
    record.Record(3, 0.01, 0.001);  // the try fails: twice as long
    EXPECT_NEAR(SecondsUntilTeam(record), 2 * plat::CTeamRecord::kFirstTry, 0.011);
    record.Record(3, 0.01, 0.001);
    EXPECT_NEAR(SecondsUntilTeam(record), 4 * plat::CTeamRecord::kFirstTry, 0.011);
    for (int k = 0; k < 12; ++k) {  // the wait is bounded
        record.Record(3, 0.01, 0.001);
        EXPECT_LE(SecondsUntilTeam(record), plat::CTeamRecord::kLastTry + 0.011);
    }
    record.Record(3, 0.01, 0.025);  // a try that works: the team stays
    EXPECT_FALSE(record.Reduced());
    EXPECT_EQ(record.Threads(3), 3);
    record.Record(3, 0.01, 0.005);  // starved again: the first wait again
    EXPECT_NEAR(SecondsUntilTeam(record), plat::CTeamRecord::kFirstTry, 0.011);
    record.Record(3, 1.0, 0.5);  // a long region: the wait is a multiple of its time
    EXPECT_NEAR(SecondsUntilTeam(record), plat::CTeamRecord::kTryCost * 1.0, 0.011);
}

TEST(TeamRecord, ShortRegionsAreNotJudgedAndABusyMachineStartsOnOneThread)
{
    plat::CTeamRecord quiet(FourFreeCores);
    quiet.Record(3, 0.5 * plat::CTeamRecord::kMinWallSeconds, 0.0);
    EXPECT_FALSE(quiet.Reduced());
    EXPECT_EQ(quiet.Threads(3), 3);

    plat::CTeamRecord busy(OneFreeCore);
    EXPECT_EQ(busy.Threads(3), 1);
    EXPECT_TRUE(busy.Reduced());
    EXPECT_NEAR(SecondsUntilTeam(busy), plat::CTeamRecord::kFirstTry, 0.011);
}

// A measured region: the threads' CPU time is summed and recorded with the wall time;
// without a record the threads asked for are taken and nothing is judged.
TEST(TeamRecord, ARegionRecordsItsThreadsWork)
{
    plat::CTeamRecord record(FourFreeCores);
    {
        plat::CTeamRegion region(&record, 3);
        EXPECT_EQ(region.Threads(), 3);
        region.AddThread(0.0);  // threads that did nothing in a region long enough to judge
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(record.Reduced());
    plat::CTeamRegion alone(nullptr, 3);
    EXPECT_EQ(alone.Threads(), 3);
}
