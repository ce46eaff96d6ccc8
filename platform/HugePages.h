#pragma once
// Advice to the kernel to back large blocks with 2 MiB pages (Linux transparent huge
// pages on request). A block filled through 4 KiB pages costs a fault per page, and on
// a virtual machine those faults take a large share of filling half a gigabyte.
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace plat {

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes). Only a hint: the
// memory is the same either way; it helps only before the pages are first written.
inline void AdviseHugePages(void* p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (p && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace plat
