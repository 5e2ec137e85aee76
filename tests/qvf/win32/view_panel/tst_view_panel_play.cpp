// The panel's play controller in the node the panel boots from this program's work root, against
// a recording play-chain manager at (15264, 1): the start request of every kind of play as its
// fields (JSON of the record, one golden row each) and one body as big-endian bytes read back
// with python3's struct; a recorded id stopped before its new start; the stretch type of later
// plays; session ids; stops of everything and of unknown ids; the controls of started sessions
// only; the snapshot folder; the debug switches; the LAN and download bodies as bytes. The capture
// controller against recording chain tasks at (15258, id): the start request as big-endian bytes
// read by python3's struct and a table of its fields, switches and follow-ups addressed by capture
// id, stops of absent chains. Multi-playback on a replaced clock with ticks and play-time notices
// by hand: starts, stops and seeks of each window, the timeline seconds and the finished notice.
// The title-bar commands as the player windows hand them on: host first, then the panel's action.
// The other children's commands as their windows post them: volume, sound, stretch, pause and seek
// (alone, for the host, on a timeline), selections for the host, the layout choice.
#include "qvf/win32/view_panel/kv_player.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel/win_task.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/orx_appmanager.h"
#include "panel_work_root.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/overlay/osd_filter.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "platform/desklock/desk_lock.h"
#include "platform/pcmin/pcm_in.h"
#include "platform/window/orx_window.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CViewPanelInternals {
public:
    static CPanelWnd *Panel(CViewPanel &view) { return view.m_pPanelWnd; }
};

namespace {

enum { PLAY_CHAIN_TYPE = 15264, CAPTURE_CHAIN_TYPE = 15258 };

// The capture start's body in the wire layout, read by python3's struct: the members that differ
// from a fresh request's, "name=value" joined by spaces (argv: fresh body, body).
const char kCaptureBodyScript[] = R"(import struct, sys
def read(path):
    b = open(path, 'rb').read()
    at = 0
    out = []
    def take(name, fmt):
        nonlocal at
        v = struct.unpack_from(fmt, b, at)[0]
        at += struct.calcsize(fmt)
        out.append((name, v))
    def text(name):
        nonlocal at
        n = struct.unpack_from('>I', b, at)[0]
        at += 4
        out.append((name, b[at:at + n].decode()))
        at += n
    take('chain', '>i')
    for n in ['camera', 'mic', 'fps', 'left', 'top', 'width', 'height', 'format', 'source', 'acodec', 'bits',
              'channels', 'rate', 'abitrate', 'w8', 'aecm', 'agc', 'ns', 's1', 's2', 's3', 's4', 's5']:
        take(n, '>i')
    text('videotext'); text('osd'); take('fec', '>i'); take('videohandle', '<Q')
    n = struct.unpack_from('>I', b, at)[0]
    at += 4 + 4 * n
    out.append(('filterwnds', n))
    take('settingswnd', '<Q'); take('settingsnotify', '<Q')
    for layer in ['pub', 'rec']:
        for n in ['bitrate', 'width', 'height', 'fps', 'p4', 'codec', 'clock', 'p7', 'gop', 'p9', 'p10', 'p11',
                  'p12']:
            take(layer + '.' + n, '>i')
    take('preview', '<Q'); take('wnd2', '<Q'); take('wnd3', '<Q'); take('notify', '<Q')
    take('type', '>I'); text('recordpath'); text('pubip'); take('pubport', '>i'); text('session')
    take('flag', '>i'); take('natport', '>i'); text('natip'); take('w16', '>i'); take('w17', '>i')
    take('levelswitch', '>i'); take('encrypt', '>I')
    out.append(('rest', len(b) - at))
    return out
fresh, body = read(sys.argv[1]), read(sys.argv[2])
print(' '.join('%s=%s' % (n, v) for (n, v), (_, f) in zip(body, fresh) if v != f or n == 'rest'))
)";

template <class T>
std::string Json(const COrxMsg *msg)
{
    T rec;
    if (QVF_MSG::DecodeOrxMsgBody(msg, rec) != 0)
        return "undecodable";
    COrxString out;
    EncodeMsgToJson(rec, out);
    return out.c_str();
}

// The members of a record's JSON that differ from a fresh record's, "name=value" joined by
// spaces (the values here hold no commas).
template <class T>
std::string Changed(const std::string &json)
{
    COrxString fresh;
    EncodeMsgToJson(T(), fresh);
    auto members = [](std::string text) {
        std::vector<std::string> out;
        text = text.substr(1, text.size() - 2);
        size_t at = 0;
        while (at <= text.size()) {
            const size_t comma = text.find(",\"", at);
            out.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        return out;
    };
    const std::vector<std::string> now = members(json), before = members(fresh.c_str());
    std::string out;
    for (size_t i = 0; i < now.size(); ++i) {
        if (i < before.size() && now[i] == before[i])
            continue;
        std::string m = now[i];
        m.erase(std::remove(m.begin(), m.end(), '"'), m.end());
        const size_t colon = m.find(':');
        if (colon != std::string::npos)
            m[colon] = '=';
        out += (out.empty() ? "" : " ") + m;
    }
    return out;
}

// A container for a capture chain that is not run: what the chain is sent (platform messages as
// type and JSON of the microphone switch, property writes as "property value flag"), recorded.
class RecordingChainContainer : public IServiceContainer {
public:
    std::vector<std::string> seen;

    int ForwardServiceOrxMessage(COrxService *, CAsyncCtrlMsg *msg, bool) override
    {
        if (msg->GetMsgType() != CCapturechain::QVF_SET_CAPTURE_PROPERTY)
            return -1;
        auto *req = static_cast<CCapturechain::SPropertyRequest *>(msg->GetData());
        seen.push_back(std::to_string(req->nId) + " " + std::to_string(req->nValue) + " " + std::to_string(req->nFlag));
        delete req;  // the chain's to delete once posted
        return 0;
    }
    int ForwardServiceOrxMessage(COrxService *, COrxMsg *msg, bool) override
    {
        seen.push_back(std::to_string(msg->GetMsgType()) +
                       (msg->GetMsgType() == CChangeMicIDReq::kMsgType ? " " + Json<CChangeMicIDReq>(msg) : ""));
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    int RegistOrxService(IOrxServiceFactory *) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, CSynchCtrlMsg *, bool) override { return -1; }
    int OrxServiceRegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int OrxServiceUnRegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    void OnServiceExit(COrxService *) override {}
    short GetServiceContainerID() override { return 0; }
    COrxService *GetOrxService(short) override { return nullptr; }
    int OrxServiceSetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return -1; }
    int OrxServiceCancelTimer(COrxServiceTimerHandler *) override { return -1; }
    void OrxServiceResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, short, int16_t &, bool) override { return -1; }
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, const COrxTypeIDPair &, bool) override { return -1; }
    int OrxServiceSendOrxMsg(COrxMsg *, bool) override { return -1; }
    int OrxServiceGetItemsInMQ() const override { return 0; }
};

// The desktop lock as the test sets it (negative: the state cannot be read).
std::atomic<int> g_deskLock{0};
int ReadDeskLock() { return g_deskLock.load(); }

// The trace writer's lines.
std::mutex g_traceMutex;
std::string g_trace;
void CollectTrace(int, const char *line)
{
    std::lock_guard<std::mutex> g(g_traceMutex);
    g_trace += std::string(line) + "\n";
}

// How many times text occurs in lines.
int Count(const std::string &lines, const std::string &text)
{
    int n = 0;
    for (size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + text.size()))
        ++n;
    return n;
}

// A host window: what reaches it, WM_PANEL_ORX_NOTIFY records as their JSON (read during the
// call), the LAN notices' texts; onNote runs inside the call (a host calling back).
class HostWnd : public CWndQ {
public:
    std::vector<std::string> notes;
    std::function<void(UINT, WPARAM, LPARAM)> onNote;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::string text;
        const void *p = reinterpret_cast<const void *>(lParam);
        switch (msg) {
        case WM_PANEL_ORX_NOTIFY:
            switch (int(wParam)) {
            case CStartPlayRsp::kMsgType: text = JsonText(*static_cast<const CStartPlayRsp *>(p)); break;
            case CStopPlayRsp::kMsgType:
                text = "win " + std::to_string(static_cast<const CStopPlayRsp *>(p)->m_nWinID) + " " +
                       JsonText(*static_cast<const CStopPlayRsp *>(p));
                break;
            case CPlayBackRange::kMsgType: text = JsonText(*static_cast<const CPlayBackRange *>(p)); break;
            case CNotifyPlayTimeMsg::kMsgType: text = JsonText(*static_cast<const CNotifyPlayTimeMsg *>(p)); break;
            case CStreamStatNotify::kMsgType: text = JsonText(*static_cast<const CStreamStatNotify *>(p)); break;
            case CStringNotify::MULTI_PLAYBACK_FINISHED: {
                // Posted with a record the host deletes.
                auto *note = reinterpret_cast<CStringNotify *>(lParam);
                text = std::to_string(note->m_nResult) + " " + note->m_strText;
                delete note;
                break;
            }
            default: text = "?";
            }
            text = std::to_string(wParam) + " " + text;
            break;
        case WM_PANEL_LAN_DEVICE_FOUND:
            text = "found " + JsonText(*reinterpret_cast<const CQvfFindCaptureDeviceRsp *>(wParam));
            break;
        case WM_PANEL_LAN_COMMON_UDP_MSG:
            text = "common " + JsonText(*reinterpret_cast<const CQvfCommonUDPMsg *>(wParam));
            break;
        case 0x87C5: case 0x87C6: case 0x87C7: case 0x87C8: case 0x87C9: case 0x87CA: case 0x87CB: case 0x87CC:
            // A title-bar command: the window id and the button's state.
            text = "cmd " + QString::number(msg, 16).toStdString() + " " + std::to_string(wParam) + " " +
                   std::to_string(lParam);
            break;
        case WM_PANEL_SEEK_REQUEST:
        case WM_PANEL_PAUSE_REQUEST:
        case 0x87F3:
            text = "ask " + QString::number(msg, 16).toStdString() + " " + std::to_string(wParam) + " " +
                   std::to_string(lParam);
            break;
        case 0x87EA:
        case 0x87EB: {
            // The four values, read while the message is handled.
            const int32_t *v = reinterpret_cast<const int32_t *>(lParam);
            text = "select " + QString::number(msg, 16).toStdString() + " " + std::to_string(wParam);
            for (int i = 0; i < 4; ++i)
                text += " " + std::to_string(v[i]);
            break;
        }
        case WM_PANEL_LAN_DEVICE_NOT_ALIVE:
        case WM_PANEL_LAN_VIEWER_NOT_ALIVE:
        case WM_PANEL_LAN_STREAM_STOPPED:
            text = QString::number(msg, 16).toStdString() + " " + reinterpret_cast<const char *>(wParam);
            break;
        default:
            return 0;
        }
        notes.push_back(text);
        if (onNote)
            onNote(msg, wParam, lParam);
        return 0;
    }

private:
    template <class T>
    static std::string JsonText(const T &rec)
    {
        COrxString out;
        EncodeMsgToJson(rec, out);
        return out.c_str();
    }
};

} // namespace

class TstViewPanelPlay : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    orx_test::CFakeTask m_chain;
    HostWnd m_host;
    CViewPanel m_view;

    CPanelWnd *Panel() { return CViewPanelInternals::Panel(m_view); }
    CKvPlayer &Player() { return Panel()->m_KvPlayer; }
    OrxHwnd PanelWnd() { return Panel()->GetSafeHwnd(); }
    OrxHwnd PlayWnd() { return Panel()->GetPlayerWnd(0); }

    // What reached the manager since the last call, taken out.
    std::vector<COrxMsg *> Take()
    {
        std::lock_guard<std::mutex> g(m_chain.mutex);
        std::vector<COrxMsg *> out;
        out.swap(m_chain.msgs);
        return out;
    }
    static std::vector<COrxMsg *> TakeFrom(orx_test::CFakeTask &task)
    {
        std::lock_guard<std::mutex> g(task.mutex);
        std::vector<COrxMsg *> out;
        out.swap(task.msgs);
        return out;
    }
    // python3 -c script over files holding the given bytes: what it prints, trimmed.
    QString RunPython(const char *script, const std::vector<QByteArray> &files)
    {
        QStringList args{"-c", script};
        for (size_t i = 0; i < files.size(); ++i) {
            QFile out(m_cwd.filePath(QString("py%1.bin").arg(i)));
            if (!out.open(QIODevice::WriteOnly))
                return "cannot write";
            out.write(files[i]);
            args << out.fileName();
        }
        QProcess py;
        py.start("python3", args);
        if (!py.waitForFinished(30000) || py.exitCode() != 0)
            return "python3 failed: " + QString::fromUtf8(py.readAllStandardError());
        return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    }
    void Free(std::vector<COrxMsg *> &msgs)
    {
        for (COrxMsg *m : msgs)
            ORX::FreeOrxMsg(m);
        msgs.clear();
    }
    // The types and JSON bodies of what reached the manager, taken out.
    std::vector<std::string> Sent()
    {
        std::vector<COrxMsg *> msgs = Take();
        std::vector<std::string> out;
        for (COrxMsg *m : msgs) {
            std::string body;
            switch (m->GetMsgType()) {
            case CStartPlayReq::kMsgType: body = Json<CStartPlayReq>(m); break;
            case CStopPlayReq::kMsgType: body = Json<CStopPlayReq>(m); break;
            case CSetPlayTimeReq::kMsgType: body = Json<CSetPlayTimeReq>(m); break;
            case CSetPlaybackSpeedReq::kMsgType: body = Json<CSetPlaybackSpeedReq>(m); break;
            case CSetPlayBoxblurReq::kMsgType: body = Json<CSetPlayBoxblurReq>(m); break;
            case CAudioCtrlReq::kMsgType: body = Json<CAudioCtrlReq>(m); break;
            case CSetBrightnessReq::kMsgType: body = Json<CSetBrightnessReq>(m); break;
            case CPauseReq::kMsgType: body = Json<CPauseReq>(m); break;
            case CSnapShotReq::kMsgType: body = Json<CSnapShotReq>(m); break;
            case CSetStretchTypeReq::kMsgType: body = Json<CSetStretchTypeReq>(m); break;
            case CSetVideoRotateReq::kMsgType: body = Json<CSetVideoRotateReq>(m); break;
            case CGetMediaInfoReq::kMsgType: body = Json<CGetMediaInfoReq>(m); break;
            default: body = "?";
            }
            out.push_back(std::to_string(m->GetMsgType()) + " " + body);
        }
        Free(msgs);
        return out;
    }

    // A reply or notice as the play-chain manager sends it to the panel's task; handled when
    // this returns.
    template <class T>
    void Deliver(const T &rec)
    {
        std::string body(size_t(QVF_MSG::BinarySize(rec)), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        CWinTask *task = m_view.GetWinTaskByWindow(m_view.GetPanelWnd());
        COrxMsg *msg = QVF_MSG::NewRecordMsg(body.size(), T::kMsgType, PLAY_CHAIN_TYPE, 1,
                                             COrxMsgAddr(0, 0, CWinTask::WIN_TASK_TYPE, task->GetTaskID()));
        memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
        const size_t before = m_host.notes.size();
        QVERIFY(task->PostOrxMessage(msg, true) == 0);
        // Every handler tells the host (but a range or play time while the host drives).
        QTest::qWaitFor([&] { return m_host.notes.size() > before; }, 2000);
    }
    template <class T>
    static T Rec(int session)
    {
        T rec;
        rec.m_nServiceSessionID = session;
        return rec;
    }
    static CNotifyPlayTimeMsg PlayTime(int session, unsigned t)
    {
        CNotifyPlayTimeMsg rec;
        rec.m_nServiceSessionID = session;
        rec.m_nPlayTime = t;
        return rec;
    }
    static CPlayBackRange Range(int session, unsigned start, unsigned end)
    {
        CPlayBackRange rec;
        rec.m_nServiceSessionID = session;
        rec.m_nStartTime = start;
        rec.m_nEndTime = end;
        return rec;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&m_chain, PLAY_CHAIN_TYPE, 1, false), 0);
        QVERIFY(m_host.CreateEx(HWND(0), "host", QRect(0, 0, 640, 360)));
        QVERIFY(m_view.CreatePanel(m_host.GetSafeHwnd()) != 0);
        m_view.SetLayout(4);
        std::vector<COrxMsg *> boot = Take();
        Free(boot);
    }

    void cleanupTestCase()
    {
        m_view.DestroyPanel();
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(PLAY_CHAIN_TYPE, 1, false);
    }

    void cleanup()
    {
        m_host.onNote = nullptr;
        m_view.StopPlayBySessionID(-1);
        m_host.notes.clear();
        Player().StopPlayBySessionID(-1);
        Player().SetStretchType(-1, 1);
        std::vector<COrxMsg *> left = Take();
        Free(left);
    }

    // First, before anything of this process asked for one.
    void sessionIdsCountFromOne()
    {
        QCOMPARE(Player().GetPlaySession(), 1);
        QCOMPARE(Player().GetPlaySession(), 2);
    }

    void everyKindOfPlayFillsItsFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("body");
        // The members that differ from a fresh record's (a kind leaves the others alone).
        QTest::newRow("live by URL") << 0
                               << QString(
                                   "m_nServiceSessionID=500 m_nPlayType=1 m_nTsType=2 m_strUrl=rtsp://h/a "
                                   "m_strParam2=T m_nAudioEnable=0 m_nFlags=8192 m_nProductType=1 m_bOption3=true "
                                   "m_nTranscodingParam2=3 m_nTranscodingParam1=4 m_strNatIP=10.0.0.9 "
                                   "m_nNatPort=7000 m_nDecryptSessionID=77 m_nBoxblur=5");
        QTest::newRow("live by service URL, TS 3") << 1
                               << QString(
                                   "m_nServiceSessionID=501 m_nPlayType=8 m_nTsType=3 m_strUrl=svc/1 m_strParam2=T "
                                   "m_nVideoEnable=0 m_strServerIP=10.0.0.1 m_nServerPort=-294967296 m_nFlags=8192 "
                                   "m_nProductType=1 m_strUUID=uu m_nTranscodingParam2=3 m_nTranscodingParam1=4 "
                                   "m_strNatIP=10.0.0.9 m_nNatPort=7000 m_nDecryptSessionID=77 m_nBoxblur=5");
        QTest::newRow("live by service URL, TS 1") << 2
                               << QString(
                                   "m_nServiceSessionID=502 m_strUrl=svc/1 m_strParam2=T m_nVideoEnable=0 "
                                   "m_strServerIP=10.0.0.1 m_nServerPort=-294967296 m_nFlags=8192 m_nProductType=1 "
                                   "m_strUUID=uu m_nTranscodingParam2=3 m_nTranscodingParam1=4 m_strNatIP=10.0.0.9 "
                                   "m_nNatPort=7000 m_nDecryptSessionID=77 m_nBoxblur=5");
        QTest::newRow("playback by URL") << 3
                               << QString(
                                   "m_nServiceSessionID=503 m_nPlayType=3 m_strUrl=rtsp://h/r m_strParam2=T "
                                   "m_nOption1=100 m_nOption2=200 m_fSpeed=0.50000000 m_nProductType=1");
        QTest::newRow("playback by record id") << 4
                               << QString(
                                   "m_nServiceSessionID=504 m_nPlayType=2 m_nTsType=2 m_strUrl=svc/r m_strParam2=T "
                                   "m_nAudioEnable=0 m_nRecordID=42 m_nOption1=100 m_fSpeed=2.00000000 "
                                   "m_strServerIP=10.0.0.1 m_nServerPort=554 m_nProductType=1");
        QTest::newRow("download by record id") << 5
                               << QString(
                                   "m_nServiceSessionID=505 m_nPlayType=6 m_strUrl=svc/r m_nRecordID=42 "
                                   "m_nOption1=100 m_nOption2=200 m_fSpeed=4.00000000 m_strServerIP=10.0.0.1 "
                                   "m_strParam3=d.mp4 m_nServerPort=554");
        QTest::newRow("download by URL") << 6
                               << QString(
                                   "m_nServiceSessionID=506 m_nPlayType=7 m_strUrl=rtsp://h/d m_nOption1=100 "
                                   "m_nOption2=200 m_strParam3=d.mp4");
        QTest::newRow("file") << 7
                               << QString(
                                   "m_nServiceSessionID=507 m_nPlayType=4 m_strUrl=/clips/a.mp4 m_strParam2=T "
                                   "m_nOption1=30 m_nProductType=1");
    }

    void everyKindOfPlayFillsItsFields()
    {
        QFETCH(int, kind);
        QFETCH(QString, body);
        const int s = 500 + kind;
        bool ok = false;
        switch (kind) {
        case 0:
            ok = Player().StartRealPlayByUrl(s, PanelWnd(), PlayWnd(), "rtsp://h/a", "10.0.0.9", 7000, 3, 4, 77, "T",
                                             true, false, true, 2, 5);
            break;
        case 1:
        case 2:
            ok = Player().StartRealPlayByServiceUrl(s, PanelWnd(), PlayWnd(), "10.0.0.1", 4000000000u, "svc/1", "uu",
                                                    "10.0.0.9", 7000, 3, 4, 77, "T", false, true, false,
                                                    kind == 1 ? 3 : 1, 5);
            break;
        case 3:
            ok = Player().StartPlayBackByUrl(s, PanelWnd(), PlayWnd(), "rtsp://h/r", 100, 200, "T", true, true, 1, 0.5);
            break;
        case 4:
            ok = Player().StartPlayBackByRecordID(s, PanelWnd(), PlayWnd(), "10.0.0.1", 554, "svc/r", 42, 100, "T",
                                                  true, false, 2, 2.0);
            break;
        case 5:
            ok = Player().StartDownloadByRecordID(s, PanelWnd(), "10.0.0.1", 554, "svc/r", 42, 100, 200, "d.mp4", 4.0);
            break;
        case 6:
            ok = Player().StartDownloadByUrl(s, PanelWnd(), "rtsp://h/d", 100, 200, "d.mp4", 1.0);
            break;
        default:
            ok = Player().StartPlayFile(s, PanelWnd(), PlayWnd(), "/clips/a.mp4", "T", true, true, 30);
            break;
        }
        QVERIFY(ok);
        QVERIFY(Player().IsStarted(s));
        std::vector<COrxMsg *> msgs = Take();
        QCOMPARE(msgs.size(), size_t(1));
        const COrxMsg *msg = msgs[0];
        QCOMPARE(msg->GetMsgType(), 45004);
        QCOMPARE(msg->GetDesMsgAddr().GetTaskType(), short(PLAY_CHAIN_TYPE));
        QCOMPARE(msg->GetDesMsgAddr().GetTaskID(), short(1));
        QCOMPARE(msg->GetSrcMsgAddr().GetTaskType(), short(CWinTask::WIN_TASK_TYPE));
        CStartPlayReq req;
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(msg, req), 0);
        // The window slot: the player window's handle for plays, none for downloads.
        const bool download = kind == 5 || kind == 6;
        QCOMPARE(reinterpret_cast<uintptr_t>(req.m_hWnd.m_ptr), download ? uintptr_t(0) : uintptr_t(PlayWnd()));
        const std::string json = Changed<CStartPlayReq>(Json<CStartPlayReq>(msg));
        Free(msgs);
        QCOMPARE(QString::fromStdString(json), body);
    }

    // A file play's body as bytes, read back in the wire layout by python3's struct.
    void aStartBodyIsBigEndianInTheWireLayout()
    {
        QVERIFY(Player().StartPlayFile(77, PanelWnd(), PlayWnd(), "/c.mp4", "Tt", true, false, 9));
        std::vector<COrxMsg *> msgs = Take();
        QCOMPARE(msgs.size(), size_t(1));
        const QByteArray body(static_cast<const char *>(msgs[0]->GetMessageBodyPtr()), int(msgs[0]->GetBodyLen()));
        Free(msgs);
        QFile out(m_cwd.filePath("body.bin"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(body);
        out.close();
        const char *script = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 0
def take(fmt):
    global at
    v = struct.unpack_from(fmt, b, at)
    at += struct.calcsize(fmt)
    return v[0]
def text():
    n = take('>I')
    global at
    s = b[at:at + n].decode()
    at += n
    return s
out = [take('>i'), take('>i'), take('>i'), text(), text(), text()]
out.append(take('<Q'))
out += [take('>i') for _ in range(5)]
out.append(take('>f'))
out += [text(), text(), take('>i'), take('>i'), take('>i'), take('>B'), take('>B'), text(),
        take('>i'), take('>i'), text(), take('>i'), take('>I'), take('>i'), text(), take('<Q'), take('<Q')]
print(' '.join(str(v) for v in out), 'rest', len(b) - at)
)";
        QProcess py;
        py.start("python3", {"-c", script, out.fileName()});
        QVERIFY(py.waitForFinished(30000));
        QCOMPARE(py.exitCode(), 0);
        const QString want = QString("77 4 1 /c.mp4  Tt %1 1 0 0 9 0 1.0   0 0 1 0 0  0 0  0 0 0  0 0 rest 0")
                                 .arg(quint64(PlayWnd()));
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), want);
    }

    void aRecordedIdIsStoppedBeforeItsNewStart()
    {
        QVERIFY(Player().StartPlayFile(9, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        Sent();
        QVERIFY(Player().StartPlayFile(9, PanelWnd(), PlayWnd(), "/b.mp4", "", true, true, 0));
        const std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0], std::string("45010 {\"m_nServiceSessionID\":9,\"m_nBxnSessionID\":-1}"));
        QVERIFY(sent[1].find("\"m_strUrl\":\"/b.mp4\"") != std::string::npos);
    }

    void theStretchTypeOfAllGoesToLaterPlays()
    {
        QVERIFY(Player().SetStretchType(-1, 2));  // nothing started: still true
        QVERIFY(Sent().empty());
        QVERIFY(Player().StartPlayFile(5, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        QVERIFY(Sent()[0].find("\"m_nProductType\":2") != std::string::npos);
        // One session's type goes to that session only.
        QVERIFY(Player().SetStretchType(5, 0));
        QCOMPARE(Sent(), (std::vector<std::string>{"45278 {\"m_nServiceSessionID\":5,\"m_nStretchType\":0}"}));
        QVERIFY(Player().StartPlayFile(6, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        QVERIFY(Sent()[0].find("\"m_nProductType\":2") != std::string::npos);
        // Downloads carry none.
        QVERIFY(Player().StartDownloadByUrl(7, PanelWnd(), "rtsp://h/d", 0, 0, "d", 1.0));
        QVERIFY(Sent()[0].find("\"m_nProductType\":0") != std::string::npos);
        // All sessions: each gets it.
        QVERIFY(Player().SetStretchType(-1, 1));
        QCOMPARE(Sent().size(), size_t(3));
    }

    void stopsOfEverythingAndOfUnknownIds()
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        QCOMPARE(Player().StopPlayBySessionID(-1), 0);  // nothing started
        QCOMPARE(Player().StopPlayBySessionID(7), 1);
        QVERIFY(log.Lines().find("StopPlayBySessionID SessionID[7] failed, not found") != std::string::npos);
        QVERIFY(!Player().SetVolume(7, 50));
        QVERIFY(log.Lines().find("SetVolume SessionID[7] Volume[50]") != std::string::npos);
        QVERIFY(Sent().empty());
        for (int s : {3, 1, 2})
            QVERIFY(Player().StartPlayFile(s, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        Sent();
        QCOMPARE(Player().StopPlayBySessionID(-1), 0);
        const std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(3));
        QVERIFY(sent[0].find("\"m_nServiceSessionID\":1,") != std::string::npos);  // in key order
        QVERIFY(sent[2].find("\"m_nServiceSessionID\":3,") != std::string::npos);
        QVERIFY(!Player().IsStarted(1) && !Player().IsStarted(3));
        QCOMPARE(Player().StopPlayBySessionID(2), 1);
    }

    void controlsGoForStartedSessionsOnly()
    {
        QVERIFY(Player().StartPlayFile(4, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        Sent();
        struct Row {
            std::function<bool(int)> call;
            const char *sent;
        };
        const std::vector<Row> rows = {
            {[&](int s) { return Player().SetPlayTime(s, 4000000000u); },
             "45022 {\"m_nServiceSessionID\":4,\"m_nPlayTime\":4000000000}"},
            {[&](int s) { return Player().SetPlayScale(s, 0.5); },
             "45018 {\"m_nServiceSessionID\":4,\"m_fSpeed\":0.50000000}"},
            {[&](int s) { return Player().SetPlayBoxblur(s, 3); },
             "45067 {\"m_nServiceSessionID\":4,\"m_nBoxblur\":3}"},
            {[&](int s) { return Player().SetVolume(s, 80); },
             "45419 {\"m_nServiceSessionID\":4,\"m_nCtrlType\":1,\"m_nValue\":80,\"m_nParam\":0}"},
            {[&](int s) { return Player().SetMute(s, true); },
             "45419 {\"m_nServiceSessionID\":4,\"m_nCtrlType\":2,\"m_nValue\":1,\"m_nParam\":0}"},
            {[&](int s) { return Player().SetBrightness(s, -20); },
             "45280 {\"m_nServiceSessionID\":4,\"m_nBrightness\":-20}"},
            {[&](int s) { return Player().SetPause(s, true, false); },
             "45008 {\"m_nServiceSessionID\":4,\"m_nPause\":1,\"m_nClearCache\":0}"},
            {[&](int s) { return Player().SetVideoRotate(s); }, "45395 {\"m_nServiceSessionID\":4}"},
            {[&](int s) { return Player().GetMediaInfo(s); }, "45002 {\"m_nServiceSessionID\":4}"},
            {[&](int s) { return Player().SnapShot(s, "x.jpg"); },
             "45020 {\"m_nServiceSessionID\":4,\"m_strFileName\":\"x.jpg\"}"},
        };
        for (const Row &row : rows) {
            QVERIFY2(!row.call(8), row.sent);  // not started: nothing
            QVERIFY2(Sent().empty(), row.sent);
            QVERIFY2(row.call(4), row.sent);
            QCOMPARE(Sent(), std::vector<std::string>{row.sent});
        }
        // The snapshot goes to the play-chain manager too.
        QVERIFY(Player().SnapShot(4, "y.jpg"));
        std::vector<COrxMsg *> msgs = Take();
        QCOMPARE(msgs.size(), size_t(1));
        QCOMPARE(msgs[0]->GetDesMsgAddr().GetTaskType(), short(PLAY_CHAIN_TYPE));
        Free(msgs);
    }

    void theSnapshotFolderIsMadeOneLevelDeep()
    {
        QVERIFY(Player().StartPlayFile(4, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        const QString base = m_cwd.filePath("snap");
        QVERIFY(QDir().mkpath(base));
        QDir::setCurrent(base);
        QVERIFY(Player().SnapShot(4, "shots/a.jpg"));
        QVERIFY(QDir(base + "/shots").exists());
        QVERIFY(Player().SnapShot(4, "a.jpg"));
        QVERIFY(Player().SnapShot(4, "/a.jpg"));
        QVERIFY(Player().SnapShot(4, "deep/er/a.jpg"));  // one level: "deep" does not exist
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"shots"});
        QDir::setCurrent(m_cwd.path());
        QCOMPARE(Sent().size(), size_t(5));
    }

    void debugSwitchesForAStartedSessionOnly()
    {
        tbasic_set_system_property(129, -1);
        tbasic_set_system_property(131, 0);
        QVERIFY(!Player().SetPlayDebugFlag(12, 1, 2, 3));
        QCOMPARE(tbasic_get_system_property(129), -1);
        QCOMPARE(tbasic_get_system_property(131), 0);
        QVERIFY(Player().StartPlayFile(12, PanelWnd(), PlayWnd(), "/a.mp4", "", true, true, 0));
        QVERIFY(Player().SetPlayDebugFlag(12, 1, 2, 3));
        const std::vector<int> got = {tbasic_get_system_property(129), tbasic_get_system_property(131),
                                      tbasic_get_system_property(132), tbasic_get_system_property(133),
                                      tbasic_get_system_property(134)};
        QCOMPARE(got, (std::vector<int>{12, 1, 2, 3, 1}));
        tbasic_set_system_property(129, -1);
    }

    void aStartFailureReleasesTheWindowOnceAndSuccessMarksItPlaying()
    {
        const int s = m_view.StartPlayFile(0, "/a.mp4", "T", true, true, 0);
        QVERIFY(s > 0);
        CPlayerWnd *window = Panel()->PlayerOf(0);
        QCOMPARE(window->m_nSessionID, s);
        CStartPlayRsp failed = Rec<CStartPlayRsp>(s);
        failed.m_nCode = 3;
        failed.m_strResult = "no such file";
        Deliver(failed);
        QCOMPARE(window->m_nSessionID, -1);
        // The manager answering the failure again finds the window released: nothing more.
        Panel()->SetWndSession(0, -1);
        const int other = m_view.StartPlayFile(1, "/b.mp4", "T", true, true, 0);
        QVERIFY(other > 0);
        Deliver(failed);
        QCOMPARE(Panel()->PlayerOf(1)->m_nSessionID, other);
        QCOMPARE(m_host.notes.size(), size_t(2));
        QVERIFY(m_host.notes[0].find("45005 {\"m_nServiceSessionID\":" + std::to_string(s) + ",\"m_nCode\":3") == 0);
        // Success: playing; a stream without video shows the audio-only picture.
        Deliver(Rec<CStartPlayRsp>(other));
        QVERIFY(Panel()->PlayerOf(1)->m_bPlaying);
        CStreamStatNotify stat;
        stat.m_nSessionID = other;
        stat.m_nAudioStat = 1;
        Deliver(stat);
        QVERIFY(!Panel()->PlayerOf(1)->m_bHasVideo);
        stat.m_nVideoStat = 1;
        Deliver(stat);
        QVERIFY(Panel()->PlayerOf(1)->m_bHasVideo);
        QCOMPARE(m_host.notes.size(), size_t(5));
    }

    void aStopAnswerCarriesTheWindowAndTakesTheSessionsBookkeeping()
    {
        const int s = m_view.StartPlayBackByUrl(1, "rtsp://h/r", 0, 30, 1.0, "T", true, true, 1);
        QVERIFY(s > 0);
        Deliver(Range(s, 0, 20));
        Deliver(PlayTime(s, 7));
        QCOMPARE(m_view.GetPlayBackTime(s), 7);
        Sent();
        m_host.notes.clear();
        Deliver(Rec<CStopPlayRsp>(s));
        QCOMPARE(m_host.notes.size(), size_t(1));
        QVERIFY2(m_host.notes[0].find("45011 win 1 ") == 0, m_host.notes[0].c_str());
        QCOMPARE(Panel()->PlayerOf(1)->m_nSessionID, -1);
        // Its entries went with the answer: no play time, and a late notice past its end stops
        // nothing.
        QCOMPARE(m_view.GetPlayBackTime(s), 0);
        Deliver(PlayTime(s, 25));
        QVERIFY(Sent().empty());
        // A session without window.
        m_host.notes.clear();
        Deliver(Rec<CStopPlayRsp>(999));
        QVERIFY(m_host.notes[0].find("45011 win -1 ") == 0);
    }

    void theEndOfAPlaybackAndTheNoticePastIt_data()
    {
        QTest::addColumn<int>("userEnd");
        QTest::addColumn<unsigned>("end");
        QTest::newRow("no end of the user's: the recording's") << 0 << 20u;
        QTest::newRow("beyond the recording: the recording's") << 30 << 20u;
        QTest::newRow("inside the recording: the user's") << 15 << 15u;
    }

    void theEndOfAPlaybackAndTheNoticePastIt()
    {
        QFETCH(int, userEnd);
        QFETCH(unsigned, end);
        const int s = m_view.StartPlayBackByUrl(0, "rtsp://h/r", 0, userEnd, 1.0, "T", true, true, 1);
        QVERIFY(s > 0);
        Deliver(Range(s, 2, 20));
        QCOMPARE(m_view.GetPlayBackTime(s), 2);
        Sent();
        Deliver(PlayTime(s, end));
        QVERIFY(Sent().empty());
        QVERIFY(Player().IsStarted(s));
        // Past the end: forwarded first, then stopped.
        m_host.notes.clear();
        m_host.onNote = [&](UINT, WPARAM, LPARAM) { QVERIFY(Player().IsStarted(s)); };
        Deliver(PlayTime(s, end + 1));
        QCOMPARE(m_host.notes.size(), size_t(1));
        QVERIFY(m_host.notes[0].find("45016 ") == 0);
        QCOMPARE(Sent(), std::vector<std::string>{"45010 {\"m_nServiceSessionID\":" + std::to_string(s) +
                                                  ",\"m_nBxnSessionID\":-1}"});
    }

    void pausesAndSeeks()
    {
        const int a = m_view.StartPlayBackByUrl(0, "rtsp://h/a", 0, 0, 1.0, "T", true, true, 1);
        const int b = m_view.StartPlayFile(1, "/b.mp4", "T", true, true, 0);
        Deliver(Range(a, 0, 100));
        Sent();
        // Every window's session, and still false.
        QVERIFY(!m_view.SetPause(-1, true));
        std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0], "45008 {\"m_nServiceSessionID\":" + std::to_string(a) + ",\"m_nPause\":1,\"m_nClearCache\":0}");
        QCOMPARE(sent[1], "45008 {\"m_nServiceSessionID\":" + std::to_string(b) + ",\"m_nPause\":1,\"m_nClearCache\":0}");
        // A paused playback is resumed (clearing the cache) before the seek.
        QVERIFY(m_view.SetPause(a, true));
        Sent();
        QVERIFY(m_view.SetPlayBackTime(a, 50));
        sent = Sent();
        QCOMPARE(sent, (std::vector<std::string>{
                           "45008 {\"m_nServiceSessionID\":" + std::to_string(a) + ",\"m_nPause\":0,\"m_nClearCache\":1}",
                           "45022 {\"m_nServiceSessionID\":" + std::to_string(a) + ",\"m_nPlayTime\":50}"}));
        QVERIFY(m_view.SetPlayBackTime(a, 60));
        QCOMPARE(Sent().size(), size_t(1));  // not paused now: the seek alone
        // Not a playback: no seek; unknown: no time.
        QVERIFY(!m_view.SetPlayBackTime(b, 5));
        QCOMPARE(m_view.GetPlayBackTime(4242), 0);
        QVERIFY(!m_view.SetPause(4242, true));
    }

    void lanNoticesReachTheHostAndAHostMayStopFromItsHandler()
    {
        CQvfFindCaptureDeviceRsp found;
        found.m_strIP = "10.0.0.2";
        found.m_strName = "cam";
        found.m_nCaptureState = 1;
        Deliver(found);
        CQvfCaptureDeviceNotAliveNotify deviceGone;
        deviceGone.m_strIP = "10.0.0.3";
        Deliver(deviceGone);
        CQvfViewerNotAliveNotify viewerGone;
        viewerGone.m_strIP = "10.0.0.4";
        Deliver(viewerGone);
        CQvfLanUDPStreamStopped stopped;
        stopped.m_strSessionID = "10.0.0.5";
        Deliver(stopped);
        CQvfCommonUDPMsg common;
        common.m_strIP = "10.0.0.6";
        common.m_nMsgType = 3;
        common.m_strContent = "hi";
        Deliver(common);
        QCOMPARE(m_host.notes.size(), size_t(5));
        QVERIFY(m_host.notes[0].find("found {\"m_strIP\":\"10.0.0.2\",\"m_strName\":\"cam\"") == 0);
        QCOMPARE(m_host.notes[1], std::string("87ce 10.0.0.3"));
        QCOMPARE(m_host.notes[2], std::string("87cf 10.0.0.4"));
        QCOMPARE(m_host.notes[3], std::string("87d0 10.0.0.5"));
        QVERIFY(m_host.notes[4].find("common {\"m_strIP\":\"10.0.0.6\",\"m_nMsgType\":3") == 0);
        // A host stopping the session from inside its handler of the start answer.
        const int s = m_view.StartPlayFile(0, "/a.mp4", "T", true, true, 0);
        Sent();
        bool stopped_ = false;
        m_host.onNote = [&](UINT msg, WPARAM wParam, LPARAM) {
            if (msg == WM_PANEL_ORX_NOTIFY && wParam == CStartPlayRsp::kMsgType)
                stopped_ = m_view.StopPlayBySessionID(s);
        };
        Deliver(Rec<CStartPlayRsp>(s));
        QVERIFY(stopped_);
        QCOMPARE(Panel()->PlayerOf(0)->m_nSessionID, -1);
        QCOMPARE(Sent().size(), size_t(1));
    }

    void lanRequestsAndTheDownloadRequest()
    {
        orx_test::CFakeTask client, server, download;
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&client, 15280, 1, false), 0);
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&server, 15279, 1, false), 0);
        auto taken = [](orx_test::CFakeTask &task) {
            std::lock_guard<std::mutex> g(task.mutex);
            std::vector<std::string> out;
            for (COrxMsg *m : task.msgs) {
                std::string body;
                switch (m->GetMsgType()) {
                case CQvfFindCaptureDeviceReq::kMsgType: body = Json<CQvfFindCaptureDeviceReq>(m); break;
                case CQvfStopFindCaptureDeviceReq::kMsgType: body = Json<CQvfStopFindCaptureDeviceReq>(m); break;
                case CSetCaptureNameReq::kMsgType: body = Json<CSetCaptureNameReq>(m); break;
                case CQvfCommonUDPMsg::kMsgType: body = Json<CQvfCommonUDPMsg>(m); break;
                case CStartDownloadReq::kMsgType: body = Json<CStartDownloadReq>(m); break;
                default: body = "?";
                }
                out.push_back(std::to_string(m->GetMsgType()) + " " + body);
                ORX::FreeOrxMsg(m);
            }
            task.msgs.clear();
            return out;
        };
        QVERIFY(m_view.StartSearchLanCaptureDevice());
        QVERIFY(m_view.StopSearchLanCaptureDevice());
        QVERIFY(m_view.SendCommonUDPMsg("10.0.0.7", 0, 0, ""));
        QVERIFY(m_view.SendCommonUDPMsg("10.0.0.7", 3000000000u, 4294967295u, "hi"));
        QCOMPARE(taken(client),
                 (std::vector<std::string>{
                     "45375 {\"m_strIP\":\"\",\"m_nAppType\":0,\"m_strCaptureName\":\"\",\"m_strCaptureInfo\":\"\","
                     "\"m_nHasCapture\":0}",
                     "45377 {\"m_nParam\":0}",
                     "45374 {\"m_strIP\":\"10.0.0.7\",\"m_nMsgType\":0,\"m_nSeqNo\":0,\"m_strContent\":\"\"}",
                     "45374 {\"m_strIP\":\"10.0.0.7\",\"m_nMsgType\":3000000000,\"m_nSeqNo\":4294967295,"
                     "\"m_strContent\":\"hi\"}"}));
        QVERIFY(m_view.SetMyCaptureName(""));
        QVERIFY(m_view.SetMyCaptureName("bench 3"));
        QCOMPARE(taken(server), (std::vector<std::string>{"45385 {\"m_strName\":\"\",\"m_strInfo\":\"\"}",
                                                          "45385 {\"m_strName\":\"bench 3\",\"m_strInfo\":\"\"}"}));
        // No download service in the node: 0; with one, the arguments in its order.
        QCOMPARE(m_view.StartDownload(7, "a", 8, "b", "c", 9), 0);
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&download, 15278, 1, false), 0);
        QCOMPARE(m_view.StartDownload(7, "a", 8, "b", "c", 9), 1);
        QCOMPARE(taken(download), (std::vector<std::string>{
                                      "45038 {\"m_strParam1\":\"c\",\"m_strParam2\":\"b\",\"m_strParam3\":\"a\","
                                      "\"m_nParam1\":8,\"m_nParam2\":7,\"m_nParam3\":9}"}));
        for (short type : {15278, 15279, 15280})
            CDispatcherCenter::LazyInstance()->UnRegistOrxTask(type, 1, false);
        // Without the plug-in's tasks the sends fail.
        QVERIFY(!m_view.StartSearchLanCaptureDevice());
        QVERIFY(!m_view.SetMyCaptureName("x"));
    }

    void aLanPlayIsTypeFiveOverTsZero()
    {
        // Audio off is still sent (the export mutes the window).
        QVERIFY(Player().StartLanRealPlay(21, PanelWnd(), PlayWnd(), "10.0.0.8", "desk cam", true, false, true));
        std::vector<COrxMsg *> msgs = Take();
        QCOMPARE(msgs.size(), size_t(1));
        QCOMPARE(QString::fromStdString(Changed<CStartPlayReq>(Json<CStartPlayReq>(msgs[0]))),
                 QString("m_nServiceSessionID=21 m_nPlayType=5 m_nTsType=0 m_strUrl=desk cam m_nAudioEnable=0 "
                         "m_strServerIP=10.0.0.8 m_nProductType=1 m_bOption3=true"));
        CStartPlayReq req;
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(msgs[0], req), 0);
        QCOMPARE(reinterpret_cast<uintptr_t>(req.m_hWnd.m_ptr), uintptr_t(PlayWnd()));
        Free(msgs);
        // A recorded id is stopped first.
        QVERIFY(Player().StartLanRealPlay(21, PanelWnd(), PlayWnd(), "10.0.0.8", "desk cam", true, true, false));
        const std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0], std::string("45010 {\"m_nServiceSessionID\":21,\"m_nBxnSessionID\":-1}"));
    }

    // The LAN and download bodies as bytes, read back in the wire layout by python3's struct.
    void lanBodiesInTheWireLayout()
    {
        orx_test::CFakeTask client, server, download;
        CDispatcherCenter *dc = CDispatcherCenter::LazyInstance();
        QCOMPARE(dc->RegistOrxTask(&client, 15280, 1, false), 0);
        QCOMPARE(dc->RegistOrxTask(&server, 15279, 1, false), 0);
        QCOMPARE(dc->RegistOrxTask(&download, 15278, 1, false), 0);
        QVERIFY(m_view.StartSearchLanCaptureDevice());
        QVERIFY(m_view.StopSearchLanCaptureDevice());
        QVERIFY(m_view.SendCommonUDPMsg("10.0.0.7", 0, 0, ""));
        QVERIFY(m_view.SendCommonUDPMsg("10.0.0.7", 3000000000u, 4294967295u, "hi"));
        QVERIFY(m_view.SetMyCaptureName("bench 3"));
        QCOMPARE(m_view.StartDownload(7, "a", 8, "b", "c", 9), 1);
        for (short type : {15278, 15279, 15280})
            dc->UnRegistOrxTask(type, 1, false);
        std::vector<COrxMsg *> msgs = TakeFrom(client), more = TakeFrom(server), last = TakeFrom(download);
        msgs.insert(msgs.end(), more.begin(), more.end());
        msgs.insert(msgs.end(), last.begin(), last.end());
        std::vector<QByteArray> files;
        for (COrxMsg *m : msgs) {
            QByteArray file = QByteArray::number(m->GetMsgType()) + ' ';
            file.append(static_cast<const char *>(m->GetMessageBodyPtr()), int(m->GetBodyLen()));
            files.push_back(file);
        }
        Free(msgs);
        const char *script = R"(import struct, sys
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    kind, b = raw.split(b' ', 1)
    at = 0
    out = [kind.decode()]
    def take(fmt):
        global at
        v = struct.unpack_from(fmt, b, at)[0]
        at += struct.calcsize(fmt)
        out.append(str(v))
    def text():
        global at
        n = struct.unpack_from('>I', b, at)[0]
        at += 4
        out.append("'" + b[at:at + n].decode() + "'")
        at += n
    layout = {'45375': 'sisSi', '45377': 'i', '45374': 'sIIs', '45385': 'ss', '45038': 'sssiii'}[kind.decode()]
    for f in layout:
        if f in 'sS':
            text()
        else:
            take('>' + f)
    out.append('rest %d' % (len(b) - at))
    print(' '.join(out))
)";
        QCOMPARE(RunPython(script, files),
                 QString("45375 '' 0 '' '' 0 rest 0\n"
                         "45377 0 rest 0\n"
                         "45374 '10.0.0.7' 0 0 '' rest 0\n"
                         "45374 '10.0.0.7' 3000000000 4294967295 'hi' rest 0\n"
                         "45385 'bench 3' '' rest 0\n"
                         "45038 'c' 'b' 'a' 8 7 9 rest 0"));
    }

    // ---- several recordings on one timeline (replaced clock, ticks and play-time notices by hand)

private:
    // The process's clock replaced while it lives (tick 0 would read as "no notice yet").
    struct ManualClock {
        CManualClockSource clock;
        ITuClockSource *old;
        ManualClock() : old(nullptr)
        {
            clock.SetTickMs(100000);
            old = TuSetClockSource(&clock);
        }
        ~ManualClock() { TuSetClockSource(old); }
    };
    std::map<int, int> m_sessionWin;  // sessions of the starts seen, and their windows

    // A play-time notice of a session as the manager sends it, handled at once.
    void PlayTimeNow(int session, unsigned t)
    {
        CNotifyPlayTimeMsg rec = PlayTime(session, t);
        std::string body(size_t(QVF_MSG::BinarySize(rec)), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        COrxMsg *msg = QVF_MSG::NewRecordMsg(body.size(), CNotifyPlayTimeMsg::kMsgType, PLAY_CHAIN_TYPE, 1,
                                             COrxMsgAddr(0, 0, CWinTask::WIN_TASK_TYPE, 1));
        memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
        Panel()->OnOrxMsg(msg);
        ORX::FreeOrxMsg(msg);
    }
    // What reached the manager, short: "start w<id> <start>-<end> <url>", "stop <session>",
    // "seek <session> <second>".
    std::vector<std::string> Requests()
    {
        std::vector<std::string> out;
        std::vector<COrxMsg *> msgs = Take();
        for (COrxMsg *m : msgs) {
            if (m->GetMsgType() == CStartPlayReq::kMsgType) {
                CStartPlayReq r;
                QVF_MSG::DecodeOrxMsgBody(m, r);
                int id = -1;
                for (int w = 0; w < Panel()->PlayerCount(); ++w)
                    if (uintptr_t(Panel()->GetPlayerWnd(w)) == reinterpret_cast<uintptr_t>(r.m_hWnd.m_ptr))
                        id = w;
                m_sessionWin[r.m_nServiceSessionID] = id;
                out.push_back("start w" + std::to_string(id) + " " + std::to_string(r.m_nOption1) + "-" +
                              std::to_string(r.m_nOption2) + " " + r.m_strUrl.c_str());
            } else if (m->GetMsgType() == CStopPlayReq::kMsgType) {
                CStopPlayReq r;
                QVF_MSG::DecodeOrxMsgBody(m, r);
                out.push_back("stop w" + std::to_string(m_sessionWin[r.m_nServiceSessionID]));
            } else if (m->GetMsgType() == CSetPlayTimeReq::kMsgType) {
                CSetPlayTimeReq r;
                QVF_MSG::DecodeOrxMsgBody(m, r);
                out.push_back("seek w" + std::to_string(m_sessionWin[r.m_nServiceSessionID]) + " " +
                              std::to_string(r.m_nPlayTime));
            }
        }
        Free(msgs);
        return out;
    }
    // The timeline seconds and the finished notice the host got, taken out.
    std::vector<std::string> Timeline()
    {
        QCoreApplication::processEvents();  // the posted finished notice
        std::vector<std::string> out;
        for (const std::string &n : m_host.notes) {
            if (n.rfind("45016 ", 0) == 0) {
                const size_t at = n.find("\"m_nPlayTime\":");
                const bool timeline = n.find("\"m_nServiceSessionID\":-1") != std::string::npos;
                out.push_back((timeline ? "" : "not the timeline's: ") + n.substr(at + 14, n.find(',', at) - at - 14));
            } else if (n.rfind("45064 ", 0) == 0) {
                out.push_back(n.substr(6));
            }
        }
        m_host.notes.clear();
        return out;
    }
    static CMultiPlayBackSubVideo Sub(int start, int stop, const char *url, int offset = 0)
    {
        CMultiPlayBackSubVideo sub;
        sub.m_nStartTime = start;
        sub.m_nStopTime = stop;
        sub.m_nOffset = offset;
        sub.m_strUrl = url;
        return sub;
    }
    static CMultiPlayBackVideo Video(int id, std::initializer_list<CMultiPlayBackSubVideo> subs)
    {
        CMultiPlayBackVideo video;
        video.m_nWinID = id;
        video.m_lstSubVideo.assign(subs.begin(), subs.end());
        return video;
    }
    static void Segment(CMultiPlayBackSubVideo &sub, const char *begin, const char *end)
    {
        CMultiPlayBackSegment seg;
        seg.m_strBeginTime = begin;
        seg.m_strEndTime = end;
        sub.m_lstSegment.push_back(seg);
    }
    // Starts the request on the manual clock; the window timer is left out (ticks by hand).
    void StartMulti(std::initializer_list<CMultiPlayBackVideo> videos)
    {
        CMultiSyncPlackBackReq req;
        req.m_lstVideo.assign(videos.begin(), videos.end());
        m_view.StartMultiPlayBack(req);
        Panel()->KillTimer(CPanelWnd::TIMER_MULTI_PLAYBACK);
    }
    int SessionOf(int id) { return Panel()->GetSessionIDByWinID(id); }

private slots:

    // Two overlapping videos: window 1 starts when the clock shows 30, window 0 stops at 60 and
    // hands the clock over, everything stops after 90 with the finished notice; each second once.
    void twoVideosShareOneClock()
    {
        ManualClock manual;
        CManualClockSource &clock = manual.clock;
        StartMulti({Video(0, {Sub(0, 60, "rtsp://h/a")}), Video(1, {Sub(30, 90, "rtsp://h/b")})});
        QCOMPARE(Requests(), (std::vector<std::string>{"start w0 0-60 rtsp://h/a"}));
        QCOMPARE(Timeline(), (std::vector<std::string>{"0"}));
        const int first = SessionOf(0);
        QVERIFY(first > 0);
        PlayTimeNow(first, 29);
        Panel()->MultiPlayBackTick();
        QVERIFY(Requests().empty());
        PlayTimeNow(first, 30);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"start w1 0-60 rtsp://h/b"}));
        PlayTimeNow(SessionOf(1), 5);  // not the clock's window: ignored
        QCOMPARE(m_view.GetMultiPlayBackTime(), 30);
        Panel()->MultiPlayBackTick();
        PlayTimeNow(first, 60);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"stop w0"}));
        Panel()->MultiPlayBackTick();
        QCOMPARE(Panel()->MultiPlayBackTimeIndex(), 1);
        PlayTimeNow(SessionOf(1), 60);
        QCOMPARE(m_view.GetMultiPlayBackTime(), 90);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"stop w1"}));
        // In the gap after the end the tick count runs the clock.
        clock.AdvanceMs(1000);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Timeline(), (std::vector<std::string>{"29", "30", "60", "90", "91", "0 Multi Playback finished."}));
        QCOMPARE(m_view.GetMultiPlayBackTime(), 0);
        Panel()->MultiPlayBackTick();  // over: nothing more
        QVERIFY(Requests().empty() && Timeline().empty());
    }

    // First sub videos from 10 on: the clock jumps there; a seek inside the playing sub video
    // seeks it, into the next one stops the window and the next tick starts it there, unless 2 s
    // or less of it remain; the pause holds every window and a seek resumes them.
    void seeksAndTheLateFirstStart()
    {
        ManualClock manual;
        StartMulti({Video(0, {Sub(10, 60, "rtsp://h/a", 5), Sub(60, 120, "rtsp://h/b")})});
        QVERIFY(Requests().empty());
        QCOMPARE(m_view.GetMultiPlayBackTime(), 10);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"start w0 5-50 rtsp://h/a"}));
        m_view.SetMultiPlayBackTime(20);
        QCOMPARE(Requests(), (std::vector<std::string>{"seek w0 15"}));
        m_view.SetMultiPlayBackTime(100);
        QCOMPARE(Requests(), (std::vector<std::string>{"stop w0"}));
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"start w0 40-60 rtsp://h/b"}));
        m_view.SetPause(-1, true);
        QVERIFY(Panel()->MultiPlayBackPaused());
        std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY2(sent[0].find("\"m_nPause\":1") != std::string::npos, sent[0].c_str());
        // A seek resumes; into the first sub video with 2 s left: stopped, not started again.
        m_view.SetMultiPlayBackTime(58);
        QVERIFY(!Panel()->MultiPlayBackPaused());
        sent = Sent();
        QCOMPARE(sent.size(), size_t(2));
        QVERIFY2(sent[0].find("\"m_nPause\":0,\"m_nClearCache\":1") != std::string::npos, sent[0].c_str());
        QVERIFY(sent[1].rfind("45010 ", 0) == 0);
        Panel()->MultiPlayBackTick();
        QVERIFY(Requests().empty());
        QCOMPARE(Timeline(), (std::vector<std::string>{"10", "100", "58"}));
        m_view.StopPlayBySessionID(-1);
    }

    // One sub video of two segments: it stops at the first segment's end and starts again at once
    // at the second's begin; a stream silent for more than 4 s near a segment end is stopped and
    // the tick count runs the clock.
    void segmentsGapsAndTheStallWatchdog()
    {
        ManualClock manual;
        CManualClockSource &clock = manual.clock;
        CMultiPlayBackSubVideo sub = Sub(0, 400, "rtsp://h/s");
        Segment(sub, "2024-03-05 09:00:00", "2024-03-05 09:01:40");
        Segment(sub, "2024-03-05 09:03:20", "2024-03-05 09:05:00");
        StartMulti({Video(0, {sub})});
        QCOMPARE(Requests(), (std::vector<std::string>{"start w0 0-400 rtsp://h/s"}));
        Panel()->MultiPlayBackTick();  // the clock's video is chosen by a tick (kept from the last run)
        PlayTimeNow(SessionOf(0), 100);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"stop w0", "start w0 200-400 rtsp://h/s"}));
        // The new stream's notices time the clock; then it falls silent 3 s before the end.
        PlayTimeNow(SessionOf(0), 200);
        Panel()->MultiPlayBackTick();
        PlayTimeNow(SessionOf(0), 297);
        clock.AdvanceMs(4000);
        Panel()->MultiPlayBackTick();
        QVERIFY(Requests().empty());
        clock.AdvanceMs(10);
        Panel()->MultiPlayBackTick();
        QCOMPARE(Requests(), (std::vector<std::string>{"stop w0"}));
        Panel()->MultiPlayBackTick();
        QCOMPARE(m_view.GetMultiPlayBackTime(), 301);
        m_view.StopPlayBySessionID(-1);
        Timeline();
    }

    // A segment time that is no date-time leaves its sub video unplayed; the other videos play
    // and nothing else breaks.
    void aBadSegmentTimeSkipsOnlyItsSubVideo()
    {
        ManualClock manual;
        CMultiPlayBackSubVideo bad = Sub(0, 60, "rtsp://h/bad");
        Segment(bad, "2024-13-40 25:61:61", "2024-03-05 09:01:40");
        orxtest::LogCapture log(LOG_GRADE_ERROR);
        StartMulti({Video(0, {bad}), Video(1, {Sub(0, 60, "rtsp://h/good")})});
        QVERIFY(log.Lines().find("segment time is no date-time") != std::string::npos);
        QCOMPARE(Requests(), (std::vector<std::string>{"start w1 0-60 rtsp://h/good"}));
        for (int i = 0; i < 3; ++i) {
            PlayTimeNow(SessionOf(1), unsigned(10 * i));
            Panel()->MultiPlayBackTick();
        }
        QVERIFY(Requests().empty());
        m_view.StopPlayBySessionID(-1);
        Timeline();
    }

    // A video naming no window of the panel: its end stops nothing else (window id -1 would
    // stop every window and end the multi-playback in the middle of a tick).
    void aVideoWithoutAWindowStopsNothingElse()
    {
        ManualClock manual;
        StartMulti({Video(0, {Sub(0, 20, "rtsp://h/y")}), Video(-1, {Sub(0, 10, "rtsp://h/x")})});
        QCOMPARE(Requests(), (std::vector<std::string>{"start w0 0-20 rtsp://h/y", "start w-1 0-10 rtsp://h/x"}));
        Panel()->MultiPlayBackTick();
        PlayTimeNow(SessionOf(0), 12);
        Panel()->MultiPlayBackTick();
        QVERIFY(Requests().empty());
        QCOMPARE(m_view.GetMultiPlayBackTime(), 12);
        m_view.StopPlayBySessionID(-1);
        Timeline();
    }

    // ---- title-bar commands (as the player windows hand them on)

    // Each command reaches the host first; then close stops the window's session (nothing without
    // one), rotate and snapshot go to the manager for a session the panel started, the stream
    // overlay asks for media information on its timer until its window is released, the volume
    // bar opens, closes on a second click, moves to another window and closes on any other
    // command; a host-defined command is logged as unknown.
    void titleBarCommands()
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        CManualClockSource clock(100000000, 1709629623045000LL);  // 2024-03-05 09:07:03.045
        struct Restore {
            ITuClockSource *old;
            ~Restore() { TuSetClockSource(old); }
        } restore{TuSetClockSource(&clock)};
        auto cmd = [&](UINT command, int id, int state) {
            m_host.notes.clear();
            wndmsg::SendMessage(PanelWnd(), CPanelWnd::WM_PLAYER_TITLE_CMD, command, LPARAM((id << 16) | state));
            QCoreApplication::processEvents();
            return m_host.notes;
        };
        QVERIFY(Player().StartPlayFile(31, PanelWnd(), Panel()->GetPlayerWnd(1), "/a.mp4", "", true, true, 0));
        Panel()->SetWndSession(1, 31);
        Sent();

        QCOMPARE(cmd(0x87CC, 0, 0), (std::vector<std::string>{"cmd 87cc 0 0"}));
        QVERIFY(Sent().empty());
        cmd(0x87C9, 0, 0);
        QVERIFY(Sent().empty());
        cmd(0x87C9, 1, 0);
        QCOMPARE(Sent(), (std::vector<std::string>{"45395 {\"m_nServiceSessionID\":31}"}));
        cmd(0x87C7, 1, 0);
        const std::string root = COrxAppManager::Instance()->GetWorkRoot();
        QCOMPARE(Sent(), (std::vector<std::string>{"45020 {\"m_nServiceSessionID\":31,\"m_strFileName\":\"" + root +
                                                   "/SnapShots/WinID1_SessionID31_2024-03-05_09.07.03.045.jpg\"}"}));
        {
            orxtest::LogCapture log(LOG_GRADE_ERROR);
            QCOMPARE(cmd(0x87C8, 2, 1), (std::vector<std::string>{"cmd 87c8 2 1"}));
            QVERIFY(log.Lines().find("Unknow msg type:34760") != std::string::npos);
        }

        cmd(0x87CB, 1, 0);
        QVERIFY(Panel()->VolumeBar() && Panel()->VolumeBar()->isVisible());
        QCOMPARE(Panel()->VolumeBarWndID(), 1);
        cmd(0x87CB, 1, 0);
        QVERIFY(!Panel()->VolumeBar()->isVisible());
        QCOMPARE(Panel()->VolumeBarWndID(), -1);
        cmd(0x87CB, 1, 0);
        cmd(0x87CB, 2, 0);
        QVERIFY(Panel()->VolumeBar()->isVisible());
        QCOMPARE(Panel()->VolumeBarWndID(), 2);
        cmd(0x87C6, 0, 0);
        QVERIFY(!Panel()->VolumeBar()->isVisible());
        QCOMPARE(Panel()->VolumeBarWndID(), -1);

        cmd(0x87C6, 1, 0);
        QCOMPARE(Panel()->StreamInfoWndID(), 1);
        QVERIFY(Panel()->HasTimer(CPanelWnd::TIMER_STREAM_INFO));
        Panel()->OnTimer(CPanelWnd::TIMER_STREAM_INFO);
        QCOMPARE(Sent(), (std::vector<std::string>{"45002 {\"m_nServiceSessionID\":31}"}));
        cmd(0x87CC, 1, 0);  // the window's stop releases it: the overlay closes
        QCOMPARE(Sent(), (std::vector<std::string>{"45010 {\"m_nServiceSessionID\":31,\"m_nBxnSessionID\":-1}"}));
        QCOMPARE(Panel()->StreamInfoWndID(), -1);
        QVERIFY(!Panel()->HasTimer(CPanelWnd::TIMER_STREAM_INFO));
    }

    // ---- the other children's commands (as the volume bar, play bar, progress control, layout
    // popup and player windows post them)

    // Volume and sound act on the volume bar's window (session -1 without one); stretch goes to
    // every session; pause toggles the active window's recorded playback (nothing for another
    // play), clearing the cache as lParam says; seek seeks it; with the host driving both only ask
    // the host; during a multi-playback both act on the timeline; selections reach the host as a
    // copy of their own; 0x87C1 is ignored and a window-task message without its message fails.
    void childCommands()
    {
        auto post = [&](UINT msg, WPARAM w, LPARAM l = 0) {
            m_host.notes.clear();
            const LRESULT r = wndmsg::SendMessage(PanelWnd(), msg, w, l);
            QCoreApplication::processEvents();
            return r;
        };
        const std::string s31 = "\"m_nServiceSessionID\":31";
        QVERIFY(Player().StartPlayFile(31, PanelWnd(), Panel()->GetPlayerWnd(1), "/a.mp4", "", true, true, 0));
        Panel()->SetWndSession(1, 31);
        Sent();

        // Volume bar of window 1.
        wndmsg::SendMessage(PanelWnd(), CPanelWnd::WM_PLAYER_TITLE_CMD, 0x87CB, LPARAM(1 << 16));
        QCOMPARE(Panel()->VolumeBarWndID(), 1);
        CPlayerWnd *player = Panel()->PlayerOf(1);
        auto audio = [&](int type, int value) {
            return std::vector<std::string>{"45419 {" + s31 + ",\"m_nCtrlType\":" + std::to_string(type) +
                                            ",\"m_nValue\":" + std::to_string(value) + ",\"m_nParam\":0}"};
        };
        const HICON soundIcon = player->m_TitleBar.m_mapIcon1[5];
        post(0x87D7, 40);
        QCOMPARE(player->m_nVolume, 40);
        QCOMPARE(Sent(), audio(1, 40));
        post(0x87D8, 0);
        QVERIFY(player->m_bMute);
        QVERIFY(player->m_TitleBar.m_mapIcon1[5] != soundIcon);
        QCOMPARE(Sent(), audio(2, 1));
        post(0x87D8, 1);
        QVERIFY(!player->m_bMute);
        QCOMPARE(player->m_TitleBar.m_mapIcon1[5], soundIcon);
        QCOMPARE(Sent(), audio(2, 0));
        // Closed: no window's volume changes, nothing is sent.
        wndmsg::SendMessage(PanelWnd(), CPanelWnd::WM_PLAYER_TITLE_CMD, 0x87CB, LPARAM(1 << 16));
        QCOMPARE(Panel()->VolumeBarWndID(), -1);
        post(0x87D7, 10);
        post(0x87D8, 0);
        QCOMPARE(player->m_nVolume, 40);
        QVERIFY(!player->m_bMute);
        QVERIFY(Sent().empty());

        post(0x87DE, 2);
        QCOMPARE(Sent(), (std::vector<std::string>{"45278 {" + s31 + ",\"m_nStretchType\":2}"}));
        QCOMPARE(Player().StretchType(), 2);

        // Pause and seek of the active window: a file play has no pause record; a playback has.
        m_view.SetActiveWndID(1);
        post(0x87DC, 1);
        post(0x87E3, 30);
        QVERIFY(Sent().empty());
        const int a = m_view.StartPlayBackByUrl(0, "rtsp://h/a", 0, 0, 1.0, "T", true, true, 1);
        Deliver(Range(a, 0, 100));
        m_view.SetActiveWndID(0);
        Sent();
        const std::string sa = "\"m_nServiceSessionID\":" + std::to_string(a);
        post(0x87DC, 0);  // the bar's wish is not read: the panel's record is toggled
        post(0x87DC, 0, 1);
        QCOMPARE(Sent(), (std::vector<std::string>{"45008 {" + sa + ",\"m_nPause\":1,\"m_nClearCache\":0}",
                                                   "45008 {" + sa + ",\"m_nPause\":0,\"m_nClearCache\":1}"}));
        post(0x87E3, 50);
        QCOMPARE(Sent(), (std::vector<std::string>{"45022 {" + sa + ",\"m_nPlayTime\":50}"}));

        // The host drives: it is asked, nothing is sent.
        m_view.SetMultiFileUpdateProcess(true);
        post(0x87E3, 70);
        QCOMPARE(m_host.notes, (std::vector<std::string>{"ask 87f1 70 0"}));
        post(0x87DC, 1, 1);
        QCOMPARE(m_host.notes, (std::vector<std::string>{"ask 87f2 1 0"}));
        QVERIFY(Sent().empty());
        m_view.SetMultiFileUpdateProcess(false);
        m_view.StopPlayBySessionID(-1);
        Sent();

        // Selections and right clicks: on to the host; its copy outlives the window's values.
        int32_t selection[4] = {10, 20, 330, 260};
        wndmsg::PostMessage(PanelWnd(), 0x87EA, 2, reinterpret_cast<LPARAM>(selection));
        m_host.notes.clear();
        QCoreApplication::processEvents();  // the panel's turn
        std::fill(selection, selection + 4, -1);
        QTRY_COMPARE_WITH_TIMEOUT(m_host.notes, (std::vector<std::string>{"select 87ea 2 10 20 330 260"}), 2000);
        post(0x87F3, 3);
        QTRY_COMPARE_WITH_TIMEOUT(m_host.notes, (std::vector<std::string>{"ask 87f3 3 0"}), 2000);
        QCOMPARE(post(0x87C1, 1, 2), LRESULT(0));
        {
            orxtest::LogCapture log(LOG_GRADE_ERROR);
            QCOMPARE(post(WM_ORX_MSG, 0, 0), LRESULT(1));
            QVERIFY(log.Lines().find("Win task receive msg failed") != std::string::npos);
        }

        // The layout popup's choice.
        post(0x87E0, 9);
        QCOMPARE(Panel()->CellCount(), 9);
        m_view.SetLayout(4);
    }

    // During a multi-playback the play bar pauses every window of the timeline and its seek
    // moves the timeline (the host told of the new second).
    void childCommandsOfAMultiPlayBack()
    {
        ManualClock manual;
        StartMulti({Video(0, {Sub(0, 60, "rtsp://h/a")}), Video(1, {Sub(0, 60, "rtsp://h/b")})});
        QCOMPARE(Requests().size(), size_t(2));
        Timeline();
        wndmsg::SendMessage(PanelWnd(), 0x87DC, 1, 0);
        QVERIFY(Panel()->MultiPlayBackPaused());
        std::vector<std::string> sent = Sent();
        QCOMPARE(sent.size(), size_t(2));
        for (int id : {0, 1})
            QCOMPARE(sent[size_t(id)], "45008 {\"m_nServiceSessionID\":" + std::to_string(SessionOf(id)) +
                                           ",\"m_nPause\":1,\"m_nClearCache\":0}");
        wndmsg::SendMessage(PanelWnd(), 0x87E3, 20, 0);
        QVERIFY(!Panel()->MultiPlayBackPaused());
        QCOMPARE(Requests(), (std::vector<std::string>{"seek w0 20", "seek w1 20"}));
        QCOMPARE(Timeline(), (std::vector<std::string>{"20"}));
        m_view.StopPlayBySessionID(-1);
        Timeline();
    }

    // ---- capture controller

    // The start request of each kind, as bytes: every argument in its field.
    void captureStartBodies_data()
    {
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("body");
        // %1 the player window of id 0, %2 the panel window.
        QTest::newRow("camera") << false
                                << QString(
                                       "camera=2 mic=1 fps=30 width=1280 height=720 format=9 source=1 acodec=3 "
                                       "channels=2 rate=16000 abitrate=24000 fec=1 pub.bitrate=524288 pub.width=640 "
                                       "pub.height=360 pub.fps=15 pub.codec=1 pub.p7=1 pub.gop=15 pub.p9=9 "
                                       "pub.p10=-1 rec.bitrate=2097152 rec.width=1920 rec.height=1080 rec.fps=15 "
                                       "rec.codec=1 rec.p7=1 rec.gop=15 rec.p9=9 rec.p10=-1 preview=%1 notify=%2 "
                                       "type=131 recordpath=/tmp/r.mp4 pubip=10.0.0.5 pubport=9000 session=s-1 "
                                       "flag=2 natport=9001 natip=10.0.0.6 encrypt=77 rest=0");
        QTest::newRow("screen") << true
                                << QString(
                                       "mic=1 fps=12 left=10 top=20 width=800 height=600 format=9 source=1 acodec=3 "
                                       "channels=2 rate=16000 abitrate=24000 ns=1 fec=1 pub.bitrate=524288 "
                                       "pub.width=640 pub.height=360 pub.fps=15 pub.codec=1 pub.p7=1 pub.gop=120 "
                                       "pub.p9=9 pub.p10=-1 rec.bitrate=2097152 rec.width=1920 rec.height=1080 "
                                       "rec.fps=15 rec.codec=1 rec.p7=1 rec.gop=120 rec.p9=9 rec.p10=-1 preview=%1 "
                                       "type=135 recordpath=/tmp/r.mp4 pubip=10.0.0.5 pubport=9000 session=s-1 "
                                       "flag=2 natport=9001 natip=10.0.0.6 encrypt=77 rest=0");
    }

    void captureStartBodies()
    {
        QFETCH(bool, screen);
        QFETCH(QString, body);
        orx_test::CFakeTask chain;  // running: the start goes to it as a switch
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&chain, CAPTURE_CHAIN_TYPE, 1, false), 0);
        const bool sent =
            screen ? m_view.StartCaptureScreen("s-1", 0, 10, 20, 800, 600, 12, 1, "PCMU", 16000, 2, 24000, 1,
                                               "10.0.0.5", 9000, "10.0.0.6", 9001, 640, 360, 15, 512, 77,
                                               "/tmp/r.mp4", 1920, 1080, 2048, 0x80, "", 2, 1)
                   : m_view.StartCaptureCamera("s-1", 0, 2, 1280, 720, 30, 1, "PCMU", 16000, 2, 24000, 1, "10.0.0.5",
                                               9000, "10.0.0.6", 9001, 640, 360, 15, 512, 77, "/tmp/r.mp4", 1920,
                                               1080, 2048, 0x80, "", 2, 1);
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 1, false);
        QVERIFY(sent);
        std::vector<COrxMsg *> msgs = TakeFrom(chain);
        QCOMPARE(msgs.size(), size_t(1));
        QCOMPARE(msgs[0]->GetMsgType(), CStartAVCaptureReq::kMsgType);
        const QByteArray bytes(static_cast<const char *>(msgs[0]->GetMessageBodyPtr()), int(msgs[0]->GetBodyLen()));
        Free(msgs);
        const CStartAVCaptureReq fresh;
        QByteArray freshBytes(int(QVF_MSG::BinarySize(fresh)), '\0');
        QVF_MSG::EncodeBinary(fresh, freshBytes.data());
        QString want = body.arg(quint64(PlayWnd()));
        if (want.contains("%2"))
            want = want.arg(quint64(PanelWnd()));
        QCOMPARE(RunPython(kCaptureBodyScript, {freshBytes, bytes}), want);
    }

    // The fields each argument decides, through the exports; nothing sent without anything to do.
    void captureStartFields_data()
    {
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("aType");
        QTest::addColumn<int>("pubFps");
        QTest::addColumn<QString>("pubIp");
        QTest::addColumn<QString>("recordPath");
        QTest::addColumn<int>("capType");
        QTest::addColumn<int>("previewId");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("gop");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("notify");
        const QString ip = "10.0.0.5";
        QTest::newRow("PCMA") << false << "PCMA" << 25 << ip << "" << 0 << 0 << true << 2 << 25 << 0x1 << true << true;
        QTest::newRow("PCMU") << false << "PCMU" << 25 << ip << "" << 0 << 0 << true << 3 << 25 << 0x1 << true << true;
        QTest::newRow("OPUS") << false << "OPUS" << 25 << ip << "" << 0 << 0 << true << 12 << 25 << 0x1 << true << true;
        QTest::newRow("empty") << false << "" << 25 << ip << "" << 0 << 0 << true << 12 << 25 << 0x1 << true << true;
        QTest::newRow("lower case") << false << "pcma" << 25 << ip << "" << 0 << 0 << true << 12 << 25 << 0x1 << true
                                    << true;
        QTest::newRow("longer") << false << "PCMAx" << 25 << ip << "" << 0 << 0 << true << 12 << 25 << 0x1 << true
                                << true;
        QTest::newRow("screen, 5 a second") << true << "PCMA" << 5 << ip << "" << 0 << 0 << true << 2 << 40 << 0x5
                                            << true << false;
        QTest::newRow("record only") << false << "PCMA" << 25 << "" << "/tmp/a.mp4" << 0 << 0 << true << 2 << 25 << 0x2
                                     << true << true;
        QTest::newRow("caller's bits only") << false << "PCMA" << 25 << "" << "" << 0x80 << 0 << true << 2 << 25
                                            << 0x80 << true << true;
        QTest::newRow("no preview") << false << "PCMA" << 25 << ip << "" << 0 << -1 << true << 2 << 25 << 0x1
                                    << false << true;
        QTest::newRow("camera with nothing to do") << false << "PCMA" << 25 << "" << "" << 0 << 0 << false << 0 << 0
                                                   << 0 << false << false;
        QTest::newRow("screen with nothing to do") << true << "PCMA" << 25 << "" << "" << 0 << 0 << false << 0 << 0
                                                   << 0 << false << false;
    }

    void captureStartFields()
    {
        QFETCH(bool, screen);
        QFETCH(QString, aType);
        QFETCH(int, pubFps);
        QFETCH(QString, pubIp);
        QFETCH(QString, recordPath);
        QFETCH(int, capType);
        QFETCH(int, previewId);
        QFETCH(bool, sent);
        orx_test::CFakeTask chain;
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&chain, CAPTURE_CHAIN_TYPE, 1, false), 0);
        const std::string a = aType.toStdString(), ip = pubIp.toStdString(), rec = recordPath.toStdString();
        const bool ok = screen ? m_view.StartCaptureScreen("s", previewId, 0, 0, 320, 240, 25, 0, a, 8000, 1, 32000, 0,
                                                           ip, 9000, "", 0, 320, 240, pubFps, 256, 0, rec, 320, 240,
                                                           256, capType, "", 3, 1)
                               : m_view.StartCaptureCamera("s", previewId, 0, 320, 240, 25, 0, a, 8000, 1, 32000, 0, ip,
                                                           9000, "", 0, 320, 240, pubFps, 256, 0, rec, 320, 240, 256,
                                                           capType, "", 3, 1);
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 1, false);
        QCOMPARE(ok, sent);
        std::vector<COrxMsg *> msgs = TakeFrom(chain);
        QCOMPARE(msgs.size(), size_t(sent ? 1 : 0));
        if (!sent)
            return;
        CStartAVCaptureReq req;
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(msgs[0], req), 0);
        Free(msgs);
        QTEST(int(req.m_stSettings.m_nAudioCodec), "codec");
        QTEST(int(req.m_stPublishLayer.m_nGopNum), "gop");
        QTEST(int(req.m_nCaptureType), "type");
        QCOMPARE(req.m_stPublishLayer.m_nBitRate, 256 * 1024);
        QTEST(reinterpret_cast<uintptr_t>(req.m_pWnd1.m_ptr) == uintptr_t(PlayWnd()), "preview");
        if (previewId < 0)
            QVERIFY(req.m_pWnd1.m_ptr == nullptr);
        QTEST(reinterpret_cast<uintptr_t>(req.m_pWnd4.m_ptr) == uintptr_t(PanelWnd()), "notify");
        if (!screen)
            QVERIFY(req.m_pWnd4.m_ptr != nullptr);
        else
            QVERIFY(req.m_pWnd4.m_ptr == nullptr);
    }

    // The OSD text goes through the shared builder: empty stays empty, a text gets drawtext and a
    // font that ffmpeg takes.
    void theOsdTextIsTheFilterOfTheSharedBuilder()
    {
        orx_test::CFakeTask chain;
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&chain, CAPTURE_CHAIN_TYPE, 1, false), 0);
        for (const char *osd : {"", "text=court 3:x=10:fontfile=x.ttf:y=1"})
            QVERIFY(m_view.StartCaptureCamera("s", 0, 0, 320, 240, 25, 0, "PCMA", 8000, 1, 32000, 0, "10.0.0.5", 9000,
                                              "", 0, 320, 240, 25, 256, 0, "", 320, 240, 256, 0, osd, 3, 1));
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 1, false);
        std::vector<COrxMsg *> msgs = TakeFrom(chain);
        QCOMPARE(msgs.size(), size_t(2));
        CStartAVCaptureReq empty, text;
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(msgs[0], empty), 0);
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(msgs[1], text), 0);
        Free(msgs);
        QCOMPARE(std::string(empty.m_stSettings.m_strOsd.c_str()), std::string());
        const std::string filter = text.m_stSettings.m_strOsd.c_str();
        QCOMPARE(filter, QVF_OVERLAY::MakeOsdFilter("text=court 3:x=10:fontfile=x.ttf:y=1"));
        QVERIFY(filter.rfind("drawtext=text=court 3:x=10:fontfile=", 0) == 0);
        QVERIFY(filter.size() > 4 && filter.compare(filter.size() - 4, 4, ":y=1") == 0);
    }

    // Switches and follow-ups reach the chain of their capture id (the follow-ups chain 1), from
    // the panel's task; without the chain they answer false and send nothing.
    void captureRequestsGoToTheirChain()
    {
        orx_test::CFakeTask chain1, chain2, graph;
        CDispatcherCenter *dc = CDispatcherCenter::LazyInstance();
        const short panelTask = m_view.GetWinTaskByWindow(m_view.GetPanelWnd())->GetTaskID();
        auto sentTo = [&](orx_test::CFakeTask &task) {
            std::vector<std::string> out;
            std::vector<COrxMsg *> msgs = TakeFrom(task);
            for (COrxMsg *m : msgs) {
                std::string body;
                switch (m->GetMsgType()) {
                case CStartAVCaptureReq::kMsgType: {
                    CStartAVCaptureReq r;
                    QVF_MSG::DecodeOrxMsgBody(m, r);
                    body = "chain " + std::to_string(r.m_nChainID);
                    break;
                }
                case CSetCaptureParametersReq::kMsgType: body = Json<CSetCaptureParametersReq>(m); break;
                case CChangeCameraIDReq::kMsgType: body = Json<CChangeCameraIDReq>(m); break;
                case CChangeMicIDReq::kMsgType: body = Json<CChangeMicIDReq>(m); break;
                case CSetCapPublishAddrReq::kMsgType: body = Json<CSetCapPublishAddrReq>(m); break;
                case CSnapShotReq::kMsgType: body = Json<CSnapShotReq>(m); break;
                case CCaptureNotifyReq::kMsgType: {
                    CCaptureNotifyReq r;
                    QVF_MSG::DecodeOrxMsgBody(m, r);
                    body = std::to_string(r.m_nFlag) + " " +
                           (reinterpret_cast<uintptr_t>(r.m_nParam.m_ptr) == uintptr_t(PanelWnd()) ? "panel" : "?") +
                           " " + std::to_string(r.m_nExtra);
                    break;
                }
                default: body = "?";
                }
                const COrxMsgAddr from = m->GetSrcMsgAddr();
                const bool fromPanel = from.GetTaskType() == CWinTask::WIN_TASK_TYPE && from.GetTaskID() == panelTask;
                const bool fromChain1 = from.GetTaskType() == CAPTURE_CHAIN_TYPE && from.GetTaskID() == 1;
                out.push_back(std::to_string(m->GetMsgType()) + " " + body +
                              (fromPanel ? "" : fromChain1 ? " (from chain 1)" : " (from elsewhere)"));
            }
            Free(msgs);
            return out;
        };
        auto camera = [&](int captureId) {
            return m_view.StartCaptureCamera("s", 0, 0, 320, 240, 25, 0, "PCMA", 8000, 1, 32000, 0, "10.0.0.5", 9000,
                                             "", 0, 320, 240, 25, 256, 0, "", 320, 240, 256, 0, "", 3, captureId);
        };

        // No chain: the follow-ups are refused, the parameter change after its line.
        {
            orxtest::LogCapture log(LOG_GRADE_ERROR);
            QVERIFY(!m_view.ChangeCapturePara(640, 360, 25, 512));
            QVERIFY(log.Lines().find("Capture is not started.") != std::string::npos);
        }
        QVERIFY(!m_view.SetCaptureProperty(5, 1, 0));
        QVERIFY(!m_view.StopCapture(1));
        QVERIFY(!CViewPanel::IsCaptureStarted());

        QCOMPARE(dc->RegistOrxTask(&chain1, CAPTURE_CHAIN_TYPE, 1, false), 0);
        QVERIFY(CViewPanel::IsCaptureStarted());
        QVERIFY(Player().IsCaptureStarted(1) && !Player().IsCaptureStarted(2));
        // A second start while chain 1 runs switches it; whether a chain was made stays as it was.
        const bool used = Player().CaptureUsed();
        QVERIFY(camera(1));
        QCOMPARE(Player().CaptureUsed(), used);
        QVERIFY(m_view.ChangeCapturePara(640, 360, 25, 512));
        QVERIFY(m_view.ChangeCameraDeviceID(3));
        QVERIFY(Player().SwitchMicID(PanelWnd()));
        QVERIFY(m_view.SetCapPublishAddr("10.0.0.9", 7000));
        QVERIFY(m_view.CaptureSnapShot("/tmp/cap.jpg"));
        QCOMPARE(sentTo(chain1),
                 (std::vector<std::string>{
                     "45012 chain 1",
                     "45053 {\"m_nParam0\":640,\"m_nParam1\":360,\"m_nParam2\":25,\"m_nBitRate\":524288}",
                     "45026 {\"m_nDeviceID\":3}", "45041 {\"m_nDeviceID\":0}",
                     "45372 {\"m_strIP\":\"10.0.0.9\",\"m_nPort\":7000,\"m_strText\":\"\",\"m_nCaptureType\":0}",
                     "45020 {\"m_nServiceSessionID\":0,\"m_strFileName\":\"/tmp/cap.jpg\"}"}));

        // The graph notice leaves chain 1 in its own name, by type, to whoever reads the graph.
        ORX_CODEC::COrxList<int> types;
        types.push_back(CCaptureNotifyReq::kMsgType);
        QCOMPARE(dc->RegistOrxTask(&graph, 15260, 1, false), 0);
        dc->RegMsgType(types, &graph, false);
        wndmsg::SendMessage(PanelWnd(), CPanelWnd::WM_CAPTURE_GRAPH_EVENT, 0, 0);
        QCOMPARE(sentTo(graph), (std::vector<std::string>{"45397 1 panel 0 (from chain 1)"}));
        dc->UnRegistOrxTask(15260, 1, false);

        // Two chains: a switch goes to the chain of its id, the follow-ups to chain 1 only; a
        // stop of an id without a chain leaves the others alone.
        QCOMPARE(dc->RegistOrxTask(&chain2, CAPTURE_CHAIN_TYPE, 2, false), 0);
        QVERIFY(camera(2));
        QVERIFY(camera(1));
        QVERIFY(m_view.ChangeCapturePara(320, 240, 15, 128));
        QVERIFY(m_view.ChangeCameraDeviceID(1));
        QCOMPARE(sentTo(chain2), (std::vector<std::string>{"45012 chain 2"}));
        QCOMPARE(sentTo(chain1),
                 (std::vector<std::string>{
                     "45012 chain 1",
                     "45053 {\"m_nParam0\":320,\"m_nParam1\":240,\"m_nParam2\":15,\"m_nBitRate\":131072}",
                     "45026 {\"m_nDeviceID\":1}"}));
        dc->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 2, false);
        QVERIFY(!m_view.StopCapture(2));
        QVERIFY(dc->GetOrxTask(CAPTURE_CHAIN_TYPE, 1) == &chain1);
        QVERIFY(sentTo(chain1).empty());
        dc->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 1, false);
        // The chain's follow-ups without it: nothing.
        QVERIFY(!m_view.ChangeCapturePara(640, 360, 25, 512));
        wndmsg::SendMessage(PanelWnd(), CPanelWnd::WM_CAPTURE_GRAPH_EVENT, 0, 0);
        QVERIFY(sentTo(chain1).empty());
    }
    // The capture watch of a camera capture, ticks by hand. Lock then unlock logs "Desktop lock
    // state 1" then "0" and only the unlock switches chain 1's video off and on (property 5 to
    // 0, then 1, flag 0); a lock state that cannot be read counts as unlocked. With no
    // microphone at the start the polling finds none, then a memory source registered later
    // brings 45041 {0} to chain 1 and the polling stops. The microphone source's 0x87E5 through
    // the window layer changes nothing while a microphone is there; with it gone the first one
    // starts the polling again (one trace and log line), the next ones change nothing.
    // StopCapture ends both timers.
    void theCaptureWatchFollowsTheLockAndTheMicrophone()
    {
        CDispatcherCenter *dc = CDispatcherCenter::LazyInstance();
        RecordingChainContainer box;
        CCapturechain chain;
        chain.SetServiceContainer(&box);
        QCOMPARE(dc->RegistOrxTask(&chain, CAPTURE_CHAIN_TYPE, 1, false), 0);
        PcmInLeaveOutCards(true);
        g_deskLock = 0;
        const DeskLockProbe probe = DeskLockSetProbe(&ReadDeskLock);
        const TBasicLogCallback trace = tbasic_set_log_callback(&CollectTrace);
        // Undone also when a check fails: the chain goes before the dispatcher could reach it.
        struct Undo {
            std::function<void()> undo;
            ~Undo() { undo(); }
        } undo{[&] {
            dc->UnRegistOrxTask(CAPTURE_CHAIN_TYPE, 1, false);
            tbasic_set_log_callback(trace);
            DeskLockSetProbe(probe);
            PcmInLeaveOutCards(false);
        }};
        CPanelWnd *panel = Panel();
        orxtest::LogCapture log(LOG_GRADE_INFO);

        QVERIFY(m_view.StartCaptureCamera("s", -1, 0, 320, 240, 25, 0, "PCMA", 8000, 1, 32000, 0, "10.0.0.5", 9000,
                                          "", 0, 320, 240, 25, 256, 0, "", 320, 240, 256, 0, "", 3, 1));
        QVERIFY(panel->HasTimer(CPanelWnd::TIMER_DESKTOP_LOCK));
        QVERIFY(panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
        QCOMPARE(panel->m_nAudioDeviceCount, 0);
        QCOMPARE(box.Take(), std::vector<std::string>{"45012"});  // the running chain switched

        struct Step {
            int lock;
            const char *line;  // the new line, or none
            std::vector<std::string> props;
        } steps[] = {
            {1, "Desktop lock state 1", {}},
            {1, nullptr, {}},
            {-1, "Desktop lock state 0", {"5 0 0", "5 1 0"}},
            {0, nullptr, {}},
            {1, "Desktop lock state 1", {}},
            {0, "Desktop lock state 0", {"5 0 0", "5 1 0"}},
        };
        int at = 0;
        for (const Step &step : steps) {
            g_deskLock = step.lock;
            log.Take();
            panel->OnTimer(CPanelWnd::TIMER_DESKTOP_LOCK);
            const std::string lines = log.Take();
            QVERIFY2(Count(lines, "Desktop lock state") == (step.line ? 1 : 0), lines.c_str());
            if (step.line)
                QVERIFY2(lines.find(step.line) != std::string::npos, lines.c_str());
            QVERIFY2(box.Take() == step.props, std::to_string(at).c_str());
            QCOMPARE(panel->DesktopLocked(), step.lock > 0);
            ++at;
        }

        // The microphone watch.
        panel->OnTimer(CPanelWnd::TIMER_AUDIO_DEVICE);
        QVERIFY(box.Take().empty());
        QVERIFY(panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
        auto notice = [&] {
            QVERIFY(orxwin::PostWindowMessage(PanelWnd(), CPanelWnd::WM_AUDIO_CAPTURE_LOST, 0, 0));
            orxwin::FlushMessages();
            QCoreApplication::sendPostedEvents();
        };
        {
            CPcmInMemorySource mic("orx panel mic");
            panel->OnTimer(CPanelWnd::TIMER_AUDIO_DEVICE);
            QCOMPARE(box.Take(), std::vector<std::string>{"45041 {\"m_nDeviceID\":0}"});
            QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
            QCOMPARE(panel->m_nAudioDeviceCount, 1);
            QCOMPARE(Count(log.Lines(), "SwitchMicID 0, audio capture device plug"), 1);
            notice();
            QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
        }
        notice();
        QVERIFY(panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
        QCOMPARE(panel->m_nAudioDeviceCount, 0);
        notice();
        const char lost[] = "OnAudioCaptureLostNotifyMsg audio capture device lost";
        QCOMPARE(Count(log.Lines(), lost), 1);
        {
            std::lock_guard<std::mutex> g(g_traceMutex);
            QCOMPARE(Count(g_trace, lost), 1);
        }
        QVERIFY(box.Take().empty());

        m_view.StopCapture(1);  // the chain is not run: its exit fails, the watch ends all the same
        QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_DESKTOP_LOCK));
        QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_AUDIO_DEVICE));
        QCOMPARE(panel->m_nAudioDeviceCount, 0);
    }
};

int main(int argc, char **argv)
{
    const std::string root = paneltest::EnterWorkRoot(
        argv, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql());
    if (root.empty())
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstViewPanelPlay test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_play");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_play.moc"
