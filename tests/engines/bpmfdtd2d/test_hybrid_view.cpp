// What a headless run of the hybrid BPM-FDTD engine reports to the window
// that shows it: the live view of a reflective region's FDTD window while its
// field settles, and the progress of every pass rising to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engines/bpmfdtd2d/CBPMFDTDEngine.h"
#include "runtime/CObject.h"
#include "tests/engines/FDTD2DTestSupport.h"

using namespace fdtdtest;

namespace {

// The reports a run sent, in order, with the values of every shown line
// copied (they live on the engine's stack while the report is handled).
struct Reports {
    struct Report {
        std::intptr_t Code = 0, WParam = 0, LParam = 0;
        std::vector<double> Values;
    };
    std::vector<Report> Log;
    std::vector<std::intptr_t> Values(std::intptr_t code) const
    {
        std::vector<std::intptr_t> out;
        for (const Report& r : Log)
            if (r.Code == code) out.push_back(r.LParam);
        return out;
    }
};

// Stands where the task's window would.
class ViewRecorder : public TCObject {
    VYR_CLASS(ViewRecorder, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        Reports::Report r{message.Code, message.WParam, message.LParam, {}};
        if ((message.Code == ME_DYNAMICSHOW_REAL || message.Code == ME_DYNAMICSHOW_IMAGE) && LineLength > 0) {
            const auto* v = reinterpret_cast<const double*>(message.LParam);
            r.Values.assign(v, v + LineLength);
        }
        Received.Log.push_back(std::move(r));
        return true;
    }
    int LineLength = 0;
    Reports Received;
};

// The facet example at one wavelength: a guide ending in air at z = 3 um,
// the region 2.5 .. 3.5 um on 0.05 um cells (window cells 48 .. 71: the
// region's 50 .. 69 and two cells of the guide on either side), every second
// line and cell shown: 61 rows of 41 values, the window's lines 50 .. 70 on
// rows 25 .. 35.
json FacetAtOneWavelength(bool sParameterRun)
{
    json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
    SetWavelengths(project, 1.55, 1.55, 1);
    Settings(project)["sParameterRun"] = sParameterRun ? 1 : 0;
    return project;
}
constexpr int kShownColumns = 41, kShownRows = 61;
constexpr int kFirstWindowRow = 25, kLastWindowRow = 35;

Reports RunRecorded(const json& project, bool dynamicShow)
{
    enginerun::ProjectFolder folder;
    TCBPMFDTDEngine engine;
    ViewRecorder recorder;
    recorder.LineLength = kShownColumns;
    engine.SetParent(&recorder);
    engine.DynamicShow = dynamicShow;
    const DeviceRun run = enginerun::RunFirstConnector(folder, project, engine);
    engine.SetParent(nullptr);
    EXPECT_EQ(run.files.size(), 1u);
    return recorder.Received;
}

// The window's views: the rows shown before each "lines" report, real and
// imaginary parts of each row.
struct WindowView {
    std::vector<int> Rows;
    std::vector<std::vector<double>> Real, Imag;
};

std::vector<WindowView> WindowViews(const Reports& recorder)
{
    std::vector<WindowView> views;
    WindowView current;
    for (const auto& r : recorder.Log) {
        if (r.Code == ME_DYNAMICSHOW_REAL) {
            current.Rows.push_back(static_cast<int>(r.WParam));
            current.Real.push_back(r.Values);
        } else if (r.Code == ME_DYNAMICSHOW_IMAGE) {
            current.Imag.push_back(r.Values);
        } else if (r.Code == ME_DYNAMICSHOW_LINES) {
            EXPECT_EQ(r.WParam, kFirstWindowRow - 1);
            EXPECT_EQ(r.LParam, kLastWindowRow + 1);
            views.push_back(current);
            current = {};
        } else if (r.Code == ME_DYNAMICSHOW_LINE) {
            current = {};  // a BPM row, not the window's
        }
    }
    return views;
}

double Peak(const WindowView& view)
{
    double peak = 0;
    for (std::size_t i = 0; i < view.Real.size(); ++i)
        for (int s = 0; s < kShownColumns; ++s) peak = std::max(peak, std::hypot(view.Real[i][s], view.Imag[i][s]));
    return peak;
}

}  // namespace

// The window shows its field at every settling test and every refresh step
// (trips distance / view step of simulated time): the field builds up under
// the source's ramp and settles; the last view before the window hands its
// field back is the field it adds into the display.
TEST(BPMFDTDHybridView, WindowShowsItsFieldSettlingAtTestAndRefreshSteps)
{
    std::vector<std::size_t> viewCounts;
    for (int viewStep : {10, 40}) {
        json project = FacetAtOneWavelength(false);
        SetParameter(project, "ViewStep", std::to_string(viewStep));
        const Reports recorder = RunRecorded(project, true);
        EXPECT_TRUE(recorder.Values(ME_PROGRESS_STEP).empty()) << "no percentages beside the live view";
        const auto sizes = recorder.Values(ME_DYNAMICSHOW_SIZE);
        ASSERT_EQ(sizes, (std::vector<std::intptr_t>{kShownRows}));

        const std::vector<WindowView> views = WindowViews(recorder);
        ASSERT_GE(views.size(), 4u) << viewStep;
        for (const WindowView& view : views) {
            std::vector<int> rows;
            for (int r = kFirstWindowRow; r <= kLastWindowRow; ++r) rows.push_back(r);
            ASSERT_EQ(view.Rows, rows) << viewStep;
            ASSERT_EQ(view.Imag.size(), view.Rows.size());
        }
        // The last live view (the settled field) and the field added at the end.
        const WindowView& settled = views[views.size() - 2];
        const WindowView& final = views.back();
        const double peak = Peak(final);
        ASSERT_GT(peak, 0.1);
        for (std::size_t i = 0; i < final.Rows.size(); ++i)
            for (int s = 0; s < kShownColumns; ++s) {
                EXPECT_NEAR(settled.Real[i][s], final.Real[i][s], 1e-9 * peak) << viewStep << " " << i << " " << s;
                EXPECT_NEAR(settled.Imag[i][s], final.Imag[i][s], 1e-9 * peak) << viewStep << " " << i << " " << s;
            }
        // The first view comes while the source still ramps up.
        EXPECT_LT(Peak(views.front()), 0.8 * peak) << viewStep;
        std::printf("view step %d: %zu window views, first peak %.3f of the settled %.3f\n", viewStep, views.size(),
                    Peak(views.front()), peak);
        viewCounts.push_back(views.size());
    }
    EXPECT_GT(viewCounts[1], viewCounts[0] + 2) << "more views per trips distance refresh more often";
}

// An S-parameter run (no live view): every pass reports its progress unit by
// unit from 1 to 100, the BPM nodes and the window's time steps alike; the
// run's item progress rises from 0 to 100.
TEST(BPMFDTDHybridView, EveryPassReportsItsProgressUpToTheEnd)
{
    const Reports recorder = RunRecorded(FacetAtOneWavelength(true), true);
    const auto steps = recorder.Values(ME_PROGRESS_STEP);
    ASSERT_FALSE(steps.empty());
    ASSERT_EQ(steps.size() % 100, 0u);
    for (std::size_t i = 0; i < steps.size(); ++i) ASSERT_EQ(steps[i], static_cast<std::intptr_t>(i % 100 + 1)) << i;
    // The launch at the guide's end needs a second pass to carry the facet's
    // reflection back to the start.
    EXPECT_GE(steps.size() / 100, 2u);

    const auto items = recorder.Values(ME_PROGRESS_ITEM);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.front(), 0);
    EXPECT_EQ(items.back(), 100);
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_GT(items[i], items[i - 1]) << i;
}
