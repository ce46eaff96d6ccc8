/*
 * Answers questions about material families and index methods from two constant tables in which
 * the row number equals the code. Lookups by code pass a bounds check that sends a code beyond the
 * table to row 0, and a compile-time check keeps the indexing true. Function codes and dopings
 * have one special case each, so their functions can answer differently from the bare row. The
 * list builders append to the caller's list and leave its present items in place.
 */
#include "designdata/qorMaterialSupport.h"

namespace {

// Adds first to last, both included, to a copy of the set. It follows the ordinals of
// TEFunctionCode, so a code inserted between the two ends joins the range, and last below first
// adds nothing.
constexpr TEFunctionCodes Range(TEFunctionCodes set, int first, int last)
{
    for (int c = first; c <= last; ++c) set.Include(static_cast<TEFunctionCode>(c));
    return set;
}

constexpr TEParameters kSilicaDopings{ptDoping_Ge02, ptDoping_B2O3, ptDoping_P2O5, ptDoping_B203_P2O5};
constexpr TEFunctionCodes kUserDefined{fcTable, fcExpression};

}  // namespace

// The extern declaration in the header gives this constexpr array external linkage; constexpr
// alone would keep it local to this unit.
constexpr std::array<TSMaterialDef, mtCount + 1> VYRM = {{
    {mtNone, "None", Range(kUserDefined, fcSilicaBase1, fcInpInGaAsSellmeierY), miNone, fcExpression, {}, {}},
    {mtUserDefinedSubstrate, "User Defined Substrate", kUserDefined, miSubstrate, fcTable, {}, {}},
    {mtUserDefinedComposition, "User Defined Composition", kUserDefined, miComposition, fcTable, {}, {}},
    {mtSilicaSubstrate, "Silica", {fcSilicaBase1, fcSilicaBase3}, miSubstrate, fcSilicaBase1, {}, kSilicaDopings},
    {mtSilicaComposition,
     "Silica Composition",
     {fcTable, fcExpression, fcSilicaGeO2_1, fcSilicaGeO2_3, fcSilicaB2O3_1, fcSilicaP2O5_1, fcSilicaB2O3_P2O5_1},
     miComposition,
     fcSilicaGeO2_3,
     {fcSilicaBase1, fcSilicaBase3},
     kSilicaDopings},
    {mtInPInGaAsPSubstrate,
     "InP/InGaAsP",
     {fcInpInGaAsPBase1, fcInpInGaAsPBase2, fcInpInGaAsPBase3, fcInpInGaAsPBase4},
     miSubstrate,
     fcExpression,
     {},
     {}},
    {mtInPInGaAsPComposition,
     "InP/InGaAsP Composition",
     {fcInpInGaAsBrosbergLg, fcInpInGaAsPHenryLg, fcInpInGaAsPInterbandLg, fcInpInGaAsSellmeierLg},
     miComposition,
     fcExpression,
     Range({}, fcInpInGaAsPBase1, fcInpInGaAsPBase4),
     {ptDoping_Bandgap, ptDoping_Ga, ptDoping_As}},
    {mtCount, "", {}, miNone, fcNone, {}, {}},
}};

constexpr std::array<TSCCMethodDef, ccmCount + 1> VYRCC = {{
    {ccmNone, "none"},
    {ccmDoping, "Doping"},
    {ccmDelta, "Relative Data"},
    {ccmExpression, "Expression"},
    {ccmConstant, "Constant"},
    {ccmTable, "Table"},
    {ccmCount, "none"},
}};

namespace {

constexpr bool RowsInOrder()
{
    for (std::size_t i = 0; i < VYRM.size(); ++i)
        if (VYRM[i].Code != i) return false;
    for (std::size_t i = 0; i < VYRCC.size(); ++i)
        if (VYRCC[i].Code != i) return false;
    return true;
}
static_assert(RowsInOrder(), "row i of each table carries code i");

// mtCount is still a valid index and yields the closing row with the empty name; from 8 on the
// answer is the mtNone row.
const TSMaterialDef& Row(TEMaterial material) { return VYRM[material < VYRM.size() ? material : mtNone]; }

}  // namespace

TSMaterialDef VYRMMaterial(TEMaterial material) { return Row(material); }
std::string VYRMMaterialName(TEMaterial material) { return std::string(Row(material).Name); }

TEMaterial VYRMMaterialComposition(TEMaterial material)
{
    // The pairs stand here and, reversed, in VYRMMaterialSubstrate, so a new family has to enter
    // both. A composition passed in gives mtNone, not itself.
    switch (material) {
    case mtUserDefinedSubstrate: return mtUserDefinedComposition;
    case mtSilicaSubstrate: return mtSilicaComposition;
    case mtInPInGaAsPSubstrate: return mtInPInGaAsPComposition;
    default: return mtNone;
    }
}

TEMaterial VYRMMaterialSubstrate(TEMaterial material)
{
    switch (material) {
    case mtUserDefinedComposition: return mtUserDefinedSubstrate;
    case mtSilicaComposition: return mtSilicaSubstrate;
    case mtInPInGaAsPComposition: return mtInPInGaAsPSubstrate;
    default: return mtNone;
    }
}

TEFunctionCode VYRMDefaultFunctionCode(TEMaterial material) { return Row(material).DefaultFunction; }

TEFunctionCodes VYRMFunctionCodes(TEMaterial material)
{
    // Works on a copy, so fcDelta shows up here but not in the Functions of VYRMMaterial.
    TEFunctionCodes codes = Row(material).Functions;
    if (material == mtSilicaComposition) codes.Include(fcDelta);
    return codes;
}

TEParameters VYRMDopings(TEMaterial material) { return Row(material).Dopings; }

TEParameters VYRMDopings(TEMaterial material, TEFunctionCode code)
{
    // The kind wins over the material: fcSilicaBase3 gives ptDoping_Ge02 even for an InP family.
    if (code == fcSilicaBase3) return {ptDoping_Ge02};
    return Row(material).Dopings;
}

void VYRMFMaterialStr(TNamedItems<TEMaterial>& list, const TEMaterialIntends& intends, bool userDefined)
{
    const auto isUserDefined = [](TEMaterial m) {
        return m == mtUserDefinedSubstrate || m == mtUserDefinedComposition;
    };
    // With miSubstrate and userDefined true, the two passes yield Silica, InP/InGaAsP, User
    // Defined Substrate. A set holding miNone also brings in the None row and the closing mtCount
    // row.
    for (const TSMaterialDef& row : VYRM)
        if (!isUserDefined(row.Code) && intends.Contains(row.Intend)) list.push_back({std::string(row.Name), row.Code});
    if (!userDefined) return;
    for (const TSMaterialDef& row : VYRM)
        if (isUserDefined(row.Code) && intends.Contains(row.Intend)) list.push_back({std::string(row.Name), row.Code});
}

PSCCMethodDef VYRCCMethodDefPtr(TECCMethod method) { return &VYRCC[method < VYRCC.size() ? method : ccmNone]; }
TSCCMethodDef VYRCCMethodDef(TECCMethod method) { return *VYRCCMethodDefPtr(method); }

void VYRCCMethodStr(TNamedItems<PSCCMethodDef>* list, const TECCMethods& methods)
{
    if (!list) return;
    // The loop variable must stay a reference: the list stores the address of the table row, which
    // lives as long as the program, whereas a copy's address would dangle.
    for (const TSCCMethodDef& row : VYRCC)
        if (methods.Contains(row.Code)) list->push_back({std::string(row.Name), &row});
}
