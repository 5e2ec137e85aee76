/*
 * Carries out the demo's commands on the panel: it starts plays from a list of lines, starts
 * capture from the ini settings, and runs viewing and talking between LAN peers. The free
 * functions build and parse the texts these commands use, while the class reaches the user
 * interface through optional hooks. LAN state is held in m_watchedPeer with its m_lanPlaySession,
 * m_talkPeer and m_viewerPeer, where an empty string means no such peer. Both the user's commands
 * and OnPeerMessage go through watch, StopLanView and StopLanTalk, which keep the watched peer and
 * its session in step.
 */
#include "qvf/win32/view_panel_demo/demo_actions.h"

#include "platform/profile/profile.h"

#include <algorithm>
#include <sys/stat.h>

namespace demo {
namespace {

const char kAppName[] = "KVPlayer";

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

// The separator appended to s flushes the last piece. Empty pieces are dropped, so "a//b" split at
// '/' gives two pieces, not three.
std::vector<std::string> Split(const std::string &s, char sep)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : s + sep) {
        if (c == sep) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    return pieces;
}

// True for directories and other file kinds too, since the mode is not looked at.
bool PathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Capped(const std::string &s) { return s.size() > kMaxPeerContent ? s.substr(0, kMaxPeerContent) : s; }

// The process-wide LAN search switch, shared by every dialog.
bool g_searchRuns = false;

} // namespace

// Drops control characters, line breaks and tabs included, and stops after kMaxNoticeText
// characters. The limit counts characters rather than bytes, so a multi-byte character is copied
// whole and the cut does not fall inside it; dropped characters do not count.
std::string CleanNoticeText(const std::string &text)
{
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < kMaxNoticeText;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            ++i;
            continue;
        }
        // One UTF-8 character: its lead byte and the continuation bytes that follow it.
        std::size_t len = 1;
        while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80 && len < 4)
            ++len;
        out.append(text, i, len);
        i += len;
        ++characters;
    }
    return out;
}

// The message comes after "--", which by convention ends the options, so a text beginning with '-'
// is not read as one. It stays a single element however many spaces it has.
std::vector<std::string> NoticeArguments(const std::string &message, int durationMs)
{
    return {"-t", std::to_string(durationMs), "-a", kAppName, "--", CleanNoticeText(message)};
}

std::string LanEntryText(int state, const std::string &address, const std::string &name)
{
    return std::to_string(state) + " " + address + " " + name;
}

// Undoes LanEntryText for a one-digit state, which puts the address at index 2. In "1 hostA Desk"
// the next space is at 7, so substr(2, 5) gives "hostA". An entry with an empty address gives an
// empty string, which LanView and LanTalk reject.
std::string LanEntryAddress(const std::string &entry)
{
    if (entry.size() <= 2)
        return std::string();
    const std::size_t space = entry.find(' ', 2);
    return entry.substr(2, space == std::string::npos ? std::string::npos : space - 2);
}

bool LanEntryCaptures(const std::string &entry) { return !entry.empty() && entry[0] != '0'; }

void MergeLanEntry(std::vector<std::string> &entries, int &selection, const std::string &text,
                   const std::string &address)
{
    const int kept = selection;
    auto found = entries.end();
    if (!address.empty())
        found = std::find_if(entries.begin(), entries.end(),
                             [&](const std::string &e) { return e.find(address) != std::string::npos; });
    // A known device is rewritten in its place; a new one, or one without an address, is inserted
    // by text order. The state leads the text, so it decides the order first.
    if (found != entries.end())
        *found = text;
    else
        entries.insert(std::upper_bound(entries.begin(), entries.end(), text), text);
    // An index that was negative or past the end comes out as -1, meaning no selection.
    selection = kept >= 0 && kept < static_cast<int>(entries.size()) ? kept : -1;
}

CDemoActions::CDemoActions(const CIniFile &ini, Hooks hooks) : m_ini(ini), m_hooks(std::move(hooks)) {}

void CDemoActions::notice(const std::string &message, int durationMs)
{
    if (m_hooks.notify)
        m_hooks.notify(NoticeArguments(message, durationMs));
}

void CDemoActions::log(const std::string &line)
{
    if (m_hooks.log)
        m_hooks.log(line);
}

// Without the hook nothing waits. When this is true the caller returns without starting anything.
bool CDemoActions::waits(int callId, int bit) { return m_hooks.waitForSession && m_hooks.waitForSession(callId, bit); }

void CDemoActions::StartRealPlayFromList(int protocolIndex, const std::string &ipPort,
                                         const std::string &captureSession, const std::string &urlList, int callId)
{
    if (callId != 0 && waits(callId, kPlayPending))
        return;
    if (!m_panel)
        return;
    std::string server;
    int port = 0;
    ParseIpPort(ipPort, server, port);
    const std::vector<std::string> lines = SplitUrlList(urlList);
    int scale = 0, option = 0, natPort = 0;
    std::string natServer;
    // The other protocols start with zeros and an empty NAT server, so the ini file is not read
    // for them.
    if (protocolIndex == 2 || protocolIndex == 3) {
        option = m_ini.ReadInt("Player", "TranscodingOption");
        scale = m_ini.ReadInt("Player", "TranscodingScale");
        natServer = m_ini.ReadString("Publish", "NatServerIP");
        natPort = m_ini.ReadInt("Publish", "NatServerPort");
    }
    const int first = m_panel->GetActiveWndID();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // The window follows the line's position, so a skipped line leaves its window unused: from
        // window 3, with the second of three lines skipped, plays start in 3 and 5.
        const int winId = first + static_cast<int>(i);
        if (StartsWith(line, "rtsp://") && (protocolIndex == 2 || protocolIndex == 3)) {
            m_panel->StartRealPlayByServiceUrl(winId, server, static_cast<unsigned>(port), line, captureSession,
                                               natServer, natPort, scale, option, callId, "rtc", true, true,
                                               winId == 1, protocolIndex, 0);
        } else if (StartsWith(line, "rtsp://")) {
            m_panel->StartRealPlayByUrl(winId, line, captureSession, std::string(), 0, 0, 0, callId, "rtsp", true,
                                        true, winId == 1, protocolIndex, 0);
        } else if (StartsWith(line, "lan://")) {
            const std::vector<std::string> pieces = Split(line.substr(6), '/');
            std::string address, name;
            if (pieces.size() == 1) {
                address = pieces[0];
            } else if (pieces.size() == 2) {
                address = pieces[0];
                name = pieces[1];
            }
            if (address.empty()) {
                // No address: nothing to watch; the line is named so the user can mend it.
                log("No LAN device address in the line: " + line);
                continue;
            }
            watch(winId, address, name);
        } else if (PathExists(line)) {
            // Tested before the four-part form, so an existing file whose name has three dashes
            // plays as a file.
            m_panel->StartPlayFile(winId, line, std::string(), true, true, 0);
        } else if (Split(line, '-').size() == 4) {
            m_panel->StartRealPlayByServiceUrl(winId, server, static_cast<unsigned>(port), line, captureSession,
                                               std::string(), 0, 0, 0, callId, "tuple", true, true, winId == 1,
                                               protocolIndex, 0);
        }
    }
    if (m_hooks.saveSettings)
        m_hooks.saveSettings();
}

void CDemoActions::StartPlayBackFromList(int protocolIndex, const std::string &ipPort, const std::string &urlList,
                                         int recordId, int startTime)
{
    if (!m_panel)
        return;
    std::string server;
    int port = 0;
    ParseIpPort(ipPort, server, port);
    int winId = m_panel->GetActiveWndID();
    for (const std::string &line : SplitUrlList(urlList)) {
        if (StartsWith(line, "rtsp://")) {
            m_panel->StartPlayBackByUrl(winId, line, startTime, 0, 1.0, std::string(), true, true, protocolIndex);
            // Advances just for lines that start a play, so plays fill consecutive windows, unlike
            // in StartRealPlayFromList.
            ++winId;
        } else if (line.find('-') == std::string::npos && recordId > 0) {
            m_panel->StartPlayBackByRecordID(winId, server, port, line, recordId, startTime, 1.0, std::string(), true,
                                             true, protocolIndex);
            ++winId;
        }
    }
    if (m_hooks.saveSettings)
        m_hooks.saveSettings();
}

void CDemoActions::StopAll()
{
    // The watched peer stays recorded, so a later watch still tells it that viewing has ended.
    if (m_panel)
        m_panel->StopPlayByWinID(-1);
}

void CDemoActions::StartCaptureFromSettings(const std::string &captureSession, bool screen, int callId)
{
    const CaptureSettings s = ReadCaptureSettings(m_ini);
    if (callId != 0 && waits(callId, kCapturePending))
        return;
    if (!m_panel)
        return;
    const std::string osd = OsdOptions(m_ini);
    const int winId = m_panel->GetActiveWndID();
    if (screen) {
        // For the screen, the ini switch chooses one or two chains and the dual stream flag is
        // cleared from the flags; the camera call keeps its flags and passes 1.
        const int chains = m_ini.ReadInt("Capturer", "EnableDualChain") != 0 ? 2 : 1;
        m_panel->StartCaptureScreen(captureSession, winId, 0, 0, s.width, s.height, s.fps, s.micId, s.audioType,
                                    s.audioSample, s.audioChannel, s.audioRate, s.audioFec, s.publishIp,
                                    s.publishPort, s.natIp, s.natPort, s.publishWidth, s.publishHeight, s.publishFps,
                                    s.publishBitrate, callId, s.recordPath, s.recordWidth, s.recordHeight,
                                    s.recordBitrate, s.flags & ~kFlagDualStream, osd, 3, chains);
    } else {
        m_panel->StartCaptureCamera(captureSession, winId, s.cameraId, s.width, s.height, s.fps, s.micId, s.audioType,
                                    s.audioSample, s.audioChannel, s.audioRate, s.audioFec, s.publishIp,
                                    s.publishPort, s.natIp, s.natPort, s.publishWidth, s.publishHeight, s.publishFps,
                                    s.publishBitrate, callId, s.recordPath, s.recordWidth, s.recordHeight,
                                    s.recordBitrate, s.flags, osd, 3, 1);
    }
    m_panel->SetCaptureProperty(1, s.qos ? 3 : 0, 0);
    if (s.faceDetection && m_hooks.sendFaceDetection)
        m_hooks.sendFaceDetection();
}

void CDemoActions::StopCapture()
{
    if (!m_panel)
        return;
    // Both are stopped because nothing here records which kind of capture was started.
    m_panel->StopCapture(1);
    m_panel->StopCapture(2);
}

void CDemoActions::SetMyName(const std::string &name)
{
    if (m_panel)
        m_panel->SetMyCaptureName(name);
}

bool CDemoActions::SearchRuns() { return g_searchRuns; }

bool CDemoActions::ToggleSearch()
{
    if (m_panel) {
        if (g_searchRuns)
            m_panel->StopSearchLanCaptureDevice();
        else
            m_panel->StartSearchLanCaptureDevice();
    }
    // This flag decides the next toggle in whichever dialog it happens, because it is shared by
    // the whole process.
    g_searchRuns = !g_searchRuns;
    return g_searchRuns;
}

// Needs a panel, which the callers check first. The address must not refer to m_watchedPeer
// itself, since StopLanView clears that string before the address is used.
void CDemoActions::watch(int winId, const std::string &address, const std::string &title)
{
    // A new view first leaves the device watched so far: its play and its viewer entry there
    // would otherwise stay behind.
    StopLanView(true);
    m_panel->SendCommonUDPMsg(address, kPeerView, 0, title);
    m_lanPlaySession = m_panel->StartLanRealPlay(winId, address, title, false, true, true, 0);
    m_watchedPeer = address;
}

void CDemoActions::LanView(const std::string &selectedEntry, const std::string &myName)
{
    if (!m_panel)
        return;
    m_panel->StopSearchLanCaptureDevice();
    if (!LanEntryCaptures(selectedEntry) || LanEntryAddress(selectedEntry).empty())
        return;
    watch(m_panel->GetActiveWndID(), LanEntryAddress(selectedEntry), myName);
}

// Sends just the request. m_talkPeer and the view are set when the answer reaches OnPeerMessage.
// Capture must already run, because in a talk each side watches the other.
void CDemoActions::LanTalk(const std::string &selectedEntry, const std::string &myName)
{
    if (!m_panel)
        return;
    if (!m_panel->IsCaptureStarted()) {
        if (m_hooks.warn)
            m_hooks.warn("请先启动采集！");
        return;
    }
    m_panel->StopSearchLanCaptureDevice();
    if (!LanEntryCaptures(selectedEntry) || LanEntryAddress(selectedEntry).empty())
        return;
    m_panel->SendCommonUDPMsg(LanEntryAddress(selectedEntry), kPeerTalk, 0, myName);
}

void CDemoActions::StopLanView(bool notify)
{
    // An empty peer means nothing is watched, so calling this again does no harm.
    if (m_watchedPeer.empty() || !m_panel)
        return;
    if (notify)
        m_panel->SendCommonUDPMsg(m_watchedPeer, kPeerStopView, 0, std::string());
    m_panel->StopPlayBySessionID(m_lanPlaySession);
    m_lanPlaySession = 0;
    m_watchedPeer.clear();
}

void CDemoActions::StopLanTalk(bool notify)
{
    if (m_talkPeer.empty() || !m_panel)
        return;
    if (notify)
        m_panel->SendCommonUDPMsg(m_talkPeer, kPeerEndTalk, 0, std::string());
    m_talkPeer.clear();
    // A talk includes a view of the peer, so that play ends with it. No kPeerStopView is sent; on
    // kPeerEndTalk the other side runs StopLanTalk and drops its own view.
    if (!m_watchedPeer.empty()) {
        m_panel->StopPlayBySessionID(m_lanPlaySession);
        m_lanPlaySession = 0;
        m_watchedPeer.clear();
    }
}

void CDemoActions::OnPeerMessage(const std::string &rawAddress, unsigned type, unsigned sequence,
                                 const std::string &rawContent, const std::string &myName)
{
    if (!m_panel)
        return;
    const std::string address = Capped(rawAddress);
    const std::string content = Capped(rawContent);
    switch (type) {
    case kPeerView:
        m_viewerPeer = address;
        notice(address + " " + content + " 开始观摩你了");
        return;
    case kPeerStopView:
        m_viewerPeer.clear();
        notice(address + " " + content + " 停止观摩你了");
        return;
    case kPeerTalk:
        // Without an address there is nobody to answer, and watch would leave m_watchedPeer empty,
        // so StopLanView could not stop the play it started.
        if (address.empty())
            return;
        // With no askTalk hook the request is declined. The reply repeats the request's sequence
        // number.
        if (m_hooks.askTalk && m_hooks.askTalk(CleanNoticeText(address + " " + content + " 请求与你对讲，是否同意？"))) {
            m_panel->SendCommonUDPMsg(address, kPeerAnswer, sequence, "yes");
            m_talkPeer = address;
            watch(m_panel->GetActiveWndID(), address, myName);
        } else {
            m_panel->SendCommonUDPMsg(address, kPeerAnswer, sequence, "no");
        }
        return;
    case kPeerAnswer:
        if (content == "no") {
            notice("对方拒绝了你的请求");
            return;
        }
        if (address.empty())
            return;
        // The asking side now does what the accepting side did in the kPeerTalk case, after which
        // both watch each other.
        m_talkPeer = address;
        watch(m_panel->GetActiveWndID(), address, myName);
        return;
    case kPeerEndTalk:
        // The peer ended the talk itself, so it is not notified back.
        StopLanTalk(false);
        notice("对方结束了对讲");
        return;
    default:
        return;
    }
}

// Tells the user and changes nothing else: the view and m_watchedPeer stay as they are.
void CDemoActions::OnDeviceNotAlive(const std::string &address)
{
    notice("采集者 " + Capped(address) + " 可能掉线了", kLongNoticeMs);
}

void CDemoActions::OnViewerNotAlive(const std::string &address)
{
    notice("观摩者 " + Capped(address) + " 可能掉线了", kLongNoticeMs);
}

void CDemoActions::OnStreamStopped(const std::string &address) { notice(Capped(address) + " 停止了采集"); }

} // namespace demo
