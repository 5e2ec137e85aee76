// String-shaped codec value types: a date-time carried as text, and a string that travels as a
// NUL-terminated C string in binary bodies instead of the counted form.
#ifndef ORX_CODEC_ORX_CODEC_ORX_STRING_TYPES_H_
#define ORX_CODEC_ORX_CODEC_ORX_STRING_TYPES_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"

namespace ORX_CODEC {

// Same layout and operations as COrxString; a distinct type so codecs can pick its form.
class ORX_API COrxDateTimeString : public COrxString {
public:
    COrxDateTimeString() {}
    COrxDateTimeString(const char *text) : COrxString(text) {}
    COrxDateTimeString(const char *text, unsigned count) : COrxString(text, count) {}
    COrxDateTimeString(const COrxString &other) : COrxString(other) {}
    COrxDateTimeString(const COrxDateTimeString &other) : COrxString(other) {}

    COrxDateTimeString &operator=(const COrxDateTimeString &other)
    {
        COrxString::operator=(other);
        return *this;
    }
    COrxDateTimeString &operator=(const COrxString &other)
    {
        COrxString::operator=(other);
        return *this;
    }
    COrxDateTimeString &operator=(const char *text)
    {
        COrxString::operator=(text);
        return *this;
    }
};

// Holds a COrxString.
class ORX_API COrxCStyleString {
public:
    COrxCStyleString() {}
    COrxCStyleString(const char *text) : m_str(text) {}
    COrxCStyleString(const COrxString &str) : m_str(str) {}

    COrxCStyleString &operator=(const COrxString &str)
    {
        m_str = str;
        return *this;
    }
    COrxCStyleString &operator=(const char *text)
    {
        m_str = text;
        return *this;
    }
    bool operator==(const COrxCStyleString &o) const { return m_str == o.m_str; }
    bool operator!=(const COrxCStyleString &o) const { return !(m_str == o.m_str); }

    COrxString &GetString() { return m_str; }
    const COrxString &GetString() const { return m_str; }
    const char *c_str() const { return m_str.c_str(); }
    unsigned length() const { return m_str.length(); }

    COrxString m_str;
};

} // namespace ORX_CODEC

#endif
