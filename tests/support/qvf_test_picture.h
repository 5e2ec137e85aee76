// Pictures of any line sizes in tests: a picture's rows without their padding and their MD5 as
// ffmpeg's framemd5 writes it (to compare with ffmpeg's own decode), and a padded copy of a
// packed picture (for readers that must take line sizes).
#ifndef TESTS_SUPPORT_QVF_TEST_PICTURE_H_
#define TESTS_SUPPORT_QVF_TEST_PICTURE_H_

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/md5.h>
}

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"

namespace qvftest {

// Empty when the picture's planes do not fit its buffer.
inline std::string PackedPicture(const CYUVFrame &picture)
{
    std::string out(picture.PackedSize(), '\0');
    if (out.empty() || !picture.PackTo(reinterpret_cast<uint8_t *>(&out[0])))
        return std::string();
    return out;
}

inline std::string PictureMd5(const CYUVFrame &picture)
{
    const std::string packed = PackedPicture(picture);
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t *>(packed.data()), static_cast<int>(packed.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

// A copy of a packed picture whose rows lie pad bytes further apart than their width, the pad
// filled with 0xEE (a reader that ignores line sizes shows it), planes set as the producer's own;
// its frame type and stamps are the source's.
inline CYUVFrame *PaddedCopy(CYUVFrame &src, uint32_t pad)
{
    const int planes = src.GetPlaneCount();
    size_t offsets[3] = {}, total = 0;
    int lines[3] = {};
    for (int i = 0; i < planes; ++i) {
        const size_t rows = i == 0 ? src.m_nHeight : src.m_nHeight / 2;
        lines[i] = src.GetLineSize(i) + static_cast<int>(pad);
        offsets[i] = total;
        total += rows * static_cast<size_t>(lines[i]);
    }
    const size_t head = FrameHeadroom<CYUVFrame>();
    void *block = RcAlignedAllocWithContext(nullptr, head + total, 32);
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + head;
    f->m_nDataLen = static_cast<uint32_t>(total);
    f->m_nWidth = src.m_nWidth;
    f->m_nHeight = src.m_nHeight;
    f->m_nStride = static_cast<uint32_t>(lines[0]);
    f->m_nType = src.m_nType;
    // A decoder's callback routes by frame type: without it the copy would pass for audio.
    f->m_nFrameType = src.m_nFrameType;
    f->m_nPts = src.m_nPts;
    f->m_ullTimeStamp = src.m_ullTimeStamp;
    std::memset(f->m_pData, 0xEE, total);
    uint8_t *at[3] = {};
    for (int i = 0; i < planes; ++i) {
        at[i] = f->m_pData + offsets[i];
        const size_t rows = i == 0 ? src.m_nHeight : src.m_nHeight / 2;
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(at[i] + y * lines[i], src.GetPlane(i) + y * src.GetLineSize(i), src.GetLineSize(i));
    }
    f->SetPlanes(at, lines);
    return f;
}

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_PICTURE_H_
