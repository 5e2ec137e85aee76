// The connection record, the protocol address, the empty list and socket closing.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/socket.h>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/msg/orx_msg.h"
#include "orx/base/orx_socket.h"
#include "orx/protocol/orx_ip_addr.h"

// Checks four small helpers: cloning and freeing a connection record, comparing protocol
// addresses, an empty codec list, and closing a socket. The tests share no state. A cloned record
// belongs to the caller and is released with OrxFreeMsg, which also nulls the pointer.
TEST(OrxConnectInfo, CloneCopiesEveryFieldAndFreeNullsThePointer)
{
    const std::string long_addr(200, 'h'); // beyond the inline text: the copy needs its own block
    COrxConnectInfo info;
    info.m_strLocalAddr = "127.0.0.1";
    info.m_nLocalPort = 65535;
    info.m_nLocalNodeType = 1831;
    // The numbers differ from field to field and reach the signed 16-bit limits, so a swapped or
    // narrowed field shows up.
    info.m_nLocalNodeID = -1;
    info.m_strRemoteAddr = long_addr.c_str();
    info.m_nRemotePort = 1;
    info.m_nRemoteNodeType = -32768;
    info.m_nRemoteNodeID = 32767;

    COrxConnectInfo *copy = ORX::OrxClone(&info);
    ASSERT_NE(copy, nullptr);
    info.m_strRemoteAddr = "changed"; // the copy is deep
    EXPECT_STREQ(copy->m_strLocalAddr.c_str(), "127.0.0.1");
    EXPECT_EQ(copy->m_nLocalPort, 65535);
    EXPECT_EQ(copy->m_nLocalNodeType, 1831);
    EXPECT_EQ(copy->m_nLocalNodeID, -1);
    EXPECT_EQ(std::string(copy->m_strRemoteAddr.c_str()), long_addr);
    EXPECT_EQ(copy->m_nRemotePort, 1);
    EXPECT_EQ(copy->m_nRemoteNodeType, -32768);
    EXPECT_EQ(copy->m_nRemoteNodeID, 32767);

    ORX::OrxFreeMsg(copy);
    EXPECT_EQ(copy, nullptr);
    ORX::OrxFreeMsg(copy); // null is allowed
    EXPECT_EQ(ORX::OrxClone(static_cast<const COrxConnectInfo *>(nullptr)), nullptr);
}

TEST(OrxIpAddr, EqualityNeedsSamePortAndSameBytes)
{
    using PROT_COMM::COrxIpAddr;
    COrxIpAddr a("1.2.3.4", 50);
    COrxIpAddr b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == COrxIpAddr("1.2.3.4", 51));
    EXPECT_FALSE(a == COrxIpAddr("1.2.3.45", 50));
    // The second text is the same 7 characters plus a NUL, 8 bytes in all. A comparison that
    // stopped at the NUL would call them equal.
    EXPECT_FALSE(COrxIpAddr("1.2.3.4", 50) == COrxIpAddr(COrxString("1.2.3.4\0", 8), 50)); // length counts

    COrxIpAddr c;
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_EQ(c.GetPort(), 50);
    EXPECT_STREQ(c.GetAddr().c_str(), "1.2.3.4");
}

TEST(OrxIpAddr, OrderedByPortThenText)
{
    using PROT_COMM::COrxIpAddr;
    // Port 1 against 2 decides, although the first text sorts after the second.
    EXPECT_TRUE(COrxIpAddr("9.9.9.9", 1) < COrxIpAddr("1.1.1.1", 2));
    EXPECT_TRUE(COrxIpAddr("1.1.1.1", 2) < COrxIpAddr("1.1.1.2", 2));
    EXPECT_FALSE(COrxIpAddr("1.1.1.2", 2) < COrxIpAddr("1.1.1.1", 2));
    // Equal addresses are not less, as a strict ordering for sorted containers requires.
    EXPECT_FALSE(COrxIpAddr("1.1.1.1", 2) < COrxIpAddr("1.1.1.1", 2));
}

TEST(OrxList, EmptyIntListHasNoElements)
{
    ORX_CODEC::COrxList<int> list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.empty());
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

TEST(OrxCloseSocket, ClosesOnceThenReportsTheError)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(OrxCloseSocket(s), 0);
    // Cleared first so that EBADF below can only come from the second close.
    errno = 0;
    // The descriptor number is still closed here because nothing was opened in between; a new
    // descriptor could have taken the same number.
    EXPECT_EQ(OrxCloseSocket(s), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(OrxCloseSocket(ACE_INVALID_HANDLE), -1);
}
