// Local-time breakdown and the small value types that messages, codecs and the database carry.
#ifndef ORX_CODEC_ORX_CODEC_ORX_DATETIME_H_
#define ORX_CODEC_ORX_CODEC_ORX_DATETIME_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"

#include <cstdint>
#include <ctime>

class ORX_API COrxGetTime {
public:
    // Local calendar fields of t (seconds since the epoch), following the system's time zone
    // rules, daylight-saving changes included.
    static void get_time(int64_t t, struct tm &out) { get_time_r(t, m_zero_local_time, out); }
    // 2016-01-01 00:00:00 local time, fixed when orxcore loads.
    static int64_t m_zero_local_time;

private:
    static void get_time_r(int64_t t, int64_t zero, struct tm &out);
};

// Seconds since the epoch of local calendar fields (month 1-12), daylight saving by the
// system's rules.
ORX_API int64_t OrxLocalSecs(int year, int month, int day, int hour, int minute, int second);

// The calling task thread's cached current time (seconds); the clock on other threads.
ORX_API int64_t OrxThreadCachedTime();

namespace ORX_CODEC {

class ORX_API COrxDateTime {
public:
    COrxDateTime() : m_year(1970), m_month(1), m_day(1), m_hour(0), m_minute(0), m_second(0) {}
    COrxDateTime(const COrxDateTime &) = default;
    COrxDateTime &operator=(const COrxDateTime &) = default;

    bool operator<(const COrxDateTime &o) const;
    bool operator<=(const COrxDateTime &o) const;
    bool operator>(const COrxDateTime &o) const { return !(*this <= o); }
    bool operator>=(const COrxDateTime &o) const { return !(*this < o); }
    bool operator==(const COrxDateTime &o) const;

    // Seconds from o to this value.
    int64_t operator-(const COrxDateTime &o) const;
    COrxDateTime &operator+=(int32_t secs);
    // Seconds of v on the platform's time scale (this value plays no part).
    int64_t GetSecs(const COrxDateTime &v) const;

    static void GetDateTimeFromSecs(COrxDateTime &out, int64_t secs);
    static void GetTimeString(COrxString &out, int64_t secs);
    static void Now(COrxDateTime &out);

    int16_t m_year;
    uint8_t m_month, m_day, m_hour, m_minute, m_second;
};

class ORX_API COrxDate {
public:
    COrxDate() : m_year(1970), m_month(1), m_day(1) {}
    bool operator<(const COrxDate &o) const;
    bool operator<=(const COrxDate &o) const;
    bool operator>(const COrxDate &o) const { return !(*this <= o); }
    bool operator>=(const COrxDate &o) const { return !(*this < o); }
    bool operator==(const COrxDate &o) const;

    int16_t m_year;
    uint8_t m_month, m_day;
};

class ORX_API COrxTime {
public:
    COrxTime() : m_hour(0), m_minute(0), m_second(0) {}
    bool operator<(const COrxTime &o) const;
    bool operator<=(const COrxTime &o) const;
    bool operator>(const COrxTime &o) const { return !(*this <= o); }
    bool operator>=(const COrxTime &o) const { return !(*this < o); }
    bool operator==(const COrxTime &o) const;

    uint8_t m_hour, m_minute, m_second;
};

// Bytes from the runtime heap with their length. Copying moves ownership; the owner calls
// FreeBuffer; destruction releases nothing.
class ORX_API COrxBlob {
public:
    COrxBlob() : m_pData(nullptr), m_nLen(0) {}
    COrxBlob(unsigned char *data, uint32_t len) : m_pData(data), m_nLen(len) {}
    COrxBlob(const COrxBlob &o) : m_pData(o.m_pData), m_nLen(o.m_nLen)
    {
        o.m_pData = nullptr;
        o.m_nLen = 0;
    }
    COrxBlob &operator=(const COrxBlob &o)
    {
        if (this != &o && o.m_pData) {
            m_pData = o.m_pData;
            m_nLen = o.m_nLen;
            o.m_pData = nullptr;
            o.m_nLen = 0;
        }
        return *this;
    }
    void FreeBuffer();

    mutable unsigned char *m_pData;
    mutable uint32_t m_nLen;
};

} // namespace ORX_CODEC

// Text forms: "%04d-%02d-%02d %02d:%02d:%02d", "%04d-%02d-%02d", "%02d:%02d:%02d".
ORX_API COrxString &operator<<(COrxString &s, const ORX_CODEC::COrxDateTime &v);
ORX_API COrxString &operator<<(COrxString &s, const ORX_CODEC::COrxDate &v);
ORX_API COrxString &operator<<(COrxString &s, const ORX_CODEC::COrxTime &v);
// Parse at fixed positions; too short a text leaves the value unchanged; fields unchecked.
ORX_API ORX_CODEC::COrxDateTime &operator<<(ORX_CODEC::COrxDateTime &v, const COrxString &s);
ORX_API ORX_CODEC::COrxDate &operator<<(ORX_CODEC::COrxDate &v, const COrxString &s);
ORX_API ORX_CODEC::COrxTime &operator<<(ORX_CODEC::COrxTime &v, const COrxString &s);

#endif
