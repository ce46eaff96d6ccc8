// Host program folder and path helpers.
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace plat;

namespace {

// Sets or clears VENQ_HOME for one test and restores it afterwards.
class HomeVariable {
public:
    HomeVariable()
    {
        // Copied into a string because a later setenv may invalidate the pointer from getenv. The
        // optional keeps "unset" apart from "set but empty".
        if (const char* value = std::getenv("VENQ_HOME")) saved_ = value;
    }
    ~HomeVariable()
    {
        if (saved_)
            setenv("VENQ_HOME", saved_->c_str(), 1);
        else
            unsetenv("VENQ_HOME");
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(Paths, HostFolderIsVenqHomeWhenSet)
{
    // Constructed before the first setenv, so the old value is back even when an assertion leaves
    // the test early.
    HomeVariable restore;
    setenv("VENQ_HOME", "/opt/venq/bin", 1);
    EXPECT_EQ(HostProgramFolder(), "/opt/venq/bin/");
    setenv("VENQ_HOME", "/opt/venq/bin/", 1);
    EXPECT_EQ(HostProgramFolder(), "/opt/venq/bin/");
}

TEST(Paths, HostFolderIsTheExecutablesFolderOtherwise)
{
    HomeVariable restore;
    for (bool empty : {false, true}) {
        if (empty)
            setenv("VENQ_HOME", "", 1);  // an empty setting counts as none
        else
            unsetenv("VENQ_HOME");
        const std::filesystem::path exe = ExecutablePath();
        ASSERT_TRUE(exe.is_absolute());
        // Ties the test to the name its executable is built under; renaming the target means
        // changing this too.
        EXPECT_EQ(exe.filename(), "platform_Paths");
        EXPECT_EQ(HostProgramFolder(), exe.parent_path().string() + "/");
    }
}

TEST(Paths, JoinPutsExactlyOneSeparatorBetween)
{
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {{"/a/b", "c.spm", "/a/b/c.spm"},  {"/a/b/", "c.spm", "/a/b/c.spm"}, {"/a/b/", "/c.spm", "/a/b/c.spm"},
                 {"/a/b", "/c.spm", "/a/b/c.spm"}, {"", "c.spm", "c.spm"},           {"/a", "", "/a"}};
    // An empty side adds no separator: "" with "c.spm" stays relative, and "/a" with "" gains no
    // trailing slash.
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(Paths, NormaliseFoldsDotsAndSeparatorsLexically)
{
    const struct {
        const char* path;
        const char* normal;
    } cases[] = {{"/a/./b//c/../d.txt", "/a/b/d.txt"},
                 {"/a/b/", "/a/b"},
                 {"a/../..", ".."},
                 {"/", "/"},
                 {"", ""},
                 {"a/..", "."}};
    // In "a/../.." the first ".." cancels "a" and the second has nothing left to cancel, so it
    // stays. "a/.." becomes "." while an empty path stays empty. The paths need not exist.
    for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normal) << c.path;
}

TEST(Paths, ExistenceTellsFilesFromFolders)
{
    // The running executable and its folder are sure to exist, so no fixture files are needed.
    const std::string exe = ExecutablePath();
    EXPECT_TRUE(FileExists(exe));
    EXPECT_FALSE(DirectoryExists(exe));
    const std::string folder = std::filesystem::path(exe).parent_path().string();
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(folder + "/no-such-file"));
}
