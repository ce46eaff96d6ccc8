#pragma once
// Number and date text in the C locale, whatever locale the process or user
// has set: the decimal separator is always ".".
#include <locale.h>

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// printf-style formatting into a string of any length, in the C locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Appends the value as printf's "%<width>.<precision>f", "%<width>.<precision>e"
// or "%<width>.<precision>g" would write it in the C locale (the same bytes),
// several times faster: the writers of large result files format millions of
// numbers this way. conversion is 'f', 'e' or 'g'.
void AppendNumber(std::string& out, double value, char conversion, int width, int precision);

// Blank, tab, carriage return or line feed: what separates the numbers and
// names of a line in the module's text files.
bool IsBlank(char c);

// The tokens of a line, split at blanks (IsBlank); empty tokens are dropped.
std::vector<std::string> SplitAtBlanks(std::string_view line);

// Reads a whole text (surrounding blanks allowed) as a decimal number in the C
// locale. False, and value 0, when the text is not a number.
bool TryTextToFloat(std::string_view text, double& value);
bool TryTextToInt(std::string_view text, long long& value);

// Raised by the throwing conversions below.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// As TryTextToFloat/TryTextToInt, raising EConvertError with the text
// "'<text>' is not a valid floating point value" / "... integer value".
double StrToFloat(std::string_view text);
long long StrToInt(std::string_view text);

// True when the texts are equal but for the case of the ASCII letters A-Z;
// other bytes must match exactly, whatever the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The value with at most maxDecimals decimals, rounded half away from zero on
// its 18 significant decimal digits, without leading or trailing zeros: 0.5
// gives ".5", 2.0 gives "2", a value that rounds to zero gives "" (the
// "#.####" picture of the format routines).
std::string FormatFloatHash(double value, int maxDecimals);

// Today's local date in the short date form "dd/mm/yyyy" (one token).
std::string DateText();

// The local time of day in the long time form "hh:mm:ss" (24 hours).
std::string TimeText();

// DateText() + " " + TimeText().
std::string DateTimeText();

// Switches the calling thread to the C locale while it lives, so that the
// printf family writes numbers with a decimal point whatever locale the host
// process has set; the process-wide locale is left alone. Writers of result
// files hold one while they format numbers.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// Suspends the calling thread for the given milliseconds (0: yields).
void Sleep(unsigned milliseconds);

}  // namespace plat
