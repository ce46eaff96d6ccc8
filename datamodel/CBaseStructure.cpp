/*
 * Implements the tree node that the design classes build on: its three owned lists, the text dump
 * of a subtree and the splitting of scan lists into tokens. Reading code fills the lists through
 * AddData, AddPar and AddVar, which create a list that has gone missing. The getters answer for a
 * missing list with null or -1. WriteToFile goes down the tree depth first, a node's children
 * before its own variables and items. The scan getters go through GetToken, which splits ScanList
 * afresh on each call.
 */
#include "datamodel/CBaseStructure.h"

#include <vector>

#include "platform/Text.h"

namespace {

bool IsTokenSeparator(char c) { return c == ';' || c == ' ' || c == ','; }

std::vector<std::string> SplitTokens(const std::string& text)
{
    // Starting with one empty piece keeps back() valid from the first character on, and the result
    // is never empty. "a; b" gives "a", "" and "b", because the semicolon and the blank each start
    // a new piece.
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (IsTokenSeparator(c)) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

void WriteCountLine(std::FILE* file, int count) { std::fprintf(file, "%d \n", count); }

template <typename T>
void DumpItems(std::FILE* file, const TOwnedList<T>& list)
{
    // A missing list is written like an empty one, so the dump has a count line either way.
    if (!list) {
        WriteCountLine(file, 0);
        return;
    }
    // Null entries are counted but write nothing, so the count can exceed the number of items that
    // follow.
    WriteCountLine(file, list->Count());
    for (T* item : *list)
        if (item != nullptr) item->WriteToFile(file);
}

template <typename T>
bool TakeOut(const TOwnedList<T>& list, int index)
{
    return list && list->Delete(index);
}

}  // namespace

long double TCPlusVYRStrtoFloat::ToFloat(const std::string& text) const
{
    double value = 0;
    return plat::TryTextToFloat(text, value) ? value : 0.0L;
}

int TCPlusVYRStrtoFloat::ToInt(const std::string& text) const
{
    long long value = 0;
    if (!plat::TryTextToInt(text, value)) return 0;
    // Checked before narrowing: 3000000000 gives 0 instead of a wrapped negative number.
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}

TCBaseStructure::TCBaseStructure(std::uint8_t typeCode)
    : DataList(MakeOwnedList<TCBaseStructure>()),
      ParsList(MakeOwnedList<TCBaseData>()),
      VarsList(MakeOwnedList<TCBaseData>()),
      TypeName(TypeNameOf(typeCode)),
      TypeCode(typeCode)
{
}

TCBaseStructure::~TCBaseStructure()
{
    // The explicit resets fix the order. Left to themselves the members would go in reverse order
    // of declaration, VarsList first.
    DataList.reset();
    ParsList.reset();
    VarsList.reset();
}

std::string TCBaseStructure::TypeNameOf(std::uint8_t typeCode)
{
    switch (typeCode) {
    case stProject: return "Project_Data";
    case stSystem: return "System_Data";
    case stCircuit: return "Circuit_Data";
    case stDevice: return "Device_Data";
    case stCrossSection: return "CrossSection";
    case stTopView: return "TopView";
    default: return "Bastructure_Data";
    }
}

bool TCBaseStructure::DeleteData(int index) { return TakeOut(DataList, index); }

bool TCBaseStructure::RemovePar(TCBaseData* item) { return ParsList && ParsList->Remove(item); }

bool TCBaseStructure::DeletePar(int index) { return TakeOut(ParsList, index); }

bool TCBaseStructure::RemoveVar(TCBaseData* item) { return VarsList && VarsList->Remove(item); }

bool TCBaseStructure::DeleteVar(int index) { return TakeOut(VarsList, index); }

bool TCBaseStructure::ReadFromXml(int, const void*, int) { return false; }

int TCBaseStructure::WriteToFile(std::FILE* file)
{
    if (file == nullptr) return 1;
    std::fprintf(file, "%s \n", TypeName.c_str());
    // to_string turns the byte into digits, so a device writes "4" and not the character with that
    // code.
    std::fprintf(file, "%s \n", std::to_string(TypeCode).c_str());
    if (DataList) {
        WriteCountLine(file, DataList->Count());
        for (TCBaseStructure* child : *DataList)
            if (child != nullptr) child->WriteToFile(file);
    } else {
        WriteCountLine(file, 0);
    }
    // Variables come before items in the dump, the opposite of the order in which the lists are
    // declared.
    DumpItems(file, VarsList);
    DumpItems(file, ParsList);
    return 1;
}

int TCBaseStructure::WriteToXml(int) { return 0; }

TCBaseStructure* TCBaseStructure::GetData(int i) const { return DataList ? DataList->Get(i) : nullptr; }

int TCBaseStructure::GetDataCount() const { return DataList ? DataList->Count() : -1; }

TCBaseData* TCBaseStructure::GetPar(int i) const { return ParsList ? ParsList->Get(i) : nullptr; }

int TCBaseStructure::GetParsCount() const { return ParsList ? ParsList->Count() : -1; }

TCBaseData* TCBaseStructure::GetVar(int i) const { return VarsList ? VarsList->Get(i) : nullptr; }

int TCBaseStructure::GetVarsCount() const { return VarsList ? VarsList->Count() : -1; }

bool TCBaseStructure::AddVar(TOwned<TCBaseData> item)
{
    if (!VarsList) VarsList = MakeOwnedList<TCBaseData>();
    VarsList->Add(std::move(item));
    return true;
}

TCBaseStructure* TCBaseStructure::AddData(TOwned<TCBaseStructure> child)
{
    if (!DataList) DataList = MakeOwnedList<TCBaseStructure>();
    return DataList->Add(std::move(child));
}

TCBaseData* TCBaseStructure::AddPar(TOwned<TCBaseData> item)
{
    if (!ParsList) ParsList = MakeOwnedList<TCBaseData>();
    return ParsList->Add(std::move(item));
}

void TCBaseStructure::ClearDataList()
{
    if (DataList) DataList->Clear();
}

void TCBaseStructure::ClearParsList()
{
    if (ParsList) ParsList->Clear();
}

void TCBaseStructure::ClearVarsList()
{
    if (VarsList) VarsList->Clear();
}

void TCBaseStructure::SetResultDirectory(const std::string&) {}

std::string TCBaseStructure::GetToken(const std::string& text, int k)
{
    if (text.empty() || k < 0) return std::string();
    std::vector<std::string> pieces = SplitTokens(text);
    if (static_cast<std::size_t>(k) < pieces.size()) return pieces[static_cast<std::size_t>(k)];
    // An index past the end falls back to the last piece: in "w;1;2" token 7 is "2". In "w;" the
    // last piece is empty, so token 5 is empty too.
    return pieces.back();
}

int TCBaseStructure::CountTokens(const std::string& text)
{
    if (text.empty()) return 0;
    int separators = 0;
    for (char c : text)
        if (IsTokenSeparator(c)) ++separators;
    // "a;b" has one separator and counts 2, and "a;b;" has two and also counts 2. GetToken still
    // sees an empty third piece in the latter.
    return IsTokenSeparator(text.back()) ? separators : separators + 1;
}

std::string TCBaseStructure::GetScanListToken(int k) const { return GetToken(ScanList, k); }

std::string TCBaseStructure::GetScanListVarName() const { return GetToken(ScanList, 0); }

int TCBaseStructure::GetScanListCount() const
{
    long long value = 0;
    // In "w;q;a;b;3;10;20;30" token 4 is "3", so three values follow. A token that is no integer,
    // or lies outside 32 bits, counts as no values.
    if (!plat::TryTextToInt(GetToken(ScanList, 4), value)) return 0;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}

// The values start at token 5: with "w;q;a;b;3;10;20;30", k = 0 gives "10" and k = 2 gives "30". A
// larger k repeats the last token, so callers should stay below GetScanListCount.
std::string TCBaseStructure::GetScanListValue(int k) const { return GetToken(ScanList, k + 5); }
