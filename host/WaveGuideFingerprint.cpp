/*
 * Decides whether mode files on disk still belong to the present waveguide. The settings, sweep
 * values, mesh lines and index matrices are fed into one running hash, whose text is stored as the
 * first line of a small file per polarisation, with the names of the mode files below it. Later
 * checks read that file back and compare the first line, or test that the named files exist. An
 * empty fingerprint stands for "unknown" throughout: it is not written and it matches nothing.
 */
#include "host/WaveGuideFingerprint.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace TCEMUtil {

namespace {

// FNV-1a over the values in the order they are added; numbers by their bits.
class THash {
public:
    // Each byte is mixed in by an exclusive or and then a multiplication that wraps at 64 bits, so
    // the same values added in another order give another hash.
    void Bytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k) {
            value_ ^= bytes[k];
            value_ *= 0x100000001b3ULL;
        }
    }
    void Integer(long long value) { Bytes(&value, sizeof value); }
    void Number(double value)
    {
        if (value == 0) value = 0;  // -0 and +0 are one value
        const auto bits = std::bit_cast<std::uint64_t>(value);
        Bytes(&bits, sizeof bits);
    }
    void Text(const std::string& text)
    {
        // The length goes in first, so that "ab" followed by "c" does not feed the same bytes as
        // "a" followed by "bc".
        Integer(static_cast<long long>(text.size()));
        Bytes(text.data(), text.size());
    }
    void Lines(const TCDvector* lines)
    {
        // A missing vector counts as -1 and an empty one as 0, which keeps the two cases apart.
        Integer(lines != nullptr ? lines->Count() : -1);
        if (lines != nullptr)
            for (int k = 0; k < lines->Count(); ++k) Number(lines->Get(k));
    }
    void Matrix(const TCDCmatrix* matrix)
    {
        Integer(matrix != nullptr ? matrix->Rows() : -1);
        Integer(matrix != nullptr ? matrix->Cols() : -1);
        if (matrix == nullptr) return;
        for (int r = 0; r < matrix->Rows(); ++r)
            for (int c = 0; c < matrix->Cols(); ++c) {
                Number(matrix->Get(r, c).real());
                Number(matrix->Get(r, c).imag());
            }
    }
    std::string Hex() const
    {
        // Sixteen digits and the terminating zero; the padding keeps leading zeros, so the text
        // has the same length for every value.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
        return text;
    }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// Every setting a waveguide run reads, except what the pre-run sets itself
// (the polarisation and the vector flag, whose files are told apart by their
// names) and the live-display switch.
void AddSettings(THash& hash, const TCBaseSolverPar& par)
{
    // The fields are widened to one type, so each adds the same number of bytes. Adding, removing
    // or reordering a field here changes the hash and makes the stored fingerprints stop matching.
    for (long long value :
         {static_cast<long long>(par.SolverCode), static_cast<long long>(par.OutputStepTransverse),
          static_cast<long long>(par.OutputStepPropagation), static_cast<long long>(par.OutputStepSecond),
          static_cast<long long>(par.InputPort), static_cast<long long>(par.Mode),
          static_cast<long long>(par.SParameterRun), static_cast<long long>(par.Analytical),
          static_cast<long long>(par.Reflection), static_cast<long long>(par.ModeLaunch)})
        hash.Integer(value);
    const auto* cross = dynamic_cast<const TCCrossSectionSolverPar*>(&par);
    // This marker separates plain solver settings from cross-section settings before the extra
    // fields follow.
    hash.Integer(cross != nullptr ? 1 : 0);
    if (cross == nullptr) return;
    const TCCrossSectionSolverPar& c = *cross;
    for (long long value :
         {c.RealSwitch, c.FirstKernelSwitch, c.SymmetryKindSwitch, c.SemiVectorSwitch, c.PMLSwitch, c.PMLXFirstSwitch,
          c.PMLXLastSwitch, c.SymmetrySwitch, c.EquivalentIndexSwitch, c.PMLYFirstSwitch, c.PMLYLastSwitch,
          c.BendSwitch, c.RefineSwitch, c.StartIndexSwitch, c.StartShiftSwitch})
        hash.Integer(value);
    for (long long value :
         {c.LateralSlabMode, c.VerticalSlabMode, c.PMLWidthXFirst, c.PMLWidthXLast, c.PMLWidthYFirst, c.PMLWidthYLast,
          c.KernelOption, c.SolverMethod, c.EquivalentIndexColumns, c.EquivalentIndexSlabMode})
        hash.Integer(value);
    for (double value : {c.KernelValue1, c.KernelValue2, c.KernelValue3, c.KernelValue4, c.BendRadius, c.XStartIndex,
                         c.YStartIndex, c.XStartShift, c.YStartShift})
        hash.Number(value);
}

// Index matrices beyond this many cells are not painted for the fingerprint:
// no mode solver takes them, and the pre-run's own checks refuse them with a
// message before allocating.
constexpr double kMaxFingerprintCells = 1e7;

bool MatrixFits(const TCDeviceData& waveguide)
{
    if (!waveguide.XLines || !waveguide.YLines) return true;  // no matrix to paint
    // The product is formed in double because two int counts could overflow: 100000 by 100000
    // lines gives 1e10 and is refused, while 4000 by 2500 gives exactly 1e7 and still fits.
    return static_cast<double>(waveguide.XLines->Count()) * waveguide.YLines->Count() <= kMaxFingerprintCells;
}

// The values a sweep of the parameter takes, as a run computes them.
std::vector<double> SweepValues(const TCEngParameter& parameter)
{
    const int points = std::max(1, parameter.GetPoints());
    const double from = static_cast<double>(parameter.GetFrom());
    const double to = static_cast<double>(parameter.GetTo());
    std::vector<double> values(static_cast<std::size_t>(points));
    // Both ends are included: from 1.5 to 1.6 with 3 points gives 1.5, 1.55 and 1.6. A single
    // point takes the start value, which also avoids dividing by zero.
    for (int k = 0; k < points; ++k) values[k] = points == 1 ? from : from + (to - from) * k / (points - 1);
    return values;
}

}  // namespace

std::string WaveGuideFingerprint(TCDeviceData& waveguide)
{
    const TCBaseSolverPar* par = waveguide.GetSolverPar(0);
    auto* wavelength = dynamic_cast<TCEngParameter*>(waveguide.GetVar(0));
    if (par == nullptr || wavelength == nullptr) return {};
    TCEngParameter* scan = waveguide.StructureScanVariable();

    THash hash;
    // A fixed leading text that is part of every hash; changing it makes all stored fingerprints
    // stop matching, so the waveguides count as changed.
    hash.Text("waveguide inputs 1");
    AddSettings(hash, *par);
    hash.Text(waveguide.IndexFile);
    const std::vector<double> wavelengths = SweepValues(*wavelength);
    // Without a scan the single 0.0 only makes the loop below run once; it is neither set on the
    // device nor hashed.
    const std::vector<double> scanValues = scan != nullptr ? SweepValues(*scan) : std::vector<double>{0.0};

    // What the run changes is put back when the values are read.
    const long double wavelengthBefore = wavelength->Current;
    const long double scanBefore = scan != nullptr ? scan->Current : 0;
    // The line vectors are moved out, not copied, so the device holds none until the mesh is
    // generated below, and the same objects are moved back at the end.
    TOwned<TCDvector> xBefore = std::move(waveguide.XLines), yBefore = std::move(waveguide.YLines);
    bool complete = true;
    for (double scanValue : scanValues) {
        if (scan != nullptr) {
            scan->Current = scanValue;
            hash.Number(scanValue);
            waveguide.GenerateMeshInfoScaning(waveguide.GetScanListToken(0));
        } else {
            waveguide.GenerateMeshInfo();
        }
        hash.Lines(waveguide.XLines.get());
        hash.Lines(waveguide.YLines.get());
        complete = complete && MatrixFits(waveguide);
        for (double lambda : wavelengths) {
            // Once one matrix is too large or missing, no further matrix is painted. The flag
            // never returns to true, so the result will be empty.
            if (!complete) break;
            wavelength->Current = lambda;
            hash.Number(lambda);
            std::vector<std::int32_t> bottomFlags, leftFlags;
            // The index is read after the wavelength has been set, since it is wanted at that
            // wavelength. The two flag vectors are required by the call but do not enter the hash.
            const TOwned<TCDCmatrix> matrix = waveguide.GetIndexMatrix(bottomFlags, leftFlags);
            complete = complete && matrix != nullptr;
            hash.Matrix(matrix.get());
        }
    }
    wavelength->Current = wavelengthBefore;
    if (scan != nullptr) scan->Current = scanBefore;
    waveguide.XLines = std::move(xBefore);
    waveguide.YLines = std::move(yBefore);
    return complete ? hash.Hex() : std::string();
}

std::string WaveGuideFingerprintFile(const std::string& folder, int k)
{
    return plat::JoinPath(folder, k == 0 ? "1.ex.inputs" : "1.ey.inputs");
}

std::string StoredWaveGuideFingerprint(const std::string& folder, int k)
{
    std::ifstream in(WaveGuideFingerprintFile(folder, k));
    std::string stored;
    return std::getline(in, stored) ? stored : std::string();
}

bool WaveGuideFingerprintMatches(const std::string& folder, int k, const std::string& fingerprint)
{
    // The test for an empty text comes first because a missing file also reads as empty, and two
    // unknowns must not count as a match.
    return !fingerprint.empty() && StoredWaveGuideFingerprint(folder, k) == fingerprint;
}

bool CrossPolarModesCurrent(const std::string& folder, int own, bool twoComponent, bool bothSolved)
{
    const int other = own == 0 ? 1 : 0;
    // For own 0 and two-component files the base is "1.ey.f", so the first file looked for is
    // "1.ey.f.efi".
    const std::string base = plat::JoinPath(folder, other == 0 ? "1.ex" : "1.ey") + (twoComponent ? ".f" : ".s");
    for (const char* extension : {".efi", ".efd", ".hfd"})
        if (!plat::FileExists(base + extension)) return false;
    if (bothSolved) return true;  // the pre-run made both current
    return WaveGuideFingerprintMatches(folder, other, StoredWaveGuideFingerprint(folder, own));
}

bool CrossPolarModesCurrent(const TCDeviceData& device, int own, bool bothSolved)
{
    // Without this test a device that has no waveguides would pass the loop unchecked and be
    // reported as current.
    if (device.GetWaveGuideCount() < 1) return false;
    for (int i = 0; i < device.GetWaveGuideCount(); ++i)
        if (!CrossPolarModesCurrent(device.GetWaveGuideResultFolder(i), own, device.FirstOptionByte != 0, bothSolved))
            return false;
    return true;
}

namespace {

// The names of the files in the folder among `files` that belong to
// polarisation k, in name order.
std::set<std::string> ModeFileNames(const std::string& folder, int k, const std::vector<std::string>& files)
{
    const std::string own = k == 0 ? "1.ex." : "1.ey.", other = k == 0 ? "1.ey." : "1.ex.";
    std::set<std::string> names;
    for (const std::string& made : files) {
        const std::filesystem::path name(made);
        // Both sides are normalised so that different spellings of one folder compare equal; files
        // from elsewhere are left out.
        if (plat::NormalizePath(name.parent_path().string()) != plat::NormalizePath(folder)) continue;
        const std::string leaf = name.filename().string();
        // For k 0 a name such as "1.ey.f.efi" is skipped, while a name that starts with neither
        // prefix is kept for both polarisations.
        if (leaf.rfind(other, 0) == 0 && leaf.rfind(own, 0) != 0) continue;
        names.insert(leaf);
    }
    return names;
}

}  // namespace

void WriteWaveGuideFingerprint(const std::string& folder, int k, const std::string& fingerprint,
                               const std::vector<std::string>& files)
{
    if (fingerprint.empty()) return;
    const std::string path = WaveGuideFingerprintFile(folder, k);
    std::FILE* file = OpenResultFile(path);
    bool written = file != nullptr;
    if (written) {
        std::fprintf(file, "%s\n", fingerprint.c_str());
        for (const std::string& name : ModeFileNames(folder, k, files)) std::fprintf(file, "%s\n", name.c_str());
        // The result counts only after the close, because that is when the file takes its final
        // name and a failed write is reported.
        written = CloseResultFile(file);
    }
    if (!written) plat::ShowMessage("The mode file list \"" + path + "\" could not be written: " + ResultFileError());
}

bool WaveGuideModeFilesListed(const std::string& folder, int k, const std::vector<std::string>& names)
{
    std::ifstream in(WaveGuideFingerprintFile(folder, k));
    std::string line;
    // The first line is the fingerprint, so it is read apart from the names. No file or an empty
    // first line means nothing is vouched for, even when `names` is empty.
    if (!std::getline(in, line) || line.empty()) return false;
    std::set<std::string> listed;
    while (std::getline(in, line)) listed.insert(line);
    for (const std::string& name : names)
        if (!listed.count(name) || !plat::FileExists(plat::JoinPath(folder, name))) return false;
    return true;
}

bool WaveGuideModeFilesPresent(const std::string& folder, int k)
{
    std::ifstream in(WaveGuideFingerprintFile(folder, k));
    std::string line;
    // Unlike WaveGuideModeFilesListed, a missing file passes here: it names nothing that could be
    // absent.
    if (!std::getline(in, line)) return true;
    while (std::getline(in, line))
        if (!line.empty() && !plat::FileExists(plat::JoinPath(folder, line))) return false;
    return true;
}

}  // namespace TCEMUtil
