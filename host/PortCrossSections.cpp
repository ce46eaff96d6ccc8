/*
 * Works out which waveguide cross-sections a device's ports use during a run, and stops the run
 * when their modes or materials do not fit. The constructor collects the waveguide numbers once,
 * and the later checks read only that result. Pass ties the checks together and is the one place
 * that decides whether the run goes on.
 */
#include "host/PortCrossSections.h"

#include <string>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/PortWaveGuides.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/WaveGuideFingerprint.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "runtime/VYRLog.h"

TPortCrossSections::TPortCrossSections(TCDeviceData& device, const TEngineRunFrame& frame)
{
    const int count = device.GetWaveGuideCount();
    if (count < 1) return;
    // With the device's own waveguides firstPort_ stays empty, so OfOneLayerStack has nothing to
    // compare and returns true.
    if (!device.WaveGuidesLent()) {
        for (int g = 0; g < count; ++g) numbers_.push_back(g);
        return;
    }
    const std::vector<std::vector<double>> fileWidths = TPortWaveGuides::ModeFileWidths(device);
    TCEngParameter* scanned = frame.Scanned();
    const long double before = scanned != nullptr ? scanned->Current : 0;
    for (int k = 0; k < frame.ScanPoints(); ++k) {
        frame.SetScanPoint(k);
        const std::vector<int> taken = TPortWaveGuides::WaveGuidesOfPorts(device, fileWidths);
        // emplace keeps an existing entry, so the first port found for a waveguide stays. If ports
        // 0, 1 and 2 take waveguides 2, 0 and 2, the map holds 0 -> 1 and 2 -> 0, and numbers_
        // becomes 0, 2.
        for (std::size_t port = 0; port < taken.size(); ++port)
            if (taken[port] >= 0) firstPort_.emplace(taken[port], static_cast<int>(port));
    }
    if (scanned != nullptr) scanned->Current = before;
    // Waveguide 0 goes in even when no port takes it; the loop then skips it to avoid a duplicate,
    // and the map's key order keeps the list ascending.
    numbers_.push_back(0);
    for (const auto& [waveguide, port] : firstPort_)
        if (waveguide != 0) numbers_.push_back(waveguide);
}

bool TPortCrossSections::OfOneLayerStack(TCDeviceData& device) const
{
    const auto* wavelength = dynamic_cast<const TCEngParameter*>(device.GetVar(0));
    const double lambda = wavelength != nullptr ? static_cast<double>(wavelength->Current) : 0.0;
    for (const auto& [waveguide, port] : firstPort_) {
        std::string message;
        if (TPortWaveGuides::OfTheFirstLayerStack(device, waveguide, port, lambda, message)) continue;
        WriteLogLine(message);
        plat::ShowMessage(message);
        return false;
    }
    return true;
}

int TPortCrossSections::ModeFilesState(const TCDeviceData& device, std::string& refusal) const
{
    if (numbers_.empty()) {
        refusal = "the device has no waveguide cross-section for its ports";
        return -1;
    }
    const int state = device.WaveGuideFieldFilesExist(numbers_);
    if (state != -1) return state;
    // The state of the whole list does not tell which waveguide lacks its files, so each is asked
    // alone until the first one is found to name in the refusal.
    for (int g : numbers_)
        if (device.WaveGuideFieldFilesExist(std::vector<int>{g}) == -1) {
            const TCDeviceData* waveguide = device.GetWaveGuide(g);
            refusal = "the full-vector mode files of its waveguide " + std::to_string(g) + " \"" +
                      (waveguide != nullptr ? waveguide->Name : std::string()) + "\" are missing (in " +
                      device.GetWaveGuideResultFolder(g) + ")";
            break;
        }
    return -1;
}

bool TPortCrossSections::ModesMade(const TCDeviceData& device) const
{
    const TCBaseSolverPar* par = device.GetSolverPar(0);
    const int polarisation = par != nullptr ? par->Polarization : 0;  // 0 X, 1 Y, 2 both
    for (int g : numbers_) {
        const std::string folder = device.GetWaveGuideResultFolder(g);
        for (int k = 0; k < 2; ++k) {
            // Polarisation 1 skips k = 0 and needs only 1.ey.dex, while 2 skips neither and needs
            // both files. Without solver parameters, 0 applies and only 1.ex.dex is needed.
            if (polarisation != 2 && polarisation != k) continue;
            const char* index = k == 0 ? "1.ex.dex" : "1.ey.dex";
            if (plat::FileExists(plat::JoinPath(folder, index)) && TCEMUtil::WaveGuideModeFilesPresent(folder, k))
                continue;
            // Its ports would launch and read a mode of zeros: the S-parameters
            // would look computed and be wrong.
            const TCDeviceData* waveguide = device.GetWaveGuide(g);
            const std::string message = "Device \"" + device.Name + "\": its cross-section \"" +
                                        (waveguide != nullptr ? waveguide->Name : std::string()) +
                                        "\" made no mode files (the messages above say why), so the ports on it "
                                        "have no mode. Nothing was computed for the device.";
            WriteLogLine(message);
            plat::ShowMessage(message);
            return false;
        }
    }
    return true;
}

bool TPortCrossSections::Pass(TCDeviceData& device, TCEngineInputCheck& check) const
{
    // A run cancelled before it starts ends without a word of its files.
    if (!check.Cancelled() && !ModesMade(device)) return false;
    // This check and ModesMade show their own message before returning false, whereas
    // ModeFilesState only fills in the text, which has to go through check.Refuse. A state of 0,
    // with some files present, lets the run go on.
    if (!OfOneLayerStack(device)) return false;
    std::string refusal;
    if (ModeFilesState(device, refusal) != -1) return true;
    check.Refuse(refusal);
    return false;
}
