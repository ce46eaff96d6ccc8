#pragma once
// The module's diagnostics log: three switches read from VENQ.ini, a log file
// (Temp/log.txt below the host program's folder), the source position of the
// next allocation, release, file open or log line, and, while memory logging
// is on, a table of every tracked block so that the blocks still held when the
// module unloads can be listed in a memory report.
//
// The module lives in the host's process, so the global allocation operators
// are left alone: tracked storage goes through the explicit helpers below
// (TrackedNew / TrackedDelete and the array forms), which every site of the
// module's own code uses.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <list>
#include <mutex>
#include <new>
#include <source_location>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

// Length of a position text, terminator included.
constexpr std::size_t VYR_POSITION_LENGTH = 100;

// Text the call position holds between operations.
inline constexpr const char* VYR_NO_POSITION = "[ Log position not available ]: ";
// Allocator position outside the array allocators.
inline constexpr const char* VYR_EMPTY_ALLOCATOR_POSITION = "[ ]";

// One tracked block.
struct TSLogBlock {
    const void* Pointer = nullptr;
    std::size_t Size = 0;
    char AllocatorPosition[VYR_POSITION_LENGTH] = {};
    char CallPosition[VYR_POSITION_LENGTH] = {};
};

// Single objects and arrays are tracked alike; they differ in the texts
// written when a block cannot be recorded.
enum class TEBlockForm { Single, Array };

class TCVYRLog {
public:
    // Reads VENQ.ini from the current folder, opens <host folder>/Temp/log.txt
    // for appending (making Temp when missing) and writes the start line.
    TCVYRLog();
    // Writes the memory report (MEM_LOG), closes the file, drops the records.
    ~TCVYRLog();
    TCVYRLog(const TCVYRLog&) = delete;
    TCVYRLog& operator=(const TCVYRLog&) = delete;

    // Reads the three switches; called once by the constructor.
    void ReadIni();

    // Records a position "[ file,lineN,routine ]: ": slot 0 the call position,
    // slot 1 the allocator position, other slots nothing. Positions are kept
    // per thread. Does nothing unless MEM_LOG or GEN_LOG is on and the log is
    // open. Always returns 0.
    int SetPosition(const char* sourcePath, int line, const char* routineName, int slot);
    int SetPosition(const std::source_location& site, int slot)
    {
        return SetPosition(site.file_name(), static_cast<int>(site.line()), site.function_name(), slot);
    }

    // Tracked storage of size bytes; throws std::bad_alloc when none can be had.
    void* Allocate(std::size_t size, TEBlockForm form);
    // Tracked release. With MEM_LOG on, a pointer that is not in the table is
    // reported and left alone (releasing it again would corrupt the heap).
    void Release(void* pointer, TEBlockForm form);

    // 1 when a record with the same pointer is already listed (nothing added).
    int AddBlock(const TSLogBlock& record);
    // 1 when a record with that pointer was found and removed.
    int RemoveBlock(const void* pointer);

    void MemoryReport();
    void WriteLogLine(const char* text, bool stamped);
    std::FILE* LoggedFOpen(const char* path, const char* mode);

    // Writes the memory report, closes the file and drops every record; from
    // then on the log is closed and tracked operations are plain ones.
    void Shutdown();

    // Typed forms of Allocate/Release at the current positions.
    template <typename T, typename... Args>
    T* New(Args&&... args);
    template <typename T>
    void Delete(T* object);
    template <typename T>
    T* NewArray(std::size_t count);  // elements value-initialised (zero)
    template <typename T>
    void DeleteArray(T* array);

    bool MemLog() const { return memLog_; }
    bool GenLog() const { return genLog_; }
    bool FOpenLog() const { return fopenLog_; }
    bool IsOpen() const { return logOpen_; }
    const std::string& LogPath() const { return logPath_; }
    int BlockCount() const;
    std::size_t TrackedBytes() const;

    // The calling thread's positions.
    static const char* CallPosition();
    static const char* AllocatorPosition();
    static void ResetCallPosition();
    static void ResetAllocatorPosition();

private:
    bool Tracking() const { return memLog_ && logOpen_; }
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteLocked(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void MemoryReportLocked();

    bool memLog_ = false;
    bool genLog_ = false;
    bool fopenLog_ = false;
    std::FILE* logFile_ = nullptr;
    std::string logPath_;
    std::atomic<bool> logOpen_ = false;

    // Newest first; the index finds a record by its pointer.
    std::list<TSLogBlock> blocks_;
    std::unordered_map<const void*, std::list<TSLogBlock>::iterator> index_;
    std::size_t trackedBytes_ = 0;

    mutable std::mutex mutex_;
};

// The module's one log. Built when the module is loaded and never destroyed;
// its unload step (memory report, closing the file) runs at static
// destruction, after which tracked operations still work as plain ones.
TCVYRLog& VYRLog();

// Log line at the caller's position (written only while MEM_LOG is on).
void WriteLogLine(const char* text, bool stamped = false,
                  const std::source_location& site = std::source_location::current());
inline void WriteLogLine(const std::string& text, bool stamped = false,
                         const std::source_location& site = std::source_location::current())
{
    WriteLogLine(text.c_str(), stamped, site);
}

// The module's way of opening a file: std::fopen, with a log message when the
// open fails or a file of length 0 is opened for reading (FOPEN_LOG).
std::FILE* LoggedFOpen(const char* path, const char* mode,
                       const std::source_location& site = std::source_location::current());
inline std::FILE* LoggedFOpen(const std::string& path, const char* mode,
                              const std::source_location& site = std::source_location::current())
{
    return LoggedFOpen(path.c_str(), mode, site);
}

// Tracked storage through the module's log, recording the caller's position.
template <typename T>
T* TrackedNewArray(std::size_t count, const std::source_location& site = std::source_location::current())
{
    VYRLog().SetPosition(site, 0);
    return VYRLog().NewArray<T>(count);
}
template <typename T>
void TrackedDeleteArray(T* array, const std::source_location& site = std::source_location::current())
{
    VYRLog().SetPosition(site, 0);
    VYRLog().DeleteArray(array);
}
template <typename T>
void TrackedDelete(T* object, const std::source_location& site = std::source_location::current())
{
    VYRLog().SetPosition(site, 0);
    VYRLog().Delete(object);
}
// Single object with constructor arguments: TrackedNew<T>(args...) at the
// current position, or VYR_NEW(T, args...) to record the site first.
template <typename T, typename... Args>
T* TrackedNew(Args&&... args)
{
    return VYRLog().New<T>(std::forward<Args>(args)...);
}
#define VYR_NEW(T, ...) (VYRLog().SetPosition(__FILE__, __LINE__, __PRETTY_FUNCTION__, 0), VYRLog().New<T>(__VA_ARGS__))

// ---------------------------------------------------------------------------
template <typename T, typename... Args>
T* TCVYRLog::New(Args&&... args)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types are not tracked");
    void* storage = Allocate(sizeof(T), TEBlockForm::Single);
    try {
        return ::new (storage) T(std::forward<Args>(args)...);
    } catch (...) {
        Release(storage, TEBlockForm::Single);
        throw;
    }
}

template <typename T>
void TCVYRLog::Delete(T* object)
{
    if (object != nullptr) object->~T();
    Release(const_cast<std::remove_cv_t<T>*>(object), TEBlockForm::Single);
}

template <typename T>
T* TCVYRLog::NewArray(std::size_t count)
{
    // Arrays hold plain values (numbers, complex numbers, pointers): nothing to
    // destroy on release, so no element count needs to be stored.
    static_assert(std::is_trivially_destructible_v<T>, "tracked arrays hold trivially destructible values");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types are not tracked");
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* storage = Allocate(count * sizeof(T), TEBlockForm::Array);
    T* array = static_cast<T*>(storage);
    for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(array + i)) T();
    return array;
}

template <typename T>
void TCVYRLog::DeleteArray(T* array)
{
    Release(const_cast<std::remove_cv_t<T>*>(array), TEBlockForm::Array);
}
