/*
 * Shows the record picked in the contact lists on a card beside them and runs one-to-one calls
 * from there. A click in the picker or a change of its page leads to setCurrentItem, which fills
 * the card, keeps a valid record in m_currentItem and decides whether the call buttons work. An
 * outgoing call passes a chain of checks, closes earlier call windows, then makes, shows and
 * starts its own. Incoming invitations go through a notice, whose answer either leads to a call
 * window or sends a refusal. All these paths share the two call window pointers, which are emptied
 * when a window reports its closing.
 */
#include "Jurisline/UI/directory/KVContactBookWidget.h"

#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVNoticeWidget.h"
#include "Jurisline/UI/calls/KVVideoCallWidget.h"
#include "Jurisline/UI/calls/KVVoiceCallWidget.h"
#include "ui_KVContactManagerWidget.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Compared with the video source type when an invitation is accepted; on a match the accepting
// side writes its own identity into the talk-back record.
const int kIpCameraSource = 2;
const int kTipMs = 5000;
const int kTipBottomRight = 1;
// Out of the pages' range: the record is made current on every page that can hold it.
const int kEveryPage = -1;

// Nothing is cached here: each call attempt asks for the device list again, so the answer holds
// for that moment only.
bool hasMicrophone()
{
    QList<KVCaptureDevice> microphones;
    KVCaptureDevice::parseDeviceList(microphones);
    return !microphones.isEmpty();
}

// Covers the whole int range with three texts: 0 and below read Offline, exactly 1 reads Online,
// and 2 or more reads Busy.
QString statusText(int status)
{
    if (status < 1)
        return KVContactBookWidget::tr("Offline");
    if (status == 1)
        return KVContactBookWidget::tr("Online");
    return KVContactBookWidget::tr("Busy");
}

// The label starts with the same dashes that setCurrentItem uses for a value it does not have, so
// the card looks alike before and after a selection without data. The parent owns the label.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(QStringLiteral("--"), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

KVContactBookWidget::KVContactBookWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVContactBookWidget"));
    setWindowTitle(tr("contacts"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_picker = new KVContactManagerWidget(this);
    // A call goes to one party, so a click picks a single record for the card and check marks have
    // no use here.
    m_picker->setCheckable(false);
    m_picker->setMinimumWidth(420);
    m_picker->setMaximumWidth(480);
    layout->addWidget(m_picker);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("frameCard"));
    // The selectors depend on the object names set in this constructor. QLabel derives from
    // QFrame, so the #frameCard part keeps the white background rule to the card itself; renaming
    // the card or labelKind would silently drop its style.
    card->setStyleSheet(QStringLiteral("QFrame#frameCard{background:#ffffff;}"
                                       "QLabel{color:#333333;font-size:14px;}"
                                       "QLabel#labelKind{color:#8c9bb0;}"
                                       "QPushButton{background:#4386fa;color:#ffffff;border:none;border-radius:4px;"
                                       "padding:6px 18px;font-size:14px;}"
                                       "QPushButton:disabled{background:#b4bcc6;}"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 40, 40, 40);
    cardLayout->setSpacing(16);
    auto *head = new QHBoxLayout;
    m_labelPicture = new QLabel(card);
    m_labelPicture->setObjectName(QStringLiteral("labelPicture"));
    m_labelPicture->setFixedSize(60, 60);
    m_labelKind = new QLabel(card);
    m_labelKind->setObjectName(QStringLiteral("labelKind"));
    head->addWidget(m_labelPicture);
    head->addSpacing(12);
    head->addWidget(m_labelKind);
    head->addStretch();
    cardLayout->addLayout(head);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    // QT_TR_NOOP only marks the literals for translation; the tr() call in the loop below looks
    // them up at run time.
    const char *captions[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Department"), QT_TR_NOOP("Status"), QT_TR_NOOP("Sex")};
    m_labelName = valueLabel(card, "labelNameValue");
    m_labelDepartment = valueLabel(card, "labelDepartmentValue");
    m_labelStatus = valueLabel(card, "labelStatusValue");
    m_labelSex = valueLabel(card, "labelSexValue");
    // Runs parallel to captions: entry i of both arrays lands in grid row i, so Department is row
    // 1 in each. A new field needs an entry in both arrays and a higher loop bound.
    QLabel *values[] = {m_labelName, m_labelDepartment, m_labelStatus, m_labelSex};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(tr(captions[i]), card), i, 0);
        grid->addWidget(values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    cardLayout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    m_buttonVideo = new QPushButton(tr("Video Call"), card);
    m_buttonVideo->setObjectName(QStringLiteral("pushButtonVideoCall"));
    m_buttonAudio = new QPushButton(tr("Audio Call"), card);
    m_buttonAudio->setObjectName(QStringLiteral("pushButtonAudioCall"));
    buttons->addWidget(m_buttonVideo);
    buttons->addWidget(m_buttonAudio);
    buttons->addStretch();
    cardLayout->addLayout(buttons);
    cardLayout->addStretch();
    // The card takes the stretch, so width beyond the picker's maximum of 480 goes to the card.
    layout->addWidget(card, 1);
    // No record is selected yet, so there is nobody to call; setCurrentItem turns the buttons on.
    setButtonsEnabled(false);

    // Connected last, when the labels and buttons that the slots write to exist. Qt drops these
    // connections when the book is destroyed, which also covers the shared managers as senders.
    connect(m_buttonAudio, &QPushButton::clicked, this, &KVContactBookWidget::onAudioButtonClicked);
    connect(m_buttonVideo, &QPushButton::clicked, this, &KVContactBookWidget::onVideoButtonClicked);
    connect(m_picker, &KVContactManagerWidget::clicked, this, &KVContactBookWidget::onClickedIndex);
    connect(m_picker, &KVContactManagerWidget::currentChanged, this, &KVContactBookWidget::currentTabChanged);
    connect(KVTalkBackManager::instance(), &KVTalkBackManager::talkbackInviteNotify, this,
            &KVContactBookWidget::talkbackInviteNotify);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::terminalTalking, this, &KVContactBookWidget::terminalTalking);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVContactBookWidget::userStatusChanged);
}

// The video call window goes with the book as its child (leaving a talk-back it owns).
KVContactBookWidget::~KVContactBookWidget() = default;

// Null while no voice window is tracked, so callers must test the result.
KVVoiceCallWidget *KVContactBookWidget::voiceCallWidget() const { return m_pVoiceCallWidget; }

KVVideoCallWidget *KVContactBookWidget::videoCallWidget() const { return m_pVideoCallWidget; }

int KVContactBookWidget::currentTab() const { return m_picker->form()->stackWidget->currentIndex(); }

void KVContactBookWidget::showTip(const QString &text)
{
    KVMessageBox::showMessage(nullptr, tr("Tip"), text, kTipMs, kTipBottomRight);
}

void KVContactBookWidget::setButtonsEnabled(bool enabled)
{
    m_buttonVideo->setEnabled(enabled);
    m_buttonAudio->setEnabled(enabled);
}

void KVContactBookWidget::setValues(const QString &name, const QString &department, const QString &sex,
                                    const QString &status)
{
    m_labelName->setText(name);
    m_labelDepartment->setText(department);
    m_labelSex->setText(sex);
    m_labelStatus->setText(status);
}

// Dispatches on the exact type held by the variant: a user, a terminal, or anything else. A valid
// record is stored in m_currentItem and passed on to the picker; an invalid or foreign one blanks
// the values, disables the buttons and leaves m_currentItem as it was.
void KVContactBookWidget::setCurrentItem(QVariant item)
{
    const QString none = QStringLiteral("--");
    if (item.userType() == qMetaTypeId<KVUserInfo>()) {
        const KVUserInfo user = item.value<KVUserInfo>();
        m_labelPicture->setPixmap(QPixmap(QStringLiteral(":/Image/tongxunlu_touxiang60.png")));
        m_labelKind->setText(tr("Contacts"));
        if (!user.isValid()) {
            setValues(none, none, none, none);
            setButtonsEnabled(false);
            return;
        }
        // 1 is shown as Man and 0 as Woman; any other number shows the dashes.
        const QString sex = user.nSex == 1 ? tr("Man") : user.nSex == 0 ? tr("Woman") : none;
        setValues(user.strUserName, user.strDepName, sex, statusText(user.nStatus));
        m_currentItem = item;
        m_picker->setCurrentItem(item, kEveryPage);
        const KVUserInfo &me = KVMineInfo::instance()->userInfo();
        // The user cannot call himself. Domain and ID must both match: the same ID under another
        // domain code is a different person and stays callable.
        setButtonsEnabled(!(user.strDomainCode == me.strDomainCode && user.strUserID == me.strUserID));
        return;
    }
    if (item.userType() == qMetaTypeId<KVTerminalInfo>()) {
        const KVTerminalInfo terminal = item.value<KVTerminalInfo>();
        m_labelPicture->setPixmap(QPixmap(QStringLiteral(":/Image/tongxunlu_shebei60.png")));
        m_labelKind->setText(tr("Terminal"));
        if (!terminal.isValid()) {
            // An invalid terminal empties the fields, whereas an invalid user shows dashes.
            setValues(QString(), QString(), QString(), QString());
            setButtonsEnabled(false);
            return;
        }
        // A terminal record fills in only a name and a status here, so department and sex show the
        // dashes.
        setValues(terminal.strClientName, none, none, statusText(terminal.nStatus));
        m_currentItem = item;
        m_picker->setCurrentItem(item, kEveryPage);
        setButtonsEnabled(true);
        return;
    }
    setValues(none, none, none, none);
    setButtonsEnabled(false);
}

void KVContactBookWidget::setCurrentTab(int index) { m_picker->setCurrentTab(index); }

// Both call paths take a KVUserInfo, so a terminal is converted first and its status copied over.
// With an empty m_currentItem the result is a default-made user, which is why the button slots
// test isValid() first.
KVUserInfo KVContactBookWidget::currentUser() const
{
    if (m_currentItem.userType() == qMetaTypeId<KVTerminalInfo>()) {
        const KVTerminalInfo terminal = m_currentItem.value<KVTerminalInfo>();
        KVUserInfo user(terminal);
        user.nStatus = terminal.nStatus;
        return user;
    }
    return m_currentItem.value<KVUserInfo>();
}

void KVContactBookWidget::onAudioButtonClicked()
{
    if (m_currentItem.isValid())
        checkAnsStartVoiceCall();
    else
        showTip(tr("Please select a USER to start the vioce call."));
}

void KVContactBookWidget::onVideoButtonClicked()
{
    if (m_currentItem.isValid())
        checkAndStartVideoCall();
    else
        showTip(tr("Please select a user to start the video call."));
}

void KVContactBookWidget::onClickedIndex(QModelIndex index) { setCurrentItem(index.data(Qt::UserRole)); }

// Each page keeps its own current record. Coming to a page that has one moves the card to it; a
// page without one leaves the card and the running selection untouched.
void KVContactBookWidget::currentTabChanged(int index)
{
    const QVariant item = m_picker->currentItem(index);
    if (!item.isNull() && item.isValid())
        setCurrentItem(item);
}

// Closing is expected to come back through closeSignal to closeCallWidget, which empties the
// pointer. The checkAndNew methods then make a fresh window, or reuse the old one if its pointer
// is still set. Each pointer is tested just before its use, as closing the first window may run
// other code.
void KVContactBookWidget::closeCallWidgets()
{
    if (m_pVoiceCallWidget)
        m_pVoiceCallWidget->close();
    if (m_pVideoCallWidget)
        m_pVideoCallWidget->close();
}

// The checks run in order and the first failure shows one tip and returns, so a refused attempt
// leaves open call windows as they are. Unlike turnToVoiceCall, a running talk or meeting blocks
// the call here instead of being ended.
void KVContactBookWidget::checkAndStartVideoCall()
{
    if (!hasMicrophone()) {
        showTip(tr("No microphone detected, can not start voice talking."));
        return;
    }
    if (KVTalkBackManager::instance()->isBusy()) {
        showTip(tr("Please stop current talking before start a call."));
        return;
    }
    if (KVMeetingCenter::instance()->isInMeeting()) {
        showTip(tr("Please stop current meeting before start a call."));
        return;
    }
    if (!KVVideoSourceInfo::instance()->hasVideoSource()) {
        showTip(tr("No video source available."));
        return;
    }
    // Old windows go before the new one is looked up; the other way round, the window just made
    // would be closed again.
    closeCallWidgets();
    checkAndNewVideoCallWidget();
    m_pVideoCallWidget->show();
    m_pVideoCallWidget->startCall(currentUser(), 1);
}

// The same chain as for video, without the check for a video source.
void KVContactBookWidget::checkAnsStartVoiceCall()
{
    if (!hasMicrophone()) {
        showTip(tr("No microphone detected, can not start voice talking."));
        return;
    }
    if (KVTalkBackManager::instance()->isBusy()) {
        showTip(tr("Please STOP current talking before start a call."));
        return;
    }
    if (KVMeetingCenter::instance()->isInMeeting()) {
        showTip(tr("Please STOP current meeting before start a call."));
        return;
    }
    closeCallWidgets();
    checkAndNewVoiceCallWidget();
    m_pVoiceCallWidget->show();
    m_pVoiceCallWidget->startCall(currentUser(), 1);
}

void KVContactBookWidget::checkAndNewVideoCallWidget()
{
    if (m_pVideoCallWidget)
        return;
    // Parented to the book, unlike the voice window, so it is destroyed with the book. The
    // connections are made once per window, since the early return above skips them on reuse.
    m_pVideoCallWidget = new KVVideoCallWidget(this);
    connect(m_pVideoCallWidget, &KVVideoCallWidget::turnToVoiceCall, this, &KVContactBookWidget::turnToVoiceCall);
    connect(m_pVideoCallWidget, &KVCallWindowBase::closeSignal, this, &KVContactBookWidget::closeCallWidget);
}

void KVContactBookWidget::checkAndNewVoiceCallWidget()
{
    if (m_pVoiceCallWidget)
        return;
    // Without a parent the window is top-level and is not destroyed with the book.
    m_pVoiceCallWidget = new KVVoiceCallWidget(nullptr);
    connect(m_pVoiceCallWidget, &KVCallWindowBase::closeSignal, this, &KVContactBookWidget::closeCallWidget);
}

// Goes on with a video call as a voice call. The user comes by value, so the record stays usable
// after the video window that sent the signal has been closed below.
void KVContactBookWidget::turnToVoiceCall(KVUserInfo userInfo, int nInviteStyle)
{
    if (!hasMicrophone()) {
        showTip(tr("No microphone detected, can not start voice talking."));
        return;
    }
    KVTalkBackManager *manager = KVTalkBackManager::instance();
    // A running talk is expected here, as the video call itself is one, so it is stopped rather
    // than reported.
    if (manager->isBusy())
        manager->stopAllSchedule();
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (centre->isInMeeting()) {
        // The centre ends a hearing only for its chair; anyone else leaves it, waiting for the
        // answer so the user is never in the hearing and the call at once. The wait runs a
        // nested loop: the book and its windows are looked at again after it.
        QPointer<KVContactBookWidget> self(this);
        if (centre->selfIsChair())
            centre->stopMeeting();
        else
            centre->quitMeeting(true);
        if (!self)
            return;
    }
    closeCallWidgets();
    checkAndNewVoiceCallWidget();
    m_pVoiceCallWidget->show();
    m_pVoiceCallWidget->startCall(userInfo, nInviteStyle);
}

// Forgets a window only if it is the one tracked now. A late signal from an older window therefore
// cannot drop the pointer to its successor.
void KVContactBookWidget::closeCallWidget(QWidget *item)
{
    if (item && item == m_pVideoCallWidget.data())
        m_pVideoCallWidget = nullptr;
    if (item && item == m_pVoiceCallWidget.data())
        m_pVoiceCallWidget = nullptr;
}

void KVContactBookWidget::talkbackInviteNotify(KVTalkBackInfo talkBackInfo)
{
    // Every invitation waits for the user, whatever style the caller asked for: answering at
    // once would open this user's microphone and camera to anyone who calls.
    auto *notice = new KVNoticeWidget(talkBackInfo);
    connect(notice, &KVNoticeWidget::talkbackInviteAcceptNotify, this, &KVContactBookWidget::talkbackInviteAcceptNotify);
    connect(notice, &KVNoticeWidget::talkbackInviteHangupNotify, this, &KVContactBookWidget::talkbackInviteHangupNotify);
    notice->show();
    notice->raise();
    notice->setFocus();
}

// Runs when the user accepts in the notice. Either a call window takes over the invitation, or a
// missing device turns the acceptance into a tip and a refusal.
void KVContactBookWidget::talkbackInviteAcceptNotify(KVTalkBackInfo talkBackInfo)
{
    closeCallWidgets();
    KVTalkBackManager *manager = KVTalkBackManager::instance();
    // A style of 1 is answered by the voice window; every other value takes the video branch.
    if (talkBackInfo.nVoiceIntercom != 1) {
        KVVideoSourceInfo *source = KVVideoSourceInfo::instance();
        if (!source->hasVideoSource()) {
            showTip(tr("No video source available."));
            // The same joinTalkback call as in talkbackInviteHangupNotify: the invitation still
            // gets an answer although no window opens.
            manager->joinTalkback(talkBackInfo, 0, talkBackInfo.nVoiceIntercom, 0);
            return;
        }
        checkAndNewVideoCallWidget();
        m_pVideoCallWidget->show();
        if (source->videoSourceType() == kIpCameraSource) {
            // talkBackInfo is this slot's own copy, so these writes reach acceptCall and not the
            // notice's record.
            const KVUserInfo &me = KVMineInfo::instance()->userInfo();
            talkBackInfo.strToUserDomainCode = me.strDomainCode;
            talkBackInfo.strToUserTokenID = me.strUserTokenID;
            talkBackInfo.strToUserID = me.strUserID;
            talkBackInfo.strToUserName = me.strUserName;
            talkBackInfo.nToUserVoiceIntercom = 0;
        }
        m_pVideoCallWidget->acceptCall(talkBackInfo);
        return;
    }
    if (!hasMicrophone()) {
        showTip(tr("No microphone detected, can not start voice talking."));
        manager->joinTalkback(talkBackInfo, 0, talkBackInfo.nVoiceIntercom, 0);
        return;
    }
    checkAndNewVoiceCallWidget();
    m_pVoiceCallWidget->show();
    m_pVoiceCallWidget->acceptCall(talkBackInfo);
}

void KVContactBookWidget::talkbackInviteHangupNotify(KVTalkBackInfo talkBackInfo)
{
    KVTalkBackManager::instance()->joinTalkback(talkBackInfo, 0, talkBackInfo.nVoiceIntercom, 0);
}

void KVContactBookWidget::terminalTalking() { closeCallWidgets(); }

// Refreshes only the status text, and only if the notice concerns the user held in m_currentItem;
// domain and ID must both match. With a terminal as the current item, user notices are ignored.
void KVContactBookWidget::userStatusChanged(const KVUserStatusNotify &notice)
{
    if (m_currentItem.userType() != qMetaTypeId<KVUserInfo>())
        return;
    const KVUserInfo user = m_currentItem.value<KVUserInfo>();
    if (user.strDomainCode == notice.strUserDomainCode && user.strUserID == notice.strUserID)
        m_labelStatus->setText(statusText(notice.nStatus));
}
