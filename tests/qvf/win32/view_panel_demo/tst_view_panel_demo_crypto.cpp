// The demo's crypto console against the node's crypto-module service (cryptosvc) over the
// software device, in a work root of its own on a private Xvfb: "Init" with a wrong password is
// refused ("Init CM failed", the button keeps "Init"); "Init" offline opens the module
// ("exit"), a second "Init" closes it ("init"); with the module open, "Encrypt" of an IM text
// fills 1063 with a Base64 text and "Decrypt" of it gives the text back in 1062; with "File" checked
// a file is sealed and opened back byte for byte. No box shows the password. The node's gateway
// (relaygw) takes an online open's network authentication, "Alloc", "Query" and "Register" to the
// key server's host played by python3 (tests/support/key_server_peer.py), whose call ids land in
// 1044 and 1048. "DeviceType" 1 opens a network device (cmdevice_sim on loopback).
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include "../view_panel/panel_work_root.h"
#include "platform/profile/profile.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Works the demo dialog as a user would, filling numbered fields and clicking numbered buttons,
// and judges the result by message boxes, field texts and lines printed by child processes. main
// enters a work root whose database names the two services, then runs the three test slots under
// one QApplication. Each slot enrols a user in a device state file, starts a dialog, writes the
// "Encrypt" keys and only then clicks the open button. A BoxCloser must exist before the first
// click that brings up a box, because its list of texts is also the sign that an operation has
// finished.
constexpr int kWaitMs = 20000;

// The dialog's controls carry their numeric id as object name, so id 1035 is found as "1035". The
// result is null unless a child has that name and is a T.
template <typename T>
T *Control(QWidget *w, int id)
{
    return w->findChild<T *>(QString::number(id));
}

// Records the text of every modal box and closes it with OK.
struct BoxCloser {
    QStringList texts;
    QTimer timer;
    BoxCloser()
    {
        // The timer keeps firing inside a modal box's own event loop, so a box is closed even
        // while the click that opened it has not returned.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // With no modal widget, or one that is not a message box, the cast gives null and the
            // tick does nothing.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
};

} // namespace

// Qt Test runs the private slots as test functions in the order of their declaration. Each uses a
// state file of its own, so one slot's enrolment does not touch another's.
class TstViewPanelDemoCrypto : public QObject {
    Q_OBJECT

private slots:
    void moduleRefusesAWrongPasswordThenOpensEncryptsAndCloses()
    {
        const QString folder = QCoreApplication::applicationDirPath();
        const std::string state = (folder + QStringLiteral("/cm_state.bin")).toStdString();
        // The user has to be in the state file before the module is opened on it.
        QCOMPARE(cmsim_enrol_user(state.c_str(), "Dev#1", "pass-1234"), 0);
        CViewPanelDemoDlg dlg(folder);
        QVERIFY(dlg.Start());
        const std::string file = dlg.settings().path();
        // Start has already run, so these keys count only if the open reads the file at the click.
        QVERIFY(profile::WriteString(file, "Encrypt", "FilePath", state));
        // Mode 2 gives the offline open, with its own success text; the other slots use 1 for the
        // online one.
        QVERIFY(profile::WriteString(file, "Encrypt", "NetworkMode", "2"));
        Control<QLineEdit>(&dlg, 1036)->setText(QStringLiteral("Dev#1"));
        QPushButton *init = Control<QPushButton>(&dlg, 1035);
        BoxCloser boxes;
        // The device refuses the login: a failure, and the module stays closed.
        Control<QLineEdit>(&dlg, 1047)->setText(QStringLiteral("wrong-9876"));
        init->click();
        // The result arrives through the event loop, so the check keeps processing events until
        // the box was seen or 20 seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
        // Taking the text out sets the count back to zero, so the next box is again number 1. From
        // the successful open onward the texts are kept and counted up to 6.
        QCOMPARE(boxes.texts.takeFirst(), QStringLiteral(" Init CM failed, result code[-4], verification failed "));
        QCOMPARE(init->text(), QStringLiteral("Init"));

        // The same dialog is used again, which shows that a refused login does not block a later
        // open.
        Control<QLineEdit>(&dlg, 1047)->setText(QStringLiteral("pass-1234"));
        init->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
        QCOMPARE(boxes.texts[0], QStringLiteral(" Open CM success<Offline Mode>"));
        QCOMPARE(init->text(), QStringLiteral("exit"));

        Control<QLineEdit>(&dlg, 1062)->setText(QStringLiteral("abc"));
        Control<QPushButton>(&dlg, 1059)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, kWaitMs);
        QCOMPARE(boxes.texts[1], QStringLiteral("Encrypt Text success"));
        const QString sealed = Control<QLineEdit>(&dlg, 1063)->text();
        QVERIFY(!sealed.isEmpty() && sealed != QStringLiteral("abc"));
        // With this option the decoder returns nothing at the first invalid character, where the
        // default would skip it, so a non-empty result means the whole text is Base64.
        QVERIFY2(!QByteArray::fromBase64(sealed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).isEmpty(),
                 qPrintable(sealed));
        // Emptied first, so that "abc" can come back only from the decryption.
        Control<QLineEdit>(&dlg, 1062)->clear();
        Control<QPushButton>(&dlg, 1060)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 3, kWaitMs);
        QCOMPARE(boxes.texts[2], QStringLiteral("Decrypt Text success"));
        QCOMPARE(Control<QLineEdit>(&dlg, 1062)->text(), QStringLiteral("abc"));

        // "File": 1062 and 1063 name the files; encrypt one and decrypt it back into a third.
        const QString plain = folder + QStringLiteral("/im_plain.txt"), sealedFile = folder + QStringLiteral("/im_sealed.bin"),
                      opened = folder + QStringLiteral("/im_opened.txt");
        // 14 bytes repeated 300 times, 4200 in all, so a file handled only in part would fail the
        // comparison at the end.
        const QByteArray content = QByteArray("a file's text\n").repeated(300);
        {
            // The inner block closes the file, which writes out its buffered bytes before the
            // dialog reads it.
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        }
        // Output left by an earlier run could otherwise satisfy the checks below with old bytes.
        QFile::remove(sealedFile);
        QFile::remove(opened);
        Control<QCheckBox>(&dlg, 1061)->setChecked(true);
        Control<QLineEdit>(&dlg, 1062)->setText(plain);
        Control<QLineEdit>(&dlg, 1063)->setText(sealedFile);
        Control<QPushButton>(&dlg, 1059)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 4, kWaitMs);
        QCOMPARE(boxes.texts[3], QStringLiteral("Encrypt File success"));
        QFile s(sealedFile);
        QVERIFY(s.open(QIODevice::ReadOnly));
        const QByteArray sealedBytes = s.readAll();
        QVERIFY(!sealedBytes.isEmpty() && !sealedBytes.contains("a file's text"));
        // The fields keep their roles in both directions: 1062 names the plain file and 1063 the
        // sealed one, so decrypting reads 1063 and writes 1062.
        Control<QLineEdit>(&dlg, 1063)->setText(sealedFile);
        Control<QLineEdit>(&dlg, 1062)->setText(opened);
        Control<QPushButton>(&dlg, 1060)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 5, kWaitMs);
        QCOMPARE(boxes.texts[4], QStringLiteral("Decrypt File success"));
        QFile o(opened);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), content);
        Control<QCheckBox>(&dlg, 1061)->setChecked(false);

        init->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 6, kWaitMs);
        QCOMPARE(boxes.texts[5], QStringLiteral("Close CM success"));
        // Lower case here, unlike the "Init" shown before the module was ever opened; the
        // comparison is exact.
        QCOMPARE(init->text(), QStringLiteral("init"));
        // Covers the six texts kept since the successful open; the refusal's text was compared in
        // full when it was taken out.
        for (const QString &t : boxes.texts)
            QVERIFY(!t.contains(QStringLiteral("pass-1234")) && !t.contains(QStringLiteral("wrong-9876")));
        dlg.close();
    }

    void onlineOpenCallIdsAndRegistrationGoThroughTheGateway()
    {
        // Declared before the dialog, so the key server is still running when the dialog is
        // destroyed. The 64 digits "1" are the hex form of 32 bytes of 0x11, the same key that is
        // given to the device below.
        orxtest::ChildProcess server({"python3", orxtest::InSource("tests/support/key_server_peer.py"),
                                      orxtest::InBuild("lib/libvdcs_intf.so"), "answer",
                                      "Dev#1:" + std::string(64, '1')});
        std::string line;
        // The peer reports the port it listens on; waiting for that line also makes sure it is up
        // before anything connects.
        QVERIFY(server.Started() && server.WaitLine("port ", line, kWaitMs));
        // The device's user shares its key with the key server: an online open authenticates there.
        const std::string state = (QCoreApplication::applicationDirPath() + QStringLiteral("/cm_online.bin")).toStdString();
        const std::vector<unsigned char> key(32, 0x11);
        QCOMPARE(cmsim_enrol_user(state.c_str(), "Dev#1", "pass-1234"), 0);
        QCOMPARE(cmsim_set_auth_key(state.c_str(), "Dev#1", key.data(), int(key.size())), 0);
        CViewPanelDemoDlg dlg(QCoreApplication::applicationDirPath());
        QVERIFY(dlg.Start());
        const std::string file = dlg.settings().path();
        QVERIFY(profile::WriteString(file, "Encrypt", "KdcServerIP", "127.0.0.1"));
        // "port " is five characters long, so the rest of the line is the number.
        QVERIFY(profile::WriteString(file, "Encrypt", "KdcServerPort", line.substr(5)));
        QVERIFY(profile::WriteString(file, "Encrypt", "FilePath", state));
        QVERIFY(profile::WriteString(file, "Encrypt", "NetworkMode", "1"));
        Control<QLineEdit>(&dlg, 1036)->setText(QStringLiteral("Dev#1"));
        Control<QLineEdit>(&dlg, 1043)->setText(QStringLiteral("Dev#1"));
        Control<QLineEdit>(&dlg, 1047)->setText(QStringLiteral("pass-1234"));
        BoxCloser boxes;
        QPushButton *init = Control<QPushButton>(&dlg, 1035);
        init->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
        QCOMPARE(boxes.texts.takeFirst(), QStringLiteral(" Open CM success! "));
        QCOMPARE(init->text(), QStringLiteral("exit"));
        // The success box alone would not show that the key server took part; its own output line
        // does.
        QVERIFY(server.WaitLine("answer 1 ", line, kWaitMs));  // the network authentication's round trip
        // One click and its two proofs: the box the user sees and the line the key server prints.
        struct Step {
            int button;
            const char *peer;  // 1043 before the click
            QString box;
            const char *hostLine;
        };
        // The order matters. The query finds the call id 1001 that the allocation made, and the
        // second registration of Carol fails because the first one succeeded.
        const Step steps[] = {
            {1040, "Dev#1", QStringLiteral("Alloc CallId[1001] success"), "callid 1 alloc 0 1001"},
            {1050, "Dev#1", QStringLiteral("Query CallId[1001] success"), "callid 1 query 0 1001"},
            {1039, "Carol", QStringLiteral("Register User success"), "adduser 1 0"},
            {1039, "Carol", QStringLiteral("Register User failed"), "adduser 1 -1"},  // already known
        };
        for (const Step &step : steps) {
            Control<QLineEdit>(&dlg, 1043)->setText(QString::fromUtf8(step.peer));
            Control<QPushButton>(&dlg, step.button)->click();
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
            // Taking the text out lets every step wait for a count of 1.
            QCOMPARE(boxes.texts.takeFirst(), step.box);
            QVERIFY2(server.WaitLine(step.hostLine, line, kWaitMs), step.hostLine);
        }
        // 1044 is filled by the allocation and 1048 by the query, and both must show the same id.
        QCOMPARE(Control<QLineEdit>(&dlg, 1044)->text(), QStringLiteral("1001"));
        QCOMPARE(Control<QLineEdit>(&dlg, 1048)->text(), QStringLiteral("1001"));
        init->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
        QCOMPARE(boxes.texts.takeFirst(), QStringLiteral("Close CM success"));
        dlg.close();
    }

    // "DeviceType" 1: the module is a network device (cmdevice_sim on loopback) at "DcmServerIP"
    // and "DcmServerPort"; a wrong password is refused over the link too.
    void networkDeviceOpensAndRefusesAWrongPassword()
    {
        const std::string state = (QCoreApplication::applicationDirPath() + QStringLiteral("/cm_net.bin")).toStdString();
        QCOMPARE(cmsim_enrol_user(state.c_str(), "Dev#1", "pass-1234"), 0);
        // This slot opens in online mode but runs no key server, so the state file is prepared for
        // network authentication before the simulator starts on it.
        QCOMPARE(cmsim_answer_net_auth(state.c_str(), 1), 0);
        // Port 0 lets the system choose a free port, which the simulator then prints after
        // "listening ".
        orxtest::ChildProcess sim({orxtest::InBuild("bin/cmdevice_sim"), "--state", state, "--port", "0"});
        std::string line;
        QVERIFY(sim.Started() && sim.WaitLine("listening ", line, kWaitMs));
        CViewPanelDemoDlg dlg(QCoreApplication::applicationDirPath());
        QVERIFY(dlg.Start());
        const std::string file = dlg.settings().path();
        QVERIFY(profile::WriteString(file, "Encrypt", "DeviceType", "1"));
        QVERIFY(profile::WriteString(file, "Encrypt", "DcmServerIP", "127.0.0.1"));
        // "listening " is ten characters long, so the port starts at index 10.
        QVERIFY(profile::WriteString(file, "Encrypt", "DcmServerPort", line.substr(10)));
        QVERIFY(profile::WriteString(file, "Encrypt", "NetworkMode", "1"));
        Control<QLineEdit>(&dlg, 1036)->setText(QStringLiteral("Dev#1"));
        QPushButton *init = Control<QPushButton>(&dlg, 1035);
        BoxCloser boxes;
        struct Step {
            const char *password;
            QString box;
            QString button;
        };
        // The wrong password goes first, so the second step also shows that the link still works
        // after a refusal and the button has kept "Init".
        const Step steps[] = {
            {"wrong-9876", QStringLiteral(" Init CM failed, result code[-4], verification failed "), QStringLiteral("Init")},
            {"pass-1234", QStringLiteral(" Open CM success! "), QStringLiteral("exit")},
        };
        for (const Step &step : steps) {
            Control<QLineEdit>(&dlg, 1047)->setText(QString::fromUtf8(step.password));
            init->click();
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
            QCOMPARE(boxes.texts.takeFirst(), step.box);
            QCOMPARE(init->text(), step.button);
        }
        // The module is open after the last step, so this click closes it.
        init->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
        QCOMPARE(boxes.texts.takeFirst(), QStringLiteral("Close CM success"));
        dlg.close();
    }
};

// The order is fixed: enter the work root, run the tests, search the log, and leave the root last,
// since the log lies inside it.
int main(int argc, char **argv)
{
    // The node loads the crypto-module service.
    const std::string root = paneltest::EnterWorkRoot(
        argv,
        std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
            "CREATE TABLE T_PLUGIN (PLUGIN_NAME VARCHAR, INUSE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER, "
            "PRI INTEGER);"
            "INSERT INTO T_PLUGIN VALUES ('cryptosvc', 1, 1831, 1, 1);"
            "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 2);",
        {"cryptosvc.so", "relaygw.so"});
    // An empty path means the work root could not be set up, so no test is run.
    if (root.empty())
        return 1;
    int rc = 0;
    {
        // The block ends the test object and the application before the log is searched.
        QApplication app(argc, argv);
        TstViewPanelDemoCrypto test;
        // qExec returns the number of failed tests, so 0 means that all passed.
        rc = QTest::qExec(&test, argc, argv);
    }
    // The node's log shows no password either.
    if (rc == 0 && std::system(("! grep -rqs -e pass-1234 -e wrong-9876 '" + root + "/log'").c_str()) != 0) {
        // grep succeeds when it finds a password and "!" turns that into a failure, so a non-zero
        // status leads here. The search runs only after passing tests, which keeps the code of an
        // earlier failure.
        std::fprintf(stderr, "a password reached the node's log\n");
        rc = 1;
    }
    // The second argument tells whether the run failed, a password found in the log included.
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_demo_crypto");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_demo_crypto.moc"
