/*
 * Implements date, time and date-time values held as plain numeric fields, beside which a value
 * can be pending until it is applied. Methods that work on the fields of an existing value
 * directly first call Apply, to read, or Drop, to overwrite. Macros generate what the date and the
 * time have in common, while the date-time is mostly written out. Day arithmetic goes through a
 * day count since 1970-01-01, second arithmetic through the codec type, and text is parsed at
 * fixed character positions.
 */
#include "orx/db/db_datetime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date. Pure calendar arithmetic, so date
// steps and differences do not depend on the time zone or on daylight-saving changes.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the very end of its year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative years are
    // shifted by 399 first to round down and keep yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    // (153 * mp + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 in this count. That date has era 4, yoe 369, doy 306
    // and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. For z = 0 it
// finds era 4, yoe 369, doy 306 and mp 10, which is 1970-01-01.
void CivilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days accumulated within the era, so that dividing by 365
    // gives the right year even on the last day of a leap year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the previous March-based year, so they get their
    // calendar year back here.
    y = yoe + era * 400 + (m <= 2);
}

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A NUL-terminated copy of at most the first len characters, so the fixed-position
// conversions never read past what the caller gave.
struct BoundedText {
    char buf[64];
    // The length must not be negative, since it becomes a size for memcpy; the parsers here ensure
    // that by rejecting short texts first. Text beyond 63 characters is cut off.
    BoundedText(const char *text, int len)
    {
        int n = len < static_cast<int>(sizeof buf) - 1 ? len : static_cast<int>(sizeof buf) - 1;
        std::memcpy(buf, text, static_cast<size_t>(n));
        buf[n] = '\0';
    }
    // atoi stops at the first character that is not a digit, so a field ends at its separator: in
    // "2024-03-15", offset 5 reads "03-15" and gives 3. Text without a number at the offset gives
    // 0.
    int At(int offset) const { return std::atoi(buf + offset); }
};

// Formats into a string (replacing it); the longest value text fits the buffer.
__attribute__((format(printf, 2, 3))) void AssignFormatted(COrxString &out, const char *fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out.assign(buf, static_cast<unsigned>(n));
}

} // namespace

// Comparison in field order; the keys read through the getters, so pending values apply.
#define ORX_DB_COMPARISONS(Class)                                                     \
    bool Class::operator<(const Class &o) const { return Key(*this) < Key(o); }   \
    bool Class::operator<=(const Class &o) const { return Key(*this) <= Key(o); } \
    bool Class::operator>(const Class &o) const { return Key(*this) > Key(o); }   \
    bool Class::operator>=(const Class &o) const { return Key(*this) >= Key(o); } \
    bool Class::operator==(const Class &o) const { return Key(*this) == Key(o); }

// Setting a field drops a pending value; reading one applies it.
#define ORX_DB_FIELD(Class, Name, Type, member) \
    void Class::Set##Name(Type v)                \
    {                                            \
        Drop();                                  \
        member = v;                              \
    }                                            \
    Type Class::Get##Name() const                \
    {                                            \
        Apply();                                 \
        return member;                           \
    }

// A field as (Name, Type, member, codec member, offset in the text).
#define ORX_DB_F_NAME(Name, Type, member, codec, at) Name
#define ORX_DB_F_TYPE(Name, Type, member, codec, at) Type
#define ORX_DB_F_MEMBER(Name, Type, member, codec, at) member
#define ORX_DB_F_CODEC(Name, Type, member, codec, at) codec
#define ORX_DB_F_AT(Name, Type, member, codec, at) at
// The arguments are expanded before they are pasted or passed on.
#define ORX_DB_CAT(a, b) ORX_DB_CAT_(a, b)
// The extra level is needed because ## pastes its operands unexpanded. Through ORX_DB_CAT, the
// name is first picked out of the field tuple, so Get and Year become GetYear.
#define ORX_DB_CAT_(a, b) a##b
// Passing the arguments through __VA_ARGS__ expands the selectors first, so ORX_DB_FIELD receives
// a plain class, name, type and member.
#define ORX_DB_FIELD_OF(...) ORX_DB_FIELD(__VA_ARGS__)
// F is a whole parenthesised tuple, so writing it after a selector's name forms that selector's
// call.
#define ORX_DB_F_ACCESSORS(F) ORX_DB_FIELD_OF(ORX_DB_CLASS, ORX_DB_F_NAME F, ORX_DB_F_TYPE F, ORX_DB_F_MEMBER F)
// For the year of a date this becomes m_nYear = other.m_year;
#define ORX_DB_F_FROM_CODEC(F) ORX_DB_F_MEMBER F = other.ORX_DB_F_CODEC F;
// For the year of a date this becomes m_nYear = static_cast<int16_t>(t.At(0)); the values are
// narrowed to the field's type without a range check.
#define ORX_DB_F_FROM_TEXT(F) ORX_DB_F_MEMBER F = static_cast<ORX_DB_F_TYPE F>(t.At(ORX_DB_F_AT F));
#define ORX_DB_F_GET(F) v.ORX_DB_CAT(Get, ORX_DB_F_NAME F)()

// What a date and a time share, for a class of three fields A, B, C (ORX_DB_CLASS names it): the
// copies, the codec value's assignment, the fixed-position text's read (nothing read from a
// shorter text), the comparisons and the accessors.
#define ORX_DB_THREE_FIELD_VALUE(Codec, Flush, textLen, A, B, C)                                     \
    ORX_DB_CLASS::ORX_DB_CLASS(const ORX_DB_CLASS &other) = default;                                 \
    ORX_DB_CLASS::~ORX_DB_CLASS() = default;                                                         \
    ORX_DB_CLASS &ORX_DB_CLASS::operator=(const ORX_DB_CLASS &other) = default;                      \
    ORX_DB_CLASS &ORX_DB_CLASS::operator=(const ORX_CODEC::Codec &other)                             \
    {                                                                                                \
        Drop();                                                                                      \
        ORX_DB_F_FROM_CODEC(A) ORX_DB_F_FROM_CODEC(B) ORX_DB_F_FROM_CODEC(C) return *this;           \
    }                                                                                                \
    void ORX_DB_CLASS::Flush() const { Apply(); }                                                    \
    void ORX_DB_CLASS::Flush(const char *text, int len)                                              \
    {                                                                                                \
        if (!text || len < textLen)                                                                  \
            return;                                                                                  \
        Drop();                                                                                      \
        BoundedText t(text, len);                                                                    \
        ORX_DB_F_FROM_TEXT(A) ORX_DB_F_FROM_TEXT(B) ORX_DB_F_FROM_TEXT(C)                            \
    }                                                                                                \
    static auto Key(const ORX_DB_CLASS &v)                                                           \
    {                                                                                                \
        return std::make_tuple(ORX_DB_F_GET(A), ORX_DB_F_GET(B), ORX_DB_F_GET(C));                  \
    }                                                                                                \
    ORX_DB_COMPARISONS(ORX_DB_CLASS)                                                                 \
    ORX_DB_F_ACCESSORS(A) ORX_DB_F_ACCESSORS(B) ORX_DB_F_ACCESSORS(C)

// ---------------------------------------------------------------- CDBDate

CDBDate::CDBDate() : m_nYear(1970), m_nMonth(1), m_nDay(1) {}
#define ORX_DB_CLASS CDBDate
// The text layout is YYYY-MM-DD: at least 10 characters, with the fields at 0, 5 and 8. The
// separators themselves are not examined.
ORX_DB_THREE_FIELD_VALUE(COrxDate, FlushDate, 10, (Year, int16_t, m_nYear, m_year, 0),
                         (Mon, uint8_t, m_nMonth, m_month, 5), (Day, uint8_t, m_nDay, m_day, 8))
#undef ORX_DB_CLASS

CDBDate &CDBDate::AddDays(int64_t days)
{
    // The fields are used directly below, so a pending value has to be brought into them first.
    Apply();
    int64_t y, m, d;
    // Going through the day count handles month ends and leap years: 2024-02-28 plus 2 days is
    // 2024-03-01.
    CivilFromDays(DaysFromCivil(m_nYear, m_nMonth, m_nDay) + days, y, m, d);
    m_nYear = static_cast<int16_t>(y);
    m_nMonth = static_cast<uint8_t>(m);
    m_nDay = static_cast<uint8_t>(d);
    return *this;
}

CDBDate &CDBDate::operator+=(unsigned days) { return AddDays(static_cast<int64_t>(days)); }
// The count is widened before it is negated; negating the unsigned value itself would wrap,
// turning 1 into 4294967295.
CDBDate &CDBDate::operator-=(unsigned days) { return AddDays(-static_cast<int64_t>(days)); }
CDBDate &CDBDate::operator++() { return *this += 1u; }
CDBDate &CDBDate::operator--() { return *this -= 1u; }

// The difference in days, positive when this date is the later one: 2024-03-01 minus 2024-02-28 is
// 2.
int CDBDate::operator-(const CDBDate &o) const
{
    Apply();
    o.Apply();
    return static_cast<int>(DaysFromCivil(m_nYear, m_nMonth, m_nDay) - DaysFromCivil(o.m_nYear, o.m_nMonth, o.m_nDay));
}

CDBDate CDBDate::Today(int64_t t)
{
    struct tm tmv;
    COrxGetTime::get_time(t, tmv);
    CDBDate d;
    // struct tm counts years from 1900 and months from 0.
    d.m_nYear = static_cast<int16_t>(tmv.tm_year + 1900);
    d.m_nMonth = static_cast<uint8_t>(tmv.tm_mon + 1);
    d.m_nDay = static_cast<uint8_t>(tmv.tm_mday);
    return d;
}

// Counts from 1 for January 1. The table holds the days before each month of a common year, and a
// leap year adds one from March on: 2024-03-01 is 59 + 1 + 1 = 61. With a month outside 1..12 the
// day is returned as it stands, which also keeps the table index in range.
int CDBDate::GetDayOfYear() const
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    Apply();
    if (m_nMonth < 1 || m_nMonth > 12)
        return m_nDay;
    int n = before[m_nMonth - 1] + m_nDay;
    if (m_nMonth > 2 && IsLeap(m_nYear))
        ++n;
    return n;
}

// Sunday is 0 and Saturday is 6.
int CDBDate::GetDayOfWeek() const
{
    Apply();
    // 1970-01-01 was a Thursday.
    int64_t w = (DaysFromCivil(m_nYear, m_nMonth, m_nDay) + 4) % 7;
    // The remainder is negative for dates far enough before 1970: 1969-12-27 is day -5, which
    // gives -1 and is corrected to 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// The year is not padded here, so year 5 starts with "5-", where ToJsonString writes "0005-".
void CDBDate::ToString(COrxString &out) const
{
    Apply();
    AssignFormatted(out, "%d-%02d-%02d", m_nYear, m_nMonth, m_nDay);
}

void CDBDate::ToJsonString(COrxString &out) const
{
    Apply();
    AssignFormatted(out, "%04d-%02d-%02d", m_nYear, m_nMonth, m_nDay);
}

// ---------------------------------------------------------------- CDBTime

CDBTime::CDBTime() : m_nHour(0), m_nMinute(0), m_nSecond(0) {}
#define ORX_DB_CLASS CDBTime
// The text layout is HH:MM:SS: at least 8 characters, with the fields at 0, 3 and 6.
ORX_DB_THREE_FIELD_VALUE(COrxTime, FlushTime, 8, (Hour, uint8_t, m_nHour, m_hour, 0),
                         (Minute, uint8_t, m_nMinute, m_minute, 3), (Second, uint8_t, m_nSecond, m_second, 6))
#undef ORX_DB_CLASS

void CDBTime::ToString(COrxString &out) const
{
    Apply();
    AssignFormatted(out, "%02d:%02d:%02d", m_nHour, m_nMinute, m_nSecond);
}

// ---------------------------------------------------------------- CDBDateTime

CDBDateTime::CDBDateTime() : m_nYear(1970), m_nMonth(1), m_nDay(1), m_nHour(0), m_nMinute(0), m_nSecond(0) {}
CDBDateTime::CDBDateTime(const CDBDateTime &other) = default;
CDBDateTime::~CDBDateTime() = default;
CDBDateTime &CDBDateTime::operator=(const CDBDateTime &other) = default;

CDBDateTime &CDBDateTime::operator=(const ORX_CODEC::COrxDateTime &other)
{
    // Without this, a value still pending from before could replace the fields assigned below at
    // the next read.
    Drop();
    m_nYear = other.m_year;
    m_nMonth = other.m_month;
    m_nDay = other.m_day;
    m_nHour = other.m_hour;
    m_nMinute = other.m_minute;
    m_nSecond = other.m_second;
    return *this;
}

// The result is midnight at the start of the given date. Reading through the getters applies a
// value still pending in the source.
CDBDateTime &CDBDateTime::operator=(const CDBDate &date)
{
    Drop();
    m_nYear = date.GetYear();
    m_nMonth = date.GetMon();
    m_nDay = date.GetDay();
    m_nHour = m_nMinute = m_nSecond = 0;
    return *this;
}

// No date is known here, so year, month and day become 0 instead of the constructor's 1970-01-01.
// Such values compare by their time alone among themselves and sort before those with a positive
// year.
CDBDateTime &CDBDateTime::operator=(const CDBTime &time)
{
    Drop();
    m_nHour = time.GetHour();
    m_nMinute = time.GetMinute();
    m_nSecond = time.GetSecond();
    m_nYear = 0;
    m_nMonth = m_nDay = 0;
    return *this;
}

void CDBDateTime::FlushDateTime() const { Apply(); }

// Expects YYYY-MM-DD HH:MM:SS, which is 19 characters. A null or shorter text leaves the value as
// it was, pending part included; anything after the seconds, such as a fraction, is ignored.
void CDBDateTime::FlushDateTime(const char *text, int len)
{
    if (!text || len < 19)
        return;
    Drop();
    BoundedText t(text, len);
    m_nYear = static_cast<int16_t>(t.At(0));
    m_nMonth = static_cast<uint8_t>(t.At(5));
    m_nDay = static_cast<uint8_t>(t.At(8));
    m_nHour = static_cast<uint8_t>(t.At(11));
    m_nMinute = static_cast<uint8_t>(t.At(14));
    m_nSecond = static_cast<uint8_t>(t.At(17));
}

// Has to stand before the comparisons that use it, because its return type is deduced from the
// body. The tuple compares from the year down to the second, so a later field counts only when the
// earlier ones are equal.
static auto Key(const CDBDateTime &v)
{
    return std::make_tuple(v.GetYear(), v.GetMon(), v.GetDay(), v.GetHour(), v.GetMinute(), v.GetSecond());
}
ORX_DB_COMPARISONS(CDBDateTime)

ORX_DB_FIELD(CDBDateTime, Year, int16_t, m_nYear)
ORX_DB_FIELD(CDBDateTime, Mon, uint8_t, m_nMonth)
ORX_DB_FIELD(CDBDateTime, Day, uint8_t, m_nDay)
ORX_DB_FIELD(CDBDateTime, Hour, uint8_t, m_nHour)
ORX_DB_FIELD(CDBDateTime, Minute, uint8_t, m_nMinute)
ORX_DB_FIELD(CDBDateTime, Second, uint8_t, m_nSecond)

#undef ORX_DB_FIELD
#undef ORX_DB_COMPARISONS

ORX_CODEC::COrxDateTime CDBDateTime::ToCodec() const
{
    // The codec value is filled from the fields directly, so a pending value must be in them by
    // now.
    Apply();
    ORX_CODEC::COrxDateTime c;
    c.m_year = m_nYear;
    c.m_month = m_nMonth;
    c.m_day = m_nDay;
    c.m_hour = m_nHour;
    c.m_minute = m_nMinute;
    c.m_second = m_nSecond;
    return c;
}

int64_t CDBDateTime::operator-(const CDBDateTime &o) const { return ToCodec() - o.ToCodec(); }

// The result depends on the argument alone; the object it is called on plays no part.
int64_t CDBDateTime::GetSecs(const CDBDateTime &v) const
{
    ORX_CODEC::COrxDateTime c = v.ToCodec();
    return c.GetSecs(c);
}

// Converts to a second count, adds, and converts back, so carries into minutes, days or years are
// left to the codec's conversion. A negative argument moves the value back.
CDBDateTime &CDBDateTime::operator+=(const int &secs)
{
    int64_t t = GetSecs(*this) + secs;
    *this = Now(t);
    return *this;
}

// Converts the given second count and does not read a clock itself. It is the way back from
// GetSecs that operator+= relies on.
CDBDateTime CDBDateTime::Now(int64_t t)
{
    ORX_CODEC::COrxDateTime c;
    ORX_CODEC::COrxDateTime::GetDateTimeFromSecs(c, t);
    CDBDateTime v;
    v = c;
    return v;
}

void CDBDateTime::GetTimeString(int64_t t, COrxString &out) { Now(t).ToString(out); }

// Pads the year to four digits, so for years 0 to 9999 with two-digit fields the text has the
// 19-character layout that FlushDateTime reads.
void CDBDateTime::ToString(COrxString &out) const
{
    Apply();
    AssignFormatted(out, "%04d-%02d-%02d %02d:%02d:%02d", m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond);
}

void CDBDateTime::ToJsonString(COrxString &out) const
{
    Apply();
    AssignFormatted(out, "%d-%02d-%02d %02d:%02d:%02d", m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond);
}

// ---------------------------------------------------------------- free conversions

COrxString &operator<<(COrxString &s, const CDBDate &v)
{
    v.ToString(s);
    return s;
}
COrxString &operator<<(COrxString &s, const CDBTime &v)
{
    v.ToString(s);
    return s;
}
COrxString &operator<<(COrxString &s, const CDBDateTime &v)
{
    v.ToString(s);
    return s;
}
// Parses the string into the value. There is no error result: a string that is too short leaves
// the value unchanged.
CDBDate &operator<<(CDBDate &v, const COrxString &s)
{
    v.FlushDate(s.c_str(), static_cast<int>(s.length()));
    return v;
}
CDBTime &operator<<(CDBTime &v, const COrxString &s)
{
    v.FlushTime(s.c_str(), static_cast<int>(s.length()));
    return v;
}
CDBDateTime &operator<<(CDBDateTime &v, const COrxString &s)
{
    v.FlushDateTime(s.c_str(), static_cast<int>(s.length()));
    return v;
}

// The getters apply a pending value, so the codec side receives the current fields.
ORX_CODEC::COrxDate &operator<<(ORX_CODEC::COrxDate &c, const CDBDate &v)
{
    c.m_year = v.GetYear();
    c.m_month = v.GetMon();
    c.m_day = v.GetDay();
    return c;
}
ORX_CODEC::COrxTime &operator<<(ORX_CODEC::COrxTime &c, const CDBTime &v)
{
    c.m_hour = v.GetHour();
    c.m_minute = v.GetMinute();
    c.m_second = v.GetSecond();
    return c;
}
ORX_CODEC::COrxDateTime &operator<<(ORX_CODEC::COrxDateTime &c, const CDBDateTime &v)
{
    c.m_year = v.GetYear();
    c.m_month = v.GetMon();
    c.m_day = v.GetDay();
    c.m_hour = v.GetHour();
    c.m_minute = v.GetMinute();
    c.m_second = v.GetSecond();
    return c;
}
// These go the other way through the codec assignments above, which discard any value still
// pending in v.
CDBDate &operator<<(CDBDate &v, const ORX_CODEC::COrxDate &c) { return v = c; }
CDBTime &operator<<(CDBTime &v, const ORX_CODEC::COrxTime &c) { return v = c; }
CDBDateTime &operator<<(CDBDateTime &v, const ORX_CODEC::COrxDateTime &c) { return v = c; }
