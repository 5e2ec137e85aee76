// The records' lenient readers (a key of another type leaves the member as it was), their
// defaults and copies, and the department tree that comes out the same whatever order the
// departments arrive in.
#include "Jurisline/Model/KVUserInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>

namespace {

// Malformed text gives an empty object rather than a failure, so a typo in a literal shows up as
// members left at their defaults.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds a record the way a reader would fill it. The domain is set before parse() because a
// parent's domain is taken from the record's own. With an empty parent the nParentID key is left
// out altogether, which makes the department a root.
KVDepartmentInfo department(const QString &id, const QString &parent)
{
    KVDepartmentInfo d;
    d.strDomainCode = QStringLiteral("court");
    QJsonObject o{{"nDepID", id}, {"strName", "dep " + id}};
    if (!parent.isEmpty())
        o.insert("nParentID", parent);
    d.parse(o);
    return d;
}

} // namespace

class TstKVUserInfo : public QObject {
    Q_OBJECT
private slots:
    // Text and whole numbers are accepted as ids, a number becoming its decimal text: 1001 gives
    // "1001" and -3 gives "-3". Booleans, null and objects leave the earlier value, as does a
    // missing key.
    void userIdsReadFromTextOrNumber_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("tokenId");
        QTest::newRow("number") << QByteArray(R"({"strUserID":1001})") << "1001" << "old-token";
        QTest::newRow("text") << QByteArray(R"({"strUserID":"u-7"})") << "u-7" << "old-token";
        QTest::newRow("boolean") << QByteArray(R"({"strUserID":true})") << "old-id" << "old-token";
        QTest::newRow("token number beside text id")
            << QByteArray(R"({"strUserID":"u-7","strUserTokenID":42})") << "u-7" << "42";
        QTest::newRow("token number beside number id")
            << QByteArray(R"({"strUserID":5,"strUserTokenID":-3})") << "5" << "-3";
        QTest::newRow("null and object") << QByteArray(R"({"strUserID":null,"strUserTokenID":{}})") << "old-id"
                                         << "old-token";
    }
    void userIdsReadFromTextOrNumber()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, userId);
        QFETCH(QString, tokenId);
        KVUserInfo u;
        // Preset to recognisable values, so that a member left alone can be told from one that was
        // cleared.
        u.strUserID = QStringLiteral("old-id");
        u.strUserTokenID = QStringLiteral("old-token");
        u.parse(QJsonDocument::fromJson(json).object());
        QCOMPARE(u.strUserID, userId);
        QCOMPARE(u.strUserTokenID, tokenId);
    }

    void userReaderTakesOnlyTheExpectedTypes()
    {
        KVUserInfo u;
        // Three keys have an unexpected type or value: 2.7 for nPriority, text for nSex and a
        // number for strRemark. Those members keep their defaults while the rest of the object is
        // still read.
        u.parse(obj(R"({"strDomainCode":"court","strUserName":"Judge","nStatus":1,"dLatitude":30.5,"nPriority":2.7,"nSex":"1","strRemark":7,"nDevType":3,"strDepName":"Civil"})"));
        QCOMPARE(u.strDomainCode, QStringLiteral("court"));
        QCOMPARE(u.strUserName, QStringLiteral("Judge"));
        QCOMPARE(u.nStatus, 1);
        QCOMPARE(u.dLatitude, 30.5);
        QCOMPARE(u.nPriority, 0); // not a whole number
        QCOMPARE(u.nSex, 0);      // text: unchanged
        QCOMPARE(u.strRemark, QString());
        QCOMPARE(u.nDevType, 3);
        QCOMPARE(u.strDepName, QStringLiteral("Civil"));
        // The domain code alone does not make a user valid; the JSON had no strUserID. Once an id
        // is set, the record also compares equal to the key made of both parts.
        QVERIFY(u.isValid() == false);
        u.strUserID = QStringLiteral("1");
        QVERIFY(u.isValid());
        QVERIFY(u == KVKey(QStringLiteral("court"), QStringLiteral("1")));
    }

    void newRecordsHaveTheirDefaults()
    {
        KVUserInfo u;
        QCOMPARE(u.nStatus, -1);
        QCOMPARE(u.nServiceRoleType, 99);
        QCOMPARE(u.nStreamNum, 1);
        KVTerminalInfo t;
        QCOMPARE(t.nStatus, -1);
        KVMenuInfo m;
        QCOMPARE(m.nType, -1);
        QVERIFY(!m.bDefaultShow);

        // Each value differs from its default, so the checks after clear() cannot pass by chance.
        u.nStreamNum = 2;
        u.nStatus = 4;
        u.nServiceRoleType = 1;
        u.clear();
        QCOMPARE(u.nStreamNum, 1);
        QCOMPARE(u.nStatus, -1);
        QCOMPARE(u.nServiceRoleType, 99);

        KVTerminalInfo term;
        term.parse(obj(R"({"strDomainCode":"court","strClientID":77,"strClientName":"Room 3","strClientNamePinYin":"room3","nStatus":2})"));
        // Making a user from a terminal turns the client id into the user id, here the number 77
        // read as "77", and takes over name and pinyin. The terminal's status 2 is not carried
        // over: the user starts at -1.
        const KVUserInfo invited(term);
        QCOMPARE(invited.key(), KVKey(QStringLiteral("court"), QStringLiteral("77")));
        QCOMPARE(invited.strUserName, QStringLiteral("Room 3"));
        QCOMPARE(invited.strUserNamePinYin, QStringLiteral("room3"));
        QCOMPARE(invited.nStatus, -1);
    }

    // Every member gets a distinct value, so a member copied from the wrong counterpart (or not
    // at all) shows.
    void copyingAUserCopiesEveryMember()
    {
        // One counter runs through all three loops: texts s1 to s18, doubles 19.5 to 21.5,
        // integers 22 to 33. None equals a default such as -1, 1 or 99, so a skipped member cannot
        // look copied. A new member has to be added to a list here and to the compares below.
        KVUserInfo u;
        int n = 0;
        for (QString *s : {&u.strDomainCode, &u.strUserID, &u.strUserTokenID, &u.strUserName, &u.strUserNamePinYin,
                           &u.strLoginName, &u.strPassword, &u.strMobilePhone, &u.strLastLoginTime, &u.strCollectTime,
                           &u.strRemark, &u.strRoleName, &u.strTrunkChannelDomainCode, &u.strTrunkChannelName,
                           &u.strDepName, &u.strHeaderImageUrl, &u.strHeaderImagePath, &u.strServiceRoleName})
            *s = QStringLiteral("s%1").arg(++n);
        for (double *d : {&u.dLongitude, &u.dLatitude, &u.dHeight})
            *d = ++n + 0.5;
        for (int *i : {&u.nRoleType, &u.nSex, &u.nStatus, &u.nPriority, &u.nRoleID, &u.nDepID, &u.nTrunkChannelID,
                       &u.nSpeaking, &u.nDevType, &u.nServiceRoleType, &u.nStreamNum, &u.nServiceAuth})
            *i = ++n;

        const KVUserInfo copy(u);
        // Declared apart from its assignment, since writing both in one statement would call the
        // copy constructor again and leave operator= untested.
        KVUserInfo assigned;
        assigned = u;
        // The list type is spelled out because the two addresses differ in type, one pointing to a
        // const object, and the compiler could not deduce a common one.
        for (const KVUserInfo *c : std::initializer_list<const KVUserInfo *>{&copy, &assigned}) {
            QCOMPARE(c->strDomainCode, u.strDomainCode);
            QCOMPARE(c->strUserID, u.strUserID);
            QCOMPARE(c->strUserTokenID, u.strUserTokenID);
            QCOMPARE(c->strUserName, u.strUserName);
            QCOMPARE(c->strUserNamePinYin, u.strUserNamePinYin);
            QCOMPARE(c->strLoginName, u.strLoginName);
            QCOMPARE(c->strPassword, u.strPassword);
            QCOMPARE(c->strMobilePhone, u.strMobilePhone);
            QCOMPARE(c->strLastLoginTime, u.strLastLoginTime);
            QCOMPARE(c->strCollectTime, u.strCollectTime);
            QCOMPARE(c->strRemark, u.strRemark);
            QCOMPARE(c->strRoleName, u.strRoleName);
            QCOMPARE(c->strTrunkChannelDomainCode, u.strTrunkChannelDomainCode);
            QCOMPARE(c->strTrunkChannelName, u.strTrunkChannelName);
            QCOMPARE(c->strDepName, u.strDepName);
            QCOMPARE(c->strHeaderImageUrl, u.strHeaderImageUrl);
            QCOMPARE(c->strHeaderImagePath, u.strHeaderImagePath);
            QCOMPARE(c->strServiceRoleName, u.strServiceRoleName);
            QCOMPARE(c->dLongitude, u.dLongitude);
            QCOMPARE(c->dLatitude, u.dLatitude);
            QCOMPARE(c->dHeight, u.dHeight);
            QCOMPARE(c->nRoleType, u.nRoleType);
            QCOMPARE(c->nSex, u.nSex);
            QCOMPARE(c->nStatus, u.nStatus);
            QCOMPARE(c->nPriority, u.nPriority);
            QCOMPARE(c->nRoleID, u.nRoleID);
            QCOMPARE(c->nDepID, u.nDepID);
            QCOMPARE(c->nTrunkChannelID, u.nTrunkChannelID);
            QCOMPARE(c->nSpeaking, u.nSpeaking);
            QCOMPARE(c->nDevType, u.nDevType);
            QCOMPARE(c->nServiceRoleType, u.nServiceRoleType);
            QCOMPARE(c->nStreamNum, u.nStreamNum);
            QCOMPARE(c->nServiceAuth, u.nServiceAuth);
        }
        // Through a queued signal's meta type as well.
        const QVariant v = QVariant::fromValue(KVUserList{u});
        // The list is stored in a QVariant and taken out again; nStreamNum must still be 32 and
        // not its default 1.
        QCOMPARE(v.value<KVUserList>().first().nStreamNum, u.nStreamNum);
    }

    // A parent given as the number 0 means no parent, whereas the text "0" is taken as a real id
    // and gets a domain. Negative and boolean ids are refused, so the preset "old" stays.
    void departmentIdsAndParents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("depId");
        QTest::addColumn<QString>("parentDomain");
        QTest::addColumn<QString>("parentId");
        QTest::newRow("number parent 0") << QByteArray(R"({"nDepID":4,"nParentID":0})") << "4" << "" << "";
        QTest::newRow("text parent 0") << QByteArray(R"({"nDepID":"4","nParentID":"0"})") << "4" << "court" << "0";
        QTest::newRow("number parent") << QByteArray(R"({"nDepID":12,"nParentID":3})") << "12" << "court" << "3";
        QTest::newRow("negative id") << QByteArray(R"({"nDepID":-2})") << "old" << "" << "";
        QTest::newRow("boolean id") << QByteArray(R"({"nDepID":true,"nParentID":false})") << "old" << "" << "";
    }
    void departmentIdsAndParents()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, depId);
        QFETCH(QString, parentDomain);
        QFETCH(QString, parentId);
        KVDepartmentInfo d;
        // Must precede parse(), which copies this domain into strParentDomainCode when a parent is
        // found; otherwise the "court" rows would come out empty.
        d.strDomainCode = QStringLiteral("court");
        d.strDepID = QStringLiteral("old");
        d.parse(QJsonDocument::fromJson(json).object());
        QCOMPARE(d.strDepID, depId);
        QCOMPARE(d.strParentDomainCode, parentDomain);
        QCOMPARE(d.strParentID, parentId);
    }

    // Inserts one root and three children in each possible order, once singly and once with every
    // record repeated, and expects the same links each time. In the order a, b, c, P the children
    // precede their parent, so P has to pick up keys already in the map.
    void treeIsTheSameForEveryInsertionOrder()
    {
        QStringList ids{"P", "a", "b", "c"};
        // std::next_permutation stops after the last order in sequence, so all of them are visited
        // only when starting from the sorted one. Capital P sorts before the small letters.
        std::sort(ids.begin(), ids.end());
        const KVKeyList expectedChildren{KVKey("court", "a"), KVKey("court", "b"), KVKey("court", "c")};
        int orders = 0;
        do {
            for (bool twice : {false, true}) {
                KVDepartmentMap map;
                for (const QString &id : ids) {
                    KVDepartmentInfo d = department(id, id == "P" ? QString() : QStringLiteral("P"));
                    map.insertDepartment(d);
                    if (twice) {
                        // Inserting a department again must neither list a child twice under P nor
                        // lose the children P has already gathered.
                        KVDepartmentInfo again = department(id, id == "P" ? QString() : QStringLiteral("P"));
                        map.insertDepartment(again);
                    }
                }
                // Names the failing case in the message, for example "a,P,b,c twice".
                const QString order = ids.join(',') + (twice ? " twice" : "");
                QVERIFY2(map.size() == 4, qPrintable(order));
                // Sorted before comparing, as the test fixes which children P has and not the
                // sequence in which they were linked.
                KVKeyList children = map.value(KVKey("court", "P")).lstChildKeys;
                std::sort(children.begin(), children.end());
                QVERIFY2(children == expectedChildren, qPrintable(order));
                for (const char *child : {"a", "b", "c"})
                    QVERIFY2(map.value(KVKey("court", child)).lstChildKeys.isEmpty(), qPrintable(order));
            }
            ++orders;
        } while (std::next_permutation(ids.begin(), ids.end()));
        // Four ids have 4! = 24 orders. Fewer would mean that the loop had started from an
        // unsorted list.
        QCOMPARE(orders, 24);
    }

    void menuEntries()
    {
        KVMenuInfo m;
        // The type list keeps whole numbers in their order and drops the rest: "x" and null go,
        // and 2.0 counts as 2, leaving 3, 5, 2. The number 1 for defaultShow reads as true.
        m.parse(obj(R"({"title":"Evidence","url":"e.html","img":{"default":"d.png","hover":"h.png"},"type":3,"defaultShow":1,"msgTypeList":[3,"x",5,null,2.0]})"));
        QCOMPARE(m.strTitle, QStringLiteral("Evidence"));
        QCOMPARE(m.strUrl, QStringLiteral("e.html"));
        QCOMPARE(m.strImgDefault, QStringLiteral("d.png"));
        QCOMPARE(m.strImgHover, QStringLiteral("h.png"));
        QCOMPARE(m.nType, 3);
        QVERIFY(m.bDefaultShow);
        QCOMPARE(m.lstMsgTypes, (QList<int>{3, 5, 2}));

        KVMenuInfo other;
        // The same keys with other types: img as text, defaultShow as a boolean, the list as an
        // object and type as text. Every one is passed over, so even a literal true leaves
        // bDefaultShow false.
        other.parse(obj(R"({"img":"d.png","defaultShow":true,"msgTypeList":{"a":1},"type":"3"})"));
        QCOMPARE(other.strImgDefault, QString());
        QVERIFY(!other.bDefaultShow);
        QVERIFY(other.lstMsgTypes.isEmpty());
        QCOMPARE(other.nType, -1);
        // Checks the list and a text read from the nested img object, so a copy that missed either
        // would show.
        const KVMenuInfo copy(m);
        QCOMPARE(copy.lstMsgTypes, m.lstMsgTypes);
        QCOMPARE(copy.strImgHover, m.strImgHover);
    }
};

// The records need no window system, so a plain core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TstKVUserInfo)
#include "tst_kvuserinfo.moc"
