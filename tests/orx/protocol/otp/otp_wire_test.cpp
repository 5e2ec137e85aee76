// Reading what a peer sends on the long connection: type lists with short bodies, counts
// beyond the body, duplicates; shake-hand answers; claimed identities.
#include "orx/protocol/otp/otp_wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "orx/msg/orx_msg.h"
#include "support/orx_test_tasks.h"

namespace {

std::string WireBe32(uint32_t v)
{
    v = htonl(v);
    return std::string(reinterpret_cast<const char *>(&v), 4);
}

} // namespace

TEST(OtpWire, TypeListsKeepOnlyCompleteDistinctTypes)
{
    struct Case {
        std::string body;
        std::vector<int32_t> want;
    } cases[] = {
        {"", {}},
        {"\0\0\0", {}},
        {WireBe32(0), {}},
        {WireBe32(0) + WireBe32(7), {}},
        {WireBe32(2) + WireBe32(7) + WireBe32(9), {7, 9}},
        {WireBe32(3) + WireBe32(7) + WireBe32(9), {7, 9}},                 // announces more than it holds
        {WireBe32(2) + WireBe32(7) + std::string("\0\0", 2), {7}},     // ends inside a type
        {WireBe32(3) + WireBe32(7) + WireBe32(7) + WireBe32(8), {7, 8}},       // duplicates once
        {WireBe32(0xffffffffu) + WireBe32(5), {5}},                    // a huge count reads the body only
    };
    for (const Case &c : cases) {
        std::vector<int32_t> got{42};
        ORX_OTP::ParseTypeList(c.body.data(), static_cast<uint32_t>(c.body.size()), got);
        EXPECT_EQ(c.want, got) << "body of " << c.body.size() << " bytes";
    }
}

TEST(OtpWire, TypeListRoundTrip)
{
    orx_test::TestNode();
    COrxMsg *msg = ORX_OTP::MakeTypeList({30001, 30002}, 7);
    ASSERT_NE(nullptr, msg);
    EXPECT_EQ(ORX_OTP::MSG_REG_TYPES, msg->GetMsgType());
    EXPECT_EQ(28 + 8, msg->GetTotalLen());
    EXPECT_EQ(7, msg->GetDesMsgAddr().GetNodeID());
    EXPECT_EQ(0, msg->GetDesMsgAddr().GetNodeType());
    std::vector<int32_t> got;
    ORX_OTP::ParseTypeList(msg->GetMessageBodyPtr(), msg->GetBodyLen(), got);
    EXPECT_EQ((std::vector<int32_t>{30001, 30002}), got);
    ORX::FreeOrxMsg(msg);
}

TEST(OtpWire, ShakeHandAnswersAndClaims)
{
    orx_test::TestNode();
    COrxMsg *yes = ORX_OTP::MakeShakeHandAck(true);
    COrxMsg *no = ORX_OTP::MakeShakeHandAck(false);
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(25, yes->GetTotalLen());
    EXPECT_EQ(1, ORX_OTP::ReadShakeHandAck(*yes));
    EXPECT_EQ(0, ORX_OTP::ReadShakeHandAck(*no));
    yes->GetSrcMsgAddr().SetNodeID(0);
    EXPECT_EQ(-1, ORX_OTP::ReadShakeHandAck(*yes)); // accepts but names id 0
    yes->SetMsgType(21);
    EXPECT_EQ(-2, ORX_OTP::ReadShakeHandAck(*yes));
    ORX::FreeOrxMsg(yes);
    ORX::FreeOrxMsg(no);

    EXPECT_EQ(0, ORX_OTP::CheckClaim(7001, 5, 1831, 1));
    EXPECT_EQ(-1, ORX_OTP::CheckClaim(0, 5, 1831, 1));
    EXPECT_EQ(-1, ORX_OTP::CheckClaim(7001, 0, 1831, 1));
    EXPECT_EQ(-1, ORX_OTP::CheckClaim(7001, -1, 1831, 1));
    EXPECT_EQ(-2, ORX_OTP::CheckClaim(1831, 1, 1831, 1));
    EXPECT_EQ(0, ORX_OTP::CheckClaim(1831, 2, 1831, 1)); // another node of our type
}
