#include "engines/analytic/MMMRunFrame.h"

#include <cmath>
#include <exception>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/analytic/CMMMEngine.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

struct TPolarisationFile {
    std::string Path;
    std::FILE* File = nullptr;
    bool Opened = false;  // opened by this run (deleted after a cancel or failure)
};

class TFrame {
public:
    TFrame(TCEngine& engine, TCDeviceData& device, TMMMModel& model)
        : engine_(engine), device_(device), model_(model)
    {
    }

    std::optional<TResultFileList> Run(const std::string& exceptionText, bool appendReason)
    {
        try {
            return RunUnguarded();
        } catch (const std::exception& error) {
            Fail(appendReason ? exceptionText + error.what() + ")" : exceptionText);
        } catch (...) {
            Fail(appendReason ? exceptionText + "unknown error)" : exceptionText);
        }
        return std::nullopt;
    }

private:
    std::optional<TResultFileList> RunUnguarded()
    {
        TCBaseSolverPar* solver = device_.GetSolverPar(0);
        auto* wavelength = dynamic_cast<TCEngParameter*>(device_.GetVar(0));
        if (solver == nullptr || wavelength == nullptr || !device_.TopView) return std::nullopt;
        sParameterRun_ = solver->SParameterRun != 0;
        const std::string base = TCEMUtil::ResultFileNaming(device_.Folder, device_.ScanFlag != 0, device_.Number);
        if (base.empty()) return std::nullopt;
        TCEMUtil::DeleteOldResults(base, sParameterRun_);
        if (!TCEMUtil::ForceResultDir(base)) return std::nullopt;

        const int polarisation = solver->Polarization;
        const bool wantX = polarisation == 0 || polarisation == 2;
        const bool wantY = polarisation == 1 || polarisation == 2;
        files_[0].Path = base + (sParameterRun_ ? ".ex.spm" : ".ex.fld");
        files_[1].Path = base + (sParameterRun_ ? ".ey.spm" : ".ey.fld");
        int first = 1, last = 0;
        if (wantX) first = 0;
        if (wantY) last = 1;
        for (int k = first; k <= last; ++k) {
            if ((k == 0 && !wantX) || (k == 1 && !wantY)) continue;
            Open(k);
        }

        TCEngParameter* scanned = nullptr;
        int scanCount = 1;
        if (device_.ScanFlag != 0) {
            scanned = dynamic_cast<TCEngParameter*>(device_.GetVar(device_.GetVarsCount() - 1));
            if (scanned != nullptr) scanCount = std::max(1, scanned->GetPoints());
        }
        for (int i = 0; i < scanCount; ++i) {
            if (scanned != nullptr)
                scanned->Current = scanCount == 1 ? scanned->GetFrom()
                                                  : scanned->GetFrom() + (scanned->GetTo() - scanned->GetFrom()) *
                                                                             static_cast<long double>(i) / (scanCount - 1);
            device_.TopView->IndexCacheStale = 1;
            model_.ReadScanPoint(device_);
            for (int k = first; k <= last; ++k) {
                if ((k == 0 && !wantX) || (k == 1 && !wantY)) continue;
                if (sParameterRun_)
                    WavelengthLoop(k, i, scanCount, *wavelength);
                else
                    FieldStep(k, *wavelength);
            }
            if (engine_.Cancel) break;
        }
        // Files deleted while open are given up, never renamed into place.
        if (engine_.Cancel) {
            DeleteOpened();
            list_.clear();
        }
        CloseAll();
        return list_;
    }

    void Open(int k)
    {
        TPolarisationFile& f = files_[k];
        f.File = TCEMUtil::OpenResultFile(f.Path);
        f.Opened = f.File != nullptr;
        if (!sParameterRun_) return;
        list_.push_back(f.Path);
        const TSResultHeaderData header = ResultHeaderOfDevice(device_);
        TCEngine::WriteSParameterHeader(f.File, &header);
    }

    void SetPolarisation(int k)
    {
        device_.TopView->Polarization = k;
        device_.TopView->IndexCacheStale = 1;
    }

    // Core and cladding index at the wavelength's current value; false (with the
    // message) when they cannot guide.
    bool ReadIndices(double& ncore, double& nclad)
    {
        device_.TopView->IndexCacheStale = 1;
        nclad = device_.TopView->GetSubRefrectiveIndex();
        ncore = device_.TopView->GetWGRefrectiveIndex();
        const std::string values = " (device " + device_.Name + ": core " + TCEngineInputCheck::Number(ncore) +
                                   ", cladding " + TCEngineInputCheck::Number(nclad) + ")";
        if (nclad == 0 || ncore == 0 || !std::isfinite(ncore) || !std::isfinite(nclad)) {
            plat::ShowMessage(kZeroIndexText + values);
            return false;
        }
        if (ncore <= nclad) {
            plat::ShowMessage(kCoreNotAboveText + values);
            return false;
        }
        return true;
    }

    void WavelengthLoop(int k, int scanPoint, int scanCount, TCEngParameter& wavelength)
    {
        const std::string pol = k == 0 ? "2D X Pol. S Parameter (" : "2D Y Pol. S Parameter (";
        engine_.SendTaskCaption(scanCount == 1 ? pol + "Simulation)" : pol + "Scan" + std::to_string(scanPoint + 1) + ")");
        const int id = k == 0 ? 2 : 4;
        SetPolarisation(k);
        const int points = std::max(1, wavelength.GetPoints());
        const double from = static_cast<double>(wavelength.GetFrom());
        const double to = static_cast<double>(wavelength.GetTo());
        const int q = model_.Order();
        TComplexValues s;
        for (int n = 1; n <= points; ++n) {
            const double lambda = points == 1 ? from : from + (n - 1.0) / (points - 1) * (to - from);
            wavelength.Current = lambda;
            double ncore = 0, nclad = 0;
            if (!ReadIndices(ncore, nclad)) break;
            plat::CheckSuspended();
            if (engine_.Cancel) break;
            s.assign(static_cast<std::size_t>(q) * q, 0.0);
            const int status = model_.SParameters(engine_, id, lambda, ncore, nclad, s);
            if (engine_.Cancel) break;
            if (ShowKernelStatus(status)) break;
            model_.ReportPoint(engine_, 100 * n / points);
            TCEngine::WriteComplexMatrixLine(files_[k].File, s.data(), lambda, q, q);
        }
    }

    void FieldStep(int k, TCEngParameter& wavelength)
    {
        TPolarisationFile& f = files_[k];
        list_.push_back(f.Path);
        const int id = k == 0 ? 2 : 4;
        SetPolarisation(k);
        const int points = model_.FieldPoints();
        const TSResultHeaderData header = ResultHeaderOfDevice(device_);
        TCEngine::Write2DFieldHeader(f.File, &header, points, points);
        engine_.SendTaskCaption(k == 0 ? "2D X Pol. Field: Ex" : "2D Y Pol. Field: Hx");
        const double lambda = static_cast<double>(wavelength.Current);
        TComplexValues field(static_cast<std::size_t>(points) * points + 2, 0.0);
        double ncore = 0, nclad = 0;
        if (ReadIndices(ncore, nclad)) {
            const int status = model_.Field(engine_, id, lambda, ncore, nclad, points, field);
            ShowKernelStatus(status);
        }
        // The block is written complete also after a message (zero amplitudes).
        std::vector<double> values(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) values[i] = (i + 0.5) * model_.FieldLength() / points;
        TCEngine::WriteValueLines(f.File, values.data(), points);
        for (int c = 0; c < points; ++c) values[c] = (c + 0.5) * model_.FieldWidth() / points;
        TCEngine::WriteValueLines(f.File, values.data(), points);
        for (int r = 0; r < points; ++r) {
            for (int c = 0; c < points; ++c) values[c] = std::abs(field[static_cast<std::size_t>(r) * points + c]);
            TCEngine::WriteValueLines(f.File, values.data(), points);
        }
        engine_.SendProgress(100);
        engine_.SendItemProgress(50);
    }

    void CloseAll()
    {
        for (TPolarisationFile& f : files_) {
            TCEMUtil::CloseResultFile(f.File);
            f.File = nullptr;
        }
    }

    void DeleteOpened()
    {
        for (TPolarisationFile& f : files_)
            if (f.Opened) TCEMUtil::DeleteFileIfExists(f.Path);
    }

    void Fail(const std::string& text)
    {
        WriteLogLine(text);
        plat::ShowMessage(text);
        DeleteOpened();
        CloseAll();
        list_.clear();
    }

    TCEngine& engine_;
    TCDeviceData& device_;
    TMMMModel& model_;
    bool sParameterRun_ = true;
    TPolarisationFile files_[2];
    TResultFileList list_;
};

} // namespace

bool ShowKernelStatus(int status)
{
    switch (status) {
    case 1: plat::ShowMessage(kBadIdText); return true;
    case 2: plat::ShowMessage(kIndexOrderText); return true;
    case 3: plat::ShowMessage(kCutOffText); return true;
    default: return false;
    }
}

std::optional<TResultFileList> RunMMMFrame(TCEngine& engine, TCDeviceData& device, TMMMModel& model,
                                           const std::string& exceptionText, bool appendReason)
{
    TFrame frame(engine, device, model);
    return frame.Run(exceptionText, appendReason);
}
