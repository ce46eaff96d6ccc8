// The frame of one engine run (see CEngineRunFrame.h).

#include "host/CEngineRunFrame.h"

#include <algorithm>

#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtilResults.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

TEngineRunFrame::TEngineRunFrame(TCEngine& engine, TCDeviceData& device) : engine_(engine), device_(device) {}

TEngineRunFrame::~TEngineRunFrame() { CloseAll(); }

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

std::FILE* TEngineRunFrame::Open(const std::string& path, bool listed)
{
    std::FILE* file = TCEMUtil::OpenResultFile(path);
    if (file != nullptr) opened_.push_back(TOpened{path, file});
    if (listed) list_.push_back(path);
    return file;
}

std::FILE* TEngineRunFrame::OpenSParameters(const std::string& path)
{
    std::FILE* file = Open(path, true);
    const TSResultHeaderData header = ResultHeaderOfDevice(device_);
    TCEngine::WriteSParameterHeader(file, &header);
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
    scanned->Current = points > 1 ? from + (to - from) * static_cast<long double>(k) / (points - 1) : from;
}

bool TEngineRunFrame::ForEachScanPoint(const std::function<bool(int point)>& body) const
{
    const int points = ScanPoints();
    for (int k = 0; k < points; ++k) {
        plat::CheckSuspended();
        if (engine_.Cancel) return false;
        SetScanPoint(k);
        if (!body(k)) return false;
    }
    return true;
}

double TWavelengthSweep::At(int i) const
{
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
    if (sweep.Variable == nullptr) return sweep;
    if (wholeSweep) {
        sweep.Points = std::max(1, sweep.Variable->GetPoints());
        sweep.From = static_cast<double>(sweep.Variable->GetFrom());
        sweep.To = static_cast<double>(sweep.Variable->GetTo());
    } else {
        sweep.Points = 1;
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
    return ::ForEachWavelength(engine_, sweep, body);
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
    }
    CloseAll();
    return list_;
}

std::nullopt_t TEngineRunFrame::Fail(const std::string& text, bool show)
{
    WriteLogLine(text);
    if (show) plat::ShowMessage(text);
    return Abandon();
}

std::nullopt_t TEngineRunFrame::Abandon()
{
    DeleteOpened();
    CloseAll();
    list_.clear();
    return std::nullopt;
}

void TEngineRunFrame::DeleteOpened()
{
    for (const TOpened& f : opened_) TCEMUtil::DeleteFileIfExists(f.Path);
}

void TEngineRunFrame::CloseAll()
{
    for (TOpened& f : opened_) {
        TCEMUtil::CloseResultFile(f.File);
        f.File = nullptr;
    }
}
