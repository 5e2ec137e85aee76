// What the splicer tests share: a frame handler that records what a splice hands on, and an
// RTP packet builder for hand-made fixtures.
#ifndef TESTS_SPLICER_FRAME_RECORDER_H_
#define TESTS_SPLICER_FRAME_RECORDER_H_

#include <ace/OS_Memory.h>

#include <cstdint>
#include <string>
#include <vector>

#include "splicer/splice.h"

namespace splicertest {

typedef std::vector<unsigned char> Bytes;

struct Frame {
    uint32_t timestamp;
    uint32_t kind;
    Bytes data; // the frame bytes after the media head
};

// Keeps every frame (freeing the receiver's block as a source would) and writes an event
// line: "ts:kind" per frame, "D" per drop flag, in the order they happen.
class FrameRecorder : public IFrameHandler {
public:
    explicit FrameRecorder(uint32_t mediaHead = 0) : m_nMediaHead(mediaHead) {}
    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                        uint32_t kind) override
    {
        frames.push_back(Frame{timestamp, kind, Bytes(data + m_nMediaHead,
                                                      data + m_nMediaHead + length)});
        ACE_OS::free(data);
        Event(std::to_string(timestamp) + ":" + std::to_string(kind));
        return 0;
    }
    void SetDropFlag(bool drop) override
    {
        if (drop)
            Event("D");
    }
    void Event(const std::string &text)
    {
        if (!events.empty())
            events += ' ';
        events += text;
    }

    std::vector<Frame> frames;
    std::string events;

private:
    uint32_t m_nMediaHead;
};

// One RTP packet of a fixture.
struct Pkt {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    Bytes payload;
    int version = 2;
    int padding = -1;  // with the padding bit: this many bytes follow the payload
    int padValue = -1; // the last of them (the count itself when -1)
    uint32_t ssrc = 0x11223344;

    Bytes Wire() const
    {
        Bytes b = {static_cast<unsigned char>((version << 6) | (padding >= 0 ? 0x20 : 0)),
                   static_cast<unsigned char>((marker ? 0x80 : 0) | 96),
                   static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq),
                   static_cast<unsigned char>(ts >> 24), static_cast<unsigned char>(ts >> 16),
                   static_cast<unsigned char>(ts >> 8), static_cast<unsigned char>(ts),
                   static_cast<unsigned char>(ssrc >> 24), static_cast<unsigned char>(ssrc >> 16),
                   static_cast<unsigned char>(ssrc >> 8), static_cast<unsigned char>(ssrc)};
        b.insert(b.end(), payload.begin(), payload.end());
        if (padding > 0) {
            b.insert(b.end(), static_cast<size_t>(padding - 1), 0);
            b.push_back(static_cast<unsigned char>(padValue >= 0 ? padValue : padding));
        }
        return b;
    }
};

// Feeds one packet; the result of Recive.
inline int Feed(CSplice *splice, const Pkt &p)
{
    const Bytes wire = p.Wire();
    return splice->Recive(wire.data(), static_cast<uint32_t>(wire.size()));
}

// Hex text of bytes, two digits per byte.
inline std::string Hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Releases a splice made by the factory when the test ends.
struct SpliceHolder {
    explicit SpliceHolder(uint32_t code) : splice(CSpliceFactory::CreateSplice(code)) {}
    ~SpliceHolder() { CSpliceFactory::ReleaseSplice(splice); }
    CSplice *operator->() const { return splice; }
    CSplice *splice;
};

} // namespace splicertest

#endif
