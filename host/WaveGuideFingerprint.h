#pragma once
// The fingerprint of a waveguide's mode files: a hash of every value the
// waveguide run computes its modes from, kept beside the mode files of each
// polarisation ("1.ex.inputs", "1.ey.inputs"), so that a layout device's
// pre-run can tell files made from the present cross-section from files made
// before it was edited.
//
// The values: the cross-section solver settings (except the polarisation
// and the vector flag, which the pre-run chooses), the wavelength sweep and the scan, and at each
// wavelength and scan point the mesh lines and the complex index on them,
// which is where geometry, materials and mesh show. Numbers enter by their
// bits, so the fingerprint is the same in every run of the same inputs.

#include <string>
#include <vector>

class TCDeviceData;

namespace TCEMUtil {

// 16 hexadecimal digits; empty when the cross-section gives no index matrix
// or one of more than 1e7 cells (the pre-run then runs and its checks say
// what is wrong).
// Sets the waveguide's wavelength and scan values and mesh lines as a run
// does and puts them back afterwards.
std::string WaveGuideFingerprint(TCDeviceData& waveguide);

// The fingerprint file of polarisation k (0 X, 1 Y) in a waveguide's result
// folder.
std::string WaveGuideFingerprintFile(const std::string& folder, int k);

// The fingerprint held by the folder's file of polarisation k; empty when
// there is none.
std::string StoredWaveGuideFingerprint(const std::string& folder, int k);

// True when the folder's file of polarisation k holds the fingerprint.
bool WaveGuideFingerprintMatches(const std::string& folder, int k, const std::string& fingerprint);

// True when the mode files of the polarisation other than `own` (0 X, 1 Y)
// in a waveguide's result folder can serve a cross-polar projection: their
// .efi, .efd and .hfd files (two-component ".f" or one-component ".s") are
// there and, unless the run solved both polarisations, they carry the same
// fingerprint as the own polarisation's files. The pre-run of a
// one-polarisation run solves that one alone, so the other's files may be
// missing or left over from another cross-section.
bool CrossPolarModesCurrent(const std::string& folder, int own, bool twoComponent, bool bothSolved);

// The same for the folders of every waveguide of the device (its mode-file
// kind as the device's first option byte says).
bool CrossPolarModesCurrent(const TCDeviceData& device, int own, bool bothSolved);

// Writes the fingerprint file of polarisation k (whole or not at all): the
// fingerprint, then the names of the mode files of that polarisation among
// `files` (the files the waveguide run wrote into the folder; a name of
// neither polarisation counts for both), in name order. A file that cannot
// be written is named in a message.
void WriteWaveGuideFingerprint(const std::string& folder, int k, const std::string& fingerprint,
                               const std::vector<std::string>& files = {});

// True when every mode file that the folder's fingerprint file of
// polarisation k names is there (a file that names none, as earlier runs
// wrote it, names nothing to check).
bool WaveGuideModeFilesPresent(const std::string& folder, int k);

// True when the folder's fingerprint file of polarisation k names every one of
// `names` (names of files in the folder) and each of them is there: files one
// waveguide run wrote together, from the inputs its fingerprint stands for.
bool WaveGuideModeFilesListed(const std::string& folder, int k, const std::vector<std::string>& names);

}  // namespace TCEMUtil
