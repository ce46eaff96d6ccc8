/*
 * Carries object messages to the host's main window and gathers the helpers for texts, versions,
 * colours, drawing, published properties, processes and scrambled passwords. Blocks made by
 * CreateObjectMessage live on the heap and may collect a list of named managers in LParam; they
 * are sent and answered at once, or posted with an agreement on who frees them. Property access
 * brings values into the form the property's kind expects through a few shared variant
 * conversions. The main window handle is the one changeable state kept between calls, and it has
 * to be set before a message can be delivered.
 */
#include "runtime/vyrUtils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "runtime/MessageCodes.h"
#include "runtime/VYRLog.h"
#include "runtime/VYRPersistent.h"

// Handed to posix_spawnp, so a started program inherits the environment of this process.
extern char** environ;

namespace {

// 24 * 60 * 60 * 1000. A TDateTime counts days, so this factor turns its fractions into
// milliseconds and back.
constexpr double kMSecsPerDay = 86400000.0;

// Atomic because one thread may set the window while another sends. While it is 0, Send answers 0
// and Post delivers nothing.
std::atomic<plat::HWND> gMainWindow{0};

// Strips blanks and tabs at both ends; line breaks stay.
std::string TrimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal number: optional sign, digits with at most one ".", at least one
// digit, optional exponent. Hexadecimal, infinities and NaN are not numbers here.
bool IsDecimalNumber(const std::string& text)
{
    // The index walks through the grammar once, left to right. ".5", "5." and "-1e3" pass; ".",
    // "1e" and "1.2.3" do not.
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    }
    // Digits before and after the point count together, so one on either side is enough.
    if (!digits) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        bool expDigits = false;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, expDigits = true;
        if (!expDigits) return false;
    }
    // Anything left over, such as a unit behind the number, rejects the whole text.
    return i == n;
}

locale_t CLocale()
{
    // Built on first use and kept for the life of the process. Number conversions use it so that
    // the decimal separator is "." whatever locale the host program has chosen.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A whole decimal integer within 32 bits: optional sign and digits only.
bool ParseInt32(const std::string& text, std::int32_t& value)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An empty text or a lone sign has no digits and is not a number.
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    // strtoll reports overflow only through errno, which it does not reset on success, so an older
    // ERANGE has to be cleared first. Values that fit 64 bits but not 32 are caught by the range
    // test; value is left alone on failure.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// The number as the general floating text of the platform: 15 significant
// digits, exponent written "E" with no padding ("1E20", "1.5E-5").
std::string GeneralFloatText(double value)
{
    // The platform writes at least two exponent digits and a plus sign, "1E+20" or "1.5E-05". The
    // rest of the function drops the plus and the leading zeros.
    std::string text = plat::Format("%.15G", value);
    const auto e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    // The bound size - 1 keeps the last digit even if the exponent were all zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "E" + sign + exponent;
}

std::vector<std::string> SplitNames(const std::string& commaSeparated)
{
    std::vector<std::string> names;
    std::string current;
    // The added comma closes the last name, so it needs no separate step after the loop. "a, ,b"
    // gives "a" and "b", because names that are empty after trimming are dropped.
    for (char c : commaSeparated + ",") {
        if (c == ',') {
            current = TrimBlanks(current);
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return names;
}

bool NameInList(const std::string& name, const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return plat::EqualsIgnoringCase(n, name); });
}

// Brings a value into the integer form used for ordinal and class properties. Floating values
// round to the nearest integer with halves away from zero, so 2.5 gives 3; text that is not an
// integer and an empty variant give 0.
std::int64_t OrdinalOfVariant(const TVariant& value)
{
    const TVariant v = CorrectBool(value);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // CorrectBool has already turned true into the integer 1, so what arrives here as bool is
    // false.
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::llround(*d));
    if (const auto* s = std::get_if<std::string>(&v)) {
        long long n = 0;
        return plat::TryTextToInt(*s, n) ? n : 0;
    }
    return 0;
}

// The floating counterpart of OrdinalOfVariant: booleans become 1 or 0, and text that does not
// parse or an empty variant gives 0.
double FloatOfVariant(const TVariant& value)
{
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    if (const auto* s = std::get_if<std::string>(&value)) {
        double d = 0;
        return plat::TryTextToFloat(*s, d) ? d : 0.0;
    }
    return 0.0;
}

// Texts pass unchanged, numbers are written in decimal, booleans become "True" or "False", and an
// empty variant gives an empty text.
std::string TextOfVariant(const TVariant& value)
{
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) return GeneralFloatText(*d);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    return std::string();
}

// The kinds whose values travel as 64-bit integers in both reading and writing of properties.
bool IsOrdinalKind(TTypeKind kind)
{
    return kind == tkInteger || kind == tkChar || kind == tkEnumeration || kind == tkSet || kind == tkInt64;
}

bool IsTextKind(TTypeKind kind) { return kind == tkString || kind == tkLString || kind == tkWString; }

// Local date and time now.
TDateTime NowDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Days from 1899-12-30 to the local calendar date (proleptic Gregorian).
    auto daysFromCivil = [](int y, unsigned m, unsigned d) {
        // The year is counted from March, so January and February belong to the year before and
        // the leap day comes last. That way no later month depends on whether the year is a leap
        // year.
        y -= m <= 2;
        // An era is 400 years or 146097 days. Subtracting 399 first makes the division round down
        // for negative years.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        // Day of the March-based year, from 0. March becomes month 0 and February month 11; the
        // factor 153 over 5 reproduces the run of 31 and 30 day months, so 1 April gives (153 + 2)
        // / 5 = 31.
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // The constant moves the origin to 1970-01-01. It cancels out below, where two results are
        // subtracted.
        return era * 146097 + static_cast<int>(doe) - 719468;
    };
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    const int days = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                   static_cast<unsigned>(local.tm_mday)) -
                     daysFromCivil(1899, 12, 30);
    const double msOfDay = ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
                           static_cast<double>(now.tv_nsec / 1000000);
    // Whole days plus the fraction of the day: at noon 43200000 / 86400000 adds 0.5.
    return days + msOfDay / kMSecsPerDay;
}

// Taken from the local clock fields, so 01:02:03.004 gives 3723004. LogMessage puts it in front of
// its lines; it starts again at 0 each midnight.
long MilliSecondsSinceLocalMidnight()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec) * 1000L + now.tv_nsec / 1000000L;
}

// Splits a parameter text into arguments: blanks and tabs separate them,
// double quotes group blanks into one argument, and "" inside quotes is a
// literal quote.
std::vector<std::string> SplitParameters(const std::string& parameters)
{
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    // Kept apart from current because an argument may be empty: the text a "" b gives three
    // arguments, the second one empty. Without it, a run of blanks could not be told from a quoted
    // empty text.
    bool hasArgument = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '"') {
            // Inside quotes a pair stands for one quote and the second is skipped, so "a""b" gives
            // a"b. Any other quote opens or closes the group and is not copied.
            if (inQuotes && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            hasArgument = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (hasArgument) args.push_back(current);
            current.clear();
            hasArgument = false;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    // The last argument has no blank behind it. A group whose quote is never closed also ends
    // here, with its blanks kept.
    if (hasArgument) args.push_back(current);
    return args;
}

// Starts the program with argv = {program, arguments...}, optionally in the
// folder. The process id, or 0.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder)
{
    std::vector<std::string> argvText;
    // The pointers in argv refer into these strings, so the list has to be complete before the
    // first pointer is taken; a later reallocation would leave them dangling.
    argvText.reserve(arguments.size() + 1);
    argvText.push_back(program);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the started program; the folder of this process stays as it
    // is.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The host program blocks the signals that cancel its run (a thread of
    // its own takes them); the program started here gets none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above takes effect only with this flag; otherwise the new program would inherit
    // the blocked signals of the calling thread.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Searches PATH when the program name has no slash. The call returns its error code instead of
    // setting errno, and the function does not wait for the program to end.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

bool IsExecutableFile(const std::string& path)
{
    // A folder can carry execute permission too, so the test for a regular file is needed besides
    // access.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program on the search path.
bool ProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    std::size_t start = 0;
    // Walks the entries between colons. For the last entry end equals the length, so start moves
    // one past it and the loop stops. Empty entries are skipped.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && IsExecutableFile(plat::JoinPath(folder, name))) return true;
        start = end + 1;
    }
    return false;
}

// The folder chain of LogMessage: made parent first; the first failure stops it.
bool ForceFolders(std::string folder)
{
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // An existing folder or a path of fewer than three characters ends the recursion.
    if (folder.size() < 3 || plat::DirectoryExists(folder)) return true;
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && !ForceFolders(folder.substr(0, slash))) return false;
    // mkdir also fails when another process has made the folder since the test above, so its
    // presence is checked again before this counts as a failure.
    return mkdir(folder.c_str(), 0777) == 0 || plat::DirectoryExists(folder);
}

// Scrambler constants: each password byte becomes three digits (its value
// shifted by a position key, modulo 256), preceded by a three-digit check.
constexpr int kGroupDigits = 3;
constexpr int kCheckDigits = 3;

// The shift for the byte at a position: 41, 114, 187, 4 and so on. As 73 is odd, the keys repeat
// only after 256 positions. SetPW adds the key and RetrievePW subtracts it, so a change makes
// texts scrambled earlier come back wrong.
int PositionKey(std::size_t position) { return static_cast<int>((position * 73 + 41) % 256); }

// Weighs each group by its position plus 7 and keeps the sum modulo 1000, which fits the three
// check digits. The weights make the order count: exchanging two unequal neighbours moves the sum
// by their difference, at most 255, so the check changes.
int CheckOfGroups(const std::vector<int>& groups)
{
    long sum = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) sum += static_cast<long>(groups[i]) * static_cast<long>(i + 7);
    return static_cast<int>(sum % 1000);
}

}  // namespace

// ---------------------------------------------------------------------------
// Object messages.

void VYRSetApplicationMainWindow(plat::HWND window) { gMainWindow.store(window); }

plat::HWND VYRApplicationMainWindow() { return gMainWindow.load(); }

// Extra is set to 0 here. Mind the overloads: the fourth number is the result in this one, but the
// extra word in the one with five numbers. The block is allocated with TrackedNew and is to be
// released through FreeObjectMessage.
TSObjectMessage* CreateObjectMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                                     std::intptr_t result)
{
    return TrackedNew<TSObjectMessage>(TSObjectMessage{code, wparam, lparam, result, 0});
}

TSObjectMessage* CreateObjectMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                                     std::intptr_t extra, std::intptr_t result)
{
    return TrackedNew<TSObjectMessage>(TSObjectMessage{code, wparam, lparam, result, extra});
}

// Starts a block with a manager list whose first line is the name without an object; data goes
// into Extra. Whatever block pointed to before is overwritten, not freed.
void CreateObjectMessage(TSObjectMessage*& block, std::intptr_t code, std::intptr_t wparam, std::intptr_t result,
                         const std::string& name, std::intptr_t data)
{
    // LParam has to be 0 here, as that is what makes AddSubManager create the list.
    block = TrackedNew<TSObjectMessage>(TSObjectMessage{code, wparam, 0, result, data});
    AddSubManager(block, nullptr, name);
}

// The list then has two lines in this order: the name without an object, and the manager's name
// with the manager as its object.
void CreateObjectMessage(TVYRPersistent* manager, const std::string& managerName, TSObjectMessage*& block,
                         std::intptr_t code, std::intptr_t wparam, std::intptr_t result, const std::string& name,
                         std::intptr_t data)
{
    CreateObjectMessage(block, code, wparam, result, name, data);
    AddSubManager(block, manager, managerName);
}

// Appends one line to the block's list, creating the list on first use. A nonzero LParam is taken
// to be a TVYRStringList, so the block must not carry another kind of pointer or number there.
void AddSubManager(TSObjectMessage* block, TVYRPersistent* manager, const std::string& name)
{
    if (block == nullptr) return;
    if (block->LParam == 0) block->LParam = reinterpret_cast<std::intptr_t>(TrackedNew<TVYRStringList>());
    reinterpret_cast<TVYRStringList*>(block->LParam)->Add(name, manager);
}

void FreeObjectMessage(TSObjectMessage* block)
{
    if (block == nullptr) return;
    // LParam is a list to release only under this code; for other codes it may be a plain number
    // or a pointer that belongs to someone else, and it is left alone. The managers in the list
    // are not owned and survive.
    if (block->Code == ME_SUB_MANAGERS && block->LParam != 0) {
        auto* list = reinterpret_cast<TVYRStringList*>(block->LParam);
        list->Clear();
        TrackedDelete(list);
        block->LParam = 0;
    }
    TrackedDelete(block);
}

// Delivers the block and waits for the answer. The return value of SendMessage is stored over
// block.Result, so the caller can read it in either place; without a main window both are 0.
std::intptr_t Send(TVYRPersistent* sender, TSObjectMessage& block)
{
    const plat::HWND window = VYRApplicationMainWindow();
    block.Result = window != 0 ? plat::SendMessage(window, ME_OBJECT_SEND, reinterpret_cast<plat::WPARAM>(sender),
                                                   reinterpret_cast<plat::LPARAM>(&block))
                               : 0;
    return block.Result;
}

std::intptr_t Send(TVYRPersistent* sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                   std::intptr_t extra)
{
    // The block lives on this stack frame, so a receiver may use its address only until the call
    // returns.
    TSObjectMessage block{code, wparam, lparam, 0, extra};
    return Send(sender, block);
}

// Queues the block and returns without an answer. With freeFlag the message code tells the
// receiver to free the block, so the caller must not touch it afterwards; without it the block
// stays the caller's and has to outlive the delivery.
void Post(TVYRPersistent* sender, TSObjectMessage* block, bool freeFlag)
{
    const plat::HWND window = VYRApplicationMainWindow();
    const bool posted =
        window != 0 && plat::PostMessage(window, freeFlag ? ME_OBJECT_POST_FREE : ME_OBJECT_POST,
                                         reinterpret_cast<plat::WPARAM>(sender), reinterpret_cast<plat::LPARAM>(block));
    // A block handed over for the receiver to free has no receiver now.
    if (!posted && freeFlag) FreeObjectMessage(block);
}

void Post(TVYRPersistent* sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam)
{
    // The message is handled after this function has returned, so the block must be on the heap
    // and is handed over for freeing.
    Post(sender, CreateObjectMessage(code, wparam, lparam, 0), true);
}

// ---------------------------------------------------------------------------
// Conversions and text helpers.

long double VYRStrToFloat(const std::string& text, long double defaultValue)
{
    const std::string number = TrimBlanks(text);
    // strtold would also take hexadecimal numbers, "inf" and "nan", so the form is checked first.
    // " 1.5 " gives 1.5, while "0x10" gives the default.
    if (!IsDecimalNumber(number)) return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long double value = strtold_l(number.c_str(), &end, CLocale());
    // Overflow to infinity gives the default. A number too small for the type also sets ERANGE,
    // but its value, zero or nearly so, is kept.
    if (end != number.c_str() + number.size() || (errno == ERANGE && std::isinf(value))) return defaultValue;
    return value;
}

// Checks the caller's format and rewrites it for long double before it reaches snprintf: "%.3f"
// becomes "%.3Lf". A format with another conversion, with none or with more than one gives an
// empty text, since the single argument would not match it.
std::string VYRFloatToStr(long double value, const std::string& format)
{
    // Exactly one conversion, of a floating kind; "%%" is a literal percent.
    std::string cFormat;
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            cFormat += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            cFormat += "%%";
            ++i;
            continue;
        }
        // k runs over flags, width and precision up to the conversion letter. A "*" is not
        // accepted, because no argument for it is passed.
        std::size_t k = i + 1;
        while (k < format.size() && std::strchr("-+ #0", format[k]) != nullptr && format[k] != '\0') ++k;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) ++k;
        if (k < format.size() && format[k] == '.') {
            ++k;
            while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) ++k;
        }
        // The end of the format inside a conversion, as in "%5", is refused. strchr also finds the
        // terminator of its list, so a null character needs its own test.
        if (k >= format.size() || std::strchr("feEgG", format[k]) == nullptr || format[k] == '\0') return std::string();
        // Without the "L" snprintf would read the long double as a double.
        cFormat += format.substr(i, k - i) + "L" + format[k];
        ++conversions;
        i = k;
    }
    if (conversions != 1) return std::string();
    char buffer[512];
    // uselocale changes the locale of this thread alone, and the old one is put back straight
    // after the call.
    locale_t old = uselocale(CLocale());
    const int n = std::snprintf(buffer, sizeof buffer, cFormat.c_str(), value);
    uselocale(old);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    // snprintf returned the full length although the text did not fit, so the second call gets
    // exactly that size plus the terminator, which resize then removes.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    old = uselocale(CLocale());
    std::snprintf(big.data(), big.size(), cFormat.c_str(), value);
    uselocale(old);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Position of the object's picture in the image list, -1 for codes without one. Substrate
// materials share the picture of base materials, and composition materials that of materials.
int ObjectImageIndex(TEObjectCode code)
{
    switch (code) {
    case ocProject: return 1;
    case ocSystem: return 2;
    case ocCircuit: return 3;
    case ocDevice: return 4;
    case ocDeviceConnector: return 8;
    case ocTerminal: return 9;
    case ocMaterialDomain: return 6;
    case ocChannel: return 5;
    case ocPort: return 7;
    case ocReflectRegion: return 14;
    case ocMaterialSystem: return 10;
    case ocBaseMaterial:
    case ocSubstrateMaterial: return 11;
    case ocMaterial:
    case ocCompositionMaterial: return 12;
    case ocResult: return 23;
    case ocDeviceTopView: return 16;
    case ocDeviceCrossView: return 15;
    case ocProjectManager: return 0;
    default: return -1;
    }
}

// Puts a blank where a lower-case letter is followed by a capital or a digit: "CrossSection"
// becomes "Cross Section" and "Layer2" becomes "Layer 2". A hyphen gets none, and neither do the
// letters inside a run of capitals.
std::string SparseString(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Read as unsigned, since a byte above 127 would otherwise be negative and pass the test
        // for 96 or less.
        const auto c = static_cast<unsigned char>(text[i]);
        if (i > 0 && c <= 96 && c != '-' && static_cast<unsigned char>(text[i - 1]) >= 97) out += ' ';
        out += text[i];
    }
    return out;
}

// Doubles each occurrence of the symbol, as a quote inside a quoted text requires: with ' the text
// it's becomes it''s. For the two-character symbol ab the result is aabb, because the first
// character goes before the symbol and the rest behind it.
std::string RedoubleSymbol(const std::string& symbol, const std::string& text)
{
    // An empty symbol is found at every position without moving pos, so the loop would not end.
    if (symbol.empty()) return text;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit = text.find(symbol); hit != std::string::npos; hit = text.find(symbol, pos)) {
        out += text.substr(pos, hit - pos);
        out += symbol[0];
        out += symbol;
        out += symbol.substr(1);
        pos = hit + symbol.size();
    }
    return out + text.substr(pos);
}

std::string RemoveBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Makes one file name out of a text by turning blanks and reserved characters into "_". Slashes
// are replaced too, so "a/b c.txt" becomes "a_b_c.txt"; it is meant for a bare name, not for a
// path.
std::string CheckFileName(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (std::strchr(" \\/:*?\"<>|", c) != nullptr && c != '\0') c = '_';
    return out;
}

// Member n becomes bit n, so the set {0, 2} gives 5. Members above 31 have no bit and are left
// out; member 31 makes the result negative.
std::int32_t PackSetToInteger(const TByteSet& members)
{
    std::uint32_t bits = 0;
    for (unsigned n = 0; n < 32; ++n)
        if (members.Contains(static_cast<std::uint8_t>(n))) bits |= 1u << n;
    return static_cast<std::int32_t>(bits);
}

// Position of the n-th occurrence counted from 1, or 0 when there is none. Occurrences may
// overlap, because the search goes on one character after each hit: the second "aa" in "aaaa" is
// at 2.
int VYRPos(const std::string& part, const std::string& text, int n)
{
    if (part.empty() || part.size() > text.size() || n < 1) return 0;
    int found = 0;
    for (std::size_t hit = text.find(part); hit != std::string::npos; hit = text.find(part, hit + 1))
        if (++found == n) return static_cast<int>(hit) + 1;
    return 0;
}

// The last occurrence, also counted from 1: "/" in "a/b/c" gives 4, and 0 means not found.
int RPos(const std::string& part, const std::string& text)
{
    if (part.empty() || part.size() > text.size()) return 0;
    const auto hit = text.rfind(part);
    return hit == std::string::npos ? 0 : static_cast<int>(hit) + 1;
}

// Tries the base itself, then the base with 1, 2 and so on. IndexOf ignores case, so with "Layer"
// and "layer1" in the list the base "Layer" gives "Layer2". The name is not added to the list.
std::string GetUniqueItemString(const TVYRStringList* list, const std::string& base)
{
    if (list == nullptr || list->IndexOf(base) < 0) return base;
    for (int number = 1;; ++number) {
        const std::string candidate = base + std::to_string(number);
        if (list->IndexOf(candidate) < 0) return candidate;
    }
}

bool CopyVersionInfo(TSVersionInfo* destination, const TSVersionInfo* source)
{
    if (destination == nullptr || source == nullptr) return false;
    *destination = *source;
    return true;
}

// Copies the texts themselves, so the destination stays valid after the source is gone.
// VYRDLLReadInfo depends on this, as it unloads the library right after the copy.
bool CopyDLLInfo(TSDLLInfo* destination, const TSDLLInfo* source)
{
    if (destination == nullptr || source == nullptr) return false;
    return CopyVersionInfo(&destination->VersionInfo, &source->VersionInfo);
}

// ---------------------------------------------------------------------------
// Version texts.

bool VersionSplitToArray(const std::string& text, TIntegerArray& parts)
{
    parts.clear();
    bool ok = true;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::int32_t value = 0;
        if (dot != std::string::npos) {
            if (part.empty() || !ParseInt32(part, value)) {
                parts.push_back(-1);
                ok = false;
            } else {
                parts.push_back(value);
            }
            start = dot + 1;
            continue;
        }
        if (part.empty()) return false;
        if (!ParseInt32(part, value)) return false;
        parts.push_back(value);
        return ok;
    }
}

// Parts the second version does not have count as 0 ("1.2" is "1.2.0").
TEVersionTestResult CompareVersions(const std::string& first, const std::string& second, int count, int exactLength,
                                    TEVersionCompareRule rule)
{
    TIntegerArray a;
    TIntegerArray b;
    if (!VersionSplitToArray(first, a) || !VersionSplitToArray(second, b)) return vtIncompatibleFormat;
    // A nonzero exactLength demands that number of parts from both versions.
    if (exactLength != 0 && (static_cast<int>(a.size()) != exactLength || static_cast<int>(b.size()) != exactLength))
        return vtIncompatibleFormat;
    int n = static_cast<int>(a.size());
    // count narrows the comparison to the leading parts. At 0 or below, or above the length of the
    // first version, all parts of the first version are compared.
    if (count > 0 && count <= n) n = count;
    for (int i = 0; i < n; ++i) {
        const std::int32_t x = a[static_cast<std::size_t>(i)];
        const std::int32_t y = i < static_cast<int>(b.size()) ? b[static_cast<std::size_t>(i)] : 0;
        switch (rule) {
        case vrExactEquality:
            if (x < y) return vtIncompatibleFirstOlder;
            if (x > y) return vtIncompatibleFirstNewer;
            break;
        case vrFirstCanBeNewer:
            if (x < y) return vtIncompatibleFirstOlder;
            break;
        case vrFirstCanBeOlder:
            if (x > y) return vtIncompatibleFirstNewer;
            break;
        default: return vtIncompatibleFormat;
        }
    }
    return vtCompatible;
}

// Parts missing from the text are reported as -1, so "1.2" gives 1, 2, -1, -1; parts after the
// fourth are ignored. On a malformed text the targets are left alone.
bool FormatVersionCode(const std::string& text, int* a, int* b, int* c, int* d)
{
    TIntegerArray parts;
    if (!VersionSplitToArray(text, parts)) return false;
    int* targets[] = {a, b, c, d};
    for (std::size_t i = 0; i < 4; ++i) {
        // The first null target ends the filling, so targets behind it are not written even when
        // they are given.
        if (targets[i] == nullptr) break;
        *targets[i] = i < parts.size() ? parts[i] : -1;
    }
    return true;
}

// The reverse direction, where -1 stands for a missing part. The fourth part appears only if the
// third does: 1, 2, -1, 5 gives "1.2".
std::string FormatVersionCode(int a, int b, int c, int d)
{
    std::string text = std::to_string(a) + "." + std::to_string(b);
    if (c != -1) {
        text += "." + std::to_string(c);
        if (d != -1) text += "." + std::to_string(d);
    }
    return text;
}

// Pads each part with zeros to the width without cutting longer ones: "1.12.3" with width 2 and
// "." gives "01.12.03". Padded parts let texts be compared in version order. A malformed version
// gives an empty text.
std::string FormatVersionCode(const std::string& text, int width, const std::string& separator)
{
    TIntegerArray parts;
    if (!VersionSplitToArray(text, parts)) return std::string();
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += plat::Format("%.*d", std::max(width, 0), parts[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Colours.

void GetRGBValues(TColor color, int& red, int& green, int& blue)
{
    red = color & 0xFF;
    green = (color >> 8) & 0xFF;
    blue = (color >> 16) & 0xFF;
}

// The inverse of GetRGBValues for components from 0 to 255; a larger one would carry into the next
// colour. 255, 128, 0 gives 255 + 32768 = 33023.
TColor GetRGBColor(int red, int green, int blue) { return red + 256 * green + 65536 * blue; }

int GetRGBMaximum(TColor color)
{
    int r = 0, g = 0, b = 0;
    GetRGBValues(color, r, g, b);
    return GetRGBMaximum(r, g, b);
}

// The extra 0 keeps the result from going negative.
int GetRGBMaximum(int red, int green, int blue) { return std::max({red, green, blue, 0}); }

// Scales the colour by (b - c) / (b - a), its largest component to 255 times
// that factor. Components are kept within 0 .. 255; a factor that cannot be
// formed (a = b) leaves the colour as it is.
TColor MakeRGBColor(int red, int green, int blue, double a, double b, double c)
{
    if (b == a) return GetRGBColor(red, green, blue);
    // 1 at c = a, falling to 0 at c = b. For 200, 100, 50 with a = 0, b = 10 and c = 6 the factor
    // is 0.4 and the result 102, 40, 20, the largest component being counted as 255.
    const double factor = (b - c) / (b - a);
    // Clamped before the cast, because c outside a to b gives a negative factor or one above 1.
    auto scaled = [](double v) { return static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    int rgb[3] = {red, green, blue};
    int largest = 0;
    // The comparison is strict, so on a tie the earlier component counts as the largest.
    for (int i = 1; i < 3; ++i)
        if (rgb[i] > rgb[largest]) largest = i;
    for (int i = 0; i < 3; ++i) rgb[i] = scaled((i == largest ? 255.0 : rgb[i]) * factor);
    return GetRGBColor(rgb[0], rgb[1], rgb[2]);
}

TColor MakeRGBColor(TColor color, double a, double b, double c)
{
    int r = 0, g = 0, bl = 0;
    GetRGBValues(color, r, g, bl);
    return MakeRGBColor(r, g, bl, a, b, c);
}

// ---------------------------------------------------------------------------
// Drawing and controls.

// As many bands as the rectangle is wide (horizontal) or high, at most 256,
// from the first colour to the second; the first band lies at the right
// (horizontal) or bottom edge.
void VYRGradientFill(TVYRCanvas* canvas, const TRect& rect, TColor first, TColor second, bool horizontal)
{
    if (canvas == nullptr) return;
    // A rectangle without extent in the running direction draws nothing.
    const int extent = horizontal ? rect.Width() : rect.Height();
    if (extent <= 0) return;
    const int bands = std::min(extent, 256);
    int from[3], to[3];
    GetRGBValues(first, from[0], from[1], from[2]);
    GetRGBValues(second, to[0], to[1], to[2]);
    for (int i = 0; i < bands; ++i) {
        int rgb[3];
        // Dividing by bands - 1 gives the last band exactly the second colour. A single band would
        // divide by zero, so it takes the first colour.
        for (int k = 0; k < 3; ++k)
            rgb[k] =
                bands == 1
                    ? from[k]
                    : static_cast<int>(std::lround(from[k] + (to[k] - from[k]) * static_cast<double>(i) / (bands - 1)));
        // Band i covers [extent*i/bands, extent*(i+1)/bands) measured from the far edge.
        const int near = static_cast<int>(static_cast<long>(extent) * i / bands);
        // The far edge of one band is the near edge of the next, computed by the same formula, so
        // rounding leaves no gap or overlap. With an extent of 1000 and 256 bands the first two
        // cover 0 to 3 and 3 to 7.
        const int far = static_cast<int>(static_cast<long>(extent) * (i + 1) / bands);
        TRect band = rect;
        if (horizontal) {
            band.Right = rect.Right - near;
            band.Left = rect.Right - far;
        } else {
            band.Bottom = rect.Bottom - near;
            band.Top = rect.Bottom - far;
        }
        canvas->FillRect(band, GetRGBColor(rgb[0], rgb[1], rgb[2]));
    }
}

void VYRGradient1a(TVYRCanvas* canvas, const TRect& rect, bool horizontal)
{
    VYRGradientFill(canvas, rect, clWhite, clSilver, horizontal);
}

void VYRGradient1b(TVYRCanvas* canvas, const TRect& rect, bool horizontal)
{
    VYRGradientFill(canvas, rect, clSilver, clWhite, horizontal);
}

void VYRTextOut(TVYRCanvas* canvas, const TRect& rect, TEHighlightPos highlight, bool horizontal, TColor color1,
                TColor color2, TColor textColor, TAlignment alignment, const std::string& text)
{
    if (canvas == nullptr) return;
    // VYRGradientFill starts with its first colour at the right, so for a horizontal run color1
    // ends up at the side the highlight names, or in the middle for hlpCenter.
    switch (highlight) {
    case hlpLeft: VYRGradientFill(canvas, rect, color2, color1, horizontal); break;
    case hlpRight: VYRGradientFill(canvas, rect, color1, color2, horizontal); break;
    case hlpCenter: {
        TRect left = rect;
        TRect right = rect;
        // Both halves share this edge; with an odd width the right one is a pixel wider.
        left.Right = right.Left = rect.Left + rect.Width() / 2;
        VYRGradientFill(canvas, left, color1, color2, horizontal);
        VYRGradientFill(canvas, right, color2, color1, horizontal);
        break;
    }
    }
    const int width = canvas->TextWidth(text);
    const int y = rect.Top + (rect.Height() - canvas->TextHeight(text)) / 2;
    // Centred unless one of the next two lines moves the text to an edge, two pixels away from it.
    int x = rect.Left + (rect.Width() - width) / 2;
    if (alignment == taLeftJustify) x = rect.Left + 2;
    if (alignment == taRightJustify) x = rect.Right - 2 - width;
    canvas->TextOut(x, y, text, textColor);
}

void VYRTextOut1(TVYRCanvas* canvas, const TRect& rect, TEHighlightPos highlight, bool horizontal, TAlignment alignment,
                 const std::string& text)
{
    VYRTextOut(canvas, rect, highlight, horizontal, clWhite, clSilver, clBlack, alignment, text);
}

// Fills the parent's client area with the control, less the margin on all four sides.
void ResizeControl(const TVYRControl* parent, TVYRControl*& control, int margin)
{
    if (parent == nullptr || control == nullptr) return;
    const TRect client = parent->ClientRect();
    control->SetBoundsRect({client.Left + margin, client.Top + margin, client.Right - margin, client.Bottom - margin});
}

// Keeps the control's size and moves it alone. One larger than the client area sticks out on both
// sides.
void CenterControl(const TVYRControl* parent, TVYRControl*& control)
{
    if (parent == nullptr || control == nullptr) return;
    const TRect client = parent->ClientRect();
    const TRect bounds = control->BoundsRect();
    const int left = client.Left + (client.Width() - bounds.Width()) / 2;
    const int top = client.Top + (client.Height() - bounds.Height()) / 2;
    control->SetBoundsRect({left, top, left + bounds.Width(), top + bounds.Height()});
}

// The category's master action ("A" + category) is enabled exactly when some
// other action of the category is.
void UpdateActionWithCategory(TVYRAction* action, bool enabled, bool follow)
{
    if (action == nullptr) return;
    // Set before the scan below, so that the action's new state already counts for its category.
    action->Enabled = enabled;
    if (!follow || action->ActionList == nullptr || action->Category.empty()) return;
    const std::string masterName = "A" + action->Category;
    TVYRAction* master = nullptr;
    bool anyEnabled = false;
    for (TVYRAction* a : action->ActionList->Actions) {
        if (a == nullptr) continue;
        // The master's own state is kept out of the count; otherwise, once enabled, it would keep
        // itself enabled.
        if (a->Name == masterName)
            master = a;
        else if (a->Category == action->Category && a->Enabled)
            anyEnabled = true;
    }
    if (master != nullptr) master->Enabled = anyEnabled;
}

// ---------------------------------------------------------------------------
// Published-property access.

void IterateProperties(TVYRPersistent* instance, const TTypeKinds& kinds, const TPropCallBackObject& callback,
                       bool storedOnly, int userData, const std::string& lastNames, const std::string& excludedNames,
                       const TEIterateOptions&)
{
    if (instance == nullptr || !callback) return;
    const std::vector<std::string> last = SplitNames(lastNames);
    const std::vector<std::string> excluded = SplitNames(excludedNames);
    const std::vector<TPropInfo>& props = instance->PublishedProperties();
    // Applied in both passes, so an excluded name is skipped even if it also stands in lastNames.
    auto eligible = [&](const TPropInfo& p) {
        return kinds.Contains(p.PropType.Kind) && !NameInList(p.Name, excluded) && (!storedOnly || p.Stored);
    };
    for (const TPropInfo& p : props)
        if (eligible(p) && !NameInList(p.Name, last)) callback(instance, &p, userData);
    for (const std::string& name : last)
        for (const TPropInfo& p : props)
            if (plat::EqualsIgnoringCase(p.Name, name) && eligible(p)) callback(instance, &p, userData);
}

void IterateProperties(TVYRPersistent* instance, const TTypeKinds& kinds, TPropCallBackGlobal callback, bool storedOnly,
                       int userData, const std::string& lastNames, const std::string& excludedNames,
                       const TEIterateOptions& options)
{
    if (callback == nullptr) return;
    // Wraps the plain function so that both kinds of callback share one traversal.
    IterateProperties(instance, kinds, TPropCallBackObject(callback), storedOnly, userData, lastNames, excludedNames,
                      options);
}

// Converts the value to what the property's kind takes before calling its setter: the text "12"
// reaches an integer property as 12, and true as 1. Class references go as integers, variants go
// unchanged, and kinds not listed are ignored.
void SetPropValueByPropInfo(TVYRPersistent* instance, const TPropInfo* property, const TVariant& value)
{
    if (instance == nullptr || property == nullptr || !property->Set) return;
    const TTypeKind kind = property->PropType.Kind;
    if (IsOrdinalKind(kind) || kind == tkClass)
        property->Set(*instance, TVariant(OrdinalOfVariant(value)));
    else if (kind == tkFloat)
        property->Set(*instance, TVariant(FloatOfVariant(value)));
    else if (IsTextKind(kind) || kind == tkWChar)
        property->Set(*instance, TVariant(TextOfVariant(value)));
    else if (kind == tkVariant)
        property->Set(*instance, value);
}

const TTypeInfo* GetPTypeInfo(const TPropInfo* property) { return property != nullptr ? &property->PropType : nullptr; }

// Changes true into the integer 1; false and other values come back as they are.
TVariant CorrectBool(const TVariant& value)
{
    if (const auto* b = std::get_if<bool>(&value); b != nullptr && *b) return TVariant(std::int64_t{1});
    return value;
}

// The reading side of SetPropValueByPropInfo, with the same grouping of kinds, so a value read
// here can be written back. Without a getter, or for other kinds, the variant is empty.
TVariant GetPropValueByPropInfo(const TVYRPersistent* instance, const TPropInfo* property)
{
    if (instance == nullptr || property == nullptr || !property->Get) return TVariant();
    const TTypeKind kind = property->PropType.Kind;
    const TVariant value = property->Get(*instance);
    if (IsOrdinalKind(kind) || kind == tkClass) return TVariant(OrdinalOfVariant(value));
    if (kind == tkFloat) return TVariant(FloatOfVariant(value));
    if (IsTextKind(kind) || kind == tkWChar) return TVariant(TextOfVariant(value));
    if (kind == tkVariant) return value;
    return TVariant();
}

// Writes the property as text, with "." as shown by GeneralFloatText for floating kinds and
// ordinals as decimal numbers. Unknown names and kinds not handled below give an empty text.
std::string GetPropValueAsString(const TVYRPersistent* instance, const std::string& name, bool quoted)
{
    if (instance == nullptr) return std::string();
    const TPropInfo* p = instance->FindProperty(name);
    if (p == nullptr || !p->Get) return std::string();
    const TTypeKind kind = p->PropType.Kind;
    const TVariant value = p->Get(*instance);
    if (kind == tkFloat) return GeneralFloatText(FloatOfVariant(value));
    if (kind == tkString || kind == tkLString) {
        const std::string text = TextOfVariant(value);
        // Inner quotes are doubled inside the enclosing ones, so it's becomes 'it''s'.
        return quoted ? "'" + RedoubleSymbol("'", text) + "'" : text;
    }
    if (kind == tkInteger || kind == tkChar || kind == tkEnumeration || kind == tkSet)
        return std::to_string(OrdinalOfVariant(value));
    return std::string();
}

// ---------------------------------------------------------------------------
// Time, processes and files.

// There is no network time-of-day query on this platform: the failure result.
TDateTime GetRemoteDateTime(const std::string&) { return 0; }

std::int64_t GetRemoteTimeDifferenceMSec(const std::string& serverName)
{
    const TDateTime remote = GetRemoteDateTime(serverName);
    // 0 is the failure mark of GetRemoteDateTime, not a date; taking it as one would give a
    // difference of more than a century.
    if (remote == 0) return 0;
    return TimeDifferenceMSec(NowDateTime(), remote);
}

std::int64_t TimeDifferenceMSec(TDateTime first, TDateTime second)
{
    // Positive when second is later; half a day gives 43200000. Rounding is needed because most
    // milliseconds have no exact value as a fraction of a day.
    return static_cast<std::int64_t>(std::llround((second - first) * kMSecsPerDay));
}

// 3725000 gives 1 hour, 2 minutes and 5 seconds; left-over milliseconds are dropped. A negative
// duration leaves the structure unchanged.
void FillTimeStructure(TSTimeStructure* structure, std::int64_t milliseconds)
{
    if (structure == nullptr || milliseconds < 0) return;
    const std::int64_t hours = milliseconds / 3600000;
    std::int64_t rest = milliseconds % 3600000;
    // Capped, since a longer duration would wrap around in 16 bits.
    structure->Hours = static_cast<std::uint16_t>(std::min<std::int64_t>(hours, UINT16_MAX));
    structure->Minutes = static_cast<std::uint16_t>(rest / 60000);
    rest %= 60000;
    structure->Seconds = static_cast<std::uint16_t>(rest / 1000);
}

int VYRGetCurrentProcessId() { return static_cast<int>(getpid()); }

std::intptr_t VYRCreateProcess(const std::string& programPath, const std::string& parameters)
{
    return VYRCreateProcess(programPath, SplitParameters(parameters));
}

// Answers the process id, or 0 when the path is empty or the start fails. The arguments are passed
// one by one, so blanks inside them need no quoting, unlike in the overload with a parameter text.
std::intptr_t VYRCreateProcess(const std::string& programPath, const std::vector<std::string>& arguments)
{
    if (programPath.empty()) return 0;
    return static_cast<std::intptr_t>(Spawn(programPath, arguments, std::string()));
}

// Starts a program, or opens a document through xdg-open. The tests run from the request to the
// file, and the first that fails sets the code; 32 and below mean failure and bring up a message
// box.
int qorShellExec(const std::string& operation, const std::string& file, const std::string& parameters,
                 const std::string& folder, int)
{
    constexpr int kSuccess = 42;  // any code above 32
    constexpr int kFileNotFound = 2;
    constexpr int kPathNotFound = 3;
    constexpr int kNoAssociation = 31;

    int code = kSuccess;
    std::string path = file;
    // A bare name is looked for in the given folder first; if it is not there, it stays bare and
    // can still be found on PATH.
    if (!file.empty() && file.find('/') == std::string::npos && !folder.empty() &&
        std::filesystem::exists(plat::JoinPath(folder, file)))
        path = plat::JoinPath(folder, file);
    // An empty operation means open; other verbs are refused.
    const bool opens = operation.empty() || plat::EqualsIgnoringCase(operation, "open");
    if (!opens)
        code = kNoAssociation;
    else if (!folder.empty() && !plat::DirectoryExists(folder))
        code = kPathNotFound;
    else if (file.empty())
        code = kFileNotFound;
    else if (IsExecutableFile(path) || (path.find('/') == std::string::npos && ProgramOnPath(path)))
        code = Spawn(path, SplitParameters(parameters), folder) != 0 ? kSuccess : kFileNotFound;
    else if (!std::filesystem::exists(path))
        code = kFileNotFound;
    else if (!ProgramOnPath("xdg-open"))
        code = kNoAssociation;
    else
        code = Spawn("xdg-open", {path}, folder) != 0 ? kSuccess : kNoAssociation;

    if (code <= 32)
        plat::ShowMessage("Cannot execute command:\r" + operation + " " + file + " " + parameters + " " + folder +
                          "\rError Code = " + std::to_string(code));
    return code;
}

// Makes sure the file exists, with its folders, and adds a line when append is set. Without append
// the text is not written.
void LogMessage(const std::string& fileName, const std::string& text, bool append)
{
    if (!plat::FileExists(fileName)) {
        const auto slash = fileName.rfind('/');
        if (slash != std::string::npos && !ForceFolders(fileName.substr(0, slash))) return;
        // Mode "a" creates the file without emptying one that has appeared since the test.
        if (std::FILE* created = LoggedFOpen(fileName, "a")) std::fclose(created);
    }
    if (!append) return;
    std::FILE* file = LoggedFOpen(fileName, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%ld, %s\n", MilliSecondsSinceLocalMidnight(), text.c_str());
    std::fclose(file);
}

// ---------------------------------------------------------------------------
// Password scrambler.

bool SetPW(const std::string& password, std::string& scrambled)
{
    scrambled.clear();
    if (password.empty()) return true;
    std::vector<int> groups;
    for (std::size_t i = 0; i < password.size(); ++i)
        groups.push_back((static_cast<unsigned char>(password[i]) + PositionKey(i)) % 256);
    scrambled = plat::Format("%0*d", kCheckDigits, CheckOfGroups(groups));
    // The fixed width with leading zeros is what lets RetrievePW cut the groups apart without
    // separators.
    for (int g : groups) scrambled += plat::Format("%0*d", kGroupDigits, g);
    return !scrambled.empty();
}

// Undoes SetPW after testing length, digits, group range and check. The password is cleared first,
// so it stays empty whenever the answer is false.
bool RetrievePW(const std::string& scrambled, std::string& password)
{
    password.clear();
    if (scrambled.empty()) return true;
    // A valid text has the check and at least one whole group, so its length is 6, 9, 12 and so
    // on.
    if (scrambled.size() <= kCheckDigits || (scrambled.size() - kCheckDigits) % kGroupDigits != 0) return false;
    // stoi would accept blanks and signs, so each character is tested before any group is
    // converted.
    for (char c : scrambled)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    std::vector<int> groups;
    for (std::size_t i = kCheckDigits; i < scrambled.size(); i += kGroupDigits) {
        const int g = std::stoi(scrambled.substr(i, kGroupDigits));
        // SetPW stores values modulo 256, so a larger group cannot come from it.
        if (g > 255) return false;
        groups.push_back(g);
    }
    // Compared before the bytes are restored, so a text whose digits do not fit its check yields
    // no password.
    if (std::stoi(scrambled.substr(0, kCheckDigits)) != CheckOfGroups(groups)) return false;
    std::string restored;
    // Adding 256 keeps the difference from going negative: group 5 at position 0 gives 5 - 41 +
    // 256 = 220. Once is enough, as keys stay below 256.
    for (std::size_t i = 0; i < groups.size(); ++i)
        restored += static_cast<char>((groups[i] - PositionKey(i) + 256) % 256);
    password = restored;
    return !password.empty();
}
