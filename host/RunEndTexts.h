#pragma once
// The texts with which the project task ends a run. The host program reads
// from the message boxes which message says why a write-back failed; whether
// a signal came before the run committed it learns from the stop gate
// (platform/StopGate.h).

// The end-of-run box of a run that computed every item.
inline constexpr const char* RunFinishedText = "Calculation finished.";
// The end-of-run box of a cancelled run.
inline constexpr const char* RunCancelledText = "The irrelevant results have been deleted.";
// The message shown when the result list of a run could not be written back
// (followed by the project path).
inline constexpr const char* WriteBackFailedText = "The results could not be written into the project file ";
// The message of a run that a fault (an exception) ended before its end.
inline constexpr const char* RunFaultText = "There are some errors during the project run";
