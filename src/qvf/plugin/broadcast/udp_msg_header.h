// The 12-byte header of LAN datagrams and the check every receiving service makes before it
// looks at a datagram's type.
//
// Wire order: message id, total length (header included), type; each a big-endian 32-bit word.
// A datagram is taken when it has at least 12 bytes, at most QVF_UDP_MAX_DATAGRAM, and its total
// length word equals the bytes received; its body is then decoded from at most total length - 12
// bytes. Receivers read into a buffer of QVF_UDP_RECV_BUFFER bytes, so a longer datagram fills it
// and is seen as too long. Plain functions: any thread.
#ifndef QVF_PLUGIN_BROADCAST_UDP_MSG_HEADER_H_
#define QVF_PLUGIN_BROADCAST_UDP_MSG_HEADER_H_

#include <cstdint>

#include "qvf/message/qvf_record.h"

enum {
    QVF_UDP_HEADER_LEN = 12,
    QVF_UDP_MAX_DATAGRAM = 1500,
    // One byte more than the largest datagram taken: a longer one fills it and is seen as too long.
    QVF_UDP_RECV_BUFFER = QVF_UDP_MAX_DATAGRAM + 1,
    QVF_UDP_DEFAULT_TIMEOUT = 15  // seconds, the wait of a request before it is given up
};

// The header in memory; on the wire the order is message id, total length, type.
struct CUDPMsgHeader {
    uint32_t m_nMsgId = 0;
    uint32_t m_nType = 0;
    uint32_t m_nTotalLen = 0;
};

enum EUDPCheck {
    UDP_CHECK_OK = 0,
    UDP_CHECK_TOO_SHORT,      // fewer than 12 bytes
    UDP_CHECK_TOO_LONG,       // more than QVF_UDP_MAX_DATAGRAM bytes
    UDP_CHECK_LENGTH_MISMATCH  // the total length word differs from the bytes received
};

// The check every owner makes of a received datagram before it looks at its type: on
// UDP_CHECK_OK the header is filled (else it holds what could be read).
EUDPCheck CheckUDPDatagram(const void *data, uint32_t received, CUDPMsgHeader &header);

// Writes the 12 header bytes at out.
void EncodeUDPMsgHeader(const CUDPMsgHeader &header, void *out);

// Decodes the body of a checked datagram into rec, reading at most total length - 12 bytes;
// false when a field runs past them.
template <class R> bool DecodeUDPBody(const void *datagram, const CUDPMsgHeader &header, R &rec)
{
    if (header.m_nTotalLen < QVF_UDP_HEADER_LEN)
        return false;
    const char *body = static_cast<const char *>(datagram) + QVF_UDP_HEADER_LEN;
    return QVF_MSG::DecodeBinary(rec, body, header.m_nTotalLen - QVF_UDP_HEADER_LEN) == 0;
}

#endif // QVF_PLUGIN_BROADCAST_UDP_MSG_HEADER_H_
