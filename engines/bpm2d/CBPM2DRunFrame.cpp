// The run frame of the 2D beam-propagation engines (see CBPM2DRunFrame.h).

#include "engines/bpm2d/CBPM2DRunFrame.h"

#include <algorithm>
#include <exception>

#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

} // namespace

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
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    check.PortModes(double(mesh.YPointTotal) - 1);
    // A field run keeps every propagation step's line; every run holds a few
    // lines of work per step.
    const double ny = mesh.YPointTotal, nz = mesh.ZPointTotal;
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
    if (settings != nullptr && device->TopView && !CheckInputs(*device, *settings)) return TResultFileList{};

    const std::string base = TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, device->Number);
    const bool sParameterRun = settings != nullptr && settings->SParameterRun != 0;
    if (base.empty()) return std::nullopt;
    TCEMUtil::DeleteOldResults(base, sParameterRun);
    if (!TCEMUtil::ForceResultDir(base)) return std::nullopt;

    TResultFileList list;
    std::vector<TResultFile> files;
    if (settings == nullptr || !device->TopView || Parameter(*device, 0) == nullptr) {
        Fail("BPM data check: Waveguide index error ! (device " + device->Name +
             ": no BPM solver settings, layout or wavelength)");
        return list;
    }
    if (!CheckDevice(*device)) return list;

    // Result files of the run kind, X before Y.
    const int polarization = settings->Polarization;
    for (const bool y : {false, true}) {
        if ((polarization == 0 && y) || (polarization == 1 && !y)) continue;
        TResultFile file;
        file.Y = y;
        file.Path = base + (y ? ".ey" : ".ex") + (sParameterRun ? ".spm" : ".fld");
        file.File = TCEMUtil::OpenResultFile(file.Path);
        if (sParameterRun) {
            list.push_back(file.Path);
            const TSResultHeaderData header = ResultHeaderOfDevice(*device);
            WriteSParameterHeader(file.File, &header);
        }
        files.push_back(file);
    }

    const auto closeAll = [&files]() {
        for (TResultFile& file : files)
            if (file.File != nullptr) {
                TCEMUtil::CloseResultFile(file.File);
                file.File = nullptr;
            }
    };
    const auto deleteAll = [&files, &list]() {
        for (const TResultFile& file : files) TCEMUtil::DeleteFileIfExists(file.Path);
        list.clear();
    };

    try {
        int scanPoints = 1;
        TCEngParameter* scanned = nullptr;
        if (device->ScanFlag != 0) {
            scanned = Parameter(*device, device->GetVarsCount() - 1);
            scanPoints = scanned != nullptr ? std::max(1, scanned->GetPoints()) : 1;
        }
        for (int k = 0; k < scanPoints && !Cancel; ++k) {
            if (scanned != nullptr) {
                const long double from = scanned->GetFrom(), to = scanned->GetTo();
                scanned->Current = scanPoints > 1 ? from + (to - from) * k / (scanPoints - 1) : from;
            }
            RunScanPoint(*device, *settings, k, scanPoints, files, list);
        }
    } catch (const std::exception& error) {
        const std::string text = ExceptionText(error.what());
        WriteLogLine(text);
        if (ShowsExceptions()) plat::ShowMessage(text);
        deleteAll();
        closeAll();
        return std::nullopt;
    }

    // Files deleted while open are given up, never renamed into place.
    if (Cancel) deleteAll();
    closeAll();
    if (LogsStartAndEnd()) WriteLogLine("2D BPM Finish!");
    return list;
}
