// Every example project, run by the host program on a copy of its folder as a
// user runs it: every file the run writes must equal the one kept from an
// earlier run (tests/engines/example-results, dates aside; see
// KeptExampleResults.h), and each S-parameter file the run leaves (the
// devices' and the circuit's, and any the example ships) must show no power
// gained, sum |S|^2 <= 1 + 1e-3 over every column and row, and reciprocity,
// |Sij - Sji| <= 1e-3.
// The examples are found in the source tree, so a new one is checked as soon
// as it is added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"
#include "tests/engines/KeptExampleResults.h"
#include "tests/engines/SParameterBounds.h"

namespace {

namespace fs = std::filesystem;

// Examples whose files break the bounds through a fault being mended, with the
// figures measured (1.50 .. 1.60 um); the line goes when the fault is mended.
// They are not run (5 to 8 s each, 3D runs of engines other examples cover),
// so they have no kept results either.
const std::map<std::string, std::string> kKnownFaults = {
    {"fdtd3d/strip_facet/strip_facet.json",
     "|S21 - S12| 0.19 (3D FDTD semi-vector: the model is not reciprocal, and port 2 lies beyond the facet)"},
    {"fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json",
     "|S21 - S12| 0.28 (3D hybrid semi-vector: the model at the facet, port 2 beyond it)"},
    {"guide/strip-facet.json",
     "|S21 - S12| 0.15 in its semi-vector circuit (the model is not reciprocal, port 2 lies beyond the facet); "
     "test_guide_examples runs it and checks the numbers the guide quotes"},
};

// Examples an instrumented build leaves to another test that makes the very same
// run there (X alone, the example's three wavelengths): a 3D run under a sanitizer
// takes minutes.
const std::map<std::string, std::string> kSameRunWhenInstrumented = {
    {"fdtd3d/glass_facet/glass_facet.json", "fdtd3d_facet_run (the glass facet's Fresnel test)"},
};

// The example projects below examples/, as "kind/name/name.json" (or
// "folder/file.json" for the folders that hold their projects directly), sorted.
std::vector<std::string> ExampleProjects()
{
    std::vector<std::string> found;
    const fs::path root = enginerun::SourceDir() / "examples";
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        const fs::path relative = fs::relative(entry.path(), root);
        const auto depth = std::distance(relative.begin(), relative.end());
        if (depth == 2 || depth == 3) found.push_back(relative.generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Whether a device of the project asks for an S-parameter run (an example of
// mode solves or field runs writes no S-parameter file).
bool AsksForSParameters(const enginerun::json& node)
{
    if (node.is_object()) {
        auto settings = node.find("solverSettings");
        if (settings != node.end() && settings->is_object()) {
            auto run = settings->find("sParameterRun");
            if (run != settings->end() && ((run->is_boolean() && run->get<bool>()) || (run->is_number() && *run != 0)))
                return true;
        }
    }
    if (node.is_structured())
        for (const auto& child : node)
            if (AsksForSParameters(child)) return true;
    return false;
}

// An instrumented build sweeps at most three wavelengths (the first, the
// middle and the last of the example's range): an engine that solves each
// wavelength on its own repeats the same loops for each, and the 15-point
// hybrid grating alone took longer than all other examples together.
// Returns whether the sweep was cut.
bool AtMostThreeWavelengths(enginerun::json& node)
{
    bool cut = false;
    if (node.is_object()) {
        auto name = node.find("name");
        auto points = node.find("points");
        if (name != node.end() && *name == "Wavelength" && points != node.end() && points->is_number_integer() &&
            points->get<int>() > 3) {
            *points = 3;
            cut = true;
        }
    }
    if (node.is_structured())
        for (auto& child : node) cut = AtMostThreeWavelengths(child) || cut;
    return cut;
}

// An instrumented build launches X alone where a full-vector circuit asks for
// both polarisations: the Y launch runs the same loops again, and took half of
// the 3D examples' time there. Returns whether the polarisations were cut.
bool OnePolarisation(enginerun::json& node)
{
    bool cut = false;
    if (node.is_object()) {
        auto name = node.find("name");
        auto polarisation = node.find("polarization");
        auto vector = node.find("vector");
        if (name != node.end() && *name == "CircuitSolver" && polarisation != node.end() && *polarisation == 3 &&
            vector != node.end() &&
            ((vector->is_boolean() && vector->get<bool>()) || (vector->is_number() && *vector != 0))) {
            *polarisation = 1;
            cut = true;
        }
    }
    if (node.is_structured())
        for (auto& child : node) cut = OnePolarisation(child) || cut;
    return cut;
}

std::vector<std::string> SParameterFiles(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".spm") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The run's files against the kept ones (or, with VENQ_KEEP_EXAMPLE_RESULTS
// set, kept in their place).
void CheckKeptResults(const std::string& example, const fs::path& exampleFolder, const fs::path& runFolder)
{
    if (enginerun::kInstrumented) {
        // Compiled otherwise (and with runs reduced): the results are the
        // Release build's to compare.
        std::printf("%s: instrumented build, results not compared with the kept ones\n", example.c_str());
        return;
    }
    const auto results = keptresults::RunResults(exampleFolder, runFolder);
    const fs::path root = keptresults::Root(enginerun::SourceDir());
    const fs::path kept = keptresults::KeptFolder(enginerun::SourceDir(), example);
    if (keptresults::Keeping()) {
        keptresults::Keep(root, kept, results);
        std::printf("%s: %zu result files kept in %s\n", example.c_str(), results.size(), kept.string().c_str());
        return;
    }
    static const std::string machineDifference = keptresults::FeatureDifference(root);
    static bool told = false;
    if (!machineDifference.empty() && !told) {
        told = true;
        std::printf("CPU unlike the kept results' machine (%s): files compared as numbers within relative 1e-9, "
                    "absolute 1e-12 and a unit of the last printed digit\n",
                    machineDifference.c_str());
    }
    const keptresults::Comparison comparison = keptresults::Compare(kept, results, machineDifference);
    for (const std::string& note : comparison.notes) std::printf("%s: %s\n", example.c_str(), note.c_str());
    for (const std::string& failure : comparison.failures) ADD_FAILURE() << example << ": " << failure;
}

class ExampleSParameters : public testing::TestWithParam<std::string> {};

TEST_P(ExampleSParameters, KeepTheirResultsAndArePassiveAndReciprocal)
{
    const std::string& example = GetParam();
    if (auto it = kKnownFaults.find(example); it != kKnownFaults.end()) GTEST_SKIP() << "known fault: " << it->second;
    if (auto it = kSameRunWhenInstrumented.find(example);
        enginerun::kInstrumented && it != kSameRunWhenInstrumented.end())
        GTEST_SKIP() << "instrumented build: the same run is made by " << it->second;

    const fs::path source = enginerun::SourceDir() / "examples" / example;
    const bool sParameters = AsksForSParameters(enginerun::LoadExample("examples/" + example));

    // The whole folder is copied: an example may read files beside it.
    enginerun::ProjectFolder folder;
    fs::copy(source.parent_path(), folder.Path(), fs::copy_options::recursive);
    if (enginerun::kInstrumented) {
        enginerun::json project = enginerun::LoadExample("examples/" + example);
        const bool fewerWavelengths = AtMostThreeWavelengths(project);
        const bool onePolarisation = OnePolarisation(project);
        if (fewerWavelengths) std::printf("%s: instrumented build, three wavelengths of the sweep\n", example.c_str());
        if (onePolarisation) std::printf("%s: instrumented build, X alone\n", example.c_str());
        if (fewerWavelengths || onePolarisation) folder.Write(project, source.filename().string());
    }
    const enginerun::VenqRun run = enginerun::RunVenq((folder.Path() / source.filename()).string());
    ASSERT_EQ(run.status, 0) << run.output;
    CheckKeptResults(example, source.parent_path(), folder.Path());

    if (!sParameters) {
        std::printf("%s: no device of the example asks for S-parameters\n", example.c_str());
        return;
    }
    const std::vector<std::string> files = SParameterFiles(folder.Path());
    ASSERT_FALSE(files.empty()) << run.output;
    for (const std::string& file : files) {
        const std::string name = fs::relative(file, folder.Path()).string();
        std::string error;
        const auto samples = sbounds::ReadSamples(file, error);
        ASSERT_FALSE(samples.empty()) << name << ": " << error;
        const sbounds::Figures f = sbounds::Measure(samples);
        std::printf("%s %s: %s\n", example.c_str(), name.c_str(), sbounds::Describe(f).c_str());
        EXPECT_LE(f.power, 1 + sbounds::kPowerSlack) << name << ": " << sbounds::Describe(f);
        EXPECT_LE(f.asymmetry, sbounds::kReciprocitySlack) << name << ": " << sbounds::Describe(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleSParameters, testing::ValuesIn(ExampleProjects()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 5);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
