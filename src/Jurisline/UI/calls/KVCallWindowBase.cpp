/*
 * Carries one talk-back call from its start or acceptance to the closing of its window. An
 * outgoing call goes from startCall to talkbackStartResult, which trades the request number for
 * the talk-back key, and then to talkbackPeerStatusNotify, which starts the clock once the peer
 * agrees. An accepted call has its key at once and starts the clock in acceptCall. Refusals,
 * hang-ups, stops and lost streams all end in cleanAndExit. The session's nRole steers the ending:
 * 1 is set for a started call, 2 for an accepted one, and 0 gets separate treatment.
 */
#include "Jurisline/UI/calls/KVCallWindowBase.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/SDK/KVTalkBack.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVRingTone.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QTimerEvent>
#include <QToolButton>

namespace {

const int kTalkbackStopped = 2;
const int kConnected = 2;
// The fifth count, the fourth tick after the peer's stream stopped.
const int kDisconnectCount = 5;
const int kTipMs = 5000;
const int kTipBottomRight = 1;

} // namespace

KVCallWindowBase::KVCallWindowBase(QWidget *parent) : QWidget(parent)
{
    m_pRingEffect = kvMakeRingTone(QStringLiteral(":/Sound/calling.wav"));
}

KVCallWindowBase::~KVCallWindowBase()
{
    // Receivers of this window's own signals, destroyed() included, are cut off first and hear
    // nothing more from it.
    disconnect();
    // A window deleted without ending (with its parent, at the program's end) still leaves a
    // talk-back it owns; close() and deleteLater() are not for a window being destroyed.
    if (KVTalkBackSession *s = existingSession()) {
        // The owner test leaves alone a session that another window has taken over. After
        // cleanAndExit the key is empty, so existingSession gives null and the talk-back is not
        // quit twice.
        if (s->nRole != 0 && s->pOwner == this)
            KVTalkBackManager::instance()->quitTalkback(m_strTalkbackKey);
    }
    m_strTalkbackKey.clear();
    stopRing();
}

// Has to run before startCall, whose result arrives through talkbackStartResult. Run it once per
// window: a second run would connect each slot again and call it twice per signal.
void KVCallWindowBase::connectCallSignals()
{
    KVTalkBackManager *manager = KVTalkBackManager::instance();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KVCallWindowBase::cleanAndExit);
    connect(manager, &KVTalkBackManager::talkbackStartResult, this, &KVCallWindowBase::talkbackStartResult);
    connect(manager, &KVTalkBackManager::talkbackPeerStatusNotify, this, &KVCallWindowBase::talkbackPeerStatusNotify);
    connect(manager, &KVTalkBackManager::talkbackStatusNotify, this, &KVCallWindowBase::talkbackStatusNotify);
    connect(manager, &KVTalkBackManager::stopAllScheduleNotify, this, &KVCallWindowBase::stopAllScheduleNotify);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::playStopped, this, &KVCallWindowBase::playStopped);
}

QString KVCallWindowBase::trCall(const char *source) const
{
    // The window's own words first, else the ones this base marks for every call window.
    const QString own = QCoreApplication::translate(metaObject()->className(), source);
    // translate hands back the source text when it finds no translation, so an unchanged result is
    // taken to mean that the window's class has no words of its own.
    return own != QLatin1String(source) ? own : QCoreApplication::translate("KVCallWindowBase", source);
}

KVTalkBackSession *KVCallWindowBase::existingSession() const
{
    KVTalkBack *engine = KVTalkBack::instance();
    if (m_strTalkbackKey.isEmpty() || !engine->hasSession(m_strTalkbackKey))
        return nullptr;
    return engine->session(m_strTalkbackKey);
}

void KVCallWindowBase::showTip(const QString &text)
{
    KVMessageBox::showMessage(nullptr, trCall(QT_TRANSLATE_NOOP("KVCallWindowBase", "Tip")), text, kTipMs, kTipBottomRight);
}

void KVCallWindowBase::resetDuration()
{
    // Also calls off a running disconnect countdown. The timer is left alone, so a running clock
    // counts on from zero.
    m_nDisconnectTicks = 0;
    m_durationTime = QTime(0, 0, 0);
    showDuration(m_durationTime.toString(QStringLiteral("hh:mm:ss")));
}

void KVCallWindowBase::startDuration()
{
    // A timer left running here would lose its id: cleanAndExit could no longer kill it, and
    // timerEvent would pass its ticks to QWidget.
    if (m_nTimerID != 0)
        killTimer(m_nTimerID);
    m_nTimerID = startTimer(kvIntervalMs(KVInterval::CallDurationTick), Qt::CoarseTimer);
    m_durationTime = QTime(0, 0, 0);
    showDuration(m_durationTime.toString(QStringLiteral("hh:mm:ss")));
    durationStarted();
}

void KVCallWindowBase::startCall(const KVUserInfo &user, int nInviteStyle)
{
    if (ringsWhileStarting())
        m_pRingEffect->start();
    m_userInfo = user;
    m_nSessionID = KVTalkBackManager::instance()->startTalkback(user, nInviteStyle, voiceIntercom(), previewWindow());
    // A negative number means the request failed at once. Otherwise the number is kept so that
    // talkbackStartResult can recognise the answer to this request.
    if (m_nSessionID < 0) {
        cleanAndExit();
        return;
    }
    showStatus(text(Text::Waiting, 0));
    showPeerName(user.strUserName);
    KVLocalDatabase::updateUserFrequency(user.strUserID);
}

void KVCallWindowBase::acceptCall(const KVTalkBackInfo &info)
{
    // Set before joining, so that cleanAndExit can find and leave a session if the join fails.
    m_strTalkbackKey = info.key();
    if (KVTalkBackManager::instance()->joinTalkback(info, 1, info.nVoiceIntercom, previewWindow()) != 0) {
        cleanAndExit();
        return;
    }
    KVTalkBackSession *s = KVTalkBack::instance()->session(m_strTalkbackKey);
    s->nRole = 2;
    s->pOwner = this;
    s->update(info);
    setRenderWindows(s, false);
    // Playing is restarted only after the session has the call's details and its render windows.
    s->stopPlay();
    s->startPlay();
    s->toUserInfo(m_userInfo);
    showPeerName(m_userInfo.strUserName);
    showStatus(text(Text::InProgress, 0));
    startDuration();
}

void KVCallWindowBase::talkbackStartResult(int nSessionID, int resultCode, KVTalkBackInfo talkBackInfo)
{
    // The manager's signal reaches every connected call window, so the number picks out the one
    // that asked. Zero means that no request is pending and must not match a result numbered 0.
    if (nSessionID != m_nSessionID || m_nSessionID == 0)
        return;
    m_nSessionID = 0;
    if (resultCode != 0) {
        const QString status = text(Text::StartFailedStatus, resultCode);
        if (!status.isEmpty())
            showStatus(status);
        // The deletion is only scheduled through deleteLater, so text can still be called on the
        // next line.
        cleanAndExit();
        showTip(text(Text::StartFailed, resultCode));
        return;
    }
    // Rings until the peer answers or the call ends; the peer's agreement and cleanAndExit both
    // stop it.
    m_pRingEffect->start();
    m_strTalkbackKey = talkBackInfo.key();
    showStatus(text(Text::Waiting, 0));
    KVTalkBackSession *s = KVTalkBack::instance()->session(m_strTalkbackKey);
    s->nRole = 1;
    s->pOwner = this;
    s->update(talkBackInfo);
    setRenderWindows(s, true);
}

void KVCallWindowBase::talkbackPeerStatusNotify(KVNotifyPeerUserOption peerUserOption)
{
    if (m_strTalkbackKey.isEmpty() || peerUserOption.key() != m_strTalkbackKey)
        return;
    // Holds the untranslated source text; trCall translates it below for both the status line and
    // the tip.
    const char *ending = nullptr;
    switch (peerUserOption.nIsAgree) {
    // Agreement is the one answer that keeps the window open, hence the early return past the
    // shared ending.
    case 1:
        stopRing();
        KVTalkBack::instance()->session(m_strTalkbackKey)->nCallState = kConnected;
        showStatus(text(Text::InProgress, 0));
        startDuration();
        return;
    case 0:
        ending = QT_TRANSLATE_NOOP("KVCallWindowBase", "Peer user refused talking.");
        break;
    case 2:
        ending = QT_TRANSLATE_NOOP("KVCallWindowBase", "Peer user no answer.");
        break;
    case 3:
        ending = QT_TRANSLATE_NOOP("KVCallWindowBase", "Peer user offline.");
        break;
    case 4:
        ending = QT_TRANSLATE_NOOP("KVCallWindowBase", "Peer user hangup.");
        break;
    // An answer code without wording here sets no status; the tip's text is made from the code
    // itself.
    default:
        cleanAndExit();
        showTip(text(Text::OtherAnswer, peerUserOption.nIsAgree));
        return;
    }
    showStatus(trCall(ending));
    cleanAndExit();
    showTip(trCall(ending));
}

void KVCallWindowBase::talkbackStatusNotify(KVTalkBackDetailInfo talkBackInfo)
{
    if (m_strTalkbackKey.isEmpty() || talkBackInfo.key() != m_strTalkbackKey ||
        talkBackInfo.nStatus != kTalkbackStopped)
        return;
    showStatus(text(Text::StoppedStatus, talkBackInfo.nTalkBackID));
    cleanAndExit();
    showTip(text(Text::Stopped, talkBackInfo.nTalkBackID));
}

void KVCallWindowBase::stopAllScheduleNotify()
{
    if (m_strTalkbackKey.isEmpty())
        return;
    KVTalkBackSession *s = existingSession();
    // A call whose session is already gone ends as well; a session with role 0 stays open.
    if (!s || s->nRole != 0)
        cleanAndExit();
}

void KVCallWindowBase::playStopped(int serviceSession)
{
    KVTalkBackSession *s = existingSession();
    if (!s || s->nRole == 0)
        return;
    // The peer is the other side of the call: "to" when this window started it, "from" when it
    // accepted it.
    const int peerPlay = s->nRole == 1 ? s->to.nPlaySession : s->from.nPlaySession;
    // Starts a countdown instead of ending the call at once. Only timerEvent advances it, so it
    // needs the duration timer; another stop of the same stream sets it back to 1.
    if (peerPlay == serviceSession)
        m_nDisconnectTicks = 1;
}

void KVCallWindowBase::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nTimerID || m_nTimerID == 0) {
        QWidget::timerEvent(event);
        return;
    }
    // The time is a count of ticks, not a clock reading, so CallDurationTick has to stay at one
    // second for the display to be right.
    m_durationTime = m_durationTime.addSecs(1);
    showDuration(m_durationTime.toString(QStringLiteral("hh:mm:ss")));
    if (m_nDisconnectTicks == 0)
        return;
    // From 1 the ticks make 2, 3, 4 and 5, and the last of these ends the call.
    if (++m_nDisconnectTicks >= kDisconnectCount) {
        showTip(trCall(QT_TRANSLATE_NOOP("KVCallWindowBase", "Peer user disconnected.")));
        cleanAndExit();
    }
}

void KVCallWindowBase::onHangupClicked()
{
    // With role 0 the peer is put out of the talk-back first, while the key is still set;
    // cleanAndExit then removes the session and clears the key.
    if (!m_strTalkbackKey.isEmpty() && KVTalkBack::instance()->session(m_strTalkbackKey)->nRole == 0)
        KVTalkBackManager::instance()->kickTalkbackUser(m_strTalkbackKey);
    cleanAndExit();
}

void KVCallWindowBase::onBanMicClicked() { KVTalkBack::instance()->session(m_strTalkbackKey)->setMicBanned(); }

void KVCallWindowBase::onMuteClicked() { KVTalkBack::instance()->session(m_strTalkbackKey)->setMute(); }

void KVCallWindowBase::closeEvent(QCloseEvent *event)
{
    // Emitted before hanging up, so when the user closes the window its receivers still find the
    // call in place. When cleanAndExit does the closing, the key is already cleared.
    emit closeSignal(this);
    onHangupClicked();
    event->accept();
}

// Runs twice in one ending, because close() leads through closeEvent and onHangupClicked back
// here. The second pass finds no timer and no key, its close() returns at once as the window is
// already closing, and a repeated deleteLater does no harm.
void KVCallWindowBase::cleanAndExit()
{
    if (m_nTimerID != 0) {
        killTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    if (!m_strTalkbackKey.isEmpty()) {
        if (KVTalkBackSession *s = existingSession()) {
            // A session with role 0 is only dropped from the engine; any other role leaves the
            // talk-back through the manager.
            if (s->nRole == 0)
                KVTalkBack::instance()->removeSession(m_strTalkbackKey);
            else
                KVTalkBackManager::instance()->quitTalkback(m_strTalkbackKey);
        }
        // Must come before close(), or the nested pass would try to leave the same talk-back
        // again.
        m_strTalkbackKey.clear();
    }
    stopRing();
    m_nDisconnectTicks = 0;
    close();
    deleteLater();
}

void KVCallWindowBase::stopRing()
{
    if (m_pRingEffect)
        m_pRingEffect->stop();
}

void KVCallWindowBase::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/Image/tonghua_bg.png")));
}

void KVCallWindowBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    // A mask keeps the size it was made for, so it is rebuilt on each resize; a window that grew
    // would otherwise stay clipped to its old outline.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

namespace kvcall {

QIcon icon(const char *off, const char *on, const char *offHover, const char *onHover)
{
    QIcon result;
    auto add = [&result](const char *path, QIcon::Mode mode, QIcon::State state) {
        // A null path leaves that slot without a picture of its own, and QIcon falls back on the
        // others it was given.
        if (path)
            result.addFile(QString::fromLatin1(path), QSize(), mode, state);
    };
    // Giving Disabled the normal pictures keeps Qt from drawing a greyed version of them.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        add(off, mode, QIcon::Off);
        add(on, mode, QIcon::On);
    }
    for (QIcon::Mode mode : {QIcon::Active, QIcon::Selected}) {
        add(offHover, mode, QIcon::Off);
        add(onHover, mode, QIcon::On);
    }
    return result;
}

QString titleButtonStyle(const char *picture, const char *hover)
{
    // Both paths go into one arg call, so a "%2" inside the first path would not be replaced by
    // the second.
    return QStringLiteral("QPushButton{background:transparent;border:none;image:url(%1);}"
                          "QPushButton:hover{image:url(%2);}")
        .arg(QLatin1String(picture), QLatin1String(hover));
}

QPushButton *titleButton(QWidget *parent, const char *name, const char *picture, const char *hover,
                         const QString &toolTip)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setFixedSize(30, 30);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(titleButtonStyle(picture, hover));
    b->setToolTip(toolTip);
    // In a dialog a push button is auto-default, and Enter could then press this one.
    b->setAutoDefault(false);
    return b;
}

QToolButton *callButton(QWidget *parent, const char *name, const QString &text, const QString &toolTip,
                        bool checkable, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(80, 75);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTipDuration(3000);
    b->setStyleSheet(QStringLiteral("QToolButton{font-family:\"微软雅黑\";font-size:14px;font-weight:bold;color:#ffffff;}"));
    b->setIconSize(QSize(40, 40));
    // When checkable, the button changes between the icon's Off and On pictures by its checked
    // state.
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setText(text);
    b->setToolTip(toolTip);
    b->setIcon(icon);
    return b;
}

// Sets no size, unlike callButton, so the width is up to the caller.
QToolButton *hangUpButton(QWidget *parent, const QString &text)
{
    // Narrower side padding than the usual 30 px: with the fonts a Linux desktop has, the label
    // would not fit a 120 px button.
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("toolButtonHangUp"));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTipDuration(3000);
    b->setStyleSheet(QStringLiteral("QToolButton{background-color:rgb(254,95,96);font-size:14px;font-family:\"微软雅黑\";"
                                    "font-weight:bold;color:#ffffff;padding:0px 10px;border:none;border-radius:4px;}"
                                    "QToolButton:hover{background-color:#e35454;}"));
    b->setIcon(QIcon(QStringLiteral(":/Image/tonghua_guaduan.png")));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setText(text);
    // A free function has no tr of its own, so the context is named; it is the one trCall falls
    // back on.
    b->setToolTip(QCoreApplication::translate("KVCallWindowBase", "hang up"));
    return b;
}

} // namespace kvcall
