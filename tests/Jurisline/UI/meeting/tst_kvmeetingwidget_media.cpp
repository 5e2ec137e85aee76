// The meeting window's own media, lock, mute-all and recording slots on a private Xvfb, over the
// real meeting centre in a scripted hearing and the fake SDK (capture started): button presses
// of both bars against the journal and the icons, the camera refused by the meeting, the IP
// camera's hidden buttons, the recording answers and notices and the capture-quality picture.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/EnumProcessWindows.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "platform/screencap/screencap.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVMeetingCurrentUserWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;
const char kCaptureAnswer[] =
    R"({"m_nResultCode":0,"m_strResultDsc":"ok","m_nSeqNo":{arg0},"m_nMediaFlag":3,"m_nCaptureScmID":1})";

KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

// The arguments of each call of that name, the leading sequence number left out.
QStringList argsOf(const char *name)
{
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed(name))
        out << QString::fromStdString(call.args).section(QLatin1Char(','), 1);
    return out;
}

QStringList captureProperties()
{
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed("SetCaptureProperty"))
        out << QString::fromStdString(call.args);
    return out;
}

void deliver(long type, long seq, const QByteArray &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QImage iconPicture(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(33, 33, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage bundle(const QString &path)
{
    return kvBundlePicture(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

KVUserInfo called(const char *id, int auth)
{
    KVUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strDomainCode = QStringLiteral("D1");
    user.nServiceAuth = auth;
    user.strServiceRoleName = QStringLiteral("Clerk");
    user.nServiceRoleType = 3;
    return user;
}

} // namespace

class TstKVMeetingWidgetMedia : public QObject {
    Q_OBJECT

    std::unique_ptr<KVMessageBoxDriver> m_driver;
    QPointer<KVMeetingWidget> m_window;

    // Hearing 4401 of D1 with "me" joined; "chair" presides unless the test makes "me" chair.
    void enterHearing(bool selfChair, bool selfMuted, bool cameraAllowed, int mediaFlags)
    {
        KVMeetingCenter *c = centre();
        c->meetingInfo().clear();
        c->clearCallingUsers();
        c->setServiceCode(QStringLiteral("S9"));
        KVMeetingInfo &m = c->meetingInfo();
        m.strDomainCode = QStringLiteral("D1");
        m.strMeetingID = QStringLiteral("4401");
        m.strMainUserID = selfChair ? QStringLiteral("me") : QStringLiteral("chair");
        m.strMainUserDomainCode = QStringLiteral("D1");
        m.nSelfCameraAuth = cameraAllowed ? 1 : 0;
        KVMeetingUserInfo self = c->selfUser();
        self.nMuteStatus = selfMuted ? 1 : 0;
        m.lstJoinUser = {self};
        c->m_nMediaFlags = mediaFlags;
    }

    KVMeetingWidget *open()
    {
        m_window = new KVMeetingWidget(nullptr, false);
        return m_window;
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.01);
        installSdkCallback();
        m_driver.reset(new KVMessageBoxDriver);
    }

    void init()
    {
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVVideoSourceInfo::instance()->setVideoSourceType(0);
        m_driver->clear();
    }

    void cleanup()
    {
        if (m_window)
            delete m_window.data();
        centre()->meetingInfo().clear();
        QCOMPARE(m_driver->unanswered(), 0);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVMessageBox *>(w))
                w->close();
    }

    // One press of a bar's button against what the SDK hears, the notice and the icon after it.
    void buttonPresses_data()
    {
        QTest::addColumn<QString>("button"); // micro, video; "share " first: the sharing bar's
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("chair");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("cameraAllowed");
        QTest::addColumn<QStringList>("properties"); // SetCaptureProperty calls
        QTest::addColumn<int>("hands");             // UserRaiseInMeeting calls
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("icon"); // the button's picture after the press
        QTest::addColumn<QString>("tip");
        const QStringList none;
        QTest::newRow("micro on -> off") << "micro" << 3 << false << false << true << QStringList{"4,0,0,1"} << 0 << ""
                                         << "Image/meeting_micro_close.png" << "Click open micro";
        QTest::newRow("micro off -> on") << "micro" << 2 << false << false << true << QStringList{"4,1,0,1"} << 0 << ""
                                         << "Image/meeting_micro_open.png" << "Click close micro";
        QTest::newRow("muted participant raises the hand")
            << "micro" << 2 << false << true << true << none << 1 << "" << "Image/meeting_micro_close.png"
            << "Click open micro";
        QTest::newRow("muted chair speaks") << "micro" << 2 << true << true << true << QStringList{"4,1,0,1"} << 0
                                            << "" << "Image/meeting_micro_open.png" << "Click close micro";
        QTest::newRow("sharing bar's micro") << "share micro" << 3 << false << false << true
                                             << QStringList{"4,0,0,1"} << 0 << "" << "Image/meeting_micro_close.png"
                                             << "Click open micro";
        QTest::newRow("camera refused") << "video" << 1 << false << false << false << none << 0
                                        << "Don't turn on the camera!" << "Image/meeting_video_close.png"
                                        << "Click open video";
        QTest::newRow("camera on") << "video" << 1 << false << false << true << QStringList{"5,1,0,1", "7,0,0,1"} << 0
                                   << "" << "Image/meeting_video_open.png" << "Click close video";
        QTest::newRow("camera off") << "video" << 3 << false << false << false << QStringList{"5,0,0,1"} << 0 << ""
                                    << "Image/meeting_video_close.png" << "Click open video";
    }

    void buttonPresses()
    {
        QFETCH(QString, button);
        QFETCH(int, flags);
        QFETCH(bool, chair);
        QFETCH(bool, muted);
        QFETCH(bool, cameraAllowed);
        QFETCH(QStringList, properties);
        QFETCH(int, hands);
        QFETCH(QString, notice);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        enterHearing(chair, muted, cameraAllowed, flags);
        KVMeetingWidget *w = open();
        ShareScreenControl *bar = w->shareScreenControl();
        QToolButton *pressed = button == QLatin1String("micro")         ? w->form()->toolMicro
                               : button == QLatin1String("share micro") ? bar->toolMicro
                                                                        : w->form()->toolVideo;
        QToolButton *twin = button.endsWith(QLatin1String("micro"))
                                ? (pressed == bar->toolMicro ? w->form()->toolMicro : bar->toolMicro)
                                : bar->toolVideo;
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        pressed->click();
        QStringList seen = captureProperties();
        seen.removeAll(QStringLiteral("15,0,0,1")); // the grid's own preview, when there is one
        // The microphone (4) and camera (5) switches among what else the window's pages set.
        QStringList switches;
        for (const QString &p : seen)
            if (p.startsWith(QLatin1String("4,")) || p.startsWith(QLatin1String("5,")))
                switches << p;
        QStringList expected;
        for (const QString &p : properties)
            if (p.startsWith(QLatin1String("4,")) || p.startsWith(QLatin1String("5,")))
                expected << p;
        QCOMPARE(switches, expected);
        QCOMPARE(int(kvfake::CallsNamed("UserRaiseInMeeting").size()), hands);
        if (notice.isEmpty()) {
            QCOMPARE(m_driver->records().size(), 0);
        } else {
            QCOMPARE(m_driver->records().size(), 1);
            QCOMPARE(m_driver->last().text, notice);
            QCOMPARE(m_driver->last().timeout, 5000);
            QCOMPARE(m_driver->last().position, int(KVMessageBox::BottomRight));
        }
        // Both bars show the same state.
        for (QToolButton *b : {pressed, twin}) {
            QCOMPARE(iconPicture(b->icon()), bundle(icon));
            QCOMPARE(b->toolTip(), tip);
        }
    }

    // An IP camera carries no microphone or camera of this computer: their buttons go, and a
    // flag change touches nothing else.
    void ipCameraHidesTheOwnMediaButtons()
    {
        KVVideoSourceInfo::instance()->setVideoSourceType(2);
        enterHearing(false, false, true, 3);
        KVMeetingWidget *w = open();
        // (The settings dialog the window makes reads the stored source: the test's comes after.)
        KVVideoSourceInfo::instance()->setVideoSourceType(2);
        Ui::KVMeetingWidget *ui = w->form();
        const QIcon before = ui->toolMicro->icon();
        centre()->m_nMediaFlags = 0;
        w->mediaFlagsChanged(0);
        for (QWidget *gone : QList<QWidget *>{ui->toolMicro, ui->toolVideo, ui->toolSelCam, ui->toolSelMic,
                                              w->shareScreenControl()->toolMicro})
            QVERIFY2(gone->isHidden(), qPrintable(gone->objectName()));
        QCOMPARE(iconPicture(ui->toolMicro->icon()), iconPicture(before));
        QVERIFY(ui->toolAudio->isVisible());
    }

    // Lock asks for the other state with the meeting id as a number; mute all and unmute all.
    void lockAndMuteAll()
    {
        enterHearing(true, false, true, 3);
        KVMeetingWidget *w = open();
        Ui::KVMeetingCurrentUserWidget *panel = w->currentUserWidget()->form();
        kvfake::Reset();
        panel->LockButton->click();
        centre()->meetingInfo().nLockStatus = 1;
        panel->LockButton->click();
        QCOMPARE(argsOf("LockMeeting"), (QStringList{"D1,4401,1", "D1,4401,0"}));
        panel->microButton->click();
        panel->unmuteButton->click();
        QCOMPARE(argsOf("SetMeetingSpeak"), (QStringList{"D1,4401,0,0,[]", "D1,4401,1,0,[]"}));
    }

    // The record button sends a request only; the answers and notices move the recording look.
    void recording_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("recordingBefore");
        QTest::addColumn<bool>("recordingAfter");
        QTest::addColumn<int>("recordId");
        QTest::addColumn<QString>("notice");
        QTest::newRow("begin ok") << 55214 << QByteArray(R"({"nResultCode":0,"nMeetingRecordID":77})") << false
                                  << true << 77 << "";
        QTest::newRow("begin, no space") << 55214 << QByteArray(R"({"nResultCode":1122290003})") << false << false << 0
                                         << "no available space for record.";
        QTest::newRow("begin failed") << 55214 << QByteArray(R"({"nResultCode":1})") << false << false << 0
                                      << "start meeting record fail.";
        QTest::newRow("end ok") << 55713 << QByteArray(R"({"nResultCode":0})") << true << false << 0 << "";
        QTest::newRow("end failed") << 55713 << QByteArray(R"({"nResultCode":3})") << true << true << 9 << "";
        QTest::newRow("notice without result") << 55709 << QByteArray(R"({"nIsRecording":1,"nRecordID":31})") << false
                                               << true << 31 << "";
        QTest::newRow("notice with result 0") << 55709 << QByteArray(R"({"nResultCode":0,"nIsRecording":1,"nRecordID":31})")
                                              << false << false << 0 << "";
        QTest::newRow("notice, stopped") << 55709 << QByteArray(R"({"nResultCode":-1,"nIsRecording":0,"nRecordID":31})")
                                         << true << false << 0 << "";
    }

    void recording()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        QFETCH(bool, recordingBefore);
        QFETCH(bool, recordingAfter);
        QFETCH(int, recordId);
        QFETCH(QString, notice);
        enterHearing(true, false, true, 3);
        centre()->meetingInfo().nRecordStatus = recordingBefore ? 1 : 0;
        centre()->meetingInfo().nRecordID = recordingBefore ? 9 : 0;
        centre()->setCallingUsers(KVUserList{called("clerk", 0), called("judge", 1)});
        KVMeetingWidget *w = open();
        emit centre()->meetingInfoChanged();
        QCOMPARE(w->isRecording(), recordingBefore);
        Ui::KVMeetingWidget *ui = w->form();

        // The press: begin with the two called users as fixed users in mode 5, or end by id.
        kvfake::Reset();
        ui->toolRecord->click();
        if (recordingBefore)
            QCOMPARE(argsOf("EndMeetingRecord"), QStringList{"D1,4401,9"});
        else
            QCOMPARE(argsOf("BeginMeetingRecord"), QStringList{"D1,4401,2,5"});
        QCOMPARE(w->isRecording(), recordingBefore);

        QSignalSpy states(centre(), &KVMeetingCenter::recordStatus);
        deliver(type, 1, json);
        QCOMPARE(w->isRecording(), recordingAfter);
        QCOMPARE(centre()->meetingInfo().nRecordID, recordId);
        // The page hears the state with every change of the look.
        if (recordingAfter != recordingBefore || type == 55214) {
            QVERIFY(!states.isEmpty());
            QCOMPARE(states.last().at(4).toInt(), recordingAfter ? 1 : 0);
            QCOMPARE(states.last().at(3).toString(), QString::number(recordId));
        } else {
            QVERIFY(states.isEmpty());
        }
        const QString icon = recordingAfter ? QStringLiteral("Image/tingzhiluxiang.png")
                                            : QStringLiteral("Image/meeting_record.png");
        for (QToolButton *b : {ui->toolRecord, w->shareScreenControl()->toolRecord})
            QCOMPARE(iconPicture(b->icon()), bundle(icon));
        QCOMPARE(ui->toolRecord->toolTip(), recordingAfter ? QStringLiteral("Click stop record")
                                                           : QStringLiteral("Click Record"));
        QCOMPARE(ui->labRecordTime->text(), recordingAfter ? QStringLiteral("recording...") : QStringLiteral("no record"));
        if (notice.isEmpty()) {
            QCOMPARE(m_driver->records().size(), 0);
        } else {
            QCOMPARE(m_driver->records().size(), 1);
            QCOMPARE(m_driver->last().text, notice);
        }
        if (recordingAfter && type == 55214)
            kvSaveScreenshot(w, QStringLiteral("meetingwidget_recording"));
    }

    // "Shared Screen" from a full-screen grid: the grid comes back, the right is asked after the
    // short wait, the capture starts with the desktop, the window takes its sharing look and
    // keeps the sharing bar and the participant panel out of the picture. Stop share takes the
    // normal look back after the wait.
    void sharingLookInAndOut()
    {
        enterHearing(true, false, true, 3);
        KVMeetingWidget *w = open();
        ShareScreenControl *bar = w->shareScreenControl();
        Ui::KVMeetingWidget *ui = w->form();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->enterFullScreen();
        QVERIFY(w->isGridFullScreen());
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        kvfake::OnCall("GetMeetingDesktopShareAuth", 55254, R"({"nResultCode":0})");
        kvfake::OnCall("StartCapture", 45013, kCaptureAnswer);
        ui->toolShareScreen->click();
        QVERIFY(!w->isGridFullScreen());
        QCOMPARE(kvfake::CallsNamed("GetMeetingDesktopShareAuth").size(), size_t(0)); // after the wait
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
        QCOMPARE(kvfake::CallsNamed("GetMeetingDesktopShareAuth").size(), size_t(1));
        QCOMPARE(kvfake::CallsNamed("StartCapture").size(), size_t(1));
        QVERIFY(ui->meetingLayout->sharingMode());
        QVERIFY(!w->floatControl()->isVisible());
        QVERIFY(!w->layoutChooser()->isVisible());
        QVERIFY(ui->toolSetting->isHidden());
        const auto filters = kvfake::CallsNamed("SetScreenCaptureFilterWins");
        QVERIFY(!filters.empty());
        const QString ids = QString::fromStdString(filters.back().args);
        for (QWidget *out : QList<QWidget *>{bar, w->currentUserWidget()}) {
            QVERIFY2(ids.contains(QString::number(out->winId())), qPrintable(ids));
            QCOMPARE(ids.count(QString::number(out->winId())), 1);
        }
        kvSaveScreenshot(bar, QStringLiteral("meetingwidget_sharing_bar"));
        // The screen as the share sees it, composed with the windows the journal names left out:
        // where the bar stands it shows what lies under it, never the bar.
        {
            QVERIFY(QTest::qWaitForWindowExposed(bar));
            QTest::qWait(100);
            std::vector<OrxHwnd> excluded;
            for (const QString &id : ids.section(QLatin1Char(']'), 0, 0).mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                excluded.push_back(OrxHwnd(id.toULongLong()));
            std::shared_ptr<IScapScreen> screen = ScapOpenScreen();
            QVERIFY(screen);
            int32_t sw = 0, sh = 0;
            QVERIFY(screen->GetScreenSize(&sw, &sh));
            QImage with(sw, sh, QImage::Format_RGB32), without(sw, sh, QImage::Format_RGB32);
            const auto compose = [&](QImage &into, const std::vector<OrxHwnd> &out) {
                ScapCanvas canvas{into.bits(), sw, sh, int32_t(into.bytesPerLine())};
                return screen->ComposeScreen(OrxRect{0, 0, sw, sh}, out.data(), int32_t(out.size()), canvas);
            };
            QVERIFY(compose(with, {}));
            QVERIFY(compose(without, excluded));
            without.save(kvScreenshotPath(QStringLiteral("meetingwidget_shared_picture")), "PNG");
            // The bar parks at once (its shrunk wait): its stop-share tab is what stays on screen.
            for (QWidget *out : QList<QWidget *>{bar->pushStopShare}) {
                const QPoint centre = out->mapToGlobal(out->rect().center());
                const QRgb own = with.pixel(centre) & 0xffffff;
                const QRgb shared = without.pixel(centre) & 0xffffff;
                QCOMPARE(own, out->grab().toImage().pixel(out->rect().center()) & 0xffffff);
                QVERIFY2(own != shared, qPrintable(out->objectName()));
            }
        }
        kvSaveScreenshot(w, QStringLiteral("meetingwidget_sharing"));

        // Stop share: the capture stops, the normal look comes back after the wait.
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        bar->pushStopShare->click();
        QCOMPARE(QString::fromStdString(kvfake::CallsNamed("StopCapture").at(0).args), QStringLiteral("2"));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kWaitMs);
        QVERIFY(!ui->meetingLayout->sharingMode());
        QVERIFY(w->floatControl()->isVisible());
        QVERIFY(!ui->toolSetting->isHidden());
        QCOMPARE(ui->stackedWidget->currentIndex(), 0);
        QVERIFY(!kvfake::CallsNamed("SetScreenCaptureFilterWins").empty());
    }

    // The picker grows beside the grid to its width, lists the windows once grown, and a
    // window picked from it asks for the desktop's share right.
    void pickerGrowsThenAsksTheDesktopRight()
    {
        enterHearing(true, false, true, 3);
        KVMeetingWidget *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        kvfake::Reset();
        w->onClickedShareScreen();
        QWidget *picker = w->enumProcessWindows();
        QVERIFY(picker->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(picker->width(), 235, kWaitMs);
        QCOMPARE(picker->height(), w->form()->meetingLayout->height());
        QTRY_VERIFY_WITH_TIMEOUT(!kvfake::CallsNamed("EnumTopWindows").empty(), kWaitMs);
        emit w->enumProcessWindows()->shareScreenClicked(4711);
        QVERIFY(!picker->isVisible());
        QCOMPARE(kvfake::CallsNamed("GetMeetingDesktopShareAuth").size(), size_t(1));
    }

    // The right refused: a notice, and the window keeps its normal look.
    void shareRightRefused()
    {
        enterHearing(true, false, true, 3);
        KVMeetingWidget *w = open();
        emit centre()->shareScreenRequset(5);
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(m_driver->last().text, QStringLiteral("get share screen rights fail."));
        QVERIFY(!w->shareScreenControl()->isVisible());
        QCOMPARE(kvfake::CallsNamed("StartCapture").size(), size_t(0));
    }

    // A window closed while the normal look's wait runs: the wait ends on nothing.
    void closedWhileTheRestoreWaits()
    {
        enterHearing(true, false, true, 3);
        QPointer<KVMeetingWidget> w = open();
        w->captureSourceChanged(2);
        delete w.data();
        QTest::qWait(kvIntervalMs(KVInterval::ShareRestoreDelay) * 4 + 20);
        QVERIFY(!w);
    }

    // The capture quality picks one of four pictures; a maximum of 0 keeps the last.
    void captureQuality()
    {
        enterHearing(false, false, true, 3);
        KVMeetingWidget *w = open();
        QLabel *signal = w->form()->labelSignal;
        const auto shown = [&] { return signal->pixmap() ? signal->pixmap()->toImage() : QImage(); };
        const auto image = [](const char *path) {
            return kvBundlePicture(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
        };
        const auto quality = [&](int cur, int max) {
            deliver(45401, 0, QStringLiteral(R"({"m_nCurQuality":%1,"m_nMaxQuality":%2})").arg(cur).arg(max).toUtf8());
            return shown().convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(quality(1, 4), image("Image/xinhao1.png"));
        QCOMPARE(quality(2, 4), image("Image/xinhao2.png"));
        QCOMPARE(quality(3, 4), image("Image/xinhao3.png"));
        QCOMPARE(quality(4, 4), image("Image/xinhao4.png"));
        QCOMPARE(quality(1, 0), image("Image/xinhao4.png"));
        QVERIFY(image("Image/xinhao1.png") != image("Image/xinhao4.png"));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    TstKVMeetingWidgetMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmeetingwidget_media.moc"
