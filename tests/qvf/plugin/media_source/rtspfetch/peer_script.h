// The scripted RTSP server's answers for the download service tests: JSON of one answer,
// a session description with an H.264 and an AAC track, the script of a whole download and a
// fixture with a download service.
#ifndef TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_PEER_SCRIPT_H_
#define TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_PEER_SCRIPT_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qvf/plugin/media_source/rtspfetch/fetch_harness.h"
#include "support/orx_test_rtsp_peer.h"

namespace fetchtest {

using orxtest::RtspScriptPeer;

inline std::string Js(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

typedef std::vector<std::pair<std::string, std::string>> Headers;

inline std::string Answer(int status, const Headers &headers = {}, const std::string &body = "", const std::string &extra = "")
{
    std::string h = "[";
    for (const auto &kv : headers)
        h += (h.size() > 1 ? "," : "") + std::string("[") + Js(kv.first) + "," + Js(kv.second) + "]";
    h += "]";
    return "{\"status\":" + std::to_string(status) + ",\"reason\":" + Js(status == 200 ? "OK" : "Failed") +
           ",\"headers\":" + h + ",\"body\":" + Js(body) + extra + "}";
}

inline const char kSpsPps[] = "sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,aM48gA==";

inline std::string Sdp(bool video, bool audio)
{
    std::string s = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=rec\r\nt=0 0\r\n";
    if (video)
        s += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;" + std::string(kSpsPps) +
             "\r\na=control:trackID=1\r\n";
    if (audio)
        s += "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 streamtype=5;mode=AAC-hbr;"
             "config=1408;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:trackID=2\r\n";
    return s;
}

struct Script {
    std::string options = Answer(200, {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, SET_PARAMETER"}});
    std::string describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}, {"Content-Type", "application/sdp"}},
                                  Sdp(true, true));
    std::string setup = Answer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}});
    std::string play = Answer(200, {{"Session", "5A3F"}});
    std::string keepalive = Answer(200, {{"Session", "5A3F"}});
    std::string Json() const
    {
        std::string s = "{\"OPTIONS\":" + options + ",\"DESCRIBE\":" + describe + ",\"SETUP\":" + setup +
                        ",\"TEARDOWN\":" + Answer(200) + ",\"SET_PARAMETER\":" + keepalive +
                        ",\"GET_PARAMETER\":" + keepalive;
        if (!play.empty())
            s += ",\"PLAY\":" + play;
        return s + "}";
    }
};

class FetchPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (orxtest::RunCommand("/usr/bin/python3 -c pass") != 0)
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(h.hosted);
    }

    // Starts a download against the peer and waits for n requests.
    void Start(RtspScriptPeer &peer, size_t n, const std::string &url = "")
    {
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, h.Send(StartReq(url.empty() ? peer.Url() : url)));
        EXPECT_TRUE(WaitFor([&] { return peer.Requests().size() >= n; })) << Joined(peer.Methods());
    }
    static std::string Joined(const std::vector<std::string> &v)
    {
        std::string s;
        for (const std::string &x : v)
            s += x + " ";
        return s;
    }
    // The connection id of the newest download.
    uint32_t ConnId()
    {
        uint32_t id = 0;
        h.OnThread([&] {
            if (const CRtspfetchSession *s = h.svc->FindSession(h.svc->GetCurrentHandle()))
                id = s->m_nConnectionId;
        });
        return id;
    }

    FetchHarness h;
};

} // namespace fetchtest

#endif
