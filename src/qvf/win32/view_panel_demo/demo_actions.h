// CDemoActions: what the demo's play, capture and LAN controls do. Each control turns the
// dialog's fields and the settings file (read at the moment of use) into calls of the panel's
// exports (DemoPanelPort); the LAN controls add the demo's small peer protocol over the panel's
// common UDP messages and desktop notices for LAN events.
//
// Peer protocol (SendCommonUDPMsg: address, type, sequence, content): 1 the sender starts
// watching (content: its name), 3 it stops watching, 4 a talk request (its name), 5 the answer
// ("yes" or "no", the request's sequence), 6 the talk ends. A peer's content is outside input:
// it is cut to kMaxPeerContent before use, and a notice's text is cleaned of control characters
// and cut to kMaxNoticeText; notices go to the notifier as an argument list, never a command line.
//
// The dialog owns the object and answers its hooks (notices, the log list, the talk question,
// the warning box, saving the settings, the crypto session a call id waits for, the
// face-detection request). GUI thread only.
#ifndef QVF_WIN32_VIEW_PANEL_DEMO_DEMO_ACTIONS_H_
#define QVF_WIN32_VIEW_PANEL_DEMO_DEMO_ACTIONS_H_

#include "qvf/win32/view_panel_demo/demo_panel_port.h"
#include "qvf/win32/view_panel_demo/demo_settings.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace demo {

enum PeerMessageType { kPeerView = 1, kPeerStopView = 3, kPeerTalk = 4, kPeerAnswer = 5, kPeerEndTalk = 6 };

constexpr std::size_t kMaxPeerContent = 1024;
constexpr std::size_t kMaxNoticeText = 200;
// How long a notice stays: the LAN alive notices ask 10 s, the others the usual 5 s.
constexpr int kNoticeMs = 5000;
constexpr int kLongNoticeMs = 10000;

// Crypto session bits of a call id (the crypto console keeps the map).
enum SessionBit { kCapturePending = 1, kPlayPending = 2, kSessionStarted = 4 };

// The notice text without control characters, cut to kMaxNoticeText characters (UTF-8 kept
// whole).
std::string CleanNoticeText(const std::string &text);
// notify-send's arguments: the duration, the application name "KVPlayer" and the message after
// "--", so no text is ever read as an option.
std::vector<std::string> NoticeArguments(const std::string &message, int durationMs);

// The LAN device box: "%d %s %s" of state, address and name; an entry's address is the text
// after its first two characters up to the next space; an entry beginning with "0" does not
// capture.
std::string LanEntryText(int state, const std::string &address, const std::string &name);
std::string LanEntryAddress(const std::string &entry);
bool LanEntryCaptures(const std::string &entry);
// A device answered: the first entry that contains its address is replaced in place, else the
// text goes in at its sorted place; the selected entry stays selected (-1: none).
void MergeLanEntry(std::vector<std::string> &entries, int &selection, const std::string &text,
                   const std::string &address);

class CDemoActions {
public:
    struct Hooks {
        std::function<void(const std::vector<std::string> &)> notify; // notifier arguments
        std::function<void(const std::string &)> log;                 // a line of the dialog's log list
        std::function<bool(const std::string &)> askTalk;             // the talk question; true for yes
        std::function<void(const std::string &)> warn;                // a warning box
        std::function<void()> saveSettings;
        // True when the call id's crypto session is not started yet: the bit is then marked and
        // the work waits for the session.
        std::function<bool(int callId, int bit)> waitForSession;
        std::function<void()> sendFaceDetection;
    };

    CDemoActions(const CIniFile &ini, Hooks hooks);
    // The panel (null: the controls that need it do nothing).
    void setPanel(DemoPanelPort *panel) { m_panel = panel; }

    // "&RealPlay": callId 0 without "DecryptCallID".
    void StartRealPlayFromList(int protocolIndex, const std::string &ipPort, const std::string &captureSession,
                               const std::string &urlList, int callId);
    // "Play&Back".
    void StartPlayBackFromList(int protocolIndex, const std::string &ipPort, const std::string &urlList,
                               int recordId, int startTime);
    void StopAll();
    // "StartCapture": callId 0 without "EncryptCallID".
    void StartCaptureFromSettings(const std::string &captureSession, bool screen, int callId);
    void StopCapture();

    // LAN.
    void SetMyName(const std::string &name);
    // "Find": flips the process-wide search; true when it runs now (the box is to be emptied).
    bool ToggleSearch();
    static bool SearchRuns();
    void LanView(const std::string &selectedEntry, const std::string &myName);
    void LanTalk(const std::string &selectedEntry, const std::string &myName);
    void StopLanView(bool notify);
    void StopLanTalk(bool notify);
    void OnPeerMessage(const std::string &address, unsigned type, unsigned sequence, const std::string &content,
                       const std::string &myName);
    void OnDeviceNotAlive(const std::string &address);
    void OnViewerNotAlive(const std::string &address);
    void OnStreamStopped(const std::string &address);

    const std::string &watchedPeer() const { return m_watchedPeer; }
    const std::string &viewerPeer() const { return m_viewerPeer; }
    const std::string &talkPeer() const { return m_talkPeer; }
    int lanPlaySession() const { return m_lanPlaySession; }

private:
    void notice(const std::string &message, int durationMs = kNoticeMs);
    void log(const std::string &line);
    // Watches a LAN device in window winId: an earlier watched peer is left first.
    void watch(int winId, const std::string &address, const std::string &title);
    bool waits(int callId, int bit);

    const CIniFile &m_ini;
    Hooks m_hooks;
    DemoPanelPort *m_panel = nullptr;
    std::string m_watchedPeer;
    int m_lanPlaySession = 0;
    std::string m_viewerPeer;
    std::string m_talkPeer;
};

} // namespace demo

#endif // QVF_WIN32_VIEW_PANEL_DEMO_DEMO_ACTIONS_H_
