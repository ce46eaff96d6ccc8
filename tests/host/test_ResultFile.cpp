// Result files written whole or not at all: a reader sees the previous file
// or the new one, never a part; given-up files leave the previous one; old
// results of a run go only when the run ends without writing them again;
// a run removes only its own files and those older than its project's lists.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "host/CEMUtilResults.h"
#include "host/ResultFile.h"

namespace fs = std::filesystem;

namespace {

class ResultFileFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "venq-resultfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "Sim");
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Every entry of the folder: no temporary may be left behind.
    std::size_t EntriesIn(const fs::path& folder) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    fs::path root;
};

// A file of `lines` numbered lines and an end line: complete when the end
// line follows all of them.
bool Complete(const std::string& text, int lines)
{
    std::istringstream in(text);
    std::string line;
    for (int k = 0; k < lines; ++k)
        if (!std::getline(in, line) || line != "row " + std::to_string(k)) return false;
    return std::getline(in, line) && line == "end";
}

TEST_F(ResultFileFolder, AReaderNeverSeesAPartOfTheFile)
{
    const fs::path path = root / "Sim" / "2.ex.spm";
    constexpr int kLines = 200;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(path, std::ios::binary);
            if (!in) continue;  // before the first file is in place
            std::ostringstream text;
            text << in.rdbuf();
            ++reads;
            if (!Complete(text.str(), kLines)) ++partial;
        }
    });
    // Each file is written line by line, each line reaching the disk before
    // the next, so that a file written in place would be seen half-written.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int files = 0;
    while (std::chrono::steady_clock::now() < until || reads < 100) {
        std::FILE* file = TCEMUtil::OpenResultFile(path.string());
        ASSERT_NE(file, nullptr);
        for (int k = 0; k < kLines; ++k) {
            std::fprintf(file, "row %d\n", k);
            std::fflush(file);
        }
        std::fputs("end\n", file);
        ASSERT_TRUE(TCEMUtil::CloseResultFile(file));
        ++files;
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads over " << files << " files";
    EXPECT_TRUE(Complete(Read(path), kLines));
    EXPECT_EQ(EntriesIn(root / "Sim"), 1u);
}

TEST_F(ResultFileFolder, AGivenUpOrDeletedFileLeavesNoPartBehind)
{
    const fs::path path = root / "Sim" / "3.ex.spm";
    Write(path, "previous run\n");

    // Given up: the previous file stays as it was.
    std::FILE* file = TCEMUtil::OpenResultFile(path.string());
    ASSERT_NE(file, nullptr);
    std::fputs("part of a run\n", file);
    EXPECT_EQ(Read(path), "previous run\n");  // nothing shows before the close
    TCEMUtil::DiscardResultFile(file);
    EXPECT_EQ(Read(path), "previous run\n");
    EXPECT_EQ(EntriesIn(root / "Sim"), 1u);

    // Deleted by its run while open (a cancel): the name is gone and the
    // later close puts nothing in its place.
    file = TCEMUtil::OpenResultFile(path.string());
    ASSERT_NE(file, nullptr);
    std::fputs("part of a cancelled run\n", file);
    TCEMUtil::DeleteFileIfExists(path.string());
    EXPECT_FALSE(TCEMUtil::CloseResultFile(file));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(EntriesIn(root / "Sim"), 0u);

    // A file that cannot be made: no file, nothing left.
    EXPECT_EQ(TCEMUtil::OpenResultFile((root / "missing" / "1.ex.spm").string()), nullptr);
    EXPECT_TRUE(TCEMUtil::CloseResultFile(nullptr));
}

TEST_F(ResultFileFolder, OldResultsOfARunGoWhenItEndsUnlessWrittenAgain)
{
    const std::string base = (root / "Sim" / "4").string();
    Write(base + ".ex.spm", "old x\n");
    Write(base + ".ey.spm", "old y\n");
    {
        const TCEMUtil::TResultFileRun run;
        TCEMUtil::DeleteOldResults(base, true);
        // During the run the old files stay readable ...
        EXPECT_EQ(Read(base + ".ex.spm"), "old x\n");
        EXPECT_EQ(Read(base + ".ey.spm"), "old y\n");
        // ... until the run replaces one; another thread of the run may write it.
        std::thread([&] {
            std::FILE* file = TCEMUtil::OpenResultFile(base + ".ex.spm");
            ASSERT_NE(file, nullptr);
            std::fputs("new x\n", file);
            EXPECT_TRUE(TCEMUtil::CloseResultFile(file));
        }).join();
        EXPECT_EQ(Read(base + ".ex.spm"), "new x\n");
    }
    // The file the run did not write again is gone at its end.
    EXPECT_EQ(Read(base + ".ex.spm"), "new x\n");
    EXPECT_FALSE(fs::exists(base + ".ey.spm"));

    // Outside a run the old results go at once.
    TCEMUtil::DeleteOldResults(base, true);
    EXPECT_FALSE(fs::exists(base + ".ex.spm"));
    EXPECT_EQ(EntriesIn(root / "Sim"), 0u);
}

// Sets the file's modification time `seconds` from now.
void ShiftModified(const fs::path& path, int seconds)
{
    const timespec now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }();
    const timespec times[2] = {now, timespec{now.tv_sec + seconds, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Inside a project run a result file goes only when this process put it in
// place or it was there before the project's lists were read (changed before
// the project file was); the run moves it aside until its write-back and
// puts back what the project still lists then. Another run's newer file stays.
TEST_F(ResultFileFolder, ARunRemovesOnlyItsOwnOrOlderFilesAndPutsBackWhatIsStillListed)
{
    const fs::path project = root / "project.json";
    const fs::path kept = root / "Sim" / "1.ex.spm", dropped = root / "Sim" / "2.ex.spm";
    const fs::path own = root / "Sim" / "3.ex.spm";
    Write(project, "{}");
    Write(kept, "listed");
    Write(dropped, "not listed any more");

    // The lists were read after the files were last changed: both are older.
    ShiftModified(project, 3600);
    {
        TCEMUtil::TResultRetirement retirement(project.string());
        EXPECT_TRUE(TCEMUtil::RemoveResultFile(kept.string()));
        EXPECT_TRUE(TCEMUtil::RemoveResultFile(dropped.string()));
        EXPECT_FALSE(fs::exists(kept));
        EXPECT_FALSE(fs::exists(dropped));
        retirement.Settle([&] { return std::optional<std::set<std::string>>({kept.string()}); });
    }
    EXPECT_EQ(Read(kept), "listed");
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_EQ(EntriesIn(root / "Sim"), 1u);

    // Read before: the file is another run's, newer than the lists; a file
    // this process put in place goes all the same. Without a write-back
    // (the project could not be read) every file comes back.
    ShiftModified(project, -3600);
    std::FILE* file = TCEMUtil::OpenResultFile(own.string());
    ASSERT_NE(file, nullptr);
    std::fputs("this run's\n", file);
    ASSERT_TRUE(TCEMUtil::CloseResultFile(file));
    {
        TCEMUtil::TResultRetirement retirement(project.string());
        EXPECT_FALSE(TCEMUtil::RemoveResultFile(kept.string()));
        EXPECT_TRUE(TCEMUtil::RemoveResultFile(own.string()));
        EXPECT_FALSE(fs::exists(own));
    }
    EXPECT_EQ(Read(kept), "listed");
    EXPECT_EQ(Read(own), "this run's\n");
    EXPECT_EQ(EntriesIn(root / "Sim"), 2u);
}

}  // namespace
