// rtspcred: the RFC 2617 worked example, challenge parsing (several challenges, escapes,
// malformed and unusable ones), header-safe values, and Basic and Digest values that a
// GStreamer RTSP server with RTSPAuth accepts.
#include <gtest/gtest.h>

#include <string>

#include "qvf/lib/rtspcred/rtspcred.h"
#include "support/orx_test_media.h"

namespace {

// Passing the length keeps a zero byte inside the value from cutting the text short, so a
// comparison sees the whole value.
std::string S(const COrxString &s) { return std::string(s.c_str(), s.length()); }

bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(RtspCred, DigestMatchesTheWorkedExampleOfRfc2617)
{
    CRtspAuthorizeSession s;
    s.m_strUserName = "Mufasa";
    s.m_strPassword = "Circle Of Life";
    s.m_nScheme = RTSP_AUTH_DIGEST;
    s.m_strUrl = "/dir/index.html";
    // The client nonce is part of the hashed text, so it has to be pinned to the example's value
    // for the response to be predictable.
    s.m_strCnonce = "0a4f113b";
    // Two protections are offered here; the value built below must name plain auth, without
    // quotes, and hash accordingly.
    COrxString challenge("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_EQ(s.ParseAuthenticate(challenge), 0);
    COrxString value;
    // The method goes in as an argument because it is hashed with the URL: MD5 of
    // user:realm:password and MD5 of GET:/dir/index.html are joined with nonce, nc, cnonce and qop
    // and hashed again.
    ASSERT_EQ(s.GetAuthorization(value, COrxString("GET")), 0);
    const std::string v = S(value);
    EXPECT_EQ(v.compare(0, 7, "Digest "), 0) << v;
    EXPECT_TRUE(Has(v, "username=\"Mufasa\"")) << v;
    EXPECT_TRUE(Has(v, "realm=\"testrealm@host.com\"")) << v;
    EXPECT_TRUE(Has(v, "uri=\"/dir/index.html\"")) << v;
    EXPECT_TRUE(Has(v, "qop=auth, nc=00000001, cnonce=\"0a4f113b\"")) << v;
    EXPECT_TRUE(Has(v, "response=\"6629fae49393a05397450978507c4ef1\"")) << v;
    EXPECT_TRUE(Has(v, "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"")) << v;

    // The next request counts nc up, so its response differs.
    ASSERT_EQ(s.GetAuthorization(value, COrxString("GET")), 0);
    EXPECT_TRUE(Has(S(value), "nc=00000002")) << S(value);
    EXPECT_FALSE(Has(S(value), "6629fae49393a05397450978507c4ef1"));
    // A new nonce starts the count again.
    COrxString renewed("Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"fresh\"");
    // The same session object takes the second challenge, so the count returning to 1 comes from
    // the changed nonce and not from a fresh object.
    ASSERT_EQ(s.ParseAuthenticate(renewed), 0);
    ASSERT_EQ(s.GetAuthorization(value, COrxString("GET")), 0);
    EXPECT_TRUE(Has(S(value), "nc=00000001")) << S(value);
}

TEST(RtspCred, ChallengeParsingPicksTheFirstUsableDigestOrLeavesTheStateAlone)
{
    // The first row skips the SHA-256 challenge and takes n2. The second unescapes the realm to
    // a"b\c, takes an unquoted nonce and finds auth behind auth-int. The third shows that scheme
    // and parameter names ignore case while the algorithm text is kept as sent. The refused rows
    // have no Digest, no nonce, auth-int alone, an unclosed quote, a line break inside a value, a
    // parameter ahead of its scheme, or no text.
    struct Case {
        const char *header;
        int result;
        const char *nonce, *realm, *algorithm;
        bool qop;
    } cases[] = {
        {"Basic realm=\"cam\", Digest realm=\"r\", nonce=\"n1\", algorithm=SHA-256, "
         "Digest realm=\"r\", nonce=\"n2\", algorithm=MD5",
         0, "n2", "r", "MD5", false},
        {"Digest realm=\"a\\\"b\\\\c\",nonce=n3,qop=\"auth-int, auth\",stale=FALSE", 0, "n3",
         "a\"b\\c", "", true},
        {"digest REALM=\"r\", NONCE=\"n4\", Algorithm=md5-sess", 0, "n4", "r", "md5-sess", false},
        {"Basic realm=\"cam\"", -1, "", "", "", false},
        {"Digest realm=\"r\"", -1, "", "", "", false},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", -1, "", "", "", false},
        {"Digest realm=\"r, nonce=\"n\"", -1, "", "", "", false},
        {"Digest realm=\"r\r\nX-Injected: 1\", nonce=\"n\"", -1, "", "", "", false},
        {"realm=\"r\", Digest nonce=\"n\"", -1, "", "", "", false},
        {"", -1, "", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        CRtspAuthorizeSession s;
        // A marker that a failed parse has to leave in place, so a bad challenge can't wipe out
        // the state of an earlier good one.
        s.m_strNonce = "before";
        COrxString h(c.header);
        EXPECT_EQ(s.ParseAuthenticate(h), c.result);
        if (c.result == 0) {
            EXPECT_EQ(S(s.m_strNonce), c.nonce);
            EXPECT_EQ(S(s.m_strRealm), c.realm);
            EXPECT_EQ(S(s.m_strAlgorithm), c.algorithm);
            EXPECT_EQ(s.m_bQopAuth, c.qop);
        } else {
            EXPECT_EQ(S(s.m_strNonce), "before");
        }
    }
    // The header is well formed but a little over 9000 characters long, so its size alone is the
    // reason for the refusal.
    CRtspAuthorizeSession big;
    COrxString huge(("Digest realm=\"r\", nonce=\"" + std::string(9000, 'n') + "\"").c_str());
    EXPECT_EQ(big.ParseAuthenticate(huge), -1);
}

TEST(RtspCred, ValuesStayInsideTheirHeader)
{
    CRtspAuthorizeSession s;
    s.m_strUserName = "Aladdin";
    s.m_strPassword = "open sesame";
    COrxString basic;
    // No scheme is set and no challenge has been parsed, so this also pins Basic as the starting
    // scheme. The result is the Base64 form of "Aladdin:open sesame".
    ASSERT_EQ(s.GetAuthorization(basic), 0);
    EXPECT_EQ(S(basic), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(S(s.m_strBasicValue), S(basic));

    COrxString out("untouched");
    s.m_strUserName = "a:b"; // Basic cannot carry a colon in the user id
    EXPECT_EQ(s.GetAuthorization(out), -1);
    EXPECT_EQ(S(out), "untouched");

    COrxString challenge("Digest realm=\"r\", nonce=\"n\"");
    // Parsing a Digest challenge is enough to switch the session: m_nScheme is not touched here,
    // yet the user name with a colon that Basic refused now passes.
    ASSERT_EQ(s.ParseAuthenticate(challenge), 0);
    s.m_strUrl = "rtsp://127.0.0.1/x";
    EXPECT_EQ(s.GetAuthorization(out, COrxString("DESCRIBE")), 0); // without qop: no nc, cnonce
    EXPECT_FALSE(Has(S(out), "nc=")) << S(out);
    s.m_strUserName = "say \"hi\"\\";
    ASSERT_EQ(s.GetAuthorization(out, COrxString("DESCRIBE")), 0);
    EXPECT_TRUE(Has(S(out), "username=\"say \\\"hi\\\"\\\\\"")) << S(out);
    // The successful calls above overwrote the marker, so it is set again for the three refusals
    // below: a line break in the user name, a blank in the method and a line break in the URL.
    out = "untouched";
    s.m_strUserName = "evil\r\nX-Injected: 1";
    EXPECT_EQ(s.GetAuthorization(out, COrxString("DESCRIBE")), -1);
    s.m_strUserName = "fine";
    EXPECT_EQ(s.GetAuthorization(out, COrxString("DESC RIBE")), -1);
    s.m_strUrl = "rtsp://127.0.0.1/x\r\n";
    EXPECT_EQ(s.GetAuthorization(out, COrxString("DESCRIBE")), -1);
    EXPECT_EQ(S(out), "untouched");
    // This session has neither credentials nor a challenge, so there is nothing to build a value
    // from.
    CRtspAuthorizeSession unchallenged;
    EXPECT_EQ(unchallenged.GetAuthorization(out, COrxString("DESCRIBE")), -1);
}

TEST(RtspCred, GstreamerServerAcceptsBasicAndDigest)
{
    if (orxtest::GstRtspPython().empty())
        GTEST_SKIP() << "python3-gi with the GStreamer RTSP server typelib not installed";
    // The blank, the at sign and the colon are deliberate: a colon is allowed in a Basic password,
    // since the first one ends the user id.
    const std::string user = "viewer", password = "p@ss w:rd";
    for (const char *scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        orxtest::GstRtspTestServer server(
            "( audiotestsrc ! audio/x-raw,rate=8000 ! alawenc ! rtppcmapay name=pay0 )",
            {"--auth", scheme, "--user", user, "--password", password});
        ASSERT_GT(server.Port(), 0);
        orxtest::RtspConnection connection(server.Port()); // the Digest nonce is per connection
        auto describe = [&](const std::string &authorization, int cseq) {
            std::string req = "DESCRIBE " + server.Url() + " RTSP/1.0\r\nCSeq: " +
                              std::to_string(cseq) + "\r\nAccept: application/sdp\r\n";
            if (!authorization.empty())
                req += "Authorization: " + authorization + "\r\n";
            return connection.Exchange(req + "\r\n");
        };
        // The request without credentials must fail first, because its 401 answer carries the
        // challenge for the next step.
        std::string refused = describe("", 1);
        ASSERT_EQ(orxtest::StatusCode(refused), 401) << refused;

        // The wrong password goes first: its refusal supplies the challenge for the right one,
        // whereas a 200 answer would end the chain.
        for (bool right : {false, true}) {
            // Each refusal brings a fresh nonce.
            COrxString challenge(orxtest::HeaderValue(refused, "WWW-Authenticate").c_str());
            // A new session in each round starts the nonce count at 1, which fits the new nonce.
            CRtspAuthorizeSession s;
            s.m_strUserName = user.c_str();
            s.m_strPassword = right ? password.c_str() : "wrong";
            COrxString value;
            if (std::string(scheme) == "basic") {
                s.m_nScheme = RTSP_AUTH_BASIC;
                ASSERT_EQ(s.GetAuthorization(value), 0);
            } else {
                s.m_nScheme = RTSP_AUTH_DIGEST;
                s.m_strUrl = server.Url().c_str();
                ASSERT_EQ(s.ParseAuthenticate(challenge), 0) << S(challenge);
                ASSERT_EQ(s.GetAuthorization(value, COrxString("DESCRIBE")), 0);
            }
            const std::string answer = describe(S(value), right ? 3 : 2);
            EXPECT_EQ(orxtest::StatusCode(answer), right ? 200 : 401) << answer;
            // Hands this answer's challenge to the next round; reusing the older one would answer
            // a nonce that has since been replaced.
            refused = answer;
        }
    }
}
