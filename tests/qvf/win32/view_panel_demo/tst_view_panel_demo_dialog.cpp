// The demo's main window on a private Xvfb, in the node it boots from this program's work root
// (the program runs from <root>/bin/): the first start writes the settings file and loads its
// fields, the panel lies flush with x 200 and the bottom edge through resizes (screenshot), the
// URL list is saved as its non-empty lines when the window closes, "New" twice opens one
// second window, and the stream-quality and face-detection requests go out in the panel's name
// to the task registered for their types. The crypto console: every answer's text (boxes closed
// by the test as a user would, their texts recorded), the call-id fields, and work that waits
// for its crypto session (a start-session request with the LAN box's peer, the capture once the
// answer reports success; a foreign or failed answer starts nothing); the LAN device box; the
// about box from the system menu (screenshot); the "Debug" switches, by the kind of session id.
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include "../view_panel/panel_work_root.h"
#include "platform/profile/profile.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/lib/common/tbasic.h"
#include "recording_panel.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// Upper limit for the polled waits. The QTRY macros return as soon as the condition holds, so a
// passing run doesn't spend this time.
constexpr int kWaitMs = 20000;

// Looks the panel's window up from its handle on every call. A missing window gives an empty
// rectangle, which fails the comparison in the resize test instead of dereferencing null.
QRect PanelGeometry(CViewPanelDemoDlg &dlg)
{
    CWndQ *panel = wndmsg::FromHandle(dlg.panel()->GetPanelWnd());
    return panel ? panel->geometry() : QRect();
}

// The dialog's controls carry their numeric id as object name, so the number finds the widget. The
// result is null when no child has both that name and the type T; callers use it without a check,
// so id and type must match the dialog.
template <typename T>
T *Control(QWidget *w, int id)
{
    return w->findChild<T *>(QString::number(id));
}

// Records the text of every modal box and closes it with OK.
struct BoxCloser {
    // Declared before the timer and so destroyed after it; the timer's handler can't write to a
    // list that is already gone.
    QStringList texts;
    QTimer timer;
    // A modal box runs its own event loop inside the call that opened it, so the test's next
    // statement can't close it. The timer fires in that nested loop and does it instead. The
    // handler captures this, so the object must stay where it was built.
    BoxCloser()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Modal widgets that aren't message boxes are ignored and stay open.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
};

// Delivers an answer record to the dialog the way the panel's notice arrives: the type number in
// WPARAM, the record's address in LPARAM. The record is often a temporary, so this relies on
// SendMessage handling it before it returns; the tests also check the dialog straight after the
// call.
template <class R>
void Answer(CViewPanelDemoDlg &dlg, const R &record)
{
    wndmsg::SendMessage(dlg.GetSafeHwnd(), WM_PANEL_ORX_NOTIFY, WPARAM(R::kMsgType),
                        reinterpret_cast<LPARAM>(&record));
}


} // namespace

// QtTest runs the slots in the order they are declared. Each test builds its own dialog on
// m_folder, but they share one settings file, so what a test writes there is still present for the
// next ones. That is why some tests put values back, and why the first-start test has to stay
// first.
class TstViewPanelDemoDialog : public QObject {
    Q_OBJECT
    QString m_folder;

private slots:
    // Removing the settings file left by an earlier run is what makes the next test a real first
    // start.
    void initTestCase()
    {
        m_folder = QCoreApplication::applicationDirPath();
        QDir::setCurrent(m_folder);
        QFile::remove(m_folder + QStringLiteral("/view_panel_demo.ini"));
        QVERIFY(QDir().mkpath(QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"))));
    }

    // Has to be the first test after the setup: exists() is false only until a dialog has started
    // in this folder.
    void firstStartWritesTheFileAndLaysThePanel()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(!dlg.settings().exists());
        QVERIFY(dlg.Start());
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const std::string file = dlg.settings().path();
        // The default -1 lies outside the accepted range 0 to 9999, so a key that was not written
        // fails the check below.
        const int session = profile::GetInt(file, "Capturer", "SessionID", -1);
        QVERIFY(session >= 0 && session < 10000);
        const QString device = QString::fromStdString(profile::GetString(file, "Encrypt", "DeviceID", ""));
        QVERIFY2(QRegularExpression(QStringLiteral("^Dev#\\d{1,5}$")).match(device).hasMatch(), qPrintable(device));
        QCOMPARE(profile::GetString(file, "Encrypt", "Password", "<none>"), std::string());
        QCOMPARE(Control<QLineEdit>(&dlg, 1005)->text(), QStringLiteral("127.0.0.1:9012"));
        QCOMPARE(Control<QLineEdit>(&dlg, 1001)->text(), QStringLiteral("4"));
        // Session and device id differ from run to run, so the fields are compared with what was
        // read back from the file, not with constants.
        QCOMPARE(Control<QLineEdit>(&dlg, 1022)->text(), QString::number(session));
        QCOMPARE(Control<QLineEdit>(&dlg, 1036)->text(), device);
        QCOMPARE(Control<QLineEdit>(&dlg, 1047)->echoMode(), QLineEdit::Password);
        QVERIFY(dlg.panel()->GetPanelWnd() != 0);

        // The panel starts at x 200 and takes the rest of the client area: 1200 by 800 must give a
        // panel at (200, 0) of 1000 by 800. The comparison polls, because the new layout may
        // arrive only with later events. The first round keeps the dialog's starting size.
        for (const QSize &size : {dlg.size(), QSize(1200, 800), QSize(900, 600)}) {
            dlg.resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(PanelGeometry(dlg), QRect(200, 0, size.width() - 200, size.height()), kWaitMs);
        }
        // Lets pending paint events run before the picture is taken.
        QTest::qWait(100);
        QVERIFY(dlg.grab().save(orxtest::InBuild("test-artefacts/screenshots/view_panel_demo_dialog.png").c_str()));
    }

    void theUrlListIsSavedOnClose()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        // Five lines, two of them blank, so Count must be 3. The entries are numbered from 0 after
        // the blanks are dropped, which puts clip.mp4 in Url[1].
        Control<QPlainTextEdit>(&dlg, 1003)->setPlainText(
            QStringLiteral("rtsp://127.0.0.1/a\r\n\r\n\r\nclip.mp4\r\nlan://10.0.0.2/cam\r\n"));
        // Closing does the saving, so the file is read only after this call.
        dlg.close();
        const std::string file = dlg.settings().path();
        QCOMPARE(profile::GetInt(file, "Saved Urls", "Count", -1), 3);
        QCOMPARE(profile::GetString(file, "Saved Urls", "Url[1]", ""), std::string("clip.mp4"));
        // The next start shows them again.
        CViewPanelDemoDlg again(m_folder);
        QVERIFY(again.Start());
        // The text edit hands its lines back with plain line feeds, hence the replacement in the
        // expected text.
        QCOMPARE(Control<QPlainTextEdit>(&again, 1003)->toPlainText(),
                 QStringLiteral("rtsp://127.0.0.1/a\r\nclip.mp4\r\nlan://10.0.0.2/cam\r\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    // Registers a fake task for two message types, makes the dialog send one of each and decodes
    // what arrived.
    void requestsInThePanelsName()
    {
        orx_test::CFakeTask receiver;
        // The task is registered first and its message types after that; the later UnRegistOrxTask
        // must name the same 31002 and 1.
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&receiver, 31002, 1, false), 0);
        ORX_CODEC::COrxList<int> types;
        types.push_back(CSetTranscodingCtrlParamReq::kMsgType);
        types.push_back(CEnableFaceDectectReq::kMsgType);
        CDispatcherCenter::LazyInstance()->RegMsgType(types, &receiver, false);
        {
            // The inner scope destroys the dialog before the messages are counted, so both
            // requests must get through although their sender is gone.
            CViewPanelDemoDlg dlg(m_folder);
            QVERIFY(dlg.Start());
            QVERIFY(dlg.SendStreamQuality(3));
            // Written after Start and just before the click: the button's action takes the switch
            // from the file at that moment, so no restart is needed.
            QVERIFY(profile::WriteString(dlg.settings().path(), "Capturer", "EnableFaceDetection", "1"));
            Control<QPushButton>(&dlg, 1025)->click();
            // Back to 0, since the following tests start from the same file and one of them clicks
            // 1025 again.
            QVERIFY(profile::WriteString(dlg.settings().path(), "Capturer", "EnableFaceDetection", "0"));
            dlg.close();
        }
        // Messages reach the task asynchronously, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.MsgCount(), size_t(2), kWaitMs);
        // Out of the tables before its lock is taken: the dispatcher posts to it under its own.
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(31002, 1, false);
        std::lock_guard<std::mutex> g(receiver.mutex);
        // The messages are expected in sending order: stream quality from SendStreamQuality, then
        // face detection from the button.
        const COrxMsg *quality = receiver.msgs[0];
        // The sender's address carries the window task type, which shows the request went out
        // through the panel's task.
        QCOMPARE(int(quality->GetSrcMsgAddr().m_nTaskType), int(CWinTask::WIN_TASK_TYPE));
        CSetTranscodingCtrlParamReq q;
        // DecodeBinary returns 0 on success; the fields below mean something only after that.
        QCOMPARE(QVF_MSG::DecodeBinary(q, quality->GetMessageBodyPtr(), quality->GetBodyLen()), 0);
        // No window plays: the session is -1.
        QCOMPARE(q.m_nServiceSessionID, -1);
        QCOMPARE(q.m_nCtrlId, 0);
        QCOMPARE(q.m_wParam, 2);
        // The argument given to SendStreamQuality above comes through unchanged as m_lParam.
        QCOMPARE(q.m_lParam, 3);
        CEnableFaceDectectReq f;
        const COrxMsg *face = receiver.msgs[1];
        QCOMPARE(QVF_MSG::DecodeBinary(f, face->GetMessageBodyPtr(), face->GetBodyLen()), 0);
        QVERIFY(f.m_bEnable);
        QCOMPARE(f.m_nParam, 500);
        QCOMPARE(QString(f.m_strText.c_str()), m_folder + QStringLiteral("/facedetection/snapshots/"));
        QCOMPARE(int(f.m_lstBlackList.size()), 1);
        QCOMPARE(QString(f.m_lstBlackList[0].m_strFirst.c_str()), QStringLiteral("facegroup_0000002"));
        QCOMPARE(QString(f.m_lstBlackList[0].m_strSecond.c_str()), QStringLiteral("frg_black_list.db"));
    }

    // Feeds the dialog a fixed sequence of answers and checks the box text and the label of button
    // 1035 after each. The steps build on each other: an answer that doesn't concern opening or
    // closing must leave the label as the step before left it.
    void cryptoAnswerTexts()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        BoxCloser boxes;
        QPushButton *init = Control<QPushButton>(&dlg, 1035);
        struct Step {
            std::function<void()> answer;
            QString text;        // "" : no box
            QString initButton;  // the label of 1035 after it
        };
        // Returns a closure that sends the answer later, when its step runs. Code and text are
        // captured by value because the parameters are gone by then; the text pointer stays valid
        // since string literals are passed.
        auto initRsp = [&](int code, const char *text) {
            return [&dlg, code, text] {
                CCmMsgInitRsp r;
                r.m_nResultCode = code;
                r.m_strResultDescribe = text;
                Answer(dlg, r);
            };
        };
        auto ctrlRsp = [&](unsigned command, int code, const char *param) {
            return [&dlg, command, code, param] {
                CCmMsgCtrlRsp r;
                r.m_nCtrlId = command;
                r.m_nResultCode = code;
                r.m_strParam = param;
                Answer(dlg, r);
            };
        };
        // Labels are compared with their case: the failed open leaves "Init", while the close
        // answer sets "init". Codes 119 and 1 both count as open, with different texts, and -3
        // does not. Records sent without a result code rely on their default being success.
        const std::vector<Step> steps = {
            {initRsp(-3, "wrong password"), " Init CM failed, result code[-3], wrong password ", "Init"},
            {initRsp(119, ""), " Open CM success! ", "exit"},
            {[&] { Answer(dlg, CCmMsgExitRsp()); }, "Close CM success", "init"},
            {initRsp(1, ""), " CM already inited! ", "exit"},
            {ctrlRsp(8, 0, "user-7"), "Cm is bound to user-7", "exit"},
            {ctrlRsp(3, 9, ""), "CmCtrl[3] Msg failed", "exit"},
            {ctrlRsp(5, 0, ""), "CmCtrl[5] Msg success", "exit"},
            {[&] {
                 QVF_GW::CCmErrorReportMsg r;
                 r.nResult = 12;
                 r.strDescribe = "device lost";
                 Answer(dlg, r);
             },
             " CM error, result code[12], device lost ", "exit"},
            {[&] { Answer(dlg, CCmChangePwdRsp()); }, "Change Password success", "exit"},
            {[&] {
                 CCmChangePwdRsp r;
                 r.m_nResultCode = 2;
                 Answer(dlg, r);
             },
             "Change Password failed", "exit"},
            {[&] {
                 CCmMsgProcessIMRsp r;
                 r.m_nCmProcCmd = 1;
                 r.m_nDataType = 1;
                 r.m_nResultCode = 4;
                 Answer(dlg, r);
             },
             "Encrypt Text failed, errorCode<4>", "exit"},
            {[&] {
                 CCmMsgProcessIMRsp r;
                 r.m_nCmProcCmd = 2;
                 r.m_nDataType = 1;
                 r.m_strData = "abc";
                 Answer(dlg, r);
             },
             "Decrypt Text success", "exit"},
            {[&] {
                 CCmGetCallIdRsp r;
                 r.m_nAlloc = 1;
                 r.m_nCallId = 1044;
                 Answer(dlg, r);
             },
             "Alloc CallId[1044] success", "exit"},
            {[&] {
                 CCmGetCallIdRsp r;
                 r.m_nCallId = 42;
                 Answer(dlg, r);
             },
             "Query CallId[42] success", "exit"},
            {[&] {
                 CCmGetCallIdRsp r;
                 r.m_nCallId = 5;
                 r.m_nResultCode = -1;
                 Answer(dlg, r);
             },
             "", "exit"},
            {[&] { Answer(dlg, QVF_GW::CCmAddUserRsp()); }, "Register User success", "exit"},
        };
        for (const Step &step : steps) {
            // The box is opened and closed within step.answer(), so the count is final when it
            // returns. A step with an empty text must leave the count unchanged, as the failed
            // call-id query with -1 does.
            const int before = boxes.texts.size();
            step.answer();
            QCOMPARE(boxes.texts.size(), before + (step.text.isEmpty() ? 0 : 1));
            if (!step.text.isEmpty())
                QCOMPARE(boxes.texts.last(), step.text);
            QCOMPARE(init->text(), step.initButton);
        }
        // The last answer that opened or closed the module was the one with code 1, so it counts
        // as open at the end.
        QVERIFY(dlg.moduleOpen());
        // The decrypted text of the process answer is placed in field 1062.
        QCOMPARE(Control<QLineEdit>(&dlg, 1062)->text(), QStringLiteral("abc"));
        // The answer with m_nAlloc set fills 1044 and ticks 1045; the query answer fills 1048 and
        // ticks 1049. The later failed query for call id 5 must not overwrite the 42.
        QCOMPARE(Control<QLineEdit>(&dlg, 1044)->text(), QStringLiteral("1044"));
        QVERIFY(Control<QCheckBox>(&dlg, 1045)->isChecked());
        QCOMPARE(Control<QLineEdit>(&dlg, 1048)->text(), QStringLiteral("42"));
        QVERIFY(Control<QCheckBox>(&dlg, 1049)->isChecked());
        // The password never shows in a box.
        for (const QString &t : boxes.texts)
            QVERIFY(!t.contains(QStringLiteral("90902424")));
        dlg.close();
    }

    // Follows one call id, 77, from the click through the start-session request to the answer that
    // releases the capture, with a failed and a foreign answer in between.
    void captureWaitsForItsSession()
    {
        orx_test::CFakeTask receiver;
        QCOMPARE(CDispatcherCenter::LazyInstance()->RegistOrxTask(&receiver, 31003, 1, false), 0);
        ORX_CODEC::COrxList<int> types;
        types.push_back(CCmMsgStartSessionReq::kMsgType);
        CDispatcherCenter::LazyInstance()->RegMsgType(types, &receiver, false);
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        // Stands in for the real panel in the dialog's actions, so a capture start is recorded
        // instead of carried out.
        demotest::RecordingPanel recorder;
        dlg.actions().setPanel(&recorder);
        Control<QComboBox>(&dlg, 1031)->addItem(QStringLiteral("1 10.0.0.9 cam"));
        Control<QComboBox>(&dlg, 1031)->setCurrentIndex(0);
        Control<QLineEdit>(&dlg, 1043)->setText(QStringLiteral("peer-1"));
        // With 1045 ticked, the number in 1044 is used as the session's call id.
        Control<QCheckBox>(&dlg, 1045)->setChecked(true);
        Control<QLineEdit>(&dlg, 1044)->setText(QStringLiteral("77"));
        Control<QPushButton>(&dlg, 1025)->click();
        // The click may only send the request. The capture is held back, and flag value 1 marks
        // the session as asked for.
        QCOMPARE(recorder.Named("StartCaptureCamera").size(), size_t(0));
        QCOMPARE(dlg.GetSessionFlags(77), 1);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.MsgCount(), size_t(1), kWaitMs);
        {
            std::lock_guard<std::mutex> g(receiver.mutex);
            CCmMsgStartSessionReq req;
            QCOMPARE(QVF_MSG::DecodeBinary(req, receiver.msgs[0]->GetMessageBodyPtr(), receiver.msgs[0]->GetBodyLen()), 0);
            QCOMPARE(req.m_nSessionId, 77);
            QCOMPARE(QString(req.m_strPeerId.c_str()), QStringLiteral("peer-1"));
            QCOMPARE(QString(req.m_strPeerAddr.c_str()), QStringLiteral("10.0.0.9"));
            QCOMPARE(req.m_nNetworkMode, 1);
        }
        // One record is reused for three answers, so each block sets the fields that differ from
        // the one before.
        CCmMsgStartSessionRsp rsp;
        // A failed answer and one for a call id never asked about start nothing.
        rsp.m_nCallId = 77;
        rsp.m_nResultCode = 5;
        rsp.m_strResultDescribe = "start session low power mode";
        {
            // The capture covers only this answer, so the line found must come from it. The unit
            // name and the number 898 are part of the expected text.
            orxtest::LogCapture log(LOG_GRADE_INFO);
            Answer(dlg, rsp);
            // The platform log's line at grade 3 names the demo's unit.
            const std::string lines = log.Lines();
            QVERIFY2(lines.find(", INFO, view_panel_demoDlg,898: StartSessionRsp:5-start session low power mode") !=
                         std::string::npos,
                     lines.c_str());
        }
        rsp.m_strResultDescribe = "";
        // A success, but for a call id without a request: it must neither release the capture
        // waiting on 77 nor leave flags for 99.
        rsp.m_nCallId = 99;
        rsp.m_nResultCode = 0;
        Answer(dlg, rsp);
        QCOMPARE(recorder.Named("StartCaptureCamera").size(), size_t(0));
        QCOMPARE(dlg.GetSessionFlags(99), 0);
        // The same success for the right id. The capture starts now, which also shows that the
        // earlier failure did not drop the waiting work.
        rsp.m_nCallId = 77;
        Answer(dlg, rsp);
        QCOMPARE(recorder.Named("StartCaptureCamera").size(), size_t(1));
        // The flags go from 1 to 5: the asked-for bit stays and the bit of value 4 is added.
        QCOMPARE(dlg.GetSessionFlags(77), 5);
        // Later starts with the same call id go at once.
        Control<QPushButton>(&dlg, 1025)->click();
        QCOMPARE(recorder.Named("StartCaptureCamera").size(), size_t(2));
        // Still one request: the session that is already open is used again.
        QCOMPARE(receiver.MsgCount(), size_t(1));
        // The recorder is declared after the dialog and so destroyed before it; the dialog must
        // not keep a pointer to it.
        dlg.actions().setPanel(nullptr);
        dlg.close();
        // The receiver lives on this stack frame, so the dispatcher has to forget it before the
        // test returns.
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(31003, 1, false);
    }

    // The LAN device box follows the panel's device notices: a device answering again is
    // replaced in place and the selection stays.
    void lanDeviceBox()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        // This notice passes the record's address in WPARAM, unlike the answers sent by Answer,
        // which use LPARAM. The record is local to the lambda and valid only during the call.
        auto found = [&](const char *ip, const char *name, int state) {
            CQvfFindCaptureDeviceRsp r;
            r.m_strIP = ip;
            r.m_strName = name;
            r.m_nCaptureState = state;
            wndmsg::SendMessage(dlg.GetSafeHwnd(), WM_PANEL_LAN_DEVICE_FOUND, reinterpret_cast<WPARAM>(&r), 0);
        };
        QComboBox *box = Control<QComboBox>(&dlg, 1031);
        found("10.0.0.3", "b", 1);
        found("10.0.0.2", "a", 0);
        QCOMPARE(box->count(), 2);
        // The device reported second is expected first in the box, shown as state, address and
        // name.
        QCOMPARE(box->itemText(0), QStringLiteral("0 10.0.0.2 a"));
        box->setCurrentIndex(1);
        found("10.0.0.3", "b", 2);
        QCOMPARE(box->itemText(1), QStringLiteral("2 10.0.0.3 b"));
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->count(), 2);
        dlg.close();
    }

    // Alt+Space opens the system menu, whose last item (after a separator) opens the about box
    // modally, as WM_SYSCOMMAND with the item's id does; any other system command opens nothing.
    void aboutBoxFromTheSystemMenu()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QStringList seen;  // title | text | button, one per box
        bool shot = false;
        QTimer closer;
        closer.setInterval(5);
        // Runs inside the about box's own event loop, where the test function itself is blocked.
        // It writes down what the box shows and then closes it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto *box = dynamic_cast<CAboutDlg *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            QLabel *text = box->findChild<QLabel *>(QStringLiteral("aboutText"));
            QLabel *icon = box->findChild<QLabel *>(QStringLiteral("aboutIcon"));
            QPushButton *ok = box->findChild<QPushButton *>(QStringLiteral("1"));
            // A box lacking a part is recorded under a text that can't equal the expected one and
            // is then closed, so the test fails on a comparison instead of hanging in the modal
            // loop.
            if (!text || !icon || !ok || icon->pixmap(Qt::ReturnByValue).isNull()) {
                seen << QStringLiteral("incomplete box");
                box->reject();
                return;
            }
            seen << box->windowTitle() + QLatin1Char('|') + text->text() + QLatin1Char('|') + ok->text();
            // Only the first box is photographed, after a short wait for painting. The whole
            // screen is grabbed, and shot stays false if saving fails.
            if (!shot) {
                QTest::qWait(100);
                shot = QGuiApplication::primaryScreen()->grabWindow(0).save(
                    orxtest::InBuild("test-artefacts/screenshots/view_panel_demo_about.png").c_str());
            }
            // Closing through the real button ends the modal loop and lets the blocked call
            // return.
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        closer.start();

        QMenu *menu = dlg.systemMenu();
        QVERIFY(menu);
        QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
        const QList<QAction *> items = menu->actions();
        // Guards the index below, which needs a separator and an item after it.
        QVERIFY(items.size() >= 2);
        QVERIFY(items[items.size() - 2]->isSeparator());
        QAction *about = items.last();
        QCOMPARE(about->text(), QStringLiteral("关于 view_panel_demo(&A)..."));
        // actionGeometry is in the menu's own coordinates, which is what mouseClick on the menu
        // expects.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(about).center());
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, kWaitMs);
        QVERIFY(!menu->isVisible());

        const QString expected = QStringLiteral("关于 view_panel_demo|view_panel_demo，1.0 版|确定");
        struct Case {
            const char *name;
            WPARAM command;
            int boxes;
        };
        // The menu click has already added one entry. The about command brings the count to 2, and
        // the other two commands must leave it there.
        const Case cases[] = {
            {"the about item", CViewPanelDemoDlg::kAboutCommand, 1},
            {"another command", 0xF020, 0},
            {"another id", 0x20, 0},
        };
        for (const Case &c : cases) {
            const int before = seen.size();
            // SendMessage returns only after a box it opened has been closed, so the count can be
            // compared at once.
            wndmsg::SendMessage(dlg.GetSafeHwnd(), CViewPanelDemoDlg::kSysCommand, c.command, 0);
            QVERIFY2(seen.size() == before + c.boxes, c.name);
        }
        QVERIFY(shot);
        for (const QString &box : seen)
            QCOMPARE(box, expected);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        dlg.close();
    }

    // "Debug" sets the process-wide switches 129 (the file's "Debug" "SessionID") and 130 to 133
    // (the C, T, D and R fields); a session id that is not a decimal integer sets none of them.
    void debugButtonSetsTheSwitches()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        const std::string file = dlg.settings().path();
        struct Case {
            const char *name;
            // A null pointer removes the key from the file, which is a different case from a key
            // with an empty value.
            const char *session;  // nullptr: the key is missing
            bool sets;
            int expected129;
        };
        const Case cases[] = {
            {"decimal", "7", true, 7},
            {"negative", "-3", true, -3},
            {"missing key means -1", nullptr, true, -1},
            {"hexadecimal", "0x10", false, 0},
            {"trailing letters", "12abc", false, 0},
            {"empty", "", false, 0},
        };
        const int ids[5] = {129, 130, 131, 132, 133};
        // In switch order: fieldIds[i] feeds switch 130 + i, so 1055 goes to 130 and 1019 to 133.
        const int fieldIds[4] = {1055, 1015, 1017, 1019};
        QListWidget *log = dlg.findChild<QListWidget *>(QStringLiteral("logList"));
        QVERIFY(log);
        int round = 0;
        for (const Case &c : cases) {
            // The round number makes the field values differ per case: round 2 writes 20, 21, 22
            // and 23, so a value left from an earlier round can't pass.
            ++round;
            // Known values before the click, so an untouched switch shows.
            for (int id : ids)
                tbasic_set_system_property(id, 1000 + id);
            for (int i = 0; i < 4; ++i)
                Control<QLineEdit>(&dlg, fieldIds[i])->setText(QString::number(round * 10 + i));
            // The session id is written after the dialog has started, so the button has to read it
            // from the file at the click.
            if (c.session)
                QVERIFY(profile::WriteString(file, "Debug", "SessionID", c.session));
            else
                QVERIFY(profile::DeleteSection(file, "Debug"));
            const int logLines = log->count();
            Control<QPushButton>(&dlg, 1020)->click();
            // A valid id sets all five switches and logs nothing. In round 4, "0x10" must leave
            // 129 at its preset 1129 and 130 at 1130, although the four fields hold valid numbers.
            if (c.sets) {
                QVERIFY2(tbasic_get_system_property(129) == c.expected129, c.name);
                for (int i = 0; i < 4; ++i)
                    QVERIFY2(tbasic_get_system_property(130 + i) == round * 10 + i, c.name);
                QVERIFY2(log->count() == logLines, c.name);
            } else {
                for (int id : ids)
                    QVERIFY2(tbasic_get_system_property(id) == 1000 + id, c.name);
                QVERIFY2(log->count() == logLines + 1, c.name);
                // The added log line ends with the rejected id. c.session is not null here, since
                // the case with the missing key is one that sets the switches.
                QVERIFY2(log->item(log->count() - 1)->text().endsWith(QLatin1String(c.session)), c.name);
            }
        }
        // The switches belong to the process, not to the dialog, so they are set to fixed values
        // before the next test runs.
        tbasic_set_system_property(129, -1);
        for (int id = 130; id <= 133; ++id)
            tbasic_set_system_property(id, 0);
        dlg.close();
    }

    void newTwiceOpensOneSecondWindow()
    {
        CViewPanelDemoDlg dlg(m_folder);
        QVERIFY(dlg.Start());
        QPushButton *newButton = Control<QPushButton>(&dlg, 1013);
        newButton->click();
        CViewPanelDemoDlg *second = dlg.secondDialog();
        QVERIFY(second);
        QVERIFY(second->panel() && second->panel()->GetPanelWnd() != 0);
        // Different handles show that the second window has a panel of its own and doesn't share
        // the first one's.
        QVERIFY(second->panel()->GetPanelWnd() != dlg.panel()->GetPanelWnd());
        // Hidden first, so that the visibility check below proves the second click shows the
        // existing window again rather than finding it still open.
        second->hide();
        newButton->click();
        QCOMPARE(dlg.secondDialog(), second);
        QVERIFY(second->isVisible());
    }
};

int main(int argc, char **argv)
{
    // The work root is entered before QApplication and any dialog exist. An empty result means it
    // could not be set up, and no test is run.
    const std::string root = paneltest::EnterWorkRoot(
        argv, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql());
    if (root.empty())
        return 1;
    int rc = 0;
    {
        // The inner scope destroys the test object and the application before the work root is
        // left.
        QApplication app(argc, argv);
        TstViewPanelDemoDialog test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // The second argument tells whether a test failed: qExec returns 0 only when all passed.
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_demo_dialog");
    // The result leaves the program through this call; main has no return statement for it.
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_demo_dialog.moc"
