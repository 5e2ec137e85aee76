// The SDK's public classes: flat forms of the C layer turned into classes (null texts, speed
// slots, the bool's low byte, pointer-sized handles, lists in order, unmapped fields keeping
// their defaults), the 47 capture words both ways, deep copies, and the server requests
// filled from the classes.
#include "qvf/message/qvf_sdk_fill.h"
#include "qvf/message/qvf_sdk_flat.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

using orxtest::Json;

// The class holds its texts as strings of its own, so a null pointer has to become an empty text
// on the way in: building a std::string from null is undefined. One record has null texts, the
// other empty ones, and both must pass the same checks.
TEST(QvfSdkFlat, NullTextIsTheEmptyText)
{
    // Filled by position, so the order of the struct's members matters: domain, user id, user
    // name, then the device type, whose 7 must arrive whatever the texts are.
    const SMeetingUserInfo nulls{nullptr, nullptr, nullptr, 7};
    const SMeetingUserInfo empties{"", "", "", 7};
    for (const SMeetingUserInfo &flat : {nulls, empties}) {
        CMeetingUserInfo u = QVF_MSG::ToMeetingUserInfo(flat);
        EXPECT_TRUE(u.m_strDomainCode.empty() && u.m_strUserID.empty() && u.m_strUserName.empty());
        EXPECT_EQ(u.m_nDevType, 7);
    }
    // The null domain stands beside a real name, so each text has to be converted by itself. The
    // type -1 must come through with its sign and is not taken for a missing value.
    const STrunkChannelInfo channel{nullptr, 5, "name", -1, 0, 30};
    CTrunkChannelInfo c = QVF_MSG::ToTrunkChannelInfo(channel);
    EXPECT_EQ(c.m_strDomainCode, "");
    EXPECT_EQ(c.m_strTrunkChannelName, "name");
    EXPECT_EQ(c.m_nTrunkChannelID, 5);
    EXPECT_EQ(c.m_nTrunkChannelType, -1);
    EXPECT_EQ(c.m_nSpeakTimeout, 30);
}

// Base record for the slot test; a case changes the one slot it is about and leaves the rest
// alone.
SPlayParams FlatPlay()
{
    // The braces zero the whole struct, so a text that is not set below is null and not a stray
    // pointer. The check for an empty option text relies on this.
    SPlayParams p{};
    p.nSessionID = 3;
    p.nPlayMode = 0;
    p.pszUrl = "d1-dev-ch";
    // Needs more than 32 bits: cut to an int it would be 0x34567890, and the comparison in the
    // slot test would fail.
    p.hWnd = static_cast<intptr_t>(0x7F1234567890LL);
    p.nRecordID = 99;
    p.nScale = 2;
    p.pszUserTokenID = "tok";
    p.nMeetingID = 12;
    p.nRtcMix = 1;
    return p;
}

TEST(QvfSdkFlat, PlayParamsSlots)
{
    // The low byte of the int alone decides the bool. 0x100 is not zero, but its low byte is 00,
    // so it gives false where a plain test against zero would give true; 0x1FF has the low byte FF
    // and gives true.
    const struct {
        const char *name;
        int bOption;
        bool expected;
    } lowByte[] = {{"zero", 0, false}, {"one", 1, true}, {"high_bits_only", 0x100, false}, {"low_and_high", 0x1FF, true}};
    for (const auto &c : lowByte) {
        SPlayParams flat = FlatPlay();
        flat.bOption = c.bOption;
        EXPECT_EQ(QVF_MSG::ToPlayParams(flat).m_bOption, c.expected) << c.name;
    }
    const CPlayParams p = QVF_MSG::ToPlayParams(FlatPlay());
    // The slot is an integer and the class field a float, so the 2 has to be converted by value;
    // copying its bits would give a number close to zero.
    EXPECT_EQ(p.m_fScale, 2.0f);
    EXPECT_EQ(p.m_hWnd, static_cast<intptr_t>(0x7F1234567890LL)); // not truncated
    EXPECT_EQ(p.m_strUrl, "d1-dev-ch");
    EXPECT_EQ(p.m_strOptionText, "");
    EXPECT_EQ(p.m_nRecordID, 99);
    EXPECT_EQ(p.m_strUserTokenID, "tok");
    EXPECT_EQ(p.m_nMeetingID, 12);
    EXPECT_EQ(p.m_nRtcMix, 1);
    // Fields no slot names keep the class defaults.
    const CPlayParams d;
    // Compared with a default-built object and not with literals, so a changed default in the
    // class needs no change here.
    EXPECT_EQ(p.m_nSubUrlSeqNo, d.m_nSubUrlSeqNo);
    EXPECT_EQ(p.m_strSubUrl, d.m_strSubUrl);
    EXPECT_EQ(p.m_nAudioOutputDevice, d.m_nAudioOutputDevice);
    EXPECT_EQ(p.m_pOption1, d.m_pOption1);
    EXPECT_EQ(p.m_nStarted, d.m_nStarted);

    // Playback items have a converter of their own, so the scale and null text rules are checked
    // again for it. The last two checks are for fields this test never sets, which must read 0.
    SPlayBackPara item{};
    item.nScale = 4;
    item.nRecordDuration = 600;
    item.pszUrl = nullptr;
    item.pszDomainCode = "rd";
    CPlayBackPara b = QVF_MSG::ToPlayBackPara(item);
    EXPECT_EQ(b.m_fScale, 4.0f);
    EXPECT_EQ(b.m_nRecordDuration, 600);
    EXPECT_EQ(b.m_strUrl, "");
    EXPECT_EQ(b.m_strDomainCode, "rd");
    EXPECT_EQ(b.m_nAudioOutputDevice, 0);
    EXPECT_EQ(b.m_nStarted, 0);
}

TEST(QvfSdkFlat, ListsKeepArrayOrder)
{
    const SMeetingUserInfo users[] = {{"d", "u1", "A", 1}, {"d", "u2", nullptr, 2}, {"e", "u3", "C", 3}};
    SMeetingInfo flat{};
    // Slots are known by position alone: text 1 is the meeting name, and value i holds 10 + i, so
    // value 0 must turn up as the mode 10 and value 7 as the synthesise field 17.
    flat.pszText[1] = "weekly";
    for (int i = 0; i < 8; ++i)
        flat.nValue[i] = 10 + i;
    flat.nUnread[0] = 12345; // never read
    // The count decides how much is read: 2 takes u1 and u2 although a third entry follows. A
    // count of 0 or -4 gives an empty list, and so does a null array with a count of 3, where
    // trusting the count alone would read through the null pointer.
    const struct {
        const char *name;
        const SMeetingUserInfo *array;
        int count;
        std::vector<std::string> ids;
    } cases[] = {
        {"three", users, 3, {"u1", "u2", "u3"}},
        {"first_two", users, 2, {"u1", "u2"}},
        {"zero", users, 0, {}},
        {"negative", users, -4, {}},
        {"null_array", nullptr, 3, {}},
    };
    // Name and values are checked in each round too, because an empty or unusable user list must
    // not keep the rest of the meeting from being filled.
    for (const auto &c : cases) {
        CMeetingInfo m = QVF_MSG::ToMeetingInfo(flat, c.array, c.count);
        std::vector<std::string> ids;
        for (const CMeetingUserInfo &u : m.m_lstMeetingUserInfo)
            ids.push_back(u.m_strUserID);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(m.m_strMeetingName, "weekly");
        EXPECT_EQ(m.m_nMeetingMode, 10);
        EXPECT_EQ(m.m_nSynthesise, 17);
    }

    const SToUserInfo callees[] = {{"d", "a", "A"}, {"d", "b", "B"}};
    STalkParams talk{};
    talk.nInviteStyle = 2;
    talk.nNeedCapture = 0;
    CTalkParams t = QVF_MSG::ToTalkParams(talk, callees, 2);
    // Ends the test on a wrong length, since back() on an empty list is undefined.
    ASSERT_EQ(t.m_lstToUser.size(), 2u);
    EXPECT_EQ(t.m_lstToUser.back().m_strUserName, "B");
    EXPECT_EQ(t.m_nInviteStyle, 2);
    EXPECT_EQ(t.m_nNeedCapture, 0);
}

TEST(QvfSdkFlat, CaptureWordsBothWays)
{
    // The defaults, as the default-capture query hands them out.
    const SCapParameters d = QVF_MSG::FromCapParameters(CCapParameters());
    // The 47 words are four groups of ten and a tail of seven. The layout goes by position, so a
    // field added or moved in the middle shifts the words after it. This literal list catches that
    // even when both directions shift alike and a round trip still agrees.
    const std::vector<int> expected = {0, 0, 25, 0, 0, 640, 480, 9, 1, 0,          // settings
                                       2, 16, 1, 16000, 32000, 8, 0, 0, 0, 0,      // audio
                                       1024, 25, 640, 480, 0, 0, 1, 0, 1, 1,       // publish layer
                                       1024, 25, 640, 480, 0, 0, 1, 0, 1, 1,       // record layer
                                       0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<int>(d.nWord, d.nWord + 47), expected);

    // Word i holds 100 + i, so the value found in a field tells its word: 110 in the audio codec
    // means word 10, 120 is the first word of the publish layer, 139 the last of the record layer,
    // and 144 to 146 are the last three words.
    SCapParameters words{};
    for (int i = 0; i < 47; ++i)
        words.nWord[i] = 100 + i;
    const CCapParameters c = QVF_MSG::ToCapParameters(words);
    EXPECT_EQ(c.m_settings.m_nCameraIndex, 100);
    EXPECT_EQ(c.m_settings.m_nAudioCodec, 110);
    EXPECT_EQ(c.m_publishLayer.m_nBitRate, 120);
    EXPECT_EQ(c.m_recordLayer.m_nKeyFrameInterval, 139);
    EXPECT_EQ(c.m_nCaptureMedia, 144);
    EXPECT_EQ(c.m_nSeqNo, 145);
    EXPECT_EQ(c.m_nDispatch, 146);
    // Everything else keeps its default.
    EXPECT_EQ(c.m_nCaptureID, 1);
    // Fields without a word must stay as the constructor set them. Zeroing the object before
    // filling it would break this, as some of the defaults are 1 or -1.
    EXPECT_EQ(c.m_nAskAddr, 1);
    EXPECT_EQ(c.m_nPassServerPort, 0);
    EXPECT_EQ(c.m_encrypt.m_nEncryptCallID, -1);
    EXPECT_TRUE(c.m_settings.m_lstWnd.empty());
    // Covers the words not looked at one by one above: a word dropped or swapped in one direction
    // only breaks this comparison.
    const SCapParameters back = QVF_MSG::FromCapParameters(c);
    EXPECT_EQ(std::vector<int>(back.nWord, back.nWord + 47), std::vector<int>(words.nWord, words.nWord + 47));
}

// Words 40 to 42 are 32-bit window handles; the class holds them pointer-wide, so a callback
// pointer given there is never cut, and a flat host's handle keeps all its 32 bits.
TEST(QvfSdkFlat, WindowWordsWidenWithoutSignAndPointersNeverGoOutCut)
{
    SCapParameters words{};
    // As an int this is negative. Widened with its sign to 64 bits it would become
    // 0xFFFFFFFF90000001, so the word has to be treated as unsigned before it is widened.
    words.nWord[40] = static_cast<int>(0x9000'0001u); // an id with its top bit set
    words.nWord[41] = 0x0040'0007;
    words.nWord[42] = -1;
    const CCapParameters c = QVF_MSG::ToCapParameters(words);
    EXPECT_EQ(c.m_nValue1, static_cast<intptr_t>(0x9000'0001u));
    EXPECT_EQ(c.m_nValue2, 0x0040'0007);
    // The extreme case: a word with all its bits set is 4294967295 in the wide field, not -1.
    EXPECT_EQ(c.m_nValue3, static_cast<intptr_t>(0xffff'ffffu));
    // All three values fit in 32 bits, so the way back must give the same bit patterns, including
    // the two that are negative as ints.
    const SCapParameters back = QVF_MSG::FromCapParameters(c);
    EXPECT_EQ(std::vector<int>(back.nWord + 40, back.nWord + 43),
              std::vector<int>(words.nWord + 40, words.nWord + 43));

    // A static object has its address in the program's image, where a 64-bit program is often
    // loaded far above 32 bits. That is not certain, so the address is looked at before its check.
    static int userValue;
    CCapParameters wide;
    wide.m_nValue2 = reinterpret_cast<intptr_t>(&QVF_MSG::FromCapParameters);
    wide.m_nValue3 = reinterpret_cast<intptr_t>(&userValue);
    // Its low half would be 0xFFFFFFFB, which a reader of the flat form could take for a real
    // handle.
    wide.m_nValue1 = -5;
    wide.m_nCaptureType = 7;
    const SCapParameters out = QVF_MSG::FromCapParameters(wide);
    // A value above 32 bits, or below 0, has no word: 0, not its low half.
    if (reinterpret_cast<uintptr_t>(&userValue) > UINT32_MAX) {
        EXPECT_EQ(out.nWord[42], 0);
    }
    // Decided at run time: in a program loaded low in memory the address fits a word, and 0 would
    // then be the wrong answer.
    if (static_cast<uintptr_t>(wide.m_nValue2) > UINT32_MAX) {
        EXPECT_EQ(out.nWord[41], 0);
    }
    EXPECT_EQ(out.nWord[40], 0);
    // The word right after the three window words shows that writing 0 there leaves the neighbour
    // alone.
    EXPECT_EQ(out.nWord[43], 7);
}

TEST(QvfSdkParams, CopiesOwnTheirLists)
{
    CMeetingInfo source;
    source.m_strMeetingName = "m";
    source.m_lstMeetingUserInfo.push_back(CMeetingUserInfo());
    source.m_lstMeetingUserInfo.back().m_strUserID = "u1";

    // Copy construction and assignment are separate operations, so each gets its own object. One
    // is changed in an element and in length, the other is emptied; a list shared with the source
    // would show either change in the checks below.
    CMeetingInfo copy(source);
    copy.m_lstMeetingUserInfo.front().m_strUserID = "changed";
    copy.m_lstMeetingUserInfo.push_back(CMeetingUserInfo());
    CMeetingInfo assigned;
    assigned = source;
    assigned.m_lstMeetingUserInfo.clear();

    ASSERT_EQ(source.m_lstMeetingUserInfo.size(), 1u);
    EXPECT_EQ(source.m_lstMeetingUserInfo.front().m_strUserID, "u1");
    EXPECT_EQ(copy.m_strMeetingName, "m");
    EXPECT_EQ(copy.m_lstMeetingUserInfo.size(), 2u);
}

// The identity the request makers add to what the class holds. Its domain and token are in every
// expected text below, its user name just in the requests that have a key for it.
QVF_MSG::SRequester Me()
{
    QVF_MSG::SRequester me;
    me.strDomainCode = "myd";
    me.strTokenID = "mytok";
    me.strUserName = "Me";
    return me;
}

// The whole JSON text is compared, so the order of the keys counts as much as the values, and a
// key left out is a different result from a key with an empty text.
TEST(QvfSdkFill, RequestsFilledFromTheClasses)
{
    const struct {
        const char *name;
        std::function<std::string()> encode;
        const char *text;
    } cases[] = {
        {"create_channel_from_defaults",
         [] { return Json(QVF_MSG::MakeCreateTrunkChannelReq(CTrunkChannelInfo(), {}, Me())); },
         R"({"strUserDomainCode":"myd","strUserTokenID":"mytok","strTrunkChannelDomainCode":"",)"
         R"("strTrunkChannelName":"","nTrunkChannelType":1,"nRecordStatus":0,"nSpeakTimeout":60,)"
         R"("lstTrunkChannelUser":[]})"},
        {"create_channel_given_values",
         [] {
             // Zero is a value here and not a sign for "not given": type 0 and timeout 0 must
             // replace the defaults 1 and 60 seen in the case before.
             CTrunkChannelInfo info;
             info.m_strDomainCode = "tcd";
             info.m_strTrunkChannelName = "ops";
             info.m_nTrunkChannelType = 0;
             info.m_nRecordStatus = 1;
             info.m_nSpeakTimeout = 0;
             // A user with nothing but an id shows the defaults of the others: the priority goes
             // out unsigned as 4294967295, all 32 bits set, and enforce as 1.
             std::list<CTrunkChannelUserInfo> users(1);
             users.front().m_strUserID = "u";
             return Json(QVF_MSG::MakeCreateTrunkChannelReq(info, users, Me()));
         },
         R"({"strUserDomainCode":"myd","strUserTokenID":"mytok","strTrunkChannelDomainCode":"tcd",)"
         R"("strTrunkChannelName":"ops","nTrunkChannelType":0,"nRecordStatus":1,"nSpeakTimeout":0,)"
         R"("lstTrunkChannelUser":[{"strTcUserDomainCode":"","strTcUserID":"u","strTcUserName":"",)"
         R"("nPriority":4294967295,"nEnforce":1}]})"},
        {"search_default_filter",
         [] { return Json(QVF_MSG::MakeQueryTrunkChannelListReq(CQueryTrunkChannelInfo(), Me())); },
         R"({"strTrunkChannelDomainCode":"","strUserDomainCode":"myd","strUserTokenID":"mytok","nPage":1,)"
         R"("nSize":99999,"nReverse":0})"},
        {"search_type_zero_and_texts",
         [] {
             // Key, end time and type appear because they are set; the default filter above leaves
             // them out. Type 0 counts as set, so a search for type 0 stays different from one
             // that names no type. The channel domain is written even when empty.
             CQueryTrunkChannelInfo filter;
             filter.m_strKey = "k";
             filter.m_strEndCreateTime = "2024-01-01 00:00:00";
             filter.m_nTrunkChannelType = 0;
             return Json(QVF_MSG::MakeQueryTrunkChannelListReq(filter, Me()));
         },
         R"({"strTrunkChannelDomainCode":"","strUserDomainCode":"myd","strUserTokenID":"mytok",)"
         R"("strTrunkChannelKey":"k","strEndCreateTime":"2024-01-01 00:00:00","nTrunkChannelType":0,)"
         R"("nPage":1,"nSize":99999,"nReverse":0})"},
        {"start_meeting_from_defaults",
         [] {
             // Two users built from defaults, with an id on the second alone, so the expected text
             // also fixes their order.
             CMeetingInfo info;
             info.m_lstMeetingUserInfo.resize(2);
             info.m_lstMeetingUserInfo.back().m_strUserID = "second";
             return Json(QVF_MSG::MakeStartMeetingReq(info, Me()));
         },
         R"({"strInitiaterUserDomainCode":"myd","strInitiaterUserTokenID":"mytok","strInitiaterUserName":"Me",)"
         R"("strMeetingDomainCode":"","strMeetingName":"","strMeetingDesc":"","strTrunkPara":"",)"
         R"("strMainUserDomainCode":"","strMainUserID":"","nMeetingMode":1,"nRecord":0,"nInviteStyle":1,)"
         R"("lstMeetingUserInfo":[{"strUserDomainCode":"","strUserID":"","strUserName":"","nDevType":1},)"
         R"({"strUserDomainCode":"","strUserID":"second","strUserName":"","nDevType":1}],)"
         R"("nVoiceIntercom":0,"nForceInvite":1,"nEncrypt":0,"nSynthesise":1})"},
        {"join_meeting_without_inviter",
         [] {
             // With no inviter given, both inviter keys are left out and not sent empty. The
             // answer defaults to agreeing, 1.
             CJoinMeetingInfo info;
             info.m_strMeetingDomainCode = "md";
             info.m_nMeetingID = 8;
             return Json(QVF_MSG::MakeJoinMeetingReq(info, Me()));
         },
         R"({"nIsAgree":1,"strUserDomainCode":"myd","strUserTokenID":"mytok","strUserName":"Me",)"
         R"("strMeetingDomainCode":"md","nMeetingID":8,"nPicMode":0})"},
        {"join_meeting_with_inviter",
         [] {
             // Once an inviter is set, its two keys follow after the last of the usual ones. A
             // refusal, 0, must also go out as given.
             CJoinMeetingInfo info;
             info.m_strInviteUserDomainCode = "id";
             info.m_strInviteUserTokenID = "itok";
             info.m_nIsAgree = 0;
             return Json(QVF_MSG::MakeJoinMeetingReq(info, Me()));
         },
         R"({"nIsAgree":0,"strUserDomainCode":"myd","strUserTokenID":"mytok","strUserName":"Me",)"
         R"("strMeetingDomainCode":"","nMeetingID":0,"nPicMode":0,"strInviteUserDomainCode":"id",)"
         R"("strInviteUserTokenID":"itok"})"},
        {"start_talkback_in_own_domain",
         [] {
             // The domain in the parameters is not used: the talkback domain is the requester's,
             // so "ignored" must not turn up in the text.
             CTalkParams params;
             params.m_strDomainCode = "ignored";
             params.m_strTalkbackName = "tb";
             params.m_lstToUser.resize(2);
             params.m_lstToUser.front().m_strUserID = "first";
             params.m_nNoneDevice = 1;
             return Json(QVF_MSG::MakeStartTalkbackReq(params, Me()));
         },
         R"({"strTalkbackDomainCode":"myd","strFromUserDomainCode":"myd","strFromUserTokenID":"mytok",)"
         R"("strFromUserName":"Me","strTalkbackName":"tb","strTalkbackDesc":"","strTrunkPara":"",)"
         R"("nTalkbackMode":0,"nRecord":0,"nInviteStyle":1,"listToUser":[{"strToUserDomainCode":"",)"
         R"("strToUserID":"first","strToUserName":""},{"strToUserDomainCode":"","strToUserID":"",)"
         R"("strToUserName":""}],"nVoiceIntercom":0,"nNoneDevice":1})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.encode(), c.text) << c.name;
}

} // namespace
