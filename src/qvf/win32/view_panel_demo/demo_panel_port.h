// DemoPanelPort: the exports of the panel library (CViewPanel) that the demo's play, capture and
// LAN controls call, with CViewPanel's own signatures. The dialog hands its panel over through
// a forwarding adapter; tests hand a recorder.
#ifndef QVF_WIN32_VIEW_PANEL_DEMO_DEMO_PANEL_PORT_H_
#define QVF_WIN32_VIEW_PANEL_DEMO_DEMO_PANEL_PORT_H_

#include <string>

namespace demo {

// A pure interface without state: apart from the destructor each call is pure virtual, so an
// implementation must supply them all before it can be created. Control runs one way, from the
// caller to the panel; there is no callback here, and a call reports back through its return value
// alone. Plays are addressed by window id or by session id, with GetSessionIDByWinID leading from
// the first to the second, while a capture is addressed by the capture id given at its start.
// Strings go by value, so an implementation may keep or change its copy.
class DemoPanelPort {
public:
    // The dialog owns its port through a unique_ptr to this base, so the destructor has to be
    // virtual for the derived adapter to be destroyed properly.
    virtual ~DemoPanelPort() = default;

    virtual int GetActiveWndID() = 0;
    virtual int GetSessionIDByWinID(int winId) = 0;
    // Neighbouring ints and bools convert silently, so swapped arguments (natPort and
    // transcodingScale, say) still compile; check the order against this list at each call.
    virtual int StartRealPlayByUrl(int winId, std::string url, std::string unused, std::string natServer, int natPort,
                                   int transcodingScale, int transcodingOption, int decryptSessionId,
                                   std::string title, bool video, bool audio, bool aecm, int tsType, int boxblur) = 0;
    virtual int StartRealPlayByServiceUrl(int winId, std::string server, unsigned port, std::string serviceUrl,
                                          std::string uuid, std::string natServer, int natPort, int transcodingScale,
                                          int transcodingOption, int decryptSessionId, std::string title, bool video,
                                          bool audio, bool aecm, int tsType, int boxblur) = 0;
    virtual int StartPlayBackByUrl(int winId, std::string url, int start, int end, double scale, std::string title,
                                   bool video, bool audio, int tsType) = 0;
    virtual int StartPlayBackByRecordID(int winId, std::string server, int port, std::string serviceUrl, int recordId,
                                        int start, double scale, std::string title, bool video, bool audio,
                                        int tsType) = 0;
    virtual int StartPlayFile(int winId, std::string path, std::string title, bool video, bool audio, int start) = 0;
    virtual int StartLanRealPlay(int winId, std::string deviceIp, std::string title, bool video, bool audio, bool aecm,
                                 int tsType) = 0;
    virtual bool StopPlayBySessionID(int session) = 0;
    virtual bool StopPlayByWinID(int winId) = 0;
    virtual bool StartCaptureCamera(std::string session, int previewWnd, int cameraId, int camW, int camH, int camFps,
                                    int micId, std::string aType, int aSample, int aChannel, int aBitrate, int fec,
                                    std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW,
                                    int pubH, int pubFps, int pubBitrate, int encryptSessionId,
                                    std::string recordPath, int recordWidth, int recordHeight, int recordBitrate,
                                    int captureType, std::string osd, int flag, int captureId) = 0;
    // From micId on the list equals StartCaptureCamera's, so a change there belongs in both. Only
    // the front differs: five ints here (left, top, width, height, fps) against the camera's four.
    virtual bool StartCaptureScreen(std::string session, int previewWnd, int left, int top, int width, int height,
                                    int fps, int micId, std::string aType, int aSample, int aChannel, int aBitrate,
                                    int fec, std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW,
                                    int pubH, int pubFps, int pubBitrate, int encryptSessionId,
                                    std::string recordPath, int recordWidth, int recordHeight, int recordBitrate,
                                    int captureType, std::string osd, int flag, int captureId) = 0;
    virtual bool StopCapture(int captureId) = 0;
    // Takes no capture id, unlike StopCapture, so the answer cannot tell one capture from another.
    virtual bool IsCaptureStarted() = 0;
    virtual bool SetCaptureProperty(int property, int value, int parameter) = 0;
    virtual bool SetMyCaptureName(std::string name) = 0;
    virtual bool StartSearchLanCaptureDevice() = 0;
    virtual bool StopSearchLanCaptureDevice() = 0;
    virtual bool SendCommonUDPMsg(std::string peer, unsigned type, unsigned sequence, std::string text) = 0;
};

} // namespace demo

#endif // QVF_WIN32_VIEW_PANEL_DEMO_DEMO_PANEL_PORT_H_
