/*
 * Runs the window a participant sits in during a meeting: the video grid, the bars and notices
 * floating over it, the side panels and the way out. The constructor builds the extra windows
 * first, then connects them, then shows itself maximized with the main window hidden. Messages
 * from the SDK and the meeting centre arrive as signals and are turned into button states, grid
 * updates or an end of the meeting. Leaving ends in close(), whose closeEvent() quits a meeting
 * still running, and the destructor brings the main window back. The floating parts are placed by
 * hand from the grid's screen rectangle, so code that moves, resizes or reparents the grid has to
 * place them again.
 */
#include "Jurisline/UI/meeting/KVMeetingWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/meeting/EnumProcessWindows.h"
#include "Jurisline/UI/meeting/KVDeviceSelecter.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMediaPlayer.h"
#include "Jurisline/UI/meeting/KVMeetingInfoShowDetail.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "ui_KVMeetingCurrentUserWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

// Event and window-id lines for diagnosis; off unless QT_LOGGING_RULES turns the category on.
Q_LOGGING_CATEGORY(lcMeetingWidget, "jurisline.meetingwidget", QtInfoMsg)

namespace {

// The float bar: a dialog of the window (a transient of it) that takes no focus, on top in full
// screen.
Qt::WindowFlags floatBarFlags(bool onTop)
{
    return Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
           (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
}

// The notices and the watermark only show: tool windows (transients of the window too) that
// take no focus, so the keys and an open menu stay with the window when they are shown.
Qt::WindowFlags noticeFlags(bool onTop)
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
           (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
}

// The title bar's other parts take this much of the window's width; the name gets the rest.
constexpr int kTitleReserve = 420;
// The floating bars' height over the grid.
constexpr int kFloatBarHeight = 40;
// The page strip stands this far left of the grid's right edge.
constexpr int kOrderControlInset = 30;
// The page strip's own height.
constexpr int kOrderControlHeight = 555;
// Room either side of a button's words, and the selected left entry's border.
constexpr int kButtonWordsMargin = 8;
// Equal to the 2px left border initToolWidget() gives the first entry; fitButtonsToTheirWords()
// adds it to the words' width so that the border takes no room from them.
constexpr int kStripBorder = 2;
// A menu entry's downloaded picture larger than this (either side) is not loaded.
constexpr int kMaxMenuPictureSide = 1024;
// The one connection status receiveSdkDatagram() acts on; other values are ignored there.
constexpr int kConnectionLost = -1;
// This code and the next are the two heartbeat answers on which meetingHBRsp() leaves the meeting.
constexpr int kMeetingNotExist = 1720310003;
constexpr int kUserNotInMeeting = 1720410017;
constexpr int kNoticeMs = 5000;

// Blue marks the button of the state in force: with nMuteStatus not 0 microButton is blue and
// unmuteButton grey, otherwise the reverse. Hover and pressed repeat the normal colour, so
// pointing at a button does not look like a change of state.
const char kMuteAllBlue[] = "QPushButton{color: #FFFFFF; border: 1px solid #FFFFFF; border-radius: 2px; "
                            "background-color: rgba(0, 148, 255, 200);}"
                            "QPushButton:hover, QPushButton:pressed{background-color: rgba(0, 148, 255, 200);}";
const char kMuteAllGrey[] = "QPushButton{color: #FFFFFF; border: 1px solid #FFFFFF; border-radius: 2px; "
                            "background-color: rgba(95, 95, 95, 200);}"
                            "QPushButton:hover, QPushButton:pressed{background-color: rgba(95, 95, 95, 200);}";

// Qt takes the Active picture while the pointer is over an enabled auto-raise button. Only the Off
// state is filled in; Qt falls back to these pictures for a checked button too.
QIcon twoStateIcon(const QString &normal, const QString &active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

// The application's main window (the single-instance activation widget), null without one.
QWidget *mainWindow()
{
    // The cast gives null when the application object is of another class; hiding and showing the
    // main window then do nothing.
    auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance());
    return app ? app->activationWidget() : nullptr;
}

void hideMainWindow()
{
    if (QWidget *main = mainWindow())
        main->hide();
}

// A downloaded picture, its format read from its content; an empty picture when the file is
// missing, unreadable or larger than a menu picture may be.
QPixmap loadMenuPicture(const QString &path)
{
    // The size is read from the picture's header, so an oversized file is turned away before its
    // pixels are decoded. A format that cannot tell its size gives an invalid one and is turned
    // away as well. For example 1024 x 1024 is loaded and 1025 x 10 is not.
    if (path.isEmpty())
        return QPixmap();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxMenuPictureSide || size.height() > kMaxMenuPictureSide)
        return QPixmap();
    return QPixmap::fromImage(reader.read());
}

// The two-rule sheet of a floating-bar button: normal and hover picture at side x side pixels.
QString floatButtonSheet(const char *name, const char *normal, const char *hover, int side)
{
    // The call with three strings fills %1 to %3 in one pass and leaves %4 for the number, which
    // replaces every %4. With side 34 both rules get width:34px;height:34px.
    return QStringLiteral("#%1{border-image:url(%2);width:%4px;height:%4px;}"
                          "#%1:hover{border-image:url(%3);width:%4px;height:%4px;}")
        .arg(QLatin1String(name), QLatin1String(normal), QLatin1String(hover))
        .arg(side);
}

// Accepts null. The pointer is passed by value, so the caller has to clear its own copy, as the
// destructor does after its run of these calls.
void closeAndDelete(QWidget *widget)
{
    if (!widget)
        return;
    widget->close();
    delete widget;
}

} // namespace

// With watchOnly set the window gets no media player, no web pages, no left tool entries and no
// default-page timer, and its own controls are hidden. Code that runs in both modes must allow for
// these being absent.
KVMeetingWidget::KVMeetingWidget(QWidget *parent, bool watchOnly)
    : QWidget(parent), ui(new Ui::KVMeetingWidget), m_bWatchOnly(watchOnly)
{
    ui->setupUi(this);
    // A QWidget subclass paints its style sheet's background only when asked to.
    ui->meetingLayout->setAttribute(Qt::WA_StyledBackground);
    // The name is elided to the window's width; its text must never hold the window wide.
    ui->meetingName->setMinimumWidth(1);
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    KVMeetingCenter *centre = KVMeetingCenter::instance();

    // This order is needed: makeConnections() dereferences the widgets and timers that
    // createSubWidgets() makes, and the lines below use them too.
    createSubWidgets();
    makeConnections();
    // The page strip shows over the grid's right edge: the tiles keep clear of it.
    ui->meetingLayout->setRightStripWidth(kOrderControlInset);
    m_pShareScreenControl->toolAddUser->hide();
    m_pCheckTimer->start(kvIntervalMs(KVInterval::MeetingCheckTick));

    // Without a system frame the window is moved by this class's mouse handlers and closed,
    // minimized and maximized by the form's own buttons. The hints keep the system menu and the
    // minimize and maximize functions available to the window manager.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // An accepted close() also schedules the window's deletion. Code that runs an event loop in a
    // member function must therefore check that the window still exists before it touches a member
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/Image/logo.ico")));
    setWindowTitle(tr("Meeting:%1").arg(centre->meetingID()));
    moveToCenter(this);
    hideMainWindow();

    ui->toolLeftView->hide();
    ui->toolRightView->hide();
    ui->toolSwitchView->hide();
    ui->toolShowLayout->hide();
    ui->widgetBottomTool->raise();
    ui->toolAddUser->hide();
    if (video->isHideDisplayMeetingControl()) {
        ui->widgetBottomTool->hide();
        m_pFloatControl->hide();
    }
    if (!m_bWatchOnly) {
        m_pMediaPlayer = new KVMediaPlayer(this);
        initWebPages();
        initToolWidget();
    }
    // Runs after initToolWidget(), which fills the list of left buttons and their texts; measured
    // earlier, the strip would be too narrow. In watch mode the list is empty and only the bottom
    // bar's buttons matter.
    fitButtonsToTheirWords();
    // Kept while the grid is still embedded, because enterFullScreen() replaces its flags and
    // restoreGridPage() needs the old ones back.
    m_nLayoutWindowFlags = ui->meetingLayout->windowFlags();
    if (m_bWatchOnly) {
        ui->widgetLeftTool->hide();
        ui->tabWidget->hide();
        ui->toolSetting->hide();
        ui->widgetBottomTool->hide();
        ui->recordWidget->hide();
    }
    ui->toolShareAppliction->hide();
    m_pPlayOrderControl->hide();
    // The signal of the same name reports later changes; this call brings the buttons into line
    // with the flags the centre already holds.
    mediaFlagsChanged(centre->mediaFlags());

    // The title bar names the hearing from the start, before the first resize or information.
    updateMeetingTitle();
    showMeetingMaximized();
    centre->sendSelfMediaStatus();
    // The window id of the top-level, not of the grid: asking the grid for its own would make
    // it a native window, under which the players' render windows would stack otherwise.
    KV_LOG(lcMeetingWidget, "layoutWind:  %llu",
           static_cast<unsigned long long>(ui->meetingLayout->effectiveWinId()));
    // timerEvent() recognises this id and calls showDefaultPage().
    if (!m_bWatchOnly)
        m_nDefaultPageTimerId = startTimer(kvIntervalMs(KVInterval::MeetingDefaultPage), Qt::CoarseTimer);
    hideMainWindow();
}

// Makes the widgets that are not in the form, and the timers. Those given a null parent, such as
// the share bar and the device selecters, are not covered by Qt's parent ownership: the destructor
// closes and deletes them by hand. A new parentless widget needs the same there.
void KVMeetingWidget::createSubWidgets()
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    ui->toolMore->hide();
    m_pCurrentUserWidget = new KVMeetingCurrentUserWidget(this);
    // Both panels filter widgetMain's events, so they see what happens to the main area before it
    // handles the event itself.
    ui->widgetMain->installEventFilter(m_pCurrentUserWidget);
    m_pCurrentUserWidget->hide();
    m_pEnumProcessWindows = new EnumProcessWindows(this);
    ui->widgetMain->installEventFilter(m_pEnumProcessWindows);
    m_pEnumProcessWindows->hide();
    m_pShareScreenControl = new ShareScreenControl(nullptr);
    m_pShareScreenControl->hide();

    m_pFloatControl = new KVFloatMeetingcontrol(this);
    // Mode 1 needs more than one screen and multiScreen() together, or a watch-only window. Two
    // screens with multiScreen() off give mode 0.
    const bool severalScreens = QGuiApplication::screens().size() > 1 && video->multiScreen();
    m_pFloatControl->setMode(severalScreens || m_bWatchOnly ? 1 : 0);
    if (video->isHideDisplayMeetingControl())
        m_pFloatControl->hide();
    // A second object of the float bar's class; mode 2 makes it the layout chooser, which
    // placeFloatingBars() puts over the bottom bar instead of at the top.
    m_pLayoutChooser = new KVFloatMeetingcontrol(this);
    m_pLayoutChooser->setMode(2);
    m_pLayoutChooser->hide();

    m_pMicSelecter = new KVDeviceSelecter(nullptr);
    m_pMicSelecter->init(tr("micphone"), KVDeviceSelecter::Microphone);
    m_pCameraSelecter = new KVDeviceSelecter(nullptr);
    m_pCameraSelecter->init(tr("camera"), KVDeviceSelecter::Camera);
    m_pSpeakerSelecter = new KVDeviceSelecter(nullptr);
    m_pSpeakerSelecter->init(tr("audio output device"), KVDeviceSelecter::AudioOutput);
    // The filter installed here is this window's own eventFilter(), which logs the selecters'
    // events and lets them through.
    for (KVDeviceSelecter *selecter : {m_pMicSelecter, m_pCameraSelecter, m_pSpeakerSelecter}) {
        selecter->hide();
        selecter->installEventFilter(this);
    }
    m_pMeetingInfoDetail = new KVMeetingInfoShowDetail(nullptr);
    m_pMeetingInfoDetail->hide();

    m_pSysConfigDlg = new KVSysConfigDlg(this);
    m_pSysConfigDlg->resize(720, 680);
    // The dialog is the receiver, so the connection ends by itself when the dialog is deleted.
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfo, m_pSysConfigDlg.data(),
            &KVSysConfigDlg::onDeviceListInfoResponse);
    m_pSysConfigDlg->setProperty("canMove", true);
    m_pSysConfigDlg->hide();
    m_pPlayOrderControl = new PlayOrderControl(this);
    m_pPlayOrderControl->hide();
    // The bars over the grid show as the pointer comes and take clicks only: a window manager
    // focused them as they showed, and the window's keys (F1, Esc) went to them.
    for (QWidget *bar : QList<QWidget *>{m_pFloatControl, m_pLayoutChooser, m_pPlayOrderControl}) {
        // setWindowFlags() replaces the whole set; the present flags are OR-ed in so that each bar
        // keeps the window type its own class chose.
        bar->setWindowFlags(bar->windowFlags() | Qt::WindowDoesNotAcceptFocus);
        bar->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_pPlaybackWidget = new KVPlaybackWidget(nullptr);
    m_pPlaybackWidget->hideListAndScale();
    m_pPlaybackWidget->hide();

    // The overlays are shown now, before this window: as tool windows made after its own X
    // window they are its transients, which a window manager keeps above it (plain windows made
    // before it went under it once it was raised: the recording notices were never seen).
    createWinId();
    m_pRecordIndicator = new KVUtilsWidget(this);
    m_pWatermark = new KVUtilsWidget(this);
    for (KVUtilsWidget *overlay : {m_pRecordIndicator, m_pWatermark}) {
        overlay->setWindowFlags(noticeFlags(false));
        overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_pRecordIndicator->show();
    // The watermark is the same class as the recording notice; its text comes from the source
    // configuration.
    m_pWatermark->setRecordStatus(5, 0, 0, 0, 0, video->waterMask(), false);
    m_pWatermark->show();

    for (QWidget *w : QList<QWidget *>{m_pShareScreenControl->toolMeetChat, m_pShareScreenControl->toolSelCam,
                                       m_pShareScreenControl->toolSelMic, m_pShareScreenControl->toolSelAudio})
        w->hide();
    for (QWidget *w : QList<QWidget *>{m_pShareScreenControl->toolVideo, m_pShareScreenControl->toolMicro,
                                       m_pShareScreenControl->toolAudio})
        w->setFixedWidth(56);
    ui->recordWidget->show();
    // With source type 2, the case meetingInfoChanged() calls ipCamera, the microphone and camera
    // controls go from the window and the share bar. meetingInfoChanged() makes the same test
    // again for the window's four buttons, so a change to the condition belongs in both places.
    if (video->videoSourceType() == 2) {
        for (QWidget *w : QList<QWidget *>{ui->toolMicro, ui->toolVideo, ui->toolSelCam, ui->toolSelMic,
                                           m_pShareScreenControl->toolVideo, m_pShareScreenControl->toolSelCam,
                                           m_pShareScreenControl->toolMicro, m_pShareScreenControl->toolSelMic})
            w->hide();
    }

    // The token is fetched once the window stands.
    QTimer::singleShot(kvIntervalMs(KVInterval::MeetingTokenStart), this,
                       [] { KVSpeechTranscriberManager::instance()->startTokenThread(); });
    // The id is compared in timerEvent() and cleared in closeEvent(); a value of 0 or less means
    // that no timer is running.
    m_nModeratorTimerId = startTimer(kvIntervalMs(KVInterval::MeetingModeratorTick), Qt::CoarseTimer);
    // The wheel handler and the destructor use both timers without a null test, so they must exist
    // for the window's whole life.
    m_pPatrolTimer = new QTimer(this);
    m_pCheckTimer = new QTimer(this);
}

// Called once, from the constructor. These are plain connections, so a second call would run each
// slot twice per signal, and a toggle such as onClickAudioPlay() would undo itself.
void KVMeetingWidget::makeConnections()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // The form leaves the window buttons' tips empty; a person hovering them gets words.
    ui->btnMenuMin->setToolTip(tr("Minimize"));
    ui->btnMenuMax->setToolTip(tr("Maximize"));
    connect(ui->btnMenuMin, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnMenuMax, &QToolButton::clicked, this, &KVMeetingWidget::onClickedMaxNormal);
    connect(ui->btnMenuClose, &QToolButton::clicked, this, &KVMeetingWidget::onClickedClose);
    connect(ui->toolSwitchView, &QToolButton::clicked, this, &KVMeetingWidget::onClickedViewSwitch);
    connect(ui->toolMore, &QToolButton::clicked, this, &KVMeetingWidget::onClickedMore);
    // This connection is not permanent: meetingInfoChanged() removes it and makes it again
    // according to the listening status.
    connect(ui->toolAudio, &QToolButton::clicked, this, &KVMeetingWidget::onClickAudioPlay);
    // Queued: the grid says so from its own full-screen window's key handler, and leaving full
    // screen destroys that window.
    connect(ui->meetingLayout, &KVMeetingLayoutWidget::exitFullScreen, this, &KVMeetingWidget::exitFullScreen,
            Qt::QueuedConnection);

    connect(m_pShareScreenControl->toolAudio, &QToolButton::clicked, this, &KVMeetingWidget::onClickAudioPlay);
    connect(m_pShareScreenControl->toolMeetChat, &QToolButton::toggled, this,
            &KVMeetingWidget::onClickedLeftTabChanged);
    connect(m_pShareScreenControl->toolMeetQuit, &QToolButton::clicked, this, &KVMeetingWidget::onClickedClose);

    // Queued: the centre says so before it lets go of the meeting, and a window closed at once
    // would still find itself in it and leave a second time.
    connect(centre, &KVMeetingCenter::quitMeetingReply, this, &QWidget::close, Qt::QueuedConnection);
    connect(centre, &KVMeetingCenter::stopMeetingReply, this, &QWidget::close, Qt::QueuedConnection);
    connect(centre, &KVMeetingCenter::meetingInfoChanged, this, &KVMeetingWidget::meetingInfoChanged);
    connect(centre, &KVMeetingCenter::meetingHBRsp, this, &KVMeetingWidget::meetingHBRsp);
    connect(centre, &KVMeetingCenter::normalMeeting, this, &KVMeetingWidget::normalMeeting);
    // SDK messages of all types come in through this one signal; receiveSdkDatagram() sorts out
    // the connection status and hands on the rest.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingWidget::receiveSdkDatagram);
    connect(m_pFloatControl, &KVFloatMeetingcontrol::onMainClickedFullscreen, this,
            &KVMeetingWidget::onClickedFullscreen);
    connect(m_pFloatControl, &KVFloatMeetingcontrol::exitFullScreen, this, &KVMeetingWidget::exitFullScreen);
    // A change reported by the speaker selecter runs the same toggle as the loudspeaker buttons,
    // so the icons and the SDK's state move together whichever control was used.
    connect(m_pSpeakerSelecter, &KVDeviceSelecter::deviceStatChanged, this, &KVMeetingWidget::onClickAudioPlay);
    connect(ui->statusWidget, &KVStatusWidget::sigChecked, ui->listWidget, &KVTranscriberListWidget::slotAutoTranscriber);

    // Own media, lock, mute all and recording.
    for (QToolButton *micro : {ui->toolMicro, m_pShareScreenControl->toolMicro})
        connect(micro, &QToolButton::clicked, this, &KVMeetingWidget::onClickedMicro);
    for (QToolButton *video : {ui->toolVideo, m_pShareScreenControl->toolVideo})
        connect(video, &QToolButton::clicked, this, &KVMeetingWidget::onClickedVideo);
    for (QToolButton *record : {ui->toolRecord, m_pShareScreenControl->toolRecord})
        connect(record, &QToolButton::clicked, this, &KVMeetingWidget::onClickedRecord);
    // The selecters share the slots of the microphone and camera buttons, so there is one place
    // where each device's state changes.
    connect(m_pMicSelecter, &KVDeviceSelecter::deviceStatChanged, this, &KVMeetingWidget::onClickedMicro);
    connect(m_pCameraSelecter, &KVDeviceSelecter::deviceStatChanged, this, &KVMeetingWidget::onClickedVideo);
    connect(centre, &KVMeetingCenter::mediaFlagsChanged, this, &KVMeetingWidget::mediaFlagsChanged);
    connect(centre, &KVMeetingCenter::onChangeVideo, this, &KVMeetingWidget::onChangeVideo);
    Ui::KVMeetingCurrentUserWidget *panel = m_pCurrentUserWidget->form();
    connect(panel->LockButton, &QPushButton::clicked, this, &KVMeetingWidget::onClickedLockMeeting);
    connect(panel->microButton, &QPushButton::clicked, this, &KVMeetingWidget::onClickedAllMute);
    connect(panel->unmuteButton, &QPushButton::clicked, this, &KVMeetingWidget::onClickedAllUnmute);

    // Sharing.
    connect(ui->toolShareScreen, &QToolButton::clicked, this, QOverload<>::of(&KVMeetingWidget::onStartDesktopShare));
    connect(ui->toolShareAppliction, &QToolButton::clicked, this, &KVMeetingWidget::onClickedShareScreen);
    // QOverload is needed because onStartDesktopShare() exists with and without an argument. The
    // value from the window panel goes to the int form, which startDesktopShareMode() calls as
    // well.
    connect(m_pEnumProcessWindows, &EnumProcessWindows::shareScreenClicked, this,
            QOverload<int>::of(&KVMeetingWidget::onStartDesktopShare));
    connect(m_pShareScreenControl->pushStopShare, &QPushButton::clicked, this, &KVMeetingWidget::onStopDesktopShare);
    connect(centre, &KVMeetingCenter::shareScreenRequset, this, &KVMeetingWidget::shareScreenRequset);
    connect(centre, &KVMeetingCenter::captureSourceChanged, this, &KVMeetingWidget::captureSourceChanged);

    // Layout, view and device controls.
    makeLayoutConnections();
    // Participant actions.
    makeActionConnections();
    // Side pages.
    makeWebConnections();
    // The transcript panel.
    makeSpeechConnections();
}

// Null in a watch-only window, for which the constructor makes no player; callers have to test it.
KVMediaPlayer *KVMeetingWidget::mediaPlayer() const { return m_pMediaPlayer.data(); }

// Takes the parts down in a fixed order: player and timers, transcription channels and their
// owners, the floating windows, the form, and last the return of the main window.
KVMeetingWidget::~KVMeetingWidget()
{
    // Left to Qt's parent ownership, the player would be deleted after this body had run, with the
    // form's pointers and the floating windows already gone. Deleting it here also takes it off
    // the parent's child list, so it is not deleted twice.
    delete m_pMediaPlayer;
    m_pMediaPlayer = nullptr;
    m_pPatrolTimer->stop();
    delete m_pPatrolTimer;
    m_pPatrolTimer = nullptr;
    m_pCheckTimer->stop();
    delete m_pCheckTimer;
    m_pCheckTimer = nullptr;
    // The manager lets go of every channel first; then the owners go, with their one list.
    KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
    speech->stopChannel(nullptr);
    emit speech->sigRelease();
    // A reference to the shared list, not a copy. Deleting the users without clear() would leave
    // dangling pointers in KVMineInfo, which outlives this window and may serve the next meeting.
    QList<KVUserInfo *> &owners = KVMineInfo::instance()->joinChannelUsers;
    qDeleteAll(owners);
    owners.clear();
    m_pCurrentUserWidget->hide();
    delete m_pCurrentUserWidget;
    m_pCurrentUserWidget = nullptr;
    // Widgets missing from this run, such as m_pPlayOrderControl, m_pEnumProcessWindows and
    // m_pSysConfigDlg, were given this window as parent and are deleted by the base class.
    closeAndDelete(m_pShareScreenControl);
    closeAndDelete(m_pFloatControl);
    closeAndDelete(m_pLayoutChooser);
    closeAndDelete(m_pMicSelecter);
    closeAndDelete(m_pCameraSelecter);
    closeAndDelete(m_pSpeakerSelecter);
    closeAndDelete(m_pRecordIndicator);
    closeAndDelete(m_pWatermark);
    closeAndDelete(m_pMeetingInfoDetail);
    closeAndDelete(m_pPlaybackWidget);
    m_pShareScreenControl = nullptr;
    m_pFloatControl = m_pLayoutChooser = nullptr;
    m_pMicSelecter = m_pCameraSelecter = m_pSpeakerSelecter = nullptr;
    m_pRecordIndicator = m_pWatermark = nullptr;
    m_pMeetingInfoDetail = nullptr;
    m_pPlaybackWidget = nullptr;
    // Frees the struct of pointers only. The form's widgets are children of this window and go in
    // the base class destructor, so nothing below may use ui.
    ui.reset();
    // Undoes hideMainWindow() from the constructor, so the user has a window again however the
    // meeting ended.
    if (QWidget *main = mainWindow())
        main->show();
}

// Keeps both values in members; the title itself is redrawn from the centre's name and id, not
// from these arguments.
void KVMeetingWidget::setMeetingServiceInfo(const QString &serviceCode, const QString &meetingName)
{
    m_strServiceCode = serviceCode;
    m_strMeetingName = meetingName;
    updateMeetingTitle();
}

void KVMeetingWidget::startDesktopShareMode(int mode) { onStartDesktopShare(mode); }

KVMeetingLayoutWidget *KVMeetingWidget::layoutWidget() const { return ui->meetingLayout; }

KVSysConfigDlg *KVMeetingWidget::sysConfigDlg() const { return m_pSysConfigDlg; }

// Embedded in its page the grid is an ordinary child, for which isWindow() is false. Full screen
// therefore means both that it is a window of its own and that it covers the screen.
bool KVMeetingWidget::isGridFullScreen() const
{
    return ui->meetingLayout->isWindow() && ui->meetingLayout->isFullScreen();
}

// In screen coordinates, since the floating bars are windows placed on the screen. mapToGlobal()
// works for the embedded grid and for the full-screen one. A 1000 x 600 grid whose corner lies at
// (200, 100) on the screen gives (200, 100, 1000 x 600).
QRect KVMeetingWidget::gridGlobalRect() const
{
    const KVMeetingLayoutWidget *grid = ui->meetingLayout;
    return QRect(grid->mapToGlobal(QPoint(0, 0)), grid->size());
}

// ---- messages of the SDK and the centre ----

void KVMeetingWidget::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nSession);
    // Everything except the connection status belongs to the media side.
    if (nMsgType != KVSdkMsg::kConnectStatus) {
        receiveMediaDatagram(nMsgType, datagram);
        return;
    }
    const KVConnectStatusNotify notify(datagram);
    if (notify.m_nConnectStatus != kConnectionLost)
        return;
    // Transcription stops and the meeting is left before the window closes. closeEvent() then
    // calls quitMeeting() again only if the centre still reports being in a meeting.
    KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
    KVMeetingCenter::instance()->quitMeeting(false);
    close();
}

// Only the two codes that say the meeting or the membership is gone have an effect; with other
// codes the method returns and the meeting goes on.
void KVMeetingWidget::meetingHBRsp(int code)
{
    QString text;
    if (code == kMeetingNotExist)
        text = tr("meeting is not exist.");
    else if (code == kUserNotInMeeting)
        text = tr("user is not in meeting.");
    else
        return;
    KVMessageBox::showMessage(nullptr, tr("Tip"), text, kNoticeMs, KVMessageBox::BottomRight);
    // The window closes with the centre's quit answer.
    KVMeetingCenter::instance()->quitMeeting(false);
}

// Brings the whole window into line with the centre's current information and can be run any
// number of times. Valid information updates the chair's controls, the lock and mute buttons, the
// sound and the grid; invalid information stops the grid's playback. The title, the user count and
// the page strip are refreshed in both cases.
void KVMeetingWidget::meetingInfoChanged()
{
    KV_LOG(KV_LOG_INFO, "meetingInfoChanged start");
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const KVMeetingInfo &info = centre->meetingInfo();
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    const QRect g = gridGlobalRect();
    m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
    updateMeetingTitle();
    Ui::KVMeetingCurrentUserWidget *panel = m_pCurrentUserWidget->form();
    panel->joinTitle->setText(tr("Join user(%1)").arg(info.lstJoinUser.size()));
    if (info.isValid()) {
        // Muting all, locking and recording belong to the chair. Visibility is set on each run, so
        // the controls appear or vanish when the chair changes during the meeting.
        const bool manager = centre->selfIsChair();
        for (QWidget *w : QList<QWidget *>{panel->microButton, panel->LockButton, panel->unmuteButton, ui->recordWidget,
                                           ui->toolRecord, m_pShareScreenControl->toolRecord})
            w->setVisible(manager);
        if (manager) {
            m_bRecording = info.nRecordStatus != 0;
            updateRecordStyle();
        }
        const bool ipCamera = KVVideoSourceInfo::instance()->videoSourceType() == 2;
        for (QWidget *w : QList<QWidget *>{ui->toolMicro, ui->toolVideo, ui->toolSelCam, ui->toolSelMic})
            w->setVisible(!ipCamera);
        panel->LockButton->setText(info.nLockStatus != 0 ? tr("Unlock Meeting") : tr("Lock Meeting"));
        const bool allMuted = info.nMuteStatus != 0;
        panel->microButton->setStyleSheet(QLatin1String(allMuted ? kMuteAllBlue : kMuteAllGrey));
        panel->unmuteButton->setStyleSheet(QLatin1String(allMuted ? kMuteAllGrey : kMuteAllBlue));
        // The sound is touched only when the centre's flag asks for it. Done on every signal, it
        // would overwrite a choice the user has just made with the loudspeaker button.
        if (centre->takeInfoChangedFlag()) {
            // Exactly one connection while listening, none while the meeting keeps this user deaf.
            disconnect(ui->toolAudio, &QToolButton::clicked, this, &KVMeetingWidget::onClickAudioPlay);
            // Status 0 means that the user may listen: the button is connected and the SDK's state
            // set to 1. With any other value the button stays disconnected, so a click on it
            // cannot turn the sound on.
            const bool listening = info.nListenStatus == 0;
            if (listening)
                connect(ui->toolAudio, &QToolButton::clicked, this, &KVMeetingWidget::onClickAudioPlay);
            CKvPlayerSdk::instance()->SetGlobalAudioStat(listening ? 1 : 0);
            setAudioIcons(listening);
        }
        KV_LOG(KV_LOG_INFO, "meetingInfoChanged updatePlayInfo start");
        grid->updatePlayInfo();
        KV_LOG(KV_LOG_INFO, "meetingInfoChanged updatePlayInfo end");
    } else {
        KV_LOG(KV_LOG_INFO, "meetingInfoChanged meetingLayout->stopPlay() start");
        // Information that is not valid describes no one to show, so playback stops with the same
        // argument closeEvent() uses.
        grid->stopPlay(-1);
        KV_LOG(KV_LOG_INFO, "meetingInfoChanged meetingLayout->stopPlay() end");
    }
    // Read last, after the grid has taken in the new information. With one page or none there is
    // nothing to turn, and the strip is disabled.
    m_pPlayOrderControl->setControlEnabled(grid->pageCount() > 1);
}

// Fits the meeting's name into the window's width, with the full name kept in the tip. A 1000
// pixel window leaves 1000 - 420 = 580: a name 500 wide is shown whole, one 700 wide is cut to 580
// with an ellipsis. It has to run again after each change of width, which resizeEvent() sees to.
void KVMeetingWidget::updateMeetingTitle()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const QString name = centre->meetingName();
    // Applies the style sheet's font now. Before the label is first shown it could still have the
    // default font, and the name would be measured with the wrong one.
    ui->meetingName->ensurePolished();
    const QFontMetrics metrics(ui->meetingName->font());
    // Negative in a window narrower than 420; at 400 it is -20, and qMax() below hands
    // elidedText() a 0 instead.
    const int room = width() - kTitleReserve;
    const QString shown =
        metrics.horizontalAdvance(name) > room ? metrics.elidedText(name, Qt::ElideRight, qMax(room, 0)) : name;
    ui->meetingName->setText(shown);
    ui->meetingName->setToolTip(name);
    ui->meetingID->setText(centre->meetingID());
}

// Clears the minimized bit and leaves the others, so a window that was maximized before comes back
// maximized.
void KVMeetingWidget::normalMeeting()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// ---- leaving and ending ----

void KVMeetingWidget::onClickedClose()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // Outside a meeting there is nothing to decide, so the window closes without a question.
    if (!centre->isInMeeting()) {
        KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
        close();
        return;
    }
    // A chair who is not just watching gets three answers: Ok, relabelled Stop, ends the meeting,
    // No leaves it, Cancel stays. Everyone else gets No and Cancel. onSureCloseAction() relies on
    // this meaning of the standard buttons, not on their labels.
    const bool mayEnd = centre->selfIsChair() && !m_bWatchOnly;
    auto *box = new KVMessageBox(nullptr);
    box->setMessageType(KVMessageBox::Question);
    box->setTitle(tr("Tip"));
    if (mayEnd) {
        box->setText(tr("Whether to withdraw from the meeting?"));
        box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        box->button(QDialogButtonBox::Ok)->setText(tr("Stop"));
        box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("redPushButton"));
        box->button(QDialogButtonBox::No)->setText(tr("Quit"));
    } else {
        box->setText(m_bWatchOnly ? tr("Whether to quit from the watch meeting?") : tr("Whether to quit from the meeting?"));
        box->setStandardButtons(QDialogButtonBox::No | QDialogButtonBox::Cancel);
        box->button(QDialogButtonBox::No)->setText(m_bWatchOnly ? tr("Quit Watch") : tr("Quit"));
    }
    box->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // Enter chooses leaving, so a chair cannot end the meeting for everybody by pressing the key
    // too quickly.
    box->button(QDialogButtonBox::No)->setDefault(true);
    // The answer is handled through this signal while exec() is still running, so exec()'s result
    // is not needed. With this window as receiver the connection vanishes if the window is deleted
    // first.
    connect(box, &KVMessageBox::clicked, this, &KVMeetingWidget::onSureCloseAction);
    // The question's loop runs the SDK's messages: a lost connection or the centre may close
    // (and delete) this window meanwhile; the box then closes with it and the answer is dropped.
    const QPointer<KVMeetingWidget> self(this);
    box->exec();
    if (!self)
        return;
}

// Ok ends the meeting and No leaves it, each followed by close(); Cancel matches neither branch
// and changes nothing. The transcription channels are stopped before the centre is told, as in the
// other ways out.
void KVMeetingWidget::onSureCloseAction(int nAnswer)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (nAnswer == QDialogButtonBox::Ok) {
        KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
        centre->stopMeeting(false);
        close();
    } else if (nAnswer == QDialogButtonBox::No) {
        KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
        centre->quitMeeting(false);
        close();
    }
}

// Acts only when both the service code and the meeting id are those of the current meeting, so a
// notice about another one is ignored. It then takes the close button's path, which still asks the
// user while the meeting is running.
void KVMeetingWidget::onQuitMeeting(QString strServiceCode, QString strMeetingID, int nCode)
{
    Q_UNUSED(nCode);
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (strServiceCode == centre->serviceCode() && strMeetingID == centre->meetingID())
        onClickedClose();
}

// The common end of the ways out, including a close that comes from the window manager and asks no
// question. It leaves the meeting and stops playback; the widgets are freed later, in the
// destructor.
void KVMeetingWidget::closeEvent(QCloseEvent *event)
{
    // The watermark is a window of its own, so it is taken off the screen here and not left until
    // the deferred deletion.
    m_pWatermark->hide();
    KVVideoSourceInfo::instance()->setSessionSourceFlag(false);
    // Below 0 when the timer stopped for good (KVMeetingWidgetSpeech.cpp).
    if (m_nModeratorTimerId > 0) {
        killTimer(m_nModeratorTimerId);
        // With -1 no timer event matches, and a second close event does not kill the timer again.
        m_nModeratorTimerId = -1;
    }
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // The slots that quit or stop the meeting themselves come through here as well; the test keeps
    // a meeting that has already been left from being left twice.
    if (centre->isInMeeting())
        centre->quitMeeting(false);
    ui->meetingLayout->stopPlay(-1);
    // Sent while the window still exists, so that a question open in onClickedClose() can end.
    // That method then returns without touching a member.
    emit centre->closeAllMessageBox();
    QWidget::closeEvent(event);
}

// ---- window states ----

void KVMeetingWidget::onClickedMin() { showMinimized(); }

// Asks the window for its state and not the button's isMax property, so a window maximized in some
// other way is still restored by the first click.
void KVMeetingWidget::onClickedMaxNormal()
{
    if (isMaximized())
        showMeetingNormal();
    else
        showMeetingMaximized();
}

// The button shows what its next click will do, so the picture, the property and the tip have to
// change together with the window's state. showMeetingNormal() is the counterpart.
void KVMeetingWidget::showMeetingMaximized()
{
    showMaximized();
    ui->btnMenuMax->setIcon(
        twoStateIcon(QStringLiteral(":/Image/normal_2.png"), QStringLiteral(":/Image/normal_2_hover.png")));
    ui->btnMenuMax->setProperty("isMax", true);
    ui->btnMenuMax->setToolTip(tr("Restore"));
}

void KVMeetingWidget::showMeetingNormal()
{
    showNormal();
    ui->btnMenuMax->setIcon(twoStateIcon(QStringLiteral(":/Image/max_2.png"), QStringLiteral(":/Image/max_2_hover.png")));
    ui->btnMenuMax->setProperty("isMax", false);
    ui->btnMenuMax->setToolTip(tr("Maximize"));
}

void KVMeetingWidget::onClickedFullscreen()
{
    if (isGridFullScreen())
        exitFullScreen();
    else
        enterFullScreen();
}

// Qt hides a widget whose window flags are set, so the two notices are shown again here. The float
// bar stays hidden: exitFullScreen() shows it afterwards, and only if the configuration allows the
// control.
void KVMeetingWidget::setOverlayFlags(bool onTop)
{
    m_pWatermark->setWindowFlags(noticeFlags(onTop));
    m_pRecordIndicator->setWindowFlags(noticeFlags(onTop));
    m_pFloatControl->setWindowFlags(floatBarFlags(onTop));
    m_pWatermark->show();
    m_pRecordIndicator->show();
}

// In the page both buttons have fixed pictures of 34 pixels. In full screen they have 30, the view
// button follows the grid's layout and the other button offers the way out.
void KVMeetingWidget::styleFloatControl(bool fullScreen)
{
    if (!fullScreen) {
        m_pFloatControl->setViewSwitchStyle(
            floatButtonSheet("toolSpeakerView", ":/Image/hualangshitu_normal.png", ":/Image/hualangshitu_hover.png", 34),
            tr("switch view"));
        m_pFloatControl->setFullScreenStyle(
            floatButtonSheet("toolFullScreen", ":/Image/quanpin_normal.png", ":/Image/quanpin_click.png", 34),
            tr("fullscreen"));
        return;
    }
    // layoutType() is tested as a set of bits, since other bits may be set along with SpeakLayout.
    // The button names the view it leads to: in the speaker layout it offers the gallery,
    // otherwise the speaker.
    if (ui->meetingLayout->layoutType() & KVMeetingLayout::SpeakLayout)
        m_pFloatControl->setViewSwitchStyle(
            floatButtonSheet("toolSpeakerView", ":/Image/hualangshitu_normal.png", ":/Image/hualangshitu_hover.png", 30),
            tr("gallery view"));
    else
        m_pFloatControl->setViewSwitchStyle(
            floatButtonSheet("toolSpeakerView", ":/Image/yjst_lone_normal.png", ":/Image/yjst_lone_hover.png", 30),
            tr("speaker view"));
    m_pFloatControl->setFullScreenStyle(
        floatButtonSheet("toolFullScreen", ":/Image/tcqp_lone_normal.png", ":/Image/tcqp_lone_hover.png", 30),
        tr("exit fullscreen"));
}

void KVMeetingWidget::placeBottomTool()
{
    // In the grid's own coordinates: the bar is the grid's child, in full screen and in the page.
    QWidget *bar = ui->widgetBottomTool;
    const KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // Along the lower edge over the full width: with a 1000 x 600 grid and a bar 50 high the
    // result is (0, 550, 1000 x 50).
    bar->setGeometry(0, grid->height() - bar->height(), grid->width(), bar->height());
}

QRect KVMeetingWidget::orderControlGeometry() const
{
    // Under the float bar, which holds the full-screen button at the same edge (the strip shows
    // while the pointer is over the grid and stood over that button), and no lower than the
    // bottom bar: at its own height where the grid has room, shorter in a small window.
    const KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // With a bottom bar of 60, a grid 900 high leaves 900 - 40 - 60 = 800, which is capped at 555;
    // a grid 500 high leaves 400, which is used as it is. When less is left than the strip's
    // minimum size hint, the hint wins and the strip reaches lower.
    const int room = grid->height() - kFloatBarHeight - ui->widgetBottomTool->height();
    const int height = qBound(m_pPlayOrderControl->minimumSizeHint().height(), room, kOrderControlHeight);
    return QRect(grid->mapToGlobal(QPoint(grid->width() - kOrderControlInset, kFloatBarHeight)),
                 QSize(kOrderControlInset, height));
}

// Takes the grid out of its page and makes it a window covering the primary screen; this window
// itself stays as it was. restoreGridPage() has to undo every change made to the grid here. Does
// nothing when the grid is already full screen.
void KVMeetingWidget::enterFullScreen()
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    if (isGridFullScreen())
        return;
    // The flag and the chooser's visibility are changed together, so the chooser does not count as
    // open after it has been hidden.
    m_bLayoutChooserShown = false;
    m_pLayoutChooser->hide();
    setOverlayFlags(true);
    // The primary screen's, wherever the window stands.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Makes the grid a top-level window and hides it until showFullScreen(). It comes before
    // setGeometry(), because only a window's geometry is read in screen coordinates.
    grid->setWindowFlags(Qt::Window);
    grid->setFixedSize(screen.size());
    grid->setFullScreen(true);
    grid->setGeometry(screen);
    grid->showFullScreen();
    styleFloatControl(true);
    // The bottom bar is a child of the grid and keeps its old place when the grid grows, so it is
    // moved to the new lower edge.
    placeBottomTool();
    // A tile that fills the grid was sized for the page and has to be fitted to the screen.
    if (grid->isItemMax())
        grid->fitMaximizedItem();
    onUtilsWidget();
}

void KVMeetingWidget::restoreGridPage()
{
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    // The type is no longer Qt::Window, so the grid can be a child again and isGridFullScreen()
    // becomes false.
    grid->setWindowFlags(m_nLayoutWindowFlags | Qt::SubWindow | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    grid->showNormal();
    // Back to the form's bounds, sized to its page: a fixed size here would hold the window at
    // the size it had (the page's minimum is the grid's).
    grid->setMinimumSize(50, 50);
    grid->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // In watch mode the side parts are hidden and the grid takes the size of the main area;
    // otherwise it takes that of the stack.
    grid->resize(m_bWatchOnly ? ui->widgetMain->size() : ui->stackedWidget->size());
    // Puts the grid back as page 0 and makes it the current page; without the second step the
    // stack could go on showing another page.
    ui->stackedWidget->insertWidget(0, grid);
    ui->stackedWidget->setCurrentIndex(0);
    grid->setFullScreen(false);
}

// The counterpart of enterFullScreen(). It returns at once when the grid is in its page, so Esc
// there has no effect.
void KVMeetingWidget::exitFullScreen()
{
    if (!isGridFullScreen())
        return;
    setOverlayFlags(false);
    restoreGridPage();
    styleFloatControl(false);
    placeBottomTool();
    // Read only after the grid is back in its page; taken earlier, it would be the screen's
    // rectangle and the float bar would be placed for full screen.
    const QRect g = gridGlobalRect();
    m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
    // setOverlayFlags() left the bar hidden, so it is shown here unless the configuration hides
    // the meeting control.
    if (!KVVideoSourceInfo::instance()->isHideDisplayMeetingControl())
        m_pFloatControl->show();
    onUtilsWidget();
}

// ---- the loudspeakers ----

void KVMeetingWidget::setAudioIcons(bool on)
{
    const QIcon icon = on ? twoStateIcon(QStringLiteral(":/Image/yangshenqi_normal.png"),
                                         QStringLiteral(":/Image/yangshenqi_hover.png"))
                          : twoStateIcon(QStringLiteral(":/Image/yangshenqi_close_normal.png"),
                                         QStringLiteral(":/Image/yangshenqi_close_normal_hover.png"));
    ui->toolAudio->setIcon(icon);
    m_pShareScreenControl->toolAudio->setIcon(icon);
}

// Flips the sound for the whole meeting. State 1 becomes 0 with the closed icons; state 0 becomes
// 1 - 0 = 1 with the open ones. The state is read from the SDK and not from the icons, because
// meetingInfoChanged() sets it too.
void KVMeetingWidget::onClickAudioPlay()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const int state = sdk->GetGlobalAudioStat();
    if (state != 1) {
        sdk->SetGlobalAudioStat(1 - state);
        setAudioIcons(true);
    } else {
        sdk->SetGlobalAudioStat(0);
        setAudioIcons(false);
    }
}

// ---- the left tool bar ----

void KVMeetingWidget::initToolWidget()
{
    // The selectors in setStyle() match on this property, so it is set before the style sheet is
    // applied; Qt does not re-evaluate a sheet when a property changes later.
    ui->midToolWidget->setProperty("flag", QStringLiteral("left"));
    setStyle(ui->midToolWidget, 0, QStringLiteral("#1CA0E4"), QStringLiteral("#2C3D59"), QStringLiteral("#2C3D59"),
             QStringLiteral("#A5ABB8"), QStringLiteral("#FFFFFF"));
    m_lstLeftButtons = {ui->meetingBtn, ui->meetingBtn1, ui->meetingBtn2};
    const QList<KVMenuInfo> menus = KVMeetingCenter::instance()->meetingWindowInfo().lstMenu;
    // Button 0 is the meeting itself, so button i takes menu entry i - 1. With five entries the
    // count is min(3, 6) = 3 and the first two are shown; with one entry it is 2 and the last
    // button is left untouched.
    const int count = qMin(m_lstLeftButtons.size(), menus.size() + 1);
    for (int i = 0; i < count; ++i) {
        QToolButton *button = m_lstLeftButtons[i];
        QPixmap normal, selected;
        if (i == 0) {
            normal.load(QStringLiteral(":/Image2/videocourt.png"));
            selected.load(QStringLiteral(":/Image2/videocourt_hover.png"));
        } else {
            // The pictures the main window downloaded for the entry, when it did.
            const KVMenuInfo &menu = menus[i - 1];
            button->setText(menu.strTitle);
            normal = loadMenuPicture(menu.strImgDefaultFile);
            selected = loadMenuPicture(menu.strImgHoverFile);
        }
        // Empty pictures are added too, so that index i in both lists belongs to button i even
        // when a download is missing.
        m_lstLeftPixNormal << normal;
        m_lstLeftPixSelected << selected;
        button->setIconSize(QSize(25, 25));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        if (i == 0) {
            button->setIcon(QIcon(selected));
            button->setChecked(true);
            button->setStyleSheet(QStringLiteral("QWidget{border-left:2px solid white;}"));
        } else {
            button->setIcon(QIcon(m_lstLeftPixNormal[i]));
        }
    }
}

void KVMeetingWidget::fitButtonsToTheirWords()
{
    // The width a button's words need with the font its style sheet gives it.
    const auto wordsWidth = [](QToolButton *button) {
        // The style sheet's font has to be in force before measuring, or the width would be that
        // of the default font.
        button->ensurePolished();
        return qMax(button->sizeHint().width(),
                    button->fontMetrics().horizontalAdvance(button->text()) + kButtonWordsMargin);
    };
    for (QToolButton *button : ui->widgetBottomTool->findChildren<QToolButton *>()) {
        if (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        const int need = wordsWidth(button);
        // Both limits are raised, since a maximum below the needed width would keep the button too
        // narrow. Icon-only and wordless buttons were skipped above.
        button->setMinimumWidth(qMax(button->minimumWidth(), need));
        button->setMaximumWidth(qMax(button->maximumWidth(), need));
    }
    // The strip is as wide as its widest entry's words, never narrower than the form made it.
    int strip = ui->widgetLeftTool->minimumWidth();
    for (QToolButton *button : m_lstLeftButtons)
        if (!button->text().isEmpty() && button->toolButtonStyle() != Qt::ToolButtonIconOnly)
            strip = qMax(strip, wordsWidth(button) + kStripBorder);
    ui->widgetLeftTool->setFixedWidth(strip);
}

// Gives the buttons under a widget whose flag property is "left" a normal look and a hover,
// pressed and checked look. The left padding equals the border width and the other sides get twice
// that: 3 gives a 3px border and left padding and 6px elsewhere, while the 0 passed by
// initToolWidget() gives none. Of the two colours in the first rule the later one, the argument,
// takes effect.
void KVMeetingWidget::setStyle(QWidget *widget, int borderWidth, QString borderColor, QString normalBgColor,
                               QString selectBgColor, QString normalTextColor, QString selectTextColor)
{
    const QString normal =
        QStringLiteral("QWidget[flag=\"left\"] QAbstractButton{border-style:none;border-radius:0px;"
                       "font:bold 12px \"Microsoft YaHei\";line-height:160px;padding:0px;"
                       "color:rgba(255,255,255,1);color:%1;background:%2;}")
            .arg(normalTextColor, normalBgColor);
    // Added after the normal rule so that the special states override it. The two numbers fill %1
    // and %2, then the three strings fill %3 to %5 in one pass.
    const QString selected =
        QStringLiteral("QWidget[flag=\"left\"] QAbstractButton:hover,QWidget[flag=\"left\"] QAbstractButton:pressed,"
                       "QWidget[flag=\"left\"] QAbstractButton:checked{border-style:solid;border-top-width:0px;"
                       "border-right-width:0px;border-bottom-width:0px;border-left-width:%1px;padding-top:%2px;"
                       "padding-right:%2px;padding-bottom:%2px;padding-left:%1px;border-color:%3;color:%4;"
                       "background:%5;}")
            .arg(borderWidth)
            .arg(borderWidth * 2)
            .arg(borderColor, selectTextColor, selectBgColor);
    widget->setStyleSheet(normal + selected);
}

// ---- pointer, keys and wheel ----

void KVMeetingWidget::placeFloatingBars(bool showFloatControl)
{
    const QRect g = gridGlobalRect();
    // Bars that are hidden are not moved and stay hidden, so whatever shows one has to place it
    // itself.
    if (m_pFloatControl->isVisible()) {
        m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
        if (showFloatControl)
            m_pFloatControl->show();
    }
    if (m_pLayoutChooser->isVisible()) {
        const int bar = ui->widgetBottomTool->height();
        // Directly above the bottom bar: with the grid at y 100, 600 high, and a bottom bar of 50,
        // the chooser starts at 100 + 600 - 40 - 50 = 610 and ends at 650, where the bottom bar
        // begins.
        m_pLayoutChooser->setGeometry(g.x(), g.y() + g.height() - kFloatBarHeight - bar, g.width(), kFloatBarHeight);
    }
    if (m_pPlayOrderControl->isVisible()) {
        const KVMeetingLayoutWidget *grid = ui->meetingLayout;
        m_pPlayOrderControl->setGeometry(orderControlGeometry());
    }
}

// Both calls test the grid's state themselves, so a repeated F1 or Esc does nothing. The event
// still goes to the base class.
void KVMeetingWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        exitFullScreen();
    else if (event->key() == Qt::Key_F1)
        enterFullScreen();
    QWidget::keyPressEvent(event);
}

void KVMeetingWidget::mousePressEvent(QMouseEvent *event)
{
    // A drag starts only outside the grid and only when the window is not maximized. The press is
    // kept in window coordinates, which kvDragWindow() gets along with the pointer's screen
    // position.
    if (event->button() == Qt::LeftButton && !isMaximized() && !gridGlobalRect().contains(event->globalPos())) {
        m_bDragging = true;
        m_ptPress = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void KVMeetingWidget::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_bDragging)
        kvDragWindow(this, m_ptPress, event->globalPos());
    // The bars are separate windows and do not move with this one, so they are placed again on
    // each move, which includes a drag.
    if (isVisible())
        placeFloatingBars(true);
    ui->meetingLayout->refreshPlayTitle();
    QWidget::mouseMoveEvent(event);
}

void KVMeetingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void KVMeetingWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget *title = ui->widgetTitle;
    // The position arrives in this window's coordinates and is mapped into the title bar's before
    // the test. Double clicks elsewhere do not change the window's size.
    if (title->isVisible() && title->rect().contains(title->mapFrom(this, event->pos())))
        onClickedMaxNormal();
    QWidget::mouseDoubleClickEvent(event);
}

void KVMeetingWidget::wheelEvent(QWheelEvent *event)
{
    // Qt gives the angle in eighths of a degree, and a usual wheel notch is 15 degrees: a delta of
    // 120 gives 120 * 0.125 / 15 = 1. Only the sign is used below, so a fast turn still moves one
    // step per event.
    const double steps = event->angleDelta().y() * 0.125 / 15;
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    if (grid->layoutType() & KVMeetingLayout::SpeakLayout) {
        if (steps > 0)
            grid->prevSpeakItems();
        else
            grid->nextSpeakItems();
    } else {
        // Turning the page by hand ends a running patrol, which would otherwise go on changing
        // pages; the strip is told so that it shows the same state.
        if (m_pPatrolTimer->isActive()) {
            m_pPatrolTimer->stop();
            m_pPlayOrderControl->setOrderType(false);
        }
        grid->turnPage(steps > 0 ? 1 : 3, false);
    }
    event->accept();
}

// Observes and does not interfere: the base class returns false, so the watched widget still
// receives the event.
bool KVMeetingWidget::eventFilter(QObject *watched, QEvent *event)
{
    KV_LOG(lcMeetingWidget, "event type: %s  object name: %s", kvDebugText(event->type()).constData(),
           kvDebugText(watched->objectName()).constData());
    return QWidget::eventFilter(watched, event);
}

// ---- geometry ----

void KVMeetingWidget::resizeEvent(QResizeEvent *event)
{
    // showEvent() placed the two panels for the old size, so they are hidden here. While the share
    // bar is visible they are left alone in both handlers.
    if (!m_pShareScreenControl->isVisible()) {
        m_pCurrentUserWidget->hide();
        m_pEnumProcessWindows->hide();
    }
    // Before the window is visible its geometry is not final; showEvent() does the first placing
    // instead.
    if (isVisible()) {
        updateMeetingTitle();
        placeFloatingBars(true);
        if (KVVideoSourceInfo::instance()->isHideDisplayMeetingControl())
            ui->widgetBottomTool->hide();
        placeBottomTool();
        onUtilsWidget();
    }
    QWidget::resizeEvent(event);
}

void KVMeetingWidget::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    if (!m_pShareScreenControl->isVisible()) {
        // The panels open at the right edge of the left strip and are as high as the main area;
        // their width is kept.
        const QPoint corner = ui->widgetLeftTool->mapToGlobal(ui->widgetLeftTool->rect().topRight());
        for (QWidget *w : QList<QWidget *>{m_pCurrentUserWidget, m_pEnumProcessWindows}) {
            w->move(corner);
            w->resize(w->width(), ui->widgetMain->height());
        }
    }
    const QRect g = gridGlobalRect();
    // When another page of the stack covers the grid, the bar is shrunk to nothing so that it does
    // not lie over that page.
    if (ui->meetingLayout->isVisible())
        m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
    else
        m_pFloatControl->setGeometry(0, 0, 0, 0);
    // Without a window manager no resize follows the show: the bar is placed here as well.
    placeBottomTool();
    QWidget::showEvent(event);
    onUtilsWidget();
    if (!m_bOverlaysOwned) {
        // Shown before this window was, the overlays were taken by the window manager as
        // transients of a window it did not have: shown again once it has it, they stay above.
        m_bOverlaysOwned = true;
        // Delay 0 runs this once control is back in the event loop, after the show has been dealt
        // with. With this window as context the call is dropped if the window goes first, and a
        // notice that is hidden by then stays hidden.
        QTimer::singleShot(0, this, [this] {
            for (KVUtilsWidget *overlay : {m_pRecordIndicator, m_pWatermark}) {
                if (overlay && overlay->isVisible()) {
                    overlay->hide();
                    overlay->show();
                }
            }
        });
    }
}

// Serves the two timers started with startTimer(), told apart by their ids. The QTimer members
// report through signals and do not come through here.
void KVMeetingWidget::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == m_nDefaultPageTimerId) {
        showDefaultPage();
    }
    if (id == m_nModeratorTimerId) {
        moderatorTick();
        return;
    }
    QWidget::timerEvent(event);
}
