/*
 * Moves the three header words between memory and big-endian wire bytes with shifts, so neither
 * the host's byte order nor the alignment of the pointer matters. The receive check and the
 * encoder share the offsets 0, 4 and 8, which must change together.
 */
#include "qvf/plugin/broadcast/udp_msg_header.h"

namespace {

uint32_t ReadBE32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBE32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

EUDPCheck CheckUDPDatagram(const void *data, uint32_t received, CUDPMsgHeader &header)
{
    // Keeps the reads below inside the data; on this return the header is left untouched.
    if (received < QVF_UDP_HEADER_LEN)
        return UDP_CHECK_TOO_SHORT;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    header.m_nMsgId = ReadBE32(p);
    header.m_nTotalLen = ReadBE32(p + 4);
    header.m_nType = ReadBE32(p + 8);
    // The header is already filled here, so a 1501-byte datagram still yields its id and type.
    if (received > QVF_UDP_MAX_DATAGRAM)
        return UDP_CHECK_TOO_LONG;
    if (header.m_nTotalLen != received)
        return UDP_CHECK_LENGTH_MISMATCH;
    return UDP_CHECK_OK;
}

void EncodeUDPMsgHeader(const CUDPMsgHeader &header, void *out)
{
    unsigned char *p = static_cast<unsigned char *>(out);
    WriteBE32(p, header.m_nMsgId);
    WriteBE32(p + 4, header.m_nTotalLen);
    WriteBE32(p + 8, header.m_nType);
}
