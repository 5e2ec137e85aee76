/*
 * Builds a call window out of three windows and keeps them together: the video area inside this
 * one, and the overlay and own preview as separate top-level windows parented to it. The
 * constructor creates and places them, then connects the overlay's signals to slots here or in the
 * base class. In the other direction, the base reaches the screen through the virtual overrides,
 * which write to the overlay or hand out native window ids. m_strTalkbackKey ties the window to
 * its call: join results for another key are ignored, and turning to a voice call clears it.
 */
#include "Jurisline/UI/calls/KVVideoCallWidget.h"

#include "Jurisline/Model/SDK/KVTalkBack.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/calls/KVVideoCallTransparentWidget.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {
const int kConnected = 2;
}

KVVideoCallWidget::KVVideoCallWidget(QWidget *parent) : KVCallWindowBase(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KVVideoCallWidget"));
    resize(360, 640);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(360, 640);
    auto *vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    m_pVideoRightWidget = new QWidget(this);
    m_pVideoRightWidget->setObjectName(QStringLiteral("videoRightWidget"));
    m_pVideoRightWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pVideoRightWidget->setMinimumSize(360, 640);
    m_pVideoRightWidget->setStyleSheet(QStringLiteral("#videoRightWidget{background:transparent;}"));
    auto *inner = new QVBoxLayout(m_pVideoRightWidget);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    vertical->addWidget(m_pVideoRightWidget);

    setWindowTitle(tr("KVVideoCall"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    setProperty("canMove", true);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    move(available.width() / 2 - width() / 2, available.height() / 2 - height() / 2);

    m_pTransparentWidget = new KVVideoCallTransparentWidget(this);
    m_pTransparentWidget->resize(size());
    m_pTransparentWidget->show();
    m_pTransparentWidget->move(mapToGlobal(QPoint(0, 0)));

    m_pMineVideoWidget = new QWidget(this);
    // The Window flag makes this child a top-level window, so move() takes screen coordinates,
    // while the parent link still deletes it with the call window.
    m_pMineVideoWidget->setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::SubWindow | Qt::Window);
    m_pMineVideoWidget->setProperty("canMove", true);
    m_pMineVideoWidget->setObjectName(QStringLiteral("mineVideoWidget"));
    m_pMineVideoWidget->setStyleSheet(QStringLiteral("#mineVideoWidget{background: transparent; border: 0px solid red;}"));
    m_pMineVideoWidget->resize(90, 160);
    m_pMineVideoWidget->show();
    m_pMineVideoWidget->move(50, 50);

    // Runs the inherited resize handling by hand, with the current size as both new and old,
    // because Qt holds back the real event until a hidden window is shown.
    QResizeEvent shape(size(), size());
    resizeEvent(&shape);

    KVVideoCallTransparentWidget *o = m_pTransparentWidget;
    connect(o, &KVVideoCallTransparentWidget::pushButtonMinClicked, this, &KVVideoCallWidget::showMinSize);
    connect(o, &KVVideoCallTransparentWidget::pushButtonNormalClicked, this, &KVVideoCallWidget::showNormalAndMaxSize);
    connect(o, &KVVideoCallTransparentWidget::pushButtonCloseClicked, this, &KVCallWindowBase::cleanAndExit);
    connect(o, &KVVideoCallTransparentWidget::toolButtonHangUpClicked, this, &KVCallWindowBase::onHangupClicked);
    connect(o, &KVVideoCallTransparentWidget::toolButtonBanMicClicked, this, &KVCallWindowBase::onBanMicClicked);
    connect(o, &KVVideoCallTransparentWidget::toolButtonMuteClicked, this, &KVCallWindowBase::onMuteClicked);
    connect(o, &KVVideoCallTransparentWidget::toolButtonVoiceCallClicked, this, &KVVideoCallWidget::onToVoiceCallClicked);
    connect(KVTalkBackManager::instance(), &KVTalkBackManager::talkbackJoinResult, this,
            &KVVideoCallWidget::talkbackJoinResult);
    // Comes after the overlay is made, since the show overrides and durationStarted() write
    // straight to it.
    connectCallSignals();
    resetDuration();
}

KVVideoCallWidget::~KVVideoCallWidget() = default;

QString KVVideoCallWidget::text(Text which, int n) const
{
    switch (which) {
    case Text::Waiting:
        return tr("waiting for acceptance...");
    case Text::InProgress:
        return tr("video call in progress...");
    case Text::StartFailedStatus:
        return tr("StartTalk Error:%1").arg(n);
    case Text::StartFailed:
        return tr("Start talk failed.");
    case Text::OtherAnswer:
        return tr("Error: %1").arg(n);
    case Text::StoppedStatus:
    case Text::Stopped:
        return tr("Talkback(%1) stopped.").arg(n);
    }
    return QString();
}

void KVVideoCallWidget::showStatus(const QString &text) { m_pTransparentWidget->setStatus(text); }

void KVVideoCallWidget::showPeerName(const QString &name) { m_pTransparentWidget->setUserName(name); }

void KVVideoCallWidget::showDuration(const QString &text) { m_pTransparentWidget->setDuration(text); }

void KVVideoCallWidget::durationStarted()
{
    m_pTransparentWidget->setDurationVisible(true);
    m_pTransparentWidget->hideNameAndStatus();
}

int KVVideoCallWidget::previewWindow() { return int(m_pMineVideoWidget->winId()); }

// `from` is the calling side. A caller's own picture therefore goes to from.nWindow and the peer's
// to to.nWindow; on the answering side the two are swapped.
void KVVideoCallWidget::setRenderWindows(KVTalkBackSession *session, bool caller)
{
    const int mine = int(m_pMineVideoWidget->winId());
    const int peer = int(m_pVideoRightWidget->winId());
    session->from.nWindow = caller ? mine : peer;
    session->to.nWindow = caller ? peer : mine;
}

void KVVideoCallWidget::talkbackJoinResult(int resultCode, KVTalkBackInfo talkBackInfo)
{
    // The manager is shared, so results of other calls arrive here too. The empty test comes first
    // because a window without a call would otherwise match a result whose key is empty.
    if (m_strTalkbackKey.isEmpty() || talkBackInfo.key() != m_strTalkbackKey)
        return;
    if (resultCode == 0) {
        KVTalkBack::instance()->session(m_strTalkbackKey)->nCallState = kConnected;
        showStatus(text(Text::InProgress, 0));
        m_pTransparentWidget->hideNameAndStatus();
        return;
    }
    showStatus(tr("Join Talk Error:%1.").arg(resultCode));
    cleanAndExit();
    showTip(tr("Join talk failed."));
}

void KVVideoCallWidget::onToVoiceCallClicked()
{
    // The state is read before quitting, as the invite style depends on it: 2 for a connected
    // call, 1 for any other state or when there is no session, which counts as 0.
    const KVTalkBackSession *s = existingSession();
    const int state = s ? s->nCallState : 0;
    if (!m_strTalkbackKey.isEmpty())
        KVTalkBackManager::instance()->quitTalkback(m_strTalkbackKey);
    // From here on a late join result for the old call is dropped by talkbackJoinResult.
    m_strTalkbackKey.clear();
    cleanAndExit();
    emit turnToVoiceCall(m_userInfo, state == kConnected ? 2 : 1);
}

// Qt does not move top-level children with their parent, so both are placed here. At 780, 200 the
// preview goes to 1030, 250, which leaves 20 px of a 360 px window to its right; maximised to 1920
// by 1040 at 0, 0 it goes to 1728, 104. The constructor's own move() does not arrive early, since
// a hidden widget gets its move event when shown.
void KVVideoCallWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    const QPoint at = event->pos();
    m_pTransparentWidget->move(at);
    if (isMaximized())
        m_pMineVideoWidget->move(at.x() + int(0.9 * width()), at.y() + int(0.1 * height()));
    else
        m_pMineVideoWidget->move(at + QPoint(250, 50));
}

void KVVideoCallWidget::showMinSize()
{
    if (m_pMineVideoWidget)
        m_pMineVideoWidget->showMinimized();
    if (m_pTransparentWidget)
        m_pTransparentWidget->showMinimized();
    showMinimized();
}

void KVVideoCallWidget::showNormalAndMaxSize(bool isMaximize)
{
    m_pVideoRightWidget->resize(size());
    if (isMaximize) {
        showMaximized();
        return;
    }
    // Brings the preview back if showMinSize minimised it, as it has a window state of its own.
    if (m_pMineVideoWidget)
        m_pMineVideoWidget->showNormal();
    showNormal();
}
