/*
 * Copies what a result file's header needs out of a device or a circuit into a TSResultHeaderData.
 * Both public routines start from CommonHeaderOf, which takes the fields the two share through
 * TCBaseStructure, and then append the port modes; the device routine goes on to its solver and
 * top view. Positions in the lists carry meaning, so an item without data still gets an entry.
 */
#include "datamodel/ResultHeaderFiller.h"

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"

namespace {

// A VarsList item as the writers print it; an item that is no parameter
// keeps its place as an empty one, so that item 0 stays the wavelength.
TSHeaderParameter HeaderParameterOf(const TCBaseData* item)
{
    TSHeaderParameter entry;
    const auto* parameter = dynamic_cast<const TCEngParameter*>(item);
    // The cast also gives null for a null item, so a missing variable leaves a default entry
    // rather than shifting those after it.
    if (parameter == nullptr) return entry;
    entry.Name = parameter->Name;
    entry.Text = parameter->Text;
    entry.From = static_cast<double>(parameter->GetFrom());
    entry.To = static_cast<double>(parameter->GetTo());
    entry.Points = parameter->GetPoints();
    entry.Scan = parameter->Scanned != 0;
    entry.Value = static_cast<double>(parameter->GetValue());
    entry.Current = static_cast<double>(parameter->Current);
    return entry;
}

// What every structure gives: type code, name, variables and scan list.
TSResultHeaderData CommonHeaderOf(const TCBaseStructure& structure)
{
    TSResultHeaderData header;
    header.TypeCode = structure.TypeCode;
    header.Name = structure.Name;
    for (int i = 0; i < structure.GetVarsCount(); ++i) header.Vars.push_back(HeaderParameterOf(structure.GetVar(i)));
    header.ScanListVarName = structure.GetScanListVarName();
    for (int k = 0; k < structure.GetScanListCount(); ++k)
        header.ScanListValues.push_back(structure.GetScanListValue(k));
    return header;
}

std::optional<int> ModesOf(const TCPortData* port)
{
    // An empty value marks a missing port, which stays distinct from a port whose ModeCount is 0.
    if (port == nullptr) return std::nullopt;
    return port->ModeCount;
}

TSWaveGuideHeaderSettings WaveGuideSettingsOf(const TCCrossSectionSolverPar& solver)
{
    TSWaveGuideHeaderSettings settings;
    settings.BendSwitch = solver.BendSwitch;
    settings.SymmetrySwitch = solver.SymmetrySwitch;
    settings.RealSwitch = solver.RealSwitch;
    settings.SymmetryKindSwitch = solver.SymmetryKindSwitch;
    settings.SemiVectorSwitch = solver.SemiVectorSwitch;
    settings.ModeCount = solver.Mode;
    settings.PolarizationCode = solver.PolarizationCode;
    settings.EquivalentIndexSlabMode = solver.EquivalentIndexSlabMode;
    settings.EquivalentIndexColumns = solver.EquivalentIndexColumns;
    return settings;
}

}  // namespace

TSResultHeaderData ResultHeaderOfDevice(const TCDeviceData& device)
{
    TSResultHeaderData header = CommonHeaderOf(device);
    for (int k = 0; k < device.GetPortCount(); ++k) header.PortModes.push_back(ModesOf(device.GetPort(k)));
    // Without a first solver object SolverCode and WaveGuide keep their defaults. The cast fills
    // WaveGuide for a cross-section solver and leaves it alone for another kind.
    if (const TCBaseSolverPar* solver = device.GetSolverPar(0)) {
        header.SolverCode = solver->SolverCode;
        if (const auto* modeSolver = dynamic_cast<const TCCrossSectionSolverPar*>(solver))
            header.WaveGuide = WaveGuideSettingsOf(*modeSolver);
    }
    if (device.TopView) header.ComponentCode = device.TopView->ComponentCode;
    return header;
}

TSResultHeaderData ResultHeaderOfCircuit(const TCCircuitData& circuit)
{
    TSResultHeaderData header = CommonHeaderOf(circuit);
    // A null external port still pushes an entry through ModesOf, so the entries after it keep
    // their terminal numbers.
    for (int i = 0; i < circuit.GetExternalPortCount(); ++i)
        header.PortModes.push_back(ModesOf(circuit.GetExternalPort(i)));
    return header;
}
