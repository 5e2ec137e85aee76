// The pre-meeting check's dialog and its four pages on a private Xvfb with the fake SDK: the
// dialog's answers and what they store (read back with sqlite3); the speaker page's progress on
// ticks sent by hand; the microphone page on a private PulseAudio daemon (tones played into a null
// sink whose monitor is the microphone; skipped without the daemon) and its ring; the camera page
// in the SDK's journal; the network page against loopback listeners made by python3.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/checks/KVCheckAudioWidget.h"
#include "Jurisline/UI/checks/KVCheckMicroWidget.h"
#include "Jurisline/UI/checks/KVCheckNetWidget.h"
#include "Jurisline/UI/checks/KVCheckVideoWidget.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/checks/KVMicrophoneLoopback.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvpulse_daemon.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractEventDispatcher>
#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSoundEffect>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kWaitMs = 10000;
// Timers of the check never fire by themselves at this scale (the start waits 200 s): tests send
// the ticks they need.
constexpr double kFrozen = 1000;

QString sqlite(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::commonDatabasePath(), sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString storedAutoCheck() { return sqlite(QStringLiteral("SELECT IsAutoMeetingCheck FROM T_VIDEO_SOURCE_CONFIG;")); }

QStringList calls(const char *name)
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::CallsNamed(name))
        out << QString::fromStdString(c.args);
    return out;
}

QStringList allCallNames()
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::Journal())
        out << QString::fromStdString(c.name);
    return out;
}

template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Whether a head-row button's icon is the bundle's picture of the path.
bool showsPicture(QToolButton *tool, const char *path)
{
    const QImage picture = kvBundlePicture(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return !picture.isNull() &&
           tool->icon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == picture;
}

void sendTick(QObject *target, int timerId)
{
    QTimerEvent tick(timerId);
    QCoreApplication::sendEvent(target, &tick);
}

// 16 kHz mono PCM: a square wave of the given amplitude or a sine at `dbfs`.
QByteArray squareWave(int seconds, qint16 amplitude)
{
    QByteArray pcm(seconds * 16000 * 2, Qt::Uninitialized);
    for (int i = 0; i < seconds * 16000; ++i)
        qToLittleEndian<qint16>((i / 20) % 2 ? amplitude : qint16(-amplitude), pcm.data() + 2 * i);
    return pcm;
}

QByteArray sineWave(int seconds, double dbfs)
{
    const double amplitude = 32767 * std::pow(10.0, dbfs / 20);
    QByteArray pcm(seconds * 16000 * 2, Qt::Uninitialized);
    for (int i = 0; i < seconds * 16000; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(amplitude * std::sin(2 * M_PI * 400 * i / 16000.0))),
                                pcm.data() + 2 * i);
    return pcm;
}

// A python3 listener on 127.0.0.1 with the given backlog that never accepts; prints its port.
class Listener {
public:
    explicit Listener(int backlog)
    {
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import socket, sys\n"
                                        "s = socket.socket()\n"
                                        "s.bind(('127.0.0.1', 0))\n"
                                        "s.listen(%1)\n"
                                        "print(s.getsockname()[1], flush=True)\n"
                                        "sys.stdin.read()\n")
                             .arg(backlog)});
        if (m_process.waitForReadyRead(kWaitMs))
            m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    ~Listener()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A loopback port nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TstKVMeetingCheck : public QObject {
    Q_OBJECT
private:
    KVPulseDaemon m_pulse;
    QString m_pulseMissing;
    QPointer<KVMeetingCheck> m_check;

    KVMeetingCheck *open(bool startMeeting)
    {
        m_check = new KVMeetingCheck(nullptr, startMeeting);
        if (!QTest::qWaitForWindowExposed(m_check))
            qWarning("check not exposed");
        return m_check;
    }

    KVCheckNetWidget *netPage() { return m_check->findChild<KVCheckNetWidget *>(); }

    // The network page's text and button after its result.
    QString netOutcome()
    {
        auto *button = child<QPushButton>(m_check, "okTestNetButton");
        if (!QTest::qWaitFor([&] { return !button->isHidden(); }, kWaitMs))
            return QStringLiteral("<no result>");
        return child<QLabel>(m_check, "labelInfo")->text() + " | " + button->text();
    }

private slots:
    void initTestCase()
    {
        kvSetApplicationFont();
        // The microphone is the monitor of the sink "mic" (16 kHz mono, so tones arrive as made);
        // the loop-back plays into "out".
        if (!m_pulse.start({QStringLiteral("sink_name=mic rate=16000 channels=1 format=s16le"),
                            QStringLiteral("sink_name=out")},
                           QStringLiteral("out"), QStringLiteral("mic.monitor")))
            m_pulseMissing = m_pulse.reason();
        QVERIFY(KVLocalDatabase::createCommonDatabase());
    }

    void init()
    {
        kvSetIntervalScale(kFrozen);
        kvfake::Reset();
        QCOMPARE(sqlite(QStringLiteral("DELETE FROM T_VIDEO_SOURCE_CONFIG; DELETE FROM T_PLAY_PARAM_CONFIG; "
                                       "DELETE FROM T_AUDIO_SOURCE_CONFIG;")),
                 QString());
        KVVideoSourceInfo::instance()->reloadForTest();
        KVPlayParamConfigInfo::instance()->reloadForTest();
        KVAudioSourceInfo::instance()->reloadForTest();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = 9100;
        mine->userInfo().strUserName = QStringLiteral("judge");
    }

    void cleanup()
    {
        m_pulse.stopPlaying();
        delete m_check.data();
        kvSetIntervalScale(1);
    }

    // The dialog's answers, page by page: which page shows, what the head row marks, what is
    // stored and whether a meeting starts. "ok" confirms the page shown, "no" refuses it,
    // "net+" / "net-" stand for the network page's result, "jump" is the skip button.
    void answers_data()
    {
        QTest::addColumn<bool>("startMode");
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("meetings");
        QTest::addColumn<bool>("storedAfter");
        QTest::addColumn<bool>("visibleAfter");

        QTest::newRow("all four from auto check") << false << false << QStringList{"ok", "ok", "ok", "net+", "ok"} << 0 << true << false;
        QTest::newRow("all four for a meeting") << true << false << QStringList{"ok", "ok", "ok", "net+", "ok"} << 1 << true << false;
        QTest::newRow("no camera") << true << true << QStringList{"no"} << 0 << false << false;
        QTest::newRow("no listen") << true << true << QStringList{"ok", "no"} << 0 << false << false;
        QTest::newRow("no microphone") << true << true << QStringList{"ok", "ok", "no"} << 0 << false << false;
        QTest::newRow("failed network") << true << false << QStringList{"ok", "ok", "ok", "net-", "ok"} << 0 << false << false;
        QTest::newRow("failed network keeps a set switch") << true << true << QStringList{"ok", "ok", "ok", "net-", "ok"} << 0 << true << false;
        QTest::newRow("skip on the speaker page") << true << false << QStringList{"ok", "jump"} << 1 << false << false;
        QTest::newRow("skip without a meeting") << false << true << QStringList{"ok", "ok", "jump"} << 0 << true << false;
        QTest::newRow("skip while waiting") << true << false << QStringList{"jump"} << 1 << false << false;
    }
    void answers()
    {
        QFETCH(bool, startMode);
        QFETCH(bool, storedBefore);
        QFETCH(QStringList, steps);
        QFETCH(int, meetings);
        QFETCH(bool, storedAfter);
        QFETCH(bool, visibleAfter);
        KVVideoSourceInfo::instance()->setAutoMeetingCheck(storedBefore);
        KVVideoSourceInfo::instance()->save();
        KVMeetingCheck *check = open(startMode);
        QSignalSpy starts(check, &KVMeetingCheck::startMeeting);
        QSignalSpy videos(check, &KVMeetingCheck::checkVideo);
        auto *stack = child<QStackedWidget>(check, "stackedWidget");
        auto *audio = check->findChild<KVCheckAudioWidget *>();
        QCOMPARE(stack->currentIndex(), 0);
        const bool waiting = steps.first() == "jump";
        if (!waiting) {
            sendTick(check, check->startTimerId());
            QCOMPARE(videos.count(), 1);
        }
        const char *buttons[2][3] = {{"okTestVideoButton", "okTestAudioButton", "okTestMicroButton"},
                                     {"noTestVideoButton", "noTestAudioButton", "noTestMicroButton"}};
        for (const QString &step : steps) {
            const int page = stack->currentIndex();
            if (step == "jump") {
                QTest::mouseClick(child<QPushButton>(check, "jumpButton"), Qt::LeftButton);
            } else if (step == "net+" || step == "net-") {
                QCOMPARE(page, 3);
                emit netPage()->sigCheckNetStateResult(step == "net+");
                QCOMPARE(child<QPushButton>(check, "okTestNetButton")->text(), step == "net+" ? "Success" : "Failed");
            } else if (page == 3) {
                QTest::mouseClick(child<QPushButton>(check, "okTestNetButton"), Qt::LeftButton);
            } else {
                QTest::mouseClick(child<QPushButton>(check, buttons[step == "no"][page]), Qt::LeftButton);
                if (step == "ok") {
                    QCOMPARE(stack->currentIndex(), page + 1);
                    // The confirmed step's head button shows its done picture.
                    const char *tools[] = {"testVideoTool", "testAudioDeviceTool", "testMicroTool"};
                    const char *done[] = {"Image2/test_video_check.png", "Image2/test_audio_device_check.png",
                                          "Image2/test_micro_check.png"};
                    QVERIFY(showsPicture(child<QToolButton>(check, tools[page]), done[page]));
                    if (page == 0)
                        QVERIFY(audio->progressTimerId() != -1);
                }
            }
        }
        QCOMPARE(starts.count(), meetings);
        QCOMPARE(check->isVisible(), visibleAfter);
        QCOMPARE(KVVideoSourceInfo::instance()->isAutoMeetingCheck(), storedAfter);
        QCOMPARE(storedAutoCheck(), storedAfter ? QString("1") : QString("0"));
        // Whatever ended the check, nothing of it runs on: no start pending, no sound, no preview.
        QCOMPARE(check->startTimerId(), -1);
        QCOMPARE(audio->progressTimerId(), -1);
        QVERIFY(!audio->soundEffect());
        QVERIFY(!check->findChild<KVCheckVideoWidget *>()->isCapturing());
        if (waiting)
            QCOMPARE(videos.count(), 0);
    }

    // A hidden dialog reopened starts on the camera page with plain pictures; a shown one is
    // restarted only by its opener (the main window leaves it alone); closing by the window
    // system deletes it and stops the camera.
    void reopenAndClose()
    {
        KVMeetingCheck *check = open(false);
        sendTick(check, check->startTimerId());
        QTest::mouseClick(child<QPushButton>(check, "okTestVideoButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(check, "jumpButton"), Qt::LeftButton);
        QVERIFY(!check->isVisible());
        check->restartCheck(true);
        QVERIFY(check->isVisible());
        QVERIFY(check->isStartMode());
        QCOMPARE(child<QStackedWidget>(check, "stackedWidget")->currentIndex(), 0);
        QVERIFY(showsPicture(child<QToolButton>(check, "testVideoTool"), "Image2/test_video.png"));
        QVERIFY(showsPicture(child<QToolButton>(check, "testAudioDeviceTool"), "Image2/test_audio_device.png"));
        QVERIFY(check->startTimerId() != -1);
        QVERIFY(kvSaveScreenshot(check, "meeting_check_waiting"));

        kvfake::Reset();
        sendTick(check, check->startTimerId());
        QCOMPARE(calls("StartCapture").size(), 1);
        check->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_check.isNull(), kWaitMs);
        QCOMPARE(calls("StopCapture"), QStringList{"-1"});
    }

    // The speaker page's progress: 100 ticks of 120 ms walk "0:00" to "0:12", then it starts again.
    void speakerProgress()
    {
        KVMeetingCheck *check = open(false);
        auto *page = check->findChild<KVCheckAudioWidget *>();
        auto *elapsed = child<QLabel>(page, "labStartTime");
        auto *total = child<QLabel>(page, "labTotalTime");
        auto *slider = child<QSlider>(page, "horizontalSlider");
        QCOMPARE(total->text(), "0:10");
        QCOMPARE(slider->value(), 99);
        emit check->checkAudio();
        QPointer<QSoundEffect> sound = page->soundEffect();
        QVERIFY(sound);
        QCOMPARE(sound->loopCount(), 4);
        QCOMPARE(sound->source(), QUrl("qrc:/Sound/calling.wav"));
        QCOMPARE(elapsed->text(), "0:00");
        QCOMPARE(slider->value(), 0);
        QCOMPARE(total->text(), "0:12");
        const int timer = page->progressTimerId();
        QVERIFY(timer != -1);

        struct Step {
            int ticks;
            const char *text;
            int slider;
        };
        const Step steps[] = {{1, "0:00", 1}, {9, "0:01", 10}, {74, "0:10", 84}, {8, "0:11", 92}, {7, "0:11", 99}};
        for (const Step &s : steps) {
            for (int i = 0; i < s.ticks; ++i)
                sendTick(page, timer);
            QCOMPARE(elapsed->text(), QString(s.text));
            QCOMPARE(slider->value(), s.slider);
        }
        // The 100th tick shows the end ("0:12", 99) and starts the next pass at once.
        QStringList seenAtRestart;
        connect(slider, &QSlider::valueChanged, page,
                [&](int v) { seenAtRestart << QString("%1@%2").arg(elapsed->text()).arg(v); });
        sendTick(page, timer);
        QCOMPARE(seenAtRestart, QStringList{"0:12@0"});
        QCOMPARE(elapsed->text(), "0:00");
        QCOMPARE(page->soundEffect(), sound.data());
        QVERIFY(page->progressTimerId() != -1);
        QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(page).size(), 1);
        disconnect(slider, nullptr, page, nullptr);
        if (m_pulseMissing.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(sound->isPlaying(), kWaitMs);
        child<QStackedWidget>(check, "stackedWidget")->setCurrentWidget(page);
        QVERIFY(kvSaveScreenshot(check, "meeting_check_speaker"));

        // Stopped, the page drops its sound; started again it makes a new one at "0:00".
        for (int i = 0; i < 30; ++i)
            sendTick(page, page->progressTimerId());
        emit check->unCheckAudio();
        QVERIFY(sound.isNull());
        QCOMPARE(page->progressTimerId(), -1);
        QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(page).size(), 0);
        QCOMPARE(elapsed->text(), "0:03");
        emit check->checkAudio();
        QVERIFY(page->soundEffect());
        QCOMPARE(elapsed->text(), "0:00");
        QCOMPARE(slider->value(), 0);
    }

    void ringDots_data()
    {
        QTest::addColumn<int>("dot");
        QTest::addColumn<QRect>("rect");
        // Centre (372, 187), radius 98, 6-pixel dots, clockwise from the top.
        QTest::newRow("top") << 0 << QRect(369, 86, 6, 6);
        QTest::newRow("45 degrees") << 3 << QRect(438, 114, 6, 6);
        QTest::newRow("right") << 6 << QRect(467, 184, 6, 6);
        QTest::newRow("bottom") << 12 << QRect(369, 282, 6, 6);
        QTest::newRow("left") << 18 << QRect(271, 184, 6, 6);
        QTest::newRow("last") << 23 << QRect(343, 89, 6, 6);
    }
    void ringDots()
    {
        QFETCH(int, dot);
        QFETCH(QRect, rect);
        const QVector<QRect> dots = KVCheckMicroWidget::makeLevelDots();
        QCOMPARE(dots.size(), 24);
        QCOMPARE(dots.at(dot), rect);
    }

    void litDots_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("silence") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("2700") << 2700 << 0;
        QTest::newRow("2701") << 2701 << 1;
        QTest::newRow("5401") << 5401 << 2;
        QTest::newRow("half") << 32767 << 12;
        QTest::newRow("64800") << 64800 << 23;
        QTest::newRow("64801") << 64801 << 24;
        QTest::newRow("full") << 65535 << 24;
    }
    void litDots()
    {
        QFETCH(int, level);
        QFETCH(int, lit);
        QCOMPARE(KVCheckMicroWidget::litDots(quint16(level)), lit);
    }

    // The microphone page on the private sound server: the level of what the monitor of "mic"
    // hears, the capture and loop-back it keeps, and a stored speaker that is gone.
    void microphoneLevels()
    {
        if (!m_pulseMissing.isEmpty())
            QSKIP(qPrintable(m_pulseMissing));
        int monitor = -1;
        const QList<QAudioDeviceInfo> inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs.at(i).deviceName() == QLatin1String("mic.monitor"))
                monitor = i;
        QVERIFY2(monitor >= 0, "no mic.monitor among the inputs");
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        audio->setMicID(monitor);
        audio->setAudioDeviceIndex(0);
        KVMeetingCheck *check = open(false);
        auto *page = check->findChild<KVCheckMicroWidget *>();

        // Twice in a row: one capture, one loop-back, one repaint timer.
        emit check->checkMicro();
        emit check->checkMicro();
        QCOMPARE(page->findChildren<QAudioInput *>().size(), 1);
        QCOMPARE(page->findChildren<QAudioOutput *>().size(), 1);
        QCOMPARE(page->audioInput()->format().sampleRate(), 16000);
        QCOMPARE(page->audioInput()->format().channelCount(), 1);
        QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(page).size(), 1);
        QVERIFY(page->repaintTimerId() != -1);

        struct Tone {
            const char *name;
            QByteArray pcm;
            int lit;
        };
        const Tone tones[] = {{"full-scale square", squareWave(20, 32767), 24},
                              {"silence", QByteArray(20 * 32000, '\0'), 0},
                              {"-20 dBFS sine", sineWave(20, -20), 1}};
        for (const Tone &tone : tones) {
            QVERIFY(m_pulse.play(QStringLiteral("mic"), tone.pcm, 16000, 1));
            QVERIFY2(QTest::qWaitFor([&] { return KVCheckMicroWidget::litDots(page->level()) == tone.lit; }, kWaitMs),
                     qPrintable(QString("%1: level %2").arg(tone.name).arg(page->level())));
            if (tone.lit == 24) {
                child<QStackedWidget>(check, "stackedWidget")->setCurrentWidget(page);
                QVERIFY(kvSaveScreenshot(check, "meeting_check_microphone"));
            }
        }
        emit check->unCheckMicro();
        QCOMPARE(page->level(), quint16(0));
        QCOMPARE(page->findChildren<QAudioInput *>().size(), 0);
        QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(page).size(), 0);

        // A stored speaker position one past the outputs: the check ends without loop-back.
        audio->setAudioDeviceIndex(QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).size());
        emit check->checkMicro();
        QVERIFY(!page->audioInput());
        QVERIFY(!page->audioOutput());
        QCOMPARE(page->repaintTimerId(), -1);
        // A microphone position beyond the inputs: nothing starts.
        audio->setAudioDeviceIndex(0);
        audio->setMicID(inputs.size());
        emit check->checkMicro();
        QVERIFY(!page->audioInput());
        QCOMPARE(page->repaintTimerId(), -1);
    }

    // A loop-back whose devices do not open reports it and keeps nothing open: no capture runs
    // without its loop-back, and a second start begins from nothing.
    void loopbackThatCannotOpenKeepsNothing()
    {
        KVMicrophoneLoopback loopback;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!loopback.start(QAudioDeviceInfo(), QAudioDeviceInfo(), KVMicrophoneLoopback::pcmFormat(1)));
            QVERIFY(!loopback.isRunning());
            QVERIFY(!loopback.audioInput() && !loopback.audioOutput());
            QVERIFY(loopback.findChildren<QObject *>().isEmpty());
            QCOMPARE(loopback.level(), quint16(0));
        }
    }

    // The microphone page on ALSA's "pulse" device (ALSA's route to the private sound server):
    // Qt's ALSA back end leaves the device its start() returns to the caller, so a restart, a
    // stop and the page's end must each leave none behind.
    void microphoneOnAlsaLeavesNoDevice()
    {
        if (!m_pulseMissing.isEmpty())
            QSKIP(qPrintable(m_pulseMissing));
        const QList<QAudioDeviceInfo> inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        int mic = -1;
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs.at(i).realm() == QLatin1String("alsa") && inputs.at(i).deviceName() == QLatin1String("pulse"))
                mic = i;
        if (mic < 0)
            QSKIP("ALSA lists no \"pulse\" device here");
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        audio->setMicID(mic);
        audio->setAudioDeviceIndex(0);
        KVMeetingCheck *check = open(false);
        auto *page = check->findChild<KVCheckMicroWidget *>();

        QList<QPointer<QIODevice>> devices;
        auto start = [&] {
            emit check->checkMicro();
            devices << page->inputDevice() << page->outputDevice();
        };
        auto left = [&] {
            int n = 0;
            for (const QPointer<QIODevice> &d : devices)
                n += d ? 1 : 0;
            return n;
        };
        start();
        QVERIFY(page->inputDevice());
        start();
        emit check->unCheckMicro();
        QCOMPARE(left(), 0);
        start();
        QVERIFY(page->inputDevice());
        delete m_check.data();
        QCOMPARE(left(), 0);
    }

    // The camera page's preview as the SDK is asked for it.
    void cameraPreview_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("dual");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("defaults"); // GetDefaultCaptureParams(type, level)
        QTest::addColumn<QString>("fields");   // flags, media, camera, capture and both layers' sizes and rates
        QTest::newRow("level 0") << 0 << 0 << "3" << "0,0" << "65,3,3,640x480,640x480@1024,640x480@1024";
        QTest::newRow("level 3, dual") << 3 << 1 << "3" << "0,3" << "8257,3,3,640x480,640x480@1024,640x480@1024";
        QTest::newRow("level 4") << 4 << 0 << "1" << "0,0" << "65,3,1,2048x1080,2048x1080@4096,2048x1080@4096";
        QTest::newRow("level 5, dual") << 5 << 1 << "1" << "0,0" << "8257,3,1,3840x2160,3840x2160@10240,3840x2160@10240";
        QTest::newRow("not a number") << 1 << 0 << "front" << "0,1" << "65,3,0,640x480,640x480@1024,640x480@1024";
    }
    void cameraPreview()
    {
        QFETCH(int, level);
        QFETCH(int, dual);
        QFETCH(QString, camera);
        QFETCH(QString, defaults);
        QFETCH(QString, fields);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(camera);
        video->setVideoSourceCaptureLevel(level);
        video->setDualStream(dual);
        KVMeetingCheck *check = open(false);
        auto *page = check->findChild<KVCheckVideoWidget *>();
        auto *preview = child<QWidget>(page, "widgetPreview");
        kvfake::Reset();
        sendTick(check, check->startTimerId());
        QCOMPARE(calls("GetDefaultCaptureParams"), QStringList{defaults});
        const QStringList captures = calls("StartCapture");
        QCOMPARE(captures.size(), 1);
        const QStringList a = captures.first().split(',');
        QCOMPARE(a.at(3), QString::number(preview->winId()));
        const QString got = QStringList{a.at(2), a.at(1), a.at(4), a.at(5) + "x" + a.at(6),
                                        a.at(7) + "x" + a.at(8) + "@" + a.at(9),
                                        a.at(12) + "x" + a.at(13) + "@" + a.at(14)}
                                .join(',');
        QCOMPARE(got, fields);
        QVERIFY(page->isCapturing());
        if (level == 0)
            QVERIFY(kvSaveScreenshot(check, "meeting_check_camera"));
        // Confirmed: the capture stops and the speaker page starts.
        kvfake::Reset();
        QTest::mouseClick(child<QPushButton>(check, "okTestVideoButton"), Qt::LeftButton);
        QCOMPARE(allCallNames(), QStringList{"StopCapture"});
        QVERIFY(!page->isCapturing());
    }

    // A network camera plays its key from the media server, muted; other types show nothing;
    // stopping with nothing running asks the SDK for nothing; the area is centred in its row.
    void streamPreviewAndPlacement()
    {
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(2);
        video->setVideoSourceValue(QStringLiteral("KEY-7"));
        KVPlayParamConfigInfo::instance()->setStretchType(1);
        KVMineInfo::instance()->strQelIP = QStringLiteral("10.1.2.3");
        KVMeetingCheck *check = open(false);
        auto *page = check->findChild<KVCheckVideoWidget *>();
        auto *row = child<QWidget>(page, "previewVerticalWidget");
        auto *preview = child<QWidget>(page, "widgetPreview");
        kvfake::Reset();
        kvfake::SeedPlaySession(40);
        page->onCheckVideoPlay();
        QCOMPARE(page->previewSession(), 41);
        const QStringList a = calls("StartPlayMedia").value(0).split(',');
        QVERIFY(a.size() > 13);
        QCOMPARE(a.mid(0, 5), (QStringList{"41", "0", "2", "KEY-7", "judge"}));
        QCOMPARE(a.at(5), QString::number(preview->winId()));
        QCOMPARE(a.mid(6, 2), (QStringList{"1", "1"}));
        QCOMPARE(a.mid(9, 5), (QStringList{"10.1.2.3", "9100", "8206", "1", "0"}));
        QCOMPARE(calls("SetPlayProperty"), QStringList{"3,41,1,0"});
        page->videoSourceStopPreview();
        QCOMPARE(calls("StopPlayBySessionID"), QStringList{"41"});
        kvfake::Reset();
        page->videoSourceStopPreview();
        QCOMPARE(allCallNames(), QStringList());

        video->setVideoSourceType(1);
        struct Place {
            int rowWidth;
            int x;
        };
        for (const Place &p : {Place{600, 81}, Place{437, 0}, Place{400, -18}}) {
            row->resize(p.rowWidth, row->height());
            page->onCheckVideoPlay();
            QCOMPARE(preview->pos(), QPoint(p.x, 0));
        }
        QCOMPARE(allCallNames(), QStringList());
    }

    // The network page: the media server must resolve and take a connection on its port.
    void network_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("peer"); // "listener", "closed" or "full"
        QTest::addColumn<bool>("reached");
        QTest::newRow("no address") << "" << "listener" << false;
        QTest::newRow("localhost listening") << "localhost" << "listener" << true;
        QTest::newRow("127.0.0.1 listening") << "127.0.0.1" << "listener" << true;
        QTest::newRow("localhost, nothing listening") << "localhost" << "closed" << false;
        QTest::newRow("127.0.0.1, nothing listening") << "127.0.0.1" << "closed" << false;
        QTest::newRow("accept queue full") << "127.0.0.1" << "full" << false;
        QTest::newRow("unknown name") << "media.check.invalid" << "listener" << false;
    }
    void network()
    {
        QFETCH(QString, address);
        QFETCH(QString, peer);
        QFETCH(bool, reached);
        // The connect limit shrunk to 300 ms; the other timers of the check are not waited for.
        kvSetIntervalScale(0.1);
        Listener listener(peer == "full" ? 0 : 8);
        QVERIFY(listener.port() != 0);
        QList<std::shared_ptr<QTcpSocket>> fillers;
        if (peer == "full") {
            // The listener never accepts: once its queue holds what the backlog allows the kernel
            // drops further handshakes, and a connection never opens.
            for (int i = 0; i < 8; ++i) {
                auto s = std::make_shared<QTcpSocket>();
                s->connectToHost(QHostAddress::LocalHost, listener.port());
                const bool open = s->waitForConnected(300);
                fillers << s;
                if (!open)
                    break;
            }
        }
        KVMineInfo::instance()->strQelIP = address;
        KVMineInfo::instance()->nQelPort = peer == "closed" ? closedPort() : listener.port();
        KVMeetingCheck *check = open(true);
        QSignalSpy results(netPage(), &KVCheckNetWidget::sigCheckNetStateResult);
        netPage()->checkNet();
        QCOMPARE(netOutcome(), reached ? QString("Your network connection is normal | Success")
                                       : QString("You are not connected to the network | Failed"));
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.first().first().toBool(), reached);
        if (address == "localhost" && reached) {
            check->findChild<QStackedWidget *>()->setCurrentIndex(3);
            QVERIFY(kvSaveScreenshot(check, "meeting_check_network"));
        }
    }

    // An attempt stopped before it answered changes nothing later: a newer attempt's result is
    // the only one, however the older lookup and connection end.
    void lateAnswerIsDropped()
    {
        kvSetIntervalScale(0.1);
        Listener listener(8);
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelIP = QStringLiteral("localhost");
        mine->nQelPort = listener.port();
        KVMeetingCheck *check = open(false);
        QSignalSpy results(netPage(), &KVCheckNetWidget::sigCheckNetStateResult);
        netPage()->checkNet();
        emit check->unCheckNet();
        mine->strQelIP.clear();
        netPage()->checkNet();
        QCOMPARE(netOutcome(), QString("You are not connected to the network | Failed"));
        // One more attempt that succeeds: by its answer the first one's lookup is long back.
        mine->strQelIP = QStringLiteral("localhost");
        emit check->unCheckNet();
        netPage()->checkNet();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, kWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(0).first().toBool(), false);
        QCOMPARE(results.at(1).first().toBool(), true);
        QCOMPARE(child<QPushButton>(check, "okTestNetButton")->text(), "Success");
    }
};

QTEST_MAIN(TstKVMeetingCheck)
#include "tst_kvmeetingcheck.moc"
