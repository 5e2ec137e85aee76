// The Kvp frame: a 32-bit big-endian total length L (header included, 8 to 10 MiB), a 32-bit
// big-endian message type, then L - 8 body bytes. Type 21 is the heartbeat, whose 2-byte body
// carries the sender's count of periods without received bytes. Owk frames are the same bytes
// and are cut by this rule too (orx/protocol/owk/owk_msg.h).
#ifndef ORX_PROTOCOL_KVP_KVP_FRAME_H_
#define ORX_PROTOCOL_KVP_KVP_FRAME_H_

#include <cstdint>
#include <string>

#include "orx/base/orx_export.h"

enum {
    KVP_HEADER_LEN = 8,
    KVP_MAX_FRAME_LEN = 10485760,
    KVP_HEARTBEAT_TYPE = 21,
    KVP_HEARTBEAT_LEN = 10
};

// Cuts one frame from offered bytes (the contract of OnGetMessage): 0 with count -1024 before
// the length is complete; -1 for a length outside 8..KVP_MAX_FRAME_LEN (logged); 0 with the
// missing bytes (negative) for a partial frame; 0 with count L for a whole one, with type and
// the body (pointing into buffer) and its length set.
ORX_API int KvpCutFrame(const char *buffer, int length, int &count, uint32_t &type, const char *&body,
                        uint32_t &bodyLength);

// Appends one whole frame to out. -1 (nothing appended) when the body is too long.
ORX_API int KvpAppendFrame(std::string &out, uint32_t type, const char *body, uint32_t bodyLength);

// The 10 heartbeat bytes carrying count.
ORX_API void KvpBuildHeartbeat(char (&frame)[KVP_HEARTBEAT_LEN], int16_t count);

#endif
