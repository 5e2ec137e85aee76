// The round trip every binary record target checks: a body that decodes encodes to canonical
// bytes no longer than what was read (plus slack, where a missing tail count adds some), and
// those bytes decode again to the same bytes. A broken rule traps.
#ifndef TESTS_FUZZ_FUZZ_RECORD_ROUNDTRIP_H_
#define TESTS_FUZZ_FUZZ_RECORD_ROUNDTRIP_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzrec {

template <class T> std::string Encode(const T &rec)
{
    std::string out(QVF_MSG::BinarySize(rec), '\0');
    char *end = QVF_MSG::EncodeBinary(rec, &out[0]);
    if (static_cast<std::size_t>(end - out.data()) != out.size())
        __builtin_trap();
    return out;
}

// False when the body does not decode into rec.
template <class T> bool RoundTrip(T &rec, const uint8_t *body, size_t len, size_t slack = 0)
{
    if (QVF_MSG::DecodeBinary(rec, body, static_cast<uint32_t>(len)) != 0)
        return false;
    const std::string once = Encode(rec);
    if (once.size() > len + slack)
        __builtin_trap();
    T back;
    if (QVF_MSG::DecodeBinary(back, once.data(), static_cast<uint32_t>(once.size())) != 0)
        __builtin_trap();
    if (Encode(back) != once)
        __builtin_trap();
    return true;
}

} // namespace fuzzrec

#endif // TESTS_FUZZ_FUZZ_RECORD_ROUNDTRIP_H_
