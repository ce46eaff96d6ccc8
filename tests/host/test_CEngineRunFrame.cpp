// The run frame every engine shares: result naming and folders, the previous
// results retired, files opened, listed and headed, the structure scan's
// values, the scan and wavelength loops, and the three endings (kept,
// cancelled, failed).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/OwnedList.h"
#include "host/CEngineRunFrame.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;

namespace {

class RunFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("venq-run-frame-" + std::to_string(::getpid()));
        fs::remove_all(root);
        device.Folder = (root / "dev").string();
        device.Number = 3;
        previousSink =
            plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { messages.push_back(r.text); });
    }
    void TearDown() override
    {
        plat::SetMessageBoxSink(previousSink);
        fs::remove_all(root);
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A variable of the device from `from` to `to` in `points` points; the
    // first one added is its wavelength.
    TCEngParameter& Wavelength(const char* from, const char* to, const char* points)
    {
        auto variable = MakeOwned<TCEngParameter>();
        TCEngParameter& w = *variable;
        w.From = from;
        w.To = to;
        w.Points = points;
        device.AddVar(std::move(variable));
        return w;
    }
    // A scanned design variable from `from` to `to` in `points` points.
    TCEngParameter& Scan(const char* from, const char* to, const char* points)
    {
        if (device.GetVarsCount() == 0) Wavelength("1.55", "1.55", "1");
        device.ScanFlag = 1;
        TCEngParameter& variable = Wavelength(from, to, points);
        variable.Scanned = 1;
        return variable;
    }

    fs::path root;
    TCDeviceData device;
    TCEngine engine;
    std::vector<std::string> messages;
    plat::MessageBoxSink previousSink;
};

TEST_F(RunFrame, PreparesTheResultFolderAndRetiresThePreviousResults)
{
    const fs::path sim = root / "dev" / "Sim";
    Write(sim / "3.ex.spm", "old");
    Write(sim / "3.ey.spm", "old");
    {
        TCEMUtil::TResultFileRun run;
        TEngineRunFrame frame(engine, device);
        ASSERT_TRUE(frame.PrepareResults(true));
        EXPECT_EQ(frame.Base(), (sim / "3").string());
        std::FILE* x = frame.OpenSParameters(frame.Base() + ".ex.spm");
        ASSERT_NE(x, nullptr);
        std::fputs("new\n", x);
        EXPECT_EQ(frame.Finish(), TResultFileList{frame.Base() + ".ex.spm"});
    }
    // The file written again replaces its old version; the one not written goes.
    EXPECT_NE(Read(sim / "3.ex.spm").find("new"), std::string::npos);
    EXPECT_FALSE(fs::exists(sim / "3.ey.spm"));

    TCDeviceData noFolder;
    TEngineRunFrame frame(engine, noFolder);
    EXPECT_FALSE(frame.PrepareResults(true));
}

TEST_F(RunFrame, NumberedResultsRetireNothing)
{
    // The device is number 3; its waveguide mode files are number 1, beside
    // the 3D field results of a device numbered 1, which stay.
    const fs::path sim = root / "dev" / "Sim";
    Write(sim / "1.xy.ex.s.fld", "device 1's field");
    {
        TCEMUtil::TResultFileRun run;
        TEngineRunFrame frame(engine, device);
        ASSERT_TRUE(frame.PrepareNumberedResults(1));
        EXPECT_EQ(frame.Base(), (sim / "1").string());
        ASSERT_NE(frame.Open(frame.Base() + ".ex.dex", true), nullptr);
        EXPECT_EQ(frame.Finish(), TResultFileList{frame.Base() + ".ex.dex"});
    }
    EXPECT_TRUE(fs::exists(sim / "1.ex.dex"));
    EXPECT_EQ(Read(sim / "1.xy.ex.s.fld"), "device 1's field");

    TCDeviceData noFolder;
    TEngineRunFrame frame(engine, noFolder);
    EXPECT_FALSE(frame.PrepareNumberedResults(1));
}

TEST_F(RunFrame, ADroppedFileGoesFromTheDiskAndTheList)
{
    const fs::path sim = root / "dev" / "Sim";
    Write(sim / "3.xy.ey.s.fld", "previous run");
    TEngineRunFrame frame(engine, device);
    ASSERT_TRUE(frame.PrepareResults(false));
    const std::string x = frame.Base() + ".xy.ex.s.fld", y = frame.Base() + ".xy.ey.s.fld";
    std::FILE* xFile = frame.Open(x, true);
    ASSERT_NE(xFile, nullptr);
    ASSERT_NE(frame.Open(y, true), nullptr);
    EXPECT_EQ(frame.File(x), xFile);
    EXPECT_EQ(frame.File(frame.Base() + ".xz.ex.s.fld"), nullptr);  // never opened
    std::fputs("y part\n", frame.File(y));
    frame.Drop(y);
    EXPECT_EQ(frame.File(y), nullptr);
    EXPECT_FALSE(fs::exists(y));  // neither the part written nor the previous run's file
    frame.Drop(y);                // a second drop changes nothing
    std::fputs("x\n", xFile);
    EXPECT_EQ(frame.Finish(), TResultFileList{x});
    EXPECT_EQ(Read(x), "x\n");
    EXPECT_FALSE(fs::exists(y));
}

TEST_F(RunFrame, AGivenUpFileLeavesThePreviousOneEvenAfterACancel)
{
    const fs::path sim = root / "dev" / "Sim";
    Write(sim / "3.eqi", "previous run");
    TEngineRunFrame frame(engine, device);
    ASSERT_TRUE(frame.PrepareResults(false));
    const std::string eqi = frame.Base() + ".eqi", dex = frame.Base() + ".ex.dex";
    ASSERT_NE(frame.Open(eqi, true), nullptr);
    ASSERT_NE(frame.Open(dex, true), nullptr);
    std::fputs("new part\n", frame.File(eqi));
    frame.GiveUp(eqi);
    EXPECT_EQ(frame.File(eqi), nullptr);
    engine.Cancel = true;
    EXPECT_TRUE(frame.Finish().empty());
    EXPECT_EQ(Read(sim / "3.eqi"), "previous run");  // given up: not the frame's to delete
    EXPECT_FALSE(fs::exists(dex));                   // still open at the cancel: deleted
}

TEST_F(RunFrame, EndingsKeepDeleteOrDropTheFiles)
{
    enum class End { Finish, Cancel, Fail, Abandon };
    struct Case {
        const char* name;
        End end;
        bool kept;
    };
    for (const Case& c : {Case{"kept", End::Finish, true}, Case{"cancelled", End::Cancel, false},
                          Case{"failed", End::Fail, false}, Case{"abandoned", End::Abandon, false}}) {
        engine.Cancel = false;
        messages.clear();
        TEngineRunFrame frame(engine, device);
        ASSERT_TRUE(frame.PrepareResults(false));
        const std::string field = frame.Base() + ".ex.fld", listedLater = frame.Base() + ".ex.phi";
        ASSERT_NE(frame.Open(field, false), nullptr);
        ASSERT_NE(frame.Open(listedLater, false), nullptr);
        EXPECT_TRUE(frame.Listed().empty()) << c.name;
        frame.Listed().push_back(listedLater);
        frame.Listed().push_back(field);
        if (c.end == End::Cancel) engine.Cancel = true;
        if (c.end == End::Fail) {
            const std::optional<TResultFileList> none = frame.Fail("There are some errors (disk full)", true);
            EXPECT_FALSE(none.has_value());
            EXPECT_EQ(messages, std::vector<std::string>{"There are some errors (disk full)"});
        } else if (c.end == End::Abandon) {
            // The engine has shown its own message: the frame shows none.
            const std::optional<TResultFileList> none = frame.Abandon();
            EXPECT_FALSE(none.has_value());
            EXPECT_TRUE(messages.empty());
        } else {
            const TResultFileList list = frame.Finish();
            const TResultFileList expected = c.kept ? TResultFileList{listedLater, field} : TResultFileList{};
            EXPECT_EQ(list, expected) << c.name;
        }
        EXPECT_EQ(fs::exists(field), c.kept) << c.name;
        EXPECT_EQ(fs::exists(listedLater), c.kept) << c.name;
        fs::remove_all(root);
    }
}

// A file the run could not make or write is left off the list and named,
// with the system's reason, in one message; the files written stay listed.
TEST_F(RunFrame, AFileThatCouldNotBeWrittenIsNamedAndNotListed)
{
    device.Name = "Guide";
    TEngineRunFrame frame(engine, device);
    ASSERT_TRUE(frame.PrepareResults(true));
    const std::string written = frame.Base() + ".ex.spm", blocked = frame.Base() + ".ey.spm";
    // A folder of the file's name leaves the rename nothing to replace.
    fs::create_directories(blocked);
    Write(fs::path(blocked) / "inside", "x");
    ASSERT_NE(frame.Open(written, true), nullptr);
    std::FILE* file = frame.Open(blocked, true);
    ASSERT_NE(file, nullptr);
    std::fputs("rows\n", file);
    const std::string missing = (root / "no-such-folder" / "3.ex.fld").string();
    EXPECT_EQ(frame.Open(missing, true), nullptr);

    const TResultFileList list = frame.Finish();
    EXPECT_EQ(list, TResultFileList{written});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Device \"Guide\": result files could not be written", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("\"" + blocked + "\": "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\"" + missing + "\": No such file or directory"), std::string::npos) << messages[0];
}

// A run that fails for want of memory says which device and which grid.
TEST_F(RunFrame, AnAllocationFailureNamesTheDeviceAndItsGrid)
{
    device.Name = "Strip";
    device.XLines = MakeOwned<TCDvector>(120);
    device.YLines = MakeOwned<TCDvector>(80);
    TEngineRunFrame frame(engine, device);
    try {
        throw std::bad_alloc();
    } catch (const std::exception& error) {
        frame.Fail(std::string("There are some errors (") + error.what() + ")", true);
    }
    try {
        throw std::runtime_error("disk full");
    } catch (const std::exception& error) {
        frame.Fail(error.what(), true);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Device \"Strip\": not enough memory for its grid of 120 X x 80 Y mesh lines", 0), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find("(std::bad_alloc)"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], "disk full");
}

TEST_F(RunFrame, APolarisationFileForEachPolarisationAskedForXBeforeY)
{
    struct Case {
        bool x, y, sParameters;
        std::vector<std::string> suffixes;
    };
    for (const Case& c : {Case{true, false, true, {".ex.spm"}}, Case{false, true, true, {".ey.spm"}},
                          Case{true, true, true, {".ex.spm", ".ey.spm"}},
                          Case{true, true, false, {".ex.fld", ".ey.fld"}}, Case{false, false, true, {}}}) {
        TEngineRunFrame frame(engine, device);
        ASSERT_TRUE(frame.PrepareResults(c.sParameters));
        const std::vector<TPolarisationFile> files = frame.OpenPolarisationFiles(c.x, c.y, c.sParameters);
        ASSERT_EQ(files.size(), c.suffixes.size());
        TResultFileList paths;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].Path, frame.Base() + c.suffixes[i]);
            EXPECT_EQ(files[i].Y, c.suffixes[i].starts_with(".ey"));
            EXPECT_EQ(frame.File(files[i].Path), files[i].File);
            paths.push_back(files[i].Path);
        }
        // S-parameter files are listed when opened; a field run lists its
        // file when it writes the first block.
        EXPECT_EQ(frame.Listed(), c.sParameters ? paths : TResultFileList{});
        frame.Listed() = paths;
        EXPECT_EQ(frame.Finish(), paths);
        for (const std::string& path : paths)
            EXPECT_EQ(Read(path).starts_with("%"), c.sParameters) << path;  // the S-parameter header
    }
}

TEST_F(RunFrame, RefusalShowsTheMessageAndCancels)
{
    TEngineRunFrame frame(engine, device);
    frame.Refuse("Bend data check: the propagation step must be positive");
    EXPECT_TRUE(engine.Cancel);
    EXPECT_EQ(messages, std::vector<std::string>{"Bend data check: the propagation step must be positive"});
    EXPECT_TRUE(frame.Finish().empty());
}

TEST_F(RunFrame, ScanPointsRunEvenlyFromTheFirstToTheLastValue)
{
    {
        TEngineRunFrame frame(engine, device);
        EXPECT_EQ(frame.Scanned(), nullptr);  // no scan run
        EXPECT_EQ(frame.ScanPoints(), 1);
        frame.SetScanPoint(0);  // nothing to set
    }
    {
        // A scan flag on a device with its wavelength alone: the wavelength is
        // swept by the run, never scanned as a structure parameter.
        TCEngParameter& wavelength = Wavelength("1.5", "1.6", "3");
        device.ScanFlag = 1;
        TEngineRunFrame frame(engine, device);
        EXPECT_EQ(frame.Scanned(), nullptr);
        EXPECT_EQ(frame.ScanPoints(), 1);
        wavelength.Current = 1.55L;
        frame.SetScanPoint(2);
        EXPECT_EQ(wavelength.Current, 1.55L);
        device.ClearVarsList();
        device.ScanFlag = 0;
    }
    TCEngParameter& width = Scan("0.4", "0.6", "5");
    TEngineRunFrame frame(engine, device);
    ASSERT_EQ(frame.Scanned(), &width);
    ASSERT_EQ(frame.ScanPoints(), 5);
    const long double from = width.GetFrom(), to = width.GetTo();
    for (int k = 0; k < 5; ++k) {
        frame.SetScanPoint(k);
        EXPECT_EQ(width.Current, from + (to - from) * static_cast<long double>(k) / 4) << k;
    }
    frame.SetScanPoint(4);
    EXPECT_EQ(width.Current, to);
    // One point (or a count that is no number): the first value.
    width.Points = "none";
    EXPECT_EQ(frame.ScanPoints(), 1);
    frame.SetScanPoint(0);
    EXPECT_EQ(width.Current, from);
}

TEST_F(RunFrame, TheScanLoopSetsEachPointBeforeItsBodyAndStopsWhenAsked)
{
    TCEngParameter& width = Scan("0.4", "0.6", "3");
    const TEngineRunFrame frame(engine, device);
    std::vector<int> ran;
    std::vector<long double> seen;
    auto record = [&](int k) {
        ran.push_back(k);
        seen.push_back(width.Current);
        return true;
    };
    EXPECT_TRUE(frame.ForEachScanPoint(record));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (int k = 0; k < 3; ++k) {
        frame.SetScanPoint(k);
        EXPECT_EQ(seen[k], width.Current) << k;
    }

    // The body stops the loop at point 1.
    ran.clear();
    EXPECT_FALSE(frame.ForEachScanPoint([&](int k) {
        ran.push_back(k);
        return k < 1;
    }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));

    // A cancel during point 0 ends the loop before point 1 is set or run.
    ran.clear();
    frame.SetScanPoint(0);
    EXPECT_FALSE(frame.ForEachScanPoint([&](int k) {
        ran.push_back(k);
        engine.Cancel = true;
        return true;
    }));
    EXPECT_EQ(ran, std::vector<int>{0});
    frame.SetScanPoint(0);
    const long double first = width.Current;
    width.Current = -1;
    EXPECT_FALSE(frame.ForEachScanPoint(record));  // already cancelled: nothing runs or is set
    EXPECT_EQ(width.Current, -1);
    EXPECT_NE(first, -1);

    // A run without a scan has one point and sets nothing.
    engine.Cancel = false;
    TCDeviceData plain;
    ran.clear();
    EXPECT_TRUE(TEngineRunFrame(engine, plain).ForEachScanPoint([&](int k) {
        ran.push_back(k);
        return true;
    }));
    EXPECT_EQ(ran, std::vector<int>{0});
}

TEST_F(RunFrame, EachSweepRuleGivesTheDoublesOfItsFormula)
{
    // The formulas as the engines wrote them (point numbers from 0 or from 1),
    // each of which a rule must give to the last bit.
    using Formula = double (*)(double from, double to, int n, int i);
    struct Case {
        const char* written;
        TSweepRule rule;
        Formula formula;
    };
    const Case cases[] = {
        {"from + (to - from) * i / (n - 1)", TSweepRule::SpanTimesIndex,
         [](double from, double to, int n, int i) { return n <= 1 ? from : from + (to - from) * i / (n - 1); }},
        {"from + (w - 1) * (to - from) / (n - 1), w from 1", TSweepRule::SpanTimesIndex,
         [](double from, double to, int n, int i) {
             const int w = i + 1;
             return n > 1 ? from + (w - 1) * (to - from) / (n - 1) : from;
         }},
        {"from + i * step, step (to - from) / (n - 1) or 0", TSweepRule::IndexTimesStep,
         [](double from, double to, int n, int i) {
             const double step = n > 1 ? (to - from) / (n - 1) : 0.0;
             return from + i * step;
         }},
        {"from + i * step, step (to - from) / (n - 1) or to - from", TSweepRule::IndexTimesStep,
         [](double from, double to, int n, int i) {
             const double step = n == 1 ? to - from : (to - from) / (n - 1);
             return from + i * step;
         }},
        {"from + (to - from) / (n - 1) * (v - 1), v from 1", TSweepRule::IndexTimesStep,
         [](double from, double to, int n, int i) {
             const int v = i + 1;
             return n == 1 ? from : from + (to - from) / (n - 1) * (v - 1);
         }},
        {"from + (v - 1.0) / (n - 1) * (to - from), v from 1", TSweepRule::FractionOfSpan,
         [](double from, double to, int n, int i) {
             const int v = i + 1;
             return n == 1 ? from : from + (v - 1.0) / (n - 1) * (to - from);
         }},
    };
    struct Sweep {
        const char *from, *to, *points;
    };
    const Sweep sweeps[] = {{"1.5", "1.6", "7"},     {"1.5", "1.6", "101"},  {"1.55", "1.55", "1"},
                            {"1.6", "1.5", "7"},     {"1.31", "1.57", "33"}, {"1.55", "1.56", "0"},
                            {"0.3e1", "1e-1", "13"}, {"1.5", "1.6", "1001"}};
    for (const Sweep& sw : sweeps) {
        device.ClearVarsList();
        TCEngParameter& wavelength = Wavelength(sw.from, sw.to, sw.points);
        const double from = static_cast<double>(wavelength.GetFrom()), to = static_cast<double>(wavelength.GetTo());
        const int n = std::max(1, wavelength.GetPoints());
        const TEngineRunFrame frame(engine, device);
        for (const Case& c : cases) {
            const TWavelengthSweep sweep = frame.Wavelengths(c.rule);
            ASSERT_EQ(sweep.Points, n);
            for (int i = 0; i < n; ++i) {
                const double expected = c.formula(from, to, n, i);
                EXPECT_EQ(sweep.At(i), expected)
                    << c.written << ", " << sw.from << " .. " << sw.to << " in " << n << ", point " << i;
            }
        }
    }
    // The rules are not one in disguise: on 1.5 .. 1.6 in 1001 points each
    // gives a value another does not (on shorter sweeps the sum with `from`
    // mostly rounds their differences away).
    device.ClearVarsList();
    Wavelength("1.5", "1.6", "1001");
    const TEngineRunFrame frame(engine, device);
    const TWavelengthSweep a = frame.Wavelengths(TSweepRule::SpanTimesIndex),
                           b = frame.Wavelengths(TSweepRule::IndexTimesStep),
                           c = frame.Wavelengths(TSweepRule::FractionOfSpan);
    bool abDiffer = false, acDiffer = false, bcDiffer = false;
    for (int i = 0; i < 1001; ++i) {
        abDiffer |= a.At(i) != b.At(i);
        acDiffer |= a.At(i) != c.At(i);
        bcDiffer |= b.At(i) != c.At(i);
    }
    EXPECT_TRUE(abDiffer && acDiffer && bcDiffer);
}

TEST_F(RunFrame, TheWavelengthLoopSetsTheVariableAndStopsWhenAsked)
{
    TCEngParameter& wavelength = Wavelength("1.5", "1.6", "5");
    wavelength.Current = 1.55L + 1e-17L;  // a current value that is no double
    const TEngineRunFrame frame(engine, device);
    const TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::SpanTimesIndex);
    EXPECT_EQ(sweep.Variable, &wavelength);
    std::vector<int> ran;
    EXPECT_TRUE(frame.ForEachWavelength(sweep, [&](int i, double lambda) {
        ran.push_back(i);
        EXPECT_EQ(lambda, sweep.At(i));
        EXPECT_EQ(wavelength.Current, static_cast<long double>(lambda));
        return true;
    }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sweep.At(4), 1.6);

    ran.clear();
    EXPECT_FALSE(frame.ForEachWavelength(sweep, [&](int i, double) {
        ran.push_back(i);
        return i < 2;
    }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    ran.clear();
    EXPECT_FALSE(frame.ForEachWavelength(sweep, [&](int i, double) {
        ran.push_back(i);
        engine.Cancel = true;
        return true;
    }));
    EXPECT_EQ(ran, std::vector<int>{0});
    engine.Cancel = false;

    // A field run: the current value alone, as the double it is computed with.
    wavelength.Current = 1.55L + 1e-17L;
    const TWavelengthSweep field = frame.Wavelengths(TSweepRule::IndexTimesStep, false);
    ASSERT_EQ(field.Points, 1);
    EXPECT_EQ(field.At(0), static_cast<double>(1.55L + 1e-17L));
    EXPECT_EQ(field.Step(), 0.0);
    ran.clear();
    EXPECT_TRUE(frame.ForEachWavelength(field, [&](int i, double) {
        ran.push_back(i);
        return true;
    }));
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_EQ(wavelength.Current, static_cast<long double>(field.At(0)));

    // No wavelength variable: no points.
    TCDeviceData none;
    const TWavelengthSweep empty = TEngineRunFrame(engine, none).Wavelengths(TSweepRule::SpanTimesIndex);
    EXPECT_EQ(empty.Variable, nullptr);
    EXPECT_EQ(empty.Points, 0);
    EXPECT_TRUE(TEngineRunFrame(engine, none).ForEachWavelength(empty, [](int, double) {
        ADD_FAILURE() << "a point without a wavelength";
        return true;
    }));
}

// A sweep its body stops (a failure) gives up the files it was filling and
// the S-parameter files still without a row; files a finished sweep filled
// stay, and a finish request or a cancel is no failure of this kind.
TEST_F(RunFrame, ASweepStoppedByAFailureLeavesNoPartWrittenFile)
{
    Wavelength("1.5", "1.6", "3");
    struct Case {
        const char* name;
        int failAt;              // the point of the Y sweep that fails; -1 none
        bool finishRequest;      // the engine was asked to finish early
        TResultFileList listed;  // without the base
    };
    const std::vector<Case> cases = {
        {"no failure", -1, false, {".ex.spm", ".ey.spm", ".ex.y.spm"}},
        {"rows written, then a failure", 2, false, {".ex.spm"}},
        {"a failure at the first point", 0, false, {".ex.spm"}},
        {"a finish request", 2, true, {".ex.spm", ".ey.spm", ".ex.y.spm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sim = root / "dev" / "Sim";
        Write(sim / "3.ey.spm", "previous run");
        engine.FinishHDW = c.finishRequest;
        TEngineRunFrame frame(engine, device);
        ASSERT_TRUE(frame.PrepareResults(true));
        const std::vector<TPolarisationFile> files = frame.OpenPolarisationFiles(true, true, true);
        ASSERT_EQ(files.size(), 2u);
        const TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::SpanTimesIndex);
        EXPECT_TRUE(
            frame.ForEachWavelength(sweep, [&](int, double) { return std::fputs("x row\n", files[0].File) >= 0; }));
        // A file a later sweep fills (still without a row when the Y sweep
        // fails, so it goes with it), and the Y sweep.
        std::FILE* later = frame.OpenSParameters(frame.Base() + ".ex.y.spm");
        frame.ForEachWavelength(sweep, [&](int i, double) {
            if (i == c.failAt) return false;
            std::fputs("y row\n", files[1].File);
            return true;
        });
        EXPECT_TRUE(frame.ForEachWavelength(sweep, [&](int, double) { return std::fputs("row\n", later) >= 0; }));
        TResultFileList expected;
        for (const std::string& suffix : c.listed) expected.push_back(frame.Base() + suffix);
        EXPECT_EQ(frame.Finish(), expected);
        for (const char* suffix : {".ex.spm", ".ey.spm", ".ex.y.spm"}) {
            const bool kept = std::find(expected.begin(), expected.end(), frame.Base() + suffix) != expected.end();
            EXPECT_EQ(fs::exists(frame.Base() + suffix), kept) << suffix;
        }
        fs::remove_all(root);
    }
    engine.FinishHDW = false;
}

}  // namespace
