#include "rador/ProjectFile.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "rador/ResultStore.h"

namespace fs = std::filesystem;

namespace rador {

namespace {

constexpr std::size_t MaxVariablesPerOwner = 10000;

bool HasControlCharacter(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Lexically normal form without a trailing separator (the root stays "/").
fs::path WithoutTrailingSeparator(fs::path path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::string CommaText(const std::vector<TSParameter>& parameters)
{
    std::string text;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i) text += ',';
        text += parameters[i].Name;
    }
    return text;
}

std::size_t CommaFieldCount(const std::string& row)
{
    std::size_t count = 1;
    for (char c : row)
        if (c == ',') ++count;
    return count;
}

// The shortest text that reads back as exactly this number.
std::string NumberText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A shape's dimension text. The shape library evaluates the rotation and
// the four dimension texts on every mesh line, and an empty text is an
// evaluation error there; so a file that gives the number alone (or
// neither: rotation 0) gets the number's text.
std::string DimensionText(TJsonReader& reader, const std::string& key, double number)
{
    return reader.Has(key) ? reader.Text(key, DE_MaxExpressionLength) : NumberText(number);
}

// The number a text holds in full ("1.55", " 1.55 "); none for an expression
// ("lambda0", "2*0.775") or an empty text.
std::optional<double> PlainNumber(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(' ');
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last + 1, value);
    if (error != std::errc() || end != text.data() + last + 1 || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool IsWavelength(const TSParameter& parameter)
{
    if (parameter.Flag == 4) return true;
    std::string name = parameter.Name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "wavelength";
}

}  // namespace

namespace {

// Whether the path has no empty, "." or ".." component and no trailing
// separator: then it is its own normal form (the common case, and the
// cheap one for lists of many results).
bool IsNormalPath(const std::string& path)
{
    if (path.empty() || path.back() == '/') return path == "/";
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string NormalResultPath(const std::string& path)
{
    if (path.empty() || IsNormalPath(path)) return path;
    return WithoutTrailingSeparator(fs::path(path)).string();
}

// ---------------------------------------------------------------------------

TProjectFile::TProjectFile(const fs::path& path) : TProjectFile(path, ReadProjectDocument(fs::absolute(path))) {}

TProjectFile::TProjectFile(const fs::path& path, const Json& document)
    : path_(WithoutTrailingSeparator(fs::absolute(path))), folder_(path_.parent_path()), paths_(folder_)
{
    fileInfo_.FileName = path_.string();
    fileInfo_.Version = std::to_string(ProjectFormatVersion);
    TJsonReader top(document, "");
    const std::string format = top.Text("format", DE_MaxNameLength);
    if (format != ProjectFormatName)
        throw TProjectFault("format", std::string("must be \"") + ProjectFormatName + "\"");
    top.Int("version", ProjectFormatVersion, ProjectFormatVersion, 0);
    if (!top.Has("version")) throw TProjectFault("version", "is missing");
    if (!top.Object("project", [&](TJsonReader& reader) { ReadProject(reader); }))
        throw TProjectFault("project", "is missing");
    top.CheckNoOtherKeys();
    KeepOwnResults();
}

// The stored items as absolute paths, without those of files outside the
// project's folders (known only once every folder key is read) and without
// a second item of the same file (stored once relative, once absolute).
void TProjectFile::KeepOwnResults()
{
    for (auto& [key, list] : results_) {
        std::vector<std::unique_ptr<TSOutputFile>> items;
        list.ByFile.clear();
        for (auto& item : list.Items) {
            const std::string file = paths_.Resolve(item->FileName);
            if (!paths_.Owns(file) || !list.ByFile.emplace(file, items.size()).second) {
                foreignResults_ = true;
                continue;
            }
            item->FileName = file;
            items.push_back(std::move(item));
        }
        list.Items = std::move(items);
    }
}

bool TProjectFile::ListsNeedTidying() const
{
    if (foreignResults_) return true;
    for (const auto& [key, list] : results_)
        for (const auto& item : list.Items)
            if (ResultFileGone(item->FileName)) return true;
    return false;
}

const TSProject* TProjectFile::Project() const
{
    return root_ ? static_cast<const TSProject*>(root_->Record.get()) : nullptr;
}

const TProjectFile::Node* TProjectFile::NodeOf(const void* record) const
{
    auto found = byRecord_.find(record);
    return found == byRecord_.end() ? nullptr : found->second;
}

const TProjectFile::Node* TProjectFile::ChildNode(const void* owner, TRelation relation, int index) const
{
    const Node* node = NodeOf(owner);
    if (!node || index < 0) return nullptr;
    const auto& children = node->Children[static_cast<int>(relation)];
    if (static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return children[index];
}

const void* TProjectFile::ChildByName(const void* owner, TRelation relation, const std::string& name) const
{
    const Node* node = NodeOf(owner);
    if (!node) return nullptr;
    for (const Node* child : node->Children[static_cast<int>(relation)]) {
        const void* record = child->Record.get();
        const std::string* childName = nullptr;
        if (*child->Type == typeid(TSVariable))
            childName = &static_cast<const TSVariable*>(record)->Name;
        else if (*child->Type == typeid(TSParameter))
            childName = &static_cast<const TSParameter*>(record)->Name;
        else if (*child->Type == typeid(TSGlobalVariable))
            childName = &static_cast<const TSGlobalVariable*>(record)->Parameter.Name;
        if (childName && *childName == name) return record;
    }
    return nullptr;
}

std::vector<const TSVariable*> TProjectFile::VisibleVariables(const void* owner) const
{
    std::vector<const TSVariable*> variables;
    for (const Node* node = NodeOf(owner); node; node = node->Parent)
        for (const Node* child : node->Children[static_cast<int>(TRelation::Variable)])
            variables.push_back(static_cast<const TSVariable*>(child->Record.get()));
    return variables;
}

const char* TProjectFile::ColumnName(const void* model, int column) const
{
    const Node* node = NodeOf(model);
    if (!node || *node->Type != typeid(TSRIModel)) return nullptr;
    const auto& parameters = static_cast<const TSRIModel*>(model)->Parameters;
    if (column < 0 || static_cast<std::size_t>(column) >= parameters.size()) return nullptr;
    return parameters[column].Name.c_str();
}

const char* TProjectFile::ColumnNames(const void* model) const
{
    auto found = columnNames_.find(model);
    return found == columnNames_.end() ? nullptr : found->second.c_str();
}

const char* TProjectFile::TableRow(const void* model, int row) const
{
    const Node* node = NodeOf(model);
    if (!node || *node->Type != typeid(TSRIModel)) return nullptr;
    const auto& rows = static_cast<const TSRIModel*>(model)->Rows;
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return nullptr;
    return rows[row].c_str();
}

template <typename T>
const T* TProjectFile::Add(const Node* parent, TRelation relation, T record)
{
    auto node = std::make_unique<Node>();
    // Made non-const: the counts of a record are filled in after its children.
    auto shared = std::make_shared<T>(std::move(record));
    const T* address = shared.get();
    node->Record = std::move(shared);
    node->Type = &typeid(T);
    node->Parent = parent;
    if (parent) const_cast<Node*>(parent)->Children[static_cast<int>(relation)].push_back(node.get());
    byRecord_[address] = node.get();
    nodes_.push_back(std::move(node));
    return address;
}

// Folders are absolute and normalised in the records. A relative folder is
// taken from the project file's folder; one that names where results are
// written must stay inside that folder (no ".." above it).
std::string TProjectFile::ResolveFolder(const std::string& folder, const std::string& keyPath, bool forWriting)
{
    if (HasControlCharacter(folder)) throw TProjectFault(keyPath, "path contains a control character");
    const fs::path given(folder);
    if (given.is_absolute()) {
        if (forWriting) paths_.AddResultFolder(given);
        return WithoutTrailingSeparator(given).string();
    }
    const fs::path relative = given.lexically_normal();
    if (forWriting && !relative.empty() && *relative.begin() == "..")
        throw TProjectFault(keyPath, "relative folder leads outside the project file's folder");
    if (folder.empty()) return folder_.string();
    return WithoutTrailingSeparator(folder_ / relative).string();
}

// ---------------------------------------------------------------------------
// Design objects.

std::string TProjectFile::ReadObjectId(TJsonReader& reader)
{
    std::string id = reader.RequiredText("id", DE_MaxNameLength);
    if (results_.count(id)) throw TProjectFault(reader.KeyPath("id"), "ID \"" + id + "\" is used twice");
    results_[id];
    return id;
}

void TProjectFile::ReadResults(TJsonReader& reader, const std::string& key)
{
    ResultList& list = results_[key];
    reader.Objects("results", [&](TJsonReader& item) {
        auto file = std::make_unique<TSOutputFile>();
        file->ObjectName = item.Text("object", DE_MaxNameLength);
        file->FileName = NormalResultPath(item.RequiredText("file", DE_MaxPathLength));
        file->Code = item.Text("code", DE_MaxNameLength);
        file->Group = item.Byte("group");
        if (!list.ByFile.emplace(file->FileName, list.Items.size()).second)
            throw TProjectFault(item.KeyPath("file"), "file \"" + file->FileName + "\" is listed twice");
        list.Items.push_back(std::move(file));
    });
}

void TProjectFile::ReadVariables(TJsonReader& reader, const Node* parent)
{
    std::size_t count = 0;
    reader.Objects("variables", [&](TJsonReader& item) {
        if (++count > MaxVariablesPerOwner) throw TProjectFault(item.Path(), "too many variables");
        TSVariable variable;
        variable.Id = item.Text("id", DE_MaxNameLength);
        variable.Name = item.RequiredText("name", DE_MaxNameLength);
        variable.Value = item.Double("value");
        variable.Expression = item.Text("expression", DE_MaxExpressionLength);
        variable.Text20 = item.Text("text20", DE_MaxExpressionLength);
        variable.Text24 = item.Text("text24", DE_MaxExpressionLength);
        variable.Flag = item.Byte("flag");
        Add(parent, TRelation::Variable, std::move(variable));
    });
}

void TProjectFile::ReadProject(TJsonReader& reader)
{
    TSProject project;
    project.Id = ReadObjectId(reader);
    project.Name = reader.Text("name", DE_MaxNameLength);
    project.Folder = ResolveFolder(reader.Text("folder", DE_MaxPathLength), reader.KeyPath("folder"), true);
    const std::string key = project.Id;
    Add<TSProject>(nullptr, TRelation::Count, std::move(project));
    root_ = nodes_.back().get();
    ReadVariables(reader, root_);
    ReadResults(reader, key);
    reader.Objects("systems", [&](TJsonReader& item) { ReadSystem(item, root_); });
}

void TProjectFile::ReadSystem(TJsonReader& reader, const Node* parent)
{
    TSSystem system;
    system.Id = ReadObjectId(reader);
    system.Name = reader.Text("name", DE_MaxNameLength);
    system.Folder = ResolveFolder(reader.Text("folder", DE_MaxPathLength), reader.KeyPath("folder"), true);
    const std::string key = system.Id;
    const Node* node = NodeOf(Add(parent, TRelation::System, std::move(system)));
    ReadVariables(reader, node);
    ReadResults(reader, key);
    reader.Objects("circuits", [&](TJsonReader& item) { ReadCircuit(item, node); });
    auto* record = static_cast<TSSystem*>(const_cast<void*>(node->Record.get()));
    record->CircuitCount = static_cast<std::int32_t>(node->Children[static_cast<int>(TRelation::Circuit)].size());
}

void TProjectFile::ReadCircuit(TJsonReader& reader, const Node* parent)
{
    TSCircuit circuit;
    circuit.Id = ReadObjectId(reader);
    circuit.Name = reader.Text("name", DE_MaxNameLength);
    circuit.Folder = ResolveFolder(reader.Text("folder", DE_MaxPathLength), reader.KeyPath("folder"), true);
    circuit.Value = reader.Int("value", INT32_MIN, INT32_MAX);
    const std::string key = circuit.Id;
    const Node* node = NodeOf(Add(parent, TRelation::Circuit, std::move(circuit)));
    ReadVariables(reader, node);
    ReadResults(reader, key);
    reader.Object("solverSettings", [&](TJsonReader& item) { ReadSolverSettings(item, node); });
    reader.Objects("devices", [&](TJsonReader& item) { ReadDevice(item, node, false); });
    reader.Objects("connectors", [&](TJsonReader& item) { ReadDevice(item, node, true); });
    reader.Objects("terminals", [&](TJsonReader& item) { ReadTerminal(item, node); });
    auto* record = static_cast<TSCircuit*>(const_cast<void*>(node->Record.get()));
    auto count = [&](TRelation r) { return static_cast<std::int32_t>(node->Children[static_cast<int>(r)].size()); };
    record->DeviceCount = count(TRelation::Device);
    record->ConnectorCount = count(TRelation::Connector);
    record->TerminalCount = count(TRelation::Terminal);
}

void TProjectFile::ReadDevice(TJsonReader& reader, const Node* parent, bool connector)
{
    TSDevice device;
    device.Id = ReadObjectId(reader);
    device.Name = reader.Text("name", DE_MaxNameLength);
    device.Folder = ResolveFolder(reader.Text("folder", DE_MaxPathLength), reader.KeyPath("folder"), true);
    device.ComponentType = reader.Int("componentType", 0, INT32_MAX);
    device.CrossSectionCode = reader.Int("crossSectionCode", 0, INT32_MAX);
    device.Kind = reader.Byte("kind");
    device.DeviceNumber = reader.Int("number", INT32_MIN, INT32_MAX);
    if (!connector) {
        const std::string indexFile = reader.Text("indexFile", DE_MaxPathLength);
        if (!indexFile.empty()) device.IndexFile = ResolveFolder(indexFile, reader.KeyPath("indexFile"), false);
    }
    const std::string key = device.Id;
    const Node* node =
        connector
            ? NodeOf(Add<TSDeviceConnector>(parent, TRelation::Connector, static_cast<TSDeviceConnector&&>(device)))
            : NodeOf(Add(parent, TRelation::Device, std::move(device)));
    ReadVariables(reader, node);
    ReadResults(reader, key);
    reader.Object("domain", [&](TJsonReader& item) { ReadDomain(item, node); });
    reader.Objects("ports", [&](TJsonReader& item) { ReadPort(item, node); });
    reader.Objects("channels", [&](TJsonReader& item) { ReadOwnerItem(item, node, TRelation::Channel); });
    reader.Objects("reflectRegions", [&](TJsonReader& item) { ReadOwnerItem(item, node, TRelation::ReflectRegion); });
    reader.Objects("materialDomains", [&](TJsonReader& item) { ReadOwnerItem(item, node, TRelation::MaterialDomain); });
    reader.Object("solverSettings", [&](TJsonReader& item) { ReadSolverSettings(item, node); });
    reader.Object("indexModel", [&](TJsonReader& item) { ReadRIModel(item, node, 0); });
    auto* record = static_cast<TSDeviceConnector*>(const_cast<void*>(node->Record.get()));
    auto count = [&](TRelation r) { return static_cast<std::int32_t>(node->Children[static_cast<int>(r)].size()); };
    record->PortCount = count(TRelation::Port);
    record->ChannelCount = count(TRelation::Channel);
    record->ReflectRegionCount = count(TRelation::ReflectRegion);
    record->MaterialDomainCount = count(TRelation::MaterialDomain);
    record->VariableCount = count(TRelation::Variable);
}

void TProjectFile::ReadTerminal(TJsonReader& reader, const Node* parent)
{
    TSTerminal terminal;
    terminal.Id = reader.Text("id", DE_MaxNameLength);
    terminal.Text = reader.Text("text", DE_MaxNameLength);
    terminal.TerminalNumber = reader.Int("number", INT32_MIN, INT32_MAX);
    const Node* node = NodeOf(Add(parent, TRelation::Terminal, std::move(terminal)));
    reader.Objects("ports", [&](TJsonReader& item) { ReadPort(item, node); });
    auto* record = static_cast<TSTerminal*>(const_cast<void*>(node->Record.get()));
    record->PortCount = static_cast<std::int32_t>(node->Children[static_cast<int>(TRelation::Port)].size());
}

void TProjectFile::ReadPort(TJsonReader& reader, const Node* parent)
{
    TSPort port;
    port.Id = reader.Text("id", DE_MaxNameLength);
    port.Name = reader.Text("name", DE_MaxNameLength);
    port.Side = reader.Byte("side", LateralMax);
    port.ShapeOrder = reader.Byte("shapeOrder");
    port.ModeCount = reader.Int("modes", 0, 10000);
    port.Value = reader.Int("value", INT32_MIN, INT32_MAX);
    port.ConnectedPath = reader.Text("connectedTo", DE_MaxPathLength);
    port.PortNumber = reader.Text("number", DE_MaxNameLength);
    port.OwnPath = reader.Text("path", DE_MaxPathLength);
    port.Angle = reader.Double("angle", -360.0, 360.0);
    const Node* node = NodeOf(Add(parent, TRelation::Port, std::move(port)));
    ReadVariables(reader, node);
    reader.Object("domain", [&](TJsonReader& item) { ReadDomain(item, node); });
}

void TProjectFile::ReadOwnerItem(TJsonReader& reader, const Node* parent, TRelation relation)
{
    const std::string id = reader.Text("id", DE_MaxNameLength);
    const std::string name = reader.Text("name", DE_MaxNameLength);
    const std::int32_t number = reader.Int("number", INT32_MIN, INT32_MAX);
    const Node* node = nullptr;
    switch (relation) {
    case TRelation::Channel: node = NodeOf(Add(parent, relation, TSChannel{id, name, number})); break;
    case TRelation::ReflectRegion: node = NodeOf(Add(parent, relation, TSReflectRegion{id, name, number})); break;
    default: node = NodeOf(Add(parent, relation, TSMaterialDomain{id, name, number})); break;
    }
    ReadVariables(reader, node);
    reader.Object("domain", [&](TJsonReader& item) { ReadDomain(item, node); });
    if (relation != TRelation::ReflectRegion)
        reader.Object("material", [&](TJsonReader& item) { ReadMaterial(item, node, number); });
}

void TProjectFile::ReadDomain(TJsonReader& reader, const Node* parent)
{
    TSDomain domain;
    domain.Id = reader.Text("id", DE_MaxNameLength);
    domain.SizeX = reader.Double("sizeX");
    domain.SizeY = reader.Double("sizeY");
    domain.SizeZ = reader.Double("sizeZ");
    domain.SizeXExpr = reader.Text("sizeXExpr", DE_MaxExpressionLength);
    domain.SizeYExpr = reader.Text("sizeYExpr", DE_MaxExpressionLength);
    domain.SizeZExpr = reader.Text("sizeZExpr", DE_MaxExpressionLength);
    domain.StartX = reader.Double("startX");
    domain.StartY = reader.Double("startY");
    domain.StartZ = reader.Double("startZ");
    domain.StartXExpr = reader.Text("startXExpr", DE_MaxExpressionLength);
    domain.StartYExpr = reader.Text("startYExpr", DE_MaxExpressionLength);
    domain.StartZExpr = reader.Text("startZExpr", DE_MaxExpressionLength);
    const Node* node = NodeOf(Add(parent, TRelation::Domain, std::move(domain)));
    ReadVariables(reader, node);
    reader.Object("topShape", [&](TJsonReader& item) { ReadShape(item, node, TRelation::TopShape); });
    reader.Object("crossShape", [&](TJsonReader& item) { ReadShape(item, node, TRelation::CrossShape); });
}

void TProjectFile::ReadShape(TJsonReader& reader, const Node* parent, TRelation relation)
{
    TSShape shape;
    shape.Name = reader.Text("name", DE_MaxNameLength);
    shape.ShapeType = reader.Byte("type");
    shape.Plane = reader.Byte("plane", dpXYZ);
    shape.RotationAngle = reader.Double("rotation", -360.0, 360.0);
    shape.RotationExpr = DimensionText(reader, "rotationExpr", shape.RotationAngle);
    shape.Flag20 = reader.Byte("flag20");
    shape.Flag21 = reader.Byte("flag21");
    shape.Left = reader.Double("left");
    shape.Width = reader.Double("width");
    shape.Height = reader.Double("height");
    shape.Bottom = reader.Double("bottom");
    shape.LeftExpr = DimensionText(reader, "leftExpr", shape.Left);
    shape.WidthExpr = DimensionText(reader, "widthExpr", shape.Width);
    shape.HeightExpr = DimensionText(reader, "heightExpr", shape.Height);
    shape.BottomExpr = DimensionText(reader, "bottomExpr", shape.Bottom);
    shape.AdditionalParams = reader.Text("additional", DE_MaxListTextLength);
    shape.RotationCenterX = reader.Double("rotationCenterX");
    shape.RotationCenterY = reader.Double("rotationCenterY");
    shape.FlipAxisHorizontal = reader.Double("flipAxisHorizontal");
    shape.FlipAxisVertical = reader.Double("flipAxisVertical");
    shape.FlippedHorizontally = reader.Byte("flippedHorizontally");
    shape.FlippedVertically = reader.Byte("flippedVertically");
    shape.PortNumber = reader.Int("portNumber", INT32_MIN, INT32_MAX);
    shape.FixedIndex = reader.Int("fixedIndex", INT32_MIN, INT32_MAX);
    shape.Layer = reader.Int("layer", INT32_MIN, INT32_MAX);
    const Node* node = NodeOf(Add(parent, relation, std::move(shape)));
    ReadVariables(reader, node);
}

void TProjectFile::ReadMaterial(TJsonReader& reader, const Node* parent, std::int32_t number)
{
    TSMaterial material;
    material.Id = reader.Text("id", DE_MaxNameLength);
    material.Name = reader.Text("name", DE_MaxNameLength);
    const Node* node = NodeOf(Add(parent, TRelation::Material, std::move(material)));
    reader.Object("indexModel", [&](TJsonReader& item) { ReadRIModel(item, node, number); });
}

TSParameter TProjectFile::ReadParameterFields(TJsonReader& reader)
{
    TSParameter parameter;
    parameter.Id = reader.Text("id", DE_MaxNameLength);
    parameter.Name = reader.RequiredText("name", DE_MaxNameLength);
    parameter.Points = reader.Int("points", 0, 10000000);
    parameter.From = reader.Text("from", DE_MaxExpressionLength);
    parameter.To = reader.Text("to", DE_MaxExpressionLength);
    parameter.Value = reader.Text("value", DE_MaxExpressionLength);
    parameter.Text = reader.Text("text", DE_MaxExpressionLength);
    parameter.Flag = reader.Byte("flag");
    return parameter;
}

void TProjectFile::ReadRIModel(TJsonReader& reader, const Node* parent, std::int32_t number)
{
    TSRIModel model;
    std::size_t textCount = 0;
    reader.Array("texts", [&](const Json& value, const std::string& path) {
        if (textCount >= model.Texts.size()) throw TProjectFault(path, "an index model holds at most 4 texts");
        model.Texts[textCount++] = ElementText(value, path, DE_MaxExpressionLength);
    });
    model.Kind = reader.Byte("kind");
    model.BaseKind = reader.Byte("baseKind");
    model.Percentage = reader.Double("percentage", -100.0, 1e6);
    model.Options = reader.Byte("options");
    reader.Objects("parameters", [&](TJsonReader& item) { model.Parameters.push_back(ReadParameterFields(item)); });
    reader.Array("rows", [&](const Json& value, const std::string& path) {
        model.Rows.push_back(ElementText(value, path, DE_MaxListTextLength));
    });
    model.ParameterCount = static_cast<std::int32_t>(model.Parameters.size());
    model.Value48 = reader.Int("value48", INT32_MIN, INT32_MAX);
    model.ColumnCount = reader.Int("columnCount", 0, static_cast<std::int64_t>(MaxListCount), model.ParameterCount);
    model.Number = number;
    if (model.Kind == 1) {
        // A table row is read by column position: every data row must hold
        // a field for each column.
        if (model.ColumnCount < 2)
            throw TProjectFault(reader.KeyPath("columnCount"), "a table needs at least 2 columns");
        for (std::size_t row = 1; row < model.Rows.size(); ++row)
            if (CommaFieldCount(model.Rows[row]) < static_cast<std::size_t>(model.ColumnCount))
                throw TProjectFault(reader.KeyPath("rows") + "[" + std::to_string(row) + "]",
                                    "row has fewer than " + std::to_string(model.ColumnCount) + " fields");
    }
    const TSRIModel* record = Add(parent, TRelation::RIModel, std::move(model));
    columnNames_[record] = CommaText(record->Parameters);
}

void TProjectFile::ReadSolverSettings(TJsonReader& reader, const Node* parent)
{
    TSSolverSettings s;
    s.Id = reader.Text("id", DE_MaxNameLength);
    s.Name = reader.Text("name", DE_MaxNameLength);
    s.SolverCode = reader.Int("solverCode", 0, INT32_MAX);
    s.Mode = reader.Int("mode", 0, 10000);
    s.Polarization = reader.Int("polarization", 1, 3, 1);
    s.VectorFlag = reader.Byte("vector");
    s.WaveguideListCode = reader.Int("waveguideListCode", INT32_MIN, INT32_MAX);
    s.SParameterRun = reader.Byte("sParameterRun");
    s.Reflection = reader.Byte("reflection");
    s.Analytical = reader.Byte("analytical");
    s.InputPort = reader.Int("inputPort", 0, 10000);
    s.OutputStepTransverse = reader.Int("outputStepTransverse", INT32_MIN, INT32_MAX, 1);
    s.OutputStepPropagation = reader.Int("outputStepPropagation", INT32_MIN, INT32_MAX, 1);
    s.OutputStepSecond = reader.Int("outputStepSecond", INT32_MIN, INT32_MAX, 1);
    s.Option52 = reader.Byte("option52");
    s.ModeLaunch = reader.Byte("modeLaunch", 255, 1);
    s.DynamicDisplay = reader.Byte("dynamicDisplay");
    s.Option55 = reader.Byte("option55");
    s.RealSwitch = reader.Byte("realSwitch");
    s.FirstKernelSwitch = reader.Byte("firstKernelSwitch");
    s.SymmetryKindSwitch = reader.Byte("symmetryKindSwitch");
    s.SemiVectorSwitch = reader.Byte("semiVectorSwitch");
    s.PMLXFirst = reader.Byte("pmlXFirst");
    s.PMLXLast = reader.Byte("pmlXLast");
    s.PMLYFirst = reader.Byte("pmlYFirst");
    s.PMLYLast = reader.Byte("pmlYLast");
    s.PMLSwitch = reader.Byte("pmlSwitch");
    s.KernelOption = reader.Int("kernelOption", INT32_MIN, INT32_MAX);
    s.PMLWidthXFirst = reader.Int("pmlWidthXFirst", 0, 100000);
    s.PMLWidthXLast = reader.Int("pmlWidthXLast", 0, 100000);
    s.PMLWidthYFirst = reader.Int("pmlWidthYFirst", 0, 100000);
    s.PMLWidthYLast = reader.Int("pmlWidthYLast", 0, 100000);
    s.KernelValue3 = reader.Double("kernelValue3");
    s.KernelValue4 =
        reader.Double("kernelValue4", -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 2.0);
    s.XStartIndex = reader.Double("xStartIndex", 0.0, 100.0);
    s.YStartIndex = reader.Double("yStartIndex", 0.0, 100.0);
    s.XStartShift = reader.Double("xStartShift", -100.0, 100.0);
    s.YStartShift = reader.Double("yStartShift", -100.0, 100.0);
    s.KernelValue1 = reader.Double("kernelValue1");
    s.KernelValue2 = reader.Double("kernelValue2");
    s.SymmetrySwitch = reader.Byte("symmetrySwitch");
    s.EquivalentIndexSwitch = reader.Byte("equivalentIndexSwitch");
    s.BendSwitch = reader.Byte("bendSwitch");
    s.StartIndexSwitch = reader.Byte("startIndexSwitch");
    s.StartShiftSwitch = reader.Byte("startShiftSwitch");
    s.SolverMethod = reader.Int("solverMethod", 0, 1, 1);
    s.EquivalentIndexSlabMode = reader.Int("equivalentIndexSlabMode", 0, 10000);
    s.EquivalentIndexColumns = reader.Int("equivalentIndexColumns", 0, 100, 1);
    s.RefineSwitch = reader.Byte("refineSwitch");
    s.LateralSlabMode = reader.Int("lateralSlabMode", 0, 10000);
    s.VerticalSlabMode = reader.Int("verticalSlabMode", 0, 10000);
    s.BendRadius = reader.Double("bendRadius", 0.0);
    s.ScanList = reader.Text("scanList", DE_MaxListTextLength);
    s.YZPlanes = reader.Text("yzPlanes", DE_MaxListTextLength);
    s.XZPlanes = reader.Text("xzPlanes", DE_MaxListTextLength);
    s.XYPlanes = reader.Text("xyPlanes", DE_MaxListTextLength);
    s.DisplayPlane = reader.Text("displayPlane", DE_MaxListTextLength);
    const Node* node = NodeOf(Add(parent, TRelation::SolverSettings, std::move(s)));
    reader.Object("horizontalMesh", [&](TJsonReader& item) { ReadMesh(item, node, TRelation::HorizontalMesh); });
    reader.Object("verticalMesh", [&](TJsonReader& item) { ReadMesh(item, node, TRelation::VerticalMesh); });
    reader.Object("thirdMesh", [&](TJsonReader& item) { ReadMesh(item, node, TRelation::ThirdMesh); });
    reader.Object("waveFunction", [&](TJsonReader& item) { ReadWaveFunction(item, node); });
    reader.Objects("globalVariables", [&](TJsonReader& item) {
        TSGlobalVariable variable;
        variable.Id = item.Text("id", DE_MaxNameLength);
        variable.Scan = item.Byte("scan");
        const bool hasCurrent = item.Has("current");
        variable.Current = item.Double("current");
        variable.Parameter = ReadParameterFields(item);
        // The engines run an unscanned variable at its current value; a
        // variable that gives only its value (the plain way to write a fixed
        // wavelength) runs at that value.
        if (!hasCurrent) variable.Current = PlainNumber(variable.Parameter.Value).value_or(0.0);
        // An unscanned variable is one point: its range, when not given, is
        // that value (result headers print the range).
        if (variable.Scan == 0) {
            if (!item.Has("from")) variable.Parameter.From = variable.Parameter.Value;
            if (!item.Has("to")) variable.Parameter.To = variable.Parameter.Value;
            if (!item.Has("points")) variable.Parameter.Points = 1;
        }
        if (variable.Scan == 0 && IsWavelength(variable.Parameter) && !(variable.Current > 0))
            throw TProjectFault(item.KeyPath(hasCurrent ? "current" : "value"),
                                "the wavelength of a run that does not scan it must be positive (in um): "
                                "give \"current\" or a number as \"value\"");
        Add(node, TRelation::GlobalVariable, std::move(variable));
    });
    std::set<std::string> keys;
    reader.Objects("parameters", [&](TJsonReader& item) {
        TSParameter parameter = ReadParameterFields(item);
        if (!keys.insert(parameter.Name).second)
            throw TProjectFault(item.KeyPath("name"), "parameter \"" + parameter.Name + "\" is given twice");
        Add(node, TRelation::Parameter, std::move(parameter));
    });
    auto* record = static_cast<TSSolverSettings*>(const_cast<void*>(node->Record.get()));
    auto count = [&](TRelation r) { return static_cast<std::int32_t>(node->Children[static_cast<int>(r)].size()); };
    record->GlobalVariableCount = count(TRelation::GlobalVariable);
    record->ParameterCount = count(TRelation::Parameter);
}

void TProjectFile::ReadMesh(TJsonReader& reader, const Node* parent, TRelation relation)
{
    TSMeshSettings mesh;
    mesh.Id = reader.Text("id", DE_MaxNameLength);
    const Node* node = NodeOf(Add(parent, relation, std::move(mesh)));
    reader.Objects("sections", [&](TJsonReader& item) {
        TSMeshSection section;
        section.Id = item.Text("id", DE_MaxNameLength);
        section.Length = item.Double("length", 0.0);
        section.MeshType = item.Byte("type", mdLast);
        section.Ratio = item.Double("ratio", 1e-6, 1e6, 1.0);
        section.Points = item.Int("points", 1, 10000000, 2);
        section.Start = item.Double("start");
        Add(node, TRelation::MeshSection, std::move(section));
    });
    auto* record = static_cast<TSMeshSettings*>(const_cast<void*>(node->Record.get()));
    record->SectionCount = static_cast<std::int32_t>(node->Children[static_cast<int>(TRelation::MeshSection)].size());
}

void TProjectFile::ReadWaveFunction(TJsonReader& reader, const Node* parent)
{
    TSWaveFunction wave;
    wave.Name = reader.Text("name", DE_MaxNameLength);
    wave.Kind = reader.Byte("kind", fwGaussianBeam);
    wave.Value = reader.Int("value", INT32_MIN, INT32_MAX);
    reader.Array("rows", [&](const Json& value, const std::string& path) {
        wave.Rows.push_back(ElementText(value, path, DE_MaxListTextLength));
    });
    Add(parent, TRelation::WaveFunction, std::move(wave));
}

// ---------------------------------------------------------------------------
// Result lists.

bool TProjectFile::ResultCount(const std::string& key, int& count) const
{
    auto found = results_.find(key);
    count = found == results_.end() ? 0 : static_cast<int>(found->second.Items.size());
    return true;
}

const TSOutputFile* TProjectFile::ResultItem(const std::string& key, int index) const
{
    auto found = results_.find(key);
    if (found == results_.end() || index < 0 || static_cast<std::size_t>(index) >= found->second.Items.size())
        return nullptr;
    return found->second.Items[index].get();
}

const TSOutputData* TProjectFile::ResultData(const std::string& key)
{
    auto found = results_.find(key);
    if (found == results_.end()) return nullptr;
    auto data = std::make_unique<TSOutputData>();
    data->Key = key;
    for (const auto& item : found->second.Items) data->Files.push_back(*item);
    found->second.Data = std::move(data);
    return found->second.Data.get();
}

void TProjectFile::WriteResult(const std::string& key, const TSOutputFile& given)
{
    auto found = results_.find(key);
    if (found == results_.end()) throw TProjectFault("_ID", "no design object has the ID \"" + key + "\"");
    TSOutputFile item;
    item.ObjectName = given.ObjectName;
    item.FileName = given.FileName.empty() ? std::string() : paths_.Resolve(given.FileName);
    item.Code = given.Code;
    item.Group = given.Group;
    // Keep the file openable: the stored item obeys the checks of an open.
    if (item.FileName.empty()) throw TProjectFault(key + ".results", "file name is empty");
    if (item.FileName.size() > DE_MaxPathLength || item.ObjectName.size() > DE_MaxNameLength ||
        item.Code.size() > DE_MaxNameLength)
        throw TProjectFault(key + ".results", "text of the result item is too long");
    if (item.FileName.find('\0') != std::string::npos || item.ObjectName.find('\0') != std::string::npos ||
        item.Code.find('\0') != std::string::npos)
        throw TProjectFault(key + ".results", "text of the result item contains a zero character");
    ResultList& list = found->second;
    const auto [position, inserted] = list.ByFile.emplace(item.FileName, list.Items.size());
    if (inserted)
        list.Items.push_back(std::make_unique<TSOutputFile>(item));
    else
        *list.Items[position->second] = item;
    pending_.emplace_back(key, std::move(item));
}

void TProjectFile::SavePendingResults()
{
    if (pending_.empty()) {
        if (read_ || !ListsNeedTidying()) return;
        try {
            MergeResultsIntoFile(path_, pending_);
        } catch (const std::exception&) {
            // Tidying is housekeeping: a file that cannot be saved now is
            // tidied by a later run.
        }
        return;
    }
    MergeResultsIntoFile(path_, pending_);
    pending_.clear();
}

}  // namespace rador
