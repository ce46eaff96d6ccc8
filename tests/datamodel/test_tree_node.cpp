// The design-tree node: token rules, scan-list access, list bounds, type
// names and the owned lists' release order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datamodel/CBaseData.h"
#include "datamodel/CBaseStructure.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"

namespace {

// Pins down the observable behaviour of tree nodes through small hand-built objects, with no
// project file needed. The token tests run static text functions over tables, and the scan-list
// test shows a device reading its fields through the same token rules. The node tests build trees
// from owned children, then check lookup, removal, release order and the text dump. Destruction is
// observed through traced subclasses that write to one shared log, so a test using that log has to
// clear it first.
struct TokenCase {
    std::string text;
    int k;
    std::string token;
};

TEST(TreeNodeTokens, GetTokenFollowsTheSeparatorRules)
{
    // Token numbers start at 0 and each separator ends exactly one token. In "alpha, beta" the
    // comma ends token 0 and the blank ends an empty token 1, so "beta" is token 2. A number past
    // the end falls back to the last token, but a negative one gives an empty text.
    const std::vector<TokenCase> cases = {
        {"a;b;c", 1, "b"},       // middle token
        {"a;b;c", 7, "c"},       // past the end: the last token
        {"alpha, beta", 1, ""},  // comma and blank enclose an empty token
        {"alpha, beta", 2, "beta"},
        {"x;y", 5, "y"},  // two tokens, k = 5: the second
        {"x;y", 0, "x"},
        {"", 0, ""},
        {"x;y", -1, ""},
        {"x;y;", 2, ""},  // the run after the trailing separator
        {";x", 0, ""},
        {"one two", 1, "two"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(TCBaseStructure::GetToken(c.text, c.k), c.token) << '"' << c.text << "\" k=" << c.k;
}

TEST(TreeNodeTokens, CountTokensCountsSeparatorsPlusAnOpenEnd)
{
    // Adjacent separators are not merged: "a, b" has two separators plus the open end "b", which
    // makes 3. A trailing separator adds no further token to the count, so "a;b;" stays at 2,
    // although GetToken can still read the empty run after it.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0}, {"a", 1}, {"a;b", 2}, {"a;b;", 2}, {"a;;b", 3}, {"a, b", 3}, {";", 1}, {"a b,c;d", 4},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(TCBaseStructure::CountTokens(text), count) << '"' << text << '"';
}

TEST(TreeNodeTokens, ScanListFields)
{
    TCDeviceData device;
    device.ScanList = "w;n;unused;unused;3;1.5;2.0;2.5";
    EXPECT_EQ(device.GetScanListVarName(), "w");
    EXPECT_EQ(device.GetScanListToken(1), "n");
    EXPECT_EQ(device.GetScanListCount(), 3);
    // Values start right after the count in token 4, so value 0 is token 5 and value 2 is token 7.
    EXPECT_EQ(device.GetScanListValue(0), "1.5");
    EXPECT_EQ(device.GetScanListValue(2), "2.5");

    device.ScanList = "w;n;a;b;three;1";
    EXPECT_EQ(device.GetScanListCount(), 0);  // token 4 is not a number
    device.ScanList = "w";
    EXPECT_EQ(device.GetScanListCount(), 0);  // the last token "w" stands in for token 4
}

TEST(TreeNode, TypeNamesByCode)
{
    // The codes are kept as int so that a failure prints a number; a std::uint8_t would be
    // streamed as a character.
    const std::vector<std::pair<int, std::string>> structures = {
        {1, "Project_Data"}, {2, "System_Data"}, {3, "Circuit_Data"},     {4, "Device_Data"},
        {5, "CrossSection"}, {6, "TopView"},     {0, "Bastructure_Data"}, {7, "Bastructure_Data"},
    };
    for (const auto& [code, name] : structures) {
        TCBaseStructure node(static_cast<std::uint8_t>(code));
        EXPECT_EQ(node.TypeName, name) << code;
        EXPECT_EQ(node.TypeCode, code);
        EXPECT_EQ(node.Valid, 0);
        EXPECT_EQ(node.SecondText, " ");
    }

    // Unlike structures, which fall back to a generic name, items with an unknown code get an
    // empty name. 255 is the largest code the cast can carry.
    const std::vector<std::pair<int, std::string>> items = {
        {1, "WLRange"},        {2, "Port"},      {3, "Terminal"},  {4, "SolverPar"}, {5, ""},
        {9, "OverSize"},       {10, "Material"}, {11, "MeshData"}, {12, "MeshItem"}, {13, "VarData"},
        {20, "GeometricData"}, {21, "Shape"},    {6, ""},          {255, ""},
    };
    for (const auto& [code, name] : items)
        EXPECT_EQ(TCBaseData(static_cast<std::uint8_t>(code)).TypeName, name) << code;
}

// Records the order in which items are destroyed.
std::vector<int>& DestroyedOrder()
{
    static std::vector<int> order;
    return order;
}

class TracedItem : public TCBaseData {
public:
    // The tag identifies the item in the log, since all traced items share one type code.
    explicit TracedItem(int tag) : TCBaseData(dtVarData), tag_(tag) {}
    ~TracedItem() override { DestroyedOrder().push_back(tag_); }

private:
    int tag_;
};

class TracedNode : public TCBaseStructure {
public:
    explicit TracedNode(int tag) : TCBaseStructure(stDevice), tag_(tag) {}
    ~TracedNode() override { DestroyedOrder().push_back(tag_); }

private:
    int tag_;
};

TEST(TreeNode, ListsAreReleasedDataParsVarsEachFromTheLast)
{
    // The log is static and outlives a test run, so entries from an earlier run would otherwise
    // spoil the comparison.
    DestroyedOrder().clear();
    {
        TCBaseStructure node(stCircuit);
        node.AddData(MakeOwned<TracedNode>(1));
        node.AddData(MakeOwned<TracedNode>(2));
        node.AddPar(MakeOwned<TracedItem>(3));
        node.AddPar(MakeOwned<TracedItem>(4));
        node.AddVar(MakeOwned<TracedItem>(5));
        node.AddVar(MakeOwned<TracedItem>(6));
    }
    // The inner block has ended, so the node is already destroyed here. Tags were handed out in
    // order of adding, hence each pair appears reversed: data 2, 1, then parameters 4, 3, then
    // variables 6, 5.
    EXPECT_EQ(DestroyedOrder(), (std::vector<int>{2, 1, 4, 3, 6, 5}));
}

TEST(TreeNode, AccessorsOutsideTheListGiveNone)
{
    TCBaseStructure node(stSystem);
    node.AddData(MakeOwned<TCBaseStructure>(stCircuit));
    EXPECT_EQ(node.GetDataCount(), 1);
    EXPECT_EQ(node.GetData(-1), nullptr);
    EXPECT_EQ(node.GetData(1), nullptr);
    EXPECT_NE(node.GetData(0), nullptr);
    EXPECT_FALSE(node.DeleteData(1));
    EXPECT_FALSE(node.DeletePar(0));
    EXPECT_EQ(node.GetPar(0), nullptr);

    // Taking an item out hands it back without freeing it.
    TCBaseData* item = node.AddPar(MakeOwned<TCBaseData>(dtVarData));
    EXPECT_TRUE(node.RemovePar(item));
    EXPECT_FALSE(node.RemovePar(item));
    // RemovePar gave up ownership, so this owner frees the item at the end of the test; without it
    // the item would leak.
    TOwned<TCBaseData> handedBack(item);
    EXPECT_EQ(node.GetParsCount(), 0);

    node.DataList.reset();
    // A missing list reports -1, which keeps it distinct from an empty list with count 0.
    EXPECT_EQ(node.GetDataCount(), -1);
    EXPECT_EQ(node.GetData(0), nullptr);

    TCCircuitData circuit;
    circuit.DataList.reset();
    EXPECT_EQ(circuit.GetDataCount(), -1);
    // The device count differs from the data count here: without a list it is 0, not -1.
    EXPECT_EQ(circuit.GetDeviceCount(), 0);
}

TEST(TreeNode, DumpWritesTypeCountsAndChildren)
{
    TCBaseStructure node(stSystem);
    node.AddData(MakeOwned<TCBaseStructure>(stCircuit));
    node.AddVar(MakeOwned<TCBaseData>(dtWLRange));
    node.ParsList.reset();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(node.WriteToFile(file), 1);
    // The stream was just written, so it must be repositioned before reading, and the dump starts
    // at the beginning.
    std::rewind(file);
    std::string text;
    // The result stays an int until it has been compared with EOF, because a char could not tell
    // EOF from a valid byte.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    // The child's dump is nested: after the node's name, code 2 and data count 1 comes the whole
    // circuit with code 3 and three zero counts, and only then the rest of the node.
    EXPECT_EQ(text, "System_Data \n2 \n1 \nCircuit_Data \n3 \n0 \n0 \n0 \n1 \n0 \n");
}

TEST(TreeNode, TextConverterGivesZeroForNonNumbers)
{
    TCPlusVYRStrtoFloat converter;
    EXPECT_DOUBLE_EQ(static_cast<double>(converter.ToFloat("  1.25 ")), 1.25);
    EXPECT_EQ(converter.ToFloat(""), 0);
    // The whole text must be a number; a valid start such as "1.2" is not used.
    EXPECT_EQ(converter.ToFloat("1.2.3"), 0);
    EXPECT_EQ(converter.ToInt(" 42 "), 42);
    EXPECT_EQ(converter.ToInt("4x"), 0);
}

}  // namespace
