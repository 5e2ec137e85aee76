/*
 * Decodes G.711 bytes by arithmetic and encodes samples by table lookup. Each table is derived
 * from the matching decoder, so the two directions cannot drift apart. A sample is shifted to
 * 0..65535 and divided by 4 to find its slot.
 */
#include "qvf/lib/common/g711.h"

namespace {

int DecodeAlaw(uint8_t code)
{
    int a = code ^ 0x55;
    int t = (a & 0x0f) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return (a & 0x80) ? t : -t;
}

int DecodeUlaw(uint8_t code)
{
    int u = ~code & 0xff;
    // Code 0x00 inverts to 0xff: (0x78 + 0x84) << 7 = 32256, and removing the bias 0x84 gives
    // -32124.
    int t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
    return (u & 0x80) ? (0x84 - t) : (t - 0x84);
}

// Encoding tables over the 14-bit range (sample >> 2): each slot holds the code whose decoded
// value is nearest, the thresholds lying halfway between neighbouring decoded values.
struct XlawTable {
    uint8_t code[16384];
    XlawTable(int (*decode)(uint8_t), int mask)
    {
        int j = 1;
        code[8192] = static_cast<uint8_t>(mask);
        for (int i = 0; i < 127; i++) {
            int v1 = decode(static_cast<uint8_t>(i ^ mask));
            int v2 = decode(static_cast<uint8_t>((i + 1) ^ mask));
            // Midpoint of two decoded values in slot units, rounded. A-law 8 and 24 give (32 + 4)
            // >> 3 = 4, so slots 1 to 3 keep the first code.
            int v = (v1 + v2 + 4) >> 3;
            for (; j < v; j++) {
                code[8192 - j] = static_cast<uint8_t>(i ^ (mask ^ 0x80));
                code[8192 + j] = static_cast<uint8_t>(i ^ mask);
            }
        }
        for (; j < 8192; j++) {
            code[8192 - j] = static_cast<uint8_t>(127 ^ (mask ^ 0x80));
            code[8192 + j] = static_cast<uint8_t>(127 ^ mask);
        }
        // The loops stop at j = 8191 and never reach slot 0, which samples -32768 to -32765 use.
        code[0] = code[1];
    }
};

const XlawTable &AlawTable()
{
    // Built on the first call; C++ makes this initialization thread-safe.
    static const XlawTable table(DecodeAlaw, 0xd5);
    return table;
}

const XlawTable &UlawTable()
{
    static const XlawTable table(DecodeUlaw, 0xff);
    return table;
}

}  // namespace

int16_t G711Transcode::alaw2linear(uint8_t code) { return static_cast<int16_t>(DecodeAlaw(code)); }

int16_t G711Transcode::ulaw2linear(uint8_t code) { return static_cast<int16_t>(DecodeUlaw(code)); }

uint8_t G711Transcode::linear2alaw(int16_t sample) { return AlawTable().code[(sample + 32768) >> 2]; }

uint8_t G711Transcode::linear2ulaw(int16_t sample) { return UlawTable().code[(sample + 32768) >> 2]; }
