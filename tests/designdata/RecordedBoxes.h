#pragma once
// Records the text of every message box for as long as it lives, instead of
// showing it, then puts back the sink it replaced. Boxes may come from other
// threads (the data engine's concurrent handles), so the texts are guarded.

#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace designtest {

class RecordedBoxes {
public:
    RecordedBoxes()
    {
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(request.text);
        });
    }
    ~RecordedBoxes() { plat::SetMessageBoxSink(previous_); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

    // All texts, one a line (for failure output and searches).
    std::string Joined() const
    {
        std::string all;
        for (const std::string& text : Texts()) all += text + "\n";
        return all;
    }

private:
    plat::MessageBoxSink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

}  // namespace designtest
