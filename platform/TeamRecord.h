#pragma once
// What the teams of one kind of parallel region lately made of their threads, so that
// a region whose threads wait for each other often (a pipeline, a barrier every step)
// does not run slower on several threads than on one when the machine's cores are busy
// with other work.
//
// A thread that waits sleeps; on a busy core a woken thread gets the core back only
// when the scheduler gives its turn, some milliseconds later, so a team whose threads
// wait for each other thousands of times a second then works less than one thread
// alone would: the 2D FDTD grating on three threads beside a busy loop on each of its
// three cores took eight times as long as on one, its threads working a tenth of the
// time. The record measures each team's work (the CPU time its threads spent, over the
// region's wall time: the cores it kept busy); a team that kept less than one core busy
// makes the regions after it run on one thread, and a team is tried again now and then
// (after a time on one thread that doubles with each try that fails), so that the
// threads come back when the machine is free again. A machine whose load leaves the
// process no second core starts on one thread. The count only changes how the
// work is shared, never the result.

#include <mutex>

namespace plat {

// CPU seconds the calling thread has run.
double ThreadCpuSeconds();

class CTeamRecord {
public:
    // `freeCores`: the cores other programs leave this process (FreeCores; tests give
    // their own), looked at once, before the first region.
    explicit CTeamRecord(int (*freeCores)() = nullptr);

    // The threads for the next region for which `threads` were chosen: `threads`, or
    // one while the teams lately kept less than a core busy.
    int Threads(int threads);

    // After a region of `threads` threads that took `wallSeconds` while its threads
    // ran `cpuSeconds` in all.
    void Record(int threads, double wallSeconds, double cpuSeconds);

    // Whether regions now run on one thread in place of the count chosen.
    bool Reduced() const;

    // A region shorter than this tells too little (its team's start dominates).
    static constexpr double kMinWallSeconds = 2e-3;
    // A team that keeps fewer cores busy than this does no better than one thread.
    static constexpr double kMinBusyCores = 1.0;
    // Seconds on one thread before the first try of a team, and the longest wait.
    static constexpr double kFirstTry = 0.4, kLastTry = 12.8;
    // The time on one thread before a try is also at least this many times the failed
    // team's region.
    static constexpr double kTryCost = 20.0;

private:
    int (*freeCores_)();
    mutable std::mutex mutex_;
    bool started_ = false;
    bool reduced_ = false;
    bool trying_ = false;          // the team of the current try is out
    double oneThreadSeconds_ = 0;  // wall time on one thread since the team was dropped
    double nextTry_ = kFirstTry;
};

// Measures one region for a record: constructed before the region, each thread of the
// team adds its CPU time (AddThread, from a CThreadWork of its own), and the destructor
// records the region's wall time and their sum. Without a record (null) the region
// takes the threads chosen and nothing is recorded.
class CTeamRegion {
public:
    CTeamRegion(CTeamRecord* record, int threads);
    ~CTeamRegion();
    CTeamRegion(const CTeamRegion&) = delete;
    CTeamRegion& operator=(const CTeamRegion&) = delete;

    int Threads() const { return threads_; }
    void AddThread(double cpuSeconds);

private:
    CTeamRecord* record_;
    int threads_;
    double start_;
    std::mutex mutex_;
    double cpu_ = 0;
};

// One thread's part of a measured region: its CPU time from construction to
// destruction, added to the region.
class CThreadWork {
public:
    explicit CThreadWork(CTeamRegion& region) : region_(region), start_(ThreadCpuSeconds()) {}
    ~CThreadWork() { region_.AddThread(ThreadCpuSeconds() - start_); }
    CThreadWork(const CThreadWork&) = delete;
    CThreadWork& operator=(const CThreadWork&) = delete;

private:
    CTeamRegion& region_;
    double start_;
};

}  // namespace plat
