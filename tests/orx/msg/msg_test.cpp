// Platform messages: header defaults, the wire form, addresses and cloning.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "orx/msg/orx_msg.h"

namespace {

// Builds platform messages, turns their headers to network order and back, and checks the bytes,
// the addresses and the clones. MakeMsg fills a host-order message, HtonHeader converts it in
// place, WireOf copies out the resulting bytes, and Receive goes the other way from a frame to a
// host-order message. After HtonHeader, NtohHeader has to run before the type and addresses are
// read again. Messages live in blocks from NewOrxMsg or OrxClone, which the tests give back
// through FreeOrxMsg.
typedef std::vector<unsigned char> Bytes;

// Works after HtonHeader too, because GetTotalLen still answers in host order then. That length
// covers header and body only, so the local pointer does not appear in the result.
Bytes WireOf(const COrxMsg *msg)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(msg->GetWirePtr());
    return Bytes(p, p + msg->GetTotalLen());
}

// Leaves the header in host order. The caller owns the message and ends it with FreeOrxMsg.
COrxMsg *MakeMsg(int type, const COrxMsgAddr &src, const COrxMsgAddr &des, const std::string &body)
{
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
    msg->SetMsgType(type);
    msg->SetSrcMsgAddr(src);
    msg->SetDesMsgAddr(des);
    if (!body.empty())
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    return msg;
}

// What a reader of the long connection does with a frame: length first, then the rest.
COrxMsg *Receive(const Bytes &frame)
{
    // Copied out with memcpy because a byte vector promises no alignment for a uint32_t. The frame
    // must hold at least these 4 bytes, as they are read before any check.
    uint32_t len_be;
    std::memcpy(&len_be, frame.data(), 4);
    uint32_t len = ntohl(len_be);
    // The length counts the header as well. A smaller value would wrap in the unsigned subtraction
    // below; a good frame of 27 leaves 27 - 24 = 3 body bytes.
    if (len < ORX_MSG_WIRE_HEADER_LEN || len != frame.size())
        return nullptr;
    COrxMsg *msg = ORX::NewOrxMsg(len - ORX_MSG_WIRE_HEADER_LEN);
    // This overwrites the defaults set by NewOrxMsg with network-order fields, so NtohHeader must
    // follow before the message is handed out.
    std::memcpy(msg->GetWirePtr(), frame.data(), len);
    msg->NtohHeader();
    return msg;
}

void ExpectAddr(const COrxMsgAddr &a, short nt, short ni, short tt, short ti)
{
    EXPECT_EQ(a.GetNodeType(), nt);
    EXPECT_EQ(a.GetNodeID(), ni);
    EXPECT_EQ(a.GetTaskType(), tt);
    EXPECT_EQ(a.GetTaskID(), ti);
}

} // namespace

TEST(OrxMsg, NewMessageHeaderDefaults)
{
    COrxMsgAddr own; // this node, task 0 0
    COrxMsg *msg = ORX::NewOrxMsg(0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetTotalLen(), 24);
    EXPECT_EQ(msg->GetBodyLen(), 0u);
    EXPECT_EQ(msg->GetMsgType(), 0);
    EXPECT_EQ(msg->GetLocalPtr(), nullptr);
    ExpectAddr(msg->GetSrcMsgAddr(), own.GetNodeType(), own.GetNodeID(), 0, 0);
    ExpectAddr(msg->GetDesMsgAddr(), 0, 0, 0, 0);
    ORX::FreeOrxMsg(msg);
    // FreeOrxMsg also nulls the caller's own variable.
    EXPECT_EQ(msg, nullptr);

    COrxMsg *big = ORX::NewOrxMsg(100000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetTotalLen(), 100024);
    std::memset(big->GetMessageBodyPtr(), 0x5A, 100000); // the whole body is ours
    ORX::FreeOrxMsg(big);
}

TEST(OrxMsg, LengthThatCannotBeHeaderedIsRefused)
{
    // Adding the 24 header bytes wraps a 32-bit unsigned sum to 23, which would look like a tiny
    // message.
    EXPECT_EQ(ORX::NewOrxMsg(0xFFFFFFFFu), nullptr);
    // Here the sum is 0x80000000, one more than a signed 32-bit length can hold.
    EXPECT_EQ(ORX::NewOrxMsg(0x7FFFFFFFu - 23), nullptr);
}

TEST(OrxMsg, FreeOfNullIsANoOp)
{
    COrxMsg *msg = nullptr;
    ORX::FreeOrxMsg(msg);
    EXPECT_EQ(msg, nullptr);
}

TEST(OrxMsg, LocalSlotHoldsAFullPointerBesideHeaderAndBody)
{
    COrxMsg *msg = MakeMsg(7, COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(5, 6, 7, 8), "x");
    int anchor = 0;
    // Both 32-bit halves carry bits, so a slot that kept only one of them would fail the
    // comparison. The pointer is never dereferenced.
    void *far_ptr = reinterpret_cast<void *>(uintptr_t(0xFEDCBA9876543210ull));
    msg->SetLocalPtr(far_ptr);
    EXPECT_EQ(msg->GetLocalPtr(), far_ptr);
    msg->SetLocalPtr(&anchor);
    EXPECT_EQ(msg->GetLocalPtr(), &anchor);
    // Header and body untouched by the slot.
    EXPECT_EQ(msg->GetTotalLen(), 25);
    EXPECT_EQ(msg->GetMsgType(), 7);
    // The pointer is not kept in this word, which stays zero while the slot is set.
    EXPECT_EQ(msg->m_nLocalWord, 0u);
    ExpectAddr(msg->GetSrcMsgAddr(), 1, 2, 3, 4);
    ExpectAddr(msg->GetDesMsgAddr(), 5, 6, 7, 8);
    EXPECT_EQ(msg->GetMessageBodyPtr()[0], 'x');
    ORX::FreeOrxMsg(msg);
}

TEST(OrxMsg, ExampleHeaderHasExactWireBytes)
{
    // Type 258 is 0x0102, so a wrong byte order shows. The frame is length (24 + 3 = 27, 0x1B),
    // type, four 2-byte source values, four destination values, then the body.
    COrxMsg *msg = MakeMsg(258, COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(5, 6, 7, 8), "abc");
    msg->SetLocalPtr(msg); // never sent
    msg->HtonHeader();
    const Bytes expected = {0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03,
                            0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x61, 0x62, 0x63};
    EXPECT_EQ(WireOf(msg), expected);
    EXPECT_EQ(msg->GetTotalLen(), 27); // still host order: the sender needs it

    // Back again on the same block, and through a receiver's fresh block.
    EXPECT_EQ(msg->NtohHeader(), 258);
    // FreeOrxMsg nulls only the loop's copy of the pointer, so msg must not be used after this
    // loop.
    for (COrxMsg *m : {msg, Receive(expected)}) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetTotalLen(), 27);
        EXPECT_EQ(m->GetMsgType(), 258);
        EXPECT_EQ(m->m_nLocalWord, 0u);
        EXPECT_EQ(m->GetLocalPtr(), nullptr);
        ExpectAddr(m->GetSrcMsgAddr(), 1, 2, 3, 4);
        ExpectAddr(m->GetDesMsgAddr(), 5, 6, 7, 8);
        EXPECT_EQ(std::string(m->GetMessageBodyPtr(), 3), "abc");
        ORX::FreeOrxMsg(m);
    }
}

TEST(OrxMsg, AddressValuesTravelAsTwosComplementBigEndian)
{
    // The bytes are the high and low half of the 16-bit value: -2 is 0xFFFE, giving FF then FE.
    struct Case {
        short v;
        unsigned char hi, lo;
    } cases[] = {{-1, 0xFF, 0xFF}, {-2, 0xFF, 0xFE}, {-32768, 0x80, 0x00}, {32767, 0x7F, 0xFF}, {0x1234, 0x12, 0x34}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        COrxMsg *msg = MakeMsg(-1, COrxMsgAddr(c.v, c.v, c.v, c.v), COrxMsgAddr(c.v, c.v, c.v, c.v), "");
        msg->HtonHeader();
        Bytes wire = WireOf(msg);
        ASSERT_EQ(wire.size(), 24u);
        EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 8), Bytes(4, 0xFF)); // type -1
        // Offsets 8 to 22 are the eight address values, all set to c.v, after 4 bytes of length
        // and 4 of type.
        for (int off = 8; off < 24; off += 2) {
            EXPECT_EQ(wire[off], c.hi) << off;
            EXPECT_EQ(wire[off + 1], c.lo) << off;
        }
        EXPECT_EQ(msg->NtohHeader(), -1);
        ExpectAddr(msg->GetSrcMsgAddr(), c.v, c.v, c.v, c.v);
        ExpectAddr(msg->GetDesMsgAddr(), c.v, c.v, c.v, c.v);
        ORX::FreeOrxMsg(msg);
    }
}

TEST(OrxMsgAddr, OrderIsSignedAndLexicographic)
{
    // The first field that differs decides. (0, -1, 9, 9) is below all zeros because node id -1 is
    // compared before the tasks, and equal addresses are not less either way.
    struct Case {
        COrxMsgAddr a, b;
        bool less;
    } cases[] = {
        {COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(1, 2, 3, 5), true},
        {COrxMsgAddr(1, 2, 3, 5), COrxMsgAddr(1, 2, 3, 4), false},
        {COrxMsgAddr(-1, 0, 0, 0), COrxMsgAddr(0, 0, 0, 0), true},
        {COrxMsgAddr(0, -1, 9, 9), COrxMsgAddr(0, 0, 0, 0), true},
        {COrxMsgAddr(1, 0, 0, 0), COrxMsgAddr(0, 9, 9, 9), false},
        {COrxMsgAddr(1, 2, -3, 0), COrxMsgAddr(1, 2, 3, -9), true},
        {COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(1, 2, 3, 4), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a < c.b, c.less) << c.a.m_nNodeType << "," << c.a.m_nNodeID << "," << c.a.m_nTaskType << ","
                                     << c.a.m_nTaskID;

    COrxMsgAddr a(1, 2, 3, 4);
    a.Reset();
    ExpectAddr(a, 0, 0, 0, 0);
}

TEST(OrxMsgAddr, SelfAssignmentKeepsTheAddress)
{
    COrxMsg *msg = MakeMsg(1, COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(5, 6, 7, 8), "");
    msg->SetSrcMsgAddr(msg->GetSrcMsgAddr());
    msg->SetDesMsgAddr(msg->GetDesMsgAddr());
    ExpectAddr(msg->GetSrcMsgAddr(), 1, 2, 3, 4);
    ExpectAddr(msg->GetDesMsgAddr(), 5, 6, 7, 8);
    ORX::FreeOrxMsg(msg);
}

TEST(OrxMsg, CloneKeepsNodesAndDropsTasks)
{
    const std::string body(300, 'q');
    // Runs once with 300 body bytes and once with a header-only message.
    for (const std::string &b : {body, std::string()}) {
        COrxMsg *msg = MakeMsg(45411, COrxMsgAddr(1, 2, 3, 4), COrxMsgAddr(5, -1, 7, 8), b);
        int anchor;
        msg->SetLocalPtr(&anchor);
        COrxMsg *copy = ORX::OrxClone(msg);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, msg);
        EXPECT_EQ(copy->GetTotalLen(), msg->GetTotalLen());
        EXPECT_EQ(copy->GetMsgType(), 45411);
        EXPECT_EQ(copy->GetLocalPtr(), nullptr);
        // Task type and task id go back to 0 in both addresses, while the node pair survives,
        // negative id included.
        ExpectAddr(copy->GetSrcMsgAddr(), 1, 2, 0, 0);
        ExpectAddr(copy->GetDesMsgAddr(), 5, -1, 0, 0);
        EXPECT_EQ(std::string(copy->GetMessageBodyPtr(), copy->GetBodyLen()), b);
        ORX::FreeOrxMsg(msg);
        ORX::FreeOrxMsg(copy);
    }
}

TEST(OrxMsg, CloneRefusesAMalformedHeader)
{
    COrxMsg *msg = ORX::NewOrxMsg(0);
    // One byte less than the header itself, so no body length can be derived from it.
    msg->SetTotalLen(23);
    EXPECT_EQ(ORX::OrxClone(msg), nullptr);
    // The cast selects the message overload; OrxClone also takes a COrxConnectInfo.
    EXPECT_EQ(ORX::OrxClone(static_cast<const COrxMsg *>(nullptr)), nullptr);
    ORX::FreeOrxMsg(msg);
}
