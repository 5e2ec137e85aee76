/*
 * Allocates, clones and frees platform messages and converts their headers between host and
 * big-endian wire form. One malloc block holds a hidden pointer slot, the header and the body, so
 * allocation and release must apply the same offset to the pointer callers hold. Conversion
 * happens inside the header itself, where wire fields overlap host fields of another meaning, so
 * values are read into locals before the first write. The byte helpers go through memcpy and need
 * no alignment.
 */
#include "orx/msg/orx_msg.h"

#include "orx/base/orx_node_state.h"

#include <ace/OS_Memory.h>

#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <new>

namespace {

// The hidden local slot in front of the header, padded so the header stays 8-aligned.
const size_t LOCAL_SLOT_SIZE = sizeof(void *);

void Put32(char *p, uint32_t v)
{
    v = htonl(v);
    std::memcpy(p, &v, sizeof v);
}

// The cast to unsigned keeps the bit pattern: -2 is written as FF FE, and Get16 turns it back into
// -2.
void Put16(char *p, int16_t v)
{
    uint16_t u = htons(static_cast<uint16_t>(v));
    std::memcpy(p, &u, sizeof u);
}

uint32_t Get32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return ntohl(v);
}

int16_t Get16(const char *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<int16_t>(ntohs(v));
}

void PutAddr(char *p, const COrxMsgAddr &a)
{
    Put16(p, a.m_nNodeType);
    Put16(p + 2, a.m_nNodeID);
    Put16(p + 4, a.m_nTaskType);
    Put16(p + 6, a.m_nTaskID);
}

COrxMsgAddr GetAddr(const char *p)
{
    return COrxMsgAddr(Get16(p), Get16(p + 2), Get16(p + 4), Get16(p + 6));
}

} // namespace

COrxMsg::COrxMsgAddr::COrxMsgAddr() : m_nTaskType(0), m_nTaskID(0)
{
    // (0, 0) while no node is known (tools, tests).
    m_nNodeType = COrxNodeState::NodeType();
    m_nNodeID = COrxNodeState::NodeID();
}

void COrxMsg::HtonHeader()
{
    const COrxMsgAddr src = m_srcAddr;
    const COrxMsgAddr des = m_desAddr;
    // The wire's total length lands on m_nMsgType and its type on m_nLocalWord, so the type must
    // be saved before the first Put32.
    const int32_t type = m_nMsgType;
    char *wire = GetWirePtr();
    Put32(wire, static_cast<uint32_t>(m_nTotalLen));
    Put32(wire + 4, static_cast<uint32_t>(type));
    PutAddr(wire + 8, src);
    PutAddr(wire + 16, des);
}

int COrxMsg::NtohHeader()
{
    const char *wire = GetWirePtr();
    const int32_t total = static_cast<int32_t>(Get32(wire));
    const int32_t type = static_cast<int32_t>(Get32(wire + 4));
    const COrxMsgAddr src = GetAddr(wire + 8);
    const COrxMsgAddr des = GetAddr(wire + 16);
    m_nTotalLen = total;
    m_nMsgType = type;
    m_nLocalWord = 0;
    SetLocalPtr(nullptr);
    m_srcAddr = src;
    m_desAddr = des;
    return type;
}

namespace ORX {

COrxMsg *NewOrxMsg(unsigned int body_len)
{
    // The limit keeps body_len plus 24 within the int32 total length. With 8-byte pointers, a body
    // of 100 gives a total of 124 and a block of 136 bytes.
    if (body_len > static_cast<unsigned>(INT_MAX - ORX_MSG_WIRE_HEADER_LEN))
        return nullptr;
    void *block = ACE_OS::malloc(LOCAL_SLOT_SIZE + ORX_MSG_HEADER_LEN + size_t(body_len));
    if (!block)
        return nullptr;
    *static_cast<void **>(block) = nullptr;
    COrxMsg *msg = new (static_cast<char *>(block) + LOCAL_SLOT_SIZE) COrxMsg;
    msg->m_nTotalLen = static_cast<int32_t>(body_len) + ORX_MSG_WIRE_HEADER_LEN;
    msg->m_desAddr.Reset();
    return msg;
}

void FreeOrxMsg(COrxMsg *&msg)
{
    if (!msg)
        return;
    // No destructor runs; the block starts one slot before the header, at the address malloc
    // returned.
    ACE_OS::free(reinterpret_cast<char *>(msg) - LOCAL_SLOT_SIZE);
    msg = nullptr;
}

COrxMsg *OrxClone(const COrxMsg *msg)
{
    if (!msg || msg->m_nTotalLen < ORX_MSG_WIRE_HEADER_LEN)
        return nullptr;
    const unsigned body_len = msg->GetBodyLen();
    COrxMsg *copy = NewOrxMsg(body_len);
    if (!copy)
        return nullptr;
    copy->m_nMsgType = msg->m_nMsgType;
    copy->m_srcAddr = COrxMsgAddr(msg->m_srcAddr.m_nNodeType, msg->m_srcAddr.m_nNodeID, 0, 0);
    copy->m_desAddr = COrxMsgAddr(msg->m_desAddr.m_nNodeType, msg->m_desAddr.m_nNodeID, 0, 0);
    if (body_len)
        std::memcpy(copy->GetMessageBodyPtr(), msg->GetMessageBodyPtr(), body_len);
    return copy;
}

COrxConnectInfo *OrxClone(const COrxConnectInfo *info)
{
    if (!info)
        return nullptr;
    return new (std::nothrow) COrxConnectInfo(*info);
}

void OrxFreeMsg(COrxConnectInfo *&info)
{
    delete info;
    info = nullptr;
}

} // namespace ORX
