// The publisher's media-server link as a hostile server drives it: the input (after one byte that
// sets the read size) arrives in reads of that size; the handler cuts Kvp frames and every body
// of a known type is read into its record, which must encode back to bytes that read the same.
// A bad length fails the link, after which nothing more is cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvf/plugin/streampub/publisher_link.h"

namespace {

template <class T>
std::string Encode(const T &rec)
{
    std::string out(static_cast<size_t>(QVF_MSG::BinarySize(rec)), '\0');
    QVF_MSG::EncodeBinary(rec, &out[0]);
    return out;
}

class Owner : public IPublisherLinkOwner {
public:
    int OnKvpMessage(int msgType, const char *body, uint32_t length, uint32_t) override
    {
        if (failed || msgType == 21 || length > 10485760 - 8)
            std::abort();
        return ReadServerMessage(msgType, body, length, [&](auto &rec) {
            const std::string once = Encode(rec);
            if (once.size() > length)
                std::abort();
            auto again = rec;
            if (QVF_MSG::DecodeBinary(again, once.data(), static_cast<uint32_t>(once.size())) != 0 ||
                Encode(again) != once)
                std::abort();
            return 0;
        });
    }
    void OnLinkReadError(CServiceHandler *handler) override
    {
        failed = true;
        static_cast<CPublisherHandler *>(handler)->Close();
    }
    void OnLinkSendReady(CServiceHandler *) override {}
    void DropFromReactor(CServiceHandler *) override {}
    bool failed = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    ++data, --size;
    Owner owner;
    auto *handler = new CPublisherHandler(&owner, -1);
    while (size > 0 && !owner.failed) {
        const uint32_t room = handler->GetCapacity() - handler->GetHeld();
        if (room == 0)
            std::abort();  // the buffer always has room for the bytes it waits for
        const size_t n = std::min<size_t>(std::min<size_t>(piece, size), room);
        if (!handler->Feed(reinterpret_cast<const char *>(data), static_cast<uint32_t>(n)))
            std::abort();
        data += n, size -= n;
        handler->SplitFrames();
    }
    handler->ReleaseServiceHandler();
    return 0;
}
