#include "rador/ResultStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/Temporaries.h"
#include "rador/ProjectFile.h"

namespace fs = std::filesystem;

namespace rador {

namespace {

std::string SystemError(const std::string& what, const fs::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

// One mutex per project file in this process, so that two handles of one
// project never merge at the same time (flock alone would serialise them too,
// but only through the file system).
std::mutex& ProjectMutex(const std::string& key)
{
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> lock(tableLock);
    auto& entry = table[key];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// An exclusive flock on the file for as long as it lives.
class TFileLock {
public:
    // O_NOFOLLOW: a link planted in the project's folder under the lock
    // file's name must not make the run create or lock a file elsewhere.
    explicit TFileLock(const fs::path& path)
        : file_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644))
    {
        if (file_.Get() < 0) throw std::runtime_error(SystemError("cannot open the lock file", path));
        while (::flock(file_.Get(), LOCK_EX) != 0)
            if (errno != EINTR) throw std::runtime_error(SystemError("cannot lock", path));
    }
    ~TFileLock() { ::flock(file_.Get(), LOCK_UN); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    TFileDescriptor file_;
};

void WriteAll(int fd, const std::string& text, const fs::path& path)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(SystemError("cannot write", path));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The temporary files of a project are named ".<file>.tmp-<process>-<count>".
std::string TemporaryPrefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// Removes the temporary files that runs killed during their write-back left
// beside the project. Called under the project's lock, so no live writer of
// this project has one open; the process number is checked all the same.
void RemoveLeftoverTemporaries(const fs::path& target)
{
    const std::string prefix = TemporaryPrefix(target);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const long process = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        const bool ours = process == ::getpid();
        if (ours || plat::LeftByEndedProcess(process, entry.path().string())) ::unlink(entry.path().c_str());
    }
}

// The write-back replaces the file, which the folder's permissions allow
// even when the file's own do not: refuse a file its owner marked read-only
// (or one this user may not write), as an editor would.
void CheckWritable(const fs::path& target)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) throw std::runtime_error(SystemError("cannot inspect", target));
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
        throw std::runtime_error("the project file \"" + target.string() +
                                 "\" is read-only: its results are not written back");
}

// Takes a temporary out of the process's list when it goes out of scope
// (renamed or removed by then).
struct TForgetTemporary {
    std::string path;
    ~TForgetTemporary() { plat::ForgetTemporary(path); }
};

// Replaces the file by a new one with the text, so that a reader or a crash
// sees either the old or the new file, never a part of one.
void ReplaceFileAtomically(const fs::path& target, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    const fs::path temporary =
        target.parent_path() / (TemporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    struct stat original {};
    const mode_t mode = ::stat(target.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644;
    // Kept among the process's temporaries until it is renamed or removed.
    int descriptor = -1;
    errno = ECANCELED;  // what stays when the process is ending and nothing is made
    plat::MakeTemporary([&] {
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return descriptor < 0 ? std::string() : temporary.string();
    });
    TFileDescriptor file(descriptor);
    if (file.Get() < 0) throw std::runtime_error(SystemError("cannot create", temporary));
    const TForgetTemporary forget{temporary.string()};
    try {
        WriteAll(file.Get(), text, temporary);
        if (::fchmod(file.Get(), mode) != 0) throw std::runtime_error(SystemError("cannot set the mode of", temporary));
        if (::fsync(file.Get()) != 0) throw std::runtime_error(SystemError("cannot flush", temporary));
        if (::close(file.Release()) != 0) throw std::runtime_error(SystemError("cannot close", temporary));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw std::runtime_error(SystemError("cannot replace", target));
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable.
    TFileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
}

// The library's message without its "[json.exception.name.id] " tag.
std::string WithoutExceptionTag(const std::string& message)
{
    const auto start = message.find("] ");
    return start == std::string::npos ? message : message.substr(start + 2);
}

// Checks what the parser would check too late or not at all, in one pass
// over the text: the nesting depth (the parser's callback could check it,
// but that parser rescans the parent container at every end of an object,
// which makes reading quadratic in the length of a list) and zero bytes (the
// parser takes one for the end of the text and ignores whatever follows;
// inside a JSON text a zero byte is never valid).
void CheckTextBeforeParsing(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const char c = text[offset];
        if (c == '\0')
            throw TProjectFault("(file)", "zero byte at offset " + std::to_string(offset) +
                                              ": the document must end at its last non-space byte");
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > MaxJsonDepth)
                throw TProjectFault("(file)", "values nest deeper than " + std::to_string(MaxJsonDepth) + " levels");
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
}

// The objects that own result lists, by ID.
std::map<std::string, Json*> ObjectsById(Json& document)
{
    std::map<std::string, Json*> objects;
    auto add = [&](Json& object) {
        if (object.is_object() && object.contains("id") && object["id"].is_string())
            objects[object["id"].get<std::string>()] = &object;
    };
    auto each = [](Json& object, const char* key, auto&& visit) {
        if (object.is_object() && object.contains(key) && object[key].is_array())
            for (Json& element : object[key]) visit(element);
    };
    if (!document.contains("project")) return objects;
    Json& project = document["project"];
    add(project);
    each(project, "systems", [&](Json& system) {
        add(system);
        each(system, "circuits", [&](Json& circuit) {
            add(circuit);
            each(circuit, "devices", [&](Json& device) { add(device); });
            each(circuit, "connectors", [&](Json& device) { add(device); });
        });
    });
    return objects;
}

// The result list of one object on disk, tidied and with its items indexed
// by their absolute file path, so that merging n items costs n look-ups
// rather than n scans of the list.
class TResultListOnDisk {
public:
    TResultListOnDisk(Json& object, const TResultPaths& paths) : paths_(paths)
    {
        if (!object.contains("results")) object["results"] = Json::array();
        results_ = &object["results"];
        Tidy();
    }

    // Updates the item of the same file, or appends the item; an item whose
    // file is not there now (another run of the project removed it since
    // this run wrote it) is left out. False then.
    bool Upsert(const TSOutputFile& item)
    {
        const std::string file = paths_.Resolve(item.FileName);
        if (ResultFileAbsent(file)) return false;
        Json entry = Json::object();
        entry["object"] = item.ObjectName;
        entry["file"] = paths_.Stored(file);
        entry["code"] = item.Code;
        entry["group"] = item.Group;
        changed_ = true;
        const auto [position, inserted] = byFile_.emplace(file, results_->size());
        if (inserted)
            results_->push_back(std::move(entry));
        else
            (*results_)[position->second] = std::move(entry);
        return true;
    }

    bool Changed() const { return changed_; }

private:
    // Keeps the items whose files are not gone, wherever they lie (a file
    // outside the project's folders is not read, but the user's entry stays),
    // each once, stored in the form that follows the project's folder.
    void Tidy()
    {
        Json kept = Json::array();
        for (Json& existing : *results_) {
            if (!existing.is_object() || !existing.contains("file") || !existing["file"].is_string()) {
                kept.push_back(std::move(existing));
                continue;
            }
            const std::string given = existing["file"].get<std::string>();
            const std::string file = paths_.Resolve(given);
            if (ResultFileGone(file) || byFile_.count(file) != 0) {
                changed_ = true;
                continue;
            }
            const std::string stored = paths_.Stored(file);
            if (stored != given) {
                existing["file"] = stored;
                changed_ = true;
            }
            byFile_.emplace(file, kept.size());
            kept.push_back(std::move(existing));
        }
        *results_ = std::move(kept);
    }

    const TResultPaths& paths_;
    Json* results_ = nullptr;
    std::unordered_map<std::string, std::size_t> byFile_;
    bool changed_ = false;
};

// Gives every object that receives items a result list before any pointer
// into the document is kept: adding a key to an object of the ordered JSON
// document copies its members to new storage, so a pointer taken earlier to
// one of its children (a circuit's devices) would dangle. The objects are
// looked up again after each insertion.
void GiveResultLists(Json& document, const std::vector<std::pair<std::string, TSOutputFile>>& items)
{
    std::set<std::string> keys;
    for (const auto& [key, item] : items) keys.insert(key);
    for (const std::string& key : keys) {
        auto objects = ObjectsById(document);
        auto found = objects.find(key);
        if (found == objects.end()) throw TProjectFault("_ID", "no design object has the ID \"" + key + "\" any more");
        if (!found->second->contains("results")) (*found->second)["results"] = Json::array();
    }
}

}  // namespace

Json ReadProjectDocument(const fs::path& path)
{
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) throw std::runtime_error("the file does not exist");
    if (!fs::is_regular_file(status)) throw std::runtime_error("not a regular file");
    const auto size = fs::file_size(path, error);
    if (error) throw std::runtime_error("cannot read the file size: " + error.message());
    if (size > MaxProjectFileSize)
        throw TProjectFault("(file)", "file of " + std::to_string(size) + " bytes is larger than the allowed " +
                                          std::to_string(MaxProjectFileSize));
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(errno));
    // Read to the end, but never more than the limit, even if the file grows
    // meanwhile.
    std::string contents;
    contents.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        contents.append(buffer, static_cast<std::size_t>(stream.gcount()));
        if (contents.size() > MaxProjectFileSize)
            throw TProjectFault("(file)",
                                "file is larger than the allowed " + std::to_string(MaxProjectFileSize) + " bytes");
    }
    if (stream.bad()) throw std::runtime_error("cannot read the file");
    if (contents.empty()) throw TProjectFault("(file)", "the file is empty");
    CheckTextBeforeParsing(contents);
    try {
        return Json::parse(contents);
    } catch (const Json::parse_error& parseError) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        const std::size_t offset = parseError.byte > 0 ? parseError.byte - 1 : 0;
        throw TProjectFault("(file)", "not valid JSON at offset " + std::to_string(offset) + ": " +
                                          WithoutExceptionTag(parseError.what()));
    } catch (const Json::exception& otherError) {
        // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
        throw TProjectFault("(file)", "not valid JSON: " + WithoutExceptionTag(otherError.what()));
    }
}

void MergeResultsIntoFile(const fs::path& path, const std::vector<std::pair<std::string, TSOutputFile>>& items)
{
    const fs::path target = fs::canonical(path);
    std::lock_guard<std::mutex> processLock(ProjectMutex(target.string()));
    CheckWritable(target);
    TFileLock fileLock(fs::path(target.string() + ".lock"));
    RemoveLeftoverTemporaries(target);
    CheckWritable(target);
    // The file may have changed since it was opened: check it as it is now.
    Json document = ReadProjectDocument(target);
    TProjectFile current(target, document);
    GiveResultLists(document, items);
    auto objects = ObjectsById(document);
    // Every list is tidied, those that receive no item as well.
    std::map<std::string, TResultListOnDisk> lists;
    bool changed = false;
    for (auto& [key, object] : objects)
        if (object->contains("results") && (*object)["results"].is_array())
            changed = lists.emplace(key, TResultListOnDisk(*object, current.ResultPaths())).first->second.Changed() ||
                      changed;
    for (const auto& [key, item] : items) {
        auto list = lists.find(key);
        if (list == lists.end()) throw TProjectFault("_ID", "no design object has the ID \"" + key + "\" any more");
        changed = list->second.Upsert(item) || changed;
    }
    if (!changed) return;
    const std::string text = document.dump(2) + "\n";
    // Never write a project that the next open would refuse.
    if (text.size() > MaxProjectFileSize)
        throw TProjectFault("(file)", "with its results the file would hold " + std::to_string(text.size()) +
                                          " bytes, more than the allowed " + std::to_string(MaxProjectFileSize));
    ReplaceFileAtomically(target, text);
}

}  // namespace rador
