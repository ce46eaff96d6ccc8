/*
 * Vets a run's inputs before anything is computed and cancels the engine with one message at the
 * first bad value. The checks are chained: each returns the object, and once Refuse has cleared
 * passed_ the later ones fall through without a second message. Plain numbers are tested first,
 * then the layout's expressions, then the layout against the window and the grid lines, and last
 * the memory estimate, because later steps divide by or index with values accepted earlier.
 * HybridInputsPass and BendInputsPass at the end put these checks in order for two kinds of
 * solver.
 */
#include "host/CEngineInputCheck.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CPortData.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/CVarData.h"
#include "designdata/CShapeTypes.h"
#include "designdata/radORParser.h"
#include "host/CEngine.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

// NaN and infinity fail isfinite, so callers need no separate test for them.
bool PositiveFinite(double value) { return std::isfinite(value) && value > 0; }

// The project key of the shape's expression that reads `text`, empty when
// none does.
std::string ShapeKeyOf(const TSShape& shape, const std::string& text)
{
    // The match is by text, so when two expressions are written alike the first in this order is
    // named: a width and a height that both read "W/0" are reported as widthExpr.
    const std::pair<const std::string*, const char*> keys[] = {{&shape.LeftExpr, "leftExpr"},
                                                               {&shape.BottomExpr, "bottomExpr"},
                                                               {&shape.WidthExpr, "widthExpr"},
                                                               {&shape.HeightExpr, "heightExpr"},
                                                               {&shape.RotationExpr, "rotationExpr"}};
    for (const auto& [expression, key] : keys)
        if (*expression == text) return key;
    return {};
}

// NaN fails both comparisons and so counts as outside the domain. Zero is excluded, kLargestIndex
// itself is allowed.
bool IndexInDomain(double n) { return n > 0 && n <= TCEngineInputCheck::kLargestIndex; }

// A window edge with a tolerance of a millionth of the window's size, so that
// a port placed on the edge by an expression's rounding stays inside.
bool Inside(double value, double start, double size)
{
    // For a window from 0 to 100 the slack is about 1e-4, so 100.00005 is inside and 100.001 is
    // not. The absolute 1e-12 keeps a little tolerance when the size is 0.
    const double slack = 1e-6 * std::fabs(size) + 1e-12;
    return std::isfinite(value) && value >= start - slack && value <= start + size + slack;
}

const char* const kAxisNames[3] = {"X", "Y", "Z"};
// Axis 0 is X, 1 is Y and any other value is taken as Z, the same order as kAxisNames. The loops
// over axes in Window, Mesh and MeshSpansWindow rely on these tables and helpers agreeing.
int SectionCount(const TCMeshData& mesh, int axis)
{
    return axis == 0 ? mesh.GetXSectionCount() : axis == 1 ? mesh.GetYSectionCount() : mesh.GetZSectionCount();
}

const TCMeshParam* Section(const TCMeshData& mesh, int axis, int i)
{
    return axis == 0 ? mesh.GetXSection(i) : axis == 1 ? mesh.GetYSection(i) : mesh.GetZSection(i);
}

// A layout device's mesh and window keys per axis, as the project names them.
const char* const kLayoutMeshKeys[3] = {"thirdMesh", "verticalMesh", "horizontalMesh"};
// Indexed by the same axis number as kAxisNames and kLayoutMeshKeys; MeshSpansWindow quotes one
// entry of each in a single message.
const char* const kWindowSizeKeys[3] = {"sizeX", "sizeY", "sizeZ"};

// A shape's box as the messages print it.
std::string BoxText(const TSShapeOverallSize& box)
{
    // The box's own X runs along the window's z and its Y along the window's y, hence z is printed
    // from the XMin and XMax fields.
    return "z = " + TCEngineInputCheck::Number(box.XMin) + " .. " + TCEngineInputCheck::Number(box.XMax) +
           ", y = " + TCEngineInputCheck::Number(box.YMin) + " .. " + TCEngineInputCheck::Number(box.YMax);
}

bool WithinLengthDomain(const TSShapeOverallSize& box)
{
    // Written as a negated <= so that a NaN edge is refused too; with a plain > it would slip
    // through.
    for (double v : {box.XMin, box.XMax, box.YMin, box.YMax})
        if (!(std::fabs(v) <= TCEngineInputCheck::kLongestLength)) return false;
    return true;
}

// A port's side as the project writes it (the `side` key) and the edge it names.
std::string SideText(int side)
{
    // A code that is none of the four is printed as its bare number, so PortSides can still quote
    // a side it refuses.
    switch (side) {
    case psLeft: return "side 0 (the window's start in z)";
    case psRight: return "side 1 (the window's end in z)";
    case psBottom: return "side 2 (the window's start in y)";
    case psTop: return "side 3 (the window's end in y)";
    default: return "side " + std::to_string(side);
    }
}

// Whether a port of this side lies across the Y lines (its width along y).
bool AcrossY(int side) { return side == psLeft || side == psRight; }

// The widest cell of the lines that meets [low, high]; 0 when none does.
double WidestCellOver(const TCDvector& lines, double low, double high)
{
    double widest = 0;
    for (int j = 0; j + 1 < lines.Count(); ++j)
        if (lines.Get(j + 1) >= low && lines.Get(j) <= high) widest = std::max(widest, lines.Get(j + 1) - lines.Get(j));
    return widest;
}

}  // namespace

// Reads the engine's flag, not passed_, so it also reports a cancellation that did not come from
// this object's Refuse.
bool TCEngineInputCheck::Cancelled() const { return engine_.Cancel; }

// The cast gives null for a null object and for one that is not a device. Checks that need a
// device test device_ and then return without objecting, so the same chain can be run on a
// circuit.
TCEngineInputCheck::TCEngineInputCheck(TCEngine& engine, const TCBaseStructure* object)
    : engine_(engine), object_(object), device_(dynamic_cast<const TCDeviceData*>(object))
{
}

std::string TCEngineInputCheck::Subject() const
{
    if (object_ == nullptr) return "The run";
    return (device_ != nullptr ? "Device " : "Circuit ") + object_->Name;
}

// Ten significant digits: 1.55 prints as "1.55" and a third as "0.3333333333". NaN is spelled out
// here because the C library may print it with a sign or in other letters.
std::string TCEngineInputCheck::Number(double value)
{
    if (std::isnan(value)) return "NaN";
    return plat::Format("%.10g", value);
}

// The single way a check fails. Only the first call acts: it clears passed_, logs and shows the
// text, then sets the engine's Cancel flag. Later calls return at once, so callers may go on
// chaining or call it again without a second message. Nothing here sets passed_ back to true.
TCEngineInputCheck& TCEngineInputCheck::Refuse(const std::string& text)
{
    if (!passed_) return *this;
    passed_ = false;
    const std::string shown = Subject() + ": " + text;
    WriteLogLine(shown);
    plat::ShowMessage(shown);
    engine_.Cancel = true;
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::PositiveValue(const std::string& setting, double value)
{
    if (passed_ && !PositiveFinite(value))
        Refuse(setting + " is " + Number(value) + "; it must be a positive, finite number");
    return *this;
}

// Zero is refused here, unlike the shape sizes in CheckLayoutShapes, which may be 0. The upper
// limit itself is accepted.
TCEngineInputCheck& TCEngineInputCheck::Length(const std::string& setting, double value)
{
    if (passed_ && !(PositiveFinite(value) && value <= kLongestLength))
        Refuse(setting + " is " + Number(value) + "; it must be a positive length of at most " +
               Number(kLongestLength) + " um");
    return *this;
}

// Both bounds are allowed values. The negated form makes NaN fail, since each comparison with it
// is false.
TCEngineInputCheck& TCEngineInputCheck::InRange(const std::string& setting, double value, double low, double high)
{
    if (passed_ && !(value >= low && value <= high))
        Refuse(setting + " is " + Number(value) + "; it must lie from " + Number(low) + " to " + Number(high));
    return *this;
}

// The order has only an upper limit: 0 and negative values pass and stand for the paraxial case,
// as the message says. Alpha must lie from 0 to 1 with both ends allowed; InRange tests passed_
// itself, so it stays silent after a refused order.
TCEngineInputCheck& TCEngineInputCheck::BPMStep(int padeOrder, double alpha)
{
    if (passed_ && padeOrder > kHighestPadeOrder)
        Refuse("Pade_Order is " + std::to_string(padeOrder) + "; it must be at most " +
               std::to_string(kHighestPadeOrder) + " (0 or less: paraxial)");
    return InRange("Alpha", alpha, 0, 1);
}

// Takes a double, so a fraction such as 1.5 passes while 0.9, NaN and infinity are refused.
TCEngineInputCheck& TCEngineInputCheck::PositiveCount(const std::string& setting, double value)
{
    if (passed_ && !(std::isfinite(value) && value >= 1))
        Refuse(setting + " is " + Number(value) + "; it must be at least 1");
    return *this;
}

// A width of 0 is valid and means no layer at that edge; kWidestPML itself is still allowed.
TCEngineInputCheck& TCEngineInputCheck::PMLWidth(const std::string& setting, double value)
{
    if (passed_ && !(std::isfinite(value) && value >= 0 && value <= kWidestPML))
        Refuse("the PML width " + setting + " is " + Number(value) + "; it must lie from 0 to " +
               std::to_string(kWidestPML) + " cells");
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::KnownCode(const std::string& setting, int value,
                                                  std::initializer_list<int> known)
{
    // The list of codes is only put into words once the value has failed; {0, 1, 2} becomes "0, 1,
    // 2" in the message.
    if (!passed_ || std::find(known.begin(), known.end(), value) != known.end()) return *this;
    std::string list;
    for (int code : known) list += (list.empty() ? "" : ", ") + std::to_string(code);
    return Refuse(setting + " is " + std::to_string(value) + ", which is not one of the known codes " + list);
}

// Reads the wavelength from variable 0 of the object. A device without one is refused, while a
// circuit without one passes. The number of sweep points is tested before the two ends, and the
// current value last.
TCEngineInputCheck& TCEngineInputCheck::Wavelengths()
{
    if (!passed_ || object_ == nullptr) return *this;
    const auto* wavelength = dynamic_cast<const TCEngParameter*>(object_->GetVar(0));
    if (wavelength == nullptr) return device_ != nullptr ? Refuse("the device has no wavelength") : *this;
    // A number that came out as 0 or not finite tells the user little, so the text as entered is
    // quoted instead. A start of 25 is shown as 25, but one that evaluates to 0 is shown as its
    // own text in quotes.
    const auto value = [](const std::string& text, long double number) {
        return std::isfinite(double(number)) && number != 0 ? Number(double(number)) : "\"" + text + "\"";
    };
    if (wavelength->GetPoints() < 1)
        return Refuse("the wavelength sweep has " + wavelength->Points + " points; it needs at least 1");
    // Both limits are allowed values, and NaN fails the first comparison, so it needs no test of
    // its own.
    const auto inDomain = [](long double lambda) {
        return lambda >= kShortestWavelength && lambda <= kLongestWavelength;
    };
    const std::string domain =
        "; it must be a length from " + Number(kShortestWavelength) + " to " + Number(kLongestWavelength) + " um";
    if (!inDomain(wavelength->GetFrom()))
        return Refuse("the wavelength (from) is " + value(wavelength->From, wavelength->GetFrom()) + domain);
    if (!inDomain(wavelength->GetTo()))
        return Refuse("the wavelength (to) is " + value(wavelength->To, wavelength->GetTo()) + domain);
    if (!inDomain(wavelength->Current)) {
        // A sweep written with from, to and points alone still needs the
        // wavelength itself: the one a field run computes at.
        const bool notGiven = wavelength->Current == 0 && wavelength->GetValue() == 0;
        return Refuse("the wavelength (current) is " + Number(double(wavelength->Current)) + domain +
                      (notGiven ? "; item 0 of its globalVariables gives neither \"value\" nor \"current\", "
                                  "which a scanned wavelength needs as well (the wavelength of a field run)"
                                : ""));
    }
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::Window(bool withX)
{
    // Without a device there is no window to judge, and the check passes. A device without window
    // data is refused, because later steps read its sizes.
    if (!passed_ || device_ == nullptr) return *this;
    const TCOverSizeData* window = device_->OverSize.get();
    if (window == nullptr) return Refuse("the device has no computation window");
    const double sizes[3] = {window->XSize, window->YSize, window->ZSize};
    const bool crossSection = device_->CrossSection != nullptr;
    for (int axis = 0; axis < 3 && passed_; ++axis) {
        // Which axes matter depends on the device: a cross-section uses X and Y whatever withX
        // says, and other devices use Y and Z, with X added when withX is set. Mesh applies the
        // same rule, and the two must stay in step or a size would be accepted for an axis whose
        // mesh was never looked at.
        const bool used = crossSection ? axis < 2 : (axis > 0 || withX);
        if (used) Length(std::string("the window size along ") + kAxisNames[axis], sizes[axis]);
    }
    return *this;
}

// Requires at least one section on each axis in use, then tests each section's line count and
// length. The sum of the lengths is not compared with the window here; MeshSpansWindow does that
// once the single values are known to be good.
TCEngineInputCheck& TCEngineInputCheck::Mesh(bool withX)
{
    if (!passed_ || device_ == nullptr) return *this;
    const TCMeshData* mesh = device_->MeshData.get();
    if (mesh == nullptr) return Refuse("the device has no mesh settings");
    const bool crossSection = device_->CrossSection != nullptr;
    for (int axis = 0; axis < 3 && passed_; ++axis) {
        const bool used = crossSection ? axis < 2 : (axis > 0 || withX);
        if (!used) continue;
        const int count = SectionCount(*mesh, axis);
        if (count < 1) return Refuse(std::string("the mesh along ") + kAxisNames[axis] + " has no section");
        for (int i = 0; i < count && passed_; ++i) {
            const TCMeshParam* section = Section(*mesh, axis, i);
            // An empty slot is skipped without a message, and MeshSpansWindow likewise adds
            // nothing for it.
            if (section == nullptr) continue;
            const std::string name =
                std::string("mesh section ") + std::to_string(i + 1) + " along " + kAxisNames[axis];
            // Two lines bound one cell, so a section with a single line would have none. Sections
            // are counted from 1 in the message.
            if (section->Points < 2)
                Refuse("the " + name + " has " + std::to_string(section->Points) + " lines; it needs at least 2");
            else
                Length("the length of " + name, section->Length);
        }
    }
    return *this;
}

// The caller notes the failure count before evaluating and passes it in; a different count now
// means that something in between failed. The text and message quoted are those the shared record
// holds at this moment, so call this before evaluating anything else.
TCEngineInputCheck& TCEngineInputCheck::ExpressionsSince(long long before, const std::string& what)
{
    const TSExpressionFailures& failures = ExpressionFailures();
    if (passed_ && failures.Count != before)
        Refuse("the expression \"" + failures.Text + "\" of " + what + " cannot be evaluated (" + failures.Message +
               ")");
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::LayoutVariables()
{
    if (!passed_ || device_ == nullptr || !device_->TopView) return *this;
    const TCTopViewData& view = *device_->TopView;
    for (int i = 0; i < view.GetParsCount() && passed_; ++i) {
        const auto* variable = dynamic_cast<const TCVarData*>(view.ParsList->Get(i));
        if (variable == nullptr) continue;
        // The count is taken anew for each variable, so a failure is reported under the name of
        // the variable that was being evaluated.
        const long long before = ExpressionFailures().Count;
        const double value = double(view.GetVarValue(variable->Name, 0));
        // A variable whose expression fails (one that names the variable
        // itself, an empty one, 0/0) is left undefined by the evaluator.
        if (ExpressionFailures().Count != before)
            Refuse("the variable " + variable->Name + " (expression \"" + variable->ExpressionText +
                   "\") cannot be evaluated (" + ExpressionFailures().Message + ")");
        // An evaluation can succeed and still give infinity or NaN, which would spread into the
        // shapes that use the variable. A variable already refused above is not tested again.
        if (passed_ && !std::isfinite(value))
            Refuse("the variable " + variable->Name + " is " + Number(value) + "; it must be a finite number");
    }
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::LayoutShapes()
{
    // CheckLayoutShapes dereferences both the layout and the window without testing them, so both
    // must be present before it is called.
    if (!passed_ || device_ == nullptr || !device_->TopView || !device_->OverSize) return *this;
    // The shapes' texts and index models are evaluated here for the first
    // time in the run: what they raise refuses the run like a bad value,
    // in the one message that names the text.
    const TQuietExpressionFailures quiet;
    try {
        // Variables come first: a bad one is then named itself, instead of showing up as a failure
        // of some shape whose expression uses it.
        if (!LayoutVariables().Passed()) return *this;
        // Catches expression failures that CheckLayoutShapes did not report itself, for instance
        // from the ports or the index models. If it has already refused, ExpressionsSince stays
        // silent.
        const long long before = ExpressionFailures().Count;
        CheckLayoutShapes();
        return ExpressionsSince(before, "its layout");
    } catch (const std::exception& error) {
        return Refuse(std::string("its layout cannot be evaluated (") + error.what() + ")");
    }
}

// Expects a device with a layout and a window, and runs under LayoutShapes, which catches what the
// evaluation throws. Materials, sizes and edges of the leading shapes are tested first, then the
// ports against the window, then the indices.
TCEngineInputCheck& TCEngineInputCheck::CheckLayoutShapes()
{
    TCTopViewData& view = *device_->TopView;
    const TCOverSizeData& window = *device_->OverSize;
    const int models = view.IndexModelList ? view.IndexModelList->Count() : 0;
    // Channels and domains (the shapes before the ports) must not be negative
    // and must have a material: a shape without one would not be painted.
    for (int j = 0; j < std::min(models, view.GetShapeCount()) && passed_; ++j) {
        const TSShape* shape = view.GetShape(j);
        const long long before = ExpressionFailures().Count;
        if (shape != nullptr && view.IndexModelList->Get(j) == nullptr) {
            Refuse("shape \"" + shape->Name + "\" (channel or material domain " + std::to_string(j + 1) +
                   ") has no material");
            break;
        }
        TCTopViewData::TSShapeExtent extent;
        if (shape == nullptr || !view.GetShapeExtent(j, extent)) continue;
        const std::string name = "shape \"" + shape->Name + "\"";
        // Looked at before the sizes: an extent from a failed expression is no real size, and
        // judging it would produce a message about the wrong thing.
        if (ExpressionFailures().Count != before) {
            const std::string key = ShapeKeyOf(*shape, ExpressionFailures().Text);
            ExpressionsSince(before, name + (key.empty() ? std::string() : " (" + key + ")"));
            break;
        }
        const auto size = [](double v) { return std::isfinite(v) && v >= 0 && v <= kLongestLength; };
        const std::string domain = "; it must lie from 0 to " + Number(kLongestLength) + " um";
        // Only rectangles and ellipses have their width and height tested. Other shape types go
        // straight to the test of their edges.
        const bool sized = shape->ShapeType == shtRectangle || shape->ShapeType == shtEllipse;
        if (sized && !size(extent.Height))
            Refuse("the width across the device of " + name + " (" + shape->HeightExpr + ") is " +
                   Number(extent.Height) + domain);
        else if (sized && !size(extent.Width))
            Refuse("the length of " + name + " (" + shape->WidthExpr + ") is " + Number(extent.Width) + domain);
        // An edge far beyond any window (1e308) leaves nothing of the shape in
        // the grid and its arithmetic without digits.
        else if (!WithinLengthDomain(extent.Box))
            Refuse("the edges of " + name + " lie at " + BoxText(extent.Box) + "; they must lie within +-" +
                   Number(kLongestLength) + " um");
    }
    // Ports: the port's shape inside the window (z along the shape's first
    // axis, y across): a port reaching beyond it, or wider than it, would
    // take its mode on cells the grid does not have.
    for (int i = 0; i < device_->GetPortCount() && passed_; ++i) {
        // Ports for which PortBox finds no box are passed over. A box that is found also
        // guarantees a port with a shape, which the message below relies on when it reads
        // ShapeLink->Name.
        TSShapeOverallSize box;
        if (!PortBox(i, box)) continue;
        if (!Inside(box.XMin, window.ZStart, window.ZSize) || !Inside(box.XMax, window.ZStart, window.ZSize) ||
            !Inside(box.YMin, window.YStart, window.YSize) || !Inside(box.YMax, window.YStart, window.YSize))
            Refuse("port " + std::to_string(i + 1) + " (shape \"" + device_->GetPort(i)->ShapeLink->Name +
                   "\") spans " + BoxText(box) + ", outside the device window z " + Number(window.ZStart) + " .. " +
                   Number(window.ZStart + window.ZSize) + ", y " + Number(window.YStart) + " .. " +
                   Number(window.YStart + window.YSize));
    }
    if (!passed_) return *this;
    // Indices at the current wavelength.
    const double substrate = view.GetSubRefrectiveIndex();
    // The cladding index is refused only when the layout has an EquivalentIndexModel; without one,
    // a value outside the domain is let through here.
    if (!IndexInDomain(substrate) && view.EquivalentIndexModel)
        return Refuse("the cladding (device) index is " + Number(substrate) + "; it must lie above 0 and at most " +
                      Number(kLargestIndex));
    const std::vector<TComplex> indices = view.EvaluateShapeIndices(device_->ScanVarAddressList.get());
    for (std::size_t j = 0; j < indices.size() && passed_; ++j) {
        const TSShape* shape = view.GetShape(int(j));
        // The real part must be positive, but the imaginary part may have either sign. Both tests
        // are written so that NaN is refused.
        if (!IndexInDomain(indices[j].real()) || !(std::fabs(indices[j].imag()) <= kLargestIndex))
            Refuse("the index of shape \"" + (shape != nullptr ? shape->Name : std::to_string(j + 1)) + "\" is " +
                   Number(indices[j].real()) +
                   (indices[j].imag() != 0 ? " + " + Number(indices[j].imag()) + "i" : std::string()) +
                   "; its real part must lie above 0 and at most " + Number(kLargestIndex) +
                   ", its imaginary part within +-" + Number(kLargestIndex));
    }
    return *this;
}

// The common start of a layout run. The wavelength goes first because LayoutShapes evaluates the
// indices at the current one, and the window and mesh are tested before anything is placed in
// them.
TCEngineInputCheck& TCEngineInputCheck::Layout(bool threeD)
{
    Wavelengths().Window(threeD).Mesh(threeD);
    if (passed_ && device_ != nullptr && device_->GetSolverPar(0) != nullptr)
        KnownCode("the polarisation", device_->GetSolverPar(0)->Polarization, {0, 1, 2});
    return PortNumbers().LayoutShapes();
}

TCEngineInputCheck& TCEngineInputCheck::PortModes(double cellsAcross)
{
    if (!passed_ || device_ == nullptr) return *this;
    for (int i = 0; i < device_->GetPortCount() && passed_; ++i) {
        const TCPortData* port = device_->GetPort(i);
        if (port == nullptr) continue;
        // The limit is the smaller of the cells across and kMostModes. A 2D run with 40 Y points
        // passes 39 here, so a port asking for 40 modes is refused.
        if (port->ModeCount < 1 || double(port->ModeCount) > std::min(cellsAcross, double(kMostModes)))
            Refuse("port " + std::to_string(i + 1) + " asks for " + std::to_string(port->ModeCount) +
                   " modes; it needs at least 1, and its grid holds at most " +
                   Number(std::min(cellsAcross, double(kMostModes))));
    }
    return *this;
}

// Makes sure the ports' numbers are distinct and lie from 1 to the port count. With two ports,
// paths ending in 1 and 2 pass in either order, while two paths ending in 1 are refused at the
// second port.
TCEngineInputCheck& TCEngineInputCheck::PortNumbers()
{
    if (!passed_ || device_ == nullptr) return *this;
    const int count = device_->GetPortCount();
    std::vector<bool> seen(std::size_t(count), false);
    for (int position = 0; position < count && passed_; ++position) {
        const TCPortData* port = device_->GetPortAt(position);
        if (port == nullptr) continue;
        std::string path;
        for (const std::string& part : port->OwnPath) path += (path.empty() ? "" : ".") + part;
        // The path's last part, all digits, is the port's number.
        const std::string last = port->OwnPath.empty() ? std::string() : port->OwnPath.back();
        // At most six digits, so that std::stoi cannot overflow. Anything else leaves the number
        // at 0, which the range test refuses.
        const bool digits = !last.empty() && last.size() <= 6 &&
                            std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int number = digits ? std::stoi(last) : 0;
        // The order of these tests matters: the range is settled before the number is used as an
        // index into seen. The last test ties the path to the port's ID, whose remainder by 1000
        // must be the same number, so a number above 999 never passes.
        if (number < 1 || number > count || seen[std::size_t(number - 1)] || port->GetPortID() % 1000 != number)
            return Refuse("the path of port " + std::to_string(position + 1) + " (\"" + path +
                          "\") must end in a port number from 1 to " + std::to_string(count) +
                          " that no other port of the device has");
        seen[std::size_t(number - 1)] = true;
    }
    return *this;
}

// A port's ShapeOrder is looked up among the Number fields of the index models, not used as a
// position in their list. A layout without a model list therefore has no match, and the first port
// is refused.
TCEngineInputCheck& TCEngineInputCheck::PortCores()
{
    if (!passed_ || device_ == nullptr || !device_->TopView) return *this;
    const TCTopViewData& view = *device_->TopView;
    for (int position = 0; position < device_->GetPortCount() && passed_; ++position) {
        const TCPortData* port = device_->GetPortAt(position);
        if (port == nullptr) continue;
        bool found = false;
        for (int k = 0; view.IndexModelList && k < view.IndexModelList->Count() && !found; ++k) {
            const TSRIModel* model = view.IndexModelList->Get(k);
            found = model != nullptr && model->Number == port->ShapeOrder;
        }
        if (!found)
            Refuse("port " + std::to_string(position + 1) + " names channel " + std::to_string(port->ShapeOrder) +
                   " (its number) as its core, but the device has no channel or material domain numbered so");
    }
    return *this;
}

// Finds the port's shape in the layout by its address, because GetShapeExtent needs an index.
// Returns false, with the box untouched, when the port, its shape link, the layout or the extent
// is not available. True means that the port and its ShapeLink are not null, and callers
// dereference both on that basis.
bool TCEngineInputCheck::PortBox(int i, TSShapeOverallSize& box) const
{
    const TCPortData* port = device_ != nullptr ? device_->GetPort(i) : nullptr;
    if (port == nullptr || port->ShapeLink == nullptr || !device_->TopView) return false;
    const TCTopViewData& view = *device_->TopView;
    for (int k = 0; k < view.GetShapeCount(); ++k) {
        if (view.GetShape(k) != port->ShapeLink) continue;
        TCTopViewData::TSShapeExtent extent;
        if (!view.GetShapeExtent(k, extent)) return false;
        box = extent.Box;
        return true;
    }
    return false;
}

// Runs the checks while the quiet object lives and turns a std::exception into a refusal. Calls
// may nest: LayoutGrid runs PortSides inside its own call, and the inner one then catches first.
TCEngineInputCheck& TCEngineInputCheck::EvaluatingLayout(const std::function<void()>& checks)
{
    // The shapes' texts are evaluated again here: what they raise refuses the
    // run like a bad value, in the one message.
    const TQuietExpressionFailures quiet;
    try {
        checks();
    } catch (const std::exception& error) {
        Refuse(std::string("its layout cannot be evaluated (") + error.what() + ")");
    }
    return *this;
}

// The test here also covers PortsResolved, which uses device_ without a test of its own. PortSides
// must come before it, because the side decides which grid lines a port's width is measured on.
TCEngineInputCheck& TCEngineInputCheck::LayoutGrid(bool threeD)
{
    if (!passed_ || device_ == nullptr || !device_->TopView || !device_->MeshData || !device_->OverSize) return *this;
    return EvaluatingLayout([&] { MeshSpansWindow(threeD).PortSides().PortsResolved(threeD); });
}

TCEngineInputCheck& TCEngineInputCheck::MeshSpansWindow(bool withX)
{
    // A structure scan spreads each axis's lines over the window of the
    // point: the sections' lengths are not read.
    if (!passed_ || device_ == nullptr || !device_->MeshData || !device_->OverSize || device_->ScanFlag != 0)
        return *this;
    const TCMeshData& mesh = *device_->MeshData;
    const TCOverSizeData& window = *device_->OverSize;
    const double sizes[3] = {window.XSize, window.YSize, window.ZSize};
    // Starts at Y when X is not in use, so a 2D run may have X sections that do not match the
    // window.
    for (int axis = withX ? 0 : 1; axis < 3 && passed_; ++axis) {
        double total = 0;
        for (int i = 0; i < SectionCount(mesh, axis); ++i)
            if (const TCMeshParam* section = Section(mesh, axis, i)) total += section->Length;
        // Sections of 5, 10 and 5 um fill a window of 20 um, while 5, 10 and 4.9 add up to 19.9
        // and are refused. The tolerance, 2e-5 um in this case, only absorbs rounding in the sum.
        if (!(std::fabs(total - sizes[axis]) <= 1e-6 * sizes[axis] + 1e-12))
            Refuse(std::string("the mesh sections along ") + kAxisNames[axis] + " (" + kLayoutMeshKeys[axis] +
                   ") add up to " + Number(total) + " um, but the window along " + kAxisNames[axis] + " (" +
                   kWindowSizeKeys[axis] + ") is " + Number(sizes[axis]) + " um; the mesh must span the window");
    }
    return *this;
}

// Compares each port's width with the widest grid cell it meets, so on an uneven mesh the coarsest
// part under the port decides. Expects a device and sides already accepted by PortSides.
TCEngineInputCheck& TCEngineInputCheck::PortsResolved(bool threeD)
{
    for (int i = 0; i < device_->GetPortCount() && passed_; ++i) {
        TSShapeOverallSize box;
        if (!PortBox(i, box)) continue;
        const TCPortData& port = *device_->GetPort(i);
        const bool acrossY = AcrossY(port.Side);
        // A port on the left or right side has its width along y, the others along z; the box
        // fields and the mesh key in the message follow the same choice. Without those lines the
        // port is not judged.
        const TCDvector* lines = acrossY ? device_->YLines.get() : device_->ZLines.get();
        if (lines == nullptr) continue;
        const double low = acrossY ? box.YMin : box.XMin, high = acrossY ? box.YMax : box.XMax;
        const double width = high - low;
        // In 3D a port of zero width is left alone. In 2D it goes on and is refused as soon as a
        // cell meets it.
        if (threeD && width == 0) continue;
        const double widest = WidestCellOver(*lines, low, high);
        // A widest cell of 0 means that no cell meets the port, which is not judged here. With
        // cells of 0.1 um, a port 0.45 um wide holds 4.5 cells and passes only if kCellsAcrossPort
        // is 4 or less.
        if (widest > 0 && !(width >= kCellsAcrossPort * widest))
            Refuse("port " + std::to_string(i + 1) + " (shape \"" + port.ShapeLink->Name + "\") is " + Number(width) +
                   " um wide, but the cells of the " + kLayoutMeshKeys[acrossY ? 1 : 2] + " (" +
                   std::to_string(lines->Count()) + " lines) are " + Number(widest) + " um wide there; a port needs " +
                   std::to_string(kCellsAcrossPort) + " cells or more across it");
    }
    return *this;
}

// Compares the side a port names with the window edge nearest to the centre of its shape. In a
// window with z from 0 to 100 and y from 0 to 10, a centre at z = 1, y = 5 is 1 from the z start,
// 99 from the z end and 5 from each y edge, so only the left side is accepted.
TCEngineInputCheck& TCEngineInputCheck::PortSides()
{
    if (!passed_ || device_ == nullptr || !device_->OverSize) return *this;
    const TCOverSizeData& window = *device_->OverSize;
    return EvaluatingLayout([&] {
        for (int i = 0; i < device_->GetPortCount() && passed_; ++i) {
            TSShapeOverallSize box;
            if (!PortBox(i, box)) continue;
            const double z = 0.5 * (box.XMin + box.XMax), y = 0.5 * (box.YMin + box.YMax);
            // The distance of the shape's centre from each edge, by side.
            const double distance[5] = {0, z - window.ZStart, y - window.YStart, window.ZStart + window.ZSize - z,
                                        window.YStart + window.YSize - y};
            int nearest = psLeft;
            for (int side = psLeft; side <= psTop; ++side)
                if (distance[side] < distance[nearest]) nearest = side;
            const int side = device_->GetPort(i)->Side;
            const double slack = 1e-6 * std::max(window.ZSize, window.YSize) + 1e-12;
            // The range test stands first because it guards the index into distance. The slack
            // lets a centre equally far from two edges, as in a corner, pass with either side.
            if (side < psLeft || side > psTop || distance[side] > distance[nearest] + slack)
                Refuse("port " + std::to_string(i + 1) + " is on " + SideText(side) + ", but its shape \"" +
                       device_->GetPort(i)->ShapeLink->Name + "\" lies at z = " + Number(z) + ", y = " + Number(y) +
                       ", at " + SideText(nearest));
        }
    });
}

// Tests that the layers at both ends leave cells between them and, along y with portShapes set,
// that no port on the left or right side reaches into them. The layers are counted as part of the
// grid's own lines. An axis other than 'X' is treated as Y.
TCEngineInputCheck& TCEngineInputCheck::AbsorbersInsideGrid(char axis, const std::string& lowSetting, int low,
                                                            const std::string& highSetting, int high, bool portShapes)
{
    if (!passed_ || device_ == nullptr) return *this;
    const bool alongY = axis != 'X';
    const TCDvector* lines = alongY ? device_->YLines.get() : device_->XLines.get();
    if (lines == nullptr || lines->Count() < 2) return *this;
    const int cells = lines->Count() - 1;
    // Negative widths count as no layer, which also keeps the index into the lines from falling
    // below 0.
    low = std::max(low, 0);
    high = std::max(high, 0);
    const std::string meshKey = kLayoutMeshKeys[alongY ? 1 : 0];
    // With 41 lines there are 40 cells: layers of 20 and 20 are refused, 20 and 19 leave one cell
    // and pass. The sum is made in double, so two huge widths cannot overflow an int.
    if (double(low) + double(high) >= double(cells))
        return Refuse(lowSetting + " is " + std::to_string(low) + " and " + highSetting + " is " +
                      std::to_string(high) + " cells, but the grid has " + std::to_string(cells) + " cells along " +
                      std::string(1, axis) + " (" + meshKey + "); the absorbing layers must leave cells between them");
    if (!alongY || !portShapes) return *this;
    // What a port launches or reads inside the layers is absorbed.
    const double start = lines->Get(low), end = lines->Get(cells - high);
    return EvaluatingLayout([&] {
        for (int i = 0; i < device_->GetPortCount() && passed_; ++i) {
            TSShapeOverallSize box;
            if (!PortBox(i, box) || !AcrossY(device_->GetPort(i)->Side)) continue;
            const double slack = 1e-6 * (end - start) + 1e-12;
            if (box.YMin < start - slack || box.YMax > end + slack)
                Refuse("port " + std::to_string(i + 1) + " (shape \"" + device_->GetPort(i)->ShapeLink->Name +
                       "\") spans y = " + Number(box.YMin) + " .. " + Number(box.YMax) +
                       ", into the absorbing layers: " + lowSetting + " " + std::to_string(low) +
                       " cells reach up to y = " + Number(start) + ", " + highSetting + " " + std::to_string(high) +
                       " cells start at y = " + Number(end));
        }
    });
}

TCEngineInputCheck& TCEngineInputCheck::Memory(const std::string& grid, double bytes)
{
    if (!passed_) return *this;
    const double available = AvailableMemoryBytes();
    // A figure of 0 means that the free memory could not be determined, and the run is then let
    // through. Otherwise a fifth is held back: with 1000 MB available, up to 800 MB is accepted. A
    // NaN estimate is refused.
    if (available > 0 && !(bytes <= 0.8 * available)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      " needs about %.0f MB, more than this computer can give (%.0f MB); please "
                      "re-enter the mesh number",
                      bytes / 1048576.0, available / 1048576.0);
        Refuse(grid + text);
    }
    return *this;
}

// Shared by TimeSteps and PathSteps, which pass NaN for a count they cannot form; the negated
// comparison refuses that as well as infinity.
TCEngineInputCheck& TCEngineInputCheck::StepCount(const std::string& setting, double value, double steps,
                                                  const std::string& how)
{
    if (passed_ && !(steps < kMostSteps))
        Refuse(setting + " is " + Number(value) + "; " + how + " it takes " + Number(steps) +
               " steps, more than a run can count (2e9)");
    return *this;
}

TCEngineInputCheck& TCEngineInputCheck::TimeSteps(const std::string& setting, double length, double cdt)
{
    // Dividing by a step of 0 or less would give infinity or a negative count, and a negative one
    // would pass StepCount. NaN is refused instead. A length of 1000 with a step of 0.02 gives
    // 50000 steps.
    const double steps = cdt > 0 ? length / cdt : std::numeric_limits<double>::quiet_NaN();
    return StepCount(setting, length, steps, "with the time step of " + Number(cdt) + " um of this mesh");
}

TCEngineInputCheck& TCEngineInputCheck::PathSteps(const std::string& setting, double value, double step, double length)
{
    // As in TimeSteps, a step that is not positive becomes NaN and is refused. The value is what
    // the user set and is only quoted; the count comes from the path length and the step.
    const double steps = step > 0 ? length / step : std::numeric_limits<double>::quiet_NaN();
    return StepCount(setting, value, steps,
                     "in steps of " + Number(step) + " um along the bend's path of " + Number(length) + " um");
}

// Refuses a given symmetry value other than 0 or 1. When one or both are missing the run goes on,
// but the value taken is logged and shown in an information box. With both given it says nothing.
TCEngineInputCheck& TCEngineInputCheck::MirrorPlanes(const TC2DFDTDSolverPar& st)
{
    if (st.HorizontalSymmetry) KnownCode("Horizontal Symmetry", *st.HorizontalSymmetry, {0, 1});
    if (st.VerticalSymmetry) KnownCode("Vertical Symmetry", *st.VerticalSymmetry, {0, 1});
    if (!passed_ || (st.HorizontalSymmetry && st.VerticalSymmetry)) return *this;
    // Said because a missing key once changed what the other meant (a
    // vertical plane alone was run as a horizontal one).
    const std::string keys =
        !st.HorizontalSymmetry && !st.VerticalSymmetry
            ? "\"Horizontal Symmetry\" and \"Vertical Symmetry\" are"
            : std::string(st.HorizontalSymmetry ? "\"Vertical Symmetry\"" : "\"Horizontal Symmetry\"") + " is";
    // In the order of the symmetry codes 1 to 4, hence the index code - 1 below. A code outside
    // that range is printed without a description.
    static const char* const kPlanes[] = {"no mirror plane", "a horizontal mirror plane", "a vertical mirror plane",
                                          "both mirror planes"};
    const int code = st.SymmetryCode();
    const std::string text = Subject() + ": " + keys + " not given, taken as 0 (no mirror plane): the run takes " +
                             "symmetry code " + std::to_string(code) +
                             (code >= 1 && code <= 4 ? " (" + std::string(kPlanes[code - 1]) + ")" : std::string());
    WriteLogLine(text);
    plat::MessageBox(text, "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
    return *this;
}

// For lines at 0, 0.1 and 0.15 the result is 0.05. Fewer than two lines have no spacing and give
// 0. The lines are expected to ascend; a backward step would come out as a negative spacing.
double TCEngineInputCheck::SmallestSpacing(const TCDvector* lines)
{
    if (lines == nullptr || lines->Count() < 2) return 0;
    double d = std::numeric_limits<double>::infinity();
    for (int i = 0; i + 1 < lines->Count(); ++i) d = std::min(d, lines->Get(i + 1) - lines->Get(i));
    return d;
}

double TCEngineInputCheck::MappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::atof(line.c_str() + 7) * 1024.0;
    return 0;
}

double TCEngineInputCheck::AvailableMemoryBytes()
{
    // MemAvailable: what can be had without swapping, page cache included.
    double available = 0;
    std::ifstream info("/proc/meminfo");
    std::string key, unit;
    double value = 0;
    // Reads label, number and unit in threes. Some later lines of this file have no unit and would
    // break the pattern, so this works because MemAvailable stands near the top, ahead of them.
    while (info >> key >> value >> unit)
        if (key == "MemAvailable:") {
            available = value * 1024.0;
            break;
        }
    // Used when the entry is absent or the file cannot be read: the free physical pages times the
    // page size. If that fails too, the result stays 0, which Memory takes as unknown.
    if (available <= 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
        if (pages > 0 && page > 0) available = double(pages) * double(page);
    }
    // No more than the process may still map: under an address-space limit
    // the part already mapped (libraries, thread stacks and heaps) is gone.
    // Near the limit every allocation of a solver falls back to a system
    // call of its own and the run crawls, seemingly hung, instead of failing.
    rlimit limit{};
    // With a limit of 4 GB and 3 GB already mapped, at most 1 GB is left. The floor of 1 byte
    // matters: a result of 0 would tell Memory that nothing is known and switch its test off just
    // when the limit is used up.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min(available, std::max(double(limit.rlim_cur) - MappedBytes(), 1.0));
    return available;
}

// Runs the checks for the combined BPM and FDTD solver and returns whether the run may go on. The
// caller supplies the check object, so an earlier refusal on it carries through. X settings are
// tested only in 3D, and port cores only in 2D.
bool HybridInputsPass(TCDeviceData& device, const TC2DBPMFDTDSolverPar& st, TCEngineInputCheck& check, bool threeD)
{
    check.Layout(threeD).LayoutGrid(threeD);
    if (!threeD) check.PortCores();
    check.BPMStep(st.PadeOrder, st.Alpha);
    if (threeD) check.PMLWidth("X-min", st.XMin).PMLWidth("X-max", st.XMax);
    check.PMLWidth("Y-min", st.YMin).PMLWidth("Y-max", st.YMax).PMLWidth("Z-min", st.ZMin).PMLWidth("Z-max", st.ZMax);
    // The negated form refuses NaN as well as negative distances. These two tests do not look at
    // passed_, since Refuse ignores a second call.
    if (!(st.TripsDistance >= 0))
        check.Refuse("TripsDistance is " + TCEngineInputCheck::Number(st.TripsDistance) + "; it must not be negative");
    if (st.MaxTrips < 0) check.Refuse("MaxTrips is " + std::to_string(st.MaxTrips) + "; it must not be negative");
    // Nothing below may run after a refusal: the sizes that follow are built from mesh and layer
    // values that have to be accepted first.
    if (!check.Passed() || !device.MeshData) return check.Passed();
    const TCMeshData& mesh = *device.MeshData;
    // Here the layers are added to the mesh points, with negative widths counted as 0. In 2D the
    // factor is 1, so the product below reduces to the Y and Z nodes.
    const double nx = threeD ? double(mesh.XPointTotal) + std::max(st.XMin, 0) + std::max(st.XMax, 0) : 1.0;
    const double ny = double(mesh.YPointTotal) + std::max(st.YMin, 0) + std::max(st.YMax, 0);
    const double nz = double(mesh.ZPointTotal) + std::max(st.ZMin, 0) + std::max(st.ZMax, 0);
    check.PortModes(threeD ? double(mesh.XPointTotal) * double(mesh.YPointTotal) : double(mesh.YPointTotal) - 1);
    // At most the whole device as one FDTD window: six field values, the
    // permittivity and the absorbing layers' values per node.
    std::string grid = "the BPM+FDTD grid of ";
    if (threeD) grid += TCEngineInputCheck::Number(nx) + " x ";
    grid += TCEngineInputCheck::Number(ny) + " x " + TCEngineInputCheck::Number(nz) + " nodes";
    // An estimate in bytes per node, with a different figure for 3D and 2D. A 2D grid of 1000 by
    // 2000 nodes comes to 192 million bytes, about 183 MB.
    check.Memory(grid, (threeD ? 70.0 : 96.0) * nx * ny * nz);
    return check.Passed();
}

namespace {

// The 2D bend's transverse line against its guide (the widths W1 and W2 of
// its two ends): wider than the widest end, and fine enough to hold
// kCellsAcrossPort cells across the narrowest. False after the message.
bool BendLineFitsGuide(const TCTopViewData& view, const TCCylindricBPMSolverPar& st, TCEngineInputCheck& check)
{
    using Check = TCEngineInputCheck;
    const double w1 = double(view.GetVarValue("W1", 0)), w2 = double(view.GetVarValue("W2", 0));
    // The caller has already made sure that NumberOfMesh is at least 1, so the division holds. A
    // window of 10 um over 200 cells gives 0.05 um, and a guide 0.3 um wide then spans about 6 of
    // them.
    const double cell = st.ComputationWindow / st.NumberOfMesh;
    const std::string widths = "the bend's widths W1 " + Check::Number(w1) + " um and W2 " + Check::Number(w2) + " um";
    // An absent variable reads as 0, so a bend that lacks one of its widths is refused here. This
    // must precede the tests below, which compare both widths with the window and the cell.
    if (!(std::min(w1, w2) > 0)) return check.Refuse(widths + "; both must be positive").Passed();
    if (!(st.ComputationWindow > std::max(w1, w2)))
        return check
            .Refuse("ComputationWindow is " + Check::Number(st.ComputationWindow) + " um, no wider than " + widths +
                    "; the window must hold the guide and its cladding")
            .Passed();
    // The wider end decided whether the window is large enough; the narrower one decides whether
    // the cells are fine enough.
    if (!(std::min(w1, w2) >= Check::kCellsAcrossPort * cell))
        return check
            .Refuse("ComputationWindow " + Check::Number(st.ComputationWindow) + " um over NumberOfMesh " +
                    std::to_string(st.NumberOfMesh) + " makes cells of " + Check::Number(cell) +
                    " um, too coarse for " + widths + "; the narrower needs " +
                    std::to_string(Check::kCellsAcrossPort) + " cells or more across it")
            .Passed();
    return check.Passed();
}

}  // namespace

// Runs the checks for a bend with a check object of its own and returns whether the run may go on.
// The window and mesh sections of the device are not tested here: in 2D the transverse line comes
// from ComputationWindow and NumberOfMesh in the solver settings.
bool BendInputsPass(TCEngine& engine, TCDeviceData& device, const TCCylindricBPMSolverPar& st, bool threeD)
{
    TCEngineInputCheck check(engine, &device);
    check.Wavelengths();
    if (device.GetSolverPar(0) != nullptr)
        check.KnownCode("the polarisation", device.GetSolverPar(0)->Polarization, {0, 1, 2});
    check.PortNumbers().LayoutShapes();
    // The bend's geometry from the device's variables (an absent one is 0):
    // port widths, straight lengths, the bend's length, offset and shift.
    if (device.TopView)
        for (const char* name : {"W1", "W2", "L1", "L2", "L", "H", "Delta"}) {
            const double value = double(device.TopView->GetVarValue(name, 0));
            // Only the magnitude is limited, so negative values pass at this point.
            // BendLineFitsGuide later demands positive widths in 2D.
            if (!(std::fabs(value) <= TCEngineInputCheck::kLongestLength))
                check.Refuse("the bend's variable " + std::string(name) + " is " + TCEngineInputCheck::Number(value) +
                             "; it must lie within +-" +
                             TCEngineInputCheck::Number(TCEngineInputCheck::kLongestLength) + " um");
        }
    check.BPMStep(st.PadeOrder, st.Alpha);
    check.PositiveValue("PropogationStep", st.PropagationStep);
    if (!threeD)
        check.PositiveValue("ComputationWindow", st.ComputationWindow).PositiveCount("NumberOfMesh", st.NumberOfMesh);
    if (threeD) check.PMLWidth("PML X-min", st.PMLXMin).PMLWidth("PML X-max", st.PMLXMax);
    check.PMLWidth("PML Y-min", st.PMLYMin).PMLWidth("PML Y-max", st.PMLYMax);
    // A 3D bend is done at this point. The rest concerns the 2D transverse line and needs a window
    // and a cell count that have been accepted.
    if (!check.Passed() || threeD) return check.Passed();
    if (device.TopView && !BendLineFitsGuide(*device.TopView, st, check)) return false;
    // The 2D bend's transverse line with its layers, a few complex vectors
    // and the field rows a field run keeps.
    const double n = double(st.NumberOfMesh) + std::max(st.PMLYMin, 0) + std::max(st.PMLYMax, 0);
    check.PortModes(double(st.NumberOfMesh));
    check.Memory("the bend's transverse line of " + TCEngineInputCheck::Number(n) + " nodes", 16.0 * 64.0 * n);
    return check.Passed();
}
