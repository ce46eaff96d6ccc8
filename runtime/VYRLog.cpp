/*
 * Writes a diagnostics log and, while memory logging is on, matches tracked allocations with their
 * releases. A caller stores its source position in a thread-local buffer, and the next logged
 * operation on that thread prints or records it and resets it. The records sit in a list with a
 * pointer index beside it; one mutex guards both, the byte total and the writes to the file. That
 * mutex is not recursive, so code already holding it must use WriteLocked and MemoryReportLocked.
 * At static destruction the log is shut down but not destroyed, and allocation and release
 * continue as plain operations.
 */
#include "runtime/VYRLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr const char* kIniName = "VENQ.ini";
constexpr std::size_t kLineBufferLength = 1024;

// Each thread has its own positions, so a position always names a site of the
// thread that performs the operation.
thread_local char tCallPosition[VYR_POSITION_LENGTH] = "[ Log position not available ]: ";
// Starts with the text ResetAllocatorPosition writes, so a thread that never recorded this
// position still prints the usual placeholder.
thread_local char tAllocatorPosition[VYR_POSITION_LENGTH] = "[ ]";

// Copies as much of source as fits, always terminated.
void CopyText(char* target, std::size_t targetLength, const char* source)
{
    // targetLength must be at least 1: the subtraction is unsigned, and 0 would wrap to a huge
    // length.
    const std::size_t length = std::min(std::strlen(source), targetLength - 1);
    std::memcpy(target, source, length);
    target[length] = '\0';
}
void CopyText(char (&target)[VYR_POSITION_LENGTH], const char* source)
{
    CopyText(target, VYR_POSITION_LENGTH, source);
}

// "dir/sub/file.cpp" -> "file.cpp" (either separator).
const char* FileNameOf(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// Reduces a full signature ("double** TCFoo::Bar(int) const") to the
// qualified routine name ("TCFoo::Bar"); a bare name is kept as it is.
void RoutineNameOf(const char* signature, char* out, std::size_t outLength)
{
    // The first pass finds the end of the name, the second its start. For "double**
    // TCFoo::Bar(int) const" the bracket at index 19 sets end, the blank at index 8 sets start to
    // 9, and the 10 characters between are "TCFoo::Bar".
    const std::size_t length = std::strlen(signature);
    std::size_t end = length;
    int depth = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = signature[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            // "operator()" is part of the name.
            if (i >= 8 && std::strncmp(signature + i - 8, "operator", 8) == 0 && signature[i + 1] == ')') {
                // Steps onto the ')' so the scan resumes behind "operator()" and the next '(' ends
                // the name.
                ++i;
                continue;
            }
            end = i;
            break;
        }
    }
    std::size_t start = 0;
    // Blanks inside template arguments must not split the name: in "Box<int, long> Foo::Get" the
    // blank after the comma is at depth 1 and is ignored, while the one after '>' moves start to
    // "Foo".
    depth = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = signature[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0)
            start = i + 1;
    }
    std::snprintf(out, outLength, "%.*s", static_cast<int>(end - start), signature + start);
}

// The words of a line separated by blanks and tabs.
std::vector<std::string> WordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // After trailing blanks start already equals i, and this test keeps an empty word out of
        // the result.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Local time as "yy-mmm-dd hh:nn:ss" with English month names.
std::string StampText()
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills a local structure, so threads stamping at the same time do not
    // share a buffer.
    localtime_r(&now, &local);
    char text[32];
    // tm_year counts from 1900, so the year 2024 is stored as 124 and 124 % 100 prints as 24.
    std::snprintf(text, sizeof text, "%02d-%s-%02d %02d:%02d:%02d", local.tm_year % 100, kMonths[local.tm_mon % 12],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Modes that also allow writing, such as "r+", do not match, so an empty file opened that way is
// not reported.
bool IsReadMode(const char* mode)
{
    return plat::EqualsIgnoringCase(mode, "r") || plat::EqualsIgnoringCase(mode, "rt") ||
           plat::EqualsIgnoringCase(mode, "rb");
}

}  // namespace

// ---------------------------------------------------------------------------
TCVYRLog::TCVYRLog()
{
    ReadIni();
    ResetAllocatorPosition();

    std::error_code error;
    const std::filesystem::path tempFolder = std::filesystem::path(plat::HostProgramFolder()) / "Temp";
    // The error_code form does not throw when the folder cannot be made. The open below then
    // fails, logOpen_ stays false, and the module runs without a log.
    std::filesystem::create_directories(tempFolder, error);
    logPath_ = (tempFolder / "log.txt").string();

    logFile_ = std::fopen(logPath_.c_str(), "a+");
    logOpen_ = logFile_ != nullptr;
    if (logOpen_) {
        ResetCallPosition();
        Write("=================== [Log Start %s]: =========================\n", plat::DateTimeText().c_str());
    }
}

TCVYRLog::~TCVYRLog() { Shutdown(); }

void TCVYRLog::Shutdown()
{
    std::lock_guard lock(mutex_);
    // The report has to come first: it needs the open file and the records that are dropped below.
    // On a second call it returns at once because logOpen_ is false. Clearing the records does not
    // free the blocks, which still belong to their holders.
    MemoryReportLocked();
    if (logFile_ != nullptr) std::fclose(logFile_);
    logFile_ = nullptr;
    logOpen_ = false;
    index_.clear();
    blocks_.clear();
    trackedBytes_ = 0;
}

void TCVYRLog::ReadIni()
{
    std::error_code error;
    // The name is relative, so the current folder decides which file is read; without one the
    // three switches stay off.
    if (!std::filesystem::is_regular_file(kIniName, error)) return;
    std::ifstream ini(kIniName);
    if (!ini) return;

    // Whole lines: a long line is one line, so text deep inside a comment can
    // never be taken for a key.
    std::string line;
    while (std::getline(ini, line)) {
        // getline leaves the carriage return of a Windows line ending in place, and it would
        // otherwise become part of the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = WordsOf(line);
        if (words.empty() || words[0].rfind("//", 0) == 0) continue;
        bool* key = nullptr;
        if (plat::EqualsIgnoringCase(words[0], "MEM_LOG"))
            key = &memLog_;
        else if (plat::EqualsIgnoringCase(words[0], "GEN_LOG"))
            key = &genLog_;
        else if (plat::EqualsIgnoringCase(words[0], "FOPEN_LOG"))
            key = &fopenLog_;
        if (key == nullptr || words.size() < 2) continue;
        // A switch can be turned on here but not off: "MEM_LOG 1" followed by "MEM_LOG 0" leaves
        // it on. Only the first character counts, so "10" also switches it on.
        if (words[1][0] == '1') *key = true;
    }
}

int TCVYRLog::SetPosition(const char* sourcePath, int line, const char* routineName, int slot)
{
    if (!(memLog_ || genLog_) || !IsOpen()) return 0;
    if (slot != 0 && slot != 1) return 0;
    char routine[VYR_POSITION_LENGTH];
    RoutineNameOf(routineName != nullptr ? routineName : "", routine, sizeof routine);
    // File and routine name together can exceed a position buffer, so the text is composed in a
    // larger one. CopyText then keeps the first 99 characters, and a long text loses its closing
    // bracket.
    char text[3 * VYR_POSITION_LENGTH + 32];
    std::snprintf(text, sizeof text, "[ %s,line%d,%s ]: ", FileNameOf(sourcePath != nullptr ? sourcePath : ""), line,
                  routine);
    CopyText(slot == 0 ? tCallPosition : tAllocatorPosition, text);
    return 0;
}

// ---------------------------------------------------------------------------
void* TCVYRLog::Allocate(std::size_t size, TEBlockForm form)
{
    // The non-throwing form lets a failure be logged with its position before std::bad_alloc is
    // thrown further down.
    void* block = ::operator new(size, std::nothrow);
    if (!Tracking()) {
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }

    const char* allocatorPosition = tAllocatorPosition;
    const char* callPosition = tCallPosition;
    if (size == 0) Write("%s %s!!! 0 bytes allocated\n", allocatorPosition, callPosition);
    if (block == nullptr) {
        Write("%s %s!!! memory allocation failed\n", allocatorPosition, callPosition);
    } else {
        TSLogBlock record;
        record.Pointer = block;
        record.Size = size;
        CopyText(record.AllocatorPosition, allocatorPosition);
        CopyText(record.CallPosition, callPosition);
        int duplicate = 0;
        bool recorded = true;
        try {
            duplicate = AddBlock(record);
        } catch (const std::bad_alloc&) {
            // Running out of memory for the record is not a failure of the request itself: the
            // block is still returned, and a message is written instead.
            recorded = false;
        }
        if (!recorded) {
            Write(form == TEBlockForm::Single
                      ? "%s %s!!! memory allocation problem occured when Allocating block_item)\n"
                      : "%s %s!!! (Try RecordMem Alloc) memory allocation problem\n",
                  allocatorPosition, callPosition);
        } else if (duplicate == 1) {
            Write(form == TEBlockForm::Single ? "%s %s!!! memory allocation problem occured when Inserting block_item\n"
                                              : "%s %s!!! memory allocation problem\n",
                  allocatorPosition, callPosition);
        }
    }
    // Reset before the throw as well, so the thread's next operation does not inherit this
    // position.
    ResetCallPosition();
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void TCVYRLog::Release(void* pointer, TEBlockForm)
{
    // Tracked and plain blocks both come from the global operator new, so a block allocated while
    // tracking was on can be released this way after Shutdown.
    if (!Tracking()) {
        ::operator delete(pointer);
        return;
    }
    // The record goes before the storage: once freed, the address may be
    // handed to another thread and recorded again.
    const bool listed = RemoveBlock(pointer) == 1;
    if (listed) {
        ::operator delete(pointer);
    } else {
        Write("%s %s!!! double delete, or pass an invalid pointer to delete\n", tAllocatorPosition, tCallPosition);
    }
    ResetCallPosition();
}

int TCVYRLog::AddBlock(const TSLogBlock& record)
{
    std::lock_guard lock(mutex_);
    if (index_.count(record.Pointer) != 0) return 1;
    // The list entry comes first because the index stores an iterator to it. List iterators stay
    // valid while other records come and go, which is what makes storing them possible.
    blocks_.push_front(record);
    try {
        index_.emplace(record.Pointer, blocks_.begin());
    } catch (...) {
        // Takes the record out again when the index cannot grow, so list and index keep describing
        // the same blocks; the byte total has not been touched yet.
        blocks_.pop_front();
        throw;
    }
    trackedBytes_ += record.Size;
    return 0;
}

int TCVYRLog::RemoveBlock(const void* pointer)
{
    std::lock_guard lock(mutex_);
    const auto found = index_.find(pointer);
    if (found == index_.end()) return 0;
    // The size is read before the erase, which invalidates the iterator.
    trackedBytes_ -= found->second->Size;
    blocks_.erase(found->second);
    index_.erase(found);
    return 1;
}

// ---------------------------------------------------------------------------
void TCVYRLog::MemoryReport()
{
    std::lock_guard lock(mutex_);
    MemoryReportLocked();
}

void TCVYRLog::MemoryReportLocked()
{
    if (!memLog_ || !logOpen_) return;
    WriteLocked("\n=================== [Memory Report %s]: =====================\n\n", plat::DateTimeText().c_str());
    if (!blocks_.empty()) {
        // New records are pushed to the front, so the latest allocation still held is listed
        // first.
        for (const TSLogBlock& block : blocks_)
            WriteLocked("%s %s %zu bytes allocated but never freed\n", block.AllocatorPosition, block.CallPosition,
                        block.Size);
        WriteLocked("\nTotally %zu bytes memory leak!\n", trackedBytes_);
    } else {
        WriteLocked("All allocated memory blocks are freed!\n");
    }
    WriteLocked("%s\n", std::string(83, '-').c_str());
}

void TCVYRLog::WriteLogLine(const char* text, bool stamped)
{
    if (!Tracking()) return;
    if (stamped)
        Write("%s > %sLOG: %s\n", StampText().c_str(), tCallPosition, text != nullptr ? text : "");
    else
        Write("%sLOG: %s\n", tCallPosition, text != nullptr ? text : "");
    ResetCallPosition();
}

std::FILE* TCVYRLog::LoggedFOpen(const char* path, const char* mode)
{
    // The file is opened whatever the switches say, and logging changes nothing in the result: the
    // caller gets the null or the open file either way.
    std::FILE* file = std::fopen(path, mode);
    if (!fopenLog_ || !IsOpen()) return file;
    if (file == nullptr) {
        Write("%s!!! file open failed\n", tCallPosition);
        ResetCallPosition();
        return nullptr;
    }
    struct stat status {};
    // Asks the open descriptor rather than the path, so the size belongs to the file that was
    // really opened.
    if (::fstat(fileno(file), &status) == 0 && status.st_size == 0 && IsReadMode(mode))
        Write("%s!!! open 0 length file for read\n", tCallPosition);
    ResetCallPosition();
    return file;
}

// ---------------------------------------------------------------------------
namespace {

// One formatted line of at most kLineBufferLength - 1 characters, flushed at once.
__attribute__((format(printf, 2, 0))) void WriteFormatted(std::FILE* file, const char* format, va_list args)
{
    if (file == nullptr) return;
    char text[kLineBufferLength];
    // A longer line is cut at 1023 characters and then loses its final newline too, so the next
    // entry continues on the same line.
    std::vsnprintf(text, sizeof text, format, args);
    std::fputs(text, file);
    // Without the flush, the last lines before a crash could be lost in the stream buffer.
    std::fflush(file);
}

}  // namespace

void TCVYRLog::Write(const char* format, ...)
{
    std::lock_guard lock(mutex_);
    va_list args;
    va_start(args, format);
    WriteFormatted(logFile_, format, args);
    va_end(args);
}

// The caller must already hold mutex_. Write would try to lock it a second time.
void TCVYRLog::WriteLocked(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFormatted(logFile_, format, args);
    va_end(args);
}

int TCVYRLog::BlockCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(blocks_.size());
}

std::size_t TCVYRLog::TrackedBytes() const
{
    std::lock_guard lock(mutex_);
    return trackedBytes_;
}

const char* TCVYRLog::CallPosition() { return tCallPosition; }
const char* TCVYRLog::AllocatorPosition() { return tAllocatorPosition; }
void TCVYRLog::ResetCallPosition() { CopyText(tCallPosition, VYR_NO_POSITION); }
void TCVYRLog::ResetAllocatorPosition() { CopyText(tAllocatorPosition, VYR_EMPTY_ALLOCATOR_POSITION); }

// ---------------------------------------------------------------------------
namespace {

// Runs the log's unload step when the module's static objects are destroyed.
// The log object itself stays alive, so anything destroyed later that still
// releases tracked storage meets a closed log instead of a destroyed one.
struct TLogUnloader {
    TCVYRLog* log;
    ~TLogUnloader() { log->Shutdown(); }
};

}  // namespace

TCVYRLog& VYRLog()
{
    static TCVYRLog* const log = new TCVYRLog();
    // Both statics are initialised once, on the first call, even when threads arrive together. The
    // log comes first because the unloader stores its pointer.
    static TLogUnloader unloader{log};
    return *log;
}

namespace {
// Builds the log when the module is loaded, before any request can arrive.
[[maybe_unused]] const bool gLogBuiltAtLoad = (VYRLog(), true);
}  // namespace

// The default argument for site is evaluated where the function is called, so the log names the
// caller's line. The position is set immediately before use because another logged operation on
// this thread would reset it.
void WriteLogLine(const char* text, bool stamped, const std::source_location& site)
{
    TCVYRLog& log = VYRLog();
    log.SetPosition(site, 0);
    log.WriteLogLine(text, stamped);
}

std::FILE* LoggedFOpen(const char* path, const char* mode, const std::source_location& site)
{
    TCVYRLog& log = VYRLog();
    log.SetPosition(site, 0);
    return log.LoggedFOpen(path, mode);
}
