// Settings whose absence, or whose value 0, must not change what a run
// computes: through `venq run`, one row per engine kind and case, each run
// against the same example with the setting given as the example gives it.
//
// - "RelTolerance" (the passes' stop level, dB): absent or 0 stops no pass
//   early. A stop ratio of 10^0 = 1 ended the passes after the first, before
//   any reflection reached a port: the 2D hybrid's facet gave |S11| 7e-14 in
//   place of 0.23, the 2D elliptic bend with reflections S11 = 0. Its sign
//   does not matter (-40 dB is the level 40 dB below the launch).
// - "Horizontal Symmetry" / "Vertical Symmetry": a missing key is no mirror
//   plane, and an information line says so. "Vertical Symmetry" 1 alone was
//   run as the horizontal mirror (code 2): port 2 never launched, its row
//   copied from port 1's (S22 = S11) on a facet that is not symmetric.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
using SRows = std::vector<std::vector<std::complex<double>>>;

json& ParametersOf(json& device) { return device["solverSettings"]["parameters"]; }

void RemoveParameter(json& device, const std::string& name)
{
    json& parameters = ParametersOf(device);
    for (std::size_t i = parameters.size(); i-- > 0;)
        if (parameters[i]["name"] == name) parameters.erase(i);
}

void SetParameter(json& device, const std::string& name, const std::string& value)
{
    RemoveParameter(device, name);
    ParametersOf(device).push_back({{"name", name}, {"value", value}});
}

// The device's S-parameter rows after a run of the project, and what venq said.
struct DeviceRun {
    enginerun::VenqRun venq;
    SRows S;
};

DeviceRun RunDevice(const json& project, const std::string& device)
{
    enginerun::ProjectFolder folder;
    DeviceRun run;
    run.venq = enginerun::RunVenq(folder.Write(project));
    json after = folder.Read();
    for (const std::string& file : enginerun::ResultFiles(after, device, folder.Path()))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".spm") == 0)
            run.S = enginerun::ReadSParameterRows(file);
    return run;
}

// One case: the example's device changed; what its S must be against the
// example's own run (`reference`), and the texts venq must print.
struct Row {
    std::string name;
    std::string example, device;
    std::function<void(json& device)> change;
    std::function<void(const SRows& changed, const SRows& reference)> expect;
    std::vector<std::string> said;
};

std::complex<double> S11(const SRows& rows) { return rows.empty() || rows[0].empty() ? 0.0 : rows[0][0]; }

// |S11| at the first wavelength as the example's run gives it (within a
// relative tolerance), and no smaller than `least`.
auto ReflectionAsGiven(double tolerance, double least)
{
    return [tolerance, least](const SRows& changed, const SRows& reference) {
        const double got = std::abs(S11(changed)), given = std::abs(S11(reference));
        EXPECT_GT(got, least);
        EXPECT_NEAR(got, given, tolerance * given);
    };
}

void SameMatrix(const SRows& changed, const SRows& reference)
{
    ASSERT_EQ(changed.size(), reference.size());
    for (std::size_t w = 0; w < reference.size(); ++w) {
        ASSERT_EQ(changed[w].size(), reference[w].size()) << w;
        for (std::size_t k = 0; k < reference[w].size(); ++k)
            EXPECT_EQ(changed[w][k], reference[w][k]) << "wavelength " << w << ", entry " << k;
    }
}

constexpr const char* kHybridFacet = "examples/fdtd2d/hybrid-facet/hybrid-facet.json";
constexpr const char* kEllipticBend = "examples/bend/elliptic_bend/elliptic_bend.json";
constexpr const char* kStripFacet = "examples/fdtd3d/strip_facet/strip_facet.json";

TEST(SettingDefaults, AnAbsentOrZeroSettingComputesWhatTheExampleDoes)
{
    const auto removed = [](const std::string& name) {
        return [name](json& device) { RemoveParameter(device, name); };
    };
    const auto set = [](const std::string& name, const std::string& value) {
        return [name, value](json& device) { SetParameter(device, name, value); };
    };
    const std::vector<Row> rows = {
        // The example stops at 40 dB; with |S11| 0.23 the second pass is run
        // either way, so no stop level gives the same matrix.
        {"2D hybrid facet, RelTolerance absent",
         kHybridFacet,
         "WaveguideFacet",
         removed("RelTolerance"),
         ReflectionAsGiven(1e-6, 0.2),
         {}},
        {"2D hybrid facet, RelTolerance 0",
         kHybridFacet,
         "WaveguideFacet",
         set("RelTolerance", "0"),
         ReflectionAsGiven(1e-6, 0.2),
         {}},
        {"2D hybrid facet, RelTolerance -40",
         kHybridFacet,
         "WaveguideFacet",
         set("RelTolerance", "-40"),
         SameMatrix,
         {}},
        // The bend's trips: the example's 40 dB stops after the second (what
        // it carries back is 3e-3 of the launch); without a level the third
        // runs too, and S21 moves in its sixth digit.
        {"2D elliptic bend, RelTolerance absent",
         kEllipticBend,
         "elliptic_bend",
         removed("RelTolerance"),
         ReflectionAsGiven(1e-3, 2e-3),
         {}},
        {"2D elliptic bend, RelTolerance 0",
         kEllipticBend,
         "elliptic_bend",
         set("RelTolerance", "0"),
         ReflectionAsGiven(1e-3, 2e-3),
         {}},
        {"2D elliptic bend, RelTolerance -40",
         kEllipticBend,
         "elliptic_bend",
         set("RelTolerance", "-40"),
         SameMatrix,
         {}},
        // The strip facet's ports lie on the two Z faces, which a vertical
        // plane maps onto themselves: every port is launched, as with no plane
        // (run as the horizontal plane, port 2's row was port 1's: S22 = S11
        // on a facet that is not symmetric).
        {"3D FDTD strip facet, Vertical Symmetry 1 alone",
         kStripFacet,
         "StripFacet",
         [](json& device) {
             RemoveParameter(device, "Horizontal Symmetry");
             SetParameter(device, "Vertical Symmetry", "1");
         },
         SameMatrix,
         {"Device StripFacet: \"Horizontal Symmetry\" is not given, taken as 0 (no mirror plane): the run takes symmetry "
          "code 3 (a vertical mirror plane)"}},
    };
    std::string referenceExample;
    SRows reference;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.example != referenceExample) {
            referenceExample = row.example;
            json project = enginerun::LoadExample(row.example);
            const DeviceRun given = RunDevice(project, row.device);
            ASSERT_EQ(given.venq.status, 0) << given.venq.output;
            ASSERT_FALSE(given.S.empty()) << given.venq.output;
            reference = given.S;
        }
        json project = enginerun::LoadExample(row.example);
        json* device = enginerun::FindObject(project, row.device);
        ASSERT_NE(device, nullptr);
        row.change(*device);
        const DeviceRun changed = RunDevice(project, row.device);
        EXPECT_EQ(changed.venq.status, 0) << changed.venq.output;
        for (const std::string& text : row.said)
            EXPECT_NE(changed.venq.output.find(text), std::string::npos) << "missing \"" << text << "\" in\n"
                                                                         << changed.venq.output;
        ASSERT_FALSE(changed.S.empty()) << changed.venq.output;
        row.expect(changed.S, reference);
    }
}

}  // namespace
