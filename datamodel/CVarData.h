#pragma once
// A named variable of a cross-section or top view.

#include <cstdint>
#include <span>
#include <string>

#include "datamodel/CBaseData.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"

class TCVarData : public TCBaseData {
public:
    TCVarData();

    void SetName(const std::string& name) { Name = name; }
    void SetValueText(const std::string& text) { ValueText = text; }
    void SetSourceName(const std::string& text) { SourceName = text; }
    // The value text becomes the number in the default float-to-text form.
    void SetValue(double value);

    // The view that owns the variable fills it: reads nothing, true.
    bool ReadFromXml(int handle, const void* parent, int index) override;

    // The value of the variable of this name as the variable records define
    // it, with the scan variables bound by address and z stored when not 0.
    // 0 when anything fails.
    long double GetVarRealValue(std::span<const TSVariable* const> variables,
                                std::span<const PSParserVarParam> scanVariables, double z) const;

    std::string Name = " ";
    std::string ValueText = "0";
    std::string SourceName = "0";
    std::string ExpressionText;
    std::uint8_t Flag = 1;
};
