/*
 * Converts the date and time value types between calendar fields, seconds since the epoch and
 * text, and orders them. Date-time arithmetic turns fields into seconds with mktime, works on the
 * seconds, and for a sum goes back to fields through localtime_r, so both directions follow the
 * system's time zone rules. The comparisons and the text operators work on the fields alone and
 * need no time zone.
 */
#include "orx/codec/orx_codec/orx_datetime.h"

#include <ace/OS_Memory.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {
int64_t SecsOf(const ORX_CODEC::COrxDateTime &v)
{
    return OrxLocalSecs(v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second);
}
} // namespace

int64_t OrxLocalSecs(int year, int month, int day, int hour, int minute, int second)
{
    // mktime counts years from 1900 and months from 0, so 2016-01 goes in as 116 and 0. It also
    // carries out-of-range fields over: month 13 of 2016 becomes January 2017. A time it cannot
    // represent comes back as -1.
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1; // the system's rules decide the daylight-saving offset
    return static_cast<int64_t>(mktime(&t));
}

int64_t COrxGetTime::m_zero_local_time = OrxLocalSecs(2016, 1, 1, 0, 0, 0);

void COrxGetTime::get_time_r(int64_t t, int64_t /*zero*/, struct tm &out)
{
    // The system's local-time call follows daylight-saving changes that a fixed offset from
    // the zero point would miss.
    time_t tt = static_cast<time_t>(t);
    // On failure the fields are zeroed rather than left unset; GetDateTimeFromSecs then yields
    // year 1900, month 1, day 0.
    if (!localtime_r(&tt, &out))
        out = {};
    // Cleared in summer too, so callers cannot tell from the result whether daylight saving
    // applied.
    out.tm_isdst = 0;
}

namespace ORX_CODEC {

// Tuples compare from the first element on, so the largest unit must come first: 2016-02-01 sorts
// after 2016-01-31 because the month decides before the day is looked at.
static auto Key(const COrxDateTime &v)
{
    return std::make_tuple(v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second);
}
bool COrxDateTime::operator<(const COrxDateTime &o) const { return Key(*this) < Key(o); }
bool COrxDateTime::operator<=(const COrxDateTime &o) const { return Key(*this) <= Key(o); }
bool COrxDateTime::operator==(const COrxDateTime &o) const { return Key(*this) == Key(o); }

// Counts elapsed seconds, not calendar days: midnight to midnight is 86400 apart, but 82800 or
// 90000 across a one-hour daylight-saving change.
int64_t COrxDateTime::operator-(const COrxDateTime &o) const { return SecsOf(*this) - SecsOf(o); }

COrxDateTime &COrxDateTime::operator+=(int32_t secs)
{
    // The round trip through seconds does all the carrying: 2016-12-31 23:59:59 plus 1 becomes
    // 2017-01-01 00:00:00. A negative count moves back.
    GetDateTimeFromSecs(*this, SecsOf(*this) + secs);
    return *this;
}

int64_t COrxDateTime::GetSecs(const COrxDateTime &v) const { return SecsOf(v); }

void COrxDateTime::GetDateTimeFromSecs(COrxDateTime &out, int64_t secs)
{
    struct tm t;
    COrxGetTime::get_time(secs, t);
    out.m_year = static_cast<int16_t>(t.tm_year + 1900);
    out.m_month = static_cast<uint8_t>(t.tm_mon + 1);
    out.m_day = static_cast<uint8_t>(t.tm_mday);
    out.m_hour = static_cast<uint8_t>(t.tm_hour);
    out.m_minute = static_cast<uint8_t>(t.tm_min);
    out.m_second = static_cast<uint8_t>(t.tm_sec);
}

void COrxDateTime::GetTimeString(COrxString &out, int64_t secs)
{
    COrxDateTime v;
    GetDateTimeFromSecs(v, secs);
    out << v;
}

void COrxDateTime::Now(COrxDateTime &out) { GetDateTimeFromSecs(out, OrxThreadCachedTime()); }

static auto Key(const COrxDate &v) { return std::make_tuple(v.m_year, v.m_month, v.m_day); }
bool COrxDate::operator<(const COrxDate &o) const { return Key(*this) < Key(o); }
bool COrxDate::operator<=(const COrxDate &o) const { return Key(*this) <= Key(o); }
bool COrxDate::operator==(const COrxDate &o) const { return Key(*this) == Key(o); }

static auto Key(const COrxTime &v) { return std::make_tuple(v.m_hour, v.m_minute, v.m_second); }
bool COrxTime::operator<(const COrxTime &o) const { return Key(*this) < Key(o); }
bool COrxTime::operator<=(const COrxTime &o) const { return Key(*this) <= Key(o); }
bool COrxTime::operator==(const COrxTime &o) const { return Key(*this) == Key(o); }

void COrxBlob::FreeBuffer()
{
    // The length, not the pointer, decides whether there is a block to free. Both are reset
    // afterwards, so a second call does nothing.
    if (m_nLen != 0)
        ACE_OS::free(m_pData);
    m_pData = nullptr;
    m_nLen = 0;
}

} // namespace ORX_CODEC

using ORX_CODEC::COrxDate;
using ORX_CODEC::COrxDateTime;
using ORX_CODEC::COrxTime;

COrxString &operator<<(COrxString &s, const COrxDateTime &v)
{
    char buf[64];
    // The widths are minimums, yet the widest field values, a six-character year and three-digit
    // bytes, make 26 characters. The text is therefore never cut, and n is its true length.
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.m_year, v.m_month, v.m_day,
                          v.m_hour, v.m_minute, v.m_second);
    return s.assign(buf, static_cast<unsigned>(n));
}

COrxString &operator<<(COrxString &s, const COrxDate &v)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.m_year, v.m_month, v.m_day);
    return s.assign(buf, static_cast<unsigned>(n));
}

COrxString &operator<<(COrxString &s, const COrxTime &v)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.m_hour, v.m_minute, v.m_second);
    return s.assign(buf, static_cast<unsigned>(n));
}

COrxDateTime &operator<<(COrxDateTime &v, const COrxString &s)
{
    // The full form has 19 characters, with fields starting at 0, 5, 8, 11, 14 and 17. atoi stops
    // at the first non-digit after a number, so the separators end each field without being
    // checked themselves.
    if (s.length() <= 18)
        return v;
    const char *p = s.c_str();
    v.m_year = static_cast<int16_t>(std::atoi(p));
    v.m_month = static_cast<uint8_t>(std::atoi(p + 5));
    v.m_day = static_cast<uint8_t>(std::atoi(p + 8));
    v.m_hour = static_cast<uint8_t>(std::atoi(p + 11));
    v.m_minute = static_cast<uint8_t>(std::atoi(p + 14));
    v.m_second = static_cast<uint8_t>(std::atoi(p + 17));
    return v;
}

COrxDate &operator<<(COrxDate &v, const COrxString &s)
{
    // The date form needs 10 characters; longer text is accepted and the rest ignored, so a full
    // date-time text also yields its date.
    if (s.length() <= 9)
        return v;
    const char *p = s.c_str();
    v.m_year = static_cast<int16_t>(std::atoi(p));
    v.m_month = static_cast<uint8_t>(std::atoi(p + 5));
    v.m_day = static_cast<uint8_t>(std::atoi(p + 8));
    return v;
}

COrxTime &operator<<(COrxTime &v, const COrxString &s)
{
    // The time form needs 8 characters and must start with the hour; a date in front would be read
    // as the time.
    if (s.length() <= 7)
        return v;
    const char *p = s.c_str();
    v.m_hour = static_cast<uint8_t>(std::atoi(p));
    v.m_minute = static_cast<uint8_t>(std::atoi(p + 3));
    v.m_second = static_cast<uint8_t>(std::atoi(p + 6));
    return v;
}
