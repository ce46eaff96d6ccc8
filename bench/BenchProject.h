// An example project changed by a benchmark, written into a temporary folder
// and read into the design tree through the data engine, so that an engine
// runs on one of its devices in the benchmark's process.
#pragma once

#include <stdlib.h>

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "engines/waveguide/CWaveGuideEngine.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "platform/MessageBox.h"

namespace benchproject {

inline std::filesystem::path SourceDir()
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path();
}

inline nlohmann::json LoadExample(const std::string& relativePath)
{
    std::ifstream in(SourceDir() / relativePath);
    return nlohmann::json::parse(in);
}

// The first object whose "name" or "id" is the text; null when none.
inline nlohmann::json* FindObject(nlohmann::json& node, const std::string& nameOrId)
{
    if (node.is_object()) {
        for (const char* key : {"name", "id"}) {
            auto it = node.find(key);
            if (it != node.end() && it->is_string() && it->get<std::string>() == nameOrId) return &node;
        }
    }
    if (node.is_structured())
        for (auto& child : node)
            if (nlohmann::json* found = FindObject(child, nameOrId)) return found;
    return nullptr;
}

// The project in its own temporary folder, read into the design tree; the
// data engine must be loaded (DataEngine, once per process), message boxes
// are dropped.
class Design {
public:
    explicit Design(const nlohmann::json& project)
    {
        plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
        std::string pattern = (std::filesystem::temp_directory_path() / "venq-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
        const std::filesystem::path path = folder_ / "project.json";
        std::ofstream(path) << project.dump(1);
        project_ = TCEMUtil::GetProjectData(path.string());
    }
    ~Design()
    {
        project_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
        plat::SetMessageBoxSink(nullptr);
    }
    Design(const Design&) = delete;
    Design& operator=(const Design&) = delete;

    // The first cross-section device of the first circuit, and the device
    // (connector or device) of that name.
    TCDeviceData* Waveguide() const
    {
        TCCircuitData* circuit = FirstCircuit();
        return circuit != nullptr && circuit->WaveguideList ? circuit->WaveguideList->Get(0) : nullptr;
    }
    TCDeviceData* Device(const std::string& name) const
    {
        TCCircuitData* circuit = FirstCircuit();
        if (circuit == nullptr) return nullptr;
        for (int d = 0; d < circuit->GetDeviceCount(); ++d)
            if (TCDeviceData* device = circuit->GetDevice(d); device != nullptr && device->Name == name) return device;
        return nullptr;
    }
    // The device of that name after the waveguide engine has written the
    // modes of the circuit's cross-section (the port modes a 3D engine
    // reads); none, with the reason, when either step fails.
    TCDeviceData* DeviceWithPortModes(const std::string& name, std::string& why) const
    {
        TCDeviceData* waveguide = Waveguide();
        TCDeviceData* device = Device(name);
        if (waveguide == nullptr || device == nullptr) {
            why = "project could not be read";
            return nullptr;
        }
        TCWaveGuideEngine modes;
        if (!Run(modes, *waveguide)) {
            why = "no port modes";
            return nullptr;
        }
        return device;
    }
    static std::optional<TResultFileList> Run(TCEngine& engine, TCDeviceData& device)
    {
        const TEngineItems items{&device};
        return engine.Execute(items);
    }

private:
    TCCircuitData* FirstCircuit() const
    {
        if (!project_ || project_->GetDataCount() < 1 || project_->GetData(0) == nullptr) return nullptr;
        TCBaseStructure* system = project_->GetData(0);
        return system->GetDataCount() > 0 ? dynamic_cast<TCCircuitData*>(system->GetData(0)) : nullptr;
    }

    std::filesystem::path folder_;
    TOwned<TCProjectData> project_;
};

// The data engine loaded for the life of a benchmark program's main.
class DataEngine {
public:
    DataEngine() : library_(DE_DLLLoad(DE_DLLFileName, nullptr, true)) {}
    ~DataEngine()
    {
        if (library_ != 0) DE_DLLUnload(library_);
    }
    DataEngine(const DataEngine&) = delete;
    DataEngine& operator=(const DataEngine&) = delete;
    bool Loaded() const { return library_ != 0; }

private:
    std::intptr_t library_;
};

// The main of a benchmark program that reads projects: the registered
// benchmarks run with the data engine loaded.
inline int RunBenchmarks(int argc, char** argv)
{
    DataEngine dataEngine;
    if (!dataEngine.Loaded()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchproject
