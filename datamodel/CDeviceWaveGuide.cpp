// TCDeviceData: the waveguide devices' result folders and the readers of the
// waveguide engine's files (field, effective-index and index files).

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datamodel/CDeviceData.h"
#include "datamodel/WavelengthBracket.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

using wavelengthbracket::Bracket;
using wavelengthbracket::TargetWavelength;
using wavelengthbracket::TSBracket;

// A waveguide file read line by line; tokens split at blanks, tabs and line
// ends. Lines have no length limit.
class TWaveGuideFile {
public:
    explicit TWaveGuideFile(const std::string& path)
    {
        // Cleared first, so that a code left over from an earlier call is not taken for the reason
        // of this open.
        errno = 0;
        in_.open(path);
        if (in_) return;
        // A file that is there but cannot be opened (no read permission, a
        // folder of that name) is no missing file: the system's reason says why.
        const int reason = errno;
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            plat::ShowMessage("The index file " + path + " exists but cannot be read: " +
                              (reason != 0 ? std::strerror(reason) : "it is not a readable file"));
        else
            plat::ShowMessage("No index file " + path +
                              " exists.\n Please run the simulation function to generate all index files.\n");
    }
    bool Ok() const { return static_cast<bool>(in_); }
    // Running out of lines ends the skip quietly; the next Tokens() then finds no line and sets
    // failed_, so a short file still shows up there.
    void SkipLines(long long n)
    {
        std::string line;
        for (long long i = 0; i < n && std::getline(in_, line); ++i) {}
    }
    // Takes one whole line. An empty result need not mean the end of the file, as a blank line
    // gives one too; failed_ tells them apart and stays set once a line was missing.
    std::vector<std::string> Tokens()
    {
        std::string line;
        if (!std::getline(in_, line)) {
            failed_ = true;
            return {};
        }
        return plat::SplitAtBlanks(line);
    }
    int ReadIntegerNumber()
    {
        const auto t = Tokens();
        return t.empty() ? 0 : static_cast<int>(std::atol(t[0].c_str()));
    }
    // One number per line. The result has n entries whatever the file holds: missing or blank
    // lines leave 0.0.
    std::vector<double> Read1DDoubleArray(int n)
    {
        std::vector<double> values(static_cast<std::size_t>(std::max(n, 0)), 0.0);
        for (double& v : values) {
            const auto t = Tokens();
            if (!t.empty()) v = Number(t[0]);
        }
        return values;
    }
    // The header's parameter line: name, from, to, points, text.
    TCDeviceData::TSWaveGuideVariable ReadVariable()
    {
        const auto t = Tokens();
        TCDeviceData::TSWaveGuideVariable v;
        if (t.size() > 0) v.Name = t[0];
        if (t.size() > 1) v.From = Number(t[1]);
        if (t.size() > 2) v.To = Number(t[2]);
        if (t.size() > 3) v.Points = static_cast<int>(std::atol(t[3].c_str()));
        if (t.size() > 4) v.Text = t[4];
        return v;
    }
    bool Failed() const { return failed_; }

    // std::from_chars ignores the locale but rejects a leading plus, hence the step over it:
    // "+1.55" gives 1.55. Text it cannot convert leaves the 0.
    static double Number(const std::string& text)
    {
        double value = 0;
        const char* first = text.data();
        if (!text.empty() && text[0] == '+') ++first;
        std::from_chars(first, text.data() + text.size(), value);
        return value;
    }

private:
    std::ifstream in_;
    bool failed_ = false;
};

// The third word decides between two kinds: "Waveguide Ridge" gives 1, "Waveguide Ridge Channel"
// gives 3. Unknown text gives 0.
int WaveGuideKind(const std::vector<std::string>& words)
{
    if (words.empty() || words[0] != "Waveguide" || words.size() < 2) return 0;
    if (words[1] == "Ridge") return words.size() > 2 && words[2] == "Channel" ? 3 : 1;
    if (words[1] == "Channel") return 2;
    if (words[1] == "Buried") return 4;
    if (words[1] == "Multi-Step") return 5;
    return 0;
}

// The block of (wavelength w, scan point p, third item q) among the blocks
// of a file whose header has K parameter lines (the wavelength last).
long long BlockIndex(int K, const std::vector<TCDeviceData::TSWaveGuideVariable>& lines, int w, int p, int q)
{
    auto points = [&](int i) { return i < static_cast<int>(lines.size()) ? std::max(lines[i].Points, 1) : 1; };
    if (K == 2) return static_cast<long long>(p) * points(1) + w;
    if (K == 3) return w + static_cast<long long>(points(2)) * (p + static_cast<long long>(points(1)) * q);
    return w;
}

// The header of a grid file up to its coordinates.
struct TSGridHeader {
    TCDeviceData::TSWaveGuideModeParameter Mode;
    std::vector<TCDeviceData::TSWaveGuideVariable> Lines;
    int Columns = 0;
};

// The order of reads is the file's layout: one skipped line, the kind, eight integers, K parameter
// lines, then the grid and count lines. K has to be known before the loop over its lines. On
// success the stream stands at the first coordinate, where ReadBlock goes on.
bool ReadGridHeader(TWaveGuideFile& f, TSGridHeader& h)
{
    f.SkipLines(1);
    h.Mode.Kind = WaveGuideKind(f.Tokens());
    int* ints[] = {&h.Mode.IsBend,     &h.Mode.UseSymmetry, &h.Mode.IsComplex,        &h.Mode.SymmetryKind,
                   &h.Mode.FullVector, &h.Mode.ModeCount,   &h.Mode.PolarizationCode, &h.Mode.K};
    for (int* v : ints) *v = f.ReadIntegerNumber();
    for (int k = 0; k < h.Mode.K; ++k) h.Lines.push_back(f.ReadVariable());
    const auto grid = f.Tokens();
    if (grid.size() >= 2) {
        // The file counts mesh lines, the code counts cells: "41 61" becomes NY = 40 and NX = 60.
        h.Mode.NY = static_cast<int>(std::atol(grid[0].c_str())) - 1;
        h.Mode.NX = static_cast<int>(std::atol(grid[1].c_str())) - 1;
    }
    const auto counts = f.Tokens();
    if (counts.size() >= 2) h.Columns = static_cast<int>(std::atol(counts[1].c_str()));
    return !f.Failed() && h.Mode.NX > 0 && h.Mode.NY > 0 && h.Mode.K >= 1;
}

// Reads the rows of one block of a grid file whose header has been read up
// to its coordinates (which are skipped here).
bool ReadBlock(TWaveGuideFile& f, const TSGridHeader& h, long long block, std::vector<std::vector<double>>& rows)
{
    const long long cells = static_cast<long long>(h.Mode.NX) * h.Mode.NY;
    // Coordinates stand one to a line, y before x; 40 by 60 cells make 41 + 61 = 102 lines. Each
    // cell is one line as well, so block 2 of 2400 cells starts 4800 lines further on.
    f.SkipLines(h.Mode.NY + 1 + h.Mode.NX + 1);
    f.SkipLines(block * cells);
    rows.resize(static_cast<std::size_t>(cells));
    for (auto& row : rows) {
        const auto t = f.Tokens();
        if (f.Failed()) return false;
        row.resize(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) row[i] = TWaveGuideFile::Number(t[i]);
    }
    return true;
}

}  // namespace

std::string TCDeviceData::GetWaveGuideResultFolder(int i) const
{
    const TCDeviceData* waveguide = GetWaveGuide(i);
    if (waveguide == nullptr) return "0";
    return plat::JoinPath(waveguide->Folder, waveguide->ScanFlag != 0 ? "Scan" : "Sim");
}

int TCDeviceData::WaveGuideFieldFilesExist() const { return WaveGuideFieldFilesExist(std::vector<int>{0}); }

// Gives 1 when each waveguide has its whole set of files, 0 when a set is incomplete, and -1 at
// the first waveguide that is missing or has no file at all. Three of the four names present is
// incomplete. Without a solver record or with VectorFlag 0 the answer is 0 before a file is looked
// for.
int TCDeviceData::WaveGuideFieldFilesExist(const std::vector<int>& waveguides) const
{
    if (GetFirstWaveGuide() == nullptr || waveguides.empty()) return -1;
    const TCBaseSolverPar* par = GetSolverPar(0);
    if (par == nullptr || par->VectorFlag == 0) return 0;
    bool all = true;
    for (int g : waveguides) {
        if (GetWaveGuide(g) == nullptr) return -1;
        const std::string base = plat::JoinPath(GetWaveGuideResultFolder(g), "1");
        std::vector<std::string> names;
        if (FirstOptionByte != 0)
            names = {base + ".ex.f.efd", base + ".ex.f.hfd", base + ".ey.f.efd", base + ".ey.f.hfd"};
        else
            names = {base + ".ex.s.efd", base + ".ey.s.hfd"};
        int present = 0;
        for (const std::string& name : names) present += plat::FileExists(name) ? 1 : 0;
        if (present == 0) return -1;
        all = all && present == static_cast<int>(names.size());
    }
    return all ? 1 : 0;
}

bool TCDeviceData::GetWaveGuideModeParameter(const std::string& file, TSWaveGuideModeParameter& out)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    TSGridHeader h;
    if (!ReadGridHeader(f, h)) return false;
    out = h.Mode;
    return true;
}

bool TCDeviceData::GetWaveGuideVarible(int K, const std::string& file, std::vector<TSWaveGuideVariable>& out)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    // Ten lines stand before the parameter lines: the first line, the kind and the eight integers
    // of ReadGridHeader. K has to be the value from that header, or other lines are taken for
    // parameters.
    f.SkipLines(10);
    out.clear();
    for (int k = 0; k < K; ++k) out.push_back(f.ReadVariable());
    return !f.Failed();
}

bool TCDeviceData::GetWaveGuideW(const std::string& file, std::vector<double>& values)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    f.SkipLines(10);
    const auto t = f.Tokens();
    if (t.size() < 5) return false;
    const int n = static_cast<int>(std::atol(t[3].c_str()));
    values.clear();
    // The values follow the fifth token: a count of 3 takes tokens 5, 6 and 7, counted from 0. If
    // the line ends early, the values found are kept and the answer is still true.
    for (int i = 0; i < n && 5 + i < static_cast<int>(t.size()); ++i)
        values.push_back(TWaveGuideFile::Number(t[5 + i]));
    return true;
}

bool TCDeviceData::GetWaveGuideMeshSize(int K, int NY, int NX, const std::string& file, std::vector<double>& y,
                                        std::vector<double>& x)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    // The ten leading lines, the K parameter lines and the grid and count lines make K + 12; y
    // comes before x in the file.
    f.SkipLines(K + 12);
    y = f.Read1DDoubleArray(NY + 1);
    x = f.Read1DDoubleArray(NX + 1);
    return !f.Failed();
}

// Reads a shorter header than the grid files have: two lines, four integers and K parameter lines.
// Then comes one line per block, with the modes side by side. A missing file or block gives 0, and
// the return value has no other sign of failure.
TComplex TCDeviceData::GetWaveGuideNeff(int w, int p, int q, int mode, const std::string& file)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return {};
    f.SkipLines(2);
    const int isComplex = f.ReadIntegerNumber();
    const int modes = f.ReadIntegerNumber();
    const int columns = f.ReadIntegerNumber();
    const int K = f.ReadIntegerNumber();
    std::vector<TSWaveGuideVariable> lines;
    for (int k = 0; k < K; ++k) lines.push_back(f.ReadVariable());
    f.SkipLines(BlockIndex(K, lines, w, p, q));
    const auto t = f.Tokens();
    std::vector<double> row;
    for (int i = 0; i < columns && i < static_cast<int>(t.size()); ++i) row.push_back(TWaveGuideFile::Number(t[i]));
    // A mode outside the range moves to the nearest one, so mode 7 of 3 reads as mode 2; in a
    // complex file its pair is columns 4 and 5.
    const int m = std::clamp(mode, 0, std::max(modes - 1, 0));
    auto at = [&](int i) { return i < static_cast<int>(row.size()) ? row[i] : 0.0; };
    return isComplex != 0 ? TComplex(at(2 * m), at(2 * m + 1)) : TComplex(at(m), 0.0);
}

// Takes columns 0 and 1 of each cell's row as real and imaginary part, 0 where a column is absent.
// GetIndexMeshValueFromFile takes the square root of this pair, so these are squared indices.
bool TCDeviceData::GetWaveGuideDex(int w, int p, int q, const std::string& file, std::vector<double>& re,
                                   std::vector<double>& im)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    TSGridHeader h;
    std::vector<std::vector<double>> rows;
    if (!ReadGridHeader(f, h) || !ReadBlock(f, h, BlockIndex(h.Mode.K, h.Lines, w, p, q), rows)) return false;
    re.resize(rows.size());
    im.resize(rows.size());
    for (std::size_t c = 0; c < rows.size(); ++c) {
        re[c] = rows[c].size() > 0 ? rows[c][0] : 0.0;
        im[c] = rows[c].size() > 1 ? rows[c][1] : 0.0;
    }
    return true;
}

bool TCDeviceData::GetWaveGuideFieldDataComplex(int w, int p, int q, int mode, int componentCode,
                                                const std::string& file, std::vector<TComplex>& out)
{
    TWaveGuideFile f(file);
    if (!f.Ok()) return false;
    TSGridHeader h;
    std::vector<std::vector<double>> rows;
    if (!ReadGridHeader(f, h) || !ReadBlock(f, h, BlockIndex(h.Mode.K, h.Lines, w, p, q), rows)) return false;
    // Codes come in pairs: 0 and 1, 2 and 3, 4 and 5 each fold to component 0 or 1.
    const int component =
        componentCode > 3 ? componentCode - 4 : (componentCode > 1 ? componentCode - 2 : componentCode);
    const int modes = std::max(h.Mode.ModeCount, 1);
    const bool complexFile = h.Mode.IsComplex != 0;
    const bool full = h.Mode.FullVector != 0;
    const int c = full ? std::clamp(component, 0, 1) : 0;
    // A row lists the components, within them the modes, within these the real and imaginary
    // parts. With full vectors, complex values and 3 modes, component 1 and mode 2 give column 2 *
    // (3 + 2) = 10, the imaginary part in 11. The mode is not clamped as in GetWaveGuideNeff, so
    // it has to be below ModeCount.
    const int column = complexFile ? 2 * (c * modes + mode) : c * modes + mode;
    out.resize(rows.size());
    for (std::size_t cell = 0; cell < rows.size(); ++cell) {
        const auto& row = rows[cell];
        auto at = [&](int i) { return i >= 0 && i < static_cast<int>(row.size()) ? row[i] : 0.0; };
        out[cell] = complexFile ? TComplex(at(column), at(column + 1)) : TComplex(at(column), 0.0);
    }
    return true;
}

TComplex TCDeviceData::GetWaveGuideNeffInterpolation(int Ns, int Np, double lo, double hi, double from, double to,
                                                     int i, int p, int q, int mode, const std::string& file)
{
    const TSBracket b = Bracket(Ns, lo, hi, TargetWavelength(Np, from, to, i));
    const TComplex lower = GetWaveGuideNeff(b.Lower, p, q, mode, file);
    // One sample is enough here, which saves opening and reading the file a second time.
    if (b.Lower == b.Upper) return lower;
    return b.WeightLower * lower + (1 - b.WeightLower) * GetWaveGuideNeff(b.Upper, p, q, mode, file);
}

bool TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(int Ns, int Np, double lo, double hi, double from,
                                                             double to, int i, int p, int q, int mode,
                                                             int componentCode, const std::string& file,
                                                             std::vector<TComplex>& out)
{
    const TSBracket b = Bracket(Ns, lo, hi, TargetWavelength(Np, from, to, i));
    // The lower field goes into out and is mixed in place below. After a failure on the upper one,
    // out still holds the lower field while the answer is false.
    if (!GetWaveGuideFieldDataComplex(b.Lower, p, q, mode, componentCode, file, out)) return false;
    if (b.Lower == b.Upper) return true;
    std::vector<TComplex> upper;
    if (!GetWaveGuideFieldDataComplex(b.Upper, p, q, mode, componentCode, file, upper) || upper.size() != out.size())
        return false;
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = b.WeightLower * out[c] + (1 - b.WeightLower) * upper[c];
    return true;
}

// Each helper opens the file anew, and the mode record comes first because its K, NY and NX tell
// the others where to read. The result has one entry per cell, one fewer than the given lines each
// way.
TOwned<TCDCmatrix> TCDeviceData::GetIndexMeshValueFromFile(const TCDvector* xLines, const TCDvector* yLines,
                                                           double lambda, const std::string& file)
{
    if (xLines == nullptr || yLines == nullptr || xLines->Count() < 2 || yLines->Count() < 2) return nullptr;
    TSWaveGuideModeParameter mode;
    if (!GetWaveGuideModeParameter(file, mode)) return nullptr;
    std::vector<TSWaveGuideVariable> lines;
    std::vector<double> fileY, fileX;
    if (!GetWaveGuideVarible(mode.K, file, lines) ||
        !GetWaveGuideMeshSize(mode.K, mode.NY, mode.NX, file, fileY, fileX))
        return nullptr;
    TSBracket b;
    // The wavelength is the last parameter line; another K leaves the default bracket. Below, p
    // and q are 0, so in a file with scan points the first one is read.
    if ((mode.K == 1 || mode.K == 2) && static_cast<int>(lines.size()) >= mode.K) {
        const TSWaveGuideVariable& wavelength = lines[mode.K - 1];
        b = Bracket(wavelength.Points, wavelength.From, wavelength.To, lambda);
    }
    std::vector<double> re, im, re2, im2;
    if (!GetWaveGuideDex(b.Lower, 0, 0, file, re, im)) return nullptr;
    if (b.Lower != b.Upper) {
        if (!GetWaveGuideDex(b.Upper, 0, 0, file, re2, im2) || re2.size() != re.size()) return nullptr;
        for (std::size_t c = 0; c < re.size(); ++c) {
            // The mix is done before the square root: 4 and 9 with equal weights give 6.5 and an
            // index of about 2.55, not 2.5.
            re[c] = b.WeightLower * re[c] + (1 - b.WeightLower) * re2[c];
            im[c] = b.WeightLower * im[c] + (1 - b.WeightLower) * im2[c];
        }
    }
    // The file's cell order (x outer, y inner) is the kernel's.
    std::vector<TComplex> index(re.size());
    for (std::size_t c = 0; c < re.size(); ++c) index[c] = std::sqrt(TComplex(re[c], im[c]));
    auto matrix = MakeOwned<TCDCmatrix>(xLines->Count() - 1, yLines->Count() - 1);
    for (int n = 0; n + 1 < xLines->Count(); ++n)
        for (int c = 0; c + 1 < yLines->Count(); ++c) {
            const double x = xLines->Get(n);
            const double y = yLines->Get(c);
            TComplex value;
            // The kernel takes its arguments by address and complex numbers as pairs of doubles,
            // hence the casts. The point asked for is the first x and y line of the cell, not its
            // middle.
            LINEAR2D1(&mode.NX, &mode.NY, fileX.data(), fileY.data(), reinterpret_cast<const double*>(index.data()), &x,
                      &y, reinterpret_cast<double*>(&value));
            matrix->Set(n, c, value);
        }
    return matrix;
}
