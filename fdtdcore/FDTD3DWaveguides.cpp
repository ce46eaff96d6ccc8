// What the run reads of the waveguides' mode files before the time stepping (headers,
// parameter lines, mesh steps, the width sample of every port, the x range of every
// waveguide in the device) and the two mesh checks of the run.
#include "fdtdcore/FDTD3DWaveguides.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CDeviceData.h"
#include "datamodel/PortWaveGuides.h"
#include "host/CEMUtilResults.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

// The log line is written before the message goes up, so the record does not depend on the message
// being dismissed.
void ShowAndLog(const std::string& text)
{
    WriteLogLine(text);
    plat::ShowMessage(text);
}

// The waveguide engine writes its mode files under the fixed base name "1".
std::string BaseOf(const TCDeviceData& device, int g) { return device.GetWaveGuideResultFolder(g) + "/1"; }

}  // namespace

// Only the cell counts of the two polarisations' files are compared, not their steps. The first
// waveguide whose counts differ is reported and ends the check, and an empty list passes.
bool TFDTD3DWaveguides::CompareWaveguideXY(TCDeviceData& device, const std::vector<int>& waveguides)
{
    for (int g : waveguides) {
        const std::string base = BaseOf(device, g);
        TCDeviceData::TSWaveGuideModeParameter x, y;
        TCDeviceData::GetWaveGuideModeParameter(base + ".ex.s.efd", x);
        TCDeviceData::GetWaveGuideModeParameter(base + ".ey.s.efd", y);
        if (x.NX == y.NX && x.NY == y.NY) continue;
        ShowAndLog(TPortWaveGuides::DifferentMeshText(device, g, {base + ".ex.s.efd", x.NY, x.NX},
                                                      {base + ".ey.s.efd", y.NY, y.NX}));
        return false;
    }
    return true;
}

// Rebuilds the list so that entry g is the device's waveguide g. The other methods take the base
// path, index file and header.K from here, so this has to run before them. Polarisation 1 reads
// the .ey.dex files, any other value the .ex.dex files.
bool TFDTD3DWaveguides::GetMultiWaveguideInfo(TCDeviceData& device, int polarisation,
                                              std::vector<TFDTD3DWaveguide>& guides)
{
    guides.assign(std::size_t(device.GetWaveGuideCount()), {});
    int maxLateral = 0, maxVertical = 0;
    for (int g = 0; g < int(guides.size()); ++g) {
        TFDTD3DWaveguide& w = guides[g];
        w.base = BaseOf(device, g);
        w.indexFile = w.base + (polarisation == 1 ? ".ey.dex" : ".ex.dex");
        TCDeviceData::TSWaveGuideModeParameter h;
        TCDeviceData::GetWaveGuideModeParameter(w.indexFile, h);
        // The parameter-line table holds the wavelength and at most two scanned items.
        w.header = {h.IsBend,           h.UseSymmetry,         h.IsComplex, h.SymmetryKind, h.FullVector, h.ModeCount,
                    h.PolarizationCode, std::clamp(h.K, 0, 3), h.NY,        h.NX,           h.Kind};
        // The maxima run over all the waveguides, so the zero-mesh test after the loop fails only
        // when no file has a cell along one of the axes.
        maxLateral = std::max(maxLateral, w.header.NY);
        maxVertical = std::max(maxVertical, w.header.NX);
        std::vector<TCDeviceData::TSWaveGuideVariable> lines;
        TCDeviceData::GetWaveGuideVarible(w.header.K, w.indexFile, lines);
        // The last of the K parameter lines is taken as the sweep: with K = 3 that is lines[2].
        // With K = 0, or fewer lines read than K, the sweep fields keep their defaults.
        if (w.header.K >= 1 && int(lines.size()) >= w.header.K) {
            const TCDeviceData::TSWaveGuideVariable& sweep = lines[std::size_t(w.header.K - 1)];
            w.sweepPoints = std::max(sweep.Points, 1);
            w.sweepFirst = sweep.From;
            w.sweepSecond = sweep.To;
        }
    }
    if (maxLateral < 1 || maxVertical < 1) {
        ShowAndLog("There is  zero mesh number in X or Y");
        return false;
    }
    return true;
}

// Gives every waveguide one width sample index per port and returns a single W. W starts as the
// first port's width (0 without ports), and each waveguide with K = 2 and at least two widths
// replaces it, so the last such waveguide decides.
double TFDTD3DWaveguides::getIndexW(std::vector<TFDTD3DWaveguide>& guides, const std::vector<TFDTD3DPort>& ports)
{
    double W = ports.empty() ? 0.0 : ports[0].width;
    for (TFDTD3DWaveguide& g : guides) {
        g.widthSample.assign(ports.size(), 0);
        if (g.header.K != 2) continue;
        std::vector<double> samples;
        TCDeviceData::GetWaveGuideW(g.indexFile, samples);
        // A list of one width has no second value: the W value stays the port's width.
        if (samples.size() > 1) W = samples[1];
        // Widths match within 0.001: for samples 0.4, 0.5, 0.6 a port of width 0.5 gets index 1. A
        // port that matches none keeps index 0, and of several matches the last one stays.
        for (std::size_t k = 0; k < ports.size(); ++k)
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (std::fabs(ports[k].width - samples[i]) < 0.001) g.widthSample[k] = int(i);
    }
    return W;
}

// Waveguides whose K is not 2 pass an empty width list to the search. The first port without a
// waveguide ends the loop with its message shown, leaving that port and the later ones at 0.
bool TFDTD3DWaveguides::AssignPortWaveguides(TCDeviceData& device, const std::vector<TFDTD3DWaveguide>& guides,
                                             const std::vector<double>& widths, std::vector<int>& waveguideOfPort)
{
    std::vector<std::vector<double>> fileWidths(guides.size());
    for (std::size_t g = 0; g < guides.size(); ++g)
        if (guides[g].header.K == 2) TCDeviceData::GetWaveGuideW(guides[g].indexFile, fileWidths[g]);
    waveguideOfPort.assign(widths.size(), 0);
    for (std::size_t k = 0; k < widths.size(); ++k) {
        TSPortWaveGuide found;
        std::string message;
        if (!TPortWaveGuides::Find(device, int(k), widths[k], fileWidths, found, message)) {
            ShowAndLog(message);
            return false;
        }
        waveguideOfPort[k] = found.Waveguide;
    }
    return true;
}

// Needs at least one node in x, since the clamps below require cells >= 0. Waveguide 0 gets the
// whole x range; the others get the cells around their channel.
void TFDTD3DWaveguides::GetIndexInfo(TCDeviceData& device, const std::vector<double>& x,
                                     std::vector<TFDTD3DWaveguide>& guides)
{
    const int cells = int(x.size()) - 1;
    std::vector<double> r(x.size());
    // Channel heights are looked up relative to the first node, so the grid is shifted to start at
    // 0.
    for (std::size_t i = 0; i < x.size(); ++i) r[i] = x[i] - x[0];
    for (std::size_t g = 0; g < guides.size(); ++g) {
        if (g == 0) {
            guides[g].xStart = 0, guides[g].xEnd = cells;
            continue;
        }
        const TCDeviceData* w = device.GetWaveGuide(int(g));
        double ends[2] = {0.0, 0.0};
        if (w != nullptr && w->CrossSection) {
            ends[0] = w->CrossSection->ChannelBottom;
            ends[1] = w->CrossSection->ChannelTop;
        }
        int found[2] = {0, 0};
        TCEMUtil::LocateInGrid(2, ends, found, cells, r.data());
        // Two cells of margin are added on each side and cut at the grid's ends: with 20 cells,
        // found 1 and 16 give 0 and 18.
        guides[g].xStart = std::clamp(found[0] - 2, 0, cells);
        guides[g].xEnd = std::clamp(found[1] + 2, 0, cells);
    }
}

// Asks at most once, at the first permittivity that fails. Cancel returns false; OK returns true
// but clears meshCheck, which is otherwise left as the caller set it.
bool TFDTD3DWaveguides::CheckMeshSize(const std::vector<double>& grid, const std::vector<double>& x,
                                      const std::vector<double>& y, const std::vector<double>& z, double wavelength,
                                      bool& meshCheck)
{
    // The step between the first two nodes of an axis is left out.
    double h = 0.0;
    for (const std::vector<double>* axis : {&y, &z, &x})
        for (std::size_t i = 1; i + 1 < axis->size(); ++i) h = std::max(h, (*axis)[i + 1] - (*axis)[i]);
    const double limit = 0.1 * wavelength;
    for (double eps : grid) {
        const double n = std::sqrt(eps);  // NaN for a negative permittivity: warns
        // The largest step may be a tenth of the wavelength in the material: at 1.55 and eps 12.25
        // (n = 3.5) the limit is about 0.044, so a step of 0.05 asks and 0.04 passes. Indices of 7
        // and above are not checked.
        if (n >= 7.0 || limit / n >= h) continue;
        const int answer = plat::MessageBox(
            "Too large mesh size: the result may be not accurate! \n (The maximum space step size should be less \n "
            "than or equal to one-tenth of a waveguide wavelength). \n Do you want to continue?",
            "", plat::MB_OKCANCEL | plat::MB_ICONWARNING);
        if (answer != plat::IDOK) return false;
        meshCheck = false;
        return true;
    }
    return true;
}

std::vector<std::complex<double>> TFDTD3DWaveguides::WaveguideIndexTable(const TFDTD3DWaveguide& g,
                                                                         const std::string& dex, int widthSample,
                                                                         double lambda)
{
    int block = 0;
    // Picks the sweep point nearest lambda. For 11 points from 1.5 to 1.6, 1.552 gives 5.2 and so
    // block 5, while 1.7 is clamped to block 10. A falling sweep works too, as both differences
    // change sign. The guard avoids dividing by zero when both ends are equal.
    if (g.sweepPoints > 1 && g.sweepSecond != g.sweepFirst)
        block =
            std::clamp(int(std::lround((lambda - g.sweepFirst) / (g.sweepSecond - g.sweepFirst) * (g.sweepPoints - 1))),
                       0, g.sweepPoints - 1);
    std::vector<double> re, im;
    // A negative width sample reads sample 0; a failed read returns an empty table, which callers
    // must check for.
    if (!TCDeviceData::GetWaveGuideDex(block, std::max(widthSample, 0), 0, dex, re, im)) return {};
    // The file's values are permittivities, so the table holds their complex square roots: 12.25
    // becomes 3.5. Cells without an imaginary part count as lossless.
    std::vector<std::complex<double>> table(re.size());
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = std::sqrt(std::complex<double>(re[c], im.size() > c ? im[c] : 0.0));
    return table;
}
