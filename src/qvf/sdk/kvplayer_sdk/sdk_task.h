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
// Threads: SetSdk before RegistTask; Exit from any thread (afterwards no callback is made).
// The playback items are written from host threads and read on the task's thread under
// m_playbackMutex. The started task belongs to its thread, which deletes it after the exit.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_

#include "qvf/lib/common/service_base.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"

#include <atomic>
#include <list>
#include <mutex>

class CKvPlayerSdk;

class KVP_SDK_API CTTask : public CServiceBase, private IQvfSdkCallback {
public:
    enum { SDK_TASK_TYPE = 15257, SDK_TASK_ID = 1 };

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

private:
    void OnMsgCallBack(long msgType, long seqNo, const char *json) override;
    bool ConsumeCarrier(const CKvCommonMsg &msg) override;
    bool ConsumeStopPlay(const CStopPlayRsp &rsp) override;
    void LeaveTaskTable();

    std::atomic<CKvPlayerSdk *> m_pSdk;

    mutable std::mutex m_playbackMutex;
    std::list<CPlayBackPara> m_lstPlayback; // guarded by m_playbackMutex
};

#endif // QVF_SDK_KVPLAYER_SDK_SDK_TASK_H_
