/*
 * Reads a port record, turns its dotted paths into numeric ids, and measures where the port lies
 * on its shape. ReadFromXml splits the two paths, and the id methods later pick the circuit,
 * device and port digits out of them by position. Position and width are worked out on demand: the
 * linked shape is cut along the port's edge with a parser loaded with the scan values and
 * variables. These links must be set before GetPortDistance or GetPortWidth is called, while the
 * ids need only the paths.
 */
#include "datamodel/CPortData.h"

#include <cmath>

#include "designdata/CExpressionParser.h"
#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapes.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

// Pieces of a text cut at each of the given letters and at line feeds, empty
// pieces dropped.
std::vector<std::string> CutAt(const std::string& text, char letter)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == letter || c == '\n') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Takes the digits behind a letter prefix: "DEV12" cut at 'V' gives "DE" and "12", so the result
// is "12". As empty pieces are dropped, "V12" has a single piece and the result is empty.
std::string SecondPiece(const std::string& text, char letter)
{
    std::vector<std::string> pieces = CutAt(text, letter);
    return pieces.size() >= 2 ? pieces[1] : std::string();
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// "7" becomes "007", an empty text "000", and "1234" stays as it is.
std::string PadLeft(std::string digits)
{
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

// The evaluation of the port shape: parser bound to the scan values and the
// shape's variables, the shape's cached evaluation cleared before and after.
class TPortShapeEvaluation {
public:
    TPortShapeEvaluation(TSShape* shape, const TCOwnedList<TSVariable>* variables,
                         const TCOwnedList<TSParserVarParam>* scan)
        : shape_(shape)
    {
        // The record points at this object's own parser, so it is bound before the updates use it.
        // This is also why copying is deleted: a copied record would still point at the first
        // object's parser.
        record_.parser = &parser_;
        UpdateParserScanParams(record_, ScanSpan(scan), true);
        UpdateParser(record_, VariableSpan(variables), false);
        CleanUpShapeStructure(shape_);
    }
    ~TPortShapeEvaluation()
    {
        DeallocShapeBounds(&bounds_);
        CleanUpShapeStructure(shape_);
    }
    TPortShapeEvaluation(const TPortShapeEvaluation&) = delete;
    TPortShapeEvaluation& operator=(const TPortShapeEvaluation&) = delete;

    double Value(const std::string& text) { return static_cast<double>(EvaluateExpression(record_, text)); }

    // Cuts the shape along its edge of the given side; true when a stretch
    // of the line lies inside.
    bool CutAlongSide(std::int32_t side)
    {
        bool found = false;
        // Odd sides are left (1) and right (3) and need a vertical line; even ones are bottom and
        // top and need a horizontal line. With left 2 and width 5, side 3 cuts at x = 7.
        if (side % 2 != 0) {
            double x = Value(shape_->LeftExpr);
            if (side == psRight) x += Value(shape_->WidthExpr);
            found = ShapeBoundsVertical(shape_, x, &bounds_, record_);
        } else {
            double y = Value(shape_->BottomExpr);
            if (side == psTop) y += Value(shape_->HeightExpr);
            found = ShapeBoundsHorizontal(shape_, y, &bounds_, record_);
        }
        return found && !bounds_.empty() && bounds_.back() != nullptr;
    }
    // Valid only after CutAlongSide returned true, because it reads the last entry without a test.
    const TSShapeBounds& LastInterval() const { return *bounds_.back(); }

private:
    TSShape* shape_;
    TCExpressionParser parser_;
    TSXYZParser record_;
    TShapeBoundsList bounds_;
};

}  // namespace

std::int32_t PortSideOf(std::uint8_t recordSide)
{
    switch (recordSide) {
    case 0: return psLeft;
    case 1: return psRight;
    case 2: return psBottom;
    default: return psTop;
    }
}

TCPortData::TCPortData() : TCGeometricData(dtGeometricData) {}

std::vector<std::string> TCPortData::SplitPath(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '.' || c == '\n') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool TCPortData::ReadFromXml(int handle, const void* owner, int index)
{
    const TSPort* port = DE_ReadPort(handle, owner, index);
    const std::string name = "port " + std::to_string(index + 1);
    // ReadFault is set to the text of the next possible failure before each step, so an early
    // return leaves the right reason behind; it is cleared only at the end.
    ReadFault = name + " cannot be read";
    if (port == nullptr) return false;
    const std::string named = port->Name.empty() ? name : name + " (\"" + port->Name + "\")";

    const bool connectedGiven = !port->ConnectedPath.empty();
    if (connectedGiven) ConnectedPath = SplitPath(port->ConnectedPath);
    const bool ownGiven = !port->OwnPath.empty();
    if (ownGiven) OwnPath = SplitPath(port->OwnPath);

    ModeCount = port->ModeCount;
    Angle = port->Angle;
    long long order = 0;
    // A port number that is no integer or does not fit 32 bits leaves -1 and does not make the
    // read fail.
    ShapeOrder = (plat::TryTextToInt(port->PortNumber, order) && order >= INT32_MIN && order <= INT32_MAX)
                     ? static_cast<std::int32_t>(order)
                     : -1;
    Side = PortSideOf(port->Side);

    if (!connectedGiven || !ownGiven) {
        ReadFault = !connectedGiven
                        ? named + ": its connectedTo is empty; it must name the port or terminal it is wired to"
                        : named + ": its path is empty; it must name the port itself";
        return false;
    }
    ReadFault = named + ": its shape cannot be read";
    if (!ReadDomain(handle, port)) return false;
    ReadFault.clear();
    return true;
}

// Works from the end of the path: the last part is the port, the one before it the device and the
// third from last the circuit. Own path "P.CIR2.DEV12.3" gives "2" + "0" + "012" + "003", that is
// 20012003; with "CON4" and port 1 it is 21004001. A path of three parts has no circuit part and
// counts as circuit 1.
std::int64_t TCPortData::DecodePortID(const std::vector<std::string>& path, bool own) const
{
    const std::size_t n = path.size();
    if (n < 3) return -1;

    const std::string circuitDigits = n > 3 ? SecondPiece(path[n - 3], 'R') : std::string("1");
    const std::string& devicePart = path[n - 2];
    const std::string& portDigits = path[n - 1];

    char separator = 0;
    if (Contains(devicePart, "DEV")) {
        separator = 'V';
    } else if (Contains(devicePart, "CON")) {
        separator = 'N';
    } else if (own) {
        // An own path with neither "DEV" nor "CON" is taken as a terminal's. A connected path gets
        // the same treatment only if this port's own path names a terminal, so the result for the
        // connected port depends on OwnPath too.
        separator = 'M';
    } else if (OwnPath.size() >= 3 && Contains(OwnPath[2], "TRM")) {
        // The connected port of a terminal's own port.
        separator = 'M';
    }
    if (separator == 0) return -1;

    const std::string deviceDigits = SecondPiece(devicePart, separator);
    const char connectorDigit = separator == 'N' ? '1' : '0';
    const std::string text = circuitDigits + connectorDigit + PadLeft(deviceDigits) + PadLeft(portDigits);
    return plat::StrToInt(text);
}

std::int64_t TCPortData::GetPortID() const { return DecodePortID(OwnPath, true); }

std::int64_t TCPortData::GetConnectedPortID() const { return DecodePortID(ConnectedPath, false); }

bool TCPortData::HasSameOwner() const
{
    return OwnPath.size() >= 4 && ConnectedPath.size() >= 4 && OwnPath[1] == ConnectedPath[1];
}

int TCPortData::GetTerminalNumber() const
{
    if (ConnectedPath.size() < 3 || !Contains(ConnectedPath[2], "TRM")) return -1;
    const std::vector<std::string> pieces = CutAt(ConnectedPath[2], 'M');
    // "TRM4" cut at 'M' gives "TR" and "4", hence 4; with nothing behind the letter there is no
    // second piece and the result is -1.
    if (pieces.size() < 2) return -1;
    const long long number = plat::StrToInt(pieces[1]);
    if (number < INT32_MIN || number > INT32_MAX)
        throw plat::EConvertError("'" + pieces[1] + "' is not a valid integer value");
    return static_cast<int>(number);
}

bool TCPortData::EdgeInterval(double& min, double& max, const char* failureText) const
{
    if (ShapeLink == nullptr || VariableLink == nullptr || ScanLink == nullptr) {
        plat::ShowMessage("there are data errors in Port");
        return false;
    }
    TPortShapeEvaluation evaluation(ShapeLink, VariableLink, ScanLink);
    if (!evaluation.CutAlongSide(Side)) {
        plat::ShowMessage(failureText);
        return false;
    }
    // The limits are copied out here because the evaluation frees its intervals when it goes out
    // of scope. On failure min and max are left untouched.
    min = evaluation.LastInterval().Min;
    max = evaluation.LastInterval().Max;
    return true;
}

// An interval from 2 to 6 gives 4.
long double TCPortData::GetPortDistance() const
{
    double min = 0, max = 0;
    if (!EdgeInterval(min, max, "Can not get the port distance")) return 0;
    return min + (max - min) * 0.5;
}

// Shortens the edge interval by the cosine of the angle: a length of 4 at 60 degrees gives about
// 2.
long double TCPortData::GetPortWidth() const
{
    double min = 0, max = 0;
    if (!EdgeInterval(min, max, "Can not get the port width")) return 0;
    // 6.2831852 is the factor the stored results were computed with.
    return std::cos(Angle * 6.2831852 / 360.0) * (max - min);
}
