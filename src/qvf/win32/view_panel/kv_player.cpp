/*
 * Turns a host's play calls into typed messages and sends them through window tasks. A panel
 * window gets one task, made on first use and kept until the player is destroyed. The session map
 * remembers which task carried a session's start request, and later controls and the stop go out
 * through that same task. A start under a number already in the map first stops the old session.
 * Searches, UDP messages and the separate download request need only a window and leave no session
 * behind.
 */
#include "qvf/win32/view_panel/kv_player.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/win32/view_panel/win_task.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <new>
#include <vector>

namespace {

int g_nPlaySession = 0;  // the last session id handed out
int g_nWinTaskID = 0;    // the last window task id handed out

} // namespace

CKvPlayer::CKvPlayer() {}

// Sessions are stopped first, while the tasks that must send their stop requests still exist; only
// then do the tasks exit and get deleted.
CKvPlayer::~CKvPlayer()
{
    // The ids are copied out because StopPlayBySessionID erases entries from the map, which would
    // invalidate the iterator of a loop running over it directly.
    std::vector<int> sessions;
    for (const auto &entry : m_mapSessionTask)
        sessions.push_back(entry.first);
    for (int session : sessions)
        StopPlayBySessionID(session);
    for (auto &entry : m_mapWndTask) {
        entry.second->Exit();
        delete entry.second;
    }
    m_mapWndTask.clear();
    // Sessions whose stop could not be sent are still listed here and point to deleted tasks, so
    // the map is emptied too.
    m_mapSessionTask.clear();
}

// Ids run from 1 to INT_MAX and then start again at 1. 0 and -1 are therefore never handed out,
// which matters because StopPlayBySessionID and SetStretchType read -1 as all sessions. The
// counter is shared by the players in the process, so two players do not get the same id until it
// wraps.
int CKvPlayer::GetPlaySession()
{
    g_nPlaySession = g_nPlaySession == INT_MAX ? 1 : g_nPlaySession + 1;
    ORX_LOG_INFO("%p, GetPlaySession %d", static_cast<void *>(this), g_nPlaySession);
    return g_nPlaySession;
}

// Finds the window's task or makes and registers a new one, which the map then owns. The answer is
// null for handle 0, a failed allocation or a refused registration. A failed attempt leaves
// nothing in the map, so a later call for the same window tries again.
CWinTask *CKvPlayer::GetWinTask(OrxHwnd hwnd)
{
    if (hwnd == 0)
        return nullptr;
    auto it = m_mapWndTask.find(hwnd);
    if (it != m_mapWndTask.end())
        return it->second;
    CWinTask *task = new (std::nothrow) CWinTask(hwnd);
    if (!task) {
        ORX_LOG_ERROR("%p, new CWinTask failed", static_cast<void *>(this));
        return nullptr;
    }
    // The counter moves on even when the registration below fails, so the next attempt uses a
    // different id. After MAX_WIN_TASK_ID comes 1.
    g_nWinTaskID = g_nWinTaskID >= MAX_WIN_TASK_ID ? 1 : g_nWinTaskID + 1;
    // A repeated id (after the counter came round) is refused by the dispatcher.
    if (task->RegistTask(CWinTask::WIN_TASK_TYPE, g_nWinTaskID) != 0) {
        ORX_LOG_ERROR("%p, CWinTask %d for window %#lx not registered", static_cast<void *>(this), g_nWinTaskID,
                      static_cast<unsigned long>(hwnd));
        delete task;
        return nullptr;
    }
    m_mapWndTask[hwnd] = task;
    return task;
}

// ---- Play requests

namespace {

int32_t Flag(bool b) { return b ? 1 : 0; }

// The window number is carried as a pointer value and is not dereferenced here. The download
// requests do not call this, so their window field stays as the record's constructor leaves it.
void SetWindow(CStartPlayReq &req, OrxHwnd play)
{
    req.m_hWnd.m_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(play));
}

} // namespace

// Sends a control record through the task that started the session. The return value tells only
// whether the session is known; the outcome of the send goes to sendResult, which stays untouched
// for an unknown session. SetVideoRotate is the one caller here that asks for it, so for the
// others true does not prove that the message was sent.
template <class T>
bool CKvPlayer::SendFor(int session, const T &rec, int *sendResult)
{
    auto it = m_mapSessionTask.find(session);
    if (it == m_mapSessionTask.end() || !it->second)
        return false;
    // The snapshot of a play goes to the play-chain manager (chain 0), never to a capture chain.
    const int rc = SendTypedMsg(it->second, rec, QVF_MSG::LocalRequestDest(T::kMsgType, 0));
    if (sendResult)
        *sendResult = rc;
    return true;
}

// Common last step of the calls that fill a CStartPlayReq. It finds the panel's task, stops a
// session with the same number, sends the request and records the session only once the send has
// succeeded. When that send fails, the earlier play under this number has already been stopped and
// forgotten, so the session is then unknown to the control calls.
bool CKvPlayer::Start(int session, OrxHwnd panel, CStartPlayReq &req, const char *stopError)
{
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    // The count comes first because StopPlayBySessionID also answers 1 for an unknown session,
    // which would otherwise refuse every new play.
    if (m_mapSessionTask.count(session) && StopPlayBySessionID(session) == 1) {
        // stopError is the format string itself, so a caller's text must take a pointer first and
        // then no more than two ints.
        ORX_LOG_ERROR(stopError, static_cast<void *>(this), session, session);
        return false;
    }
    req.m_nServiceSessionID = session;
    if (SendTypedMsg(task, req, QVF_MSG::LocalRequestDest(CStartPlayReq::kMsgType, 0)) != 0) {
        ORX_LOG_ERROR("%p, SessionID[%d] Send CStartPlayReq to QVF_PLAY_SERVICE_MANAGER_TYPE failed",
                      static_cast<void *>(this), session);
        return false;
    }
    m_mapSessionTask[session] = task;
    return true;
}

static const char kStopOthersFailed[] = "%p, Stop SessionID[%d] failed, can not play new SessionID[%d]";

bool CKvPlayer::StartRealPlayByUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &url,
                                   const std::string &natServer, int natPort, int transcodingScale,
                                   int transcodingOption, int decryptSessionId, const std::string &title, bool video,
                                   bool audio, bool aecm, int tsType, int boxblur)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
    req.m_strUrl = url.c_str();
    SetWindow(req, play);
    req.m_strParam2 = title.c_str();
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_bOption3 = aecm;
    req.m_nTsType = tsType;
    req.m_nFlags = 0x2000;
    // The player-wide stretch type travels in m_nProductType: after SetStretchType(-1, 2) a new
    // play carries 2 here from its start.
    req.m_nProductType = m_nStretchType;
    req.m_strNatIP = natServer.c_str();
    req.m_nNatPort = natPort;
    // The numbering is the reverse of the argument order: the scale goes into Param2 and the
    // option into Param1.
    req.m_nTranscodingParam2 = transcodingScale;
    req.m_nTranscodingParam1 = transcodingOption;
    req.m_nDecryptSessionID = decryptSessionId;
    req.m_nBoxblur = boxblur;
    // The line names the session once; the extra argument is not printed.
    return Start(session, panel, req, "%p, Stop exist SessionID[%d] failed, can not play new SessionID");
}

bool CKvPlayer::StartRealPlayByServiceUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &server,
                                          unsigned port, const std::string &serviceUrl, const std::string &uuid,
                                          const std::string &natServer, int natPort, int transcodingScale,
                                          int transcodingOption, int decryptSessionId, const std::string &title,
                                          bool video, bool audio, bool aecm, int tsType, int boxblur)
{
    CStartPlayReq req;
    // A tsType of 2 or 3 selects the RTC stream; another value, such as 0 or 1, stays an RTSP play
    // through the service URL. The value itself is also passed on in m_nTsType.
    req.m_nPlayType = tsType == 2 || tsType == 3 ? QVF_PLAY_RTC_STREAM : QVF_PLAY_RTSP_REALPLAY_SERVICEURL;
    req.m_strUrl = serviceUrl.c_str();
    req.m_strServerIP = server.c_str();
    req.m_nServerPort = static_cast<int32_t>(port);
    req.m_strUUID = uuid.c_str();
    SetWindow(req, play);
    req.m_strParam2 = title.c_str();
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_bOption3 = aecm;
    req.m_nTsType = tsType;
    req.m_nFlags = 0x2000;
    req.m_nProductType = m_nStretchType;
    req.m_strNatIP = natServer.c_str();
    req.m_nNatPort = natPort;
    req.m_nTranscodingParam2 = transcodingScale;
    req.m_nTranscodingParam1 = transcodingOption;
    req.m_nDecryptSessionID = decryptSessionId;
    req.m_nBoxblur = boxblur;
    return Start(session, panel, req, kStopOthersFailed);
}

// Playback uses the option fields for its range, start in m_nOption1 and end in m_nOption2, and
// passes the scale as the speed, narrowed from double to float. The NAT, transcoding, decrypt and
// blur fields of the live plays are not set and keep the record's initial values.
bool CKvPlayer::StartPlayBackByUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &url, int start,
                                   int end, const std::string &title, bool video, bool audio, int tsType, double scale)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_RTSP_PLAYBACK_URL;
    req.m_strUrl = url.c_str();
    SetWindow(req, play);
    req.m_strParam2 = title.c_str();
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_bOption3 = false;
    req.m_nTsType = tsType;
    req.m_nOption1 = start;
    req.m_nOption2 = end;
    req.m_fSpeed = static_cast<float>(scale);
    req.m_nProductType = m_nStretchType;
    return Start(session, panel, req, kStopOthersFailed);
}

// The recording is named by its id on the server, next to the service URL. This call takes no end,
// so m_nOption2 keeps the record's initial value, unlike in the URL variant.
bool CKvPlayer::StartPlayBackByRecordID(int session, OrxHwnd panel, OrxHwnd play, const std::string &server, int port,
                                        const std::string &serviceUrl, int recordId, int start,
                                        const std::string &title, bool video, bool audio, int tsType, double scale)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_RTSP_PLAYBACK_SERVICEURL;
    req.m_strUrl = serviceUrl.c_str();
    req.m_strServerIP = server.c_str();
    req.m_nServerPort = port;
    SetWindow(req, play);
    req.m_strParam2 = title.c_str();
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_nTsType = tsType;
    req.m_nRecordID = recordId;
    req.m_nOption1 = start;
    req.m_fSpeed = static_cast<float>(scale);
    req.m_nProductType = m_nStretchType;
    return Start(session, panel, req, kStopOthersFailed);
}

// A download is a start request without a window, title or sound and picture switches; the target
// file goes into m_strParam3. It enters the session map like a play, so StopPlayBySessionID ends
// it as well.
bool CKvPlayer::StartDownloadByRecordID(int session, OrxHwnd panel, const std::string &server, int port,
                                        const std::string &serviceUrl, int recordId, int start, int end,
                                        const std::string &fileName, double scale)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_RTSPFETCH_SERVICEURL;
    req.m_strUrl = serviceUrl.c_str();
    req.m_strServerIP = server.c_str();
    req.m_nServerPort = port;
    req.m_nRecordID = recordId;
    req.m_nOption1 = start;
    req.m_nOption2 = end;
    req.m_fSpeed = static_cast<float>(scale);
    req.m_strParam3 = fileName.c_str();
    return Start(session, panel, req, kStopOthersFailed);
}

// Same shape as the download by record id, with the URL taking the place of server, port and
// record number.
bool CKvPlayer::StartDownloadByUrl(int session, OrxHwnd panel, const std::string &url, int start, int end,
                                   const std::string &fileName, double scale)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_RTSPFETCH_URL;
    req.m_strUrl = url.c_str();
    req.m_nOption1 = start;
    req.m_nOption2 = end;
    req.m_fSpeed = static_cast<float>(scale);
    req.m_strParam3 = fileName.c_str();
    return Start(session, panel, req, kStopOthersFailed);
}

// The file's path takes the place of the URL, and start goes into m_nOption1 as it does for
// playback.
bool CKvPlayer::StartPlayFile(int session, OrxHwnd panel, OrxHwnd play, const std::string &path,
                              const std::string &title, bool video, bool audio, int start)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_LOCAL_FILE;
    req.m_strUrl = path.c_str();
    SetWindow(req, play);
    req.m_strParam2 = title.c_str();
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_nOption1 = start;
    req.m_nProductType = m_nStretchType;
    return Start(session, panel, req, kStopOthersFailed);
}

// For one session, 0 means that the stop request was sent and the entry removed, 1 that the
// session is unknown or the send failed. With -1 every session is tried and the answer is 0 in any
// case. An entry leaves the map only after its request went out, so a stop that failed can be
// tried again.
int CKvPlayer::StopPlayBySessionID(int session)
{
    auto stop = [&](int id, CWinTask *task) {
        ORX_LOG_INFO("%p, StopPlayBySessionID SessionID[%d] tick %u", static_cast<void *>(this), id,
                     TuGetTickCount());
        CStopPlayReq req;
        req.m_nServiceSessionID = id;
        req.m_nBxnSessionID = -1;
        // Addressed by the start request's message type, so the stop goes to the same destination
        // as the start it ends.
        return task && SendTypedMsg(task, req, QVF_MSG::LocalRequestDest(CStartPlayReq::kMsgType, 0)) == 0;
    };
    if (session == -1) {
        for (auto it = m_mapSessionTask.begin(); it != m_mapSessionTask.end();) {
            if (stop(it->first, it->second)) {
                // erase returns the element after the removed one, so the loop goes on without
                // using an invalid iterator.
                it = m_mapSessionTask.erase(it);
            } else {
                ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] send CStopPlayReq failed, can not stop",
                              static_cast<void *>(this), -1);
                ++it;
            }
        }
        return 0;
    }
    auto it = m_mapSessionTask.find(session);
    if (it == m_mapSessionTask.end()) {
        ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] failed, not found", static_cast<void *>(this), session);
        return 1;
    }
    if (!stop(session, it->second)) {
        ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] send CStopPlayReq failed, can not stop",
                      static_cast<void *>(this), session);
        return 1;
    }
    m_mapSessionTask.erase(it);
    return 0;
}

// Unlike the other session controls this sends no message: it writes numbered properties. The
// session id is one of the values, not part of the key, so a call for another session writes to
// the same numbers again.
bool CKvPlayer::SetPlayDebugFlag(int session, int flagA, int flagB, int flagC)
{
    ORX_LOG_INFO("%p, SetPlayDebugFlag SessionID[%d]", static_cast<void *>(this), session);
    if (!m_mapSessionTask.count(session))
        return false;
    tbasic_set_system_property(129, session);
    tbasic_set_system_property(131, flagA);
    tbasic_set_system_property(132, flagB);
    tbasic_set_system_property(133, flagC);
    tbasic_set_system_property(134, flagA);
    return true;
}

bool CKvPlayer::SetPlayTime(int session, unsigned second)
{
    ORX_LOG_INFO("%p, SetPlayTime SessionID[%d] PlayTime[%u]", static_cast<void *>(this), session, second);
    CSetPlayTimeReq req;
    req.m_nServiceSessionID = session;
    req.m_nPlayTime = second;
    return SendFor(session, req);
}

// The playback speed is a float in the record, so the double is narrowed just as it is in the
// start calls.
bool CKvPlayer::SetPlayScale(int session, double scale)
{
    ORX_LOG_INFO("%p, SetPlayScale SessionID[%d] Scale[%f]", static_cast<void *>(this), session, scale);
    CSetPlaybackSpeedReq req;
    req.m_nServiceSessionID = session;
    req.m_fSpeed = static_cast<float>(scale);
    return SendFor(session, req);
}

bool CKvPlayer::SetPlayBoxblur(int session, int level)
{
    ORX_LOG_INFO("%p, SetPlayBoxblur SessionID[%d] boxblur[%d]", static_cast<void *>(this), session, level);
    CSetPlayBoxblurReq req;
    req.m_nServiceSessionID = session;
    req.m_nBoxblur = level;
    return SendFor(session, req);
}

// Volume and mute share one record and differ by m_nCtrlType: 1 makes m_nValue a volume, 2 makes
// it the mute flag. The volume is passed on as given, with no range check here.
bool CKvPlayer::SetVolume(int session, int volume)
{
    ORX_LOG_INFO("%p, SetVolume SessionID[%d] Volume[%d]", static_cast<void *>(this), session, volume);
    CAudioCtrlReq req;
    req.m_nServiceSessionID = session;
    req.m_nCtrlType = 1;
    req.m_nValue = volume;
    return SendFor(session, req);
}

bool CKvPlayer::SetMute(int session, bool mute)
{
    ORX_LOG_INFO("%p, SetMute SessionID[%d] Mute[%d]", static_cast<void *>(this), session, Flag(mute));
    CAudioCtrlReq req;
    req.m_nServiceSessionID = session;
    req.m_nCtrlType = 2;
    req.m_nValue = Flag(mute);
    return SendFor(session, req);
}

bool CKvPlayer::SetBrightness(int session, int brightness)
{
    ORX_LOG_INFO("%p, SetBrightness SessionID[%d] Brightness[%d]", static_cast<void *>(this), session, brightness);
    CSetBrightnessReq req;
    req.m_nServiceSessionID = session;
    req.m_nBrightness = brightness;
    return SendFor(session, req);
}

bool CKvPlayer::SetPause(int session, bool pause, bool clearCache)
{
    ORX_LOG_INFO("%p, SetPause SessionID[%d] Status[%d]", static_cast<void *>(this), session, Flag(pause));
    CPauseReq req;
    req.m_nServiceSessionID = session;
    req.m_nPause = Flag(pause);
    req.m_nClearCache = Flag(clearCache);
    return SendFor(session, req);
}

bool CKvPlayer::SnapShot(int session, const std::string &path)
{
    ORX_LOG_INFO("%p, SnapShort %d, %s", static_cast<void *>(this), session, path.c_str());
    // Checked before the folder is made, so an unknown session leaves no directory behind.
    if (!m_mapSessionTask.count(session))
        return false;
    // The folder of the host's path, one level; the picture is written by the media services.
    size_t cut = path.rfind('\\');
    // A backslash is preferred wherever it stands: "a/b\c.bmp" gives the folder "a/b". Only a path
    // without one is cut at its last slash, so "/tmp/x/1.bmp" gives "/tmp/x".
    if (cut == std::string::npos)
        cut = path.rfind('/');
    // cut > 0 leaves out a path such as "/1.bmp", whose folder is the root. The result of mkdir is
    // ignored, so a folder that already exists does not stop the snapshot.
    if (cut != std::string::npos && cut > 0)
        ::mkdir(path.substr(0, cut).c_str(), 0777);
    CSnapShotReq req;
    req.m_nServiceSessionID = session;
    req.m_strFileName = path.c_str();
    return SendFor(session, req);
}

// With -1 the type becomes the default for later starts and is also sent to every known session;
// the answer is true even when there are none. With a session number only that play is told and
// the default stays as it was.
bool CKvPlayer::SetStretchType(int session, int type)
{
    ORX_LOG_INFO("%p, SetStretchType SessionID[%d] StretchType[%d]", static_cast<void *>(this), session, type);
    CSetStretchTypeReq req;
    req.m_nStretchType = type;
    if (session == -1) {
        m_nStretchType = type;
        for (const auto &entry : m_mapSessionTask) {
            // One record serves all the sessions; only the id changes between sends.
            req.m_nServiceSessionID = entry.first;
            SendFor(entry.first, req);
        }
        return true;
    }
    req.m_nServiceSessionID = session;
    return SendFor(session, req);
}

bool CKvPlayer::SetVideoRotate(int session)
{
    CSetVideoRotateReq req;
    req.m_nServiceSessionID = session;
    // Here the send itself must succeed too: true needs a known session and a send result of 0.
    int rc = -1;
    return SendFor(session, req, &rc) && rc == 0;
}

// Only asks for the information: the return value says that the session is known, and no media
// data comes back through this call.
bool CKvPlayer::GetMediaInfo(int session)
{
    CGetMediaInfoReq req;
    req.m_nServiceSessionID = session;
    return SendFor(session, req);
}

// ---- LAN requests and the download request

bool CKvPlayer::StartSearchLanCaptureDevice(OrxHwnd panel)
{
    // LAN requests belong to a window, not to a session. A panel without a task gets one here, and
    // when that fails the && skips the send and the answer is false.
    CWinTask *task = GetWinTask(panel);
    return task && SendTypedMsg(task, CQvfFindCaptureDeviceReq(),
                                QVF_MSG::LocalRequestDest(CQvfFindCaptureDeviceReq::kMsgType)) == 0;
}

bool CKvPlayer::StopSearchLanCaptureDevice(OrxHwnd panel)
{
    CWinTask *task = GetWinTask(panel);
    // The stop goes through the same lookup, so a panel that never searched gets a task made just
    // for this request.
    return task && SendTypedMsg(task, CQvfStopFindCaptureDeviceReq(),
                                QVF_MSG::LocalRequestDest(CQvfStopFindCaptureDeviceReq::kMsgType)) == 0;
}

bool CKvPlayer::SetMyCaptureName(OrxHwnd panel, const std::string &name)
{
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    CSetCaptureNameReq req;
    // The size is passed with the bytes, so the length does not depend on a terminating zero, as
    // it does in the start requests.
    req.m_strName.assign(name.c_str(), static_cast<unsigned>(name.size()));
    return SendTypedMsg(task, req, QVF_MSG::LocalRequestDest(CSetCaptureNameReq::kMsgType)) == 0;
}

// Type and sequence number are passed on unchanged. Success means that the message was handed
// over, not that the peer received it.
bool CKvPlayer::SendCommonUDPMsg(OrxHwnd panel, const std::string &peer, unsigned type, unsigned sequence,
                                 const std::string &content)
{
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    CQvfCommonUDPMsg msg;
    msg.m_strIP.assign(peer.c_str(), static_cast<unsigned>(peer.size()));
    msg.m_nMsgType = type;
    msg.m_nSeqNo = sequence;
    msg.m_strContent.assign(content.c_str(), static_cast<unsigned>(content.size()));
    return SendTypedMsg(task, msg, QVF_MSG::LocalRequestDest(CQvfCommonUDPMsg::kMsgType)) == 0;
}

bool CKvPlayer::StartLanRealPlay(int session, OrxHwnd panel, OrxHwnd play, const std::string &deviceIp,
                                 const std::string &title, bool video, bool audio, bool aecm)
{
    CStartPlayReq req;
    req.m_nPlayType = QVF_PLAY_LAN_UDP_STREAM;
    req.m_nTsType = 0;
    // Field use differs from the other live plays: m_strUrl carries the title, while the device is
    // named by m_strServerIP below.
    req.m_strUrl = title.c_str();
    SetWindow(req, play);
    req.m_nVideoEnable = Flag(video);
    req.m_nAudioEnable = Flag(audio);
    req.m_strServerIP = deviceIp.c_str();
    req.m_nProductType = m_nStretchType;
    req.m_bOption3 = aecm;
    return Start(session, panel, req, "%p, Stop exist SessionID[%d] failed, can not play new SessionID");
}

// Goes to the download service's own address rather than through LocalRequestDest and records no
// session, so StopPlayBySessionID cannot find it.
bool CKvPlayer::StartDownload(OrxHwnd panel, int a, const std::string &b, int c, const std::string &d,
                              const std::string &e, int f)
{
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    CStartDownloadReq req;
    // The fields do not follow the argument order: the strings go in as e, d, b and the numbers as
    // c, a, f.
    req.m_strParam1 = e.c_str();
    req.m_strParam2 = d.c_str();
    req.m_strParam3 = b.c_str();
    req.m_nParam1 = c;
    req.m_nParam2 = a;
    req.m_nParam3 = f;
    return SendTypedMsg(task, req, QVF_MSG::ServiceAddr(DOWNLOAD_SERVICE_TYPE, 1)) == 0;
}
