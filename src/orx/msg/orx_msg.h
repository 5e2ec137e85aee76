// Platform messages and their addresses.
//
// orx/msg/ holds what tasks exchange: messages, queues, control messages and notices, connect
// info and the task interface. It reads the node state (orx/base), never the application manager.
//
// Memory layout of a message made by ORX::NewOrxMsg (one ACE_OS::malloc block):
//
//   block + 0    void*    local slot: the in-process pointer (type query list, forwarded
//                         service); hidden in front of the header, never sent
//   block + 8    COrxMsg  the 28-byte host header; a COrxMsg* points here
//                  +0  int32  total length (24 + body length)
//                  +4  int32  message type
//                  +8  uint32 local word: 0 in host form, the wire's message type after
//                             HtonHeader (it only keeps the wire layout in place)
//                  +12 COrxMsgAddr source      (4 x int16)
//                  +20 COrxMsgAddr destination (4 x int16)
//   block + 36   body (total length - 24 bytes), reached only through GetMessageBodyPtr
//
// The wire form is the 24 bytes from the message-type field on (GetWirePtr), big-endian,
// followed by the body: HtonHeader and NtohHeader convert in place.
//
// Because of the hidden slot a message is freed with ORX::FreeOrxMsg only, never with
// ACE_OS::free on the COrxMsg pointer, and a COrxMsg is never made on the stack or inside
// another buffer: only NewOrxMsg and OrxClone make messages.
#ifndef ORX_MSG_ORX_MSG_H_
#define ORX_MSG_ORX_MSG_H_

#include "orx/base/orx_export.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orx/msg/orx_connect_info.h"

// Sizes of the header: as sent, and as held in memory (with the local word).
enum { ORX_MSG_WIRE_HEADER_LEN = 24, ORX_MSG_HEADER_LEN = 28 };

class ORX_API COrxMsg {
public:
    class COrxMsgAddr {
    public:
        // This node's type and id (from the application manager), task type and id 0.
        COrxMsgAddr();
        COrxMsgAddr(short node_type, short node_id, short task_type, short task_id)
            : m_nNodeType(node_type), m_nNodeID(node_id), m_nTaskType(task_type), m_nTaskID(task_id)
        {
        }
        COrxMsgAddr(const COrxMsgAddr &other) = default;
        COrxMsgAddr &operator=(const COrxMsgAddr &other) = default;

        // Signed, lexicographic: node type, node id, task type, task id.
        bool operator<(const COrxMsgAddr &other) const
        {
            if (m_nNodeType != other.m_nNodeType)
                return m_nNodeType < other.m_nNodeType;
            if (m_nNodeID != other.m_nNodeID)
                return m_nNodeID < other.m_nNodeID;
            if (m_nTaskType != other.m_nTaskType)
                return m_nTaskType < other.m_nTaskType;
            return m_nTaskID < other.m_nTaskID;
        }
        bool operator==(const COrxMsgAddr &other) const
        {
            return m_nNodeType == other.m_nNodeType && m_nNodeID == other.m_nNodeID &&
                   m_nTaskType == other.m_nTaskType && m_nTaskID == other.m_nTaskID;
        }
        bool operator!=(const COrxMsgAddr &other) const { return !(*this == other); }

        void Reset() { m_nNodeType = m_nNodeID = m_nTaskType = m_nTaskID = 0; }

        short GetNodeType() const { return m_nNodeType; }
        short GetNodeID() const { return m_nNodeID; }
        short GetTaskType() const { return m_nTaskType; }
        short GetTaskID() const { return m_nTaskID; }
        void SetNodeType(short v) { m_nNodeType = v; }
        void SetNodeID(short v) { m_nNodeID = v; }
        void SetTaskType(short v) { m_nTaskType = v; }
        void SetTaskID(short v) { m_nTaskID = v; }

        int16_t m_nNodeType;
        int16_t m_nNodeID;
        int16_t m_nTaskType;
        int16_t m_nTaskID;
    };

    // The header of a freshly allocated block: lengths, type and local word 0, both
    // addresses (own node type, own node id, 0, 0). The body is not touched.
    COrxMsg() : m_nTotalLen(0), m_nMsgType(0), m_nLocalWord(0) {}
    COrxMsg(const COrxMsg &) = delete;
    COrxMsg &operator=(const COrxMsg &) = delete;

    int GetTotalLen() const { return m_nTotalLen; }
    void SetTotalLen(int len) { m_nTotalLen = len; }
    // Body bytes the header announces; 0 for a header shorter than the wire header.
    unsigned GetBodyLen() const
    {
        return m_nTotalLen > ORX_MSG_WIRE_HEADER_LEN ? unsigned(m_nTotalLen - ORX_MSG_WIRE_HEADER_LEN) : 0u;
    }
    int GetMsgType() const { return m_nMsgType; }
    void SetMsgType(int type) { m_nMsgType = type; }

    // The in-process local word (pointer-sized, held in the hidden slot).
    void *GetLocalPtr() const { return *LocalSlot(); }
    void SetLocalPtr(void *ptr) { *LocalSlot() = ptr; }

    const COrxMsgAddr &GetSrcMsgAddr() const { return m_srcAddr; }
    const COrxMsgAddr &GetDesMsgAddr() const { return m_desAddr; }
    COrxMsgAddr &GetSrcMsgAddr() { return m_srcAddr; }
    COrxMsgAddr &GetDesMsgAddr() { return m_desAddr; }
    void SetSrcMsgAddr(const COrxMsgAddr &addr)
    {
        if (&addr != &m_srcAddr)
            m_srcAddr = addr;
    }
    void SetDesMsgAddr(const COrxMsgAddr &addr)
    {
        if (&addr != &m_desAddr)
            m_desAddr = addr;
    }

    char *GetMessageBodyPtr() { return reinterpret_cast<char *>(this) + ORX_MSG_HEADER_LEN; }
    const char *GetMessageBodyPtr() const { return reinterpret_cast<const char *>(this) + ORX_MSG_HEADER_LEN; }

    // First byte of the wire form (the message-type field): a sender transmits total
    // length bytes from here after HtonHeader; a receiver copies the frame here before
    // NtohHeader.
    char *GetWirePtr() { return reinterpret_cast<char *>(&m_nMsgType); }
    const char *GetWirePtr() const { return reinterpret_cast<const char *>(&m_nMsgType); }

    // In place, for sending: the 24 wire bytes over type, local word and addresses. The
    // total-length field keeps its host value; the header is no longer a host header.
    void HtonHeader();
    // In place, for receiving: host header from the 24 wire bytes, local word cleared.
    // Returns the message type.
    int NtohHeader();

    int32_t m_nTotalLen;
    int32_t m_nMsgType;
    uint32_t m_nLocalWord;
    COrxMsgAddr m_srcAddr;
    COrxMsgAddr m_desAddr;

private:
    void **LocalSlot() const
    {
        return reinterpret_cast<void **>(const_cast<COrxMsg *>(this)) - 1;
    }
};

typedef COrxMsg::COrxMsgAddr COrxMsgAddr;

static_assert(sizeof(COrxMsg::COrxMsgAddr) == 8, "address is four int16");
static_assert(sizeof(COrxMsg) == ORX_MSG_HEADER_LEN, "host header is 28 bytes");

namespace ORX {

// A new message with a body of body_len uninitialised bytes: total length body_len + 24,
// type 0, local word null, source (own node type, own node id, 0, 0), destination all 0.
// Null when no memory can be had.
ORX_API COrxMsg *NewOrxMsg(unsigned int body_len);

// Frees a message made by NewOrxMsg or OrxClone and nulls the pointer; null is allowed.
ORX_API void FreeOrxMsg(COrxMsg *&msg);

// Ownership of a message inside one function: frees it with FreeOrxMsg unless released (a
// successful post hands it to the receiver: release() then).
struct COrxMsgDeleter {
    void operator()(COrxMsg *msg) const { FreeOrxMsg(msg); }
};
typedef std::unique_ptr<COrxMsg, COrxMsgDeleter> COrxMsgOwner;

// Same total length, type and body; node type and id of both addresses, task type and id
// 0; local word null. Null when no memory can be had or the header is malformed.
ORX_API COrxMsg *OrxClone(const COrxMsg *msg);

} // namespace ORX

#endif
