// The meeting window's participant actions on a private Xvfb, over the real meeting centre in a
// scripted hearing and the fake SDK, with the python3 fake server behind the contact picker: the
// participant menu's entries by role and what each choice sends, calling and withdrawing an
// invitation, the menu and the dialog kept out of a shared screen, and the add-participant
// dialog (added marks, picks in order, Ok, cancel, close, close-all, one at a time, the window
// lost while it is open); screenshots of a role menu and of the dialog with two users picked.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/directory/KVContactTopListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/meeting/KVMeetingAddUserWidget.h"
#include "Jurisline/UI/meeting/KVMeetingCurrentUserWidget.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVContactManagerWidget.h"
#include "ui_KVMeetingAddUserWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QMenu>
#include <QNetworkReply>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Hands out the process-wide centre. Its state outlives a test, so hearing() and cleanup() both
// empty it.
KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

// The arguments of every call of that name, the leading sequence number left out.
QStringList argsOf(const char *name)
{
    // Calls come out in the order they were made. The first comma ends the sequence number, so
    // "7,D1,4401" yields "D1,4401"; a call with a single argument yields an empty string.
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed(name))
        out << QString::fromStdString(call.args).section(QLatin1Char(','), 1);
    return out;
}

// The operations a menu entry may send.
QStringList operations()
{
    // The result is grouped by the order of the names below, not by time: all SetMeetingSpeak
    // calls come before all KickMeetingUser calls, whichever was made first. A test that compares
    // several entries proves which calls were made, not their sequence. An operation missing from
    // this list goes unnoticed by the "nothing sent" checks.
    QStringList out;
    for (const char *name : {"SetMeetingKeynoteSpeaker", "SendNetworkMessage", "SetMeetingSpeak",
                             "NotifyTurnOnOffCamera", "KickMeetingUser", "InviteUserMeeting",
                             "CancelInviteUserMeetingReq"})
        for (const kvfake::Call &call : kvfake::CallsNamed(name)) {
            // A network message begins with its type; the others with their sequence number.
            const QString args = QString::fromStdString(call.args);
            // The type of a network message has to stay in, because the expected text
            // "SendNetworkMessage 55274," is matched against it. For the others the sequence
            // number is dropped, as it would differ with the number of calls made before.
            out << QString::fromLatin1(name) + QLatin1Char(' ') +
                       (call.name == "SendNetworkMessage" ? args : args.section(QLatin1Char(','), 1));
        }
    return out;
}

// Builds a joined participant by default: join status 2 is what hearing() sorts on. The token
// differs from the id ("p" gets "tok-p"), so an expected argument shows which of the two
// identities an operation sent. The defaults mean microphone on, not deaf, camera on.
KVMeetingUserInfo participant(const char *id, int mic = 1, int listen = 0, int camera = 1, int devType = 2)
{
    KVMeetingUserInfo who = kvlogin::person(id);
    who.strUserTokenID = QStringLiteral("tok-%1").arg(QLatin1String(id));
    who.strUserName = QString::fromLatin1(id).toUpper();
    who.nJoinStatus = 2;
    who.nMicStatus = mic;
    who.nListenStatus = listen;
    who.nCameraStatus = camera;
    who.nDevType = devType;
    return who;
}

// An entry for the centre's calling list. With auth 1 the own user gets the full menu on others,
// while a target listed this way loses the entries for its microphone, camera and listening.
KVUserInfo calling(const char *id, int auth)
{
    KVUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strDomainCode = QStringLiteral("D1");
    user.nServiceAuth = auth;
    return user;
}

// The ids of the windows that the last filter call keeps out of the share ("" without a call).
QString lastFilter()
{
    // Takes the first argument up to its first comma, brackets included, so "[123],..." gives
    // "[123]". That fits a list with one window or none, which is what these tests expect; "[]"
    // means that a call was made with an empty list, unlike the empty string.
    const auto calls = kvfake::CallsNamed("SetScreenCaptureFilterWins");
    return calls.empty() ? QString() : QString::fromStdString(calls.back().args).section(QLatin1Char(','), 0, 0);
}

// Grabs the whole screen, not one widget, so that a popup or dialog appears over the window behind
// it. A file that can't be written only gives a warning and does not fail the test.
void saveScreen(const QString &name)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!shot.save(kvScreenshotPath(name)))
        qWarning("screenshot %s not saved", qPrintable(name));
}

} // namespace

// Most tests follow one path: hearing() fills the centre, open() builds the window from it,
// kvfake::Reset() drops the calls made so far, and runMenu() or runDialog() acts from inside the
// event loop of the open menu or dialog. The recorded SDK calls are then compared. Changes to the
// hearing that the first display should show belong between hearing() and open().
class TstKVMeetingWidgetActions : public QObject {
    Q_OBJECT

    std::unique_ptr<JlFakeServer> m_server;
    // Becomes null as soon as the window is destroyed, whether a test deletes it or the window
    // goes on its own, so tests can check for that and cleanup() does not delete twice.
    QPointer<KVMeetingWidget> m_window;

    // Hearing 4401 of D1: "me" and "chair" joined (chair presides), then the given participants
    // joined or invited, announced to the panel as the centre's status walk does.
    void hearing(const QList<KVMeetingUserInfo> &others)
    {
        // Emptied first so that participants and calling users of an earlier data row don't carry
        // over. enterMeeting() has to come before the lines below, which rely on "me" being entry
        // 0 and "chair" entry 1 of the joined list.
        centre()->meetingInfo().clear();
        centre()->clearCallingUsers();
        kvlogin::enterMeeting("chair");
        KVMeetingInfo &m = centre()->meetingInfo();
        m.lstJoinUser[0].strUserTokenID = QStringLiteral("tid-me");
        m.lstJoinUser[0].strUserName = QStringLiteral("Me");
        m.lstJoinUser[1].strUserName = QStringLiteral("Chair");
        for (KVMeetingUserInfo &who : m.lstJoinUser)
            who.nJoinStatus = 2;
        // Only status 2 goes to the joined list; anything else counts as invited. Joined
        // participants are appended after "me" and "chair", so with one of them lstJoinUser.last()
        // is that participant, which several tests use to reach "p".
        for (const KVMeetingUserInfo &who : others) {
            if (who.nJoinStatus == 2)
                m.lstJoinUser.append(who);
            else
                m.lstUnjoinUser.append(who);
        }
    }

    KVMeetingWidget *open()
    {
        // The window has no parent, so it belongs to the test and is deleted in cleanup() unless
        // it went before.
        m_window = new KVMeetingWidget(nullptr, false);
        // Stopped so that the window's periodic check can't run in the middle of a test and add to
        // the recorded calls or change the state.
        m_window->checkTimer()->stop();
        const KVMeetingInfo &m = centre()->meetingInfo();
        // The sum of the two lists is a separate list, so the loop is not disturbed if a slot
        // changes the centre's lists while the signal is handled. Joined participants are
        // announced before the invited ones.
        for (const KVMeetingUserInfo &who : m.lstJoinUser + m.lstUnjoinUser)
            emit centre()->meetingUserInfoChanged(who);
        return m_window;
    }

    // The panel's row of a participant, or the separator row (id empty).
    QModelIndex rowOf(const QString &id) const
    {
        // A row is a participant if its user data holds a KVMeetingUserInfo; the type is checked
        // before the value is read, and a row with other data counts as the separator. Ids are
        // compared without the domain. If nothing fits, the index is invalid, so callers test it.
        // It is a plain index, to be looked up again once rows may have moved.
        QAbstractItemModel *model = m_window->currentUserWidget()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            const QVariant value = at.data(Qt::UserRole);
            const bool person = value.userType() == qMetaTypeId<KVMeetingUserInfo>();
            if (id.isEmpty() ? !person : person && value.value<KVMeetingUserInfo>().strUserID == id)
                return at;
        }
        return QModelIndex();
    }

    // Opens the menu of the row; `inMenu` runs while it is open (with the menu, null when none
    // opened), then the entry of that text is chosen, or the menu closed without a choice.
    QStringList runMenu(const QModelIndex &row, const QString &choice,
                        const std::function<void(QMenu *)> &inMenu = nullptr)
    {
        // Filled from within the open menu and returned after it closed. It stays empty both when
        // no menu opened and when the menu had no entries.
        QStringList seen;
        bool opened = false;
        // Queued before the signal is emitted, because the slot does not return while the menu is
        // open: the menu's own event loop runs this function. Code placed after the emit would
        // come too late to choose anything.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Without an active popup nothing more happens here: inMenu is not called and the
            // texts stay empty.
            if (!menu)
                return;
            opened = true;
            // The texts are read before inMenu runs, so the returned list shows the menu as it
            // opened, whatever inMenu changes.
            for (QAction *a : menu->actions())
                seen << a->text();
            if (inMenu)
                inMenu(menu);
            QAction *pick = nullptr;
            // Entries are compared by the text shown, so with a translator installed the caller
            // passes the translated words. The empty choice used for "close without choosing" fits
            // no entry that has a text.
            for (QAction *a : menu->actions())
                if (a->text() == choice)
                    pick = a;
            if (pick) {
                // The entry is chosen by key, as a user would, which both closes the menu and
                // reports the action to whoever waits for it. Triggering the action directly would
                // leave the menu open and the emit below blocked.
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                // The menu must be closed when no entry fits, or its event loop would never end
                // and the test would hang.
                menu->close();
            }
        });
        emit m_window->currentUserWidget()->moreClicked(row);
        // When no menu opened, the emit returned at once and the queued function is still waiting.
        // It runs here, while the local variables it refers to still exist; later it would write
        // to variables that are gone.
        QCoreApplication::processEvents();
        if (!opened)
            seen.clear();
        return seen;
    }

    KVContactManagerWidget *picker(KVMeetingAddUserWidget *dialog) const { return dialog->form()->contactWidget; }

    // Every list of the dialog's picker has its answer.
    static bool listsLoaded(KVContactManagerWidget *p)
    {
        // isHidden() is true only for a spinner that was itself hidden, not for one that is merely
        // on a tab out of view. Testing isVisible() instead would report the lists on the other
        // tabs as loaded too early. The result is false if one spinner still runs after kWaitMs.
        Ui::KVContactManagerWidget *f = p->form();
        return QTest::qWaitFor(
            [&] {
                return f->contactItemView->spinner()->isHidden() && f->organizationItemView->spinner()->isHidden() &&
                       f->terminalListView->spinner()->isHidden() && f->topContactView->spinner()->isHidden();
            },
            kvdir::kWaitMs);
    }

    static KVMeetingAddUserWidget *openDialog()
    {
        // Finds the dialog among the application's top-level widgets, so it needs no access to the
        // window that opened it. Dialogs that are closed but not yet destroyed are passed over;
        // null means none is showing.
        KVMeetingAddUserWidget *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<KVMeetingAddUserWidget *>(w))
                if (d->isVisible())
                    found = d;
        return found;
    }

    static int dialogCount()
    {
        // Unlike openDialog() this counts hidden dialogs as well, so a count of 0 shows that the
        // dialog was destroyed and not just closed.
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<KVMeetingAddUserWidget *>(w) != nullptr;
        return n;
    }

    // The row is scrolled into view first, since a click outside the visible part would miss it.
    // The event goes to the viewport because visualRect() is given in the viewport's coordinates.
    static void click(QAbstractItemView *view, const QModelIndex &at)
    {
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
    }

    // Presses the add-user button; `drive` runs with the open dialog (its failures in *failure);
    // a dialog still open afterwards is cancelled so the press always returns.
    void runDialog(const std::function<void(KVMeetingAddUserWidget *, QString *)> &drive, QString *failure)
    {
        // Queued before the press for the same reason as in runMenu(): the click below returns
        // only when the dialog has ended, so the work has to be done from the dialog's own event
        // loop.
        QTimer::singleShot(0, this, [&] {
            KVMeetingAddUserWidget *dialog = openDialog();
            if (!dialog) {
                *failure = QStringLiteral("no dialog");
                return;
            }
            // drive may end the dialog by Ok, cancel or a lost connection, and the dialog may then
            // be destroyed before drive returns. After it only the guard may be asked, not the
            // plain pointer.
            const QPointer<KVMeetingAddUserWidget> guard(dialog);
            // Rows can't be looked up or clicked before the server's answers have arrived. If they
            // don't arrive, drive is skipped, the failure is noted, and the dialog is still ended
            // below.
            if (!listsLoaded(picker(dialog)))
                *failure = QStringLiteral("lists not loaded");
            else
                drive(dialog, failure);
            if (guard && guard->isVisible())
                guard->reject();
        });
        // Blocks until the dialog has ended. Callers therefore check the failure text and the
        // recorded calls right after runDialog() returns.
        m_window->form()->toolAddUser->click();
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.05);
        installSdkCallback();
        // Qt needs the pointer type registered before it can be carried as an argument of a queued
        // signal.
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        kvdir::loginAt(*m_server);
        QVERIFY(KVLocalDatabase::createUserDatabase());
        // The chair is given a count too, so that the joined chair also has a row among the top
        // contacts; dialogInvitesInTheOrderOfPicking() looks for it there and expects it marked as
        // added.
        QVERIFY(kvdir::storeFrequencies({{"a1", 5}, {"b1", 4}, {"c1", 3}, {"chair", 2}}));
        // Anna, Bo, Chen and the chair online; court rooms 1 and 2.
        using namespace kvdir;
        // "chair" is both a contact and a joined user of each hearing, which gives the dialog
        // tests someone who must not be picked. The other three are free to invite.
        const QJsonArray people{user("a1", "anna", 1, "Anna"), user("b1", "bo", 1, "Bo"), user("c1", "chen", 1, "Chen"),
                                user("chair", "chair", 1, "Chair")};
        auto room = [](const char *id, const char *name) {
            return QJsonObject{{"strDomainCode", kDomain}, {"strClientID", id}, {"strClientName", name},
                               {"strClientNamePinYin", QString::fromLatin1(name).toLower()}, {"nStatus", 1}};
        };
        // Room t2 is the one a test lets join the hearing, and t1 is left to be picked, so the
        // terminal list has one row of each kind.
        m_server->setTable(QJsonObject{
            {kDepartmentPath,
             QJsonObject{{"body", QJsonObject{{"nResultCode", 0},
                                              {"strResultDescribe", "OK"},
                                              {"departmentInfoList",
                                               QJsonArray{QJsonObject{{"nDepID", 1}, {"strName", "Civil"}}}}}}}},
            {kTerminalPath,
             QJsonObject{{"body", QJsonObject{{"nResultCode", 0},
                                              {"strResultDescribe", "OK"},
                                              {"clientList", QJsonArray{room("t1", "Court Room 1"),
                                                                        room("t2", "Court Room 2")}}}}}}});
        // The full list is the answer without a condition. A request for a single user's details
        // is matched on its userList, so asking for "b1" brings back Bo alone.
        m_server->answerWhen(kUserListPath, {}, userListReply(people));
        for (const QJsonValue &who : people)
            m_server->answerWhen(kUserInfoPath, {{"userList", QJsonArray{who.toObject().value("strUserID")}}},
                                 userListReply({who.toObject()}));
    }

    void init()
    {
        // Each test starts from a new login, whatever the one before did to the connection.
        // Opening the window may record calls as well, which is why the tests reset the fake again
        // just before the step they measure.
        kvfake::Reset();
        kvdir::loginAt(*m_server);
        centre()->m_nCaptureSource = 0;
    }

    void cleanup()
    {
        // The window goes before the centre's data is cleared, so it never has to show a
        // half-emptied meeting. The pointer is already null if the test destroyed the window
        // itself.
        if (m_window)
            delete m_window.data();
        // Objects given to deleteLater() are destroyed only when such an event is delivered.
        // Asking for it here keeps them from living on into the next test, where dialogCount()
        // would count a leftover dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        centre()->meetingInfo().clear();
        centre()->clearCallingUsers();
        centre()->m_nCaptureSource = 0;
        // A message box left open by one test would otherwise stay on the screen in the next one,
        // in front of its window and in its screenshots.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVMessageBox *>(w))
                w->close();
    }

    void cleanupTestCase()
    {
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
        m_server.reset();
    }

    // The menu's entries by the own role and the participant's record.
    void menuEntries_data()
    {
        // "calling" stands for the own user in the calling list with auth 1 while someone else is
        // chair; "plain" leaves the hearing as hearing() made it, with "chair" presiding.
        QTest::addColumn<QString>("self");   // chair, calling, initiator (no chair), plain
        QTest::addColumn<QString>("target"); // p or me
        QTest::addColumn<bool>("authority"); // p in the calling list with auth 1
        QTest::addColumn<bool>("keynote");
        QTest::addColumn<int>("devType");
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("listen");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QStringList>("entries");
        // These are the texts for microphone 1, listen 0 and camera 1: each entry offers the
        // opposite of the present state. With 0, 1 and 0, as in the row "texts follow the record",
        // the middle three become "listen", "open mute" and "open camera".
        const QStringList five{"speaker set", "no listen", "close mute", "close camera", "kick out"};
        QTest::newRow("chair on a participant") << "chair" << "p" << false << false << 2 << 1 << 0 << 1 << five;
        QTest::newRow("calling manager on a participant") << "calling" << "p" << false << false << 2 << 1 << 0 << 1
                                                          << five;
        QTest::newRow("texts follow the record")
            << "chair" << "p" << false << false << 2 << 0 << 1 << 0
            << QStringList{"speaker set", "listen", "open mute", "open camera", "kick out"};
        // Whoever already is the keynote speaker is not offered "speaker set", while the other
        // four entries stay.
        QTest::newRow("on the keynote speaker") << "chair" << "p" << false << true << 2 << 1 << 0 << 1
                                                << QStringList{"no listen", "close mute", "close camera", "kick out"};
        // A terminal of type 3 and, in the next row, a participant with authority both lose the
        // three device entries but can still be made speaker or removed.
        QTest::newRow("on a terminal of type 3") << "chair" << "p" << false << false << 3 << 1 << 0 << 1
                                                 << QStringList{"speaker set", "kick out"};
        QTest::newRow("on a participant with authority") << "chair" << "p" << true << false << 2 << 1 << 0 << 1
                                                         << QStringList{"speaker set", "kick out"};
        // On the own row the chair can only take the speaker's role; once that is held, as in the
        // next row, no entry is left.
        QTest::newRow("on me") << "chair" << "me" << false << false << 2 << 1 << 0 << 1 << QStringList{"speaker set"};
        QTest::newRow("on me, the keynote speaker") << "chair" << "me" << false << true << 2 << 1 << 0 << 1
                                                    << QStringList();
        // The initiator may remove others but has none of the chair's other entries, and gets
        // nothing on the own row. Anyone without a role gets no entries at all.
        QTest::newRow("initiator, no manager") << "initiator" << "p" << false << false << 2 << 1 << 0 << 1
                                               << QStringList{"kick out"};
        QTest::newRow("initiator on me") << "initiator" << "me" << false << false << 2 << 1 << 0 << 1
                                         << QStringList();
        QTest::newRow("plain participant") << "plain" << "p" << false << false << 2 << 1 << 0 << 1 << QStringList();
    }

    void menuEntries()
    {
        QFETCH(QString, self);
        QFETCH(QString, target);
        QFETCH(bool, authority);
        QFETCH(bool, keynote);
        QFETCH(int, devType);
        QFETCH(int, mic);
        QFETCH(int, listen);
        QFETCH(int, camera);
        QFETCH(QStringList, entries);
        KVMeetingUserInfo p = participant("p", mic, listen, camera, devType);
        hearing({p});
        KVMeetingInfo &m = centre()->meetingInfo();
        if (self == QLatin1String("chair"))
            m.strMainUserID = QStringLiteral("me");
        if (self == QLatin1String("initiator")) {
            m.strInitiaterUserID = QStringLiteral("me");
            m.strInitiaterUserDomainCode = QStringLiteral("D1");
        }
        // Set for each row, even when empty, so that no manager remains from the row before. "me"
        // in it gives the own user the rights; "p" in it marks the target as having authority.
        KVUserList list;
        if (self == QLatin1String("calling"))
            list << calling("me", 1);
        if (authority)
            list << calling("p", 1);
        centre()->setCallingUsers(list);
        // A reference into the centre's own list, so the changes below reach the record that
        // open() announces. They have to be made before open(), or the panel's row would still
        // hold the old values.
        KVMeetingUserInfo &who = target == QLatin1String("me") ? m.lstJoinUser[0] : m.lstJoinUser.last();
        if (keynote)
            who.nRoleFlags |= KVMeetingUserItemModel::KeynoteSpeakerFlag;
        who.nDevType = devType;
        open();
        const QModelIndex row = rowOf(who.strUserID);
        QVERIFY(row.isValid());
        // Only calls made from the menu may count, so those made while the window opened are
        // dropped first.
        kvfake::Reset();
        QCOMPARE(runMenu(row, QString()), entries);
        // Closed without a choice: nothing sent.
        QCOMPARE(operations(), QStringList());
    }

    // Each entry's choice reaches the SDK with the participant's identity.
    void menuChoices_data()
    {
        // Each row begins with the state that makes its entry appear, for example microphone 0 for
        // "open mute" and listen 1 for "listen"; otherwise the menu would offer the opposite entry
        // and the choice would not be found.
        QTest::addColumn<QString>("self"); // chair or initiator
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("listen");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("choice");  // the entry's source text
        QTest::addColumn<QString>("english"); // the words the English catalogue shows for it
        QTest::addColumn<QString>("sent");    // the operation's name and arguments, a prefix
        // The expected value carries the new state: "open mute" sends 1 as the third argument of
        // SetMeetingSpeak and "close mute" sends 0, and the camera's last argument works the same
        // way. Only the prefix of a network message is listed, as its JSON is checked apart.
        const struct {
            const char *name, *self;
            int mic, listen, camera;
            const char *choice, *english, *sent;
        } rows[] = {
            {"speaker set", "chair", 1, 0, 1, "speaker set", "Make speaker", "SetMeetingKeynoteSpeaker D1,tok-p,D1,4401"},
            {"no listen", "chair", 1, 0, 1, "no listen", "Mute speaker", "SendNetworkMessage 55274,"},
            {"listen", "chair", 1, 1, 1, "listen", "Unmute speaker", "SendNetworkMessage 55274,"},
            {"open mute", "chair", 0, 0, 1, "open mute", "Unmute", "SetMeetingSpeak D1,4401,1,1,[D1/p]"},
            {"close mute", "chair", 1, 0, 1, "close mute", "Mute", "SetMeetingSpeak D1,4401,0,1,[D1/p]"},
            {"close camera", "chair", 1, 0, 1, "close camera", "Turn camera off", "NotifyTurnOnOffCamera D1,4401,D1,tok-p,0"},
            {"open camera", "chair", 1, 0, 0, "open camera", "Turn camera on", "NotifyTurnOnOffCamera D1,4401,D1,tok-p,1"},
            {"kick out", "chair", 1, 0, 1, "kick out", "Remove", "KickMeetingUser D1,4401,D1,p"},
            {"kick out by the initiator", "initiator", 1, 0, 1, "kick out", "Remove", "KickMeetingUser D1,4401,D1,p"},
        };
        // Every entry is run twice, once by its source text and once by its English words, and
        // must send the same operation both times. An empty english column means that no catalogue
        // is loaded.
        for (const auto &r : rows) {
            QTest::newRow(r.name) << r.self << r.mic << r.listen << r.camera << r.choice << QString() << r.sent;
            // The English words say what the entry does (a mic that is on offers "Mute").
            QTest::newRow(qPrintable(QStringLiteral("%1, in English").arg(QLatin1String(r.name))))
                << r.self << r.mic << r.listen << r.camera << r.choice << r.english << r.sent;
        }
    }

    void menuChoices()
    {
        QFETCH(QString, self);
        QFETCH(int, mic);
        QFETCH(int, listen);
        QFETCH(int, camera);
        QFETCH(QString, choice);
        QFETCH(QString, english);
        QFETCH(QString, sent);
        // Declared before the guard below, so the guard runs first on leaving and takes the
        // translator out of the application while it still exists. That also holds when a QVERIFY
        // ends the test early.
        QTranslator catalogue;
        if (!english.isEmpty()) {
            QVERIFY(catalogue.load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/jurisLine_en.qm")));
            // Installed before the window and its menu are built, so that their texts are looked
            // up in the catalogue.
            QCoreApplication::installTranslator(&catalogue);
        }
        const auto removeCatalogue = qScopeGuard([&] { QCoreApplication::removeTranslator(&catalogue); });
        const QString shown = english.isEmpty() ? choice : english;
        hearing({participant("p", mic, listen, camera)});
        KVMeetingInfo &m = centre()->meetingInfo();
        if (self == QLatin1String("chair")) {
            m.strMainUserID = QStringLiteral("me");
        } else {
            m.strInitiaterUserID = QStringLiteral("me");
            m.strInitiaterUserDomainCode = QStringLiteral("D1");
        }
        // p listed as deaf in the meeting's own information.
        m.strMeetingInfo = QStringLiteral(R"([{"information":{"listenStatus":1},"userId":"p","domainCode":"D1"}])");
        open();
        const QModelIndex row = rowOf(QStringLiteral("p"));
        QVERIFY(row.isValid());
        kvfake::Reset();
        // Checks that the entry was offered under the expected words. If it was not, runMenu()
        // closes the menu and nothing is sent.
        QVERIFY(runMenu(row, shown).contains(shown));
        const QStringList ops = operations();
        QCOMPARE(ops.size(), 1);
        QVERIFY2(ops.first().startsWith(sent), qPrintable(ops.first()));
        if (sent.startsWith(QLatin1String("SendNetworkMessage"))) {
            // The recorded text reads "SendNetworkMessage 55274,x,{...}". Counted from 0,
            // everything from field 2 to the end is the JSON; taking just one field would cut it
            // at its first comma.
            const QByteArray json = ops.first().section(QLatin1Char(','), 2, -1).toUtf8();
            // strMeetingInfo is a string that itself contains JSON, so it has to be parsed a
            // second time to reach the list of entries.
            const QString text = QJsonDocument::fromJson(json).object().value("strMeetingInfo").toString();
            const QJsonArray entries = QJsonDocument::fromJson(text.toUtf8()).array();
            // "listen" takes p's entry away; "no listen" keeps (or adds) it with listenStatus 1.
            if (choice == QLatin1String("listen")) {
                QCOMPARE(entries.size(), 0);
            } else {
                // p already had an entry before the choice, so a size of 1 also shows that muting
                // again does not add a second one.
                QCOMPARE(entries.size(), 1);
                QCOMPARE(entries[0].toObject().value("userId").toString(), QStringLiteral("p"));
                QCOMPARE(entries[0].toObject().value("information").toObject().value("listenStatus").toInt(), 1);
            }
        }
    }

    // The open menu acts on the record it was opened with; a window gone meanwhile does nothing.
    void menuWhileTheListMoves()
    {
        hearing({participant("p", 1)});
        centre()->meetingInfo().strMainUserID = QStringLiteral("me");
        open();
        // The panel open and the pointer on its rows, for the screenshot of the menu.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
        m_window->onClickedMeetCtrl();
        KVMeetingCurrentUserWidget *panel = m_window->currentUserWidget();
        // The panel reaches its width of 280 only after a while. The pointer position and the
        // screenshot depend on the final layout, so the test waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(panel->width(), 280, 5000);
        QCursor::setPos(panel->mapToGlobal(QPoint(200, 120)));
        const QModelIndex row = rowOf(QStringLiteral("p"));
        kvfake::Reset();
        // The menu opened with the microphone on and so offers "close mute". While it is open the
        // record changes to off, as if the participant had muted in the meantime.
        runMenu(row, QStringLiteral("close mute"), [](QMenu *menu) {
            if (QTest::qWaitForWindowExposed(menu)) {
                QTest::qWait(50);
                saveScreen(QStringLiteral("kvmeetingwidget_actions_role_menu"));
            }
            KVMeetingUserInfo &p = centre()->meetingInfo().lstJoinUser.last();
            p.nMicStatus = 0;
            emit centre()->meetingUserInfoChanged(p);
        });
        // The third argument is still 0, to mute, as the entry said. A choice worked out from the
        // changed record would have sent 1 and switched the microphone on against the words the
        // user clicked.
        QCOMPARE(operations(), QStringList{"SetMeetingSpeak D1,4401,0,1,[D1/p]"});

        kvfake::Reset();
        // Looked up again because the announcement above may have changed or moved the rows, and
        // the earlier index is only good for the model as it was.
        const QModelIndex again = rowOf(QStringLiteral("p"));
        runMenu(again, QStringLiteral("kick out"), [this](QMenu *) {
            // Destroys the window from inside the menu's event loop, so the code that opened the
            // menu continues after its window has gone. The checks below expect no KickMeetingUser
            // from it.
            delete m_window.data();
        });
        QVERIFY(!m_window);
        QCOMPARE(operations(), QStringList());
    }

    // Call and hang-up on an invited row: one invitation or withdrawal for that participant;
    // the separator row does nothing.
    void callAndHangUp()
    {
        // Status 0 makes hearing() put the participant among the invited, and the panel then shows
        // the row below the separator that this test also needs.
        KVMeetingUserInfo invited = participant("inv");
        invited.nJoinStatus = 0;
        hearing({invited});
        centre()->meetingInfo().strMainUserID = QStringLiteral("me");
        open();
        const QModelIndex row = rowOf(QStringLiteral("inv"));
        const QModelIndex separator = rowOf(QString());
        QVERIFY(row.isValid());
        QVERIFY(separator.isValid());
        kvfake::Reset();
        KVMeetingCurrentUserWidget *panel = m_window->currentUserWidget();
        // The signals are emitted directly, without a click. moreClicked is sent here without
        // runMenu(), so a menu opened for the separator would have nobody to close it and the test
        // would stop at that line.
        emit panel->callClicked(separator);
        emit panel->handUpClicked(separator);
        emit panel->moreClicked(separator);
        QCOMPARE(operations(), QStringList());
        emit panel->callClicked(row);
        emit panel->handUpClicked(row);
        // operations() lists InviteUserMeeting before the withdrawal by its own order of names, so
        // this proves one call of each with the right target, not which came first.
        QCOMPARE(operations(), (QStringList{"InviteUserMeeting D1,4401,1,[D1/inv]",
                                            "CancelInviteUserMeetingReq D1,4401,1,[D1/inv]"}));
    }

    // While the own screen is shared (capture source 5) the menu and the dialog are kept out of
    // it while they are open; with the camera (3) nobody is told.
    void keptOutOfTheShare_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("desktop") << 5;
        QTest::newRow("camera") << 3;
    }

    void keptOutOfTheShare()
    {
        QFETCH(int, source);
        hearing({participant("p")});
        centre()->meetingInfo().strMainUserID = QStringLiteral("me");
        open();
        // Set straight on the centre after the window is open, which puts the sharing state in
        // place without starting a real capture. The filter list is emptied next so that "[id]"
        // can hold only the menu or dialog of this test.
        centre()->m_nCaptureSource = source;
        centre()->m_vecFilterWindows.clear();
        kvfake::Reset();
        QString whileOpen;
        QString ownId;
        // Both values must be read while the menu is open: the filter is emptied again on closing,
        // and the window id belongs to this one menu. The empty choice lets runMenu() close it.
        runMenu(rowOf(QStringLiteral("p")), QString(), [&](QMenu *menu) {
            whileOpen = lastFilter();
            ownId = QString::number(quint32(menu->winId()));
        });
        if (source == 3) {
            QCOMPARE(kvfake::CallsNamed("SetScreenCaptureFilterWins").size(), size_t(0));
        } else {
            QCOMPARE(whileOpen, QStringLiteral("[%1]").arg(ownId));
            // After closing, a further call must have taken the window out again, so the last list
            // is "[]". With no second call it would still hold the id.
            QCOMPARE(lastFilter(), QStringLiteral("[]"));
        }

        // The dialog gets its own count, so that the menu's calls can't pass for those of the
        // dialog.
        kvfake::Reset();
        QString failure;
        // drive only reads the values and leaves the dialog open; runDialog() then rejects it, and
        // the filter must be empty once more afterwards.
        runDialog(
            [&](KVMeetingAddUserWidget *dialog, QString *) {
                whileOpen = lastFilter();
                ownId = QString::number(quint32(dialog->winId()));
            },
            &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (source == 3) {
            QCOMPARE(kvfake::CallsNamed("SetScreenCaptureFilterWins").size(), size_t(0));
        } else {
            QCOMPARE(whileOpen, QStringLiteral("[%1]").arg(ownId));
            QCOMPARE(lastFilter(), QStringLiteral("[]"));
        }
    }

    // The joined users are added and not checkable on all four lists; A, B, not A, C and a
    // terminal picked, "Ok": one invitation each, in the order of picking.
    void dialogInvitesInTheOrderOfPicking()
    {
        // Device type 3 marks the joined participant as a terminal. Its id is the one the server
        // gives to Court Room 2, so the terminal list can recognise that room as already in the
        // hearing.
        KVMeetingUserInfo room = participant("t2", 1, 0, 1, 3);
        room.strUserName = QStringLiteral("Court Room 2");
        hearing({room});
        open();
        kvfake::Reset();
        QString failure;
        runDialog(
            [&](KVMeetingAddUserWidget *dialog, QString *fail) {
                Ui::KVContactManagerWidget *f = picker(dialog)->form();
                const KVUserInfo chair(KVKey(QStringLiteral("D1"), QStringLiteral("chair")));
                const KVTerminalInfo joinedRoom(KVKey(QStringLiteral("D1"), QStringLiteral("t2")));
                // One row from each of the picker's lists: contacts, organization, terminals and
                // top contacts. Each has its own model, so each must mark the joined user by
                // itself.
                const QList<QModelIndex> added{f->contactItemView->contactModel()->indexOfUser(chair),
                                               f->organizationItemView->organizationModel()->indexOfUser(chair),
                                               f->terminalListView->terminalModel()->indexOfTerminal(joinedRoom),
                                               f->topContactView->topModel()->indexOfUser(chair)};
                for (const QModelIndex &at : added)
                    if (!at.isValid() || !at.data(KV_ROLE_ADDED).toBool())
                        *fail = QStringLiteral("a joined user not marked added");
                // Clicking a joined user checks nothing.
                click(f->contactItemView, added[0]);
                if (!dialog->m_lstSelectedUsers.isEmpty())
                    *fail = QStringLiteral("a joined user was picked");
                KVContactItemModel *contacts = f->contactItemView->contactModel();
                // Finds the row at every click, since an earlier pick may have changed the list.
                auto pick = [&](const char *id) {
                    click(f->contactItemView, contacts->indexOfUser(KVUserInfo(KVKey(QStringLiteral("D1"),
                                                                                     QString::fromLatin1(id)))));
                };
                // The second click on a1 takes the pick back, which leaves b1 and c1; with
                // terminal t1 added below that makes three.
                pick("a1");
                pick("b1");
                pick("a1");
                pick("c1");
                // The terminals are on another tab, and a click needs a visible view, so the test
                // switches and waits for the list to show.
                picker(dialog)->setCurrentTab(2);
                QTest::qWaitFor([&] { return f->terminalListView->isVisible(); }, kvdir::kWaitMs);
                click(f->terminalListView, f->terminalListView->terminalModel()->indexOfTerminal(
                                               KVTerminalInfo(KVKey(QStringLiteral("D1"), QStringLiteral("t1")))));
                // Going back to the first tab must not lose a pick: the count below still has to
                // be 3, and the screenshot shows the contacts that were picked.
                picker(dialog)->setCurrentTab(0);
                QCoreApplication::processEvents();
                saveScreen(QStringLiteral("kvmeetingwidget_actions_add_user"));
                if (dialog->m_lstSelectedUsers.size() != 3)
                    *fail = QStringLiteral("picked %1").arg(dialog->m_lstSelectedUsers.size());
                // Comes last in drive because it ends the dialog; nothing of it may be used after
                // this line.
                dialog->form()->pushButtonOk->click();
            },
            &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // One call for each pick, not one call with three ids. The order b1, c1, t1 is that of
        // picking, and a terminal is invited in the same form as a person.
        QCOMPARE(argsOf("InviteUserMeeting"),
                 (QStringList{"D1,4401,1,[D1/b1]", "D1,4401,1,[D1/c1]", "D1,4401,1,[D1/t1]"}));
        QCOMPARE(dialogCount(), 0);
    }

    // Cancel, the close button and the centre's close-all invite nobody; a second press while
    // the dialog is open opens nothing.
    void dialogEndsWithoutInvitations_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close button") << "close";
        QTest::newRow("close all") << "close all";
    }

    void dialogEndsWithoutInvitations()
    {
        QFETCH(QString, how);
        hearing({});
        open();
        kvfake::Reset();
        QString failure;
        runDialog(
            [&](KVMeetingAddUserWidget *dialog, QString *fail) {
                Ui::KVContactManagerWidget *f = picker(dialog)->form();
                // Someone is picked first, so that the missing invitation at the end comes from
                // the way the dialog was ended and not from an empty selection.
                click(f->contactItemView, f->contactItemView->contactModel()->indexOfUser(
                                              KVUserInfo(KVKey(QStringLiteral("D1"), QStringLiteral("a1")))));
                if (dialog->m_lstSelectedUsers.size() != 1)
                    *fail = QStringLiteral("nobody picked");
                // The add-user button exists both in the window and in the control shown while
                // sharing, and both have to respect the dialog that is already open. The count is
                // taken before the dialog is ended, while a second one would still exist.
                m_window->form()->toolAddUser->click();
                m_window->shareScreenControl()->toolAddUser->click();
                if (dialogCount() != 1)
                    *fail = QStringLiteral("%1 dialogs").arg(dialogCount());
                // All three ways end the dialog from inside its own event loop, which lets the
                // press in runDialog() return.
                if (how == QLatin1String("cancel"))
                    dialog->form()->pushButtonCancel->click();
                else if (how == QLatin1String("close"))
                    dialog->form()->btnMenuClose->click();
                else
                    emit centre()->closeAllMessageBox();
            },
            &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(argsOf("InviteUserMeeting"), QStringList());
        QCOMPARE(dialogCount(), 0);
        // Ending the dialog, even through the centre's signal, must leave the meeting window in
        // place.
        QVERIFY(m_window);
    }

    // The connection lost (45035 with -1) while the dialog is open closes the dialog and the
    // window; nobody is invited and the window is not touched after it went.
    void connectionLostWhileTheDialogIsOpen()
    {
        hearing({});
        open();
        kvfake::Reset();
        QString failure;
        runDialog(
            [&](KVMeetingAddUserWidget *dialog, QString *) {
                Ui::KVContactManagerWidget *f = picker(dialog)->form();
                // A pick is made before the connection goes, because without one an unwanted
                // invitation could not show up.
                click(f->contactItemView, f->contactItemView->contactModel()->indexOfUser(
                                              KVUserInfo(KVKey(QStringLiteral("D1"), QStringLiteral("a1")))));
                // Delivered while the press on the add button is still waiting for the dialog, so
                // the code after that press continues while the window is being closed.
                kvlogin::deliver(45035, 0, R"({"m_nConnectStatus":-1})");
            },
            &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Delivers pending deletions at once; the wait after it allows for a window that is closed
        // a little later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window, 5000);
        QCOMPARE(argsOf("InviteUserMeeting"), QStringList());
        QCOMPARE(dialogCount(), 0);
    }
};

int main(int argc, char **argv)
{
    // Windows are opened and closed throughout the tests, and closing the last one would otherwise
    // ask the application to quit, which could end a waiting event loop early.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, as Qt objects and windows need a
    // living application.
    TstKVMeetingWidgetActions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmeetingwidget_actions.moc"
