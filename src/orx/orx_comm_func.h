// Free functions shared by the platform and every media library.
#ifndef ORX_ORX_COMM_FUNC_H_
#define ORX_ORX_COMM_FUNC_H_

#include "orx/base/orx_export.h"

#include <ace/Addr.h>
#include <ace/Event_Handler.h>
#include <ace/os_include/os_netdb.h>

#include <cstdint>
#include <string>

class COrxString;

// Digit writers used directly by the JSON codec and the number appends of COrxString.
// The signed forms take values of 0 or more only.
template <typename U>
inline int OrxUtoaCount_i(U v)
{
    int n = 1;
    while (v >= 10) {
        v = static_cast<U>(v / 10);
        ++n;
    }
    return n;
}

template <typename U>
inline void OrxUtoaBackwards_i(char *end, U v)
{
    do {
        *--end = static_cast<char>('0' + static_cast<int>(v % 10));
        v = static_cast<U>(v / 10);
    } while (v != 0);
}

template <class U> inline int OrxUtoaAny_i(char *buf, U v)
{
    int n = OrxUtoaCount_i(v);
    buf[n] = '\0';
    OrxUtoaBackwards_i(buf + n, v);
    return n;
}
inline int OrxUtoa_i(char *buf, uint8_t v) { return OrxUtoaAny_i(buf, v); }
inline int OrxUtoa_i(char *buf, uint16_t v) { return OrxUtoaAny_i(buf, v); }
inline int OrxUtoa_i(char *buf, uint32_t v) { return OrxUtoaAny_i(buf, v); }
inline int OrxUtoa_i(char *buf, uint64_t v) { return OrxUtoaAny_i(buf, v); }
inline int OrxUtoa_i(char *buf, unsigned long long v) { return OrxUtoa_i(buf, static_cast<uint64_t>(v)); }
inline int OrxItoa_i(char *buf, int8_t v) { return OrxUtoa_i(buf, static_cast<uint8_t>(v)); }
inline int OrxItoa_i(char *buf, int16_t v) { return OrxUtoa_i(buf, static_cast<uint16_t>(v)); }
inline int OrxItoa_i(char *buf, int32_t v) { return OrxUtoa_i(buf, static_cast<uint32_t>(v)); }
inline int OrxItoa_i(char *buf, int64_t v) { return OrxUtoa_i(buf, static_cast<uint64_t>(v)); }
inline int OrxItoa_i(char *buf, long long v) { return OrxUtoa_i(buf, static_cast<uint64_t>(v)); }

// Fixed width: NUL at index width, digits backwards from width - 1; nothing else written.
inline void OrxUtoa_i(char *buf, uint32_t v, int width)
{
    buf[width] = '\0';
    OrxUtoaBackwards_i(buf + width, v);
}
inline void OrxUtoa_i(char *buf, uint64_t v, int width)
{
    buf[width] = '\0';
    OrxUtoaBackwards_i(buf + width, v);
}
inline void OrxUtoa_i(char *buf, unsigned long long v, int width) { OrxUtoa_i(buf, static_cast<uint64_t>(v), width); }
inline void OrxItoa_i(char *buf, int32_t v, int width) { OrxUtoa_i(buf, static_cast<uint32_t>(v), width); }
inline void OrxItoa_i(char *buf, int64_t v, int width) { OrxUtoa_i(buf, static_cast<uint64_t>(v), width); }
inline void OrxItoa_i(char *buf, long long v, int width) { OrxUtoa_i(buf, static_cast<uint64_t>(v), width); }

namespace ORX {

// Smallest prime not below n; 0 when no 32-bit prime is (n above 4294967291).
ORX_API uint32_t OrxGetPrimeNumber(uint32_t n);

// Peer / local address of a socket: 0, or -1 with errno set (the address untouched).
ORX_API int OrxGetRemoteAddr(ACE_Addr &addr, ACE_HANDLE handle);
ORX_API int OrxGetLocalAddr(ACE_Addr &addr, ACE_HANDLE handle);

// Creates every directory level of a path; both '/' and '\' separate levels. The part before
// the first separator is never created; a last level without a trailing separator is a file
// name and is not created either. 0, or -1 at the first level that cannot be made.
ORX_API int OrxRecurMkdir(const std::string &path);

// Decimal text with a NUL; returns the characters written (sign included).
// Buffers: 5, 7, 12 and 21 bytes at least.
ORX_API int OrxItoa(char *buf, signed char v);
ORX_API int OrxItoa(char *buf, short v);
ORX_API int OrxItoa(char *buf, int v);
ORX_API int OrxItoa(char *buf, long long v);
ORX_API int OrxItoa(char *buf, long v); // int64_t on this platform
// Fixed width field: NUL at index width, digits right-aligned, '-' at index 0 when negative.
ORX_API void OrxItoa(char *buf, signed char v, int width);
ORX_API void OrxItoa(char *buf, short v, int width);
ORX_API void OrxItoa(char *buf, int v, int width);
ORX_API void OrxItoa(char *buf, long long v, int width);
ORX_API void OrxItoa(char *buf, long v, int width);

// True for '0'..'9', '+', '-', '.', 'e', 'E'.
ORX_API bool IsNumberic(char c);

// Closes a handle that is not -1 and sets it to -1.
ORX_API void OrxSafeCloseFile(ACE_HANDLE &handle);

// Cancel timers of the node's main reactor; -1 while the node is exiting.
ORX_API int OrxCancelTimer(int &timerId);
ORX_API int OrxCancelTimer(ACE_Event_Handler *handler);

// Byte order of 64-bit integers, doubles and floats, in place.
ORX_API void OrxHtonx(unsigned long &v);
ORX_API void OrxHtonx(unsigned long long &v);
ORX_API void OrxHtonx(long &v);
ORX_API void OrxHtonx(long long &v);
ORX_API void OrxHtonx(double &v);
ORX_API void OrxHtonx(float &v);
ORX_API void OrxNtohx(unsigned long &v);
ORX_API void OrxNtohx(unsigned long long &v);
ORX_API void OrxNtohx(long &v);
ORX_API void OrxNtohx(long long &v);
ORX_API void OrxNtohx(double &v);
ORX_API void OrxNtohx(float &v);

// A bound, non-blocking UDP socket on one local IPv4 address and port; -1 on failure
// (logged, nothing left open). Address 0.0.0.0 with port 0 binds a port the system picks.
ORX_API ACE_HANDLE OpenPort(const COrxString &addr, uint16_t port);

// Equal lengths and equal bytes after folding A-Z to a-z.
ORX_API bool OrxNCaseIsStringEqual(const char *a, unsigned int alen, const char *b, unsigned int blen);

} // namespace ORX

#endif
