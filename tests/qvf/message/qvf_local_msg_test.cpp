// The local binary records: one row per message type with the body a freshly made record
// writes (its defaults), decoding that body over a filled record, filled bodies checked
// against python3's struct, and the decoder's limits (short bodies, counts, extra bytes).
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;
using orxtest::FromHex;

// The row hides the record type behind two functions, so records of unrelated types fit into one
// table and one loop can check them.
struct LocalRow {
    const char *name;
    // The number the record itself declares, kept beside the number typed into the table. A record
    // whose type was changed by mistake no longer matches its row.
    int declaredType;
    int type;
    // The body in hex, two digits per byte, with no message type in it. Integers have their high
    // byte first, so 00015F90 is 90000 and FFFFFFFF is -1.
    std::string golden;
    std::function<std::string()> encodeDefault;
    std::function<std::string(const std::string &)> decodeOverFilled; // -> body again, or "<fail>"
};

// Builds a row from the record type alone: name and declared type are read from T, and the two
// lambdas need no captures because T is known to them at compile time.
template <class T> LocalRow Row(int type, std::string hex)
{
    return {T::kRecordName, T::kMsgType, type, std::move(hex), [] { return BodyHex(T()); },
            [](const std::string &body) {
                // Starting from a record with other values matters: a field that the decoder
                // forgot would keep its filled value and show up when the record is encoded again.
                // A default record would hide this.
                T rec = orxtest::Filled<T>(true);
                // A failed decode is turned into a text that can never equal a hex string, so the
                // caller's single comparison covers both failure and wrong values.
                if (QVF_MSG::DecodeBinary(rec, body.data(), static_cast<uint32_t>(body.size())) != 0)
                    return std::string("<fail>");
                return BodyHex(rec);
            }};
}

// Every record as a sender gets it before touching a member.
const std::vector<LocalRow> &DefaultRows()
{
    // Built once on first use and shared by the tests below. The order of the rows matters: the
    // dispatch test compares it, position by position, with the order of kLocalMsgTypes, so a new
    // record has to go in at the same place in both.
    static const std::vector<LocalRow> rows = {
        Row<CGetMediaInfoReq>(45002, "00000000"),
        Row<CStartPlayReq>(45004, "FFFFFFFF0000000000000001000000000000000000000000000000000000000000000001000000010000000000000000000000003F80000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"),
        Row<CPlayControlReq>(45008, "000000000000000000000000"),
        Row<CStopPlayReq>(45010, "0000000000000000"),
        Row<CSetPlaybackSpeedReq>(45018, "0000000000000000"),
        Row<CSnapShotReq>(45020, "0000000000000000"),
        Row<CSetPlayTimeReq>(45022, "0000000000000000"),
        Row<CStartDownloadReq>(45038, "000000000000000000000000000000000000000000000000"),
        Row<CSetPlayBoxblurReq>(45067, "0000000000000000"),
        Row<CSetTranscodingCtrlParamReq>(45068, "00000000000000000000000000000000"),
        Row<CSetStretchTypeReq>(45278, "0000000000000000"),
        Row<CSetBrightnessReq>(45280, "0000000000000000"),
        Row<CEnableBGPlayReq>(45350, "000000000000000000000000000000000000"),
        Row<CSetVideoRotateReq>(45395, "00000000"),
        Row<CAudioCtrlReq>(45419, "00000000000000000000000000000000"),
        Row<CAddPlayPreviewReq>(45460, "00000000000000000000000000000000"),
        Row<CSetAudioOutputDeviceReq>(45462, "0000000000000000"),
        Row<CStartAVCaptureReq>(45012, "00000001000000000000000000000019000000000000000000000280000001E0000000040000000000000002000000100000000100001F4000007D000000000800000001000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000400000000000000000000000000000000000000000000015F9000000000000000190000000400000001000000000000000000000400000000000000000000000000000000000000000000015F9000000000000000190000000400000001000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000030000000000000000FFFFFFFF000000000000000000000000"),
        Row<CChangeCameraIDReq>(45026, "00000000"),
        Row<CChangeMicIDReq>(45041, "00000000"),
        Row<CSetCaptureParametersReq>(45053, "00000000000000000000000000000000"),
        Row<CEnableFaceDectectReq>(45057, "00000000000000000000000000"),
        Row<CEnableBackGroundCaptureReq>(45348, "000000000000000000"),
        Row<CLocalRecordControlReq>(45370, "0000000000000000"),
        Row<CSetCapPublishAddrReq>(45372, "00000000000000000000000000000000"),
        Row<CCaptureNotifyReq>(45397, "00000000000000000000000000000000"),
        Row<CResetOsdReq>(45454, "00000000"),
        Row<CSetCaptureFilterWinsReq>(45457, "00000000"),
        Row<CQvfCommonUDPMsg>(45374, "00000000000000000000000000000000"),
        Row<CQvfFindCaptureDeviceReq>(45375, "0000000000000000000000000000000000000000"),
        Row<CQvfStopFindCaptureDeviceReq>(45377, "00000000"),
        Row<CSetCaptureNameReq>(45385, "0000000000000000"),
        Row<CQvfRegistUIToBroadcastServer>(45392, "00000000"),
        Row<CSetBroadcastIPInfo>(45453, "000000000000000000000000"),
        Row<CCmMsgInitReq>(45426, "00000000000000000000000000000000000000000000000000000000000000000000000000000000"),
        Row<CCmMsgExitReq>(45428, "0000000000000000"),
        Row<CCmMsgCtrlReq>(45430, "00000000000000000000000000000000"),
        Row<CCmMsgStartSessionReq>(45432, "0000000000000000000000000000000000000000000000000000000000000000"),
        Row<CCmMsgStopSessionReq>(45434, "00000000"),
        Row<CCmChangePwdReq>(45448, "000000000000000000000000"),
        Row<CCmMsgProcessIMReq>(45455, "000000000000000000000000000000000000000000000000"),
        Row<CDownloadFRBlackListReq>(45054, "000000000000000000000000"),
        Row<CQvfConnectServer>(45356, "0000000000000000"),
        Row<CQvfConnectionControl>(45399, "000000000000000000000000"),
        Row<CCmGetCallIdReq>(45441, "000000000000000000000000000000000000000000000000"),
        Row<CReportGpsReq>(54262, "00000000000000000000000000"),
        Row<CGetMediaInfoRsp>(45003, "00000000000000000000000000000000000000000000000000000000000000000000000000015F90000000000000000000000000000000000000000000000000000000000000000000000000"),
        Row<CStartPlayRsp>(45005, "FFFFFFFF000000000000000000000000"),
        Row<CStopPlayRsp>(45011, "FFFFFFFFFFFFFFFF0000000000000000"),
        Row<CStartAVCaptureRsp>(45013, "000000000000000000000000000000000000000000000000"),
        Row<CNotifyPlayTimeMsg>(45016, "FFFFFFFF00000000010000000000000000"),
        Row<CPlayBackRange>(45017, "000000000000000000000000"),
        Row<CDownloadSizeNotify>(45052, "FFFFFFFF00000000"),
        Row<CFaceAlarmNotify>(45056, "00000000000000000000000000000000000000000000000000000000"),
        Row<CAudioVadActivityNotify>(45070, "FFFFFFFF00000000"),
        Row<CPlayControlRsp>(45368, "FFFFFFFF"),
        Row<CQvfFindCaptureDeviceRsp>(45376, "00000000000000000000000000000000"),
        Row<CQvfCaptureDeviceNotAliveNotify>(45381, "00000000"),
        Row<CStreamStatNotify>(45400, "000000000000000000000000"),
        Row<CCaptureQualityNotify>(45401, "FFFFFFFFFFFFFFFF"),
        Row<CCmMsgInitRsp>(45427, "00000000000000000000000000000000"),
        Row<CCmMsgExitRsp>(45429, "00000000000000000000000000000000"),
        Row<CCmMsgCtrlRsp>(45431, "00000000000000000000000000000000"),
        Row<CCmMsgStartSessionRsp>(45433, "000000000000000000000000"),
        Row<CCmMsgStopSessionRsp>(45435, "000000000000000000000000"),
        Row<CCmGetCallIdRsp>(45442, "0000000000000000000000000000000000000000"),
        Row<CCmChangePwdRsp>(45449, "000000000000000000000000"),
        Row<CCmMsgProcessIMRsp>(45456, "00000000000000000000000000000000000000000000000000000000"),
        Row<CCmKeyExpiredNotfy>(45458, ""),
        Row<CSetMediaCodecInfoReq>(45303, "000000000000000000000019000000000000000000000280000001E0000000040000000000000002000000100000000100001F4000007D000000000800000001000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000400000000000000000000000000000000000000000000015F900000000000000019000000040000000100000000000000000000000000000000000000000000000000000000000000000000000000000000"),
        Row<CSetMediaCodecInfoRsp>(45304, "0000000000000000000000040000000000"),
    };
    return rows;
}

// A failure here means that the bytes on the wire changed, by a new default, a moved field or
// another width. The peer reads fields by position only, so such a change has to be made on both
// sides.
TEST(QvfLocalMsg, DefaultBodiesByteForByteAndDecodeOverwritesEveryMember)
{
    for (const LocalRow &r : DefaultRows()) {
        EXPECT_EQ(r.declaredType, r.type) << r.name;
        EXPECT_EQ(r.encodeDefault(), r.golden) << r.name;
        // Decoding the default body into a record holding other values restores every member.
        EXPECT_EQ(r.decodeOverFilled(FromHex(r.golden)), r.golden) << r.name;
    }
}

TEST(QvfLocalMsg, SharedShapesAndFixedLayouts)
{
    // Init and exit replies share one layout; the delivery failure and the call-id reply four
    // 32-bit values and a string; start-session and change-password replies two and a string.
    CCmMsgInitRsp init;
    // The two replies get equal values in equally named members. Their message types differ, 45427
    // and 45429, so equal bodies also show that the type number is not part of the body.
    init.m_nDevType = 2;
    init.m_strUserId = "u";
    init.m_nResultCode = 7;
    CCmMsgExitRsp exitRsp;
    exitRsp.m_nDevType = 2;
    exitRsp.m_strUserId = "u";
    exitRsp.m_nResultCode = 7;
    EXPECT_EQ(BodyHex(init), BodyHex(exitRsp));

    CCmGetCallIdRsp callId;
    // Four integers 1 to 4, then the count 2 and the two characters: 5 * 4 + 2 = 22 bytes, the
    // size passed below. The result code is the fourth integer, hence 4.
    const std::string callBody = FromHex("0000000100000002000000030000000400000002") + "ok";
    ASSERT_EQ(QVF_MSG::DecodeBinary(callId, callBody.data(), 22), 0);
    EXPECT_EQ(callId.m_nResultCode, 4);
    EXPECT_STREQ(callId.m_strResultDescribe.c_str(), "ok");

    // A full capture request without texts or windows: 4 + 132 + 104 + 36 + 4 + 8 + 12 + 20.
    EXPECT_EQ(QVF_MSG::BinarySize(CStartAVCaptureReq()), 4u + 132 + 104 + 36 + 4 + 8 + 12 + 20);
    // Counted by field: 3 integers 12, 3 strings 12, the window pointer 8, 5 integers and the
    // speed 24, 2 strings 8, 3 integers and 2 flags 14, 1 string 4, 2 integers 8, 1 string 4, 3
    // integers 12, 1 string 4 and 16 closing bytes give 126. An empty string still costs its
    // 4-byte count.
    EXPECT_EQ(QVF_MSG::BinarySize(CStartPlayReq()), 126u); // string counts included
    CSetCaptureFilterWinsReq noWindows;
    EXPECT_EQ(BodyHex(noWindows), "00000000");
    EXPECT_EQ(BodyHex(CCmKeyExpiredNotfy()), "");
}

// Bodies of filled records, the same bytes built by python3's struct.
TEST(QvfLocalMsg, FilledBodiesMatchPythonStruct)
{
    // Each entry pairs a body with a Python expression that builds the same bytes independently.
    // In these expressions s(...) stands for a string, its 4-byte count followed by its bytes.
    std::vector<orxtest::PyBody> rows;

    CStartPlayReq play;
    play.m_nServiceSessionID = 7;
    play.m_nPlayType = QVF_PLAY_RTSP_PLAYBACK_URL;
    play.m_strUrl = "rtsp://127.0.0.1:8554/a";
    // Pointers take 8 bytes with the low byte first, the reverse of the integers around them, so
    // this one is written as 88 77 66 55 44 33 22 11. Eight different bytes make a wrong order or
    // a cut-off half visible.
    play.m_hWnd.m_ptr = reinterpret_cast<void *>(uintptr_t(0x1122334455667788ULL));
    play.m_fSpeed = 1.0f;
    // The record writes Param2 before Param1, as the pair 2, 1 in the expected bytes shows. Equal
    // values would hide a swap of the two.
    play.m_nTranscodingParam2 = 2;
    play.m_nTranscodingParam1 = 1;
    // Sets the second of two neighbouring flags, one byte each, so the expected bytes are 0 and 1.
    // Setting both would not show which is which.
    play.m_bRtcAudioMix = true;
    // A length of 130 is above 127, so a count that passed through a signed byte would come out
    // wrong. The string is also the last one in the record, which leaves 16 zero bytes behind it.
    play.m_strAudioOutputDevice = std::string(130, 'd').c_str();
    rows.push_back({"CStartPlayReq", BodyHex(play),
                    "struct.pack('>iii', 7, 3, 1) + s(b'rtsp://127.0.0.1:8554/a') + s(b'') + s(b'')"
                    " + struct.pack('<Q', 0x1122334455667788) + struct.pack('>iiiiif', 1, 1, 0, 0, 0, 1.0)"
                    " + s(b'') + s(b'') + struct.pack('>iii2?', 0, 0, 0, False, True) + s(b'')"
                    " + struct.pack('>ii', 2, 1) + s(b'') + struct.pack('>iii', 0, 0, 0) + s(b'd' * 130)"
                    " + bytes(16)"});

    // The position is optional. When it is missing, a single 0 byte stands for it and nothing
    // follows, so the body is 8 + 4 + 2 + 1 = 15 bytes.
    CReportGpsReq noFix;
    noFix.m_strUserTokenID = "tk";
    rows.push_back({"CReportGpsReq without fix", BodyHex(noFix), "struct.pack('>ii', 0, 0) + s(b'tk') + b'\\0'"});

    CReportGpsReq fix;
    fix.m_strUserTokenID = "tk";
    // The presence flag is set by hand because the members are then filled in place, without
    // assigning a whole value. Without the flag the body would end in the single 0 byte and the
    // position would be lost.
    fix.m_stGpsInfo.m_bPresent = true;
    // 116.25 and 39.5 have exact binary forms, so the bytes can be compared without rounding
    // trouble. These two doubles carry no presence byte of their own, while the members after them
    // do.
    fix.m_stGpsInfo.m_value.fLongitude = 116.25;
    fix.m_stGpsInfo.m_value.fLatitude = 39.5;
    fix.m_stGpsInfo.m_value.strCollectTime = COrxString("2024-03-05 09:07:00");
    // Two absent members before this one give the bytes 0 0, then 1 and the number 3, then a last
    // 0 for the absent member behind it. The whole body is 63 bytes.
    fix.m_stGpsInfo.m_value.nSignalGrades = 3;
    rows.push_back({"CReportGpsReq with fix", BodyHex(fix),
                    "struct.pack('>ii', 0, 0) + s(b'tk') + b'\\1' + struct.pack('>dd', 116.25, 39.5)"
                    " + b'\\1' + s(b'2024-03-05 09:07:00') + b'\\0\\0\\1' + struct.pack('>i', 3) + b'\\0'"});

    CEnableBGPlayReq bg;
    bg.m_nServiceSessionID = 5;
    // The first of two flag bytes this time. There is no padding after them: 4 + 4 + 2 + 8 gives
    // 18 bytes, the same size as the default body.
    bg.m_bEnableBGPlay = true;
    rows.push_back({"CEnableBGPlayReq", BodyHex(bg), "struct.pack('>ii2?', 5, 0, True, False) + bytes(8)"});

    CCaptureNotifyReq qos;
    qos.m_nFlag = 1;
    // Despite its name this member is written as a pointer, low byte first, between two integers
    // written high byte first. Its top bit is set, so a detour through a signed or narrower type
    // could alter the bytes.
    qos.m_nParam.m_ptr = reinterpret_cast<void *>(uintptr_t(0xA1B2C3D4E5F60718ULL));
    rows.push_back({"CCaptureNotifyReq", BodyHex(qos),
                    "struct.pack('>i', 1) + struct.pack('<Q', 0xA1B2C3D4E5F60718) + struct.pack('>i', 0)"});

    CQvfConnectServer connect;
    connect.m_strServerIP = "127.0.0.1";
    // The largest port number goes out as the 4 bytes 0000FFFF. Passing it through a signed 16-bit
    // value would turn it into -1.
    connect.m_nServerPort = 65535;
    rows.push_back({"CQvfConnectServer", BodyHex(connect), "s(b'127.0.0.1') + struct.pack('>i', 65535)"});

    CSetBroadcastIPInfo lan;
    lan.m_nPort = 9000;
    // A list is a 4-byte count followed by its elements. The empty address still counts as an
    // element and takes the 4 bytes of its own length, and the second list, left empty, still
    // writes its count 0.
    lan.m_lstIP1 = {COrxString("127.0.0.1"), COrxString("")};
    rows.push_back({"CSetBroadcastIPInfo", BodyHex(lan),
                    "struct.pack('>iI', 9000, 2) + s(b'127.0.0.1') + s(b'') + struct.pack('>I', 0)"});

    CEnableFaceDectectReq face;
    // The flag takes one byte and the integer 500 follows straight after it at offset 1, without
    // alignment. A body built by copying a C++ struct would have three padding bytes there.
    face.m_bEnable = true;
    face.m_nParam = 500;
    face.m_lstBlackList.resize(1);
    // An entry is two strings written one after the other with nothing around them, so one entry
    // costs at least 8 bytes. The list count tests below depend on that.
    face.m_lstBlackList[0].m_strFirst = "g";
    face.m_lstBlackList[0].m_strSecond = "p";
    rows.push_back({"CEnableFaceDectectReq", BodyHex(face),
                    "struct.pack('>?i', True, 500) + s(b'') + struct.pack('>I', 1) + s(b'g') + s(b'p')"});

    CGetMediaInfoRsp media;
    // Both fractions are exact as 32-bit floats, 0.125 being 3E000000 and -2.5 being C0200000. The
    // 90000 in the expected bytes is a default that the test leaves alone.
    media.m_fLostPacketRate = 0.125f;
    media.m_fTotalFlow = -2.5f;
    rows.push_back({"CGetMediaInfoRsp", BodyHex(media),
                    "struct.pack('>iIIIfii', 0, 0, 0, 0, 0.125, 0, 0) + s(b'') + s(b'')"
                    " + struct.pack('>IIIfIiiii', 90000, 0, 0, -2.5, 0, 0, 0, 0, 0) + s(b'')"});

    orxtest::ExpectPythonBuildsSame(rows);
    // Skips 3 integers, the count and 23 characters of the address, two empty strings, the pointer
    // and 5 integers: 75 bytes, or 150 hex digits. The next 8 digits are the speed.
    EXPECT_EQ(BodyHex(play).substr(2 * (12 + 4 + 23 + 4 + 4 + 8 + 20), 8), "3F800000"); // the speed 1.0

    // Every filled body decodes back to itself.
    CStartPlayReq playBack;
    const std::string body = FromHex(BodyHex(play));
    ASSERT_EQ(QVF_MSG::DecodeBinary(playBack, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_EQ(BodyHex(playBack), BodyHex(play));
    // The hex comparison would also pass if writing and reading shared a mistake, so the pointer
    // is compared as a value as well.
    EXPECT_EQ(playBack.m_hWnd.m_ptr, play.m_hWnd.m_ptr);
    CReportGpsReq fixBack;
    const std::string gps = FromHex(BodyHex(fix));
    ASSERT_EQ(QVF_MSG::DecodeBinary(fixBack, gps.data(), static_cast<uint32_t>(gps.size())), 0);
    EXPECT_EQ(BodyHex(fixBack), BodyHex(fix));
    // The altitude was never set, and its presence byte 0 has to bring it back as absent, not as a
    // present 0.
    EXPECT_FALSE(fixBack.m_stGpsInfo.m_value.fAltitude.IsPresent());
}

// A body cut short fails at its first missing field: what came before is read, the rest keeps
// its defaults. Extra bytes after the last field are ignored.
TEST(QvfLocalMsg, ShortBodiesFailAtTheFirstMissingFieldAndExtraBytesAreIgnored)
{
    {
        CStartPlayRsp rsp; // session 7, code 9, then a string whose count passes the body
        const std::string body = FromHex("00000007000000090000000A") + "abc";
        EXPECT_EQ(QVF_MSG::DecodeBinary(rsp, body.data(), static_cast<uint32_t>(body.size())), -1);
        EXPECT_EQ(rsp.m_nServiceSessionID, 7);
        EXPECT_EQ(rsp.m_nCode, 9);
        // The count says 10 but only 3 bytes follow. The string stays empty instead of taking
        // "abc", so a caller never sees a partly read text.
        EXPECT_EQ(rsp.m_strResult.length(), 0u);
        EXPECT_EQ(rsp.m_nEncrypt, 0);
    }
    {
        CNotifyPlayTimeMsg t; // three bytes of the session: nothing is read
        const std::string body = FromHex("000000");
        EXPECT_EQ(QVF_MSG::DecodeBinary(t, body.data(), 3), -1);
        // The default of this member is -1, which tells an untouched field from one that was
        // filled with the three zero bytes.
        EXPECT_EQ(t.m_nServiceSessionID, -1);
        EXPECT_TRUE(t.m_bVideoTime);
    }
    {
        CAddPlayPreviewReq p; // a pointer slot needs all 8 bytes although 4 would hold a value
        const std::string body = FromHex("000000010000000211223344");
        EXPECT_EQ(QVF_MSG::DecodeBinary(p, body.data(), static_cast<uint32_t>(body.size())), -1);
        // The integer just before the pointer is complete and is kept. The 4 bytes that are left
        // are not put into half of the pointer, which stays null.
        EXPECT_EQ(p.m_nParam, 2);
        EXPECT_EQ(p.m_hWnd.m_ptr, nullptr);
    }
    {
        CNotifyPlayTimeMsg t; // any non-zero byte is true; bytes after the last field are ignored
        const std::string body = FromHex("0000000300000064020000000400000005FFFF");
        // The fields take 4 + 4 + 1 + 4 + 4 = 17 bytes and the body has 19. The flag byte is 2,
        // and the values after it are only right if it took exactly one byte.
        EXPECT_EQ(QVF_MSG::DecodeBinary(t, body.data(), static_cast<uint32_t>(body.size())), 0);
        EXPECT_EQ(t.m_nPlayTime, 100u);
        EXPECT_TRUE(t.m_bVideoTime);
        EXPECT_EQ(t.m_nExtra2, 5);
    }
    {
        CCmKeyExpiredNotfy k; // the empty body reads nothing
        EXPECT_EQ(QVF_MSG::DecodeBinary(k, "", 0), 0);
    }
}

// List counts come from outside: a count the remaining bytes cannot hold fails before anything
// is reserved, whatever the element kind.
TEST(QvfLocalMsg, ListCountsAreCheckedAgainstTheRemainingBytes)
{
    // The lambdas below hide three record types behind one signature. They cover the three element
    // kinds: 4-byte numbers, strings, and pairs of strings.
    struct Case {
        const char *name;
        std::function<int(const std::string &)> decode;
        std::string body;
        int rc;
    };
    auto filter = [](const std::string &b) {
        CSetCaptureFilterWinsReq r;
        return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
    };
    auto lan = [](const std::string &b) {
        CSetBroadcastIPInfo r;
        return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
    };
    auto face = [](const std::string &b) {
        CEnableFaceDectectReq r;
        return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
    };
    // The smallest size of an element decides. Two windows need 8 bytes, so count 2 with 4 bytes
    // left fails; a string needs at least its 4-byte count, so 2 addresses with 4 bytes left fail
    // too; one black-list entry of two empty strings needs exactly the 8 bytes it gets.
    const std::vector<Case> cases = {
        {"window count 4294967295", filter, FromHex("FFFFFFFF00000001"), -1},
        {"window count one past the bytes", filter, FromHex("000000020000000A"), -1},
        {"two windows", filter, FromHex("000000020000000A0000000B"), 0},
        {"address count 4294967295", lan, FromHex("00000001FFFFFFFF"), -1},
        {"address count 2 with one string", lan, FromHex("000000010000000200000000"), -1},
        {"empty address lists", lan, FromHex("000000010000000000000000"), 0},
        {"black-list count 4294967295", face, FromHex("0100000000000000FFFFFFFF"), -1},
        {"one black-list entry", face, FromHex("01000001F4000000000000000100000000") + FromHex("00000000"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.decode(c.body), c.rc) << c.name;

    CSetCaptureFilterWinsReq two;
    const std::string body = FromHex("000000020000000A0000000B");
    ASSERT_EQ(QVF_MSG::DecodeBinary(two, body.data(), 12), 0);
    // The table above checks return codes only, so the values are checked here: 0000000A and
    // 0000000B arrive as 10 and 11, in the order of the body.
    EXPECT_EQ(two.m_lstWnds, (std::vector<uint32_t>{10, 11}));
}

} // namespace

namespace {

TEST(QvfLocalMsg, TypeDispatchCoversEveryRecordOnce)
{
    std::vector<std::string> names;
    // The callback gets a pointer that serves only to carry the record type, which is taken from
    // it with decltype; it is never dereferenced.
    for (int type : QVF_MSG::kLocalMsgTypes)
        EXPECT_TRUE(QVF_MSG::WithLocalRecordType(type, [&](auto *tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            EXPECT_EQ(T::kMsgType, type);
            names.push_back(T::kRecordName);
        }));
    // This has to stop the test when the sizes differ, because the loop below uses one index for
    // both lists and would run past the shorter one.
    ASSERT_EQ(names.size(), DefaultRows().size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], DefaultRows()[i].name);
    // Numbers without a record must return false. 45009 lies between two known types, 45008 and
    // 45010, so a mere range check would not be enough.
    EXPECT_FALSE(QVF_MSG::WithLocalRecordType(35, [](auto *) {}));
    EXPECT_FALSE(QVF_MSG::WithLocalRecordType(45009, [](auto *) {}));
}

} // namespace
