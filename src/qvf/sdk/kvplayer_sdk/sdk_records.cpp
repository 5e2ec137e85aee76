// The record requests the SDK builds for its host, the record-file helpers of the common
// library, and the multi-record playback forwarded to the SDK task.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_record.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <string>

// Asks for the data size of several records in one request, each named by its domain code and
// number in the order of the list. If the request does not encode, nothing is sent and only the
// log tells.
void CKvPlayerSdk::GetRecordInfo(int seqNo, std::list<CRecordInfo> records)
{
    CGetRecordDataSizeReq req;
    for (const CRecordInfo &r : records) {
        CRecordRef ref;
        ref.strDomainCode = r.m_strDomainCode.c_str();
        ref.unRecordID = static_cast<uint32_t>(r.m_nRecordID);
        req.recordList.push_back(ref);
    }
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0) {
        ORX_LOG_ERROR("Record size request not encoded");
        return;
    }
    SendNetworkMessage(req.kMsgType, seqNo, json.c_str());
}

// Asks for the recordings of one meeting. The meeting's number travels as text in the channel
// code, so 42 becomes "42", and the answer comes back under the caller's number.
int CKvPlayerSdk::GetMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting)
{
    CGetRecordUrlListCTSReq req;
    req.serviceUrl.strDomainCode = meeting.m_strDomainCode.c_str();
    req.serviceUrl.strChannelCode = std::to_string(meeting.m_nID).c_str();
    req.strRecordLocation = "1";
    req.unRecordType = 2;
    // The two dates are set far enough apart that the time range leaves out no real recording.
    req.strStartTime = "1970-01-01 00:00:00";
    req.strEndTime = "2300-01-01 00:00:00";
    req.nRecordDomain = 1;
    req.nPage = 0;
    req.nSize = 0;
    req.tokenID = GetUserBaseInfo().m_strUserTokenID.c_str();
    COrxString json;
    // Starts as a failure, so a request that does not encode returns -1 and is logged just like
    // one that was not sent.
    long rc = -1;
    if (EncodeMsgToJson(req, json) == 0)
        rc = SendNetworkMessage(req.kMsgType, seqNo, json.c_str());
    if (rc != 0)
        ORX_LOG_ERROR("Send get meeting record req fail.");
    return static_cast<int>(rc);
}

int CKvPlayerSdk::FixRecordFile(const char *path) { return CPublicFunction::FixRecordFile(path); }

unsigned int CKvPlayerSdk::GetRecordFileDuration(const char *path)
{
    return static_cast<unsigned int>(CPublicFunction::GetRecordFileDuration(path));
}

// Without a task nothing can play, so the start fails with -1, the same result the task gives for
// an empty list.
int CKvPlayerSdk::StartMultiPlayback(std::list<CPlayBackPara> items)
{
    return m_pTask ? m_pTask->StartMultiPlayback(std::move(items)) : -1;
}

// Here and in the calls below a missing task gives 0, because there is no playback to change or
// stop.
int CKvPlayerSdk::SetMultiPlaybackTime(int seconds) { return m_pTask ? m_pTask->SetMultiPlaybackTime(seconds) : 0; }

int CKvPlayerSdk::PauseMultiPlayback(int pause) { return m_pTask ? m_pTask->PauseMultiPlayback(pause) : 0; }

int CKvPlayerSdk::SetMultiPlaybackMute(int mute) { return m_pTask ? m_pTask->SetMultiPlaybackMute(mute) : 0; }

int CKvPlayerSdk::SetMultiPlaybackSpeed(int speed) { return m_pTask ? m_pTask->SetMultiPlaybackSpeed(speed) : 0; }

int CKvPlayerSdk::StopMultiPlayback() { return m_pTask ? m_pTask->StopMultiPlayback() : 0; }
