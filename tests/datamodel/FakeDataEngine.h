/*
 * Serves prepared records to code that reads a project through the DE_ function pointers, and
 * collects the result items that code writes back. A test builds the tree from the top: adding a
 * record returns the address that serves as owner key for the next level. The replacement
 * functions capture nothing, so they find their data through one static pointer to the current
 * fake. Fakes may be nested, and the inner one has to be destroyed first, since each puts back the
 * pointer and the entry points it found when it was made.
 */
#pragma once
// An in-memory data engine for the tests of the design tree: records are
// hung below their owners by relation and index, and the DE_ entry points
// are pointed at lookups into them. Install() fills the entry points,
// the destructor empties them again.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "designdata/radORStructure.h"
#include "designdata/vyrDEDLLInterface.h"

// Half of the lookup key. It keeps children of one owner apart even when their record type is the
// same, as with the three mesh relations, which are all read as TSMeshSettings.
enum class FakeRel {
    System,
    Circuit,
    Device,
    Connector,
    Terminal,
    Port,
    ReflectRegion,
    Domain,
    Settings,
    HorizontalMesh,
    VerticalMesh,
    ThirdMesh,
    Section,
    TopShape,
    GlobalVar,
    Variable,
    RIModel,
    Output
};

class FakeDataEngine {
public:
    FakeDataEngine() : previous_(Current())
    {
        // Set before Install, because the installed functions reach their data through this
        // pointer.
        Current() = this;
        Install();
    }
    // Gives the entry points back to what answered before (an outer fake,
    // the loaded library or nothing).
    ~FakeDataEngine()
    {
        Current() = previous_;
        for (auto& restore : restore_) restore();
    }
    // A copy would hold the same restore steps and run them a second time, and Current would still
    // point at the original.
    FakeDataEngine(const FakeDataEngine&) = delete;
    FakeDataEngine& operator=(const FakeDataEngine&) = delete;

    // Keeps a record alive for the test and returns its address.
    template <typename T>
    T* Keep(T record)
    {
        // Each record has its own heap allocation, so its address stays valid while kept_ grows.
        // The record is passed by value: use the returned pointer as owner, not the address of the
        // caller's variable.
        auto kept = std::make_shared<T>(std::move(record));
        kept_.push_back(kept);
        return kept.get();
    }
    // Hangs a record below its owner at the next index of the relation.
    template <typename T>
    T* Add(FakeRel relation, const void* owner, T record)
    {
        T* kept = Keep(std::move(record));
        // The list stores untyped pointers, so T must be the type that the relation's reader casts
        // back to in Install.
        children_[{relation, owner}].push_back(kept);
        return kept;
    }
    // The project is borrowed, not copied, and must outlive its use through the fake.
    void SetProject(const TSProject* project) { project_ = project; }
    void AddParameter(const TSSolverSettings* settings, const std::string& name, const std::string& value)
    {
        TSParameter parameter;
        parameter.Name = name;
        parameter.Value = value;
        // A second value for the same settings and name replaces the first in the map; the older
        // record stays allocated in kept_.
        parameters_[{settings, name}] = Keep(parameter);
    }
    void SetWaveFunction(const TSSolverSettings* settings, TSWaveFunction wave) { waves_[settings] = Keep(wave); }
    // Result lists by key; `announced` may claim more items than there are.
    void SetOutput(const std::string& key, std::vector<TSOutputFile> files, int announced = -1)
    {
        // With two files and announced = 5, the check reports 5 while indexes 2 to 4 read as null.
        // Setting a key again replaces its list, so item pointers handed out earlier for it are no
        // longer valid.
        outputs_[key] = {files, announced < 0 ? static_cast<int>(files.size()) : announced};
    }
    void FailOutput(const std::string& key) { failing_.push_back(key); }

    // Accepted items with their keys, copied in the order of writing; repeated keys are kept.
    std::vector<std::pair<std::string, TSOutputFile>> Written;
    // Keys whose result items the engine refuses to take.
    std::vector<std::string> RefusedKeys;

    static FakeDataEngine*& Current()
    {
        static FakeDataEngine* current = nullptr;
        return current;
    }

private:
    // Finds a child by position in the order of adding. With two devices below a circuit, indexes
    // 0 and 1 give records, while 2 and -1 give null, as does an owner without children.
    template <typename T>
    static const T* Child(FakeRel relation, const void* owner, int index)
    {
        FakeDataEngine* fake = Current();
        if (fake == nullptr) return nullptr;
        auto found = fake->children_.find({relation, owner});
        if (found == fake->children_.end() || index < 0 || index >= static_cast<int>(found->second.size()))
            return nullptr;
        return static_cast<const T*>(found->second[static_cast<std::size_t>(index)]);
    }

    template <typename F>
    void Replace(TDEEntryPoint<F>& entry, F* function)
    {
        // The old function is held by value but the entry by reference, so the entry object must
        // outlive the fake.
        F* before = entry.Get();
        restore_.push_back([&entry, before] { entry = before; });
        entry = function;
    }

    // Meant to run once per fake. The restore steps run front to back, so replacing an entry twice
    // would put the fake's own function back last. The unary plus turns each lambda into a
    // function pointer, which Replace needs to deduce F.
    void Install()
    {
        Replace(
            DE_ReadProject, +[](int) -> const TSProject* { return Current()->project_; });
        Replace(
            DE_ReadSystem, +[](int, const void* o, int i) { return Child<TSSystem>(FakeRel::System, o, i); });
        Replace(
            DE_ReadCircuit, +[](int, const void* o, int i) { return Child<TSCircuit>(FakeRel::Circuit, o, i); });
        Replace(
            DE_ReadDevice, +[](int, const void* o, int i) { return Child<TSDevice>(FakeRel::Device, o, i); });
        Replace(
            DE_ReadDeviceConnector,
            +[](int, const void* o, int i) { return Child<TSDeviceConnector>(FakeRel::Connector, o, i); });
        Replace(
            DE_ReadTerminal, +[](int, const void* o, int i) { return Child<TSTerminal>(FakeRel::Terminal, o, i); });
        Replace(
            DE_ReadPort, +[](int, const void* o, int i) { return Child<TSPort>(FakeRel::Port, o, i); });
        Replace(
            DE_ReadReflectRegion,
            +[](int, const void* o, int i) { return Child<TSReflectRegion>(FakeRel::ReflectRegion, o, i); });
        Replace(
            DE_ReadDomain, +[](int, const void* o, int i) { return Child<TSDomain>(FakeRel::Domain, o, i); });
        Replace(
            DE_ReadSolverSettings,
            +[](int, const void* o, int i) { return Child<TSSolverSettings>(FakeRel::Settings, o, i); });
        Replace(
            DE_ReadHorizontalMesh,
            +[](int, const void* o, int i) { return Child<TSMeshSettings>(FakeRel::HorizontalMesh, o, i); });
        Replace(
            DE_ReadVerticalMesh,
            +[](int, const void* o, int i) { return Child<TSMeshSettings>(FakeRel::VerticalMesh, o, i); });
        Replace(
            DE_ReadThirdMesh,
            +[](int, const void* o, int i) { return Child<TSMeshSettings>(FakeRel::ThirdMesh, o, i); });
        Replace(
            DE_ReadMeshSection,
            +[](int, const void* o, int i) { return Child<TSMeshSection>(FakeRel::Section, o, i); });
        Replace(
            DE_ReadTopShape, +[](int, const void* o, int i) { return Child<TSShape>(FakeRel::TopShape, o, i); });
        Replace(
            DE_ReadGlobalVarListItemByIndex,
            +[](int, const void* o, int i) { return Child<TSGlobalVariable>(FakeRel::GlobalVar, o, i); });
        Replace(
            DE_ReadVariableListItemByIndex,
            +[](int, const void* o, int i) { return Child<TSVariable>(FakeRel::Variable, o, i); });
        // This reader has no index, so only the first model added below an owner is seen.
        Replace(
            DE_ReadRIModel, +[](int, const void* o) { return Child<TSRIModel>(FakeRel::RIModel, o, 0); });
        // Reports no variables and leaves the caller's list untouched, whatever was added under
        // FakeRel::Variable.
        Replace(
            DE_ReadOwnAndAncestorsVariables, +[](int, const void*, std::vector<const TSVariable*>*) { return 0; });
        Replace(
            DE_ReadParameterListItemByName, +[](int, const void* s, const char* key) -> const TSParameter* {
                auto& map = Current()->parameters_;
                auto found = map.find({s, key});
                return found == map.end() ? nullptr : found->second;
            });
        Replace(
            DE_ReadWaveFunction, +[](int, const void* s) -> const TSWaveFunction* {
                auto& map = Current()->waves_;
                auto found = map.find(s);
                return found == map.end() ? nullptr : found->second;
            });
        Replace(
            DE_CheckAndReadOutputData, +[](int, const char*, const char* key, int* count) {
                FakeDataEngine* fake = Current();
                // A failing key returns before the count is written, even if it has files; an
                // unknown key succeeds with a count of 0.
                for (const std::string& failing : fake->failing_)
                    if (failing == key) return false;
                auto found = fake->outputs_.find(key);
                *count = found == fake->outputs_.end() ? 0 : found->second.second;
                return true;
            });
        Replace(
            DE_ReadOutputFileItem, +[](int, const char*, const char* key, int index) -> const TSOutputFile* {
                auto& map = Current()->outputs_;
                auto found = map.find(key);
                // Checked against the files really present, not the announced count.
                if (found == map.end() || index < 0 || index >= static_cast<int>(found->second.first.size()))
                    return nullptr;
                return &found->second.first[static_cast<std::size_t>(index)];
            });
        Replace(
            DE_WriteFileItemByKeyValue, +[](int, const char* key, const TSOutputFile* item) {
                FakeDataEngine* self = Current();
                const auto& refused = self->RefusedKeys;
                // Refusal comes before recording, so a refused item does not appear in Written.
                if (std::find(refused.begin(), refused.end(), key) != refused.end()) return false;
                self->Written.emplace_back(key, *item);
                return true;
            });
    }

    FakeDataEngine* previous_;
    std::vector<std::function<void()>> restore_;
    // A shared_ptr<void> made from a typed one still runs the right destructor, so records of any
    // type can be owned here.
    std::vector<std::shared_ptr<void>> kept_;
    const TSProject* project_ = nullptr;
    std::map<std::pair<FakeRel, const void*>, std::vector<const void*>> children_;
    std::map<std::pair<const void*, std::string>, const TSParameter*> parameters_;
    std::map<const void*, const TSWaveFunction*> waves_;
    std::map<std::string, std::pair<std::vector<TSOutputFile>, int>> outputs_;
    std::vector<std::string> failing_;
};
