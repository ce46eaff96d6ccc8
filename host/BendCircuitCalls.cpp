#include "host/BendCircuitCalls.h"

#include <atomic>

namespace {

// Written once at static initialisation, read by every export call.
std::atomic<TBendCircuitCallsMaker> bendCallsMaker{nullptr};

}  // namespace

void RegisterBendCircuitCalls(TBendCircuitCallsMaker maker) { bendCallsMaker.store(maker); }

std::unique_ptr<TCBendCircuitCalls> MakeBendCircuitCalls()
{
    const TBendCircuitCallsMaker maker = bendCallsMaker.load();
    return maker != nullptr ? maker() : nullptr;
}
