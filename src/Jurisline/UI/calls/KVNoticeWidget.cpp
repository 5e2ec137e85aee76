#include "Jurisline/UI/calls/KVNoticeWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVRingTone.h"
#include "ui_KVNoticeWidget.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimerEvent>

QList<int> KVNoticeWidget::s_lstUsedPosY;

namespace {

constexpr int kRows = 8;
constexpr int kScreenMargin = 20; // from the screen's right and bottom edges
constexpr int kRowGap = 6;
constexpr int kTimeoutSeconds = 30;
constexpr int kShakeEverySeconds = 3;
constexpr int kShakeSteps = 12;
constexpr int kShakeOffset = 5;
constexpr int kMeetingEnded = 2;
constexpr int kTalkbackEnded = 2;

std::string u8(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace

KVNoticeWidget::KVNoticeWidget(const KVMeetingInviteNotify &inviteNotify, QWidget *parent)
    : QDialog(parent), ui(new Ui::KVNoticeWidget)
{
    build();
    m_nNoticeType = Meeting;
    m_inviteNotify = inviteNotify;
    ui->labelTitle->setText(tr("Meeting invite"));
    ui->labelInfo->setText(tr("%1 invite you to meeting").arg(inviteNotify.strInviteUserName));
}

KVNoticeWidget::KVNoticeWidget(const KVTalkBackInfo &talkBackInfo, QWidget *parent)
    : QDialog(parent), ui(new Ui::KVNoticeWidget)
{
    build();
    m_nNoticeType = Call;
    m_talkBackInfo = talkBackInfo;
    ui->labelTitle->setText(talkBackInfo.nVoiceIntercom == 1 ? tr("Audio call coming") : tr("Video call coming"));
    ui->labelInfo->setText(tr("%1 invite you talk").arg(talkBackInfo.strFromUserName));
    connect(KVTalkBackManager::instance(), &KVTalkBackManager::talkbackStatusNotify, this,
            &KVNoticeWidget::talkbackStatusNotify);
}

// No disconnect of everything here: the centre learns from destroyed() that the notice is gone.
KVNoticeWidget::~KVNoticeWidget()
{
    stopTimers();
    releaseRow();
}

void KVNoticeWidget::build()
{
    ui->setupUi(this);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    m_pSound = kvMakeRingTone(QStringLiteral(":/Sound/calling.wav"));

    QBitmap shape(size());
    shape.fill(Qt::white);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(rect(), 5.0, 5.0);
    painter.end();
    setMask(shape);

    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QWidget::close);
    connect(ui->toolButtonAccept, &QToolButton::clicked, this, &KVNoticeWidget::onAcceptClicked);
    connect(ui->toolButtonHangup, &QToolButton::clicked, this, &KVNoticeWidget::onHangupClicked);
    connect(ui->btnMenuClose, &QToolButton::clicked, this, &KVNoticeWidget::onHangupClicked);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::meetingStatusChanged, this,
            &KVNoticeWidget::meetingStatusChanged);
    placeInFreeRow();
}

// Rows count up from the bottom-right corner of the default screen's free area; when all eight
// are taken the notice lies on the lowest one and takes no row.
void KVNoticeWidget::placeInFreeRow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const int bottom = area.y() + area.height() - kScreenMargin;
    const int rowHeight = height() + kRowGap;
    m_nPosY = bottom - rowHeight;
    for (int row = 1; row <= kRows; ++row) {
        const int y = bottom - row * rowHeight;
        if (!s_lstUsedPosY.contains(y)) {
            m_nPosY = y;
            s_lstUsedPosY.append(y);
            m_bPosRegistered = true;
            break;
        }
    }
    move(area.x() + area.width() - kScreenMargin - width(), m_nPosY);
    m_ptHome = pos();
    m_nShakeStep = 0;
}

void KVNoticeWidget::showEvent(QShowEvent *event)
{
    m_pSound->start();
    if (m_nSecondTimerId == 0)
        m_nSecondTimerId = startTimer(kvIntervalMs(KVInterval::NoticeTick));
    startShake();
    m_elapsed = QTime(0, 0, 0, 0);
    QDialog::showEvent(event);
    // Accepting closes the notice, which must not happen before the show has finished.
    if (KVVideoSourceInfo::instance()->autoAcceptMeeting() != 0 && !KVMeetingCenter::instance()->isInMeeting())
        QMetaObject::invokeMethod(this, &KVNoticeWidget::onAcceptClicked, Qt::QueuedConnection);
}

void KVNoticeWidget::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == m_nSecondTimerId) {
        m_elapsed = m_elapsed.addSecs(1);
        const int seconds = m_elapsed.second();
        if (seconds >= kTimeoutSeconds)
            close(); // unanswered: the server hears nothing from here
        else if (seconds % kShakeEverySeconds == 0)
            startShake();
    } else if (id == m_nShakeTimerId) {
        killTimer(id);
        m_nShakeTimerId = 0;
        if (m_nShakeStep < kShakeSteps) {
            ++m_nShakeStep;
            // Up, up-left, left, home: three circuits end at rest.
            static const QPoint kOffsets[] = {{0, 0}, {0, -kShakeOffset}, {-kShakeOffset, -kShakeOffset}, {-kShakeOffset, 0}};
            move(m_ptHome + kOffsets[m_nShakeStep % 4]);
            m_nShakeTimerId = startTimer(kvIntervalMs(KVInterval::NoticeShakeStep));
        } else {
            m_nShakeStep = 0;
        }
    }
    QDialog::timerEvent(event);
}

// Only a notice that took its row gives it back (one lying over the lowest row took none).
void KVNoticeWidget::releaseRow()
{
    if (m_bPosRegistered)
        s_lstUsedPosY.removeOne(m_nPosY);
    m_bPosRegistered = false;
}

void KVNoticeWidget::startShake()
{
    if (m_bClosed)
        return;
    // A burst still running goes on from where it is and still ends at rest.
    if (m_nShakeTimerId != 0)
        killTimer(m_nShakeTimerId);
    m_nShakeTimerId = startTimer(kvIntervalMs(KVInterval::NoticeShakeStep));
}

void KVNoticeWidget::stopTimers()
{
    if (m_nSecondTimerId != 0)
        killTimer(m_nSecondTimerId);
    if (m_nShakeTimerId != 0)
        killTimer(m_nShakeTimerId);
    m_nSecondTimerId = 0;
    m_nShakeTimerId = 0;
}

void KVNoticeWidget::closeEvent(QCloseEvent *event)
{
    if (!m_bClosed) {
        m_bClosed = true;
        m_pSound->stop();
        stopTimers();
        // The row is free for the next notice at once, not only once this one is deleted.
        releaseRow();
        if (m_pMessageBox)
            m_pMessageBox->close();
        m_pMessageBox = nullptr;
        emit noticeClose();
    }
    QDialog::closeEvent(event);
}

void KVNoticeWidget::onAcceptClicked()
{
    if (m_bClosed)
        return;
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (m_nNoticeType == Call) {
        if (centre->isInMeeting()) {
            askToLeave(); // its answer decides (onSureCloseAction)
            return;
        }
        emit talkbackInviteAcceptNotify(m_talkBackInfo);
        close();
        return;
    }
    if (m_nNoticeType != Meeting)
        return;
    if (centre->isInMeeting()) {
        QPointer<KVNoticeWidget> guard(this);
        const int answer = askToLeave();
        // The box's loop may have closed or deleted the notice. "Cancel" or a box closed without
        // an answer keeps the running hearing and accepts nothing; only "Quit" goes on.
        if (!guard || m_bClosed || answer != QDialogButtonBox::Ok)
            return;
    }
    acceptMeeting();
}

void KVNoticeWidget::acceptMeeting()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    centre->setInviteNotify(m_inviteNotify);
    centre->setServiceCode(m_inviteNotify.strTrunkPara);
    centre->setInviteFlag(m_inviteNotify.nVoiceIntercom);

    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    QJsonObject msg;
    msg.insert(QStringLiteral("serviceCode"), m_inviteNotify.strTrunkPara);
    msg.insert(QStringLiteral("userDomainCode"), self.strDomainCode);
    msg.insert(QStringLiteral("userCode"), self.strUserID);
    QJsonObject wrap;
    wrap.insert(QStringLiteral("req"), KVPageMsg::kEnterMeeting);
    wrap.insert(QStringLiteral("sessionID"), currentPlaySession());
    wrap.insert(QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(msg).toJson()));
    emit centre->mainDataMsg_c2j(QString::fromUtf8(QJsonDocument(wrap).toJson()));
    close();
}

int KVNoticeWidget::askToLeave()
{
    if (m_pMessageBox)
        m_pMessageBox->close();
    auto *box = new KVMessageBox(); // deletes itself when closed
    m_pMessageBox = box;
    box->setMessageType(KVMessageBox::Question);
    box->setTitle(tr("Question"));
    box->setText(KVMeetingCenter::instance()->joinMode() == 3 ? tr("Whether to withdraw from the watch meeting?")
                                                               : tr("Whether to withdraw from the meeting?"));
    box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::No);
    QPushButton *quit = box->button(QDialogButtonBox::Ok);
    quit->setText(tr("Quit"));
    quit->setDefault(true);
    box->button(QDialogButtonBox::No)->setText(tr("Cancel"));
    connect(box, &KVMessageBox::clicked, this, &KVNoticeWidget::onSureCloseAction);
    // Nothing of this notice is touched after the loop: it may be gone by then.
    return box->exec();
}

void KVNoticeWidget::onSureCloseAction(int nAnswer)
{
    QPointer<KVNoticeWidget> guard(this);
    if (nAnswer == QDialogButtonBox::Ok) {
        KVMeetingCenter::instance()->quitMeeting(true); // returns once the leave is answered
        if (!guard)
            return;
        if (m_nNoticeType == Call && !m_bClosed)
            emit talkbackInviteAcceptNotify(m_talkBackInfo);
    }
    m_pMessageBox = nullptr;
    if (m_nNoticeType == Call)
        close();
}

void KVNoticeWidget::onHangupClicked()
{
    if (m_bClosed)
        return;
    if (m_nNoticeType == Call)
        emit talkbackInviteHangupNotify(m_talkBackInfo);
    else if (m_nNoticeType == Meeting)
        refuseMeeting();
    close();
}

void KVNoticeWidget::refuseMeeting()
{
    bool numeric = false;
    const int meetingId = m_inviteNotify.strMeetingID.toInt(&numeric, 10);
    if (!numeric) {
        KV_LOG(KV_LOG_ERROR, "The invitation names no meeting number: no refusal sent");
        return;
    }
    CJoinMeetingInfo join;
    join.m_strMeetingDomainCode = u8(m_inviteNotify.strMeetingDomainCode);
    join.m_nMeetingID = meetingId;
    join.m_strInviteUserDomainCode = u8(m_inviteNotify.strInviteUserDomainCode);
    join.m_strInviteUserTokenID = u8(m_inviteNotify.strInviteUserTokenID);
    join.m_nIsAgree = 0;
    join.m_nPicMode = 0;
    join.m_nNeedCapture = 0;
    // With agreement 0 the SDK sends the refusal to the server at once.
    CKvPlayerSdk::instance()->JoinMeeting(currentPlaySession(), join);
}

// Only the end of the invited meeting closes the notice, not the end of any other.
void KVNoticeWidget::meetingStatusChanged(const KVMeetingStatusNotify &status)
{
    if (m_nNoticeType != Meeting || m_bClosed)
        return;
    if (status.nMeetingStatus == kMeetingEnded && status.strMeetingID == m_inviteNotify.strMeetingID &&
        status.strMeetingDomainCode == m_inviteNotify.strMeetingDomainCode)
        close();
}

void KVNoticeWidget::talkbackStatusNotify(KVTalkBackDetailInfo talkBackInfo)
{
    if (m_nNoticeType == Call && talkBackInfo.key() == m_talkBackInfo.key() && talkBackInfo.nStatus == kTalkbackEnded)
        close();
}
