#pragma once
// Error records and the framework's error tables (all empty in this module).

#include <cstdint>
#include <string>
#include <vector>

struct TSObjectError {
    std::int32_t Code;
    std::string Message;
};
using TASErrors = std::vector<TSObjectError>;

extern TASErrors TASGeneralErrors;
extern TASErrors TAStorageErrors;
extern TASErrors TASEngineErrors;
extern TASErrors TASImageErrors;
extern TASErrors TASProjectErrors;
