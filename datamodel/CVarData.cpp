/*
 * Evaluates a variable by handing its Name, as an expression, to a fresh parser loaded with the
 * scan and variable records; the object's own ValueText takes no part in it.
 */
#include "datamodel/CVarData.h"

#include <exception>

#include "designdata/CExpressionParser.h"
#include "platform/Text.h"

TCVarData::TCVarData() : TCBaseData(dtVarData) {}

void TCVarData::SetValue(double value) { ValueText = plat::Format("%.15g", value); }

bool TCVarData::ReadFromXml(int, const void*, int) { return true; }

long double TCVarData::GetVarRealValue(std::span<const TSVariable* const> variables,
                                       std::span<const PSParserVarParam> scanVariables, double z) const
{
    try {
        TCExpressionParser parser;
        TSXYZParser record;
        record.parser = &parser;
        UpdateParserScanParams(record, scanVariables, true);
        // A z of exactly 0 leaves the record's z untouched.
        if (z != 0) record.z = z;
        UpdateParser(record, variables, false);
        return EvaluateExpression(record, Name);
    } catch (const std::exception&) {
        return 0;
    }
}
