// Run-time library loader: failure texts for a missing file, a file that is
// no library and a missing entry point; the on-load routine; entry holders
// that are cleared when their library is released.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "runtime/qorDllSupport.h"

namespace {

// A bare file name without a folder. The tests need the library to lie in the folder of the host
// program.
const std::string kTestLibrary = VENQ_LOADER_TESTLIB_NAME;

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message boxes are collected as texts and not shown, so a test can check both the wording
        // and the number of boxes.
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes.push_back(r.text); });
    }
    // The sink captures this fixture, so it must be taken out before the fixture is destroyed.
    void TearDown() override { plat::SetMessageBoxSink(previous_); }

    static bool StartsWith(const std::string& text, const std::string& prefix)
    {
        return text.compare(0, prefix.size(), prefix) == 0;
    }

    std::vector<std::string> boxes;

private:
    plat::MessageBoxSink previous_;
};

struct OnLoadRecord {
    static inline int calls = 0;
    static inline TVYRModuleHandle module = 0;
    static inline std::string name;
    static inline std::string path;
    static void Record(std::intptr_t m, const std::string& n, const std::string& p)
    {
        ++calls;
        module = m;
        name = n;
        path = p;
    }
    static void Throw(std::intptr_t, const std::string&, const std::string&) { throw std::runtime_error("boom"); }
};

}  // namespace

TEST_F(Loader, PathAndExistence)
{
    // The name is appended directly, so the host folder already ends with its separator.
    EXPECT_EQ(VYRDLLPath("x.so"), plat::HostProgramFolder() + "x.so");
    // An empty name counts as missing, although the path made from it is the host folder, which
    // exists.
    EXPECT_FALSE(VYRDLLExists("", true));
    EXPECT_TRUE(VYRDLLExists(kTestLibrary, true));
    // Holds as long as the tests are not started from the folder that contains the library.
    EXPECT_FALSE(VYRDLLExists(kTestLibrary, false)) << "not relative: the name itself";
    EXPECT_TRUE(VYRDLLExists(VYRDLLPath(kTestLibrary), false));
}

TEST_F(Loader, FailureTexts)
{
    struct Case {
        std::string name;
        bool relative;
        std::string expectedPrefix;
        bool withReason;
    };
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const std::string garbage =
        (std::filesystem::temp_directory_path() / ("venq_not_a_library_" + std::to_string(::getpid()) + ".so"))
            .string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(garbage) << "this is not a shared library\n";
    for (const Case& c :
         std::vector<Case>{{"", true, "Cannot find DLL: " + plat::HostProgramFolder(), false},
                           {"no_such_library.so", true,
                            "Cannot find DLL: " + plat::HostProgramFolder() + "no_such_library.so", false},
                           {"/no/such/folder/lib.so", false, "Cannot find DLL: /no/such/folder/lib.so", false},
                           {garbage, false, "Cannot load DLL: " + garbage + "\r", true}}) {
        boxes.clear();
        // Each failure returns 0 and shows exactly one box. A missing file is named with its full
        // path and no reason; a file that exists but does not load gets a carriage return and then
        // the system's reason.
        EXPECT_EQ(VYRDLLLoad(c.name, &OnLoadRecord::Record, c.relative), 0);
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        if (c.withReason) {
            EXPECT_TRUE(StartsWith(boxes[0], c.expectedPrefix)) << boxes[0];
            EXPECT_GT(boxes[0].size(), c.expectedPrefix.size()) << "the system's explanation follows";
        } else {
            EXPECT_EQ(boxes[0], c.expectedPrefix);
        }
    }
    std::filesystem::remove(garbage);
}

TEST_F(Loader, LoadCallsOnLoadAndResolvesEntries)
{
    // The counter is static and may hold calls from an earlier test.
    OnLoadRecord::calls = 0;
    TVYRModuleHandle module = VYRDLLLoad(kTestLibrary, &OnLoadRecord::Record, true);
    ASSERT_NE(module, 0);
    EXPECT_EQ(OnLoadRecord::calls, 1);
    // The routine gets the same handle the caller receives, the name as it was passed in and the
    // full path made from it.
    EXPECT_EQ(OnLoadRecord::module, module);
    EXPECT_EQ(OnLoadRecord::name, kTestLibrary);
    EXPECT_EQ(OnLoadRecord::path, VYRDLLPath(kTestLibrary));

    // The address comes back untyped, so the cast must agree with the function's real signature.
    // The pointer is of no use after the unload below.
    auto answer = reinterpret_cast<int (*)()>(VYRDLLProcAddress(module, "LoaderTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(VYRDLLProcAddress(module, "NoSuchEntry"), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(boxes[0], "Cannot load DLL Procedure: NoSuchEntry\r")) << boxes[0];
    EXPECT_GT(boxes[0].size(), std::string("Cannot load DLL Procedure: NoSuchEntry\r").size());

    // Takes the handle by reference and sets it to 0, so the caller cannot go on using the
    // released value.
    VYRDLLUnload(module);
    EXPECT_EQ(module, 0);
    EXPECT_EQ(boxes.size(), 1u) << "a clean release shows nothing";
}

TEST_F(Loader, ProcAddressWithoutLibraryAndUnloadOfNothing)
{
    EXPECT_EQ(VYRDLLProcAddress(0, "LoaderTestAnswer"), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(boxes[0], "Cannot load DLL Procedure: LoaderTestAnswer\r"));
    TVYRModuleHandle none = 0;
    // Releasing handle 0 does nothing: the one box still counted below is from the failed lookup.
    VYRDLLUnload(none);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Loader, UnloadClearsEveryEntryTakenFromTheLibrary)
{
    TVYRModuleHandle module = VYRDLLLoad(kTestLibrary, nullptr, true);
    ASSERT_NE(module, 0);
    TVYRDLLEntry<int(int)> twice;
    TVYRDLLEntry<int()> answer;
    TVYRDLLEntry<int()> missing;
    ASSERT_TRUE(twice.Bind(module, "LoaderTestTwice"));
    ASSERT_TRUE(answer.Bind(module, "LoaderTestAnswer"));
    // A failed Bind leaves the holder empty, so it tests as false.
    EXPECT_FALSE(missing.Bind(module, "NoSuchEntry"));
    EXPECT_FALSE(missing);
    int result = 0;
    // Call returns whether the entry was called and passes the function's value through its first
    // argument: 7 gives 14.
    ASSERT_TRUE(twice.Call(result, 7));
    EXPECT_EQ(result, 14);

    VYRDLLUnload(module);
    EXPECT_FALSE(twice);
    EXPECT_FALSE(answer);
    EXPECT_EQ(twice.Get(), nullptr);
    // The value -1 would show a call that went through or a result that was overwritten; it must
    // come out unchanged.
    result = -1;
    EXPECT_FALSE(twice.Call(result, 7)) << "a cleared entry is not called";
    EXPECT_EQ(result, -1);
}

TEST_F(Loader, EntriesStayUntilTheLastLoadIsReleased)
{
    TVYRModuleHandle first = VYRDLLLoad(kTestLibrary, nullptr, true);
    TVYRModuleHandle second = VYRDLLLoad(kTestLibrary, nullptr, true);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    TVYRDLLEntry<int()> answer;
    ASSERT_TRUE(answer.Bind(second, "LoaderTestAnswer"));
    // The entry was bound through the second handle, but both loads refer to the same library.
    // Holders are cleared at the last release, not at the first.
    VYRDLLUnload(first);
    ASSERT_TRUE(answer) << "another user still holds the library";
    int result = 0;
    EXPECT_TRUE(answer.Call(result));
    EXPECT_EQ(result, 42);
    VYRDLLUnload(second);
    EXPECT_FALSE(answer);
}

TEST_F(Loader, FailingOnLoadRoutineGivesZeroWithoutBox)
{
    // The exception must stop inside the loader; if it got out, the test would fail. The caller
    // sees only the 0.
    EXPECT_EQ(VYRDLLLoad(kTestLibrary, &OnLoadRecord::Throw, true), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Loader, ReadInfo)
{
    TSDLLInfo info;
    // An empty name and a null target are turned down before anything is loaded, hence no box.
    EXPECT_FALSE(VYRDLLReadInfo("", &info));
    EXPECT_FALSE(VYRDLLReadInfo(kTestLibrary, nullptr));
    EXPECT_TRUE(boxes.empty()) << "nothing is loaded for those";
    ASSERT_TRUE(VYRDLLReadInfo(kTestLibrary, &info));
    EXPECT_EQ(info.VersionInfo.Version, "1.0.0");
    EXPECT_EQ(info.VersionInfo.Description, "loader test library");
    EXPECT_FALSE(VYRDLLReadInfo("no_such_library.so", &info));
    // The only box comes from the missing library, so the successful read before it was silent.
    EXPECT_EQ(boxes.size(), 1u);
}
