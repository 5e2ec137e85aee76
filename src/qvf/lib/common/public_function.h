// CPublicFunction: the common library's free-standing media and system helpers.
//
// H264DecodeSeqParameterSet reads network input: every read is bounded by the given length,
// emulation-prevention bytes are removed first, counts and sizes are checked against the
// standard's limits, and anything malformed or truncated gives false with the outputs untouched.
//
// GetMp4Duration and SaveYUVFrame2JPG call FFmpeg: they are defined in the common library's
// FFmpeg part (libqvfavcommon, qvf/lib/avcommon/), which their callers link; everything else
// here is in libqvfcommon, which maps no FFmpeg.
#ifndef QVF_LIB_COMMON_PUBLIC_FUNCTION_H_
#define QVF_LIB_COMMON_PUBLIC_FUNCTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "qvf/lib/common/common_export.h"

// One IPv4 address of an adapter.
class CYUVFrame;

struct WinIPAddr {
    bool bUsable = false;    // the adapter is up and running and not a loopback
    std::string strIP;       // dotted IPv4 address
    std::string strBroadcast;  // broadcast address of its subnet
};

// One network adapter with its IPv4 addresses.
struct WinIPInfo {
    std::string strName;
    std::vector<WinIPAddr> lstAddr;
};

// What the SPS says beyond width, height and frame rate (for tests and diagnostics).
struct H264SpsInfo {
    int nProfileIdc = 0;
    int nLevelIdc = 0;
    int nChromaFormatIdc = 1;
    bool bFrameMbsOnly = true;
    int nWidth = 0;
    int nHeight = 0;
    int nFrameRate = 0;  // 0 when the SPS carries no timing information
};

class QVF_COMMON_API CPublicFunction {
public:
    enum { MAX_SPS_BYTES = 4096 };

    // sps: one SPS NAL unit without start code, with or without its NAL header byte. Width and
    // height after cropping; frameRate from the VUI timing (time_scale / 2 / num_units_in_tick,
    // rounded), 0 when absent. False for a truncated or malformed SPS.
    static bool H264DecodeSeqParameterSet(const uint8_t *sps, int length, int &width, int &height, int &frameRate);
    static bool H264DecodeSeqParameterSet(const uint8_t *sps, int length, H264SpsInfo &info);

    static void Sleep(unsigned int ms);

    // 16-bit native-endian samples times volume / 256, saturated to the 16-bit range; in and out
    // may be the same buffer. An odd last byte is copied unchanged.
    static void ModifyAudioDataVolume(const uint8_t *in, int bytes, uint8_t *out, int volume);

    // In libqvfavcommon (libavformat). The file's duration in milliseconds (the container's,
    // else its longest stream's); -1 when the file cannot be read.
    static int64_t GetMp4Duration(const char *path);

    // Finishes every segment of a record file set (path, path1, path2, ...) whose words at
    // 40 and 44 are still 0, as the recorder's Close would: the pairs come from the ".index"
    // file beside it, or are rebuilt by the recorder's media-time rule; a torn last record is
    // cut, the closing pair appended, count and offset written and the ".index" file removed.
    // 0 when done or nothing was to do; -1 when a segment could not be finished.
    static int FixRecordFile(const char *path);

    // The summed second counts of the set's finished segments, in seconds (0 for none).
    static int GetRecordFileDuration(const char *path);

    // In libqvfavcommon. Writes the picture (pixel types I420, YUV420P, NV12, NV21) as a JPEG
    // file of width x height at path, scaling when the size differs (libavcodec's MJPEG
    // encoder). False when the picture, the size or the file is unusable.
    static bool SaveYUVFrame2JPG(CYUVFrame *frame, int width, int height, const char *path);

    // The IPv4 adapters of this machine (getifaddrs); false when they cannot be listed.
    static bool GetLocalIP(std::vector<WinIPInfo> &adapters);
};

#endif
