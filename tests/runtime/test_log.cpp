// Diagnostics log: VENQ.ini switches, log line formats, tracked blocks, the
// memory report, the logged file open and the global log's load and unload.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "runtime/VYRLog.h"
#include "tests/runtime/LogTestSupport.h"

using logtest::Lines;
using logtest::Matches;

// A request the system cannot serve must come back as a failure, also under
// the sanitizers, whose allocators would otherwise stop the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The sanitizer runtime finds this hook by its exact name, hence the C linkage. The request it
// matters for is the 1 << 62 bytes in FailedAllocationIsLoggedAndThrows.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
using logtest::ReadText;

namespace {

// The line that closes the memory report. Tests compare it whole, so the count of 83 is part of
// the format.
const std::string kHyphens(83, '-');

// A log built in a temporary folder with the given VENQ.ini (none when ini is
// null); Finish() runs the unload step and returns what the file holds.
class LogFixture : public ::testing::Test {
protected:
    // VENQ.ini has to be in the folder before the log is constructed, because the switches are
    // read in the constructor. A null ini writes nothing, but it does not remove a VENQ.ini left
    // by an earlier call.
    void Build(const char* ini)
    {
        if (ini != nullptr) folder_.WriteFile("VENQ.ini", ini);
        // Covers the construction only. Later calls on the log run after this object is gone, so
        // the log must have settled its paths by then.
        logtest::ScopedHome home(folder_.Path());
        log_ = std::make_unique<TCVYRLog>();
    }
    std::string Finish()
    {
        // Shutdown closes the log but keeps the object, so a test can still hand its remaining
        // blocks to Release afterwards.
        log_->Shutdown();
        return ReadText(folder_.LogFile());
    }
    // Everything after the start line.
    std::string Body()
    {
        // Reads the file while the log is still open, so a line counts only if it has reached the
        // file by the time the writing call returns.
        const std::string text = ReadText(folder_.LogFile());
        // Without a newline find() gives npos, and npos + 1 wraps to 0, so the whole text comes
        // back.
        return text.substr(text.find('\n') + 1);
    }

    // Declared before log_ and therefore destroyed after it: the folder is still there when the
    // log goes.
    logtest::TempFolder folder_;
    std::unique_ptr<TCVYRLog> log_;
};

struct IniCase {
    // Becomes the suffix of the test name, so it must be unique and free of blanks and
    // punctuation.
    const char* name;
    const char* ini;
    bool mem, gen, fopen;
};

class IniSwitches : public LogFixture, public ::testing::WithParamInterface<IniCase> {};

// The table below keeps bare c_str() pointers, so these strings live at namespace scope and are
// defined ahead of it. This one is 414 characters long: a reader that took lines in short fixed
// pieces could meet the tail "MEM_LOG 1" as a line of its own and switch the log on.
const std::string kLongComment = "// " + std::string(400, 'x') + " MEM_LOG 1\n";
const std::string kLongGap = "MEM_LOG" + std::string(400, ' ') + "1\n";

// Rules the rows pin down: a key counts only as a whole word, in either case, and not behind //.
// The switch goes on when the value begins with 1, so "MEM_LOG 10" sets it while "yes", "0" and a
// missing value do not. A later 0 does not take back an earlier 1.
const IniCase kIniCases[] = {
    {"NoFile", nullptr, false, false, false},
    {"Empty", "", false, false, false},
    {"LowerCaseKey", "mem_log 1\n", true, false, false},
    {"MixedCaseKeys", "Gen_Log 1\nfOpEn_lOg 1\n", false, true, true},
    {"ValueZero", "MEM_LOG 0\n", false, false, false},
    {"ValueYes", "MEM_LOG yes\n", false, false, false},
    {"NoValue", "MEM_LOG\n", false, false, false},
    {"ValueBeginningWithOne", "MEM_LOG 10\n", true, false, false},
    {"CommentWord", "// MEM_LOG 1\n", false, false, false},
    {"CommentGlued", "//MEM_LOG 1\n", false, false, false},
    {"CommentIndented", "   \t// GEN_LOG 1\n", false, false, false},
    {"Tabs", "\tGEN_LOG\t\t1\n", false, true, false},
    {"WindowsLineEnds", "FOPEN_LOG 1\r\nGEN_LOG 1\r\n", false, true, true},
    {"LastLineWithoutEnd", "MEM_LOG 1", true, false, false},
    {"UnknownKey", "OTHER_LOG 1\nMEM_LOGX 1\n", false, false, false},
    {"OnceOnStaysOn", "MEM_LOG 1\nMEM_LOG 0\n", true, false, false},
    {"BlankLines", "\n   \n\t\nGEN_LOG 1\n", false, true, false},
    {"LongCommentLine", kLongComment.c_str(), false, false, false},
    {"LongGapBeforeValue", kLongGap.c_str(), true, false, false},
};

TEST_P(IniSwitches, ReadAtConstruction)
{
    const IniCase& c = GetParam();
    // A null ini leaves the folder without VENQ.ini, while "" creates an empty one. Both must end
    // with the three switches off.
    Build(c.ini);
    EXPECT_EQ(log_->MemLog(), c.mem);
    EXPECT_EQ(log_->GenLog(), c.gen);
    EXPECT_EQ(log_->FOpenLog(), c.fopen);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Log, IniSwitches, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
TEST_F(LogFixture, StartLineAppendedAtEveryLoadAndTempFolderMade)
{
    Build(nullptr);
    EXPECT_TRUE(log_->IsOpen());
    EXPECT_EQ(log_->LogPath(), folder_.LogFile());
    // The first log is closed before the second opens the same file. Two start lines at the end
    // show that a load appends and does not truncate.
    Finish();
    Build(nullptr);
    const auto lines = Lines(Finish());
    ASSERT_EQ(lines.size(), 2u);
    // The # places are the date and time, which differ from run to run; everything else must match
    // literally.
    const char* start = "=================== [Log Start ##/##/#### ##:##:##]: =========================";
    EXPECT_TRUE(Matches(lines[0], start)) << lines[0];
    EXPECT_TRUE(Matches(lines[1], start)) << lines[1];
}

TEST_F(LogFixture, UnopenableLogTracksAndWritesNothing)
{
    // The host folder is a file, so no Temp folder can be made below it.
    folder_.WriteFile("home", "not a folder");
    folder_.WriteFile("VENQ.ini", "MEM_LOG 1\n");
    {
        logtest::ScopedHome home(folder_.Path());
        ::setenv("VENQ_HOME", (folder_.Path() / "home").c_str(), 1);
        log_ = std::make_unique<TCVYRLog>();
    }
    // The switch and the file are separate states: MEM_LOG is on, yet without an open file
    // Allocate enters nothing in the block table. Release must then free the block plainly and not
    // take the missing entry for a double delete.
    EXPECT_TRUE(log_->MemLog());
    EXPECT_FALSE(log_->IsOpen());
    void* block = log_->Allocate(16, TEBlockForm::Single);
    EXPECT_EQ(log_->BlockCount(), 0);
    log_->Release(block, TEBlockForm::Single);
    // Nothing to compare here: the two calls pass if they return without an open file.
    log_->WriteLogLine("nothing", false);
    log_->Shutdown();
}

TEST_F(LogFixture, LogLinesCarryTheCallPositionOnce)
{
    Build("MEM_LOG 1\n");
    // Only the file name survives from the path, with either kind of slash. The signature loses
    // its return type, parameters and const, which leaves TCBPMEngine::Execute.
    log_->SetPosition("/src/engines/bpm2d/BPMEngine.cpp", 412, "double** TCBPMEngine::Execute(TList*) const", 0);
    log_->WriteLogLine("first", false);
    // No new position is set for this line. The first one used up slot 0, so this one must say
    // that the position is not available.
    log_->WriteLogLine("second", false);
    log_->SetPosition("C:\\src\\CEngine.cpp", 7, "WriteHeader", 0);
    log_->WriteLogLine("third", true);
    const auto lines = Lines(Body());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[ BPMEngine.cpp,line412,TCBPMEngine::Execute ]: LOG: first");
    EXPECT_EQ(lines[1], "[ Log position not available ]: LOG: second");
    EXPECT_TRUE(Matches(lines[2], "##-\?\?\?-## ##:##:## > [ CEngine.cpp,line7,WriteHeader ]: LOG: third")) << lines[2];
}

TEST_F(LogFixture, PositionsNameTheRoutineAndStayBounded)
{
    Build("GEN_LOG 1\n");
    log_->SetPosition(std::source_location::current(), 0);
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The number
    // after "line" is left open because it moves with every edit above.
    EXPECT_EQ(std::string(TCVYRLog::CallPosition()).rfind("[ test_log.cpp,line", 0), 0u);
    EXPECT_NE(std::string(TCVYRLog::CallPosition())
                  .find(",LogFixture_PositionsNameTheRoutineAndStayBounded_Test::TestBody ]: "),
              std::string::npos)
        << TCVYRLog::CallPosition();

    // Slot 1 is the allocator position. The blank inside std::map<int, int> must not end the
    // return type, and the parentheses of operator() must not be taken for the parameter list.
    log_->SetPosition("f.cpp", 1, "std::map<int, int> Ns::TCFoo<std::pair<int, int> >::operator()(int)", 1);
    EXPECT_STREQ(TCVYRLog::AllocatorPosition(), "[ f.cpp,line1,Ns::TCFoo<std::pair<int, int> >::operator() ]: ");

    const std::string longName(300, 'n');
    // File and routine names of 300 characters each exceed the buffer. The text is cut to
    // VYR_POSITION_LENGTH - 1 characters, which leaves room for the terminating zero.
    log_->SetPosition(longName.c_str(), 123456, longName.c_str(), 0);
    EXPECT_EQ(std::string(TCVYRLog::CallPosition()).size(), VYR_POSITION_LENGTH - 1);

    // An unknown slot answers 0. The long text in slot 0 is still there afterwards; "f.cpp" and
    // "Other" would have made it much shorter.
    EXPECT_EQ(log_->SetPosition("f.cpp", 2, "Other", 5), 0);
    EXPECT_EQ(std::string(TCVYRLog::CallPosition()).size(), VYR_POSITION_LENGTH - 1) << "slot 5 records nothing";
    // Positions are reached through static functions and not through log_, so they outlast this
    // test's log and could turn up in the next test on this thread.
    TCVYRLog::ResetCallPosition();
    TCVYRLog::ResetAllocatorPosition();
}

TEST_F(LogFixture, LongLogLineIsCutNotOverflowed)
{
    Build("MEM_LOG 1\n");
    const std::string text(5000, 'z');
    log_->WriteLogLine(text.c_str(), false);
    const auto lines = Lines(Body());
    ASSERT_EQ(lines.size(), 1u);
    // The bound is loose on purpose of the format: the 5000 characters must shrink to about a
    // thousand, but the exact cut is not fixed here.
    EXPECT_LT(lines[0].size(), 1100u);
    EXPECT_EQ(lines[0].rfind("[ Log position not available ]: LOG: zzz", 0), 0u);
}

TEST_F(LogFixture, GenLogAloneRecordsPositionsButWritesAndTracksNothing)
{
    Build("GEN_LOG 1\n");
    log_->SetPosition("a.cpp", 3, "Site", 0);
    EXPECT_STREQ(TCVYRLog::CallPosition(), "[ a.cpp,line3,Site ]: ");
    log_->WriteLogLine("unseen", false);
    void* block = log_->Allocate(24, TEBlockForm::Single);
    EXPECT_EQ(log_->BlockCount(), 0);
    // The block was never entered in the table, so this has to be a plain release without a double
    // delete message.
    log_->Release(block, TEBlockForm::Single);
    const auto lines = Lines(Finish());
    EXPECT_EQ(lines.size(), 1u) << "only the start line";
    TCVYRLog::ResetCallPosition();
}

TEST_F(LogFixture, NoSwitchesRecordNoPosition)
{
    Build(nullptr);
    log_->SetPosition("a.cpp", 3, "Site", 0);
    // This also relies on slot 0 being empty on entry. A position left behind by an earlier test
    // could show up here.
    EXPECT_STREQ(TCVYRLog::CallPosition(), VYR_NO_POSITION);
}

// ---------------------------------------------------------------------------
TEST_F(LogFixture, ReportListsBlocksStillHeldNewestFirst)
{
    Build("MEM_LOG 1\n");
    log_->SetPosition("dev/Mesh.cpp", 10, "TCMesh::Build", 0);
    void* kept = log_->Allocate(24, TEBlockForm::Single);
    log_->SetPosition("dev/Mesh.cpp", 20, "TCMesh::Build", 0);
    void* freed = log_->Allocate(100, TEBlockForm::Array);
    // Goes into slot 1 only. The 100-byte block has already used up slot 0, so the 8-byte block
    // gets an allocator position but no call position.
    log_->SetPosition("Field.cpp", 30, "Run", 1);
    void* inside = log_->Allocate(8, TEBlockForm::Array);
    TCVYRLog::ResetAllocatorPosition();
    log_->Release(freed, TEBlockForm::Array);
    EXPECT_EQ(log_->BlockCount(), 2);
    // 24 + 100 + 8 bytes were allocated and the 100 released, which leaves 32.
    EXPECT_EQ(log_->TrackedBytes(), 32u);

    const auto lines = Lines(Finish());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_TRUE(Matches(lines[2], "=================== [Memory Report ##/##/#### ##:##:##]: ====================="))
        << lines[2];
    EXPECT_EQ(lines[3], "");
    // The newest block comes first. Each entry shows the allocator position, then the call
    // position; "[ ]" stands for an empty allocator position.
    EXPECT_EQ(lines[4],
              "[ Field.cpp,line30,Run ]:  [ Log position not available ]:  8 bytes allocated but never freed");
    EXPECT_EQ(lines[5], "[ ] [ Mesh.cpp,line10,TCMesh::Build ]:  24 bytes allocated but never freed");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "Totally 32 bytes memory leak!");
    EXPECT_EQ(lines[8], kHyphens);
    log_->Release(kept, TEBlockForm::Single);  // the log is closed now: a plain release
    log_->Release(inside, TEBlockForm::Array);
}

TEST_F(LogFixture, ReportSaysAllFreed)
{
    Build("MEM_LOG 1\n");
    void* a = log_->Allocate(40, TEBlockForm::Array);
    void* b = log_->Allocate(8, TEBlockForm::Single);
    log_->Release(a, TEBlockForm::Array);
    log_->Release(b, TEBlockForm::Single);
    const auto lines = Lines(Finish());
    // One sentence takes the place of the two block lines, the blank line and the total of the
    // previous test: 9 - 4 + 1 = 6 lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "All allocated memory blocks are freed!");
    EXPECT_EQ(lines[5], kHyphens);
}

TEST_F(LogFixture, NoReportWithoutMemLog)
{
    Build("GEN_LOG 1\nFOPEN_LOG 1\n");
    // Only MEM_LOG brings the report at shutdown; the other two switches leave just the start
    // line.
    EXPECT_EQ(Lines(Finish()).size(), 1u);
}

TEST_F(LogFixture, SecondReleaseIsReportedAndNotFreedAgain)
{
    Build("MEM_LOG 1\n");
    void* block = log_->Allocate(24, TEBlockForm::Single);
    log_->Release(block, TEBlockForm::Single);
    // No tracked allocation may come between the two releases. It could be given the same address,
    // and the second release would then be valid.
    log_->SetPosition("x.cpp", 9, "Twice", 0);
    log_->Release(block, TEBlockForm::Single);  // would corrupt the heap if freed again
    EXPECT_STREQ(TCVYRLog::CallPosition(), VYR_NO_POSITION);
    // Unlike a plain delete[], a null pointer is reported too, because it is not in the table. The
    // failed release before it has used up the position, so this message has none.
    log_->Release(nullptr, TEBlockForm::Array);
    const auto lines = Lines(Body());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[ ] [ x.cpp,line9,Twice ]: !!! double delete, or pass an invalid pointer to delete");
    EXPECT_EQ(lines[1], "[ ] [ Log position not available ]: !!! double delete, or pass an invalid pointer to delete");
}

TEST_F(LogFixture, ZeroByteBlockIsNotedAndTracked)
{
    Build("MEM_LOG 1\n");
    void* block = log_->Allocate(0, TEBlockForm::Array);
    // A request for 0 bytes still gives a distinct pointer, and it counts as a block that has to
    // be released.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(log_->BlockCount(), 1);
    log_->Release(block, TEBlockForm::Array);
    const auto lines = Lines(Body());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[ ] [ Log position not available ]: !!! 0 bytes allocated");
}

TEST_F(LogFixture, AddAndRemoveBlockAnswerDuplicatesAndMisses)
{
    Build("MEM_LOG 1\n");
    TSLogBlock record;
    int dummy = 0;
    record.Pointer = &dummy;
    record.Size = 4;
    // The two answers run in opposite senses: AddBlock gives 0 for a new block and 1 for a
    // duplicate, RemoveBlock gives 1 when it found the block and 0 when not. The duplicate must
    // not be counted, so the total stays at 4 bytes. Both handle the record only; the pointer here
    // is a local variable.
    EXPECT_EQ(log_->AddBlock(record), 0);
    EXPECT_EQ(log_->AddBlock(record), 1);
    EXPECT_EQ(log_->BlockCount(), 1);
    EXPECT_EQ(log_->TrackedBytes(), 4u);
    EXPECT_EQ(log_->RemoveBlock(&dummy), 1);
    EXPECT_EQ(log_->RemoveBlock(&dummy), 0);
    EXPECT_EQ(log_->TrackedBytes(), 0u);
}

TEST_F(LogFixture, FailedAllocationIsLoggedAndThrows)
{
    Build("MEM_LOG 1\n");
    log_->SetPosition("big.cpp", 1, "Huge", 0);
    // The cast comes before the shift, since 1 << 62 would overflow an int. The failure is logged
    // first and then thrown, and no entry stays in the table.
    EXPECT_THROW(log_->Allocate(static_cast<std::size_t>(1) << 62, TEBlockForm::Array), std::bad_alloc);
    EXPECT_EQ(log_->BlockCount(), 0);
    const auto lines = Lines(Body());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[ ] [ big.cpp,line1,Huge ]: !!! memory allocation failed");
}

TEST_F(LogFixture, TypedHelpersConstructDestroyAndZero)
{
    Build("MEM_LOG 1\n");
    auto* text = log_->New<std::string>("tracked");
    EXPECT_EQ(*text, "tracked");
    double* values = log_->NewArray<double>(5);
    // NewArray hands out zeroed elements; callers may read them before writing.
    EXPECT_TRUE(std::all_of(values, values + 5, [](double v) { return v == 0.0; }));
    EXPECT_EQ(log_->BlockCount(), 2);
    log_->Delete(text);
    log_->DeleteArray(values);
    EXPECT_EQ(log_->BlockCount(), 0);
}

// ---------------------------------------------------------------------------
struct FOpenCase {
    const char* name;
    const char* ini;
    const char* mode;
    bool existsEmpty;      // the file exists with length 0 (else it is missing)
    const char* expected;  // the line written, or "" for none
};

namespace {
class LoggedOpen : public LogFixture, public ::testing::WithParamInterface<FOpenCase> {};

// SetPosition is called in every case, but FOPEN_LOG alone does not make it record, so the first
// two rows expect no position. With GEN_LOG or MEM_LOG added, the same call shows up as open.cpp.
// The row with r+ opens an empty file without a message.
const FOpenCase kFOpenCases[] = {
    {"EmptyForReadNoPosition", "FOPEN_LOG 1\n", "rb", true,
     "[ Log position not available ]: !!! open 0 length file for read"},
    {"EmptyForReadTextMode", "FOPEN_LOG 1\n", "rt", true,
     "[ Log position not available ]: !!! open 0 length file for read"},
    {"EmptyForReadWithPosition", "FOPEN_LOG 1\nGEN_LOG 1\n", "r", true,
     "[ open.cpp,line5,Reader ]: !!! open 0 length file for read"},
    {"EmptyForUpdateNotTested", "FOPEN_LOG 1\n", "r+", true, ""},
    {"NewFileForWrite", "FOPEN_LOG 1\n", "w", false, ""},
    {"MissingForRead", "FOPEN_LOG 1\nMEM_LOG 1\n", "r", false, "[ open.cpp,line5,Reader ]: !!! file open failed"},
    {"SwitchOff", "MEM_LOG 1\n", "r", false, ""},
};

}  // namespace

TEST_P(LoggedOpen, WritesOnlyItsTwoMessages)
{
    const FOpenCase& c = GetParam();
    Build(c.ini);
    const std::string path = (folder_.Path() / "data.txt").string();
    if (c.existsEmpty) folder_.WriteFile("data.txt", "");
    log_->SetPosition("src/open.cpp", 5, "Reader", 0);
    std::FILE* file = log_->LoggedFOpen(path.c_str(), c.mode);
    // An empty file is reported but still returned open. A missing one opens only in mode w, which
    // creates it.
    EXPECT_EQ(file != nullptr, c.existsEmpty || c.mode[0] == 'w');
    if (file != nullptr) std::fclose(file);
    const auto lines = Lines(Body());
    if (c.expected[0] == '\0') {
        // The streamed lines[0] is evaluated only when the check fails, and then there is at least
        // one line.
        EXPECT_TRUE(lines.empty()) << lines[0];
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.expected);
    }
    // Cases that write no line do not use up the position, so it is cleared here.
    TCVYRLog::ResetCallPosition();
}

INSTANTIATE_TEST_SUITE_P(Log, LoggedOpen, ::testing::ValuesIn(kFOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The module's global log, built at load and reporting at unload, played in a
// child run of this program with its own host folder and VENQ.ini.
TEST(GlobalLogChild, LeavesOneBlockAndWritesALine)
{
    // In a normal run this test only skips. The parent test GlobalLog.BuiltAtLoadReportsAtUnload
    // starts it in a process of its own.
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    ASSERT_TRUE(VYRLog().MemLog());
    // Left unreleased so that the unload report has something to list: 3 doubles of 8 bytes make
    // the 24 bytes the parent looks for.
    double* kept = TrackedNewArray<double>(3);
    kept[0] = 1.0;
    auto* freed = VYR_NEW(std::string, "freed");
    TrackedDelete(freed);
    WriteLogLine("child says hello");
    std::FILE* file = LoggedFOpen("missing.txt", "r");
    EXPECT_EQ(file, nullptr);
}

TEST(GlobalLog, BuiltAtLoadReportsAtUnload)
{
    if (logtest::InChildRun()) GTEST_SKIP();
    logtest::TempFolder folder;
    folder.WriteFile("VENQ.ini", "MEM_LOG 1\nFOPEN_LOG 1\n");
    // The report is written when the child unloads its module, so the file is complete only after
    // the child has ended.
    ASSERT_EQ(logtest::RunChild("GlobalLogChild.LeavesOneBlockAndWritesALine", folder.Path()), 0);

    const auto lines = Lines(ReadText(folder.LogFile()));
    // Compared with the report of two blocks in nine lines, there is one block line fewer and two
    // message lines more: 9 - 1 + 2 = 10.
    ASSERT_EQ(lines.size(), 10u) << ReadText(folder.LogFile());
    EXPECT_EQ(lines[0].rfind("=================== [Log Start ", 0), 0u);
    // The ### leaves room for three digits, so the recording calls of the child test must stay
    // between 100 and 999 in this source.
    const std::string site = "[ test_log.cpp,line###,GlobalLogChild_LeavesOneBlockAndWritesALine_Test::TestBody ]: ";
    EXPECT_TRUE(Matches(lines[1], site + "LOG: child says hello")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], site + "!!! file open failed")) << lines[2];
    EXPECT_EQ(lines[4].rfind("=================== [Memory Report ", 0), 0u);
    EXPECT_TRUE(Matches(lines[6], "[ ] " + site + " 24 bytes allocated but never freed")) << lines[6];
    EXPECT_EQ(lines[8], "Totally 24 bytes memory leak!");
    EXPECT_EQ(lines[9], kHyphens);
}

TEST(GlobalLog, WithoutIniOnlyTheStartLine)
{
    if (logtest::InChildRun()) GTEST_SKIP();
    logtest::TempFolder folder;
    ASSERT_EQ(logtest::RunChild("GlobalLogChild.NothingToDo", folder.Path()), 0);
    // The global log creates its file even with no switch on, but writes no report.
    const auto lines = Lines(ReadText(folder.LogFile()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("=================== [Log Start ", 0), 0u);
}

TEST(GlobalLogChild, NothingToDo)
{
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    EXPECT_FALSE(VYRLog().MemLog());
}
