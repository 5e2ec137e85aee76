// The proc-file parsers of the processor and memory figures: real layouts, the kernel's
// command names with spaces and parentheses, missing or malformed fields, and numbers too
// large to convert, which are refused instead of wrapping.
#include "platform/sysstat/sysstat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

TEST(SysstatParse, ProcessTimesReadUtimeAndStimeAfterTheLastParenthesis) {
    uint64_t kernel = 0, user = 0;
    // The command name contains ')' itself, so fields can be counted only from the last one. From
    // the state S on, user time is the 12th field and system time the 13th, though the call takes
    // kernel before user.
    ASSERT_TRUE(sysstat::ParseProcessTimes("7 (a) b) (c) S 1 1 1 0 -1 0 0 0 0 0 250 50 0 0\n", 100, kernel, user));
    // At 100 ticks a second a tick lasts 10 ms, which is 100000 units of 100 ns.
    EXPECT_EQ(user, 250u * 100000u);
    EXPECT_EQ(kernel, 50u * 100000u);
}

TEST(SysstatParse, MalformedTextsAreRefused) {
    // Lambdas without captures convert to plain function pointers, so one table can hold parsers
    // with different outputs. The outputs are dropped; only the refusal counts.
    struct Case {
        const char *name;
        bool (*parse)(const std::string &);
        const char *text;
    };
    auto processTimes = [](const std::string &t) {
        uint64_t k, u;
        return sysstat::ParseProcessTimes(t, 100, k, u);
    };
    auto systemTimes = [](const std::string &t) {
        sysstat::SystemTimes s;
        return sysstat::ParseSystemTimes(t, 100, s);
    };
    auto memory = [](const std::string &t) {
        sysstat::MemoryStatus m;
        return sysstat::ParseMemoryStatus(t, m);
    };
    auto rss = [](const std::string &t) {
        uint64_t b;
        return sysstat::ParseWorkingSet(t, b);
    };
    // 9999999999999999999 still fits in 64 bits and overflows only when scaled to time units or
    // bytes, while 18446744073709551616 is one past the largest value and fails while its digits
    // are read. Both steps need their own check.
    const Case cases[] = {
        {"no parenthesis", processTimes, "7 a S 1 1 1 0 -1 0 0 0 0 0 250 50"},
        {"short", processTimes, "7 (a) S 1 1 1 0 -1 0 0 0 0 0 250"},
        {"negative time", processTimes, "7 (a) S 1 1 1 0 -1 0 0 0 0 0 -250 50"},
        {"huge time", processTimes, "7 (a) S 1 1 1 0 -1 0 0 0 0 0 9999999999999999999 50"},
        {"not the total line", systemTimes, "cpu0 1 2 3 4\n"},
        {"three fields", systemTimes, "cpu  1 2 3\n"},
        {"huge ticks", systemTimes, "cpu  1 2 3 9999999999999999999 5\n"},
        {"twenty digits", systemTimes, "cpu  1 2 3 18446744073709551616 5\n"},
        {"no available", memory, "MemTotal: 100 kB\n"},
        {"available above total", memory, "MemTotal: 100 kB\nMemAvailable: 200 kB\n"},
        {"zero total", memory, "MemTotal: 0 kB\nMemAvailable: 0 kB\n"},
        {"signed", memory, "MemTotal: -100 kB\nMemAvailable: 1 kB\n"},
        {"no rss", rss, "VmSize: 10 kB\n"},
        {"rss too large", rss, "VmRSS: 9999999999999999999 kB\n"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(c.parse(c.text)) << c.name;
}

TEST(SysstatParse, SystemTimesCountIowaitAsIdleAndIdleInKernel) {
    sysstat::SystemTimes t;
    ASSERT_TRUE(sysstat::ParseSystemTimes("cpu  10 5 20 100 7 1 2 0 0 0\ncpu0 1\n", 100, t));
    EXPECT_EQ(t.user, 15u * 100000u);
    EXPECT_EQ(t.idle, 107u * 100000u);
    // System, irq and softirq time plus the idle sum: 20 + 1 + 2 + 107 = 130 ticks. As kernel
    // contains idle, busy time is kernel + user - idle, here 130 + 15 - 107 = 38.
    EXPECT_EQ(t.kernel, (20u + 1u + 2u + 107u) * 100000u);
    // The total line "cpu" has no number and is not counted, which leaves cpu0 and cpu1.
    EXPECT_EQ(sysstat::ParseProcessorCount("cpu  1\ncpu0 1\ncpu1 1\nintr 5\n"), 2);
}

TEST(SysstatParse, MemoryAndNameFromRealLayouts) {
    sysstat::MemoryStatus m;
    ASSERT_TRUE(sysstat::ParseMemoryStatus("MemTotal:       16303612 kB\nMemFree:  1 kB\nMemAvailable:   8000000 kB\n", m));
    EXPECT_EQ(m.total, 16303612ull * 1024);
    EXPECT_EQ(m.available, 8000000ull * 1024);
    // "MemTotalX" is another key.
    EXPECT_FALSE(sysstat::ParseMemoryStatus("MemTotalX: 5 kB\nMemAvailable: 1 kB\n", m));
    // The tab before the colon and the blanks and CR LF after the name must not end up in the
    // result.
    EXPECT_EQ(sysstat::ParseCpuName("processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz  \r\n"),
              "Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ(sysstat::ParseCpuName("processor\t: 0\n"), "");
}

TEST(SysstatRead, ThisMachineAnswers) {
    sysstat::SetProcRoot("");
    uint64_t kernel = 0, user = 0, rss = 0;
    EXPECT_TRUE(sysstat::ReadProcessTimes(kernel, user));
    sysstat::SystemTimes t;
    EXPECT_TRUE(sysstat::ReadSystemTimes(t));
    // Holds on a running machine because the kernel figure includes the idle time.
    EXPECT_GE(t.kernel, t.idle);
    sysstat::MemoryStatus m;
    // Fatal on failure, as the total is compared below and would otherwise hold no reading.
    ASSERT_TRUE(sysstat::ReadMemoryStatus(m));
    ASSERT_TRUE(sysstat::ReadWorkingSet(rss));
    EXPECT_GT(rss, 0u);
    EXPECT_LT(rss, m.total);
    EXPECT_GE(sysstat::ProcessorCount(), 1);
}

} // namespace
