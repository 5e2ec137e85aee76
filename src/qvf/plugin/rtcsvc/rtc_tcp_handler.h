// The TCP socket of the RTC signalling link (also the media link in TCP mode).
//
// Reads are cut into frames with the RTC packet header: type 21 is ignored, media frames
// (4738, 4739) are copied into buffers with headroom for OnTcpReceive, every other frame goes
// to OnKvpMessage in place. A length field below 8 or above RTC_MAX_PACKET resets the link.
// The read buffer grows to the largest frame (a multiple of 64 bytes) and never shrinks.
//
// Sends keep their order through a cache of blocks: once anything is cached, every send is
// cached behind it and written when the socket is writable; 1000 cached blocks fail the link.
//
// Threads: handle_* on the reactor thread. SendHandlerMessage under the service's send lock
// on any thread; the cache has its own lock, never held while calling the owner.
#ifndef QVF_PLUGIN_RTCSVC_RTC_TCP_HANDLER_H_
#define QVF_PLUGIN_RTCSVC_RTC_TCP_HANDLER_H_

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "orx/service/orx_service_handler.h"
#include "qvf/plugin/rtcsvc/rtc_socket_owner.h"

enum {
    RTC_TCP_FIRST_READ = 256,
    RTC_TCP_MAX_CACHED = 1000,
    RTC_TCP_KEEPALIVE_S = 5,
    RTC_TCP_FRAME_IGNORED = 21,
    RTC_TCP_SEND_TIMEOUT_MS = 3000,
};

class CRtcTcpHandler : public CServiceHandler {
public:
    // Takes the connected socket; switches keep-alive on (5 s idle, 5 s interval).
    CRtcTcpHandler(IRtcSocketOwner *owner, int socket);

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }
    bool ReleaseServiceHandler() override;

    // 0 all sent, 1 part or none sent (rest cached), 3 cached behind earlier blocks, -1 failed
    // (dead socket, send error, too many cached blocks): the caller reports OnSendError after
    // releasing its send lock.
    int SendHandlerMessage(const uint8_t *bytes, uint32_t len);

    uint32_t GetReadCapacity() const { return static_cast<uint32_t>(m_read.size()); }
    uint32_t GetHeld() const { return m_nHeld; }
    size_t GetCachedBlocks();

    // Writes every byte, waiting for writability with poll up to timeoutMs in all: 0 or -1.
    static int SendTcpData(int socket, const uint8_t *bytes, uint32_t len, int timeoutMs = RTC_TCP_SEND_TIMEOUT_MS);
    // Peeks one byte: dead on an orderly close, ECONNRESET or EBADF; alive otherwise.
    static bool IsSocketValid(int socket);

protected:
    void Destroy() override { delete this; }

private:
    ~CRtcTcpHandler() override;
    // Cuts whole frames from the held bytes; false when the link was reset or closed.
    bool CutFrames(uint32_t &needed);
    bool MakeRoom(uint32_t start, uint32_t needed);
    void CloseSocket();

    struct Block {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
    };

    IRtcSocketOwner *m_pOwner;
    std::vector<uint8_t> m_read;
    int m_nSocket;
    uint32_t m_nHeld = 0;
    std::mutex m_cacheLock;
    std::deque<Block> m_cache;  // guarded by m_cacheLock
};

#endif
