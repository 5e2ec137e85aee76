// Start-at-login entry texts through the desktop-entry reader: nothing crashes, and a program it
// reads is read back unchanged from the Exec value written for it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/autostart/autostart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > autostart::kMaxEntryFile)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string program = autostart::ParseProgram(text);
    if (!program.empty() &&
        autostart::ParseProgram("[Desktop Entry]\nExec=" + autostart::ExecValue(program) + "\n") != program)
        std::abort();
    return 0;
}
