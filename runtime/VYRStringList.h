#pragma once
// An ordered list of texts, each line with an attached object that the list
// does not own. The object model keeps its items in one (line text = the
// item's name, line object = the item), the sub-manager message block carries
// one, and the property routines fill them.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TVYRPersistent;

class TVYRStringList {
public:
    struct Line {
        std::string Text;
        TVYRPersistent* Object = nullptr;
    };

    // Comparison of the custom sort: (list, index 1, index 2) -> <0, 0, >0.
    using CompareFunc = std::function<int(TVYRStringList& list, int index1, int index2)>;

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }

    // Appends a line and returns its index.
    int Add(const std::string& text, TVYRPersistent* object = nullptr);
    // Inserts a line before the index (0 .. Count); false outside that range.
    bool Insert(int index, const std::string& text, TVYRPersistent* object = nullptr);
    // Removes the line at the index; false outside 0 .. Count-1.
    bool Delete(int index);
    void Clear() { lines_.clear(); }
    // Exchanges two lines; nothing when either index is outside the list.
    void Exchange(int index1, int index2);

    // Line text and object by index; empty text / none outside the list.
    std::string Strings(int index) const;
    TVYRPersistent* Objects(int index) const;
    void SetString(int index, const std::string& text);

    // Index of the first line whose text equals the text without regard to
    // (ASCII) case; -1 when none.
    int IndexOf(const std::string& text) const;
    // Index of the first line holding the object (identity); -1 when none.
    int IndexOfObject(const TVYRPersistent* object) const;

    // The lines joined by ",", a line quoted with double quotes (inner quotes
    // doubled) when it is empty or holds a blank, a comma, a quote or a control
    // character.
    std::string CommaText() const;

    // Partition-exchange sort with the comparison (not stable).
    void CustomSort(const CompareFunc& compare);

    const std::vector<Line>& Lines() const { return lines_; }

private:
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    void QuickSort(int low, int high, const CompareFunc& compare);

    std::vector<Line> lines_;
};
