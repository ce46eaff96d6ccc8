#pragma once
// The vertical layers of a waveguide cross-section where a 3D device takes
// them: the 3D engines build the device's material from the index stack
// through the middle of its first cross-section's window (the core column,
// where the layout's channels lie) and at its lateral edge (the cladding
// column, beside them). A cross-section offered to the ports beyond the first
// gives only their modes, which are modes of the device where its own stacks
// are those of the first; its guide may be wider, narrower or placed
// elsewhere across the window, but not of other layers.

#include <array>
#include <complex>
#include <string>
#include <vector>

class TCDeviceData;

// One layer of a column: from `Bottom` to `Top` (um, from the window's
// bottom), of one complex index.
struct TSStackLayer {
    double Bottom = 0, Top = 0;
    std::complex<double> Index;
};

class TCrossSectionLayerStack {
public:
    // The relative difference below which two heights or indices are one.
    static constexpr double kTolerance = 1e-6;

    // Reads the two columns of the waveguide's cross-section at wavelength
    // `lambda` (its wavelength is put back afterwards), each from the
    // window's bottom up, neighbouring cells of one index joined into one
    // layer. False when the waveguide has no cross-section or window, or its
    // shapes give no index matrix.
    bool Read(TCDeviceData& waveguide, double lambda);

    // What makes the stack of `later` (named `laterName`) another than this
    // one (named `name`): the first layer, from the core column's bottom up,
    // then the cladding column's, whose index or thickness differs, with the
    // two values; empty when the stacks are one. The windows are set on each
    // other by their middles, as the 3D engines centre a cross-section
    // vertically on the device; the heights are told in each window's own
    // frame.
    std::string Difference(const std::string& name, const TCrossSectionLayerStack& later,
                           const std::string& laterName) const;

private:
    using TColumn = std::vector<TSStackLayer>;
    double height_ = 0;               // of the window
    std::array<TColumn, 2> columns_;  // through the core, beside it
};
