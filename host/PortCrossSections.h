#pragma once
// The cross-sections whose modes a 3D device's ports take over a whole run,
// and the check the 3D engines make on them before they compute anything: a
// cross-section a circuit offers beyond its first must be of the first one's
// layer stack, since the first alone gives the device its material.

#include <map>
#include <string>
#include <vector>

class TCDeviceData;
class TCEngineInputCheck;
class TEngineRunFrame;

class TPortCrossSections {
public:
    // Which waveguide each port takes at every point of the run's structure
    // scan (the scanned value is put back afterwards).
    TPortCrossSections(TCDeviceData& device, const TEngineRunFrame& frame);

    // The numbers of the waveguides the run reads mode files of, ascending:
    // the first, which gives the device its material, always; all of a
    // device's own waveguides; of those a circuit lends, the ones a port
    // takes. A port that no waveguide serves adds none (the run refuses it
    // where it assigns its ports).
    const std::vector<int>& Numbers() const { return numbers_; }

    // False, after the message naming the device, the port, both
    // cross-sections and the layer that differs is shown and logged, when a
    // port takes a lent waveguide that is not of the first one's layer stack
    // at the device's wavelength.
    bool OfOneLayerStack(TCDeviceData& device) const;

    // False, after the message naming the device and the cross-section, when
    // a waveguide of Numbers() has no mode files of a polarisation the run
    // takes (its own run failed).
    bool ModesMade(const TCDeviceData& device) const;

    // Both checks before a run computes anything: one layer stack, then the
    // mode files (a state of -1 refused through `check`). False when the run
    // must not go on.
    bool Pass(TCDeviceData& device, TCEngineInputCheck& check) const;

    // The state of the mode files a full-vector run reads, over the
    // waveguides of Numbers() (TCDeviceData::WaveGuideFieldFilesExist): 1
    // all there, 0 some, -1 none of one waveguide's, or no waveguide; with
    // -1, `refusal` says which (for TCEngineInputCheck::Refuse).
    int ModeFilesState(const TCDeviceData& device, std::string& refusal) const;

private:
    std::map<int, int> firstPort_;  // waveguide -> the first port taking it
    std::vector<int> numbers_;
};
