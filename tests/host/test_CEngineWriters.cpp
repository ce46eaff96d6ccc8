// The result-file headers and row grammars, byte for byte (dates masked).

#include <gtest/gtest.h>

#include <clocale>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "datamodel/SolverKinds.h"
#include "host/CEngine.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/platform/DecimalCommaLocale.h"

using enginetest::MaskDate;
using enginetest::Written;
using C = std::complex<double>;

namespace {

// Value and Current are left as TSHeaderParameter initialises them; a test that needs a wavelength
// in a title line sets them itself. An empty text shows up as "(null)" in the grid header, while
// the mode header leaves the text out.
TSHeaderParameter Parameter(const std::string& name, double from, double to, int points, bool scan,
                            const std::string& text = "")
{
    TSHeaderParameter p;
    p.Name = name;
    p.From = from;
    p.To = to;
    p.Points = points;
    p.Scan = scan;
    p.Text = text;
    return p;
}

// A device with two single-mode ports and a wavelength WL 1.5 .. 1.6 in 11 points.
TSResultHeaderData TwoPortDevice()
{
    TSResultHeaderData d;
    d.TypeCode = kHeaderDevice;
    d.Name = "Dev";
    d.PortModes = {1, 1};
    // The wavelength has to be item 0. The S-parameter writer takes that slot as the wavelength
    // and puts it on the last parameter line, so added parameters go behind it with push_back.
    d.Vars = {Parameter("WL", 1.5, 1.6, 11, false)};
    return d;
}

// A waveguide cross-section with a swept width and a fixed wavelength.
TSResultHeaderData WaveGuide()
{
    TSResultHeaderData d;
    d.TypeCode = kHeaderDevice;
    d.Name = "WG";
    // The three items cover three roles: item 0 is the wavelength, "w" is scanned and gets a line
    // with its values, and "h" is neither, so it must appear in no expected header.
    d.Vars = {Parameter("lambda", 1.55, 1.55, 1, false), Parameter("w", 1, 2, 3, true, "um"),
              Parameter("h", 0, 1, 2, false)};
    // Value and Current differ on purpose. The grid header is expected to print 1.550000 and the
    // field headers 1.300000, so a writer that took Current for the grid, or Value for the fields,
    // would fail.
    d.Vars[0].Value = 1.55;
    d.Vars[0].Current = 1.3;
    d.WaveGuide.BendSwitch = 1;
    d.WaveGuide.SymmetrySwitch = 0;
    d.WaveGuide.RealSwitch = 0;
    d.WaveGuide.SymmetryKindSwitch = 1;
    d.WaveGuide.SemiVectorSwitch = 0;
    d.WaveGuide.ModeCount = 2;
    d.WaveGuide.PolarizationCode = 1;
    d.WaveGuide.EquivalentIndexSlabMode = 2;
    d.WaveGuide.EquivalentIndexColumns = 3;
    return d;
}

// The third line is the port count followed by the mode count of each port, here 2 ports with 1
// and 1. The fourth is the number of parameter lines that follow, wavelength included, and a bare
// "% " closes the header.
TEST(SParameterHeader, DeviceWithTwoSingleModePorts)
{
    const TSResultHeaderData d = TwoPortDevice();
    // The inner EXPECT_TRUE checks the return value in the very call whose output is compared, so
    // one run covers both the status and the text.
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteSParameterHeader(f, &d)); }),
              "% VENQ Version 2.3\n"
              "% Dev\n"
              "% 2 1 1 \n"
              "% 1\n"
              "% WL 1.500000 1.600000 11 \n"
              "% \n");
}

TEST(SParameterHeader, SelectedParametersInItemOrderAndAnyNumberOfThem)
{
    TSResultHeaderData d = TwoPortDevice();
    // Scan decides what is listed: "w" and the unnamed item are flagged, "skip" is not. The count
    // line is therefore 2 scanned + 1 wavelength = 3. An empty name must become "(null)", or the
    // line would lose a token and a reader splitting on blanks would take the start value for the
    // name.
    d.Vars.push_back(Parameter("w", 1, 2, 3, true));
    d.Vars.push_back(Parameter("skip", 0, 1, 2, false));
    d.Vars.push_back(Parameter("", -1, 1, 5, true));  // an empty name stays one token
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &d); }), "% VENQ Version 2.3\n"
                                                                                      "% Dev\n"
                                                                                      "% 2 1 1 \n"
                                                                                      "% 3\n"
                                                                                      "% w 1.000000 2.000000 3 \n"
                                                                                      "% (null) -1.000000 1.000000 5 \n"
                                                                                      "% WL 1.500000 1.600000 11 \n"
                                                                                      "% \n");

    TSResultHeaderData many = TwoPortDevice();
    // 25 scanned parameters plus the wavelength give 26. The bounds are whole numbers, so
    // appending ".000000" to the integer text matches the six decimals of the writer; for i = 3
    // the line reads "% p3 3.000000 4.000000 2 ".
    std::string expected = "% VENQ Version 2.3\n% Dev\n% 2 1 1 \n% 26\n";
    for (int i = 0; i < 25; ++i) {
        many.Vars.push_back(Parameter("p" + std::to_string(i), i, i + 1, 2, true));
        expected +=
            "% p" + std::to_string(i) + " " + std::to_string(i) + ".000000 " + std::to_string(i + 1) + ".000000 2 \n";
    }
    expected += "% WL 1.500000 1.600000 11 \n% \n";
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &many); }), expected);
}

// A wavelength sweep flags item 0 too: the wavelength keeps its one line at the
// end and is not counted among the selected parameters.
TEST(SParameterHeader, FlaggedWavelengthIsListedOnceAfterTheScannedParameter)
{
    TSResultHeaderData d = TwoPortDevice();
    // With item 0 flagged as well, counting the flags and then adding the wavelength would give 3.
    // The expected count is 2, one for "w" and one for the wavelength.
    d.Vars[0].Scan = true;
    d.Vars.push_back(Parameter("w", 1, 2, 3, true));
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &d); }), "% VENQ Version 2.3\n"
                                                                                      "% Dev\n"
                                                                                      "% 2 1 1 \n"
                                                                                      "% 2\n"
                                                                                      "% w 1.000000 2.000000 3 \n"
                                                                                      "% WL 1.500000 1.600000 11 \n"
                                                                                      "% \n");
}

TEST(SParameterHeader, CircuitOtherStructuresAndMissingPorts)
{
    TSResultHeaderData circuit = TwoPortDevice();
    circuit.TypeCode = kHeaderCircuit;
    circuit.Name = "";
    // An unset entry is written as 0 and keeps its place, giving "3 2 0 1": three terminals with
    // 2, 0 and 1 modes. Dropping it would shift the mode counts of the terminals behind it.
    circuit.PortModes = {2, std::nullopt, 1};               // terminal 2 wired to no device port
    circuit.Vars.push_back(Parameter("w", 1, 2, 3, true));  // circuits list the wavelength only
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &circuit); }),
              "% VENQ Version 2.3\n"
              "% (null)\n"
              "% 3 2 0 1 \n"
              "% 1\n"
              "% WL 1.500000 1.600000 11 \n"
              "% \n");

    TSResultHeaderData other = TwoPortDevice();
    // A type code that is neither device nor circuit gets no port, count or parameter lines, just
    // the version, the name and the closing line.
    other.TypeCode = 5;
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &other); }),
              "% VENQ Version 2.3\n% Dev\n% \n");

    TSResultHeaderData device = TwoPortDevice();
    device.PortModes = {std::nullopt, 3};
    // The count stays 1 and the line is filled with an empty name and zeros, so the number of
    // lines still agrees with the count and a reader finds the closing line where it expects it.
    device.Vars.clear();  // no wavelength item: its line is still there
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteSParameterHeader(f, &device); }),
              "% VENQ Version 2.3\n% Dev\n% 2 0 3 \n% 1\n% (null) 0.000000 0.000000 0 \n% \n");
}

TEST(WaveGuideHeaders, GridHeader)
{
    // The arguments 10, 20 and 3 are cells along two directions and values per cell. The header
    // turns cells into grid lines, 10 + 1 = 11 and 20 + 1 = 21, then gives the cell total 10 * 20
    // = 200 and the 3 columns. The scan values of "w" come from its range: (2 - 1) / (3 - 1) =
    // 0.5, hence 1, 1.5 and 2. MaskDate is needed because the title line carries the current date.
    const TSResultHeaderData d = WaveGuide();
    EXPECT_EQ(MaskDate(Written([&](std::FILE* f) { TCEngine::WriteWaveGuideGridHeader(f, &d, 10, 20, 3); })),
              "% VENQ Version 2.3, Wavelength=1.550000, Date=<date>\n"
              "WG\n"
              "1 \n0 \n1 \n0 \n1 \n2 \n1 \n"
              "2\n"
              "w 1.000000 2.000000 3 um 1.000000 1.500000 2.000000\n"
              "lambda 1.550000 1.550000 1 (null) \n"
              "11 21\n"
              "200 3\n");
}

TEST(WaveGuideHeaders, GridHeaderListedValuesAndOnePointScans)
{
    TSResultHeaderData d = WaveGuide();
    d.ScanListVarName = "w";
    // The list is text and goes out as typed, not reformatted to six decimals; its empty middle
    // entry becomes "(null)" so that the number of tokens still fits. It replaces the computed
    // values of the variable it names and no other: "g" keeps its own.
    d.ScanListValues = {"1.1", "", "1.3"};
    // One point is the edge case of the step formula, since points - 1 is 0 here. The end value 9
    // still appears as the range bound but not among the scan values.
    d.Vars.push_back(Parameter("g", 0.25, 9, 1, true));  // one point: its start value once
    EXPECT_EQ(MaskDate(Written([&](std::FILE* f) { TCEngine::WriteWaveGuideGridHeader(f, &d, 1, 1, 1); })),
              "% VENQ Version 2.3, Wavelength=1.550000, Date=<date>\n"
              "WG\n"
              "1 \n0 \n1 \n0 \n1 \n2 \n1 \n"
              "3\n"
              "w 1.000000 2.000000 3 um 1.1 (null) 1.3\n"
              "g 0.250000 9.000000 1 (null) 0.250000\n"
              "lambda 1.550000 1.550000 1 (null) \n"
              "2 2\n"
              "1 1\n");

    // A list whose first value is empty, or that scans another variable, is not used.
    d.ScanListValues = {"", "2"};
    // The list now starts with an empty entry, so the three values computed from the range of "w"
    // must come back. Searching for that one line leaves the rest of the header to the comparison
    // above.
    const std::string text = Written([&](std::FILE* f) { TCEngine::WriteWaveGuideGridHeader(f, &d, 1, 1, 1); });
    EXPECT_NE(text.find("w 1.000000 2.000000 3 um 1.000000 1.500000 2.000000\n"), std::string::npos);
}

// The three settings are a flag that is 1 for a complex solution, the mode count, and the number
// of values in a row. RealSwitch 0 gives flag 1 and 2 * 2 = 4 values, as each mode takes a real
// and an imaginary part. Unlike the grid header, this one has no date and no unit text; the two
// blanks before the computed values are part of the format.
TEST(WaveGuideHeaders, ModeHeader)
{
    TSResultHeaderData d = WaveGuide();
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteWaveGuideModeHeader(f, &d)); }),
              "% VENQ Version 2.3\n"
              "WG\n"
              "1 \n2 \n4 \n"
              "2\n"
              "w 1.000000 2.000000 3  1.000000 1.500000 2.000000\n"
              "lambda 1.550000 1.550000 1 \n");

    d.WaveGuide.RealSwitch = 1;  // real solution: one column per mode
    d.ScanListVarName = "w";
    // Two list entries against three points: the entries are printed as they are, neither padded
    // nor cut, and the point count stays 3. The blanks differ from the computed form too, with one
    // before the first entry and one after the last.
    d.ScanListValues = {"a", "b"};
    d.Name.clear();
    EXPECT_EQ(Written([&](std::FILE* f) { TCEngine::WriteWaveGuideModeHeader(f, &d); }),
              "% VENQ Version 2.3\n"
              "(null)\n"
              "0 \n2 \n2 \n"
              "2\n"
              "w 1.000000 2.000000 3 a b \n"
              "lambda 1.550000 1.550000 1 \n");
}

TEST(WaveGuideHeaders, EquivalentIndexHeader)
{
    // The third number is the row width. Both cases here fit 2 * (columns + 1): the setting 3
    // gives 8, and the setting 1 further down gives 4.
    TSResultHeaderData d = WaveGuide();
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteEquivalentIndexHeader(f, &d)); }),
              "% VENQ Version 2.3\n"
              "WG\n"
              "2 \n3 \n8 \n"
              "2\n"
              "w 1.000000 2.000000 3  1.000000 1.500000 2.000000\n"
              "lambda 1.550000 1.550000 1 \n");
    d.WaveGuide.EquivalentIndexColumns = 1;
    EXPECT_NE(Written([&](std::FILE* f) { TCEngine::WriteEquivalentIndexHeader(f, &d); }).find("2 \n1 \n4 \n"),
              std::string::npos);
}

TEST(FieldHeaders, TwoDimensional)
{
    // The counts are passed as 7, 5 but written as "5 7 0". The last argument belongs to the axis
    // named first (Z_Axis) and is printed first, so swapping the two arguments changes the meaning
    // of the file without any compile error.
    TSResultHeaderData d = WaveGuide();
    d.SolverCode = SC_BPM2D;
    EXPECT_EQ(MaskDate(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::Write2DFieldHeader(f, &d, 7, 5)); })),
              " 2\n"
              "Solver=2D-BPM, Wavelength=1.300000, Date=<date>\n"
              " Z_Axis um\n"
              "Y_Axis um\n"
              "5 7 0 \n");
}

TEST(FieldHeaders, ThreeDimensionalPlanes)
{
    TSResultHeaderData d = WaveGuide();
    d.SolverCode = SC_FDTD3D;
    // The 3D title line ends with a blank before the line break and the 2D one does not. Both
    // forms are compared exactly, so the two writers cannot share one format string unchanged.
    const std::string solver = "Solver=3D-FDTD, Wavelength=1.300000, Date=<date> \n";
    const auto header = [&](int plane) {
        // The trailing 1 and 2 are optional arguments that the other calls leave out. Passing them
        // must not alter the text: the count line still ends in 0.
        return MaskDate(Written([&](std::FILE* f) { TCEngine::Write3DFieldHeader(f, &d, 7, 5, plane, 1, 2); }));
    };
    EXPECT_EQ(header(3), " 3\n" + solver + " Y_Axis um\nX_Axis um\n5 7 0 \n");
    EXPECT_EQ(header(4), " 4\n" + solver + " Z_Axis um\nX_Axis um\n5 7 0 \n");
    EXPECT_EQ(header(5), " 5\n" + solver + " Z_Axis um\nY_Axis um\n5 7 0 \n");
    // A plane code outside 3, 4 and 5 loses the code line and both axis lines, but the title and
    // the counts are still written.
    EXPECT_EQ(header(6), solver + "5 7 0 \n");
}

TEST(FieldHeaders, SolverNames)
{
    struct Case {
        std::optional<int> code;
        int component;
        const char* name2D;
        const char* name3D;
    };
    // Each row is tried with both name functions, so a 2D solver must fall back to "3D-Analytical"
    // and a 3D solver to "2D-Analytical". The component code matters in the first three rows: with
    // the same solver, 1016002 and 1016010 select the star coupler name and 1016011 does not.
    // Spelling counts as well, as "S-Bend" and "S-bend" both occur.
    const Case cases[] = {
        {SC_BPM2D, 1016002, "2D-BPM Star Coupler", "3D-Analytical"},
        {SC_BPM2D, 1016010, "2D-BPM Star Coupler", "3D-Analytical"},
        {SC_BPM2D, 1016011, "2D-BPM", "3D-Analytical"},
        {SC_BPM_SBEND, 0, "2D-BPM S-Bend", "3D-Analytical"},
        {SC_BPMFDTD_SBEND, 0, "2D-BPM+FDTD S-bend", "3D-Analytical"},
        {SC_FDTD2D, 0, "2D-FDTD", "3D-Analytical"},
        {SC_BPMFDTD2D, 0, "2D-BPM+FDTD", "3D-Analytical"},
        {SC_CYLINDRIC_BPM2D, 0, "2D-Cylindric BPM", "3D-Analytical"},
        {SC_BPM3D, 0, "2D-Analytical", "3D-BPM"},
        {SC_FDTD3D, 0, "2D-Analytical", "3D-FDTD"},
        {SC_BPMFDTD3D, 0, "2D-Analytical", "3D-BPM+FDTD"},
        {SC_CYLINDRIC_BPM3D, 0, "2D-Analytical", "3D-Cylindric BPM"},
        {std::nullopt, 0, "2D-Analytical", "3D-Analytical"},  // no solver settings
    };
    for (const Case& c : cases) {
        TSResultHeaderData d;
        d.SolverCode = c.code;
        d.ComponentCode = c.component;
        EXPECT_EQ(TCEngine::Solver2DName(d), c.name2D);
        EXPECT_EQ(TCEngine::Solver3DName(d), c.name3D);
    }
}

TEST(HeaderWriters, WithoutFileOrStructureWriteNothing)
{
    const TSResultHeaderData d = WaveGuide();
    EXPECT_FALSE(TCEngine::WriteSParameterHeader(nullptr, &d));
    EXPECT_FALSE(TCEngine::WriteWaveGuideGridHeader(nullptr, &d, 1, 1, 1));
    EXPECT_FALSE(TCEngine::WriteWaveGuideModeHeader(nullptr, &d));
    EXPECT_FALSE(TCEngine::WriteEquivalentIndexHeader(nullptr, &d));
    EXPECT_FALSE(TCEngine::Write2DFieldHeader(nullptr, &d, 1, 1));
    EXPECT_FALSE(TCEngine::Write3DFieldHeader(nullptr, &d, 1, 1, 3));
    // The null structure is tested with a real stream to show that the check comes before any
    // output. A writer that printed the version line first and then returned false would leave
    // text behind and fail the comparison with "".
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_FALSE(TCEngine::WriteSParameterHeader(f, nullptr));
                  EXPECT_FALSE(TCEngine::WriteWaveGuideGridHeader(f, nullptr, 1, 1, 1));
                  EXPECT_FALSE(TCEngine::Write3DFieldHeader(f, nullptr, 1, 1, 3));
              }),
              "");
}

TEST(RowWriters, ComplexLines)
{
    // The values cover the number format: whole numbers without decimals, a negative imaginary
    // part, and exponents such as 1e-07 and 1e+10. Real and imaginary parts alternate, with a
    // blank after each number.
    const C m[4] = {{1, 2}, {3, -4}, {0.5, 0}, {1e-7, 1e10}};
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteComplexMatrixLine(f, m, 1.55, 2, 2)); }),
              "1 2 3 -4 0.5 0 1e-07 1e+10 \n");
    // The matrix shape does not break the line: 1 x 3 puts the first three elements of m in
    // storage order on one line, just as 2 x 2 puts four. The wavelength argument is not printed
    // in either case.
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteComplexMatrixLine(f, m, 1.55, 1, 3)); }),
              "1 2 3 -4 0.5 0 \n");
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteComplexVectorLine(f, m, 1)); }), "1 2 \n");
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_FALSE(TCEngine::WriteComplexMatrixLine(f, m, 1.55, 0, 2));
                  EXPECT_FALSE(TCEngine::WriteComplexMatrixLine(f, m, 1.55, 2, 0));
                  EXPECT_FALSE(TCEngine::WriteComplexMatrixLine(f, nullptr, 1.55, 2, 2));
                  EXPECT_FALSE(TCEngine::WriteComplexVectorLine(f, m, 0));
                  EXPECT_FALSE(TCEngine::WriteComplexVectorLine(f, nullptr, 2));
              }),
              "");
    EXPECT_FALSE(TCEngine::WriteComplexMatrixLine(nullptr, m, 1.55, 2, 2));
    EXPECT_FALSE(TCEngine::WriteComplexVectorLine(nullptr, m, 2));
}

TEST(RowWriters, RealAndComplexValueRows)
{
    const double v[6] = {1, 2.5, -0.125, 1e-3, 3, 4};
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteRealValueRows(f, v, 2, 3)); }),
              "   1.000000000    2.500000000   -0.125000000 \n"
              "   0.001000000    3.000000000    4.000000000 \n");
    // Three doubles per row: one pair, the odd one is left out.
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteComplexValueRows(f, v, 2, 3)); }),
              "   1.000000000   2.500000000e+00\n"
              "   0.001000000   3.000000000e+00\n");
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteComplexValueRows(f, v, 1, 4)); }),
              "   1.000000000   2.500000000e+00  -0.125000000   1.000000000e-03\n");
    EXPECT_FALSE(TCEngine::WriteRealValueRows(nullptr, v, 2, 3));
    EXPECT_FALSE(TCEngine::WriteComplexValueRows(nullptr, v, 2, 3));
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_FALSE(TCEngine::WriteRealValueRows(f, nullptr, 2, 3));
                  EXPECT_FALSE(TCEngine::WriteComplexValueRows(f, nullptr, 2, 4));
              }),
              "");
}

TEST(RowWriters, ValueLinesAndSixValueRows)
{
    const double v[2] = {1, 2.5};
    // This writer reports 1 or 0 as an int, not a bool. Every value is followed by a blank, a line
    // break and another blank, so each later line, and whatever is written next, begins with a
    // blank.
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_EQ(TCEngine::WriteValueLines(f, v, 2), 1); }), "1 \n 2.5 \n ");
    EXPECT_EQ(TCEngine::WriteValueLines(nullptr, v, 2), 0);
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_EQ(TCEngine::WriteValueLines(f, v, 0), 0);
                  EXPECT_EQ(TCEngine::WriteValueLines(f, nullptr, 2), 0);
              }),
              "");

    // The sixth array is called g because f is the stream inside the lambdas. Row i takes element
    // i of each array, so the second row is 7 8 9 10 11 0.5.
    const double a[2] = {1, 7}, b[2] = {2, 8}, c[2] = {3, 9}, d[2] = {4, 10}, e[2] = {5, 11}, g[2] = {6, 0.5};
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteSixValueRows(f, a, b, c, d, e, g, 2)); }),
              "1 2 3 4 5 6 \n 7 8 9 10 11 0.5 \n ");
    EXPECT_FALSE(TCEngine::WriteSixValueRows(nullptr, a, b, c, d, e, g, 2));
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_FALSE(TCEngine::WriteSixValueRows(f, a, b, c, d, e, nullptr, 2));
                  EXPECT_FALSE(TCEngine::WriteSixValueRows(f, a, b, c, d, e, g, 0));
              }),
              "");
}

TEST(RowWriters, AmplitudeAndPhaseRowsOfSelectedColumns)
{
    const C column0[2] = {{3, 4}, {1, 0}};
    const C column1[2] = {{0, 1}, {-1, 0}};
    const C* columns[2] = {column0, column1};
    // The selection gives the column order as well as the choice: column 1 is printed before
    // column 0. The first row is |i| = 1 and |3 + 4i| = 5, hence "1 5".
    const int selected[2] = {1, 0};
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WriteAmplitudeRows(f, columns, 2, 2, selected)); }),
              "1 5  \n 1 1  \n ");
    // The column count comes before the row count: 1, 2 prints one column, selected[0] = 1, over
    // two rows. Its values i and -1 give 1.5708 and -3.14159. The sign of the second is part of
    // the format: std::arg would return +3.14159 for -1 with a zero imaginary part of positive
    // sign.
    EXPECT_EQ(Written([&](std::FILE* f) { EXPECT_TRUE(TCEngine::WritePhaseRows(f, columns, 1, 2, selected)); }),
              "1.5708  \n -3.14159  \n ");
    // The selection reaches column 1, which is null here. The writer has to refuse before printing
    // anything, since the surrounding check expects empty text.
    const C* missing[2] = {column0, nullptr};
    EXPECT_EQ(Written([&](std::FILE* f) {
                  EXPECT_FALSE(TCEngine::WriteAmplitudeRows(f, columns, 0, 2, selected));
                  EXPECT_FALSE(TCEngine::WriteAmplitudeRows(f, columns, 2, 0, selected));
                  EXPECT_FALSE(TCEngine::WriteAmplitudeRows(f, nullptr, 2, 2, selected));
                  EXPECT_FALSE(TCEngine::WritePhaseRows(f, missing, 2, 2, selected));
              }),
              "");
    EXPECT_FALSE(TCEngine::WriteAmplitudeRows(nullptr, columns, 2, 2, selected));
}

TEST(RowWriters, DecimalPointWhateverTheProcessLocale)
{
    std::string text;
    {
        // The block confines the comma locale to the write; the comparison runs after the object
        // is gone. If no such locale can be set, the test fails rather than passing without having
        // tried a decimal comma.
        const localetest::DecimalCommaLocale comma;
        ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be had";
        const double v[1] = {2.5};
        text = Written([&](std::FILE* f) { TCEngine::WriteValueLines(f, v, 1); });
    }
    EXPECT_EQ(text, "2.5 \n ");
}

}  // namespace

// --- count lines against the bodies that follow them --------------------------------
// Each header is written with the counts of its axes passed by role, followed by the
// body the engines write after it; the body is read back the way a reader of the file
// does it, by the header's count line alone. The axes get different lengths and the
// values differ everywhere, so a count in the wrong place misreads the body.

namespace {

// Reads written text back through a single stream position shared by whole-line and number reads,
// so the calls must follow the order of the file. Int and Numbers stop right after the last digit;
// a caller that goes on with lines must first call Line to drop the rest of the current one, or
// SkipLines counts that remainder as a line.
class WrittenFile {
public:
    explicit WrittenFile(const std::string& text) : in_(text) {}
    std::string Line()
    {
        std::string line;
        std::getline(in_, line);
        return line;
    }
    void SkipLines(int n)
    {
        for (int i = 0; i < n; ++i) Line();
    }
    int Int()
    {
        int value = -1;
        in_ >> value;
        return value;
    }
    std::vector<double> Numbers(std::size_t n)
    {
        // The -1.0 fill marks what could not be read. If the body is too short, the remaining
        // entries keep it and the comparison with the expected values fails.
        std::vector<double> values(n, -1.0);
        for (double& v : values) in_ >> v;
        return values;
    }
    // No number is left after the body.
    bool Exhausted()
    {
        double extra = 0;
        // A stream that has already failed also counts as exhausted, so this proves something only
        // after the preceding reads have been compared. Those find a body that is too short; this
        // finds one that is too long.
        return !(in_ >> extra);
    }

private:
    std::istringstream in_;
};

std::vector<double> Ramp(std::size_t n, double start)
{
    std::vector<double> values(n);
    // Steps of 0.25 are exact in binary and need two decimals at most, so the values survive being
    // written as text and can be compared with plain equality. Ramp(4, 10.0) is 10, 10.25, 10.5,
    // 10.75.
    for (std::size_t i = 0; i < n; ++i) values[i] = start + 0.25 * static_cast<double>(i);
    return values;
}

std::string FirstToken(const std::string& line)
{
    // Extraction skips leading blanks, which is needed because some header lines, such as " Z_Axis
    // um", start with one.
    std::istringstream in(line);
    std::string token;
    in >> token;
    return token;
}

}  // namespace

TEST(CountLines, FieldHeadersAnnounceTheAxesWrittenAfterThem)
{
    struct Case {
        int plane;  // 2: the 2D header; 3, 4, 5: the 3D plane codes
        const char* firstAxis;
        const char* secondAxis;
    };
    const Case cases[] = {{2, "Z_Axis", "Y_Axis"},
                          {5, "Z_Axis", "Y_Axis"},
                          {4, "Z_Axis", "X_Axis"},
                          {3, "Y_Axis", "X_Axis"}};
    const TSResultHeaderData d = WaveGuide();
    // The lengths 4 and 3 and the three separate value ranges make a swap visible. With the counts
    // exchanged, a reader would take 3 values for the first axis and start the second one at
    // 10.75.
    const std::vector<double> first = Ramp(4, 10.0);
    const std::vector<double> second = Ramp(3, -1.0);
    const std::vector<double> values = Ramp(first.size() * second.size(), 100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        const int n1 = static_cast<int>(first.size());
        const int n2 = static_cast<int>(second.size());
        // The engines' body: first-axis samples, second-axis samples, then one row of
        // second-axis values per first-axis sample.
        WrittenFile file(Written([&](std::FILE* f) {
            if (c.plane == 2)
                TCEngine::Write2DFieldHeader(f, &d, /*secondCount=*/n2, /*firstCount=*/n1);
            else
                TCEngine::Write3DFieldHeader(f, &d, /*secondCount=*/n2, /*firstCount=*/n1, c.plane);
            TCEngine::WriteValueLines(f, first.data(), n1);
            TCEngine::WriteValueLines(f, second.data(), n2);
            // Row i starts at i * n2, so the second axis runs fastest. The 12 values come back in
            // the same order as one flat list.
            for (int i = 0; i < n1; ++i) TCEngine::WriteValueLines(f, values.data() + i * n2, n2);
        }));
        EXPECT_EQ(FirstToken(file.Line()), std::to_string(c.plane));
        file.Line();  // solver, wavelength, date
        EXPECT_EQ(FirstToken(file.Line()), c.firstAxis);
        EXPECT_EQ(FirstToken(file.Line()), c.secondAxis);
        const int count1 = file.Int();
        const int count2 = file.Int();
        EXPECT_EQ(file.Int(), 0);
        // The counts are asserted, not just expected, because they set how much is read below;
        // with a wrong one every later comparison would fail as well and hide the cause.
        ASSERT_EQ(count1, n1);
        ASSERT_EQ(count2, n2);
        EXPECT_EQ(file.Numbers(count1), first);
        EXPECT_EQ(file.Numbers(count2), second);
        EXPECT_EQ(file.Numbers(static_cast<std::size_t>(count1) * count2), values);
        EXPECT_TRUE(file.Exhausted());
    }
}

// Grid files: the Y lines, the X lines, then one row of `columns` values per cell.
TEST(CountLines, WaveGuideGridHeaderAnnouncesLinesCellsAndColumns)
{
    const TSResultHeaderData d = WaveGuide();
    const int ny = 3;
    const int nx = 2;
    const int columns = 2;
    // A direction with n cells has n + 1 grid lines, so 3 and 2 cells give 4 and 3 lines. The
    // header must announce 4, 3, 6 cells and 2 columns, which makes 4 + 3 + 12 = 19 numbers in the
    // body.
    const std::vector<double> yLines = Ramp(ny + 1, 0.0);
    const std::vector<double> xLines = Ramp(nx + 1, 5.0);
    const std::vector<double> cells = Ramp(static_cast<std::size_t>(nx * ny * columns), 1.0);
    WrittenFile file(Written([&](std::FILE* f) {
        TCEngine::WriteWaveGuideGridHeader(f, &d, /*cells1=*/ny, /*cells2=*/nx, columns);
        TCEngine::WriteValueLines(f, yLines.data(), ny + 1);
        TCEngine::WriteValueLines(f, xLines.data(), nx + 1);
        TCEngine::WriteRealValueRows(f, cells.data(), nx * ny, columns);
    }));
    file.SkipLines(2 + 7);  // version, name, seven settings
    const int parameterLines = file.Int();
    // Drops the rest of the count line, so that SkipLines starts at the first parameter line.
    file.Line();
    file.SkipLines(parameterLines);
    const int lines1 = file.Int();
    const int lines2 = file.Int();
    const int cellCount = file.Int();
    const int columnCount = file.Int();
    EXPECT_EQ(file.Numbers(lines1), yLines);
    EXPECT_EQ(file.Numbers(lines2), xLines);
    EXPECT_EQ(file.Numbers(static_cast<std::size_t>(cellCount) * columnCount), cells);
    EXPECT_TRUE(file.Exhausted());
}

// Mode and equivalent-index files: one row of as many values as the column line says.
TEST(CountLines, ModeHeadersAnnounceTheRowWidth)
{
    struct Case {
        bool equivalentIndex;
        int realSwitch;  // 0: complex solution
        int eimColumns;  // equivalent-index columns setting
        int expectedWidth;
    };
    // WaveGuide has two modes, so a complex solution needs 2 * 2 = 4 values and a real one 2. The
    // equivalent-index widths 4 and 8 belong to the column settings 1 and 3.
    const Case cases[] = {{false, 0, 0, 4}, {false, 1, 0, 2}, {true, 0, 1, 4}, {true, 0, 3, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedWidth);
        TSResultHeaderData d = WaveGuide();  // two modes
        d.WaveGuide.RealSwitch = c.realSwitch;
        d.WaveGuide.EquivalentIndexColumns = c.eimColumns;
        const std::vector<double> row = Ramp(static_cast<std::size_t>(c.expectedWidth), 1.5);
        WrittenFile file(Written([&](std::FILE* f) {
            if (c.equivalentIndex)
                TCEngine::WriteEquivalentIndexHeader(f, &d);
            else
                TCEngine::WriteWaveGuideModeHeader(f, &d);
            // A complex mode row is written as pairs, the imaginary part in exponent form; the
            // other kinds use plain real rows. Both take the width in doubles, so the announced
            // number applies to either without conversion.
            if (!c.equivalentIndex && c.realSwitch == 0)
                TCEngine::WriteComplexValueRows(f, row.data(), 1, c.expectedWidth);
            else
                TCEngine::WriteRealValueRows(f, row.data(), 1, c.expectedWidth);
        }));
        file.SkipLines(2 + 2);  // version, name and the two settings before the width
        const int width = file.Int();
        const int parameterLines = file.Int();
        file.Line();
        file.SkipLines(parameterLines);
        ASSERT_EQ(width, c.expectedWidth);
        EXPECT_EQ(file.Numbers(width), row);
        EXPECT_TRUE(file.Exhausted());
    }
}

// S-parameter files: one line per point of N x N complex values, N the modes of all
// ports on the port line.
TEST(CountLines, SParameterPortLineAnnouncesTheMatrixOrder)
{
    TSResultHeaderData d = TwoPortDevice();
    d.PortModes = {2, 1};
    // Modes 2 + 1 give a 3 x 3 matrix, so 9 complex values or 18 doubles. The loop below joins
    // neighbouring doubles into one complex value, which is the order in which the line writer
    // puts them out again.
    const std::vector<double> parts = Ramp(2 * 3 * 3, -2.0);
    std::vector<C> matrix;
    for (std::size_t k = 0; k < parts.size(); k += 2) matrix.emplace_back(parts[k], parts[k + 1]);
    WrittenFile file(Written([&](std::FILE* f) {
        TCEngine::WriteSParameterHeader(f, &d);
        TCEngine::WriteComplexMatrixLine(f, matrix.data(), /*wavelength=*/1.55, 3, 3);
    }));
    file.SkipLines(2);
    // substr(1) removes the leading "%", which would make the integer read fail. It needs a line
    // with at least one character, as std::string throws when the start lies beyond the end.
    std::istringstream portLine(file.Line().substr(1));
    int ports = 0;
    portLine >> ports;
    int order = 0;
    // The matrix order is the sum of the modes, 2 + 1 = 3, not the number of ports, which is 2.
    // The loop also ends if the line lists fewer entries than it announces; the order then comes
    // out too small and the assertion below stops the test.
    for (int modes = 0, p = 0; p < ports && portLine >> modes; ++p) order += modes;
    std::istringstream countLine(file.Line().substr(1));
    int parameterLines = 0;
    countLine >> parameterLines;
    file.SkipLines(parameterLines + 1);  // the parameters and the closing line
    ASSERT_EQ(order, 3);
    EXPECT_EQ(file.Numbers(2 * static_cast<std::size_t>(order * order)), parts);
    EXPECT_TRUE(file.Exhausted());
}
