#include "datamodel/CProjectData.h"

#include <exception>

#include "datamodel/CSystemData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

TCProjectData::TCProjectData() : TCBaseStructure(stProject) {}

bool TCProjectData::ReadFromXml(int handle, const void*, int index)
{
    const TSProject* project = DE_ReadProject(handle);
    if (project == nullptr) return false;
    Name = project->Name;
    ID = project->Id;
    Folder = project->Folder;
    TOwned<TCSystemData> system = MakeOwned<TCSystemData>();
    const bool ok = system->ReadFromXml(handle, project, index);
    AddData(std::move(system));
    return ok;
}

TOwned<TCProjectData> ReadProjectDataFile(const std::string& path)
{
    if (!plat::FileExists(path)) return nullptr;
    const int handle = DE_OpenFile(path.c_str());
    if (handle < 0) return nullptr;
    TOwned<TCProjectData> project = MakeOwned<TCProjectData>();
    project->Path = path;
    bool ok = false;
    try {
        ok = project->ReadFromXml(handle, nullptr, 0);
    } catch (const std::exception&) {
        ok = false;
    }
    DE_CloseFile(handle);
    if (!ok) {
        plat::ShowMessage("There are some errors in reading project data by file name");
        return nullptr;
    }
    return project;
}
