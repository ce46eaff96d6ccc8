// A library for the loader tests: one exported entry, nothing else.
extern "C" __attribute__((visibility("default"))) int venq_test_answer() { return 42; }
