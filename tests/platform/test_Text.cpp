// Number and date text in the C locale.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <locale.h>
#include <random>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace plat;

namespace {

// glibc keeps (and never frees) the search list it builds from LOCPATH when a
// locale is opened; that is not ours to report.
struct IgnoreLibraryLeaks {
#if defined(__SANITIZE_ADDRESS__)
    // The disable and enable calls must pair up, which the object's scope ensures even when the
    // test is skipped or an assertion returns early.
    IgnoreLibraryLeaks() { __lsan_disable(); }
    ~IgnoreLibraryLeaks() { __lsan_enable(); }
#endif
};

// Whether the text has the shape of the pattern: '9' stands for a digit, any
// other character for itself.
bool HasShape(const std::string& text, const std::string& pattern)
{
    // Equal lengths are settled first, since the loop indexes the pattern by the text's positions.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

bool LocaleAvailable(const char* name)
{
    // Opens the locale without making it current, so probing leaves the process's formatting
    // alone.
    locale_t probe = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (!probe) return false;
    freelocale(probe);
    return true;
}

// A German locale (comma as decimal separator): the installed one, or one
// compiled from the locale sources into a private folder. Empty when neither.
std::string GermanLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (LocaleAvailable(name)) return name;
    // The process number keeps test runs in parallel from writing into the same folder.
    const auto folder = std::filesystem::temp_directory_path() / ("venq-locales-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // localedef can exit with an error status for mere warnings and still write the locale, so
    // only a missing result counts as failure.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder / "de_DE.UTF-8")) return "";
    // Has to be set before the probe below, because glibc looks at LOCPATH when a locale is
    // opened.
    setenv("LOCPATH", folder.c_str(), 1);
    return LocaleAvailable("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

}  // namespace

TEST(Text, NumbersStayInTheCLocaleUnderAGermanLocale)
{
    [[maybe_unused]] IgnoreLibraryLeaks ignore;
    const std::string german = GermanLocale();
    if (german.empty()) GTEST_SKIP() << "no German locale available";
    ASSERT_NE(std::setlocale(LC_ALL, german.c_str()), nullptr);
    char local[32];
    std::snprintf(local, sizeof local, "%g", 1.5);
    EXPECT_STREQ(local, "1,5");  // the locale is really in effect

    EXPECT_EQ(Format("%g", 1.5), "1.5");
    // The first number has 11 characters and gets three spaces to reach 14; the second has 16 and
    // must not be cut to the width.
    EXPECT_EQ(Format("%14.9f|%14.9e", 0.25, -1234.5), "   0.250000000|-1.234500000e+03");
    double value = 0;
    EXPECT_TRUE(TryTextToFloat("1.5", value));
    EXPECT_EQ(value, 1.5);
    // The comma is refused even though it is the decimal separator of the locale in effect.
    EXPECT_FALSE(TryTextToFloat("1,5", value));
    EXPECT_EQ(FormatFloatHash(0.125, 7), ".125");
    // The locale is process-wide, and later tests compare with snprintf output or expect a decimal
    // point.
    std::setlocale(LC_ALL, "C");
}

TEST(Text, AppendedNumbersAreTheBytesPrintfWrites)
{
    // The result writers moved from fprintf to AppendNumber: the files must not
    // change by a byte, including halfway cases, signs of zero, huge and tiny
    // values and values wider than the field.
    const double values[] = {0.0,          -0.0,      1.0,        -1.0,   0.5,           2.5e-10,      -2.5e-10,
                             1e-300,       -1e-300,   123456.789, 1e22,   -3.0000000005, 0.0000000005, 1.2345678905,
                             9.9999999995, 1e308,     -1e308,     5e-324, 2.0 / 3.0,     -7.25e-5,     0.1,
                             INFINITY,     -INFINITY, NAN,        -NAN};
    struct Case {
        char conversion;
        int width, precision;
    };
    const Case cases[] = {{'f', 14, 9}, {'e', 14, 9}, {'g', 0, 6}, {'f', 0, 6}, {'g', 12, 3}, {'e', 0, 0}};
    for (const Case& c : cases)
        for (double v : values) {
            char format[16], expected[512];
            // Builds the printf format from the case: {'f', 14, 9} becomes "%14.9f". A width of 0
            // is read as the zero flag, which does nothing without a width.
            std::snprintf(format, sizeof format, "%%%d.%d%c", c.width, c.precision, c.conversion);
            std::snprintf(expected, sizeof expected, format, v);
            // The leading "x" shows that AppendNumber adds to the string and does not replace it.
            std::string text = "x";
            AppendNumber(text, v, c.conversion, c.width, c.precision);
            EXPECT_EQ(text, std::string("x") + expected) << format << " of " << v;
        }
}

TEST(Text, FixedNumbersRoundAsPrintfDoesOverEveryMagnitude)
{
    // Fixed notation with up to nine decimals has its own integer path: compare
    // it with printf over random values of every size it takes and beyond,
    // and over exact ties (which round to even).
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> power(-14, 11);
    std::vector<double> values = {0.5,    1.5,         2.5,         -2.5,   0.125, 0.375,
                                  -0.625, 999999999.5, 999999998.5, 0.0005, 1e9,   -1e9};
    for (int k = 0; k < 20000; ++k) values.push_back(mantissa(random) * std::pow(10.0, power(random)));
    // Small integers divided by powers of two are exact in binary, so many of them are true ties:
    // 5 halved is 2.5, which must print as 2 with no decimals.
    for (int k = 0; k < 2000; ++k) values.push_back(std::ldexp(static_cast<double>(random() % 4096), -(k % 14)));
    for (double v : values)
        for (int precision : {0, 1, 2, 3, 6, 9}) {
            char expected[512];
            std::snprintf(expected, sizeof expected, "%14.*f", precision, v);
            std::string text;
            AppendNumber(text, v, 'f', 14, precision);
            // Stops at the first mismatch, as the loops make 132,072 comparisons and a single
            // fault could flood the log.
            ASSERT_EQ(text, expected) << "precision " << precision << " of " << v;
        }
}

TEST(Text, FormatHasNoLengthLimit)
{
    const std::string longText(5000, 'x');
    EXPECT_EQ(Format("[%s]", longText.c_str()), "[" + longText + "]");
    EXPECT_EQ(Format("%s", ""), "");
}

TEST(Text, ReadingAcceptsOnlyWholeNumbers)
{
    // Overflow is an error but underflow is not: "1e999" is refused, while "1e-320", a subnormal
    // number, is read. Blanks around a number are allowed, a second number after it is not.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1.5", true, 1.5},      {" -2.5e-3 ", true, -2.5e-3},
                 {"7", true, 7},          {"", false, 0},
                 {"  ", false, 0},        {"abc", false, 0},
                 {"1.5x", false, 0},      {"1.5 2", false, 0},
                 {"1e999", false, 0},     {"nan", false, 0},
                 {"1e-320", true, 1e-320}};
    for (const auto& c : cases) {
        // Starts at -1 so that a failed read must be seen to store 0.
        double value = -1;
        EXPECT_EQ(TryTextToFloat(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    long long whole = -1;
    EXPECT_TRUE(TryTextToInt(" -42 ", whole));
    EXPECT_EQ(whole, -42);
    EXPECT_FALSE(TryTextToInt("4.2", whole));
    EXPECT_EQ(whole, 0);
    // Twenty nines exceed the largest long long, about 9.2e18, and must be refused, not wrapped or
    // clamped.
    EXPECT_FALSE(TryTextToInt("99999999999999999999", whole));
}

TEST(Text, ThrowingConversionsNameTheText)
{
    EXPECT_EQ(StrToFloat("2.25"), 2.25);
    EXPECT_EQ(StrToInt("12"), 12);
    try {
        StrToFloat("1,5");
        // Without this line the test would pass silently when nothing is thrown.
        FAIL() << "no error raised";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'1,5' is not a valid floating point value");
    }
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(Text, HashPictureRoundsHalfAwayAndDropsZeros)
{
    // With 7 decimals, 6e-8 is 0.6 of the last place and rounds up to ".0000001", while 4e-8 is
    // 0.4 and leaves an empty text. -0.125 with 2 decimals gives "-.13", where printf's rounding
    // to even gives "-0.12". A negative value that rounds to zero keeps no sign.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{0.5, 7, ".5"},
                 {2.0, 7, "2"},
                 {0.0, 7, ""},
                 {4e-8, 7, ""},
                 {6e-8, 7, ".0000001"},
                 {-0.125, 2, "-.13"},
                 {0.125, 2, ".13"},
                 {1.23456789, 7, "1.2345679"},
                 {0.99999999, 7, "1"},
                 {-1e-9, 7, ""},
                 {123456.0, 2, "123456"},
                 {1e20, 2, "100000000000000000000"},
                 {-3.14159, 0, "-3"},
                 {9.5, 0, "10"},
                 {0.1 + 0.2, 6, ".3"}};
    for (const auto& c : cases) EXPECT_EQ(FormatFloatHash(c.value, c.decimals), c.text) << c.value;
}

TEST(Text, EqualityIgnoresOnlyTheCaseOfAsciiLetters)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the length, so the text after an embedded zero byte is compared too. "["
    // and "{", "@" and "`", and the two high bytes differ by 0x20 just as letter cases do, so
    // ignoring that bit without checking for letters would wrongly match them.
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"MEM_LOG"sv, "mem_log"sv, true}, {"Open"sv, "oPEN"sv, true}, {""sv, ""sv, true},    {"x\0y"sv, "X\0Y"sv, true},
        {"abc"sv, "abcd"sv, false},       {"a-b"sv, "a_b"sv, false},  {"["sv, "{"sv, false}, {"@"sv, "`"sv, false},
        {"\xC4"sv, "\xE4"sv, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Swapping the arguments checks that neither side is treated specially.
        EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Text, DateAndTimeAreOneTokenEachInAFixedForm)
{
    const std::string date = DateText();
    EXPECT_TRUE(HasShape(date, "99/99/9999")) << date;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%d/%m/%Y", &local);
    if (local.tm_hour != 23 || local.tm_min != 59) {
        EXPECT_EQ(date, expected);
    }
    // The clock moves on between calls, so only the shape can be compared.
    EXPECT_TRUE(HasShape(TimeText(), "99:99:99")) << TimeText();
    EXPECT_TRUE(HasShape(DateTimeText(), "99/99/9999 99:99:99")) << DateTimeText();
}

TEST(Text, SleepWaitsAtLeastTheTime)
{
    const auto start = std::chrono::steady_clock::now();
    Sleep(20);
    // Only a lower bound is checked, since a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    Sleep(0);
}
