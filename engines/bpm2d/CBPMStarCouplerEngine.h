#pragma once
// 2D beam propagation through a star coupler: the layout is rebuilt from the
// device's layout variables (lengths, widths, port offsets, tapers) and every
// index slice is drawn by the star index kernel of the component code.

#include "engines/bpm2d/CBPM2DEngineBase.h"

// The star's layout as its variables give it (port i counts from 0 here, from
// 1 in the variable names).
struct TStarLayoutValues {
    double H = 0, L = 0, W = 0, L1 = 0, L2 = 0, L3 = 0, L4 = 0;
    double W0 = 0, Lt = 0;
    int BodyTaperType = 1;
    int PortTaperType = 1;
    std::vector<double> Widths, TaperWidths, Offsets, Focal;  // W_i, Wi_i, D_i, Lf_i
    std::vector<double> Theta;                                // geometric angle, radians
    std::vector<double> EndOffsets, TaperOffsets, Centres;    // T_i, S_i, C_i
};

class TCBPMStarCouplerEngine : public TCBPM2DEngineBase {
    VYR_CLASS(TCBPMStarCouplerEngine, TCBPM2DEngineBase)

public:
    bool PortsFromShapes() const override { return false; }
    // The layout of the device's star at the current variable values; the
    // kernel (1 .. 4) of its component code, 0 for a code without a star layout.
    static int StarKernel(std::int32_t componentCode);
    static TStarLayoutValues ReadLayout(TCDeviceData& device, int inputPorts, int outputPorts);

protected:
    bool LogsStartAndEnd() const override { return false; }
    double TwoPi() const override { return 6.2831853; }
    std::string ExceptionText(const std::string& what) const override;
    void ScanValueChanged(TCDeviceData& device) override { (void)device; }
    bool CheckDevice(TCDeviceData& device) override;
    bool FillPorts(TCDeviceData& device, TBPMScanPoint& point) override;
    void PmlWidths(const TC2DBPMSolverPar& settings, int& low, int& high, int& overlap) const override;
    std::pair<std::string, std::string> PmlSettings() const override { return {"PML", "PML"}; }
    double ModeTolerance3() const override { return 1e-4; }
    bool IndexSlice(TCDeviceData& device, const TBPMScanPoint& point, int step,
                    std::vector<std::complex<double>>& eps) override;
    double OverlapHalfWidthFactor() const override { return 0.5; }
    bool ReportsPerOutputPort() const override { return true; }
    double GrowthLimit(bool forward) const override { return forward ? 10.0 : 1000.0; }
    bool StarFieldRunOrder() const override { return true; }

private:
    TStarLayoutValues Layout;
};
