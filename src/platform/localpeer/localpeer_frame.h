// The frame one instance sends another over the peer socket: a 4-byte big-endian length and
// that many bytes of UTF-8 text. The receiver answers one byte, LOCALPEER_ACK, once it has the
// whole text. Lengths above LOCALPEER_MAX_TEXT are refused (the connection is dropped).
// Plain functions over bytes, no Qt objects, so the parser is fuzzed alone.
#ifndef PLATFORM_LOCALPEER_LOCALPEER_FRAME_H_
#define PLATFORM_LOCALPEER_LOCALPEER_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <string>

enum { LOCALPEER_MAX_TEXT = 64 * 1024 };
constexpr char LOCALPEER_ACK = 'k';

enum class PeerFrameStatus { NeedMore, Done, Bad };

// Reads one frame from the start of data: Done puts the text in *text and the bytes used in
// *used; NeedMore when the frame is not whole yet; Bad when the length is above the cap.
PeerFrameStatus PeerFrameParse(const char *data, size_t size, std::string *text, size_t *used);
// The frame of text; empty when the text is above the cap.
std::string PeerFrameMake(const std::string &text);

#endif  // PLATFORM_LOCALPEER_LOCALPEER_FRAME_H_
