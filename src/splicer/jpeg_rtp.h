// RTP/JPEG (RFC 2435) payloads of one picture to a whole baseline JFIF picture: the 8-byte
// JPEG header of each packet (fragment offset, type, Q, size in 8-pixel blocks), the restart
// header of types 64-127, the quantisation tables (in band for Q 128-255, scaled standard
// tables below), and the standard Huffman tables the format implies.
#ifndef SPLICER_JPEG_RTP_H_
#define SPLICER_JPEG_RTP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "splicer/splicer_export.h"

struct CRtpJpegPayload {
    const uint8_t *data = nullptr;  // RTP payload (after the RTP header)
    size_t length = 0;
};

enum { RTP_JPEG_MAX_PICTURE_BYTES = 8 * 1024 * 1024 };

// Builds the picture from its payloads in sending order. 0, or -1 when a payload is short, the
// fragments do not follow each other from offset 0, the headers disagree, the type is not 0/1
// (or 64/65), a table is missing, or the picture would exceed RTP_JPEG_MAX_PICTURE_BYTES.
SPLICER_API int RtpJpegBuildPicture(const std::vector<CRtpJpegPayload> &payloads, std::vector<uint8_t> &out);

#endif // SPLICER_JPEG_RTP_H_
