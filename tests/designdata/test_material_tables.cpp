// Parameter, unit, material and composition-method tables and their
// accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "designdata/qorMaterialSupport.h"
#include "designdata/qorParameterSupport.h"

namespace {

// Reduces a list to its captions in list order, so one comparison covers the number, order and
// text of the entries. The Object of an entry is lost here and has to be checked on the list
// itself.
std::vector<std::string> Names(const TNamedItems<TEMaterial>& items)
{
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.Name);
    return names;
}

TEST(ParameterTable, LookupByNameAndCode)
{
    // The table row is written "Wavelength", so a match here shows that lookup by name ignores
    // case. Blanks do count, and a name without a row gives ptNone instead of an error.
    EXPECT_EQ(VYRPParameter(std::string_view("wavelength")).Code, ptWavelength);
    // The grating length row is named "length " with a trailing blank.
    EXPECT_EQ(VYRPParameter(std::string_view("Length")).Code, ptNone);
    EXPECT_EQ(VYRPParameter(std::string_view("length ")).Code, ptGratingLength);
    EXPECT_EQ(VYRPParameterUnitStr(ptTemperature), "C");
    EXPECT_EQ(VYRPParameterUnitStr(ptPeriod), "micron");
    EXPECT_EQ(VYRPParameterUnitStr(ptGratingLength), "mm");
    EXPECT_EQ(VYRPParameterUnitName(ptWavelength), "Length");
    // Trailing blanks belong to these stored names as well; trimming them in the table would break
    // lookups that pass the full text.
    EXPECT_EQ(VYRPParameterName(ptStartingDC), "Starting DC index change ");
    EXPECT_EQ(VYRPParameterName(ptEndingPeriod), "Ending Period ");
    // A code without a row of its own must lead to the ptNone row, not past the end of the table.
    // Comparing addresses also proves that the pointer refers to VYRP itself and not to a copy.
    EXPECT_EQ(VYRPParameterPtr(static_cast<TEParameter>(250)), &VYRP[ptNone]);

    const TSParameterDef temperature = VYRPParameter(ptTemperature);
    EXPECT_EQ(temperature.DefaultValue, "25");
    // Defaults and limits are texts, so "25" and "25.0" are different expectations although the
    // numbers are equal.
    EXPECT_EQ(temperature.MinValue, "25.0");
    EXPECT_EQ(temperature.PointCount, 1);
    EXPECT_EQ(temperature.Options, (TEParameterOptions{poVisible, poInput}));
    const TSParameterDef common = VYRPParameter(ptCoreIndexEx);
    EXPECT_EQ(common.DefaultValue, "0.0");
    EXPECT_TRUE(common.Fixed);
    EXPECT_EQ(common.Options, (TEParameterOptions{poVisible, poOutput}));
    EXPECT_EQ(common.PointCount, 4);
    EXPECT_EQ(VYRPParameter(ptCount).Style, psString);
    EXPECT_TRUE(VYRPParameter(ptNone).DefaultValue.empty());
}

TEST(ParameterTable, SetsArraysAndGroups)
{
    EXPECT_TRUE(VYRPSetToArray(TEParameters{}).empty());
    // A set has no order of its own: ptVarValue is named first here, yet the array starts with
    // ptWavelength.
    EXPECT_EQ(VYRPSetToArray(TEParameters{ptVarValue, ptWavelength}), (TAParameters{ptWavelength, ptVarValue}));
    // Duplicates in an array collapse to one member, so going from array to set and back can
    // shorten it.
    EXPECT_EQ(VYRPArrayToSet(TAParameters{ptWavelength, ptWavelength}), TEParameters{ptWavelength});
    // The target starts with an element of its own, which shows that copying replaces the old
    // content rather than appending to it.
    TAParameters copy{ptNone};
    VYRPCopyArrays(copy, TAParameters{ptTemperature, ptWavelength});
    EXPECT_EQ(copy, (TAParameters{ptTemperature, ptWavelength}));
    const TASParameters defs = VYRPArrayToDefs(copy);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].Name, "Temperature");

    TNamedItems<PSParameterDef> list;
    VYRPParameterStr(&list, TEParameters{ptTemperature, ptWavelength});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "Wavelength");
    EXPECT_EQ(list[1].Object, &VYRP[ptTemperature]);
    // There is no result to compare; the case passes if a null list is tolerated.
    VYRPParameterStr(nullptr, TEParameters{ptTemperature});

    // The predicates are checked against literal code numbers, including ptCount itself. Each real
    // code is directly followed by its imaginary partner (2 and 3, 15 and 16, 17 and 18), so
    // inserting a parameter before them means updating these numbers.
    for (int p = 0; p <= ptCount; ++p) {
        const auto code = static_cast<TEParameter>(p);
        const bool real = p == 2 || p == 15 || p == 17, imag = p == 3 || p == 16 || p == 18;
        EXPECT_EQ(VYRPIsRealIndex(code), real) << p;
        EXPECT_EQ(VYRPIsImagIndex(code), imag) << p;
        EXPECT_EQ(VYRPIsIndex(code), real || imag) << p;
    }
}

TEST(MaterialTable, FamiliesAndDopings)
{
    EXPECT_TRUE(VYRMFunctionCodes(mtSilicaComposition).Contains(fcDelta));
    EXPECT_FALSE(VYRMFunctionCodes(mtSilicaSubstrate).Contains(fcDelta));
    // Naming a formula narrows the dopings to those listed for it: one for fcSilicaBase3, four for
    // fcSilicaBase1. The call without a formula gives the list of the material.
    EXPECT_EQ(VYRMDopings(mtSilicaSubstrate, fcSilicaBase3), TEParameters{ptDoping_Ge02});
    EXPECT_EQ(VYRMDopings(mtSilicaSubstrate, fcSilicaBase1),
              (TEParameters{ptDoping_Ge02, ptDoping_B2O3, ptDoping_P2O5, ptDoping_B203_P2O5}));
    EXPECT_EQ(VYRMDopings(mtInPInGaAsPComposition), (TEParameters{ptDoping_Bandgap, ptDoping_Ga, ptDoping_As}));
    EXPECT_EQ(VYRMMaterialSubstrate(mtNone), mtNone);
    // A composition has no further composition, so the answer is mtNone, while a substrate leads
    // to its partner and a composition leads back to its substrate.
    EXPECT_EQ(VYRMMaterialComposition(mtSilicaComposition), mtNone);
    EXPECT_EQ(VYRMMaterialComposition(mtInPInGaAsPSubstrate), mtInPInGaAsPComposition);
    EXPECT_EQ(VYRMMaterialSubstrate(mtUserDefinedComposition), mtUserDefinedSubstrate);
    EXPECT_EQ(VYRMDefaultFunctionCode(mtSilicaComposition), fcSilicaGeO2_3);
    EXPECT_EQ(VYRMMaterialName(mtInPInGaAsPSubstrate), "InP/InGaAsP");
    EXPECT_EQ(VYRMMaterial(mtInPInGaAsPComposition).BaseFunctions,
              (TEFunctionCodes{fcInpInGaAsPBase1, fcInpInGaAsPBase2, fcInpInGaAsPBase3, fcInpInGaAsPBase4}));
    const TEFunctionCodes none = VYRMFunctionCodes(mtNone);
    // mtNone is not an empty choice: it admits tables and formulas of both material families, but
    // neither fcDelta nor fcConstant.
    EXPECT_TRUE(none.Contains(fcTable) && none.Contains(fcSilicaBase1) && none.Contains(fcInpInGaAsSellmeierY));
    EXPECT_FALSE(none.Contains(fcDelta) || none.Contains(fcConstant));
}

TEST(MaterialTable, SelectionLists)
{
    TNamedItems<TEMaterial> list;
    VYRMFMaterialStr(list, TEMaterialIntends{miSubstrate}, true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Silica", "InP/InGaAsP", "User Defined Substrate"}));
    EXPECT_EQ(list[2].Object, mtUserDefinedSubstrate);
    // Emptied before the next call so that the expectation sees only the entries of that call.
    // With the flag false, the user-defined substrate drops out and the rest keeps its order.
    list.clear();
    VYRMFMaterialStr(list, TEMaterialIntends{miSubstrate}, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Silica", "InP/InGaAsP"}));
    list.clear();
    VYRMFMaterialStr(list, TEMaterialIntends{miNone}, true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"None", ""}));

    TNamedItems<PSCCMethodDef> methods;
    VYRCCMethodStr(&methods, TECCMethods{ccmTable, ccmDelta});
    ASSERT_EQ(methods.size(), 2u);
    // The entries do not follow the order in which the set was written: ccmTable is named first
    // but comes second.
    EXPECT_EQ(methods[0].Name, "Relative Data");
    EXPECT_EQ(methods[1].Object, VYRCCMethodDefPtr(ccmTable));
    EXPECT_EQ(VYRCCMethodDef(ccmCount).Name, "none");
    VYRCCMethodStr(nullptr, TECCMethods{ccmTable});
}

}  // namespace
