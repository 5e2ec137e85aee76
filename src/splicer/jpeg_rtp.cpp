/*
 * Builds a complete baseline JPEG picture from the RTP payloads of one frame, which carry scan
 * data and a short header but no JPEG markers. RtpJpegBuildPicture first goes through all
 * payloads, using ReadHead to check that they agree and follow each other without a hole, and
 * gathers their scan bytes. The quantisation tables come from the first payload or are computed by
 * ScaledTable, while the Huffman tables are the fixed ones above. The output is written only after
 * every check has passed, so a failure leaves it empty. No state is kept between calls.
 */
#include "splicer/jpeg_rtp.h"

#include <algorithm>

namespace {

// Standard tables (ITU T.81 Annex K) in natural order.
const uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural position of each zig-zag index (tables travel in zig-zag order).
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaVals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// JPEG stores 16-bit values high byte first: 1920 is written as 07 80.
void Put16(std::vector<uint8_t> &o, unsigned v)
{
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
}

// The standard table scaled for Q 1-99, in zig-zag order.
void ScaledTable(const uint8_t *natural, int q, uint8_t *zigzag)
{
    // Q 50 gives factor 100 and leaves the table unchanged; Q 25 gives 200 and turns 16 into 32; Q
    // 75 gives 50 and turns 16 into 8. Q must not be 0, which would divide by zero; the caller
    // rejects it beforehand.
    const int factor = q < 50 ? 5000 / q : 200 - q * 2;
    for (int i = 0; i < 64; ++i) {
        const int v = (natural[kZigzag[i]] * factor + 50) / 100;
        // A quantiser of 0 is not allowed and one byte holds at most 255. At Q 1 the entry 16
        // would become 800 and is cut to 255; from Q 100 up the factor is zero or negative and
        // every entry becomes 1.
        zigzag[i] = static_cast<uint8_t>(std::min(std::max(v, 1), 255));
    }
}

// Writes one Huffman table segment. The 16 bytes at bits count the codes of each length from 1 to
// 16, so their sum must equal n, or a decoder would misread what follows.
void PutHuffman(std::vector<uint8_t> &o, int cls, int id, const uint8_t *bits, const uint8_t *vals, size_t n)
{
    o.push_back(0xFF);
    o.push_back(0xC4);
    // The length counts itself and the table byte (3), the 16 counts and the values: 12 values
    // give 31. The marker is not included.
    Put16(o, static_cast<unsigned>(3 + 16 + n));
    // The class, 0 for DC and 1 for AC, fills the high half and the table number the low half, so
    // the AC chroma table is 0x11.
    o.push_back(static_cast<uint8_t>(cls << 4 | id));
    o.insert(o.end(), bits, bits + 16);
    o.insert(o.end(), vals, vals + n);
}

// The fields every payload repeats. Width and height are in units of 8 pixels, and offset is the
// payload's byte position in the scan.
struct Head {
    uint32_t offset;
    uint8_t type, q, width, height;
};

// Fails without touching h when the eight fixed bytes are not all there. The first byte is not
// read.
bool ReadHead(const CRtpJpegPayload &p, Head &h)
{
    if (!p.data || p.length < 8)
        return false;
    const uint8_t *d = p.data;
    // A 24-bit big-endian number: 00 05 78 is 1400.
    h.offset = static_cast<uint32_t>(d[1]) << 16 | static_cast<uint32_t>(d[2]) << 8 | d[3];
    h.type = d[4];
    h.q = d[5];
    h.width = d[6];
    h.height = d[7];
    return true;
}

}  // namespace

// Payloads must be passed in order, starting with offset 0. Returns 0 with the picture in out, or
// -1 with out empty.
int RtpJpegBuildPicture(const std::vector<CRtpJpegPayload> &payloads, std::vector<uint8_t> &out)
{
    out.clear();
    if (payloads.empty())
        return -1;
    Head first;
    if (!ReadHead(payloads[0], first) || first.offset != 0 || first.q == 0 || first.width == 0 || first.height == 0)
        return -1;
    // Types 64 to 127 are the same layouts with a restart header in each payload, so 65 means kind
    // 1 with restarts. Only kinds 0 and 1 have a known sampling below.
    const int kind = first.type & 63;
    if (kind > 1 || first.type > 127)
        return -1;
    const bool restart = first.type >= 64;
    uint16_t restartInterval = 0;
    uint8_t tables[128];
    size_t tableCount = 2;
    std::vector<uint8_t> scan;
    for (size_t i = 0; i < payloads.size(); ++i) {
        Head h;
        // Comparing the offset with the bytes gathered so far catches lost, repeated and misplaced
        // payloads at once: after a first payload with 1400 scan bytes, the second must say 1400.
        if (!ReadHead(payloads[i], h) || h.type != first.type || h.q != first.q || h.width != first.width ||
            h.height != first.height || h.offset != scan.size())
            return -1;
        size_t pos = 8;
        const uint8_t *d = payloads[i].data;
        const size_t len = payloads[i].length;
        if (restart) {
            if (len < pos + 4)
                return -1;
            // Only the interval is used from the four-byte restart header. Each payload sets it
            // again, so the last one's value is written out.
            restartInterval = static_cast<uint16_t>(d[pos] << 8 | d[pos + 1]);
            pos += 4;
        }
        // The tables are taken from the first payload alone; later ones go straight to scan data.
        if (i == 0) {
            if (first.q >= 128) {
                if (len < pos + 4)
                    return -1;
                // Q from 128 up means the tables travel in the payload, behind a four-byte header
                // whose last two bytes give their length: 00 80 is 128, two tables. A length of 0
                // is refused, since no tables are remembered from earlier pictures.
                const size_t tlen = static_cast<size_t>(d[pos + 2]) << 8 | d[pos + 3];
                pos += 4;
                // 8-bit tables only: one (luma) or two (luma, chroma) of 64 bytes.
                if (d[pos - 3] != 0 || (tlen != 64 && tlen != 128) || len < pos + tlen)
                    return -1;
                std::copy(d + pos, d + pos + tlen, tables);
                // A single table serves for chroma too, so the second half of tables is always
                // filled before it is written.
                if (tlen == 64)
                    std::copy(d + pos, d + pos + 64, tables + 64);
                pos += tlen;
            } else {
                ScaledTable(kLumaQuant, first.q, tables);
                ScaledTable(kChromaQuant, first.q, tables + 64);
            }
        }
        // Tested before the insertion so the scan never grows past the limit. Each step of pos was
        // checked against len, so the difference cannot wrap.
        if (scan.size() + (len - pos) > RTP_JPEG_MAX_PICTURE_BYTES)
            return -1;
        scan.insert(scan.end(), d + pos, d + len);
    }
    // A header width of 240 means 1920 pixels; one byte allows at most 2040.
    const unsigned width = first.width * 8u, height = first.height * 8u;
    // The markers and tables take at most 613 bytes, so 700 spares the vector from growing again.
    out.reserve(scan.size() + 700);
    out.push_back(0xFF);
    out.push_back(0xD8);
    for (size_t t = 0; t < tableCount; ++t) {
        out.push_back(0xFF);
        out.push_back(0xDB);
        // 67 is the length field (2), the table number (1) and 64 entries. The entries are already
        // in the zig-zag order this segment requires.
        Put16(out, 67);
        out.push_back(static_cast<uint8_t>(t));
        out.insert(out.end(), tables + t * 64, tables + t * 64 + 64);
    }
    // An interval of 0 means no restarts, so the segment is left out.
    if (restart && restartInterval) {
        out.push_back(0xFF);
        out.push_back(0xDD);
        Put16(out, 4);
        Put16(out, restartInterval);
    }
    // Baseline frame: Y sampled 2x1 (type 0) or 2x2 (type 1), Cb and Cr 1x1 on table 1.
    out.push_back(0xFF);
    out.push_back(0xC0);
    // 17 is the length field, precision, height, width and component count (8 bytes) plus three
    // bytes for each of three components.
    Put16(out, 17);
    out.push_back(8);
    Put16(out, height);
    Put16(out, width);
    out.push_back(3);
    out.push_back(1);
    out.push_back(kind == 0 ? 0x21 : 0x22);
    out.push_back(0);
    out.push_back(2);
    out.push_back(0x11);
    out.push_back(1);
    out.push_back(3);
    out.push_back(0x11);
    out.push_back(1);
    PutHuffman(out, 0, 0, kDcLumaBits, kDcVals, sizeof kDcVals);
    PutHuffman(out, 1, 0, kAcLumaBits, kAcLumaVals, sizeof kAcLumaVals);
    PutHuffman(out, 0, 1, kDcChromaBits, kDcVals, sizeof kDcVals);
    PutHuffman(out, 1, 1, kAcChromaBits, kAcChromaVals, sizeof kAcChromaVals);
    // The scan header ties each component to its Huffman tables: 0x00 gives Y the DC and AC tables
    // 0, and 0x11 gives Cb and Cr tables 1. These must match the numbers passed to PutHuffman
    // above. The values 0, 63, 0 select the full coefficient range, as baseline requires.
    const uint8_t sos[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out.insert(out.end(), sos, sos + sizeof sos);
    out.insert(out.end(), scan.begin(), scan.end());
    // The scan may already end the picture.
    if (scan.size() < 2 || scan[scan.size() - 2] != 0xFF || scan.back() != 0xD9) {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return 0;
}
