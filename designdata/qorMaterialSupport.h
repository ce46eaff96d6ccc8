#pragma once
// Material families a refractive-index model can belong to (user-defined,
// silica, InP/InGaAsP, each as a pure substrate or as a composition) and the
// ways a composition's index can be specified: for each family the model
// kinds it may use, the kind offered first, the substrate kinds a
// composition is built on and its doping parameters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "designdata/qorFunctionSupport.h"
#include "designdata/qorParameterSupport.h"
#include "runtime/VYRSet.h"

enum TEMaterial : std::uint8_t {
    mtNone,
    mtUserDefinedSubstrate,
    mtUserDefinedComposition,
    mtSilicaSubstrate,
    mtSilicaComposition,
    mtInPInGaAsPSubstrate,
    mtInPInGaAsPComposition,
    mtCount
};
using TEMaterials = TVYRSet<TEMaterial, mtCount + 1>;
using TASubstrateMaterials = std::vector<TEMaterial>;

enum TEMaterialIntend : std::uint8_t { miNone, miSubstrate, miComposition };
using TEMaterialIntends = TVYRSet<TEMaterialIntend, miComposition + 1>;

enum TECCMethod : std::uint8_t { ccmNone, ccmDoping, ccmDelta, ccmExpression, ccmConstant, ccmTable, ccmCount };
using TECCMethods = TVYRSet<TECCMethod, ccmCount + 1>;

struct TSMaterialDef {
    TEMaterial Code = mtNone;
    std::string_view Name;
    TEFunctionCodes Functions;         // model kinds a material of the family may use
    TEMaterialIntend Intend = miNone;  // substrate or composition
    TEFunctionCode DefaultFunction = fcNone;
    TEFunctionCodes BaseFunctions;  // for a composition: the substrate kinds it is built on
    TEParameters Dopings;           // the composition parameters
};

struct TSCCMethodDef {
    TECCMethod Code = ccmNone;
    std::string_view Name;
};
using PSCCMethodDef = const TSCCMethodDef*;

extern const std::array<TSMaterialDef, mtCount + 1> VYRM;
extern const std::array<TSCCMethodDef, ccmCount + 1> VYRCC;

// A code beyond a table is answered with its first row.
TSMaterialDef VYRMMaterial(TEMaterial material);
std::string VYRMMaterialName(TEMaterial material);
// The composition family of a substrate family; mtNone for any other.
TEMaterial VYRMMaterialComposition(TEMaterial material);
// The substrate family of a composition family; mtNone for any other.
TEMaterial VYRMMaterialSubstrate(TEMaterial material);
TEFunctionCode VYRMDefaultFunctionCode(TEMaterial material);
// The row's kinds, with fcDelta added for silica compositions.
TEFunctionCodes VYRMFunctionCodes(TEMaterial material);
TEParameters VYRMDopings(TEMaterial material);
// {ptDoping_Ge02} for fcSilicaBase3, the row's dopings otherwise.
TEParameters VYRMDopings(TEMaterial material, TEFunctionCode code);
// Adds, in table order, every row with its intend in the set, the two
// user-defined rows last and only when userDefined is true.
void VYRMFMaterialStr(TNamedItems<TEMaterial>& list, const TEMaterialIntends& intends, bool userDefined);

TSCCMethodDef VYRCCMethodDef(TECCMethod method);
PSCCMethodDef VYRCCMethodDefPtr(TECCMethod method);
// Adds each member in increasing ordinal; nothing for nil.
void VYRCCMethodStr(TNamedItems<PSCCMethodDef>* list, const TECCMethods& methods);
