#include "Jurisline/UI/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "platform/window/orx_window.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QMoveEvent>
#include <QCoreApplication>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace {

// SDK play properties.
constexpr int kPropSeek = 0;
constexpr int kPropVolume = 2;
constexpr int kPropFill = 4;
constexpr int kPropPause = 6;
constexpr int kPropTranscoding = 10;
constexpr int kFillFit = 0;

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
    // Made first, so it is lowest.
    m_pRenderWidget = new KVPlayWidget(this);
    m_pRenderWidget->setObjectName(QStringLiteral("renderWidget"));
    placeRender();
    // Painted by the render widget while a session starts; the render window's shape leaves it
    // out.
    m_pLoadingMovie = sharedLoadingMovie();
    // Before any subclass connects: the panel sees every message first.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &KVPlayPannel::receiveSdkDatagram);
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

void KVPlayPannel::setVolume(int nVolume)
{
    nVolume = qBound(0, nVolume, 100);
    if (nVolume == m_nVolume)
        return;
    m_nVolume = nVolume;
    if (isPlaying() && !m_lstPlayInfo.isEmpty() && m_nSessionID > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropVolume, m_nSessionID, m_nVolume, 0);
}

void KVPlayPannel::setTranscodingLevel(int nLevel)
{
    if (nLevel == m_nTranscodingLevel)
        return;
    m_nTranscodingLevel = nLevel;
    // Turning transcoding off always goes through.
    if (nLevel != 0 && !KVVideoSourceInfo::instance()->playTranscoding())
        return;
    if (isPlaying() && !m_lstPlayInfo.isEmpty() && m_nSessionID > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropTranscoding, m_nSessionID,
                                                  m_lstPlayInfo.first().m_playParams.m_nTranscodingParam2, nLevel);
}

int KVPlayPannel::startPlay(KVPlayInformation params)
{
    if (!params.isValid())
        return -1;
    // The running session's answers would no longer match: stop it first.
    if (isPlaying() && !m_lstPlayInfo.isEmpty() && m_nSessionID > 0)
        CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
    m_lstPlayInfo.clear();
    m_lstPlayInfo.append(params);
    m_bOwnPlay = true;
    return startFirst(0);
}

int KVPlayPannel::restartPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return -1;
    if (isPlaying() && m_nSessionID > 0)
        CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
    return startFirst(seconds);
}

int KVPlayPannel::startFirst(int seconds)
{
    KVPlayInformation &info = m_lstPlayInfo.first();
    m_nSessionID = currentPlaySession();
    info.m_playParams.m_nSessionID = m_nSessionID;
    CPlayParams params = info.m_playParams;
    params.m_hWnd = static_cast<intptr_t>(renderWinId());
    params.m_nStartTime = seconds;
    setWinStatus(PlayInit);
    if (!CKvPlayerSdk::instance()->StartPlayMedia(&params)) {
        KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", m_nSessionID, -1, "refused");
        setWinStatus(PlayFailed);
    }
    return m_nSessionID;
}

void KVPlayPannel::pause(bool bPause)
{
    if (m_lstPlayInfo.isEmpty() || !isPlaying())
        return;
    setWinStatus(bPause ? PlayPause : Playing);
    CKvPlayerSdk::instance()->SetPlayProperty(kPropPause, m_nSessionID, bPause ? 1 : 0, 0);
}

void KVPlayPannel::stopPlay()
{
    if (m_lstPlayInfo.isEmpty() || m_nSessionID <= 0)
        return;
    const int code = CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
    if (code != 0) {
        KV_LOG(KV_LOG_ERROR, "Stop play session(%d) failed(code: %d).", m_nSessionID, code);
        setWinStatus(PlayStop);
    }
}

void KVPlayPannel::skipToPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return;
    if (m_nPlayStatus == Playing)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropSeek, m_nSessionID, seconds, 0);
    else
        restartPlay(seconds);
}

void KVPlayPannel::receiveSdkDatagram(int nMsgType, int, const QByteArray &datagram)
{
    if (nMsgType != KVPlayNotice::PlayStartRsp && nMsgType != KVPlayNotice::PlayStopRsp &&
        nMsgType != KVPlayNotice::StreamState)
        return;
    if (m_nSessionID <= 0)
        return;
    // A copy: the handling below may call out before it is done with the fields.
    const KVPlayNotice n = kvReadPlayNotice(nMsgType, datagram);
    if (n.nSession != m_nSessionID)
        return;
    switch (nMsgType) {
    case KVPlayNotice::PlayStartRsp:
        if (m_lstPlayInfo.isEmpty())
            return;
        if (n.nResultCode != 0) {
            KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
            setWinStatus(PlayFailed);
            return;
        }
        setWinStatus(Playing);
        CKvPlayerSdk::instance()->SetPlayProperty(kPropVolume, m_nSessionID, m_nVolume, 0);
        CKvPlayerSdk::instance()->SetPlayProperty(kPropFill, m_nSessionID, kFillFit, 0);
        break;
    case KVPlayNotice::PlayStopRsp:
        if (m_lstPlayInfo.isEmpty())
            return;
        if (n.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "Session(%d) play stop failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
        setWinStatus(PlayStop);
        break;
    default:
        setMediaFlags((n.nVideoStat == 1 ? 2 : 0) | (n.nAudioStat == 1 ? 1 : 0));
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
        startFirst(0);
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

int streamForCells(int nCells) { return nCells < 5 ? 0 : 2; }
