#pragma once
// The frame of one engine run, which every engine's Execute shares: the
// device's result base path, the previous run's results retired and the
// result folder made; the run's result files, opened, listed and headed; the
// structure scan; the refusal of a device the run cannot compute; and the
// ending: files closed, after a cancel deleted with the list emptied, after an
// exception deleted with no list at all; and the two loops of a run, over the
// structure scan's points and over the wavelength sweep. The frame knows no
// physics: an engine hands the loops what one point computes and writes.

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TCEngParameter;

// How the wavelength of sweep point i of n (first value `from`, last `to`) is
// computed. All three space the points evenly, but they round differently, so
// the same sweep gives values that differ in the last bit from rule to rule;
// each engine keeps the rule its results were always computed with (a result
// file prints the wavelength and what was computed at it to the last digit).
// With one point every rule gives `from`.
enum class TSweepRule {
    SpanTimesIndex,  // from + (to - from) * i / (n - 1)
    IndexTimesStep,  // from + i * ((to - from) / (n - 1))
    FractionOfSpan,  // from + (i / (n - 1.0)) * (to - from)
};

// The wavelength points of a run, read once from the device's wavelength
// (its variable 0).
struct TWavelengthSweep {
    TCEngParameter* Variable = nullptr;  // null: the device has no wavelength
    int Points = 0;                      // 0 without a wavelength variable
    double From = 0, To = 0;
    TSweepRule Rule = TSweepRule::SpanTimesIndex;

    // The wavelength of point i by the sweep's rule.
    double At(int i) const;
    // (to - from) / (n - 1): the spacing of the points; 0 for one point.
    double Step() const;
};

// The result file of one polarisation of a run.
struct TPolarisationFile {
    std::string Path;  // <base>.ex... or <base>.ey...
    std::FILE* File = nullptr;
    bool Y = false;
};

// Runs `body` for each point of `sweep` in order, with the point's index and
// wavelength, the sweep's variable (if any) set to it first. Before each point
// the run holds while it is suspended and stops when the engine is cancelled;
// the body stops it by returning false. False when the loop ended before its
// last point. For a sweep of no device (the circuit engine's, over its
// devices' wavelength grid); a device's run calls the frame's.
bool ForEachWavelength(const TCEngine& engine, const TWavelengthSweep& sweep,
                       const std::function<bool(int index, double wavelength)>& body);

class TEngineRunFrame {
public:
    TEngineRunFrame(TCEngine& engine, TCDeviceData& device);
    ~TEngineRunFrame();  // closes what is still open (kept as written)
    TEngineRunFrame(const TEngineRunFrame&) = delete;
    TEngineRunFrame& operator=(const TEngineRunFrame&) = delete;

    // --- results --------------------------------------------------------------
    // The device's result base path (<folder>/Sim/<number> or .../Scan/...), the
    // previous results of the run kind retired, the folder made. False when the
    // device has no result folder or it cannot be made: nothing is written then.
    bool PrepareResults(bool sParameterRun);
    // The base path of results numbered `number` in the device's folder, the
    // folder made, nothing retired: for an engine whose files keep one number
    // whatever the device's (a waveguide's mode files are number 1, where the
    // 3D engines read them) and that retires its previous files itself.
    bool PrepareNumberedResults(int number);
    const std::string& Base() const { return base_; }

    // Opens a result file of the run (null when it cannot be made); `listed`
    // puts it on the result list now. The frame closes it at the end, and
    // deletes it when the run is cancelled or fails.
    std::FILE* Open(const std::string& path, bool listed);
    // Opens an S-parameter file, listed, with the device's header.
    std::FILE* OpenSParameters(const std::string& path);
    // Opens the result file of each polarisation asked for, X before Y:
    // <base>.ex.spm / .ey.spm, listed and headed, for an S-parameter run;
    // <base>.ex.fld / .ey.fld, unlisted (the run lists a file when it writes
    // its first block), for a field run.
    std::vector<TPolarisationFile> OpenPolarisationFiles(bool x, bool y, bool sParameterRun);
    // The run's result list, in the order of the files: a field run adds a file
    // when it writes its first block.
    TResultFileList& Listed() { return list_; }
    // The open file of that path; null when it is not open (never opened,
    // its open failed, or dropped).
    std::FILE* File(const std::string& path) const;
    // Gives up a file before the end (a finish request cut its part of the
    // run short): closed unwritten, the file of its name deleted, off the list.
    void Drop(const std::string& path);
    // Gives up a file and leaves the file of its name as it was (the previous
    // run's, which the engine then deletes or keeps by its own rule): closed
    // unwritten, off the list, no longer deleted by a cancel or failure.
    void GiveUp(const std::string& path);

    // --- the structure scan ---------------------------------------------------
    // The scanned parameter of a scan run: the device's last variable, one
    // beyond its wavelength (variable 0). Null otherwise.
    TCEngParameter* Scanned() const;
    // Points of the structure scan, at least 1.
    int ScanPoints() const;
    // Sets the scanned parameter to point k of ScanPoints(), evenly from its
    // first to its last value.
    void SetScanPoint(int k) const;
    // Runs `body` for each scan point in order, the scanned parameter set to
    // the point's value first. Before each point the run holds while it is
    // suspended and stops when the engine is cancelled; the body stops it by
    // returning false. False when the loop ended before its last point.
    // A loop its body stops (a failure: not a cancel or a finish request)
    // leaves the files it was filling incomplete: the files written during
    // the loop and the S-parameter files that hold nothing but their header
    // then are given up at the end (Finish), the files of those names deleted.
    bool ForEachScanPoint(const std::function<bool(int point)>& body) const;

    // --- the wavelength sweep -------------------------------------------------
    // The device's wavelength sweep, its points computed by `rule`: its points
    // from the first to the last value, or (`wholeSweep` false: a field run)
    // the current value alone, as one point.
    TWavelengthSweep Wavelengths(TSweepRule rule, bool wholeSweep = true) const;
    // Runs `body` for each point of `sweep` in order, with the point's index
    // and wavelength, the wavelength variable set to it first; holding,
    // cancel, stopping and the files of a stopped loop as in ForEachScanPoint.
    bool ForEachWavelength(const TWavelengthSweep& sweep,
                           const std::function<bool(int index, double wavelength)>& body) const;

    // --- refusal and the ending -----------------------------------------------
    // A device the run cannot compute: the message, then the run is cancelled.
    void Refuse(const std::string& text);
    // The end of a run that went through: files closed; after a cancel they are
    // deleted and the list is emptied; the files a stopped loop left
    // incomplete are given up as Drop does. A file that could not be made, written,
    // closed or put in place is left off the list and named, with the
    // system's reason, in one message. The result list.
    TResultFileList Finish();
    // The end of a failed run (an exception): the text logged and, when `show`,
    // shown; the files deleted and closed; no list. Called while an allocation
    // failure is being handled, the text names the device and its grid first.
    std::nullopt_t Fail(const std::string& text, bool show);
    // The end of a run given up after its files were opened, its message shown
    // by the engine: the files deleted and closed; no list.
    std::nullopt_t Abandon();

private:
    struct TOpened {
        std::string Path;
        std::FILE* File = nullptr;
        unsigned long long HeaderLength = 0;  // an S-parameter file's header; 0 for others
    };
    struct TUnwritten {
        std::string Path;
        std::string Reason;
    };
    void DeleteOpened();
    // The lengths of the open files, in the order of opened_.
    std::vector<unsigned long long> OpenLengths() const;
    // A loop stopped by its body: notes the files it leaves incomplete
    // (`before`: OpenLengths at its start).
    void NoteStoppedLoop(const std::vector<unsigned long long>& before) const;
    // Closes the open files; `keep`: they are results to keep, and a failure
    // is recorded for the message.
    void CloseAll(bool keep);
    void ReportUnwritten();
    // Whether the exception being handled is an allocation failure.
    static bool OutOfMemory();
    std::string MemoryFaultText(const std::string& text) const;

    TCEngine& engine_;
    TCDeviceData& device_;
    std::string base_;
    std::vector<TOpened> opened_;
    std::vector<TUnwritten> unwritten_;
    TResultFileList list_;
    // Noted by the loops, which engines run on a frame they hold as const.
    mutable std::set<std::string> incomplete_;
};
