/*
 * Converts the 8-byte Owk header to and from big-endian and cuts whole frames out of a buffer.
 * OwkCutFrame leaves the length rules to KvpCutFrame and then reads the header again through
 * COwkMsg.
 */
#include "orx/protocol/owk/owk_msg.h"

#include <arpa/inet.h>

#include <cstring>

int COwkMsg::Encode(char *&cursor, uint32_t room) const
{
    if (room < OWK_HEADER_LEN)
        return -1;
    const uint32_t be[2] = {htonl(m_nLength), htonl(m_nType)};
    std::memcpy(cursor, be, OWK_HEADER_LEN);
    cursor += OWK_HEADER_LEN;
    return 0;
}

int COwkMsg::Decode(const char *&cursor, uint32_t &length)
{
    if (length < OWK_HEADER_LEN)
        return -1;
    uint32_t be[2];
    std::memcpy(be, cursor, OWK_HEADER_LEN);
    m_nLength = ntohl(be[0]);
    m_nType = ntohl(be[1]);
    cursor += OWK_HEADER_LEN;
    length -= OWK_HEADER_LEN;
    return 0;
}

int OwkCutFrame(const char *buffer, int length, int &count, COwkMsg &head, const char *&payload)
{
    uint32_t type = 0, bodyLength = 0;
    const char *body = nullptr;
    if (KvpCutFrame(buffer, length, count, type, body, bodyLength) != 0)
        return -1;
    // For a partial frame head and payload stay as the caller set them, so count must be checked
    // first.
    if (count <= 0)
        return 0;
    const char *cursor = buffer;
    uint32_t left = static_cast<uint32_t>(count);
    head.Decode(cursor, left);  // a whole frame holds its header
    payload = cursor;
    return 0;
}
