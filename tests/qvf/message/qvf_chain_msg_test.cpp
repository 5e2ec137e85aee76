// The play chain's records added for the play-chain manager: filled bodies checked against
// python3's struct (pointers and the LAN window handle in host order), a round trip of each,
// and the decoder's limits on short bodies and list counts.
#include "qvf/message/qvf_chain_msg.h"
#include "support/qvf_test_hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;

// Encodes the record, decodes the bytes into a new one and compares the two encodings as hex, so
// no record needs an equality operator. Returning the decoded copy lets a caller check fields or
// build its Python row from it. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
template <class T> T ChainRoundTrip(const T &rec)
{
    const std::string body = orxtest::FromHex(BodyHex(rec));
    T back;
    EXPECT_EQ(0, QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size()))) << T::kRecordName;
    EXPECT_EQ(BodyHex(rec), BodyHex(back)) << T::kRecordName;
    return back;
}

TEST(QvfChainMsg, FilledBodiesMatchPythonStruct)
{
    std::vector<orxtest::PyBody> rows;

    CGetPlayTimeReq timeReq;
    timeReq.m_nServiceSessionID = -3;
    rows.push_back({"CGetPlayTimeReq", BodyHex(ChainRoundTrip(timeReq)), "struct.pack('>i', -3)"});

    CGetPlayTimeRsp timeRsp;
    timeRsp.m_nServiceSessionID = 4;
    timeRsp.m_nPlayTime = 3600;
    rows.push_back({"CGetPlayTimeRsp", BodyHex(ChainRoundTrip(timeRsp)), "struct.pack('>ii', 4, 3600)"});

    rows.push_back({"CGetDrawAllocatorReq", BodyHex(ChainRoundTrip(CGetDrawAllocatorReq())), "b''"});

    CGetDrawAllocatorRsp draw;
    // The two lists each carry their own count. Counts and ids are big-endian, the pointers
    // little-endian, so 0x1122334455667788 starts with byte 88. The addresses are plain numbers
    // that are never dereferenced.
    draw.m_vecAllocatorId = {0, 1};
    CQvfLocalPtr a, b;
    a.m_ptr = reinterpret_cast<void *>(uintptr_t(0x1122334455667788ULL));
    b.m_ptr = reinterpret_cast<void *>(uintptr_t(0x0102030405060708ULL));
    draw.m_vecAllocator = {a, b};
    const CGetDrawAllocatorRsp drawBack = ChainRoundTrip(draw);
    // Stops the test here if the list came back short, because the next line indexes element 1.
    ASSERT_EQ(2u, drawBack.m_vecAllocator.size());
    EXPECT_EQ(b.m_ptr, drawBack.m_vecAllocator[1].m_ptr);
    rows.push_back({"CGetDrawAllocatorRsp", BodyHex(drawBack),
                    "struct.pack('>Iii', 2, 0, 1) + struct.pack('>I', 2)"
                    " + struct.pack('<QQ', 0x1122334455667788, 0x0102030405060708)"});

    CStreamVideoPrerolled prerolled;
    prerolled.m_nServiceSessionID = 12;
    prerolled.m_nVideo = 1;
    rows.push_back({"CStreamVideoPrerolled", BodyHex(ChainRoundTrip(prerolled)), "struct.pack('>ii', 12, 1)"});

    CPlayVadActivityNotify vad;
    vad.m_nServiceSessionID = 13;
    vad.m_nVadActivity = 1;
    rows.push_back({"CPlayVadActivityNotify", BodyHex(ChainRoundTrip(vad)), "struct.pack('>ii', 13, 1)"});

    CPlayLanUDPStreamReq lan;
    lan.m_nServiceSessionID = 21;
    lan.SetWindow(static_cast<uintptr_t>(0x800000000A0B0C0DULL));  // a memory window: the top bit
    lan.m_nChainID = 5;
    lan.m_nRequesterTaskType = 15201;
    lan.m_nRequesterTaskID = 1;
    lan.m_nAecm = 1;
    lan.m_strServerIP = "127.0.0.1";
    lan.m_strUrl = "udp://239.0.0.1:5000";
    lan.m_nDecryptSessionID = -1;
    const CPlayLanUDPStreamReq lanBack = ChainRoundTrip(lan);
    EXPECT_EQ(static_cast<uintptr_t>(0x800000000A0B0C0DULL), lanBack.GetWindow());
    rows.push_back({"CPlayLanUDPStreamReq", BodyHex(lanBack),
                    "struct.pack('>i', 21) + struct.pack('=Q', 0x800000000A0B0C0D) + struct.pack('>iiii', 5, 15201, 1, 1)"
                    " + s(b'127.0.0.1') + s(b'udp://239.0.0.1:5000') + struct.pack('>i', -1)"});

    CChainPlayControlReq control;
    control.m_nServiceSessionID = 900;
    control.m_nCtrlType = CChainPlayControlReq::PAUSE;
    control.m_nCtrlValue = -1;
    // PAUSE is expected as 3 on the wire, and the value -1 keeps its sign as FFFFFFFF.
    rows.push_back({"CChainPlayControlReq", BodyHex(ChainRoundTrip(control)), "struct.pack('>IIi', 900, 3, -1)"});

    orxtest::ExpectPythonBuildsSame(rows);
}

TEST(QvfChainMsg, ShortBodiesAndOversizedCountsAreRefused)
{
    struct Case {
        const char *name;
        std::string hex;
        int (*decode)(const std::string &);
    };
    // The argument only carries a record type. The inner lambda captures nothing, so the unary
    // plus turns it into a plain function pointer and rows for different records fit in one array.
    auto decode = [](auto tag) {
        return +[](const std::string &body) {
            decltype(tag) rec;
            return QVF_MSG::DecodeBinary(rec, body.data(), static_cast<uint32_t>(body.size()));
        };
    };
    // Each body ends before its record does. 7FFFFFFF claims 2147483647 ids with four bytes left;
    // the cut pointer list holds one id, a count of 1 and five of eight pointer bytes; the URL's
    // length says 5 but only "abc" follows; play control needs twelve bytes.
    const Case cases[] = {
        {"time request without its session", "000000", decode(CGetPlayTimeReq())},
        {"time answer without the time", "00000001", decode(CGetPlayTimeRsp())},
        {"id count past the body", "7FFFFFFF00000000", decode(CGetDrawAllocatorRsp())},
        {"pointer list cut", "0000000100000000000000010011223344", decode(CGetDrawAllocatorRsp())},
        {"LAN request cut in its URL", "000000010000000000000000000000000000000000000000000000000000000000000005616263",
         decode(CPlayLanUDPStreamReq())},
        {"play control of eleven bytes", "0000000100000002000000", decode(CChainPlayControlReq())},
    };
    for (const Case &c : cases)
        EXPECT_EQ(-1, c.decode(orxtest::FromHex(c.hex))) << c.name;
    // A record without fields accepts a zero-length body, so an empty body is not an error in
    // itself.
    CGetDrawAllocatorReq empty;
    EXPECT_EQ(0, QVF_MSG::DecodeBinary(empty, "", 0));
}

}  // namespace
