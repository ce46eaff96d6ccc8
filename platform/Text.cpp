#include "platform/Text.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace plat {

namespace {

locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Fixed notation with at most nine decimals of a finite value below 1e9, in
// integer arithmetic, rounded as printf rounds (to nearest, ties to even, on
// the exact binary value). The result writers print most of their numbers
// this way, and to_chars takes about twice as long for each. Returns the
// length written, or 0 when the value is outside this form.
std::size_t FixedDigits(char* digits, double value, int precision)
{
    static constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};
    if (precision < 0 || precision > 9 || !std::isfinite(value) || std::fabs(value) >= 1e9) return 0;
    // |value| = mantissa * 2^-shift exactly, from the bits of the double; as
    // |value| < 2^30, the mantissa is below 2^53 and the shift at least 23.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t stored = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biasedExponent == 0 ? stored : stored | (std::uint64_t{1} << 52);
    const int shift = biasedExponent == 0 ? 1074 : 1075 - biasedExponent;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[precision];
    std::uint64_t units = 0;  // |value| * 10^precision, rounded
    // scaled < 2^83: from a shift of 84 on, the value is below half a unit.
    if (shift < 84) {
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
        units = static_cast<std::uint64_t>(scaled >> shift);
        const unsigned __int128 rest = scaled & (one - 1), half = one >> 1;
        if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
    char* end = digits;
    if (std::signbit(value)) *end++ = '-';
    end = std::to_chars(end, digits + 40, units / kPowersOfTen[precision]).ptr;
    if (precision > 0) {
        *end++ = '.';
        std::uint64_t decimals = units % kPowersOfTen[precision];
        for (int k = precision - 1; k >= 0; --k, decimals /= 10) end[k] = static_cast<char>('0' + decimals % 10);
        end += precision;
    }
    return static_cast<std::size_t>(end - digits);
}

}  // namespace

std::string FormatV(const char* format, va_list args)
{
    CLocaleScope cLocale;
    va_list probe;
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void AppendNumber(std::string& out, double value, char conversion, int width, int precision)
{
    const std::chars_format format = conversion == 'e'   ? std::chars_format::scientific
                                     : conversion == 'g' ? std::chars_format::general
                                                         : std::chars_format::fixed;
    // Fixed notation of 1e308 with many decimals needs about 330 characters;
    // the field's padding goes in front, so that the text is one append.
    constexpr int kMaxWidth = 64;
    char text[kMaxWidth + 400];
    char* digits = text + kMaxWidth;
    std::size_t length = conversion == 'f' ? FixedDigits(digits, value, precision) : 0;
    if (length == 0) {
        const std::to_chars_result written = std::to_chars(digits, digits + 400, value, format, precision);
        length = written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - digits) : 0;
    }
    const std::size_t padding = width > 0 && length < static_cast<std::size_t>(width) ? width - length : 0;
    if (padding > kMaxWidth)
        out.append(padding, ' ');
    else
        std::fill(digits - padding, digits, ' ');
    const std::size_t inBuffer = padding > kMaxWidth ? 0 : padding;
    out.append(digits - inBuffer, length + inBuffer);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string> SplitAtBlanks(std::string_view line)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) tokens.emplace_back(line.substr(start, i - start));
    }
    return tokens;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

bool TryTextToFloat(std::string_view text, double& value)
{
    value = 0.0;
    const std::string number(Trimmed(text));
    if (number.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod_l(number.c_str(), &end, CLocale());
    if (end != number.c_str() + number.size()) return false;
    // Overflow to infinity is not a number of the design; underflow to a
    // denormal or zero is a legitimate tiny value.
    if (errno == ERANGE && std::isinf(parsed)) return false;
    if (std::isnan(parsed)) return false;
    value = parsed;
    return true;
}

bool TryTextToInt(std::string_view text, long long& value)
{
    value = 0;
    const std::string number(Trimmed(text));
    if (number.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = strtoll_l(number.c_str(), &end, 10, CLocale());
    if (end != number.c_str() + number.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

double StrToFloat(std::string_view text)
{
    double value = 0.0;
    if (!TryTextToFloat(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

long long StrToInt(std::string_view text)
{
    long long value = 0;
    if (!TryTextToInt(text, value)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string FormatFloatHash(double value, int maxDecimals)
{
    if (!std::isfinite(value)) return Format("%g", value);
    if (maxDecimals < 0) maxDecimals = 0;
    // 18 significant digits: d.ddddddddddddddddde±x
    const std::string sci = Format("%.17e", std::fabs(value));
    std::string digits;
    for (char c : sci.substr(0, sci.find('e')))
        if (c != '.') digits += c;
    int exponent = std::atoi(sci.c_str() + sci.find('e') + 1);
    // Position (in digits) of the decimal point: digits[0..pointPos) are whole.
    int pointPos = exponent + 1;
    const int keep = pointPos + maxDecimals;  // digits kept after rounding
    if (keep < 0) return std::string();
    if (keep < static_cast<int>(digits.size())) {
        const bool roundUp = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (roundUp) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
    }
    // Spread the digits around the decimal point.
    std::string whole, fraction;
    for (int i = 0; i < static_cast<int>(digits.size()); ++i)
        (i < pointPos ? whole : fraction) += digits[static_cast<size_t>(i)];
    if (pointPos > static_cast<int>(digits.size())) whole.append(static_cast<size_t>(pointPos) - digits.size(), '0');
    if (pointPos < 0) fraction.insert(0, static_cast<size_t>(-pointPos), '0');
    while (!whole.empty() && whole.front() == '0') whole.erase(0, 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (whole.empty() && fraction.empty()) return std::string();
    std::string text = value < 0 ? "-" : "";
    text += whole;
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

static std::string DateOf(const std::tm& t)
{
    return Format("%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

static std::string TimeOf(const std::tm& t) { return Format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec); }

std::string DateText() { return DateOf(LocalNow()); }

std::string TimeText() { return TimeOf(LocalNow()); }

// One reading of the clock, so the date and time cannot straddle midnight.
std::string DateTimeText()
{
    const std::tm now = LocalNow();
    return DateOf(now) + " " + TimeOf(now);
}

CLocaleScope::CLocaleScope() : previous_(CLocale() != locale_t{} ? uselocale(CLocale()) : locale_t{}) {}

CLocaleScope::~CLocaleScope()
{
    if (previous_ != locale_t{}) uselocale(previous_);
}

void Sleep(unsigned milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace plat
