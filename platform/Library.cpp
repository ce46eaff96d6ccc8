#include "platform/Library.h"

#include <dlfcn.h>

namespace plat {

namespace {

thread_local std::string lastError;

// dlerror() is cleared by reading it; keep the text for the caller.
void RememberFailure(const char* fallback)
{
    const char* reason = dlerror();
    lastError = reason ? reason : fallback;
}

}  // namespace

HMODULE LoadLibrary(const std::string& path)
{
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) RememberFailure("the library could not be loaded");
    return module;
}

void* GetProcAddress(HMODULE module, const std::string& name)
{
    if (!module) {
        // dlsym with a null handle would search the default scope instead.
        lastError = "invalid module handle";
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(module, name.c_str());
    if (!entry) RememberFailure("the procedure could not be found");
    return entry;
}

bool FreeLibrary(HMODULE module)
{
    if (!module) {
        lastError = "invalid module handle";
        return false;
    }
    dlerror();
    if (dlclose(module) != 0) {
        RememberFailure("the library could not be released");
        return false;
    }
    return true;
}

std::string LastLibraryError() { return lastError; }

}  // namespace plat
