#pragma once
// Full-vector port modes for a full-vector run whose waveguides hold one-component
// (semi-vector) mode files. The full-vector grid's launch and port projection need the
// guide's full-vector mode (both transverse E and H): a one-component mode launched
// alone sheds radiation near its source, and its projection built from Ex (or Hx)
// alone is no mode of the grid's operator, which made S neither reciprocal nor passive.
// The mode is built here from the files themselves: the full-vector mode solver on the
// waveguide's own cross-section (its .dex permittivity), started from the
// one-component mode and its index, and written as the two-component files the
// waveguide engine writes, in a scratch folder that lives as long as the run.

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

    // Points every waveguide's base name at its two-component files, building them on
    // first use; false with `error` set when a polarisation's one-component files are
    // there but its full-vector mode cannot be solved or written.
    bool UseFullVectorFiles(std::vector<TFDTD3DWaveguide>& guides, std::string& error);
    // The base name of the two-component files built from the one-component files of
    // base name `base` (built on first use); false with `error` set as above.
    bool FullVectorBase(const std::string& base, std::string& built, std::string& error);

    // Writes the two-component files (.ex.f.efi/.efd/.hfd, .ey.f.*) and copies of the
    // .dex and the one-component .efd, .hfd and .efi of every polarisation whose one-component files (`base`.ex.s.efd, .ex.s.efi,
    // .ex.dex; `base`.ey.s.hfd, .ey.s.efi, .ey.dex) are there, under `target` (a base
    // name, folder and "1"). A polarisation whose files are missing is passed over.
    static bool Build(const std::string& base, const std::string& target, std::string& error);

private:
    std::unique_ptr<plat::TScratchFolder> folder_;  // made on first use
    std::map<std::string, std::string> built_;  // one-component base -> two-component base
};
