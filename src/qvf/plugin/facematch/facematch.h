// CFacematch: the face matching service, a message-queue task that a host registers under a task
// type and id of its choosing. 45059 (CEnableFaceProcessReq) switches it on with an interval,
// a snapshot folder, the black-list files (one per group) and the alarm receiver, or off. While
// on, the video capture service sends it frames with faces as control message 45407 (the data
// a CYUVFrame, one reference for this service). At most once per interval a frame is taken:
// system property 65 is 1 for the pass, so the capture service holds further frames back; each
// face's feature is extracted by the processor and compared with every black-list face, and for
// each score above 0.56 a JPEG snapshot (longer side at most 640) is written and a
// CFaceAlarmNotify (45056) goes to the alarm receiver.
//
// Snapshot names are built from the black-list codes: each code keeps only letters, digits, '_'
// and '-' in the name (others become '_') so that no code can lead out of the folder; the folder
// is made 0700 when missing and snapshots are 0600. The alarm carries the codes unchanged.
//
// Threads: every handler, the processor and its callback run on the task's thread.
// ServiceDeactive may be called from any thread. Ownership: every 45407 frame is released once
// here, on every path, also when it is left in the queue at exit; the processor is the task's.
#ifndef QVF_PLUGIN_FACEMATCH_FACEMATCH_H_
#define QVF_PLUGIN_FACEMATCH_FACEMATCH_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/orx_thread_task.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/plugin/facematch/face_feature_processor.h"
#include "qvf/plugin/facematch/facematch_export.h"

struct SBlackListFace {
    COrxString m_strGroupCode;
    COrxString m_strPicCode;
    COrxString m_strPersonCode;
    std::vector<uint8_t> m_vecFeature;
};

class QVF_FACEMATCH_API CFacematch : public COrxMqThreadTask, public IFaceFeatureDataCallback {
public:
    enum {
        MSG_FACE_FRAME = 45407,
        PROP_FACE_PASS = 65,  // system property: 1 while a pass runs
        DEFAULT_INTERVAL_MS = 500,
        SNAPSHOT_MAX_SIDE = 640
    };
    // Compared in float, as the kit scores: a score of 0.56 is the float nearest 0.56, which
    // lies just above the double 0.56 and must still raise no alarm.
    static constexpr float kMatchThreshold = 0.56f;

    // Makes the processor an enabling request creates; null restores the face kit's. For tests.
    typedef IFaceFeatureProcessor *(*ProcessorMaker)();
    static void SetProcessorMaker(ProcessorMaker maker);

    CFacematch();
    ~CFacematch() override;
    CFacematch(const CFacematch &) = delete;
    CFacematch &operator=(const CFacematch &) = delete;

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnOrxService(CEnableFaceProcessReq &req, const COrxMsgAddr &from);
    int OnFaceFeatureExtracted(SFaceInfo face, const uint8_t *feature, int size) override;
    void ServiceDeactive() { m_bDeactive.store(true); }

    // The snapshot size of a w x h picture: the longer side brought down to 640.
    static void SnapshotSize(uint32_t &w, uint32_t &h);
    // The code as it goes into a snapshot name.
    static std::string SafeNameCode(const std::string &code);

    // State, read on the task's thread (tests).
    IFaceFeatureProcessor *GetProcessor() const { return m_pProcessor; }
    const std::vector<SBlackListFace> &GetBlackList() const { return m_vecBlackList; }
    uint32_t GetLastExtraction() const { return m_nLastExtract; }
    uint32_t GetInterval() const { return m_nInterval; }
    const std::string &GetSnapshotFolder() const { return m_strSnapshotPath; }
    const COrxMsgAddr &GetAlarmReceiver() const { return m_alarmReceiver; }

protected:
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    bool CreateFaceFeatureProcessor();
    void DropProcessor();
    void ReadBlackList(const std::vector<CFaceGroupItem> &list);
    void ReleaseBlackList();
    void OnFaceFrame(CYUVFrame *frame);
    std::string SaveSnapshot(const SBlackListFace &face, int similarity, const std::string &detectTime);

    std::atomic<bool> m_bDeactive{false};
    IFaceFeatureProcessor *m_pProcessor = nullptr;
    std::vector<SBlackListFace> m_vecBlackList;
    uint32_t m_nLastExtract = 0;
    uint32_t m_nInterval = DEFAULT_INTERVAL_MS;
    std::string m_strSnapshotPath;
    CYUVFrame *m_pCurFrame = nullptr;
    COrxMsgAddr m_alarmReceiver;
};

#endif  // QVF_PLUGIN_FACEMATCH_FACEMATCH_H_
