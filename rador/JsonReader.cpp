#include "rador/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace rador {

namespace {

const char* TypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "true/false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number with a fraction";
    default: return "an unsupported value";
    }
}

[[noreturn]] void Fail(const std::string& path, const std::string& fault) { throw TProjectFault(path, fault); }

[[noreturn]] void WrongType(const std::string& path, const char* expected, const Json& value)
{
    // A number is shown as it stands: 1e308 is no integer for its size, not a fraction.
    const std::string found = value.is_number_float() ? "the number " + value.dump() : std::string(TypeName(value));
    Fail(path, std::string("must be ") + expected + ", found " + found);
}

// pathOf() gives the value's key path; it is called only for a fault.
template <typename PathOf>
std::string CheckedText(const Json& value, const PathOf& pathOf, std::size_t maxLength)
{
    if (!value.is_string()) WrongType(pathOf(), "a text", value);
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > maxLength)
        Fail(pathOf(), "text of " + std::to_string(text.size()) + " bytes is longer than the allowed " +
                           std::to_string(maxLength));
    // The records hand texts on as zero-terminated strings.
    if (text.find('\0') != std::string::npos) Fail(pathOf(), "text contains a zero character");
    return text;
}

}  // namespace

TJsonReader::TJsonReader(const Json& value, std::string path) : value_(value), path_(std::move(path))
{
    if (!value_.is_object()) WrongType(path_, "an object", value_);
}

TJsonReader::TJsonReader(const Json& value, const std::string& arrayPath, std::size_t index)
    : value_(value), pathMade_(false), arrayPath_(&arrayPath), index_(index)
{
    if (!value_.is_object()) WrongType(Path(), "an object", value_);
}

const std::string& TJsonReader::Path() const
{
    if (!pathMade_) {
        path_ = *arrayPath_ + "[" + std::to_string(index_) + "]";
        pathMade_ = true;
    }
    return path_;
}

std::string TJsonReader::KeyPath(const std::string& key) const
{
    const std::string& path = Path();
    return path.empty() ? key : path + "." + key;
}

bool TJsonReader::Has(const std::string& key) const { return value_.contains(key); }

void TJsonReader::MarkUsed(const std::string& key)
{
    const auto found = value_.find(key);
    if (found == value_.end()) return;
    const std::string* own = &found.key();
    if (std::find(used_.begin(), used_.end(), own) == used_.end()) used_.push_back(own);
}

const Json& TJsonReader::At(const std::string& key)
{
    MarkUsed(key);
    return value_.at(key);
}

std::string TJsonReader::Text(const std::string& key, std::size_t maxLength, const std::string& fallback)
{
    if (!Has(key)) return fallback;
    return CheckedText(
        At(key), [&] { return KeyPath(key); }, maxLength);
}

std::string TJsonReader::RequiredText(const std::string& key, std::size_t maxLength)
{
    if (!Has(key)) Fail(KeyPath(key), "is missing");
    std::string text = Text(key, maxLength);
    if (text.empty()) Fail(KeyPath(key), "must not be empty");
    return text;
}

std::int32_t TJsonReader::Int(const std::string& key, std::int64_t min, std::int64_t max, std::int32_t fallback)
{
    if (!Has(key)) return fallback;
    const Json& value = At(key);
    auto outOfRange = [&] {
        Fail(KeyPath(key), "must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
    };
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(number) < min) outOfRange();
        return static_cast<std::int32_t>(number);
    }
    if (!value.is_number_integer()) WrongType(KeyPath(key), "an integer", value);
    const std::int64_t number = value.get<std::int64_t>();
    if (number < min || number > max) outOfRange();
    return static_cast<std::int32_t>(number);
}

std::uint8_t TJsonReader::Byte(const std::string& key, int max, std::uint8_t fallback)
{
    if (!Has(key)) return fallback;
    const Json& value = value_.at(key);
    if (value.is_boolean()) {
        MarkUsed(key);
        if (max < 1) Fail(KeyPath(key), "must be 0");
        return value.get<bool>() ? 1 : 0;
    }
    return static_cast<std::uint8_t>(Int(key, 0, max, fallback));
}

double TJsonReader::Double(const std::string& key, double min, double max, double fallback)
{
    if (!Has(key)) return fallback;
    const Json& value = At(key);
    if (!value.is_number()) WrongType(KeyPath(key), "a number", value);
    const double number = value.get<double>();
    if (!std::isfinite(number)) Fail(KeyPath(key), "must be a finite number");
    if (number < min || number > max) {
        char range[128];
        std::snprintf(range, sizeof range, "must be a number from %g to %g", min, max);
        Fail(KeyPath(key), range);
    }
    return number;
}

const Json* TJsonReader::List(const std::string& key)
{
    if (!Has(key)) return nullptr;
    const Json& value = At(key);
    if (!value.is_array()) WrongType(KeyPath(key), "an array", value);
    if (value.size() > MaxListCount)
        Fail(KeyPath(key), "holds " + std::to_string(value.size()) + " entries, more than the allowed " +
                               std::to_string(MaxListCount));
    return &value;
}

void TJsonReader::Array(const std::string& key, const std::function<void(const Json&, const std::string&)>& read)
{
    const Json* list = List(key);
    if (list == nullptr) return;
    const std::string path = KeyPath(key);
    for (std::size_t i = 0; i < list->size(); ++i) read((*list)[i], path + "[" + std::to_string(i) + "]");
}

void TJsonReader::Objects(const std::string& key, const std::function<void(TJsonReader&)>& read)
{
    const Json* list = List(key);
    if (list == nullptr) return;
    const std::string path = KeyPath(key);
    for (std::size_t i = 0; i < list->size(); ++i) {
        TJsonReader reader((*list)[i], path, i);
        read(reader);
        reader.CheckNoOtherKeys();
    }
}

bool TJsonReader::Object(const std::string& key, const std::function<void(TJsonReader&)>& read)
{
    if (!Has(key)) return false;
    TJsonReader reader(At(key), KeyPath(key));
    read(reader);
    reader.CheckNoOtherKeys();
    return true;
}

void TJsonReader::CheckNoOtherKeys() const
{
    // Every key asked for is one of the object's own, once.
    if (used_.size() == value_.size()) return;
    for (auto item = value_.begin(); item != value_.end(); ++item)
        if (std::find(used_.begin(), used_.end(), &item.key()) == used_.end()) Fail(KeyPath(item.key()), "unknown key");
}

std::string ElementText(const Json& value, const std::string& path, std::size_t maxLength)
{
    return CheckedText(
        value, [&] { return path; }, maxLength);
}

}  // namespace rador
