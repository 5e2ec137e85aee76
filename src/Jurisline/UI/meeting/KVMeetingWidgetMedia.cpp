// KVMeetingWidget's slots on the own media and on the hearing as a whole: microphone and camera
// (the buttons of both bars follow the centre's media flags), lock, mute all and unmute all,
// sharing the desktop with the window's sharing look, server recording with its answers and
// notices, and the capture-quality picture of the title bar. All state lives in the centre;
// these slots ask and mirror. GUI thread; each single shot holds a guard of the window.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/UI/meeting/EnumProcessWindows.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "ui_KVMeetingWidget.h"

#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>

#include <list>

namespace {

constexpr int kNoticeMs = 5000;
// Result code of a begin-record answer that selects the text about missing space; any other
// non-zero code gives the general failure text.
constexpr int kNoRecordSpace = 1122290003;
// The record indicator's states over the grid.
constexpr int kRecordStarting = 2;
constexpr int kRecordEnding = 3;
// A fixed user of the calling list in a recording.
constexpr int kRecordMode = 5;
// The capture source bit of the desktop.
constexpr int kDesktopSource = 4;
constexpr int kPickerWidth = 235;

// Builds an icon with a second picture for the Active mode, which Qt paints while the pointer is
// over the button. Both pictures are for the Off state.
QIcon buttonIcon(const char *normal, const char *active)
{
    QIcon icon;
    icon.addFile(QLatin1String(normal), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QLatin1String(active), QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

// Shared by the camera, desktop and recording slots, so their refusals and failures look the same:
// a notice without a parent window, at the bottom right.
void tell(const QString &text)
{
    KVMessageBox::showMessage(nullptr, KVMeetingWidget::tr("Tip"), text, kNoticeMs, KVMessageBox::BottomRight);
}

// Names the current meeting for the SDK's lock and record requests. It is built afresh for each
// request, so it follows the centre. An ID that does not read as an int becomes 0, because the
// result of toInt is not checked.
CMeetingBaseInfo meetingBase()
{
    const KVMeetingCenter *centre = KVMeetingCenter::instance();
    CMeetingBaseInfo base;
    base.m_strDomainCode = centre->meetingDomainCode().toStdString();
    base.m_nID = centre->meetingID().toInt();
    return base;
}

} // namespace

// ---- the own microphone and camera ----

void KVMeetingWidget::mediaFlagsChanged(int source)
{
    // Which source changed does not matter: both buttons are redrawn from the centre's flags, so a
    // repeated call does no harm.
    Q_UNUSED(source);
    if (KVVideoSourceInfo::instance()->videoSourceType() == 2) {
        // An IP camera carries no microphone or camera of this computer.
        for (QWidget *w : QList<QWidget *>{ui->toolMicro, ui->toolVideo, ui->toolSelCam, ui->toolSelMic,
                                           m_pShareScreenControl->toolMicro})
            w->hide();
        return;
    }
    // Bit 1 is the microphone and bit 2 the camera: 3 means both are on, 2 the camera alone, 0
    // neither. The icon shows the present state, while the tooltip names what a click will do.
    const int flags = KVMeetingCenter::instance()->mediaFlags();
    const bool camera = flags & 2;
    const bool micro = flags & 1;
    const QIcon videoIcon = camera ? buttonIcon(":/Image/meeting_video_open.png", ":/Image/meeting_video_open_hover.png")
                                   : buttonIcon(":/Image/meeting_video_close.png", ":/Image/meeting_video_close_hover.png");
    const QString videoTip = camera ? tr("Click close video") : tr("Click open video");
    const QIcon microIcon = micro ? buttonIcon(":/Image/meeting_micro_open.png", ":/Image/meeting_micro_open_hover.png")
                                  : buttonIcon(":/Image/meeting_micro_close.png", ":/Image/meeting_micro_close_hover.png");
    const QString microTip = micro ? tr("Click close micro") : tr("Click open micro");
    // The window's bar and the sharing bar are set together, so they agree when one replaces the
    // other.
    for (QToolButton *video : {ui->toolVideo, m_pShareScreenControl->toolVideo}) {
        video->setIcon(videoIcon);
        video->setToolTip(videoTip);
    }
    for (QToolButton *microButton : {ui->toolMicro, m_pShareScreenControl->toolMicro}) {
        microButton->setIcon(microIcon);
        microButton->setToolTip(microTip);
    }
}

void KVMeetingWidget::onClickedMicro()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // The centre's flag decides, not the icon. Switching off is tested first, so it works for
    // everyone, whether or not the meeting keeps them muted.
    if (centre->mediaFlags() & 1) {
        centre->setMicroOn(false, true);
        return;
    }
    // Kept muted by the meeting, a participant who is no manager asks to speak instead.
    if (centre->isSelfMuted() && !centre->selfIsChair())
        centre->raiseHand();
    else
        centre->setMicroOn(true, false);
}

// Asks for the opposite of the present camera bit: flags 3 ask to close, flags 1 ask to open.
void KVMeetingWidget::onClickedVideo() { onChangeVideo(!(KVMeetingCenter::instance()->mediaFlags() & 2)); }

// Closing needs no permission; opening does, and without it the user gets a notice and the camera
// stays as it was. The buttons are not touched here, since mediaFlagsChanged draws them from the
// flags.
void KVMeetingWidget::onChangeVideo(bool open)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (!open) {
        centre->setCameraOn(false);
        return;
    }
    if (!centre->cameraAuth()) {
        tell(tr("Don't turn on the camera!"));
        return;
    }
    centre->setCameraOn(true);
    ui->meetingLayout->refreshOwnPreview();
}

// ---- the hearing as a whole ----

void KVMeetingWidget::onClickedLockMeeting()
{
    // The answer arrives as a message; the next meeting information sets the button's text.
    const int lock = KVMeetingCenter::instance()->meetingInfo().nLockStatus;
    // Sends the opposite of the last known state: 0 asks for 1 and 1 asks for 0. This relies on
    // the status being 0 or 1; a 2 would be sent as -1.
    CKvPlayerSdk::instance()->LockMeeting(currentPlaySession(), meetingBase(), 1 - lock);
}

void KVMeetingWidget::onClickedAllMute() { KVMeetingCenter::instance()->setMeetingMute(false); }

void KVMeetingWidget::onClickedAllUnmute() { KVMeetingCenter::instance()->setMeetingMute(true); }

// ---- sharing the desktop ----

void KVMeetingWidget::onClickedShareScreen()
{
    // The picker lies over the left edge of the grid and takes its height. The rectangle is read
    // once, at the click, so the animation does not follow a window moved meanwhile.
    const QRect g = gridGlobalRect();
    m_pEnumProcessWindows->move(g.topLeft());
    // The animation belongs to the picker and deletes itself when it stops, so a click leaves
    // nothing to clean up.
    auto *grow = new QPropertyAnimation(m_pEnumProcessWindows, "size", m_pEnumProcessWindows);
    grow->setDuration(kvIntervalMs(KVInterval::PickerGrowth));
    grow->setEasingCurve(QEasingCurve::OutQuad);
    grow->setStartValue(QSize(0, g.height()));
    grow->setEndValue(QSize(kPickerWidth, g.height()));
    // The entries are refreshed when the growth has finished, so the list is filled at the
    // picker's final width.
    connect(grow, &QPropertyAnimation::finished, m_pEnumProcessWindows, &EnumProcessWindows::refreshItems);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    // Shown after the start, which has already applied the start size of width 0; shown earlier,
    // the picker could flash at its former size.
    m_pEnumProcessWindows->show();
}

void KVMeetingWidget::onStartDesktopShare()
{
    exitFullScreen();
    if (m_pSysConfigDlg && m_pSysConfigDlg->isVisible())
        m_pSysConfigDlg->hide();
    const QPointer<KVMeetingWidget> self(this);
    // The delay goes back to the event loop, so leaving full screen and hiding the settings can
    // take effect before the right to share is requested.
    QTimer::singleShot(kvIntervalMs(KVInterval::ShareStartDelay), this, [self] {
        if (self)
            self->onStartDesktopShare(0);
    });
}

void KVMeetingWidget::onStartDesktopShare(int hWnd)
{
    // Whatever the picker offered, the desktop is what is shared.
    Q_UNUSED(hWnd);
    m_pEnumProcessWindows->hide();
    m_pPlayOrderControl->hide();
    // Nothing is captured yet. The outcome comes to shareScreenRequset, which starts the capture
    // on 0, and the window changes its look in captureSourceChanged.
    KVMeetingCenter::instance()->getDesktopShareAuth();
}

void KVMeetingWidget::shareScreenRequset(int nRet)
{
    if (nRet != 0) {
        tell(tr("get share screen rights fail."));
        return;
    }
    CCapParameters cap;
    KVMeetingCenter::instance()->startMeetingCapture(kDesktopSource, cap);
}

// Reads source as bits and looks at the desktop bit alone: 6 gives the sharing look, 3 or 0 the
// restore. A call without that bit can also come when nothing was shared, and
// restoreAfterDesktopShare has to cope with that.
void KVMeetingWidget::captureSourceChanged(int source)
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    grid->setSharingMode(false);
    if (!(source & kDesktopSource)) {
        const QPointer<KVMeetingWidget> self(this);
        QTimer::singleShot(kvIntervalMs(KVInterval::ShareRestoreDelay), this, [self] {
            if (self)
                self->restoreAfterDesktopShare();
        });
        return;
    }
    // Full screen of the grid is undone first, so that the sharing look starts from the normal
    // page.
    if (isGridFullScreen()) {
        setOverlayFlags(false);
        restoreGridPage();
        styleFloatControl(false);
    }
    m_pFloatControl->hide();
    m_pLayoutChooser->hide();
    m_pShareScreenControl->show();
    grid->setSharingMode(true);
    // The first web page covers the window while the desktop is shared.
    if (m_lstLeftButtons.size() > 1 && m_lstLeftButtons[0]->isChecked() && !centre->meetingWindowInfo().lstMenu.isEmpty()) {
        // Disabled so that the user cannot return to the covered page during the share;
        // restoreAfterDesktopShare enables it again. Emitting clicked runs the second button's
        // slots as if it had been pressed.
        m_lstLeftButtons[0]->setEnabled(false);
        emit m_lstLeftButtons[1]->clicked(false);
    }
    // The sharing bar, the grid's float window if there is one, and the current user's window are
    // registered with the capture filter, as they stay on screen during the share.
    centre->addScreenCaptureFilterWindow(quint32(m_pShareScreenControl->winId()));
    if (grid->floatWidget())
        centre->addScreenCaptureFilterWindow(quint32(grid->floatWidget()->winId()));
    centre->addScreenCaptureFilterWindow(quint32(m_pCurrentUserWidget->winId()));
    ui->toolSetting->hide();
    if (m_pSysConfigDlg && m_pSysConfigDlg->isVisible())
        m_pSysConfigDlg->hide();
    m_pShareScreenControl->show();
}

void KVMeetingWidget::restoreAfterDesktopShare()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    m_pFloatControl->show();
    centre->setDesktop(false);
    if (!m_lstLeftButtons.isEmpty())
        m_lstLeftButtons[0]->setEnabled(true);
    // With no sharing bar showing and the window visible there is no sharing look to undo, so
    // layout, page and window size stay as the user has them. A hidden window goes through the
    // full restore.
    if (!m_pShareScreenControl->isVisible() && isVisible())
        return;
    m_pShareScreenControl->hide();
    // A meeting with a keynote speaker gets the speaker layout for the present number of items;
    // otherwise the grid restores its own layout.
    if (!centre->meetingInfo().strKeynoteSpeakerUserID.isEmpty())
        grid->setSpeakLayout(grid->itemCount());
    else
        grid->restoreLayout(false);
    if (!m_lstLeftButtons.isEmpty())
        emit m_lstLeftButtons[0]->clicked(false);
    showMeetingMaximized();
    show();
    ui->toolSetting->show();
    centre->applyScreenCaptureFilterWindows();
}

void KVMeetingWidget::onStopDesktopShare()
{
    CKvPlayerSdk::instance()->StopCapture(2);
    // Brings the look back at once by passing a source without the desktop bit: 0 for an IP
    // camera, otherwise 2, or 3 with the microphone on. Each of these takes the restore branch.
    if (KVVideoSourceInfo::instance()->videoSourceType() == 2)
        captureSourceChanged(0);
    else
        captureSourceChanged(2 + (KVMeetingCenter::instance()->mediaFlags() & 1));
}

// ---- recording ----

void KVMeetingWidget::onClickedRecord()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const int session = currentPlaySession();
    const CMeetingBaseInfo base = meetingBase();
    const QRect g = gridGlobalRect();
    // Only the answers change m_bRecording.
    if (!m_bRecording) {
        // The indicator shows the starting state before the request is sent, so the user sees a
        // reaction while the answer is pending.
        m_pRecordIndicator->setRecordStatus(kRecordStarting, g.x(), g.y(), g.width(), g.height(), true, true);
        std::list<CMeetingRecFixUser> users;
        // The calling list becomes the recording's fixed users, with the service role as shown
        // name and the role type as sequence. An empty calling list sends an empty list.
        for (const KVUserInfo &user : centre->callingUsers()) {
            CMeetingRecFixUser fixed;
            fixed.m_strUserID = user.strUserID.toStdString();
            fixed.m_strDomainCode = user.strDomainCode.toStdString();
            fixed.m_strReName = user.strServiceRoleName.toStdString();
            fixed.m_nSequence = user.nServiceRoleType;
            users.push_back(fixed);
        }
        CKvPlayerSdk::instance()->BeginMeetingRecord(session, base, users, kRecordMode);
    } else {
        m_pRecordIndicator->setRecordStatus(kRecordEnding, g.x(), g.y(), g.width(), g.height(), true, true);
        CKvPlayerSdk::instance()->EndMeetingRecord(session, base, centre->meetingInfo().nRecordID);
    }
}

// Draws from m_bRecording and passes the state to the centre as 1 or 0, so callers must set the
// flag first.
void KVMeetingWidget::updateRecordStyle()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    QList<QToolButton *> buttons{ui->toolRecord, m_pShareScreenControl->toolRecord};
    if (m_bRecording) {
        const QIcon icon = buttonIcon(":/Image/tingzhiluxiang.png", ":/Image/tingzhiluxiang_press.png");
        for (QToolButton *b : buttons) {
            b->setIcon(icon);
            b->setToolTip(tr("Click stop record"));
        }
        centre->emitRecordStatus(1);
        ui->labRecordTime->setText(tr("recording..."));
    } else {
        const QIcon icon = buttonIcon(":/Image/meeting_record.png", ":/Image/meeting_record_hover.png");
        for (QToolButton *b : buttons) {
            b->setIcon(icon);
            b->setToolTip(tr("Click Record"));
        }
        ui->toolRecord->setText(tr("Record"));
        centre->emitRecordStatus(0);
        ui->labRecordTime->setText(tr("no record"));
    }
}

void KVMeetingWidget::receiveMediaDatagram(int nMsgType, const QByteArray &datagram)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    switch (nMsgType) {
    case KVSdkMsg::kBeginRecordAnswer: {
        const KVMeetingBeginRecordResponse answer(datagram);
        if (answer.nResultCode == 0) {
            m_bRecording = true;
            centre->setMeetingRecordID(answer.nMeetingRecordID);
            updateRecordStyle();
            return;
        }
        m_bRecording = false;
        updateRecordStyle();
        tell(answer.nResultCode == kNoRecordSpace ? tr("no available space for record.")
                                                  : tr("start meeting record fail."));
        return;
    }
    case KVSdkMsg::kEndRecordAnswer: {
        const KVMeetingEndRecordResponse answer(datagram);
        // A refused end leaves flag and record ID alone: the recording still counts as running,
        // and the next click asks to end it again.
        if (answer.nResultCode != 0)
            return;
        m_bRecording = false;
        centre->setMeetingRecordID(0);
        updateRecordStyle();
        return;
    }
    case KVSdkMsg::kRecordStateNotify: {
        // A notice without a result code reads -1 and is applied; 0 is an answer, not a notice.
        const MeetingRecordResp notice(datagram);
        if (notice.nResultCode == 0)
            return;
        m_bRecording = notice.nIsRecording != 0;
        // The ID is kept only while recording; 0 stands for no record, as after a successful end.
        centre->setMeetingRecordID(m_bRecording ? notice.nRecordID : 0);
        updateRecordStyle();
        return;
    }
    case KVSdkMsg::kCaptureQualityNotify: {
        KVCaptureQosNotify quality;
        quality.parse(datagram);
        // Without a maximum there is no ratio and the division would be by zero, so the last
        // picture stays.
        if (quality.m_nMaxQuality == 0)
            return;
        // The cast keeps the fraction; in whole numbers 3 of 4 would give 0.
        const double ratio = double(quality.m_nCurQuality) / quality.m_nMaxQuality;
        // The upper bounds belong to the lower picture: 1 of 4 is 0.25 and shows the first, 3 of 4
        // the third, and anything above 0.75 the fourth.
        const char *picture = ratio <= 0.25  ? ":/Image/xinhao1.png"
                              : ratio <= 0.5 ? ":/Image/xinhao2.png"
                              : ratio <= 0.75 ? ":/Image/xinhao3.png"
                                              : ":/Image/xinhao4.png";
        ui->labelSignal->setPixmap(QPixmap(QLatin1String(picture)));
        return;
    }
    default:
        return;
    }
}
