// Copies of the data-engine records and the readers that collect a device's
// shapes, index models and variables, over a small fake data engine.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "designdata/CEMUtilCopy.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace fs = std::filesystem;
using namespace TCEMUtil;

namespace {

// The records the fake data engine hands out, looked up by their owner.
struct FakeDesign {
    // The addresses of these vector elements serve as keys in the maps below, so an element must
    // not move after it has been furnished.
    std::vector<TSChannel> channels;
    std::vector<TSMaterialDomain> materialDomains;
    std::vector<TSPort> ports;
    // Flags run parallel to the record lists by index. A list shorter than its records leaves the
    // rest present, so {false, true} hides just the second record.
    std::vector<bool> missingChannel, missingMaterialDomain, missingPort;
    // The lookups chain by address: owner to domain, domain to shape, shape to variables, and
    // likewise owner to material to model. This works because std::map does not move its values
    // when further entries are inserted.
    std::map<const void*, TSDomain> domains;                   // owner -> domain
    std::map<const void*, TSShape> topShapes;                  // domain -> layout shape
    std::map<const void*, TSShape> crossShapes;                // domain -> cross-section shape
    std::map<const void*, TSMaterial> materials;               // owner -> material
    std::map<const void*, TSRIModel> models;                   // material -> model
    std::map<const void*, std::vector<TSVariable>> variables;  // shape -> visible variables
};
// The DE_ hooks are plain function pointers and cannot carry a fixture, so the reader functions
// reach the current test's records through this global. It is set in SetUp and reset in TearDown.
FakeDesign* gDesign = nullptr;

// Uses find instead of operator[], so asking for an absent owner returns null and does not create
// an entry that a later lookup would then find.
template <class T>
const T* Lookup(std::map<const void*, T>& table, const void* owner)
{
    auto found = table.find(owner);
    return found == table.end() ? nullptr : &found->second;
}
// Returns null both for an index outside the records and for a record flagged as missing, so a
// test can provoke an unreadable record either by a flag or by a count that is too large.
template <class T>
const T* Indexed(std::vector<T>& records, const std::vector<bool>& missing, int index)
{
    if (index < 0 || index >= static_cast<int>(records.size())) return nullptr;
    if (index < static_cast<int>(missing.size()) && missing[index]) return nullptr;
    return &records[index];
}

// The handle and parent arguments are ignored by these readers; the index alone picks the record,
// so the fake holds the records of a single device.
const TSChannel* ReadChannel(int, const void*, int i) { return Indexed(gDesign->channels, gDesign->missingChannel, i); }
const TSMaterialDomain* ReadMaterialDomain(int, const void*, int i)
{
    return Indexed(gDesign->materialDomains, gDesign->missingMaterialDomain, i);
}
const TSPort* ReadPort(int, const void*, int i) { return Indexed(gDesign->ports, gDesign->missingPort, i); }
const TSDomain* ReadDomain(int, const void* owner, int) { return Lookup(gDesign->domains, owner); }
const TSShape* ReadTopShape(int, const void* domain, int) { return Lookup(gDesign->topShapes, domain); }
const TSShape* ReadCrossShape(int, const void* domain, int) { return Lookup(gDesign->crossShapes, domain); }
const TSMaterial* ReadMaterial(int, const void* owner) { return Lookup(gDesign->materials, owner); }
const TSRIModel* ReadRIModel(int, const void* material) { return Lookup(gDesign->models, material); }
// Appends to the list without clearing it and returns how many were added. The key is the address
// of the engine's own shape, so the address of a copied shape would find nothing.
int ReadVariables(int, const void* owner, std::vector<const TSVariable*>* list)
{
    auto found = gDesign->variables.find(owner);
    if (found == gDesign->variables.end()) return 0;
    for (const TSVariable& v : found->second) list->push_back(&v);
    return static_cast<int>(found->second.size());
}

// The width text is derived from the name, such as "core_w" for "core", so a test can tell which
// record a copied field came from.
TSShape Shape(const std::string& name)
{
    TSShape s;
    s.Name = name;
    s.WidthExpr = name + "_w";
    return s;
}

// Texts[0] holds the name that ModelNames reads back. The count agrees with the one parameter
// held, and the rows are not empty; the model copy test breaks each of these in turn.
TSRIModel Model(const std::string& name)
{
    TSRIModel m;
    m.Texts = {name, "", "", ""};
    m.Kind = 1;
    m.Rows = {"n,k", "1.5,0"};
    m.Parameters = {TSParameter{"p", "lambda", 0, "", "", "", "", 0}};
    m.ParameterCount = 1;
    return m;
}

class FakeDataEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDesign = &design;
        DE_ReadChannel = &ReadChannel;
        DE_ReadMaterialDomain = &ReadMaterialDomain;
        DE_ReadPort = &ReadPort;
        DE_ReadDomain = &ReadDomain;
        DE_ReadTopShape = &ReadTopShape;
        DE_ReadCrossShape = &ReadCrossShape;
        DE_ReadMaterial = &ReadMaterial;
        DE_ReadRIModel = &ReadRIModel;
        DE_ReadOwnAndAncestorsVariables = &ReadVariables;
        // The sink captures this fixture, so the previous one is kept and must be put back before
        // the fixture is destroyed. Message texts gather in boxes, where tests compare their
        // wording and order.
        previousSink = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes.push_back(r.text); });
        // Room enough that the records never move once handed out.
        design.channels.reserve(8);
        design.materialDomains.reserve(8);
        design.ports.reserve(8);
    }
    void TearDown() override
    {
        plat::SetMessageBoxSink(previousSink);
        // The hooks are global and outlive the fixture, so they are cleared together with gDesign;
        // a reader left installed would dereference a null design.
        DE_ReadChannel = nullptr;
        DE_ReadMaterialDomain = nullptr;
        DE_ReadPort = nullptr;
        DE_ReadDomain = nullptr;
        DE_ReadTopShape = nullptr;
        DE_ReadCrossShape = nullptr;
        DE_ReadMaterial = nullptr;
        DE_ReadRIModel = nullptr;
        DE_ReadOwnAndAncestorsVariables = nullptr;
        gDesign = nullptr;
    }

    // Gives the owner a domain with a layout and a cross-section shape named
    // name (and the variable name_v), and, when model is given, a material
    // with that index model.
    void Furnish(const void* owner, const std::string& name, bool withShape, bool withModel)
    {
        // operator[] creates the domain even when no shape is wanted. A record without a shape
        // therefore still has a domain, which differs from a record with no domain at all.
        TSDomain& domain = design.domains[owner];
        if (withShape) {
            design.topShapes[&domain] = Shape(name);
            design.crossShapes[&domain] = Shape(name + "_x");
            // The variables hang on the layout shape alone; the cross-section shape has no entry,
            // so ReadVariables returns 0 for it.
            design.variables[&design.topShapes[&domain]] = {TSVariable{"", name + "_v", 1.0, "", "", "", 0}};
        }
        // Indexing materials creates the material whose address keys the model. Without a model no
        // material is created either, so the reader meets a missing material, not a material
        // lacking its model.
        if (withModel) design.models[&design.materials[owner]] = Model(name);
    }
    void AddChannel(const std::string& name, bool withShape, bool withModel)
    {
        // The record must be in the vector before Furnish runs, because its final address becomes
        // the key. More than the eight reserved records could reallocate the vector and orphan the
        // entries made earlier.
        design.channels.push_back(TSChannel{"", name, 0});
        Furnish(&design.channels.back(), name, withShape, withModel);
        // The stored count follows the records here; a test that needs a disagreement changes it
        // after its last Add call.
        device.ChannelCount = static_cast<int>(design.channels.size());
    }
    void AddMaterialDomain(const std::string& name, int number, bool withShape, bool withModel)
    {
        design.materialDomains.push_back(TSMaterialDomain{"", name, number});
        Furnish(&design.materialDomains.back(), name, withShape, withModel);
        device.MaterialDomainCount = static_cast<int>(design.materialDomains.size());
    }
    void AddPort(const std::string& name, const std::string& number, bool withShape)
    {
        TSPort port;
        port.Name = name;
        port.PortNumber = number;
        design.ports.push_back(port);
        // Ports are furnished without a material, since the port reader is expected to collect no
        // index models.
        Furnish(&design.ports.back(), name, withShape, false);
        device.PortCount = static_cast<int>(design.ports.size());
    }

    static std::vector<std::string> ShapeNames(const TSShapeLists& lists)
    {
        std::vector<std::string> names;
        for (const auto& s : lists.Shapes) names.push_back(s->Name);
        return names;
    }
    static std::vector<std::string> ModelNames(const TSShapeLists& lists)
    {
        std::vector<std::string> names;
        // An empty entry shows up as "-", which keeps the positions visible so that alignment with
        // the shape list can be compared.
        for (const auto& m : lists.IndexModels) names.push_back(m ? m->Texts[0] : "-");
        return names;
    }
    static std::vector<std::string> VariableNames(const TSShapeLists& lists)
    {
        std::vector<std::string> names;
        // Looks at the first variable of each list, which suffices because Furnish gives a layout
        // shape exactly one.
        for (const auto& list : lists.Variables) names.push_back(list.empty() ? "-" : list[0]->Name);
        return names;
    }

    FakeDesign design;
    TSDevice device;
    TSShapeLists lists;
    std::vector<std::string> boxes;
    plat::MessageBoxSink previousSink;
};

TEST(RecordCopies, ShapeCopyLeavesTheEvaluationBehind)
{
    TSShape shape = Shape("core");
    shape.RotationExpr = "30";
    shape.AdditionalParams = "1=2,3=4";
    shape.Outline = {{0, 0}, {1, 1}};
    int evaluated = 0;
    // Evaluated points at a local of this test, standing for results that belong to the original.
    // The copy has to come back with a null pointer and an empty outline, while the expression
    // texts and plain numbers carry over.
    shape.Evaluated = &evaluated;
    shape.PortNumber = 4;
    shape.Layer = 7;
    shape.FlippedVertically = 1;
    TCopyPtr<TSShape> copy = ShapeCopy(&shape);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Evaluated, nullptr);
    EXPECT_TRUE(copy->Outline.empty());
    EXPECT_EQ(copy->Name, "core");
    EXPECT_EQ(copy->RotationExpr, "30");
    EXPECT_EQ(copy->WidthExpr, "core_w");
    EXPECT_EQ(copy->AdditionalParams, "1=2,3=4");
    EXPECT_EQ(copy->PortNumber, 4);
    EXPECT_EQ(copy->Layer, 7);
    EXPECT_EQ(copy->FlippedVertically, 1);
    EXPECT_EQ(shape.Outline.size(), 2u);  // the original is untouched
    EXPECT_FALSE(ShapeCopy(nullptr));
    EXPECT_FALSE(CopyParameterValue(nullptr));
    EXPECT_FALSE(CopyVariableValue(nullptr));
    EXPECT_FALSE(CopyEquivalentRefractiveIndex(nullptr));

    std::string text = "old";
    // The cast gives the null a char pointer type for the call. A null source has to overwrite the
    // old text with an empty one, not leave it in place.
    CopyDEString(text, static_cast<const char*>(nullptr));
    EXPECT_EQ(text, "");
    ShortStrCopy(text, std::string("abc"));
    EXPECT_EQ(text, "abc");
}

TEST_F(FakeDataEngine, ModelCopyWithoutRowsAndWithUntrustedCounts)
{
    TSRIModel model = Model("m");
    model.Rows.clear();
    model.ParameterCount = 5;  // more than the one parameter held
    model.Number = 3;
    TCopyPtr<TSRIModel> copy = CopyEquivalentRefractiveIndex(&model);
    ASSERT_TRUE(copy);
    // Missing rows raise a message but do not stop the copy, which still brings over the
    // parameters and the number.
    EXPECT_EQ(boxes, (std::vector<std::string>{"can not read the data of the table from RIModel"}));
    EXPECT_TRUE(copy->Rows.empty());
    EXPECT_EQ(copy->Parameters.size(), 1u);
    // The copied count is cut to what the list really holds: 5 was claimed, one parameter exists,
    // so 1 is stored.
    EXPECT_EQ(copy->ParameterCount, 1);
    EXPECT_EQ(copy->Number, 3);

    TSRIModel none = Model("n");
    none.ParameterCount = 0;  // a count of 0: no parameters, whatever the list holds
    copy = CopyEquivalentRefractiveIndex(&none);
    EXPECT_TRUE(copy->Parameters.empty());
    EXPECT_EQ(copy->Rows, none.Rows);
    // A negative count is treated like 0 and yields no parameters.
    none.ParameterCount = -2;
    EXPECT_TRUE(CopyEquivalentRefractiveIndex(&none)->Parameters.empty());
    // Still the one message from the first model: the two later copies had rows, so they reported
    // nothing.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(FakeDataEngine, ChannelListsStayAlignedWhenAPieceIsMissing)
{
    AddChannel("a", true, true);
    AddChannel("b", true, false);  // no material: its model entry is empty
    AddChannel("c", false, true);  // no shape: nothing of it is kept
    AddChannel("d", true, true);
    // The result stays true although b lacks a material and c lacks a shape. It turns false below,
    // when a channel record itself cannot be read.
    EXPECT_TRUE(ReadChannelData(&lists, 1, &device, kLayoutShapes));
    EXPECT_EQ(ShapeNames(lists), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(ModelNames(lists), (std::vector<std::string>{"a", "-", "d"}));
    EXPECT_EQ(VariableNames(lists), (std::vector<std::string>{"a_v", "b_v", "d_v"}));
    EXPECT_TRUE(boxes.empty());

    TSShapeLists cross;
    EXPECT_TRUE(ReadChannelData(&cross, 1, &device, kCrossSectionShapes));
    EXPECT_EQ(ShapeNames(cross), (std::vector<std::string>{"a_x", "b_x", "d_x"}));
    TSShapeLists other;
    EXPECT_TRUE(ReadChannelData(&other, 1, &device, 3));  // no shapes of that kind
    EXPECT_TRUE(other.Shapes.empty() && other.IndexModels.empty());

    // Hides channel b; the flags end there, so c and d count as present. With c lacking a shape, a
    // and d remain, which shows that reading goes on past the unreadable channel.
    design.missingChannel = {false, true};
    TSShapeLists again;
    EXPECT_FALSE(ReadChannelData(&again, 1, &device, kLayoutShapes));
    EXPECT_EQ(ShapeNames(again), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(ModelNames(again), (std::vector<std::string>{"a", "d"}));
    EXPECT_FALSE(ReadChannelData(nullptr, 1, &device, kLayoutShapes));

    // A stored channel count beyond the records: the missing ones count as unread.
    design.missingChannel.clear();
    // Four records exist, so indexes 4 and 5 return null and make the result false, while the
    // shapes of a, b and d are still collected.
    device.ChannelCount = 6;
    TSShapeLists beyond;
    EXPECT_FALSE(ReadChannelData(&beyond, 1, &device, kLayoutShapes));
    EXPECT_EQ(beyond.Shapes.size(), 3u);
}

TEST_F(FakeDataEngine, MaterialDomainsReportWhatIsMissing)
{
    AddMaterialDomain("a", 11, true, true);
    AddMaterialDomain("b", 12, false, true);  // domain without shape
    AddMaterialDomain("c", 13, true, false);  // no material
    AddMaterialDomain("d", 14, true, true);
    design.domains.erase(&design.materialDomains[3]);  // no domain at all: skipped silently
    // Missing shapes and materials are reported in message boxes but leave the result true.
    EXPECT_TRUE(ReadMaterialDomainData(&lists, 1, &device, kLayoutShapes));
    EXPECT_EQ(ShapeNames(lists), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ModelNames(lists), (std::vector<std::string>{"a", "-"}));
    // Model does not set Number, so the 11 comes from the material domain: the reader stamps the
    // domain's number on the copied model.
    EXPECT_EQ(lists.IndexModels[0]->Number, 11);
    // The order follows the domains: b reports its shape first, then c its material. Domain d adds
    // no message.
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Can not get the Shape property.", "Can not get the Material property."}));

    boxes.clear();
    design.missingMaterialDomain = {false, false, false, true};
    TSShapeLists again;
    EXPECT_FALSE(ReadMaterialDomainData(&again, 1, &device, kLayoutShapes));
    // The messages for b and c come again on this second pass, so the one for the unreadable
    // fourth record is looked for at the end. The text is compared letter by letter.
    EXPECT_EQ(boxes.back(), "Can not get the Domian property. ");
}

TEST_F(FakeDataEngine, GratingReadsItsFirstMaterialDomainAndNoPorts)
{
    AddMaterialDomain("a", 1, true, true);
    AddMaterialDomain("b", 2, true, true);
    AddPort("p", "1", true);
    // With either of these component codes the reader stops after the first of two material
    // domains, and the port reader succeeds without collecting the port that exists.
    for (int code : {1028001, 1029000}) {
        device.ComponentType = code;
        TSShapeLists grating;
        EXPECT_TRUE(ReadMaterialDomainData(&grating, 1, &device, kLayoutShapes));
        EXPECT_EQ(ShapeNames(grating), (std::vector<std::string>{"a"}));
        TSShapeLists ports;
        EXPECT_TRUE(ReadPortShapeData(&ports, 1, &device));
        EXPECT_TRUE(ports.Shapes.empty());
    }
    // The next code up is treated as an ordinary device again, so both domains are read.
    device.ComponentType = 1029001;
    TSShapeLists both;
    EXPECT_TRUE(ReadMaterialDomainData(&both, 1, &device, kLayoutShapes));
    EXPECT_EQ(both.Shapes.size(), 2u);
}

TEST_F(FakeDataEngine, PortShapesCarryTheirNumbersAndTheLastPortDecides)
{
    AddPort("p1", "2", true);
    AddPort("p2", "A", true);
    AddPort("p3", "1", false);  // no shape: the result stays as it was
    EXPECT_TRUE(ReadPortShapeData(&lists, 1, &device));
    EXPECT_EQ(ShapeNames(lists), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(lists.Shapes[0]->PortNumber, 2);
    // A port number that is not numeric, here "A", becomes -1, while "2" becomes 2.
    EXPECT_EQ(lists.Shapes[1]->PortNumber, -1);
    EXPECT_EQ(VariableNames(lists), (std::vector<std::string>{"p1_v", "p2_v"}));
    // Ports add shapes and variables but no index models, so after a port read the model list can
    // be shorter than the shape list.
    EXPECT_TRUE(lists.IndexModels.empty());

    AddPort("p4", "4", true);
    // Flags the fourth and last port. The shapes of p1 and p2 are kept, but the result is that of
    // the last port and so is false.
    design.missingPort = {false, false, false, true};
    TSShapeLists last;
    EXPECT_FALSE(ReadPortShapeData(&last, 1, &device));
    EXPECT_EQ(last.Shapes.size(), 2u);
    device.PortCount = 0;
    // With no ports there is no last port to make the result true.
    EXPECT_FALSE(ReadPortShapeData(&last, 1, &device));
}

TEST_F(FakeDataEngine, CopiesAndClearsLeaveNoTrackedBlockBehind)
{
    // Switch memory logging on for the rest of this test program.
    const fs::path folder = fs::temp_directory_path() / ("venq-copy-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test programs running at the same time from sharing
    // one ini file.
    fs::create_directories(folder);
    std::ofstream(folder / "VENQ.ini") << "MEM_LOG 1\n";
    const fs::path before = fs::current_path();
    // ReadIni is given no path, so the working directory points at the folder while it runs. It
    // has to be restored before the folder is removed, or the process would be left in a deleted
    // directory.
    fs::current_path(folder);
    VYRLog().ReadIni();
    fs::current_path(before);
    fs::remove_all(folder);
    if (!VYRLog().MemLog() || !VYRLog().IsOpen()) GTEST_SKIP() << "the log could not be opened";

    // Counts are compared with this starting value, so blocks already tracked do not matter. The
    // fake's own records, added next, do not enter the count.
    const int start = VYRLog().BlockCount();
    AddChannel("a", true, true);
    AddChannel("b", true, false);
    AddMaterialDomain("m", 1, true, true);
    AddPort("p", "1", true);
    {
        // The inner scope ends the life of the lists and the parameter copy before the final count
        // is taken.
        TSShapeLists all;
        ASSERT_TRUE(ReadChannelData(&all, 1, &device, kLayoutShapes));
        // The three readers append to the same lists, so the earlier copies stay alive and all of
        // them are counted together.
        ASSERT_TRUE(ReadMaterialDomainData(&all, 1, &device, kLayoutShapes));
        ASSERT_TRUE(ReadPortShapeData(&all, 1, &device));
        TCopyPtr<TSParameter> parameter = CopyParameterValue(&design.models.begin()->second.Parameters[0]);
        // Four shapes, two models (channel b has none), four variables and the parameter.
        EXPECT_EQ(VYRLog().BlockCount(), start + 11);
        ClearRefrectiveIndexList(all.IndexModels);
        ClearShapeVariableList(all.Variables);
        EXPECT_TRUE(all.IndexModels.empty());
        EXPECT_TRUE(all.Variables.empty());
        // The clears release two models and four variables, 11 - 6 = 5, leaving the four shapes
        // and the parameter.
        EXPECT_EQ(VYRLog().BlockCount(), start + 5);
    }
    // Leaving the scope must free those last five blocks through their owners, with no explicit
    // clear for the shapes.
    EXPECT_EQ(VYRLog().BlockCount(), start);
}

}  // namespace
