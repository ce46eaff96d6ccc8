#pragma once
// The common base of the design items: small objects kept in the lists of a
// design-tree node, each filled from one record of the data-engine library.

#include <cstdint>
#include <cstdio>
#include <string>

// Type codes of the design items (TEDataType).
enum TEDataType : std::uint8_t {
    dtWLRange = 1,
    dtPort = 2,
    dtTerminal = 3,
    dtSolverPar = 4,
    dtMeshParam = 5,
    dtOverSize = 9,
    dtMaterial = 10,
    dtMeshData = 11,
    dtMeshItem = 12,
    dtVarData = 13,
    dtGeometricData = 20,
    dtShape = 21,
};

class TCBaseData {
public:
    // Sets the type code and its name ("WLRange", "Port" ...; empty for 5 and
    // for codes without a name).
    explicit TCBaseData(std::uint8_t typeCode);
    virtual ~TCBaseData() = default;
    TCBaseData(const TCBaseData&) = delete;
    TCBaseData& operator=(const TCBaseData&) = delete;

    // Debug dump of the item: writes nothing, returns 0.
    virtual int WriteToFile(std::FILE* file);
    // Returns 0.
    virtual int WriteToXml(int value);
    // Fills the item from the record the data engine returns for
    // (handle, parent record, index). The base reads nothing: false.
    virtual bool ReadFromXml(int handle, const void* parent, int index);

    // The name of a type code; empty when the code has none.
    static std::string TypeNameOf(std::uint8_t typeCode);

    std::string TypeName;
    std::uint8_t TypeCode;
};
