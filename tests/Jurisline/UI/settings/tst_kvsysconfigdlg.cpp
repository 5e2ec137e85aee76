// The settings dialog on an X server with the fake SDK: its frame (six west tabs painted by the
// tab style, no Cancel, the close button taking the veil along), the meeting window's kept
// instance and the centre's closeOtherDlg; the Video Config page's capture types, court tree
// and IP-camera channels (the device manager against the python3 fake server), orientation and
// bitrate controls, the preview in the fake SDK's journal, and OK's rows read back with sqlite3;
// the Audio Config page's lists and tests (a private PulseAudio daemon with two null sinks), the
// level of captured sound, Play Config's interval, AuxiliaryFunc's switches and auto-start
// entry, the password change against the fake server, the version codes decoded with zbarimg
// and the MediaInfo table from the fake SDK's answers.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/settings/KVPasswordSettingsPage.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/widgets/KVProgressAudioControl.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "platform/autostart/autostart.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPointer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSoundEffect>
#include <cmath>
#include <QStandardItemModel>
#include <QTableView>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;

const char kTwoCameras[] = R"({"deviceList":[{"nID":0,"strName":"Front Camera"},{"nID":3,"strName":"Bench Camera"}]})";

// Two courts: the first with one room, the second with two rooms of devices.
const char kCourtTree[] = R"({"nDevListType":1,"courtList":[
 {"id":"c1","courtName":"First Court","roomList":[
  {"id":"r1","roomName":"Room 1","deviceList":[
   {"id":"d1","deviceName":"Gate","domainCode":"D","deviceCode":"E1","channelCode":"C1","streamCode":"S1"}]}]},
 {"id":"c2","courtName":"Second Court","roomList":[
  {"id":"r2","roomName":"Room 2","deviceList":[
   {"id":"d2","deviceName":"Judge","domainCode":"D","deviceCode":"E2","channelCode":"C2","streamCode":"S2"}]},
  {"id":"r3","roomName":"Room 3","deviceList":[
   {"id":"d3","deviceName":"Dock","domainCode":"D","deviceCode":"E3","channelCode":"C3","streamCode":"S3"},
   {"id":"d4","deviceName":"Witness","domainCode":"D","deviceCode":"E3","channelCode":"C4","streamCode":"S4"}]}]}]})";

QString sqlite(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::commonDatabasePath(), sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList calls(const char *name)
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::CallsNamed(name))
        out << QString::fromStdString(c.args);
    return out;
}

template <typename T> T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QStringList itemTexts(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList itemData(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemData(i).toString();
    return out;
}

QStringList tabTexts(QTabWidget *tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

QString window(KVSysConfigDlg *d) { return QString::number(child<QWidget>(d, "widgetPreview")->winId()); }

// The first n fields of a journalled argument list.
QString head(const QString &args, int n) { return args.split(QLatin1Char(',')).mid(0, n).join(QLatin1Char(',')); }

} // namespace

class TstKVSysConfigDlg : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // A private PulseAudio daemon: null sink "mic" (its monitor is the microphone) and null sink
    // "out" (the speaker); empty reason when it runs.
    QTemporaryDir m_pulseDir;
    QProcess m_pulse;
    QString m_pulseMissing;

    void startPulse()
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty()) {
            m_pulseMissing = "pulseaudio or pactl is not installed";
            return;
        }
        const QString socket = m_pulseDir.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_RUNTIME_PATH", m_pulseDir.path());
        env.insert("PULSE_STATE_PATH", m_pulseDir.path());
        m_pulse.setProcessEnvironment(env);
        m_pulse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                     "-L", "module-null-sink sink_name=mic", "-L", "module-null-sink sink_name=out",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        if (!m_pulse.waitForStarted(5000) || !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000)) {
            m_pulseMissing = "the private PulseAudio daemon did not start";
            return;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        for (const QStringList &args : {QStringList{"set-default-source", "mic.monitor"},
                                        QStringList{"set-default-sink", "out"}}) {
            QProcess pactl;
            pactl.start("pactl", args);
            if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
                m_pulseMissing = "pactl could not set up the private daemon";
        }
    }

    // A dialog as its openers make it: without parent (the main window's) or as the kept child
    // of a window (the meeting window's, hidden until shown); the page's court tree connected.
    KVSysConfigDlg *make(QWidget *parent = nullptr)
    {
        auto *d = new KVSysConfigDlg(parent);
        connect(KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfo, d,
                &KVSysConfigDlg::onDeviceListInfoResponse);
        if (parent) {
            d->resize(720, 680);
            d->setProperty("canMove", true);
            d->hide();
        }
        return d;
    }

    KVSysConfigDlg *open()
    {
        KVSysConfigDlg *d = make();
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            qWarning("dialog not exposed");
        // The show-delay pass (mask, first preview).
        if (!QTest::qWaitFor([d] { return !d->mask().isEmpty(); }, kWaitMs))
            qWarning("no show-delay pass");
        return d;
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        kvSetApplicationFont();
        // Before Qt's audio plugin looks for a sound server.
        startPulse();
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void cleanupTestCase()
    {
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            if (!m_pulse.waitForFinished(5000))
                m_pulse.kill();
        }
    }

    void init()
    {
        kvfake::Reset();
        kvfake::SetCameraList(kTwoCameras);
        QCOMPARE(sqlite("DELETE FROM T_VIDEO_SOURCE_CONFIG; DELETE FROM T_PLAY_PARAM_CONFIG; "
                        "DELETE FROM T_AUDIO_SOURCE_CONFIG; DELETE FROM T_AECM_CONFIG;"),
                 QString());
        KVVideoSourceInfo::instance()->reloadForTest();
        KVPlayParamConfigInfo::instance()->reloadForTest();
        KVAudioSourceInfo::instance()->reloadForTest();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->bIpcPermission = true;
        mine->strQELDomainCode = QStringLiteral("DOM");
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = 9100;
    }

    void cleanup()
    {
        QList<QPointer<QWidget>> left;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVSysConfigDlg *>(w) || qobject_cast<UIOpacityWidget *>(w))
                left << w;
        for (const QPointer<QWidget> &w : left)
            delete w.data();
        QCOMPARE(m_driver->unanswered(), 0);
    }

    // The main window's instance: six tabs, Video Config first, no Password and no Cancel; the
    // west tabs in the tab style (the selected one's right edge blue); the close button closes
    // the dialog (deleted) and, through configWindowClose, the veil.
    void frameOfTheMainWindowInstance()
    {
        QWidget host;
        host.resize(1000, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QPointer<UIOpacityWidget> veil = new UIOpacityWidget();
        veil->setAttribute(Qt::WA_DeleteOnClose);
        veil->setColour(QColor(QStringLiteral("gray")));
        veil->setOpacity(0.3);
        veil->setGeometry(host.geometry());
        QPointer<KVSysConfigDlg> d = make();
        connect(veil.data(), &UIOpacityWidget::paintOver, d.data(), &QWidget::show);
        connect(d.data(), &KVSysConfigDlg::configWindowClose, veil.data(), &QWidget::close);
        veil->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), kWaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(d.data()));
        QTRY_VERIFY_WITH_TIMEOUT(!d->mask().isEmpty(), kWaitMs);

        QCOMPARE(d->size(), QSize(800, 699));
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!d->property("canMove").isValid());
        auto *tabs = child<QTabWidget>(d, "tabWidget");
        QCOMPARE(tabTexts(tabs), (QStringList{"Video Config", "Audio Config", "Play Config", "AuxiliaryFunc",
                                              "Version", "MediaInfo"}));
        QCOMPARE(tabs->currentWidget(), child<QWidget>(d, "videoConfigTab"));
        QCOMPARE(tabs->indexOf(child<QWidget>(d, "passwordTab")), -1);
        QCOMPARE(tabs->tabPosition(), QTabWidget::West);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (QPushButton *b : d->findChildren<QPushButton *>())
                QVERIFY2(!(b->text() == "Cancel" && b->isVisible()), qPrintable(b->objectName()));
        }
        tabs->setCurrentIndex(0);
        QVERIFY(!child<QWidget>(d, "radioButtonTCP")->isVisible());
        QVERIFY(!child<QWidget>(d, "labelTransportType")->isVisible());

        QTabBar *bar = tabs->tabBar();
        // 95 px wide, or as wide as the widest name needs.
        QCOMPARE(bar->tabRect(0).height(), 30);
        QVERIFY(bar->tabRect(0).width() >= 95);
        QTest::qWait(50);
        const QImage shot = d->grab().toImage();
        const auto hasColour = [&](int tab, const QColor &colour) {
            const QRect r = bar->tabRect(tab);
            const QPoint at = bar->mapTo(d.data(), QPoint(r.right(), r.center().y()));
            for (int dx = -2; dx <= 1; ++dx)
                if (shot.pixelColor(at + QPoint(dx, 0)) == colour)
                    return true;
            return false;
        };
        QVERIFY(hasColour(0, QColor(67, 134, 250)));
        QVERIFY(!hasColour(1, QColor(67, 134, 250)));
        QVERIFY(hasColour(1, QColor(232, 237, 243)));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(kvScreenshotPath("kvsysconfigdlg_video")));

        QTest::mouseClick(child<QPushButton>(d, "btnClose"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull() && veil.isNull(), kWaitMs);
    }

    // The meeting window's kept instance: its camera entry shows Video Config, microphone and
    // speaker Audio Config; the close button only hides it, and the next opening shows the values
    // as they were left. closeOtherDlg closes the main window's instance and hides this one.
    void keptInstanceOfTheMeetingWindow()
    {
        QWidget meeting;
        meeting.resize(1200, 800);
        meeting.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meeting));
        QPointer<KVSysConfigDlg> kept = make(&meeting);
        QCoreApplication::processEvents();
        QVERIFY(!kept->isVisible());

        struct Entry {
            const char *name;
            int tab;
        };
        for (const Entry &entry : {Entry{"camera", 0}, Entry{"microphone", 1}, Entry{"speaker", 1}}) {
            if (kept->isHidden())
                kept->show();
            kept->setCurrentTab(entry.tab);
            QVERIFY(QTest::qWaitForWindowExposed(kept.data()));
            // The opener's 680 px height; the width no less than the pages need (the video page's
            // two columns with the fixed 320 px preview are wider than 720 px in this font).
            QCOMPARE(kept->height(), 680);
            QVERIFY(kept->width() >= 720);
            QCOMPARE(kept->currentTab(), entry.tab);
            QCOMPARE(child<QTabWidget>(kept, "tabWidget")->currentWidget(),
                     child<QWidget>(kept, entry.tab == 0 ? "videoConfigTab" : "audioConfigTab"));
            if (entry.tab == 0) {
                // The first preview was due while hidden: the first showing starts it.
                QTRY_COMPARE_WITH_TIMEOUT(calls("StartCapture").size(), 1, kWaitMs);
                child<QCheckBox>(kept, "checkBoxQos")->setChecked(false);
                child<QComboBox>(kept, "comboBoxRotate")->setCurrentIndex(2);
                QVERIFY(kvSaveScreenshot(kept.data(), "kvsysconfigdlg_meeting_camera"));
            }
            QTest::mouseClick(child<QPushButton>(kept, "btnClose"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!kept.isNull() && kept->isHidden(), kWaitMs);
            QCOMPARE(calls("StopCapture"), QStringList{"-1"});
        }
        // Shown again, the preview waits for the page or the source to change.
        QCOMPARE(calls("StartCapture").size(), 1);
        kept->show();
        kept->setCurrentTab(0);
        QVERIFY(!child<QCheckBox>(kept, "checkBoxQos")->isChecked());
        QCOMPARE(child<QComboBox>(kept, "comboBoxRotate")->currentText(), QStringLiteral("180"));

        QPointer<KVSysConfigDlg> free = open();
        QSignalSpy closed(free.data(), &KVSysConfigDlg::configWindowClose);
        emit KVMeetingCenter::instance()->closeOtherDlg();
        QTRY_VERIFY_WITH_TIMEOUT(free.isNull(), kWaitMs);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!kept.isNull());
        QVERIFY(kept->isHidden());
    }

    // The capture type box by the session's permission and the stored type (type 2 without the
    // permission becomes 0 in memory, unsaved).
    void captureTypeByPermission_data()
    {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("typeAfter");
        QTest::newRow("no permission, stored 2") << false << 2 << QStringList{"Local Camera"} << 0 << 0;
        QTest::newRow("permission, stored 2") << true << 2 << QStringList{"Local Camera", "Internet Camera"} << 1 << 2;
        QTest::newRow("permission, stored 0") << true << 0 << QStringList{"Local Camera", "Internet Camera"} << 0 << 0;
    }
    void captureTypeByPermission()
    {
        QFETCH(bool, permitted);
        QFETCH(int, storedType);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        QFETCH(int, typeAfter);
        KVVideoSourceInfo::instance()->setVideoSourceType(storedType);
        KVVideoSourceInfo::instance()->save();
        KVMineInfo::instance()->bIpcPermission = permitted;
        KVSysConfigDlg *d = open();
        auto *type = child<QComboBox>(d, "comboBoxCaptureType");
        QCOMPARE(itemTexts(type), items);
        QCOMPARE(type->currentIndex(), current);
        QCOMPARE(KVVideoSourceInfo::instance()->videoSourceType(), typeAfter);
        QCOMPARE(sqlite("SELECT VideoSourceType FROM T_VIDEO_SOURCE_CONFIG"), QString::number(storedType));
        // The local camera list, the stored camera selected.
        if (current == 0)
            QCOMPARE(itemTexts(child<QComboBox>(d, "comboBoxVideoSource")),
                     (QStringList{"Front Camera", "Bench Camera"}));
    }

    // The page's court tree fills court, room and device and selects the stored values; the
    // five court widgets show only for an IP camera; local camera lists the cameras again.
    void courtTreeFillsAndSelects()
    {
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(2);
        video->setCourt("c2");
        video->setCourtRoom("r3");
        video->setVideoSourceValue("D-E3-C4-S4");
        QSignalSpy asked(KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfoRequest);
        KVSysConfigDlg *d = open();
        QCOMPARE(asked.size(), 1);
        auto *court = child<QComboBox>(d, "comboBoxCourt");
        auto *room = child<QComboBox>(d, "comboBoxCourtRoom");
        auto *source = child<QComboBox>(d, "comboBoxVideoSource");
        QVERIFY(!court->isVisible());

        emit KVMeetingCenter::instance()->deviceListInfo(QString::fromUtf8(kCourtTree));
        for (const char *name : {"labelCourt", "comboBoxCourt", "labelCourtRoom", "comboBoxCourtRoom",
                                 "labelVideoSourceName"})
            QVERIFY2(child<QWidget>(d, name)->isVisible(), name);
        QCOMPARE(itemTexts(court), (QStringList{"First Court", "Second Court"}));
        QCOMPARE(court->currentData().toString(), QStringLiteral("c2"));
        QCOMPARE(itemTexts(room), (QStringList{"Room 2", "Room 3"}));
        QCOMPARE(room->currentData().toString(), QStringLiteral("r3"));
        QCOMPARE(itemTexts(source), (QStringList{"Dock", "Witness"}));
        QCOMPARE(itemData(source), (QStringList{"D-E3-C3-S3", "D-E3-C4-S4"}));
        QCOMPARE(source->currentText(), QStringLiteral("Witness"));
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_court_tree"));

        // Another court: its rooms and the first room's devices.
        court->setCurrentIndex(0);
        QCOMPARE(itemTexts(room), (QStringList{"Room 1"}));
        QCOMPARE(itemData(source), (QStringList{"D-E1-C1-S1"}));

        auto *type = child<QComboBox>(d, "comboBoxCaptureType");
        type->setCurrentIndex(0);
        QVERIFY(!court->isVisible());
        QCOMPARE(itemTexts(source), (QStringList{"Front Camera", "Bench Camera"}));
        // A court tree while the local camera is chosen keeps the widgets hidden.
        emit KVMeetingCenter::instance()->deviceListInfo(QString::fromUtf8(kCourtTree));
        QVERIFY(!court->isVisible());
        QCOMPARE(itemTexts(source), (QStringList{"Front Camera", "Bench Camera"}));
        // Back to the IP camera: the stored court and room again, the room's first device chosen.
        type->setCurrentIndex(1);
        QVERIFY(court->isVisible());
        QCOMPARE(court->currentData().toString(), QStringLiteral("c2"));
        QCOMPARE(room->currentData().toString(), QStringLiteral("r3"));
        QCOMPARE(source->currentText(), QStringLiteral("Dock"));
    }

    // List type 2: the device list is asked of the integration server with the session's domain
    // code; its channels are listed "D-E-C-S", or "D-E-C" without streams, and a second answer
    // appends them again.
    void ipCameraDeviceList()
    {
        JlFakeServer server;
        QVERIFY(server.isRunning());
        const QString path = QStringLiteral("/qel/httpjson/get_domain_device_list");
        const QJsonObject answer = QJsonDocument::fromJson(R"({"nResultCode":0,"nTotalSize":1,"deviceList":[
            {"strDomainCode":"D","strDeviceCode":"E","strDeviceName":"Box","channelList":[
             {"strDomainCode":"D","strDeviceCode":"E","strChannelCode":"C","strChannelName":"Hall",
              "streamList":[{"strStreamCode":"S"},{"strStreamCode":"T"}]},
             {"strDomainCode":"D","strDeviceCode":"E","strChannelCode":"K","strChannelName":"Door"}]}]})")
                                       .object();
        server.answer(path, answer);
        server.answer(QStringLiteral("/qel/httpjson/get_recording_device_list"), QJsonObject{{"nResultCode", 0}});
        KVMineInfo::instance()->strQelHttpUrl = server.baseUrl();
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(2);
        video->setVideoSourceValue("D-E-K");
        KVSysConfigDlg *d = open();
        auto *source = child<QComboBox>(d, "comboBoxVideoSource");

        const QString listType2 = QStringLiteral(R"({"nDevListType":2})");
        emit KVMeetingCenter::instance()->deviceListInfo(listType2);
        QVERIFY(!child<QWidget>(d, "comboBoxCourt")->isVisible());
        // Until the answer the box holds the cameras the page was filled with.
        QTRY_COMPARE_WITH_TIMEOUT(itemData(source), (QStringList{"D-E-C-S", "D-E-K"}), kWaitMs);
        QCOMPARE(itemTexts(source), (QStringList{"Hall", "Door"}));
        QCOMPARE(source->currentData().toString(), QStringLiteral("D-E-K"));
        // The device manager follows a listing with one for the recorded streams.
        auto listings = [&server, &path] {
            QVector<JlRecordedRequest> out;
            for (const JlRecordedRequest &r : server.requests())
                if (r.path == path)
                    out << r;
            return out;
        };
        QCOMPARE(listings().size(), 1);
        const JlRecordedRequest request = listings().first();
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value("strDomainCode").toString(), QStringLiteral("DOM"));

        // Kept as the page has it: every answer appends.
        emit KVMeetingCenter::instance()->deviceListInfo(listType2);
        QTRY_COMPARE_WITH_TIMEOUT(itemData(source), (QStringList{"D-E-C-S", "D-E-K", "D-E-C-S", "D-E-K"}), kWaitMs);

        // An error answer adds nothing; the box is rebuilt from the channels held.
        server.answer(path, QJsonObject{{"nResultCode", 5}, {"strResultDescribe", "no"}});
        emit KVMeetingCenter::instance()->deviceListInfo(listType2);
        QTRY_COMPARE_WITH_TIMEOUT(listings().size(), 3, kWaitMs);
        QTest::qWait(100);
        QCOMPARE(source->count(), 4);
    }

    // The stored orientation 529 (0 degrees, mirrored, 16:9); every change is applied to the
    // running capture at once through property 7; the bitrate slider only for "Define".
    void orientationAndBitrate()
    {
        KVVideoSourceInfo::instance()->setVideoOrientation(529);
        KVSysConfigDlg *d = open();
        auto *rotate = child<QComboBox>(d, "comboBoxRotate");
        auto *scale = child<QComboBox>(d, "comboBoxScale");
        auto *mirror = child<QCheckBox>(d, "checkBoxMirror");
        QCOMPARE(rotate->currentText(), QStringLiteral("0"));
        QCOMPARE(scale->currentText(), QStringLiteral("16:9"));
        QVERIFY(mirror->isChecked());

        struct Step {
            std::function<void()> act;
            int orientation;
        };
        const Step steps[] = {
            {[&] { rotate->setCurrentIndex(rotate->findText("270")); }, 0x213},
            {[&] { scale->setCurrentIndex(scale->findText("1:1")); }, 0x413},
            {[&] { mirror->setChecked(false); }, 0x403},
        };
        for (const Step &step : steps) {
            kvfake::Reset();
            step.act();
            QCOMPARE(calls("SetCaptureProperty"), QStringList{QStringLiteral("7,%1,0,1").arg(step.orientation)});
            QCOMPARE(KVVideoSourceInfo::instance()->videoOrientation(), step.orientation);
        }
        QCOMPARE(KVVideoSourceInfo::instance()->videoOrientation(), 0x403);
        QCOMPARE(sqlite("SELECT count(*) FROM T_VIDEO_SOURCE_CONFIG"), QStringLiteral("0")); // not saved

        auto *bitrate = child<QComboBox>(d, "comboBoxBitrate");
        auto *slider = child<QWidget>(d, "widgetSlider");
        QCOMPARE(itemTexts(bitrate), (QStringList{"Low", "Middle", "High", "Define"}));
        for (int i = 0; i < bitrate->count(); ++i) {
            bitrate->setCurrentIndex(i);
            QCOMPARE(slider->isVisible(), bitrate->currentText() == "Define");
        }
        bitrate->setCurrentIndex(bitrate->findText("Define"));
        child<QSlider>(d, "sliderBitrate")->setValue(98);
        QCOMPARE(child<QLabel>(d, "labelBitrateValue")->text(), QStringLiteral("98 kbps"));
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_define_bitrate"));
    }

    // The camera preview in the journal: a capture the page starts with its level (2K and 4K as
    // level 0's record raised), or only the preview window added to a capture already running;
    // nothing while another business holds the capture. Leaving the tab stops what the page
    // started (never a running capture), coming back starts it again, closing stops it.
    void cameraPreview_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("dual");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("defaults"); // GetDefaultCaptureParams, empty: none
        QTest::addColumn<QString>("capture");  // StartCapture's head with WIN for the preview, empty: none
        QTest::newRow("720P") << 1 << 0 << false << 0 << "0,1" << "1,3,65,WIN,3,640,480,640,480,1024,0,0,640,480,1024";
        QTest::newRow("2K") << 4 << 0 << false << 0 << "0,0"
                            << "1,3,65,WIN,3,2048,1080,2048,1080,4096,0,0,2048,1080,4096";
        QTest::newRow("4K dual stream") << 5 << 1 << false << 0 << "0,0"
                                        << "1,3,8257,WIN,3,3840,2160,3840,2160,10240,0,0,3840,2160,10240";
        QTest::newRow("capture running") << 1 << 0 << true << 0 << "" << "";
        QTest::newRow("meeting holds the capture") << 1 << 0 << false << int(SDK_OPERATION_JOIN_MEETING) << "" << "";
    }
    void cameraPreview()
    {
        QFETCH(int, level);
        QFETCH(int, dual);
        QFETCH(bool, running);
        QFETCH(int, service);
        QFETCH(QString, defaults);
        QFETCH(QString, capture);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue("3");
        video->setVideoSourceCaptureLevel(level);
        video->setDualStream(dual);
        kvfake::SetCaptureStarted(running);
        kvfake::SetServiceType(service);
        QPointer<KVSysConfigDlg> d = open();
        QCOMPARE(child<QComboBox>(d, "comboBoxVideoSource")->currentText(), QStringLiteral("Bench Camera"));
        const QString win = window(d);
        const QString add = QStringLiteral("12,1,%1,1").arg(win);
        const QString remove = QStringLiteral("12,0,%1,1").arg(win);
        const QStringList started = calls("StartCapture");
        QTRY_COMPARE_WITH_TIMEOUT(calls("StartCapture").size(), capture.isEmpty() ? 0 : 1, kWaitMs);
        if (!capture.isEmpty()) {
            QCOMPARE(calls("GetDefaultCaptureParams"), QStringList{defaults});
            // The first field is the play session the SDK handed out: whatever comes next in
            // this process, so only its being one is checked.
            const QString got = head(calls("StartCapture").first(), 15);
            QVERIFY2(got.section(',', 0, 0).toInt() > 0, qPrintable(got));
            QCOMPARE(got.section(',', 1), QString(capture).replace("WIN", win).section(',', 1));
        }
        QCOMPARE(calls("SetCaptureProperty").contains(add), running);

        auto *tabs = child<QTabWidget>(d, "tabWidget");
        tabs->setCurrentIndex(1);
        QVERIFY(!child<QWidget>(d, "widgetPreview")->isVisible());
        QCOMPARE(calls("StopCapture"), capture.isEmpty() ? QStringList() : QStringList{"-1"});
        QCOMPARE(calls("SetCaptureProperty").contains(remove), running);
        tabs->setCurrentIndex(0);
        QCOMPARE(calls("StartCapture").size(), capture.isEmpty() ? 0 : 2);
        QCOMPARE(calls("SetCaptureProperty").count(add), running ? 2 : 0);

        d->close();
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), kWaitMs);
        QCOMPARE(calls("StopCapture").size(), capture.isEmpty() ? 0 : 2);
        QCOMPARE(calls("SetCaptureProperty").count(remove), running ? 2 : 0);
    }

    // An IP camera previews through a muted play of its key (flags 0x200e); the audio preview
    // switch unmutes it and is saved at once; leaving the tab stops the play.
    void ipCameraPreview()
    {
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(2);
        video->setCourt("c1");
        video->setCourtRoom("r1");
        video->setVideoSourceValue("D-E1-C1-S1");
        KVPlayParamConfigInfo::instance()->setStretchType(1);
        kvfake::SeedPlaySession(700);
        KVSysConfigDlg *d = open();
        QVERIFY(calls("StartPlayMedia").isEmpty()); // the court tree is not there yet
        emit KVMeetingCenter::instance()->deviceListInfo(QString::fromUtf8(kCourtTree));
        const QStringList plays = calls("StartPlayMedia");
        QVERIFY(!plays.isEmpty());
        const QStringList play = plays.last().split(',');
        const QString session = play.at(0);
        QCOMPARE(play.mid(0, 14), (QStringList{session, "0", "2", "D-E1-C1-S1", "", window(d), "1", "0", "1.000000",
                                               "127.0.0.1", "9100", "8206", "1", "0"}));
        // Every earlier preview play was stopped before the next one.
        QCOMPARE(calls("StopPlayBySessionID").size(), plays.size() - 1);
        QCOMPARE(calls("SetPlayProperty").last(), QStringLiteral("3,%1,1,0").arg(session));
        QVERIFY(calls("StartCapture").isEmpty());

        child<QCheckBox>(d, "audioPreviewButton")->setChecked(true);
        QCOMPARE(calls("SetPlayProperty").last(), QStringLiteral("3,%1,0,0").arg(session));
        QCOMPARE(sqlite("SELECT IsAudioPreview FROM T_VIDEO_SOURCE_CONFIG"), QStringLiteral("1"));

        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(2);
        QCOMPARE(calls("StopPlayBySessionID").last(), session);
    }

    // OK stores the page: a court-tree device with its court and room, the transport from the
    // group's checked button (TCP, id 3), the notice; the dialog stays open.
    void okStoresTheCourtDevice()
    {
        KVMineInfo::instance()->bIpcPermission = true;
        KVSysConfigDlg *d = open();
        emit KVMeetingCenter::instance()->deviceListInfo(QString::fromUtf8(kCourtTree));
        child<QComboBox>(d, "comboBoxCaptureType")->setCurrentIndex(1);
        child<QComboBox>(d, "comboBoxCourt")->setCurrentIndex(1);
        child<QComboBox>(d, "comboBoxCourtRoom")->setCurrentIndex(1);
        child<QComboBox>(d, "comboBoxVideoSource")->setCurrentIndex(1);
        auto *quality = child<QComboBox>(d, "comboBoxVideoQuality");
        quality->setCurrentIndex(quality->findText("1080P"));
        QTest::mouseClick(child<QPushButton>(d, "pushButtonVideoOK"), Qt::LeftButton);

        const QStringList row = sqlite("SELECT * FROM T_VIDEO_SOURCE_CONFIG").split('|');
        QCOMPARE(row.size(), 18);
        QCOMPARE(row.mid(0, 3), (QStringList{"2", "D-E3-C4-S4", "0"}));
        QCOMPARE(row.mid(15, 2), (QStringList{"c2", "r3"}));
        QCOMPARE(sqlite("SELECT TransportType FROM T_PLAY_PARAM_CONFIG"), QStringLiteral("3"));
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kWaitMs);
        QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
        QCOMPARE(m_driver->last().text, QStringLiteral("config Video source success!"));
        QCOMPARE(m_driver->last().timeout, 5000);
        QVERIFY(d->isVisible());
    }

    // No camera: the placeholder with data 0, and OK stores type 0 with the value "0".
    void okWithoutACamera()
    {
        kvfake::SetCameraList(R"({"deviceList":[]})");
        KVVideoSourceInfo::instance()->setVideoSourceValue("7");
        KVSysConfigDlg *d = open();
        auto *source = child<QComboBox>(d, "comboBoxVideoSource");
        QCOMPARE(itemTexts(source), QStringList{"[No Camera Device]"});
        QCOMPARE(source->currentData(), QVariant(0));
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_no_camera"));
        QTest::mouseClick(child<QPushButton>(d, "pushButtonVideoOK"), Qt::LeftButton);
        QCOMPARE(sqlite("SELECT VideoSourceType, VideoSourceValue FROM T_VIDEO_SOURCE_CONFIG"), QStringLiteral("0|0"));
    }

    // The patrol interval: digits only, five at most, at least 5 s; a refused one saves nothing.
    void playPatrolInterval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored"); // the row's interval, empty: no row
        QTest::addColumn<QString>("notice");
        QTest::newRow("4") << "4" << "4" << "" << "patrol time can not be less than 5s.";
        QTest::newRow("empty") << "" << "" << "" << "patrol time can not be less than 5s.";
        QTest::newRow("00005") << "00005" << "00005" << "5" << "Config Play parameter success!";
        QTest::newRow("six digits") << "123456" << "12345" << "12345" << "Config Play parameter success!";
        QTest::newRow("letters") << "7a" << "7" << "7" << "Config Play parameter success!";
    }
    void playPatrolInterval()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(QString, notice);
        KVSysConfigDlg *d = open();
        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::PlayPage);
        auto *interval = child<QLineEdit>(d, "lineEditPatorlInterval");
        QCOMPARE(interval->text(), QStringLiteral("10"));
        QCOMPARE(itemTexts(child<QComboBox>(d, "comboBoxStartTranscodeNum")).size(), 25);
        QCOMPARE(child<QComboBox>(d, "comboBoxStartTranscodeNum")->currentText(), QStringLiteral("9"));
        interval->clear();
        QTest::keyClicks(interval, typed);
        QCOMPARE(interval->text(), shown);
        const int before = m_driver->records().size();
        QTest::mouseClick(child<QPushButton>(d, "pushButtonPlayOK"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), before + 1, kWaitMs);
        QCOMPARE(m_driver->last().text, notice);
        const QString row = sqlite("SELECT * FROM T_PLAY_PARAM_CONFIG");
        QCOMPARE(row.isEmpty() ? QString() : row.split('|').value(4), stored);
    }

    // Auto run writes the desktop entry naming this program and unchecking removes it; an entry
    // of another program shows unchecked and checking replaces it. The other switches save at once.
    void auxiliarySwitches()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString entry = config.path() + "/autostart/Jurisline.desktop";
        QVERIFY(autostart::Write("Jurisline", "/opt/other install/jurisline"));
        {
            KVSysConfigDlg *d = open();
            auto *autoRun = child<QCheckBox>(d, "checkAutoRun");
            QVERIFY(!autoRun->isChecked());
            autoRun->setChecked(true);
            QCOMPARE(QString::fromStdString(autostart::ReadProgram("Jurisline")), QCoreApplication::applicationFilePath());
            child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::AuxiliaryPage);
            QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_auxiliary"));
            delete d;
        }
        KVSysConfigDlg *d = open();
        auto *autoRun = child<QCheckBox>(d, "checkAutoRun");
        QVERIFY(autoRun->isChecked());
        autoRun->setChecked(false);
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(sqlite("SELECT count(*) FROM T_VIDEO_SOURCE_CONFIG"), QStringLiteral("0")); // filling saved nothing

        struct Switch {
            const char *box;
            int column;
        };
        for (const Switch &sw : {Switch{"checkBoxMultiScreen", 8}, Switch{"checkBoxAutoAccept", 9},
                                 Switch{"checkBoxWaterMark", 10}, Switch{"checkBoxPlayTranscoding", 11},
                                 Switch{"checkBoxHideDisplayMeetingControl", 12}}) {
            auto *box = child<QCheckBox>(d, sw.box);
            for (bool on : {!box->isChecked(), box->isChecked()}) {
                box->setChecked(on);
                QCOMPARE(sqlite("SELECT * FROM T_VIDEO_SOURCE_CONFIG").split('|').value(sw.column),
                         on ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }
        qunsetenv("XDG_CONFIG_HOME");
    }

    // MediaInfo: the figures within one refresh of switching to the page; a play session's row
    // comes with its 45003 (updated in place by the next) and goes with its 45011.
    void mediaInformation()
    {
        kvSetIntervalScale(0.05);
        KVSysConfigDlg *d = open();
        kvSetIntervalScale(1.0);
        auto *table = child<QTableView>(d, "tableViewStreamInfo");
        const auto cell = [table](int row, int column) {
            return table->model()->index(row, column).data().toString();
        };
        QCOMPARE(table->model()->columnCount(), 11);
        QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Reslution"));
        // Once while the dialog was made, then not while another page is shown.
        QCOMPARE(calls("GetMediaInfo"), QStringList{"-1"});
        QTest::qWait(200);
        QCOMPARE(calls("GetMediaInfo").size(), 1);

        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::MediaInfoPage);
        QTRY_VERIFY_WITH_TIMEOUT(calls("GetMediaInfo").size() > 1, 1000);
        QCOMPARE(child<QLabel>(d, "labelCPUType")->text(), cpuName());
        QCOMPARE(child<QLabel>(d, "labelMemory")->text(), QStringLiteral("Memory %1GB").arg(totalMemoryGB()));
        for (const char *name : {"labelMyCPUValue", "labelTotalCPUValue", "labelMyMemoryValue", "labelTotalMemoryValue"})
            QVERIFY2(QRegularExpression("^[0-9]{1,3}%$").match(child<QLabel>(d, name)->text()).hasMatch(), name);

        const auto info = [](int session, int bitrate, const char *tip) {
            return QStringLiteral(R"({"m_nServiceSessionID":%1,"m_nBitRate":%2,"m_nFrameRate":25,"m_nLostPacketNum":3,)"
                                  R"("m_fLostPacketRate":1.5,"m_nVideoWidth":1280,"m_nVideoHeight":720,"m_strVideoType":"H264",)"
                                  R"("m_strAudioType":"OPUS","m_nASample":48000,"m_nChannels":2,"m_fTotalFlow":12.345,)"
                                  R"("m_strStreamTip":"%3"})")
                .arg(session)
                .arg(bitrate)
                .arg(tip)
                .toStdString();
        };
        kvfake::Emit(45003, 0, info(11, 900, "Bench"));
        kvfake::Emit(45003, 0, info(12, 700, "Dock"));
        kvfake::Emit(45003, 0, info(11, 1000, "Bench"));
        kvfake::Emit(45003, 0, info(0, 1, "nobody"));
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 2, kWaitMs);
        QStringList row;
        for (int c = 0; c < 11; ++c)
            row << cell(0, c);
        QCOMPARE(row, (QStringList{"Bench", "H264", "1280*720", "1000 kbps", "25", "1.50%", "12.35MB", "3", "OPUS",
                                   "48000", "2"}));
        QCOMPARE(cell(1, 0), QStringLiteral("Dock"));
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_media_info"));

        kvfake::Emit(45011, 0, R"({"m_nCode":0,"m_nServiceSessionID":11})");
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, kWaitMs);
        QCOMPARE(cell(0, 0), QStringLiteral("Dock"));
    }

    // The new password's strength, as the page shows it.
    void passwordStrength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("strength");
        QTest::newRow("three lower-case") << "abc" << "weak";
        QTest::newRow("six letters and digits") << "abc123" << "middle";
        QTest::newRow("with an upper-case") << "abC123" << "middle";
        QTest::newRow("all classes in six") << "aB3!xy" << "strong";
        QTest::newRow("all classes in four") << "aB3!" << "strong";
        QTest::newRow("empty") << "" << "";
    }
    void passwordStrength()
    {
        QFETCH(QString, password);
        QFETCH(QString, strength);
        KVSysConfigDlg *d = open();
        auto *field = child<QLineEdit>(d, "lineEditNewPassword");
        field->setText("x");
        field->setText(password);
        QCOMPARE(child<QLabel>(d, "labelPasswordStrength")->text(), strength);
    }

    // The change is checked before any request; a sent one carries the MD5 digests and the
    // session token; a password outside Latin-1 is refused.
    void passwordChange()
    {
        JlFakeServer server;
        QVERIFY(server.isRunning());
        const QString path = QStringLiteral("/wmt/httpjson/mod_user_pwd");
        server.answer(path, QJsonObject{{"nResultCode", 0}});
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strWmtIP = QStringLiteral("127.0.0.1");
        mine->nWmtPort = server.port();
        mine->strToken = QStringLiteral("token-1");
        mine->userInfo().strDomainCode = QStringLiteral("DOM");
        mine->userInfo().strUserID = QStringLiteral("u7");
        KVSysConfigDlg *d = open();
        auto *oldField = child<QLineEdit>(d, "lineEditOldPassword");
        auto *newField = child<QLineEdit>(d, "lineEditNewPassword");
        auto *confirm = child<QLineEdit>(d, "lineEditConfirmPassword");
        QVERIFY(!oldField->isEnabled());
        QCOMPARE(newField->echoMode(), QLineEdit::Password);
        const auto press = [&](const QString &o, const QString &n, const QString &c) {
            oldField->setText(o);
            newField->setText(n);
            confirm->setText(c);
            const int before = m_driver->records().size();
            QMetaObject::invokeMethod(d->findChild<KVPasswordSettingsPage *>(), "on_pushButtonPasswordOK_clicked");
            return QTest::qWaitFor([&] { return m_driver->records().size() > before; }, kWaitMs)
                       ? m_driver->last().text
                       : QString();
        };
        QCOMPARE(press("", "a", "a"), QStringLiteral("Please input old password"));
        QCOMPARE(press("a", "", "a"), QStringLiteral("Please input new password"));
        QCOMPARE(press("a", "b", ""), QStringLiteral("Please input confirm password"));
        QCOMPARE(press("a", "b", "c"), QStringLiteral("confirm password is not same with new password"));
        QCOMPARE(press("same", "same", "same"), QStringLiteral("old password cannot be same with new password"));
        QCOMPARE(press("old", QString::fromUtf8("pass中"), QString::fromUtf8("pass中")),
                 QStringLiteral("The new password may hold Latin characters only."));
        QVERIFY(server.requests().isEmpty());

        QCOMPARE(press("old", "password", "password"), QStringLiteral("User password modify succeed."));
        QCOMPARE(server.requests().size(), 1);
        const JlRecordedRequest request = server.requests().first();
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("X-Token"), QStringLiteral("token-1"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("strNewPassword").toString(), QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99"));
        QCOMPARE(body.value("strOldPassword").toString(), QStringLiteral("149603e6c03516362a8da23f624db945"));
        QCOMPARE(body.value("strUserID").toString(), QStringLiteral("u7"));
        QCOMPARE(body.value("strDomainCode").toString(), QStringLiteral("DOM"));
        QVERIFY(!request.body.contains("password"));

        server.answer(path, QJsonObject{{"nResultCode", 1010100005}, {"strResultDescribe", "wrong"}});
        QCOMPARE(press("old", "password", "password"), QStringLiteral("User password error."));
        server.answer(path, QJsonObject{{"nResultCode", 7}});
        QCOMPARE(press("old", "password", "password"), QStringLiteral("User password modify failed."));
        // Neither the typed passwords nor their digests reach the log.
        for (const kvfake::LogLine &l : kvfake::LogLines())
            for (const char *secret : {"5f4dcc3b5aa765d61d8327deb882cf99", "149603e6c03516362a8da23f624db945", "pass中"})
                QVERIFY2(!QString::fromStdString(l.text).contains(QString::fromUtf8(secret)), l.text.c_str());
    }

    // The three version files are fetched once from the file service; a "path" starting with "/"
    // is encoded after the base, a full address as it is, other characters percent-encoded; the
    // codes decode with zbarimg; the code area stays hidden.
    void versionCodes()
    {
        if (QStandardPaths::findExecutable("zbarimg").isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        JlFakeServer server;
        QVERIFY(server.isRunning());
        server.answer("/jurisLine/pc.version", QJsonObject{{"versionName", "1.2"}, {"path", "/files/pc.exe"}});
        server.answer("/jurisLine/android.version", QJsonObject{{"path", "https://example.org/app.apk"}});
        server.answer("/jurisLine/ios.version", QJsonObject{{"path", QString::fromUtf8("/files/版本.ipa")}});
        KVServerCfgInfo::instance()->setParam("FILE_SERVICE_IP", "127.0.0.1");
        KVServerCfgInfo::instance()->setParam("FILE_SERVICE_PORT", QString::number(server.port()));
        QCoreApplication::setApplicationVersion("V100R001B29_20210207_150000");
        KVSysConfigDlg *d = open();
        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::VersionPage);
        QVERIFY(!child<QWidget>(d, "VersionContentWidget")->isVisible());
        // The version, then the build date of the bundle's InitConfig.ini.
        const QString shown = child<QLabel>(d, "labelCurrentVersionValue")->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^V100R001B29_20210207_150000  \\d{4}-\\d{2}-\\d{2}$")).match(shown).hasMatch(),
                 qPrintable(shown));
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_version"));
        const QString base = server.baseUrl();
        struct Code {
            const char *label;
            QString text;
        };
        const Code codes[] = {{"labelQRCodePC", base + "/files/pc.exe"},
                              {"labelQRCodeAndroid", "https://example.org/app.apk"},
                              {"labelQRCodeIOS", base + "/files/%E7%89%88%E6%9C%AC.ipa"}};
        QTemporaryDir dir;
        for (const Code &code : codes) {
            auto *label = child<QLabel>(d, code.label);
            QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), kWaitMs);
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            // Enlarged with a white border, as a camera would see the printed code.
            QImage shot(pixmap.width() * 4 + 80, pixmap.height() * 4 + 80, QImage::Format_RGB32);
            shot.fill(Qt::white);
            QPainter(&shot).drawImage(QPoint(40, 40), pixmap.toImage().scaled(pixmap.size() * 4));
            const QString file = dir.filePath(QString::fromLatin1(code.label) + ".png");
            QVERIFY(shot.save(file));
            QProcess zbar;
            zbar.start("zbarimg", {"--raw", "-q", file});
            QVERIFY(zbar.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), code.text);
        }
        int gets = 0;
        for (const JlRecordedRequest &r : server.requests())
            gets += r.method == "GET";
        QCOMPARE(gets, 3);
        KVServerCfgInfo::instance()->clear();
    }

    // The microphone by its exact stored name (its id into memory), the speaker by position;
    // a name no longer listed selects nothing, and OK then stores an empty name and id 0.
    void audioDevices_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<int>("savedId");
        QTest::newRow("listed") << "Mic B" << 1 << "Mic B" << 4;
        QTest::newRow("gone") << "Mic Gone" << -1 << "" << 0;
        QTest::newRow("other case") << "mic b" << -1 << "" << 0;
    }
    void audioDevices()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, savedName);
        QFETCH(int, savedId);
        kvfake::SetMicList(R"({"deviceList":[{"nID":1,"strName":"Mic A"},{"nID":4,"strName":"Mic B"}]})");
        kvfake::SetAudioDeviceList(R"({"deviceList":[{"nID":0,"strName":"Speakers"},{"nID":2,"strName":"Headset"}]})");
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        audio->setAudioSourceValue(stored);
        audio->setMicID(9);
        audio->setAudioDeviceIndex(1);
        audio->setEnableAGC(true);
        audio->setEnableNS(false);
        KVSysConfigDlg *d = open();
        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::AudioPage);
        auto *mic = child<QComboBox>(d, "comboBoxMic");
        QCOMPARE(itemTexts(mic), (QStringList{"Mic A", "Mic B"}));
        QCOMPARE(mic->currentIndex(), index);
        if (index >= 0)
            QCOMPARE(audio->micID(), 4);
        QCOMPARE(child<QComboBox>(d, "comboBoxAudioDev")->currentText(), QStringLiteral("Headset"));
        QCOMPARE(child<QComboBox>(d, "comboBoxEncoder")->currentText(), QStringLiteral("OPUS"));
        QVERIFY(child<QCheckBox>(d, "checkBoxAudioGain")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "checkBoxAudioDenoise")->isChecked());
        QVERIFY(child<QCheckBox>(d, "checkBoxEchoCancel")->isChecked());
        if (index < 0)
            QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_audio"));

        child<QCheckBox>(d, "checkBoxEchoCancel")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(d, "pushButtonAudioOK"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, QStringLiteral("config Audio source success!"), kWaitMs);
        QCOMPARE(audio->audioSourceValue(), savedName);
        QCOMPARE(audio->micID(), savedId);
        QCOMPARE(audio->audioDeviceIndex(), 2); // the speaker item's data
        QCOMPARE(sqlite("SELECT AudioSourceValue FROM T_AUDIO_SOURCE_CONFIG"), savedName);
        QCOMPARE(sqlite("SELECT * FROM T_AECM_CONFIG"), QStringLiteral("0"));
    }

    // The speaker test toggles its button; the video page's OK stops it, releases the sound and
    // resets both test buttons.
    void speakerTestStoppedByVideoOk()
    {
        KVSysConfigDlg *d = open();
        auto *speaker = child<QPushButton>(d, "testAudioDev");
        auto *micro = child<QPushButton>(d, "testMicro");
        QCOMPARE(speaker->text(), QStringLiteral("test audio device"));
        QTest::mouseClick(speaker, Qt::LeftButton);
        QCOMPARE(speaker->text(), QStringLiteral("stop audio device"));
        QSoundEffect *sound = d->findChild<QSoundEffect *>();
        QVERIFY(sound);
        QCOMPARE(sound->source(), QUrl("qrc:/Sound/calling.wav"));
        QCOMPARE(sound->loopCount(), 100);
        micro->setText("stop test micro");
        QTest::mouseClick(child<QPushButton>(d, "pushButtonVideoOK"), Qt::LeftButton);
        QVERIFY(!d->findChild<QSoundEffect *>());
        QCOMPARE(speaker->text(), QStringLiteral("test audio device"));
        QCOMPARE(micro->text(), QStringLiteral("test micro"));
    }

    // The microphone test twice: running, then idle with both audio objects released. A device
    // name Qt does not list falls back to the default, named in the log.
    void microphoneTestTwice()
    {
        if (!m_pulseMissing.isEmpty())
            QSKIP(qPrintable(m_pulseMissing));
        kvfake::SetMicList(R"({"deviceList":[{"nID":7,"strName":"No Such Microphone"}]})");
        KVAudioSourceInfo::instance()->setAudioSourceValue("No Such Microphone");
        KVSysConfigDlg *d = open();
        auto *micro = child<QPushButton>(d, "testMicro");
        QTest::mouseClick(micro, Qt::LeftButton);
        QCOMPARE(micro->text(), QStringLiteral("stop test micro"));
        QCOMPARE(d->findChildren<QAudioInput *>().size(), 1);
        QCOMPARE(d->findChildren<QAudioOutput *>().size(), 1);
        bool logged = false;
        for (const kvfake::LogLine &l : kvfake::LogLines())
            logged = logged || QString::fromStdString(l.text).contains("\"No Such Microphone\" not listed");
        QVERIFY(logged);
        QTest::mouseClick(micro, Qt::LeftButton);
        QCOMPARE(micro->text(), QStringLiteral("test micro"));
        QVERIFY(d->findChildren<QAudioInput *>().isEmpty());
        QVERIFY(d->findChildren<QAudioOutput *>().isEmpty());
    }

    // The loop-back test on the private daemon: a 1 kHz tone played into the microphone's sink
    // lights the bar, silence leaves it dark.
    void microphoneLoopBack()
    {
        if (!m_pulseMissing.isEmpty())
            QSKIP(qPrintable(m_pulseMissing));
        kvfake::SetMicList(R"({"deviceList":[{"nID":0,"strName":"mic.monitor"}]})");
        kvfake::SetAudioDeviceList(R"({"deviceList":[{"nID":0,"strName":"out"}]})");
        KVAudioSourceInfo::instance()->setAudioSourceValue("mic.monitor");
        KVAudioSourceInfo::instance()->setAudioDeviceIndex(0);
        QTemporaryDir dir;
        // Three seconds of a 1 kHz tone at -6 dBFS, 48 kHz mono.
        QByteArray pcm;
        for (int i = 0; i < 3 * 48000; ++i) {
            const qint16 v = qint16(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
        QFile tone(dir.filePath("tone.raw"));
        QVERIFY(tone.open(QIODevice::WriteOnly));
        tone.write(pcm);
        tone.close();

        KVSysConfigDlg *d = open();
        child<QTabWidget>(d, "tabWidget")->setCurrentIndex(KVSysConfigDlg::AudioPage);
        auto *bar = child<KVProgressAudioControl>(d, "progressAudio");
        QTest::mouseClick(child<QPushButton>(d, "testMicro"), Qt::LeftButton);
        QCOMPARE(child<QPushButton>(d, "testMicro")->text(), QStringLiteral("stop test micro"));
        QTest::qWait(300);
        QVERIFY2(bar->level < 2700, qPrintable(QString::number(bar->level))); // silence: dark

        QProcess play;
        play.start("paplay", {"--raw", "--format=s16le", "--rate=48000", "--channels=1", "--device=mic", tone.fileName()});
        QVERIFY(play.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(bar->level >= 2700, 5000);
        QVERIFY(kvSaveScreenshot(d, "kvsysconfigdlg_microphone_test"));
        // Waiting without the event loop leaves more than the test's buffer pending: the test
        // drops it and reads on, so the bar follows the silence after the tone.
        QVERIFY(play.waitForFinished(15000));
        QTRY_VERIFY_WITH_TIMEOUT(bar->level < 2700, 5000);
        QTest::mouseClick(child<QPushButton>(d, "testMicro"), Qt::LeftButton);
        QCOMPARE(bar->level, quint16(0));
    }

    // The level of signed 16-bit samples on the bar's scale.
    void pcmLevel_data()
    {
        QTest::addColumn<QVector<qint16>>("samples");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QVector<qint16> sine(1600), square(1600), silence(1600, 0), alternating(1600);
        for (int i = 0; i < sine.size(); ++i) {
            sine[i] = qint16(std::lround(3276.7 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
            square[i] = (i / 8) % 2 ? 32767 : -32767;
            alternating[i] = i % 2 ? -1 : 0;
        }
        QTest::newRow("silence") << silence << 0 << 0;
        QTest::newRow("full-scale square") << square << 65534 << 65534;
        QTest::newRow("-20 dBFS sine") << sine << 4100 << 4240;
        QTest::newRow("0 and -1") << alternating << 1 << 1;
        QTest::newRow("no samples") << QVector<qint16>() << 0 << 0;
    }
    void pcmLevel()
    {
        QFETCH(QVector<qint16>, samples);
        QFETCH(int, low);
        QFETCH(int, high);
        QByteArray pcm;
        for (qint16 v : samples)
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        const int level = kvPcmLevel(pcm.constData(), pcm.size());
        QVERIFY2(level >= low && level <= high, qPrintable(QString::number(level)));
    }
};

QTEST_MAIN(TstKVSysConfigDlg)
#include "tst_kvsysconfigdlg.moc"
