// The SDK's local media helpers that need no node (PCM conversion between rates and channel
// counts) and its requests to the LAN broadcast services.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/sdk/kvplayer_sdk/sdk_media.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Fronts three helpers and reports a plain failure when one is absent. Resampling goes through the
// function table of the media module; the LAN calls build a request record on the stack and hand
// it to SendLocalRequest with m_pSender; device, window and volume calls are passed to
// m_pSysCaller. The pointers are tested before use, so a missing helper gives -1, false, 0 or an
// empty string, and the void calls do nothing. GetNoPathFileName is the exception: it calls a
// static function and needs no helper.
int CKvPlayerSdk::ResampleAudio(int inChannels, int inRate, char *in, int inBytes, int outChannels, int outRate,
                                char **out, int &outBytes)
{
    // These checks come before MediaModule(), so a refused call does not load the codec libraries.
    // The input channel count and rate must be positive also because the module divides by both.
    if (!out || !in || inChannels <= 0 || inRate <= 0 || inBytes <= 0 || inBytes > kMaxResampleInBytes ||
        outChannels <= 0 || outRate <= 0) {
        ORX_LOG_ERROR("ResampleAudio refused: %d %d %d %d %d", inChannels, inRate, inBytes, outChannels, outRate);
        return -1;
    }
    const SKvSdkMedia *media = kvsdk::MediaModule();
    // On success *out is a malloc'ed buffer the caller must free. For example, 3840 bytes of
    // stereo at 48000 are 960 samples per channel; as mono at 16000 they become 320 samples, so
    // outBytes is 640.
    return media ? media->resamplePcm(inChannels, inRate, in, inBytes, outChannels, outRate, out, &outBytes) : -1;
}

namespace {

const char *Or(const char *text) { return text ? text : ""; }

} // namespace

bool CKvPlayerSdk::StartSearchLanCaptureDevice()
{
    CQvfFindCaptureDeviceReq req;
    // SendLocalRequest reports success as 0, which becomes true here; without a sender it is not
    // called at all.
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

bool CKvPlayerSdk::StopSearchLanCaptureDevice()
{
    CQvfStopFindCaptureDeviceReq req;
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

bool CKvPlayerSdk::RegistUIToBroadcastServer()
{
    CQvfRegistUIToBroadcastServer req;
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

bool CKvPlayerSdk::SetMyCaptureName(const char *name, const char *info)
{
    CSetCaptureNameReq req;
    // Or() turns a null name or info into empty text, so both are optional for the caller.
    req.m_strName = Or(name);
    req.m_strInfo = Or(info);
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

bool CKvPlayerSdk::SetBroadcastIP(const std::vector<std::string> &first, const std::vector<std::string> &second,
                                  int port)
{
    // The record's first list is the second argument.
    CSetBroadcastIPInfo req;
    req.m_nPort = port;
    for (const std::string &ip : second)
        req.m_lstIP1.push_back(COrxString(ip.c_str()));
    for (const std::string &ip : first)
        req.m_lstIP2.push_back(COrxString(ip.c_str()));
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

bool CKvPlayerSdk::SendCommonUDPMsg(const char *address, unsigned int type, unsigned int seqNo, const char *content)
{
    CQvfCommonUDPMsg req;
    req.m_strIP = Or(address);
    req.m_nMsgType = type;
    req.m_nSeqNo = seqNo;
    req.m_strContent = Or(content);
    return m_pSender && SendLocalRequest(m_pSender, req) == 0;
}

std::string CKvPlayerSdk::GetCameraList() { return m_pSysCaller ? m_pSysCaller->GetCameraList() : std::string(); }

std::string CKvPlayerSdk::GetMicList() { return m_pSysCaller ? m_pSysCaller->GetMicList() : std::string(); }

std::string CKvPlayerSdk::GetAudioDeviceList() { return m_pSysCaller ? m_pSysCaller->GetAudioOutputList() : std::string(); }

bool CKvPlayerSdk::GetMac(char *mac) { return m_pSysCaller && m_pSysCaller->GetMac(mac); }

// A result of 0 also stands for a missing system caller, so it does not prove that the volume is
// 0.
int CKvPlayerSdk::GetMicVolume(int nID) { return m_pSysCaller ? m_pSysCaller->GetMicVolume(nID) : 0; }

bool CKvPlayerSdk::SetMicVolume(int nID, int volume) { return m_pSysCaller && m_pSysCaller->SetMicVolume(nID, volume); }

std::string CKvPlayerSdk::EnumTopWindows(bool snapshot)
{
    return m_pSysCaller ? m_pSysCaller->EnumTopWindows(snapshot) : std::string();
}

std::string CKvPlayerSdk::SnapshotWindow(intptr_t window, int index, const char *folder)
{
    // Only the folder pointer and the helper are checked here; the window handle and index go on
    // as given.
    if (!m_pSysCaller || !folder)
        return std::string();
    return m_pSysCaller->SnapshotWindow(static_cast<uintptr_t>(window), index, folder);
}

void CKvPlayerSdk::CopyWndImage(intptr_t source, intptr_t target)
{
    if (m_pSysCaller)
        m_pSysCaller->CopyWndImage(static_cast<uintptr_t>(source), static_cast<uintptr_t>(target));
}

void CKvPlayerSdk::ActiveWindowShow(intptr_t window)
{
    if (m_pSysCaller)
        m_pSysCaller->ActiveWindowShow(static_cast<uintptr_t>(window));
}

void CKvPlayerSdk::DisableWindowsAero(bool disable)
{
    if (m_pSysCaller)
        m_pSysCaller->DisableWindowsAero(disable);
}

const char *CKvPlayerSdk::GetNoPathFileName(const char *path, unsigned length)
{
    return CSysCaller::GetNoPathFileName(path, length);
}
