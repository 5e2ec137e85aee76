#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCaptureCommand.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "platform/window/orx_window.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QMoveEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace {

// SDK play properties.
constexpr int kPropSeek = 0;
constexpr int kPropSpeed = 1;
constexpr int kPropVolume = 2;
constexpr int kPropMute = 3;
constexpr int kPropFill = 4;
constexpr int kPropPause = 6;
constexpr int kPropTranscoding = 10;

// Record types, the SDK's play type of a service (a channel's stream code), the video source
// type of an IP camera.
constexpr int kChannelPlay = 1;
constexpr int kUserPlay = 2;
constexpr int kSdkPlayService = 0;
constexpr int kIpCameraSource = 2;
// The option flags of channel plays (the jitter buffer and the audio bit 2 among them), the
// device-source option and the transcoding base of user plays.
constexpr int kPlayFlags = 0x200E;
constexpr int kDeviceSourceOption = 1;
constexpr int kTranscodingBase = 2;

// The one-user message and its delivery answer.

// Drag payloads.
const QString kUserDataFormat = QStringLiteral("UserData");
const QString kChannelDataFormat = QStringLiteral("IPCData");

const QColor kBackground(9, 22, 51);

// The SDK draws into render windows by X11 window id: only on X are there render windows.
bool hasRenderWindows()
{
    static const bool x11 =
        QGuiApplication::platformName() == QLatin1String("xcb") && orxwin::HasChildWindowDisplay();
    return x11;
}

// A rectangle in device pixels (X's coordinates) at the given device pixel ratio.
OrxRect devicePixels(const QRect &r, qreal scale)
{
    if (scale == 1.0)
        return OrxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return OrxRect{qRound(r.left() * scale), qRound(r.top() * scale), qRound((r.left() + r.width()) * scale),
                   qRound((r.top() + r.height()) * scale)};
}

// The window less the overlays, as rectangles in bands from top to bottom, into shape; empty
// when nothing lies over the window (no shape). The overlays are a few rectangles: cheaper than
// QRegion's subtraction on every resize of a grid. The scratch vectors keep their capacity: no
// allocation once warm.
void windowLessOverlays(const QRect &whole, const std::vector<QRect> &overlays, std::vector<QRect> &shape)
{
    static std::vector<QRect> cut;
    static std::vector<int> ys;
    static std::vector<std::pair<int, int>> spans;
    shape.clear();
    cut.clear();
    for (const QRect &r : overlays) {
        const QRect c = r & whole;
        if (!c.isEmpty())
            cut.push_back(c);
    }
    if (cut.empty())
        return;
    ys.clear();
    ys.push_back(whole.top());
    ys.push_back(whole.top() + whole.height());
    for (const QRect &c : cut) {
        ys.push_back(c.top());
        ys.push_back(c.top() + c.height());
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (size_t b = 0; b + 1 < ys.size(); ++b) {
        const int top = ys[b];
        const int bottom = ys[b + 1];
        spans.clear();
        for (const QRect &c : cut) {
            if (c.top() <= top && c.top() + c.height() >= bottom)
                spans.emplace_back(c.left(), c.left() + c.width());
        }
        std::sort(spans.begin(), spans.end());
        int x = whole.left();
        for (const auto &span : spans) {
            if (span.first > x)
                shape.emplace_back(x, top, span.first - x, bottom - top);
            x = std::max(x, span.second);
        }
        if (x < whole.left() + whole.width())
            shape.emplace_back(x, top, whole.left() + whole.width() - x, bottom - top);
    }
}

// Attempts to put a render window into a top-level window Qt has not sent to the server yet.
constexpr int kAttachTries = 20;

// Ids of panels without a render window: above X's 29 bits, never reused.
quintptr g_nNextOwnId = quintptr(1) << 30;
// The render windows' buffered requests go out once per event-loop turn.
bool g_bRenderFlushPending = false;

// The loading animation shared by every panel: read once, one timer however many panels load.
// Owned by the application, so it goes before the GUI does.
QPointer<QMovie> &loadingMovieSlot()
{
    static QPointer<QMovie> movie;
    return movie;
}

QMovie *sharedLoadingMovie()
{
    QPointer<QMovie> &movie = loadingMovieSlot();
    if (!movie)
        movie = new QMovie(QStringLiteral(":/Image/loading.gif"), QByteArray(), QCoreApplication::instance());
    return movie;
}

// Panels showing the shared animation now.
int g_nLoadingPanels = 0;

} // namespace

// ---- KVPlayWidget ----

KVPlayWidget::KVPlayWidget(QWidget *parent) : QWidget(parent), m_nPlayStatus(KVPlayPannel::PlayStop) {}

void KVPlayWidget::setWinStatus(int nStatus)
{
    if (nStatus == m_nPlayStatus)
        return;
    m_nPlayStatus = nStatus;
    update();
}

void KVPlayWidget::setMediaFlags(int nFlags)
{
    const bool videoChanged = ((nFlags ^ m_nMediaFlags) & 2) != 0;
    m_nMediaFlags = nFlags;
    if (videoChanged)
        update();
}

void KVPlayWidget::setBePresent(int nBePresent)
{
    if (nBePresent == m_nBePresent)
        return;
    m_nBePresent = nBePresent;
    update();
}

QString KVPlayWidget::presencePicture() const
{
    if (m_nPlayStatus == KVPlayPannel::Playing)
        return QStringLiteral(":/Image2/be_present_icon.png");
    switch (m_nBePresent) {
    case 0:
        return QStringLiteral(":/Image2/unbe_present_icon_01.png");
    case 2:
        return QStringLiteral(":/Image2/unbe_present_icon_02.png");
    default:
        return QStringLiteral(":/Image2/be_present_icon.png");
    }
}

QRect KVPlayWidget::shownArea() const
{
    return parentWidget() ? rect() & parentWidget()->rect().translated(-pos()) : rect();
}

QRect KVPlayWidget::loadingRect(const QSize &panel)
{
    if (panel.width() > 128 && panel.height() > 15)
        return QRect((panel.width() - 128) / 2, (panel.height() - 15) / 2, 128, 15);
    return QRect(4, 4, qMax(0, panel.width() - 8), qMax(0, panel.height() - 8));
}

void KVPlayWidget::setLoading(QMovie *movie)
{
    if (movie == m_pLoading)
        return;
    if (m_pLoading)
        disconnect(m_pLoading, nullptr, this, nullptr);
    m_pLoading = movie;
    // Only the animation's rectangle is painted again for a new frame.
    if (movie)
        connect(movie, &QMovie::frameChanged, this, [this] {
            const QRect area = shownArea();
            update(loadingRect(area.size()).translated(area.topLeft()));
        });
    update();
}

void KVPlayWidget::paintEvent(QPaintEvent *)
{
    // Larger than its panel (see KVPlayPannel::placeRender): the picture goes in the middle of
    // the part the panel shows.
    const QRect area = shownArea();
    // While a session draws into the render window the picture is covered: no erasing under it.
    setAttribute(Qt::WA_OpaquePaintEvent, m_nPlayStatus == KVPlayPannel::Playing);
    if (m_nBePresent != m_nLoggedPresence) {
        m_nLoggedPresence = m_nBePresent;
        KV_LOG(KV_LOG_INFO, "m_nBePresent:%d", m_nBePresent);
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(area, kBackground);
    QPixmap picture(presencePicture());
    if (!picture.isNull()) {
        // A small tile shows the picture at a third of its size.
        if (area.width() <= picture.width() + 40 || area.height() <= picture.height() + 40)
            picture = picture.scaled(qMax(1, area.width() / 3), qMax(1, area.height() / 3), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
        painter.drawPixmap(area.x() + (area.width() - picture.width()) / 2,
                           area.y() + (area.height() - picture.height()) / 2, picture);
    }
    if (!m_pLoading)
        return;
    // Over the picture, under whatever the panel shows above this widget (a subclass's row).
    const QRect box = loadingRect(area.size()).translated(area.topLeft());
    const QPixmap frame = m_pLoading->currentPixmap();
    painter.setClipRect(box);
    painter.drawPixmap(box.x() + (box.width() - frame.width()) / 2, box.y() + (box.height() - frame.height()) / 2,
                       frame);
}

// ---- KVPlayPannel ----

KVPlayPannel::KVPlayPannel(QWidget *parent) : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KVPlayPannel"));
    resize(400, 300);
    setLineWidth(1);
    // Made first, so it is lowest.
    m_pRenderWidget = new KVPlayWidget(this);
    m_pRenderWidget->setObjectName(QStringLiteral("renderWidget"));
    placeRender();
    // Painted by the render widget while a session starts; the render window's shape leaves it
    // out.
    m_pLoadingMovie = sharedLoadingMovie();
    setAcceptDrops(true);
    // Before any subclass connects: the panel sees every message first.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &KVPlayPannel::receiveSdkDatagram);
    connect(KVTransPipeMsgManager::instance(), &KVTransPipeMsgManager::transPipeMsgReceived, this,
            &KVPlayPannel::receiveTransPipeMsg);
}

KVPlayPannel::~KVPlayPannel()
{
    // A tile that goes away leaves no session drawing into its window.
    if (m_nPlayStatus != PlayStop)
        KVPlayPannel::stopPlay();
    runLoading(false);
    if (hasRenderWindows() && m_nRenderWin != 0) {
        orxwin::DestroyChildWindow(static_cast<OrxHwnd>(m_nRenderWin));
        scheduleRenderFlush();
    }
}

void KVPlayPannel::runLoading(bool bRun)
{
    if (bRun == m_bLoadingRuns)
        return;
    m_bLoadingRuns = bRun;
    g_nLoadingPanels += bRun ? 1 : -1;
    // Gone with the application: nothing left to stop.
    QMovie *movie = bRun ? sharedLoadingMovie() : loadingMovieSlot().data();
    if (!movie)
        return;
    if (bRun && g_nLoadingPanels == 1)
        movie->start();
    else if (!bRun && g_nLoadingPanels == 0)
        movie->stop();
}

bool KVPlayPannel::hasPlayItem() const { return !m_lstPlayInfo.isEmpty() && m_lstPlayInfo.first().isValid(); }

bool KVPlayPannel::isPlaying() const { return m_nPlayStatus != PlayStop; }

bool KVPlayPannel::canPause() const { return m_nPlayStatus != PlayPause; }

bool KVPlayPannel::isMute() const
{
    return !m_lstPlayInfo.isEmpty() && m_lstPlayInfo.first().m_playParams.m_bEnableAudio == 0;
}

bool KVPlayPannel::isLivePlay() const
{
    return !m_lstPlayInfo.isEmpty() && m_lstPlayInfo.first().m_playParams.m_nPlayMode == 0;
}

KVPlayInformation KVPlayPannel::currentPlayInformation() const
{
    return m_lstPlayInfo.isEmpty() ? KVPlayInformation() : m_lstPlayInfo.first();
}

WId KVPlayPannel::renderWinId() const
{
    ensureRenderWindow();
    return m_nRenderWin;
}

void KVPlayPannel::ensureRenderWindow() const
{
    if (m_nRenderWin != 0)
        return;
    // Made unmapped under the root; followRenderWindow moves it into the top-level's window.
    if (hasRenderWindows())
        m_nRenderWin = static_cast<WId>(orxwin::CreateChildWindow(
            0, OrxRect{0, 0, qMax(1, width()), qMax(1, height())}, kBackground.rgb() & 0xFFFFFFu));
    if (m_nRenderWin == 0)
        m_nRenderWin = static_cast<WId>(g_nNextOwnId++);
}

void KVPlayPannel::scheduleRenderFlush()
{
    if (g_bRenderFlushPending || !QCoreApplication::instance())
        return;
    g_bRenderFlushPending = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_bRenderFlushPending = false;
            orxwin::FlushChildWindows();
        },
        Qt::QueuedConnection);
}

bool KVPlayPannel::isLoadingShown() const { return m_pRenderWidget->isLoading(); }

bool KVPlayPannel::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        followRenderWindow();
        break;
    default:
        break;
    }
    return handled;
}

bool KVPlayPannel::eventFilter(QObject *watched, QEvent *event)
{
    // The top-level's window is about to go (e.g. re-made for other window flags): the render
    // window would go with it, and the SDK keeps its id. It waits under the root until the
    // panel shows in a window again.
    if (watched == m_pHostWindow && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        detachRenderWindow();
    return QFrame::eventFilter(watched, event);
}

void KVPlayPannel::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    // Sent before the resize event of the same change, with the new size already in place.
    followRenderWindow();
}

void KVPlayPannel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateRenderShape();
    followRenderWindow();
}

void KVPlayPannel::placeRender()
{
    // As large as X shows a window: clipped to the panel, it never has to follow a resize.
    constexpr int kLargest = 32767;
    m_pRenderWidget->setGeometry(0, 0, kLargest, kLargest);
}

void KVPlayPannel::lowerRender() { m_pRenderWidget->lower(); }

void KVPlayPannel::followRenderWindow()
{
    QWidget *top = window();
    const QRect target(top == this ? QPoint() : mapTo(top, QPoint()), size());
    bool shown = isVisible() && m_nPlayStatus != PlayStop && !target.isEmpty();
    if (!hasRenderWindows()) {
        m_rcRender = target;
        m_bRenderShown = shown;
        return;
    }
    if (!shown && m_nRenderWin == 0)
        return;
    ensureRenderWindow();
    const OrxHwnd win = static_cast<OrxHwnd>(m_nRenderWin);
    bool changed = false;
    const WId parent = top->testAttribute(Qt::WA_WState_Created) ? top->internalWinId() : 0;
    if (parent != 0 && parent != m_nRenderParent && parent != m_nRefusedParent) {
        if (m_pHostWindow)
            m_pHostWindow->removeEventFilter(this);
        m_pHostWindow = top->windowHandle();
        if (m_pHostWindow)
            m_pHostWindow->installEventFilter(this);
        m_dRenderScale = top->devicePixelRatioF();
        if (m_bRenderShown) {
            orxwin::ShowChildWindow(win, false);
            m_bRenderShown = false;
        }
        const OrxRect at = devicePixels(target, m_dRenderScale);
        // Checked on the server (a round trip, only here): Qt makes its windows on its own
        // connection and may not have sent a new one yet. Tried again once Qt's event loop has
        // run; meanwhile the window waits unmapped where it was.
        if (orxwin::ReparentChildWindow(win, parent, at.left, at.top, true)) {
            m_nRenderParent = parent;
            m_nAttachTries = 0;
        } else {
            m_nRenderParent = 0;
            // Bounded: a window the server never knows is not asked for again on every move.
            if (++m_nAttachTries <= kAttachTries) {
                QTimer::singleShot(0, this, &KVPlayPannel::followRenderWindow);
            } else {
                m_nRefusedParent = parent;
                m_nAttachTries = 0;
                KV_LOG(KV_LOG_ERROR, "Render window %lu not put into window %lu.", static_cast<unsigned long>(win),
                       static_cast<unsigned long>(parent));
            }
        }
        m_rcRender = QRect();
        changed = true;
    }
    // Never mapped under the root.
    if (m_nRenderParent == 0)
        shown = false;
    if (target != m_rcRender) {
        orxwin::MoveChildWindow(win, devicePixels(target, m_dRenderScale));
        m_rcRender = target;
        changed = true;
    }
    if (shown != m_bRenderShown) {
        // A window made by renderWinId has not been cut yet.
        if (shown)
            updateRenderShape();
        orxwin::ShowChildWindow(win, shown);
        m_bRenderShown = shown;
        changed = true;
    }
    if (changed)
        scheduleRenderFlush();
}

void KVPlayPannel::detachRenderWindow()
{
    if (m_pHostWindow)
        m_pHostWindow->removeEventFilter(this);
    m_pHostWindow.clear();
    if (m_nRenderWin == 0 || m_nRenderParent == 0)
        return;
    const OrxHwnd win = static_cast<OrxHwnd>(m_nRenderWin);
    if (m_bRenderShown)
        orxwin::ShowChildWindow(win, false);
    orxwin::ReparentChildWindow(win, 0, 0, 0, true);
    m_bRenderShown = false;
    m_nRenderParent = 0;
    m_rcRender = QRect();
}

void KVPlayPannel::addOverlays(std::vector<QRect> &rects) const
{
    if (isLoadingShown())
        rects.push_back(KVPlayWidget::loadingRect(size()));
}

void KVPlayPannel::updateRenderShape()
{
    if (!hasRenderWindows() || m_nRenderWin == 0)
        return;
    // Reused: no allocation per tile and resize once warm.
    static std::vector<QRect> overlays;
    static std::vector<QRect> shape;
    static std::vector<OrxRect> rects;
    overlays.clear();
    addOverlays(overlays);
    windowLessOverlays(QRect(QPoint(), size()), overlays, shape);
    if (shape == m_lstShape)
        return;
    m_lstShape = shape;
    rects.clear();
    for (const QRect &r : m_lstShape)
        rects.push_back(devicePixels(r, m_dRenderScale));
    orxwin::ShapeChildWindow(static_cast<OrxHwnd>(m_nRenderWin), rects, m_lstShape.empty());
    scheduleRenderFlush();
}

QRegion KVPlayPannel::renderShape() const
{
    QRegion shape;
    for (const QRect &r : m_lstShape)
        shape += r;
    return shape;
}

// ---- the roads ----

bool KVPlayPannel::isOwnPreview(const KVPlayInformation &info) const
{
    return info.m_strUserID == KVMineInfo::instance()->userInfo().strUserID && !info.m_strUserID.isEmpty() &&
           KVVideoSourceInfo::instance()->videoSourceType() == kIpCameraSource;
}

KVPlayPannel::Road KVPlayPannel::roadOf(const KVPlayInformation &info) const
{
    if (isOwnPreview(info))
        return Road::OwnPreview;
    if (info.m_nPlayType == kUserPlay && info.m_playParams.m_strUserTokenID.empty())
        return Road::CaptureRequest;
    if (info.m_nPlayType == kChannelPlay)
        return Road::Channel;
    return Road::User;
}

void KVPlayPannel::fillRoad(Road road, KVPlayInformation &info) const
{
    CPlayParams &p = info.m_playParams;
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const KVMineInfo *mine = KVMineInfo::instance();
    // What every road sets: the play mode, the echo switch and how the picture fills the window.
    p.m_nTSType = play->fixedPlayMode();
    const bool fromSettings = road == Road::User || road == Road::CaptureAnswer;
    p.m_bOption = fromSettings ? play->aecmEnable() : false;
    p.m_nOption1 = fromSettings ? int(m_nFillMode) : play->stretchType();
    switch (road) {
    case Road::User:
        p.m_nTranscodingParam1 = 0;
        p.m_nTranscodingParam2 = kTranscodingBase;
        p.m_nAudioOutputDevice = KVAudioSourceInfo::instance()->audioDeviceIndex();
        break;
    case Road::CaptureAnswer:
        p.m_nTranscodingParam1 = m_nTranscodingLevel;
        p.m_nAudioOutputDevice = KVAudioSourceInfo::instance()->audioDeviceIndex();
        break;
    case Road::Channel:
    case Road::OwnPreview:
        p.m_nStreamFlags = kPlayFlags;
        p.m_nPlayMode = kSdkPlayService;
        p.m_nOption2 = kDeviceSourceOption;
        p.m_strServerIp = mine->strQelIP.toStdString();
        p.m_nServerPort = mine->nQelPort;
        if (road == Road::Channel) {
            p.m_bEnableVideo = 1;
            p.m_bEnableAudio = 1;
            // A channel's record carries its chosen stream code already and no identifier; a
            // participant played as a channel is named by its identifier.
            if (!info.m_strUserID.isEmpty())
                p.m_strUrl = info.m_strUserID.toStdString();
        } else {
            p.m_bEnableVideo = video->sessionSourceFlag() ? 0 : 1;
            p.m_bEnableAudio = (kPlayFlags >> 2) & 1;
            p.m_strUrl = video->videoSourceValue().toStdString();
        }
        break;
    case Road::CaptureRequest:
        break;
    }
}

void KVPlayPannel::prepare(KVPlayInformation &info, int seconds, bool bName)
{
    CPlayParams &p = info.m_playParams;
    // The own stream drawn by the capture session itself gets no window.
    const bool own = !info.m_strUserID.isEmpty() && info.m_strUserID == KVMineInfo::instance()->userInfo().strUserID;
    p.m_hWnd = own && KVVideoSourceInfo::instance()->sessionSourceFlag() ? 0 : static_cast<intptr_t>(renderWinId());
    p.m_nUrlSeqNo = currentPlaySession();
    p.m_nSessionID = currentPlaySession();
    m_nSessionID = p.m_nSessionID;
    p.m_nStartTime = seconds;
    p.m_bOption = false;
    p.m_fScale = float(m_nSpeed);
    if (bName)
        p.m_strOptionText = info.m_strName.toUtf8().toStdString();
}

void KVPlayPannel::stopRunning()
{
    // A capture request awaiting its answer has started no session.
    if (m_captureMsg.nMsgSessionID != 0) {
        m_captureMsg.nMsgSessionID = 0;
        return;
    }
    if (isPlaying() && !m_lstPlayInfo.isEmpty() && m_nSessionID > 0 && m_nStopAskedSession != m_nSessionID)
        CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
}

int KVPlayPannel::startPlay(KVPlayInformation params)
{
    if (!params.isValid())
        return -1;
    KVPlayInformation info = params;
    // The running session's answers would no longer match: it is stopped under its own id.
    stopRunning();
    prepare(info, 0, true);
    m_lstPlayInfo.clear();
    m_lstPlayInfo.append(info);
    m_bOwnPlay = true;
    playNext();
    return m_nSessionID;
}

int KVPlayPannel::restartPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return -1;
    KVPlayInformation info = m_lstPlayInfo.first();
    stopRunning();
    prepare(info, seconds, false);
    m_lstPlayInfo.first() = info;
    playNext();
    return m_nSessionID;
}

void KVPlayPannel::playNext()
{
    if (m_lstPlayInfo.isEmpty())
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    CPlayParams &p = info.m_playParams;
    // A record queued by hand may have no session yet; its answers are matched under its own.
    if (p.m_nSessionID <= 0)
        p.m_nSessionID = currentPlaySession();
    m_nSessionID = p.m_nSessionID;
    m_captureMsg.nMsgSessionID = 0;
    setWinStatus(PlayInit);
    emit playItemChanged();
    // The signal's receivers may have changed the queue.
    if (m_lstPlayInfo.isEmpty())
        return;
    const Road road = roadOf(m_lstPlayInfo.first());
    switch (road) {
    case Road::CaptureRequest:
        sendCaptureRequest(m_lstPlayInfo.first());
        return;
    case Road::Channel:
        m_nMediaFlags = 0;
        m_pRenderWidget->setMediaFlags(0);
        break;
    default:
        break;
    }
    KVPlayInformation &r = m_lstPlayInfo.first();
    fillRoad(road, r);
    if (road == Road::User)
        takeMediaFlags(r.m_playParams);
    else if (road == Road::OwnPreview)
        m_pRenderWidget->setMediaFlags(m_nMediaFlags);
    const int base = r.m_playParams.m_nTranscodingParam2;
    if (!startMedia(r.m_playParams))
        return;
    if (road == Road::OwnPreview)
        muteOwnPreview();
    if (KVVideoSourceInfo::instance()->playTranscoding() && m_nTranscodingLevel != 0)
        setProperty(kPropTranscoding, m_nSessionID, base, m_nTranscodingLevel);
}

void KVPlayPannel::takeMediaFlags(const CPlayParams &params)
{
    m_nMediaFlags = (params.m_bEnableVideo == 1 ? 2 : 0) | (params.m_bEnableAudio == 1 ? 1 : 0);
    m_pRenderWidget->setMediaFlags(m_nMediaFlags);
}

bool KVPlayPannel::startMedia(const CPlayParams &params)
{
    if (CKvPlayerSdk::instance()->StartPlayMedia(&params))
        return true;
    // No answer comes for a refused start: it fails now.
    KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", params.m_nSessionID, -1, "refused");
    setWinStatus(PlayFailed);
    return false;
}

void KVPlayPannel::sendCaptureRequest(KVPlayInformation &info)
{
    const KVUserInfo &own = KVMineInfo::instance()->userInfo();
    m_captureMsg.nMsgSessionID = currentPlaySession();
    m_captureMsg.strUserDomainCode = QString::fromStdString(info.m_playParams.m_strDomainCode);
    m_captureMsg.strUserID = info.m_strUserID;
    m_captureMsg.nImportant = 0;
    m_captureMsg.nGroupType = 0;
    m_captureMsg.strMsg = kvCaptureRequestText(own, m_captureMsg.nMsgSessionID);
    QByteArray json;
    m_captureMsg.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUser, m_captureMsg.nMsgSessionID, json.constData());
}

void KVPlayPannel::receiveTransPipeMsg(const KVUserCommonMsgReq &msg)
{
    // Only while an answer is awaited: every tile gets every chat line.
    if (m_captureMsg.nMsgSessionID == 0 || m_lstPlayInfo.isEmpty() || m_lstPlayInfo.first().m_nPlayType != kUserPlay)
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    const KVCaptureAnswer verdict = kvCheckCaptureAnswer(msg, m_captureMsg.strUserDomainCode, m_captureMsg.strUserID,
                                                         m_captureMsg.nMsgSessionID);
    if (verdict == KVCaptureAnswer::Other)
        return;
    const QJsonObject &envelope = msg.envelope();
    if (verdict == KVCaptureAnswer::Rejected) {
        const auto text = [&envelope](const char *key) {
            const QJsonValue v = envelope.value(QLatin1String(key));
            return (v.isString() ? v.toString() : QString()).toUtf8();
        };
        KV_LOG(KV_LOG_ERROR, "From domainCode(%s) userId(%s) sessionId(%s) force start capture invalid ",
               text("fromUserDomain").constData(), text("fromUserId").constData(), text("sessionID").constData());
        return;
    }
    m_captureMsg.nMsgSessionID = 0;
    const QJsonValue token = envelope.value(QLatin1String("fromUserTokenId"));
    info.m_playParams.m_strUserTokenID = (token.isString() ? token.toString() : QString()).toStdString();
    takeMediaFlags(info.m_playParams);
    fillRoad(Road::CaptureAnswer, info);
    startMedia(info.m_playParams);
}

// ---- controls ----

void KVPlayPannel::setProperty(int type, int session, int value, int extra)
{
    CKvPlayerSdk::instance()->SetPlayProperty(type, session, value, extra);
}

void KVPlayPannel::muteOwnPreview()
{
    m_nVolume = 0;
    setProperty(kPropMute, m_lstPlayInfo.first().m_playParams.m_nSessionID, 1);
}

void KVPlayPannel::stopPlay()
{
    if (m_lstPlayInfo.isEmpty() || m_nSessionID <= 0)
        return;
    // Waiting for a capture answer, nothing plays yet: the request is given up.
    if (m_captureMsg.nMsgSessionID != 0) {
        m_captureMsg.nMsgSessionID = 0;
        setWinStatus(PlayStop);
        return;
    }
    // A session that ended (its stop answer, a failed start, a refused stop) or whose stop the
    // SDK already took is gone from the SDK: asking again would only be refused as unknown.
    if (m_nPlayStatus == PlayStop || m_nStopAskedSession == m_nSessionID)
        return;
    const int code = CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
    if (code == 0)
        m_nStopAskedSession = m_nSessionID;
    else {
        KV_LOG(KV_LOG_ERROR, "Stop play session(%d) failed(code: %d).", m_nSessionID, code);
        setWinStatus(PlayStop);
    }
}

void KVPlayPannel::pause(bool bPause)
{
    if (m_lstPlayInfo.isEmpty() || !isPlaying())
        return;
    setWinStatus(bPause ? PlayPause : Playing);
    setProperty(kPropPause, m_nSessionID, bPause ? 1 : 0);
}

void KVPlayPannel::skipToPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return;
    if (m_nPlayStatus == Playing)
        setProperty(kPropSeek, m_nSessionID, seconds);
    else
        restartPlay(seconds);
}

void KVPlayPannel::setMute(bool bMute)
{
    if (m_lstPlayInfo.isEmpty() || bMute == isMute())
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    // The record's audio switch is the mute state: a restart keeps it.
    info.m_playParams.m_bEnableAudio = bMute ? 0 : 1;
    if (isPlaying()) {
        if (isOwnPreview(info)) {
            muteOwnPreview();
        } else {
            setProperty(kPropMute, m_nSessionID, bMute ? 1 : 0);
            if (!bMute)
                setProperty(kPropVolume, m_nSessionID, m_nVolume);
        }
    }
    emit muteStatusChanged(isMute());
}

void KVPlayPannel::setVolume(int nVolume)
{
    nVolume = qBound(0, nVolume, 100);
    if (nVolume == m_nVolume)
        return;
    m_nVolume = nVolume;
    if (isPlaying() && !m_lstPlayInfo.isEmpty()) {
        if (isOwnPreview(m_lstPlayInfo.first()))
            muteOwnPreview();
        else
            setProperty(kPropVolume, m_nSessionID, m_nVolume);
    }
    emit volumeValueChanged(m_nVolume);
}

void KVPlayPannel::setSpeed(KVPlayPannel::SpeedType nSpeed)
{
    if (nSpeed == m_nSpeed)
        return;
    m_nSpeed = nSpeed;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropSpeed, m_nSessionID, int(m_nSpeed));
    emit playSpeedChanged(int(m_nSpeed));
}

void KVPlayPannel::setFillMode(KVPlayPannel::VideoMode mode)
{
    if (mode == m_nFillMode)
        return;
    m_nFillMode = mode;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropFill, m_nSessionID, int(m_nFillMode));
}

void KVPlayPannel::setTranscodingLevel(int nLevel)
{
    if (nLevel == m_nTranscodingLevel)
        return;
    m_nTranscodingLevel = nLevel;
    // Turning transcoding off always goes through.
    if (nLevel != 0 && !KVVideoSourceInfo::instance()->playTranscoding())
        return;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropTranscoding, m_nSessionID, m_lstPlayInfo.first().m_playParams.m_nTranscodingParam2, nLevel);
}

void KVPlayPannel::reset()
{
    stopPlay();
    m_captureMsg.nMsgSessionID = 0;
    m_lstPlayInfo.clear();
    // The stop answer would find no record any more: the panel is stopped now.
    setWinStatus(PlayStop);
}

// ---- what the SDK reports ----

void KVPlayPannel::receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kPlayStartAnswer:
    case KVSdkMsg::kPlayStopAnswer:
    case KVSdkMsg::kPlayTime:
    case KVSdkMsg::kPlayTotalTime:
    case KVSdkMsg::kStreamState:
        break;
    case KVSdkMsg::kMsgToUserAnswer:
        // The delivery answer of the own capture request.
        if (m_captureMsg.nMsgSessionID != 0 && nSession == m_captureMsg.nMsgSessionID && !m_lstPlayInfo.isEmpty() &&
            m_lstPlayInfo.first().m_nPlayType == kUserPlay) {
            const KVCommonResponse answer(datagram);
            if (answer.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "Force user start capture failed(%s)...",
                       answer.strResultDescribe.toUtf8().constData());
                m_captureMsg.nMsgSessionID = 0;
                setWinStatus(PlayFailed);
            }
        }
        return;
    default:
        return;
    }
    if (m_nSessionID <= 0)
        return;
    // A copy: the handling below may call out before it is done with the fields.
    const KVPlayNotice n = kvReadPlayNotice(nMsgType, datagram);
    if (n.nSession != m_nSessionID)
        return;
    if (nMsgType == KVSdkMsg::kStreamState) {
        setMediaFlags((n.nVideoStat == 1 ? 2 : 0) | (n.nAudioStat == 1 ? 1 : 0));
        return;
    }
    if (m_lstPlayInfo.isEmpty())
        return;
    switch (nMsgType) {
    case KVSdkMsg::kPlayStartAnswer:
        if (n.nResultCode != 0) {
            KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
            setWinStatus(PlayFailed);
            return;
        }
        setWinStatus(Playing);
        if (m_lstPlayInfo.isEmpty())
            return;
        if (isOwnPreview(m_lstPlayInfo.first()))
            muteOwnPreview();
        else
            setProperty(kPropVolume, m_nSessionID, m_nVolume);
        setProperty(kPropFill, m_nSessionID, int(m_nFillMode));
        break;
    case KVSdkMsg::kPlayStopAnswer:
        if (n.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "Session(%d) play stop failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
        setWinStatus(PlayStop);
        break;
    case KVSdkMsg::kPlayTime:
        emit playSecondChanged(n.nPlayTime);
        break;
    case KVSdkMsg::kPlayTotalTime:
        emit playTimeInfoChanged(n.nStartTime, n.nEndTime);
        break;
    default:
        break;
    }
}

void KVPlayPannel::setWinStatus(KVPlayPannel::PlayStatus nStatus)
{
    if (nStatus == m_nPlayStatus)
        return;
    m_pRenderWidget->setWinStatus(nStatus);
    m_nPlayStatus = nStatus;
    emit playStatusChanged(nStatus);
    if (m_nPlayStatus == PlayFailed)
        m_nPlayStatus = PlayStop;
    update();
    if (nStatus == PlayInit) {
        m_pRenderWidget->setLoading(m_pLoadingMovie);
        runLoading(true);
    } else {
        m_pRenderWidget->setLoading(nullptr);
        runLoading(false);
    }
    // Cut before the window is mapped for a new session.
    updateRenderShape();
    followRenderWindow();
    if (m_nPlayStatus == PlayStop && m_lstPlayInfo.size() > 1) {
        m_lstPlayInfo.removeFirst();
        playNext();
    }
}

void KVPlayPannel::setMediaFlags(int nFlags)
{
    if (nFlags == m_nMediaFlags)
        return;
    const bool videoChanged = ((nFlags ^ m_nMediaFlags) & 2) != 0;
    m_nMediaFlags = nFlags;
    m_pRenderWidget->setMediaFlags(nFlags);
    if (videoChanged)
        update();
    emit mediaFlagsChanged(nFlags);
}

// ---- window events ----

void KVPlayPannel::closeEvent(QCloseEvent *event)
{
    if (isPlaying())
        stopPlay();
    QFrame::closeEvent(event);
}

namespace {

// The payload of a drop from this application, else empty.
QByteArray dropPayload(const QDropEvent *event, const QString &format)
{
    if (!event->source() || !event->mimeData())
        return QByteArray();
    return event->mimeData()->data(format);
}

} // namespace

void KVPlayPannel::dragEnterEvent(QDragEnterEvent *event)
{
    if (!dropPayload(event, kUserDataFormat).isEmpty() || !dropPayload(event, kChannelDataFormat).isEmpty())
        event->acceptProposedAction();
}

void KVPlayPannel::dropEvent(QDropEvent *event)
{
    const QByteArray user = dropPayload(event, kUserDataFormat);
    const QByteArray channel = dropPayload(event, kChannelDataFormat);
    if (!user.isEmpty()) {
        QDataStream in(user);
        KVUserInfo record;
        in >> record;
        if (in.status() == QDataStream::Ok)
            startPlay(KVPlayInformation(record));
        else
            KV_LOG(KV_LOG_ERROR, "Dropped user of %d bytes refused.", user.size());
    } else if (!channel.isEmpty()) {
        QDataStream in(channel);
        KVDeviceChannelInfo record;
        in >> record;
        if (in.status() == QDataStream::Ok)
            startPlay(KVPlayInformation(record));
        else
            KV_LOG(KV_LOG_ERROR, "Dropped channel of %d bytes refused.", channel.size());
    }
    QFrame::dropEvent(event);
}

int transcodingLevelFor(int count) { return count < 5 ? 0 : 2; }
