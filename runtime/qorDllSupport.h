#pragma once
// Loads and releases the suite's run-time libraries (the progress library and
// the data-engine library), resolves their entry points by name and reads the
// information record a library hands out. Every failure is shown in a message
// box with a fixed text followed by the system's explanation; the caller gets
// an empty handle or entry, nothing is thrown.
//
// Entry points are handed out through TVYRDLLEntry holders: releasing a
// library with VYRDLLUnload clears every holder bound to it, and a call
// through a cleared holder does not reach the released code.

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "runtime/VYRTypes.h"

// A module handle: the system's handle of a loaded library, 0 when none.
using TVYRModuleHandle = std::intptr_t;

// Where the module looks for a library of that name: in the folder VENQ_HOME
// names when it is set, else beside the module itself, else in the host
// program's folder (the module's folder when it is in neither).
std::string VYRDLLPath(const std::string& name);
// relative: the file VYRDLLPath(name) exists (false for an empty name);
// otherwise the file name itself exists.
bool VYRDLLExists(const std::string& name, bool relative);
// Loads the library (from VYRDLLPath(name) when relative); calls
// onLoad after a successful load. 0 on failure (after a message box).
TVYRModuleHandle VYRDLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relative);
// Releases the library and sets the handle to 0; clears every entry holder
// bound to it. Nothing for 0.
void VYRDLLUnload(TVYRModuleHandle& module);
// The entry point of that exact name, or none (after a message box).
void* VYRDLLProcAddress(TVYRModuleHandle module, const std::string& entryName);
// Copies the information record of the library (relative to the host
// program's folder) into info; the library is released again.
bool VYRDLLReadInfo(const std::string& name, TSDLLInfo* info);

class TVYRDLLEntryBase {
public:
    TVYRDLLEntryBase() = default;
    TVYRDLLEntryBase(const TVYRDLLEntryBase&) = delete;
    TVYRDLLEntryBase& operator=(const TVYRDLLEntryBase&) = delete;
    virtual ~TVYRDLLEntryBase();

    // Resolves the entry in the module (VYRDLLProcAddress, with its message
    // box on failure) and binds the holder to it; false when not found.
    bool Bind(TVYRModuleHandle module, const std::string& entryName);
    // Clears the holder (also done when its library is released).
    void Reset();
    bool Bound() const;
    TVYRModuleHandle Module() const;

protected:
    void* Address() const;

private:
    friend void VYRDLLUnload(TVYRModuleHandle& module);
    mutable std::mutex mutex_;
    TVYRModuleHandle module_ = 0;
    void* address_ = nullptr;
};

// An entry point of a run-time library with the C signature Fn
// (e.g. TVYRDLLEntry<int(const char*)>).
template <class Fn>
class TVYRDLLEntry;

template <class R, class... Args>
class TVYRDLLEntry<R(Args...)> : public TVYRDLLEntryBase {
public:
    using Pointer = R (*)(Args...);

    // The entry, or none when unbound or its library was released.
    Pointer Get() const { return reinterpret_cast<Pointer>(Address()); }
    explicit operator bool() const { return Bound(); }

    // Calls the entry. Through a cleared holder nothing is called: the answer
    // is false and result is left alone.
    bool Call(Args... args) const requires std::is_void_v<R>
    {
        Pointer fn = Get();
        if (fn == nullptr) return false;
        fn(args...);
        return true;
    }
    template <class Out = R>
    bool Call(Out& result, Args... args) const requires(!std::is_void_v<R>)
    {
        Pointer fn = Get();
        if (fn == nullptr) return false;
        result = fn(args...);
        return true;
    }
};
