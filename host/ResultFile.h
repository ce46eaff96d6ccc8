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
//
// Two runs of one project may work at once, in separate processes, each
// retiring the files its project listed when it read its result lists. A
// run therefore removes a result file only when it is one this process put
// in place and nobody has replaced since, or one that was already there
// before the project's lists were read (changed no later than the project
// file); a newer file is another run's result and stays. Putting a file in
// place and removing one each look at what lies under the name and act on it
// in one step under a lock of the folder, so neither step overtakes the other.

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// How many bytes were written to a file from OpenResultFile so far (those
// still in the stream's buffer included); 0 for any other file.
unsigned long long ResultFileLength(std::FILE* file);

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

// Removes the file under the rule above (any other kind of entry but a
// folder goes as well); inside a TResultRetirement on this thread it is moved
// aside instead. False when nothing was removed.
bool RemoveResultFile(const std::string& path);

// The scope of one project run on the current thread: the result files it
// removes are moved aside under temporary names, so that they can be put
// back when the project's lists still name them after the write-back (the
// write-back failed: the project on disk must not list a file that is gone).
// They are kept among the process's temporaries, so that a program that must
// end at once, before its write-back, puts them all back too.
// Made before the project's result lists are read.
class TResultRetirement {
public:
    explicit TResultRetirement(const std::string& projectPath);
    // Puts back what was not settled: the project was not written back.
    ~TResultRetirement();
    TResultRetirement(const TResultRetirement&) = delete;
    TResultRetirement& operator=(const TResultRetirement&) = delete;

    // After the write-back: each file moved aside that the project's lists
    // name now (`listed` reads them: the absolute, normalised paths; none
    // when they cannot be read, which puts every file back) is put back,
    // unless another file has taken its name meanwhile; every other one is
    // deleted. The lists are read only when a file was moved aside.
    void Settle(const std::function<std::optional<std::set<std::string>>()>& listed);

private:
    struct TMovedAside {
        std::string Final;
        std::string Aside;
    };
    // Whether a file last changed at that time was there before the lists were read.
    bool ChangedBeforeListing(const std::timespec& changed) const;
    bool MoveAside(const std::string& path);

    TResultRetirement* outer_;
    std::timespec listedBefore_{};
    std::vector<TMovedAside> movedAside_;
    friend bool RemoveResultFile(const std::string& path);
};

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
