// The Owk frame: an 8-byte big-endian header (total length L with the header, 8 to 10 MiB;
// message type) and L - 8 payload bytes. It is the Kvp frame byte for byte, so the frame rule
// (length checks, partial frames) is the one of kvp_frame.h; this unit adds the header codec
// COwkMsg and the cut that reads the header through it. Type 21 is the heartbeat, whose 2-byte
// payload is the sender's count of intervals without receipt.
#ifndef ORX_PROTOCOL_OWK_OWK_MSG_H_
#define ORX_PROTOCOL_OWK_OWK_MSG_H_

#include <cstdint>

#include "orx/base/orx_export.h"
#include "orx/protocol/kvp/kvp_frame.h"

enum {
    OWK_HEADER_LEN = KVP_HEADER_LEN,
    OWK_MAX_FRAME_LEN = KVP_MAX_FRAME_LEN,
    OWK_HEARTBEAT_TYPE = KVP_HEARTBEAT_TYPE,
    OWK_HEARTBEAT_LEN = KVP_HEARTBEAT_LEN
};

class ORX_API COwkMsg {
public:
    COwkMsg() : m_nLength(0), m_nType(0) {}
    COwkMsg(uint32_t length, uint32_t type) : m_nLength(length), m_nType(type) {}

    // Writes the header at cursor and advances it by 8. -1 (nothing written) with room below 8.
    int Encode(char *&cursor, uint32_t room) const;
    // Reads the header at cursor, advances it by 8 and lowers length by 8. -1 (nothing read)
    // with length below 8. The fields are taken as they are: the frame rule checks them.
    int Decode(const char *&cursor, uint32_t &length);

    uint32_t m_nLength;
    uint32_t m_nType;
};

// Cuts one frame from offered bytes (the contract of OnGetMessage): 0 with count -1024 before
// the length is complete; -1 for a length outside 8..OWK_MAX_FRAME_LEN (logged "Failed to read
// owk length[%d]."); 0 with the missing bytes (negative) for a partial frame; 0 with count L
// for a whole one, with its header in head and the payload (pointing into buffer, L - 8 bytes).
ORX_API int OwkCutFrame(const char *buffer, int length, int &count, COwkMsg &head, const char *&payload);

#endif
