// The direct bend calls as an outside caller makes them: the module opened
// with dlopen, each export found by its plain name and called with
// pointer-sized integer words. Physics: a bend without offset is the straight
// guide, the numerical and analytical S-bends agree on a gentle bend; the
// connector's mesh, floor and elliptic road; every call refuses bad
// arguments with 0 and writes nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "engines/bend/CSBend3DEngine.h"
#include "host/BendCircuitCalls.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

extern char** environ;

namespace {

using W = std::intptr_t;
using enginerun::json;
using Complex = std::complex<double>;

using AnalyticalSBendFn = W (*)(W, double, W, W, double, double, double, double, double, double, double, double, double,
                                double, W, W, W, double, const double*, double, double*, double*, W);
using NumericalSBendFn = W (*)(W, double, W, W, double, double, double, double, double, double, double, double, double,
                               double, W, W, W, double, const double*, double, double*, double*, W, W, W, W, double, W,
                               W, double);
using AnalyticalEllipseFn = W (*)(W, double, double, W, W, double, double, double, double, double, double, double,
                                  double, double, W, W, W, double, const double*, double, double*, double*);
using StraightWaveguideFn = W (*)(W, double, W, W, double, double, double, double, double*, double*);
using ConnectorFn = W (*)(const TSbendConnectorArgumentList*);

// The module as the circuit tool loads it.
class Module {
public:
    Module() { handle_ = dlopen((enginerun::BinDir() / "libdudiv.so").c_str(), RTLD_NOW | RTLD_LOCAL); }
    ~Module()
    {
        if (handle_ != nullptr) dlclose(handle_);
    }
    template <typename Fn>
    Fn Find(const char* name) const
    {
        return handle_ != nullptr ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
    }
    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

const Module& TheModule()
{
    static const Module module;
    return module;
}

// A silica-like guide on a line of uniform cells.
struct Guide {
    W id = 2;
    double lambda = 1.55, core = 1.5, cladding = 1.45, width = 4.0;
    W cells = 200, pml = 10;
    double dx = 0.1;
    std::vector<double> widths = std::vector<double>(static_cast<std::size_t>(cells), dx);
    double window = 0;  // 0: the line's own width
    double Window() const { return window > 0 ? window : static_cast<double>(cells) * dx; }
};

struct SMatrix {
    explicit SMatrix(int modes, double fill = 0) : re(static_cast<std::size_t>(modes * modes), fill), im(re) {}
    Complex At(int k) const { return {re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]}; }
    std::vector<double> re, im;
};

W CallAnalyticalSBend(const Guide& g, double l1, double l2, double length, double offset, double dz, SMatrix& s,
                      W n1 = 1, W n2 = 1, W pathType = 1)
{
    auto fn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
    return fn(g.id, g.lambda, n1, n2, g.width, g.width, g.core, g.cladding, l1, l2, length, offset, 1.0, 0.0, g.cells,
              g.pml, g.pml, g.Window(), g.widths.data(), dz, s.re.data(), s.im.data(), pathType);
}

W CallNumericalSBend(const Guide& g, double length, double offset, double dz, SMatrix& s)
{
    auto fn = TheModule().Find<NumericalSBendFn>("NumericalSBend");
    return fn(g.id, g.lambda, 1, 1, g.width, g.width, g.core, g.cladding, 0.0, 0.0, length, offset, 1.0, 0.0, g.cells,
              g.pml, g.pml, g.Window(), g.widths.data(), dz, s.re.data(), s.im.data(), 1, 0, 1, 1, 0.0, 0, 1, 0.5);
}

TEST(BendDirectCalls, EveryExportIsFoundByItsPlainName)
{
    ASSERT_TRUE(TheModule().Loaded()) << dlerror();
    for (const char* name : {"Sbend_Connector", "AnalyticalSBend", "AnalyticalEllipse", "StraightWaveguide",
                             "NumericalSBend", "NumericalEllipse", "NumericalBend3D", "MakeUpPML",
                             "Straight3DWaveguide", "GetWGIndexFile", "Get2DIndexFile", "GetIndexFile"})
        EXPECT_NE(TheModule().Find<void*>(name), nullptr) << name;
}

TEST(BendDirectCalls, SBendWithoutOffsetIsTheStraightGuide)
{
    const Guide g;
    const double l1 = 20, l2 = 30, length = 400;
    SMatrix bend(2), straight(2);
    ASSERT_EQ(CallAnalyticalSBend(g, l1, l2, length, 0.0, 1.0, bend), 1);
    auto fn = TheModule().Find<StraightWaveguideFn>("StraightWaveguide");
    ASSERT_EQ(fn(g.id, g.lambda, 1, 1, g.width, g.core, g.cladding, l1 + l2 + length, straight.re.data(),
                 straight.im.data()),
              1);
    // Transmission entries [0][1] and [1][0]: equal magnitude and phase.
    for (int k : {1, 2}) {
        EXPECT_NEAR(std::abs(bend.At(k)), std::abs(straight.At(k)), 1e-3) << k;
        EXPECT_NEAR(std::arg(bend.At(k) / straight.At(k)), 0.0, 2e-2) << k;
    }
    EXPECT_NEAR(std::abs(straight.At(1)), 1.0, 1e-12);
}

TEST(BendDirectCalls, NumericalAndAnalyticalSBendsAgreeOnAGentleBend)
{
    const Guide g;
    SMatrix analytical(2), numerical(2);
    ASSERT_EQ(CallAnalyticalSBend(g, 0, 0, 500, 10, 1.0, analytical), 1);
    ASSERT_EQ(CallNumericalSBend(g, 500, 10, 1.0, numerical), 1);
    const double dbAnalytical = 20 * std::log10(std::abs(analytical.At(1)));
    const double dbNumerical = 20 * std::log10(std::abs(numerical.At(1)));
    EXPECT_NEAR(dbNumerical, dbAnalytical, 0.1) << dbAnalytical << " dB analytical";
    EXPECT_LE(std::abs(numerical.At(1)), 1.0 + 1e-6);
}

TEST(BendDirectCalls, StepsCoverTheDeviceExactly)
{
    // 100 um in steps of 0.3: 333 steps of 100/333 um; asking for that step
    // directly gives the same S-matrix.
    const Guide g;
    SMatrix coarse(2), exact(2);
    ASSERT_EQ(CallNumericalSBend(g, 100, 2, 0.3, coarse), 1);
    ASSERT_EQ(CallNumericalSBend(g, 100, 2, 100.0 / 333.0, exact), 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(coarse.At(k) - exact.At(k)), 0.0, 1e-12) << k;
}

TEST(BendDirectCalls, AnalyticalModelFillsTheFundamentalEntriesOnly)
{
    const Guide g;
    SMatrix s(4, 7.0);
    ASSERT_EQ(CallAnalyticalSBend(g, 0, 0, 300, 5, 1.0, s, 2, 2), 1);
    for (int k = 0; k < 16; ++k) {
        const bool fundamental = k == 0 || k == 2 || k == 8 || k == 10;
        if (!fundamental) EXPECT_EQ(s.At(k), Complex(0, 0)) << k;
    }
    EXPECT_GT(std::abs(s.At(2)), 0.9);
}

// The connector's list: items 0..16 (17 for an S-bend), the output item last.
struct ConnectorList {
    explicit ConnectorList(bool sBend)
    {
        values = {2, 1.55, 1.5, 1.45, 4.0, 4.0, 1, 1, 0, 0, 1, sBend ? 1.0 : 2.0, 0, 500, sBend ? 10.0 : 300.0, 1.0};
        if (!sBend) values.resize(15);
        for (double& v : values) pointers.push_back(&v);
        output.assign(10, -7.0);
        pointers.push_back(output.data());
    }
    TSbendConnectorArgumentList List() const { return {pointers.data(), static_cast<W>(pointers.size())}; }
    std::vector<double> values;
    std::vector<double> output;
    std::vector<double*> pointers;
};

// The guide on the connector's own mesh (core index below 2: dx 0.04): the
// window holds the fundamental mode down to 50 dB, with 10 PML cells a side.
Guide ConnectorGuide()
{
    Guide g;
    g.dx = 0.04;
    const double level = 50.0;
    using EffectiveWidthFn =
        void (*)(const double*, const double*, const double*, const double*, const double*, double*);
    void* zoriv = dlopen((enginerun::BinDir() / "libzoriv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (zoriv == nullptr) return g;
    auto effectiveWidth = reinterpret_cast<EffectiveWidthFn>(dlsym(zoriv, "EFFECTIVEWIDTH"));
    effectiveWidth(&g.lambda, &g.width, &g.core, &g.cladding, &level, &g.window);
    dlclose(zoriv);
    g.cells = static_cast<W>(std::trunc(g.window / g.dx + 0.5)) + 20;
    g.widths.assign(static_cast<std::size_t>(g.cells), g.dx);
    return g;
}

// The connector's output block against the fundamental entries of S.
void ExpectBlockOf(const std::vector<double>& block, const SMatrix& s)
{
    const auto db = [](Complex v) { return 20 * std::log10(std::max(std::abs(v), 1e-5)); };
    EXPECT_NEAR(block[0], db(s.At(1)), 1e-12);
    EXPECT_NEAR(block[1], db(s.At(0)), 1e-12);
    EXPECT_GE(block[1], -100.0);
    const Complex entries[] = {s.At(0), s.At(1), s.At(2), s.At(3)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(block[static_cast<std::size_t>(2 + 2 * k)], entries[k].real(), 1e-12) << k;
        EXPECT_NEAR(block[static_cast<std::size_t>(3 + 2 * k)], entries[k].imag(), 1e-12) << k;
    }
}

TEST(BendDirectCalls, ConnectorReportsTheAnalyticalBendOnItsOwnMesh)
{
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    const Guide g = ConnectorGuide();
    const double window = g.Window();

    ConnectorList sBend(true);
    const TSbendConnectorArgumentList list = sBend.List();
    ASSERT_EQ(connector(&list), 1);
    SMatrix s(2);
    auto sBendFn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
    ASSERT_EQ(sBendFn(g.id, g.lambda, 1, 1, 4.0, 4.0, g.core, g.cladding, 0, 0, 500, 10, 1.0, 0.0, g.cells, 10, 10,
                      window, g.widths.data(), 1.0, s.re.data(), s.im.data(), 1),
              1);
    ExpectBlockOf(sBend.output, s);

    // The elliptic road reads 16 items and writes through item 15. Item 10 = 2
    // is a half turn: semi-axes 300 across and 500 along, its arc cut into
    // steps of about dz = 1.
    ConnectorList half(false);
    half.values[10] = 2;
    const TSbendConnectorArgumentList halfList = half.List();
    ASSERT_EQ(connector(&halfList), 1);
    const double a = 300, b = 500, angle = 180;
    const double arc = (1.5 * (a + b) - std::sqrt(a * b)) * 3.14159265 * angle / 360.0;
    SMatrix e(2);
    auto ellipseFn = TheModule().Find<AnalyticalEllipseFn>("AnalyticalEllipse");
    ASSERT_EQ(ellipseFn(g.id, g.lambda, angle, 1, 1, 4.0, 4.0, g.core, g.cladding, 0, 0, a, b, 0.0, g.cells, 10, 10,
                        window, g.widths.data(), angle / std::trunc(arc), e.re.data(), e.im.data()),
              1);
    ExpectBlockOf(half.output, e);
    EXPECT_LT(half.output[0], 0.0);
}

TEST(BendDirectCalls, BadArgumentsAreRefusedAndNothingIsWritten)
{
    const Guide good;
    struct Case {
        const char* name;
        Guide guide;
        W n1;
        bool nullArray;
    };
    Guide badPolarisation = good;
    badPolarisation.id = 3;
    Guide noCells = good;
    noCells.cells = 0;
    Guide hugeWord = good;
    hugeWord.cells = W(1) << 40;
    Guide pmlFillsLine = good;
    pmlFillsLine.pml = 100;
    const std::vector<Case> cases = {
        {"polarisation 3", badPolarisation, 1, false},
        {"negative mode count", good, -1, false},
        {"zero modes", good, 0, false},
        {"null result array", good, 1, true},
        {"no cells", noCells, 1, false},
        {"integer beyond an int", hugeWord, 1, false},
        {"PML covers the line", pmlFillsLine, 1, false},
    };
    for (const Case& c : cases) {
        SMatrix s(2, 7.0);
        auto fn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
        EXPECT_EQ(fn(c.guide.id, c.guide.lambda, c.n1, 1, 4.0, 4.0, 1.5, 1.45, 0, 0, 100, 5, 1.0, 0.0, c.guide.cells,
                     c.guide.pml, c.guide.pml, 20.0, good.widths.data(), 1.0, c.nullArray ? nullptr : s.re.data(),
                     s.im.data(), 1),
                  0)
            << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.At(k), Complex(7.0, 7.0)) << c.name;
    }
    {
        SMatrix s(2, 7.0);
        auto fn = TheModule().Find<NumericalSBendFn>("NumericalSBend");
        EXPECT_EQ(fn(2, 1.55, 1, 1, 4.0, 4.0, 1.5, 1.45, 0, 0, 0.1, 0, 1.0, 0.0, good.cells, 10, 10, 20.0,
                     good.widths.data(), 0.3, s.re.data(), s.im.data(), 1, 0, 1, 1, 0.0, 0, 1, 0.5),
                  0)
            << "shorter than one step";
        EXPECT_EQ(s.At(0), Complex(7.0, 7.0));
    }
    {
        SMatrix s(2, 7.0);
        auto fn = TheModule().Find<StraightWaveguideFn>("StraightWaveguide");
        EXPECT_EQ(fn(5, 1.55, 1, 1, 4.0, 1.5, 1.45, 10.0, s.re.data(), s.im.data()), 0);
        EXPECT_EQ(s.At(0), Complex(7.0, 7.0));
    }
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    EXPECT_EQ(connector(nullptr), 0);
    const TSbendConnectorArgumentList empty{};
    EXPECT_EQ(connector(&empty), 0);
    ConnectorList shortList(true);
    shortList.pointers.resize(16);  // an S-bend needs 17 items
    const TSbendConnectorArgumentList tooShort = shortList.List();
    EXPECT_EQ(connector(&tooShort), 0);
    ConnectorList noModes(true);
    noModes.values[6] = 0;
    const TSbendConnectorArgumentList zeroModes = noModes.List();
    EXPECT_EQ(connector(&zeroModes), 0);
    for (double v : noModes.output) EXPECT_EQ(v, -7.0);
}

// Values outside physical ranges are refused at once, with nothing written:
// before, L = 1e9 ran for about half an hour (1e9 steps) and the others
// returned success with arbitrary numbers.
TEST(BendDirectCalls, ConnectorRefusesValuesOutsidePhysicalRanges)
{
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    struct Case {
        const char* name;
        int item;
        double value;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"L = 1e9", 13, 1e9},           {"L = -1", 13, -1},
        {"H = 1e300", 14, 1e300},       {"H = -1e300", 14, -1e300},
        {"H = NaN", 14, nan},           {"Delta = 1e300", 12, 1e300},
        {"Delta = -1e300", 12, -1e300}, {"core index 1e9", 2, 1e9},
        {"cladding index 0", 3, 0},     {"cladding index -1.45", 3, -1.45},
        {"wavelength 1e9", 1, 1e9},     {"W1 = 1e9", 4, 1e9},
        {"L1 = 1e300", 8, 1e300},       {"L2 = inf", 9, INFINITY},
    };
    for (const bool sBend : {true, false})
        for (const Case& c : cases) {
            ConnectorList call(sBend);
            call.values[static_cast<std::size_t>(c.item)] = c.value;
            const TSbendConnectorArgumentList list = call.List();
            EXPECT_EQ(connector(&list), 0) << c.name << (sBend ? " (S-bend)" : " (elliptic)");
            for (double v : call.output) EXPECT_EQ(v, -7.0) << c.name;
        }

    // A step count beyond what a call may take is refused as well (1e7 steps).
    const Guide g;
    SMatrix s(2, 7.0);
    EXPECT_EQ(CallNumericalSBend(g, 1e4, 10, 1e-3, s), 0);
    EXPECT_EQ(s.At(1), Complex(7.0, 7.0));
}

// No bend gives out more power than it takes in, the straight limit (H = 0)
// included, where the junction overlaps of solved modes came out 1.4e-7
// above 1 (+1.2e-6 dB).
TEST(BendDirectCalls, BendsArePassive)
{
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    for (const double offset : {0.0, 1e-3, 10.0})
        for (const double length : {500.0, 1e4}) {
            ConnectorList call(true);
            call.values[13] = length;
            call.values[14] = offset;
            const TSbendConnectorArgumentList list = call.List();
            ASSERT_EQ(connector(&list), 1) << offset << " " << length;
            const Complex s00(call.output[2], call.output[3]), s0n(call.output[4], call.output[5]);
            const Complex sn0(call.output[6], call.output[7]), snn(call.output[8], call.output[9]);
            EXPECT_LE(call.output[0], 0.0) << "H " << offset << ", L " << length;
            EXPECT_LE(std::norm(s00) + std::norm(s0n), 1.0) << "H " << offset << ", L " << length;
            EXPECT_LE(std::norm(sn0) + std::norm(snn), 1.0) << "H " << offset << ", L " << length;
        }
    const Guide g;
    SMatrix s(2);
    ASSERT_EQ(CallAnalyticalSBend(g, 20, 30, 400, 0.0, 1.0, s), 1);
    EXPECT_LE(std::norm(s.At(0)) + std::norm(s.At(1)), 1.0);
}

}  // namespace

namespace {

using FileExportFn = int (*)(const char*, const char*);
using SliceExportFn = int (*)(const char*, const char*, const char*, int, int);

std::string FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The example projects of the three index-profile exports.
class IndexExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 3D slices read the cross-section's index files, which a run writes.
        const enginerun::VenqRun run = enginerun::RunVenq(rib);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    enginerun::ProjectFolder folder;
    const std::string strip = folder.Write(enginerun::LoadExample("examples/silicon-strip/silicon-strip.json"));
    const std::string topView =
        folder.Write(enginerun::LoadExample("examples/fdtd2d/straight/straight.json"), "top.json");
    const std::string rib =
        folder.Write(enginerun::LoadExample("examples/bpm3d/straight_rib/straight_rib.json"), "rib.json");
};

// The three index-profile exports, checked together from outside: each writes
// its engine's file for the example project, and a missing project writes
// nothing.
TEST_F(IndexExports, WriteTheirEnginesFiles)
{
    const auto out = [&](const char* name) { return (folder.Path() / name).string(); };

    auto wg = TheModule().Find<FileExportFn>("GetWGIndexFile");
    auto twoD = TheModule().Find<FileExportFn>("Get2DIndexFile");
    auto slices = TheModule().Find<SliceExportFn>("GetIndexFile");
    ASSERT_TRUE(wg != nullptr && twoD != nullptr && slices != nullptr);
    wg(strip.c_str(), out("wg.txt").c_str());
    twoD(topView.c_str(), out("2d.txt").c_str());
    EXPECT_EQ(slices("0, 100", rib.c_str(), out("3d.txt").c_str(), 0, 0), 1);
    for (const char* name : {"wg.txt", "2d.txt", "3d.txt"}) {
        ASSERT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
        EXPECT_EQ(FirstLine(folder.Path() / name), "2") << name;
    }

    const std::string missing = (folder.Path() / "none.json").string();
    wg(missing.c_str(), out("wg-missing.txt").c_str());
    twoD(missing.c_str(), out("2d-missing.txt").c_str());
    EXPECT_EQ(slices("0", missing.c_str(), out("3d-missing.txt").c_str(), 0, 0), 0);
    for (const char* name : {"wg-missing.txt", "2d-missing.txt", "3d-missing.txt"})
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / name)) << name;
}

// What the exports cannot answer writes nothing: z positions that are not
// finite numbers, an output that is a pipe or a folder (a rename would put
// the profile in its place; a device such as /dev/full is the same case),
// a cross-section whose widths are 0/0. GetWGIndexFile answers 0 in every
// case, as it always does: there the missing file is the answer.
TEST_F(IndexExports, WriteNothingForWhatTheyCannotAnswer)
{
    auto wg = TheModule().Find<FileExportFn>("GetWGIndexFile");
    auto slices = TheModule().Find<SliceExportFn>("GetIndexFile");
    ASSERT_TRUE(wg != nullptr && slices != nullptr);
    for (const char* positions : {"nan", "0, inf", "-inf", "5x"}) {
        const std::filesystem::path out = folder.Path() / "z.txt";
        EXPECT_EQ(slices(positions, rib.c_str(), out.c_str(), 0, 0), 0) << positions;
        EXPECT_FALSE(std::filesystem::exists(out)) << positions;
    }

    const std::filesystem::path pipe = folder.Path() / "pipe.txt", directory = folder.Path() / "folder.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::filesystem::create_directory(directory);
    for (const std::filesystem::path& out : {pipe, directory}) {
        EXPECT_EQ(slices("0", rib.c_str(), out.c_str(), 0, 0), 0) << out;
        wg(strip.c_str(), out.c_str());
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_TRUE(std::filesystem::is_empty(directory));

    json project = enginerun::LoadExample("examples/silicon-strip/silicon-strip.json");
    json* device = enginerun::FindObject(project, "SiliconStrip");
    ASSERT_NE(device, nullptr);
    (*device)["channels"][0]["domain"]["crossShape"]["widthExpr"] = "0/0";
    const std::string undefined = folder.Write(project, "undefined.json");
    const std::filesystem::path out = folder.Path() / "wg-undefined.txt";
    EXPECT_EQ(wg(undefined.c_str(), out.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Runs the caller copied into a folder of its own, without VENQ_HOME, so that
// neither its folder nor the environment leads to the module's libraries.
struct CallerRun {
    int status = -1;
    std::string output;
};
CallerRun RunCallerElsewhere(const std::filesystem::path& caller, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{caller.string(), (enginerun::BinDir() / "libdudiv.so").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "VENQ_HOME=", 10) != 0) environment.push_back(*entry);
    environment.push_back(nullptr);
    const std::string log = caller.string() + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    CallerRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// A program in another folder that opens the module by its path finds the
// data-engine library beside the module.
TEST_F(IndexExports, ServeACallerInAnotherFolder)
{
    const std::filesystem::path elsewhere = folder.Path() / "tool";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path caller = elsewhere / "index_export_caller";
    std::filesystem::copy_file(enginerun::BinDir() / "index_export_caller", caller);

    struct Case {
        const char* kind;
        std::string project;
        const char* output;
    };
    const Case cases[] = {{"wg", strip, "wg.txt"}, {"2d", topView, "2d.txt"}, {"3d", rib, "3d.txt"}};
    for (const Case& c : cases) {
        const std::string output = (elsewhere / c.output).string();
        const CallerRun call = RunCallerElsewhere(caller, {c.kind, c.project, output, "0, 100"});
        EXPECT_EQ(call.status, 0) << c.kind << ": " << call.output;
        EXPECT_EQ(call.output.find("Cannot find DLL"), std::string::npos) << c.kind << ": " << call.output;
        EXPECT_EQ(FirstLine(output), "2") << c.kind << ": " << call.output;
    }
}

}  // namespace

namespace {

using MakeUpPMLFn = W (*)(W, W, W, W, W, W, const double*, double*, const double*, double*, const double*, double*,
                          const double*, double*, double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*);
using Straight3DFn = W (*)(double, double, W, double, double, W, W, double, const int*, W, double, double*, double*,
                           const char*);
using NumericalBend3DFn = W (*)(W, W, W, W, W, double, double, W, double, double, W, W, double, const int*,
                                const double*, const int*, double*, double*, double*, double*, double*, double*,
                                double*, double*, double, double, double, double, double, double, W, W, const double*,
                                const double*, W, W, const double*, const double*, W, W, const double*, const double*,
                                W, W, W, W, const double*, const double*, const double*, const double*, double*,
                                double*, double*, double*, double, double*, double*, double*, double*, W, W, W, double,
                                W, double, W, double, const char*, const char*, const char*, const char*, const char*,
                                const char*, double, double, W);

std::vector<double> Differences(const std::vector<double>& nodes)
{
    std::vector<double> steps;
    for (std::size_t i = 1; i < nodes.size(); ++i) steps.push_back(nodes[i] - nodes[i - 1]);
    return steps;
}

// A padded axis through the export, as the circuit tool asks for it.
struct PaddedAxes {
    std::vector<double> stepsY, nodesY, stepsX, nodesX;
    std::vector<double> profiles[6];  // three profiles, real and imaginary parts
};

W CallMakeUpPML(const std::vector<double>& nodesY, const std::vector<double>& nodesX, int pmlY, int pmlX,
                const std::vector<Complex> (&profiles)[3], PaddedAxes& out)
{
    const std::vector<double> stepsY = Differences(nodesY), stepsX = Differences(nodesX);
    const W ny = static_cast<W>(stepsY.size()), nx = static_cast<W>(stepsX.size());
    out.stepsY.assign(static_cast<std::size_t>(ny + 2 * pmlY), -1);
    out.nodesY.assign(out.stepsY.size() + 1, -1);
    out.stepsX.assign(static_cast<std::size_t>(nx + 2 * pmlX), -1);
    out.nodesX.assign(out.stepsX.size() + 1, -1);
    std::vector<double> in[6];
    for (int k = 0; k < 3; ++k) {
        for (const Complex& v : profiles[k]) {
            in[2 * k].push_back(v.real());
            in[2 * k + 1].push_back(v.imag());
        }
        out.profiles[2 * k].assign(out.stepsX.size(), -1);
        out.profiles[2 * k + 1].assign(out.stepsX.size(), -1);
    }
    auto fn = TheModule().Find<MakeUpPMLFn>("MakeUpPML");
    return fn(ny, nx, pmlY, pmlY, pmlX, pmlX, stepsY.data(), out.stepsY.data(), nodesY.data(), out.nodesY.data(),
              stepsX.data(), out.stepsX.data(), nodesX.data(), out.nodesX.data(), in[0].data(), in[1].data(),
              in[2].data(), in[3].data(), in[4].data(), in[5].data(), out.profiles[0].data(), out.profiles[1].data(),
              out.profiles[2].data(), out.profiles[3].data(), out.profiles[4].data(), out.profiles[5].data());
}

TEST(BendDirectCalls, MakeUpPMLExtendsLinesAndProfiles)
{
    const std::vector<double> nodesY = {0, 1, 3}, nodesX = {0, 0.5, 1.5, 2};
    const std::vector<Complex> profiles[3] = {{1, 2, 3}, {Complex(0, 1), 2, 3}, {4, 5, Complex(6, -1)}};
    PaddedAxes none, padded;
    ASSERT_EQ(CallMakeUpPML(nodesY, nodesX, 0, 0, profiles, none), 1);
    EXPECT_EQ(none.nodesY, nodesY);
    EXPECT_EQ(none.nodesX, nodesX);
    EXPECT_EQ(none.profiles[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(none.profiles[3], (std::vector<double>{1, 0, 0}));

    ASSERT_EQ(CallMakeUpPML(nodesY, nodesX, 5, 10, profiles, padded), 1);
    ASSERT_EQ(padded.profiles[4].size(), 3u + 20u);
    // Outer cells repeat the first and last step; profiles repeat their end values.
    EXPECT_DOUBLE_EQ(padded.nodesY.front(), -5.0);
    EXPECT_DOUBLE_EQ(padded.nodesY.back(), 3.0 + 5 * 2.0);
    EXPECT_DOUBLE_EQ(padded.nodesX.front(), -10 * 0.5);
    EXPECT_DOUBLE_EQ(padded.stepsX.back(), 0.5);
    EXPECT_EQ(padded.profiles[4].front(), 4.0);
    EXPECT_EQ(padded.profiles[4].back(), 6.0);
    EXPECT_EQ(padded.profiles[5].back(), -1.0);
    EXPECT_EQ(padded.profiles[4][10 + 1], 5.0);

    PaddedAxes untouched;
    EXPECT_EQ(CallMakeUpPML(nodesY, nodesX, -1, 0, profiles, untouched), 0);
    for (double v : untouched.nodesX) EXPECT_EQ(v, -1);
}

// The silicon-rib S-bend example with its offset removed, run once: its mode
// files and index file serve the 3D calls.
struct RibModes {
    RibModes()
    {
        json project = enginerun::LoadExample("examples/bend/rib_sbend_3d/rib_sbend_3d.json");
        json& device = enginerun::FirstConnector(project);
        for (auto& v : device["variables"])
            if (v["name"] == "H") {
                v["value"] = 0.0;
                v["expression"] = "0";
            }
        const std::string path = folder.Write(project);
        venq = enginerun::RunVenq(path);
        base = (std::filesystem::path(path).parent_path() / "results/System1/Circuit1/SiliconRib/Sim/1").string();
    }
    enginerun::ProjectFolder folder;
    enginerun::VenqRun venq;
    std::string base;
};

TEST(BendDirectCalls, Bend3DWithoutOffsetIsTheStraight3DGuide)
{
    const RibModes rib;
    ASSERT_EQ(rib.venq.status, 0) << rib.venq.output;
    const std::string efi = rib.base + ".ex.s.efi", efd = rib.base + ".ex.s.efd", hfd = rib.base + ".ex.s.hfd";
    TCDeviceData::TSWaveGuideModeParameter header;
    ASSERT_TRUE(TCDeviceData::GetWaveGuideModeParameter(efd, header));
    std::vector<TCDeviceData::TSWaveGuideVariable> lines;
    std::vector<double> fileY, fileX;
    TCDeviceData::GetWaveGuideVarible(header.K, efd, lines);
    TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, efd, fileY, fileX);
    ASSERT_FALSE(lines.empty());
    const bool unfold = header.UseSymmetry == 1;
    const int sign = unfold && header.SymmetryKind != 0 ? -1 : 1;
    std::vector<double> nodesY;
    if (unfold) {
        for (int i = header.NY; i >= 1; --i) nodesY.push_back(-(fileY[static_cast<std::size_t>(i)] - fileY[0]));
        for (int i = 0; i <= header.NY; ++i) nodesY.push_back(fileY[static_cast<std::size_t>(i)] - fileY[0]);
    } else {
        nodesY = fileY;
    }
    std::vector<Complex> core, cladding;
    TCSBend3DEngine::BuildIndexColumns(rib.base + ".ex.dex", fileY, fileX, unfold, 1.55, core, cladding);
    ASSERT_EQ(core.size(), fileX.size() - 1);

    // PML across the guide only, as the example's bend: the rib's mode was
    // solved between walls above and below.
    constexpr int kPmlY = 8, kPmlX = 0;
    PaddedAxes padded;
    ASSERT_EQ(CallMakeUpPML(nodesY, fileX, kPmlY, kPmlX, {core, cladding, cladding}, padded), 1);
    const int ny = static_cast<int>(nodesY.size()) - 1, nx = static_cast<int>(fileX.size()) - 1;
    const int nyp = ny + 2 * kPmlY, nxp = nx + 2 * kPmlX;
    std::vector<Complex> pmlY(static_cast<std::size_t>(nyp)), pmlX(static_cast<std::size_t>(nxp));
    const int pmlAcross = kPmlY, pmlAlong = kPmlX;
    PMLBC1D2(&nyp, &pmlAcross, &pmlAcross, padded.stepsY.data(), reinterpret_cast<double*>(pmlY.data()));
    PMLBC1D2(&nxp, &pmlAlong, &pmlAlong, padded.stepsX.data(), reinterpret_cast<double*>(pmlX.data()));
    const auto split = [](const std::vector<Complex>& v, std::vector<double>& re, std::vector<double>& im) {
        for (const Complex& c : v) {
            re.push_back(c.real());
            im.push_back(c.imag());
        }
    };
    std::vector<double> coreRe, coreIm, cladRe, cladIm, pmlYRe, pmlYIm, pmlXRe, pmlXIm;
    split(core, coreRe, coreIm);
    split(cladding, cladRe, cladIm);
    split(pmlY, pmlYRe, pmlYIm);
    split(pmlX, pmlXRe, pmlXIm);
    const std::vector<double> stepsY = Differences(nodesY), stepsX = Differences(fileX);

    const int modes[2] = {1, 1}, samples[2] = {0, 0};
    const double widths[2] = {0.48, 0.48};
    const double l1 = 1, l2 = 1, length = 20;
    const auto& sweep = lines.back();
    SMatrix co(2, 9.0), cross(2, 9.0), straight(2, 9.0);
    auto bend = TheModule().Find<NumericalBend3DFn>("NumericalBend3D");
    ASSERT_EQ(bend(0, 0, 2, unfold ? 1 : 0, sign, sweep.From, sweep.To, std::max(sweep.Points, 1), 1.55, 1.55, 1, 0,
                   1.55, modes, widths, samples, coreRe.data(), coreIm.data(), cladRe.data(), cladIm.data(),
                   padded.profiles[0].data(), padded.profiles[1].data(), padded.profiles[2].data(),
                   padded.profiles[3].data(), l1, l2, length, 0.0, 1.0, 0.0, header.NY, header.NX, fileY.data(),
                   fileX.data(), ny, nx, nodesY.data(), fileX.data(), nyp, nxp, padded.nodesY.data(),
                   padded.nodesX.data(), kPmlY, kPmlY, kPmlX, kPmlX, stepsY.data(), stepsX.data(), padded.stepsY.data(),
                   padded.stepsX.data(), pmlYRe.data(), pmlYIm.data(), pmlXRe.data(), pmlXIm.data(), 0.2, co.re.data(),
                   co.im.data(), cross.re.data(), cross.im.data(), 1, 0, 1, 0.5, 1, 0.0, 250, 1e-8, efi.c_str(),
                   efd.c_str(), hfd.c_str(), (rib.base + ".ey.s.efi").c_str(), (rib.base + ".ey.s.efd").c_str(),
                   (rib.base + ".ey.s.hfd").c_str(), 90.0, 1.0, 1),
              1);
    auto straightFn = TheModule().Find<Straight3DFn>("Straight3DWaveguide");
    ASSERT_EQ(straightFn(sweep.From, sweep.To, std::max(sweep.Points, 1), 1.55, 1.55, 1, 0, 1.55, samples, 1,
                         l1 + l2 + length, straight.re.data(), straight.im.data(), efi.c_str()),
              1);
    EXPECT_NEAR(std::abs(straight.At(1)), 1.0, 1e-9);
    EXPECT_EQ(straight.At(0), Complex(0, 0));
    EXPECT_LT(std::abs(co.At(1) - straight.At(1)), 2e-3) << co.At(1) << " against " << straight.At(1);
    EXPECT_LT(std::abs(co.At(2) - straight.At(2)), 2e-3) << co.At(2) << " against " << straight.At(2);

    // Refused: mode counts of (2, 0), a mode file that does not exist.
    const int oneSided[2] = {2, 0};
    SMatrix untouched(2, 9.0);
    EXPECT_EQ(straightFn(sweep.From, sweep.To, 1, 1.55, 1.55, 1, 0, 1.55, samples, 1, 10.0, untouched.re.data(),
                         untouched.im.data(), (rib.base + ".none.efi").c_str()),
              0);
    EXPECT_EQ(bend(0, 0, 2, unfold ? 1 : 0, sign, sweep.From, sweep.To, 1, 1.55, 1.55, 1, 0, 1.55, oneSided, widths,
                   samples, coreRe.data(), coreIm.data(), cladRe.data(), cladIm.data(), padded.profiles[0].data(),
                   padded.profiles[1].data(), padded.profiles[2].data(), padded.profiles[3].data(), l1, l2, length, 0.0,
                   1.0, 0.0, header.NY, header.NX, fileY.data(), fileX.data(), ny, nx, nodesY.data(), fileX.data(), nyp,
                   nxp, padded.nodesY.data(), padded.nodesX.data(), kPmlY, kPmlY, kPmlX, kPmlX, stepsY.data(),
                   stepsX.data(), padded.stepsY.data(), padded.stepsX.data(), pmlYRe.data(), pmlYIm.data(),
                   pmlXRe.data(), pmlXIm.data(), 0.2, untouched.re.data(), untouched.im.data(), untouched.re.data(),
                   untouched.im.data(), 1, 0, 1, 0.5, 1, 0.0, 250, 1e-8, efi.c_str(), efd.c_str(), hfd.c_str(),
                   efi.c_str(), efd.c_str(), hfd.c_str(), 90.0, 1.0, 1),
              0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(untouched.At(k), Complex(9.0, 9.0)) << k;

    // Refused as well, with nothing written: values outside the domain of a
    // bend (a denormal wavelength once answered 1).
    struct Outside {
        const char* name;
        double lambda;
        W padeOrder;
        double alpha, relTolerance;
    };
    const Outside outside[] = {{"wavelength 5e-324", 5e-324, 1, 0.5, 0.0},
                               {"Pade order 10^6", 1.55, 1000000, 0.5, 0.0},
                               {"Alpha 1e308", 1.55, 1, 1e308, 0.0},
                               {"Alpha -1e308", 1.55, 1, -1e308, 0.0},
                               {"tolerance -1", 1.55, 1, 0.5, -1.0}};
    for (const Outside& c : outside) {
        SMatrix s(2, 9.0);
        EXPECT_EQ(bend(0, 0, 2, unfold ? 1 : 0, sign, sweep.From, sweep.To, 1, 1.55, 1.55, 1, 0, c.lambda, modes,
                       widths, samples, coreRe.data(), coreIm.data(), cladRe.data(), cladIm.data(),
                       padded.profiles[0].data(), padded.profiles[1].data(), padded.profiles[2].data(),
                       padded.profiles[3].data(), l1, l2, length, 0.0, 1.0, 0.0, header.NY, header.NX, fileY.data(),
                       fileX.data(), ny, nx, nodesY.data(), fileX.data(), nyp, nxp, padded.nodesY.data(),
                       padded.nodesX.data(), kPmlY, kPmlY, kPmlX, kPmlX, stepsY.data(), stepsX.data(),
                       padded.stepsY.data(), padded.stepsX.data(), pmlYRe.data(), pmlYIm.data(), pmlXRe.data(),
                       pmlXIm.data(), 0.2, s.re.data(), s.im.data(), s.re.data(), s.im.data(), 1, 0, c.padeOrder,
                       c.alpha, 1, c.relTolerance, 250, 1e-8, efi.c_str(), efd.c_str(), hfd.c_str(), efi.c_str(),
                       efd.c_str(), hfd.c_str(), 90.0, 1.0, 1),
                  0)
            << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.At(k), Complex(9.0, 9.0)) << c.name;
    }
}

// The 2D calls refuse what no bend can be, before computing or writing: a
// denormal wavelength, index, width or window (each once answered 1 with
// |S| = 0), the step's settings outside their range, and more cells than a
// call marches (10^6 cells once ran for minutes).
TEST(BendDirectCalls, CallsRefuseValuesOutsideTheirDomain)
{
    struct Call {
        double lambda = 1.55, core = 1.5, cladding = 1.45, width = 4.0, window = 20.0, cellWidth = 0.1;
        W cells = 200, padeOrder = 1;
        double alpha = 0.5, relTolerance = 0.0;
    };
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
    };
    constexpr double denormal = 5e-324;
    const std::vector<Case> cases = {
        {"wavelength 5e-324", [](Call& c) { c.lambda = denormal; }},
        {"core index 5e-324", [](Call& c) { c.core = denormal; }},
        {"cladding index 5e-324", [](Call& c) { c.cladding = denormal; }},
        {"width 5e-324", [](Call& c) { c.width = denormal; }},
        {"window 5e-324", [](Call& c) { c.window = denormal; }},
        {"cell width 5e-324", [](Call& c) { c.cellWidth = denormal; }},
        {"Alpha 1e308", [](Call& c) { c.alpha = 1e308; }},
        {"Alpha -1e308", [](Call& c) { c.alpha = -1e308; }},
        {"Alpha 2", [](Call& c) { c.alpha = 2; }},
        {"tolerance -1", [](Call& c) { c.relTolerance = -1; }},
        {"Pade order 10^6", [](Call& c) { c.padeOrder = 1000000; }},
        {"10^6 cells", [](Call& c) { c.cells = 1000000; }},
    };
    for (const Case& t : cases) {
        Call c;
        t.change(c);
        const std::vector<double> widths(static_cast<std::size_t>(c.cells), c.cellWidth);
        const bool numericalOnly = c.alpha != 0.5 || c.relTolerance != 0.0 || c.padeOrder != 1;
        SMatrix numerical(2, 7.0), analytical(2, 7.0), straight(2, 7.0);
        auto numericalFn = TheModule().Find<NumericalSBendFn>("NumericalSBend");
        EXPECT_EQ(numericalFn(2, c.lambda, 1, 1, c.width, c.width, c.core, c.cladding, 0, 0, 100, 5, 1.0, 0.0, c.cells,
                              10, 10, c.window, widths.data(), 0.5, numerical.re.data(), numerical.im.data(), 1, 0,
                              c.padeOrder, 1, c.relTolerance, 0, 1, c.alpha),
                  0)
            << t.name;
        if (!numericalOnly) {
            auto analyticalFn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
            EXPECT_EQ(analyticalFn(2, c.lambda, 1, 1, c.width, c.width, c.core, c.cladding, 0, 0, 100, 5, 1.0, 0.0,
                                   c.cells, 10, 10, c.window, widths.data(), 0.5, analytical.re.data(),
                                   analytical.im.data(), 1),
                      0)
                << t.name;
            auto straightFn = TheModule().Find<StraightWaveguideFn>("StraightWaveguide");
            EXPECT_EQ(straightFn(2, c.lambda, 1, 1, c.width, c.core, c.cladding, 10.0, straight.re.data(),
                                 straight.im.data()),
                      c.lambda == denormal || c.core == denormal || c.cladding == denormal || c.width == denormal ? 0
                                                                                                                  : 1)
                << t.name;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(numerical.At(k), Complex(7.0, 7.0)) << t.name;
    }
}

}  // namespace
