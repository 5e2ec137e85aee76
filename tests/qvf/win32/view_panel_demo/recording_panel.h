// A panel that records every export the demo calls, one line each ("Name a,b,c"), and answers
// with settable values. Shared by the demo's tests and its fuzz target.
#ifndef TESTS_QVF_WIN32_VIEW_PANEL_DEMO_RECORDING_PANEL_H_
#define TESTS_QVF_WIN32_VIEW_PANEL_DEMO_RECORDING_PANEL_H_

#include "qvf/win32/view_panel_demo/demo_panel_port.h"

#include <sstream>
#include <string>
#include <vector>

namespace demotest {

// Plays the panel behind the demo's port interface: an overriding start, stop, send or set turns
// its arguments into one text line in calls and returns at once, so a test can compare whole call
// sequences as strings. Put writes the arguments, Record adds the name and stores the line, and
// Named picks lines out again by name. Play starts hand out numbers from nextSession, while the
// three getters answer from public fields that a test sets beforehand and leave no line. Put's
// empty overload ends the recursion over the arguments.
inline void Put(std::ostringstream &) {}
// Writes one value per step and calls itself with the rest. An empty string leaves nothing between
// its commas, so 1, "" and 0 come out as "1,,0".
template <typename T, typename... R>
void Put(std::ostringstream &o, const T &v, const R &...rest)
{
    o << v;
    // The comma depends on more values following, so a line gets no extra comma at its end.
    if (sizeof...(rest))
        o << ',';
    // With no values left this picks the empty overload, which must stay declared above: lookup
    // through the std argument types would not search this namespace.
    Put(o, rest...);
}

class RecordingPanel : public demo::DemoPanelPort {
public:
    // Grows until the test clears it; nothing here resets it between steps.
    std::vector<std::string> calls;
    int activeWnd = 1;
    // Raised by one for each play of any kind, so a test can work out a session from the order of
    // starts: the first is 100, the third 102.
    int nextSession = 100;
    bool captureStarted = false;
    // The answer for whichever window is asked about.
    int sessionOfWnd = -1;

    template <typename... A>
    void Record(const char *name, const A &...args)
    {
        std::ostringstream o;
        // boolalpha prints flags as true and false, which keeps them apart from the numbers 1 and
        // 0 beside them.
        o << std::boolalpha << name;
        // A call without arguments is stored as the bare name, with no space after it.
        if (sizeof...(args))
            o << ' ';
        Put(o, args...);
        calls.push_back(o.str());
    }
    // The calls whose name is name.
    std::vector<std::string> Named(const std::string &name) const
    {
        std::vector<std::string> out;
        // Comparing the name together with its space keeps a longer name with the same beginning
        // out. Lines recorded without arguments have no space and do not match, so tests look for
        // those in calls itself.
        for (const std::string &c : calls)
            if (c.compare(0, name.size() + 1, name + " ") == 0)
                out.push_back(c);
        return out;
    }

    int GetActiveWndID() override { return activeWnd; }
    int GetSessionIDByWinID(int) override { return sessionOfWnd; }
    // The argument named unused is recorded as well, and the list test expects the capture name
    // there.
    int StartRealPlayByUrl(int winId, std::string url, std::string unused, std::string natServer, int natPort,
                           int scale, int option, int decrypt, std::string title, bool video, bool audio, bool aecm,
                           int tsType, int boxblur) override
    {
        Record("StartRealPlayByUrl", winId, url, unused, natServer, natPort, scale, option, decrypt, title, video, audio,
               aecm, tsType, boxblur);
        // Returns the number before raising it, and a start never fails here.
        return nextSession++;
    }
    int StartRealPlayByServiceUrl(int winId, std::string server, unsigned port, std::string serviceUrl,
                                  std::string uuid, std::string natServer, int natPort, int scale, int option,
                                  int decrypt, std::string title, bool video, bool audio, bool aecm, int tsType,
                                  int boxblur) override
    {
        Record("StartRealPlayByServiceUrl", winId, server, port, serviceUrl, uuid, natServer, natPort, scale, option,
               decrypt, title, video, audio, aecm, tsType, boxblur);
        return nextSession++;
    }
    int StartPlayBackByUrl(int winId, std::string url, int start, int end, double scale, std::string title, bool video,
                           bool audio, int tsType) override
    {
        // scale is a double, but the stream's default format prints 1.0 as "1".
        Record("StartPlayBackByUrl", winId, url, start, end, scale, title, video, audio, tsType);
        return nextSession++;
    }
    int StartPlayBackByRecordID(int winId, std::string server, int port, std::string serviceUrl, int recordId,
                                int start, double scale, std::string title, bool video, bool audio,
                                int tsType) override
    {
        Record("StartPlayBackByRecordID", winId, server, port, serviceUrl, recordId, start, scale, title, video, audio,
               tsType);
        return nextSession++;
    }
    int StartPlayFile(int winId, std::string path, std::string title, bool video, bool audio, int start) override
    {
        Record("StartPlayFile", winId, path, title, video, audio, start);
        return nextSession++;
    }
    int StartLanRealPlay(int winId, std::string ip, std::string title, bool video, bool audio, bool aecm,
                         int tsType) override
    {
        Record("StartLanRealPlay", winId, ip, title, video, audio, aecm, tsType);
        return nextSession++;
    }
    // Accepts any session number, whether or not a start handed it out.
    bool StopPlayBySessionID(int session) override
    {
        Record("StopPlayBySessionID", session);
        return true;
    }
    bool StopPlayByWinID(int winId) override
    {
        Record("StopPlayByWinID", winId);
        return true;
    }
    bool StartCaptureCamera(std::string session, int previewWnd, int cameraId, int camW, int camH, int camFps,
                            int micId, std::string aType, int aSample, int aChannel, int aBitrate, int fec,
                            std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW, int pubH,
                            int pubFps, int pubBitrate, int encrypt, std::string recordPath, int rW, int rH, int rB,
                            int captureType, std::string osd, int flag, int captureId) override
    {
        // osd is the one argument left out of the line. It is long and begins with a font path,
        // which can differ between machines.
        Record("StartCaptureCamera", session, previewWnd, cameraId, camW, camH, camFps, micId, aType, aSample, aChannel,
               aBitrate, fec, pubIp, pubPort, natIp, natPort, pubW, pubH, pubFps, pubBitrate, encrypt, recordPath, rW,
               rH, rB, captureType, flag, captureId);
        // Shared by camera and screen captures, so it holds the text of the latest start only.
        lastOsd = osd;
        return true;
    }
    bool StartCaptureScreen(std::string session, int previewWnd, int left, int top, int width, int height, int fps,
                            int micId, std::string aType, int aSample, int aChannel, int aBitrate, int fec,
                            std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW, int pubH,
                            int pubFps, int pubBitrate, int encrypt, std::string recordPath, int rW, int rH, int rB,
                            int captureType, std::string osd, int flag, int captureId) override
    {
        // left and top take the place of the camera id, so a screen line has one number more than
        // a camera line.
        Record("StartCaptureScreen", session, previewWnd, left, top, width, height, fps, micId, aType, aSample,
               aChannel, aBitrate, fec, pubIp, pubPort, natIp, natPort, pubW, pubH, pubFps, pubBitrate, encrypt,
               recordPath, rW, rH, rB, captureType, flag, captureId);
        lastOsd = osd;
        return true;
    }
    bool StopCapture(int captureId) override
    {
        Record("StopCapture", captureId);
        return true;
    }
    // Not changed by the capture starts and stops above; a test that needs a running capture sets
    // the field itself.
    bool IsCaptureStarted() override { return captureStarted; }
    bool SetCaptureProperty(int property, int value, int parameter) override
    {
        Record("SetCaptureProperty", property, value, parameter);
        return true;
    }
    bool SetMyCaptureName(std::string name) override
    {
        Record("SetMyCaptureName", name);
        return true;
    }
    bool StartSearchLanCaptureDevice() override
    {
        Record("StartSearchLanCaptureDevice");
        return true;
    }
    bool StopSearchLanCaptureDevice() override
    {
        Record("StopSearchLanCaptureDevice");
        return true;
    }
    bool SendCommonUDPMsg(std::string peer, unsigned type, unsigned sequence, std::string text) override
    {
        Record("SendCommonUDPMsg", peer, type, sequence, text);
        return true;
    }

    std::string lastOsd;
};

} // namespace demotest

#endif // TESTS_QVF_WIN32_VIEW_PANEL_DEMO_RECORDING_PANEL_H_
