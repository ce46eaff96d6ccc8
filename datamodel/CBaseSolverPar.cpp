#include "datamodel/CBaseSolverPar.h"

#include <algorithm>
#include <limits>

#include "designdata/SolverCodes.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/Text.h"

namespace {

const TSSolverSettings* AsSettings(const void* settings) { return static_cast<const TSSolverSettings*>(settings); }

// The platform's text-to-integer conversion: raises EConvertError for a text
// that is not a 32-bit integer.
std::int32_t ParameterInt(const std::string& text)
{
    const long long value = plat::StrToInt(text);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw plat::EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

// Keyed lookups: a key the data engine does not return leaves the field alone.
class TKeyReader {
public:
    TKeyReader(int handle, const TSSolverSettings* settings) : handle_(handle), settings_(settings) {}

    const TSParameter* Find(const char* key) const { return DE_ReadParameterListItemByName(handle_, settings_, key); }

    void Int(const char* key, std::int32_t& field) const
    {
        if (const TSParameter* parameter = Find(key)) field = ParameterInt(parameter->Value);
    }
    void Real(const char* key, double& field) const
    {
        if (const TSParameter* parameter = Find(key)) field = plat::StrToFloat(parameter->Value);
    }
    // An integer text stored in a real field.
    void IntAsReal(const char* key, double& field) const
    {
        if (const TSParameter* parameter = Find(key)) field = ParameterInt(parameter->Value);
    }

private:
    int handle_;
    const TSSolverSettings* settings_;
};

std::int32_t AtLeastOne(std::int32_t step) { return std::max<std::int32_t>(step, 1); }

} // namespace

// ---------------------------------------------------------------------------
TCBaseSolverPar::TCBaseSolverPar(const TCBaseSolverPar* templ) : TCBaseData(dtSolverPar)
{
    if (templ == nullptr) return;
    Polarization = templ->Polarization;
    SolverCode = templ->SolverCode;
    OutputStepTransverse = templ->OutputStepTransverse;
    OutputStepPropagation = templ->OutputStepPropagation;
    OutputStepSecond = templ->OutputStepSecond;
    WaveguideListCode = templ->WaveguideListCode;
    VectorFlag = templ->VectorFlag;
    InputPort = templ->InputPort;
    Mode = templ->Mode;
    SParameterRun = templ->SParameterRun;
    Analytical = templ->Analytical;
    Reflection = templ->Reflection;
    DynamicDisplay = templ->DynamicDisplay;
    ModeLaunch = templ->ModeLaunch;
    if (templ->LaunchField) LaunchField = MakeOwned<TSWaveFunction>(*templ->LaunchField);
}

bool TCBaseSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadBase(handle, AsSettings(settings));
}

bool TCBaseSolverPar::ReadBase(int handle, const TSSolverSettings* settings)
{
    if (settings == nullptr) return false;
    Polarization = static_cast<std::int8_t>(settings->Polarization - 1);
    SolverCode = settings->SolverCode;
    OutputStepTransverse = AtLeastOne(settings->OutputStepTransverse);
    OutputStepPropagation = AtLeastOne(settings->OutputStepPropagation);
    OutputStepSecond = AtLeastOne(settings->OutputStepSecond);
    WaveguideListCode = settings->WaveguideListCode;
    VectorFlag = settings->VectorFlag;
    InputPort = settings->InputPort;
    Mode = settings->Mode;
    SParameterRun = settings->SParameterRun;
    Analytical = settings->Analytical;
    Reflection = settings->Reflection;
    DynamicDisplay = settings->DynamicDisplay;
    ModeLaunch = settings->ModeLaunch;

    // Only a field run that launches a field of its own reads one.
    if (ModeLaunch != 0 || SParameterRun != 0) return true;
    const TSWaveFunction* wave = DE_ReadWaveFunction(handle, settings);
    if (wave == nullptr) return true;
    LaunchField = MakeOwned<TSWaveFunction>(*wave);
    return true;
}

const TSSolverSettings* TCBaseSolverPar::ReadBaseForKeys(int handle, const void* settingsRecord, int minimumParameters)
{
    const TSSolverSettings* settings = AsSettings(settingsRecord);
    if (!ReadBase(handle, settings)) return nullptr;
    return settings->ParameterCount >= minimumParameters ? settings : nullptr;
}

// ---------------------------------------------------------------------------
TC2DBPMSolverPar::TC2DBPMSolverPar(const TC2DBPMSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TC2DBPMSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = ReadBaseForKeys(handle, settingsRecord, MinimumParameters);
    if (settings == nullptr) return false;
    const TKeyReader keys(handle, settings);
    keys.Int("Pade_Order", PadeOrder);
    keys.Int("PML", PML);
    if (settings->ParameterCount >= 4) {
        keys.Int("YMesh", YMesh);
        keys.Int("ZMesh", ZMesh);
    }
    keys.Real("Alpha", Alpha);
    keys.Int("BPM-NumericalScheme", NumericalScheme);
    keys.Int("BPM-MaximumIterations", MaximumIterations);
    keys.Int("BPM-PML X-min", PMLXMin);
    keys.Int("BPM-PML X-max", PMLXMax);
    keys.Int("BPM-PML Y-min", PMLYMin);
    keys.Int("BPM-PML Y-max", PMLYMax);
    keys.Real("BPM-RelativeTolerance", RelativeTolerance);
    return true;
}

// ---------------------------------------------------------------------------
TCCylindricBPMSolverPar::TCCylindricBPMSolverPar(const TCCylindricBPMSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TCCylindricBPMSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = ReadBaseForKeys(handle, settingsRecord, MinimumParameters);
    if (settings == nullptr) return false;
    const TKeyReader keys(handle, settings);
    keys.Int("Pade_Order", PadeOrder);
    keys.Int("NumberOfMesh", NumberOfMesh);
    keys.Int("MaxNumberOfTrips", MaxNumberOfTrips);
    keys.Real("ComputationWindow", ComputationWindow);
    keys.Real("PropogationStep", PropagationStep);
    keys.Real("RelTolerance", RelTolerance);
    keys.Real("Alpha", Alpha);
    keys.Int("NumericalScheme", NumericalScheme);
    keys.Int("MaximumIterations", MaximumIterations);
    keys.Int("PML X-min", PMLXMin);
    keys.Int("PML X-max", PMLXMax);
    keys.Int("PML Y-min", PMLYMin);
    keys.Int("PML Y-max", PMLYMax);
    keys.Int("PML Z-min", PMLZMin);
    keys.Int("PML Z-max", PMLZMax);
    keys.Real("SolverTolerance", SolverTolerance);
    return true;
}

// ---------------------------------------------------------------------------
TC2DFDTDSolverPar::TC2DFDTDSolverPar(const TC2DFDTDSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TC2DFDTDSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = ReadBaseForKeys(handle, settingsRecord, MinimumParameters);
    if (settings == nullptr) return false;
    const TKeyReader keys(handle, settings);
    keys.Real("Propagation Distance", PropagationDistance);
    keys.Real("View Step", ViewStep);
    keys.Int("PML X-min", PMLXMin);
    keys.Int("PML X-max", PMLXMax);
    keys.Int("PML Y-min", PMLYMin);
    keys.Int("PML Y-max", PMLYMax);
    keys.Int("PML Z-min", PMLZMin);
    keys.Int("PML Z-max", PMLZMax);
    if (const TSParameter* horizontal = keys.Find("Horizontal Symmetry"))
        Symmetry = ParameterInt(horizontal->Value) + 1;
    if (const TSParameter* vertical = keys.Find("Vertical Symmetry"))
        Symmetry += 2 * ParameterInt(vertical->Value);
    return true;
}

// ---------------------------------------------------------------------------
TC2DBPMFDTDSolverPar::TC2DBPMFDTDSolverPar(const TC2DBPMFDTDSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TC2DBPMFDTDSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = ReadBaseForKeys(handle, settingsRecord, MinimumParameters);
    if (settings == nullptr) return false;
    const TKeyReader keys(handle, settings);
    keys.Int("Pade_Order", PadeOrder);
    keys.Int("MaxTrips", MaxTrips);
    keys.Int("NumericalScheme", NumericalScheme);
    keys.Int("MaximumIterations", MaximumIterations);
    keys.Int("X-min", XMin);
    keys.Int("X-max", XMax);
    keys.Int("Y-min", YMin);
    keys.Int("Y-max", YMax);
    keys.Int("Z-min", ZMin);
    keys.Int("Z-max", ZMax);
    keys.Int("ViewStep", ViewStep);
    keys.IntAsReal("TripsDistance", TripsDistance);
    keys.Real("Tolerance", Tolerance);
    keys.Real("RelTolerance", RelTolerance);
    keys.Real("Alpha", Alpha);
    keys.Real("RelativeTolerance", RelativeTolerance);
    return true;
}

// ---------------------------------------------------------------------------
TCCrossSectionSolverPar::TCCrossSectionSolverPar(const TCCrossSectionSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TCCrossSectionSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = AsSettings(settingsRecord);
    if (!ReadBase(handle, settings)) return false;
    SolverCode = SC_WAVEGUIDE;
    RealSwitch = settings->RealSwitch;
    FirstKernelSwitch = settings->FirstKernelSwitch;
    SymmetryKindSwitch = settings->SymmetryKindSwitch;
    SemiVectorSwitch = settings->SemiVectorSwitch;
    PMLSwitch = settings->PMLSwitch;
    PMLXFirstSwitch = settings->PMLXFirst;
    PMLXLastSwitch = settings->PMLXLast;
    SymmetrySwitch = settings->SymmetrySwitch;
    EquivalentIndexSwitch = settings->EquivalentIndexSwitch;
    PMLYFirstSwitch = settings->PMLYFirst;
    PMLYLastSwitch = settings->PMLYLast;
    BendSwitch = settings->BendSwitch;
    RefineSwitch = settings->RefineSwitch;
    StartIndexSwitch = settings->StartIndexSwitch;
    StartShiftSwitch = settings->StartShiftSwitch;
    LateralSlabMode = settings->LateralSlabMode;
    VerticalSlabMode = settings->VerticalSlabMode;
    PMLWidthXFirst = settings->PMLWidthXFirst;
    PMLWidthXLast = settings->PMLWidthXLast;
    PolarizationCode = settings->Polarization;
    PMLWidthYFirst = settings->PMLWidthYFirst;
    PMLWidthYLast = settings->PMLWidthYLast;
    KernelOption = settings->KernelOption;
    SolverMethod = settings->SolverMethod;
    EquivalentIndexColumns = settings->EquivalentIndexColumns;
    EquivalentIndexSlabMode = settings->EquivalentIndexSlabMode;
    KernelValue3 = settings->KernelValue3;
    KernelValue1 = settings->KernelValue1;
    BendRadius = settings->BendRadius;
    KernelValue2 = settings->KernelValue2;
    XStartIndex = settings->XStartIndex;
    YStartIndex = settings->YStartIndex;
    XStartShift = settings->XStartShift;
    YStartShift = settings->YStartShift;
    KernelValue4 = settings->KernelValue4;
    return true;
}

// ---------------------------------------------------------------------------
TOwned<TCBaseSolverPar> SolverParMaker(int typeCode, const TCBaseSolverPar* templ)
{
    switch (typeCode) {
    case sptBase: return MakeOwned<TCBaseSolverPar>(templ);
    case spt2DBPM: return MakeOwned<TC2DBPMSolverPar>(dynamic_cast<const TC2DBPMSolverPar*>(templ));
    case spt2DFDTD: return MakeOwned<TC2DFDTDSolverPar>(dynamic_cast<const TC2DFDTDSolverPar*>(templ));
    case spt2DBPMFDTD: return MakeOwned<TC2DBPMFDTDSolverPar>(dynamic_cast<const TC2DBPMFDTDSolverPar*>(templ));
    case sptCrossSection:
        return MakeOwned<TCCrossSectionSolverPar>(dynamic_cast<const TCCrossSectionSolverPar*>(templ));
    case sptCylindricBPM:
        return MakeOwned<TCCylindricBPMSolverPar>(dynamic_cast<const TCCylindricBPMSolverPar*>(templ));
    default: return nullptr;
    }
}
