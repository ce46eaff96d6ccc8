#pragma once
// The result tree of a run: one node per project, system, circuit and device,
// each holding the result files its engines wrote with their result codes
// (seven digits for the kind of file, then the group digit). Read from the
// project's stored result list at the start of a run, filled by the tasks,
// written back into the project at the end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datamodel/OwnedList.h"

class TCBaseStructure;

class TCOutputData {
public:
    // Level: 1 project, 2 system, 3 circuit, 4 device, 5 waveguide pre-run.
    explicit TCOutputData(std::uint8_t level);
    ~TCOutputData();
    TCOutputData(const TCOutputData&) = delete;
    TCOutputData& operator=(const TCOutputData&) = delete;

    void SetModified(std::uint8_t modified) { Modified = modified; }

    // Appends the path unless the list holds it already (letter case ignored).
    void AddFileItem(const std::string& path);
    void ClearFileItems();
    // Appends the result code of the file added last. A code always follows
    // a file the list has just taken, even when another file has the same
    // code, so the two lists stay parallel; otherwise a code already listed
    // is not added again.
    void AddCodeItem(const std::string& code);
    void ClearCodeItems() { AcCodeList.clear(); }

    // Appends the node and takes it over; a node already held is not added.
    void AddSubItem(TOwned<TCOutputData> node);
    int GetSubItemCount() const;
    TCOutputData* GetSubItem(int i) const;
    // Index of the first sub-node whose Key equals the text exactly; -1.
    int FindSubItem(const std::string& key) const;
    // The first file in a "Sim" (kind 1) or "Scan" (kind 2) folder, any
    // folder for another kind, whose extension (and inner extension when
    // given) match exactly; empty when none.
    std::string FindFileItem(const std::string& extension, const std::string& inner, int folderKind) const;

    // Builds this node's file list from the result list stored under the
    // structure's ID, then one sub-node per child structure (left unread
    // after a failure). False when the stored list cannot be read.
    bool ReadFromXml(int handle, const TCBaseStructure* structure);
    // Writes the files of this node (when modified) and of its sub-nodes
    // into the project; returns 1, 0 when the user stops at a mismatch of
    // the file and code lists.
    int WriteToXml(int handle);

    // The question shown when the two lists differ in length at write-back;
    // answers IDYES (stop) or IDNO (go on). Replaceable for tests.
    using TQuestion = std::function<int(const std::string& text)>;
    static TQuestion SetQuestion(TQuestion question);

    std::uint8_t Level;
    std::string Name;
    std::string Key;
    std::uint8_t Modified = 0;
    TOwnedList<TCOutputData> SubItems;
    TOwned<std::vector<std::string>> FileList;  // none until first needed
    std::vector<std::string> AcCodeList;        // parallel to FileList

private:
    bool WriteOwnFiles(int handle);
    bool ListsMatch();
};
