#pragma once
// Checked reading of one JSON object of a project file. Every accessor checks
// the value's type, range and length; a fault throws TProjectFault with the
// key path of the value. Keys the object holds but nobody asked for are
// faults as well (CheckNoOtherKeys), so a misspelt key never passes silently.

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rador {

using Json = nlohmann::ordered_json;

// A fault of the project file at a key path ("project.systems[0].name").
class TProjectFault : public std::runtime_error {
public:
    TProjectFault(std::string keyPath, std::string fault)
        : std::runtime_error(keyPath + ": " + fault), keyPath_(std::move(keyPath)), fault_(std::move(fault))
    {
    }
    const std::string& KeyPath() const { return keyPath_; }
    const std::string& Fault() const { return fault_; }

private:
    std::string keyPath_;
    std::string fault_;
};

// Longest lists a project file may hold (per array).
constexpr std::size_t MaxListCount = 100000;

// Reading costs little per value: key paths are only made for a fault, so
// that lists of 10^5 objects are read in time linear in their length with a
// small factor.
class TJsonReader {
public:
    // The value must be an object.
    TJsonReader(const Json& value, std::string path);
    // Element index of the array at arrayPath (which must outlive the reader).
    TJsonReader(const Json& value, const std::string& arrayPath, std::size_t index);

    const std::string& Path() const;
    std::string KeyPath(const std::string& key) const;
    bool Has(const std::string& key) const;

    std::string Text(const std::string& key, std::size_t maxLength, const std::string& fallback = "");
    std::string RequiredText(const std::string& key, std::size_t maxLength);
    std::int32_t Int(const std::string& key, std::int64_t min, std::int64_t max, std::int32_t fallback = 0);
    // A byte code: an integer 0 .. 255 (narrower when asked), or true/false for 1/0.
    std::uint8_t Byte(const std::string& key, int max = 255, std::uint8_t fallback = 0);
    double Double(const std::string& key, double min = -std::numeric_limits<double>::max(),
                  double max = std::numeric_limits<double>::max(), double fallback = 0);

    // Calls read for each element of an array (absent: no calls).
    void Array(const std::string& key, const std::function<void(const Json&, const std::string&)>& read);
    // Calls read for each object element of an array.
    void Objects(const std::string& key, const std::function<void(TJsonReader&)>& read);
    // Calls read with the object at the key when it is there; false when absent.
    bool Object(const std::string& key, const std::function<void(TJsonReader&)>& read);

    // Faults the first key of the object that no accessor asked for.
    void CheckNoOtherKeys() const;

private:
    const Json& At(const std::string& key);
    void MarkUsed(const std::string& key);
    // The array at the key, checked (type, length); nullptr when absent.
    const Json* List(const std::string& key);

    const Json& value_;
    // The path, made on first use for an array element.
    mutable std::string path_;
    mutable bool pathMade_ = true;
    const std::string* arrayPath_ = nullptr;
    std::size_t index_ = 0;

    // The keys asked for, as the object's own key strings. A vector: objects
    // hold few keys, and a reader is made for every element of every list.
    std::vector<const std::string*> used_;
};

// The text of an array element (a JSON string of at most maxLength bytes).
std::string ElementText(const Json& value, const std::string& path, std::size_t maxLength);

}  // namespace rador
