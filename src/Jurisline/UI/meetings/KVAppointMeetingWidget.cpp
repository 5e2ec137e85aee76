/*
 * Books or changes a hearing on a two-column page, with the form on the left and the contact
 * picker on the right. Ticks in the picker and clicks on a tag's close mark edit both
 * m_meetingInfo.lstUnjoinUser and the tag buttons, while refreshParticipants() rebuilds the tags
 * from that list. onOk() goes the other way: it takes the invitees back from the tags, notes the
 * request under its session number and hands it to the SDK. receiveSdkDatagram() matches the
 * answer by that number, then leaves the page or shows a tip.
 */
#include "Jurisline/UI/meetings/KVAppointMeetingWidget.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/meetings/KVMeetingFormParts.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Passed to kvLimitPlainText() on every text change, because QTextEdit has no maximum length of
// its own. The placeholder text names the same number.
constexpr int kDescriptionMax = 70;

void showTip(const QString &text) { KVMessageBox::showMessage(nullptr, QObject::tr("Tip"), text, 5000, 1); }

} // namespace

KVAppointMeetingWidget::KVAppointMeetingWidget(QWidget *parent) : QWidget(parent)
{
    // Comes first: the calls and connections below use the widgets it creates.
    buildForm();
    setWindowTitle(tr("Create Reserved Meeting"));
    m_contactManagerWidget->setCheckable(true);
    m_contactManagerWidget->setOnlineFilterVisible(true);
    // An hour from now; from 23:00 on that is tomorrow.
    const QDateTime now = kvNow();
    m_dateEdit->setDate(now.time().hour() == 23 ? now.date().addDays(1) : now.date());
    // QTime::addSecs() wraps at midnight without carrying a day, which is why the date is moved
    // separately: at 23:10 the time becomes 00:10 and the date is tomorrow's.
    m_timeEdit->setTime(now.time().addSecs(3600));
    m_meetingInfo.clear();
    // QLineEdit also cuts text set by code to this length, so a booked name or the proposed one is
    // held to 30 characters too.
    m_meetingNameEdit->setMaxLength(30);
    connect(m_btnOk, &QPushButton::clicked, this, &KVAppointMeetingWidget::onOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &KVAppointMeetingWidget::onBack);
    connect(m_contactManagerWidget, &KVContactManagerWidget::checkedStatusChanged, this,
            &KVAppointMeetingWidget::checkedStatusChanged);
    // Delivers datagrams of other requests as well; receiveSdkDatagram() picks out the answers to
    // this form's own.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVAppointMeetingWidget::receiveSdkDatagram);
    connect(m_meetingDesEdit, &QTextEdit::textChanged, this, &KVAppointMeetingWidget::onDescTextChanged);
    // With no invitees yet, this still creates the own user's label, whose width
    // addParticipantTag() reads.
    refreshParticipants();
}

// Runs the constructor for a new booking first, then overwrites its proposed values with those of
// the booked meeting.
KVAppointMeetingWidget::KVAppointMeetingWidget(const KVMeetingInfo &meeting, QWidget *parent)
    : KVAppointMeetingWidget(parent)
{
    setWindowTitle(tr("Modify Reserved Meeting"));
    // The whole record is taken over, not only the edited fields: onOk() later reads the meeting
    // ID from it to say which booking changes.
    m_meetingInfo = meeting;
    m_meetingNameEdit->setText(meeting.strMeetingName);
    m_meetingDesEdit->setPlainText(meeting.strMeetingDesc);
    // The format must match the one onOk() writes. Text that does not parse gives an invalid date
    // and time, which the edits ignore, so the proposal of an hour from now stays.
    const QDateTime start = QDateTime::fromString(meeting.strStartTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_dateEdit->setDate(start.date());
    m_timeEdit->setTime(start.time());
    refreshParticipants();
    KVKeyList keys;
    // Users who joined and users who did not are both ticked in the picker, although tags are made
    // only from lstUnjoinUser.
    for (const KVMeetingUserList *list : {&meeting.lstJoinUser, &meeting.lstUnjoinUser}) {
        for (const KVMeetingUserInfo &user : *list)
            keys.append(KVKey(user.strUserDomainCode, user.strUserID));
    }
    // Done after m_meetingInfo is filled: should the picker report these ticks through
    // checkedStatusChanged(), invitees already listed are skipped there and get no second tag.
    m_contactManagerWidget->select(keys);
}

void KVAppointMeetingWidget::buildForm()
{
    setObjectName(QStringLiteral("KVAppointMeetingWidget"));
    resize(863, 662);
    auto *row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(1);
    row->setContentsMargins(0, 0, 0, 0);
    auto *config = new QWidget(this);
    config->setObjectName(QStringLiteral("meetingConfig"));
    config->setMinimumWidth(370);
    config->setMaximumWidth(450);
    config->setAttribute(Qt::WA_StyledBackground);
    config->setStyleSheet(QStringLiteral("QWidget#meetingConfig{background: rgb(245, 247, 249);}"));
    auto *column = new QVBoxLayout(config);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(40, 20, 40, 0);

    column->addWidget(kvMeetingFormCaption(tr("meeting name"), config, "label"));
    m_meetingNameEdit = new QLineEdit(config);
    m_meetingNameEdit->setObjectName(QStringLiteral("meetingNameEdit"));
    m_meetingNameEdit->setFixedHeight(30);
    m_meetingNameEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_meetingNameEdit->setStyleSheet(QStringLiteral("padding-left: 10px; padding-right: 10px;"));
    m_meetingNameEdit->setPlaceholderText(tr("No more than 30 words in length"));
    column->addWidget(m_meetingNameEdit);

    column->addWidget(kvMeetingFormCaption(tr("meeting description"), config, "label_2"));
    m_meetingDesEdit = new QTextEdit(config);
    m_meetingDesEdit->setObjectName(QStringLiteral("meetingDesEdit"));
    m_meetingDesEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Pasted formatting is dropped, in line with onOk(), which sends the description as plain
    // text.
    m_meetingDesEdit->setAcceptRichText(false);
    m_meetingDesEdit->setStyleSheet(QStringLiteral("padding-left: 10px; padding-right: 10px;"));
    m_meetingDesEdit->setPlaceholderText(tr("No more than 70 words in length"));
    column->addWidget(m_meetingDesEdit);

    column->addWidget(kvMeetingFormCaption(tr("start time"), config, "label_4"));
    auto *when = new QHBoxLayout;
    when->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_dateEdit = new QDateEdit(config);
    m_dateEdit->setObjectName(QStringLiteral("dateEdit"));
    m_dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_timeEdit = new QTimeEdit(config);
    m_timeEdit->setObjectName(QStringLiteral("timeEdit"));
    m_timeEdit->setDisplayFormat(QStringLiteral("H:mm"));
    for (QWidget *edit : {static_cast<QWidget *>(m_dateEdit), static_cast<QWidget *>(m_timeEdit)})
        edit->setStyleSheet(QStringLiteral("font-family: \"Microsoft YaHei UI\"; font-size: 14px;"));
    when->addWidget(m_dateEdit);
    when->addWidget(m_timeEdit);
    when->addStretch();
    column->addLayout(when);

    column->addWidget(kvMeetingFormCaption(tr("participants"), config, "label_3"));
    m_scrollArea = new QScrollArea(config);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setMinimumHeight(200);
    // The area sets the width of the participants widget. That widget has no layout: tags are
    // placed by coordinates, and the methods that place them fix its height, which is what makes
    // the area scroll.
    m_scrollArea->setWidgetResizable(true);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    m_participantsWidget = new QWidget;
    m_participantsWidget->setObjectName(QStringLiteral("participantsWidget"));
    m_participantsWidget->setGeometry(0, 0, 368, 198);
    m_scrollArea->setWidget(m_participantsWidget);
    column->addWidget(m_scrollArea);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setContentsMargins(0, 50, 0, 50);
    m_btnOk = new QPushButton(tr("confirm"), config);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnCancel = new QPushButton(tr("cancel"), config);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {m_btnOk, m_btnCancel}) {
        b->setFixedSize(100, 35);
        b->setCursor(Qt::PointingHandCursor);
    }
    m_btnOk->setDefault(true);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch();
    column->addLayout(buttons);
    row->addWidget(config);

    m_contactManagerWidget = new KVContactManagerWidget(this);
    m_contactManagerWidget->setObjectName(QStringLiteral("contactManagerWidget"));
    row->addWidget(m_contactManagerWidget);
}

// Proposes a name only while the field is empty, so a booked or typed name survives. This is
// tested at every show, so a field the user emptied is filled again when the page returns.
void KVAppointMeetingWidget::showEvent(QShowEvent *event)
{
    if (m_meetingNameEdit->text().isEmpty())
        m_meetingNameEdit->setText(
            tr("%1's reserved conference").arg(KVMineInfo::instance()->userInfo().strUserName));
    QWidget::showEvent(event);
}

void KVAppointMeetingWidget::onDescTextChanged() { kvLimitPlainText(m_meetingDesEdit, kDescriptionMax); }

// The domain must match, and then either the user ID or the token is enough. Empty values never
// count as a match; otherwise a participant without a token would pass for an own user without
// one.
bool KVAppointMeetingWidget::isMe(const KVMeetingUserInfo &user)
{
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    if (user.strUserDomainCode != me.strDomainCode)
        return false;
    return (!user.strUserID.isEmpty() && user.strUserID == me.strUserID) ||
           (!user.strUserTokenID.isEmpty() && user.strUserTokenID == me.strUserTokenID);
}

// Only direct children that are buttons with text count, so the own user's label is left out. The
// callers rely on the order: the last entry is where the next tag is appended, and the entries
// after a removed tag are those that must move up.
QList<QPushButton *> KVAppointMeetingWidget::tags() const
{
    QList<QPushButton *> out;
    for (QPushButton *b : m_participantsWidget->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!b->text().isEmpty())
            out.append(b);
    }
    return out;
}

// x and y are passed by reference through to the helper, so that a loop can place one tag after
// another with the same two variables.
QPushButton *KVAppointMeetingWidget::placeTag(const KVMeetingUserInfo &user, int &x, int &y)
{
    QPushButton *tag = kvPlaceParticipantTag(user, m_participantsWidget, x, y);
    connect(tag, &QPushButton::clicked, this, &KVAppointMeetingWidget::onClickDelMeetingPants);
    return tag;
}

void KVAppointMeetingWidget::refreshParticipants()
{
    // Made once and kept over later rebuilds, as tags() never returns it for deletion.
    if (!m_pSelfLabel)
        m_pSelfLabel = kvMakeSelfLabel(m_participantsWidget);
    // Deleted at once, not later, so that tags() does not find the old buttons beside the new
    // ones.
    qDeleteAll(tags());
    // The own user's label takes the start of the first line; the tags follow it with a gap of 4
    // pixels.
    int x = m_pSelfLabel->width() + 4;
    int y = 0;
    for (const KVMeetingUserInfo &user : qAsConst(m_meetingInfo.lstUnjoinUser)) {
        if (!isMe(user))
            placeTag(user, x, y);
    }
    m_participantsWidget->setFixedHeight(y + 32);
}

// Only adds the button; the caller keeps lstUnjoinUser in step. The tag goes behind the last one
// without a rebuild: after a tag at x = 100 that is 60 wide, the next one is tried at x = 164 on
// the same line.
void KVAppointMeetingWidget::addParticipantTag(const KVUserInfo &user)
{
    const KVMeetingUserInfo participant(user);
    if (isMe(participant))
        return;
    const QList<QPushButton *> present = tags();
    int x = present.isEmpty() ? m_pSelfLabel->width() + 4 : present.last()->x() + present.last()->width() + 4;
    int y = present.isEmpty() ? 0 : present.last()->y();
    QPushButton *tag = placeTag(participant, x, y);
    // Uses the tag's real position, since wrapping may have put it on a new line: a tag at y = 64
    // gives a height of 96.
    m_participantsWidget->setFixedHeight(tag->y() + 32);
}

// Closes the gap by deleting the removed tag and those behind it, then placing the latter again
// from the freed position. Tags before it stay untouched. Like addParticipantTag(), it leaves
// lstUnjoinUser to the caller.
void KVAppointMeetingWidget::removeParticipantTag(const KVUserInfo &user)
{
    KVMeetingUserInfo participant(user);
    // Set explicitly so that isMe() can compare by token as well as by ID.
    participant.strUserTokenID = user.strUserTokenID;
    if (isMe(participant))
        return;
    const QList<QPushButton *> present = tags();
    int at = -1;
    for (int i = 0; i < present.size(); ++i) {
        if (kvTagParticipant(present.at(i)).isSameUser(participant)) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // Position and participants are read before the deletion below, because they are held by the
    // tags themselves.
    int x = present.at(at)->x();
    int y = present.at(at)->y();
    // The participants after the removed one, by the tags that follow it.
    QList<KVMeetingUserInfo> following;
    for (int i = at + 1; i < present.size(); ++i)
        following.append(kvTagParticipant(present.at(i)));
    for (int i = at; i < present.size(); ++i)
        delete present.at(i);
    for (const KVMeetingUserInfo &next : qAsConst(following))
        placeTag(next, x, y);
    m_participantsWidget->setFixedHeight(y + 32);
}

// Brings the list and the tags in line with a tick in the picker. An index that yields no user is
// ignored, and so is a state the list already reflects, so repeated signals do no harm.
void KVAppointMeetingWidget::checkedStatusChanged(QModelIndex index)
{
    KVUserInfo user;
    if (!kvPickedUser(index.data(Qt::UserRole), user))
        return;
    const KVMeetingUserInfo participant(user);
    KVMeetingUserList &invitees = m_meetingInfo.lstUnjoinUser;
    const bool listed = invitees.contains(participant);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        if (listed)
            return;
        // The own user enters the list here too but gets no tag; onOk() rebuilds the list from the
        // tags and so drops that entry.
        invitees.append(participant);
        addParticipantTag(user);
    } else {
        if (!listed)
            return;
        invitees.removeAll(participant);
        removeParticipantTag(user);
    }
}

void KVAppointMeetingWidget::onClickDelMeetingPants()
{
    auto *tag = qobject_cast<QPushButton *>(sender());
    if (!tag)
        return;
    // A click elsewhere on the tag does nothing; the cursor position decides, as clicked() does
    // not carry one.
    if (!kvCursorOnTagClose(tag, m_participantsWidget))
        return;
    // Copied out first: removeParticipantTag() deletes the clicked button, so the tag must not be
    // used after that call.
    const KVMeetingUserInfo participant = kvTagParticipant(tag);
    m_meetingInfo.lstUnjoinUser.removeAll(participant);
    KVUserInfo user;
    user.strDomainCode = participant.strUserDomainCode;
    user.strUserID = participant.strUserID;
    user.strUserTokenID = participant.strUserTokenID;
    removeParticipantTag(user);
    // Comes last: with the participant already off the list, a checkedStatusChanged() raised by
    // the unticking finds nothing to remove and returns.
    m_contactManagerWidget->deselect(KVKeyList{KVKey(participant.strUserDomainCode, participant.strUserID)});
}

void KVAppointMeetingWidget::onOk()
{
    QString name = m_meetingNameEdit->text();
    // Line breaks and outer blanks are removed before the test, so a name of blanks alone is
    // refused as empty.
    name.remove(QLatin1Char('\n'));
    name = name.trimmed();
    if (name.isEmpty()) {
        showTip(tr("Meeting name cannot be empty."));
        return;
    }
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    m_meetingInfo.strMeetingName = name;
    m_meetingInfo.strMeetingDesc = m_meetingDesEdit->toPlainText();
    m_meetingInfo.strStartTime =
        QDateTime(m_dateEdit->date(), m_timeEdit->time()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_meetingInfo.strDomainCode = KVMineInfo::instance()->strQELDomainCode;
    m_meetingInfo.strMainUserDomainCode = KVMineInfo::instance()->strQELDomainCode;
    m_meetingInfo.strMainUserID = me.strUserID;
    m_meetingInfo.strMainUserName = me.strUserName;
    m_meetingInfo.nRecordStatus = 1;
    // What is sent is what the tags show: the own user has none.
    m_meetingInfo.lstUnjoinUser.clear();
    for (QPushButton *tag : tags())
        m_meetingInfo.lstUnjoinUser.append(kvTagParticipant(tag));

    const int session = currentPlaySession();
    // Entered before the SDK call, so that the answer is recognised however soon it comes.
    // operator[] creates the entry, and the reference fills it in place.
    KVReservedMeetingRequest &request = m_mapPendingRequest[session];
    request = m_meetingInfo;
    request.nRequestSession = session;

    CMeetingInfo info;
    info.m_strMeetingDomainCode = request.strMeetingDomainCode.toUtf8().toStdString();
    info.m_strMeetingName = request.strMeetingName.toUtf8().toStdString();
    info.m_strMeetingDesc = request.strMeetingDesc.toUtf8().toStdString();
    info.m_strTrunkPara = request.strTrunkPara.toUtf8().toStdString();
    info.m_strMainUserDomainCode = request.strMainUserDomainCode.toUtf8().toStdString();
    info.m_strMainUserID = request.strMainUserID.toUtf8().toStdString();
    info.m_nRecord = 1;
    info.m_nForceInvite = 1;
    info.m_nSynthesise = 0;
    for (const KVMeetingUserInfo &user : qAsConst(request.lstInviteUsers)) {
        CMeetingUserInfo participant;
        participant.m_strDomainCode = user.strUserDomainCode.toUtf8().toStdString();
        participant.m_strUserID = user.strUserID.toUtf8().toStdString();
        participant.m_strUserName = user.strUserName.toUtf8().toStdString();
        // Device type 3 is sent as 2, and every other value as 1.
        participant.m_nDevType = user.nDevType == 3 ? 2 : 1;
        info.m_lstMeetingUserInfo.push_back(participant);
    }
    // An empty ID, as in a new booking, is sent as 0, while "1203" becomes 1203. toInt() also
    // yields 0 for text that is not a number.
    const int meetingId = m_meetingInfo.strMeetingID.isEmpty() ? 0 : m_meetingInfo.strMeetingID.toInt();
    // The start time travels as its own argument, not inside info. Its temporary UTF-8 buffer
    // lives only until this call returns.
    CKvPlayerSdk::instance()->SetPredetermineMeeting(session, info, meetingId,
                                                     m_meetingInfo.strStartTime.toUtf8().constData(), 0, 0);
}

void KVAppointMeetingWidget::onBack() { kvLeavePageStack(this); }

// Both the message type and a pending session must match, since the signal also brings answers
// meant for others.
void KVAppointMeetingWidget::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    if (nMsgType != KVSdkMsg::kReservedMeetingAnswer || !m_mapPendingRequest.contains(nSession))
        return;
    // Removed before the result is looked at, so a second answer with the same number is ignored.
    m_mapPendingRequest.remove(nSession);
    const KVReservedMeetingResponse answer(datagram);
    if (answer.nResultCode == 0) {
        showTip(tr("Set pred meeting succeed."));
        onBack();
        return;
    }
    KV_LOG(KV_LOG_ERROR, "set pred meeting info error: %s", answer.strResultDescribe.toUtf8().constData());
    // Result -2 is told as a timeout, any other nonzero result as a failure. The page stays open
    // with its input, and a new "confirm" sends a new request.
    showTip(answer.nResultCode == -2 ? tr("Set pred meeting timeout.") : tr("Set pred meeting failed."));
}
