// KVMeetingWidget's layout, view and device controls: the grid's layout by view count, the
// speaker view and its strip arrows, paging and the timed patrol, the check tick that keeps the
// floating bars over the grid and hides them when the pointer rests, the device popups, the
// settings dialog, the meeting card, the participant panel's slide, the meeting volume and the
// live play of Play.ini. Part of KVMeetingWidget (its header says what the window owns). GUI
// thread only.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVDeviceSelecter.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMeetingInfoShowDetail.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "ui_KVMeetingCurrentUserWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

// Both floating bars use this height: the top bar lies along the grid's upper edge, the layout
// chooser directly above the bottom tool bar.
constexpr int kFloatBarHeight = 40;
// A device popup is this wide, centred on its button's left edge.
constexpr int kPopupWidth = 224;
// Half of kPopupWidth, subtracted from the button's x to centre the popup; the two must change
// together.
constexpr int kPopupHalf = 112;
// Space between a popup's lower edge and the bottom bar's button. Popups opened from the share bar
// do not use it.
constexpr int kPopupGap = 10;
constexpr int kCardWidth = 466;
constexpr int kCardHeight = 250;
constexpr int kCardHalf = 233;
// Distance from the button's top up to the card's top: the card's height of 250 plus 10 of air. A
// taller card needs a larger value here, or it covers the button.
constexpr int kCardGap = 260;
// The speaker strip's arrows.
constexpr int kArrowWidth = 80;
constexpr int kArrowHeight = 100;
// Ticks of a resting pointer before the controls go (2.5 s at 500 ms).
constexpr int kIdleTicksToHide = 5;
constexpr int kManagerPanelWidth = 280;
constexpr int kPanelWidth = 235;

// The chooser's view counts and the grid's codes for them.
struct LayoutRow {
    int count;
    int code;
};
// onSetLayout searches this by exact count, so a view count without a row falls through to the
// automatic layout. A new fixed layout needs its row here.
constexpr LayoutRow kLayoutCodes[] = {{1, 0x101}, {2, 0x103}, {4, 0x104},  {6, 0x207},
                                      {9, 0x105}, {12, 0x106}, {16, 0x107}, {25, 0x108}};

// The rules select by the object name toolSpeakerView, so the sheet has no effect on a button
// named otherwise.
QString speakerSwitchSheet(const char *normal, const char *hover)
{
    return QStringLiteral("#toolSpeakerView{border-image:url(%1);width:30px;height:30px;}"
                          "#toolSpeakerView:hover{border-image:url(%2);width:30px;height:30px;}")
        .arg(QLatin1String(normal), QLatin1String(hover));
}

} // namespace

void KVMeetingWidget::makeLayoutConnections()
{
    Ui::KVMeetingWidget *f = ui.get();
    ShareScreenControl *bar = m_pShareScreenControl;
    connect(f->meetingLayout, &KVMeetingLayoutWidget::layoutInfoChanged, this, &KVMeetingWidget::layoutChanged);
    connect(f->toolShowLayout, &QToolButton::clicked, this, &KVMeetingWidget::onShowLayout);
    connect(f->toolLeftView, &QToolButton::clicked, this, &KVMeetingWidget::onClickSpeakerLeftView);
    connect(f->toolRightView, &QToolButton::clicked, this, &KVMeetingWidget::onClickSpeakerRightView);
    connect(f->toolSetting, &QToolButton::clicked, this, &KVMeetingWidget::onClickedMeetingSet);
    // Each device button exists twice, on the bottom bar and on the share bar, with one slot for
    // both. The slot does not ask for its sender: it looks at whether the share bar is visible to
    // decide where the popup goes.
    for (QToolButton *b : {f->toolSelMic, bar->toolSelMic})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickSelectMic);
    for (QToolButton *b : {f->toolSelCam, bar->toolSelCam})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickSelectCam);
    for (QToolButton *b : {f->toolSelAudio, bar->toolSelAudio})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickSelectAudio);
    for (QToolButton *b : {f->toolMeetingInfo, bar->toolMeetingInfo})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickMeetingInfo);
    for (QToolButton *b : {f->toolMeetCtrl, bar->toolMeetCtrl})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickedMeetCtrl);
    connect(m_pLayoutChooser, &KVFloatMeetingcontrol::setMainLayout, this, &KVMeetingWidget::onSetLayout);
    connect(m_pFloatControl, &KVFloatMeetingcontrol::onMainSwitchSpeakerView, this,
            &KVMeetingWidget::onSwitchSpeakerView);
    connect(m_pMicSelecter, &KVDeviceSelecter::showDeviceSet, this, &KVMeetingWidget::onShowMicSet);
    connect(m_pCameraSelecter, &KVDeviceSelecter::showDeviceSet, this, &KVMeetingWidget::onShowCameraSet);
    connect(m_pSpeakerSelecter, &KVDeviceSelecter::showDeviceSet, this, &KVMeetingWidget::onShowSpeakerSet);
    connect(m_pPlayOrderControl, &PlayOrderControl::OnControlType, this, &KVMeetingWidget::OnControlType);
    connect(m_pPatrolTimer, &QTimer::timeout, this, &KVMeetingWidget::onPatorlTimeout);
    connect(m_pCheckTimer, &QTimer::timeout, this, &KVMeetingWidget::onCheckWidgetVisible);
    // Qt 5.15 tells screen changes here (the desktop widget's count signal is deprecated).
    auto screens = [this] { onScreenCountChanged(QGuiApplication::screens().size()); };
    // With this window as context object, both connections end when it is destroyed, so the lambda
    // cannot run on a deleted window.
    connect(qApp, &QGuiApplication::screenAdded, this, screens);
    connect(qApp, &QGuiApplication::screenRemoved, this, screens);
}

// ---- grid layout and speaker view ----

void KVMeetingWidget::onSetLayout(int nLayout)
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // A count of 9 finds its row and sets 0x105; a count of 3 or 0 finds none, and the grid
    // arranges itself by the number of views now playing.
    for (const LayoutRow &row : kLayoutCodes) {
        if (row.count == nLayout) {
            grid->setLayoutType(row.code);
            return;
        }
    }
    grid->setAutoLayout(grid->playingCount());
}

void KVMeetingWidget::placeLayoutChooser()
{
    const KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // In a grid 900 high with a bottom bar of 60, the chooser's top is at 900 - 40 - 60 = 800 and
    // its lower edge meets the bar at 840. The result is in screen coordinates, so it must be
    // computed again whenever the window moves.
    const QPoint corner =
        grid->mapToGlobal(QPoint(grid->x(), grid->height() - kFloatBarHeight - ui->widgetBottomTool->height()));
    m_pLayoutChooser->setGeometry(corner.x(), corner.y(), grid->width(), kFloatBarHeight);
}

void KVMeetingWidget::onShowLayout()
{
    // The flag flips on every press; the check tick hides the chooser without clearing it.
    if (m_bLayoutChooserShown) {
        m_pLayoutChooser->hide();
        m_bLayoutChooserShown = false;
        return;
    }
    placeLayoutChooser();
    m_pLayoutChooser->show();
    m_bLayoutChooserShown = true;
}

// Timer and button state change together here, so the button does not show a patrol that has
// ended. Callers use this rather than stopping the timer themselves.
void KVMeetingWidget::stopPatrol()
{
    m_pPatrolTimer->stop();
    m_pPlayOrderControl->setOrderType(false);
}

// Runs on the grid's signal, after a speaker view switch and on every check tick that gets past
// its early return. It must therefore stay cheap, give the same result when repeated, and not
// change the grid's layout itself.
void KVMeetingWidget::layoutChanged()
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    const int code = grid->layoutType();
    // The bit test covers every code that contains the speaker flag and governs patrol and page
    // strip. The arrows below ask for the exact code, a strip with items and no maximised view.
    const bool speakerView = (code & KVMeetingLayout::SpeakLayout) != 0;
    if (code == KVMeetingLayout::SpeakLayout && grid->speakItemCount() > 0 && !grid->isItemMax()) {
        const QRect r = grid->speakRowRect();
        ui->toolLeftView->setGeometry(r.x(), r.y(), kArrowWidth, kArrowHeight);
        // The right arrow ends flush with the strip: for a row at x 0 and 1000 wide it starts at
        // 920.
        ui->toolRightView->setGeometry(r.x() + r.width() - kArrowWidth, r.y(), kArrowWidth, kArrowHeight);
        ui->toolLeftView->show();
        ui->toolRightView->show();
        ui->toolLeftView->raise();
        ui->toolRightView->raise();
    } else {
        ui->toolLeftView->hide();
        ui->toolRightView->hide();
    }
    // Raised after the arrows, so the bar stays on top where they overlap.
    if (ui->widgetBottomTool->isVisible())
        ui->widgetBottomTool->raise();
    m_pPlayOrderControl->setControlEnabled(grid->pageCount() > 1);
    // Timed page turning belongs to the grid views, so entering a speaker view by whatever route
    // ends a running patrol and hides the page strip.
    if (speakerView) {
        if (m_pPatrolTimer->isActive())
            stopPatrol();
        m_pPlayOrderControl->hide();
    } else if (m_nHoverTicks < 1 || m_nIdleTicks >= kIdleTicksToHide) {
        // Hides the strip while the pointer is off the grid or has rested long enough. It is not
        // shown from here; the check tick does that.
        m_pPlayOrderControl->hide();
    }
    m_pLayoutChooser->setLayoutChecked(code);
    // The floating bars are placed in screen coordinates over the grid, so they go while the share
    // bar is up or the window is hidden.
    if ((!m_pShareScreenControl || !m_pShareScreenControl->isVisible()) && isVisible()) {
        const QRect g = gridGlobalRect();
        // A visible bar is only moved along with the grid. A hidden one stays hidden, since the
        // check tick decides when it appears.
        if (m_pFloatControl->isVisible()) {
            m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
            m_pFloatControl->show();
        }
        if (m_pLayoutChooser->isVisible())
            placeLayoutChooser();
    } else {
        m_pLayoutChooser->hide();
        m_pFloatControl->hide();
    }
}

void KVMeetingWidget::onSwitchSpeakerView()
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // The button's caption names the view that the next press leads to: after leaving the speaker
    // view it reads "speaker view", after entering it "gallery view". The style is changed only
    // while the grid is full screen.
    if (grid->layoutType() & KVMeetingLayout::SpeakLayout) {
        grid->restoreLayout(false);
        if (isGridFullScreen())
            m_pFloatControl->setViewSwitchStyle(
                speakerSwitchSheet(":/Image/yjst_lone_normal.png", ":/Image/yjst_lone_hover.png"), tr("speaker view"));
    } else {
        grid->setSpeakLayout(grid->playingCount());
        if (isGridFullScreen())
            m_pFloatControl->setViewSwitchStyle(
                speakerSwitchSheet(":/Image/hualangshitu_normal.png", ":/Image/hualangshitu_hover.png"),
                tr("gallery view"));
    }
    // The grid tells a changed code itself; an unchanged one still needs the strip and arrows.
    layoutChanged();
}

void KVMeetingWidget::onClickSpeakerLeftView()
{
    if (ui->meetingLayout)
        ui->meetingLayout->prevSpeakItems();
}

void KVMeetingWidget::onClickSpeakerRightView()
{
    if (ui->meetingLayout)
        ui->meetingLayout->nextSpeakItems();
}

void KVMeetingWidget::onScreenCountChanged(int newCount) { ui->meetingLayout->setScreenCount(newCount); }

// ---- paging and patrol ----

void KVMeetingWidget::OnControlType(int type)
{
    // Type 0 toggles the patrol; 1 to 3 turn the page by hand.
    if (type == 0) {
        if (m_pPatrolTimer->isActive()) {
            stopPatrol();
        } else {
            // The interval is configured in seconds and the timer takes milliseconds, so 10
            // becomes 10000 before scaling. It is read at each start, so a changed setting takes
            // effect with the next patrol.
            const int seconds = KVPlayParamConfigInfo::instance()->autoPatrolInterval();
            m_pPatrolTimer->start(kvScaledMs(seconds * 1000));
            // The auto button shows the patrol running (it showed idle while the pages turned).
            m_pPlayOrderControl->setOrderType(true);
        }
        return;
    }
    if (type < 1 || type > 3)
        return;
    // A page turned by hand ends the patrol, so the timer does not move the user on from the page
    // just chosen.
    if (m_pPatrolTimer->isActive())
        stopPatrol();
    ui->meetingLayout->turnPage(type, false);
}

// The second argument separates a timed turn (true) from a press of a button (false). The patrol
// keeps running, as this does not go through OnControlType, which would stop it.
void KVMeetingWidget::onPatorlTimeout() { ui->meetingLayout->turnPage(3, true); }

// ---- the check tick ----

void KVMeetingWidget::onCheckWidgetVisible()
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // The counters and the last pointer position are left as they are on this path, so counting
    // resumes from the old values once the grid is back.
    if (m_pShareScreenControl->isVisible() || !grid->isVisible() || isMinimized()) {
        m_pPlayOrderControl->hide();
        return;
    }
    const QPoint cursor = QCursor::pos();
    // The grid's rectangle on the screen decides "over the grid", not enter and leave events,
    // which the players' render windows above it would swallow.
    const bool overGrid = gridGlobalRect().contains(cursor);
    // Counts consecutive ticks over the grid; a single tick outside sets it back to 0.
    m_nHoverTicks = overGrid ? m_nHoverTicks + 1 : 0;
    // Must follow the hover count, which layoutChanged reads for the page strip. The idle count it
    // reads is still that of the previous tick.
    layoutChanged();

    if (m_nHoverTicks > 0) {
        const QList<QPair<KVDeviceSelecter *, QToolButton *>> popups{{m_pMicSelecter, ui->toolSelMic},
                                                                     {m_pCameraSelecter, ui->toolSelCam},
                                                                     {m_pSpeakerSelecter, ui->toolSelAudio}};
        // Open popups are placed again on each tick, so they follow a moved window. The formula is
        // that of toggleDevicePopup and must match it, or a popup would jump after opening.
        for (const auto &p : popups) {
            if (!p.first->isVisible())
                continue;
            const QPoint b = ui->widgetBottomTool->mapToGlobal(p.second->pos());
            const int h = p.first->popupHeight();
            p.first->setGeometry(b.x() - kPopupHalf, b.y() - h - kPopupGap, kPopupWidth, h);
        }
    }

    // The tick that sees a move sets the count to 0, and five still ticks over the grid then bring
    // it to 5, which hides the controls. Resting outside the grid does not count.
    if (cursor == m_ptLastCursor) {
        m_nIdleTicks = overGrid ? m_nIdleTicks + 1 : 0;
    } else {
        m_ptLastCursor = cursor;
        m_nIdleTicks = 0;
    }

    if (m_nHoverTicks > 0 && m_nIdleTicks < kIdleTicksToHide) {
        QWidget *barTool = ui->widgetBottomTool;
        // In watch-only mode the bottom bar is not brought up here, while the top bar and page
        // strip still appear.
        if (barTool->isHidden() && !m_bWatchOnly) {
            barTool->setGeometry(0, grid->height() - barTool->height(), grid->width(), barTool->height());
            barTool->show();
            barTool->raise();
        }
        if (m_pFloatControl->isHidden() && isVisible()) {
            const QRect g = gridGlobalRect();
            m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
            m_pFloatControl->show();
        }
        if (m_pLayoutChooser->isVisible())
            placeLayoutChooser();
        // The page strip follows the pointer over the grid views.
        if (!(grid->layoutType() & KVMeetingLayout::SpeakLayout)) {
            m_pPlayOrderControl->setGeometry(orderControlGeometry());
            m_pPlayOrderControl->show();
        }
        return;
    }
    // Reached after a rest, and also on the first tick with the pointer off the grid, without
    // waiting for five ticks. The setting governs only the two bars; popups, card, chooser and
    // page strip are hidden either way.
    if (KVVideoSourceInfo::instance()->isHideDisplayMeetingControl()) {
        ui->widgetBottomTool->hide();
        m_pFloatControl->hide();
    }
    for (QWidget *w : QList<QWidget *>{m_pLayoutChooser, m_pMicSelecter, m_pCameraSelecter, m_pSpeakerSelecter,
                                       m_pMeetingInfoDetail, m_pPlayOrderControl})
        w->hide();
}

// ---- device popups, card and settings ----

void KVMeetingWidget::toggleDevicePopup(KVDeviceSelecter *popup, QToolButton *bottomButton, QToolButton *shareButton)
{
    if (popup->isVisible()) {
        popup->hide();
        return;
    }
    const int h = popup->popupHeight();
    if (m_pShareScreenControl->isVisible()) {
        // mapTo adds up the offsets of the containers between button and bar, so a nested button
        // is located correctly. The popup's y is the bar's own height used as a screen coordinate,
        // which puts it directly under a bar at the screen's top edge.
        const QPoint b = m_pShareScreenControl->mapToGlobal(shareButton->mapTo(m_pShareScreenControl, QPoint(0, 0)));
        popup->setGeometry(b.x() - kPopupHalf, m_pShareScreenControl->height(), kPopupWidth, h);
    } else {
        const QPoint b = ui->widgetBottomTool->mapToGlobal(bottomButton->pos());
        // For a button at (600, 1000) and a popup 200 high this gives (488, 790): it spans x 488
        // to 712 around the button's left edge and ends 10 above it.
        popup->setGeometry(b.x() - kPopupHalf, b.y() - h - kPopupGap, kPopupWidth, h);
    }
    popup->show();
    // Opening one popup closes the other two, so at most one is open after a press.
    for (KVDeviceSelecter *other : {m_pMicSelecter, m_pCameraSelecter, m_pSpeakerSelecter})
        if (other != popup)
            other->hide();
}

void KVMeetingWidget::onClickSelectMic()
{
    toggleDevicePopup(m_pMicSelecter, ui->toolSelMic, m_pShareScreenControl->toolSelMic);
}

void KVMeetingWidget::onClickSelectCam()
{
    toggleDevicePopup(m_pCameraSelecter, ui->toolSelCam, m_pShareScreenControl->toolSelCam);
}

void KVMeetingWidget::onClickSelectAudio()
{
    toggleDevicePopup(m_pSpeakerSelecter, ui->toolSelAudio, m_pShareScreenControl->toolSelAudio);
}

void KVMeetingWidget::onClickMeetingInfo()
{
    if (m_pMeetingInfoDetail->isVisible()) {
        m_pMeetingInfoDetail->hide();
        return;
    }
    m_pMeetingInfoDetail->resize(kCardWidth, kCardHeight);
    if (m_pShareScreenControl->isVisible()) {
        QToolButton *button = m_pShareScreenControl->toolMeetingInfo;
        const QPoint b = m_pShareScreenControl->mapToGlobal(button->mapTo(m_pShareScreenControl, QPoint(0, 0)));
        m_pMeetingInfoDetail->move(b.x() - kCardHalf, m_pShareScreenControl->height());
    } else {
        const QPoint b = ui->widgetBottomTool->mapToGlobal(ui->toolMeetingInfo->pos());
        // The card goes above the button by a fixed distance that already includes its height, so
        // it relies on the resize above.
        m_pMeetingInfoDetail->move(b.x() - kCardHalf, b.y() - kCardGap);
    }
    m_pMeetingInfoDetail->show();
}

// Shows the dialog if needed and then switches the tab, so an open dialog just changes its page.
// Without a dialog the request is dropped.
void KVMeetingWidget::showSettingsTab(int tab)
{
    if (!m_pSysConfigDlg)
        return;
    if (m_pSysConfigDlg->isHidden())
        m_pSysConfigDlg->show();
    m_pSysConfigDlg->setCurrentTab(tab);
}

void KVMeetingWidget::onShowCameraSet() { showSettingsTab(0); }

void KVMeetingWidget::onShowMicSet() { showSettingsTab(1); }

// Loudspeaker settings share tab 1 with the microphone.
void KVMeetingWidget::onShowSpeakerSet() { onShowMicSet(); }

// Toggles the dialog, unlike showSettingsTab, which never hides it. The tab last used is left as
// it was.
void KVMeetingWidget::onClickedMeetingSet()
{
    if (!m_pSysConfigDlg)
        return;
    if (m_pSysConfigDlg->isVisible()) {
        m_pSysConfigDlg->hide();
        return;
    }
    m_pSysConfigDlg->show();
    moveToCenter(m_pSysConfigDlg);
}

// ---- participant panel ----

void KVMeetingWidget::onClickedMeetCtrl()
{
    KVMeetingCurrentUserWidget *panel = m_pCurrentUserWidget;
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    int height = 0;
    if (m_pShareScreenControl->isVisible()) {
        // Changing the parent hides a widget in Qt, hence the showNormal that follows. The panel
        // is given its parent again on each press because the right one depends on whether the
        // screen is being shared or the grid is full screen.
        panel->setParent(this, Qt::Dialog | Qt::FramelessWindowHint);
        panel->showNormal();
        panel->setWindowOpacity(0.99);
        panel->move(0, 0);
        if (QLayout *l = panel->layout())
            l->setContentsMargins(0, 0, 0, 0);
        panel->form()->btnMenuClose->show();
        // The available height leaves out the taskbar, so the panel does not run beneath it.
        height = QGuiApplication::primaryScreen()->availableGeometry().height();
    } else {
        if (isGridFullScreen())
            panel->setParent(grid, Qt::Popup | Qt::FramelessWindowHint);
        else
            panel->setParent(this, Qt::Dialog | Qt::FramelessWindowHint);
        panel->showNormal();
        panel->setWindowOpacity(0.9);
        panel->move(gridGlobalRect().topLeft());
        if (QLayout *l = panel->layout())
            l->setContentsMargins(0, 0, 5, 5);
        panel->form()->btnMenuClose->hide();
        height = grid->height();
    }
    // The chair's panel is wider; the role is read at each press, so a change of chair shows the
    // next time the panel opens.
    const int width = KVMeetingCenter::instance()->selfIsChair() ? kManagerPanelWidth : kPanelWidth;
    // The panel opens from width 0 to its full width at constant height. The animation is the
    // panel's child and deletes itself when it stops, so no pointer to it may be kept.
    auto *slide = new QPropertyAnimation(panel, "size", panel);
    slide->setDuration(kvIntervalMs(KVInterval::MeetingPanelSlide));
    slide->setStartValue(QSize(0, height));
    slide->setEndValue(QSize(width, height));
    slide->setEasingCurve(QEasingCurve::OutQuad);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    panel->show();
}

// ---- volume and live play ----

void KVMeetingWidget::setMeetingVolume(int value) { ui->meetingLayout->setVolume(value, -1); }

void KVMeetingWidget::onShowPlayWidget()
{
    if (!m_pPlaybackWidget)
        return;
    m_pPlaybackWidget->show();
    // A play already under way is left alone: the window is only brought up, and Play.ini is not
    // read again.
    if (m_pPlaybackWidget->playState() != 0)
        return;
    // Read afresh for each new play from the program's own folder, so edits apply without a
    // restart. A missing file or key yields empty strings, which are passed on as they are.
    const QSettings ini(QCoreApplication::applicationDirPath() + QStringLiteral("/Play.ini"), QSettings::IniFormat);
    const QString group = QStringLiteral("realplay");
    const QString url = ini.value(QStringLiteral("/%1/%2").arg(group, QStringLiteral("url"))).toString();
    const QString tip = ini.value(QStringLiteral("/%1/%2").arg(group, QStringLiteral("tip"))).toString();
    m_pPlaybackWidget->playRealUrl(url, tip);
    // A play switches the SDK's loudspeakers on for every session: both buttons show what plays.
    setAudioIcons(CKvPlayerSdk::instance()->GetGlobalAudioStat() == 1);
}
