#include "platform/TeamRecord.h"

#include <time.h>

#include <algorithm>
#include <chrono>

#include "platform/ThreadBudget.h"

namespace plat {

namespace {

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double ThreadCpuSeconds()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

CTeamRecord::CTeamRecord(int (*freeCores)()) : freeCores_(freeCores != nullptr ? freeCores : FreeCores) {}

int CTeamRecord::Threads(int threads)
{
    if (threads <= 1) return threads;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
        // A machine that leaves this process no second core starts on one thread
        // (and tries a team soon): the first team would only show what the load says.
        started_ = true;
        reduced_ = freeCores_() <= 1;
    }
    if (!reduced_) return threads;
    if (oneThreadSeconds_ < nextTry_) return 1;
    trying_ = true;
    return threads;
}

void CTeamRecord::Record(int threads, double wallSeconds, double cpuSeconds)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (threads <= 1) {
        if (reduced_) oneThreadSeconds_ += wallSeconds;
        return;
    }
    const bool trial = trying_;
    trying_ = false;
    if (wallSeconds < kMinWallSeconds) return;  // too short to judge: as before
    if (cpuSeconds / wallSeconds >= kMinBusyCores) {
        reduced_ = false;
        nextTry_ = kFirstTry;
        return;
    }
    // Less than a core's work from the whole team: one thread until the next try,
    // which waits twice as long as the last when that was a try too, and at least
    // kTryCost times this team's time, so that the tries of long regions (a large grid's
    // run of steps) cost no more than a small share of the run.
    nextTry_ = std::max(reduced_ && trial ? std::min(2 * nextTry_, kLastTry) : kFirstTry, kTryCost * wallSeconds);
    reduced_ = true;
    oneThreadSeconds_ = 0;
}

bool CTeamRecord::Reduced() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return reduced_;
}

CTeamRegion::CTeamRegion(CTeamRecord* record, int threads)
    : record_(record), threads_(record != nullptr ? record->Threads(threads) : threads), start_(WallSeconds())
{
}

CTeamRegion::~CTeamRegion()
{
    if (record_ != nullptr) record_->Record(threads_, WallSeconds() - start_, cpu_);
}

void CTeamRegion::AddThread(double cpuSeconds)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    cpu_ += cpuSeconds;
}

}  // namespace plat
