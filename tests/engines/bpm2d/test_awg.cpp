// Arrayed-waveguide gratings by 2D beam propagation, through `venq run` on the
// example projects: the 8-channel grating against the grating equation (central
// channel, channel spacing, free spectral range; for a polarisation-converting
// array with the mean of the TE and TM indices), passivity and reciprocity, the
// analytic grating on the same device, the reflective grating's round trip, the
// field runs launched on either side focusing where the S-parameters peak (and
// the analytic grating's on the image of the launch), and
// the refusal of a field array larger than the memory.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "engines/bpm2d/CBPM_SEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
using C = std::complex<double>;
using Rows = std::vector<std::vector<C>>;

// The example's design: 3 um guides (core 1.5, cladding 1.45), slab index 1.5,
// array and output pitch 5.5 um on Lf = 300 um, order 60 at 1.55 um.
constexpr double kPitch = 5.5, kLf = 300.0, kSlab = 1.5, kCentre = 1.55;

double GuideIndex(double lambda, int code = 2)
{
    const int wanted = 1;
    int found = 0, status = 0;
    const double nc = 1.5, ns = 1.45, w = 3.0, tol = 1e-12;
    double n = 0;
    RAMODE1D30(&code, &nc, &ns, &ns, &w, &lambda, &wanted, &found, &n, &tol, &tol, &tol, &status);
    return n;
}

// The array's index: TE, or for a polarisation-converting array (each guide
// turns TE into TM half way) the mean of the TE and TM indices.
double ArrayIndex(double lambda, bool converting)
{
    return converting ? 0.5 * (GuideIndex(lambda, 2) + GuideIndex(lambda, 4)) : GuideIndex(lambda);
}

double GroupIndex(double lambda, bool converting = false)
{
    const double h = 1e-4;
    return ArrayIndex(lambda, converting) -
           lambda * (ArrayIndex(lambda + h, converting) - ArrayIndex(lambda - h, converting)) / (2 * h);
}

double Variable(json& project, const std::string& name)
{
    for (const json& v : enginerun::FirstConnector(project)["variables"])
        if (v["name"] == name) return v["value"].get<double>();
    ADD_FAILURE() << "no variable " << name;
    return 0;
}

// Channel spacing of the grating equation for outputs `pitch` apart, the
// array of length step dL passed `passes` times.
double Spacing(double dL, int passes, bool converting = false)
{
    return kPitch / kLf * kCentre * kSlab * kPitch / (passes * dL * GroupIndex(kCentre, converting));
}

// Wavelength of the largest |S[out][in]|^2, refined by the parabola through
// the best sample and its neighbours.
double Peak(const Rows& rows, int out, int in, double from, double to)
{
    const int n = static_cast<int>(rows.size());
    const int order = static_cast<int>(std::lround(std::sqrt(static_cast<double>(rows[0].size()))));
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i) t[i] = std::norm(rows[i][static_cast<std::size_t>(out) * order + in]);
    int top = 1;
    for (int i = 1; i < n - 1; ++i)
        if (t[i] > t[top]) top = i;
    const double a = t[top - 1], b = t[top], c = t[top + 1];
    return from + (top + 0.5 * (a - c) / (a - 2 * b + c)) * (to - from) / (n - 1);
}

void ExpectPassiveAndReciprocal(const Rows& rows)
{
    for (const std::vector<C>& row : rows) {
        const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(row.size()))));
        for (int c = 0; c < n; ++c) {
            double column = 0;
            for (int r = 0; r < n; ++r) {
                column += std::norm(row[static_cast<std::size_t>(r) * n + c]);
                EXPECT_NEAR(std::abs(row[static_cast<std::size_t>(r) * n + c] -
                                     row[static_cast<std::size_t>(c) * n + r]),
                            0.0, 1e-6);
            }
            EXPECT_LE(column, 1.0 + 1e-6);
        }
    }
}

// Runs the project and reads the S rows of its first connector's X file.
Rows RunAndRead(enginerun::ProjectFolder& folder, const json& project, const std::string& name)
{
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_EQ(run.status, 0) << run.output;
    const Rows rows = enginerun::ReadSParameterRows((folder.Path() / "results" / name / "Sim" / "1.ex.spm").string());
    EXPECT_FALSE(rows.empty()) << run.output;
    return rows;
}

TEST(AwgEngine, EightChannelsFollowTheGratingEquation)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    const double dL = Variable(project, "dL");
    const double from = 1.537, to = 1.563;
    const Rows s = RunAndRead(folder, project, "AWG8");
    ASSERT_EQ(s.size(), 105u);
    ExpectPassiveAndReciprocal(s);

    // The design wavelength: n(lambda) dL = 60 lambda; output 4 (row 4) is the central channel.
    double design = kCentre;
    for (int i = 0; i < 50; ++i) design = GuideIndex(design) * dL / 60;
    const double spacing = Spacing(dL, 1);
    EXPECT_NEAR(Peak(s, 4, 0, from, to), design, 0.1 * spacing);
    EXPECT_GT(std::norm(s[52][4 * 9]), 0.4);  // 1.55 um reaches its channel
    // Outputs 1 .. 8 lie at -3 .. +4 pitches: longer wavelengths go to lower outputs.
    const double measured = (Peak(s, 1, 0, from, to) - Peak(s, 8, 0, from, to)) / 7;
    EXPECT_NEAR(measured / spacing, 1.0, 0.02) << "spacing " << measured << " against " << spacing;

    // Free spectral range: the central channel's next order (59).
    double next = 1.58;
    for (int i = 0; i < 50; ++i) next = GuideIndex(next) * dL / 59;
    enginerun::ProjectFolder second;
    enginerun::SetWavelengths(project, next - 0.003, next + 0.003, 25);
    const Rows far = RunAndRead(second, project, "AWG8");
    ASSERT_EQ(far.size(), 25u);
    const double fsr = Peak(far, 4, 0, next - 0.003, next + 0.003) - Peak(s, 4, 0, from, to);
    EXPECT_NEAR(fsr / (next - design), 1.0, 0.02) << "free spectral range " << fsr;
}

// A polarisation-converting array (AWGPol = 1): every array guide carries the
// light half its length as TE and half as TM, so the grating equation holds
// with the mean index (n_TE + n_TM) / 2 and its group index.
TEST(AwgEngine, PolarisationConvertingArrayFollowsTheGratingEquationOfTheMeanIndex)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    for (json& v : enginerun::FirstConnector(project)["variables"])
        if (v["name"] == "AWGPol") {
            v["value"] = 1.0;
            v["expression"] = "1";
        }
    const double dL = Variable(project, "dL");
    const double from = 1.537, to = 1.563;
    const Rows s = RunAndRead(folder, project, "AWG8");
    ASSERT_EQ(s.size(), 105u);
    ExpectPassiveAndReciprocal(s);
    double design = kCentre;
    for (int i = 0; i < 50; ++i) design = ArrayIndex(design, true) * dL / 60;
    const double spacing = Spacing(dL, 1, true);
    // The TE index alone would put the central channel 0.08 spacings away.
    EXPECT_NEAR(Peak(s, 4, 0, from, to), design, 0.02 * spacing);
    const double measured = (Peak(s, 1, 0, from, to) - Peak(s, 8, 0, from, to)) / 7;
    EXPECT_NEAR(measured / spacing, 1.0, 0.02) << "spacing " << measured << " against " << spacing;
}

TEST(AwgEngine, AgreesWithTheAnalyticGratingOnChannelPositions)
{
    json project = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    const double spacing = Spacing(Variable(project, "dL"), 1);
    const double from = 1.5425, to = 1.5575;
    enginerun::SetWavelengths(project, from, to, 31);
    enginerun::ProjectFolder bpm, analytic;
    const Rows byBpm = RunAndRead(bpm, project, "AWG8");
    enginerun::SolverSettingsOf(project)["solverCode"] = 0;  // the analytic models
    const Rows byGaussianBeams = RunAndRead(analytic, project, "AWG8");
    ASSERT_EQ(byBpm.size(), 31u);
    ASSERT_EQ(byGaussianBeams.size(), 31u);
    for (int out = 2; out <= 7; ++out)
        EXPECT_NEAR(Peak(byBpm, out, 0, from, to), Peak(byGaussianBeams, out, 0, from, to), 0.1 * spacing)
            << "output " << out;
}

TEST(AwgEngine, ReflectiveGratingTakesTheArrayPhaseForTheRoundTrip)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/bpm2d/awg-reflective/awg-reflective.json");
    const double dL = Variable(project, "dL");
    const double from = 1.544, to = 1.556;
    const Rows r = RunAndRead(folder, project, "ReflectiveAWG");
    ASSERT_EQ(r.size(), 49u);
    ASSERT_EQ(r[0].size(), 9u);  // three ports, one mode each: the reflection block only
    ExpectPassiveAndReciprocal(r);
    // The centre port returns its light at the design wavelength ...
    const double spacing = Spacing(dL, 2);
    EXPECT_NEAR(Peak(r, 1, 1, from, to), kCentre, 0.1 * spacing);
    EXPECT_GT(std::norm(r[24][4]), 0.4);
    // ... and hands it to the port one pitch away where the round trip's phase
    // step (twice the array's) moves the focus by one pitch.
    EXPECT_NEAR((Peak(r, 0, 1, from, to) - kCentre) / spacing, 1.0, 0.02);
    EXPECT_NEAR((kCentre - Peak(r, 2, 1, from, to)) / spacing, 1.0, 0.02);
}

TEST(AwgEngine, AnalyticReflectiveGratingAlsoTakesTheRoundTrip)
{
    // The analytic model of the same reflective grating hands the centre
    // port's light to its neighbours at the same wavelengths (with the array
    // phase applied once, its neighbours' peaks lay two pitches away).
    json project = enginerun::LoadExample("examples/bpm2d/awg-reflective/awg-reflective.json");
    const double spacing = Spacing(Variable(project, "dL"), 2);
    const double from = 1.544, to = 1.556;
    enginerun::ProjectFolder bpm, analytic;
    const Rows byBpm = RunAndRead(bpm, project, "ReflectiveAWG");
    enginerun::SolverSettingsOf(project)["solverCode"] = 0;  // the analytic models
    const Rows byGaussianBeams = RunAndRead(analytic, project, "ReflectiveAWG");
    ASSERT_EQ(byGaussianBeams.size(), byBpm.size());
    for (int port : {0, 2})
        EXPECT_NEAR(Peak(byGaussianBeams, port, 1, from, to), Peak(byBpm, port, 1, from, to), 0.1 * spacing)
            << "port " << port;
}

void SetVariable(json& project, const std::string& name, double value, const std::string& expression = "")
{
    json& variables = enginerun::FirstConnector(project)["variables"];
    for (json& v : variables)
        if (v["name"] == name) {
            v["value"] = value;
            v["expression"] = expression.empty() ? std::to_string(value) : expression;
            return;
        }
    json v = variables[0];
    v["name"] = name;
    v["value"] = value;
    v["expression"] = expression.empty() ? std::to_string(value) : expression;
    variables.push_back(v);
}

// Tapers of 10 um from every guide's 3 um to 4 um at the slabs: the linear code,
// the power law of exponent 1 (code 5) and the sampled profile of "Taper1F"
// (code 6; its argument is the distance along the taper) draw the same taper.
TEST(AwgEngine, TaperShapesAgreeWhereTheyDrawTheSameTaper)
{
    json base = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    enginerun::FirstConnector(base)["componentType"] = 1028002;
    for (int g = 1; g <= 4; ++g) {
        SetVariable(base, "Lt" + std::to_string(g), 10.0);
        SetVariable(base, "a" + std::to_string(g), 1.0);
    }
    for (int k = 1; k <= 9; ++k) SetVariable(base, "Wi" + std::to_string(k), 4.0);
    for (int j = 1; j <= 40; ++j) {
        SetVariable(base, "WWi" + std::to_string(j), 4.0);
        SetVariable(base, "RWWi" + std::to_string(j), 4.0);
    }
    SetVariable(base, "Taper1F", 3.0, "3+z/10");
    enginerun::SetWavelengths(base, 1.549, 1.551, 3);
    std::vector<Rows> results;
    for (const int code : {1, 5, 6, 2}) {
        json project = base;
        for (int g = 1; g <= 4; ++g) SetVariable(project, "Fn" + std::to_string(g), code);
        enginerun::ProjectFolder folder;
        results.push_back(RunAndRead(folder, project, "AWG8"));
        ASSERT_EQ(results.back().size(), 3u);
    }
    const auto centre = [](const Rows& r) { return std::norm(r[1][4 * 9]); };
    EXPECT_NEAR(centre(results[1]), centre(results[0]), 1e-6);
    EXPECT_NEAR(centre(results[2]), centre(results[0]), 1e-3);
    // The parabolic taper (code 2) is wider along the way: another transmission.
    EXPECT_GT(std::abs(centre(results[3]) - centre(results[0])), 1e-3);
}

// A structure scan of the slab length (290, 300, 310 um) with five wavelengths:
// fifteen rows in the scan folder, and at every length the central channel
// still peaks at the design wavelength (the Rowland mount focuses at any Lf).
TEST(AwgEngine, StructureScanWritesEveryPointAndKeepsTheCentralChannel)
{
    json project = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    json& variables = enginerun::SolverSettingsOf(project)["globalVariables"];
    json slab = variables[0];
    slab["name"] = "Lslab";
    slab["from"] = "290";
    slab["to"] = "310";
    slab["points"] = 3;
    slab["current"] = 290.0;
    slab["value"] = "290";
    slab["scan"] = true;
    variables.push_back(slab);
    enginerun::SetWavelengths(project, 1.549, 1.551, 5);
    for (json& v : enginerun::FirstConnector(project)["variables"])
        if (v["name"] == "Lf") v["expression"] = "Lslab";
    enginerun::ProjectFolder folder;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    const Rows rows = enginerun::ReadSParameterRows((folder.Path() / "results/AWG8/Scan/1.ex.spm").string());
    ASSERT_EQ(rows.size(), 15u) << run.output;
    for (int point = 0; point < 3; ++point) {
        const Rows sweep(rows.begin() + 5 * point, rows.begin() + 5 * point + 5);
        EXPECT_NEAR(Peak(sweep, 4, 0, 1.549, 1.551), kCentre, 0.1 * Spacing(Variable(project, "dL"), 1))
            << "scan point " << point;
    }
}

// The field file of a field run: count line, axes and rows of moduli.
struct FieldBlock {
    int nz = 0, nx = 0;
    std::vector<double> z, x;
    std::vector<std::vector<double>> rows;
};

FieldBlock ReadField(const std::string& text)
{
    FieldBlock block;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 4; ++i) std::getline(in, line);
    int zero = -1;
    in >> block.nz >> block.nx >> zero;
    block.z.resize(block.nz);
    block.x.resize(block.nx);
    for (double& v : block.z) in >> v;
    for (double& v : block.x) in >> v;
    block.rows.assign(block.nz, std::vector<double>(block.nx));
    for (auto& row : block.rows)
        for (double& v : row) in >> v;
    EXPECT_TRUE(static_cast<bool>(in)) << "the body is shorter than its count line";
    double extra = 0;
    EXPECT_FALSE(static_cast<bool>(in >> extra)) << "the body is longer than its count line";
    return block;
}

// Transverse position (from the window's middle) of the brightest sample of a row.
double Brightest(const FieldBlock& block, int row)
{
    const std::vector<double>& values = block.rows[row];
    const auto top = std::max_element(values.begin(), values.end()) - values.begin();
    return block.x[top] - 0.5 * (block.x.front() + block.x.back());
}

TEST(AwgEngine, FieldRunsFocusWhereTheSParametersPeak)
{
    json base = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    const double spacing = Spacing(Variable(base, "dL"), 1);
    json& settings = enginerun::SolverSettingsOf(base);
    settings["sParameterRun"] = 0;
    struct Case {
        int port;         // launch port, from 0
        double channels;  // wavelength: the centre plus this many spacings
        bool lastRow;     // the focus lies at the far end of the block's star
        double focus;     // expected transverse position, pitches
    };
    // Input 1 at the centre + 2 spacings lands on output 2 (-2 pitches); output 3
    // (-1 pitch) launched at its own channel's wavelength focuses on the input,
    // at the centre wavelength one pitch beside it (the gratings image a port at
    // y onto -y at the centre wavelength: the array is paired the same way
    // whichever side launches).
    for (const Case c :
         {Case{0, 0.0, true, 0.0}, Case{0, 2.0, true, -2.0}, Case{3, 1.0, false, 0.0}, Case{3, 0.0, false, 1.0}}) {
        json project = base;
        enginerun::SolverSettingsOf(project)["inputPort"] = c.port;
        const double lambda = kCentre + c.channels * spacing;
        enginerun::SetWavelengths(project, lambda, lambda, 1);
        enginerun::ProjectFolder folder;
        // (The circuit around the grating finds no S-parameters after a field run.)
        const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
        ASSERT_FALSE(folder.ReadText("results/AWG8/Sim/1.ex.fld").empty()) << run.output;
        const FieldBlock block = ReadField(folder.ReadText("results/AWG8/Sim/1.ex.fld"));
        ASSERT_EQ(block.nz, 150);  // 300 steps, every second
        ASSERT_EQ(block.nx, 360);  // 1440 cells, every fourth
        EXPECT_NEAR(block.z.back(), 300.0 * (149.5 / 150), 1e-6);
        const int row = c.lastRow ? block.nz - 1 : 0;
        EXPECT_NEAR(Brightest(block, row), c.focus * kPitch, 0.4 * kPitch) << "port " << c.port;
    }
}

TEST(AwgEngine, ReflectiveFieldRunReturnsToItsPortAtTheCentreWavelength)
{
    json project = enginerun::LoadExample("examples/bpm2d/awg-reflective/awg-reflective.json");
    json& settings = enginerun::SolverSettingsOf(project);
    settings["sParameterRun"] = 0;
    settings["inputPort"] = 1;  // the centre port
    enginerun::SetWavelengths(project, kCentre, kCentre, 1);
    enginerun::ProjectFolder folder;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    const FieldBlock block = ReadField(folder.ReadText("results/ReflectiveAWG/Sim/1.ex.fld"));
    ASSERT_EQ(block.nz, 150) << run.output;
    // The block shows the input star on the way back: row 0 lies at its port face.
    EXPECT_NEAR(Brightest(block, 0), 0.0, 0.4 * kPitch);
}

// The analytic grating's field runs (the Gaussian-beam model, 400 x 400 over
// its star and 1.5 W): a launch at an input port shows the output star, whose
// port end (the last row) holds the focus on the input's image; a launch at an
// output port at its own channel's wavelength, and the reflective grating's
// centre port, show the input star with the focus back on the input at its
// port end (row 0). The focus is the brightest place of the block.
TEST(AwgEngine, AnalyticFieldRunsFocusOnTheImageOfTheLaunch)
{
    struct Case {
        const char* example;
        const char* device;
        int port;
        double channels;  // wavelength: the centre plus this many spacings
        bool lastRow;
    };
    for (const Case c : {Case{"examples/bpm2d/awg8/awg8.json", "AWG8", 0, 0.0, true},
                         Case{"examples/bpm2d/awg8/awg8.json", "AWG8", 3, 1.0, false},
                         Case{"examples/bpm2d/awg-reflective/awg-reflective.json", "ReflectiveAWG", 1, 0.0, false}}) {
        json project = enginerun::LoadExample(c.example);
        const double spacing = Spacing(Variable(project, "dL"), 1);
        json& settings = enginerun::SolverSettingsOf(project);
        settings["sParameterRun"] = 0;
        settings["solverCode"] = 0;  // the analytic models
        settings["inputPort"] = c.port;
        const double lambda = kCentre + c.channels * spacing;
        enginerun::SetWavelengths(project, lambda, lambda, 1);
        enginerun::ProjectFolder folder;
        const std::string file = std::string("results/") + c.device + "/Sim/1.ex.fld";
        const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
        ASSERT_FALSE(folder.ReadText(file).empty()) << run.output;
        const FieldBlock block = ReadField(folder.ReadText(file));
        const std::string where = std::string(c.device) + " port " + std::to_string(c.port);
        ASSERT_EQ(block.nz, 400) << where;
        ASSERT_EQ(block.nx, 400) << where;
        EXPECT_NEAR(block.x.back() - block.x.front(), 1.5 * 240.0 * 399 / 400, 1e-6) << where;
        double brightest = 0;
        for (const auto& row : block.rows) brightest = std::max(brightest, *std::max_element(row.begin(), row.end()));
        const int row = c.lastRow ? block.nz - 1 : 0;
        const double focus = *std::max_element(block.rows[row].begin(), block.rows[row].end());
        EXPECT_GT(focus, 0.95 * brightest) << where;
        EXPECT_NEAR(Brightest(block, row), 0.0, 0.4 * kPitch) << where;
    }
}

TEST(AwgEngine, FieldArrayLargerThanTheMemoryIsRefusedBeforeItIsMade)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#endif
    json project = enginerun::LoadExample("examples/bpm2d/awg8/awg8.json");
    enginerun::SolverSettingsOf(project)["sParameterRun"] = 0;
    enginerun::SetSolverParameter(project, "YMesh", "30000");  // held to 20000 cells
    enginerun::SetSolverParameter(project, "ZMesh", "80000");  // held to 50000 steps
    EXPECT_EQ(TCBPM_SEngine::FieldBytes(20000, 50000), (20000ull * 50000 + 2) * 16);
    // The process may map no more than 8 GB here, whatever the machine has.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit reduced = saved;
    reduced.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t{8} << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &reduced), 0);
    enginerun::ProjectFolder folder;
    TCBPM_SEngine engine;
    const enginerun::ConnectorRun run = enginerun::RunFirstConnector(folder, project, engine);
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_EQ(run.files.size(), 1u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].rfind("VYRAlloc failed: Can't alloc 15625000KB, ", 0), 0u) << run.boxes[0];
    // The block is complete: 250 rows of 200 zeros (every 200th step, every 100th cell).
    const FieldBlock block = ReadField(folder.ReadText(run.files[0]));
    EXPECT_EQ(block.nz, 250);
    EXPECT_EQ(block.nx, 200);
}

}  // namespace
