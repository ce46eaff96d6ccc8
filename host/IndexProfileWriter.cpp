#include "host/IndexProfileWriter.h"

#include <filesystem>

#include "host/ResultFile.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

// One line of text; false when the file did not take all of it.
bool PutLine(std::FILE* file, const std::string& line) { return std::fputs(line.c_str(), file) >= 0; }

bool PutValues(std::FILE* file, std::span<const double> values)
{
    bool ok = true;
    for (double value : values) ok = PutLine(file, plat::Format("%f\n", value)) && ok;
    return ok;
}

}  // namespace

TCIndexProfileWriter::~TCIndexProfileWriter() { Close(); }

bool TCIndexProfileWriter::Open(const std::string& path, const TSIndexProfileAxis& first,
                                const TSIndexProfileAxis& second)
{
    if (file_ != nullptr) return false;
    // The profile replaces a regular file or makes a new one: a device, a
    // folder or a pipe of that name is no place for it (a rename would put
    // the file in the device's place).
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    file_ = TCEMUtil::OpenResultFile(path);
    if (file_ == nullptr) return false;
    firstCount_ = first.Positions.size();
    secondCount_ = second.Positions.size();
    failed_ = false;
    bool ok = PutLine(file_, "2\n") && PutLine(file_, "Index Data\n");
    ok = PutLine(file_, first.Name + ";micrometer\n") && ok;
    ok = PutLine(file_, second.Name + ";micrometer\n") && ok;
    ok = PutLine(file_, plat::Format("%zu %zu %d\n", firstCount_, secondCount_, 0)) && ok;
    ok = PutValues(file_, first.Positions) && ok;
    ok = PutValues(file_, second.Positions) && ok;
    failed_ = !ok;
    return true;
}

bool TCIndexProfileWriter::WriteBlock(std::span<const double> values)
{
    if (file_ == nullptr || values.size() != firstCount_ * secondCount_) return false;
    if (PutValues(file_, values)) return true;
    failed_ = true;
    return false;
}

bool TCIndexProfileWriter::Close()
{
    if (file_ == nullptr) return false;
    // A file that could not be written completely leaves the previous one.
    bool closed = false;
    if (failed_)
        TCEMUtil::DiscardResultFile(file_);
    else
        closed = TCEMUtil::CloseResultFile(file_);
    file_ = nullptr;
    return closed && !failed_;
}
