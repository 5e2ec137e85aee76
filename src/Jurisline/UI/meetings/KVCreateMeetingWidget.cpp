/*
 * Collects a name, a description and a list of invitees, then asks the meeting centre to start the
 * meeting. The invitee list in m_meetingInfo is the state that counts: ticks in the picker and
 * clicks on a tag's close square change it, and refreshParticipants then rebuilds the tags from
 * it. Removing a tag also unticks the person in the picker, so list, tags and picker stay in step.
 * The start is answered later by createMeetingReply, and success takes the form off its page
 * stack.
 */
#include "Jurisline/UI/meetings/KVCreateMeetingWidget.h"

#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/meetings/KVMeetingFormParts.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The description's placeholder text names the same 70, so the two change together.
constexpr int kDescriptionMax = 70;
constexpr int kCamera = 3;

} // namespace

KVCreateMeetingWidget::KVCreateMeetingWidget(QWidget *parent) : QWidget(parent)
{
    buildForm();
    setWindowTitle(tr("Create Meeting"));
    m_contactManagerWidget->setCheckable(true);
    m_contactManagerWidget->setShowMe(false);
    m_contactManagerWidget->setOnlineFilterVisible(true);
    connect(m_meetingDesEdit, &QTextEdit::textChanged, this, &KVCreateMeetingWidget::onDescTextChanged);
    connect(m_startMeeting, &QPushButton::clicked, this, &KVCreateMeetingWidget::onClickedStartMeeting);
    connect(m_cancel, &QPushButton::clicked, this, &KVCreateMeetingWidget::onBack);
    connect(m_contactManagerWidget, &KVContactManagerWidget::checkedStatusChanged, this,
            &KVCreateMeetingWidget::checkedStatusChanged);
    // The reply carries just a bool and doesn't say which start it answers. What limits its effect
    // is kvLeavePageStack, which acts when this form is the page shown.
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::startMeetingReply, this,
            &KVCreateMeetingWidget::createMeetingReply);
    refreshParticipants();
}

void KVCreateMeetingWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCreateMeetingWidget"));
    resize(784, 593);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);

    m_meetingConfig = new QWidget(this);
    m_meetingConfig->setObjectName(QStringLiteral("meetingConfig"));
    m_meetingConfig->setMaximumWidth(450);
    m_meetingConfig->setAttribute(Qt::WA_StyledBackground);
    m_meetingConfig->setStyleSheet(QStringLiteral("QWidget#meetingConfig{background: rgb(245, 247, 249);}"));
    auto *column = new QVBoxLayout(m_meetingConfig);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(40, 20, 40, 0);

    column->addWidget(kvMeetingFormCaption(tr("meeting name"), m_meetingConfig, "label"));
    m_meetingNameEdit = new QLineEdit(m_meetingConfig);
    m_meetingNameEdit->setObjectName(QStringLiteral("meetingNameEdit"));
    m_meetingNameEdit->setFixedHeight(30);
    m_meetingNameEdit->setMaxLength(30);
    m_meetingNameEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_meetingNameEdit->setStyleSheet(QStringLiteral("padding-left: 9px; padding-right: 9px;"));
    m_meetingNameEdit->setPlaceholderText(tr("No more than 30 words in length"));
    column->addWidget(m_meetingNameEdit);

    column->addWidget(kvMeetingFormCaption(tr("meeting description"), m_meetingConfig, "label_2"));
    m_meetingDesEdit = new QTextEdit(m_meetingConfig);
    m_meetingDesEdit->setObjectName(QStringLiteral("meetingDesEdit"));
    m_meetingDesEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_meetingDesEdit->setMaximumHeight(140);
    m_meetingDesEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_meetingDesEdit->setStyleSheet(QStringLiteral("padding-left: 9px; padding-right: 9px;"));
    m_meetingDesEdit->setPlaceholderText(tr("No more than 70 words in length"));
    // Pasted text loses its formatting, which fits kvLimitPlainText: it rewrites the edit as plain
    // text.
    m_meetingDesEdit->setAcceptRichText(false);
    column->addWidget(m_meetingDesEdit);

    column->addWidget(kvMeetingFormCaption(tr("participants"), m_meetingConfig, "label_3"));
    m_scrollArea = new QScrollArea(m_meetingConfig);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setMinimumHeight(200);
    m_scrollArea->setFrameShape(QFrame::StyledPanel);
    m_scrollArea->setLineWidth(1);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No sideways scrolling is needed, as kvPlaceParticipantTag wraps tags to a new row at the
    // area's width.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_scrollArea->setWidgetResizable(true);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_participantsWidget = new QWidget;
    m_participantsWidget->setObjectName(QStringLiteral("participantsWidget"));
    m_participantsWidget->setGeometry(0, 0, 368, 207);
    m_participantsWidget->setMinimumSize(20, 200);
    m_scrollArea->setWidget(m_participantsWidget);
    column->addWidget(m_scrollArea);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setContentsMargins(0, 40, 0, 40);
    m_startMeeting = new QPushButton(tr("start meeting"), m_meetingConfig);
    m_startMeeting->setObjectName(QStringLiteral("startMeeting"));
    m_cancel = new QPushButton(tr("cancel"), m_meetingConfig);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton *b : {m_startMeeting, m_cancel}) {
        b->setMinimumSize(96, 36);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
    }
    m_startMeeting->setDefault(true);
    buttons->addWidget(m_startMeeting);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    column->addLayout(buttons);
    grid->addWidget(m_meetingConfig, 0, 0);

    m_contactManagerWidget = new KVContactManagerWidget(this);
    m_contactManagerWidget->setObjectName(QStringLiteral("contactManagerWidget"));
    grid->addWidget(m_contactManagerWidget, 0, 1);
}

void KVCreateMeetingWidget::showEvent(QShowEvent *event)
{
    // Filled in on show when the field is empty, so a name already typed is kept. The field's
    // limit of 30 applies here too: a user name of 20 letters gives 33 characters in the
    // untranslated text, and the last three are cut.
    if (m_meetingNameEdit->text().isEmpty())
        m_meetingNameEdit->setText(tr("%1's conference").arg(KVMineInfo::instance()->userInfo().strUserName));
    QWidget::showEvent(event);
}

// Cutting the text emits textChanged and enters this slot once more; by then the text fits and the
// second call returns at once.
void KVCreateMeetingWidget::onDescTextChanged() { kvLimitPlainText(m_meetingDesEdit, kDescriptionMax); }

// Brings the invitee list in line with one row's tick. Rows whose record isn't a user or a
// terminal are ignored.
void KVCreateMeetingWidget::checkedStatusChanged(QModelIndex index)
{
    KVUserInfo picked;
    if (!kvPickedUser(index.data(Qt::UserRole), picked))
        return;
    const KVMeetingUserInfo user(picked);
    KVMeetingUserList &invitees = m_meetingInfo.lstUnjoinUser;
    const bool listed = invitees.contains(user);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        // Already listed: appending again would give the person two tags.
        if (listed)
            return;
        invitees.append(user);
    } else {
        // Also ends the round trip if the deselect in onClickDelMeetingPants is signalled back,
        // since the person is off the list by then.
        if (!listed)
            return;
        invitees.removeAll(user);
    }
    refreshParticipants();
}

// Throws the old tags away and lays out new ones, so it must follow each change of the list. The
// own label is made once and kept, with the first tag placed 4 px after it.
void KVCreateMeetingWidget::refreshParticipants()
{
    if (!m_pSelfLabel)
        m_pSelfLabel = kvMakeSelfLabel(m_participantsWidget);
    int x = m_pSelfLabel->width() + 4;
    int y = 0;
    // A tag's text begins with two spaces, so it is non-empty even for a blank name. findChildren
    // returns a separate list, which the deletes don't disturb.
    for (QPushButton *tag : m_participantsWidget->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!tag->text().isEmpty())
            delete tag;
    }
    for (const KVMeetingUserInfo &user : qAsConst(m_meetingInfo.lstUnjoinUser)) {
        QPushButton *tag = kvPlaceParticipantTag(user, m_participantsWidget, x, y);
        connect(tag, &QPushButton::clicked, this, &KVCreateMeetingWidget::onClickDelMeetingPants);
    }
    // y is the top of the last row and a row takes 32 px: with three rows y is 64 and the height
    // 96. The fixed height also replaces the minimum of 200 set in buildForm.
    m_participantsWidget->setFixedHeight(y + 32);
}

void KVCreateMeetingWidget::onClickDelMeetingPants()
{
    auto *tag = qobject_cast<QPushButton *>(sender());
    if (!tag)
        return;
    // A click anywhere on the tag arrives here, but just the close square removes the person.
    if (!kvCursorOnTagClose(tag, m_participantsWidget))
        return;
    // Copied out before refreshParticipants, which deletes the clicked tag too; the pointer must
    // not be used after that.
    const KVMeetingUserInfo user = kvTagParticipant(tag);
    m_meetingInfo.lstUnjoinUser.removeAll(user);
    refreshParticipants();
    m_contactManagerWidget->deselect(KVKeyList{KVKey(user.strUserDomainCode, user.strUserID)});
}

// Without a name nothing is sent and the focus goes to the field. Otherwise the form stays open
// until the reply comes.
void KVCreateMeetingWidget::onClickedStartMeeting()
{
    const QString name = m_meetingNameEdit->text();
    if (name.isEmpty()) {
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Please enter meeting title."), 5000, 1);
        m_meetingNameEdit->setFocus();
        return;
    }
    KVMeetingCenter::instance()->startMeeting(name, m_meetingDesEdit->toPlainText(), m_meetingInfo.lstUnjoinUser,
                                              QString(), 0, kCamera);
}

void KVCreateMeetingWidget::onBack() { kvLeavePageStack(this); }

void KVCreateMeetingWidget::createMeetingReply(bool bResult)
{
    // After a failed start the form stays with its input, ready for another try.
    if (bResult)
        onBack();
}
