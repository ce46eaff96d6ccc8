/*
 * Keeps the result files of a run in a tree of nodes that mirrors the design structure, and moves
 * them between memory and the project through the data engine calls. Each node pairs FileList with
 * AcCodeList by position, so a file has to be added before its code. ReadFromXml fills a node and
 * then builds its sub-nodes; WriteToXml walks the same tree and stores the files of modified
 * nodes. When the two lists differ in length, a question handler shared by the nodes decides
 * whether writing goes on.
 */
#include "datamodel/COutputData.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "datamodel/CBaseStructure.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

constexpr const char* kKeyName = "_ID";

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The size test comes first because this form of std::equal would read past the end of a
    // shorter b. The casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool HoldsIgnoringCase(const std::vector<std::string>& list, const std::string& text)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return SameTextIgnoringCase(entry, text); });
}

// Looks only at the folder that directly holds the file: for kind 1 "run/Sim/a.dat" passes and
// "Sim/old/a.dat" does not.
bool InFolderOfKind(const std::filesystem::path& path, int folderKind)
{
    const std::string folder = path.parent_path().filename().string();
    if (folderKind == 1) return folder == "Sim";
    if (folderKind == 2) return folder == "Scan";
    return true;
}

int DefaultQuestion(const std::string& text) { return plat::MessageBox(text, "", plat::MB_YESNO | plat::MB_ICONERROR); }

TCOutputData::TQuestion& Question()
{
    static TCOutputData::TQuestion question = DefaultQuestion;
    return question;
}

// The group digit of a stored code: its last character.
std::uint8_t GroupDigitOf(const std::string& code)
{
    if (code.empty() || !std::isdigit(static_cast<unsigned char>(code.back())))
        throw std::invalid_argument("'" + code.substr(code.empty() ? 0 : code.size() - 1) +
                                    "' is not a valid integer value");
    return static_cast<std::uint8_t>(code.back() - '0');
}

}  // namespace

TCOutputData::TCOutputData(std::uint8_t level) : Level(level), SubItems(MakeOwnedList<TCOutputData>()) {}

TCOutputData::~TCOutputData()
{
    FileList.reset();
    AcCodeList.clear();
    SubItems.reset();
}

// Hands back the previous handler so that a caller can restore it. An empty argument puts the
// message box back, so the stored handler can be called without a test.
TCOutputData::TQuestion TCOutputData::SetQuestion(TQuestion question)
{
    TQuestion previous = std::move(Question());
    Question() = question ? std::move(question) : TQuestion(DefaultQuestion);
    return previous;
}

void TCOutputData::AddFileItem(const std::string& path)
{
    if (!FileList) FileList = MakeOwned<std::vector<std::string>>();
    if (!HoldsIgnoringCase(*FileList, path)) FileList->push_back(path);
}

void TCOutputData::ClearFileItems()
{
    if (FileList) FileList->clear();
}

void TCOutputData::AddCodeItem(const std::string& code)
{
    // With 3 files and 2 codes the third file still lacks its code, so even a repeated code is
    // appended. With 3 and 3 only a code not yet listed gets in.
    const bool fileAwaitsCode = FileList && AcCodeList.size() < FileList->size();
    if (fileAwaitsCode || !HoldsIgnoringCase(AcCodeList, code)) AcCodeList.push_back(code);
}

void TCOutputData::AddSubItem(TOwned<TCOutputData> node)
{
    if (!node) return;
    if (!SubItems) SubItems = MakeOwnedList<TCOutputData>();
    // Without the release the node would be destroyed on return while the list still points at it.
    if (SubItems->IndexOf(node.get()) >= 0) {
        node.release();  // already held: the list keeps owning it
        return;
    }
    SubItems->Add(std::move(node));
}

// Gives -1 when there is no list at all, which differs from 0 for an empty one.
int TCOutputData::GetSubItemCount() const { return SubItems ? SubItems->Count() : -1; }

TCOutputData* TCOutputData::GetSubItem(int i) const { return SubItems ? SubItems->Get(i) : nullptr; }

int TCOutputData::FindSubItem(const std::string& key) const
{
    if (!SubItems) return -1;
    for (int i = 0; i < SubItems->Count(); ++i)
        if (SubItems->Get(i)->Key == key) return i;
    return -1;
}

std::string TCOutputData::FindFileItem(const std::string& extension, const std::string& inner, int folderKind) const
{
    if (!FileList) return std::string();
    for (const std::string& file : *FileList) {
        const std::filesystem::path path(file);
        if (!InFolderOfKind(path, folderKind)) continue;
        if (path.extension().string() != extension) continue;
        // Both extensions carry their leading dot: "run.mon.dat" has the extension ".dat" and the
        // inner extension ".mon".
        if (inner.empty() || path.stem().extension().string() == inner) return file;
    }
    return std::string();
}

bool TCOutputData::ReadFromXml(int handle, const TCBaseStructure* structure)
{
    if (structure == nullptr) return false;
    bool ok = true;
    Key = structure->ID;
    if (structure->Valid != 0) {
        int count = 0;
        if (!DE_CheckAndReadOutputData(handle, kKeyName, Key.c_str(), &count)) {
            plat::ShowMessage("There are some errors in read Output Files.");
            ok = false;
        } else if (count > 0) {
            if (!FileList) FileList = MakeOwned<std::vector<std::string>>();
            for (int i = 0; i < count; ++i) {
                const TSOutputFile* item = DE_ReadOutputFileItem(handle, kKeyName, Key.c_str(), i);
                if (item == nullptr) {
                    // The list announced more items than it gives.
                    plat::ShowMessage("There are some errors in read Output Files.");
                    ok = false;
                    break;
                }
                FileList->push_back(item->FileName);
                // A stored group of 0 counts as group 1, so code "1234567" with group 0 is kept as
                // "12345671". File and code are pushed together, without the duplicate checks of
                // the Add methods, which keeps the positions paired.
                const int group = item->Group == 0 ? 1 : item->Group;
                AcCodeList.push_back(item->Code + std::to_string(group));
            }
        }
    }
    for (int j = 0; j < structure->GetDataCount(); ++j) {
        TOwned<TCOutputData> node = MakeOwned<TCOutputData>(static_cast<std::uint8_t>(Level + 1));
        // After a failure the remaining nodes are still added, empty, so sub-node j keeps standing
        // for child structure j.
        if (ok) ok = node->ReadFromXml(handle, structure->GetData(j));
        SubItems->Add(std::move(node));
    }
    return ok;
}

// Needs an existing FileList, which WriteToXml checks first. With 3 files and 2 codes it logs two
// pairs and then the third file alone, before asking.
bool TCOutputData::ListsMatch()
{
    const int files = static_cast<int>(FileList->size());
    const int codes = static_cast<int>(AcCodeList.size());
    if (files == codes) return true;
    const std::string text =
        plat::Format("The FileList Count(%d) does not match the AcCodeList Count(%d)! Abort?", files, codes);
    WriteLogLine(text);
    const int common = std::min(files, codes);
    for (int i = 0; i < common; ++i)
        WriteLogLine(AcCodeList[static_cast<std::size_t>(i)] + "   " + (*FileList)[static_cast<std::size_t>(i)]);
    for (int i = common; i < files; ++i) WriteLogLine((*FileList)[static_cast<std::size_t>(i)]);
    for (int i = common; i < codes; ++i) WriteLogLine(AcCodeList[static_cast<std::size_t>(i)]);
    return Question()(text) != plat::IDYES;
}

bool TCOutputData::WriteOwnFiles(int handle)
{
    bool allTaken = true;
    TSOutputFile record;
    for (std::size_t k = 0; k < FileList->size(); ++k) {
        if (k >= AcCodeList.size())
            throw std::out_of_range(plat::Format("List index out of bounds (%d)", static_cast<int>(k)));
        const std::string& code = AcCodeList[k];
        record.ObjectName = Name;
        record.FileName = (*FileList)[k];
        record.Group = GroupDigitOf(code);
        // Undoes the joining done on reading: "12345673" gives group 3 and code "1234567".
        record.Code = code.substr(0, code.size() - 1);
        // The call stands left of && so that the files after a refused one are still offered to
        // the data engine.
        allTaken = DE_WriteFileItemByKeyValue(handle, Key.c_str(), &record) && allTaken;
    }
    return allTaken;
}

// Returns 0 when the data engine refused any file of this node or a sub-node,
// so that a lost result list is never reported as written.
int TCOutputData::WriteToXml(int handle)
{
    bool written = true;
    try {
        if (Modified != 0 && FileList && !FileList->empty()) {
            if (!ListsMatch()) return 0;
            written = WriteOwnFiles(handle);
        }
        // Sub-nodes are visited even when this node is unmodified, since each has its own Modified
        // flag. The recursive call stands first so that an earlier refusal does not skip the later
        // nodes.
        if (SubItems)
            for (TCOutputData* node : *SubItems) written = node->WriteToXml(handle) != 0 && written;
    } catch (const std::exception& error) {
        WriteLogLine(std::string("Exception while WriteToXml ") + error.what());
    }
    return written ? 1 : 0;
}
