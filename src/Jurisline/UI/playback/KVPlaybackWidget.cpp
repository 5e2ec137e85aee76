/*
 * Plays meeting recordings and live streams in a frameless window, with the SDK drawing into a
 * native child area. A meeting comes in through setMeetingInfo, which shows a list of recordings,
 * or through a web page whose clicks choose what to play. Each request to the SDK gets a number
 * that is kept as pending, and a numbered answer is accepted only while its number is pending. An
 * accepted answer becomes an stPlaybackItem, which playItem hands to startSession. From then on
 * messages are matched against m_nPlaySession, while m_nPlayState (0 stopped, 1 playing, 2 paused)
 * and m_nTotalTime drive the control bar. resetPlayback brings these back to the idle state.
 */
#include "Jurisline/UI/playback/KVPlaybackWidget.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/playback/PlaybackVolumeBar.h"
#include "Jurisline/UI/playback/UISliderWidget.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "platform/window/orx_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// Width in pixels beyond which showTitle shortens the title with an ellipsis.
constexpr int kTitleWidth = 300;

// SetPlayProperty's properties.
enum : int { kPropertySeek = 0, kPropertySpeed = 1, kPropertyVolume = 2, kPropertyPause = 6 };

// Play types of StartPlayMedia.
constexpr int kLivePlay = 1;
// startSession also branches on this value: only a recording gets a start offset and a start
// speed.
constexpr int kRecordPlay = 3;

// Turns a bare name into a resource path: "id" gives ":/Image/id.png".
QString img(const char *name) { return QStringLiteral(":/Image/%1.png").arg(QLatin1String(name)); }

void setPair(QToolButton *button, const char *normal, const char *active)
{
    kvSetButtonIcons(button, img(normal), img(active));
}

QToolButton *windowButton(QWidget *parent, const char *name, const char *icon, const char *hover,
                          const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumWidth(35);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    setPair(b, icon, hover);
    return b;
}

// The area the SDK's renderer draws into, an X window of its own. Qt paints nothing there: its
// painting on an exposure would cover the picture. The server fills what another window
// uncovers with the area's colour, and the renderer puts its picture back.
class KVRenderArea : public QWidget {
public:
    explicit KVRenderArea(QWidget *parent) : QWidget(parent)
    {
        // Gives the widget a window id of its own, which startSession passes to the SDK as the
        // drawing target.
        setAttribute(Qt::WA_NativeWindow);
        // Without this, Qt would turn the parents into native windows too as soon as this widget
        // becomes one.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        // Works together with the null paintEngine below: Qt then neither buffers this widget nor
        // paints on it, which leaves the drawing to the SDK.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    // WinIdChange comes again when Qt recreates the native window, so the colour is also set on
    // the new window and not just on the first.
    bool event(QEvent *event) override
    {
        // Only X windows take a background (offscreen test windows have no X id). The id as it
        // stands: asking winId() here would make a new window for one being destroyed.
        if (event->type() == QEvent::WinIdChange && internalWinId() != 0 &&
            QGuiApplication::platformName() == QLatin1String("xcb"))
            orxwin::SetWindowBackground(static_cast<OrxHwnd>(internalWinId()), kRenderAreaColour);
        return QWidget::event(event);
    }

private:
    // What rgba(9,22,41,0.8) over the window's ground gave when Qt painted it.
    static constexpr uint32_t kRenderAreaColour = 0x00374151;
};

// The icon is as large as the button, so the picture fills it without a margin.
QToolButton *barButton(QWidget *parent, const char *name, int w, int h)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(w, h);
    b->setIconSize(QSize(w, h));
    b->setAutoRaise(true);
    return b;
}

} // namespace

KVPlaybackWidget::KVPlaybackWidget(QWidget *parent) : QWidget(parent)
{
    buildForm();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // A range of 0 to 1 stands in until kPlayTotalTime brings the real length; resetPlayback goes
    // back to it.
    m_pSlider->setMaximum(1);

    m_pListView = new PlaybackListView(this);
    // The list is placed against this window here and again through followList whenever the window
    // moves or changes its state.
    m_pListView->followParent();
    m_pListView->hide();
    m_pScaleBar = new PlayScaleBar(this);
    m_pScaleBar->hide();
    m_pVolumeBar = new PlaybackVolumeBar(this);
    m_pVolumeBar->hide();

    connect(m_pBtnMin, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedMin);
    connect(m_pBtnMax, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedMaxNormal);
    connect(m_pBtnClose, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedClose);
    connect(m_pToolPlay, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedPlay);
    connect(m_pToolScale, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedScale);
    connect(m_pToolAudio, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedAudio);
    connect(m_pToolFullScreen, &QToolButton::clicked, this, &KVPlaybackWidget::onClickedFullScreen);
    connect(m_pListView, &PlaybackListView::onSelected, this, &KVPlaybackWidget::onSelected);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVPlaybackWidget::receiveSdkDatagram);
    connect(m_pSlider, &UISliderWidget::sliderReleased, this, &KVPlaybackWidget::onSliderReleased);
    connect(m_pScaleBar, &PlayScaleBar::scaleChanged, this, &KVPlaybackWidget::onScaleChanged);
    connect(m_pVolumeBar, &PlaybackVolumeBar::volumeChanged, this, &KVPlaybackWidget::onVolumeChanged);
    connect(this, &KVPlaybackWidget::sigClose, this, &KVPlaybackWidget::onClickedClose);
}

KVPlaybackWidget::~KVPlaybackWidget()
{
    // After a normal close m_nPlaySession is already -2 and this does nothing; it matters when the
    // window is deleted while still playing.
    stopSession();
    if (m_pListView) {
        m_pListView->close();
        delete m_pListView;
    }
}

// Builds the title bar on top and, below it, the left panel beside the play area with its control
// bar. The title bar and the panel are kept as members because setFullScreen hides and restores
// them.
void KVPlaybackWidget::buildForm()
{
    setObjectName(QStringLiteral("KVPlaybackWidget"));
    setWindowTitle(tr("Form"));
    resize(860, 570);
    setWindowOpacity(1.0);
    setStyleSheet(QStringLiteral("QWidget{color:white;}"
                                 "#labelTime{font-family:\"Microsoft YaHei UI\";font-size:9pt;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pTitleBar = new QWidget(this);
    m_pTitleBar->setObjectName(QStringLiteral("widgetTitle"));
    m_pTitleBar->setFixedHeight(40);
    m_pTitleBar->setAttribute(Qt::WA_StyledBackground);
    m_pTitleBar->setStyleSheet(QStringLiteral("#widgetTitle{background:rgba(33,54,92,1);}"));
    auto *title = new QHBoxLayout(m_pTitleBar);
    title->setSpacing(4);
    title->setContentsMargins(12, 0, 0, 0);
    m_pMeetingName = new QLabel(tr("Meeting Name"), m_pTitleBar);
    m_pMeetingName->setObjectName(QStringLiteral("meetingName"));
    m_pMeetingName->setStyleSheet(
        QStringLiteral("font-family:\"Microsoft YaHei UI\";font-size:20px;font-weight:bold;color:white;"));
    title->addWidget(m_pMeetingName);
    title->addSpacing(8);
    auto *iconId = new QLabel(m_pTitleBar);
    iconId->setObjectName(QStringLiteral("iconID"));
    iconId->setPixmap(QPixmap(img("id")));
    title->addWidget(iconId);
    m_pMeetingID = new QLabel(tr("Meeting ID"), m_pTitleBar);
    m_pMeetingID->setObjectName(QStringLiteral("meetingID"));
    m_pMeetingID->setStyleSheet(QStringLiteral("font-family:\"Microsoft YaHei UI\";font-size:14px;color:white;"));
    title->addWidget(m_pMeetingID);
    title->addStretch();
    auto *menu = new QWidget(m_pTitleBar);
    menu->setObjectName(QStringLiteral("widgetMenu"));
    auto *menuLayout = new QHBoxLayout(menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(0);
    m_pBtnMin = windowButton(menu, "btnMenuMin", "min_2", "min_2_hover", tr("minimize"));
    m_pBtnMax = windowButton(menu, "btnMenuMax", "max_2", "max_2_hover", tr("maximization"));
    m_pBtnClose = windowButton(menu, "btnMenuClose", "close_2", "close_2_hover", tr("close"));
    menuLayout->addWidget(m_pBtnMin);
    menuLayout->addWidget(m_pBtnMax);
    menuLayout->addWidget(m_pBtnClose);
    title->addWidget(menu);
    layout->addWidget(m_pTitleBar);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_pLeftPanel = new QWidget(content);
    m_pLeftPanel->setObjectName(QStringLiteral("meetingListWidget"));
    m_pLeftPanel->setFixedWidth(320);
    auto *leftLayout = new QVBoxLayout(m_pLeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_pStacked = new QStackedWidget(m_pLeftPanel);
    m_pStacked->setObjectName(QStringLiteral("stackedWidget"));
    // The stack starts empty: openRecordPage adds the web view and closeEvent takes it out again.
    m_pStacked->setMinimumHeight(390);
    leftLayout->addWidget(m_pStacked);
    contentLayout->addWidget(m_pLeftPanel);

    auto *play = new QWidget(content);
    play->setObjectName(QStringLiteral("playWidget"));
    auto *playLayout = new QVBoxLayout(play);
    playLayout->setContentsMargins(0, 0, 0, 0);
    playLayout->setSpacing(0);
    m_pRender = new KVRenderArea(play);
    m_pRender->setObjectName(QStringLiteral("renderWidget"));
    m_pRender->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch of 1 gives the picture all spare height, while the control bar below stays at 35
    // pixels.
    playLayout->addWidget(m_pRender, 1);

    auto *bar = new QWidget(play);
    bar->setObjectName(QStringLiteral("controlBar"));
    bar->setFixedHeight(35);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#controlBar{background:rgba(32,54,93,1);}"));
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 4);
    barLayout->setSpacing(0);
    m_pSlider = new UISliderWidget(bar);
    m_pSlider->setObjectName(QStringLiteral("wProcess"));
    m_pSlider->setFixedHeight(5);
    barLayout->addWidget(m_pSlider);
    barLayout->addStretch();
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(10, 0, 10, 0);
    m_pToolPlay = barButton(bar, "toolPlay", 20, 20);
    m_pToolPlay->setToolTip(tr("start play"));
    // The same pair that updatePlayButton shows whenever the state is not 1, so the button matches
    // the initial stopped state.
    setPair(m_pToolPlay, "luxiang_zanting", "luxiang_zanting_press");
    row->addWidget(m_pToolPlay);
    m_pLabelTime = new QLabel(QStringLiteral("00:00:00/00:00:00"), bar);
    m_pLabelTime->setObjectName(QStringLiteral("labelTime"));
    // 110 px wide as drawn in its own font; a wider fallback font must not cut the length off.
    m_pLabelTime->setMinimumWidth(110);
    m_pLabelTime->setFixedHeight(20);
    row->addWidget(m_pLabelTime);
    row->addStretch();
    m_pToolScale = new QToolButton(bar);
    m_pToolScale->setObjectName(QStringLiteral("toolScale"));
    m_pToolScale->setFixedSize(25, 16);
    m_pToolScale->setText(QStringLiteral("1.0"));
    m_pToolScale->setStyleSheet(
        QStringLiteral("#toolScale{font-family:\"微软雅黑\";font-size:9pt;background:rgba(9,22,51,1);border:none;}"));
    row->addWidget(m_pToolScale);
    m_pToolAudio = barButton(bar, "toolAudio", 20, 20);
    setPair(m_pToolAudio, "luxiang_yinliang", "luxiang_yinliang_press");
    row->addWidget(m_pToolAudio);
    m_pToolFullScreen = barButton(bar, "toolFullScreen", 20, 20);
    setPair(m_pToolFullScreen, "luxiang_quanpin", "luxiang_quanpin_press");
    row->addWidget(m_pToolFullScreen);
    barLayout->addLayout(row);
    playLayout->addWidget(bar);
    contentLayout->addWidget(play, 1);
    layout->addWidget(content, 1);
}

QString KVPlaybackWidget::titleText() const { return m_pMeetingName->text(); }

QString KVPlaybackWidget::formatTime(int seconds) { return uiSliderTimeText(seconds); }

bool KVPlaybackWidget::sessionCookieAllowed(const QUrl &url, const QUrl &integrationServer)
{
    return kvSessionCookieAllowed(url, integrationServer);
}

// Builds the proposed file name. Meeting 123 with the single record 45 gives "123-45.mp4", if
// kvPlainFileName leaves both as they are; with two records it is "123.mp4".
QString KVPlaybackWidget::downloadFileName(const QString &meetingId, const QList<QString> &records)
{
    QString name = kvPlainFileName(meetingId);
    // Covers a meeting id that is empty or has nothing usable left after kvPlainFileName, so the
    // name is never just ".mp4".
    if (name.isEmpty())
        name = QStringLiteral("recording");
    // The record goes into the name only when there is exactly one; with several, one file name
    // could not stand for them all.
    const QString record = records.size() == 1 ? kvPlainFileName(records.first()) : QString();
    if (!record.isEmpty())
        name += QLatin1Char('-') + record;
    return name + QStringLiteral(".mp4");
}

void KVPlaybackWidget::showTitle(const QString &text)
{
    m_pMeetingName->setText(m_pMeetingName->fontMetrics().elidedText(text, Qt::ElideRight, kTitleWidth));
}

// Reserves a number for a request and marks it pending, so that receiveSdkDatagram lets the answer
// through. With a map it also stores a copy of m_meetingInfo, which onRecordList compares on
// arrival; m_meetingInfo must therefore be set before the call.
int KVPlaybackWidget::request(QMap<int, KVMeetingInfo> *map)
{
    const int seq = currentPlaySession();
    if (map)
        map->insert(seq, m_meetingInfo);
    m_lstPendingSeq.append(seq);
    return seq;
}

// ---- the modes ----

void KVPlaybackWidget::openRecordPage(QString strUrl, QString strTitle)
{
    // Only asks for the stop. m_nPlaySession keeps its number, so the stop's answer can still be
    // matched and reset the control bar.
    stopSession();
    m_nPlayState = 0;
    m_nTotalTime = 0;
    setWindowTitle(strTitle);
    m_strPageUrl = strUrl;
    showTitle(strTitle);
    m_pMeetingID->clear();
    m_pListView->hide();
    m_pLeftPanel->show();
    // Remembered apart from the panel's visibility, because full screen hides the panel and has to
    // know whether to bring it back.
    m_bPanelShown = true;

    // The view is built once and used again for later pages until closeEvent drops it; the next
    // call then builds and connects a new one.
    if (!m_pPageView) {
        m_pPageView = new KVWebView(m_pLeftPanel);
        m_pPageView->setContextMenuPolicy(Qt::NoContextMenu);
        QWebEngineSettings *settings = m_pPageView->settings();
        for (QWebEngineSettings::WebAttribute a :
             {QWebEngineSettings::AutoLoadImages, QWebEngineSettings::JavascriptEnabled,
              QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::JavascriptCanAccessClipboard,
              QWebEngineSettings::LinksIncludedInFocusChain, QWebEngineSettings::PluginsEnabled,
              QWebEngineSettings::ShowScrollBars, QWebEngineSettings::LocalStorageEnabled})
            settings->setAttribute(a, true);
        m_pStacked->addWidget(m_pPageView);
        m_pStacked->setCurrentWidget(m_pPageView);
        // The page drives the window through these three signals: play a recording, watch a live
        // meeting, download recordings.
        connect(m_pPageView, &KVWebView::recordClickRecordPlay, this, &KVPlaybackWidget::onClickRecordList);
        connect(m_pPageView, &KVWebView::meetingWatch, this, &KVPlaybackWidget::onStartMeetingWatch);
        connect(m_pPageView, &KVWebView::meetingRecordDownload, this, &KVPlaybackWidget::onMeetingRecordDownload);
    }

    // fromUserInput also accepts an address typed without a scheme and completes it.
    const QUrl url = QUrl::fromUserInput(strUrl);
    // The session id is the user's login at the integration server: no other host gets it, and
    // no page script reads it. The view takes messages only from the page it was told to load.
    m_pPageView->loadWithSessionCookie(url, "record page");
}

void KVPlaybackWidget::setMeetingInfo(KVMeetingInfo meeting)
{
    stopSession();
    m_nPlayState = 0;
    m_nTotalTime = 0;
    m_pLeftPanel->hide();
    m_bPanelShown = false;
    // Must be set before request below, which copies it as the meeting the answer belongs to.
    m_meetingInfo = meeting;
    setWindowTitle(tr("Meeting:%1").arg(m_meetingInfo.strMeetingID));
    m_pMeetingName->setText(m_meetingInfo.strMeetingName);
    m_pMeetingID->setText(m_meetingInfo.strMeetingID);
    // Filed in the list map, so the answer fills the recording list and does not start playing by
    // itself.
    const int seq = request(&m_mapListReq);
    CMeetingBaseInfo base;
    base.m_strDomainCode = m_meetingInfo.strDomainCode.toStdString();
    base.m_nID = m_meetingInfo.strMeetingID.toInt();
    CKvPlayerSdk::instance()->GetMeetingRecord(seq, base);
}

void KVPlaybackWidget::hideListAndScale()
{
    m_pListView->hide();
    m_pToolScale->hide();
    // Clearing the flag matters as much as hiding: showEvent would otherwise bring the list back
    // the next time the window is shown.
    m_bListShown = false;
}

void KVPlaybackWidget::onClickRecordList(QString &strMeetingID, QString &strMeetingDomainCode,
                                         QString &strRecordID, QString &strTitle)
{
    stopSession();
    m_nPlayState = 0;
    m_nTotalTime = 0;
    // Cleared first so that no field of the previous meeting survives in the copy that
    // onRecordList compares.
    m_meetingInfo.clear();
    m_meetingInfo.strMeetingID = strMeetingID;
    m_meetingInfo.strDomainCode = strMeetingDomainCode;
    // onRecordList picks the entry to play by this id.
    m_meetingInfo.nRecordID = strRecordID.toInt();
    m_meetingInfo.strMeetingName = strTitle;
    showTitle(strTitle);
    m_pMeetingID->setText(strMeetingID);
    // Filed in the record map, not the list map: the same SDK request is sent, but its answer
    // plays the chosen record instead of filling the list.
    const int seq = request(&m_mapRecordReq);
    CMeetingBaseInfo base;
    base.m_strDomainCode = strMeetingDomainCode.toStdString();
    base.m_nID = strMeetingID.toInt();
    CKvPlayerSdk::instance()->GetMeetingRecord(seq, base);
}

void KVPlaybackWidget::onStartMeetingWatch(QString &strMeetingID, QString &strDomainCode, QString &strTitle)
{
    stopSession();
    m_nPlayState = 0;
    m_nTotalTime = 0;
    showTitle(strTitle);
    m_pMeetingID->setText(strMeetingID);
    // No map here: a live answer is not compared with a meeting, only its number has to be
    // pending.
    const int seq = request(nullptr);
    KVMeetingLiveUrlRequest live;
    // The number travels both inside the JSON and as the call's own argument, and both must be the
    // same.
    live.nRequestSession = seq;
    live.strUserTokenID = KVMineInfo::instance()->userInfo().strUserTokenID;
    live.strMeetingDomainCode = strDomainCode;
    live.strMeetingID = strMeetingID;
    QByteArray json;
    live.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kLiveUrlRequest, seq, json.constData());
}

QString KVPlaybackWidget::chooseRecordingFile(const QString &meetingId, const QString &saveDirectory,
                                              const QList<QString> &records)
{
    // The folder was checked by the page view already; a direct caller gets the same check.
    const QString folder = kvPageSaveDirectory(saveDirectory, QDir::homePath(), kvClientDownloadDir());
    const QString proposed = QDir(folder).filePath(downloadFileName(meetingId, records));
    // The call blocks until the user decides and returns an empty string when the dialog is
    // cancelled.
    return QFileDialog::getSaveFileName(nullptr, tr("Open Directory"), proposed, tr("Text File (*.mp4)"));
}

void KVPlaybackWidget::onMeetingRecordDownload(QString &strMeetingID, QString &strDomainCode,
                                               QString &strSaveDirectory, QList<QString> &lstRecord)
{
    QString chosen = chooseRecordingFile(strMeetingID, strSaveDirectory, lstRecord);
    // A cancelled dialog ends the matter here, and no download is announced.
    if (chosen.isEmpty())
        return;
    // Copies go into the signal, so the caller's arguments stay as they came whatever a receiver
    // does with them.
    QString meeting = strMeetingID;
    QString domain = strDomainCode;
    QList<QString> records = lstRecord;
    emit meetingRecordDownload(meeting, domain, chosen, records);
}

// ---- playing ----

void KVPlaybackWidget::stopSession()
{
    // No session (-2) has nothing to stop.
    if (m_nPlaySession > 0)
        CKvPlayerSdk::instance()->StopPlayBySessionID(m_nPlaySession);
}

// Ends the current session and starts a new one. The session number is stored before the SDK is
// called, so that its messages can be matched; the state becomes playing at once, without waiting
// for the start answer, which can still undo it.
void KVPlaybackWidget::startSession(int playMode, const QString &url, const QString &text, int beginOffset)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    sdk->SetGlobalAudioStat(1);
    m_nPlayState = 0;
    // Must come before m_nPlaySession gets its new number, or the number of the running session
    // would be lost and it could not be stopped.
    stopSession();
    // What plays is what the bar shows: a new session starts at the start speed.
    m_pToolScale->setText(QStringLiteral("1.0"));
    m_pScaleBar->reset();
    CPlayParams p;
    // From here on messages of the old session no longer match. If 41 is replaced by 42, the late
    // stop answer for 41 is ignored instead of resetting the new play.
    m_nPlaySession = currentPlaySession();
    p.m_nSessionID = m_nPlaySession;
    p.m_nPlayMode = playMode;
    // The condition is the whole "or": a live stream gets 1 in any case, a recording only when
    // fixedPlayMode is not 0.
    p.m_nTSType = playMode == kLivePlay || KVPlayParamConfigInfo::instance()->fixedPlayMode() != 0 ? 1 : 0;
    p.m_strUrl = url.toStdString();
    p.m_strOptionText = text.toStdString();
    // winId creates the native window if it does not exist yet, so the SDK gets a valid target
    // even on the first play.
    p.m_hWnd = static_cast<intptr_t>(m_pRender->winId());
    p.m_bEnableVideo = 1;
    p.m_bEnableAudio = 1;
    // For a live stream both fields keep the defaults of CPlayParams.
    if (playMode == kRecordPlay) {
        p.m_nStartTime = beginOffset;
        p.m_fScale = static_cast<float>(m_dStartSpeed);
    }
    if (!sdk->StartPlayMedia(&p)) {
        // A refused start gives no answer: it fails here, as a failed answer would.
        KV_LOG(KV_LOG_ERROR, "play session %d not started", m_nPlaySession);
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("start playback failed"), 5000, 1);
        resetPlayback();
        updatePlayButton();
        return;
    }
    m_nPlayState = 1;
    updatePlayButton();
}

void KVPlaybackWidget::playItem(const stPlaybackItem &item)
{
    startSession(kRecordPlay, item.strPlaybackUrl, m_meetingInfo.strMeetingID, item.nBeginOffset);
}

void KVPlaybackWidget::playRealUrl(QString url, QString tip)
{
    startSession(kLivePlay, url, tip, 0);
}

void KVPlaybackWidget::onSelected(stPlaybackItem item)
{
    // Kept so that the play button can start the same item again after it has stopped.
    m_curItem = item;
    playItem(item);
}

// Returns the control bar to idle after a stop, a failed start or a close. It sends no stop, so a
// session that is still running has to be stopped first, while its number is known.
void KVPlaybackWidget::resetPlayback()
{
    // -2 means no session. The checks for a number above 0 then keep stop, speed and volume calls
    // from reaching the SDK.
    m_nPlaySession = -2;
    m_nPlayState = 0;
    // Zeroed before showPlayTime, which with a total of 0 sets the slider back to 0 and shows a
    // zero length.
    m_nTotalTime = 0;
    showPlayTime(0);
    updatePlayButton();
    m_pSlider->setMaximum(1);
    m_pToolScale->setText(QStringLiteral("1.0"));
    m_pScaleBar->reset();
    m_pVolumeBar->reset();
}

void KVPlaybackWidget::updatePlayButton()
{
    if (m_nPlayState == 1)
        setPair(m_pToolPlay, "luxiang_kaishi", "luxiang_kaishi_press");
    else
        setPair(m_pToolPlay, "luxiang_zanting", "luxiang_zanting_press");
}

// Shows the position on the slider and in the label. A total of 0 means that no length is known:
// the slider then stays at 0 while the elapsed time is still written.
void KVPlaybackWidget::showPlayTime(int seconds)
{
    if (m_nTotalTime != 0) {
        m_pSlider->setValue(seconds, false);
        m_pLabelTime->setText(formatTime(seconds) + QLatin1Char('/') + formatTime(m_nTotalTime));
    } else {
        m_pSlider->setValue(0, true);
        m_pLabelTime->setText(formatTime(seconds) + QStringLiteral("/00:00:00"));
    }
}

void KVPlaybackWidget::onClickedPlay()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    switch (m_nPlayState) {
    case 0:
        // Stopped means there is nothing to resume, so a new session starts from the item's own
        // offset.
        playItem(m_curItem);
        break;
    case 1:
        m_nPlayState = 2;
        updatePlayButton();
        // The same property pauses with 1 and resumes with 0.
        sdk->SetPlayProperty(kPropertyPause, m_nPlaySession, 1, 0);
        break;
    // In practice state 2, paused: the session still exists, so playing goes on where it stopped.
    default:
        m_nPlayState = 1;
        updatePlayButton();
        sdk->SetPlayProperty(kPropertyPause, m_nPlaySession, 0, 0);
        break;
    }
}

void KVPlaybackWidget::onSliderReleased(int position)
{
    // When stopped there is no playing session to seek in, so the release has no effect.
    if (m_nPlayState == 0)
        return;
    // A seek out of pause counts as playing again: the state goes from 2 to 1 and no separate
    // resume is sent.
    m_nPlayState = 1;
    updatePlayButton();
    CKvPlayerSdk::instance()->SetPlayProperty(kPropertySeek, m_nPlaySession, position, 0);
}

void KVPlaybackWidget::onScaleChanged(double scale)
{
    m_pToolScale->setText(QString::number(scale, 'f', 1));
    // Without a session only the label changes, and startSession puts it back to 1.0 when the next
    // play begins.
    if (m_nPlaySession > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropertySpeed, m_nPlaySession, static_cast<int>(scale), 0);
}

void KVPlaybackWidget::onVolumeChanged(int volume)
{
    if (volume != 0)
        setPair(m_pToolAudio, "luxiang_yinliang", "luxiang_yinliang_press");
    else
        setPair(m_pToolAudio, "luxiang_jinyin", "luxiang_jinyin_press");
    // The icon above changes in any case; the SDK is told only when there is a session to apply
    // the volume to.
    if (m_nPlaySession > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropertyVolume, m_nPlaySession, volume, 0);
}

// ---- the SDK's messages ----

void KVPlaybackWidget::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    // A hidden window takes no messages, so an answer that arrives after closing cannot start a
    // play nobody sees.
    if (!isVisible())
        return;
    // -1 marks messages that answer no numbered request. Any other number must be one that this
    // window asked for, which keeps out answers meant for other users of the dispatch centre, such
    // as the size answers for downloads.
    if (nSession != -1 && !m_lstPendingSeq.contains(nSession))
        return;
    // A number is good for one answer: a second message with the same number is dropped above.
    m_lstPendingSeq.removeOne(nSession);

    switch (nMsgType) {
    case KVSdkMsg::kRecordInfoAnswer: {
        const KVMeetingRecordInfoRsp reply(datagram);
        if (reply.nResultCode != 0)
            return;
        stPlaybackItem item;
        item.strPlaybackUrl = reply.playbackUrlInfo.strPlaybackUrl;
        // playItem passes this offset on as the session's start time.
        item.nBeginOffset = reply.playbackUrlInfo.nBeginOffset;
        m_curItem = item;
        playItem(item);
        return;
    }
    case KVSdkMsg::kRecordListAnswer:
        onRecordList(nSession, datagram);
        return;
    case KVSdkMsg::kPlayStartAnswer: {
        const KVPlayerPlayRsp reply(datagram);
        // Skips answers for sessions already replaced, and for -2, when nothing is playing.
        if (reply.m_nServiceSessionID != m_nPlaySession || m_nPlaySession <= 0)
            return;
        // The state was set to playing when the start was sent, so a failure has to take it back.
        if (reply.nResultCode != 0) {
            KVMessageBox::showMessage(nullptr, tr("Tip"), tr("start playback failed"), 5000, 1);
            resetPlayback();
            updatePlayButton();
        } else {
            m_nPlayState = 1;
            updatePlayButton();
        }
        return;
    }
    case KVSdkMsg::kPlayStopAnswer: {
        KVStopPlayerPlayRsp reply;
        reply.parse(datagram);
        // Only the stop of the current session resets the bar. When a new item replaces a playing
        // one, the old session's answer arrives after m_nPlaySession has changed and must not
        // touch the new play.
        if (reply.m_nServiceSessionID == m_nPlaySession && m_nPlaySession > 0)
            resetPlayback();
        return;
    }
    case KVSdkMsg::kPlayTime: {
        const KVPlayerPlayTime time(datagram);
        if (time.m_nServiceSessionID != m_nPlaySession || m_nPlaySession <= 0)
            return;
        showPlayTime(time.m_nPlayTime);
        // A recording that reached its end stays there with its last picture; the button offers
        // to play it again, which starts it anew from the start.
        if (m_nTotalTime > 0 && time.m_nPlayTime >= m_nTotalTime && m_nPlayState != 0) {
            // Only the state changes. m_nPlaySession stays, so startSession stops this session
            // when the button is pressed again.
            m_nPlayState = 0;
            updatePlayButton();
        }
        return;
    }
    case KVSdkMsg::kPlayTotalTime: {
        const KVPlayerTotalTime total(datagram);
        if (total.m_nServiceSessionID != m_nPlaySession || m_nPlaySession <= 0)
            return;
        // The length is the difference of the two: a start of 100 and an end of 3700 give 3600.
        // The slider then runs from 0 to that length.
        m_nTotalTime = total.m_nEndTime - total.m_nStartTime;
        m_pSlider->setMaximum(m_nTotalTime);
        showPlayTime(0);
        return;
    }
    case KVSdkMsg::kLiveUrlAnswer: {
        const KVMeetingLiveUrlResponse reply(datagram);
        if (reply.nResultCode != 0)
            return;
        stPlaybackItem item;
        item.strPlaybackUrl = reply.strMeetingHdUrl;
        // Stored as the current item, so the play button can start the stream again after a stop.
        m_curItem = item;
        playItem(item);
        return;
    }
    default:
        return;
    }
}

// Handles the answer to both kinds of record request. The map that holds the number tells which it
// was: the list map fills the list, the record map plays the chosen record.
void KVPlaybackWidget::onRecordList(int nSession, const QByteArray &datagram)
{
    const KVMeetingRecordRsp reply(datagram);
    // An answer for a meeting the user has left is dropped.
    const auto list = m_mapListReq.constFind(nSession);
    if (list != m_mapListReq.constEnd() && list.value() == m_meetingInfo) {
        QList<stPlaybackItem> items;
        if (reply.nResultCode == 0) {
            // One row for each time span, not for each recording: two entries with 2 and 3 spans
            // give 5 rows. The spans of one entry share its address and offset, and an entry
            // without spans gives no row.
            for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList)
                for (const PlaybackTimeInfo &span : entry.playbackTimeInfo)
                    items.append({entry.strPlaybackUrl, entry.nBeginOffset, span.strStartTime, span.strEndTime});
        }
        // Makes the first row the one the play button starts before the user has selected any.
        if (!items.isEmpty())
            m_curItem = items.first();
        // Called even with no items, so a failed or empty answer does not leave the previous
        // meeting's rows as the input.
        m_pListView->setItems(items);
    }
    const auto record = m_mapRecordReq.constFind(nSession);
    if (record != m_mapRecordReq.constEnd() && record.value() == m_meetingInfo && reply.nResultCode == 0) {
        for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList) {
            if (entry.nRecordID != m_meetingInfo.nRecordID)
                continue;
            stPlaybackItem item{entry.strPlaybackUrl, entry.nBeginOffset, QString(), QString()};
            // The item takes the times of the last span only; an entry without spans leaves them
            // empty, and last() must not be called on an empty list.
            if (!entry.playbackTimeInfo.isEmpty()) {
                item.strStartTime = entry.playbackTimeInfo.last().strStartTime;
                item.strEndTime = entry.playbackTimeInfo.last().strEndTime;
            }
            m_curItem = item;
            playItem(item);
            // One match is enough: playing a second one would stop the first at once.
            break;
        }
    }
    // Removed whatever the outcome, since the number will not be answered again. The two iterators
    // above must not be used after this.
    m_mapListReq.remove(nSession);
    m_mapRecordReq.remove(nSession);
}

// ---- the window ----

void KVPlaybackWidget::onClickedScale()
{
    m_pScaleBar->show();
    const QPoint at = m_pToolScale->mapToGlobal(QPoint(0, 0));
    // In screen coordinates, so that the bar ends where the button begins: a button at (500, 400)
    // puts it at (460, 280), 60 wide and 120 high, reaching down to 400.
    m_pScaleBar->setGeometry(at.x() - 40, at.y() - 120, 60, 120);
}

void KVPlaybackWidget::onClickedAudio()
{
    const QPoint at = m_pToolAudio->mapToGlobal(QPoint(0, 0));
    // Worked out like the speed bar: a button at (500, 400) puts it at (495, 280), again ending at
    // the button's top edge.
    m_pVolumeBar->setGeometry(at.x() - 5, at.y() - 120, 30, 120);
    m_pVolumeBar->show();
}

void KVPlaybackWidget::onClickedFullScreen() { setFullScreen(!isFullScreen()); }

// Switches to full screen or back. It may be called when the window is already in the wanted
// state, as the keys do; going back then just shows it again as maximized or normal.
void KVPlaybackWidget::setFullScreen(bool on)
{
    if (on) {
        m_pTitleBar->hide();
        m_pLeftPanel->hide();
        showFullScreen();
        setPair(m_pToolFullScreen, "luxiang_tuichuquanpin", "luxiang_tuichuquanpin_press");
        // Both bars were placed at a screen position when they were opened and do not follow the
        // buttons, so they are hidden when the layout changes.
        m_pScaleBar->hide();
        m_pVolumeBar->hide();
    } else {
        m_pTitleBar->show();
        // The panel comes back only where a page shows in it.
        m_pLeftPanel->setVisible(m_bPanelShown);
        // Full screen replaces the maximized state, so the window could not tell what it was
        // before; the property on the button remembers it.
        if (m_pBtnMax->property("isMax").toBool())
            showMeetingMaximized();
        else
            showMeetingNormal();
        setPair(m_pToolFullScreen, "luxiang_quanpin", "luxiang_quanpin_press");
    }
    followList();
}

void KVPlaybackWidget::onClickedMin() { showMinimized(); }

void KVPlaybackWidget::onClickedMaxNormal()
{
    if (!isMaximized())
        showMeetingMaximized();
    else
        showMeetingNormal();
    // The window has a new size and place, so the list has to be placed again.
    followList();
}

void KVPlaybackWidget::showMeetingMaximized()
{
    showMaximized();
    setPair(m_pBtnMax, "normal_2", "normal_2_hover");
    // Read by setFullScreen(false) to choose between maximized and normal.
    m_pBtnMax->setProperty("isMax", true);
    m_pScaleBar->hide();
    m_pVolumeBar->hide();
}

void KVPlaybackWidget::showMeetingNormal()
{
    showNormal();
    setPair(m_pBtnMax, "max_2", "max_2_hover");
    m_pBtnMax->setProperty("isMax", false);
}

void KVPlaybackWidget::onClickedClose()
{
    // closeEvent does the rest: every way of closing stops the play.
    close();
}

void KVPlaybackWidget::closeEvent(QCloseEvent *event)
{
    // Has to come before resetPlayback, which sets the session number to -2 and so leaves nothing
    // to stop.
    stopSession();
    m_nPlayState = 0;
    m_nTotalTime = 0;
    if (m_pPageView) {
        m_pStacked->removeWidget(m_pPageView);
        m_pPageView->close();
        // Deleted later and not at once, because the close may have been set off from within one
        // of the view's own signals.
        m_pPageView->deleteLater();
        // Tells openRecordPage to build a new view next time instead of using the one about to be
        // deleted.
        m_pPageView = nullptr;
    }
    resetPlayback();
    hide();
    // Sent after the reset and the hiding, so a receiver finds the window already idle.
    emit playbackClosed();
    QWidget::closeEvent(event);
}

void KVPlaybackWidget::followList()
{
    if (m_pListView)
        m_pListView->followParent();
}

void KVPlaybackWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followList();
    // The list gets its position first and is then shown, or left hidden, as m_bListShown says.
    m_pListView->setVisible(m_bListShown);
}

void KVPlaybackWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // m_bListShown is left alone, so showEvent can bring the list back together with the window.
    m_pListView->hide();
}

void KVPlaybackWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    followList();
}

void KVPlaybackWidget::keyPressEvent(QKeyEvent *event)
{
    // Escape outside full screen changes little: setFullScreen restores the state that the isMax
    // property holds.
    if (event->key() == Qt::Key_Escape)
        setFullScreen(false);
    else if (event->key() == Qt::Key_F1)
        setFullScreen(true);
    QWidget::keyPressEvent(event);
}

void KVPlaybackWidget::mousePressEvent(QMouseEvent *event)
{
    // A maximized window is not dragged. The press point is kept in window coordinates for
    // kvDragWindow.
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        m_bPressed = true;
        m_ptPress = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void KVPlaybackWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked as well as the flag, in case the release went elsewhere. The list is
    // moved along only when kvDragWindow returns true.
    if (m_bPressed && (event->buttons() & Qt::LeftButton) &&
        kvDragWindow(this, m_ptPress, event->globalPos()))
        followList();
    QWidget::mouseMoveEvent(event);
}

void KVPlaybackWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_bPressed = false;
    QWidget::mouseReleaseEvent(event);
}
