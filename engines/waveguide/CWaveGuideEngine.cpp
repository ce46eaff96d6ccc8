#include "engines/waveguide/CWaveGuideEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CProjectData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "designdata/CShapeTypes.h"
#include "designdata/radORParser.h"
#include "engines/waveguide/CWaveGuideEIMSolver.h"
#include "engines/waveguide/CWaveGuideModeSolver.h"
#include "engines/waveguide/WaveGuideModalProperties.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexProfileWriter.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "runtime/VYRLog.h"

namespace {

using Complex = std::complex<double>;

TCEngine* MakeWaveGuideEngine() { return new TCWaveGuideEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekWaveGuide, &MakeWaveGuideEngine);

// The suffixes of the ten files of one pass, in the order they are opened.
constexpr std::array<const char*, 10> kPassSuffixes = {"efd", "hfd", "cfd", "efi", "gvd",
                                                       "dis", "aef", "dgs", "dp1", "dp2"};
enum TEPassFile { pfE, pfH, pfC, pfIndex, pfGroup, pfDispersion, pfArea, pfGauss, pfMoment, pfGradient };

std::string PolarisationTag(int k) { return k == 0 ? "ex" : "ey"; }

// The result files by polarisation k (0 X, 1 Y) and pass v (0 semi-vector,
// 1 full-vector).
std::string PassFileName(const std::string& base, int k, int v, std::size_t f)
{
    return base + "." + PolarisationTag(k) + (v == 0 ? ".s." : ".f.") + kPassSuffixes[f];
}
std::string IndexFileName(const std::string& base, int k) { return base + "." + PolarisationTag(k) + ".dex"; }
std::string EquivalentIndexFileName(const std::string& base) { return base + ".eqi"; }

// Deletes the files of the polarisation selection (1 X, 2 Y, 3 both) in the
// order a run lists them, except those in `rewritten`, which the run writes
// over. The equivalent-index file goes when the other polarisation has no
// index file; an index file passed over counts as gone, as it would be by
// then.
void DeleteResultsExcept(const std::string& base, int selection, const std::set<std::string>& rewritten)
{
    std::set<std::string> passed;
    auto remove = [&](const std::string& name) {
        passed.insert(name);
        if (rewritten.count(name) == 0) TCEMUtil::DeleteFileIfExists(name);
    };
    auto deletePolarisation = [&](int k) {
        for (std::size_t f = 0; f < kPassSuffixes.size(); ++f) remove(PassFileName(base, k, 0, f));
        const std::string otherIndex = IndexFileName(base, 1 - k);
        if (passed.count(otherIndex) != 0 || !plat::FileExists(otherIndex)) remove(EquivalentIndexFileName(base));
        remove(IndexFileName(base, k));
        for (std::size_t f = 0; f < kPassSuffixes.size(); ++f) remove(PassFileName(base, k, 1, f));
    };
    if (selection == 1 || selection == 3) deletePolarisation(0);
    if (selection == 2 || selection == 3) deletePolarisation(1);
}

// Quantities the run derives from the cross-section solver settings.
// The modes solved: the mode count, 0 (which the input check allows) meaning one.
int ModeCount(const TCCrossSectionSolverPar& p) { return std::max(1, p.Mode); }
// Doubles per value of a field or index: 1 real, 2 complex.
int DoublesPerValue(const TCCrossSectionSolverPar& p) { return p.RealSwitch != 0 ? 1 : 2; }
// The polarisations solved (1 X, 2 Y, 3 both); a code outside them solves X.
int PolarisationSelection(const TCCrossSectionSolverPar& p)
{
    return p.PolarizationCode >= 1 && p.PolarizationCode <= 3 ? p.PolarizationCode : 1;
}

// One scan point's cross-section grid.
struct TSCrossGrid {
    int NX = 0;
    int NY = 0;
    std::vector<double> LinesX, LinesY, StepX, StepY, CentreX, CentreY;
    std::vector<Complex> Eps;
    std::vector<double> EpsPairs;

    void Build(const TCDvector& x, const TCDvector& y)
    {
        auto fill = [](const TCDvector& lines, std::vector<double>& copy, std::vector<double>& step,
                       std::vector<double>& centre) {
            copy.assign(lines.Values(), lines.Values() + lines.Count());
            const int n = std::max(0, lines.Count() - 1);
            step.resize(static_cast<std::size_t>(n));
            centre.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                step[i] = copy[i + 1] - copy[i];
                centre[i] = 0.5 * (copy[i] + copy[i + 1]);
            }
            return n;
        };
        NX = fill(x, LinesX, StepX, CentreX);
        NY = fill(y, LinesY, StepY, CentreY);
        Eps.assign(static_cast<std::size_t>(NX) * NY, Complex());
        EpsPairs.assign(2 * Eps.size(), 0.0);
    }
    TSModeGrid ModeGrid(double wavelength) const
    {
        return TSModeGrid{NY, NX, wavelength, StepY.data(), StepX.data(), Eps.data(), CentreY.data()};
    }
    // The window where the effective-index solver looks for the core.
    TWindow Window(bool symmetric) const
    {
        TWindow w{NY / 4 - 1, 3 * NY / 4 - 1, 1, NX - 1};
        if (symmetric) w = {1, NY / 2 - 1, 1, NX - 1};
        w[0] = std::clamp(w[0], 0, NY - 1);
        w[1] = std::clamp(w[1], w[0], NY - 1);
        return w;
    }
};

// The files of one polarisation: the ten of each pass, the index file and,
// in the first polarisation, the equivalent-index file.
struct TSPolarisationFiles {
    std::array<std::array<std::FILE*, 10>, 2> Pass{};
    std::array<std::array<std::string, 10>, 2> PassNames;
    std::FILE* Dex = nullptr;
    std::string DexName;
    std::FILE* Eqi = nullptr;
    std::string EqiName;

    // The names of the files that are open, in the order the run lists them.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        auto add = [&](std::FILE* f, const std::string& name) {
            if (f != nullptr) names.push_back(name);
        };
        for (int kind : {pfE, pfH, pfC, pfIndex})
            for (int v = 0; v < 2; ++v) add(Pass[v][kind], PassNames[v][kind]);
        add(Eqi, EqiName);
        add(Dex, DexName);
        for (int kind : {pfGroup, pfDispersion, pfArea, pfGauss, pfMoment, pfGradient})
            for (int v = 0; v < 2; ++v) add(Pass[v][kind], PassNames[v][kind]);
        return names;
    }
};

// The size measures of a mode (effective area, spot sizes) are taken on its
// transverse H, which is continuous and bounded everywhere, also at the
// corners of a core. The finite-difference X pass solves Ex, and its partner
// Hy = (k0^2 eps Ex + d2Ex/dy2) / (beta k0 Z0) is no measure there: Ex has a
// kink at each corner of the core, where the second difference swings Hy
// through both signs over two cells, up to several times its value at the
// centre (a 500 x 220 nm silicon strip: +2.17 and -1.69 beside each corner,
// 0.62 at the centre), and the fourth power of those cells made the
// effective area 0.027 um^2 instead of 0.11. The displacement eps Ex is
// proportional to that pass's Hy wherever the field varies slowly along y
// (exactly so in a slab) and has no derivative in it, so the X pass measures
// it. Values in the pass's layout: perCell doubles per cell, D per value.
std::vector<double> Displacement(const std::vector<double>& e, int perCell, int D, const TSCrossGrid& g)
{
    std::vector<double> d(e.size(), 0.0);
    const std::size_t cells = std::min(g.Eps.size(), e.size() / static_cast<std::size_t>(perCell));
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const Complex eps = g.Eps[cell];
        const double* in = e.data() + cell * perCell;
        double* out = d.data() + cell * perCell;
        for (int slot = 0; slot < perCell; slot += D) {
            if (D == 2) {
                const Complex v = eps * Complex(in[slot], in[slot + 1]);
                out[slot] = v.real();
                out[slot + 1] = v.imag();
            } else {
                out[slot] = eps.real() * in[slot];
            }
        }
    }
    return d;
}

// Where a scan point's grid lies in the file grid (the grid at the largest
// scan value): the cells between the file's first lines and the point's
// first lines, rounded to whole cells of the point's grid (0 across a
// symmetry plane, which both grids start at).
struct TGridOffset {
    int X = 0, Y = 0;
};
TGridOffset OffsetInFileGrid(const TSCrossGrid& g, const std::vector<double>& fileX, const std::vector<double>& fileY,
                             bool symmetric)
{
    auto offset = [](double first, double fileFirst, double width) {
        if (width == 0) return 0;
        const double o = (first - fileFirst) / width;
        int whole = static_cast<int>(o);
        if (o - whole > 0.5) ++whole;
        return whole;
    };
    return {offset(g.LinesX[0], fileX[0], g.StepX[0]), symmetric ? 0 : offset(g.LinesY[0], fileY[0], g.StepY[0])};
}

// The field block of one scan point placed into the file grid at the point's
// own lines, zero elsewhere.
std::vector<double> PlaceFieldBlock(const std::vector<double>& values, int perCell, const TSCrossGrid& g, int NXf,
                                    int NYf, const std::vector<double>& fileX, const std::vector<double>& fileY,
                                    bool symmetric)
{
    const TGridOffset o = OffsetInFileGrid(g, fileX, fileY, symmetric);
    std::vector<double> out(static_cast<std::size_t>(NXf) * NYf * perCell, 0.0);
    for (int i = 0; i < g.NX; ++i)
        for (int j = 0; j < g.NY; ++j) {
            const int fi = i + o.X;
            const int fj = j + o.Y;
            if (fi < 0 || fi >= NXf || fj < 0 || fj >= NYf) continue;
            std::copy_n(values.begin() + (static_cast<std::ptrdiff_t>(i) * g.NY + j) * perCell, perCell,
                        out.begin() + (static_cast<std::ptrdiff_t>(fi) * NYf + fj) * perCell);
        }
    return out;
}

// The index block of a scan point placed into the file grid where its field
// block goes (so that the two files show the core in the same cells), its
// edge rows and columns repeated outward.
std::vector<double> PlaceIndexBlock(const TSCrossGrid& g, int NXf, int NYf, const std::vector<double>& fileX,
                                    const std::vector<double>& fileY, bool symmetric)
{
    const TGridOffset o = OffsetInFileGrid(g, fileX, fileY, symmetric);
    std::vector<double> out(static_cast<std::size_t>(NXf) * NYf * 2, 0.0);
    for (int fi = 0; fi < NXf; ++fi)
        for (int fj = 0; fj < NYf; ++fj) {
            const int i = std::clamp(fi - o.X, 0, g.NX - 1);
            const int j = std::clamp(fj - o.Y, 0, g.NY - 1);
            const std::size_t from = 2 * (static_cast<std::size_t>(i) * g.NY + j);
            const std::size_t to = 2 * (static_cast<std::size_t>(fi) * NYf + fj);
            out[to] = g.EpsPairs[from];
            out[to + 1] = g.EpsPairs[from + 1];
        }
    return out;
}

// One run of the engine on a device.
class TWaveGuideRun {
public:
    TWaveGuideRun(TCWaveGuideEngine& engine, TCDeviceData& device, const TCCrossSectionSolverPar& par,
                  TEngineRunFrame& frame)
        : engine_(engine),
          device_(device),
          par_(par),
          frame_(frame),
          base_(frame.Base()),
          header_(ResultHeaderOfDevice(device))
    {
        mode_.Progress = [this](int p) { engine_.SendProgress(p); };
        eim_.Progress = [this](int p) { engine_.SendProgress(p); };
    }

    int Selection() const { return PolarisationSelection(par_); }
    TResultFileList Run();
    // Gives up every file the run has open: the previous run's files of
    // those names stay until DeleteWaveGuideResults, which keeps the
    // equivalent-index file another polarisation's results still have.
    void GiveUpFiles();

private:
    bool Cancelled() const { return engine_.Cancel.load(); }
    void SetupSweeps();
    bool PrepareFileGrid();
    std::set<std::string> FilesToWrite() const;
    void OpenFiles(int k);
    void WriteHeaders(int k);
    void RunScanPoint(int k, int p);
    bool BuildIndexMatrix(int p, double& nmax);
    void WriteEquivalentIndices(int check, double wavelength);
    // The second line of the message on an index matrix no mode can be
    // solved on (CheckIndexMatrix's result 1 or 2): the device and the index.
    std::string IndexMatrixFault(int check, double wavelength) const;
    void SolvePass(int k, int v, int w, double wavelength, double nmax);
    void WritePassRows(int k, int v, int w, const std::vector<double>& e, const std::vector<double>& h,
                       const std::vector<double>& c, const std::vector<double>& neff);
    void WriteIndexBlock();
    void WriteGroupTables(int k);
    int PassCode(int k, int v) const { return v == 0 ? (k == 0 ? 2 : 4) : (k == 0 ? 1 : 2); }
    int Passes() const { return par_.VectorFlag != 0 ? 2 : 1; }
    void MeshScanPoint();

    TCWaveGuideEngine& engine_;
    TCDeviceData& device_;
    const TCCrossSectionSolverPar& par_;
    TEngineRunFrame& frame_;
    const std::string base_;  // the frame's base path
    TSResultHeaderData header_;
    TCWaveGuideModeSolver mode_;
    TCWaveGuideEIMSolver eim_;
    TSPolarisationFiles files_;
    std::vector<std::int32_t> bottomFlags_ = std::vector<std::int32_t>(100, 0);
    std::vector<std::int32_t> leftFlags_ = std::vector<std::int32_t>(100, 0);

    // Sweeps.
    TWavelengthSweep sweep_;
    double from_ = 0, step_ = 0;  // the sweep's first value and spacing (for one point: last - first)
    int Nw_ = 1;
    TCEngParameter* scan_ = nullptr;  // the structure scan's parameter, null without a scan
    // File grid and the point's grid.
    int NXf_ = 0, NYf_ = 0;
    std::vector<double> fileX_, fileY_;
    TSCrossGrid grid_;
    int lastCheck_ = 0;
    int firstPolarisation_ = 0;
    // Start indices: per polarisation, and kept at each point's first wavelength.
    std::array<double, 2> trackedStart_{};
    std::array<double, 2> pointStart_{};
    // Seeds of the full-vector pass from the semi-vector pass.
    std::vector<double> seedIndex_, seedField_;
    // Effective-index tables per pass (Nw rows of C real parts).
    std::array<std::vector<double>, 2> neffTable_;
    int lastItemProgress_ = 0;
};

void TWaveGuideRun::SetupSweeps()
{
    sweep_ = frame_.Wavelengths(TSweepRule::IndexTimesStep);
    if (sweep_.Variable == nullptr) throw std::runtime_error("the device has no wavelength");
    from_ = sweep_.From;
    Nw_ = sweep_.Points;
    step_ = Nw_ == 1 ? sweep_.To - from_ : sweep_.Step();
    scan_ = frame_.Scanned();
}

void TWaveGuideRun::MeshScanPoint()
{
    // The mesh of the scan value the frame has set.
    if (scan_ == nullptr) return;
    WriteLogLine("GenerateMeshInfo");
    device_.GenerateMeshInfoScaning(device_.GetScanListToken(0));
}

// The file grid: the mesh, or during a scan the mesh at the largest scan
// value. False when it is too small for the solvers.
bool TWaveGuideRun::PrepareFileGrid()
{
    if (scan_ != nullptr) {
        scan_->Current = std::max(scan_->GetFrom(), scan_->GetTo());
        device_.GenerateMeshInfoScaning(device_.GetScanListToken(0));
    } else {
        device_.GenerateMeshInfo();
    }
    if (!device_.XLines || !device_.YLines) throw std::runtime_error("the cross-section has no mesh lines");
    fileX_.assign(device_.XLines->Values(), device_.XLines->Values() + device_.XLines->Count());
    fileY_.assign(device_.YLines->Values(), device_.YLines->Values() + device_.YLines->Count());
    NXf_ = static_cast<int>(fileX_.size()) - 1;
    NYf_ = static_cast<int>(fileY_.size()) - 1;
    return NXf_ >= 3 && NYf_ >= 4;
}

// The files the run opens for writing, for every polarisation it solves.
std::set<std::string> TWaveGuideRun::FilesToWrite() const
{
    std::set<std::string> names;
    const int last = Selection() == 1 ? 0 : 1;
    for (int k = firstPolarisation_; k <= last; ++k) {
        for (int v = 0; v < Passes(); ++v)
            for (std::size_t f = 0; f < kPassSuffixes.size(); ++f) names.insert(PassFileName(base_, k, v, f));
        names.insert(IndexFileName(base_, k));
    }
    if (par_.EquivalentIndexSwitch != 0) names.insert(EquivalentIndexFileName(base_));
    return names;
}

void TWaveGuideRun::OpenFiles(int k)
{
    files_ = {};  // the frame holds the previous polarisation's files
    for (int v = 0; v < Passes(); ++v) {
        const char* title = v == 0 ? (k == 0 ? "Field and Modal Parameters (Semi-vector and X pol.)"
                                             : "Field and Modal Parameters (Semi-vector and Y pol.)")
                                   : (k == 0 ? "Field and Modal Parameters (full-vector and X pol.)"
                                             : "Field and Modal Parameters (full-vector and Y pol.)");
        engine_.SendTaskCaption(title);
        for (std::size_t f = 0; f < kPassSuffixes.size(); ++f) {
            files_.PassNames[v][f] = PassFileName(base_, k, v, f);
            files_.Pass[v][f] = frame_.Open(files_.PassNames[v][f], false);
        }
    }
    files_.DexName = IndexFileName(base_, k);
    files_.Dex = frame_.Open(files_.DexName, false);
    if (k == firstPolarisation_ && par_.EquivalentIndexSwitch != 0) {
        files_.EqiName = EquivalentIndexFileName(base_);
        files_.Eqi = frame_.Open(files_.EqiName, false);
    }
}

void TWaveGuideRun::WriteHeaders(int k)
{
    for (int v = 0; v < Passes(); ++v) {
        const int code = PassCode(k, v);
        header_.WaveGuide.PolarizationCode = code;
        header_.WaveGuide.SemiVectorSwitch = v == 0 ? 1 : 0;
        const int perCell = ModeCount(par_) * DoublesPerValue(par_) * (v == 0 ? 1 : 2);
        if (v == 0) {
            TCEngine::WriteWaveGuideGridHeader(files_.Dex, &header_, NYf_, NXf_, 2);
            TCEngine::WriteValueLines(files_.Dex, fileY_.data(), NYf_ + 1);
            TCEngine::WriteValueLines(files_.Dex, fileX_.data(), NXf_ + 1);
            if (files_.Eqi != nullptr) TCEngine::WriteEquivalentIndexHeader(files_.Eqi, &header_);
        }
        const auto& f = files_.Pass[v];
        const int cColumns = v == 0 ? 2 * perCell : perCell;
        for (int kind : {pfE, pfH, pfC}) {
            TCEngine::WriteWaveGuideGridHeader(f[kind], &header_, NYf_, NXf_, kind == pfC ? cColumns : perCell);
            TCEngine::WriteValueLines(f[kind], fileY_.data(), NYf_ + 1);
            TCEngine::WriteValueLines(f[kind], fileX_.data(), NXf_ + 1);
        }
        for (int kind : {pfIndex, pfGroup, pfDispersion, pfArea, pfGauss, pfMoment, pfGradient})
            TCEngine::WriteWaveGuideModeHeader(f[kind], &header_);
    }
}

bool TWaveGuideRun::BuildIndexMatrix(int p, double& nmax)
{
    TOwned<TCDCmatrix> matrix =
        scan_ != nullptr
            ? device_.GetIndexMatrixScan(device_.GetScanListToken(1), device_.GetScanListValue(p), par_.SymmetrySwitch,
                                         device_.GetScanListToken(0), bottomFlags_, leftFlags_)
            : device_.GetIndexMatrix(bottomFlags_, leftFlags_);
    engine_.SendProgress(0);
    if (!matrix || matrix->Rows() != grid_.NX || matrix->Cols() != grid_.NY) return false;
    // Every painted index must be positive (a shape whose index is exactly the
    // marker -1 is absent from the painting, so it never shows here).
    for (int ix = 0; ix < grid_.NX; ++ix)
        for (int iy = 0; iy < grid_.NY; ++iy)
            if (const Complex n = matrix->Get(ix, iy);
                !(n.real() > 0 && n.real() <= TCEngineInputCheck::kLargestIndex &&
                  std::fabs(n.imag()) <= TCEngineInputCheck::kLargestIndex))
                throw std::runtime_error("Device " + device_.Name + ": the index of the cross-section is " +
                                         TCEngineInputCheck::Number(n.real()) +
                                         (n.imag() != 0 ? " + " + TCEngineInputCheck::Number(n.imag()) + "i" : "") +
                                         " in cell (" + std::to_string(ix + 1) + ", " + std::to_string(iy + 1) +
                                         "); every index must be positive, with real and imaginary parts of at most " +
                                         TCEngineInputCheck::Number(TCEngineInputCheck::kLargestIndex));
    double largest = 0;
    for (int ix = 0; ix < grid_.NX; ++ix)
        for (int iy = 0; iy < grid_.NY; ++iy) {
            const Complex n = matrix->Get(ix, iy);
            const Complex eps = n * n;
            const std::size_t c = static_cast<std::size_t>(ix) * grid_.NY + iy;
            grid_.Eps[c] = eps;
            grid_.EpsPairs[2 * c] = eps.real();
            grid_.EpsPairs[2 * c + 1] = eps.imag();
            largest = std::max(largest, eps.real());
        }
    nmax = std::sqrt(largest);
    return true;
}

std::string TWaveGuideRun::IndexMatrixFault(int check, double wavelength) const
{
    const std::string where = " at the wavelength " + TCEngineInputCheck::Number(wavelength) + " um";
    if (check == 1)
        return "Device " + device_.Name + ": a cell of the cross-section has the index 0" + where +
               "; every index must be positive";
    const Complex n = grid_.Eps.empty() ? Complex() : std::sqrt(grid_.Eps[0]);
    return "Device " + device_.Name + ": every cell of the cross-section has the index " +
           TCEngineInputCheck::Number(n.real()) + where + ": there is no core to guide a mode";
}

void TWaveGuideRun::WriteEquivalentIndices(int check, double wavelength)
{
    if (files_.Eqi == nullptr || !device_.IndexFile.empty()) return;
    const int columns = par_.EquivalentIndexColumns == 3 ? 8 : 4;
    std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
    auto pairFor = [&](int code, int offset) {
        Complex bounds[2];
        if (check == -1 || check == 3) {
            Complex largest, smallest;
            double hi = 0, lo = 1000;
            for (const Complex& e : grid_.Eps) {
                const Complex n = std::sqrt(e);
                if (n.real() > hi) {
                    hi = n.real();
                    largest = n;
                }
                if (n.real() < lo) {
                    lo = n.real();
                    smallest = n;
                }
            }
            bounds[0] = largest;
            bounds[1] = smallest;
        } else {
            eim_.EquivalentIndex(code, par_.EquivalentIndexSlabMode, wavelength, grid_.NY, grid_.NX, grid_.StepY.data(),
                                 grid_.StepX.data(), grid_.Eps.data(), bounds, grid_.Window(par_.SymmetrySwitch != 0));
        }
        row[offset] = bounds[0].real();
        row[offset + 1] = bounds[0].imag();
        row[offset + 2] = bounds[1].real();
        row[offset + 3] = bounds[1].imag();
    };
    pairFor(2, 0);
    if (columns == 8) pairFor(1, 4);
    TCEngine::WriteRealValueRows(files_.Eqi, row.data(), 1, columns);
}

void TWaveGuideRun::SolvePass(int k, int v, int w, double wavelength, double nmax)
{
    const int C = ModeCount(par_);
    const int D = DoublesPerValue(par_);
    const bool full = v == 1;
    const int perCell = C * D * (full ? 2 : 1);
    const std::size_t cells = static_cast<std::size_t>(grid_.NX) * grid_.NY;
    std::vector<double> e(cells * perCell, 1.0), h(cells * perCell, 1.0);
    std::vector<double> c(cells * perCell * (full ? 1 : 2), 0.0);
    std::vector<double> neff(static_cast<std::size_t>(C * D), 0.0);
    const TSModePass pass{PassCode(k, v), full, perCell};
    const int bend = par_.BendSwitch != 0 ? 1 : 0;
    const int symmetric = par_.SymmetrySwitch != 0 ? 1 : 0;
    const TSModeGrid modeGrid = grid_.ModeGrid(wavelength);
    // The field array the pass's principal component is seeded in: E for X,
    // H for Y.
    std::vector<double>& principal = k == 0 ? e : h;

    // A kernel that fails leaves zeros, which are no mode: the run stops
    // with what failed, and the frame deletes what it wrote.
    auto failPass = [&](const std::string& failure) {
        throw std::runtime_error("Device " + device_.Name + ": the " + (full ? "full" : "semi") +
                                 "-vector mode solve of the " + (k == 0 ? "X" : "Y") +
                                 " polarisation at the wavelength " + TCEngineInputCheck::Number(wavelength) +
                                 " um failed: " + failure + "; no mode files were written");
    };
    auto fdSolve = [&] {
        mode_.FDModeSolver2D(par_, pass, modeGrid, e.data(), h.data(), c.data(), neff.data());
        if (!mode_.Failure.empty()) failPass(mode_.Failure);
    };
    auto startAll = [&](Complex s0) {
        for (int m = 0; m < C; ++m) {
            neff[static_cast<std::size_t>(m) * D] = s0.real();
            if (D == 2) neff[static_cast<std::size_t>(m) * D + 1] = s0.imag();
        }
    };
    if (par_.SolverMethod == 0 && !full) {
        Complex s0;
        if (par_.StartIndexSwitch != 0) {
            s0 = trackedStart_[k];
        } else if (device_.IndexFile.empty()) {
            TWindow window = grid_.Window(symmetric != 0);
            s0 = eim_.ModeIntialGuess(pass.PolCode, bend, symmetric, 0, wavelength, grid_.NY, grid_.NX,
                                      grid_.StepY.data(), grid_.StepX.data(), grid_.Eps.data(), par_.BendRadius,
                                      grid_.CentreY.data(), window);
            if (s0.real() < 1.0) s0 = nmax;
        } else {
            s0 = nmax;
        }
        startAll(s0);
        fdSolve();
    } else if (par_.SolverMethod == 0 && full) {
        // Start from the semi-vector modes: their indices (shifted when
        // asked) and their field as the dominant component of the pair.
        const double shift = par_.StartShiftSwitch != 0 ? (k == 0 ? par_.XStartShift : par_.YStartShift) : 0.0;
        for (std::size_t i = 0; i < neff.size(); ++i) neff[i] = seedIndex_[i] + shift;
        std::fill(principal.begin(), principal.end(), 1e-10);
        for (std::size_t cell = 0; cell < cells; ++cell)
            for (int m = 0; m < C; ++m)
                for (int d = 0; d < D; ++d)
                    principal[cell * perCell + static_cast<std::size_t>(m) * D + d] =
                        seedField_[(cell * C + m) * D + d];
        fdSolve();
    } else if (par_.SolverMethod == 1) {
        std::vector<Complex> eWork, hWork, cWork;
        const Complex result =
            eim_.EIMModeSolver2D(pass.PolCode, full ? 1 : 0, bend, symmetric, par_.LateralSlabMode,
                                 par_.VerticalSlabMode, wavelength, grid_.NY, grid_.NX, grid_.StepY.data(),
                                 grid_.StepX.data(), grid_.Eps.data(), par_.BendRadius, grid_.CentreY.data(), eWork,
                                 hWork, cWork, grid_.Window(symmetric != 0));
        if (!(std::isfinite(result.real()) && std::isfinite(result.imag()) && result.real() > 0))
            failPass("the effective-index method found no mode (its effective index is " +
                     TCEngineInputCheck::Number(result.real()) + ")");
        const auto usable = [](const std::vector<Complex>& f) {
            bool power = false;
            for (const Complex& v : f) {
                if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return false;
                power = power || v != Complex();
            }
            return power;
        };
        if (!usable(eWork) || !usable(hWork))
            failPass("the effective-index mode carries no power (its field is zero or not finite)");
        // Mode 0 in the pass's own layout (first component of a pair).
        for (std::size_t cell = 0; cell < cells; ++cell) {
            const std::size_t slot = cell * perCell;
            e[slot] = eWork[cell].real();
            h[slot] = hWork[cell].real();
            c[cell * perCell * (full ? 1 : 2)] = cWork[cell].real();
            if (D == 2) {
                e[slot + 1] = eWork[cell].imag();
                h[slot + 1] = hWork[cell].imag();
                c[cell * perCell * (full ? 1 : 2) + 1] = cWork[cell].imag();
            }
        }
        neff[0] = result.real();
        if (D == 2) neff[1] = result.imag();
        if (par_.RefineSwitch != 0) {
            startAll(Complex(result.real(), 0.0));
            fdSolve();
        }
    }
    if (!full && par_.VectorFlag != 0) {
        seedIndex_ = neff;
        seedField_ = principal;
    }
    WritePassRows(k, v, w, e, h, c, neff);
    trackedStart_[k] = neff[0];
    if (w == 0) pointStart_[k] = neff[0];
}

void TWaveGuideRun::WritePassRows(int k, int v, int w, const std::vector<double>& e, const std::vector<double>& h,
                                  const std::vector<double>& c, const std::vector<double>& neff)
{
    const auto& f = files_.Pass[v];
    const int C = ModeCount(par_);
    const int D = DoublesPerValue(par_);
    const bool full = v == 1;
    const int perCell = C * D * (full ? 2 : 1);
    const int cColumns = full ? perCell : 2 * perCell;
    const bool placed = grid_.NX != NXf_ || grid_.NY != NYf_;
    const bool symmetric = par_.SymmetrySwitch != 0;
    auto writeField = [&](std::FILE* file, const std::vector<double>& values, int columns) {
        if (!placed) {
            TCEngine::WriteRealValueRows(file, values.data(), grid_.NX * grid_.NY, columns);
            return;
        }
        const std::vector<double> block =
            PlaceFieldBlock(values, columns, grid_, NXf_, NYf_, fileX_, fileY_, symmetric);
        TCEngine::WriteRealValueRows(file, block.data(), NXf_ * NYf_, columns);
    };
    writeField(f[pfE], e, perCell);
    writeField(f[pfH], h, perCell);
    writeField(f[pfC], c, cColumns);
    if (D == 2)
        TCEngine::WriteComplexValueRows(f[pfIndex], neff.data(), 1, 2 * C);
    else
        TCEngine::WriteRealValueRows(f[pfIndex], neff.data(), 1, C);
    for (int m = 0; m < C; ++m)
        neffTable_[v][static_cast<std::size_t>(w) * C + m] = neff[static_cast<std::size_t>(m) * D];

    const TSModalGrid modal{grid_.NX,           grid_.NY,          grid_.LinesX.data(), grid_.LinesY.data(),
                            grid_.StepX.data(), grid_.StepY.data()};
    std::vector<double> displacement;
    const double* sized = h.data();
    if (!full && k == 0 && (par_.SolverMethod == 0 || par_.RefineSwitch != 0)) {
        displacement = Displacement(e, C * D, D, grid_);
        sized = displacement.data();
    }
    TSModalProperties props = CalculateModalProperties(C, full, D, modal, sized);
    if (symmetric)
        for (double& a : props.EffectiveArea) a *= 2;
    TCEngine::WriteRealValueRows(f[pfArea], props.EffectiveArea.data(), 1, C);
    TCEngine::WriteRealValueRows(f[pfGauss], props.GaussSpot.data(), 1, C);
    TCEngine::WriteRealValueRows(f[pfMoment], props.SecondMoment.data(), 1, C);
    TCEngine::WriteRealValueRows(f[pfGradient], props.GradientSpot.data(), 1, C);
    if (v == 0) WriteIndexBlock();
    (void)k;
}

void TWaveGuideRun::WriteIndexBlock()
{
    if (grid_.NX == NXf_ && grid_.NY == NYf_) {
        TCEngine::WriteRealValueRows(files_.Dex, grid_.EpsPairs.data(), grid_.NX * grid_.NY, 2);
        return;
    }
    const std::vector<double> block = PlaceIndexBlock(grid_, NXf_, NYf_, fileX_, fileY_, par_.SymmetrySwitch != 0);
    TCEngine::WriteRealValueRows(files_.Dex, block.data(), NXf_ * NYf_, 2);
}

void TWaveGuideRun::WriteGroupTables(int k)
{
    (void)k;
    for (int v = 0; v < Passes(); ++v) {
        const auto& f = files_.Pass[v];
        const int C = ModeCount(par_);
        const std::vector<double> group = GroupIndexOverWavelength(C, Nw_, from_, step_, neffTable_[v]);
        const std::vector<double> dispersion = DispersionOverWavelength(C, Nw_, from_, step_, neffTable_[v]);
        TCEngine::WriteRealValueRows(f[pfGroup], group.data(), Nw_, C);
        TCEngine::WriteRealValueRows(f[pfDispersion], dispersion.data(), Nw_, C);
    }
}

void TWaveGuideRun::RunScanPoint(int k, int p)
{
    if (scan_ != nullptr) MeshScanPoint();
    grid_.Build(*device_.XLines, *device_.YLines);
    std::string title = par_.VectorFlag != 0 ? (k == 0 ? "Field and Modal Parameters (full-vector and X pol.)"
                                                       : "Field and Modal Parameters (full-vector and Y pol.)")
                                             : (k == 0 ? "Field and Modal Parameters (Semi-vector and X pol.)"
                                                       : "Field and Modal Parameters (Semi-vector and Y pol.)");
    if (scan_ != nullptr) title += "(Scan" + std::to_string(p + 1) + ")";
    engine_.SendTaskCaption(title);
    engine_.SendItemProgress(0);
    lastItemProgress_ = 0;
    trackedStart_[k] = pointStart_[k];
    for (auto& table : neffTable_) table.assign(static_cast<std::size_t>(Nw_) * ModeCount(par_), 0.0);

    frame_.ForEachWavelength(sweep_, [&](int w, double wavelength) {
        double nmax = 0;
        if (!BuildIndexMatrix(p, nmax)) throw std::runtime_error("the index matrix of the cross-section is missing");
        lastCheck_ =
            TCWaveGuideEngine::CheckIndexMatrix(par_.SymmetrySwitch != 0, grid_.NY, grid_.NX, grid_.Eps.data());
        if (lastCheck_ == 1 || lastCheck_ == 2) {
            plat::ShowMessage(std::string(lastCheck_ == 1 ? kZeroInIndexMatrix : kFlatIndexMatrix) + "\n" +
                              IndexMatrixFault(lastCheck_, wavelength));
            return false;
        }
        if (lastCheck_ == 3 && k == firstPolarisation_ && w == 0) plat::ShowMessage(kNoConfinement);
        if (k == firstPolarisation_) WriteEquivalentIndices(lastCheck_, wavelength);
        if (par_.Analytical != 0) return true;
        for (int v = 0; v < Passes() && !Cancelled(); ++v) {
            SolvePass(k, v, w, wavelength, nmax);
            const int progress = (v + Passes() * w + 1) * 100 / (Passes() * Nw_);
            if (progress > lastItemProgress_) {
                engine_.SendItemProgress(progress);
                lastItemProgress_ = progress;
            }
        }
        return true;
    });
    if (Cancelled()) return;
    if (par_.Analytical == 0 && lastCheck_ != 1 && lastCheck_ != 2) WriteGroupTables(k);
    if (!engine_.DynamicShow.load())
        for (int value = lastItemProgress_ + 1; value <= 100; ++value) engine_.SendItemProgress(value);
}

TResultFileList TWaveGuideRun::Run()
{
    SetupSweeps();
    const int selection = Selection();
    firstPolarisation_ = selection == 2 ? 1 : 0;
    // The previous run's files go, except those this run writes over; on a
    // refusal, a cancel or an exception all of them go.
    DeleteResultsExcept(base_, selection, FilesToWrite());
    if (!PrepareFileGrid()) {
        frame_.Refuse(kMeshTooSmall);
        TCWaveGuideEngine::DeleteWaveGuideResults(base_, selection);
        return frame_.Finish();
    }
    const int last = selection == 1 ? 0 : 1;
    trackedStart_ = {par_.XStartIndex, par_.YStartIndex};
    pointStart_ = trackedStart_;
    for (int k = firstPolarisation_; k <= last && !Cancelled(); ++k) {
        OpenFiles(k);
        WriteHeaders(k);
        frame_.ForEachScanPoint([&](int p) {
            RunScanPoint(k, p);
            return true;
        });
        if (Cancelled()) break;
        const std::vector<std::string> names = files_.Listing();
        // An index distribution no mode can be solved on leaves no files of
        // the polarisation.
        if (lastCheck_ == 1 || lastCheck_ == 2) {
            for (const std::string& name : names) frame_.Drop(name);
            continue;
        }
        frame_.Listed().insert(frame_.Listed().end(), names.begin(), names.end());
    }
    if (Cancelled()) GiveUpFiles();
    TResultFileList list = frame_.Finish();
    if (!Cancelled()) return list;
    TCWaveGuideEngine::DeleteWaveGuideResults(base_, selection);
    return TResultFileList{};
}

void TWaveGuideRun::GiveUpFiles()
{
    for (const std::string& name : FilesToWrite()) frame_.GiveUp(name);
}

}  // namespace

TCWaveGuideEngine::~TCWaveGuideEngine() { WriteLogLine("WG out"); }

std::optional<TResultFileList> TCWaveGuideEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr) return std::nullopt;
    auto* par = dynamic_cast<TCCrossSectionSolverPar*>(device->GetSolverPar(0));
    if (par == nullptr) {
        WriteLogLine("Waveguide: the device has no cross-section solver settings");
        return std::nullopt;
    }
    if (!CheckInputs(*device, *par)) return TResultFileList{};
    SendTaskCaption("Field and Modal Parameters");
    WriteLogLine("Waveguide Start");
    // A waveguide's mode files are number 1 in its own folder whatever the
    // device's number: there the 3D engines whose pre-run this is read them.
    TEngineRunFrame frame(*this, *device);
    if (!frame.PrepareNumberedResults(1)) return std::nullopt;
    TWaveGuideRun run(*this, *device, *par, frame);
    try {
        return run.Run();
    } catch (const std::exception& e) {
        run.GiveUpFiles();
        const std::nullopt_t none =
            frame.Fail(std::string("There are some errors during WaveGuid simulation. (") + e.what() + ")", true);
        DeleteWaveGuideResults(frame.Base(), run.Selection());
        return none;
    }
}

bool TCWaveGuideEngine::CheckInputs(TCDeviceData& device, const TCCrossSectionSolverPar& par)
{
    TCEngineInputCheck check(*this, &device);
    check.Wavelengths().Window(false).Mesh(false);
    check.PMLWidth("pmlWidthXFirst", par.PMLWidthXFirst).PMLWidth("pmlWidthXLast", par.PMLWidthXLast);
    check.PMLWidth("pmlWidthYFirst", par.PMLWidthYFirst).PMLWidth("pmlWidthYLast", par.PMLWidthYLast);
    check.KnownCode("solverMethod", par.SolverMethod, {0, 1});
    if (!CheckShapes(device, check)) return false;
    // The mode count against the cells of the grid, and the sparse solve's
    // memory (about 5 kB per unknown, two unknowns a cell in full-vector).
    const TCMeshData& mesh = *device.MeshData;
    const double cells = double(mesh.XPointTotal - 1) * double(mesh.YPointTotal - 1);
    if (par.Mode < 0 || double(par.Mode) > std::min(cells, double(TCEngineInputCheck::kMostModes)))
        check.Refuse("the mode count (mode) is " + std::to_string(par.Mode) + "; the grid of " +
                     TCEngineInputCheck::Number(cells) + " cells holds at most that many, and a run solves at most " +
                     std::to_string(TCEngineInputCheck::kMostModes));
    check.Memory("the mode solver's grid of " + std::to_string(mesh.XPointTotal) + " x " +
                     std::to_string(mesh.YPointTotal) + " lines",
                 5000.0 * cells * (par.VectorFlag != 0 ? 2.0 : 1.0));
    return check.Passed();
}

bool TCWaveGuideEngine::CheckShapes(const TCDeviceData& device, TCEngineInputCheck& check)
{
    // Rectangles and ellipses of the cross-section must not be negative.
    const TCCrossSectionData* view = device.CrossSection.get();
    const auto size = [](double v) { return std::isfinite(v) && v >= 0 && v <= TCEngineInputCheck::kLongestLength; };
    const std::string domain =
        "; it must lie from 0 to " + TCEngineInputCheck::Number(TCEngineInputCheck::kLongestLength) + " um";
    // A failed text is named in the refusal alone.
    const TQuietExpressionFailures quiet;
    for (int i = 0; view != nullptr && view->ShapeList && i < view->ShapeList->Count() && check.Passed(); ++i) {
        const TSShape* shape = view->ShapeList->Get(i);
        double width = 0, height = 0;
        if (shape == nullptr || (shape->ShapeType != shtRectangle && shape->ShapeType != shtEllipse)) continue;
        const long long before = ExpressionFailures().Count;
        if (!view->GetShapeSize(i, width, height)) continue;
        if (!check.ExpressionsSince(before, "shape \"" + shape->Name + "\"").Passed()) break;
        if (!size(width))
            check.Refuse("the width of shape \"" + shape->Name + "\" (" + shape->WidthExpr + ") is " +
                         TCEngineInputCheck::Number(width) + domain);
        else if (!size(height))
            check.Refuse("the height of shape \"" + shape->Name + "\" (" + shape->HeightExpr + ") is " +
                         TCEngineInputCheck::Number(height) + domain);
    }
    return check.Passed();
}

int TCWaveGuideEngine::CheckIndexMatrix(bool symmetric, int NY, int NX, const std::complex<double>* eps)
{
    const int cells = NX * NY;
    if (cells <= 0) return 1;
    // The magnitudes once: the scans below visit each cell up to three times.
    std::vector<double> magnitude(static_cast<std::size_t>(cells));
    double largest = 0;
    double smallest = 100;
    for (int c = 0; c < cells; ++c) {
        const double a = std::abs(eps[c]);
        if (a <= 1e-6) return 1;
        magnitude[static_cast<std::size_t>(c)] = a;
        largest = std::max(largest, a);
        smallest = std::min(smallest, a);
    }
    if (largest == smallest) return 2;
    if (std::abs(largest - smallest) < 0.001) return -1;
    // A core shows a rise and then a fall of the index across and along it.
    auto riseAndFall = [&](int lines, int length, int startState, auto at) {
        for (int line = 0; line < lines; ++line) {
            int state = startState;
            for (int i = 1; i < length && state < 2; ++i) {
                const double before = at(line, i - 1);
                const double here = at(line, i);
                if (state == 0 && here > before)
                    state = 1;
                else if (state == 1 && here < before)
                    state = 2;
            }
            if (state == 2) return true;
        }
        return false;
    };
    const bool alongY = riseAndFall(NX, NY, symmetric ? 1 : 0,
                                    [&](int ix, int iy) { return magnitude[static_cast<std::size_t>(ix) * NY + iy]; });
    const bool alongX =
        riseAndFall(NY, NX, 0, [&](int iy, int ix) { return magnitude[static_cast<std::size_t>(ix) * NY + iy]; });
    return alongX && alongY ? 0 : 3;
}

void TCWaveGuideEngine::DeleteWaveGuideResults(const std::string& base, int selection)
{
    DeleteResultsExcept(base, selection, {});
}

namespace {

// The cross-section device an index export describes: the project's first
// device, or, when that is a layout device of a circuit, the circuit's first
// waveguide cross-section.
TCDeviceData* ExportedDevice(TCProjectData& project)
{
    TCCircuitData* circuit = FirstCircuitOf(project);
    if (circuit == nullptr) return nullptr;
    TCDeviceData* device = circuit->GetDevice(0);
    if (device != nullptr && device->CrossSection) return device;
    if (circuit->WaveguideList && circuit->WaveguideList->Count() > 0) return circuit->WaveguideList->Get(0);
    return device;
}

}  // namespace

int TCWaveGuideEngine::IndexExecute(const TSIndexExportRequest& request)
{
    TOwned<TCProjectData> project = ReadExportedProject(request.ProjectFile);
    if (!project) return 0;
    TCDeviceData* device = ExportedDevice(*project);
    if (device == nullptr) return 0;
    // A cross-section whose shapes have no size has no profile: no file.
    TCEngineInputCheck check(*this, device);
    if (!check.Window(false).Mesh(false).Passed() || !CheckShapes(*device, check)) return 0;
    device->GenerateMeshInfo();
    std::vector<std::int32_t> bottomFlags(100, 0), leftFlags(100, 0);
    const TOwned<TCDCmatrix> matrix = device->GetIndexMatrix(bottomFlags, leftFlags);
    if (!matrix || !device->XLines || !device->YLines) return 0;
    const int n1 = matrix->Cols();
    const int n2 = matrix->Rows();
    if (device->YLines->Count() < n1 || device->XLines->Count() < n2) return 0;
    TSIndexProfileAxis first{"Y-Axis", std::vector<double>(device->YLines->Values(), device->YLines->Values() + n1)};
    TSIndexProfileAxis second{"X-Axis", std::vector<double>(device->XLines->Values(), device->XLines->Values() + n2)};
    std::vector<double> values(static_cast<std::size_t>(n1) * n2);
    for (int i1 = 0; i1 < n1; ++i1)
        for (int i2 = 0; i2 < n2; ++i2) values[static_cast<std::size_t>(i1) * n2 + i2] = matrix->Get(i2, i1).real();
    TCIndexProfileWriter writer;
    if (!writer.Open(request.OutputFile, first, second)) return 0;
    writer.WriteBlock(values);
    writer.Close();
    return 0;
}
