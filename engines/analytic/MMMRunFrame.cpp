/*
 * Runs an analytic model over a device and writes its S-matrix lines or field magnitudes to a
 * result file for each requested polarisation. RunMMMFrame builds a TFrame for one run; Run turns
 * exceptions into a failed result, and RunUnguarded opens the files and then walks the
 * structure-scan points. At each point the model rereads its layout, then each wanted polarisation
 * goes through WavelengthLoop or FieldStep. Both set the polarisation on TopView before reading
 * indices, because the index calls take neither polarisation nor wavelength as arguments and
 * depend on that shared state.
 */
#include "engines/analytic/MMMRunFrame.h"

#include <cmath>
#include <exception>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/analytic/CMMMEngine.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

class TFrame {
public:
    TFrame(TCEngine& engine, TCDeviceData& device, TMMMModel& model)
        : engine_(engine), device_(device), model_(model), frame_(engine, device)
    {
    }

    std::optional<TResultFileList> Run(const std::string& exceptionText, bool appendReason)
    {
        try {
            return RunUnguarded();
        } catch (const std::exception& error) {
            // With appendReason the text must already hold the opening bracket, as kMMMErrorText
            // does: its "(" plus the reason "bad size" ends in "(bad size)".
            return frame_.Fail(appendReason ? exceptionText + error.what() + ")" : exceptionText, true);
        } catch (...) {
            return frame_.Fail(appendReason ? exceptionText + "unknown error)" : exceptionText, true);
        }
    }

private:
    std::optional<TResultFileList> RunUnguarded()
    {
        TCBaseSolverPar* solver = device_.GetSolverPar(0);
        auto* wavelength = dynamic_cast<TCEngParameter*>(device_.GetVar(0));
        // The wavelength is the device's variable 0 and must be a TCEngParameter; these checks
        // come before PrepareResults, so a device failing them leaves the frame's results
        // unprepared.
        if (solver == nullptr || wavelength == nullptr || !device_.TopView) return std::nullopt;
        const bool sParameterRun = solver->SParameterRun != 0;
        if (!frame_.PrepareResults(sParameterRun)) return std::nullopt;

        const int polarisation = solver->Polarization;
        // Polarization 0 selects X, 1 selects Y and 2 both; with any other value no file is opened
        // and the scan computes nothing.
        const bool want[2] = {polarisation == 0 || polarisation == 2, polarisation == 1 || polarisation == 2};
        for (int k = 0; k < 2; ++k) {
            // An X field run writes to the base name plus ".ex.fld", a Y S-parameter run to the
            // base name plus ".ey.spm".
            paths_[k] = frame_.Base() + (k == 0 ? ".ex" : ".ey") + (sParameterRun ? ".spm" : ".fld");
            if (want[k]) files_[k] = sParameterRun ? frame_.OpenSParameters(paths_[k]) : frame_.Open(paths_[k], false);
        }

        const int scanCount = frame_.ScanPoints();
        for (int i = 0; i < scanCount; ++i) {
            frame_.SetScanPoint(i);
            // The scan point may change the geometry, so the index cache is marked stale before
            // the model reads the layout.
            device_.TopView->IndexCacheStale = 1;
            model_.ReadScanPoint(device_);
            for (int k = 0; k < 2; ++k) {
                if (!want[k]) continue;
                if (sParameterRun)
                    WavelengthLoop(k, i, scanCount, *wavelength);
                else
                    FieldStep(k, *wavelength);
            }
            // Cancelling leaves the scan but still passes through Finish, which supplies the
            // returned list.
            if (engine_.Cancel) break;
        }
        return frame_.Finish();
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
        // Non-finite values must be caught here: a NaN compares false with everything and would
        // slip through the core-above-cladding test below.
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
        engine_.SendTaskCaption(scanCount == 1 ? pol + "Simulation)"
                                               : pol + "Scan" + std::to_string(scanPoint + 1) + ")");
        // The kernels know the polarisation by this id, 2 for X and 4 for Y.
        const int id = k == 0 ? 2 : 4;
        SetPolarisation(k);
        // A count of zero or less becomes one point, computed at the start wavelength.
        const int points = std::max(1, wavelength.GetPoints());
        const double from = static_cast<double>(wavelength.GetFrom());
        const double to = static_cast<double>(wavelength.GetTo());
        const int q = model_.Order();
        TComplexValues s;
        for (int n = 1; n <= points; ++n) {
            // Both ends are included: 1.5 to 1.6 in 11 points gives 1.5 at n = 1, 1.55 at n = 6
            // and 1.6 at n = 11. A single point is handled apart, as points - 1 would divide by
            // zero.
            const double lambda = points == 1 ? from : from + (n - 1.0) / (points - 1) * (to - from);
            // Must precede ReadIndices, which gets no wavelength and relies on the parameter's
            // current value.
            wavelength.Current = lambda;
            double ncore = 0, nclad = 0;
            if (!ReadIndices(ncore, nclad)) break;
            plat::CheckSuspended();
            if (engine_.Cancel) break;
            // Cleared for each wavelength so that entries the model leaves unset don't carry over
            // from the previous point.
            s.assign(static_cast<std::size_t>(q) * q, 0.0);
            const int status = model_.SParameters(engine_, id, lambda, ncore, nclad, s);
            // Tested before the status, so a kernel interrupted by Cancel neither shows a message
            // nor writes a partly computed matrix.
            if (engine_.Cancel) break;
            // Leaves only this polarisation's sweep at this scan point; RunUnguarded goes on with
            // the next one.
            if (ShowKernelStatus(status)) break;
            model_.ReportPoint(engine_, 100 * n / points);
            TCEngine::WriteComplexMatrixLine(files_[k], s.data(), lambda, q, q);
        }
    }

    void FieldStep(int k, TCEngParameter& wavelength)
    {
        std::FILE* file = files_[k];
        frame_.Listed().push_back(paths_[k]);
        const int id = k == 0 ? 2 : 4;
        SetPolarisation(k);
        const int points = model_.FieldPoints();
        const TSResultHeaderData header = ResultHeaderOfDevice(device_);
        TCEngine::Write2DFieldHeader(file, &header, points, points);
        engine_.SendTaskCaption(k == 0 ? "2D X Pol. Field: Ex" : "2D Y Pol. Field: Hx");
        // A field run doesn't sweep: it uses the wavelength the parameter holds at this moment.
        const double lambda = static_cast<double>(wavelength.Current);
        TComplexValues field(static_cast<std::size_t>(points) * points + 2, 0.0);
        double ncore = 0, nclad = 0;
        if (ReadIndices(ncore, nclad)) {
            const int status = model_.Field(engine_, id, lambda, ncore, nclad, points, field);
            ShowKernelStatus(status);
        }
        // The block is written complete also after a message (zero amplitudes).
        std::vector<double> values(static_cast<std::size_t>(points));
        // Coordinates are cell centres, not edges: a length of 100 with 4 points gives 12.5, 37.5,
        // 62.5 and 87.5.
        for (int i = 0; i < points; ++i) values[i] = (i + 0.5) * model_.FieldLength() / points;
        TCEngine::WriteValueLines(file, values.data(), points);
        for (int c = 0; c < points; ++c) values[c] = (c + 0.5) * model_.FieldWidth() / points;
        TCEngine::WriteValueLines(file, values.data(), points);
        for (int r = 0; r < points; ++r) {
            // Only the magnitude is written, the phase is dropped. Rows lie one after another, so
            // with 200 points row 2, column 5 is element 405.
            for (int c = 0; c < points; ++c) values[c] = std::abs(field[static_cast<std::size_t>(r) * points + c]);
            TCEngine::WriteValueLines(file, values.data(), points);
        }
        engine_.SendProgress(100);
        engine_.SendItemProgress(50);
    }

    TCEngine& engine_;
    TCDeviceData& device_;
    TMMMModel& model_;
    TEngineRunFrame frame_;
    std::string paths_[2];  // X and Y result files
    // Opened through frame_ and not closed in this class; the entry of an unwanted polarisation
    // stays null, so the loops must skip it.
    std::FILE* files_[2] = {nullptr, nullptr};
};

}  // namespace

// Shows the message for kernel status 1, 2 or 3 and returns true, telling a sweep to stop; any
// other value, zero included, counts as success and shows nothing.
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
