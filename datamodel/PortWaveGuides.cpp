#include "datamodel/PortWaveGuides.h"

#include <cmath>
#include <cstdio>

#include "datamodel/CDeviceData.h"
#include "datamodel/CPortData.h"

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

std::vector<double> TPortWaveGuides::OfferedWidths(const TCDeviceData& device, int waveguide,
                                                   const std::vector<std::vector<double>>& fileWidths)
{
    if (waveguide >= 0 && waveguide < int(fileWidths.size()) && !fileWidths[std::size_t(waveguide)].empty())
        return fileWidths[std::size_t(waveguide)];
    const TCDeviceData* guide = device.GetWaveGuide(waveguide);
    const double width = guide != nullptr ? guide->GetGuideWidth() : 0.0;
    return width > 0 ? std::vector<double>{width} : std::vector<double>{};
}

bool TPortWaveGuides::NamesAWaveGuideOfTheDevice(const TCDeviceData& device, int port, std::string& message)
{
    const TCPortData* p = device.GetPort(port);
    const int count = device.GetWaveGuideCount();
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
    const int first = layer > 0 ? layer : 0, last = layer > 0 ? layer : count - 1;
    for (int g = first; g <= last; ++g) {
        const std::vector<double> widths = OfferedWidths(device, g, fileWidths);
        if (widths.empty()) {
            found = {g, 0};
            return true;
        }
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
