// The engine base: its flags, the reports that climb the parent chain, the
// caption buffers and the live-display helpers.

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "host/CEngine.h"
#include "tests/host/EngineTestSupport.h"

using enginetest::Received;
using enginetest::Recorder;
using enginetest::Relay;

namespace {

// engine -> relay (a task) -> recorder (the top of the chain).
class EngineChain : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each TEST_F, so every test starts with this chain linked
    // and an empty log. That is why the tests below can count reports from zero and index them
    // from Log()[0].
    void SetUp() override
    {
        relay->SetParent(recorder.get());
        engine->SetParent(relay.get());
    }
    // This hands out the recorder's live vector, not a copy. The next report may reallocate it, so
    // a reference to an entry is good only until the next send.
    const std::vector<Received>& Log() const { return recorder->Log; }

    // Destroyed in reverse order: the engine leaves the relay, the relay the recorder.
    std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>();
    std::unique_ptr<Relay> relay = std::make_unique<Relay>();
    std::unique_ptr<TCEngine> engine = std::make_unique<TCEngine>();
};

TEST(EngineBase, FreshEngineState)
{
    TCEngine engine;
    EXPECT_TRUE(engine.DynamicShow);
    EXPECT_FALSE(engine.Cancel);
    EXPECT_FALSE(engine.FinishHDW);
    EXPECT_TRUE(engine.Caption.empty());
    EXPECT_EQ(engine.MinMessage, 50000);
    EXPECT_EQ(engine.MaxMessage, 59999);
    // The base engine has no computation of its own: Execute gives an empty optional, and below it
    // even leaves a ME_TASK_RUN block unhandled by returning false.
    EXPECT_FALSE(engine.Execute({}).has_value());
    TCObject* sender = nullptr;
    TSObjectMessage block{ME_TASK_RUN, 0, 0, 0, 0};
    EXPECT_FALSE(engine.DoPerform(sender, block));
}

TEST_F(EngineChain, EveryReportClimbsToTheTopWithItsWords)
{
    // The addresses of these locals travel inside the reports, so they are declared outside the
    // table and live as long as the lambdas that capture them by reference.
    double a = 1.0;
    double b = 2.0;
    const double axis[3] = {0.5, 1.5, 2.5};
    const double values[2] = {7, 8};
    struct Case {
        std::function<void()> send;
        std::intptr_t code, wparam, lparam;
    };
    // Turns a pointer into the integer form the message parameters use. Comparing these values
    // proves that the caller's own array is passed on, not a copy of it.
    const auto address = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    // The boolean argument of the size, axis and range calls picks between two message codes and
    // is not sent itself. Progress is limited at the top only: 150 goes out as 100, while -3
    // passes unchanged. The done report carries a fixed 100 and the flag as 1 or 0.
    const std::vector<Case> cases = {
        {[&] { engine->SendDynamicShowStart(); }, ME_DYNAMICSHOW_START, 0, 0},
        {[&] { engine->SendDynamicShowSize(4, 9, true); }, ME_DYNAMICSHOW_SIZE, 4, 9},
        {[&] { engine->SendDynamicShowSize(4, 9, false); }, ME_DYNAMICSHOW_SIZE2, 4, 9},
        {[&] { engine->SendDynamicShowAxis(3, axis, false); }, ME_DYNAMICSHOW_AXIS1, 3, address(axis)},
        {[&] { engine->SendDynamicShowAxis(3, axis, true); }, ME_DYNAMICSHOW_AXIS2, 3, address(axis)},
        {[&] { engine->SendDynamicShowReal(6, values); }, ME_DYNAMICSHOW_REAL, 6, address(values)},
        {[&] { engine->SendDynamicShowImage(6, values); }, ME_DYNAMICSHOW_IMAGE, 6, address(values)},
        {[&] { engine->SendDynamicShowLine(11); }, ME_DYNAMICSHOW_LINE, 11, 0},
        {[&] { engine->SendDynamicShowRange(&a, &b, false); }, ME_DYNAMICSHOW_RANGE1, address(&a), address(&b)},
        {[&] { engine->SendDynamicShowRange(&a, &b, true); }, ME_DYNAMICSHOW_RANGE2, address(&a), address(&b)},
        {[&] { engine->SendDynamicShowEnd(); }, ME_DYNAMICSHOW_END, 0, 0},
        {[&] { engine->SendDynamicShowLines(2, 3); }, ME_DYNAMICSHOW_LINES, 2, 3},
        {[&] { engine->SendProgress(150); }, ME_PROGRESS_STEP, 0, 100},
        {[&] { engine->SendProgress(100); }, ME_PROGRESS_STEP, 0, 100},
        {[&] { engine->SendProgress(-3); }, ME_PROGRESS_STEP, 0, -3},
        {[&] { engine->SendItemProgress(101); }, ME_PROGRESS_ITEM, 0, 100},
        {[&] { engine->SendItemProgress(42); }, ME_PROGRESS_ITEM, 0, 42},
        {[&] { engine->SendProgressDone(true); }, ME_PROGRESS_DONE, 100, 1},
        {[&] { engine->SendProgressDone(false); }, ME_PROGRESS_DONE, 100, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].send();
        // Each call must add exactly one report. The assertion also ends the test before back()
        // could be called on an empty log.
        ASSERT_EQ(Log().size(), i + 1) << "case " << i;
        const Received& r = Log().back();
        EXPECT_EQ(r.Code, cases[i].code) << "case " << i;
        EXPECT_EQ(r.WParam, cases[i].wparam) << "case " << i;
        EXPECT_EQ(r.LParam, cases[i].lparam) << "case " << i;
        EXPECT_EQ(r.Sender, relay.get()) << "the last link hands the block on";
    }
}

TEST_F(EngineChain, OnChangeReportsSendOnlyNewValues)
{
    // A step loop's values: repeats are dropped, a value above 100 counts as the 100 it
    // sends, and a plain report in between is the value last sent.
    for (int p : {0, 0, 1, 1, 1, 2, 150, 100, 120}) engine->SendProgressOnChange(p);
    engine->SendItemProgress(7);
    // The plain report just before has sent 7, so both 7s are dropped and 8 goes out once.
    for (int v : {7, 7, 8, 8}) engine->SendItemProgressOnChange(v);
    engine->SendProgress(3);
    engine->SendProgressOnChange(3);
    // A lower value is still a change: 0 after 3 is sent, so a progress display can be set back
    // for a new pass.
    engine->SendProgressOnChange(0);
    const std::vector<std::pair<std::intptr_t, std::intptr_t>> expected = {
        {ME_PROGRESS_STEP, 0}, {ME_PROGRESS_STEP, 1}, {ME_PROGRESS_STEP, 2}, {ME_PROGRESS_STEP, 100},
        {ME_PROGRESS_ITEM, 7}, {ME_PROGRESS_ITEM, 8}, {ME_PROGRESS_STEP, 3}, {ME_PROGRESS_STEP, 0}};
    std::vector<std::pair<std::intptr_t, std::intptr_t>> sent;
    for (const Received& r : Log()) sent.emplace_back(r.Code, r.LParam);
    EXPECT_EQ(sent, expected);
}

TEST_F(EngineChain, ReportsAreDroppedWithoutAParent)
{
    // Only the engine's own link is cut. The relay still reaches the recorder, so an empty log at
    // the end shows that nothing left the engine.
    engine->SetParent(nullptr);
    std::complex<double> field[3] = {1.0, 2.0, 3.0};
    double re[3];
    double im[3];
    const double axis[3] = {0, 1, 2};
    engine->SendDynamicShowStart();
    engine->SendProgress(10);
    engine->SendProgressDone(true);
    engine->SendTaskCaption("x");
    engine->SendSetProgressCaption("y");
    engine->SendDynamicFieldLine(3, 1, 0, field, re, im);
    // The sample count is returned even with nobody listening, so a caller can size its loop by it
    // whether or not there is a display.
    EXPECT_EQ(engine->DynamicShowFieldSetting(2, 3, 3, 1, axis, 3, 3, 1, axis), 3);
    EXPECT_TRUE(Log().empty());
}

TEST_F(EngineChain, CaptionsAreCutTo127Characters)
{
    const std::string longText(200, 'c');
    engine->SendTaskCaption(longText);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Code, ME_TASK_CAPTION);
    EXPECT_EQ(Log()[0].Text, std::string(127, 'c'));

    engine->Caption = "BPM Engine";
    engine->SendSetProgressCaption("Device 7");
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].Code, ME_PROGRESS_CAPTION);
    // The engine's caption goes in front, joined by " - ". The task caption, by contrast, is sent
    // without it, as the empty text at the end of this test shows.
    EXPECT_EQ(Log()[1].Text, "BPM Engine - Device 7");

    engine->SendSetProgressCaption(longText);
    // The cut comes after the joining: "BPM Engine - " takes 13 characters, which leaves room for
    // 114 of the 200.
    EXPECT_EQ(Log()[2].Text, ("BPM Engine - " + longText).substr(0, 127));

    engine->SendTaskCaption("");
    EXPECT_EQ(Log()[3].Text, "");
}

TEST_F(EngineChain, Send3DFieldCaptionTable)
{
    struct Case {
        int id;
        bool y;
        int component;
        const char* title;
    };
    // Ids 2 and 4 fix both polarisation and component, so the y flag changes nothing there. With
    // id 0 the flag names the polarisation and the component number picks from 0 to 5: Ey, Ex, Hy,
    // Hx, Ez, Hz. Id 3 gives Hz without a component number.
    const Case cases[] = {
        {2, false, -1, "3D X-Polarization Semi-vector Field: Ex"},
        {2, true, -1, "3D X-Polarization Semi-vector Field: Ex"},
        {4, true, -1, "3D Y-Polarization Semi-vector Field: Hx"},
        {4, false, -1, "3D Y-Polarization Semi-vector Field: Hx"},
        {0, false, 0, "3D X-Polarization Full-vector Field: Ey"},
        {0, true, 0, "3D Y-Polarization Full-vector Field: Ey"},
        {0, false, 1, "3D X-Polarization Full-vector Field: Ex"},
        {0, true, 2, "3D Y-Polarization Full-vector Field: Hy"},
        {0, false, 3, "3D X-Polarization Full-vector Field: Hx"},
        {0, true, 4, "3D Y-Polarization Full-vector Field: Ez"},
        {0, false, 5, "3D X-Polarization Full-vector Field: Hz"},
        {3, true, -1, "3D Y-Polarization Full-vector Field: Hz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine->Send3DFieldCaption(c.id, c.y, c.component), c.title);
        EXPECT_EQ(Log().back().Code, ME_TASK_CAPTION);
        EXPECT_EQ(Log().back().Text, c.title);
    }
}

TEST_F(EngineChain, FieldSettingSamplesAxesAndOrdersTheSecondRangeByPlane)
{
    const double axis1[5] = {10, 11, 12, 13, 14};
    const double axis2[3] = {0, 1, 2};
    for (int mode : {1, 2, 3}) {
        // All three modes share one fixture, so the log is emptied to keep the indices below
        // starting at 0.
        recorder->Log.clear();
        // Each axis is given as capacity, count, step and values. Five points in steps of 2 take
        // indices 0, 2 and 4, hence 10, 12 and 14.
        EXPECT_EQ(engine->DynamicShowFieldSetting(mode, 5, 5, 2, axis1, 3, 3, 1, axis2), 3);
        ASSERT_EQ(Log().size(), 6u);
        EXPECT_EQ(Log()[0].Code, ME_DYNAMICSHOW_START);
        EXPECT_EQ(Log()[1].Code, ME_DYNAMICSHOW_SIZE);
        EXPECT_EQ(Log()[1].WParam, 3);  // axis-2 samples
        EXPECT_EQ(Log()[1].LParam, 3);  // axis-1 samples
        EXPECT_EQ(Log()[2].Code, ME_DYNAMICSHOW_AXIS1);
        EXPECT_EQ(Log()[2].Values, (std::vector<double>{10, 12, 14}));
        EXPECT_EQ(Log()[3].Code, ME_DYNAMICSHOW_AXIS2);
        EXPECT_EQ(Log()[3].Values, (std::vector<double>{0, 1, 2}));
        EXPECT_EQ(Log()[4].Code, ME_DYNAMICSHOW_RANGE1);
        EXPECT_EQ(Log()[4].Values, (std::vector<double>{10, 14}));
        EXPECT_EQ(Log()[5].Code, ME_DYNAMICSHOW_RANGE2);
        // Mode 2 sends the second range as first, last; modes 1 and 3 send it as last, first. The
        // axis samples themselves keep their order in every mode.
        const std::vector<double> expected = mode == 2 ? std::vector<double>{0, 2} : std::vector<double>{2, 0};
        EXPECT_EQ(Log()[5].Values, expected) << "mode " << mode;
    }
}

TEST_F(EngineChain, FieldSettingRefusesWhatWouldReadOrWriteOutsideItsArrays)
{
    const double axis[4] = {0, 1, 2, 3};
    struct Case {
        int capacity1, count1, step1, capacity2, count2, step2;
    };
    const Case cases[] = {
        {4, 0, 1, 4, 4, 1},   // no axis-1 samples: no first or last value
        {4, 4, 1, 4, 0, 1},   // no axis-2 samples
        {4, 4, 0, 4, 4, 1},   // zero step
        {4, 4, 1, 4, 4, -2},  // negative step
        {3, 4, 1, 4, 4, 1},   // capacity below the four samples of axis 1
        {4, 4, 1, 1, 4, 2},   // capacity below the two samples of axis 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine->DynamicShowFieldSetting(2, c.capacity1, c.count1, c.step1, axis, c.capacity2, c.count2,
                                                  c.step2, axis),
                  0);
    }
    // A missing axis array is refused like a bad count, although the counts and capacities here
    // would fit.
    EXPECT_EQ(engine->DynamicShowFieldSetting(2, 2, 4, 2, axis, 4, 4, 1, nullptr), 0);
    // This check has to come before the accepted call below, which does send reports. It shows
    // that a refusal happens before the start report, so no display is left half set up.
    EXPECT_TRUE(Log().empty());
    // Exactly enough capacity is accepted.
    EXPECT_EQ(engine->DynamicShowFieldSetting(2, 2, 4, 2, axis, 2, 4, 3, axis), 2);
}

TEST_F(EngineChain, FieldLineTakesMeansOfNeighbours)
{
    // With step 2 the first sample is point 0 alone. The second is the mean of points 1 and 2: (2
    // + 4) / 2 = 3 and (4 + 8) / 2 = 6. The last is point 3 alone. The large values at point 4
    // would stand out if they entered a sample.
    const std::complex<double> field[5] = {{1, -1}, {2, 4}, {4, 8}, {6, 0}, {100, 100}};
    double re[3] = {};
    double im[3] = {};
    engine->SendDynamicFieldLine(5, 2, 9, field, re, im);
    EXPECT_EQ(std::vector<double>(re, re + 3), (std::vector<double>{1, 3, 6}));
    EXPECT_EQ(std::vector<double>(im, im + 3), (std::vector<double>{-1, 6, 0}));
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].Code, ME_DYNAMICSHOW_REAL);
    EXPECT_EQ(Log()[0].WParam, 9);
    // The report holds the address of the caller's buffer, so the buffer must stay alive while a
    // receiver reads it.
    EXPECT_EQ(Log()[0].LParam, reinterpret_cast<std::intptr_t>(re));
    EXPECT_EQ(Log()[1].Code, ME_DYNAMICSHOW_IMAGE);
    EXPECT_EQ(Log()[1].LParam, reinterpret_cast<std::intptr_t>(im));

    // A single point is taken as it is.
    double one[1];
    double oneIm[1];
    // The step of 3 is larger than the line, yet one sample results; the one-element buffers have
    // no room for more.
    engine->SendDynamicFieldLine(1, 3, 0, field, one, oneIm);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(oneIm[0], -1);
}

}  // namespace
