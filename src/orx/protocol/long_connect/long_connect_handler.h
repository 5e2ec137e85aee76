// CLongConnectHandler: the socket handler of the framed stream protocols (long connection,
// Kvp, Owk). It owns one connected socket (or none), reads into a CFrameReadBuffer that its
// subclass cuts into frames (OnGetMessage), and keeps a first-in first-out queue of outgoing
// blocks for the time the socket cannot take them or is not connected. The queue survives a
// change of socket (Reset, set_handle), so bytes for a peer outlive a reconnection.
//
// Ownership: the owner holds one reference (a new handler has one); the reactor holds one
// more around each event call. ReleaseServiceHandler with the last references closes the
// socket and frees the buffer and the queue. Everything runs on the owning reactor thread.
//
// The rule that cuts platform messages from such a stream is in orx_msg_frame.h.
#ifndef ORX_PROTOCOL_LONG_CONNECT_LONG_CONNECT_HANDLER_H_
#define ORX_PROTOCOL_LONG_CONNECT_LONG_CONNECT_HANDLER_H_

#include <ace/config-lite.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "orx/base/orx_export.h"
#include "orx/protocol/long_connect/frame_read_buffer.h"
#include "orx/service/orx_service_handler.h"

class ORX_API CLongConnectHandler : public CServiceHandler, protected IFrameCutter {
public:
    // One queued block: the payload follows the item in the same heap block.
    struct CSendingMessageQueueItem {
        CSendingMessageQueueItem *m_pNext;
        uint32_t m_nLength;
        uint32_t m_nSent;
        char *Payload() { return reinterpret_cast<char *>(this + 1); }
    };

    enum {
        MAX_CACHED_ITEMS = 10240,
        // Bytes queued for one peer at most, by default (a peer that is down must not
        // exhaust memory); see SetMaxCachedBytes.
        DEFAULT_MAX_CACHED_BYTES = 64 * 1024 * 1024
    };
    // Results of SendHandlerMessage.
    enum { SEND_DONE = 0, SEND_PARTLY = 1, SEND_QUEUED = 3, SEND_REFUSED = -1 };

    // Lets threads other than the reactor's write a block straight to the socket while the
    // reactor keeps nothing back: the gate is open (fd is the socket) only while the socket is
    // connected, nothing is queued and no block is partly written. Whoever writes holds the
    // mutex, the reactor's own writes included, so blocks never interleave. A sender that
    // could write only part of its block leaves the rest as the stray; the reactor's next
    // write, or any change of socket, takes it into the queue first. The owner (the long
    // connection's service) counts the messages still on their way to it through the
    // reactor's queue: the gate is used only while none are, so blocks keep their order.
    // (The owner may also keep an outbox of frames for the reactor to write in one go; the
    // gate itself only tells who may write.)
    struct CSendGate {
        std::mutex mutex;
        ACE_HANDLE fd = ACE_INVALID_HANDLE;
        uint32_t posted = 0;
        CSendingMessageQueueItem *stray = nullptr;
        std::string outbox;        // whole frames, in order, for the reactor's next flush
        bool outboxBusy = false;   // the reactor writes what it took: nothing may pass it
        bool flushQueued = false;  // a flush request waits in the reactor's queue
        int64_t lastDirectNs = 0;  // when a sender last wrote at once (steady clock)
    };

    explicit CLongConnectHandler(ACE_HANDLE handle = ACE_INVALID_HANDLE);
    // Frees neither the buffer nor the queue (ReleaseServiceHandler does).
    ~CLongConnectHandler() override;
    CLongConnectHandler(const CLongConnectHandler &) = delete;
    CLongConnectHandler &operator=(const CLongConnectHandler &) = delete;

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_hSocket; }
    // With the last reference: Reset and ReleaseBuffer first. True when destroyed.
    bool ReleaseServiceHandler() override;
    // Replaces the socket without closing the old one; the read buffer starts clean.
    virtual void set_handle(ACE_HANDLE handle);

    virtual int RegistHandler(unsigned long mask) = 0;
    virtual int UnRegistHandler(unsigned long mask) = 0;
    virtual void OnReadError() = 0;
    virtual void OnSendError() = 0;

    // Sends or queues one block (the bytes are copied when queued):
    //   0 written now; 1 part or none written: the block queued (what went out counted, so a
    //     new connection gets it whole) and write interest asked for;
    //   3 queued whole (no socket, or earlier blocks still queued);
    //  -1 not taken: the queue is full (10240 items or the byte cap), or the write failed
    //     (OnSendError has run and the handler may be gone: touch it no more).
    int SendHandlerMessage(const char *data, uint32_t length);
    // After a socket was attached: writes the queue in order from the first byte of the
    // oldest item.
    void SendCacheMessage();
    uint32_t GetCachedMessageNum() const { return m_nCachedNum; }
    uint64_t GetCachedBytes() const { return m_nCachedBytes; }
    void SetMaxCachedBytes(uint64_t bytes) { m_nMaxCachedBytes = bytes; }

    // Shares the socket through gate (null: the reactor's thread alone writes). The gate must
    // outlive the handler or be taken away first.
    void SetSendGate(CSendGate *gate) { m_pGate = gate; }
    // Opens the gate when nothing is held back and no message is on its way (reactor thread).
    void OpenSendGateIfIdle();
    // Takes a stray block into the queue and writes what can go (reactor thread).
    void FlushStray();

    // Moves every queued block, whole, to the end of out and empties the queue (a service
    // hands them back to its own table when the connection is lost).
    void TakeCachedMessages(std::deque<std::string> &out);

    // Closes the socket (all event interest removed first); the queue and buffer stay.
    void Reset();
    void ReleaseBuffer();
    // Frees the read buffer alone (queued sends stay): a handler without a socket holds no
    // read memory; the next set_handle takes a new buffer.
    void ReleaseReadBuffer() { m_readBuffer.Release(); }

    const CFrameReadBuffer &GetReadBuffer() const { return m_readBuffer; }
    // The largest frame this connection takes (see CFrameReadBuffer::SetMaxFrame).
    void SetMaxFrameBytes(int bytes) { m_readBuffer.SetMaxFrame(bytes); }

    // Offers bytes that arrived on the socket before this handler took it (read by another
    // handler) as if just read: 0, or -1 on a bad frame (the held bytes are dropped). Stops
    // quietly once the socket was closed meanwhile.
    int InjectReceived(const char *data, int length);

protected:
    // IFrameCutter: the subclass cuts frames.
    int OnGetMessage(char *buffer, int length, int &count) override = 0;
    bool IsFrameCutterGone() override { return GetRefNum() < 2; }

    int CacheBufferToQueue(const char *data, uint32_t length);
    // Writes the unsent part of one item once: -1 error, 0 complete, 1 partly or not at all.
    int SendMessageImpl(CSendingMessageQueueItem *item);
    void ResetSendingMessage();
    void ReadErrorProc();
    void SendErrorProc();

private:
    // True when the block may be queued under the item and byte caps (logs when not).
    bool CanQueue(uint32_t length) const;
    void PopFront();
    // Writes queued items in order; flush mode registers write interest itself on a partial
    // write. 0 drained, 1 stopped (would block or partial), -1 write error (handled).
    int Drain(bool flush);
    int SendUngated(const char *data, uint32_t length);
    // A write gave n bytes of length (n < length; -1 an error): queues the block or handles the
    // error, as SendHandlerMessage describes.
    int OnPartialSend(const char *data, uint32_t length, int n);
    // With the gate's mutex held: a stray block becomes the head of the queue and the gate
    // closes.
    void AdoptStray_l();
    void CloseSendGate();

    uint32_t m_nCachedNum;
    CSendingMessageQueueItem *m_pHead;
    CSendingMessageQueueItem *m_pTail;
    CFrameReadBuffer m_readBuffer;
    ACE_HANDLE m_hSocket;
    uint64_t m_nCachedBytes;
    uint64_t m_nMaxCachedBytes;
    CSendGate *m_pGate;
};

#endif
