// The gateway's main road against a Kvp server peer on 127.0.0.1 with ticks by hand: the
// server address and the on-demand connection, registration and keep-alive with reconnects,
// status pushes and the time-out, a dropped link, relay of common carriers with their sessions and time-outs,
// position reports, and logs that never show the token.
#include "relaygw_test_fixture.h"

#include "qvf/lib/common/tbasic.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace gwtest;

TEST_F(RelayTest, LoginOpensTheConnectionAndTheTokenStartsKeepAlivesWithoutUserInfo)
{
    Register();
    // The gateway's state is read inside gw.On here and in the other tests, while sdk and server
    // are asked directly for what reached them.
    gw.On([&] { EXPECT_EQ(gw->GetKeepAliveTimeOut(), 720); });
    std::vector<CKvCommonMsg> got = sdk.Carriers();
    // The login answer has reached the requester already and carries the requester's own number 7
    // and sender 1, not the number used towards the server.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].m_nMsgType, 54003);
    EXPECT_EQ(got[0].m_nSeqNo, 7);
    EXPECT_EQ(got[0].m_nSender, 1);

    // Two rounds, each with an answer, show that an answered keep-alive is followed by another
    // keep-alive and not by a reconnect, and that the number 1 is used again each time.
    for (int round = 0; round < 2; ++round) {
        NextKeepAliveTick();
        CKvCommonMsg ka;
        ASSERT_TRUE(server.ReadCarrier(ka));
        EXPECT_EQ(ka.m_nMsgType, 54009);
        EXPECT_EQ(ka.m_nSeqNo, 1);
        // The whole text is compared, so a strUserInfo would fail here; none is sent as long as no
        // position has been reported.
        EXPECT_EQ(Text(ka.m_strBody), std::string("{\"strUserTokenID\":\"") + kToken + "\"}");
        ASSERT_TRUE(server.Send(Carrier(54011, 1, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}", -1), 35));
    }
    // The gateway gets time to handle the last answer first; checking at once for something that
    // must not arrive would pass too early.
    Settle();
    EXPECT_EQ(CarriersOfType(54011), 0u); // keep-alive answers stay in the gateway
    gw.On([&] { EXPECT_EQ(gw->GetTimeOutCount(), 0); });

    EXPECT_NE(log.Lines().find("SendKvpMsg succeed"), std::string::npos);
}

TEST_F(RelayTest, UnansweredKeepAlivesTurnIntoReconnectsAndThenTheDrop)
{
    Register(); // T = 720: the drop comes at count 144
    int keepAlives = 0, reconnects = 0;
    // The count of unanswered periods is n - 1 at tick n. Counts 0 to 2 send keep-alives, counts 3
    // to 143 send reconnects, and count 144, which is 720 / 5, drops the registration at tick 145.
    for (int period = 1; period <= 145; ++period) {
        NextKeepAliveTick();
        // The last tick sends nothing, so reading a carrier here would fail the test.
        if (period == 145)
            break;
        CKvCommonMsg m;
        ASSERT_TRUE(server.ReadCarrier(m)) << period;
        // A reconnect is counted only with the right token in its body; one with another text
        // would be missing from the 141 expected below.
        if (m.m_nMsgType == 54009)
            ++keepAlives;
        else if (m.m_nMsgType == 54013 && Text(m.m_strBody) == std::string("{\"strUserTokenID\":\"") + kToken + "\"}")
            ++reconnects;
    }
    EXPECT_EQ(keepAlives, 3);
    EXPECT_EQ(reconnects, 141);
    EXPECT_TRUE(orx_test::PeerClosed(server.Fd(), 15000)); // dropped
    // Each of the 141 reconnects pushes a 0 and the drop adds one -1, which makes 142. The list is
    // waited for, as the statuses arrive after the ticks.
    ASSERT_TRUE(orx_test::WaitFor([&] { return Statuses().size() == 142; }, 15000));
    std::vector<int> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), 141);
    EXPECT_EQ(statuses.back(), -1);
    gw.On([&] {
        EXPECT_FALSE(gw->IsRegistered());
        // The drop starts the count over at 1, and the ten ticks below leave it there, since ticks
        // no longer count without a registration.
        EXPECT_EQ(gw->GetTimeOutCount(), 1);
    });
    Tick(10); // unregistered: nothing more
    gw.On([&] { EXPECT_EQ(gw->GetTimeOutCount(), 1); });
    EXPECT_EQ(Statuses().size(), 142u);
}

// The server's end of the link goes away (the server stopped): the next keep-alive tick already
// asks for the registration back and says the client is reconnecting, with no keep-alive sent
// into the dead link first.
TEST_F(RelayTest, ADroppedLinkReconnectsAtTheNextTick)
{
    Register();
    server.Close();
    // The closed link sets the count to 3, the value that three unanswered keep-alives would have
    // reached, so the next tick takes the reconnect branch. The tick has to wait for this: at a
    // lower count it would still send a keep-alive.
    ASSERT_TRUE(orx_test::WaitFor([&] {
        int32_t count = 0;
        gw.On([&] { count = gw->GetTimeOutCount(); });
        return count == 3;
    }, 15000));
    NextKeepAliveTick();
    // The list must be exactly one 0. The registration is kept while the client is reconnecting;
    // only a later drop would add the -1.
    ASSERT_TRUE(orx_test::WaitFor([&] { return Statuses() == std::vector<int>{0}; }, 15000));
    gw.On([&] { EXPECT_TRUE(gw->IsRegistered()); });
}

TEST_F(RelayTest, AnswersToReconnectsAndKeepAlivesMoveTheRegistration)
{
    Register();
    for (int period = 1; period <= 4; ++period) { // three keep-alives, one reconnect
        NextKeepAliveTick();
        CKvCommonMsg m;
        ASSERT_TRUE(server.ReadCarrier(m));
    }
    // The 0 has to be in before the answers are sent, so that the order 0, 1 below is certain.
    ASSERT_TRUE(orx_test::WaitFor([&] { return Statuses() == std::vector<int>{0}; }, 15000));
    const std::string ok = "{\"nResultCode\":0,\"strResultDescribe\":\"\",\"nState\":1}";
    // The same answer goes out twice. Both copies are passed on to the client, but only the first
    // changes the state from reconnecting to online, so a single 1 is pushed.
    ASSERT_TRUE(server.Send(Carrier(54015, 1, ok, -1), 35));
    ASSERT_TRUE(server.Send(Carrier(54015, 1, ok, -1), 35));
    ASSERT_TRUE(orx_test::WaitFor([&] { return CarriersOfType(54015) == 2; }, 15000));
    EXPECT_EQ(Statuses(), (std::vector<int>{0, 1})); // online pushed once
    gw.On([&] {
        EXPECT_TRUE(gw->IsRegistered());
        // The reconnect answer also clears the count, which four unanswered periods had raised, so
        // keep-alives can follow again.
        EXPECT_EQ(gw->GetTimeOutCount(), 0);
    });

    // A keep-alive answer with an error drops the registration and pushes -1.
    ASSERT_TRUE(server.Send(Carrier(54011, 1, "{\"nResultCode\":3,\"strResultDescribe\":\"x\"}", -1), 35));
    ASSERT_TRUE(orx_test::WaitFor([&] { return Statuses() == std::vector<int>{0, 1, -1}; }, 15000));
    EXPECT_TRUE(orx_test::PeerClosed(server.Fd(), 15000));
    gw.On([&] { EXPECT_FALSE(gw->IsRegistered()); });
    // Even the answer that ended the registration is not passed on; the client learns of it by the
    // status -1.
    EXPECT_EQ(CarriersOfType(54011), 0u);
}

TEST_F(RelayTest, AKickOutDropsWithoutAStatusAndUnregisteredReconnectAnswersStayInside)
{
    Register();
    // Number -1 marks a message that answers no request. The sender 5 given here does not reach
    // the client, which sees -1.
    ASSERT_TRUE(server.Send(Carrier(54021, -1, "{\"strUserID\":\"u\"}", 5), 35));
    ASSERT_TRUE(orx_test::WaitFor([&] { return CarriersOfType(54021) == 1; }, 15000));
    EXPECT_EQ(sdk.Carriers().back().m_nSender, -1); // a notice goes out with sender -1
    EXPECT_TRUE(orx_test::PeerClosed(server.Fd(), 15000));
    gw.On([&] { EXPECT_FALSE(gw->IsRegistered()); });
    // The client has the kick-out carrier itself, so no status -1 is pushed beside it.
    EXPECT_TRUE(Statuses().empty());

    // A new connection (opened by the next request) answers a reconnect nobody asked for.
    ASSERT_EQ(DeliverRec(gw, Carrier(54101, 3, "{}"), sdk.Addr()), 0);
    ASSERT_TRUE(server.Accept());
    CKvCommonMsg m;
    // The request is taken off the link first, which shows that the new connection works before
    // the unasked answer is sent over it.
    ASSERT_TRUE(server.ReadCarrier(m));
    // This answer has the same content that pushed a 1 in the test above; here the lack of a
    // registration is what keeps it inside.
    ASSERT_TRUE(server.Send(Carrier(54015, 1, "{\"nResultCode\":0,\"strResultDescribe\":\"\",\"nState\":1}", -1), 35));
    Settle();
    EXPECT_EQ(CarriersOfType(54015), 0u);
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(RelayTest, ConnectServerWhileRegisteredPushesOnlineAndDropsTheOldConnection)
{
    Register();
    // The first call meets a registration and ends it together with its connection. The second
    // call shows that repeating it does no harm: one status is expected for both, and the
    // requester stays a single entry in the address list.
    ConnectServer();
    ConnectServer();
    ASSERT_TRUE(orx_test::WaitFor([&] { return Statuses() == std::vector<int>{1}; }, 15000));
    EXPECT_TRUE(orx_test::PeerClosed(server.Fd(), 15000));
    gw.On([&] {
        EXPECT_FALSE(gw->IsRegistered());
        EXPECT_EQ(gw->GetOcxAddrList().size(), 1u);
    });
}

TEST_F(RelayTest, RequestsAnswersNoticesAndTimeOuts)
{
    CSink other(2);
    ConnectServer();
    // Two requests with the same number 7 from two requesters get n and n + 1.
    ASSERT_EQ(DeliverRec(gw, Carrier(54101, 7, "{\"a\":1}"), sdk.Addr()), 0);
    ASSERT_EQ(DeliverRec(gw, Carrier(54101, 7, "{\"a\":2}", 9), other.Addr()), 0);
    ASSERT_TRUE(server.Accept());
    CKvCommonMsg r1, r2;
    ASSERT_TRUE(server.ReadCarrier(r1));
    ASSERT_TRUE(server.ReadCarrier(r2));
    // The gateway gives out its own numbers, because 7 is taken twice and an answer could not be
    // led back by it.
    EXPECT_EQ(r2.m_nSeqNo, r1.m_nSeqNo + 1);
    // The answers go back in the reverse order, so matching them by arrival would hand each
    // requester the other's text.
    ASSERT_TRUE(server.Send(Carrier(54103, r2.m_nSeqNo, "{\"b\":2}", r2.m_nSender), 35));
    ASSERT_TRUE(server.Send(Carrier(54103, r1.m_nSeqNo, "{\"b\":1}", r1.m_nSender), 35));
    ASSERT_TRUE(sdk.WaitCount(1));
    ASSERT_TRUE(other.WaitCount(1));
    EXPECT_EQ(Text(sdk.Carriers()[0].m_strBody), "{\"b\":1}");
    // The number and sender of the original request are put back, 7 and 1 here, 7 and 9 for the
    // other requester.
    EXPECT_EQ(sdk.Carriers()[0].m_nSeqNo, 7);
    EXPECT_EQ(sdk.Carriers()[0].m_nSender, 1);
    EXPECT_EQ(Text(other.Carriers()[0].m_strBody), "{\"b\":2}");
    EXPECT_EQ(other.Carriers()[0].m_nSeqNo, 7);
    EXPECT_EQ(other.Carriers()[0].m_nSender, 9);

    // A notice keeps its number and leaves no session.
    ASSERT_EQ(DeliverRec(gw, Carrier(54519, 42, "{}", 1, true), sdk.Addr()), 0);
    CKvCommonMsg n;
    ASSERT_TRUE(server.ReadCarrier(n));
    EXPECT_EQ(n.m_nSeqNo, 42);
    // Zero covers two things: both answered requests have given up their sessions, and the notice
    // has opened none.
    gw.On([&] { EXPECT_EQ(gw->GetCommonSessionNum(), 0u); });

    // Sequence -1 from the server reaches every subscriber with sender -1.
    QVF_GW::CQvfRegistOcx on;
    ASSERT_EQ(DeliverRec(gw, on, other.Addr()), 0);
    ASSERT_TRUE(server.Send(Carrier(54201, -1, "{\"c\":3}", 4), 35));
    // The count is 2 for each sink: the answer from before and the push, with nothing from the
    // other requester in between.
    ASSERT_TRUE(sdk.WaitCount(2));
    ASSERT_TRUE(other.WaitCount(2));
    EXPECT_EQ(sdk.Carriers()[1].m_nSender, -1);
    EXPECT_EQ(other.Carriers()[1].m_nSender, -1);
    EXPECT_EQ(Text(other.Carriers()[1].m_strBody), "{\"c\":3}");
}

TEST_F(RelayTest, LoginTimesOutAfterFiveTicksOthersAfterFifteenAndLateAnswersAreDropped)
{
    ConnectServer();
    // Both requests start waiting before the first tick, so one run of ticks measures both limits:
    // the login at 5 and the other at 4 + 1 + 9 + 1 = 15.
    ASSERT_EQ(DeliverRec(gw, Carrier(54001, 11, "{}", 3), sdk.Addr()), 0);
    ASSERT_EQ(DeliverRec(gw, Carrier(54101, 12, "{}", 4), sdk.Addr()), 0);
    ASSERT_TRUE(server.Accept());
    CKvCommonMsg login, other;
    ASSERT_TRUE(server.ReadCarrier(login));
    ASSERT_TRUE(server.ReadCarrier(other));
    // Picks the error messages out of all that has arrived and decodes them afresh at each call.
    // The check inside is an EXPECT, since a fatal ASSERT cannot be used in a function that
    // returns a value.
    auto errors = [&] {
        std::vector<CDeliveryErrorMsg> out;
        for (const Got &g : sdk.Msgs()) {
            if (g.type != 31)
                continue;
            CDeliveryErrorMsg e;
            EXPECT_EQ(QVF_MSG::DecodeBinary(e, g.body.data(), static_cast<uint32_t>(g.body.size())), 0);
            out.push_back(e);
        }
        return out;
    };
    // One tick short of the limit nothing may have been reported, which pins the limit to 5 and
    // not to less.
    Tick(4);
    Settle();
    EXPECT_TRUE(errors().empty());
    Tick(1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return errors().size() == 1; }, 15000));
    // The report names the requester's own type, number and sender, so the client can match it to
    // its request without knowing the gateway's number.
    EXPECT_EQ(errors()[0].m_nReqMsgType, 54001);
    EXPECT_EQ(errors()[0].m_nReqMsgSeqNo, 11);
    EXPECT_EQ(errors()[0].m_nSender, 3);
    EXPECT_EQ(errors()[0].m_nResultCode, -2);
    EXPECT_STREQ(errors()[0].m_strResultDesc.c_str(), "delivery req msg to server timer out");
    // After 14 ticks in all the second request still waits, and the login is not reported again.
    Tick(9);
    Settle();
    EXPECT_EQ(errors().size(), 1u);
    Tick(1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return errors().size() == 2; }, 15000));
    EXPECT_EQ(errors()[1].m_nReqMsgType, 54101);
    EXPECT_EQ(errors()[1].m_nReqMsgSeqNo, 12);
    EXPECT_EQ(errors()[1].m_nResultCode, -2);

    // The answer after the time-out goes nowhere.
    ASSERT_TRUE(server.Send(Carrier(54103, other.m_nSeqNo, "{}", other.m_nSender), 35));
    // The log line proves that the gateway has handled the late answer; only then does the check
    // that nothing was passed on mean something.
    ASSERT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("Chain:rev msg from server timeout msg type 54103") != std::string::npos; },
        5000));
    EXPECT_EQ(CarriersOfType(54103), 0u);
}

TEST_F(RelayTest, ACarrierOnASideConnectionIsIgnored)
{
    ConnectServer();
    ASSERT_EQ(DeliverRec(gw, Carrier(54101, 7, "{}"), sdk.Addr()), 0);
    ASSERT_TRUE(server.Accept());
    CKvCommonMsg req;
    ASSERT_TRUE(server.ReadCarrier(req));
    // This is the bare body without the frame's length and type, because OnKvpMessage takes the
    // type as a parameter of its own.
    std::string body(QVF_MSG::BinarySize(Carrier(54103, req.m_nSeqNo, "{}")), '\0');
    QVF_MSG::EncodeBinary(Carrier(54103, req.m_nSeqNo, "{}"), &body[0]);
    gw.On([&] {
        // Any handle but the server connection's.
        const uint32_t side = static_cast<uint32_t>(gw->GetHandleID()) + 1000;
        // With the handle at -1, as it is after this call, the side handle is 4294967295 + 1000
        // wrapped round to 999. The carrier has the type and number of a fitting answer, so the
        // handle is its only difference from a real one.
        gw->OnKvpMessage(35, body.data(), static_cast<uint32_t>(body.size()), side);
        // The session still waits, so the right answer could yet arrive on the server connection.
        EXPECT_EQ(gw->GetCommonSessionNum(), 1u);
        EXPECT_EQ(gw->GetHandleID(), -1);
    });
    Settle();
    EXPECT_TRUE(sdk.Msgs().empty());
}

// The friend list and the kick-out name their sender by the token: the server gets it, the
// log lines of the request do not (the fixture looks through every line at the end).
TEST_F(RelayTest, RequestsNamingTheirSenderByTheTokenAreLoggedWithoutIt)
{
    Register();
    const std::string tok = kToken;
    // The token appears twice under different names, as strUserTokenID and as strUserID, while the
    // strUserID in the list names a friend and has to stay readable.
    const std::string friends = "{\"strUserTokenID\":\"" + tok + "\",\"strUserDomainCode\":\"d\",\"strUserID\":\"" + tok +
                                "\",\"listUser\":[{\"strUserDomainCode\":\"d\",\"strUserID\":\"friend-7\"}]}";
    const std::string kick = "{\"strUserID\":\"" + tok + "\",\"strUserName\":\"n\",\"strMacAddr\":\"\",\"nDevType\":1,"
                             "\"strKickUserTokenID\":\"other\",\"strKickReason\":\"r\"}";
    ASSERT_EQ(DeliverRec(gw, Carrier(54027, 11, friends), sdk.Addr()), 0);
    ASSERT_EQ(DeliverRec(gw, Carrier(54017, 12, kick), sdk.Addr()), 0);
    for (const std::string &body : {friends, kick}) {
        CKvCommonMsg m;
        // A keep-alive may come between the requests, since the client is registered; such
        // carriers are skipped.
        do
            ASSERT_TRUE(server.ReadCarrier(m));
        while (m.m_nMsgType == 54009);
        // The server must get the body unchanged: masking belongs to the log text and may not
        // touch the relayed copy.
        EXPECT_EQ(Text(m.m_strBody), body);
    }
    // Waiting for the line of the later request means that the lines of the earlier one are there
    // as well before the log is copied.
    ASSERT_TRUE(orx_test::WaitFor([&] { return log.Lines().find("msg type 54017") != std::string::npos; }, 15000));
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("\"strUserID\":\"***\",\"listUser\":[{\"strUserDomainCode\":\"d\",\"strUserID\":\"friend-7\"}]"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("{\"strUserID\":\"***\",\"strUserName\":\"n\""), std::string::npos) << lines;
}

// The debug switch for whole bodies (system property 137) lifts the length cap only: the token
// stays masked.
TEST_F(RelayTest, WholeBodiesShownForDebuggingStillMaskTheToken)
{
    // The destructor turns the switch off on each way out, including the early return of a failed
    // ASSERT, so that later tests do not run with whole bodies in the log.
    struct WholeBodies {
        WholeBodies() { tbasic_set_system_property(137, 1); }
        ~WholeBodies() { tbasic_set_system_property(137, 0); }
    } whole;
    Register();
    const std::string tok = kToken;
    // A thousand letters make the body long, and the kick reason stands at its very end, so
    // finding the reason in the log shows that nothing was cut off.
    const std::string kick = "{\"strUserID\":\"" + tok + "\",\"strUserName\":\"" + std::string(1000, 'n') +
                             "\",\"strMacAddr\":\"\",\"nDevType\":1,\"strKickUserTokenID\":\"other\","
                             "\"strKickReason\":\"the end\"}";
    ASSERT_EQ(DeliverRec(gw, Carrier(54017, 12, kick), sdk.Addr()), 0);
    CKvCommonMsg m;
    do
        ASSERT_TRUE(server.ReadCarrier(m));
    while (m.m_nMsgType == 54009);
    EXPECT_EQ(Text(m.m_strBody), kick);
    ASSERT_TRUE(orx_test::WaitFor([&] { return log.Lines().find("msg type 54017") != std::string::npos; }, 15000));
    const std::string lines = log.Lines();
    // The mask is checked at the start of the body and the reason at the end, which shows that
    // both hold for one and the same setting.
    EXPECT_NE(lines.find("{\"strUserID\":\"***\",\"strUserName\":\"nnn"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"strKickReason\":\"the end\"}"), std::string::npos) << lines.substr(0, 3000);
}

TEST_F(RelayTest, WithoutAServerAddressTheRequesterHearsOfTheFailure)
{
    // No ConnectServer has been called. The failure is told twice, by the return value -1 at once
    // and by a message to the requester, which does not have to wait for a time-out.
    EXPECT_EQ(DeliverRec(gw, Carrier(54101, 7, "{}", 2), sdk.Addr()), -1);
    ASSERT_TRUE(sdk.WaitCount(1));
    std::vector<Got> got = sdk.Msgs();
    // The type decides how the body is read, so it is checked before the decode.
    ASSERT_EQ(got[0].type, 31);
    CDeliveryErrorMsg e;
    ASSERT_EQ(QVF_MSG::DecodeBinary(e, got[0].body.data(), static_cast<uint32_t>(got[0].body.size())), 0);
    // The code -1 means that the request was not sent; a request that was sent but not answered
    // gets -2, as in the time-out test.
    EXPECT_EQ(e.m_nResultCode, -1);
    EXPECT_EQ(e.m_nReqMsgSeqNo, 7);
    EXPECT_EQ(e.m_nSender, 2);
    EXPECT_STREQ(e.m_strResultDesc.c_str(), "delivery req msg to server failed");
    EXPECT_NE(log.Lines().find("QVF server addr is NULL,ignore msg:54101"), std::string::npos);
}

TEST_F(RelayTest, PositionReportsChangeOnlyWhatTheNextKeepAliveCarries)
{
    // The token and the fix can be chosen separately, so each reason for ignoring a report can be
    // tried alone.
    auto report = [&](const char *token, bool withFix) {
        CReportGpsReq r;
        r.m_strUserTokenID = token;
        if (withFix) {
            CWmtGPSInfo g;
            g.fLongitude = 116.4;
            g.fLatitude = 39.9;
            r.m_stGpsInfo = g;
        }
        return DeliverRec(gw, r, sdk.Addr());
    };
    // The value is copied out inside gw.On and compared outside it.
    auto userInfo = [&] {
        std::string info;
        gw.On([&] { info = Text(gw->GetUserInfo()); });
        return info;
    };
    // Ignored reports return 0 too, so the return value does not tell whether a report was used;
    // the stored text does.
    EXPECT_EQ(report(kToken, true), 0); // unregistered
    EXPECT_EQ(userInfo(), "");
    Register();
    // The wrong token comes with a valid fix and the right token without one, so each of the two
    // conditions is shown to be needed.
    EXPECT_EQ(report("another", true), 0);
    EXPECT_EQ(report(kToken, false), 0);
    EXPECT_EQ(userInfo(), "");
    EXPECT_EQ(report(kToken, true), 0);
    const std::string fix = "{\"fLongitude\":116.40000000,\"fLatitude\":39.90000000}";
    EXPECT_EQ(userInfo(), fix);
    Settle();
    EXPECT_TRUE(server.Quiet()); // nothing sent at once
    NextKeepAliveTick();
    CKvCommonMsg ka;
    ASSERT_TRUE(server.ReadCarrier(ka));
    QVF_GW::CUserKeepAliveReq sent;
    // The keep-alive is decoded here, not compared as text, because the stored position arrives
    // escaped inside the JSON string and has to be unescaped to match.
    ASSERT_EQ(DecodeJsonToMsg(sent, ka.m_strBody), 0);
    ASSERT_TRUE(sent.strUserInfo.IsPresent());
    EXPECT_EQ(Text(sent.strUserInfo.Get()), fix);
}
