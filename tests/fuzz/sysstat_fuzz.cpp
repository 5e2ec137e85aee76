// Random proc-file texts through every parser of the processor and memory figures layer: none
// may crash or read past the text, and what they accept must be consistent (available memory
// never above the total, kernel time never below idle time).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sysstat/sysstat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    sysstat::ParseCpuName(text);
    sysstat::ParseProcessorCount(text);
    uint64_t kernel = 0, user = 0, bytes = 0;
    sysstat::ParseProcessTimes(text, 100, kernel, user);
    sysstat::SystemTimes times;
    if (sysstat::ParseSystemTimes(text, 100, times) && times.kernel < times.idle)
        std::abort();
    sysstat::MemoryStatus memory;
    if (sysstat::ParseMemoryStatus(text, memory) && (memory.available > memory.total || memory.total == 0))
        std::abort();
    sysstat::ParseWorkingSet(text, bytes);
    return 0;
}
