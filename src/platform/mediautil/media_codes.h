// The system's media type codes: the video type code that a play session carries from the
// session description through the splicer (which it selects) to the decode service, and the
// audio type code of the audio decode service. The numbers travel in messages and must
// mean the same everywhere.
//
// kVideoTypeCodes is the one table of video type codes. Each row here says which encoding
// name of a session description (RFC 4566 a=rtpmap, compared without case) gives the code;
// rows without a name are codes that a stream gets by other means (vendor streams, the
// encrypted stream). The frame and decoder side keeps what each code decodes as beside this
// table, keyed by the same codes; new codes are added here, as rows, first.
#ifndef PLATFORM_MEDIAUTIL_MEDIA_CODES_H_
#define PLATFORM_MEDIAUTIL_MEDIA_CODES_H_

#include <cstdint>

enum EVideoTypeCode : int32_t {
    VIDEO_TYPE_UNKNOWN = 0,
    VIDEO_TYPE_H264 = 1,
    VIDEO_TYPE_MPEG4 = 2,         // MPEG-4 part 2 (MP4V-ES)
    VIDEO_TYPE_HIK_PRIVATE = 3,   // vendor private stream
    VIDEO_TYPE_ASTAR_PRIVATE = 4, // vendor private stream
    VIDEO_TYPE_PS = 5,            // MPEG program stream (MP2P)
    VIDEO_TYPE_ASTAR_JPEG = 6,
    VIDEO_TYPE_TS = 7,            // MPEG transport stream (MP2T)
    VIDEO_TYPE_SVAC = 8,
    VIDEO_TYPE_H264_TS = 9,       // H.264 in a transport stream
    VIDEO_TYPE_H265 = 10,
    VIDEO_TYPE_MJPEG = 11,        // RTP JPEG (RFC 2435)
    VIDEO_TYPE_H264_ENCRYPTED = 18
};

enum EAudioTypeCode : int32_t {
    AUDIO_TYPE_UNKNOWN = 0,
    AUDIO_TYPE_AAC = 1,           // MPEG4-GENERIC (RFC 3640)
    AUDIO_TYPE_G711A = 2,
    AUDIO_TYPE_G711U = 3,
    AUDIO_TYPE_G723 = 4,
    AUDIO_TYPE_G726 = 5,
    AUDIO_TYPE_PCM = 6,           // vendor streams that carry PCM
    AUDIO_TYPE_VORBIS = 7,
    AUDIO_TYPE_AMR = 8,
    AUDIO_TYPE_L8 = 9,
    AUDIO_TYPE_L16 = 10,          // big-endian 16-bit PCM
    AUDIO_TYPE_AAC_LATM = 11,     // MP4A-LATM (RFC 3016)
    AUDIO_TYPE_OPUS = 12,
    AUDIO_TYPE_AAC_TS = 13        // AAC (ADTS) out of a transport stream
};

// One row of a type-code table: the code and the encoding name that gives it (null: none).
struct StMediaCodeRow {
    int32_t code;
    const char *sdpName;
};

inline constexpr StMediaCodeRow kVideoTypeCodes[] = {
    {VIDEO_TYPE_H264, "H264"},
    {VIDEO_TYPE_MPEG4, "MP4V-ES"},
    {VIDEO_TYPE_HIK_PRIVATE, nullptr},
    {VIDEO_TYPE_ASTAR_PRIVATE, nullptr},
    {VIDEO_TYPE_PS, "MP2P"},
    {VIDEO_TYPE_PS, "PS"},
    {VIDEO_TYPE_ASTAR_JPEG, nullptr},
    {VIDEO_TYPE_TS, "MP2T"},
    {VIDEO_TYPE_SVAC, nullptr},
    {VIDEO_TYPE_H264_TS, nullptr},
    {VIDEO_TYPE_H265, "H265"},
    {VIDEO_TYPE_MJPEG, "JPEG"},
    {VIDEO_TYPE_H264_ENCRYPTED, nullptr},
};

inline constexpr StMediaCodeRow kAudioTypeCodes[] = {
    {AUDIO_TYPE_AAC, "MPEG4-GENERIC"},
    {AUDIO_TYPE_G711A, "PCMA"},
    {AUDIO_TYPE_G711U, "PCMU"},
    {AUDIO_TYPE_G723, "G723"},
    {AUDIO_TYPE_G726, "G726-32"},
    {AUDIO_TYPE_G726, "G726-16"},
    {AUDIO_TYPE_G726, "G726-24"},
    {AUDIO_TYPE_G726, "G726-40"},
    {AUDIO_TYPE_VORBIS, "VORBIS"},
    {AUDIO_TYPE_AMR, "AMR"},
    {AUDIO_TYPE_L8, "L8"},
    {AUDIO_TYPE_L16, "L16"},
    {AUDIO_TYPE_AAC_LATM, "MP4A-LATM"},
    {AUDIO_TYPE_OPUS, "OPUS"},
};

// The code of an encoding name (case ignored); 0 for a name no row carries or null.
int32_t VideoTypeCodeOfName(const char *name);
int32_t AudioTypeCodeOfName(const char *name);

#endif // PLATFORM_MEDIAUTIL_MEDIA_CODES_H_
