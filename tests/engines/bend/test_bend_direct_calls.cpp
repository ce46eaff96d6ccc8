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

// POSIX defines this variable but leaves its declaration to the program. RunCallerElsewhere walks
// it to hand a child process the same environment with one entry left out.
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
using NumericalEllipseFn = W (*)(W, double, double, W, W, double, double, double, double, double, double, double,
                                 double, double, W, W, W, double, const double*, double, double, double*, double*, W, W,
                                 W, double, W, W, double);
using StraightWaveguideFn = W (*)(W, double, W, W, double, double, double, double, double*, double*);
using ConnectorFn = W (*)(const TSbendConnectorArgumentList*);

// The doubles next to a bound, on either side.
double Above(double bound) { return std::nextafter(bound, INFINITY); }
// One representable step, so a bound is tested as tightly as a double allows: Above(100) is about
// 100 + 1.4e-14, and Below(0) is -5e-324, which a check against a small negative margin would let
// through.
double Below(double bound) { return std::nextafter(bound, -INFINITY); }

// The module as the circuit tool loads it.
class Module {
public:
    // RTLD_NOW resolves the module's function references at load, so a missing one shows here and
    // not in the middle of a later call. RTLD_LOCAL keeps the module's symbols out of the global
    // scope, which leaves dlsym as the way to them. A failed load throws nothing: the handle stays
    // null and Loaded() tells.
    Module() { handle_ = dlopen((enginerun::BinDir() / "libdudiv.so").c_str(), RTLD_NOW | RTLD_LOCAL); }
    // Pointers obtained from Find are dead after this. The single instance is a static of
    // TheModule, so it goes at program exit, after the tests.
    ~Module()
    {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // Gives null both for a module that did not load and for a name it does not export. The cast
    // cannot check the signature: Fn has to match the export argument by argument, or the call
    // passes its words and doubles in the wrong places. Fn may also be void* when just the
    // presence of a name matters.
    template <typename Fn>
    Fn Find(const char* name) const
    {
        return handle_ != nullptr ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
    }
    bool Loaded() const { return handle_ != nullptr; }

private:
    // Owned by this object; null when dlopen failed.
    void* handle_ = nullptr;
};

// Opens the module on the first call and hands the same instance to each later one, so the tests
// share one load. Being a local static, it is built when a test first needs it and not during
// static initialisation of the program.
const Module& TheModule()
{
    static const Module module;
    return module;
}

// A silica-like guide on a line of uniform cells.
struct Guide {
    // The polarisation word of the calls. The tests use 2 as an accepted value and expect 3 and 5
    // to be refused.
    W id = 2;
    double lambda = 1.55, core = 1.5, cladding = 1.45, width = 4.0;
    // The PML cells are part of the 200, not added to them: with 10 a side, 180 cells are left
    // between the layers, and with 100 a side nothing is left, which the calls refuse.
    W cells = 200, pml = 10;
    double dx = 0.1;
    // Built from cells and dx, so it must stay declared after both. It is filled once: changing
    // cells or dx later leaves the array as it was, and whoever needs a matching line has to
    // assign it anew, as ConnectorGuide does.
    std::vector<double> widths = std::vector<double>(static_cast<std::size_t>(cells), dx);
    double window = 0;  // 0: the line's own width
    // With the defaults this is 200 * 0.1 = 20. A positive window replaces the sum of the cells,
    // which lets ConnectorGuide state a window narrower than its line with PML.
    double Window() const { return window > 0 ? window : static_cast<double>(cells) * dx; }
};

// A square S-matrix in the form the exports write: real and imaginary parts in separate arrays,
// row by row. The size counts the modes of both ports together, so one mode a port needs 2 and two
// modes a port need 4; a smaller matrix would be written past its end.
struct SMatrix {
    // The imaginary part is a copy of the real one, so the fill lands in both and re has to stay
    // declared before im. SMatrix(2, 7.0) holds four entries of 7 + 7i, a value by which a test
    // sees whether a call wrote anything.
    explicit SMatrix(int modes, double fill = 0) : re(static_cast<std::size_t>(modes * modes), fill), im(re) {}
    // k is row * modes + column: in a matrix of size 2, k = 1 is [0][1] and k = 2 is [1][0].
    Complex At(int k) const { return {re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]}; }
    std::vector<double> re, im;
};

// Runs the analytical S-bend on the guide's own line with equal widths at both ends, shape 1.0 and
// Delta 0. The caller sizes s for n1 + n2 modes, since the export gets bare pointers and no
// length.
W CallAnalyticalSBend(const Guide& g, double l1, double l2, double length, double offset, double dz, SMatrix& s,
                      W n1 = 1, W n2 = 1, W pathType = 1)
{
    auto fn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
    return fn(g.id, g.lambda, n1, n2, g.width, g.width, g.core, g.cladding, l1, l2, length, offset, 1.0, 0.0, g.cells,
              g.pml, g.pml, g.Window(), g.widths.data(), dz, s.re.data(), s.im.data(), pathType);
}

// The marching counterpart of CallAnalyticalSBend, with no straight ends and one mode a port. The
// words after the result arrays are path type 1, then a 0, Pade order 1, one trip, tolerance 0,
// wavelength index 0 of a count of 1, and alpha 0.5, in the order CallWith spells out by name.
W CallNumericalSBend(const Guide& g, double length, double offset, double dz, SMatrix& s)
{
    auto fn = TheModule().Find<NumericalSBendFn>("NumericalSBend");
    return fn(g.id, g.lambda, 1, 1, g.width, g.width, g.core, g.cladding, 0.0, 0.0, length, offset, 1.0, 0.0, g.cells,
              g.pml, g.pml, g.Window(), g.widths.data(), dz, s.re.data(), s.im.data(), 1, 0, 1, 1, 0.0, 0, 1, 0.5);
}

// Looks the names up as plain untyped addresses and calls none of them. A name that had picked up
// C++ mangling would come back null here. The load is asserted first, because without a module
// each lookup would fail and hide the real reason, which dlerror gives.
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
    // The bend's straight ends count towards the path, so the guide to compare with is 20 + 30 +
    // 400 = 450 long.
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
        // The phase is taken from the quotient, not as a difference of two angles, because angles
        // wrap: 3.14 and -3.14 differ by 6.28 as numbers, while the quotient of the two gives
        // about 0.003 in size.
        EXPECT_NEAR(std::arg(bend.At(k) / straight.At(k)), 0.0, 2e-2) << k;
    }
    // The straight guide is lossless, so its transmission is a pure phase; this also shows that
    // the agreement above is not between two zeros.
    EXPECT_NEAR(std::abs(straight.At(1)), 1.0, 1e-12);
}

// Compares two independent methods on the same path of length 500 and offset 10, without straight
// ends. Just the loss is compared, in dB, where 0.1 dB is about 1.2 % in amplitude.
TEST(BendDirectCalls, NumericalAndAnalyticalSBendsAgreeOnAGentleBend)
{
    const Guide g;
    SMatrix analytical(2), numerical(2);
    ASSERT_EQ(CallAnalyticalSBend(g, 0, 0, 500, 10, 1.0, analytical), 1);
    ASSERT_EQ(CallNumericalSBend(g, 500, 10, 1.0, numerical), 1);
    const double dbAnalytical = 20 * std::log10(std::abs(analytical.At(1)));
    const double dbNumerical = 20 * std::log10(std::abs(numerical.At(1)));
    EXPECT_NEAR(dbNumerical, dbAnalytical, 0.1) << dbAnalytical << " dB analytical";
    // A march may lose power at the window's edge but not gain any; the margin is for rounding.
    EXPECT_LE(std::abs(numerical.At(1)), 1.0 + 1e-6);
}

TEST(BendDirectCalls, StepsCoverTheDeviceExactly)
{
    // 100 um in steps of 0.3: 333 steps of 100/333 um; asking for that step
    // directly gives the same S-matrix.
    const Guide g;
    SMatrix coarse(2), exact(2);
    // 333 whole steps of 0.3 would end at 99.9 and leave the last 0.1 of the bend out, so the step
    // has to be stretched to reach the end.
    ASSERT_EQ(CallNumericalSBend(g, 100, 2, 0.3, coarse), 1);
    ASSERT_EQ(CallNumericalSBend(g, 100, 2, 100.0 / 333.0, exact), 1);
    // The complex difference is compared, so a phase error from a path of the wrong length would
    // show as well as one in the magnitude.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(coarse.At(k) - exact.At(k)), 0.0, 1e-12) << k;
}

TEST(BendDirectCalls, AnalyticalModelFillsTheFundamentalEntriesOnly)
{
    const Guide g;
    // Filled with 7 so that a zero found later is one the call wrote and not one left from
    // construction.
    SMatrix s(4, 7.0);
    ASSERT_EQ(CallAnalyticalSBend(g, 0, 0, 300, 5, 1.0, s, 2, 2), 1);
    for (int k = 0; k < 16; ++k) {
        // With two modes a port, rows and columns 0 and 1 belong to port 1, 2 and 3 to port 2. The
        // fundamental modes sit at 0 and 2, which gives the entries [0][0], [0][2], [2][0] and
        // [2][2], or k = 0, 2, 8 and 10 in rows of four.
        const bool fundamental = k == 0 || k == 2 || k == 8 || k == 10;
        if (!fundamental) EXPECT_EQ(s.At(k), Complex(0, 0)) << k;
    }
    // Entry [0][2] is the transmission between the two fundamental modes; it must carry nearly all
    // of the amplitude in so gentle a bend.
    EXPECT_GT(std::abs(s.At(2)), 0.9);
}

// The connector's list: items 0..16 (17 for an S-bend), the output item last.
struct ConnectorList {
    // Fills one list for either road, chosen by item 11: 1 for the S-bend, 2 for the ellipse.
    // Items 13 and 14 change meaning with it, from length L and offset H to the semi-axes b and a.
    // The tests alter an item by writing to values at the same index.
    explicit ConnectorList(bool sBend)
    {
        values = {2, 1.55, 1.5, 1.45, 4.0, 4.0, 1, 1, 0, 0, 1, sBend ? 1.0 : 2.0, 0, 500, sBend ? 10.0 : 300.0, 1.0};
        // The elliptic list has no item 15 of its own; cutting it here makes the output pointer,
        // pushed below, land on index 15 instead of 16.
        if (!sBend) values.resize(15);
        // The pointers refer to the elements of values, so values must have its final size by now.
        // Growing it later, or copying the whole struct, would leave pointers to the wrong
        // storage; assigning to an element is fine and is seen by the call.
        for (double& v : values) pointers.push_back(&v);
        // Ten results, preset to -7 so that a refused call can be shown to have written none of
        // them.
        output.assign(10, -7.0);
        pointers.push_back(output.data());
    }
    // The list borrows the pointer array and takes its length at this moment. It is good as long
    // as this object lives and pointers is not resized; a test that wants a short list shrinks
    // pointers first.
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
    // The depth in dB down to which the window has to hold the mode.
    const double level = 50.0;
    using EffectiveWidthFn =
        void (*)(const double*, const double*, const double*, const double*, const double*, double*);
    // The width comes from the same numerical library's routine, opened on its own because the
    // module is loaded with local symbols.
    void* zoriv = dlopen((enginerun::BinDir() / "libzoriv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (zoriv == nullptr) return g;
    auto effectiveWidth = reinterpret_cast<EffectiveWidthFn>(dlsym(zoriv, "EFFECTIVEWIDTH"));
    // The routine takes its arguments by address, inputs as well as the result, which it stores
    // straight into the guide's window.
    effectiveWidth(&g.lambda, &g.width, &g.core, &g.cladding, &level, &g.window);
    dlclose(zoriv);
    // Adding 0.5 before the cut rounds to the nearest cell count. A window of 10 would give 250
    // cells, plus 10 PML cells on each side, 270 in all. The window itself stays without the PML,
    // so here it is shorter than cells * dx.
    g.cells = static_cast<W>(std::trunc(g.window / g.dx + 0.5)) + 20;
    // The array built with the guide still holds 200 cells of 0.1 and has to be replaced by one
    // that fits the new count and width.
    g.widths.assign(static_cast<std::size_t>(g.cells), g.dx);
    return g;
}

// The connector's output block against the fundamental entries of S.
void ExpectBlockOf(const std::vector<double>& block, const SMatrix& s)
{
    // The amplitude is floored at 1e-5, which is -100 dB; without the floor a reflection of
    // exactly zero would turn into minus infinity and could not be compared.
    const auto db = [](Complex v) { return 20 * std::log10(std::max(std::abs(v), 1e-5)); };
    // The block starts with the transmission in dB, then the reflection, so entry 1 of S comes
    // before entry 0 here.
    EXPECT_NEAR(block[0], db(s.At(1)), 1e-12);
    EXPECT_NEAR(block[1], db(s.At(0)), 1e-12);
    EXPECT_GE(block[1], -100.0);
    const Complex entries[] = {s.At(0), s.At(1), s.At(2), s.At(3)};
    for (int k = 0; k < 4; ++k) {
        // After the two dB values the four entries follow in row order as pairs of real and
        // imaginary part: k = 1, the entry [0][1], is at block[4] and block[5].
        EXPECT_NEAR(block[static_cast<std::size_t>(2 + 2 * k)], entries[k].real(), 1e-12) << k;
        EXPECT_NEAR(block[static_cast<std::size_t>(3 + 2 * k)], entries[k].imag(), 1e-12) << k;
    }
}

TEST(BendDirectCalls, ConnectorReportsTheAnalyticalBendOnItsOwnMesh)
{
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    // The connector takes no mesh from its caller, so the direct calls below are given a rebuilt
    // copy of it. The match to 1e-12 holds just as long as ConnectorGuide picks the same cells and
    // window as the connector does.
    const Guide g = ConnectorGuide();
    const double window = g.Window();

    ConnectorList sBend(true);
    const TSbendConnectorArgumentList list = sBend.List();
    ASSERT_EQ(connector(&list), 1);
    SMatrix s(2);
    auto sBendFn = TheModule().Find<AnalyticalSBendFn>("AnalyticalSBend");
    // The cell count includes the PML while the window does not; the two arguments are not
    // interchangeable by a factor of dx. Length 500, offset 10 and step 1.0 repeat items 13, 14
    // and 15 of the list.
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
    // An approximation of the ellipse's circumference, scaled to the part turned. Here 1.5 * 800 -
    // 387.3 = 812.7, times pi is about 2553.2, and half of that is 1276.6.
    const double arc = (1.5 * (a + b) - std::sqrt(a * b)) * 3.14159265 * angle / 360.0;
    SMatrix e(2);
    auto ellipseFn = TheModule().Find<AnalyticalEllipseFn>("AnalyticalEllipse");
    // The export wants its step in degrees. Cutting 1276.6 to 1276 steps gives 180 / 1276, about
    // 0.141 degrees, each close to 1 along the arc; another count would give other results than
    // the connector's.
    ASSERT_EQ(ellipseFn(g.id, g.lambda, angle, 1, 1, 4.0, 4.0, g.core, g.cladding, 0, 0, a, b, 0.0, g.cells, 10, 10,
                        window, g.widths.data(), angle / std::trunc(arc), e.re.data(), e.im.data()),
              1);
    ExpectBlockOf(half.output, e);
    // A half turn always radiates some power, so a value of exactly 0 dB would mean that the
    // curvature was ignored.
    EXPECT_LT(half.output[0], 0.0);
}

// Each case spoils one argument of an otherwise good call, so a 0 can be traced to that argument.
// The matrices start at 7 + 7i, and any other value afterwards means that something was written
// before the check.
TEST(BendDirectCalls, BadArgumentsAreRefusedAndNothingIsWritten)
{
    const Guide good;
    struct Case {
        const char* name;
        Guide guide;
        W n1;
        // Passes null for the real part only. The imaginary array stays valid, and the check after
        // the call shows that it was not written either.
        bool nullArray;
    };
    Guide badPolarisation = good;
    badPolarisation.id = 3;
    Guide noCells = good;
    noCells.cells = 0;
    Guide hugeWord = good;
    // 2^40 fits the pointer-sized word but no 32-bit int; cutting it down to 32 bits would leave
    // 0, so the range has to be checked on the word itself.
    hugeWord.cells = W(1) << 40;
    Guide pmlFillsLine = good;
    // 100 cells on each side use up all 200, leaving no room for the guide.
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
        // The width array always has the good guide's 200 entries, also where the cell count says
        // 2^40, so the refusal has to come before the array is read.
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
        // A length of 0.1 with steps of 0.3 gives no whole step, so there is nothing to march.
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
    // A null item pointer and a count of 0: the list exists but is empty, which is another case
    // than the null list above.
    const TSbendConnectorArgumentList empty{};
    EXPECT_EQ(connector(&empty), 0);
    ConnectorList shortList(true);
    // What falls off the end is the output pointer, so the items that remain are all valid and
    // just the count can give the error away.
    shortList.pointers.resize(16);  // an S-bend needs 17 items
    const TSbendConnectorArgumentList tooShort = shortList.List();
    EXPECT_EQ(connector(&tooShort), 0);
    ConnectorList noModes(true);
    noModes.values[6] = 0;
    const TSbendConnectorArgumentList zeroModes = noModes.List();
    EXPECT_EQ(connector(&zeroModes), 0);
    // The mode count of zero is found although the output pointer is valid, and the block still
    // holds its preset values.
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
        // Index into the connector's list, which is also the index into ConnectorList::values.
        int item;
        double value;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"L = 1e9", 13, 1e9},
        {"L = -1", 13, -1},
        {"H = 1e300", 14, 1e300},
        {"H = -1e300", 14, -1e300},
        {"H = NaN", 14, nan},
        {"Delta = 1e300", 12, 1e300},
        {"Delta = -1e300", 12, -1e300},
        {"core index 1e9", 2, 1e9},
        {"cladding index 0", 3, 0},
        {"cladding index -1.45", 3, -1.45},
        {"wavelength 1e9", 1, 1e9},
        {"W1 = 1e9", 4, 1e9},
        {"L1 = 1e300", 8, 1e300},
        {"L2 = inf", 9, INFINITY},
        // Just outside each bound.
        {"wavelength 0", 1, 0},
        {"wavelength above 100", 1, Above(100)},
        {"core index 0", 2, 0},
        {"core index above 10", 2, Above(10)},
        {"cladding index above 10", 3, Above(10)},
        {"W1 = 0", 4, 0},
        {"W2 = 0", 5, 0},
        {"W2 above 1e5", 5, Above(1e5)},
        {"L1 below 0", 8, Below(0)},
        {"L2 above 1e5", 9, Above(1e5)},
        {"Delta above 1e5", 12, Above(1e5)},
        {"Delta below -1e5", 12, Below(-1e5)},
        {"L above 1e5", 13, Above(1e5)},
        {"H above 1e5", 14, Above(1e5)},
    };
    // The same table serves both roads. For the ellipse, item 13 is the semi-axis b and item 14
    // the semi-axis a, so the rows named after L and H test those.
    for (const bool sBend : {true, false})
        for (const Case& c : cases) {
            ConnectorList call(sBend);
            // The highest item in the table is 14, the last value an elliptic list still has; a
            // row for item 15 would fall outside that shorter list.
            call.values[static_cast<std::size_t>(c.item)] = c.value;
            const TSbendConnectorArgumentList list = call.List();
            EXPECT_EQ(connector(&list), 0) << c.name << (sBend ? " (S-bend)" : " (elliptic)");
            for (double v : call.output) EXPECT_EQ(v, -7.0) << c.name;
        }

    // A step count beyond what a call may take is refused as well (1e7 steps).
    const Guide g;
    SMatrix s(2, 7.0);
    // 1e4 in steps of 1e-3 makes 1e7 steps. Both numbers are acceptable alone, so the refusal has
    // to come from their quotient.
    EXPECT_EQ(CallNumericalSBend(g, 1e4, 10, 1e-3, s), 0);
    EXPECT_EQ(s.At(1), Complex(7.0, 7.0));
}

// The physical arguments of the 2D calls, each inside its range (integers as
// doubles, converted to words at the call).
struct CallArguments {
    // All members are doubles, whole numbers too, so that one pointer-to-member type can name any
    // of them in the table of bounds below. The defaults have to stay valid for each of the five
    // calls, because a row changes just one of them.
    double lambda = 1.55, core = 1.5, cladding = 1.45, w1 = 4.0, w2 = 4.0, l1 = 1.0, l2 = 1.0;
    // With l1 and l2 at 1 each, the whole S-bend path is 102 long; the row on the step count in dz
    // is computed from that sum and has to follow any change here.
    double length = 100, offset = 2, shape = 1.0, delta = 0.1;    // S-bend
    // The arc is cut by angle, so its step count is angle / angleStep, here 90.
    double angle = 90, a = 300, b = 300, angleStep = 1.0;         // elliptic bend
    // 20 is the default guide's 200 cells of 0.1, the line that CallWith passes along.
    double window = 20, dz = 1.0, alpha = 0.5, relTolerance = 0;  // line and march
    // The index counts from 0 and has to stay below the count, so 0 is the one valid index for a
    // count of 1.
    double padeOrder = 1, maxTrips = 1, wavelengthIndex = 0, wavelengthCount = 1;
};

// Powers of two, so a row can name several calls as one mask and a loop can walk through the calls
// by doubling.
enum DirectCall { kStraight = 1, kAnalyticalS = 2, kNumericalS = 4, kAnalyticalE = 8, kNumericalE = 16 };

const char* CallName(int call)
{
    switch (call) {
    case kStraight: return "StraightWaveguide";
    case kAnalyticalS: return "AnalyticalSBend";
    case kNumericalS: return "NumericalSBend";
    case kAnalyticalE: return "AnalyticalEllipse";
    default: return "NumericalEllipse";
    }
}

// Makes the one call named, with the physical arguments from c and the cells, PML and widths of a
// default guide. Members that the chosen call has no argument for are ignored, so a row must be
// limited to the calls that do take its member. The matrix has to be of size 2, as each call asks
// for one mode a port.
W CallWith(int call, const CallArguments& c, SMatrix& s)
{
    const Guide g;
    // Cuts a double to a whole word; values such as -1 and 0 pass through unchanged.
    const auto w = [](double v) { return static_cast<W>(v); };
    const Module& m = TheModule();
    double* re = s.re.data();
    double* im = s.im.data();
    if (call == kStraight)
        return m.Find<StraightWaveguideFn>("StraightWaveguide")(2, c.lambda, 1, 1, c.w1, c.core, c.cladding, c.length,
                                                                re, im);
    if (call == kAnalyticalS) {
        auto fn = m.Find<AnalyticalSBendFn>("AnalyticalSBend");
        return fn(2, c.lambda, 1, 1, c.w1, c.w2, c.core, c.cladding, c.l1, c.l2, c.length, c.offset, c.shape, c.delta,
                  g.cells, g.pml, g.pml, c.window, g.widths.data(), c.dz, re, im, 1);
    }
    if (call == kNumericalS) {
        auto fn = m.Find<NumericalSBendFn>("NumericalSBend");
        return fn(2, c.lambda, 1, 1, c.w1, c.w2, c.core, c.cladding, c.l1, c.l2, c.length, c.offset, c.shape, c.delta,
                  g.cells, g.pml, g.pml, c.window, g.widths.data(), c.dz, re, im, 1, 0, w(c.padeOrder), w(c.maxTrips),
                  c.relTolerance, w(c.wavelengthIndex), w(c.wavelengthCount), c.alpha);
    }
    if (call == kAnalyticalE) {
        auto fn = m.Find<AnalyticalEllipseFn>("AnalyticalEllipse");
        return fn(2, c.lambda, c.angle, 1, 1, c.w1, c.w2, c.core, c.cladding, c.l1, c.l2, c.a, c.b, c.delta, g.cells,
                  g.pml, g.pml, c.window, g.widths.data(), c.angleStep, re, im);
    }
    // What is left is the numerical ellipse, the one call here that takes both steps: dz for its
    // straight ends and the angle step for its arc.
    auto fn = m.Find<NumericalEllipseFn>("NumericalEllipse");
    return fn(2, c.lambda, c.angle, 1, 1, c.w1, c.w2, c.core, c.cladding, c.l1, c.l2, c.a, c.b, c.delta, g.cells, g.pml,
              g.pml, c.window, g.widths.data(), c.dz, c.angleStep, re, im, 0, w(c.padeOrder), w(c.maxTrips),
              c.relTolerance, w(c.wavelengthIndex), w(c.wavelengthCount), c.alpha);
}

// Each bound of each 2D call, one value just outside it: the call returns 0 and
// writes nothing (a cladding index of 10.5 once gave 1 and an all-zero matrix from
// StraightWaveguide). The same arguments within their ranges give 1.
TEST(BendDirectCalls, EveryCallRefusesAValueJustOutsideEachBound)
{
    constexpr int kAll = kStraight | kAnalyticalS | kNumericalS | kAnalyticalE | kNumericalE;
    // kBends takes the straight guide out of the full mask: 31 without 1 is 30, and kSBends is 2 +
    // 4 = 6.
    constexpr int kBends = kAll & ~kStraight, kSBends = kAnalyticalS | kNumericalS;
    constexpr int kEllipses = kAnalyticalE | kNumericalE, kMarches = kNumericalS | kNumericalE;
    // One refused value: the calls it applies to as a mask, the member to replace and what to put
    // there.
    struct Row {
        int calls;
        const char* name;
        double CallArguments::*argument;
        double value;
    };
    using A = CallArguments;
    // The straight guide may have length 0 and is refused just below it, while an S-bend needs a
    // length above 0, hence the separate rows. Step counts are pushed past 1e6 through the step:
    // 102 is the S-bend with its ends (1 + 100 + 1), 90 the angle, and 2 the two straight ends of
    // the numerical ellipse.
    const Row rows[] = {
        {kAll, "wavelength 0", &A::lambda, 0},
        {kAll, "wavelength above 100", &A::lambda, Above(100)},
        {kAll, "core index 0", &A::core, 0},
        {kAll, "core index above 10", &A::core, Above(10)},
        {kAll, "cladding index 0", &A::cladding, 0},
        {kAll, "cladding index above 10", &A::cladding, Above(10)},
        {kAll, "width 0", &A::w1, 0},
        {kAll, "width above 1e5", &A::w1, Above(1e5)},
        {kStraight | kSBends, "length below 0", &A::length, Below(0)},
        {kStraight | kSBends, "length above 1e5", &A::length, Above(1e5)},
        {kBends, "W2 0", &A::w2, 0},
        {kBends, "W2 above 1e5", &A::w2, Above(1e5)},
        {kBends, "L1 below 0", &A::l1, Below(0)},
        {kBends, "L1 above 1e5", &A::l1, Above(1e5)},
        {kBends, "L2 below 0", &A::l2, Below(0)},
        {kBends, "L2 above 1e5", &A::l2, Above(1e5)},
        {kBends, "Delta above 1e5", &A::delta, Above(1e5)},
        {kBends, "Delta below -1e5", &A::delta, Below(-1e5)},
        {kBends, "window 0", &A::window, 0},
        {kBends, "window above 1e5", &A::window, Above(1e5)},
        {kSBends, "S-bend length 0", &A::length, 0},
        {kSBends, "H above 1e5", &A::offset, Above(1e5)},
        {kSBends, "H below -1e5", &A::offset, Below(-1e5)},
        {kSBends, "dz 0", &A::dz, 0},
        // A step count's bound a relative 1e-9 beyond: its quotient may round back onto the bound.
        {kSBends, "dz giving more than 1e6 steps", &A::dz, 102.0 / 1e6 * (1 - 1e-9)},
        {kEllipses, "angle 0", &A::angle, 0},
        {kEllipses, "angle above 360", &A::angle, Above(360)},
        {kEllipses, "a 0", &A::a, 0},
        {kEllipses, "a above 1e5", &A::a, Above(1e5)},
        {kEllipses, "b 0", &A::b, 0},
        {kEllipses, "b above 1e5", &A::b, Above(1e5)},
        {kEllipses, "angle step 0", &A::angleStep, 0},
        {kEllipses, "angle step giving more than 1e6 steps", &A::angleStep, 90.0 / 1e6 * (1 - 1e-9)},
        {kNumericalE, "dz 0", &A::dz, 0},
        {kNumericalE, "dz giving the straight ends more than 1e6 steps", &A::dz, 2.0 / 1e6 * (1 - 1e-9)},
        {kMarches, "Pade order 0", &A::padeOrder, 0},
        {kMarches, "trips 0", &A::maxTrips, 0},
        {kMarches, "wavelength count 0", &A::wavelengthCount, 0},
        {kMarches, "wavelength index -1", &A::wavelengthIndex, -1},
        {kMarches, "wavelength index at the count", &A::wavelengthIndex, 1},
        {kMarches, "alpha infinite", &A::alpha, INFINITY},
        {kMarches, "tolerance not a number", &A::relTolerance, std::nan("")},
    };
    // Doubling visits 1, 2, 4, 8 and 16, the five values of DirectCall.
    for (int call = kStraight; call <= kNumericalE; call *= 2) {
        SMatrix inRange(2, 7.0);
        // The control run: without it a call that refuses everything would pass all the rows
        // below.
        ASSERT_EQ(CallWith(call, CallArguments{}, inRange), 1) << CallName(call);
        // A changed entry shows that a successful call does write, so an untouched matrix means
        // something in the refused calls.
        EXPECT_NE(inRange.At(1), Complex(7.0, 7.0)) << CallName(call);
        for (const Row& row : rows) {
            if (!(row.calls & call)) continue;
            CallArguments arguments;
            // Starts from fresh defaults for each row, so no earlier row's value can be the cause
            // of the refusal.
            arguments.*row.argument = row.value;
            SMatrix s(2, 7.0);
            EXPECT_EQ(CallWith(call, arguments, s), 0) << CallName(call) << ": " << row.name;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(s.At(k), Complex(7.0, 7.0)) << CallName(call) << ": " << row.name;
        }
    }
}

// No bend gives out more power than it takes in, the straight limit (H = 0)
// included, where the junction overlaps of solved modes came out 1.4e-7
// above 1 (+1.2e-6 dB).
TEST(BendDirectCalls, BendsArePassive)
{
    auto connector = TheModule().Find<ConnectorFn>("Sbend_Connector");
    // Covers the straight limit, an offset that is nearly straight and a real bend, each at a
    // short and a long length.
    for (const double offset : {0.0, 1e-3, 10.0})
        for (const double length : {500.0, 1e4}) {
            ConnectorList call(true);
            call.values[13] = length;
            call.values[14] = offset;
            const TSbendConnectorArgumentList list = call.List();
            ASSERT_EQ(connector(&list), 1) << offset << " " << length;
            // Unpacks the block after its two dB values: real and imaginary parts of [0][0],
            // [0][1], [1][0] and [1][1] in turn.
            const Complex s00(call.output[2], call.output[3]), s0n(call.output[4], call.output[5]);
            const Complex sn0(call.output[6], call.output[7]), snn(call.output[8], call.output[9]);
            EXPECT_LE(call.output[0], 0.0) << "H " << offset << ", L " << length;
            // The squares of one row add up to the power share between reflection and
            // transmission. The bound is exactly 1, with no margin for rounding, so an overlap a
            // few 1e-7 too large is already a failure.
            EXPECT_LE(std::norm(s00) + std::norm(s0n), 1.0) << "H " << offset << ", L " << length;
            EXPECT_LE(std::norm(sn0) + std::norm(snn), 1.0) << "H " << offset << ", L " << length;
        }
    const Guide g;
    SMatrix s(2);
    // The direct call with straight ends of 20 and 30 is held to the same bound as the connector,
    // which runs here with ends of length 0.
    ASSERT_EQ(CallAnalyticalSBend(g, 20, 30, 400, 0.0, 1.0, s), 1);
    EXPECT_LE(std::norm(s.At(0)) + std::norm(s.At(1)), 1.0);
}

}  // namespace

namespace {

using FileExportFn = int (*)(const char*, const char*);
using SliceExportFn = int (*)(const char*, const char*, const char*, int, int);

// Gives an empty string for a file that is missing or empty, so a comparison with the expected
// line fails instead of stopping the test.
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
    // Runs for each test of the fixture, after the members below have written the three projects.
    // A fatal failure here makes the framework skip the test body, so no test looks for index
    // files that were never made.
    void SetUp() override
    {
        // The 3D slices read the cross-section's index files, which a run writes.
        const enginerun::VenqRun run = enginerun::RunVenq(rib);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    // Has to stay the first member: the project paths below are initialised by writing into it.
    // The three projects share the folder, which is why two of them are given names of their own.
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
    // Returns a string by value. Its c_str() is valid up to the end of the full expression, which
    // covers the export call it is passed to, but it must not be stored in a pointer.
    const auto out = [&](const char* name) { return (folder.Path() / name).string(); };

    auto wg = TheModule().Find<FileExportFn>("GetWGIndexFile");
    auto twoD = TheModule().Find<FileExportFn>("Get2DIndexFile");
    auto slices = TheModule().Find<SliceExportFn>("GetIndexFile");
    ASSERT_TRUE(wg != nullptr && twoD != nullptr && slices != nullptr);
    // The results of these two calls are not looked at; whether they worked is read from the files
    // below.
    wg(strip.c_str(), out("wg.txt").c_str());
    twoD(topView.c_str(), out("2d.txt").c_str());
    // The z positions come as one text, separated by commas.
    EXPECT_EQ(slices("0, 100", rib.c_str(), out("3d.txt").c_str(), 0, 0), 1);
    for (const char* name : {"wg.txt", "2d.txt", "3d.txt"}) {
        ASSERT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
        // Looking at the first line as well keeps an empty or half-made file from counting as
        // success.
        EXPECT_EQ(FirstLine(folder.Path() / name), "2") << name;
    }

    const std::string missing = (folder.Path() / "none.json").string();
    wg(missing.c_str(), out("wg-missing.txt").c_str());
    twoD(missing.c_str(), out("2d-missing.txt").c_str());
    // Only the slice export is asked for its answer; for the other two the missing file is the
    // sign.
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
    // In \"0, inf\" the first position is good, yet the whole request is refused and not cut down
    // to its valid part. \"5x\" starts like a number and has to be read to its end to be refused.
    for (const char* positions : {"nan", "0, inf", "-inf", "5x"}) {
        const std::filesystem::path out = folder.Path() / "z.txt";
        EXPECT_EQ(slices(positions, rib.c_str(), out.c_str(), 0, 0), 0) << positions;
        EXPECT_FALSE(std::filesystem::exists(out)) << positions;
    }

    const std::filesystem::path pipe = folder.Path() / "pipe.txt", directory = folder.Path() / "folder.txt";
    // Opening a pipe for writing waits until somebody reads from it, and nobody does here, so an
    // export that opened its output without looking at its kind would hang this test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::filesystem::create_directory(directory);
    for (const std::filesystem::path& out : {pipe, directory}) {
        EXPECT_EQ(slices("0", rib.c_str(), out.c_str(), 0, 0), 0) << out;
        wg(strip.c_str(), out.c_str());
    }
    // The pipe must still be a pipe: a finished file moved onto its path would leave a regular
    // file in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // Also catches an export that treats the folder as a place to put a file in.
    EXPECT_TRUE(std::filesystem::is_empty(directory));

    // A fresh copy of the example, so the strip project that SetUp relies on is not changed.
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
    // Stays -1 when the program could not be started, could not be waited for or was ended by a
    // signal, none of which can be mistaken for an exit code.
    int status = -1;
    std::string output;
};
// Starts the caller with the module's path as its first argument and the given ones after it,
// waits for its end and returns its exit code with all it printed. Output goes through a file
// beside the program, not a pipe, so the child cannot stall on a full buffer while the parent
// waits.
CallerRun RunCallerElsewhere(const std::filesystem::path& caller, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{caller.string(), (enginerun::BinDir() / "libdudiv.so").string()};
    // The list of words has to be complete before pointers into it are taken below; growing it
    // afterwards could move the strings and leave argv pointing at freed memory.
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // Both arrays for posix_spawn end with a null pointer, as they carry no length.
    argv.push_back(nullptr);
    std::vector<char*> environment;
    // Copies pointers, not text, so the parent's environment must not change until the child is
    // started. The ten characters compared include the equals sign, so a variable whose name
    // merely begins the same way is kept.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "VENQ_HOME=", 10) != 0) environment.push_back(*entry);
    environment.push_back(nullptr);
    const std::string log = caller.string() + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added. Standard output is sent to the log first and
    // standard error then made a copy of it; the other way round, errors would go to the test's
    // own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    CallerRun run;
    // posix_spawn returns 0 on success and an error number otherwise, unlike calls that return -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after the wait, when the child has written all it is going to write.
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
    // The copy sits in a folder with no libraries in it, so a search beside the running program
    // finds nothing there.
    std::filesystem::copy_file(enginerun::BinDir() / "index_export_caller", caller);

    struct Case {
        const char* kind;
        std::string project;
        const char* output;
    };
    const Case cases[] = {{"wg", strip, "wg.txt"}, {"2d", topView, "2d.txt"}, {"3d", rib, "3d.txt"}};
    for (const Case& c : cases) {
        const std::string output = (elsewhere / c.output).string();
        // The positions are passed for all three kinds, so that one argument list serves the
        // table.
        const CallerRun call = RunCallerElsewhere(caller, {c.kind, c.project, output, "0, 100"});
        EXPECT_EQ(call.status, 0) << c.kind << ": " << call.output;
        // The exit code alone might hide a library that was not found, so the message is looked
        // for in the output too.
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

// One entry fewer than there are nodes: {0, 1, 3} gives {1, 2}. No node or a single one gives an
// empty list; starting at 1 keeps the count from wrapping below zero.
std::vector<double> Differences(const std::vector<double>& nodes)
{
    std::vector<double> steps;
    for (std::size_t i = 1; i < nodes.size(); ++i) steps.push_back(nodes[i] - nodes[i - 1]);
    return steps;
}

// A padded axis through the export, as the circuit tool asks for it.
struct PaddedAxes {
    std::vector<double> stepsY, nodesY, stepsX, nodesX;
    // Profile k has its real part at 2k and its imaginary part at 2k + 1, so profiles[4] is the
    // real part of the third one.
    std::vector<double> profiles[6];  // three profiles, real and imaginary parts
};

// Sizes the outputs for the padded grid, splits the complex profiles into the separate arrays the
// export wants and makes the call. The padding is the same on both sides of an axis. Each output
// is preset to -1, which tells a refused call from one that wrote.
W CallMakeUpPML(const std::vector<double>& nodesY, const std::vector<double>& nodesX, int pmlY, int pmlX,
                const std::vector<Complex> (&profiles)[3], PaddedAxes& out)
{
    const std::vector<double> stepsY = Differences(nodesY), stepsX = Differences(nodesX);
    const W ny = static_cast<W>(stepsY.size()), nx = static_cast<W>(stepsX.size());
    // Both sides are added to the cell count, and the nodes are one more than the cells. A padding
    // of -1 on the test's two cells gives 0, still a valid size, so the refusal can be tested.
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
        // The profiles run along x, so their padded length follows the x cells and not the y
        // cells.
        out.profiles[2 * k].assign(out.stepsX.size(), -1);
        out.profiles[2 * k + 1].assign(out.stepsX.size(), -1);
    }
    auto fn = TheModule().Find<MakeUpPMLFn>("MakeUpPML");
    // The counts come first: cells of y and x, then the padding of each side, y before x. After
    // them each input array is followed by the array for its padded form, and the profiles come as
    // six inputs and then six outputs.
    return fn(ny, nx, pmlY, pmlY, pmlX, pmlX, stepsY.data(), out.stepsY.data(), nodesY.data(), out.nodesY.data(),
              stepsX.data(), out.stepsX.data(), nodesX.data(), out.nodesX.data(), in[0].data(), in[1].data(),
              in[2].data(), in[3].data(), in[4].data(), in[5].data(), out.profiles[0].data(), out.profiles[1].data(),
              out.profiles[2].data(), out.profiles[3].data(), out.profiles[4].data(), out.profiles[5].data());
}

TEST(BendDirectCalls, MakeUpPMLExtendsLinesAndProfiles)
{
    // The cells are uneven, 1 and 2 in y and 0.5, 1 and 0.5 in x, so that repeating the wrong edge
    // cell would give visibly other ends.
    const std::vector<double> nodesY = {0, 1, 3}, nodesX = {0, 0.5, 1.5, 2};
    const std::vector<Complex> profiles[3] = {{1, 2, 3}, {Complex(0, 1), 2, 3}, {4, 5, Complex(6, -1)}};
    PaddedAxes none, padded;
    ASSERT_EQ(CallMakeUpPML(nodesY, nodesX, 0, 0, profiles, none), 1);
    // Without padding the axes have to come back exactly, bit for bit.
    EXPECT_EQ(none.nodesY, nodesY);
    EXPECT_EQ(none.nodesX, nodesX);
    EXPECT_EQ(none.profiles[0], (std::vector<double>{1, 2, 3}));
    // The second profile is i, 2, 3, so its imaginary part is 1, 0, 0; a swap of real and
    // imaginary arrays would show here.
    EXPECT_EQ(none.profiles[3], (std::vector<double>{1, 0, 0}));

    ASSERT_EQ(CallMakeUpPML(nodesY, nodesX, 5, 10, profiles, padded), 1);
    ASSERT_EQ(padded.profiles[4].size(), 3u + 20u);
    // Outer cells repeat the first and last step; profiles repeat their end values.
    EXPECT_DOUBLE_EQ(padded.nodesY.front(), -5.0);
    // Five cells of the last step, 2, beyond the end at 3 give 13, while the near side uses the
    // first step and ends at -5.
    EXPECT_DOUBLE_EQ(padded.nodesY.back(), 3.0 + 5 * 2.0);
    EXPECT_DOUBLE_EQ(padded.nodesX.front(), -10 * 0.5);
    EXPECT_DOUBLE_EQ(padded.stepsX.back(), 0.5);
    EXPECT_EQ(padded.profiles[4].front(), 4.0);
    EXPECT_EQ(padded.profiles[4].back(), 6.0);
    EXPECT_EQ(padded.profiles[5].back(), -1.0);
    // Ten padding cells come first, so index 11 holds the second of the original values.
    EXPECT_EQ(padded.profiles[4][10 + 1], 5.0);

    // A negative padding on one axis is enough to refuse the call, and the x axis, whose own
    // padding is fine, stays unwritten too.
    PaddedAxes untouched;
    EXPECT_EQ(CallMakeUpPML(nodesY, nodesX, -1, 0, profiles, untouched), 0);
    for (double v : untouched.nodesX) EXPECT_EQ(v, -1);
}

// The silicon-rib S-bend example with its offset removed, run once: its mode
// files and index file serve the 3D calls.
struct RibModes {
    // Changes the project, writes it, runs it and works out where the results are. It checks
    // nothing itself: a failed run is left in venq for Rib3D to report.
    RibModes()
    {
        json project = enginerun::LoadExample("examples/bend/rib_sbend_3d/rib_sbend_3d.json");
        json& device = enginerun::FirstConnector(project);
        for (auto& v : device["variables"])
            if (v["name"] == "H") {
                // The number and its expression are set together, so that they agree whichever of
                // the two a reader goes by.
                v["value"] = 0.0;
                v["expression"] = "0";
            }
        const std::string path = folder.Write(project);
        venq = enginerun::RunVenq(path);
        // Not a folder but the common beginning of the result files' names; endings such as
        // .ex.s.efi are appended to it.
        base = (std::filesystem::path(path).parent_path() / "results/System1/Circuit1/SiliconRib/Sim/1").string();
    }
    // Kept as a member because the mode files are read by path long after the run, for as long as
    // calls are made with this object.
    enginerun::ProjectFolder folder;
    enginerun::VenqRun venq;
    std::string base;
};

// The rib's X mode files and cross-section grid as a circuit tool hands them to
// the 3D calls: PML across the guide only, as the example's bend (the rib's mode
// was solved between walls above and below).
struct Rib3D {
    static constexpr int kPmlY = 8, kPmlX = 0;

    // Turns the rib's files into all the arrays the 3D calls take: it reads the mode grid, unfolds
    // a half cross-section, gets the index columns, pads the grid and computes the PML factors. A
    // step that fails leaves its reason in fault and ends the work, since the fatal assertions of
    // the framework cannot be used in a constructor; each test asserts that fault is empty.
    Rib3D()
    {
        if (rib.venq.status != 0) {
            fault = rib.venq.output;
            return;
        }
        efi = rib.base + ".ex.s.efi", efd = rib.base + ".ex.s.efd", hfd = rib.base + ".ex.s.hfd";
        TCDeviceData::TSWaveGuideModeParameter header;
        std::vector<TCDeviceData::TSWaveGuideVariable> lines;
        if (!TCDeviceData::GetWaveGuideModeParameter(efd, header)) {
            fault = "no mode header in " + efd;
            return;
        }
        TCDeviceData::GetWaveGuideVarible(header.K, efd, lines);
        TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, efd, fileY, fileX);
        // Checked before the last line is read below, as back() on an empty list is undefined.
        if (lines.empty()) {
            fault = "no wavelength line in " + efd;
            return;
        }
        fileNy = header.NY;
        fileNx = header.NX;
        sweepFrom = lines.back().From;
        sweepTo = lines.back().To;
        // At least one point, so a file that states none still gives a count the calls accept.
        sweepPoints = std::max(lines.back().Points, 1);
        // With symmetry in use, the file holds just one half of the cross-section in y and the
        // full grid has to be rebuilt from it.
        unfold = header.UseSymmetry == 1;
        // The sign of the mirrored half: -1 where the header gives a symmetry kind other than 0,
        // and +1 for kind 0 or a full cross-section.
        sign = unfold && header.SymmetryKind != 0 ? -1 : 1;
        if (unfold) {
            // Mirrors the nodes about the first one, which is moved to 0. It is left out of this
            // loop and added by the next, so it appears once: {0, 1, 3} becomes {-3, -1, 0, 1, 3},
            // twice the cells of the file.
            for (int i = header.NY; i >= 1; --i) nodesY.push_back(-(fileY[static_cast<std::size_t>(i)] - fileY[0]));
            for (int i = 0; i <= header.NY; ++i) nodesY.push_back(fileY[static_cast<std::size_t>(i)] - fileY[0]);
        } else {
            nodesY = fileY;
        }
        std::vector<Complex> core, cladding;
        TCSBend3DEngine::BuildIndexColumns(rib.base + ".ex.dex", fileY, fileX, unfold, 1.55, core, cladding);
        // One index value is needed for each x cell, and there is one cell fewer than nodes. An
        // index file that could not be used would show here too, as a wrong count.
        if (core.size() != fileX.size() - 1) {
            fault = "index columns do not fit the mode grid";
            return;
        }
        // The cladding fills the second and the third profile; CallBend3D then passes on the
        // padded forms of the first two.
        if (CallMakeUpPML(nodesY, fileX, kPmlY, kPmlX, {core, cladding, cladding}, padded) != 1) {
            fault = "MakeUpPML refused the rib's grid";
            return;
        }
        ny = static_cast<int>(nodesY.size()) - 1, nx = static_cast<int>(fileX.size()) - 1;
        nyp = ny + 2 * kPmlY, nxp = nx + 2 * kPmlX;
        std::vector<Complex> pmlY(static_cast<std::size_t>(nyp)), pmlX(static_cast<std::size_t>(nxp));
        // The routine takes its counts by address, so they need variables of their own. The
        // complex arrays are passed as doubles, which std::complex allows: real and imaginary part
        // lie next to each other.
        const int pmlAcross = kPmlY, pmlAlong = kPmlX;
        PMLBC1D2(&nyp, &pmlAcross, &pmlAcross, padded.stepsY.data(), reinterpret_cast<double*>(pmlY.data()));
        PMLBC1D2(&nxp, &pmlAlong, &pmlAlong, padded.stepsX.data(), reinterpret_cast<double*>(pmlX.data()));
        Split(core, coreRe, coreIm);
        Split(cladding, cladRe, cladIm);
        Split(pmlY, pmlYRe, pmlYIm);
        Split(pmlX, pmlXRe, pmlXIm);
        stepsY = Differences(nodesY);
        stepsX = Differences(fileX);
    }

    // Appends, so the two targets have to be empty at the start; the constructor fills each of
    // them once.
    static void Split(const std::vector<Complex>& v, std::vector<double>& re, std::vector<double>& im)
    {
        for (const Complex& c : v) {
            re.push_back(c.real());
            im.push_back(c.imag());
        }
    }

    // Declared first, so the example has been run and its files exist when the constructor's body
    // begins.
    RibModes rib;
    std::string fault;  // empty when the calls can be made
    std::string efi, efd, hfd;
    // The file's own counts are kept apart from those of the full grid: ny is twice fileNy when
    // the half is unfolded. The padded nyp adds 8 cells a side, and nxp equals nx.
    int fileNy = 0, fileNx = 0, ny = 0, nx = 0, nyp = 0, nxp = 0, sign = 1;
    bool unfold = false;
    double sweepFrom = 0, sweepTo = 0;
    int sweepPoints = 1;
    std::vector<double> fileY, fileX, nodesY, stepsY, stepsX;
    PaddedAxes padded;
    std::vector<double> coreRe, coreIm, cladRe, cladIm, pmlYRe, pmlYIm, pmlXRe, pmlXIm;
};

// The arguments of the 3D calls that have ranges, each inside its range
// (integers as doubles, converted to words at the call): a short S-bend
// without offset by default.
struct Call3DArguments {
    // The S-bend's length and offset do double duty: for bend type 2 the same two arguments are
    // the semi-axes b and a.
    double lambda = 1.55, w1 = 0.48, w2 = 0.48, l1 = 1, l2 = 1, length = 20, offset = 0, shape = 1.0, delta = 0;
    double dz = 0.2, solverTolerance = 1e-8, angle = 90, angleStep = 1.0;
    double padeOrder = 1, maxIterations = 250, scanIndex = 0, scanPoints = 1, bendType = 1, pathType = 1;
    // Mode counts for each port; the result matrices need modes1 + modes2 rows. The width sample
    // is used for both ports.
    double modes1 = 1, modes2 = 1, fileSamples = 1, widthSample = 0;
    double alpha = 0.5, relTolerance = 0;
};

// Passes three grids side by side: the one of the mode file, the full one and the padded one.
// fileX appears for both the first and the second, as only y is mirrored. The results for the two
// polarisations go to co and cross; refusal tests may pass one matrix for both, since nothing is
// written then.
W CallBend3D(const Rib3D& r, const Call3DArguments& c, SMatrix& co, SMatrix& cross)
{
    const auto w = [](double v) { return static_cast<W>(v); };
    const int modes[2] = {static_cast<int>(c.modes1), static_cast<int>(c.modes2)};
    const int samples[2] = {static_cast<int>(c.widthSample), static_cast<int>(c.widthSample)};
    const double widths[2] = {c.w1, c.w2};
    // Names the files of the second polarisation beside those of the first; they differ from each
    // other only in .ey for .ex.
    const std::string efi2 = r.rib.base + ".ey.s.efi", efd2 = r.rib.base + ".ey.s.efd", hfd2 = r.rib.base + ".ey.s.hfd";
    Rib3D& m = const_cast<Rib3D&>(r);  // the export takes the input profiles as non-const arrays
    auto bend = TheModule().Find<NumericalBend3DFn>("NumericalBend3D");
    return bend(0, 0, 2, r.unfold ? 1 : 0, r.sign, r.sweepFrom, r.sweepTo, w(c.fileSamples), 1.55, 1.55,
                w(c.scanPoints), w(c.scanIndex), c.lambda, modes, widths, samples, m.coreRe.data(), m.coreIm.data(),
                m.cladRe.data(), m.cladIm.data(), m.padded.profiles[0].data(), m.padded.profiles[1].data(),
                m.padded.profiles[2].data(), m.padded.profiles[3].data(), c.l1, c.l2, c.length, c.offset, c.shape,
                c.delta, r.fileNy, r.fileNx, r.fileY.data(), r.fileX.data(), r.ny, r.nx, r.nodesY.data(),
                r.fileX.data(), r.nyp, r.nxp, r.padded.nodesY.data(), r.padded.nodesX.data(), Rib3D::kPmlY,
                Rib3D::kPmlY, Rib3D::kPmlX, Rib3D::kPmlX, r.stepsY.data(), r.stepsX.data(), r.padded.stepsY.data(),
                r.padded.stepsX.data(), m.pmlYRe.data(), m.pmlYIm.data(), m.pmlXRe.data(), m.pmlXIm.data(), c.dz,
                co.re.data(), co.im.data(), cross.re.data(), cross.im.data(), w(c.pathType), 0, w(c.padeOrder), c.alpha,
                1, c.relTolerance, w(c.maxIterations), c.solverTolerance, r.efi.c_str(), r.efd.c_str(), r.hfd.c_str(),
                efi2.c_str(), efd2.c_str(), hfd2.c_str(), c.angle, c.angleStep, w(c.bendType));
}

// The straight guide has one kind of port, so just modes1 counts, and one result matrix. The mode
// file is an argument of its own so that a test can name one that does not exist.
W CallStraight3D(const Rib3D& r, const Call3DArguments& c, const std::string& efi, SMatrix& s)
{
    const int samples[2] = {static_cast<int>(c.widthSample), static_cast<int>(c.widthSample)};
    auto straight = TheModule().Find<Straight3DFn>("Straight3DWaveguide");
    return straight(r.sweepFrom, r.sweepTo, static_cast<W>(c.fileSamples), 1.55, 1.55, static_cast<W>(c.scanPoints),
                    static_cast<W>(c.scanIndex), c.lambda, samples, static_cast<W>(c.modes1), c.length, s.re.data(),
                    s.im.data(), efi.c_str());
}

TEST(BendDirectCalls, Bend3DWithoutOffsetIsTheStraight3DGuide)
{
    const Rib3D rib;
    ASSERT_TRUE(rib.fault.empty()) << rib.fault;
    Call3DArguments call;
    // The number of samples has to describe the mode file, so it is taken from the file's header
    // and not from the default of 1.
    call.fileSamples = rib.sweepPoints;
    Call3DArguments straightCall = call;
    // The bend's path includes its two ends, so the straight guide is 1 + 1 + 20 = 22 long.
    straightCall.length = call.l1 + call.l2 + call.length;
    SMatrix co(2, 9.0), cross(2, 9.0), straight(2, 9.0);
    ASSERT_EQ(CallBend3D(rib, call, co, cross), 1);
    ASSERT_EQ(CallStraight3D(rib, straightCall, rib.efi, straight), 1);
    EXPECT_NEAR(std::abs(straight.At(1)), 1.0, 1e-9);
    // Exactly zero: the straight guide has no junction that could reflect.
    EXPECT_EQ(straight.At(0), Complex(0, 0));
    // The size of the complex difference bounds the errors of magnitude and phase together.
    EXPECT_LT(std::abs(co.At(1) - straight.At(1)), 2e-3) << co.At(1) << " against " << straight.At(1);
    EXPECT_LT(std::abs(co.At(2) - straight.At(2)), 2e-3) << co.At(2) << " against " << straight.At(2);

    // Refused: mode counts of (2, 0), a mode file that does not exist.
    Call3DArguments oneSided = call;
    // The sum is still 2 and would fit the matrices, so a check of the total alone would miss the
    // empty port.
    oneSided.modes1 = 2;
    oneSided.modes2 = 0;
    SMatrix untouched(2, 9.0);
    EXPECT_EQ(CallStraight3D(rib, call, rib.rib.base + ".none.efi", untouched), 0);
    EXPECT_EQ(CallBend3D(rib, oneSided, untouched, untouched), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(untouched.At(k), Complex(9.0, 9.0)) << k;

    // Refused as well, with nothing written: values outside the domain of a
    // bend (a denormal wavelength once answered 1).
    struct Outside {
        const char* name;
        double lambda;
        W padeOrder;
        double alpha, relTolerance;
    };
    // The wavelength 5e-324 is the smallest double above zero, so a plain test for a positive
    // value would accept it; the domain needs a real lower limit.
    const Outside outside[] = {{"wavelength 5e-324", 5e-324, 1, 0.5, 0.0},
                               {"Pade order 10^6", 1.55, 1000000, 0.5, 0.0},
                               {"Alpha 1e308", 1.55, 1, 1e308, 0.0},
                               {"Alpha -1e308", 1.55, 1, -1e308, 0.0},
                               {"tolerance -1", 1.55, 1, 0.5, -1.0}};
    for (const Outside& c : outside) {
        Call3DArguments refused = call;
        refused.lambda = c.lambda;
        refused.padeOrder = static_cast<double>(c.padeOrder);
        refused.alpha = c.alpha;
        refused.relTolerance = c.relTolerance;
        SMatrix s(2, 9.0);
        EXPECT_EQ(CallBend3D(rib, refused, s, s), 0) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.At(k), Complex(9.0, 9.0)) << c.name;
    }
}

// The 2D calls refuse what no bend can be, before computing or writing: a
// denormal wavelength, index, width or window (each once answered 1 with
// |S| = 0), the step's settings outside their range, and more cells than a
// call marches (10^6 cells once ran for minutes).
TEST(BendDirectCalls, CallsRefuseValuesOutsideTheirDomain)
{
    // The defaults form a valid call; each case gets a fresh copy and spoils one member.
    struct Call {
        double lambda = 1.55, core = 1.5, cladding = 1.45, width = 4.0, window = 20.0, cellWidth = 0.1;
        W cells = 200, padeOrder = 1;
        double alpha = 0.5, relTolerance = 0.0;
    };
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
    };
    // The smallest positive double. It passes a test for greater than zero, while dividing by it
    // overflows.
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
        // Built after the change, so the array really has as many entries as the call is told: the
        // case with 10^6 cells is refused for its size and not for a short array.
        const std::vector<double> widths(static_cast<std::size_t>(c.cells), c.cellWidth);
        // These three settings are arguments of the numerical call alone. Changing one leaves the
        // other two calls with good arguments, so they are left out for such a case.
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
            // This call takes no line, so the cases that spoil the window, the cell width or the
            // cell count leave it valid and it has to answer 1.
            EXPECT_EQ(straightFn(2, c.lambda, 1, 1, c.width, c.core, c.cladding, 10.0, straight.re.data(),
                                 straight.im.data()),
                      c.lambda == denormal || c.core == denormal || c.cladding == denormal || c.width == denormal ? 0
                                                                                                                  : 1)
                << t.name;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(numerical.At(k), Complex(7.0, 7.0)) << t.name;
    }
}

// Each bound of the two 3D calls, one value just outside it: refused with 0 and
// nothing written; the same arguments in range give 1 (a short S-bend and a
// quarter circle of radius 4 um).
TEST(BendDirectCalls, Bend3DCallsRefuseAValueJustOutsideEachBound)
{
    const Rib3D rib;
    ASSERT_TRUE(rib.fault.empty()) << rib.fault;
    Call3DArguments sBend;
    sBend.fileSamples = rib.sweepPoints;
    // Kept short so that the successful control runs cost little. With ends of 1 each the path is
    // 1 + 2 + 1 = 4, the number behind the step-count row for the S-bend.
    sBend.length = 2;
    sBend.offset = 0.2;
    Call3DArguments ellipse = sBend;
    ellipse.bendType = 2;
    ellipse.offset = ellipse.length = 4;  // the semi-axes a and b
    ellipse.angleStep = 3;
    // kBend is a mark for rows that hold for both kinds of bend and not a call of its own. These
    // names hide the outer kStraight, which is 1; here it is 8.
    enum { kBend = 1, kSBend = 2, kEllipse = 4, kStraight = 8 };
    struct Row {
        int calls;
        const char* name;
        double Call3DArguments::*argument;
        double value;
    };
    using A = Call3DArguments;
    // Stands for both kinds of bend through kBend, and for the straight guide.
    constexpr int kAll = kBend | kStraight;
    // For the ellipse, a and b are set through offset and length, so the rows on H and L are
    // limited to the S-bend and the same members come back under the names a and b. Step counts
    // pass 1e6 through the step: 4 is the S-bend's path, 2 the ellipse's two straight ends and 90
    // its angle.
    const Row rows[] = {
        {kAll, "wavelength 0", &A::lambda, 0},
        {kAll, "wavelength above 100", &A::lambda, Above(100)},
        {kAll, "modes 0", &A::modes1, 0},
        {kAll, "sweep points 0", &A::scanPoints, 0},
        {kAll, "wavelength index -1", &A::scanIndex, -1},
        {kAll, "wavelength index at the count", &A::scanIndex, 1},
        {kAll, "width sample -1", &A::widthSample, -1},
        {kAll, "file samples 0", &A::fileSamples, 0},
        {kStraight, "length below 0", &A::length, Below(0)},
        {kStraight, "length above 1e5", &A::length, Above(1e5)},
        {kBend, "port 2 modes 0", &A::modes2, 0},
        {kBend, "W1 0", &A::w1, 0},
        {kBend, "W1 above 1e5", &A::w1, Above(1e5)},
        {kBend, "W2 0", &A::w2, 0},
        {kBend, "W2 above 1e5", &A::w2, Above(1e5)},
        {kBend, "L1 below 0", &A::l1, Below(0)},
        {kBend, "L1 above 1e5", &A::l1, Above(1e5)},
        {kBend, "L2 below 0", &A::l2, Below(0)},
        {kBend, "L2 above 1e5", &A::l2, Above(1e5)},
        {kBend, "Delta above 1e5", &A::delta, Above(1e5)},
        {kBend, "Delta below -1e5", &A::delta, Below(-1e5)},
        {kBend, "dz 0", &A::dz, 0},
        // A step count's bound a relative 1e-9 beyond: its quotient may round back onto the bound.
        {kSBend, "dz giving more than 1e6 steps", &A::dz, 4.0 / 1e6 * (1 - 1e-9)},
        {kEllipse, "dz giving the straight ends more than 1e6 steps", &A::dz, 2.0 / 1e6 * (1 - 1e-9)},
        {kBend, "Pade order 0", &A::padeOrder, 0},
        {kBend, "iterations 0", &A::maxIterations, 0},
        {kBend, "solver tolerance 0", &A::solverTolerance, 0},
        {kBend, "bend type 3", &A::bendType, 3},
        {kSBend, "path type 0", &A::pathType, 0},
        {kSBend, "path type 5", &A::pathType, 5},
        {kSBend, "S-bend length 0", &A::length, 0},
        {kSBend, "S-bend length above 1e5", &A::length, Above(1e5)},
        {kSBend, "H above 1e5", &A::offset, Above(1e5)},
        {kSBend, "H below -1e5", &A::offset, Below(-1e5)},
        {kEllipse, "angle 0", &A::angle, 0},
        {kEllipse, "angle above 360", &A::angle, Above(360)},
        {kEllipse, "a 0", &A::offset, 0},
        {kEllipse, "a above 1e5", &A::offset, Above(1e5)},
        {kEllipse, "b 0", &A::length, 0},
        {kEllipse, "b above 1e5", &A::length, Above(1e5)},
        {kEllipse, "angle step 0", &A::angleStep, 0},
        {kEllipse, "angle step giving more than 1e6 steps", &A::angleStep, 90.0 / 1e6 * (1 - 1e-9)},
    };
    // Runs the valid call first and then each row that applies to it. A fatal failure in the
    // control run leaves just this lambda, so the calls after it are still checked.
    const auto check = [&](int call, const char* callName, const Call3DArguments& inRange) {
        const auto run = [&](const Call3DArguments& arguments, SMatrix& co, SMatrix& cross) {
            // The straight guide fills co alone; cross then keeps its preset value, which the
            // check below expects anyway.
            return call == kStraight ? CallStraight3D(rib, arguments, rib.efi, co)
                                     : CallBend3D(rib, arguments, co, cross);
        };
        SMatrix co(2, 9.0), cross(2, 9.0);
        ASSERT_EQ(run(inRange, co, cross), 1) << callName;
        EXPECT_NE(co.At(1), Complex(9.0, 9.0)) << callName;
        for (const Row& row : rows) {
            // A row applies when it names the call, or when it carries kBend and the call is a
            // bend. For the S-bend, 2 & 9 is 0 for a kAll row, and the second half lets it
            // through; for the straight guide a row with kBend alone is skipped.
            if (!(row.calls & call) && !(call != kStraight && (row.calls & kBend))) continue;
            Call3DArguments arguments = inRange;
            arguments.*row.argument = row.value;
            SMatrix refusedCo(2, 9.0), refusedCross(2, 9.0);
            EXPECT_EQ(run(arguments, refusedCo, refusedCross), 0) << callName << ": " << row.name;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(refusedCo.At(k), Complex(9.0, 9.0)) << callName << ": " << row.name;
                EXPECT_EQ(refusedCross.At(k), Complex(9.0, 9.0)) << callName << ": " << row.name;
            }
        }
    };
    check(kSBend, "NumericalBend3D, S-bend", sBend);
    check(kEllipse, "NumericalBend3D, elliptic bend", ellipse);
    // The straight guide takes its length of 2, wavelength and sample settings from the S-bend's
    // arguments and ignores the rest.
    check(kStraight, "Straight3DWaveguide", sBend);
}

}  // namespace
