/*
 * Shows hearings in two lists, current and past, each beside a detail panel, with buttons to
 * start, book, join, edit, delete, play back and download. The lists' signals bring a record to
 * runCurrentMeetingChanged or hisCurrentMeetingChanged, which redraw the panel or go through
 * selectMeeting to set tab and row first; the record shown stays in m_runMeetingInfo or
 * m_hisMeetingInfo. Desktop sharing and recording downloads are asynchronous: the request's
 * session is stored and receiveSdkDatagram matches the answer against it. The forms open as
 * further pages of the QStackedWidget that must be this widget's parent; without one they do not
 * open.
 */
#include "Jurisline/UI/meetings/KVMeetingInfoWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/UI/meetings/KVAppointMeetingWidget.h"
#include "Jurisline/UI/meetings/KVCalendarWidget.h"
#include "Jurisline/UI/meetings/KVCreateMeetingWidget.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/meetings/KVJoinMeetingWidget.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "Jurisline/UI/widgets/KVMenu.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The statuses are bit values: selectMeeting ANDs them with a list's filter mask, so a mask of 5
// (1 | 4) would take both running and reserved hearings.
constexpr int kStatusRunning = 1;
constexpr int kStatusReserved = 4;
// Unlike the statuses, these sources are compared for equality in startOrJoin and handed on to the
// meeting centre as they are.
constexpr int kCamera = 3;
constexpr int kMicrophone = 1;
constexpr int kDesktop = 5;

const char kEmptyListStyle[] = "background-color: rgb(255, 255, 255); background-image: url(:/Image/pic_zanwuhuiyi.png); "
                               "background-position:center; background-repeat:none;";
const char kListStyle[] = "background-color: rgb(255, 255, 255);";

// Builds the SDK's key for a hearing from domain code and numeric ID. toInt gives 0 for an ID that
// is not a decimal number within int range, so such an ID reaches the SDK as 0.
CMeetingBaseInfo sdkMeeting(const KVMeetingInfo &meeting)
{
    CMeetingBaseInfo base;
    base.m_strDomainCode = meeting.strDomainCode.toUtf8().toStdString();
    base.m_nID = meeting.strMeetingID.toInt();
    return base;
}

// Identity is domain code plus meeting ID, since the same ID may occur in two domains. Because a
// must be valid, two empty records do not count as the same hearing.
bool sameMeeting(const KVMeetingInfo &a, const KVMeetingInfo &b)
{
    return a.isValid() && a.strDomainCode == b.strDomainCode && a.strMeetingID == b.strMeetingID;
}

// Adds one row, caption in column 0 and an empty value label in column 1, and returns the value
// label for fillDetail to write into. Both labels belong to parent.
QLabel *captionedValue(QGridLayout *grid, int row, const QString &caption, QWidget *parent)
{
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto *value = new QLabel(parent);
    grid->addWidget(value, row, 1);
    return value;
}

} // namespace

KVMeetingInfoWidget::KVMeetingInfoWidget(QWidget *parent) : QWidget(parent)
{
    // Comes first because the connections below need the widgets it creates.
    buildForm();
    m_pDownloader = new KVDownloader(this);
    // Qt::Window gives the downloader a window of its own although it is a child here, so it is
    // still destroyed together with this widget.
    m_pDownloader->setWindowFlags(Qt::Window);
    m_pDownloader->hide();

    connect(m_createButton, &QToolButton::clicked, this, &KVMeetingInfoWidget::go2StartMeeting);
    connect(m_reserveButton, &QToolButton::clicked, this, &KVMeetingInfoWidget::go2ReservedMeeting);
    connect(m_joinButton, &QToolButton::clicked, this, &KVMeetingInfoWidget::go2JoinMeeting);
    connect(m_currentTab, &QPushButton::toggled, this, &KVMeetingInfoWidget::meetingTabToggled);
    connect(m_historyTab, &QPushButton::toggled, this, &KVMeetingInfoWidget::meetingTabToggled);
    connect(m_reloadButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::reloadMeetingList);
    connect(m_calendarButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::popupCalendar);
    connect(m_primaryButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::videoJoinMeeting);
    connect(m_audioButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::audioJoinMeeting);
    connect(m_desktopButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::desktopJoinMeeting);
    connect(m_moreButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::moreActions);
    connect(m_playbackButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::onPlaybackMeeting);
    connect(m_downloadButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::downloadMeeting);
    connect(m_downloaderButton, &QPushButton::clicked, this, &KVMeetingInfoWidget::onShowDownload);
    connect(m_runList, &KVMeetingListView::rowCountChanged, this, &KVMeetingInfoWidget::runMeetingRowChanged);
    connect(m_hisList, &KVMeetingListView::rowCountChanged, this, &KVMeetingInfoWidget::hisMeetingRowChanged);
    // A changed selection and changed data of the selected row go to the same slot, which tells
    // them apart by comparing the record with the one already shown.
    connect(m_runList, &KVMeetingListView::currentItemChanged, this, &KVMeetingInfoWidget::runCurrentMeetingChanged);
    connect(m_runList, &KVMeetingListView::currentDataChanged, this, &KVMeetingInfoWidget::runCurrentMeetingChanged);
    connect(m_hisList, &KVMeetingListView::currentItemChanged, this, &KVMeetingInfoWidget::hisCurrentMeetingChanged);
    connect(m_hisList, &KVMeetingListView::currentDataChanged, this, &KVMeetingInfoWidget::hisCurrentMeetingChanged);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingInfoWidget::receiveSdkDatagram);

    m_runList->setFilterStatus(kCurrentMask, true);
    m_hisList->setFilterStatus(kHistoryMask, true);
    // Empty records hide both detail panels until a hearing is selected.
    showCurrentMeeting(KVMeetingInfo());
    showHistoryMeeting(KVMeetingInfo());
    // buildForm checked the current tab before toggled was connected, so the first page and the
    // calendar button's visibility have to be set by hand here.
    meetingTabToggled(true);
}

// ---- form ----

QWidget *KVMeetingInfoWidget::buildDetail(DetailPanel &detail, QWidget *buttons)
{
    // The panel is nested in a frame so that it can be hidden while no hearing is selected and the
    // frame still holds its width of at least 320 beside the list.
    detail.frame = new QWidget(this);
    detail.frame->setMinimumWidth(320);
    auto *frameLayout = new QVBoxLayout(detail.frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    detail.panel = new QWidget(detail.frame);
    frameLayout->addWidget(detail.panel);
    auto *column = new QVBoxLayout(detail.panel);
    detail.name = new QLabel(detail.panel);
    detail.name->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: rgb(51, 51, 51);"));
    column->addWidget(detail.name);
    auto *grid = new QGridLayout;
    detail.id = captionedValue(grid, 0, tr("meetingID"), detail.panel);
    detail.host = captionedValue(grid, 1, tr("host"), detail.panel);
    detail.time = captionedValue(grid, 2, tr("meeting time"), detail.panel);
    column->addLayout(grid);
    detail.description = new QTextEdit(detail.panel);
    detail.description->setReadOnly(true);
    detail.description->setMaximumHeight(80);
    column->addWidget(detail.description);
    // This area has no layout: fillDetail places the name labels in it by hand, which is why it
    // needs a minimum height of its own.
    detail.participants = new QWidget(detail.panel);
    detail.participants->setMinimumHeight(120);
    detail.anchor = new QLabel(detail.participants);
    // A textless marker for where the names begin. With x 0, y 5 and width 0, fillDetail starts
    // its first label at x = 0 + 0 + 10 = 10 and y = 5 - 5 = 0.
    detail.anchor->setGeometry(0, 5, 0, 25);
    column->addWidget(detail.participants, 1);
    // Adding the button row to the panel's layout makes it a child of the panel, so the buttons
    // disappear with the panel when no hearing is shown.
    if (buttons)
        column->addWidget(buttons);
    return detail.frame;
}

void KVMeetingInfoWidget::buildForm()
{
    setObjectName(QStringLiteral("KVMeetingInfoWidget"));
    setWindowTitle(tr("meeting"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 10);

    auto *actions = new QHBoxLayout;
    m_createButton = new QToolButton(this);
    m_createButton->setObjectName(QStringLiteral("toolButtonCreate"));
    m_createButton->setText(tr("  Create Conference"));
    m_reserveButton = new QToolButton(this);
    m_reserveButton->setObjectName(QStringLiteral("toolButtonReserved"));
    m_reserveButton->setText(tr("  Reserved Conference"));
    m_joinButton = new QToolButton(this);
    m_joinButton->setObjectName(QStringLiteral("toolButtonJoin"));
    m_joinButton->setText(tr("  Conference ID Join"));
    actions->addWidget(m_createButton);
    actions->addWidget(m_reserveButton);
    actions->addWidget(m_joinButton);
    actions->addStretch();
    column->addLayout(actions);

    auto *tabs = new QHBoxLayout;
    m_currentTab = new QPushButton(tr("Current Meeting"), this);
    m_currentTab->setObjectName(QStringLiteral("pushButtonCurrent"));
    m_historyTab = new QPushButton(tr("History Meeting"), this);
    m_historyTab->setObjectName(QStringLiteral("pushButtonHistory"));
    // Auto-exclusion works among buttons of the same parent, so both tabs must remain direct
    // children of this widget for one to release the other.
    for (QPushButton *tab : {m_currentTab, m_historyTab}) {
        tab->setCheckable(true);
        tab->setAutoExclusive(true);
    }
    m_currentTab->setChecked(true);
    m_calendarButton = new QPushButton(tr("Calendar"), this);
    m_calendarButton->setObjectName(QStringLiteral("pushButtonCalendar"));
    m_reloadButton = new QPushButton(tr("Reload"), this);
    m_reloadButton->setObjectName(QStringLiteral("pushButtonReload"));
    tabs->addWidget(m_currentTab);
    tabs->addWidget(m_historyTab);
    tabs->addStretch();
    tabs->addWidget(m_calendarButton);
    tabs->addWidget(m_reloadButton);
    column->addLayout(tabs);

    m_listStack = new QStackedWidget(this);
    column->addWidget(m_listStack, 1);

    // Page 0: the current hearings.
    auto *runPage = new QWidget(m_listStack);
    auto *runRow = new QHBoxLayout(runPage);
    runRow->setContentsMargins(0, 0, 0, 0);
    m_runList = new KVMeetingListView(runPage);
    m_runList->setObjectName(QStringLiteral("listViewRunMeeting"));
    runRow->addWidget(m_runList, 1);
    auto *runButtons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(runButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_primaryButton = new QPushButton(tr("Video Meeting"), runButtons);
    m_primaryButton->setObjectName(QStringLiteral("pushButtonVideo"));
    m_audioButton = new QPushButton(tr("Audio Meeting"), runButtons);
    m_audioButton->setObjectName(QStringLiteral("pushButtonAudio"));
    m_desktopButton = new QPushButton(tr("Desktop Meeting"), runButtons);
    m_desktopButton->setObjectName(QStringLiteral("pushButtonDesktop"));
    m_extraAction = new QWidget(runButtons);
    m_moreButton = new QPushButton(QStringLiteral("..."), runButtons);
    m_moreButton->setObjectName(QStringLiteral("pushButtonMore"));
    for (QWidget *w : {static_cast<QWidget *>(m_primaryButton), static_cast<QWidget *>(m_audioButton),
                       static_cast<QWidget *>(m_desktopButton), m_extraAction, static_cast<QWidget *>(m_moreButton)})
        buttonRow->addWidget(w);
    runRow->addWidget(buildDetail(m_run, runButtons));
    m_listStack->addWidget(runPage);

    // Page 1: the past hearings.
    auto *hisPage = new QWidget(m_listStack);
    auto *hisColumn = new QVBoxLayout(hisPage);
    hisColumn->setContentsMargins(0, 0, 0, 0);
    m_dateBar = new QWidget(hisPage);
    m_dateBar->setObjectName(QStringLiteral("widgetDateBar"));
    auto *dateRow = new QHBoxLayout(m_dateBar);
    m_dateLabel = new QLabel(m_dateBar);
    m_dateLabel->setObjectName(QStringLiteral("labelDate"));
    auto *dateClose = new QToolButton(m_dateBar);
    dateClose->setObjectName(QStringLiteral("toolButtonDateClose"));
    dateClose->setText(QStringLiteral("x"));
    connect(dateClose, &QToolButton::clicked, this, &KVMeetingInfoWidget::hideHisCalendarWidget);
    dateRow->addWidget(m_dateLabel);
    dateRow->addWidget(dateClose);
    dateRow->addStretch();
    m_dateBar->hide();
    hisColumn->addWidget(m_dateBar);
    auto *hisRow = new QHBoxLayout;
    m_hisList = new KVMeetingListView(hisPage);
    m_hisList->setObjectName(QStringLiteral("listViewHisMeeting"));
    hisRow->addWidget(m_hisList, 1);
    auto *hisButtons = new QWidget(this);
    auto *hisButtonRow = new QHBoxLayout(hisButtons);
    hisButtonRow->setContentsMargins(0, 0, 0, 0);
    m_playbackButton = new QPushButton(tr("histroyMeeting"), hisButtons);
    m_playbackButton->setObjectName(QStringLiteral("pushButtonPlayback"));
    m_downloadButton = new QPushButton(tr("downloadRecord"), hisButtons);
    m_downloadButton->setObjectName(QStringLiteral("pushButtonDownload"));
    m_downloaderButton = new QPushButton(tr("Downloads"), hisButtons);
    m_downloaderButton->setObjectName(QStringLiteral("pushButtonDownloader"));
    hisButtonRow->addWidget(m_playbackButton);
    hisButtonRow->addWidget(m_downloadButton);
    hisButtonRow->addWidget(m_downloaderButton);
    hisRow->addWidget(buildDetail(m_his, hisButtons));
    hisColumn->addLayout(hisRow, 1);
    // Takes up the free height when the past list and its frame are both hidden, which keeps the
    // date bar at the top. The layout owns it; the pointer is kept for changeSize.
    m_hisSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    hisColumn->addItem(m_hisSpacer);
    m_listStack->addWidget(hisPage);
}

// ---- opening the forms ----

void KVMeetingInfoWidget::pushPage(QWidget *page)
{
    auto *stack = qobject_cast<QStackedWidget *>(parentWidget());
    if (!stack) {
        delete page;
        return;
    }
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

void KVMeetingInfoWidget::go2StartMeeting()
{
    // Tested before the form is constructed, so that no form is built just to be deleted by
    // pushPage.
    if (qobject_cast<QStackedWidget *>(parentWidget()))
        pushPage(new KVCreateMeetingWidget(this));
}

void KVMeetingInfoWidget::go2ReservedMeeting()
{
    if (qobject_cast<QStackedWidget *>(parentWidget()))
        pushPage(new KVAppointMeetingWidget(this));
}

void KVMeetingInfoWidget::go2JoinMeeting()
{
    if (!qobject_cast<QStackedWidget *>(parentWidget()))
        return;
    // Only a running hearing can be joined, so its ID is passed to the form; for a reserved one or
    // none the form is created without an ID. The current list's record counts here even while the
    // history tab is open.
    const bool running = m_runMeetingInfo.isValid() && m_runMeetingInfo.nStatus == kStatusRunning;
    pushPage(running ? new KVJoinMeetingWidget(m_runMeetingInfo.strMeetingID, this) : new KVJoinMeetingWidget(this));
}

// ---- tabs and filters ----

void KVMeetingInfoWidget::meetingTabToggled(bool checked)
{
    // Switching tabs emits toggled twice, false from the tab released and true from the one
    // checked. Acting on the true one alone runs the switch once.
    if (!checked)
        return;
    m_reloadButton->show();
    if (m_currentTab->isChecked()) {
        m_calendarButton->hide();
        m_listStack->setCurrentIndex(0);
    } else {
        m_calendarButton->show();
        m_listStack->setCurrentIndex(1);
    }
}

void KVMeetingInfoWidget::reloadMeetingList()
{
    if (m_currentTab->isChecked())
        m_runList->reload();
    else if (m_historyTab->isChecked())
        m_hisList->reload();
}

void KVMeetingInfoWidget::popupCalendar()
{
    // Created on first use and then kept, so later openings reuse the same dialog.
    if (!m_pCalendar)
        m_pCalendar = new KVCalendarWidget(this);
    // A cancelled dialog leaves the filter and the date bar as they were.
    if (m_pCalendar->exec() != QDialog::Accepted)
        return;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // The list is filtered to the second, while the bar below shows only the days of the two ends.
    m_hisList->setFilterDatetime(m_pCalendar->beginDateTime().toString(format),
                                 m_pCalendar->endDateTime().toString(format), true);
    m_dateBar->show();
    m_dateLabel->setText(QStringLiteral("%1~%2").arg(m_pCalendar->beginDateTime().toString(QStringLiteral("yyyy-MM-dd")),
                                                     m_pCalendar->endDateTime().toString(QStringLiteral("yyyy-MM-dd"))));
}

void KVMeetingInfoWidget::hideHisCalendarWidget()
{
    m_dateBar->hide();
    m_hisList->setFilterDatetime(QString(), QString(), true);
}

// ---- start, join, share ----

bool KVMeetingInfoWidget::isHost(const KVMeetingInfo &meeting)
{
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    // Both parts must match: a user with the same ID in another domain is not the host.
    return me.strDomainCode == meeting.strMainUserDomainCode && me.strUserID == meeting.strMainUserID;
}

void KVMeetingInfoWidget::showMessage(const QString &text)
{
    KVMessageBox::showMessage(nullptr, tr("Tip"), text, 5000, 1);
}

// Acts on the list's current row. A running hearing is joined at once with camera or microphone,
// but desktop sharing first asks the server for the right and joins when the answer arrives. A
// reserved hearing is started, with whichever source, by its host only. Any other status does
// nothing.
void KVMeetingInfoWidget::startOrJoin(int source)
{
    const KVMeetingInfo meeting = m_runList->currentMeetingInfo();
    if (!meeting.isValid())
        return;
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (meeting.nStatus == kStatusRunning) {
        if (source != kDesktop) {
            centre->joinMeeting(meeting.strMeetingID, meeting.strDomainCode, source, false);
            return;
        }
        // -2 means that no request is pending. While one is, further clicks are ignored, so the
        // stored session and hearing cannot be replaced before the answer or the timeout.
        if (m_nShareAuthSession != -2)
            return;
        m_nShareAuthSession = currentPlaySession();
        // Copied because the selection may move on before the answer comes; receiveSdkDatagram
        // joins this hearing.
        m_shareMeeting = meeting;
        if (!m_pCheckTimer) {
            m_pCheckTimer = new QTimer(this);
            m_pCheckTimer->setObjectName(QStringLiteral("shareAuthTimer"));
            m_pCheckTimer->setSingleShot(true);
            connect(m_pCheckTimer, &QTimer::timeout, this, &KVMeetingInfoWidget::onCheckTimeout);
        }
        m_pCheckTimer->stop();
        // Started before the request goes out, so the pending state ends even when no answer
        // comes. After an answer the timer may still run out; that only resets values already
        // reset, and a new request restarts it.
        m_pCheckTimer->start(kvIntervalMs(KVInterval::ShareAuthTimeout));
        const KVUserInfo &me = KVMineInfo::instance()->userInfo();
        CKvPlayerSdk::instance()->GetMeetingDesktopShareAuth(m_nShareAuthSession, me.strDomainCode.toUtf8().constData(),
                                                            me.strUserTokenID.toUtf8().constData(),
                                                            sdkMeeting(meeting));
    } else if (meeting.nStatus == kStatusReserved) {
        if (isHost(meeting))
            centre->startReservedMeeting(meeting, source);
        else
            showMessage(tr("Sorry, You have no authority to start the meeting."));
    }
}

void KVMeetingInfoWidget::videoJoinMeeting() { startOrJoin(kCamera); }

void KVMeetingInfoWidget::audioJoinMeeting() { startOrJoin(kMicrophone); }

void KVMeetingInfoWidget::desktopJoinMeeting() { startOrJoin(kDesktop); }

void KVMeetingInfoWidget::meetingShare() {}

// Gives up waiting for the share right. An answer that arrives later no longer matches the stored
// session and is ignored, and the desktop button can send a new request.
void KVMeetingInfoWidget::onCheckTimeout()
{
    m_pCheckTimer->stop();
    m_nShareAuthSession = -2;
    m_shareMeeting = KVMeetingInfo();
}

// ---- edit and delete ----

void KVMeetingInfoWidget::moreActions()
{
    // exec blocks until the menu closes, so the menu can live on the stack while its actions call
    // the slots below.
    KVMenu menu(this);
    menu.setCursor(Qt::PointingHandCursor);
    menu.setStyleSheet(QStringLiteral(
        "QMenu{background: rgb(245, 247, 249); border: 1px solid rgb(221, 229, 238); border-radius: 4px;}"
        "QMenu::item{font-family: \"Microsoft YaHei UI\"; font-size: 14px; height: 30px; padding-left: 20px; "
        "padding-right: 20px;}"
        "QMenu::separator{height: 1px; background: rgb(221, 229, 238);}"));
    menu.addAction(QIcon(QStringLiteral(":/Image/meet_bianji.png")), tr("edit"), this, &KVMeetingInfoWidget::editMeeting);
    menu.addSeparator();
    menu.addAction(QIcon(QStringLiteral(":/Image/meet_delete.png")), tr("delete"), this,
                   &KVMeetingInfoWidget::deleteMeeting);
    // The menu opens at the button's lower edge, shifted 40 px left of its centre. With a button
    // 30 px high centred at (500, 300), its corner is at (460, 315).
    const QPoint at = m_moreButton->mapToGlobal(m_moreButton->rect().center());
    menu.exec(at + QPoint(-40, m_moreButton->height() / 2));
}

void KVMeetingInfoWidget::editMeeting()
{
    // The host check comes first, so other users get the message whatever the status. For the host
    // only a reserved hearing opens the form; a running one cannot be edited, and nothing happens.
    if (!isHost(m_runMeetingInfo)) {
        showMessage(tr("Sorry, You have no authority to edit the meeting."));
        return;
    }
    if (m_runMeetingInfo.nStatus == kStatusReserved && qobject_cast<QStackedWidget *>(parentWidget()))
        pushPage(new KVAppointMeetingWidget(KVMeetingInfo(m_runMeetingInfo), this));
}

void KVMeetingInfoWidget::deleteMeeting()
{
    const KVMeetingInfo meeting = m_runList->currentMeetingInfo();
    if (!meeting.isValid())
        return;
    if (isHost(meeting))
        m_runList->deleteMeeting(meeting);
    else
        showMessage(tr("Sorry, You have no authority to delete the meeting."));
}

// ---- detail panels ----

void KVMeetingInfoWidget::fillDetail(DetailPanel &detail, const KVMeetingInfo &meeting)
{
    detail.id->setText(meeting.strMeetingID);
    detail.name->setText(meeting.strMeetingName);
    detail.time->setText(meeting.strStartTime);
    detail.host->setText(meeting.strMainUserName);
    detail.description->setPlainText(meeting.strMeetingDesc);

    // The labels wrap at the area's edge: the panel is laid out first.
    detail.panel->setVisible(meeting.isValid());
    // activate applies the geometry now instead of at the next layout event; otherwise the
    // participants area could still have its old width when rightEdge is read below.
    if (meeting.isValid() && isVisible()) {
        detail.frame->layout()->activate();
        detail.panel->layout()->activate();
    }
    // Removes the previous hearing's names. The anchor is a QLabel in the same area and survives
    // only because it has no text, so it must never be given any.
    for (QLabel *label : detail.participants->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->text().isEmpty())
            delete label;
    }
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(50);
    const QFontMetrics metrics(font);
    const int x0 = detail.anchor->x() + detail.anchor->width() + 10;
    const int rightEdge = detail.participants->rect().x() + detail.participants->rect().width();
    int x = x0;
    int y = detail.anchor->y() - 5;
    // The first joined user may also be listed as not joined; remembering the ID keeps that name
    // from appearing twice. Other joined users are not compared.
    const QString firstJoined = meeting.lstJoinUser.isEmpty() ? QString() : meeting.lstJoinUser.first().strUserID;
    QStringList names;
    for (const KVMeetingUserInfo &user : meeting.lstJoinUser)
        names << user.strUserName;
    for (const KVMeetingUserInfo &user : meeting.lstUnjoinUser) {
        if (user.strUserID != firstJoined)
            names << user.strUserName;
    }
    // Labels flow left to right with 4 px between them and wrap by 27 px, which leaves 2 px
    // between rows of height 25. In an area 200 px wide, labels of 80, 90 and 60 start at x = 10,
    // at 94 and, since 188 + 60 passes 200, at 10 in the next row.
    for (const QString &name : qAsConst(names)) {
        const int w = metrics.horizontalAdvance(name) + 10;
        auto *label = new QLabel(name, detail.participants);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("border: 1px solid rgb(102, 102, 102); border-radius: 4px;"));
        label->setGeometry(x, y, w, 25);
        if (x + w >= rightEdge) {
            y += 27;
            label->move(x0, y);
        }
        // Read back from the label rather than computed from x, because the label may just have
        // been moved to the next row.
        x = label->x() + label->width() + 4;
        label->show();
    }
}

// Remembers the record as the one shown and fits the buttons to it: anyone may join a running
// hearing, but only the host may start, edit or delete a reserved one. Any other status leaves the
// buttons as they were.
void KVMeetingInfoWidget::showCurrentMeeting(const KVMeetingInfo &meeting)
{
    m_runMeetingInfo = meeting;
    if (meeting.nStatus == kStatusRunning) {
        m_moreButton->hide();
        m_primaryButton->setText(tr("Join Meeting"));
        for (QPushButton *b : {m_primaryButton, m_audioButton, m_desktopButton})
            b->setEnabled(true);
    } else if (meeting.nStatus == kStatusReserved) {
        m_moreButton->show();
        m_primaryButton->setText(tr("Start Meeting"));
        const bool host = isHost(meeting);
        for (QPushButton *b : {m_primaryButton, m_audioButton, m_desktopButton, m_moreButton})
            b->setEnabled(host);
    }
    m_extraAction->hide();
    fillDetail(m_run, meeting);
    // runMeetingRowChanged hides the list and frame when there are no rows, yet a hearing that is
    // not in the list can still be shown through selectMeeting, so both are brought back here.
    if (meeting.isValid()) {
        m_run.frame->show();
        m_runList->show();
    }
}

void KVMeetingInfoWidget::showHistoryMeeting(const KVMeetingInfo &meeting)
{
    m_hisMeetingInfo = meeting;
    fillDetail(m_his, meeting);
    if (meeting.isValid()) {
        m_his.frame->show();
        m_hisList->show();
        // Takes back the height the spacer may have received in hisMeetingRowChanged while the
        // list was hidden.
        m_hisSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    }
}

// Refers to the member itself, so its content changes with the next selection; a caller that needs
// the record for longer should copy it.
const KVMeetingInfo &KVMeetingInfoWidget::selectedMeeting() const
{
    return m_historyTab->isChecked() ? m_hisMeetingInfo : m_runMeetingInfo;
}

// Brings a hearing into view from outside or from a list's signal: its status picks the tab, then
// its row is selected and its panel filled. An invalid record, or a status in neither filter,
// changes nothing.
void KVMeetingInfoWidget::selectMeeting(const KVMeetingInfo &meeting)
{
    if (!meeting.isValid())
        return;
    KVMeetingListView *list = nullptr;
    // A shared bit decides, so a reserved hearing (4) belongs to a list whose mask contains 4. The
    // current list is asked first and wins if both masks match.
    if (meeting.nStatus & m_runList->filterStatus()) {
        // Checking the tab emits toggled, and meetingTabToggled then switches the page.
        m_currentTab->setChecked(true);
        list = m_runList;
    } else if (meeting.nStatus & m_hisList->filterStatus()) {
        m_historyTab->setChecked(true);
        list = m_hisList;
    } else {
        return;
    }
    const int row = list->rowOfMeeting(meeting);
    // Selecting a row can lead back here through the list's change signal, so the row is set only
    // when it is not already current.
    if (row >= 0 && row != list->currentRow())
        list->setCurrentRow(row);
    // A listed meeting is shown with its row's full record (a search result may carry less).
    const KVMeetingInfo shown = row >= 0 ? list->meetingAt(row) : meeting;
    if (list == m_runList)
        showCurrentMeeting(shown);
    else
        showHistoryMeeting(shown);
}

void KVMeetingInfoWidget::runCurrentMeetingChanged(KVMeetingInfo current)
{
    // New data for the hearing on display only redraws the panel, without touching tab or row.
    // Anything else goes to selectMeeting, which ignores an invalid record, so losing the
    // selection does not clear the panel here.
    if (sameMeeting(current, m_runMeetingInfo))
        showCurrentMeeting(current);
    else
        selectMeeting(current);
}

void KVMeetingInfoWidget::hisCurrentMeetingChanged(KVMeetingInfo current)
{
    if (sameMeeting(current, m_hisMeetingInfo))
        showHistoryMeeting(current);
    else
        selectMeeting(current);
}

// Runs when the number of current rows changes. If the hearing shown is still listed, its row is
// selected again, as it may have moved; if it is gone, the panel is cleared.
void KVMeetingInfoWidget::runMeetingRowChanged()
{
    if (m_runList->meetingModel()->rowCount() > 0) {
        m_runList->show();
        m_run.frame->show();
        m_runList->setStyleSheet(QLatin1String(kListStyle));
        const int row = m_runMeetingInfo.isValid() ? m_runList->rowOfMeeting(m_runMeetingInfo) : -1;
        if (row >= 0) {
            m_runList->setCurrentRow(row);
            return;
        }
    } else {
        m_runList->hide();
        m_run.frame->hide();
        m_runList->setStyleSheet(QLatin1String(kEmptyListStyle));
    }
    showCurrentMeeting(KVMeetingInfo());
}

// Unlike the current side, a past hearing on display is kept when it is no longer listed, for
// instance after a date filter. List and frame are hidden only when there are neither rows nor a
// hearing to show.
void KVMeetingInfoWidget::hisMeetingRowChanged()
{
    const bool valid = m_hisMeetingInfo.isValid();
    if (m_hisList->meetingModel()->rowCount() > 0) {
        m_hisList->show();
        m_hisSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        m_his.frame->show();
        m_his.panel->setVisible(valid);
        m_hisList->setStyleSheet(QLatin1String(kListStyle));
        const int row = valid ? m_hisList->rowOfMeeting(m_hisMeetingInfo) : -1;
        if (row >= 0)
            m_hisList->setCurrentRow(row);
    } else {
        m_hisList->setVisible(valid);
        m_his.frame->setVisible(valid);
        m_his.panel->setVisible(valid);
        m_hisSpacer->changeSize(0, 0, QSizePolicy::Minimum, valid ? QSizePolicy::Minimum : QSizePolicy::Expanding);
        m_hisList->setStyleSheet(QLatin1String(kEmptyListStyle));
    }
    if (layout())
        layout()->invalidate();
}

// ---- playback and downloads ----

void KVMeetingInfoWidget::onPlaybackMeeting() { emit startPlaybackMeeting(m_hisMeetingInfo); }

void KVMeetingInfoWidget::onShowDownload()
{
    if (m_pDownloader->isVisible()) {
        m_pDownloader->hide();
        return;
    }
    m_pDownloader->show();
    moveToCenter(m_pDownloader);
}

// Only asks for the list of recordings; the downloads themselves are queued by receiveSdkDatagram
// once the answer is there.
void KVMeetingInfoWidget::downloadMeeting()
{
    const int session = currentPlaySession();
    // The hearing is stored under the request's session because the file names and domain code are
    // needed when the answer arrives, by which time another hearing may be selected. A request
    // that does not return 0 is not remembered.
    if (CKvPlayerSdk::instance()->GetMeetingRecord(session, sdkMeeting(m_hisMeetingInfo)) == 0)
        m_mapRecordQuery.insert(session, m_hisMeetingInfo);
}

// Builds the name from an allow-list: ASCII letters and digits plus -_()~ are kept and the rest is
// dropped, including dots and slashes. ID 12 with times 09:00:00 and 10:15:00 gives
// 12(090000~101500).mp4; the only dot comes from the pattern.
QString KVMeetingInfoWidget::recordFileName(const QString &meetingId, const QString &begin, const QString &end)
{
    // The server's values name a file: nothing in them may lead out of the download folder.
    const auto safe = [](QString text, bool time) {
        // Separators are removed from times beforehand because the hyphen is on the allow-list and
        // would otherwise stay. An ID keeps its hyphens.
        if (time)
            text.remove(QLatin1Char('-')).remove(QLatin1Char(':')).remove(QLatin1Char(' '));
        QString out;
        for (const QChar c : qAsConst(text)) {
            if ((c.unicode() < 128 && c.isLetterOrNumber()) || QStringLiteral("-_()~").contains(c))
                out.append(c);
        }
        return out;
    };
    return QStringLiteral("%1(%2~%3).mp4").arg(safe(meetingId, false), safe(begin, true), safe(end, true));
}

// Gets the datagrams of the dispatch centre and picks out three matters by session and type: a
// recording list asked for by downloadMeeting, a change of connection, and the answer about the
// right to share. The checks are independent, so one datagram passes through all of them.
void KVMeetingInfoWidget::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    const auto query = m_mapRecordQuery.find(nSession);
    if (query != m_mapRecordQuery.end()) {
        if (nMsgType == KVSdkMsg::kRecordListAnswer) {
            const KVMeetingRecordRsp answer(datagram);
            if (answer.nResultCode == 0) {
                // The first span of a recording gives its start; the later ones move its end.
                QMap<int, QPair<QString, QString>> spans;
                // Spans are merged by record ID in the order they arrive, without sorting. Record
                // 7 with 09:00 to 09:30 and then 09:40 to 10:15 becomes one entry from 09:00 to
                // 10:15, and so one download.
                for (const PlaybackMeetingUrlInfo &url : answer.playbackUrlInfoList) {
                    for (const PlaybackTimeInfo &span : url.playbackTimeInfo) {
                        auto at = spans.find(url.nRecordID);
                        if (at == spans.end())
                            spans.insert(url.nRecordID, qMakePair(span.strStartTime, span.strEndTime));
                        else
                            at->second = span.strEndTime;
                    }
                }
                const QString folder = kvClientDownloadDir();
                for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
                    CDownloadInfo info;
                    info.strFolder = folder;
                    info.strFilePath = QDir(folder).filePath(
                        recordFileName(query->strMeetingID, it.value().first, it.value().second));
                    info.strDomainCode = query->strDomainCode;
                    info.nRecordID = it.key();
                    info.nSpeed = KVMineInfo::instance()->nDownloadSpeed;
                    m_pDownloader->addDownload(info);
                }
            }
            // Opened for a failed or empty answer too; then nothing has been added to it.
            m_pDownloader->show();
        }
        // query is read up to this point, so nothing above may remove the entry from the map.
        m_mapRecordQuery.erase(query);
    }
    if (nMsgType == KVSdkMsg::kConnectStatus) {
        const KVConnectStatusNotify notify(datagram);
        // Reloads only the list of the checked tab; the other keeps its rows until it is reloaded
        // itself.
        if (notify.m_nConnectStatus == 1)
            reloadMeetingList();
    }
    // Comparing the session drops answers that come after the timeout, when the stored value is
    // already -2.
    if (nMsgType == KVSdkMsg::kShareAuthAnswer && nSession == m_nShareAuthSession) {
        const KVGetMeetingDesktopShareAuthRsp answer(datagram);
        if (answer.nResultCode == 0) {
            // The hearing asked about, not whichever row is current now.
            KVMeetingCenter::instance()->joinMeeting(m_shareMeeting.strMeetingID, m_shareMeeting.strDomainCode, kDesktop,
                                                     false);
        } else {
            showMessage(tr("get share screen rights fail."));
        }
        // Cleared after a refusal as well as a grant, so that the desktop button can ask again.
        m_nShareAuthSession = -2;
        m_shareMeeting = KVMeetingInfo();
    }
}
