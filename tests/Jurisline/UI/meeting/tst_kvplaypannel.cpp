// The play panel against the fake SDK's journal: the four roads a record takes (a participant's
// stream, the capture request to one who does not publish, an IP-camera channel, the own
// IP-camera preview), the SDK messages of its own session, the capture answers through the
// pass-through manager, switching a playing panel, the controls and drops from this
// application. On the test's Xvfb: the presence pictures, and a mirror window covering a screen
// in black above an ordinary window, each in a screenshot.
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/meeting/KVPlayPannel.h"
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <functional>

// Journal entries by position.
typedef QMap<int, QString> ArgMap;

namespace {

int count(const char *name) { return int(kvfake::CallsNamed(name).size()); }

QStringList argsOf(const char *name, int index = 0)
{
    const auto calls = kvfake::CallsNamed(name);
    if (index < 0)
        index += int(calls.size());
    if (index < 0 || index >= int(calls.size()))
        return {};
    return QString::fromStdString(calls[size_t(index)].args).split(QLatin1Char(','));
}

// Every SetPlayProperty as "property session value extra".
QStringList properties()
{
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed("SetPlayProperty"))
        out << QString::fromStdString(call.args).replace(QLatin1Char(','), QLatin1Char(' '));
    return out;
}

QStringList errorLines()
{
    QStringList out;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == 3)
            out << QString::fromStdString(line.text);
    return out;
}

// An SDK message the way the SDK sends it (the fake's thread, then the dispatch centre).
void deliver(long type, long seq, const QByteArray &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A JSON text from a printf format of the session and up to two further numbers.
QByteArray sessionJson(const char *format, int session, int value = 0, int more = 0)
{
    return QString::asprintf(format, session, value, more).toUtf8();
}

void played(int session, int code = 0)
{
    deliver(45005, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nCode\":%d,\"m_strResult\":\"r%d\"}", session, code, code));
}

void stopped(int session) { deliver(45011, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nCode\":%d}", session)); }

KVUserInfo user(const char *id, const char *token)
{
    KVUserInfo u;
    u.strDomainCode = QStringLiteral("D1");
    u.strUserID = QString::fromLatin1(id);
    u.strUserTokenID = QString::fromLatin1(token);
    u.strUserName = QStringLiteral("User ") + QString::fromLatin1(id);
    u.nStreamNum = 1;
    return u;
}

KVDeviceChannelInfo channel()
{
    KVDeviceChannelInfo c;
    c.strDomainCode = QStringLiteral("D1");
    c.strDeviceCode = QStringLiteral("V7");
    c.strChannelCode = QStringLiteral("C2");
    c.strChannelName = QStringLiteral("Hall camera");
    KVChannelStreamInfo main;
    main.serviceUrl.strDomainCode = c.strDomainCode;
    main.serviceUrl.strDeviceCode = c.strDeviceCode;
    main.serviceUrl.strChannelCode = c.strChannelCode;
    main.serviceUrl.strStreamCode = QStringLiteral("S0");
    main.strStreamName = QStringLiteral("main");
    c.streamList << main;
    return c;
}

// A 54501 from (domain, id) carrying an envelope.
QByteArray pipeMessage(const QString &domain, const QString &id, const QJsonObject &envelope)
{
    return QJsonDocument(QJsonObject{{"nMsgSessionID", 900},
                                     {"strMsg", QString::fromUtf8(QJsonDocument(envelope).toJson())},
                                     {"strUserDomainCode", domain},
                                     {"strUserID", id},
                                     {"strDateTime", "2026-12-15 09:30:05"}})
        .toJson();
}

// In a table of envelope changes: the number of the request the panel sent.
const char kRequestNumber[] = "<request number>";

// A panel whose queue a test can fill by hand.
class Panel : public KVPlayPannel {
public:
    using KVPlayPannel::m_lstPlayInfo;
};

QByteArray streamOf(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

// Sends a drag enter and a drop carrying mime to the panel; with fromApp while a drag of this
// application runs (the event's source is then set), else as a drop from outside.
bool dropOn(QWidget *panel, QMimeData *mime, bool fromApp)
{
    bool accepted = false;
    const auto send = [&] {
        const QPoint at = panel->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &enter);
        accepted = enter.isAccepted();
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &drop);
    };
    if (!fromApp) {
        send();
        delete mime;
        return accepted;
    }
    QWidget source;
    auto *drag = new QDrag(&source);
    drag->setMimeData(mime);
    QTimer::singleShot(0, [&] {
        send();
        QDrag::cancel();
    });
    drag->exec(Qt::CopyAction);
    return accepted;
}

// The panel as it shows now, against the panel background with the picture of path drawn as
// the render widget draws it.
QImage expectedPresence(const QSize &size, const QString &path)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(9, 22, 51));
    QPixmap picture(path);
    if (picture.isNull())
        return image;
    if (size.width() <= picture.width() + 40 || size.height() <= picture.height() + 40)
        picture = picture.scaled(qMax(1, size.width() / 3), qMax(1, size.height() / 3), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.drawPixmap((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
    return image;
}

} // namespace

class TstKVPlayPannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installSdkCallback();
        KVTransPipeMsgManager::instance();
    }

    void init()
    {
        kvfake::Reset();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        mine->setUserTokenId(QStringLiteral("tok-me"));
        mine->strQelIP = QStringLiteral("127.0.0.9");
        mine->nQelPort = 18311;
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QString());
        video->setSessionSourceFlag(false);
        video->setPlayTranscoding(false);
        KVAudioSourceInfo::instance()->setAudioDeviceIndex(3);
        KVPlayParamConfigInfo::instance()->setStretchType(1);
        KVPlayParamConfigInfo::instance()->setAecmEnable(true);
    }

    // Each road against the StartPlayMedia journal (session, play type, mode, source text, name,
    // window, video, audio, speed, server, port, flags, stretch, echo, domain, token, meeting,
    // stream kind, output device, two pointers, transcoding level and base, device-source option,
    // start offset).
    void roadsToTheSdk_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<ArgMap>("expected");
        QTest::addColumn<int>("flags");
        QTest::newRow("user with a token")
            << "user"
            << ArgMap{{1, "8"}, {2, "2"}, {4, "User bob"}, {12, "0"}, {13, "1"}, {14, "D1"},
                                  {15, "tok-bob"}, {18, "3"}, {21, "0"}, {22, "2"}}
            << 3;
        QTest::newRow("channel") << "channel"
                                 << ArgMap{{1, "0"}, {2, "2"}, {3, "D1-V7-C2-S0"}, {6, "1"}, {7, "1"},
                                                       {9, "127.0.0.9"}, {10, "18311"}, {11, "8206"}, {12, "1"},
                                                       {13, "0"}, {23, "1"}}
                                 << 0;
        QTest::newRow("participant whose device is an IP camera")
            << "userAsChannel" << ArgMap{{1, "0"}, {3, "cam-user"}, {11, "8206"}, {15, "tok-cam"}} << 0;
        QTest::newRow("own IP-camera preview")
            << "own" << ArgMap{{1, "0"}, {3, "D1-CAM-1-0"}, {5, "0"}, {6, "0"}, {7, "1"}, {11, "8206"}}
            << 0;
    }
    void roadsToTheSdk()
    {
        QFETCH(QString, road);
        QFETCH(ArgMap, expected);
        QFETCH(int, flags);
        if (road == "own") {
            KVVideoSourceInfo::instance()->setVideoSourceType(2);
            KVVideoSourceInfo::instance()->setVideoSourceValue(QStringLiteral("D1-CAM-1-0"));
            KVVideoSourceInfo::instance()->setSessionSourceFlag(true);
        }
        KVPlayPannel panel;
        QSignalSpy items(&panel, &KVPlayPannel::playItemChanged);
        KVPlayInformation info = road == "channel" ? KVPlayInformation(channel())
                                 : road == "own"   ? KVPlayInformation(user("me", "tok-me"))
                                 : road == "user"  ? KVPlayInformation(user("bob", "tok-bob"))
                                                   : KVPlayInformation(user("cam-user", "tok-cam"));
        if (road == "userAsChannel")
            info.m_nPlayType = 1; // as the meeting tile marks a participant whose device is a camera
        const int session = panel.startPlay(info);
        QVERIFY(session > 0);
        QCOMPARE(items.count(), 1);
        QCOMPARE(count("StartPlayMedia"), 1);
        const QStringList args = argsOf("StartPlayMedia");
        QCOMPARE(args.value(0), QString::number(session));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(args.value(it.key()) == it.value(),
                     qPrintable(QString("arg %1: %2 in %3").arg(it.key()).arg(it.value(), args.join(','))));
        if (road != "own")
            QCOMPARE(args.value(5), QString::number(qulonglong(panel.renderWinId())));
        QCOMPARE(panel.mediaFlags(), flags);
        QCOMPARE(count("SendNetworkMessage"), 0);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayInit));
        if (road == "own") {
            // The own sound is muted, now and once playing; the volume stays 0.
            QCOMPARE(properties(), QStringList{QString("3 %1 1 0").arg(session)});
            QCOMPARE(panel.volume(), 0);
            played(session);
            panel.setVolume(80);
            QCOMPARE(panel.volume(), 0);
            QCOMPARE(properties().last(), QString("3 %1 1 0").arg(session));
            QVERIFY(!properties().contains(QString("2 %1 80 0").arg(session)));
        }
    }

    // A participant without a stream token is asked to start capture: one 54501 to that user,
    // its six keys, the envelope naming this user and the request's number; nothing plays.
    void participantWithoutTokenIsAskedToCapture()
    {
        KVPlayPannel panel;
        const int session = panel.startPlay(KVPlayInformation(user("bob", "")));
        QVERIFY(session > 0);
        QCOMPARE(count("StartPlayMedia"), 0);
        QCOMPARE(count("SendNetworkMessage"), 1);
        const kvfake::Call sent = kvfake::CallsNamed("SendNetworkMessage")[0];
        const int request = panel.captureRequestSession();
        QVERIFY(request > 0);
        QCOMPARE(sent.seq, long(request));
        const QString args = QString::fromStdString(sent.args);
        QCOMPARE(args.section(QLatin1Char(','), 0, 0), QStringLiteral("54501"));
        const QJsonObject body = QJsonDocument::fromJson(args.section(QLatin1Char(','), 2).toUtf8()).object();
        QCOMPARE(body.keys(), (QStringList{"nGroupType", "nImportant", "nMsgSessionID", "strMsg", "strUserDomainCode",
                                           "strUserID"}));
        QCOMPARE(body.value("nMsgSessionID").toInt(), request);
        QCOMPARE(body.value("strUserID").toString(), QStringLiteral("bob"));
        QCOMPARE(body.value("strUserDomainCode").toString(), QStringLiteral("D1"));
        const QJsonObject envelope = QJsonDocument::fromJson(body.value("strMsg").toString().toUtf8()).object();
        QCOMPARE(envelope, (QJsonObject{{"type", 1000},
                                        {"fromUserDomain", "D1"},
                                        {"fromUserId", "me"},
                                        {"fromUserName", "Me"},
                                        {"sessionID", request}}));
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayInit));
        // Stopping gives the request up: nothing to stop at the SDK.
        panel.stopPlay();
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayStop));
        QCOMPARE(panel.captureRequestSession(), 0);
        QCOMPARE(count("StopPlayBySessionID"), 0);
    }

    // Capture answers through the pass-through manager: accepted only from the addressed user,
    // naming that user, its domain and the request's number; once.
    void captureAnswers_data()
    {
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("type as a number") << "bob" << QJsonObject() << true;
        QTest::newRow("type as text") << "bob" << QJsonObject{{"type", "1002"}} << true;
        QTest::newRow("wrong user in the content") << "bob" << QJsonObject{{"fromUserId", "eve"}} << false;
        QTest::newRow("wrong domain in the content") << "bob" << QJsonObject{{"fromUserDomain", "D9"}} << false;
        QTest::newRow("wrong session") << "bob" << QJsonObject{{"sessionID", "1"}} << false;
        // "sessionID" counts only as text: the request's own number as a JSON number is refused.
        QTest::newRow("session as a number") << "bob" << QJsonObject{{"sessionID", kRequestNumber}} << false;
        QTest::newRow("right content from another user") << "eve" << QJsonObject() << false;
    }
    void captureAnswers()
    {
        QFETCH(QString, senderId);
        QFETCH(QJsonObject, change);
        QFETCH(bool, accepted);
        KVPlayPannel panel;
        const int session = panel.startPlay(KVPlayInformation(user("bob", "")));
        const int request = panel.captureRequestSession();
        QJsonObject envelope{{"type", 1002},
                             {"fromUserDomain", "D1"},
                             {"fromUserId", "bob"},
                             {"fromUserTokenId", "tok-bob-now"},
                             {"sessionID", QString::number(request)}};
        for (auto it = change.begin(); it != change.end(); ++it)
            envelope.insert(it.key(), it.value() == QJsonValue(kRequestNumber) ? QJsonValue(request) : it.value());
        // Chat for somebody else changes nothing.
        deliver(54501, 4, pipeMessage("D1", "bob", QJsonObject{{"type", 1}, {"content", "hello"}}));
        deliver(54501, 5, pipeMessage("D1", senderId, envelope));
        QCOMPARE(count("StartPlayMedia"), accepted ? 1 : 0);
        // The manager confirmed each message once; the panel sent no receipt of its own.
        QCOMPARE(count("SendNetworkMessage"), 1);
        const auto receipts = kvfake::CallsNamed("SendNetworkMessageWithNoReply");
        QCOMPARE(int(receipts.size()), 2);
        QVERIFY(receipts[0].args.rfind("54504,", 0) == 0 && receipts[1].args.rfind("54504,", 0) == 0);
        const bool logged = errorLines().filter("force start capture invalid").size() == 1;
        QCOMPARE(logged, !accepted);
        if (!accepted) {
            QCOMPARE(panel.captureRequestSession(), request);
            return;
        }
        const QStringList args = argsOf("StartPlayMedia");
        QCOMPARE(args.value(0), QString::number(session));
        QCOMPARE(args.value(15), QStringLiteral("tok-bob-now"));
        QCOMPARE(args.value(12), QStringLiteral("0")); // the panel's fill mode
        QCOMPARE(args.value(18), QStringLiteral("3"));
        QCOMPARE(args.value(21), QStringLiteral("2")); // the panel's transcoding level
        QCOMPARE(panel.captureRequestSession(), 0);
        QCOMPARE(panel.mediaFlags(), 3);
        // The same answer again is no longer awaited: nothing more starts.
        deliver(54501, 6, pipeMessage("D1", senderId, envelope));
        QCOMPARE(count("StartPlayMedia"), 1);
        played(session);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::Playing));
    }

    // The delivery of the capture request fails: the play fails; other numbers change nothing.
    void failedCaptureDeliveryFailsThePlay()
    {
        KVPlayPannel panel;
        panel.startPlay(KVPlayInformation(user("bob", "")));
        QSignalSpy status(&panel, &KVPlayPannel::playStatusChanged);
        const int request = panel.captureRequestSession();
        deliver(54504, request + 1, "{\"nResultCode\":5,\"strResultDescribe\":\"offline\"}");
        deliver(54504, request, "{\"nResultCode\":0}");
        QCOMPARE(status.count(), 0);
        deliver(54504, request, "{\"nResultCode\":5,\"strResultDescribe\":\"offline\"}");
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0][0].toInt(), int(KVPlayPannel::PlayFailed));
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayStop));
        QCOMPARE(errorLines().filter("Force user start capture failed(offline)...").size(), 1);
    }

    // The messages of the own session move the panel; those of another session, or arriving with
    // an empty queue, change nothing.
    void messagesOfTheOwnSessionOnly()
    {
        KVPlayPannel panel;
        QSignalSpy status(&panel, &KVPlayPannel::playStatusChanged);
        QSignalSpy seconds(&panel, &KVPlayPannel::playSecondChanged);
        QSignalSpy range(&panel, &KVPlayPannel::playTimeInfoChanged);
        QSignalSpy flags(&panel, &KVPlayPannel::mediaFlagsChanged);
        const auto others = [](int session) {
            played(session);
            stopped(session);
            deliver(45016, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nPlayTime\":%d}", session, 9));
            deliver(45017, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nStartTime\":%d,\"m_nEndTime\":%d}",
                                           session, 1, 2));
            deliver(45400, -1, sessionJson("{\"m_nSessionID\":%d,\"m_nAudioStat\":%d,\"m_nVideoStat\":%d}", session, 0,
                                           0));
        };
        const int session = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        status.clear();
        flags.clear();
        others(session + 1);
        QCOMPARE(status.count() + seconds.count() + range.count() + flags.count(), 0);

        played(session);
        QCOMPARE(status.count(), 1);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::Playing));
        QCOMPARE(properties(), (QStringList{QString("2 %1 100 0").arg(session), QString("4 %1 0 0").arg(session)}));
        deliver(45016, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nPlayTime\":%d}", session, 12));
        deliver(45017, -1,
                sessionJson("{\"m_nServiceSessionID\":%d,\"m_nStartTime\":%d,\"m_nEndTime\":%d}", session, 0, 3600));
        deliver(45400, -1, sessionJson("{\"m_nSessionID\":%d,\"m_nAudioStat\":%d,\"m_nVideoStat\":%d}", session, 1, 0));
        QCOMPARE(seconds.count(), 1);
        QCOMPARE(seconds[0][0].toInt(), 12);
        QCOMPARE(range.count(), 1);
        QCOMPARE(range[0], (QVariantList{0, 3600}));
        QCOMPARE(flags.count(), 1);
        QCOMPARE(panel.mediaFlags(), 1);
        stopped(session);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayStop));

        // With the queue emptied nothing of the old session counts any more.
        const int again = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        panel.reset();
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayStop));
        status.clear();
        seconds.clear();
        range.clear();
        played(again);
        stopped(again);
        deliver(45016, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nPlayTime\":%d}", again, 9));
        deliver(45017, -1, sessionJson("{\"m_nServiceSessionID\":%d,\"m_nStartTime\":%d,\"m_nEndTime\":%d}", again, 1, 2));
        QCOMPARE(status.count() + seconds.count() + range.count(), 0);
    }

    // A failed start is reported as 4 and held as stopped; the next queued record starts.
    void failureStartsTheNextQueuedRecord()
    {
        Panel panel;
        QCOMPARE(panel.startPlay(KVPlayInformation()), -1);
        QCOMPARE(count("StartPlayMedia"), 0);
        const int first = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        KVPlayInformation next(user("carl", "tok-carl"));
        next.m_playParams.m_nSessionID = 0;
        panel.m_lstPlayInfo.append(next);
        QSignalSpy status(&panel, &KVPlayPannel::playStatusChanged);
        played(first, 7);
        QCOMPARE(status.count(), 2);
        QCOMPARE(status[0][0].toInt(), int(KVPlayPannel::PlayFailed));
        QCOMPARE(status[1][0].toInt(), int(KVPlayPannel::PlayInit));
        QCOMPARE(count("StartPlayMedia"), 2);
        QCOMPARE(argsOf("StartPlayMedia", -1).value(15), QStringLiteral("tok-carl"));
        QCOMPARE(panel.m_lstPlayInfo.size(), 1);
        QVERIFY(panel.sessionID() != first);
        QCOMPARE(errorLines().filter(QString("Session(%1) play start failed(7): r7").arg(first)).size(), 1);
        // A lone record that fails is held as stopped.
        played(panel.sessionID(), 9);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayStop));
        QVERIFY(!panel.isPlaying());
    }

    // Switching a playing panel stops the old session under its own id and starts the new one at
    // once; a late stop answer of the old one changes nothing.
    void switchingAPlayingPanel()
    {
        KVPlayPannel panel;
        const int first = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        played(first);
        const int second = panel.startPlay(KVPlayInformation(user("carl", "tok-carl")));
        QVERIFY(second != first);
        QStringList order;
        for (const kvfake::Call &call : kvfake::Journal())
            if (call.name == "StartPlayMedia" || call.name == "StopPlayBySessionID")
                order << QString::fromStdString(call.name) + " " + QString::fromStdString(call.args).section(',', 0, 0);
        QCOMPARE(order, (QStringList{QString("StartPlayMedia %1").arg(first), QString("StopPlayBySessionID %1").arg(first),
                                     QString("StartPlayMedia %1").arg(second)}));
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayInit));
        stopped(first);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayInit));
        played(second);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::Playing));
        // restartPlay does the same with the first record at a given second.
        const int third = panel.restartPlay(30);
        QCOMPARE(argsOf("StopPlayBySessionID", -1).value(0), QString::number(second));
        QCOMPARE(argsOf("StartPlayMedia", -1).value(0), QString::number(third));
        QCOMPARE(argsOf("StartPlayMedia", -1).value(24), QStringLiteral("30"));
        QCOMPARE(argsOf("StartPlayMedia", -1).value(15), QStringLiteral("tok-carl"));
    }

    // A session is stopped at the SDK once: the SDK forgets it when it takes the stop (and when
    // it ends), so a second stop, a reset or the panel's end after that (a hearing left: the
    // layout stops its tiles, then recycles and deletes them) asks nothing more.
    void aSessionIsStoppedOnce_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("stop answer not yet come") << false;
        QTest::newRow("stop answer come") << true;
    }

    void aSessionIsStoppedOnce()
    {
        QFETCH(bool, answered);
        auto *panel = new KVPlayPannel;
        const int session = panel->startPlay(KVPlayInformation(user("bob", "tok-bob")));
        played(session);
        panel->stopPlay();
        QCOMPARE(count("StopPlayBySessionID"), 1);
        if (answered) {
            stopped(session);
            QCOMPARE(panel->playStatus(), int(KVPlayPannel::PlayStop));
        }
        panel->stopPlay();
        panel->reset();
        delete panel;
        QCOMPARE(count("StopPlayBySessionID"), 1);
        QCOMPARE(errorLines().filter("Stop play session").size(), 0);
        // A session that ended by itself (its stream's end) is not stopped either.
        KVPlayPannel ended;
        const int next = ended.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        played(next);
        stopped(next);
        ended.stopPlay();
        ended.reset();
        QCOMPARE(count("StopPlayBySessionID"), 1);
        // A new session of the panel is stopped again.
        const int third = ended.startPlay(KVPlayInformation(user("carl", "tok-carl")));
        played(third);
        ended.stopPlay();
        QCOMPARE(count("StopPlayBySessionID"), 2);
        QCOMPARE(argsOf("StopPlayBySessionID", -1).value(0), QString::number(third));
    }

    void volumeIsClampedAndSentOnce_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("above") << 150 << 100 << false;
        QTest::newRow("below") << -5 << 0 << true;
        QTest::newRow("inside") << 40 << 40 << true;
        QTest::newRow("same") << 100 << 100 << false;
    }
    void volumeIsClampedAndSentOnce()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(bool, signalled);
        KVPlayPannel panel;
        const int session = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        played(session);
        kvfake::Reset();
        QSignalSpy volume(&panel, &KVPlayPannel::volumeValueChanged);
        panel.setVolume(value);
        QCOMPARE(panel.volume(), stored);
        QCOMPARE(volume.count(), signalled ? 1 : 0);
        QCOMPARE(properties(), signalled ? QStringList{QString("2 %1 %2 0").arg(session).arg(stored)} : QStringList{});
    }

    // Transcoding, seek, pause, mute, speed and fill on a playing and a stopped panel.
    void controls()
    {
        KVPlayPannel panel;
        const int session = panel.startPlay(KVPlayInformation(user("bob", "tok-bob")));
        played(session);
        kvfake::Reset();
        panel.setTranscodingLevel(0);
        QCOMPARE(properties(), QStringList{QString("10 %1 2 0").arg(session)});
        panel.setTranscodingLevel(2); // off in the settings: kept, not sent
        QCOMPARE(panel.transcodingLevel(), 2);
        QCOMPARE(properties().size(), 1);
        KVVideoSourceInfo::instance()->setPlayTranscoding(true);
        panel.setTranscodingLevel(0);
        panel.setTranscodingLevel(2);
        QCOMPARE(properties().mid(1), (QStringList{QString("10 %1 2 0").arg(session), QString("10 %1 2 2").arg(session)}));

        kvfake::Reset();
        panel.skipToPlay(75);
        panel.pause(true);
        QCOMPARE(panel.playStatus(), int(KVPlayPannel::PlayPause));
        QVERIFY(!panel.canPause());
        panel.pause(false);
        QSignalSpy speed(&panel, &KVPlayPannel::playSpeedChanged);
        panel.setSpeed(KVPlayPannel::Speed_4);
        panel.setSpeed(KVPlayPannel::Speed_4);
        panel.setFillMode(KVPlayPannel::VideoFill);
        QSignalSpy mute(&panel, &KVPlayPannel::muteStatusChanged);
        panel.setMute(true);
        panel.setMute(true);
        panel.setMute(false);
        QCOMPARE(properties(), (QStringList{QString("0 %1 75 0").arg(session), QString("6 %1 1 0").arg(session),
                                           QString("6 %1 0 0").arg(session), QString("1 %1 4 0").arg(session),
                                           QString("4 %1 1 0").arg(session), QString("3 %1 1 0").arg(session),
                                           QString("3 %1 0 0").arg(session), QString("2 %1 100 0").arg(session)}));
        QCOMPARE(speed.count(), 1);
        QCOMPARE(mute.count(), 2);
        QCOMPARE(mute[0][0].toBool(), true);
        QCOMPARE(mute[1][0].toBool(), false);

        // Not playing: a seek starts again at that second, with the panel's speed.
        stopped(session);
        kvfake::Reset();
        panel.skipToPlay(40);
        // No seek: a start, then the transcoding that is on now.
        QCOMPARE(properties(), QStringList{QString("10 %1 2 2").arg(panel.sessionID())});
        QCOMPARE(argsOf("StartPlayMedia").value(24), QStringLiteral("40"));
        QCOMPARE(argsOf("StartPlayMedia").value(8).toDouble(), 4.0);
        QCOMPARE(argsOf("StartPlayMedia").value(12), QStringLiteral("1")); // the fill mode
    }

    // Drops: users and channels from this application play; anything from outside, and a
    // channel that claims more streams than it may hold, are refused without reading on.
    void drops()
    {
        KVPlayPannel panel;
        panel.resize(320, 240);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        auto *userData = new QMimeData;
        userData->setData("UserData", streamOf([](QDataStream &out) { out << user("bob", "tok-bob"); }));
        QVERIFY(dropOn(&panel, userData, true));
        QCOMPARE(count("StartPlayMedia"), 1);
        QCOMPARE(argsOf("StartPlayMedia").value(15), QStringLiteral("tok-bob"));
        QCOMPARE(panel.currentPlayInformation().m_strUserID, QStringLiteral("bob"));

        auto *ipcData = new QMimeData;
        ipcData->setData("IPCData", streamOf([](QDataStream &out) { out << channel(); }));
        QVERIFY(dropOn(&panel, ipcData, true));
        QCOMPARE(count("StartPlayMedia"), 2);
        QCOMPARE(argsOf("StartPlayMedia", -1).value(3), QStringLiteral("D1-V7-C2-S0"));

        // From outside: refused whatever it holds.
        auto *foreign = new QMimeData;
        foreign->setData("UserData", streamOf([](QDataStream &out) { out << user("eve", "tok-eve"); }));
        QVERIFY(!dropOn(&panel, foreign, false));
        // A channel claiming 4 billion streams: refused at the count, before any stream.
        QByteArray claim = streamOf([](QDataStream &out) {
            KVDeviceChannelInfo c = channel();
            c.streamList.clear();
            out << c;
        });
        claim.chop(4);
        claim.append(QByteArray(4, '\xff'));
        auto *huge = new QMimeData;
        huge->setData("IPCData", claim);
        QVERIFY(dropOn(&panel, huge, true));
        // A user cut in the middle.
        QByteArray cut = streamOf([](QDataStream &out) { out << user("carl", "tok-carl"); });
        cut.chop(10);
        auto *partial = new QMimeData;
        partial->setData("UserData", cut);
        QVERIFY(dropOn(&panel, partial, true));
        QCOMPARE(count("StartPlayMedia"), 2);
        QCOMPARE(errorLines().filter("refused.").size(), 2);
    }

    // The data-stream forms read back what they wrote; the user's password never travels.
    void dragPayloadsRoundTrip()
    {
        KVUserInfo u = user("bob", "tok-bob");
        u.strPassword = QStringLiteral("s3cret");
        u.dLatitude = 30.25;
        u.nDevType = 3;
        u.nTrunkChannelID = -7;
        const QByteArray bytes = streamOf([&u](QDataStream &out) { out << u; });
        // The text as the stream writes it, without its length.
        const QByteArray secret = streamOf([](QDataStream &out) { out << QStringLiteral("s3cret"); }).mid(4);
        QVERIFY(!bytes.contains(secret));
        QDataStream in(bytes);
        KVUserInfo back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        QCOMPARE(back.strUserTokenID, u.strUserTokenID);
        QCOMPARE(back.strUserName, u.strUserName);
        QCOMPARE(back.dLatitude, 30.25);
        QCOMPARE(back.nDevType, 3);
        QCOMPARE(back.nTrunkChannelID, -7);
        QVERIFY(back.strPassword.isEmpty());

        const KVDeviceChannelInfo c = channel();
        QDataStream channelIn(streamOf([&c](QDataStream &out) { out << c; }));
        KVDeviceChannelInfo channelBack;
        channelIn >> channelBack;
        QCOMPARE(channelIn.status(), QDataStream::Ok);
        QCOMPARE(channelBack.streamKey(0), c.streamKey(0));
        QCOMPARE(channelBack.strChannelName, c.strChannelName);
        QCOMPARE(channelBack.streamList.first().strStreamName, QStringLiteral("main"));
    }

    // The presence picture for absent (0), absent (2) and present, as the bundle draws it.
    void presencePictures()
    {
        KVPlayPannel panel;
        panel.resize(320, 240);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QList<QPair<int, QString>> states{{0, ":/Image2/unbe_present_icon_01.png"},
                                                {2, ":/Image2/unbe_present_icon_02.png"},
                                                {1, ":/Image2/be_present_icon.png"}};
        QList<QImage> shots;
        for (const auto &state : states) {
            panel.renderWidget()->setBePresent(state.first);
            QCOMPARE(panel.renderWidget()->presencePicture(), state.second);
            const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY(kvSaveScreenshot(&panel, QStringLiteral("kvplaypannel_presence_%1").arg(state.first)));
            QCOMPARE(shot, expectedPresence(panel.size(), state.second));
            shots << shot;
        }
        // The three states tell apart.
        QVERIFY(shots[0] != shots[1] && shots[1] != shots[2] && shots[0] != shots[2]);
        QVERIFY(!kvfake::LogLines().empty());
    }

    // A mirror window on the second screen covers it whole in black, above an ordinary window
    // there, without a title bar.
    void mirrorWindowCoversItsScreen()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QVERIFY2(screens.size() >= 2, "the test's Xvfb has two screens");
        const QRect area = screens[1]->geometry();
        QWidget ordinary;
        ordinary.setStyleSheet(QStringLiteral("background-color: rgb(250, 250, 250);"));
        ordinary.setAttribute(Qt::WA_StyledBackground);
        ordinary.setGeometry(area.adjusted(100, 100, -100, -100));
        ordinary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary));

        MirrorLayoutEx mirror(1);
        QCOMPARE(mirror.windowFlags() & (Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                 Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        QCOMPARE(mirror.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(mirror.geometry(), area);
        mirror.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mirror));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage shot = screens[1]->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
                for (const QPoint &p : {QPoint(1, 1), QPoint(area.width() / 2, area.height() / 2),
                                        QPoint(area.width() - 2, area.height() - 2), QPoint(150, 150)})
                    if (shot.pixelColor(p) != QColor(0, 0, 0))
                        return false;
                return true;
            }(),
            10000);
        QCOMPARE(mirror.frameGeometry(), area);
        const QImage shot = screens[1]->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvplaypannel_mirror"))));
    }
};

QTEST_MAIN(TstKVPlayPannel)
#include "tst_kvplaypannel.moc"
