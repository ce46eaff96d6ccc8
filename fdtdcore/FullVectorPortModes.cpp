#include "fdtdcore/FullVectorPortModes.h"

#include <unistd.h>

#include <cerrno>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "datamodel/CDeviceData.h"
#include "fdtdcore/FDTD3DWaveguides.h"
#include "host/CEngine.h"
#include "host/ModeKernelStatus.h"
#include "host/WaveGuideFingerprint.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/ScratchFolder.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

namespace fs = std::filesystem;
using TComplex = std::complex<double>;

double* Raw(std::vector<TComplex>& v) { return reinterpret_cast<double*>(v.data()); }
const double* Raw(const std::vector<TComplex>& v) { return reinterpret_cast<const double*>(v.data()); }

std::vector<double> Steps(const std::vector<double>& lines)
{
    std::vector<double> d(lines.size() > 1 ? lines.size() - 1 : 0);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = lines[i + 1] - lines[i];
    return d;
}

// The first `count` lines of a text file; fewer when it is shorter.
std::vector<std::string> HeaderLines(const std::string& file, std::size_t count)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < count && std::getline(in, line)) lines.push_back(line);
    return lines;
}

// One sample of the files: its wavelength and the (w, p, q) the readers take.
struct TBlock {
    int w = 0, p = 0, q = 0;
    double lambda = 0.0;
};

// The samples of a file in the order of its blocks: the wavelength last and fastest,
// then the scanned items (at most two).
std::vector<TBlock> Blocks(const std::vector<TCDeviceData::TSWaveGuideVariable>& lines)
{
    const int K = int(lines.size());
    auto points = [&](int i) { return i < K ? std::max(lines[std::size_t(i)].Points, 1) : 1; };
    const TCDeviceData::TSWaveGuideVariable& sweep = lines.back();
    const int nw = points(K - 1), np = K >= 2 ? points(K - 2) : 1, nq = K >= 3 ? points(K - 3) : 1;
    std::vector<TBlock> blocks;
    for (int q = 0; q < nq; ++q)
        for (int p = 0; p < np; ++p)
            for (int w = 0; w < nw; ++w) {
                const double t = nw > 1 ? double(w) / (nw - 1) : 0.0;
                blocks.push_back({w, p, q, sweep.From + t * (sweep.To - sweep.From)});
            }
    return blocks;
}

// The one-component files of a polarisation and what its full-vector solve takes.
struct TPolarisation {
    const char* tag;        // ".ex" or ".ey"
    const char* semiField;  // the file of the solved component: Ex for X, Hx for Y
    int fullCode;           // the full-vector kernels' code: 1 (Ex, Ey), 2 (Hx, Hy)
};

const TPolarisation kPolarisations[] = {{".ex", "efd", 1}, {".ey", "hfd", 2}};

// The modes of one sample: E pair and H pair (x part, y part) per mode and the indices.
struct TFullModes {
    std::vector<std::vector<TComplex>> ex, ey, hx, hy;
    std::vector<TComplex> neff;
};

// The full-vector modes of one sample started from the one-component modes: the seed
// is the solved component of the files (Ex for X, Hx for Y), the shift their index.
bool SolveSample(const TPolarisation& pol, const TCDeviceData::TSWaveGuideModeParameter& h,
                 const std::vector<double>& dcol, const std::vector<double>& drow, double lambda,
                 const std::vector<TComplex>& eps, const std::vector<std::vector<TComplex>>& seeds,
                 const std::vector<TComplex>& seedIndex, TFullModes& out, std::string& failure)
{
    const int ncol = h.NY, nrow = h.NX, M = int(seeds.size());
    const std::size_t cells = std::size_t(ncol) * nrow;
    // The full-vector symmetry code keeps the class of the one-component mode: its
    // dominant component even where the one-component mode is even (the waveguide
    // engine's own mapping of the symmetry setting).
    const int sym = h.UseSymmetry == 1 ? (h.SymmetryKind == 0 ? 1 : 0) : -1;
    std::vector<TComplex> field(cells * 2 * M), neff(seedIndex);
    for (std::size_t c = 0; c < cells; ++c)
        for (int k = 0; k < M; ++k) field[c * 2 * M + k] = seeds[std::size_t(k)][c];
    const int option = 0;
    const double unused = 0.0;
    CFMODE11(&pol.fullCode, &sym, &ncol, &ncol, &nrow, &M, &M, &option, &lambda, dcol.data(), drow.data(), &unused,
             &unused, &unused, &unused, Raw(eps), Raw(field), Raw(neff));
    out = {};
    failure = LastModeKernelFailure();
    if (!failure.empty()) return false;
    for (int k = 0; k < M; ++k) {
        if (!(std::abs(neff[std::size_t(k)]) > 0.0)) {
            failure = "mode " + std::to_string(k + 1) + " has the effective index 0";
            return false;
        }
        std::vector<TComplex> f1(cells), f2(cells), f3(cells), f4(cells);
        for (std::size_t c = 0; c < cells; ++c) {
            f1[c] = field[c * 2 * M + k];
            f2[c] = field[c * 2 * M + M + k];
        }
        CF2ND(&pol.fullCode, &sym, &ncol, &ncol, &nrow, &lambda, dcol.data(), drow.data(), Raw(eps),
              reinterpret_cast<const double*>(&neff[std::size_t(k)]), Raw(f1), Raw(f2), Raw(f3), Raw(f4));
        failure = LastModeKernelFailure();
        if (!failure.empty()) return false;
        for (TComplex& v : f3) v = -v;
        for (TComplex& v : f4) v = -v;
        const bool x = pol.fullCode == 1;  // the solved pair is E for X, H for Y
        out.ex.push_back(x ? f1 : f3), out.ey.push_back(x ? f2 : f4);
        out.hx.push_back(x ? f3 : f1), out.hy.push_back(x ? f4 : f2);
    }
    out.neff.assign(neff.begin(), neff.begin() + M);
    return true;
}

// A two-component file: the one-component file's header and coordinates with the
// complex and full-vector flags set and the row width doubled, then one row per cell of
// every sample, each row (x part of every mode, y part of every mode) as complex pairs.
bool WriteFieldFile(const std::string& source, const std::string& target, int K, int NY, int NX, int M,
                    const std::vector<std::vector<std::vector<TComplex>>>& xParts,
                    const std::vector<std::vector<std::vector<TComplex>>>& yParts)
{
    const std::size_t headerLines = std::size_t(12 + K + NY + 1 + NX + 1);
    std::vector<std::string> header = HeaderLines(source, headerLines);
    if (header.size() != headerLines) return false;
    const std::size_t cells = std::size_t(NY) * NX;
    const int columns = 2 * 2 * M;
    header[4] = "1 ";  // complex values
    header[6] = "1 ";  // two components
    header[std::size_t(11 + K)] = std::to_string(cells) + " " + std::to_string(columns);
    std::FILE* f = std::fopen(target.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = true;
    for (const std::string& line : header) ok = ok && std::fprintf(f, "%s\n", line.c_str()) >= 0;
    std::vector<double> block(cells * std::size_t(columns));
    for (std::size_t b = 0; b < xParts.size() && ok; ++b) {
        for (std::size_t c = 0; c < cells; ++c)
            for (int k = 0; k < M; ++k) {
                const TComplex vx = xParts[b][std::size_t(k)][c], vy = yParts[b][std::size_t(k)][c];
                double* row = block.data() + c * std::size_t(columns);
                row[2 * k] = vx.real(), row[2 * k + 1] = vx.imag();
                row[2 * (M + k)] = vy.real(), row[2 * (M + k) + 1] = vy.imag();
            }
        ok = TCEngine::WriteComplexValueRows(f, block.data(), int(cells), columns);
    }
    return std::fclose(f) == 0 && ok;
}

// The index file of the two-component modes: the one-component file's header with the
// complex flag and row width set, one row of complex indices per sample.
bool WriteIndexFile(const std::string& source, const std::string& target, int K, int M,
                    const std::vector<std::vector<TComplex>>& neff)
{
    const std::size_t headerLines = std::size_t(6 + K);
    std::vector<std::string> header = HeaderLines(source, headerLines);
    if (header.size() != headerLines) return false;
    header[2] = "1 ";
    header[4] = std::to_string(2 * M) + " ";
    std::FILE* f = std::fopen(target.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = true;
    for (const std::string& line : header) ok = ok && std::fprintf(f, "%s\n", line.c_str()) >= 0;
    for (const std::vector<TComplex>& row : neff) ok = ok && TCEngine::WriteComplexValueRows(f, Raw(row), 1, 2 * M);
    return std::fclose(f) == 0 && ok;
}

// One polarisation: false with the reason when its files are there but cannot be
// turned into full-vector ones; true (nothing written) when they are missing.
bool BuildPolarisation(const TPolarisation& pol, const std::string& base, const std::string& target, std::string& error)
{
    const std::string dex = base + pol.tag + ".dex", semi = base + pol.tag + ".s." + pol.semiField,
                      semiIndex = base + pol.tag + ".s.efi";
    for (const std::string& file : {dex, semi, semiIndex})
        if (!fs::exists(file)) return true;
    TCDeviceData::TSWaveGuideModeParameter h;
    std::vector<TCDeviceData::TSWaveGuideVariable> lines;
    std::vector<double> y, x;
    if (!TCDeviceData::GetWaveGuideModeParameter(semi, h) || h.K < 1 || h.K > 3 ||
        !TCDeviceData::GetWaveGuideVarible(h.K, semi, lines) || int(lines.size()) != h.K ||
        !TCDeviceData::GetWaveGuideMeshSize(h.K, h.NY, h.NX, semi, y, x)) {
        error = "the header of " + semi + " cannot be read";
        return false;
    }
    const int M = std::max(h.ModeCount, 1);
    const std::size_t cells = std::size_t(h.NY) * h.NX;
    const std::vector<double> dcol = Steps(y), drow = Steps(x);
    std::vector<std::vector<std::vector<TComplex>>> ex, ey, hx, hy;
    std::vector<std::vector<TComplex>> indices;
    for (const TBlock& b : Blocks(lines)) {
        std::vector<double> re, im;
        if (!TCDeviceData::GetWaveGuideDex(b.w, b.p, b.q, dex, re, im) || re.size() != cells) {
            error = "the permittivity of " + dex + " cannot be read";
            return false;
        }
        std::vector<TComplex> eps(cells);
        for (std::size_t c = 0; c < cells; ++c) eps[c] = {re[c], im.size() > c ? im[c] : 0.0};
        std::vector<std::vector<TComplex>> seeds(static_cast<std::size_t>(M));
        std::vector<TComplex> seedIndex(static_cast<std::size_t>(M));
        for (int k = 0; k < M; ++k) {
            if (!TCDeviceData::GetWaveGuideFieldDataComplex(b.w, b.p, b.q, k, 0, semi, seeds[std::size_t(k)]) ||
                seeds[std::size_t(k)].size() != cells) {
                error = "the mode field of " + semi + " cannot be read";
                return false;
            }
            seedIndex[std::size_t(k)] = TCDeviceData::GetWaveGuideNeff(b.w, b.p, b.q, k, semiIndex);
        }
        TFullModes modes;
        std::string failure;
        if (!SolveSample(pol, h, dcol, drow, b.lambda, eps, seeds, seedIndex, modes, failure)) {
            error = "no full-vector mode of " + dex + " was found near the index of its semi-vector mode at " +
                    std::to_string(b.lambda) + " um: " + failure;
            return false;
        }
        ex.push_back(std::move(modes.ex)), ey.push_back(std::move(modes.ey));
        hx.push_back(std::move(modes.hx)), hy.push_back(std::move(modes.hy));
        indices.push_back(std::move(modes.neff));
    }
    plat::CLocaleScope cLocale;
    // The index file and the one-component files go alongside, for the readers that
    // take them (the grid checks).
    std::error_code copied;
    fs::copy_file(dex, target + pol.tag + ".dex", fs::copy_options::overwrite_existing, copied);
    for (const char* kind : {"efd", "hfd", "efi"}) {
        const std::string one = base + pol.tag + ".s." + kind;
        if (!copied && fs::exists(one))
            fs::copy_file(one, target + pol.tag + ".s." + kind, fs::copy_options::overwrite_existing, copied);
    }
    const std::string full = target + pol.tag + ".f.";
    errno = 0;
    if (copied || !WriteFieldFile(semi, full + "efd", h.K, h.NY, h.NX, M, ex, ey) ||
        !WriteFieldFile(semi, full + "hfd", h.K, h.NY, h.NX, M, hx, hy) ||
        !WriteIndexFile(semiIndex, full + "efi", h.K, M, indices)) {
        const std::string reason = copied ? copied.message() : errno != 0 ? std::strerror(errno) : "a short write";
        error = "the full-vector mode files cannot be written under " + target + " (" + reason + ")";
        return false;
    }
    return true;
}

// Whether the waveguide engine's own two-component files beside the one-component files
// of base name `base` serve as they are: for every polarisation whose one-component
// files are there, the run that wrote them (and their permittivity) wrote its
// two-component files too, from the same cross-section, wavelengths and settings, as
// the polarisation's fingerprint file ("1.ex.inputs") lists them all. A full-vector
// circuit's pre-run writes both kinds; solving them again took the 3D FDTD's set-up
// from a fiftieth of a second to half a minute on a fine cross-section.
bool OwnFullVectorFilesServe(const std::string& base)
{
    const fs::path path(base);
    const std::string folder = path.parent_path().string(), leaf = path.filename().string();
    bool any = false;
    for (const TPolarisation& pol : kPolarisations) {
        const std::string one = base + pol.tag;
        if (!fs::exists(one + ".dex") || !fs::exists(one + ".s." + pol.semiField) || !fs::exists(one + ".s.efi"))
            continue;  // passed over by the build as well
        const std::string name = leaf + pol.tag;
        const std::vector<std::string> files{name + ".dex",   name + ".s." + pol.semiField,
                                             name + ".s.efi", name + ".f.efd",
                                             name + ".f.hfd", name + ".f.efi"};
        if (!TCEMUtil::WaveGuideModeFilesListed(folder, pol.tag == std::string(".ex") ? 0 : 1, files)) return false;
        any = true;
    }
    return any;
}

}  // namespace

TFullVectorPortModes::TFullVectorPortModes() = default;
TFullVectorPortModes::~TFullVectorPortModes() = default;

bool TFullVectorPortModes::Build(const std::string& base, const std::string& target, std::string& error)
{
    for (const TPolarisation& pol : kPolarisations)
        if (!BuildPolarisation(pol, base, target, error)) return false;
    return true;
}

bool TFullVectorPortModes::FullVectorBase(const std::string& base, std::string& built, std::string& error)
{
    for (const auto& entry : built_)
        if (entry.second == base) {  // already a built base
            built = base;
            return true;
        }
    auto known = built_.find(base);
    if (known == built_.end() && OwnFullVectorFilesServe(base)) {
        WriteLogLine("Full-vector port modes of " + base + ": the waveguide engine's own full-vector files");
        known = built_.emplace(base, base).first;
    }
    if (known == built_.end()) {
        if (!folder_) folder_ = std::make_unique<plat::TScratchFolder>("port-modes");
        if (!folder_->Made()) {
            error = "no scratch folder for the full-vector port modes can be made in " + folder_->Failure();
            return false;
        }
        const fs::path folder = folder_->Path() / std::to_string(built_.size());
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (ec) {
            error = "the scratch folder \"" + folder.string() + "\" cannot be made (" + ec.message() + ")";
            return false;
        }
        const std::string target = (folder / "1").string();
        WriteLogLine("Full-vector port modes of " + base + " from its semi-vector files");
        if (!Build(base, target, error)) return false;
        known = built_.emplace(base, target).first;
    }
    built = known->second;
    return true;
}

bool TFullVectorPortModes::UseFullVectorFiles(std::vector<TFDTD3DWaveguide>& guides, std::string& error)
{
    for (TFDTD3DWaveguide& g : guides) {
        std::string built;
        if (!FullVectorBase(g.base, built, error)) return false;
        const std::string suffix = g.indexFile.substr(std::min(g.base.size(), g.indexFile.size()));
        g.base = built;
        g.indexFile = g.base + suffix;
    }
    return true;
}
