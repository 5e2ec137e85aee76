#include "db/db_datetime.h"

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
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A NUL-terminated copy of at most the first len characters, so the fixed-position
// conversions never read past what the caller gave.
struct BoundedText {
    char buf[64];
    BoundedText(const char *text, int len)
    {
        int n = len < static_cast<int>(sizeof buf) - 1 ? len : static_cast<int>(sizeof buf) - 1;
        std::memcpy(buf, text, static_cast<size_t>(n));
        buf[n] = '\0';
    }
    int At(int offset) const { return std::atoi(buf + offset); }
};

} // namespace

// ---------------------------------------------------------------- CDBDate

CDBDate::CDBDate() : m_nYear(1970), m_nMonth(1), m_nDay(1), m_pImpl(nullptr)
{
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBDate::CDBDate(const CDBDate &other) : m_pImpl(nullptr)
{
    other.Apply();
    m_nYear = other.m_nYear;
    m_nMonth = other.m_nMonth;
    m_nDay = other.m_nDay;
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBDate::~CDBDate() { Drop(); }

CDBDate &CDBDate::operator=(const CDBDate &other)
{
    if (this == &other)
        return *this;
    Drop();
    other.Apply();
    m_nYear = other.m_nYear;
    m_nMonth = other.m_nMonth;
    m_nDay = other.m_nDay;
    return *this;
}

CDBDate &CDBDate::operator=(const ORX_CODEC::COrxDate &other)
{
    Drop();
    m_nYear = other.m_year;
    m_nMonth = other.m_month;
    m_nDay = other.m_day;
    return *this;
}

void CDBDate::Apply() const
{
    if (m_pImpl) {
        CDBDateImpl *impl = m_pImpl;
        impl->Get(m_nYear, m_nMonth, m_nDay);
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBDate::Drop()
{
    if (m_pImpl) {
        CDBDateImpl *impl = m_pImpl;
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBDate::Release() { Drop(); }

void CDBDate::SetDBDateImpl(CDBDateImpl *impl)
{
    if (impl == m_pImpl)
        return;
    Drop();
    m_pImpl = impl;
}

void CDBDate::FlushDate() const { Apply(); }

void CDBDate::FlushDate(const char *text, int len)
{
    if (!text || len < 10)
        return;
    Drop();
    BoundedText t(text, len);
    m_nYear = static_cast<int16_t>(t.At(0));
    m_nMonth = static_cast<uint8_t>(t.At(5));
    m_nDay = static_cast<uint8_t>(t.At(8));
}

static auto Key(const CDBDate &v) { return std::make_tuple(v.GetYear(), v.GetMon(), v.GetDay()); }
bool CDBDate::operator<(const CDBDate &o) const { return Key(*this) < Key(o); }
bool CDBDate::operator<=(const CDBDate &o) const { return Key(*this) <= Key(o); }
bool CDBDate::operator>(const CDBDate &o) const { return Key(*this) > Key(o); }
bool CDBDate::operator>=(const CDBDate &o) const { return Key(*this) >= Key(o); }
bool CDBDate::operator==(const CDBDate &o) const { return Key(*this) == Key(o); }

void CDBDate::SetYear(int16_t v)
{
    Drop();
    m_nYear = v;
}
void CDBDate::SetMon(uint8_t v)
{
    Drop();
    m_nMonth = v;
}
void CDBDate::SetDay(uint8_t v)
{
    Drop();
    m_nDay = v;
}
int16_t CDBDate::GetYear() const
{
    Apply();
    return m_nYear;
}
uint8_t CDBDate::GetMon() const
{
    Apply();
    return m_nMonth;
}
uint8_t CDBDate::GetDay() const
{
    Apply();
    return m_nDay;
}

CDBDate &CDBDate::operator+=(unsigned days)
{
    Apply();
    int64_t y, m, d;
    CivilFromDays(DaysFromCivil(m_nYear, m_nMonth, m_nDay) + static_cast<int64_t>(days), y, m, d);
    m_nYear = static_cast<int16_t>(y);
    m_nMonth = static_cast<uint8_t>(m);
    m_nDay = static_cast<uint8_t>(d);
    return *this;
}

CDBDate &CDBDate::operator-=(unsigned days)
{
    Apply();
    int64_t y, m, d;
    CivilFromDays(DaysFromCivil(m_nYear, m_nMonth, m_nDay) - static_cast<int64_t>(days), y, m, d);
    m_nYear = static_cast<int16_t>(y);
    m_nMonth = static_cast<uint8_t>(m);
    m_nDay = static_cast<uint8_t>(d);
    return *this;
}

CDBDate &CDBDate::operator++() { return *this += 1u; }
CDBDate &CDBDate::operator--() { return *this -= 1u; }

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
    d.m_nYear = static_cast<int16_t>(tmv.tm_year + 1900);
    d.m_nMonth = static_cast<uint8_t>(tmv.tm_mon + 1);
    d.m_nDay = static_cast<uint8_t>(tmv.tm_mday);
    return d;
}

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

int CDBDate::GetDayOfWeek() const
{
    Apply();
    // 1970-01-01 was a Thursday.
    int64_t w = (DaysFromCivil(m_nYear, m_nMonth, m_nDay) + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

void CDBDate::ToString(COrxString &out) const
{
    Apply();
    char buf[BUF_SIZE];
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d", m_nYear, m_nMonth, m_nDay);
    out.assign(buf, static_cast<unsigned>(n));
}

void CDBDate::ToJsonString(COrxString &out) const
{
    Apply();
    char buf[BUF_SIZE];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", m_nYear, m_nMonth, m_nDay);
    out.assign(buf, static_cast<unsigned>(n));
}

// ---------------------------------------------------------------- CDBTime

CDBTime::CDBTime() : m_nHour(0), m_nMinute(0), m_nSecond(0), m_pImpl(nullptr)
{
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBTime::CDBTime(const CDBTime &other) : m_pImpl(nullptr)
{
    other.Apply();
    m_nHour = other.m_nHour;
    m_nMinute = other.m_nMinute;
    m_nSecond = other.m_nSecond;
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBTime::~CDBTime() { Drop(); }

CDBTime &CDBTime::operator=(const CDBTime &other)
{
    if (this == &other)
        return *this;
    Drop();
    other.Apply();
    m_nHour = other.m_nHour;
    m_nMinute = other.m_nMinute;
    m_nSecond = other.m_nSecond;
    return *this;
}

CDBTime &CDBTime::operator=(const ORX_CODEC::COrxTime &other)
{
    Drop();
    m_nHour = other.m_hour;
    m_nMinute = other.m_minute;
    m_nSecond = other.m_second;
    return *this;
}

void CDBTime::Apply() const
{
    if (m_pImpl) {
        CDBTimeImpl *impl = m_pImpl;
        impl->Get(m_nHour, m_nMinute, m_nSecond);
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBTime::Drop()
{
    if (m_pImpl) {
        CDBTimeImpl *impl = m_pImpl;
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBTime::Release() { Drop(); }

void CDBTime::SetDBTimeImpl(CDBTimeImpl *impl)
{
    if (impl == m_pImpl)
        return;
    Drop();
    m_pImpl = impl;
}

void CDBTime::FlushTime() const { Apply(); }

void CDBTime::FlushTime(const char *text, int len)
{
    if (!text || len < 8)
        return;
    Drop();
    BoundedText t(text, len);
    m_nHour = static_cast<uint8_t>(t.At(0));
    m_nMinute = static_cast<uint8_t>(t.At(3));
    m_nSecond = static_cast<uint8_t>(t.At(6));
}

static auto Key(const CDBTime &v) { return std::make_tuple(v.GetHour(), v.GetMinute(), v.GetSecond()); }
bool CDBTime::operator<(const CDBTime &o) const { return Key(*this) < Key(o); }
bool CDBTime::operator<=(const CDBTime &o) const { return Key(*this) <= Key(o); }
bool CDBTime::operator>(const CDBTime &o) const { return Key(*this) > Key(o); }
bool CDBTime::operator>=(const CDBTime &o) const { return Key(*this) >= Key(o); }
bool CDBTime::operator==(const CDBTime &o) const { return Key(*this) == Key(o); }

void CDBTime::SetHour(uint8_t v)
{
    Drop();
    m_nHour = v;
}
void CDBTime::SetMinute(uint8_t v)
{
    Drop();
    m_nMinute = v;
}
void CDBTime::SetSecond(uint8_t v)
{
    Drop();
    m_nSecond = v;
}
uint8_t CDBTime::GetHour() const
{
    Apply();
    return m_nHour;
}
uint8_t CDBTime::GetMinute() const
{
    Apply();
    return m_nMinute;
}
uint8_t CDBTime::GetSecond() const
{
    Apply();
    return m_nSecond;
}

void CDBTime::ToString(COrxString &out) const
{
    Apply();
    char buf[BUF_SIZE];
    int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", m_nHour, m_nMinute, m_nSecond);
    out.assign(buf, static_cast<unsigned>(n));
}

// ---------------------------------------------------------------- CDBDateTime

CDBDateTime::CDBDateTime()
    : m_nYear(1970), m_nMonth(1), m_nDay(1), m_nHour(0), m_nMinute(0), m_nSecond(0), m_pImpl(nullptr)
{
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBDateTime::CDBDateTime(const CDBDateTime &other) : m_pImpl(nullptr)
{
    other.Apply();
    m_nYear = other.m_nYear;
    m_nMonth = other.m_nMonth;
    m_nDay = other.m_nDay;
    m_nHour = other.m_nHour;
    m_nMinute = other.m_nMinute;
    m_nSecond = other.m_nSecond;
    std::memset(m_szBuf, 0, sizeof m_szBuf);
}

CDBDateTime::~CDBDateTime() { Drop(); }

CDBDateTime &CDBDateTime::operator=(const CDBDateTime &other)
{
    if (this == &other)
        return *this;
    Drop();
    other.Apply();
    m_nYear = other.m_nYear;
    m_nMonth = other.m_nMonth;
    m_nDay = other.m_nDay;
    m_nHour = other.m_nHour;
    m_nMinute = other.m_nMinute;
    m_nSecond = other.m_nSecond;
    return *this;
}

CDBDateTime &CDBDateTime::operator=(const ORX_CODEC::COrxDateTime &other)
{
    Drop();
    m_nYear = other.m_year;
    m_nMonth = other.m_month;
    m_nDay = other.m_day;
    m_nHour = other.m_hour;
    m_nMinute = other.m_minute;
    m_nSecond = other.m_second;
    return *this;
}

CDBDateTime &CDBDateTime::operator=(const CDBDate &date)
{
    Drop();
    m_nYear = date.GetYear();
    m_nMonth = date.GetMon();
    m_nDay = date.GetDay();
    m_nHour = m_nMinute = m_nSecond = 0;
    return *this;
}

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

void CDBDateTime::Apply() const
{
    if (m_pImpl) {
        CDBDateTimeImpl *impl = m_pImpl;
        impl->Get(m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond);
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBDateTime::Drop()
{
    if (m_pImpl) {
        CDBDateTimeImpl *impl = m_pImpl;
        m_pImpl = nullptr;
        impl->Release();
    }
}

void CDBDateTime::Release() { Drop(); }

void CDBDateTime::SetDBDateTimeImpl(CDBDateTimeImpl *impl)
{
    if (impl == m_pImpl)
        return;
    Drop();
    m_pImpl = impl;
}

void CDBDateTime::FlushDateTime() const { Apply(); }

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

static auto Key(const CDBDateTime &v)
{
    return std::make_tuple(v.GetYear(), v.GetMon(), v.GetDay(), v.GetHour(), v.GetMinute(), v.GetSecond());
}
bool CDBDateTime::operator<(const CDBDateTime &o) const { return Key(*this) < Key(o); }
bool CDBDateTime::operator<=(const CDBDateTime &o) const { return Key(*this) <= Key(o); }
bool CDBDateTime::operator>(const CDBDateTime &o) const { return Key(*this) > Key(o); }
bool CDBDateTime::operator>=(const CDBDateTime &o) const { return Key(*this) >= Key(o); }
bool CDBDateTime::operator==(const CDBDateTime &o) const { return Key(*this) == Key(o); }

#define ORX_DBDT_FIELD(Name, Type, member)   \
    void CDBDateTime::Set##Name(Type v)      \
    {                                        \
        Drop();                              \
        member = v;                          \
    }                                        \
    Type CDBDateTime::Get##Name() const      \
    {                                        \
        Apply();                             \
        return member;                       \
    }
ORX_DBDT_FIELD(Year, int16_t, m_nYear)
ORX_DBDT_FIELD(Mon, uint8_t, m_nMonth)
ORX_DBDT_FIELD(Day, uint8_t, m_nDay)
ORX_DBDT_FIELD(Hour, uint8_t, m_nHour)
ORX_DBDT_FIELD(Minute, uint8_t, m_nMinute)
ORX_DBDT_FIELD(Second, uint8_t, m_nSecond)
#undef ORX_DBDT_FIELD

ORX_CODEC::COrxDateTime CDBDateTime::ToCodec() const
{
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

int64_t CDBDateTime::GetSecs(const CDBDateTime &v) const
{
    ORX_CODEC::COrxDateTime c = v.ToCodec();
    return c.GetSecs(c);
}

CDBDateTime &CDBDateTime::operator+=(const int &secs)
{
    int64_t t = GetSecs(*this) + secs;
    *this = Now(t);
    return *this;
}

CDBDateTime CDBDateTime::Now(int64_t t)
{
    ORX_CODEC::COrxDateTime c;
    ORX_CODEC::COrxDateTime::GetDateTimeFromSecs(c, t);
    CDBDateTime v;
    v = c;
    return v;
}

void CDBDateTime::GetTimeString(int64_t t, COrxString &out) { Now(t).ToString(out); }

void CDBDateTime::ToString(COrxString &out) const
{
    Apply();
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m_nYear, m_nMonth, m_nDay, m_nHour,
                          m_nMinute, m_nSecond);
    out.assign(buf, static_cast<unsigned>(n));
}

void CDBDateTime::ToJsonString(COrxString &out) const
{
    Apply();
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", m_nYear, m_nMonth, m_nDay, m_nHour,
                          m_nMinute, m_nSecond);
    out.assign(buf, static_cast<unsigned>(n));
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
CDBDate &operator<<(CDBDate &v, const ORX_CODEC::COrxDate &c) { return v = c; }
CDBTime &operator<<(CDBTime &v, const ORX_CODEC::COrxTime &c) { return v = c; }
CDBDateTime &operator<<(CDBDateTime &v, const ORX_CODEC::COrxDateTime &c) { return v = c; }
