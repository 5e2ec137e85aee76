// The control messages of the node-to-node long connection and the message-type list, in
// the platform's wire form: building them, and reading what a peer sent (outside input:
// every count is checked against the bytes that are there).
#ifndef ORX_PROTOCOL_OTP_OTP_WIRE_H_
#define ORX_PROTOCOL_OTP_OTP_WIRE_H_

#include <cstdint>
#include <vector>

#include "orx/base/orx_export.h"

class COrxMsg;

namespace ORX_OTP {

enum {
    MSG_SHAKEHAND_REQ = 19,
    MSG_SHAKEHAND_ACK = 20,
    MSG_HEARTBEAT = 21,
    MSG_QUIT = 22,
    MSG_REG_TYPES = 30,
    SHAKEHAND_REQ_LEN = 28,
    SHAKEHAND_ACK_LEN = 25,
    // Types one list may bind at most (a peer must not fill the table without bound).
    MAX_LIST_TYPES = 65536
};

// Shake-hand request (19), heartbeat (21) or quit notice (22): this node as source, the given
// destination node, a 4-byte zero body. Null when no memory.
ORX_API COrxMsg *MakeControlMsg(int type, short destNodeType, short destNodeID);
// Shake-hand answer (20) with the acceptance byte.
ORX_API COrxMsg *MakeShakeHandAck(bool accepted);
// Message-type list (30) to the peer node id.
ORX_API COrxMsg *MakeTypeList(const std::vector<int32_t> &types, short destNodeID);

// The types of a list body (host order), complete ones only, each once, at most
// MAX_LIST_TYPES; a body shorter than 4 bytes gives none.
ORX_API void ParseTypeList(const char *body, uint32_t length, std::vector<int32_t> &types);

// What an answer (20) says: 1 accepted by a peer with a usable identity, 0 refused, -1
// accepted but naming node type or id 0, -2 not an answer or without its byte.
ORX_API int ReadShakeHandAck(const COrxMsg &msg);

// Whether a claimed node identity may be taken at all: 0 yes, -1 type or id 0 (or a
// broadcast id), -2 this node's own identity.
ORX_API int CheckClaim(short type, short id, short ownType, short ownID);

} // namespace ORX_OTP

#endif
