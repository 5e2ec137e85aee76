/*
 * Carries out the request, description and credential steps that the RTSP clients share. A request
 * is filled with its method, URL, keys and next CSeq number; after the DESCRIBE answer the
 * Content-Base is trimmed and put before relative track URLs, and certain stream types fix their
 * audio format. When the server challenges a request, Take finds or makes the entry of that key,
 * Answer computes its first Authorization value, and Fill serves the later requests from the same
 * entry until Forget or Clear deletes it.
 */
#include "qvf/rtsp_session/rtsp_session.h"

#include <ace/OS_NS_stdlib.h>

#include <cstdio>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/rtspcred/rtspcred.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

// Nulling the pointers and lengths makes a second call harmless, as freeing null does nothing.
// Width and height keep their values.
void CSpsPpsInfo::Free()
{
    ACE_OS::free(m_pSps);
    ACE_OS::free(m_pPps);
    m_pSps = m_pPps = nullptr;
    m_nSpsLen = m_nPpsLen = 0;
}

namespace rtspsession {

void PushCSeq(CClientHttpReq &req, uint32_t &seq)
{
    char digits[16];
    // The counter rises before it is written, so a seq of 0 gives "CSeq: 1". Sixteen bytes hold
    // the ten digits of the largest 32-bit number.
    const int n = std::snprintf(digits, sizeof digits, "%u", ++seq);
    req.PushKeyValue("CSeq", 4, digits, static_cast<unsigned>(n));
}

void FillReq(CRtspReq &req, const char *method, const COrxString &url, uint32_t key, uint32_t connId,
             const COrxMsgAddr &reply, uint32_t &seq)
{
    req.m_strMethod = method;
    req.m_strUrl = url;
    req.m_nHandleId = key;
    req.m_nConnectionId = connId;
    req.m_replyAddr = reply;
    PushCSeq(req, seq);
}

void ApplyDescribeAudio(uint32_t videoFormat, CAudioMediaInfo &audio)
{
    switch (videoFormat) {
    case VIDEO_TYPE_HIK_PRIVATE:
    case VIDEO_TYPE_ASTAR_PRIVATE:
    case VIDEO_TYPE_SVAC:
        audio.m_nFomart = AUDIO_TYPE_PCM;
        audio.m_nSampleRate = 8000;
        audio.m_nChannels = 1;
        break;
    case VIDEO_TYPE_PS:
        audio.m_nFomart = AUDIO_TYPE_G711A;
        audio.m_nSampleRate = 8000;
        audio.m_nChannels = 1;
        break;
    case VIDEO_TYPE_TS:
    case VIDEO_TYPE_H264_TS:
        audio.m_nFomart = AUDIO_TYPE_AAC_TS;
        audio.m_nSampleRate = 44100;
        audio.m_nChannels = 2;
        break;
    default:
        break;
    }
}

void TrimContentBase(CRtspDescribeRsp &rsp)
{
    if (!rsp.m_ContentBase.IsSet())
        return;
    COrxString &base = rsp.m_ContentBase.m_value;
    if (!base.empty() && base[base.length() - 1] == '/')
        base = base.substr(0, base.length() - 1);
}

void JoinContentBase(const CRtspDescribeRsp &rsp, CAudioMediaInfo &audio, CVideoMediaInfo &video)
{
    if (!rsp.m_ContentBase.IsSet())
        return;
    const COrxString &base = rsp.m_ContentBase.Get();
    for (COrxString *url : {&audio.m_strControl, &video.m_strControl}) {
        if (url->empty())
            continue;
        const unsigned n = url->length() < base.length() ? url->length() : base.length();
        if (std::strncmp(url->c_str(), base.c_str(), n) == 0)
            continue;
        COrxString joined(base);
        joined += "/";
        joined += *url;
        *url = joined;
    }
}

} // namespace rtspsession

CRtspAuthorizeSession &CRtspCredentials::Take(uint32_t key, const CRtspReq &req)
{
    // A reference to the map's own pointer, so the entry made below is stored by the assignment.
    CRtspAuthorizeSession *&entry = m_entries[key];
    if (!entry)
        entry = new CRtspAuthorizeSession;
    // A challenge of a DESCRIBE that already carried credentials keeps them.
    if (!req.m_strUserName.empty() || !req.m_strPassword.empty()) {
        entry->m_strUserName = req.m_strUserName;
        entry->m_strPassword = req.m_strPassword;
    }
    return *entry;
}

int CRtspCredentials::Answer(CRtspAuthorizeSession &entry, COrxString &challenge, const COrxString &url, bool digest,
                             bool basic, COrxString &value)
{
    bool done = false;
    if (digest) {
        entry.m_strUrl = url;
        // A Digest challenge that does not parse ends the attempt only when Basic was not offered
        // too.
        if (entry.ParseAuthenticate(challenge) == 0) {
            entry.m_nScheme = RTSP_AUTH_DIGEST;
            done = entry.GetAuthorization(value, COrxString("DESCRIBE")) == 0;
        } else if (!basic) {
            ORX_LOG_ERROR("ParseAuthenticate error,WWW_Authenticate:%s", rtspsession::PeerText(challenge).c_str());
            return -1;
        }
    }
    if (!done && basic) {
        entry.m_nScheme = RTSP_AUTH_BASIC;
        done = entry.GetAuthorization(value) == 0;
    }
    if (!done) {
        ORX_LOG_ERROR("the  WWW_Authenticate type error, WWW_Authenticate:%s", rtspsession::PeerText(challenge).c_str());
        return -1;
    }
    return 0;
}

void CRtspCredentials::Fill(CRtspTextSlot &slot, uint32_t key, const COrxString &method)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    CRtspAuthorizeSession *entry = it->second;
    if (entry->m_nScheme == RTSP_AUTH_BASIC) {
        slot.Set(entry->m_strBasicValue);
    } else if (entry->m_nScheme == RTSP_AUTH_DIGEST) {
        // A Digest value covers the request method, so it is computed anew for each request, while
        // the Basic value is the same for all of them.
        COrxString value;
        if (entry->GetAuthorization(value, method) == 0)
            slot.Set(value);
    }
}

void CRtspCredentials::Forget(uint32_t key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // The map holds plain pointers, so erasing alone would leak the entry.
    delete it->second;
    m_entries.erase(it);
}

void CRtspCredentials::Clear()
{
    for (auto &kv : m_entries)
        delete kv.second;
    m_entries.clear();
}
