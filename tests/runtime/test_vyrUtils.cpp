// Framework utility routines: object messages through the main window,
// number and text conversions in the C locale, version texts, the password
// scrambler, property access, processes and files.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "runtime/CObject.h"
#include "runtime/MessageCodes.h"
#include "runtime/vyrUtils.h"
#include "tests/runtime/BoxRecorder.h"

namespace fs = std::filesystem;

namespace {

using hosttest::BoxRecorder;

// A scratch folder removed after the test.
class ScratchFolder {
public:
    // The process id keeps test programs running side by side apart, and the counter separates
    // folders within one process. Removing the path first clears what an earlier process with the
    // same id may have left behind.
    ScratchFolder()
    {
        path_ =
            fs::temp_directory_path() / ("venq_utils_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    // An empty name gives the folder itself. A name is only joined to the path and nothing is
    // created, so tests can also use it for files that must not exist.
    std::string Path(const std::string& name = "") const
    {
        return name.empty() ? path_.string() : (path_ / name).string();
    }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

// Blocks until the child ends and gives its exit code, or -1 when the wait fails or a signal ended
// the child. The wait also reaps the child, so a process id can be waited for only once.
int WaitForExit(std::intptr_t pid)
{
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid), &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object messages.

TEST(ObjectMessageBlocks, CreateFormsFillTheWords)
{
    // The deleter is FreeObjectMessage, so the block goes back through the routine that pairs with
    // CreateObjectMessage, even when a check fails. Note the shift between the two forms: with
    // four numbers the last one is Result and Extra stays 0, while a fifth number moves the fourth
    // into Extra.
    std::unique_ptr<TSObjectMessage, void (*)(TSObjectMessage*)> four(CreateObjectMessage(1, 2, 3, 4),
                                                                      FreeObjectMessage);
    EXPECT_EQ(four->Result, 4);
    EXPECT_EQ(four->Extra, 0);
    std::unique_ptr<TSObjectMessage, void (*)(TSObjectMessage*)> five(CreateObjectMessage(1, 2, 3, 4, 5),
                                                                      FreeObjectMessage);
    EXPECT_EQ(five->Extra, 4) << "the fourth number goes to Extra";
    EXPECT_EQ(five->Result, 5) << "the fifth number goes to Result";
}

TEST(ObjectMessageBlocks, SubManagerListTravelsWithTheBlock)
{
    TCObject manager;
    TSObjectMessage* block = nullptr;
    // This form hands the block back through the third argument. LParam carries the address of a
    // string list in which the text "first" has no object and the manager comes second, and the
    // closing 99 lands in Extra.
    CreateObjectMessage(&manager, "main", block, ME_SUB_MANAGERS, 1, 0, "first", 99);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Extra, 99);
    ASSERT_NE(block->LParam, 0);
    const auto* list = reinterpret_cast<TVYRStringList*>(block->LParam);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Strings(0), "first");
    EXPECT_EQ(list->Objects(0), nullptr);
    EXPECT_EQ(list->Objects(1), &manager);
    FreeObjectMessage(block);  // frees the list too (checked by the leak sanitizer), not the manager
    EXPECT_EQ(manager.Name, "none");
    FreeObjectMessage(nullptr);
}

TEST(ObjectMessageBlocks, WithoutMainWindowSendAnswersZeroAndPostFreesTheBlock)
{
    VYRSetApplicationMainWindow(0);
    // Result starts at 123 so that the check below proves Send overwrites it with 0 instead of
    // leaving it alone.
    TSObjectMessage block{5, 0, 0, 123, 0};
    EXPECT_EQ(Send(nullptr, block), 0);
    EXPECT_EQ(block.Result, 0);
    EXPECT_EQ(Send(nullptr, 5, 1, 2, 3), 0);
    // Posted with the free flag and nowhere to go: freed here (the leak
    // sanitizer would report the block otherwise).
    Post(nullptr, 7, 1, 2);
    TCObject object;
    object.PostSelfMessage(8, 0, 0);
    EXPECT_EQ(object.SendSelfMessage(8, 0, 0), 0);
}

TEST(ObjectMessageBlocks, SendAndPostReachTheMainWindow)
{
    struct Seen {
        unsigned msg;
        plat::WPARAM sender;
        std::intptr_t code;
    };
    std::vector<Seen> seen;
    // The window procedure receives the sender in WPARAM and the block's address in LPARAM. It
    // frees the block only for ME_OBJECT_POST_FREE, because that message passes ownership to the
    // receiver. The doubled WParam shows that Send brings the window's answer back: 21 becomes 42.
    const plat::HWND window = plat::CreateWindow([&](plat::HWND, unsigned msg, plat::WPARAM w, plat::LPARAM l) {
        auto* block = reinterpret_cast<TSObjectMessage*>(l);
        seen.push_back({msg, w, block->Code});
        if (msg == ME_OBJECT_POST_FREE) FreeObjectMessage(block);
        return msg == ME_OBJECT_SEND ? block->WParam * 2 : 0;
    });
    VYRSetApplicationMainWindow(window);
    TCObject sender;
    EXPECT_EQ(Send(&sender, 11, 21, 0, 0), 42);
    // This block lives on the stack, so it is posted with the free flag off. It has to stay alive
    // until ProcessMessages has delivered it.
    TSObjectMessage kept{12, 0, 0, 0, 0};
    Post(&sender, &kept, false);
    Post(&sender, 13, 0, 0);
    // Send has already reached the window by now, but the two posts wait in the queue until this
    // call. The main window is then reset before it is destroyed, so later messages do not go to a
    // dead handle.
    plat::ProcessMessages();
    VYRSetApplicationMainWindow(0);
    plat::DestroyWindow(window);

    ASSERT_EQ(seen.size(), 3u);
    // The literal numbers pin the message codes: 2027 for a send, 2025 for a post that leaves the
    // block alone and 2026 for a post that frees it.
    EXPECT_EQ(seen[0].msg, 2027u);
    EXPECT_EQ(seen[0].sender, reinterpret_cast<plat::WPARAM>(&sender));
    EXPECT_EQ(seen[1].msg, 2025u);
    EXPECT_EQ(seen[1].code, 12);
    EXPECT_EQ(seen[2].msg, 2026u);
    EXPECT_EQ(seen[2].code, 13);
}

// ---------------------------------------------------------------------------
// Conversions and text helpers.

TEST(Conversions, StrToFloatUsesThePointWhateverTheLocale)
{
    // A locale with a decimal comma, when the machine has one, must not change
    // how numbers are read.
    const char* comma = nullptr;
    // setlocale returns null for a locale that is not installed, so the loop stops at the first
    // name that works.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    struct Case {
        const char* text;
        long double expected;
    };
    // The fallback -1 marks text that was refused. Blanks around a number are accepted, but the
    // rest of the text has to be one finite decimal number: trailing letters, hexadecimal, inf,
    // nan, an exponent without digits and an overflowing exponent all give the fallback.
    for (const Case& c : std::vector<Case>{{"1.5", 1.5L},
                                           {"  -2.25 ", -2.25L},
                                           {"1e3", 1000.0L},
                                           {"-.5", -0.5L},
                                           {"7", 7.0L},
                                           {"", -1.0L},
                                           {"abc", -1.0L},
                                           {"1,5", -1.0L},
                                           {"1.5x", -1.0L},
                                           {"0x10", -1.0L},
                                           {"inf", -1.0L},
                                           {"nan", -1.0L},
                                           {"1e", -1.0L},
                                           {"1e99999", -1.0L}})
        EXPECT_EQ(VYRStrToFloat(c.text, -1.0L), c.expected) << "'" << c.text << "'";
    EXPECT_EQ(VYRFloatToStr(2.5L, "%.2f"), "2.50");
    // The locale belongs to the whole process, so without this reset the tests that follow would
    // run with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    if (comma == nullptr) GTEST_LOG_(INFO) << "no decimal-comma locale installed; C locale only";
}

TEST(Conversions, FloatToStrAcceptsOnlyOneFloatingConversion)
{
    struct Case {
        const char* format;
        const char* expected;
    };
    // Literal text and %% may surround the conversion, but there has to be exactly one and it has
    // to take a floating value. Anything else gives an empty text, because printf would otherwise
    // read arguments that were not passed or, with %n, write through one.
    for (const Case& c : std::vector<Case>{{"%8.3f", "   3.142"},
                                           {"%g", "3.14159"},
                                           {"x=%-6.1e|", "x=3.1e+00|"},
                                           {"%5.1f%%", "  3.1%"},
                                           {"%s", ""},
                                           {"%d", ""},
                                           {"%n", ""},
                                           {"%f %f", ""},
                                           {"no conversion", ""},
                                           {"%", ""}})
        EXPECT_EQ(VYRFloatToStr(3.14159L, c.format), c.expected) << c.format;
}

TEST(Conversions, TextHelpers)
{
    // The third argument picks the occurrence and positions count from 1, with 0 for not found. In
    // "aaa" the text "aa" occurs at 1 and 2, so a third occurrence gives 0. An empty search text
    // is never found.
    EXPECT_EQ(VYRPos("aa", "aaa", 2), 2) << "overlapping occurrences count";
    EXPECT_EQ(VYRPos("aa", "aaa", 3), 0);
    EXPECT_EQ(VYRPos("", "aaa", 1), 0);
    EXPECT_EQ(VYRPos("abcd", "abc", 1), 0);
    // RPos gives the last occurrence, also counted from 1: "ab" stands at 1 and 4 in "abcab".
    EXPECT_EQ(RPos("ab", "abcab"), 4);
    EXPECT_EQ(RPos("x", "abc"), 0);
    EXPECT_EQ(CheckFileName("a:b?c d/e\\f*g\"h<i>j|k"), "a_b_c_d_e_f_g_h_i_j_k");
    // Only the blank character is removed, wherever it stands; the tab stays.
    EXPECT_EQ(RemoveBlanks(" a b\tc "), "ab\tc");
    EXPECT_EQ(SparseString("camelCaseText"), "camel Case Text");
    EXPECT_EQ(SparseString("low-High"), "low-High") << "no blank before a hyphen";
    EXPECT_EQ(RedoubleSymbol("'", "it's 'x'"), "it''s ''x''");
    // The first argument is a set of characters, each doubled on its own. Doubling "ab" as a unit
    // would give "xababy" instead.
    EXPECT_EQ(RedoubleSymbol("ab", "xaby"), "xaabby");
    // Values 0, 1 and 31 set the bits 0x1, 0x2 and 0x80000000. Value 40 does not fit into 32 bits
    // and is left out.
    EXPECT_EQ(PackSetToInteger(TByteSet{0, 1, 31, 40}), static_cast<std::int32_t>(0x80000003u));
    EXPECT_EQ(ObjectImageIndex(ocDevice), 4);
    EXPECT_EQ(ObjectImageIndex(ocSubstrateMaterial), 11);
    EXPECT_EQ(ObjectImageIndex(ocLock), -1);

    TVYRStringList list;
    // Without a list, or when no line matches, the name comes back unchanged. Otherwise numbers
    // are appended from 1 upwards: "item" takes "Item" and "ITEM1" takes "Item1", which leaves
    // "Item2".
    EXPECT_EQ(GetUniqueItemString(nullptr, "Item"), "Item");
    EXPECT_EQ(GetUniqueItemString(&list, "Item"), "Item");
    list.Add("item");
    list.Add("ITEM1");
    EXPECT_EQ(GetUniqueItemString(&list, "Item"), "Item2") << "lines are compared without regard to case";
}

TEST(Conversions, VersionAndDllInfoCopies)
{
    TSDLLInfo source{{"lib.so", "1.2", "2026-01-01", "test"}};
    TSDLLInfo target;
    EXPECT_TRUE(CopyDLLInfo(&target, &source));
    EXPECT_EQ(target.VersionInfo.Description, "test");
    // A null on either side makes the copy answer false, so callers can pass optional blocks
    // without testing them first.
    EXPECT_FALSE(CopyDLLInfo(nullptr, &source));
    EXPECT_FALSE(CopyVersionInfo(&target.VersionInfo, nullptr));
}

// ---------------------------------------------------------------------------
// Version texts.

TEST(Versions, SplitToArray)
{
    struct Case {
        const char* text;
        bool ok;
        TIntegerArray parts;
    };
    // The old contents {9, 9} have to vanish even when the split fails. A bad part before the last
    // one is stored as -1 and the split goes on, so "1..2" gives 1, -1, 2. A bad last part is not
    // stored, so "1.x" leaves only 1. Either case answers false.
    for (const Case& c : std::vector<Case>{{"1.2.3", true, {1, 2, 3}},
                                           {"7", true, {7}},
                                           {"1..2", false, {1, -1, 2}},
                                           {"x.2", false, {-1, 2}},
                                           {"1.2.", false, {1, 2}},
                                           {"1.x", false, {1}},
                                           {"", false, {}}}) {
        TIntegerArray parts{9, 9};
        EXPECT_EQ(VersionSplitToArray(c.text, parts), c.ok) << c.text;
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

TEST(Versions, CompareVersions)
{
    // count limits how many parts are compared, with 0 for no limit, and exact demands that number
    // of parts. A limit above the number of parts does no harm: with 5, "1.2.9" still differs from
    // "1.2.1" in its third part.
    struct Case {
        const char* first;
        const char* second;
        int count;
        int exact;
        TEVersionCompareRule rule;
        TEVersionTestResult expected;
    };
    const auto rule = [](int r) { return static_cast<TEVersionCompareRule>(r); };
    for (TEVersionCompareRule r : {vrExactEquality, vrFirstCanBeNewer, vrFirstCanBeOlder})
        EXPECT_EQ(CompareVersions("3.1.4", "3.1.4", 0, 0, r), vtCompatible);
    // Parts are judged one by one, not as a single ordered number. Under vrFirstCanBeNewer, 2.0
    // against 1.5 fails although 2 is above 1, because the second part 0 is below 5. The first
    // version sets how many parts are compared, so "1.2" matches "1.2.5" while "1.2.1" does not
    // match "1.2".
    for (const Case& c : std::vector<Case>{{"1.3", "1.2", 0, 0, vrExactEquality, vtIncompatibleFirstNewer},
                                           {"1.2", "1.3", 0, 0, vrExactEquality, vtIncompatibleFirstOlder},
                                           {"2.0", "1.5", 0, 0, vrFirstCanBeNewer, vtIncompatibleFirstOlder},
                                           {"2.5", "1.5", 0, 0, vrFirstCanBeNewer, vtCompatible},
                                           {"1.0", "2.5", 0, 0, vrFirstCanBeOlder, vtCompatible},
                                           {"1.9", "2.5", 0, 0, vrFirstCanBeOlder, vtIncompatibleFirstNewer},
                                           {"1.2.9", "1.2.1", 2, 0, vrExactEquality, vtCompatible},
                                           {"1.2.9", "1.2.1", 5, 0, vrExactEquality, vtIncompatibleFirstNewer},
                                           {"1.2", "1.2.3", 0, 3, vrExactEquality, vtIncompatibleFormat},
                                           {"1..2", "1.2", 0, 0, vrExactEquality, vtIncompatibleFormat},
                                           {"1.2", "1.2", 0, 0, rule(7), vtIncompatibleFormat},
                                           // The second version is shorter: its missing parts count as 0
                                           // and are never read.
                                           {"1.2.1", "1.2", 0, 0, vrExactEquality, vtIncompatibleFirstNewer},
                                           {"1.2.0", "1.2", 0, 0, vrExactEquality, vtCompatible},
                                           {"1.2.0.0.0.0.0.7", "1", 0, 0, vrFirstCanBeOlder, vtIncompatibleFirstNewer},
                                           {"1.2", "1.2.5", 0, 0, vrExactEquality, vtCompatible}})
        EXPECT_EQ(CompareVersions(c.first, c.second, c.count, c.exact, c.rule), c.expected)
            << c.first << " vs " << c.second << " rule " << int(c.rule);
}

TEST(Versions, FormatVersionCode)
{
    // A value of -1 marks a part as absent, and the text ends before the first absent part.
    EXPECT_EQ(FormatVersionCode(1, 2, -1, 5), "1.2") << "d is dropped with c";
    EXPECT_EQ(FormatVersionCode(1, 2, 3, -1), "1.2.3");
    EXPECT_EQ(FormatVersionCode(1, 2, 3, 4), "1.2.3.4");
    // The text form pads each part to the given width and joins the parts with the separator. A
    // text that does not split cleanly gives an empty result.
    EXPECT_EQ(FormatVersionCode("1.2.30", 3, "-"), "001-002-030");
    EXPECT_EQ(FormatVersionCode("1..2", 3, "-"), "");
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(FormatVersionCode("4.5", &a, &b, &c, &d));
    // The text has only two parts, so the remaining references are set to -1 and do not keep their
    // old values.
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({4, 5, -1, -1}));
    c = 77;
    // The null third reference ends the filling, so the 8 is not stored and c, passed here in the
    // fourth place, keeps its 77.
    EXPECT_TRUE(FormatVersionCode("6.7.8", &a, &b, nullptr, &c));
    EXPECT_EQ(c, 77) << "filling stops at the first missing reference";
    EXPECT_FALSE(FormatVersionCode("x", &a, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Colours, time, password.

TEST(Colours, ComponentsAndScaling)
{
    int r = 0, g = 0, b = 0;
    GetRGBValues(GetRGBColor(10, 20, 30), r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30}));
    EXPECT_EQ(GetRGBMaximum(GetRGBColor(10, 200, 30)), 200);
    // Red and blue are both 100, yet red becomes 128 while blue is halved to 50 like green to 25.
    // That difference shows which component was taken as the largest.
    EXPECT_EQ(MakeRGBColor(100, 50, 100, 0.0, 1.0, 0.5), GetRGBColor(128, 25, 50))
        << "red wins the tie for the largest component";
    EXPECT_EQ(MakeRGBColor(100, 50, 25, 1.0, 1.0, 0.5), GetRGBColor(100, 50, 25)) << "no factor: unchanged";
}

TEST(Time, DifferencesAndStructure)
{
    const TDateTime t0 = 46000.25;
    // A TDateTime counts days, so one second is 1 / 86400. That fraction has no exact binary
    // value, so the result has to be rounded; plain truncation could give 999. The sign is that of
    // the second time minus the first.
    EXPECT_EQ(TimeDifferenceMSec(t0, t0 + 1.0 / 86400.0), 1000);
    EXPECT_EQ(TimeDifferenceMSec(t0 + 1.0 / 86400.0, t0), -1000);
    TSTimeStructure time{9, 9, 9};
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, which gives 1 hour, 2 minutes and 3 seconds. The
    // last 4 ms are dropped.
    FillTimeStructure(&time, 3723004);
    EXPECT_EQ(std::vector<int>({time.Hours, time.Minutes, time.Seconds}), std::vector<int>({1, 2, 3}));
    // A null structure is ignored.
    FillTimeStructure(nullptr, 5);
    EXPECT_EQ(GetRemoteDateTime("server"), 0) << "no network time-of-day query here";
    EXPECT_EQ(GetRemoteTimeDifferenceMSec("server"), 0);
    EXPECT_EQ(VYRGetCurrentProcessId(), static_cast<int>(::getpid()));
}

TEST(Password, ScramblerRoundTripsAndChecks)
{
    std::string all;
    // Every byte value goes in, zero included, so the scrambler cannot treat the text as ending at
    // a zero byte. The short sample in the list below is built with an explicit length for the
    // same reason.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (const std::string& password :
         {std::string("a"), std::string("secret pass"), std::string("\xff\x00x", 3), all}) {
        std::string scrambled;
        ASSERT_TRUE(SetPW(password, scrambled));
        EXPECT_FALSE(scrambled.empty());
        EXPECT_EQ(scrambled.find_first_not_of("0123456789"), std::string::npos);
        std::string restored;
        EXPECT_TRUE(RetrievePW(scrambled, restored));
        EXPECT_EQ(restored, password);
        // A changed digit breaks the check.
        std::string tampered = scrambled;
        // The last character is replaced by another digit, so the text still has the right form
        // and length. Only the built-in check can refuse it, and the refusal has to clear the
        // output so that no earlier password remains there.
        tampered.back() = tampered.back() == '0' ? '1' : '0';
        EXPECT_FALSE(RetrievePW(tampered, restored));
        EXPECT_TRUE(restored.empty());
    }
    std::string text = "x";
    // An empty password is stored as an empty text and read back as one, without any check digits.
    // Other texts that SetPW did not make are refused, whether they hold digits only or letters
    // too.
    EXPECT_TRUE(SetPW("", text));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(RetrievePW("", text));
    EXPECT_FALSE(RetrievePW("12", text));
    EXPECT_FALSE(RetrievePW("000abc", text));
}

// ---------------------------------------------------------------------------
// Property access.

TEST(Properties, ValuesAsTextAndIteration)
{
    TCObject object;
    object.Name = "it's";
    // With the last argument true, the text is put in single quotes and each quote inside it is
    // doubled. A missing property, a null object and a kind without a text form all give an empty
    // text, so the caller cannot tell these cases apart.
    EXPECT_EQ(GetPropValueAsString(&object, "Name", false), "it's");
    EXPECT_EQ(GetPropValueAsString(&object, "Name", true), "'it''s'");
    EXPECT_EQ(GetPropValueAsString(&object, "ItemOrder", false), "-1");
    EXPECT_EQ(GetPropValueAsString(&object, "ObjectType", false), "1");
    EXPECT_EQ(GetPropValueAsString(&object, "ItemList", false), "") << "object kind has no text";
    EXPECT_EQ(GetPropValueAsString(&object, "Missing", false), "");
    EXPECT_EQ(GetPropValueAsString(nullptr, "Name", false), "");

    // The variant does not need to have the property's type: the text "12" is converted to the
    // integer 12 before it is stored.
    SetPropValueByPropInfo(&object, object.FindProperty("ItemOrder"), TVariant(std::string("12")));
    EXPECT_EQ(object.ItemOrder, 12);
    SetPropValueByPropInfo(&object, object.FindProperty("ItemOrder"), TVariant(true));
    EXPECT_EQ(object.ItemOrder, 1) << "a true boolean is the ordinal 1";
    SetPropValueByPropInfo(&object, object.FindProperty("Name"), TVariant(std::string("renamed")));
    EXPECT_EQ(object.Name, "renamed");
    EXPECT_TRUE(object.GetModified()) << "written through the property's writer";

    std::vector<std::string> visited;
    // The set of kinds decides which properties qualify. ObjectType, named in the second list, is
    // skipped. Name and Description, named in the first list, come after the others and in the
    // order the list gives. The 5 is handed to the callback unchanged.
    IterateProperties(&object, TTypeKinds{tkInteger, tkLString, tkEnumeration, tkClass},
                      [&](TVYRPersistent*, const TPropInfo* p, int user) {
                          EXPECT_EQ(user, 5);
                          visited.push_back(p->Name);
                      },
                      false, 5, "Name,Description", "ObjectType", {});
    EXPECT_EQ(visited, (std::vector<std::string>{"ItemList", "ItemOrder", "Name", "Description"}));
}

// ---------------------------------------------------------------------------
// Processes and files.

TEST(Processes, ArgumentsReachTheProgramUnsplitAndUninterpreted)
{
    ScratchFolder folder;
    const std::string spaced = folder.Path("a b");
    const std::string injected = folder.Path("x;touch y");
    // Each path is quoted separately, so the parameter text has to split into exactly two
    // arguments. The blank and the semicolon would give other files if the text were split at
    // blanks or passed through a shell.
    const std::intptr_t pid = VYRCreateProcess("/usr/bin/touch", "\"" + spaced + "\" \"" + injected + "\"");
    ASSERT_NE(pid, 0);
    // The program runs on its own after VYRCreateProcess returns, so its files can be checked only
    // once it has ended.
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(fs::exists(spaced)) << "a quoted parameter with a blank stays one argument";
    EXPECT_FALSE(fs::exists(folder.Path("a")));
    EXPECT_TRUE(fs::exists(injected));
    EXPECT_FALSE(fs::exists(folder.Path("x"))) << "no shell interprets the parameters";

    // An empty program name and a program that cannot be started both give 0 instead of a process
    // id.
    EXPECT_EQ(VYRCreateProcess("", "x"), 0);
    EXPECT_EQ(VYRCreateProcess(folder.Path("no-such-program"), ""), 0);
}

TEST(Processes, ShellExecReportsFailuresInABox)
{
    ScratchFolder folder;
    BoxRecorder boxes;
    // The results follow the ShellExecute convention, in which values up to 32 are errors: 2 for a
    // missing file, 31 for an operation that has no handler and 3 for a missing folder. Each
    // failure shows one box, hence three boxes at the end.
    EXPECT_EQ(qorShellExec("open", "missing.txt", "-x", folder.Path(), 1), 2);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Cannot execute command:\ropen missing.txt -x " + folder.Path() + "\rError Code = 2");
    EXPECT_EQ(qorShellExec("print", "file", "", "", 1), 31);
    EXPECT_EQ(qorShellExec("open", "file", "", folder.Path("missing-folder"), 1), 3);
    EXPECT_EQ(boxes.texts.size(), 3u);

    // An executable runs in the folder with its parameters.
    EXPECT_GT(qorShellExec("", "/usr/bin/touch", "made", folder.Path(), 1), 32);
    // qorShellExec does not wait for the program, so the loop polls for up to 500 times 2 ms,
    // about one second. The relative name "made" appears in the folder only if the program was
    // started there.
    for (int i = 0; i < 500 && !fs::exists(folder.Path("made")); ++i) ::usleep(2000);
    EXPECT_TRUE(fs::exists(folder.Path("made")));
    // Reaps the children that have ended. WNOHANG keeps the loop from blocking on one that is
    // still running.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
}

TEST(Files, LogMessageMakesFoldersAndAppendsLines)
{
    ScratchFolder folder;
    const std::string file = folder.Path("one/two/log.txt");
    // With the last argument false, the path and the file are made ready but no line is written.
    LogMessage(file, "ignored", false);
    ASSERT_TRUE(fs::exists(file)) << "the folder chain and an empty file are made";
    EXPECT_EQ(fs::file_size(file), 0u);
    LogMessage(file, "first", true);
    LogMessage(file, "second", true);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // A line is the time in milliseconds, a comma with a blank, and then the text. The time counts
    // within one day, so it stays below 24 * 60 * 60 * 1000 = 86400000.
    const auto comma = lines[1].find(", ");
    ASSERT_NE(comma, std::string::npos);
    EXPECT_EQ(lines[1].substr(comma), ", second");
    const long ms = std::stol(lines[1].substr(0, comma));
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 86400000L);
}

// ---------------------------------------------------------------------------
// Drawing and controls.

namespace {

struct RecordingCanvas : TVYRCanvas {
    struct Fill {
        TRect rect;
        TColor color;
    };
    void FillRect(const TRect& rect, TColor color) override { fills.push_back({rect, color}); }
    int TextWidth(const std::string& text) override { return 6 * static_cast<int>(text.size()); }
    int TextHeight(const std::string&) override { return 10; }
    void TextOut(int x, int y, const std::string&, TColor color) override
    {
        textX = x;
        textY = y;
        textColor = color;
    }
    std::vector<Fill> fills;
    int textX = -1, textY = -1;
    TColor textColor = -1;
};

// Bounds and client area are plain fields that do not affect each other, so a test can set the
// parent's client area without giving it bounds.
struct FixedControl : TVYRControl {
    TRect bounds;
    TRect client;
    TRect BoundsRect() const override { return bounds; }
    void SetBoundsRect(const TRect& r) override { bounds = r; }
    TRect ClientRect() const override { return client; }
};

}  // namespace

TEST(Drawing, GradientBandsCoverTheRectangleFromTheFarEdge)
{
    RecordingCanvas canvas;
    // The width of 4 gives four bands of one pixel. The colour moves in three steps from the first
    // band to the last, so band 1 is a third of the way: 255 / 3 = 85, 30 / 3 = 10 and 90 / 3 =
    // 30. Dividing by three and not by four lets the last band reach the end colour exactly.
    VYRGradientFill(&canvas, {10, 0, 14, 5}, GetRGBColor(0, 0, 0), GetRGBColor(255, 30, 90), true);
    ASSERT_EQ(canvas.fills.size(), 4u);
    EXPECT_EQ(canvas.fills[0].rect, (TRect{13, 0, 14, 5})) << "first band at the right edge";
    EXPECT_EQ(canvas.fills[0].color, GetRGBColor(0, 0, 0));
    EXPECT_EQ(canvas.fills[1].color, GetRGBColor(85, 10, 30));
    EXPECT_EQ(canvas.fills[3].rect, (TRect{10, 0, 11, 5}));
    EXPECT_EQ(canvas.fills[3].color, GetRGBColor(255, 30, 90));

    canvas.fills.clear();
    // 1000 rows do not divide evenly by 256 bands, so the band heights have to vary. The sum below
    // would miss 1000 if the remainder were lost in rounding.
    VYRGradient1a(&canvas, {0, 0, 5, 1000}, false);
    ASSERT_EQ(canvas.fills.size(), 256u) << "at most 256 bands";
    int covered = 0;
    for (const auto& f : canvas.fills) covered += f.rect.Height();
    EXPECT_EQ(covered, 1000) << "bands tile the rectangle";
    EXPECT_EQ(canvas.fills.front().rect.Bottom, 1000);
    EXPECT_EQ(canvas.fills.front().color, clWhite);
    EXPECT_EQ(canvas.fills.back().color, clSilver);

    canvas.fills.clear();
    // Left equals right, so the rectangle has no width and nothing is drawn.
    VYRGradientFill(&canvas, {5, 5, 5, 9}, clWhite, clBlack, true);
    EXPECT_TRUE(canvas.fills.empty());
}

TEST(Drawing, TextPlacement)
{
    struct Case {
        TAlignment alignment;
        int x;
    };
    // "text" is 24 wide in the recording canvas. With a margin of 2 it starts at 2 on the left or
    // at 74 on the right, and centred at (100 - 24) / 2 = 38 without a margin. Vertically it
    // starts at (30 - 10) / 2 = 10 each time.
    for (const Case& c : std::vector<Case>{{taLeftJustify, 2}, {taRightJustify, 100 - 2 - 24}, {taCenter, 38}}) {
        RecordingCanvas canvas;
        VYRTextOut1(&canvas, {0, 0, 100, 30}, hlpCenter, true, c.alignment, "text");
        EXPECT_EQ(canvas.textX, c.x);
        EXPECT_EQ(canvas.textY, 10);
        EXPECT_EQ(canvas.textColor, clBlack);
        EXPECT_EQ(canvas.fills.size(), 100u) << "two halves of 50 bands";
    }
}

TEST(Drawing, ControlsAndActionCategories)
{
    FixedControl parent;
    parent.client = {0, 0, 101, 51};
    FixedControl child;
    child.bounds = {0, 0, 20, 10};
    TVYRControl* control = &child;
    // Centring keeps the size and rounds down: (101 - 20) / 2 gives 40 and (51 - 10) / 2 gives 20.
    CenterControl(&parent, control);
    EXPECT_EQ(child.bounds, (TRect{40, 20, 60, 30}));
    // Resizing drops the old size and fills the client area up to a margin of 5 on each side: 101
    // - 5 = 96 and 51 - 5 = 46.
    ResizeControl(&parent, control, 5);
    EXPECT_EQ(child.bounds, (TRect{5, 5, 96, 46}));

    // The master of a category is the action whose name is the letter A followed by the category,
    // here "AFile" for "File".
    TVYRActionList list;
    TVYRAction master{"AFile", "", false, &list};
    TVYRAction open{"Open", "File", false, &list};
    TVYRAction save{"Save", "File", false, &list};
    list.Actions = {&master, &open, &save};
    UpdateActionWithCategory(&open, true, true);
    EXPECT_TRUE(master.Enabled);
    UpdateActionWithCategory(&open, false, false);
    EXPECT_TRUE(master.Enabled) << "without follow the master is left alone";
    // Open was switched off just before and Save is off too, so no action of the category is
    // enabled and the master goes off with them.
    UpdateActionWithCategory(&save, false, true);
    EXPECT_FALSE(master.Enabled);
}
