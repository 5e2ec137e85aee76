// Call sessions and the frame path: start and stop of a session (online key, offline talk,
// group calls), media frames cut into blocks for the device and its output put back together,
// instant-message texts and files through the same path, and the throughput lines.
//
// A frame is one transaction over consecutive sequence numbers first .. end-1, one per block.
// Each block's output lands in its own slot of the output block (by block index), so answers
// may come in any order; once every block has answered the slots are closed up into the
// encrypted-frame format (16-bit little-endian length, then the device's output, per block) or
// the plain bytes, behind the sender's head room. Any block that fails fails the whole frame.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ace/OS_NS_stdlib.h"
#include "orx/base64.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/cryptosvc/cm_frame_format.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"

namespace {

const int kTraceLevel = kCmTraceLevel;
// The two directions are also the values of m_nCmProcCmd: requests are compared with
// kDirectionEncrypt and replies carry either one, so renumbering them changes the messages.
const int kDirectionEncrypt = 1;
const int kDirectionDecrypt = 2;

// The low byte comes first: bytes 0x34 0x12 read as 0x1234. IssueFrame reads the length word in
// front of each encrypted block with it.
uint16_t GetLe16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Keeps the low 16 bits of v, so a block's output must be shorter than 65536 bytes for GetLe16 to
// read the same length back.
void PutLe16(unsigned char *p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The throughput counters of the process, one set each way.
struct Throughput {
    // Input bytes of the requests since the last log line, counted from the request itself, so
    // refused requests are in it too.
    uint32_t bytes = 0;
    // Time spent inside the request handlers, summed; the wait for answers that arrive after a
    // handler has returned is not part of it.
    uint32_t ms = 0;
    // Counted for encryption; the decrypt set leaves it at 0.
    uint32_t frames = 0;
    // Tick of the last log line. It starts at 0, so the first request logs at once if the tick
    // count has already reached QVF_CM_THROUGHPUT_MS.
    uint32_t lastLog = 0;
};
// Shared by every CCryptosvc in the process. No lock guards the two sets, so CountThroughput must
// not run on two threads at once.
Throughput g_encrypted;
Throughput g_decrypted;

// Kind 3 is a text and kind 4 a file, as the CCmMsgProcessIMReq handler assigns them. Frames of
// these kinds are answered with CCmMsgProcessIMRsp, other kinds with the encrypt or decrypt
// response.
bool IsMessageKind(int kind)
{
    return kind == 3 || kind == 4;
}

} // namespace

// ---------------------------------------------------------------- the session map

void CCryptosvc::AddSession(unsigned int sessionId, CCmSession *session)
{
    // No reference is added here: the map takes the session as it is given and calls Release() on
    // it when it is replaced or removed.
    if (!session)
        return;
    // The id kept in the session must stay equal to its key in the map, because RemoveSession
    // finds the entry through it.
    session->m_nSessionId = sessionId;
    auto it = m_sessions.find(sessionId);
    if (it != m_sessions.end()) {
        // Adding the same session again changes nothing. Without this test the Release() below
        // would give up the reference of the very session that is being stored.
        if (it->second == session)
            return;
        it->second->Release();
    }
    m_sessions[sessionId] = session;
}

// The pointer is lent without a reference of its own and holds as long as the session stays in the
// map; an unknown id gives null.
CCmSession *CCryptosvc::GetSession(unsigned int sessionId)
{
    auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second;
}

// The entry is found by the session's id and the session held there is released. The pointer
// passed in must not be used afterwards, unless the caller has a reference of its own.
void CCryptosvc::RemoveSession(CCmSession *session)
{
    if (!session)
        return;
    auto it = m_sessions.find(session->m_nSessionId);
    if (it == m_sessions.end())
        return;
    CCmSession *held = it->second;
    // The entry goes before the Release(), so the map does not hold a pointer to a session that
    // may just have been destroyed.
    m_sessions.erase(it);
    held->Release();
}

// Takes the first entry until none is left, since RemoveSession erases from the map and would
// invalidate a running iterator. The loop ends because each session's m_nSessionId still matches
// its key; a changed id would leave the entry in place.
void CCryptosvc::RemoveAllSession()
{
    while (!m_sessions.empty())
        RemoveSession(m_sessions.begin()->second);
}

// ---------------------------------------------------------------- start and stop

int CCryptosvc::OnOrxService(CCmMsgStartSessionReq &req, const COrxMsgAddr &source)
{
    // A start either opens a transaction whose answer brings the reply later, waits for the peer,
    // or falls through to the notification at the end. Each early return of 0 therefore means that
    // the requester has not been answered yet.
    const unsigned int id = static_cast<unsigned int>(req.m_nSessionId);
    CCmSession *session = GetSession(id);
    if (!session) {
        // An id already in the map keeps its session and has its fields set anew. A start that
        // fails further down leaves the session in the map, where a stop or another start finds
        // it.
        session = new CCmSession;
        AddSession(id, session);
    }
    ORX_LOG_INFO("[%p] recv CCmMsgStartSessionReq, SessionId[%d], UserId[%s], CallType[%u], NetworkMode[%d] "
                 "PeerId[%s] PeerAddr[%s]",
                 static_cast<void *>(this), req.m_nSessionId, req.m_strUserId.c_str(), req.m_nCallType,
                 req.m_nNetworkMode, req.m_strPeerId.c_str(), req.m_strPeerAddr.c_str());
    int r = 0;
    if (!m_pManager) {
        ORX_LOG_ERROR("CmManager %s, SessionId[%d], allocate session %s", "is NULL", req.m_nSessionId, "success");
        r = CM_RESULT_GENERIC;
    } else {
        // The requester and the call's fields are set before any transaction is performed, because
        // OnOfflineTalkResult reads m_requester and m_bInitiator when the answer comes.
        session->m_requester = source;
        session->m_nCallType = static_cast<uint8_t>(req.m_nCallType);
        session->m_nNetworkMode = static_cast<uint8_t>(req.m_nNetworkMode);
        session->m_bInitiator = static_cast<uint8_t>(req.m_nParam1);
        session->m_nParam = static_cast<uint16_t>(req.m_nParam2);
        session->m_strPeerId = req.m_strPeerId;
        session->m_nState = 2;
        if (session->m_nNetworkMode == 1) {
            // This result stands if no transaction can be allocated; otherwise PerformTransaction
            // replaces it. The offline branch below does the same.
            r = CM_RESULT_INVALID_PARAM;
            if (CCmTransaction *t = AllocateTransaction(0xEE01, session->m_nCallType, id))
                r = PerformTransaction(t, source);
            if (r == 0)
                return 0;  // the key's answer brings the reply
            ORX_LOG_ERROR("[%p], SessionId[%d], apply key failed", static_cast<void *>(this), req.m_nSessionId);
        } else {
            session->m_strPeerAddr = req.m_strPeerAddr;
            // For call type 1 the initiator sends the invite with the peer's id, while the other
            // side sends nothing and waits.
            if (session->m_nCallType == 1 && session->m_bInitiator) {
                r = CM_RESULT_INVALID_PARAM;
                if (CCmTransaction *t = AllocateTransaction(0xCC01, 0, id)) {
                    t->m_strFirst = req.m_strPeerId;
                    r = PerformTransaction(t, source);
                }
                if (r == 0)
                    return 0;  // the device's confirmation brings the reply
                ORX_LOG_ERROR("[%p], SessionId[%d], initiate offline talk failed", static_cast<void *>(this),
                              req.m_nSessionId);
            } else if (session->m_nCallType == 1) {
                ORX_LOG_INFO("Wait for talk invite");
                return 0;  // the peer's invite and the device's answer bring the reply
            } else if (session->m_nCallType == 2) {
                // A group call needs no transaction: it takes state 3 at once, the state
                // OnOfflineTalkResult sets on success, and the reply carries CM_RESULT_GROUP
                // instead of 0.
                session->m_nState = 3;
                r = CM_RESULT_GROUP;
            } else {
                ORX_LOG_ERROR("[%p], SessionId[%d], invalid call type", static_cast<void *>(this),
                              req.m_nSessionId);
                r = CM_RESULT_INVALID_PARAM;
            }
        }
    }
    SendNotifyMessageA(source, CM_REPLY_START_SESSION, r, COrxString("start session "), id, COrxString());
    return 0;
}

// The session leaves the map whether or not the stop transaction could be performed. The
// notification is sent from here when the result is not 0, which includes an unknown id
// (CM_RESULT_INVALID_PARAM); a performed transaction sends nothing at this point.
int CCryptosvc::OnOrxService(CCmMsgStopSessionReq &req, const COrxMsgAddr &source)
{
    int r = CM_RESULT_INVALID_PARAM;
    if (CCmSession *session = GetSession(req.m_nSessionId)) {
        ORX_LOG_INFO("[%p] SessionId[%d], recv CCmMsgStopSessionReq, SessionState<%ld>", static_cast<void *>(this),
                     req.m_nSessionId, static_cast<long>(session->m_nState));
        if (session->m_nSessionId != 0) {
            // The transaction is given the session's id and not its pointer, since the session is
            // removed right after.
            if (CCmTransaction *t = AllocateTransaction(0xCE04, 0, session->m_nSessionId))
                r = PerformTransaction(t, source);
            else
                r = CM_RESULT_INVALID_PARAM;
        }
        RemoveSession(session);
    }
    if (r != 0)
        SendNotifyMessageA(source, CM_REPLY_STOP_SESSION, r, COrxString("stop session "), req.m_nSessionId,
                           COrxString());
    return 0;
}

// Ends the offline branches of the start request by answering the requester stored in the session.
// Code 0xCC12 belongs to the initiating side and any other code to the answering side; a result
// for the wrong side or for an unknown session is ignored. Whatever the non-zero result was, the
// requester gets CM_RESULT_GENERIC and the session state -1.
void CCryptosvc::OnOfflineTalkResult(unsigned int code, int result, unsigned int sessionId)
{
    CCmSession *session = GetSession(sessionId);
    const bool initiator = code == 0xCC12;
    if (!session || (session->m_bInitiator != 0) != initiator)
        return;
    session->m_nState = result == 0 ? 3 : -1;
    SendNotifyMessageA(session->m_requester, CM_REPLY_START_SESSION, result == 0 ? 0 : CM_RESULT_GENERIC,
                       COrxString(initiator ? "offline talk confirm " : "offline talk response "), sessionId,
                       COrxString());
}

// ---------------------------------------------------------------- media frames

void CCryptosvc::CountThroughput(bool encrypt, unsigned int bytes, uint32_t startTick)
{
    Throughput &c = encrypt ? g_encrypted : g_decrypted;
    const uint32_t now = tbasic_get_tick_count();
    c.bytes += bytes;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    c.ms += now - startTick;
    if (encrypt)
        ++c.frames;
    // Requests in between just add up; the counters are kept until a line is due.
    if (now - c.lastLog < QVF_CM_THROUGHPUT_MS)
        return;
    // No time spent: the rate is printed as 0 rather than divided by zero.
    const double kbps = c.ms ? encrypt ? c.bytes * 8000.0 / (c.ms * 1024.0) : c.bytes * 8.0 / c.ms : 0.0;
    // The amount for the interval in units of 1024 bits: 128000 bytes give 1000.00. The rate above
    // uses the same unit for encryption but 1000 bits for decryption, so 128000 bytes in 1000 ms
    // print as 1000.00 and 1024.00.
    const double kbits = c.bytes * 8.0 / 1024.0;
    const int queued = m_nRemain;
    if (encrypt) {
        ORX_LOG_INFO("AvgEncBW:%.2f kbps, EncBytes:%.2f kbps, EncCost:%d ms, EncFrames:%d, QueuedItems:%d", kbps,
                     kbits, static_cast<int>(c.ms), static_cast<int>(c.frames), queued);
        tbaisc_printf(kTraceLevel, "AvgEncBW:%.2f kbps, EncBytes:%.2f kbps, EncCost:%d ms, EncFrames:%d, QueuedItems:%d",
                      kbps, kbits, static_cast<int>(c.ms), static_cast<int>(c.frames), queued);
    } else {
        ORX_LOG_INFO("AvgDecBW:%.2f kbps, DecBytes:%.2f kbps, DecCost:%d ms, QueuedItems:%d", kbps, kbits,
                     static_cast<int>(c.ms), queued);
        tbaisc_printf(kTraceLevel, "AvgDecBW:%.2f kbps, DecBytes:%.2f kbps, DecCost:%d ms, QueuedItems:%d", kbps,
                      kbits, static_cast<int>(c.ms), queued);
    }
    // All three sums restart together, so the next line covers just the time since this one.
    c.bytes = c.ms = c.frames = 0;
    c.lastLog = now;
}

// The sender's data goes back exactly one way from here: on a non-zero result this method calls
// the release function itself, and on 0 the frame path has taken over and the reply or FailFrame
// hands it back. An unknown session counts as a failure, so the data is released then too.
int CCryptosvc::OnOrxService(CCmMsgEncryptReq &req, const COrxMsgAddr &source)
{
    const uint32_t start = tbasic_get_tick_count();
    const FrameReleaseFn release = reinterpret_cast<FrameReleaseFn>(req.m_pfnRelease.m_ptr);
    CCmSession *session = GetSession(req.m_nCryptoSessionID);
    int r = CM_RESULT_INVALID_PARAM;
    if (session)
        r = EncryptFrame(session, static_cast<unsigned char>(req.m_nDataKind),
                         static_cast<unsigned char *>(req.m_pData.m_ptr), req.m_nDataLen, req.m_nHeadRoom,
                         req.m_pUserData.m_ptr, 0, source, release);
    else
        ORX_LOG_WARNING("[%p] CCmMsgEncryptReq for unknown session %u", static_cast<void *>(this),
                        req.m_nCryptoSessionID);
    if (r != 0 && release)
        release(req.m_pUserData.m_ptr);
    // The time covers the whole issue, including answers the device gives while a block is being
    // written.
    CountThroughput(true, req.m_nDataLen, start);
    return 0;
}

// Follows the same release rule as the encrypt request. The bytes counted are those of the
// encrypted frame, length words included.
int CCryptosvc::OnOrxService(CCmMsgDecryptReq &req, const COrxMsgAddr &source)
{
    const uint32_t start = tbasic_get_tick_count();
    const FrameReleaseFn release = reinterpret_cast<FrameReleaseFn>(req.m_pfnRelease.m_ptr);
    CCmSession *session = GetSession(req.m_nCryptoSessionID);
    int r = CM_RESULT_INVALID_PARAM;
    if (session)
        r = DecryptFrame(session, static_cast<unsigned char>(req.m_nDataKind),
                         static_cast<unsigned char *>(req.m_pData.m_ptr), req.m_nDataLen, req.m_nHeadRoom,
                         req.m_pUserData.m_ptr, 0, source, release);
    else
        ORX_LOG_WARNING("[%p] CCmMsgDecryptReq for unknown session %u", static_cast<void *>(this),
                        req.m_nCryptoSessionID);
    if (r != 0 && release)
        release(req.m_pUserData.m_ptr);
    CountThroughput(false, req.m_nDataLen, start);
    return 0;
}

int CCryptosvc::CheckEncryptFrame(const unsigned char *data, unsigned int length)
{
    return CmCheckEncryptFrame(data, length);
}

int CCryptosvc::EncryptFrame(CCmSession *session, unsigned char kind, unsigned char *data, unsigned int length,
                             unsigned int headroom, void *user, unsigned int msgValue, const COrxMsgAddr &requester,
                             FrameReleaseFn release)
{
    return IssueFrame(true, session, kind, data, length, headroom, user, msgValue, requester, release);
}

int CCryptosvc::DecryptFrame(CCmSession *session, unsigned char kind, unsigned char *data, unsigned int length,
                             unsigned int headroom, void *user, unsigned int msgValue, const COrxMsgAddr &requester,
                             FrameReleaseFn release)
{
    return IssueFrame(false, session, kind, data, length, headroom, user, msgValue, requester, release);
}

// Cuts the frame into blocks, reserves one output block with a slot for each, and hands the blocks
// to the device under one transaction. A result of 0 means that every block was accepted: the
// frame may still be waiting for answers, or may be complete with its transaction already gone. On
// any other result nothing is kept and the caller must give the data back.
int CCryptosvc::IssueFrame(bool encrypt, CCmSession *session, unsigned char kind, unsigned char *data,
                           unsigned int length, unsigned int headroom, void *user, unsigned int msgValue,
                           const COrxMsgAddr &requester, FrameReleaseFn release)
{
    if (!m_pManager || !data || length == 0)
        return CM_RESULT_DEVICE_IO;
    // Held in 64 bits so that the sums and products below cannot overflow before they are compared
    // with the limits.
    const uint64_t block = m_nBlockSize ? m_nBlockSize : static_cast<uint32_t>(QVF_CM_DEFAULT_BLOCK_SIZE);
    // The slots: encrypt gives each block B + 128 bytes; decrypt gives each block the room its
    // input took (length word and bytes), which its plain output never exceeds.
    // Built in a kept vector that trades places with the pooled transaction's: no allocation
    // per frame once both have grown.
    std::vector<uint32_t> &slots = m_slotScratch;
    slots.clear();
    uint64_t capacity = 0;
    if (encrypt) {
        // Rounds up. With blocks of 1024 and an overhead of 128 bytes, 2500 bytes make 3 blocks of
        // 1024, 1024 and 452, a capacity of 3456 and slot starts 0, 1152, 2304, 3456.
        const uint64_t n = (length + block - 1) / block;
        if (n > QVF_CM_MAX_FRAME_BLOCKS)
            return CM_RESULT_MEMORY;
        capacity = (block + QVF_CM_BLOCK_OVERHEAD) * n;
        slots.reserve(static_cast<size_t>(n) + 1);
        // One entry more than there are blocks: the last is the end of the last slot, so a slot's
        // size is the difference of two neighbours and the block count is size() - 1.
        for (uint64_t i = 0; i <= n; ++i)
            slots.push_back(static_cast<uint32_t>(i * (block + QVF_CM_BLOCK_OVERHEAD)));
    } else {
        // The whole frame is walked before anything is allocated, so a malformed one is refused
        // with no block sent. The loop below relies on this when it reads the length words without
        // a bounds test.
        const int r = CmWalkEncryptFrame(data, length, QVF_CM_MAX_CIPHER_BLOCK, QVF_CM_MAX_FRAME_BLOCKS, slots);
        if (r != 0)
            return r;
        capacity = length;
    }
    if (headroom + capacity >= RC_MAX_BLOCK_SIZE)
        return CM_RESULT_MEMORY;
    void *output = RcAllocWithContext(nullptr, static_cast<size_t>(headroom + capacity));
    if (!output)
        return CM_RESULT_MEMORY;
    // Texts and files may come without a session; they go out under QVF_CRYPTO_NO_SESSION with
    // network mode 2.
    const uint32_t sessionId = session ? session->m_nSessionId : QVF_CRYPTO_NO_SESSION;
    const int networkMode = session ? session->m_nNetworkMode : 2;
    CCmTransaction *t = AllocateTransaction(encrypt ? 0xFF01 : 0xFF02, static_cast<unsigned int>(capacity), sessionId);
    if (!t) {
        // The transaction does not own the output yet, so it has to be released by hand here. Once
        // m_pOutput is set, RemoveTransaction takes care of it.
        RcRelease(output);
        return CM_RESULT_MEMORY;
    }
    const size_t blocks = slots.size() - 1;
    t->m_pOutput = output;
    t->m_nHeadroom = static_cast<int>(headroom);
    t->m_nCapacity = static_cast<uint32_t>(capacity);
    t->m_nOffset = 0;
    t->m_nFirstSeq = t->m_nSeq;
    // Wraps at 16 bits like the sequence numbers themselves: first 65534 with 4 blocks ends at 2.
    t->m_nEndSeq = static_cast<uint16_t>(t->m_nSeq + blocks);
    t->m_requester = requester;
    t->m_nKind = kind;
    t->m_nInputLength = static_cast<int>(length);
    t->m_nMsgValue = msgValue;
    t->m_pfnRelease = release;
    // For kind 4 user is the text of the destination path, which ReplyMessageFrame opens later.
    // For the other kinds it is an opaque pointer that goes back to the sender in the reply or
    // through the release function.
    if (kind == 4 && user)
        t->m_strSecond = COrxString(static_cast<const char *>(user));
    else
        t->m_pUser = user;
    // The slots are empty from here on, so the block count was taken before. The scratch vector
    // must be free again before the first block goes out, because an answer's callback may issue
    // another frame that uses it.
    t->m_slotStart.swap(slots);
    slots.clear();
    // -1 marks a block without an answer; OnDeviceOutput takes any value from 0 up as answered.
    t->m_slotLength.assign(blocks, -1);
    // Copied out because the answer to the last block can remove the transaction inside the loop;
    // after that t must not be read.
    const uint16_t first = t->m_nFirstSeq;
    UpdateAccessTick();
    // The local device answers each block inside its write, so a block's command can be built
    // around it in the frame itself: its front is the block before, already answered, and is
    // put back before the next. Not the first block (its front is not the frame's) nor the
    // last (its answer completes the frame, and the reply hands the frame back).
    const bool lend = m_pManager->GetDeviceType() != 1;
    // m_pIssuing tells OnDeviceOutput that a failing answer belongs to a frame still being issued.
    // The former value is put back at the end, since issues can nest.
    CCmTransaction *previous = m_pIssuing;
    m_pIssuing = t;
    const uint32_t outerTime = m_pManager->GetBlockTime();  // an issue from inside an answer
    // One clock reading serves all blocks of the frame.
    m_pManager->SetBlockTime(tbasic_get_system_time_secs());
    int r = 0;
    unsigned int offset = 0;
    for (size_t i = 0; i < blocks && r == 0; ++i) {
        // The first block uses the transaction's own number. The numbers must follow each other
        // without gaps, as OnDeviceOutput gets the block index by subtracting the first one.
        const uint16_t seq = i == 0 ? first : GenerateSessionId(false);
        unsigned int n;
        const unsigned char *p;
        if (encrypt) {
            // Full blocks until the rest is shorter: in the example of 2500 bytes the third block
            // starts at 2048 and has 452.
            n = static_cast<unsigned int>(length - offset < block ? length - offset : block);
            p = data + offset;
            offset += n;
        } else {
            n = GetLe16(data + offset);
            p = data + offset + 2;
            offset += 2 + n;
        }
        // Besides its place in the frame, a lent block needs CM_BLOCK_FRONT bytes of the frame
        // before it and room for its padding behind it. The offset has already moved past the
        // block, so the second test measures from the block's end.
        const bool lent = lend && i > 0 && i + 1 < blocks && p - data >= CM_BLOCK_FRONT &&
                          offset + CCmManager::BlockPadding(n) <= length;
        m_pManager->SetCurrentSeq(seq);
        r = encrypt ? m_pManager->EncryptBlock(seq, sessionId, networkMode, kind, p, static_cast<int>(n), lent)
                    : m_pManager->DecryptBlock(seq, sessionId, networkMode, kind, p, static_cast<int>(n), lent);
        if (!m_pManager)
            r = r ? r : CM_RESULT_DEVICE_IO;  // an answer's callback dropped the device
    }
    m_pIssuing = previous;
    if (m_pManager)
        m_pManager->SetBlockTime(outerTime);
    if (r != 0) {
        // Nothing of the frame stays: the caller gives the sender its data back.
        if (GetTransaction(first) == t) {
            // Reached if the transaction still exists, which is why it was looked up by number
            // first. The release function is cleared because the caller calls it on a non-zero
            // result, and the sender must not get its data back twice.
            t->m_pfnRelease = nullptr;
            RemoveTransaction(first);
        }
        return r;
    }
    return 0;
}

// Takes the output of one block, puts it in place and completes the frame with the last one. It
// returns 0 if the output was taken, -1 if it was dropped or the frame was failed here, and the
// error code itself if the frame is still being issued.
int CCryptosvc::OnDeviceOutput(unsigned short seq, unsigned char *data, int length, unsigned int flags)
{
    // An answer written in place is read: its head goes before anything else touches the block.
    PutBackAnswerHead(false);
    CCmTransaction *t = FindTransaction(seq);
    if (!t) {
        ORX_LOG_ERROR("Can not find transaction, seq no[%d]", seq);
        return -1;
    }
    // The 16-bit cast carries the index over the wrap: number 1 against first 65534 is block 3. A
    // number before the first turns into a large index, 99 against 100 into 65535, and is refused
    // by the size test.
    const size_t index = static_cast<uint16_t>(seq - t->m_nFirstSeq);
    if (index >= t->m_slotLength.size() || t->m_slotLength[index] >= 0) {
        ORX_LOG_ERROR("[%p] block %u of frame [%u,%u) answered twice, dropped", static_cast<void *>(this), seq,
                      t->m_nFirstSeq, t->m_nEndSeq);
        return -1;
    }
    // The frame's own direction decides; an answer of the other direction is a device fault.
    const bool encrypt = t->m_nCode == 0xFF01;
    int fail = 0;
    // An encrypted block's slot also holds its 2-byte length, so a slot of 1152 bytes takes at
    // most 1150 bytes from the device.
    const uint32_t room = t->m_slotStart[index + 1] - t->m_slotStart[index];
    // Of the flags, the low two bits give the direction, 1 for encrypt and 2 for decrypt, and bit
    // 0x1000 fails the block whatever else is set.
    if (!data || length <= 0 || (flags & 0x1000) || (flags & 3) != (encrypt ? 1u : 2u)) {
        fail = CM_RESULT_DEVICE_IO;
    } else if (static_cast<uint64_t>(length) + (encrypt ? 2 : 0) > room) {
        ORX_LOG_ERROR("Buffer overflow, current offset %d, exceeds %d", t->m_slotStart[index] + length + 2, room);
        fail = CM_RESULT_CORRUPT;
    }
    if (fail) {
        // IssueFrame is still looping over this transaction, so it must not be removed here.
        // FailFrame would also hand the data back, and the request handler would do so a second
        // time.
        if (t == m_pIssuing)
            return fail;  // the issue fails, and its caller gives the frame back
        FailFrame(t, fail);
        return -1;
    }
    unsigned char *base = static_cast<unsigned char *>(t->m_pOutput) + t->m_nHeadroom;
    const uint32_t lead = encrypt ? 2 : 0;  // encrypted output: its 16-bit length in front
    const size_t count = t->m_slotLength.size();
    // m_nBlocks counts the answers in whatever order they come, m_nPacked the blocks already
    // closed up from the front. The frame is complete when the first reaches the block count, and
    // by then the second has too.
    t->m_slotLength[index] = length;
    ++t->m_nBlocks;
    // With slots at 0, 1152, 2304 and encrypted outputs of 1040, 1040, 468 answered in the order
    // 0, 2, 1: block 0 is written at 0 and ends at 1042, block 2 waits in its slot, block 1 is
    // written at 1042 and ends at 2084, then block 2 moves up to 2084 and the frame ends at 2554.
    if (index == t->m_nPacked) {
        // In order: written where the closed-up frame has it, which never passes the end of
        // its own slot (every output before it was no longer than its slot).
        unsigned char *at = base + t->m_nPackedBytes;
        if (at + lead != data)  // else the device wrote it in place
            std::memcpy(at + lead, data, static_cast<size_t>(length));
        if (encrypt)
            PutLe16(at, static_cast<uint32_t>(length));
        t->m_nPackedBytes += lead + static_cast<uint32_t>(length);
        ++t->m_nPacked;
        // Blocks that came early move up behind it.
        while (t->m_nPacked < count && t->m_slotLength[t->m_nPacked] >= 0) {
            // The two ranges may overlap, hence memmove: in the example above 468 bytes move down
            // by just 220.
            const uint32_t n = static_cast<uint32_t>(t->m_slotLength[t->m_nPacked]);
            unsigned char *to = base + t->m_nPackedBytes;
            std::memmove(to + lead, base + t->m_slotStart[t->m_nPacked] + lead, n);
            if (encrypt)
                PutLe16(to, n);
            t->m_nPackedBytes += lead + n;
            ++t->m_nPacked;
        }
    } else {
        // An early block waits in its own slot with the space for the length word left open; the
        // word is written when the block moves up, from m_slotLength.
        std::memmove(base + t->m_slotStart[index] + lead, data, static_cast<size_t>(length));
    }
    if (t->m_nBlocks == count)
        CompleteFrame(t, encrypt);
    return 0;
}

// Sends the result to the requester and ends the transaction, so t is gone when this returns and
// OnDeviceOutput does not touch it again.
void CCryptosvc::CompleteFrame(CCmTransaction *t, bool encrypt)
{
    // Every block has answered, so every one stands closed up.
    const uint32_t offset = t->m_nPackedBytes;
    // ReplyMessageFrame reads the length of the output from here.
    t->m_nOffset = static_cast<int>(offset);
    const uint16_t seq = t->m_nSeq;
    if (IsMessageKind(t->m_nKind)) {
        ReplyMessageFrame(t, encrypt);
    } else {
        CCmMsgEncryptRsp enc;
        CCmMsgDecryptRsp dec;
        // Both responses share these fields, so they are filled in once and just the one for this
        // direction is sent.
        CCmMsgCryptoRspFields &rsp = encrypt ? static_cast<CCmMsgCryptoRspFields &>(enc) : dec;
        rsp.m_nDataKind = static_cast<uint32_t>(t->m_nKind);
        // The pointer is to the start of the block, with the sender's head room in front, while
        // m_nDataLen counts the output alone.
        rsp.m_pData.m_ptr = t->m_pOutput;
        rsp.m_nDataLen = offset;
        rsp.m_nSessionID = t->m_nSessionId;
        rsp.m_pUserData.m_ptr = t->m_pUser;
        const int sent = encrypt ? SendReply(enc, t->m_requester) : SendReply(dec, t->m_requester);
        if (sent == 0)
            t->m_pOutput = nullptr;  // the receiver's now
        else
            ORX_LOG_ERROR(encrypt ? "Send CCmMsgEncryptRsp to service type %d, id %d failed"
                                  : "Send CCmMsgDecryptRsp to service type %d, id %d failed",
                          t->m_requester.GetTaskType(), t->m_requester.GetTaskID());
    }
    RemoveTransaction(seq);  // releases an output block still held
}

// For failures that come after IssueFrame has returned 0, when no caller is left to report them.
// Texts and files get an error reply, other frames have their data given back through the release
// function. With the transaction removed, later answers to its blocks find no frame and are
// dropped.
void CCryptosvc::FailFrame(CCmTransaction *t, int result)
{
    ORX_LOG_ERROR("[%p] frame [%u,%u) kind %d failed (%d), later answers dropped", static_cast<void *>(this),
                  t->m_nFirstSeq, t->m_nEndSeq, t->m_nKind, result);
    if (IsMessageKind(t->m_nKind)) {
        const bool encrypt = t->m_nCode == 0xFF01;
        // Turns the frame kinds 3 and 4 back into the message's data types 1 and 2.
        SendMessageReply(t->m_requester, encrypt ? kDirectionEncrypt : kDirectionDecrypt, t->m_nSessionId,
                         t->m_nMsgValue, t->m_nKind == 3 ? 1 : 2,
                         t->m_nKind == 4 ? t->m_strSecond : COrxString(), result, "encrypt/decrypt IM failed");
    } else if (t->m_pfnRelease) {
        t->m_pfnRelease(t->m_pUser);
    }
    // Already called above where it was due, so it is cleared before the transaction is removed.
    t->m_pfnRelease = nullptr;
    RemoveTransaction(t->m_nSeq);
}

// ---------------------------------------------------------------- messages and files

void CCryptosvc::SendMessageReply(const COrxMsgAddr &dest, int direction, unsigned int sessionId,
                                  unsigned int msgValue, int kind, const COrxString &data, int result,
                                  const char *description)
{
    // Here kind is the message's data type, 1 for text and 2 for a file, not the frame kind 3 or
    // 4. msgValue is the sequence number of the request, by which the requester can match the
    // reply.
    CCmMsgProcessIMRsp rsp;
    rsp.m_nCmProcCmd = direction;
    rsp.m_nCmSessionId = static_cast<int32_t>(sessionId);
    rsp.m_nSeqNo = static_cast<int32_t>(msgValue);
    rsp.m_nDataType = kind;
    rsp.m_strData = data;
    rsp.m_nResultCode = result;
    rsp.m_strResultDescribe = description;
    // A reply that cannot be sent is logged and nothing more; the callers go on and drop the
    // frame.
    if (SendReply(rsp, dest) != 0) {
        const char *what = direction == kDirectionEncrypt ? kind == 1 ? "EncryptText" : "EncryptFile"
                                                          : kind == 1 ? "DecryptText" : "DecryptFile";
        ORX_LOG_ERROR("Send CCmMsgProcessIMRsp<%s> to service type %d, id %d failed", what, dest.GetTaskType(),
                      dest.GetTaskID());
    }
}

// Delivers the output of a text or file frame. The output block stays with the transaction, and
// CompleteFrame releases it afterwards.
void CCryptosvc::ReplyMessageFrame(CCmTransaction *t, bool encrypt)
{
    const unsigned char *out = static_cast<const unsigned char *>(t->m_pOutput) + t->m_nHeadroom;
    const unsigned int n = static_cast<unsigned int>(t->m_nOffset);
    const int direction = encrypt ? kDirectionEncrypt : kDirectionDecrypt;
    if (t->m_nKind == 3) {
        // Decrypted text goes out as it is, with its length given, so it needs no terminating
        // zero.
        if (!encrypt) {
            SendMessageReply(t->m_requester, direction, t->m_nSessionId, t->m_nMsgValue, 1,
                             COrxString(reinterpret_cast<const char *>(out), n), 0, "");
            return;
        }
        unsigned textLength = 0;
        // Encrypted text is binary and is sent as base64; the request handler decodes it again
        // before decrypting.
        unsigned char *text = COrxBase64::encode(out, n, &textLength, false);
        if (!text) {
            SendMessageReply(t->m_requester, direction, t->m_nSessionId, t->m_nMsgValue, 1, COrxString(),
                             CM_RESULT_GENERIC, "base64 encode failed");
            return;
        }
        SendMessageReply(t->m_requester, direction, t->m_nSessionId, t->m_nMsgValue, 1,
                         COrxString(reinterpret_cast<const char *>(text), textLength), 0, "");
        // The encoder's buffer is ours to free, on the path where it returned one and after the
        // reply has been sent.
        ACE_OS::free(text);
        return;
    }
    // Files: the output is written whole, readable by its owner only.
    const COrxString &path = t->m_strSecond;
    // Success is set at one place, after all bytes are written and the file is closed; an empty
    // path, a failed open or a short write all keep this error.
    int result = CM_RESULT_GENERIC;
    // An existing file is emptied on opening, so its old content is lost even if the writing fails
    // afterwards.
    const int fd = path.length() ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        size_t done = 0;
        while (done < n) {
            // write() may take fewer bytes than asked, so the loop goes on from where it stopped;
            // an error or 0 ends it with done below n.
            const ssize_t w = ::write(fd, out + done, n - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        // The close comes first in the test, so the descriptor is closed after a short write as
        // well. Its result counts because some file systems report write errors at that point.
        if (::close(fd) == 0 && done == n)
            result = 0;
    }
    SendMessageReply(t->m_requester, direction, t->m_nSessionId, t->m_nMsgValue, 2, path, result,
                     result == 0 ? "" : "create file failed");
}

// Runs a text as a frame of kind 3 and a file as kind 4. When the frame is issued the reply comes
// from ReplyMessageFrame or FailFrame; any failure before that is answered at the end of this
// method.
int CCryptosvc::OnOrxService(CCmMsgProcessIMReq &req, const COrxMsgAddr &source)
{
    CCmSession *session = GetSession(static_cast<unsigned int>(req.m_nCmSessionId));
    // Any command other than 1 is treated as decrypt.
    const bool encrypt = req.m_nCmProcCmd == kDirectionEncrypt;
    const unsigned int value = static_cast<unsigned int>(req.m_nSeqNo);
    int r = CM_RESULT_GENERIC;
    if (req.m_nDataType == 1) {
        if (encrypt) {
            r = EncryptFrame(session, 3, reinterpret_cast<unsigned char *>(const_cast<char *>(req.m_strData.c_str())),
                             req.m_strData.length(), 0, nullptr, value, source);
        } else {
            unsigned n = 0;
            // A text that does not decode leaves r at CM_RESULT_GENERIC, which is what the
            // requester gets.
            unsigned char *bytes = COrxBase64::decode(reinterpret_cast<const unsigned char *>(req.m_strData.c_str()), &n);
            if (bytes) {
                r = DecryptFrame(session, 3, bytes, n, 0, nullptr, value, source);
                // The bytes go as soon as the frame is issued, even with answers outstanding, so
                // the device layer has to be done with a block's input when DecryptBlock returns.
                // The file branch relies on the same with its local vector.
                ACE_OS::free(bytes);
            }
        }
    } else if (req.m_nDataType == 2) {
        FILE *in = std::fopen(req.m_strData.c_str(), "rb");
        if (in) {
            std::vector<unsigned char> bytes;
            // Stays -1 if the seek fails. An empty file or an unknown size skips every branch
            // below and is answered with CM_RESULT_GENERIC.
            long size = -1;
            if (std::fseek(in, 0, SEEK_END) == 0)
                size = std::ftell(in);
            std::rewind(in);
            // A file past what one frame can carry is refused before it is read.
            const uint64_t most = static_cast<uint64_t>(QVF_CM_MAX_FRAME_BLOCKS) * m_nBlockSize;
            size_t got = 0;
            if (size > 0 && static_cast<uint64_t>(size) > most) {
                r = CM_RESULT_MEMORY;
            } else if (size > 0) {
                bytes.resize(static_cast<size_t>(size) + 1);
                got = std::fread(bytes.data(), 1, static_cast<size_t>(size), in);
            }
            std::fclose(in);
            if (size > 0 && got == static_cast<size_t>(size) && r != CM_RESULT_MEMORY) {
                // The destination path travels as the user pointer, which IssueFrame turns into a
                // string for kind 4.
                void *out = const_cast<char *>(req.m_strDestPath.c_str());
                r = encrypt ? EncryptFrame(session, 4, bytes.data(), static_cast<unsigned int>(size), 0, out, value,
                                           source)
                            : DecryptFrame(session, 4, bytes.data(), static_cast<unsigned int>(size), 0, out, value,
                                           source);
            } else if (size > 0 && r != CM_RESULT_MEMORY) {
                // After a short read the result code is the number of bytes that were read.
                r = static_cast<int>(got);
                if (r == 0)
                    r = CM_RESULT_GENERIC;  // nothing read is no success
            }
        }
    }
    // The error reply carries the request's own data, for a file the source path, while
    // ReplyMessageFrame and FailFrame report the destination path.
    if (r != 0)
        SendMessageReply(source, req.m_nCmProcCmd, static_cast<unsigned int>(req.m_nCmSessionId), value,
                         req.m_nDataType, req.m_strData, r, "encrypt/decrypt IM failed");
    return 0;
}
