#pragma once
// Signals at named points of a run, for the tests of what a signal does.
//
// With the environment variable VENQ_TEST_SIGNAL set to "<point>:<signal>"
// (signal INT, TERM, HUP or KILL), the first time the process passes the
// named point it sends itself the signal and, unless it is KILL, waits until
// the host program has taken it (ProcessStopGate counted the request; at
// most ten seconds) before it goes on. A test thus knows where the run was
// when the signal came, whatever the load. With ":hold" after the signal
// ("computed:INT:hold") the run then stays at the point for good, as an
// engine deep in a step that does not look at its cancel flag would, so
// that the program has to end the run itself. Without the variable, and at
// every other point, nothing happens.
//
// The points, in the order a run passes them: "start" (the host program,
// before it loads the module), "reading" (the module, before it reads the
// project), "result-file" (a result file has been opened under its
// temporary name), "scratch-folder" (a scratch folder has been made),
// "computed" (every item computed, before the run commits), "committed"
// (the run has committed, before the write-back), "recorded" (the results
// are written back, before the run reports its end).
namespace plat {

void SignalPoint(const char* point);

}  // namespace plat
