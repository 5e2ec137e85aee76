// What both RTSP clients (the play chain's source and the download service) read of what a
// server or a URL hands them, and the RTCP they write back: the URL without its credentials,
// one Base64 parameter set of "sprop-parameter-sets", the numbers of the SETUP answer's Session
// and Transport headers, the BYE walk of an RTCP compound packet, the interleaved receiver
// report and the parameter-set buffers. Plain functions of their arguments: every read is
// bounded by the text's end or the given length.
#ifndef QVF_RTSP_SESSION_RTSP_SESSION_PARSE_H_
#define QVF_RTSP_SESSION_RTSP_SESSION_PARSE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "orx/base/orx_string.h"

namespace rtspsession {

enum {
    RTCP_HEAD = 8,
    RTCP_SR = 200,
    RTCP_BYE = 203,
    RTCP_LAST_TYPE = 204,
    MAX_PARAM_SET_TEXT = 4096,
    RECEIVER_REPORT_BYTES = 64,
};

// Takes "user[:password]@" out of a URL's authority; the URL unchanged when it has none.
std::string StripUrlCredentials(const std::string &url);

// A text from the server (description line, reason phrase, challenge, fmtp) as it may be
// logged: every address in it masked as LogMaskedUrl masks it (no "user:password@", nothing
// behind the first path segment). A camera may echo the request URL, credentials and all, in
// any of them, and a request line names the play address.
COrxString PeerText(const char *text);
inline COrxString PeerText(const COrxString &text) { return PeerText(text.c_str()); }

// One Base64 parameter set at text: the characters up to the first one outside the alphabet
// (the "," before the next set, a ";" or a blank) are decoded on their own, so one set never
// swallows the next. False (out empty) when nothing decodes or the text is over the cap.
bool DecodeParamSet(const char *text, std::vector<uint8_t> &out);

// N of "timeout=N" in a Session value; false when absent.
bool SessionTimeout(const char *session, uint32_t &seconds);
// The hexadecimal number after "ssrc=" of a Transport value; 0 when absent.
uint32_t TransportSsrc(const char *transport);
// The channel pair after "interleaved="; false when absent. A missing second number is the
// first plus one.
bool TransportChannels(const char *transport, uint8_t &rtp, uint8_t &rtcp);

// The Range value of a play-control seek: "npt=<start>-", with the end (seconds) when not 0.
std::string SeekRange(int32_t start, uint32_t end);

// True when the first packet of an RTCP compound packet of that length has a sound head:
// at least 8 bytes, version 2, no padding, a packet type of 200 to 204.
bool RtcpHeadValid(const unsigned char *data, uint32_t length);

// True when an RTCP compound packet of that length holds a BYE; the walk stops where the next
// packet would pass the end.
bool RtcpHasBye(const unsigned char *data, uint32_t length);

// The RTCP of one interleaved frame on channel: a short packet or an unsound first head is
// logged and gives false; true when the compound packet holds a BYE (logged with the channel).
bool InterleavedRtcpBye(uint8_t channel, const unsigned char *data, uint32_t length);

// The 64-byte interleaved receiver report (with its SDES CNAME) of a track on channel.
void BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES]);

// A parameter set behind a start code in a zero-padded ACE_OS::malloc buffer (the decoders read
// past the end in 32-byte steps); null when no memory.
unsigned char *NewParamSet(const uint8_t *bytes, uint32_t n);

} // namespace rtspsession

#endif
