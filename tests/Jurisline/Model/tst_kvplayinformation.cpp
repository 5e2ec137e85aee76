// The play information: the SDK play parameters of a channel stream and of a user's live stream,
// the record's defaults, copying, and equality (symmetric for channel streams).
#include "Jurisline/Model/KVPlayInformation.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QVariant>
#include <QtTest>

namespace {

// A channel of domain D, device V, channel C with the given stream codes.
void makeChannel(KVDeviceChannelInfo &channel, const QStringList &streams)
{
    // The codes are fixed so that keys are easy to foresee: stream "a" gives D-V-C-a. Channels
    // built here differ in their streams alone.
    channel.strDomainCode = "D";
    channel.strDeviceCode = "V";
    channel.strChannelCode = "C";
    channel.strChannelName = "Gate";
    // Callers reuse one channel object, so the old streams must go before new ones are added.
    channel.streamList.clear();
    for (const QString &code : streams) {
        KVChannelStreamInfo stream;
        stream.serviceUrl.strDomainCode = "D";
        stream.serviceUrl.strDeviceCode = "V";
        stream.serviceUrl.strChannelCode = "C";
        stream.serviceUrl.strStreamCode = code;
        channel.streamList.append(stream);
    }
}

void makeUser(KVUserInfo &user, const char *domain, const char *id, const char *token, int streamNum = 1)
{
    user.strDomainCode = domain;
    user.strUserID = id;
    user.strUserTokenID = token;
    // The name has characters outside ASCII, so a lossy conversion on its way into the play
    // information would show up in the comparison.
    user.strUserName = QString::fromUtf8("名字 %1").arg(id);
    user.nStreamNum = streamNum;
}

} // namespace

class TstKVPlayInformation : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The play parameters carry this address and port, so they have to be set before a play
        // information is built.
        KVMineInfo::instance()->strQelIP = "10.1.2.3";
        KVMineInfo::instance()->nQelPort = 9000;
        KVPlayParamConfigInfo *config = KVPlayParamConfigInfo::instance();
        config->setStretchType(3);
        config->setAecmEnable(false);
        config->setStreamType(0);
        // The channels in these tests share the same codes. A stream type stored by one test could
        // otherwise pick the wrong stream in the next.
        config->clearChannelStreamTypes();
    }

    void defaultRecordHasTheTwoChangedDefaults()
    {
        const KVPlayInformation info;
        // A plain SDK record to compare with. The checks on it further down show that 2 and 1 are
        // this record's own choices, as the SDK's defaults are 0 for both.
        const CPlayParams sdk;
        QVERIFY(!info.isValid());
        QCOMPARE(info.m_nPlayType, 0);
        QCOMPARE(info.m_playParams.m_nSessionID, -1);
        QCOMPARE(info.m_playParams.m_nPlayMode, sdk.m_nPlayMode);
        QCOMPARE(info.m_playParams.m_nTranscodingParam2, 2);
        QCOMPARE(info.m_playParams.m_nRtcMix, 1);
        QCOMPARE(sdk.m_nTranscodingParam2, 0);
        QCOMPARE(sdk.m_nRtcMix, 0);
        QVERIFY(info == KVPlayInformation());
        // The type must be registered under its name, and a QVariant must carry it by value, which
        // relies on its copy constructor.
        QVERIFY(QMetaType::type("KVPlayInformation") != QMetaType::UnknownType);
        QVariant v = QVariant::fromValue(info);
        QCOMPARE(v.value<KVPlayInformation>().m_nPlayType, 0);
    }

    // One table for both forms: every position the record writes.
    void playParamsOfBothForms_data()
    {
        QTest::addColumn<bool>("channel");
        QTest::addColumn<int>("streamNum");
        QTest::addColumn<int>("sdkPlayType");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("streamKind");
        // Stream type 1 is stored for the channel, so the second stream, s1, is the one in the
        // URL. A channel leaves domain and token empty and the stream kind at -1.
        QTest::newRow("channel") << true << 1 << 0 << "D-V-C-s1" << "" << "" << -1;
        // A user has no URL and is found by domain and token. Stream number 1 gives kind 0; 2 and
        // 7 both give kind 2, so an unfamiliar number is handled like the desktop.
        QTest::newRow("user camera") << false << 1 << 8 << "" << "UD" << "tok" << 0;
        QTest::newRow("user desktop") << false << 2 << 8 << "" << "UD" << "tok" << 2;
        QTest::newRow("user other stream") << false << 7 << 8 << "" << "UD" << "tok" << 2;
    }

    void playParamsOfBothForms()
    {
        QFETCH(bool, channel);
        QFETCH(int, streamNum);
        KVDeviceChannelInfo ch;
        makeChannel(ch, {"s0", "s1"});
        // Stored before the play information is built, since the URL is fixed at construction. The
        // user rows are not affected by it.
        KVPlayParamConfigInfo::instance()->setChannelStreamType(ch, 1);
        KVUserInfo user;
        makeUser(user, "UD", "u1", "tok", streamNum);
        const KVPlayInformation info = channel ? KVPlayInformation(ch) : KVPlayInformation(user);
        const CPlayParams &p = info.m_playParams;

        QVERIFY(info.isValid());
        QCOMPARE(info.m_nPlayType, channel ? 1 : 2);
        QCOMPARE(info.m_strName, channel ? QString("Gate") : user.strUserName);
        // QTEST looks up the expected value by column name, which is why these columns have no
        // QFETCH above.
        QTEST(p.m_nPlayMode, "sdkPlayType");
        QCOMPARE(p.m_nTSType, 2);
        QTEST(QString::fromStdString(p.m_strUrl), "url");
        QVERIFY(p.m_strOptionText.empty());
        QCOMPARE(p.m_bEnableVideo, 1);
        QCOMPARE(p.m_bEnableAudio, 1);
        QCOMPARE(QString::fromStdString(p.m_strServerIp), QString("10.1.2.3"));
        QCOMPARE(p.m_nServerPort, 9000);
        // 8206 is 8192 + 8 + 4 + 2, and it is the same for channels and users.
        QCOMPARE(p.m_nStreamFlags, 8206);
        QCOMPARE(p.m_nOption1, 3);
        QCOMPARE(p.m_bOption, false);
        QTEST(QString::fromStdString(p.m_strDomainCode), "domain");
        QTEST(QString::fromStdString(p.m_strUserTokenID), "token");
        QCOMPARE(p.m_nMeetingID, -1);
        QTEST(p.m_nStreamKind, "streamKind");
        QCOMPARE(p.m_nSessionID, -1);
        QCOMPARE(p.m_nTranscodingParam2, 2);
        QCOMPARE(p.m_nRtcMix, 1);
    }

    void channelKeys_data()
    {
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("url");
        // -100 is this table's mark for storing no type at all; the channel then plays its first
        // stream.
        QTest::newRow("two streams, default type") << QStringList{"a", "b"} << -100 << "D-V-C-a" << "D-V-C-b" << "D-V-C-a";
        // Type 1 asks for a second stream that is not there, so the sub key and the URL fall back
        // to the first one.
        QTest::newRow("one stream") << QStringList{"a"} << 1 << "D-V-C-a" << "D-V-C-a" << "D-V-C-a";
        // Without streams the key ends after the channel code, with no trailing dash.
        QTest::newRow("no stream") << QStringList{} << 1 << "D-V-C" << "D-V-C" << "D-V-C";
    }

    void channelKeys()
    {
        QFETCH(QStringList, streams);
        QFETCH(int, storedType);
        KVDeviceChannelInfo ch;
        makeChannel(ch, streams);
        if (storedType != -100)
            KVPlayParamConfigInfo::instance()->setChannelStreamType(ch, storedType);
        const KVPlayInformation info(ch);
        QTEST(info.m_strMainStreamKey, "main");
        QTEST(info.m_strSubStreamKey, "sub");
        QTEST(QString::fromStdString(info.m_playParams.m_strUrl), "url");
    }

    void setUserInfoKeepsTheStreamKeys()
    {
        KVDeviceChannelInfo ch;
        makeChannel(ch, {"a", "b"});
        KVPlayInformation info(ch);
        KVUserInfo user;
        makeUser(user, "UD", "u1", "tok");
        // Turns a channel record into a user record in place. The play type, user id and URL
        // change, but the two stream keys stay, so filled keys do not prove that a record is a
        // channel.
        info.setUserInfo(user);
        QCOMPARE(info.m_nPlayType, 2);
        QCOMPARE(info.m_strUserID, QString("u1"));
        QCOMPARE(info.m_strMainStreamKey, QString("D-V-C-a"));
        QCOMPARE(info.m_strSubStreamKey, QString("D-V-C-b"));
        QVERIFY(info.m_playParams.m_strUrl.empty());
    }

    void assignmentCopiesTheRecordNotTheParent()
    {
        QObject parent;
        KVUserInfo user;
        makeUser(user, "UD", "u1", "tok", 2);
        KVPlayInformation src(user);
        src.m_strMainStreamKey = "m";
        src.m_strSubStreamKey = "s";
        // A session id other than the default -1 shows that a copy takes over the running
        // session's number too, not just the description of what to play.
        src.m_playParams.m_nSessionID = 42;
        src.setParent(&parent);
        src.setObjectName("panel");

        KVPlayInformation copy(src);
        // A copy starts without a parent even when its source has one, so whoever makes a copy on
        // the heap has to delete it.
        QVERIFY(copy.parent() == nullptr);
        QVERIFY(copy.objectName().isEmpty());
        KVPlayInformation assigned;
        assigned = src;
        for (const KVPlayInformation *c : {&copy, &assigned}) {
            QCOMPARE(c->isValid(), true);
            QCOMPARE(c->m_nPlayType, 2);
            QCOMPARE(c->m_strName, src.m_strName);
            QCOMPARE(c->m_strUserID, QString("u1"));
            QCOMPARE(c->m_strMainStreamKey, QString("m"));
            QCOMPARE(c->m_strSubStreamKey, QString("s"));
            QCOMPARE(c->m_playParams.m_nSessionID, 42);
            QCOMPARE(c->m_playParams.m_nStreamKind, 2);
        }
        src.setParent(nullptr);
    }

    // Each row is checked both ways: a == b must equal b == a.
    void equality_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("equal");
        // Indices into the fixture below.
        QTest::newRow("both empty") << 0 << 1 << true;
        QTest::newRow("empty vs user") << 0 << 2 << false;
        QTest::newRow("user vs channel") << 2 << 6 << false;
        // Within one domain either a shared token or a shared user id is enough; this row has the
        // token in common and the next one the id.
        QTest::newRow("same domain and token, other ids") << 2 << 3 << true;
        QTest::newRow("same domain and id, other tokens") << 2 << 4 << true;
        // The domain has to match as well: the same id and token in another domain mean another
        // user.
        QTest::newRow("other domain, same token and id") << 2 << 5 << false;
        QTest::newRow("channel, same stream") << 6 << 7 << true;
        // Record 6 plays D-V-C-a and has D-V-C-b as its sub key, which is the stream that record 8
        // plays. That one match makes them equal in both directions.
        QTest::newRow("main stream key vs sub stream play") << 6 << 8 << true;
        QTest::newRow("other channel") << 6 << 9 << false;
    }

    void equality()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(bool, equal);
        // The order of insertion gives the indices used in the table, so a new record belongs at
        // the end.
        QList<KVPlayInformation *> fixture;
        KVUserInfo u;
        fixture << new KVPlayInformation << new KVPlayInformation;
        makeUser(u, "D", "u1", "t1");
        fixture << new KVPlayInformation(u);
        // The same user object is refilled for the next record, which works because each play
        // information takes over its values when built.
        makeUser(u, "D", "u2", "t1");
        fixture << new KVPlayInformation(u);
        makeUser(u, "D", "u1", "t2");
        fixture << new KVPlayInformation(u);
        makeUser(u, "E", "u1", "t1");
        fixture << new KVPlayInformation(u);
        KVDeviceChannelInfo ch;
        makeChannel(ch, {"a", "b"});
        fixture << new KVPlayInformation(ch) << new KVPlayInformation(ch);
        // The same channel played on its second stream: its key is only the other's sub key.
        KVPlayParamConfigInfo::instance()->setChannelStreamType(ch, 1);
        // Built after the stream type was changed. Records 6 and 7 already exist and keep playing
        // the first stream.
        KVPlayInformation *sub = new KVPlayInformation(ch);
        // Its own main and sub keys no longer name the first record's play key.
        sub->m_strMainStreamKey = "x";
        sub->m_strSubStreamKey = "y";
        fixture << sub;
        makeChannel(ch, {"c", "d"});
        // Its keys end in c and d, so it shares no stream with record 6 despite the same channel
        // codes.
        fixture << new KVPlayInformation(ch);

        QCOMPARE(*fixture[left] == *fixture[right], equal);
        QCOMPARE(*fixture[right] == *fixture[left], equal);
        QCOMPARE(*fixture[left] != *fixture[right], !equal);
        // The records have no parent, so the list has to delete them itself.
        qDeleteAll(fixture);
    }
};

QTEST_GUILESS_MAIN(TstKVPlayInformation)
#include "tst_kvplayinformation.moc"
