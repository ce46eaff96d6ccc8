#include "engines/analytic/CCMTEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/ResultFile.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

using Complex = std::complex<double>;

constexpr int kThreePortCode = 1012005;

// Depth of a circular arc of radius R at distance w from its vertex; 0 for a
// straight arm (R = 0 stands for an infinite radius). A negative radius bends
// the other way.
double Sag(double radius, double w)
{
    if (radius == 0) return 0;
    const double root = std::sqrt(std::max(0.0, radius * radius - w * w));
    return w * w / (radius + std::copysign(root, radius));
}

// Radius of each of the two arcs of an S-bend of lateral travel d over length
// lb; 0 (straight) when there is no travel.
double ArcRadius(double d, double lb) { return d == 0 ? 0.0 : (d * d + lb * lb) / (4 * d); }

double Var(const TCDeviceData& device, const char* name)
{
    return static_cast<double>(device.TopView->GetVarValue(name, 0.0));
}

struct TGuide {
    double Left;
    double Width;
};

// n^2 per cell: core where the cell centre lies in the guide.
void SlabIndexProfile(const TGuide& guide, double nsub, double nwg, int n, const std::vector<double>& steps,
                      std::vector<double>& profile)
{
    double x = 0.5 * steps[0];
    for (int i = 0; i < n; ++i) {
        profile[i] = (x >= guide.Left && x < guide.Left + guide.Width) ? nwg * nwg : nsub * nsub;
        if (i + 1 < n) x += 0.5 * (steps[i] + steps[i + 1]);
    }
}

// Mode of one isolated guide: transverse E (R1D2ND's field), and its index.
double GuideMode(int code, const TGuide& guide, double nsub, double nwg, double lambda, int n,
                 const std::vector<double>& steps, std::vector<double>& profile, std::vector<double>& field,
                 std::vector<double>& second)
{
    SlabIndexProfile(guide, nsub, nwg, n, steps, profile);
    const int modes = 1, option = 1, iterations = 10;
    const double tolIndex = 1e-10, tolField = 1e-8, start = nwg + 0.1, shift = 1e-4;
    double neff = 0;
    std::fill(field.begin(), field.end(), 0.0);
    RMODE1D(&code, &n, &modes, &option, &lambda, steps.data(), &tolIndex, &tolField, &iterations, &start, &shift,
            profile.data(), field.data(), &neff);
    R1D2ND(&code, &n, &lambda, steps.data(), profile.data(), &neff, field.data(), second.data());
    return neff;
}

} // namespace

void TCCMTEngine::TSGeometry::Derive()
{
    H0 = 0.5 * (W + D);
    for (int i = 0; i < 4; ++i) Offset[i] = Dp[i] - 0.5 * W - 0.5 * D;
    Radius[0] = ArcRadius(Offset[0], Lb1);
    Radius[1] = ArcRadius(Offset[1], Lb1);
    // The three-port coupler's arms (ports 2 and 3) both bend over its one bend
    // length, after the coupling section.
    Radius[2] = ArcRadius(Offset[2], Code == kThreePortCode ? Lb1 : Lb2);
    Radius[3] = ArcRadius(Offset[3], Lb2);
    Length = L1 + L2 + Lb1 + Lb2 + Lc;
}

void TCCMTEngine::TSGeometry::ArmPositions(double z, double& lower, double& upper) const
{
    const double h0 = H0;
    const double* d = Offset;
    const double* r = Radius;
    if (Code == kThreePortCode) {
        if (z < L1) {
            lower = -10000;  // the second guide has not begun: no coupling
            upper = h0;
        } else if (z < L1 + Lc) {
            lower = -h0;
            upper = h0;
        } else if (z < L1 + Lc + Lb1) {
            const double w = z - L1 - Lc;
            if (w < 0.5 * Lb1) {
                lower = -h0 - Sag(r[1], w);
                upper = h0 + Sag(r[2], w);
            } else {
                lower = -h0 - d[1] + Sag(r[1], w - Lb1);
                upper = h0 + d[2] - Sag(r[2], w - Lb1);
            }
        } else {
            lower = -(h0 + d[1]);
            upper = h0 + d[2];
        }
        return;
    }
    if (z <= L1) {
        lower = -(h0 + d[1]);
        upper = h0 + d[0];
    } else if (z < L1 + Lb1) {
        const double w = z - L1;
        if (w < 0.5 * Lb1) {
            lower = -h0 - d[1] + Sag(r[1], w);
            upper = h0 + d[0] - Sag(r[0], w);
        } else {
            lower = -h0 - Sag(r[1], w - Lb1);
            upper = h0 + Sag(r[0], w - Lb1);
        }
    } else if (z < L1 + Lb1 + Lc) {
        lower = -h0;
        upper = h0;
    } else if (z < L1 + Lb1 + Lc + Lb2) {
        const double w = z - L1 - Lb1 - Lc;
        if (w < 0.5 * Lb2) {
            lower = -h0 - Sag(r[2], w);
            upper = h0 + Sag(r[3], w);
        } else {
            lower = -h0 - d[2] + Sag(r[2], w - Lb2);
            upper = h0 + d[3] - Sag(r[3], w - Lb2);
        }
    } else {
        lower = -(h0 + d[2]);
        upper = h0 + d[3];
    }
}

double TCCMTEngine::CouplingCoefficient(double left, double width, int n, const double* steps, const double* fieldA,
                                        const double* fieldB, double nwg, double nsub, double lambda)
{
    double sum = 0;
    double x = 0.5 * steps[0];
    for (int i = 0; i < n; ++i) {
        if (x >= left && x < left + width) sum += steps[i] * (nwg * nwg - nsub * nsub) * fieldA[i] * fieldB[i];
        if (i + 1 < n) x += 0.5 * (steps[i] + steps[i + 1]);
    }
    return 1884955592.1538801 / lambda * sum * 8.85e-12 * 0.25;
}

std::optional<TResultFileList> TCCMTEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr || !device->TopView) return std::nullopt;
    const int code = device->TopView->ComponentCode;
    if (code < 1012001 || code > 1012999) return std::nullopt;
    return DirCouplerCalculation(items);
}

std::optional<TResultFileList> TCCMTEngine::DirCouplerCalculation(const TEngineItems& items)
{
    auto& device = *static_cast<TCDeviceData*>(items[0]);
    TCBaseSolverPar* solver = device.GetSolverPar(0);
    auto* wavelength = dynamic_cast<TCEngParameter*>(device.GetVar(0));
    if (solver == nullptr || wavelength == nullptr) return std::nullopt;
    const std::string base = TCEMUtil::ResultFileNaming(device.Folder, device.ScanFlag != 0, device.Number);
    if (base.empty()) return std::nullopt;
    TCEMUtil::DeleteOldResults(base, solver->SParameterRun != 0);
    if (!TCEMUtil::ForceResultDir(base)) return std::nullopt;

    TResultFileList list;
    std::FILE* files[2] = {nullptr, nullptr};
    auto closeAll = [&] {
        for (std::FILE*& f : files) {
            TCEMUtil::CloseResultFile(f);
            f = nullptr;
        }
    };
    // Files deleted while open are given up, never renamed into place.
    auto discard = [&] {
        for (const std::string& path : list) TCEMUtil::DeleteFileIfExists(path);
        list.clear();
        closeAll();
    };
    try {
        TCEngParameter* scanned = nullptr;
        int scanCount = 1;
        if (device.ScanFlag != 0) {
            scanned = dynamic_cast<TCEngParameter*>(device.GetVar(device.GetVarsCount() - 1));
            if (scanned != nullptr) scanCount = std::max(1, scanned->GetPoints());
        }
        const int points = std::max(1, wavelength->GetPoints());
        const double from = static_cast<double>(wavelength->GetFrom());
        const double to = static_cast<double>(wavelength->GetTo());
        const int code = device.TopView->ComponentCode;
        const int ports = code == kThreePortCode ? 3 : 4;
        std::vector<Complex> s(static_cast<std::size_t>(ports) * ports, 0.0);

        const int polarisation = solver->Polarization;
        const bool passX = polarisation == 0 || polarisation == 2;
        const bool passY = polarisation == 1 || polarisation == 2;
        const char* suffixes[2] = {".ex.spm", ".ey.spm"};
        for (int k = 0; k < 2; ++k) {
            if ((k == 0 && !passX) || (k == 1 && !passY)) continue;
            const std::string path = base + suffixes[k];
            files[k] = TCEMUtil::OpenResultFile(path);
            list.push_back(path);
            const TSResultHeaderData header = ResultHeaderOfDevice(device);
            WriteSParameterHeader(files[k], &header);
        }

        for (int j = 0; j < scanCount; ++j) {
            if (scanned != nullptr)
                scanned->Current = scanCount == 1 ? scanned->GetFrom()
                                                  : scanned->GetFrom() + (scanned->GetTo() - scanned->GetFrom()) *
                                                                             static_cast<long double>(j) / (scanCount - 1);
            TSGeometry g;
            g.Code = code;
            const double w1 = Var(device, "W1"), w2 = Var(device, "W2");
            if (w1 != w2) plat::MessageBox(kCmtWidthText, "Error Message");
            g.W = w1;
            g.D = Var(device, "D");
            const char* dpNames[4] = {"Dp1", "Dp2", "Dp3", "Dp4"};
            for (int i = 0; i < 4; ++i) g.Dp[i] = Var(device, dpNames[i]);
            g.L1 = Var(device, "L1");
            g.L2 = Var(device, "L2");
            g.Lb1 = Var(device, "Lb1");
            g.Lb2 = Var(device, "Lb2");
            g.Lc = Var(device, "Lc");
            g.S = Var(device, "S");
            if (code == kThreePortCode) {
                g.Lb1 = Var(device, "Lb");
                g.L1 += Var(device, "Lo");
            }
            g.Derive();
            if (Cancel) break;

            const bool lengthsValid = g.L1 >= 0 && g.L2 >= 0 && g.Lb1 >= 0 && g.Lb2 >= 0 && g.Lc >= 0 && g.S >= 0;
            if (!(g.W > 0) || !(g.Length > 0) || !lengthsValid || !std::isfinite(g.Length)) {
                plat::MessageBox(kCmtGeometryText, "Error Message");
                Cancel = true;
                break;
            }
            const double window = code == kThreePortCode ? g.Dp[2] + 2 * g.S + g.Dp[1]
                                                         : 2 * g.S + std::max(g.Dp[0], g.Dp[2]) + std::max(g.Dp[1], g.Dp[3]);
            const int nx = std::min(400, static_cast<int>(window / (0.1 * g.W)));
            const int nz = static_cast<int>(g.Length / (2 * from));
            if (nx < 3 || nz < 1 || !(from > 0)) {
                plat::MessageBox(kCmtStepsText, "Error Message");
                Cancel = true;
                break;
            }
            const double dz = g.Length / nz;
            const std::vector<double> steps(static_cast<std::size_t>(nx), window / nx);
            const double rm = code == kThreePortCode ? g.Dp[1] : std::max(g.Dp[1], g.Dp[2]);
            const double sm = code == kThreePortCode ? g.Dp[2] : std::max(g.Dp[0], g.Dp[3]);
            const TGuide pairs[2][2] = {{{g.S, g.W}, {g.S + rm + sm, g.W}},
                                        {{g.S + rm - 0.5 * g.D - 0.5 * g.W, g.W}, {g.S + rm + 0.5 * g.D + 0.5 * g.W, g.W}}};
            const double separation[2] = {rm + sm, g.W + g.D};
            std::vector<double> profile(nx), fieldA(nx), fieldB(nx), second(nx);

            for (int k = 0; k < 2; ++k) {
                if ((k == 0 && !passX) || (k == 1 && !passY)) continue;
                const std::string pol = k == 0 ? "2D X Pol. S Parameter (" : "2D Y Pol. S Parameter (";
                SendTaskCaption(scanCount == 1 ? pol + "Simulation)" : pol + "Scan" + std::to_string(j + 1) + ")");
                const int modeCode = k == 0 ? 1 : 2;
                device.TopView->Polarization = k;
                for (int v = 1; v <= points; ++v) {
                    const double lambda = points == 1 ? from : from + (to - from) / (points - 1) * (v - 1);
                    wavelength->Current = lambda;
                    device.TopView->IndexCacheStale = 1;
                    const double nsub = device.TopView->GetSubRefrectiveIndex();
                    const double nwg = device.TopView->GetWGRefrectiveIndex();
                    double kappa[2] = {0, 0};
                    double neff = 0;
                    for (int p = 0; p < 2; ++p) {
                        GuideMode(modeCode, pairs[p][0], nsub, nwg, lambda, nx, steps, profile, fieldA, second);
                        neff = GuideMode(modeCode, pairs[p][1], nsub, nwg, lambda, nx, steps, profile, fieldB, second);
                        kappa[p] = CouplingCoefficient(pairs[p][1].Left, g.W, nx, steps.data(), fieldA.data(),
                                                       fieldB.data(), nwg, nsub, lambda);
                    }
                    // kappa(s) = K0 exp(-gamma s) through both values; one separation
                    // only (straight arms) or a coupling that does not decay: constant.
                    double gamma = 0, k0 = kappa[1];
                    if (std::abs(separation[1] - separation[0]) > 1e-9 && kappa[0] > 0 && kappa[1] > 0) {
                        gamma = (std::log(kappa[0]) - std::log(kappa[1])) / (separation[1] - separation[0]);
                        k0 = kappa[0] * std::exp(gamma * separation[0]);
                    }
                    plat::CheckSuspended();
                    if (Cancel) break;
                    // Trapezoidal sum of the coupling along the arms.
                    double sum = 0;
                    for (int i = 0; i <= nz; ++i) {
                        double lower = 0, upper = 0;
                        g.ArmPositions(i * dz, lower, upper);
                        const double weight = (i == 0 || i == nz) ? 0.5 : 1.0;
                        sum += weight * k0 * std::exp(-gamma * (upper - lower));
                    }
                    const double phi = sum * dz;
                    const Complex phase = std::exp(Complex(0, -2 * M_PI * neff * g.Length / lambda));
                    const Complex cross = Complex(0, -std::sin(phi)) * phase;
                    const Complex through = std::cos(phi) * phase;
                    std::fill(s.begin(), s.end(), Complex(0.0));
                    auto set = [&](int r, int c, Complex value) { s[static_cast<std::size_t>(r) * ports + c] = value; };
                    if (ports == 4) {
                        set(0, 2, cross), set(0, 3, through), set(1, 2, through), set(1, 3, cross);
                        set(2, 0, cross), set(2, 1, through), set(3, 0, through), set(3, 1, cross);
                    } else {
                        set(0, 1, cross), set(0, 2, through), set(1, 0, cross), set(2, 0, through);
                    }
                    const int progress = 100 * v / points;
                    SendProgress(progress);
                    SendItemProgress(progress);
                    WriteComplexMatrixLine(files[k], s.data(), lambda, ports, ports);
                    if (Cancel) break;
                }
                if (Cancel) break;
            }
            if (Cancel) break;
        }
        if (Cancel) discard();
        closeAll();
        return list;
    } catch (const std::exception& error) {
        WriteLogLine(std::string(kCmtErrorText) + error.what() + ")");
        discard();
        return std::nullopt;
    }
}
