/*
 * Provides operations on arrays of doubles: access by index, sorting and packing, reversal of
 * matrices stored row by row, editing, conversion to and from comma text, and comparison. Indexes
 * are checked, and one outside the array is answered with 0, ignored or refused with false,
 * depending on the operation. Packing relies on sorted data, which is why DASSortAndPack sorts
 * first and DASMinInterval runs it on a copy. The text functions build on each other:
 * DASGeneralText writes the numbers for DASToCommaText and also decides how finely DASCompare
 * looks.
 */
#include "designdata/qorDoubleArraySupport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Text.h"
#include "runtime/vyrSysConst.h"

namespace {

bool InRange(const TDoubleArray& a, int i) { return i >= 0 && static_cast<std::size_t>(i) < a.size(); }

// Ascending order with every NaN after all numbers: a strict weak order even
// for data that holds NaN, which std::sort requires.
bool Before(double x, double y) { return x < y || (!std::isnan(x) && std::isnan(y)); }

}  // namespace

// A negative count is treated as 0 and empties the array.
void DASAllocate(TDoubleArray& a, int n) { a.resize(static_cast<std::size_t>(std::max(n, 0))); }
int DASLength(const TDoubleArray& a) { return static_cast<int>(a.size()); }

// The 0 for an index outside the array looks the same as a stored 0, so callers who need the
// difference must check DASLength.
double DASGetValue(const TDoubleArray& a, int i) { return InRange(a, i) ? a[static_cast<std::size_t>(i)] : 0.0; }

void DASSetValue(TDoubleArray& a, int i, double value)
{
    if (InRange(a, i)) a[static_cast<std::size_t>(i)] = value;
}

void DASCopy(TDoubleArray& dest, const TDoubleArray& src) { dest = src; }
void DASEmptyArray(TDoubleArray& a) { a.clear(); }
void DASClearArray(TDoubleArray& a) { a.clear(); }
void DASSwapDouble(double& x, double& y) { std::swap(x, y); }

// Both bounds are inclusive and are cut to the array first. An empty array makes hi -1, so the
// function returns before any iterator is formed.
void DASSort(TDoubleArray& a, int lo, int hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, DASLength(a) - 1);
    if (lo >= hi) return;
    std::sort(a.begin() + lo, a.begin() + hi + 1, Before);
}

// Expects ascending data and always keeps the first element.
void DASPackSorted(TDoubleArray& a)
{
    if (a.size() < 2) return;
    std::size_t kept = 1;
    // Each value is compared with the last one kept, not with its direct neighbour, so a run of
    // tiny steps cannot vanish as a whole. With a threshold t, the values 0, 0.6t, 1.2t become 0,
    // 1.2t. A NaN after the first element fails the comparison and is dropped.
    for (std::size_t i = 1; i < a.size(); ++i)
        if (std::fabs(a[i] - a[kept - 1]) >= SYC_DOUBLE_VALUE_PRESISSION) a[kept++] = a[i];
    a.resize(kept);
}

void DASSortAndPack(TDoubleArray& a)
{
    if (a.size() > 1) DASSort(a, 0, DASLength(a) - 1);
    DASPackSorted(a);
}

// Takes the elements in their stored order, so a descent gives a negative result: 0, 3, 2 has the
// steps 3 and -1 and returns -1.
double DASMinStep(const TDoubleArray& a)
{
    if (a.size() < 2) return 0;
    double step = a.back() - a.front();
    for (std::size_t i = 0; i + 1 < a.size(); ++i) step = std::min(step, a[i + 1] - a[i]);
    return step;
}

// Works on a sorted and packed copy, so the order of the input does not matter, near duplicates do
// not count as an interval and the caller's array stays unchanged.
double DASMinInterval(const TDoubleArray& a)
{
    TDoubleArray sorted = a;
    DASSortAndPack(sorted);
    if (sorted.size() < 2) return 0;
    double interval = sorted[1] - sorted[0];
    for (std::size_t i = 1; i + 1 < sorted.size(); ++i) interval = std::min(interval, sorted[i + 1] - sorted[i]);
    return interval;
}

void DASInvert(TDoubleArray& a) { std::reverse(a.begin(), a.end()); }

namespace {

bool IsMatrix(const TDoubleArray& a, int rows, int cols)
{
    // The signs are tested before the conversion to unsigned, and the product is formed in 64 bits
    // because two large int counts could overflow an int.
    return rows >= 0 && cols >= 0 &&
           static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) == a.size();
}

}  // namespace

// Reverses the order of the rows and leaves each row as it is: 1 2 3 / 4 5 6 becomes 4 5 6 / 1 2
// 3.
bool DASInvert2DRows(TDoubleArray& a, int rows, int cols)
{
    if (!IsMatrix(a, rows, cols)) return false;
    const std::size_t c = static_cast<std::size_t>(cols);
    // bottom is one past the lower row of the pair. With 3 rows the first and last are swapped,
    // then 2 < 2 ends the loop and the middle row stays.
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(rows); top + 1 < bottom; ++top, --bottom)
        std::swap_ranges(a.begin() + top * c, a.begin() + (top + 1) * c, a.begin() + (bottom - 1) * c);
    return true;
}

// Reverses the values within each row: 1 2 3 / 4 5 6 becomes 3 2 1 / 6 5 4.
bool DASInvert2DCols(TDoubleArray& a, int rows, int cols)
{
    if (!IsMatrix(a, rows, cols)) return false;
    const std::size_t c = static_cast<std::size_t>(cols);
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
        std::reverse(a.begin() + r * c, a.begin() + (r + 1) * c);
    return true;
}

// Removes all elements within the tolerance, both limits included, and returns false if there were
// none. The sign of the tolerance does not matter.
bool DASRemoveValue(TDoubleArray& a, double value, double tolerance)
{
    const double t = std::fabs(tolerance);
    const auto inside = [&](double e) { return value - t <= e && e <= value + t; };
    const auto first = std::remove_if(a.begin(), a.end(), inside);
    if (first == a.end()) return false;
    a.erase(first, a.end());
    return true;
}

// The integer is a position, not a value to look for.
bool DASRemoveValue(TDoubleArray& a, int i)
{
    if (!InRange(a, i)) return false;
    a.erase(a.begin() + i);
    return true;
}

bool DASInsertValue(TDoubleArray& a, int i, double value)
{
    // The position must be that of an existing element, which then moves up by one. A position
    // equal to the length is refused, so nothing can be inserted into an empty array.
    if (!InRange(a, i)) return false;
    a.insert(a.begin() + i, value);
    return true;
}

// Blanks (any character up to the space) separate items just as commas do, so a b,c gives three
// items. Two commas in a row enclose an empty item: a,,b gives a, an empty text and b.
TStringArray DASSplitCommaText(const std::string& text)
{
    TStringArray items;
    // A zero byte ends the text, as it ends the platform's texts.
    const std::size_t n = std::min(text.size(), text.find('\0'));
    const auto blank = [&](std::size_t p) { return p < n && static_cast<unsigned char>(text[p]) <= ' '; };
    std::size_t p = 0;
    while (blank(p)) ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            // Quoted item: "" stands for one quote; the item ends at the
            // closing quote (or at the end of the text).
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const std::size_t begin = p;
            while (p<n&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',') ++p;
            item.assign(text, begin, p - begin);
        }
        items.push_back(std::move(item));
        while (blank(p)) ++p;
        if (p < n && text[p] == ',') {
            // A comma as the very last character still announces an item, which the loop would not
            // reach, so the empty one is added here.
            if (p + 1 == n) items.emplace_back();
            do {
                ++p;
            } while (blank(p));
        }
    }
    return items;
}

TDoubleArray DASCommaTextToArray(const std::string& text)
{
    TDoubleArray values;
    for (const std::string& item : DASSplitCommaText(text)) {
        double value = 0;
        // An item that is not a number becomes 0 instead of being skipped, so later values keep
        // their positions: 1,x,3 gives 1, 0, 3.
        if (!plat::TryTextToFloat(item, value)) value = 0;
        values.push_back(value);
    }
    return values;
}

// Writes up to 15 significant digits, then strips the plus sign and the leading zeros of the
// exponent: 1E+20 becomes 1E20 and 1E-07 becomes 1E-7.
std::string DASGeneralText(double value)
{
    std::string text = plat::Format("%.15G", value);
    const std::size_t e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const std::size_t digits = exponent.find_first_not_of('0');
    exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
    return mantissa + "E" + sign + exponent;
}

std::string DASToCommaText(const TDoubleArray& a)
{
    std::string text;
    for (double v : a) text += DASGeneralText(v) + ",";
    if (!text.empty()) text.pop_back();
    return text;
}

namespace {

// Counts the characters after the point: 2 for 1.25, and 0 for a text without a point.
int DecimalsWritten(double value)
{
    const std::string text = DASGeneralText(value);
    const std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

bool DASCompare(const TDoubleArray& a, const TDoubleArray& b, bool approximate)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!approximate) {
            if (a[i] != b[i]) return false;
            continue;
        }
        // The value written with more decimals sets the scale, up to 6. At that limit 0.1234567
        // and 0.1234568 differ by only 0.1 unit and count as equal.
        const int k = std::min(std::max(DecimalsWritten(a[i]), DecimalsWritten(b[i])), 6);
        // Values one unit of the last written decimal apart (1.6 and 1.7) must
        // stay unequal even when the binary difference rounds to just below
        // one unit, so the unit is shrunk by a relative hair.
        constexpr double oneUnit = 1.0 - 1e-9;
        // The negated form makes a NaN difference count as unequal.
        if (!(std::fabs(a[i] - b[i]) * std::pow(10.0, k) < oneUnit)) return false;
    }
    return true;
}
