// The node helpers: hosts of RTSP URLs (the mended path case included), task addresses in URL
// paths, the service-type tables and the time text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "orx/base/orx_clock.h"
#include "qel_util/bxn2yqd.h"
#include "support/orx_test_logcapture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(Bxn2YqdTest, HostOfRtspUrl)
{
    struct Case {
        const char *url;
        int rc;
        const char *host; // expected host; for -1 the untouched value
        const char *line;
    } cases[] = {
        {"rtsp://10.0.0.5:554/ch1", 0, "10.0.0.5", nullptr},
        {"rtsp://10.0.0.5/ch1", 0, "10.0.0.5", nullptr},
        {"rtsp://admin:s3cret@10.0.0.5:554/ch1", 0, "10.0.0.5", nullptr},
        {"rtsp://admin:s3cret@10.0.0.5/ch1", 0, "10.0.0.5", nullptr},
        {"rtsp://a@b:c@10.0.0.5:554/ch1", 0, "10.0.0.5", nullptr}, // the last '@' ends the user part
        // A ':' or '@' in the path is not part of the host.
        {"rtsp://10.0.0.5/a:b", 0, "10.0.0.5", nullptr},
        {"rtsp://10.0.0.5/x@y:z", 0, "10.0.0.5", nullptr},
        {"play rtsp://10.0.0.5:8554/live", 0, "10.0.0.5", nullptr},
        // A URL embedding another one keeps its '@' text from the host on.
        {"rtsp://u@10.0.0.5:554/?next=rtsp://x", 0, "u@10.0.0.5", nullptr},
        {"rtsp://10.0.0.5", -1, "unchanged", "format error."},
        {"rtsp://admin:s3cret@10.0.0.5", -1, "unchanged", "format error."},
        {"rtsp://", -1, "unchanged", "format error."},
        {"http://10.0.0.5:80/x", -1, "unchanged", "cann't find 'rtsp://'."},
        {"", -1, "unchanged", "cann't find 'rtsp://'."},
    };
    orxtest::LogCapture capture(LOG_GRADE_ERROR);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        capture.Take();
        COrxString host("unchanged");
        EXPECT_EQ(c.rc, GetIpAddrByUrl(host, COrxString(c.url)));
        EXPECT_STREQ(c.host, host.c_str());
        const std::string log = capture.Take();
        if (c.line)
            EXPECT_THAT(log, HasSubstr(c.line));
        else
            EXPECT_EQ("", log);
        EXPECT_THAT(log, Not(HasSubstr("s3cret")));
    }
}

TEST(Bxn2YqdTest, TaskAddressInUrlPath)
{
    struct Case {
        const char *url;
        int rc;
        short nodeType, nodeId, taskType, taskId; // the address afterwards (starting as 9/9/9/9)
        const char *rest;                         // the URL afterwards
    } cases[] = {
        {"x://h/2/1/15264/1/stream", 0, 2, 1, 15264, 1, "stream"},
        {"rtsp://10.0.0.5:554/1831/-7/12/3/a/b?c", 0, 1831, -7, 12, 3, "a/b?c"},
        {"x://h/2/abc/15264/1/s", 0, 2, 0, 15264, 1, "s"}, // an item without digits reads 0
        {"x://h/+5/1/2/3/s", 0, 5, 1, 2, 3, "s"},
        {"x://h/2/1/15264/1/", -1, 2, 1, 15264, 1, "x://h/2/1/15264/1/"}, // no rest: the four stay
        {"x://h/2/1/15264/1", -1, 2, 1, 15264, 9, "x://h/2/1/15264/1"},
        {"x://h/2/-1/15264/1/s", -1, 2, 9, 9, 9, "x://h/2/-1/15264/1/s"},
        {"x://h", -1, 9, 9, 9, 9, "x://h"},
        {"x://", -1, 9, 9, 9, 9, "x://"},
        {"x:/h/2/1/3/4/s", -1, 9, 9, 9, 9, "x:/h/2/1/3/4/s"},
        {"no slash", -1, 9, 9, 9, 9, "no slash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        COrxMsgAddr addr(9, 9, 9, 9);
        COrxString url(c.url);
        EXPECT_EQ(c.rc, GetBxnAddr(addr, url));
        EXPECT_EQ(COrxMsgAddr(c.nodeType, c.nodeId, c.taskType, c.taskId), addr);
        EXPECT_STREQ(c.rest, url.c_str());
    }

    // The cursor moves only past an item that a '/' closes.
    const char *text = "/42/tail";
    const char *cursor = text;
    EXPECT_EQ(42, GetBxnAddrItem(cursor));
    EXPECT_EQ(text + 3, cursor);
    EXPECT_EQ(-1, GetBxnAddrItem(cursor));
    EXPECT_EQ(text + 3, cursor);
    const char *end = "/";
    EXPECT_EQ(-1, GetBxnAddrItem(end));
}

TEST(Bxn2YqdTest, CredentialsInLoggedUrlsAreMasked)
{
    orxtest::LogCapture capture(LOG_GRADE_ERROR);
    COrxMsgAddr addr;
    COrxString url("rtsp://admin:s3cret@10.0.0.5/1/2/");
    EXPECT_EQ(-1, GetBxnAddr(addr, url));
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("url:rtsp://***@10.0.0.5/1/*** format error."));
    EXPECT_THAT(log, Not(HasSubstr("s3cret")));
}

TEST(Bxn2YqdTest, ServiceTypeTables)
{
    struct Case {
        short in, yqd, gzr, bxn;
    } cases[] = {
        {2258, 2258, 2258, 2262}, {2281, 2280, 0, 0},    {2280, 0, 2281, 2281}, {2293, 2294, 0, 0},
        {2294, 0, 2293, 2262},    {2300, 2301, 0, 0},    {2301, 0, 2300, 2300}, {2331, 2333, 0, 0},
        {2333, 0, 2331, 2331},    {2363, 2364, 0, 0},    {2364, 0, 2363, 2262}, {2809, 0, 0, 2262},
        {2368, 0, 0, 2369},       {2284, 0, 0, 2283},    {0, 0, 0, 0},          {-1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.yqd, findYQDServiceType(c.in));
        EXPECT_EQ(c.gzr, findGZRServiceType(c.in));
        EXPECT_EQ(c.bxn, findBxnServiceType(c.in));
    }
}

int64_t g_nClock = 0;
int64_t TestClock() { return g_nClock; }

TEST(Bxn2YqdTest, NowIsTheCachedTimeAsLocalText)
{
    const char *savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    const OrxClockFn previous = OrxSetClock(&TestClock);
    struct Case {
        const char *tz;
        int64_t secs;
        const char *text;
    } cases[] = {
        {"UTC0", 1797303845, "2026-12-15 03:04:05"},
        {"CST-8", 1797303845, "2026-12-15 11:04:05"},
        {"UTC0", 1709251199, "2024-02-29 23:59:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        setenv("TZ", c.tz, 1);
        tzset();
        g_nClock = c.secs;
        COrxString text("stale");
        GetNowTimeToString(text);
        EXPECT_STREQ(c.text, text.c_str());
    }
    OrxSetClock(previous);
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
