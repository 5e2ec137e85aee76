#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/win_task.h"

#include <QIcon>
#include <QString>

#include <map>

int g_nPlayerWndCount = 0;

namespace {

enum { LAN_SERVER_TASK_TYPE = 15279, LAN_SERVER_TASK_ID = 1 };

} // namespace

// Stream information, close, volume on, volume muted, snapshot, rotate: two icons each.
const int CPanelWnd::kTitleIconIds[CPanelWnd::TITLE_ICON_COUNT] = {1000, 1001, 1002, 1003, 1011, 1012,
                                                                    1013, 1014, 1015, 1016, 1073, 1074};

CPanelShared &PanelShared()
{
    static CPanelShared shared;
    return shared;
}

void CPanelShared::Make()
{
    if (!m_bBrushes) {
        m_playerBackground = QBrush(wndmsg::ColorOf(0x646464));
        m_titleBar = QBrush(wndmsg::ColorOf(0x505050));
        m_infoBar = QBrush(wndmsg::ColorOf(0xFFFFFF));
        m_bBrushes = true;
    }
    if (!m_bActivePen) {
        m_activeBorder = QPen(wndmsg::ColorOf(0xC8C8C8), 1);
        m_bActivePen = true;
    }
    if (!m_bBorderPen) {
        m_border = QPen(wndmsg::ColorOf(0x000000), 1);
        m_bBorderPen = true;
    }
    // Relative to the process's current folder; a picture that does not load stays absent.
    if (m_audioOnly.isNull())
        m_audioOnly.load(QStringLiteral("image/audio_only.png"));
    if (m_background.isNull())
        m_background.load(QStringLiteral("image/bg.png"));
}

void CPanelShared::Delete() { *this = CPanelShared(); }

QIcon *PanelIcon(int id)
{
    static std::map<int, QIcon *> icons;  // kept for the process: the buttons share them
    auto it = icons.find(id);
    if (it == icons.end())
        it = icons.emplace(id, wndmsg::LoadIcon(QString(":/view_panel/icons/%1.png").arg(id))).first;
    return it->second;
}

CPanelWnd::CPanelWnd()
{
    // The panel paints all of its area; nothing is erased in between.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PanelShared().Make();
    for (int i = 0; i < TITLE_ICON_COUNT; ++i)
        m_hTitleIcon[i] = wndmsg::LoadIcon(QString(":/view_panel/icons/%1.png").arg(kTitleIconIds[i]));
    MapMessage(WM_ORX_MSG, [this](WPARAM w, LPARAM l) { return OnWinTaskMsg(w, l); });
    // The camera's capture graph has events: the capture chain reads them on its own thread.
    MapMessage(WM_CAPTURE_GRAPH_EVENT, [this](WPARAM, LPARAM) {
        m_KvPlayer.OnCaptureGraphNotify(GetSafeHwnd());
        return LRESULT(0);
    });
    // The microphone source heard nothing for 500 ms.
    MapMessage(WM_AUDIO_CAPTURE_LOST, [this](WPARAM, LPARAM) {
        OnAudioCaptureLost();
        return LRESULT(0);
    });
    // A click into the panel gives it the keyboard focus.
    setFocusPolicy(Qt::ClickFocus);
    // The commands of the player windows, the volume bar, the play bar, its progress control and
    // layout popup.
    for (UINT child : {0x87E7u, 0x87E8u, 0x87C1u, 0x87C2u, 0x87C4u, 0x87EAu, 0x87EBu, 0x87F3u, 0x87ECu, 0x87DCu,
                       0x87DEu, 0x87E3u, 0x87E0u, 0x87D7u, 0x87D8u})
        MapMessage(child, [this, child](WPARAM w, LPARAM l) { return OnChildMsg(child, w, l); });
}

CPanelWnd::~CPanelWnd()
{
    // A host that deleted its window with the panel inside: the window goes first all the same.
    DestroyWindow();
    for (CPlayerWnd *player : m_vecPlayerWnd) {
        player->DestroyWindow();
        delete player;
        --g_nPlayerWndCount;
    }
    m_vecPlayerWnd.clear();
    m_pPlayBar.reset();
    if (g_nPlayerWndCount == 0)
        PanelShared().Delete();
    for (HICON &icon : m_hTitleIcon) {
        wndmsg::DestroyIcon(icon);
        icon = nullptr;
    }
    // m_KvPlayer goes last of the members: it stops its sessions and ends its window tasks.
}

int CPanelWnd::OnCreate()
{
    if (m_vecPlayerWnd.empty()) {
        ORX_LOG_INFO("Create PanWnd layout 0,Set Default layout this:%p", static_cast<void *>(this));
        if (!m_LayoutInfo.m_listCells.empty())
            SetLayoutInfo(m_LayoutInfo);
        else
            SetLayout(1);
    }
    if (m_nActiveWndID == -1)
        SetActiveWndID(0);
    // From here the LAN notices come to this window's task (a node without the LAN plug-in
    // simply sends none).
    if (CWinTask *task = m_KvPlayer.GetWinTask(GetSafeHwnd())) {
        CQvfRegistUIToBroadcastServer regist;
        SendTypedMsg(task, regist, COrxMsgAddr(0, 0, LAN_SERVER_TASK_TYPE, LAN_SERVER_TASK_ID));
    }
    return 0;
}

void CPanelWnd::OnPaint(CPaintDCQ &dc) { dc.FillRect(rect(), QBrush(Qt::black)); }

void CPanelWnd::OnSize(int, int) { ResetLayout(); }

LRESULT CPanelWnd::OnWinTaskMsg(WPARAM wParam, LPARAM)
{
    COrxMsg *msg = reinterpret_cast<COrxMsg *>(wParam);
    if (!msg) {
        ORX_LOG_ERROR("Win task receive msg failed");
        return 1;
    }
    msg->SetLocalPtr(nullptr);
    OnOrxMsg(msg);
    ORX::FreeOrxMsg(msg);
    return 0;
}

int CPanelWnd::OnOrxMsg(COrxMsg *msg) { return RoutePanelMsg(msg, *this); }

int CPanelWnd::ToHost(int msgType, void *record)
{
    return static_cast<int>(
        wndmsg::SendMessage(m_hHostWnd, WM_PANEL_ORX_NOTIFY, static_cast<WPARAM>(msgType), reinterpret_cast<LPARAM>(record)));
}

void CPanelWnd::PostToHost(UINT msg, WPARAM wParam, LPARAM lParam) { wndmsg::PostMessage(m_hHostWnd, msg, wParam, lParam); }
