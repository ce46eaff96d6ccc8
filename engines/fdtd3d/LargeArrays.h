// Zero-filled field arrays on huge pages where the kernel offers them (Linux
// transparent huge pages on request). A 200^3 full-vector grid is half a gigabyte:
// filled through 4 KiB pages it takes some 130 thousand page faults (about a second
// on a virtual machine), through 2 MiB pages some 250.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

namespace fdtd3d {

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes). Only a hint:
// the memory is the same either way.
inline void AdviseHugePages(void* p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// v = n copies of value, in memory advised for huge pages before it is first written
// (the advice does not move pages already there).
template <class T>
void AssignOnHugePages(std::vector<T>& v, std::size_t n, const T& value)
{
    std::vector<T>().swap(v);
    v.reserve(n);
    AdviseHugePages(v.data(), n * sizeof(T));
    v.assign(n, value);
}

}  // namespace fdtd3d
