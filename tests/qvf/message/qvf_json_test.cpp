// Server JSON of the message catalogue: the texts the records write (checked byte for byte and
// by python3's json module), and the rules by which replies and login texts are read back.
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record of optional members only; its empty form is "{}".
struct SAllOptional {
    // Both members can be missing, so a decode of "{}" has no required key to complain about. The
    // golden table uses the same record to show that absent optionals leave no key and no null
    // behind.
    QVF_RECORD(SAllOptional)
    COrxOptional<int32_t> nCount;
    COrxOptional<COrxString> strNote;

    // Keys are written in the order of these calls, not sorted, so swapping two calls changes the
    // text and breaks the byte-for-byte comparison. The string given here is the key itself and
    // must match the spelling the server uses.
    template <class V> void QvfFields(V &v)
    {
        v("nCount", nCount);
        v("strNote", strNote);
    }
};

// A nested record and a list of numbers, as later families hold them.
struct SNested {
    QVF_RECORD(SNested)
    CSimpleUserRef user;
    std::vector<int32_t> lstValue;
    COrxOptional<CSimpleUserRef> optUser;

    // The three calls cover three kinds of value: a record inside a record, a list of plain
    // numbers, and a record that may be missing. The order user, lstValue, optUser is also the key
    // order of the expected text.
    template <class V> void QvfFields(V &v)
    {
        v("user", user);
        v("lstValue", lstValue);
        v("optUser", optUser);
    }
};

using orxtest::Decode;
using orxtest::GoldenCase;
using orxtest::Json;
using orxtest::JsonRoundTrip;

// Builds the login request behind two golden rows. The flag adds only nPriority and strUserInfo,
// so the two expected texts differ just by those two keys at the end.
CUserRegisterReq Login(bool withOptionals)
{
    CUserRegisterReq req;
    // The request head is filled on purpose: the golden login texts contain neither 77 nor
    // "head-text", so a head that slipped into the JSON would fail those rows.
    req.m_reqPrefix.m_nValue1 = 77;
    req.m_reqPrefix.m_strText = "head-text";
    req.strUserID = "u1";
    req.strUserName = "Ann";
    req.strMacAddr = "00:11:22:33:44:55";
    req.nDevType = 3;
    req.strServerIP = "127.0.0.1";
    req.nServerPort = 9000;
    if (withOptionals) {
        // An optional member becomes present by assigning a value to it. Without these two
        // assignments the keys are left out altogether, instead of being written as 0 or "".
        req.nPriority = 7u;
        req.strUserInfo = COrxString("info");
    }
    return req;
}

// Builds a friend list of n entries. The request's own domain "d1" differs from the entries' "d2",
// so a value taken from the wrong level shows up in the text.
CSetUserFriendReq Friends(unsigned n)
{
    CSetUserFriendReq req;
    req.strUserTokenID = "tok";
    req.strUserDomainCode = "d1";
    req.strUserID = "u1";
    // Only the first entry gets "f1" and later ones get "f2", so the ids are distinct for up to
    // two entries. With n = 0 the list stays empty and is still written, as "listUser":[].
    for (unsigned i = 0; i < n; ++i) {
        CSimpleUserRef u;
        u.strUserDomainCode = "d2";
        u.strUserID = i == 0 ? "f1" : "f2";
        req.listUser.push_back(u);
    }
    return req;
}

// A row holds a name, a function that produces the text, and the text expected. The table feeds
// both the byte comparison and the Python check, so a new row is covered by both. Key order,
// missing blanks and the treatment of empty members all count as part of the expected text.
std::vector<GoldenCase> GoldenCases()
{
    return {
        {"login_without_optionals", [] { return JsonRoundTrip(Login(false)); },
         R"({"strUserID":"u1","strUserName":"Ann","strMacAddr":"00:11:22:33:44:55","nDevType":3,)"
         R"("strServerIP":"127.0.0.1","nServerPort":9000})"},
        {"login_with_optionals", [] { return JsonRoundTrip(Login(true)); },
         R"({"strUserID":"u1","strUserName":"Ann","strMacAddr":"00:11:22:33:44:55","nDevType":3,)"
         R"("strServerIP":"127.0.0.1","nServerPort":9000,"nPriority":7,"strUserInfo":"info"})"},
        {"result_only_reply",
         [] {
             CKickoutUserRsp rsp;
             rsp.nResultCode = -2;
             // These two members hold values that must not reach the server: the expected text has
             // only the result code and its description, although both are set here.
             rsp.m_nUnsent = 5;
             rsp.m_strUnsent = "never";
             return Json(rsp);
         },
         R"({"nResultCode":-2,"strResultDescribe":""})"},
        {"all_optional_absent", [] { return Json(SAllOptional()); }, "{}"},
        {"all_optional_one_present",
         [] {
             SAllOptional rec;
             rec.strNote = COrxString("n");
             return JsonRoundTrip(rec);
         },
         R"({"strNote":"n"})"},
        {"escaping",
         [] {
             CResultRsp rsp;
             rsp.strResultDescribe = "say \"hi\"\nback\\slash\ttab/\x01 caf\xc3\xa9";
             return JsonRoundTrip(rsp);
         },
         "{\"nResultCode\":0,\"strResultDescribe\":\"say \\\"hi\\\"\\nback\\\\slash\\ttab/\\u0001 caf\xc3\xa9\"}"},
        {"login_reply",
         [] {
             CUserRegisterRsp rsp;
             rsp.strUserDomainCode = "dc";
             rsp.strUserDomainName = "dn";
             rsp.strUserTokenID = "T0K";
             rsp.nUserTimeout = 30u;
             return JsonRoundTrip(rsp);
         },
         R"({"nResultCode":0,"strResultDescribe":"","strUserDomainCode":"dc","strUserDomainName":"dn",)"
         R"("strUserTokenID":"T0K","nUserTimeout":30})"},
        {"logout", [] {
             CUserUnRegisterReq req;
             req.strUserTokenID = "tok";
             return Json(req);
         },
         R"({"strUserTokenID":"tok"})"},
        {"kickout",
         [] {
             CKickoutUserReq req;
             req.strUserID = "u";
             // A negative number checks the sign. The user name and MAC address are left untouched
             // to show that required strings are written as "" when empty, unlike absent
             // optionals.
             req.nDevType = -1;
             req.strKickUserTokenID = "k";
             req.strKickReason = "r";
             return Json(req);
         },
         R"({"strUserID":"u","strUserName":"","strMacAddr":"","nDevType":-1,"strKickUserTokenID":"k",)"
         R"("strKickReason":"r"})"},
        {"friends_empty_list", [] { return Json(Friends(0)); },
         R"({"strUserTokenID":"tok","strUserDomainCode":"d1","strUserID":"u1","listUser":[]})"},
        {"friends_two", [] { return JsonRoundTrip(Friends(2)); },
         R"({"strUserTokenID":"tok","strUserDomainCode":"d1","strUserID":"u1","listUser":[)"
         R"({"strUserDomainCode":"d2","strUserID":"f1"},{"strUserDomainCode":"d2","strUserID":"f2"}]})"},
        {"use_ipc",
         [] {
             CSetUserUseIPCReq req;
             req.strDeviceCode = "dev";
             req.nIsUse = 1;
             return Json(req);
         },
         R"({"strUserTokenID":"","strDomainCode":"","strDeviceCode":"dev","strChannelCode":"",)"
         R"("strStreamCode":"","nIsUse":1})"},
        {"text_to_users",
         [] {
             CSendMsgToMultiUserReq req;
             req.strMsg = "hello";
             req.nImportant = 1;
             req.listUser = Friends(1).listUser;
             return Json(req);
         },
         R"({"strMsg":"hello","nImportant":1,"listUser":[{"strUserDomainCode":"d2","strUserID":"f1"}]})"},
        {"nested_record_and_number_list",
         [] {
             SNested rec;
             // The two nested records are filled in opposite halves, the id here and the domain
             // code below, so mixing them up would change the text. The -2 in the list checks
             // signed elements.
             rec.user.strUserID = "u";
             rec.lstValue = {1, -2, 3};
             CSimpleUserRef other;
             other.strUserDomainCode = "d";
             rec.optUser = other;
             return JsonRoundTrip(rec);
         },
         R"({"user":{"strUserDomainCode":"","strUserID":"u"},"lstValue":[1,-2,3],)"
         R"("optUser":{"strUserDomainCode":"d","strUserID":""}})"},
        {"delivery_error",
         [] {
             CDeliveryErrorMsg err;
             // Only the type and the description are set. The sender, the sequence number and the
             // result code keep their defaults and appear as -1 in the expected text.
             err.m_nReqMsgType = 54001;
             err.m_strResultDesc = "timeout";
             return JsonRoundTrip(err);
         },
         R"({"m_nSender":-1,"m_nReqMsgType":54001,"m_nReqMsgSeqNo":-1,"m_nResultCode":-1,)"
         R"("m_strResultDesc":"timeout"})"},
    };
}

TEST(QvfJson, GoldenTextsAreWrittenByteForByte)
{
    orxtest::ExpectGolden(GoldenCases());
}

// Runs over the same table as the byte comparison, which alone could not tell whether an expected
// text is valid JSON.
TEST(QvfJson, Python3ParsesEveryTextKeepingKeyOrder)
{
    orxtest::ExpectPythonKeepsTexts(GoldenCases());
}

TEST(QvfJson, RequestHeadNeverShows)
{
    CSetUserFriendReq req = Friends(0);
    req.m_reqPrefix.m_nValue2 = 9;
    req.m_reqPrefix.m_strText = "secret-head";
    EXPECT_EQ(Json(req).find("head"), std::string::npos);
    // Searching for "head" would miss a number such as the 9 set above. Comparing with the text of
    // a request whose head was never touched catches that too.
    EXPECT_EQ(Json(req), Json(Friends(0)));
}

// Flattens a decoded reply into one line so that a case can state all six members at once. An
// absent timeout prints as "-", which keeps it apart from a timeout of 0; a full reply reads like
// "0|ok|dc|dn|t|30".
std::string Summary(const CUserRegisterRsp &r)
{
    return std::to_string(r.nResultCode) + "|" + r.strResultDescribe.c_str() + "|" + r.strUserDomainCode.c_str() +
           "|" + r.strUserDomainName.c_str() + "|" + r.strUserTokenID.c_str() + "|" +
           (r.nUserTimeout.m_bPresent ? std::to_string(r.nUserTimeout.m_value) : std::string("-"));
}

TEST(QvfJson, LoginReplyDecodeRules)
{
    // The trailing comma lets a case append its own members directly. Cases that need it elsewhere
    // cut the text: dropping the last character removes the comma, and substr(16) skips
    // "nResultCode":0, to put 4294967296 in its place. That number is 2^32, which a narrowing to
    // 32 bits would turn into a harmless-looking 0, so the return code has to reveal it.
    const std::string head = R"("nResultCode":0,"strResultDescribe":"ok","strUserDomainCode":"dc",)";
    // The summary is checked for failing cases too, because a failed decode keeps what it could
    // read: without strUserDomainName the result is -1, yet the token "t" after the gap is still
    // stored. A null counts as the key being there, so a required member may be null and keeps its
    // reset value.
    const struct {
        const char *name;
        std::string text;
        int rc;
        const char *summary;
    } cases[] = {
        {"without_optional_key", "{" + head + R"("strUserDomainName":"dn","strUserTokenID":"t"})", 0,
         "0|ok|dc|dn|t|-"},
        {"with_optional_key", "{" + head + R"("strUserDomainName":"dn","strUserTokenID":"t","nUserTimeout":30})",
         0, "0|ok|dc|dn|t|30"},
        {"missing_required_key", "{" + head + R"("strUserTokenID":"t"})", -1, "0|ok|dc||t|-"},
        {"empty_object_is_no_success", "{}", -1, "0|||||-"},
        {"empty_object_with_blanks", " { \n } ", -1, "0|||||-"},
        {"unknown_members_skipped_whole",
         R"({"zz":{"a":[1,{"strUserTokenID":"x}"}],"b":null},)" + head +
             R"("yy":[[],{}],"strUserDomainName":"dn","strUserTokenID":"t","ww":true})",
         0, "0|ok|dc|dn|t|-"},
        {"null_keeps_reset_value", "{" + head + R"("strUserDomainName":null,"strUserTokenID":"t"})", 0,
         "0|ok|dc||t|-"},
        {"null_optional_stays_absent",
         "{" + head + R"("strUserDomainName":"dn","strUserTokenID":"t","nUserTimeout":null})", 0, "0|ok|dc|dn|t|-"},
        {"duplicates_keep_first",
         "{" + head + R"("strUserDomainName":"dn","strUserTokenID":"t","strUserTokenID":"u","nResultCode":5})", 0,
         "0|ok|dc|dn|t|-"},
        {"order_does_not_matter",
         R"({"strUserTokenID":"t","nUserTimeout":1,"strUserDomainName":"dn",)" + head.substr(0, head.size() - 1) +
             "}",
         0, "0|ok|dc|dn|t|1"},
        {"no_comma_between_members", R"({"nResultCode":1 "strResultDescribe":"a" "strUserDomainCode":"b")"
                                     R"( "strUserDomainName":"c" "strUserTokenID":"d"})",
         0, "1|a|b|c|d|-"},
        // The bad optional value is skipped whole: a name inside it is never read as a member.
        {"wrong_kind_optional_skipped",
         "{" + head + R"("strUserDomainName":"dn","nUserTimeout":{"strUserTokenID":"evil"},"strUserTokenID":"t"})",
         0, "0|ok|dc|dn|t|-"},
        {"wrong_kind_optional_string",
         "{" + head + R"("strUserDomainName":"dn","nUserTimeout":"30","strUserTokenID":"t"})",
         0, "0|ok|dc|dn|t|-"},
        {"wrong_kind_optional_array",
         "{" + head + R"("strUserDomainName":"dn","nUserTimeout":["}",{"a":1}],"strUserTokenID":"t"})", 0,
         "0|ok|dc|dn|t|-"},
        {"wrong_kind_required", R"({"nResultCode":"0","strResultDescribe":"ok","strUserDomainCode":"dc",)"
                                R"("strUserDomainName":"dn","strUserTokenID":"t"})",
         -1, "0|ok|dc|dn|t|-"},
        {"required_out_of_range", "{" + std::string(R"("nResultCode":4294967296,)") + head.substr(16) +
                                      R"("strUserDomainName":"dn","strUserTokenID":"t"})",
         -1, "0|ok|dc|dn|t|-"},
        {"not_an_object", R"(["nResultCode",0])", -1, "0|||||-"},
        {"unterminated", "{" + head + R"("strUserDomainName":"dn","strUserTokenID":"t")", -1, "0|ok|dc|dn|t|-"},
        {"empty_text", "", -1, "0|||||-"},
    };
    // Stays alive for the whole loop, as the expectations below look for a log line that a failed
    // decode writes.
    orxtest::InterfaceLogOn interfaceLog;
    for (const auto &c : cases) {
        // A fresh capture per case keeps the failure line of one case from satisfying or spoiling
        // the check of the next.
        orxtest::LogCapture log;
        CUserRegisterRsp rsp;
        rsp.strUserTokenID = "stale"; // every decode starts from the reset record
        EXPECT_EQ(Decode(rsp, c.text), c.rc) << c.name;
        EXPECT_EQ(Summary(rsp), c.summary) << c.name;
        const std::string lines = log.Lines();
        if (c.rc != 0)
            EXPECT_NE(lines.find("decode json to orx msg failed, msg type:CUserRegisterRsp ret:-1"),
                      std::string::npos)
                << c.name << ": " << lines;
        else
            EXPECT_EQ(lines.find("decode json to orx msg failed"), std::string::npos) << c.name;
        // The word occurs only inside a skipped optional value, so this checks that the content of
        // such a value does not end up in the log.
        EXPECT_EQ(lines.find("evil"), std::string::npos) << c.name;
    }
}

// The keys come in another order than the one they are written in, and nPriority follows the badly
// typed strUserInfo, which shows that reading goes on correctly behind a skipped value.
TEST(QvfJson, LoginRequestIsReadBackForItsServer)
{
    CUserRegisterReq req;
    ASSERT_EQ(Decode(req, R"({"nServerPort":9000,"strUserID":"u","strUserName":"n","strMacAddr":"m",)"
                          R"("nDevType":2,"strServerIP":"127.0.0.1","strUserInfo":5,"nPriority":3})"),
              0);
    EXPECT_STREQ(req.strServerIP.c_str(), "127.0.0.1");
    EXPECT_EQ(req.nServerPort, 9000);
    EXPECT_FALSE(req.strUserInfo.m_bPresent); // a number is no text: skipped, absent
    ASSERT_TRUE(req.nPriority.m_bPresent);
    // The same record is then decoded again without nServerPort. It held 9000 from the first
    // decode, but that does not make up for the missing key: what counts is the text being read.
    EXPECT_EQ(req.nPriority.m_value, 3u);

    // Five of the six required keys are not enough.
    EXPECT_EQ(Decode(req, R"({"strUserID":"u","strUserName":"n","strMacAddr":"m","nDevType":2,)"
                          R"("strServerIP":"127.0.0.1"})"),
              -1);
}

// Covers lists whose elements are records. An element that fails makes the whole decode fail,
// unlike a badly typed optional, which is only skipped.
TEST(QvfJson, ListRules)
{
    const struct {
        const char *name;
        std::string list;
        int rc;
        size_t size;
    } cases[] = {
        {"empty", "[]", 0, 0},
        {"two_without_comma",
         R"([{"strUserDomainCode":"a","strUserID":"b"} {"strUserDomainCode":"c","strUserID":"d"}])",
         0, 2},
        {"element_not_an_object", R"([{"strUserDomainCode":"a","strUserID":"b"},1])", -1, 1},
        {"empty_element_lacks_required", "[{}]", -1, 0},
        {"not_a_list", R"({"strUserDomainCode":"a"})", -1, 0},
    };
    for (const auto &c : cases) {
        CSetUserFriendReq req;
        std::string text =
            R"({"strUserTokenID":"t","strUserDomainCode":"d","strUserID":"u","listUser":)" + c.list + "}";
        EXPECT_EQ(Decode(req, text), c.rc) << c.name;
        // The size is checked after failures as well. In [{...},1] the good first element stays,
        // giving 1, while the {} that lacks its required keys is not kept, giving 0.
        EXPECT_EQ(req.listUser.size(), c.size) << c.name;
    }
    SAllOptional rec;
    EXPECT_EQ(Decode(rec, "{}"), 0); // nothing required: the empty object is a whole record
}

} // namespace
