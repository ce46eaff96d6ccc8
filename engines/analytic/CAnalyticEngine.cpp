/*
 * Chooses the analytic model for a device from the component code of its top view, checks the
 * input that model needs and runs it as a child engine. Execute gives no value when there is no
 * device, no layout or no model for the code, and an empty list when an input check fails;
 * otherwise the child's own result goes back unchanged. Messages raised during the run pass
 * through DoPerform, which hands them to this engine's parent.
 */
#include "engines/analytic/CAnalyticEngine.h"

#include <memory>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "engines/analytic/CCMTEngine.h"
#include "engines/analytic/CMMMEngine.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"

namespace {

TCEngine* MakeAnalyticEngine() { return new TCAnalyticEngine; }
// The flag exists for its initialiser, which registers the factory under ekAnalytic while static
// objects are set up.
const bool registered = TCEMUtil::RegisterEngineKind(ekAnalytic, &MakeAnalyticEngine);

bool InRange(int code, int first, int last) { return code >= first && code <= last; }

}  // namespace

bool TCAnalyticEngine::IsModePropagationCode(int code)
{
    return InRange(code, 1015001, 1015999) || InRange(code, 1016001, 1016999) || InRange(code, 1028001, 1028999);
}

bool TCAnalyticEngine::IsCoupledModeCode(int code) { return InRange(code, 1012001, 1012999); }

std::optional<TResultFileList> TCAnalyticEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr) return std::nullopt;
    TCEngineInputCheck check(*this, device);
    if (!device->TopView) {
        check.Refuse("the device has no layout for an analytic model");
        return std::nullopt;
    }
    const int code = device->TopView->ComponentCode;
    std::unique_ptr<TCEngine> child;
    if (IsModePropagationCode(code))
        child = std::make_unique<TCMMMEngine>();
    else if (IsCoupledModeCode(code)) {
        child = std::make_unique<TCCMTEngine>();
    } else {
        const TCBaseSolverPar* settings = device->GetSolverPar(0);
        check.Refuse("the component type " + std::to_string(code) + " has no analytic model, and the solver code " +
                     std::to_string(settings != nullptr ? settings->SolverCode : 0) + " names no other engine");
        return std::nullopt;
    }
    if (!check.Wavelengths().Window(false).LayoutShapes().PortModes(TCEngineInputCheck::kMostModes).Passed())
        return TResultFileList{};
    // The MMI and star-coupler models take the multimode region from the
    // variables L (its length) and W (its width), with straight sections L1
    // and L2 before and after it.
    if (InRange(code, 1015001, 1015999) || InRange(code, 1016001, 1016999)) {
        const auto var = [&](const char* name) { return double(device->TopView->GetVarValue(name, 0)); };
        check.Length("the variable L (length of the multimode region)", var("L"))
            .Length("the variable W (width of the multimode region)", var("W"))
            .InRange("the variable L1", var("L1"), 0, TCEngineInputCheck::kLongestLength)
            .InRange("the variable L2", var("L2"), 0, TCEngineInputCheck::kLongestLength);
        if (!check.Passed()) return TResultFileList{};
    }
    child->Caption = Caption;
    child->DynamicShow = DynamicShow.load();
    // The link has to stand before Execute, because the child's reports go up through it. It is
    // taken down again afterwards, as the child is destroyed when this method returns.
    child->SetParent(this);
    // A cancel that arrived before the child existed still stops it.
    if (Cancel) child->Cancel = true;
    std::optional<TResultFileList> files = child->Execute(items);
    child->SetParent(nullptr);
    return files;
}

bool TCAnalyticEngine::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    (void)sender;
    auto* parent = dynamic_cast<TCObject*>(Parent);
    if (parent == nullptr) return false;
    TCObject* self = this;
    parent->Perform(self, message);
    return true;
}
