#include "runtime/qorDllSupport.h"

#include <cstdlib>
#include <unordered_map>

#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "runtime/vyrUtils.h"

namespace {

// The registry lives as long as the process: entry holders that are global
// variables are destroyed at exit, possibly after any function-local static.
std::mutex& RegistryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// How often each library was loaded through this unit. The system counts
// loads of the same library alike, so one user's release does not end
// another's load, and its entries stay valid until the last release.
std::unordered_map<TVYRModuleHandle, int>& LoadCounts()
{
    static auto* counts = new std::unordered_map<TVYRModuleHandle, int>;
    return *counts;
}

// The entry holders bound to each loaded library.
std::unordered_multimap<TVYRModuleHandle, TVYRDLLEntryBase*>& Holders()
{
    static auto* holders = new std::unordered_multimap<TVYRModuleHandle, TVYRDLLEntryBase*>;
    return *holders;
}

void Unregister(TVYRModuleHandle module, const TVYRDLLEntryBase* holder)
{
    auto [first, last] = Holders().equal_range(module);
    for (auto it = first; it != last; ++it)
        if (it->second == holder) {
            Holders().erase(it);
            return;
        }
}

plat::HMODULE SystemHandle(TVYRModuleHandle module) { return reinterpret_cast<plat::HMODULE>(module); }

}  // namespace

std::string VYRDLLPath(const std::string& name)
{
    // VENQ_HOME names the folder outright. Otherwise the libraries the module
    // loads lie beside the module, wherever the program that loaded it runs
    // from; the host program's folder is the other place they may be.
    const std::string host = plat::HostProgramFolder() + name;
    if (const char* home = std::getenv("VENQ_HOME"); home != nullptr && *home != '\0') return host;
    static const char moduleAnchor = 0;  // its address names the module's file
    const std::string module = plat::FolderOfObjectAt(&moduleAnchor);
    if (module.empty()) return host;
    if (plat::FileExists(module + name) || !plat::FileExists(host)) return module + name;
    return host;
}

bool VYRDLLExists(const std::string& name, bool relative)
{
    if (relative) return !name.empty() && plat::FileExists(VYRDLLPath(name));
    return plat::FileExists(name);
}

TVYRModuleHandle VYRDLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relative)
{
    const std::string path = relative ? VYRDLLPath(name) : name;
    if (!VYRDLLExists(name, relative)) {
        plat::ShowMessage("Cannot find DLL: " + path);
        return 0;
    }
    plat::HMODULE loaded = nullptr;
    try {
        loaded = plat::LoadLibrary(path);
        if (loaded == nullptr) {
            plat::ShowMessage("Cannot load DLL: " + path + "\r" + plat::LastLibraryError());
            return 0;
        }
        const auto module = reinterpret_cast<TVYRModuleHandle>(loaded);
        {
            std::lock_guard lock(RegistryMutex());
            ++LoadCounts()[module];
        }
        if (onLoad != nullptr) onLoad(module, name, path);
        return module;
    } catch (...) {
        // The failure is only the answer 0; a library that did load is not
        // left behind.
        if (loaded != nullptr) {
            auto module = reinterpret_cast<TVYRModuleHandle>(loaded);
            VYRDLLUnload(module);
        }
        return 0;
    }
}

void VYRDLLUnload(TVYRModuleHandle& module)
{
    if (module == 0) return;
    const TVYRModuleHandle released = module;
    module = 0;
    {
        std::lock_guard lock(RegistryMutex());
        auto count = LoadCounts().find(released);
        const bool lastLoad = count == LoadCounts().end() || --count->second <= 0;
        if (lastLoad) {
            if (count != LoadCounts().end()) LoadCounts().erase(count);
            auto [first, last] = Holders().equal_range(released);
            for (auto it = first; it != last; ++it) {
                std::lock_guard holderLock(it->second->mutex_);
                it->second->module_ = 0;
                it->second->address_ = nullptr;
            }
            Holders().erase(released);
        }
    }
    if (!plat::FreeLibrary(SystemHandle(released))) plat::ShowMessage(plat::LastLibraryError() + "\rCannot unload DLL");
}

void* VYRDLLProcAddress(TVYRModuleHandle module, const std::string& entryName)
{
    void* entry = module != 0 ? plat::GetProcAddress(SystemHandle(module), entryName) : nullptr;
    if (entry == nullptr) {
        const std::string reason = module != 0 ? plat::LastLibraryError() : "invalid module handle";
        plat::ShowMessage("Cannot load DLL Procedure: " + entryName + "\r" + reason);
    }
    return entry;
}

bool VYRDLLReadInfo(const std::string& name, TSDLLInfo* info)
{
    if (name.empty() || info == nullptr) return false;
    TVYRModuleHandle module = VYRDLLLoad(name, nullptr, true);
    if (module == 0) return false;
    bool result = false;
    TVYRDLLEntry<TSDLLInfo*()> readInfo;
    if (readInfo.Bind(module, "VYRDLLReadInfo")) {
        TSDLLInfo* record = nullptr;
        if (readInfo.Call(record) && record != nullptr) result = CopyDLLInfo(info, record);
    }
    VYRDLLUnload(module);
    return result;
}

// ---------------------------------------------------------------------------

TVYRDLLEntryBase::~TVYRDLLEntryBase() { Reset(); }

bool TVYRDLLEntryBase::Bind(TVYRModuleHandle module, const std::string& entryName)
{
    Reset();
    void* address = VYRDLLProcAddress(module, entryName);
    if (address == nullptr) return false;
    std::lock_guard lock(RegistryMutex());
    // The library may have been released meanwhile by another thread.
    if (LoadCounts().find(module) == LoadCounts().end()) return false;
    std::lock_guard holderLock(mutex_);
    module_ = module;
    address_ = address;
    Holders().emplace(module, this);
    return true;
}

void TVYRDLLEntryBase::Reset()
{
    std::lock_guard lock(RegistryMutex());
    std::lock_guard holderLock(mutex_);
    if (module_ != 0) Unregister(module_, this);
    module_ = 0;
    address_ = nullptr;
}

bool TVYRDLLEntryBase::Bound() const
{
    std::lock_guard lock(mutex_);
    return address_ != nullptr;
}

TVYRModuleHandle TVYRDLLEntryBase::Module() const
{
    std::lock_guard lock(mutex_);
    return module_;
}

void* TVYRDLLEntryBase::Address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}
