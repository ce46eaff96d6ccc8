/*
 * Turns an engine's progress, captions and live-display data into message blocks and performs them
 * on the parent object. The Send methods differ mainly in message code and arguments, and they all
 * end in Report, which does nothing without a suitable parent. Arrays and captions travel as plain
 * addresses, so they stay valid only for the duration of the call. For a live field section,
 * DynamicShowFieldSetting announces sizes, axes and ranges first, and SendDynamicFieldLine then
 * supplies the values of one line at a time. The last progress values are remembered so that step
 * loops can skip repeated reports.
 */
#include "host/CEngine.h"

#include <algorithm>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/ArrayAllocators.h"
#include "runtime/CObjectEvents.h"
#include "runtime/VYRLog.h"

namespace {

std::intptr_t Address(const void* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }

// A zero-terminated copy of the text in a caption buffer, cut to what fits.
void FillCaptionBuffer(char (&buffer)[kCaptionBufferLength], const std::string& text)
{
    // One place is held back for the terminator: a text of 200 characters is cut to 127, with the
    // zero at index 127.
    const std::size_t length = std::min(text.size(), kCaptionBufferLength - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Number of indices 0 .. count-1 that are multiples of step.
int SampleCount(int count, int step) { return (count + step - 1) / step; }

// A tracked sample array that is freed however the routine is left.
class SampleArray {
public:
    explicit SampleArray(int length) : length_(length), values_(NewDouble1D(length, 0.0)) {}
    ~SampleArray() { DeleteDouble1D(length_, values_); }
    // A copy would hold the same pointer, and both destructors would free it.
    SampleArray(const SampleArray&) = delete;
    SampleArray& operator=(const SampleArray&) = delete;
    double* Data() { return values_; }

private:
    int length_;
    double* values_;
};

// Copies every step-th coordinate into samples; returns how many.
int SampleAxis(int count, int step, const double* coordinates, double* samples)
{
    int taken = 0;
    for (int j = 0; j < count; ++j) {
        // Nothing checks the size of samples here; the caller must have compared SampleCount with
        // the capacity beforehand.
        if (j % step == 0) samples[taken++] = coordinates[j];
    }
    return taken;
}

}  // namespace

TCEngine::TCEngine()
{
    MinMessage = 50000;
    MaxMessage = 59999;
    Errors = TASEngineErrors;
}

TCEngine::~TCEngine() = default;

bool TCEngine::DoPerform(TCObject*&, TSObjectMessage&) { return false; }

std::optional<TResultFileList> TCEngine::Execute(const TEngineItems&) { return std::nullopt; }

void TCEngine::Report(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam)
{
    // A missing parent, or one that is not a TCObject, makes the report a silent no-op. Since
    // lparam and wparam may carry addresses of the sender's local buffers, a receiver that needs
    // the data later has to copy it before Perform returns.
    auto* parent = dynamic_cast<TCObject*>(Parent);
    if (parent == nullptr) return;
    TSObjectMessage block{code, wparam, lparam, 0, 0};
    TCObject* self = this;
    parent->Perform(self, block);
}

void TCEngine::InformUserDefinedWaveguide(const std::string& simulation)
{
    const std::string text = "Now the " + simulation + " simulation for user-defined waveguide hasn't been implemented";
    WriteLogLine(text + " ");
    plat::MessageBox(text, "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
}

void TCEngine::SendDynamicShowStart() { Report(ME_DYNAMICSHOW_START, 0, 0); }

void TCEngine::SendDynamicShowSize(int a, int b, bool first)
{
    Report(first ? ME_DYNAMICSHOW_SIZE : ME_DYNAMICSHOW_SIZE2, a, b);
}

void TCEngine::SendDynamicShowAxis(int n, const double* coordinates, bool second)
{
    Report(second ? ME_DYNAMICSHOW_AXIS2 : ME_DYNAMICSHOW_AXIS1, n, Address(coordinates));
}

void TCEngine::SendDynamicShowReal(int line, const double* values)
{
    Report(ME_DYNAMICSHOW_REAL, line, Address(values));
}

void TCEngine::SendDynamicShowImage(int line, const double* values)
{
    Report(ME_DYNAMICSHOW_IMAGE, line, Address(values));
}

void TCEngine::SendDynamicShowLine(int line) { Report(ME_DYNAMICSHOW_LINE, line, 0); }

void TCEngine::SendDynamicShowRange(const double* first, const double* last, bool second)
{
    Report(second ? ME_DYNAMICSHOW_RANGE2 : ME_DYNAMICSHOW_RANGE1, Address(first), Address(last));
}

void TCEngine::SendDynamicShowEnd() { Report(ME_DYNAMICSHOW_END, 0, 0); }

void TCEngine::SendDynamicShowLines(int a, int b) { Report(ME_DYNAMICSHOW_LINES, a, b); }

void TCEngine::SendProgress(int percent)
{
    // The value is cut at 100 but has no lower limit. It is remembered even when there is no
    // parent to receive it, so the on-change variant stays quiet for repeats in that case too.
    progressSent_ = std::min(percent, 100);
    Report(ME_PROGRESS_STEP, 0, progressSent_);
}

void TCEngine::SendItemProgress(int value)
{
    itemSent_ = std::min(value, 100);
    Report(ME_PROGRESS_ITEM, 0, itemSent_);
}

void TCEngine::SendProgressOnChange(int percent)
{
    // The new value is cut before comparing because the stored one was cut as well; otherwise 130
    // after 100 would be sent again on every step.
    if (std::min(percent, 100) != progressSent_)
        SendProgress(percent);
    else
        plat::CheckSuspended();
}

void TCEngine::SendItemProgressOnChange(int value)
{
    // Item progress is compared with its own stored value, so a change in the overall percentage
    // does not trigger an item report.
    if (std::min(value, 100) != itemSent_)
        SendItemProgress(value);
    else
        plat::CheckSuspended();
}

void TCEngine::SendProgressDone(bool flag) { Report(ME_PROGRESS_DONE, 100, flag ? 1 : 0); }

void TCEngine::SendTaskCaption(const std::string& text)
{
    // Leaving early skips filling a buffer that Report would not deliver anyway.
    if (Parent == nullptr) return;
    char buffer[kCaptionBufferLength];
    FillCaptionBuffer(buffer, text);
    Report(ME_TASK_CAPTION, 0, Address(buffer));
}

void TCEngine::SendSetProgressCaption(const std::string& caption)
{
    if (Parent == nullptr) return;
    const std::string joined = Caption + " - " + caption;
    // The log receives the full text, while the parent gets at most 127 characters of it. Without
    // a parent neither happens, because of the return above.
    WriteLogLine(joined, false);
    char buffer[kCaptionBufferLength];
    FillCaptionBuffer(buffer, joined);
    Report(ME_PROGRESS_CAPTION, 0, Address(buffer));
}

int TCEngine::DynamicShowFieldSetting(int mode, int capacity1, int count1, int step1, const double* coordinates1,
                                      int capacity2, int count2, int step2, const double* coordinates2)
{
    // An axis without samples has no first and last value to show, and a
    // capacity below the sample count would overrun the sample array.
    if (count1 < 1 || count2 < 1 || step1 < 1 || step2 < 1) return 0;
    if (coordinates1 == nullptr || coordinates2 == nullptr) return 0;
    // The sample count is the number of multiples of the step below count: 11 coordinates with
    // step 3 need (11 + 2) / 3 = 4 places, for indices 0, 3, 6 and 9.
    if (capacity1 < SampleCount(count1, step1) || capacity2 < SampleCount(count2, step2)) return 0;

    SampleArray samples1(capacity1 + 2);
    SampleArray samples2(capacity2 + 2);
    const int s1 = SampleAxis(count1, step1, coordinates1, samples1.Data());
    const int s2 = SampleAxis(count2, step2, coordinates2, samples2.Data());

    SendDynamicShowStart();
    // The size report takes the second axis first, the reverse of the order in which the axes
    // themselves follow.
    SendDynamicShowSize(s2, s1, true);
    SendDynamicShowAxis(s1, samples1.Data(), false);
    SendDynamicShowAxis(s2, samples2.Data(), true);

    const double first1 = samples1.Data()[0];
    // This is the last sample taken, not necessarily the last coordinate: with 11 coordinates and
    // step 3 the range ends at index 9, not 10.
    const double last1 = samples1.Data()[s1 - 1];
    SendDynamicShowRange(&first1, &last1, false);

    // The second axis of planes 1 and 3 is shown from its last sample down.
    double first2 = samples2.Data()[0];
    double last2 = samples2.Data()[s2 - 1];
    // Any mode other than 2 swaps the ends. Only the range is reversed; the axis samples were
    // already sent in their original order.
    if (mode != 2) std::swap(first2, last2);
    SendDynamicShowRange(&first2, &last2, true);
    return s2;
}

void TCEngine::SendDynamicFieldLine(int count, int step, int line, const std::complex<double>* field, double* realOut,
                                    double* imagOut)
{
    if (count < 1 || step < 1 || field == nullptr || realOut == nullptr || imagOut == nullptr) return;
    int i = 0;
    for (int j = 0; j < count; j += step) {
        std::complex<double> sample;
        if (j == 0) {
            sample = field[0];
        } else if (j == count - 1) {
            // The count points lie around count - 1 field values, so an inner point averages its
            // two neighbours and the end points take the single value beside them. With count 5
            // and step 2, the samples are field[0], the mean of field[1] and field[2], and
            // field[3]; reading field[4] would run past those values.
            sample = field[j - 1];
        } else {
            sample = 0.5 * (field[j] + field[j - 1]);
        }
        realOut[i] = sample.real();
        imagOut[i] = sample.imag();
        ++i;
    }
    SendDynamicShowReal(line, realOut);
    SendDynamicShowImage(line, imagOut);
}

std::string TCEngine::Send3DFieldCaption(int polarizationId, bool yPolarization, int componentCode)
{
    std::string title;
    if (componentCode == -1 && polarizationId == 2) {
        title = "3D X-Polarization Semi-vector Field: Ex";
    } else if (componentCode == -1 && polarizationId == 4) {
        title = "3D Y-Polarization Semi-vector Field: Hx";
    } else {
        // "Hz" is the fallback for any code outside 0 to 4, including -1 when the polarization id
        // is neither 2 nor 4. Code 3 with yPolarization set gives "3D Y-Polarization Full-vector
        // Field: Hx".
        const char* component = "Hz";
        switch (componentCode) {
        case 0: component = "Ey"; break;
        case 1: component = "Ex"; break;
        case 2: component = "Hy"; break;
        case 3: component = "Hx"; break;
        case 4: component = "Ez"; break;
        default: break;
        }
        title =
            std::string(yPolarization ? "3D Y-Polarization" : "3D X-Polarization") + " Full-vector Field: " + component;
    }
    // The returned title is complete even when the caption sent to the parent is cut or there is
    // no parent.
    SendTaskCaption(title);
    return title;
}
