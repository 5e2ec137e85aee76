// The capture chain's records of the video encoder: filled bodies checked against python3's
// struct, a round trip of each, and short bodies refused.
#include "qvf/message/qvf_capture_msg.h"
#include "support/qvf_test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;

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
    std::vector<orxtest::PyBody> rows;

    CQosStreamAdapt qos;
    qos.m_nFrameRate = 15;
    qos.m_nBitRate = 768000;
    qos.m_nGopNum = 30;
    qos.m_nMode = 2;
    qos.m_nLowBandwidth = 1;
    const CQosStreamAdapt qosBack = RoundTrip(qos);
    EXPECT_EQ(qosBack.m_nBitRate, 768000u);
    rows.push_back({"CQosStreamAdapt", BodyHex(qosBack), "struct.pack('>6I', 15, 768000, 0, 30, 2, 1)"});

    CVideoEncodeSizeNotify size;
    size.m_nWidth = 640;
    size.m_nHeight = 352;
    rows.push_back({"CVideoEncodeSizeNotify", BodyHex(RoundTrip(size)), "struct.pack('>II', 640, 352)"});

    CSnapShotRsp snap;
    snap.m_nResultCode = -1;
    snap.m_strResultDsc = "SnapShot Fail";
    snap.m_strFileName = "/tmp/a.jpg";
    rows.push_back({"CSnapShotRsp", BodyHex(RoundTrip(snap)),
                    "struct.pack('>ii', 0, -1) + s(b'SnapShot Fail') + s(b'/tmp/a.jpg')"});

    rows.push_back({"CQvfSetSynPoint", BodyHex(RoundTrip(CQvfSetSynPoint())), "struct.pack('>I', 0)"});

    // The chain's request to the video capture service: its face task (15258, 2) and the alarm
    // receiver (15001, 7), each type in the low and id in the high half of one word.
    CEnableFaceProcessReq face;
    face.m_bEnable = true;
    face.m_strSnapshotPath = "/snap";
    face.m_lstBlackList.push_back({});
    face.m_lstBlackList[0].m_strFirst = "g1";
    face.m_lstBlackList[0].m_strSecond = "/bl/g1.bin";
    face.m_nPeerTask = CEnableFaceProcessReq::PackTask(15258, 2);
    face.m_nAlarmReceiver = CEnableFaceProcessReq::PackTask(15001, 7);
    const CEnableFaceProcessReq faceBack = RoundTrip(face);
    EXPECT_EQ(CEnableFaceProcessReq::TaskTypeOf(faceBack.m_nPeerTask), 15258);
    EXPECT_EQ(CEnableFaceProcessReq::TaskIdOf(faceBack.m_nPeerTask), 2);
    EXPECT_EQ(CEnableFaceProcessReq::TaskTypeOf(faceBack.m_nAlarmReceiver), 15001);
    EXPECT_EQ(CEnableFaceProcessReq::TaskIdOf(faceBack.m_nAlarmReceiver), 7);
    const std::string faceHex = BodyHex(faceBack);
    EXPECT_EQ(faceHex.substr(faceHex.size() - 16, 8), "00023B9A") << faceHex;
    rows.push_back({"CEnableFaceProcessReq", faceHex,
                    "struct.pack('>?i', True, 500) + s(b'/snap') + struct.pack('>I', 1) + s(b'g1') + "
                    "s(b'/bl/g1.bin') + struct.pack('>HH', 2, 15258) + struct.pack('>HH', 7, 15001)"});

    orxtest::ExpectPythonBuildsSame(rows);
    EXPECT_EQ(CEnableFaceProcessReq::kMsgType, 45059);
    EXPECT_EQ(CQosStreamAdapt::kMsgType, 45343);
    EXPECT_EQ(CVideoEncodeSizeNotify::kMsgType, 45404);
    EXPECT_EQ(CSnapShotRsp::kMsgType, 45021);
}

TEST(QvfCaptureMsg, ShortBodiesAreRefused)
{
    CQosStreamAdapt qos;
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(qos, std::string(23, '\0').data(), 23));
    CVideoEncodeSizeNotify size;
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(size, std::string(7, '\0').data(), 7));
    CSnapShotRsp snap;
    const std::string cut = orxtest::FromHex("00000000FFFFFFFF0000000D536E6170");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(snap, cut.data(), static_cast<uint32_t>(cut.size())));
    // A black list that claims more entries than the body holds, and a body without the last word.
    CEnableFaceProcessReq face;
    const std::string many = orxtest::FromHex("01000001F400000000FFFFFFFF");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(face, many.data(), static_cast<uint32_t>(many.size())));
    const std::string noAlarm = orxtest::FromHex("01000001F4000000000000000000023B9A");
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(face, noAlarm.data(), static_cast<uint32_t>(noAlarm.size())));
}

}  // namespace
