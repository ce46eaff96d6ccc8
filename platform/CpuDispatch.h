#pragma once
// Hot loops are built twice, for AVX2 and for the baseline, and the loader picks one
// for the machine (an ifunc resolved while the library is relocated). Instrumented
// builds (address, undefined-behaviour and thread sanitizers) build the baseline only:
// a resolver runs before the sanitizer's runtime is set up, and under the thread
// sanitizer its instrumented body crashes the loader before main.
//
// Use as the first attribute of the definition:
//   VENQ_TARGET_CLONES("avx2", "default") __attribute__((flatten)) void Loop(...)
#if defined(VENQ_NO_TARGET_CLONES)
#define VENQ_TARGET_CLONES(...)
#else
#define VENQ_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
