/*
 * Builds a design tree from data-engine records and manages the matching tree of result files.
 * TCProjectData::ReadFromXml descends from project to systems, circuits and devices, with each
 * parent owning its children through AddData. TCOutputData::ReadFromXml then walks that finished
 * tree, so the design must be read first, and it looks up recorded files by structure ID. Each
 * result node holds two parallel lists, Files and Codes, where index i in one belongs to index i
 * in the other. WriteToXml walks the result nodes again and hands the modified ones back to the
 * data engine.
 */
#include "host/ProjectTree.h"

#include <algorithm>
#include <filesystem>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace ptree {

namespace {

// Record polarisation 1 X, 2 Y, 3 both -> 0 X, 1 Y, 2 both.
std::uint8_t PolarizationOf(std::int32_t code)
{
    // Code 3 gives 2; a code outside 1 to 3, such as 0 or 7, falls back to 0, which is X.
    return code >= 1 && code <= 3 ? static_cast<std::uint8_t>(code - 1) : 0;
}

// The result is never null: without a settings record the object keeps its default values, so
// callers can store it unchecked.
std::unique_ptr<TCBaseSolverPar> ReadSolverPar(int handle, const void* owner, bool crossSection)
{
    std::unique_ptr<TCBaseSolverPar> par;
    if (crossSection)
        par = std::make_unique<TCCrossSectionSolverPar>();
    else
        par = std::make_unique<TCBaseSolverPar>();
    if (const TSSolverSettings* s = DE_ReadSolverSettings(handle, owner, 0)) {
        par->Polarization = PolarizationOf(s->Polarization);
        par->SolverCode = s->SolverCode;
        par->FullVector = s->VectorFlag != 0 ? 1 : 0;
        par->SParameterRun = s->SParameterRun != 0 ? 1 : 0;
        par->DynamicShow = s->DynamicDisplay != 0 ? 1 : 0;
        // The mode polarisation keeps the record's own numbering, unlike the base field. A record
        // value of 2 gives Polarization 1 but ModePolarization 2, both meaning Y. An invalid value
        // gives 0 and 1, both meaning X.
        if (crossSection)
            static_cast<TCCrossSectionSolverPar*>(par.get())->ModePolarization =
                s->Polarization >= 1 && s->Polarization <= 3 ? s->Polarization : 1;
    }
    return par;
}

std::unique_ptr<TCDeviceData> ReadDevice(int handle, const TSDeviceConnector& record)
{
    auto device = std::make_unique<TCDeviceData>();
    device->ID = record.Id;
    device->Name = record.Name;
    device->Folder = record.Folder;
    device->DeviceFolder = record.Folder;
    device->Kind = record.Kind;
    device->DeviceNumber = record.DeviceNumber;
    device->ComponentCode = record.ComponentType;
    device->ReadFlag = 1;
    // Kind 1 selects the cross-section settings class, and the settings become item 0 of the
    // device's list.
    device->SolverPars.push_back(ReadSolverPar(handle, &record, record.Kind == 1));
    return device;
}

// A missing device record makes the whole read fail, whereas missing solver settings only leave
// the circuit's defaults in place.
bool ReadCircuit(int handle, const TSCircuit& record, TCCircuitData& circuit)
{
    circuit.ID = record.Id;
    circuit.Name = record.Name;
    circuit.Folder = record.Folder;
    circuit.ReadFlag = 1;
    // A negative count is stored as 0, which agrees with the loop below, since it then runs no
    // times.
    circuit.ConnectorCount = std::max(0, record.ConnectorCount);
    if (const TSSolverSettings* s = DE_ReadSolverSettings(handle, &record, 0)) {
        circuit.Polarization = PolarizationOf(s->Polarization);
        circuit.FullVector = s->VectorFlag != 0 ? 1 : 0;
    }
    // Connector devices first, then the ordinary devices.
    for (int j = 0; j < record.ConnectorCount; ++j) {
        const TSDeviceConnector* connector = DE_ReadDeviceConnector(handle, &record, j);
        if (connector == nullptr) return false;
        circuit.AddData(ReadDevice(handle, *connector));
    }
    for (int j = 0; j < record.DeviceCount; ++j) {
        const TSDevice* device = DE_ReadDevice(handle, &record, j);
        if (device == nullptr) return false;
        circuit.AddData(ReadDevice(handle, *device));
    }
    return true;
}

bool ReadSystem(int handle, const TSSystem& record, TCSystemData& system)
{
    system.ID = record.Id;
    system.Name = record.Name;
    system.Folder = record.Folder;
    system.ReadFlag = 1;
    for (int i = 0; i < record.CircuitCount; ++i) {
        const TSCircuit* circuitRecord = DE_ReadCircuit(handle, &record, i);
        if (circuitRecord == nullptr) return false;
        auto circuit = std::make_unique<TCCircuitData>();
        // The circuit joins the system only after it has been read in full; on failure the
        // unique_ptr frees the partial one.
        if (!ReadCircuit(handle, *circuitRecord, *circuit)) return false;
        system.AddData(std::move(circuit));
    }
    return true;
}

// "1.ex.spm" -> ".spm"; inner: ".ex".
std::string ExtensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Removes only the last extension, so applying ExtensionOf to the result yields the inner one:
// "1.ex.spm" becomes "1.ex", then ".ex".
std::string StemOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

// ---------------------------------------------------------------------------

TCBaseSolverPar::TCBaseSolverPar(const TCBaseSolverPar* templ)
{
    if (templ != nullptr) {
        Polarization = templ->Polarization;
        SolverCode = templ->SolverCode;
        FullVector = templ->FullVector;
        SParameterRun = templ->SParameterRun;
        DynamicShow = templ->DynamicShow;
    }
}

TCCrossSectionSolverPar::TCCrossSectionSolverPar(const TCBaseSolverPar* templ) : TCBaseSolverPar(templ)
{
    // The cast gives null for a null or plain base template, and ModePolarization then keeps its
    // default of 1.
    if (const auto* cross = dynamic_cast<const TCCrossSectionSolverPar*>(templ))
        ModePolarization = cross->ModePolarization;
}

TCBaseStructure* TCBaseStructure::GetData(int i) const
{
    if (i < 0 || i >= static_cast<int>(data_.size())) return nullptr;
    return data_[static_cast<std::size_t>(i)].get();
}

int TCBaseStructure::GetDataCount() const
{
    // The -1 still works as a loop bound: a loop from 0 while i is below it runs no times, so
    // devices need no special case in TCOutputData::ReadFromXml.
    return HasDataList ? static_cast<int>(data_.size()) : -1;
}

// The returned pointer is only borrowed. It stays valid when the vector grows, because the child
// object itself does not move.
TCBaseStructure* TCBaseStructure::AddData(std::unique_ptr<TCBaseStructure> child)
{
    data_.push_back(std::move(child));
    return data_.back().get();
}

TCBaseSolverPar* TCDeviceData::GetSolverPar(int i) const
{
    if (i < 0 || i >= static_cast<int>(SolverPars.size())) return nullptr;
    return SolverPars[static_cast<std::size_t>(i)].get();
}

TCDeviceData* TCDeviceData::GetWaveGuide(int i) const
{
    if (i < 0 || i >= static_cast<int>(WaveGuides.size())) return nullptr;
    return WaveGuides[static_cast<std::size_t>(i)];
}

std::string TCDeviceData::ResultFolder() const
{
    return plat::JoinPath(DeviceFolder, ScanFlag != 0 ? "Scan" : "Sim");
}

std::string TCDeviceData::GetWaveGuideResultFolder(int i) const
{
    const TCDeviceData* waveguide = GetWaveGuide(i);
    return waveguide == nullptr ? std::string("0") : waveguide->ResultFolder();
}

bool TCProjectData::ReadFromXml(int handle, int, int)
{
    const TSProject* project = DE_ReadProject(handle);
    if (project == nullptr) return false;
    ID = project->Id;
    Name = project->Name;
    Folder = project->Folder;
    ReadFlag = 1;
    // The number of systems is not known beforehand, so the first null record ends the list and is
    // not an error. Systems are appended to those already held, and a failure leaves the earlier
    // ones attached.
    for (int i = 0;; ++i) {
        const TSSystem* systemRecord = DE_ReadSystem(handle, project, i);
        if (systemRecord == nullptr) break;
        auto system = std::make_unique<TCSystemData>();
        if (!ReadSystem(handle, *systemRecord, *system)) return false;
        AddData(std::move(system));
    }
    return true;
}

// ---------------------------------------------------------------------------

TCOutputData::~TCOutputData()
{
    // Deleting a sub-node deletes its own sub-nodes in turn, so a held node must be heap-allocated
    // and must not be deleted elsewhere.
    for (TCOutputData* node : SubItems) delete node;
}

int TCOutputData::FindSubItem(const std::string& key) const
{
    for (std::size_t i = 0; i < SubItems.size(); ++i)
        if (SubItems[i]->Key == key) return static_cast<int>(i);
    return -1;
}

TCOutputData* TCOutputData::GetSubItem(int i) const
{
    if (i < 0 || i >= static_cast<int>(SubItems.size())) return nullptr;
    return SubItems[static_cast<std::size_t>(i)];
}

void TCOutputData::AddSubItem(TCOutputData* node)
{
    if (node == nullptr || node == this) return;
    // Holding the same pointer twice would make the destructor delete it twice.
    if (std::find(SubItems.begin(), SubItems.end(), node) != SubItems.end()) return;
    SubItems.push_back(node);
}

void TCOutputData::AddFileItem(const std::string& path)
{
    // A repeated path adds nothing, so the AddCodeItem call that follows finds the lists equally
    // long and drops its code too. With two files and two codes, adding the first file again
    // leaves both at two.
    if (std::find(Files.begin(), Files.end(), path) == Files.end()) Files.push_back(path);
}

// Codes stay parallel to the files: two files may well share a code (an
// S-parameter file and a phase file of one polarisation), and dropping the
// repeat would misalign every later file with its code.
void TCOutputData::AddCodeItem(const std::string& code)
{
    if (Codes.size() < Files.size()) Codes.push_back(code);
}

// Both extensions include their dot. For kind 2, ".spm" and ".ex", a file "Scan/1.ex.spm" matches,
// while "Sim/1.ex.spm" does not. An empty inner extension accepts any.
std::string TCOutputData::FindFileItem(const std::string& ext, const std::string& innerExt, int folderKind) const
{
    const char* wanted = folderKind == 2 ? "Scan" : "Sim";
    for (const std::string& file : Files) {
        const std::filesystem::path path(file);
        if (path.parent_path().filename() != wanted) continue;
        const std::string name = path.filename().string();
        if (ExtensionOf(name) != ext) continue;
        if (!innerExt.empty() && ExtensionOf(StemOf(name)) != innerExt) continue;
        return file;
    }
    return std::string();
}

void TCOutputData::ReadFromXml(int handle, const TCBaseStructure* structure)
{
    if (structure == nullptr) return;
    if (const TSOutputData* data = DE_ReadOutputData(handle, "_ID", structure->ID.c_str())) {
        // File and code are appended as a pair without the duplicate check, which keeps the lists
        // aligned even if a path is recorded twice.
        for (const TSOutputFile& file : data->Files) {
            Files.push_back(file.FileName);
            Codes.push_back(file.Code);
        }
    }
    for (int i = 0; i < structure->GetDataCount(); ++i) {
        const TCBaseStructure* child = structure->GetData(i);
        // The child is read before it is known whether its node is needed. The unique_ptr frees a
        // node that stays empty, and release passes a kept one to this node's ownership.
        auto node = std::make_unique<TCOutputData>(Level + 1);
        node->Key = child->ID;
        node->Name = child->Name;
        node->ReadFromXml(handle, child);
        // Only a structure with recorded results (here or below) has a node.
        if (!node->Files.empty() || !node->SubItems.empty()) AddSubItem(node.release());
    }
}

bool TCOutputData::WriteToXml(int handle) const
{
    bool ok = true;
    // The flag decides only about this node's own files; sub-nodes are visited below even when it
    // is 0.
    if (Modified != 0 && !Files.empty()) {
        if (Files.size() != Codes.size()) {
            const std::string text =
                plat::Format("The FileList Count(%d) does not match the AcCodeList Count(%d)! Abort?",
                             static_cast<int>(Files.size()), static_cast<int>(Codes.size()));
            // Yes stops before any of this node's files or sub-nodes are written; any other answer
            // goes on with the lists as they are.
            if (plat::MessageBox(text, "", plat::MB_YESNO) == plat::IDYES) return false;
        }
        for (std::size_t i = 0; i < Files.size(); ++i) {
            TSOutputFile item;
            item.ObjectName = Name;
            item.FileName = Files[i];
            // With three files and two codes, the third file gets an empty code and so falls into
            // rgSimulation below.
            item.Code = i < Codes.size() ? Codes[i] : std::string();
            // The last character of the code picks the group: "12" goes to rgScanning, "11" to
            // rgSimulation.
            item.Group = !item.Code.empty() && item.Code.back() == '2' ? rgScanning : rgSimulation;
            // A refused item makes the result false, but the remaining files and sub-nodes are
            // still tried.
            if (!DE_WriteFileItemByKeyValue(handle, Key.c_str(), &item)) ok = false;
        }
    }
    for (const TCOutputData* node : SubItems)
        if (!node->WriteToXml(handle)) ok = false;
    return ok;
}

} // namespace ptree
