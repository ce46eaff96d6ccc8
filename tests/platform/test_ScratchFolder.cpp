// A run's scratch folder: named after its process, locked while it lives,
// removed with what it holds when it goes.
#include "platform/ScratchFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Points TMPDIR at a private folder, makes a scratch folder there and follows it to its removal.
// Place, name and lock are checked while the object lives; leaving the inner scope must then
// delete the folder with its nested file.
TEST(ScratchFolder, IsNamedLockedAndRemovedWithItsContents)
{
    std::string pattern = (fs::temp_directory_path() / "venq-scratch-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path temporary = pattern;
    ::setenv("TMPDIR", temporary.c_str(), 1);
    fs::path made;
    {
        plat::TScratchFolder scratch("port-modes");
        ASSERT_TRUE(scratch.Made());
        made = scratch.Path();
        EXPECT_EQ(made.parent_path(), temporary);
        const std::string prefix = "venq-port-modes-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(made.filename().string().rfind(prefix, 0), 0u) << made;
        EXPECT_EQ(made.filename().string().size(), prefix.size() + 6) << made;
        fs::create_directories(made / "0");
        std::ofstream(made / "0" / "1.ex.f.efd") << "modes";
        // An flock belongs to the open file description, so a second open conflicts with the first
        // even within one process.
        const int other = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "not locked";
        ::close(other);
    }
    EXPECT_FALSE(fs::exists(made));
    // A refused purpose shows in Made() and not as an exception.
    EXPECT_FALSE(plat::TScratchFolder("Not A Purpose").Made());
    ::unsetenv("TMPDIR");
    fs::remove_all(temporary);
}
