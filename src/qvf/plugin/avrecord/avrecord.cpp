/*
 * Runs the recorder task: messages are dispatched by type to the OnOrxService overloads, which
 * start, stop or feed a single file writer. The codec settings are kept in the task, so a later
 * start command can open a file without sending them again. The writer pointer is the recording
 * state: it is set only after a successful start, and resetting it finishes the files. Both kinds
 * of start go through CreateWriter and remember their sender for a later failure report.
 */
#include "qvf/plugin/avrecord/avrecord.h"

#include <string>

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/avrecord/rtp_file_writer.h"

CAvrecord::CAvrecord() {}

CAvrecord::~CAvrecord() { DeleteWriter(); }

int CAvrecord::OnInit()
{
    // Cleared on each start, since a flag left from an earlier deactivation would make the packet
    // handler drop everything.
    m_bDeactivated.store(false);
    if (COrxReactorThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("CAvrecord init failed");
        return -1;
    }
    return 0;
}

int CAvrecord::OnExit()
{
    // The writer goes before the base class exits, so the files are finished while the task is
    // still up.
    DeleteWriter();
    COrxReactorThreadTask::OnExit();
    return 0;
}

void CAvrecord::DeleteWriter()
{
    // Deleting finishes the files (and converts the last segment).
    m_pWriter.reset();
}

template <class T> void CAvrecord::Reply(const T &rec, const COrxMsgAddr &to)
{
    if (SendTypedMsg(this, rec, to) != 0)
        ORX_LOG_ERROR("recorder: answer %d not sent", T::kMsgType);
}

int CAvrecord::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // The type of rec picks the OnOrxService overload; a new message needs both an entry in this
    // list and an overload.
    return QVF_MSG::ServeOrxMsg<CSetMediaCodecInfoReq, CQvfRtpPacket, CLocalRecordControlReq>(
        msg, [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CAvrecord::CreateWriter(const COrxString &path)
{
    // Held locally until Init succeeds, so a writer that failed to start is destroyed on return
    // and never reaches m_pWriter.
    std::unique_ptr<CRtpFileWriter> writer(new (std::nothrow) CRtpFileWriter(m_nSegmentSize));
    if (!writer) {
        ORX_LOG_ERROR("can't create file: %s", path.c_str());
        return -1;
    }
    if (writer->Init(m_codec, path.c_str()) != 0) {
        ORX_LOG_ERROR("can't create file: %s, or init fail.", path.c_str());
        return -1;
    }
    m_pWriter = std::move(writer);
    return 0;
}

int CAvrecord::OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("recv CSetMediaCodecInfoReq, path:%s", req.m_strExtraText.c_str());
    // The address and codec are stored before the path is checked, because a later start command
    // relies on them.
    m_addrSynPoint = req.m_addrMsg;
    const CCaptureSettings &s = req.m_stSettings;
    m_codec.m_nFrameRate = static_cast<uint32_t>(s.m_nFrameRate);
    m_codec.m_nWidth = static_cast<uint32_t>(s.m_nWidth);
    m_codec.m_nHeight = static_cast<uint32_t>(s.m_nHeight);
    m_codec.m_nBitRate = static_cast<uint32_t>(req.m_stLayer.m_nBitRate);
    m_codec.m_nVideoType = static_cast<uint32_t>(req.m_stLayer.m_nLayerParam5);
    m_codec.m_nVideoClockRate = static_cast<uint32_t>(req.m_stLayer.m_nClockRate);
    m_codec.m_nAudioType = static_cast<uint32_t>(s.m_nAudioCodec);
    m_codec.m_nBitsPerSample = static_cast<uint32_t>(s.m_nAudioParam1);
    m_codec.m_nChannels = static_cast<uint32_t>(s.m_nAudioParam2);
    m_codec.m_nSampleRate = static_cast<uint32_t>(s.m_nSampleRate);
    CSetMediaCodecInfoRsp rsp;
    rsp.m_nPicType = 4;
    // Without a path this message only updates settings: a running writer is left alone and the
    // result code keeps its default.
    if (req.m_strExtraText.empty()) {
        ORX_LOG_INFO("record path is NULL");
        rsp.m_strResultDsc = "File path is null. ";
        Reply(rsp, from);
        return 0;
    }
    m_strServerIP = req.m_strServerIP;
    m_nServerPort = static_cast<uint16_t>(req.m_nServerPort);
    if (m_pWriter) {
        ORX_LOG_INFO("file writer is not NULL");
        // The old recording is finished before the new file opens; if that then fails, no
        // recording is running.
        DeleteWriter();
    }
    if (CreateWriter(req.m_strExtraText) != 0) {
        rsp.m_nResultCode = -1;
        rsp.m_strResultDsc = (std::string("can't create file: ") + req.m_strExtraText.c_str()).c_str();
        Reply(rsp, from);
        return -1;
    }
    // Set only once the writer stands, as a later write failure is reported to this address.
    m_addrStarter = from;
    rsp.m_strResultDsc = "success";
    Reply(rsp, from);
    return 0;
}

int CAvrecord::OnOrxService(CLocalRecordControlReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("recv CLocalRecordControlReq, control:%d, file:%s", req.m_nType, req.m_strFileName.c_str());
    // Type 0 stops without an answer; any other value starts a recording.
    if (req.m_nType == 0) {
        DeleteWriter();
        return 0;
    }
    // Restarting on the same path must not leave two writers on one file. With no writer this does
    // nothing.
    DeleteWriter();
    if (CreateWriter(req.m_strFileName) != 0) {
        ORX_LOG_ERROR("Create writer fail,Filename:%s", req.m_strFileName.c_str());
        CLocalRecordControlRsp rsp;
        rsp.m_nResultCode = -1;
        rsp.m_strResultDsc = "Create file or init fail.";
        Reply(rsp, from);
        return -1;
    }
    m_addrStarter = from;
    // The record starts with a key frame: ask the record video encoder for one now.
    Reply(CQvfSetSynPoint(), m_addrSynPoint);
    return 0;
}

int CAvrecord::OnOrxService(CQvfRtpPacket &pkt, const COrxMsgAddr &)
{
    // After deactivation packets are dropped although the writer may live on until the task exits.
    if (m_bDeactivated.load() || !m_pWriter)
        return 0;
    if (!m_pWriter->Write(pkt.m_pData, pkt.m_nLength, pkt.m_nPacketType)) {
        // A full disk: the recording ends here, its files kept as they are for the repair.
        ORX_LOG_ERROR("record file write failed, recording of %s ended", m_pWriter->GetCurrentPath().c_str());
        // Must follow the log line, which reads the path from the writer. With the writer gone,
        // later packets return early, so the failure is reported once.
        DeleteWriter();
        CLocalRecordControlRsp rsp;
        rsp.m_nResultCode = -1;
        rsp.m_strResultDsc = "Write file fail.";
        Reply(rsp, m_addrStarter);
    }
    return 0;
}
