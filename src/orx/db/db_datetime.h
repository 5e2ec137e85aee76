// Date, time and date-time values of database columns. Each can hold a value that the back
// end supplies later (a pending value): reading a field applies it first, setting a field drops it.
#ifndef ORX_DB_DB_DATETIME_H_
#define ORX_DB_DB_DATETIME_H_

#include "orx/base/orx_export.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/base/orx_string.h"

#include <cstdint>
#include <cstring>

class COrxDecodeState;
struct SJsonWriter;
struct SJsonReader;

// Pending values: the back end fills the fields on first use. Release frees the object.
class ORX_API CDBDateImpl {
public:
    virtual void Release() = 0;
    virtual void Get(int16_t &year, uint8_t &month, uint8_t &day) = 0;

protected:
    ~CDBDateImpl() {}
};

class ORX_API CDBTimeImpl {
public:
    virtual void Release() = 0;
    virtual void Get(uint8_t &hour, uint8_t &minute, uint8_t &second) = 0;

protected:
    ~CDBTimeImpl() {}
};

class ORX_API CDBDateTimeImpl {
public:
    virtual void Release() = 0;
    virtual void Get(int16_t &year, uint8_t &month, uint8_t &day, uint8_t &hour, uint8_t &minute,
                     uint8_t &second) = 0;

protected:
    ~CDBDateTimeImpl() {}
};

// Fields plus the pending value that supplies them. Derived is the value class: it gives
// Take(Impl &) to fill its fields from a pending value. A copy applies the source's pending
// value first and then copies the fields (the derived class's memberwise copy); the text
// buffer is not copied.
template <class Derived, class Impl>
class CDBPendingValue {
public:
    static const int BUF_SIZE = 32;

    char *GetBuf() const { return m_szBuf; }

protected:
    CDBPendingValue() : m_pImpl(nullptr) { std::memset(m_szBuf, 0, sizeof m_szBuf); }
    CDBPendingValue(const CDBPendingValue &other) : m_pImpl(nullptr)
    {
        other.Apply();
        std::memset(m_szBuf, 0, sizeof m_szBuf);
    }
    CDBPendingValue &operator=(const CDBPendingValue &other)
    {
        if (this != &other) {
            Drop();
            other.Apply();
        }
        return *this;
    }
    ~CDBPendingValue() { Drop(); }

    // Fills the fields from the pending value, if any, and frees it.
    void Apply() const
    {
        if (m_pImpl) {
            Impl *impl = m_pImpl;
            static_cast<const Derived *>(this)->Take(*impl);
            m_pImpl = nullptr;
            impl->Release();
        }
    }
    // Frees the pending value without applying it.
    void Drop()
    {
        if (m_pImpl) {
            Impl *impl = m_pImpl;
            m_pImpl = nullptr;
            impl->Release();
        }
    }
    void SetImpl(Impl *impl)
    {
        if (impl == m_pImpl)
            return;
        Drop();
        m_pImpl = impl;
    }
    Impl *GetImpl() const { return m_pImpl; }

private:
    mutable Impl *m_pImpl;
    mutable char m_szBuf[BUF_SIZE];
};

// Applying a pending value does not change the value a caller sees, so the fields are mutable
// and the reading operations are const.
class ORX_API CDBDate : public CDBPendingValue<CDBDate, CDBDateImpl> {
public:
    CDBDate();
    CDBDate(const CDBDate &other);
    ~CDBDate();
    CDBDate &operator=(const CDBDate &other);
    CDBDate &operator=(const ORX_CODEC::COrxDate &other);

    // Drops a pending value without applying it.
    void Release() { Drop(); }
    void SetDBDateImpl(CDBDateImpl *impl) { SetImpl(impl); }
    CDBDateImpl *GetDBDateImpl() const { return GetImpl(); }

    void FlushDate() const;
    // Parses "Y-MM-DD" when at least 10 characters are given; shorter texts change nothing.
    void FlushDate(const char *text, int len);

    bool operator<(const CDBDate &o) const;
    bool operator<=(const CDBDate &o) const;
    bool operator>(const CDBDate &o) const;
    bool operator>=(const CDBDate &o) const;
    bool operator==(const CDBDate &o) const;

    void SetYear(int16_t v);
    void SetMon(uint8_t v);
    void SetDay(uint8_t v);
    int16_t GetYear() const;
    uint8_t GetMon() const;
    uint8_t GetDay() const;

    CDBDate &operator+=(unsigned days);
    CDBDate &operator-=(unsigned days);
    CDBDate &operator++();
    CDBDate &operator--();
    // Days from o to this date.
    int operator-(const CDBDate &o) const;

    static CDBDate Today(int64_t t);
    int GetDayOfYear() const;
    // 0 Sunday .. 6 Saturday.
    int GetDayOfWeek() const;

    // Binary codec data: year (2 bytes, network order), month, day; -1 when the data end first.
    int Bind(COrxDecodeState &state);

    // String form "%d-%02d-%02d"; JSON form "%04d-%02d-%02d".
    void ToString(COrxString &out) const;
    void ToJsonString(COrxString &out) const;

private:
    friend class CDBPendingValue<CDBDate, CDBDateImpl>;
    void Take(CDBDateImpl &impl) const { impl.Get(m_nYear, m_nMonth, m_nDay); }
    CDBDate &AddDays(int64_t days);

    mutable int16_t m_nYear;
    mutable uint8_t m_nMonth;
    mutable uint8_t m_nDay;
};

class ORX_API CDBTime : public CDBPendingValue<CDBTime, CDBTimeImpl> {
public:
    CDBTime();
    CDBTime(const CDBTime &other);
    ~CDBTime();
    CDBTime &operator=(const CDBTime &other);
    CDBTime &operator=(const ORX_CODEC::COrxTime &other);

    void Release() { Drop(); }
    void SetDBTimeImpl(CDBTimeImpl *impl) { SetImpl(impl); }
    CDBTimeImpl *GetDBTimeImpl() const { return GetImpl(); }

    void FlushTime() const;
    // Parses "HH:MM:SS" when at least 8 characters are given.
    void FlushTime(const char *text, int len);

    bool operator<(const CDBTime &o) const;
    bool operator<=(const CDBTime &o) const;
    bool operator>(const CDBTime &o) const;
    bool operator>=(const CDBTime &o) const;
    bool operator==(const CDBTime &o) const;

    void SetHour(uint8_t v);
    void SetMinute(uint8_t v);
    void SetSecond(uint8_t v);
    uint8_t GetHour() const;
    uint8_t GetMinute() const;
    uint8_t GetSecond() const;

    // Binary codec data: hour, minute, second, one byte each.
    int Bind(COrxDecodeState &state);

    // "%02d:%02d:%02d" in both forms.
    void ToString(COrxString &out) const;
    void ToJsonString(COrxString &out) const { ToString(out); }

private:
    friend class CDBDateTime;
    friend class CDBPendingValue<CDBTime, CDBTimeImpl>;
    void Take(CDBTimeImpl &impl) const { impl.Get(m_nHour, m_nMinute, m_nSecond); }

    mutable uint8_t m_nHour;
    mutable uint8_t m_nMinute;
    mutable uint8_t m_nSecond;
};

class ORX_API CDBDateTime : public CDBPendingValue<CDBDateTime, CDBDateTimeImpl> {
public:
    CDBDateTime();
    CDBDateTime(const CDBDateTime &other);
    ~CDBDateTime();
    CDBDateTime &operator=(const CDBDateTime &other);
    CDBDateTime &operator=(const ORX_CODEC::COrxDateTime &other);
    // Takes the date; the time becomes 00:00:00.
    CDBDateTime &operator=(const CDBDate &date);
    // Takes the time; the date becomes 0000-00-00.
    CDBDateTime &operator=(const CDBTime &time);

    void Release() { Drop(); }
    void SetDBDateTimeImpl(CDBDateTimeImpl *impl) { SetImpl(impl); }
    CDBDateTimeImpl *GetDBDateTimeImpl() const { return GetImpl(); }

    void FlushDateTime() const;
    // Parses "YYYY-MM-DD HH:MM:SS" when at least 19 characters are given.
    void FlushDateTime(const char *text, int len);

    bool operator<(const CDBDateTime &o) const;
    bool operator<=(const CDBDateTime &o) const;
    bool operator>(const CDBDateTime &o) const;
    bool operator>=(const CDBDateTime &o) const;
    bool operator==(const CDBDateTime &o) const;

    void SetYear(int16_t v);
    void SetMon(uint8_t v);
    void SetDay(uint8_t v);
    void SetHour(uint8_t v);
    void SetMinute(uint8_t v);
    void SetSecond(uint8_t v);
    int16_t GetYear() const;
    uint8_t GetMon() const;
    uint8_t GetDay() const;
    uint8_t GetHour() const;
    uint8_t GetMinute() const;
    uint8_t GetSecond() const;

    // Seconds from o to this value.
    int64_t operator-(const CDBDateTime &o) const;
    CDBDateTime &operator+=(const int &secs);
    // Seconds of v (the value it is called on plays no part).
    int64_t GetSecs(const CDBDateTime &v) const;
    static CDBDateTime Now(int64_t t);
    static void GetTimeString(int64_t t, COrxString &out);

    // Binary codec data: year (2 bytes, network order), month, day, hour, minute, second.
    int Bind(COrxDecodeState &state);

    // String form "%04d-%02d-%02d %02d:%02d:%02d"; JSON form with the year unpadded.
    void ToString(COrxString &out) const;
    void ToJsonString(COrxString &out) const;

private:
    friend class CDBPendingValue<CDBDateTime, CDBDateTimeImpl>;
    void Take(CDBDateTimeImpl &impl) const
    {
        impl.Get(m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond);
    }
    ORX_CODEC::COrxDateTime ToCodec() const;

    mutable int16_t m_nYear;
    mutable uint8_t m_nMonth;
    mutable uint8_t m_nDay;
    mutable uint8_t m_nHour;
    mutable uint8_t m_nMinute;
    mutable uint8_t m_nSecond;
};

// Text of the value into the string (replacing it), and parsing a long enough string.
ORX_API COrxString &operator<<(COrxString &s, const CDBDate &v);
ORX_API COrxString &operator<<(COrxString &s, const CDBTime &v);
ORX_API COrxString &operator<<(COrxString &s, const CDBDateTime &v);
ORX_API CDBDate &operator<<(CDBDate &v, const COrxString &s);
ORX_API CDBTime &operator<<(CDBTime &v, const COrxString &s);
ORX_API CDBDateTime &operator<<(CDBDateTime &v, const COrxString &s);

// Conversions to and from the codec values.
ORX_API ORX_CODEC::COrxDate &operator<<(ORX_CODEC::COrxDate &c, const CDBDate &v);
ORX_API ORX_CODEC::COrxTime &operator<<(ORX_CODEC::COrxTime &c, const CDBTime &v);
ORX_API ORX_CODEC::COrxDateTime &operator<<(ORX_CODEC::COrxDateTime &c, const CDBDateTime &v);
ORX_API CDBDate &operator<<(CDBDate &v, const ORX_CODEC::COrxDate &c);
ORX_API CDBTime &operator<<(CDBTime &v, const ORX_CODEC::COrxTime &c);
ORX_API CDBDateTime &operator<<(CDBDateTime &v, const ORX_CODEC::COrxDateTime &c);

// Binary codec steps: the values' own Bind.
ORX_API int OrxVCodecBindAttr(CDBDate &value, COrxDecodeState &state);
ORX_API int OrxVCodecBindAttr(CDBTime &value, COrxDecodeState &state);
ORX_API int OrxVCodecBindAttr(CDBDateTime &value, COrxDecodeState &state);

// JSON binding: write the JSON text form; read a string of at least 10, 8 or 19 characters
// (0, else -1 and the value unchanged); reset to the new value.
ORX_API void JsonBindAttr(const CDBDate &value, SJsonWriter *writer);
ORX_API void JsonBindAttr(const CDBTime &value, SJsonWriter *writer);
ORX_API void JsonBindAttr(const CDBDateTime &value, SJsonWriter *writer);
ORX_API int JsonBindAttr(CDBDate &value, SJsonReader *reader);
ORX_API int JsonBindAttr(CDBTime &value, SJsonReader *reader);
ORX_API int JsonBindAttr(CDBDateTime &value, SJsonReader *reader);
ORX_API void JsonBindAttr(CDBDate &value);
ORX_API void JsonBindAttr(CDBTime &value);
ORX_API void JsonBindAttr(CDBDateTime &value);

#endif
