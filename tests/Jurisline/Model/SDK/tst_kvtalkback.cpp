// Talk-backs against the fake SDK: the engine's sessions (keys, peer answers, who is played and
// with which parameters, mute and microphone ban) and the manager's requests, replies and
// notices; the list gathering against the python3 fake server.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVTalkBack.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Arguments of the journalled SDK calls with this name, one comma-joined string per call. Tests
// pick fields out of it with split or section, so a comma inside an argument would shift the
// fields after it. With no such call the list is empty, and value(0) then gives an empty string
// where [0] would not be allowed.
QStringList calls(const char *name)
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::CallsNamed(name))
        out << QString::fromStdString(c.args);
    return out;
}

// Leaves out GetPlaySession and QvfLog, so that a count of 0 means no other SDK call was
// journalled, whatever those two did meanwhile.
int callCount()
{
    int n = 0;
    for (const kvfake::Call &c : kvfake::Journal())
        if (c.name != "GetPlaySession" && c.name != "QvfLog")
            ++n;
    return n;
}

// Plain substring search over the lines logged since the last kvfake::Reset, which empties the log
// as well as the journal.
bool logHas(const char *part)
{
    for (const kvfake::LogLine &l : kvfake::LogLines())
        if (QString::fromStdString(l.text).contains(QLatin1String(part)))
            return true;
    return false;
}

// Sets only who the participant is. The play session, the video and audio flags, the display and
// the window keep their values, so a test that cares about them sets them itself. The name is
// derived: id "peer" becomes "name-peer", which playParameters finds again in the play call.
void fillSide(KVTalkBackParticipant &p, const char *domain, const char *id, const char *token)
{
    p.strDomainCode = domain;
    p.strUserID = id;
    p.strTokenID = token;
    p.strName = QString("name-%1").arg(id);
}

// Session number (first journal field) of every StartPlayMedia, by token (16th field).
QStringList playedTokens()
{
    // The tokens keep the order of the calls, so comparing the list also checks which side is
    // started first. split counts from 0, hence index 15, and value gives an empty string for a
    // call with too few fields.
    QStringList tokens;
    for (const QString &args : calls("StartPlayMedia"))
        tokens << args.split(',').value(15);
    return tokens;
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// The slots share the engine, the manager and the configuration objects, since each is reached
// through instance(). What one test leaves there is seen by the next unless init or the test
// itself puts it back. Replies are mostly handed straight to receiveSdkDatagram, whose effect is
// checked on the next line; tests that use kvfake::Emit or HTTP have to wait for theirs.
class TstKVTalkBack : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        installSdkCallback();
        KVMineInfo *mine = KVMineInfo::instance();
        // The own user for all tests: "me" of domain D1 with token "tok-me". Sides filled with
        // these values stand for the local side, and D1 is also what a session key without a
        // domain is expected to get.
        mine->setLoginUser("me", "Me", "D1");
        mine->strQELDomainCode = "D1";
        mine->userInfo().strUserTokenID = "tok-me";
        KVVideoSourceInfo::instance()->setVideoSourceValue(QStringLiteral("0"));
        KVTalkBack::instance();
    }

    // Qt Test runs this before each test function and again before each data row, so rows start
    // from the same state too.
    void init()
    {
        kvfake::Reset();
        KVVideoSourceInfo::instance()->setVideoSourceType(0);
        kvSetIntervalScale(1.0);
        // Sessions live in the shared engine until removed, with their role, sides and play
        // numbers. A test that uses a new key should add it to this list. whoIsPlayed, for
        // instance, uses 7@D in four rows, and a side still playing from the row before would not
        // be started again. The Reset that follows drops whatever the removals journalled.
        for (const QString &k : {"17@D1", "17", "x@D1", "5@D", "6@D", "7@D", "8@D"})
            KVTalkBack::instance()->removeSession(k);
        kvfake::Reset();
        // The configured camera (index 0) is plugged in.
        kvfake::SetCameraList(R"({"deviceList":[{"nID":0,"strName":"cam"}]})");
    }

    // A key is the id and the domain joined by "@". Without the "@" the domain is taken from the
    // login, and an id that is not a number reads as 0 instead of being refused.
    void sessionKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("domain");
        QTest::newRow("id and domain") << "17@D1" << 17 << "D1";
        QTest::newRow("no domain: the login's") << "17" << 17 << "D1";
        QTest::newRow("id not a number") << "x@D1" << 0 << "D1";
    }

    void sessionKeys()
    {
        QFETCH(QString, key);
        KVTalkBack *engine = KVTalkBack::instance();
        // hasSession only looks, while session creates the entry when it is first asked for. The
        // order matters here: this check has to come before the first call of session.
        QVERIFY(!engine->hasSession(key));
        KVTalkBackSession *s = engine->session(key);
        QTEST(s->nTalkbackID, "id");
        QTEST(s->strDomainCode, "domain");
        // A second request for the same key must return the same object, because callers keep the
        // pointer and change the session through it.
        QCOMPARE(engine->session(key), s);
        engine->removeSession(key);
        QVERIFY(!engine->hasSession(key));
        // Removing a key that is already gone must do no harm. init relies on this, as it removes
        // its whole list whether or not the sessions exist.
        engine->removeSession(key);
    }

    // Two answers that must be ignored: one for a known session whose nIsAgree is 5, neither 0 nor
    // 1, and one that agrees but names a talk-back the engine has no session for. The second must
    // not create that session either.
    void peerAnswersThatChangeNothing()
    {
        KVTalkBack *engine = KVTalkBack::instance();
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        engine->session("5@D");
        manager->receiveSdkDatagram(54311, 0, R"({"nTalkbackID": 5, "strTalkbackDomainCode": "D", "nIsAgree": 5,
            "strToUserTokenID": "t"})");
        QCOMPARE(engine->session("5@D")->nRole, 0);
        manager->receiveSdkDatagram(54311, 0, R"({"nTalkbackID": 6, "strTalkbackDomainCode": "D", "nIsAgree": 1,
            "strToUserTokenID": "t"})");
        QVERIFY(!engine->hasSession("6@D"));
        QCOMPARE(callCount(), 0);
        QVERIFY(!engine->isTalking());
    }

    void agreeingPlaysTheAnswerThenRefusalStops()
    {
        KVTalkBack *engine = KVTalkBack::instance();
        KVTalkBackSession *s = engine->session("5@D");
        fillSide(s->from, "D1", "me", "tok-me");
        // Through the dispatch centre, as the SDK delivers it.
        kvfake::Emit(54311, 0, R"({"nTalkbackID": 5, "strTalkbackDomainCode": "D", "nIsAgree": 1, "nVoiceIntercom": 1,
            "strToUserDomainCode": "D2", "strToUserID": "peer", "strToUserTokenID": "tok-p", "strToUserName": "P"})");
        // Emit is delivered asynchronously, so the test lets the fake go idle and then polls for
        // the play call. The checks below would otherwise run before the answer had been handled.
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(calls("StartPlayMedia").size(), 1, 5000);
        // The role was 0 until now; the peer's agreement is what turns this session into the
        // caller's.
        QCOMPARE(s->nRole, 1);
        QVERIFY(engine->isTalking());
        const QStringList f = calls("StartPlayMedia")[0].split(',');
        // Only the peer: the own user on the from side is not played back.
        QCOMPARE(f[15], QString("tok-p"));
        QCOMPARE(f[14], QString("D2"));
        QCOMPARE(f[4], QString("P"));
        // The answer came with nVoiceIntercom 1, a voice call, so the peer is played with audio
        // and without video.
        QCOMPARE(f[6], QString("0")); // video
        QCOMPARE(f[7], QString("1")); // audio
        // Kept before the refusal arrives, because stopping sets the participant's number back to
        // 0 and the stop call has to be compared with the old one.
        const int session = s->to.nPlaySession;
        QVERIFY(session != 0);

        // The refusal goes directly to the engine as a parsed message, past the dispatch centre,
        // so its effect can be checked without waiting.
        engine->talkbackPeerStatusNotify(KVNotifyPeerUserOption(R"({"nTalkbackID": 5, "strTalkbackDomainCode": "D",
            "nIsAgree": 0, "strToUserTokenID": "tok-p"})"));
        QCOMPARE(calls("StopPlayBySessionID"), QStringList{QString::number(session)});
        QCOMPARE(s->to.nPlaySession, 0);
    }

    // The token lists are ordered: the to side, here the peer, is started before the from side.
    // With a role set, the own user is left out, except in the caller row with video source 2,
    // where the own picture is played as well.
    void whoIsPlayed_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("no role: both") << 0 << 0 << QStringList{"tok-p", "tok-me"};
        QTest::newRow("caller: the peer only") << 1 << 0 << QStringList{"tok-p"};
        QTest::newRow("caller with an IP camera: both") << 1 << 2 << QStringList{"tok-p", "tok-me"};
        QTest::newRow("callee: the own user skipped on either side") << 2 << 0 << QStringList{"tok-p"};
    }

    void whoIsPlayed()
    {
        QFETCH(int, role);
        QFETCH(int, source);
        KVVideoSourceInfo::instance()->setVideoSourceType(source);
        KVTalkBackSession *s = KVTalkBack::instance()->session("7@D");
        s->nRole = role;
        fillSide(s->from, "D1", "me", "tok-me");
        fillSide(s->to, "D2", "peer", "tok-p");
        // Started twice on purpose: a side that already has a play session is not started again,
        // so each expected token appears once, not twice.
        s->startPlay();
        s->startPlay();
        QTEST(playedTokens(), "tokens");
    }

    void playParameters()
    {
        KVPlayParamConfigInfo::instance()->setAecmEnable(true);
        KVAudioSourceInfo::instance()->setAudioDeviceIndex(3);
        KVTalkBackSession *s = KVTalkBack::instance()->session("8@D");
        fillSide(s->to, "D2", "peer", "tok-p");
        // The values differ where they can, so that swapped arguments show up: window 77 must
        // arrive in field 5 and display 4 in field 12, counted from 0.
        s->to.nVideo = 1;
        s->to.nAudio = 1;
        s->to.nDisplay = 4;
        s->to.nWindow = 77;
        s->startPlay();
        // If nothing was played, value(0) is an empty string and its split has a single part. The
        // size check below then fails and ends the test before any fixed index is read.
        const QStringList f = calls("StartPlayMedia").value(0).split(',');
        QCOMPARE(f.size(), 27); // the last two: the record id and the download name
        QCOMPARE(f[0].toInt(), s->to.nPlaySession);
        QCOMPARE(f.mid(1, 3), (QStringList{"8", "2", ""}));
        QCOMPARE(f[4], QString("name-peer"));
        QCOMPARE(f.mid(5, 4), (QStringList{"77", "1", "1", "0.000000"}));
        QCOMPARE(f.mid(11, 5), (QStringList{"8206", "4", "1", "D2", "tok-p"}));
        QCOMPARE(f[18], QString("3"));
        // init does not reset the audio device, so it is put back to 0 here for the tests that
        // follow.
        KVAudioSourceInfo::instance()->setAudioDeviceIndex(0);
    }

    void muteAndMicrophone()
    {
        KVTalkBackSession *s = KVTalkBack::instance()->session("8@D");
        s->nRole = 1;
        fillSide(s->to, "D2", "peer", "tok-p");
        // No play yet: nothing flips, nothing is asked.
        QCOMPARE(s->setMute(), 0);
        QCOMPARE(callCount(), 0);
        // The microphone ban needs no play session, unlike mute. Each call flips it and returns
        // the new state, and the capture property is sent the other way round: ban 1 sends 0 in
        // the second field, ban 0 sends 1.
        QCOMPARE(s->setMicBanned(), 1);
        QCOMPARE(s->setMicBanned(), 0);
        QCOMPARE(calls("SetCaptureProperty"), (QStringList{"4,0,0,1", "4,1,0,1"}));
        s->startPlay();
        // Now that a play session exists, mute flips to 1, and the property call carries that
        // session's number.
        QCOMPARE(s->setMute(), 1);
        QCOMPARE(calls("SetPlayProperty"), QStringList{QString("3,%1,1,0").arg(s->to.nPlaySession)});
        KVUserInfo user;
        // A leftover value, there to show that toUserInfo replaces the whole record: the remark
        // must come back empty, not as "old".
        user.strRemark = "old";
        s->toUserInfo(user);
        QCOMPARE(user.strUserTokenID, QString("tok-p"));
        QCOMPARE(user.strUserID, QString("peer"));
        QVERIFY(user.strRemark.isEmpty());
    }

    // The expected text is the journal line without its leading session number. The intercom
    // argument chooses the word "voice" or "video" in the name, and the 3 is the second argument
    // handed to startTalkback.
    void startTalkbackParameters_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("intercom");
        QTest::addColumn<QString>("journal");
        QTest::newRow("voice, camera")
            << 0 << 1 << "D1,voice TalkBack from Me to Peer,TQ,,1,1,3,[D2/peer/Peer],0,1,1";
        QTest::newRow("video, IP camera")
            << 2 << 0 << "D1,video TalkBack from Me to Peer,TQ,,1,1,3,[D2/peer/Peer],0,0,0";
    }

    void startTalkbackParameters()
    {
        QFETCH(int, source);
        QFETCH(int, intercom);
        KVVideoSourceInfo::instance()->setVideoSourceType(source);
        KVUserInfo peer;
        peer.strDomainCode = "D2";
        peer.strUserID = "peer";
        peer.strUserName = "Peer";
        peer.strUserTokenID = "tok-p";
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        const int session = manager->startTalkback(peer, 3, intercom, 0);
        QVERIFY(session > 0);
        const QStringList started = calls("StartTalking");
        QCOMPARE(started.size(), 1);
        // section(',', 1) drops the first field, which differs from run to run. The next check
        // compares that field with the number startTalkback returned, the number that ties the
        // reply to its request.
        QTEST(started[0].section(',', 1), "journal");
        QVERIFY(started[0].startsWith(QString::number(session) + ","));

        QSignalSpy spy(manager, &KVTalkBackManager::talkbackStartResult);
        manager->receiveSdkDatagram(54303, session, R"({"nResultCode": 0, "nTalkbackID": 88, "strTalkbackDomainCode": "D2"})");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toInt(), session);
        QCOMPARE(spy[0][1].toInt(), 0);
        const KVTalkBackInfo record = spy[0][2].value<KVTalkBackInfo>();
        // The id and domain come from the reply, 88 and D2, while the peer's token below comes
        // from the request. The record in the signal is therefore the pending one, completed by
        // the reply.
        QCOMPARE(record.key(), QString("88@D2"));
        QCOMPARE(record.strToUserTokenID, QString("tok-p"));
        QCOMPARE(record.strTalkbackDesc, QString("TQ voice call"));
        // The own user is filled in as the calling side only in the row with video source 2; in
        // the other row the field stays empty.
        QCOMPARE(record.strFromUserID, source == 2 ? QString("me") : QString());
        // Handled once: the session left the pending requests.
        manager->receiveSdkDatagram(54303, session, R"({"nResultCode": 0})");
        QCOMPARE(spy.count(), 1);
    }

    void talkBackNameIsTranslated()
    {
        QTranslator translator;
        QVERIFY(translator.load(QString::fromUtf8(JURISLINE_BIN_DIR) + QStringLiteral("/translations/jurisLine_zh_CN.qm")));
        // The talk-back name is built inside startTalkback, so the translator has to be installed
        // around that call. It is removed before the comparison, because a failing QCOMPARE leaves
        // the function at once and would leave later tests running in Chinese.
        QCoreApplication::installTranslator(&translator);
        KVUserInfo peer;
        peer.strUserName = "Peer";
        KVTalkBackManager::instance()->startTalkback(peer, 1, 1, 0);
        QCoreApplication::removeTranslator(&translator);
        // Field 2, counted from 0, is the name, after the session number and the domain. The
        // expected text says that Me invites Peer to a voice talk-back.
        QCOMPARE(calls("StartTalking").value(0).section(',', 2, 2), QString::fromUtf8("Me邀请Peer参加音频对讲"));
    }

    void captureRefusalReachesTheCaller()
    {
        KVUserInfo peer;
        peer.strDomainCode = "D2";
        peer.strUserID = "peer";
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        const int session = manager->startTalkback(peer, 1, 1, 0);
        // Created before the Emit, so that the signal cannot slip by between the delivery and the
        // spy.
        QSignalSpy spy(manager, &KVTalkBackManager::talkbackStartResult);
        kvfake::Emit(54303, session, R"({"nResultCode": 1780900004, "strResultDescribe": "start capture fail."})");
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QCOMPARE(spy[0][1].toInt(), 1780900004);
        // The reply named no id: the record keeps its own.
        QCOMPARE(spy[0][2].value<KVTalkBackInfo>().nTalkbackID, 0);
    }

    // In the join text the field after the id is 1 only when agreeing with video source 0, and the
    // one after that repeats the answer: 1,1 for agree, 0,1 for agree with an IP camera, 0,0 for
    // refuse.
    void joinAnswers_data()
    {
        QTest::addColumn<int>("agree");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("join");
        QTest::addColumn<bool>("mediaAddr");
        QTest::addColumn<bool>("ipCameraLine");
        QTest::newRow("refuse") << 0 << 0 << -1 << "DJ,9,0,0,1" << false << false;
        QTest::newRow("agree") << 1 << 0 << 0 << "DJ,9,1,1,1" << true << false;
        QTest::newRow("agree with an IP camera") << 1 << 2 << 0 << "DJ,9,0,1,1" << true << true;
    }

    void joinAnswers()
    {
        QFETCH(int, agree);
        QFETCH(int, source);
        KVVideoSourceInfo::instance()->setVideoSourceType(source);
        KVTalkBackInfo invitation;
        invitation.nTalkbackID = 9;
        invitation.strTalkbackDomainCode = "DJ";
        invitation.nVoiceIntercom = 1;
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        // The returned -1 for a refusal does not mean that nothing was sent: the refusal also goes
        // out through JudgeJoinTalking and gets its reply like an agreement. Only the media
        // address call is limited to agreeing.
        QTEST(manager->joinTalkback(invitation, agree, 1, 0), "result");
        const QStringList joins = calls("JudgeJoinTalking");
        QCOMPARE(joins.size(), 1);
        QTEST(joins[0].section(',', 1), "join");
        QTEST(!calls("SetServerMediaAddr").isEmpty(), "mediaAddr");
        if (!calls("SetServerMediaAddr").isEmpty())
            QCOMPARE(calls("SetServerMediaAddr")[0], QString("DJ,9,0"));
        QTEST(logHas("nNeedCapture set to 0"), "ipCameraLine");

        QSignalSpy spy(manager, &KVTalkBackManager::talkbackJoinResult);
        // joinTalkback returns just 0 or -1, so the session number that the reply must carry is
        // read from the first field of the journal.
        const int session = joins[0].section(',', 0, 0).toInt();
        manager->receiveSdkDatagram(54309, session, R"({"nResultCode": 0})");
        QCOMPARE(spy.count(), 1);
        // The reply holds no id or domain; the key comes from the invitation remembered under the
        // session number.
        QCOMPARE(spy[0][1].value<KVTalkBackInfo>().key(), QString("9@DJ"));
    }

    void repliesForUnknownSessionsAndKeysWithoutDomain()
    {
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        QSignalSpy join(manager, &KVTalkBackManager::talkbackJoinResult);
        manager->receiveSdkDatagram(54309, 999999, R"({"nResultCode": 0})");
        QCOMPARE(join.count(), 0);

        // The engine accepts a key without a domain and falls back to the login's, but the
        // manager's quit and kick do not. They send nothing and must not create a session for the
        // key as a side effect.
        manager->quitTalkback("7");
        manager->kickTalkbackUser("7");
        QCOMPARE(callCount(), 0);
        QVERIFY(!KVTalkBack::instance()->hasSession("7"));
    }

    void quitAndKickFindTheirReplies()
    {
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        KVTalkBackSession *s = KVTalkBack::instance()->session("6@D");
        // Neither side is the own user and no role is set, so both are played. That is why the
        // kick has to stop two plays before the session is gone.
        fillSide(s->from, "DF", "fu", "tf");
        fillSide(s->to, "DT", "tu", "tt");
        s->startPlay();
        manager->kickTalkbackUser("6@D");
        QVERIFY(!KVTalkBack::instance()->hasSession("6@D"));
        QCOMPARE(calls("StopPlayBySessionID").size(), 2);
        const QString kick = calls("KickTalkbackUser").value(0);
        // The user to kick is taken from the session's from side, so it has to be read before the
        // session is removed.
        QCOMPARE(kick.section(',', 1), QString("D,6,DF,fu"));
        QSignalSpy kickSpy(manager, &KVTalkBackManager::talkbackKickResult);
        manager->receiveSdkDatagram(54341, kick.section(',', 0, 0).toInt(), R"({"nResultCode": 0})");
        QCOMPARE(kickSpy.count(), 1);
        QCOMPARE(kickSpy[0][1].value<KVTalkBackInfo>().key(), QString("6@D"));

        // The session was removed by the kick, yet quitting still works: the request needs only
        // the id and domain, and both are in the key.
        manager->quitTalkback("6@D");
        const QString quit = calls("QuitTalking").value(0);
        QCOMPARE(quit.section(',', 1), QString("D,6"));
        QSignalSpy quitSpy(manager, &KVTalkBackManager::talkbackQuitResult);
        manager->receiveSdkDatagram(54319, quit.section(',', 0, 0).toInt(), R"({"nResultCode": 2})");
        QCOMPARE(quitSpy.count(), 1);
        QCOMPARE(quitSpy[0][0].toInt(), 2);
    }

    void noticesBecomeSignals()
    {
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        QSignalSpy invite(manager, &KVTalkBackManager::talkbackInviteNotify);
        QSignalSpy status(manager, &KVTalkBackManager::talkbackStatusNotify);
        QSignalSpy kick(manager, &KVTalkBackManager::talkbackKickNotify);
        QSignalSpy speak(manager, &KVTalkBackManager::talkbackSelfSpeakSetNotify);
        manager->receiveSdkDatagram(54305, 1, R"({"nTalkbackID": 3, "strTalkbackDomainCode": "D"})");
        // This notice spells its keys nTalkBackID and strDomainCode, unlike the invitation above.
        manager->receiveSdkDatagram(54321, 1, R"({"nTalkBackID": 3, "strDomainCode": "D", "nTalkbackStatus": 2})");
        // Text that cannot be parsed still gives one kick signal, so receivers must be ready for a
        // record without usable content.
        manager->receiveSdkDatagram(54337, 1, "not json");
        manager->receiveSdkDatagram(54353, 1, R"({"nSetSpeak": 1})");
        // A number that none of the notices above uses, with an empty object; it must not add to
        // the invite and kick counts below.
        manager->receiveSdkDatagram(54400, 1, R"({})");
        QCOMPARE(invite.count(), 1);
        QCOMPARE(invite[0][0].value<KVTalkBackInfo>().key(), QString("3@D"));
        QCOMPARE(status[0][0].value<KVTalkBackDetailInfo>().nStatus, 2);
        QCOMPARE(kick.count(), 1);
        QCOMPARE(speak[0][0].value<KVTalkbackNotifyUserSpeakSet>().nSetSpeak, 1);
    }

    void observerFailureIsLoggedWithTheName()
    {
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        KVTalkBackInfo info;
        info.strTalkbackName = "Hearing 4";
        const int session = manager->getTalkbackInfo(info);
        QSignalSpy spy(manager, &KVTalkBackManager::talkbackObserverResult);
        // The reply carries only the code. The name in the log line comes from the record given to
        // getTalkbackInfo, found again by the session number.
        manager->receiveSdkDatagram(54345, session, R"({"nResultCode": 3})");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toInt(), 3);
        QVERIFY(logHas("Enable or disable talkback(Hearing 4) listen failed..."));
    }

    // The list: HTTP reply, one details request per talk-back, one result after the last.
    void listGathering()
    {
        JlFakeServer server;
        QVERIFY(server.isRunning());
        KVMineInfo::instance()->strQelHttpUrl = server.baseUrl();
        KVTalkBackManager *manager = KVTalkBackManager::instance();
        QSignalSpy result(manager, &KVTalkBackManager::talkbackListResult);
        QSignalSpy total(manager, &KVTalkBackManager::talkbackSearchTotalSize);
        const QString path = "/qel/httpjson/get_talkback_list";

        // Two talk-backs: two details requests, one result after both, in arrival order.
        QJsonArray two{QJsonObject{{"nTalkbackID", 1}, {"strTalkbackName", "one"}},
                       QJsonObject{{"nTalkbackID", 2}, {"strTalkbackName", "two"}}};
        server.answer(path, QJsonObject{{"nResultCode", 0}, {"strDomainCode", "R"}, {"nTotalSize", 2},
                                        {"lstTalkbackInfo", two}});
        int session = manager->getTalkbackList();
        // The details requests go out only once the HTTP reply has been handled, so they are
        // polled for. The total is announced at that point already, before any details arrive.
        QTRY_COMPARE_WITH_TIMEOUT(calls("GetTalkbackInfo").size(), 2, 10000);
        QCOMPARE(total.count(), 1);
        QCOMPARE(total[0][1].toInt(), 2);
        const QStringList details = calls("GetTalkbackInfo");
        // The entries in the list name no domain; R is taken from the list reply itself.
        QCOMPARE(details[0].section(',', 1), QString("R,1"));
        QCOMPARE(details[1].section(',', 1), QString("R,2"));
        const QJsonDocument body = QJsonDocument::fromJson(server.requests().value(0).body);
        QCOMPARE(body.object().value("strUserID").toString(), QString("me"));
        QCOMPARE(body.object().value("nSize").toInt(), 100);
        // Builds a details reply with one user of role 0, who must end up as the from side, and
        // one of role 1, who must end up as the to side with intercom 2. It holds no talk-back
        // name, so a name in the result can only come from the HTTP list.
        const auto detail = [](int id, const char *initiator) {
            return json(QJsonObject{{"nResultCode", 0}, {"nTalkBackID", id}, {"strDomainCode", "R"},
                                    {"nVoiceIntercom", 1},
                                    {"listUserInfo", QJsonArray{QJsonObject{{"strUserID", initiator}, {"nUserRole", 0}},
                                                                QJsonObject{{"strUserID", "inv"}, {"nUserRole", 1},
                                                                            {"nVoiceIntercom", 2}}}}});
        };
        // Answered in reverse, the second request first, so that arrival order can be told from
        // request order: list[0] must then be "two".
        manager->receiveSdkDatagram(54331, details[1].section(',', 0, 0).toInt(), detail(2, "a2"));
        QCOMPARE(result.count(), 0);
        manager->receiveSdkDatagram(54331, details[0].section(',', 0, 0).toInt(), detail(1, "a1"));
        QCOMPARE(result.count(), 1);
        // The result carries the number returned by getTalkbackList, not those of the details
        // requests.
        QCOMPARE(result[0][0].toInt(), session);
        QCOMPARE(result[0][1].toInt(), 0);
        KVTalkBackList list = result[0][2].value<KVTalkBackList>();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].strTalkbackName, QString("two"));
        QCOMPARE(list[0].strFromUserID, QString("a2"));
        QCOMPARE(list[0].strToUserID, QString("inv"));
        QCOMPARE(list[0].nToUserVoiceIntercom, 2);
        QCOMPARE(list[1].strFromUserID, QString("a1"));

        // Result 5: at once, no details.
        kvfake::Reset();
        result.clear();
        server.answer(path, QJsonObject{{"nResultCode", 5}});
        session = manager->getTalkbackList();
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(result[0][1].toInt(), 5);
        QVERIFY(calls("GetTalkbackInfo").isEmpty());

        // An empty list: the total, then an empty result.
        result.clear();
        // Both spies are emptied, as the total from the first round would otherwise still be
        // counted.
        total.clear();
        server.answer(path, QJsonObject{{"nResultCode", 0}, {"nTotalSize", 0}, {"lstTalkbackInfo", QJsonArray()}});
        session = manager->getTalkbackList();
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(total.count(), 1);
        QCOMPARE(result[0][0].toInt(), session);
        QVERIFY(result[0][2].value<KVTalkBackList>().isEmpty());

        // A transport error gives its code.
        result.clear();
        server.answer(path, QJsonValue("oops"), 500);
        manager->getTalkbackList();
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QVERIFY(result[0][1].toInt() != 0);
        QVERIFY(logHas("talk back list get http error"));

        // A details reply that never comes ends the gathering after the (shrunk) time-out.
        kvSetIntervalScale(0.01);
        // Empties the journal, so that the two details requests awaited below are those of this
        // round.
        kvfake::Reset();
        result.clear();
        server.answer(path, QJsonObject{{"nResultCode", 0}, {"strDomainCode", "R"}, {"lstTalkbackInfo", two}});
        session = manager->getTalkbackList();
        QTRY_COMPARE_WITH_TIMEOUT(calls("GetTalkbackInfo").size(), 2, 10000);
        // Only the first of the two requests is answered. The gathering must keep waiting, then
        // deliver the one talk-back it has under the same session number.
        manager->receiveSdkDatagram(54331, calls("GetTalkbackInfo")[0].section(',', 0, 0).toInt(), detail(1, "a1"));
        QCOMPARE(result.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(result[0][0].toInt(), session);
        QCOMPARE(result[0][2].value<KVTalkBackList>().size(), 1);
        QVERIFY(logHas("talk back list details timed out: 1 of 2 arrived"));
        kvSetIntervalScale(1.0);
    }
};

// QTEST_MAIN supplies the application object and the event loop that the polling tests depend on.
// The moc include below is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstKVTalkBack)
#include "tst_kvtalkback.moc"
