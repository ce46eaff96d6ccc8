/*
 * Copies one global variable of a design into an object and turns its texts into numbers on
 * request. The range, value and point count are kept as text, and each getter parses its text
 * anew, so a changed text counts from the next call on. Only the current value is held as a
 * number.
 */
#include "datamodel/CEngParameter.h"

#include "designdata/vyrDEDLLInterface.h"
#include "platform/Text.h"

namespace {

long double TextAsFloat(const std::string& text)
{
    double value = 0;
    return plat::TryTextToFloat(text, value) ? value : 0.0L;
}

}  // namespace

TCEngParameter::TCEngParameter() : TCBaseData(dtWLRange) {}

bool TCEngParameter::ReadFromXml(int handle, const void* settings, int index)
{
    const TSGlobalVariable* variable = DE_ReadGlobalVarListItemByIndex(handle, settings, index);
    if (variable == nullptr) return false;
    Scanned = variable->Scan;
    Current = variable->Current;
    const TSParameter& parameter = variable->Parameter;
    Name = parameter.Name;
    From = parameter.From;
    To = parameter.To;
    Value = parameter.Value;
    Text = parameter.Text;
    SecondFlag = parameter.Flag;
    Points = std::to_string(parameter.Points);
    return true;
}

int TCEngParameter::GetPoints() const
{
    // A count outside 32 bits gives 0 instead of a cut-off number: "3000000000" reads as 0.
    long long value = 0;
    if (!plat::TryTextToInt(Points, value) || value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}

long double TCEngParameter::GetFrom() const { return TextAsFloat(From); }
long double TCEngParameter::GetTo() const { return TextAsFloat(To); }
long double TCEngParameter::GetValue() const { return TextAsFloat(Value); }
