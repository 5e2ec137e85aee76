/*
 * Cuts, appends and builds length-prefixed frames, with Get32 and Put32 keeping the header
 * big-endian whatever the host's byte order.
 */
#include "orx/protocol/kvp/kvp_frame.h"

#include "orx/log/orx_log.h"

namespace {

uint32_t Get32(const char *p)
{
    // Plain char may be signed; without the cast a byte such as 0x80 would be sign-extended into
    // the higher bytes.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

void Put32(char *p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

} // namespace

int KvpCutFrame(const char *buffer, int length, int &count, uint32_t &type, const char *&body, uint32_t &bodyLength)
{
    if (length < 4) {
        count = -1024;
        return 0;
    }
    const int32_t total = static_cast<int32_t>(Get32(buffer));
    // The length is compared as signed, so one with the top bit set is negative and refused too.
    if (total < KVP_HEADER_LEN || total > KVP_MAX_FRAME_LEN) {
        ORX_LOG_ERROR("Failed to read owk length[%d].", total);
        return -1;
    }
    if (length < total) {
        // With 12 bytes of a 20-byte frame, count is -8.
        count = length - total;
        return 0;
    }
    type = Get32(buffer + 4);
    body = buffer + KVP_HEADER_LEN;
    bodyLength = static_cast<uint32_t>(total - KVP_HEADER_LEN);
    count = total;
    return 0;
}

int KvpAppendFrame(std::string &out, uint32_t type, const char *body, uint32_t bodyLength)
{
    // Subtracting from the constant avoids a bodyLength + 8 that could wrap; the longest body is
    // 10485752 bytes.
    if (bodyLength > KVP_MAX_FRAME_LEN - KVP_HEADER_LEN)
        return -1;
    char head[KVP_HEADER_LEN];
    Put32(head, bodyLength + KVP_HEADER_LEN);
    Put32(head + 4, type);
    out.append(head, KVP_HEADER_LEN);
    if (bodyLength)
        out.append(body, bodyLength);
    return 0;
}

void KvpBuildHeartbeat(char (&frame)[KVP_HEARTBEAT_LEN], int16_t count)
{
    Put32(frame, KVP_HEARTBEAT_LEN);
    Put32(frame + 4, KVP_HEARTBEAT_TYPE);
    // High byte first: 258 is written as 01 02, and -1 as FF FF.
    frame[8] = static_cast<char>(static_cast<uint16_t>(count) >> 8);
    frame[9] = static_cast<char>(static_cast<uint16_t>(count));
}
