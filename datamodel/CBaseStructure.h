#pragma once
// The node of the design tree: project, system, circuit, device, cross-section
// and top view share it. A node owns three lists (child nodes, items,
// variables) and every entry in them; texts copied from the data-engine
// records belong to the node.

#include <cstdint>
#include <cstdio>
#include <string>

#include "datamodel/CBaseData.h"
#include "datamodel/OwnedList.h"

// Type codes of the tree nodes.
enum TEStructureType : std::uint8_t {
    stProject = 1,
    stSystem = 2,
    stCircuit = 3,
    stDevice = 4,
    stCrossSection = 5,
    stTopView = 6,
};

// Text-to-number conversions that device nodes carry: blanks around the
// number are ignored, an empty text or one that is not a number gives 0.
class TCPlusVYRStrtoFloat {
public:
    long double ToFloat(const std::string& text) const;
    int ToInt(const std::string& text) const;
};

class TCBaseStructure {
public:
    explicit TCBaseStructure(std::uint8_t typeCode);
    // Empties DataList, ParsList and VarsList in that order, each from its
    // last entry, deleting every entry.
    virtual ~TCBaseStructure();
    TCBaseStructure(const TCBaseStructure&) = delete;
    TCBaseStructure& operator=(const TCBaseStructure&) = delete;

    // Take an entry out of a list without freeing it; false when it is not
    // there (or the index lies outside 0 .. count-1).
    virtual bool DeleteData(int index);
    virtual bool RemovePar(TCBaseData* item);
    virtual bool DeletePar(int index);
    virtual bool RemoveVar(TCBaseData* item);
    virtual bool DeleteVar(int index);
    // Reads the node from the data engine; the base reads nothing (false).
    virtual bool ReadFromXml(int handle, const void* parent, int index);
    // Diagnostic dump of the subtree; returns 1.
    virtual int WriteToFile(std::FILE* file);
    // Returns 0.
    virtual int WriteToXml(int value);

    // Entry i of a list, none outside 0 .. count-1; counts are -1 without a list.
    TCBaseStructure* GetData(int i) const;
    int GetDataCount() const;
    TCBaseData* GetPar(int i) const;
    int GetParsCount() const;
    TCBaseData* GetVar(int i) const;
    int GetVarsCount() const;

    // Append an entry and take it over (the list is created when missing).
    bool AddVar(TOwned<TCBaseData> item);
    TCBaseStructure* AddData(TOwned<TCBaseStructure> child);
    TCBaseData* AddPar(TOwned<TCBaseData> item);

    void ClearDataList();
    void ClearParsList();
    void ClearVarsList();

    // The run's result folder; nothing is kept.
    void SetResultDirectory(const std::string& folder);

    // Tokens separated by ';', ' ' or ','; two separators in a row enclose an
    // empty token. Token k, the last token when the text has fewer, empty for
    // an empty text or a negative k.
    static std::string GetToken(const std::string& text, int k);
    // Number of separators, plus one unless the text ends in one; 0 when empty.
    static int CountTokens(const std::string& text);

    // The scan list: 0 the scanned variable, 1 the quantity of a scanned index
    // matrix, 4 the number of explicit values, 5 on the values.
    std::string GetScanListToken(int k) const;
    std::string GetScanListVarName() const;
    int GetScanListCount() const;
    std::string GetScanListValue(int k) const;

    TOwnedList<TCBaseStructure> DataList;
    TOwnedList<TCBaseData> ParsList;
    TOwnedList<TCBaseData> VarsList;
    std::uint8_t Valid = 0;
    std::string ID;
    std::int32_t SpareWord = 0;  // a circuit keeps its record's value here
    std::string Name;
    std::string SecondText = " ";
    std::string Folder;
    std::string ScanList;
    std::string TypeName;
    std::uint8_t TypeCode;

    // The name of a node type code ("Project_Data" ... "TopView",
    // "Bastructure_Data" for any other).
    static std::string TypeNameOf(std::uint8_t typeCode);
};
