#pragma once
// Test helpers for the engine base: text written by a writer into memory, the
// date of a header masked, and objects that stand in for the task chain.

#include <stdio.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/CObject.h"

namespace enginetest {

// Runs the writer on an in-memory stream and returns what it wrote.
inline std::string Written(const std::function<void(std::FILE*)>& write)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    write(file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The header with its dd/mm/yyyy date replaced by "<date>".
inline std::string MaskDate(const std::string& text)
{
    return std::regex_replace(text, std::regex("Date=[0-9]{2}/[0-9]{2}/[0-9]{4}"), "Date=<date>");
}

// One report as it arrived, with the data its addresses pointed at copied
// while the report was being handled (they live on the sender's stack).
struct Received {
    std::intptr_t Code = 0;
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
    TCObject* Sender = nullptr;
    std::string Text;            // caption reports
    std::vector<double> Values;  // axis reports: n values; range reports: first, last
};

// The top of a chain: records every block it is handed.
class Recorder : public TCObject {
    VYR_CLASS(Recorder, TCObject)

public:
    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override
    {
        Received r{message.Code, message.WParam, message.LParam, sender, {}, {}};
        if (message.Code == ME_TASK_CAPTION || message.Code == ME_PROGRESS_CAPTION)
            r.Text = reinterpret_cast<const char*>(message.LParam);
        if (message.Code == ME_DYNAMICSHOW_AXIS2 || message.Code == ME_DYNAMICSHOW_AXIS1) {
            const auto* values = reinterpret_cast<const double*>(message.LParam);
            r.Values.assign(values, values + message.WParam);
        }
        if (message.Code == ME_DYNAMICSHOW_RANGE1 || message.Code == ME_DYNAMICSHOW_RANGE2) {
            r.Values = {*reinterpret_cast<const double*>(message.WParam),
                        *reinterpret_cast<const double*>(message.LParam)};
        }
        Log.push_back(r);
        return true;
    }
    std::vector<Received> Log;
};

// A link of the chain (as a task is): hands every block to its own parent.
class Relay : public TCObject {
    VYR_CLASS(Relay, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        auto* parent = dynamic_cast<TCObject*>(Parent);
        if (parent == nullptr) return false;
        TCObject* self = this;
        return parent->Perform(self, message);
    }
};

}  // namespace enginetest
