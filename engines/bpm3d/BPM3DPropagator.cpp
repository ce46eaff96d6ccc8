/*
 * Marches an optical field along z through a device, one mesh interval at a time. Setup must
 * succeed first, since it sizes the fields, profiles, slice and work array that the other methods
 * index without checking. Step k then rebuilds the index slice from the top view and the
 * waveguides' index columns, lets a kernel advance the fields in place, and multiplies in the
 * carrier phase. Slice, Fields and the core mask are shared buffers that the next step overwrites,
 * so whatever a caller wants from a step has to be taken before the following one.
 */
#include "engines/bpm3d/BPM3DPropagator.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CTopViewData.h"
#include "host/CEMUtilResults.h"
#include "kernels/zoriv/zoriv.h"

namespace {

// BPM3DWaveguides.cpp defines the same code for assigning ports. The two must stay equal, or the
// ports and the slices would disagree about which waveguide lies on which side of the junction.
constexpr int kZJunctionCode = 1000000;

// A null vector gives an empty result, which Setup turns into a refusal through its size test.
std::vector<double> Lines(const TOwned<TCDvector>& v)
{
    std::vector<double> out;
    if (v)
        for (int i = 0; i < v->Count(); ++i) out.push_back(v->Get(i));
    return out;
}

std::vector<double> Steps(const std::vector<double>& lines)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < lines.size(); ++i) d.push_back(lines[i] - lines[i - 1]);
    return d;
}

// The standard lets an array of std::complex<double> be read as doubles in the order real,
// imaginary, which is the layout handed to the kernels. The pointer is good until the vector is
// resized.
double* Raw(std::vector<TBPM3DComplex>& v) { return reinterpret_cast<double*>(v.data()); }

}  // namespace

bool TCBPM3DPropagator::Setup(TCDeviceData& device, const TSBPM3DSettings& settings, const TCBPM3DWaveguides& guides)
{
    // Just the address is kept, so the settings object must outlive the Step calls that follow.
    // Its VectorFlag must not change in between either, because work_ is sized from it below.
    settings_ = &settings;
    X = Lines(device.XLines);
    Y = Lines(device.YLines);
    Z = Lines(device.ZLines);
    if (X.size() < 2 || Y.size() < 2 || Z.size() < 2) return false;
    NX = static_cast<int>(X.size()) - 1;
    NY = static_cast<int>(Y.size()) - 1;
    NZ = static_cast<int>(Z.size()) - 1;
    Dx = Steps(X);
    Dy = Steps(Y);
    Lx = X.back() - X.front();
    Ly = Y.back() - Y.front();

    // Waveguide 0 covers every cell; a later waveguide its own X range,
    // two cells wider on each side.
    XWindow.assign(static_cast<std::size_t>(guides.Count()), {0, NX});
    std::vector<double> relative(X.size());
    for (std::size_t i = 0; i < X.size(); ++i) relative[i] = X[i] - X[0];
    for (int w = 1; w < guides.Count(); ++w) {
        const TSBPM3DWaveguide& g = guides.Guide(w);
        // A waveguide without mode nodes gets both ends at 0, so its window shrinks to the few
        // cells beside the first X line.
        const double ends[2] = {g.XNodes.empty() ? 0 : g.XNodes.front(), g.XNodes.empty() ? 0 : g.XNodes.back()};
        int found[2] = {0, 0};
        TCEMUtil::LocateInGrid(2, ends, found, NX, relative.data());
        // Ends found at 10 and 20 with NX = 100 give the window [8, 22). The clamp keeps the
        // widened window inside the slice, as BuildSlice copies its rows unchecked.
        XWindow[static_cast<std::size_t>(w)] = {std::clamp(found[0] - 2, 0, NX), std::clamp(found[1] + 2, 0, NX)};
    }

    ProfileY.assign(static_cast<std::size_t>(NY), {});
    ProfileX.assign(static_cast<std::size_t>(NX), {});
    PMLBC1D2(&NY, &settings.BPM->PMLYMin, &settings.BPM->PMLYMax, Dy.data(), Raw(ProfileY));
    PMLBC1D2(&NX, &settings.BPM->PMLXMin, &settings.BPM->PMLXMax, Dx.data(), Raw(ProfileX));
    // The profiles' own reading of the counts: below 0 none, above the line all of it.
    absorbXLow_ = std::clamp(settings.BPM->PMLXMin, 0, NX);
    // With NX = 50, a count of 60 becomes 50 and a count of -1 becomes 0, so InAbsorbingLayer
    // compares against limits that lie within the grid.
    absorbXHigh_ = std::clamp(settings.BPM->PMLXMax, 0, NX);
    absorbYLow_ = std::clamp(settings.BPM->PMLYMin, 0, NY);
    absorbYHigh_ = std::clamp(settings.BPM->PMLYMax, 0, NY);

    const std::size_t cells = static_cast<std::size_t>(NX) * NY;
    Slice.assign(cells, {1, 0});
    guideSlice_.assign(cells, {1, 0});
    for (auto& f : Fields) f.assign(cells, {});
    // The outermost cells are left out of the work size, and the lower bound of 1 keeps the buffer
    // non-empty on very small grids. NX = 10 and NY = 20 give 8 * 18 = 144 inner cells, hence 720
    // entries for a semi-vector run and 4608 for a full-vector one.
    const int inner = std::max(NX - 2, 1) * std::max(NY - 2, 1);
    work_.assign(static_cast<std::size_t>((settings.Base->VectorFlag != 0 ? 32 : 5) * inner), 0);
    return true;
}

// Keeps the buffers' sizes, so a new launch on the same mesh needs no second Setup.
void TCBPM3DPropagator::ClearFields()
{
    for (auto& f : Fields) std::fill(f.begin(), f.end(), TBPM3DComplex{});
}

// The upper limits count back from the end: NX = 50 with 5 high cells marks ix 45 to 49. A count
// of 0 marks nothing on that side.
bool TCBPM3DPropagator::InAbsorbingLayer(int ix, int iy) const
{
    return ix < absorbXLow_ || ix >= NX - absorbXHigh_ || iy < absorbYLow_ || iy >= NY - absorbYHigh_;
}

// The slice must hold NX * NY values in the ix * NY + iy order, as there is no size check.
void TCBPM3DPropagator::ClearAbsorbingCells(std::vector<TBPM3DComplex>& slice) const
{
    for (int ix = 0; ix < NX; ++ix)
        for (int iy = 0; iy < NY; ++iy)
            if (InAbsorbingLayer(ix, iy)) slice[static_cast<std::size_t>(ix) * NY + iy] = {};
}

void TCBPM3DPropagator::CoreCells(TCDeviceData& device, int k, int layer, std::vector<char>& core)
{
    core.assign(static_cast<std::size_t>(NY), 0);
    TCTopViewData* view = device.TopView.get();
    // Without a top view the mask stays zero, and the whole slice is built from cladding columns.
    if (view == nullptr) return;
    // Shapes lie in the window's frame: z measured from the first Z line.
    const double z = (Z[static_cast<std::size_t>(k)] + Z[static_cast<std::size_t>(k) + 1]) / 2 - Z[0];
    // The cells that the waveguide's own channels (the shapes of its layer)
    // cover take its core column.
    if (!view->GetLayerCellsByLine(device.YLines.get(), device.ScanVarAddressList.get(), layer, true, z, core))
        core.assign(static_cast<std::size_t>(NY), 0);
    // BuildSlice reads one entry per lateral cell, so the mask is brought to NY entries whatever
    // length the view left it with.
    core.resize(static_cast<std::size_t>(NY), 0);
}

void TCBPM3DPropagator::BuildSlice(TCDeviceData& device, const TCBPM3DWaveguides& guides, int k)
{
    // Each lateral cell takes either the whole core column or the whole cladding column, as chosen
    // by core_, so CoreCells has to run before this. Cells beyond the end of a column get index 1.
    auto fill = [&](const TSBPM3DIndexRecord& r, std::vector<TBPM3DComplex>& out) {
        for (int ix = 0; ix < NX; ++ix)
            for (int iy = 0; iy < NY; ++iy) {
                const auto& column = core_[static_cast<std::size_t>(iy)] ? r.Core : r.Clad;
                out[static_cast<std::size_t>(ix) * NY + iy] =
                    ix < static_cast<int>(column.size()) ? column[static_cast<std::size_t>(ix)] : TBPM3DComplex(1, 0);
            }
    };
    const TCTopViewData* view = device.TopView.get();
    // The cross-sections a circuit offers the ports beyond the first give no material.
    const int material = std::clamp(device.GetMaterialWaveGuideCount(), 1, std::max(guides.Count(), 1));
    if (material == 2 && view != nullptr && view->ComponentCode == kZJunctionCode) {
        // A Z-junction changes from one waveguide's stack to the other's at
        // the junction; its channels are those of the first layer.
        const double zm = (Z[static_cast<std::size_t>(k)] + Z[static_cast<std::size_t>(k) + 1]) / 2;
        const double zj = static_cast<double>(view->GetVarValue("ZJunction", 0));
        const double wo = std::fabs(static_cast<double>(view->GetVarValue("WOrder", 0)));
        // With the junction at 100 and WOrder 0, steps whose midpoint is at most 100 take
        // waveguide 0 and later ones waveguide 1. WOrder 1 swaps the two.
        const bool first = (zm <= zj && wo < 0.5) || (zm > zj && wo > 0.5);
        CoreCells(device, k, 0, core_);
        fill(guides.Guide(first ? 0 : 1).Index, Slice);
        return;
    }
    // Order matters: a later waveguide overwrites the earlier ones inside its X window, cladding
    // included, and leaves their cells alone outside it. Waveguide 0 comes first because its
    // window fills the whole slice.
    for (int w = 0; w < material && w < guides.Count(); ++w) {
        CoreCells(device, k, w, core_);
        fill(guides.Guide(w).Index, guideSlice_);
        const auto window = XWindow[static_cast<std::size_t>(w)];
        // Rows of constant ix are contiguous, so a window is copied as whole runs of NY values.
        for (int ix = window[0]; ix < window[1]; ++ix)
            std::copy_n(guideSlice_.begin() + static_cast<std::ptrdiff_t>(ix) * NY, NY,
                        Slice.begin() + static_cast<std::ptrdiff_t>(ix) * NY);
    }
}

bool TCBPM3DPropagator::Step(TCDeviceData& device, const TCBPM3DWaveguides& guides, int k, double lambda,
                             double& referenceIndex, double lowestReference, int polarisationCode,
                             const std::atomic<bool>& cancel)
{
    const TSBPM3DSettings& s = *settings_;
    double dz = Z[static_cast<std::size_t>(k) + 1] - Z[static_cast<std::size_t>(k)];
    const double k0 = 6.2831853 / lambda;
    // Computed before anything updates the reference, so the phase belongs to the index this step
    // marches with. For example, index 1.5, wavelength 1.5 and dz 0.25 give a quarter turn, a
    // factor of about -i.
    const TBPM3DComplex carrier = std::exp(TBPM3DComplex(0, -referenceIndex * k0 * dz));
    BuildSlice(device, guides, k);
    if (cancel) return false;
    const int pairE = 1, pairH = 2;
    // The kernels' first direction is the lateral one, the fast index of the arrays. Counts, steps
    // and profiles must therefore be passed in the order Y, X.
    const double* d1 = Dy.data();
    const double* p1 = Raw(ProfileY);
    const double* d2 = Dx.data();
    const double* p2 = Raw(ProfileX);
    auto& F = Fields;
    if (s.Base->VectorFlag == 0) {
        if (s.BPM->NumericalScheme == 0)
            WSVBPM3D(&polarisationCode, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1,
                     p1, d2, p2, &dz, &s.BPM->RelativeTolerance, &s.BPM->MaximumIterations, Raw(F[1]), Raw(Slice),
                     work_.data());
        else if (s.BPM->NumericalScheme == 1)
            ADIWSVB3D(&polarisationCode, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1,
                      p1, d2, p2, &dz, Raw(F[1]), Raw(Slice));
    } else {
        // The kernels overwrite the fields in place, so the H pair is saved here for the
        // comparison in BPM3DNEXTREF.
        HBefore_[0] = F[2], HBefore_[1] = F[3];
        if (s.BPM->NumericalScheme == 0) {
            WFVBPM3D(&pairE, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1, p1, d2, p2,
                     &dz, &s.BPM->RelativeTolerance, &s.BPM->MaximumIterations, Raw(F[0]), Raw(F[1]), Raw(Slice),
                     work_.data());
            WFVBPM3D(&pairH, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1, p1, d2, p2,
                     &dz, &s.BPM->RelativeTolerance, &s.BPM->MaximumIterations, Raw(F[2]), Raw(F[3]), Raw(Slice),
                     work_.data());
        } else if (s.BPM->NumericalScheme == 1) {
            ADIWFVB3D(&pairE, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1, p1, d2, p2,
                      &dz, Raw(F[0]), Raw(F[1]), Raw(Slice));
            ADIWFVB3D(&pairH, &s.BPM->PadeOrder, &NY, &NY, &NX, &s.BPM->Alpha, &referenceIndex, &lambda, d1, p1, d2, p2,
                      &dz, Raw(F[2]), Raw(F[3]), Raw(Slice));
        }
    }
    // A cancel noticed here leaves fields that have passed the kernels but lack the carrier phase,
    // so they must not be marched on or sampled.
    if (cancel) return false;
    const int components = s.Base->VectorFlag != 0 ? 4 : 1;
    // A semi-vector step keeps this value, so its reference stays as it was.
    double next = referenceIndex;
    if (s.Base->VectorFlag != 0) {
        const int cells = NX * NY;
        // Compares the H pair before the carrier is multiplied in. Afterwards the change over the
        // step would also contain the carrier's own phase.
        BPM3DNEXTREF(&cells, Raw(HBefore_[0]), Raw(HBefore_[1]), Raw(F[2]), Raw(F[3]), &referenceIndex,
                     &lowestReference, &lambda, &dz, &next);
    }
    for (int c = 0; c < components; ++c) {
        auto& f = F[static_cast<std::size_t>(s.Base->VectorFlag != 0 ? c : 1)];
        for (auto& v : f) v *= carrier;
    }
    // Stored last, so both field pairs and the carrier of this step share one reference and the
    // new one takes effect at step k + 1.
    referenceIndex = next;
    return true;
}
