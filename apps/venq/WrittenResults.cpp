#include "apps/venq/WrittenResults.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Project files larger than this are not listed (the data engine refuses
// them anyway).
constexpr std::uintmax_t MaxListedFileSize = 64u << 20;

bool ModifiedSince(const std::string& file, const std::timespec& since)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return false;
    const std::timespec& modified = status.st_mtim;
    return modified.tv_sec > since.tv_sec || (modified.tv_sec == since.tv_sec && modified.tv_nsec >= since.tv_nsec);
}

// Collects, in one pass over the text and without building the document,
// the ID, name and result files of the project and of each system, circuit,
// device and connector (the keys of docs/project-format.md). The run has
// just written and the data engine checked the file; a document that does
// not have this shape is simply not listed.
class TResultListReader : public nlohmann::json_sax<Json> {
public:
    struct TObject {
        std::string Kind;
        std::string Id;
        std::string Name;
        std::vector<std::string> Files;
        std::string Folder;
        long long DeviceKind = 0;  // a device's "kind": 1 a waveguide cross-section
    };

    std::vector<TObject> Objects;

    bool start_object(std::size_t) override
    {
        TFrame frame;
        if (!frames_.empty()) {
            const TFrame& parent = frames_.back();
            if (parent.object && frames_.size() == 1 && parent.key == "project") frame.design = Add("project");
            if (!parent.object && parent.owner >= 0) {
                const std::string& kind = Objects[static_cast<std::size_t>(parent.owner)].Kind;
                const std::string& list = parent.key;
                if (list == "results")
                    frame.resultOf = parent.owner;
                else if (list == "systems" && kind == "project")
                    frame.design = Add("system");
                else if (list == "circuits" && kind == "system")
                    frame.design = Add("circuit");
                else if ((list == "devices" || list == "connectors") && kind == "circuit")
                    frame.design = Add("device");
            }
        }
        frames_.push_back(frame);
        return true;
    }
    bool key(string_t& name) override
    {
        frames_.back().key = name;
        return true;
    }
    bool end_object() override { return Pop(); }
    bool start_array(std::size_t) override
    {
        // An array remembers the key it stands under and the design object
        // that holds it.
        TFrame frame;
        frame.object = false;
        if (!frames_.empty() && frames_.back().object) {
            frame.key = frames_.back().key;
            frame.owner = frames_.back().design;
        }
        frames_.push_back(frame);
        return true;
    }
    bool end_array() override { return Pop(); }
    bool string(string_t& value) override
    {
        if (frames_.empty() || !frames_.back().object) return true;
        const TFrame& frame = frames_.back();
        if (frame.design >= 0 && frame.key == "id") Objects[static_cast<std::size_t>(frame.design)].Id = value;
        if (frame.design >= 0 && frame.key == "name") Objects[static_cast<std::size_t>(frame.design)].Name = value;
        if (frame.design >= 0 && frame.key == "folder") Objects[static_cast<std::size_t>(frame.design)].Folder = value;
        if (frame.resultOf >= 0 && frame.key == "file")
            Objects[static_cast<std::size_t>(frame.resultOf)].Files.push_back(value);
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override
    {
        Kind(static_cast<long long>(value));
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        Kind(static_cast<long long>(value));
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct TFrame {
        bool object = true;
        std::string key;    // the current key (object), or the key the array stands under
        int design = -1;    // an object: the design object it is
        int owner = -1;     // an array: the design object that holds it
        int resultOf = -1;  // an object: the design object whose result item it is
    };

    void Kind(long long value)
    {
        if (frames_.empty() || !frames_.back().object) return;
        const TFrame& frame = frames_.back();
        if (frame.design >= 0 && frame.key == "kind")
            Objects[static_cast<std::size_t>(frame.design)].DeviceKind = value;
    }
    int Add(const char* kind)
    {
        Objects.push_back(TObject{kind, {}, {}, {}, {}, 0});
        return static_cast<int>(Objects.size()) - 1;
    }
    bool Pop()
    {
        frames_.pop_back();
        return true;
    }

    std::vector<TFrame> frames_;
};

// The files a cross-section's mode solve wrote in this run that its result
// list does not name: the mode files solved for the layout devices that use
// it are not recorded in the project (a device's pre-run), but the run wrote
// them all the same.
void AddUnlistedModeFiles(const std::filesystem::path& deviceFolder, const std::timespec& since,
                          std::vector<std::string>& files)
{
    std::vector<std::string> found;
    for (const char* sub : {"Sim", "Scan"}) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(deviceFolder / sub, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string file = entry->path().string();
            if (entry->is_regular_file(error) && ModifiedSince(file, since) &&
                std::find(files.begin(), files.end(), file) == files.end())
                found.push_back(file);
        }
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

std::timespec FileClockNow()
{
    // File times are taken from the kernel's coarse clock: a fine clock read
    // now may already be ahead of the stamp of a file written a moment later.
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

std::vector<TObjectResults> ReadWrittenResults(const std::string& projectPath, const std::timespec& since)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(projectPath, error);
    if (error || size > MaxListedFileSize) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::ifstream stream(projectPath, std::ios::binary);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(stream.gcount()));
    TResultListReader reader;
    if (!Json::sax_parse(text, &reader)) return {};

    const std::filesystem::path folder = std::filesystem::path(projectPath).parent_path();
    auto absolute = [&](const std::string& path) {
        return !path.empty() && path.front() == '/' ? path : (folder / path).string();
    };
    std::vector<TObjectResults> results;
    for (TResultListReader::TObject& object : reader.Objects) {
        TObjectResults written{object.Kind, object.Name.empty() ? object.Id : object.Name, {}};
        for (const std::string& listed : object.Files) {
            const std::string file = absolute(listed);
            if (ModifiedSince(file, since)) written.Files.push_back(file);
        }
        if (object.Kind == "device" && object.DeviceKind == 1 && !object.Folder.empty())
            AddUnlistedModeFiles(std::filesystem::path(absolute(object.Folder)), since, written.Files);
        if (!written.Files.empty()) results.push_back(std::move(written));
    }
    // Devices first, then what is computed from them.
    auto rank = [](const TObjectResults& object) {
        return object.Kind == "device" ? 0 : object.Kind == "circuit" ? 1 : object.Kind == "system" ? 2 : 3;
    };
    std::stable_sort(results.begin(), results.end(),
                     [&](const TObjectResults& a, const TObjectResults& b) { return rank(a) < rank(b); });
    return results;
}

void PrintWrittenResults(std::FILE* out, const std::vector<TObjectResults>& results,
                         const std::filesystem::path& projectFolder)
{
    if (results.empty()) return;
    std::fprintf(out, "venq: result files written, relative to %s:\n", projectFolder.string().c_str());
    for (const TObjectResults& object : results) {
        std::string line = "  " + object.Kind + " " + object.Name + ":";
        for (std::size_t i = 0; i < object.Files.size(); ++i) {
            const std::filesystem::path file(object.Files[i]);
            std::filesystem::path relative = file.lexically_relative(projectFolder);
            if (relative.empty()) relative = file;
            line += (i == 0 ? " " : ", ") + relative.string();
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}
