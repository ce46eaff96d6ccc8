#pragma once
// One open project file: the records of the whole design, built and checked
// when the file is opened, the stored result lists, and the result items
// written since the open (saved when the file is closed).

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "designdata/radORStructure.h"
#include "rador/JsonReader.h"
#include "rador/ResultPaths.h"

namespace rador {

// How a record hangs below its owner.
enum class TRelation : int {
    System,
    Circuit,
    Device,
    Connector,
    Terminal,
    Port,
    Channel,
    ReflectRegion,
    MaterialDomain,
    Domain,
    SolverSettings,
    HorizontalMesh,
    VerticalMesh,
    ThirdMesh,
    MeshSection,
    TopShape,
    CrossShape,
    Material,
    RIModel,
    WaveFunction,
    Variable,
    GlobalVariable,
    Parameter,
    Count
};

// Version of the project format this library reads and writes.
constexpr int ProjectFormatVersion = 1;
// The text of the "format" key of every project file.
inline constexpr const char* ProjectFormatName = "VENQ project";

class TProjectFile {
public:
    // Reads and checks the file. Throws TProjectFault for a fault of the file's
    // contents and std::runtime_error when it cannot be read at all.
    explicit TProjectFile(const std::filesystem::path& path);
    // Checks a document already read from the file at the path.
    TProjectFile(const std::filesystem::path& path, const Json& document);
    TProjectFile(const TProjectFile&) = delete;
    TProjectFile& operator=(const TProjectFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const TSFileInfo& FileInfo() const { return fileInfo_; }
    const TSProject* Project() const;

    // Child index of the owner's children of the relation, as the record type
    // T; nullptr for an unknown owner, an index outside the list or a record
    // of another type.
    template <typename T>
    const T* Child(const void* owner, TRelation relation, int index) const
    {
        const Node* node = ChildNode(owner, relation, index);
        if (!node || *node->Type != typeid(T)) return nullptr;
        return static_cast<const T*>(node->Record.get());
    }
    // The first child of the relation whose name (as NameOf gives it) equals name.
    const void* ChildByName(const void* owner, TRelation relation, const std::string& name) const;

    // The variables of the owner, then those of each of its ancestors.
    std::vector<const TSVariable*> VisibleVariables(const void* owner) const;
    bool IsRecord(const void* record) const { return byRecord_.count(record) != 0; }

    // Table index models: column names and rows.
    const char* ColumnName(const void* model, int column) const;
    const char* ColumnNames(const void* model) const;
    const char* TableRow(const void* model, int row) const;

    // Result lists, by the ID of their object, with absolute file paths; only
    // the items of files below the project's own folders (ResultPaths). An
    // object without a stored list has an empty one; false for a key that
    // names no object.
    bool ResultCount(const std::string& key, int& count) const;
    const TSOutputFile* ResultItem(const std::string& key, int index) const;
    const TSOutputData* ResultData(const std::string& key);
    // Update or insert by (object, normalised file path), here and in the list
    // of pending writes. Throws TProjectFault for an item the file could not hold.
    void WriteResult(const std::string& key, const TSOutputFile& item);
    // Merges the pending writes into the file on disk (see ResultStore).
    // Without any, through a handle that read no records (a run's
    // write-back, whose items all failed), a file whose lists name files
    // that are gone (or items not read: twice, or outside the project's
    // folders) is tidied the same way when it can be; that is quiet. A handle that only reads never changes the file.
    void SavePendingResults();
    // The project or a result list was read through this handle.
    void MarkRead() { read_ = true; }
    // Where the project's result files lie and how the lists store them.
    const TResultPaths& ResultPaths() const { return paths_; }
    bool HasPendingResults() const { return !pending_.empty(); }

    // Serialises the calls made on this handle.
    std::mutex& Lock() { return lock_; }

private:
    struct Node {
        std::shared_ptr<const void> Record;
        const std::type_info* Type = nullptr;
        const Node* Parent = nullptr;
        std::array<std::vector<const Node*>, static_cast<int>(TRelation::Count)> Children;
    };
    struct ResultList {
        std::vector<std::unique_ptr<TSOutputFile>> Items;
        std::unordered_map<std::string, std::size_t> ByFile;  // normalised file path -> index in Items
        std::unique_ptr<TSOutputData> Data;                   // last answer of ResultData
    };

    const Node* NodeOf(const void* record) const;
    const Node* ChildNode(const void* owner, TRelation relation, int index) const;
    template <typename T>
    const T* Add(const Node* parent, TRelation relation, T record);
    std::string ResolveFolder(const std::string& folder, const std::string& keyPath, bool forWriting);
    void KeepOwnResults();
    bool ListsNeedTidying() const;

    void ReadProject(TJsonReader& reader);
    void ReadSystem(TJsonReader& reader, const Node* parent);
    void ReadCircuit(TJsonReader& reader, const Node* parent);
    void ReadDevice(TJsonReader& reader, const Node* parent, bool connector);
    void ReadTerminal(TJsonReader& reader, const Node* parent);
    void ReadPort(TJsonReader& reader, const Node* parent);
    void ReadOwnerItem(TJsonReader& reader, const Node* parent, TRelation relation);
    void ReadDomain(TJsonReader& reader, const Node* parent);
    void ReadShape(TJsonReader& reader, const Node* parent, TRelation relation);
    void ReadMaterial(TJsonReader& reader, const Node* parent, std::int32_t number);
    void ReadRIModel(TJsonReader& reader, const Node* parent, std::int32_t number);
    void ReadSolverSettings(TJsonReader& reader, const Node* parent);
    void ReadMesh(TJsonReader& reader, const Node* parent, TRelation relation);
    void ReadWaveFunction(TJsonReader& reader, const Node* parent);
    void ReadVariables(TJsonReader& reader, const Node* parent);
    static TSParameter ReadParameterFields(TJsonReader& reader);
    std::string ReadObjectId(TJsonReader& reader);
    void ReadResults(TJsonReader& reader, const std::string& key);

    std::filesystem::path path_;
    std::filesystem::path folder_;
    TResultPaths paths_;
    bool foreignResults_ = false;
    bool read_ = false;  // the stored lists held items not read (not the project's, or twice)
    TSFileInfo fileInfo_;
    std::vector<std::unique_ptr<Node>> nodes_;
    const Node* root_ = nullptr;
    std::unordered_map<const void*, const Node*> byRecord_;
    std::unordered_map<const void*, std::string> columnNames_;
    std::map<std::string, ResultList> results_;
    std::vector<std::pair<std::string, TSOutputFile>> pending_;
    std::mutex lock_;
};

// The normalised form of a result file path, by which items are matched.
std::string NormalResultPath(const std::string& path);

}  // namespace rador
