// The pass-through encoder and its slice-type reader: the key decision as one table over slice
// headers (SPS, I, P, emulation bytes, SEI units and delimiters before the slice, frames too
// short to hold a slice header), the Exp-Golomb
// reader at the end of its data, and the encoder's output blocks (payload behind the reserve,
// stamp, key flag, nothing when the pool is empty).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vencode/vencode_test_util.h"
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

TEST(PassThroughSlice, KeyDecisionTable)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        bool key;
    };
    const Case cases[] = {
        {"SPS", Bytes({0, 0, 0, 1, 0x67, 0x42, 0, 0x1E}), true},
        {"IDR slice type 7", Bytes({0, 0, 0, 1, 0x65, 0x88, 0x84}), true},
        {"slice type 2 (I)", Bytes({0, 0, 0, 1, 0x41, 0xB8}), true},
        {"slice type 5 (P)", Bytes({0, 0, 0, 1, 0x41, 0x9A}), false},
        {"slice type 4 (SI)", Bytes({0, 0, 0, 1, 0x41, 0x94}), true},
        {"slice type 0 (P)", Bytes({0, 0, 0, 1, 0x41, 0xC0}), false},
        // first_mb_in_slice written with 23 leading zeros (00 00 01 00 00 00 unescaped), then the
        // slice type: read right only once both 03 bytes are gone.
        {"emulation bytes before type 7", Bytes({0, 0, 0, 1, 0x41, 0, 0, 3, 1, 0, 0, 3, 0, 0x20}), true},
        {"emulation bytes before type 5", Bytes({0, 0, 0, 1, 0x41, 0, 0, 3, 1, 0, 0, 3, 0, 0x60}), false},
        // Units before the first slice are read: encoders lead key frames with SEI units.
        {"SEI, SPS, PPS, IDR", Bytes({0, 0, 0, 1, 6, 5, 1, 0x80, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE,
                                      0, 0, 1, 0x65, 0x88, 0x84}),
         true},
        {"SEI, IDR slice", Bytes({0, 0, 0, 1, 6, 5, 1, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84}), true},
        {"delimiter, SEI, P slice", Bytes({0, 0, 0, 1, 9, 0xF0, 0, 0, 0, 1, 6, 5, 1, 0x80, 0, 0, 1, 0x41, 0x9A}),
         false},
        {"P slice, then an SPS (a new unit)", Bytes({0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x67, 0x42}), false},
        {"no slice bytes", Bytes({0, 0, 0, 1, 0x65}), false},
        {"SPS byte only", Bytes({0, 0, 0, 1, 0x67}), true},
        {"4 bytes", Bytes({0, 0, 0, 1}), false},
        {"3 bytes", Bytes({0, 0, 1}), false},
        {"2 bytes", Bytes({0, 0}), false},
        {"1 byte", Bytes({0x67}), false},
        {"empty", Bytes({}), false},
    };
    for (const Case &c : cases) {
        // The frame alone in its own allocation: the address sanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.frame.size() ? c.frame.size() : 1]);
        std::copy(c.frame.begin(), c.frame.end(), exact.get());
        EXPECT_EQ(c.key, QVF_SLICE::IsKeyFrame(exact.get(), static_cast<unsigned>(c.frame.size()))) << c.name;
    }
    EXPECT_FALSE(QVF_SLICE::IsKeyFrame(nullptr, 10));
    EXPECT_FALSE(QVF_SLICE::IsIntraSlice(nullptr, 10));
    const uint8_t idr[] = {0x65, 0x88};
    EXPECT_TRUE(QVF_SLICE::IsIntraSlice(idr, 2));
    EXPECT_FALSE(QVF_SLICE::IsIntraSlice(idr, 0));
    EXPECT_FALSE(QVF_SLICE::IsIntraSlice(idr, -5));
}

TEST(PassThroughSlice, ReaderStopsAtTheEndOfItsData)
{
    // 00 00 03 01 unescapes to 00 00 01; a trailing 00 00 03 with nothing after it is removed too.
    EXPECT_EQ(Bytes({0, 0, 1}), QVF_SLICE::RemoveEmulationBytes(Bytes({0, 0, 3, 1}).data(), 4));
    EXPECT_EQ(Bytes({0, 0}), QVF_SLICE::RemoveEmulationBytes(Bytes({0, 0, 3}).data(), 3));
    EXPECT_EQ(Bytes({0, 3}), QVF_SLICE::RemoveEmulationBytes(Bytes({0, 3}).data(), 2));

    // Codes 0, 1, 2, 3, 7 back to back: 1 010 011 00100 0001000.
    const std::vector<uint8_t> ue = Bytes({0xA6, 0x41, 0x00});
    QVF_SLICE::SBitReader r{ue.data(), ue.data() + ue.size(), 8};
    const uint32_t want[] = {0, 1, 2, 3, 7};
    for (uint32_t w : want)
        EXPECT_EQ(w, QVF_SLICE::ReadUe(r));
    // Only zeros left: the count stops at the end, the value is what the zeros say.
    QVF_SLICE::ReadUe(r);
    EXPECT_EQ(0u, QVF_SLICE::ReadBits(r, 8));
    EXPECT_EQ(0u, QVF_SLICE::ReadBits(r, 0));

    // 32 zeros, then a one and 32 ones: the largest code.
    const std::vector<uint8_t> big = Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80});
    QVF_SLICE::SBitReader b{big.data(), big.data() + big.size(), 8};
    EXPECT_EQ(0xFFFFFFFEu, QVF_SLICE::ReadUe(b));
}

TEST(PassThroughEncoder, CopiesFramesBehindTheReserveWithTheirKeyFlag)
{
    venctest::Collector out(32);
    CPassThroughEncoder enc;
    CMemoryMgr *pool = new CMemoryMgr(1);
    enc.SetMemoryMgr(pool);
    enc.SetHandler(&out);
    CVideoEncParams params;
    params.nHeaderReserve = 32;
    ASSERT_EQ(0, enc.Init(&params));
    ASSERT_EQ(1u, out.results.size());
    EXPECT_EQ(0, out.results[0].result);
    EXPECT_EQ(0, out.results[0].pictureType);

    const std::vector<uint8_t> idr = Bytes({0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
    const std::vector<uint8_t> p = Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x02});
    enc.EncodeBuffer(idr.data(), static_cast<unsigned>(idr.size()), 1000);
    enc.SynchronizeIFrame();  // changes nothing: the next P frame stays P
    enc.EncodeBuffer(p.data(), static_cast<unsigned>(p.size()), 1040);
    ASSERT_EQ(2u, out.packets.size());
    EXPECT_EQ(std::string(idr.begin(), idr.end()), out.packets[0].payload);
    EXPECT_TRUE(out.packets[0].key);
    EXPECT_EQ(1000u, out.packets[0].timeStampMs);
    EXPECT_FALSE(out.packets[1].key);
    EXPECT_EQ(0, out.badBlocks);

    // The pool's one block held by the handler: the next frame gives nothing.
    out.keepBlocks = true;
    enc.EncodeBuffer(p.data(), static_cast<unsigned>(p.size()), 1080);
    enc.EncodeBuffer(idr.data(), static_cast<unsigned>(idr.size()), 1120);
    EXPECT_EQ(3u, out.packets.size());
    out.ReleaseHeld();
    pool->Release();

    // Encode takes the frame's data and capture stamp.
    CYUVFrame *f = venctest::MakeFrame(16, 16, PIC_NV12, 777);
    std::copy(idr.begin(), idr.end(), f->m_pData);
    f->m_nDataLen = static_cast<uint32_t>(idr.size());
    f->m_bFromFile = true;
    enc.SetMemoryMgr(nullptr);
    enc.Encode(f);
    f->Release();
    ASSERT_EQ(4u, out.packets.size());
    EXPECT_EQ(777u, out.packets[3].timeStampMs);
    EXPECT_TRUE(out.packets[3].key);
}

}  // namespace
