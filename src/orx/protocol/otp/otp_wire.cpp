/*
 * Builds the node-to-node control messages and reads what a peer sent. The builders return a
 * message in host order that the caller must free; body integers are already big-endian. The
 * readers bound what they take by the body length, so a peer's count alone never decides how far
 * they read.
 */
#include "orx/protocol/otp/otp_wire.h"

#include <arpa/inet.h>

#include <cstring>
#include <unordered_set>

#include "orx/msg/orx_msg.h"

namespace ORX_OTP {

namespace {

// Copies through memcpy because p may not be aligned for a 32-bit read.
uint32_t ReadBe32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

void WriteBe32(char *p, uint32_t v)
{
    v = htonl(v);
    std::memcpy(p, &v, 4);
}

} // namespace

COrxMsg *MakeControlMsg(int type, short destNodeType, short destNodeID)
{
    COrxMsg *msg = ORX::NewOrxMsg(4);
    if (!msg)
        return nullptr;
    msg->SetMsgType(type);
    msg->GetSrcMsgAddr().SetTaskType(0);
    msg->GetSrcMsgAddr().SetTaskID(0);
    msg->SetDesMsgAddr(COrxMsgAddr(destNodeType, destNodeID, 0, 0));
    std::memset(msg->GetMessageBodyPtr(), 0, 4);
    return msg;
}

COrxMsg *MakeShakeHandAck(bool accepted)
{
    COrxMsg *msg = ORX::NewOrxMsg(1);
    if (!msg)
        return nullptr;
    msg->SetMsgType(MSG_SHAKEHAND_ACK);
    msg->GetSrcMsgAddr().SetTaskType(0);
    msg->GetSrcMsgAddr().SetTaskID(0);
    msg->SetDesMsgAddr(COrxMsgAddr(0, 0, 0, 0));
    msg->GetMessageBodyPtr()[0] = accepted ? 1 : 0;
    return msg;
}

// The body is a count followed by the types: for {5, 9, 12} it is 16 bytes, with 3 at offset 0 and
// the types at 4, 8 and 12.
COrxMsg *MakeTypeList(const std::vector<int32_t> &types, short destNodeID)
{
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(4 + 4 * types.size()));
    if (!msg)
        return nullptr;
    msg->SetMsgType(MSG_REG_TYPES);
    msg->GetSrcMsgAddr().SetTaskType(0);
    msg->GetSrcMsgAddr().SetTaskID(0);
    msg->SetDesMsgAddr(COrxMsgAddr(0, destNodeID, 0, 0));
    char *p = msg->GetMessageBodyPtr();
    WriteBe32(p, static_cast<uint32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i)
        WriteBe32(p + 4 + 4 * i, static_cast<uint32_t>(types[i]));
    return msg;
}

void ParseTypeList(const char *body, uint32_t length, std::vector<int32_t> &types)
{
    types.clear();
    if (!body || length < 4)
        return;
    uint64_t n = ReadBe32(body);
    // Only complete entries count: a 14-byte body claiming 5 types holds (14 - 4) / 4 = 2, and its
    // last 2 bytes are ignored.
    const uint64_t held = (length - 4) / 4;
    if (n > held)
        n = held;
    // The cap applies before duplicates are removed, so repeated types use it up too.
    if (n > MAX_LIST_TYPES)
        n = MAX_LIST_TYPES;
    std::unordered_set<int32_t> seen;
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t t = static_cast<int32_t>(ReadBe32(body + 4 + 4 * i));
        if (seen.insert(t).second)
            types.push_back(t);
    }
}

// A refusal is reported before the sender's identity is looked at, so a refusing peer may name
// node 0.
int ReadShakeHandAck(const COrxMsg &msg)
{
    if (msg.GetMsgType() != MSG_SHAKEHAND_ACK || msg.GetBodyLen() < 1)
        return -2;
    if (msg.GetMessageBodyPtr()[0] == 0)
        return 0;
    const COrxMsgAddr &src = msg.GetSrcMsgAddr();
    if (src.GetNodeType() == 0 || src.GetNodeID() == 0)
        return -1;
    return 1;
}

// The zero and broadcast checks come first, so -2 is given only for a usable identity that equals
// this node's.
int CheckClaim(short type, short id, short ownType, short ownID)
{
    if (type == 0 || id == 0 || id == -1)
        return -1;
    if (type == ownType && id == ownID)
        return -2;
    return 0;
}

} // namespace ORX_OTP
