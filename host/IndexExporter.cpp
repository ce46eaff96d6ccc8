/*
 * Answers the host's requests for an index-profile file by finding an engine that can write one.
 * The C exports copy the host's texts into a request, missing ones as empty strings, and
 * RunIndexExport hands it to a newly made engine of the given kind. The project readers and
 * first-item lookups here do not run on that path; they are helpers that report a missing item as
 * null.
 */
#include "host/IndexExporter.h"

#include <memory>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "platform/Paths.h"

TOwned<TCProjectData> ReadExportedProject(const std::string& projectFile)
{
    if (!plat::FileExists(projectFile)) return nullptr;
    // Only a load that this call made is undone, and only after the project has been read.
    const bool loaded = TCEMUtil::LoadDataEngine();
    TOwned<TCProjectData> project = TCEMUtil::GetProjectData(projectFile);
    if (loaded) TCEMUtil::UnloadDataEngine();
    return project;
}

TCCircuitData* FirstCircuitOf(TCProjectData& project)
{
    TCBaseStructure* system = project.GetData(0);
    return system != nullptr ? dynamic_cast<TCCircuitData*>(system->GetData(0)) : nullptr;
}

TCDeviceData* FirstDeviceOf(TCProjectData& project)
{
    TCCircuitData* circuit = FirstCircuitOf(project);
    return circuit != nullptr ? circuit->GetDevice(0) : nullptr;
}

int RunIndexExport(int engineKind, const TSIndexExportRequest& request)
{
    const std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(engineKind));
    // A cross-cast between two unrelated bases of the engine object; a null engine also gives
    // null, so both cases answer 0.
    auto* exporter = dynamic_cast<TCIndexExporter*>(engine.get());
    return exporter != nullptr ? exporter->IndexExecute(request) : 0;
}

namespace {

// The exports that take a project file and an output file. Nothing escapes
// to the host: a failure answers 0, as a missing project does.
int RunFileIndexExport(int engineKind, const char* projectFile, const char* outputFile)
{
    try {
        TSIndexExportRequest request;
        request.ProjectFile = projectFile != nullptr ? projectFile : "";
        request.OutputFile = outputFile != nullptr ? outputFile : "";
        return RunIndexExport(engineKind, request);
    } catch (...) {
        return 0;
    }
}

}  // namespace

int GetWGIndexFile(const char* projectFile, const char* outputFile)
{
    return RunFileIndexExport(ekWaveGuide, projectFile, outputFile);
}

int Get2DIndexFile(const char* projectFile, const char* outputFile)
{
    return RunFileIndexExport(ekFDTD2D, projectFile, outputFile);
}
