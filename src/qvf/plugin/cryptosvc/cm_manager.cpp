/*
 * Builds command frames for the crypto device and turns its response frames into adapter calls.
 * Commands put their payload behind the header, PutHeader completes the frame and the adapter's
 * WriteAndRead takes it. Responses enter through ParseDeviceResponse, which checks lengths before
 * reading any field. Most commands share one send buffer, so a frame must be written out before
 * the next one is built.
 */
#include "qvf/plugin/cryptosvc/cm_manager.h"

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/cryptosvc/cm_transaction.h"

namespace {

const int kTraceLevel = 48;
const unsigned int kDefaultLimit = 1024;

// Header and payload numbers are big-endian, unlike the length words inside encrypted frames.
uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
// Keeps the low 16 bits; Put32 relies on this for its lower half.
void Put16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void Put32(unsigned char *p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

unsigned int RoundUp4(unsigned int n) { return (n + 3u) & ~3u; }

// A user id in its 20-byte field: right-aligned after zero bytes, or its first 20 bytes.
void PutUserId(unsigned char *field, const COrxString &id)
{
    std::memset(field, 0, CM_USER_ID_BYTES);
    // A five-character id lands in bytes 15 to 19.
    const unsigned n = id.length();
    if (n >= CM_USER_ID_BYTES)
        std::memcpy(field, id.c_str(), CM_USER_ID_BYTES);
    else
        std::memcpy(field + CM_USER_ID_BYTES - n, id.c_str(), n);
}

void PutTime(unsigned char *p) { Put32(p, tbasic_get_system_time_secs()); }

// The text of a 20-byte field: from its first non-zero byte to the next zero byte or the end.
COrxString FieldText(const unsigned char *field)
{
    // Skips the padding PutUserId puts in front; a field of zeros leaves i at 20 and gives an
    // empty text.
    unsigned i = 0;
    while (i < CM_USER_ID_BYTES && field[i] == 0)
        ++i;
    unsigned end = i;
    while (end < CM_USER_ID_BYTES && field[end] != 0)
        ++end;
    return COrxString(reinterpret_cast<const char *>(field + i), end - i);
}

} // namespace

// Overwrites the characters in place before emptying the string. The volatile pointer keeps the
// compiler from dropping writes that nothing reads afterwards.
void WipeOrxString(COrxString &text)
{
    volatile char *p = const_cast<char *>(text.c_str());
    for (unsigned i = 0; i < text.length(); ++i)
        p[i] = 0;
    text.assign("", 0);
}

// A failed allocation is not reported here: the command methods test m_pSendBuffer and return -2.
CCmManager::CCmManager(CCmAdapter *adapter)
    : m_pSendBuffer(static_cast<unsigned char *>(RcAlignedAllocWithContext(nullptr, CM_BUFFER_BYTES, 4096))),
      m_pRecvBuffer(static_cast<unsigned char *>(RcAlignedAllocWithContext(nullptr, CM_BUFFER_BYTES, 4096))),
      m_pAdapter(adapter)
{
    if (m_pSendBuffer)
        std::memset(m_pSendBuffer, 0, CM_BUFFER_BYTES);
    if (m_pRecvBuffer)
        std::memset(m_pRecvBuffer, 0, CM_BUFFER_BYTES);
}

CCmManager::~CCmManager()
{
    // The adapter must outlive this object, and gets this call whether or not Init opened a
    // device.
    if (m_pAdapter)
        m_pAdapter->CloseDevice(static_cast<unsigned char>(m_nDeviceType));
    WipeOrxString(m_strPassword);
    // The send buffer held login and password-change frames.
    if (m_pSendBuffer) {
        std::memset(m_pSendBuffer, 0, CM_BUFFER_BYTES);
        RcRelease(m_pSendBuffer);
    }
    if (m_pRecvBuffer)
        RcRelease(m_pRecvBuffer);
}

// Stores the identity that later frames carry, then opens the device. The stored values stay even
// when opening fails.
int CCmManager::Init(int deviceType, const COrxString &userId, const COrxString &password, const COrxString &path,
                     int descriptor)
{
    m_nDeviceType = deviceType;
    m_strUserId = userId;
    m_strPassword = password;
    if (!m_pAdapter)
        return -2;
    return m_pAdapter->OpenDevice(static_cast<unsigned char>(deviceType), path, descriptor);
}

// Fills the 12 header bytes and returns the size of the whole frame. The length word counts from
// offset 8 and is rounded up to four, while the last word keeps the exact payload: 37 bytes give a
// length word of 44 and a frame of 52. The buffer must therefore reach up to three bytes past the
// payload.
unsigned int CCmManager::PutHeader(unsigned char *frame, uint16_t seq, uint16_t code, unsigned int payload)
{
    const unsigned int len = RoundUp4(payload + 4);
    Put16(frame, CM_FRAME_MAGIC);
    Put16(frame + 2, len);
    Put16(frame + 4, 0);
    Put16(frame + 6, seq);
    Put16(frame + 8, code);
    Put16(frame + 10, payload);
    return len + 8;
}

// The payload must already lie behind the header in m_pSendBuffer.
int CCmManager::WriteFrame(uint16_t seq, int code, unsigned int payload, unsigned int limit)
{
    const unsigned int total = PutHeader(m_pSendBuffer, seq, static_cast<uint16_t>(code), payload);
    return m_pAdapter->WriteAndRead(code, m_pSendBuffer, total, limit);
}

// Lays out the payload for the transaction's code, with n as its length, and returns what the
// adapter's write returns. A missing transaction, adapter or buffer, an unknown code or a password
// that is too long gives -2 and nothing is written to the device.
int CCmManager::PerformTransaction(CCmTransaction *t)
{
    if (!t || !m_pAdapter || !m_pSendBuffer)
        return -2;
    ORX_LOG_INFO("%s cmd %x", "CCmManager::PerformTransaction", t->m_nCode);
    tbaisc_printf(kTraceLevel, "%s cmd %x", "CCmManager::PerformTransaction", t->m_nCode);
    unsigned char *p = m_pSendBuffer + CM_HEADER_BYTES;
    unsigned int n = 0;
    unsigned int limit = kDefaultLimit;
    switch (t->m_nCode) {
    case 0xBB01:  // upgrade password
    case 0xEE00:  // network authentication
        PutTime(p);
        p[4] = static_cast<unsigned char>(m_nDeviceType);
        PutUserId(p + 5, m_strUserId);
        n = 44;
        break;
    case 0xBB05:  // self destruct
        PutTime(p);
        n = 4;
        break;
    case 0xCC01:  // offline talk invite
        // One zero byte, 20 for the id and four for the session make 25.
        p[0] = 0;
        PutUserId(p + 1, t->m_strFirst);
        Put32(p + 21, t->m_nSessionId);
        n = 25;
        break;
    case 0xCE01:  // wake-up
        p[0] = static_cast<unsigned char>(m_nDeviceType);
        PutUserId(p + 4, m_strUserId);
        n = 24;
        limit = 36;
        break;
    case 0xCE02: {  // login
        // The frame has room for 12 bytes: a longer password is refused, never cut.
        const unsigned pw = m_strPassword.length();
        if (pw > CM_MAX_PASSWORD)
            return -2;
        PutTime(p);
        PutUserId(p + 4, m_strUserId);
        p[24] = static_cast<unsigned char>(pw);
        // The buffer still holds earlier frames, so the field is cleared first. A short password
        // is thus followed by zeros and the payload stays at 4 + 20 + 1 + 12 = 37 bytes.
        std::memset(p + 25, 0, CM_MAX_PASSWORD);
        std::memcpy(p + 25, m_strPassword.c_str(), pw);
        n = 37;
        limit = 17;
        break;
    }
    case 0xCE03: {  // change password: old in the first text, new in the second
        const unsigned a = t->m_strFirst.length(), b = t->m_strSecond.length();
        if (a > CM_MAX_PASSWORD || b > CM_MAX_PASSWORD)
            return -2;
        PutTime(p);
        // The two texts follow each other without padding, so these lengths are what separates
        // them: 6 and 8 characters start at offsets 6 and 12 and give n = 20.
        p[4] = static_cast<unsigned char>(a);
        p[5] = static_cast<unsigned char>(b);
        std::memcpy(p + 6, t->m_strFirst.c_str(), a);
        std::memcpy(p + 6 + a, t->m_strSecond.c_str(), b);
        n = 6 + a + b;
        limit = 18;
        break;
    }
    case 0xCE04:  // release key
        PutTime(p);
        PutUserId(p + 4, m_strUserId);
        Put32(p + 24, t->m_nSessionId);
        n = 28;
        limit = 41;
        break;
    case 0xCE05:  // enter low-power mode
        // No payload: the frame is the 12-byte header alone, with a length word of 4.
        n = 0;
        limit = 4;
        break;
    case 0xCE0F:  // reset password
        PutTime(p);
        PutUserId(p + 4, m_strUserId);
        n = 24;
        limit = 20;
        break;
    case 0xDD04:
    case 0xDD05:
    case 0xDD06:  // bind, unbind, query the bound user
        PutUserId(p, m_strUserId);
        n = 20;
        break;
    case 0xEE01:  // apply key
        p[0] = 0;
        // Only the low byte of the value is sent.
        p[1] = static_cast<unsigned char>(t->m_nValue);
        p[2] = p[3] = 0;
        PutUserId(p + 4, m_strUserId);
        Put32(p + 24, t->m_nSessionId);
        // Here the time closes the payload instead of opening it.
        PutTime(p + 28);
        n = 32;
        break;
    default:
        return -2;
    }
    // The limits set above need not be multiples of four: 17 becomes 20 and 41 becomes 44.
    return WriteFrame(t->m_nSeq, t->m_nCode, n, RoundUp4(limit));
}

// Same path as peer data, under a fixed code.
int CCmManager::SendServerData(const unsigned char *data, int length)
{
    return SendPeerData(0xBB06, data, length);
}

int CCmManager::SendPeerData(int code, const unsigned char *data, int length)
{
    // The last 8 bytes are kept free, which covers the padding PutHeader counts in. An empty
    // payload is allowed, even with a null pointer.
    if (!m_pAdapter || !m_pSendBuffer || length < 0 || (length > 0 && !data) ||
        length > CM_BUFFER_BYTES - CM_HEADER_BYTES - 8)
        return -2;
    if (length)
        std::memcpy(m_pSendBuffer + CM_HEADER_BYTES, data, static_cast<size_t>(length));
    // Carries the current sequence number, as there is no transaction here to supply one.
    return WriteFrame(m_nCurrentSeq, code, static_cast<unsigned int>(length), kDefaultLimit);
}

// Sends one block behind 12 bytes of fields: mode, kind, time, session and length. A block that is
// not lent is copied into the send buffer; a lent one is framed where it lies.
int CCmManager::Block(int code, uint16_t seq, uint32_t sessionId, int networkMode, int kind,
                      const unsigned char *data, int length, unsigned int limit, bool lent)
{
    if (!m_pAdapter || !m_pSendBuffer || length < 0 || (length > 0 && !data) ||
        length > CM_BUFFER_BYTES - CM_HEADER_BYTES - 12 - 8)
        return -2;
    // The block where it lies: its front borrowed for the command's fields (the caller's
    // bytes, put back once the device has answered), no copy of the block.
    unsigned char saved[CM_BLOCK_FRONT];
    unsigned char *frame = m_pSendBuffer;
    if (lent && length > 0) {
        // A lent block needs CM_BLOCK_FRONT writable bytes before it. That size must equal the
        // header plus the 12 field bytes, or the fields would not end exactly where the block
        // begins. An empty block takes the send buffer even when lent.
        frame = const_cast<unsigned char *>(data) - CM_BLOCK_FRONT;
        std::memcpy(saved, frame, sizeof saved);
    }
    unsigned char *p = frame + CM_HEADER_BYTES;
    p[0] = static_cast<unsigned char>(networkMode);
    p[1] = static_cast<unsigned char>(kind);
    // A non-zero m_nBlockTime replaces the system clock.
    Put32(p + 2, m_nBlockTime ? m_nBlockTime : tbasic_get_system_time_secs());
    Put32(p + 6, sessionId);
    Put16(p + 10, static_cast<uint32_t>(length));
    if (frame == m_pSendBuffer) {
        if (length)
            std::memcpy(p + 12, data, static_cast<size_t>(length));
        return WriteFrame(seq, code, static_cast<unsigned int>(length) + 12, limit);
    }
    const unsigned int total = PutHeader(frame, seq, static_cast<uint16_t>(code), static_cast<unsigned int>(length) + 12);
    const int r = m_pAdapter->WriteAndRead(code, frame, total, limit);
    // Put back whatever the result was. The adapter must be done with the frame when WriteAndRead
    // returns, since its header is gone from here on.
    std::memcpy(frame, saved, sizeof saved);
    return r;
}

int CCmManager::EncryptBlock(uint16_t seq, uint32_t sessionId, int networkMode, int kind,
                             const unsigned char *data, int length, bool lent)
{
    // Leaves up to 140 bytes more than the input, rounded up to four: a block of 100 gives 240. A
    // negative length wraps here, but Block refuses it before the limit is used.
    return Block(0xFF01, seq, sessionId, networkMode, kind, data, length,
                 (static_cast<unsigned int>(length) + 143u) & ~3u, lent);
}

int CCmManager::DecryptBlock(uint16_t seq, uint32_t sessionId, int networkMode, int kind,
                             const unsigned char *data, int length, bool lent)
{
    // Decryption gets a smaller allowance of 12 bytes, rounded the same way: 100 gives 112.
    return Block(0xFF02, seq, sessionId, networkMode, kind, data, length,
                 (static_cast<unsigned int>(length) + 15u) & ~3u, lent);
}

// Checks one response frame and passes its content to the adapter. A corrupted frame gives -12.
// Block output returns the adapter's own result; the other answers return 0 whatever the adapter
// says.
int CCmManager::ParseDeviceResponse(unsigned char *frame, unsigned int frameLength)
{
    if (!frame || frameLength < CM_HEADER_BYTES || Get16(frame) != CM_FRAME_MAGIC) {
        ORX_LOG_ERROR("ParseDeviceResponse error, corrupted data!!!");
        return -12;
    }
    const uint16_t seq = Get16(frame + 6);
    const unsigned int code = Get16(frame + 8);
    const unsigned int payload = Get16(frame + 10);
    // Every field below lies inside the payload, and the payload inside the bytes we have.
    static const struct {
        unsigned int code;
        unsigned int minPayload;
    } kNeeds[] = {{0xFF11, 4}, {0xFF12, 4},  // the block answers first: they are nearly all
                  {0xBB12, 1}, {0xBB15, 1}, {0xBB16, 1}, {0xCC11, 5}, {0xCC21, 5}, {0xCC12, 5}, {0xCC22, 5},
                  {0xCE11, 14}, {0xCE12, 1}, {0xCE14, 1}, {0xCE15, 1}, {0xCE1F, 1}, {0xDD14, 1}, {0xDD15, 1},
                  {0xEE12, 1}, {0xCE13, 2}, {0xDD16, 21}, {0xEE14, 7}};
    // A code without an entry keeps 0, passes the payload test and ends in the default case.
    unsigned int need = 0;
    for (const auto &n : kNeeds)
        if (n.code == code) {
            need = n.minPayload;
            break;
        }
    // Bytes after the payload, such as padding, are accepted, but a payload of 5 in a 16-byte
    // frame needs 17 and is refused.
    if (CM_HEADER_BYTES + payload > frameLength || payload < need) {
        ORX_LOG_ERROR("ParseDeviceResponse error, corrupted data!!!");
        return -12;
    }
    if (!m_pAdapter)
        return 0;
    const unsigned char *body = frame + CM_HEADER_BYTES;
    // An unknown code may come with an empty payload, so its first byte is not read.
    const int r = need ? body[0] : 0;
    unsigned char *data = frame + CM_HEADER_BYTES + 1;
    switch (code) {
    case 0xBB12:
    case 0xBB15:
    case 0xCE12:
    case 0xCE14:
    case 0xCE15:
    case 0xCE1F:
    case 0xDD14:
    case 0xDD15:
    case 0xEE12:
        m_pAdapter->OnDeviceNotify(seq, code, r, 0, COrxString());
        return 0;
    case 0xBB16:
        // The result byte is left out; with a payload of 1 the length passed is 0.
        m_pAdapter->SendData2Kdc(data, static_cast<int>(payload - 1));
        return 0;
    case 0xCC11:
    case 0xCC21:
    case 0xCC12:
    case 0xCC22: {
        static const char *const kNames[] = {"kCmMsgIdOfflineTalkInvite", "kCmMsgIdOfflineTalkConfirm",
                                             "kCmMsgIdOfflineTalkAccept", "kCmMsgIdOfflineTalkRsp"};
        const int idx = code == 0xCC11 ? 0 : code == 0xCC12 ? 1 : code == 0xCC21 ? 2 : 3;
        tbaisc_printf(kTraceLevel, "%s", kNames[idx]);
        // The session is read from the same bytes that are forwarded, so the peer data still
        // begins with it.
        const uint32_t session = Get32(data);
        // 0xCC11 and 0xCC21 are only forwarded and 0xCC22 is only notified. 0xCC12 does both, with
        // the peer data going out before the notification.
        if (code != 0xCC22)
            m_pAdapter->SendData2Peer(session, code, data, static_cast<int>(payload - 1));
        if (code == 0xCC12 || code == 0xCC22)
            m_pAdapter->OnDeviceNotify(seq, code, r, session, COrxString());
        return 0;
    }
    case 0xCE11:
        // The result comes last in this answer, after the number in bytes 9 to 12, hence the
        // minimum of 14.
        m_pAdapter->OnDeviceNotify(seq, code, body[13], Get32(body + 9), COrxString());
        return 0;
    case 0xCE13:
        m_pAdapter->OnDeviceNotify(seq, code, r, body[1], COrxString());
        return 0;
    case 0xDD16:
        // The result byte and a 20-byte field make the 21 bytes required above.
        m_pAdapter->OnDeviceNotify(seq, code, r, 0, FieldText(body + 1));
        return 0;
    case 0xEE14:
        m_pAdapter->OnDeviceNotify(seq, code, r, Get32(body + 3), COrxString());
        return 0;
    case 0xFF11:
    case 0xFF12: {
        const bool enc = code == 0xFF11;
        // Results from 16 up are failures and reach the adapter as a null block with a failure
        // flag, so the sequence number still gets its answer. Lower values go on as output.
        if (r >= 16) {
            ORX_LOG_ERROR(enc ? "encrypt error %d" : "decrypt error %d", r);
            tbaisc_printf(kTraceLevel, enc ? "encrypt error %d" : "decrypt error %d", r);
            return m_pAdapter->OnDeviceOutput(seq, nullptr, 0, enc ? 0x1001 : 0x1002);
        }
        // Encrypted output fills the payload after its four leading bytes, while decrypted output
        // states its own length. With a payload of 20, encryption yields 16 bytes, and a stated
        // decrypted length of 17 is refused below.
        unsigned int len = enc ? payload - 4 : Get16(body + 2);
        if (4 + len > payload) {
            ORX_LOG_ERROR("ParseDeviceResponse error, corrupted data!!!");
            return -12;
        }
        // The output starts after the header and those four bytes and is passed in place, so the
        // pointer is good only as long as the caller's frame.
        return m_pAdapter->OnDeviceOutput(seq, frame + 16, static_cast<int>(len), enc ? 1 : 2);
    }
    default: {
        ORX_LOG_ERROR("unrecognized command[%d]", code);
        tbaisc_printf(kTraceLevel, "unrecognized command[%d]", code);
        // An unknown code is logged and skipped; it does not count as a corrupted frame.
        return 0;
    }
    }
}
