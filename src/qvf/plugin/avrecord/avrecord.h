// CAvrecord: the local recorder of one capture chain, task (15273, chain id). The chain sends
// the codec settings (45303; with a path in the extra stream text they start a recording) and
// the start and stop commands (45370); the chain's publisher sends the RTP packets (4738),
// which go to the record file writer (CRtpFileWriter) while one exists.
//
// Answers: the codec settings get 45304 from here; a start that fails, and a recording that
// ends because a write failed, get 45371 with -1 (to the sender of the start). A start that
// works asks the record video encoder (the address in the codec settings) for a key frame
// with 4765 and is not answered.
//
// Threads: everything runs on the task's thread; ServiceDeactive comes from the chain's
// thread (atomic). A packet's bytes travel in its message, freed with it.
#ifndef QVF_PLUGIN_AVRECORD_AVRECORD_H_
#define QVF_PLUGIN_AVRECORD_AVRECORD_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "orx/orx_reactor_thread_task.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/avrecord/avrecord_export.h"
#include "qvf/plugin/avrecord/record_writer.h"

class CRtpFileWriter;

class QVF_AVRECORD_API CAvrecord : public COrxReactorThreadTask {
public:
    enum { TASK_TYPE = 15273 };

    CAvrecord();
    ~CAvrecord() override;
    CAvrecord(const CAvrecord &) = delete;
    CAvrecord &operator=(const CAvrecord &) = delete;

    void ServiceDeactive() { m_bDeactivated.store(true); }

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from);
    int OnOrxService(CQvfRtpPacket &pkt, const COrxMsgAddr &from);
    int OnOrxService(CLocalRecordControlReq &req, const COrxMsgAddr &from);

    // A new writer for path, started with the codec record: 0 or -1 (no writer then).
    int CreateWriter(const COrxString &path);

    // State, for tests (task thread only).
    bool IsRecording() const { return m_pWriter != nullptr; }
    const CRecordCodec &GetCodec() const { return m_codec; }
    // The segment size new writers get (0: the node profile's).
    void SetSegmentSize(uint32_t bytes) { m_nSegmentSize = bytes; }

private:
    void DeleteWriter();
    template <class T> void Reply(const T &rec, const COrxMsgAddr &to);

    COrxMsgAddr m_addrSynPoint;
    COrxString m_strServerIP;
    uint16_t m_nServerPort = 0;
    CRecordCodec m_codec;
    std::unique_ptr<CRtpFileWriter> m_pWriter;
    COrxMsgAddr m_addrStarter;  // who started the recording: told when it fails
    std::atomic<bool> m_bDeactivated{false};
    uint32_t m_nSegmentSize = 0;
};

#endif
