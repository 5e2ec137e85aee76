/*
 * Reads proc files as size-capped texts, parses them and converts kernel figures to 100-ns units
 * and bytes. Each reader near the end hands a ReadCapped text to its parser, so a missing file
 * arrives as an empty text, which the parser refuses or turns into an empty or zero result. The
 * bool parsers write their outputs only after all checks have passed, so a caller's values survive
 * a failure. The proc root and the clock override are the only shared state.
 */
#include "platform/sysstat/sysstat.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace sysstat {
namespace {

std::string g_procRoot = "/proc";
std::atomic<uint64_t (*)()> g_clock{nullptr};

// Reads in chunks until one comes back empty, as no size is asked for beforehand. The last, short
// read fails the stream but still reports its bytes through gcount, so they are appended before
// the next round ends the loop.
std::string ReadCapped(const std::string &relative) {
    std::ifstream in(g_procRoot + "/" + relative, std::ios::binary);
    if (!in)
        return std::string();
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxProcFile) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, kMaxProcFile - text.size())));
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

long TicksPerSecond() {
    long hz = sysconf(_SC_CLK_TCK);
    return hz > 0 ? hz : 100;
}

// 100-ns units in one tick: 10000000 / 100 = 100000 at 100 ticks a second. A rate above 10000000
// would give 0, so 1 is the floor; it also keeps MaxTicks from dividing by zero.
uint64_t PerTick(long hz) {
    const uint64_t perTick = 10000000ULL / static_cast<uint64_t>(hz);
    return perTick > 0 ? perTick : 1;
}

// The largest tick count a field may hold: eight such fields, converted, still fit in 64 bits.
uint64_t MaxTicks(long hz) { return (UINT64_MAX / 8) / PerTick(hz); }

uint64_t TicksTo100ns(uint64_t ticks, long hz) { return ticks * PerTick(hz); }

bool ToNumber(const std::string &token, uint64_t &value) {
    if (token.empty() || token.size() > 19) // below 10^19: no overflow
        return false;
    uint64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

// The number after "Key:" on the line of that key (false when absent or not a number).
bool FindKeyNumber(const std::string &text, const std::string &key, uint64_t &value) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        std::istringstream rest(line.substr(key.size() + 1));
        std::string token;
        // The first line with the key decides, and a unit after the number is ignored: "VmRSS:
        // 1234 kB" gives 1234.
        return rest >> token && ToNumber(token, value);
    }
    return false;
}

} // namespace

void SetProcRoot(const std::string &root) { g_procRoot = root.empty() ? "/proc" : root; }
std::string ProcRoot() { return g_procRoot; }
void SetClock(uint64_t (*clock)()) { g_clock.store(clock); }

uint64_t Now() {
    if (auto clock = g_clock.load())
        return clock();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

std::string ParseCpuName(const std::string &cpuinfo) {
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 10, "model name") != 0)
            continue;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto begin = line.find_first_not_of(" \t", colon + 1);
        if (begin == std::string::npos)
            return std::string();
        auto end = line.find_last_not_of(" \t\r");
        return line.substr(begin, end - begin + 1);
    }
    return std::string();
}

int ParseProcessorCount(const std::string &stat) {
    std::istringstream lines(stat);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // The digit test leaves out the aggregate "cpu " line, so cpu, cpu0 and cpu1 count as 2.
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && line[3] >= '0' && line[3] <= '9')
            ++count;
    }
    return count;
}

bool ParseProcessTimes(const std::string &selfStat, long ticksPerSecond, uint64_t &kernel, uint64_t &user) {
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    auto close = selfStat.rfind(')');
    if (close == std::string::npos || ticksPerSecond <= 0)
        return false;
    std::istringstream fields(selfStat.substr(close + 1));
    std::vector<std::string> tokens;
    std::string token;
    while (tokens.size() < 13 && fields >> token)
        tokens.push_back(token);
    uint64_t utime = 0, stime = 0;
    // tokens[0] is field 3 (state); utime and stime are fields 14 and 15.
    if (tokens.size() < 13 || !ToNumber(tokens[11], utime) || !ToNumber(tokens[12], stime))
        return false;
    // Checked before the multiplication, which could otherwise wrap. At 100 ticks a second a utime
    // of 250 becomes 25000000, or 2.5 seconds.
    if (utime > MaxTicks(ticksPerSecond) || stime > MaxTicks(ticksPerSecond))
        return false;
    user = TicksTo100ns(utime, ticksPerSecond);
    kernel = TicksTo100ns(stime, ticksPerSecond);
    return true;
}

bool ParseSystemTimes(const std::string &stat, long ticksPerSecond, SystemTimes &times) {
    if (stat.compare(0, 4, "cpu ") != 0 || ticksPerSecond <= 0)
        return false;
    // Cut at the first newline, so a short aggregate line cannot borrow fields from the line below
    // it. The prefix test puts any newline at index 4 or later, so the subtraction cannot wrap.
    std::istringstream fields(stat.substr(4, stat.find('\n') == std::string::npos ? std::string::npos : stat.find('\n') - 4));
    uint64_t v[8] = {};
    std::string token;
    int n = 0;
    while (n < 8 && fields >> token) {
        if (!ToNumber(token, v[n]) || v[n] > MaxTicks(ticksPerSecond))
            return false;
        ++n;
    }
    // Four fields are required; later ones that are absent stay 0 from the initializer.
    if (n < 4)
        return false;
    const uint64_t userT = v[0], nice = v[1], system = v[2], idle = v[3];
    const uint64_t iowait = v[4], irq = v[5], softirq = v[6];
    // The sums hold at most five fields, within the eight that MaxTicks allows for. At 100 ticks a
    // second, "cpu  100 20 30 400 50 6 7" gives idle 450, kernel 493 and user 120 ticks, stored as
    // 45000000, 49300000 and 12000000.
    times.idle = TicksTo100ns(idle + iowait, ticksPerSecond);
    times.kernel = TicksTo100ns(system + irq + softirq + idle + iowait, ticksPerSecond);
    times.user = TicksTo100ns(userT + nice, ticksPerSecond);
    return true;
}

bool ParseMemoryStatus(const std::string &meminfo, MemoryStatus &status) {
    uint64_t totalKb = 0, availableKb = 0;
    if (!FindKeyNumber(meminfo, "MemTotal", totalKb) || !FindKeyNumber(meminfo, "MemAvailable", availableKb))
        return false;
    // Shifting by 10 turns kB into bytes, so the total must leave the top ten bits free; available
    // is bounded by the total and needs no overflow test of its own.
    if (totalKb == 0 || totalKb > (UINT64_MAX >> 10) || availableKb > totalKb)
        return false;
    status.total = totalKb << 10;
    status.available = availableKb << 10;
    return true;
}

bool ParseWorkingSet(const std::string &selfStatus, uint64_t &bytes) {
    uint64_t kb = 0;
    if (!FindKeyNumber(selfStatus, "VmRSS", kb) || kb > (UINT64_MAX >> 10))
        return false;
    bytes = kb << 10;
    return true;
}

std::string CpuName() { return ParseCpuName(ReadCapped("cpuinfo")); }

int ProcessorCount() {
    int n = ParseProcessorCount(ReadCapped("stat"));
    if (n > 0)
        return n;
    // When stat yields no processor lines, the system's online count is used, and 1 if that fails,
    // so callers never see 0.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool ReadProcessTimes(uint64_t &kernel, uint64_t &user) {
    return ParseProcessTimes(ReadCapped("self/stat"), TicksPerSecond(), kernel, user);
}

bool ReadSystemTimes(SystemTimes &times) { return ParseSystemTimes(ReadCapped("stat"), TicksPerSecond(), times); }

bool ReadMemoryStatus(MemoryStatus &status) { return ParseMemoryStatus(ReadCapped("meminfo"), status); }

bool ReadWorkingSet(uint64_t &bytes) { return ParseWorkingSet(ReadCapped("self/status"), bytes); }

} // namespace sysstat
