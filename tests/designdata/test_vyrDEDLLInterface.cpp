// The module's table of data-engine entry points: loading librador from the
// host program's folder fills all 47 variables, unloading empties them, and a
// library that cannot be found leaves the table as it was.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "tests/designdata/RecordedBoxes.h"

namespace {

using MessageRecorder = designtest::RecordedBoxes;

// Whether each of the 47 variables holds an entry point, in table order.
std::vector<bool> TableState()
{
    // The list is written out by hand, so an entry point added to the table has to be added here
    // too; the size check against DE_EntryPointNames in the first test catches a difference in
    // count.
    return {bool(DE_ReadDLLInfo),
            bool(DE_OpenFile),
            bool(DE_ReadFileInfo),
            bool(DE_CloseFile),
            bool(DE_ReadProject),
            bool(DE_ReadSystem),
            bool(DE_ReadCircuit),
            bool(DE_ReadDevice),
            bool(DE_ReadDeviceConnector),
            bool(DE_ReadTerminal),
            bool(DE_ReadPort),
            bool(DE_ReadChannel),
            bool(DE_ReadReflectRegion),
            bool(DE_ReadMaterialDomain),
            bool(DE_ReadDomain),
            bool(DE_ReadSolverSettings),
            bool(DE_ReadHorizontalMesh),
            bool(DE_ReadVerticalMesh),
            bool(DE_ReadThirdMesh),
            bool(DE_ReadMeshSection),
            bool(DE_ReadTopShape),
            bool(DE_ReadCrossShape),
            bool(DE_ReadLateralShape),
            bool(DE_ReadMaterial),
            bool(DE_ReadRIModel),
            bool(DE_ReadWaveFunction),
            bool(DE_ReadTableColumnName),
            bool(DE_ReadTableColumnNames),
            bool(DE_ReadTableRow),
            bool(DE_ReadOwnAndAncestorsVariables),
            bool(DE_ReadVariableListItemByIndex),
            bool(DE_ReadVariableListItemByName),
            bool(DE_ReadGlobalVarListItemByIndex),
            bool(DE_ReadGlobalVarListItemByName),
            bool(DE_ReadParameterListItemByIndex),
            bool(DE_ReadParameterListItemByName),
            bool(DE_WriteDataByParentDataValue),
            bool(DE_WriteDataByParentDataPointer),
            bool(DE_WriteDataByKeyNameValueDataValue),
            bool(DE_WriteDataByKeyNameValueDataPointer),
            bool(DE_WriteDataByKeyValueDataValue),
            bool(DE_WriteDataByKeyValueDataPointer),
            bool(DE_WriteFileItemByKeyNameValue),
            bool(DE_WriteFileItemByKeyValue),
            bool(DE_CheckAndReadOutputData),
            bool(DE_ReadOutputData),
            bool(DE_ReadOutputFileItem)};
}

TEST(DataEngineTable, LoadFillsEveryEntryPointAndUnloadEmptiesThem)
{
    // Stands before the load so that a message box shown during it is recorded.
    MessageRecorder messages;
    ASSERT_EQ(TableState().size(), DE_EntryPointNames.size());
    // The module names the library the Windows way; it means librador.so.
    std::intptr_t handle = DE_DLLLoad("RADOR.DLL", nullptr, true);
    // The recorded text explains a failed load; front() on an empty list is undefined, hence the
    // check before it.
    ASSERT_NE(handle, 0) << (messages.Texts().empty() ? "" : messages.Texts().front());
    EXPECT_EQ(TableState(), std::vector<bool>(47, true));
    EXPECT_TRUE(messages.Texts().empty());
    // Calls through a filled variable, which goes further than seeing that it holds something.
    ASSERT_NE(DE_ReadDLLInfo(), nullptr);

    DE_DLLUnload(handle);
    // The unload takes the handle by reference and clears it, so the caller is not left with a
    // stale one.
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(TableState(), std::vector<bool>(47, false));
    // An emptied variable answers without calling anything.
    EXPECT_EQ(DE_OpenFile("/nonexistent.json"), -1);
    EXPECT_EQ(DE_ReadProject(0), nullptr);
    // 7 is a marker: it shows that the emptied variable leaves the caller's count as it was
    // instead of writing 0.
    int count = 7;
    EXPECT_FALSE(DE_CheckAndReadOutputData(0, "_ID", "x", &count));
    EXPECT_EQ(count, 7);

    std::intptr_t none = 0;
    DE_DLLUnload(none);  // nothing to release
    EXPECT_EQ(none, 0);
}

TEST(DataEngineTable, MissingLibraryIsReportedAndLeavesTheTableAlone)
{
    MessageRecorder messages;
    // The name is turned into the platform's form for the search, with lower case, lib in front
    // and .so in place of .DLL, and the message must show that form.
    EXPECT_EQ(DE_DLLLoad("NOSUCHENGINE.DLL", nullptr, true), 0);
    // An assertion rather than an expectation, because the next lines read element 0.
    ASSERT_EQ(messages.Texts().size(), 1u);
    // rfind with start position 0 can match at the very front alone, so this is a prefix test.
    EXPECT_EQ(messages.Texts()[0].rfind("Cannot find DLL: ", 0), 0u) << messages.Texts()[0];
    EXPECT_NE(messages.Texts()[0].find("libnosuchengine.so"), std::string::npos);
    // The table is empty here in whatever order the tests run, because the other two unload the
    // library at their end.
    EXPECT_EQ(TableState(), std::vector<bool>(47, false));
}

TEST(DataEngineTable, OnLoadHearsOfTheLoadedLibrary)
{
    // Static storage lets the lambda write to it without a capture.
    static std::string loadedPath;
    std::intptr_t handle = DE_DLLLoad(
        DE_DLLFileName, [](std::intptr_t, const std::string&, const std::string& path) { loadedPath = path; }, true);
    ASSERT_NE(handle, 0);
    EXPECT_NE(loadedPath.find("librador.so"), std::string::npos);
    DE_DLLUnload(handle);
}

}  // namespace
