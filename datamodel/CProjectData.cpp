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

namespace {

// Closes the project file however reading ends.
class TCOpenProjectFile {
public:
    explicit TCOpenProjectFile(const std::string& path) : handle_(DE_OpenFile(path.c_str())) {}
    ~TCOpenProjectFile()
    {
        if (handle_ >= 0) DE_CloseFile(handle_);
    }
    TCOpenProjectFile(const TCOpenProjectFile&) = delete;
    TCOpenProjectFile& operator=(const TCOpenProjectFile&) = delete;
    bool IsOpen() const { return handle_ >= 0; }
    int Handle() const { return handle_; }

private:
    int handle_;
};

}  // namespace

namespace TCEMUtil {

TOwned<TCProjectData> GetProjectData(const std::string& path, const char* failureText)
{
    if (path.empty() || !plat::FileExists(path)) return nullptr;
    TCOpenProjectFile file(path);
    if (!file.IsOpen()) return nullptr;
    TOwned<TCProjectData> project = MakeOwned<TCProjectData>();
    project->Path = path;
    bool ok = false;
    std::string reason;
    try {
        ok = project->ReadFromXml(file.Handle(), nullptr, 0);
    } catch (const std::exception& error) {
        // A value that cannot be converted is a fault of the project data:
        // the user hears of it like of any other reading failure, with the
        // conversion's own text, which names the value.
        ok = false;
        reason = error.what();
    }
    if (!ok) {
        plat::ShowMessage(reason.empty() ? std::string(failureText) : failureText + ("\n" + reason));
        return nullptr;
    }
    return project;
}

}  // namespace TCEMUtil
