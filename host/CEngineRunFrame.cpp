// The frame of one engine run (see CEngineRunFrame.h).

#include "host/CEngineRunFrame.h"

#include <algorithm>
#include <exception>
#include <new>

#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtilResults.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

TEngineRunFrame::TEngineRunFrame(TCEngine& engine, TCDeviceData& device) : engine_(engine), device_(device) {}

TEngineRunFrame::~TEngineRunFrame() { CloseAll(false); }

// An empty base path returns before DeleteOldResults, so nothing is deleted without a base. The
// old results go before the folder is made, so they are already gone when ForceResultDir fails.
bool TEngineRunFrame::PrepareResults(bool sParameterRun)
{
    base_ = TCEMUtil::ResultFileNaming(device_.Folder, device_.ScanFlag != 0, device_.Number);
    if (base_.empty()) return false;
    TCEMUtil::DeleteOldResults(base_, sParameterRun);
    return TCEMUtil::ForceResultDir(base_);
}

bool TEngineRunFrame::PrepareNumberedResults(int number)
{
    base_ = TCEMUtil::ResultFileNaming(device_.Folder, device_.ScanFlag != 0, number);
    return !base_.empty() && TCEMUtil::ForceResultDir(base_);
}

// A failed open still puts a listed path on the list; ReportUnwritten takes it off again at the
// end. The reason is read straight after the failure, before another file call.
std::FILE* TEngineRunFrame::Open(const std::string& path, bool listed)
{
    std::FILE* file = TCEMUtil::OpenResultFile(path);
    if (file != nullptr)
        opened_.push_back(TOpened{path, file});
    else
        unwritten_.push_back(TUnwritten{path, TCEMUtil::ResultFileError()});
    if (listed) list_.push_back(path);
    return file;
}

std::FILE* TEngineRunFrame::OpenSParameters(const std::string& path)
{
    std::FILE* file = Open(path, true);
    const TSResultHeaderData header = ResultHeaderOfDevice(device_);
    TCEngine::WriteSParameterHeader(file, &header);
    // Open has just appended this file, so back() is its entry; with a null file, back() would not
    // be this one. NoteStoppedLoop uses the length to recognise a file holding only its header.
    if (file != nullptr) opened_.back().HeaderLength = TCEMUtil::ResultFileLength(file);
    return file;
}

std::vector<TPolarisationFile> TEngineRunFrame::OpenPolarisationFiles(bool x, bool y, bool sParameterRun)
{
    std::vector<TPolarisationFile> files;
    for (const bool isY : {false, true}) {
        if (!(isY ? y : x)) continue;
        TPolarisationFile file;
        file.Y = isY;
        file.Path = base_ + (isY ? ".ey" : ".ex") + (sParameterRun ? ".spm" : ".fld");
        file.File = sParameterRun ? OpenSParameters(file.Path) : Open(file.Path, false);
        files.push_back(file);
    }
    return files;
}

std::FILE* TEngineRunFrame::File(const std::string& path) const
{
    for (const TOpened& f : opened_)
        if (f.Path == path && f.File != nullptr) return f.File;
    return nullptr;
}

// Acts only on a file that is still open. The path must not refer to a string inside opened_ or
// list_, because GiveUp erases from both and the path is used again afterwards.
void TEngineRunFrame::Drop(const std::string& path)
{
    if (File(path) == nullptr) return;
    GiveUp(path);
    TCEMUtil::DeleteFileIfExists(path);
}

void TEngineRunFrame::GiveUp(const std::string& path)
{
    for (auto f = opened_.begin(); f != opened_.end();) {
        if (f->Path != path || f->File == nullptr) {
            ++f;
            continue;
        }
        TCEMUtil::DiscardResultFile(f->File);
        f = opened_.erase(f);
        std::erase(list_, path);
    }
}

// Needs two variables, because with one the last would be the wavelength itself. A last variable
// of another type also gives null, and the scan then counts as one point.
TCEngParameter* TEngineRunFrame::Scanned() const
{
    if (device_.ScanFlag == 0 || device_.GetVarsCount() < 2) return nullptr;
    return dynamic_cast<TCEngParameter*>(device_.GetVar(device_.GetVarsCount() - 1));
}

int TEngineRunFrame::ScanPoints() const
{
    const TCEngParameter* scanned = Scanned();
    return scanned != nullptr ? std::max(1, scanned->GetPoints()) : 1;
}

void TEngineRunFrame::SetScanPoint(int k) const
{
    TCEngParameter* scanned = Scanned();
    if (scanned == nullptr) return;
    const int points = ScanPoints();
    const long double from = scanned->GetFrom(), to = scanned->GetTo();
    // From 1 to 2 with 5 points, k = 2 gives 1 + 1 * 2 / 4 = 1.5 and k = 4 gives 2. One point
    // takes from, which avoids dividing by zero.
    scanned->Current = points > 1 ? from + (to - from) * static_cast<long double>(k) / (points - 1) : from;
}

bool TEngineRunFrame::ForEachScanPoint(const std::function<bool(int point)>& body) const
{
    const int points = ScanPoints();
    const std::vector<unsigned long long> before = OpenLengths();
    for (int k = 0; k < points; ++k) {
        plat::CheckSuspended();
        // Tested after the hold, so a cancel made during a suspension stops the loop before the
        // next point. No file is noted, since Finish deletes the opened files after a cancel.
        if (engine_.Cancel) return false;
        SetScanPoint(k);
        if (!body(k)) {
            NoteStoppedLoop(before);
            return false;
        }
    }
    return true;
}

std::vector<unsigned long long> TEngineRunFrame::OpenLengths() const
{
    std::vector<unsigned long long> lengths;
    for (const TOpened& f : opened_) lengths.push_back(TCEMUtil::ResultFileLength(f.File));
    return lengths;
}

void TEngineRunFrame::NoteStoppedLoop(const std::vector<unsigned long long>& before) const
{
    // A body that stops for a cancel or a finish request has not failed, so its files are not
    // marked.
    if (engine_.Cancel || engine_.FinishHDW) return;
    for (std::size_t k = 0; k < opened_.size(); ++k) {
        const TOpened& f = opened_[k];
        if (f.File == nullptr) continue;
        const unsigned long long length = TCEMUtil::ResultFileLength(f.File);
        // A file opened during the loop has no entry in before and is compared with 0. With before
        // {120} and lengths {120, 40} the second file counts as written; the first is marked only
        // if its header is 120 long.
        const bool written = length != (k < before.size() ? before[k] : 0);
        const bool headerOnly = f.HeaderLength > 0 && length == f.HeaderLength;
        if (written || headerOnly) incomplete_.insert(f.Path);
    }
}

double TWavelengthSweep::At(int i) const
{
    // Keeps the divisions by Points - 1 below from dividing by zero. From 1 to 2 with 5 points, i
    // = 3 gives 1.75 by each rule.
    if (Points <= 1) return From;
    switch (Rule) {
    case TSweepRule::SpanTimesIndex: return From + (To - From) * i / (Points - 1);
    case TSweepRule::IndexTimesStep: return From + i * Step();
    case TSweepRule::FractionOfSpan: return From + (i / (Points - 1.0)) * (To - From);
    }
    return From;
}

double TWavelengthSweep::Step() const { return Points > 1 ? (To - From) / (Points - 1) : 0.0; }

TWavelengthSweep TEngineRunFrame::Wavelengths(TSweepRule rule, bool wholeSweep) const
{
    TWavelengthSweep sweep;
    sweep.Rule = rule;
    sweep.Variable = dynamic_cast<TCEngParameter*>(device_.GetVar(0));
    // Points stays 0, so a loop over this sweep never calls its body and returns true.
    if (sweep.Variable == nullptr) return sweep;
    if (wholeSweep) {
        sweep.Points = std::max(1, sweep.Variable->GetPoints());
        sweep.From = static_cast<double>(sweep.Variable->GetFrom());
        sweep.To = static_cast<double>(sweep.Variable->GetTo());
    } else {
        sweep.Points = 1;
        // At gives From for one point, so a field run's loop runs once, at the variable's present
        // value.
        sweep.From = sweep.To = static_cast<double>(sweep.Variable->Current);
    }
    return sweep;
}

bool ForEachWavelength(const TCEngine& engine, const TWavelengthSweep& sweep,
                       const std::function<bool(int index, double wavelength)>& body)
{
    for (int i = 0; i < sweep.Points; ++i) {
        plat::CheckSuspended();
        if (engine.Cancel) return false;
        const double wavelength = sweep.At(i);
        if (sweep.Variable != nullptr) sweep.Variable->Current = wavelength;
        if (!body(i, wavelength)) return false;
    }
    return true;
}

bool TEngineRunFrame::ForEachWavelength(const TWavelengthSweep& sweep,
                                        const std::function<bool(int index, double wavelength)>& body) const
{
    const std::vector<unsigned long long> before = OpenLengths();
    bool stoppedByBody = false;
    // The :: picks the free function; without it the name would mean this method. False can come
    // from a cancel or from the body, so stoppedByBody records which, and only the body's stop
    // marks files.
    const bool whole = ::ForEachWavelength(engine_, sweep, [&](int index, double wavelength) {
        stoppedByBody = !body(index, wavelength);
        return !stoppedByBody;
    });
    if (stoppedByBody) NoteStoppedLoop(before);
    return whole;
}

void TEngineRunFrame::Refuse(const std::string& text)
{
    plat::ShowMessage(text);
    engine_.Cancel = true;
}

TResultFileList TEngineRunFrame::Finish()
{
    // Files deleted while open are given up, never renamed into place.
    if (engine_.Cancel) {
        DeleteOpened();
        list_.clear();
        unwritten_.clear();
    }
    // Drop ignores closed files, so this precedes CloseAll. CloseAll adds its failures to
    // unwritten_, so it precedes ReportUnwritten, which takes those paths off list_ before the
    // return.
    for (const std::string& path : incomplete_) Drop(path);
    incomplete_.clear();
    CloseAll(true);
    ReportUnwritten();
    return list_;
}

void TEngineRunFrame::ReportUnwritten()
{
    // A file the run deleted while writing it was given up on purpose.
    std::vector<TUnwritten> faults;
    for (TUnwritten& file : unwritten_) {
        // Must come before the move below, which takes the path away. An entry without a reason
        // leaves the list too but is not reported.
        std::erase(list_, file.Path);
        if (!file.Reason.empty()) faults.push_back(std::move(file));
    }
    unwritten_.clear();
    if (faults.empty()) return;
    std::string text = "Device \"" + device_.Name + "\": ";
    text += faults.size() == 1 ? "a result file could not be written" : "result files could not be written";
    for (const TUnwritten& file : faults) text += "\n\"" + file.Path + "\": " + file.Reason;
    WriteLogLine(text);
    plat::ShowMessage(text);
}

// Call it inside the catch handler, or OutOfMemory finds no exception and the text is used
// unchanged.
std::nullopt_t TEngineRunFrame::Fail(const std::string& text, bool show)
{
    const std::string said = OutOfMemory() ? MemoryFaultText(text) : text;
    WriteLogLine(said);
    if (show) plat::ShowMessage(said);
    return Abandon();
}

// The type is learnt by rethrowing the current exception and catching it here; the caller's
// handler still holds it afterwards.
bool TEngineRunFrame::OutOfMemory()
{
    const std::exception_ptr current = std::current_exception();
    if (!current) return false;
    try {
        std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string TEngineRunFrame::MemoryFaultText(const std::string& text) const
{
    std::string grid;
    const std::pair<const char*, const TCDvector*> axes[] = {{"X", device_.XLines.get()},
                                                             {"Y", device_.YLines.get()},
                                                             {"Z", device_.ZLines.get()}};
    // Axes without lines are skipped: 200 X lines, 150 Y lines and no Z lines give "200 X x 150
    // Y".
    for (const auto& [axis, lines] : axes) {
        if (lines == nullptr || lines->Count() == 0) continue;
        grid += (grid.empty() ? "" : " x ") + std::to_string(lines->Count()) + " " + axis;
    }
    return "Device \"" + device_.Name + "\": not enough memory for its grid" +
           (grid.empty() ? std::string() : " of " + grid + " mesh lines") +
           " (the memory or address space the process may use is exhausted); the device was not computed: " + text;
}

// The files are deleted while still open, so that closing them does not put them in place under
// their names.
std::nullopt_t TEngineRunFrame::Abandon()
{
    DeleteOpened();
    CloseAll(false);
    list_.clear();
    unwritten_.clear();
    return std::nullopt;
}

void TEngineRunFrame::DeleteOpened()
{
    for (const TOpened& f : opened_) TCEMUtil::DeleteFileIfExists(f.Path);
}

// Entries stay in opened_ with a null File, so a second call does nothing and File no longer finds
// them.
void TEngineRunFrame::CloseAll(bool keep)
{
    for (TOpened& f : opened_) {
        if (f.File == nullptr) continue;
        if (!TCEMUtil::CloseResultFile(f.File) && keep)
            unwritten_.push_back(TUnwritten{f.Path, TCEMUtil::ResultFileError()});
        f.File = nullptr;
    }
}
