#pragma once
// The frame of one engine run, which every engine's Execute shares: the
// device's result base path, the previous run's results retired and the
// result folder made; the run's result files, opened, listed and headed; the
// structure scan; the refusal of a device the run cannot compute; and the
// ending: files closed, after a cancel deleted with the list emptied, after an
// exception deleted with no list at all. The frame knows no physics: an
// engine runs its own scan points (and wavelength points) through it, and
// computes and writes what a point holds.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TCEngParameter;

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
    // The scanned parameter (the device's last variable) of a scan run; null
    // otherwise.
    TCEngParameter* Scanned() const;
    // Points of the structure scan, at least 1.
    int ScanPoints() const;
    // Sets the scanned parameter to point k of ScanPoints(), evenly from its
    // first to its last value.
    void SetScanPoint(int k) const;

    // --- refusal and the ending -----------------------------------------------
    // A device the run cannot compute: the message, then the run is cancelled.
    void Refuse(const std::string& text);
    // The end of a run that went through: files closed; after a cancel they are
    // deleted and the list is emptied. The result list.
    TResultFileList Finish();
    // The end of a failed run (an exception): the text logged and, when `show`,
    // shown; the files deleted and closed; no list.
    std::nullopt_t Fail(const std::string& text, bool show);
    // The end of a run given up after its files were opened, its message shown
    // by the engine: the files deleted and closed; no list.
    std::nullopt_t Abandon();

private:
    struct TOpened {
        std::string Path;
        std::FILE* File = nullptr;
    };
    void DeleteOpened();
    void CloseAll();

    TCEngine& engine_;
    TCDeviceData& device_;
    std::string base_;
    std::vector<TOpened> opened_;
    TResultFileList list_;
};
