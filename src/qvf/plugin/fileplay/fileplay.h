// CFileplay: the play chain's source of local files (task type 15277, task id = chain id).
//
// For the chain's CStartPlayReq it opens the file through the reader its extension picks
// (".mp4" MP4 with continuation parts, ".pcap" packet capture, anything else a record file),
// asks the chain's video decoder, audio decoder, video renderer and audio renderer to get ready
// (four CInitMediaReq, the video decoder's with a copy of the MP4 reader's codec context) and,
// once all four have answered, reads ahead into a buffer ordered by time and sends each frame
// to its decoder when it is due, paced by the 4 ms millisecond timer. The init check (ten
// one-second ticks) tells the manager when an answer never comes.
//
// The buffer (CMediaItemKey -> CMediaItem) holds at most about 2 MiB of payload: a tick reads
// once while less is buffered. Keys are milliseconds (ts * 1000 / rate, 64-bit) with audio
// before video at equal times; video items carry decode times, so keys follow decode order.
// The play clock follows TuGetTickCount from the first item sent after start, seek or resume.
//
// Ownership: the buffer owns its items and their payloads; a frame message hands the payload to
// its decoder (video: ACE_OS::malloc buffer with the 40-byte head; audio: a CAudioFrame built
// in its Rc block). The reader is owned from the start request to the destructor.
//
// Threads: everything (messages, the init check, the pacing tick, the reader's callback) runs
// on the service's reactor thread; nothing here locks.
#ifndef QVF_PLUGIN_FILEPLAY_FILEPLAY_H_
#define QVF_PLUGIN_FILEPLAY_FILEPLAY_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "orx/orx_reactor_thread_task.h"
#include "orx/service/orx_msec_timer_task.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/fileplay/fileplay_export.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"

class CFileplay;

enum {
    FILEPLAY_TASK_TYPE = 15277,
    FILEPLAY_CHAIN_TASK_TYPE = 15264,
    FILEPLAY_VDECODE_TASK_TYPE = 15266,
    FILEPLAY_ADECODE_TASK_TYPE = 15267,
    FILEPLAY_VRENDER_TASK_TYPE = 15268,
    FILEPLAY_ARENDER_TASK_TYPE = 15269,
};

// Play control of a file (45367), as every source reads it.
typedef CChainPlayControlReq CFileplayControlReq;

// Time in milliseconds, then audio before video.
struct CMediaItemKey {
    uint32_t m_nTimeMs = 0;
    bool m_bVideo = false;
    bool operator<(const CMediaItemKey &o) const
    {
        return m_nTimeMs != o.m_nTimeMs ? m_nTimeMs < o.m_nTimeMs : (!m_bVideo && o.m_bVideo);
    }
};

// The init check: ten one-second ticks after the last CInitMediaReq.
class FILEPLAY_API CCheckInit : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override;
    CFileplay *m_pOwner = nullptr;
};

class FILEPLAY_API CFileplay : public CMsecTimerTask<COrxReactorThreadTask>,
                               public COrxServiceTimerHandler,
                               public IProductCallback {
public:
    enum : uint32_t {
        VIDEO_HEAD_ROOM = 40,
        READ_AHEAD_BYTES = 2097152,
        INIT_CHECK_TICKS = 10,
        INIT_BUFFER_SIZE = 2048,
        FAR_AHEAD_MS = 46800000,
        CLOCK_IDLE = 0xFFFFFFFFu,
    };

    CFileplay();
    ~CFileplay() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CInitMediaRsp &rsp, const COrxMsgAddr &source);
    int OnOrxService(CFileplayControlReq &req, const COrxMsgAddr &source);

    // IProductCallback: files the item under its key (takes it).
    void AddMapMediaItem(CMediaItem *item) override;
    // The pacing tick (the millisecond timer's handler slot).
    int OnTimeOut() override { return OnTimer(); }
    int OnTimer();
    // The init check expired.
    int OnTimeOut(CCheckInit *check);

    static int GetFileType(const COrxString &fileName);
    int SendVideoData(uint32_t timeStamp, char *buffer, uint32_t length, uint32_t frameType);
    int SendAudioData(char *buffer, uint32_t length, uint32_t timeStamp);
    void ReleaseBuffList();
    void Release();
    void SendStopPlayRsp(uint32_t sessionId, const COrxMsgAddr &dest);
    uint32_t UpdateVideoPTS(uint32_t timeStamp);
    uint32_t UpdateAudioPTS(uint32_t timeStamp);

    // The chain's addresses, written by the chain manager before the task starts.
    COrxMsgAddr m_videoDecoderAddr;
    COrxMsgAddr m_audioDecoderAddr;
    COrxMsgAddr m_videoRenderAddr;
    COrxMsgAddr m_audioRenderAddr;
    COrxMsgAddr m_requesterAddr;
    COrxMsgAddr m_chainAddr;
    // Sets the six from the chain id (this node, the chain's task types; the manager's id 1).
    void SetChainAddresses(uint16_t chainId);

    // Observers for the tests.
    IProduct *GetProduct() const { return m_pProduct.get(); }
    const CProductMediaInfo &GetMediaInfo() const { return m_mediaInfo; }
    size_t GetBufferedItems() const { return m_items.size(); }
    uint32_t GetBufferedBytes() const { return m_nBufferedBytes; }
    uint32_t GetPlayClock() const { return m_nPlayClock; }
    size_t GetPendingInitCount() const { return m_pendingInit.size(); }
    CStreamClock *GetStreamClock() const { return m_pClock.get(); }
    CCheckInit &GetInitCheck() { return m_checkInit; }

    using COrxThreadTask::SendOrxMessage;

protected:
    // The reader for a file: by GetFileType through the reader factory (tests give their own).
    virtual IProduct *NewReader(const COrxString &fileName);

private:
    template <class T>
    int SendTo(const T &rec, const COrxMsgAddr &dest);
    void ArmPacing();
    void SeekTo(uint32_t seconds);
    void EndOfFile();
    void EraseFirst();

    std::list<COrxMsgAddr> m_pendingInit;
    uint32_t m_nSessionID = 0;
    std::unique_ptr<IProduct> m_pProduct;
    CProductMediaInfo m_mediaInfo;
    std::map<CMediaItemKey, CMediaItem *> m_items;
    uint32_t m_nPlayClock = CLOCK_IDLE;
    uint32_t m_nLastTick = 0;
    bool m_bWaitKeyFrame = true;
    std::unique_ptr<CStreamClock> m_pClock;
    CStartPlayReq m_startReq;
    CCheckInit m_checkInit;
    uint32_t m_nBufferedBytes = 0;
};

#endif
