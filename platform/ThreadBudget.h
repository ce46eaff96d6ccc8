#pragma once
// How many threads a parallel region gets: the one rule every engine and kernel
// follows (docs/kernels.md, "Threads").
//
// A region (the work between two points where every thread waits for all the others)
// gets a thread for each full share of kMinNanosPerThread of its estimated one-thread
// time, no more threads than the cores the process may use that other programs leave
// free, and at least one. When OMP_NUM_THREADS is set, its count (or what the program
// set with omp_set_num_threads) is used for every region large enough to be split at
// all, whatever the load. Results never depend on the count: the kernels split work so
// that every cell meets the same operations whatever the number of threads.
//
// Waiting threads sleep rather than spin: unless the user set OMP_WAIT_POLICY or
// GOMP_SPINCOUNT, this library sets OMP_WAIT_POLICY=passive when it is loaded, which in
// the host program is before the OpenMP runtime reads its environment (see
// ThreadBudget.cpp for the programs where it is not).
#include <omp.h>

namespace plat {

// One-thread time a thread must get before a region takes another one: waking a
// sleeping thread and the barrier after the region cost some 10-30 microseconds.
inline constexpr double kMinNanosPerThread = 100e3;

// Threads for a region of `cells` cell updates (cells x steps between two barriers) of
// about `nanosPerCell` each on one thread, given the program's thread limit and whether
// the caller is already inside a parallel region.
int RegionThreadsFor(double cells, double nanosPerCell, int limit, bool nested);

// The same for the calling thread's OpenMP limit (omp_get_max_threads).
inline int RegionThreads(double cells, double nanosPerCell)
{
    return RegionThreadsFor(cells, nanosPerCell, omp_get_max_threads(), omp_in_parallel() != 0);
}

// Runs body(i) for every i in [0, count): on `threads` threads in equal contiguous shares
// (OpenMP's static schedule), or in order on the calling thread, with no parallel region,
// when `threads` is 1. A region of one thread still sets up a team and ends with a system
// call (some 0.7 us): a 3D BPM or bend run opens 10^5 regions on small slices and lost a
// quarter of its time to them. Callers take `threads` from RegionThreads.
template <typename Body>
void ParallelFor(int threads, int count, const Body& body)
{
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
#ifdef _OPENMP  // (this header is also read by files built without OpenMP)
#pragma omp parallel for schedule(static) num_threads(threads)
#endif
    for (int i = 0; i < count; ++i) body(i);
}

// Whether OMP_NUM_THREADS is set: the thread count is then the user's.
bool UserSetThreads();

// Cores this process may run on (its affinity mask), fixed at the first call.
int AllowedCores();

// Allowed cores minus those other programs keep busy (the runnable tasks the kernel
// reports besides this process's own, averaged over the last second or so); at least 1.
int FreeCores();

// The same for `allowed` cores of which `others` (an average, rounded here) are busy.
int FreeCoresGiven(int allowed, double others);

// One look at the machine's load.
struct LoadSample {
    double Runnable = 0;       // runnable tasks of the machine now, this process's own among them
    double MinuteAverage = 0;  // the one-minute load average
    int OwnRunnable = 1;       // this process's threads running or ready to run now
};

// The cores other programs keep busy, from successive looks at the load: each look
// counts the machine's runnable tasks less this process's own threads (its workers
// are not other programs' load), and the looks are averaged over about a second.
class LoadAverage {
public:
    // Takes a look made `seconds` after the previous one (not read for the first
    // look) and returns the new estimate.
    double Add(const LoadSample& sample, double seconds);
    double Others() const { return others_; }
    bool Started() const { return started_; }

private:
    double others_ = 0.0;
    bool started_ = false;
};

// This process's threads that are running or ready to run now, the caller among
// them (/proc/self/task); at least 1.
int OwnRunnableThreads();

}  // namespace plat
