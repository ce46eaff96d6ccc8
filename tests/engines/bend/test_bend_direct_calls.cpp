// The direct bend calls as an outside caller makes them: the module opened
// with dlopen, each export found by its plain name and called with
// pointer-sized integer words. Physics: a bend without offset is the straight
// guide, the numerical and analytical S-bends agree on a gentle bend; the
// connector's mesh, floor and elliptic road; every call refuses bad
// arguments with 0 and writes nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "host/BendCircuitCalls.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using W = std::intptr_t;
using Complex = std::complex<double>;

using AnalyticalSBendFn = W (*)(W, double, W, W, double, double, double, double, double, double, double, double,
                                double, double, W, W, W, double, const double*, double, double*, double*, W);
using NumericalSBendFn = W (*)(W, double, W, W, double, double, double, double, double, double, double, double,
                               double, double, W, W, W, double, const double*, double, double*, double*, W, W, W, W,
                               double, W, W, double);
using AnalyticalEllipseFn = W (*)(W, double, double, W, W, double, double, double, double, double, double, double,
                                  double, double, W, W, W, double, const double*, double, double*, double*);
using StraightWaveguideFn = W (*)(W, double, W, W, double, double, double, double, double*, double*);
using ConnectorFn = W (*)(const TSbendConnectorArgumentList*);

// The module as the circuit tool loads it.
class Module {
public:
    Module()
    {
        handle_ = dlopen((enginerun::BinDir() / "libdudiv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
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
    for (const char* name :
         {"Sbend_Connector", "AnalyticalSBend", "AnalyticalEllipse", "StraightWaveguide", "NumericalSBend",
          "NumericalEllipse", "GetWGIndexFile", "Get2DIndexFile", "GetIndexFile"})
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
    using EffectiveWidthFn = void (*)(const double*, const double*, const double*, const double*, const double*,
                                      double*);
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

} // namespace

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

// The three index-profile exports, checked together from outside: each writes
// its engine's file for the example project, and a missing project writes
// nothing.
TEST(BendDirectCalls, IndexExportsWriteTheirEnginesFiles)
{
    enginerun::ProjectFolder folder;
    const std::string strip = folder.Write(enginerun::LoadExample("examples/silicon-strip/silicon-strip.json"));
    const std::string topView = folder.Write(enginerun::LoadExample("examples/fdtd2d/straight.json"), "top.json");
    const std::string rib = folder.Write(enginerun::LoadExample("examples/bpm3d/straight_rib.json"), "rib.json");
    // The 3D slices read the cross-section's index files, which a run writes.
    const enginerun::VenqRun run = enginerun::RunVenq(rib);
    ASSERT_EQ(run.status, 0) << run.output;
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

} // namespace
