// Zero-filled field arrays on huge pages where the kernel offers them (Linux
// transparent huge pages on request). A 200^3 full-vector grid is half a gigabyte:
// filled through 4 KiB pages it takes some 130 thousand page faults (about a second
// on a virtual machine), through 2 MiB pages some 250.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/HugePages.h"

namespace fdtd3d {

// v = n copies of value, in memory advised for huge pages before it is first written
// (the advice does not move pages already there).
template <class T>
void AssignOnHugePages(std::vector<T>& v, std::size_t n, const T& value)
{
    std::vector<T>().swap(v);
    v.reserve(n);
    plat::AdviseHugePages(v.data(), n * sizeof(T));
    v.assign(n, value);
}

}  // namespace fdtd3d
