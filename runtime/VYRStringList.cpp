/*
 * Keeps an ordered list of text lines, each paired with an object pointer. An index that Valid
 * rejects is ignored or answered with false, an empty string or null, so Strings alone cannot tell
 * a blank line from a missing one. Sorting moves whole lines through Exchange, which keeps each
 * text with its object.
 */
#include "runtime/VYRStringList.h"

#include <utility>

#include "platform/Text.h"
#include "runtime/IndexQuickSort.h"

namespace {

bool NeedsQuotes(const std::string& text)
{
    // Quoting empty text keeps a list of one blank line ("") distinct from an empty list.
    if (text.empty()) return true;
    for (char c : text) {
        // Where char is signed, bytes above 127 would be negative without this cast and pass the
        // <= 32 test.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || c == ',' || c == '"') return true;
    }
    return false;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

int TVYRStringList::Add(const std::string& text, TVYRPersistent* object)
{
    lines_.push_back({text, object});
    return Count() - 1;
}

bool TVYRStringList::Insert(int index, const std::string& text, TVYRPersistent* object)
{
    // Count() itself is accepted here and appends.
    if (index < 0 || index > Count()) return false;
    lines_.insert(lines_.begin() + index, Line{text, object});
    return true;
}

bool TVYRStringList::Delete(int index)
{
    if (!Valid(index)) return false;
    lines_.erase(lines_.begin() + index);
    return true;
}

void TVYRStringList::Exchange(int index1, int index2)
{
    if (!Valid(index1) || !Valid(index2)) return;
    std::swap(lines_[static_cast<std::size_t>(index1)], lines_[static_cast<std::size_t>(index2)]);
}

std::string TVYRStringList::Strings(int index) const
{
    return Valid(index) ? lines_[static_cast<std::size_t>(index)].Text : std::string();
}

TVYRPersistent* TVYRStringList::Objects(int index) const
{
    return Valid(index) ? lines_[static_cast<std::size_t>(index)].Object : nullptr;
}

void TVYRStringList::SetString(int index, const std::string& text)
{
    if (Valid(index)) lines_[static_cast<std::size_t>(index)].Text = text;
}

int TVYRStringList::IndexOf(const std::string& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (plat::EqualsIgnoringCase(lines_[static_cast<std::size_t>(i)].Text, text)) return i;
    return -1;
}

// Searching for null finds the first line that has no object.
int TVYRStringList::IndexOfObject(const TVYRPersistent* object) const
{
    for (int i = 0; i < Count(); ++i)
        if (lines_[static_cast<std::size_t>(i)].Object == object) return i;
    return -1;
}

// The lines a, b c and d"e give a,"b c","d""e".
std::string TVYRStringList::CommaText() const
{
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += ',';
        out += NeedsQuotes(lines_[i].Text) ? Quoted(lines_[i].Text) : lines_[i].Text;
    }
    return out;
}

void TVYRStringList::CustomSort(const CompareFunc& compare)
{
    if (Count() > 1 && compare) QuickSort(0, Count() - 1, compare);
}

void TVYRStringList::QuickSort(int low, int high, const CompareFunc& compare)
{
    // compare gets current positions, not texts, and swaps happen between calls, so it must read
    // the lines afresh each time.
    QuickSortIndices(
        low, high, [&](int i, int j) { return compare(*this, i, j); }, [this](int i, int j) { Exchange(i, j); });
}
