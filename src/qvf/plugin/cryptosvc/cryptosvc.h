// The crypto-module service task (15289, 1): it owns one crypto device (the local one through
// vdcs_intf, or a network device), serves the crypto module's twelve request types, keeps every
// outstanding device command as a transaction found again by the sequence number the device
// echoes, and answers through SendNotifyMessageA (reply kinds 0 to 6).
//
// Threads: everything here runs on the task's reactor thread (requests, device answers, the
// idle step); only the state and the reconnect flag are written by atomic exchange, since
// other threads may read them. With the local device an answer is parsed inside the
// WriteAndRead that wrote its command, so its callbacks (replies, further commands) run before
// the issuing call returns.
//
// Transactions: a pool of RcObjects (one reference held by the pool, a second while
// registered); registered ones sit in an ordered map by sequence number. The idle step fails
// those older than the transaction time-out (setting QVF_CM_TRANSACTION_TIMEOUT, seconds,
// default 30): the requester gets its reply kind with -7, a frame's release function runs, and
// the slot returns to the pool.
//
// The network device (type 1) is one TCP connection (cm_link.h): a non-blocking connect with a
// 5-tick time-out, a login after every connection, a reset on any socket failure with the next
// attempt from the idle step 500 ms later, and after 30 minutes of failures in a row one error
// report (-9, number -2) to the requester, the link then left closed until the next start.
//
// Carriers (cryptosvc_carriers.cpp): device output for the key server goes to the gateway
// (15275, 1) and for a call's peer to the LAN client (15280, 1), each in a new reference-counted
// block its receiver releases; what comes back is written to the device. Peer data is written
// only for an offline session whose peer address is the sender's.
//
// Secrets: the passwords of start and password-change requests never reach a log or trace
// line; the device manager wipes its copy when it goes.
#ifndef QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_H_
#define QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/orx_reactor_thread_task.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/cryptosvc/cm_adapter.h"
#include "qvf/plugin/cryptosvc/cm_link.h"
#include "qvf/plugin/cryptosvc/cm_manager.h"
#include "qvf/plugin/cryptosvc/cm_session.h"
#include "qvf/plugin/cryptosvc/cm_transaction.h"

enum {
    QVF_CRYPTO_MODULE_SERVICE_TYPE = 15289,
    QVF_CRYPTO_MODULE_SERVICE_ID = 1,
    QVF_CM_TRANSACTION_POOL = 320,
    QVF_CM_DEFAULT_TRANSACTION_TIMEOUT = 30,
    QVF_CM_DEFAULT_BLOCK_SIZE = 4000,
    // A frame takes consecutive 16-bit sequence numbers: more blocks would overlap its range.
    QVF_CM_MAX_FRAME_BLOCKS = 32768,
    // The longest block of an encrypted frame (10000 bytes of input and the device's overhead).
    QVF_CM_MAX_CIPHER_BLOCK = 10128,
    QVF_CM_BLOCK_OVERHEAD = 128,
    QVF_CM_THROUGHPUT_MS = 3000
};

const int kCmTraceLevel = 48;
const int64_t kCmKeepAliveMs = 5000;
const int64_t kCmKeyLifeMs = 82800000;  // 23 h
const int64_t kCmReconnectMs = 500;
const int64_t kCmGiveUpMs = 1800000;  // 30 min of failed connections

// Result codes of the crypto module (texts: CCryptosvc::GetResultDecribe).
enum {
    CM_RESULT_SUCCESS = 0,
    CM_RESULT_REPEATED = 1,
    CM_RESULT_OFFLINE = 2,
    CM_RESULT_GROUP = 3,
    CM_RESULT_LOW_POWER = 4,
    CM_RESULT_GENERIC = -1,
    CM_RESULT_INVALID_PARAM = -2,
    CM_RESULT_INIT_FAILED = -3,
    CM_RESULT_VERIFY_FAILED = -4,
    CM_RESULT_AUTH_FAILED = -5,
    CM_RESULT_EXCEPTION = -6,
    CM_RESULT_DEVICE_IO = -7,
    CM_RESULT_MEMORY = -8,
    CM_RESULT_NETWORK = -9,
    CM_RESULT_BUSY = -10,
    CM_RESULT_INVALID_STATE = -11,
    CM_RESULT_CORRUPT = -12
};

// Reply kinds of SendNotifyMessageA.
enum {
    CM_REPLY_INIT = 0,
    CM_REPLY_EXIT = 1,
    CM_REPLY_CHANGE_PWD = 2,
    CM_REPLY_START_SESSION = 3,
    CM_REPLY_STOP_SESSION = 4,
    CM_REPLY_CTRL = 5,
    CM_REPLY_ERROR_REPORT = 6
};

class CCryptosvc : public COrxReactorThreadTask, public CCmAdapter, public ICmLinkOwner {
public:
    CCryptosvc();
    ~CCryptosvc() override;

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void OnIdle() override;

    // The twelve requests, in slot order.
    virtual int OnOrxService(CCmMsgProcessIMReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(QVF_GW::CCmErrorReportMsg &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmChangePwdReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CQvfTrans2PeerMsg &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgDecryptReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgEncryptReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(QVF_GW::CCmMsgRawData &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgStopSessionReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgStartSessionReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgExitReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgCtrlReq &req, const COrxMsgAddr &source);
    virtual int OnOrxService(CCmMsgInitReq &req, const COrxMsgAddr &source);

    // The network device's link (device type 1). OpenConnection: true when connected or
    // connecting.
    using COrxReactorThreadTask::OnConnected;
    virtual bool OpenConnection();
    virtual void CloseConnection();
    // Closes and marks the link for reconnection; after 30 minutes of failures in a row the
    // requester gets one error report (-9, number -2) and the link stays closed.
    virtual void ResetConnection();
    void OnTimer(CCmTimerHandler *timer) override;
    int OnConnected() override;
    int OnConnectFailed() override;
    void OnSendReady(CServiceHandler *handler) override;
    void OnReadError(CServiceHandler *handler) override;
    void OnSendError(CServiceHandler *handler) override;
    int OnReceiveData(CServiceHandler *handler, unsigned char *frame, unsigned int length) override;
    int UnregisterLinkEvents(CServiceHandler *handler, unsigned long mask) override
    {
        return UnRegistHandler(handler, mask);
    }
    CCmSocketAsyncConnector &GetConnector() { return m_connector; }
    CCmTcpHandler *GetTcpHandler() { return m_pTcpHandler; }
    int64_t GetFirstFailure() const { return m_nFirstFailure; }

    // CCmAdapter.
    int SendData2Kdc(unsigned char *data, int length) override;
    int SendData2Peer(unsigned int sessionId, unsigned int code, unsigned char *data, int length) override;
    int OpenDevice(unsigned char deviceType, COrxString path, int descriptor) override;
    int CloseDevice(unsigned char deviceType) override;
    int OnDeviceNotify(unsigned short seq, unsigned int code, int result, unsigned int number,
                       COrxString text) override;
    int OnDeviceOutput(unsigned short seq, unsigned char *data, int length, unsigned int flags) override;
    int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) override;

    // Call sessions: the map holds one reference of each.
    void AddSession(unsigned int sessionId, CCmSession *session);
    CCmSession *GetSession(unsigned int sessionId);
    void RemoveSession(CCmSession *session);
    void RemoveAllSession();
    size_t GetSessionCount() const { return m_sessions.size(); }

    // Frames. user is the media sender's user pointer, or for kind 4 the output path (a
    // NUL-terminated text); release runs with it when the frame fails after being issued
    // (a block the network device answered with an error). 0 when every block was issued; a
    // failure leaves nothing behind (no transaction, no output block) and runs nothing.
    typedef void (*FrameReleaseFn)(void *user);
    int EncryptFrame(CCmSession *session, unsigned char kind, unsigned char *data, unsigned int length,
                     unsigned int headroom, void *user, unsigned int msgValue, const COrxMsgAddr &requester,
                     FrameReleaseFn release = nullptr);
    int DecryptFrame(CCmSession *session, unsigned char kind, unsigned char *data, unsigned int length,
                     unsigned int headroom, void *user, unsigned int msgValue, const COrxMsgAddr &requester,
                     FrameReleaseFn release = nullptr);
    // The number of blocks of a well-formed encrypted frame (0 for an empty one), else -1.
    static int CheckEncryptFrame(const unsigned char *data, unsigned int length);

    // Transactions.
    void AllocateTransactionList(unsigned int count);
    void DeallocateTransactionList();
    // A free pooled transaction, reset and holding a second reference; null when none is free.
    CCmTransaction *AllocateTransaction();
    // A registered transaction with the next sequence number not in use; null when the pool
    // is empty.
    CCmTransaction *AllocateTransaction(unsigned int code, unsigned int value, unsigned int sessionId);
    // 0 when the command was written; -7 without device manager; -2 for a null transaction;
    // else the command's failure (the transaction is then removed).
    int PerformTransaction(CCmTransaction *t, const COrxMsgAddr &requester);
    CCmTransaction *GetTransaction(unsigned short seq);
    CCmTransaction *FindTransaction(unsigned int majorType, unsigned int sessionId);
    // The frame transaction whose block range first .. end-1 holds seq (16-bit serial order).
    CCmTransaction *FindTransaction(unsigned short seq);
    void RemoveTransaction(unsigned short seq);
    void RemoveAllTransaction();
    // The next sequence number: after 0xFFFF comes 1 (0 only when wrap is false).
    unsigned short GenerateSessionId(bool wrap);
    static unsigned int GetMajorType(unsigned int code);
    size_t GetTransactionCount() const { return m_transactions.size(); }

    // Sends reply kind 0..6 to dest: 0 when sent (and for an unknown kind), -1 when it could not.
    int SendNotifyMessageA(const COrxMsgAddr &dest, unsigned int kind, int result, COrxString description,
                           unsigned int number, COrxString text);
    // prefix, the code's text, then ", error code<0x%04x>" when errorCode is not 0.
    static COrxString GetResultDecribe(int code, COrxString prefix, int errorCode);

    int GetCmState() const { return m_nState.load(); }
    void SetCmState(int state) { m_nState.exchange(state); }
    bool IsReconnectNeeded() const { return m_nReconnect.load() != 0; }
    void SetReconnectNeeded(bool needed) { m_nReconnect.exchange(needed ? 1 : 0); }
    void UpdateAccessTick();
    uint32_t GetBlockSize() const { return m_nBlockSize; }
    int64_t GetKeyTime() const { return m_nKeyTime; }
    int64_t GetLastAccess() const { return m_nLastAccess; }
    uint32_t GetStartFlags() const { return m_nStartFlags; }

    CCmManager *GetDeviceManager() { return m_pManager; }
    // Takes over manager (null drops the current one, which closes its device).
    void SetDeviceManager(CCmManager *manager);
    void *GetDeviceHandle() const { return m_hDevice; }
    // The transaction time-out in seconds (setting QVF_CM_TRANSACTION_TIMEOUT).
    void SetTransactionTimeout(unsigned int seconds) { m_nTransactionTimeout = seconds; }
    // Fails every transaction older than the time-out (the idle step runs it once a second).
    void ExpireTransactions();

protected:
    // The idle duties of the network link, and of the started device: the keep-alive (a
    // wake-up once the device was left alone for 5 s in state 4 or above) and the key-expiry
    // notice 23 h after the last successful start reply.
    virtual void OnIdleLink();
    virtual void OnIdleDevice();

private:
    // Registers a frame transaction and issues its blocks (encrypt: cut every block size;
    // decrypt: the frame's own blocks).
    int IssueFrame(bool encrypt, CCmSession *session, unsigned char kind, unsigned char *data, unsigned int length,
                   unsigned int headroom, void *user, unsigned int msgValue, const COrxMsgAddr &requester,
                   FrameReleaseFn release);
    // A frame whose every block has answered: its slots closed up, the reply sent.
    void CompleteFrame(CCmTransaction *t, bool encrypt);
    // A frame that cannot complete: the sender's release, or the message's failure reply;
    // the output block released, the transaction removed.
    void FailFrame(CCmTransaction *t, int result);
    // The reply of a message or file frame (kinds 3 and 4).
    void ReplyMessageFrame(CCmTransaction *t, bool encrypt);
    void SendMessageReply(const COrxMsgAddr &dest, int direction, unsigned int sessionId, unsigned int msgValue,
                          int kind, const COrxString &data, int result, const char *description);
    // Adds one frame to the throughput counters; logs them every 3 s.
    void CountThroughput(bool encrypt, unsigned int bytes, uint32_t startTick);
    // The offline-talk results 0xCC12 (initiator) and 0xCC22 (peer).
    void OnOfflineTalkResult(unsigned int code, int result, unsigned int sessionId);

    // The reply kind that answers a command code, or -1 when none does.
    static int ReplyKindOf(unsigned int code);
    // The start request repeats the running start (same manager user, type, password, flags,
    // key-server and network-device addresses).
    bool IsRepeatedInit(const CCmMsgInitReq &req) const;
    // The control code's command, or 0 for a code outside 1..8.
    static unsigned int CtrlCommand(int ctrlId);
    static const char *CtrlText(int ctrlId);
    // Registers and issues a command (session 0): 0, or its failure with the transaction gone
    // (-2 when none was free).
    int IssueCommand(unsigned int code, unsigned int value, const COrxMsgAddr &requester);
    // The first transaction that waits on the key server (network authentication, key apply).
    CCmTransaction *FindKeyServerWait();
    // Sends the record of reply kind to dest.
    template <class T>
    int SendReply(const T &rec, const COrxMsgAddr &dest);

    std::atomic<int> m_nState{0};
    CCmManager *m_pManager = nullptr;
    COrxMsgAddr m_requester{0, 0, 0, 0};
    uint32_t m_nStartFlags = 0;
    COrxString m_strKdcHost;
    uint16_t m_nKdcPort = 0;
    COrxString m_strDcmHost;
    uint16_t m_nDcmPort = 0;
    int64_t m_nLastConnect = 0;  // last connection attempt, bit 0 set; 0 = none
    void *m_hDevice = nullptr;  // vdcs_intf handle
    std::atomic<int> m_nReconnect{0};
    CCmSocketAsyncConnector m_connector{this};
    CCmTcpHandler *m_pTcpHandler = nullptr;
    int64_t m_nFirstFailure = 0;  // first failed connection of a row, bit 0 set; 0 = none
    std::vector<CCmTransaction *> m_pool;
    size_t m_nNextFree = 0;
    std::map<uint16_t, CCmTransaction *> m_transactions;
    uint16_t m_nSeq = 0;
    uint32_t m_nBlockSize = QVF_CM_DEFAULT_BLOCK_SIZE;
    int64_t m_nLastAccess = 0;
    int64_t m_nKeyTime = 0;
    unsigned int m_nTransactionTimeout = QVF_CM_DEFAULT_TRANSACTION_TIMEOUT;
    uint32_t m_nLastSweep = 0;
    std::map<uint32_t, CCmSession *> m_sessions;
    // The frame whose blocks are being issued: a block failure inside the issue (the local
    // device) is reported back through the issue, not handled as a late answer.
    CCmTransaction *m_pIssuing = nullptr;
    // A data block's answer that the local device writes straight into the frame's output
    // block, its bytes where the closed-up frame has them, instead of into the receive buffer
    // and copied from there. The answer's head covers the bytes just before them (the block
    // before, or head room); those are put back before anything reads or hands on the block.
    enum { kAnswerHead = 16 };  // header, result, 0, length: the data's offset in an answer
    struct InPlaceAnswer {
        unsigned char *at = nullptr;  // where the answer starts; null when none waits
        size_t keep = 0;              // bytes at `at` to put back
        CCmTransaction *owner = nullptr;
        void *block = nullptr;        // the owner's output block
        unsigned char saved[kAnswerHead];
    };
    // Where the answer of the data block being issued can go in place (limit its bytes at
    // most), its head saved; null to use the receive buffer.
    unsigned char *PlaceAnswer(int code, unsigned int limit);
    // Puts the saved head back. checked: only when the output block is still the owner's
    // (after the answer was parsed; OnDeviceOutput runs while it is).
    void PutBackAnswerHead(bool checked);
    InPlaceAnswer m_inPlace;
    std::vector<uint32_t> m_slotScratch;  // IssueFrame's slot list while it is built
};

#endif
