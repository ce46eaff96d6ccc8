#pragma once
// The texts with which the project task ends a run. The host program reads
// them from the message boxes: whether the computation ran to its end before
// a Ctrl-C, and which message says why a write-back failed.

// The end-of-run box of a run that computed every item.
inline constexpr const char* RunFinishedText = "Calculation finished.";
// The end-of-run box of a cancelled run.
inline constexpr const char* RunCancelledText = "The irrelevant results have been deleted.";
// The message shown when the result list of a run could not be written back
// (followed by the project path).
inline constexpr const char* WriteBackFailedText = "The results could not be written into the project file ";
// The message of a run that a fault (an exception) ended before its end.
inline constexpr const char* RunFaultText = "There are some errors during the project run";
