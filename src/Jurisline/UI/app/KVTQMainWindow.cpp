/*
 * Builds the client's window around two page stacks, meetings and contacts, of which the left tool
 * buttons show one at a time. Search hits, page changes and the Back button work on these stacks;
 * page 0 of each stays, while pages above it are removed and deleted. The arrival of the server
 * configuration starts a version request, whose answer can lead to an update question and a
 * download. SDK messages about a lost connection or a logout end the run loop with code 1 instead
 * of closing the window. Playback takes the window's place until it is closed.
 */
#include "Jurisline/UI/app/KVTQMainWindow.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/app/DownloadUpdatePacket.h"
#include "Jurisline/UI/directory/KVContactBookWidget.h"
#include "Jurisline/UI/app/KVLogoutWidget.h"
#include "Jurisline/UI/meetings/KVMeetingInfoWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/directory/KVSearchWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVWindowNotice.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const int kMessageTimeoutMs = 5000;
const int kTrayTimeoutMs = 10000;

// A free function has no tr() of the window, so the title is looked up under the window's
// translation context by hand; trayMessage does the same.
void tip(const QString &text)
{
    KVMessageBox::showMessage(nullptr, QCoreApplication::translate("KVTQMainWindow", "Tip"), text, kMessageTimeoutMs,
                              KVMessageBox::BottomRight);
}

void trayMessage(const QString &text)
{
    kvShowNotice(QCoreApplication::translate("KVTQMainWindow", "Information"), text, kTrayTimeoutMs);
}

// Makes a checkable button with the icon above the word. A word 70 pixels wide gives a button of
// 82 by 64, since 70 + 12 is more than 64; up to 52 pixels the button stays square.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(30, 30));
    // As wide as its word where that is wider than the icon's square, so the word is never cut.
    b->setFixedSize(qMax(64, b->fontMetrics().horizontalAdvance(text) + 12), 64);
    return b;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

KVTQMainWindow::KVTQMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("KVTQMainWindow"));
    // Must come first: the connections below and the final setChecked use m_meetingPage and
    // m_toolMeeting, which are created here.
    buildForm();
    m_manager = new QNetworkAccessManager(this);
    // One handler serves every request of this manager, which is why finished compares the reply's
    // URL.
    connect(m_manager, &QNetworkAccessManager::finished, this, &KVTQMainWindow::finished);
    updateWidget = new DownloadUpdatePacket(this);
    updateWidget->hide();
    // Made without a parent, so it is a window of its own and can stay visible while this one is
    // hidden.
    playbackWidget = new KVPlaybackWidget();
    connect(playbackWidget, &KVPlaybackWidget::playbackClosed, this, &KVTQMainWindow::onPlaybackClosed);
    connect(KVServerCfgInfo::instance(), &KVServerCfgInfo::haveServerCfgInfo, this,
            &KVTQMainWindow::haveServerCfgInfo);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVTQMainWindow::receiveSdkDatagram);
    connect(m_meetingPage, &KVMeetingInfoWidget::startPlaybackMeeting, this, &KVTQMainWindow::onStartPlaybackMeeting);
    // Emits toggled, so onLeftToolToggled sets up the first view: meeting stack shown, contacts
    // hidden, header matched to the page.
    m_toolMeeting->setChecked(true);
}

// These two have no parent that would delete them. searchWidget is still null if the search was
// never opened, which delete accepts.
KVTQMainWindow::~KVTQMainWindow()
{
    delete searchWidget;
    delete playbackWidget;
}

void KVTQMainWindow::buildForm()
{
    resize(960, 640);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("widgetContent"));
    setCentralWidget(m_content);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(m_content);
    left->setObjectName(QStringLiteral("widgetLeftTool"));
    left->setStyleSheet(QStringLiteral("#widgetLeftTool{background-color: rgb(38, 52, 79);} QToolButton{color:white; background:transparent; "
                                     "border:none;} QToolButton:checked{background-color: rgb(67, 134, 250);}"
                                     " #pushButtonSetting{color:white; background:transparent; border:none; padding:6px;}"));
    auto *leftColumn = new QVBoxLayout(left);
    m_user = pushButton(left, "pushButtonUser", QString());
    m_user->setFixedSize(48, 48);
    m_user->setStyleSheet(QStringLiteral("border-image: url(:/Image/touxiang.png);"));
    leftColumn->addWidget(m_user, 0, Qt::AlignHCenter);
    m_toolMeeting = toolButton(left, "toolButtonMeeting", tr("meeting"), QStringLiteral(":/Image/caidan_huiyi.png"));
    m_toolContacts = toolButton(left, "toolButtonContacts", tr("contacts"), QStringLiteral(":/Image/caidan_tongxunlu.png"));
    auto *group = new QButtonGroup(this);
    // Checking one button unchecks the other, so a switch sends two toggled signals.
    // onLeftToolToggled gives the same result in whichever order they come.
    group->setExclusive(true);
    group->addButton(m_toolMeeting);
    group->addButton(m_toolContacts);
    leftColumn->addWidget(m_toolMeeting);
    leftColumn->addWidget(m_toolContacts);
    leftColumn->addStretch();
    QPushButton *setting = pushButton(left, "pushButtonSetting", tr("setting"));
    setting->setIcon(QIcon(QStringLiteral(":/Image2/set_2.png")));
    leftColumn->addWidget(setting);
    row->addWidget(left);

    auto *right = new QWidget(m_content);
    auto *rightColumn = new QVBoxLayout(right);
    auto *header = new QHBoxLayout;
    m_searchBar = new QWidget(right);
    m_searchBar->setObjectName(QStringLiteral("widgetSearchBar"));
    auto *searchRow = new QHBoxLayout(m_searchBar);
    searchRow->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setObjectName(QStringLiteral("lineEditSearch"));
    m_searchField->setPlaceholderText(tr("Search contacts meeting terminal..."));
    // The field serves as a trigger: eventFilter sees the mouse press and opens the search window
    // over it.
    m_searchField->installEventFilter(this);
    searchRow->addWidget(m_searchField);
    header->addWidget(m_searchBar);
    m_back = pushButton(right, "pushButtonBack", tr("Back"));
    m_back->hide();
    header->addWidget(m_back);
    header->addStretch();
    QPushButton *minimize = pushButton(right, "pushButtonMin", tr("minimize"));
    QPushButton *close = pushButton(right, "pushButtonClose", tr("close"));
    header->addWidget(minimize);
    header->addWidget(close);
    rightColumn->addLayout(header);

    m_meetingStack = new QStackedWidget(right);
    m_meetingStack->setObjectName(QStringLiteral("stackedWidgetMeeting"));
    m_meetingPage = new KVMeetingInfoWidget(m_meetingStack);
    m_meetingStack->addWidget(m_meetingPage);
    m_contactsStack = new QStackedWidget(right);
    m_contactsStack->setObjectName(QStringLiteral("stackedWidgetContacts"));
    m_contactBook = new KVContactBookWidget(m_contactsStack);
    m_contactsStack->addWidget(m_contactBook);
    m_contactsStack->hide();
    rightColumn->addWidget(m_meetingStack);
    rightColumn->addWidget(m_contactsStack);
    row->addWidget(right, 1);

    connect(m_toolMeeting, &QToolButton::toggled, this, &KVTQMainWindow::onLeftToolToggled);
    connect(m_toolContacts, &QToolButton::toggled, this, &KVTQMainWindow::onLeftToolToggled);
    // Connected after the first pages are in, so adding them does not call currentPageChanged.
    connect(m_meetingStack, &QStackedWidget::currentChanged, this, &KVTQMainWindow::currentPageChanged);
    connect(m_contactsStack, &QStackedWidget::currentChanged, this, &KVTQMainWindow::currentPageChanged);
    connect(m_back, &QPushButton::clicked, this, &KVTQMainWindow::goBack);
    connect(m_user, &QPushButton::clicked, this, &KVTQMainWindow::popupLogout);
    connect(setting, &QPushButton::clicked, this, &KVTQMainWindow::popupSetting);
    connect(minimize, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

// The press is passed on after the search window has opened, so the field still handles it as
// usual.
bool KVTQMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchField && event->type() == QEvent::MouseButtonPress)
        popupSearch();
    return QMainWindow::eventFilter(watched, event);
}

// Index 0 is a stack's base page and gets the search bar; a page above it gets the Back button
// instead.
void KVTQMainWindow::setHeader(int index)
{
    m_searchBar->setVisible(index == 0);
    m_back->setVisible(index != 0);
}

// Works out which stack is meant from sender(), so it acts only when called through a button's
// signal; a direct call returns without doing anything.
void KVTQMainWindow::onLeftToolToggled(bool checked)
{
    QObject *from = sender();
    QStackedWidget *mine = nullptr;
    QStackedWidget *other = nullptr;
    if (from == m_toolMeeting) {
        mine = m_meetingStack;
        other = m_contactsStack;
    } else if (from == m_toolContacts) {
        mine = m_contactsStack;
        other = m_meetingStack;
    } else {
        return;
    }
    if (checked) {
        mine->show();
        other->hide();
        // A hidden stack keeps its current page, so the header is set again from that page when
        // the stack returns.
        setHeader(mine->currentIndex());
    } else {
        mine->hide();
    }
}

void KVTQMainWindow::currentPageChanged(int index)
{
    setHeader(index);
    auto *stack = qobject_cast<QStackedWidget *>(sender());
    // The Back button carries the title of the page now in front. A stack that is not on screen
    // leaves the text alone.
    if (stack && stack->isVisible() && stack->currentWidget())
        m_back->setText(stack->currentWidget()->windowTitle());
}

// isVisible() also needs every ancestor to be shown, so the result is null while the whole window
// is hidden, and goBack then does nothing.
QStackedWidget *KVTQMainWindow::visibleStack() const
{
    if (m_meetingStack->isVisible())
        return m_meetingStack;
    if (m_contactsStack->isVisible())
        return m_contactsStack;
    return nullptr;
}

void KVTQMainWindow::goBack()
{
    QStackedWidget *stack = visibleStack();
    if (!stack || stack->currentIndex() == 0)
        return;
    QWidget *page = stack->currentWidget();
    // removeWidget takes the page out without deleting it, so the delete must follow. It also
    // makes the stack choose another page and emit currentChanged: with pages 0 and 1, removing 1
    // brings index 0 forward, and currentPageChanged puts the search bar back. The click comes
    // from the header and not from the page, so the page can be deleted at once.
    stack->removeWidget(page);
    delete page;
}

// The search window is created on first use and then reused, so its clicked signal is connected
// just once.
void KVTQMainWindow::popupSearch()
{
    if (!searchWidget) {
        searchWidget = new KVSearchWidget;
        connect(searchWidget, &KVSearchWidget::clicked, this, &KVTQMainWindow::searchIndexClicked);
    }
    // A parentless window is placed in screen coordinates, hence mapToGlobal; its top left corner
    // lands on that of the field.
    searchWidget->move(m_searchField->mapToGlobal(QPoint(0, 0)));
    searchWidget->resize(340, 500);
    searchWidget->show();
}

// Opens what a search hit stands for. The hit's kind is read from the variant stored under
// Qt::UserRole: a meeting goes to the meeting page, a user or a terminal to the contact book.
void KVTQMainWindow::searchIndexClicked(QModelIndex index)
{
    const QVariant data = index.data(Qt::UserRole);
    // Removes at most one page, the last, and never the base page: of three pages the one at index
    // 2 goes, of a single page none.
    auto dropLastPage = [](QStackedWidget *stack) {
        if (stack->count() > 1) {
            QWidget *page = stack->widget(stack->count() - 1);
            stack->removeWidget(page);
            delete page;
        }
    };
    if (data.canConvert<KVMeetingInfo>()) {
        const KVMeetingInfo meeting = qvariant_cast<KVMeetingInfo>(data);
        if (meeting.isValid()) {
            // Switching first makes the meeting stack visible, so that the page change caused by
            // dropLastPage finds it on screen. If the button is already checked, no signal is sent
            // and the view stays.
            m_toolMeeting->setChecked(true);
            dropLastPage(m_meetingStack);
            m_meetingPage->selectMeeting(meeting);
            return;
        }
    }
    // Tab 0 is for a valid user and 2 for a valid terminal. The type must match exactly here; a
    // variant that could merely be converted does not count. An invalid meeting also arrives here
    // and matches neither.
    int tab = -1;
    if (data.userType() == qMetaTypeId<KVUserInfo>() && qvariant_cast<KVUserInfo>(data).isValid())
        tab = 0;
    else if (data.userType() == qMetaTypeId<KVTerminalInfo>() && qvariant_cast<KVTerminalInfo>(data).isValid())
        tab = 2;
    if (tab < 0)
        return;
    m_toolContacts->setChecked(true);
    dropLastPage(m_contactsStack);
    // The tab is chosen before the item is selected in it.
    m_contactBook->setCurrentTab(tab);
    m_contactBook->setCurrentItem(data);
}

void KVTQMainWindow::popupSetting()
{
    // Veil and dialog are top-level and delete themselves; the dialog shows after the veil's
    // first paint.
    auto *veil = new UIOpacityWidget();
    veil->setAttribute(Qt::WA_DeleteOnClose);
    veil->setColour(QColor(QStringLiteral("gray")));
    veil->setOpacity(0.3);
    // The veil has no parent, so the content's corner is converted to screen coordinates to make
    // it cover exactly that area.
    veil->move(m_content->mapToGlobal(QPoint(0, 0)));
    veil->resize(m_content->size());

    auto *dialog = new KVSysConfigDlg();
    // Both connections are made before the veil is shown, so its first paint cannot be missed.
    // Closing the dialog closes the veil, which then deletes itself.
    connect(veil, &UIOpacityWidget::paintOver, dialog, &QWidget::show);
    connect(dialog, &KVSysConfigDlg::configWindowClose, veil, &QWidget::close);
    const QPoint centre = veil->mapToGlobal(veil->rect().center());
    // For a veil 960 wide at screen x 100 the centre is 579, so a dialog 400 wide starts at 379.
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    veil->show();
}

// Each click makes a new popup, which deletes itself on close.
void KVTQMainWindow::popupLogout()
{
    auto *popup = new KVLogoutWidget(this);
    const QRect r = m_user->rect();
    // Centred under the picture: for the 48 by 48 button the centre is (23, 23), so a popup 130
    // wide starts at x 23 - 65 = -42 and y 23 + 24 = 47, the button's last row.
    const QPoint at(r.center().x() - popup->width() / 2, r.center().y() + r.height() / 2);
    popup->move(m_user->mapToGlobal(at));
    popup->show();
}

// Reuses the single playback window at this window's place and size. The window hidden here comes
// back through onPlaybackClosed.
void KVTQMainWindow::onStartPlaybackMeeting(KVMeetingInfo meetingInfo)
{
    if (!playbackWidget)
        return;
    playbackWidget->setMeetingInfo(meetingInfo);
    playbackWidget->setGeometry(geometry());
    playbackWidget->show();
    hide();
}

void KVTQMainWindow::onPlaybackClosed() { show(); }

void KVTQMainWindow::haveServerCfgInfo()
{
    KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
    // The address known from the login is the fallback; once the configuration names a file
    // service port, that service's address and port replace it.
    QString base = QStringLiteral("http://%1").arg(KVMineInfo::instance()->strQelIP);
    if (!cfg->fileServicePort().isEmpty())
        base = QStringLiteral("http://%1:%2").arg(cfg->fileServiceIp(), cfg->fileServicePort());
    // finished appends the package path to this string. Setting it anew for each configuration
    // keeps paths of earlier answers from piling up.
    strDownloadUrl = base;
    strVersionUrl = base + QStringLiteral("/tq/pc.version");
    m_manager->get(QNetworkRequest(QUrl(strVersionUrl)));
    // Still in time for finished, because the answer arrives through the event loop after this
    // method has returned.
    strAppVersion = QCoreApplication::applicationVersion();
}

void KVTQMainWindow::finished(QNetworkReply *reply)
{
    // The receiver of finished has to free the reply, but not inside its own signal; with
    // deleteLater it stays readable for the rest of this method.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "get /tq/android.version error: %s", reply->errorString().toUtf8().constData());
        return;
    }
    // One byte more than the limit is read, so a body that is too long differs in size from one
    // that just fits.
    const QByteArray body = reply->read(KV_VERSION_ANSWER_MAX + 1);
    // Only an answer to the latest version address counts.
    if (reply->request().url().toString() != strVersionUrl)
        return;
    KVVersionAnswer answer;
    QString error;
    if (!kvParseVersionAnswer(body, answer, &error)) {
        KV_LOG(KV_LOG_ERROR, "Parse android.version(%s) error:%s", body.left(512).constData(),
               error.toUtf8().constData());
        return;
    }
    // An answer without a version name keeps the name known so far.
    if (!answer.versionName.isEmpty())
        strNewVersion = answer.versionName;
    strDownloadUrl += answer.path;
    strNewSha256 = answer.sha256;
    // The version names the downloaded file: one that cannot name a file safely offers nothing.
    bNoUpdate = !kvUpdateOffered(strAppVersion, strNewVersion, strDownloadUrl) || !kvIsSafeVersionName(strNewVersion);
    if (bNoUpdate)
        return;
    const int answerButton =
        KVMessageBox::question(nullptr, tr("Question"), tr("Updated Version Detected!\n Do you want to UPDATE?"),
                               tr("Update"), QString(), 0, KVMessageBox::Centre);
    // Any other result of the question leaves without a download.
    if (answerButton != 1024)
        return;
    // Version 2.3.1, for example, is saved as 2.3.1.exe in the temporary directory.
    const QString target =
        QStandardPaths::standardLocations(QStandardPaths::TempLocation).value(0) + QLatin1Char('/') + strNewVersion +
        QStringLiteral(".exe");
    updateWidget->show();
    // Five pixels from the right and bottom edges: with a width of 960 a panel 300 wide goes to x
    // 655.
    updateWidget->move(width() - updateWidget->width() - 5, height() - updateWidget->height() - 5);
    updateWidget->startDownload(strDownloadUrl, target, strNewSha256);
}

// FailedToStart means the installer never ran, Crashed that it started and then ended abnormally.
// QProcess::UnknownError falls to the default branch.
void KVTQMainWindow::installError(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        tip(tr("Install process start failed."));
        break;
    case QProcess::Crashed:
        tip(tr("Install process crashed."));
        break;
    case QProcess::Timedout:
        tip(tr("Install process time out."));
        break;
    case QProcess::ReadError:
        tip(tr("Install process read error"));
        break;
    case QProcess::WriteError:
        tip(tr("Install process write error."));
        break;
    default:
        tip(tr("Install process unknown error"));
        break;
    }
}

// Acts on the connection status and on the server's logout; other message types pass without
// effect.
void KVTQMainWindow::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nSession);
    if (nMsgType == KVSdkMsg::kConnectStatus) {
        const KVConnectStatusNotify notify(datagram);
        switch (notify.m_nConnectStatus) {
        case -1:
            // exit only marks the loop to end and returns, so the notice below is still issued.
            QCoreApplication::exit(1);
            trayMessage(tr("Disconnect, Please check netwrok or remote server close."));
            break;
        // A reconnect attempt changes nothing but the notice; meeting and run loop go on.
        case 0:
            trayMessage(tr("Reconnecting to server..."));
            break;
        case 1:
            trayMessage(tr("Reconnect to server success."));
            // The signal belongs to QtSingleApplication; under another application class the cast
            // gives null and the signal is skipped.
            if (auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance()))
                emit app->qvfConnectStatusNotify(1);
            KVMeetingCenter::instance()->resendSelfMediaStatus();
            break;
        default:
            break;
        }
        return;
    }
    if (nMsgType == KVSdkMsg::kServerLogout) {
        // A chair that is logged out ends the hearing for everybody; anyone else only leaves it.
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        // The own account is turned into a meeting user, the form in which isInitiater compares it
        // with the chair.
        const KVMeetingUserInfo self(KVMineInfo::instance()->userInfo());
        if (centre->isInitiater(self)) {
            KV_LOG(KV_LOG_INFO, "Logged out by the server while chairing: ending the meeting");
            centre->stopMeeting(false);
        } else {
            KV_LOG(KV_LOG_INFO, "Logged out by the server: leaving the meeting");
            centre->quitMeeting(false);
        }
        // The meeting is stopped or left before the loop is told to end. The code is the same 1 as
        // for a lost connection.
        QCoreApplication::exit(1);
        tip(tr("You are kicked out, please login again."));
    }
}
