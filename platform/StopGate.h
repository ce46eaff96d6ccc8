#pragma once
// A run's point of no return against the user's request to stop it.
//
// The host program asks the run to stop when the user interrupts it (a
// signal); the run, once it has computed every item, commits to finishing
// and recording its results. Whichever comes first holds: a stop before the
// commit cancels the run (it can no longer commit), a stop after it comes
// too late (the run finishes and records, and its status is its own). The
// host learns which from RequestStop's answer, so that its exit status and
// the project file always agree.
//
// The process has one gate, shared by the host program and the module
// (this library is loaded once per process); it serves a host that runs
// one project per process, as venq does. The state is one atomic word, so
// every call is safe in a signal handler.
#include <atomic>

namespace plat {

class TStopGate {
public:
    // The host: true when the stop came in time (nothing committed so far,
    // and nothing will); false when a run had committed already.
    bool RequestStop();
    // The run at its point of no return: true when it may finish and record;
    // false when a stop came first and it must end as cancelled.
    bool Commit();
    bool StopRequested() const { return state_.load() == kStopped; }
    // How many stops were asked for, in time or not: a caller that raised a
    // signal waits for the count to grow to know that it was taken.
    unsigned long Requests() const { return requests_.load(); }

private:
    static constexpr int kOpen = 0;
    static constexpr int kStopped = 1;
    static constexpr int kCommitted = 2;
    std::atomic<int> state_{kOpen};
    std::atomic<unsigned long> requests_{0};
};

// The gate of this process.
TStopGate& ProcessStopGate();

}  // namespace plat
