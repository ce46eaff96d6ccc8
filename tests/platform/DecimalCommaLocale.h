// A process locale whose decimal separator is "," for the tests that check that
// number texts do not follow the locale. Clean machines have no such locale
// installed, so when none is, it is made from the system's locale sources
// (package "locales") in a private folder under the temporary directory.
#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace localetest {

// Switches LC_ALL to a German locale while it lives and restores the previous
// locale when it goes. active() is false when no such locale could be had.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previous_ = previous != nullptr ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (Switch(name)) return;
        }
        UseMadeLocale();
    }

    ~DecimalCommaLocale()
    {
        if (setLocalePath_) unsetenv("LOCPATH");
        std::setlocale(LC_ALL, previous_.c_str());
    }

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    static constexpr const char* kMadeName = "de_DE.UTF-8";

    bool Switch(const char* name)
    {
        if (std::setlocale(LC_ALL, name) == nullptr) return false;
        if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) return false;
        name_ = name;
        return true;
    }

    // Test programs run in parallel: each makes the locale in a folder of its
    // own and moves it into place, so that no program reads a half-written one.
    void UseMadeLocale()
    {
        namespace fs = std::filesystem;
        const fs::path folder = fs::temp_directory_path() / "venq_test_locales";
        const fs::path target = folder / kMadeName;
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        if (!fs::exists(target / "LC_NUMERIC")) {
            const fs::path partial = folder / (std::string(kMadeName) + "." + std::to_string(getpid()));
            const std::string command = "localedef -i de_DE -f UTF-8 '" + partial.string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0 || fs::exists(partial / "LC_NUMERIC"))
                fs::rename(partial, target, ignored);
            fs::remove_all(partial, ignored);
        }
        setenv("LOCPATH", folder.c_str(), 1);
        setLocalePath_ = true;
        Switch(kMadeName);
    }

    std::string previous_;
    std::string name_;
    bool setLocalePath_ = false;
};

}  // namespace localetest
