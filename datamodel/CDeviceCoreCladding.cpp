// TCDeviceData: the core and cladding index data of a waveguide for the 3D
// engines (column profiles from the waveguide's index file, etch tables from
// its cross-section) and the permittivity of one propagation step.

#include <algorithm>
#include <cmath>

#include "datamodel/CDeviceData.h"
#include "datamodel/WavelengthBracket.h"
#include "kernels/zoriv/zoriv.h"

namespace {

// Results of the top view's line search carry these codes and vertical line numbers in one
// integer: 0 is cladding, a negative value a fixed index, and any other value the number of an X
// line. A line number equal to a code would be read as that code.
constexpr int kCoreCode = 1000;
constexpr int kShoulderCode = 900;

// Centres of cells of the given sizes, from the first cell's lower edge.
std::vector<double> Centres(const std::vector<double>& sizes)
{
    std::vector<double> c(sizes.size());
    double edge = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The centre is taken before the edge moves on: sizes 2, 4 and 2 give centres 1, 4 and 7.
        c[i] = edge + sizes[i] / 2;
        edge += sizes[i];
    }
    return c;
}

// Carries complex values from one set of cell centres to another. The kernel takes the counts by
// address and the values as plain doubles, so TComplex must hold nothing but its two doubles. With
// either set empty the kernel is not called and the result keeps its default values.
std::vector<TComplex> Resample(const std::vector<double>& from, const std::vector<TComplex>& values,
                               const std::vector<double>& to)
{
    std::vector<TComplex> out(to.size());
    const int n = static_cast<int>(from.size()), m = static_cast<int>(to.size());
    if (n > 0 && m > 0)
        INTERPOLAT1D1INDEX(&n, from.data(), reinterpret_cast<const double*>(values.data()), &m, to.data(),
                           reinterpret_cast<double*>(out.data()));
    return out;
}

// Adds the sizes of cells first to last, both included, and clips the range to the table. A last
// below first gives 0, which RibChannelCodes relies on for walls without a cell of their own.
double Sum(const std::vector<double>& s, int first, int last)
{
    double total = 0;
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(s.size()); ++i)
        total += s[static_cast<std::size_t>(i)];
    return total;
}

// Lengthens a table to n entries without ever shortening it, so entries a caller holds beyond n
// stay addressable.
void Grow(std::vector<std::int32_t>& v, std::size_t n) { v.resize(std::max(v.size(), n), 0); }
void Grow(std::vector<double>& v, std::size_t n) { v.resize(std::max(v.size(), n), 0.0); }

}  // namespace

int TCDeviceData::WaveGuideKindOfCode(std::int32_t code)
{
    // The thousands digit is the kind: 2003456 / 1000 - 2000 gives 3. Codes outside the range give
    // 0, which the callers take as no known guide.
    if (code < 2001000 || code > 2005999) return 0;
    return static_cast<int>(code / 1000 - 2000);
}

void TCDeviceData::FillEtchTables(const TSColumnSource& source, TSEtchTables& etch) const
{
    // The mark has to be read before the tables are cleared below. It is put back into entry 10,
    // so once set it lasts through later calls with the same tables.
    const bool fixedSample = etch.Info.size() > 10 && etch.Info[10] == 1;
    Grow(etch.Info, 11);
    Grow(etch.Geometry, 11);
    std::fill(etch.Info.begin(), etch.Info.end(), 0);
    std::fill(etch.Geometry.begin(), etch.Geometry.end(), 0.0);
    const int nX = static_cast<int>(source.DeviceXSizes.size());
    auto& I = etch.Info;
    auto& G = etch.Geometry;
    I[2] = source.WallMode;
    I[6] = nX;
    I[10] = fixedSample ? 1 : 0;
    G[9] = source.RibWidth;

    const TCDeviceData* guide = GetWaveGuide(source.Waveguide);
    const TCCrossSectionData* section = guide != nullptr ? guide->CrossSection.get() : nullptr;
    // Kind 0 stays in the table here, and Get3DIndexDataByLine then skips its cell loop.
    if (section == nullptr) return;
    auto var = [&](const std::string& name) { return static_cast<double>(section->GetVarValue(name)); };
    const int kind = WaveGuideKindOfCode(section->CrossSectionCode);
    // Entry 2 holds WC in wall mode 1 and LA otherwise. The slant test below compares it with 90
    // only in wall mode 0, so WC is not taken for an angle.
    const char* wall = source.WallMode == 1 ? "WC" : "LA";
    I[0] = kind;
    I[1] = 1;
    double height = 0;
    switch (kind) {
    case 1:
    case 3:
        G[0] = var("DC");
        G[1] = var("H");
        G[2] = var(wall);
        G[3] = var("RA");
        if (kind == 3) {
            G[4] = var("RW");
            G[5] = var("CL");
        }
        height = G[1];
        break;
    // Kind 4 has no DC read: its depth is what remains of the guide's total X size. A total of 10
    // with DS 1, DB 2 and HR 3 gives 4.
    case 4:
        G[0] = Sum(source.GuideXSizes, 0, static_cast<int>(source.GuideXSizes.size()) - 1) - var("DS") - var("DB") -
               var("HR");
        G[1] = var("H");
        G[2] = var(wall);
        G[3] = var("RA");
        height = G[1];
        break;
    case 5: {
        // The count is cut to a whole number and held at 1 or more: 2.7 gives 2 and 0 gives 1.
        const int steps = std::max(static_cast<int>(std::trunc(var("Nstep"))), 1);
        I[1] = steps;
        // The step widths and heights follow [0] and [1]; the table grows
        // to hold them (with five steps or more they reach the rib width's
        // entry 9 and overwrite it).
        Grow(G, static_cast<std::size_t>(2 * steps));
        G[0] = var("DC");
        G[1] = var("H");
        height = G[1];
        // Step numbers run downwards as the entries run upwards. With three steps, entries 2 and 3
        // take W2 and H2, entries 4 and 5 take W1 and H1, and the height becomes H + H2 + H1.
        for (int s = 1; s < steps; ++s) {
            G[static_cast<std::size_t>(2 * s)] = var("W" + std::to_string(steps - s));
            G[static_cast<std::size_t>(2 * s + 1)] = var("H" + std::to_string(steps - s));
            height += G[static_cast<std::size_t>(2 * s + 1)];
        }
        // The mark is set after the clearing above, so CoreCladdingIndexData1 finds it on the very
        // call that sets it.
        if (SecondOptionByte != 0) I[10] = 1;
        break;
    }
    default: return;  // kind 2 and other guides read no variable
    }

    // Kind 5 must be tested before G[3], because there that entry can hold a step height instead
    // of an angle. For kinds 1 and 4 an angle within 1 of 90 counts as vertical, so 90.5 leaves
    // entries 3 and 4 at 0.
    const bool slanted =
        kind == 3 || kind == 5 || std::fabs(G[3] - 90) > 1 || (source.WallMode == 0 && std::fabs(G[2] - 90) > 1);
    if (!slanted) return;
    // Depth of each vertical cell's centre below the top of the device's
    // vertical mesh, from the top cell down; the deepest cell above a depth
    // gives the bound.
    double depth = 0;
    // Each deeper cell overwrites the bound, so the last one that passes remains. Four cells of
    // size 1 have centre depths 0.5, 1.5, 2.5 and 3.5 from the top; with G[0] 1 and height 1, I[3]
    // becomes 3 and I[4] becomes 2. A bound no cell meets stays 0.
    for (int j = nX - 1; j >= 0; --j) {
        const double size = source.DeviceXSizes[static_cast<std::size_t>(j)];
        depth += j == nX - 1 ? size / 2 : (size + source.DeviceXSizes[static_cast<std::size_t>(j) + 1]) / 2;
        if (depth < G[0]) I[3] = j;
        if (depth < G[0] + height) I[4] = j;
    }
}

void TCDeviceData::CoreCladdingIndex(const TSColumnSource& source, const TSEtchTables& etch,
                                     const std::vector<double>& re, const std::vector<double>& im,
                                     TSColumnProfiles& out)
{
    const int NX = static_cast<int>(source.GuideXSizes.size()), NY = static_cast<int>(source.GuideYSizes.size());
    const std::vector<double> deviceCentres = Centres(source.DeviceXSizes);
    // The profiles get one entry per device cell before the input is checked, so a return on short
    // input still leaves them at full length with default values.
    out.Cladding.assign(deviceCentres.size(), {});
    out.Shoulder = out.Core = out.Cladding;
    if (NX < 1 || NY < 1 || re.size() < static_cast<std::size_t>(NX) * NY || im.size() < re.size()) return;
    auto column = [&](int y) {
        std::vector<TComplex> c(static_cast<std::size_t>(NX));
        // Clamping covers the offsets used below: with a single column NY - 2 is -1 and becomes 0,
        // and p + 1 cannot pass the last column.
        y = std::clamp(y, 0, NY - 1);
        for (int x = 0; x < NX; ++x) {
            // Y runs fastest in the flat arrays: with NY 5, cell x 2, y 3 is entry 13.
            const std::size_t at = static_cast<std::size_t>(x) * NY + y;
            c[static_cast<std::size_t>(x)] = TComplex(re[at], im[at]);
        }
        return c;
    };
    // In wall mode 0 the core is at the middle column and the cladding at the first; in other
    // modes the core is at the first column and the cladding near the far end. With NY 9 that is
    // columns 4 and 0, or 0 and 7.
    const bool centred = source.WallMode == 0;
    const std::vector<TComplex> core = column(centred ? NY / 2 : 0);
    const std::vector<TComplex> cladding = column(centred ? 0 : NY - 2);
    std::vector<TComplex> shoulder(static_cast<std::size_t>(NX));

    const double ribWidth = source.RibWidth;
    const double RW = etch.Geometry.size() > 4 ? etch.Geometry[4] : 0,
                 CL = etch.Geometry.size() > 5 ? etch.Geometry[5] : 0;
    if (etch.Info[0] == 3 && RW >= ribWidth) {
        const double W = Sum(source.GuideYSizes, 0, NY - 1);
        int p = centred ? 0 : NY - 2;
        double F = 0;
        // F is the upper edge of cell q, and the search stops at the first edge strictly between
        // the rib's side, moved out by CL, and half of RW. Centred, with ten cells of 1, rib width
        // 2, RW 6 and CL 0, the strip is 6 to 8: F is 7 at q 6, and column 7 is read, the cell
        // that begins at that edge.
        for (int q = 0; q < NY; ++q) {
            F += source.GuideYSizes[static_cast<std::size_t>(q)];
            const bool inside = !centred ? (ribWidth / 2 + CL < F && F < RW / 2)
                                : CL > 0 ? (W / 2 - RW / 2 < F && F < W / 2 - ribWidth / 2 - CL)
                                         : (W / 2 + ribWidth / 2 + CL < F && F < W / 2 + RW / 2);
            if (inside) {
                p = q;
                break;
            }
        }
        shoulder = column(p + 1);
    }
    // Both sets of centres count from their own first cell's lower edge, so the two meshes are
    // matched as if they began at the same height.
    const std::vector<double> guideCentres = Centres(source.GuideXSizes);
    out.Core = Resample(guideCentres, core, deviceCentres);
    out.Shoulder = Resample(guideCentres, shoulder, deviceCentres);
    out.Cladding = Resample(guideCentres, cladding, deviceCentres);
}

bool TCDeviceData::CoreCladdingIndexData1(const TSColumnSource& source, int sample, TSEtchTables& etch,
                                          TSColumnProfiles& out) const
{
    // A multi-step guide marked for a fixed width sample reads scan point 1
    // whatever the caller's scan index.
    const bool fixedSample = etch.Info.size() > 10 && etch.Info[10] == 1;
    // This must precede CoreCladdingIndex, which takes the kind, RW and CL from the tables.
    FillEtchTables(source, etch);
    const int q = fixedSample || etch.Info[10] == 1 ? 1 : source.ScanIndex;
    std::vector<double> re, im;
    const bool read = GetWaveGuideDex(sample, q, 0, source.File, re, im);
    CoreCladdingIndex(source, etch, re, im, out);
    return read;
}

bool TCDeviceData::CoreCladdingIndexDataInterpolation1(const TSColumnSource& source, int Ns, int Np, double lo,
                                                       double hi, double from, double to, int i, TSEtchTables& etch,
                                                       TSColumnProfiles& out) const
{
    using namespace wavelengthbracket;
    const TSBracket b = Bracket(Ns, lo, hi, TargetWavelength(Np, from, to, i));
    if (!CoreCladdingIndexData1(source, b.Lower, etch, out)) return false;
    // Both ends of the bracket are the same sample, so no second read or mixing is needed.
    if (b.Lower == b.Upper) return true;
    TSColumnProfiles upper;
    if (!CoreCladdingIndexData1(source, b.Upper, etch, upper)) return false;
    const double f = b.WeightLower;
    auto mix = [f](std::vector<TComplex>& a, const std::vector<TComplex>& u) {
        // The weight belongs to the lower sample: f 0.25 with values 2 and 4 gives 3.5.
        for (std::size_t k = 0; k < a.size() && k < u.size(); ++k) a[k] = f * a[k] + (1 - f) * u[k];
    };
    mix(out.Cladding, upper.Cladding);
    mix(out.Shoulder, upper.Shoulder);
    mix(out.Core, upper.Core);
    return true;
}

bool TCDeviceData::Get3DIndexByStep(std::uint8_t& addOn, int layer, TCIvector& codes, const TSEtchTables& etch,
                                    int k) const
{
    if (!YLines || YLines->Count() < 2 || !ZLines || !TopView) return false;
    // Step k lies between Z lines k and k + 1, so three lines allow k 0 and 1.
    if (k < 0 || k + 1 >= ZLines->Count()) return false;
    // Shapes lie in the window's frame: z from the first Z line.
    const double z = ZLines->Get(k) + (ZLines->Get(k + 1) - ZLines->Get(k)) * 0.5 - ZLines->Get(0);
    return TopView->GetIndex3dByLine(addOn, layer, &codes, true, ScanVarAddressList.get(), etch.Info, etch.Geometry,
                                     XLines.get(), YLines.get(), z);
}

namespace {

// The kind-3 codes: cells near a core's centre keep the core, those within
// the shoulder take the shoulder (900), and those on a wall the vertical
// line where the wall cuts them.
std::vector<int> RibChannelCodes(const std::vector<int>& c, const std::vector<double>& s,
                                 const TCDeviceData::TSEtchTables& etch, const TCDvector* xLines)
{
    const int n = static_cast<int>(c.size());
    std::vector<int> codes(c.size(), 0);
    // One core along the row: a is the first raised cell, b the cell where the core is recognised,
    // e the first cell after it and d the cell that closes the run. Codes 0, 5, 5, 1000, 1000, 5,
    // 5, 0 give 1, 3, 5 and 7.
    struct TSRun {
        int a = -1, b = -1, e = -1, d = -1;
    };
    std::vector<TSRun> runs;
    TSRun run;
    int level = 0;
    for (int i = 1; i < n; ++i) {
        const int before = c[static_cast<std::size_t>(i) - 1], now = c[static_cast<std::size_t>(i)];
        if (before == level && now > level) {
            if (level == 0) run.a = i;
        } else if (before > level && now == kCoreCode) {
            run.b = i;
            level = kCoreCode;
        }
        if (before == level && now < level) run.e = i;
        if (before < level && now == 0) {
            run.d = i;
            level = 0;
            // A fixed-index cell followed by cladding also gets here, with no core seen; such a
            // partial run is dropped.
            if (run.a >= 0 && run.b >= 0 && run.e >= 0) runs.push_back(run);
            run = TSRun{};
        }
    }
    const auto& G = etch.Geometry;
    const auto& I = etch.Info;
    const double top = xLines != nullptr && I[6] < xLines->Count() ? xLines->Get(I[6]) : 0.0;
    auto size = [&](int i) { return i >= 0 && i < n ? s[static_cast<std::size_t>(i)] : 0.0; };
    for (const TSRun& r : runs) {
        // Cell e counts into the core width and cell a into neither wall. For codes 0, 1000, 1000,
        // 0, 0 the core is recognised one cell late, at b 2 with e 3, so C still covers two cells
        // and both walls come out 0.
        const double C = Sum(s, r.b, r.e), Wl = Sum(s, r.a + 1, r.b - 1), Wr = Sum(s, r.e + 1, r.d - 1);
        const int m = (r.b + r.e) / 2;
        // Half the width out to which cells take the shoulder: C 3, RW 6 and rib width 2 give 3.5.
        const double V = (C + G[4] - G[9]) * 0.5;
        // Each run visits the whole row, and a raised cell beyond its reach is left as it was, so
        // what an earlier run set there survives.
        auto visit = [&](int i, double H, double W) {
            const int ci = c[static_cast<std::size_t>(i)];
            int& out = codes[static_cast<std::size_t>(i)];
            if (ci <= 0) {
                out = ci;
            } else if (C * 0.5 >= H && ci == kCoreCode) {
                out = kCoreCode;
            } else if (V >= H) {
                out = kShoulderCode;
            } else if (H <= V + W && W > 0) {
                // The wall falls from the shoulder's top (depth G[0]) to the
                // etch bottom (G[0] + G[1]) across the wall width: the cell
                // keeps the shoulder up to the lowest line above the wall's
                // depth here. Each line is weighed against the code the cell
                // had before, so the search ends at the lowest line, as the
                // top view's wall search does.
                const int before = out;
                // With V 3.5, H 4.5, W 2, G[1] 4 and G[0] 1 the wall is 3 deep here, so lines less
                // than 3 below the top qualify. The search runs from one above I[3] to one below
                // I[4].
                for (int U = I[3] + 1; U >= I[4] - 1; --U)
                    if (xLines != nullptr && U >= 0 && U < xLines->Count() &&
                        (H - V) * (G[1] / W) + G[0] > top - xLines->Get(U) && before < U)
                        out = U;
            }
        };
        // Distances count from the border between cells m - 1 and m, so with cells of size 1 both
        // sides see 0.5, 1.5 and so on. Sizes outside the row read as 0, which lets the last step
        // run past the end.
        double H = size(m - 1) * 0.5;
        for (int i = m - 1; i >= 0; --i) {
            visit(i, H, Wl);
            H += (size(i) + size(i - 1)) * 0.5;
        }
        H = size(m) * 0.5;
        for (int i = m; i < n; ++i) {
            visit(i, H, Wr);
            H += (size(i) + size(i + 1)) * 0.5;
        }
    }
    return codes;
}

}  // namespace

bool TCDeviceData::Get3DIndexDataByLine(int layer, int k, const TSEtchTables& etch, const TSColumnProfiles& profiles,
                                        TCDCmatrix& out) const
{
    // The caller sizes the matrix: rows are vertical cells and columns are cells across the
    // device.
    const int nX = out.Rows(), nY = out.Cols();
    TCIvector codes(nY);
    std::uint8_t addOn = 0;
    if (!Get3DIndexByStep(addOn, layer, codes, etch, k)) return false;
    const int kind = etch.Info.empty() ? 0 : etch.Info[0];
    std::vector<int> c(codes.Values(), codes.Values() + nY);
    if (kind == 3) {
        std::vector<double> s;
        for (int i = 0; i + 1 < YLines->Count() && i < nY; ++i) s.push_back(YLines->Get(i + 1) - YLines->Get(i));
        s.resize(static_cast<std::size_t>(nY), 0.0);
        c = RibChannelCodes(c, s, etch, XLines.get());
    }
    auto at = [](const std::vector<TComplex>& v, int j) {
        // Cells beyond the end of a profile take permittivity 1.
        return j < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(j)] : TComplex(1, 0);
    };
    const int lowerEdge = etch.Info.size() > 3 ? etch.Info[3] : 0;
    const bool overhang = etch.Geometry.size() > 3 && etch.Geometry[3] > 90;
    if (kind >= 1 && kind <= 5)
        for (int i = 0; i < nY; ++i) {
            const int code = c[static_cast<std::size_t>(i)];
            for (int j = 0; j < nX; ++j) {
                TComplex v;
                if (code == kCoreCode) {
                    v = at(profiles.Core, j);
                } else if (code == kShoulderCode && kind == 3) {
                    v = at(profiles.Shoulder, j);
                } else if (code == 0) {
                    v = at(profiles.Cladding, j);
                } else if (code < 0) {
                    // A fixed index n (code -1000 n) enters as n^2, as every
                    // other value of the matrix is a permittivity.
                    const double n = code * -0.001;
                    v = TComplex(n * n, 0);
                } else if (kind == 3) {
                    // For a wall cell of kind 3 the code is a line number: with code 4, cells 0 to
                    // 3 are shoulder and those above are cladding.
                    v = j < code ? at(profiles.Shoulder, j) : at(profiles.Cladding, j);
                } else if ((kind == 1 || kind == 4) && overhang) {
                    // With an overhanging wall the core lies above the cut: code 3 and lower edge
                    // 6 leave cells 3, 4 and 5 as core.
                    v = j < code || j >= lowerEdge ? at(profiles.Cladding, j) : at(profiles.Core, j);
                } else {
                    v = j < code ? at(profiles.Core, j) : at(profiles.Cladding, j);
                }
                out.Set(j, i, v);
            }
        }
    // The add-on shapes go in last because they are applied to the matrix filled above, at the
    // same z that Get3DIndexByStep used.
    if (addOn == 0) return true;
    const double z = ZLines->Get(k) + (ZLines->Get(k + 1) - ZLines->Get(k)) * 0.5 - ZLines->Get(0);
    return TopView->GetIndex3DAddOnShape(layer, out, ScanVarAddressList.get(), YLines.get(), XLines.get(), etch.Info,
                                         etch.Geometry, z);
}
