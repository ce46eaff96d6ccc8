#pragma once
// The physical parameters that refractive-index models, material formulas and
// grating profiles depend on or produce, each with its definition (display
// name, default, limits, unit, style, options), and the unit table.
//
// Both tables are constant data, initialised at compile time, so they can be
// read from any thread and from other units' static initialisation.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/VYRSet.h"

enum TEParameter : std::uint8_t {
    ptNone,
    ptUserDefined,
    ptIndexReal,
    ptIndexImag,
    ptWavelength,
    ptTemperature,
    ptPressure,
    ptWGTitleAngleTheta,
    ptWGTitleAnglePhi,
    ptDoping_Bandgap,
    ptDoping_Ga,
    ptDoping_As,
    ptDoping_Ge02,
    ptDoping_B2O3,
    ptDoping_P2O5,
    ptPolarizationExReal,
    ptPolarizationExImag,
    ptPolarizationEyReal,
    ptPolarizationEyImag,
    ptCoreIndexEx,
    ptCladdingIndexEx,
    ptCoreIndexEy,
    ptCladdingIndexEy,
    ptCoreIndexExI,
    ptCladdingIndexExI,
    ptCoreIndexEyI,
    ptCladdingIndexEyI,
    ptGratingLength,
    ptStartingPeriod,
    ptStartingDC,
    ptStartingAC,
    ptStarting,
    ptEndingPeriod,
    ptEndingDC,
    ptEndingAC,
    ptEnding,
    ptStartNorm,
    ptEndNorm,
    ptMaximumPeriod,
    ptMinimumPeriod,
    ptMaximumDC,
    ptMinimumDC,
    ptMaximumAC,
    ptMinimumAC,
    ptMaximum,
    ptMinimum,
    ptPositionPeriod,
    ptPositionDC,
    ptPositionAC,
    ptPosition,
    ptPeriod,
    ptDCIndex,
    ptAcIndex,
    ptValue,
    ptParam,
    ptVarValue,
    ptDoping_B203_P2O5,
    ptCount
};
using TEParameters = TVYRSet<TEParameter, ptCount + 1>;  // 8 bytes, bit i for ordinal i
static_assert(sizeof(TEParameters) == 8);
using TAParameters = std::vector<TEParameter>;

enum TEUnit : std::uint8_t { uNone, uLength, uTemperature, uPercent, uDegree, uMicron, uGratingLength, uCount };

enum TEParameterStyle : std::uint8_t { psDouble, psInteger, psBoolean, psString, psExpression };

enum TEParameterOption : std::uint8_t { poConstant, poReadOnly, poFixed, poVisible, poInput, poOutput };
using TEParameterOptions = TVYRSet<TEParameterOption, poOutput + 1>;

// Options and columns of the suite's parameter editor (declared for it only).
enum TEParamEditorOption : std::uint8_t { peoAdd, peoDelete, peoImport, peoReadOnly, peoUseVisible, peoShowButtons };
using TEParamEditorOptions = TVYRSet<TEParamEditorOption, peoShowButtons + 1>;
enum TEParamEditorColumn : std::uint8_t {
    pecName,
    pecFixed,
    pecDefaultValue,
    pecMinValue,
    pecMaxValue,
    pecPointCount,
    pecUnits,
    pecStyle
};
using TEParamEditorColumns = TVYRSet<TEParamEditorColumn, pecStyle + 1>;

// One parameter's definition.
struct TSParameterDef {
    TEParameter Code = ptNone;
    std::string_view Name;
    std::string_view DefaultValue;
    std::string_view MinValue;
    std::string_view MaxValue;
    TEParameterStyle Style = psDouble;
    TEUnit Units = uNone;
    bool Fixed = false;
    TEParameterOptions Options;
    std::int32_t PointCount = 0;
};
using PSParameterDef = const TSParameterDef*;
using TASParameters = std::vector<TSParameterDef>;

struct TSUnit {
    TEUnit Code = uNone;
    std::string_view Name;
    std::string_view UnitStr;
};

// A line of a list of names with an attached object (what the suite's
// selection lists hold: a display name and the row or code it stands for).
template <typename T>
struct TSNamedItem {
    std::string Name;
    T Object{};
};
template <typename T>
using TNamedItems = std::vector<TSNamedItem<T>>;

extern const std::array<TSUnit, uCount + 1> VYRU;
extern const std::array<TSParameterDef, ptCount + 1> VYRP;

PSParameterDef VYRPParameterPtr(TEParameter code);
TSParameterDef VYRPParameter(TEParameter code);
// The first row whose name equals the text without regard to case (trailing
// blanks count); the row of ptNone when none does.
TSParameterDef VYRPParameter(std::string_view name);
std::string VYRPParameterName(TEParameter code);
TEUnit VYRPParameterUnit(TEParameter code);
std::string VYRPParameterUnitName(TEParameter code);
std::string VYRPParameterUnitStr(TEParameter code);

// Members in increasing ordinal.
TAParameters VYRPSetToArray(const TEParameters& set);
TEParameters VYRPArrayToSet(const TAParameters& array);
void VYRPCopyArrays(TAParameters& destination, const TAParameters& source);
TASParameters VYRPArrayToDefs(const TAParameters& array);
// Adds, in increasing ordinal, each member's name with its row; nothing for nil.
void VYRPParameterStr(TNamedItems<PSParameterDef>* list, const TEParameters& set);

bool VYRPIsIndex(TEParameter code);      // 2, 3, 15 .. 18
bool VYRPIsRealIndex(TEParameter code);  // 2, 15, 17
bool VYRPIsImagIndex(TEParameter code);  // 3, 16, 18
