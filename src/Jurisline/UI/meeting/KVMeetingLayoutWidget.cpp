#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTimerEvent>

namespace {

constexpr int kRowHeight = 20;
constexpr int kIpCameraSource = 2;
constexpr int kIpCameraDevice = 3;
constexpr int kChannelPlayType = 1;
// Capture property 15 draws the own capture into a window; play property 12 adds a window to a
// play session.
constexpr int kCapturePreviewWindow = 15;
constexpr int kPlayExtraWindow = 12;
constexpr int kOwnCapture = 1;
// The connection's state (45035): 0 reconnecting, 1 registered again, -1 lost for good.
constexpr int kReconnecting = 0;
constexpr int kRegisteredAgain = 1;
// A participant's presence: in the meeting.
constexpr int kPresent = 1;

// The server link is down and the client not registered again: every tile, new ones too, says
// so over its frozen picture. GUI thread only.
bool g_bConnectionLost = false;

// The icons of the bottom row, loaded once for every tile.
struct MicIcons {
    QImage on{QStringLiteral(":/Image/yuyin_kong.png")};
    QImage speaking{QStringLiteral(":/Image/yuyin_ban.png")};
    QImage off{QStringLiteral(":/Image/yuyin_jin.png")};
    // Made on first use, with the application.
    QPixmap pixOn = QPixmap::fromImage(on);
    QPixmap pixSpeaking = QPixmap::fromImage(speaking);
    QPixmap pixOff = QPixmap::fromImage(off);
};

MicIcons &micIcons()
{
    // Never destroyed: pixmaps must not outlive the application object.
    static MicIcons *icons = new MicIcons;
    return *icons;
}

const QPixmap &pixmapOf(const QImage *icon)
{
    MicIcons &icons = micIcons();
    if (icon == &icons.speaking)
        return icons.pixSpeaking;
    if (icon == &icons.off)
        return icons.pixOff;
    return icons.pixOn;
}

// The look of the name and role labels: a half-transparent dark band with bold 12 px text, set
// as palette and font rather than a style sheet per label, which would give every tile a style
// of its own to parse and polish.
struct LabelLook {
    QFont font;
    QPalette name;
    QPalette role;
    LabelLook()
    {
        font.setFamily(QStringLiteral("Microsoft YaHei UI"));
        font.setPixelSize(12);
        font.setBold(true);
        const QColor band(8, 22, 50, 128);
        name.setColor(QPalette::Window, band);
        name.setColor(QPalette::WindowText, QColor(255, 255, 255));
        role.setColor(QPalette::Window, band);
        role.setColor(QPalette::WindowText, QColor(21, 188, 131));
    }
};

const LabelLook &labelLook()
{
    static const LabelLook look;
    return look;
}

QLabel *makeLabel(QWidget *parent, const QPalette &palette)
{
    auto *label = new QLabel(parent);
    label->setMargin(1);
    label->setFixedHeight(kRowHeight);
    label->setAutoFillBackground(true);
    label->setPalette(palette);
    label->setFont(labelLook().font);
    label->hide();
    return label;
}

} // namespace

KVMeetingPlayer::KVMeetingPlayer(QWidget *parent) : KVPlayPannel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    MicIcons &icons = micIcons();
    m_imgMicOn = &icons.on;
    m_imgMicSpeaking = &icons.speaking;
    m_imgMicOff = &icons.off;

    rowWidget = new QWidget(this);
    rowWidget->setObjectName(QStringLiteral("rowWidget"));
    labelMic = new QLabel(rowWidget);
    labelMic->setMargin(1);
    labelMic->setFixedSize(kRowHeight, kRowHeight);
    showMic(m_imgMicOn);
    labelUserName = makeLabel(rowWidget, labelLook().name);
    labelUserRole = makeLabel(rowWidget, labelLook().role);
    // The row is drawn by the window holding the tile, above the render widget; the render
    // window's shape leaves the shown labels out (addOverlays), so they are seen over the video.
    placeLabels();
    labelConnection = new QLabel(tr("Connection to the server lost, reconnecting..."), this);
    labelConnection->setObjectName(QStringLiteral("labelConnection"));
    labelConnection->setAlignment(Qt::AlignCenter);
    labelConnection->setWordWrap(true);
    labelConnection->setMargin(6);
    labelConnection->setAutoFillBackground(true);
    QPalette warning;
    warning.setColor(QPalette::Window, QColor(120, 20, 20, 220));
    warning.setColor(QPalette::WindowText, QColor(255, 255, 255));
    labelConnection->setPalette(warning);
    labelConnection->setFont(labelLook().font);
    labelConnection->setVisible(g_bConnectionLost);
    placeConnectionLabel();
    stackLayers();

    connect(this, &KVPlayPannel::playStatusChanged, this, &KVMeetingPlayer::meetingPlayChanged);
    // After the panel's own connection, so the panel has handled each message already.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingPlayer::receiveSdkDatagram);
}

KVMeetingPlayer::~KVMeetingPlayer() = default;

bool KVMeetingPlayer::hasPlayItem() const { return m_userInfo.isValid(); }

bool KVMeetingPlayer::isOwnUser() const
{
    return m_userInfo.isSameUser(KVMeetingUserInfo(KVMineInfo::instance()->userInfo()));
}

bool KVMeetingPlayer::isLocalPreview() const
{
    return KVVideoSourceInfo::instance()->videoSourceType() != kIpCameraSource && isOwnUser();
}

void KVMeetingPlayer::showMic(const QImage *icon)
{
    if (icon != m_pShownMic) {
        m_pShownMic = icon;
        labelMic->setPixmap(pixmapOf(icon));
    }
    labelMic->setVisible(true);
}

void KVMeetingPlayer::placeLabels()
{
    int x = 0;
    for (QLabel *label : {labelMic, labelUserName, labelUserRole}) {
        if (label->x() != x)
            label->move(x, 0);
        x += label->width();
    }
    if (rowWidget->width() != x)
        rowWidget->resize(x, kRowHeight);
    placeRow();
    updateRenderShape();
}

void KVMeetingPlayer::placeRow(bool bInResize)
{
    const int y = height() - kRowHeight;
    if (rowWidget->y() == y)
        return;
    // In the tile's own resize Qt has already marked the whole tile, and the part of its parent
    // it left, for repainting (not so for static contents): the row then moves without marking
    // its old and new places again (Qt does that for a visible widget only). For a grid of tiles
    // that marking was most of a resize's time.
    const bool quiet =
        bInResize && !isWindow() && !testAttribute(Qt::WA_StaticContents) && rowWidget->isVisible();
    if (quiet)
        rowWidget->setAttribute(Qt::WA_WState_Visible, false);
    rowWidget->move(0, y);
    if (quiet)
        rowWidget->setAttribute(Qt::WA_WState_Visible, true);
}

void KVMeetingPlayer::addOverlays(std::vector<QRect> &rects) const
{
    KVPlayPannel::addOverlays(rects);
    const QPoint row = rowWidget->pos();
    for (const QLabel *label : {labelMic, labelUserName, labelUserRole}) {
        if (!label->isHidden())
            rects.push_back(label->geometry().translated(row));
    }
    if (!labelConnection->isHidden())
        rects.push_back(labelConnection->geometry());
}

void KVMeetingPlayer::placeConnectionLabel()
{
    const int textWidth = qMax(40, width() - 16);
    labelConnection->setFixedWidth(textWidth);
    labelConnection->setFixedHeight(qMin(labelConnection->heightForWidth(textWidth), qMax(kRowHeight, height() - kRowHeight)));
    // A quarter down the picture: above the presence picture in its middle.
    labelConnection->move((width() - textWidth) / 2, qMax(0, (height() - kRowHeight) / 4 - labelConnection->height() / 2));
}

void KVMeetingPlayer::setConnectionLost(bool bLost)
{
    if (labelConnection->isHidden() != bLost)
        return;
    labelConnection->setVisible(bLost);
    if (bLost) {
        placeConnectionLabel();
        labelConnection->raise();
    }
    updateRenderShape();
}

void KVMeetingPlayer::stackLayers()
{
    // The render widget lowest, under the row and the loading animation alike. Stacking only
    // changes when windows are made or the tile moves to another parent, not on every resize.
    lowerRender();
    labelUserRole->stackUnder(labelMic);
}

bool KVMeetingPlayer::event(QEvent *event)
{
    const bool handled = KVPlayPannel::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        stackLayers();
    return handled;
}

void KVMeetingPlayer::stopRestartTimer()
{
    if (m_nRestartTimer != 0) {
        killTimer(m_nRestartTimer);
        m_nRestartTimer = 0;
    }
}

void KVMeetingPlayer::refreshPresence() { setBePresent(KVMeetingCenter::instance()->userStreamState(m_userInfo.strUserID)); }

void KVMeetingPlayer::setUserName(QString strUserName)
{
    if (strUserName == m_strUserName)
        return;
    // An empty name never replaces a shown one.
    if (!m_strUserName.isEmpty() && strUserName.isEmpty())
        return;
    m_strUserName = strUserName;
    labelUserName->setVisible(!strUserName.isEmpty());
    labelUserName->setText(strUserName);
    labelUserName->setFixedWidth(labelUserName->fontMetrics().horizontalAdvance(strUserName) + 4);
    placeLabels();
}

void KVMeetingPlayer::setUserRole(QString strUserRole)
{
    if (strUserRole == m_strUserRole)
        return;
    if (!m_strUserRole.isEmpty() && strUserRole.isEmpty())
        return;
    m_strUserRole = strUserRole;
    labelUserRole->setVisible(!strUserRole.isEmpty());
    labelUserRole->setText(strUserRole);
    labelUserRole->setFixedWidth(labelUserRole->fontMetrics().horizontalAdvance(labelUserRole->text()) + 4);
    placeLabels();
}

void KVMeetingPlayer::setUserRole(int nUserRole)
{
    QString text;
    if (nUserRole & 0x100000)
        text = tr("Speaker");
    else if (nUserRole & 0x10)
        text = tr("Host");
    else if (nUserRole & 0x1)
        text = tr("Organizer");
    setUserRole(text);
}

void KVMeetingPlayer::setMicStatus(int nStat)
{
    m_userInfo.nMicStatus = nStat;
    showMic(nStat != 0 ? m_imgMicOn : m_imgMicOff);
}

void KVMeetingPlayer::setPlayMediaFlags(int nFlags)
{
    setMediaFlags(nFlags);
    showMic(m_userInfo.nMicStatus != 0 ? m_imgMicOn : m_imgMicOff);
}

void KVMeetingPlayer::setBePresent(int nBePresent)
{
    m_nPresence = nBePresent;
    renderWidget()->setBePresent(nBePresent);
}

void KVMeetingPlayer::clear()
{
    stopRestartTimer();
    m_bCreatedByLayout = false;
    m_userInfo.clear();
}

int KVMeetingPlayer::startPlay(KVMeetingUserInfoEx userInfo)
{
    if (userInfo != m_userInfo) {
        stopRestartTimer();
        if (isPlaying())
            stopPlay();
        m_userInfo = userInfo;
        return startPlay();
    }
    if (!isPlaying() && isValid())
        return restartPlay();
    return 0;
}

int KVMeetingPlayer::startPlay()
{
    if (!isValid())
        return 0;
    if (isPlaying()) {
        setUserName(m_userInfo.strUserName);
        refreshPresence();
        return 0;
    }
    stopRestartTimer();
    setUserName(m_userInfo.strUserName);
    refreshPresence();

    if (isLocalPreview()) {
        // The capture draws into the tile once attachRender hands it the window.
        setWinStatus(PlayInit);
        setWinStatus(Playing);
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        setPlayMediaFlags(centre->mediaFlags());
        connect(centre, &KVMeetingCenter::mediaFlagsChanged, this, &KVMeetingPlayer::setPlayMediaFlags,
                Qt::UniqueConnection);
        return 0;
    }

    KVUserInfo user;
    user.strDomainCode = m_userInfo.strUserDomainCode;
    user.strUserID = m_userInfo.strUserID;
    user.strUserTokenID = m_userInfo.strUserTokenID;
    user.strUserName = m_userInfo.strUserName;
    user.nStreamNum = m_userInfo.nStreamNum;
    m_playInfo.setUserInfo(user);
    if (isOwnUser()) {
        // The token stays out of the log.
        KV_LOG(KV_LOG_INFO, "startPlay : %s,%s,%s", LogMaskedSecret(m_userInfo.strUserTokenID.toUtf8().constData()),
               m_userInfo.strUserID.toUtf8().constData(), m_userInfo.strUserName.toUtf8().constData());
    }
    if (m_userInfo.nDevType == kIpCameraDevice)
        m_playInfo.m_nPlayType = kChannelPlayType;
    if (!m_strUserName.isEmpty())
        m_playInfo.m_playParams.m_strOptionText = m_strUserName.toUtf8().toStdString();
    else if (!m_userInfo.strUserName.isEmpty())
        m_playInfo.m_playParams.m_strOptionText = m_userInfo.strUserName.toUtf8().toStdString();
    attachTranscription();
    return KVPlayPannel::startPlay(m_playInfo);
}

void KVMeetingPlayer::attachTranscription()
{
    const KVUserList &calling = KVMeetingCenter::instance()->callingUsers();
    for (const KVUserInfo &record : calling) {
        if (record.strUserID != m_userInfo.strUserID)
            continue;
        auto *copy = new KVUserInfo(record);
        KVUserInfo *owner = nullptr;
        if (KVSpeechTranscriberManager::instance()->addChannel(copy, copy->strUserID)) {
            // The meeting window owns the transcribed users' records.
            KVMineInfo::instance()->joinChannelUsers.append(copy);
            owner = copy;
        } else {
            delete copy;
            // The record the channel was opened with: the last one of this user.
            for (KVUserInfo *kept : KVMineInfo::instance()->joinChannelUsers) {
                if (kept->strUserID == record.strUserID && kept->strDomainCode == record.strDomainCode)
                    owner = kept;
            }
        }
        if (owner) {
            m_playInfo.m_playParams.m_pOption1 = reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioDataCallback);
            m_playInfo.m_playParams.m_pOption2 = reinterpret_cast<intptr_t>(owner);
        }
        return;
    }
}

int KVMeetingPlayer::restartPlay()
{
    stopRestartTimer();
    if (isOwnUser())
        return 0;
    const int session = KVPlayPannel::restartPlay(0);
    setUserName(m_userInfo.strUserName);
    refreshPresence();
    return session;
}

void KVMeetingPlayer::stopPlay()
{
    stopRestartTimer();
    m_userInfo.nMicStatus = 0;
    showMic(m_imgMicOff);
    refreshPresence();
    if (isLocalPreview()) {
        setWinStatus(PlayStop);
        return;
    }
    // Also the own stream from an IP camera: it was started through the SDK.
    KVPlayPannel::stopPlay();
    // The tile is free once the stop is asked for: a new participant starts at once.
    setWinStatus(PlayStop);
}

void KVMeetingPlayer::meetingPlayChanged(int nStatus)
{
    if (nStatus != PlayFailed || currentPlayInformation() != m_playInfo)
        return;
    stopRestartTimer();
    m_nRestartTimer = startTimer(kvIntervalMs(KVInterval::MeetingPlayerRestart), Qt::CoarseTimer);
}

void KVMeetingPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_nRestartTimer && m_nRestartTimer != 0)
        restartPlay();
    KVPlayPannel::timerEvent(event);
}

void KVMeetingPlayer::resizeEvent(QResizeEvent *event)
{
    placeRow(true);
    if (!labelConnection->isHidden())
        placeConnectionLabel();
    // Re-cuts the render window's shape with the labels in their new place.
    KVPlayPannel::resizeEvent(event);
}

void KVMeetingPlayer::showAbsentState()
{
    if (!isValid() || m_userInfo.nJoinStatus == 2)
        return;
    showMic(m_imgMicOff);
    setUserName(m_userInfo.strUserName);
    if (!m_userInfo.strServiceRoleName.isEmpty())
        setUserRole(m_userInfo.strServiceRoleName);
    refreshPresence();
    m_strUserName = m_userInfo.strUserName;
}

void KVMeetingPlayer::attachRender(int nSession)
{
    const intptr_t window = static_cast<intptr_t>(renderWinId());
    if (isLocalPreview()) {
        CKvPlayerSdk::instance()->SetCaptureProperty(kCapturePreviewWindow, 1, window, kOwnCapture);
    } else {
        if (nSession <= 0)
            return;
        m_nSessionID = nSession;
        CKvPlayerSdk::instance()->SetPlayProperty(kPlayExtraWindow, nSession, 1, window);
    }
    if (!isOwnPlay())
        setWinStatus(Playing);
}

void KVMeetingPlayer::detachRender(int nSession)
{
    const intptr_t window = static_cast<intptr_t>(renderWinId());
    if (isLocalPreview()) {
        CKvPlayerSdk::instance()->SetCaptureProperty(kCapturePreviewWindow, 0, window, kOwnCapture);
    } else {
        if (nSession <= 0)
            return;
        CKvPlayerSdk::instance()->SetPlayProperty(kPlayExtraWindow, nSession, 0, window);
    }
    if (!isOwnPlay())
        setWinStatus(PlayStop);
}

void KVMeetingPlayer::receiveSdkDatagram(int nMsgType, int, const QByteArray &datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kConnectStatus: {
        const int state = KVConnectStatusNotify(datagram).m_nConnectStatus;
        // The server's streams ended with the link: the tile of a participant who is in asks
        // for the stream again once the client is registered again (a failed start is retried
        // as any other).
        if (state == kRegisteredAgain && !labelConnection->isHidden() && isValid() && m_nPresence == kPresent)
            restartPlay();
        g_bConnectionLost = state == kReconnecting;
        setConnectionLost(g_bConnectionLost);
        return;
    }
    case KVSdkMsg::kPlayStartAnswer: {
        if (m_lstPlayInfo.isEmpty() || m_nSessionID <= 0)
            return;
        const KVPlayNotice n = kvReadPlayNotice(nMsgType, datagram);
        if (n.nSession == m_nSessionID && n.nResultCode == 0)
            setPlayMediaFlags(mediaFlags());
        return;
    }
    case KVSdkMsg::kCaptureStartAnswer: {
        const KVPlayNotice n = kvReadPlayNotice(nMsgType, datagram);
        if (n.nResultCode != 0 || !isValid() || !isOwnUser())
            return;
        CKvPlayerSdk::instance()->SetCaptureProperty(kCapturePreviewWindow, 1, static_cast<intptr_t>(renderWinId()),
                                                     kOwnCapture);
        showMic(m_imgMicOn);
        const int flags = n.nMediaFlag & 3;
        setPlayMediaFlags(flags);
        if (n.nCaptureScmID == 1)
            KVMeetingCenter::instance()->setMediaFlags(flags);
        return;
    }
    case KVSdkMsg::kVoiceActivity: {
        const KVPlayNotice &n = kvReadPlayNotice(nMsgType, datagram);
        const bool applies = n.nSession > 0 ? (m_nSessionID > 0 && n.nSession == m_nSessionID)
                                            : (n.nSession == -1 && isValid() && isOwnUser());
        if (!applies)
            return;
        const bool micOn = m_userInfo.nMicStatus != 0;
        showMic(!micOn ? m_imgMicOff : (n.nVadActivity != 0 ? m_imgMicSpeaking : m_imgMicOn));
        if (n.nVadActivity != 0 && micOn)
            emit setSpeaker(m_userInfo.strUserID, m_userInfo.strUserName);
        return;
    }
    case KVSdkMsg::kStreamState: {
        if (m_nSessionID <= 0)
            return;
        const KVPlayNotice &n = kvReadPlayNotice(nMsgType, datagram);
        if (n.nSession == m_nSessionID)
            setPlayMediaFlags((n.nVideoStat == 1 ? 2 : 0) | (n.nAudioStat == 1 ? 1 : 0));
        return;
    }
    default:
        return;
    }
}
