#include "engines/bpm3d/CBPM3DEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>

#include "datamodel/CCircuitData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CProjectData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/BendUtils.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexProfileWriter.h"
#include "host/PortCrossSections.h"
#include "host/ResultFile.h"
#include "host/WaveGuideFingerprint.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeBPM3DEngine() { return new TCBPM3DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPM3D, &MakeBPM3DEngine);

const char* const kUnstableText = "Numerical solver unstable: Please increase 'Scheme Factor'";
const char* const kNotFiniteText =
    "The 3D-BPM field is no longer finite: the run is stopped. Please check the index data and the step sizes";

double* Raw(std::vector<TBPM3DComplex>& v) { return reinterpret_cast<double*>(v.data()); }
const double* Raw(const std::vector<TBPM3DComplex>& v) { return reinterpret_cast<const double*>(v.data()); }

TCEngParameter* Variable(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

// The refractive index of a port waveguide's own cross-section (its .dex, width
// sample `widthSample`) on the output window, at the sample of the waveguide's
// sweep nearest to lambda;
// beyond the mode grid (where the mode is zero) the device's index at the port
// (`plane`) keeps the full-vector partner's operator regular.
std::vector<TBPM3DComplex> OwnIndexWindow(const TSBPM3DWaveguide& g, int widthSample, int polarisation, double lambda,
                                          double modeCentre, int nwin, int nx, const std::vector<double>& winSteps,
                                          const std::vector<double>& dx, double windowWidth, double height,
                                          const std::vector<TBPM3DComplex>& plane)
{
    int block = 0;
    if (g.WavelengthPoints > 1 && g.WavelengthTo != g.WavelengthFrom)
        block =
            std::clamp(static_cast<int>(std::lround((lambda - g.WavelengthFrom) / (g.WavelengthTo - g.WavelengthFrom) *
                                                    (g.WavelengthPoints - 1))),
                       0, g.WavelengthPoints - 1);
    std::vector<double> re, im;
    const int n1 = g.Header.NY, n2 = g.Header.NX;
    if (!TCDeviceData::GetWaveGuideDex(block, std::max(widthSample, 0), 0, g.IndexFile(polarisation), re, im) ||
        n1 <= 0 || n2 <= 0)
        return plane;
    std::vector<TBPM3DComplex> table(static_cast<std::size_t>(n1) * n2);
    for (std::size_t c = 0; c < table.size() && c < re.size() && c < im.size(); ++c)
        table[c] = std::sqrt(TBPM3DComplex(re[c], im[c]));
    const int even = g.Header.UseSymmetry == 1 ? 0 : -1;
    std::vector<TBPM3DComplex> out(plane.size());
    CSMODE2DWINDOW(&even, &modeCentre, &n1, &n2, g.Steps1.data(), g.Steps2.data(), &g.Span1, &g.Span2, Raw(table),
                   &g.Offset, &nwin, &nx, winSteps.data(), dx.data(), &windowWidth, &height, Raw(out));
    for (std::size_t c = 0; c < out.size(); ++c)
        if (!(std::norm(out[c]) > 0.0)) out[c] = plane[c];
    return out;
}

// Component of a two-component mode file holding the y part (the waveguide
// engine writes the pair as the mode kernels give it: x part first).
constexpr int kFileXPart = 0;
constexpr int kFileYPart = 1;

// Mode-order selectors (c0 .. c3) of a waveguide for a polarisation.
struct TSComponentOrder {
    int c0 = -1, c1 = -1, c2 = -1, c3 = -1;
    TSComponentOrder(const TSBPM3DWaveguide& g, int p)
    {
        SelectComponentOrder(g.Header.UseSymmetry, p, g.Header.SymmetryKind, c0, c1, c2, c3);
    }
};

}  // namespace

TCBPM3DEngine::TCBPM3DEngine() = default;
TCBPM3DEngine::~TCBPM3DEngine() = default;

std::string TCBPM3DEngine::SParameterSuffix(int p, bool crossPolar)
{
    const std::string tag = p == 0 ? ".ex" : ".ey";
    return crossPolar ? tag + (p == 0 ? ".y" : ".x") + ".spm" : tag + ".spm";
}

std::vector<std::string> TCBPM3DEngine::PlaneFileSuffixes(const TCDeviceData& device, int p) const
{
    const std::string tag = p == 0 ? ".ex" : ".ey";
    const std::string kind = settings_.Base->VectorFlag != 0 ? ".f" : ".s";
    const int counts[3] = {device.GetYZPlaneCount(), device.GetXZPlaneCount(), device.GetXYPlaneCount()};
    const char* planes[3] = {".yz", ".xz", ".xy"};
    std::vector<std::string> suffixes;
    for (int k = 0; k < 3; ++k)
        if (counts[k] > 0) {
            suffixes.push_back(planes[k] + tag + kind + ".fld");
            suffixes.push_back(planes[k] + tag + kind + ".phi");
        }
    return suffixes;
}

void TCBPM3DEngine::OpenResultFiles(TCDeviceData& device, TEngineRunFrame& frame)
{
    // A full-vector pass also projects on the other polarisation's port
    // modes, where they are there and current (a one-polarisation run's
    // pre-run solves only its own): only then is its cross-polar file
    // written.
    const bool both = FirstPolarisation() != LastPolarisation();
    for (int p = 0; p < 2; ++p)
        crossPolar_[std::size_t(p)] =
            settings_.Base->VectorFlag != 0 && TCEMUtil::CrossPolarModesCurrent(device, p, both);
    for (int p = FirstPolarisation(); p <= LastPolarisation(); ++p) {
        if (settings_.Base->SParameterRun != 0) {
            frame.OpenSParameters(frame.Base() + SParameterSuffix(p, false));
            if (crossPolar_[std::size_t(p)]) frame.OpenSParameters(frame.Base() + SParameterSuffix(p, true));
            continue;
        }
        // A plane's field file is listed when its polarisation has run.
        for (const std::string& suffix : PlaneFileSuffixes(device, p)) frame.Open(frame.Base() + suffix, false);
    }
}

bool TCBPM3DEngine::CheckInputs(TCDeviceData& device, TCEngineInputCheck& check) const
{
    check.Layout(true);
    check.PMLWidth("BPM-PML X-min", settings_.BPM->PMLXMin).PMLWidth("BPM-PML X-max", settings_.BPM->PMLXMax);
    check.PMLWidth("BPM-PML Y-min", settings_.BPM->PMLYMin).PMLWidth("BPM-PML Y-max", settings_.BPM->PMLYMax);
    // The march lays its absorbing layers inside the cross-section's cells.
    check.LayoutGrid(true)
        .AbsorbersInsideGrid('X', "BPM-PML X-min", settings_.BPM->PMLXMin, "BPM-PML X-max", settings_.BPM->PMLXMax)
        .AbsorbersInsideGrid('Y', "BPM-PML Y-min", settings_.BPM->PMLYMin, "BPM-PML Y-max", settings_.BPM->PMLYMax);
    // 0 iterative, 1 ADI; any other code would call no kernel at all and only
    // turn the launch field's phase, whatever the structure.
    check.KnownCode("BPM-NumericalScheme", settings_.BPM->NumericalScheme, {0, 1});
    check.BPMStep(settings_.BPM->PadeOrder, settings_.BPM->Alpha);
    if (settings_.BPM->NumericalScheme == 0) {
        check.InRange("BPM-RelativeTolerance", settings_.BPM->RelativeTolerance, 1e-15, 1);
        check.InRange("BPM-MaximumIterations", settings_.BPM->MaximumIterations, 1, 1e6);
    }
    if (!check.Passed()) return false;
    const TCMeshData& mesh = *device.MeshData;
    const double nx =
        double(mesh.XPointTotal) + std::max(settings_.BPM->PMLXMin, 0) + std::max(settings_.BPM->PMLXMax, 0);
    const double ny =
        double(mesh.YPointTotal) + std::max(settings_.BPM->PMLYMin, 0) + std::max(settings_.BPM->PMLYMax, 0);
    check.PortModes(double(mesh.XPointTotal) * double(mesh.YPointTotal));
    // A cross-section's field, index and work vectors (some forty complex
    // values a node, twice in full-vector), and the sparse factors of a step.
    check.Memory("the 3D BPM cross-section of " + TCEngineInputCheck::Number(nx) + " x " +
                     TCEngineInputCheck::Number(ny) + " nodes",
                 (settings_.Base->VectorFlag != 0 ? 2.0 : 1.0) * 2000.0 * nx * ny);
    return check.Passed();
}

std::optional<TResultFileList> TCBPM3DEngine::Execute(const TEngineItems& items)
{
    WriteLogLine("BPM 3D Start");
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr) return std::nullopt;
    TEngineRunFrame frame(*this, *device);
    try {
        std::string why;
        TCEngineInputCheck check(*this, device);
        if (!device->TopView || !settings_.Read(*device, why)) {
            check.Refuse(device->TopView ? "the device has " + why : "the device has no layout");
            return std::nullopt;
        }
        if (!CheckInputs(*device, check)) return TResultFileList{};
        // The cross-sections whose modes the ports take, checked before anything is computed.
        if (!TPortCrossSections(*device, frame).Pass(*device, check)) return std::nullopt;
        if (!frame.PrepareResults(settings_.Base->SParameterRun != 0)) return std::nullopt;
        // A full-vector run on one-component files launches and projects with the
        // full-vector modes built from them.
        builtModes_.reset();
        if (settings_.Base->VectorFlag != 0 && !settings_.TwoComponentFiles) {
            builtModes_.emplace();
            settings_.TwoComponentFiles = true;
        }
        if (!guides_.Load(*device, settings_, false, builtModes_ ? &*builtModes_ : nullptr) ||
            !guides_.AssignPorts(*device))
            return std::nullopt;
        OpenResultFiles(*device, frame);

        const int scanPoints = frame.ScanPoints();
        guideChange_ = {};
        frame.ForEachScanPoint([&](int s) { return RunScanPoint(*device, frame, s, scanPoints); });
        if (!Cancel) WarnOfGuideChange(*device);
        TResultFileList list = frame.Finish();
        WriteLogLine("BPM 3D Finish");
        return list;
    } catch (const std::exception& e) {
        return frame.Fail(std::string("There are some errors during 3D-BPM simulation. (") + e.what() + ")", true);
    }
}

bool TCBPM3DEngine::RunScanPoint(TCDeviceData& device, TEngineRunFrame& frame, int s, int scanCount)
{
    // The frame has set the scan value. A new structure starts its march's
    // references afresh: the previous point's field set them.
    stepReferences_.clear();
    device.GenerateMeshInfo();
    // The layout's mesh gives Y and Z; the vertical lines come from its
    // third mesh.
    if (device.MeshData && device.OverSize)
        device.TopView->GetXCoordinates(*device.MeshData, *device.OverSize, device.ScanFlag != 0, device.XLines);
    device.TopView->IndexCacheStale = 1;
    if (!guides_.UpdateScanPoint(device)) {
        Cancel = true;
        return false;
    }
    if (!propagator_.Setup(device, settings_, guides_)) {
        ShowAndLog("The 3D-BPM device has too few mesh lines in X, Y or Z");
        Cancel = true;
        return false;
    }
    for (int p = FirstPolarisation(); p <= LastPolarisation() && !Cancel; ++p) {
        plat::CheckSuspended();
        device.TopView->Polarization = p;
        device.TopView->IndexCacheStale = 1;
        polarisationCode_ = SemiVectorCode(p);
        if (settings_.Base->SParameterRun != 0) {
            if (!RunSParameterPolarisation(device, frame, p, s, scanCount)) return false;
        } else {
            if (FinishHDW) {
                // A finish request ends the run after the polarisation it
                // stopped: the Y polarisation's plane files go, from the
                // disk and from the result list.
                for (const std::string& suffix : PlaneFileSuffixes(device, 1)) frame.Drop(frame.Base() + suffix);
                return false;
            }
            RunFieldPolarisation(device, frame, p);
        }
    }
    return !Cancel;
}

void TCBPM3DEngine::MapPortMode(int q, int m, int p, const TSModeSample& at, TBPM3DComplex tiltIndex,
                                TSliceFields& fields) const
{
    const int lambdaIndex = at.Index, n = at.Points;
    const double lambda = at.Lambda, from = at.From, to = at.To;
    const bool two = settings_.TwoComponentFiles;
    const TSBPM3DPort& port = guides_.Ports()[static_cast<std::size_t>(q)];
    const TSBPM3DWaveguide& g = guides_.GuideOfPort(q);
    const TSComponentOrder c(g, p);
    for (auto& f : fields) f.assign(propagator_.Slice.size(), {});
    auto map = [&](const char* extension, int component, int selector, int target) {
        const std::vector<TBPM3DComplex> mode =
            guides_.ModeField(q, m, g.File(p, two, extension), component, lambdaIndex, n, from, to);
        int status = 0;
        const int N1 = g.Header.NY, N2 = g.Header.NX;
        CSMODE2DEXCITATION(&lambda, &selector, &port.AngleRadians, &port.Distance, &N1, &N2, g.Steps1.data(),
                           g.Steps2.data(), &g.Span1, &g.Span2, Raw(mode), Raw(std::vector<TBPM3DComplex>{tiltIndex}),
                           &g.Offset, &propagator_.NY, &propagator_.NX, propagator_.Dy.data(), propagator_.Dx.data(),
                           &propagator_.Ly, &propagator_.Lx, Raw(fields[static_cast<std::size_t>(target)]), &status);
    };
    if (settings_.Base->VectorFlag == 0) {
        if (p == 0)
            map("efd", 0, c.c0, 1);
        else
            map("hfd", 0, c.c2, 1);
    } else if (!two) {
        if (p == 0) {
            map("efd", 0, c.c0, 1);
            map("hfd", 0, c.c3, 2);
        } else {
            map("efd", 0, c.c1, 0);
            map("hfd", 0, c.c2, 3);
        }
    } else {
        map("efd", kFileYPart, c.c1, 0);
        map("efd", kFileXPart, c.c0, 1);
        map("hfd", kFileYPart, c.c3, 2);
        map("hfd", kFileXPart, c.c2, 3);
    }
}

double TCBPM3DEngine::FluxOutsideAbsorbingLayers(const TSliceFields& f) const
{
    double inside = 0, all = 0;
    for (int ix = 0; ix < propagator_.NX; ++ix)
        for (int iy = 0; iy < propagator_.NY; ++iy) {
            const std::size_t c = static_cast<std::size_t>(ix) * propagator_.NY + iy;
            const double flux = propagator_.Dx[static_cast<std::size_t>(ix)] *
                                propagator_.Dy[static_cast<std::size_t>(iy)] *
                                (f[1][c] * std::conj(f[2][c]) - f[0][c] * std::conj(f[3][c])).real();
            all += flux;
            if (!propagator_.InAbsorbingLayer(ix, iy)) inside += flux;
        }
    return all != 0.0 && inside > 0.0 ? inside / all : 1.0;
}

std::array<double, 2> TCBPM3DEngine::PortModeAxialIndex(int q, int m, int p, const TSModeSample& at) const
{
    const TSBPM3DPort& port = guides_.Ports()[static_cast<std::size_t>(q)];
    const TBPM3DComplex n =
        guides_.EffectiveIndex(q, m, p, settings_.TwoComponentFiles, at.Index, at.Points, at.From, at.To) *
        std::cos(port.AngleRadians);
    return {n.real(), n.imag()};
}

double TCBPM3DEngine::PortModeKeptFlux(int q, int m, int p, const TSModeSample& at) const
{
    if (settings_.Base->VectorFlag == 0 || !propagator_.HasAbsorbingLayers()) return 1.0;
    TSliceFields fields;
    MapPortMode(q, m, p, at, TBPM3DComplex(1, 0), fields);
    return FluxOutsideAbsorbingLayers(fields);
}

void TCBPM3DEngine::LaunchPortMode(TCDeviceData& device, int q, int m, int p, int lambdaIndex, double lambda)
{
    const TCEngParameter* wl = Variable(device, 0);
    const int n = wl != nullptr ? std::max(wl->GetPoints(), 1) : 1;
    const double from = wl != nullptr ? wl->GetFrom() : lambda, to = wl != nullptr ? wl->GetTo() : lambda;
    const bool two = settings_.TwoComponentFiles;
    const TSBPM3DPort& port = guides_.Ports()[static_cast<std::size_t>(q)];
    const TBPM3DComplex neff = guides_.EffectiveIndex(q, m, p, two, lambdaIndex, n, from, to);
    guides_.BuildIndexRecords(propagator_.X, lambda, p);
    launchIndex_ = neff * std::cos(port.AngleRadians);
    referenceIndex_ = launchReference_ = neff.real() * std::cos(port.AngleRadians);
    MapPortMode(q, m, p, {lambdaIndex, n, lambda, from, to}, launchIndex_, propagator_.Fields);
    launchKeptFlux_ = 1.0;
    if (settings_.Base->VectorFlag == 0 || !propagator_.HasAbsorbingLayers()) return;
    // A full-vector launch puts nothing into the absorbing layers. The march keeps
    // the reaction of two fields summed over the whole slice with the stretched
    // cells' areas, while a port reads its mode's overlap with plain areas: a launch
    // reaching into the layers was counted one way and not the other, and across a
    // strip's end into oxide S21 and S12 differed by up to 6e-2. The ports read the
    // field on the cells the launch fills (FieldWindowAtPort), and each amplitude is
    // taken per unit of the flux the two modes keep there (PortModeKeptFlux).
    launchKeptFlux_ = FluxOutsideAbsorbingLayers(propagator_.Fields);
    for (auto& f : propagator_.Fields) propagator_.ClearAbsorbingCells(f);
}

bool TCBPM3DEngine::FieldIsFinite() const
{
    for (const auto& f : propagator_.Fields)
        for (const TBPM3DComplex& v : f)
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return false;
    return true;
}

bool TCBPM3DEngine::PropagateAll(TCDeviceData& device, double lambda, bool forward,
                                 const std::function<bool(int)>& afterStep)
{
    const int steps = propagator_.NZ;
    const auto key = std::make_tuple(static_cast<const TCDeviceData*>(&device), lambda, polarisationCode_, steps);
    if (key != stepReferencesKey_ || stepReferences_.size() != static_cast<std::size_t>(steps)) {
        stepReferences_.assign(static_cast<std::size_t>(steps), 0.0);
        stepReferencesKey_ = key;
    }
    for (int i = 0; i < steps; ++i) {
        const int k = forward ? i : steps - 1 - i;
        plat::CheckSuspended();
        if (Cancel) return false;
        double& set = stepReferences_[static_cast<std::size_t>(k)];
        const bool follow = set <= 0.0;
        if (follow) set = referenceIndex_;
        double reference = set;
        if (!propagator_.Step(device, guides_, k, lambda, reference, launchReference_, polarisationCode_, Cancel))
            return false;
        referenceIndex_ = follow ? reference : set;
        if (!afterStep(k)) return false;
    }
    if (!FieldIsFinite()) {
        // The kernels never pass on a value that is not finite; an index
        // record or a step that is not finite still must not reach a file.
        ShowAndLog(kNotFiniteText);
        Cancel = true;
        return false;
    }
    return true;
}

// The S-parameter matrices of one wavelength over the port modes (inputs
// first): co-polar and cross-polar.
struct TCBPM3DEngine::TSPortMatrices {
    int M = 0;
    std::vector<TBPM3DComplex> S, Sx;
    explicit TSPortMatrices(int m) : M(m), S(static_cast<std::size_t>(m) * m), Sx(S.size()) {}
    TBPM3DComplex& At(std::vector<TBPM3DComplex>& a, int r, int c) const
    {
        return a[static_cast<std::size_t>(r) * M + c];
    }
    // Element (r, c) and its reciprocal partner (c, r).
    void SetPair(std::vector<TBPM3DComplex>& a, int r, int c, TBPM3DComplex v) { At(a, r, c) = At(a, c, r) = v; }
    // The mirror image of a launched input mode gives the row of its mirror
    // input with the output columns reversed.
    void MirrorInputs(int launched, int inputs, bool crossPolar)
    {
        for (int b = launched; b < inputs; ++b)
            for (int c = 0; c < M - inputs; ++c) {
                SetPair(S, b, inputs + c, At(S, inputs - 1 - b, M - 1 - c));
                if (crossPolar) SetPair(Sx, b, inputs + c, At(Sx, inputs - 1 - b, M - 1 - c));
            }
    }
};

// Largest power a passive device may send out of one launched mode: the
// modes' own normalisation is kept to some 1e-4 (a straight strip gives
// 1.0000), and the margin leaves room for that.
constexpr double kMostPowerOut = 1.001;

std::string TCBPM3DEngine::PowerGainText(const TCDeviceData& device, const TSPortMatrices& m, int p,
                                         double lambda) const
{
    const int inputs = guides_.InputModes();
    for (int a = 0; a < inputs; ++a) {
        double out = 0;
        for (int c = inputs; c < m.M; ++c)
            out += std::norm(m.S[static_cast<std::size_t>(a) * m.M + c]) +
                   std::norm(m.Sx[static_cast<std::size_t>(a) * m.M + c]);
        if (out <= kMostPowerOut) continue;
        const bool semi = settings_.Base->VectorFlag == 0;
        return "Device \"" + device.Name + "\": at " + plat::Format("%g", lambda) + " um the " + (p == 0 ? "X" : "Y") +
               "-polarised input mode " + std::to_string(a + 1) + " leaves the 3D BPM with " +
               plat::Format("%.4f", out) +
               " of its power, more than a passive device can pass: its S-parameters are not written." +
               (semi ? " The semi-vector march does not keep the power where the field passes between guides of "
                       "different index; the full-vector run (the circuit's vector setting) does."
                     : " Finer cells or a smaller propagation step may help.");
    }
    return {};
}

void TCBPM3DEngine::NoteGuideChange(const TSPortMatrices& m, int launched, int p, const TSModeSample& at)
{
    // The semi-vector march carries its one component from the launched guide
    // into the output guide unchanged, as if both had one impedance: power
    // passing into a mode whose index differs from the launched one's by a
    // ratio r is off by about r - 1 (0.45 to 0.9 um silicon strips: 7 % for X,
    // 11 % for Y). Weighted by the power each output takes, modes that the
    // march does not couple (a multimode guide's orders) add nothing.
    const auto& ports = guides_.Ports();
    TSGuideChange& g = guideChange_[static_cast<std::size_t>(p)];
    int a = 0;
    for (int q = 0; q < guides_.InputCount() && a < launched; ++q)
        for (int mi = 0; mi < ports[static_cast<std::size_t>(q)].Modes && a < launched; ++mi, ++a) {
            const double nIn = PortModeAxialIndex(q, mi, p, at)[0];
            if (!(nIn > 0)) continue;
            double power = 0, error = 0, most = -1, nMost = 0;
            int column = guides_.InputModes(), mostColumn = column;
            for (int qo = guides_.InputCount(); qo < static_cast<int>(ports.size()); ++qo)
                for (int mo = 0; mo < ports[static_cast<std::size_t>(qo)].Modes; ++mo, ++column) {
                    const double w = std::norm(m.S[static_cast<std::size_t>(a) * m.M + column]);
                    const double nOut = PortModeAxialIndex(qo, mo, p, at)[0];
                    power += w;
                    error += w * std::fabs(nOut / nIn - 1);
                    if (w > most) most = w, mostColumn = column, nMost = nOut;
                }
            const double change = power > 0 ? error / power : 0;
            if (!(change > g.Worst)) continue;
            g.Worst = change;
            g.Where = "input mode " + std::to_string(a + 1) + " (n_eff " + plat::Format("%.4f", nIn) +
                      ") into output mode " + std::to_string(mostColumn + 1) + " (n_eff " +
                      plat::Format("%.4f", nMost) + ") at " + plat::Format("%g", at.Lambda) + " um";
        }
}

void TCBPM3DEngine::WarnOfGuideChange(const TCDeviceData& device) const
{
    for (int p = 0; p < 2; ++p) {
        const TSGuideChange& g = guideChange_[static_cast<std::size_t>(p)];
        if (!(g.Worst > 1e-3)) continue;
        const std::string text =
            "Device \"" + device.Name + "\": the semi-vector 3D BPM carries the " + (p == 0 ? "X" : "Y") +
            "-polarised field from " + g.Where +
            " as if both guides had one impedance, so |S|^2 between them may be off by about " +
            plat::Format("%.1f", 100 * g.Worst) +
            " %. The full-vector run (the circuit's vector setting) takes the change of guide into account.";
        WriteLogLine(text);
        plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONWARNING);
    }
}

int TCBPM3DEngine::LaunchedInputModes(const TCDeviceData& device, bool& symmetric) const
{
    // A symmetric MMI launches only the first half of its inputs.
    const int Min = guides_.InputModes();
    const int nin = guides_.InputCount();
    symmetric = false;
    const int code = device.TopView->ComponentCode;
    if (code < 1015000 || code >= 1016001) return Min;
    symmetric = static_cast<int>(device.TopView->GetVarValue("Symmetrical", 0)) == 1 && Min >= 2;
    if (!symmetric) return Min;
    int launched = 0;
    const int half = nin % 2 == 1 ? (nin + 1) / 2 : nin / 2;
    for (int i = 0; i < half; ++i) launched += guides_.Ports()[static_cast<std::size_t>(i)].Modes;
    return launched;
}

bool TCBPM3DEngine::RunSParameterPolarisation(TCDeviceData& device, TEngineRunFrame& frame, int p, int s, int scanCount)
{
    const std::string pol = p == 0 ? "X" : "Y";
    const std::string kind = settings_.Base->VectorFlag != 0 ? "Full-Vector" : "Semi-Vector";
    SendTaskCaption("3D " + pol + " Pol. " + kind + " S Parameter " +
                    (scanCount > 1 ? "(Scan" + std::to_string(s + 1) + ")" : std::string("(Simulation)")));
    bool symmetric = false;
    const int launched = LaunchedInputModes(device, symmetric);
    TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::SpanTimesIndex);
    if (sweep.Variable == nullptr) {
        sweep.Points = 1;
        sweep.From = sweep.To = 1.55;
    }
    TSPortMatrices m(guides_.InputModes() + guides_.OutputModes());
    const bool cross = crossPolar_[std::size_t(p)];

    bool failed = false, refused = false;
    frame.ForEachWavelength(sweep, [&](int k, double lambda) {
        if (refused) return true;
        device.TopView->IndexCacheStale = 1;
        for (int a = 0; a < launched && !Cancel; ++a) {
            if (!PropagateInputMode(device, a, launched, p, sweep, k, lambda)) {
                failed = true;
                return false;
            }
            int column = guides_.InputModes();
            for (int qo = guides_.InputCount(); qo < static_cast<int>(guides_.Ports().size()) && !Cancel; ++qo) {
                ProjectOnOutputPort(qo, column, a, p, sweep, k, lambda, m);
                column += guides_.Ports()[static_cast<std::size_t>(qo)].Modes;
            }
            if (Cancel) return false;
            if (symmetric) m.MirrorInputs(launched, guides_.InputModes(), settings_.Base->VectorFlag != 0);
        }
        if (Cancel) return false;
        if (settings_.Base->VectorFlag == 0)
            NoteGuideChange(m, launched, p, {k, sweep.Points, lambda, sweep.From, sweep.To});
        const bool unstable =
            std::any_of(m.S.begin(), m.S.end(), [](const TBPM3DComplex& v) { return std::abs(v) > 1.1; });
        if (unstable) {
            // The message ends this polarisation's sweep; the run goes on.
            plat::ShowMessage(kUnstableText);
            return false;
        }
        if (const std::string gain = PowerGainText(device, m, p, lambda); !gain.empty()) {
            // A passive device cannot send out more power than it was given:
            // this polarisation's files are given up, and the rest of its sweep
            // is not run. Its sweep does not stop as a failure would: that
            // would give up the other polarisation's files, still without a row.
            ShowAndLog(gain);
            frame.Drop(frame.Base() + SParameterSuffix(p, false));
            if (cross) frame.Drop(frame.Base() + SParameterSuffix(p, true));
            refused = true;
            return true;
        }
        WriteComplexMatrixLine(frame.File(frame.Base() + SParameterSuffix(p, false)), m.S.data(), lambda, m.M, m.M);
        if (cross)
            WriteComplexMatrixLine(frame.File(frame.Base() + SParameterSuffix(p, true)), m.Sx.data(), lambda, m.M, m.M);
        return true;
    });
    if (failed) return false;
    return !Cancel;
}

bool TCBPM3DEngine::PropagateInputMode(TCDeviceData& device, int a, int launched, int p, const TWavelengthSweep& sweep,
                                       int k, double lambda)
{
    const auto& ports = guides_.Ports();
    const int nin = guides_.InputCount();
    int q = 0, m = a;
    while (q < nin && m >= ports[static_cast<std::size_t>(q)].Modes) m -= ports[static_cast<std::size_t>(q++)].Modes;
    LaunchPortMode(device, q, m, p, k, lambda);
    const int steps = std::max(propagator_.NZ, 1);
    const int Nl = sweep.Points;
    return PropagateAll(device, lambda, true, [&](int kz) {
        SendProgressOnChange(static_cast<int>(100.0 * (kz + 1) / steps));
        SendItemProgressOnChange(static_cast<int>(100.0 * (kz + 1 + steps * a + k * steps * launched) /
                                                  (static_cast<double>(Nl) * launched * steps)));
        return true;
    });
}

TCBPM3DEngine::TSPortWindow TCBPM3DEngine::FieldWindowAtPort(const TSBPM3DPort& port, const TSBPM3DWaveguide& g) const
{
    TSPortWindow w;
    const int NX = propagator_.NX, NY = propagator_.NY;
    int j0 = 0, state = 0;
    double start = 0;
    FIELDYWINDOW(&port.Distance, &g.ComponentOrder, &g.Span1, &NY, propagator_.Dy.data(), &propagator_.Ly, &w.Rows,
                 &w.Width, &w.Centre, &j0, &state, &start);
    w.Rows = std::max(w.Rows, 1);
    w.FirstRow = j0;
    const std::size_t wc = static_cast<std::size_t>(w.Rows) * NX;
    w.Steps.assign(static_cast<std::size_t>(w.Rows), 0.0);
    w.Index.assign(wc, {});
    const bool full = settings_.Base->VectorFlag != 0;
    for (int c = 0; c < (full ? 4 : 1); ++c) {
        const std::size_t src = static_cast<std::size_t>(full ? c : 1);
        w.Field[static_cast<std::size_t>(c)].assign(wc, {});
        int status = 0;
        FIELD2DWINDOWC(&j0, &NY, &NX, propagator_.Dy.data(), propagator_.Dx.data(), Raw(propagator_.Fields[src]),
                       Raw(propagator_.Slice), &w.Rows, &NX, w.Steps.data(), propagator_.Dx.data(),
                       Raw(w.Field[static_cast<std::size_t>(c)]), Raw(w.Index), &status);
        if (full) ClearAbsorbingCells(w, w.Field[static_cast<std::size_t>(c)]);
    }
    return w;
}

void TCBPM3DEngine::ClearAbsorbingCells(const TSPortWindow& window, std::vector<TBPM3DComplex>& cells) const
{
    for (int ix = 0; ix < propagator_.NX; ++ix)
        for (int j = 0; j < window.Rows; ++j) {
            const int iy = window.FirstRow + j;
            if (iy < 0 || iy >= propagator_.NY || propagator_.InAbsorbingLayer(ix, iy))
                cells[static_cast<std::size_t>(ix) * window.Rows + j] = {};
        }
}

void TCBPM3DEngine::ProjectOnOutputPort(int qo, int column, int a, int p, const TWavelengthSweep& sweep, int k,
                                        double lambda, TSPortMatrices& m)
{
    const bool full = settings_.Base->VectorFlag != 0;
    const bool two = settings_.TwoComponentFiles;
    const bool cross = crossPolar_[std::size_t(p)];
    const int other = 1 - p;
    const int Nl = sweep.Points;
    const double la = sweep.From, lb = sweep.To;
    const TSBPM3DPort& port = guides_.Ports()[static_cast<std::size_t>(qo)];
    const TSBPM3DWaveguide& g = guides_.GuideOfPort(qo);
    const int NX = propagator_.NX;
    TSPortWindow win = FieldWindowAtPort(port, g);
    int& nwin = win.Rows;
    double& wA = win.Width;
    double& wB = win.Centre;
    std::vector<double>& winSteps = win.Steps;
    const std::array<std::vector<TBPM3DComplex>, 4>& wf = win.Field;
    const std::vector<TBPM3DComplex>& wIndex = win.Index;
    std::vector<TBPM3DComplex> w0(wIndex.size()), w1(wIndex.size());
    // The modes are projected with their own cross-section's index (the
    // semi-vector H weight 1/n^2, the full-vector partner H), whatever the
    // device holds at the port.
    const std::vector<TBPM3DComplex> modeIndex =
        OwnIndexWindow(g, g.ModeSetOfPort[static_cast<std::size_t>(qo)], p, lambda, wB, nwin, NX, winSteps,
                       propagator_.Dx, wA, propagator_.Lx, wIndex);
    const TSComponentOrder order(g, p);
    for (int n = 0; n < port.Modes && !Cancel; ++n) {
        auto window = [&](const std::string& file, int component, int selector, std::vector<TBPM3DComplex>& out) {
            const std::vector<TBPM3DComplex> mode = guides_.ModeField(qo, n, file, component, k, Nl, la, lb);
            const int N1 = g.Header.NY, N2 = g.Header.NX;
            CSMODE2DWINDOW(&selector, &wB, &N1, &N2, g.Steps1.data(), g.Steps2.data(), &g.Span1, &g.Span2, Raw(mode),
                           &g.Offset, &nwin, &NX, winSteps.data(), propagator_.Dx.data(), &wA, &propagator_.Lx,
                           Raw(out));
        };
        // The E pair (Ey into w1, Ex into w0) of polarisation q's mode, its
        // components placed by o: a one-polarisation file holds q's own part alone.
        auto modeE = [&](int q, const TSComponentOrder& o) {
            std::fill(w0.begin(), w0.end(), TBPM3DComplex{});
            std::fill(w1.begin(), w1.end(), TBPM3DComplex{});
            if (!two) {
                if (q == 0)
                    window(g.File(q, false, "efd"), 0, o.c0, w0);
                else
                    window(g.File(q, false, "efd"), 0, o.c1, w1);
            } else {
                window(g.File(q, true, "efd"), kFileYPart, o.c1, w1);
                window(g.File(q, true, "efd"), kFileXPart, o.c0, w0);
            }
        };
        double amplitude[2] = {0, 0};
        // Each overlap takes the port mode's own index along the port axis: the
        // full-vector kernel makes the mode's partner H with it, and a tilted
        // port's phase runs with it. The launched mode's index is that only
        // where both ports sit on one guide: across a 0.45 to 0.9 um step it
        // made the wide mode's H about a tenth too small (|S21|^2 0.826 for the
        // modes' 0.906).
        const int pairE = 1;
        const TSModeSample at{k, Nl, lambda, la, lb};
        const std::array<double, 2> nTilt = PortModeAxialIndex(qo, n, p, at);
        if (!full) {
            std::fill(w0.begin(), w0.end(), TBPM3DComplex{});
            if (p == 0)
                window(g.File(p, two, "efd"), 0, order.c0, w0);
            else
                window(g.File(p, two, "hfd"), 0, order.c2, w0);
            CCOVERLAP2DASEMI(&polarisationCode_, &lambda, &nwin, &NX, winSteps.data(), propagator_.Dx.data(),
                             Raw(modeIndex), &wB, &port.AngleDegrees, &wA, Raw(wf[0]), Raw(w0), nTilt.data(),
                             amplitude);
        } else {
            modeE(p, order);
            CCOVERLAP2DA(&pairE, &lambda, &nwin, &NX, winSteps.data(), propagator_.Dx.data(), Raw(modeIndex), &wB,
                         &port.AngleDegrees, &wA, Raw(wf[0]), Raw(wf[1]), Raw(wf[2]), Raw(wf[3]), Raw(w1), Raw(w0),
                         nTilt.data(), amplitude);
        }
        const int col = column + n;
        m.SetPair(m.S, a, col,
                  TBPM3DComplex(amplitude[0], amplitude[1]) /
                      std::sqrt(launchKeptFlux_ * PortModeKeptFlux(qo, n, p, at)));
        if (!cross) continue;
        // The other polarisation's mode, by role: the kernel takes the field
        // as (Ey, Ex, Hy, Hx) and the mode as (Ey, Ex) whichever polarisation
        // launched.
        modeE(other, TSComponentOrder(g, other));
        double cx[2] = {0, 0};
        const std::vector<TBPM3DComplex> otherIndex =
            OwnIndexWindow(g, g.ModeSetOfPort[static_cast<std::size_t>(qo)], other, lambda, wB, nwin, NX, winSteps,
                           propagator_.Dx, wA, propagator_.Lx, wIndex);
        const std::array<double, 2> nOther = PortModeAxialIndex(qo, n, other, at);
        CCOVERLAP2DA(&pairE, &lambda, &nwin, &NX, winSteps.data(), propagator_.Dx.data(), Raw(otherIndex), &wB,
                     &port.AngleDegrees, &wA, Raw(wf[0]), Raw(wf[1]), Raw(wf[2]), Raw(wf[3]), Raw(w1), Raw(w0),
                     nOther.data(), cx);
        m.SetPair(m.Sx, a, col,
                  TBPM3DComplex(cx[0], cx[1]) / std::sqrt(launchKeptFlux_ * PortModeKeptFlux(qo, n, other, at)));
    }
}
