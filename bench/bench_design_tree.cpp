// Time to read a whole design tree and its result tree through the data
// engine: the step a run takes when a project task is admitted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datamodel/COutputData.h"
#include "datamodel/CProjectData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"

namespace {

std::string ExampleProject(const char* name)
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    const std::filesystem::path root =
        source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path();
    return (root / "examples" / name / (std::string(name) + ".json")).string();
}

// Open, read every record into the tree, close (the file is parsed and
// checked by the data engine on every open).
void BM_ReadDesignTree(benchmark::State& state, const char* name)
{
    const std::string path = ExampleProject(name);
    for (auto _ : state) {
        TOwned<TCProjectData> project = TCEMUtil::GetProjectData(path);
        if (!project) {
            state.SkipWithError("project could not be read");
            break;
        }
        benchmark::DoNotOptimize(project.get());
    }
}

// The tree's part alone: records already handed out by an open file.
void BM_BuildTreeFromOpenFile(benchmark::State& state, const char* name)
{
    const std::string path = ExampleProject(name);
    const int handle = DE_OpenFile(path.c_str());
    if (handle < 0) {
        state.SkipWithError("project could not be opened");
        return;
    }
    for (auto _ : state) {
        TCProjectData project;
        benchmark::DoNotOptimize(project.ReadFromXml(handle, nullptr, 0));
        TCOutputData results(1);
        benchmark::DoNotOptimize(results.ReadFromXml(handle, &project));
    }
    DE_CloseFile(handle);
}

BENCHMARK_CAPTURE(BM_ReadDesignTree, demo, "demo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadDesignTree, items, "items")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTreeFromOpenFile, demo, "demo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTreeFromOpenFile, items, "items")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
    std::intptr_t library = DE_DLLLoad(DE_DLLFileName, nullptr, true);
    if (library == 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DE_DLLUnload(library);
    return 0;
}
