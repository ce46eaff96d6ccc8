/*
 * Reads the mesh sections of a device along each axis and keeps the point totals that follow from
 * them. ReadFromXml first pairs each mesh record with the list, total and count of its axis, then
 * fills them all in one loop. DeviceKind decides that pairing, so it has to be set before the
 * reading. The getters compare the stored counts with the lists before they hand out a section.
 */
#include "datamodel/CMeshData.h"

#include <cmath>
#include <limits>
#include <vector>

#include "designdata/vyrDEDLLInterface.h"

namespace {

// The record holds the count as a double, and converting one that does not fit is undefined in
// C++, so it is limited first: 30.7 gives 30, 1e12 gives 2147483647, and NaN or infinity gives 0.
std::int32_t TruncatedPoints(double points)
{
    if (!std::isfinite(points)) return 0;
    const double whole = std::trunc(points);
    if (whole > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (whole < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

// Null unless the list holds exactly as many sections as the last reading counted.
TCMeshParam* SectionOf(const TOwnedList<TCMeshParam>& list, std::int32_t count, int i)
{
    if (count <= 0 || !list || list->Count() != count) return nullptr;
    return list->Get(i);
}

int SectionCountOf(const TOwnedList<TCMeshParam>& list, std::int32_t count)
{
    return (count > 0 && list) ? list->Count() : 0;
}

}  // namespace

TCMeshParam::TCMeshParam() : TCBaseData(dtMeshParam) {}

bool TCMeshParam::ReadFromXml(int handle, const void* meshSettings, int index)
{
    const TSMeshSection* section = DE_ReadMeshSection(handle, meshSettings, index);
    if (section == nullptr) return false;
    Length = section->Length;
    Start = section->Start;
    Ratio = section->Ratio;
    Points = TruncatedPoints(section->Points);
    MeshType = static_cast<std::int8_t>(section->MeshType);
    return true;
}

TCMeshData::TCMeshData()
    : TCBaseData(dtMeshData),
      XSections(MakeOwnedList<TCMeshParam>()),
      YSections(MakeOwnedList<TCMeshParam>()),
      ZSections(MakeOwnedList<TCMeshParam>())
{
}

TCMeshData::~TCMeshData()
{
    ClearList(XSections.get());
    XSections.reset();
    ClearList(YSections.get());
    YSections.reset();
    ClearList(ZSections.get());
    ZSections.reset();
}

void TCMeshData::ClearList(TCOwnedList<TCMeshParam>* list)
{
    if (list != nullptr) list->Clear();
}

bool TCMeshData::ReadFromXml(int handle, const void* settings, int)
{
    XPointTotal = YPointTotal = ZPointTotal = 0;
    XSectionCount = YSectionCount = ZSectionCount = 0;

    struct Direction {
        const TSMeshSettings* Mesh;
        TOwnedList<TCMeshParam>& Sections;
        std::int32_t& Total;
        std::int32_t& Count;
    };
    std::vector<Direction> directions;
    // For kind 2 the vertical mesh belongs to Y, the horizontal one to Z and the third to X;
    // otherwise they are X and Y, and Z keeps its zeros.
    if (DeviceKind == 2) {
        directions.push_back({DE_ReadVerticalMesh(handle, settings, 0), YSections, YPointTotal, YSectionCount});
        directions.push_back({DE_ReadHorizontalMesh(handle, settings, 0), ZSections, ZPointTotal, ZSectionCount});
        directions.push_back({DE_ReadThirdMesh(handle, settings, 0), XSections, XPointTotal, XSectionCount});
    } else {
        directions.push_back({DE_ReadVerticalMesh(handle, settings, 0), XSections, XPointTotal, XSectionCount});
        directions.push_back({DE_ReadHorizontalMesh(handle, settings, 0), YSections, YPointTotal, YSectionCount});
    }

    bool ok = true;
    for (Direction& direction : directions) {
        // An axis without a mesh record keeps a total of 0 and does not make the reading fail.
        if (direction.Mesh == nullptr) continue;
        if (!direction.Sections) direction.Sections = MakeOwnedList<TCMeshParam>();
        for (int i = 0; i < direction.Mesh->SectionCount; ++i) {
            TOwned<TCMeshParam> section = MakeOwned<TCMeshParam>();
            // After the first failure no more sections are read, but empty ones are still added,
            // so that list and count stay in step.
            if (ok) ok = section->ReadFromXml(handle, direction.Mesh, i);
            // Neighbouring sections share their border point, so each adds one less than its
            // points and the last point is added after the loop: 11 and 21 points make 10 + 20 + 1
            // = 31.
            direction.Total += section->Points - 1;
            direction.Count += 1;
            direction.Sections->Add(std::move(section));
        }
        direction.Total += 1;
    }
    return ok;
}

TCMeshParam* TCMeshData::GetXSection(int i) const { return SectionOf(XSections, XSectionCount, i); }
TCMeshParam* TCMeshData::GetYSection(int i) const { return SectionOf(YSections, YSectionCount, i); }
TCMeshParam* TCMeshData::GetZSection(int i) const { return SectionOf(ZSections, ZSectionCount, i); }
int TCMeshData::GetXSectionCount() const { return SectionCountOf(XSections, XSectionCount); }
int TCMeshData::GetYSectionCount() const { return SectionCountOf(YSections, YSectionCount); }
int TCMeshData::GetZSectionCount() const { return SectionCountOf(ZSections, ZSectionCount); }
