// A picture's rows without their padding, and their MD5 as ffmpeg's framemd5 writes it: for
// comparing pictures of any line sizes with ffmpeg's own decode.
#ifndef TESTS_SUPPORT_QVF_TEST_PICTURE_H_
#define TESTS_SUPPORT_QVF_TEST_PICTURE_H_

#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/md5.h>
}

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

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_PICTURE_H_
