#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/meeting/KVPlayPannelShared.h"
#include "platform/window/orx_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

using namespace kvplay;

namespace {

// Drag payloads.
const QString kUserDataFormat = QStringLiteral("UserData");
const QString kChannelDataFormat = QStringLiteral("IPCData");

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

bool KVPlayPannel::isLoadingShown() const { return m_pRenderWidget->isLoading(); }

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
