#include "rador/ResultStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "rador/ProjectFile.h"

namespace fs = std::filesystem;

namespace rador {

namespace {

std::string SystemError(const std::string& what, const fs::path& path) {
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

// One mutex per project file in this process, so that two handles of one
// project never merge at the same time (flock alone would serialise them too,
// but only through the file system).
std::mutex& ProjectMutex(const std::string& key) {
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
    ~TFileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release() {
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
    explicit TFileLock(const fs::path& path) : file_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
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

void WriteAll(int fd, const std::string& text, const fs::path& path) {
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

// Replaces the file by a new one with the text, so that a reader or a crash
// sees either the old or the new file, never a part of one.
void ReplaceFileAtomically(const fs::path& target, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    const fs::path temporary = target.parent_path() /
        ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    struct stat original {};
    const mode_t mode = ::stat(target.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644;
    TFileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.Get() < 0) throw std::runtime_error(SystemError("cannot create", temporary));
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

// The objects that own result lists, by ID.
std::map<std::string, Json*> ObjectsById(Json& document) {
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

void Upsert(Json& object, const TSOutputFile& item) {
    Json entry = Json::object();
    entry["object"] = item.ObjectName;
    entry["file"] = item.FileName;
    entry["code"] = item.Code;
    entry["group"] = item.Group;
    if (!object.contains("results")) object["results"] = Json::array();
    Json& results = object["results"];
    for (Json& existing : results)
        if (existing.contains("file") && existing["file"].is_string() &&
            NormalResultPath(existing["file"].get<std::string>()) == item.FileName) {
            existing = entry;
            return;
        }
    results.push_back(std::move(entry));
}

} // namespace

Json ReadProjectDocument(const fs::path& path) {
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
            throw TProjectFault("(file)", "file is larger than the allowed " + std::to_string(MaxProjectFileSize) +
                                              " bytes");
    }
    if (stream.bad()) throw std::runtime_error("cannot read the file");
    if (contents.empty()) throw TProjectFault("(file)", "the file is empty");
    try {
        return Json::parse(contents, [](int depth, Json::parse_event_t, Json&) {
            if (depth > MaxJsonDepth)
                throw TProjectFault("(file)", "values nest deeper than " + std::to_string(MaxJsonDepth) + " levels");
            return true;
        });
    } catch (const Json::exception& parseError) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        // or "[json.exception.out_of_range.406] number overflow parsing '1e400'"
        std::string message = parseError.what();
        const auto start = message.find("] ");
        if (start != std::string::npos) message = message.substr(start + 2);
        throw TProjectFault("(file)", "not valid JSON: " + message);
    }
}

void MergeResultsIntoFile(const fs::path& path, const std::vector<std::pair<std::string, TSOutputFile>>& items) {
    if (items.empty()) return;
    const fs::path target = fs::canonical(path);
    std::lock_guard<std::mutex> processLock(ProjectMutex(target.string()));
    TFileLock fileLock(fs::path(target.string() + ".lock"));
    // The file may have changed since it was opened: check it as it is now.
    Json document = ReadProjectDocument(target);
    TProjectFile current(target, document);
    auto objects = ObjectsById(document);
    for (const auto& [key, item] : items) {
        auto found = objects.find(key);
        if (found == objects.end())
            throw TProjectFault("_ID", "no design object has the ID \"" + key + "\" any more");
        Upsert(*found->second, item);
    }
    ReplaceFileAtomically(target, document.dump(2) + "\n");
}

} // namespace rador
