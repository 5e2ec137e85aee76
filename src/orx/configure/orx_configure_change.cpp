// The body of a configuration-change message (code 24) as it crosses nodes: kept apart from
// the manager so that the parser of outside input stands alone (the fuzz targets build it).
#include "orx/configure/orx_configure_manager.h"

#include <cstring>

namespace {

// Reading through unsigned char keeps a byte such as 0xF0 from being sign-extended into the higher
// bits. The bytes 00 00 01 02 give 258.
int32_t ReadBE32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]));
}

void WriteBE32(char *p, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<char>(u >> 24);
    p[1] = static_cast<char>(u >> 16);
    p[2] = static_cast<char>(u >> 8);
    p[3] = static_cast<char>(u);
}

} // namespace

// After a failure m_names may hold the names read so far, so the caller must drop the object.
int CConfigureChangeMessage::Decode(const char *body, unsigned len)
{
    m_names.clear();
    if (len < 4)
        return -1;
    m_nValue = ReadBE32(body);
    unsigned pos = 4;
    if (len - pos < 4)
        return 0; // no complete count: every table
    int32_t count = ReadBE32(body + pos);
    pos += 4;
    if (count < 0)
        return -1;
    // The count reserves no memory: one larger than the body can hold fails at the first missing
    // length field.
    for (int32_t i = 0; i < count; ++i) {
        // pos never exceeds len, so the unsigned difference cannot wrap.
        if (len - pos < 4)
            return -1;
        int32_t n = ReadBE32(body + pos);
        pos += 4;
        // The sign is tested before the cast, and the length against the remaining bytes before
        // COrxString reads them.
        if (n < 0 || static_cast<uint32_t>(n) > len - pos ||
            n > COrxConfigureManager::MAX_TABLE_NAME_LEN)
            return -1;
        if (!m_names.push_back(COrxString(body + pos, static_cast<unsigned>(n))))
            return -1;
        pos += static_cast<unsigned>(n);
    }
    return 0;
}

unsigned CConfigureChangeMessage::EncodedSize(const ORX_CODEC::COrxList<COrxString> &names)
{
    // Value and count take 8 bytes, and each name adds a 4-byte length: "T_LOG_CONFIG" alone gives
    // 8 + 4 + 12 = 24.
    unsigned n = 8;
    for (const COrxString &name : names)
        n += 4 + name.length();
    return n;
}

int CConfigureChangeMessage::Encode(int32_t value, const ORX_CODEC::COrxList<COrxString> &names, char *buf,
                                    unsigned cap)
{
    // Checked before the first write, so a buffer that is too small is left untouched.
    if (cap < EncodedSize(names))
        return -1;
    WriteBE32(buf, value);
    WriteBE32(buf + 4, static_cast<int32_t>(names.size()));
    unsigned pos = 8;
    for (const COrxString &name : names) {
        WriteBE32(buf + pos, static_cast<int32_t>(name.length()));
        std::memcpy(buf + pos + 4, name.c_str(), name.length());
        pos += 4 + name.length();
    }
    return static_cast<int>(pos);
}
