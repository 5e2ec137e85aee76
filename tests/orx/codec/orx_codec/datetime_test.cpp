/*
 * Checks the conversions between epoch seconds, calendar fields and fixed-length texts, and the
 * transfer of a blob's buffer on copy. Expected values come from python3's localtime or from dates
 * worked out by hand. The time zone is process-wide state, so tests that depend on it hold a
 * ScopedTz while they convert. DT and Text are the way in and out: one parses a text into a
 * date-time, the other formats it back for comparison.
 */
#include "orx/codec/orx_codec/orx_datetime.h"

#include <ace/OS_Memory.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using ORX_CODEC::COrxBlob;
using ORX_CODEC::COrxDate;
using ORX_CODEC::COrxDateTime;
using ORX_CODEC::COrxTime;

namespace {
// Sets TZ for the lifetime of the object and then restores the previous state. Objects must end in
// reverse order of creation, as block scopes ensure, or an older setting would be restored too
// late.
class ScopedTz {
public:
    explicit ScopedTz(const char *tz)
    {
        // The old value is copied into old_ because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // The C library takes up the changed variable here; the destructor calls tzset again for
        // the same reason.
        tzset();
    }
    ~ScopedTz()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty text, since the two must be restored differently.
    bool had_ = false;
    std::string old_;
};

// A text of the wrong length leaves the value at its default, 1970-01-01 00:00:00, and no error is
// reported.
COrxDateTime DT(const char *text)
{
    COrxDateTime v;
    v << COrxString(text);
    return v;
}

std::string Text(const COrxDateTime &v)
{
    COrxString s;
    s << v;
    return s.c_str();
}
} // namespace

TEST(OrxTime, AgreesWithPythonLocaltime)
{
    // The fixed seed gives the same moments on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::vector<long long> times;
    // The range starts one day before 2016 in UTC, so moments just before that year can be drawn
    // too. The upper end is exclusive.
    const long long from = 1451606400LL - 86400, to = 4102444800LL; // 2016 .. 2100
    for (int i = 0; i < 400; ++i)
        times.push_back(from + static_cast<long long>(rng() % static_cast<unsigned long long>(to - from)));
    // Moments around daylight-saving switches of 2024 in Europe and the US.
    for (long long t : {1711846799LL, 1711846800LL, 1729990799LL, 1729990800LL, 1710054000LL, 1730613600LL})
        times.push_back(t);
    std::string input = ::testing::TempDir() + "times.txt";
    {
        std::ofstream f(input);
        for (long long t : times)
            f << t << "\n";
    }
    // POSIX zone texts count hours west of Greenwich, so CST-8 means UTC+8. M3.5.0 is the last
    // Sunday in March.
    for (const char *tz : {"UTC0", "CST-8", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        ScopedTz scope(tz);
        // Python counts weekdays from Monday as 0 and year days from 1. The script shifts both to
        // match struct tm, where Sunday is 0 and the first day is 0.
        std::string cmd = std::string("TZ='") + tz +
                          "' python3 -c \"import sys,time\nfor l in open(sys.argv[1]):\n"
                          " t=time.localtime(int(l)); print(t.tm_year,t.tm_mon,t.tm_mday,t.tm_hour,t.tm_min,"
                          "t.tm_sec,(t.tm_wday+1)%7,t.tm_yday-1)\" '" + input + "'";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        for (long long t : times) {
            int y, mo, d, h, mi, s, wd, yd;
            // Answers arrive in the order of the input file. Reading stops the test if python
            // fails, since the fields would otherwise be unset.
            ASSERT_EQ(fscanf(p, "%d %d %d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s, &wd, &yd), 8) << tz;
            struct tm got;
            COrxGetTime::get_time(t, got);
            EXPECT_EQ(got.tm_year + 1900, y) << tz << " " << t;
            EXPECT_EQ(got.tm_mon + 1, mo) << tz << " " << t;
            EXPECT_EQ(got.tm_mday, d) << tz << " " << t;
            EXPECT_EQ(got.tm_hour, h) << tz << " " << t;
            EXPECT_EQ(got.tm_min, mi) << tz << " " << t;
            EXPECT_EQ(got.tm_sec, s) << tz << " " << t;
            EXPECT_EQ(got.tm_wday, wd) << tz << " " << t;
            EXPECT_EQ(got.tm_yday, yd) << tz << " " << t;
        }
        pclose(p);
    }
}

TEST(OrxTime, ZeroPointAndCalendarSteps)
{
    ScopedTz scope("CST-8");
    struct tm t;
    int64_t zero = 1451577600LL; // 2016-01-01 00:00:00 at UTC+8
    COrxGetTime::get_time(zero, t);
    EXPECT_EQ(t.tm_year, 116);
    EXPECT_EQ(t.tm_wday, 5);
    EXPECT_EQ(t.tm_yday, 0);
    EXPECT_EQ(t.tm_isdst, 0);
    COrxDateTime v;
    // 31 days of January and 28 of February make 59, which lands on the leap day.
    COrxDateTime::GetDateTimeFromSecs(v, zero + 59 * 86400);
    EXPECT_EQ(Text(v), "2016-02-29 00:00:00");
    COrxDateTime::GetDateTimeFromSecs(v, zero + 366 * 86400);
    EXPECT_EQ(Text(v), "2017-01-01 00:00:00");
    // The result comes from the argument: v itself still holds 2017-01-01 here.
    EXPECT_EQ(v.GetSecs(DT("2016-01-01 00:00:00")), zero);
}

TEST(OrxTime, ArithmeticAcrossDaylightSaving)
{
    ScopedTz scope("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(DT("2016-03-01 00:00:00") - DT("2016-02-28 00:00:00"), 172800);
    COrxDateTime v = DT("2016-12-31 12:00:00");
    v += 86400;
    EXPECT_EQ(Text(v), "2017-01-01 12:00:00");
    // The spring-forward night of 2024 has 23 hours.
    EXPECT_EQ(DT("2024-04-01 00:00:00") - DT("2024-03-31 00:00:00"), 23 * 3600);
    // The clock jumps from 02:00 to 03:00 that night, so one elapsed hour after 01:30 reads 03:30.
    COrxDateTime w = DT("2024-03-31 01:30:00");
    w += 3600;
    EXPECT_EQ(Text(w), "2024-03-31 03:30:00");
    COrxString s;
    // At this moment summer time ends: 03:00 becomes 02:00, and the text must show the later,
    // standard-time reading.
    COrxDateTime::GetTimeString(s, 1729990800LL); // 2024-10-27 01:00:00 UTC
    EXPECT_STREQ(s.c_str(), "2024-10-27 02:00:00");
}

TEST(OrxTime, TextFormsAndParsing)
{
    EXPECT_EQ(Text(COrxDateTime()), "1970-01-01 00:00:00");
    COrxString s;
    s << COrxTime();
    EXPECT_STREQ(s.c_str(), "00:00:00");
    // The same string is used again, which shows that << replaces the old text instead of
    // appending to it.
    s << COrxDate();
    EXPECT_STREQ(s.c_str(), "1970-01-01");

    COrxDateTime v = DT("2024-05-06 07:08:09");
    EXPECT_EQ(Text(v), "2024-05-06 07:08:09");
    v << COrxString("2024-05-06 07:08:1"); // 18 characters: unchanged
    EXPECT_EQ(Text(v), "2024-05-06 07:08:09");
    // Parsing checks the length but not the ranges, so these impossible fields are stored as they
    // are.
    COrxDateTime odd = DT("2024-13-45 25:61:99");
    EXPECT_EQ(odd.m_month, 13);
    EXPECT_EQ(odd.m_day, 45);
    EXPECT_EQ(odd.m_hour, 25);
    EXPECT_EQ(odd.m_second, 99);

    COrxDate d;
    d << COrxString("2024-05-0"); // 9 characters: unchanged
    EXPECT_EQ(d.m_year, 1970);
    d << COrxString("2024-05-06");
    EXPECT_EQ(d.m_day, 6);
    COrxTime tm;
    tm << COrxString("07:08:09");
    EXPECT_EQ(tm.m_minute, 8);

    EXPECT_TRUE(DT("2024-05-06 07:08:09") < DT("2024-05-06 07:08:10"));
    // The earlier date has the larger month, day and time, so the year must be compared first.
    EXPECT_TRUE(DT("2024-05-06 07:08:09") > DT("2023-12-31 23:59:59"));
    EXPECT_TRUE(DT("2024-05-06 07:08:09") >= DT("2024-05-06 07:08:09"));
    EXPECT_TRUE(DT("2024-05-06 07:08:09") == DT("2024-05-06 07:08:09"));
}

TEST(OrxBlob, CopyMovesOwnership)
{
    unsigned char *bytes = static_cast<unsigned char *>(ACE_OS::malloc(4));
    COrxBlob a(bytes, 4);
    // The copy constructor takes the pointer from its source and leaves it null with length 0, so
    // one blob at a time holds the block.
    COrxBlob b(a);
    EXPECT_EQ(a.m_pData, nullptr);
    EXPECT_EQ(a.m_nLen, 0u);
    EXPECT_EQ(b.m_pData, bytes);
    COrxBlob c;
    c = a; // a is empty: c keeps what it had
    EXPECT_EQ(c.m_pData, nullptr);
    c = b;
    EXPECT_EQ(b.m_pData, nullptr);
    EXPECT_EQ(c.m_nLen, 4u);
    c.FreeBuffer();
    EXPECT_EQ(c.m_pData, nullptr);
    COrxBlob empty;
    empty.FreeBuffer(); // nothing to release
}
