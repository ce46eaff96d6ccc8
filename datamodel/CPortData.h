#pragma once
// A port of a device or of a circuit terminal: its place in the design (its
// own dotted path and that of the port it is wired to), the edge of its shape
// it sits on, its angle and modes, the numeric ids the circuit logic compares,
// and its centre and width across the device.

#include <cstdint>
#include <string>
#include <vector>

#include "datamodel/CGeometricData.h"

// Edge of the port shape a port sits on (sides 1 and 2 are input sides).
enum TEPortSide : std::int32_t { psLeft = 1, psBottom = 2, psRight = 3, psTop = 4 };

class TCPortData : public TCGeometricData {
public:
    TCPortData();

    // Reads port `index` of the owner (a device or terminal record): both
    // paths, the modes, angle, shape order and side, then the port's domain.
    // False without a record, with an empty own or connected path (the domain
    // is then not read) or when the domain cannot be read.
    bool ReadFromXml(int handle, const void* owner, int index) override;

    // Ids: circuit digits, connector digit, device digits (3+), port digits
    // (3+) read as one number, so with device and port numbers below 1000:
    // circuit * 10^7 + connector * 10^6 + device * 1000 + port. -1 when the
    // path cannot name a port. Ids keep their full 64-bit width; digits that
    // do not form a number raise plat::EConvertError.
    std::int64_t GetPortID() const;
    // -1: the port is not wired to another device's port.
    std::int64_t GetConnectedPortID() const;
    std::int64_t DecodePortID(const std::vector<std::string>& path, bool own) const;

    // Both paths have at least four parts and share their second part.
    bool HasSameOwner() const;
    // The number of the circuit terminal the port is wired to ("TRM" in the
    // third part of the connected path); -1 otherwise.
    int GetTerminalNumber() const;

    // Centre of the port across the device, and its width seen along the
    // port's angle, from the linked shape cut along the port's edge. Both
    // report a problem in a message box and give 0.
    long double GetPortDistance() const;
    long double GetPortWidth() const;

    // Parts of a dotted path: separated by "." or line feeds, empty parts dropped.
    static std::vector<std::string> SplitPath(const std::string& text);

    std::int32_t ModeCount = 0;
    std::int32_t Side = 0;         // TEPortSide once read
    std::int32_t ShapeOrder = -1;  // order number of the port shape in the top view
    std::vector<std::string> OwnPath;
    std::vector<std::string> ConnectedPath;
    double Angle = 0;  // degrees
    // What ReadFromXml found wrong when it failed, naming the port, for the
    // device's message.
    std::string ReadFault;

private:
    // The interval of the port's edge line inside the shape (the last one
    // found); false when the links are missing or the line misses the shape.
    bool EdgeInterval(double& min, double& max, const char* failureText) const;
};

// Side of a port from the record's side byte: 0 -> 1, 1 -> 3, 2 -> 2, else 4.
std::int32_t PortSideOf(std::uint8_t recordSide);
