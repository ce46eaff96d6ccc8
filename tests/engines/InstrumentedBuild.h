#pragma once
// Whether the compiler instruments this build with a sanitizer (it defines
// __SANITIZE_ADDRESS__ or __SANITIZE_THREAD__). Instrumented code runs several
// times slower: a test whose large case only repeats a physics check of the
// plain build (the same loops on more cells, steps, wavelengths or
// polarisations) runs a smaller case there, and says which.
namespace enginerun {

inline constexpr bool kInstrumented =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

}  // namespace enginerun
