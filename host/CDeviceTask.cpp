#include "host/CDeviceTask.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/COutputData.h"
#include "datamodel/SolverKinds.h"
#include "host/CCircuitTask.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "host/ResultFile.h"
#include "host/WaveGuideFingerprint.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

// The solver codes whose kind has an engine, ascending (30029's kind has none).
std::string EngineCodesText()
{
    std::set<std::int32_t> codes;
    for (const TSSolverKind& kind : SolverKinds())
        if (kind.Caption != nullptr && kind.SolverCode > 0) codes.insert(kind.SolverCode);
    std::string text;
    for (const std::int32_t code : codes) text += (text.empty() ? "" : ", ") + std::to_string(code);
    return text;
}

// Why a device's run cannot scan what its variables ask for; empty when it
// can. The result headers announce the points of every variable marked
// scanned, so a run must compute each of them: it scans one structure
// variable, over at least one point.
std::string StructureScanFault(const TCDeviceData& device)
{
    const std::vector<TCEngParameter*> scanned = device.ScannedStructureVariables();
    if (scanned.empty()) return std::string();
    if (scanned.size() == 1) {
        const TCEngParameter& variable = *scanned.front();
        if (variable.GetPoints() >= 1) return std::string();
        return "Device \"" + device.Name + "\": the global variable \"" + variable.Name +
               "\" is marked scanned (\"scan\": true) over " + variable.Points +
               " points; a scan needs at least 1. Nothing was computed for the device";
    }
    std::string names;
    for (std::size_t k = 0; k < scanned.size(); ++k) {
        const char* separator = k == 0 ? "" : (k + 1 == scanned.size() ? " and " : ", ");
        names += separator + ("\"" + scanned[k]->Name + "\"");
    }
    return "Device \"" + device.Name + "\": the global variables " + names + " are " +
           (scanned.size() == 2 ? "both" : "all") +
           " marked scanned (\"scan\": true), but a run scans one variable besides the wavelength; leave the "
           "mark on one of them. Nothing was computed for the device";
}

}  // namespace

TCDeviceTask::TCDeviceTask() = default;
TCDeviceTask::~TCDeviceTask() = default;

bool TCDeviceTask::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    return DoPerformCommon(sender, message, true);
}

int TCDeviceTask::EngineKindOf(int solverCode, int componentCode, bool analytical)
{
    if (const TSSolverKind* kind = SolverKindOf(solverCode, componentCode)) return kind->EngineKind;
    // A device that names no solver (code 0) has the analytic row. Beyond the
    // table the analytic models serve only a device that asks for them (the
    // analytical flag): any other code is a mistake (a mistyped engine code,
    // say), which must not quietly run the analytic models in place of the
    // engine that was meant.
    return analytical ? ekAnalytic : ekNone;
}

int TCDeviceTask::PreRunPolarization(int p, bool fullVector, const std::string& folder, const std::string& fingerprint)
{
    auto exists = [&](const char* name) { return plat::FileExists(plat::JoinPath(folder, name)); };
    auto current = [&](int k) {
        return fingerprint.empty() || TCEMUtil::WaveGuideFingerprintMatches(folder, k, fingerprint);
    };
    // Every mode file the run made is looked for, so that one deleted since
    // is made again rather than missed by the device's engine.
    auto made = [&](int k) { return TCEMUtil::WaveGuideModeFilesPresent(folder, k); };
    auto xPresent = [&] {
        return exists("1.ex.dex") && (!fullVector || exists("1.ex.f.efi")) && made(0) && current(0);
    };
    auto yPresent = [&] {
        return exists("1.ey.dex") && (!fullVector || exists("1.ey.f.efi")) && made(1) && current(1);
    };
    bool x = false;
    bool y = false;
    switch (p) {
    case 1:
        x = xPresent();
        y = true;
        break;
    case 2:
        x = true;
        y = yPresent();
        break;
    case 3:
        x = xPresent();
        y = x && yPresent();
        break;
    default: break;
    }
    if (x && y) return 0;
    if (x) return 2;
    if (y) return 1;
    return 3;
}

void TCDeviceTask::Execute()
{
    WriteLogLine("Execute()");
    auto* device = dynamic_cast<TCDeviceData*>(Data);
    if (device == nullptr) return;
    // A device whose record the data engine did not deliver has nothing to
    // run: it ends without results.
    if (device->Valid == 0) {
        if (Connected) ReportItemProgress(0);
        return;
    }
    DeleteEngine();
    if (!CanScan(*device)) return;
    if (device->Kind == 2 && !PreRunWaveGuides(*device)) return;
    if (Cancel) return;
    RunEngine(*device);
}

bool TCDeviceTask::CanScan(const TCDeviceData& device)
{
    const std::string fault = StructureScanFault(device);
    if (fault.empty()) return true;
    plat::ShowMessage(fault);
    Ok = false;
    // The earlier results do not hold for the device as it is now.
    RetireListedResults();
    return false;
}

bool TCDeviceTask::PreRunWaveGuides(TCDeviceData& device)
{
    const TCBaseSolverPar* par = device.GetSolverPar(0);
    if (par == nullptr) return true;
    for (int i = 0; i < device.GetWaveGuideCount(); ++i) {
        plat::CheckSuspended();
        if (Cancel) return true;
        const int p = par->Polarization + 1;
        const bool f = par->VectorFlag != 0;
        TCDeviceData* waveguide = device.GetWaveGuide(i);
        if (waveguide == nullptr) continue;
        if (!CanScan(*waveguide)) return false;
        // Mode files count only when they were made from the cross-section
        // as it is now. A cross-section without an index matrix matches no
        // files: its pre-run runs again and says what is wrong. Without any
        // files the fingerprint waits for the pre-run, whose checks speak
        // first of what is wrong with the cross-section.
        const std::string folder = device.GetWaveGuideResultFolder(i);
        const int everything = p == 1 || p == 2 ? p : 3;
        std::string fingerprint;
        int q = PreRunPolarization(p, f, folder);
        if (q != everything) {
            fingerprint = TCEMUtil::WaveGuideFingerprint(*waveguide);
            q = PreRunPolarization(p, f, folder, fingerprint.empty() ? "none" : fingerprint);
        }
        if (q == 0) continue;
        TCEngine* engine = TCEMUtil::EngineMaker(ekWaveGuide);
        if (engine == nullptr) continue;
        engine->DynamicShow = false;
        SetEngine(engine);
        engine->SendTaskCaption(par->SParameterRun != 0 ? "SParameter" : "Field");
        if (auto* cross = dynamic_cast<TCCrossSectionSolverPar*>(waveguide->GetSolverPar(0))) {
            cross->PolarizationCode = q;
            if ((cross->VectorFlag != 0) != f)
                TCCircuitTask::ReportOverride(waveguide->Name, "vector", f ? 1 : 0, cross->VectorFlag != 0 ? 1 : 0,
                                              "for the mode files of " + device.Name);
            cross->VectorFlag = f ? 1 : 0;
        }
        // The pre-run's files are not recorded in the project.
        TCOutputData subRun(std::uint8_t{5});
        subRun.Key = waveguide->ID;
        subRun.Name = waveguide->Name;
        subRun.SetModified(true);
        engine->SendSetProgressCaption(waveguide->Name);
        const TEngineItems items{waveguide};
        const unsigned long failuresBefore = TCEMUtil::ResultFileFailures();
        const std::optional<TResultFileList> files = engine->Execute(items);
        // Mode files that could not be written leave the fingerprint as it
        // was, so that the next run solves the cross-section again.
        const bool allWritten = TCEMUtil::ResultFileFailures() == failuresBefore;
        if (files && !files->empty() && allWritten && !engine->Cancel && !Cancel) {
            if (fingerprint.empty()) fingerprint = TCEMUtil::WaveGuideFingerprint(*waveguide);
            for (int k = 0; k < 2; ++k)
                if (q == 3 || q == k + 1) TCEMUtil::WriteWaveGuideFingerprint(folder, k, fingerprint, *files);
        }
        DeleteEngine();
    }
    return true;
}

void TCDeviceTask::RunEngine(TCDeviceData& device)
{
    const TCBaseSolverPar* par = device.GetSolverPar(0);
    if (par == nullptr) return;
    const int kind =
        EngineKindOf(par->SolverCode, device.TopView ? device.TopView->ComponentCode : 0, par->Analytical != 0);
    if (kind == ekNone) {
        plat::ShowMessage("Device \"" + device.Name + "\": the solver code " + std::to_string(par->SolverCode) +
                          " names no engine (the engines' codes are " + EngineCodesText() +
                          "; 0 or the analytical flag selects the analytic models)");
        Ok = false;
        // The earlier results do not hold for the device as it is now.
        RetireListedResults();
        return;
    }
    TCEngine* engine = TCEMUtil::EngineMaker(kind);
    if (engine == nullptr) return;  // no engine of that kind: no results
    engine->DynamicShow = par->DynamicDisplay != 0;
    SetEngine(engine);
    engine->SendTaskCaption(par->SParameterRun != 0 ? "SParameter" : "Field");
    const TEngineItems items{&device};
    if (Output == nullptr) Output = MakeOwned<TCOutputData>(std::uint8_t{4}).release();
    Output->Key = device.ID;
    Output->Name = device.Name;
    Output->SetModified(true);
    engine->SendSetProgressCaption(device.Name);
    std::optional<TResultFileList> files;
    {
        // The previous results stay readable until this run replaces them.
        const TCEMUtil::TResultFileRun resultRun;
        files = engine->Execute(items);
    }
    // No results this run (not by a cancel): the earlier ones do not hold
    // for the device as it is now.
    if (!Cancel && (!files || files->empty())) RetireListedResults();
    if (files)
        RecordResultFiles(*files, device.ScanFlag != 0 ? 2 : 1);
    else
        Ok = false;
    DeleteEngine();
}
