/*
 * Copies data-engine records into tracked storage and gathers the shapes, visible variables and
 * index models of a device's channels, material domains and ports. The three readers walk the
 * device's items by index, go from item to domain to shape, and hand a shape copy to AppendShape,
 * which extends Shapes and Variables together. The channel and material domain readers then push
 * one index model entry, empty or not, so that equal indices keep meaning the same item. Results
 * are appended, so entries already in the lists stay. An item without a usable shape is skipped
 * and the loop goes on.
 */
#include "designdata/CEMUtilCopy.h"

#include <limits>
#include <new>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace TCEMUtil {

namespace {

constexpr const char* kNoTableText = "can not read the data of the table from RIModel";
constexpr const char* kNoDomainText = "Can not get the Domian property. ";
constexpr const char* kNoShapeText = "Can not get the Shape property.";
constexpr const char* kNoMaterialText = "Can not get the Material property.";

// A tracked copy of the record, or none when storage cannot be had.
template <class T>
TCopyPtr<T> TrackedCopy(const T& source)
{
    // Only std::bad_alloc becomes an empty pointer; any other exception passes to the caller.
    try {
        return TCopyPtr<T>(VYR_NEW(T, source));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A kind other than the two constants gives null, which the readers treat like a missing shape.
const TSShape* ReadShape(int handle, const TSDomain* domain, int shapeKind)
{
    if (shapeKind == kLayoutShapes) return DE_ReadTopShape(handle, domain, 0);
    if (shapeKind == kCrossSectionShapes) return DE_ReadCrossShape(handle, domain, 0);
    return nullptr;
}

// The variables visible from the shape, copied.
TVariableList ReadShapeVariables(int handle, const TSShape* shape)
{
    std::vector<const TSVariable*> visible;
    DE_ReadOwnAndAncestorsVariables(handle, shape, &visible);
    TVariableList copies;
    for (const TSVariable* variable : visible) {
        // A variable whose copy fails is left out, so the result can be shorter than the visible
        // list; the order of the rest is kept.
        if (TCopyPtr<TSVariable> copy = CopyVariableValue(variable)) copies.push_back(std::move(copy));
    }
    return copies;
}

// Appends the shape's copy and its variables; false when no copy was made.
bool AppendShape(TSShapeLists& lists, int handle, const TSShape* shape, TCopyPtr<TSShape> copy)
{
    // The test comes before either push, so Shapes and Variables grow together or not at all.
    if (!copy) return false;
    lists.Shapes.push_back(std::move(copy));
    lists.Variables.push_back(ReadShapeVariables(handle, shape));
    return true;
}

// The index model of an owner's material, or none.
const TSRIModel* ReadIndexModel(int handle, const void* owner)
{
    const TSMaterial* material = DE_ReadMaterial(handle, owner);
    return material != nullptr ? DE_ReadRIModel(handle, material) : nullptr;
}

// The port number text as an integer; -1 when it is not one.
std::int32_t PortNumberOf(const std::string& text)
{
    long long number = 0;
    if (!plat::TryTextToInt(text, number)) return -1;
    // The text is parsed as long long first, so a number such as 3000000000 is recognised here as
    // beyond the 32-bit range and gives -1 instead of a wrapped value.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(number);
}

}  // namespace

void ShortStrCopy(std::string& destination, const std::string& source)
{
    // Copying by length keeps zero bytes inside the text; the overload for a C string stops at the
    // first one.
    destination.assign(source.data(), source.size());
}

void ShortStrCopy(std::string& destination, const char* source) { destination.assign(source != nullptr ? source : ""); }

void CopyDEString(std::string& destination, const std::string& source) { ShortStrCopy(destination, source); }

void CopyDEString(std::string& destination, const char* source) { ShortStrCopy(destination, source); }

TCopyPtr<TSShape> ShapeCopy(const TSShape* shape)
{
    if (shape == nullptr) return nullptr;
    TCopyPtr<TSShape> copy = TrackedCopy(*shape);
    if (!copy) return nullptr;
    // The evaluated record and the outline belong to the shape library's
    // evaluation of the original; the copy is evaluated afresh.
    copy->Evaluated = nullptr;
    copy->Outline.clear();
    return copy;
}

TCopyPtr<TSParameter> CopyParameterValue(const TSParameter* parameter)
{
    if (parameter == nullptr) return nullptr;
    return TrackedCopy(*parameter);
}

TCopyPtr<TSVariable> CopyVariableValue(const TSVariable* variable)
{
    if (variable == nullptr) return nullptr;
    return TrackedCopy(*variable);
}

TCopyPtr<TSRIModel> CopyEquivalentRefractiveIndex(const TSRIModel* model)
{
    if (model == nullptr) return nullptr;
    // The plain fields go through a temporary without rows and parameters, because those two need
    // their own handling below.
    TSRIModel scalars;
    scalars.Texts = model->Texts;
    scalars.Kind = model->Kind;
    scalars.BaseKind = model->BaseKind;
    scalars.Percentage = model->Percentage;
    scalars.Options = model->Options;
    scalars.ParameterCount = model->ParameterCount;
    scalars.Value48 = model->Value48;
    scalars.ColumnCount = model->ColumnCount;
    scalars.Number = model->Number;
    TCopyPtr<TSRIModel> copy = TrackedCopy(scalars);
    if (!copy) return nullptr;

    if (!model->Rows.empty()) {
        copy->Rows = model->Rows;
    } else {
        // The message does not end the copy: parameters are still taken over and the caller gets a
        // model with empty Rows.
        plat::ShowMessage(kNoTableText);
    }

    // The stored count is not trusted beyond the parameters really held.
    const std::size_t held = model->ParameterCount > 0
                                 ? std::min(model->Parameters.size(), static_cast<std::size_t>(model->ParameterCount))
                                 : 0;
    // With a stored count of 5 and 3 parameters present, held is 3; with a count of 2 and 3
    // present, it is 2. A negative count gives 0, which also keeps it from becoming a huge size in
    // the cast.
    copy->Parameters.assign(model->Parameters.begin(), model->Parameters.begin() + static_cast<std::ptrdiff_t>(held));
    copy->ParameterCount = static_cast<std::int32_t>(held);
    return copy;
}

bool IsArrayedWaveguideGrating(std::int32_t componentCode)
{
    // Both ends belong to the range: 1028001 and 1029000 match, 1028000 does not.
    return componentCode >= 1028001 && componentCode <= 1029000;
}

bool ReadChannelData(TSShapeLists* lists, int handle, const TSDevice* device, int shapeKind)
{
    if (lists == nullptr || device == nullptr) return false;
    bool ok = true;
    for (int i = 0; i < device->ChannelCount; ++i) {
        const TSChannel* channel = DE_ReadChannel(handle, device, i);
        if (channel == nullptr) {
            // A missing record makes the result false for good, yet the remaining channels are
            // still read, so the lists can hold data when the reader returns false.
            ok = false;
            continue;
        }
        const TSDomain* domain = DE_ReadDomain(handle, channel, 0);
        const TSShape* shape = domain != nullptr ? ReadShape(handle, domain, shapeKind) : nullptr;
        if (shape == nullptr) continue;  // a model without its shape would shift every later one
        if (!AppendShape(*lists, handle, shape, ShapeCopy(shape))) continue;
        // A channel without a material or model pushes an empty entry here, which keeps
        // IndexModels in step with Shapes.
        lists->IndexModels.push_back(CopyEquivalentRefractiveIndex(ReadIndexModel(handle, channel)));
    }
    return ok;
}

bool ReadMaterialDomainData(TSShapeLists* lists, int handle, const TSDevice* device, int shapeKind)
{
    if (lists == nullptr || device == nullptr) return false;
    bool ok = true;
    for (int i = 0; i < device->MaterialDomainCount; ++i) {
        // A grating's first material domain stands for all of them.
        if (i > 0 && IsArrayedWaveguideGrating(device->ComponentType)) break;
        const TSMaterialDomain* materialDomain = DE_ReadMaterialDomain(handle, device, i);
        if (materialDomain == nullptr) {
            ok = false;
            plat::ShowMessage(kNoDomainText);
            continue;
        }
        bool shapeAppended = false;
        if (const TSDomain* domain = DE_ReadDomain(handle, materialDomain, 0)) {
            const TSShape* shape = ReadShape(handle, domain, shapeKind);
            if (shape == nullptr) {
                plat::ShowMessage(kNoShapeText);
            } else {
                shapeAppended = AppendShape(*lists, handle, shape, ShapeCopy(shape));
            }
        }
        const TSRIModel* model = ReadIndexModel(handle, materialDomain);
        if (model == nullptr) plat::ShowMessage(kNoMaterialText);
        // This test stands after the model lookup so that a missing material is reported even for
        // an item whose shape was not stored.
        if (!shapeAppended) continue;
        TCopyPtr<TSRIModel> copy = CopyEquivalentRefractiveIndex(model);
        // The number copied from the model is replaced by that of the material domain.
        if (copy) copy->Number = materialDomain->Number;
        lists->IndexModels.push_back(std::move(copy));
    }
    return ok;
}

bool ReadPortShapeData(TSShapeLists* lists, int handle, const TSDevice* device)
{
    if (lists == nullptr || device == nullptr) return false;
    if (IsArrayedWaveguideGrating(device->ComponentType)) return true;
    // A device without ports returns this initial false.
    bool result = false;
    for (int i = 0; i < device->PortCount; ++i) {
        const TSPort* port = DE_ReadPort(handle, device, i);
        if (port == nullptr) {
            result = false;
            continue;
        }
        const TSDomain* domain = DE_ReadDomain(handle, port, 0);
        const TSShape* shape = domain != nullptr ? DE_ReadTopShape(handle, domain, 0) : nullptr;
        // A port without a domain or top shape leaves the result as the ports before it set it.
        if (shape == nullptr) continue;
        result = true;
        TCopyPtr<TSShape> copy = ShapeCopy(shape);
        // The number is set before the copy is moved into the list, since the pointer is empty
        // afterwards.
        if (copy) copy->PortNumber = PortNumberOf(port->PortNumber);
        AppendShape(*lists, handle, shape, std::move(copy));
    }
    return result;
}

void ClearRefrectiveIndexList(std::vector<TCopyPtr<TSRIModel>>& list)
{
    while (!list.empty()) list.pop_back();
}

void ClearShapeVariableList(std::vector<TVariableList>& list)
{
    while (!list.empty()) {
        TVariableList& variables = list.back();
        while (!variables.empty()) variables.pop_back();
        // The variables of the last shape are released one by one from the back before their list
        // is dropped.
        list.pop_back();
    }
}

}  // namespace TCEMUtil
