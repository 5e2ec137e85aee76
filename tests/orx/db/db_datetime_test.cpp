/*
 * Checks date, time and date-time values through their pending back-end values, text forms, codec
 * conversions, comparisons and calendar arithmetic. A test hands a value a heap-allocated fake;
 * the first read of a field calls Get and then Release, while a setter, a replacement or
 * destruction calls Release alone. The fakes report both calls to a Counters object in the test,
 * which must therefore still exist when the fake is released. Results are mostly compared as text,
 * so one check covers all fields of a value.
 */
#include "orx/db/db_datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// A back-end value that supplies fixed fields and counts how it was used.
struct Counters {
    // Read together with releases, this tells the two endings apart: 1 and 1 means applied and
    // then released, 0 and 1 means dropped unread.
    int gets = 0;
    int releases = 0;
};

// Must be created with new, because Release deletes the object. The private destructor keeps a
// test from putting one on the stack or deleting it directly.
class FakeDate final : public CDBDateImpl {
public:
    FakeDate(Counters &c, int16_t y, uint8_t m, uint8_t d) : c_(c), y_(y), m_(m), d_(d) {}
    void Release() override
    {
        // The count comes first because c_ is a member and is gone once the object has deleted
        // itself.
        ++c_.releases;
        delete this;
    }
    void Get(int16_t &y, uint8_t &m, uint8_t &d) override
    {
        ++c_.gets;
        y = y_;
        m = m_;
        d = d_;
    }

private:
    ~FakeDate() {}
    Counters &c_;
    int16_t y_;
    uint8_t m_, d_;
};

class FakeTime final : public CDBTimeImpl {
public:
    explicit FakeTime(Counters &c) : c_(c) {}
    void Release() override
    {
        ++c_.releases;
        delete this;
    }
    void Get(uint8_t &h, uint8_t &m, uint8_t &s) override
    {
        ++c_.gets;
        // Three different numbers, so that swapped fields would show in the printed time.
        h = 10;
        m = 11;
        s = 12;
    }

private:
    ~FakeTime() {}
    Counters &c_;
};

class FakeDateTime final : public CDBDateTimeImpl {
public:
    explicit FakeDateTime(Counters &c) : c_(c) {}
    void Release() override
    {
        ++c_.releases;
        delete this;
    }
    void Get(int16_t &y, uint8_t &mo, uint8_t &d, uint8_t &h, uint8_t &mi, uint8_t &s) override
    {
        ++c_.gets;
        y = 2024;
        mo = 2;
        d = 29;
        h = 23;
        mi = 59;
        s = 58;
    }

private:
    ~FakeDateTime() {}
    Counters &c_;
};

// These overloads print through the stream operator, which is a separate path from ToJsonString
// and pads short years differently.
std::string Str(const CDBDate &d)
{
    COrxString s;
    s << d;
    return s.c_str();
}
std::string Str(const CDBTime &t)
{
    COrxString s;
    s << t;
    return s.c_str();
}
std::string Str(const CDBDateTime &t)
{
    COrxString s;
    s << t;
    return s.c_str();
}

// The casts narrow without any range check, which lets tests build dates such as year -1 or month
// 13.
CDBDate MakeDate(int y, int m, int d)
{
    CDBDate v;
    v.SetYear(static_cast<int16_t>(y));
    v.SetMon(static_cast<uint8_t>(m));
    v.SetDay(static_cast<uint8_t>(d));
    return v;
}

} // namespace

TEST(DBDateValue, PendingValueIsAppliedOnceOnFirstReadAndReleased)
{
    Counters c;
    CDBDate d;
    d.SetDBDateImpl(new FakeDate(c, 2021, 3, 4));
    EXPECT_EQ(d.GetMon(), 3);
    EXPECT_EQ(c.gets, 1);
    EXPECT_EQ(c.releases, 1);
    // The pointer is cleared once the fields are taken over, so the later reads use the stored
    // fields and gets stays at 1.
    EXPECT_EQ(d.GetDBDateImpl(), nullptr);
    EXPECT_EQ(d.GetYear(), 2021);
    EXPECT_EQ(d.GetDay(), 4);
    EXPECT_EQ(c.gets, 1);
}

TEST(DBDateValue, CopyBeforeFirstReadCarriesThePendingFields)
{
    Counters c;
    CDBDate d;
    d.SetDBDateImpl(new FakeDate(c, 2021, 3, 4));
    CDBDate copy(d);
    // The copy receives fields, not the pointer; two values holding one fake would release it
    // twice.
    EXPECT_EQ(copy.GetDBDateImpl(), nullptr);
    EXPECT_EQ(Str(copy), "2021-03-04");
    EXPECT_EQ(Str(d), "2021-03-04");
    EXPECT_EQ(c.gets, 1);
    EXPECT_EQ(c.releases, 1);

    CDBDate assigned;
    // These counters are destroyed before assigned, which is fine only because the assignment
    // below has already released the fake that refers to c2.
    Counters c2, c3;
    assigned.SetDBDateImpl(new FakeDate(c2, 1999, 1, 1));
    CDBDate src;
    src.SetDBDateImpl(new FakeDate(c3, 2000, 2, 29));
    assigned = src;
    EXPECT_EQ(c2.gets, 0) << "the target's pending value is dropped unread";
    EXPECT_EQ(c2.releases, 1);
    EXPECT_EQ(Str(assigned), "2000-02-29");
    // Nothing is pending any more, so this checks that self-assignment keeps the stored fields.
    assigned = assigned;
    EXPECT_EQ(Str(assigned), "2000-02-29");
}

TEST(DBDateValue, SettingAFieldDropsThePendingValueUnread)
{
    Counters c;
    {
        CDBDate d;
        d.SetDBDateImpl(new FakeDate(c, 2021, 3, 4));
        d.SetDay(9);
        EXPECT_EQ(c.gets, 0);
        EXPECT_EQ(c.releases, 1);
        // Year and month show the defaults, not 2021 and 3: setting one field discards the whole
        // pending value. To change one field of it, read a field first.
        EXPECT_EQ(d.GetYear(), 1970);
        EXPECT_EQ(d.GetMon(), 1);
        EXPECT_EQ(d.GetDay(), 9);
    }
    {
        CDBDate d;
        d.SetDBDateImpl(new FakeDate(c, 2021, 3, 4));
        d.SetDBDateImpl(new FakeDate(c, 2022, 5, 6)); // replaces: the first goes unread
        EXPECT_EQ(c.releases, 2);
    } // destruction releases without applying
    EXPECT_EQ(c.releases, 3);
    EXPECT_EQ(c.gets, 0);
}

TEST(DBDateValue, TimeAndDateTimePendingValues)
{
    Counters c;
    CDBTime t;
    t.SetDBTimeImpl(new FakeTime(c));
    CDBDateTime dt;
    dt = t; // a date-time from a time: the date part becomes zeros
    EXPECT_EQ(Str(dt), "0000-00-00 10:11:12");
    EXPECT_EQ(c.releases, 1);

    CDBDateTime v;
    v.SetDBDateTimeImpl(new FakeDateTime(c));
    CDBDateTime w(v);
    EXPECT_EQ(Str(w), "2024-02-29 23:59:58");
    // Copying v into w has already applied the pending fields to v, so only the minute changes
    // here.
    v.SetMinute(0);
    EXPECT_EQ(Str(v), "2024-02-29 23:00:58");
    EXPECT_EQ(c.releases, 2);
}

TEST(DBDateValue, TextForms)
{
    CDBDateTime fresh;
    COrxString json;
    fresh.ToJsonString(json);
    EXPECT_EQ(Str(fresh), "1970-01-01 00:00:00");
    EXPECT_STREQ(json.c_str(), "1970-01-01 00:00:00");

    CDBDate d = MakeDate(999, 5, 6);
    d.ToJsonString(json);
    // For year 999 the date pads only its JSON form, while the date-time below pads only its
    // stream form.
    EXPECT_EQ(Str(d), "999-05-06");
    EXPECT_STREQ(json.c_str(), "0999-05-06");

    CDBDateTime old;
    old.SetYear(999);
    old.ToJsonString(json);
    EXPECT_EQ(Str(old), "0999-01-01 00:00:00");
    EXPECT_STREQ(json.c_str(), "999-01-01 00:00:00");

    CDBDateTime fromDate;
    // Assigning a date gives midnight of that day, replacing the default fields.
    fromDate = MakeDate(2020, 5, 1);
    EXPECT_EQ(Str(fromDate), "2020-05-01 00:00:00");
    EXPECT_EQ(Str(CDBTime()), "00:00:00");
}

TEST(DBDateValue, ParsingNeedsTheFullWidth)
{
    CDBDate d;
    d << COrxString("2021-3-4");
    // The short texts are tried on fresh values, so the defaults seen here do not tell whether
    // earlier contents would survive a refused text.
    EXPECT_EQ(Str(d), "1970-01-01");
    d << COrxString("2021-03-04");
    EXPECT_EQ(Str(d), "2021-03-04");

    CDBTime t;
    t << COrxString("1:2:3");
    EXPECT_EQ(Str(t), "00:00:00");
    t << COrxString("01:02:03");
    EXPECT_EQ(Str(t), "01:02:03");

    CDBDateTime dt;
    dt << COrxString("2024-05-06 07:08:0");
    // The text has 18 characters, one short of the 19 needed, and none of its fields are taken.
    EXPECT_EQ(Str(dt), "1970-01-01 00:00:00");
    dt << COrxString("2024-05-06 07:08:09");
    EXPECT_EQ(Str(dt), "2024-05-06 07:08:09");

    // A counted text that is not NUL-terminated is read only as far as its length.
    char raw[] = {'2', '0', '2', '1', '-', '0', '7', '-', '0', '8', '9', '9', '9'};
    // Only 10 of the 13 characters count; reading on would run the 9s into the day.
    d.FlushDate(raw, 10);
    EXPECT_EQ(Str(d), "2021-07-08");
}

TEST(DBDateValue, CodecConversions)
{
    ORX_CODEC::COrxDateTime c;
    c.m_year = 2023;
    c.m_month = 12;
    c.m_day = 31;
    c.m_hour = 1;
    CDBDateTime v;
    v << c;
    // Minute and second were not set on the codec value, so the zeros here rest on its defaults.
    EXPECT_EQ(Str(v), "2023-12-31 01:00:00");
    ORX_CODEC::COrxDateTime back;
    back << v;
    EXPECT_TRUE(back == c);

    ORX_CODEC::COrxDate cd;
    cd << MakeDate(2016, 2, 29);
    EXPECT_EQ(cd.m_year, 2016);
    EXPECT_EQ(cd.m_month, 2);
    EXPECT_EQ(cd.m_day, 29);
}

TEST(DBDateValue, Comparisons)
{
    // The days 31 and 1 are chosen so that a comparison looking at the day before the month fails.
    // Year -1 would be 65535 if compared as unsigned 16 bits, and so sort after 2020.
    CDBDate a = MakeDate(2020, 1, 31), b = MakeDate(2020, 2, 1), neg = MakeDate(-1, 12, 31);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(neg < a) << "the year compares signed";
    EXPECT_TRUE(a == MakeDate(2020, 1, 31));

    CDBTime t1, t2;
    t1.SetSecond(59);
    t2.SetMinute(1);
    // 00:00:59 against 00:01:00: the minute must outweigh the larger second.
    EXPECT_TRUE(t1 < t2);

    CDBDateTime x, y;
    y.SetSecond(1);
    EXPECT_TRUE(x < y);
    EXPECT_FALSE(x == y);
}

struct DateStep {
    int y, m, d;
    int steps; // positive: +=, negative: -=
    const char *expect;
};

TEST(DBDateValue, ArithmeticAcrossMonthYearAndLeapDays)
{
    // 2000 is a leap year and 1900 is not, by the 400 and 100 year rules. Going back 366 days from
    // 2024-03-01 crosses 29 February and so lands on the same day of 2023. The 40000 step exceeds
    // a signed 16-bit count and crosses 2100, which has no leap day.
    const DateStep cases[] = {
        {2016, 12, 31, 1, "2017-01-01"},    {2017, 1, 1, -1, "2016-12-31"},   {2016, 2, 28, 1, "2016-02-29"},
        {2016, 2, 29, 1, "2016-03-01"},     {2017, 2, 28, 1, "2017-03-01"},   {2000, 2, 28, 1, "2000-02-29"},
        {1900, 2, 28, 1, "1900-03-01"},     {2016, 3, 1, -1, "2016-02-29"},   {2016, 1, 31, 30, "2016-03-01"},
        {2016, 1, 1, 366, "2017-01-01"},    {2015, 12, 31, 60, "2016-02-29"}, {2024, 3, 1, -366, "2023-03-01"},
        {2016, 1, 1, 40000, "2125-07-08"},
    };
    for (const DateStep &c : cases) {
        CDBDate d = MakeDate(c.y, c.m, c.d);
        // The sign selects the operator, since the step is passed as unsigned; casting -1 directly
        // would give a huge count.
        if (c.steps >= 0)
            d += static_cast<unsigned>(c.steps);
        else
            d -= static_cast<unsigned>(-c.steps);
        EXPECT_EQ(Str(d), c.expect) << c.y << "-" << c.m << "-" << c.d << " by " << c.steps;
    }
    CDBDate d = MakeDate(2016, 12, 31);
    ++d;
    EXPECT_EQ(Str(d), "2017-01-01");
    --d;
    --d;
    EXPECT_EQ(Str(d), "2016-12-30");

    // The result is left minus right in days and keeps its sign. The leap day makes this 2 in 2016
    // and 1 in 2017.
    EXPECT_EQ(MakeDate(2016, 3, 1) - MakeDate(2016, 2, 28), 2);
    EXPECT_EQ(MakeDate(2017, 3, 1) - MakeDate(2017, 2, 28), 1);
    EXPECT_EQ(MakeDate(2016, 2, 28) - MakeDate(2016, 3, 1), -2);
    EXPECT_EQ(MakeDate(2017, 1, 1) - MakeDate(2016, 1, 1), 366);
}

TEST(DBDateValue, ArithmeticIgnoresDaylightSavingChanges)
{
    // Across the European spring and autumn changes a day is 23 or 25 hours long.
    const char *old = std::getenv("TZ");
    // The text is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // old serves only as a null test.
    std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // These local midnights are 47 hours apart, so dividing elapsed seconds by 86400 would
    // truncate to 1. The autumn pair is 49 hours apart.
    EXPECT_EQ(MakeDate(2021, 3, 29) - MakeDate(2021, 3, 27), 2);
    EXPECT_EQ(MakeDate(2021, 11, 1) - MakeDate(2021, 10, 30), 2);
    CDBDate d = MakeDate(2021, 10, 31);
    // This day has 25 hours; adding 86400 seconds to its midnight would end at 23:00 on the same
    // date.
    d += 1;
    EXPECT_EQ(Str(d), "2021-11-01");
    d = MakeDate(2021, 3, 28);
    d -= 1;
    EXPECT_EQ(Str(d), "2021-03-27");
    // TZ applies to the whole process, so later tests need it back. An unset variable is removed
    // rather than set to empty, as the two can mean different zones.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DBDateValue, DayOfYearAndDayOfWeek)
{
    // 31 + 29 + 1 = 61 in a leap year, one less in 2017.
    EXPECT_EQ(MakeDate(2016, 3, 1).GetDayOfYear(), 61);
    EXPECT_EQ(MakeDate(2017, 3, 1).GetDayOfYear(), 60);
    EXPECT_EQ(MakeDate(2016, 1, 1).GetDayOfYear(), 1);
    EXPECT_EQ(MakeDate(2016, 12, 31).GetDayOfYear(), 366);
    EXPECT_EQ(MakeDate(2100, 12, 31).GetDayOfYear(), 365);
    EXPECT_EQ(MakeDate(2000, 12, 31).GetDayOfYear(), 366);
    // An unchecked month out of range gives no out-of-bounds read.
    EXPECT_EQ(MakeDate(2016, 13, 5).GetDayOfYear(), 5);

    // Days count from Sunday as 0, so the 6 at the end is a Saturday.
    EXPECT_EQ(MakeDate(2016, 1, 1).GetDayOfWeek(), 5);  // Friday
    EXPECT_EQ(MakeDate(2016, 2, 29).GetDayOfWeek(), 1); // Monday
    EXPECT_EQ(MakeDate(2023, 1, 1).GetDayOfWeek(), 0);  // Sunday
    EXPECT_EQ(MakeDate(1970, 1, 1).GetDayOfWeek(), 4);  // Thursday
    EXPECT_EQ(MakeDate(2024, 12, 28).GetDayOfWeek(), 6);
}

TEST(DBDateValue, SecondsTodayAndNow)
{
    // Local noon of 2016-03-01 and the values derived from it.
    int64_t noon = OrxLocalSecs(2016, 3, 1, 12, 0, 0);

    // The time is passed in rather than read from the clock, which keeps the expected texts fixed.
    EXPECT_EQ(Str(CDBDate::Today(noon)), "2016-03-01");
    CDBDateTime now = CDBDateTime::Now(noon);
    EXPECT_EQ(Str(now), "2016-03-01 12:00:00");
    // GetSecs must undo Now exactly, back to the same second.
    EXPECT_EQ(now.GetSecs(now), noon);
    COrxString s;
    CDBDateTime::GetTimeString(noon + 61, s);
    EXPECT_STREQ(s.c_str(), "2016-03-01 12:01:01");

    CDBDateTime earlier = CDBDateTime::Now(noon - 2 * 86400);
    EXPECT_EQ(Str(earlier), "2016-02-28 12:00:00");
    // Date-times subtract to seconds, whereas plain dates subtract to days.
    EXPECT_EQ(now - earlier, 2 * 86400);
    EXPECT_EQ(earlier - now, -2 * 86400);

    CDBDateTime late = CDBDateTime::Now(noon);
    late.SetMon(12);
    late.SetDay(31);
    // The step is in seconds here, so 86400 moves one day and carries through month and year while
    // the hour stays.
    late += 86400;
    EXPECT_EQ(Str(late), "2017-01-01 12:00:00");
}
