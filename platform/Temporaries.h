#pragma once
// Temporary files and folders of a run: those this process holds, and those
// that ended processes left behind.
//
// A run writes files under temporary names and works in scratch folders.
// The ones it still holds are kept here, so that a program that must end at
// once (a signal whose run does not stop in time) removes them before it
// exits. What a killed process left (SIGKILL cannot be caught) is removed by
// a later run, once LeftByEndedProcess says that its maker is gone.
#include <functional>
#include <string>

namespace plat {

// Makes a temporary by calling make (which returns its path, or an empty
// string when it made nothing) and keeps the path until ForgetTemporary.
// Once RemoveTemporaries has run, makes nothing and returns an empty string,
// so that no temporary appears after the clean-up.
std::string MakeTemporary(const std::function<std::string()>& make);

// The temporary was renamed into place or removed: it is no longer kept.
void ForgetTemporary(const std::string& path);

// Removes every kept temporary (a folder with all it holds). For a program
// about to end: later MakeTemporary calls make nothing.
void RemoveTemporaries();

// Whether what the process numbered `process` made at `path` was left by a
// process that has ended: no process has that number any more, or the one
// that has it started after the path last changed (the number was reused),
// and no process holds a lock (flock) on the path. A writer on another
// machine, or in another process namespace, that shares the folder holds its
// temporaries locked and keeps them. False when this cannot be told.
bool LeftByEndedProcess(long process, const std::string& path);

}  // namespace plat
