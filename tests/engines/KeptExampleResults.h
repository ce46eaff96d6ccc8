#pragma once
// The result files of an example run, compared with the files kept from an
// earlier run (tests/engines/example-results/, see its README): a change that
// should leave the results alone (a restructuring, a port onto another frame)
// must leave every file byte-identical, dates aside.
//
// One piece of code keeps and compares: with VENQ_KEEP_EXAMPLE_RESULTS set,
// the run's files replace the kept ones (scripts/keep-example-results).
//
// What is kept of each file (after masking, see Masked): its SHA-256, and the
// whole text where it is at most kWholeLimit bytes, so that a mismatch shows
// the first differing line, and so that the file can be compared as numbers
// where bytes cannot be asked for:
// - files named in the example's noise.txt (numerical noise, e.g. the
//   cross-polarisation of a symmetric guide) are compared as numbers within the
//   absolute tolerance given there;
// - on a machine whose CPU takes other code paths than the one the data was
//   made on (machine.txt: avx2, fma, avx512f), every file kept whole is compared
//   as numbers within kMachineTolerance (with a unit of the last printed
//   digit), and a file kept by checksum alone that differs gives a note, no
//   failure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engines/Sha256.h"

namespace keptresults {

namespace fs = std::filesystem;

// Files up to this size are kept whole; larger ones by checksum alone.
inline constexpr std::size_t kWholeLimit = 64 * 1024;

struct Tolerance {
    double relative = 0;
    double absolute = 0;
    // One unit in the last digit the kept number prints as well: a difference
    // of 1e-15 can round a printed digit the other way.
    bool lastPrintedDigit = false;
};

// Where the CPU takes another path than on the machine the data was made on
// (other vector clones of the kernels, another variant of the maths library).
inline constexpr Tolerance kMachineTolerance{1e-9, 1e-12, true};

// The kept data's root in the source tree.
inline fs::path Root(const fs::path& sourceDir) { return sourceDir / "tests" / "engines" / "example-results"; }

// The kept folder of one example ("fdtd2d/ring/ring.json" -> <root>/fdtd2d/ring/ring).
inline fs::path KeptFolder(const fs::path& sourceDir, const std::string& example)
{
    return Root(sourceDir) / fs::path(example).replace_extension();
}

inline bool Keeping() { return std::getenv("VENQ_KEEP_EXAMPLE_RESULTS") != nullptr; }

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The text with what depends on the run and not on the engines replaced: the
// date of the result headers ("Date=dd/mm/yyyy") and the run folder's absolute
// path (the rewritten project file names its results by it).
inline std::string Masked(std::string text, const std::string& runFolder)
{
    for (std::size_t at = text.find(runFolder); !runFolder.empty() && at != std::string::npos;
         at = text.find(runFolder, at))
        text.replace(at, runFolder.size(), "<run>");
    const std::string_view shape = "dd/dd/dddd";
    for (std::size_t at = text.find("Date="); at != std::string::npos; at = text.find("Date=", at + 1)) {
        const std::size_t start = at + 5;
        if (start + shape.size() > text.size()) break;
        bool date = true;
        for (std::size_t i = 0; i < shape.size() && date; ++i) {
            const char c = text[start + i];
            date = shape[i] == 'd' ? (c >= '0' && c <= '9') : c == '/';
        }
        if (date) text.replace(start, shape.size(), "<date>");
    }
    return text;
}

// The files a run left in its folder, new or changed against the example's
// own folder, by path relative to the run folder, masked. Not results: the
// project's lock file, and what the program printed (the test's
// <project>.venq.log).
inline std::map<std::string, std::string> RunResults(const fs::path& exampleFolder, const fs::path& runFolder)
{
    std::map<std::string, std::string> results;
    for (const auto& entry : fs::recursive_directory_iterator(runFolder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".lock" ||
            entry.path().filename().string().ends_with(".venq.log"))
            continue;
        const fs::path relative = fs::relative(entry.path(), runFolder);
        const std::string bytes = ReadBytes(entry.path());
        const fs::path original = exampleFolder / relative;
        if (fs::is_regular_file(original) && ReadBytes(original) == bytes) continue;
        results[relative.generic_string()] = Masked(bytes, runFolder.string());
    }
    return results;
}

// The CPU features that choose the code paths (the kernels' vector clones and
// the maths library's variants), as "avx2 1\nfma 1\navx512f 0\n".
inline std::string CpuFeatures()
{
    __builtin_cpu_init();
    std::string text;
    text += std::string("avx2 ") + (__builtin_cpu_supports("avx2") ? "1" : "0") + "\n";
    text += std::string("fma ") + (__builtin_cpu_supports("fma") ? "1" : "0") + "\n";
    text += std::string("avx512f ") + (__builtin_cpu_supports("avx512f") ? "1" : "0") + "\n";
    return text;
}

// The features that differ between the kept data's machine and this one
// ("avx512f: kept 0, here 1"), empty where they agree.
inline std::string FeatureDifference(const fs::path& root)
{
    std::istringstream kept(ReadBytes(root / "machine.txt")), here(CpuFeatures());
    std::map<std::string, std::string> keptFlags;
    std::string name, value, difference;
    while (kept >> name >> value) keptFlags[name] = value;
    while (here >> name >> value) {
        const std::string was = keptFlags.count(name) != 0 ? keptFlags[name] : "unknown";
        if (was != value) difference += (difference.empty() ? "" : ", ") + name + ": kept " + was + ", here " + value;
    }
    return difference;
}

// The example's noise files: relative path -> absolute tolerance. Lines of
// noise.txt: "<path> <absolute tolerance>", '#' starts a comment.
inline std::map<std::string, double> NoiseFiles(const fs::path& keptFolder)
{
    std::map<std::string, double> noise;
    std::istringstream lines(ReadBytes(keptFolder / "noise.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string path;
        double tolerance = 0;
        if (fields >> path >> tolerance) noise[path] = tolerance;
    }
    return noise;
}

// Replaces the example's kept files by the run's (noise.txt stays), and
// records this machine's CPU features in the root's machine.txt.
inline void Keep(const fs::path& root, const fs::path& keptFolder, const std::map<std::string, std::string>& results)
{
    const std::map<std::string, double> noise = NoiseFiles(keptFolder);
    fs::remove_all(keptFolder / "whole");
    fs::remove(keptFolder / "files.sha256");
    std::string sums;
    for (const auto& [path, text] : results) {
        sums += sha256::Hex(text) + "  " + path + "\n";
        if (text.size() <= kWholeLimit || noise.count(path) != 0) WriteBytes(keptFolder / "whole" / path, text);
    }
    WriteBytes(keptFolder / "files.sha256", sums);
    WriteBytes(root / "machine.txt", CpuFeatures());
}

// 1-based line of a position in a text, and that line.
inline std::pair<int, std::string> LineAt(const std::string& text, std::size_t at)
{
    at = std::min(at, text.size());
    const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = (begin == std::string::npos || at == 0) ? 0 : begin + 1;
    const std::size_t end = text.find('\n', at);
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(start), '\n'));
    return {line, text.substr(start, std::min<std::size_t>(end == std::string::npos ? text.size() - start : end - start,
                                                           200))};
}

inline bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// One unit in the last digit of a printed number ("-0.884997" 1e-6,
// "4.68845e-09" 1e-14, "12" 1).
inline double LastDigitUnit(std::string_view number)
{
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const int exponent = e == std::string_view::npos ? 0 : std::atoi(std::string(number.substr(e + 1)).c_str());
    return std::pow(10.0, exponent - decimals);
}

// Where two texts first differ when their numbers may differ within the
// tolerance and all else must be equal: npos in the kept text where they
// agree; the position in the kept text and in the new one otherwise.
inline std::pair<std::size_t, std::size_t> FirstDifference(const std::string& kept, const std::string& now,
                                                           Tolerance tolerance)
{
    std::size_t k = 0, n = 0;
    while (k < kept.size() && n < now.size()) {
        if (StartsNumber(kept[k]) && StartsNumber(now[n])) {
            char* keptEnd = nullptr;
            char* nowEnd = nullptr;
            const double a = std::strtod(kept.c_str() + k, &keptEnd);
            const double b = std::strtod(now.c_str() + n, &nowEnd);
            if (keptEnd != kept.c_str() + k && nowEnd != now.c_str() + n) {
                const bool bothNaN = std::isnan(a) && std::isnan(b);
                double bound = tolerance.absolute + tolerance.relative * std::max(std::fabs(a), std::fabs(b));
                if (tolerance.lastPrintedDigit)
                    bound += LastDigitUnit(
                        std::string_view(kept).substr(k, static_cast<std::size_t>(keptEnd - kept.c_str()) - k));
                if (!bothNaN && !(a == b || std::fabs(a - b) <= bound)) return {k, n};
                k = static_cast<std::size_t>(keptEnd - kept.c_str());
                n = static_cast<std::size_t>(nowEnd - now.c_str());
                continue;
            }
        }
        if (kept[k] != now[n]) return {k, n};
        ++k;
        ++n;
    }
    if (k == kept.size() && n == now.size()) return {std::string::npos, std::string::npos};
    return {k, n};
}

struct Comparison {
    std::vector<std::string> failures;  // each a message naming the file
    std::vector<std::string> notes;     // what was not compared and why
};

// The run's files against the kept ones. machineDifference: what
// FeatureDifference says (empty on a machine like the kept data's).
inline Comparison Compare(const fs::path& keptFolder, const std::map<std::string, std::string>& results,
                          const std::string& machineDifference)
{
    Comparison out;
    const std::string sumsText = ReadBytes(keptFolder / "files.sha256");
    if (sumsText.empty()) {
        out.failures.push_back("no kept results in " + keptFolder.string() +
                               " (make them with scripts/keep-example-results)");
        return out;
    }
    std::map<std::string, std::string> sums;
    std::istringstream lines(sumsText);
    std::string sum, path;
    while (lines >> sum >> path) sums[path] = sum;
    const std::map<std::string, double> noise = NoiseFiles(keptFolder);
    const bool otherMachine = !machineDifference.empty();

    for (const auto& [name, keptSum] : sums)
        if (results.count(name) == 0) out.failures.push_back(name + ": kept, but the run no longer writes it");
    for (const auto& [name, text] : results) {
        auto kept = sums.find(name);
        if (kept == sums.end()) {
            out.failures.push_back(name + ": written by the run, but not among the kept results");
            continue;
        }
        const fs::path wholePath = keptFolder / "whole" / name;
        auto noisy = noise.find(name);
        if (!fs::is_regular_file(wholePath)) {
            const std::string sumNow = sha256::Hex(text);
            if (sumNow == kept->second) continue;
            if (otherMachine)
                out.notes.push_back(name +
                                    ": differs from the kept checksum; kept by checksum alone, so not "
                                    "compared on this machine (" +
                                    machineDifference + ")");
            else
                out.failures.push_back(name + ": differs from the kept file (kept by checksum alone, " +
                                       std::to_string(text.size()) + " bytes, SHA-256 " + sumNow + ", kept " +
                                       kept->second + ")");
            continue;
        }
        // A file kept whole is compared with its text (which the checksum
        // beside it only records).
        const std::string keptText = ReadBytes(wholePath);
        if (text == keptText) continue;
        const Tolerance tolerance = noisy != noise.end() ? Tolerance{0, noisy->second}
                                    : otherMachine       ? kMachineTolerance
                                                         : Tolerance{};
        const auto [k, n] = FirstDifference(keptText, text, tolerance);
        if (k == std::string::npos) continue;
        const auto [keptLine, keptShown] = LineAt(keptText, k);
        const auto [nowLine, nowShown] = LineAt(text, n);
        char noiseBound[32];
        std::snprintf(noiseBound, sizeof noiseBound, "%g", noisy != noise.end() ? noisy->second : 0.0);
        std::string how = noisy != noise.end() ? std::string(" beyond the noise tolerance ") + noiseBound
                          : otherMachine ? " beyond relative 1e-9, absolute 1e-12 and a unit of the last printed digit"
                                         : "";
        out.failures.push_back(name + ": differs from the kept file" + how + " first at line " +
                               std::to_string(keptLine) + "\n  kept: " + keptShown + "\n  now (line " +
                               std::to_string(nowLine) + "): " + nowShown);
    }
    return out;
}

}  // namespace keptresults
