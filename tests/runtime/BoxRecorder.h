#pragma once
// Records the texts of every message box for as long as it lives, then puts
// back the sink it replaced.

#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace hosttest {

class BoxRecorder {
public:
    BoxRecorder()
    {
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { texts.push_back(r.text); });
    }
    ~BoxRecorder() { plat::SetMessageBoxSink(previous_); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<std::string> texts;

private:
    plat::MessageBoxSink previous_;
};

}  // namespace hosttest
