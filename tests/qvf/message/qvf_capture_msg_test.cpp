// The capture chain's records of the video encoder: filled bodies checked against python3's
// struct, a round trip of each, and short bodies refused.
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "support/qvf_test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;

// Encodes, decodes and encodes again, comparing the two hex texts so the records need no equality
// operator. The decoded copy is returned, so a caller that checks it against python tests both
// directions at once. The checks are EXPECT because an ASSERT can't be used in a function that
// returns a value.
template <class T> T RoundTrip(const T &rec)
{
    const std::string body = orxtest::FromHex(BodyHex(rec));
    T back;
    EXPECT_EQ(0, QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size()))) << T::kRecordName;
    EXPECT_EQ(BodyHex(rec), BodyHex(back)) << T::kRecordName;
    return back;
}

TEST(QvfCaptureMsg, FilledBodiesMatchPythonStruct)
{
    // Each row holds a name, the hex of our body and the python expression that should build the
    // same bytes. The rows are gathered and compared in one call at the end.
    std::vector<orxtest::PyBody> rows;

    CQosStreamAdapt qos;
    qos.m_nFrameRate = 15;
    qos.m_nBitRate = 768000;
    qos.m_nGopNum = 30;
    qos.m_nMode = 2;
    qos.m_nLowBandwidth = 1;
    const CQosStreamAdapt qosBack = RoundTrip(qos);
    EXPECT_EQ(qosBack.m_nBitRate, 768000u);
    // The third value is a member left at its default. The 0 in the expression pins its place
    // between the bit rate and the GOP number.
    rows.push_back({"CQosStreamAdapt", BodyHex(qosBack), "struct.pack('>6I', 15, 768000, 0, 30, 2, 1)"});

    CVideoEncodeSizeNotify size;
    size.m_nWidth = 640;
    size.m_nHeight = 352;
    rows.push_back({"CVideoEncodeSizeNotify", BodyHex(RoundTrip(size)), "struct.pack('>II', 640, 352)"});

    CSnapShotRsp snap;
    snap.m_nResultCode = -1;
    snap.m_strResultDsc = "SnapShot Fail";
    snap.m_strFileName = "/tmp/a.jpg";
    // The leading 0 is a member not set above; the result code follows it, and each text travels
    // as a four byte count and its bytes.
    rows.push_back({"CSnapShotRsp", BodyHex(RoundTrip(snap)),
                    "struct.pack('>ii', 0, -1) + s(b'SnapShot Fail') + s(b'/tmp/a.jpg')"});

    // A record with nothing set still has a body: its default value takes a full word.
    rows.push_back({"CQvfSetSynPoint", BodyHex(RoundTrip(CQvfSetSynPoint())), "struct.pack('>I', 0)"});

    // The chain's request to the video capture service: its face task (15258, 2) and the alarm
    // receiver (15001, 7), each type in the low and id in the high half of one word.
    CEnableFaceProcessReq face;
    face.m_bEnable = true;
    face.m_strSnapshotPath = "/snap";
    // The list entry is added empty and then filled, and its two texts follow the list's count on
    // the wire.
    face.m_lstBlackList.push_back({});
    face.m_lstBlackList[0].m_strFirst = "g1";
    face.m_lstBlackList[0].m_strSecond = "/bl/g1.bin";
    // PackTask puts the id above the type: 2 * 65536 + 15258 is 0x00023B9A.
    face.m_nPeerTask = CEnableFaceProcessReq::PackTask(15258, 2);
    face.m_nAlarmReceiver = CEnableFaceProcessReq::PackTask(15001, 7);
    const CEnableFaceProcessReq faceBack = RoundTrip(face);
    EXPECT_EQ(CEnableFaceProcessReq::TaskTypeOf(faceBack.m_nPeerTask), 15258);
    EXPECT_EQ(CEnableFaceProcessReq::TaskIdOf(faceBack.m_nPeerTask), 2);
    EXPECT_EQ(CEnableFaceProcessReq::TaskTypeOf(faceBack.m_nAlarmReceiver), 15001);
    EXPECT_EQ(CEnableFaceProcessReq::TaskIdOf(faceBack.m_nAlarmReceiver), 7);
    const std::string faceHex = BodyHex(faceBack);
    // The last 16 hex digits are the two packed words, so this picks the first of them, the peer
    // task. Python packs the same word as two big-endian halves, id before type.
    EXPECT_EQ(faceHex.substr(faceHex.size() - 16, 8), "00023B9A") << faceHex;
    // The 500 is the default of a member this test doesn't set.
    rows.push_back({"CEnableFaceProcessReq", faceHex,
                    "struct.pack('>?i', True, 500) + s(b'/snap') + struct.pack('>I', 1) + s(b'g1') + "
                    "s(b'/bl/g1.bin') + struct.pack('>HH', 2, 15258) + struct.pack('>HH', 7, 15001)"});

    orxtest::ExpectPythonBuildsSame(rows);
    // The numbers are written out because both ends of a message must agree on them; changing a
    // constant has to fail here.
    EXPECT_EQ(CEnableFaceProcessReq::kMsgType, 45059);
    EXPECT_EQ(CQosStreamAdapt::kMsgType, 45343);
    EXPECT_EQ(CVideoEncodeSizeNotify::kMsgType, 45404);
    EXPECT_EQ(CSnapShotRsp::kMsgType, 45021);
}

TEST(QvfCaptureMsg, ShortBodiesAreRefused)
{
    CQosStreamAdapt qos;
    // Six words need 24 bytes, so 23 leave the last one a byte short; the size record below needs
    // 8 and gets 7.
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(qos, std::string(23, '\0').data(), 23));
    CVideoEncodeSizeNotify size;
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(size, std::string(7, '\0').data(), 7));
    CSnapShotRsp snap;
    // The text claims 0x0D = 13 bytes but just the four of "Snap" follow.
    const std::string cut = orxtest::FromHex("00000000FFFFFFFF0000000D536E6170");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(snap, cut.data(), static_cast<uint32_t>(cut.size())));
    // A black list that claims more entries than the body holds, and a body without the last word.
    CEnableFaceProcessReq face;
    // After the flag, the 500 and an empty path comes a count of 0xFFFFFFFF with nothing behind
    // it, so the count must not be used to size the list.
    const std::string many = orxtest::FromHex("01000001F400000000FFFFFFFF");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(face, many.data(), static_cast<uint32_t>(many.size())));
    // All fields are present up to the peer task word 00023B9A; the alarm receiver's four bytes
    // are missing.
    const std::string noAlarm = orxtest::FromHex("01000001F4000000000000000000023B9A");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(face, noAlarm.data(), static_cast<uint32_t>(noAlarm.size())));
}

// The chain's own answers and notices: each body against python3's struct, each round trip.
TEST(QvfCaptureMsg, ChainBodiesMatchPythonStruct)
{
    std::vector<orxtest::PyBody> rows;

    CChangeCameraIDRsp cam;
    cam.m_nResultCode = -1;
    cam.m_strResultDsc = "no camera";
    rows.push_back({"CChangeCameraIDRsp", BodyHex(RoundTrip(cam)), "struct.pack('>i', -1) + s(b'no camera')"});

    CChangeMicIDRsp mic;
    // The result code stays at its default, which python's 0 confirms as the success value on the
    // wire.
    mic.m_strResultDsc = "ok";
    rows.push_back({"CChangeMicIDRsp", BodyHex(RoundTrip(mic)), "struct.pack('>i', 0) + s(b'ok')"});

    CEnableFaceDectectRsp face;
    face.m_strResultDsc = "success";
    rows.push_back({"CEnableFaceDectectRsp", BodyHex(RoundTrip(face)), "struct.pack('>i', 0) + s(b'success')"});

    CGetCaptureMediaInfoRsp info;
    info.m_strVideoCodec = "HEVC";
    info.m_nVideoWidth = 1280;
    info.m_nVideoHeight = 720;
    info.m_nFrameRate = 25;
    info.m_nSendSpeed = 1500000;
    info.m_strAudioCodec = "OPUS";
    info.m_nSampleRate = 48000;
    info.m_nChannels = 2;
    info.m_nAudioBitRate = 64000;
    // The video and audio parts each start with a text, so the place of the later numbers depends
    // on the length of both names.
    rows.push_back({"CGetCaptureMediaInfoRsp", BodyHex(RoundTrip(info)),
                    "s(b'HEVC') + struct.pack('>4i', 1280, 720, 25, 1500000) + s(b'OPUS') + "
                    "struct.pack('>3i', 48000, 2, 64000)"});

    CEnableQosFlagReq qos;
    qos.m_nQosFlag = 3;
    qos.m_nQosParam = -2;
    rows.push_back({"CEnableQosFlagReq", BodyHex(RoundTrip(qos)), "struct.pack('>ii', 3, -2)"});

    // Sent as it is constructed, a word and a one byte flag, so its defaults are fixed here as
    // well.
    CQvfLanUDPStreamStopped lan;
    rows.push_back({"CQvfLanUDPStreamStopped", BodyHex(RoundTrip(lan)), "struct.pack('>I?', 0, False)"});

    CLanPublishStateNotify state;
    state.m_bStarted = true;
    rows.push_back({"CLanPublishStateNotify", BodyHex(RoundTrip(state)), "struct.pack('>?', True)"});

    CCaptureChainIgnoredReq ignored;
    ignored.m_nValue = 7;
    ignored.m_strText = "x";
    rows.push_back({"CCaptureChainIgnoredReq", BodyHex(RoundTrip(ignored)), "struct.pack('>i', 7) + s(b'x')"});

    // The message address of the codec settings travels last, after the encrypt session.
    CSetMediaCodecInfoReq codec;
    codec.m_strUUID = "u";
    codec.m_nEncryptSessionID = 9;
    // The four parts go out as 16 bit values in constructor order: node type, node id, task type,
    // task id.
    codec.m_addrMsg = COrxMsgAddr(1831, 1, 15269, 2);
    const std::string codecHex = BodyHex(RoundTrip(codec));
    // Just the end is compared, since the members before it are left unset here: 5 bytes for the
    // text "u", 4 for the session and 8 for the address make 17, or 34 hex digits.
    rows.push_back({"CSetMediaCodecInfoReq tail", codecHex.substr(codecHex.size() - 2 * 17),
                    "s(b'u') + struct.pack('>I4h', 9, 1831, 1, 15269, 2)"});

    orxtest::ExpectPythonBuildsSame(rows);

    // The two arrays are matched by position, so a type added here needs its number at the same
    // place in the second one.
    const int types[] = {CChangeCameraIDRsp::kMsgType,     CChangeMicIDRsp::kMsgType,
                         CEnableFaceDectectRsp::kMsgType,  CGetCaptureMediaInfoRsp::kMsgType,
                         CEnableQosFlagReq::kMsgType,      CQvfLanUDPStreamStopped::kMsgType,
                         CLanPublishStateNotify::kMsgType, CCaptureChainIgnoredReq::kMsgType,
                         CCaptureNotifyReq::kMsgType};
    const int want[] = {45027, 45042, 45058, 45044, 45344, 45391, 45450, 45060, 45397};
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i)
        EXPECT_EQ(want[i], types[i]);
}

// Every decoder stops at the first field the body lacks.
TEST(QvfCaptureMsg, ChainBodiesCutShortAreRefused)
{
    // The decoder is held as a plain function pointer, so records of different types can share one
    // table.
    struct Cut {
        const char *name;
        std::string hex;
        int (*decode)(const std::string &);
    };
    // The argument is used for its type alone. The inner lambda captures nothing, so the leading
    // plus can turn it into a plain function pointer that decodes into a fresh record of that
    // type.
    auto with = [](auto rec) {
        return +[](const std::string &b) {
            decltype(rec) r;
            return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
        };
    };
    // Each body ends where the next field would start or partway through one. The camera text
    // claims 5 bytes and has 3, and the media info stops after codec, 1280, 640, 25 and 1000000,
    // just before the audio codec's count.
    const Cut cuts[] = {
        {"camera, text cut", "0000000000000005616263", with(CChangeCameraIDRsp())},
        {"microphone, no text", "00000000", with(CChangeMicIDRsp())},
        {"face, three bytes", "000000", with(CEnableFaceDectectRsp())},
        {"media info, no audio", "0000000448323634000005000000028000000019000F4240", with(CGetCaptureMediaInfoRsp())},
        {"qos, one field", "00000003", with(CEnableQosFlagReq())},
        {"lan stopped, no flag", "00000000", with(CQvfLanUDPStreamStopped())},
        {"lan state, empty", "", with(CLanPublishStateNotify())},
        {"45060, no text", "00000007", with(CCaptureChainIgnoredReq())},
    };
    for (const Cut &c : cuts) {
        const std::string body = orxtest::FromHex(c.hex);
        // One result covers both kinds of cut, a field that is missing and one that is incomplete.
        EXPECT_EQ(-1, c.decode(body)) << c.name;
    }
}

}  // namespace
