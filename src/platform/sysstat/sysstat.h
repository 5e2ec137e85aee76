// sysstat: processor and memory figures of this machine and this process, read from the proc
// file system (what a Windows client took from the system and process time calls, the global
// memory status and the registry's processor name).
//
// Every reader looks under one proc root ("/proc" unless a test sets another folder laid out
// the same way: cpuinfo, stat, meminfo, self/stat, self/status) and reads at most
// kMaxProcFile bytes of a file. The parsers are pure functions of a text, so they can be
// fuzzed. Times are in 100-ns units, sizes in bytes.
//
// Threads: SetProcRoot and SetClock are for test set-up, before any reader runs; the readers
// keep no state and may run on any thread.
#ifndef PLATFORM_SYSSTAT_SYSSTAT_H_
#define PLATFORM_SYSSTAT_SYSSTAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace sysstat {

constexpr std::size_t kMaxProcFile = 1 << 20;

struct SystemTimes {
    uint64_t idle = 0;   // idle + iowait
    uint64_t kernel = 0; // system + irq + softirq, plus idle (as the Windows call counts it)
    uint64_t user = 0;   // user + nice
};

struct MemoryStatus {
    uint64_t total = 0;
    uint64_t available = 0;
};

// "" restores "/proc".
void SetProcRoot(const std::string &root);
std::string ProcRoot();
// The wall clock in 100-ns units; nullptr restores the real clock.
void SetClock(uint64_t (*clock)());
uint64_t Now();

// The first processor's "model name" ("" when absent).
std::string CpuName();
// Logical processors: the "cpuN" lines of stat, at least 1.
int ProcessorCount();
bool ReadProcessTimes(uint64_t &kernel, uint64_t &user);
bool ReadSystemTimes(SystemTimes &times);
bool ReadMemoryStatus(MemoryStatus &status);
// The resident set size of this process.
bool ReadWorkingSet(uint64_t &bytes);

// Parsers of the file texts. ticksPerSecond converts the kernel's clock ticks.
std::string ParseCpuName(const std::string &cpuinfo);
int ParseProcessorCount(const std::string &stat);
bool ParseProcessTimes(const std::string &selfStat, long ticksPerSecond, uint64_t &kernel, uint64_t &user);
bool ParseSystemTimes(const std::string &stat, long ticksPerSecond, SystemTimes &times);
bool ParseMemoryStatus(const std::string &meminfo, MemoryStatus &status);
bool ParseWorkingSet(const std::string &selfStatus, uint64_t &bytes);

} // namespace sysstat

#endif // PLATFORM_SYSSTAT_SYSSTAT_H_
