// The Owk header codec, the frame cut and the handler table: lengths 0 to 7 and above 10 MiB
// refused, 8 a frame with no payload, partial frames asking for the missing bytes, Encode into
// 7 bytes writing nothing, and the table refusing a second node for an id or an address.
#include "orx/protocol/owk/owk_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orx/protocol/owk/owk_service.h"

namespace {

std::string Head(uint32_t length, uint32_t type)
{
    std::string out(8, '\0');
    char *cursor = &out[0];
    COwkMsg(length, type).Encode(cursor, 8);
    return out;
}

TEST(OwkMsgTest, EncodeWritesBigEndianAndRefusesSevenBytesOfRoom)
{
    char buf[9];
    std::memset(buf, 'x', sizeof buf);
    char *cursor = buf;
    EXPECT_EQ(-1, COwkMsg(10, 21).Encode(cursor, 7));
    EXPECT_EQ(buf, cursor);
    EXPECT_EQ(std::string(9, 'x'), std::string(buf, 9));
    EXPECT_EQ(0, COwkMsg(0x01020304, 0x0A0B0C0D).Encode(cursor, 8));
    EXPECT_EQ(buf + 8, cursor);
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x0A\x0B\x0C\x0Dx", 9), std::string(buf, 9));

    COwkMsg back;
    const char *in = buf;
    uint32_t left = 7;
    EXPECT_EQ(-1, back.Decode(in, left));
    EXPECT_EQ(7u, left);
    left = 9;
    EXPECT_EQ(0, back.Decode(in, left));
    EXPECT_EQ(0x01020304u, back.m_nLength);
    EXPECT_EQ(0x0A0B0C0Du, back.m_nType);
    EXPECT_EQ(1u, left);
    EXPECT_EQ(buf + 8, in);
}

TEST(OwkMsgTest, CutFramesByTheirLength)
{
    struct {
        std::string bytes;
        int rc;
        int count;
        uint32_t type;
        std::string payload;
    } cases[] = {
        {std::string("\0\0\0", 3), 0, -1024, 0, ""},
        {Head(0, 5), -1, 0, 0, ""},
        {Head(7, 5), -1, 0, 0, ""},
        {Head(10485761, 5), -1, 0, 0, ""},
        {Head(0x80000000u, 5), -1, 0, 0, ""},
        {Head(8, 77), 0, 8, 77, ""},
        {Head(12, 78) + "ab", 0, -2, 0, ""},
        {Head(12, 78) + "abcdXY", 0, 12, 78, "abcd"},
        {Head(10, 21) + std::string("\0\3", 2), 0, 10, 21, std::string("\0\3", 2)},
        {Head(10485760, 9), 0, 8 - 10485760, 0, ""},
    };
    for (const auto &c : cases) {
        int count = 0;
        COwkMsg head;
        const char *payload = nullptr;
        const int rc = OwkCutFrame(c.bytes.data(), static_cast<int>(c.bytes.size()), count, head, payload);
        EXPECT_EQ(c.rc, rc) << c.bytes.size();
        if (rc != 0)
            continue;
        EXPECT_EQ(c.count, count) << c.bytes.size();
        if (count > 0) {
            EXPECT_EQ(c.type, head.m_nType);
            EXPECT_EQ(static_cast<uint32_t>(count), head.m_nLength);
            EXPECT_EQ(c.payload, std::string(payload, head.m_nLength - 8));
        }
    }
}

TEST(OwkHandlerTableTest, OneNodePerIdAndPerAddress)
{
    typedef COwkService::COwkHandlerTableNode Node;
    const PROT_COMM::COrxIpAddr a("127.0.0.1", 7000), b("127.0.0.1", 7001);
    COwkService::COwkHandlerTable table;
    ASSERT_TRUE(table.Insert(new Node{1, nullptr, a}));
    Node sameAddr{2, nullptr, a}, sameId{1, nullptr, b};
    EXPECT_FALSE(table.Insert(&sameAddr));
    EXPECT_FALSE(table.Insert(&sameId));
    EXPECT_EQ(1u, table.Size());
    EXPECT_EQ(nullptr, table.Find(2));
    ASSERT_NE(nullptr, table.FindByAddr(a));
    EXPECT_EQ(1u, table.FindByAddr(a)->m_nSessionID);
    EXPECT_EQ(nullptr, table.FindByAddr(b));
    ASSERT_TRUE(table.Insert(new Node{2, nullptr, b}));
    EXPECT_TRUE(table.Delete(1));
    EXPECT_FALSE(table.Delete(1));
    EXPECT_EQ(nullptr, table.FindByAddr(a));
    // The address is free again.
    ASSERT_TRUE(table.Insert(new Node{3, nullptr, a}));
    Node *taken = table.Remove(2);
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(nullptr, table.FindByAddr(b));
    delete taken;
    EXPECT_EQ(1u, table.Size());
}

} // namespace
