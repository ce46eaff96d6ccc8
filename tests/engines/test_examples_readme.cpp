// The figures examples/README.md quotes, against the example results kept in
// tests/engines/example-results (KeptExampleResults.h): each quoted text must
// stand in its example's row of the README, and the kept result must give that
// number to the digits quoted. A change that moves an example's results, or a
// README edit, cannot leave the two apart. No example runs here: the example
// test (test_example_sparameters.cpp) shows the kept results are what the
// examples give.
//
// The two 3D examples that are not kept (known faults of the semi-vector
// model, kKnownFaults there) quote no figures; the guide's 3D project, whose
// numbers its test checks, stands in for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/KeptExampleResults.h"

namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;

// An S-parameter file of the kept results: total mode count, wavelength grid
// and rows (row-major: element (out - 1) * M + in - 1 is S<out><in>).
struct KeptSParameters {
    // Sum of the mode counts of all ports, which is the M of the row layout and so the stride from
    // one output to the next.
    int modes = 0;
    // First and last wavelength as the header states them, in the unit the figures' wavelengths
    // use.
    double from = 0, to = 0;
    // Number of wavelengths the header announces. It is not compared with rows.size() on reading,
    // so an index derived from it needs a bounds check before use.
    int points = 0;
    // One entry per non-blank data line, in file order, so the index is the wavelength point.
    std::vector<std::vector<Complex>> rows;

    // The row of a wavelength; the middle row for 0.
    std::size_t Row(double wavelength) const
    {
        // Fewer than two points leave no step to divide by, so such a file also answers with its
        // middle row. For 11 rows that is index 5; for an even count it is the upper of the two
        // middle ones.
        if (wavelength == 0 || points < 2) return rows.size() / 2;
        // Rounds to the nearest grid point: 1.55 on a grid of 1.5 to 1.6 with 11 points gives 0.05
        // / 0.1 * 10 = 5. Rounding rather than truncating matters because the quotient can fall
        // just short of a whole number. A negative wavelength must not get here; the test handles
        // its "every wavelength" value itself. One beyond the grid gives an index past the rows,
        // which the caller has to catch.
        return static_cast<std::size_t>(std::lround((wavelength - from) / (to - from) * (points - 1)));
    }
};

// Path of one file in the example's kept results. It only builds the path; whether the file exists
// is for the caller to check.
fs::path Kept(const std::string& example, const std::string& file)
{
    return keptresults::KeptFolder(enginerun::SourceDir(), example) / "whole" / file;
}

// Reads the lines in one pass, telling header from data by a leading "%". Failure is not reported:
// a file that cannot be opened gives a result with no rows, so the caller must check that before
// using it.
KeptSParameters ReadKept(const std::string& example, const std::string& file)
{
    KeptSParameters s;
    std::ifstream in(Kept(example, file));
    std::string line;
    int headerLine = 0;
    while (std::getline(in, line)) {
        if (line.rfind("%", 0) == 0) {
            std::istringstream words(line.substr(1));
            // The count goes up on every header line, since the increment sits in the condition,
            // and the third one is taken by its position as the line of port and mode counts.
            if (++headerLine == 3) {
                int ports = 0, m = 0;
                // The port count is read only to step over it; the numbers after it are the modes
                // of each port. "% 2 1 1" gives modes = 2, and "% 2 2 1" gives 3.
                words >> ports;
                while (words >> m) s.modes += m;
            }
            std::string name;
            // On the third header line the loop above has already run the stream into its failed
            // state, so nothing is read here and name stays empty. On the others the first word
            // decides whether the line describes the wavelength scan.
            words >> name;
            // Both spellings of the name are accepted. Other header lines fall through without
            // effect, and a file without this line keeps points at 0, for which Row answers with
            // the middle row.
            if (name == "Wavelength" || name == "WaveLength") words >> s.from >> s.to >> s.points;
            continue;
        }
        // The numbers of a data line are taken in pairs, real part then imaginary part; a last
        // number without a partner is dropped.
        std::istringstream values(line);
        std::vector<Complex> row;
        double re = 0, im = 0;
        while (values >> re >> im) row.emplace_back(re, im);
        // A blank line must not become a row, or every later row would move away from its
        // wavelength.
        if (!row.empty()) s.rows.push_back(row);
    }
    return s;
}

// std::norm is already |S|^2, hence the factor 10 and not 20: a power of 0.5 gives -3.01 dB. An
// amplitude of exactly zero gives minus infinity, which passes a "below" check and fails a
// comparison with a finite figure.
double PowerDb(Complex s) { return 10 * std::log10(std::norm(s)); }

// What a quoted figure is.
enum class TQuantity {
    Db,         // 10 log10 |S<out><in>|^2, each of outs
    BelowDb,    // every |S<out><in>|^2 of outs below the quoted dB
    HighestDb,  // the largest of outs
    LowestDb,   // the smallest of outs
    LossDb,     // -10 log10 of the sum of |S<out><in>|^2 over outs
    Magnitude,  // |S<out><in>|, each of outs
    EffIndex,   // the effective index of an .efi file (row = wavelength point)
};

// One quoted number and where to find it again: the first four fields locate the text and the kept
// file, the others say which value to compute from that file. The table fills it by position, so a
// new field belongs at the end with a default, or every entry has to change.
struct TFigure {
    // Must equal the text between the backticks character for character. Guide and top-level
    // projects appear there with their .json file name, the others as kind/name.
    const char* readme;   // the example's name in its README row
    const char* example;  // kept results: "<kind>/<name>/<name>.json" or "guide/<name>.json"
    const char* file;     // below the run folder
    // Looked for as an exact run of bytes within the row, so spacing, the minus character and
    // Markdown escapes such as "\|" must be those of the README. Taking some words around the
    // number keeps it from matching another figure of the same row.
    const char* text;     // stands in the README row
    // Keep the trailing zeros: the number of decimals sets the tolerance, so "−12.0" is held to
    // 0.05 dB where "−12" would be held to 0.5. Nothing compares this field with text, so the two
    // have to be edited together.
    const char* quoted;   // the number, as the README prints it (U+2212 for a minus)
    TQuantity quantity;
    // For S-parameters these are output numbers counted from 1 over the modes of all ports, which
    // equal the port numbers when each port has one mode. For EffIndex only the first entry is
    // used, and it is an index counted from 0 into the list of indices.
    std::vector<int> outs;
    // Not used for EffIndex, where outs picks the point. A value between two grid points is taken
    // at the nearest one.
    double wavelength = 0;  // 0: the middle of the scan; -1: every wavelength
    // The input, counted from 1 like outs. No entry of the table sets it, so all figures are for
    // launch into the first mode.
    int in = 1;
};

// Every figure of examples/README.md's tables.
const std::vector<TFigure>& Figures()
{
    using Q = TQuantity;
    const char* demo = "results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm";
    // Built on the first call and kept, so the returned reference stays valid. An example has one
    // entry per number its row quotes. What outs leaves out matters: the −33 dB bound of
    // analytic/awg skips port 7, which is the channel the light is meant for, and the 0.27 dB of
    // fdtd3d/directional_coupler sums all four outputs, reflection included, so that only radiated
    // power is left as loss.
    static const std::vector<TFigure> figures = {
        {"demo/demo.json", "demo/demo.json", demo, "S21 0.00 dB over 1.5 to 1.6", "0.00", Q::Db, {2}, -1},
        {"guide/strip-modes.json",
         "guide/strip-modes.json",
         "results/strip-modes/Strip/Sim/1.ex.s.efi",
         "n_eff 1.8470 (X",
         "1.8470",
         Q::EffIndex,
         {0}},
        {"guide/strip-modes.json",
         "guide/strip-modes.json",
         "results/strip-modes/Strip/Sim/1.ey.s.efi",
         "2.4890 (Y",
         "2.4890",
         Q::EffIndex,
         {0}},
        {"guide/mmi.json",
         "guide/mmi.json",
         "results/mmi/Mmi1x2/Sim/1.ex.spm",
         "S21 = S31 −3.19 dB",
         "−3.19",
         Q::Db,
         {2, 3}},
        {"guide/mmi.json",
         "guide/mmi.json",
         "results/mmi/Mmi1x2/Sim/1.ex.spm",
         "excess loss 0.18 dB",
         "0.18",
         Q::LossDb,
         {2, 3}},
        {"guide/chain.json",
         "guide/chain.json",
         "results/chain/Sim/C-guide-chain.ex.spm",
         "\\|S21\\| = 1.000",
         "1.000",
         Q::Magnitude,
         {2},
         -1},
        {"silicon-strip/silicon-strip.json",
         "silicon-strip/silicon-strip.json",
         "results/silicon-strip/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm",
         "S21 0.00 dB",
         "0.00",
         Q::Db,
         {2}},
        {"silicon-strip/silicon-strip.json",
         "silicon-strip/silicon-strip.json",
         "results/silicon-strip/System1/Circuit1/SiliconStrip/Sim/1.ex.s.efi",
         "(X) 1.9146",
         "1.9146",
         Q::EffIndex,
         {0}},
        {"silicon-strip/silicon-strip.json",
         "silicon-strip/silicon-strip.json",
         "results/silicon-strip/System1/Circuit1/SiliconStrip/Sim/1.ex.s.efi",
         "1.8522",
         "1.8522",
         Q::EffIndex,
         {1}},
        {"silicon-strip/silicon-strip.json",
         "silicon-strip/silicon-strip.json",
         "results/silicon-strip/System1/Circuit1/SiliconStrip/Sim/1.ex.s.efi",
         "1.7955 at",
         "1.7955",
         Q::EffIndex,
         {2}},
        {"mzi/mzi.json", "mzi/mzi.json", "results/Sim/C-mzi.ex.spm", "S31 −0.28 dB", "−0.28", Q::Db, {3}, 1.55},
        {"mzi/mzi.json", "mzi/mzi.json", "results/Sim/C-mzi.ex.spm", "S41 −12.0 dB", "−12.0", Q::Db, {4}, 1.55},

        {"analytic/coupler",
         "analytic/coupler/coupler.json",
         "results/DirectionalCoupler/Sim/2.ex.spm",
         "X: S31 −31.6 dB",
         "−31.6",
         Q::Db,
         {3},
         1.55},
        {"analytic/coupler",
         "analytic/coupler/coupler.json",
         "results/DirectionalCoupler/Sim/2.ex.spm",
         "S41 −0.00 dB",
         "−0.00",
         Q::Db,
         {4},
         1.55},
        {"analytic/coupler",
         "analytic/coupler/coupler.json",
         "results/DirectionalCoupler/Sim/2.ey.spm",
         "Y: S31 −14.1 dB",
         "−14.1",
         Q::Db,
         {3},
         1.55},
        {"analytic/coupler",
         "analytic/coupler/coupler.json",
         "results/DirectionalCoupler/Sim/2.ey.spm",
         "S41 −0.17 dB",
         "−0.17",
         Q::Db,
         {4},
         1.55},
        {"analytic/mmi2x2",
         "analytic/mmi2x2/mmi2x2.json",
         "results/MMI2x2/Sim/1.ex.spm",
         "S31 −3.11 dB",
         "−3.11",
         Q::Db,
         {3},
         1.55},
        {"analytic/mmi2x2",
         "analytic/mmi2x2/mmi2x2.json",
         "results/MMI2x2/Sim/1.ex.spm",
         "S41 −3.26 dB",
         "−3.26",
         Q::Db,
         {4},
         1.55},
        {"analytic/star",
         "analytic/star/star.json",
         "results/analytic-star/StarCoupler/Sim/3.ex.spm",
         "−12.3 to",
         "−12.3",
         Q::HighestDb,
         {2, 3, 4, 5, 6}},
        {"analytic/star",
         "analytic/star/star.json",
         "results/analytic-star/StarCoupler/Sim/3.ex.spm",
         "to −12.9 dB",
         "−12.9",
         Q::LowestDb,
         {2, 3, 4, 5, 6}},
        {"analytic/awg",
         "analytic/awg/awg.json",
         "results/ArrayedWaveguideGrating/Sim/4.ex.spm",
         "port 1 into port 7 −6.7 dB",
         "−6.7",
         Q::Db,
         {7},
         1.55},
        {"analytic/awg",
         "analytic/awg/awg.json",
         "results/ArrayedWaveguideGrating/Sim/4.ex.spm",
         "into ports 4 to 8 otherwise below −33 dB",
         "−33",
         Q::BelowDb,
         {4, 5, 6, 8},
         1.55},

        {"bpm2d/straight",
         "bpm2d/straight/straight.json",
         "results/bpm2d-straight/StraightGuide/Sim/2.ex.spm",
         "S21 0.00 dB",
         "0.00",
         Q::Db,
         {2}},
        {"bpm2d/tilted",
         "bpm2d/tilted/tilted.json",
         "results/TiltedGuide/Sim/2.ex.spm",
         "S21 0.00 dB",
         "0.00",
         Q::Db,
         {2}},
        {"bpm2d/mmi1x2",
         "bpm2d/mmi1x2/mmi1x2.json",
         "results/Mmi1x2/Sim/2.ex.spm",
         "S21 = S31 −3.19 dB",
         "−3.19",
         Q::Db,
         {2, 3}},
        {"bpm2d/star",
         "bpm2d/star/star.json",
         "results/StarCoupler/Sim/2.ex.spm",
         "S21 = S31 −9.19 dB",
         "−9.19",
         Q::Db,
         {2, 3}},
        {"bpm2d/awg8",
         "bpm2d/awg8/awg8.json",
         "results/AWG8/Sim/1.ex.spm",
         "port 1 into port 5 −2.5 dB",
         "−2.5",
         Q::Db,
         {5},
         1.55},
        {"bpm2d/awg8",
         "bpm2d/awg8/awg8.json",
         "results/AWG8/Sim/1.ex.spm",
         "other channels below −36 dB",
         "−36",
         Q::BelowDb,
         {2, 3, 4, 6, 7, 8, 9},
         1.55},
        {"bpm2d/awg-reflective",
         "bpm2d/awg-reflective/awg-reflective.json",
         "results/ReflectiveAWG/Sim/1.ex.spm",
         "port 1 into port 3 −2.7 dB",
         "−2.7",
         Q::Db,
         {3},
         1.55},
        {"bpm2d/awg-reflective",
         "bpm2d/awg-reflective/awg-reflective.json",
         "results/ReflectiveAWG/Sim/1.ex.spm",
         "reflection S11 −36 dB",
         "−36",
         Q::Db,
         {1},
         1.55},

        {"bend/cosine_sbend",
         "bend/cosine_sbend/cosine_sbend.json",
         "results/cosine_sbend/Sim/1.ex.spm",
         "S21 −0.02 dB",
         "−0.02",
         Q::Db,
         {2}},
        {"bend/double_arc_sbend",
         "bend/double_arc_sbend/double_arc_sbend.json",
         "results/double_arc_sbend/Sim/1.ex.spm",
         "S21 −0.05 dB",
         "−0.05",
         Q::Db,
         {2}},
        {"bend/circular_bend",
         "bend/circular_bend/circular_bend.json",
         "results/circular_bend/Sim/1.ex.spm",
         "S21 −1.41 dB",
         "−1.41",
         Q::Db,
         {2}},
        {"bend/elliptic_bend",
         "bend/elliptic_bend/elliptic_bend.json",
         "results/elliptic_bend/Sim/1.ex.spm",
         "S21 −4.04 dB",
         "−4.04",
         Q::Db,
         {2}},
        {"bend/rib_bend90_3d",
         "bend/rib_bend90_3d/rib_bend90_3d.json",
         "results/bend-rib_bend90_3d/System1/Circuit1/RibBend90/Sim/2.ex.spm",
         "S21 −0.02 dB",
         "−0.02",
         Q::Db,
         {2}},
        {"bend/rib_sbend_3d",
         "bend/rib_sbend_3d/rib_sbend_3d.json",
         "results/System1/Circuit1/RibSBend/Sim/2.ex.spm",
         "S21 −0.00 dB",
         "−0.00",
         Q::Db,
         {2}},

        {"bpm3d/straight_rib",
         "bpm3d/straight_rib/straight_rib.json",
         "results/bpm3d-straight_rib/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm",
         "S21 0.00 dB",
         "0.00",
         Q::Db,
         {2}},
        {"bpm3d/taper_rib",
         "bpm3d/taper_rib/taper_rib.json",
         "results/bpm3d-taper_rib/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm",
         "S21 −0.26 dB",
         "−0.26",
         Q::Db,
         {2}},
        {"bpm3d/rib_coupler",
         "bpm3d/rib_coupler/rib_coupler.json",
         "results/bpm3d-rib_coupler/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm",
         "bar −0.14 dB",
         "−0.14",
         Q::Db,
         {3}},
        {"bpm3d/rib_coupler",
         "bpm3d/rib_coupler/rib_coupler.json",
         "results/bpm3d-rib_coupler/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm",
         "cross −14.9 dB",
         "−14.9",
         Q::Db,
         {4}},

        {"fdtd2d/straight",
         "fdtd2d/straight/straight.json",
         "results/StraightGuide/Sim/1.ex.spm",
         "S21 −0.01 dB",
         "−0.01",
         Q::Db,
         {2}},
        {"fdtd2d/straight",
         "fdtd2d/straight/straight.json",
         "results/StraightGuide/Sim/1.ex.spm",
         "S11 −56 dB",
         "−56",
         Q::Db,
         {1}},
        {"fdtd2d/facet",
         "fdtd2d/facet/facet.json",
         "results/WaveguideFacet/Sim/1.ex.spm",
         "S11 −12.5 dB",
         "−12.5",
         Q::Db,
         {1}},
        {"fdtd2d/grating",
         "fdtd2d/grating/grating.json",
         "results/GratingMirror/Sim/1.ex.spm",
         "S11 −1.4 dB",
         "−1.4",
         Q::Db,
         {1},
         1.49},
        {"fdtd2d/grating",
         "fdtd2d/grating/grating.json",
         "results/GratingMirror/Sim/1.ex.spm",
         "S21 −7.1 dB",
         "−7.1",
         Q::Db,
         {2},
         1.49},
        {"fdtd2d/ring",
         "fdtd2d/ring/ring.json",
         "results/RingResonator/Sim/1.ex.spm",
         "S21 −0.44 dB",
         "−0.44",
         Q::Db,
         {2},
         1.55},
        {"fdtd2d/hybrid-straight",
         "fdtd2d/hybrid-straight/hybrid-straight.json",
         "results/fdtd2d-hybrid-straight/StraightGuide/Sim/1.ex.spm",
         "S21 0.00 dB",
         "0.00",
         Q::Db,
         {2}},
        {"fdtd2d/hybrid-facet",
         "fdtd2d/hybrid-facet/hybrid-facet.json",
         "results/fdtd2d-hybrid-facet/WaveguideFacet/Sim/1.ex.spm",
         "S11 −12.7 dB",
         "−12.7",
         Q::Db,
         {1}},
        {"fdtd2d/hybrid-grating",
         "fdtd2d/hybrid-grating/hybrid-grating.json",
         "results/fdtd2d-hybrid-grating/GratingMirror/Sim/1.ex.spm",
         "S11 −1.35 dB",
         "−1.35",
         Q::Db,
         {1},
         1.49},
        {"fdtd2d/hybrid-grating",
         "fdtd2d/hybrid-grating/hybrid-grating.json",
         "results/fdtd2d-hybrid-grating/GratingMirror/Sim/1.ex.spm",
         "S21 −7.0 dB",
         "−7.0",
         Q::Db,
         {2},
         1.49},

        {"fdtd3d/straight_strip",
         "fdtd3d/straight_strip/straight_strip.json",
         "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm",
         "S21 −0.01 dB",
         "−0.01",
         Q::Db,
         {2}},
        {"fdtd3d/straight_strip",
         "fdtd3d/straight_strip/straight_strip.json",
         "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm",
         "S11 −81 dB",
         "−81",
         Q::Db,
         {1}},
        {"fdtd3d/directional_coupler",
         "fdtd3d/directional_coupler/directional_coupler.json",
         "results/fdtd3d-directional_coupler/System1/Circuit1/Coupler/Sim/2.ex.spm",
         "S31 −3.8 dB",
         "−3.8",
         Q::Db,
         {3},
         1.55},
        {"fdtd3d/directional_coupler",
         "fdtd3d/directional_coupler/directional_coupler.json",
         "results/fdtd3d-directional_coupler/System1/Circuit1/Coupler/Sim/2.ex.spm",
         "S41 −2.8 dB",
         "−2.8",
         Q::Db,
         {4},
         1.55},
        {"fdtd3d/directional_coupler",
         "fdtd3d/directional_coupler/directional_coupler.json",
         "results/fdtd3d-directional_coupler/System1/Circuit1/Coupler/Sim/2.ex.spm",
         "0.27 dB radiated",
         "0.27",
         Q::LossDb,
         {1, 2, 3, 4},
         1.55},
        {"fdtd3d/glass_facet",
         "fdtd3d/glass_facet/glass_facet.json",
         "results/System1/Circuit1/GlassFacet/Sim/2.ex.spm",
         "S11 −14.8 dB",
         "−14.8",
         Q::Db,
         {1}},
        {"fdtd3d/hybrid_strip_region",
         "fdtd3d/hybrid_strip_region/hybrid_strip_region.json",
         "results/fdtd3d-hybrid_strip_region/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S21 −0.01 dB",
         "−0.01",
         Q::Db,
         {2}},
        {"fdtd3d/hybrid_strip_gap",
         "fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json",
         "results/fdtd3d-hybrid_strip_gap/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S11 −8.6 dB",
         "−8.6",
         Q::Db,
         {1}},
        {"fdtd3d/hybrid_strip_gap",
         "fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json",
         "results/fdtd3d-hybrid_strip_gap/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S21 −1.1 dB",
         "−1.1",
         Q::Db,
         {2}},
        {"fdtd3d/hybrid_strip_bragg",
         "fdtd3d/hybrid_strip_bragg/hybrid_strip_bragg.json",
         "results/fdtd3d-hybrid_strip_bragg/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S11 −3.8 dB",
         "−3.8",
         Q::Db,
         {1}},
        {"fdtd3d/hybrid_strip_bragg",
         "fdtd3d/hybrid_strip_bragg/hybrid_strip_bragg.json",
         "results/fdtd3d-hybrid_strip_bragg/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S21 −4.0 dB",
         "−4.0",
         Q::Db,
         {2}},
        {"fdtd3d/hybrid_strip_full",
         "fdtd3d/hybrid_strip_full/hybrid_strip_full.json",
         "results/fdtd3d-hybrid_strip_full/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "X: S11 −17.9 dB",
         "−17.9",
         Q::Db,
         {1},
         1.55},
        {"fdtd3d/hybrid_strip_full",
         "fdtd3d/hybrid_strip_full/hybrid_strip_full.json",
         "results/fdtd3d-hybrid_strip_full/System1/Circuit1/HybridStrip/Sim/2.ex.spm",
         "S21 −1.0 dB",
         "−1.0",
         Q::Db,
         {2},
         1.55},
        {"fdtd3d/hybrid_strip_full",
         "fdtd3d/hybrid_strip_full/hybrid_strip_full.json",
         "results/fdtd3d-hybrid_strip_full/System1/Circuit1/HybridStrip/Sim/2.ey.spm",
         "Y: S11 −9.8 dB",
         "−9.8",
         Q::Db,
         {1},
         1.55},
        {"fdtd3d/hybrid_strip_full",
         "fdtd3d/hybrid_strip_full/hybrid_strip_full.json",
         "results/fdtd3d-hybrid_strip_full/System1/Circuit1/HybridStrip/Sim/2.ey.spm",
         "S21 −3.3 dB",
         "−3.3",
         Q::Db,
         {2},
         1.55},
    };
    return figures;
}

// The README row of an example: the table line that names it in backticks.
std::string ReadmeRow(const std::string& readme, const std::string& name)
{
    std::istringstream lines(readme);
    std::string line;
    // The name must stand at the start of the line and be closed by its backtick, so a mention in
    // running text, or a longer name that begins the same way, does not match. The first matching
    // line wins.
    while (std::getline(lines, line))
        if (line.rfind("| `" + name + "`", 0) == 0) return line;
    // Empty means that no row names the example; a row that was found is never empty.
    return std::string();
}

// "−3.19" -> -3.19 and the half unit of its last digit.
std::pair<double, double> QuotedNumber(std::string text)
{
    // The README prints a typographic minus, which std::stod does not accept, so the sign is taken
    // off by hand. In UTF-8 it is three bytes long, which is why minus.size() bytes are erased
    // below and not one.
    const std::string minus = "\u2212";
    const bool negative = text.rfind(minus, 0) == 0;
    if (negative) text.erase(0, minus.size());
    const std::size_t point = text.find('.');
    // Counted after the sign is gone: "3.19" has size 4 and its point at 1, which gives 2
    // decimals, and "33" has no point and gives 0.
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    const double value = std::stod(text);
    // The tolerance is what rounding to the printed digits may hide: 0.005 for "−3.19", 0.00005
    // for "1.8470", 0.5 for "−56". The added 1e-12 keeps a value lying right on the half unit from
    // failing through floating-point error. "−0.00" becomes a negative zero, which compares as 0,
    // so the printed sign of such a figure is not checked.
    return {negative ? -value : value, 0.5 * std::pow(10.0, -decimals) + 1e-12};
}

// Each figure is checked twice: its text against the README row, then its number against a value
// computed afresh from the kept file. An ASSERT ends the whole test, so the figures after it go
// unchecked; it is used where the next steps could not work without the condition, while a wrong
// text or number is an EXPECT and lets the rest of the table be checked.
TEST(ExamplesReadme, EveryQuotedFigureIsWhatTheKeptResultsGive)
{
    std::ifstream in(enginerun::SourceDir() / "examples" / "README.md");
    // Stream-buffer iterators take every byte, white space and line ends included, which ReadmeRow
    // needs to split the lines. The extra parentheses around the first argument keep this from
    // being parsed as a function declaration.
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A README that cannot be opened shows up here as an empty string.
    ASSERT_FALSE(readme.empty());
    for (const TFigure& f : Figures()) {
        const std::string what = std::string(f.readme) + ": \"" + f.text + "\"";
        const std::string row = ReadmeRow(readme, f.readme);
        ASSERT_FALSE(row.empty()) << what << ": no README row";
        EXPECT_NE(row.find(f.text), std::string::npos) << what << " is not in its row:\n" << row;
        const auto [quoted, halfUnit] = QuotedNumber(f.quoted);
        // Both readers below would treat a missing file as an empty one; checking first makes the
        // message name the path.
        ASSERT_TRUE(fs::exists(Kept(f.example, f.file))) << what << ": " << Kept(f.example, f.file);

        // An .efi file holds effective indices and no S matrix, so it is read by another parser
        // and the rest of the loop body is skipped.
        if (f.quantity == TQuantity::EffIndex) {
            std::ifstream efi(Kept(f.example, f.file));
            const std::string text((std::istreambuf_iterator<char>(efi)), std::istreambuf_iterator<char>());
            const std::vector<double> indices = enginerun::EffectiveIndices(text);
            // Guards the subscript below: outs[0] = 2 needs at least three indices in the file.
            ASSERT_GT(indices.size(), static_cast<std::size_t>(f.outs[0])) << what;
            EXPECT_NEAR(indices[static_cast<std::size_t>(f.outs[0])], quoted, halfUnit) << what;
            continue;
        }
        const KeptSParameters s = ReadKept(f.example, f.file);
        ASSERT_FALSE(s.rows.empty()) << what;
        std::vector<std::size_t> rows;
        // A negative wavelength selects every row, so that a figure quoted for a whole range has
        // to hold at each point of it. Anything else, 0 included, gives the single row that Row
        // picks.
        if (f.wavelength < 0)
            for (std::size_t k = 0; k < s.rows.size(); ++k) rows.push_back(k);
        else
            rows.push_back(s.Row(f.wavelength));
        for (const std::size_t k : rows) {
            // Row works from the grid in the header, so a file with fewer data lines than
            // announced, or a wavelength outside the scan, is stopped here before the row is
            // accessed.
            ASSERT_LT(k, s.rows.size()) << what;
            std::vector<double> values;
            // Starts again for each row, so powers of different wavelengths are never added
            // together.
            double power = 0;
            for (const int out : f.outs) {
                // Row-major position with both numbers counted from 1: S31 of a device with four
                // modes is (3 - 1) * 4 + 1 - 1 = 8, the ninth value of the row.
                const std::size_t at = static_cast<std::size_t>((out - 1) * s.modes + f.in - 1);
                ASSERT_LT(at, s.rows[k].size()) << what;
                const Complex v = s.rows[k][at];
                // LossDb has no use for these values and works from power alone; the other
                // quantities use them and leave power aside.
                values.push_back(f.quantity == TQuantity::Magnitude ? std::abs(v) : PowerDb(v));
                // Summed as linear power, because decibels cannot be added. Two outputs at -3.19
                // dB carry about 0.48 each, together 0.96, which is the 0.18 dB excess loss quoted
                // for guide/mmi.json.
                power += std::norm(v);
            }
            switch (f.quantity) {
            case TQuantity::Db:
            case TQuantity::Magnitude:
                // Every output listed has to match by itself, so "S21 = S31" with outs {2, 3}
                // fails if either of them moves.
                for (const double v : values) EXPECT_NEAR(v, quoted, halfUnit) << what << ", row " << k;
                break;
            case TQuantity::BelowDb:
                // The quoted number is a strict limit here, without the half-unit tolerance: -32.9
                // dB fails "below −33 dB".
                for (const double v : values) EXPECT_LT(v, quoted) << what << ", row " << k;
                break;
            case TQuantity::HighestDb:
                // Together with LowestDb this pins both ends of a quoted spread such as "−12.3 to
                // −12.9 dB". Dereferencing the result needs at least one output in the entry.
                EXPECT_NEAR(*std::max_element(values.begin(), values.end()), quoted, halfUnit) << what;
                break;
            case TQuantity::LowestDb:
                EXPECT_NEAR(*std::min_element(values.begin(), values.end()), quoted, halfUnit) << what;
                break;
            // The sign is turned round because the README quotes loss as a positive number; a sum
            // above 1 would come out negative.
            case TQuantity::LossDb: EXPECT_NEAR(-10 * std::log10(power), quoted, halfUnit) << what; break;
            // Dealt with before the rows are read; the case is here so that the switch names every
            // quantity.
            case TQuantity::EffIndex: break;
            }
        }
    }
}

}  // namespace
