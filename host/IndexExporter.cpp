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

int GetWGIndexFile(const char* projectFile, const char* outputFile)
{
    try {
        TSIndexExportRequest request;
        request.ProjectFile = projectFile != nullptr ? projectFile : "";
        request.OutputFile = outputFile != nullptr ? outputFile : "";
        return RunIndexExport(ekWaveGuide, request);
    } catch (...) {
        return 0;
    }
}
