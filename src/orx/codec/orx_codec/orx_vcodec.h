// Binary value decoding: a decode state walking big-endian message bytes, and the
// OrxVCodecBindAttr steps for the platform's value types. Each step returns 0, or -1 when the
// message ends too early or the data cannot be read.
#ifndef ORX_CODEC_ORX_CODEC_ORX_VCODEC_H_
#define ORX_CODEC_ORX_CODEC_ORX_VCODEC_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/codec/orx_codec/orx_string_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class ORX_API COrxDecodeState {
public:
    COrxDecodeState(const void *data, uint32_t length)
        : m_nLength(data ? length : 0), m_pStart(static_cast<const char *>(data)), m_pCursor(m_pStart)
    {
    }

    uint32_t Remaining() const { return m_nLength - static_cast<uint32_t>(m_pCursor - m_pStart); }
    bool AtEnd() const { return Remaining() == 0; }
    uint32_t Consumed() const { return static_cast<uint32_t>(m_pCursor - m_pStart); }
    void Skip(uint32_t n) { m_pCursor += n <= Remaining() ? n : Remaining(); }

    // Fixed-width reads in network byte order.
    int Read(unsigned char &v) { return ReadInt(v); }
    int Read(signed char &v) { return ReadInt(v); }
    int Read(char &v) { return ReadInt(v); }
    int Read(bool &v)
    {
        unsigned char b;
        if (ReadInt(b) != 0)
            return -1;
        v = b != 0;
        return 0;
    }
    int Read(unsigned short &v) { return ReadInt(v); }
    int Read(short &v) { return ReadInt(v); }
    int Read(unsigned int &v) { return ReadInt(v); }
    int Read(int &v) { return ReadInt(v); }
    int Read(unsigned long &v) { return ReadInt(v); }
    int Read(long &v) { return ReadInt(v); }
    int Read(unsigned long long &v) { return ReadInt(v); }
    int Read(long long &v) { return ReadInt(v); }
    int Read(float &v)
    {
        uint32_t bits;
        if (ReadInt(bits) != 0)
            return -1;
        std::memcpy(&v, &bits, sizeof v);
        return 0;
    }
    int Read(double &v)
    {
        uint64_t bits;
        if (ReadInt(bits) != 0)
            return -1;
        std::memcpy(&v, &bits, sizeof v);
        return 0;
    }

    uint32_t m_nLength;      // message bytes
    const char *m_pStart;    // first message byte
    const char *m_pCursor;   // next byte to read

private:
    template <class T> int ReadInt(T &v)
    {
        if (Remaining() < sizeof(T))
            return -1;
        typedef typename std::make_unsigned<T>::type U;
        uint64_t u = 0;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(m_pCursor);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            u = (u << 8) | p[i];
        v = static_cast<T>(static_cast<U>(u));
        m_pCursor += sizeof(T);
        return 0;
    }
};

// Integers, bool and floating-point members.
template <class T>
inline typename std::enable_if<std::is_arithmetic<T>::value, int>::type OrxVCodecBindAttr(T &value,
                                                                                         COrxDecodeState &state)
{
    return state.Read(value);
}

// A NUL-terminated text copied into dest of the given capacity (NUL included). No NUL before
// the end, or a text that does not fit, fails and leaves the cursor and dest as they were.
ORX_API int OrxVCodecBindAttr(char *dest, std::size_t capacity, COrxDecodeState &state);

// Character arrays are bounded by their extent.
template <std::size_t N>
inline int OrxVCodecBindAttr(char (&dest)[N], COrxDecodeState &state)
{
    return OrxVCodecBindAttr(static_cast<char *>(dest), N, state);
}

ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxCStyleString &value, COrxDecodeState &state);
// A 32-bit big-endian length, then that many bytes.
ORX_API int OrxVCodecBindAttr(COrxString &value, COrxDecodeState &state);
ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxDateTimeString &value, COrxDecodeState &state);
// A 32-bit big-endian length, then the bytes; a length of 0 leaves the blob as it is.
ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxBlob &value, COrxDecodeState &state);
// "YYYYMMDD" and one more byte.
ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxDate &value, COrxDecodeState &state);
// "HHMMSS" and one more byte.
ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxTime &value, COrxDecodeState &state);
// "YYYYMMDDHHMMSS" and one more byte.
ORX_API int OrxVCodecBindAttr(ORX_CODEC::COrxDateTime &value, COrxDecodeState &state);

#endif
