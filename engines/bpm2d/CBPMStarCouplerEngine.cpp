// TCBPMStarCouplerEngine: star couplers by beam propagation through index
// slices drawn from the layout's variables.

#include "engines/bpm2d/CBPMStarCouplerEngine.h"

#include <cmath>

#include "host/CEMUtil.h"
#include "kernels/vuzide/vuzide.h"

namespace {

// Supplies the star-coupler specifics of the 2D BPM base: port data and index slices computed from
// layout variables instead of drawn shapes. FillPorts calls ReadLayout and keeps the result in the
// member Layout, which IndexSlice later passes to the kernel picked by StarKernel. FillPorts
// therefore has to run before the slices of a scan point are drawn, and again when the variables
// change. CheckDevice refuses component codes that have no kernel.
TCEngine* MakeStarCouplerEngine() { return new TCBPMStarCouplerEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPMStarCoupler, &MakeStarCouplerEngine);

// Converts the radians of the layout to the degrees of the port angles: 0.1 rad becomes about
// 5.73.
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

double Var(TCTopViewData& view, const std::string& name) { return static_cast<double>(view.GetVarValue(name, 0)); }

// Truncates towards zero, so a type variable of 1.9 reads as 1.
int TruncatedVar(TCTopViewData& view, const std::string& name) { return static_cast<int>(std::trunc(Var(view, name))); }

// Codes whose angles are arc lengths over the focal length, not arctangents.
bool AngleByArc(std::int32_t code) { return code >= 1016005 && code <= 1016008; }
bool HasBodyTaper(std::int32_t code) { return code == 1016003 || code == 1016004; }
bool HasPortTaper(std::int32_t code)
{
    return code == 1016002 || code == 1016004 || code == 1016006 || code == 1016008;
}

}  // namespace

// Codes come in pairs that share a kernel; the even code of a pair is the one with port tapers.
// For example 1016005 and 1016006 both give 3, and 0 marks a code that cannot be drawn.
int TCBPMStarCouplerEngine::StarKernel(std::int32_t code)
{
    switch (code) {
    case 1016001:
    case 1016002: return 1;
    case 1016003:
    case 1016004: return 2;
    case 1016005:
    case 1016006: return 3;
    case 1016007:
    case 1016008: return 4;
    default: return 0;
    }
}

// Reads the variables afresh and touches no member, so the result holds for the current scan
// values only. The per-port vectors are filled in step, inputs first, and share the index i.
TStarLayoutValues TCBPMStarCouplerEngine::ReadLayout(TCDeviceData& device, int inputPorts, int outputPorts)
{
    TCTopViewData& view = *device.TopView;
    const std::int32_t code = view.ComponentCode;
    TStarLayoutValues v;
    v.H = device.OverSize ? device.OverSize->GetYSize() : 0.0;
    v.L = Var(view, "L");
    v.W = Var(view, "W");
    v.L1 = Var(view, "L1");
    v.L2 = Var(view, "L2");
    // Without a body taper the start width equals W and the taper length is zero.
    v.W0 = v.W;
    v.Lt = 0;
    if (HasBodyTaper(code)) {
        v.BodyTaperType = TruncatedVar(view, "TypeTaper");
        v.W0 = Var(view, "W0");
        // Taper type 1 runs over the whole body length L, so Lt is read only for the other types.
        v.Lt = v.BodyTaperType == 1 ? v.L : Var(view, "Lt");
    }
    if (HasPortTaper(code)) {
        v.L3 = Var(view, "L3");
        v.L4 = Var(view, "L4");
        v.PortTaperType = TruncatedVar(view, "TypePortTaper");
    }
    const int ports = inputPorts + outputPorts;
    for (int i = 0; i < ports; ++i) {
        const std::string number = std::to_string(i + 1);
        const double width = Var(view, "W" + number);
        const double offset = Var(view, "D" + number);
        const double focal = Var(view, "Lf" + number);
        v.Widths.push_back(width);
        // A port without a taper keeps one width, which lets the kernels take both width arrays
        // for any code.
        v.TaperWidths.push_back(HasPortTaper(code) ? Var(view, "Wi" + number) : width);
        v.Offsets.push_back(offset);
        v.Focal.push_back(focal);
        // A focal length of zero gives angle 0 instead of a division by zero.
        const double ratio = focal != 0 ? offset / focal : 0.0;
        // With offset 100 and focal length 1000 the ratio is 0.1: the arc codes take theta = 0.1,
        // the others atan(0.1) = 0.0997.
        const double theta = AngleByArc(code) ? ratio : std::atan(ratio);
        const bool input = i < inputPorts;
        // L3 and L4 stay 0 for codes without port tapers, so the run is then just L1 or L2.
        const double run = input ? v.L1 + v.L3 : v.L2 + v.L4;
        const double taper = input ? v.L3 : v.L4;
        v.Theta.push_back(theta);
        // Offset from the axis at the outer end of the port guide. With theta = 0.1, focal 1000
        // and run 500 it is tan(0.1) * 1500 = 150.5.
        v.EndOffsets.push_back(std::tan(theta) * (focal + run));
        v.TaperOffsets.push_back(std::sin(theta) * (focal + taper));
        // Moves the origin from the star's axis to the window's lower edge; it uses the end offset
        // pushed two lines earlier.
        v.Centres.push_back(0.5 * v.H + v.EndOffsets.back());
    }
    return v;
}

std::string TCBPMStarCouplerEngine::ExceptionText(const std::string&) const
{
    return "There are some errors during 2D BPM star-coupler simulation";
}

// Runs before any result file is opened, and Fail sets Cancel, so the frame ends the run as
// failed.
bool TCBPMStarCouplerEngine::CheckDevice(TCDeviceData& device)
{
    if (StarKernel(device.TopView->ComponentCode) != 0) return true;
    // Without a star layout no index slice could be drawn.
    Fail("BPM data check: the component has no star-coupler layout");
    return false;
}

bool TCBPMStarCouplerEngine::FillPorts(TCDeviceData& device, TBPMScanPoint& point)
{
    const int ports = point.InputPorts + point.OutputPorts;
    // Stored in the member because IndexSlice draws from it later; port widths and centres below
    // come from the same reading.
    Layout = ReadLayout(device, point.InputPorts, point.OutputPorts);
    point.Ports.assign(static_cast<std::size_t>(ports), {});
    for (int p = 0; p < ports; ++p) {
        TBPMPort& port = point.Ports[p];
        const TCPortData* data = device.GetPort(p);
        const bool input = p < point.InputPorts;
        // A missing port or a negative mode count becomes 0 modes, while its geometry is still
        // filled in.
        port.Modes = data != nullptr ? std::max(0, data->ModeCount) : 0;
        port.Width = Layout.Widths[p];
        port.Centre = Layout.Centres[p];
        // The geometric angle is kept in radians; the mode and overlap kernels
        // take degrees. A port above the axis (theta > 0) has an input guide
        // that falls towards the axis as z grows and an output guide that
        // rises: in the kernels' sign (positive: towards +y as z grows) the
        // input guide's tilt is -theta and the output guide's +theta; a mode
        // launched backwards into an output port runs at -theta.
        const double degrees = Layout.Theta[p] * kDegreesPerRadian;
        // For theta = 0.1 an input port gets -5.73 for both angles; an output port gets launch
        // -5.73 and overlap +5.73.
        port.LaunchAngle = -degrees;
        port.OverlapAngle = input ? -degrees : degrees;
        (input ? point.InputModes : point.OutputModes) += port.Modes;
    }
    const int symmetry = TruncatedVar(*device.TopView, "Symmetrical");
    point.Mirror = symmetry == 1 && point.InputModes >= 2;
    // Mirror symmetry launches half of the input modes, rounded up: 5 modes launch 3, 4 launch 2.
    // The count is in modes, not ports.
    point.Launched = point.Mirror ? (point.InputModes + 1) / 2 : point.InputModes;
    return true;
}

void TCBPMStarCouplerEngine::PmlWidths(const TC2DBPMSolverPar& settings, int& low, int& high, int& overlap) const
{
    // One PML width serves both edges and the overlap; the separate Y-min and Y-max settings are
    // not read here.
    low = high = overlap = settings.PML;
}

// Needs Z[step + 1], so the last valid step is two below the size of Z. The caller provides eps
// with room for Ncell values, and false means that no kernel matched the code.
bool TCBPMStarCouplerEngine::IndexSlice(TCDeviceData& device, const TBPMScanPoint& point, int step,
                                        std::vector<std::complex<double>>& eps)
{
    (void)device;
    const int kernel = StarKernel(device.TopView->ComponentCode);
    // The slice of a step is taken at its middle, measured from the input end.
    const double z = 0.5 * (point.Z[step] + point.Z[step + 1]) - point.Z.front();
    const double tolerance = 0.001;
    const int nIn = point.InputPorts, nOut = point.OutputPorts;
    const double nf = point.LastCore, ns = point.LastCladding;
    const int type = Layout.PortTaperType;
    const TStarLayoutValues& v = Layout;
    // The standard lets an array of complex<double> be read as pairs of doubles, real part first.
    double* slice = reinterpret_cast<double*>(eps.data());
    switch (kernel) {
    case 1:
        // The doubled type and tolerance arguments stand for the two port sides, which share one
        // value here.
        INDEX_STAR1_MXN(&type, &type, &tolerance, &tolerance, &nIn, &nOut, &point.Ncell, &v.H, &nf, &ns,
                        point.Dy.data(), v.Widths.data(), v.TaperWidths.data(), v.EndOffsets.data(), v.Offsets.data(),
                        v.TaperOffsets.data(), &v.W, &v.L, &v.L1, &v.L2, &v.L3, &v.L4, &z, slice);
        return true;
    case 2:
        // Kernel 2 alone takes the body taper: its start width, type and length come ahead of the
        // common arguments.
        INDEX_STAR2_MXN(&v.W0, &v.BodyTaperType, &v.Lt, &type, &type, &tolerance, &tolerance, &nIn, &nOut, &point.Ncell,
                        &v.H, &nf, &ns, point.Dy.data(), v.Widths.data(), v.TaperWidths.data(), v.EndOffsets.data(),
                        v.Offsets.data(), v.TaperOffsets.data(), &v.W, &v.L, &v.L1, &v.L2, &v.L3, &v.L4, &z, slice);
        return true;
    case 3:
        // Kernels 3 and 4 also need the focal lengths, since their port angles are arc over focal
        // length.
        INDEX_STAR3_MXN(&type, &type, &tolerance, &tolerance, &nIn, &nOut, &point.Ncell, &v.H, &nf, &ns,
                        point.Dy.data(), v.Widths.data(), v.TaperWidths.data(), v.EndOffsets.data(), v.Offsets.data(),
                        v.TaperOffsets.data(), v.Focal.data(), &v.W, &v.L, &v.L1, &v.L2, &v.L3, &v.L4, &z, slice);
        return true;
    case 4:
        INDEX_STAR4_MXN(&type, &type, &tolerance, &tolerance, &nIn, &nOut, &point.Ncell, &v.H, &nf, &ns,
                        point.Dy.data(), v.Widths.data(), v.TaperWidths.data(), v.EndOffsets.data(), v.Offsets.data(),
                        v.TaperOffsets.data(), v.Focal.data(), &v.W, &v.L, &v.L1, &v.L2, &v.L3, &v.L4, &z, slice);
        return true;
    default: return false;
    }
}
