#pragma once
// Full-vector port modes for a full-vector run whose waveguides hold one-component
// (semi-vector) mode files. The full-vector grid's launch and port projection need the
// guide's full-vector mode (both transverse E and H): a one-component mode launched
// alone sheds radiation near its source, and its projection built from Ex (or Hx)
// alone is no mode of the grid's operator, which made S neither reciprocal nor passive.
// The mode is built here from the files themselves: the full-vector mode solver on the
// waveguide's own cross-section (its .dex permittivity), started from the
// one-component mode and its index, and written as the two-component files the
// waveguide engine writes, in a scratch folder that lives as long as the run. Where
// the waveguide engine's run that wrote the one-component files wrote its own
// two-component files beside them (a full-vector circuit's pre-run does), those are
// the same modes and serve as they are: nothing is solved.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TFDTD3DWaveguide;
namespace plat {
class TScratchFolder;
}

class TFullVectorPortModes {
public:
    TFullVectorPortModes();
    ~TFullVectorPortModes();
    TFullVectorPortModes(const TFullVectorPortModes&) = delete;
    TFullVectorPortModes& operator=(const TFullVectorPortModes&) = delete;

    // Points every waveguide's base name at its two-component files: the waveguide
    // engine's own where they serve, else built on first use; false with `error` set when a polarisation's one-component files are
    // there but its full-vector mode cannot be solved or written.
    bool UseFullVectorFiles(std::vector<TFDTD3DWaveguide>& guides, std::string& error);
    // The base name of the two-component files for the one-component files of base name
    // `base`: `base` itself where the waveguide engine's own two-component files serve,
    // else that of files built from them (on first use); false with `error` set as above.
    bool FullVectorBase(const std::string& base, std::string& built, std::string& error);

    // Writes the two-component files (.ex.f.efi/.efd/.hfd, .ey.f.*) and copies of the
    // .dex and the one-component .efd, .hfd and .efi of every polarisation whose one-component files (`base`.ex.s.efd, .ex.s.efi,
    // .ex.dex; `base`.ey.s.hfd, .ey.s.efi, .ey.dex) are there, under `target` (a base
    // name, folder and "1"). A polarisation whose files are missing is passed over.
    static bool Build(const std::string& base, const std::string& target, std::string& error);

private:
    std::unique_ptr<plat::TScratchFolder> folder_;  // made on first use
    std::map<std::string, std::string> built_;      // one-component base -> two-component base
};
