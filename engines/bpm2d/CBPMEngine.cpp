// TCBPMEngine: straight 2D devices and MMI couplers by beam propagation.

#include "engines/bpm2d/CBPMEngine.h"

#include <cmath>

#include "host/CEMUtil.h"

namespace {

TCEngine* MakeBPMEngine() { return new TCBPMEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPM, &MakeBPMEngine);

// MMI couplers: the component codes whose "Symmetrical" variable applies.
bool IsMMI(std::int32_t componentCode) { return componentCode >= 1015000 && componentCode <= 1016000; }

}  // namespace

std::string TCBPMEngine::ExceptionText(const std::string& what) const
{
    return "There are some errors during 2D BPM simulation. (" + what + ")";
}

void TCBPMEngine::ScanValueChanged(TCDeviceData& device) { device.GenerateMeshInfo(); }

bool TCBPMEngine::FillPorts(TCDeviceData& device, TBPMScanPoint& point)
{
    const int ports = point.InputPorts + point.OutputPorts;
    point.Ports.assign(static_cast<std::size_t>(ports), {});
    for (int p = 0; p < ports; ++p) {
        TCPortData* data = device.GetPort(p);
        TBPMPort& port = point.Ports[p];
        if (data == nullptr) continue;  // no modes: the mode set-up reports it
        if (device.ScanFlag != 0) data->Angle = device.TopView->GetPortAngle(data->Side, data->ShapeOrder);
        const bool input = p < point.InputPorts;
        // A mode launched backwards into an output port runs against the guide's tilt.
        port.LaunchAngle = input ? data->Angle : -data->Angle;
        port.OverlapAngle = data->Angle;
        port.Modes = std::max(0, data->ModeCount);
        port.Width = static_cast<double>(data->GetPortWidth());
        port.Centre = static_cast<double>(data->GetPortDistance());
        (input ? point.InputModes : point.OutputModes) += port.Modes;
    }

    point.Launched = point.InputModes;
    int symmetry = 0;
    if (IsMMI(device.TopView->ComponentCode))
        symmetry = static_cast<int>(std::trunc(static_cast<double>(device.TopView->GetVarValue("Symmetrical", 0))));
    point.Mirror = symmetry == 1 && point.InputModes >= 2;
    if (point.Mirror) {
        // The first half of the input ports (the middle one of an odd count too).
        const int launchedPorts = point.InputPorts % 2 == 1 ? (point.InputPorts + 1) / 2 : point.InputPorts / 2;
        point.Launched = 0;
        for (int p = 0; p < launchedPorts; ++p) point.Launched += point.Ports[p].Modes;
    }
    return true;
}

void TCBPMEngine::PmlWidths(const TC2DBPMSolverPar& settings, int& low, int& high, int& overlap) const
{
    low = settings.PMLYMin;
    high = settings.PMLYMax;
    overlap = low == high ? low : (low + high) / 2;
}

bool TCBPMEngine::IndexSlice(TCDeviceData& device, const TBPMScanPoint& point, int step,
                             std::vector<std::complex<double>>& eps)
{
    TComplexVector index(point.Ncell);
    if (!device.GetBPMIndex(&index, point.Z[step])) return false;
    const TComplex* values = index.Values();
    for (int j = 0; j < point.Ncell; ++j) eps[j] = values[j] * values[j];
    return true;
}
