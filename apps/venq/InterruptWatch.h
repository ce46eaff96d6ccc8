#pragma once
// The signals that cancel a run: SIGINT (Ctrl-C), SIGTERM and SIGHUP (but a
// SIGHUP ignored when the program started, as under nohup, stays ignored).
//
// They are blocked in every thread and taken by a thread of its own, so one
// is seen at once, whatever the other threads do, even when it came before
// the run began (it waits, blocked, until the watch takes it). A signal asks
// the process's stop gate (platform/StopGate.h) to stop the run:
// - in time (the run has not committed): Interrupted() turns true, the main
//   thread cancels the run in order and the program ends with 128 + the
//   signal's number (130 for Ctrl-C). When that takes longer than the grace
//   time (a long read, an engine deep in a step), the watch ends the program
//   itself with that status, after removing the run's temporary files and
//   scratch folders and putting back the result files it had moved aside
//   (the project it did not write back still lists them). The project file
//   is only ever replaced whole, by a rename, and a run that cannot commit
//   never writes it back as complete.
// - too late (the run has computed every item and committed): the signal
//   cancels nothing; the run finishes and records, with its own status.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TInterruptWatch {
public:
    // Must run before any other thread is made: threads inherit the mask.
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    // Whether a signal came in time to stop the run.
    bool Interrupted() const;
    // The exit status of the stopped run: 128 + the signal's number.
    int Status() const;
    // The last line of a stopped run of the project.
    std::string CancelText() const;

    // The project whose run a signal cancels (named in the last line).
    void SetProject(const std::string& path);

    // The run has ended, or needs no cancel any more: the watch no longer
    // ends the program.
    void Finished();

private:
    void Watch();
    // Whether the signal stopped the run in time; when it came too late,
    // says so on standard error.
    bool TakeSignal(int signal);
    // Waits the grace time for the main thread; ends the program after it.
    void EndAfterGrace();

    sigset_t signals_{};
    std::atomic<int> signal_{0};  // the last signal taken
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool closing_ = false;
    std::string project_;
    std::thread thread_;
};
