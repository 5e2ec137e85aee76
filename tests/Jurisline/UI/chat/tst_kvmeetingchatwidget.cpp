// The hearing's chat on a private X server with the fake SDK: the manager's sends read back from
// the journal and the store (sqlite3), received 54501 messages through the pass-through manager
// into sessions, rows, sound and signals; the panel with the shared fixture's hearing (receivers,
// time rows, history, sides, notices and their clicks, the real sender); the bubble's layout in
// the test font, its height as its text label measures itself, bounded for hostile texts and
// widths; the notice pop-up's rows and close countdown; screenshots of a conversation and of
// bubbles of one, three and forty lines.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVSoundTone.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/UI/chat/KVChatBullble.h"
#include "Jurisline/UI/chat/KVMeetingChatWidget.h"
#include "Jurisline/UI/chat/KVNotificationWidget.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

// Counts tone starts since init() last set it to zero, so a test can tell whether a received line
// rang once or not at all.
int g_plays = 0;
// The time the client sees through kvSetClock(). It stands still until a test assigns it, and
// init() does not put it back, so a test whose result depends on time rows sets it first.
QDateTime g_now(QDate(2026, 12, 16), QTime(9, 0, 0));

// Takes the place of the real player so the tests run without audio. start() only counts and
// stop() has nothing to end.
class CountingTone : public KVSoundTone {
public:
    void start() override { ++g_plays; }
    void stop() override {}
};

struct Member {
    const char *domain;
    const char *id;
    const char *name;
};

// Builds the envelope's sessionUserList in the order given. The order matters, as receiving()
// compares the stored members as a sequence and not as a set.
QJsonArray members(const QList<Member> &list)
{
    QJsonArray out;
    for (const Member &m : list)
        out.append(QJsonObject{{"strUserDomainCode", m.domain}, {"strUserID", m.id}, {"strUserName", m.name}});
    return out;
}

// One incoming chat line. The defaults make a "hello" from the chair to everyone in hearing 4401,
// the hearing enterHearing() sets up, so receive(Line()) is a complete group line and a test
// changes just the fields it is about.
struct Line {
    int type = kKVChatTextType;
    // The id on the wire is the group's domain and id joined by a dash. Group and private lines of
    // one hearing carry the same one; the client's store key is what tells them apart.
    QString sessionId = QStringLiteral("D1-4401");
    int groupType = kKVChatGroup;
    QString groupDomain = QStringLiteral("D1");
    QString groupId = QStringLiteral("4401");
    QString senderDomain = QStringLiteral("D1");
    QString sender = QStringLiteral("chair");
    // What the envelope claims; the sender's own when empty.
    QString claimedId;
    // When empty, receive() puts in the claimed id in upper case, so a default line is named
    // "CHAIR". That makes a name taken from the envelope distinguishable from a plain user id.
    QString claimedName;
    QString content = QStringLiteral("hello");
    QJsonArray members;
};

// Hands the line to the client as the server does: a 54501 carrying the chat envelope.
void receive(const Line &line)
{
    // Without a claimed id the envelope and the carrier name the same sender. With one, only the
    // envelope changes, while the carrier below still holds the sender the server vouches for.
    const QString claimed = line.claimedId.isEmpty() ? line.sender : line.claimedId;
    // The time here and strDateTime in the carrier are constants, yet the panel test expects
    // stamps that follow g_now. A time row built from either of them would therefore fail that
    // test.
    const QJsonObject envelope{{"type", line.type},
                               {"time", 1},
                               {"fromUserDomain", line.senderDomain},
                               {"fromUserId", claimed},
                               {"fromUserName", line.claimedName.isEmpty() ? claimed.toUpper() : line.claimedName},
                               {"content", line.content},
                               {"sessionID", line.sessionId},
                               {"sessionName", "Hearing"},
                               {"groupType", line.groupType},
                               {"groupDomainCode", line.groupDomain},
                               {"groupID", line.groupId},
                               {"sessionUserList", line.members}};
    // The envelope travels as JSON text inside the strMsg string of a second JSON object, so it is
    // parsed twice on the way in, just as sent lines are parsed twice in
    // sendingAddressesByGroupType().
    const QJsonObject carrier{{"nMsgSessionID", 7},
                              {"strMsg", QString::fromUtf8(QJsonDocument(envelope).toJson())},
                              {"strUserDomainCode", line.senderDomain},
                              {"strUserID", line.sender},
                              {"strDateTime", "2026-12-16 09:00:00"}};
    // Callers look at signals, rows and the store straight after receive(), without waiting, so
    // the message has to be fully handled by the time deliver() returns.
    kvlogin::deliver(54501, 3, QJsonDocument(carrier).toJson().toStdString());
}

// One statement through the sqlite3 program on the user's store; rows as "a|b" lines.
QString sqlite(const QString &statement)
{
    // A separate process has its own connection to the store, so it sees committed rows and
    // nothing the client merely holds in memory.
    QProcess p;
    // The statement is passed as one argument and no shell is involved, so its quotes and
    // asterisks reach sqlite3 unchanged.
    p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::userDatabasePath(), statement});
    // This also returns false when the program could not be started. The text returned equals no
    // expected value, so the comparison in the calling test fails and shows the cause.
    if (!p.waitForFinished(20000))
        return QStringLiteral("<sqlite3 did not end>");
    // A query without rows gives an empty string, which is what receiving() expects for a refused
    // line.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Lists the arguments of the chat sends in the fake SDK's journal, oldest first. The journal grows
// until init() resets it, so within a test the counts add up: one after the first send, two after
// the second.
QStringList sends()
{
    QStringList out;
    // Chat lines only: received 54501s are confirmed with 54504s.
    for (const kvfake::Call &call : kvfake::CallsNamed("SendNetworkMessage")) {
        // The arguments are comma-separated with the message type first and the JSON body from the
        // third field on. The comma in the prefixes below ends the number, so a longer type
        // beginning with the same digits does not match.
        const QString args = QString::fromStdString(call.args);
        if (args.startsWith(QLatin1String("54501,")) || args.startsWith(QLatin1String("54519,")))
            out << args;
    }
    return out;
}

// section(',', 2) runs from the third field to the end of the string, so the commas inside the
// JSON body are kept: "54501,x,{a,b}" gives "{a,b}".
QJsonObject bodyOf(const QString &args) { return QJsonDocument::fromJson(args.section(',', 2).toUtf8()).object(); }

// Reads the session back through the client's own database code, where sqlite() looks at the raw
// row. An unknown key gives a default session with no members, the same as a stored session
// without any, so receiving() also queries the row itself.
KVChatSessionInfo storedSession(const QString &key)
{
    KVChatSessionMap all;
    KVLocalDatabase::selectChatSessions(all);
    return all.value(key);
}

// Makes a joined participant: status 2 is joined, 0 not joined yet, and 3 is what the panel test
// reports for one who left. The device type decides whether the panel offers the person as a
// receiver.
KVMeetingUserInfo participant(const char *id, const char *name, int devType)
{
    KVMeetingUserInfo user = kvlogin::person(id);
    user.strUserName = QString::fromLatin1(name);
    user.nDevType = devType;
    user.nJoinStatus = 2;
    return user;
}

// The fixture's hearing 4401 with a clerk at a computer, a court terminal and a witness not
// joined yet.
void enterHearing()
{
    kvlogin::enterMeeting("chair");
    // A reference into the shared meeting centre, so these changes outlive the test. A panel reads
    // the hearing when it is built, which is why enterHearing() comes before makePanel() in the
    // tests.
    KVMeetingInfo &m = KVMeetingCenter::instance()->meetingInfo();
    m.strMeetingName = QStringLiteral("Hearing");
    // The list holds two people the receiver box must leave out: the user, and the room with
    // device type 3. With "All" in front, Chair, Clerk and the unjoined Witness remain.
    m.lstJoinUser = {participant("me", "Me", 2), participant("chair", "Chair", 2), participant("clerk", "Clerk", 2),
                     participant("room1", "Room 1", 3)};
    KVMeetingUserInfo witness = participant("witness", "Witness", 1);
    witness.nJoinStatus = 0;
    m.lstUnjoinUser = {witness};
}

// A time row is a plain item with text and no widget, while a chat line has a bubble set as its
// item widget. The missing widget is what is counted.
int timeRows(QListWidget *list)
{
    int n = 0;
    for (int i = 0; i < list->count(); ++i)
        n += list->itemWidget(list->item(i)) ? 0 : 1;
    return n;
}

QList<KVChatBullble *> bubbles(QListWidget *list)
{
    // Kept in row order, so first() is the topmost bubble and last() the newest line. qobject_cast
    // gives null for the null widget of a time row, which drops those rows.
    QList<KVChatBullble *> out;
    for (int i = 0; i < list->count(); ++i)
        if (auto *b = qobject_cast<KVChatBullble *>(list->itemWidget(list->item(i))))
            out << b;
    return out;
}

// Picks a receiver by user id, as names need not be unique. The change of index makes the panel
// show that person's session. Returns the index, or -1 if the person is not listed; a caller
// testing for more than 0 also rules out "All".
int select(QComboBox *box, const QString &userId)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i, Qt::UserRole).value<KVMeetingUserInfo>().strUserID == userId) {
            box->setCurrentIndex(i);
            return i;
        }
    return -1;
}

// Text widths decide where lines break, so the bubble tests use one fixed family at a pixel size,
// which does not depend on the screen's resolution.
QFont testFont()
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(14);
    return font;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The store, the clock and the singletons
// carry over from one to the next, so moving a test or reusing its session ids can change the row
// counts others expect.
class TstKVMeetingChatWidget : public QObject {
    Q_OBJECT

    // A fresh panel of the current hearing, its list 400 px wide, shown.
    std::unique_ptr<KVMeetingChatWidget> makePanel()
    {
        std::unique_ptr<KVMeetingChatWidget> panel(new KVMeetingChatWidget);
        // The widths in the tests derive from this: a 420 px panel leaves a 400 px list, a bubble
        // takes at most 85 % of that, 340 px, and its text 14 px less, 326.
        panel->resize(420, 640);
        panel->show();
        // QVERIFY returns without a value and so cannot be used in this function. Null is handed
        // back instead, and each caller checks the pointer with QVERIFY.
        if (!QTest::qWaitForWindowExposed(panel.get()))
            return nullptr;
        QCoreApplication::processEvents();
        return panel;
    }

private slots:
    void initTestCase()
    {
        // Qt silently substitutes another font for a missing family, which would shift every
        // measured width. The run stops here instead.
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
        // The sound, clock and interval hooks are set before the client's singletons are first
        // used below, so that no real tone, date or full-length timer gets into the tests.
        kvSetSoundToneMaker([](const QString &sound) {
            // The chat rings the name its code asks for, which the bundle resolves.
            if (sound != QLatin1String(":/Resources/sounds/chat_message.wav") || !QFile::exists(sound))
                qWarning("unexpected sound %s", qPrintable(sound));
            return std::unique_ptr<KVSoundTone>(new CountingTone);
        });
        // The lambda reads g_now at each call, so assigning the variable is enough to move the
        // client's time.
        kvSetClock([]() { return g_now; });
        // Timers run at a hundredth of their length. noticePopUp() sets its own scale for a while
        // and returns to this one.
        kvSetIntervalScale(0.01);
        installSdkCallback();
        KVTransPipeMsgManager::instance();
        // The store belongs to the logged-in user, so the login precedes createUserDatabase(). It
        // is created once for the whole run, and tests that count stored rows therefore use
        // session or group ids of their own.
        kvlogin::logIn();
        QVERIFY(KVLocalDatabase::createUserDatabase());
        KVChatSessionManager::instance();
        QVERIFY(QFile::exists(QStringLiteral(":/Resources/sounds/chat_message.wav")));
    }

    void init()
    {
        // Runs before every test and every data row. It clears the SDK journal and the ring count,
        // but not the store, the clock or the current hearing.
        kvfake::Reset();
        g_plays = 0;
    }

    // ---- the manager ----

    void sendingAddressesByGroupType_data()
    {
        QTest::addColumn<int>("groupType");
        QTest::addColumn<QString>("wireType");
        // Type 0 is kKVChatPrivate and goes out as a 54519 that lists its users. Types 1 and 2 go
        // out as a 54501 addressed to the group, with the type number telling hearing and channel
        // apart.
        QTest::newRow("one-to-one") << 0 << "54519";
        QTest::newRow("hearing") << 1 << "54501";
        QTest::newRow("channel") << 2 << "54501";
    }
    void sendingAddressesByGroupType()
    {
        QFETCH(int, groupType);
        QFETCH(QString, wireType);
        KVChatSessionInfo session;
        session.strSessionID = QStringLiteral("send-%1").arg(groupType);
        session.strSubject = QStringLiteral("Hearing");
        session.nGroupType = groupType;
        // The group's domain D9 differs from the user's D1 and the peer's D2, so an address taken
        // from the wrong place shows in the comparisons below.
        session.strGroupDomainCode = QStringLiteral("D9");
        session.strGroupID = QStringLiteral("9001");
        session.userList = {KVMineInfo::instance()->userInfo(), KVUserInfo(KVKey("D2", "peer"))};
        KVChatSessionManager::instance()->sendMessage(QStringLiteral("good morning"), session, kKVChatTextType);

        const QStringList out = sends();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].section(',', 0, 0), wireType);
        const QJsonObject body = bodyOf(out[0]);
        // strMsg is itself JSON text and needs a parse of its own.
        const QJsonObject envelope = QJsonDocument::fromJson(body.value("strMsg").toString().toUtf8()).object();
        QCOMPARE(envelope.value("content").toString(), QStringLiteral("good morning"));
        QCOMPARE(envelope.value("type").toInt(), kKVChatTextType);
        QCOMPARE(envelope.value("fromUserId").toString(), QStringLiteral("me"));
        QCOMPARE(envelope.value("sessionID").toString(), session.strSessionID);
        QCOMPARE(envelope.value("sessionUserList").toArray().size(), 2);
        // Seconds since 1970 on the test clock. For 2026 that is about 1.8 thousand million, still
        // below the 2147483647 an int can hold.
        QCOMPARE(envelope.value("time").toInt(), int(g_now.toSecsSinceEpoch()));
        if (groupType == 0) {
            // The list includes the sender's own account. That is how the user gets the line back
            // from the server, and a sent line is shown only on its return.
            KVSendMsgToMutilUsers sent;
            sent.parse(out[0].section(',', 2).toUtf8());
            QCOMPARE(sent.listUser, (KVKeyList{KVKey("D1", "me"), KVKey("D2", "peer")}));
        } else {
            // For a group the user fields of the body carry the group's domain and id, and there
            // is no list of recipients.
            QVERIFY(!body.contains("listUser"));
            QCOMPARE(body.value("strUserDomainCode").toString(), QStringLiteral("D9"));
            QCOMPARE(body.value("strUserID").toString(), QStringLiteral("9001"));
            QCOMPARE(body.value("nGroupType").toInt(), groupType);
        }
        // Stored before it left; a later send with another subject updates the one row.
        QCOMPARE(sqlite(QStringLiteral("SELECT strSubject, nGroupType FROM T_CHAT_SESSION WHERE strSessionID='%1'")
                            .arg(session.strSessionID)),
                 QStringLiteral("Hearing|%1").arg(groupType));
        session.strSubject = QStringLiteral("Hearing, resumed");
        KVChatSessionManager::instance()->sendMessage(QStringLiteral("again"), session, kKVChatTextType);
        QCOMPARE(sqlite(QStringLiteral("SELECT strSubject FROM T_CHAT_SESSION WHERE strSessionID='%1'")
                            .arg(session.strSessionID)),
                 QStringLiteral("Hearing, resumed"));
        // Sent lines are shown when they come back, not stored here.
        QCOMPARE(sqlite(QStringLiteral("SELECT count(*) FROM T_CHAT_CONTENT WHERE strSessionID='%1'")
                            .arg(session.strSessionID)),
                 QStringLiteral("0"));
    }

    void receiving_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("groupType");
        QTest::addColumn<QJsonArray>("members");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("storedMembers");
        // Expected newChatMsg signals. Only the accepted lines of group type 1 have one here;
        // private and channel lines are stored and ring without it.
        QTest::addColumn<int>("groupSignals");
        const QJsonArray meAndPeer = members({{"D1", "me", "Me"}, {"D1", "peer", "Peer"}});
        // A refused type must leave no trace: no receiveMessage, no tone, no signal, no content
        // and no session.
        QTest::newRow("9993 is no chat") << 9993 << 1 << meAndPeer << "x" << false << QStringList() << 0;
        QTest::newRow("10000 is no chat") << 10000 << 1 << meAndPeer << "x" << false << QStringList() << 0;
        // An empty list stays empty; the sender is not added to it. Compare the row "sender
        // missing goes first", where a list that exists but lacks the sender gets him in front:
        // [me] becomes [peer, me].
        QTest::newRow("no members") << 9999 << 0 << QJsonArray() << "x" << true << QStringList() << 0;
        QTest::newRow("sender listed") << 9999 << 0 << meAndPeer << "x" << true << QStringList{"me", "peer"} << 0;
        QTest::newRow("sender missing goes first")
            << 9999 << 0 << members({{"D1", "me", "Me"}}) << "x" << true << QStringList{"peer", "me"} << 0;
        QTest::newRow("empty content") << 9999 << 1 << meAndPeer << "" << true << QStringList{"me", "peer"} << 1;
        QJsonArray crowd;
        QStringList kept;
        // Runs to the cap inclusive and so builds one member too many; kept stops one earlier. The
        // sender is entry 0, so nothing is put in front and exactly the last member falls away.
        for (int i = 0; i <= kKVChatMembersMax; ++i) {
            const QString id = i == 0 ? QStringLiteral("peer") : QStringLiteral("u%1").arg(i);
            crowd.append(QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", id}, {"strUserName", id}});
            if (i < kKVChatMembersMax)
                kept << id;
        }
        QTest::newRow("members beyond the cap") << 9999 << 1 << crowd << "x" << true << kept << 1;
        // The content of a voice line is a path, and its bytes are stored unchanged just as text
        // is.
        QTest::newRow("voice, channel") << 9996 << 2 << meAndPeer << "/tmp/v.wav" << true
                                        << QStringList{"me", "peer"} << 0;
    }
    void receiving()
    {
        QFETCH(int, type);
        QFETCH(int, groupType);
        QFETCH(QJsonArray, members);
        QFETCH(QString, content);
        QFETCH(bool, accepted);
        QFETCH(QStringList, storedMembers);
        QFETCH(int, groupSignals);
        // The row's tag makes the session id, so the rows cannot meet in the store: "no members"
        // becomes "recv-no_members".
        const QString wire = QStringLiteral("recv-%1").arg(QTest::currentDataTag()).replace(' ', '_');
        // A spy records from its construction on, so both have to exist before receive().
        QSignalSpy received(KVChatSessionManager::instance(), &KVChatSessionManager::receiveMessage);
        QSignalSpy group(KVChatWidgetInfo::instance(), &KVChatWidgetInfo::newChatMsg);
        Line line;
        line.type = type;
        line.groupType = groupType;
        line.members = members;
        line.content = content;
        line.sessionId = wire;
        line.groupId = QStringLiteral("9100"); // no hearing the panel shows
        line.sender = QStringLiteral("peer");
        receive(line);

        // A private session is keyed by the wire id together with the other party, a group session
        // by the wire id alone. The store, the signal and the panel all use this key.
        const QString key = groupType == 0 ? kvChatSessionKey(wire, KVKey("D1", "peer")) : kvChatSessionKey(wire);
        QCOMPARE(received.count(), accepted ? 1 : 0);
        QCOMPARE(g_plays, accepted ? 1 : 0);
        QCOMPARE(group.count(), groupSignals);
        if (groupSignals)
            QCOMPARE(group[0][0].toString(), key);
        // quote() prints a blob as hexadecimal, so the comparison is byte for byte and an empty
        // blob, X'', can be told from NULL. The content "x" reads X'78'.
        const QString rows = sqlite(QStringLiteral("SELECT nType, strFromUserID, quote(strContent) FROM T_CHAT_CONTENT "
                                                   "WHERE strSessionID='%1'")
                                        .arg(key));
        if (!accepted) {
            QCOMPARE(rows, QString());
            // arg() replaces %1 and leaves the last percent sign as the LIKE wildcard, so a
            // session under any key beginning with the wire id would be found.
            QCOMPARE(sqlite(QStringLiteral("SELECT count(*) FROM T_CHAT_SESSION WHERE strSessionID LIKE '%1%'").arg(wire)),
                     QStringLiteral("0"));
            return;
        }
        const QString blob = content.isEmpty() ? QStringLiteral("X''") : QStringLiteral("X'%1'").arg(QString::fromLatin1(content.toUtf8().toHex().toUpper()));
        QCOMPARE(rows, QStringLiteral("%1|peer|%2").arg(type).arg(blob));
        QStringList ids;
        for (const KVUserInfo &user : storedSession(key).userList)
            ids << user.strUserID;
        QCOMPARE(ids, storedMembers);
        // Receiving a line also marks its session as shown, hence bShow 1 for every accepted row.
        QCOMPARE(sqlite(QStringLiteral("SELECT nGroupType, bShow FROM T_CHAT_SESSION WHERE strSessionID='%1'").arg(key)),
                 QStringLiteral("%1|1").arg(groupType));
    }

    void oneHearingsLinesLandInThreeSessions()
    {
        Line line;
        // The wire id, domain and group stay the same for all three lines below. Only the group
        // type and the sender vary, so these alone must separate the sessions.
        line.sessionId = QStringLiteral("D7-700");
        line.groupDomain = QStringLiteral("D7");
        line.groupId = QStringLiteral("700");
        line.members = members({{"D1", "me", "Me"}, {"D1", "p1", "P1"}, {"D1", "p2", "P2"}});
        line.sender = QStringLiteral("p1");
        receive(line);
        line.groupType = kKVChatPrivate;
        line.members = members({{"D1", "p1", "P1"}, {"D1", "me", "Me"}});
        line.content = QStringLiteral("to you only");
        receive(line);
        line.sender = QStringLiteral("p2");
        line.members = members({{"D1", "p2", "P2"}, {"D1", "me", "Me"}});
        line.content = QStringLiteral("and from me");
        receive(line);
        // rowid follows the order of insertion, so the rows come back as the lines arrived. The
        // joined text proves that each line sits in a session of the right type, and the count
        // after it that the two private lines do not share one.
        QCOMPARE(sqlite("SELECT s.nGroupType, c.strFromUserID, c.strContent FROM T_CHAT_SESSION s JOIN T_CHAT_CONTENT c "
                        "ON c.strSessionID = s.strSessionID WHERE s.strGroupID='700' ORDER BY c.rowid"),
                 QStringLiteral("1|p1|hello\n0|p1|to you only\n0|p2|and from me"));
        QCOMPARE(sqlite("SELECT count(DISTINCT strSessionID) FROM T_CHAT_SESSION WHERE strGroupID='700'"),
                 QStringLiteral("3"));
    }

    // ---- the panel ----

    void panelReceiversTimeRowsAndSides()
    {
        enterHearing();
        auto panel = makePanel();
        QVERIFY(panel);
        QComboBox *box = panel->receiverBox();
        QStringList receivers;
        for (int i = 0; i < box->count(); ++i)
            receivers << box->itemText(i);
        // The witness is offered although not joined, so a line can be addressed to someone who is
        // still expected.
        QCOMPARE(receivers, (QStringList{"All", "Chair", "Clerk", "Witness"}));
        QCOMPARE(box->currentIndex(), 0);

        // A participant reported joined again is refreshed, not listed twice; one leaving goes.
        emit KVMeetingCenter::instance()->meetingUserInfoChanged(participant("clerk", "Clerk", 2));
        QCOMPARE(box->count(), 4);
        KVMeetingUserInfo gone = participant("witness", "Witness", 1);
        // Status 3 takes the witness out of the box, leaving All, Chair and Clerk. The user's own
        // joining, reported next, must not add an entry.
        gone.nJoinStatus = 3;
        emit KVMeetingCenter::instance()->meetingUserInfoChanged(gone);
        QCOMPARE(box->count(), 3);
        emit KVMeetingCenter::instance()->meetingUserInfoChanged(participant("me", "Me", 2));
        QCOMPARE(box->count(), 3);

        QListWidget *list = panel->messageList();
        QCOMPARE(list->width(), 400);
        const QDate day(2026, 12, 16);
        // All three fall within a minute of the first, so one time row serves them: one stamp and
        // three bubbles make the four rows. This also needs a session without history, so no
        // earlier test may store lines for D1-4401.
        for (const QTime &t : {QTime(10, 0, 0), QTime(10, 0, 30), QTime(10, 0, 59)}) {
            g_now = QDateTime(day, t);
            receive(Line());
        }
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(0)->text(), QStringLiteral("2026.12.16 10:00"));
        // 61 seconds after the first stamp, which brings the second time row.
        g_now = QDateTime(day, QTime(10, 1, 1));
        receive(Line());
        QCOMPARE(timeRows(list), 2);
        g_now = QDateTime(day, QTime(10, 0, 50)); // before the last stamp
        receive(Line());
        QCOMPARE(timeRows(list), 2);
        // Two time rows and five bubbles: a clock running backwards adds the bubble but no stamp.
        QCOMPARE(list->count(), 7);

        // The own line, echoed by the server: right, blue, no notice.
        KVNotificationWidget *notify = panel->notificationWidget();
        // Earlier lines may have left notices in the pop-up, so the test compares with the count
        // before and not with zero.
        const int noticesBefore = notify->list()->count();
        Line own;
        own.sender = QStringLiteral("me");
        own.content = QStringLiteral("Noted.");
        receive(own);
        const QList<KVChatBullble *> shown = bubbles(list);
        QCOMPARE(shown.size(), 6);
        // Side 1 is the user's own, side 0 the others'. The bubble is blue and on the right
        // because the carrier's sender is the logged-in user.
        QCOMPARE(shown.last()->side(), 1);
        QCOMPARE(shown.last()->textLabel()->objectName(), QStringLiteral("labelBlue"));
        QVERIFY(shown.last()->textLabel()->isVisibleTo(shown.last()));
        QCOMPARE(shown.first()->side(), 0);
        QCOMPARE(shown.first()->nameLabel()->text(), QStringLiteral("CHAIR"));
        QCOMPARE(notify->list()->count(), noticesBefore);

        // A long line wraps at 85 % of the list.
        Line longLine;
        longLine.content = QString(QStringLiteral("word ")).repeated(60);
        receive(longLine);
        QLabel *wrapped = bubbles(list).last()->textLabel();
        // 85 % of the 400 px list.
        QCOMPARE(wrapped->width(), 340);
        // Every line inside the label (10 px padding and 2 px border above and below) and the
        // label inside its row.
        const int textHeight = QFontMetrics(wrapped->font())
                                   .boundingRect(QRect(0, 0, 326, 100000), Qt::TextWordWrap, longLine.content)
                                   .height();
        QVERIFY2(wrapped->height() >= textHeight + 24, qPrintable(QString::number(wrapped->height())));
        QVERIFY(list->item(list->count() - 1)->sizeHint().height() >=
                wrapped->height() + bubbles(list).last()->nameLabel()->height());
        QVERIFY(kvSaveScreenshot(panel.get(), QStringLiteral("kvmeetingchatwidget_conversation")));
    }

    void panelNoticesAndTheirClicks()
    {
        enterHearing();
        auto panel = makePanel();
        QVERIFY(panel);
        QComboBox *box = panel->receiverBox();
        QListWidget *list = panel->messageList();
        KVNotificationWidget *notify = panel->notificationWidget();
        QSignalSpy toggled(panel.get(), &KVMeetingChatWidget::toggled);
        g_now = QDateTime(QDate(2026, 12, 16), QTime(11, 0, 0));

        // A private line from the clerk while "All" is on screen: a notice, no row.
        const int rowsBefore = list->count();
        const int noticesBefore = notify->list()->count();
        Line line;
        line.groupType = kKVChatPrivate;
        line.sender = QStringLiteral("clerk");
        line.members = members({{"D1", "clerk", "Clerk"}, {"D1", "me", "Me"}});
        line.content = QStringLiteral("a word in private");
        receive(line);
        QCOMPARE(list->count(), rowsBefore);
        QCOMPARE(notify->list()->count(), noticesBefore + 1);
        QVERIFY(notify->isVisible());
        QListWidgetItem *item = notify->list()->item(notify->list()->count() - 1);
        // Emitting the pop-up's signal drives the panel's handler directly, without depending on
        // where the row lies on the screen.
        emit notify->itemClicked(item);
        QCOMPARE(box->currentText(), QStringLiteral("Clerk"));
        // toggled(true) is how the panel asks to be brought up. The spy keeps counting, so the
        // second click below makes it two.
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled[0][0].toBool(), true);
        QVERIFY(!notify->isVisible());
        // The line got no row when it arrived; selecting the clerk brings it up. Exactly one
        // bubble is expected, so no earlier test may store a private line from the clerk in
        // hearing 4401.
        QCOMPARE(bubbles(list).size(), 1);
        QCOMPARE(bubbles(list).first()->textLabel()->text(), QStringLiteral("a word in private"));

        // A group line while the clerk is on screen: the notice selects "All".
        receive(Line());
        emit notify->itemClicked(notify->list()->item(notify->list()->count() - 1));
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(toggled.count(), 2);

        // A line for the receiver on screen while the panel is hidden: its bubble and a notice.
        panel->hide();
        const int bubblesBefore = bubbles(list).size();
        const int notices = notify->list()->count();
        receive(Line());
        QCOMPARE(bubbles(list).size(), bubblesBefore + 1);
        QCOMPARE(notify->list()->count(), notices + 1);

        // The envelope claims the chair, the 54501 came from the clerk: shown as the clerk's.
        panel->show();
        Line forged;
        // The carrier names the clerk and the envelope the chair. On a mismatch the claimed name
        // is dropped as well and the carrier's user id stands in for it, hence "clerk" in lower
        // case. Where both agree, the envelope's name is used, as with "CHAIR" in the test before.
        forged.sender = QStringLiteral("clerk");
        forged.claimedId = QStringLiteral("chair");
        forged.claimedName = QStringLiteral("Presiding Judge");
        forged.content = QStringLiteral("the case is dismissed");
        receive(forged);
        KVChatBullble *last = bubbles(list).last();
        QCOMPARE(last->side(), 0);
        QCOMPARE(last->nameLabel()->text(), QStringLiteral("clerk"));
        // The newest row by insertion. The store has to hold the carrier's identity too, or the
        // claimed name would come back when the history is loaded.
        QCOMPARE(sqlite("SELECT strFromUserID, strFromUserName FROM T_CHAT_CONTENT ORDER BY rowid DESC LIMIT 1"),
                 QStringLiteral("clerk|clerk"));
    }

    void panelSendsAndShowsTheLastTenStored()
    {
        // 25 stored lines with the witness of hearing 4402, five seconds apart.
        KVMeetingInfo &m = KVMeetingCenter::instance()->meetingInfo();
        enterHearing();
        // Set after enterHearing() and before makePanel(), so the panel is built for hearing 4402,
        // which has no lines from other tests.
        m.strMeetingID = QStringLiteral("4402");
        KVChatSessionInfo session;
        // Must be the very key the panel forms for this receiver. With any other the rows would be
        // in the store but not in the history shown.
        session.strSessionID = kvChatSessionKey(QStringLiteral("D1-4402"), KVKey("D1", "witness"));
        session.nGroupType = kKVChatPrivate;
        session.strGroupDomainCode = QStringLiteral("D1");
        session.strGroupID = QStringLiteral("4402");
        session.userList = {KVMineInfo::instance()->userInfo(), KVUserInfo(KVKey("D1", "witness"))};
        QVERIFY(KVLocalDatabase::insertChatSession(session));
        for (int i = 0; i < 25; ++i) {
            KVChatContentInfo c;
            c.strSessionID = session.strSessionID;
            c.nType = kKVChatTextType;
            // The lines run from 08:00:00 to 08:02:00, and each has its index as text, so the
            // bubbles tell which ones were loaded.
            c.receiveDateTime = QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0)).addSecs(5 * i);
            c.strFromUserDomain = QStringLiteral("D1");
            c.strFromUserID = QStringLiteral("witness");
            c.strFromUserName = QStringLiteral("Witness");
            c.strContent = QByteArray::number(i);
            QVERIFY(KVLocalDatabase::insertChatContent(c));
        }
        auto panel = makePanel();
        QVERIFY(panel);
        // Index 0 is "All" and -1 means not found, so more than 0 says the witness himself was
        // selected.
        QVERIFY(select(panel->receiverBox(), QStringLiteral("witness")) > 0);
        QListWidget *list = panel->messageList();
        QCOMPARE(list->count(), 11);
        QVERIFY(!list->itemWidget(list->item(0)));
        QCOMPARE(bubbles(list).first()->textLabel()->text(), QStringLiteral("15"));
        QCOMPARE(bubbles(list).last()->textLabel()->text(), QStringLiteral("24"));

        // Sending to the witness: 54519 to both parties, each with the domain code.
        panel->input()->setPlainText(QStringLiteral("Please go on."));
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        QCOMPARE(panel->input()->toPlainText(), QString());
        const QStringList out = sends();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].section(',', 0, 0), QStringLiteral("54519"));
        KVSendMsgToMutilUsers sent;
        sent.parse(out[0].section(',', 2).toUtf8());
        // The panel fills the recipients from the hearing: the user first, then the selected
        // receiver.
        QCOMPARE(sent.listUser, (KVKeyList{KVKey("D1", "me"), KVKey("D1", "witness")}));
        // An empty input sends nothing; "All" sends to the hearing's channel.
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        QCOMPARE(sends().size(), 1);
        panel->receiverBox()->setCurrentIndex(0);
        panel->input()->setPlainText(QStringLiteral("To all."));
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        QCOMPARE(sends().size(), 2);
        QCOMPARE(sends()[1].section(',', 0, 0), QStringLiteral("54501"));
        QCOMPARE(bodyOf(sends()[1]).value("strUserID").toString(), QStringLiteral("4402"));
        // The private session inserted above and the group session that the send to "All" created.
        QCOMPARE(sqlite("SELECT count(*) FROM T_CHAT_SESSION WHERE strGroupID='4402'"), QStringLiteral("2"));
        // The meeting information outlives this test, so the id returns to 4401, the hearing a
        // default Line belongs to.
        m.strMeetingID = QStringLiteral("4401");
    }

    // ---- bubbles ----

    void bubbleLayout_data()
    {
        // The same font the bubble is given in the test, so the widths chosen here hold there.
        const QFontMetricsF metrics(testFont());
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two short words") << "good morning" << false << "good morning";
        const QString wide = QString(QStringLiteral("order ")).repeated(20).trimmed();
        // Makes sure the text really exceeds the 326 px a line offers; otherwise the row would not
        // test wrapping.
        QVERIFY(metrics.horizontalAdvance(wide) > 326);
        QTest::newRow("wider text") << wide << true << wide;
        QString word;
        for (int i = 0; i < 60; ++i)
            word += QChar('0' + i % 10);
        // Finds the longest prefix that fits by looking one character ahead. If a digit were 8 px
        // wide, 40 digits would take 320 and 41 would take 328, so cut ends at 40. The loop ends
        // because the whole word is wider than 326; a shorter word would need a bound.
        int cut = 1;
        while (metrics.horizontalAdvance(word.left(cut + 1)) <= 326)
            ++cut;
        // The remainder must fit on the second line, as the expected text has a single break.
        QVERIFY(metrics.horizontalAdvance(word.mid(cut)) <= 326);
        QTest::newRow("60-character word") << word << true << word.left(cut) + '\n' + word.mid(cut);
        // A peer's markup is shown as typed, never as rich text (no pictures, no links).
        QTest::newRow("markup") << "<img src=\"file:///etc/hostname\"><b>x</b>" << false
                                << "<img src=\"file:///etc/hostname\"><b>x</b>";
        // The label can break between ideographs by itself, so the text must come back without
        // inserted line breaks although it has no spaces.
        const QString cjk = QString(QChar(0x6cd5)).repeated(80);
        QTest::newRow("CJK only") << cjk << true << cjk;
    }
    void bubbleLayout()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(QString, shown);
        KVChatContentInfo content;
        KVChatBullble bubble(content, 0, 340);
        // The font has to be set before setText(), which measures the text with it.
        bubble.setTextFont(testFont());
        // setText() takes width and height by reference: the width goes in as the limit, and the
        // height comes back for the row.
        int width = 340;
        int height = 0;
        bubble.setText(text, width, height);
        QCOMPARE(bubble.textLabel()->text(), shown);
        QCOMPARE(bubble.textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(bubble.nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(bubble.textLabel()->wordWrap(), wraps);
        // Wrapped text takes the full width it was given; text on one line shrinks the label to
        // fit.
        if (wraps)
            QCOMPARE(bubble.textLabel()->width(), 340);
        else
            QVERIFY(bubble.textLabel()->width() < 326);
        QVERIFY(height >= bubble.textLabel()->height() + bubble.nameLabel()->sizeHint().height());
    }

    // A bubble is as tall as its text label measures itself for the bubble's width (the label's
    // own heightForWidth over its document), or as its size hint where the text fits on a line,
    // and the bubble's height holds the label, its name and the margins.
    void bubbleHeightIsTheLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("one line") << "good morning" << 0 << 340 << false;
        QTest::newRow("three lines") << QString(QStringLiteral("order ")).repeated(18) << 1 << 340 << true;
        QTest::newRow("forty lines") << QString(QStringLiteral("the record shows ")).repeated(110) << 0 << 340 << true;
        // Covers the ways a paragraph can end: CR LF, LF, an empty line, a lone CR and U+2029,
        // with a trailing break last. Each has to count in the height as it does in the label.
        QTest::newRow("paragraphs") << QStringLiteral("first\r\nsecond\n\nthird\rfourth\u2029") +
                                           QString(QStringLiteral("order ")).repeated(12) + QStringLiteral("\n")
                                    << 1 << 340 << true;
        // The label measures its text a little narrower than the bubble's text width: a paragraph
        // between the two takes two lines.
        const QFontMetricsF metrics(testFont());
        QString between = QStringLiteral("the record shows the record shows the record");
        // Widens the text by the narrow letter i until it passes 319 px. The check after the loop
        // confirms that the last step did not overshoot 326, so the paragraph lies in the 7 px
        // between the two measures.
        while (metrics.horizontalAdvance(between) <= 319)
            between += QLatin1Char('i');
        QVERIFY(metrics.horizontalAdvance(between) <= 326);
        QTest::newRow("a paragraph between the measure and the bubble")
            << QString(QStringLiteral("order ")).repeated(12) + QLatin1Char('\n') + between << 0 << 340 << true;
        QTest::newRow("tabs") << QString(QStringLiteral("col\tumn\t")).repeated(20) << 0 << 340 << true;
        QTest::newRow("tabs in a narrow bubble")
            << QStringLiteral("tab\there\tand\tthere\tmore\ttabs\tto\twrap\tthe\tline") << 1 << 30 << true;
        // With a width of 1 the text width is 1 - 14 = -13. The layout must still end and give a
        // height.
        QTest::newRow("a bubble narrower than its insets")
            << QString(QStringLiteral("word\t")).repeated(20) + QString(QChar(0x6cd5)).repeated(10) << 0 << 1 << true;
        QTest::newRow("ideographs") << QString(QChar(0x6cd5)).repeated(80) << 1 << 340 << true;
        QTest::newRow("digit runs after words")
            << QString(QStringLiteral("see 0123456789012345678901234567890123456789 ")).repeated(6) << 0 << 340 << true;
        QTest::newRow("cut at the cap") << QString(QStringLiteral("a ")).repeated(6000) << 1 << 340 << true;
    }
    void bubbleHeightIsTheLabels()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        QFETCH(int, width);
        QFETCH(bool, wraps);
        KVChatBullble bubble(KVChatContentInfo(), side, width);
        bubble.setTextFont(testFont());
        // Set before setText(), because the name's height is part of the height returned.
        bubble.setName(QStringLiteral("Clerk"));
        int maxWidth = width;
        int height = 0;
        bubble.setText(text, maxWidth, height);
        QLabel *label = bubble.textLabel();
        QCOMPARE(label->wordWrap(), wraps);
        if (wraps) {
            QCOMPARE(label->width(), width);
            // Equality and not a lower bound: a label too low would cut off lines, and one too
            // high would leave a gap under the text.
            QCOMPARE(label->height(), label->heightForWidth(width));
        } else {
            QCOMPARE(label->size(), label->sizeHint());
        }
        // The 10 px are the margins around name and label. panelRowsHoldTheirBubbles() expects the
        // same sum for the rows of the list.
        QCOMPARE(height, bubble.nameLabel()->sizeHint().height() + label->height() + 10);
    }

    // Bubbles of one, three and forty lines in the panel: each row is as tall as its bubble laid
    // out, the text label keeping the height the bubble gave it.
    void panelRowsHoldTheirBubbles()
    {
        enterHearing();
        auto panel = makePanel();
        QVERIFY(panel);
        panel->resize(420, 1000);
        QListWidget *list = panel->messageList();
        // The new size reaches the list through the layout, so the width is polled before any line
        // is wrapped to it.
        QTRY_COMPARE(list->width(), 400);
        // Rows from the stored history come first; the checks start behind them.
        const int rowsBefore = list->count();
        for (const QString &content : {QStringLiteral("good morning"), QString(QStringLiteral("order ")).repeated(18),
                                       QString(QStringLiteral("the record shows ")).repeated(110)}) {
            Line line;
            line.content = content;
            receive(line);
        }
        // Lets the view lay out the new rows before their rectangles are read.
        QCoreApplication::processEvents();
        int checked = 0;
        for (int i = rowsBefore; i < list->count(); ++i) {
            auto *bubble = qobject_cast<KVChatBullble *>(list->itemWidget(list->item(i)));
            if (!bubble)
                continue;
            QLabel *label = bubble->textLabel();
            // The height the label asks for at its present width, compared next with the one it
            // has. A difference would mean the layout had stretched or squeezed it.
            const int wanted = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QCOMPARE(label->height(), wanted);
            QCOMPARE(list->item(i)->sizeHint().height(), bubble->nameLabel()->height() + label->height() + 10);
            // The size hint is only a request; this checks the height the view really gave the
            // row.
            QCOMPARE(list->visualItemRect(list->item(i)).height(), list->item(i)->sizeHint().height());
            ++checked;
        }
        // The loop skips time rows, so without this count it would also pass if no bubble had been
        // found.
        QCOMPARE(checked, 3);
        list->scrollToItem(list->item(rowsBefore), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        QVERIFY(kvSaveScreenshot(panel.get(), QStringLiteral("kvchatbullble_heights")));
    }

    void hostileTextsAndWidthsEndPromptly()
    {
        const QFontMetricsF metrics(testFont());
        // 200000 characters, in which each run between spaces is a single character and so has
        // nothing to break.
        const QString words = QString(QStringLiteral("a ")).repeated(100000);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(kvBreakLongRuns(words, metrics, 1 - 14), words); // spaces: left to the label
        const QString run = QString(QLatin1Char('x')).repeated(100000);
        const QString broken = kvBreakLongRuns(run, metrics, 1 - 14);
        // No width fits even one character, yet each line must take one or the breaking would not
        // advance: 100000 characters with 99999 breaks between them make 199999.
        QCOMPARE(broken.size(), 2 * run.size() - 1); // one character a line
        QCOMPARE(broken.count('\n'), run.size() - 1);
        // A bubble of one pixel cuts the text first.
        KVChatBullble bubble(KVChatContentInfo(), 1, 1);
        int width = 1;
        int height = 0;
        bubble.setText(words, width, height);
        // Exactly the cap, so the cut text gained no breaks: its runs are one character long.
        QCOMPARE(bubble.textLabel()->text().size(), kKVChatBubbleMaxChars);
        // The time is logged for comparison between runs and not held to a limit.
        qInfo("hostile layouts took %lld ms", timer.elapsed());
    }

    void voiceBubbleReadsOnlyOwnFiles()
    {
        KVChatContentInfo voice;
        voice.nType = kKVChatVoiceType;
        // A device that can be read without end. The path comes from the peer's line, so the
        // bubble must settle on a duration of 0 without handing it to the SDK.
        voice.strContent = "/dev/zero";
        KVChatBullble peerPath(voice, 0, 340);
        QCOMPARE(peerPath.voiceDuration(), 0u);
        voice.strContent = "../../etc/passwd";
        KVChatBullble relative(voice, 0, 340);
        // Covers both bubbles above: neither the absolute nor the relative path may reach the SDK.
        // It also makes the single call counted at the end the own file's.
        QVERIFY(kvfake::CallsNamed("GetRecordFileDuration").empty());
        // A recording in the client's own folder is asked for.
        const QString own = documentsPath() + QStringLiteral("/voice_0001.wav");
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        // strContent holds bytes, so the path is converted with the file system's encoding.
        voice.strContent = QFile::encodeName(own);
        KVChatBullble ownFile(voice, 1, 340);
        QCOMPARE(int(kvfake::CallsNamed("GetRecordFileDuration").size()), 1);
    }

    // ---- the notice pop-up ----

    void noticePopUp()
    {
        KVNotificationWidget popUp;
        // Parks the cursor in the corner, away from the pop-up, as its position decides whether
        // the countdown runs.
        QCursor::setPos(0, 0);
        // The countdown at its real length while the rows come in; short once the cursor leaves.
        kvSetIntervalScale(1.0);
        KVChatContentInfo content;
        content.strFromUserName = QStringLiteral("Clerk");
        content.strContent = "first";
        popUp.showChatNotify(content);
        QVERIFY(QTest::qWaitForWindowExposed(&popUp));
        // A timer id of 0 means no countdown is running. The line that opens the pop-up starts
        // none; the next one does.
        QCOMPARE(popUp.closeTimerId(), 0); // the first one shows it
        content.strContent = "second";
        popUp.showChatNotify(content);
        QVERIFY(popUp.closeTimerId() != 0); // the cursor is elsewhere
        content.strContent = "";
        QCursor::setPos(popUp.mapToGlobal(popUp.rect().center()));
        // The X server moves the cursor asynchronously, so its arrival is polled before the next
        // line comes in.
        QTRY_VERIFY_WITH_TIMEOUT(popUp.rect().contains(popUp.mapFromGlobal(QCursor::pos())), 5000);
        popUp.showChatNotify(content);
        QCOMPARE(popUp.closeTimerId(), 0); // the reader is on it
        // The line with empty content still gets a row of its own.
        QCOMPARE(popUp.list()->count(), 3);
        QCOMPARE(popUp.title(), QStringLiteral("receive message from Clerk"));
        auto *row = qobject_cast<KVChatNotifyItem *>(popUp.list()->itemWidget(popUp.list()->item(2)));
        QVERIFY(row);
        QCOMPARE(row->name(), QStringLiteral("Clerk"));
        QCOMPARE(row->content(), QString());
        for (const char *name : {"labelName", "labelContent"})
            QCOMPARE(row->findChild<QLabel *>(QLatin1String(name))->textFormat(), Qt::PlainText);
        QCOMPARE(popUp.list()->item(0)->sizeHint().height(), 70);
        QVERIFY(kvSaveScreenshot(&popUp, QStringLiteral("kvnotificationwidget_three_rows")));

        QVERIFY(popUp.isVisible());
        // The cursor leaving starts the countdown; it runs out into a fade and the pop-up goes.
        kvSetIntervalScale(0.01);
        QCursor::setPos(0, 0);
        // At a hundredth of its length the countdown may be over before the first poll, so the
        // fade and the hidden pop-up count as well.
        QTRY_VERIFY_WITH_TIMEOUT(popUp.closeTimerId() != 0 || popUp.isFading() || popUp.isHidden(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(popUp.isHidden(), 5000);
        // The fade lowers the window's opacity. It has to be restored, or the next notice would
        // open invisible.
        QCOMPARE(popUp.windowOpacity(), 1.0);

        // A flood of lines keeps the newest rows only.
        for (int i = 0; i < kKVChatNotifyMaxRows + 5; ++i) {
            content.strContent = QByteArray::number(i);
            popUp.showChatNotify(content);
        }
        QCOMPARE(popUp.list()->count(), kKVChatNotifyMaxRows);
        auto *newest = qobject_cast<KVChatNotifyItem *>(popUp.list()->itemWidget(popUp.list()->item(kKVChatNotifyMaxRows - 1)));
        QVERIFY(newest);
        QCOMPARE(newest->content(), QString::number(kKVChatNotifyMaxRows + 4));
    }

    void registryClears()
    {
        KVChatWidgetInfo *info = KVChatWidgetInfo::instance();
        // A null widget, so clear() has to empty the map without using the pointers in it.
        info->m_mapChatWidgets.insert(QStringLiteral("k"), nullptr);
        info->m_lstChatSessions.append(KVChatSessionInfo());
        info->clear();
        QVERIFY(info->m_mapChatWidgets.isEmpty());
        QVERIFY(info->m_lstChatSessions.isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstKVMeetingChatWidget)
#include "tst_kvmeetingchatwidget.moc"
