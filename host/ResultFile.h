#pragma once
// Result files written whole or not at all.
//
// Another run of the same project (another process) may read a device's
// result file while this run writes it. A result file is therefore written
// under a temporary name in its own folder and renamed over its final name
// only when it is complete and closed: a reader sees the previous file or the
// new one, never a part of it.
//
// Engines open with OpenResultFile, end a file they keep with
// CloseResultFile and one they give up with DiscardResultFile (the temporary
// goes, the file of that name is left as it was). A device task runs its
// engine inside a TResultFileRun, which holds back the deletion of the
// previous run's results until the run ends, so that files the run writes
// again replace their old versions instead of leaving a gap.
//
// A temporary is named "<final name>.part-<process>-<count>"; one whose
// process has ended (a run killed while writing) is removed by the next run
// that writes into its folder. The temporaries a process holds are kept
// among its temporaries (platform/Temporaries.h), so that a program that
// must end at once removes them first.

#include <cstdio>
#include <set>
#include <string>

namespace TCEMUtil {

// Opens a new temporary file beside path for writing; null when it cannot
// be made (ResultFileError says why). The first open in a folder removes the
// temporaries that processes which no longer exist left there.
std::FILE* OpenResultFile(const std::string& path);

// Closes the file; a file from OpenResultFile is renamed over its final name
// when everything was written. False when writing, closing or renaming
// failed (the temporary is then removed and the previous file left).
// Any other file is just closed. A null file is no error.
bool CloseResultFile(std::FILE* file);

// The system's reason for the last failure of OpenResultFile or
// CloseResultFile on this thread ("No space left on device"); empty when the
// close failed because the run deleted the file while writing it.
std::string ResultFileError();

// How many opens and closes of result files have failed on this thread (a
// file the run deleted while writing it does not count): a run that saw the
// count grow has left files unwritten.
unsigned long ResultFileFailures();

// Closes a file from OpenResultFile and removes its temporary; the file of
// its final name is left as it was. Any other file is just closed.
void DiscardResultFile(std::FILE* file);

// Removes the temporary of a result file still open under that final name
// (the file stays open, its later close writes nothing); used by
// DeleteFileIfExists, so that a run deleting a file it is writing never
// lets the part written appear.
void DropOpenResultFile(const std::string& path);

// Deletes a previous run's result file: at once, or, inside a
// TResultFileRun on this thread, when the run ends unless the run has
// written the file again by then.
void RetireOldResult(const std::string& path);

// The scope of one engine run on the current thread (see above).
class TResultFileRun {
public:
    TResultFileRun();
    ~TResultFileRun();
    TResultFileRun(const TResultFileRun&) = delete;
    TResultFileRun& operator=(const TResultFileRun&) = delete;

private:
    TResultFileRun* outer_;
    std::set<std::string> retired_;
    friend void RetireOldResult(const std::string& path);
    friend std::FILE* OpenResultFile(const std::string& path);
};

}  // namespace TCEMUtil
