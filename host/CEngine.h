#pragma once
// The base class of every numerical engine: the contract under which a task
// runs it (design items in, written result files out), the flags a task may
// change while it runs, the progress and live-display reports that climb the
// parent chain, and the writers of the common result-file headers and rows.
//
// The bend-path, bend-index and numeric helpers that engines share are free
// functions of host/BendUtils.h; result naming, folders and codes are in
// host/CEMUtilResults.h.

#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/CEngineHeaderData.h"
#include "host/CBaseClass.h"

// The design items handed to Execute: the device data alone (a device
// engine), or the circuit data followed by its result node (the circuit
// engine). The engine knows the types of its items.
using TEngineItems = std::vector<void*>;
// Full paths of the result files of one run, in the order they were opened.
using TResultFileList = std::vector<std::string>;

// Length of the caption buffers of the caption reports, terminator included.
inline constexpr std::size_t kCaptionBufferLength = 128;

class TCEngine : public TCBaseClass {
    VYR_CLASS(TCEngine, TCBaseClass)

public:
    TCEngine();
    ~TCEngine() override;

    // Engines handle no messages.
    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;

    // Runs the engine once. Returns the files written, an empty list when the
    // run wrote nothing worth keeping, or no list at all on failure; a failed
    // or cancelled run deletes what it wrote. The base returns no list.
    virtual std::optional<TResultFileList> Execute(const TEngineItems& items);

    // --- reports (nothing without a parent) -----------------------------------
    void SendDynamicShowStart();
    void SendDynamicShowSize(int a, int b, bool first);
    void SendDynamicShowAxis(int n, const double* coordinates, bool second);
    void SendDynamicShowReal(int line, const double* values);
    void SendDynamicShowImage(int line, const double* values);
    void SendDynamicShowLine(int line);
    void SendDynamicShowRange(const double* first, const double* last, bool second);
    void SendDynamicShowEnd();
    void SendDynamicShowLines(int a, int b);
    void SendProgress(int percent);
    void SendItemProgress(int value);
    void SendProgressDone(bool flag);
    // The same reports, sent only when the value (cut to 100 as above) differs from the
    // last one sent: step loops call them every step. Each report is a round trip to
    // the user-interface thread; sent on every step of a 2D BPM run they took some 40 %
    // of its time on 1000 cells. A call that sends nothing still lets a suspension
    // take hold here.
    void SendProgressOnChange(int percent);
    void SendItemProgressOnChange(int value);
    void SendTaskCaption(const std::string& text);
    // Sends Caption + " - " + caption, and writes it as a log line.
    void SendSetProgressCaption(const std::string& caption);

    // Prepares the live display of a 2D field section: samples every step-th
    // coordinate of both axes and sends start, size, axes and ranges.
    // Returns the number of axis-2 samples; 0 (and nothing sent) when an axis
    // has no coordinates, a step is below 1 or a capacity cannot hold the
    // samples of its axis.
    int DynamicShowFieldSetting(int mode, int capacity1, int count1, int step1, const double* coordinates1,
                                int capacity2, int count2, int step2, const double* coordinates2);
    // Samples every step-th point of one line of a complex field into realOut
    // and imagOut (at least ceil(count / step) doubles each) and sends them.
    void SendDynamicFieldLine(int count, int step, int line, const std::complex<double>* field, double* realOut,
                              double* imagOut);

    // Picks the title of a 3D field component, sends it as the task caption
    // and returns it.
    std::string Send3DFieldCaption(int polarizationId, bool yPolarization, int componentCode);

    // --- header writers (true after writing, false without a file) ------------
    static bool WriteSParameterHeader(std::FILE* file, const TSResultHeaderData* structure);
    static bool WriteWaveGuideGridHeader(std::FILE* file, const TSResultHeaderData* device, int cells1, int cells2,
                                         int columns);
    static bool WriteWaveGuideModeHeader(std::FILE* file, const TSResultHeaderData* device);
    static bool WriteEquivalentIndexHeader(std::FILE* file, const TSResultHeaderData* device);
    // Field headers: the axis named first (Z; Y in an XY plane) is the one
    // whose coordinates follow the header first and whose samples form the
    // outer loop of the values; its count is printed first on the count line
    // but passed last. A run writing nz rows of ny values calls
    // Write2DFieldHeader(file, device, ny, nz).
    static bool Write2DFieldHeader(std::FILE* file, const TSResultHeaderData* device, int secondCount, int firstCount);
    // Plane code 3 XY (first Y, second X), 4 XZ (Z, X), 5 YZ (Z, Y). The two
    // trailing integers of the 3D engines' calls are not part of the header.
    static bool Write3DFieldHeader(std::FILE* file, const TSResultHeaderData* device, int secondCount, int firstCount,
                                   int planeCode, int = 0, int = 0);

    // --- row writers ---------------------------------------------------------
    // One complex rows x cols matrix (row-major) on one line; the wavelength
    // (third, before the counts) is not written.
    static bool WriteComplexMatrixLine(std::FILE* file, const std::complex<double>* values, double wavelength, int rows,
                                       int cols);
    static bool WriteComplexVectorLine(std::FILE* file, const std::complex<double>* values, int n);
    static bool WriteRealValueRows(std::FILE* file, const double* values, int rows, int cols);
    // cols counts doubles, two per complex value; an odd last double is skipped.
    static bool WriteComplexValueRows(std::FILE* file, const double* values, int rows, int cols);
    static int WriteValueLines(std::FILE* file, const double* values, int n);
    // columns[index[j]][r] for each row r and selected column j.
    static bool WriteAmplitudeRows(std::FILE* file, const std::complex<double>* const* columns, int selected, int rows,
                                   const int* columnIndices);
    static bool WritePhaseRows(std::FILE* file, const std::complex<double>* const* columns, int selected, int rows,
                               const int* columnIndices);
    static bool WriteSixValueRows(std::FILE* file, const double* a1, const double* a2, const double* a3,
                                  const double* a4, const double* a5, const double* a6, int n);

    // "Now the <simulation> simulation for user-defined waveguide hasn't been
    // implemented" (`simulation` "3D-BPM" or "3D-BPMFDTD"), for a cross-section of none
    // of the named kinds (its name does not start "Waveguide Ridge", "Waveguide
    // Channel", ...): logged (with a final blank) and shown as an information line.
    // The kind names the cross-section only: the 3D BPM and the 3D hybrid build the
    // device's index from its permittivity whatever its kind, and a user-defined strip
    // or rib gives the same S-parameters, bit for bit, as the same cross-section named
    // by its kind, so the run goes on and its results are listed.
    static void InformUserDefinedWaveguide(const std::string& simulation);

    // Solver names of the field headers.
    static std::string Solver2DName(const TSResultHeaderData& device);
    static std::string Solver3DName(const TSResultHeaderData& device);

    // --- fields ---------------------------------------------------------------
    std::string Caption;
    // Set by the user-interface thread, polled by the worker.
    std::atomic<bool> Cancel{false};
    std::atomic<bool> DynamicShow{true};
    std::atomic<bool> FinishHDW{false};

private:
    // The last percent and item value sent (none yet: the lowest int).
    int progressSent_ = std::numeric_limits<int>::min();
    int itemSent_ = std::numeric_limits<int>::min();

    // Fills a block {code, wparam, lparam} and performs it on the parent.
    void Report(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam);
};

// The version text that opens the result-file headers.
inline constexpr const char* kResultVersionText = "VENQ Version 2.3";
