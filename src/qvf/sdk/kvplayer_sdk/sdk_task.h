// CTTask: the SDK's platform task (task type 15257, id 1). It is the source address of every
// message the SDK builds, and takes in on its own thread the replies and notices of the local
// services, the carriers of the server's JSON messages (35) and the gateway's delivery-failure
// notices (31). Each becomes a message type, a sequence number and a JSON text handed to
// CKvPlayerSdk::OnMsgCallBack on this thread, one message at a time.
//
// The decode table itself is the catalogue's (QVF_MSG::HandleSdkTaskMessage); the task adds its
// address, the SDK pointer and the multi-record playback items that keep their own
// playback-address replies (419) and stop-play replies (45011) from the host.
//
// Between messages the idle routine (OnIdle, on the task's thread; the queue is waited on at
// most 20 ms) runs, on the common library's monotonic ticks: the desktop-lock check every
// second (after an unlock the video capture is restarted through capture property 5), the
// multi-record playback clock every 100 ms and its scheduling every 500 ms while a playback
// runs unpaused, and the meeting keep-alive every 5 s while a meeting holds the capture.
//
// Charsets: the task owns the GBK and UTF-8 converters of the system helpers' texts.
//
// Threads: SetSdk before RegistTask; Exit from any thread (afterwards no callback is made).
// The playback items are written from host threads and read on the task's thread under
// m_playbackMutex. The started task belongs to its thread, which deletes it after the exit.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_

#include "orx/base/orx_charset.h"
#include "qvf/lib/common/service_base.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>

class CKvPlayerSdk;

class KVP_SDK_API CTTask : public CServiceBase, private IQvfSdkCallback {
public:
    enum { SDK_TASK_TYPE = 15257, SDK_TASK_ID = 1 };
    // Periods of the idle routine, milliseconds.
    enum {
        IDLE_WAIT_MS = 20,
        LOCK_CHECK_MS = 1000,
        PLAYBACK_CLOCK_MS = 100,
        PLAYBACK_SCHEDULE_MS = 500,
        KEEP_ALIVE_MS = 5000,
    };

    CTTask();
    ~CTTask() override;

    // Where results go; null (the start) makes no callback while messages are still decoded.
    void SetSdk(CKvPlayerSdk *sdk) { m_pSdk.store(sdk, std::memory_order_release); }
    CKvPlayerSdk *GetSdk() const { return m_pSdk.load(std::memory_order_acquire); }

    // Registers the task with the dispatcher under (type, id) and starts its thread. 0, or -1
    // (the task stays the caller's).
    int RegistTask(short type, short id);

    // Leaves the dispatcher, drops the SDK pointer and stops the thread: nothing reaches the
    // SDK afterwards, so the SDK may go once SyncExit has returned.
    int Exit() override;
    int Exit_i() override;
    int SyncExit() override;

    // The task owns no socket handlers.
    int RegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int UnRegistHandler(CServiceHandler *handler, unsigned long mask) override;

    // The message intake: the platform's type query gets the 23 bound types; any other
    // message goes through the decode table. Does not free msg.
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnInit() override;
    int OnExit() override;

    // The parts of a running multi-record playback, kept for the intake's two checks: a
    // playback-address reply with a part's URL sequence number, and a stop-play reply of a
    // part's session, stay here.
    void SetPlaybackItems(const std::list<CPlayBackPara> &items);
    std::list<CPlayBackPara> GetPlaybackItems() const;
    // Whether a multi-record playback runs and whether it is paused (any thread).
    void SetPlaybackState(bool playing, bool paused);

    // The multi-record playback (sdk_multiplay.cpp): several recordings on one timeline, each
    // item from its offset for (end time - start time) seconds, [offset, offset + length). Items
    // in play mode 2 first ask the server for their URL (418); the clock runs in the idle
    // routine, and a scheduling step opens the sessions of the items whose stretch holds the
    // position and stops the others. Any thread; the operations are serialised, and the SDK is
    // called without the item lock held.
    // -1 for an empty list (nothing plays then).
    int StartMultiPlayback(std::list<CPlayBackPara> items);
    int SetMultiPlaybackTime(int seconds);
    int PauseMultiPlayback(int pause);
    int SetMultiPlaybackMute(int mute);
    // -1 for a speed of 0 or below (nothing changes).
    int SetMultiPlaybackSpeed(int speed);
    int StopMultiPlayback();
    // The timeline position in whole seconds and the timeline's length.
    int GetMultiPlaybackPosition() const;
    int GetMultiPlaybackLength() const;

    // A GBK text as UTF-8 (bytes that do not convert are dropped); and back.
    std::string GbkToUtf8(const std::string &gbk);
    std::string Utf8ToGbk(const std::string &utf8);

    // One pass of the idle routine (the task's thread; tests call it by hand).
    void OnIdle() override;
    // The last desktop-lock state seen.
    bool DesktopLocked() const { return m_bDesktopLocked; }

protected:
    // Steps of the multi-record playback clock: the position and play-time notice (45016), and
    // the scheduling of the parts.
    virtual void OnPlaybackClock();
    virtual void OnPlaybackSchedule();

private:
    void OnMsgCallBack(long msgType, long seqNo, const char *json) override;
    bool ConsumeCarrier(const CKvCommonMsg &msg) override;
    bool ConsumeStopPlay(const CStopPlayRsp &rsp) override;
    void LeaveTaskTable();
    void CheckDesktopLock();
    std::string Convert(CCharsetConvert &converter, const std::string &text);
    // The multi-record playback's steps; the caller holds m_multiMutex.
    void ScheduleStep();
    int OpenItemSession(const CPlayBackPara &item, int recordSecond);
    // The items in the window (mode 3, a session, the position inside their stretch) with
    // their position in the recording.
    std::list<std::pair<int, int>> SessionsInWindow();
    void OnUrlReply(const CKvCommonMsg &msg, int recordId);
    void SendPlayTime();
    void SendRange();
    void SetStartTickFor(double position);

    std::atomic<CKvPlayerSdk *> m_pSdk;

    mutable std::mutex m_playbackMutex;
    std::list<CPlayBackPara> m_lstPlayback; // guarded by m_playbackMutex
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bPaused{false};
    // Serialises the playback operations, the clock and the URL replies (taken before
    // m_playbackMutex). The rest is guarded by it.
    mutable std::recursive_mutex m_multiMutex;
    uint64_t m_nGeneration = 0; // a new list each start and stop
    uint32_t m_nStartTick = 0;
    bool m_bStartTickSet = false;
    double m_dPosition = 0.0;
    int m_nTotalLength = 0;
    int m_nSpeed = 1;

    // The converters (one conversion at a time each).
    std::mutex m_charsetMutex;
    CCharsetConvert m_utf8ToGbk; // guarded by m_charsetMutex
    CCharsetConvert m_gbkToUtf8; // guarded by m_charsetMutex

    // The idle routine's state: the task's thread only.
    bool m_bIdleStarted = false;
    bool m_bDesktopLocked = false;
    uint32_t m_nLockCheckTick = 0;
    uint32_t m_nClockTick = 0;
    uint32_t m_nScheduleTick = 0;
    uint32_t m_nKeepAliveTick = 0;
};

#endif // QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_
