// A small run-time library for the loader's tests: two entry points and the
// information routine; the tests also ask it for an entry it does not have.

#include "runtime/VYRTypes.h"

extern "C" {

__attribute__((visibility("default"))) int LoaderTestAnswer() { return 42; }

__attribute__((visibility("default"))) int LoaderTestTwice(int value) { return 2 * value; }

__attribute__((visibility("default"))) TSDLLInfo* VYRDLLReadInfo()
{
    static TSDLLInfo info{{"libloader_testlib.so", "1.0.0", "2026-12-16", "loader test library"}};
    return &info;
}
}
