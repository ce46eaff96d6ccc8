#pragma once
// 2D beam propagation through a straight layout device or an MMI coupler:
// index slices from the layout's shapes, ports from their shapes.

#include "engines/bpm2d/CBPM2DEngineBase.h"

class TCBPMEngine : public TCBPM2DEngineBase {
    VYR_CLASS(TCBPMEngine, TCBPM2DEngineBase)

protected:
    std::string ExceptionText(const std::string& what) const override;
    void ScanValueChanged(TCDeviceData& device) override;
    bool FillPorts(TCDeviceData& device, TBPMScanPoint& point) override;
    void PmlWidths(const TC2DBPMSolverPar& settings, int& low, int& high, int& overlap) const override;
    bool IndexSlice(TCDeviceData& device, const TBPMScanPoint& point, int step,
                    std::vector<std::complex<double>>& eps) override;
};
