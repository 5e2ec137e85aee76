/*
 * Joins a meeting from an id typed into a single field, with three buttons that differ in the
 * media source they pass on. Each button's slot calls join, which hands the field's text and the
 * source to the meeting centre. The outcome comes back separately through joinMeetingReply, and on
 * success the form takes itself off the page stack and is deleted. Nothing is kept between clicks
 * except the text in the field, so a join can be tried again with another source.
 */
#include "Jurisline/UI/meetings/KVJoinMeetingWidget.h"

#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Media sources of a join.
constexpr int kCamera = 3;
constexpr int kMicrophone = 1;
constexpr int kDesktop = 5;

// Both styles set the same font, border and corner radius, so the blue and white buttons differ
// mainly in colour and the row looks even.
const char kBlueButton[] =
    "QToolButton{background: #4386fa; color: white; font-family: \"Microsoft YaHei\"; font-size: 15px; "
    "padding-left: 3px; border: 1px solid rgb(67, 134, 250); border-radius: 3px;}"
    "QToolButton:hover{background: #3d79e0;}";
const char kWhiteButton[] =
    "QToolButton{background: #ffffff; color: rgb(67, 134, 250); font-family: \"Microsoft YaHei\"; font-size: 15px; "
    "padding-left: 2px; border: 1px solid rgb(67, 134, 250); border-radius: 3px;}"
    "QToolButton:hover{background: #f5f7f9;}";

QToolButton *joinButton(QWidget *parent, const char *name, const QString &text, const char *icon, const char *style)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Together with the sizes below, the height is pinned at 40 px while the width can grow from
    // 95 px with a longer text.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setMinimumSize(95, 40);
    button->setMaximumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setLayoutDirection(Qt::LeftToRight);
    button->setAutoRaise(true);
    button->setStyleSheet(QLatin1String(style));
    return button;
}

} // namespace

KVJoinMeetingWidget::KVJoinMeetingWidget(QWidget *parent) : QWidget(parent)
{
    buildForm();
    setWindowTitle(tr("Meeting ID Join"));
    connect(m_toolButtonVideo, &QToolButton::clicked, this, &KVJoinMeetingWidget::onVideoButtonClicked);
    connect(m_toolButtonAudio, &QToolButton::clicked, this, &KVJoinMeetingWidget::onAudioButtonClicked);
    connect(m_toolButtonScreen, &QToolButton::clicked, this, &KVJoinMeetingWidget::onScreenButtonClicked);
    // The reply carries just a bool, with no id to compare, so joinMeetingReply checks that this
    // form is the page shown before it acts on it.
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::joinMeetingReply, this,
            &KVJoinMeetingWidget::joinMeetingReply);
}

// The other constructor runs to its end first, so the field exists when the id is put in. The id
// stays editable and is not joined until a button is clicked.
KVJoinMeetingWidget::KVJoinMeetingWidget(const QString &meetingId, QWidget *parent) : KVJoinMeetingWidget(parent)
{
    m_lineEditID->setText(meetingId);
}

void KVJoinMeetingWidget::buildForm()
{
    setObjectName(QStringLiteral("KVJoinMeetingWidget"));
    resize(900, 600);
    setMinimumSize(900, 600);
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setAttribute(Qt::WA_StyledBackground);
    central->setStyleSheet(QStringLiteral("QWidget#centralWidget{background: rgb(245, 247, 249);}"));
    outer->addWidget(central);
    auto *column = new QVBoxLayout(central);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(15);
    // Just the left margin is changed to 30; the other three keep the values the layout took from
    // the style.
    const QMargins margins = column->contentsMargins();
    column->setContentsMargins(30, margins.top(), margins.right(), margins.bottom());
    // This spacer and the one at the bottom both expand and take up spare height. Their hints of
    // 27 and 375 keep the form in the upper part of the window.
    column->addItem(new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *label = new QLabel(tr("Meeting ID/Invite Code"), central);
    label->setObjectName(QStringLiteral("labelConfer"));
    label->setStyleSheet(QStringLiteral("font-family: \"Microsoft YaHei\"; font-size: 16px; font-weight: bold; "
                                        "color: rgb(91, 91, 91);"));
    column->addWidget(label);

    m_lineEditID = new QLineEdit(central);
    m_lineEditID->setObjectName(QStringLiteral("lineEditID"));
    // Equal minimum and maximum widths hold the field at 360 px, the least width of the button row
    // below it.
    m_lineEditID->setMinimumSize(360, 30);
    m_lineEditID->setMaximumWidth(360);
    m_lineEditID->setContextMenuPolicy(Qt::NoContextMenu);
    m_lineEditID->setStyleSheet(QStringLiteral("padding-left: 9px; padding-right: 9px;"));
    m_lineEditID->setPlaceholderText(tr("Please input Conference ID or Invitation Code"));
    column->addWidget(m_lineEditID);

    auto *buttons = new QWidget(central);
    buttons->setObjectName(QStringLiteral("widgetEnterButtons"));
    buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(20);
    row->setContentsMargins(0, 25, 0, 0);
    m_toolButtonVideo = joinButton(buttons, "toolButtonVideo", tr("Enter Meeting"), ":/Image/meet_jinruhuiyi.png",
                                   kBlueButton);
    m_toolButtonAudio = joinButton(buttons, "toolButtonAudio", tr("Audio Meeting"), ":/Image/meet_yuyinruhui.png",
                                   kWhiteButton);
    m_toolButtonScreen = joinButton(buttons, "toolButtonScreen", tr("Desktop Meeting"),
                                    ":/Image/meet_gongxiangpinmu.png", kWhiteButton);
    m_toolButtonScreen->setAutoRepeat(false);
    m_toolButtonScreen->setAutoExclusive(false);
    // The buttons go in before the row's width is measured, or the hint would miss them. Three
    // buttons of 95 px and two gaps of 20 need 325, so 360 is used; three of 130 need 430, and the
    // row becomes that wide.
    row->addWidget(m_toolButtonVideo);
    row->addWidget(m_toolButtonAudio);
    row->addWidget(m_toolButtonScreen);
    // 360 px unless the translated texts need more: a button never cuts its text.
    buttons->setFixedWidth(std::max(360, row->sizeHint().width()));
    column->addWidget(buttons);
    column->addItem(new QSpacerItem(20, 375, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// The field is read at the click, so a preset id and a typed one take the same path. No result is
// used here: success or failure arrives through joinMeetingReply.
void KVJoinMeetingWidget::join(int source)
{
    KVMeetingCenter::instance()->joinMeeting(m_lineEditID->text(), KVMineInfo::instance()->strQELDomainCode, source,
                                             false);
}

// This slot and the next two differ in nothing but the source, so a change to how a join is made
// belongs in join.
void KVJoinMeetingWidget::onVideoButtonClicked() { join(kCamera); }

void KVJoinMeetingWidget::onAudioButtonClicked() { join(kMicrophone); }

void KVJoinMeetingWidget::onScreenButtonClicked() { join(kDesktop); }

void KVJoinMeetingWidget::joinMeetingReply(bool bResult)
{
    // A page added to a QStackedWidget becomes its child, so the parent is the stack. Used
    // anywhere else, the cast gives null and the form stays as it is.
    auto *stack = qobject_cast<QStackedWidget *>(parentWidget());
    // A failed join leaves the form and its text for another try. A form lying under another page
    // also stays, even on success.
    if (!bResult || !stack || stack->currentWidget() != this)
        return;
    // removeWidget takes the page off the stack but doesn't delete it, so the form has to see to
    // that. deleteLater waits for the event loop, as this slot is still running on the object.
    stack->removeWidget(this);
    deleteLater();
}
