#pragma once
// What the 2D cross-section mode kernels (R/CSMODE.., R/CFMODE.. and their
// component kernels) report of their last call on this thread. Those kernels
// have no status argument and signal a failure by zeros: an engine that calls
// one asks here whether it failed, and why, before it uses the zeros as a mode.

#include <string>

// Empty when the last such kernel called on this thread succeeded; otherwise
// what failed, as a user reads it ("the sparse LU factorisation of the mode
// operator failed: the operator is singular at the start index").
std::string LastModeKernelFailure();
