/*
 * Builds the base path of a device's results, makes result folders, removes the files of earlier
 * runs, and translates result file names into numeric codes. Naming and deletion depend on each
 * other: deletion accepts just the "Sim" or "Scan" folder plus decimal number that the naming
 * produces, then appends fixed suffixes to it. Codes come from the extension first and then from
 * markers such as ".ex" or ".s" in the rest of the name. No state is kept here between calls; open
 * and retired files are handled by the result-file routines.
 */
#include "host/CEMUtilResults.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace TCEMUtil {

namespace {

constexpr const char* kSParameterSuffixes[] = {".ex.spm", ".ey.spm", ".ex.y.spm", ".ey.x.spm"};
// Three planes, two field markers (".ex", ".ey") and two kinds (".s", ".f") make the twelve names.
// A suffix missing from this list would leave its old file on disk after DeleteOldResults.
constexpr const char* kFieldSuffixes[] = {".xy.ex.s.fld", ".xz.ex.s.fld", ".yz.ex.s.fld", ".xy.ey.s.fld",
                                          ".xz.ey.s.fld", ".yz.ey.s.fld", ".xy.ex.f.fld", ".xz.ex.f.fld",
                                          ".yz.ex.f.fld", ".xy.ey.f.fld", ".xz.ey.f.fld", ".yz.ey.f.fld"};

bool AllDigits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes in a path.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Whether the base path names a device's results: ".../Sim/<n>" or
// ".../Scan/<n>" with a decimal device number.
bool IsResultBase(const std::string& base)
{
    const fs::path path(base);
    if (!AllDigits(path.filename().string())) return false;
    const std::string folder = path.parent_path().filename().string();
    return folder == "Sim" || folder == "Scan";
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Codes of the waveguide mode files: semi-vector X, semi-vector Y,
// full-vector X, full-vector Y.
struct ModeCodes {
    const char* Extension;
    int Codes[4];
};
// The order of the four codes is fixed by the index computed in KindCode, 0 or 2 for semi- or
// full-vector plus 0 or 1 for X or Y. A ".hfd" file with neither ".s" nor ".ex" in its stem gets
// index 2 + 1 = 3, so 2002042.
constexpr ModeCodes kModeFileCodes[] = {
    {".efd", {2001021, 2002021, 2001041, 2002041}}, {".hfd", {2001022, 2002022, 2001042, 2002042}},
    {".cfd", {2001023, 2002023, 2001043, 2002043}}, {".efi", {2001025, 2002025, 2001045, 2002045}},
    {".gvd", {2001026, 2002026, 2001046, 2002046}}, {".dis", {2001027, 2002027, 2001047, 2002047}},
    {".aef", {2001028, 2002028, 2001048, 2002048}}, {".dgs", {2001029, 2002029, 2001049, 2002049}},
    {".dp1", {2001030, 2002030, 2001050, 2002050}}, {".dp2", {2001031, 2002031, 2001051, 2002051}},
};

struct FixedCode {
    const char* Extension;
    int Code;
};
constexpr FixedCode kFixedCodes[] = {
    {".eqi", 2000026}, {".ffe", 2000027}, {".ffh", 2000028}, {".ffr", 2000029}, {".nfe", 2000030}, {".nfh", 2000031},
};

// Field-file code by plane: ".yz", ".xz", any other.
int PlaneCode(const std::string& stem, int yz, int xz, int other)
{
    if (Contains(stem, ".yz")) return yz;
    if (Contains(stem, ".xz")) return xz;
    return other;
}

// The seven-digit code of a file, 0 when the name gives none.
int KindCode(const std::string& ext, const std::string& stem)
{
    const bool x = Contains(stem, ".ex");
    for (const ModeCodes& row : kModeFileCodes) {
        if (ext != row.Extension) continue;
        const bool semi = Contains(stem, ".s");
        return row.Codes[(semi ? 0 : 2) + (x ? 0 : 1)];
    }
    for (const FixedCode& row : kFixedCodes) {
        if (ext == row.Extension) return row.Code;
    }
    if (ext == ".dex") return x ? 2001024 : 2002024;
    if (ext == ".spm") {
        // The stem no longer holds the extension, so ".ex.y.spm" is tested as ".ex.y" and gives
        // 3001011, while ".ex.spm" gives 3001001.
        if (x) return Contains(stem, ".y") ? 3001011 : 3001001;
        if (Contains(stem, ".ey")) return Contains(stem, ".x") ? 3002011 : 3002001;
        return 0;
    }
    if (ext == ".fld") {
        if (Contains(stem, ".s"))
            return x ? PlaneCode(stem, 3001015, 3001013, 3001014) : PlaneCode(stem, 3002015, 3002013, 3002014);
        if (Contains(stem, ".f"))
            return x ? PlaneCode(stem, 3001025, 3001023, 3001024) : PlaneCode(stem, 3002025, 3002023, 3002024);
        return x ? 3001002 : 3002002;
    }
    return x ? 3001001 : 3002001;
}

}  // namespace

std::string ResultFileNaming(const std::string& deviceFolder, bool scan, int deviceNumber)
{
    if (deviceFolder.empty()) return {};
    const std::string folder = plat::JoinPath(deviceFolder, scan ? "Scan" : "Sim");
    // Device 3 without a scan gives a path ending in "/Sim/3". A negative number would give a name
    // with a minus sign, which DeleteOldResults does not accept as a base.
    return plat::NormalizePath(plat::JoinPath(folder, std::to_string(deviceNumber)));
}

bool MakeResultFolder(const std::string& folder)
{
    if (folder.empty()) return false;
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    // Another run may make the same folders at the same moment, so what
    // counts is that the folder is there afterwards.
    fs::create_directories(folder, error);
    // A second error code keeps the reason reported by create_directories for the message below;
    // reusing the first would overwrite it with the outcome of this check.
    std::error_code statusError;
    if (fs::is_directory(folder, statusError)) return true;
    plat::ShowMessage("The result folder \"" + folder + "\" cannot be made: " +
                      (error ? error.message() : std::string("something else of that name is in the way")));
    return false;
}

bool ForceResultDir(const std::string& path)
{
    if (path.empty()) return false;
    const std::size_t separator = path.find_last_of('/');
    if (separator == std::string::npos) return true;  // a name in the current folder
    // For a file directly under the root, such as "/a", the part before the separator is empty and
    // would be refused, so the root itself is passed.
    return MakeResultFolder(separator == 0 ? std::string("/") : path.substr(0, separator));
}

void DeleteOldResults(const std::string& base, bool sParameterRun)
{
    // The base is checked as the file system will resolve it, so that parts
    // such as "3/.." cannot hide where the files lie.
    const std::string normal = plat::NormalizePath(base);
    // This guard comes before any deletion: an arbitrary path with a result suffix attached must
    // not be removed.
    if (normal.empty() || !IsResultBase(normal)) return;
    if (sParameterRun) {
        for (const char* suffix : kSParameterSuffixes) RetireOldResult(normal + suffix);
    } else {
        for (const char* suffix : kFieldSuffixes) RetireOldResult(normal + suffix);
    }
}

void DeleteFileIfExists(const std::string& name)
{
    if (name.empty() || name == "0") return;
    DropOpenResultFile(name);
    RemoveResultFile(name);
}

std::string GetResultCode(const std::string& name, int group)
{
    const std::size_t lastSeparator = name.find_last_of("/\\");
    const std::size_t componentStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const std::size_t dot = name.find_last_of('.');
    std::string ext;
    std::string stem = name;
    // A dot counts as the start of an extension only inside the last path component. In
    // "run.v2/out" the dot belongs to the folder, so ext stays empty, and KindCode falls through
    // to its default 3002001; with group 1 the result is "30020011".
    if (dot != std::string::npos && dot >= componentStart) {
        ext = name.substr(dot);
        stem = name.substr(0, dot);
    }
    const int code = KindCode(ext, stem);
    const std::string digit = std::to_string(group);
    return code == 0 ? digit : std::to_string(code) + digit;
}

bool IsResultFileName(const std::string& name)
{
    const std::string ext = fs::path(name).extension().string();
    for (const ModeCodes& row : kModeFileCodes)
        if (ext == row.Extension) return true;
    // The comparison is exact, so case matters: ".EQI" is not recognised.
    for (const FixedCode& row : kFixedCodes)
        if (ext == row.Extension) return true;
    for (const char* written : {".dex", ".spm", ".fld", ".phi", ".inputs"})
        if (ext == written) return true;
    return false;
}

void LocateInGrid(int n, const double* positions, int* out, int m, const double* grid)
{
    if (positions == nullptr || out == nullptr) return;
    for (int i = 0; i < n; ++i) {
        out[i] = 0;
        if (grid == nullptr) continue;
        for (int j = 0; j < m; ++j) {
            // Later matches overwrite earlier ones, so the last line not above the position wins.
            // Position 2.5 on the grid 0, 1, 2, 3 gives 2; a position equal to a line gets that
            // line's index.
            if (positions[i] >= grid[j]) out[i] = j;
        }
    }
}

}  // namespace TCEMUtil
