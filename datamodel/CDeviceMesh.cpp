// TCDeviceData: mesh lines and index slices, forwarded to the device's view.

#include "datamodel/CDeviceData.h"

#include <algorithm>

#include "datamodel/ShapeSlicing.h"
#include "platform/MessageBox.h"

void TCDeviceData::GenerateMeshInfo()
{
    if (TopView && MeshData && OverSize) {
        TopView->GetYCoordinates(*MeshData, *OverSize, ScanFlag != 0, YLines);
        TopView->GetZCoordinates(*MeshData, *OverSize, ScanFlag != 0, ZLines);
        return;
    }
    if (CrossSection && MeshData && OverSize) {
        CrossSection->SetScanVarList(ScanVarAddressList.get());
        XLines.reset();
        CrossSection->GetXCoordinates(*MeshData, *OverSize, ScanFlag != 0, XLines);
        YLines.reset();
        CrossSection->GetYCoordinates(*MeshData, *OverSize, ScanFlag != 0, YLines);
    }
}

void TCDeviceData::GenerateMeshInfoScaning(const std::string& variableName)
{
    if (TopView && MeshData && OverSize) {
        GenerateMeshInfo();
        return;
    }
    if (CrossSection && MeshData && OverSize) {
        CrossSection->SetScanVarList(ScanVarAddressList.get());
        XLines.reset();
        const double ds = static_cast<double>(CrossSection->dRetrivalDSValue(ScanVarAddressList.get(), *OverSize));
        CrossSection->GetXCoordinatesScan(*MeshData, *OverSize, ScanFlag != 0, XLines, variableName, ds);
        YLines.reset();
        CrossSection->GetYCoordinates(*MeshData, *OverSize, ScanFlag != 0, YLines);
    }
}

namespace {

// The step i with Z[i] <= z < Z[i + 1], -1 when there is none. Mesh lines grow
// along z, so a binary search finds it: a march asks once per step, and the
// search from the first line it replaces made a run of N steps cost N^2 / 2
// tests (at 96000 steps of 1000 cells, two thirds of the run). Should the
// search miss (lines out of order), every step is tried from the first.
int StepAt(const double* Z, int n, double z)
{
    const int i = static_cast<int>(std::upper_bound(Z, Z + n, z) - Z) - 1;
    if (i >= 0 && i + 1 < n && Z[i] <= z && z < Z[i + 1]) return i;
    for (int k = 0; k + 1 < n; ++k)
        if (Z[k] <= z && z < Z[k + 1]) return k;
    return -1;
}

}  // namespace

bool TCDeviceData::GetBPMIndex(TComplexVector* out, double z)
{
    if (!OverSize || !ZLines || !TopView) return false;
    double length = OverSize->ZSize;
    if (ScanFlag != 0) {
        // The device length follows the scanned variables.
        const TCOwnedList<TSVariable>* variables = TopView->GetShapeVariables(0);
        if (variables != nullptr && !variables->Empty()) {
            TCOwnedParser parser;
            UpdateParserScanParams(parser.Record(), ScanSpan(ScanVarAddressList.get()), true);
            UpdateParser(parser.Record(), VariableSpan(variables), false);
            length = static_cast<double>(EvaluateExpression(parser.Record(), OverSize->ZSizeText));
        }
    }
    // Positions are those of the Z lines: the window runs from its start to
    // start plus length, whatever the start.
    const double start = OverSize->ZStart;
    if (!(z >= start && z <= start + length)) return false;

    const int n = ZLines->Count();
    if (n < 2) return false;
    const double* Z = ZLines->Values();
    int step = StepAt(Z, n, z);
    if (step < 0) {
        // The window's end (and any point past the last line) slices the
        // last step; a point before the first line has no step.
        if (!(z >= Z[n - 1])) return false;
        step = n - 2;
    }
    return GetBPMIndexByStep(step, out);
}

bool TCDeviceData::GetBPMIndexByStep(int k, TComplexVector* out)
{
    if (!YLines || YLines->Count() < 2 || !ZLines || !TopView) return false;
    if (k < 0 || k + 1 >= ZLines->Count()) return false;
    const double* Z = ZLines->Values();
    // Shapes lie in the window's own frame on both axes: the transverse
    // cells are measured from the first Y line, the position from the first
    // Z line.
    const double z = Z[k] + (Z[k + 1] - Z[k]) * 0.5 - Z[0];
    return TopView->GetIndex2dByLine(YLines.get(), ScanVarAddressList.get(), out, true, z);
}

TOwned<TCDCmatrix> TCDeviceData::GetIndexMatrix(std::vector<std::int32_t>& bottomFlags,
                                                std::vector<std::int32_t>& leftFlags)
{
    if (!IndexFile.empty()) {
        // The permittivity a waveguide run wrote, at the device's current
        // wavelength, on this device's own lines.
        const auto* wavelength = dynamic_cast<const TCEngParameter*>(GetVar(0));
        const double lambda = wavelength != nullptr ? static_cast<double>(wavelength->Current) : 0.0;
        return GetIndexMeshValueFromFile(XLines.get(), YLines.get(), lambda, IndexFile);
    }
    if (!CrossSection) return nullptr;
    return CrossSection->GetMeshValueMatrix(XLines.get(), YLines.get(), ScanFlag != 0, ScanVarAddressList.get(),
                                            bottomFlags, leftFlags);
}

TOwned<TCDCmatrix> TCDeviceData::GetIndexMatrixScan(const std::string& quantity, const std::string& scanValue,
                                                    int solverValue, const std::string& variableName,
                                                    std::vector<std::int32_t>& bottomFlags,
                                                    std::vector<std::int32_t>& leftFlags)
{
    if (!IndexFile.empty()) return GetIndexMatrix(bottomFlags, leftFlags);
    if (!CrossSection) return nullptr;
    return CrossSection->GetMeshValueMatrixT(quantity, variableName, scanValue, solverValue, XLines.get(), YLines.get(),
                                             ScanFlag != 0, ScanVarAddressList.get(), bottomFlags, leftFlags);
}

TOwned<TCDCmatrix> TCDeviceData::GetTopViewMeshMatrix()
{
    if (!TopView) return nullptr;
    return TopView->GetMeshMatrix(YLines.get(), ZLines.get(), ScanVarAddressList.get());
}
