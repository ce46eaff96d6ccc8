// Temporaries: what a process holds is removed when it must end at once;
// what an ended process left is told apart from what a live one holds.
#include "platform/Temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class Temporaries : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "venq-temporaries-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    // A file changed `age` seconds ago.
    std::string File(const std::string& name, long age = 0)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "part";
        if (age > 0) {
            const timespec times[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return path.string();
    }
    std::string Read(const fs::path& path) const
    {
        std::ifstream stream(path);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    fs::path folder_;
};

long EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST_F(Temporaries, LeftByEndedProcessTellsAnEndedMakerFromALiveOne)
{
    const long ended = EndedProcess();
    const long self = ::getpid();  // started before any file below was changed
    struct Case {
        const char* what;
        long process;
        std::string path;
        bool left;
    };
    const Case cases[] = {
        {"an ended process's file", ended, File("a"), true},
        {"a live process's file", self, File("b"), false},
        {"a file older than the live process with its number (number reused)", self, File("c", 3600), true},
        {"a parent's file", static_cast<long>(::getppid()), File("d"), false},
        {"no process number", 0, File("e"), false},
        {"no file", ended, (folder_ / "missing").string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::LeftByEndedProcess(c.process, c.path), c.left) << c.what;

    // A writer elsewhere (another machine, another namespace) holds its file locked.
    const std::string locked = File("f");
    const int lock = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_FALSE(plat::LeftByEndedProcess(ended, locked));
    ::close(lock);
    EXPECT_TRUE(plat::LeftByEndedProcess(ended, locked));
}

// A file moved aside goes back under its name unless a file has taken the
// name since, which then stays, and the copy moved aside goes.
TEST_F(Temporaries, SettledFilesGoBackWithoutReplacingANewerOne)
{
    const fs::path back = File("1.ex.spm"), taken = File("2.ex.spm"), dropped = File("3.ex.spm");
    for (const fs::path& path : {back, taken, dropped})
        ASSERT_TRUE(plat::MoveAside(path.string(), path.string() + ".part-1-0"));
    EXPECT_FALSE(fs::exists(back));
    std::ofstream(taken) << "newer";
    plat::SettleMovedAside(back.string() + ".part-1-0", true);
    plat::SettleMovedAside(taken.string() + ".part-1-0", true);
    plat::SettleMovedAside(dropped.string() + ".part-1-0", false);
    EXPECT_EQ(Read(back), "part");
    EXPECT_EQ(Read(taken), "newer");
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    EXPECT_FALSE(plat::MoveAside((folder_ / "missing").string(), (folder_ / "missing.part-1-0").string()));
}

// The process's last act: RemoveTemporaries ends every temporary it holds,
// puts back every file moved aside, and no new one appears after it.
TEST_F(Temporaries, RemoveTemporariesRemovesWhatIsHeldAndThenMakesNothing)
{
    const fs::path file = folder_ / "1.ex.spm.part-1-0";
    const fs::path renamed = folder_ / "1.ex.spm.part-1-1";
    const fs::path scratch = folder_ / "scratch";
    EXPECT_EQ(plat::MakeTemporary([&] { return File(file.filename()); }), file.string());
    EXPECT_EQ(plat::MakeTemporary([&] { return File(renamed.filename()); }), renamed.string());
    EXPECT_EQ(plat::MakeTemporary([&] {
                  fs::create_directories(scratch / "0");
                  std::ofstream(scratch / "0" / "modes") << "modes";
                  return scratch.string();
              }),
              scratch.string());
    EXPECT_TRUE(plat::MakeTemporary([] { return std::string(); }).empty());  // made nothing
    fs::rename(renamed, folder_ / "1.ex.spm");
    plat::ForgetTemporary(renamed.string());
    // Results moved aside: one goes back, one whose name a newer file took
    // since stays that file.
    const fs::path old = File("2.ex.spm"), replaced = File("3.ex.spm");
    ASSERT_TRUE(plat::MoveAside(old.string(), old.string() + ".part-1-2"));
    ASSERT_TRUE(plat::MoveAside(replaced.string(), replaced.string() + ".part-1-3"));
    std::ofstream(replaced) << "newer";

    plat::RemoveTemporaries();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_TRUE(fs::exists(folder_ / "1.ex.spm"));
    EXPECT_EQ(Read(old), "part");
    EXPECT_EQ(Read(replaced), "newer");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);
    EXPECT_FALSE(plat::MoveAside(old.string(), old.string() + ".part-1-4"));
    EXPECT_EQ(Read(old), "part");
    bool called = false;
    EXPECT_TRUE(plat::MakeTemporary([&] {
                    called = true;
                    return File("late");
                }).empty());
    EXPECT_FALSE(called);
}
