// Run-time library loading and its failure texts.
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace plat;

// Takes a module handle through loading, symbol lookup and release, then through the ways these
// steps fail. A failed load or lookup returns null and leaves its reason in LastLibraryError(), so
// the tests read that text right after the call it belongs to.
TEST(Library, LoadsResolvesAndReleases)
{
    HMODULE module = LoadLibrary(VENQ_PLATFORM_TESTLIB);
    ASSERT_NE(module, nullptr) << LastLibraryError();
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "venq_test_answer"));
    ASSERT_NE(answer, nullptr) << LastLibraryError();
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Library, MissingFileGivesNoModuleAndTheSystemsReason)
{
    const std::string path = "/nonexistent-folder/libmissing.so";
    EXPECT_EQ(LoadLibrary(path), nullptr);
    EXPECT_NE(LastLibraryError().find(path), std::string::npos) << LastLibraryError();
    // This is the English system text for a missing file, so the check holds only while the
    // process messages are not in a translated locale.
    EXPECT_NE(LastLibraryError().find("No such file"), std::string::npos) << LastLibraryError();
}

TEST(Library, FileThatIsNotALibraryGivesNoModuleAndAReason)
{
    const auto path = std::filesystem::temp_directory_path() / "venq-not-a-library.so";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadLibrary opens it.
    std::ofstream(path) << "plain text\n";
    EXPECT_EQ(LoadLibrary(path.string()), nullptr);
    EXPECT_FALSE(LastLibraryError().empty());
    std::filesystem::remove(path);
}

TEST(Library, MissingSymbolGivesNoEntryAndNamesTheSymbol)
{
    HMODULE module = LoadLibrary(VENQ_PLATFORM_TESTLIB);
    ASSERT_NE(module, nullptr) << LastLibraryError();
    EXPECT_EQ(GetProcAddress(module, "DE_NoSuchEntry"), nullptr);
    EXPECT_NE(LastLibraryError().find("DE_NoSuchEntry"), std::string::npos) << LastLibraryError();
    FreeLibrary(module);
}

TEST(Library, NullModuleIsRejectedNotSearchedGlobally)
{
    // dlsym(nullptr, ...) would find symbols of the whole process.
    EXPECT_EQ(GetProcAddress(nullptr, "printf"), nullptr);
    EXPECT_FALSE(LastLibraryError().empty());
    EXPECT_FALSE(FreeLibrary(nullptr));
}
