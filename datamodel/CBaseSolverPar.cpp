/*
 * Fills solver settings objects from a settings record and from named text parameters of the
 * data-engine library. ReadBase copies the record's shared fields; ReadNamedParameters calls it
 * first, then finds the class's row by type code and runs the reader of each key that is present.
 * The rows come from SolverParClasses, which also serves SolverParMaker, so making and reading an
 * object rest on one table. The cross-section class has no keys and copies its fields straight
 * from the record. The type code must match the object's class, because the key readers cast
 * without a check.
 */
#include "datamodel/CBaseSolverPar.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

#include "datamodel/SolverKinds.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/Text.h"

namespace {

const TSSolverSettings* AsSettings(const void* settings) { return static_cast<const TSSolverSettings*>(settings); }

// The platform's text-to-integer conversion: raises EConvertError for a text
// that is not a 32-bit integer.
std::int32_t ParameterInt(const std::string& text)
{
    // The value is held in a wider type so the range can be tested before narrowing: 2147483648
    // raises an error instead of wrapping to a negative number.
    const long long value = plat::StrToInt(text);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw plat::EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

// The class a pointer to member belongs to.
template <class>
struct TMemberOf;
// The primary template has no definition, so anything but a pointer to member fails to compile.
// For an inherited field, Class is the base that declares it.
template <class Par, class Value>
struct TMemberOf<Value Par::*> {
    using Class = Par;
};
template <auto Field>
using TOwnerOf = typename TMemberOf<decltype(Field)>::Class;

// How a key's text fills its field: an integer text (into an integer field,
// or a real one: the hybrids' TripsDistance), a number text.
template <auto Field>
void IntKey(TCBaseSolverPar& settings, const std::string& text)
{
    // Field is a template argument, so each instantiation is a plain function that a constexpr
    // table can point to. The downcast is unchecked: the settings object must really be of the
    // class that owns the field.
    static_cast<TOwnerOf<Field>&>(settings).*Field = ParameterInt(text);
}
template <auto Field>
void RealKey(TCBaseSolverPar& settings, const std::string& text)
{
    static_cast<TOwnerOf<Field>&>(settings).*Field = plat::StrToFloat(text);
}
// The FDTD mirror-plane keys: each keeps its value, and the symmetry code is
// made again from both, whichever is read first or missing.
template <std::optional<std::int32_t> TC2DFDTDSolverPar::*Key>
void SymmetryKey(TCBaseSolverPar& base, const std::string& text)
{
    auto& settings = static_cast<TC2DFDTDSolverPar&>(base);
    settings.*Key = ParameterInt(text);
    // With both keys set to 1, reading the horizontal one first gives 1 + 1 = 2 and then 1 + 1 + 2
    // = 4; in the other order the steps are 3 and 4.
    settings.Symmetry = settings.SymmetryCode();
}

std::int32_t AtLeastOne(std::int32_t step) { return std::max<std::int32_t>(step, 1); }

}  // namespace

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
    // The wave is duplicated, not shared, so each object owns its launch field and may outlive the
    // template.
    if (templ->LaunchField) LaunchField = MakeOwned<TSWaveFunction>(*templ->LaunchField);
}

bool TCBaseSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadBase(handle, AsSettings(settings));
}

// Fails only for a null record. A missing launch wave still counts as success.
bool TCBaseSolverPar::ReadBase(int handle, const TSSolverSettings* settings)
{
    if (settings == nullptr) return false;
    // Stored one lower than in the record: 1 becomes 0 and 2 becomes 1.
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
    // With no wave returned, LaunchField stays as it was, which may be a copy taken from the
    // template. Otherwise the object keeps its own copy of the wave.
    const TSWaveFunction* wave = DE_ReadWaveFunction(handle, settings);
    if (wave == nullptr) return true;
    LaunchField = MakeOwned<TSWaveFunction>(*wave);
    return true;
}

// False means a null record, an unknown type code or too few named parameters. In the last two
// cases the shared fields have already been overwritten, so a failed read does not leave the
// object untouched.
bool TCBaseSolverPar::ReadNamedParameters(int handle, const void* settingsRecord, int typeCode)
{
    const TSSolverSettings* settings = AsSettings(settingsRecord);
    if (!ReadBase(handle, settings)) return false;
    const TSSolverParClass* settingsClass = SolverParClassOf(typeCode);
    if (settingsClass == nullptr || settings->ParameterCount < settingsClass->MinimumParameters) return false;
    // A key the data engine does not return leaves its field alone.
    for (const TSSettingsKey& key : settingsClass->Keys) {
        // Some keys ask for a longer list than their class does: a 2D BPM record with 3 parameters
        // passes the class minimum of 2, but YMesh and ZMesh need 4 and are skipped.
        if (settings->ParameterCount < key.MinimumParameters) continue;
        const TSParameter* parameter = DE_ReadParameterListItemByName(handle, settings, key.Key);
        if (parameter == nullptr) continue;
        try {
            // A bad text stops the whole read: keys earlier in the table have already set their
            // fields, later ones are not tried.
            key.Read(*this, parameter->Value);
        } catch (const plat::EConvertError& e) {
            // The conversion's text names the value; the reader of the device
            // adds the device.
            throw plat::EConvertError("solver parameter \"" + std::string(key.Key) + "\": " + e.what());
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
TC2DBPMSolverPar::TC2DBPMSolverPar(const TC2DBPMSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TC2DBPMSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadNamedParameters(handle, settings, spt2DBPM);
}

// ---------------------------------------------------------------------------
TCCylindricBPMSolverPar::TCCylindricBPMSolverPar(const TCCylindricBPMSolverPar* templ) : TCBaseSolverPar(templ) {}

bool TCCylindricBPMSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadNamedParameters(handle, settings, sptCylindricBPM);
}

// ---------------------------------------------------------------------------
TC2DFDTDSolverPar::TC2DFDTDSolverPar(const TC2DFDTDSolverPar* templ) : TCBaseSolverPar(templ) {}

std::int32_t TC2DFDTDSolverPar::SymmetryCode() const
{
    // A key that was not read counts as 0, so values of 0 and 1 give four distinct codes: 1 for
    // neither, 2 for horizontal, 3 for vertical and 4 for both.
    return 1 + HorizontalSymmetry.value_or(0) + 2 * VerticalSymmetry.value_or(0);
}

bool TC2DFDTDSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadNamedParameters(handle, settings, spt2DFDTD);
}

// ---------------------------------------------------------------------------
TC2DBPMFDTDSolverPar::TC2DBPMFDTDSolverPar(const TC2DBPMFDTDSolverPar* templ) : TCBaseSolverPar(templ) {}

// Turns a tolerance in decibels into an amplitude ratio, 20 dB per factor of ten. The sign is
// ignored, so 40 and -40 both give 0.01.
double PassStopRatio(double relToleranceDb)
{
    // Zero is handled apart because the formula would give 1 for it, not 0.
    return relToleranceDb == 0 ? 0.0 : std::pow(10.0, -0.05 * std::fabs(relToleranceDb));
}

double TC2DBPMFDTDSolverPar::WindowTripsDistance() const { return TripsDistance > 0 ? TripsDistance : 10.0; }

// With MaxTrips at 5, no region inside gives 1 pass, one region 2 and more regions 5. MaxTrips at
// 0 or below still gives 1 pass.
int TC2DBPMFDTDSolverPar::Passes(int regionsInside) const
{
    if (regionsInside == 0) return 1;
    const int passes = std::max(MaxTrips, 1);
    return regionsInside == 1 ? std::min(passes, 2) : passes;
}

bool TC2DBPMFDTDSolverPar::ReadFromXml(int handle, const void* settings, int)
{
    return ReadNamedParameters(handle, settings, spt2DBPMFDTD);
}

// ---------------------------------------------------------------------------
TCCrossSectionSolverPar::TCCrossSectionSolverPar(const TCCrossSectionSolverPar* templ) : TCBaseSolverPar(templ) {}

// Takes its settings from fixed fields of the record and does not look at named parameters, which
// is why its row in the class table has no keys and a minimum of 0.
bool TCCrossSectionSolverPar::ReadFromXml(int handle, const void* settingsRecord, int)
{
    const TSSolverSettings* settings = AsSettings(settingsRecord);
    if (!ReadBase(handle, settings)) return false;
    // Has to follow ReadBase, which stores the record's own solver code; this class replaces it
    // with a fixed one.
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
// The key tables. A group that several classes read is written once, as a
// table of the class that reads it.
namespace {

// clang-format off
template <class Par> constexpr TSSettingsKey PMLWidthKeys[] = {
    {"PML X-min", IntKey<&Par::PMLXMin>}, {"PML X-max", IntKey<&Par::PMLXMax>},
    {"PML Y-min", IntKey<&Par::PMLYMin>}, {"PML Y-max", IntKey<&Par::PMLYMax>},
    {"PML Z-min", IntKey<&Par::PMLZMin>}, {"PML Z-max", IntKey<&Par::PMLZMax>},
};

// Par must have fields with these names; the cylindric BPM and hybrid classes do.
template <class Par> constexpr TSSettingsKey IterativeSolverKeys[] = {
    {"NumericalScheme", IntKey<&Par::NumericalScheme>},
    {"MaximumIterations", IntKey<&Par::MaximumIterations>},
};

using TBPM = TC2DBPMSolverPar;
constexpr TSSettingsKey BPMKeys[] = {
    {"Pade_Order", IntKey<&TBPM::PadeOrder>},
    {"PML", IntKey<&TBPM::PML>},
    {"YMesh", IntKey<&TBPM::YMesh>, 4},
    {"ZMesh", IntKey<&TBPM::ZMesh>, 4},
    {"Alpha", RealKey<&TBPM::Alpha>},
    {"BPM-NumericalScheme", IntKey<&TBPM::NumericalScheme>},
    {"BPM-MaximumIterations", IntKey<&TBPM::MaximumIterations>},
    {"BPM-PML X-min", IntKey<&TBPM::PMLXMin>},
    {"BPM-PML X-max", IntKey<&TBPM::PMLXMax>},
    {"BPM-PML Y-min", IntKey<&TBPM::PMLYMin>},
    {"BPM-PML Y-max", IntKey<&TBPM::PMLYMax>},
    {"BPM-RelativeTolerance", RealKey<&TBPM::RelativeTolerance>},
};

using TCylindric = TCCylindricBPMSolverPar;
// The quoted texts are lookup names and need not match the field: PropogationStep is the key that
// fills PropagationStep.
constexpr TSSettingsKey CylindricBPMKeys[] = {
    {"Pade_Order", IntKey<&TCylindric::PadeOrder>},
    {"NumberOfMesh", IntKey<&TCylindric::NumberOfMesh>},
    {"MaxNumberOfTrips", IntKey<&TCylindric::MaxNumberOfTrips>},
    {"ComputationWindow", RealKey<&TCylindric::ComputationWindow>},
    {"PropogationStep", RealKey<&TCylindric::PropagationStep>},
    {"RelTolerance", RealKey<&TCylindric::RelTolerance>},
    {"Alpha", RealKey<&TCylindric::Alpha>},
};
constexpr TSSettingsKey CylindricBPMLastKeys[] = {
    {"SolverTolerance", RealKey<&TCylindric::SolverTolerance>},
};

using TFDTD = TC2DFDTDSolverPar;
constexpr TSSettingsKey FDTDKeys[] = {
    {"Propagation Distance", RealKey<&TFDTD::PropagationDistance>},
    {"View Step", RealKey<&TFDTD::ViewStep>},
};
constexpr TSSettingsKey FDTDSymmetryKeys[] = {
    {"Horizontal Symmetry", SymmetryKey<&TC2DFDTDSolverPar::HorizontalSymmetry>},
    {"Vertical Symmetry", SymmetryKey<&TC2DFDTDSolverPar::VerticalSymmetry>},
};

using THybrid = TC2DBPMFDTDSolverPar;
constexpr TSSettingsKey HybridKeys[] = {
    {"Pade_Order", IntKey<&THybrid::PadeOrder>},
    {"MaxTrips", IntKey<&THybrid::MaxTrips>},
};
constexpr TSSettingsKey HybridLastKeys[] = {
    {"X-min", IntKey<&THybrid::XMin>},
    {"X-max", IntKey<&THybrid::XMax>},
    {"Y-min", IntKey<&THybrid::YMin>},
    {"Y-max", IntKey<&THybrid::YMax>},
    {"Z-min", IntKey<&THybrid::ZMin>},
    {"Z-max", IntKey<&THybrid::ZMax>},
    {"ViewStep", IntKey<&THybrid::ViewStep>},
    {"TripsDistance", IntKey<&THybrid::TripsDistance>},
    {"Tolerance", RealKey<&THybrid::Tolerance>},
    {"RelTolerance", RealKey<&THybrid::RelTolerance>},
    {"Alpha", RealKey<&THybrid::Alpha>},
    {"RelativeTolerance", RealKey<&THybrid::RelativeTolerance>},
};
// clang-format on

// A class's keys: its groups one after another.
std::vector<TSSettingsKey> KeysOf(std::initializer_list<std::span<const TSSettingsKey>> groups)
{
    std::vector<TSSettingsKey> keys;
    for (std::span<const TSSettingsKey> group : groups) keys.insert(keys.end(), group.begin(), group.end());
    return keys;
}

// The maker for one row of the class table. The cast yields null when the template is of another
// class, and then not even the shared fields are copied. The base class needs no cast, so a
// template of any settings class serves it.
template <class Par>
TOwned<TCBaseSolverPar> Make(const TCBaseSolverPar* templ)
{
    if constexpr (std::is_same_v<Par, TCBaseSolverPar>)
        return MakeOwned<Par>(templ);
    else
        return MakeOwned<Par>(dynamic_cast<const Par*>(templ));
}

}  // namespace

// Built on the first call and unchanged afterwards. The key lists are static and come before the
// table, so they exist when the rows are formed and last as long as the rows do. A settings class
// needs a row here to be made by SolverParMaker.
std::span<const TSSolverParClass> SolverParClasses()
{
    static const std::vector<TSSettingsKey> bpm = KeysOf({BPMKeys});
    static const std::vector<TSSettingsKey> cylindric =
        KeysOf({CylindricBPMKeys, IterativeSolverKeys<TCylindric>, PMLWidthKeys<TCylindric>, CylindricBPMLastKeys});
    static const std::vector<TSSettingsKey> fdtd = KeysOf({FDTDKeys, PMLWidthKeys<TFDTD>, FDTDSymmetryKeys});
    static const std::vector<TSSettingsKey> hybrid = KeysOf({HybridKeys, IterativeSolverKeys<THybrid>, HybridLastKeys});
    // clang-format off
    static const TSSolverParClass classes[] = {
        // type           maker                        named parameters  keys
        {sptBase,         Make<TCBaseSolverPar>,         0, {}},
        {spt2DBPM,        Make<TC2DBPMSolverPar>,        2, bpm},
        {spt2DFDTD,       Make<TC2DFDTDSolverPar>,       6, fdtd},
        {spt2DBPMFDTD,    Make<TC2DBPMFDTDSolverPar>,    9, hybrid},
        {sptCrossSection, Make<TCCrossSectionSolverPar>, 0, {}},
        {sptCylindricBPM, Make<TCCylindricBPMSolverPar>, 6, cylindric},
    };
    // clang-format on
    return classes;
}

// The result points into the static table, so it stays valid and is not to be freed; null means an
// unknown type code.
const TSSolverParClass* SolverParClassOf(int typeCode)
{
    for (const TSSolverParClass& settingsClass : SolverParClasses())
        if (settingsClass.Type == typeCode) return &settingsClass;
    return nullptr;
}

// Gives the caller a new object, or null for an unknown type code. A null template makes one with
// initial values.
TOwned<TCBaseSolverPar> SolverParMaker(int typeCode, const TCBaseSolverPar* templ)
{
    const TSSolverParClass* settingsClass = SolverParClassOf(typeCode);
    return settingsClass != nullptr ? settingsClass->Make(templ) : nullptr;
}
