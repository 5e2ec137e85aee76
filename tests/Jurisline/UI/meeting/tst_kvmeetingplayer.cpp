// The meeting tile and its play panel against the fake SDK's journal: which road a participant's
// stream takes (played through the SDK, or the own local preview), the SDK answers that move it,
// the restart after a failed start, the bottom row and the shared icons, extra render windows,
// the transcription channel of a called participant, and the reader of the play messages.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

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

QStringList callNames()
{
    QStringList names;
    for (const kvfake::Call &call : kvfake::Journal())
        names << QString::fromStdString(call.name);
    return names;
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

void playAnswer(int session, int code)
{
    deliver(45005, session,
            QStringLiteral("{\"m_nCode\":%1,\"m_strResult\":\"r%1\",\"m_nServiceSessionID\":%2}")
                .arg(code)
                .arg(session)
                .toUtf8());
}

void streamState(int session, int audio, int video)
{
    deliver(45400, session,
            QStringLiteral("{\"m_nSessionID\":%1,\"m_nAudioStat\":%2,\"m_nVideoStat\":%3}")
                .arg(session)
                .arg(audio)
                .arg(video)
                .toUtf8());
}

void voice(int session, int activity)
{
    deliver(45070, session,
            QStringLiteral("{\"m_nSessionId\":%1,\"m_nVadActivity\":%2}").arg(session).arg(activity).toUtf8());
}

KVMeetingUserInfoEx participant(const char *id, const char *name, int stream = 1)
{
    KVMeetingUserInfoEx user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = QString::fromLatin1(id);
    user.strUserTokenID = QStringLiteral("tok-") + QString::fromLatin1(id);
    user.strUserName = QString::fromUtf8(name);
    user.nStreamNum = stream;
    user.nMicStatus = 1;
    return user;
}

KVMeetingUserInfoEx me() { return participant("me", "Me"); }

QString win(const KVPlayPannel &panel) { return QString::number(qulonglong(panel.renderWinId())); }

// Whether the label shows the bundle's picture of the path, pixel for pixel.
bool showsPicture(const QLabel *label, const QString &bundlePath)
{
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    return shown.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           kvBundlePicture(bundlePath).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TstKVMeetingPlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMeetingCenter::instance();
    }

    void init()
    {
        kvfake::Reset();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        mine->setUserTokenId(QStringLiteral("tok-me"));
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = 18311;
        KVVideoSourceInfo::instance()->setVideoSourceType(0);
        KVVideoSourceInfo::instance()->setPlayTranscoding(false);
        KVMeetingCenter::instance()->clearCallingUsers();
        KVMeetingCenter::instance()->m_nMediaFlags = -1;
    }

    // Another participant's stream is played through the SDK with the tile's window and the
    // display name; the answers of its own session move it, those of other sessions do not.
    void otherParticipantPlaysThroughTheSdk()
    {
        KVMeetingPlayer player;
        player.resize(320, 180);
        const int session = player.startPlay(participant("bob", "Bob Lee"));
        QVERIFY(session > 0);
        QCOMPARE(count("StartPlayMedia"), 1);
        const QStringList a = argsOf("StartPlayMedia");
        QCOMPARE(a.value(0), QString::number(session));
        QCOMPARE(a.value(1), QStringLiteral("8"));       // a user's live stream
        QCOMPARE(a.value(4), QStringLiteral("Bob Lee")); // display name
        QCOMPARE(a.value(5), win(player));
        QCOMPARE(a.value(9), QStringLiteral("127.0.0.1"));
        QCOMPARE(a.value(10), QStringLiteral("18311"));
        QCOMPARE(a.value(14), QStringLiteral("D1"));
        QCOMPARE(a.value(15), QStringLiteral("tok-bob"));
        QCOMPARE(a.value(17), QStringLiteral("0")); // the camera stream
        QCOMPARE(player.playStatus(), int(KVPlayPannel::PlayInit));
        QVERIFY(player.isLoadingShown());
        QCOMPARE(player.labelUserName->text(), QStringLiteral("Bob Lee"));

        playAnswer(session + 100, 0);
        QCOMPARE(player.playStatus(), int(KVPlayPannel::PlayInit));
        playAnswer(session, 0);
        QCOMPARE(player.playStatus(), int(KVPlayPannel::Playing));
        QVERIFY(!player.isLoadingShown());
        QCOMPARE(argsOf("SetPlayProperty").mid(0, 3), (QStringList{"2", QString::number(session), "100"}));

        // Taken from the record's switches at the start (both on), without a signal.
        QCOMPARE(player.mediaFlags(), 3);
        QSignalSpy flags(&player, &KVPlayPannel::mediaFlagsChanged);
        streamState(session + 1, 0, 0);
        QCOMPARE(player.mediaFlags(), 3);
        streamState(session, 1, 0);
        QCOMPARE(player.mediaFlags(), 1);
        streamState(session, 1, 1);
        QCOMPARE(player.mediaFlags(), 3);
        QCOMPARE(flags.count(), 2);

        player.stopPlay();
        QCOMPARE(argsOf("StopPlayBySessionID"), QStringList{QString::number(session)});
        QVERIFY(!player.isPlaying());
    }

    // The desktop share of a participant, and a participant whose device is an IP camera.
    void playDescriptionFollowsTheParticipant_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("devType");
        QTest::addColumn<QString>("streamKind");
        QTest::addColumn<int>("playType");
        QTest::newRow("camera stream") << 1 << 1 << "0" << 2;
        QTest::newRow("desktop share") << 2 << 1 << "2" << 2;
        QTest::newRow("IP-camera device") << 1 << 3 << "0" << 1;
    }
    void playDescriptionFollowsTheParticipant()
    {
        QFETCH(int, stream);
        QFETCH(int, devType);
        QFETCH(QString, streamKind);
        QFETCH(int, playType);
        KVMeetingUserInfoEx user = participant("ann", "Ann", stream);
        user.nDevType = devType;
        KVMeetingPlayer player;
        player.startPlay(user);
        QCOMPARE(argsOf("StartPlayMedia").value(17), streamKind);
        QCOMPARE(player.m_playInfo.m_nPlayType, playType);
        QCOMPARE(player.currentPlayInformation().m_nPlayType, playType);
    }

    // The own tile: a local source is the capture preview (no play request, drawn on a successful
    // capture answer, flags to the centre for the meeting capture); an IP camera is played and
    // stopped through the SDK like anybody else.
    void ownTile_data()
    {
        QTest::addColumn<int>("sourceType");
        QTest::newRow("local camera") << 0;
        QTest::newRow("screen") << 1;
        QTest::newRow("IP camera") << 2;
    }
    void ownTile()
    {
        QFETCH(int, sourceType);
        const bool ipCamera = sourceType == 2;
        KVVideoSourceInfo::instance()->setVideoSourceType(sourceType);
        KVMeetingPlayer player;
        player.startPlay(me());
        QCOMPARE(count("StartPlayMedia"), ipCamera ? 1 : 0);
        QCOMPARE(player.isPlaying(), true);

        deliver(45013, 3, "{\"m_nResultCode\":0,\"m_nSeqNo\":3,\"m_nMediaFlag\":7,\"m_nCaptureScmID\":1}");
        QCOMPARE(argsOf("SetCaptureProperty"), (QStringList{"15", "1", win(player), "1"}));
        QCOMPARE(player.mediaFlags(), 3);
        QCOMPARE(KVMeetingCenter::instance()->mediaFlags(), 3);
        // Another capture's answer and a failed one leave the centre's flags alone.
        deliver(45013, 4, "{\"m_nResultCode\":0,\"m_nMediaFlag\":1,\"m_nCaptureScmID\":2}");
        QCOMPARE(player.mediaFlags(), 1);
        QCOMPARE(KVMeetingCenter::instance()->mediaFlags(), 3);
        deliver(45013, 5, "{\"m_nResultCode\":9,\"m_nMediaFlag\":2,\"m_nCaptureScmID\":1}");
        QCOMPARE(player.mediaFlags(), 1);
        QCOMPARE(count("SetCaptureProperty"), 2);

        const int sessionBefore = player.sessionID();
        player.stopPlay();
        QVERIFY(!player.isPlaying());
        QCOMPARE(argsOf("StopPlayBySessionID"),
                 ipCamera ? QStringList{QString::number(sessionBefore)} : QStringList{});

        // The own log line names the user, never the token.
        bool named = false;
        for (const kvfake::LogLine &line : kvfake::LogLines()) {
            QVERIFY2(line.text.find("tok-me") == std::string::npos, line.text.c_str());
            named = named || line.text.find("startPlay : ***,me,Me") != std::string::npos;
        }
        QCOMPARE(named, ipCamera);
    }

    // A tile that shows the own preview follows the centre's own media flags.
    void ownPreviewFollowsTheCentreFlags()
    {
        KVMeetingCenter::instance()->m_nMediaFlags = 2;
        KVMeetingPlayer player;
        player.startPlay(me());
        QCOMPARE(player.mediaFlags(), 2);
        QSignalSpy flags(&player, &KVPlayPannel::mediaFlagsChanged);
        emit KVMeetingCenter::instance()->mediaFlagsChanged(3);
        QCOMPARE(player.mediaFlags(), 3);
        QCOMPARE(flags.count(), 1);
    }

    // A failed start of the tile's own description is retried after the interval, once per
    // failure, until one succeeds.
    void failedStartIsRetried()
    {
        KVMeetingPlayer player;
        int session = player.startPlay(participant("bob", "Bob"));
        playAnswer(session, 7);
        QVERIFY(!player.isPlaying());
        QVERIFY(player.m_nRestartTimer != 0);
        QTRY_COMPARE_WITH_TIMEOUT(count("StartPlayMedia"), 2, 10000);
        QCOMPARE(player.m_nRestartTimer, 0);
        session = player.sessionID();
        QCOMPARE(argsOf("StartPlayMedia", -1).value(0), QString::number(session));
        QCOMPARE(argsOf("StartPlayMedia", -1).value(4), QStringLiteral("Bob"));
        playAnswer(session, 7);
        QTRY_COMPARE_WITH_TIMEOUT(count("StartPlayMedia"), 3, 10000);
        playAnswer(player.sessionID(), 0);
        QCOMPARE(player.playStatus(), int(KVPlayPannel::Playing));
        QCOMPARE(player.m_nRestartTimer, 0);
        const auto errors = kvfake::LogLines();
        QVERIFY(std::any_of(errors.begin(), errors.end(), [](const kvfake::LogLine &l) {
            return l.level == 3 && l.text.find("play start failed(7): r7") != std::string::npos;
        }));
    }

    // Recycling a tile: clear disarms a pending retry and forgets the participant and the flag.
    void clearDisarmsAndForgets()
    {
        KVMeetingPlayer player;
        player.m_bCreatedByLayout = true;
        const int session = player.startPlay(participant("bob", "Bob"));
        playAnswer(session, 7);
        QVERIFY(player.m_nRestartTimer != 0);
        player.clear();
        QCOMPARE(player.m_nRestartTimer, 0);
        QVERIFY(!player.m_bCreatedByLayout);
        QVERIFY(!player.isValid());
        QCOMPARE(player.startPlay(), 0);
        QCOMPARE(count("StartPlayMedia"), 1);
    }

    // A failure of a description that is not the tile's own arms nothing; the own tile is never
    // restarted even when its IP-camera play fails.
    void failuresThatAreNotRetried()
    {
        {
            KVMeetingPlayer player;
            KVUserInfo stranger;
            stranger.strDomainCode = QStringLiteral("D1");
            stranger.strUserID = QStringLiteral("zed");
            stranger.strUserTokenID = QStringLiteral("tok-zed");
            stranger.nStreamNum = 1;
            const int session = static_cast<KVPlayPannel &>(player).startPlay(KVPlayInformation(stranger));
            playAnswer(session, 7);
            QCOMPARE(player.m_nRestartTimer, 0);
        }
        kvfake::Reset();
        KVVideoSourceInfo::instance()->setVideoSourceType(2);
        KVMeetingPlayer own;
        const int session = own.startPlay(me());
        playAnswer(session, 7);
        QVERIFY(own.m_nRestartTimer != 0);
        QTRY_COMPARE_WITH_TIMEOUT(own.m_nRestartTimer, 0, 10000);
        QCOMPARE(count("StartPlayMedia"), 1);
        QCOMPARE(own.restartPlay(), 0);
        QCOMPARE(count("StartPlayMedia"), 1);
    }

    // Another participant on a playing tile stops the first one's session and starts at once;
    // the same participant again starts only a stopped tile.
    void switchingAndRepeatingParticipants()
    {
        KVMeetingPlayer player;
        const int first = player.startPlay(participant("bob", "Bob"));
        playAnswer(first, 0);
        const int second = player.startPlay(participant("carl", "Carl"));
        QVERIFY(second > first);
        QCOMPARE(callNames().filter(QRegularExpression("^(StartPlayMedia|StopPlayBySessionID)$")),
                 (QStringList{"StartPlayMedia", "StopPlayBySessionID", "StartPlayMedia"}));
        QCOMPARE(argsOf("StopPlayBySessionID"), QStringList{QString::number(first)});
        QCOMPARE(argsOf("StartPlayMedia", -1).value(15), QStringLiteral("tok-carl"));
        QCOMPARE(player.labelUserName->text(), QStringLiteral("Carl"));

        // Same participant while active: nothing.
        QCOMPARE(player.startPlay(participant("carl", "Carl")), 0);
        QCOMPARE(count("StartPlayMedia"), 2);
        player.stopPlay();
        const int third = player.startPlay(participant("carl", "Carl"));
        QVERIFY(third > second);
        QCOMPARE(count("StartPlayMedia"), 3);
        // A tile without a valid participant starts nothing.
        KVMeetingPlayer empty;
        QCOMPARE(empty.startPlay(), 0);
        QCOMPARE(count("StartPlayMedia"), 3);
    }

    void userNameRules()
    {
        KVMeetingPlayer player;
        QVERIFY(player.labelUserName->isHidden());
        player.setUserName(QStringLiteral("Judge Li"));
        QVERIFY(!player.labelUserName->isHidden());
        const QRect shown = player.labelUserName->geometry();
        player.setUserName(QString());
        QCOMPARE(player.labelUserName->text(), QStringLiteral("Judge Li"));
        QCOMPARE(player.m_strUserName, QStringLiteral("Judge Li"));
        player.setUserName(QStringLiteral("A much longer display name"));
        QVERIFY(player.labelUserName->width() > shown.width());
        QCOMPARE(player.labelUserName->x(), player.labelMic->geometry().right() + 1);
        QCOMPARE(player.labelUserRole->x(), player.labelUserName->geometry().right() + 1);
    }

    void roleTexts_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("keynote speaker wins") << 0x100011 << "Speaker";
        QTest::newRow("main user") << 0x11 << "Host";
        QTest::newRow("initiator") << 0x1 << "Organizer";
        QTest::newRow("desktop sharer only: no change") << 0x100 << "Clerk";
    }
    void roleTexts()
    {
        QFETCH(int, flags);
        QFETCH(QString, text);
        KVMeetingPlayer player;
        player.resize(300, 200);
        player.setUserRole(QStringLiteral("Clerk"));
        player.setUserRole(flags);
        QCOMPARE(player.labelUserRole->text(), text);
        QCOMPARE(player.labelUserRole->mapTo(&player, QPoint()).y(), 180);
    }

    // Voice activity of the own capture (-1) or of the tile's session; never a speaker while the
    // microphone is off.
    void voiceActivity_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("sessionDelta"); // 0: the tile's session; -1000: the own capture (-1)
        QTest::addColumn<int>("activity");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("speaker");
        QTest::newRow("own capture speaking") << true << 1 << -1000 << 1 << "speaking" << true;
        QTest::newRow("own capture silent") << true << 1 << -1000 << 0 << "on" << false;
        QTest::newRow("own capture, mic off") << true << 0 << -1000 << 1 << "off" << false;
        QTest::newRow("own capture on another's tile") << false << 1 << -1000 << 1 << "unchanged" << false;
        QTest::newRow("tile's session speaking") << false << 1 << 0 << 1 << "speaking" << true;
        QTest::newRow("tile's session, mic off") << false << 0 << 0 << 1 << "off" << false;
        QTest::newRow("another session") << false << 1 << 1 << 1 << "unchanged" << false;
    }
    void voiceActivity()
    {
        QFETCH(bool, own);
        QFETCH(int, mic);
        QFETCH(int, sessionDelta);
        QFETCH(int, activity);
        QFETCH(QString, icon);
        QFETCH(bool, speaker);
        KVVideoSourceInfo::instance()->setVideoSourceType(2); // the own tile plays a session too
        KVMeetingPlayer player;
        player.startPlay(own ? me() : participant("bob", "Bob"));
        player.setMicStatus(mic);
        const QImage *before = player.shownMicIcon();
        QSignalSpy speakers(&player, &KVMeetingPlayer::setSpeaker);
        voice(sessionDelta == -1000 ? -1 : player.sessionID() + sessionDelta, activity);
        const QMap<QString, const QImage *> icons{
            {"speaking", player.m_imgMicSpeaking}, {"on", player.m_imgMicOn}, {"off", player.m_imgMicOff},
            {"unchanged", before}};
        QCOMPARE(player.shownMicIcon(), icons.value(icon));
        QCOMPARE(speakers.count(), speaker ? 1 : 0);
        if (speaker)
            QCOMPARE(speakers.first(), (QList<QVariant>{own ? "me" : "bob", own ? "Me" : "Bob"}));
    }

    // After a stop the microphone is off and the name and role stay; the icons are three
    // images shared by every tile, and the label shows the icon's picture.
    void stopAndSharedIcons()
    {
        KVMeetingPlayer a, b;
        QCOMPARE(a.m_imgMicOn, b.m_imgMicOn);
        QCOMPARE(a.m_imgMicSpeaking, b.m_imgMicSpeaking);
        QCOMPARE(a.m_imgMicOff, b.m_imgMicOff);
        QVERIFY(a.m_imgMicOn != a.m_imgMicOff && a.m_imgMicOn != a.m_imgMicSpeaking);
        QVERIFY(showsPicture(a.labelMic, QStringLiteral("Image/yuyin_kong.png")));

        const int session = a.startPlay(participant("bob", "Bob"));
        a.setUserRole(0x10);
        a.setPlayMediaFlags(3);
        QCOMPARE(a.shownMicIcon(), a.m_imgMicOn);
        playAnswer(session, 0);
        a.stopPlay();
        QCOMPARE(a.shownMicIcon(), a.m_imgMicOff);
        QVERIFY(!a.labelMic->isHidden());
        QVERIFY(showsPicture(a.labelMic, QStringLiteral("Image/yuyin_jin.png")));
        QCOMPARE(a.labelUserName->text(), QStringLiteral("Bob"));
        QCOMPARE(a.labelUserRole->text(), QStringLiteral("Host"));
        QCOMPARE(a.userInfo().nMicStatus, 0);
    }

    // Presence comes from the centre's stream state of the participant.
    void presenceFromTheCentre_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("presence");
        QTest::addColumn<QString>("picture");
        QTest::newRow("never joined") << QList<int>{} << 0 << ":/Image2/unbe_present_icon_01.png";
        QTest::newRow("in") << QList<int>{1} << 1 << ":/Image2/be_present_icon.png";
        QTest::newRow("left") << QList<int>{1, 0} << 2 << ":/Image2/unbe_present_icon_02.png";
    }
    void presenceFromTheCentre()
    {
        QFETCH(QList<int>, states);
        QFETCH(int, presence);
        QFETCH(QString, picture);
        static int n = 0;
        const QByteArray id = "absent" + QByteArray::number(++n);
        for (int state : states)
            KVMeetingCenter::instance()->setUserStreamState(QString::fromLatin1(id), state);
        KVMeetingPlayer player;
        KVMeetingUserInfoEx user = participant(id.constData(), "Absent");
        user.strServiceRoleName = QStringLiteral("Witness");
        player.m_userInfo = user;
        player.showAbsentState();
        QCOMPARE(player.m_nPresence, presence);
        QCOMPARE(player.renderWidget()->bePresent(), presence);
        QCOMPARE(player.renderWidget()->presencePicture(), picture);
        QCOMPARE(player.shownMicIcon(), player.m_imgMicOff);
        QCOMPARE(player.labelUserName->text(), QStringLiteral("Absent"));
        QCOMPARE(player.labelUserRole->text(), QStringLiteral("Witness"));
    }

    void attachAndDetachRender_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("session");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("attach"); // %w: the tile's window
        QTest::addColumn<QStringList>("detach");
        QTest::newRow("another participant") << false << 7 << "SetPlayProperty" << QStringList{"12", "7", "1", "%w"}
                                             << QStringList{"12", "7", "0", "%w"};
        QTest::newRow("no session") << false << 0 << "SetPlayProperty" << QStringList{} << QStringList{};
        QTest::newRow("own preview") << true << 0 << "SetCaptureProperty" << QStringList{"15", "1", "%w", "1"}
                                     << QStringList{"15", "0", "%w", "1"};
    }
    void attachAndDetachRender()
    {
        QFETCH(bool, own);
        QFETCH(int, session);
        QFETCH(QString, call);
        QFETCH(QStringList, attach);
        QFETCH(QStringList, detach);
        KVMeetingPlayer player;
        player.m_userInfo = own ? me() : participant("bob", "Bob");
        attach.replaceInStrings("%w", win(player));
        detach.replaceInStrings("%w", win(player));
        const QByteArray name = call.toLatin1();
        player.attachRender(session);
        QCOMPARE(argsOf(name.constData()), attach);
        QCOMPARE(player.isPlaying(), !attach.isEmpty());
        if (!own)
            QCOMPARE(player.sessionID(), session);
        player.detachRender(session);
        QCOMPARE(argsOf(name.constData(), 1), detach);
        QVERIFY(!player.isPlaying());
        QCOMPARE(count("StartPlayMedia") + count("StopPlayBySessionID"), 0);
    }

    // A called participant's play carries the transcription sink with its record as owner; a
    // second tile of the same participant uses the record already registered.
    void calledParticipantIsTranscribed()
    {
        KVUserInfo callee;
        callee.strDomainCode = QStringLiteral("D1");
        callee.strUserID = QStringLiteral("callee");
        callee.strUserName = QStringLiteral("Callee");
        KVMeetingCenter::instance()->setCallingUsers(KVUserList{callee});
        QList<KVUserInfo *> &kept = KVMineInfo::instance()->joinChannelUsers;
        const int before = kept.size();
        const QString sink = QString::number(qulonglong(reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioDataCallback)));

        KVMeetingPlayer camera;
        camera.startPlay(participant("callee", "Callee"));
        QCOMPARE(kept.size(), before + 1);
        KVUserInfo *owner = kept.last();
        QCOMPARE(owner->strUserID, QStringLiteral("callee"));
        QCOMPARE(KVSpeechTranscriberManager::instance()->channelOwner(QStringLiteral("callee")), owner);
        QCOMPARE(argsOf("StartPlayMedia").value(19), sink);
        QCOMPARE(argsOf("StartPlayMedia").value(20), QString::number(qulonglong(reinterpret_cast<intptr_t>(owner))));

        KVMeetingPlayer share;
        share.startPlay(participant("callee", "Callee", 2));
        QCOMPARE(kept.size(), before + 1);
        QCOMPARE(argsOf("StartPlayMedia", 1).value(20), QString::number(qulonglong(reinterpret_cast<intptr_t>(owner))));

        // Nobody called: no sink.
        KVMeetingPlayer other;
        other.startPlay(participant("bob", "Bob"));
        QCOMPARE(argsOf("StartPlayMedia", 2).value(19), QStringLiteral("0"));
        QCOMPARE(argsOf("StartPlayMedia", 2).value(20), QStringLiteral("0"));
    }

    // The panel beneath: the transcoding level follows the setting; the level per tile count.
    void panelTranscodingAndCells()
    {
        KVMeetingPlayer player;
        const int session = player.startPlay(participant("bob", "Bob"));
        playAnswer(session, 0);
        kvfake::Reset();
        player.setTranscodingLevel(0);
        QCOMPARE(argsOf("SetPlayProperty"), (QStringList{"10", QString::number(session), "2", "0"}));
        player.setTranscodingLevel(2); // off in the settings
        QCOMPARE(count("SetPlayProperty"), 1);
        player.setTranscodingLevel(0);
        KVVideoSourceInfo::instance()->setPlayTranscoding(true);
        player.setTranscodingLevel(2);
        QCOMPARE(argsOf("SetPlayProperty", -1), (QStringList{"10", QString::number(session), "2", "2"}));
        for (const auto &c : {std::make_pair(1, 0), std::make_pair(4, 0), std::make_pair(5, 2), std::make_pair(25, 2)})
            QCOMPARE(transcodingLevelFor(c.first), c.second);
    }

    // A tile that goes away stops its session.
    void destroyedTileStopsItsSession()
    {
        auto player = std::make_unique<KVMeetingPlayer>();
        const int session = player->startPlay(participant("bob", "Bob"));
        playAnswer(session, 0);
        player.reset();
        QCOMPARE(argsOf("StopPlayBySessionID"), QStringList{QString::number(session)});
    }

    // The reader: lenient keys, the record's one ERROR line for text that is not JSON, the
    // records' text cap, and a text read once however many tiles look at it, but read again once
    // it changed.
    void playNoticeReader()
    {
        KVPlayNotice n = kvReadPlayNotice(45013, "not json");
        QCOMPARE(n.nResultCode, -1);
        QCOMPARE(n.nMediaFlag, 0);
        QCOMPARE(n.nCaptureScmID, 1);
        QCOMPARE(int(kvfake::LogLines().size()), 1);
        QCOMPARE(kvfake::LogLines().front().level, 3);
        QVERIFY(kvfake::LogLines().front().text.find("KVPlayerInfo.cpp,") != std::string::npos);
        QVERIFY(kvfake::LogLines().front().text.find(": Parse start capture  response(not json)") != std::string::npos);
        n = kvReadPlayNotice(45005, "{\"m_nCode\":\"0\",\"m_strResult\":5,\"m_nServiceSessionID\":9}");
        QCOMPARE(n.nResultCode, -1);
        QCOMPARE(n.strResult, QString());
        QCOMPARE(n.nSession, 9);
        n = kvReadPlayNotice(45400, "[1,2,3]");
        QCOMPARE(n.nSession, 0);
        QCOMPARE(kvReadPlayNotice(45400, QByteArray(kKVSdkTextMaxBytes + 1, ' ')).nSession, 0);
        QCOMPARE(int(kvfake::LogLines().size()), 2);
        // Long padding within the cap is read.
        QCOMPARE(kvReadPlayNotice(45400, "{\"m_nSessionID\":4}" + QByteArray(256 * 1024, ' ')).nSession, 4);
        QCOMPARE(int(kvfake::LogLines().size()), 2);
        QCOMPARE(kvReadPlayNotice(45052, "{\"m_nSessionID\":4}").nSession, 0);

        QByteArray text("{\"m_nSessionId\":5,\"m_nVadActivity\":1} x");
        const QByteArray shared = text;
        QCOMPARE(kvReadPlayNotice(45070, text).nSession, 0);
        QCOMPARE(kvReadPlayNotice(45070, shared).nSession, 0);
        QCOMPARE(int(kvfake::LogLines().size()), 3); // one line for both readers
        text.chop(2);
        QCOMPARE(kvReadPlayNotice(45070, text).nSession, 5);
        QCOMPARE(kvReadPlayNotice(45400, text).nSession, 0); // another type reads again
    }
};

QTEST_MAIN(TstKVMeetingPlayer)
#include "tst_kvmeetingplayer.moc"
