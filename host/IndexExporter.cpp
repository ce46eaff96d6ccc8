#include "host/IndexExporter.h"

#include <memory>

#include "host/CEMUtil.h"
#include "host/CEngine.h"

int RunIndexExport(int engineKind, const TSIndexExportRequest& request)
{
    const std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(engineKind));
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

} // namespace

int GetWGIndexFile(const char* projectFile, const char* outputFile)
{
    return RunFileIndexExport(ekWaveGuide, projectFile, outputFile);
}

int Get2DIndexFile(const char* projectFile, const char* outputFile)
{
    return RunFileIndexExport(ekFDTD2D, projectFile, outputFile);
}
