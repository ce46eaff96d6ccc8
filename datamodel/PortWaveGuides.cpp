/*
 * Matches the ports of a 3D device to the waveguides that supply their modes, by guide width.
 * ModeFileWidths reads the width samples from the mode files, and its result is handed as
 * fileWidths to Find, WaveGuidesOfPorts and OfferedWidths, so its index must be the waveguide's
 * index. Find first lets NamesAWaveGuideOfTheDevice check the layer of the port's shape, then
 * compares the port's width with what OfferedWidths returns. The class keeps no state; failures
 * come back as false with a text built by the local helpers.
 */
#include "datamodel/PortWaveGuides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datamodel/CDeviceData.h"
#include "datamodel/CPortData.h"
#include "datamodel/CrossSectionLayerStack.h"
#include "platform/Paths.h"

namespace {

std::string Um(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The port as the project file numbers it: its path's number and its side.
std::string PortText(const TCDeviceData& device, int port)
{
    const TCPortData* p = device.GetPort(port);
    return "Device \"" + device.Name + "\": port " + std::to_string(port + 1) +
           (p != nullptr ? " (side " + std::to_string(RecordSideOf(p->Side)) + ")" : std::string());
}

// Every waveguide with its number and the widths it offers, for the messages.
std::string WaveGuideList(const TCDeviceData& device, const std::vector<std::vector<double>>& fileWidths)
{
    std::string text;
    for (int g = 0; g < device.GetWaveGuideCount(); ++g) {
        const TCDeviceData* waveguide = device.GetWaveGuide(g);
        text += (g == 0 ? "" : "; ") + std::to_string(g) + " \"" + (waveguide ? waveguide->Name : "") + "\" (";
        const std::vector<double> widths = TPortWaveGuides::OfferedWidths(device, g, fileWidths);
        for (std::size_t i = 0; i < widths.size(); ++i) text += (i == 0 ? "" : ", ") + Um(widths[i]);
        text += widths.empty() ? "width unknown)" : " um wide)";
    }
    return text;
}

}  // namespace

std::vector<std::vector<double>> TPortWaveGuides::ModeFileWidths(const TCDeviceData& device)
{
    // One entry per waveguide, filled or not, since callers index by waveguide number. The max
    // keeps a negative count from turning into a huge unsigned size.
    std::vector<std::vector<double>> widths(static_cast<std::size_t>(std::max(device.GetWaveGuideCount(), 0)));
    for (int g = 0; g < device.GetWaveGuideCount(); ++g) {
        // A one-polarisation run leaves the other polarisation's index file out.
        for (const char* name : {"/1.ex.dex", "/1.ey.dex"}) {
            const std::string file = device.GetWaveGuideResultFolder(g) + name;
            TCDeviceData::TSWaveGuideModeParameter header;
            // The reader shows a message for a missing file.
            if (!plat::FileExists(file) || !TCDeviceData::GetWaveGuideModeParameter(file, header)) continue;
            // The first file whose header can be read settles the waveguide, whatever its K: the
            // break below stops the search. With K other than 2 the entry stays empty and
            // OfferedWidths falls back on the guide's own width.
            if (header.K == 2) TCDeviceData::GetWaveGuideW(file, widths[static_cast<std::size_t>(g)]);
            break;
        }
    }
    return widths;
}

std::vector<int> TPortWaveGuides::WaveGuidesOfPorts(const TCDeviceData& device,
                                                    const std::vector<std::vector<double>>& fileWidths)
{
    std::vector<int> waveguides;
    for (int i = 0; i < device.GetPortCount(); ++i) {
        const TCPortData* port = device.GetPort(i);
        TSPortWaveGuide found;
        std::string message;
        // A null port is skipped before its width is read. Find's message is dropped here; the -1
        // pushed below keeps the result in step with the port indices.
        const bool served =
            port != nullptr && Find(device, i, static_cast<double>(port->GetPortWidth()), fileWidths, found, message);
        waveguides.push_back(served ? found.Waveguide : -1);
    }
    return waveguides;
}

bool TPortWaveGuides::OfTheFirstLayerStack(TCDeviceData& device, int waveguide, int port, double lambda,
                                           std::string& message)
{
    TCDeviceData* first = device.GetWaveGuide(0);
    TCDeviceData* later = device.GetWaveGuide(waveguide);
    // The first waveguide is its own reference, so index 0 needs no comparison, and a missing
    // waveguide leaves nothing to compare.
    if (!device.WaveGuidesLent() || waveguide == 0 || first == nullptr || later == nullptr) return true;
    TCrossSectionLayerStack firstStack, laterStack;
    if (!firstStack.Read(*first, lambda) || !laterStack.Read(*later, lambda)) return true;
    const std::string difference = firstStack.Difference(first->Name, laterStack, later->Name);
    if (difference.empty()) return true;
    message = PortText(device, port) + " takes its mode from waveguide " + std::to_string(waveguide) + " \"" +
              later->Name + "\", which is not of the layer stack of waveguide 0 \"" + first->Name +
              "\", whose layers alone make the device's material (at " + Um(lambda) + " um): " + difference +
              ". The cross-sections a device's ports take may differ from the first across the window only (the "
              "guide's width, its core across the window's middle); list under the circuit's devices cross-sections "
              "of one layer stack";
    return false;
}

std::string TPortWaveGuides::DifferentMeshText(const TCDeviceData& device, int waveguide, const TSModeFileMesh& x,
                                               const TSModeFileMesh& y)
{
    const TCDeviceData* guide = device.GetWaveGuide(waveguide);
    const auto cells = [](const TSModeFileMesh& m) {
        return std::to_string(m.Lateral) + " x " + std::to_string(m.Vertical) + " cells (" + m.File + ")";
    };
    return "There are different mesh number between X and Y\nDevice \"" + device.Name + "\": waveguide " +
           std::to_string(waveguide) + " \"" + (guide != nullptr ? guide->Name : std::string()) +
           "\" has its X modes on " + cells(x) + " but its Y modes on " + cells(y);
}

std::vector<double> TPortWaveGuides::OfferedWidths(const TCDeviceData& device, int waveguide,
                                                   const std::vector<std::vector<double>>& fileWidths)
{
    // The bounds test lets callers pass an empty fileWidths, as NamesAWaveGuideOfTheDevice does
    // through WaveGuideList; the guide's width from its shapes then answers.
    if (waveguide >= 0 && waveguide < int(fileWidths.size()) && !fileWidths[std::size_t(waveguide)].empty())
        return fileWidths[std::size_t(waveguide)];
    const TCDeviceData* guide = device.GetWaveGuide(waveguide);
    const double width = guide != nullptr ? guide->GetGuideWidth() : 0.0;
    // A missing guide or a width of zero or less gives an empty list, which Find takes as unknown
    // and lets serve a port of whatever width.
    return width > 0 ? std::vector<double>{width} : std::vector<double>{};
}

bool TPortWaveGuides::NamesAWaveGuideOfTheDevice(const TCDeviceData& device, int port, std::string& message)
{
    const TCPortData* p = device.GetPort(port);
    const int count = device.GetWaveGuideCount();
    // A port without a shape counts as layer 0, so it passes on a device with at least one
    // waveguide. With two waveguides layers 0 and 1 pass and 2 fails; with none even layer 0
    // fails.
    const int layer = p != nullptr && p->ShapeLink != nullptr ? p->ShapeLink->Layer : 0;
    if (layer >= 0 && layer < count) return true;
    message = PortText(device, port) + " names waveguide " + std::to_string(layer) +
              " (the layer of its shape), but the device has " + std::to_string(count) + " waveguide(s)" +
              (count > 0 ? ", numbered from 0: " + WaveGuideList(device, {}) : "");
    return false;
}

bool TPortWaveGuides::Find(const TCDeviceData& device, int port, double width,
                           const std::vector<std::vector<double>>& fileWidths, TSPortWaveGuide& found,
                           std::string& message)
{
    // This check must come first: after it layer lies in 0 .. count-1, so the loop below has at
    // least one waveguide to try.
    if (!NamesAWaveGuideOfTheDevice(device, port, message)) return false;
    const TCPortData* p = device.GetPort(port);
    const int count = device.GetWaveGuideCount();
    const int layer = p != nullptr && p->ShapeLink != nullptr ? p->ShapeLink->Layer : 0;
    // A port on a side face (y = 0 or the window's top) lies along the guides: its
    // width runs along z and is no guide's width, so it takes the waveguide its
    // layer names (the first by default) and a width sample only where one matches.
    if (p != nullptr && (p->Side == psBottom || p->Side == psTop)) {
        found = {layer, 0};
        const std::vector<double> widths = OfferedWidths(device, layer, fileWidths);
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (std::fabs(width - widths[i]) < kWidthTolerance) found.Sample = int(i);
        return true;
    }
    // Layer 0 stands for a port that names no waveguide as well as for the first one, so it
    // searches the whole list. With three waveguides layer 2 tries only g = 2, layer 0 tries 0, 1
    // and 2 in turn.
    const int first = layer > 0 ? layer : 0, last = layer > 0 ? layer : count - 1;
    for (int g = first; g <= last; ++g) {
        const std::vector<double> widths = OfferedWidths(device, g, fileWidths);
        // An unknown width ends the search at once, so such a waveguide takes the port even when a
        // later one would match its width exactly. List order therefore matters.
        if (widths.empty()) {
            found = {g, 0};
            return true;
        }
        // The loop runs on after a match, so the last one wins: a 0.5 um port against samples
        // 0.4995 and 0.5003 fits both and takes sample 1.
        int sample = -1;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (std::fabs(width - widths[i]) < kWidthTolerance) sample = int(i);
        if (sample >= 0) {
            found = {g, sample};
            return true;
        }
    }
    message = PortText(device, port) + " is " + Um(width) + " um wide, but " +
              (layer > 0 ? "waveguide " + std::to_string(layer) + ", which the layer of its shape names, has no"
                         : std::string("no waveguide of the device has a")) +
              " guide of that width (within " + Um(kWidthTolerance) +
              " um). The waveguides, numbered from 0: " + WaveGuideList(device, fileWidths) +
              ". Give each port the width of its guide, and list under the circuit's devices a cross-section of "
              "each port's width (or one whose width is scanned over the ports' widths)";
    return false;
}
