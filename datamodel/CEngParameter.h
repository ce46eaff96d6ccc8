#pragma once
// One global variable of a device or circuit: the wavelength range (item 0 of
// a device's variables) or a design variable that a run may scan.

#include <cstdint>
#include <string>

#include "datamodel/CBaseData.h"

class TCEngParameter : public TCBaseData {
public:
    TCEngParameter();

    // Copies the global variable (handle, solver-settings record, index);
    // false and unchanged without a record.
    bool ReadFromXml(int handle, const void* settings, int index) override;

    // The texts as numbers; 0 when a text is not a number (never raises).
    int GetPoints() const;
    long double GetFrom() const;
    long double GetTo() const;
    long double GetValue() const;
    // Where the current value lives: expression parsers bind the variable's
    // name to it, and engines store each scan point there.
    long double* GetCurrentAddress() { return &Current; }

    std::string Name;
    std::string From = "0";
    std::string To = "0";
    std::string Value = "0";
    std::string Points = "0";
    std::string Text;  // the parameter's sixth text (printed after the points)
    long double Current = 0;
    std::uint8_t Scanned = 0;
    std::uint8_t SecondFlag = 0;
};
