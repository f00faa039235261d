#include "platform/kernel/process.h"

namespace platform {

namespace {
std::string programPath = "tessellanx";
} // namespace

HINSTANCE ProgramInstance() {
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));
}

void SetProgramPath(const std::string &path) {
    programPath = path;
}

const std::string &ProgramPath() {
    return programPath;
}

} // namespace platform
