#include "platform/StopGate.h"

namespace plat {

bool TStopGate::RequestStop()
{
    int state = kOpen;
    const bool inTime = state_.compare_exchange_strong(state, kStopped) || state == kStopped;
    requests_.fetch_add(1);
    return inTime;
}

bool TStopGate::Commit()
{
    int state = kOpen;
    return state_.compare_exchange_strong(state, kCommitted) || state == kCommitted;
}

namespace {
// Constant-initialised: ready before any code of the process runs.
constinit TStopGate gProcessGate;
}  // namespace

TStopGate& ProcessStopGate() { return gProcessGate; }

}  // namespace plat
