#include "host/CCircuitTask.h"

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/COutputData.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "host/CEngineTaskMaker.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

const char* const ExText = "The Device results are not compatible with the Ex polirazition";
const char* const EyText = "The Device results are not compatible with the Ey polirazition";
const char* const ExEyText = "The Device results are not compatible with the Ex and Ey polirazition";

// What a value of the "vector" or "polarization" key of solver settings means.
std::string SettingValueName(const std::string& key, int value)
{
    if (key == "vector") return value != 0 ? "full-vector" : "semi-vector";
    switch (value) {
    case 1: return "X";
    case 2: return "Y";
    case 3: return "X and Y";
    default: return "unknown";
    }
}

}  // namespace

TCCircuitTask::TCCircuitTask() = default;
TCCircuitTask::~TCCircuitTask() = default;

bool TCCircuitTask::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    return DoPerformCommon(sender, message, true);
}

std::string TCCircuitTask::CheckDeviceResults(const TCCircuitData& circuit) const
{
    if (Output == nullptr) return std::string();
    const int first = circuit.ConnectorCount;
    for (int i = circuit.GetDataCount() - 1; i >= first && i >= 0; --i) {
        const auto* device = dynamic_cast<const TCDeviceData*>(circuit.GetData(i));
        if (device == nullptr || device->Kind == 1) continue;
        const TCOutputData* node = Output->GetSubItem(Output->FindSubItem(device->ID));
        if (node == nullptr) continue;
        const bool x = !node->FindFileItem(".spm", ".ex", 1).empty();
        const bool y = !node->FindFileItem(".spm", ".ey", 1).empty();
        const char* text = nullptr;
        switch (static_cast<int>(circuit.Polarization)) {
        case 0: text = !x ? ExText : nullptr; break;
        case 1: text = !y ? EyText : nullptr; break;
        case 2: text = !x && !y ? ExEyText : !x ? ExText : !y ? EyText : nullptr; break;
        default: break;
        }
        if (text != nullptr) return text + ("\n" + MissingResultsDetail(circuit, *device, *node, text));
    }
    return std::string();
}

std::string TCCircuitTask::MissingResultsDetail(const TCCircuitData& circuit, const TCDeviceData& device,
                                                const TCOutputData& node, const char* text)
{
    const bool both = text == ExEyText;
    const std::string kind = text == ExText ? "X" : text == EyText ? "Y" : "X or Y";
    std::string listed;
    if (node.FileList)
        for (const std::string& file : *node.FileList) listed += (listed.empty() ? "" : ", ") + file;
    return "Circuit " + circuit.Name + " computes the " + (both ? "X and Y polarisations" : kind + " polarisation") +
           "; the results of its device " + device.Name + " hold no " + kind + " S-parameter file (" +
           (both             ? ".ex.spm or .ey.spm"
            : text == ExText ? ".ex.spm"
                             : ".ey.spm") +
           "), only " + (listed.empty() ? std::string("no file") : listed) +
           ". Run the device for that polarisation first";
}

void TCCircuitTask::Execute()
{
    WriteLogLine("Execute");
    if (Data == nullptr) return;
    DeleteChildTask();
    if (Output == nullptr) Output = MakeOwned<TCOutputData>(std::uint8_t{3}).release();
    Output->Name = Data->Name;
    if (Output->Key.empty()) Output->Key = Data->ID;
    if (Data->Valid != 0) Output->SetModified(true);

    auto* circuit = dynamic_cast<TCCircuitData*>(Data);
    if (circuit != nullptr && circuit->Valid != 0) {
        const std::string fault = CheckDeviceResults(*circuit);
        if (!fault.empty()) {
            plat::ShowMessage(fault);
            return;
        }
        // A connector without results this run leaves nothing current to
        // combine: the circuit's earlier files go with it.
        if (!RunConnectors(*circuit)) RetireListedResults();
        if (!Cancel) {
            const std::string nothing = NothingToCombine(*circuit);
            if (nothing.empty())
                RunCircuitEngine(*circuit);
            else
                plat::MessageBox(nothing, "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
        }
    } else {
        RunChildForEachItem(tkDeviceTask);
    }
    DeleteChildTask();
}

std::string TCCircuitTask::NothingToCombine(const TCCircuitData& circuit) const
{
    // Waveguide cross-sections listed under devices are not entries of the
    // circuit: they are solved when a layout device uses them.
    if (circuit.GetDataCount() == 0)
        return circuit.Name +
               ": the circuit holds no layout device and no connector, so it has no S-parameters to combine "
               "(a waveguide cross-section listed under devices is solved only for the layout devices that use "
               "it; list it under connectors to solve it on its own)";
    // Mode solves and field runs write no S-parameters: with none in the
    // circuit there is nothing to connect. A circuit where only some
    // entries have them is a fault that the circuit engine names.
    for (int i = 0; i < circuit.GetDataCount(); ++i) {
        const TCBaseStructure* entry = circuit.GetData(i);
        const TCOutputData* node =
            Output != nullptr && entry != nullptr ? Output->GetSubItem(Output->FindSubItem(entry->ID)) : nullptr;
        if (node != nullptr && !node->FindFileItem(".spm", "", 1).empty()) return std::string();
    }
    return circuit.Name +
           ": no entry of the circuit wrote S-parameters (waveguide mode solves and field runs write none, and a "
           "structure scan's are not combined), so "
           "there is nothing to combine; the circuit engine did not run";
}

bool TCCircuitTask::RunConnectors(TCCircuitData& circuit)
{
    bool allGaveResults = true;
    for (int j = 0; j < circuit.ConnectorCount && j < circuit.GetDataCount(); ++j) {
        plat::CheckSuspended();
        if (Connected) ReportItemProgress(j);
        TCBaseStructure* structure = circuit.GetData(j);
        TCEngineTask* child = StartChild(tkDeviceTask, structure);
        if (auto* device = dynamic_cast<TCDeviceData*>(structure)) ImposeCircuitSettings(circuit, *device);
        RunChild(child);
        // A connector without results leaves nothing to connect: skip the
        // circuit engine.
        if (child == nullptr || child->Output == nullptr || !child->Output->FileList ||
            child->Output->FileList->empty()) {
            if (!Cancel) allGaveResults = false;
            Cancel = true;
        }
        ReleaseChild(child);
        if (Cancel) break;
    }
    return allGaveResults;
}

void TCCircuitTask::ReportOverride(const std::string& device, const char* key, int used, int own,
                                   const std::string& what)
{
    const std::string text = device + ": the circuit's \"" + key + "\" " + std::to_string(used) + " (" +
                             SettingValueName(key, used) + ") is used" + (what.empty() ? "" : " " + what) +
                             " in place of the device's own " + std::to_string(own) + " (" +
                             SettingValueName(key, own) + ")";
    plat::MessageBox(text, "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
}

void TCCircuitTask::ImposeCircuitSettings(const TCCircuitData& circuit, TCDeviceData& device)
{
    TCBaseSolverPar* par = device.GetSolverPar(0);
    if (par == nullptr) return;
    // The device's run follows the circuit: say so where its own settings
    // asked for something else, since its results then answer another
    // question than the device's settings put. (A cross-section solves the
    // polarisations of its own mode-solver settings; its "vector" is the
    // circuit's.)
    const int polarization = static_cast<std::int8_t>(circuit.Polarization);
    if (device.Kind == dkLayout && par->Polarization != polarization)
        ReportOverride(device.Name, "polarization", polarization + 1, par->Polarization + 1);
    const bool fullVector = circuit.VectorFlag != 0;
    if ((par->VectorFlag != 0) != fullVector)
        ReportOverride(device.Name, "vector", fullVector ? 1 : 0, par->VectorFlag != 0 ? 1 : 0);
    par->Polarization = static_cast<std::int8_t>(circuit.Polarization);
    par->VectorFlag = circuit.VectorFlag;
}

void TCCircuitTask::RunCircuitEngine(TCCircuitData& circuit)
{
    TCEngine* engine = TCEMUtil::EngineMaker(ekCircuit);
    if (engine == nullptr) return;
    SetEngine(engine);
    engine->SendTaskCaption("SParameter");
    const TEngineItems items{&circuit, Output};
    engine->SendProgress(0);
    engine->SendSetProgressCaption(circuit.Name);
    std::optional<TResultFileList> files;
    {
        // The previous results stay readable until this run replaces them.
        const TCEMUtil::TResultFileRun resultRun;
        files = engine->Execute(items);
    }
    // A failed or refused combination leaves no file of this run; the
    // earlier ones were combined from device results this run has replaced.
    if (files && !files->empty())
        RecordResultFiles(*files, 1);
    else if (!Cancel)
        RetireListedResults();
    DeleteEngine();
}
