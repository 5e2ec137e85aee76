// The system's media type codes: the video type code that a play session carries from the
// session description through the splicer (which it selects) to the decode service, and the
// audio type code of the audio decode service. The numbers travel in messages and must
// mean the same everywhere.
//
// kVideoTypeCodes is the one table of video type codes. Each row here says which encoding
// name of a session description (RFC 4566 a=rtpmap, compared without case) gives the code;
// rows without a name are codes that a stream gets by other means (vendor streams, the
// encrypted stream). kVideoDecodeTypes, below it, says what each code decodes as: its printable
// name, the FFmpeg codec the decoders are given and the decoder allocator that serves it. New
// codes are added to both tables.
#ifndef QVF_LIB_MEDIAUTIL_MEDIA_CODES_H_
#define QVF_LIB_MEDIAUTIL_MEDIA_CODES_H_

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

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

// What a video type code decodes as. codecId is the FFmpeg codec (of the FFmpeg the node
// links), or for the vendor streams a number of this table's own (the code itself).
// allocatorId is the decoder allocator that serves the code (0 FFmpeg, 1 the vendor decoder),
// -1 when no decoder is made for it.
struct StVideoDecodeRow {
    int32_t code;
    int32_t codecId;
    const char *name;
    int32_t allocatorId;
};

enum { VIDEO_DECODER_FFMPEG = 0, VIDEO_DECODER_VENDOR = 1, VIDEO_DECODER_NONE = -1 };

// Code 7, the transport stream, carries H.264 (the TS splicer hands out H.264 frames); code 6
// carries whole JPEG pictures that go to the renderer undecoded; so does code 11 (RTP JPEG, its
// splicer rebuilds the pictures), which has no decoder here either. Code 18 never reaches a decoder (its source sends 1).
// A code without a row (0 among them) reads as kVideoDecodeDefault.
inline constexpr StVideoDecodeRow kVideoDecodeTypes[] = {
    {VIDEO_TYPE_HIK_PRIVATE, VIDEO_TYPE_HIK_PRIVATE, "HIKPRIVATE", VIDEO_DECODER_VENDOR},
    {VIDEO_TYPE_ASTAR_PRIVATE, VIDEO_TYPE_ASTAR_PRIVATE, "ASTARPRIVATE", VIDEO_DECODER_VENDOR},
    {VIDEO_TYPE_SVAC, VIDEO_TYPE_SVAC, "SVAC", VIDEO_DECODER_NONE},
    {VIDEO_TYPE_H264, AV_CODEC_ID_H264, "H264", VIDEO_DECODER_FFMPEG},
    {VIDEO_TYPE_MPEG4, AV_CODEC_ID_MPEG4, "MPEG", VIDEO_DECODER_FFMPEG},
    {VIDEO_TYPE_MJPEG, AV_CODEC_ID_MJPEG, "MJPEG", VIDEO_DECODER_NONE},
    {VIDEO_TYPE_PS, AV_CODEC_ID_H264, "PS", VIDEO_DECODER_FFMPEG},
    {VIDEO_TYPE_ASTAR_JPEG, AV_CODEC_ID_NONE, "ASTARJPEG", VIDEO_DECODER_NONE},
    {VIDEO_TYPE_TS, AV_CODEC_ID_H264, "MPEG2", VIDEO_DECODER_FFMPEG},
    {VIDEO_TYPE_H264_TS, AV_CODEC_ID_H264, "H264TS", VIDEO_DECODER_NONE},
    {VIDEO_TYPE_H265, AV_CODEC_ID_HEVC, "H265", VIDEO_DECODER_FFMPEG},
};

inline constexpr StVideoDecodeRow kVideoDecodeDefault = {VIDEO_TYPE_UNKNOWN, AV_CODEC_ID_NONE, "INIT",
                                                         VIDEO_DECODER_NONE};

// The row of a video type code: the first row that holds it, else kVideoDecodeDefault.
inline const StVideoDecodeRow &VideoDecodeRowOf(int32_t code)
{
    for (const StVideoDecodeRow &row : kVideoDecodeTypes)
        if (row.code == code)
            return row;
    return kVideoDecodeDefault;
}

// What an audio type code decodes as (the audio decode service's table). Every row is of the
// kind MEDIA_TYPE_AUDIO; codecId is the FFmpeg codec of the FFmpeg the node links (0: none, the
// service decodes the code itself or not at all). Code 11's LATM length prefix is stripped by the
// service; code 13 is AAC in ADTS frames out of a transport stream (the decoder reads the ADTS
// header). A code without a row (0 among them) reads as kAudioDecodeDefault.
enum EMediaType : int32_t { MEDIA_TYPE_AUDIO = 0, MEDIA_TYPE_VIDEO = 1 };

struct StMediaTypeInfo {
    int32_t code;
    int32_t codecId;
    const char *name;
    EMediaType kind;
};

inline constexpr StMediaTypeInfo kAudioDecodeTypes[] = {
    {AUDIO_TYPE_UNKNOWN, AV_CODEC_ID_NONE, "INIT", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_PCM, AV_CODEC_ID_NONE, "PCM", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_VORBIS, AV_CODEC_ID_NONE, "OGGVORBIS", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_AAC, AV_CODEC_ID_AAC, "AAC", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_G711A, AV_CODEC_ID_NONE, "G711A", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_G711U, AV_CODEC_ID_NONE, "G711U", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_G723, AV_CODEC_ID_G723_1, "G723", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_G726, AV_CODEC_ID_ADPCM_G726, "G726", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_AMR, AV_CODEC_ID_AMR_NB, "AMR", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_L8, AV_CODEC_ID_PCM_S8, "L8", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_L16, AV_CODEC_ID_PCM_S16BE, "L16BE", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_AAC_LATM, AV_CODEC_ID_AAC, "AAC-LATM", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_OPUS, AV_CODEC_ID_NONE, "OPUS", MEDIA_TYPE_AUDIO},
    {AUDIO_TYPE_AAC_TS, AV_CODEC_ID_AAC, "AAC", MEDIA_TYPE_AUDIO},
};

inline constexpr StMediaTypeInfo kAudioDecodeDefault = {AUDIO_TYPE_UNKNOWN, AV_CODEC_ID_NONE, "INIT",
                                                        MEDIA_TYPE_AUDIO};

// The row of an audio type code and kind: the first row that holds both, else kAudioDecodeDefault.
inline const StMediaTypeInfo &MediaTypeInfoOf(int32_t code, EMediaType kind)
{
    for (const StMediaTypeInfo &row : kAudioDecodeTypes)
        if (row.code == code && row.kind == kind)
            return row;
    return kAudioDecodeDefault;
}

// The code of an encoding name (case ignored); 0 for a name no row carries or null.
int32_t VideoTypeCodeOfName(const char *name);
int32_t AudioTypeCodeOfName(const char *name);

#endif // QVF_LIB_MEDIAUTIL_MEDIA_CODES_H_
