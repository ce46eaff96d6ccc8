#pragma once
// The analytic engine (kind 1), the engine of every solver code without one of
// its own: it picks the closed model of the device by the top view's component
// code, runs it as a child engine parented to itself (so a cancel set on the
// dispatcher and its items reaches the child) and forwards the child's reports
// to its own parent with itself as the sender.

#include "host/CEngine.h"

class TCAnalyticEngine : public TCEngine {
    VYR_CLASS(TCAnalyticEngine, TCEngine)

public:
    TCAnalyticEngine() = default;

    // items[0] is the device: MMI (1015001..1015999), star-coupler
    // (1016001..1016999) and AWG (1028001..1028999) codes run the mode
    // propagation engine, directional couplers (1012001..1012999) the
    // coupled-mode engine; any other code gives no list.
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;

    static bool IsModePropagationCode(int code);
    static bool IsCoupledModeCode(int code);
};
