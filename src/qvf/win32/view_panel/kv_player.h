// CKvPlayer: the panel's way to the platform's media services. It hands out play session ids,
// keeps one window task per window handle (the senders of every request of the panel; it owns
// them) and turns play, capture and LAN calls into platform messages. One lives in each panel
// window and is never copied; its destructor stops the sessions it started, then exits and
// deletes its window tasks.
//
// Every request goes to the play-chain manager (15264, 1) of this node from the window task of
// the panel window that started the session, so its replies come back to that window; the LAN
// requests go to the LAN plug-in's client (15280, 1) and server (15279, 1), a download to
// (15278, 1). A capture start registers a capture chain (15258, capture id) through the chain's
// factory, with the panel window's task as the task its replies go to, or switches the chain of
// that id when it runs; the follow-ups go to chain 1.
//
// Threads: the GUI thread; the two process-wide counters are plain integers of that thread.
#ifndef QVF_WIN32_VIEW_PANEL_KV_PLAYER_H_
#define QVF_WIN32_VIEW_PANEL_KV_PLAYER_H_

#include "platform/window/orx_window.h"

#include <cstdint>
#include <map>
#include <string>

class CWinTask;
struct CStartAVCaptureReq;
struct CStartPlayReq;

class CKvPlayer {
public:
    enum { MAX_WIN_TASK_ID = 16384, DOWNLOAD_SERVICE_TYPE = 15278 };

    CKvPlayer();
    ~CKvPlayer();
    CKvPlayer(const CKvPlayer &) = delete;
    CKvPlayer &operator=(const CKvPlayer &) = delete;

    // A new session id of the process: 1, 2, ... and 1 again after the largest int.
    int GetPlaySession();
    // The window task of a handle, made and registered on first request (task type 15257, the
    // next id of the process's counter: 1 to 16384, then 1 again); null for 0 or when the task
    // cannot be registered.
    CWinTask *GetWinTask(OrxHwnd hwnd);

    // Play (session, panel window, player window, ...): true when the request was sent.
    bool StartRealPlayByUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &url,
                            const std::string &natServer, int natPort, int transcodingScale, int transcodingOption,
                            int decryptSessionId, const std::string &title, bool video, bool audio, bool aecm,
                            int tsType, int boxblur);
    bool StartRealPlayByServiceUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &server,
                                   unsigned port, const std::string &serviceUrl, const std::string &uuid,
                                   const std::string &natServer, int natPort, int transcodingScale,
                                   int transcodingOption, int decryptSessionId, const std::string &title, bool video,
                                   bool audio, bool aecm, int tsType, int boxblur);
    bool StartPlayBackByUrl(int session, OrxHwnd panel, OrxHwnd play, const std::string &url, int start, int end,
                            const std::string &title, bool video, bool audio, int tsType, double scale);
    bool StartPlayBackByRecordID(int session, OrxHwnd panel, OrxHwnd play, const std::string &server, int port,
                                 const std::string &serviceUrl, int recordId, int start, const std::string &title,
                                 bool video, bool audio, int tsType, double scale);
    bool StartDownloadByRecordID(int session, OrxHwnd panel, const std::string &server, int port,
                                 const std::string &serviceUrl, int recordId, int start, int end,
                                 const std::string &fileName, double scale);
    bool StartDownloadByUrl(int session, OrxHwnd panel, const std::string &url, int start, int end,
                            const std::string &fileName, double scale);
    bool StartPlayFile(int session, OrxHwnd panel, OrxHwnd play, const std::string &path, const std::string &title,
                       bool video, bool audio, int start);
    // 0 stopped, 1 failed; -1 stops every session.
    int StopPlayBySessionID(int session);
    bool SetPlayDebugFlag(int session, int flagA, int flagB, int flagC);
    bool SetPlayTime(int session, unsigned second);
    bool SetPlayScale(int session, double scale);
    bool SetPlayBoxblur(int session, int level);
    bool SetVolume(int session, int volume);
    bool SetMute(int session, bool mute);
    bool SnapShot(int session, const std::string &path);
    bool SetStretchType(int session, int type);
    bool SetBrightness(int session, int brightness);
    bool SetPause(int session, bool pause, bool clearCache);
    bool SetVideoRotate(int session);
    bool GetMediaInfo(int session);
    bool IsStarted(int session) const { return m_mapSessionTask.count(session) != 0; }
    int StretchType() const { return m_nStretchType; }

    // Capture.
    bool StartCaptureCamera(OrxHwnd panel, const std::string &session, OrxHwnd preview, OrxHwnd notify, int cameraId,
                            int camW, int camH, int camFps, int micId, const std::string &aType, int aSample,
                            int aChannel, int aBitrate, int fec, const std::string &pubIp, int pubPort,
                            const std::string &natIp, int natPort, int pubW, int pubH, int pubFps, int pubBitrate,
                            int encryptSessionId, const std::string &recordPath, int recordWidth, int recordHeight,
                            int recordBitrate, int captureType, const std::string &osd, int flag, int captureId);
    bool StartCaptureScreen(OrxHwnd panel, const std::string &session, OrxHwnd preview, int left, int top, int width,
                            int height, int fps, int micId, const std::string &aType, int aSample, int aChannel,
                            int aBitrate, int fec, const std::string &pubIp, int pubPort, const std::string &natIp,
                            int natPort, int pubW, int pubH, int pubFps, int pubBitrate, int encryptSessionId,
                            const std::string &recordPath, int recordWidth, int recordHeight, int recordBitrate,
                            int captureType, const std::string &osd, int flag, int captureId);
    // The drawtext filter of the capture's OSD text ("" for none), logged.
    std::string BuildOsdFilter(const std::string &osd);
    // A chain (15258, captureId) is registered with the dispatcher now.
    bool IsCaptureStarted(int captureId) const;
    // Follow-ups: to chain 1, false without it (or without the panel's task).
    bool ChangeCapturePara(OrxHwnd panel, int width, int height, int fps, int bitrateKbps);
    // Ends the chain of the id synchronously: true when it exited; false without it.
    bool StopCapture(int captureId);
    bool SetCaptureProperty(unsigned property, unsigned value, unsigned parameter);
    bool SetCapPublishAddr(OrxHwnd panel, const std::string &address, int port);
    bool CaptureSnapShot(OrxHwnd panel, const std::string &path);
    bool SwitchMicID(OrxHwnd panel);
    bool ChangeCameraID(OrxHwnd panel, int cameraId);
    // The camera's capture graph has events: chain 1 sends the notice in its own name.
    void OnCaptureGraphNotify(OrxHwnd panel);
    bool CaptureUsed() const { return m_bCaptureUsed; }

    // LAN.
    bool StartSearchLanCaptureDevice(OrxHwnd panel);
    bool StopSearchLanCaptureDevice(OrxHwnd panel);
    bool SetMyCaptureName(OrxHwnd panel, const std::string &name);
    bool SendCommonUDPMsg(OrxHwnd panel, const std::string &peer, unsigned type, unsigned sequence,
                          const std::string &content);
    bool StartLanRealPlay(int session, OrxHwnd panel, OrxHwnd play, const std::string &deviceIp,
                          const std::string &title, bool video, bool audio, bool aecm);
    bool StartDownload(OrxHwnd panel, int a, const std::string &b, int c, const std::string &d, const std::string &e,
                       int f);

private:
    // Common steps of a start: the panel's task, a recorded session stopped first (stopError is
    // the line when that fails), the request sent and the session recorded.
    bool Start(int session, OrxHwnd panel, CStartPlayReq &req, const char *stopError);
    template <class T> bool SendFor(int session, const T &rec, int *sendResult = nullptr);

    // The arguments the two capture starts share.
    struct SCaptureArgs {
        const std::string &session;
        OrxHwnd preview;
        int micId;
        const std::string &aType;
        int aSample, aChannel, aBitrate, fec;
        const std::string &pubIp;
        int pubPort;
        const std::string &natIp;
        int natPort, pubW, pubH, pubFps, pubBitrate, encryptSessionId;
        const std::string &recordPath;
        int recordWidth, recordHeight, recordBitrate, captureType;
        const std::string &osd;
        int flag, captureId;
    };
    void FillCaptureRequest(CStartAVCaptureReq &req, const SCaptureArgs &a);
    static void FinishRecordLayer(CStartAVCaptureReq &req, const SCaptureArgs &a);
    static uint32_t CaptureFlags(const SCaptureArgs &a);
    // The request's record layer and capture flags finished from the arguments (sourceFlags
    // joins the flags; no flags at all refuses the start), then a new chain for its capture id,
    // or the running one switched.
    bool StartCapture(OrxHwnd panel, CStartAVCaptureReq &req, const SCaptureArgs &a, uint32_t sourceFlags,
                      const char *what);
    template <class T> bool SendToChain1(OrxHwnd panel, const T &rec);

    std::map<int, CWinTask *> m_mapSessionTask;  // started sessions and their senders
    std::map<OrxHwnd, CWinTask *> m_mapWndTask;  // owned
    int m_nStretchType = 1;
    bool m_bCaptureUsed = false;  // the last start made a chain; only logged
};

#endif  // QVF_WIN32_VIEW_PANEL_KV_PLAYER_H_
