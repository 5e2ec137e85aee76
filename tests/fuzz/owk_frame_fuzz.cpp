// Feeds arbitrary byte streams, cut into arbitrary reads, to the framed connection's read
// buffer with the Owk frame cut. Every frame handed out must carry its own length in its
// header, re-encode to the bytes it came from, and be what cutting the whole stream at once
// gives; the verdict on a bad length must not depend on how the bytes arrived.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orx/protocol/long_connect/frame_read_buffer.h"
#include "orx/protocol/owk/owk_msg.h"

namespace {

typedef std::vector<std::pair<uint32_t, std::string>> Frames;

int Cut(const char *buf, int len, int &count, Frames &out)
{
    COwkMsg head;
    const char *payload = nullptr;
    int rc = OwkCutFrame(buf, len, count, head, payload);
    if (rc != 0 || count <= 0)
        return rc;
    if (head.m_nLength != static_cast<uint32_t>(count) || payload != buf + OWK_HEADER_LEN ||
        count > OWK_MAX_FRAME_LEN || count < OWK_HEADER_LEN)
        std::abort();
    char again[OWK_HEADER_LEN];
    char *cursor = again;
    if (head.Encode(cursor, sizeof again) != 0 || std::memcmp(again, buf, OWK_HEADER_LEN) != 0)
        std::abort();
    out.emplace_back(head.m_nType, std::string(payload, head.m_nLength - OWK_HEADER_LEN));
    return 0;
}

class Cutter : public IFrameCutter {
public:
    int OnGetMessage(char *buffer, int length, int &count) override { return Cut(buffer, length, count, frames); }
    Frames frames;
};

bool Reference(const std::string &s, Frames &out)
{
    size_t pos = 0;
    while (pos < s.size()) {
        int count = 0;
        if (Cut(s.data() + pos, static_cast<int>(s.size() - pos), count, out) != 0 || count == 0)
            return true;
        if (count < 0)
            return false;
        pos += static_cast<size_t>(count);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t seed = (uint32_t(data[0]) << 8) | data[1];
    const std::string stream(reinterpret_cast<const char *>(data + 2), size - 2);

    // The header codec alone, on whatever the input starts with.
    COwkMsg head;
    const char *cursor = stream.data();
    uint32_t left = static_cast<uint32_t>(stream.size());
    if ((head.Decode(cursor, left) == 0) != (stream.size() >= OWK_HEADER_LEN))
        std::abort();

    Frames expected;
    const bool expectError = Reference(stream, expected);

    CFrameReadBuffer buffer;
    Cutter cutter;
    bool error = false;
    size_t pos = 0;
    while (pos < stream.size() && !error) {
        seed = seed * 1103515245u + 12345u;
        size_t chunk = 1 + (seed >> 16) % 97;
        if ((seed & 7) == 0)
            chunk = 1 + (seed >> 8) % 70000;
        size_t room = static_cast<size_t>(buffer.FreeSize());
        if (room == 0)
            std::abort();
        size_t n = std::min(std::min(chunk, room), stream.size() - pos);
        std::memcpy(buffer.FreeSpace(), stream.data() + pos, n);
        pos += n;
        error = buffer.Process(static_cast<int>(n), cutter) == CFrameReadBuffer::FRAMES_ERROR;
        if (buffer.GetSize() > CFrameReadBuffer::MAX_SIZE)
            std::abort();
    }
    if (error != expectError || cutter.frames != expected)
        std::abort();
    return 0;
}
