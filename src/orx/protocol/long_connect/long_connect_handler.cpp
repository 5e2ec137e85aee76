/*
 * Moves framed data both ways over one connected socket. A readable event fills the read buffer,
 * whose Process calls back into OnGetMessage for each frame. A block is written straight out while
 * the queue is empty; otherwise it waits in a linked list that handle_output drains in order. With
 * a send gate set, other threads may write to the same socket, so the gate is closed before the
 * queue is drained or the socket changes, and reopened when nothing is held back. Failures go
 * through ReadErrorProc or SendErrorProc to the owner's callbacks.
 */
#include "orx/protocol/long_connect/long_connect_handler.h"

#include <ace/OS_NS_errno.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/stream_io.h"

CLongConnectHandler::CLongConnectHandler(ACE_HANDLE handle)
    : m_nCachedNum(0), m_pHead(nullptr), m_pTail(nullptr), m_hSocket(handle), m_nCachedBytes(0),
      m_nMaxCachedBytes(DEFAULT_MAX_CACHED_BYTES), m_pGate(nullptr)
{
}

CLongConnectHandler::~CLongConnectHandler() {}

void CLongConnectHandler::set_handle(ACE_HANDLE handle)
{
    // Closing the gate first stops other threads from writing to the old descriptor and brings a
    // stray block into the queue, from where it goes to the new socket.
    CloseSendGate();
    m_hSocket = handle;
    m_readBuffer.Clear();
    if (handle != ACE_INVALID_HANDLE && !m_readBuffer.Reserve())
        ORX_LOG_ERROR("no memory for the read buffer of handle:%d", handle);
}

bool CLongConnectHandler::ReleaseServiceHandler()
{
    // A count of 1 means this call drops the last reference. Cleaning up now, not in the
    // destructor, matters because Reset calls the virtual UnRegistHandler, whose subclass part is
    // already gone when this class's destructor runs.
    if (GetRefNum() <= 1) {
        Reset();
        ReleaseBuffer();
    }
    return CServiceHandler::ReleaseServiceHandler();
}

void CLongConnectHandler::Reset()
{
    CloseSendGate();  // no other thread writes to the socket once it may close
    if (m_hSocket != ACE_INVALID_HANDLE) {
        // Event interest is removed before the close, because the system may give the same
        // descriptor number to a new socket at once.
        UnRegistHandler(ORX_ALL_EVENTS_MASK);
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
    }
    m_readBuffer.Clear();
}

void CLongConnectHandler::ReleaseBuffer()
{
    // Moves a stray block into the queue first, so that the loop below frees it too.
    CloseSendGate();
    m_readBuffer.Release();
    while (m_pHead)
        PopFront();
}

// ---------------------------------------------------------------- reading

int CLongConnectHandler::handle_input()
{
    // No room means that the block was released, or that it is full of held bytes the cutter did
    // not understand. KeepPartial leaves room for the rest of an incomplete frame.
    if (m_readBuffer.FreeSize() <= 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Socket closed");
        ReadErrorProc();
        return 0;
    }
    int n = StreamRecv(m_readBuffer.FreeSpace(), static_cast<unsigned>(m_readBuffer.FreeSize()), m_hSocket);
    if (n == 0) {
        ORX_LOG_PEER(ORX_LOG_FINE, "there is no message or EWOULDBLOCK|EINTR");
        return 0;
    }
    if (n < 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Socket closed");
        ReadErrorProc();
        return 0;
    }
    // FRAMES_STOPPED needs no action: the cutter has already closed the connection or passed it
    // on, so it must not be reported as a read error.
    if (m_readBuffer.Process(n, *this) == CFrameReadBuffer::FRAMES_ERROR)
        ReadErrorProc();
    return 0;
}

int CLongConnectHandler::InjectReceived(const char *data, int length)
{
    // Outside a reactor call the owner holds the only reference, so the handler's own
    // gone-check would stop after one frame; the socket tells whether to go on.
    class CCutter : public IFrameCutter {
    public:
        explicit CCutter(CLongConnectHandler &h) : m_h(h) {}
        int OnGetMessage(char *buffer, int length, int &count) override
        {
            return m_h.OnGetMessage(buffer, length, count);
        }
        bool IsFrameCutterGone() override { return m_h.get_handle() == ACE_INVALID_HANDLE; }

    private:
        CLongConnectHandler &m_h;
    } cutter(*this);
    // Feeds the bytes in pieces no larger than the free space. With 150000 bytes and 102400 free,
    // the first round offers 102400, and the other 47600 follow in the room that the consumed
    // frames gave back.
    while (length > 0 && m_hSocket != ACE_INVALID_HANDLE) {
        const int room = m_readBuffer.FreeSize();
        if (room <= 0)
            return -1;
        const int n = room < length ? room : length;
        std::memcpy(m_readBuffer.FreeSpace(), data, static_cast<size_t>(n));
        const int rc = m_readBuffer.Process(n, cutter);
        if (rc == CFrameReadBuffer::FRAMES_ERROR)
            return -1;
        if (rc == CFrameReadBuffer::FRAMES_STOPPED)
            return 0;
        data += n;
        length -= n;
    }
    return 0;
}

int CLongConnectHandler::handle_exception()
{
    ORX_LOG_PEER(ORX_LOG_ERROR, "Handle exception");
    ReadErrorProc();
    return 0;
}

int CLongConnectHandler::handle_close()
{
    ORX_LOG_PEER(ORX_LOG_WARNING, "Handle close");
    ReadErrorProc();
    return 0;
}

void CLongConnectHandler::ReadErrorProc()
{
    // Done before the callback, because the owner may let this handler go inside OnReadError;
    // nothing is touched after it.
    ResetSendingMessage();
    OnReadError();
}

void CLongConnectHandler::SendErrorProc()
{
    ResetSendingMessage();
    OnSendError();
}

void CLongConnectHandler::ResetSendingMessage()
{
    // Only the head can be partly written, since a later block is started when the one before it
    // is complete. Setting its count to 0 makes the next connection get the whole frame.
    if (m_pHead)
        m_pHead->m_nSent = 0;
}

// ---------------------------------------------------------------- writing

bool CLongConnectHandler::CanQueue(uint32_t length) const
{
    // A block that exactly reaches the byte cap is still taken. The sum is 64 bits wide, so adding
    // a 32-bit length does not wrap in practice.
    if (m_nCachedNum >= MAX_CACHED_ITEMS || m_nCachedBytes + length > m_nMaxCachedBytes) {
        ORX_LOG_PEER(ORX_LOG_INFO, "too much cached buffer in queue");
        return false;
    }
    return true;
}

int CLongConnectHandler::CacheBufferToQueue(const char *data, uint32_t length)
{
    // Item and payload share one malloc block, so the single free in PopFront releases both.
    void *block = std::malloc(sizeof(CSendingMessageQueueItem) + length);
    if (!block) {
        ORX_LOG_ERROR("Failed to malloc memory length:%u", length);
        return -1;
    }
    auto *item = new (block) CSendingMessageQueueItem;
    item->m_pNext = nullptr;
    item->m_nLength = length;
    item->m_nSent = 0;
    if (length)
        std::memcpy(item->Payload(), data, length);
    if (m_pTail)
        m_pTail->m_pNext = item;
    else
        m_pHead = item;
    m_pTail = item;
    ++m_nCachedNum;
    m_nCachedBytes += length;
    return 0;
}

// Needs a non-empty queue. The tail is cleared together with the last item, or the next
// CacheBufferToQueue would link behind freed memory.
void CLongConnectHandler::PopFront()
{
    CSendingMessageQueueItem *item = m_pHead;
    m_pHead = item->m_pNext;
    if (!m_pHead)
        m_pTail = nullptr;
    --m_nCachedNum;
    m_nCachedBytes -= item->m_nLength;
    std::free(item);
}

void CLongConnectHandler::TakeCachedMessages(std::deque<std::string> &out)
{
    // Brings a stray block to the head of the queue, so it is handed back too and in its place.
    // Blocks are copied at full length, whatever part of them was already written.
    CloseSendGate();
    while (m_pHead) {
        out.emplace_back(m_pHead->Payload(), m_pHead->m_nLength);
        PopFront();
    }
}

int CLongConnectHandler::SendMessageImpl(CSendingMessageQueueItem *item)
{
    // For an item of 1000 bytes with 300 sent, 700 are offered; if the socket takes 200, the count
    // becomes 500 and the result is 1. An empty item is complete without a write.
    const uint32_t left = item->m_nLength - item->m_nSent;
    if (left == 0)
        return 0;
    int n = SendOrxMessage(item->Payload() + item->m_nSent, left, m_hSocket);
    if (n < 0)
        return -1;
    item->m_nSent += static_cast<uint32_t>(n);
    return item->m_nSent == item->m_nLength ? 0 : 1;
}

void CLongConnectHandler::AdoptStray_l()
{
    m_pGate->fd = ACE_INVALID_HANDLE;
    CSendingMessageQueueItem *item = m_pGate->stray;
    if (!item)
        return;
    m_pGate->stray = nullptr;
    // It was written while nothing was queued, so it goes first.
    item->m_pNext = m_pHead;
    m_pHead = item;
    if (!m_pTail)
        m_pTail = item;
    // The caps are not checked here: part of this block is already on the wire, so its rest has to
    // follow.
    ++m_nCachedNum;
    m_nCachedBytes += item->m_nLength;
}

void CLongConnectHandler::CloseSendGate()
{
    if (!m_pGate)
        return;
    std::lock_guard<std::mutex> g(m_pGate->mutex);
    AdoptStray_l();
}

void CLongConnectHandler::OpenSendGateIfIdle()
{
    if (!m_pGate)
        return;
    std::lock_guard<std::mutex> g(m_pGate->mutex);
    // Each condition keeps the order of blocks: a message still posted, a stray or a queued block
    // would be overtaken by a direct write from another thread.
    if (m_pGate->posted == 0 && !m_pGate->stray && !m_pHead && m_hSocket != ACE_INVALID_HANDLE)
        m_pGate->fd = m_hSocket;
}

void CLongConnectHandler::FlushStray()
{
    // The gate stays closed after this call; the caller reopens it with OpenSendGateIfIdle once
    // its own write is done.
    CloseSendGate();
    if (m_pHead && m_hSocket != ACE_INVALID_HANDLE)
        Drain(true);
}

int CLongConnectHandler::SendHandlerMessage(const char *data, uint32_t length)
{
    if (!m_pGate)
        return SendUngated(data, length);
    // Held while writing: a sender on another thread must not write between our bytes.
    std::unique_lock<std::mutex> g(m_pGate->mutex);
    if (m_pGate->stray)
        AdoptStray_l();
    if (m_hSocket == ACE_INVALID_HANDLE || m_pHead) {
        m_pGate->fd = ACE_INVALID_HANDLE;
        g.unlock();
        return SendUngated(data, length);
    }
    int n = SendOrxMessage(data, length, m_hSocket);
    if (n >= 0 && static_cast<uint32_t>(n) == length)
        return SEND_DONE;
    // The gate closes before the mutex is released, so no other thread can write behind a
    // half-sent block. The mutex must be free by then, because OnPartialSend may end in
    // OnSendError, and a Reset in there locks it again.
    m_pGate->fd = ACE_INVALID_HANDLE;
    g.unlock();
    return OnPartialSend(data, length, n);
}

int CLongConnectHandler::SendUngated(const char *data, uint32_t length)
{
    if (m_hSocket == ACE_INVALID_HANDLE || m_pHead) {
        if (!CanQueue(length) || CacheBufferToQueue(data, length) != 0)
            return SEND_REFUSED;
        return SEND_QUEUED;
    }
    int n = SendOrxMessage(data, length, m_hSocket);
    if (n >= 0 && static_cast<uint32_t>(n) == length)
        return SEND_DONE;
    return OnPartialSend(data, length, n);
}

int CLongConnectHandler::OnPartialSend(const char *data, uint32_t length, int n)
{
    if (n >= 0) {
        // The whole block is queued with its written part counted, so that a connection
        // that breaks now sends it again whole instead of a frame without its head. It is
        // queued whatever the limits: the peer's stream must not be cut.
        if (CacheBufferToQueue(data, length) != 0) {
            // With n at 0 the peer's stream is intact and the caller simply keeps the block. With
            // n above 0 the peer holds a cut frame whose rest cannot be kept, so the connection
            // has to end.
            if (n == 0)
                return SEND_REFUSED;
            SendErrorProc();
            return SEND_REFUSED;
        }
        // The block just queued is also the head, since a direct write happens only with an empty
        // queue. With n = 300 of 1000, the next writable event goes on at byte 300.
        m_pTail->m_nSent = static_cast<uint32_t>(n);
        RegistHandler(ORX_WRITE_MASK);
        return SEND_PARTLY;
    }
    // The block is not queued: after OnSendError the connection is gone, and the caller
    // (who still holds the bytes) decides where they go.
    ORX_LOG_PEER(ORX_LOG_ERROR, "network error, failed to send message, err:%d", errno);
    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send message");
    SendErrorProc();
    return SEND_REFUSED;
}

int CLongConnectHandler::Drain(bool flush)
{
    CloseSendGate();  // nothing goes past the queue while it drains
    while (m_pHead) {
        int rc = SendMessageImpl(m_pHead);
        if (rc == 0) {
            PopFront();
            continue;
        }
        // In flush mode nobody has asked for write events yet, so it is done here. When
        // handle_output is the caller, the interest is already registered and simply stays.
        if (rc == 1) {
            if (flush)
                RegistHandler(ORX_WRITE_MASK);
            return 1;
        }
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send message");
        if (!flush)
            UnRegistHandler(ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
        // The owner may release this handler in the callback, so the loop returns without another
        // look at the queue.
        SendErrorProc();
        return -1;
    }
    return 0;
}

int CLongConnectHandler::handle_output()
{
    if (!m_pHead) {
        UnRegistHandler(ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
        OpenSendGateIfIdle();
        return 0;
    }
    // Only a drained queue drops write interest and reopens the gate. On 1 the interest stays for
    // the next writable event; on -1 the error path has already run.
    if (Drain(false) == 0) {
        UnRegistHandler(ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
        OpenSendGateIfIdle();
    }
    return 0;
}

void CLongConnectHandler::SendCacheMessage()
{
    if (!m_pHead)
        return;
    // A block cut off on the old connection goes out whole on the new one.
    ResetSendingMessage();
    Drain(true);
}
