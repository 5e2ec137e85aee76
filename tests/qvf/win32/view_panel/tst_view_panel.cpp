// The panel inside a host window on a private Xvfb, in the node it boots from this program's work
// root (1831/1; the program runs from <root>/bin/, see panel_work_root.h): creation
// gives one active window and registers the panel's task with the LAN server by message type;
// a second creation keeps the new host; every export answers its "no panel" value after
// DestroyPanel; platform messages from other threads are routed by type to the host (sent, the
// record whole), to the handlers (GUI thread) or to nobody; a task of another window posts to
// that window with its own id and refuses control messages; a reply after the window went fails
// to post, also 10,000 of them racing the destruction; the shared drawing objects live while a
// panel does and show the 0x646464 brush without a background picture (screenshot); an assigned
// copy never deletes the panel.
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "orx/orx_appmanager.h"
#include "panel_work_root.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The panel object behind an exported CViewPanel.
class CViewPanelInternals {
public:
    // A fresh read of the view's member on every call. Ask again after DestroyPanel or after the
    // host has gone rather than keeping the pointer, since the caller owns nothing here.
    static CPanelWnd *Panel(CViewPanel &view) { return view.m_pPanelWnd; }
};

namespace {

// NODE_TYPE and NODE_ID go into the destination addresses the tests build, so they must name the
// node that boots from the work root; initTestCase checks the type. SENDER_TYPE is the source put
// into the messages MakeMsg builds.
enum { SENDER_TYPE = 31001, LAN_SERVER_TYPE = 15279, NODE_TYPE = 1831, NODE_ID = 1 };

// The captured lines that the panel library's own sources wrote, and every WARNING and ERROR
// line (the node's tasks write INFO lines of their own meanwhile), less the lines holding except.
std::string PanelLines(const std::string &text, const char *except = nullptr)
{
    // The fragments keep their surrounding commas so that they match a field of the log line, not
    // a file name mentioned in its text. ", panel_" is left open at the end and so takes in every
    // source whose name starts that way; the last two take in a line by its grade, whatever its
    // source.
    static const char *const kSources[] = {", view_panel.cpp,", ", panel_", ", win_task.cpp,", ", kv_player.cpp,",
                                           ", player_wnd.cpp,", ", WARNING, ", ", ERROR, "};
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A line keeps its newline, and a last line without one ends at the text's size. For
        // "a\nb" the first pass has end 2 and takes "a\n", the second finds no newline, has end 3
        // and takes "b". Callers count the newlines of the result, so they must stay in it.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        // This is tested before the sources, so an excluded line is dropped even when a fragment
        // would match it. The position has to be advanced before the continue, or the loop would
        // look at the same line for ever.
        if (except && line.find(except) != std::string::npos) {
            at = end;
            continue;
        }
        for (const char *source : kSources)
            if (line.find(source) != std::string::npos) {
                // One match is enough. Without the break, a WARNING line from view_panel.cpp would
                // be added twice, once for its source and once for its grade, and the callers'
                // line counts would be wrong.
                out += line;
                break;
            }
        at = end;
    }
    return out;
}

// A host window: records what reaches it; WM_PANEL_ORX_NOTIFY records are kept as their JSON
// text (copied during the call), WM_ORX_MSG messages are looked at and freed.
class HostWnd : public CWndQ {
public:
    // wParam and lParam are kept as plain numbers. Where they carried a pointer, it must not be
    // followed from a stored note: the WM_ORX_MSG message is already freed by then, and a record's
    // contents are to be read from text.
    struct Note {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        std::string text;
        bool onGuiThread;
    };
    std::vector<Note> notes;
    // Keyed by message type, which arrives as the wParam of WM_PANEL_ORX_NOTIFY. Each entry casts
    // the record to the type of its key, so the two must agree. A type without an entry is noted
    // as "?", which matches no expected JSON and so fails the comparison.
    std::map<int, std::function<std::string(const void *)>> describe;
    // Counts over the whole life of the window; clearing notes does not touch it.
    std::atomic<int> orxMsgs{0};
    // Runs before the message is freed and only borrows it: a hook must copy what it wants and
    // must neither free the message nor keep the pointer.
    std::function<void(COrxMsg *)> onOrxMsg;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The thread is compared while the call is running, which lets a test prove later that a
        // message sent from another thread was handled on the GUI thread.
        Note note{msg, wParam, lParam, std::string(), QThread::currentThread() == qApp->thread()};
        if (msg == WM_PANEL_ORX_NOTIFY) {
            auto it = describe.find(int(wParam));
            note.text = it == describe.end() ? "?" : it->second(reinterpret_cast<const void *>(lParam));
        }
        if (msg == WM_ORX_MSG) {
            COrxMsg *orx = reinterpret_cast<COrxMsg *>(wParam);
            if (onOrxMsg)
                onOrxMsg(orx);
            // Once a WM_ORX_MSG is delivered, its message belongs to the window, so it is freed
            // here, hook or no hook.
            ORX::FreeOrxMsg(orx);
            // Raised after the free, so a test that sees the count reach n knows that n messages
            // have been both handled and released.
            ++orxMsgs;
        }
        notes.push_back(note);
        return 0;
    }
    // Returns copies, so a result stays valid when later messages make notes grow. The waiting
    // macros call it again on each try and thus see new arrivals.
    std::vector<Note> Of(UINT msg) const
    {
        std::vector<Note> out;
        for (const Note &n : notes)
            if (n.msg == msg)
                out.push_back(n);
        return out;
    }
};

// Used both for what a test sends and for what the host receives, so the two texts can be compared
// without knowing how the encoder writes a field. A null c_str() becomes "", because a std::string
// must not be built from a null pointer.
template <class T>
std::string JsonOf(const T &rec)
{
    COrxString json;
    EncodeMsgToJson(rec, json);
    return json.c_str() ? json.c_str() : "";
}

// The record as the bytes of a message body. The buffer is sized with BinarySize first because
// EncodeBinary writes straight into it, so the string must have its full length before the call.
template <class T>
std::string Body(const T &rec)
{
    std::string bytes(size_t(QVF_MSG::BinarySize(rec)), '\0');
    QVF_MSG::EncodeBinary(rec, &bytes[0]);
    return bytes;
}

// Builds a message from SENDER_TYPE around an already encoded body, which may be cut short or
// empty on purpose. The caller owns the result until a post or send accepts it; after a refusal it
// still has to be freed with ORX::FreeOrxMsg.
COrxMsg *MakeMsg(int type, const std::string &body, const COrxMsgAddr &dest)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(body.size(), type, SENDER_TYPE, 1, dest);
    if (!body.empty())
        memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    return msg;
}

// Makes the folder before answering the path, because QImage::save creates no folders and would
// just return false.
std::string ScreenshotPath(const char *name)
{
    const std::string dir = orxtest::InBuild("test-artefacts/screenshots");
    QDir().mkpath(QString::fromStdString(dir));
    return dir + "/" + name;
}

} // namespace

class TstViewPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    // Handed to the sender task by address, so it must live until EndTask has finished with that
    // task in cleanupTestCase.
    orx_test::ProbeHooks m_senderHooks;
    orx_test::CProbeMqTask *m_sender = nullptr;
    // A member registered by address with the dispatcher. The node goes on running after the
    // slots, so cleanupTestCase has to unregister it before this object is destroyed.
    orx_test::CFakeTask m_lanServer;

    // A shown host with a created panel filling it.
    struct Hosted {
        // Declared before view and therefore destroyed after it, so the panel is taken down while
        // its host window still exists. The opposite order has a slot of its own at the end.
        HostWnd host;
        CViewPanel view;
        // Makes the host window alone. The panel waits for Create(), so that a test can first look
        // at a view without one or try a creation that must fail.
        Hosted(int w = 640, int h = 360)
        {
            host.CreateEx(HWND(0), "host", QRect(100, 100, w, h));
        }
        bool Create()
        {
            if (view.CreatePanel(host.GetSafeHwnd()) == 0)
                return false;
            // Stretches the panel over the whole client area. The pixel positions read by the
            // drawing test count on this.
            wndmsg::FromHandle(view.GetPanelWnd())->setGeometry(host.rect());
            return true;
        }
        CPanelWnd *Panel() { return CViewPanelInternals::Panel(view); }
        COrxMsgAddr PanelTask()
        {
            // Without a task the address carries task ID 0, which the range check on the panel's
            // ID (1 to 16384) would catch.
            CWinTask *task = view.GetWinTaskByWindow(view.GetPanelWnd());
            return COrxMsgAddr(NODE_TYPE, NODE_ID, CWinTask::WIN_TASK_TYPE, task ? task->GetTaskID() : 0);
        }
    };

    // Sends msg from the sender task's own thread; its result.
    int SendFromTask(COrxMsg *msg)
    {
        // Starts as a failure, so 0 can come only from the send itself. The lambda writes to this
        // local by reference, which relies on RunOn returning only after the lambda has run on the
        // sender's thread.
        int rc = -1;
        orx_test::RunOn(m_sender, [&] {
            // An accepted message is no longer ours, while a refused one is freed right here on
            // the same thread. Callers therefore just compare the result and never free anything.
            rc = m_sender->SendOrxMessage(msg, true);
            if (rc != 0)
                ORX::FreeOrxMsg(msg);
        });
        return rc;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cwd.isValid());
        // No "image/bg.png" here: the players paint the background brush.
        QDir::setCurrent(m_cwd.path());
        // Only a means to boot the node: the view goes at the end of this slot, but the node stays
        // up for the following ones. Registering the tasks below needs it running.
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        // The tests build destination addresses with NODE_TYPE, so a node of another type would
        // make every later send miss. It is better found here.
        QCOMPARE(COrxAppManager::Instance()->GetNodeType(), int16_t(NODE_TYPE));
        m_sender = new orx_test::CProbeMqTask(&m_senderHooks);
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(m_sender, SENDER_TYPE, 1, true), 0);
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&m_lanServer, LAN_SERVER_TYPE, 1, false), 0);
        // Subscribes the fake server to the registration message. The panel sends that message by
        // type and not to a fixed address, so this subscription is what brings it to m_lanServer.
        ORX_CODEC::COrxList<int> types;
        types.push_back(CQvfRegistUIToBroadcastServer::kMsgType);
        CDispatcherCenter::LazyInstance()->RegMsgType(types, &m_lanServer, false);
    }

    void cleanupTestCase()
    {
        // Must happen while m_lanServer still exists, since the dispatcher was given its address.
        // The sender task is ended through the same hooks object it was made with.
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(LAN_SERVER_TYPE, 1, false);
        orx_test::EndTask(m_sender, m_senderHooks);
    }

    void createPanelShowsOneActiveWindowAndRegistersItsTaskWithTheLanServer()
    {
        // The fake server collects messages over all slots, so the check below compares with the
        // count from before the creation and not with 1.
        const size_t before = m_lanServer.MsgCount();
        Hosted h;
        QVERIFY(h.view.GetPanelWnd() == 0);
        QVERIFY(h.Create());
        QVERIFY(h.view.GetPanelWnd() & wndmsg::WNDMSG_HANDLE_BIT);
        QCOMPARE(h.view.GetLayout(), 1);
        QCOMPARE(h.view.GetActiveWndID(), 0);
        // Layout 1 has the single window 0, so asking for window 1 has to give a null handle.
        QVERIFY(h.view.GetPlayerWnd(0) != 0);
        QCOMPARE(h.view.GetPlayerWnd(1), HWND(0));
        // The notification may come through the event loop, which the waiting macro keeps running
        // between tries for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(h.host.Of(WM_PANEL_ACTIVE_WND).size(), size_t(1), 10000);
        QCOMPARE(h.host.Of(WM_PANEL_ACTIVE_WND)[0].wParam, WPARAM(0));
        QCOMPARE(h.host.Of(WM_PANEL_ACTIVE_WND)[0].lParam, LPARAM(0));
        // Sent by type to whoever serves 45392, from the panel's task of this node.
        QCOMPARE(m_lanServer.MsgCount(), before + 1);
        // Held to the end of the slot because regist points into the guarded list. The guard is
        // declared after h and so is released before h takes the panel down.
        std::lock_guard<std::mutex> g(m_lanServer.mutex);
        const COrxMsg *regist = m_lanServer.msgs.back();
        QCOMPARE(regist->GetMsgType(), 45392);
        QCOMPARE(regist->GetBodyLen(), 4u);
        CQvfRegistUIToBroadcastServer body;
        // Set to a value the message must not contain: only if decoding really writes the field
        // does the 0 expected below appear.
        body.m_nParam = 5;
        QCOMPARE(QVF_MSG::DecodeOrxMsgBody(regist, body), 0);
        QCOMPARE(body.m_nParam, 0);
        const COrxMsgAddr task = h.PanelTask();
        QVERIFY(task.GetTaskID() >= 1 && task.GetTaskID() <= 16384);
        QCOMPARE(regist->GetSrcMsgAddr(), task);
        QCOMPARE(regist->GetDesMsgAddr().GetTaskType(), short(LAN_SERVER_TYPE));
    }

    void aSecondCreatePanelFailsButKeepsItsHost()
    {
        Hosted h;
        HostWnd second;
        QVERIFY(second.CreateEx(HWND(0), "second host", QRect(0, 0, 100, 100)));
        QCOMPARE(h.view.CreatePanel(HWND(0x1234)), 0);  // no window of this process
        QVERIFY(h.Create());
        // The call answers 0 because a panel already exists, yet it makes second the window that
        // is notified. The checks below find the new active-window message there, while the first
        // host keeps just the one from the creation.
        QCOMPARE(h.view.CreatePanel(second.GetSafeHwnd()), 0);
        // The layout is widened before window 2 is made active; in layout 1 not even window 1
        // exists.
        h.view.SetLayout(4);
        h.view.SetActiveWndID(2);
        QTRY_COMPARE_WITH_TIMEOUT(second.Of(WM_PANEL_ACTIVE_WND).size(), size_t(1), 10000);
        QCOMPARE(second.Of(WM_PANEL_ACTIVE_WND)[0].wParam, WPARAM(2));
        QCOMPARE(second.Of(WM_PANEL_ACTIVE_WND)[0].lParam, LPARAM(2));
        // Gives a notification wrongly sent to the first host the chance to arrive before its
        // messages are counted.
        QCoreApplication::processEvents();
        QCOMPARE(h.host.Of(WM_PANEL_ACTIVE_WND).size(), size_t(1));  // the creation's (0, 0)
    }

    void everyExportAnswersItsNoPanelValueAfterDestroyPanel()
    {
        Hosted h;
        QVERIFY(h.Create());
        // Takes the panel away but leaves the view object, on which every row of the table is then
        // called.
        h.view.DestroyPanel();
        CViewPanel &v = h.view;
        const std::string s;
        CMultiSyncPlackBackReq multi;
        // Each export with its answer as text; "" for the ones without a result.
        const std::vector<std::pair<const char *, std::function<std::string()>>> table = {
            {"GetPanelWnd", [&] { return std::to_string(v.GetPanelWnd()); }},
            {"CreatePanel", [&] { return std::to_string(v.CreatePanel(h.host.GetSafeHwnd())); }},
            {"GetWinTaskByWindow", [&] { return std::to_string(v.GetWinTaskByWindow(h.host.GetSafeHwnd()) != nullptr); }},
            {"SetLayout", [&] { v.SetLayout(4); return std::string(); }},
            {"ResetLayout", [&] { v.ResetLayout(); return std::string(); }},
            {"GetLayout", [&] { return std::to_string(v.GetLayout()); }},
            {"SetLayoutInfo", [&] { v.SetLayoutInfo(CLayoutInfo()); return std::string(); }},
            {"GetLayoutInfo", [&] {
                 // Written as "columns rows cells", so a layout with nothing in it reads "0 0 0".
                 CLayoutInfo l = v.GetLayoutInfo();
                 return std::to_string(l.m_nColumns) + " " + std::to_string(l.m_nRows) + " " +
                        std::to_string(l.m_listCells.size());
             }},
            {"GetPlayerWnd", [&] { return std::to_string(v.GetPlayerWnd(0)); }},
            {"SetMaximizeWndID", [&] { v.SetMaximizeWndID(0, true); return std::string(); }},
            {"SetFullScreen", [&] { v.SetFullScreen(true); return std::string(); }},
            {"SetActiveWndID", [&] { v.SetActiveWndID(0); return std::string(); }},
            {"GetActiveWndID", [&] { return std::to_string(v.GetActiveWndID()); }},
            {"SwapPlayerWndByWinID", [&] { v.SwapPlayerWndByWinID(0, 1); return std::string(); }},
            {"SwapPlayerWndByScreenID", [&] { v.SwapPlayerWndByScreenID(0, 1); return std::string(); }},
            {"GetSessionIDByWinID", [&] { return std::to_string(v.GetSessionIDByWinID(0)); }},
            {"GetServiceUrlByWinID", [&] { return "[" + v.GetServiceUrlByWinID(0) + "]"; }},
            {"GetWinIDBySessionID", [&] { return std::to_string(v.GetWinIDBySessionID(1)); }},
            {"GetWinIDByScreenID", [&] { return std::to_string(v.GetWinIDByScreenID(0)); }},
            {"GetScreenIDByWinID", [&] { return std::to_string(v.GetScreenIDByWinID(0)); }},
            {"SetWindowClickMode", [&] { v.SetWindowClickMode(0, 1); return std::string(); }},
            {"IsPlaying", [&] { return std::to_string(v.IsPlaying(0)); }},
            {"ShowPlayerTitleBar", [&] { v.ShowPlayerTitleBar(0, true); return std::string(); }},
            {"AddPlayerTitleButton", [&] { v.AddPlayerTitleButton(0, 3, 0x87F4, nullptr, nullptr, false); return std::string(); }},
            {"ShowPlayerTitleBarButton", [&] { v.ShowPlayerTitleBarButton(-1, 5, false); return std::string(); }},
            {"SetPlayerBackgroundColor", [&] { v.SetPlayerBackgroundColor(0xFF); return std::string(); }},
            {"SetPlayerBorderColor", [&] { v.SetPlayerBorderColor(0xFF); return std::string(); }},
            {"SetActivePlayerBorderColor", [&] { v.SetActivePlayerBorderColor(0xFF); return std::string(); }},
            {"RefreshBgPic", [&] { v.RefreshBgPic(); return std::string(); }},
            {"SetWndOverlayText", [&] { v.SetWndOverlayText(0, "x"); return std::string(); }},
            {"SetWndOverlayTextFont", [&] { v.SetWndOverlayTextFont(0, "Sans", 12, 0); return std::string(); }},
            {"GetPlaySession", [&] { return std::to_string(v.GetPlaySession()); }},
            {"StartRealPlayByUrl", [&] {
                 return std::to_string(v.StartRealPlayByUrl(0, "rtsp://127.0.0.1/a", s, s, 0, 0, 0, 0, "t", true, true,
                                                            false, 1, 0));
             }},
            {"StartRealPlayByServiceUrl", [&] {
                 return std::to_string(v.StartRealPlayByServiceUrl(0, "127.0.0.1", 554, "svc", s, s, 0, 0, 0, 0, "t",
                                                                   true, true, false, 3, 0));
             }},
            {"StartPlayBackByUrl", [&] { return std::to_string(v.StartPlayBackByUrl(0, "u", 0, 10, 1.0, "t", true, true, 1)); }},
            {"StartPlayBackByRecordID", [&] {
                 return std::to_string(v.StartPlayBackByRecordID(0, "127.0.0.1", 554, "svc", 9, 0, 1.0, "t", true, true, 1));
             }},
            {"StartPlayFile", [&] { return std::to_string(v.StartPlayFile(0, "a.mp4", "t", true, true, 0)); }},
            {"StartLanRealPlay", [&] { return std::to_string(v.StartLanRealPlay(0, "10.0.0.2", "t", true, true, false, 0)); }},
            {"StartDownloadByRecordID", [&] {
                 return std::to_string(v.StartDownloadByRecordID("127.0.0.1", 554, "svc", 9, 0, 10, 1.0, "f"));
             }},
            {"StartDownloadByUrl", [&] { return std::to_string(v.StartDownloadByUrl("u", 0, 10, 1.0, "f")); }},
            {"StartDownload", [&] { return std::to_string(v.StartDownload(7, "a", 8, "b", "c", 9)); }},
            {"StopPlayBySessionID", [&] { return std::to_string(v.StopPlayBySessionID(-1)); }},
            {"StopPlayByWinID", [&] { return std::to_string(v.StopPlayByWinID(-1)); }},
            {"SetPlayDebugFlag", [&] { return std::to_string(v.SetPlayDebugFlag(1, 1, 1, 1)); }},
            {"SetPlayBackTime", [&] { return std::to_string(v.SetPlayBackTime(1, 5)); }},
            {"GetPlayBackTime", [&] { return std::to_string(v.GetPlayBackTime(1)); }},
            {"SetPlayScale", [&] { return std::to_string(v.SetPlayScale(1, 0.5)); }},
            {"SetPlayBoxblur", [&] { return std::to_string(v.SetPlayBoxblur(1, 2)); }},
            {"SetVolume", [&] { return std::to_string(v.SetVolume(1, 50)); }},
            {"SetMute", [&] { return std::to_string(v.SetMute(1, true)); }},
            {"SnapShot", [&] { return std::to_string(v.SnapShot(1, "shots/a.jpg")); }},
            {"SetStretchType", [&] { return std::to_string(v.SetStretchType(-1, 2)); }},
            {"SetBrightness", [&] { return std::to_string(v.SetBrightness(1, 2)); }},
            {"SetPause", [&] { return std::to_string(v.SetPause(-1, true)); }},
            {"FixRecordFile", [&] { return std::to_string(v.FixRecordFile("missing.mp4")); }},
            {"StartMultiPlayBack", [&] { v.StartMultiPlayBack(multi); return std::string(); }},
            {"SetMultiPlayBackTime", [&] { v.SetMultiPlayBackTime(3); return std::string(); }},
            {"GetMultiPlayBackTime", [&] { return std::to_string(v.GetMultiPlayBackTime()); }},
            {"UpdateMultiFileProcessBar", [&] { v.UpdateMultiFileProcessBar(1, 2); return std::string(); }},
            {"SetMultiFileUpdateProcess", [&] { v.SetMultiFileUpdateProcess(true); return std::string(); }},
            {"StartCaptureCamera", [&] {
                 return std::to_string(v.StartCaptureCamera("s", 0, 0, 640, 480, 25, 0, "PCMA", 8000, 1, 32, 0,
                                                            "127.0.0.1", 9000, s, 0, 640, 480, 25, 512, 0, s, 0, 0, 0,
                                                            1, s, 3, 1));
             }},
            {"StartCaptureScreen", [&] {
                 return std::to_string(v.StartCaptureScreen("s", 0, 0, 0, 640, 480, 5, 0, "PCMA", 8000, 1, 32, 0,
                                                            "127.0.0.1", 9000, s, 0, 640, 480, 5, 512, 0, s, 0, 0, 0, 1,
                                                            s, 3, 1));
             }},
            {"ChangeCapturePara", [&] { return std::to_string(v.ChangeCapturePara(640, 480, 25, 512)); }},
            {"StopCapture", [&] { return std::to_string(v.StopCapture(1)); }},
            {"SetCaptureProperty", [&] { return std::to_string(v.SetCaptureProperty(5, 1, 0)); }},
            {"ChangeCameraDeviceID", [&] { return std::to_string(v.ChangeCameraDeviceID(1)); }},
            {"CaptureSnapShot", [&] { return std::to_string(v.CaptureSnapShot("a.jpg")); }},
            {"SetCapPublishAddr", [&] { return std::to_string(v.SetCapPublishAddr("127.0.0.1", 9000)); }},
            {"SetMyCaptureName", [&] { return std::to_string(v.SetMyCaptureName("me")); }},
            {"StartSearchLanCaptureDevice", [&] { return std::to_string(v.StartSearchLanCaptureDevice()); }},
            {"StopSearchLanCaptureDevice", [&] { return std::to_string(v.StopSearchLanCaptureDevice()); }},
            {"SendCommonUDPMsg", [&] { return std::to_string(v.SendCommonUDPMsg("10.0.0.2", 1, 2, "hi")); }},
            {"ShowPlayBar", [&] { v.ShowPlayBar(true); return std::string(); }},
            {"ShowProgressBar", [&] { v.ShowProgressBar(true); return std::string(); }},
            {"ShowPlayBarBtn", [&] { v.ShowPlayBarBtn(1, false); return std::string(); }},
        };
        // Exports without a result have no entry here, and a missing entry means "". An export
        // with a result that was forgotten here therefore fails, since its text is never empty;
        // the brackets around the service URL serve that end, making an empty URL "[]".
        // CreatePanel is in the list too: after DestroyPanel this view answers 0 even for a living
        // host window.
        const std::map<std::string, std::string> expected = {
            {"GetPanelWnd", "0"}, {"CreatePanel", "0"}, {"GetWinTaskByWindow", "0"}, {"GetLayout", "-1"},
            {"GetLayoutInfo", "0 0 0"}, {"GetPlayerWnd", "0"}, {"GetActiveWndID", "-1"},
            {"GetSessionIDByWinID", "-1"}, {"GetServiceUrlByWinID", "[]"}, {"GetWinIDBySessionID", "-1"},
            {"GetWinIDByScreenID", "-1"}, {"GetScreenIDByWinID", "-1"}, {"IsPlaying", "0"},
            {"GetPlaySession", "-1"}, {"StartRealPlayByUrl", "-1"}, {"StartRealPlayByServiceUrl", "-1"},
            {"StartPlayBackByUrl", "-1"}, {"StartPlayBackByRecordID", "-1"}, {"StartPlayFile", "-1"},
            {"StartLanRealPlay", "-1"}, {"StartDownloadByRecordID", "-1"}, {"StartDownloadByUrl", "-1"},
            {"StartDownload", "-1"}, {"StopPlayBySessionID", "0"}, {"StopPlayByWinID", "0"},
            {"SetPlayDebugFlag", "0"}, {"SetPlayBackTime", "0"}, {"GetPlayBackTime", "0"}, {"SetPlayScale", "0"},
            {"SetPlayBoxblur", "0"}, {"SetVolume", "0"}, {"SetMute", "0"}, {"SnapShot", "0"},
            {"SetStretchType", "0"}, {"SetBrightness", "0"}, {"SetPause", "0"}, {"FixRecordFile", "-1"},
            {"GetMultiPlayBackTime", "0"}, {"StartCaptureCamera", "0"}, {"StartCaptureScreen", "0"},
            {"ChangeCapturePara", "0"}, {"StopCapture", "0"}, {"SetCaptureProperty", "0"},
            {"ChangeCameraDeviceID", "0"}, {"CaptureSnapShot", "0"}, {"SetCapPublishAddr", "0"},
            {"SetMyCaptureName", "0"}, {"StartSearchLanCaptureDevice", "0"}, {"StopSearchLanCaptureDevice", "0"},
            {"SendCommonUDPMsg", "0"},
        };
        // Opened after the table is built and before its rows are run: building only stores the
        // lambdas, and the exports are called in the loop. INFO is asked for so that informational
        // lines count as well.
        orxtest::LogCapture log(LOG_GRADE_INFO);
        for (const auto &row : table) {
            auto it = expected.find(row.first);
            const std::string want = it == expected.end() ? std::string() : it->second;
            QVERIFY2(row.second() == want, row.first);
        }
        QCoreApplication::processEvents();
        // The SetActiveWndID row must not have notified the host, although the host window itself
        // is still alive.
        QVERIFY(h.host.Of(WM_PANEL_ACTIVE_WND).size() == 1);  // only the creation's
        // Only the capture line, written before the check; no other export logged anything.
        const QString lines = QString::fromStdString(PanelLines(log.Take()));
        // Both capture starts in the table pass "s" as their first argument, yet together they may
        // leave just one line.
        QCOMPARE(lines.count('\n'), 1);
        QVERIFY(lines.contains("CapturePara:[Session:s]"));
        // Again: one line, nothing more.
        v.DestroyPanel();
        // The exact count also requires that the earlier Take left nothing behind, or the capture
        // line would turn up here again.
        const QString again = QString::fromStdString(PanelLines(log.Take()));
        QCOMPARE(again.count('\n'), 1);
        QVERIFY(again.contains("DestroyPanel"));
    }

    void platformMessagesAreRoutedByTypeFromOtherThreads()
    {
        Hosted h;
        QVERIFY(h.Create());
        const COrxMsgAddr dest = h.PanelTask();

        struct Row {
            const char *name;
            int type;
            std::string body;
            std::string expect;  // "host <json>", "lan <message>", "" for nobody
        };
        std::vector<Row> rows;
        // Adds a row whose record has to reach the host unchanged, and the decoder for its type.
        // The body sent and the JSON expected come from the same record, so a field lost between
        // the sender and the host shows as a difference. The decoder captures nothing; it knows
        // the record's type through T alone.
        auto hostRow = [&](const char *name, auto rec) {
            using T = decltype(rec);
            h.host.describe[T::kMsgType] = [](const void *p) { return JsonOf(*static_cast<const T *>(p)); };
            rows.push_back({name, T::kMsgType, Body(rec), "host " + JsonOf(rec)});
        };
        // The records are given values that differ from one another and mostly from 0, so that a
        // default-made record or one of another row could not pass for the right one.
        CStartAVCaptureRsp capture;
        capture.m_nResultCode = -3;
        capture.m_strResultDsc = "no camera";
        capture.m_nSeqNo = 17;
        hostRow("capture answer", capture);
        CPlayVideoSizeChange size;
        size.m_nServiceSessionID = 7;
        size.m_nWidth = 640;
        size.m_nHeight = 480;
        hostRow("video size", size);
        CSnapShotRsp snap;
        snap.m_nResultCode = -1;
        snap.m_strResultDsc = "SnapShot Fail";
        snap.m_strFileName = "a.jpg";
        hostRow("snapshot", snap);
        CDownloadSizeNotify download;
        download.m_nSessionID = 9;
        download.m_receivedByte = 4096;
        hostRow("download size", download);
        CCaptureQualityNotify quality;
        quality.m_nCurQuality = 2;
        quality.m_nMaxQuality = 4;
        hostRow("capture quality", quality);
        CRtcTranscodingCtrlRsp transcoding;
        transcoding.m_strUrl = "rtc://x";
        transcoding.m_nResultCode = 1;
        hostRow("transcoding", transcoding);
        QVF_GW::CCmAddUserRsp addUser;
        addUser.nResult = -1;
        addUser.strDescribe = "timeout";
        hostRow("register user", addUser);
        CCmMsgStartSessionRsp startSession;
        startSession.m_nCallId = 42;
        hostRow("crypto session", startSession);
        CCmMsgInitRsp init;
        init.m_nResultCode = 119;
        hostRow("crypto init", init);
        CCmMsgExitRsp exitRsp;
        exitRsp.m_strUserId = "u";
        hostRow("crypto exit", exitRsp);
        CCmChangePwdRsp pwd;
        pwd.m_nResultCode = -5;
        hostRow("crypto password", pwd);
        CCmMsgCtrlRsp ctrl;
        ctrl.m_nCtrlId = 8;
        ctrl.m_strParam = "dev";
        hostRow("crypto control", ctrl);
        CCmGetCallIdRsp callId;
        callId.m_nCallId = 42;
        callId.m_nAlloc = 1;
        hostRow("call id", callId);
        QVF_GW::CCmErrorReportMsg error;
        error.nResult = -7;
        error.strDescribe = "gone";
        hostRow("crypto error", error);
        CCmMsgProcessIMRsp im;
        im.m_strData = "abc";
        hostRow("crypto IM", im);
        // The message has no body, so the thing to check is the pointer: the host must still be
        // given a record, and "null" would fail the row.
        h.host.describe[CCmKeyExpiredNotfy::kMsgType] = [](const void *p) { return p ? std::string("{}") : "null"; };
        rows.push_back({"key expired, no body", CCmKeyExpiredNotfy::kMsgType, std::string(), "host {}"});

        // The play handlers tell the host with the record; the LAN ones with their own messages.
        CStartPlayRsp start;
        start.m_nServiceSessionID = 5;
        hostRow("start answer", start);
        // Only the first 8 bytes of the encoded answer are sent. The record cannot be decoded from
        // them, so neither the host nor the log may show anything.
        rows.push_back({"start answer cut after two ints", 45005, Body(start).substr(0, 8), ""});
        CStopPlayRsp stop;
        stop.m_nServiceSessionID = 6;
        hostRow("stop answer", stop);
        CPlayBackRange range;
        range.m_nServiceSessionID = 8;
        hostRow("playback range", range);
        CNotifyPlayTimeMsg playTime;
        playTime.m_nServiceSessionID = 9;
        hostRow("play time", playTime);
        CGetMediaInfoRsp info;
        info.m_nServiceSessionID = 10;
        hostRow("media information", info);
        CQvfFindCaptureDeviceRsp found;
        found.m_strIP = "10.0.0.2";
        // For the LAN rows the host gets a window message in place of the record, and its number
        // alone is compared: 0x87cd is the text built below from the message the host noted.
        rows.push_back({"device found", 45376, Body(found), "lan 0x87cd"});
        CQvfLanUDPStreamStopped stopped;
        rows.push_back({"LAN stream stopped", 45391, Body(stopped), "lan 0x87d0"});
        CQvfCaptureDeviceNotAliveNotify deviceGone;
        rows.push_back({"device not alive", 45381, Body(deviceGone), "lan 0x87ce"});
        CQvfViewerNotAliveNotify viewerGone;
        rows.push_back({"viewer not alive", 45382, Body(viewerGone), "lan 0x87cf"});
        CQvfCommonUDPMsg common;
        common.m_strContent = "hi";
        rows.push_back({"peer message", 45374, Body(common), "lan 0x87d1"});
        CStreamStatNotify stat;
        stat.m_nSessionID = 11;
        hostRow("stream state", stat);
        QVF_GW::CPlaybackSTCRsp playback;
        rows.push_back({"playback address", 4320, Body(playback), ""});
        rows.push_back({"unknown", 4321, std::string(), ""});

        // A host row behind every row: once it arrived, the row's own message was handled.
        CDownloadSizeNotify sentinel;
        // Shares its type, and so its decoder, with the "download size" row. That row uses session
        // 9, so -77 keeps the two apart; for it the host sees the record with 9 first and then
        // this one.
        sentinel.m_nSessionID = -77;
        const std::string sentinelText = "host " + JsonOf(sentinel);
        for (const Row &row : rows) {
            // Every row starts with no notes and a log capture of its own, so nothing is blamed on
            // the wrong row.
            h.host.notes.clear();
            orxtest::LogCapture log(LOG_GRADE_INFO);
            QCOMPARE(SendFromTask(MakeMsg(row.type, row.body, dest)), 0);
            QCOMPARE(SendFromTask(MakeMsg(sentinel.kMsgType, Body(sentinel), dest)), 0);
            // Looks at the last record only, as the row's own record may stand before it. The
            // empty test has to come first, because back() on an empty vector is undefined.
            QTRY_VERIFY2_WITH_TIMEOUT(!h.host.Of(WM_PANEL_ORX_NOTIFY).empty() &&
                                          "host " + h.host.Of(WM_PANEL_ORX_NOTIFY).back().text == sentinelText,
                                      row.name, 10000);
            std::vector<std::string> got;
            for (const HostWnd::Note &n : h.host.Of(WM_PANEL_ORX_NOTIFY)) {
                QVERIFY2(n.onGuiThread, row.name);
                got.push_back("host " + n.text);
            }
            // Leaves just what the row itself caused: one entry for a host row, none for a LAN row
            // or a message nobody takes.
            got.pop_back();  // the sentinel
            // These are collected after the records, so the order between the two kinds is lost.
            // That does no harm, as a row expects one entry at most.
            for (const HostWnd::Note &n : h.host.notes)
                if (n.msg >= WM_PANEL_LAN_DEVICE_FOUND && n.msg <= WM_PANEL_LAN_COMMON_UDP_MSG) {
                    QVERIFY2(n.onGuiThread, row.name);
                    got.push_back("lan " + QString::number(n.msg, 16).prepend("0x").toStdString());
                }
            // Compared as whole vectors, so a message delivered twice, or to the host and as a LAN
            // message as well, fails just as a missing one does.
            const std::vector<std::string> want = row.expect.empty() ? std::vector<std::string>()
                                                                     : std::vector<std::string>{row.expect};
            QVERIFY2(got == want, (std::string(row.name) + ": " + (got.empty() ? "nothing" : got[0])).c_str());
            // Only the unknown type writes a line; a body that does not decode and 4320 none (the
            // handlers' own INFO lines aside).
            const std::string lines = PanelLines(log.Take(), ", INFO, panel_play.cpp,");
            if (row.type == 4321)
                QVERIFY2(lines.find("WARNING") != std::string::npos &&
                             lines.find("unknow msg type:4321") != std::string::npos,
                         lines.c_str());
            else
                QVERIFY2(lines.empty(), (std::string(row.name) + ": " + lines).c_str());
        }
    }

    void aTaskOfAnotherWindowPostsToItWithItsOwnIdAndRefusesControlMessages()
    {
        // No panel window yet: the host's task is the only window task of the node.
        HostWnd host;
        QVERIFY(host.CreateEx(HWND(0), "own task", QRect(0, 0, 100, 100)));
        CViewPanel view;
        // Asking for the task is enough to give a window one, without any panel. Asking again must
        // answer the same task, and a null window has none.
        CWinTask *task = view.GetWinTaskByWindow(host.GetSafeHwnd());
        QVERIFY(task);
        QCOMPARE(view.GetWinTaskByWindow(host.GetSafeHwnd()), task);
        QCOMPARE(view.GetWinTaskByWindow(HWND(0)), static_cast<CWinTask *>(nullptr));
        // Starts at -1, which the task's own ID cannot be, so the wait below ends only once a
        // message has come. The hook reads the ID during the call because the message is freed
        // right after it.
        std::atomic<int> destId{-1};
        host.onOrxMsg = [&](COrxMsg *msg) { destId = msg->GetDesMsgAddr().GetTaskID(); };
        // Addressed to task ID 0, and expected to arrive with the ID of the window's own task
        // filled in as its destination.
        QCOMPARE(SendFromTask(MakeMsg(45052, Body(CDownloadSizeNotify()),
                                      COrxMsgAddr(NODE_TYPE, NODE_ID, CWinTask::WIN_TASK_TYPE, 0))),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(destId.load(), int(task->GetTaskID()), 10000);
        orxtest::LogCapture log;
        // Both control messages live on this stack, so the task must refuse them outright: if it
        // kept or freed one, it would be handling memory that is not its own.
        CAsyncCtrlMsg async(45066, nullptr);
        QCOMPARE(task->PostOrxMessage(&async, true), -1);
        CSynchCtrlMsg sync(45066, nullptr, nullptr, 1);
        QCOMPARE(task->PostOrxMessage(&sync, true), -1);
        QVERIFY(log.Lines().find("WinTask Post Orx Msg failed. in CSynchCtrlMsg not overload function.") !=
                std::string::npos);
        QVERIFY(!task->WantsTimerTick());
    }

    void aReplyAfterTheWindowWentFailsToPostAndRacingPostsLeaveNothing()
    {
        // On the heap because destroying the window and deleting the object are separate steps
        // here: its counter is read in between, when the window has already gone.
        auto *host = new HostWnd;
        QVERIFY(host->CreateEx(HWND(0), "going", QRect(0, 0, 100, 100)));
        CViewPanel view;
        // Used again after the host is deleted, so the task has to outlive the window it posts to.
        CWinTask *task = view.GetWinTaskByWindow(host->GetSafeHwnd());
        QVERIFY(task);
        // 2,000 posts taken by the window, 3,000 left queued when it goes, the rest racing its
        // destruction: the queued ones are freed with their events, the late ones refused.
        constexpr int kPosts = 10000, kTaken = 2000, kQueued = 3000;
        std::atomic<int> posted{0}, refused{0};
        // The handshake between the threads. The deliverer sets 1 after post 2,000 and 2 after
        // post 5,000, then spins until this thread writes 0 back. The remaining 5,000 posts run
        // without a stop.
        std::atomic<int> stage{0};
        std::thread deliverer([&] {
            for (int i = 0; i < kPosts; ++i) {
                // The address may stay empty because the message is handed straight to the task
                // and no dispatcher has to find it.
                COrxMsg *msg = MakeMsg(45052, Body(CDownloadSizeNotify()), COrxMsgAddr());
                if (task->PostOrxMessage(msg, true) == 0) {
                    ++posted;
                } else {
                    ++refused;
                    ORX::FreeOrxMsg(msg);  // a refused message stays with the deliverer
                }
                if (i + 1 == kTaken || i + 1 == kTaken + kQueued) {
                    const int wanted = i + 1 == kTaken ? 1 : 2;
                    stage = wanted;
                    while (stage.load() == wanted)
                        std::this_thread::yield();
                }
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(stage.load(), 1, 10000);
        // All 2,000 must be handled before the deliverer goes on. Only then is the count fixed at
        // kTaken, so that any later delivery would show.
        QTRY_COMPARE_WITH_TIMEOUT(host->orxMsgs.load(), kTaken, 10000);
        stage = 0;
        // No events are handled meanwhile: the next 3,000 stay queued.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A plain yield loop is needed here: a waiting macro would run the event loop, and the
        // window would take the very messages that should stay queued.
        while (stage.load() != 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        QCOMPARE(stage.load(), 2);
        // Released immediately before the window is destroyed, so that the last 5,000 posts
        // overlap with the destruction.
        stage = 0;
        host->DestroyWindow();
        // No post can be under way after this, so the counters are final and the host may be
        // deleted.
        deliverer.join();
        // Runs the loop once more, so that anything still queued for the window would be delivered
        // now and push the count above 2,000.
        QCoreApplication::processEvents();
        // Nothing queued reached the destroyed window; what it left is freed (no leak).
        QCOMPARE(host->orxMsgs.load(), kTaken);
        // A lower bound only: the first 5,000 came while the window was there and must have been
        // accepted, but how many of the racing ones were is a matter of timing.
        QVERIFY(posted.load() >= kTaken + kQueued);
        delete host;

        orxtest::LogCapture log;
        // The pointer is part of the expected log text, so the message is freed only after the
        // comparison. The refusal leaves it with this slot.
        COrxMsg *late = MakeMsg(45052, Body(CDownloadSizeNotify()), COrxMsgAddr());
        QCOMPARE(task->PostOrxMessage(late, true), -1);
        // Large enough: the fixed text has 45 characters, an unsigned ID at most 10 and a 64-bit
        // pointer with its 0x at most 18, so 73 and the ending zero.
        char expect[96];
        snprintf(expect, sizeof expect, "wintask[%u] post message to ocx failed.porxmsg:%p", unsigned(task->GetTaskID()),
                 static_cast<void *>(late));
        QVERIFY2(log.Lines().find(expect) != std::string::npos, log.Lines().c_str());
        ORX::FreeOrxMsg(late);
    }

    void theSharedDrawingObjectsLiveWhileAPanelDoesAndShowTheBrushWithoutAPicture()
    {
        QVERIFY(!QFile::exists("image/bg.png"));
        // Both are on the heap so that they can be deleted one by one, with the shared objects
        // looked at in between.
        auto *first = new Hosted(400, 300);
        auto *second = new Hosted(400, 300);
        // Keeps the second host clear of the first, which is 400 wide from x = 100, so that it
        // cannot cover the pixels read below.
        second->host.move(600, 100);
        QVERIFY(first->Create());
        QVERIFY(second->Create());
        QVERIFY(PanelShared().Exists());
        QVERIFY(PanelShared().m_background.isNull());
        // One player window for each of the two panels, both being in layout 1.
        QCOMPARE(g_nPlayerWndCount, 2);
        QVERIFY(QTest::qWaitForWindowExposed(&first->host));
        QCoreApplication::processEvents();
        // Taken from the screen and not from the widget, so the pixels are those really shown.
        // That is why the host must be exposed and its events handled first.
        QImage screen = first->host.screen()->grabWindow(0).toImage();
        QVERIFY(screen.save(QString::fromStdString(ScreenshotPath("view_panel_no_background.png"))));
        // The middle of the 400 x 300 host. Mapped to the screen it also serves as the position in
        // the screenshot, which covers the whole screen.
        const QPoint inside = first->host.mapToGlobal(QPoint(200, 150));
        // The mask drops the alpha byte, which is 0xFF in an opaque colour and would spoil the
        // comparison.
        QCOMPARE(QColor(screen.pixel(inside)).rgb() & 0xFFFFFF, 0x646464u);
        // The active player's border, one pixel inside the cell.
        const QPoint border = first->host.mapToGlobal(QPoint(0, 150));
        QCOMPARE(QColor(screen.pixel(border)).rgb() & 0xFFFFFF, 0xC8C8C8u);
        // The first panel's end must leave the shared objects to the second; they go with the last
        // player window, when the count reaches 0.
        delete first;
        QVERIFY(PanelShared().Exists());
        QCOMPARE(g_nPlayerWndCount, 1);
        delete second;
        QVERIFY(!PanelShared().Exists());
        QCOMPARE(g_nPlayerWndCount, 0);
    }

    void anAssignedCopyNeverDeletesThePanel()
    {
        Hosted h;
        QVERIFY(h.Create());
        {
            CViewPanel copy;
            copy = h.view;
            QCOMPARE(copy.GetPanelWnd(), h.view.GetPanelWnd());
            QCOMPARE(copy.GetLayout(), 1);
        }  // the copy's destructor only forgets the panel
        // The copy's scope has ended by now, and the original must still have a working panel.
        QVERIFY(h.view.GetPanelWnd() != 0);
        QCOMPARE(h.view.GetActiveWndID(), 0);
        CViewPanel later;
        // This copy is made while the panel lives and outlasts it. It must turn to the "no panel"
        // answers although DestroyPanel is called on the original.
        later = h.view;
        h.view.DestroyPanel();
        // The copy sees the panel gone.
        QCOMPARE(later.GetPanelWnd(), HWND(0));
        QCOMPARE(later.GetLayout(), -1);
    }

    void aHostDeletedBeforeDestroyPanelTakesThePanelWithIt()
    {
        auto *host = new HostWnd;
        QVERIFY(host->CreateEx(HWND(0), "short-lived", QRect(0, 0, 100, 100)));
        CViewPanel view;
        QVERIFY(view.CreatePanel(host->GetSafeHwnd()) != 0);
        // The panel goes together with its host window. The view was not told directly, so it has
        // to notice by itself and must not answer with a stale handle.
        delete host;
        QCOMPARE(view.GetPanelWnd(), HWND(0));
        QCOMPARE(view.GetActiveWndID(), -1);
        // With nothing left to destroy, this call and the view's own destructor after it must do
        // no harm.
        view.DestroyPanel();
    }
};

int main(int argc, char **argv)
{
    // Comes before any Qt object, because the first run is replaced by the copy inside this call.
    // Whatever follows runs only in the copy, or after a failure, when the empty root ends the
    // program with 1.
    const std::string root = paneltest::EnterWorkRoot(
        argv, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql());
    if (root.empty())
        return 1;
    int rc = 0;
    {
        // The block ends the test object and then the application before EndProgram, which runs no
        // destructors. Without it the temporary working folder of the test would stay on disk, and
        // objects still alive would be there during the leak check.
        QApplication app(argc, argv);
        TstViewPanel test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // Must stand before EndProgram, which does not return: the logs of a failed run are saved and
    // the root is removed here.
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel.moc"
