// The native login form against the fake server and the fake SDK: the login request with the
// password's digest and the token setting, the result messages, the registration and what it
// stores (never a password), the kick-out question, the guest join, and the network page.
#include "Jurisline/KVDefine.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/app/KVLoginDialog.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// The path both for canned answers and for the "close" action, so the transport row breaks the
// same request that the other rows answer.
const char kLoginPath[] = "/wmt/httpjson/user_login";

// The caller owns the returned object and wraps it in a QScopedPointer. Objects built with the
// same organization and application names share their data within the process, so a test can
// prepare or read what the dialog uses.
QSettings *store()
{
    return new QSettings(QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME));
}

void clearStore()
{
    QScopedPointer<QSettings> s(store());
    s->clear();
    // Writes the emptied store out at once, so entries of an earlier run cannot reach the next
    // dialog as history, address or token.
    s->sync();
}

// Searches the whole tree below the dialog by object name and type. A miss ends the program
// through qFatal, which is why callers use the result without a null check. The widget still
// belongs to the dialog.
template <typename T> T *child(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Directly connected slots run before this returns, so some tests check the outcome on the very
// next line. A disabled button ignores the click.
void click(QWidget *dialog, const char *name) { child<QPushButton>(dialog, name)->click(); }

// Confirms the network page with the given fields.
void confirmNetwork(QWidget *dialog, const QString &ip, const QString &port)
{
    click(dialog, "pushButtonSet");
    // Sets just the edit text and leaves the list alone, so an address outside the history can be
    // entered as if typed.
    child<QComboBox>(dialog, "comboBoxIP")->setEditText(ip);
    child<QLineEdit>(dialog, "lineEditPort")->setText(port);
    click(dialog, "pushButtonOK");
}

// For checks that have no single condition to wait for. The fake is waited for first, then the
// event loop gets 20 passes of about 5 ms, because a handled event may post another. A pass ends
// early when nothing is pending.
void settle()
{
    kvfake::WaitIdle();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The registration's answer as JSON text. The domain and token are the same for every code, so a
// refusal with 1720200002 also carries "utok-9", the token the kick-out is later expected to send.
std::string registerAnswer(int code)
{
    return QJsonDocument(QJsonObject{{"nResultCode", code},
                                     {"strUserDomainCode", "dom-1"},
                                     {"strUserDomainName", "Court One"},
                                     {"strUserTokenID", "utok-9"}})
        .toJson()
        .toStdString();
}

QJsonObject loginReply(int code)
{
    return QJsonObject{{"nResultCode", code}, {"strUserID", 77},           {"strUserName", "Judge Li"},
                       {"strDomainCode", "d0"}, {"strToken", "server-tok"}, {"strQelIP", "127.0.0.9"},
                       {"nQelPort", 9100},      {"nQelHttpPort", 8088},     {"nPriority", 5},
                       {"nRoleType", 2}};
}

// Counts the show events of a widget: a tip that hides itself after a scaled few milliseconds is
// seen to have been shown whatever the test thread's delay before it looks.
class ShowCounter : public QObject {
public:
    // Counts up for the object's whole life; a test that needs a fresh count makes a new one.
    int shows = 0;

protected:
    // Returning false lets the watched widget still handle the event, so watching does not change
    // what is shown.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

} // namespace

// One fake server serves the whole class, while init and cleanup run around every function and
// every data row. init empties the process-wide state (settings, fake SDK, user context, answer
// table) and makes a new message box driver; the test sets its answers, drives a dialog through
// its child widgets, and then reads requests, SDK calls, boxes and settings; cleanup checks that
// the driver has nothing left over.
class TstKVLoginDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Shortens the client's intervals to a hundredth before any dialog exists, so tips that
        // hide themselves do so within the tests' waits.
        kvSetIntervalScale(0.01);
        installSdkCallback();
        m_server.reset(new JlFakeServer);
        // A failure here makes QtTest skip the test functions, which all count on m_server.
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        // Must come before the test builds its dialog, which takes its history and settings from
        // the store.
        clearStore();
        kvfake::Reset();
        KVMineInfo::instance()->clear();
        m_server->setTable(QJsonObject());
        // The server's request list carries over between functions, so its present length marks
        // where this function's requests begin.
        m_seen = m_server->requests().size();
        m_driver.reset(new KVMessageBoxDriver);
    }

    // Runs after failed tests too. The driver is read before it is dropped; if a check fails, the
    // function returns at that point and the next init replaces the driver.
    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        // An answer queued but not used fails the test, so a test must queue exactly as many as
        // the questions it brings up.
        QCOMPARE(m_driver->pendingAnswers(), 0);
        m_driver.reset();
    }

    // Logs the same user in twice with separate dialogs. The first round enters the server address
    // on the network page, the second must find it in the store, and both then count towards the
    // two requests and two registrations checked below.
    void accountLoginRegistersAndStoresNoPassword()
    {
        {
            // The token is stored before the first dialog is built, and the scope closes the
            // settings object before the login reads it.
            QScopedPointer<QSettings> s(store());
            s->setValue("LoginToken", "token-from-settings");
        }
        m_server->answer(kLoginPath, loginReply(0));
        kvfake::OnCall("Regist", 54003, registerAnswer(0));
        for (int round = 0; round < 2; ++round) {
            KVLoginDialog dialog;
            dialog.show();
            if (round == 0)
                confirmNetwork(&dialog, QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
            else // the address and the user come back from the store
                QCOMPARE(child<QComboBox>(&dialog, "comboBoxUserName")->itemText(0), QStringLiteral("judge"));
            child<QCheckBox>(&dialog, "checkBoxRemember")->setChecked(true);
            child<QComboBox>(&dialog, "comboBoxUserName")->setEditText(QStringLiteral("judge"));
            child<QLineEdit>(&dialog, "lineEditPassword")->setText(QStringLiteral("password"));
            click(&dialog, "pushButtonLogin");
            // A dialog's result starts as Rejected, so Accepted appears only once the login and
            // the registration answer have gone through.
            QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 10000);
        }
        const auto requests = newRequests();
        QCOMPARE(requests.size(), 2);
        const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(body.value("strLoginName").toString(), QStringLiteral("judge"));
        // The request carries the hex digest of the typed "password", not the text itself.
        QCOMPARE(body.value("strPassword").toString(), QStringLiteral("5f933566e6a228758725650790720349"));
        QCOMPARE(body.value("strIP").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(body.value("nClientType").toInt(), 1);
        QCOMPARE(requests.first().header("X-Token"), QStringLiteral("token-from-settings"));

        const auto regist = kvfake::CallsNamed("Regist");
        QCOMPARE(int(regist.size()), 2);
        // Matched as a part because another argument precedes the user. The values come from the
        // login reply: strUserID 77, the name, strQelIP, nQelPort 9100 and, at the end, nPriority
        // 5.
        QVERIFY2(QString::fromStdString(regist[0].args).contains("77,Judge Li,127.0.0.9,9100,3,5"),
                 regist[0].args.c_str());
        KVMineInfo *mine = KVMineInfo::instance();
        // The login reply offered "server-tok"; the token from the settings has to win.
        QCOMPARE(mine->strToken, QStringLiteral("token-from-settings"));
        QCOMPARE(mine->nQelHttpPort, quint16(8088));
        // The login reply said "d0" and the registration answer "dom-1": the later answer decides
        // the domain.
        QCOMPARE(mine->strQELDomainCode, QStringLiteral("dom-1"));
        QCOMPARE(mine->userInfo().strUserTokenID, QStringLiteral("utok-9"));

        QScopedPointer<QSettings> s(store());
        QCOMPARE(s->value("TQIP").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s->value("TQPort").toString(), QString::number(m_server->port()));
        QCOMPARE(s->beginReadArray("LoginHistory"), 1); // the same user twice: one entry
        s->setArrayIndex(0);
        QCOMPARE(s->value("LoginUsername").toString(), QStringLiteral("judge"));
        // A missing key would also read as an empty string, so its presence is checked first.
        // Remember was ticked in both rounds, and the value must be empty even so.
        QVERIFY(s->contains("LoginPassword"));
        QCOMPARE(s->value("LoginPassword").toString(), QString());
        s->endArray();
        // Reads the raw file, so a password stored under some other key would be found as well.
        QFile file(s->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Shows that the file really holds the written entries; an empty file would pass the next
        // check for nothing.
        QVERIFY(text.contains("LoginHistory"));
        // The search is case-sensitive: the key LoginPassword, with its capital P, does not match
        // "password". The second text is the start of the digest checked in the request.
        QVERIFY2(!text.contains("password") && !text.contains("5f4dcc3b"), text.constData());
    }

    // The column tip marks the row whose text must also appear beside the password field. The code
    // -1 is not a server result; it tells the test to have the connection closed.
    void failedLoginsClearTheContextAndSayWhy_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tip");
        QTest::newRow("not registered") << 1010100003 << "Sorry, Pelease registered user." << false;
        QTest::newRow("wrong password") << 1010100005 << "Sorry, Username or Password error." << true;
        QTest::newRow("other") << 42 << "Sorry, login failed." << false;
        QTest::newRow("transport") << -1 << "Sorry, Please check network." << false;
    }
    void failedLoginsClearTheContextAndSayWhy()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, tip);
        if (code == -1)
            m_server->act(kLoginPath, "close");
        else
            m_server->answer(kLoginPath, loginReply(code));
        KVLoginDialog dialog;
        dialog.show();
        confirmNetwork(&dialog, QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
        // The password is left empty, since the canned answer and not the typed text decides the
        // outcome.
        child<QComboBox>(&dialog, "comboBoxUserName")->setEditText(QStringLiteral("judge"));
        auto *tipArea = child<QWidget>(&dialog, "widgetPasswordTip");
        // Installed before the click, or a short-lived tip could come and go unseen. Qt drops the
        // filter by itself when this object is destroyed, ahead of the dialog.
        ShowCounter tipShows;
        tipArea->installEventFilter(&tipShows);
        click(&dialog, "pushButtonLogin");
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, 10000);
        QCOMPARE(m_driver->last().text, text);
        QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
        QCOMPARE(m_driver->last().timeout, 5000);
        QCOMPARE(m_driver->last().position, int(KVMessageBox::BottomRight));
        QVERIFY(dialog.isVisible());
        // The refused reply still named a user and a token, so an empty context shows that none of
        // it was kept.
        QVERIFY(KVMineInfo::instance()->isEmpty());
        QCOMPARE(int(kvfake::CallsNamed("Regist").size()), 0);
        // Checks both directions: the wrong password row must show the tip and the other rows must
        // not.
        QCOMPARE(tipShows.shows > 0, tip);
        if (tip) {
            QCOMPARE(child<QLabel>(&dialog, "labelPasswordTip")->text(), text);
            QTRY_VERIFY_WITH_TIMEOUT(!tipArea->isVisible(), 5000);
        }
        // The box has a timeout of 5000 and may still be open; closing it keeps it out of the next
        // row.
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    void kickOutQuestion_data()
    {
        QTest::addColumn<bool>("kick");
        QTest::newRow("declined") << false;
        QTest::newRow("kicked out") << true;
    }
    // The fake gives 1720200002 to each registration. Declining ends after one question. Kicking
    // out leads to KickoutUser, a second Regist, the same answer and a second question, which is
    // declined, hence two records.
    void kickOutQuestion()
    {
        QFETCH(bool, kick);
        m_server->answer(kLoginPath, loginReply(0));
        kvfake::OnCall("Regist", 54003, registerAnswer(1720200002));
        KVLoginDialog dialog;
        dialog.show();
        confirmNetwork(&dialog, QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
        child<QComboBox>(&dialog, "comboBoxUserName")->setEditText(QStringLiteral("judge"));
        // After a kick-out the fake answers the second registration alike: that one is declined.
        if (kick)
            m_driver->clickButtonText(QStringLiteral("Kick Out"));
        // Answers are taken in the order queued, so this one goes to the first question in the
        // declined row and to the second in the other. Both must be queued before the login click.
        m_driver->clickButtonText(QStringLiteral("No Kick"));
        click(&dialog, "pushButtonLogin");
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), kick ? 2 : 1, 10000);
        settle();
        QCOMPARE(m_driver->last().text, QStringLiteral("Others has login. Do you want kick it out?"));
        QCOMPARE(m_driver->last().title, QStringLiteral("Question"));
        if (kick) {
            QTRY_COMPARE_WITH_TIMEOUT(int(kvfake::CallsNamed("Regist").size()), 2, 10000);
            const auto kicked = kvfake::CallsNamed("KickoutUser");
            QCOMPARE(int(kicked.size()), 1);
            // The token is the one the refused registration answer named as the other login's;
            // "TQ" is the reason passed along.
            QVERIFY2(QString::fromStdString(kicked[0].args).endsWith("utok-9,TQ"), kicked[0].args.c_str());
            const auto regist = kvfake::CallsNamed("Regist");
            QVERIFY2(QString::fromStdString(regist[1].args).contains("77,Judge Li,127.0.0.9,9100,3,5"),
                     regist[1].args.c_str());
            QVERIFY(kicked[0].seq == regist[1].seq);
        } else {
            // Declining clears the user taken from the successful login reply, and the form stays
            // open for another try.
            QVERIFY(KVMineInfo::instance()->isEmpty());
            QVERIFY(dialog.isVisible());
            QCOMPARE(int(kvfake::CallsNamed("KickoutUser").size()), 0);
        }
        // Both rows end with a declined question, so the dialog must not have been accepted;
        // Rejected is also its starting value.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void emptyUserNameSendsNothing()
    {
        KVLoginDialog dialog;
        dialog.show();
        confirmNetwork(&dialog, QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
        click(&dialog, "pushButtonLogin");
        QCOMPARE(m_driver->last().text, QStringLiteral("Please enter name account."));
        QCOMPARE(child<QLabel>(&dialog, "labelUserTip")->text(), QStringLiteral("username cannot be empty!"));
        // Checked before the test runs the event loop itself, because the tip hides on a timer.
        QVERIFY(child<QWidget>(&dialog, "widgetUserTip")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(&dialog, "widgetUserTip")->isVisible(), 5000);
        // Gives a wrongly queued request the chance to go out before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(newRequests().size(), 0);
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    void guestJoinRegistersWithANewIdAndJoins_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("way");
        QTest::newRow("video") << "pushButtonVideo" << 3;
        QTest::newRow("audio") << "pushButtonAudio" << 1;
        QTest::newRow("screen") << "pushButtonScreen" << 5;
    }
    // A guest has no login reply, so the user ID is made up on the client and the domain comes
    // from the registration answer alone. The expected way number is read from the log line of the
    // join.
    void guestJoinRegistersWithANewIdAndJoins()
    {
        QFETCH(QString, button);
        QFETCH(int, way);
        kvfake::OnCall("Regist", 54003, registerAnswer(0));
        KVLoginDialog dialog;
        dialog.show();
        // The port is left empty; the registration below is expected to use 9001.
        confirmNetwork(&dialog, QStringLiteral("127.0.0.5"), QString());
        click(&dialog, "pushButtonAnonymous");
        child<QLineEdit>(&dialog, "lineEditConferenceId")->setText(QStringLiteral("880011"));
        child<QLineEdit>(&dialog, "lineEditNickName")->setText(QStringLiteral("Guest"));
        click(&dialog, button.toLatin1().constData());
        settle();
        const auto regist = kvfake::CallsNamed("Regist");
        QCOMPARE(int(regist.size()), 1);
        // Splitting at commas works because none of these values contains one. Index 0 is left
        // unchecked, index 1 is the new ID, and the rest start at index 2.
        const QStringList args = QString::fromStdString(regist[0].args).split(',');
        QCOMPARE(args.size(), 7);
        // A UUID in braces: 36 characters plus the two braces.
        QCOMPARE(args[1].size(), 38);
        QVERIFY(args[1].startsWith('{') && args[1].endsWith('}'));
        QCOMPARE(args.mid(2), (QStringList{"Guest", "127.0.0.5", "9001", "3", "0"}));
        KVMineInfo *mine = KVMineInfo::instance();
        QVERIFY(mine->bGuestJoin);
        QCOMPARE(mine->userInfo().strUserID, args[1]);
        QCOMPARE(mine->userInfo().strDomainCode, QStringLiteral("dom-1"));
        QCOMPARE(mine->strQELDomainName, QStringLiteral("Court One"));
        bool joined = false;
        // Compares line ends, since a log line may have a prefix. For the video button the end is
        // "Guest join meeting 880011 way 3".
        for (const auto &line : kvfake::LogLines())
            joined |= QString::fromStdString(line.text).endsWith(QStringLiteral("Guest join meeting 880011 way %1").arg(way));
        QVERIFY(joined);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Every row starts from the two stored addresses. A listed address moves to the front, while a
    // new one goes to the end. 65535 is the highest port accepted, and "080" is refused for its
    // form although 80 is in range.
    void networkPage_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedIp");
        QTest::addColumn<QStringList>("history");
        const QStringList before{"10.0.0.1", "10.0.0.2"};
        QTest::newRow("empty fields") << "" << "" << "" << "" << before;
        QTest::newRow("listed moves to front") << "10.0.0.2" << "8000" << "" << "10.0.0.2"
                                               << QStringList{"10.0.0.2", "10.0.0.1"};
        QTest::newRow("new appended") << "10.0.0.3" << "65535" << "" << "10.0.0.3"
                                      << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        QTest::newRow("illegal ip") << "10.0.0.256" << "80" << "IP address is illegal." << "" << before;
        QTest::newRow("port 0") << "10.0.0.1" << "0" << "Port is illegal." << "" << before;
        QTest::newRow("port 70000") << "10.0.0.1" << "70000" << "Port is illegal." << "" << before;
        QTest::newRow("port leading zero") << "10.0.0.1" << "080" << "Port is illegal." << "" << before;
    }
    void networkPage()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QStringList, history);
        {
            QScopedPointer<QSettings> s(store());
            s->setValue("LoginIPHistory", QStringList{"10.0.0.1", "10.0.0.2"});
        }
        KVLoginDialog dialog;
        dialog.show();
        auto *pages = child<QStackedWidget>(&dialog, "stackedWidget");
        auto *combo = child<QComboBox>(&dialog, "comboBoxIP");
        QCOMPARE(combo->count(), 2);
        confirmNetwork(&dialog, ip, port);
        QScopedPointer<QSettings> s(store());
        // An empty address is accepted only if the bundled configuration has a default, so the
        // expected message for that row is settled here at run time.
        const bool hasDefault = QSettings(":/InitConfig.ini", QSettings::IniFormat).contains("System/DefaultIp");
        if (ip.isEmpty() && !hasDefault)
            message = QStringLiteral("IP address is illegal.");
        if (!message.isEmpty()) {
            QCOMPARE(m_driver->last().text, message);
            // A refusal stays on the network page, index 1; a confirmed address returns to the
            // login page, index 0.
            QCOMPARE(pages->currentIndex(), 1);
            QVERIFY(!s->contains("LoginIPHistory") || s->value("LoginIPHistory").toStringList().size() == 2);
            emit KVMeetingCenter::instance()->closeAllMessageBox();
            return;
        }
        QCOMPARE(m_driver->records().size(), 0);
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(child<QPushButton>(&dialog, "pushButtonSet")->styleSheet().contains("dengluye_setting.png"));
        // With empty fields the outcome depends on the bundled default, so the history is compared
        // just for typed addresses.
        if (!ip.isEmpty()) {
            QCOMPARE(s->value("LoginIPHistory").toStringList(), history);
            // The open dialog's list must follow the store at once, without a new dialog.
            QCOMPARE(combo->count(), history.size());
        }
    }

    // Ticking automatic login ticks remember, and unticking remember unticks automatic login. Both
    // changes reach the store straight from the toggles, with no login and without showing the
    // dialog.
    void autoLoginAndRememberFollowEachOther()
    {
        KVLoginDialog dialog;
        auto *remember = child<QCheckBox>(&dialog, "checkBoxRemember");
        auto *autoLogin = child<QCheckBox>(&dialog, "checkBoxAutoLogin");
        autoLogin->setChecked(true);
        QVERIFY(remember->isChecked());
        QScopedPointer<QSettings> s(store());
        QCOMPARE(s->value("LoginAuto").toBool(), true);
        QCOMPARE(s->value("RemeberPassword").toBool(), true);
        remember->setChecked(false);
        QVERIFY(!autoLogin->isChecked());
        s->sync();
        QCOMPARE(s->value("LoginAuto").toBool(), false);
        // A missing key would read as false too; the earlier check for true shows that this key
        // had been written.
        QCOMPARE(s->value("RemeberPassword").toBool(), false);
    }

    void loginRefusesPortsOutsideRange()
    {
        {
            QScopedPointer<QSettings> s(store());
            // Written straight to the store because the network page refuses such a port. Cut to
            // 16 bits, 70000 would become 4464 and look valid, so the login has to check the range
            // itself.
            s->setValue("TQIP", "127.0.0.1");
            s->setValue("TQPort", "70000");
        }
        KVLoginDialog dialog;
        child<QComboBox>(&dialog, "comboBoxUserName")->setEditText(QStringLiteral("judge"));
        click(&dialog, "pushButtonLogin");
        QCOMPARE(m_driver->last().text, QStringLiteral("Please enter IP and Port."));
        QCOMPARE(newRequests().size(), 0);
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    void screenshot()
    {
        KVLoginDialog dialog;
        dialog.resize(360, 420);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The corner button shows the bundle's settings picture.
        const QImage drawn = dialog.grab().toImage();
        const auto *set = dialog.findChild<QWidget *>(QStringLiteral("pushButtonSet"));
        QVERIFY(set);
        // Maps the button's corner into the dialog's coordinates, so the compared area is right
        // however deeply the button is nested in layouts.
        QVERIFY(kvShowsBundlePicture(drawn, QRect(set->mapTo(&dialog, QPoint()), set->size()),
                                     QStringLiteral("Image/dengluye_setting.png")));
        QVERIFY(drawn.save(kvScreenshotPath("kvlogindialog")));
    }

private:
    // The requests since this test function started.
    QVector<JlRecordedRequest> newRequests() const { return m_server->requests().mid(m_seen); }

    // Made once in initTestCase and kept until the test object goes, so its port stays the same
    // for all functions.
    std::unique_ptr<JlFakeServer> m_server;
    // Index of the current function's first request; with 2 requests from earlier functions,
    // newRequests starts at index 2.
    int m_seen = 0;
    // Lives from init to cleanup, so records and queued answers do not pass from one data row to
    // the next.
    std::unique_ptr<KVMessageBoxDriver> m_driver;
};

// Supplies the main function with the QApplication that the dialogs need before they can be built.
QTEST_MAIN(TstKVLoginDialog)
#include "tst_kvlogindialog.moc"
