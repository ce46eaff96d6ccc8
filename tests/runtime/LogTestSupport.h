#pragma once
// Test helpers for the diagnostics log: a temporary folder that stands in for
// the host program's folder and the current folder (so no test writes into
// the source tree), and a child run of the test program itself for what
// happens when the module is loaded and unloaded.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace logtest {

// A fresh folder below the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "venq-log-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name.data();
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string LogFile() const { return (path_ / "Temp" / "log.txt").string(); }
    void WriteFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path path_;
};

// Points VENQ_HOME and the current folder at a folder for the life of the
// object (tests run single-threaded while one is alive).
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& folder) : oldCwd_(std::filesystem::current_path())
    {
        if (const char* old = std::getenv("VENQ_HOME")) {
            hadHome_ = true;
            oldHome_ = old;
        }
        ::setenv("VENQ_HOME", folder.c_str(), 1);
        std::filesystem::current_path(folder);
    }
    ~ScopedHome()
    {
        std::filesystem::current_path(oldCwd_);
        if (hadHome_)
            ::setenv("VENQ_HOME", oldHome_.c_str(), 1);
        else
            ::unsetenv("VENQ_HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::filesystem::path oldCwd_;
    bool hadHome_ = false;
    std::string oldHome_;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Name of the variable that tells a child run which scenario to play.
constexpr const char* kChildVariable = "VENQ_LOG_CHILD";

// Runs this test program again with only the tests matching filter, the host
// folder and current folder set to folder and VENQ_LOG_CHILD=1, so the
// module's global log is built and destroyed with that folder's VENQ.ini.
// Returns the child's exit status (-1 when it did not exit normally).
inline int RunChild(const std::string& filter, const std::filesystem::path& folder)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::setenv("VENQ_HOME", folder.c_str(), 1);
        ::setenv(kChildVariable, "1", 1);
        // The child leaves blocks unreleased on purpose.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string filterArgument = "--gtest_filter=" + filter;
        char* const argv[] = {const_cast<char*>("child"), const_cast<char*>(filterArgument.c_str()), nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Glob match: '#' is one decimal digit, '?' any one character, '*' any run
// of characters (also none), every other character itself.
inline bool Matches(const char* text, const char* pattern)
{
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (*pattern == '*') {
            for (const char* rest = text;; ++rest) {
                if (Matches(rest, pattern + 1)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*text == '\0') return false;
        if (*pattern == '?') continue;
        if (*pattern == '#' ? (*text < '0' || *text > '9') : *text != *pattern) return false;
    }
    return *text == '\0';
}
inline bool Matches(const std::string& text, const std::string& pattern)
{
    return Matches(text.c_str(), pattern.c_str());
}

inline bool InChildRun() { return std::getenv(kChildVariable) != nullptr; }

}  // namespace logtest
