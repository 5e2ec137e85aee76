/*
 * Runs the service's task life, its replies, the register of outstanding device commands and the
 * write path to the device. A request reaches its handler through OnOrxServiceMessage; a command
 * is then registered by AllocateTransaction and issued by PerformTransaction, whose manager builds
 * the frame and calls back into WriteAndRead. There the network device only gets the bytes, while
 * the local device's answer is parsed before the call returns, so a transaction can be finished
 * and removed while it is still being issued. The manager pointer, the transaction map, the frame
 * being issued and the in-place answer are shared by these steps, and callbacks can change them in
 * mid-call. Callers therefore copy what they need first and look the rest up again afterwards.
 */
#include "qvf/plugin/cryptosvc/cryptosvc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"

namespace {

const int kTraceLevel = kCmTraceLevel;
const unsigned int kWakeUpCode = 45066;
const uint32_t kSweepMs = 1000;

// a <= b in 16-bit serial order.
bool SerialLE(uint16_t a, uint16_t b)
{
    // The 16-bit difference makes the order survive the wrap: a = 65530, b = 5 gives d = 11, so a
    // comes first, while the reverse gives 65525 and false. At a distance of exactly 32768 neither
    // side is nearer, so the plain order decides and just one of the two directions holds.
    const uint16_t d = static_cast<uint16_t>(b - a);
    return d < 32768 || (d == 32768 && a < b);
}

} // namespace

CCryptosvc::CCryptosvc() {}

CCryptosvc::~CCryptosvc()
{
    // Repeats OnExit's teardown for a task destroyed without it; after OnExit the manager is null
    // and the transactions and pool are empty. Registered transactions go before the pool, since
    // each holds a second reference that only RemoveTransaction drops.
    delete m_pManager;
    m_pManager = nullptr;
    CloseDevice(255);
    RemoveAllTransaction();
    RemoveAllSession();
    DeallocateTransactionList();
}

// ---------------------------------------------------------------- task life

int CCryptosvc::OnInit()
{
    if (COrxReactorThreadTask::OnInit() != 0)
        return -1;
    std::srand(static_cast<unsigned>(tbasic_get_system_time_millis() + TuGetTickCount()));
    // Numbering starts at a random point. 0 may come out here, but registered transactions take
    // their numbers from GenerateSessionId(true), which counts up first and skips 0.
    m_nSeq = static_cast<uint16_t>(std::rand());
    int timeout = QVF_CM_DEFAULT_TRANSACTION_TIMEOUT;
    // A setting that is absent, unreadable, zero or negative leaves the time-out as it was.
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        if (conf->GetOrxProfileInt("QVF_CM_TRANSACTION_TIMEOUT", timeout) == 0 && timeout > 0)
            m_nTransactionTimeout = static_cast<unsigned int>(timeout);
    // The pool does not grow: with all 320 transactions registered, AllocateTransaction returns
    // null until one is removed.
    AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
    ORX_LOG_FINE("%p CCryptosvc init succeed. Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    return 0;
}

int CCryptosvc::OnExit()
{
    ORX_LOG_INFO("[%p] CCryptosvc OnExit", static_cast<void *>(this));
    tbaisc_printf(kTraceLevel, "[%p] CCryptosvc OnExit", static_cast<void *>(this));
    SetDeviceManager(nullptr);
    CloseDevice(255);
    // Runs the release functions of media frames still in flight, so it has to come before the
    // base class ends the task.
    RemoveAllTransaction();
    RemoveAllSession();
    DeallocateTransactionList();
    return COrxReactorThreadTask::OnExit();
}

int CCryptosvc::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // The wake-up carries no work of its own; it is consumed here and the base class never sees
    // it.
    if (msg && msg->GetMsgType() == kWakeUpCode)
        return 0;
    return COrxReactorThreadTask::OnCtrlMsg(msg);
}

int CCryptosvc::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return -1;
    const COrxMsgAddr source = msg->GetSrcMsgAddr();
    // The lambda picks the OnOrxService overload by the record's type, so a new request type needs
    // both an entry in this list and an overload.
    return QVF_MSG::ServeOrxMsg<CCmMsgInitReq, CCmMsgCtrlReq, CCmMsgExitReq, CCmMsgStartSessionReq,
                                CCmMsgStopSessionReq, QVF_GW::CCmMsgRawData, CCmMsgEncryptReq, CCmMsgDecryptReq,
                                CQvfTrans2PeerMsg, CCmChangePwdReq, QVF_GW::CCmErrorReportMsg, CCmMsgProcessIMReq>(
        msg, [&](auto &req) { return OnOrxService(req, source); });
}

void CCryptosvc::OnIdle()
{
    OnIdleLink();
    OnIdleDevice();
    const uint32_t now = TuGetTickCount();
    // The sweep runs from the idle step at most once a second, so a command can outlive its
    // time-out by about that long.
    if (TuTickElapsed(now, m_nLastSweep) >= kSweepMs) {
        m_nLastSweep = now;
        ExpireTransactions();
    }
}

// Setting bit 0 keeps the stamp from ever being 0 and shifts it by 1 ms at most.
void CCryptosvc::UpdateAccessTick() { m_nLastAccess = tbasic_get_system_time_millis() | 1; }

void CCryptosvc::SetDeviceManager(CCmManager *manager)
{
    // Without this test, passing the current manager again would delete it and keep the dangling
    // pointer.
    if (m_pManager == manager)
        return;
    delete m_pManager;  // closes its device
    m_pManager = manager;
}

// ---------------------------------------------------------------- replies

COrxString CCryptosvc::GetResultDecribe(int code, COrxString prefix, int errorCode)
{
    // Both tables are indexed by result code and must stay in step with the CM_RESULT values: code
    // c >= 0 is entry c, a negative code is entry -c - 1. So -7 reads entry 6, "device IO error",
    // and -12 the last one.
    static const char *const kPositive[] = {"success", "repeated initialization", "offline mode", "group mode",
                                            "low power mode"};
    static const char *const kNegative[] = {"generic error",     "invalid parameter", "initialize failed",
                                            "verification failed", "authentication failed",
                                            "exception occurred", "device IO error",   "memory error",
                                            "network error",     "device busy",       "invalid state",
                                            "corrupt data"};
    const char *text = "unknown error";
    if (code >= 0 && code <= 4)
        text = kPositive[code];
    else if (code <= -1 && code >= -12)
        text = kNegative[-code - 1];
    COrxString out(prefix);
    out += COrxString(text);
    if (errorCode != 0) {
        // A negative code prints as eight hex digits (-7 as 0xfffffff9), which makes 24 characters
        // and the terminator, well inside the 40 bytes.
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ", error code<0x%04x>", static_cast<unsigned int>(errorCode));
        out += COrxString(suffix);
    }
    return out;
}

template <class T>
int CCryptosvc::SendReply(const T &rec, const COrxMsgAddr &dest)
{
    COrxMsg *msg = BuildOrxMsg(this, rec, dest);
    if (!msg)
        return -1;
    // A result of 0 means the message now belongs to the messaging layer; on failure it is still
    // ours and is freed below.
    if (SendOrxMessage(msg, true) == 0)
        return 0;
    ORX::FreeOrxMsg(msg);
    return -1;
}

int CCryptosvc::SendNotifyMessageA(const COrxMsgAddr &dest, unsigned int kind, int result, COrxString description,
                                   unsigned int number, COrxString text)
{
    ORX_LOG_INFO("[%p] SendNotifyMessage[%d], ResultCode[%d], desc:[%s], nParam:[%d], strParam:[%s]",
                 static_cast<void *>(this), kind, result, description.c_str(), number, text.c_str());
    tbaisc_printf(kTraceLevel, "[%p] SendNotifyMessage[%d], ResultCode[%d], desc:[%s], nParam:[%d], strParam:[%s]",
                  static_cast<void *>(this), kind, result, description.c_str(), number, text.c_str());
    switch (kind) {
    case CM_REPLY_INIT:
    case CM_REPLY_EXIT: {
        CCmMsgInitRsp init;
        CCmMsgExitRsp exit;
        const char *none = kind == CM_REPLY_INIT ? "uninited" : "uinited";
        // Type and user come from the current manager, so an exit reply that should name them has
        // to be sent before the manager is dropped.
        const int type = m_pManager ? m_pManager->GetDeviceType() : 0;
        const COrxString user = m_pManager ? m_pManager->GetUserId() : COrxString(none);
        const COrxString desc = GetResultDecribe(result, description, 0);
        if (kind == CM_REPLY_INIT) {
            // Only a plain success restarts the key's life; a repeated start (result 1) keeps the
            // running time.
            if (result == 0)
                m_nKeyTime = tbasic_get_system_time_millis();
            init.m_nDevType = type;
            init.m_strUserId = user;
            init.m_strResultDescribe = desc;
            init.m_nResultCode = result;
            return SendReply(init, dest);
        }
        // An exit reply clears the key time whatever its result.
        m_nKeyTime = 0;
        exit.m_nDevType = type;
        exit.m_strUserId = user;
        exit.m_strResultDescribe = desc;
        exit.m_nResultCode = result;
        return SendReply(exit, dest);
    }
    case CM_REPLY_CHANGE_PWD: {
        CCmChangePwdRsp rsp;
        rsp.m_nSessionId = 0;
        rsp.m_nResultCode = result;
        rsp.m_strResultDescribe = GetResultDecribe(result, COrxString(), 0);
        return SendReply(rsp, dest);
    }
    case CM_REPLY_START_SESSION: {
        // Group mode is told to the requester as plain success. Other positive codes pass through
        // and, being nonzero, also get the suffix: 2 reads "offline mode, error code<0x0002>".
        const int r = result == CM_RESULT_GROUP ? 0 : result;
        CCmMsgStartSessionRsp rsp;
        rsp.m_nCallId = number;
        rsp.m_nResultCode = r;
        rsp.m_strResultDescribe = GetResultDecribe(r, description, r);
        return SendReply(rsp, dest);
    }
    case CM_REPLY_STOP_SESSION: {
        CCmMsgStopSessionRsp rsp;
        rsp.m_nCallId = number;
        rsp.m_nResultCode = result;
        rsp.m_strResultDescribe = GetResultDecribe(result, description, result);
        return SendReply(rsp, dest);
    }
    case CM_REPLY_CTRL: {
        CCmMsgCtrlRsp rsp;
        rsp.m_nCtrlId = number;
        rsp.m_strResultDescribe = GetResultDecribe(result, description, result);
        rsp.m_nResultCode = result;
        rsp.m_strParam = text;
        return SendReply(rsp, dest);
    }
    case CM_REPLY_ERROR_REPORT: {
        QVF_GW::CCmErrorReportMsg rsp;
        // The cast restores a negative number passed through the unsigned parameter, such as the
        // -2 of the give-up report.
        rsp.nSession = static_cast<int32_t>(number);
        rsp.nParam = 0;
        rsp.nResult = result;
        rsp.strDescribe = "connection error";
        return SendReply(rsp, dest);
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- transactions

void CCryptosvc::AllocateTransactionList(unsigned int count)
{
    DeallocateTransactionList();
    m_pool.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        m_pool.push_back(new CCmTransaction);
    m_nNextFree = 0;
}

void CCryptosvc::DeallocateTransactionList()
{
    // Drops the pool's reference only: a transaction still registered lives on until
    // RemoveTransaction drops the second one.
    for (CCmTransaction *t : m_pool)
        t->Release();
    m_pool.clear();
    m_nNextFree = 0;
}

CCmTransaction *CCryptosvc::AllocateTransaction()
{
    const size_t n = m_pool.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (m_nNextFree + i) % n;
        CCmTransaction *t = m_pool[idx];
        // A count of 1 means that only the pool holds the transaction, so it is free. The search
        // starts at the slot handed out last, which is normally still taken and stepped over. An
        // empty pool skips the loop, so the modulo never sees n = 0.
        if (t->GetRetainCount() == 1) {
            m_nNextFree = idx;
            t->Retain();
            // Reset clears the output pointer without releasing the block, which relies on
            // RemoveTransaction having released it before the slot became free.
            t->Reset();
            return t;
        }
    }
    return nullptr;
}

unsigned short CCryptosvc::GenerateSessionId(bool wrap)
{
    ++m_nSeq;
    // 0 is kept out of registered numbers because PerformTransaction uses it for "no current
    // command".
    if (wrap && m_nSeq == 0)
        m_nSeq = 1;
    return m_nSeq;
}

CCmTransaction *CCryptosvc::AllocateTransaction(unsigned int code, unsigned int value, unsigned int sessionId)
{
    CCmTransaction *t = AllocateTransaction();
    if (!t)
        return nullptr;
    // A number still held by a registered transaction is skipped: its answer must find it.
    uint16_t seq = GenerateSessionId(true);
    // Ends because the pool allows far fewer registered transactions than the 65535 usable
    // numbers.
    while (m_transactions.count(seq))
        seq = GenerateSessionId(true);
    t->m_nSeq = seq;
    t->m_nMajorType = static_cast<int>(GetMajorType(code));
    t->m_nValue = static_cast<int>(value);
    t->m_nSessionId = sessionId;
    t->m_nCode = static_cast<int>(code);
    t->m_nStartTick = TuGetTickCount();
    // The map takes over the second reference from AllocateTransaction(). The caller gets a
    // borrowed pointer that it must not release and that is good only until RemoveTransaction.
    m_transactions[seq] = t;
    return t;
}

int CCryptosvc::PerformTransaction(CCmTransaction *t, const COrxMsgAddr &requester)
{
    if (!m_pManager)
        return CM_RESULT_DEVICE_IO;
    if (!t)
        return CM_RESULT_INVALID_PARAM;
    t->m_requester = requester;
    // Copied because the local device may answer inside the call below; t may then be back in the
    // pool, or already in use again, so it is not read after that call.
    const uint16_t seq = t->m_nSeq;
    m_pManager->SetCurrentSeq(seq);
    const int r = m_pManager->PerformTransaction(t);
    if (r == 0)
        return 0;
    // The manager may be gone: a callback of the answer can replace it.
    if (m_pManager && m_pManager->GetCurrentSeq() == seq)
        m_pManager->SetCurrentSeq(0);
    // Does nothing if a callback has already removed the transaction.
    RemoveTransaction(seq);
    return r;
}

CCmTransaction *CCryptosvc::GetTransaction(unsigned short seq)
{
    auto it = m_transactions.find(seq);
    return it == m_transactions.end() ? nullptr : it->second;
}

CCmTransaction *CCryptosvc::FindTransaction(unsigned int majorType, unsigned int sessionId)
{
    for (auto &entry : m_transactions) {
        CCmTransaction *t = entry.second;
        // 0 acts as a wildcard for either argument. The search goes by sequence number, not age:
        // after a wrap, a newer transaction 1 is found before an older 65535.
        if ((majorType == 0 || static_cast<unsigned int>(t->m_nMajorType) == majorType) &&
            (sessionId == 0 || t->m_nSessionId == sessionId))
            return t;
    }
    return nullptr;
}

CCmTransaction *CCryptosvc::FindTransaction(unsigned short seq)
{
    for (auto &entry : m_transactions) {
        CCmTransaction *t = entry.second;
        // Equal first and end numbers mark a transaction that is not a frame.
        if (t->m_nFirstSeq == t->m_nEndSeq)
            continue;
        // The end number is outside the range. With first 65534 and end 2 the frame holds 65534,
        // 65535, 0 and 1, and 2 is refused by the last test.
        if (SerialLE(t->m_nFirstSeq, seq) && SerialLE(seq, t->m_nEndSeq) && seq != t->m_nEndSeq)
            return t;
    }
    return nullptr;
}

// Ends a registration; an unknown number is ignored. It does not run the frame's release function,
// so a caller that must give the sender its data back does that first, as RemoveAllTransaction and
// ExpireTransactions do.
void CCryptosvc::RemoveTransaction(unsigned short seq)
{
    auto it = m_transactions.find(seq);
    if (it == m_transactions.end())
        return;
    CCmTransaction *t = it->second;
    m_transactions.erase(it);
    // Password changes carry both passwords: nothing of them stays in the pool.
    WipeOrxString(t->m_strFirst);
    WipeOrxString(t->m_strSecond);
    // An output block still held here never reached its receiver.
    if (t->m_pOutput) {
        RcRelease(t->m_pOutput);
        t->m_pOutput = nullptr;
    }
    t->Release();
}

void CCryptosvc::RemoveAllTransaction()
{
    // Takes the first entry afresh on each pass, since removal invalidates iterators. Requesters
    // get no reply here, unlike in ExpireTransactions.
    while (!m_transactions.empty()) {
        CCmTransaction *t = m_transactions.begin()->second;
        // A media frame still in flight goes back to its sender.
        if (CCmTransaction::ReleaseFn release = t->m_pfnRelease) {
            t->m_pfnRelease = nullptr;
            release(t->m_pUser);
        }
        RemoveTransaction(m_transactions.begin()->first);
    }
}

unsigned int CCryptosvc::GetMajorType(unsigned int code)
{
    // Both codes of a pair give the same type, so FindTransaction finds a command registered under
    // either. The 0 for other codes is also that search's wildcard: looking up the type of an
    // unlisted code matches every type.
    switch (code) {
    case 0xEE00:
    case 0xEE12:
        return 1;
    case 0xBB01:
    case 0xBB12:
        return 2;
    case 0xEE01:
    case 0xEE14:
        return 3;
    case 0xBB05:
    case 0xBB15:
        return 4;
    default:
        return 0;
    }
}

int CCryptosvc::ReplyKindOf(unsigned int code)
{
    switch (code) {
    case 0xCE02:
    case 0xEE00:
        return CM_REPLY_INIT;
    case 0xCE03:
        return CM_REPLY_CHANGE_PWD;
    case 0xEE01:
    case 0xCC01:
        return CM_REPLY_START_SESSION;
    case 0xCE04:
        return CM_REPLY_STOP_SESSION;
    case 0xCE01:
    case 0xCE05:
    case 0xCE0F:
    case 0xBB01:
    case 0xBB05:
    case 0xDD04:
    case 0xDD05:
    case 0xDD06:
        return CM_REPLY_CTRL;
    default:
        // Not 0, which is the init reply. The data block codes 0xFF01 and 0xFF02 end here, so an
        // expired frame causes no notice from ExpireTransactions, only its release function.
        return -1;
    }
}

void CCryptosvc::ExpireTransactions()
{
    const uint32_t now = TuGetTickCount();
    const uint32_t limit = m_nTransactionTimeout * 1000u;
    // Numbers are collected first because the second loop removes entries and sends replies,
    // either of which could upset an iteration over the map.
    std::vector<uint16_t> expired;
    for (auto &entry : m_transactions)
        if (TuTickElapsed(now, entry.second->m_nStartTick) >= limit)
            expired.push_back(entry.first);
    for (uint16_t seq : expired) {
        CCmTransaction *t = GetTransaction(seq);
        if (!t)
            continue;  // a reply sent for an earlier one may have removed it
        ORX_LOG_WARNING("[%p] transaction %u cmd %x unanswered for %u s, failed", static_cast<void *>(this), seq,
                        t->m_nCode, m_nTransactionTimeout);
        // Requester, kind and number are read before RemoveTransaction returns the slot to the
        // pool. A control reply carries the control code, the others the session id: an expired
        // 0xBB01 with value 3 is answered as control 3 with -7.
        const COrxMsgAddr requester = t->m_requester;
        const int kind = ReplyKindOf(static_cast<unsigned int>(t->m_nCode));
        const unsigned int number =
            kind == CM_REPLY_CTRL ? static_cast<unsigned int>(t->m_nValue) : t->m_nSessionId;
        // A frame's sender gets its data back through its release function; the output goes.
        if (t->m_pfnRelease)
            t->m_pfnRelease(t->m_pUser);
        if (t->m_pOutput)
            RcRelease(t->m_pOutput);
        // Cleared so that RemoveTransaction does not release the output block a second time.
        t->m_pfnRelease = nullptr;
        t->m_pOutput = nullptr;
        RemoveTransaction(seq);
        // The transaction is already gone when the reply is sent. Task type 0 is the blank address
        // set by Reset, which means nobody is waiting.
        if (kind >= 0 && requester.GetTaskType() != 0)
            SendNotifyMessageA(requester, static_cast<unsigned int>(kind), CM_RESULT_DEVICE_IO, COrxString(), number,
                               COrxString());
    }
}

// ---------------------------------------------------------------- the device

int CCryptosvc::OpenDevice(unsigned char deviceType, COrxString path, int descriptor)
{
    if (deviceType == 1) {
        // For the network device, path is the host and the low 16 bits of descriptor are the port.
        // The 0 returned below can mean that the connection is still being made.
        const uint16_t port = static_cast<uint16_t>(descriptor);
        if (port == 0 || path.length() == 0)
            return -1;
        m_strDcmHost = path;
        m_nDcmPort = port;
        m_connector.SetTarget(path, port);
        return OpenConnection() ? 0 : -1;
    }
    if (path.length() == 0) {
        ORX_LOG_ERROR("dev path is empty");
        return -1;
    }
    // The old handle is closed before the new one is opened, so a failed cm_init leaves no local
    // device and WriteAndRead then returns -1.
    if (m_hDevice)
        cm_exit(m_hDevice);
    m_hDevice = cm_init(path.c_str(), descriptor, 0);
    return m_hDevice ? 0 : CM_RESULT_INIT_FAILED;
}

int CCryptosvc::CloseDevice(unsigned char deviceType)
{
    // Type 1 closes only the link and type 2 only the local device; any other value, such as the
    // 255 of the teardown, closes both.
    if (deviceType != 2)
        CloseConnection();
    if (deviceType != 1 && m_hDevice) {
        cm_exit(m_hDevice);
        m_hDevice = nullptr;
    }
    return 0;
}

int CCryptosvc::WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit)
{
    // For the network device, 0 means only that the frame was sent and limit is not used. For the
    // local device the result is that of parsing the answer, with the callbacks already run.
    if (!m_pIssuing)  // a frame's issue notes the access once for all its blocks
        UpdateAccessTick();
    if (!m_pManager)
        return CM_RESULT_DEVICE_IO;
    if (m_pManager->GetDeviceType() == 1) {
        // The answer comes later on the socket.
        CCmTcpHandler *handler = m_pTcpHandler;
        if (!handler || handler->get_handle() < 0 || !handler->IsSocketValide())
            return -1;
        if (handler->SendAll(frame, length) == 0)
            return 0;
        OnSendError(handler);
        return CM_RESULT_DEVICE_IO;
    }
    if (!m_hDevice)
        return -1;
    // The answer lands in the receive buffer: never more than it holds, and never less than
    // one result frame (the low-power command's own limit of 4 could hold none).
    if (limit < CM_MIN_RESPONSE)
        limit = CM_MIN_RESPONSE;
    if (limit > CM_BUFFER_BYTES)
        limit = CM_BUFFER_BYTES;
    unsigned char *answer = m_pManager->GetRecvBuffer();
    if (!answer)
        return CM_RESULT_MEMORY;
    if (unsigned char *placed = PlaceAnswer(code, limit))
        answer = placed;
    const int n = cm_write_read(m_hDevice, frame, length, answer, limit);
    // The length is cut to limit, so the parser is never told of more than was asked for. With n =
    // 0 nothing is parsed and the command counts as written; its transaction then stays registered
    // until it is removed or expires.
    const int r =
        n <= 0 ? n : m_pManager->ParseDeviceResponse(answer, static_cast<unsigned int>(n) < limit ? n : limit);
    PutBackAnswerHead(true);  // no output came of it
    return r;
}

unsigned char *CCryptosvc::PlaceAnswer(int code, unsigned int limit)
{
    CCmTransaction *t = m_pIssuing;
    if (m_inPlace.at || !t || !t->m_pOutput || code != t->m_nCode || (code != 0xFF01 && code != 0xFF02))
        return nullptr;  // (one at a time: a write from inside an answer's callback uses the buffer)
    // Only the next block in order with none waiting behind it: its output goes right after
    // what stands closed up.
    const uint16_t index = static_cast<uint16_t>(m_pManager->GetCurrentSeq() - t->m_nFirstSeq);
    if (t->m_nPacked != t->m_nBlocks || index != t->m_nPacked)
        return nullptr;
    // In a closed-up encrypted frame a 2-byte length word stands before each block's data;
    // decrypted output has none. With head room 64, 4098 packed bytes and 0xFF01, the data belongs
    // at 4164 and the answer starts at 4148: its first 14 bytes cover the end of the block before,
    // the next 2 the length word's place.
    const size_t lead = code == 0xFF01 ? 2 : 0;
    const size_t data = static_cast<size_t>(t->m_nHeadroom) + t->m_nPackedBytes + lead;
    const size_t end = static_cast<size_t>(t->m_nHeadroom) + t->m_nCapacity;
    // The first test refuses an answer that would start before the output block, as for a first
    // block with too little head room. The second demands room for the full limit, since the
    // device may write that much whatever the real output length.
    if (data < kAnswerHead || data - kAnswerHead + limit > end)
        return nullptr;
    unsigned char *at = static_cast<unsigned char *>(t->m_pOutput) + (data - kAnswerHead);
    m_inPlace.at = at;
    m_inPlace.keep = kAnswerHead - lead;  // the length word in front is written anyway
    m_inPlace.owner = t;
    m_inPlace.block = t->m_pOutput;
    std::memcpy(m_inPlace.saved, at, m_inPlace.keep);
    return at;
}

void CCryptosvc::PutBackAnswerHead(bool checked)
{
    if (!m_inPlace.at)
        return;
    CCmTransaction *t = m_inPlace.owner;
    // Once the block was handed on or released, writing the head back would touch memory this
    // frame no longer owns. The unchecked form is for a caller that knows the block is still the
    // frame's.
    if (!checked || (GetTransaction(t->m_nFirstSeq) == t && t->m_pOutput == m_inPlace.block))
        std::memcpy(m_inPlace.at, m_inPlace.saved, m_inPlace.keep);
    // Cleared even when nothing was written back: it makes a second call do nothing and lets
    // PlaceAnswer serve the next block.
    m_inPlace.at = nullptr;
}

// SendReply's body is visible only in this source file, so the record types that other source
// files send are instantiated here; a new one used there needs its own line or the link fails.
template int CCryptosvc::SendReply<CCmKeyExpiredNotfy>(const CCmKeyExpiredNotfy &, const COrxMsgAddr &);
template int CCryptosvc::SendReply<CCmMsgEncryptRsp>(const CCmMsgEncryptRsp &, const COrxMsgAddr &);
template int CCryptosvc::SendReply<CCmMsgDecryptRsp>(const CCmMsgDecryptRsp &, const COrxMsgAddr &);
template int CCryptosvc::SendReply<CCmMsgProcessIMRsp>(const CCmMsgProcessIMRsp &, const COrxMsgAddr &);
template int CCryptosvc::SendReply<QVF_GW::CCmMsgRawData>(const QVF_GW::CCmMsgRawData &, const COrxMsgAddr &);
template int CCryptosvc::SendReply<CQvfTrans2PeerMsg>(const CQvfTrans2PeerMsg &, const COrxMsgAddr &);
