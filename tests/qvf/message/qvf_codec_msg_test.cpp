// The encoders' message bodies: the codec settings (45303) with the message address last on the
// wire and read back field by field in the order the encoders read them, their answer (45304),
// and the crypto module's one layout of its 40-byte requests (45437, 45439) and 28-byte answers
// (45438, 45440), and its peer data (45447), each checked against python3's struct.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "support/qvf_test_hex.h"

namespace {

using orxtest::BodyHex;
using orxtest::FromHex;

// Sets only some of the members; the others keep the record's defaults, and the expected Python
// text pins those too, such as 640, 480 and 90000. Changing a default therefore breaks the codec
// settings test even though no value is changed here.
CSetMediaCodecInfoReq FilledCodecInfo()
{
    CSetMediaCodecInfoReq req;
    CCaptureSettings &s = req.m_stSettings;
    s.m_nFrameRate = 15;
    s.m_nAudioCodec = 12;
    s.m_nAudioParam1 = 16;
    s.m_nAudioParam2 = 2;
    s.m_nSampleRate = 48000;
    s.m_nAudioBitRate = 64000;
    s.m_nAudioParam5 = 9;
    s.m_strVideoText = "cam";
    s.m_nAudioParam9 = 1;
    // A one-element list, written as its count and then the element: the pair 1, 7 in the expected
    // text.
    s.m_lstFilterWnds = {7};
    req.m_stLayer.m_nBitRate = 2048000;
    req.m_stLayer.m_nLayerParam5 = 10;
    req.m_addrMsg = COrxMsgAddr(1831, 2, 15263, 9);
    req.m_nCaptureType = 0x2040;
    req.m_strExtraText = "x";
    req.m_strServerIP = "127.0.0.1";
    req.m_nServerPort = 8554;
    req.m_strUUID = "u-1";
    req.m_nEncryptSessionID = 7;
    return req;
}

TEST(QvfCodecMsg, CodecSettingsPutTheAddressLastAndReadBackFieldByField)
{
    const CSetMediaCodecInfoReq req = FilledCodecInfo();
    const std::string hex = BodyHex(req);
    // The settings open with two groups of nine big-endian integers, which the word-by-word read
    // further down relies on: index 9 there is the first value of the second group. The strings
    // come later, so their lengths cannot shift these words.
    const std::string settings =
        "struct.pack('>9i', 0, 0, 15, 0, 0, 640, 480, 4, 0) + struct.pack('>9i', 12, 16, 2, 48000, 64000, 9, 1, 0, 0)"
        " + bytes(20) + s(b'cam') + s(b'') + struct.pack('>i', 1) + bytes(8) + struct.pack('>II', 1, 7) + bytes(16)";
    const std::string layer = "struct.pack('>13i', 2048000, 0, 0, 0, 0, 10, 90000, 0, 25, 4, 1, 0, 0)";
    orxtest::ExpectPythonBuildsSame(
        {{"CSetMediaCodecInfoReq", hex,
          settings + " + " + layer +
              " + struct.pack('>I', 0x2040) + s(b'x') + s(b'127.0.0.1') + struct.pack('>i', 8554) + s(b'u-1')"
              " + struct.pack('>I', 7) + struct.pack('>4h', 1831, 2, 15263, 9)"}});
    // 24 hex digits are the last twelve bytes: 00000007 for the session, then four 16-bit values,
    // 0727 (1831), 0002, 3B9F (15263) and 0009.
    EXPECT_EQ(hex.substr(hex.size() - 24), "00000007072700023B9F0009");  // session, then the address

    // Read back as the encoders read it: the audio words of the settings, the encryption session
    // and the address at the end.
    const std::string body = FromHex(hex);
    COrxDecodeState st(body.data(), static_cast<uint32_t>(body.size()));
    uint32_t words[18];
    for (uint32_t &w : words)
        ASSERT_EQ(st.Read(w), 0);
    EXPECT_EQ(words[9], 12u);   // audio codec
    EXPECT_EQ(words[10], 16u);  // bits per sample
    EXPECT_EQ(words[11], 2u);   // channels
    EXPECT_EQ(words[12], 48000u);
    EXPECT_EQ(words[13], 64000u);
    EXPECT_EQ(words[14], 9u);  // complexity
    // The strings in the middle make the offset of the tail vary, so it is located from the end:
    // four bytes of session and four times two bytes of address.
    const std::string tail = body.substr(body.size() - 12);
    COrxDecodeState end(tail.data(), 12);
    uint32_t session = 0;
    int16_t addr[4];
    ASSERT_EQ(end.Read(session), 0);
    for (int16_t &a : addr)
        ASSERT_EQ(end.Read(a), 0);
    EXPECT_EQ(session, 7u);
    EXPECT_EQ(COrxMsgAddr(addr[0], addr[1], addr[2], addr[3]), COrxMsgAddr(1831, 2, 15263, 9));

    // The whole-record decode has to agree with the hand-made reads above, and encoding it again
    // has to give the same hex.
    CSetMediaCodecInfoReq back;
    ASSERT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_EQ(BodyHex(back), hex);
    EXPECT_EQ(back.m_addrMsg, req.m_addrMsg);
    EXPECT_EQ(back.m_nEncryptSessionID, 7u);
    EXPECT_EQ(back.m_stSettings.m_nAudioParam9, 1);
    // Without its last address byte the body is refused.
    EXPECT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size() - 1)), -1);
}

TEST(QvfCodecMsg, AnswerAndEncryptionBodiesMatchPythonStruct)
{
    // Only the code and the text are set; the trailing 4, 0 and False in the expected body are
    // defaults of the record.
    CSetMediaCodecInfoRsp rsp;
    rsp.m_nResultCode = -1;
    rsp.m_strResultDsc = "Init Media Fail.";

    // A real counted block gives the pointers real addresses. The data starts at offset 88 and
    // runs for 100 bytes, so it ends at 188, inside the 200 allocated.
    void *block = RcAllocWithContext(nullptr, 200);
    char *base = static_cast<char *>(block);
    CCmMsgEncryptReq req;
    req.m_nDataKind = QVF_CRYPTO_MEDIA_AUDIO;
    req.m_pData.m_ptr = base + 88;
    req.m_nDataLen = 100;
    req.m_nCryptoSessionID = 7;
    req.m_pUserData.m_ptr = block;
    req.m_nHeadRoom = 88;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&RcRelease);
    // Prints an address as a decimal integer that Python can parse. Addresses differ from run to
    // run, so the expected expressions have to be put together at run time.
    const auto ptr = [](const void *p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };

    CCmMsgEncryptRsp back;
    back.m_nDataKind = QVF_CRYPTO_MEDIA_AUDIO;
    back.m_pData.m_ptr = base;
    back.m_nDataLen = 104;
    back.m_nSessionID = 7;
    back.m_pUserData.m_ptr = base + 8;

    // Both sizes are fixed because the records hold no strings or lists: 4 + 8 + 4 + 4 + 8 + 4 + 8
    // is 40 for the request, and the answer stops after the user pointer, at 28.
    EXPECT_EQ(QVF_MSG::BinarySize(req), 40u);
    EXPECT_EQ(QVF_MSG::BinarySize(back), 28u);
    orxtest::ExpectPythonBuildsSame({
        {"CSetMediaCodecInfoRsp", BodyHex(rsp), "struct.pack('>i', -1) + s(b'Init Media Fail.') + struct.pack('>II?', 4, 0, False)"},
        {"CCmMsgEncryptReq", BodyHex(req),
         "struct.pack('>I', 1) + struct.pack('<Q', " + ptr(base + 88) + ") + struct.pack('>II', 100, 7) + struct.pack('<Q', " +
             ptr(block) + ") + struct.pack('>I', 88) + struct.pack('<Q', " + ptr(reinterpret_cast<void *>(&RcRelease)) + ")"},
        {"CCmMsgEncryptRsp", BodyHex(back),
         "struct.pack('>I', 1) + struct.pack('<Q', " + ptr(base) + ") + struct.pack('>II', 104, 7) + struct.pack('<Q', " +
             ptr(base + 8) + ")"},
    });
    // Gives up the reference from the allocation, after the last use of an address inside the
    // block.
    RcRelease(block);
}

// Decryption shares the layout of encryption; the peer data (45447) carries a string first.
TEST(QvfCodecMsg, DecryptionAndPeerDataBodiesMatchPython)
{
    // Only the addresses of this local are used. The pointer one past it may be formed and encoded
    // but must not be read through.
    int user = 0;
    CCmMsgDecryptReq req;
    req.m_nDataKind = QVF_CRYPTO_DATA_VIDEO;
    req.m_pData.m_ptr = &user + 1;
    req.m_nDataLen = 12;
    req.m_nCryptoSessionID = 77;
    req.m_pUserData.m_ptr = &user;
    req.m_nHeadRoom = 40;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&RcRelease);
    CCmMsgDecryptRsp rsp;
    rsp.m_nDataKind = QVF_CRYPTO_DATA_VIDEO;
    rsp.m_pData.m_ptr = &user;
    rsp.m_nDataLen = 12;
    // The constant for a missing session is checked by its wire value, 0xFEEDBEEF in the Python
    // text.
    rsp.m_nSessionID = QVF_CRYPTO_NO_SESSION;
    rsp.m_pUserData.m_ptr = &user + 1;
    CQvfTrans2PeerMsg peer;
    peer.m_strPeerAddr = "127.0.0.1";
    peer.m_nCmd = 0xCC11;
    peer.m_nSessionId = 5;
    peer.m_pData.m_ptr = &user;
    peer.m_nDataLen = 9;
    const auto ptr = [](const void *p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };
    // The integers are packed big-endian and the pointers little-endian within the same body, so
    // each expression switches between the two at every pointer.
    orxtest::ExpectPythonBuildsSame({
        {"CCmMsgDecryptReq", BodyHex(req),
         "struct.pack('>I', 5) + struct.pack('<Q', " + ptr(&user + 1) + ") + struct.pack('>II', 12, 77) + struct.pack('<Q', " +
             ptr(&user) + ") + struct.pack('>I', 40) + struct.pack('<Q', " + ptr(reinterpret_cast<void *>(&RcRelease)) + ")"},
        {"CCmMsgDecryptRsp", BodyHex(rsp),
         "struct.pack('>I', 5) + struct.pack('<Q', " + ptr(&user) + ") + struct.pack('>II', 12, 0xFEEDBEEF) + struct.pack('<Q', " +
             ptr(&user + 1) + ")"},
        {"CQvfTrans2PeerMsg", BodyHex(peer),
         "s(b'127.0.0.1') + struct.pack('>II', 0xCC11, 5) + struct.pack('<Q', " + ptr(&user) + ") + struct.pack('>I', 9)"},
    });
}

}  // namespace
