#pragma once
// Temporary files and folders of a run: those this process holds, and those
// that ended processes left behind.
//
// A run writes files under temporary names, works in scratch folders and
// moves files it replaces aside until it knows whether they are still
// wanted. The ones it still holds are kept here, so that a program that must
// end at once (a signal whose run does not stop in time) removes them, and
// puts each file moved aside back, before it exits. What a killed process
// left (SIGKILL cannot be caught) is removed by a later run, once
// LeftByEndedProcess says that its maker is gone.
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

// Moves the file at `path` aside to `aside` (a rename within its folder)
// and keeps it as a temporary that goes back where it was: RemoveTemporaries
// puts it back instead of removing it. False when nothing was moved (the
// rename failed, or RemoveTemporaries has run).
bool MoveAside(const std::string& path, const std::string& aside);

// Ends the keeping of a file moved aside: puts it back under its name when
// `back`, removes it otherwise. Nothing when it is no longer kept:
// RemoveTemporaries has put it back already.
//
// A file goes back without replacing anything: a file that has taken the
// name since wins, and the copy moved aside is removed. Where the file
// system cannot put it back without replacing, the copy stays where it is
// (a later run removes it once this process has ended).
void SettleMovedAside(const std::string& aside, bool back);

// Removes every kept temporary (a folder with all it holds) and puts every
// file moved aside back. For a program about to end: later MakeTemporary
// and MoveAside calls make and move nothing.
void RemoveTemporaries();

// Whether what the process numbered `process` made at `path` was left by a
// process that has ended: no process has that number any more, or the one
// that has it started after the path last changed (the number was reused),
// and no process holds a lock (flock) on the path. A writer on another
// machine, or in another process namespace, that shares the folder holds its
// temporaries locked and keeps them. False when this cannot be told.
bool LeftByEndedProcess(long process, const std::string& path);

}  // namespace plat
