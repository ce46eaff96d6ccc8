/*
 * Describes the parameters and units by two constant tables and answers lookups from them by code
 * or by name. The code is the row index, which a compile-time check guarantees, and
 * VYRPParameterPtr is the bounds-checked access on which the lookups by code rest. Units are
 * reached in two steps, from the parameter's row to the row of its unit. Sets and arrays of codes
 * convert into each other, with the ordinal deciding the order of whatever comes out of a set.
 * Pointers handed out refer to the tables themselves and need no release.
 */
#include "designdata/qorParameterSupport.h"

#include <cctype>

namespace {

constexpr TEParameterOptions kOutput{poVisible, poOutput};
constexpr TEParameterOptions kInput{poVisible, poInput};

// The common row: limits "0.0", a fixed visible output double without unit,
// four points.
constexpr TSParameterDef Common(TEParameter code, std::string_view name)
{
    return TSParameterDef{code, name, "0.0", "0.0", "0.0", psDouble, uNone, true, kOutput, 4};
}

constexpr TSParameterDef WithUnit(TEParameter code, std::string_view name, TEUnit unit)
{
    // Only the unit departs from Common, so the row remains a visible output with four points.
    TSParameterDef row = Common(code, name);
    row.Units = unit;
    return row;
}

constexpr TSParameterDef Input(TEParameter code, std::string_view name, TEUnit unit, std::string_view value,
                               std::int32_t points)
{
    // The one text fills all three value fields: ptDoping_Ge02 gets "13.5" three times. Rows whose
    // texts differ, such as ptWavelength with "1.55" and "0.0", are written out in the table
    // instead.
    return TSParameterDef{code, name, value, value, value, psDouble, unit, true, kInput, points};
}

}  // namespace

// The position of a row is its TEUnit ordinal, by which UnitRow picks it. The closing row lets
// uCount itself be looked up and gives empty texts.
constexpr std::array<TSUnit, uCount + 1> VYRU = {{
    {uNone, "none", "um"},
    {uLength, "Length", "um"},
    {uTemperature, "Temperature", "C"},
    {uPercent, "Percent", "%"},
    {uDegree, "Degree", "deg"},
    {uMicron, "Period", "micron"},
    {uGratingLength, "GratingLength", "mm"},
    {uCount, "", ""},
}};

// The row order is also the order in which VYRPSetToArray lists parameters. Some names end in a
// blank, which counts when a row is looked up by name.
constexpr std::array<TSParameterDef, ptCount + 1> VYRP = {{
    {ptNone, "um", "", "0.0", "0.0", psDouble, uNone, false, {}, 0},
    {ptUserDefined, "User Defined", "", "0.0", "0.0", psDouble, uNone, false, {poVisible}, 4},
    {ptIndexReal, "Index (R)", "1.0", "1.0", "2.0", psDouble, uNone, true, kOutput, 4},
    Common(ptIndexImag, "Index (I)"),
    {ptWavelength, "Wavelength", "1.55", "0.0", "0.0", psDouble, uLength, true, kInput, 4},
    {ptTemperature, "Temperature", "25", "25.0", "25.0", psDouble, uTemperature, true, kInput, 1},
    {ptPressure, "Pressure", "0.0", "0.0", "0.0", psDouble, uNone, true, kInput, 4},
    {ptWGTitleAngleTheta, "Theta", "0.0", "0.0", "0.0", psDouble, uDegree, true, kInput, 4},
    {ptWGTitleAnglePhi, "Phi", "0.0", "0.0", "0.0", psDouble, uDegree, true, kInput, 4},
    Input(ptDoping_Bandgap, "Band gap", uLength, "0.98", 1),
    Input(ptDoping_Ga, "Ga Doping Composition", uPercent, "0.419", 4),
    Input(ptDoping_As, "As Doping Composition", uPercent, "0.898", 4),
    Input(ptDoping_Ge02, "Ge02 Doping Composition", uPercent, "13.5", 4),
    Input(ptDoping_B2O3, "B2O3 Doping Composition", uPercent, "13.3", 4),
    Input(ptDoping_P2O5, "P2O5 Doping Composition", uPercent, "9.1", 4),
    Common(ptPolarizationExReal, "X Index (R)"),
    Common(ptPolarizationExImag, "X Index (I)"),
    Common(ptPolarizationEyReal, "Y Index (R)"),
    Common(ptPolarizationEyImag, "Y Index (I)"),
    Common(ptCoreIndexEx, "Core Index (X)"),
    Common(ptCladdingIndexEx, "Cladding Index (X)"),
    Common(ptCoreIndexEy, "Core Index (Y)"),
    Common(ptCladdingIndexEy, "Cladding Index (Y)"),
    Common(ptCoreIndexExI, "Core Index (X,I)"),
    Common(ptCladdingIndexExI, "Cladding Index (X,I)"),
    Common(ptCoreIndexEyI, "Core Index (Y,I)"),
    Common(ptCladdingIndexEyI, "Cladding Index (Y,I)"),
    WithUnit(ptGratingLength, "length ", uGratingLength),
    WithUnit(ptStartingPeriod, "Starting Period ", uMicron),
    Common(ptStartingDC, "Starting DC index change "),
    Common(ptStartingAC, "Starting AC index change "),
    Common(ptStarting, "Starting value "),
    WithUnit(ptEndingPeriod, "Ending Period ", uMicron),
    Common(ptEndingDC, "Ending  DC index change "),
    Common(ptEndingAC, "Ending AC index change "),
    Common(ptEnding, "Ending value "),
    WithUnit(ptStartNorm, "Starting normalized section", uMicron),
    WithUnit(ptEndNorm, "Ending normalized section ", uMicron),
    WithUnit(ptMaximumPeriod, "Max Period ", uMicron),
    WithUnit(ptMinimumPeriod, "Min Period ", uMicron),
    Common(ptMaximumDC, "Max DC index change"),
    Common(ptMinimumDC, "Min DC index change"),
    Common(ptMaximumAC, "Max AC index change"),
    Common(ptMinimumAC, "Min AC index change "),
    Common(ptMaximum, "Max value "),
    Common(ptMinimum, "Min value "),
    WithUnit(ptPositionPeriod, "Position of Max Period", uMicron),
    WithUnit(ptPositionDC, "Position of Max DC index change", uMicron),
    WithUnit(ptPositionAC, "Position of Max AC index change", uMicron),
    Common(ptPosition, "Position of Max value "),
    WithUnit(ptPeriod, "Periodl  ", uMicron),
    Common(ptDCIndex, "DC index change "),
    Common(ptAcIndex, "AC index change "),
    Common(ptValue, "Value "),
    Common(ptParam, "Parameter "),
    Common(ptVarValue, "Current value "),
    {ptDoping_B203_P2O5, "B203&P2O5 Doping Composition", "0.0", "0.0", "0.0", psDouble, uPercent, true, kInput, 1},
    {ptCount, "none", "0.0", "0.0", "0.0", psString, uNone, false, {}, 0},
}};

namespace {

// Every row carries its own ordinal.
constexpr bool RowsInOrder()
{
    // Runs in the compiler: a row left out or moved stops the build, where otherwise the codes
    // after it would silently be answered with a neighbour's data.
    for (std::size_t i = 0; i < VYRP.size(); ++i)
        if (VYRP[i].Code != i) return false;
    for (std::size_t i = 0; i < VYRU.size(); ++i)
        if (VYRU[i].Code != i) return false;
    return true;
}
static_assert(RowsInOrder(), "row i of each table carries code i");

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths let one index serve both views without running past the shorter one.
    if (a.size() != b.size()) return false;
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // signed char gives for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const TSUnit& UnitRow(TEParameter code)
{
    // Two fallbacks follow each other: a parameter beyond VYRP gets the ptNone row, whose unit is
    // uNone, and a unit beyond VYRU is read as uNone too. For ptTemperature the path leads to
    // uTemperature and its text "C".
    const TEUnit unit = VYRPParameterPtr(code)->Units;
    return VYRU[unit < VYRU.size() ? unit : uNone];
}

}  // namespace

// A code read from outside (a byte of a design record) may lie beyond the
// table; it is answered with the row of ptNone.
PSParameterDef VYRPParameterPtr(TEParameter code) { return code < VYRP.size() ? &VYRP[code] : &VYRP[ptNone]; }

TSParameterDef VYRPParameter(TEParameter code) { return *VYRPParameterPtr(code); }

TSParameterDef VYRPParameter(std::string_view name)
{
    // The first match in table order wins. Blanks are compared as well: "max period " finds
    // ptMaximumPeriod, while "max period" matches no row and gives the ptNone row, so a caller
    // tells a miss by the Code of the result.
    for (const TSParameterDef& row : VYRP)
        if (SameTextIgnoringCase(row.Name, name)) return row;
    return VYRP[ptNone];
}

std::string VYRPParameterName(TEParameter code) { return std::string(VYRPParameterPtr(code)->Name); }
TEUnit VYRPParameterUnit(TEParameter code) { return VYRPParameterPtr(code)->Units; }
std::string VYRPParameterUnitName(TEParameter code) { return std::string(UnitRow(code).Name); }
std::string VYRPParameterUnitStr(TEParameter code) { return std::string(UnitRow(code).UnitStr); }

TAParameters VYRPSetToArray(const TEParameters& set)
{
    TAParameters result;
    // Testing the ordinals upwards makes the result sorted and free of repeats, whatever order the
    // set was filled in. The bound includes ptCount, which has a row of its own.
    for (int i = 0; i <= ptCount; ++i)
        if (set.Contains(static_cast<TEParameter>(i))) result.push_back(static_cast<TEParameter>(i));
    return result;
}

TEParameters VYRPArrayToSet(const TAParameters& array)
{
    // Order and repeats are lost: ptTemperature, ptWavelength, ptWavelength comes back from
    // VYRPSetToArray as ptWavelength, ptTemperature.
    TEParameters set;
    for (TEParameter p : array) set.Include(p);
    return set;
}

void VYRPCopyArrays(TAParameters& destination, const TAParameters& source) { destination = source; }

TASParameters VYRPArrayToDefs(const TAParameters& array)
{
    TASParameters defs;
    defs.reserve(array.size());
    // Gives one definition for each element in the array's own order, repeats included; a code
    // beyond the table contributes the ptNone row, so positions in both arrays still correspond.
    for (TEParameter p : array) defs.push_back(VYRPParameter(p));
    return defs;
}

void VYRPParameterStr(TNamedItems<PSParameterDef>* list, const TEParameters& set)
{
    if (!list) return;
    for (TEParameter p : VYRPSetToArray(set)) {
        PSParameterDef row = VYRPParameterPtr(p);
        // The name is copied, but the pointer leads to the row in VYRP and stays valid after the
        // list is gone. Items already in the list are kept.
        list->push_back({std::string(row->Name), row});
    }
}

// Covers the plain index and the X and Y polarization indices. Core and cladding indices do not
// count: ptCoreIndexEx gives false here.
bool VYRPIsIndex(TEParameter code) { return VYRPIsRealIndex(code) || VYRPIsImagIndex(code); }
bool VYRPIsRealIndex(TEParameter code)
{
    return code == ptIndexReal || code == ptPolarizationExReal || code == ptPolarizationEyReal;
}
bool VYRPIsImagIndex(TEParameter code)
{
    return code == ptIndexImag || code == ptPolarizationExImag || code == ptPolarizationEyImag;
}
