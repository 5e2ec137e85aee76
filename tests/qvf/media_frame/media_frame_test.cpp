// The media frames: defaults on zeroed memory, plane geometry per pixel type, a producer's own
// planes and their packed copies, member-wise copies, the reference count under many threads, the raw video frame head and the one table
// of video type codes against FFmpeg's symbols.
#include "qvf/media_frame/media_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qvf/lib/mediautil/media_codes.h"

namespace {

// Atomic because the last reference may be dropped on whichever thread finishes last.
std::atomic<int> g_freed{0};

// Stands in for the normal release function: it counts the call and then passes the block on to
// RcRelease, so the memory is really freed and a second free would be noticed.
int CountingRelease(void *object)
{
    ++g_freed;
    return RcRelease(object);
}

// Puts the frame object and its payload into one block, header first and payload after the
// headroom, so releasing the frame gives back both. The caller owns the single reference it gets.
template <class Frame>
Frame *NewFrame(uint32_t payload)
{
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<Frame>() + payload, 32);
    Frame *frame = ConstructFrameInBlock<Frame>(block);
    // The construction step doesn't know the payload, so the data pointer and length are filled in
    // here.
    frame->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<Frame>();
    frame->m_nDataLen = payload;
    return frame;
}

}  // namespace

TEST(MediaFrame, FramesBuiltOnZeroedMemoryCarryTheirDefaults)
{
    CYUVFrame *video = NewFrame<CYUVFrame>(16);
    // The clock rate and m_nAux1 have defaults other than zero, so they show that the constructor
    // really ran; zeroed memory alone would give 0 for both.
    EXPECT_EQ(8000u, video->m_nClockRate);
    EXPECT_EQ(FRAME_TYPE_NONE, video->m_nFrameType);
    EXPECT_EQ(1, video->m_nAux1);
    EXPECT_EQ(0u, video->m_nWidth);
    EXPECT_EQ(0u, video->m_nHeight);
    EXPECT_EQ(0, video->m_nType);
    EXPECT_EQ(0u, video->m_nStride);
    EXPECT_EQ(0u, video->m_ullTimeStamp);
    EXPECT_EQ(0u, video->m_nPts);
    EXPECT_FALSE(video->m_bFromFile);
    EXPECT_FALSE(video->m_bAux3);
    EXPECT_FALSE(video->IsMarked());
    EXPECT_FALSE(video->IsExternal());
    video->SetMarked(true);
    EXPECT_TRUE(video->IsMarked());
    // With the block allocated on a 32 byte boundary, this holds only if the headroom is itself a
    // multiple of 32.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(video->m_pData) % 32);
    // A new frame starts with one reference, so the single Release below is its matching end.
    EXPECT_EQ(1, video->GetRetainCount());
    video->Release();

    CAudioFrame *audio = NewFrame<CAudioFrame>(16);
    // The default is -1, so 0 stays free to be a real value.
    EXPECT_EQ(-1, audio->m_nExtension);
    EXPECT_EQ(8000u, audio->m_nClockRate);
    EXPECT_EQ(0, audio->m_nChannels);
    EXPECT_EQ(0, audio->m_nBitsPerSample);
    EXPECT_EQ(0, audio->m_nFormat);
    audio->Release();
}

TEST(MediaFrame, PlanesFollowThePixelType)
{
    // For 640x480 the luma plane takes 307200 bytes and each I420 chroma plane 320 * 240 = 76800,
    // which puts the third plane at 384000. NV12 and NV21 have one interleaved chroma plane with
    // full 640 byte rows. A plane the type lacks gives the start of the data and a line size of 0,
    // and JPEG reports no planes although its first line size is still the width.
    struct Case {
        int type;
        int count;
        uint32_t offsets[3];
        int lines[3];
    } cases[] = {
        {PIC_I420, 3, {0, 307200, 384000}, {640, 320, 320}},
        {PIC_YUV420P_ALT, 3, {0, 307200, 384000}, {640, 320, 320}},
        {PIC_NV12, 2, {0, 307200, 0}, {640, 640, 0}},
        {PIC_NV21, 2, {0, 307200, 0}, {640, 640, 0}},
        {PIC_JPEG, 0, {0, 0, 0}, {640, 0, 0}},
    };
    // One and a half bytes per pixel is the whole 4:2:0 picture, so each computed plane start lies
    // inside the payload.
    CYUVFrame *frame = NewFrame<CYUVFrame>(640 * 480 * 3 / 2);
    frame->m_nWidth = 640;
    frame->m_nHeight = 480;
    // A value unlike the width, so any plane computed from the stride would show up as a wrong
    // offset.
    frame->m_nStride = 1000;  // never used for planes
    for (const Case &c : cases) {
        frame->m_nType = c.type;
        EXPECT_EQ(c.count, frame->GetPlaneCount()) << c.type;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(frame->m_pData + c.offsets[i], frame->GetPlane(i)) << c.type << " plane " << i;
            EXPECT_EQ(c.lines[i], frame->GetLineSize(i)) << c.type << " plane " << i;
        }
        for (int i = 3; i < CYUVFrame::MAX_PLANES; ++i) {
            EXPECT_EQ(frame->m_pData, frame->GetPlane(i));
            EXPECT_EQ(0, frame->GetLineSize(i));
        }
    }
    frame->Release();
}

// A producer's own planes (rows padded): they fit only inside the buffer with rows of at least
// their bytes, and a copy packs their rows, leaving the pad behind.
TEST(MediaFrame, OwnPlanesFitTheirBufferAndACopyPacksTheirRows)
{
    // 6x4 I420: luma rows 8 apart at 16, chroma rows 4 apart at 48 and 56; the buffer is 48 bytes
    // from 16, with 16 more bytes before it.
    struct Case {
        // Offsets count from m_pData. In the first row the last chroma row ends at 40 + 4 + 3 =
        // 47, which fits 48 bytes but not the 46 of the second. Then come luma rows of 5 bytes
        // where 6 are needed, chroma rows of 2 where 3 are needed, a plane starting before the
        // buffer, a negative line size, and a third plane starting at 47 that runs past the end.
        int offsets[3];
        int lines[3];
        uint32_t len;
        bool fits;
    } cases[] = {
        {{0, 32, 40}, {8, 4, 4}, 48, true},   {{0, 32, 40}, {8, 4, 4}, 46, false},
        {{0, 32, 40}, {5, 4, 4}, 48, false},  {{0, 32, 40}, {8, 2, 4}, 48, false},
        {{0, -8, 40}, {8, 4, 4}, 48, false},  {{24, 32, 40}, {-8, 4, 4}, 48, false},
        {{0, 32, 47}, {8, 4, 4}, 48, false},
    };
    CYUVFrame *frame = NewFrame<CYUVFrame>(80);
    uint8_t *base = frame->m_pData;
    // The fill differs from each sample value written later (the highest is 2 * 64 + 8 + 2 = 138),
    // so a pad byte that slips into the packed copy is noticed.
    std::memset(base, 0xEE, 80);
    frame->m_nWidth = 6;
    frame->m_nHeight = 4;
    frame->m_nType = PIC_I420;
    for (const Case &c : cases) {
        // The data starts 16 bytes into the payload, so the row with offset -8 points at memory
        // that exists but is outside the frame's buffer.
        frame->m_pData = base + 16;
        frame->m_nDataLen = c.len;
        uint8_t *planes[3] = {frame->m_pData + c.offsets[0], frame->m_pData + c.offsets[1],
                              frame->m_pData + c.offsets[2]};
        frame->SetPlanes(planes, c.lines);
        EXPECT_EQ(c.fits, frame->PlanesFit()) << c.offsets[1] << " " << c.lines[0] << " " << c.len;
        // Once a producer has set its own planes, a missing plane is null; for computed planes it
        // is the start of the data instead.
        EXPECT_EQ(nullptr, frame->GetPlane(3));
        EXPECT_EQ(0, frame->GetLineSize(3));
        // The copy reads the rows through the plane pointers, so it must refuse, with null, the
        // same layouts that PlanesFit turns down.
        CYUVFrame *copy = CopyFrameToNewBlock(*frame);
        EXPECT_EQ(c.fits, copy != nullptr);
        if (copy)
            copy->Release();
    }
    uint8_t *planes[3] = {base + 16, base + 48, base + 56};
    const int lines[3] = {8, 4, 4};
    frame->m_pData = base + 16;
    frame->m_nDataLen = 48;
    frame->SetPlanes(planes, lines);
    // Collects the samples in packed order, all luma rows and then both chroma planes, which is
    // the layout the copy should have.
    std::vector<uint8_t> want;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 2 : 4); ++y)
            for (int x = 0; x < (p ? 3 : 6); ++x) {
                // Each sample encodes its plane, row and column: plane 1, row 1, column 2 holds 64
                // + 8 + 2 = 74, so a swapped plane or row can't go unseen.
                planes[p][y * lines[p] + x] = static_cast<uint8_t>(p * 64 + y * 8 + x);
                want.push_back(static_cast<uint8_t>(p * 64 + y * 8 + x));
            }
    frame->m_nStride = 8;
    frame->m_nPts = 99;
    CYUVFrame *copy = CopyFrameToNewBlock(*frame);
    ASSERT_NE(nullptr, copy);
    // The packed copy drops the producer's pointers, which would otherwise point into the source's
    // memory, and computes its planes from type and size.
    EXPECT_FALSE(copy->HasOwnPlanes());
    // 6 * 4 luma bytes plus twice 3 * 2 chroma bytes make 36, against 48 in the padded source.
    EXPECT_EQ(36u, copy->m_nDataLen);
    // The stride becomes the packed row width; the source's 8 would no longer describe the copied
    // rows.
    EXPECT_EQ(6u, copy->m_nStride);
    EXPECT_EQ(99u, copy->m_nPts);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(copy) + sizeof(CYUVFrame), copy->m_pData);
    EXPECT_EQ(want, std::vector<uint8_t>(copy->m_pData, copy->m_pData + copy->m_nDataLen));
    EXPECT_EQ(copy->m_pData + 24, copy->GetPlane(1));
    EXPECT_EQ(3, copy->GetLineSize(2));
    copy->Release();
    frame->Release();
}

TEST(MediaFrame, ACopyKeepsEveryMemberAndStartsWithItsOwnCount)
{
    // 24 bytes are exactly a 4x4 I420 picture, 16 luma and 8 chroma bytes, so the planes computed
    // below use up the whole payload.
    CYUVFrame *src = NewFrame<CYUVFrame>(24);
    for (uint32_t i = 0; i < 24; ++i)
        src->m_pData[i] = static_cast<uint8_t>(i + 1);
    // The value needs more than 32 bits, so a copy through a narrower type would lose its top
    // part.
    src->m_ullTimeStamp = 0x123456789ull;
    src->m_nPts = 77;
    src->m_nClockRate = 90000;
    src->m_nStride = src->m_nWidth = 4;
    src->m_nHeight = 4;
    src->m_nType = PIC_I420;
    src->m_nFrameType = FRAME_TYPE_IDR;
    src->m_nKeepSize = 1;
    src->SetMarked(true);
    src->m_bFromFile = true;
    src->m_nAux1 = 5;
    src->m_nAux2 = 6;
    src->m_bAux3 = true;
    src->Retain();  // a second holder: the copy still starts at 1

    CYUVFrame *copy = CopyFrameToNewBlock(*src);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1, copy->GetRetainCount());
    // The copy's data must follow its own header; a pointer copied along with the other members
    // would still lead into the source.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(copy) + sizeof(CYUVFrame), copy->m_pData);
    EXPECT_EQ(0, std::memcmp(src->m_pData, copy->m_pData, 24));
    EXPECT_EQ(src->m_nDataLen, copy->m_nDataLen);
    EXPECT_EQ(src->m_ullTimeStamp, copy->m_ullTimeStamp);
    EXPECT_EQ(src->m_nPts, copy->m_nPts);
    EXPECT_EQ(src->m_nClockRate, copy->m_nClockRate);
    EXPECT_EQ(src->m_nStride, copy->m_nStride);
    EXPECT_EQ(src->m_nWidth, copy->m_nWidth);
    EXPECT_EQ(src->m_nHeight, copy->m_nHeight);
    EXPECT_EQ(src->m_nType, copy->m_nType);
    EXPECT_EQ(src->m_nFrameType, copy->m_nFrameType);
    EXPECT_EQ(src->m_nKeepSize, copy->m_nKeepSize);
    EXPECT_TRUE(copy->IsMarked());
    EXPECT_TRUE(copy->m_bFromFile);
    EXPECT_EQ(5, copy->m_nAux1);
    EXPECT_EQ(6, copy->m_nAux2);
    EXPECT_TRUE(copy->m_bAux3);
    // Copying leaves the source's count alone: its two holders remain, and two releases end it
    // below.
    EXPECT_EQ(2, src->GetRetainCount());
    copy->Release();
    src->Release();
    src->Release();
}

TEST(MediaFrame, RetainAndReleaseFromManyThreadsFreeTheBlockOnce)
{
    // The counter outlives a single run of this test, so it starts from zero each time.
    g_freed = 0;
    const int kThreads = 8, kRounds = 2000;
    for (int round = 0; round < 20; ++round) {
        CAudioFrame *frame = NewFrame<CAudioFrame>(64);
        // The counting function is set before any thread starts, so whichever thread drops the
        // last reference will use it.
        frame->SetDealloctor(CountingRelease);
        // Each thread takes its own references first, then drops them in a race.
        for (int i = 0; i < kThreads; ++i)
            frame->Retain();
        // At this point there are nine references: the one from construction and one for each of
        // the eight threads.
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([frame] {
                // The thread's own reference, taken in advance, keeps the count above zero
                // throughout this loop, so the frame stays valid under it.
                for (int i = 0; i < kRounds; ++i) {
                    frame->Retain();
                    frame->Release();
                }
                frame->Release();
            });
        // Drops the first reference while the threads may still be running. The frame may be gone
        // once this returns or soon after, so this thread doesn't use it again.
        frame->Release();
        for (auto &t : threads)
            t.join();
    }
    // One free per round. A lost decrement would leave the total below 20, a double free would
    // raise it.
    EXPECT_EQ(20, g_freed.load());
}

TEST(MediaFrame, RawVideoFrameHeadKeepsItsLayoutAndBuffersGoBackByTheirKind)
{
    // The alignment is needed because the head has a 64 bit member and is laid straight over these
    // bytes.
    alignas(8) uint8_t bytes[48] = {};
    CRawVideoFrameHead *head = CRawVideoFrameHead::Of(bytes);
    head->nSize = 0x11223344;
    head->nFrameType = FRAME_TYPE_P;
    head->ullTimeStamp = 0x0102030405060708ull;
    head->nPts = 0xAABBCCDD;
    head->nReleaseKind = CRawVideoFrameHead::RELEASE_RC;
    // The bytes are checked in host order, lowest first: the size at 0, the frame type at 8, the
    // time stamp from 16 to 23, the pts at 28, the release kind at 32 and the payload at 40. Code
    // that reads the head by offset depends on these positions.
    EXPECT_EQ(0x44, bytes[0]);
    EXPECT_EQ(3, bytes[8]);
    EXPECT_EQ(0x08, bytes[16]);
    EXPECT_EQ(0x01, bytes[23]);
    EXPECT_EQ(0xDD, bytes[28]);
    EXPECT_EQ(1, bytes[32]);
    EXPECT_EQ(bytes + 40, CRawVideoFrameHead::Payload(bytes));

    // The sanitizers catch a buffer given back the wrong way.
    void *plain = ACE_OS::malloc(sizeof(CRawVideoFrameHead) + 8);
    // A fresh allocation holds undefined bytes and the release reads the kind from the head, so
    // the head is zeroed; kind 0 means a plain free.
    std::memset(plain, 0, sizeof(CRawVideoFrameHead));
    ReleaseRawVideoFrame(plain);
    void *rc = RcAllocWithContext(nullptr, sizeof(CRawVideoFrameHead) + 8);
    std::memset(rc, 0, sizeof(CRawVideoFrameHead));
    CRawVideoFrameHead::Of(rc)->nReleaseKind = CRawVideoFrameHead::RELEASE_RC;
    ReleaseRawVideoFrame(rc);
    // After the release the address must no longer be known as a counted block, which shows that
    // the counted path was taken.
    EXPECT_FALSE(RcIsBlock(rc));
    ReleaseRawVideoFrame(nullptr);
}

TEST(MediaFrame, FrameTypeTextsAreThreeCharacters)
{
    // Short names are padded with blanks so columns line up, while types without a text give an
    // empty string and not null.
    EXPECT_STREQ("I  ", FrameTypeText(FRAME_TYPE_I));
    EXPECT_STREQ("IDR", FrameTypeText(FRAME_TYPE_IDR));
    EXPECT_STREQ("P  ", FrameTypeText(FRAME_TYPE_P));
    EXPECT_STREQ("", FrameTypeText(FRAME_TYPE_NONE));
    EXPECT_STREQ("", FrameTypeText(FRAME_TYPE_INFO));
}

// The wire codes keep their numbers; the decoders get FFmpeg's symbols.
TEST(VideoTypeTable, EveryCodeNamesItsStreamCodecAndDecoder)
{
    // Rows 3, 4 and 8 carry their own number as codec id, not an FFmpeg symbol. PS, MPEG2 and
    // H264TS all lead to the H264 decoder. Codes without an entry, such as 0, 12 and 18, fall back
    // to the INIT row with no codec and allocator -1, so a lookup gives back a usable row for them
    // too.
    struct Case {
        int code;
        const char *name;
        int codecId;
        int allocator;
    } cases[] = {
        {1, "H264", AV_CODEC_ID_H264, 0},
        {2, "MPEG", AV_CODEC_ID_MPEG4, 0},
        {3, "HIKPRIVATE", 3, 1},
        {4, "ASTARPRIVATE", 4, 1},
        {5, "PS", AV_CODEC_ID_H264, 0},
        {6, "ASTARJPEG", AV_CODEC_ID_NONE, -1},
        {7, "MPEG2", AV_CODEC_ID_H264, 0},
        {8, "SVAC", 8, -1},
        {9, "H264TS", AV_CODEC_ID_H264, -1},
        {10, "H265", AV_CODEC_ID_HEVC, 0},
        {11, "MJPEG", AV_CODEC_ID_MJPEG, -1},
        {0, "INIT", AV_CODEC_ID_NONE, -1},
        {12, "INIT", AV_CODEC_ID_NONE, -1},
        {18, "INIT", AV_CODEC_ID_NONE, -1},
    };
    for (const Case &c : cases) {
        const StVideoDecodeRow &row = VideoDecodeRowOf(c.code);
        EXPECT_STREQ(c.name, row.name) << c.code;
        EXPECT_EQ(c.codecId, row.codecId) << c.code;
        EXPECT_EQ(c.allocator, row.allocatorId) << c.code;
    }
    // Every code of the name map that a decoder may see has a decode row.
    for (const StMediaCodeRow &row : kVideoTypeCodes) {
        // Comparing the row's own code catches a missing entry, because a lookup that fell back
        // would return a row with another code. The encrypted type is left out of this demand.
        if (row.code != VIDEO_TYPE_H264_ENCRYPTED) {
            EXPECT_EQ(row.code, VideoDecodeRowOf(row.code).code) << row.code;
        }
    }
}
