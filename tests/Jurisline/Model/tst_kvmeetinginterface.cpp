// The meeting values and messages: the lenient readers (identifiers as number or text, the
// participant lists and role bits), identity and ordering of participants and shown streams,
// the request bodies byte for byte against Qt's writer, the answers and notifications with their
// ERROR lines on text that is not JSON, and the status list's order.
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QJsonObject obj(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return doc.object();
}

QByteArray qtWriter(const QJsonObject &o)
{
    return QJsonDocument(o).toJson();
}

KVMeetingUserInfo person(const QString &domain, const QString &user, const QString &token = QString())
{
    KVMeetingUserInfo p;
    p.strUserDomainCode = domain;
    p.strUserID = user;
    p.strUserTokenID = token;
    return p;
}

QStringList ids(const KVMeetingUserList &list)
{
    QStringList out;
    for (const KVMeetingUserInfo &u : list)
        out << u.strUserID;
    return out;
}

// The log lines written since the last Reset, as "level|text".
QStringList logLines()
{
    QStringList out;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        out << QStringLiteral("%1|%2").arg(l.level).arg(QString::fromStdString(l.text));
    return out;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TstKVMeetingInterface : public QObject {
    Q_OBJECT
private slots:
    void init() { kvfake::Reset(); }

    // ---- values ----
    void meetingIdentifiers_data();
    void meetingIdentifiers();
    void statusPrecedenceAndMistypedNumbers();
    void participantListsAreReplacedOnlyByAnArray();
    void roleBitsNeedNamedPeople();
    void participantEquality_data();
    void participantEquality();
    void participantValidity();
    void shownStreamsOrderByParticipantThenStream();
    void assigningABaseKeepsListsOnlyForTheSameMeeting();
    void copiesTakeFieldsNotParentsAndTravelInVariants();
    void participantsFromUsersAndUsersFromParticipants();

    // ---- requests ----
    void meetingListBodies();
    void sdkBodiesWriteIdsAsNumbersAndFlagsAsBits();
    void recordsWithoutBodyAppendNothingAndCopyEverything();
    void startRecordsInviteTheNotJoined();
    void meetingListUrlFollowsTheIntegrationServer();

    // ---- answers ----
    void answerIdentifiers_data();
    void answerIdentifiers();
    void answerResultKeys_data();
    void answerResultKeys();
    void meetingInfoAnswerReadsTheTopLevel();
    void meetingListAnswer();
    void textThatIsNotJsonLogsOneLineInTheClassFormat_data();
    void textThatIsNotJsonLogsOneLineInTheClassFormat();

    // ---- notifications ----
    void notificationFields();
    void synthesiseFlag_data();
    void synthesiseFlag();
    void statusParticipantsOrderBySequence();
    void statusParticipantListShapes_data();
    void statusParticipantListShapes();
    void absentStatusValuesStayMinusOne();
};

// ---- values ----

void TstKVMeetingInterface::meetingIdentifiers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::newRow("number") << QByteArray(R"({"nMeetingID": 1024})") << "1024";
    QTest::newRow("text unchanged") << QByteArray(R"({"nMeetingID": " 01024"})") << " 01024";
    QTest::newRow("negative") << QByteArray(R"({"nMeetingID": -7})") << "-7";
    QTest::newRow("fraction") << QByteArray(R"({"nMeetingID": 12.5})") << "0";
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"nMeetingID": 3000000000})") << "0";
    QTest::newRow("boolean keeps") << QByteArray(R"({"nMeetingID": true})") << "old";
    QTest::newRow("null keeps") << QByteArray(R"({"nMeetingID": null})") << "old";
    QTest::newRow("missing keeps") << QByteArray(R"({"strMeetingName": "x"})") << "old";
}

void TstKVMeetingInterface::meetingIdentifiers()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    KVMeetingInfo m;
    m.strMeetingID = QStringLiteral("old");
    m.fromJson(obj(json));
    QCOMPARE(m.strMeetingID, id);

    // Participants' ids follow the same rule.
    QByteArray userJson = json;
    userJson.replace("nMeetingID", "strUserID");
    KVMeetingUserInfo u;
    u.strUserID = QStringLiteral("old");
    u.fromJson(obj(userJson));
    QCOMPARE(u.strUserID, id);
}

void TstKVMeetingInterface::statusPrecedenceAndMistypedNumbers()
{
    struct Case {
        const char *json;
        int status;
    } cases[] = {
        {R"({"nStatus": 2, "nMeetingStatus": 1})", 2},
        {R"({"nMeetingStatus": 1, "nStatus": 2})", 2},
        {R"({"nStatus": "2", "nMeetingStatus": 1})", 1},
        {R"({"nMeetingStatus": 1})", 1},
        {R"({"nStatus": "2", "nMeetingStatus": "1"})", 9},
        {R"({"nStatus": 1.5})", 0},
    };
    for (const Case &c : cases) {
        KVMeetingBaseInfo m;
        m.nStatus = 9;
        m.fromJson(obj(c.json));
        QVERIFY2(m.nStatus == c.status, c.json);
    }

    KVMeetingBaseInfo m;
    m.nMeetingMode = 4;
    m.nRecordStatus = 0;
    m.fromJson(obj(R"({"nMeetingMode": "3", "nRecorecordStatus": 1, "nRecordStatus": 5, "nLockStatus": 1,
                       "strDomainCode": 7, "strMeetingInfo": "{\"a\":1}"})"));
    QCOMPARE(m.nMeetingMode, 4);
    // The server's spelling is the one read.
    QCOMPARE(m.nRecordStatus, 1);
    QCOMPARE(m.nLockStatus, 1);
    QCOMPARE(m.strDomainCode, QString());
    QCOMPARE(m.strMeetingInfo, QStringLiteral("{\"a\":1}"));
    // Kept by the meeting centre only.
    QCOMPARE(m.nSelfCameraAuth, 1);
}

void TstKVMeetingInterface::participantListsAreReplacedOnlyByAnArray()
{
    KVMeetingInfo m;
    m.fromJson(obj(R"({"listUser": [{"strUserID": "a", "nJoinStatus": 2}, {"strUserID": "b", "nJoinStatus": 3}]})"));
    QCOMPARE(ids(m.lstJoinUser), QStringList{"a"});
    QCOMPARE(ids(m.lstUnjoinUser), QStringList{"b"});

    for (const char *keeps : {R"({"strMeetingName": "n"})", R"({"listUser": {"strUserID": "x"}})",
                              R"({"listUser": "a,b"})", R"({"listUser": null})"}) {
        KVMeetingInfo copy(m);
        copy.fromJson(obj(keeps));
        QVERIFY2(ids(copy.lstJoinUser) == QStringList{"a"} && ids(copy.lstUnjoinUser) == QStringList{"b"}, keeps);
    }

    KVMeetingInfo emptied(m);
    emptied.fromJson(obj(R"({"listUser": []})"));
    QVERIFY(emptied.lstJoinUser.isEmpty());
    QVERIFY(emptied.lstUnjoinUser.isEmpty());

    // Array order kept; no join status and a non-object element land among the not-joined.
    KVMeetingInfo mixed;
    mixed.fromJson(obj(R"({"listUser": [{"strUserID": "c"}, 5, {"strUserID": "d", "nJoinStatus": 2},
                                          {"strUserID": "e", "nJoinStatus": 2, "nSequence": 1.5}]})"));
    QCOMPARE(ids(mixed.lstJoinUser), (QStringList{"d", "e"}));
    QCOMPARE(ids(mixed.lstUnjoinUser), (QStringList{"c", ""}));
    QCOMPARE(mixed.lstUnjoinUser[0].nJoinStatus, -1);
    const KVMeetingUserInfo &blank = mixed.lstUnjoinUser[1];
    QCOMPARE(blank.nDevType, -1);
    QCOMPARE(blank.nCameraAuth, 1);
    QCOMPARE(blank.nRoleType, 99);
    QCOMPARE(blank.nRoleFlags, 0);
    QCOMPARE(mixed.lstJoinUser[1].nSequence, 0);
}

void TstKVMeetingInterface::roleBitsNeedNamedPeople()
{
    KVMeetingInfo m;
    m.fromJson(obj(R"({"strInitiaterUserDomainCode": "d1", "strInitiaterUserID": "u1",
                       "strMainUserDomainCode": "d1", "strMainUserID": "u2",
                       "strDesktopSharerDomainCode": "d1", "strDesktopSharerUserID": "u1",
                       "strKeynoteSpeakerDomainCode": "d2", "strKeynoteSpeakerUserID": "u3",
                       "listUser": [
                         {"strUserDomainCode": "d1", "strUserID": "u1", "nJoinStatus": 2},
                         {"strUserDomainCode": "d1", "strUserID": "u2", "nJoinStatus": 2},
                         {"strUserDomainCode": "d2", "strUserID": "u3"},
                         {"strUserDomainCode": "d2", "strUserID": "u1"},
                         {"strUserDomainCode": "", "strUserID": ""}]})"));
    QCOMPARE(m.lstJoinUser[0].nRoleFlags, 0x101);
    QCOMPARE(m.lstJoinUser[1].nRoleFlags, 0x10);
    QCOMPARE(m.lstUnjoinUser[0].nRoleFlags, 0x100000);
    QCOMPARE(m.lstUnjoinUser[1].nRoleFlags, 0);
    QCOMPARE(m.lstUnjoinUser[2].nRoleFlags, 0);

    // A meeting that names nobody marks nobody, not the participant without ids.
    KVMeetingInfo nobody;
    nobody.fromJson(obj(R"({"listUser": [{"nJoinStatus": 2}, {"strUserDomainCode": "d1", "nJoinStatus": 2}]})"));
    QCOMPARE(nobody.lstJoinUser[0].nRoleFlags, 0);
    QCOMPARE(nobody.lstJoinUser[1].nRoleFlags, 0);
}

void TstKVMeetingInterface::participantEquality_data()
{
    QTest::addColumn<KVMeetingUserInfo>("a");
    QTest::addColumn<KVMeetingUserInfo>("b");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("same");
    QTest::newRow("same user id") << person("d", "u") << person("d", "u", "t9") << true << true;
    QTest::newRow("other domain") << person("d", "u") << person("e", "u") << false << false;
    QTest::newRow("token, no user id") << person("d", "", "t") << person("d", "u", "t") << true << true;
    QTest::newRow("user id fails, token matches") << person("d", "u", "t") << person("d", "", "t") << true << true;
    QTest::newRow("user id fails, no token") << person("d", "u") << person("d", "v") << false << false;
    QTest::newRow("tokens differ") << person("d", "u", "t") << person("d", "v", "s") << false << false;
    QTest::newRow("both empty ids") << person("d", "") << person("d", "") << false << false;
    QTest::newRow("empty domain") << person("", "u") << person("", "u") << false << true;
    QTest::newRow("empty domain by token") << person("", "", "t") << person("", "", "t") << false << true;
}

void TstKVMeetingInterface::participantEquality()
{
    QFETCH(KVMeetingUserInfo, a);
    QFETCH(KVMeetingUserInfo, b);
    QFETCH(bool, equal);
    QFETCH(bool, same);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(a.isSameUser(b), same);
    QCOMPARE(a.isNotSameUser(b), !same);
    // A participant with an empty domain code is not even equal to itself.
    if (a.strUserDomainCode.isEmpty())
        QVERIFY(!(a == a));
    // List searches use the equality.
    KVMeetingUserList list{b};
    QCOMPARE(list.contains(a), equal);
}

void TstKVMeetingInterface::participantValidity()
{
    QVERIFY(person("d", "", "t").isValid());
    QVERIFY(person("d", "u").isValid());
    QVERIFY(!person("", "u", "t").isValid());
    QVERIFY(!person("d", "", "").isValid());
    KVMeetingBaseInfo m;
    QVERIFY(!m.isValid());
    m.strDomainCode = QStringLiteral("d");
    QVERIFY(!m.isValid());
    m.strMeetingID = QStringLiteral("1");
    QVERIFY(m.isValid());
}

void TstKVMeetingInterface::shownStreamsOrderByParticipantThenStream()
{
    KVMeetingUserInfoEx aCam(person("d", "a"));
    KVMeetingUserInfoEx aDesk(person("d", "a"));
    aDesk.nStreamNum = 2;
    KVMeetingUserInfoEx bCam(person("d", "b"));
    QCOMPARE(aCam.nStreamNum, 1);
    QVERIFY(aCam != aDesk);
    QVERIFY(aCam < aDesk);
    QVERIFY(!(aDesk < aCam));
    QVERIFY(aDesk < bCam);
    QVERIFY(!(bCam < aDesk));

    // The layout's map: one player per shown stream, in this key order.
    QMap<KVMeetingUserInfoEx, int> players;
    players.insert(bCam, 3);
    players.insert(aDesk, 2);
    players.insert(aCam, 1);
    players.insert(KVMeetingUserInfoEx(aCam), 4);
    QCOMPARE(players.values(), (QList<int>{4, 2, 3}));

    // Domain code, then user id, then token id.
    QVERIFY(person("a", "z") < person("b", "a"));
    QVERIFY(person("d", "u", "s") < person("d", "u", "t"));
    QVERIFY(!(person("d", "u", "t") < person("d", "u", "t")));
}

void TstKVMeetingInterface::assigningABaseKeepsListsOnlyForTheSameMeeting()
{
    KVMeetingInfo m;
    m.fromJson(obj(R"({"strDomainCode": "d", "nMeetingID": 5, "strMeetingName": "old",
                       "listUser": [{"strUserID": "a", "nJoinStatus": 2}, {"strUserID": "b"}]})"));
    KVMeetingBaseInfo update;
    update.fromJson(obj(R"({"strDomainCode": "d", "nMeetingID": "5", "strMeetingName": "new"})"));
    m = update;
    QCOMPARE(m.strMeetingName, QStringLiteral("new"));
    QCOMPARE(ids(m.lstJoinUser), QStringList{"a"});
    QCOMPARE(ids(m.lstUnjoinUser), QStringList{"b"});

    KVMeetingBaseInfo other;
    other.fromJson(obj(R"({"strDomainCode": "d", "nMeetingID": 6})"));
    m = other;
    QCOMPARE(m.strMeetingID, QStringLiteral("6"));
    QVERIFY(m.lstJoinUser.isEmpty() && m.lstUnjoinUser.isEmpty());

    // From a base, a new meeting record starts without participants.
    const KVMeetingInfo fromBase(update);
    QCOMPARE(fromBase.strMeetingName, QStringLiteral("new"));
    QVERIFY(fromBase.lstJoinUser.isEmpty());

    // clear: every field back, both lists emptied, the layout kept.
    KVMeetingInfo c(m);
    c.fromJson(obj(R"({"listUser": [{"nJoinStatus": 2}], "nStatus": 1})"));
    c.layoutInfo.lstItems.append(KVMeetingLayoutItem());
    c.nListenStatus = 1;
    c.bListenStatusChanged = true;
    c.nSelfCameraAuth = 0;
    static_cast<KVMeetingBaseInfo &>(c).clear();
    QVERIFY(c.strMeetingID.isEmpty() && c.lstJoinUser.isEmpty() && c.nStatus == 0);
    QVERIFY(c.nListenStatus == 0 && !c.bListenStatusChanged && c.nSelfCameraAuth == 1);
    QCOMPARE(c.layoutInfo.lstItems.size(), 1);
}

void TstKVMeetingInterface::copiesTakeFieldsNotParentsAndTravelInVariants()
{
    QObject owner;
    KVMeetingInfo m(&owner);
    m.fromJson(obj(R"({"strDomainCode": "d", "nMeetingID": 5, "nLockStatus": 1, "strMeetingInfo": "i",
                       "listUser": [{"strUserID": "a", "nJoinStatus": 2}]})"));
    m.nListenStatus = 2;
    const KVMeetingInfo copy(m);
    QCOMPARE(copy.parent(), nullptr);
    QVERIFY(copy == m);
    QCOMPARE(copy.nLockStatus, 1);
    QCOMPARE(copy.nListenStatus, 2);
    QCOMPARE(copy.strMeetingInfo, QStringLiteral("i"));
    QCOMPARE(ids(copy.lstJoinUser), QStringList{"a"});

    KVMeetingInfo assigned(&owner);
    assigned = m;
    QCOMPARE(assigned.parent(), &owner);
    QCOMPARE(ids(assigned.lstJoinUser), QStringList{"a"});

    KVMeetingUserInfo u(&owner);
    u.fromJson(obj(R"({"strUserDomainCode": "d", "strUserID": 1, "strUserTokenID": 2, "strUserName": "n",
                       "nDevType": 2, "nMuteStatus": 1, "nMicStatus": 0, "nCameraStatus": 1, "nCameraAuth": 0,
                       "nJoinStatus": 2, "strJoinTime": "t", "nJoinDuration": 9, "nCombineStatus": 3,
                       "nSequence": 4})"));
    u.nRoleFlags = 0x1010;
    u.nListenStatus = 1;
    u.strServiceRoleName = QStringLiteral("judge");
    u.nRoleType = 2;
    const KVMeetingUserInfoEx ex(u);
    QCOMPARE(ex.parent(), nullptr);
    const QVariant v = QVariant::fromValue(static_cast<const KVMeetingUserInfo &>(ex));
    const KVMeetingUserInfo back = v.value<KVMeetingUserInfo>();
    const auto fields = [](const KVMeetingUserInfo &x) {
        return QStringList{x.strUserDomainCode, x.strUserID, x.strUserTokenID, x.strUserName,
                           QString::number(x.nRoleFlags), QString::number(x.nDevType), QString::number(x.nMuteStatus),
                           QString::number(x.nListenStatus), QString::number(x.nMicStatus),
                           QString::number(x.nCameraStatus), QString::number(x.nCameraAuth),
                           QString::number(x.nJoinStatus), x.strJoinTime, QString::number(x.nJoinDuration),
                           QString::number(x.nCombineStatus), QString::number(x.nSequence), x.strServiceRoleName,
                           QString::number(x.nRoleType)};
    };
    QCOMPARE(fields(back), (QStringList{"d", "1", "2", "n", "4112", "2", "1", "1", "0", "1", "0", "2", "t", "9",
                                        "3", "4", "judge", "2"}));

    for (const char *name : {"KVMeetingInfo", "KVMeetingUserInfo", "KVMeetingUserInfoEx", "KVMeetingUserList"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    const QVariant mv = QVariant::fromValue(m);
    QCOMPARE(mv.value<KVMeetingInfo>().strMeetingID, QStringLiteral("5"));
}

void TstKVMeetingInterface::participantsFromUsersAndUsersFromParticipants()
{
    KVUserInfo user;
    user.strDomainCode = QStringLiteral("d");
    user.strUserID = QStringLiteral("u");
    user.strUserTokenID = QStringLiteral("t");
    user.strUserName = QStringLiteral("n");
    user.nServiceRoleType = 3;
    user.strServiceRoleName = QStringLiteral("clerk");
    user.nRoleType = 7;
    user.nDevType = 5;
    const KVMeetingUserInfo p(user);
    QCOMPARE((QStringList{p.strUserDomainCode, p.strUserID, p.strUserTokenID, p.strUserName, p.strServiceRoleName}),
             (QStringList{"d", "u", "t", "n", "clerk"}));
    QCOMPARE(p.nRoleType, 3);
    QCOMPARE(p.nDevType, -1);
    QCOMPARE(p.nJoinStatus, -1);

    const KVMeetingUserInfo picked(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("n"));
    QCOMPARE(picked.nDevType, 1);
    QVERIFY(picked == p);

    KVMeetingUserInfo participant(p);
    participant.nDevType = 2;
    participant.nRoleType = 4;
    participant.nMicStatus = 1;
    const KVUserInfo back(participant);
    QCOMPARE((QStringList{back.strDomainCode, back.strUserID, back.strUserTokenID, back.strUserName}),
             (QStringList{"d", "u", "t", "n"}));
    QCOMPARE(back.nDevType, 2);
    QCOMPARE(back.nRoleType, 4);
    // The rest as a cleared record.
    QCOMPARE(back.nServiceRoleType, 99);
    QCOMPARE(back.strServiceRoleName, QString());
    QCOMPARE(back.nStatus, -1);
    QCOMPARE(back.nStreamNum, 1);
}

// ---- requests ----

void TstKVMeetingInterface::meetingListBodies()
{
    // At its defaults: exactly six keys.
    {
        KVMeetingListRequest r;
        QByteArray body;
        r.toJson(body);
        QJsonObject want;
        want.insert("strDomainCode", "");
        want.insert("strQueryStartTime", "");
        want.insert("strQueryEndTime", "");
        want.insert("nPage", 0);
        want.insert("nSize", 0);
        want.insert("nReverse", 2);
        QCOMPARE(body, qtWriter(want));
    }
    // Every conditional key written.
    {
        KVMeetingListRequest r;
        r.strDomainCode = QStringLiteral("d");
        r.nMode = 65535;
        r.strUserDomainCode = QStringLiteral("ud");
        r.strUserID = QStringLiteral("u");
        r.strQueryStartTime = QStringLiteral("2026-01-01");
        r.nStatus = 15;
        r.strMeetingKeywords = QStringLiteral("hearing");
        r.nRecordStatus = 0;
        r.nPage = 3;
        r.nSize = 20;
        r.nReverse = 1;
        QByteArray body;
        r.toJson(body);
        QJsonObject want;
        want.insert("strDomainCode", "d");
        want.insert("nMode", 65535);
        want.insert("strUserDomainCode", "ud");
        want.insert("strUserID", "u");
        want.insert("strQueryStartTime", "2026-01-01");
        want.insert("strQueryEndTime", "");
        want.insert("nStatus", 15);
        want.insert("strMeetingKeywords", "hearing");
        want.insert("nRecordStatus", 0);
        want.insert("nPage", 3);
        want.insert("nSize", 20);
        want.insert("nReverse", 1);
        QCOMPARE(body, qtWriter(want));

        // A copy writes the same body; -1 leaves the record status out.
        KVMeetingListRequest copy(r);
        copy.nRecordStatus = -1;
        QByteArray copied;
        copy.toJson(copied);
        want.remove("nRecordStatus");
        QCOMPARE(copied, qtWriter(want));
    }
}

void TstKVMeetingInterface::sdkBodiesWriteIdsAsNumbersAndFlagsAsBits()
{
    struct Case {
        const char *id;
        int number;
    } cases[] = {{"1234", 1234}, {"x", 0}, {"", 0}, {"-5", -5}, {"3000000000", 0}};
    for (const Case &c : cases) {
        KVMeetingMicroUpdateRequest micro;
        micro.strUserDomainCode = QStringLiteral("ud");
        micro.strUserTokenID = QStringLiteral("tok");
        micro.strMeetingDomainCode = QStringLiteral("md");
        micro.strMeetingID = QString::fromLatin1(c.id);
        micro.bMicOn = false;
        QByteArray body("kept:");
        micro.toJson(body);
        QJsonObject want;
        want.insert("strUserDomainCode", "ud");
        want.insert("strUserTokenID", "tok");
        want.insert("strMeetingDomainCode", "md");
        want.insert("nMeetingID", c.number);
        want.insert("nMicStatus", 0);
        want.insert("nCameraStatus", 1);
        QCOMPARE(body, "kept:" + qtWriter(want));

        KVCustomMeetingInfoUpdateRequest custom;
        custom.strUserDomainCode = QStringLiteral("ud");
        custom.strUserTokenID = QStringLiteral("tok");
        custom.strMeetingDomainCode = QStringLiteral("md");
        custom.strMeetingID = QString::fromLatin1(c.id);
        custom.strMeetingInfo = QStringLiteral("{\"nListenStatus\":1}");
        QByteArray customBody;
        custom.toJson(customBody);
        want.remove("nMicStatus");
        want.remove("nCameraStatus");
        want.insert("strMeetingInfo", "{\"nListenStatus\":1}");
        QCOMPARE(customBody, qtWriter(want));

        KVMeetingLiveUrlRequest live;
        live.strUserTokenID = QStringLiteral("tok");
        live.strMeetingDomainCode = QStringLiteral("md");
        live.strMeetingID = QString::fromLatin1(c.id);
        QByteArray liveBody;
        live.toJson(liveBody);
        QJsonObject liveWant;
        liveWant.insert("strUserTokenID", "tok");
        liveWant.insert("strMeetingDomainCode", "md");
        liveWant.insert("nMeetingID", c.number);
        QCOMPARE(liveBody, qtWriter(liveWant));
    }
    KVMeetingMicroUpdateRequest on;
    QByteArray body;
    on.toJson(body);
    QCOMPARE(obj(body).value("nMicStatus").toInt(), 1);
    QCOMPARE(obj(body).value("nCameraStatus").toInt(), 1);
}

void TstKVMeetingInterface::recordsWithoutBodyAppendNothingAndCopyEverything()
{
    std::vector<std::unique_ptr<KVCommonRequest>> records;
    records.emplace_back(new KVMeetingStartRequest);
    records.emplace_back(new KVReservedMeetingRequest);
    records.emplace_back(new KVMeetingJoinRequest);
    records.emplace_back(new KVMeetingQuitRequest);
    records.emplace_back(new KVMeetingStopRequest);
    records.emplace_back(new KVMeetingRaiseHandRequest);
    records.emplace_back(new KVMeetingInviteRequest);
    records.emplace_back(new KVMeetingCancelInviteRequest);
    records.emplace_back(new KVMeetingMuteSetRequest);
    records.emplace_back(new KVMeetingKickoutRequest);
    records.emplace_back(new KVMeetingSpeakerSetRequest);
    records.emplace_back(new KVMeetingInfoRequest);
    records.emplace_back(new KVMeetingDelRequest);
    for (auto &r : records) {
        QByteArray body("as it was");
        r->toJson(body);
        QCOMPARE(body, QByteArray("as it was"));
        QCOMPARE(r->url(), QUrl());
        QCOMPARE(r->nRequestSession, -1);
    }

    KVMeetingMuteSetRequest mute;
    mute.nRequestSession = 41;
    mute.strMeetingDomainCode = QStringLiteral("md");
    mute.strMeetingID = QStringLiteral("9");
    mute.userInfo = person("d", "u", "t");
    mute.userInfo.nMicStatus = 1;
    mute.bSpeak = true;
    QMap<int, KVMeetingMuteSetRequest> pending;
    pending.insert(mute.nRequestSession, mute);
    const KVMeetingMuteSetRequest kept = pending.take(41);
    QCOMPARE(kept.nRequestSession, 41);
    QCOMPARE(kept.strMeetingID, QStringLiteral("9"));
    QVERIFY(kept.userInfo == person("d", "u"));
    QCOMPARE(kept.userInfo.nMicStatus, 1);
    QVERIFY(kept.bSpeak);
    QCOMPARE(KVMeetingMuteSetRequest().bSpeak, false);

    KVMeetingKickoutRequest kick;
    kick.strKickUserDomainCode = QStringLiteral("kd");
    kick.strKickUserID = QStringLiteral("ku");
    KVMeetingKickoutRequest kickCopy;
    kickCopy = kick;
    QCOMPARE(kickCopy.strKickUserID, QStringLiteral("ku"));

    KVReservedMeetingRequest reserved;
    QCOMPARE(reserved.strReserveFlag, QStringLiteral("0"));
    QCOMPARE(reserved.nReserveType, 0);
}

void TstKVMeetingInterface::startRecordsInviteTheNotJoined()
{
    KVMeetingInfo m;
    m.fromJson(obj(R"({"strDomainCode": "d", "nMeetingID": 4, "strMeetingName": "n", "strMeetingDesc": "s",
                       "strTrunkPara": "tp", "nMeetingMode": 2, "nRecorecordStatus": 0, "nVoiceIntercom": 1,
                       "strMainUserDomainCode": "md", "strMainUserID": "mu",
                       "listUser": [{"strUserID": "in", "nJoinStatus": 2}, {"strUserID": "out1"},
                                    {"strUserID": "out2", "nJoinStatus": 0}]})"));
    KVMeetingStartRequest start;
    QCOMPARE(start.nMeetingMode, 1);
    QCOMPARE(start.nRecordStatus, 1);
    start.nRequestSession = 7;
    start = m;
    QCOMPARE(start.nRequestSession, 7);
    QCOMPARE((QStringList{start.strMeetingDomainCode, start.strMeetingName, start.strMeetingDesc, start.strTrunkPara,
                          start.strMainUserDomainCode, start.strMainUserID}),
             (QStringList{"d", "n", "s", "tp", "md", "mu"}));
    QCOMPARE(start.nMeetingMode, 2);
    QCOMPARE(start.nRecordStatus, 0);
    QCOMPARE(start.nVoiceIntercom, 1);
    QCOMPARE(ids(start.lstInviteUsers), (QStringList{"out1", "out2"}));

    KVReservedMeetingRequest reserved;
    reserved = m;
    QCOMPARE(ids(reserved.lstInviteUsers), (QStringList{"out1", "out2"}));
    QCOMPARE(reserved.strReserveFlag, QStringLiteral("0"));
}

void TstKVMeetingInterface::meetingListUrlFollowsTheIntegrationServer()
{
    KVMineInfo *mine = KVMineInfo::instance();
    mine->strQelHttpUrl.clear();
    mine->strQelIP = QStringLiteral("10.0.0.5");
    mine->nQelHttpPort = 8080;
    KVMeetingListRequest r;
    QCOMPARE(r.url(), QUrl("http://10.0.0.5:8080/qel/httpjson/get_meeting_list"));
    QCOMPARE(KVMeetingListRequest::listUrl(), r.url());
    mine->strQelHttpUrl = QStringLiteral("https://qel.example:9443");
    QCOMPARE(r.url(), QUrl("https://qel.example:9443/qel/httpjson/get_meeting_list"));
    mine->strQelHttpUrl.clear();
}

// ---- answers ----

void TstKVMeetingInterface::answerIdentifiers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("either");   // start and reserved answers: number or text
    QTest::addColumn<QString>("numberOnly"); // live-URL and recording answers
    QTest::newRow("number") << QByteArray("12345") << "12345" << "12345";
    QTest::newRow("text") << QByteArray("\"12345\"") << "12345" << "";
    QTest::newRow("fraction") << QByteArray("1.5") << "0" << "0";
    QTest::newRow("beyond 32 bits") << QByteArray("3000000000") << "0" << "0";
    QTest::newRow("below 32 bits") << QByteArray("-3000000000") << "0" << "0";
    QTest::newRow("object") << QByteArray("{}") << "" << "";
}

void TstKVMeetingInterface::answerIdentifiers()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, either);
    QFETCH(QString, numberOnly);
    const QByteArray json = R"({"nResultCode": 0, "strMeetingDomainCode": "md", "strMeetingHdUrl": "hd",
                                "strRecordDomainCode": "rd", "nRecordID": 3, "nIsRecording": 1,
                                "nMeetingID": )" + value + "}";
    QCOMPARE(KVMeetingStartResponse(json).strMeetingID, either);
    const KVReservedMeetingResponse reserved(json);
    QCOMPARE(reserved.strMeetingID, either);
    QCOMPARE(reserved.strMeetingDomainCode, QStringLiteral("md"));
    const KVMeetingLiveUrlResponse live(json);
    QCOMPARE(live.strMeetingID, numberOnly);
    QCOMPARE(live.strMeetingDomainCode, QStringLiteral("md"));
    QCOMPARE(live.strMeetingHdUrl, QStringLiteral("hd"));
    QCOMPARE(live.strMeetingSdUrl, QString());
    const MeetingRecordResp record(json);
    QCOMPARE(record.strMeetingID, numberOnly);
    QCOMPARE(record.strRecordDomainCode, QStringLiteral("rd"));
    QCOMPARE(record.nRecordID, 3);
    QCOMPARE(record.nIsRecording, 1);
    QVERIFY(kvfake::LogLines().empty());
}

void TstKVMeetingInterface::answerResultKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("own keys") << QByteArray(R"({"nResultCode": 3, "strResultDescribe": "no", "nMsgType": 54409})")
                              << 3 << "no" << 54409;
    QTest::newRow("m_ keys") << QByteArray(R"({"m_nResultCode": 4, "m_strResultDescribe": "busy"})") << 4 << "busy"
                             << -1;
    QTest::newRow("own beside m_") << QByteArray(R"({"nResultCode": 5, "m_nResultCode": 0})") << 5 << "" << -1;
    QTest::newRow("code as text") << QByteArray(R"({"nResultCode": "0", "strResultDescribe": 1})") << -1 << "" << -1;
    QTest::newRow("array") << QByteArray(R"([{"nResultCode": 0}])") << -1 << "" << -1;
    QTest::newRow("empty object") << QByteArray("{}") << -1 << "" << -1;
}

void TstKVMeetingInterface::answerResultKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, type);
    std::vector<std::unique_ptr<KVCommonResponse>> answers;
    answers.emplace_back(new KVMeetingStartResponse(json));
    answers.emplace_back(new KVMeetingJoinResponse(json));
    answers.emplace_back(new KVMeetingInviteResponse(json));
    answers.emplace_back(new KVMeetingLiveUrlResponse(json));
    answers.emplace_back(new KVMeetingKickoutResponse(json));
    answers.emplace_back(new KVMeetingQuitResponse(json));
    answers.emplace_back(new KVMeetingStopResponse(json));
    answers.emplace_back(new KVMeetingInfoResponse(json));
    answers.emplace_back(new KVMeetingDelResponse(json));
    answers.emplace_back(new KVMeetingMuteSetResponse(json));
    answers.emplace_back(new KVReservedMeetingResponse(json));
    answers.emplace_back(new KVMeetingRaiseHandResponse(json));
    answers.emplace_back(new KVMeetingBeginRecordResponse(json));
    answers.emplace_back(new KVMeetingCancelInviteResponse(json));
    answers.emplace_back(new KVMeetingSpeakerSetResponse(json));
    answers.emplace_back(new KVMeetingMicroUpdateResponse(json));
    answers.emplace_back(new KVGetMeetingDesktopShareAuthRsp(json));
    answers.emplace_back(new MeetingKeepAliveResp(json));
    answers.emplace_back(new MeetingRecordResp(json));
    answers.emplace_back(new KVMeetingEndRecordResponse(json));
    auto *list = new KVMeetingListResponse;
    list->nMsgType = 7;
    list->parse(json);
    answers.emplace_back(list);
    for (const auto &a : answers) {
        const char *name = a->metaObject()->className();
        QVERIFY2(a->nResultCode == code, name);
        QVERIFY2(a->strResultDescribe == text, name);
        QVERIFY2(a->nMsgType == type, name);
    }
    QVERIFY(kvfake::LogLines().empty());
}

void TstKVMeetingInterface::meetingInfoAnswerReadsTheTopLevel()
{
    KVMeetingInfoResponse info(R"({"nResultCode": 0, "strDomainCode": "d", "nMeetingID": 77, "nStatus": 1,
                                   "strInitiaterUserDomainCode": "d", "strInitiaterUserID": "i",
                                   "listUser": [{"strUserDomainCode": "d", "strUserID": "i", "nJoinStatus": 2}]})");
    QCOMPARE(info.nResultCode, 0);
    QCOMPARE(info.meetingInfo.strMeetingID, QStringLiteral("77"));
    QCOMPARE(info.meetingInfo.nStatus, 1);
    QCOMPARE(info.meetingInfo.lstJoinUser.size(), 1);
    QCOMPARE(info.meetingInfo.lstJoinUser[0].nRoleFlags, 0x1);

    // A second parse starts from a cleared record.
    info.parse(R"({"nResultCode": 2, "strMeetingName": "n"})");
    QCOMPARE(info.nResultCode, 2);
    QCOMPARE(info.meetingInfo.strMeetingID, QString());
    QVERIFY(info.meetingInfo.lstJoinUser.isEmpty());
    QCOMPARE(info.meetingInfo.strMeetingName, QStringLiteral("n"));

    const KVMeetingBeginRecordResponse begin(
        R"({"nResultCode": 0, "strMeetingRecordDomainCode": "rd", "nMeetingRecordID": "4"})");
    QCOMPARE(begin.strMeetingRecordDomainCode, QStringLiteral("rd"));
    QCOMPARE(begin.nMeetingRecordID, 0);
    const KVReservedMeetingResponse numberDomain(R"({"strMeetingDomainCode": 5, "nMeetingID": "r1"})");
    QCOMPARE(numberDomain.strMeetingDomainCode, QString());
    QCOMPARE(numberDomain.strMeetingID, QStringLiteral("r1"));
}

void TstKVMeetingInterface::meetingListAnswer()
{
    KVMeetingListResponse list;
    list.parse(R"({"nResultCode": 0, "strDomainCode": "L", "nTotalSize": 70000,
                   "lstMeetingInfo": [
                     {"strDomainCode": "other", "nMeetingID": 1, "strMeetingName": "a", "nStatus": 1,
                      "listUser": [{"strUserID": "u", "nJoinStatus": 2}]},
                     "not an object",
                     {"nMeetingID": "3"}]})");
    QCOMPARE(list.nResultCode, 0);
    QCOMPARE(list.nTotalSize, qint16(4464));
    QCOMPARE(list.strDomainCode, QStringLiteral("L"));
    QCOMPARE(list.lstMeetingInfo.size(), 3);
    for (const KVMeetingInfo &m : list.lstMeetingInfo)
        QCOMPARE(m.strDomainCode, QStringLiteral("L"));
    QCOMPARE(list.lstMeetingInfo[0].strMeetingName, QStringLiteral("a"));
    QCOMPARE(list.lstMeetingInfo[0].lstJoinUser.size(), 1);
    QCOMPARE(list.lstMeetingInfo[1].strMeetingID, QString());
    QCOMPARE(list.lstMeetingInfo[1].nSelfCameraAuth, 1);
    // A key the element lacks has the cleared value, not the previous element's.
    QCOMPARE(list.lstMeetingInfo[2].strMeetingName, QString());
    QCOMPARE(list.lstMeetingInfo[2].nStatus, 0);
    QVERIFY(list.lstMeetingInfo[2].lstJoinUser.isEmpty());
    QCOMPARE(list.lstMeetingInfo[2].strMeetingID, QStringLiteral("3"));

    // Text that is not JSON keeps the earlier list and logs one line.
    list.parse("{\"lstMeetingInfo\": [");
    QCOMPARE(list.lstMeetingInfo.size(), 3);
    QCOMPARE(list.nTotalSize, qint16(4464));
    QCOMPARE(kvfake::LogLines().size(), size_t(1));

    // Without a domain code the records carry none; without an array the list is empty.
    list.parse(R"({"nTotalSize": "9", "lstMeetingInfo": [{"strDomainCode": "x"}]})");
    QCOMPARE(list.strDomainCode, QString());
    QCOMPARE(list.nTotalSize, qint16(0));
    QCOMPARE(list.lstMeetingInfo.size(), 1);
    QCOMPARE(list.lstMeetingInfo[0].strDomainCode, QString());
    list.parse(R"({"strDomainCode": "L", "nTotalSize": 2, "lstMeetingInfo": {"a": 1}})");
    QVERIFY(list.lstMeetingInfo.isEmpty());
    list.parse("[]");
    QCOMPARE(list.nResultCode, -1);
    QCOMPARE(list.strDomainCode, QString());
    QCOMPARE(list.nTotalSize, qint16(0));
    QCOMPARE(kvfake::LogLines().size(), size_t(1));
}

void TstKVMeetingInterface::textThatIsNotJsonLogsOneLineInTheClassFormat_data()
{
    QTest::addColumn<std::function<void()>>("build");
    QTest::addColumn<QString>("what");
    const QByteArray bad("{\"strUserTokenID\": \"secret\", ");
#define ROW(Class, text) QTest::newRow(#Class) << std::function<void()>([bad] { Class x(bad); }) << QString(text)
    ROW(KVMeetingStartResponse, "Parse meeting start response");
    ROW(KVMeetingJoinResponse, "Parse meeting join response");
    ROW(KVMeetingInviteResponse, "Parse meeting invite response");
    ROW(KVMeetingLiveUrlResponse, "Parse meeting live url response");
    ROW(KVMeetingKickoutResponse, "Parse meeting kick user out response");
    ROW(KVMeetingQuitResponse, "Parse meeting quit response");
    ROW(KVMeetingStopResponse, "Parse meeting stop response");
    ROW(KVMeetingInfoResponse, "Parse meeting info response");
    ROW(KVMeetingDelResponse, "delete meeting");
    ROW(KVMeetingMuteSetResponse, "Parse meeting user mute set response");
    ROW(KVReservedMeetingResponse, "set predetermine meeting response");
    ROW(KVMeetingRaiseHandResponse, "Parse meeting raise hand response");
    ROW(KVMeetingBeginRecordResponse, "Parse meeting speaker BeginRecord response");
    ROW(KVMeetingCancelInviteResponse, "Parse meeting cancel invite response");
    ROW(KVMeetingSpeakerSetResponse, "Parse meeting speaker set response");
    ROW(KVMeetingMicroUpdateResponse, "Parse meeting user micro update response");
    ROW(KVGetMeetingDesktopShareAuthRsp, "Parse GetMeetingDesktopShareAuth response");
    ROW(MeetingKeepAliveResp, "Parse meeting keep alive response");
    ROW(MeetingRecordResp, "Parse meeting record response");
    ROW(KVMeetingEndRecordResponse, "Parse meeting EndRecord set response");
    ROW(KVMeetingInviteNotify, "Parse meeting invite req notify ");
    ROW(KVMeetingInviteReplyNotify, "Parse meeting invite rsp notify ");
    ROW(KVMeetingInviteCancelNotify, "Parse meeting invite cancel notify ");
    ROW(KVMeetingKickoutNotify, "Parse meeting kickout user notify ");
    ROW(KVMeetingStatusNotify, "Parse meeting status notify ");
    ROW(KVMeetingHandRaiseNotify, "Parse meeting status notify ");
    ROW(TurnOnOffCameraNotify, "Parse meeting status notify ");
    ROW(MeetingMsgNotify, "Parse meeting status notify ");
#undef ROW
    QTest::newRow("KVMeetingListResponse")
        << std::function<void()>([bad] { KVMeetingListResponse().parse(bad); })
        << QString("Parse meeting list get by name response");
}

void TstKVMeetingInterface::textThatIsNotJsonLogsOneLineInTheClassFormat()
{
    QFETCH(std::function<void()>, build);
    QFETCH(QString, what);
    build();
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 1);
    // The token id of the text is masked as on every logged datagram; the place is the reader's file
    // (answers and notifications have one each).
    const QRegularExpression form("^3\\|, KVMeetingInterface(Responses|Notices)\\.cpp,\\d+: " +
                                  QRegularExpression::escape(what) +
                                  "\\(\\{\"strUserTokenID\": \"\\*\\*\\*\", \\) error:\\S.*$");
    QVERIFY2(form.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(kvfake::LogLines()[0].type, 1);
}

// ---- notifications ----

void TstKVMeetingInterface::notificationFields()
{
    const KVMeetingInviteNotify invite(R"({"nMsgSessionID": 3, "strInviteUserDomainCode": "d",
        "strInviteUserTokenID": 1001, "strInviteUserName": "n", "nInviteStyle": 2, "strMeetingDomainCode": "md",
        "nMeetingID": 8, "strMeetingName": "mn", "strMeetingDesc": "ds", "strMeetingStartTime": "st",
        "nMeetingType": 1, "nMeetingStatus": 1, "nMeetingDuration": 60, "strTrunkPara": "tp",
        "nVoiceIntercom": 1, "nSynthesise": 1})");
    QCOMPARE((QStringList{invite.strInviteUserDomainCode, invite.strInviteUserTokenID, invite.strInviteUserName,
                          invite.strMeetingDomainCode, invite.strMeetingID, invite.strMeetingName,
                          invite.strMeetingDesc, invite.strMeetingStartTime, invite.strTrunkPara}),
             (QStringList{"d", "1001", "n", "md", "8", "mn", "ds", "st", "tp"}));
    QCOMPARE((QList<int>{invite.nMsgSessionID, invite.nInviteStyle, invite.nMeetingType, invite.nMeetingStatus,
                         invite.nMeetingDuration, invite.nVoiceIntercom}),
             (QList<int>{3, 2, 1, 1, 60, 1}));
    QVERIFY(invite.nSynthesise);

    // Kept while it waits for the user: copy, assignment and clear.
    KVMeetingInviteNotify pending;
    QCOMPARE(pending.nMsgSessionID, -1);
    pending = invite;
    QCOMPARE(pending.strMeetingID, QStringLiteral("8"));
    KVMeetingInviteNotify copy(pending);
    QVERIFY(copy.nSynthesise);
    copy.clear();
    QCOMPARE(copy.strMeetingID, QString());
    QCOMPARE(copy.nMeetingDuration, -1);
    QVERIFY(!copy.nSynthesise);

    const KVMeetingInviteNotify odd(R"({"nMeetingID": 2.5, "strInviteUserTokenID": 4000000000, "nInviteStyle": "2"})");
    QCOMPARE(odd.strMeetingID, QStringLiteral("0"));
    QCOMPARE(odd.strInviteUserTokenID, QStringLiteral("0"));
    QCOMPARE(odd.nInviteStyle, -1);

    const KVMeetingInviteReplyNotify reply(R"({"strMeetingDomainCode": "md", "nMeetingID": "9",
        "strToUserDomainCode": "td", "strUserID": 12, "strUserTokenID": "t", "strToUserName": "n", "nIsAgree": 1})");
    QCOMPARE((QStringList{reply.strMeetingDomainCode, reply.strMeetingID, reply.strToUserDomainCode, reply.strUserID,
                          reply.strUserTokenID, reply.strToUserName}),
             (QStringList{"md", "9", "td", "12", "t", "n"}));
    QCOMPARE(reply.nIsAgree, 1);
    QCOMPARE(KVMeetingInviteReplyNotify("{}").nIsAgree, -1);

    const KVMeetingKickoutNotify kick(R"({"strUserDomainCode": "d", "strUserID": 5, "strUserTokenID": 6,
        "strMeetingDomainCode": "md", "nMeetingID": 7, "strMeetingName": "n", "strMeetingDesc": "s",
        "strTrunkPara": "tp"})");
    QCOMPARE((QStringList{kick.strUserDomainCode, kick.strUserID, kick.strUserTokenID, kick.strMeetingDomainCode,
                          kick.strMeetingID, kick.strMeetingName, kick.strMeetingDesc, kick.strTrunkPara}),
             (QStringList{"d", "5", "6", "md", "7", "n", "s", "tp"}));

    const KVMeetingInviteCancelNotify cancel(R"({"strMeetingDomainCode": "md", "nMeetingID": 10})");
    QCOMPARE(cancel.strMeetingID, QStringLiteral("10"));

    // A hand raised: the user id only as text.
    const KVMeetingHandRaiseNotify hand(R"({"strMeetingDomainCode": "md", "nMeetingID": 1,
                                          "strUserDomainCode": "d", "strUserID": 42})");
    QCOMPARE(hand.strUserID, QString());
    QCOMPARE(hand.strUserDomainCode, QStringLiteral("d"));
    QCOMPARE(KVMeetingHandRaiseNotify(R"({"strUserID": "42"})").strUserID, QStringLiteral("42"));

    const TurnOnOffCameraNotify camera(R"({"strMeetingDomainCode": "md", "nMeetingID": 1, "nCameraAuth": 0})");
    QCOMPARE(camera.nCameraAuth, 0);
    const MeetingMsgNotify msg(R"({"nMeetingID": "m", "nMsgType": 2, "nParam": 0})");
    QCOMPARE(msg.strMeetingID, QStringLiteral("m"));
    QCOMPARE(msg.nMsgType, 2);
    QCOMPARE(msg.nParam, 0);
    QVERIFY(kvfake::LogLines().empty());
}

void TstKVMeetingInterface::synthesiseFlag_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    QTest::addColumn<bool>("fresh");
    QTest::newRow("2") << QByteArray("2") << false << true << true;
    QTest::newRow("0") << QByteArray("0") << true << false << false;
    QTest::newRow("-1") << QByteArray("-1") << false << true << true;
    QTest::newRow("text keeps false") << QByteArray("\"x\"") << false << false << false;
    QTest::newRow("text keeps true") << QByteArray("\"1\"") << true << true << false;
}

void TstKVMeetingInterface::synthesiseFlag()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, before);
    QFETCH(bool, after);
    QFETCH(bool, fresh);
    KVMeetingInviteNotify n;
    n.nSynthesise = before;
    n.parse("{\"nSynthesise\": " + value + "}");
    QCOMPARE(n.nSynthesise, after);
    QCOMPARE(KVMeetingInviteNotify("{\"nSynthesise\": " + value + "}").nSynthesise, fresh);
}

void TstKVMeetingInterface::statusParticipantsOrderBySequence()
{
    const KVMeetingStatusNotify status(R"({"strMeetingDomainCode": "md", "nMeetingID": 3, "lstMeetingUser": [
        {"strUserID": "c", "nSequence": 3}, {"strUserID": "a", "nSequence": 1}, {"strUserID": "b", "nSequence": 2},
        {"strUserID": "none"}, {"strUserID": "zero", "nSequence": 0}, {"strUserID": "text", "nSequence": "0"}]})");
    QStringList order;
    for (const KVMeetingUserStatus &u : status.lstMeetingUser)
        order << u.strUserID;
    // Entries without a number (-1) come first, in no defined order among themselves.
    QCOMPARE(order.size(), 6);
    QCOMPARE((QSet<QString>{order[0], order[1]}), (QSet<QString>{"none", "text"}));
    QCOMPARE(order.mid(2), (QStringList{"zero", "a", "b", "c"}));

    // A larger list: sorted, nothing lost, each entry's fields travel with it.
    QJsonArray users;
    for (int i = 0; i < 300; ++i) {
        QJsonObject u;
        const int seq = (i * 7919) % 300;
        u.insert("strUserID", QString::number(seq));
        u.insert("nSequence", seq);
        users.append(u);
    }
    QJsonObject top;
    top.insert("lstMeetingUser", users);
    const KVMeetingStatusNotify big(QJsonDocument(top).toJson());
    QCOMPARE(big.lstMeetingUser.size(), 300);
    for (int i = 0; i < 300; ++i) {
        QCOMPARE(big.lstMeetingUser[i].nSequence, i);
        QCOMPARE(big.lstMeetingUser[i].strUserID, QString::number(i));
    }
}

void TstKVMeetingInterface::statusParticipantListShapes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("missing") << QByteArray(R"({"nMeetingID": 1})") << 0;
    QTest::newRow("object") << QByteArray(R"({"lstMeetingUser": {"strUserID": "a"}})") << 0;
    QTest::newRow("empty") << QByteArray(R"({"lstMeetingUser": []})") << 0;
    QTest::newRow("non-object element") << QByteArray(R"({"lstMeetingUser": [7, null]})") << 2;
}

void TstKVMeetingInterface::statusParticipantListShapes()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    const KVMeetingStatusNotify status(json);
    QCOMPARE(status.lstMeetingUser.size(), count);
    for (const KVMeetingUserStatus &u : status.lstMeetingUser) {
        QCOMPARE((QStringList{u.strUserDomainCode, u.strUserID, u.strUserTokenID, u.strUserName}),
                 (QStringList{"", "", "", ""}));
        QCOMPARE((QList<int>{u.nUserRole, u.nDevType, u.nMuteStatus, u.nMicStatus, u.nCameraStatus, u.nCameraAuth,
                             u.nPartType, u.nSequence}),
                 (QList<int>{-1, -1, -1, -1, -1, -1, -1, -1}));
    }
}

void TstKVMeetingInterface::absentStatusValuesStayMinusOne()
{
    const KVMeetingStatusNotify bare("{}");
    QCOMPARE((QList<int>{bare.nRecordStatus, bare.nLockStatus, bare.nMeetingStatus, bare.nMeetingMuteStatus}),
             (QList<int>{-1, -1, -1, -1}));
    QCOMPARE(bare.nDesktopSharerMainStreamNum, 1);
    QCOMPARE(TurnOnOffCameraNotify("{}").nCameraAuth, -1);
    QCOMPARE(MeetingMsgNotify("[]").nMsgType, -1);
    QCOMPARE(MeetingMsgNotify("{}").nParam, -1);

    const KVMeetingStatusNotify full(R"({"strMeetingDomainCode": "md", "nMeetingID": "5", "strMeetingName": "n",
        "strMeetingDesc": "s", "strTrunkPara": "tp", "strKeynoteSpeakerDomainCode": "kd",
        "strKeynoteSpeakerTokenID": "kt", "strDesktopSharerDomainCode": "dd", "strDesktopSharerTokenID": "dt",
        "strKeynoteSpeakerUserID": "ku", "strDesktopSharerUserID": "du", "strMeetingInfo": "i",
        "nRecordStatus": 0, "nLockStatus": 1, "nMeetingStatus": 2, "nMeetingMuteStatus": 0,
        "nDesktopSharerMainStreamNum": 2, "strDomainCode": "ignored", "nMuteStatus": 1,
        "lstMeetingUser": [{"strUserDomainCode": "d", "strUserID": 1, "strUserTokenID": 2, "strUserName": "n",
          "nUserRole": 1, "nDevType": 2, "nMuteStatus": 0, "nMicStatus": 1, "nCameraStatus": 0, "nPartType": 3,
          "nSequence": 4}]})");
    QCOMPARE((QStringList{full.strMeetingDomainCode, full.strMeetingID, full.strMeetingName, full.strMeetingDesc,
                          full.strTrunkPara, full.strKeynoteSpeakerDomainCode, full.strKeynoteSpeakerTokenID,
                          full.strDesktopSharerDomainCode, full.strDesktopSharerTokenID, full.strKeynoteSpeakerUserID,
                          full.strDesktopSharerUserID, full.strMeetingInfo}),
             (QStringList{"md", "5", "n", "s", "tp", "kd", "kt", "dd", "dt", "ku", "du", "i"}));
    QCOMPARE((QList<int>{full.nRecordStatus, full.nLockStatus, full.nMeetingStatus, full.nMeetingMuteStatus,
                         full.nDesktopSharerMainStreamNum}),
             (QList<int>{0, 1, 2, 0, 2}));
    const KVMeetingUserStatus &u = full.lstMeetingUser.at(0);
    QCOMPARE((QStringList{u.strUserDomainCode, u.strUserID, u.strUserTokenID, u.strUserName}),
             (QStringList{"d", "1", "2", "n"}));
    // No camera right in the entry: -1, like every missing number.
    QCOMPARE((QList<int>{u.nUserRole, u.nDevType, u.nMuteStatus, u.nMicStatus, u.nCameraStatus, u.nCameraAuth,
                         u.nPartType, u.nSequence}),
             (QList<int>{1, 2, 0, 1, 0, -1, 3, 4}));
    const KVMeetingUserStatus copy(u);
    QCOMPARE(copy.nPartType, 3);
    QVERIFY(kvfake::LogLines().empty());
}

QTEST_MAIN(TstKVMeetingInterface)
#include "tst_kvmeetinginterface.moc"
