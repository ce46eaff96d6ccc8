#include "runtime/VYRTypes.h"

#include <algorithm>

namespace {
bool SameClass(TVYRClass a, TVYRClass b)
{
    if (a == b) return true;
    // type_info objects of one class may be distinct across shared libraries;
    // compare them by value.
    return a != nullptr && b != nullptr && *a == *b;
}
}  // namespace

bool ClassInArray(TVYRClass cls, const TClassArray& classes)
{
    return std::any_of(classes.begin(), classes.end(), [cls](TVYRClass c) { return SameClass(c, cls); });
}

bool ClassesInArray(const TClassArray& first, const TClassArray& second)
{
    return std::all_of(first.begin(), first.end(), [&second](TVYRClass c) { return ClassInArray(c, second); });
}

void EmptyIntegerArray(TIntegerArray& values) { values.clear(); }
