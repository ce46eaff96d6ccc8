// The result tree: file lookup, list bookkeeping, reading the stored result
// lists and writing them back, through a stand-in data engine for the error
// paths and through librador for the round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataEngineLibrary.h"
#include "FakeDataEngine.h"
#include "datamodel/COutputData.h"
#include "datamodel/CProjectData.h"

using namespace dmtest;

namespace {

::testing::Environment* const kDataEngine = ::testing::AddGlobalTestEnvironment(new DataEngineEnvironment);

TEST(ResultTree, FindFileItemByFolderKindAndExtensions)
{
    TCOutputData node(4);
    EXPECT_EQ(node.FindFileItem(".spm", ".ex", 1), "");  // empty list
    node.AddFileItem("/p/dev/Scan/3.ex.spm");
    node.AddFileItem("/p/dev/Sim/3.ey.spm");
    node.AddFileItem("/p/dev/Sim/3.ex.spm");
    node.AddFileItem("/p/dev/Sim/3.xy.ex.s.fld");
    struct FindCase {
        const char* extension;
        const char* inner;
        int kind;
        const char* found;
    };
    const std::vector<FindCase> cases = {
        {".spm", ".ex", 1, "/p/dev/Sim/3.ex.spm"},
        {".spm", ".ey", 1, "/p/dev/Sim/3.ey.spm"},
        {".spm", ".ex", 2, "/p/dev/Scan/3.ex.spm"},
        {".spm", "", 1, "/p/dev/Sim/3.ey.spm"},
        {".spm", ".ex", 0, "/p/dev/Scan/3.ex.spm"},  // any folder
        {".fld", ".s", 1, "/p/dev/Sim/3.xy.ex.s.fld"},
        {".SPM", "", 1, ""},  // extensions compare exactly
        {".spm", ".ez", 1, ""},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(node.FindFileItem(c.extension, c.inner, c.kind), c.found) << c.extension << c.inner << c.kind;
}

TEST(ResultTree, ListsSkipDuplicatesButKeepCodesParallel)
{
    TCOutputData node(4);
    EXPECT_EQ(node.FileList, nullptr);
    node.AddFileItem("/r/Sim/1.ex.spm");
    node.AddCodeItem("20010211");
    node.AddFileItem("/R/SIM/1.EX.SPM");  // the same file in another letter case
    node.AddCodeItem("20010211");
    ASSERT_EQ(node.FileList->size(), 1u);
    EXPECT_EQ(node.AcCodeList.size(), 1u);

    // Two field files of one kind share their code: each keeps its own entry.
    node.AddFileItem("/r/Sim/1.xy.ex.s.fld");
    node.AddCodeItem("30010011");
    node.AddFileItem("/r/Sim/1.xz.ex.s.fld");
    node.AddCodeItem("30010011");
    EXPECT_EQ(node.FileList->size(), 3u);
    EXPECT_EQ(node.AcCodeList, (std::vector<std::string>{"20010211", "30010011", "30010011"}));

    // Sub-nodes: a node already held is not added twice.
    TCOutputData* child = nullptr;
    {
        TOwned<TCOutputData> owned = MakeOwned<TCOutputData>(5);
        owned->Key = "D-1";
        child = owned.get();
        node.AddSubItem(std::move(owned));
    }
    node.AddSubItem(TOwned<TCOutputData>(child));
    EXPECT_EQ(node.GetSubItemCount(), 1);
    EXPECT_EQ(node.FindSubItem("D-1"), 0);
    EXPECT_EQ(node.FindSubItem("d-1"), -1);
    EXPECT_EQ(node.GetSubItem(1), nullptr);
}

// ---------------------------------------------------------------------------
// Reading and writing through a stand-in data engine.

TSOutputFile StoredFile(const std::string& name, const std::string& code, std::uint8_t group)
{
    TSOutputFile file;
    file.FileName = name;
    file.Code = code;
    file.Group = group;
    return file;
}

class ResultTreeFake : public ::testing::Test {
protected:
    ResultTreeFake() : project_(stProject)
    {
        project_.ID = "P";
        auto circuit = MakeOwned<TCBaseStructure>(stCircuit);
        circuit->ID = "C";
        circuit->Valid = 1;
        auto device = MakeOwned<TCBaseStructure>(stDevice);
        device->ID = "D";
        device->Valid = 1;
        circuit->AddData(std::move(device));
        auto system = MakeOwned<TCBaseStructure>(stSystem);
        system->Valid = 1;
        system->AddData(std::move(circuit));
        project_.AddData(std::move(system));
    }

    TCBaseStructure project_;
    FakeDataEngine fake_;
    MessageRecorder messages_;
};

TEST_F(ResultTreeFake, CodesReadBackWithTheirGroupDigit)
{
    fake_.SetOutput("P", {StoredFile("/p/project.txt", "9000001", 1)});  // the project's own list is not read
    fake_.SetOutput("C", {StoredFile("/c/Sim/1.ex.spm", "2001021", 2), StoredFile("/c/Sim/1.ey.spm", "2001022", 0),
                          StoredFile("/c/Sim/1.ey.spm", "2001022", 0)});
    TCOutputData root(1);
    ASSERT_TRUE(root.ReadFromXml(0, &project_));
    EXPECT_EQ(root.Key, "P");
    EXPECT_EQ(root.FileList, nullptr);
    ASSERT_EQ(root.GetSubItemCount(), 1);
    TCOutputData* system = root.GetSubItem(0);
    EXPECT_EQ(system->Level, 2);
    EXPECT_EQ(system->Key, "");
    TCOutputData* circuit = system->GetSubItem(0);
    EXPECT_EQ(circuit->Level, 3);
    ASSERT_NE(circuit->FileList, nullptr);
    EXPECT_EQ(circuit->FileList->size(), 3u);  // reading keeps duplicates
    EXPECT_EQ(circuit->AcCodeList, (std::vector<std::string>{"20010212", "20010221", "20010221"}));
    TCOutputData* device = circuit->GetSubItem(0);
    EXPECT_EQ(device->Level, 4);
    EXPECT_EQ(device->Key, "D");
    EXPECT_EQ(device->GetSubItemCount(), 0);
    EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(ResultTreeFake, UnreadableListFailsAndLeavesTheRestUnread)
{
    fake_.FailOutput("C");
    fake_.SetOutput("D", {StoredFile("/d/Sim/1.ex.spm", "2001021", 1)});
    TCOutputData root(1);
    EXPECT_FALSE(root.ReadFromXml(0, &project_));
    EXPECT_EQ(messages_.Texts(), (std::vector<std::string>{"There are some errors in read Output Files."}));
    TCOutputData* device = root.GetSubItem(0)->GetSubItem(0)->GetSubItem(0);
    ASSERT_NE(device, nullptr);  // created but not read
    EXPECT_EQ(device->Key, "");
    EXPECT_EQ(device->FileList, nullptr);
}

TEST_F(ResultTreeFake, ListAnnouncingMoreItemsThanItGivesFails)
{
    fake_.SetOutput("C", {StoredFile("/c/Sim/1.ex.spm", "2001021", 1)}, 3);
    TCOutputData root(1);
    EXPECT_FALSE(root.ReadFromXml(0, &project_));
    EXPECT_EQ(messages_.Texts(), (std::vector<std::string>{"There are some errors in read Output Files."}));
    const TCOutputData* circuit = root.GetSubItem(0)->GetSubItem(0);
    ASSERT_NE(circuit->FileList, nullptr);
    EXPECT_EQ(circuit->FileList->size(), 1u);
}

TEST_F(ResultTreeFake, OnlyMarkedNodesWriteTheirFiles)
{
    TCOutputData root(1);
    root.Key = "P";
    root.Name = "project";
    root.AddFileItem("/p/unmarked.txt");
    root.AddCodeItem("90000011");
    TOwned<TCOutputData> child = MakeOwned<TCOutputData>(4);
    child->Key = "D";
    child->Name = "device";
    child->SetModified(1);
    child->AddFileItem("/d/Sim/1.ex.spm");
    child->AddCodeItem("20010212");
    root.AddSubItem(std::move(child));
    EXPECT_EQ(root.WriteToXml(0), 1);
    ASSERT_EQ(fake_.Written.size(), 1u);
    const auto& [key, item] = fake_.Written[0];
    EXPECT_EQ(key, "D");
    EXPECT_EQ(item.ObjectName, "device");
    EXPECT_EQ(item.FileName, "/d/Sim/1.ex.spm");
    EXPECT_EQ(item.Code, "2001021");
    EXPECT_EQ(item.Group, 2);
    EXPECT_EQ(item.Text12, "");
    EXPECT_EQ(item.Value56, 0);
}

TEST_F(ResultTreeFake, RefusedItemOfAnyNodeMakesTheWriteFail)
{
    TCOutputData root(1);
    root.Key = "P";
    TOwned<TCOutputData> child = MakeOwned<TCOutputData>(4);
    child->Key = "D";
    child->SetModified(1);
    child->AddFileItem("/d/Sim/1.ex.spm");
    child->AddCodeItem("20010212");
    root.AddSubItem(std::move(child));
    fake_.RefusedKeys = {"D"};
    EXPECT_EQ(root.WriteToXml(0), 0);
    fake_.RefusedKeys.clear();
    EXPECT_EQ(root.WriteToXml(0), 1);
}

class MismatchedLists : public ResultTreeFake {
protected:
    void SetUp() override
    {
        previous_ = TCOutputData::SetQuestion([this](const std::string& text) {
            questions_.push_back(text);
            return answer_;
        });
        node_.Key = "C";
        node_.SetModified(1);
        for (const char* file : {"/c/Sim/1.ex.spm", "/c/Sim/1.ey.spm", "/c/Sim/1.ex.y.spm"}) node_.AddFileItem(file);
        node_.AcCodeList = {"20010211", "20010221"};
        TOwned<TCOutputData> child = MakeOwned<TCOutputData>(4);
        child->Key = "D";
        child->SetModified(1);
        child->AddFileItem("/d/Sim/1.ex.spm");
        child->AddCodeItem("20010211");
        node_.AddSubItem(std::move(child));
    }
    void TearDown() override { TCOutputData::SetQuestion(previous_); }

    TCOutputData node_{3};
    int answer_ = 0;
    std::vector<std::string> questions_;
    TCOutputData::TQuestion previous_;
};

TEST_F(MismatchedLists, AnswerNoWritesThePairedFilesAndSkipsTheRest)
{
    answer_ = plat::IDNO;
    EXPECT_EQ(node_.WriteToXml(0), 1);
    EXPECT_EQ(questions_,
              (std::vector<std::string>{"The FileList Count(3) does not match the AcCodeList Count(2)! Abort?"}));
    ASSERT_EQ(fake_.Written.size(), 2u);  // the third file has no code; the sub-node is skipped
    EXPECT_EQ(fake_.Written[0].second.Code, "2001021");
    EXPECT_EQ(fake_.Written[1].second.Code, "2001022");
    EXPECT_EQ(fake_.Written[1].second.Group, 1);
}

TEST_F(MismatchedLists, AnswerYesWritesNothingOfTheNode)
{
    answer_ = plat::IDYES;
    EXPECT_EQ(node_.WriteToXml(0), 0);
    EXPECT_TRUE(fake_.Written.empty());
}

TEST_F(MismatchedLists, MoreCodesThanFilesWritesEveryFile)
{
    answer_ = plat::IDNO;
    node_.AcCodeList.push_back("20010231");
    node_.AcCodeList.push_back("20010241");
    EXPECT_EQ(node_.WriteToXml(0), 1);
    EXPECT_EQ(fake_.Written.size(), 4u);  // three files, then the sub-node's
    EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(MismatchedLists, CodeWithoutGroupDigitIsLoggedNotWritten)
{
    node_.AcCodeList = {"20010211", "", "2001022x"};
    EXPECT_EQ(node_.WriteToXml(0), 1);
    ASSERT_EQ(fake_.Written.size(), 1u);
    EXPECT_TRUE(questions_.empty());
}

// ---------------------------------------------------------------------------
// Round trip through librador.

class ResultRoundTrip : public ::testing::Test {
protected:
    std::string Project() const
    {
        return folder_.Write("items.json", LoadJson(SourceDir() / "tests/datamodel/items.json"));
    }
    // Reads the result tree of the project as a run starts.
    static TOwned<TCOutputData> ReadResults(const std::string& path, const TCProjectData& design)
    {
        const int handle = DE_OpenFile(path.c_str());
        EXPECT_GE(handle, 0);
        TOwned<TCOutputData> root = MakeOwned<TCOutputData>(1);
        EXPECT_TRUE(root->ReadFromXml(handle, &design));
        DE_CloseFile(handle);
        return root;
    }
    static void Write(const std::string& path, TCOutputData& root)
    {
        const int handle = DE_OpenFile(path.c_str());
        ASSERT_GE(handle, 0);
        root.WriteToXml(handle);
        EXPECT_EQ(DE_CloseFile(handle), 0);
    }
    static TCOutputData* CircuitNode(TCOutputData& root) { return root.GetSubItem(0)->GetSubItem(0); }

    TempProjectFolder folder_;
    MessageRecorder messages_;
};

TEST_F(ResultRoundTrip, CodesAndGroupDigitsSurviveRepeatedRuns)
{
    const std::string path = Project();
    TOwned<TCProjectData> design = TCEMUtil::GetProjectData(path);
    ASSERT_NE(design, nullptr);

    TOwned<TCOutputData> first = ReadResults(path, *design);
    TCOutputData* circuit = CircuitNode(*first);
    ASSERT_NE(circuit->FileList, nullptr);
    ASSERT_EQ(circuit->FileList->size(), 1u);
    EXPECT_EQ(circuit->AcCodeList, (std::vector<std::string>{"20010212"}));
    ASSERT_EQ(circuit->GetSubItemCount(), 5);  // the plain devices; waveguides have no node
    TCOutputData* device = circuit->GetSubItem(circuit->FindSubItem("D-fdtd"));
    ASSERT_NE(device, nullptr);
    device->Name = "FDTDDevice";
    // The run wrote the files: a write-back lists only files that are there.
    const fs::path scan = folder_.Folder() / "results/FDTDDevice/Scan";
    fs::create_directories(scan);
    for (const char* name : {"2.ex.spm", "2.yz.ex.s.fld"}) std::ofstream(scan / name) << "result\n";
    device->AddFileItem(scan / "2.ex.spm");
    device->AddCodeItem("20010212");
    device->AddFileItem(scan / "2.yz.ex.s.fld");
    device->AddCodeItem("30010110");  // a group digit of 0 is written as such ...
    device->SetModified(1);
    circuit->SetModified(1);
    Write(path, *first);
    Write(path, *first);  // a second run writes the same list again

    TOwned<TCOutputData> second = ReadResults(path, *design);
    TCOutputData* circuitAgain = CircuitNode(*second);
    EXPECT_EQ(*circuitAgain->FileList, *circuit->FileList);
    EXPECT_EQ(circuitAgain->AcCodeList, circuit->AcCodeList);
    TCOutputData* deviceAgain = circuitAgain->GetSubItem(circuitAgain->FindSubItem("D-fdtd"));
    ASSERT_NE(deviceAgain->FileList, nullptr);
    EXPECT_EQ(*deviceAgain->FileList, *device->FileList);
    // ... and read back as group 1.
    EXPECT_EQ(deviceAgain->AcCodeList, (std::vector<std::string>{"20010212", "30010111"}));
    EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(ResultRoundTrip, MismatchedListsStoreThePairedFilesOnly)
{
    const std::string path = Project();
    TOwned<TCProjectData> design = TCEMUtil::GetProjectData(path);
    ASSERT_NE(design, nullptr);
    TOwned<TCOutputData> root = ReadResults(path, *design);
    TCOutputData* circuit = CircuitNode(*root);
    TCOutputData* device = circuit->GetSubItem(circuit->FindSubItem("D-mmi"));
    device->SetModified(1);
    // The files are there: a saved list keeps only the items of files that are.
    const fs::path sim = folder_.Folder() / "x/Sim";
    fs::create_directories(sim);
    for (const char* name : {"5.ex.spm", "5.ey.spm", "5.ex.y.spm"}) {
        std::ofstream(sim / name) << "result\n";
        device->AddFileItem((sim / name).string());
    }
    device->AcCodeList = {"20010211", "20010221"};
    const TCOutputData::TQuestion previous = TCOutputData::SetQuestion([](const std::string&) { return plat::IDNO; });
    Write(path, *root);
    TCOutputData::SetQuestion(previous);

    TOwned<TCOutputData> again = ReadResults(path, *design);
    TCOutputData* circuitAgain = CircuitNode(*again);
    TCOutputData* stored = circuitAgain->GetSubItem(circuitAgain->FindSubItem("D-mmi"));
    ASSERT_NE(stored->FileList, nullptr);
    EXPECT_EQ(*stored->FileList, (std::vector<std::string>{(sim / "5.ex.spm").string(), (sim / "5.ey.spm").string()}));
    EXPECT_EQ(stored->AcCodeList, (std::vector<std::string>{"20010211", "20010221"}));
}

}  // namespace
