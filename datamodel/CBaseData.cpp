/*
 * Gives a design item its type code with a matching name, and supplies base versions of the write
 * and read calls that do no work.
 */
#include "datamodel/CBaseData.h"

// The name is looked up from the argument, since TypeName is declared, and so initialised, before
// TypeCode.
TCBaseData::TCBaseData(std::uint8_t typeCode) : TypeName(TypeNameOf(typeCode)), TypeCode(typeCode) {}

std::string TCBaseData::TypeNameOf(std::uint8_t typeCode)
{
    switch (typeCode) {
    case dtWLRange: return "WLRange";
    case dtPort: return "Port";
    case dtTerminal: return "Terminal";
    case dtSolverPar: return "SolverPar";
    case dtOverSize: return "OverSize";
    case dtMaterial: return "Material";
    case dtMeshData: return "MeshData";
    case dtMeshItem: return "MeshItem";
    case dtVarData: return "VarData";
    case dtGeometricData: return "GeometricData";
    case dtShape: return "Shape";
    default: return std::string();
    }
}

int TCBaseData::WriteToFile(std::FILE*) { return 0; }

int TCBaseData::WriteToXml(int) { return 0; }

bool TCBaseData::ReadFromXml(int, const void*, int) { return false; }
