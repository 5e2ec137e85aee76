// URL, address and session-description helpers of the stream sources: credentials and the
// server address out of an RTSP URL, a DESCRIBE body split into lines, and the media tracks
// of a session description (RFC 4566) as the three media records.
//
// Every function is a plain function of its arguments (no shared state) and may run on any
// thread; GetIpAddr may block while a host name is resolved. Nothing here logs a URL, since a
// URL may carry a password.
#ifndef QVF_LIB_MEDIAUTIL_MEDIAUTIL_H_
#define QVF_LIB_MEDIAUTIL_MEDIAUTIL_H_

#include <cstdint>
#include <list>

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_datetime.h"
#include "qvf/lib/mediautil/media_codes.h"

// The session-level description.
class CMediaDataInfo {
public:
    uint32_t m_nRangeStart = 0; // a=range:npt= start, whole seconds
    uint32_t m_nRangeEnd = 0;   // its end; 0 when open ("0-") or absent
    COrxString m_strTag;        // stream tag; "MOBILE" marks a mobile publisher
};

// One video track. The presets are what callers expect of a track the description lacks.
class CVideoMediaInfo {
public:
    uint32_t m_nInfoTag = 10;      // preset kept from the original record; nothing reads it
    uint32_t m_nPayload = 0;       // RTP payload type
    uint32_t m_nFomart = 0;        // video type code (EVideoTypeCode)
    uint32_t m_nClockRate = 0;     // RTP clock rate, Hz
    uint32_t m_nChannels = 1;
    COrxString m_strEncodeName;    // a=rtpmap encoding name as written
    COrxString m_strFmtp;          // a=fmtp parameters after the payload type
    COrxString m_strControl;       // a=control as written (may be relative)
    uint32_t m_nFrameRate = 25;    // a=framerate, rounded
    COrxString m_strStreamParam;   // three blank-separated numbers of a vendor stream
    int32_t m_nSpare = -1;
};

// One audio track.
class CAudioMediaInfo {
public:
    uint32_t m_nInfoTag = 10;
    uint32_t m_nPayload = 0;
    uint32_t m_nFomart = 0;        // audio type code (EAudioTypeCode)
    uint32_t m_nSampleRate = 0;    // RTP clock rate, Hz
    uint32_t m_nChannels = 1;
    COrxString m_strEncodeName;
    COrxString m_strFmtp;
    COrxString m_strControl;
};

typedef std::list<COrxString> OrxInfoList;

// Limits on what a peer may hand us.
enum {
    MEDIAUTIL_MAX_SDP_BYTES = 1 << 20,
    MEDIAUTIL_MAX_SDP_LINES = 4096,
    MEDIAUTIL_MAX_URL_BYTES = 4096
};

// True with user and password (percent-decoded) when the URL carries "user[:password]@"
// before its host; false, both untouched, when it carries none or a bad escape.
bool ParseUserAndPasswdByUrl(COrxString &url, COrxString &user, COrxString &password);

// 0 with the server's numeric address text (host names are resolved) and, when the URL
// names one, its port; the port keeps the caller's preset otherwise. Non-zero, both
// untouched, for a URL that cannot be read or a host that does not resolve.
int GetIpAddr(COrxString &ip, unsigned short &port, COrxString &url);

// Appends the body's lines (LF or CR LF ends a line; empty lines are skipped). 0 on success;
// -1, the list untouched, for an empty, binary or oversized body.
int GetOrxInfoList(OrxInfoList &lines, ORX_CODEC::COrxBlob &body);

// Fills the records from the first video and the first audio track of the description and
// the session-level range; a track the description lacks, and every value it does not give,
// keeps what the record held. Returns the number of tracks found.
int GetMediaInfo(CMediaDataInfo &data, CAudioMediaInfo &audio, CVideoMediaInfo &video,
                 const OrxInfoList &lines);

#endif // QVF_LIB_MEDIAUTIL_MEDIAUTIL_H_
