#pragma once
// Run-time loading of shared libraries (dlopen/dlsym/dlclose) with the
// system's failure texts for the loader's messages.
#include <string>

namespace plat {

// A loaded library; nullptr (0) when none.
using HMODULE = void*;

// Loads the library at the path with every symbol bound now and kept local.
// nullptr on failure; LastLibraryError() then holds the reason.
HMODULE LoadLibrary(const std::string& path);

// The address of the exported symbol, or nullptr (also for a null module);
// LastLibraryError() then holds the reason.
void* GetProcAddress(HMODULE module, const std::string& name);

// Releases the library. False (with LastLibraryError()) on failure or for a
// null module.
bool FreeLibrary(HMODULE module);

// The system's explanation of the calling thread's last failure of the three
// calls above; empty when none has failed yet.
std::string LastLibraryError();

}  // namespace plat
