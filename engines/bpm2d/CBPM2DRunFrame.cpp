// The run frame of the 2D beam-propagation engines (see CBPM2DRunFrame.h).

#include "engines/bpm2d/CBPM2DRunFrame.h"

#include <exception>

#include "datamodel/CEngParameter.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

// Takes a 2D BPM job from input check to finished result list, leaving the computation of a scan
// point to the derived engine. Execute checks the inputs before it builds the run frame, so a
// refused run has not opened result files. It then opens a file per wanted polarisation and calls
// RunScanPoint until the scan ends or Cancel is set. Cancel is the shared stop signal: Fail sets
// it and the scan loop reads it.
TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

}  // namespace

void TCBPM2DRunFrame::Fail(const std::string& text)
{
    plat::ShowMessage(text);
    Cancel = true;
}

bool TCBPM2DRunFrame::CheckInputs(TCDeviceData& device, const TC2DBPMSolverPar& st)
{
    TCEngineInputCheck check(*this, &device);
    check.Layout(false);
    check.PMLWidth("PML", st.PML).PMLWidth("BPM-PML Y-min", st.PMLYMin).PMLWidth("BPM-PML Y-max", st.PMLYMax);
    // MeshData is dereferenced just below, so a failed layout or PML check has to leave here.
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(mesh.YPointTotal) - 1);
    // A field run keeps every propagation step's line; every run holds a few
    // lines of work per step.
    const double ny = mesh.YPointTotal, nz = mesh.ZPointTotal;
    // Sixteen bytes hold one complex double per node, with 64 extra lines for work. With ny = 1000
    // and nz = 936 this asks for 16 * 1000 * 1000 = 16,000,000 bytes.
    check.Memory("the 2D BPM grid of " + TCEngineInputCheck::Number(ny) + " x " + TCEngineInputCheck::Number(nz) +
                     " nodes",
                 16.0 * ny * (nz + 64.0));
    return check.Passed();
}

std::optional<TResultFileList> TCBPM2DRunFrame::Execute(const TEngineItems& items)
{
    if (LogsStartAndEnd()) WriteLogLine("2D BPM start! ");
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    auto* settings = dynamic_cast<TC2DBPMSolverPar*>(device->GetSolverPar(0));
    // CheckInputs needs settings and a layout; without either it is skipped and the refusal
    // further down reports the device.
    if (settings != nullptr && device->TopView && !CheckInputs(*device, *settings)) return TResultFileList{};

    TEngineRunFrame frame(*this, *device);
    const bool sParameterRun = settings != nullptr && settings->SParameterRun != 0;
    if (!frame.PrepareResults(sParameterRun)) return std::nullopt;
    if (settings == nullptr || !device->TopView || Parameter(*device, 0) == nullptr) {
        frame.Refuse("BPM data check: Waveguide index error ! (device " + device->Name +
                     ": no BPM solver settings, layout or wavelength)");
        return frame.Finish();
    }
    if (!CheckDevice(*device)) return frame.Finish();

    // Result files of the run kind, X before Y.
    std::vector<TResultFile> files;
    const int polarization = settings->Polarization;
    for (const bool y : {false, true}) {
        // Polarisation 0 keeps X alone, 1 keeps Y alone, and other values open both files.
        if ((polarization == 0 && y) || (polarization == 1 && !y)) continue;
        TResultFile file;
        file.Y = y;
        file.Path = frame.Base() + (y ? ".ey" : ".ex") + (sParameterRun ? ".spm" : ".fld");
        file.File = sParameterRun ? frame.OpenSParameters(file.Path) : frame.Open(file.Path, false);
        files.push_back(file);
    }

    try {
        const int scanPoints = frame.ScanPoints();
        // Cancel is tested before a point starts, so a failure in point k stops the scan before k
        // + 1.
        for (int k = 0; k < scanPoints && !Cancel; ++k) {
            frame.SetScanPoint(k);
            RunScanPoint(*device, *settings, k, scanPoints, files, frame.Listed());
        }
    } catch (const std::exception& error) {
        return frame.Fail(ExceptionText(error.what()), ShowsExceptions());
    }

    TResultFileList list = frame.Finish();
    if (LogsStartAndEnd()) WriteLogLine("2D BPM Finish!");
    return list;
}
