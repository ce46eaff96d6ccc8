// The result-file writers of TCEngine: the headers of the S-parameter, field
// and waveguide result files and the row grammars that follow them. Numbers
// are written in the C locale; every text field is one token ("(null)" when
// empty) because the readers split the headers at blanks.

#include <cmath>
#include <string_view>

#include "datamodel/SolverKinds.h"
#include "host/BendUtils.h"
#include "host/CEngine.h"
#include "platform/Text.h"

namespace {

// A text written with "%s": an empty text becomes "(null)".
const char* Token(const std::string& text) { return text.empty() ? "(null)" : text.c_str(); }

// The parameters the header lists: VarsList items 1 .. whose scan flag is set.
std::vector<const TSHeaderParameter*> SelectedParameters(const TSResultHeaderData& structure)
{
    // Starts at item 1 because item 0 is the wavelength, which each header writes on its own last
    // line. The pointers refer into structure.Vars, so they hold only while that vector is left
    // unchanged.
    std::vector<const TSHeaderParameter*> selected;
    for (std::size_t i = 1; i < structure.Vars.size(); ++i) {
        if (structure.Vars[i].Scan) selected.push_back(&structure.Vars[i]);
    }
    return selected;
}

// The wavelength parameter (VarsList item 0); an empty parameter when the
// structure has none, so that the header still holds the line its count
// announces.
const TSHeaderParameter& WavelengthParameter(const TSResultHeaderData& structure)
{
    // Static, so that the returned reference stays valid after the call.
    static const TSHeaderParameter none{};
    return structure.Vars.empty() ? none : structure.Vars[0];
}

// Whether the structure's explicit scan list gives the values of the parameter.
bool ListsValuesOf(const TSResultHeaderData& structure, const TSHeaderParameter& parameter)
{
    // The emptiness test must come first, because the last test reads element 0. A list whose
    // first value is empty counts as no list, and the sampled points are written instead.
    return !structure.ScanListValues.empty() && structure.ScanListVarName == parameter.Name &&
           !structure.ScanListValues[0].empty();
}

// Value u of a parameter sampled in points steps from From to To.
double PointValue(const TSHeaderParameter& parameter, int u)
{
    // A single point has no step, and the formula below would divide by Points - 1 = 0.
    if (parameter.Points <= 1) return parameter.From;
    // Both ends are included: From 1.5, To 1.6 and 11 points give 1.5 for u = 0, 1.55 for u = 5
    // and 1.6 for u = 10.
    return parameter.From + (parameter.To - parameter.From) * u / (parameter.Points - 1);
}

// The values of a selected parameter: listed values in listFormat, else the
// sampled points in " %f".
void WriteParameterValues(std::FILE* file, const TSResultHeaderData& structure, const TSHeaderParameter& parameter,
                          const char* listFormat)
{
    // The listFormat must hold exactly one "%s", since each listed value is passed as its only
    // argument. The format also decides on which side of the value the blank stands.
    if (ListsValuesOf(structure, parameter)) {
        for (const std::string& value : structure.ScanListValues) std::fprintf(file, listFormat, Token(value));
    } else {
        for (int u = 0; u < parameter.Points; ++u) std::fprintf(file, " %f", PointValue(parameter, u));
    }
}

void WriteSParameterLine(std::FILE* file, const TSHeaderParameter& parameter)
{
    std::fprintf(file, "%% %s %f %f %d \n", Token(parameter.Name), parameter.From, parameter.To, parameter.Points);
}

// "%% n m1 m2 ... \n": a port the design does not have counts as 0 modes, so
// that the line keeps one number per port.
void WritePortLine(std::FILE* file, const std::vector<std::optional<int>>& ports)
{
    // Ports with 2 modes, no entry and 1 mode give "% 3 2 0 1 ": the count first, then one number
    // per port in the order of the vector.
    std::fprintf(file, "%% %d ", static_cast<int>(ports.size()));
    for (const std::optional<int>& modes : ports) std::fprintf(file, "%d ", modes.value_or(0));
    std::fprintf(file, "\n");
}

// Lines 1 to 5 of the mode and equivalent-index headers after the three
// lines of settings, which the caller writes in between.
void WriteModeHeaderStart(std::FILE* file, const TSResultHeaderData& device)
{
    std::fprintf(file, "%% %s\n", kResultVersionText);
    std::fprintf(file, "%s\n", Token(device.Name));
}

// Writes the count, one line per scanned parameter with its values, and the wavelength line last.
// The count includes the wavelength, so it is never below 1; two scanned parameters give 3.
void WriteModeHeaderParameters(std::FILE* file, const TSResultHeaderData& device)
{
    const auto selected = SelectedParameters(device);
    std::fprintf(file, "%d\n", static_cast<int>(selected.size()) + 1);
    for (const TSHeaderParameter* parameter : selected) {
        std::fprintf(file, "%s %f %f %d ", Token(parameter->Name), parameter->From, parameter->To, parameter->Points);
        WriteParameterValues(file, device, *parameter, "%s ");
        std::fprintf(file, "\n");
    }
    const TSHeaderParameter& wavelength = WavelengthParameter(device);
    std::fprintf(file, "%s %f %f %d \n", Token(wavelength.Name), wavelength.From, wavelength.To, wavelength.Points);
}

// Counts and axis names of a field header.
void WriteAxisLines(std::FILE* file, const char* firstAxis, const char* secondAxis)
{
    std::fprintf(file, " %s %s\n", firstAxis, "um");
    std::fprintf(file, "%s %s\n", secondAxis, "um");
}

void WriteCountLine(std::FILE* file, int firstCount, int secondCount)
{
    std::fprintf(file, "%d %d %d \n", firstCount, secondCount, 0);
}

}  // namespace

namespace {

// The solver name of a device's kind (SolverKindTable) when it belongs to the
// header family ("2D-" or "3D-"); the family's analytic name otherwise.
std::string SolverNameIn(const TSResultHeaderData& device, std::string_view family)
{
    // A device without a solver code is looked up as code 0.
    const TSSolverKind* kind = SolverKindOf(device.SolverCode.value_or(0), device.ComponentCode);
    // The name pointer is tested before a string_view is made from it, because building one from a
    // null pointer is undefined. A device whose solver name starts with "2D-" therefore gets
    // "3D-Analytical" when the 3D family is asked for.
    if (kind != nullptr && kind->SolverName != nullptr && std::string_view(kind->SolverName).starts_with(family))
        return kind->SolverName;
    return std::string(family) + "Analytical";
}

}  // namespace

std::string TCEngine::Solver2DName(const TSResultHeaderData& device) { return SolverNameIn(device, "2D-"); }

std::string TCEngine::Solver3DName(const TSResultHeaderData& device) { return SolverNameIn(device, "3D-"); }

bool TCEngine::WriteSParameterHeader(std::FILE* file, const TSResultHeaderData* structure)
{
    if (file == nullptr || structure == nullptr) return false;
    // Held for the whole header, so that "%f" writes a point as decimal mark whatever locale the
    // host program uses.
    plat::CLocaleScope cLocale;
    std::fprintf(file, "%% %s\n", kResultVersionText);
    std::fprintf(file, "%% %s\n", Token(structure->Name));
    // A type code that is neither device nor circuit gets only the version, the name and the
    // closing "% " line, and the call still returns true.
    if (structure->TypeCode == kHeaderDevice) {
        WritePortLine(file, structure->PortModes);
        const auto selected = SelectedParameters(*structure);
        std::fprintf(file, "%% %d\n", static_cast<int>(selected.size()) + 1);
        for (const TSHeaderParameter* parameter : selected) WriteSParameterLine(file, *parameter);
        WriteSParameterLine(file, WavelengthParameter(*structure));
    } else if (structure->TypeCode == kHeaderCircuit) {
        // A circuit lists no scanned parameters, even if some have their scan flag set: the count
        // is fixed at 1 and the wavelength line follows.
        WritePortLine(file, structure->PortModes);
        std::fprintf(file, "%% %d\n", 1);
        WriteSParameterLine(file, WavelengthParameter(*structure));
    }
    std::fprintf(file, "%% \n");
    return true;
}

bool TCEngine::WriteWaveGuideGridHeader(std::FILE* file, const TSResultHeaderData* device, int cells1, int cells2,
                                        int columns)
{
    // Tested before the first write, so a refused call leaves the file as it was.
    if (file == nullptr || device == nullptr) return false;
    plat::CLocaleScope cLocale;
    const TSWaveGuideHeaderSettings& s = device->WaveGuide;
    // This header takes the wavelength's Value, while the 2D and 3D field headers take its
    // Current.
    std::fprintf(file, "%% %s, Wavelength=%f, Date=%s\n", kResultVersionText, WavelengthParameter(*device).Value,
                 plat::DateText().c_str());
    std::fprintf(file, "%s\n", Token(device->Name));
    // The settings go out one per line without labels, so their order is part of the file format.
    // RealSwitch, SymmetryKindSwitch and SemiVectorSwitch are written inverted: a stored 0 becomes
    // 1 and any other value becomes 0. The remaining four are written as stored.
    const int settings[] = {s.BendSwitch,
                            s.SymmetrySwitch,
                            s.RealSwitch == 0 ? 1 : 0,
                            s.SymmetryKindSwitch == 0 ? 1 : 0,
                            s.SemiVectorSwitch == 0 ? 1 : 0,
                            s.ModeCount,
                            s.PolarizationCode};
    for (int value : settings) std::fprintf(file, "%d \n", value);

    const auto selected = SelectedParameters(*device);
    std::fprintf(file, "%d\n", static_cast<int>(selected.size()) + 1);
    for (const TSHeaderParameter* parameter : selected) {
        // No blank follows the text here, because both forms of value written next, " %s" and "
        // %f", begin with one.
        std::fprintf(file, "%s %f %f %d %s", Token(parameter->Name), parameter->From, parameter->To, parameter->Points,
                     Token(parameter->Text));
        WriteParameterValues(file, *device, *parameter, " %s");
        std::fprintf(file, "\n");
    }
    const TSHeaderParameter& wavelength = WavelengthParameter(*device);
    std::fprintf(file, "%s %f %f %d %s \n", Token(wavelength.Name), wavelength.From, wavelength.To, wavelength.Points,
                 Token(wavelength.Text));
    // A direction with n cells has n + 1 grid lines, while the next line gives the total number of
    // cells: 10 by 20 cells write "11 21" and then 200 followed by the column count.
    std::fprintf(file, "%d %d\n", cells1 + 1, cells2 + 1);
    std::fprintf(file, "%d %d\n", cells1 * cells2, columns);
    return true;
}

bool TCEngine::WriteWaveGuideModeHeader(std::FILE* file, const TSResultHeaderData* device)
{
    if (file == nullptr || device == nullptr) return false;
    plat::CLocaleScope cLocale;
    const TSWaveGuideHeaderSettings& s = device->WaveGuide;
    // Same inversion as in the grid header: RealSwitch 0 means a complex solution.
    const bool complexSolution = s.RealSwitch == 0;
    WriteModeHeaderStart(file, *device);
    std::fprintf(file, "%d \n", complexSolution ? 1 : 0);
    std::fprintf(file, "%d \n", s.ModeCount);
    // A complex solution doubles the number: 3 modes write 6, while a real solution writes 3. The
    // mode count itself stands unchanged on the line before.
    std::fprintf(file, "%d \n", complexSolution ? 2 * s.ModeCount : s.ModeCount);
    WriteModeHeaderParameters(file, *device);
    return true;
}

bool TCEngine::WriteEquivalentIndexHeader(std::FILE* file, const TSResultHeaderData* device)
{
    if (file == nullptr || device == nullptr) return false;
    plat::CLocaleScope cLocale;
    const TSWaveGuideHeaderSettings& s = device->WaveGuide;
    WriteModeHeaderStart(file, *device);
    std::fprintf(file, "%d \n", s.EquivalentIndexSlabMode);
    std::fprintf(file, "%d \n", s.EquivalentIndexColumns);
    // Derived from the column setting just written: 3 gives 8, and any other value, 0 included,
    // gives 4.
    std::fprintf(file, "%d \n", s.EquivalentIndexColumns == 3 ? 8 : 4);
    WriteModeHeaderParameters(file, *device);
    return true;
}

bool TCEngine::Write2DFieldHeader(std::FILE* file, const TSResultHeaderData* device, int secondCount, int firstCount)
{
    if (file == nullptr || device == nullptr) return false;
    plat::CLocaleScope cLocale;
    std::fprintf(file, " 2\n");
    std::fprintf(file, "Solver=%s, Wavelength=%f, Date=%s\n", Solver2DName(*device).c_str(),
                 WavelengthParameter(*device).Current, plat::DateText().c_str());
    WriteAxisLines(file, "Z_Axis", "Y_Axis");
    // The parameters arrive with the second count first, but the line holds the first count first,
    // matching the axis lines above: Z, then Y.
    WriteCountLine(file, firstCount, secondCount);
    return true;
}

bool TCEngine::Write3DFieldHeader(std::FILE* file, const TSResultHeaderData* device, int secondCount, int firstCount,
                                  int planeCode, int, int)
{
    if (file == nullptr || device == nullptr) return false;
    plat::CLocaleScope cLocale;
    // For a plane code outside 3 to 5 the header lacks the code line and both axis lines. The
    // solver line and the counts are still written and the call returns true.
    const bool knownPlane = planeCode >= 3 && planeCode <= 5;
    if (knownPlane) std::fprintf(file, " %d\n", planeCode);
    std::fprintf(file, "Solver=%s, Wavelength=%f, Date=%s ", Solver3DName(*device).c_str(),
                 WavelengthParameter(*device).Current, plat::DateText().c_str());
    std::fprintf(file, "\n");
    // Keep these cases in step with the range test above: a new plane code needs both its code
    // line and its axis names.
    switch (planeCode) {
    case 3: WriteAxisLines(file, "Y_Axis", "X_Axis"); break;
    case 4: WriteAxisLines(file, "Z_Axis", "X_Axis"); break;
    case 5: WriteAxisLines(file, "Z_Axis", "Y_Axis"); break;
    default: break;
    }
    WriteCountLine(file, firstCount, secondCount);
    return true;
}

namespace {

// Numbers of a block of rows gathered as text and written in pieces of about
// 64 KB: formatting each number with fprintf cost more than the mode solve of
// a fine cross-section.
class TNumberText {
public:
    // The 512 characters beyond kPiece leave room for the number and separator appended before the
    // next size check, so the buffer need not grow while rows are gathered.
    explicit TNumberText(std::FILE* file) : file_(file) { text_.reserve(kPiece + 512); }
    // The last piece, usually shorter than kPiece, reaches the file only here. Nothing else should
    // write to the same file while an object is alive, or its text would land before rows already
    // gathered.
    ~TNumberText() { Flush(); }
    TNumberText(const TNumberText&) = delete;
    TNumberText& operator=(const TNumberText&) = delete;

    // The value as printf's "%<width>.<precision><conversion>" writes it.
    TNumberText& Number(double value, char conversion, int width, int precision)
    {
        plat::AppendNumber(text_, value, conversion, width, precision);
        return *this;
    }
    // "%g".
    TNumberText& General(double value) { return Number(value, 'g', 0, 6); }
    TNumberText& Text(const char* text)
    {
        text_ += text;
        // Checked after appending, so a piece can be somewhat longer than kPiece: 65530
        // characters, a 14-character number and a blank are written as one piece of 65545.
        if (text_.size() >= kPiece) Flush();
        return *this;
    }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    void Flush()
    {
        if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), file_);
        // Cleared after each write, so that the destructor does not write the same text again.
        text_.clear();
    }
    std::FILE* file_;
    std::string text_;
};

}  // namespace

namespace {

// One line of n complex values, "%g %g " each.
void WriteComplexLine(std::FILE* file, const std::complex<double>* values, long n)
{
    TNumberText out(file);
    // The values 1+2i and 3 give "1 2 3 0 ", so the line holds 2 * n numbers.
    for (long k = 0; k < n; ++k) out.General(values[k].real()).Text(" ").General(values[k].imag()).Text(" ");
    out.Text("\n");
}

}  // namespace

// Writes the whole matrix as one line with no mark between its rows, so a reader needs rows and
// cols from elsewhere. The unnamed double has no effect on the output.
bool TCEngine::WriteComplexMatrixLine(std::FILE* file, const std::complex<double>* values, double, int rows, int cols)
{
    if (file == nullptr || values == nullptr || rows < 1 || cols < 1) return false;
    // One factor is widened before multiplying: 50000 by 50000 is 2500000000, too large for a
    // 32-bit int but not for a 64-bit long.
    WriteComplexLine(file, values, static_cast<long>(rows) * cols);
    return true;
}

bool TCEngine::WriteComplexVectorLine(std::FILE* file, const std::complex<double>* values, int n)
{
    if (file == nullptr || values == nullptr || n < 1) return false;
    WriteComplexLine(file, values, n);
    return true;
}

bool TCEngine::WriteRealValueRows(std::FILE* file, const double* values, int rows, int cols)
{
    if (file == nullptr) return false;
    // Null values are refused only when there is something to read. With rows 3 and cols 0 the
    // call succeeds and writes three empty lines; with rows 0 it writes nothing.
    if (values == nullptr && rows > 0 && cols > 0) return false;
    TNumberText out(file);
    for (int i = 0; i < rows; ++i) {
        // Row-major order, each number padded to at least 14 characters with 9 decimals: 1.5 is
        // written as three blanks and "1.500000000".
        for (int j = 0; j < cols; ++j) out.Number(values[static_cast<long>(i) * cols + j], 'f', 14, 9).Text(" ");
        out.Text("\n");
    }
    return true;
}

bool TCEngine::WriteComplexValueRows(std::FILE* file, const double* values, int rows, int cols)
{
    if (file == nullptr) return false;
    if (values == nullptr && rows > 0 && cols > 1) return false;
    TNumberText out(file);
    for (int i = 0; i < rows; ++i) {
        // Here cols counts doubles, not complex numbers, so the step from row to row is the full
        // cols. With cols 6 a row gives three pairs; with cols 5 it gives two, and the fifth
        // double is stepped over.
        const double* row = values + static_cast<long>(i) * cols;
        for (int j = 0; j < cols / 2; ++j)
            out.Number(row[2 * j], 'f', 14, 9).Text("   ").Number(row[2 * j + 1], 'e', 14, 9);
        out.Text("\n");
    }
    return true;
}

int TCEngine::WriteValueLines(std::FILE* file, const double* values, int n)
{
    if (file == nullptr || values == nullptr || n < 1) return 0;
    TNumberText out(file);
    // The blank after the line break belongs to the next line: the values 1 and 2 give "1 \n 2 \n
    // ", so whatever is written next starts after a blank.
    for (int k = 0; k < n; ++k) out.General(values[k]).Text(" \n ");
    return 1;
}

namespace {

// Rows of one value per selected column, the value taken by measure.
template <class Measure>
bool WriteColumnRows(std::FILE* file, const std::complex<double>* const* columns, int selected, int rows,
                     const int* columnIndices, Measure measure)
{
    if (file == nullptr || columns == nullptr || columnIndices == nullptr || selected < 1 || rows < 1) return false;
    // All selected columns are tested before the first write, so a refused call leaves the file
    // untouched. The upper bound cannot be tested here: the caller must keep each index below the
    // number of columns and give each column at least rows values.
    for (int j = 0; j < selected; ++j) {
        if (columnIndices[j] < 0 || columns[columnIndices[j]] == nullptr) return false;
    }
    TNumberText out(file);
    for (int r = 0; r < rows; ++r) {
        // The order of columnIndices is the order in the file, and repeats are allowed: indices 3,
        // 0 write column 3 and then column 0 in each row.
        for (int j = 0; j < selected; ++j) out.General(measure(columns[columnIndices[j]][r])).Text(" ");
        out.Text(" \n ");
    }
    return true;
}

}  // namespace

bool TCEngine::WriteAmplitudeRows(std::FILE* file, const std::complex<double>* const* columns, int selected, int rows,
                                  const int* columnIndices)
{
    // The measure is the modulus, so 3+4i is written as 5.
    return WriteColumnRows(file, columns, selected, rows, columnIndices,
                           [](std::complex<double> z) { return std::abs(z); });
}

bool TCEngine::WritePhaseRows(std::FILE* file, const std::complex<double>* const* columns, int selected, int rows,
                              const int* columnIndices)
{
    return WriteColumnRows(file, columns, selected, rows, columnIndices,
                           [](std::complex<double> z) { return ComplexPhase(z); });
}

bool TCEngine::WriteSixValueRows(std::FILE* file, const double* a1, const double* a2, const double* a3,
                                 const double* a4, const double* a5, const double* a6, int n)
{
    if (file == nullptr || a1 == nullptr || a2 == nullptr || a3 == nullptr || a4 == nullptr || a5 == nullptr ||
        a6 == nullptr || n < 1)
        return false;
    TNumberText out(file);
    for (int i = 0; i < n; ++i) {
        // Turns six parallel arrays into rows: line i holds element i of a1 to a6 in that order,
        // so each array must have at least n values. As the line end carries a blank, lines after
        // the first begin with one.
        for (const double* a : {a1, a2, a3, a4, a5, a6}) out.General(a[i]).Text(" ");
        out.Text("\n ");
    }
    return true;
}
