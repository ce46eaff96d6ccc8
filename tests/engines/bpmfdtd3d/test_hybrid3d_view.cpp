// What a run of the 3D hybrid engine reports to the window that shows it: in a
// field run with the live view on, the YZ plane filled line by line by the march
// and by the window over the strip's end, ending with the field the plane file
// holds, and no progress; in an S-parameter run, the step progress of every pass
// rising to 100 and the run's progress rising over the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"
#include "runtime/CObject.h"
#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

// Stands where the task's window would: keeps the reports in order, with the
// values of every shown line copied.
class ViewRecorder : public TCObject {
    VYR_CLASS(ViewRecorder, TCObject)

public:
    struct Report {
        std::intptr_t Code = 0, WParam = 0, LParam = 0;
        std::vector<double> Values;
    };
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        Report r{message.Code, message.WParam, message.LParam, {}};
        if (message.Code == ME_TASK_CAPTION) Captions.emplace_back(reinterpret_cast<const char*>(message.LParam));
        if ((message.Code == ME_DYNAMICSHOW_REAL || message.Code == ME_DYNAMICSHOW_IMAGE) && LineLength > 0) {
            const auto* v = reinterpret_cast<const double*>(message.LParam);
            r.Values.assign(v, v + LineLength);
        }
        Log.push_back(std::move(r));
        return true;
    }
    std::vector<std::intptr_t> Values(std::intptr_t code) const
    {
        std::vector<std::intptr_t> out;
        for (const Report& r : Log)
            if (r.Code == code) out.push_back(r.LParam);
        return out;
    }
    int LineLength = 0;
    std::vector<Report> Log;
    std::vector<std::string> Captions;
};

// The strip ending at z = 0.9 um in its region (z 0.6 .. 1.2, cells 24 .. 47) at
// 1.55 um: a field run with the YZ plane at x = 0.77 um shown (61 z lines of 32 y
// cells) or an S-parameter run.
json Facet(bool fieldRun)
{
    json project = Hybrid("hybrid_strip_facet.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    json& settings = enginerun::SolverSettingsOf(project);
    if (fieldRun) {
        settings["sParameterRun"] = false;
        settings["inputPort"] = 0, settings["mode"] = 0;
        settings["yzPlanes"] = "0.77", settings["xzPlanes"] = "", settings["xyPlanes"] = "";
        settings["displayPlane"] = "2 0 0";
    }
    return project;
}

// The amplitude rows (z-major, 32 values each) of the YZ plane file.
std::vector<double> PlaneAmplitudes(const std::string& text)
{
    const auto lines = enginerun::Lines(text);
    std::vector<double> values;
    for (std::size_t i = 5 + 61 + 32; i < lines.size(); ++i)
        for (double v : enginerun::Numbers(lines[i])) values.push_back(v);
    return values;
}

// The last values shown on every display line, the window's bands of lines (each
// checked to run from first to last) and the march's single lines.
struct ShownLines {
    std::map<int, std::vector<double>> Real, Imag;
    int Bands = 0, MarchLines = 0;
};

ShownLines Shown(const ViewRecorder& view, std::intptr_t first, std::intptr_t last)
{
    ShownLines shown;
    for (const auto& r : view.Log) {
        if (r.Code == ME_DYNAMICSHOW_REAL) shown.Real[int(r.WParam)] = r.Values;
        if (r.Code == ME_DYNAMICSHOW_IMAGE) shown.Imag[int(r.WParam)] = r.Values;
        if (r.Code == ME_DYNAMICSHOW_LINE) ++shown.MarchLines;
        if (r.Code == ME_DYNAMICSHOW_LINES) {
            ++shown.Bands;
            EXPECT_EQ(r.WParam, first);
            EXPECT_EQ(r.LParam, last);
        }
    }
    return shown;
}

// The largest difference between the shown amplitudes and the plane file's
// (lines x cells), and the file's peak.
std::pair<double, double> ShownAgainstFile(const ShownLines& shown, const std::vector<double>& file, int lines,
                                           int cells)
{
    double worst = 0, peak = 0;
    for (int o = 0; o < lines; ++o)
        for (int j = 0; j < cells; ++j) {
            const auto re = shown.Real.find(o), im = shown.Imag.find(o);
            if (re == shown.Real.end() || im == shown.Imag.end()) return {1e300, 0.0};
            const double value = std::hypot(re->second[std::size_t(j)], im->second[std::size_t(j)]);
            const double written = file[std::size_t(o) * cells + j];
            worst = std::max(worst, std::fabs(value - written));
            peak = std::max(peak, written);
        }
    return {worst, peak};
}

}  // namespace

TEST(BPMFDTD3DView, PassProgressRisesToTheEndOfEveryPass)
{
    enginerun::ProjectFolder folder;
    TCBPMFDTD3DEngine engine;
    ViewRecorder view;
    engine.SetParent(&view);
    engine.DynamicShow = true;  // an S-parameter run shows no live view
    const auto files = RunInProcess(folder, Facet(false), engine);
    engine.SetParent(nullptr);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(view.Values(ME_DYNAMICSHOW_START).empty());
    // Both ports launch; with one region each launch has two passes.
    const std::vector<std::intptr_t> steps = view.Values(ME_PROGRESS_STEP);
    int passes = 0;
    std::intptr_t last = 0;
    for (std::intptr_t v : steps) {
        EXPECT_TRUE(v == last + 1 || (last == 100 && v == 1)) << last << " then " << v;
        if (v == 100) ++passes;
        last = v;
    }
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(last, 100);
    const std::vector<std::intptr_t> items = view.Values(ME_PROGRESS_ITEM);
    EXPECT_EQ(items, (std::vector<std::intptr_t>{0, 25, 50, 75, 100}));
}

namespace {

// The full-vector strip with its oxide gap in the region (z 0.5 .. 1.1, cells 20 ..
// 43) at 1.55 um in X: a field run with Ex shown on the YZ plane at x = 0.77 um (61 z
// lines of 32 y cells), the trips cut to 4 to keep the windows short.
json FullGap()
{
    json project = CompactHybrid("hybrid_strip_full.json");
    json& settings = enginerun::SolverSettingsOf(project);
    settings["polarization"] = 1;
    settings["sParameterRun"] = false;
    settings["inputPort"] = 0, settings["mode"] = 0;
    settings["yzPlanes"] = "0.77", settings["xzPlanes"] = "", settings["xyPlanes"] = "";
    settings["displayPlane"] = "2 0 1";
    for (json& p : settings["parameters"])
        if (p["name"] == "TripsDistance") p["value"] = "4";
    return project;
}

// Column c of the amplitude rows (z-major, 32 samples of six values each) of a
// full-vector YZ plane file.
std::vector<double> VectorPlaneAmplitudes(const std::string& text, int c)
{
    const auto lines = enginerun::Lines(text);
    std::vector<double> values;
    for (std::size_t i = 5 + 61 + 32; i < lines.size(); ++i) {
        const std::vector<double> row = enginerun::Numbers(lines[i]);
        if (row.size() == 6) values.push_back(row[std::size_t(c)]);
    }
    return values;
}

}  // namespace

// A field run with the live view on shows its field as its plane file holds it:
// the window's band of lines while it settles, the march's lines (full-vector:
// the chosen component's), and at the end the field of the file's column. Both
// kinds of run, semi-vector (the strip's end) and full-vector (the oxide gap).
TEST(BPMFDTD3DView, FieldRunShowsTheYZPlaneAsItsFileHoldsIt)
{
    struct Case {
        const char* what;
        json project;
        const char* caption;
        std::intptr_t bandFirst, bandLast;  // the window's inner nodes
        int marchLines;                     // at least, when above 0
        const char* file;
        std::function<std::vector<double>(const std::string&)> amplitudes;
    };
    const Case cases[] = {
        {"semi-vector", Facet(true), "3D X-Polarization Semi-vector Field on YZ-plane: Ex", 24, 48, 0,
         "results/System1/Circuit1/HybridStrip/Sim/2.yz.ex.s.fld", PlaneAmplitudes},
        {"full-vector", FullGap(), "3D X-Polarization Full-vector Field on YZ-plane: Ex", 20, 44, 30,
         "results/System1/Circuit1/HybridStrip/Sim/2.yz.ex.f.fld",
         [](const std::string& text) { return VectorPlaneAmplitudes(text, 1); }},
    };
    for (const Case& c : cases) {
        enginerun::ProjectFolder folder;
        TCBPMFDTD3DEngine engine;
        ViewRecorder view;
        view.LineLength = 32;
        engine.SetParent(&view);
        engine.DynamicShow = true;
        const auto files = RunInProcess(folder, c.project, engine);
        engine.SetParent(nullptr);
        ASSERT_TRUE(files.has_value()) << c.what;
        ASSERT_EQ(files->size(), 1u) << c.what;
        ASSERT_FALSE(view.Captions.empty()) << c.what;
        EXPECT_EQ(view.Captions.front(), c.caption);
        // The axes: 61 z lines by 32 y cells.
        EXPECT_EQ(view.Values(ME_DYNAMICSHOW_SIZE), std::vector<std::intptr_t>{61}) << c.what;
        EXPECT_TRUE(view.Values(ME_PROGRESS_STEP).empty()) << c.what;
        EXPECT_TRUE(view.Values(ME_PROGRESS_ITEM).empty()) << c.what;

        const ShownLines shown = Shown(view, c.bandFirst, c.bandLast);
        EXPECT_GT(shown.Bands, 2) << c.what << ": the window's lines are shown while it settles";
        if (c.marchLines > 0) {
            EXPECT_GT(shown.MarchLines, c.marchLines) << c.what << ": the march shows its lines";
        }
        ASSERT_EQ(shown.Real.size(), 61u) << c.what;
        const std::vector<double> file = c.amplitudes(folder.ReadText(c.file));
        ASSERT_EQ(file.size(), 61u * 32u) << c.what;
        const auto [worst, peak] = ShownAgainstFile(shown, file, 61, 32);
        std::printf("%s live view against the plane file: largest difference %.2e of peak %.2f\n", c.what, worst, peak);
        EXPECT_GT(peak, 0.0) << c.what;
        EXPECT_LT(worst, 1e-4 * peak) << c.what;
    }
}
