// Result naming, folders, deletion of old results and result codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/CEMUtilResults.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder of its own, so deletions cannot reach real results or files of
// another test.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "venq-results-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code error;
        fs::remove_all(root, error);
    }
    static void Touch(const fs::path& path)
    {
        // An ofstream does not create folders, so the parents have to exist before the file is
        // opened.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    fs::path root;
};

TEST(ResultCode, TableOfKinds)
{
    struct Case {
        const char* name;
        int group;
        const char* code;
    };
    // The rows show how a code is composed: the last digit is the group, ex and ey change the
    // fourth digit from 1 to 2, and .f adds 200 to .s for mode files but 100 for .fld planes.
    // Extensions match in any case. An unknown or absent extension gives 30020011, the same as
    // .ey.spm, while .spm without ex or ey gives just "1".
    const Case cases[] = {
        {"3.ex.s.efd", 1, "20010211"},    {"3.ey.s.efd", 1, "20020211"},
        {"3.ex.f.efd", 1, "20010411"},    {"3.ey.f.efd", 1, "20020411"},
        {"3.ex.s.hfd", 1, "20010221"},    {"3.ey.f.cfd", 1, "20020431"},
        {"3.ey.f.efi", 2, "20020452"},    {"3.ex.s.gvd", 1, "20010261"},
        {"3.ex.f.dis", 1, "20010471"},    {"3.ey.s.aef", 1, "20020281"},
        {"3.ex.s.dgs", 1, "20010291"},    {"3.ey.f.dp1", 1, "20020501"},
        {"3.ex.s.dp2", 1, "20010311"},    {"3.ex.dex", 1, "20010241"},
        {"3.ey.dex", 2, "20020242"},      {"3.eqi", 1, "20000261"},
        {"3.ffe", 1, "20000271"},         {"3.ffh", 1, "20000281"},
        {"3.ffr", 1, "20000291"},         {"3.nfe", 1, "20000301"},
        {"3.nfh", 1, "20000311"},         {"3.ex.spm", 1, "30010011"},
        {"3.ey.spm", 1, "30020011"},      {"3.ex.y.spm", 1, "30010111"},
        {"3.ey.x.spm", 2, "30020112"},    {"3.spm", 1, "1"},
        {"3.xy.ex.s.fld", 1, "30010141"}, {"3.xz.ex.s.fld", 1, "30010131"},
        {"3.yz.ex.s.fld", 1, "30010151"}, {"3.yz.ey.s.fld", 1, "30020151"},
        {"3.xz.ey.f.fld", 1, "30020231"}, {"3.yz.ex.f.fld", 1, "30010251"},
        {"3.xy.ey.f.fld", 1, "30020241"}, {"3.ex.fld", 1, "30010021"},
        {"3.ey.fld", 1, "30020021"},      {"3.ex.phi", 1, "30010011"},
        {"3.ey.phi", 1, "30020011"},      {"3.ex.SPM", 1, "30010011"},
        {"3.txt", 1, "30020011"},         {"noextension", 1, "30020011"},
    };
    for (const Case& c : cases) EXPECT_EQ(TCEMUtil::GetResultCode(c.name, c.group), c.code) << c.name;
}

TEST(ResultCode, LooksAtAllOfTheTextGiven)
{
    // A folder called data.sim makes every mode file count as semi-vector.
    EXPECT_EQ(TCEMUtil::GetResultCode("/p/data.sim/Sim/3.ex.f.efd", 1), "20010211");
    // The bare name gives 0411, so it is the folder that turned the result above into 0211.
    // Passing a full path or only a file name can therefore matter.
    EXPECT_EQ(TCEMUtil::GetResultCode("3.ex.f.efd", 1), "20010411");
    // The extension is taken from the last component only.
    EXPECT_EQ(TCEMUtil::GetResultCode("/p/dev.spm/Sim/3", 1), "30020011");
}

TEST(LocateInGrid, IndexOfTheLastGridLineNotAbove)
{
    const double grid[3] = {0, 1, 2};
    // A position exactly on a line belongs to that line, the last one included.
    const double positions[6] = {-1, 0, 1, 1.5, 2, 7};
    // The filler 9 is no valid index here, so a position that is skipped shows up. Positions below
    // the first line are held to 0 and those above the last to 2.
    int out[6] = {9, 9, 9, 9, 9, 9};
    TCEMUtil::LocateInGrid(6, positions, out, 3, grid);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));

    // Every grid line is looked at: with unsorted lines the last one passed wins.
    const double unsorted[3] = {0, 5, 1};
    const double p[1] = {2};
    TCEMUtil::LocateInGrid(1, p, out, 3, unsorted);
    EXPECT_EQ(out[0], 2);
    // With no grid lines the index is still written: it goes from the 2 of the previous call to 0.
    TCEMUtil::LocateInGrid(1, p, out, 0, grid);
    EXPECT_EQ(out[0], 0);
}

TEST(ResultNaming, BasePathBelowTheDeviceFolder)
{
    // The flag selects Scan instead of Sim. The device number ends the path without an extension,
    // since the result suffixes are appended to it later.
    EXPECT_EQ(TCEMUtil::ResultFileNaming("/proj/dev", false, 3), "/proj/dev/Sim/3");
    EXPECT_EQ(TCEMUtil::ResultFileNaming("/proj/dev/", true, 12), "/proj/dev/Scan/12");
    EXPECT_EQ(TCEMUtil::ResultFileNaming("/proj//./a/../dev", false, 3), "/proj/dev/Sim/3");
    // An empty folder gives an empty base rather than a path below the current folder;
    // ForceResultDir and DeleteOldResults both refuse such a base.
    EXPECT_EQ(TCEMUtil::ResultFileNaming("", false, 3), "");
}

TEST_F(TempFolder, ForceResultDirMakesEveryMissingFolder)
{
    // The last component is the stem of the result files, not a folder, so only dev and Sim may be
    // created.
    const std::string base = (root / "dev" / "Sim" / "3").string();
    EXPECT_TRUE(TCEMUtil::ForceResultDir(base));
    EXPECT_TRUE(fs::is_directory(root / "dev" / "Sim"));
    EXPECT_FALSE(fs::exists(base));
    EXPECT_TRUE(TCEMUtil::ForceResultDir(base));  // exists already

    const fs::path before = fs::current_path();
    Touch(root / "file");
    // A regular file stands where a folder is needed, so the call reports false. Neither failure
    // may change the process's current folder, which is compared with the saved one.
    EXPECT_FALSE(TCEMUtil::ForceResultDir((root / "file" / "Sim" / "3").string()));
    EXPECT_FALSE(TCEMUtil::ForceResultDir(""));
    EXPECT_EQ(fs::current_path(), before);
}

TEST_F(TempFolder, DeleteOldResultsDeletesOnlyTheFilesOfItsKind)
{
    const fs::path sim = root / "dev" / "Sim";
    const std::string base = (sim / "3").string();
    const std::vector<std::string> spm = {".ex.spm", ".ey.spm", ".ex.y.spm", ".ey.x.spm"};
    const std::vector<std::string> fields = {".xy.ex.s.fld", ".xz.ex.s.fld", ".yz.ex.s.fld", ".xy.ey.s.fld",
                                             ".xz.ey.s.fld", ".yz.ey.s.fld", ".xy.ex.f.fld", ".xz.ex.f.fld",
                                             ".yz.ex.f.fld", ".xy.ey.f.fld", ".xz.ey.f.fld", ".yz.ey.f.fld"};
    // Near misses of the two lists: a plane suffix with another extension, a .fld without a plane,
    // and other kinds of the same device. Deletion must go by the full suffix, not by extension or
    // number alone.
    const std::vector<std::string> kept = {".xy.ex.s.phi", ".ex.fld", ".ex.phi", ".ex.s.efd"};
    for (const auto& s : spm) Touch(base + s);
    for (const auto& s : fields) Touch(base + s);
    for (const auto& s : kept) Touch(base + s);
    Touch(sim / "4.ex.spm");  // another device

    fs::remove(base + ".ey.spm");  // a missing file: the next ones are still deleted
    // True selects the four .spm names and false, further down, the twelve plane fields; each call
    // has to leave the other set in place.
    TCEMUtil::DeleteOldResults(base, true);
    for (const auto& s : spm) EXPECT_FALSE(fs::exists(base + s)) << s;
    for (const auto& s : fields) EXPECT_TRUE(fs::exists(base + s)) << s;

    TCEMUtil::DeleteOldResults(base, false);
    for (const auto& s : fields) EXPECT_FALSE(fs::exists(base + s)) << s;
    for (const auto& s : kept) EXPECT_TRUE(fs::exists(base + s)) << s;
    EXPECT_TRUE(fs::exists(sim / "4.ex.spm"));
}

TEST_F(TempFolder, DeleteOldResultsTouchesNothingOutsideAResultFolder)
{
    // Bases that do not name a device's results: no device number, no Sim or
    // Scan folder, or empty.
    Touch(root / "project.ex.spm");
    Touch(root / "notes" / "3.ex.spm");
    Touch(root / "Sim" / "x.ex.spm");
    // Each base fails in a different way: project has neither number nor result folder, notes/3
    // has only the number, and Sim/x only the folder. Both are needed before anything is deleted.
    TCEMUtil::DeleteOldResults((root / "project").string(), true);
    TCEMUtil::DeleteOldResults((root / "notes" / "3").string(), true);
    TCEMUtil::DeleteOldResults((root / "Sim" / "x").string(), true);
    TCEMUtil::DeleteOldResults("", true);
    // A base that leaves its Sim folder again is judged by where it leads.
    Touch(root / "dev" / "Sim" / "3" / "7.ex.spm");
    Touch(root / "dev" / "7.ex.spm");
    // From Sim/3, the two .. steps lead up to dev, so the base really is dev/7, outside Sim,
    // although Sim appears in the text.
    TCEMUtil::DeleteOldResults((root / "dev" / "Sim" / "3" / ".." / ".." / "7").string(), true);
    EXPECT_TRUE(fs::exists(root / "dev" / "7.ex.spm"));
    // This one stays below Sim but resolves to Sim/3/7, whose direct parent is 3. Only a base
    // directly inside Sim or Scan qualifies.
    TCEMUtil::DeleteOldResults((root / "dev" / "Sim" / "3" / "." / "7").string(), true);
    EXPECT_TRUE(fs::exists(root / "dev" / "Sim" / "3" / "7.ex.spm"));
    EXPECT_TRUE(fs::exists(root / "project.ex.spm"));
    EXPECT_TRUE(fs::exists(root / "notes" / "3.ex.spm"));
    EXPECT_TRUE(fs::exists(root / "Sim" / "x.ex.spm"));

    // A folder in the place of a result file is left alone.
    fs::create_directories(root / "dev" / "Scan" / "5.ex.spm" / "inner");
    // Scan/5 is a valid base and the name matches a result suffix, so only the check that the
    // entry is a file keeps it.
    TCEMUtil::DeleteOldResults((root / "dev" / "Scan" / "5").string(), true);
    EXPECT_TRUE(fs::is_directory(root / "dev" / "Scan" / "5.ex.spm" / "inner"));
}

TEST_F(TempFolder, DeleteFileIfExists)
{
    Touch(root / "a.txt");
    TCEMUtil::DeleteFileIfExists((root / "a.txt").string());
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    TCEMUtil::DeleteFileIfExists((root / "a.txt").string());  // already gone: nothing
    fs::create_directories(root / "folder");
    // The folder is empty, and a plain filesystem remove would delete it, so the helper has to
    // check for a file first.
    TCEMUtil::DeleteFileIfExists((root / "folder").string());
    EXPECT_TRUE(fs::is_directory(root / "folder"));

    // "0" names no file, even when one is called so in the current folder.
    const fs::path before = fs::current_path();
    // The current folder is moved so that the relative name "0" would reach a real file. It
    // applies to the whole process, so it is restored before the check and before TearDown removes
    // the folder.
    fs::current_path(root);
    Touch(root / "0");
    TCEMUtil::DeleteFileIfExists("0");
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(root / "0"));
}

}  // namespace
