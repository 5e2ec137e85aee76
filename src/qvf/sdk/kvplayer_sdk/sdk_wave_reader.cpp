// The RIFF/WAVE reader: a walk over the chunks inside the RIFF size, every size checked
// against what remains before it is used.
#include "qvf/sdk/kvplayer_sdk/sdk_wave_reader.h"

#include <cstring>

namespace kvsdk {

namespace {

// Finds the format and the sample data of a WAVE file held in memory. ParseWave checks the RIFF
// head and then steps from chunk to chunk. A format chunk goes to ReadFormat, which fills the
// format fields of SWaveInfo; the data chunk must come later, since its length is cut by the frame
// size those fields give, and it ends the walk. WaveStatusText puts the resulting status into
// words.
uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Tag(const uint8_t *p, const char *tag) { return std::memcmp(p, tag, 4) == 0; }

enum : uint16_t { kTagPcm = 1, kTagExtensible = 0xFFFE };

// The PCM sub-format GUID of the extensible format, as it lies in the file.
const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

EWaveStatus ReadFormat(const uint8_t *p, uint32_t len, SWaveInfo &info)
{
    if (len < 16)
        return WAVE_BAD_FORMAT;
    const uint16_t tag = Le16(p);
    const uint16_t channels = Le16(p + 2);
    const uint32_t rate = Le32(p + 4);
    const uint32_t byteRate = Le32(p + 8);
    const uint16_t blockAlign = Le16(p + 12);
    const uint16_t bits = Le16(p + 14);
    if (tag == kTagExtensible) {
        // cbSize, valid bits, channel mask, then the sub-format.
        if (len < 40 || Le16(p + 16) < 22)
            return WAVE_BAD_FORMAT;
        // Bytes 24 to 39 can be read because len was found to be at least 40.
        if (std::memcmp(p + 24, kPcmSubFormat, sizeof kPcmSubFormat) != 0)
            return WAVE_UNSUPPORTED;
    } else if (tag != kTagPcm) {
        return WAVE_UNSUPPORTED;
    }
    if (channels == 0 || channels > kWaveMaxChannels || rate < kWaveMinRate || rate > kWaveMaxRate ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return WAVE_UNSUPPORTED;
    // 16-bit stereo gives 2 * 2 = 4 bytes a frame and, at 48000 Hz, 192000 bytes a second. The
    // limits above keep the product within 32 bits: at most 8 * 4 * 384000 = 12288000.
    const uint32_t frame = static_cast<uint32_t>(channels) * (bits / 8);
    if (blockAlign != frame || byteRate != frame * rate)
        return WAVE_BAD_FORMAT;
    info.channels = channels;
    info.sampleRate = static_cast<int>(rate);
    info.bitsPerSample = bits;
    return WAVE_OK;
}

} // namespace

EWaveStatus ParseWave(const uint8_t *bytes, size_t size, SWaveInfo &info)
{
    // Clears an earlier result, so a failure leaves no old data pointer behind.
    info = SWaveInfo();
    if (!bytes || size < 12)
        return bytes && size >= 4 && Tag(bytes, "RIFF") ? WAVE_TRUNCATED : WAVE_NOT_RIFF;
    if (!Tag(bytes, "RIFF") || !Tag(bytes + 8, "WAVE"))
        return WAVE_NOT_RIFF;
    const uint32_t riff = Le32(bytes + 4);
    // size is at least 12 here, so size - 8 can't wrap. Bytes after the RIFF size are ignored.
    if (riff < 4 || riff > size - 8)
        return WAVE_TRUNCATED;
    const size_t end = 8 + static_cast<size_t>(riff);
    size_t pos = 12;
    bool haveFormat = false;
    while (end - pos >= 8) {
        const uint8_t *chunk = bytes + pos;
        const uint32_t len = Le32(chunk + 4);
        // Compared by subtraction, as pos + 8 + len could wrap where size_t has 32 bits.
        if (len > end - pos - 8)
            return WAVE_TRUNCATED;
        if (Tag(chunk, "fmt ")) {
            if (haveFormat)
                return WAVE_BAD_FORMAT;
            const EWaveStatus st = ReadFormat(chunk + 8, len, info);
            if (st != WAVE_OK)
                return st;
            haveFormat = true;
        } else if (Tag(chunk, "data")) {
            if (!haveFormat)
                return WAVE_NO_FORMAT;
            // ReadFormat accepts no zero channels or bits, so frame isn't zero. With 4-byte frames
            // a length of 10 is cut to 8.
            const size_t frame = static_cast<size_t>(info.FrameBytes());
            info.data = chunk + 8;
            info.dataBytes = len - len % frame;
            return WAVE_OK;
        }
        // Chunks are padded to an even length; a pad byte past the end ends the walk.
        const size_t step = 8 + static_cast<size_t>(len) + (len & 1);
        // Keeps pos at or below end, which the unsigned end - pos relies on. A chunk of 5 bytes
        // takes 8 + 5 + 1 = 14.
        if (step > end - pos)
            break;
        pos += step;
    }
    // One byte left over is let pass; 2 to 7 bytes are too few for a chunk head.
    if (pos < end && end - pos < 8 && end - pos > 1)
        return WAVE_TRUNCATED;
    return haveFormat ? WAVE_NO_DATA : WAVE_NO_FORMAT;
}

const char *WaveStatusText(EWaveStatus status)
{
    switch (status) {
    case WAVE_OK:
        return "ok";
    case WAVE_NOT_RIFF:
        return "not a RIFF/WAVE file";
    case WAVE_TRUNCATED:
        return "a size runs past the end of the file";
    case WAVE_BAD_FORMAT:
        return "a broken format chunk";
    case WAVE_UNSUPPORTED:
        // The numbers repeat the kWave limits and must change with them.
        return "not PCM of 8, 16, 24 or 32 bits, 1 to 8 channels, 1000 to 384000 Hz";
    case WAVE_NO_FORMAT:
        return "no format chunk before the data";
    case WAVE_NO_DATA:
        return "no data chunk";
    }
    return "unknown";
}

} // namespace kvsdk
